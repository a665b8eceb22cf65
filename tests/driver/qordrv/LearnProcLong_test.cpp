// Longitudinal learning with and without gear shifting: the phase sequence on a stand-in vehicle
// the test drives, the pedal free plays, the driveline kind and the centre-of-gravity height from
// slips and wheel loads, the mean acceleration of the second gear, the speed bands of a vehicle
// without gear shifting, and phases without a case.
#include "driver/qordrv/qordriver_Internal.h"
#include "tests/common/LockCount_TestUtil.h"
#include "tests/driver/qordrv/QORDrvCar_TestUtil.h"
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double Kmh = 1 / 3.6;

class LearnLongTest : public QORDrvLongTest {
  protected:
    void SetUp() override
    {
        QORDrvLongTest::SetUp();
        phases.reserve(256);
        // the manual car of the test rig: five gears, differential 4, wheel 0.3 m
        QORDrvTestCarPT car;
        p.nFGears = 5;
        for (int g = 1; g <= 5; g++) p.iFGear[g] = car.iF[g];
        p.iDiff = car.iDiff;
        p.rWheel = car.r;
        p.GearBoxKind = 1;
        p.Knowl.Vhcl.Mass = 1500;
        p.Knowl.Vhcl.LenFront = 1.2;
        p.Knowl.Vhcl.LenRear = 1.5;
        p.Adapt.VehicleLimits = 1;
    }
    // Parameters taken over, the longitudinal and the learning set-up; no message kept.
    void begin(bool manual)
    {
        init();
        d->ManualShift = manual;
        qorDrv_LearnSetUp(d);
        d->Prm.Adapt.nFGears = d->Prm.nFGears; // the learning gears, as the idle phase sets them
        d->ErrInd = 0;
        QMsgs::All.clear();
    }
    // One accepted cycle of the procedure 0.01 s on with the stand-in vehicle's state.
    void cycle(double v, double ax, double n, bool noShift, double dt = 0.01)
    {
        d->tLastAcc = d->tLastEval;
        t += dt;
        d->t = d->Dr.t = d->tLastEval = t;
        d->dt = dt;
        d->rdt = 1 / dt;
        d->Accepted = 1;
        d->Learn.tAero += dt; // the sample timer of the acceleration limits, as the evaluation keeps it
        d->vact = d->Dr.vx = d->AS.vx_l = v;
        d->Dr.vy = 0;
        d->Dr.ax = d->AS.ax_l = d->AS.ax = ax;
        d->AS.aAbs = fabs(ax);
        d->Dr.nEngine = n;
        if (noShift) QORDrv_LearnProcLod_NoDShift(drv);
        else QORDrv_LearnProcLod_DecSHift(drv);
        if (phases.empty() || phases.back() != d->LearnPhase) phases.push_back(d->LearnPhase);
    }
    void at(int phase, double sinceStart)
    {
        d->LearnPhase = phase;
        d->Learn.tPhaseStart = t - sinceStart;
    }
    bool visited(int phase) const
    {
        return std::find(phases.begin(), phases.end(), phase) != phases.end();
    }
    // The phase sequence with the preview-time iteration's rounds (accelerating, braking) taken as
    // one; their number in rounds.
    std::vector<int> onePreviewRound(int &rounds) const
    {
        std::vector<int> out;
        rounds = 0;
        for (size_t i = 0; i < phases.size(); i++) {
            if (phases[i] == LPhaseTPreviewAcc && i + 1 < phases.size() &&
                phases[i + 1] == LPhaseTPreviewBra) {
                if (rounds++ == 0) out.insert(out.end(), {LPhaseTPreviewAcc, LPhaseTPreviewBra});
                i++;
                continue;
            }
            out.push_back(phases[i]);
        }
        return out;
    }
    double t = 1;
    std::vector<int> phases = std::vector<int>(0);
};

// ---- phases without a case ----

TEST_F(LearnLongTest, APhaseOfTheOtherProcedureIsReportedOnceAndEndsTheRun)
{
    struct {
        bool noShift;
        int phase;
        const char *fn;
    } cases[] = {
        {true, LPhaseIdleStand, "QORDrv_LearnProcLod_NoDShift"},
        {true, LPhaseIdleDrive, "QORDrv_LearnProcLod_NoDShift"},
        {true, LPhaseIdlePrepBpfp, "QORDrv_LearnProcLod_NoDShift"},
        {true, LPhaseVmaxRT, "QORDrv_LearnProcLod_NoDShift"},
        {true, LPhaseVmaxCG, "QORDrv_LearnProcLod_NoDShift"},
        {true, LPhaseOLSVMax, "QORDrv_LearnProcLod_NoDShift"},
        {true, 77, "QORDrv_LearnProcLod_NoDShift"},
        {false, 77, "QORDrv_LearnProcLod_DecSHift"},
        {false, 5, "QORDrv_LearnProcLod_DecSHift"},
    };
    begin(true);
    p.OperatingMode = 1001;
    d->Prm.OperatingMode = 1001;
    for (const auto &c : cases) {
        QMsgs::All.clear();
        d->LearnLong.WrongPhaseReported = 0;
        d->Stop = d->ErrInd = 0;
        d->LearnPhase = c.phase;
        d->Gas = 0.3;
        for (int i = 0; i < 50; i++) cycle(10, 0, 200, c.noShift);
        std::string text = std::string("Wrong phase in function ") + c.fn;
        EXPECT_EQ(QMsgs::count(200), 1) << c.phase;
        EXPECT_EQ(QMsgs::count(200, text.c_str()), 1) << c.phase;
        EXPECT_EQ(QMsgs::count(10, "): default"), 1) << c.phase;
        EXPECT_EQ(QMsgs::count(10, (std::string("Function: ") + c.fn).c_str()), 1) << c.phase;
        EXPECT_EQ(d->Stop, 1) << "the run ends: " << c.phase;
        EXPECT_EQ(d->ErrInd, 200) << c.phase;
        EXPECT_EQ(d->LearnPhase, c.phase) << "nothing drives on";
        EXPECT_DOUBLE_EQ(d->Gas, 0.3) << "the pedals are left to the stop's fade-out";
    }
}

TEST_F(LearnLongTest, TheEvaluationStopsTheDriverAfterTheReportWithItsStatus)
{
    p.Long.Active = 1;
    begin(false);
    drv->LongDynActive = 1;
    d->LearnPhase = LPhaseVmaxCG; // a phase of the procedure with gear shifting
    d->tLastEval = d->tLastAcc = 0.99;
    int rc[4];
    for (int i = 0; i < 4; i++) {
        drv->t = 1 + 0.01 * i;
        drv->accepted = 1;
        drv->vx = 10;
        rc[i] = QORDrv_Eval(drv);
    }
    EXPECT_EQ(QMsgs::count(200, "Wrong phase in function QORDrv_LearnProcLod_NoDShift"), 1);
    EXPECT_EQ(rc[0], 0) << "the cycle of the report completes";
    for (int i = 1; i < 4; i++) EXPECT_EQ(rc[i], 200) << i;
    EXPECT_EQ(d->Stop, 1);
}

// ---- pedal free play ----

TEST_F(LearnLongTest, GasFreePlayIsNinetyPercentOfTheGasAboveTheDeadBandOrNone)
{
    // p = 0.9 (gas - 0.05), nothing at or below 0.01: the limit lies at 0.05 + 0.01 / 0.9
    struct {
        double gas, play;
    } cases[] = {{0.05, 0}, {0.0611, 0}, {0.0612, 0.9 * 0.0112}, {0.3, 0.225}};
    begin(true);
    for (const auto &c : cases) {
        at(35, 20);
        d->LearnLong.GasMem = c.gas;
        d->LearnLong.tMark2 = t - 1; // the gas has gone back for more than 0.5 s
        cycle(0, 0, 80, false);
        EXPECT_NEAR(d->Prm.Knowl.Long.ThrottlePfP, c.play, 1e-12) << c.gas;
        EXPECT_NEAR(d->Long.ThrottlePfP, 0.1 * c.play, 1e-12) << c.gas;
        EXPECT_EQ(d->LearnPhase, LPhaseIdleStand) << c.gas;
    }
}

TEST_F(LearnLongTest, BrakeFreePlayFollowsTheSameRuleAndStartsTheFullThrottleRuns)
{
    struct {
        double brake, play;
    } cases[] = {{0.0611, 0}, {0.0612, 0.9 * 0.0112}, {0.25, 0.18}};
    begin(true);
    for (const auto &c : cases) {
        at(45, 20);
        d->LearnLong.BrakeMem = c.brake;
        d->LearnLong.tMark2 = t - 1;
        cycle(0, 0, 80, false);
        EXPECT_NEAR(d->Prm.Knowl.Long.BrakePfP, c.play, 1e-12) << c.brake;
        EXPECT_NEAR(d->Long.BrakePfP, 0.1 * c.play, 1e-12) << c.brake;
        EXPECT_EQ(d->LearnPhase, LPhaseVmaxInit) << "vehicle limits are learned";
    }
}

TEST_F(LearnLongTest, WithoutShiftingTheGasFreePlayIsEightyPercentAndNoneUpTo0_1125)
{
    // p = 0.8 (gas - 0.05), nothing at or below 0.05: the limit lies at 0.1125
    struct {
        double gas, play;
    } cases[] = {{0.1125, 0}, {0.113, 0.8 * 0.063}, {0.3, 0.2}};
    begin(false);
    for (const auto &c : cases) {
        at(35, 20);
        d->LearnLong.GasMem = c.gas;
        d->LearnLong.tMark2 = t - 10;
        d->LearnLong.tMark3 = t - 6; // released for more than 5 s
        cycle(0, 0, 80, true);
        EXPECT_NEAR(d->Prm.Knowl.Long.ThrottlePfP, c.play, 1e-12) << c.gas;
        EXPECT_EQ(d->LearnPhase, LPhaseIdleCheckBpfp) << c.gas;
    }
}

TEST_F(LearnLongTest, TheGasFreePlayIsWhereTheEngineBeginsToAnswer)
{
    // an engine at idle (80 rad/s) with the clutch pressed that rises once the gas passes 0.1:
    // the cosine ramp 0.25 (1 - cos(pi t / 10)) reaches 0.1 at t = 10 acos(0.6) / pi = 2.952 s
    begin(true);
    at(35, 0);
    d->Prm.DecShift.nEngineIdle = 80;
    double tStart = t;
    while (d->LearnPhase == LPhaseIdleStandGpfp && t < tStart + 20) {
        double n = d->Gas > 0.1 ? 80 + 400 * (d->Gas - 0.1) + 9 : 80;
        cycle(0, 0, n, false);
    }
    ASSERT_EQ(d->LearnPhase, LPhaseIdleStand);
    // the gas held when the engine answered; it answers one cycle after 0.1, 0.0006 later
    EXPECT_NEAR(d->Prm.Knowl.Long.ThrottlePfP, 0.9 * (0.1 - 0.05), 0.9 * 0.0013);
    EXPECT_GT(d->Prm.Knowl.Long.ThrottlePfP, 0.045);
    // 2.95 s of ramp, the cycle the engine answers, 0.5 s back to zero gas
    EXPECT_NEAR(t - tStart, 2.952 + 0.5, 0.03);
}

// ---- full throttle: second gear, driveline, centre of gravity ----

TEST_F(LearnLongTest, TheDrivelineKindFollowsTheMeanSlipsOfTheAxles)
{
    // front and rear means below 0.001 or front alone: 0; rear alone: 1; both: 2; a wheel that
    // lifted (-99) counts as 0
    struct {
        double s[4];
        int kind;
    } cases[] = {
        {{0, 0, 0, 0}, 0},          {{0.05, 0.04, 0.0005, 0.001}, 0}, {{0, 0.0015, 0.02, 0.03}, 1},
        {{0.01, 0.01, 0.01, 0.01}, 2}, {{-99, 0.003, 0.001, 0.001}, 2}, {{-99, 0.0019, 0.02, 0.02}, 1},
    };
    begin(true);
    for (const auto &c : cases) {
        at(100, 3);
        d->Long.GearNo = d->Long.GearNoTrgt = 5; // the last learning gear
        d->Prm.Knowl.Learn.G2GearNo = 2;
        d->Prm.Knowl.Vhcl.DrivelineKind = -1;
        d->LearnLong.axLimitstat = 0.1;
        std::copy(c.s, c.s + 4, d->LearnLong.SlipMax);
        cycle(40, 0, 300, false); // no acceleration left: the run ends
        EXPECT_EQ(d->LearnPhase, LPhaseVmaxBrake);
        EXPECT_EQ(d->Prm.Knowl.Vhcl.DrivelineKind, c.kind) << c.s[0] << " " << c.s[2];
        EXPECT_EQ(qorLearnLong::drivelineKind((std::max(0.0, c.s[0]) + c.s[1]) / 2,
                                              (c.s[2] + c.s[3]) / 2),
                  c.kind);
    }
}

