// Learning support (phases, the two-stage lag filter of the slip limitation, the steer-back
// maneuver, the controller re-initialisation), the identification of the acceleration limits over
// the speed classes and the power map with its shift engine speeds, by hand with synthetic data.
#include "driver/qordrv/qordriver_Internal.h"
#include "tests/common/LockCount_TestUtil.h"
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double Rpm = 0.104719755;

// One step of the two-stage lag filter from rest at x0 toward u, by its definition.
double lagStep(double x0, double u, double dt, double T1, double T2)
{
    double x1 = x0 + (u - x0) * dt / (dt + T1);
    double x2 = x0 + (x1 - x0) * dt / (dt + T2);
    return 2 * x1 - x2;
}

class LearnTest : public QORDrvDriverTest {
  protected:
    void SetUp() override
    {
        QORDrvDriverTest::SetUp();
        d->t = 1;
        d->dt = 0.01;
        d->rdt = 100;
        d->Accepted = 1;
        // the learning set-up, then the switches as each test wants them
        d->Prm.Adapt.VehicleLimits = 1;
        qorDrv_LearnSetUp(d);
        d->Prm.Adapt.VehicleLimits = 0;
        d->ErrInd = 0;
        QMsgs::All.clear();
    }
    // Speed classes 5, 10, ... 50 m/s with the given tables.
    void classes(const double *A, const double *B, const double *Y)
    {
        tQORDrvLong &L = d->Long;
        L.nMap = 10;
        for (int k = 0; k < 10; k++) {
            L.MapV[k] = 5.0 * (k + 1);
            L.MapAx[k] = A ? A[k] : 0;
            L.MapAxMin[k] = B ? B[k] : 0;
            L.MapAy[k] = Y ? Y[k] : 0;
        }
    }
    // Current characteristics constant over speed.
    void constantSplines(double ax, double axMin, double ay)
    {
        double v[6] = {0, 20, 40, 60, 80, 100};
        double a[6], b[6], y[6];
        for (int i = 0; i < 6; i++) a[i] = ax, b[i] = axMin, y[i] = ay;
        d->SpAxAcc = QORDrv_SpGen(6, v, a, 0);
        d->SpAxDec = QORDrv_SpGen(6, v, b, 0);
        d->Long.SpAyVx = QORDrv_SpGen(6, v, y, 0);
    }
    // The power map grid 10, 20, ... rad/s with the learning grid between idle and maximum.
    void powerGrid(double idle, double max)
    {
        auto &W = d->Learn;
        for (int i = 0; i < 100; i++) W.PwrMapN[i] = 10.0 * (i + 1);
        d->Prm.Knowl.Learn.nEngineIdle = idle;
        d->Prm.Knowl.Long.nEngineMax = max;
        for (int k = 1; k <= 7; k++) W.nGrid[k - 1] = idle + (max - idle) * k / 8;
    }
};

// ---- phases ----

TEST_F(LearnTest, PhaseTextsAndNames)
{
    struct {
        int phase;
        const char *txt, *name;
    } cases[] = {
        {0, "Inactive", "Inactive"},
        {35, "Idle stand gpfp", "QORDrv_LPhase_Idle_Stand_gpfp"},
        {100, "Vel max", "QORDrv_LPhase_VMAX"},
        {140, "Vel max brake final", "QORDrv_LPhase_VMAX_BrakeFin"},
        {400, "OLS vel init", "QORDrv_LPhase_OLS_VConst_Init"},
        {510, "YawPro time vel const", "QORDrv_LPhase_tyawpro_VConst"},
        {600, "CLS", "QORDrv_LPhase_CLS"},
        {210, "G2 nEngine05 GPSp01", "QORDrv_LPhase_G2nEng05_GPSp01"},
        {520, "YawPro time", "QORDrv_LPhase_tyawpro"},
        {999, "Final", "QORDrv_LPhase_FIN"},
        {77, "77 (unknown)", "unknown phase"},
    };
    char buf[32];
    for (const auto &c : cases) {
        EXPECT_STREQ(qorDrv_LPhaseTxt(c.phase, buf, sizeof buf), c.txt) << c.phase;
        EXPECT_STREQ(qorDrv_LPhaseName(c.phase), c.name) << c.phase;
    }
}

TEST_F(LearnTest, APhaseChangeStartsItsTimerAndIsLoggedInTheLearningLog)
{
    d->Prm.OperatingMode = 1001;
    d->Learn.LPhaseStep = LStepTestOver;
    d->t = 12.5;
    qorDrv_LearnSetPhase(d, LPhaseIdleFin);
    qorDrv_LearnSetPhase(d, LPhaseIdleFin); // no change: nothing
    EXPECT_EQ(d->LearnPhase, LPhaseIdleFin);
    EXPECT_EQ(d->Learn.LPhaseStep, LStepDriving);
    EXPECT_DOUBLE_EQ(d->Learn.tPhaseStart, 12.5);
    EXPECT_EQ(QMsgs::count(10, "LearnProc (t=12.500000): QORDrv_LPhase_IdleFin"), 1);
    d->Prm.OperatingMode = 0;
    qorDrv_LearnSetPhase(d, LPhaseIdleStandGpfp);
    EXPECT_EQ(QMsgs::count(10, "LearnProc"), 1);
}

TEST_F(LearnTest, HeldStraightOnARampThatStaysZero)
{
    qorDrv_LearnHoldStraight(d, 0);
    EXPECT_EQ(d->LatControlMode, LatFollowAy);
    ASSERT_NE(d->Lite.RampFcnLat, nullptr);
    for (double t : {0.0, 50.0, 99999.5, 2e5}) EXPECT_EQ(d->Lite.RampFcnLat(d->Lite.RampDataLat, t), 0);
    EXPECT_EQ(d->Lite.RampLat[0], 99999);
    EXPECT_EQ(d->Lite.RampLat[2], 100000);
}

TEST_F(LearnTest, SteeringVelocityAndAccelerationAreDifferenceQuotientsOfAcceptedSteps)
{
    // angles 0.1, 0.3, then the second step repeated with 0.5: from the outputs kept before it
    qorDrv_LearnSteer(d, 0.1);
    EXPECT_NEAR(d->StWhl[1], 10, 1e-9);
    EXPECT_NEAR(d->StWhl[2], 1000, 1e-9);
    qorDrv_LearnSteer(d, 0.3);
    EXPECT_NEAR(d->StWhl[1], 20, 1e-9);
    EXPECT_NEAR(d->StWhl[2], 1000, 1e-9);
    d->Accepted = 0;
    qorDrv_LearnSteer(d, 0.5);
    EXPECT_NEAR(d->StWhl[1], 40, 1e-9);
    EXPECT_NEAR(d->StWhl[2], 3000, 1e-9);
    qorDrv_LearnSteer(d, 0.3);
    EXPECT_NEAR(d->StWhl[1], 20, 1e-9);
    EXPECT_NEAR(d->StWhl[2], 1000, 1e-9);
}

