// Driver-model library, lateral learning and critical situations: the watch for skids, lifting
// wheels, roll, a stalling engine, the recovery stage by stage and the roll-over's end of
// learning; the steering maneuvers of the lateral learning phase by phase. Values by hand.
#include "driver/qordrv/qordriver_Internal.h"
#include "tests/common/LockCount_TestUtil.h"
#include "tests/common/ParamName_TestUtil.h"
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"

#include <cmath>
#include <cstring>

namespace {

// A learning driver in the ramp steering of gear 3 (phase 410, step 2) at 15 m/s straight ahead,
// with gears 1 to 4 learned at 5, 9, 13 and 18 m/s (half the engine speed range).
class QORDrvCritSit : public QORDrvTest {
  public:
    void SetUp() override
    {
        QORDrvTest::SetUp();
        drv = QORDrv_New();
        d = qorDrv(drv);
        QORDrv_SetParamDefaults(&p);
        p.Adapt.VehicleLimits = 1;
        p.GearBoxKind = 1;
        p.Knowl.Learn.nEngineIdle = 80;
        p.Knowl.Learn.axAccG2 = 2;
        p.Knowl.Long.vIdle = 2;
        p.Lat.StWhlAngleMax = 7;
        p.nFGears = p.Adapt.nFGears = 4;
        const double vn[] = {0, 5, 9, 13, 18};
        for (int g = 1; g <= 4; g++) {
            p.Knowl.Learn.vnEng05[g] = vn[g];
            p.Knowl.Learn.ayMax[g] = 6;
        }
        QORDrv_ParamSet(drv, &p);
        // what the ramp steering found so far
        for (int g = 1; g <= 4; g++) d->Prm.Info.ayMax.StWhlA[g] = 1.5 + 0.1 * g;
        d->t = d->tLastEval = d->tLastAcc = 0;
        d->dt = 0.01;
        d->rdt = 100;
        QORDrv_LongDynInit(drv);
        d->LearnPhase = LPhaseOLSVConst;
        auto &W = d->Learn;
        W.LPhaseStep = LStepTest;
        W.Gear = 3;
        W.SteerBack = SteerBackDone;
        auto &C = d->CritSit;
        C.vRecover = 12;
        C.AccFactor = 0.5;
        C.axStatic = 0.5;
        C.sStart = 3;
        d->t = 50;
        d->GearNo = 3;
        d->Gas = 0.6;
        straight(15);
    }
    void TearDown() override
    {
        if (drv) QORDrv_Finish(drv);
        QORDrvTest::TearDown();
    }
    // Straight ahead at v on flat ground, all wheels loaded, the engine well above idle.
    void straight(double v)
    {
        tQORDrvDr &in = *drv;
        in.x = in.y = in.yaw = in.vyaw = in.vy = in.ax = in.ay = in.roll = 0;
        in.vx = d->vact = d->AS.vx_l = v;
        in.nEngine = 300;
        for (double &f : in.FzC) f = 3000;
        d->AS.SideSlipAng = 0;
        d->StWhl[0] = 0;
    }
    // One evaluation; accepted ones advance the time by 0.01 s (or by dt when given).
    void eval(int accepted = 1, double step = 0.01)
    {
        d->Accepted = accepted;
        d->dt = 0.01;
        d->rdt = 100;
        if (accepted) d->t += step;
        QORDrv_LearnProcCritSit(drv);
    }
    tQORDrvParam p;
    tQORDrvDr *drv = nullptr;
    tQORDrv *d = nullptr;
};

} // namespace

TEST_F(QORDrvCritSit, SkidIsFoundAndTheVehicleRecoversToTheNextRamp)
{
    auto &W = d->Learn;
    auto &C = d->CritSit;
    // on the ramp, within the limit: nothing happens
    drv->ay = 5;
    drv->vyaw = 5.0 / 15;
    d->AS.SideSlipAng = 0.03;
    eval();
    EXPECT_EQ(W.kritflag, CritNone);
    // the rear steps out: more lateral acceleration than the yaw rate gives, side slip 6 deg
    drv->ay = 12;
    drv->vyaw = 0.2; // 3 m/s^2 from the yaw rate: (12 - 3) / 6 > 1
    d->AS.SideSlipAng = 0.105;
    eval();
    const double t0 = d->t;
    EXPECT_EQ(W.kritflag, CritFound);
    EXPECT_EQ(W.tPhaseStart, t0);
    EXPECT_EQ(C.GasMem, 0.6);
    EXPECT_DOUBLE_EQ(d->Gas, 0.6);
    EXPECT_DOUBLE_EQ(d->Clutch, 0);

    // declutch within 0.1 s, off the gas within 0.2 s
    d->t = t0 + 0.05;
    eval(0);
    EXPECT_NEAR(d->Clutch, 0.5, 1e-12);
    EXPECT_NEAR(d->Gas, 0.6 * (1 + cos(M_PI / 4)) / 2, 1e-12);
    d->t = t0 + 0.15;
    eval(0);
    EXPECT_EQ(d->Clutch, 1);
    EXPECT_NEAR(d->Gas, 0.6 * (1 + cos(0.75 * M_PI)) / 2, 1e-12);
    // still turning: it waits
    d->StWhl[0] = 0.5;
    eval(1, 0.25);
    EXPECT_EQ(W.kritflag, CritFound);
    EXPECT_EQ(d->Gas, 0);
    EXPECT_EQ(d->Brake, 0);

    // straight again: the recovery begins 2 s into its time line
    straight(15);
    eval();
    EXPECT_EQ(W.kritflag, CritRecovery);
    EXPECT_DOUBLE_EQ(W.tPhaseStart, d->t - 2);
    EXPECT_EQ(d->Long.c, 0);
    const auto &lim = d->Prm.DecShift.nEngine.Limits;
    for (int g = 1; g <= 4; g++) {
        EXPECT_DOUBLE_EQ(lim.Min[g], qorDrv_LearnNGrid(d, 1)) << g;
        EXPECT_DOUBLE_EQ(lim.Max[g], qorDrv_LearnNGrid(d, 6)) << g;
    }

    // brake in over 2 s, aiming at the gear that holds 15 m/s (gear 3 at 13 m/s)
    eval(1, 0.5);
    EXPECT_NEAR(d->Brake, (1 - cos(M_PI * 0.25)) / 2, 1e-9);
    EXPECT_EQ(C.GearTrgt, 3);
    EXPECT_EQ(d->Clutch, 1);
    // slower than that gear holds: the braking hold is skipped, the band kept from the start
    straight(4);
    eval(1, 1.0);
    EXPECT_GT(d->Brake, 0.5);
    EXPECT_DOUBLE_EQ(W.tPhaseStart, d->t - 4.001);
    EXPECT_EQ(C.GearTrgt, 3);
    eval();
    EXPECT_DOUBLE_EQ(W.tPhaseStart, d->t - 12.001);
    const double held = C.BrakeMem;
    eval();
    EXPECT_EQ(d->GearNo, 1);
    EXPECT_EQ(d->GearNoTrgt, 1);
    EXPECT_NEAR(d->Brake, held * (1 + cos(4 * M_PI * 0.011)) / 2, 1e-9);

    // restart on a ramp of the second gear's acceleration times the factor, at the start point
    eval(1, 0.25);
    EXPECT_EQ(d->Brake, 0);
    EXPECT_EQ(d->Long.ControlMode, LongCtrlAccel);
    EXPECT_DOUBLE_EQ(d->Lite.RampLong[1], 2 * 0.5);
    EXPECT_DOUBLE_EQ(d->Lite.RampLong[0], d->t + 1000);
    EXPECT_EQ(d->sAct, 3);
    EXPECT_DOUBLE_EQ(W.tPhaseStart, d->t - 15.5);

    // below the speed to regain the ramp keeps pulling (full gain on a straight)
    straight(10);
    eval();
    EXPECT_EQ(W.kritflag, CritRecovery);
    EXPECT_NEAR(d->Lite.RampLong[1], 1.0, 1e-12);
    EXPECT_EQ(W.tPhaseStart, 0);
    // regained: the ramp steering goes on with the next amplitude from the gear below
    straight(12.5);
    d->AS.ax_l = 0.2;
    eval();
    EXPECT_EQ(W.kritflag, CritNone);
    EXPECT_EQ(W.LPhaseStep, LStepTestOver);
    EXPECT_EQ(d->Long.ControlMode, LongCtrlProfile);
    EXPECT_DOUBLE_EQ(d->LearnLat.RampAmp, 1.5 + 0.1 * 2);
    EXPECT_EQ(d->LearnPhase, LPhaseOLSVConst);
}