TEST_F(LearnLongTest, CentreOfGravityHeightFromTheLoadTransferOfTheLowGears)
{
    // wheel loads of a 1500 kg car (lf 1.2 m, lr 1.5 m) with its centre of gravity 0.55 m high
    // accelerating at ax: front m (g lr - ax h) / l, rear m (g lf + ax h) / l, halved per wheel
    const double m = 1500, lf = 1.2, lr = 1.5, l = 2.7, h = 0.55, g = 9.81;
    begin(true);
    d->Prm.Knowl.Learn.G2GearNo = 2;
    d->LearnLong.axLimitstat = 0.1;
    d->LearnLong.CogSum = 0.5;
    at(100, 1);
    d->Long.GearNo = d->Long.GearNoTrgt = 1;
    for (int i = 0; i < 20; i++) {
        double ax = 2 + 0.05 * i; // rising: every cycle a new largest acceleration
        double ff = m * (g * lr - ax * h) / l / 2, fr = m * (g * lf + ax * h) / l / 2;
        d->Dr.FzC[0] = d->Dr.FzC[1] = ff;
        d->Dr.FzC[2] = d->Dr.FzC[3] = fr;
        for (int w = 0; w < 4; w++) d->Dr.Slip[w] = w < 2 ? 0 : 0.02 + 0.001 * i;
        cycle(5 + 0.1 * i, ax, 200, false);
    }
    EXPECT_EQ(d->LearnLong.CogCount, 20);
    EXPECT_NEAR(d->Prm.Knowl.Learn.axAccMax[1], 2.95, 1e-12);
    // the run of the last gear ends without acceleration
    d->Long.GearNo = d->Long.GearNoTrgt = 5;
    at(100, 3);
    for (double &f : d->Dr.FzC) f = m * g / 4;
    for (double &s : d->Dr.Slip) s = 0;
    QORDrv_TPInit(&d->LearnLong.FAx, 0);
    cycle(40, 0, 300, false);
    ASSERT_EQ(d->LearnPhase, LPhaseVmaxBrake);
    EXPECT_NEAR(d->Prm.Knowl.Vhcl.hCOG, h, 1e-9) << "the mean of the samples, not offset by the start value";
    EXPECT_EQ(d->Prm.Knowl.Vhcl.DrivelineKind, DrivelineRWD) << "rear slip only";
}

TEST_F(LearnLongTest, SecondGearWithoutSamplesGetsThreeAndItsSamplesAreWeightedByTraction)
{
    begin(true);
    auto &KL = d->Prm.Knowl.Learn;
    KL.G2GearNo = 2;
    KL.nEngineIdle = 80;
    d->Prm.Knowl.Long.nEngineMax = 560;
    qorLearnLong::regrid(d); // n(k/8) = 80 + 60 k: n(3/4) = 440, n(7/8) = 500
    d->LearnLong.axLimitstat = 0.1;
    // no samples: 3.0 (0.25 + 0.75)
    at(100, 3);
    d->Long.GearNo = d->Long.GearNoTrgt = 2;
    cycle(20, 0, 300, false);
    ASSERT_EQ(d->LearnPhase, LPhaseVmaxRT);
    EXPECT_DOUBLE_EQ(KL.axAccG2, 3.0);
    EXPECT_NEAR(d->Learn.nGrid[5], 200 + 0.9 * (300 - 200), 1e-12) << "n(3/4) 0.9 of the way";
    // samples of 2 and 3 m/s^2 between n(3/4) and n(7/8) at traction gain 0.6: 2.5 (0.15 + 0.75)
    qorLearnLong::regrid(d);
    KL.axAccG2 = 0;
    d->LearnLong.nSamples = 0;
    d->LearnLong.SlipGainSum = 0;
    d->Learn.GasGain = 0.6;
    QORDrv_TPInit(&d->LearnLong.FAx, 3);
    at(100, 1);
    cycle(20, 2, 450, false);
    d->Learn.GasGain = 0.6;
    cycle(20, 3, 460, false);
    EXPECT_EQ(d->LearnLong.nSamples, 2);
    EXPECT_DOUBLE_EQ(KL.axAccG2, 5) << "the sum of the samples";
    EXPECT_DOUBLE_EQ(d->LearnLong.SlipGainSum, 1.2);
    at(100, 3);
    d->Learn.GasGain = 0.6;
    QORDrv_TPInit(&d->LearnLong.FAx, 0);
    cycle(20, 0, 480, false); // the end above n(3/4): the sample of 0 m/s^2 counts as well
    ASSERT_EQ(d->LearnPhase, LPhaseVmaxRT);
    EXPECT_NEAR(KL.axAccG2, 5.0 / 3 * (0.25 * 0.6 + 0.75), 1e-12);
    EXPECT_DOUBLE_EQ(d->Learn.nGrid[5], 440) << "n(3/4) stays when the engine got there";
}

// ---- pedal steps and preview times ----

TEST_F(LearnLongTest, AGasStepWithoutAnswerKeepsTheDeadTimeGrowingAndLimitsTheResponse)
{
    begin(true);
    auto &K = d->Prm.Knowl.Long;
    auto &S = d->LearnLong;
    at(210, 0);
    S.axRef = S.axPrevStep = S.axExtreme = 0.2;
    S.RateMax = -999;
    S.tMark2 = t;
    S.tEngResp = 0.01;
    S.dtMax = -99;
    S.GasMem = 0.3;
    d->Gas = 0.3;
    for (int i = 0; i < 200; i++) cycle(20, 0.2, 300, false); // 2 s without any change
    EXPECT_EQ(d->LearnPhase, LPhaseG2nEng05GPSp01);
    EXPECT_NEAR(K.tPreEngDead, 2.0, 1e-9);
    // the step of 0.2 rises along its half cosine for two cycles, then decays by a tenth per second
    const double top = 0.3 + 0.1 * (1 - cos(M_PI * 0.02 / 0.025));
    EXPECT_NEAR(d->Gas, top * pow(1 - 0.001, 197), 1e-9);
    cycle(20, 0.2, 300, false);
    EXPECT_EQ(d->LearnPhase, LPhaseG2nEng05GPS0);
    // the response limit is the dead time + 0.25; the response of 0.01 s stays
    EXPECT_DOUBLE_EQ(K.tPreEngDyn, 0.01);
    EXPECT_EQ(QMsgs::count(200), 0);
    EXPECT_NEAR(K.tPreviewAcc, 1.58, 1e-12);
}

TEST_F(LearnLongTest, AResponseAtItsLimitIsReplacedByItAndLargeStepsAreReportedOnce)
{
    struct {
        double dead, resp, dt;
        double deadOut, respOut;
        int tooBig, stepSize;
    } cases[] = {
        {0.04, 0.3, 0.01, 0, 0.25, 1, 0},   // a dead time below 0.05 counts as none
        {0.1, 0.34, 0.01, 0.1, 0.34, 0, 0}, // below 0.1 + 0.25
        {0.1, 0.35, 0.01, 0.1, 0.35, 1, 0}, // at the limit: replaced by it
        {0.0, 0.1, 0.015, 0, 0.1, 0, 1},    // steps of 0.015 s
        {0.0, 0.3, 0.015, 0, 0.25, 1, 1},   // both
    };
    begin(true);
    auto &K = d->Prm.Knowl.Long;
    auto &S = d->LearnLong;
    for (const auto &c : cases) {
        QMsgs::All.clear();
        at(210, 2.5);
        K.tPreEngDead = c.dead;
        S.tEngResp = c.resp;
        S.RateMax = 5; // armed and measured
        S.axRef = S.axPrevStep = 0;
        S.tMark2 = t;
        S.dtMax = -99;
        cycle(20, 0, 300, false, c.dt);
        EXPECT_EQ(d->LearnPhase, LPhaseG2nEng05GPS0);
        EXPECT_NEAR(K.tPreEngDead, c.deadOut, 1e-12);
        EXPECT_NEAR(K.tPreEngDyn, c.respOut, 1e-12) << c.resp;
        EXPECT_EQ(QMsgs::count(200), c.tooBig + c.stepSize) << c.resp;
        EXPECT_EQ(QMsgs::count(200, "Knowl.LongDyn.tPreEngDyn (2)"), c.tooBig);
        EXPECT_EQ(QMsgs::count(10, "seems to be too big"), c.tooBig);
        EXPECT_EQ(QMsgs::count(10, "solver step size was bigger (0.015000s) than 0.011s"), c.stepSize);
        EXPECT_EQ(QMsgs::count(10, "Function: QORDrv_LearnProcLod_DecSHift, Phase: "
                                   "QORDrv_LPhase_G2nEng05_GPSp01"),
                  c.tooBig + c.stepSize);
    }
}

TEST_F(LearnLongTest, ThePreviewTimeIterationEndsAfterFourQuietOnesOrTwentyOne)
{
    struct {
        int corr, count, lateralOff;
        int iterations, next;
    } cases[] = {
        {0, 0, 0, 2, 400},  // no correction: quiet every time
        {1, 0, 0, 2, 400},  // corrections that the running counts do not show: quiet as well
        {1, 1, 0, 21, 400}, // one correction in each profile: never quiet
        {0, 0, 1, 2, 999},  // lateral learning off: the end
    };
    begin(true);
    auto &S = d->LearnLong;
    auto &KL = d->Prm.Knowl.Learn;
    KL.vG2nEng025 = 10;
    KL.vG2nEng075 = 30;
    KL.axAccG2 = 2;
    KL.axBravG2nEng05 = -6;
    d->Prm.Knowl.Long.vMax = 50;
    d->Long.tPreviewAcc = 1.5;
    d->Long.tPreviewBra = 1.1;
    for (const auto &c : cases) {
        d->Prm.Adapt.NoLaDy = c.lateralOff;
        at(300, 0);
        S.nIter = S.nQuiet = 0;
        d->LearnLat.dtMax = 0.02;
        int toBraking = 0;
        for (int i = 0;
             i < 200 && (d->LearnPhase == LPhaseTPreviewAcc || d->LearnPhase == LPhaseTPreviewBra);
             i++) {
            d->Learn.LPhaseStep = LStepProfileEnd; // the end of the present profile
            S.CorrFlag = c.corr;
            S.nCorrAcc = S.nCorrBra = c.count;
            int before = d->LearnPhase;
            cycle(20, 0, 300, false);
            if (before == LPhaseTPreviewAcc && d->LearnPhase == LPhaseTPreviewBra) toBraking++;
        }
        EXPECT_EQ(toBraking, c.iterations) << c.corr << c.count;
        EXPECT_EQ(d->LearnPhase, c.next);
        EXPECT_EQ(d->LearnLat.dtMax, -99) << "the lateral phases see their time steps afresh";
    }
}

// The speed correction adapts the preview times while the test profiles run. A stand-in vehicle
// follows each profile with a largest speed deviation proportional to how far the preview time
// is from 1.2 s, 2 m/s per second of preview: ahead of the profile with a longer one (it looks
// further ahead), or, on a vehicle that answers the other way, behind it. From 2.0 s and 0.6 s
// both sides close in on 1.2 s until the deviation stays within the 1 % band of the speed
// (0.3 m/s here, so within 0.15 s of 1.2 s), and four quiet profiles in a row end the iteration
// before its 21 rounds.
TEST_F(LearnLongTest, ThePreviewTimeIterationConvergesOnTheTimeWithTheSmallestDeviation)
{
    const double pBest = 1.2, gain = 2;
    for (const double answer : {1.0, -1.0}) { // ahead (+1) or behind (-1) with a longer one
        SCOPED_TRACE(answer);
        TearDown();
        SetUp();
        begin(true);
        auto &S = d->LearnLong;
        auto &L = d->Long;
        auto &KL = d->Prm.Knowl.Learn;
        d->Prm.Adapt.ControllerDyn = 1;
        d->Prm.Adapt.NoLaDy = 1; // the iteration ends the run
        KL.vG2nEng025 = 10;
        KL.vG2nEng075 = 30;
        KL.axAccG2 = 2;
        KL.axBravG2nEng05 = -6;
        d->Prm.Knowl.Long.vMax = 50;
        L.tPreviewAcc = 2.0;
        L.tPreviewBra = 0.6;
        L.tPreCorrScale[0] = L.tPreCorrScale[1] = 1;
        at(300, 0);
        int profiles = 0;
        while ((d->LearnPhase == LPhaseTPreviewAcc || d->LearnPhase == LPhaseTPreviewBra) &&
               profiles < 60) {
            const bool accel = d->LearnPhase == LPhaseTPreviewAcc;
            const double ahead = accel ? 1 : -1; // the sign of v - vTarget of a vehicle ahead
            S.sDevCheckStart_Max = 100;
            S.sDevCheckStop = 200;
            // 15 s of the profile: the deviation builds up over 3 s in the watched stretch
            for (int i = 0; i < 1500; i++) {
                t += 0.01;
                d->t = t;
                d->dt = 0.01;
                d->Accepted = 1;
                d->sLearnSDV = i < 1000 ? 100.5 + 0.099 * i : 250;
                const double p = accel ? L.tPreviewAcc : L.tPreviewBra;
                L.c = accel ? 0.5 : -0.5;
                L.dv = ahead * answer * gain * (p - pBest) * std::min(1.0, i / 300.0);
                QORDrv_LongDynLearntPre(d);
                // at worst one first step of a tenth the wrong way
                ASSERT_LE(fabs(L.tPreviewAcc - pBest), 0.8 + 0.2 + 1e-12);
                ASSERT_LE(fabs(L.tPreviewBra - pBest), 0.6 + 0.06 + 1e-12);
            }
            // the profile's end: the learning procedure takes the next one over
            d->sLearnSDVAcc = 300;
            d->Learn.LPhaseStep = LStepProfileEnd;
            cycle(20, 0, 300, false);
            profiles++;
        }
        EXPECT_EQ(d->LearnPhase, LPhaseFin) << "the iteration ended";
        EXPECT_LT(S.nIter, 21) << "by four quiet profiles";
        const auto &K = d->Prm.Knowl.Long;
        EXPECT_NEAR(L.tPreviewAcc, pBest, 0.15);
        EXPECT_NEAR(L.tPreviewBra, pBest, 0.15);
        EXPECT_EQ(K.tPreviewAcc, L.tPreviewAcc) << "the knowledge follows";
        EXPECT_EQ(K.tPreviewBra, L.tPreviewBra);
        EXPECT_EQ(L.tPreviewABMin, std::min(L.tPreviewAcc, L.tPreviewBra));
    }
}

