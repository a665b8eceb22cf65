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
        return setUpDriver(drv, EvalHost::read, car);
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
    EvalHost::fill = pedalCarParams;
    TestRoad road = TestRoad::bend(150, 40, 90, 250);
    Car car;
    ASSERT_EQ(start(road, car), 0);
    d->Long.ControlMode = LongCtrlFuncCourse;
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

// A stadium loop (TestRoad::stadium: two straights of a, two half circles of radius R, the
// loop beginning half way round one half circle at the origin, heading along x).
struct Stadium {
    double a, R;
    double half() const { return M_PI * R; }
    double length() const { return 2 * (a + half()); }
    // where a point lies along the loop, from its geometry alone (centres (0, R), (0, R + a))
    double coord(double x, double y) const
    {
        if (y > R + a) return half() / 2 + a + R * atan2(y - R - a, x);
        if (y >= R) return x > 0 ? half() / 2 + (y - R) : half() / 2 + a + half() + (R + a - y);
        double phi = atan2(y - R, x) + M_PI / 2; // 0 at the start, growing along the loop
        if (phi < 0) phi += 2 * M_PI;
        return x >= 0 ? R * phi : length() - R * (2 * M_PI - phi);
    }
    // The host's speed: vS on the straights, vC in the half circles, cosine ramps of 60 m
    // before and after them on the straights; s may run on over the laps.
    double vS = 15, vC = 9;
    double speed(double s, double *dvds) const
    {
        const double h = half(), u0 = std::fmod(std::fmod(s - h / 2, length()) + length(), length());
        const double u = std::fmod(u0, a + h); // 0 .. a straight, a .. a + h circle
        auto ramp = [&](double s0, double v0, double v1) {
            const double w = (u - s0) / 60;
            *dvds = (v1 - v0) * M_PI / 120 * sin(M_PI * w);
            return v0 + (v1 - v0) * (1 - cos(M_PI * w)) / 2;
        };
        *dvds = 0;
        if (u < 60) return ramp(0, vC, vS);
        if (u < a - 60) return vS;
        if (u < a) return ramp(a - 60, vS, vC);
        return vC;
    }
};
const Stadium *lapLoop = nullptr;
int lapSpeedFn(void *, tQORDrvVelFuncRec *rec, int, double)
{
    double g;
    rec->v = lapLoop->speed(rec->s, &g);
    rec->ax = rec->v * g;
    return 0;
}

TEST_F(QORDrvEvalLong, LapDrivingBrakesForEveryBendAndTimesTheLaps)
{
    // Two laps and into the third of a 1103 m stadium loop (straights of 300 m, half circles of 80 m) with
    // lap driving on; the host's velocity function asks 15 m/s on the straights and 9 m/s in the
    // bends, the same drop of 6 m/s over 60 m as on the open course above, so the same bound of
    // 3.5 km/h holds, on every lap. The host's coordinate is the driver's own (the in/out course
    // coordinate), which goes back by a lap when the lap wraps.
    EvalHost::fill = [](tQORDrvParam *p) {
        pedalCarParams(p);
        p->Course.LapDriving = 1;
        p->Vel.CruisingSpeed = 25; // the run-up of the lap connection, as the benchmarks'
    };
    const Stadium loop{300, 80};
    lapLoop = &loop;
    struct Reset {
        ~Reset() { lapLoop = nullptr; }
    } reset;
    TestRoad road = TestRoad::stadium(loop.a, loop.R);
    Car car;
    car.v = loop.vC; // it starts in the middle of a bend
    ASSERT_EQ(start(road, car), 0);
    ASSERT_EQ(d->Road->LapFlag, 1);
    d->Long.ControlMode = LongCtrlFuncCourse;
    d->Long.VelFunc.fn = lapSpeedFn;
    const double L = loop.length(), dt = 0.01;
    double dist = 0, worstDv = 0, g;
    double brakeLap[3] = {0, 0, 0};
    double tWrap = -1, distWrap = 0, tLapCar = 0, distLapCar = 0;
    int laps = 0, i = 1;
    for (; i <= 40000 && dist < 2 * L + 450; i++) {
        car.toHost(drv, dt * i);
        ASSERT_EQ(QORDrv_Eval(drv), 0) << "cycle " << i;
        ASSERT_TRUE(drv->Gas == 0 || drv->Brake == 0) << i;
        car.step(drv->StWhlAngle, drv->Gas, drv->Brake, dt);
        dist += car.v * dt;
        if (d->Lat.Laps != laps) {
            laps = d->Lat.Laps;
            if (tWrap >= 0) tLapCar = dt * i - tWrap, distLapCar = dist - distWrap;
            tWrap = dt * i;
            distWrap = dist;
        }
        brakeLap[std::min(laps, 2)] = std::max(brakeLap[std::min(laps, 2)], drv->Brake);
        if (i > 300) worstDv = std::max(worstDv, fabs(car.v - loop.speed(loop.coord(car.x, car.y), &g)));
    }
    ASSERT_GE(dist, 2 * L + 450) << "driven two laps and into the first bend of the third";
    for (int k = 0; k < 3; k++) EXPECT_GT(brakeLap[k], 0.02) << "it brakes for the bends of lap " << k;
    EXPECT_LT(worstDv, 3.5 / 3.6) << "largest speed deviation from the host's speed [m/s]";
    EXPECT_EQ(d->Lat.Laps, 2);
    // the host's function is asked with the laps driven added: its coordinate runs on
    EXPECT_GT(d->Long.VelFunc.s, 2 * L + 400);
    // the lap between the two wraps: one lap length driven, its time that length over the mean
    // speed, and about the time the host's speeds ask for, the integral of ds / v
    EXPECT_NEAR(distLapCar, L, 0.01 * L);
    double tProfile = 0;
    for (double s = 0; s < L; s += 0.01) tProfile += 0.01 / loop.speed(s + 0.005, &g);
    EXPECT_NEAR(d->Lat.tLap, L / (distLapCar / tLapCar), 0.01 * d->Lat.tLap);
    EXPECT_NEAR(d->Lat.tLap, tProfile, 0.02 * tProfile);
}