TEST_F(QORDrvCritSit, RollOverEndsLearningAndTheKnowledgeIsIncomplete)
{
    drv->roll = 0.8; // 45.8 deg
    eval(0);
    eval(0);
    EXPECT_EQ(d->LearnPhase, LPhaseFin);
    EXPECT_EQ(QMsgs::count(400, "roll angle > 45deg (45.836624)"), 1);
    EXPECT_EQ(d->ErrInd, 400);
    EXPECT_EQ(d->Learn.kritflag, CritFound) << "the roll is found as by an accepted step";
    EXPECT_EQ(QORDrv_Finish(drv), 202);
    drv = nullptr;
    EXPECT_EQ(QMsgs::count(202, "Learn procedure not finished, knowledge not complete."), 1);
}

TEST_F(QORDrvCritSit, LearningEndedRegularlyIsComplete)
{
    d->LearnPhase = LPhaseFin;
    EXPECT_EQ(QORDrv_Finish(drv), 0);
    drv = nullptr;
    EXPECT_EQ(QMsgs::count(202), 0);
}

namespace {

struct DetectCase {
    const char *what;
    int gearBox;
    double nEngine, ay, roll, loadLeft, loadRight, v;
    int critical;
};

const DetectCase DetectCases[] = {
    {"manual box, engine at idle", 1, 85, 0, 0, 3000, 3000, 15, 1},
    {"automatic box, engine at idle", 2, 85, 0, 0, 3000, 3000, 15, 0},
    {"too slow for the gear", 1, 300, 0, 0, 3000, 3000, 6.4, 1},
    {"inner wheels lift", 1, 300, 1.5, 0, 50, 3000, 15, 1},
    {"right wheels lift turning right", 1, 300, -1.5, 0, 3000, 50, 15, 1},
    {"1 m/s^2: loads not checked", 1, 300, 1, 0, 0, 3000, 15, 0},
    {"1 m/s^2 and rolled 25 deg", 1, 300, 1, 0.436, 0, 3000, 15, 1},
    {"rolled 19 deg", 1, 300, 0, 0.33, 3000, 3000, 15, 0},
};

class QORDrvCritDetect : public QORDrvCritSit, public ::testing::WithParamInterface<DetectCase> {};

} // namespace

TEST_P(QORDrvCritDetect, Situations)
{
    const DetectCase &c = GetParam();
    d->Prm.GearBoxKind = c.gearBox;
    straight(c.v);
    drv->nEngine = c.nEngine;
    drv->ay = c.ay;
    drv->vyaw = c.ay / c.v; // no skid
    drv->roll = c.roll;
    drv->FzC[0] = drv->FzC[2] = c.loadLeft / 2;
    drv->FzC[1] = drv->FzC[3] = c.loadRight / 2;
    eval(0); // a repeat looks as its accepted step does
    EXPECT_EQ(d->Learn.kritflag, c.critical) << c.what;
    eval();
    EXPECT_EQ(d->Learn.kritflag, c.critical) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, QORDrvCritDetect, ::testing::ValuesIn(DetectCases),
                         vtxtest::NameBy<&DetectCase::what>{});

TEST_F(QORDrvCritSit, ReversingAfterTheRestartIsBrakedForAtMostTenAndAHalfSeconds)
{
    auto &W = d->Learn;
    W.kritflag = CritRecovery;
    d->Long.DriveDir = -1;
    straight(1);
    d->Brake = 0;
    W.tPhaseStart = d->t - 15.2;
    eval();
    EXPECT_NEAR(d->Brake, 0.1, 1e-12); // 10 dt towards 0.25
    eval();
    eval();
    EXPECT_NEAR(d->Brake, 0.25, 1e-12);
    // 10.5 s after the restart the ramp takes over again
    d->t = W.tPhaseStart + 25.6;
    eval(0);
    EXPECT_EQ(W.tPhaseStart, 0);
}

// ---- lateral learning ----

namespace {

// The same driver steering for the learning phases; the ramp of gear 3 at 15 m/s.
class QORDrvLatLearn : public QORDrvCritSit {
  public:
    void SetUp() override
    {
        QORDrvCritSit::SetUp();
        d->Road->State = 1; // the run's road is there: test roads replace it
        d->Learn.SteerBack = SteerBackStart;
        d->Learn.tLatStart = d->t;
        d->LearnLat.RampAmp = 2;
    }
    void lat(int accepted = 1, double step = 0.01)
    {
        d->Accepted = accepted;
        d->dt = step;
        d->rdt = 1 / step;
        if (accepted) d->t += step;
        ASSERT_EQ(QORDrv_LearnProcLat(d), 0);
    }
    // The time since the maneuver's start.
    double since() const { return d->t - d->Learn.tLatStart; }
};

double ramp(double A, double dd) { return A * (1 - cos(M_PI * dd / 25)) / 2; }

} // namespace

TEST_F(QORDrvLatLearn, RightWeakVehicleSteersEveryOutputNegated)
{
    d->Prm.Adapt.WeakSide = -1;
    d->Prm.Adapt.JerkYRed = 0;
    d->LearnPhase = LPhaseOLSVConstInit;
    double prev = 0, prevVel = 0;
    for (int i = 0; i < 500; i++) {
        // turning right ever harder: the measurement keeps the ramp going
        d->AS.jy = -1;
        d->AS.ay_l = drv->ay = -0.01 * i;
        lat();
        const double dd = since();
        ASSERT_NEAR(d->StWhl[0], -ramp(2, dd), 1e-12);
        ASSERT_NEAR(d->StWhl[1], (d->StWhl[0] - prev) / 0.01, 1e-9);
        ASSERT_NEAR(d->StWhl[2], (d->StWhl[1] - prevVel) / 0.01, 1e-6);
        prev = d->StWhl[0];
        prevVel = d->StWhl[1];
    }
    EXPECT_LT(d->StWhl[0], -0.1);
    // a critical situation handled elsewhere: the angle dies away, keeping its sign
    d->Learn.kritflag = CritRecovery;
    for (int i = 0; i < 100; i++) {
        const double before = d->StWhl[0];
        lat();
        ASSERT_NEAR(d->StWhl[0], before * (1 - 0.5 * 0.01), 1e-15);
    }
    EXPECT_LT(d->StWhl[0], -0.1);
}

TEST_F(QORDrvLatLearn, RampBelowTenDegreesRecordsNoMaximum)
{
    d->LearnPhase = LPhaseOLSVConstInit;
    d->LearnLat.RampAmp = 0.17; // 9.7 deg
    d->Prm.Knowl.Learn.ayMax[3] = 0;
    drv->ay = d->AS.ay_l = 5;
    d->AS.jy = 1;
    for (int i = 0; i < 2400; i++) lat();
    EXPECT_EQ(d->Prm.Knowl.Learn.ayMax[3], 0);
    EXPECT_DOUBLE_EQ(d->LearnLat.tLastMax, d->t);
    EXPECT_NEAR(d->Prm.Info.ayMax.StWhlA[3], ramp(0.17, since()), 1e-12);
}

TEST_F(QORDrvLatLearn, RampStopsWhenTheAccelerationSaturatesThenHoldsAndReturns)
{
    d->LearnPhase = LPhaseOLSVConst;
    d->Prm.Adapt.JerkYRed = 0.5;
    d->Prm.Knowl.Learn.ayMax[3] = 0;
    auto &S = d->LearnLat;
    // the lateral acceleration follows the angle and saturates at 8 m/s^2 from 12.5 s on
    double tSat = -1, angleAtStop = 0;
    while (since() < 25) {
        const double dd = since() + 0.01;
        const double ay = std::min(8.0, 8 * ramp(2, dd) / ramp(2, 12.5));
        d->AS.jy = ay < 8 ? 1 : 0;
        d->AS.ay_l = drv->ay = ay;
        drv->vyaw = ay / 15;
        lat();
        if (ay >= 8 && tSat < 0) tSat = d->t;
        angleAtStop = d->StWhl[0];
        ASSERT_LT(d->t, 80);
    }
    // stopped once the filtered jerk fell below half its largest value: 0.25 s into the hold
    ASSERT_GT(tSat, 0);
    EXPECT_NEAR(since(), 25 + 2.25, 1e-9);
    EXPECT_GT(d->t, tSat);
    EXPECT_LT(d->t, tSat + 1);
    EXPECT_DOUBLE_EQ(d->Prm.Knowl.Learn.ayMax[3], 8);
    EXPECT_NEAR(S.vyawMax[3], 8.0 / 15, 1e-12);
    const double held = d->Prm.Info.ayMax.StWhlA[3];
    EXPECT_DOUBLE_EQ(held, angleAtStop);
    lat();
    EXPECT_DOUBLE_EQ(d->StWhl[0], held);
    // back to 0 at 250 deg/s after the hold
    const double Tb = held / 4.363323 * M_PI / 2;
    while (since() < 27.5 + Tb / 2 - 1e-9) lat();
    EXPECT_NEAR(d->StWhl[0], held * (1 + cos(M_PI * (since() - 27.5) / Tb)) / 2, 1e-12);
    while (since() + 0.01 < 35 - 1e-9) {
        lat();
        EXPECT_EQ(d->Learn.LPhaseStep, LStepTest);
    }
    lat();
    EXPECT_EQ(d->StWhl[0], 0);
    EXPECT_EQ(d->Learn.LPhaseStep, LStepTestOver);
    EXPECT_DOUBLE_EQ(S.RampAmp, held); // the next gear's ramp goes as far
}