TEST_F(LearnTest, ANewStraightTestRoadIsTakenOverOnAnAcceptedStep)
{
    d->Prm.Adapt.WeakSide = 1;
    drv->x = 50;
    drv->y = -20;
    d->AS.DrivDirAng = 0;
    d->sAct = 100;
    d->Prm.Course.CornerCutCoef = 0.5;
    d->Accepted = 0;
    EXPECT_EQ(qorDrv_LearnNewRoad(d, 0), 0);
    EXPECT_EQ(d->Learn.RoadTask, WorkDone) << "generated, waiting for an accepted step";
    EXPECT_EQ(d->Prm.Course.CornerCutCoef, 0.5);
    // 250 points 10 m apart from the vehicle on, 1 deg to the weak side; ends 250 m before
    EXPECT_NEAR(d->Learn.sRoadEnd, 100 + 2490 - 250, 1e-9);
    d->Accepted = 1;
    EXPECT_EQ(qorDrv_LearnNewRoad(d, 0), 1);
    EXPECT_EQ(d->Learn.RoadTask, WorkIdle);
    EXPECT_EQ(d->Learn.CourseTask, WorkIdle);
    EXPECT_EQ(d->Learn.LPhaseStep, LStepProfileEnd);
    EXPECT_EQ(d->Prm.Course.CornerCutCoef, 0);
    EXPECT_EQ(d->Prm.Course.LapDriving, 0);
    EXPECT_DOUBLE_EQ(d->xStartSDC, 50);
    EXPECT_DOUBLE_EQ(d->yStartSDC, -20);
    EXPECT_LT(d->ErrInd, 300);
    EXPECT_EQ(d->Road->State, 2);
    // the course begins where the vehicle is and runs along the new road
    ASSERT_GT(d->Road->nPoints, 2);
    EXPECT_NEAR(d->Road->x[0], 50, 1e-6);
    EXPECT_NEAR(d->Road->y[0], -20, 1e-6);
    double x, y, nx, ny;
    int i = 0;
    QORDrv_SDCGetXY(d->Road, d->Road->s[0] + 1000, &i, &x, &y, &nx, &ny, 0);
    EXPECT_NEAR(x, 50 + 1000 * cos(0.017453292), 0.5);
    EXPECT_NEAR(y, -20 + 1000 * sin(0.017453292), 0.5);
}

TEST_F(LearnTest, ARoadAskedByARejectedEvaluationStaysAskedAndItsRepeatAsksNoSecond)
{
    // a rejected evaluation at x = 50 m, s = 100 m asks a straight road; its repeat, 0.3 m on,
    // finds it asked: the road stays the one from 50 m, 2340 m long, and the next accepted step
    // takes it over once, with the vehicle where it is then
    d->Prm.Adapt.WeakSide = 1;
    d->AS.DrivDirAng = 0;
    drv->x = 50;
    drv->y = -20;
    d->sAct = 100;
    d->Accepted = 0;
    EXPECT_EQ(qorDrv_LearnNewRoad(d, 0), 0);
    ASSERT_EQ(d->Learn.RoadTask, WorkDone);
    const double end = d->Learn.sRoadEnd;
    EXPECT_NEAR(end, 100 + 2490 - 250, 1e-9);
    drv->x = 50.3;
    d->sAct = 100.3;
    EXPECT_EQ(qorDrv_LearnNewRoad(d, 0), 0);
    EXPECT_EQ(d->Learn.RoadTask, WorkDone);
    EXPECT_EQ(d->Learn.sRoadEnd, end) << "not generated again from the repeat's position";
    EXPECT_EQ(d->Learn.RoadIn[3], 50);
    d->Accepted = 1;
    EXPECT_EQ(qorDrv_LearnNewRoad(d, 0), 1);
    EXPECT_EQ(d->Learn.RoadTask, WorkIdle);
    EXPECT_EQ(d->Learn.CourseTask, WorkIdle);
    EXPECT_EQ(d->Learn.sRoadEnd, end);
    EXPECT_NEAR(d->Road->x[0], 50, 1e-6);
    EXPECT_DOUBLE_EQ(d->xStartSDC, 50.3) << "the vehicle where it is on the road";
    EXPECT_DOUBLE_EQ(d->Lat.AtVehicle.s, 100.3);
}

// ---- slip limitation ----

TEST_F(LearnTest, SlipsUpToTheLimitsLeaveGasAndBrakeUntouched)
{
    double slips[][4] = {{0.2, 0.2, 0.1, 0.0}, {0.1, 0.1, 0.2, 0.2}, {0.05, 0.0, 0.0, 0.0}};
    for (auto &s : slips) {
        std::copy(s, s + 4, d->SlipAbs);
        for (int i = 0; i < 20; i++) {
            d->Gas = 0.7;
            QORDrv_ASR_ABS(drv);
            EXPECT_DOUBLE_EQ(d->Gas, 0.7);
        }
    }
    // braking: below 10 % at the front the rear does not count; from it on the mean of both
    double brake[][4] = {{0.09, 0.05, 0.9, 0.9}, {0.0, 0.08, 0.5, 0.0}, {0.1, 0.0, 0.1, 0.0}};
    for (auto &s : brake) {
        std::copy(s, s + 4, d->SlipAbs);
        d->Gas = 0;
        for (int i = 0; i < 20; i++) {
            d->Brake = 0.4;
            QORDrv_ASR_ABS(drv);
            EXPECT_DOUBLE_EQ(d->Brake, 0.4);
        }
    }
}