// One decision per profile, when its watched stretch is passed: a vehicle behind an
// accelerating profile has its preview time lengthened by a tenth at 0.05 s per second; ahead
// in the next profile, the side changed, it turns back with half the step; still ahead but less
// it keeps that direction; within the band nothing changes.
TEST_F(LearnLongTest, ThePreviewTimeChangesOncePerProfileAndTurnsBackWithHalfTheStep)
{
    begin(true);
    auto &S = d->LearnLong;
    auto &L = d->Long;
    d->Prm.Adapt.ControllerDyn = 1;
    d->Prm.Knowl.Learn.vG2nEng075 = 30; // the band: 0.3 m/s
    L.tPreviewAcc = 1.0;
    const double bra = L.tPreviewBra;
    L.tPreCorrScale[0] = L.tPreCorrScale[1] = 1;
    S.sDevCheckStart_Max = 0;
    S.sDevCheckStop = 1000;
    const auto run = [&](double dv, int inside, int after) {
        for (int i = 0; i < inside + after; i++) {
            t += 0.01;
            d->t = t;
            d->dt = 0.01;
            d->Accepted = 1;
            d->sLearnSDV = i < inside ? 500 : 1500;
            L.c = 0.5;
            L.dv = i >= 10 && i < inside ? dv : 0; // on the profile at its start
            QORDrv_LongDynLearntPre(d);
        }
    };
    at(300, 0);
    run(-1, 100, 101); // behind the accelerating profile (v below the target)
    EXPECT_EQ(S.CorrFlag, 1);
    EXPECT_EQ(S.nCorrAcc, 1);
    // decided in the first step past the stretch: 100 steps since, 0.05 s per second
    EXPECT_NEAR(L.tPreviewAcc, 1.0 + 0.05 * 1.0, 1e-9);
    run(-1, 100, 300);
    EXPECT_NEAR(L.tPreviewAcc, 1.1, 1e-12) << "once in the profile";
    EXPECT_EQ(S.nCorrAcc, 1);
    at(300, 0);
    run(+1, 100, 300); // ahead now
    EXPECT_EQ(S.CorrFlag, -1);
    EXPECT_EQ(S.nCorrAcc, 0);
    EXPECT_EQ(L.tPreCorrScale[0], 0.5);
    EXPECT_NEAR(L.tPreviewAcc, 1.1 * 0.95, 1e-12);
    at(300, 0);
    run(+0.5, 100, 300); // still ahead, less: on in that direction
    EXPECT_EQ(S.nCorrAcc, -1);
    EXPECT_NEAR(L.tPreviewAcc, 1.1 * 0.95 * 0.95, 1e-12);
    at(300, 0);
    run(+0.25, 100, 300); // within the band
    EXPECT_EQ(S.nCorrAcc, -1);
    EXPECT_NEAR(L.tPreviewAcc, 1.1 * 0.95 * 0.95, 1e-12);
    EXPECT_EQ(L.tPreviewBra, bra) << "the other side untouched";
}

// A step the host rejects and its repeat give what one accepted step gives, bit for bit, also 1 s
// of accepted steps later: the decision, its counts, the target and the preview time and its
// knowledge. In the one case the rejected step lies past the watched stretch and decides there,
// the repeat does not; in the other, while the preview time moves to its target, the rejected
// step is 20 ms long and moves it twice as far as the repeat.
TEST_F(LearnLongTest, ARejectedStepAndItsRepeatGiveWhatOneAcceptedStepGivesInThePreviewLearning)
{
    struct Result {
        double tPre, knowl, target;
        int flag, count, decided;
        double later; // the preview time 1 s later [s]
    };
    for (const bool moving : {false, true}) {
        SCOPED_TRACE(moving);
        auto runOnce = [&](bool reject, Result *rejected) {
            TearDown();
            SetUp();
            begin(true);
            auto &S = d->LearnLong;
            auto &L = d->Long;
            d->Prm.Adapt.ControllerDyn = 1;
            d->Prm.Knowl.Learn.vG2nEng075 = 30; // the band: 0.3 m/s
            L.tPreviewAcc = 1.0;
            L.tPreCorrScale[0] = L.tPreCorrScale[1] = 1;
            S.sDevCheckStart_Max = 0;
            S.sDevCheckStop = 1000;
            // one evaluation dt after the last accepted step (t), on the learning course at s
            auto eval = [&](double dt, int accepted, double s, double dv) {
                d->t = t + dt;
                d->dt = dt;
                d->Accepted = accepted;
                d->sLearnSDV = s;
                L.c = 0.5;
                L.dv = dv;
                QORDrv_LongDynLearntPre(d);
            };
            auto step = [&](double s, double dv) {
                eval(0.01, 1, s, dv);
                t += 0.01;
            };
            auto take = [&] {
                return Result{L.tPreviewAcc, d->Prm.Knowl.Long.tPreviewAcc, S.PreTarget[0], S.CorrFlag,
                              S.nCorrAcc, S.PreDecided, 0};
            };
            at(300, 0);
            for (int i = 0; i < 100; i++) step(500, i >= 10 ? -1 : 0); // behind the profile
            if (moving) step(1500, 0);                                 // decided: it moves
            const double sNext = moving ? 1500 : 500;
            if (reject) {
                eval(moving ? 0.02 : 0.01, 1, 1500, 0);
                *rejected = take();
                eval(0.01, 0, sNext, 0);
                t += 0.01;
            } else {
                step(sNext, 0);
            }
            Result r = take();
            for (int i = 0; i < 100; i++) step(sNext, 0);
            r.later = L.tPreviewAcc;
            return r;
        };
        Result bad{};
        const Result once = runOnce(false, nullptr);
        const Result again = runOnce(true, &bad);
        if (moving) EXPECT_GT(bad.tPre, once.tPre + 0.0004) << "the rejected step moved further";
        else EXPECT_TRUE(bad.decided && !once.decided) << "the rejected step decided, the accepted one not";
        EXPECT_EQ(again.tPre, once.tPre);
        EXPECT_EQ(again.knowl, once.knowl);
        EXPECT_EQ(again.target, once.target);
        EXPECT_EQ(again.flag, once.flag);
        EXPECT_EQ(again.count, once.count);
        EXPECT_EQ(again.decided, once.decided);
        EXPECT_EQ(again.later, once.later);
    }
}

// Where the speed runs begin, the lateral procedure's ramp watch starts with them: its time of
// the last new lateral maximum is the take-over's, its largest time step unseen.
TEST_F(LearnLongTest, TheSpeedRunsStartTheLateralRampWatchAfresh)
{
    begin(true);
    auto &T = d->LearnLat;
    auto &KL = d->Prm.Knowl.Learn;
    KL.G2GearNo = 2;
    KL.axAccG2 = 2;
    for (int g = 1; g <= 5; g++) KL.vnEng05[g] = 5 * g;
    d->Prm.Knowl.Long.vMax = 40;
    d->Long.GearNo = d->Long.GearNoTrgt = 2;
    T.tLastMax = -5;
    T.dtMax = 0.02;
    at(400, 0);
    for (int i = 0; i < 3 && d->LearnPhase == LPhaseOLSVConstInit; i++) cycle(10, 0, 300, false);
    ASSERT_EQ(d->LearnPhase, LPhaseOLSVConst);
    EXPECT_EQ(T.tLastMax, t);
    EXPECT_EQ(T.dtMax, -99);
    EXPECT_EQ(d->Learn.tLatStart, t);
}

// The yaw-time step is armed when its constant-speed stretch begins (first state, nothing
// measured), and the dynamics check after it starts from the yaw-response and compensation
// times in use: high-frequency steering found at once lowers them towards 0.0001 s through the
// two-stage filter (10 s, 5 s; output 2 y1 - y2), not from 0: after t = 1 s the share
// 2 e^(-t/10) - (10 e^(-t/10) - 5 e^(-t/5)) / 5 = 0.8187 of the distance is left.
TEST_F(LearnLongTest, TheYawTimeStepIsArmedAndTheDynamicsCheckStartsFromTheTimesInUse)
{
    begin(true);
    auto &T = d->LearnLat;
    auto &L = d->Lat;
    d->Prm.Adapt.ControllerDyn = 1;
    T.StepState = YawStepNewRoad;
    T.dtMax = 0.02;
    T.ayawFound = 1;
    T.gMax = 3;
    // 510 -> 520 at constant speed on the profile's end
    at(510, 0);
    d->Learn.LPhaseStep = LStepProfileEnd;
    d->Learn.SteerBack = SteerBackDone;
    d->AnaF.Mode = 2;
    d->AnaF.vIni = 10;
    d->AnaF.dv = 0;
    d->AnaF.sEnd = 1e9;
    cycle(10, 0, 300, false);
    ASSERT_EQ(d->LearnPhase, LPhaseTYawPro);
    EXPECT_EQ(T.StepState, YawStepWait);
    EXPECT_EQ(T.dtMax, -99);
    EXPECT_EQ(T.ayawFound, 0);
    EXPECT_EQ(T.gMax, 0);
    // 520 -> 560 at the end of the step's profile
    L.tYawPro = 0.08;
    L.tPreDyn = 0.12;
    L.LearnState = 2;
    L.TrqAmp = 7;
    T.hfsReported = 1;
    at(520, 0);
    d->Learn.LPhaseStep = LStepProfileEnd;
    cycle(10, 0, 300, false);
    ASSERT_EQ(d->LearnPhase, LPhaseTDynCheck);
    EXPECT_EQ(L.LearnState, PreLearnIdle);
    EXPECT_EQ(L.TrqAmp, 1);
    EXPECT_EQ(T.hfsReported, 0);
    // the lateral procedure's check with a steering that shakes by 1 deg every step
    QMsgs::All.clear();
    d->Learn.tLatStart = t - 3;
    const double y0 = L.tYawPro, p0 = L.tPreDyn;
    for (int i = 0; i < 100; i++) {
        T.StWhlPrev[0] = i % 2 ? 0.017453292 : -0.017453292; // the angle of the previous step
        d->t = t += 0.01;
        d->dt = 0.01;
        d->Accepted = 1;
        QORDrv_LearnProcLat(d);
    }
    EXPECT_EQ(QMsgs::count(10, "Function: QORDrv_LearnProcLat, Phase: QORDrv_LPhase_tdynCheck"), 1);
    const double left = 2 * exp(-0.1) - (10 * exp(-0.1) - 5 * exp(-0.2)) / 5;
    EXPECT_NEAR(L.tYawPro, 0.0001 + left * (y0 - 0.0001), 0.01 * y0);
    EXPECT_NEAR(L.tPreDyn, 0.0001 + left * (p0 - 0.0001), 0.01 * p0);
    EXPECT_EQ(d->Prm.Knowl.Lat.tYawPro, L.tYawPro);
}