namespace {

struct EvalCase {
    const char *what;
    double tYawPro, tPreDyn, tPeak, dtMax; // values found by the step
    double tYawProOut, tPreDynOut, tPreviewOut;
    const char *message; // expected warning (null: none)
};

const EvalCase EvalCases[] = {
    {"in bounds", 0.05, 0.1, 0.6, 0.01, 0.05, 0.1, 0.65, nullptr},
    {"compensation too long", 0.05, 0.3, 0.6, 0.01, 0.05, 0.25, 0.65,
     "Knowl.LatDyn.tPreDyn (2)"},
    {"compensation too short", 0.05, 0.01, 0.6, 0.01, 0.05, 0.02, 0.65,
     "Knowl.LatDyn.tPreDyn (1)"},
    {"preview too long", 0.05, 0.1, 3.95, 0.01, 0.05, 0.1, 4.0, "Knowl.LatDyn.tPreview (2)"},
    {"preview too short", 0.05, 0.1, 0.1, 0.01, 0.05, 0.1, 0.3, "Knowl.LatDyn.tPreview (1)"},
    {"yaw response too slow", 0.3, 0.1, 0.6, 0.01, 0.2, 0.1, 0.9, "Knowl.LatDyn.tYawPro (2)"},
    {"time step too large", 0.05, 0.1, 0.6, 0.02, 0.05, 0.1, 0.65,
     "Knowl.LatDyn.tPreDyn and .tYawPro"},
};

class QORDrvStepEval : public QORDrvLatLearn, public ::testing::WithParamInterface<EvalCase> {};

} // namespace

TEST_P(QORDrvStepEval, ValuesWithinTheirBounds)
{
    const EvalCase &c = GetParam();
    d->LearnPhase = LPhaseTYawPro;
    auto &S = d->LearnLat;
    S.StepState = YawStepEvaluate;
    S.tvyawStepMax = c.tPeak;
    S.dtMax = c.dtMax;
    d->Lat.tYawPro = c.tYawPro;
    d->Lat.tPreDyn = c.tPreDyn;
    lat();
    EXPECT_EQ(S.StepState, YawStepNewRoad) << c.what;
    EXPECT_NEAR(d->Lat.tYawPro, c.tYawProOut, 1e-12) << c.what;
    EXPECT_NEAR(d->Lat.tPreDyn, c.tPreDynOut, 1e-12) << c.what;
    EXPECT_NEAR(d->Lat.tPreview, c.tPreviewOut, 1e-12) << c.what;
    const auto &K = d->Prm.Knowl.Lat;
    EXPECT_EQ(K.tYawPro, d->Lat.tYawPro);
    EXPECT_EQ(K.tPreDyn, d->Lat.tPreDyn);
    EXPECT_EQ(K.tPreview, d->Lat.tPreview);
    EXPECT_EQ(S.dtMax, -99);
    EXPECT_EQ(QMsgs::count(200), c.message ? 1 : 0) << c.what;
    if (c.message) {
        EXPECT_EQ(QMsgs::count(200, c.message), 1) << c.what;
        EXPECT_EQ(QMsgs::count(10, "Function: QORDrv_LearnProcLat, Phase: QORDrv_LPhase_tyawpro"), 1);
        EXPECT_EQ(d->ErrInd, 100);
    }
    for (const QMsg &m : QMsgs::All) if (m.code >= 300) ADD_FAILURE() << m.code << " " << m.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, QORDrvStepEval, ::testing::ValuesIn(EvalCases),
                         vtxtest::NameBy<&EvalCase::what>{});

TEST_F(QORDrvLatLearn, WrongStepStateIsReportedOnceAndEndsLearning)
{
    d->LearnPhase = LPhaseTYawPro;
    d->Learn.LPhaseStep = LStepTest;
    d->LearnLat.StepState = YawStepNewRoad + 1; // no step of the manoeuvre
    d->LearnLatKept = d->LearnLat; // as the step before kept it: the first evaluation is a repeat
    d->StWhl[0] = 0.3;
    for (int i = 0; i < 20; i++) {
        lat(i % 3 != 0);
        EXPECT_EQ(d->StWhl[0], 0);
        EXPECT_EQ(d->StWhlTrq, 0);
    }
    EXPECT_EQ(QMsgs::count(100, "Learnprocedure: problems with manoever definition!!!"), 1);
    EXPECT_EQ(d->LearnPhase, LPhaseFin);
    EXPECT_EQ(d->ErrInd, 200);
    // the run did not learn what it set out to
    EXPECT_EQ(QORDrv_Finish(drv), 202);
    drv = nullptr;
    EXPECT_EQ(QMsgs::count(202, "knowledge not complete"), 1);
}

namespace {

// The steering step's vehicle: yaw acceleration rising to its peak 0.1 s after the step begins,
// yaw rate rising at 2 rad/s^2 for 0.2 s, then slowly to its peak at 0.6 s.
void stepResponse(tQORDrvDr *drv, double dd)
{
    drv->ayaw = dd <= 0.1 ? 10 * dd : 10 * (0.2 - dd);
    drv->vyaw = dd <= 0.2 ? 2 * dd : (dd <= 0.6 ? 0.4 + 0.1 * (dd - 0.2) : 0.44 - 0.1 * (dd - 0.6));
}

} // namespace

TEST_F(QORDrvLatLearn, SteeringStepFindsTheYawResponseTimes)
{
    for (double h : {0.01, 0.02}) {
        SCOPED_TRACE(h);
        QMsgs::All.clear();
        drv->vyaw = drv->ayaw = 0; // straight ahead before the step
        d->LearnPhase = LPhaseTYawPro;
        d->Learn.LPhaseStep = LStepTest;
        auto &S = d->LearnLat;
        S.StepState = YawStepWait;
        S.StepAmp = 0.5;
        S.dtMax = -99;
        const double Tr = 0.5 / 8.726646 * M_PI / 2;
        d->Learn.tLatStart = d->t;
        while (S.StepState == YawStepWait) lat(1, h);
        const double t0 = d->t;
        EXPECT_EQ(S.StepState, YawStepAngleRise);
        while (S.StepState < YawStepEvaluate) {
            const double dd = d->t + h - t0;
            stepResponse(drv, dd);
            lat(1, h);
            if (S.StepState == YawStepAngleRise ||
                (S.StepState == YawStepAngleFall && dd < Tr + 1e-9)) {
                ASSERT_NEAR(d->StWhl[0], 0.5 * (1 - cos(M_PI * std::min(dd, Tr) / Tr)) / 2, 1e-12);
            }
        }
        lat(1, h);
        EXPECT_EQ(S.StepState, YawStepNewRoad);
        EXPECT_EQ(d->Learn.LPhaseStep, LStepProfileEnd) << "a straight test road taken over";
        // tYawPro at the last rising yaw acceleration less half the rise time; tPreDyn where the
        // yaw rate's gradient from one step before the start is largest; tPreview from the peak
        EXPECT_NEAR(d->Lat.tYawPro, 0.1 - Tr / 2, 1e-9);
        EXPECT_NEAR(d->Lat.tPreDyn, 0.2 + h, 1e-9);
        EXPECT_NEAR(d->Lat.tPreview, 0.6 + 0.1 - Tr / 2, 1e-9);
        EXPECT_EQ(QMsgs::count(200, "Knowl.LatDyn.tPreDyn and .tYawPro"), h > 0.011 ? 1 : 0);
        EXPECT_EQ(QMsgs::count(10, "solver step size was bigger (0.020000s)"), h > 0.011 ? 1 : 0);
    }
}