class QORDrvStart : public QORDrvLongTest {
  protected:
    void init()
    {
        QORDrvLongTest::init();
        QORDrv_LongDynInitCont(drv);
    }
    // One evaluation of the starting logic at t, timed as the evaluation frame does, framed as
    // the longitudinal cycle frames it, with the start's pedal rule, which the pedal controller
    // runs later in the cycle.
    void step(double t, int accepted)
    {
        if (accepted) d->tLastAcc = d->tLastEval;
        d->dt = t - d->tLastAcc;
        d->rdt = 1 / d->dt;
        d->t = d->tLastEval = t;
        d->Accepted = accepted;
        if (accepted) Input2Driver_AcceptedOnly(d); // the host's gear request among the inputs
        qorDrv_LongDynStartStepBegin(drv);
        QORDrv_LongDynStartingLogic(drv);
        qorDrv_LongDynStartPedal(drv);
        qorDrv_LongDynStartStepEnd(drv);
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
            ASSERT_EQ(L.DecShiftStart, StartWaiting) << t;
            ASSERT_NEAR(L.tStartBegin, 0.01, 1e-12);
            if (L.WaitFlag == WaitReady)
                tReady = t;
            else
                ASSERT_EQ(L.WaitFlag, WaitNotReady) << t;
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
        L.ControlMode = LongCtrlFuncCourse;
        L.DriveMode = cs.mode;
        d->Dr.WaitFlag = cs.waitReq;
        L.vPro = L.vTarget = 5;
        double t4 = -1, t5 = -1, t0 = -1;
        for (int i = 1; i <= 400; i++) {
            double t = 0.01 * i;
            L.vx_l = t < 1.5 || cs.wait >= 0 ? 0 : 4;
            int before = L.DecShiftStart;
            step(t, 1);
            if (before == 1 && L.DecShiftStart == StartNoClutch) t4 = t;
            if (before == 4 && L.DecShiftStart == StartNoClutchRun) t5 = t;
            if (before == 5 && L.DecShiftStart == StartNone) t0 = t;
        }
        if (cs.wait >= 0) {
            EXPECT_EQ(L.DecShiftStart, StartWaiting);
            EXPECT_EQ(L.WaitFlag, cs.wait);
            EXPECT_EQ(t4, -1);
        } else {
            EXPECT_NEAR(t4, 1.02, 1e-9);
            EXPECT_NEAR(t5, 1.03, 1e-9);
            EXPECT_NEAR(L.vStart, p.Knowl.Long.vIdle, 1e-12);
            ASSERT_LT(L.vStart, 4);
            // state 5 began with last accepted step 1.02 s: more than 1 s after it from 2.03 s
            EXPECT_NEAR(t0, 2.04, 1e-9);
            EXPECT_EQ(L.WaitFlag, WaitNone);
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
    // the profile asks 5 m/s at the preview point, the gear shifting's look-ahead 6 m/s: the
    // look-ahead engine speed is the one at the gear shifting's speed
    L.vx_l = L.vTarget = L.vPro = 5;
    L.DecShift.vPro = 6;
    for (int i = 1; i <= 200; i++) {
        d->Dr.nEngine = 150 + 30 * 0.01 * i;
        step(0.01 * i, 1);
    }
    const double n = 5 * 4 * 2 / 0.3;
    EXPECT_NEAR(L.iGearCur, 2, 1e-12);
    EXPECT_NEAR(L.nEngineVact, n, 1e-9);
    EXPECT_NEAR(L.nEngineVactPro, 6 * 4 * 2 / 0.3, 1e-9);
    EXPECT_NEAR(L.nClutchInOut, d->Dr.nEngine - n, 1e-9);
    EXPECT_NEAR(L.vnEngine, 30, 1e-6);
    EXPECT_EQ(L.DecShiftStart, StartNone); // rolling: no start
    QORDrv_LongDynDelete(drv);
}

} // namespace

namespace {

// ---- Starts from rest in the whole evaluation, the car with its power train ----

constexpr double Rpm = M_PI / 30;

struct StartHost {
    static inline std::function<void(tQORDrvParam *)> fill;
    static int read(tQORDrvParam *p)
    {
        p->AccTStep = 1;
        p->GearBoxKind = 1;
        p->nFGears = 5;
        const double iF[] = {3.6, 2.1, 1.4, 1.0, 0.8};
        for (int g = 1; g <= 5; g++) {
            p->iFGear[g] = iF[g - 1];
            p->DecShift.nEngine.Limits.Min[g] = 1100 * Rpm;
            p->DecShift.nEngine.Limits.Max[g] = 4300 * Rpm;
        }
        p->nBGears = 1;
        p->iBGear[1] = 3.6;
        p->iDiff = 4;
        p->rWheel = 0.3;
        p->Knowl.Long.BrakePedalFMax = 1; // brake 0 .. 1 like the accelerator
        if (fill) fill(p);
        return 0;
    }
};

// The host's speed wish: vWish everywhere (the course is long enough).
struct Wish {
    static inline double v = 6;
    static int fn(void *, tQORDrvVelFuncRec *rec, int, double)
    {
        rec->v = v;
        rec->ax = 0;
        return 0;
    }
};

// What a run of the start shows.
struct StartTrace {
    double tGear = -1;      // first time a gear is in
    double clutchAtGear = -1;
    double tMove = -1;      // first time the car rolls (1 cm/s)
    double nMinEngaged = 1e9; // lowest engine speed once the clutch bites until the start is over
    double tDone = -1;      // the start is over (state 0 again)
    double t2 = -1, t4 = -1; // the clutch engagement, the start without clutch begins
    int startMax = 0;
    bool stalled = false;
    bool seen4 = false, seen5 = false, seen2 = false;
};

class QORDrvStartRun : public QORDrvTest {
  protected:
    void TearDown() override
    {
        if (drv) QORDrv_Finish(drv);
        drv = nullptr;
        StartHost::fill = nullptr;
        Wish::v = 6;
        QORDrvTest::TearDown();
    }
    int start(TestRoad &road, QORDrvTestCarPT &car)
    {
        road.use();
        drv = QORDrv_New();
        d = qorDrv(drv);
        tQORDrvConfig c = TestRoad::config(StartHost::read);
        if (int rc = QORDrv_Config(drv, &c)) return rc;
        if (int rc = QORDrv_ParamRead(drv, "TestRun")) return rc;
        if (int rc = QORDrv_RoadGet(drv)) return rc;
        car.toHostPT(drv, 0);
        drv->SetGearNo = -99;
        drv->StWhlAngleIn = 0;
        if (int rc = QORDrv_Init(drv, 0)) return rc;
        d->Long.ControlMode = LongCtrlFuncCourse;
        d->Long.VelFunc.fn = Wish::fn;
        return 0;
    }
    // One cycle at t: host values in, the driver, the car on the driver's actuators.
    void cycle(QORDrvTestCarPT &car, double t, StartTrace &tr)
    {
        car.toHostPT(drv, t);
        ASSERT_EQ(QORDrv_Eval(drv), 0) << t;
        const tQORDrvLong &L = d->Long;
        int gear = d->ManualShift ? (int)lround(drv->GearNoOut) : (car.v < -1e-3 ? -1 : 1);
        if (tr.tGear < 0 && gear != 0) {
            tr.tGear = t;
            tr.clutchAtGear = drv->Clutch;
        }
        tr.startMax = std::max(tr.startMax, L.DecShiftStart);
        if (tr.t2 < 0 && L.DecShiftStart == StartEngaging) tr.t2 = t;
        if (tr.t4 < 0 && L.DecShiftStart == StartNoClutch) tr.t4 = t;
        tr.seen2 |= L.DecShiftStart == StartEngaging;
        tr.seen4 |= L.DecShiftStart == StartNoClutch;
        tr.seen5 |= L.DecShiftStart == StartNoClutchRun;
        if (L.DecShiftStart == StartEngaging && L.DecShiftState == DecClutchIn)
            tr.nMinEngaged = std::min(tr.nMinEngaged, car.n);
        if (tr.tDone < 0 && tr.startMax > 1 && L.DecShiftStart == StartNone) tr.tDone = t;
        if (d->ManualShift) car.stepPT(drv->StWhlAngle, drv->Gas, drv->Brake, drv->Clutch, gear, 0.01);
        else car.step(drv->StWhlAngle, drv->Gas, drv->Brake, 0.01); // one fixed ratio, no clutch
        if (tr.tMove < 0 && fabs(car.v) > 0.01) tr.tMove = t;
        tr.stalled |= car.stalled;
    }
    tQORDrvDr *drv = nullptr;
    tQORDrv *d = nullptr;
};

TEST_F(QORDrvStartRun, ManualBoxWaitsTakesFirstGearAndLetsTheClutchInWithoutStalling)
{
    // Standing in neutral, engine idling, clutch out; the host wants 6 m/s. The driver presses
    // the clutch (0.2 s filter: fully down after about 1 s), waits its reaction time from the
    // preparation at 0.01 s, puts first gear in with the clutch down, raises the engine to the
    // start speed and lets the clutch in: the car moves no earlier than the wait, the engine
    // never falls below 90 % of idle while the clutch bites, and the car then drives at 6 m/s.
    struct {
        double tStart;
    } cases[] = {{2}, {0.5}, {0}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.tStart);
        StartHost::fill = [&](tQORDrvParam *p) { p->Long.tStart = cs.tStart; };
        TestRoad road = TestRoad::straight(600);
        QORDrvTestCarPT car;
        ASSERT_EQ(start(road, car), 0);
        ASSERT_EQ(d->ManualShift, 1);
        StartTrace tr;
        for (int i = 1; i <= 2500; i++) {
            cycle(car, 0.01 * i, tr);
            if (HasFatalFailure()) return;
        }
        const double wait = std::max(0.1, cs.tStart);
        EXPECT_GE(tr.clutchAtGear, 0.99) << "the gear goes in with the clutch down";
        EXPECT_GT(tr.tGear, 0.01) << "first gear comes after the clutch is down";
        EXPECT_GT(tr.tMove, 0.01 + wait) << "standing through the reaction time";
        // prepared at 0.01 s; ready in the step after the last accepted step lies the wait after
        // it, and only with the clutch down (0.2 s filter towards 1.25: down after about 0.2 s)
        EXPECT_GE(tr.t2, 0.02 + wait - 1e-9);
        EXPECT_LE(tr.t2, 0.02 + std::max(wait, 0.3) + 1e-9);
        EXPECT_TRUE(tr.seen2) << "the clutch engagement ran";
        EXPECT_FALSE(tr.stalled);
        EXPECT_GT(tr.nMinEngaged, 0.9 * car.nIdle) << "engine speed while the clutch bites";
        EXPECT_GT(tr.tDone, 0) << "the start ended";
        EXPECT_NEAR(car.v, 6, 0.3) << "the wished speed reached";
        EXPECT_LT(drv->Clutch, 1e-6) << "the clutch is in";
        QORDrv_Finish(drv);
        drv = nullptr;
        QORDrv_InitMemoryInUse();
    }
}

// The start's values by number (the host's "Driver.Debug.DecShift." group) as the manual start
// from rest moves them: the start state (186) from 0 through 1 and 2 back to 0, the shift state
// (187) through the engagement (5); the start engine speed (182) is idle plus the start offset,
// the engine speed the engagement began at (183) the host's as it began; the speed at which the
// start gear turns the engine at the start speed (181) is R n_goal / (i_diff i_1) while the
// start waits; the engine speed the wheels impose (178) is v i_diff i_g / R of the car, so that
// the clutch's slip speed (180) is the engine's minus it, and 0 once the clutch is in; the
// clutch's release speed and factor (184, 185) move while it is let in; the engine-speed
// look-ahead (176) ends at the engine speed of the car driving on.
TEST_F(QORDrvStartRun, StartValuesByNumberFollowTheStart)
{
    TestRoad road = TestRoad::straight(600);
    QORDrvTestCarPT car;
    ASSERT_EQ(start(road, car), 0);
    ASSERT_EQ(d->ManualShift, 1);
    const auto val = [&](int no) {
        const void *p = QORDrv_GetValsAdr(drv, no);
        if (!p) ADD_FAILURE() << "no value " << no;
        return p ? *static_cast<const double *>(p) : NAN;
    };
    const auto ival = [&](int no) {
        const void *p = QORDrv_GetValsAdr(drv, no);
        if (!p) ADD_FAILURE() << "no value " << no;
        return p ? *static_cast<const int *>(p) : -99999;
    };
    const tQORDrvParam &P = d->Prm;
    const double nGoal = P.DecShift.nEngineIdle + P.Knowl.Long.StartRpmOffset;
    StartTrace tr;
    int startSeen = 0, stateSeen = 0, bad = 0;
    double nAtEngage = -1, kpsvmMax = 0, kpsvfMax = 0, vStartWaiting = -1;
    for (int i = 1; i <= 2500; i++) {
        const double nHost = car.n;
        cycle(car, 0.01 * i, tr);
        if (HasFatalFailure()) return;
        const int st = ival(186), sh = ival(187);
        startSeen |= 1 << st;
        stateSeen |= 1 << sh;
        if (nAtEngage < 0 && st == StartEngaging && sh == DecClutchIn) nAtEngage = nHost;
        if (st == StartWaiting && d->Long.iGearCur != 0) vStartWaiting = val(181);
        kpsvmMax = std::max(kpsvmMax, std::fabs(val(184)));
        kpsvfMax = std::max(kpsvfMax, std::fabs(val(185)));
        // the slip speed across the clutch, once a gear is in (the car rolls): the engine's less
        // what the wheels impose
        if (std::fabs(car.v) > 0.01 && std::fabs(val(180) - (drv->nEngine - val(178))) > 1e-9 && bad++ < 5)
            ADD_FAILURE() << "slip speed at " << 0.01 * i;
    }
    EXPECT_EQ(startSeen & 0b111, 0b111) << "start states 0, 1 and 2";
    EXPECT_EQ(ival(186), StartNone) << "the start is over";
    EXPECT_TRUE(stateSeen & (1 << DecClutchIn)) << "the engagement ran";
    EXPECT_NEAR(val(182), nGoal, 1e-9);
    ASSERT_GT(nAtEngage, 0) << "the engagement began";
    EXPECT_EQ(val(183), nAtEngage) << "the engine speed the engagement began at";
    EXPECT_NEAR(vStartWaiting, d->Long.rWheel * nGoal / (d->Long.iDiff * car.iF[1]), 1e-9);
    EXPECT_GT(kpsvmMax, 0);
    EXPECT_GT(kpsvfMax, 0);
    // driving on with the clutch in: the engine turns with the wheels
    const double nWheels = car.v * car.iDiff * car.ratio(car.gear) / car.r;
    EXPECT_LT(drv->Clutch, 1e-6);
    EXPECT_NEAR(val(178), nWheels, 0.002 * nWheels);
    EXPECT_NEAR(val(180), 0, 0.002 * nWheels);
    EXPECT_NEAR(val(176), nWheels, 0.01 * nWheels);
}

} // namespace

