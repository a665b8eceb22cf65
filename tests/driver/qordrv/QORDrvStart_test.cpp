// Driver-model library, the whole evaluation with its longitudinal half: a kinematic single-track
// vehicle whose speed comes from a point mass on the driver's pedals follows course and speed
// profile through a bend. The starting logic: the reaction time before a start, repeated host
// steps, the engine speeds the wheels impose through the gear and the engine-speed rate.
#include "tests/driver/qordrv/QORDrvCar_TestUtil.h"
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"

#include <functional>

namespace {

struct EvalHost {
    static inline std::function<void(tQORDrvParam *)> fill;
    static int read(tQORDrvParam *p)
    {
        p->AccTStep = 1;
        if (fill) fill(p);
        return 0;
    }
};

// The car on gas and brake, a mid-size car's mass.
struct Car : QORDrvTestCar {
    Car() { mass = 1500, pedals = true; }
};

class QORDrvEvalLong : public QORDrvTest {
  protected:
    void TearDown() override
    {
        if (drv) QORDrv_Finish(drv);
        EvalHost::fill = nullptr;
        QORDrvTest::TearDown();
    }
    int start(TestRoad &road, const Car &car)
    {
        road.use();
        drv = QORDrv_New();
        d = qorDrv(drv);
        tQORDrvConfig c = TestRoad::config(EvalHost::read);
        if (int rc = QORDrv_Config(drv, &c)) return rc;
        if (int rc = QORDrv_ParamRead(drv, "TestRun")) return rc;
        if (int rc = QORDrv_RoadGet(drv)) return rc;
        car.toHost(drv, 0);
        drv->StWhlAngleIn = 0;
        return QORDrv_Init(drv, 0);
    }
    tQORDrvDr *drv = nullptr;
    tQORDrv *d = nullptr;
};

// The host's speed profile over the course: 15 m/s, down to 9 m/s (2 m/s^2 lateral in the 40 m
// bend from 150 m) over 60 m before it, up to 20 m/s over 100 m after it (cosine ramps).
double profile(double s, double *dvds)
{
    auto ramp = [&](double s0, double len, double v0, double v1) {
        double u = (s - s0) / len;
        *dvds = (v1 - v0) * M_PI / (2 * len) * sin(M_PI * u);
        return v0 + (v1 - v0) * (1 - cos(M_PI * u)) / 2;
    };
    *dvds = 0;
    const double sEnd = 150 + 40 * M_PI / 2;
    if (s < 90) return 15;
    if (s < 150) return ramp(90, 60, 15, 9);
    if (s < sEnd) return 9;
    if (s < sEnd + 100) return ramp(sEnd, 100, 9, 20);
    return 20;
}
int profileFn(void *, tQORDrvVelFuncRec *rec, int, double)
{
    double g;
    rec->v = profile(rec->s, &g);
    rec->ax = rec->v * g;
    return 0;
}

TEST_F(QORDrvEvalLong, PointMassAndSingleTrackFollowCourseAndProfile)
{
    // 150 m straight, a 90 degree left bend of 40 m radius, 250 m straight; no gearbox. The car
    // starts at 10 m/s and the driver follows the host's velocity function over the course.
    EvalHost::fill = [](tQORDrvParam *p) {
        p->GearBoxKind = 0;
        p->Knowl.Long.BrakePedalFMax = 1; // the stand-in reads the brake as a pedal position
    };
    TestRoad road = TestRoad::bend(150, 40, 90, 250);
    Car car;
    ASSERT_EQ(start(road, car), 0);
    d->Long.ControlMode = 2;
    d->Long.VelFunc.fn = profileFn;
    double worstDv = 0, worstY = 0, maxGas = 0, maxBrake = 0, ayBend = 0, g;
    for (int i = 1; i <= 6000 && d->sAct < road.length() - 40; i++) {
        car.toHost(drv, 0.01 * i);
        ASSERT_EQ(QORDrv_Eval(drv), 0) << "cycle " << i;
        ASSERT_GE(drv->Gas, 0);
        ASSERT_GE(drv->Brake, 0);
        ASSERT_TRUE(drv->Gas == 0 || drv->Brake == 0) << i;
        car.step(drv->StWhlAngle, drv->Gas, drv->Brake, 0.01);
        maxGas = std::max(maxGas, drv->Gas);
        maxBrake = std::max(maxBrake, drv->Brake);
        if (d->sAct > 160 && d->sAct < 200) ayBend = std::max(ayBend, car.v * car.vyaw);
        if (i > 300) worstDv = std::max(worstDv, fabs(car.v - profile(d->sAct, &g)));
        worstY = std::max(worstY, fabs(d->Lat.dy));
    }
    ASSERT_GT(d->sAct, road.length() - 41) << "the course driven to its end";
    EXPECT_GT(maxGas, 0.3);    // it accelerates to 15 and to 20 m/s
    EXPECT_GT(maxBrake, 0.02); // and brakes for the bend
    // within 3.5 km/h; the most where the profile falls 6 m/s over 60 m: the driver changes from
    // the accelerator to the brake late
    EXPECT_LT(worstDv, 3.5 / 3.6) << "largest speed deviation from the profile [m/s]";
    // in the bend about v^2 / R = 81 / 40 m/s^2
    EXPECT_NEAR(ayBend, 81.0 / 40, 0.4);
    EXPECT_LT(worstY, 0.5) << "largest lateral deviation from the course [m]";
}

class QORDrvStart : public QORDrvLongTest {
  protected:
    void init()
    {
        QORDrvLongTest::init();
        QORDrv_LongDynInitCont(drv);
    }
    // One evaluation of the starting logic at t, timed as the evaluation frame does.
    void step(double t, int accepted)
    {
        if (accepted) d->tLastAcc = d->tLastEval;
        d->dt = t - d->tLastAcc;
        d->rdt = 1 / d->dt;
        d->t = d->tLastEval = t;
        d->Accepted = accepted;
        QORDrv_LongDynStartingLogic(drv);
    }
};

TEST_F(QORDrvStart, StandingCarWaitsItsReactionTimeBeforeItIsReady)
{
    // No gear shifting, standing: prepared in the first accepted step (t = 0.01 s), then waiting
    // (WaitFlag 1) until the last accepted step lies max(0.1 s, Long.tStart) after it. Every
    // accepted step is evaluated again, not accepted, which must change nothing.
    struct {
        double tStart, wait;
    } cases[] = {{2, 2}, {0.5, 0.5}, {0, 0.1}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.tStart);
        p.GearBoxKind = 0;
        p.Long.tStart = cs.tStart;
        init();
        ASSERT_EQ(d->ManualShift, 0);
        tQORDrvLong &L = d->Long;
        L.vx_l = 0;
        double tReady = -1;
        for (int i = 1; i <= 300 && tReady < 0; i++) {
            double t = 0.01 * i;
            step(t, 1);
            int wf = L.WaitFlag, st = L.DecShiftStart;
            double tb = L.tStartBegin;
            step(t, 0);
            ASSERT_EQ(L.WaitFlag, wf) << t;
            ASSERT_EQ(L.DecShiftStart, st) << t;
            ASSERT_EQ(L.tStartBegin, tb) << t;
            ASSERT_EQ(L.DecShiftStart, 1) << t;
            ASSERT_NEAR(L.tStartBegin, 0.01, 1e-12);
            if (L.WaitFlag == 3) tReady = t;
            else ASSERT_EQ(L.WaitFlag, 1) << t;
        }
        // ready in the first step whose last accepted step is the wait after the preparation
        EXPECT_NEAR(tReady, 0.01 + cs.wait + 0.01, 1e-9);
        QORDrv_LongDynDelete(drv);
    }
}