TEST_F(LearnTest, ExcessSlipLowersThePedalThroughTheLagFilterNeverBelowATenth)
{
    // driving: slip 0.3 asks for 1 - 5 (0.3 - 0.2) = 0.5 through F(0.5, 0.25)
    double s1[4] = {0.1, 0.3, 0.0, 0.2};
    std::copy(s1, s1 + 4, d->SlipAbs);
    d->Gas = 1;
    QORDrv_ASR_ABS(drv);
    EXPECT_NEAR(d->Gas, lagStep(1, 0.5, 0.01, 0.5, 0.25), 1e-12);
    // braking: front 0.3 -> with the rear 0.1 the mean 0.2, rising: 1 - 10 (0.2 - 0.1) -> 0.1
    double s2[4] = {0.3, 0.2, 0.1, 0.0};
    std::copy(s2, s2 + 4, d->SlipAbs);
    d->Gas = 0;
    d->Brake = 1;
    QORDrv_ASR_ABS(drv);
    EXPECT_NEAR(d->Brake, lagStep(1, 0.1, 0.01, 0.25, 0.125), 1e-12);
    // a long stretch of huge slips: the gains settle at 0.1 and never go below
    double s3[4] = {2, 2, 2, 2};
    std::copy(s3, s3 + 4, d->SlipAbs);
    double lowG = 1, lowB = 1;
    for (int i = 0; i < 1000; i++) {
        d->Gas = 1;
        d->Brake = 1;
        QORDrv_ASR_ABS(drv);
        lowG = std::min(lowG, d->Gas);
        lowB = std::min(lowB, d->Brake);
    }
    EXPECT_GE(lowG, 0.1);
    EXPECT_GE(lowB, 0.1);
    EXPECT_NEAR(d->Gas, 0.1, 1e-6);
    EXPECT_NEAR(d->Brake, 0.1, 1e-6);
    // grip back: the gain returns to 1 without ever amplifying the pedal
    double s4[4] = {0, 0, 0, 0};
    std::copy(s4, s4 + 4, d->SlipAbs);
    for (int i = 0; i < 1000; i++) {
        d->Gas = 1;
        QORDrv_ASR_ABS(drv);
        ASSERT_LE(d->Gas, 1.0);
    }
    EXPECT_NEAR(d->Gas, 1, 1e-6);
}

TEST_F(LearnTest, ARepeatedStepGivesTheSameOutputsFromTheCommittedState)
{
    double s[4] = {0.5, 0.5, 0.5, 0.5};
    std::copy(s, s + 4, d->SlipAbs);
    for (int i = 0; i < 5; i++) {
        d->Gas = 1;
        QORDrv_ASR_ABS(drv);
    }
    d->Accepted = 0;
    d->Gas = 1;
    QORDrv_ASR_ABS(drv);
    double first = d->Gas;
    for (int i = 0; i < 50; i++) {
        d->Gas = 1;
        QORDrv_ASR_ABS(drv);
        EXPECT_DOUBLE_EQ(d->Gas, first);
    }
}

// ---- steer-back maneuver ----

TEST_F(LearnTest, SteerBackWithoutLearnedLateralLimitTakesTenWithOneWarning)
{
    d->Prm.Adapt.MinimizeYFlag = 1;
    d->Learn.Gear = 2;
    d->Prm.Knowl.Learn.ayMax[2] = 0;
    d->AS.DrivDirAng = 0.6; // 34 deg off the x axis
    for (int i = 0; i < 3; i++) {
        QORDrv_SteerBackToX(drv, 0.5);
        d->t += 0.01;
    }
    EXPECT_EQ(QMsgs::count(200, "OLS_ayMax = 0 changed to 10"), 1);
    EXPECT_EQ(QMsgs::count(10, "Function: QORDrv_SteerBackToX"), 1);
    EXPECT_EQ(d->ErrInd, 200);
    EXPECT_DOUBLE_EQ(d->Learn.SteerBackAyRef, 10);
    EXPECT_EQ(d->Learn.SteerBack, SteerBackIn);
}

TEST_F(LearnTest, SteerBackEndsAtOnceWhenOffOrAlreadyCloseToTheAxis)
{
    struct {
        int flag;
        double psi;
    } cases[] = {{0, 0.6}, {1, 0.2}, {1, -0.25}};
    for (const auto &c : cases) {
        d->Learn.SteerBack = SteerBackStart;
        d->Prm.Adapt.MinimizeYFlag = c.flag;
        d->Prm.Knowl.Learn.ayMax[1] = 8;
        d->Learn.Gear = 1;
        d->AS.DrivDirAng = c.psi;
        for (int i = 0; i < 500; i++) {
            EXPECT_EQ(QORDrv_SteerBackToX(drv, 0.5), 0);
            d->t += 0.01;
        }
        EXPECT_EQ(d->Learn.SteerBack, SteerBackDone) << c.flag << " " << c.psi;
    }
}

TEST_F(LearnTest, SteerBackRisesAlongAHalfCosineToItsAmplitude)
{
    d->Prm.Adapt.MinimizeYFlag = 1;
    d->Prm.Knowl.Learn.ayMax[1] = 8;
    d->Learn.Gear = 1;
    d->AS.DrivDirAng = 0.6;
    d->AS.ay_l = 0; // far below half the reference: gain 1
    d->t = 10;
    // a repeat starts it as its accepted step does (the learning's step start took its state back)
    d->Accepted = 0;
    EXPECT_EQ(QORDrv_SteerBackToX(drv, 0.4), 0);
    EXPECT_EQ(d->Learn.SteerBack, SteerBackIn);
    EXPECT_EQ(d->Learn.tLatStart, 10);
    d->Learn.SteerBack = SteerBackStart;
    d->Accepted = 1;
    EXPECT_EQ(QORDrv_SteerBackToX(drv, 0.4), 0);
    EXPECT_EQ(d->Learn.SteerBack, SteerBackIn);
    d->t = 12; // 2 s of the 4 s rise
    EXPECT_NEAR(QORDrv_SteerBackToX(drv, 0.4), 0.4 * (1 - cos(M_PI / 2)) / 2, 1e-12);
    d->t = 13;
    EXPECT_NEAR(QORDrv_SteerBackToX(drv, 0.4), 0.4 * (1 - cos(3 * M_PI / 4)) / 2, 1e-12);
    d->t = 14.5;
    EXPECT_NEAR(QORDrv_SteerBackToX(drv, 0.4), 0.4, 1e-12);
    EXPECT_EQ(d->Learn.SteerBack, SteerBackHold);
    // the vehicle turned back within 10 deg: the steering goes back to 0 within 2 s
    d->AS.DrivDirAng = 0.1;
    d->t = 15;
    QORDrv_SteerBackToX(drv, 0.4);
    EXPECT_EQ(d->Learn.SteerBack, SteerBackOut);
    d->t = 16;
    EXPECT_NEAR(QORDrv_SteerBackToX(drv, 0.4), 0.4 * (1 + cos(M_PI / 2)) / 2, 1e-12);
    // lateral acceleration at 3/4 of the reference: the gain is pulled toward 1 - 1 = 0 ... 0.1
    d->AS.ay_l = 6;
    double g0 = d->Learn.SteerBackGain;
    d->t = 16.01;
    QORDrv_SteerBackToX(drv, 0.4);
    EXPECT_LT(d->Learn.SteerBackGain, g0);
}

