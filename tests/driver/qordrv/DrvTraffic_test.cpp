// Driver-model library, the reaction to traffic: the library driven on a straight road with a
// stand-in perception callback that reports hand-built pictures of objects by lane. Following a
// leader at the time gap, stopping behind a standing object, and by hand the edge cases of the
// target selection and of the following controller.
#include "tests/common/LockCount_TestUtil.h"
#include "tests/driver/qordrv/QORDrvCar_TestUtil.h"
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"

#include <functional>
#include <vector>

namespace {

constexpr double Kmh = 1 / 3.6;

// One object of the stand-in's scene on the own lane: a box at course coordinate s (its rear
// end), moving at v, with its lateral extent relative to the lane centre.
struct SceneObj {
    int id;
    double s, len, v, tmin, tmax;
};

// The perception stand-in: the route path's lane (3.5 m wide, 1 km ahead and behind) with the
// scene's objects seen from the car at sCar; on a straight road course and road distances agree.
struct Scene {
    static inline std::vector<SceneObj> Objs;
    static inline double sCar = 0, vCar = 0;
    static inline int Rv = 0;    // what the callback returns
    static inline int nCalls = 0;
    static inline tQORDrvObjByLaneReq LastReq{};
    static int eval(const tQORDrvObjByLaneReq *req, tQORDrvObjByLane *out)
    {
        nCalls++;
        LastReq = *req;
        *out = tQORDrvObjByLane{};
        if (Rv != 0) return Rv;
        out->LaneDiff = 0;
        out->dLanes = -99999;
        out->nLanes[1] = 1;
        tQORDrvTrfLane &L = out->Lanes[1][0];
        L.Active = L.DriveOn = L.inDrvDir = 1;
        L.LengthFront = L.LengthRear = 1000;
        L.Width = 3.5;
        for (const SceneObj &o : Objs) {
            double ds = o.s - sCar;
            if (ds < req->Range[1][0] || ds > req->Range[1][1]) continue;
            tQORDrvTrfObj x{o.id, 0, ds, ds + o.len, o.tmin, o.tmax, o.v - vCar, 0};
            if (ds >= 0 && L.nObjF < QORDrv_TrfObjMax) L.ObjF[L.nObjF++] = x;
        }
        return 0;
    }
    static void reset()
    {
        Objs.clear();
        sCar = vCar = 0;
        Rv = nCalls = 0;
    }
};

struct TrfHost {
    static inline std::function<void(tQORDrvParam *)> fill;
    static int read(tQORDrvParam *p)
    {
        p->AccTStep = 1;
        p->GearBoxKind = 0;
        p->Knowl.Long.BrakePedalFMax = 1; // the stand-in car reads the brake as a pedal position
        p->Vel.CruisingSpeed = 30;
        if (fill) fill(p);
        return 0;
    }
};

class DrvTraffic : public QORDrvTest {
  protected:
    void SetUp() override
    {
        QORDrvTest::SetUp();
        Scene::reset();
        car.mass = 1500;
        car.pedals = true;
    }
    void TearDown() override
    {
        if (drv) QORDrv_Finish(drv);
        TrfHost::fill = nullptr;
        Scene::reset();
        QORDrvTest::TearDown();
    }
    void start(double len = 5000)
    {
        road = TestRoad::straight(len);
        road.use();
        drv = QORDrv_New();
        d = qorDrv(drv);
        tQORDrvConfig cfg = TestRoad::config(TrfHost::read);
        cfg.ObjByLaneEval = Scene::eval;
        ASSERT_EQ(QORDrv_Config(drv, &cfg), 0);
        ASSERT_EQ(QORDrv_ParamRead(drv, "TestRun"), 0);
        ASSERT_EQ(QORDrv_RoadGet(drv), 0);
        car.toHost(drv, 0);
        drv->StWhlAngleIn = 0;
        ASSERT_EQ(QORDrv_Init(drv, 0), 0);
    }
    // n cycles of 10 ms: the scene's objects move, the car on the driver's pedals.
    void drive(int n, const std::function<void()> &each = nullptr)
    {
        for (int i = 0; i < n; i++) {
            car.toHost(drv, 0.01 * ++cycle);
            drv->Trf_Consider = 1;
            drv->Accel = drv->Decel = 2; // the maneuver layer's rates while it leaves the speed to the driver
            Scene::sCar = s;
            Scene::vCar = car.v;
            ASSERT_EQ(QORDrv_Eval(drv), 0) << "cycle " << cycle;
            car.step(drv->StWhlAngle, drv->Gas, drv->Brake, 0.01);
            s += car.v * 0.01;
            for (SceneObj &o : Scene::Objs) o.s += o.v * 0.01;
            if (each) each();
        }
    }
    // the gap from the car's front end to the object's rear end
    double t() const { return 0.01 * cycle; }
    double gap(const SceneObj &o) const { return o.s - s - d->Prm.Knowl.Vhcl.Drv2CarEndFront; }
    TestRoad road;
    tQORDrvDr *drv = nullptr;
    tQORDrv *d = nullptr;
    QORDrvTestCar car;
    int cycle = 0;
    double s = 0;
};

TEST_F(DrvTraffic, FollowsALeaderWithinItsTimeGapBand)
{
    // A leader at a constant 72 km/h, 120 m ahead of the car at 90 km/h, the driver cruising at
    // 108 km/h with time gaps of 1.8 s (minimum) and 2.3 s (maximum). The car closes in and
    // settles behind it at the leader's speed. In speed, DesrDistMin = TimeGapMin v and the
    // maximum distance TimeGapMax v; the smooth approach holds the normalised position
    // q = (gap - DesrDistMin) / (TimeGapMax - TimeGapMin) v in its middle band 0.25 .. 0.75,
    // so the time gap settles within TimeGapMin + (0.25 .. 0.75) (TimeGapMax - TimeGapMin),
    // 1.925 .. 2.175 s. Once settled (the last minute of 6) the mean time gap lies within 5 % of
    // that band's middle, 2.05 s; the switching at the band's edges (a 10 s filter on the
    // approach acceleration) leaves a slow swing of about 10 % around it, inside the driver's
    // own band from TimeGapMin to TimeGapMax (5 % allowed above).
    TrfHost::fill = [](tQORDrvParam *p) {
        p->Traffic.TimeGapMin = 1.8;
        p->Traffic.TimeGapMax = 2.3;
    };
    car.v = 25;
    start();
    Scene::Objs = {{7, 120, 4.5, 20, -0.9, 0.9}};
    const SceneObj &o = Scene::Objs[0];
    double tgMin = 1e9, tgMax = 0, dvMax = 0, tgSum = 0;
    int n = 0;
    drive(36000, [&] {
        if (getenv("TRFDBG") && cycle % 500 == 0)
            printf("t=%.2f v=%.2f gap=%.1f task=%d q=%.3f\n", t(), car.v, gap(o), d->Long.Task_lod, d->Trf.q);
        if (t() < 300) return;
        tgMin = std::min(tgMin, gap(o) / car.v);
        tgMax = std::max(tgMax, gap(o) / car.v);
        dvMax = std::max(dvMax, fabs(car.v - 20));
        tgSum += gap(o) / car.v;
        n++;
    });
    const double mid = 1.8 + 0.5 * 0.5;
    EXPECT_LT(dvMax, 0.05 * 20) << "the car drives at the leader's speed";
    EXPECT_NEAR(tgSum / n, mid, 0.05 * mid) << "mean time gap of the last minute [s]";
    EXPECT_GT(tgMin, 1.8) << "shortest time gap of the last minute [s]";
    EXPECT_LT(tgMax, 2.3 * 1.05) << "longest time gap of the last minute [s]";
    EXPECT_EQ(drv->Trf_FOL.Targ_Dtct, 1);
    EXPECT_EQ(drv->Trf_FOL.ObjId, 7);
    EXPECT_NEAR(drv->Trf_FOL.dDist, gap(o), 0.5);
    EXPECT_GE(drv->Task_lod, 11);
    EXPECT_LE(drv->Task_lod, 25);
    EXPECT_EQ(d->ErrInd, 0);
}

TEST_F(DrvTraffic, StopsBehindAStandingObjectAtTheDesiredDistance)
{
    // A van stands 150 m ahead of the car at 54 km/h. The desired distance at standstill is
    // DistMin (6 m; TimeGapMin times a mean speed of 0 is less). The car brakes along the
    // approach law ax = dv^2 / (2 deltads) and stands behind the van: the filtered gap lags the
    // closing (its lead filter by about half its time constant times the closing speed), so the
    // last metres go to the deceleration control, whose emergency step (gap more than 0.5 m
    // inside the desired distance, Decel 99) stops it at most 2 m short of DistMin. It stays
    // standing, in deceleration control.
    car.v = 15;
    start();
    Scene::Objs = {{3, 150, 6, 0, -1, 1}};
    const SceneObj &o = Scene::Objs[0];
    double nearest = 1e9, vLate = 0;
    drive(3000, [&] {
        nearest = std::min(nearest, gap(o));
        if (t() > 20) vLate = std::max(vLate, car.v);
    });
    const double dmin = d->Prm.Traffic.DistMin;
    EXPECT_LT(vLate, 0.05) << "standing from 20 s on";
    EXPECT_LE(gap(o), dmin) << "gap at standstill [m]";
    EXPECT_GT(nearest, dmin - 2) << "nearest gap [m]";
    EXPECT_NEAR(gap(o), nearest, 0.01) << "no creeping on";
    EXPECT_EQ(d->Long.DriveMode, 2);
    EXPECT_GE(drv->Task_lod, 21);
    EXPECT_LE(drv->Task_lod, 25);
}

TEST_F(DrvTraffic, NoObjectAheadReturnsToTheProfile)
{
    // Behind a slower car, which then leaves the lane: the following ends (Task_lod 0), the
    // target is reported gone (id -1) and the car speeds up towards its cruising speed again.
    car.v = 20;
    start();
    Scene::Objs = {{5, 60, 4.5, 15, -0.9, 0.9}};
    drive(1500);
    ASSERT_GE(drv->Task_lod, 11);
    const double v0 = car.v;
    Scene::Objs.clear();
    drive(500);
    EXPECT_EQ(drv->Task_lod, 0);
    EXPECT_EQ(drv->Trf_FOL.Targ_Dtct, 0);
    EXPECT_EQ(drv->Trf_FOL.ObjId, -1);
    EXPECT_EQ(d->Trf.Traffic_active, 0);
    EXPECT_GT(car.v, v0 + 1) << "back on the profile's speed";
}

TEST_F(DrvTraffic, APerceptionErrorIsReportedOnceASecond)
{
    // The callback fails every cycle for 3 s: 103 is reported at t = 0.01, 1.01 and 2.01 s,
    // each with its continuation, the driver keeps driving.
    car.v = 10;
    start();
    Scene::Rv = -4;
    drive(300);
    EXPECT_EQ(QMsgs::count(103, "Internal Object By Lane Sensor returns error (rv=-4)"), 3);
    EXPECT_EQ(QMsgs::count(10, "Function: QORDrv_TrfSensor_Get"), 3);
    EXPECT_EQ(Scene::nCalls, 300) << "asked every update time (0.01 s)";
}

TEST_F(DrvTraffic, TheRequestAsksTheOwnAndBothNeighbourGroups)
{
    // Without a target and a lateral task: the own group one lane, the left group at least two,
    // the right at least one; the front range twice the view distance of an undetected target
    // (max(40 m + overhang, 1.5 v max(5, TimeGapMax))), limited to the driver's DistMax.
    car.v = 20;
    start();
    drive(1);
    const auto &R = Scene::LastReq;
    EXPECT_EQ(R.nLanes[0], 2);
    EXPECT_EQ(R.nLanes[1], 1);
    EXPECT_EQ(R.nLanes[2], 1);
    const double v = d->AS.vx_l, P = d->Prm.Traffic.TimeGapMax;
    const double base = fabs(d->Prm.Knowl.Vhcl.Drv2CarEndFront) + 40;
    const double view = std::min(2 * std::max(base, 1.5 * v * std::max(5.0, P)), d->Prm.Traffic.DistMax);
    for (int g = 0; g < 3; g++) EXPECT_NEAR(R.Range[g][1], view, 0.5) << g;
    EXPECT_LT(R.Range[1][0], 0);
}

TEST_F(DrvTraffic, NoAllocationsPerCycleWhileFollowing)
{
    car.v = 25;
    start();
    Scene::Objs = {{7, 80, 4.5, 20, -0.9, 0.9}};
    drive(100);
    lockCountBegin(nullptr);
    drive(1000);
    tLockCount c = lockCountEnd();
    EXPECT_EQ(c.Allocs, 0) << lockCountSites(c);
    EXPECT_EQ(c.Locks, 0) << lockCountSites(c);
    EXPECT_GE(drv->Task_lod, 11);
}

// ---- by hand: the selection and the controller on a driver set up and its inputs set ----

class DrvTrafficHand : public DrvTraffic {
  protected:
    // A picture with the own lane and one object ahead at gap g (from the car's front) with
    // speed difference dv and lateral extent (tmin, tmax).
    void picture(double g, double dv, double tmin = -0.9, double tmax = 0.9)
    {
        tQORDrvObjByLane &O = d->Trf.Out;
        O = tQORDrvObjByLane{};
        O.nLanes[1] = 1;
        tQORDrvTrfLane &L = O.Lanes[1][0];
        L.Active = L.DriveOn = L.inDrvDir = 1;
        L.LengthFront = 1000;
        L.Width = 3.5;
        L.nObjF = 1;
        const double sm = g + d->Prm.Knowl.Vhcl.Drv2CarEndFront;
        L.ObjF[0] = {1, 0, sm, sm + 4.5, tmin, tmax, dv, 0};
    }
};

TEST_F(DrvTrafficHand, CorridorRuleOfHalfAMetre)
{
    // An object beside the corridor the car sweeps (its half width to either side) is the
    // target while it reaches within 0.5 m of it; 0.6 m clear, it is not (Trg_Ignored, State -3).
    car.v = 20;
    start();
    const double eL = fabs(d->Prm.Knowl.Vhcl.Drv2CarEndLeft);
    const double eR = fabs(d->Prm.Knowl.Vhcl.Drv2CarEndRight);
    struct Case {
        double tmin, tmax;
        int dtct;
    } cases[] = {
        {eL + 0.5, eL + 2.5, 1},   // left, 0.5 m clear
        {eL + 0.6, eL + 2.6, 0},   // left, 0.6 m clear
        {-eR - 2.5, -eR - 0.5, 1}, // right, 0.5 m clear
        {-eR - 2.6, -eR - 0.6, 0}, // right, 0.6 m clear
        {-0.9, 0.9, 1},            // in the middle
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tmin);
        picture(40, -5, c.tmin, c.tmax);
        tQORDrvTrfTrg t{};
        int i = QORDrv_Calc_S2Trf(drv, 20, 1, &t, 1, &d->Trf.Out.Lanes[1][0]);
        EXPECT_EQ(i, 0);
        EXPECT_EQ(t.Trg_Dtct, c.dtct);
        EXPECT_EQ(t.Trg_Ignored, 1 - c.dtct);
        if (!c.dtct) {
            EXPECT_EQ(t.State, -3);
        }
        EXPECT_NEAR(t.dDist, 40, 1e-9);
        EXPECT_NEAR(t.dSpeed, -5, 1e-9);
    }
}