namespace {

TEST_F(QORDrvStartRun, WithoutClutchTheStartRunsThroughItsTwoStates)
{
    // A battery-electric car (gearbox kind without clutch, one fixed ratio): prepared at 0.01 s,
    // ready after Long.tStart 1 s, the start proper (state 4) begins at 1.02 s, state 5 one
    // step later once the controller is re-initialised; the start ends once the car rolls
    // faster than the idle speed 1 s after that, and the car reaches 6 m/s.
    StartHost::fill = [](tQORDrvParam *p) {
        p->GearBoxKind = 0;
        p->PTKind = 8;
        p->Long.tStart = 1;
    };
    TestRoad road = TestRoad::straight(600);
    QORDrvTestCarPT car;
    ASSERT_EQ(start(road, car), 0);
    ASSERT_EQ(d->ManualShift, 0);
    StartTrace tr;
    double t5 = -1;
    for (int i = 1; i <= 2000; i++) {
        bool was4 = d->Long.DecShiftStart == StartNoClutch;
        cycle(car, 0.01 * i, tr);
        if (HasFatalFailure()) return;
        if (was4 && d->Long.DecShiftStart == StartNoClutchRun) t5 = 0.01 * i;
        if (tr.t4 < 0) {
            ASSERT_EQ(car.v, 0) << "standing until the start";
        }
    }
    EXPECT_NEAR(tr.t4, 1.02, 1e-9);
    EXPECT_NEAR(t5, 1.03, 1e-9);
    EXPECT_FALSE(tr.seen2) << "no clutch engagement";
    EXPECT_GT(tr.tDone, 2.03 - 1e-9);
    EXPECT_NEAR(car.v, 6, 0.3);
    EXPECT_EQ(drv->Clutch, 0);
}

TEST_F(QORDrvStartRun, AtAStopTheDriverHoldsTheCarAndStartsAgain)
{
    // Driving at 6 m/s, the host wishes 0 from 12 s and 6 again from 20 s. Standing, the parking
    // brake holds. With the neutral time -1 the gear stays in with
    // the clutch down; with 0.5 s the driver takes neutral (state 6) and lets the clutch out.
    // Either way it starts again, without stalling, to 6 m/s.
    struct {
        double tNeutral;
        int gearStanding;
    } cases[] = {{-1, 1}, {0.5, 0}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.tNeutral);
        StartHost::fill = [&](tQORDrvParam *p) {
            p->Long.tStart = 0.5;
            p->DecShift.tSSNeutralGear = cs.tNeutral;
        };
        TestRoad road = TestRoad::straight(800);
        QORDrvTestCarPT car;
        ASSERT_EQ(start(road, car), 0);
        StartTrace tr;
        int standingChecked = 0;
        for (int i = 1; i <= 3200; i++) {
            double t = 0.01 * i;
            Wish::v = t >= 12 && t < 20 ? 0 : 6;
            if (i == 1200) {
                EXPECT_NEAR(car.v, 6, 0.3) << "driving before the stop";
            }
            cycle(car, t, tr);
            if (HasFatalFailure()) return;
            if (t > 17 && t < 20) {
                // standing: held by the parking brake, in gear with the clutch down or in neutral
                standingChecked++;
                ASSERT_EQ(car.v, 0) << t;
                ASSERT_EQ(d->Long.DecShiftStart, StartWaiting) << t;
                ASSERT_GT(drv->BrakePark, 0.99) << t;
                ASSERT_EQ(lround(drv->GearNoOut), cs.gearStanding) << t;
                if (cs.gearStanding) ASSERT_EQ(drv->Clutch, 1) << t;
                else ASSERT_LT(drv->Clutch, 0.01) << t;
                ASSERT_EQ(d->Long.NeutralState, cs.gearStanding ? 0 : 3) << t;
            }
        }
        EXPECT_GT(standingChecked, 0);
        EXPECT_FALSE(tr.stalled);
        EXPECT_NEAR(car.v, 6, 0.3) << "driving again after the stop";
        EXPECT_EQ(lround(drv->GearNoOut), 1);
        EXPECT_LT(drv->Clutch, 1e-6);
        QORDrv_Finish(drv);
        drv = nullptr;
        QORDrv_InitMemoryInUse();
    }
}

} // namespace