TEST_F(LearnTest, ControllerReInitialisationStartsFromTheGivenValue)
{
    tQORDrvLong &L = d->Long;
    L.tPreviewAcc = 0.9;
    L.tPreviewBra = 0.6;
    L.cCorr = 0.3;
    d->t = 5;
    EXPECT_EQ(QORDrv_LodyReInit(drv, -0.4), 0);
    EXPECT_DOUBLE_EQ(L.c, -0.4);
    EXPECT_DOUBLE_EQ(L.CU, -0.4);
    EXPECT_EQ(L.AccBrakeSide, -1);
    EXPECT_DOUBLE_EQ(L.tPreviewDDC, 0.9);
    EXPECT_DOUBLE_EQ(L.tAccBrakeChange, -95);
    EXPECT_EQ(L.cCorr, 0);
    EXPECT_EQ(QORDrv_LodyReInit(drv, 0.2), 0);
    EXPECT_EQ(L.AccBrakeSide, 1);
}

// ---- speed classes ----

TEST_F(LearnTest, SamplesFallIntoTheirSpeedClassEveryHundredthSecond)
{
    classes(nullptr, nullptr, nullptr);
    d->Prm.Adapt.VehicleLimits = 1;
    EXPECT_GT(d->Learn.ClassLo, d->Learn.ClassHi) << "the set-up: no class visited yet";
    d->Learn.AeroKind = AeroAccel;
    struct {
        double vx, ax;
        int cls;
    } cases[] = {{3, 1, 0}, {12, 2, 2}, {10, 4, 2}, {7, 2.5, 1}, {200, 0.5, 9}, {-1, 9, 9}};
    for (const auto &c : cases) {
        d->AS.vx_l_fzg = c.vx; // the car's own frame (the action situation's)
        d->AS.ax_l = c.ax;
        d->Learn.tAero = 0.005; // not yet due: nothing
        LearnAeroIdent(drv);
        d->Learn.tAero = 0.011;
        LearnAeroIdent(drv);
        EXPECT_EQ(d->Learn.Class, c.cls) << c.vx;
        EXPECT_EQ(d->Learn.tAero, 0);
    }
    const double *A = d->Long.MapAx;
    EXPECT_EQ(A[2], 4);    // the larger of 2 and 4
    EXPECT_EQ(A[1], 2.5);  // class 1 ...
    EXPECT_EQ(A[0], 2.5);  // ... copied to class 0
    EXPECT_EQ(A[9], 0.5);
    EXPECT_EQ(d->Learn.ClassLo, 0);
    EXPECT_EQ(d->Learn.ClassHi, 9);
    EXPECT_EQ(d->Learn.ClassPrev, 1);
    EXPECT_EQ(d->Learn.vSeen, 200);
    // braking keeps the strongest deceleration, lateral the largest magnitude
    d->Learn.AeroKind = AeroBrake;
    d->AS.vx_l_fzg = 12, d->AS.ax_l = -7;
    d->Learn.tAero = 0.02;
    LearnAeroIdent(drv);
    d->Learn.AeroKind = AeroLateral;
    d->AS.ay_l = -6;
    d->Learn.tAero = 0.02;
    LearnAeroIdent(drv);
    EXPECT_EQ(d->Long.MapAxMin[2], -7);
    EXPECT_EQ(d->Long.MapAy[2], 6);
}

// The lateral ramps turn the car round a full circle and more: whichever way it heads, its
// samples are its speed and its lateral acceleration, in the classes of its speed, as the
// action situation forms them from the world frame's vectors that the host hands in.
TEST_F(LearnTest, ACarGoingRoundSamplesItsOwnSpeedAndLateralAcceleration)
{
    classes(nullptr, nullptr, nullptr);
    d->Prm.Adapt.VehicleLimits = 1;
    d->Learn.AeroKind = AeroLateral;
    auto &V = d->Prm.Knowl.Vhcl;
    V.t_TPacc = 0; // no low-pass and no jerk limit on the accelerations
    V.xJerkMax = V.yJerkMax = V.yawJerkMax = 1e9;
    // 22 m/s (class 4: 20 .. 25 m/s), 6.5 m/s^2 to the left of the direction of travel
    const double v = 22, ay = 6.5;
    for (double deg : {0.0, 60.0, 90.0, 180.0, -135.0}) {
        SCOPED_TRACE(deg);
        const double psi = deg * M_PI / 180;
        for (int k = 0; k < 10; k++) d->Long.MapAy[k] = 0;
        drv->yaw = psi;
        drv->vx = v * cos(psi), drv->vy = v * sin(psi);
        drv->ax = -ay * sin(psi), drv->ay = ay * cos(psi);
        DriverActSit(d);
        d->Learn.tAero = 0.02;
        LearnAeroIdent(drv);
        EXPECT_EQ(d->Learn.Class, 4);
        EXPECT_NEAR(d->Long.MapAy[4], ay, 1e-9);
        EXPECT_NEAR(d->Learn.vSeen, v, 1e-9);
    }
}

TEST_F(LearnTest, AccelerationSampledInTheMiddleClassesOnlyIsExtendedAndHasOneMaximum)
{
    // visited 3 .. 6; a dip at 4 before the maximum at 5; above, at least 1 m/s^2
    double A[10] = {0, 0, 0, 3, 2, 5, 0.5, 0, 0, 0};
    classes(A, nullptr, nullptr);
    d->Prm.Adapt.VehicleLimits = 1;
    d->Learn.AeroKind = AeroAccel;
    d->Learn.ClassLo = 3;
    d->Learn.ClassHi = 6;
    d->Learn.vSeen = 35;
    d->Prm.Acc.axMax = 1;
    EXPECT_EQ(QORDrv_LearnAero(drv), 0);
    EXPECT_EQ(d->Learn.AeroState, 2);
    ASSERT_NE(d->Learn.SpNewAxAcc, nullptr);
    // the shape before the fit: 3 3 3 3 4 5 1 1 1 1; the spline passes near it
    const double want[10] = {3, 3, 3, 3, 4, 5, 1, 1, 1, 1};
    const double *a = d->Long.MapAx;
    for (int k = 0; k < 10; k++) EXPECT_NEAR(a[k], want[k], 0.06) << k;
    EXPECT_GT(a[4], a[3]) << "the dip is bridged";
    for (int k = 6; k < 10; k++) EXPECT_GT(a[k], 0.7) << k;
    // the overall maximum over the classes driven, as sampled: taken over with the splines,
    // the limit the cycle drives with stays until then
    EXPECT_DOUBLE_EQ(d->Prm.Acc.axMax, 1);
    QORDrv_LearnAero_Fin(drv);
    EXPECT_DOUBLE_EQ(d->Prm.Acc.axMax, 5);
    EXPECT_EQ(d->Learn.SpNewAxAcc, nullptr);
    EXPECT_EQ(d->Learn.AeroState, 0);
    int h = 0;
    EXPECT_NEAR(QORDrv_SpEvalY(d->SpAxAcc, nullptr, 30, &h), a[5], 1e-9);
}