TEST_F(QORDrvLatLearn, PhasesWithoutSteeringSetItToZero)
{
    const int unknown = 123; // a number that is no phase
    const int phases[] = {LPhaseNone,          LPhaseIdle,
                          LPhaseIdleStand,     LPhaseIdleDrive,
                          LPhaseIdleStandGpfp, LPhaseIdlePrepBpfp,
                          LPhaseIdleCheckBpfp, LPhaseVmaxInit,
                          LPhaseFin,           unknown};
    for (int phase : phases) {
        d->LearnPhase = phase;
        d->StWhl[0] = d->StWhl[1] = d->StWhl[2] = 0.4;
        lat();
        EXPECT_EQ(d->StWhl[0], 0) << phase;
        EXPECT_EQ(d->StWhl[1], 0) << phase;
        EXPECT_EQ(d->StWhl[2], 0) << phase;
    }
    // idle final: held straight by the lateral dynamics, the outputs left as they are
    d->LearnPhase = LPhaseIdleFin;
    d->StWhl[0] = 0.4;
    lat();
    EXPECT_EQ(d->StWhl[0], 0.4);
    EXPECT_EQ(d->LatControlMode, LatFollowAy);
    EXPECT_EQ(d->Lite.RampLat[1], 0);
    EXPECT_EQ(d->Lite.RampLat[3], 0);
}

namespace {

struct TuningCase {
    const char *what;
    const char *roads; // per test road: '+' stays within the tolerance, '-' leaves it
    double tStart;     // preview time at the start
    int ended;         // the road after which learning ends
    double tPreview;   // preview time at the end
};

const TuningCase TuningCases[] = {
    // 0.1 s more after each road within its tolerance (0.1 m at 15 m/s)
    {"two roads in a row without increase", "+-+--", 1, 5, 1.2},
    {"at the latest after 21 roads", "++++++++++++++++++++++++++++++", 1, 21, 3.1},
    {"up to 5 s", "++++++++++++++++++++++++++++++", 4.5, 21, 5},
};

class QORDrvPreviewTuning : public QORDrvLatLearn, public ::testing::WithParamInterface<TuningCase> {};

} // namespace

TEST_P(QORDrvPreviewTuning, EndsLearning)
{
    const TuningCase &c = GetParam();
    d->LearnPhase = LPhaseCLS;
    d->Lat.tPreview = c.tStart;
    auto &S = d->LearnLat;
    const int n = (int)strlen(c.roads);
    int ended = -1;
    for (int k = 0; k < n && ended < 0; k++) {
        // on the way along the road: the largest deviation in the bends so far
        S.dyMax = c.roads[k] == '+' ? 0 : 0.5;
        // at the end of the road (the first one: where the vehicle is, past an end at 0)
        const tQORDrvRoad *r = d->Road;
        if (k > 0) {
            const int last = r->nPoints - 1;
            ASSERT_GT(r->s[last], d->Learn.sRoadEnd);
            drv->x = r->x[last];
            drv->y = r->y[last];
            d->sAct = r->s[last];
        } else {
            d->sAct = d->Learn.sRoadEnd + 1;
        }
        lat();
        if (d->LearnPhase == LPhaseFin)
            ended = k + 1;
        else
            ASSERT_EQ(d->Learn.LPhaseStep, LStepProfileEnd)
                << "the next curved road taken over, road " << k + 1;
    }
    EXPECT_EQ(ended, c.ended) << c.what;
    EXPECT_NEAR(d->Lat.tPreview, c.tPreview, 1e-9) << c.what;
    EXPECT_EQ(d->Prm.Knowl.Lat.tPreview, d->Lat.tPreview);
}

INSTANTIATE_TEST_SUITE_P(Cases, QORDrvPreviewTuning, ::testing::ValuesIn(TuningCases),
                         vtxtest::NameBy<&TuningCase::what>{});

TEST_F(QORDrvLatLearn, RampWatchAndRaceOptimisationAllocateNothing)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "allocation counting not in use (sanitizer build)";
    d->LearnPhase = LPhaseOLSVConst;
    d->Prm.Adapt.JerkYRed = 0.5;
    lockCountBegin(nullptr);
    for (int i = 0; i < 4000; i++) {
        const double ay = std::min(7.0, 0.005 * i);
        d->AS.jy = ay < 7 ? 0.5 : 0;
        d->AS.ay_l = drv->ay = ay;
        drv->vyaw = ay / 15;
        lat();
        QORDrv_LearnProcCritSit(drv);
        QORDrv_LongDynOptimize(drv);
    }
    tLockCount c = lockCountEnd();
    EXPECT_EQ(c.Allocs, 0) << lockCountSites(c);
    EXPECT_EQ(c.Locks, 0) << lockCountSites(c);
    EXPECT_EQ(d->Learn.LPhaseStep, LStepTestOver) << "the ramp ran to its end";
    EXPECT_EQ(d->Learn.kritflag, CritNone);
}

TEST_F(QORDrvLatLearn, HighFrequencySteeringIsReportedOnceAndShortensTheDynamicTimes)
{
    d->LearnPhase = LPhaseTDynCheck;
    d->Learn.LPhaseStep = LStepTest;
    d->Lat.tYawPro = d->Prm.Knowl.Lat.tYawPro = 0.1;
    d->Lat.tPreDyn = d->Prm.Knowl.Lat.tPreDyn = 0.15;
    // the reduction starts from the present values
    QORDrv_TPInit(&d->LearnLat.tYawProRedTP, 0.1);
    QORDrv_TPInit(&d->LearnLat.tPreDynRedTP, 0.15);
    double yawPro = 0.1, preDyn = 0.15;
    int reduced = 0;
    for (int i = 0; i < 400; i++) {
        d->StWhl[0] = i % 2 ? 0.05 : -0.05; // 50 Hz steering, 2.9 deg
        lat();
        if (d->Lat.tYawPro != yawPro) {
            reduced++;
            EXPECT_LT(d->Lat.tYawPro, yawPro);
            EXPECT_LT(d->Lat.tPreDyn, preDyn);
            yawPro = d->Lat.tYawPro;
            preDyn = d->Lat.tPreDyn;
        }
    }
    EXPECT_GT(d->LearnLat.hfs, 0.008726646);
    EXPECT_GT(reduced, 100);
    EXPECT_EQ(QMsgs::count(200, "Learn procedure (t="), 1);
    EXPECT_EQ(QMsgs::count(10, "High frequency in steering identified"), 1);
    EXPECT_EQ(d->Prm.Knowl.Lat.tYawPro, d->Lat.tYawPro);
    EXPECT_EQ(d->Prm.Knowl.Lat.tPreDyn, d->Lat.tPreDyn);
    EXPECT_EQ(d->ErrInd, 200);
}

TEST_F(QORDrvLatLearn, ARejectedStepAndItsRepeatGiveWhatOneAcceptedStepGivesInTheDynamicsCheck)
{
    // The 50 Hz steering of the high-frequency test, 1 s in: the host rejects a step whose
    // steering stands at 0.3 rad and repeats it with the 0.05 rad of the pattern. The repeat
    // gives what one accepted step gives, bit for bit: the measure of high-frequency steering,
    // the steering it compares with next, the shortened dynamic times; and 1 s later the same.
    struct Result {
        double hfs, prev, tYawPro, tPreDyn;
    };
    auto runOnce = [&](bool reject, Result *rejected) {
        TearDown();
        SetUp();
        d->LearnPhase = LPhaseTDynCheck;
        d->Learn.LPhaseStep = LStepTest;
        d->Lat.tYawPro = d->Prm.Knowl.Lat.tYawPro = 0.1;
        d->Lat.tPreDyn = d->Prm.Knowl.Lat.tPreDyn = 0.15;
        QORDrv_TPInit(&d->LearnLat.tYawProRedTP, 0.1);
        QORDrv_TPInit(&d->LearnLat.tPreDynRedTP, 0.15);
        const auto &S = d->LearnLat;
        auto take = [&] { return Result{S.hfs, S.StWhlPrev[0], d->Lat.tYawPro, d->Lat.tPreDyn}; };
        int i = 0;
        auto pattern = [&] { d->StWhl[0] = i++ % 2 ? 0.05 : -0.05; };
        for (int k = 0; k < 300; k++) {
            pattern();
            lat();
        }
        if (reject) {
            d->StWhl[0] = 0.3;
            lat();
            *rejected = take();
            d->t -= 0.01;
            pattern();
            lat(0);
            d->t += 0.01;
        } else {
            pattern();
            lat();
        }
        Result r[2] = {take(), {}};
        for (int k = 0; k < 100; k++) {
            pattern();
            lat();
        }
        r[1] = take();
        return std::pair(r[0], r[1]);
    };
    Result bad{};
    const auto once = runOnce(false, nullptr);
    const auto again = runOnce(true, &bad);
    EXPECT_GT(once.first.hfs, 0.008726646) << "high-frequency steering found";
    EXPECT_EQ(bad.prev, 0.3) << "the rejected step's steering";
    for (auto [a, b] : {std::pair(again.first, once.first), std::pair(again.second, once.second)}) {
        EXPECT_EQ(a.hfs, b.hfs);
        EXPECT_EQ(a.prev, b.prev);
        EXPECT_EQ(a.tYawPro, b.tYawPro);
        EXPECT_EQ(a.tPreDyn, b.tPreDyn);
    }
}

