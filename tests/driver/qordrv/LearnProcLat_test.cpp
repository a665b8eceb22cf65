// Driver-model library, lateral learning and critical situations: the watch for skids, lifting
// wheels, roll, a stalling engine, the recovery stage by stage and the roll-over's end of
// learning; the steering maneuvers of the lateral learning phase by phase. Values by hand.
#include "driver/qordrv/qordriver_Internal.h"
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"

#include <cmath>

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
        d->LearnPhase = 410;
        auto &W = d->Learn;
        W.LPhaseStep = 2;
        W.Gear = 3;
        W.nGears = 4;
        W.SteerBack = 99;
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
    EXPECT_EQ(W.kritflag, 0);
    // the rear steps out: more lateral acceleration than the yaw rate gives, side slip 6 deg
    drv->ay = 12;
    drv->vyaw = 0.2; // 3 m/s^2 from the yaw rate: (12 - 3) / 6 > 1
    d->AS.SideSlipAng = 0.105;
    eval();
    const double t0 = d->t;
    EXPECT_EQ(W.kritflag, 1);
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
    EXPECT_EQ(W.kritflag, 1);
    EXPECT_EQ(d->Gas, 0);
    EXPECT_EQ(d->Brake, 0);

    // straight again: the recovery begins 2 s into its time line
    straight(15);
    eval();
    EXPECT_EQ(W.kritflag, 2);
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
    // slower than first gear holds: the braking hold is skipped
    straight(4);
    eval(1, 1.0);
    EXPECT_GT(d->Brake, 0.5);
    EXPECT_DOUBLE_EQ(W.tPhaseStart, d->t - 4.001);
    EXPECT_EQ(C.GearTrgt, 1);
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
    EXPECT_EQ(d->Long.ControlMode, 1);
    EXPECT_DOUBLE_EQ(d->Lite.RampLong[1], 2 * 0.5);
    EXPECT_DOUBLE_EQ(d->Lite.RampLong[0], d->t + 1000);
    EXPECT_EQ(d->sAct, 3);
    EXPECT_DOUBLE_EQ(W.tPhaseStart, d->t - 15.5);

    // below the speed to regain the ramp keeps pulling (full gain on a straight)
    straight(10);
    eval();
    EXPECT_EQ(W.kritflag, 2);
    EXPECT_NEAR(d->Lite.RampLong[1], 1.0, 1e-12);
    EXPECT_EQ(W.tPhaseStart, 0);
    // regained: the ramp steering goes on with the next amplitude from the gear below
    straight(12.5);
    d->AS.ax_l = 0.2;
    eval();
    EXPECT_EQ(W.kritflag, 0);
    EXPECT_EQ(W.LPhaseStep, 3);
    EXPECT_EQ(d->Long.ControlMode, 0);
    EXPECT_DOUBLE_EQ(d->LearnLat.RampAmp, 1.5 + 0.1 * 2);
    EXPECT_EQ(d->LearnPhase, 410);
}

TEST_F(QORDrvCritSit, RollOverEndsLearningAndTheKnowledgeIsIncomplete)
{
    drv->roll = 0.8; // 45.8 deg
    eval(0);
    eval(0);
    EXPECT_EQ(d->LearnPhase, 999);
    EXPECT_EQ(QMsgs::count(400, "roll angle > 45deg (45.836624)"), 1);
    EXPECT_EQ(d->ErrInd, 400);
    EXPECT_EQ(d->Learn.kritflag, 0);
    EXPECT_EQ(QORDrv_Finish(drv), 202);
    drv = nullptr;
    EXPECT_EQ(QMsgs::count(202, "Learn procedure not finished, knowledge not complete."), 1);
}

TEST_F(QORDrvCritSit, LearningEndedRegularlyIsComplete)
{
    d->LearnPhase = 999;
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
    eval(0); // not accepted: nothing is looked at
    EXPECT_EQ(d->Learn.kritflag, 0) << c.what;
    eval();
    EXPECT_EQ(d->Learn.kritflag, c.critical) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, QORDrvCritDetect, ::testing::ValuesIn(DetectCases));

TEST_F(QORDrvCritSit, ReversingAfterTheRestartIsBrakedForAtMostTenAndAHalfSeconds)
{
    auto &W = d->Learn;
    W.kritflag = 2;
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