TEST_F(QORDrvStart, StartWithoutClutchRunsThroughItsStatesUnlessHeldBack)
{
    // No gear shifting, Long.tStart 1 s, the profile asks for 5 m/s. Ready at 1.02 s, the start
    // proper (state 4) begins in that step, state 5 in the next; the car rolls at 4 m/s from 1.5 s
    // and the start ends once the last accepted step lies 1 s after state 5 began. A stop order
    // (drive mode 2: a standing car is not even classified) or the maneuver's wait request hold
    // a standing driver in the waiting sequence.
    struct {
        int mode, waitReq;
        int wait; // WaitFlag held at the end, -1: the start ran through
    } cases[] = {{0, 0, -1}, {1, 0, -1}, {2, 0, 0}, {0, 1, 2}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.mode * 10 + cs.waitReq);
        p.GearBoxKind = 0;
        p.Long.tStart = 1;
        init();
        tQORDrvLong &L = d->Long;
        L.ControlMode = 2;
        L.DriveMode = cs.mode;
        d->Dr.WaitFlag = cs.waitReq;
        L.vPro = L.vTarget = 5;
        double t4 = -1, t5 = -1, t0 = -1;
        for (int i = 1; i <= 400; i++) {
            double t = 0.01 * i;
            L.vx_l = t < 1.5 || cs.wait >= 0 ? 0 : 4;
            int before = L.DecShiftStart;
            step(t, 1);
            if (before == 1 && L.DecShiftStart == 4) t4 = t;
            if (before == 4 && L.DecShiftStart == 5) t5 = t;
            if (before == 5 && L.DecShiftStart == 0) t0 = t;
        }
        if (cs.wait >= 0) {
            EXPECT_EQ(L.DecShiftStart, 1);
            EXPECT_EQ(L.WaitFlag, cs.wait);
            EXPECT_EQ(t4, -1);
        } else {
            EXPECT_NEAR(t4, 1.02, 1e-9);
            EXPECT_NEAR(t5, 1.03, 1e-9);
            EXPECT_NEAR(L.vStart, p.Knowl.Long.vIdle, 1e-12);
            ASSERT_LT(L.vStart, 4);
            // state 5 began with last accepted step 1.02 s: more than 1 s after it from 2.03 s
            EXPECT_NEAR(t0, 2.04, 1e-9);
            EXPECT_EQ(L.WaitFlag, 0);
        }
        QORDrv_LongDynDelete(drv);
    }
}