TEST_F(QORDrvLatLearn, ReductionOfTheDynamicTimesByHand)
{
    d->LearnPhase = LPhaseTDynCheck;
    d->Learn.LPhaseStep = LStepTest;
    auto &S = d->LearnLat;
    QORDrv_TPInit(&S.tYawProRedTP, 0.1);
    S.hfs = 0.05;
    QORDrv_TPInit(&S.hfsTP, 0.05);
    S.hfsReported = 1;
    d->Learn.tLatStart = d->t - 3;
    d->StWhl[0] = 0.05;
    lat();
    // F(0.0001; 10, 5) one step from rest at 0.1
    const double y1 = 0.1 + (0.0001 - 0.1) * 0.01 / 10.01, y2 = 0.1 + (y1 - 0.1) * 0.01 / 5.01;
    EXPECT_NEAR(d->Lat.tYawPro, 2 * y1 - y2, 1e-15);
}

TEST_F(QORDrvLatLearn, CalmSteeringGoesOnToTheNextCurvedRoad)
{
    d->LearnPhase = LPhaseTDynCheck;
    d->Learn.LPhaseStep = LStepTest;
    d->StWhl[0] = 0.05;
    while (d->Learn.LPhaseStep == LStepTest && since() < 3) lat();
    // the first accepted step from 2.5 s on: a new curved road taken over
    EXPECT_EQ(d->Learn.LPhaseStep, LStepProfileEnd);
    EXPECT_NEAR(since(), 2.5, 0.0101);
    EXPECT_EQ(QMsgs::count(200), 0);
}

TEST_F(QORDrvLatLearn, SkidDuringTheRampIsRecoveredAndTheRampStartsAgain)
{
    d->LearnPhase = LPhaseOLSVConst;
    d->Prm.Adapt.JerkYRed = 0;
    d->Prm.Knowl.Learn.ayMax[3] = 0;
    auto &W = d->Learn;
    // the ramp, the vehicle following it, for 10 s; the watch finds nothing
    while (since() < 10) {
        const double ay = 0.3 * since();
        d->AS.jy = 0.3;
        d->AS.ay_l = drv->ay = ay;
        drv->vyaw = ay / 15;
        lat();
        QORDrv_LearnProcCritSit(drv);
        ASSERT_EQ(W.kritflag, CritNone);
    }
    const double angle = d->StWhl[0];
    EXPECT_NEAR(angle, ramp(2, since()), 1e-12);
    // the rear steps out
    drv->ay = 12;
    drv->vyaw = 0.2;
    d->AS.SideSlipAng = 0.105;
    lat();
    QORDrv_LearnProcCritSit(drv);
    ASSERT_EQ(W.kritflag, CritFound);
    const double held = d->StWhl[0], t0 = d->t;
    // the angle goes back to 0 at 500 deg/s from where it was
    const double Tk = held / 8.726646 * M_PI / 2;
    while (d->t < t0 + Tk / 2 - 1e-9) {
        lat();
        EXPECT_LE(d->StWhl[0], held);
    }
    EXPECT_NEAR(d->StWhl[0], held * (1 + cos(M_PI * (d->t - t0) / Tk)) / 2, 1e-12);
    while (d->t < t0 + Tk + 0.05) lat();
    EXPECT_EQ(d->StWhl[0], 0);
    // straight again, the recovery to its end (the vehicle regains the speed at once)
    straight(12.5);
    d->AS.ax_l = 0;
    W.SteerBack = SteerBackDone;
    for (int i = 0; i < 3000 && W.kritflag != CritNone; i++) {
        lat();
        QORDrv_LearnProcCritSit(drv);
        // slowing down to 3 m/s while braked (in first gear, rolling), back at speed after the
        // restart
        const bool braking =
            W.kritflag == CritRecovery && W.tPhaseStart > 0 && d->t - W.tPhaseStart < 12.25;
        d->vact = drv->vx = d->AS.vx_l = braking ? std::max(3.0, d->vact - 0.1) : 12.5;
    }
    ASSERT_EQ(W.kritflag, CritNone);
    EXPECT_EQ(W.LPhaseStep, LStepTestOver);
    EXPECT_DOUBLE_EQ(d->LearnLat.RampAmp, 1.7);
    // the longitudinal learning hands the next ramp over: it starts from 0 with that amplitude
    W.LPhaseStep = LStepTest;
    W.tLatStart = d->t;
    for (int i = 0; i < 100; i++) lat();
    EXPECT_NEAR(d->StWhl[0], ramp(1.7, since()), 1e-12);
}