namespace {

TEST_F(QORDrvStartRun, InReverseAfterAStop)
{
    // Driving forward at 4 m/s, then the maneuver asks for reverse (drive mode 3) at 2 m/s from
    // 10 s. Still rolling forward, the driver stops first (braking in first gear, the clutch
    // down as the engine nears idle); below the minimum speed it takes the reverse gear with the
    // clutch down, the parking brake holds the car, and it drives backwards without stalling.
    StartHost::fill = [](tQORDrvParam *p) { p->Long.tStart = 0.5; };
    TestRoad road = TestRoad::straight(800);
    QORDrvTestCarPT car;
    ASSERT_EQ(start(road, car), 0);
    StartTrace tr;
    double tStand = -1, tRev = -1, clutchAtRev = -1, vRevMin = 0;
    for (int i = 1; i <= 2500; i++) {
        double t = 0.01 * i;
        int mode = t >= 10 ? 3 : 0;
        Wish::v = mode ? 2 : 4;
        d->Long.DriveMode = drv->DriveMode = mode;
        drv->Accel = 2, drv->Decel = 3; // the maneuver's limits
        cycle(car, t, tr);
        if (HasFatalFailure()) return;
        if (mode && tStand < 0 && car.v == 0) tStand = t;
        if (mode && tRev < 0 && lround(drv->GearNoOut) == -1) {
            tRev = t;
            clutchAtRev = drv->Clutch;
            EXPECT_LE(car.v, 1 / 3.6) << "reverse only below the minimum speed of 1 km/h";
        }
        if (mode) vRevMin = std::min(vRevMin, car.v);
        if (mode && tStand < 0) {
            ASSERT_GE(car.v, 0) << "stops first";
        }
    }
    EXPECT_GT(tStand, 10);
    EXPECT_GT(tRev, 10);
    EXPECT_GE(clutchAtRev, 0.99) << "the reverse gear goes in with the clutch down";
    EXPECT_FALSE(tr.stalled);
    EXPECT_LT(car.v, -1) << "driving backwards";
    EXPECT_GT(vRevMin, -3) << "no faster backwards than asked, within 1 m/s";
}

TEST_F(QORDrvStartRun, AnUnacceptedRepeatGivesIdenticalOutputs)
{
    // Through a whole start every step is evaluated a second time, not accepted, from the same
    // host record: pedals, clutch, gear and parking brake come out bit for bit the same. With the
    // manual box the start runs through waiting, clutch down, engine rising, clutch let in and
    // the hand-over (states 0 to 3), without clutch through states 4 and 5.
    struct {
        int kind, states;
    } cases[] = {{1, 0b1111}, {0, 0b110011}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.kind);
        StartHost::fill = [&](tQORDrvParam *p) {
            p->Long.tStart = 0.5;
            p->GearBoxKind = cs.kind;
        };
        TestRoad road = TestRoad::straight(600);
        QORDrvTestCarPT car;
        ASSERT_EQ(start(road, car), 0);
        int states = 0;
        for (int i = 1; i <= 1000; i++) {
            double t = 0.01 * i;
            car.toHostPT(drv, t);
            const tQORDrvDr in = *drv;
            ASSERT_EQ(QORDrv_Eval(drv), 0);
            const tQORDrvDr out = *drv;
            states |= 1 << d->Long.DecShiftStart;
            *drv = in;
            drv->accepted = 0;
            ASSERT_EQ(QORDrv_Eval(drv), 0);
            ASSERT_EQ(drv->Gas, out.Gas) << t;
            ASSERT_EQ(drv->Brake, out.Brake) << t;
            ASSERT_EQ(drv->Clutch, out.Clutch) << t;
            ASSERT_EQ(drv->GearNoOut, out.GearNoOut) << t;
            ASSERT_EQ(drv->BrakePark, out.BrakePark) << t;
            if (cs.kind) {
                car.stepPT(drv->StWhlAngle, drv->Gas, drv->Brake, drv->Clutch,
                           (int)lround(drv->GearNoOut), 0.01);
            } else {
                car.step(drv->StWhlAngle, drv->Gas, drv->Brake, 0.01);
            }
        }
        EXPECT_EQ(states, cs.states) << "the start states that ran";
        EXPECT_NEAR(car.v, 6, 0.5);
        QORDrv_Finish(drv);
        drv = nullptr;
        QORDrv_InitMemoryInUse();
    }
}

} // namespace