TEST_F(LearnTest, ConstantCurvesComeBackExactlyFromTheFit)
{
    // straight lines are what the fitting spline keeps unchanged
    double A[10], B[10], Y[10];
    for (int k = 0; k < 10; k++) A[k] = 4, B[k] = -8, Y[k] = 7;
    classes(A, B, Y);
    d->Prm.Adapt.VehicleLimits = 1;
    d->Prm.Knowl.Vhcl.Class = 1; // no car raise of the low speeds
    d->Learn.ClassLo = 2;
    d->Learn.ClassHi = 7;
    for (int kind : {AeroAccel, AeroBrake, AeroLateral}) {
        d->Learn.AeroKind = kind;
        QORDrv_LearnAero(drv);
    }
    for (int k = 0; k < 10; k++) {
        EXPECT_NEAR(d->Long.MapAx[k], 4, 1e-9);
        EXPECT_NEAR(d->Long.MapAxMin[k], -8, 1e-9);
        EXPECT_NEAR(d->Long.MapAy[k], 7, 1e-9);
    }
    EXPECT_NE(d->Learn.SpNewAxDec, nullptr);
    EXPECT_NE(d->Learn.SpNewAyVx, nullptr);
}

TEST_F(LearnTest, ACarCornersAtLowSpeedAtLeastAsHardAsItAcceleratesOrBrakes)
{
    // classes up to the first above 50 km/h (15 m/s) raised to 0.75 of the strongest of the
    // acceleration 8 and the deceleration -4 at the lowest class: 6
    double A[10] = {8}, B[10] = {-4};
    double Y[10] = {2, 2, 2, 6, 6, 6, 6, 6, 6, 6};
    classes(A, B, Y);
    d->Prm.Adapt.VehicleLimits = 1;
    d->Prm.Knowl.Vhcl.Class = 0;
    d->Learn.AeroKind = AeroLateral;
    d->Learn.ClassLo = 0;
    d->Learn.ClassHi = 9;
    QORDrv_LearnAero(drv);
    ASSERT_NE(d->Learn.SpNewAyVx, nullptr);
    for (int k = 0; k < 10; k++) EXPECT_NEAR(d->Long.MapAy[k], 6, 1e-9) << k;
}

TEST_F(LearnTest, TheLateralLineToTheTopClassNeverGoesNegative)
{
    // visited 0 .. 3, the maximum above half of it at class 2 (3 m/s^2, the lowest of a tie):
    // the line through (0, 9) and (2, 3) gives 9 - 3 * 9 = -18 at class 9; held at 1
    double Y[10] = {9, 8, 3, 3};
    classes(nullptr, nullptr, Y);
    d->Prm.Adapt.VehicleLimits = 1;
    d->Prm.Knowl.Vhcl.Class = 1;
    d->Learn.AeroKind = AeroLateral;
    d->Learn.ClassLo = 0;
    d->Learn.ClassHi = 3;
    QORDrv_LearnAero(drv);
    ASSERT_NE(d->Learn.SpNewAyVx, nullptr);
    // straight from 9 at class 0 to the local maximum 3 at class 8, then down to 1
    const double *y = d->Long.MapAy;
    for (int k = 0; k <= 8; k++) EXPECT_NEAR(y[k], 9 - 0.75 * k, 0.1) << k;
    EXPECT_NEAR(y[9], 1, 0.1);
    int h = 0;
    for (double v = 0; v <= 60; v += 0.5)
        EXPECT_GT(QORDrv_SpEvalY(d->Learn.SpNewAyVx, nullptr, v, &h), 0.8) << v;
}

TEST_F(LearnTest, ABrakeCurveThatWeakensIsBridgedToTheNextStrongerValue)
{
    // visited 2 .. 9; the low-speed mean over the classes below 80 km/h: (-9 - 7) / 2 = -8
    double B[10] = {0, 0, -9, -7, -9, -9, -9, -9, -9, -9};
    classes(nullptr, B, nullptr);
    d->Prm.Adapt.VehicleLimits = 1;
    d->Learn.AeroKind = AeroBrake;
    d->Learn.ClassLo = 2;
    d->Learn.ClassHi = 9;
    QORDrv_LearnAero(drv);
    const double want[10] = {-8, -8, -9, -9, -9, -9, -9, -9, -9, -9};
    const double *b = d->Long.MapAxMin;
    for (int k = 0; k < 10; k++) EXPECT_NEAR(b[k], want[k], 0.02) << k;
    EXPECT_LT(b[3], -8.5) << "the weakening at class 3 is gone";
}

TEST_F(LearnTest, TooFewClassesForAFitAreReportedAndLeaveTheSlotEmpty)
{
    classes(nullptr, nullptr, nullptr);
    d->Long.nMap = 4;
    d->Prm.Adapt.VehicleLimits = 1;
    d->Learn.AeroKind = AeroBrake;
    QORDrv_LearnAero(drv);
    EXPECT_EQ(QMsgs::count(305, "Can't generate axBrake-characteristic."), 1);
    EXPECT_EQ(QMsgs::count(10, "Function: LearnAeroVeli"), 1);
    EXPECT_EQ(d->ErrInd, 305);
    EXPECT_EQ(d->Learn.SpNewAxDec, nullptr);
    EXPECT_EQ(d->Learn.AeroState, 2);
}

TEST_F(LearnTest, RaceAdaptionWritesTheKnowledgeDuringTheRunOnlyWithKnowlFlagTwo)
{
    static int writes;
    writes = 0;
    d->KnowlWrite = [](tQORDrvDr *, tQORDrvParam *) {
        writes++;
        return 0;
    };
    double A[10], B[10], Y[10];
    for (int k = 0; k < 10; k++) A[k] = 3, B[k] = -6, Y[k] = 5;
    constantSplines(3, -6, 5);
    d->Prm.Knowl.Long.vMax = 50;
    d->Prm.Acc.VelDepend.n = 10;
    for (int k = 0; k < 10; k++) d->Prm.Acc.VelDepend.v[k] = 5.0 * (k + 1);
    d->Prm.Adapt.VehicleLimits = 0;
    d->Prm.Adapt.MaxSpeed = 1;
    for (int flag : {1, 3, 2}) {
        classes(A, B, Y);
        d->Learn.ClassLo = 0;
        d->Learn.ClassHi = 9;
        d->Prm.Adapt.KnowlFlag = flag;
        QORDrv_LearnAero(drv);
        EXPECT_EQ(writes, flag == 2 ? 1 : 0) << flag;
        EXPECT_NE(d->Learn.SpNewAy, nullptr);
    }
    EXPECT_NEAR(d->Prm.Acc.VelDepend.ax[3], 3, 1e-9);
}