// The full-throttle run of the first gear ends with its power map in the learning log: the
// engine speeds and the powers of the grid points sampled.
TEST_F(LearnLongTest, TheFirstGearsPowerMapIsLoggedRowByRow)
{
    begin(true);
    d->Prm.OperatingMode = 1001;
    auto &W = d->Learn;
    for (int i = 0; i < 100; i++) W.PwrMapN[i] = (i + 1) * 500 * 0.104719755;
    for (int i = 0; i <= 2; i++) W.PwrMap[1][i] = 10000 * (i + 1); // 10, 20, 30 kW
    W.CH_MinInd = 0;
    W.CH_MaxInd = 2;
    W.PwrMapReorg = 0;
    QMsgs::All.clear();
    qorDrv_LogPowerMapRows(d, W.CH_MaxInd);
    std::string rows;
    for (const auto &m : QMsgs::All) rows += m.text;
    EXPECT_EQ(rows, "n_eng[rpm] =  500  1000  1500  \np_eng[kW]  =  10  20  30  \n");
}

TEST_F(LearnLongTest, TestProfilesEndAt30KmhAndAt80PercentOfTheTopSpeed)
{
    begin(true);
    auto &KL = d->Prm.Knowl.Learn;
    KL.vG2nEng025 = 8;
    KL.vG2nEng075 = 40 * Kmh;
    KL.axAccG2 = 2;
    KL.axBravG2nEng05 = -6;
    d->Prm.Knowl.Long.vMax = 60 * Kmh;
    d->Long.tPreviewAcc = 1.5;
    d->Long.tPreviewBra = 1.1;
    // braking from 40 km/h to 8 m/s would be shorter than twice the braking preview; the longer
    // one, 2 * 1.1 / (pi / 1.32) * 6 = 5.55 m/s down, ends at 20 km/h: 30 km/h instead
    at(300, 0);
    d->Learn.LPhaseStep = LStepProfileEnd;
    d->AnaF.Mode = 2;
    d->AnaF.vIni = 40 * Kmh;
    cycle(20, 0, 300, false);
    EXPECT_EQ(QMsgs::count(200, "Destination speed is too small (20.0 km/h) -> set to 30 km/h"), 1);
    EXPECT_EQ(QMsgs::count(10, "Function: QORDrv_LearnProcLod_DecSHift, case QORDrv_LPhase_tPreviewAcc"), 1);
    EXPECT_NEAR(d->AnaF.vIni + d->AnaF.dv, 30 * Kmh, 1e-12);
    ASSERT_EQ(d->LearnPhase, LPhaseTPreviewBra);
    // accelerating from 45 km/h to 46 km/h: at least 2 * 1.5 / (pi / 0.66) * 2 = 1.26 m/s up,
    // to 49.5 km/h, above 0.8 * 60 = 48 km/h: 48 km/h instead
    QMsgs::All.clear();
    d->Learn.LPhaseStep = LStepProfileEnd;
    KL.vG2nEng075 = 46 * Kmh;
    d->AnaF.Mode = 2;
    d->AnaF.vIni = 45 * Kmh;
    cycle(20, 0, 300, false);
    EXPECT_EQ(QMsgs::count(200, "Destination speed is too big (49.5 km/h) -> set to 80% max. speed (48.0 km/h)"), 1);
    EXPECT_NEAR(d->AnaF.vIni + d->AnaF.dv, 48 * Kmh, 1e-12);
}

TEST_F(LearnLongTest, TheEndReportsSuccessEveryCycle)
{
    begin(true);
    at(999, 0);
    for (int i = 0; i < 3; i++) {
        d->ErrInd = 0;
        cycle(0, 0, 80, false);
        EXPECT_EQ(d->ErrInd, 328);
    }
    EXPECT_DOUBLE_EQ(d->Prm.Adapt.RaceLearnRate, 0.75);
}

// ---- without gear shifting ----

// A battery-electric car driven by the test: 4 m/s^2 at full power up to 60 kW, 9 m/s^2 at full
// brake, rolling and air drag, no engine speed of its own.
struct Bev {
    double v = 0, a = 0;
    void step(double gas, double brake, double dt)
    {
        const double m = 1500;
        double F = std::min(4 * m * gas, 60000 * gas / std::max(v, 0.1));
        double cmd = F / m - 9 * brake * (v > 0 ? 1 : 0) - (v > 0 ? 0.1 + 0.0003 * v * v : 0);
        a += (cmd - a) * dt / (0.05 + dt);
        v = std::max(0.0, v + a * dt);
        if (v == 0 && a < 0) a = 0;
    }
};

TEST_F(LearnLongTest, WithoutShiftingAStartWithTheSelectorAtZeroHoldsTheBrakeFirst)
{
    begin(false);
    const double r = 0.1 * d->Prm.Long.BrakeVelPush; // the brake's rate while holding
    d->Dr.SelectorCtrl = 0;
    d->LearnPhase = LPhaseIdle;
    d->Learn.tPhaseStart = t = 0;
    cycle(0, 0, 0, true, 0.005);
    EXPECT_EQ(d->Long.DecShiftStart, StartWaiting) << "waiting in the starting state";
    EXPECT_DOUBLE_EQ(d->Brake, 0);
    double tFull = -1, tOff = -1, tGas = -1, top = 0;
    while (t < 10 && tGas < 0) {
        cycle(0, 0, 0, true);
        top = std::max(top, d->Brake);
        if (tFull < 0 && d->Brake >= 0.5) tFull = t;
        if (tFull > 0 && tOff < 0 && d->Brake < 0.5) tOff = t;
        if (d->Gas > 0) {
            tGas = t;
            EXPECT_DOUBLE_EQ(d->Brake, 0) << "no gas against the brake";
        }
    }
    EXPECT_DOUBLE_EQ(top, 0.5);
    EXPECT_NEAR(tFull, 0.5 / r, 0.011);
    // held from 0.49 on for 0.5 s, then 0.5 s more; released at the same rate
    EXPECT_NEAR(tOff - tFull, 0.01 / r + 1.0, 0.03);
    EXPECT_NEAR(tGas - tOff, 0.5 / r, 0.03);
    EXPECT_EQ(d->Long.DecShiftStart, StartNone);
    EXPECT_EQ(d->LearnPhase, LPhaseIdle);
}

TEST_F(LearnLongTest, WithoutShiftingTheBrakingEndsInFiveSpeedBands)
{
    begin(false);
    auto &KL = d->Prm.Knowl.Learn;
    d->Prm.Knowl.Long.vMax = 180 * Kmh;
    d->LearnLong.vBrakeEnd = 20 * Kmh;
    KL.axAccG2 = 2.5;
    at(140, 1);
    cycle(12 * Kmh, -0.5, 0, true);
    ASSERT_EQ(d->LearnPhase, LPhaseG2nEng05);
    EXPECT_EQ(d->Prm.Adapt.nFGears, 5);
    EXPECT_EQ(d->Learn.Gear, 1);
    for (int i = 1; i <= 5; i++) {
        EXPECT_NEAR(KL.vnEng05[i], i * 30 * Kmh, 1e-12) << i;
        EXPECT_DOUBLE_EQ(KL.axAccMax[i], 1) << i;
    }
    EXPECT_DOUBLE_EQ(d->Lite.RampLong[1], 2.5) << "accelerating towards the quarter speed";
}

TEST_F(LearnLongTest, WithoutShiftingOneFullThrottleRunSetsTheSecondGearSpeedsFromTheTopSpeed)
{
    struct {
        double vMax, v075;
    } cases[] = {{90 * Kmh, 0.66 * 90 * Kmh}, {100 * Kmh, 0.66 * 100 * Kmh}, {160 * Kmh, 0.4 * 160 * Kmh}};
    begin(false);
    auto &KL = d->Prm.Knowl.Learn;
    for (const auto &c : cases) {
        at(100, 3);
        d->Prm.Knowl.Long.vMax = c.vMax;
        d->LearnLong.axLimitstat = 0.1;
        d->LearnLong.nSamples = 0;
        QORDrv_TPInit(&d->LearnLong.FAx, 0);
        cycle(c.vMax - 1, 0, 0, true);
        ASSERT_EQ(d->LearnPhase, LPhaseVmaxBrake);
        EXPECT_NEAR(KL.vG2nEng025, 0.25 * c.vMax, 1e-12);
        EXPECT_NEAR(KL.vG2nEng075, c.v075, 1e-12);
        EXPECT_DOUBLE_EQ(KL.axAccG2, 3.0) << "no samples between 50 and 60 km/h";
        EXPECT_DOUBLE_EQ(KL.axBravG2nEng05, -9999);
    }
}

TEST_F(LearnLongTest, WithoutEngineSpeedTheIdleRollingSpeedIs15KmhWithAReport)
{
    begin(false);
    d->LearnLong.NoEngineSpeed = 0;
    d->Prm.PTKind = 8; // battery-electric
    at(30, 5.5);
    cycle(3, 0, 0, true);
    ASSERT_EQ(d->LearnPhase, LPhaseIdleStandGpfp);
    EXPECT_NEAR(d->Prm.Knowl.Long.vIdle, 15 * Kmh, 1e-12);
    EXPECT_EQ(QMsgs::count(100, "Engine speed not available -> QORDrv_LPhase_Idle used approximation"), 1);
    EXPECT_EQ(QMsgs::count(10, "Function: QORDrv_LearnProcLod_NoDShift, case QORDrv_LPhase_IdleFin"), 1);
    EXPECT_EQ(d->ErrInd, 200);
    // with an engine speed the rolling speed itself
    d->Prm.PTKind = 0;
    at(30, 5.5);
    cycle(3, 0, 80, true);
    EXPECT_DOUBLE_EQ(d->Prm.Knowl.Long.vIdle, 3);
}

TEST_F(LearnLongTest, ARollAngleAbove45DegreesInTheConstantSpeedRunsEndsLearning)
{
    begin(false);
    at(410, 1);
    d->Learn.LPhaseStep = LStepTest;
    d->Learn.Gear = 1;
    d->Dr.roll = 0.8;
    cycle(20, 0, 0, true);
    EXPECT_EQ(d->LearnPhase, LPhaseFin);
    EXPECT_EQ(QMsgs::count(400, "roll angle > 45deg (45.836624)): procedure will be stopped"), 1);
    EXPECT_EQ(d->ErrInd, 400);
    cycle(20, 0, 0, true);
    EXPECT_EQ(d->ErrInd, 400) << "the end keeps the error";
}

// A roll-over found by a step the host then rejects belonged to a state thrown away: the repeat
// decides the stop by its own roll. Through the evaluation, in a constant-speed run with gear
// shifting whose ramp test runs: 0.3 s of accepted steps at a roll of 0.3 rad, the second step
// evaluated once (accepted at once) or first at the given roll, rejected, and repeated at its own.
struct RollRepeatOut {
    int rc[30];
    int stop, errInd, phase, gear, krit;
    double stWhl, gas, brake, clutch, tPhaseStart;
};

class LearnRollRepeat : public LearnLongTest {
  protected:
    RollRepeatOut run(double rejectedRoll, double repeatRoll, bool reject)
    {
        TearDown();
        SetUp();
        QMsgs::All.clear();
        p.Long.Active = 1;
        begin(true);
        drv->LongDynActive = 1;
        at(LPhaseOLSVConst, 1);
        d->Learn.LPhaseStep = LStepTest;
        d->Learn.Gear = 3;
        d->tLastEval = d->tLastAcc = 0.99;
        RollRepeatOut o{};
        for (int i = 0; i < 30; i++) {
            drv->t = 1 + 0.01 * i;
            drv->vx = 20;
            drv->nEngine = 300;
            drv->roll = i == 1 ? repeatRoll : 0.3;
            if (i == 1 && reject) {
                drv->roll = rejectedRoll;
                drv->accepted = 1;
                QORDrv_Eval(drv);
                drv->roll = repeatRoll;
                drv->accepted = 0;
            } else {
                drv->accepted = 1;
            }
            o.rc[i] = QORDrv_Eval(drv);
        }
        o.stop = d->Stop;
        o.errInd = d->ErrInd;
        o.phase = d->LearnPhase;
        o.gear = drv->GearNoOut;
        o.stWhl = drv->StWhlAngle;
        o.gas = drv->Gas;
        o.brake = d->Brake;
        o.clutch = d->Clutch;
        o.krit = d->Learn.kritflag;
        o.tPhaseStart = d->Learn.tPhaseStart;
        return o;
    }
};