TEST_F(DrvTrafficHand, QueueCountsAsOneBlockAndOncomingIsSkipped)
{
    car.v = 20;
    start();
    picture(30, -5);
    tQORDrvTrfLane &L = d->Trf.Out.Lanes[1][0];
    const double sm = L.ObjF[0].smin;
    L.ObjF[0].oncoming = 1; // an oncoming object first: skipped
    L.ObjF[1] = {2, 0, sm + 10, sm + 14, -0.9, 0.9, -3, 0};
    L.ObjF[2] = {3, 0, sm + 25, sm + 29, -0.9, 0.9, -3, 0}; // 11 m behind the first: one block
    L.ObjF[3] = {4, 0, sm + 60, sm + 64, -0.9, 0.9, -3, 0}; // 31 m on: not
    L.nObjF = 4;
    tQORDrvTrfTrg t{};
    EXPECT_EQ(QORDrv_Calc_S2Trf(drv, 20, 1, &t, 1, &L), 1);
    EXPECT_EQ(t.ObjId, 2);
    EXPECT_EQ(t.State, -1);
    EXPECT_NEAR(t.dLength, 19, 1e-9) << "from the second's rear to the third's front";
    EXPECT_EQ(t.nObj, 4);
}

TEST_F(DrvTrafficHand, FollowingControllerEdgeCases)
{
    // The controller on a target held in place: at DesrDistMin and the same speed, deltads goes
    // to 0 and the car is in speed control at (a little below) the target's speed; at 3 m/s with the target 3 m
    // nearer than DesrDistMin (6 m, DistMin), the emergency state 25 with Decel 99.
    struct Case {
        double v, gapLess; // speed, metres nearer than DesrDistMin
        int mode, task;
        double decel;
    } cases[] = {{20, 0, 1, -1, -1}, {3, 3, 2, 25, 99}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.v);
        car = QORDrvTestCar{};
        car.v = c.v;
        start();
        d->AS.vx_l = c.v;
        const double desr = std::max({1.0, d->Prm.Traffic.TimeGapMin * c.v, d->Prm.Traffic.DistMin});
        d->Accepted = 1;
        d->dt = 0.01;
        drv->Trf_Consider = 1;
        for (int i = 0; i < 300; i++) {
            d->t += 0.01;
            picture(desr - c.gapLess, 0);
            auto &T = d->Trf;
            T.Trg[QORDrv_TrfFOL] = tQORDrvTrfTrg{};
            QORDrv_Calc_S2Trf(drv, 20, 1, &T.Trg[QORDrv_TrfFOL], 1, &T.Out.Lanes[1][0]);
            QORDrv_ReCon_Traffic(drv);
        }
        EXPECT_NEAR(d->Trf.DesrDistMin, desr, 1e-9);
        EXPECT_NEAR(d->Trf.deltads, -c.gapLess, 0.05);
        EXPECT_EQ(d->Long.DriveMode, c.mode);
        if (c.task > 0) {
            EXPECT_EQ(d->Long.Task_lod, c.task);
        }
        if (c.mode == 1) {
            // at the bottom of its band the driver drops back a little to open the gap
            EXPECT_LE(d->Long.Speed, c.v + 1e-6) << "the target's speed at most";
            EXPECT_GT(d->Long.Speed, c.v - 1.5);
        }
        if (c.decel > 0) {
            EXPECT_EQ(d->Long.Decel, c.decel);
        }
        QORDrv_Finish(drv);
        drv = nullptr;
        EXPECT_EQ(QORDrv_GetMemoryInUse(), 0);
    }
}

TEST_F(DrvTrafficHand, EqualTimeGapsAreSpreadAtTheStart)
{
    TrfHost::fill = [](tQORDrvParam *p) { p->Traffic.TimeGapMin = p->Traffic.TimeGapMax = 1.5; };
    start();
    EXPECT_DOUBLE_EQ(d->Prm.Traffic.TimeGapMax, 2.0);
    EXPECT_EQ(d->Trf.TimeGapRaised, 1);
    EXPECT_EQ(d->Trf.OTLane, 0) << "right-hand traffic overtakes on the left";
    EXPECT_EQ(d->Trf.NOLane, 2);
}

} // namespace