namespace {

// A step of the watch the host rejects and repeats: the critical situation and the stage it is
// in as the step starts (the time since its start), the rejected evaluation's step and lateral
// acceleration, the lateral acceleration of the repeat and of one accepted step in its place.
struct WatchRepeatCase {
    const char *what;
    int krit;
    double since;           // t - tPhaseStart at the step's end [s]
    double rejectedStep;    // [s]
    double rejectedAy, ay;  // [m/s^2]
    int kritAfter, modeAfter; // what one accepted step leaves: the situation, the control mode
    double v = 15;          // the vehicle's speed [m/s]
};

const WatchRepeatCase WatchRepeatCases[] = {
    // declutched 1 s, the wheel straight: a lateral acceleration of 3 m/s^2 keeps the recovery
    // waiting, one of 0 lets it begin
    {"the repeat enters the recovery, the rejected step does not", CritFound, 1.0, 0.01, 3, 0,
     CritRecovery, LongCtrlProfile},
    {"the rejected step enters the recovery, the repeat does not", CritFound, 1.0, 0.01, 0, 3,
     CritFound, LongCtrlProfile},
    // in first gear 12.2475 s into the time line: the restart comes 12.25 s in
    {"the repeat restarts, the shorter rejected step does not", CritRecovery, 12.2525, 0.005, 0, 0,
     CritRecovery, LongCtrlAccel},
    // 12.2375 s in: the longer rejected step restarts on its ramp from the course coordinate
    // the test began at, the repeat does not yet
    {"the longer rejected step restarts, the repeat does not", CritRecovery, 12.2475, 0.02, 0, 0,
     CritRecovery, LongCtrlProfile},
    // the same at 1 m/s, below 1.2 times the idle speed (5 km/h while learning) in first gear: the
    // rejected step's restart prepares a start from near standstill (the brake held, first gear
    // chosen), the repeat does not
    {"the longer rejected step restarts from near standstill, the repeat does not", CritRecovery,
     12.2475, 0.02, 0, 0, CritRecovery, LongCtrlProfile, 1},
};

// What a step of the watch leaves: its record, the pedals and gears it commands, the steering,
// the longitudinal control's mode and ramp and the course coordinate the restart sets, and the
// start it may prepare: the start state, its time, the gear chosen, the brake held while waiting.
struct WatchResult {
    int krit, step, phase, cGear, cGearTrgt, mode;
    double gear, gearTrgt, tPhaseStart, gas, brake, clutch, gasMem, brakeMem, clutchMem, ayGain, stWhl, sAct;
    double ramp[4];
    int start, startGear, startGearTrgt;
    double tStartBegin, startBrake, startFilter;
};

class QORDrvWatchRepeat : public QORDrvLatLearn,
                          public ::testing::WithParamInterface<WatchRepeatCase> {
  public:
    // One evaluation of the learning's step, begun as the driver's step begins: the steering,
    // then the watch.
    void step(int accepted, double dt)
    {
        d->Accepted = accepted;
        qorDrv_LongDynStartKeep(drv);
        lat(accepted, dt);
        QORDrv_LearnProcCritSit(drv);
    }
    WatchResult take() const
    {
        const auto &W = d->Learn;
        const auto &C = d->CritSit;
        WatchResult r{W.kritflag, W.LPhaseStep, d->LearnPhase, C.Gear, C.GearTrgt,
                      d->Long.ControlMode, d->GearNo, d->GearNoTrgt, W.tPhaseStart, d->Gas, d->Brake, d->Clutch,
                      C.GasMem, C.BrakeMem, C.ClutchMem, C.AyGain, d->StWhl[0], d->sAct, {}, 0, 0, 0, 0, 0, 0};
        std::copy(d->Lite.RampLong, d->Lite.RampLong + 4, r.ramp);
        const tQORDrvLong &L = d->Long;
        r.start = L.DecShiftStart;
        r.startGear = L.GearNo;
        r.startGearTrgt = L.GearNoTrgt;
        r.tStartBegin = L.tStartBegin;
        r.startBrake = L.StartThrottleOfs;
        r.startFilter = L.StartFilter.y1;
        return r;
    }
    // From a fresh set-up: one accepted step before, the step (rejected first and repeated, or
    // accepted at once), then 2 s of accepted steps; the results after the step and at the end.
    std::pair<WatchResult, WatchResult> run(const WatchRepeatCase &c, bool reject, WatchResult *rejected)
    {
        TearDown();
        SetUp();
        d->ManualShift = 1; // the constant-speed runs with a gear shifting
        auto &W = d->Learn;
        auto &C = d->CritSit;
        W.kritflag = c.krit;
        W.tPhaseStart = d->t + 0.02 - c.since;
        C.GasMem = 0.6;
        C.BrakeMem = 0.8;
        C.ClutchMem = 1;
        C.Gear = C.GearTrgt = 3;
        C.AyGain = 1;
        QORDrv_TPInit(&C.AyGainTP, 1);
        d->Long.ControlMode = LongCtrlProfile;
        d->vact = drv->vx = d->AS.vx_l = c.v;
        drv->ay = 3;
        step(1, 0.01);
        const double t0 = d->t;
        if (reject) {
            drv->ay = c.rejectedAy;
            step(1, c.rejectedStep);
            *rejected = take();
            d->t = t0 + 0.01;
            drv->ay = c.ay;
            step(0, 0.01);
        } else {
            drv->ay = c.ay;
            step(1, 0.01);
        }
        const WatchResult after = take();
        drv->ay = 0;
        for (int i = 0; i < 200; i++) step(1, 0.01);
        return {after, take()};
    }
};

void expectSame(const WatchResult &a, const WatchResult &b, const char *what, const char *when)
{
    EXPECT_EQ(a.krit, b.krit) << what << when;
    EXPECT_EQ(a.step, b.step) << what << when;
    EXPECT_EQ(a.phase, b.phase) << what << when;
    EXPECT_EQ(a.gear, b.gear) << what << when;
    EXPECT_EQ(a.gearTrgt, b.gearTrgt) << what << when;
    EXPECT_EQ(a.cGear, b.cGear) << what << when;
    EXPECT_EQ(a.cGearTrgt, b.cGearTrgt) << what << when;
    EXPECT_EQ(a.mode, b.mode) << what << when;
    EXPECT_EQ(a.tPhaseStart, b.tPhaseStart) << what << when;
    EXPECT_EQ(a.gas, b.gas) << what << when;
    EXPECT_EQ(a.brake, b.brake) << what << when;
    EXPECT_EQ(a.clutch, b.clutch) << what << when;
    EXPECT_EQ(a.gasMem, b.gasMem) << what << when;
    EXPECT_EQ(a.brakeMem, b.brakeMem) << what << when;
    EXPECT_EQ(a.clutchMem, b.clutchMem) << what << when;
    EXPECT_EQ(a.ayGain, b.ayGain) << what << when;
    EXPECT_EQ(a.stWhl, b.stWhl) << what << when;
    EXPECT_EQ(a.sAct, b.sAct) << what << when;
    for (int k = 0; k < 4; k++) EXPECT_EQ(a.ramp[k], b.ramp[k]) << what << when << " ramp " << k;
    EXPECT_EQ(a.start, b.start) << what << when;
    EXPECT_EQ(a.startGear, b.startGear) << what << when;
    EXPECT_EQ(a.startGearTrgt, b.startGearTrgt) << what << when;
    EXPECT_EQ(a.tStartBegin, b.tStartBegin) << what << when;
    EXPECT_EQ(a.startBrake, b.startBrake) << what << when;
    EXPECT_EQ(a.startFilter, b.startFilter) << what << when;
}

} // namespace

TEST_P(QORDrvWatchRepeat, ARejectedStepAndItsRepeatGiveWhatOneAcceptedStepGives)
{
    const WatchRepeatCase &c = GetParam();
    WatchResult bad{};
    const auto once = run(c, false, nullptr);
    const auto again = run(c, true, &bad);
    EXPECT_EQ(once.first.krit, c.kritAfter) << c.what;
    EXPECT_EQ(once.first.mode, c.modeAfter) << c.what;
    // the rejected step really went elsewhere: into the recovery or not, restarted or not
    EXPECT_TRUE(bad.krit != once.first.krit || bad.tPhaseStart != once.first.tPhaseStart ||
                bad.mode != once.first.mode)
        << c.what;
    if (c.v < 1.2 * d->Prm.Knowl.Long.vIdle) {
        EXPECT_EQ(bad.start, StartWaiting) << "the rejected step prepared a start";
        EXPECT_EQ(once.first.start, StartNone) << "one accepted step prepares none yet";
    }
    expectSame(again.first, once.first, c.what, ": after the step");
    expectSame(again.second, once.second, c.what, ": 2 s later");
}

INSTANTIATE_TEST_SUITE_P(Cases, QORDrvWatchRepeat, ::testing::ValuesIn(WatchRepeatCases),
                         vtxtest::NameBy<&WatchRepeatCase::what>{});

TEST_F(QORDrvLatLearn, TorqueStepPulsesAndReversesTheTorque)
{
    d->Prm.Lat.SteerByTorque = 1;
    d->LearnPhase = LPhaseTYawPro;
    auto &S = d->LearnLat;
    S.StepState = YawStepWait;
    S.StepAmp = 0.5;
    drv->Steer[0] = drv->Steer[1] = 0;
    while (S.StepState == YawStepWait) lat();
    EXPECT_EQ(S.StepState, YawStepTrqRise);
    // the pulse: 5 Nm within 0.02 s on top of what keeps the wheel turning at 500 deg/s
    lat();
    EXPECT_NEAR(d->StWhlTrq, 5 * 0.5 + 8.726646, 1e-9);
    drv->Steer[0] = 0.6; // past the amplitude: the torque is held
    lat();
    const double H = 5 + 8.726646;
    EXPECT_NEAR(d->StWhlTrq, H, 1e-9);
    EXPECT_EQ(S.StepState, YawStepTrqHold);
    lat();
    EXPECT_NEAR(d->StWhlTrq, H, 1e-9);
    EXPECT_EQ(S.StepState, YawStepTrqRelease);
    // reversed within 0.01 s
    drv->vyaw = 0.1;
    lat();
    EXPECT_NEAR(d->StWhlTrq, -H, 1e-9);
    EXPECT_EQ(S.StepState, YawStepTrqFree);
    const double tRef = d->t - 0.01;
    // the yaw rate peaks 0.05 s later, then falls back
    for (double r : {0.2, 0.3, 0.35, 0.38, 0.4, 0.39, 0.3}) {
        drv->vyaw = r;
        drv->Steer[1] = 1; // still turning the same way
        lat();
        EXPECT_NEAR(d->StWhlTrq, -H, 1e-9);
    }
    EXPECT_EQ(S.StepState, YawStepTrqFree);
    // the peak 0.05 s into the reversed torque, counted from one step before it
    EXPECT_NEAR(d->Lat.tPreDyn, 0.06, 1e-9);
    EXPECT_NEAR(S.tRef, tRef, 1e-9);
    drv->Steer[1] = -1; // the wheel turns back: the torque is let go within 0.01 s
    lat();
    EXPECT_EQ(S.StepState, YawStepTrqBack);
    lat();
    EXPECT_NEAR(d->StWhlTrq, 0, 1e-12);
    EXPECT_EQ(S.StepState, YawStepTrqSettle);
    while (S.StepState == YawStepTrqSettle) {
        lat();
        EXPECT_EQ(d->StWhlTrq, 0);
    }
    EXPECT_EQ(S.StepState, YawStepRoadWait);
    EXPECT_NEAR(d->Lat.tPreDyn, 0.06, 1e-9) << "the peak's time stays";
}