// ---- the speed-dependent acceleration table ----

TEST_F(LearnTest, TheTableIsExtendedOrCutToEndAtTheTopSpeed)
{
    constantSplines(4, -8, 6);
    auto &T = d->Prm.Acc.VelDepend;
    struct {
        int n;
        double vMax;
        int nOut;
    } cases[] = {
        {10, 150, 15},  // 10 .. 100 km/h by 10 extended to 150
        {30, 100, 10},  // cut back to 100
        {10, 10, 5},    // cut back, at least 5 points
        {10, 1000, 49}, // extended, at most 49 points
        {10, 95, 10},   // ends above: kept
    };
    for (const auto &c : cases) {
        T.n = c.n;
        for (int i = 0; i < c.n; i++) T.v[i] = (i + 1) * 10 / 3.6;
        d->Prm.Knowl.Long.vMax = c.vMax / 3.6;
        QORDrv_StoreSpAero(drv, 2);
        EXPECT_EQ(T.n, c.nOut) << c.n << " " << c.vMax;
        EXPECT_NEAR(T.v[T.n - 1], c.nOut * 10 / 3.6, 1e-9);
    }
}

TEST_F(LearnTest, TheTableHoldsTheMeasuredValuesWithoutTheFactors)
{
    constantSplines(4, -8, 6);
    auto &T = d->Prm.Acc.VelDepend;
    T.n = 6;
    for (int i = 0; i < 6; i++) T.v[i] = 10.0 * i;
    d->Prm.Knowl.Long.vMax = 50;
    d->Prm.Acc.Factor.Accel = 2;
    d->Prm.Acc.Factor.Decel = 0.5;
    d->Prm.Acc.Factor.Lateral = 1.5;
    QORDrv_StoreSpAero(drv, 2);
    for (int i = 0; i < 6; i++) {
        EXPECT_NEAR(T.ax[i], 2, 1e-9);
        EXPECT_NEAR(T.axMin[i], -16, 1e-9);
        EXPECT_NEAR(T.ay[i], 4, 1e-9);
    }
    // learning the limits: as the characteristics give them; without lateral dynamics the lateral
    // column stays
    d->Prm.Adapt.VehicleLimits = 1;
    d->Prm.Adapt.NoLaDy = 1;
    QORDrv_StoreSpAero(drv, 2);
    EXPECT_NEAR(T.ax[2], 4, 1e-9);
    EXPECT_NEAR(T.ay[2], 4, 1e-9);
    // a missing characteristic: nothing stored
    QORDrv_SpDelete(d->SpAxDec);
    d->SpAxDec = nullptr;
    T.n = 3;
    QORDrv_StoreSpAero(drv, 2);
    EXPECT_EQ(T.n, 3);
}

TEST_F(LearnTest, ANewRaceLapStoresTheCurrentCharacteristicsInTheTable)
{
    constantSplines(5, -10, 9);
    auto &T = d->Prm.Acc.VelDepend;
    T.n = 8;
    for (int i = 0; i < 8; i++) T.v[i] = 10.0 * i, T.ax[i] = T.axMin[i] = T.ay[i] = 0;
    d->Prm.Knowl.Long.vMax = 70;
    d->Prm.Acc.Factor.Accel = d->Prm.Acc.Factor.Decel = d->Prm.Acc.Factor.Lateral = 1;
    d->Prm.Adapt.MaxSpeed = 1;
    d->Prm.Long.Active = 0;
    QORDrv_SDVDriveNewLap(drv);
    for (int i = 0; i < 8; i++) {
        EXPECT_NEAR(T.ax[i], 5, 1e-9);
        EXPECT_NEAR(T.axMin[i], -10, 1e-9);
        EXPECT_NEAR(T.ay[i], 9, 1e-9);
    }
}

// ---- power map ----

TEST_F(LearnTest, PowerSamplesFromTheDriveTorque)
{
    auto &P = d->Prm;
    P.Knowl.Vhcl.Mass = 1500;
    P.rWheel = 0.3;
    P.iDiff = 4;
    P.iFGear[1] = 3.5;
    P.iFGear[3] = 1.2;
    P.Knowl.Learn.G2GearNo = 2;
    auto &W = d->Learn;
    W.CH_MinInd = 100;
    W.CH_MaxInd = 0;
    for (int i = 0; i < 100; i++) W.PwrMapN[i] = (i + 1) * 500 * Rpm;
    // first gear, 3000 rpm, 4 m/s^2: T = 1500 4 0.3 / 14 = 128.57 Nm, P = T n
    double n = 3000 * Rpm;
    qorDrv_LearnPowerSample(d, 1, n, 4);
    double T = 1500 * 4 * 0.3 / 14, Pw = T * n;
    EXPECT_NEAR(P.Info.Engine.PwrMax.Pwr[1], Pw, 1e-9);
    EXPECT_NEAR(P.Info.Engine.TrqMax.Trq[1], T, 1e-12);
    EXPECT_DOUBLE_EQ(P.Info.Engine.PwrMax.nEngine[1], n);
    EXPECT_EQ(W.CH_MinInd, 5); // 3000 rpm is grid point 5 (3000 .. 3500)
    EXPECT_EQ(W.CH_MaxInd, 5);
    EXPECT_NEAR(W.PwrMap[1][5], Pw, 1e-9);
    EXPECT_DOUBLE_EQ(W.nmax[1], n);
    // below the learning's second gear a cell keeps its maximum, from it on the last sample wins
    qorDrv_LearnPowerSample(d, 1, n + 1e-6, 2);
    EXPECT_NEAR(W.PwrMap[1][5], Pw, 1e-9);
    qorDrv_LearnPowerSample(d, 3, n, 4);
    qorDrv_LearnPowerSample(d, 3, n, 2);
    EXPECT_NEAR(W.PwrMap[3][5], 1500 * 2 * 0.3 / 4.8 * n, 1e-9);
    EXPECT_EQ(QMsgs::count(200), 0);
    // beyond the grid: reported, stored at the last point
    qorDrv_LearnPowerSample(d, 3, 60000 * Rpm, 1);
    EXPECT_EQ(QMsgs::count(200, "Problems in locating the engine rpm for the powermap."), 1);
    EXPECT_EQ(QMsgs::count(10, "Function: QORDrv_LearnProcLod_DecShift"), 1);
    EXPECT_EQ(W.CH_MaxInd, 99);
    EXPECT_NEAR(W.PwrMap[3][99], 1500 * 0.3 / 4.8 * 60000 * Rpm, 1e-6);
    EXPECT_EQ(d->ErrInd, 200);
}