void expectSameRun(const RollRepeatOut &a, const RollRepeatOut &b, const char *what)
{
    for (int i = 0; i < 30; i++) EXPECT_EQ(a.rc[i], b.rc[i]) << what << ": step " << i;
    EXPECT_EQ(a.stop, b.stop) << what;
    EXPECT_EQ(a.errInd, b.errInd) << what;
    EXPECT_EQ(a.phase, b.phase) << what;
    EXPECT_EQ(a.gear, b.gear) << what;
    EXPECT_EQ(a.stWhl, b.stWhl) << what;
    EXPECT_EQ(a.gas, b.gas) << what;
    EXPECT_EQ(a.brake, b.brake) << what;
    EXPECT_EQ(a.clutch, b.clutch) << what;
    EXPECT_EQ(a.krit, b.krit) << what;
    EXPECT_EQ(a.tPhaseStart, b.tPhaseStart) << what;
}

TEST_F(LearnRollRepeat, ARejectedRollOverLeavesNoStopAndARepeatedOneStopsAsOnce)
{
    // the repeat within the limit: the learning goes on as after one accepted step
    const RollRepeatOut once = run(0, 0.3, false);
    EXPECT_EQ(once.stop, 0);
    EXPECT_NE(once.phase, LPhaseFin);
    const RollRepeatOut again = run(0.8, 0.3, true);
    EXPECT_EQ(QMsgs::count(400, "roll angle > 45deg (45.836624)): procedure will be stopped"), 1)
        << "the rejected evaluation found the roll-over and said so";
    expectSameRun(again, once, "rolled over, rejected, repeated upright");

    // the repeat rolled over too: it stops as one accepted step that rolls over does
    const RollRepeatOut onceRolled = run(0, 0.8, false);
    EXPECT_EQ(onceRolled.stop, 1);
    EXPECT_EQ(onceRolled.errInd, 400);
    EXPECT_EQ(onceRolled.phase, LPhaseFin);
    EXPECT_EQ(onceRolled.rc[1], 400);
    const RollRepeatOut againRolled = run(0.8, 0.8, true);
    EXPECT_EQ(QMsgs::count(400, "roll angle > 45deg (45.836624)): procedure will be stopped"), 1)
        << "one roll-over, said once: by the rejected evaluation that found it first";
    expectSameRun(againRolled, onceRolled, "rolled over, rejected, repeated rolled over");
}

TEST_F(LearnRollRepeat, ARejectedRollOverOutsideTheWatchLeavesThePhaseAsTheStepBegan)
{
    // The step begins outside the critical-situation watch (the ramp's profile driven, no test
    // running), and its first evaluation begins the ramp's test. A repeat that then rolls over
    // ends the learning and is rejected in turn; the repeat after it, upright, finds the stop,
    // the error and the phase as the step began, as the repeat does that no roll-over preceded.
    auto run = [&](bool rolled) {
        TearDown();
        SetUp();
        QMsgs::All.clear();
        p.Long.Active = 1;
        begin(true);
        drv->LongDynActive = 1;
        at(LPhaseOLSVConst, 1);
        d->Learn.LPhaseStep = LStepDriving;
        d->Learn.Gear = 3;
        d->tLastEval = d->tLastAcc = 0.99;
        RollRepeatOut o{};
        for (int i = 0; i < 30; i++) {
            drv->t = 1 + 0.01 * i;
            drv->vx = 20;
            drv->nEngine = 300;
            drv->roll = 0.3;
            drv->accepted = 1;
            if (i == 1) {
                QORDrv_Eval(drv);
                d->Learn.LPhaseStep = LStepTest; // as that evaluation's beginning of the test leaves it
                drv->accepted = 0;
                if (rolled) {
                    drv->roll = 0.8;
                    EXPECT_EQ(QORDrv_Eval(drv), 400) << "the repeat rolled over";
                    EXPECT_EQ(d->LearnPhase, LPhaseFin);
                    drv->roll = 0.3;
                }
            }
            o.rc[i] = QORDrv_Eval(drv);
            if (i == 1) {
                o.phase = d->LearnPhase;
                o.stop = d->Stop;
                o.errInd = d->ErrInd;
            }
        }
        return o;
    };
    const RollRepeatOut plain = run(false);
    const RollRepeatOut rolled = run(true);
    EXPECT_EQ(QMsgs::count(400, "roll angle > 45deg (45.836624)): procedure will be stopped"), 1);
    EXPECT_EQ(plain.phase, LPhaseOLSVConst);
    EXPECT_EQ(rolled.phase, plain.phase) << "the phase as the step began";
    EXPECT_EQ(rolled.stop, plain.stop);
    EXPECT_EQ(rolled.errInd, plain.errInd);
    for (int i = 0; i < 30; i++) EXPECT_EQ(rolled.rc[i], plain.rc[i]) << i;
}

// the run sampled: the ramp test's lateral acceleration, the full-throttle run's acceleration,
// the braking from top speed's deceleration
enum AeroRun { RampTest, FullThrottle, Braking };

// The identification of the acceleration limits samples the lateral acceleration into its speed
// class every 0.01 s of a shifting run's ramp test (the acceleration in its full-throttle run and
// the braking after it), through the evaluation with steps of 6 ms (a sample every second step).
// One step is evaluated once, accepted, or first otherwise, rejected, and repeated as the
// accepted one: the classes, the highest speed, the sample timer and the three class maps are one
// accepted step's bit for bit, after the step and 0.2 s on.
struct AeroRepeatCase {
    const char *what;
    bool afterSample;                // the step follows one that sampled (timer at 0)
    double vxRejected, ayRejected;   // the rejected evaluation's speed [m/s], acceleration
    double dtRejected;               // [m/s^2] and step [s]
    double ay, dt;                   // the repeat's and the accepted step's
    bool rejectedSampled, sampled;   // the rejected evaluation samples, the accepted step does
    bool race;                       // race adaption: the class limits follow filtered samples
    AeroRun run;                     // the run sampled (ay: its acceleration or deceleration)
    bool automatic = false;          // the run of a car that shifts itself
    double runStart = 0;             // the run's start [s] (the test's steps from 0.99 s)
};

struct AeroRepeatOut {
    int cls[4];                      // class, previous, lowest and highest visited
    double vSeen, tAero;
    double map[3][50];               // MapAx, MapAxMin, MapAy
    double raceFilt[2];              // the race adaption's filtered accelerations [m/s^2]
};

class LearnAeroRepeat : public LearnLongTest, public ::testing::WithParamInterface<AeroRepeatCase> {
  protected:
    AeroRepeatOut take() const
    {
        const auto &W = d->Learn;
        const tQORDrvLong &L = d->Long;
        AeroRepeatOut o{{W.Class, W.ClassPrev, W.ClassLo, W.ClassHi}, W.vSeen, W.tAero, {},
                        {d->Race.ax_f, d->Race.ay_f}};
        std::copy(L.MapAx, L.MapAx + 50, o.map[0]);
        std::copy(L.MapAxMin, L.MapAxMin + 50, o.map[1]);
        std::copy(L.MapAy, L.MapAy + 50, o.map[2]);
        return o;
    }
    // the result after the step and 0.2 s on; rejected, the state the rejected evaluation left
    std::pair<AeroRepeatOut, AeroRepeatOut> run(const AeroRepeatCase &c, bool reject,
                                                 AeroRepeatOut *rejected)
    {
        TearDown();
        SetUp();
        p.Long.Active = 1;
        p.Adapt.VehicleLimits = !c.race; // race adaption, the controller's learning running
        p.Adapt.ControllerDyn = c.race;
        p.Adapt.RaceLearnRate = 1;
        begin(!c.automatic);
        drv->LongDynActive = 1;
        const int phase[] = {LPhaseOLSVConst, LPhaseVmax, LPhaseVmaxBrake};
        at(phase[c.run], 0);
        d->Learn.tPhaseStart = c.runStart;
        d->Long.GGDirAngle = M_PI / 2; // cornering, as the race optimisation would find it
        auto &W = d->Learn;
        W.LPhaseStep = LStepTest;
        W.SteerBack = SteerBackDone;
        W.Gear = 3;
        // the constant-speed runs identify the lateral limits, the full-throttle runs the
        // acceleration's and the braking the deceleration's
        const int kind[] = {AeroLateral, AeroAccel, AeroBrake};
        W.AeroKind = kind[c.run];
        tQORDrvLong &L = d->Long;
        for (int k = 0; k < 50; k++) L.MapAx[k] = L.MapAxMin[k] = L.MapAy[k] = 0;
        double t = d->tLastEval = d->tLastAcc = W.tLatStart = 0.99; // the ramp begins
        // a: the lateral acceleration, in a full-throttle run the longitudinal one, in the
        // braking the deceleration
        auto eval = [&](double t1, double vx, double a, int accepted) {
            drv->t = t1;
            drv->vx = vx;
            drv->ax = c.run == RampTest ? 0 : (c.run == Braking ? -a : a);
            drv->ay = c.run == RampTest ? a : 0;
            drv->vyaw = drv->ay / vx; // steady cornering on its wheels: no situation for the watch
            for (double &f : drv->FzC) f = 3000;
            drv->nEngine = 300;
            drv->roll = 0;
            drv->accepted = accepted;
            QORDrv_Eval(drv);
        };
        bool done = false;
        AeroRepeatOut after{};
        for (int i = 0; i < 60; i++) {
            if (!done && i >= 10 && (W.tAero == 0) == c.afterSample) {
                done = true;
                if (reject) {
                    eval(t + c.dtRejected, c.vxRejected, c.ayRejected, 1);
                    *rejected = take();
                    eval(t + c.dt, 20, c.ay, 0);
                } else {
                    eval(t + c.dt, 20, c.ay, 1);
                }
                t += c.dt;
                after = take();
                continue;
            }
            t += 0.006;
            eval(t, 20, 4, 1);
        }
        return {after, take()};
    }
};

void expectSameAero(const AeroRepeatOut &a, const AeroRepeatOut &b, const char *what)
{
    for (int i = 0; i < 4; i++) EXPECT_EQ(a.cls[i], b.cls[i]) << what << ": class " << i;
    EXPECT_EQ(a.vSeen, b.vSeen) << what;
    EXPECT_EQ(a.tAero, b.tAero) << what;
    EXPECT_EQ(a.raceFilt[0], b.raceFilt[0]) << what;
    EXPECT_EQ(a.raceFilt[1], b.raceFilt[1]) << what;
    for (int m = 0; m < 3; m++)
        for (int k = 0; k < 50; k++)
            EXPECT_EQ(a.map[m][k], b.map[m][k]) << what << ": map " << m << " class " << k;
}

TEST_P(LearnAeroRepeat, ARejectedSampleIsTakenBackAndTheRepeatSamplesAsOneAcceptedStep)
{
    const AeroRepeatCase &c = GetParam();
    AeroRepeatOut bad{};
    const auto once = run(c, false, nullptr);
    const auto again = run(c, true, &bad);
    const int m[] = {2, 0, 1}; // the map sampled: MapAy, MapAx, MapAxMin
    const int cls = once.second.cls[0], mc = m[c.run];
    ASSERT_EQ(cls, 6) << "72 km/h: the class above 70 km/h (classes every 10 km/h from 20)";
    EXPECT_EQ(once.first.tAero == 0, c.sampled) << "the accepted step's sample";
    EXPECT_EQ(bad.tAero == 0, c.rejectedSampled) << "the rejected evaluation's sample";
    EXPECT_EQ(bad.cls[0] != cls, c.vxRejected != 20) << "the rejected sample's class";
    EXPECT_TRUE(bad.map[mc][bad.cls[0]] != once.first.map[mc][bad.cls[0]] ||
                bad.tAero != once.first.tAero)
        << "the rejected evaluation left its own limit or timer";
    if (c.race) {
        // the filtered samples approach the steady 4 m/s^2; the class limit, from 0, is blended
        // towards them
        EXPECT_NEAR(once.second.raceFilt[1], 4, 0.01);
        EXPECT_GT(once.second.map[2][cls], 0);
    } else {
        // the braking's limit is the deceleration's, below 0
        EXPECT_NEAR(once.second.map[mc][cls], c.run == Braking ? -4 : 4, 1e-9)
            << "the class's limit: the strongest sample";
    }
    expectSameAero(again.first, once.first, "after the step");
    expectSameAero(again.second, once.second, "0.2 s on");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LearnAeroRepeat,
    ::testing::Values(
        // a sample of a larger acceleration rejected, the repeat's own sample taken
        AeroRepeatCase{"larger acceleration", false, 20, 8, 0.006, 4, 0.006, true, true, false,
                       RampTest},
        // a faster car's sample in a higher class rejected (the classes visited, the highest
        // speed seen and the class left behind taken back with it)
        AeroRepeatCase{"higher class", false, 25, 6, 0.006, 4, 0.006, true, true, false, RampTest},
        // a longer rejected step reaches the sample, the repeat's shorter one does not
        AeroRepeatCase{"longer rejected step", true, 20, 8, 0.015, 4, 0.006, true, false, false,
                       RampTest},
        // race adaption: the rejected step's sample, filtered, taken back with the filters
        AeroRepeatCase{"race, larger acceleration", false, 20, 8, 0.006, 4, 0.006, true, true, true,
                       RampTest},
        AeroRepeatCase{"race, longer rejected step", true, 20, 8, 0.015, 4, 0.006, true, false,
                       true, RampTest},
        // a shorter rejected step takes no sample, the repeat's does: from the last sample's
        // filter output, as the accepted step
        AeroRepeatCase{"race, longer repeat", true, 20, 8, 0.006, 4, 0.015, false, true, true,
                       RampTest},
        // the full-throttle run and the braking from top speed sample on every evaluation too
        AeroRepeatCase{"full throttle, larger acceleration", false, 20, 8, 0.006, 4, 0.006, true,
                       true, false, FullThrottle},
        AeroRepeatCase{"full throttle, longer rejected step", true, 20, 8, 0.015, 4, 0.006, true,
                       false, false, FullThrottle},
        // the run samples after its first half second, which the longer rejected step passes
        // and the repeat does not: the rejected sample taken back without one of the repeat
        AeroRepeatCase{"full throttle, rejected step past the first half second", false, 20, 8,
                       0.015, 4, 0.006, true, false, false, FullThrottle, false, 0.56},
        AeroRepeatCase{"braking, larger deceleration", false, 20, 8, 0.006, 4, 0.006, true, true,
                       false, Braking},
        // and so does a car that shifts itself
        AeroRepeatCase{"automatic, full throttle, larger acceleration", false, 20, 8, 0.006, 4,
                       0.006, true, true, false, FullThrottle, true}),
    [](const ::testing::TestParamInfo<AeroRepeatCase> &i) {
        std::string n = i.param.what;
        for (char &ch : n) ch = isalnum((unsigned char)ch) ? ch : '_';
        return n;
    });