TEST_F(QORDrvStart, WheelsImposeTheEngineSpeedThroughTheGear)
{
    // Manual box rolling at 5 m/s in second gear (ratio 2, differential 4, wheel 0.3 m), the
    // engine speed rising at 30 rad/s^2: the imposed speed is v i iG / R = 133.3 rad/s, the
    // speed difference across the clutch is what the engine turns above it, the rate is 30.
    p.GearBoxKind = 1;
    p.nFGears = 4;
    p.iFGear[1] = 3.5;
    p.iFGear[2] = 2;
    p.iDiff = 4;
    p.rWheel = 0.3;
    d->Dr.GearNo = 2;
    init();
    ASSERT_EQ(d->ManualShift, 1);
    tQORDrvLong &L = d->Long;
    L.vx_l = L.vTarget = L.vPro = 5;
    for (int i = 1; i <= 200; i++) {
        d->Dr.nEngine = 150 + 30 * 0.01 * i;
        step(0.01 * i, 1);
    }
    const double n = 5 * 4 * 2 / 0.3;
    EXPECT_NEAR(L.iGearCur, 2, 1e-12);
    EXPECT_NEAR(L.nEngineVact, n, 1e-9);
    EXPECT_NEAR(L.nEngineVactPro, n, 1e-9);
    EXPECT_NEAR(L.nClutchInOut, d->Dr.nEngine - n, 1e-9);
    EXPECT_NEAR(L.vnEngine, 30, 1e-6);
    EXPECT_EQ(L.DecShiftStart, 0); // rolling: no start
    QORDrv_LongDynDelete(drv);
}

} // namespace