TEST_F(QORDrvLatLearn, RepeatedEvaluationOfAStepGivesTheSameSteering)
{
    d->LearnPhase = LPhaseOLSVConst;
    d->Prm.Knowl.Learn.ayMax[3] = 0;
    for (int i = 0; i < 300; i++) {
        d->AS.jy = 1;
        d->AS.ay_l = drv->ay = 0.01 * i;
        lat();
    }
    const double a = d->StWhl[0], v = d->StWhl[1], ac = d->StWhl[2];
    const int step = d->Learn.LPhaseStep;
    for (int i = 0; i < 50; i++) {
        lat(0);
        EXPECT_EQ(d->StWhl[0], a);
        EXPECT_EQ(d->StWhl[1], v);
        EXPECT_EQ(d->StWhl[2], ac);
        EXPECT_EQ(d->Learn.LPhaseStep, step);
    }
}

TEST_F(QORDrvLatLearn, SteerBackTakesOverTheRamp)
{
    d->LearnPhase = LPhaseOLSVConst;
    d->Learn.LPhaseStep = LStepSteerBack;
    d->Prm.Adapt.MinimizeYFlag = 1;
    drv->y = 400; // off the x axis (22 deg towards it), heading along it
    lat();
    EXPECT_EQ(d->Learn.SteerBack, SteerBackIn);
    // amplitude: half the angle of gear 3 scaled to gear 4 (13 / 18)
    const double amp = std::max(0.17453292, 0.5 * d->Prm.Info.ayMax.StWhlA[3] * 13 / 18);
    EXPECT_DOUBLE_EQ(d->Learn.SteerBackAmp, amp);
    for (int i = 0; i < 200; i++) lat();
    EXPECT_NEAR(fabs(d->StWhl[0]), amp * (1 - cos(M_PI * 2.0 / 4)) / 2, 0.01);
}

TEST_F(QORDrvCritSit, StandingStillDuringTheBrakingHoldSkipsToTheRestart)
{
    auto &W = d->Learn;
    W.kritflag = CritRecovery;
    d->CritSit.BrakeMem = 1;
    d->Long.DriveDir = -1; // not forward: only standing still ends the hold
    straight(0.5);
    W.tPhaseStart = d->t - 5;
    eval();
    EXPECT_DOUBLE_EQ(W.tPhaseStart, d->t - 5.01) << "1.8 km/h: the hold goes on";
    EXPECT_EQ(d->Brake, 1);
    straight(0.2);
    eval();
    EXPECT_DOUBLE_EQ(W.tPhaseStart, d->t - 12.001);
    eval();
    EXPECT_EQ(d->GearNo, 1);
    EXPECT_EQ(d->GearNoTrgt, 1);
}

TEST_F(QORDrvLatLearn, YawStepPreparationOnlySteersBack)
{
    d->LearnPhase = LPhaseTYawProInit;
    d->Learn.LPhaseStep = LStepProfileEnd;
    d->LearnLat.StepState = YawStepSettle;
    d->Prm.Adapt.MinimizeYFlag = 1;
    drv->y = 400;
    lat();
    EXPECT_EQ(d->Learn.SteerBack, SteerBackIn);
    EXPECT_EQ(d->LearnLat.StepState, YawStepWait) << "the step starts afresh";
    EXPECT_DOUBLE_EQ(d->Learn.SteerBackAmp, 0.5 * d->Prm.Info.ayMax.StWhlA[4]);
    // done: the steering is left as it is
    d->Learn.SteerBack = SteerBackDone;
    d->StWhl[0] = 0.2;
    lat();
    EXPECT_EQ(d->StWhl[0], 0.2);
}

TEST_F(QORDrvCritSit, TheBandToBrakeIntoIsTheOneOfTheRecoveryStart)
{
    auto &W = d->Learn;
    d->Learn.kritflag = CritFound;
    W.tPhaseStart = d->t - 1;
    d->Gas = 0;
    eval(); // straight at 15 m/s: the recovery starts, gear 3's band (13 m/s)
    ASSERT_EQ(W.kritflag, CritRecovery);
    EXPECT_EQ(d->CritSit.GearTrgt, 3);
    // braked in to 12 m/s: below the band (gear 2's 9 m/s would still be far off)
    straight(12);
    eval(1, 1.2);
    EXPECT_GT(d->Brake, 0.5);
    EXPECT_DOUBLE_EQ(W.tPhaseStart, d->t - 4.001);
    eval();
    EXPECT_DOUBLE_EQ(W.tPhaseStart, d->t - 12.001) << "12 m/s is below 13 m/s: to the restart";
    EXPECT_EQ(d->GearNoTrgt, 3);
}

TEST_F(QORDrvCritSit, RegainingEarlyInARunStaysInTheRegainStage)
{
    auto &W = d->Learn;
    W.kritflag = CritRecovery;
    d->t = 10;
    W.tPhaseStart = d->t - 15.5;
    auto &C = d->CritSit;
    C.BrakeMem = 0.8;
    C.GearTrgt = 3;
    C.AyGain = 1;
    QORDrv_TPInit(&C.AyGainTP, 1);
    straight(10); // below the speed to regain
    eval();
    EXPECT_DOUBLE_EQ(W.tPhaseStart, 10.01 - 25.5);
    for (int i = 0; i < 50; i++) {
        eval();
        // a start of 0 would put this cycle 10 s into the time line: braking with 0.8 in gear 3
        ASSERT_NEAR(d->t - W.tPhaseStart, 25.5, 1e-9) << i;
        ASSERT_NE(d->Brake, 0.8) << i;
    }
    EXPECT_NEAR(d->Lite.RampLong[1], 1.0, 1e-12);
    EXPECT_EQ(W.kritflag, CritRecovery);
}