// The runs steer from the second gear on: the first gear, never steered to its limit, takes the
// limit of the lowest gear that was, and the measured ones keep theirs.
TEST_F(LearnLongTest, GearsBelowTheConstantSpeedRunsTakeTheLateralLimitOfTheLowestOneRun)
{
    begin(true);
    auto &ay = d->Prm.Knowl.Learn.ayMax;
    const double measured[] = {0, 0, 7.3, 7.2, 7.1, 7.0, 6.9}; // by gear; gear 6 is the top run
    for (int g = 0; g <= 6; g++) ay[g] = measured[g];
    d->Long.GearNo = d->Long.GearNoTrgt = 5;
    d->Prm.Adapt.ControllerDyn = 1;
    at(420, 1);
    d->Learn.LPhaseStep = LStepSteerBack;
    d->Learn.SteerBack = SteerBackDone; // the steer-back after the top gear's ramp is done
    cycle(40, 0, 3000, false);
    ASSERT_EQ(d->LearnPhase, LPhaseTYawProInit) << "the runs are over";
    EXPECT_EQ(ay[1], 7.3);
    for (int g = 2; g <= 6; g++) EXPECT_EQ(ay[g], measured[g]) << "gear " << g;
}

TEST_F(LearnLongTest, WithoutShiftingASkidIsLeftBrakingToTheBandBelowAndTheRunGoesOn)
{
    begin(false);
    auto &W = d->Learn;
    auto &KL = d->Prm.Knowl.Learn;
    for (int i = 1; i <= 5; i++) KL.vnEng05[i] = 8 * i;
    KL.axAccG2 = 2.5;
    d->LearnLong.SlipGainSum = 1;
    d->LearnLong.axLimitstat = 0.1;
    d->Long.DriveDir = 1;
    d->AnaF.Mode = 2; // the profile holds 20 m/s
    d->AnaF.vIni = 20;
    at(410, 1);
    W.LPhaseStep = LStepTest;
    W.Gear = 3;
    Bev car;
    car.v = 24;
    // yaw rate 0.5 rad/s at 24 m/s wants 12 m/s^2, the car makes 4: more than the lateral limit
    // (none learned yet: 1 m/s^2) away from it, on the same side
    d->Dr.vyaw = 0.5;
    d->Dr.ay = 4;
    std::vector<int> krit;
    double vLow = 99;
    for (int i = 0; i < 6000 && W.LPhaseStep == LStepTest; i++) {
        if (krit.empty() || krit.back() != W.kritflag) krit.push_back(W.kritflag);
        cycle(car.v, car.a, 0, true);
        d->Dr.vyaw = d->Dr.ay = 0;
        d->StWhl[0] = 0;
        if (W.kritflag == CritRecovery) vLow = std::min(vLow, car.v);
        car.step(d->Gas, d->Brake, 0.01);
    }
    if (krit.back() != W.kritflag) krit.push_back(W.kritflag);
    EXPECT_EQ(krit, (std::vector<int>{0, 1, 2, 0}));
    EXPECT_EQ(W.LPhaseStep, LStepTestOver) << "the test is over, the steer-back follows";
    EXPECT_EQ(W.Gear, 3);
    EXPECT_LT(vLow, 16) << "braked below the band under 24 m/s";
    EXPECT_GT(vLow, 12);
    EXPECT_GT(car.v, 20) << "back above the profile speed";
    EXPECT_EQ(d->LearnPhase, LPhaseOLSVConst);
}

TEST_F(LearnLongTest, ARepeatEndsTheRampsTestAndHandsOverToTheSteerBackAsOneAcceptedStepDoes)
{
    // The ramp of a shifting run's test, 25 s up, held and back to 0: the test ends 35 s after
    // its start. A rejected step of 4 ms ends 1 ms short of that; its repeat of 10 ms, 5 ms past
    // it, ends the test and hands over to the steer-back as one accepted step of 10 ms does.
    struct Result {
        int step, steerBack, krit, phase;
        double rampAmp, tPhaseStart, stWhl, gas, brake;
    };
    auto take = [&] {
        const auto &W = d->Learn;
        return Result{W.LPhaseStep, W.SteerBack, W.kritflag, d->LearnPhase, d->LearnLat.RampAmp,
                      W.tPhaseStart, d->StWhl[0], d->Gas, d->Brake};
    };
    // one evaluation of the learning's step ending at t1: the steering, then the procedure
    auto eval = [&](int accepted, double t1, double dt) {
        d->t = d->Dr.t = t1;
        d->dt = dt;
        d->rdt = 1 / dt;
        d->Accepted = accepted;
        d->vact = d->Dr.vx = d->AS.vx_l = 20;
        d->Dr.nEngine = 300;
        for (double &f : d->Dr.FzC) f = 3000;
        QORDrv_LearnProcLat(d);
        QORDrv_LearnProcLod_DecSHift(drv);
    };
    auto run = [&](bool reject, Result *rejected) {
        TearDown();
        SetUp();
        begin(true);
        auto &W = d->Learn;
        d->AnaF.Mode = 2; // the profile holds 20 m/s
        d->AnaF.vIni = 20;
        d->LearnPhase = LPhaseOLSVConst;
        W.LPhaseStep = LStepTest;
        W.SteerBack = SteerBackStart; // as the test begins
        W.tPhaseStart = 40;
        for (int g = 0; g <= 5; g++) d->Prm.Info.ayMax.StWhlA[g] = 1.5;
        const double t0 = 50;
        W.tLatStart = t0 + 0.01 - 35.005;
        eval(1, t0, 0.01);
        if (reject) {
            eval(1, t0 + 0.004, 0.004);
            *rejected = take();
            eval(0, t0 + 0.01, 0.01);
        } else {
            eval(1, t0 + 0.01, 0.01);
        }
        const Result after = take();
        for (int k = 2; k <= 4; k++) eval(1, t0 + 0.01 * k, 0.01);
        return std::pair(after, take());
    };
    Result bad{};
    const auto once = run(false, nullptr);
    const auto again = run(true, &bad);
    EXPECT_EQ(bad.step, LStepTest) << "the rejected step ends short of the test's end";
    EXPECT_EQ(once.first.step, LStepSteerBack);
    EXPECT_EQ(once.first.steerBack, SteerBackStart);
    EXPECT_EQ(once.first.rampAmp, 1.5) << "the next ramp reaches the angle this one held";
    for (auto [a, b] : {std::pair(again.first, once.first), std::pair(again.second, once.second)}) {
        EXPECT_EQ(a.step, b.step);
        EXPECT_EQ(a.steerBack, b.steerBack);
        EXPECT_EQ(a.krit, b.krit);
        EXPECT_EQ(a.phase, b.phase);
        EXPECT_EQ(a.rampAmp, b.rampAmp);
        EXPECT_EQ(a.tPhaseStart, b.tPhaseStart);
        EXPECT_EQ(a.stWhl, b.stWhl);
        EXPECT_EQ(a.gas, b.gas);
        EXPECT_EQ(a.brake, b.brake);
    }
}

TEST_F(LearnLongTest, ARepeatBeginsTheRampsTestAndWatchesFromTheNextStepAsOneAcceptedStepDoes)
{
    // A constant-speed run at the profile's end, the speed settled at the profile's 20 m/s: the
    // step begins the ramp's test at its end, and the watch runs from the next step on. A
    // rejected step of 4 ms begins it; its repeat of 10 ms, in a critical situation (with a gear
    // shifting the engine stalling below 1.1 times idle, without one a skid: a yaw rate of
    // 0.5 rad/s wants 10 m/s^2, the car makes 4), begins it as one accepted step does and finds
    // no situation yet: the test's start, its step, gear and situation, the steering and the
    // pedals bit for bit, and the next steps find the situation as one accepted step's do.
    struct {
        bool manual;
        double n, vyaw, ay; // the situation of the repeat and the steps after it
    } cases[] = {{true, 50, 0, 0}, {false, 300, 0.5, 4}};
    struct Result {
        int step, steerBack, krit, phase, gear;
        double tPhaseStart, tLatStart, sStart, stWhl, gas, brake;
    };
    auto take = [&] {
        const auto &W = d->Learn;
        return Result{W.LPhaseStep, W.SteerBack, W.kritflag, d->LearnPhase, W.Gear, W.tPhaseStart,
                      W.tLatStart, d->CritSit.sStart, d->StWhl[0], d->Gas, d->Brake};
    };
    for (auto cs : cases) {
        SCOPED_TRACE(cs.manual);
        // one evaluation of the learning's step ending at t1: the steering, then the procedure
        auto eval = [&](int accepted, double t1, double dt, bool critical) {
            d->t = d->Dr.t = t1;
            d->dt = dt;
            d->rdt = 1 / dt;
            d->Accepted = accepted;
            d->vact = d->Dr.vx = d->AS.vx_l = 20;
            d->Dr.nEngine = critical ? cs.n : 300;
            d->Dr.vyaw = critical ? cs.vyaw : 0;
            d->Dr.ay = d->AS.ay_l = critical ? cs.ay : 0;
            for (double &f : d->Dr.FzC) f = 3000;
            QORDrv_LearnProcLat(d);
            if (cs.manual) QORDrv_LearnProcLod_DecSHift(drv);
            else QORDrv_LearnProcLod_NoDShift(drv);
        };
        auto run = [&](bool reject, Result *rejected) {
            TearDown();
            SetUp();
            begin(cs.manual);
            auto &W = d->Learn;
            d->AnaF.Mode = 2; // the profile holds 20 m/s
            d->AnaF.vIni = 20;
            d->LearnLong.axLimitstat = 0.1;
            d->Prm.Knowl.Learn.nEngineIdle = 80; // 50 rad/s stalls
            d->sAct = 100;
            d->LearnPhase = LPhaseOLSVConst;
            W.LPhaseStep = LStepDriving;
            W.Gear = 3;
            W.tPhaseStart = W.tLatStart = 40;
            for (int g = 0; g <= 5; g++) d->Prm.Info.ayMax.StWhlA[g] = 1.5;
            const double t0 = 50;
            eval(1, t0, 0.01, false);
            W.LPhaseStep = LStepProfileEnd; // the profile's end reached: the next step begins there
            if (reject) {
                eval(1, t0 + 0.004, 0.004, false);
                *rejected = take();
                eval(0, t0 + 0.01, 0.01, true);
            } else {
                eval(1, t0 + 0.01, 0.01, true);
            }
            const Result after = take();
            for (int k = 2; k <= 4; k++) eval(1, t0 + 0.01 * k, 0.01, true);
            return std::pair(after, take());
        };
        Result bad{};
        const auto once = run(false, nullptr);
        const auto again = run(true, &bad);
        EXPECT_EQ(bad.step, LStepTest) << "the rejected step began the test";
        EXPECT_EQ(once.first.step, LStepTest);
        EXPECT_EQ(once.first.krit, CritNone) << "no watch in the step that begins the test";
        EXPECT_EQ(once.first.tPhaseStart, 50.01);
        EXPECT_EQ(once.second.krit, CritFound) << "the next steps find the situation";
        for (auto [a, b] : {std::pair(again.first, once.first), std::pair(again.second, once.second)}) {
            EXPECT_EQ(a.step, b.step);
            EXPECT_EQ(a.steerBack, b.steerBack);
            EXPECT_EQ(a.krit, b.krit);
            EXPECT_EQ(a.phase, b.phase);
            EXPECT_EQ(a.gear, b.gear);
            EXPECT_EQ(a.tPhaseStart, b.tPhaseStart);
            EXPECT_EQ(a.tLatStart, b.tLatStart);
            EXPECT_EQ(a.sStart, b.sStart);
            EXPECT_EQ(a.stWhl, b.stWhl);
            EXPECT_EQ(a.gas, b.gas);
            EXPECT_EQ(a.brake, b.brake);
        }
    }
}