namespace {

// ---- The start laws alone, against values worked out by hand ----

class QORDrvStartLaws : public QORDrvStart {
  protected:
    // Manual box with idle 100 rad/s, start offset 50 rad/s, in start state 2 at shift state s
    // with the engagement begun at clutch c0 and engine speed 120 rad/s; standing, profile
    // speed 5 m/s.
    void engaging(int s, double c0)
    {
        p.GearBoxKind = 1;
        p.DecShift.nEngineIdle = 100;
        p.Knowl.Long.StartRpmOffset = 50;
        init();
        tQORDrvLong &L = d->Long;
        L.DecShiftStart = StartEngaging;
        L.DecShiftState = s;
        L.Clutch = L.ClutchInt = L.ClutchIntAcc = L.ClutchStart = c0;
        QORDrv_TPInit(&L.ClutchTP, c0);
        L.StartnEngine = 120;
        L.vPro = 5;
        L.vx_l = L.ax_l = 0;
        L.nEngineVact = 0;
        L.vnEngine = 0;
        d->t = d->tLastAcc = 1;
        d->dt = 0.01;
        d->Accepted = 1;
    }
    // The clutch increment of one step of the engagement law.
    double clutchRate()
    {
        double before = d->Long.ClutchIntAcc;
        qorDrv_LongDynStartClutch(drv);
        return (d->Long.ClutchInt - before) / d->dt;
    }
};

TEST_F(QORDrvStartLaws, EngineBelowIdlePressesTheClutchAgainEverMoreGently)
{
    // Shift state 3 (b = 0 before the guards), engine at 0.9 idle = 90 rad/s: the stall guard
    // asks for 10 (0.95 - 0.9) / 0.95 = 0.526 per second; the release part with the look-ahead
    // short of the profile speed is - (n - 0) / n kpsvf, and kpsvf starts at 0 (filter of 2 s
    // from 0 towards 1.5: 1.5 dt / 2.01 in its first stage, doubled less the second stage).
    // Pressed beyond where the engagement began the rate falls by 10 per unit of clutch travel,
    // to 1 % from 0.099 above it on.
    const double guard = 10 * (0.95 - 0.9) / 0.95;
    struct {
        double above; // clutch above where the engagement began
        double factor;
    } cases[] = {{0, 1}, {0.05, 0.5}, {0.09, 0.1}, {0.099, 0.01}, {0.2, 0.01}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.above);
        engaging(3, 0.5);
        tQORDrvLong &L = d->Long;
        d->Dr.nEngine = 90;
        L.c = 0;
        L.Clutch = 0.5 + cs.above; // the output, the integrator started at 0.5
        QORDrv_TPInit(&L.ClutchTP, L.Clutch);
        double rate = clutchRate();
        if (cs.above == 0) {
            // the guard less the release part: kpsvf after one step of its filter
            EXPECT_GT(rate, guard * 0.99);
            EXPECT_LE(rate, guard + 1e-9);
        } else {
            EXPECT_NEAR(rate, guard * cs.factor, 1e-6 + 0.01 * guard * cs.factor);
        }
        ASSERT_GT(rate, 0) << "pressed";
        QORDrv_LongDynDelete(drv);
    }
}