TEST_F(LearnTest, FirstGearRowIsResampledOnAGridOfItsMaximumPower)
{
    auto &W = d->Learn;
    for (int i = 0; i < 100; i++) W.PwrMapN[i] = (i + 1) * 500 * Rpm;
    for (int i = 0; i < 10; i++) W.PwrMap[1][i] = 1000 * W.PwrMapN[i];
    W.CH_MinInd = 0;
    W.CH_MaxInd = 9;
    d->Prm.Info.Engine.PwrMax.nEngine[1] = 400; // grid step (400 + 100) / 50 = 10 rad/s
    drv->nEngine = 0;
    qorDrv_LearnPowerMapStart(d);
    EXPECT_EQ(W.PwrMapState, 2);
    EXPECT_DOUBLE_EQ(W.PwrMapN[0], 10);
    EXPECT_DOUBLE_EQ(W.PwrMapN[99], 1000);
    // up to the old top 5000 rpm = 523.6 rad/s: linear, held below the old first point
    EXPECT_NEAR(W.PwrMap[1][0], 1000 * 500 * Rpm, 1e-6);
    EXPECT_NEAR(W.PwrMap[1][10], 110000, 1e-6);
    EXPECT_NEAR(W.PwrMap[1][51], 520000, 1e-6);
    EXPECT_EQ(W.CH_MinInd, 100);
    EXPECT_EQ(W.CH_MaxInd, 0);
}

TEST_F(LearnTest, ShiftingLimitsSettleInTheWantedGear)
{
    powerGrid(80, 560); // n(k/8) = 80 + 60 k
    auto &lim = d->Prm.DecShift.nEngine.Limits;
    auto clear = [&] {
        for (int g = 0; g < 33; g++) lim.Min[g] = lim.Max[g] = -1;
    };
    d->Prm.Adapt.nFGears = 1;
    clear();
    QORDrv_nEngineMinMaxSet(drv, 1);
    EXPECT_DOUBLE_EQ(lim.Min[1], 140);
    EXPECT_DOUBLE_EQ(lim.Max[1], 1.2 * 560);
    EXPECT_EQ(lim.Min[2], -1);
    d->Prm.Adapt.nFGears = 4;
    clear();
    QORDrv_nEngineMinMaxSet(drv, 2);
    EXPECT_DOUBLE_EQ(lim.Min[1], 80);
    EXPECT_DOUBLE_EQ(lim.Max[1], 140);
    EXPECT_DOUBLE_EQ(lim.Min[2], 140);
    EXPECT_DOUBLE_EQ(lim.Max[2], 672);
    EXPECT_DOUBLE_EQ(lim.Min[3], 380); // n(5/8) for the next gear
    EXPECT_DOUBLE_EQ(lim.Max[3], 560);
    EXPECT_DOUBLE_EQ(lim.Min[4], 320);
    EXPECT_DOUBLE_EQ(lim.Max[4], 560);
    clear();
    QORDrv_nEngineMinMaxSet(drv, 4); // the last gear: nothing after it
    EXPECT_DOUBLE_EQ(lim.Min[4], 140);
    EXPECT_EQ(lim.Min[5], -1);
    clear();
    QORDrv_nEngineMinMaxSet(drv, -1);
    for (int g = 1; g <= 4; g++) {
        EXPECT_DOUBLE_EQ(lim.Min[g], 140);
        EXPECT_DOUBLE_EQ(lim.Max[g], 440);
    }
    EXPECT_EQ(lim.Min[5], -1);
}

// Two gears of ratio 2 and 1: the same vehicle speed runs gear 2 at half the engine speed.
// Gear 1 rises as 100 n to its maximum at 200 rad/s and falls by 50 W per rad/s after it.
class LearnNEngTest : public LearnTest {
  protected:
    void SetUp() override
    {
        LearnTest::SetUp();
        powerGrid(80, 560);
        d->Prm.nFGears = 2;
        d->Prm.Adapt.nFGears = 2;
        d->Prm.iFGear[1] = 2;
        d->Prm.iFGear[2] = 1;
        auto &W = d->Learn;
        W.CH_MinInd = 0;
        W.CH_MaxInd = 39; // 10 .. 400 rad/s
        for (int i = 0; i <= 39; i++) {
            double n = W.PwrMapN[i];
            W.PwrMap[1][i] = n <= 200 ? 100 * n : 20000 - 50 * (n - 200);
        }
        W.nmax[1] = 380;
    }
    void flatSecondGear(double p)
    {
        for (int i = 0; i <= 39; i++) d->Learn.PwrMap[2][i] = p;
    }
    const double dn = (400.0 - 10) / (5 * 40);
};

TEST_F(LearnNEngTest, UpshiftWhereTheNextGearGivesMorePower)
{
    // gear 2 gives 15000 W: more than gear 1 once 20000 - 50 (L - 200) < 15000, above 300 rad/s
    flatSecondGear(15000);
    EXPECT_EQ(QORDrv_LearnNEng(drv), 0);
    const auto &W = d->Learn;
    int k = int(std::floor(100 / dn)) + 1; // the first search step past 300
    EXPECT_NEAR(W.nmax[1], 200 + k * dn, 1e-9);
    EXPECT_GT(W.nmax[1], 300);
    EXPECT_LT(W.nmax[1], 300 + dn);
    // downshift: below 0.99 of the maximum, 100 K < 19800, from K = 200 down by dn; in gear 2 at
    // half that engine speed
    EXPECT_NEAR(W.nmin[2], 0.5 * (200 - 2 * dn), 1e-9);
    // the ends: idle and maximum engine speed
    EXPECT_DOUBLE_EQ(W.nmin[1], 80);
    EXPECT_DOUBLE_EQ(W.nmax[2], 560);
    EXPECT_EQ(QMsgs::count(100), 0);
    EXPECT_EQ(QMsgs::count(200), 0);
    // into the knowledge
    EXPECT_DOUBLE_EQ(d->Prm.Knowl.nEngine.MaxSpeed.Max[1], W.nmax[1]);
    EXPECT_DOUBLE_EQ(d->Prm.Knowl.nEngine.MaxSpeed.Min[2], W.nmin[2]);
}

TEST_F(LearnNEngTest, ANextGearThatNeverGivesMoreKeeps095OfTheReachedMaximum)
{
    flatSecondGear(5000); // below gear 1's least 10000 W everywhere
    EXPECT_EQ(QORDrv_LearnNEng(drv), 0);
    EXPECT_DOUBLE_EQ(d->Learn.nmax[1], 0.95 * 380);
    char text[96];
    snprintf(text, sizeof text, "High optimal max. engine rpm (%frpm) in gear 1.",
             0.95 * 380 * 9.549296586);
    EXPECT_EQ(QMsgs::count(100, text), 1);
    EXPECT_EQ(QMsgs::count(10, "Function: QORDrv_LearnNEng"), 1);
    EXPECT_EQ(d->ErrInd, 100);
}