// A step of the watch of a run without shifting the host rejects and repeats: the critical
// situation as the step starts (and the time since it began), what the rejected evaluation of
// its step and what the repeat and one accepted step in its place see.
struct NoShiftWatchCase {
    const char *what;
    int krit;
    double since;                  // t - tPhaseStart as the step starts [s]
    double rejectedStep;           // [s]
    double rejectedVyaw, rejectedAy; // the rejected evaluation's yaw rate [rad/s] and lateral acceleration [m/s^2]
    double vyaw, ay;               // the repeat's and the accepted step's
    int kritAfter;                 // what one accepted step leaves
};

TEST_F(LearnLongTest, WithoutShiftingARejectedStepOfTheWatchAndItsRepeatGiveWhatOneAcceptedStepGives)
{
    // at 24 m/s a yaw rate of 0.5 rad/s wants 12 m/s^2: a car making 4 skids; declutched and
    // lifted off 1 s, the wheel straight, 3 m/s^2 keeps the recovery waiting, 0 lets it begin
    const NoShiftWatchCase cases[] = {
        {"the rejected step finds a skid, the repeat does not", CritNone, 10, 0.01, 0.5, 4, 0, 0,
         CritNone},
        {"the repeat finds a skid, the rejected step does not", CritNone, 10, 0.01, 0, 0, 0.5, 4,
         CritFound},
        {"the repeat enters the recovery, the rejected step does not", CritFound, 1, 0.01, 0, 3, 0, 0,
         CritRecovery},
        {"the rejected step enters the recovery, the repeat does not", CritFound, 1, 0.01, 0, 0, 0, 3,
         CritFound},
        // 12.2375 s into the recovery: the longer rejected step restarts on its ramp, the repeat
        // does not yet
        {"the longer rejected step restarts, the repeat does not", CritRecovery, 12.2475, 0.02, 0, 0,
         0, 0, CritRecovery},
    };
    struct Result {
        int krit, step, phase, steerBack, mode;
        double tPhaseStart, tLatStart, gasMem, brakeMem, vBand, rampAmp, gas, brake, stWhl;
        double ramp[4];
    };
    auto take = [&] {
        const auto &W = d->Learn;
        const auto &S = d->LearnLong;
        Result r{W.kritflag, W.LPhaseStep, d->LearnPhase, W.SteerBack, d->Long.ControlMode,
                 W.tPhaseStart, W.tLatStart, S.GasMem, S.BrakeMem, S.vBand, d->LearnLat.RampAmp,
                 d->Gas, d->Brake, d->StWhl[0], {}};
        std::copy(d->Lite.RampLong, d->Lite.RampLong + 4, r.ramp);
        return r;
    };
    // one evaluation of the learning's step ending at t1: the steering, then the procedure
    auto eval = [&](int accepted, double t1, double dt, double vyaw, double ay) {
        d->t = d->Dr.t = t1;
        d->dt = dt;
        d->rdt = 1 / dt;
        d->Accepted = accepted;
        d->vact = d->Dr.vx = d->AS.vx_l = 24;
        d->Dr.vyaw = vyaw;
        d->Dr.ay = d->AS.ay_l = ay;
        d->Dr.nEngine = 300;
        for (double &f : d->Dr.FzC) f = 3000;
        QORDrv_LearnProcLat(d);
        QORDrv_LearnProcLod_NoDShift(drv);
    };
    auto run = [&](const NoShiftWatchCase &c, bool reject, Result *rejected) {
        TearDown();
        SetUp();
        begin(false);
        auto &W = d->Learn;
        auto &KL = d->Prm.Knowl.Learn;
        for (int i = 1; i <= 5; i++) KL.vnEng05[i] = 8 * i;
        KL.axAccG2 = 2.5;
        d->LearnLong.SlipGainSum = 1;
        d->LearnLong.axLimitstat = 0.1;
        d->LearnLong.GasMem = 0.6;
        d->LearnLong.BrakeMem = 0.8;
        d->LearnLong.vBand = 16;
        d->Long.DriveDir = 1;
        d->AnaF.Mode = 2; // the profile holds 24 m/s
        d->AnaF.vIni = 24;
        d->LearnPhase = LPhaseOLSVConst;
        W.LPhaseStep = LStepTest;
        W.Gear = 3;
        W.kritflag = c.krit;
        d->LearnLat.RampAmp = 2;
        const double t0 = 50;
        W.tPhaseStart = t0 + 0.01 - c.since;
        W.tLatStart = t0 - 5; // the ramp 5 s up
        eval(1, t0, 0.01, 0, c.krit == CritFound ? 3 : 0); // a recovery still waiting
        if (c.krit != CritNone) d->StWhl[0] = 0; // the wheel already back at 0
        if (reject) {
            eval(1, t0 + c.rejectedStep, c.rejectedStep, c.rejectedVyaw, c.rejectedAy);
            *rejected = take();
            eval(0, t0 + 0.01, 0.01, c.vyaw, c.ay);
        } else {
            eval(1, t0 + 0.01, 0.01, c.vyaw, c.ay);
        }
        const Result after = take();
        for (int k = 2; k <= 100; k++) eval(1, t0 + 0.01 * k, 0.01, 0, 0);
        return std::pair(after, take());
    };
    for (const NoShiftWatchCase &c : cases) {
        SCOPED_TRACE(c.what);
        Result bad{};
        const auto once = run(c, false, nullptr);
        const auto again = run(c, true, &bad);
        EXPECT_EQ(once.first.krit, c.kritAfter);
        EXPECT_TRUE(bad.krit != once.first.krit || bad.tPhaseStart != once.first.tPhaseStart ||
                    bad.mode != once.first.mode)
            << "the rejected step went elsewhere";
        for (auto [a, b] : {std::pair(again.first, once.first), std::pair(again.second, once.second)}) {
            EXPECT_EQ(a.krit, b.krit);
            EXPECT_EQ(a.step, b.step);
            EXPECT_EQ(a.phase, b.phase);
            EXPECT_EQ(a.steerBack, b.steerBack);
            EXPECT_EQ(a.tPhaseStart, b.tPhaseStart);
            EXPECT_EQ(a.tLatStart, b.tLatStart);
            EXPECT_EQ(a.gasMem, b.gasMem);
            EXPECT_EQ(a.brakeMem, b.brakeMem);
            EXPECT_EQ(a.vBand, b.vBand);
            EXPECT_EQ(a.rampAmp, b.rampAmp);
            EXPECT_EQ(a.gas, b.gas);
            EXPECT_EQ(a.brake, b.brake);
            EXPECT_EQ(a.stWhl, b.stWhl);
            EXPECT_EQ(a.mode, b.mode);
            for (int k = 0; k < 4; k++) EXPECT_EQ(a.ramp[k], b.ramp[k]) << k;
        }
    }
}

TEST_F(LearnLongTest, TheBatteryElectricCarLearnsInSpeedBandsWithoutThePhasesOfShifting)
{
    p.PTKind = 8;
    p.Adapt.ControllerDyn = 1;
    p.GearBoxKind = 0;
    p.nFGears = 1;
    begin(false);
    d->LearnPhase = LPhaseIdle;
    d->Learn.tPhaseStart = t = 0;
    Bev car;
    // allocations of the cycles that stay in their phase and start no worker task
    long allocs = 0;
    tLockCount c{};
    std::vector<std::pair<int, double>> tests; // band and speed at the start of each test
    while (t < 2000 && d->LearnPhase < LPhaseCLS) {
        auto &W = d->Learn;
        // in place of the lateral procedure: each critical-situation test ends after 2 s, the
        // steer-back is done at once
        if (d->LearnPhase == LPhaseOLSVConst && W.LPhaseStep == LStepTest && t - W.tPhaseStart > 2)
            W.LPhaseStep = LStepTestOver;
        if ((d->LearnPhase == LPhaseOLSVConst && W.LPhaseStep == LStepSteerBack) ||
            d->LearnPhase == LPhaseTYawProVConst)
            W.SteerBack = SteerBackDone;
        const int phase0 = d->LearnPhase, step0 = W.LPhaseStep;
        const int task0 = d->LearnLong.ProfileTask, aero0 = W.AeroState;
        lockCountBegin(nullptr);
        cycle(car.v, car.a, 0, true);
        tLockCount k = lockCountEnd();
        bool task = d->LearnLong.ProfileTask != task0 || W.AeroState != aero0;
        if (d->LearnPhase == phase0 && !task && k.Allocs > 0) {
            allocs += k.Allocs;
            c = k;
        }
        if (d->LearnPhase == LPhaseOLSVConst && step0 != LStepTest && W.LPhaseStep == LStepTest)
            tests.push_back({W.Gear, car.v});
        car.step(d->Gas, d->Brake, 0.01);
    }
    for (int ph : {LPhaseIdleStand, LPhaseIdleDrive, LPhaseIdlePrepBpfp, LPhaseVmaxRT, LPhaseVmaxCG,
                   LPhaseOLSVMax})
        EXPECT_FALSE(visited(ph)) << ph;
    std::string seq;
    for (int ph : phases) seq += std::to_string(ph) + " ";
    // the preview times adapted in two rounds or more (four quiet profiles end it), at most 21
    int rounds = 0;
    EXPECT_EQ(onePreviewRound(rounds), (std::vector<int>{LPhaseIdle,           LPhaseIdleFin,
                                                         LPhaseIdleStandGpfp,  LPhaseIdleCheckBpfp,
                                                         LPhaseVmaxInit,       LPhaseVmax,
                                                         LPhaseVmaxBrake,      LPhaseVmaxBrakeFin,
                                                         LPhaseG2nEng05,       LPhaseG2nEng05GPSp01,
                                                         LPhaseG2nEng05GPS0,   LPhaseG2nEng05BPKp01,
                                                         LPhaseG2nEng05BPKm01, LPhaseTPreviewAcc,
                                                         LPhaseTPreviewBra,    LPhaseOLSVConstInit,
                                                         LPhaseOLSVConst,      LPhaseTYawProInit,
                                                         LPhaseTYawProVConst,  LPhaseTYawPro,
                                                         LPhaseTDynCheck,      LPhaseCLS}))
        << seq;
    EXPECT_GE(rounds, 2);
    EXPECT_LT(rounds, 21);
    EXPECT_EQ(d->Prm.Adapt.nFGears, 5);
    const double vMax = d->Prm.Knowl.Long.vMax;
    // top speed of the car: 60 kW = m (0.1 + 0.0003 v^2) v at v = 48.9 m/s; the run ends when
    // the acceleration has fallen into the noise band, a little below it
    EXPECT_LT(vMax, 48.9);
    EXPECT_GT(vMax, 47.5);
    for (int i = 1; i <= 5; i++) EXPECT_NEAR(d->Prm.Knowl.Learn.vnEng05[i], i * vMax / 6, 1e-9);
    // the five bands tested in turn, each at its speed
    ASSERT_EQ(tests.size(), 5u);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(tests[i].first, i + 1);
        EXPECT_NEAR(tests[i].second, (i + 1) * vMax / 6, 1.0) << i;
    }
    EXPECT_NEAR(d->Prm.Knowl.Long.vIdle, 15 * Kmh, 1e-12) << "no engine speed to learn idle from";
    if (lockCountingWorks()) {
        EXPECT_EQ(allocs, 0) << lockCountSites(c);
    }
}