TEST_F(QORDrvStartLaws, BrakingDriverPressesTheClutchWhileItSlips)
{
    // The clutch slips (imposed speed 0 against 150 rad/s): with the brake at -0.05 the clutch
    // goes down by dt (stop order) or 0.1 dt per step; at -0.015 by (0.015 - 0.01) 10 dt.
    struct {
        double c;
        int mode;
        double rate;
    } cases[] = {{-0.05, 2, 1}, {-0.05, 0, 0.1}, {-0.015, 0, 0.05}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.c * 100 + cs.mode);
        engaging(5, 0.6);
        d->Dr.nEngine = 150;
        d->Long.c = cs.c;
        d->Long.DriveMode = cs.mode;
        EXPECT_NEAR(clutchRate(), cs.rate, 1e-9);
        QORDrv_LongDynDelete(drv);
    }
}

TEST_F(QORDrvStartLaws, WaitingBrakeFollowsACreepingCar)
{
    // After the reaction time, holding: a car creeping at 0.05 km/h with the brake at -0.3 gets
    // 10 v dt more brake per step; at 0.007 km/h the brake stays; below 0.005 km/h it eases by
    // v dt. The brake here comes only from the holding law (no target ahead, no deceleration).
    const double kmh = 1 / 3.6;
    struct {
        double v, dc;
    } cases[] = {{0.05 * kmh, -10 * 0.05 * kmh * 0.01}, {0.007 * kmh, 0}, {0.004 * kmh, 0.004 * kmh * 0.01}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.v);
        p.GearBoxKind = 0;
        init();
        tQORDrvLong &L = d->Long;
        L.DecShiftStart = StartWaiting;
        L.WaitFlag = WaitNotReady;
        L.StartThrottleOfs = -0.3;
        L.tShift = -10; // long after the reaction time
        d->t = d->tLastAcc = 1;
        d->Accepted = 1; // a step's first evaluation: it keeps the held brake as it starts
        L.vx_l = cs.v;
        L.ax_l = 0;
        L.DevVelPro = 0;
        L.c = L.c_prev = -0.3;
        qorDrv_LongDynStartPedal(drv);
        EXPECT_NEAR(L.c, -0.3 + cs.dc, 1e-12);
        EXPECT_EQ(L.ReInitPending, 1);
        QORDrv_LongDynDelete(drv);
    }
}

TEST_F(QORDrvStartLaws, StartThrottleRateWithAndWithoutEngineDeadTime)
{
    // Start state 2, shift state 1, engine 100 rad/s, look-ahead 200 rad/s, no rise: the raw
    // accelerator rate is (200 - 100) g / 200 with the gain ramp g after one step (filter of
    // 0.1 s from 0.001 towards 1). Without dead time and the accelerator above 0.1 the rate is
    // filtered with 0.01 s and not scaled by the gain constp; with a dead time of 0.2 s the rate
    // stands still (0) inside the dead time.
    struct {
        double dead, cPrev, tDeadAgo;
        bool still;
    } cases[] = {{0, 0.2, 1, false}, {0.2, 0.2, 0.1, true}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.dead);
        p.GearBoxKind = 1;
        p.Knowl.Long.tPreEngDead = cs.dead;
        init();
        tQORDrvLong &L = d->Long;
        L.DecShiftStart = StartEngaging;
        L.DecShiftState = DecClutchDown;
        d->t = d->tLastAcc = 2;
        d->Accepted = 1;
        d->Dr.nEngine = 100;
        L.vnEngine = 0;
        L.nEnginePro = 200;
        L.AccBrakeControl = 1;
        L.constp = 3;
        L.Clutch = 1;
        L.c = L.c_prev = cs.cPrev;
        L.tStartDead = 2 - cs.tDeadAgo;
        QORDrv_TPInit(&L.StartGainTP, 0.001);
        QORDrv_TPInit(&L.StartRateTP, 0);
        tQORDrvTP g = L.StartGainTP;
        double gain = qorDrv_LowPass2(&g, 1, 0.01, 0.1, 1);
        tQORDrvTP r = L.StartRateTP;
        double rate = qorDrv_LowPass2(&r, cs.still ? 0 : 100 * gain / 200, 0.01, cs.still ? 0.1 : 0.01, 1);
        qorDrv_LongDynStartPedal(drv);
        EXPECT_NEAR(L.StartRate, rate, 1e-12);
        EXPECT_NEAR(L.c, cs.cPrev + 0.01 * rate, 1e-12);
        if (cs.still) {
            EXPECT_EQ(L.c, cs.cPrev);
        }
        QORDrv_LongDynDelete(drv);
    }
}