namespace {

// A step of the ramp, the steering step or the steer-back the host rejects and repeats: the
// maneuver, how long it runs before the step, the rejected evaluation's step and what it sees
// (the lateral acceleration or the yaw response scaled, the jerk).
struct ManeuverRepeatCase {
    const char *what;
    int phase;            // the ramp's, the steering step's or the steer-back's phase
    int lPhaseStep;       // the step within it
    int steerBack;        // the steer-back's state as the run begins
    double since;         // time since the maneuver's start as the run begins [s]
    int before;           // accepted 10 ms steps before the step
    double rejectedStep;  // [s]
    double rejectedScale; // the rejected evaluation's lateral acceleration or yaw response, scaled
    double rejectedJy;    // the rejected evaluation's lateral jerk [m/s^3]
    double jerkRed;       // share of the largest jerk below which the ramp stops
};

const ManeuverRepeatCase ManeuverRepeatCases[] = {
    // the steering step waits 1 s before it steers: 0.995 s + 10 ms reaches it, + 4 ms does not
    {"the repeat starts the steering step, the shorter rejected step does not", LPhaseTYawPro,
     LStepTest, SteerBackStart, 0.995, 0, 0.004, 1, 1, 0},
    {"the longer rejected step starts the steering step, the repeat does not", LPhaseTYawPro,
     LStepTest, SteerBackStart, 0.985, 0, 0.02, 1, 1, 0},
    // 50 ms into the step's rise: a rejected yaw response three times as strong sets the largest
    // yaw rate, its gradient and the yaw-acceleration peak the times are taken from
    {"the rejected step measures a stronger yaw response", LPhaseTYawPro, LStepTest,
     SteerBackStart, 0.9, 15, 0.01, 3, 1, 0},
    // 4.8 s into the ramp, past 10 deg, the lateral acceleration 3 m/s^2 and rising: the
    // rejected step sees 9
    {"the rejected step samples a higher lateral limit", LPhaseOLSVConst, LStepTest,
     SteerBackStart, 4.6, 20, 0.01, 3, 1, 0},
    // a falling jerk on the rejected step stops the ramp (its start moved to the hold's end)
    {"the rejected step's jerk stops the ramp, the repeat's does not", LPhaseOLSVConst, LStepTest,
     SteerBackStart, 4.6, 20, 0.02, 1, -30, 0.5},
    // the steer-back before the steering step rises for 4 s, holds while the vehicle points off
    // its course, steers out, waits 5 s straight
    {"the repeat ends the steer-back's rise, the shorter rejected step does not",
     LPhaseTYawProVConst, LStepDriving, SteerBackIn, 3.995, 0, 0.004, 1, 1, 0},
    {"the longer rejected step ends the steer-back's rise, the repeat does not",
     LPhaseTYawProVConst, LStepDriving, SteerBackIn, 3.985, 0, 0.02, 1, 1, 0},
    {"the longer rejected step ends the steer-back's wait, the repeat does not",
     LPhaseTYawProVConst, LStepDriving, SteerBackWait, 4.985, 0, 0.02, 1, 1, 0},
};

void PrintTo(const ManeuverRepeatCase &c, std::ostream *o) { *o << c.what; }

// What the maneuver leaves: its stage and start, the steering, the step's and the ramp's samples.
struct ManeuverResult {
    int stepState, lPhaseStep, steerBack;
    double steerBackAmp, steerBackGain;
    double tStep, tLatStart, stWhl[3], gMax, vyawStepMax, ayStepMax, ayawMax, tvyawStepMax;
    double tYawPro, tPreDyn, ayMax, stWhlA, sideSlip, jyF, jyFMax, tLastMax, vyawMax;
};

bool operator==(const ManeuverResult &a, const ManeuverResult &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0; // bit for bit, padding filled by value-init
}

std::ostream &operator<<(std::ostream &o, const ManeuverResult &r)
{
    o.precision(17);
    return o << "state " << r.stepState << " step " << r.lPhaseStep << " tStep " << r.tStep
             << " tLatStart " << r.tLatStart << " StWhl " << r.stWhl[0] << ' ' << r.stWhl[1] << ' '
             << r.stWhl[2] << " gMax " << r.gMax << " vyawStepMax " << r.vyawStepMax << " ayStepMax "
             << r.ayStepMax << " ayawMax " << r.ayawMax << " tvyawStepMax " << r.tvyawStepMax
             << " tYawPro " << r.tYawPro << " tPreDyn " << r.tPreDyn << " ayMax " << r.ayMax
             << " StWhlA " << r.stWhlA << " LimitSideSlip " << r.sideSlip << " jyF " << r.jyF
             << " jyFMax " << r.jyFMax << " tLastMax " << r.tLastMax << " vyawMax " << r.vyawMax
             << " SteerBack " << r.steerBack << " amp " << r.steerBackAmp << " gain " << r.steerBackGain;
}

class QORDrvManeuverRepeat : public QORDrvLatLearn,
                             public ::testing::WithParamInterface<ManeuverRepeatCase> {
  public:
    double t0 = 0; // start of the run [s]
    // What the vehicle does at time t, the rejected evaluation's scale and jerk given: the
    // steering step's yaw response from 1 s after the maneuver's start, the ramp's lateral
    // acceleration rising from 3 m/s^2.
    void see(const ManeuverRepeatCase &c, double t, double scale, double jy)
    {
        const double u = t - t0 + c.since;
        if (c.phase == LPhaseTYawPro) {
            stepResponse(drv, std::max(0.0, u - 1));
            drv->vyaw *= scale;
            drv->ayaw *= scale;
            d->AS.ay_l = drv->ay = 15 * drv->vyaw;
        } else {
            d->AS.ay_l = drv->ay = scale * (3 + 0.1 * (u - c.since));
            drv->vyaw = drv->ay / 15;
        }
        d->AS.jy = jy;
    }
    ManeuverResult take() const
    {
        const auto &S = d->LearnLat;
        const auto &P = d->Prm;
        ManeuverResult r{};
        r.stepState = S.StepState;
        r.lPhaseStep = d->Learn.LPhaseStep;
        r.steerBack = d->Learn.SteerBack;
        r.steerBackAmp = d->Learn.SteerBackAmp;
        r.steerBackGain = d->Learn.SteerBackGain;
        r.tStep = S.tStep;
        r.tLatStart = d->Learn.tLatStart;
        std::copy(d->StWhl, d->StWhl + 3, r.stWhl);
        r.gMax = S.gMax;
        r.vyawStepMax = S.vyawStepMax;
        r.ayStepMax = S.ayStepMax;
        r.ayawMax = S.ayawMax;
        r.tvyawStepMax = S.tvyawStepMax;
        r.tYawPro = d->Lat.tYawPro;
        r.tPreDyn = d->Lat.tPreDyn;
        r.ayMax = P.Knowl.Learn.ayMax[3];
        r.stWhlA = P.Info.ayMax.StWhlA[3];
        r.sideSlip = P.Knowl.Lat.LimitSideSlip;
        r.jyF = S.jyF;
        r.jyFMax = S.jyFMax;
        r.tLastMax = S.tLastMax;
        r.vyawMax = S.vyawMax[3];
        return r;
    }
    // From a fresh set-up: the maneuver's steps before, the step (rejected first and repeated,
    // or accepted at once), then 1 s of accepted steps; the results after the step and at the end.
    std::pair<ManeuverResult, ManeuverResult> run(const ManeuverRepeatCase &c, bool reject,
                                                  ManeuverResult *rejected)
    {
        TearDown();
        SetUp();
        d->ManualShift = 1; // the constant-speed runs with a gear shifting
        d->LearnPhase = c.phase;
        d->Learn.LPhaseStep = c.lPhaseStep;
        d->Prm.Adapt.JerkYRed = c.jerkRed;
        // a steer-back under way: 0.4 rad, the vehicle pointing 34 deg off its course
        auto &W = d->Learn;
        W.SteerBack = c.steerBack;
        W.SteerBackAmp = 0.4;
        W.SteerBackAyRef = 8;
        W.SteerBackGain = 1;
        QORDrv_TPInit(&W.SteerBackGainTP, 1);
        d->Prm.Adapt.MinimizeYFlag = 1;
        d->AS.DrivDirAng = 0.6;
        d->Prm.Knowl.Learn.ayMax[3] = 0;
        auto &S = d->LearnLat;
        S.StepState = YawStepWait;
        S.StepAmp = 0.5;
        S.dtMax = -99;
        t0 = d->t;
        d->Learn.tLatStart = d->t - c.since;
        for (int i = 0; i < c.before; i++) {
            see(c, d->t + 0.01, 1, 1);
            lat();
        }
        const double ts = d->t;
        if (reject) {
            see(c, ts + c.rejectedStep, c.rejectedScale, c.rejectedJy);
            lat(1, c.rejectedStep);
            *rejected = take();
            d->t = ts + 0.01;
            see(c, d->t, 1, 1);
            lat(0, 0.01);
        } else {
            see(c, ts + 0.01, 1, 1);
            lat();
        }
        const ManeuverResult after = take();
        for (int i = 0; i < 100; i++) {
            see(c, d->t + 0.01, 1, 1);
            lat();
        }
        return {after, take()};
    }
};

} // namespace

TEST_P(QORDrvManeuverRepeat, ARejectedStepAndItsRepeatGiveWhatOneAcceptedStepGives)
{
    const ManeuverRepeatCase &c = GetParam();
    ManeuverResult bad{};
    const auto once = run(c, false, nullptr);
    const auto again = run(c, true, &bad);
    // the maneuver really runs: steering, and sampling what it steers into, or steering back
    if (c.phase == LPhaseOLSVConst) {
        EXPECT_GT(once.second.ayMax, 3) << c.what;
    } else if (c.phase == LPhaseTYawPro) {
        EXPECT_GT(once.second.vyawStepMax, 0.1) << c.what;
    } else {
        EXPECT_GT(once.second.steerBack, c.steerBack) << c.what;
    }
    if (c.steerBack != SteerBackWait) {
        EXPECT_NE(once.second.stWhl[0], 0) << c.what;
    }
    // the rejected step went elsewhere: into another stage, or other samples
    EXPECT_FALSE(bad == once.first) << c.what;
    EXPECT_EQ(again.first, once.first) << c.what << ": after the step";
    EXPECT_EQ(again.second, once.second) << c.what << ": 1 s later";
}

INSTANTIATE_TEST_SUITE_P(Cases, QORDrvManeuverRepeat, ::testing::ValuesIn(ManeuverRepeatCases),
                         vtxtest::NameBy<&ManeuverRepeatCase::what>{});