TEST_F(LearnLongTest, TheManualCarFromStandstillLearnsItsLimitsAndControllerDynamicsInOrder)
{
    p.Adapt.ControllerDyn = 1;
    begin(true);
    d->LearnPhase = LPhaseIdle;
    d->Learn.tPhaseStart = t = 0;
    QORDrvTestCarPT car;
    const double m = car.mass, lf = 1.2, lr = 1.5, l = 2.7, h = 0.5, g = 9.81;
    const double nMax = 600; // the engine's governor cuts the gas above 600 rad/s
    double vn05[6] = {}, pre0[2] = {}; // preview times when their iteration starts
    long allocs = 0;
    tLockCount c{};
    std::vector<std::pair<int, double>> tests; // gear and speed at the start of each test
    while (t < 3000 && d->LearnPhase < LPhaseCLS) {
        auto &W = d->Learn;
        // in place of the lateral procedure's ramp steering: each test ends after 2 s (the
        // critical-situation handling watches meanwhile and finds nothing), the steer-back is
        // done at once
        bool runs = d->LearnPhase == LPhaseOLSVConst || d->LearnPhase == LPhaseOLSVMax;
        if (runs && W.LPhaseStep == LStepTest && t - W.tPhaseStart > 2)
            W.LPhaseStep = LStepTestOver;
        if ((runs && W.LPhaseStep == LStepSteerBack) || d->LearnPhase == LPhaseTYawProVConst)
            W.SteerBack = SteerBackDone;
        const int step0 = W.LPhaseStep;
        // wheel loads of a centre of gravity 0.5 m high; rear slip with the drive
        const double ax = car.a;
        d->Dr.FzC[0] = d->Dr.FzC[1] = m * (g * lr - ax * h) / l / 2;
        d->Dr.FzC[2] = d->Dr.FzC[3] = m * (g * lf + ax * h) / l / 2;
        d->Dr.Slip[0] = d->Dr.Slip[1] = 0;
        d->Dr.Slip[2] = d->Dr.Slip[3] = std::max(0.0, 0.01 * ax);
        const int phase0 = d->LearnPhase;
        const int task0 = d->LearnLong.ProfileTask, aero0 = d->Learn.AeroState, map0 = d->Learn.PwrMapReorg;
        lockCountBegin(nullptr);
        cycle(car.v, ax, car.n, false);
        tLockCount k = lockCountEnd();
        bool task = d->LearnLong.ProfileTask != task0 || d->Learn.AeroState != aero0 ||
                    d->Learn.PwrMapReorg != map0;
        if (d->LearnPhase == phase0 && !task && k.Allocs > 0) {
            allocs += k.Allocs;
            c = k;
        }
        if (d->LearnPhase == LPhaseTPreviewAcc && pre0[0] == 0)
            pre0[0] = d->Prm.Knowl.Long.tPreviewAcc, pre0[1] = d->Prm.Knowl.Long.tPreviewBra;
        if (d->LearnPhase == LPhaseG2nEng05 && vn05[1] == 0)
            std::copy(d->Prm.Knowl.Learn.vnEng05, d->Prm.Knowl.Learn.vnEng05 + 6, vn05);
        if (runs && step0 != LStepTest && W.LPhaseStep == LStepTest)
            tests.push_back({d->Long.GearNo, car.v});
        double gas = car.n > nMax ? 0 : d->Gas;
        car.stepPT(0, gas, d->Brake, d->Clutch, d->Long.GearNo, 0.01);
    }
    std::string seq;
    for (int ph : phases) seq += std::to_string(ph) + " ";
    std::vector<int> expect = {LPhaseIdle,     LPhaseIdleStandGpfp, LPhaseIdleStand,
                               LPhaseIdleFin,  LPhaseIdlePrepBpfp,  LPhaseIdleCheckBpfp,
                               LPhaseVmaxInit, LPhaseVmax};
    for (int gear = 1; gear < 5; gear++)
        expect.insert(expect.end(), {LPhaseVmaxRT, LPhaseVmaxCG, LPhaseVmax});
    // pedal steps, the preview-time iteration, the constant-speed runs
    // (the top gear's run ends the runs: its profile is taken over before the gear changes up,
    // so there is no run at the top speed)
    expect.insert(expect.end(), {LPhaseVmaxBrake, LPhaseVmaxBrakeFin, LPhaseG2nEng05,
                                 LPhaseG2nEng05GPSp01, LPhaseG2nEng05GPS0, LPhaseG2nEng05BPKp01,
                                 LPhaseG2nEng05BPKm01, LPhaseTPreviewAcc, LPhaseTPreviewBra,
                                 LPhaseOLSVConstInit, LPhaseOLSVConst, LPhaseTYawProInit,
                                 LPhaseTYawProVConst, LPhaseTYawPro, LPhaseTDynCheck, LPhaseCLS});
    int rounds = 0;
    EXPECT_EQ(onePreviewRound(rounds), expect) << seq;
    EXPECT_GE(rounds, 2);
    EXPECT_LT(rounds, 21) << "four quiet profiles end the iteration";
    // the runs from the stand-in second gear up: its speed lowered to 50 km/h, the gears above
    // spread evenly up to the top speed in 5 - 3 + 2 steps
    ASSERT_EQ(tests.size(), 3u);
    const double step = (d->Prm.Knowl.Long.vMax - 50 * Kmh) / 4;
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(tests[i].first, 3 + i);
        EXPECT_NEAR(tests[i].second, 50 * Kmh + i * step, 0.5) << i;
    }
    for (int gear = 1; gear <= 5; gear++)
        EXPECT_DOUBLE_EQ(d->Prm.Knowl.Learn.vnEng05[gear], vn05[gear]) << "restored after the runs";
    if (lockCountingWorks()) {
        EXPECT_EQ(allocs, 0) << lockCountSites(c);
    }
    const auto &K = d->Prm.Knowl;
    EXPECT_NEAR(K.Learn.nEngineIdle, car.nIdle, 0.02 * car.nIdle);
    EXPECT_NEAR(K.Long.nEngineMax, nMax, 0.01 * nMax);
    // top speed: the governed engine in fifth gear, 600 * 0.3 / (4 * 0.8)
    EXPECT_NEAR(K.Long.vMax, nMax * car.r / (car.iDiff * car.iF[5]), 0.005 * K.Long.vMax);
    // rolling at idle in first gear: at most a tenth above the idle engine speed
    const double vIdle1 = car.nIdle * car.r / (car.iDiff * car.iF[1]);
    EXPECT_GE(K.Long.vIdle, vIdle1 * 0.99);
    EXPECT_LE(K.Long.vIdle, vIdle1 * 1.1);
    // per gear the speed at half the engine speed range
    const double nHalf = (K.Learn.nEngineIdle + K.Long.nEngineMax) / 2;
    for (int gear = 1; gear <= 5; gear++)
        EXPECT_NEAR(vn05[gear], nHalf * car.r / (car.iDiff * car.iF[gear]), 0.01 * vn05[gear]) << gear;
    // second gear reaches its quarter engine speed below 30 km/h: the third stands in for it
    EXPECT_EQ(K.Learn.G2GearNo, 3);
    // its mean acceleration between n(3/4) and n(7/8) from the car's equations at their middle:
    // (engine torque k - rolling - air) / (m + Je k^2), k = iDiff iF / r
    const double kG = car.iDiff * car.iF[3] / car.r;
    const double n34 = K.Learn.nEngineIdle + 0.75 * (K.Long.nEngineMax - K.Learn.nEngineIdle);
    const double n78 = K.Learn.nEngineIdle + 0.875 * (K.Long.nEngineMax - K.Learn.nEngineIdle);
    const double nm = (n34 + n78) / 2, vm = nm / kG;
    const double axG3 = ((car.Tmax - 0.05 * nm) * kG - 0.012 * m * g - 0.4 * vm * vm) / (m + car.Je * kG * kG);
    EXPECT_NEAR(K.Learn.axAccG2, axG3, 0.03 * axG3);
    EXPECT_NEAR(K.Vhcl.hCOG, h, 0.01);
    EXPECT_EQ(K.Vhcl.DrivelineKind, DrivelineRWD);
    // an engine and brake that answer at once: no dead time, responses within their limit
    EXPECT_DOUBLE_EQ(K.Long.tPreEngDead, 0);
    EXPECT_DOUBLE_EQ(K.Long.tPreBraDead, 0);
    EXPECT_GT(K.Long.tPreEngDyn, 0);
    EXPECT_LT(K.Long.tPreEngDyn, 0.25);
    EXPECT_LT(K.Long.tPreBraDyn, 0.25);
    EXPECT_EQ(QMsgs::count(200), 0);
    // preview times of a 1500 kg car to start with: 1.5 + 0.4 * 500 / 2500, braking 0.75 of it;
    // the iteration adapts them within 0.4 to 2.9 s, the working ones with them
    EXPECT_NEAR(pre0[0], 1.58, 1e-12);
    EXPECT_NEAR(pre0[1], 1.185, 1e-12);
    for (double tp : {K.Long.tPreviewAcc, K.Long.tPreviewBra}) {
        EXPECT_GE(tp, 0.4);
        EXPECT_LE(tp, 2.9);
    }
    EXPECT_EQ(K.Long.tPreviewAcc, d->Long.tPreviewAcc);
    EXPECT_EQ(K.Long.tPreviewBra, d->Long.tPreviewBra);
}

} // namespace

namespace {

// The manual car's whole learning, its tasks (test profiles, the acceleration-limit fits, the
// power map) inline or on the worker while the cycle goes on; the knowledge learned.
struct tLearned {
    int lastPhase;
    double vMax, nEngineMax, axAccG2, hCOG;
};

class LearnOnWorkerTest : public LearnLongTest {
  protected:
    tLearned learn(bool worker)
    {
        p.Adapt.ControllerDyn = 1;
        p.MultiThread = worker;
        begin(true);
        if (worker) {
            EXPECT_EQ(QORDrv_Thread_Init(drv), 0);
        }
        EXPECT_EQ(d->Worker != nullptr, worker);
        d->LearnPhase = LPhaseIdle;
        d->Learn.tPhaseStart = t = 0;
        QORDrvTestCarPT car;
        const double m = car.mass, lf = 1.2, lr = 1.5, l = 2.7, h = 0.5, g = 9.81;
        long nCycles = 0;
        while (t < 3000 && d->LearnPhase < LPhaseCLS) {
            auto &W = d->Learn;
            bool runs = d->LearnPhase == LPhaseOLSVConst || d->LearnPhase == LPhaseOLSVMax;
            if (runs && W.LPhaseStep == LStepTest && t - W.tPhaseStart > 2)
                W.LPhaseStep = LStepTestOver;
            if ((runs && W.LPhaseStep == LStepSteerBack) || d->LearnPhase == LPhaseTYawProVConst)
                W.SteerBack = SteerBackDone;
            const double ax = car.a;
            d->Dr.FzC[0] = d->Dr.FzC[1] = m * (g * lr - ax * h) / l / 2;
            d->Dr.FzC[2] = d->Dr.FzC[3] = m * (g * lf + ax * h) / l / 2;
            d->Dr.Slip[0] = d->Dr.Slip[1] = 0;
            d->Dr.Slip[2] = d->Dr.Slip[3] = std::max(0.0, 0.01 * ax);
            cycle(car.v, ax, car.n, false);
            car.stepPT(0, car.n > 600 ? 0 : d->Gas, d->Brake, d->Clutch, d->Long.GearNo, 0.01);
            // A task on the worker overlaps at most 50 cycles (0.5 s) of the procedure, as in a
            // run paced to real time: this loop runs far faster, and on a machine busy with other
            // work it would drive on for minutes of simulated time (off the end of a test road)
            // before the worker got its turn.
            if (worker && ++nCycles % 50 == 0) qorDrv_Thread_WaitIdle(d);
        }
        const auto &K = d->Prm.Knowl;
        tLearned r{d->LearnPhase, K.Long.vMax, K.Long.nEngineMax, K.Learn.axAccG2, K.Vhcl.hCOG};
        QORDrv_Thread_Delete(drv);
        return r;
    }
};

// On the worker the tasks take what they need of the cycle at their hand-over and give their
// results back through their finishing step: the procedure runs through to its end and learns
// what it learns inline (the top speed of the governed engine in fifth gear, 600 * 0.3 / 3.2,
// the engine's limit, the centre of gravity 0.5 m high). Built with -fsanitize=thread this is the
// stress run of the hand-overs.
TEST_F(LearnOnWorkerTest, TheWorkerLearnsWhatTheCycleLearnsInline)
{
    const tLearned a = learn(false);
    QORDrv_Finish(drv);
    drv = QORDrv_New();
    d = qorDrv(drv);
    t = 1;
    phases.clear();
    const tLearned b = learn(true);
    EXPECT_EQ(a.lastPhase, LPhaseCLS);
    EXPECT_EQ(b.lastPhase, LPhaseCLS);
    EXPECT_NEAR(a.vMax, 600 * 0.3 / (4 * 0.8), 0.005 * a.vMax);
    EXPECT_NEAR(b.vMax, a.vMax, 0.005 * a.vMax);
    EXPECT_NEAR(b.nEngineMax, a.nEngineMax, 0.01 * a.nEngineMax);
    EXPECT_NEAR(b.axAccG2, a.axAccG2, 0.03 * a.axAccG2);
    EXPECT_NEAR(a.hCOG, 0.5, 0.01);
    EXPECT_NEAR(b.hCOG, a.hCOG, 0.01);
}

} // namespace