TEST_F(QORDrvStartLaws, ARejectedStepAndItsRepeatGiveWhatOneAcceptedStepGivesOnTheStartPedals)
{
    // A drive-off without start offset on the start throttle (start state 2, shift state 1,
    // engine 100 rad/s, look-ahead 200 rad/s), run by driver a on accepted steps of 10 ms and by
    // driver b with every step first rejected, 15 ms long, with the clutch still closed (above
    // 0.99: the accelerator is held, the gain ramp and rate filter stand), then repeated as a's
    // with the clutch open, for the first 0.1 s. Left as the rejected step left them, the
    // repeat's filters start from a step before (they commit their start only when they run);
    // each repeat gives a's gain, rate, dead-time start and accelerator bit for bit, and the
    // accepted steps after them as well, 0.5 s on.
    tQORDrvDr *drvB = QORDrv_New();
    tQORDrv *b = qorDrv(drvB);
    p.GearBoxKind = 1;
    p.Knowl.Long.StartRpmOffset = 0;
    p.Knowl.Long.tPreEngDead = 0.05;
    for (tQORDrv *x : {d, b}) {
        QORDrv_ParamSet(&x->Dr, &p);
        x->t = x->tLastEval = x->tLastAcc = 0;
        x->dt = 0.01;
        x->rdt = 100;
        QORDrv_LongDynInit(&x->Dr);
        QORDrv_LongDynInitCont(&x->Dr);
        tQORDrvLong &L = x->Long;
        L.DecShiftStart = StartEngaging;
        L.DecShiftState = DecClutchDown;
        x->t = x->tLastAcc = x->tLastEval = 2;
        L.AccBrakeControl = 1;
        L.constp = 1;
        L.c = L.c_prev = 0;
        L.tStartDead = 2;
        QORDrv_TPInit(&L.StartGainTP, 0.001);
        QORDrv_TPInit(&L.StartRateTP, 0);
        L.StartGain = 0.001;
        L.StartRate = 0;
    }
    auto evalAt = [&](tQORDrv *x, double t, int accepted, double clutch) {
        tQORDrvLong &L = x->Long;
        if (accepted) {
            x->tLastAcc = x->tLastEval;
            L.c_prev = L.c; // the pedal of the last accepted step
        }
        L.c = L.c_prev;
        x->t = x->tLastEval = t;
        x->dt = t - x->tLastAcc;
        x->rdt = 1 / x->dt;
        x->Accepted = accepted;
        x->Dr.nEngine = 100;
        L.vnEngine = 0;
        L.nEnginePro = 200;
        L.Clutch = clutch;
        qorDrv_LongDynStartPedal(&x->Dr);
    };
    const tQORDrvLong &A = d->Long, &B = b->Long;
    int held = 0;
    for (int i = 1; i <= 60; i++) {
        const double t = 2 + 0.01 * i;
        evalAt(d, t, 1, 0.5);
        if (i <= 10) { // the first 0.1 s rejected and repeated, then 0.5 s accepted alike
            evalAt(b, t + 0.005, 1, 1);
            held += B.c <= 0 && A.c > 0;
            evalAt(b, t, 0, 0.5);
        } else {
            evalAt(b, t, 1, 0.5);
        }
        ASSERT_EQ(B.StartGain, A.StartGain) << t;
        ASSERT_EQ(B.StartRate, A.StartRate) << t;
        ASSERT_EQ(B.tStartDead, A.tStartDead) << t;
        ASSERT_EQ(B.c, A.c) << t;
    }
    EXPECT_GT(held, 0) << "the rejected steps held the accelerator a gave";
    EXPECT_GT(A.StartGain, 0.99) << "the gain ramp is through after 0.6 s";
    EXPECT_GT(A.c, 0.1) << "a's accelerator rose";
    QORDrv_LongDynDelete(drv);
    QORDrv_LongDynDelete(drvB);
    QORDrv_Finish(drvB);
}

TEST_F(QORDrvStart, NeutralAtStopsOnlyWithANeutralTime)
{
    // A manual car standing ready with its gear in: with the neutral time -1 (the default)
    // NeutralState never leaves 0; with 0 it becomes 1 once the gear-change time after tShift
    // has passed, the decision (no stop task) asks for neutral (2), the gear goes out (shift
    // state 7) and after the shift time neutral is in (shift state 6, NeutralState 3).
    for (double tSS : {-1.0, 0.0}) {
        SCOPED_TRACE(tSS);
        p.GearBoxKind = 1;
        p.DecShift.tSSNeutralGear = tSS;
        d->Dr.GearNo = 1;
        init();
        tQORDrvLong &L = d->Long;
        L.vPro = L.vTarget = 0; // waiting for the order to drive
        L.vx_l = 0;
        L.Clutch = 1;
        d->Dr.nEngine = p.DecShift.nEngineIdle;
        int maxNeutral = 0;
        for (int i = 1; i <= 400; i++) {
            step(0.01 * i, 1);
            maxNeutral = std::max(maxNeutral, L.NeutralState);
        }
        EXPECT_EQ(L.DecShiftStart, StartWaiting);
        if (tSS < 0) {
            EXPECT_EQ(maxNeutral, 0);
            EXPECT_EQ(L.GearNo, 1);
        } else {
            EXPECT_EQ(L.NeutralState, NeutralIn);
            EXPECT_EQ(L.DecShiftState, DecNeutral);
            EXPECT_EQ(L.GearNo, 0);
        }
        QORDrv_LongDynDelete(drv);
    }
}