TEST_F(LearnNEngTest, ASingleGridPointLeavesTheEngineSpeedsAsTheyWere)
{
    d->Learn.CH_MinInd = d->Learn.CH_MaxInd = 7;
    d->Learn.nmin[2] = 123;
    EXPECT_EQ(QORDrv_LearnNEng(drv), 1);
    d->Learn.CH_MinInd = 100; // nothing sampled
    d->Learn.CH_MaxInd = 0;
    EXPECT_EQ(QORDrv_LearnNEng(drv), 1);
    EXPECT_DOUBLE_EQ(d->Learn.nmax[1], 380);
    EXPECT_DOUBLE_EQ(d->Learn.nmin[2], 123);
}

TEST_F(LearnNEngTest, OneLearningGearTakesIdleAndMaximumAndTheGapsAreFilled)
{
    d->Prm.nFGears = 1;
    d->Prm.Adapt.nFGears = 1;
    auto &W = d->Learn;
    // grid 10 .. 100 rad/s; the first sample at index i0, the last one at index a
    struct {
        double row[10];
        int i0, a;
    } cases[] = {
        {{0, 0, 100, 200, 300, 250, 200, 0, 0, 0}, 2, 6},
        {{0, 50, 100, 300, 200, 150, 0, 0, 0, 0}, 1, 5}, // the lowest cell before the maximum
    };
    for (const auto &c : cases) {
        W.CH_MinInd = 0;
        W.CH_MaxInd = 9;
        std::copy(c.row, c.row + 10, W.PwrMap[1]);
        EXPECT_EQ(QORDrv_LearnNEng(drv), 0);
        EXPECT_DOUBLE_EQ(W.nmin[1], 80);
        EXPECT_DOUBLE_EQ(W.nmax[1], 560);
        const double *p = W.PwrMap[1];
        auto n = [](int i) { return 10.0 * (i + 1); };
        // below the first sample constant torque: P n0 / n
        for (int i = 0; i < c.i0; i++) EXPECT_NEAR(p[i], c.row[c.i0] * n(i) / n(c.i0), 1e-9) << i;
        // the measured cells stay as they are
        for (int i = c.i0; i <= c.a; i++) EXPECT_DOUBLE_EQ(p[i], c.row[i]) << i;
        // above the last sample the power falls as P_a n_a / n
        for (int i = c.a + 1; i <= 9; i++) EXPECT_NEAR(p[i], c.row[c.a] * n(c.a) / n(i), 1e-9) << i;
    }
}

// ---- per cycle ----

TEST_F(LearnTest, TheCyclePartsAllocateNothing)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "allocation counting not in use (sanitizer build)";
    classes(nullptr, nullptr, nullptr);
    d->Prm.Adapt.VehicleLimits = 1;
    d->Prm.Adapt.MinimizeYFlag = 1;
    d->Prm.Knowl.Learn.ayMax[1] = 8;
    d->Prm.Knowl.Vhcl.Mass = 1200;
    d->Prm.rWheel = 0.3;
    d->Prm.iDiff = 4;
    d->Prm.iFGear[2] = 2;
    for (int i = 0; i < 100; i++) d->Learn.PwrMapN[i] = (i + 1) * 500 * Rpm;
    d->Learn.Gear = 1;
    d->AS.DrivDirAng = 0.5;
    double s[4] = {0.4, 0.1, 0.3, 0.05};
    std::copy(s, s + 4, d->SlipAbs);
    lockCountBegin(nullptr);
    for (int i = 0; i < 2000; i++) {
        d->t += 0.01;
        d->Learn.tAero += 0.01;
        d->Learn.AeroKind = 1 + i % 3;
        d->AS.vx_l_fzg = 0.025 * i;
        d->AS.ax_l = drv->ax = 3 - 0.003 * i;
        d->AS.ay_l = 0.004 * i;
        LearnAeroIdent(drv);
        QORDrv_SteerBackToX(drv, 0.3);
        d->Gas = d->Brake = 0.5;
        QORDrv_ASR_ABS(drv);
        qorDrv_LearnSteer(d, 0.001 * i);
        qorDrv_LearnPowerSample(d, 2, 100 + 0.2 * i, drv->ax);
    }
    tLockCount c = lockCountEnd();
    EXPECT_EQ(c.Allocs, 0) << lockCountSites(c);
    EXPECT_EQ(c.Locks, 0) << lockCountSites(c);
    EXPECT_EQ(d->Learn.ClassHi, 9);
}

// ---- the finish ----

TEST_F(LearnTest, TheFinishStoresWhatWasLearnedAndReportsAnUnfinishedRun)
{
    static double nmaxOut, axOut;
    static int phaseOut;
    d->KnowlWrite = [](tQORDrvDr *dr, tQORDrvParam *p) {
        nmaxOut = p->Knowl.nEngine.MaxSpeed.Max[1];
        axOut = p->Acc.VelDepend.ax[0];
        phaseOut = dr->LearnPhase;
        return 0;
    };
    d->Prm.Adapt.VehicleLimits = 1;
    d->Prm.Adapt.nFGears = 1;
    d->Prm.Knowl.Long.nEngineMax = 600;
    d->Prm.Knowl.Long.vMax = 100;
    d->LearnPhase = LPhaseOLSVMax;
    d->Learn.CH_MinInd = 0;
    d->Learn.CH_MaxInd = 5;
    for (int i = 0; i <= 5; i++) {
        d->Learn.PwrMapN[i] = 100.0 * (i + 1);
        d->Learn.PwrMap[1][i] = 1000.0 * (i + 1);
    }
    constantSplines(3.5, -9, 8);
    d->Prm.Acc.VelDepend.n = 10;
    for (int i = 0; i < 10; i++) d->Prm.Acc.VelDepend.v[i] = 10.0 * (i + 1);
    drv->LearnPhase = LPhaseOLSVMax;
    int rv = QORDrv_Finish(drv);
    drv = nullptr; // finished: the fixture has nothing left to finish
    EXPECT_EQ(rv, 202);
    EXPECT_EQ(QMsgs::count(202, "Learn procedure not finished, knowledge not complete."), 1);
    EXPECT_DOUBLE_EQ(nmaxOut, 600);
    EXPECT_NEAR(axOut, 3.5, 1e-9);
    EXPECT_EQ(phaseOut, LPhaseOLSVMax);
}

} // namespace