TEST_F(QORDrvStart, StartInMotionInNeutralAsksForTheGearSearch)
{
    // At the beginning of a run rolling at 3 idle speeds in neutral the gear search is asked
    // for instead of a start (the host driving: 99 until it lets go), and the starting logic
    // waits for the search shift.
    for (int passive : {0, 1}) {
        p.GearBoxKind = 1;
        init();
        tQORDrvLong &L = d->Long;
        d->Dr.passive_long = passive;
        L.StartGearSearch = SearchNone; // a new run
        d->vact = L.vx_l = 3 * p.Knowl.Long.vIdle;
        L.GearNo = 0;
        step(0.005, 1);
        EXPECT_EQ(L.StartGearSearch, passive ? 99 : 1);
        step(0.015, 1);
        EXPECT_EQ(L.StartGearSearch, passive ? 99 : 1);
        EXPECT_EQ(L.DecShiftStart, StartNone);
        QORDrv_LongDynDelete(drv);
    }
    d->Dr.passive_long = 0;
}

} // namespace

namespace {

TEST_F(QORDrvStart, ManualBoxHoldsTheDrivingPositionWhileTheHostAsksForNeutral)
{
    // Standing in first gear, clutch down, the profile asking for 5 m/s: ready after the
    // reaction time of 0.5 s, the driving position found (4) and driving allowed (5); the gear
    // shifting then waits for a gear: with the host's request for neutral (0) WaitFlag 5 is
    // held, with no request (-99) the start gear is selected and the engagement begins.
    for (int request : {0, -99}) {
        SCOPED_TRACE(request);
        p.GearBoxKind = 1;
        p.Long.tStart = 0.5;
        d->Dr.GearNo = 1;
        init();
        tQORDrvLong &L = d->Long;
        L.ControlMode = LongCtrlFuncCourse;
        L.vPro = L.vTarget = 5;
        L.vx_l = 0;
        L.Clutch = 1;
        d->Dr.SetGearNo = request;
        d->Dr.nEngine = p.DecShift.nEngineIdle;
        for (int i = 1; i <= 150; i++) step(0.01 * i, 1);
        if (request == 0) {
            EXPECT_EQ(L.DecShiftStart, StartWaiting);
            EXPECT_EQ(L.WaitFlag, WaitGear);
        } else {
            EXPECT_EQ(L.DecShiftStart, StartEngaging);
            EXPECT_EQ(L.GearNo, 1);
        }
        QORDrv_LongDynDelete(drv);
    }
    d->Dr.SetGearNo = 0;
}

TEST_F(QORDrvStart, WithoutStartOffsetTheEngineIsAtItsStartSpeedAtOnce)
{
    // In the engagement, shift state 1 waits for the engine to rise to idle + offset; with an
    // offset below 1 rad/s there is nothing to wait for: state 3 in the same step. With 50 rad/s
    // and the engine at idle it stays in 1.
    for (double ofs : {0.5, 50.0}) {
        SCOPED_TRACE(ofs);
        p.GearBoxKind = 1;
        p.Knowl.Long.StartRpmOffset = ofs;
        d->Dr.GearNo = 1;
        init();
        tQORDrvLong &L = d->Long;
        L.vPro = L.vTarget = 5;
        L.vx_l = 0;
        L.Clutch = 1;
        d->Dr.SetGearNo = -99;
        d->Dr.nEngine = p.DecShift.nEngineIdle;
        step(0.01, 1);
        L.DecShiftStart = StartEngaging;
        L.DecShiftState = DecClutchDown;
        step(0.02, 1);
        EXPECT_EQ(L.DecShiftState, ofs < 1 ? 3 : 1);
        QORDrv_LongDynDelete(drv);
    }
    d->Dr.SetGearNo = 0;
}

} // namespace

namespace {

// A host velocity function over the preview time: moving at 3 m/s until tMove, standing until
// tGo, then 5 m/s.
struct StopAhead {
    static inline double tMove = 0, tGo = 0;
    static int fn(void *, tQORDrvVelFuncRec *rec, int, double)
    {
        rec->v = rec->tpre < tMove ? 3 : (rec->tpre < tGo ? 0 : 5);
        rec->ax = 0;
        return 0;
    }
};

TEST_F(QORDrvStart, NeutralOnlyWhenTheStopAheadOutlastsTheGearChanges)
{
    // Velocity function over the preview time, neutral time 1 s, shift time 0.5 s: the driver
    // looks W = 2 * 0.5 + 1 = 2 s ahead from where the look-ups at 0, 1, 2 ... s first find the
    // stop (t0 further look-ups), in steps of h = 1 / 5 = 0.2 s; a target of 0.5 m/s within
    // that window means no neutral (4), else neutral (2).
    struct {
        double tMove, tGo;
        int state;
    } cases[] = {{0, 1.5, 4}, {0, 3, 2}, {1.5, 4.5, 4}, {1.5, 5.5, 2}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.tMove * 10 + cs.tGo);
        StopAhead::tMove = cs.tMove;
        StopAhead::tGo = cs.tGo;
        p.GearBoxKind = 1;
        p.DecShift.tSSNeutralGear = 1;
        p.DecShift.tSwitchGear = 0.5;
        d->Dr.GearNo = 1;
        init();
        tQORDrvLong &L = d->Long;
        L.ControlMode = LongCtrlFuncTime;
        L.VelFunc.fn = StopAhead::fn;
        L.vx_l = L.vPro = L.vTarget = 0;
        L.Clutch = 1;
        L.NeutralState = NeutralDecide;
        d->Dr.nEngine = p.DecShift.nEngineIdle;
        step(0.01, 1);
        EXPECT_EQ(L.NeutralState, cs.state);
        QORDrv_LongDynDelete(drv);
    }
    StopAhead::tMove = StopAhead::tGo = 0;
}

} // namespace
