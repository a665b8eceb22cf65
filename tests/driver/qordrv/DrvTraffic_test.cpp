// Driver-model library, the reaction to traffic: the library driven on a straight road with a
// stand-in perception callback that reports hand-built pictures of objects by lane. Following a
// leader at the time gap, stopping behind a standing object, and by hand the edge cases of the
// target selection and of the following controller.
#include "tests/common/LockCount_TestUtil.h"
#include "tests/driver/qordrv/QORDrvCar_TestUtil.h"
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>
#include <vector>

namespace {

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
        pedalCarParams(p);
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
    // A new car of 1500 kg on the driver's pedals at speed v [m/s], at the start (cycle 0, s 0).
    void newCar(double v)
    {
        car = QORDrvTestCar{};
        car.mass = 1500;
        car.pedals = true;
        car.v = v;
        cycle = 0;
        s = 0;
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
    // that band's middle, 2.05 s, inside the driver's own band from TimeGapMin to TimeGapMax
    // (5 % allowed above).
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
    EXPECT_GE(drv->Task_lod, LodFollow);
    EXPECT_LE(drv->Task_lod, LodDecelEmergency);
    EXPECT_EQ(d->ErrInd, 0);
}

TEST_F(DrvTraffic, ARejectedStepAndItsRepeatGiveWhatOneAcceptedStepGivesWhileFollowing)
{
    // The car at 20 m/s closing in on a leader at 15 m/s, 3 s into the approach: the host
    // rejects a step with the car 8 m further on (the leader seen 8 m nearer) and repeats it
    // where the car is. The repeat gives what one accepted step gives, bit for bit: the
    // perception's target, the following's filtered target speed, gap, position in its band
    // and approach state, the task and the orders it gives, the lateral task, the course
    // offset and the pedals (the rate-limited target speed the pedals chase moves once a step),
    // and 0.5 s of accepted steps later the pedals and the car's speed (the pedal controller
    // carries on from the repeat's state).
    struct Result {
        double vObs, deltads, q, dDist, Speed, Decel, Offset, Gas, Brake;
        int Approach, Task_lod, Task_lat, Accel_active;
        double Later[3];
    };
    auto runOnce = [&](bool reject, Result *rejected) {
        if (drv) QORDrv_Finish(drv);
        drv = nullptr;
        newCar(20);
        start();
        Scene::Objs = {{7, 70, 4.5, 15, -0.9, 0.9}};
        drive(300);
        const double gasIn = drv->Gas, brakeIn = drv->Brake;
        auto eval = [&](const QORDrvTestCar &c, double sCar, int accepted) {
            c.toHost(drv, 0.01 * (cycle + 1));
            drv->accepted = accepted;
            drv->GasIn = gasIn;
            drv->BrakeIn = brakeIn;
            drv->Trf_Consider = 1;
            drv->Accel = drv->Decel = 2;
            Scene::sCar = sCar;
            Scene::vCar = c.v;
            EXPECT_EQ(QORDrv_Eval(drv), 0);
            const tQORDrvTraffic &T = d->Trf;
            const tQORDrvLong &L = d->Long;
            return Result{T.vObs, T.deltads, T.q, drv->Trf_FOL.dDist, L.Speed, L.Decel, d->ReCon.SDCOffset_all,
                          drv->Gas, drv->Brake, T.Approach, drv->Task_lod, drv->Task_lat, L.Accel_active, {}};
        };
        if (reject) {
            QORDrvTestCar ahead = car;
            ahead.x += 8;
            *rejected = eval(ahead, s + 8, 1);
        }
        Result r = eval(car, s, reject ? 0 : 1);
        car.step(drv->StWhlAngle, drv->Gas, drv->Brake, 0.01);
        s += car.v * 0.01;
        for (SceneObj &o : Scene::Objs) o.s += o.v * 0.01;
        cycle++;
        drive(50);
        r.Later[0] = drv->Gas;
        r.Later[1] = drv->Brake;
        r.Later[2] = car.v;
        return r;
    };
    Result bad{};
    const Result once = runOnce(false, nullptr);
    const Result again = runOnce(true, &bad);
    EXPECT_EQ(once.Task_lod >= LodFollow && once.Task_lod <= LodDecelEmergency, true) << once.Task_lod;
    EXPECT_NEAR(bad.dDist, once.dDist - 8, 1e-6) << "the rejected step saw the leader nearer";
    EXPECT_NE(bad.deltads, once.deltads);
    EXPECT_NE(bad.Gas, once.Gas) << "the rejected step pressed the accelerator otherwise";
    EXPECT_EQ(again.vObs, once.vObs);
    EXPECT_EQ(again.deltads, once.deltads);
    EXPECT_EQ(again.q, once.q);
    EXPECT_EQ(again.dDist, once.dDist);
    EXPECT_EQ(again.Speed, once.Speed);
    EXPECT_EQ(again.Decel, once.Decel);
    EXPECT_EQ(again.Offset, once.Offset);
    EXPECT_EQ(again.Approach, once.Approach);
    EXPECT_EQ(again.Task_lod, once.Task_lod);
    EXPECT_EQ(again.Task_lat, once.Task_lat);
    EXPECT_EQ(again.Accel_active, once.Accel_active);
    EXPECT_EQ(again.Gas, once.Gas);
    EXPECT_EQ(again.Brake, once.Brake);
    for (int k = 0; k < 3; k++) EXPECT_EQ(again.Later[k], once.Later[k]) << k;
}

TEST_F(DrvTraffic, StopsBehindAStandingObjectAtTheDesiredDistance)
{
    // A van stands 150 m ahead of the car at 54 km/h. The desired distance at standstill is
    // DistMin (6 m; TimeGapMin times a mean speed of 0 is less). The car brakes at what the
    // kinematics need, v^2 / (2 (gap - DistMin - v dtAccBrake)), from the first cycle on: a
    // constant deceleration of 15^2 / (2 (150 - 6 - 1.5)) = 0.79 m/s^2 down to the last metre,
    // and stands at DistMin. It stays standing, in deceleration control. (Before, the braking
    // approach planned on the filtered gap, the deceleration control's emergency step stopped
    // it as much as 2 m short.)
    car.v = 15;
    start();
    Scene::Objs = {{3, 150, 6, 0, -1, 1}};
    const SceneObj &o = Scene::Objs[0];
    const double dmin = d->Prm.Traffic.DistMin;
    const double need = 15 * 15 / (2 * (gap(o) - dmin - 15 * d->Prm.Long.dtAccBrake));
    double nearest = 1e9, vLate = 0, aMin = 1e9, aMax = 0;
    drive(3000, [&] {
        nearest = std::min(nearest, gap(o));
        if (t() > 25) vLate = std::max(vLate, car.v);
        if (t() > 1 && car.v > 2) aMin = std::min(aMin, -car.a), aMax = std::max(aMax, -car.a);
    });
    EXPECT_NEAR(aMin, need, 0.05 * need) << "least deceleration on the way [m/s^2]";
    EXPECT_NEAR(aMax, need, 0.05 * need) << "most deceleration on the way [m/s^2]";
    EXPECT_LT(vLate, 0.01) << "standing from 25 s on";
    EXPECT_NEAR(gap(o), dmin, 0.1) << "gap at standstill [m]";
    EXPECT_GT(nearest, dmin - 0.1) << "nearest gap [m]";
    EXPECT_NEAR(gap(o), nearest, 0.01) << "no creeping on";
    EXPECT_EQ(d->Long.DriveMode, DriveDecel);
    EXPECT_GE(drv->Task_lod, LodStandStill);
    EXPECT_LE(drv->Task_lod, LodDecelEmergency);
}

// Once settled behind a leader the following holds its gap: within the middle band of the smooth
// approach (0.25 <= q <= 0.75) the approach acceleration follows the relative speed,
// (1 - R/2) dSpeed / 4 with R = 0.5 EcoCoef + 0.5, so that a car faster than the leader eases
// off and a slower one closes up, and the gap stays where the relative speed has died out. The
// leader drives at 72 km/h, the car starts at 90 km/h 120 m behind, time gaps 1.8 s and 2.3 s
// as above: over the last minute of 6 the car drives at the leader's speed within 1 cm/s and
// its time gap stays within 1 % of its mean, which lies in the band 1.925 .. 2.175 s. (With the
// relative-speed term of the wrong sign the car drifted through the band into its edges and
// swung by about 10 % around the time gap with a period of a minute.)
TEST_F(DrvTraffic, SettledFollowingHoldsItsTimeGap)
{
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
        if (t() < 300) return;
        const double tg = gap(o) / car.v;
        tgMin = std::min(tgMin, tg);
        tgMax = std::max(tgMax, tg);
        dvMax = std::max(dvMax, fabs(car.v - o.v));
        tgSum += tg;
        n++;
    });
    const double mean = tgSum / n;
    EXPECT_LT(dvMax, 0.01) << "the leader's speed [m/s]";
    EXPECT_LT(tgMax - tgMin, 0.01 * mean) << "time gap between " << tgMin << " and " << tgMax << " s";
    EXPECT_GT(mean, 1.8 + 0.25 * 0.5);
    EXPECT_LT(mean, 1.8 + 0.75 * 0.5);
    EXPECT_EQ(d->Trf.Approach, 16) << "in the middle band";
}

// Standing behind a standing object: the car stops at the desired distance DistMin (6 m) within
// 10 cm, from 54 and from 72 km/h. The gap that the braking approach plans on is filtered by a
// two-stage filter whose second stage has the first one's time constant, so that it follows a
// gap closing at a constant speed without lag (with half of it the filtered gap ran half a
// time constant times the closing speed behind, 4 to 7 m here, and the braking started late);
// the deceleration control brakes as hard as the remaining gap needs, up to the maximal
// deceleration (held to the comfort deceleration, 0.2 v times the order's 2 m/s^2 below 5 m/s,
// it overran the desired distance). On the way the candidate and the following speed never fall
// below standstill. (Before, the car stood 1.5 m short.)
TEST_F(DrvTraffic, StandsAtTheDesiredDistanceBehindAStandingObject)
{
    for (double v0 : {15.0, 20.0}) {
        SCOPED_TRACE(v0);
        newCar(v0);
        start();
        Scene::Objs = {{3, 150, 6, 0, -1, 1}};
        const SceneObj &o = Scene::Objs[0];
        double nearest = 1e9, vcMin = 0, velMin = 0;
        drive(3000, [&] {
            nearest = std::min(nearest, gap(o));
            if (d->Long.Task_lod >= LodFollow) {
                vcMin = std::min(vcMin, d->Trf.vc);
                velMin = std::min(velMin, d->Trf.Vel);
            }
        });
        const double dmin = d->Prm.Traffic.DistMin;
        EXPECT_LT(car.v, 0.01) << "standing";
        EXPECT_NEAR(gap(o), dmin, 0.1) << "gap at standstill [m]";
        EXPECT_GT(nearest, dmin - 0.1) << "nearest gap [m]";
        EXPECT_EQ(vcMin, 0) << "candidate speed below standstill [m/s]";
        EXPECT_EQ(velMin, 0) << "following speed below standstill [m/s]";
        QORDrv_Finish(drv);
        drv = nullptr;
    }
}

// The values of the reaction to traffic by their numbers are the following's own: while the car
// follows a leader the numbers of the gap beyond the desired distance, the desired distance, the
// target's filtered speed (both numbers), the following speed and the lane groups point at them,
// and the desired distance is TimeGapMin times the mean of the two speeds (at least DistMin).
TEST_F(DrvTraffic, TrafficValuesByNumber)
{
    car.v = 20;
    start();
    Scene::Objs = {{5, 60, 4.5, 15, -0.9, 0.9}};
    drive(1000);
    ASSERT_GE(drv->Task_lod, LodFollow);
    const tQORDrvTraffic &T = d->Trf;
    const struct {
        int no;
        const void *adr;
    } rows[] = {{300, &T.LaneL}, {301, &T.LaneM}, {302, &T.LaneR}, {304, &T.LaneOffset},
                {308, &T.sOvertake}, {326, &T.sDecel}, {327, &T.dsDecel}, {328, &T.vObs},
                {337, &T.vObs}, {329, &T.aObs}, {331, &T.Vel}, {332, &T.ax}, {333, &T.deltads},
                {334, &T.DesrDistMin}, {335, &d->Long.Accel_active}, {336, &T.Traffic_active},
                {339, &T.ActPathId}, {316, &T.LaneChange0}, {338, &T.ONG_Overtake}, {340, &T.ONGused}};
    for (const auto &r : rows) EXPECT_EQ(QORDrv_GetValsAdr(drv, r.no), r.adr) << r.no;
    const double desr = *static_cast<double *>(QORDrv_GetValsAdr(drv, 334));
    const double vObs = *static_cast<double *>(QORDrv_GetValsAdr(drv, 328));
    EXPECT_NEAR(vObs, 15, 0.05);
    EXPECT_NEAR(desr, std::max(d->Prm.Traffic.DistMin, d->Prm.Traffic.TimeGapMin * (vObs + d->AS.vx_l) / 2), 1e-9);
    EXPECT_EQ(*static_cast<int *>(QORDrv_GetValsAdr(drv, 301)), 1) << "the own lane is the route path's group";
}

// The special traffic log: operating mode 5678 writes the perception's request, the picture
// and the targets to the log at most once a second between TrfLog_Tstart (1 s) and TrfLog_Tstop
// (3 s): blocks at 1, 2 and 3 s; 56789 at every perception update in that window; any other mode
// nothing. A block's request asks at least 2 lanes of the overtaking side's group, 1 of the own
// and 1 of the other side's; the object's line shows its distance as the callback gave it (on a
// straight road course and road distances agree), and the followed target's gap is that less
// the front overhang.
TEST_F(DrvTraffic, SpecialTrafficLogBetweenItsTimes)
{
    for (int mode : {5678, 56789, 1}) {
        SCOPED_TRACE(mode);
        TrfHost::fill = [mode](tQORDrvParam *p) {
            p->OperatingMode = mode;
            p->TrfLog_Tstart = 1;
            p->TrfLog_Tstop = 3.005;
            p->Knowl.Vhcl.Drv2CarEndFront = 3.8;
        };
        newCar(20);
        start();
        Scene::Objs = {{5, 60, 4.5, 15, -0.9, 0.9}};
        QMsgs::start();
        int updates = 0, calls = Scene::nCalls;
        double gapAt1 = 0;
        drive(400, [&] {
            if (Scene::nCalls != calls && t() >= 1 - 1e-9 && t() <= 3.005) updates++;
            calls = Scene::nCalls;
            // the object's distance as the callback saw it, before the scene moved on
            if (cycle == 100) gapAt1 = Scene::Objs[0].s - Scene::Objs[0].v * 0.01 - Scene::sCar;
        });
        std::vector<std::string> heads;
        for (const QMsg &m : QMsgs::All)
            if (m.code == 1 && m.text.rfind("QORDrv_TrfSensor_Get - t = ", 0) == 0) heads.push_back(m.text);
        if (mode == 1) {
            EXPECT_TRUE(heads.empty());
        } else if (mode == 5678) {
            EXPECT_EQ(heads, (std::vector<std::string>{"QORDrv_TrfSensor_Get - t = 1 s",
                                                       "QORDrv_TrfSensor_Get - t = 2 s",
                                                       "QORDrv_TrfSensor_Get - t = 3 s"}));
        } else {
            EXPECT_GT(updates, 150);
            EXPECT_EQ((int)heads.size(), updates) << "a block at every update";
        }
        if (mode == 5678) {
            // the first block, at 1 s
            std::vector<std::string> block;
            for (const QMsg &m : QMsgs::All) {
                if (m.code != 1) continue;
                if (!block.empty() && m.text.rfind("QORDrv_TrfSensor_Get", 0) == 0) break;
                if (!block.empty() || m.text == heads[0]) block.push_back(m.text);
            }
            const auto line = [&](const std::string &start) {
                for (const std::string &l : block)
                    if (l.rfind(start, 0) == 0) return l;
                return std::string();
            };
            EXPECT_EQ(line("Trf_In.nLanes="), "Trf_In.nLanes=2/1/1 \n");
            EXPECT_FALSE(line("In viewDist: Trf_FOL = ").empty());
            int id = -1, onc = -1;
            double smin = NAN, smax = NAN;
            const std::string obj = line("    Trf_Out.Lanes[1][0].ObjF[0].");
            ASSERT_EQ(std::sscanf(obj.c_str(), "    Trf_Out.Lanes[1][0].ObjF[0].  ObjId=%d oncoming=%d smin=%lf smax=%lf",
                                  &id, &onc, &smin, &smax), 4) << obj;
            EXPECT_EQ(id, 5);
            EXPECT_EQ(onc, 0);
            EXPECT_NEAR(smin, gapAt1, 1e-4 * gapAt1);
            EXPECT_NEAR(smax - smin, 4.5, 1e-4);
            double dDist = NAN;
            const std::string fol = line("Trf_FOL: ObjId = 5 viewDist");
            ASSERT_EQ(std::sscanf(fol.c_str(), "Trf_FOL: ObjId = %d viewDist = %*g dDist = %lf", &id, &dDist), 2) << fol;
            EXPECT_NEAR(dDist, gapAt1 - d->Prm.Knowl.Vhcl.Drv2CarEndFront, 1e-4 * gapAt1);
            EXPECT_FALSE(line("Trf_FOLp: ObjId = 5 Trg_Dtct = 1").empty()) << "the current target";
            EXPECT_FALSE(line("Task_lat = 0 Task_lod = ").empty());
            EXPECT_EQ(std::count(block.begin(), block.end(), std::string("\n")), 4) << "four blocks apart";
        }
        QORDrv_Finish(drv);
        drv = nullptr;
        QORDrv_InitMemoryInUse();
    }
}

TEST_F(DrvTraffic, NoObjectAheadReturnsToTheProfile)
{
    // Behind a slower car, which then leaves the lane: the following ends (Task_lod 0), the
    // target is reported gone (id -1) and the car speeds up towards its cruising speed again.
    car.v = 20;
    start();
    Scene::Objs = {{5, 60, 4.5, 15, -0.9, 0.9}};
    drive(1500);
    ASSERT_GE(drv->Task_lod, LodFollow);
    const double v0 = car.v;
    Scene::Objs.clear();
    drive(500);
    EXPECT_EQ(drv->Task_lod, LodNone);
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
    EXPECT_GE(drv->Task_lod, LodFollow);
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
            EXPECT_EQ(t.State, SelNoOverlap);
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
    EXPECT_EQ(t.State, SelOncomingSkipped);
    EXPECT_NEAR(t.dLength, 19, 1e-9) << "from the second's rear to the third's front";
    EXPECT_EQ(t.nObj, 4);
}

TEST_F(DrvTrafficHand, FollowingControllerEdgeCases)
{
    // The controller on a target held in place: at DesrDistMin and the same speed, deltads goes
    // to 0 and the car is in speed control at (a little below) the target's speed; at 3 m/s 3 m
    // nearer than DesrDistMin (6 m, DistMin) behind a target that drives on at the car's speed,
    // in speed control below that speed (it drops back; the deceleration control brakes to a
    // stand, which stopped the car behind a target driving on), behind a standing one the
    // emergency state 25 with Decel 99.
    struct Case {
        double v, gapLess, dv; // speed, metres nearer than DesrDistMin, the target's relative speed
        int mode, task;
        double decel;
    } cases[] = {{20, 0, 0, 1, -1, -1}, {3, 3, 0, 1, -1, -1}, {3, 3, -3, 2, 25, 99}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.v);
        SCOPED_TRACE(c.dv);
        car = QORDrvTestCar{};
        car.v = c.v;
        start();
        d->AS.vx_l = c.v;
        const double mean = c.v + c.dv / 2;
        const double desr = std::max({1.0, d->Prm.Traffic.TimeGapMin * mean, d->Prm.Traffic.DistMin});
        d->Accepted = 1;
        d->dt = 0.01;
        drv->Trf_Consider = 1;
        for (int i = 0; i < 300; i++) {
            d->t += 0.01;
            picture(desr - c.gapLess, c.dv);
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
            // at the bottom of its band, or inside it, the driver drops back to open the gap
            EXPECT_LE(d->Long.Speed, c.v + 1e-6) << "the target's speed at most";
            EXPECT_GT(d->Long.Speed, c.v - 1.5);
            if (c.gapLess > 0) {
                EXPECT_LT(d->Long.Speed, c.v) << "below the target's speed";
            }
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

// ---- overtaking on a two-lane road: the route path's lane and a lane on its left ----

namespace {

// Where a lane lies in a picture centred on the car's own lane, as the real one is: its group
// (0 left, 1 the own lane, 2 right) and its index there, from the lanes k and mine (the car's)
// counted to the left.
inline tQORDrvTrfLane &pictureLane(tQORDrvObjByLane *out, int k, int mine, int &g)
{
    const int p = mine - k; // counted to the right of the car's lane
    g = p < 0 ? 0 : (p == 0 ? 1 : 2);
    tQORDrvTrfLane &L = out->Lanes[g][p == 0 ? 0 : abs(p) - 1];
    out->nLanes[g] = std::max(out->nLanes[g], p == 0 ? 1 : abs(p));
    return L;
}

// The stand-in for two lanes: objects on lane 0 (the route path, centre y = 0) or lane 1 (the
// left lane, centre y = 3.5, in the driving direction or with oncoming traffic); the car's
// lateral position decides its lane and its offset in it, and the picture re-centres on the lane
// the car has crossed onto (LaneDiff counts it to the left of the route path).
struct Road2 {
    struct Obj {
        int id, lane, oncoming;
        double s, len, v; // rear end, length, speed along the road (negative: oncoming)
    };
    static inline std::vector<Obj> Objs;
    static inline double sCar = 0, vCar = 0, yCar = 0;
    static inline int LeftInDrvDir = 1;
    static inline double EndAt = -1; // where the route path's lane ends (an exit on the right), -1 none
    static inline bool RightLane = false; // a further lane on the right, going on
    static void put(tQORDrvTrfLane &L, const Obj &o)
    {
        const double ds = o.s - sCar;
        tQORDrvTrfObj x{o.id, o.oncoming, ds, ds + o.len, L.tPath - 0.9, L.tPath + 0.9, o.v - vCar, 0};
        if (ds + o.len > 0) {
            if (L.nObjF < QORDrv_TrfObjMax) L.ObjF[L.nObjF++] = x;
        } else if (L.nObjR < QORDrv_TrfObjMax) {
            L.ObjR[L.nObjR++] = x;
        }
    }
    static int eval(const tQORDrvObjByLaneReq *, tQORDrvObjByLane *out)
    {
        *out = tQORDrvObjByLane{};
        out->dLanes = -99999;
        const int mine = yCar > 1.75 ? 1 : 0;
        out->LaneDiff = mine;
        out->tPOI = yCar - 3.5 * mine;
        out->tPath = 3.5 * mine - yCar; // the own lane's centre
        int g;
        for (int k : {0, 1}) {
            tQORDrvTrfLane &L = pictureLane(out, k, mine, g);
            L.Active = L.DriveOn = 1;
            L.inDrvDir = k == 0 ? 1 : LeftInDrvDir;
            L.LengthFront = L.LengthRear = 2000;
            L.Width = 3.5;
            L.tPath = 3.5 * (k - mine); // from the own lane's centre, as all lateral offsets
        }
        if (RightLane && EndAt < 0) {
            tQORDrvTrfLane &R = pictureLane(out, -1, mine, g);
            R.Active = R.DriveOn = R.inDrvDir = 1;
            R.LengthFront = R.LengthRear = 2000;
            R.Width = 3.5;
            R.tPath = -3.5 * (1 + mine);
        }
        if (EndAt >= 0) {
            // the route leaves by the lane on the right: the own lane ends, one change to go
            pictureLane(out, 0, mine, g).LengthFront = std::max(0.0, EndAt - sCar);
            out->LaneState[g] = -2;
            out->LaneDist[g] = EndAt - sCar;
            out->dLanes = 1;
            tQORDrvTrfLane &R = pictureLane(out, -1, mine, g);
            R.Active = R.DriveOn = R.inDrvDir = 1;
            R.LengthFront = R.LengthRear = 2000;
            R.Width = 3.5;
            R.tPath = -3.5 * (1 + mine);
        }
        // nearest first in each list (the scene lists them in that order)
        for (const Obj &o : Objs) put(pictureLane(out, o.lane == 1 ? 1 : 0, mine, g), o);
        return 0;
    }
};

class DrvOvertake : public DrvTraffic {
  protected:
    void SetUp() override
    {
        DrvTraffic::SetUp();
        Road2::Objs.clear();
        Road2::LeftInDrvDir = 1;
        Road2::EndAt = -1;
        Road2::RightLane = false;
    }
    void TearDown() override
    {
        Road2::EndAt = -1;
        Road2::RightLane = false;
        DrvTraffic::TearDown();
    }
    // The car at v on a straight road of the length given, wLeft and wRight of room beside the
    // reference line (by default for the car on the left lane), the driver started on it with
    // the evaluator of the objects by lane given.
    void begin(double v, tQORDrvObjByLaneFunc eval = Road2::eval, double length = 6000, double wLeft = 6,
               double wRight = 6)
    {
        car.v = v;
        road = TestRoad::straight(length);
        road.wLeft = wLeft;
        road.wRight = wRight;
        road.build();
        road.use();
        drv = QORDrv_New();
        d = qorDrv(drv);
        tQORDrvConfig cfg = TestRoad::config(TrfHost::read);
        cfg.ObjByLaneEval = eval;
        ASSERT_EQ(QORDrv_Config(drv, &cfg), 0);
        ASSERT_EQ(QORDrv_ParamRead(drv, "TestRun"), 0);
        ASSERT_EQ(QORDrv_RoadGet(drv), 0);
        car.toHost(drv, 0);
        drv->StWhlAngleIn = 0;
        ASSERT_EQ(QORDrv_Init(drv, 0), 0);
    }
    // One cycle with traffic considered and overtaking allowed: the scene World's evaluator sees
    // the car where it is and its objects move on; phases seen are recorded.
    template <class World>
    void cycleIn()
    {
        car.toHost(drv, 0.01 * ++cycle);
        drv->Trf_Consider = 1;
        drv->Trf_Overtake = 1;
        drv->Accel = drv->Decel = 2;
        World::sCar = car.x;
        World::vCar = car.v;
        World::yCar = car.y;
        ASSERT_EQ(QORDrv_Eval(drv), 0) << "cycle " << cycle;
        car.step(drv->StWhlAngle, drv->Gas, drv->Brake, 0.01);
        for (typename World::Obj &o : World::Objs) o.s += o.v * 0.01;
        if (drv->Task_lat > LatNone) seen.insert(drv->Task_lat);
        yMax = std::max(yMax, car.y);
    }
    // n cycles on the two-lane scene, ended early once until returns true.
    void go(int n, const std::function<bool()> &until = nullptr)
    {
        for (int i = 0; i < n; i++) {
            ASSERT_NO_FATAL_FAILURE(cycleIn<Road2>());
            if (until && until()) return;
        }
    }
    std::set<int> seen;
    double yMax = -1e9;
};

TEST_F(DrvOvertake, AFreeLeftLaneRunsThePhasesAndReturns)
{
    // A truck at 54 km/h 80 m ahead, the car at 72 km/h wanting 108: with the left lane free the
    // driver decides, pulls out to the overtaking offset of one lane width, passes, returns
    // once the truck is behind and ends the task back in its lane ahead of it.
    begin(20);
    Road2::Objs = {{9, 0, 0, 80, 12, 15}};
    const Road2::Obj &truck = Road2::Objs[0];
    go(6000, [&] { return seen.count(LatReturning) && drv->Task_lat == LatNone && car.x > truck.s + 20; });
    EXPECT_TRUE(seen.count(LatDecided)) << "decided";
    EXPECT_TRUE(seen.count(LatPassing)) << "passing";
    EXPECT_TRUE(seen.count(LatReturning)) << "returning";
    EXPECT_FALSE(seen.count(LatAbortBehind) || seen.count(LatAbort) || seen.count(LatAbortReturn)) << "no abort";
    EXPECT_GT(yMax, 3.5 * 0.8) << "on the left lane [m]";
    EXPECT_LT(yMax, 3.5 * 1.2);
    EXPECT_GT(car.x, truck.s + truck.len) << "ahead of the truck";
    EXPECT_NEAR(car.y, 0, 0.3) << "back in its lane";
    EXPECT_EQ(drv->Task_lat, LatNone);
    EXPECT_LT(d->ReCon.SDCOffset_f, 0.01);
}

TEST_F(DrvOvertake, ARejectedStepAndItsRepeatGiveWhatOneAcceptedStepGivesWhileOvertaking)
{
    // The overtaking of the free-left-lane test, 1 s into passing the truck: the host rejects a
    // step with the car 40 m further on, past the truck, where the driver turns to returning,
    // and repeats it where the car is, beside the truck. The repeat gives what one accepted step
    // gives, bit for bit: the lateral task and the overtaking's own state (its last state and
    // wait), the course offset's target, filtered and applied values, the path shift, the
    // following speed, the orders and the pedals, and 0.5 s of accepted steps later the pedals
    // and the car's speed.
    struct Result {
        int Task_lat, LastState, Shift, Task_lod;
        double tWait, Trgt, Filt, All, Vel, Speed, SDVOffset, Gas, Brake;
        double Later[3];
    };
    auto runOnce = [&](bool reject, Result *rejected) {
        if (drv) QORDrv_Finish(drv);
        drv = nullptr;
        car = QORDrvTestCar{};
        car.mass = 1500;
        car.pedals = true;
        cycle = 0;
        begin(20);
        Road2::Objs = {{9, 0, 0, 80, 12, 15}};
        go(6000, [&] { return drv->Task_lat == LatPassing; });
        EXPECT_EQ(drv->Task_lat, LatPassing);
        go(100);
        const double gasIn = drv->Gas, brakeIn = drv->Brake;
        auto eval = [&](const QORDrvTestCar &c, int accepted) {
            c.toHost(drv, 0.01 * (cycle + 1));
            drv->accepted = accepted;
            drv->GasIn = gasIn;
            drv->BrakeIn = brakeIn;
            drv->Trf_Consider = 1;
            drv->Trf_Overtake = 1;
            drv->Accel = drv->Decel = 2;
            Road2::sCar = c.x;
            Road2::vCar = c.v;
            Road2::yCar = c.y;
            EXPECT_EQ(QORDrv_Eval(drv), 0);
            const tQORDrvTraffic &T = d->Trf;
            const auto &R = d->ReCon;
            return Result{drv->Task_lat, T.LastState,    R.ShiftActPath, drv->Task_lod, T.tWait,  R.SDCOffset_trgt,
                          R.SDCOffset_f, R.SDCOffset_all, T.Vel,          d->Long.Speed, d->Long.SDVOffset,
                          drv->Gas,      drv->Brake,       {}};
        };
        if (reject) {
            QORDrvTestCar ahead = car;
            ahead.x += 40;
            *rejected = eval(ahead, 1);
        }
        Result r = eval(car, reject ? 0 : 1);
        car.step(drv->StWhlAngle, drv->Gas, drv->Brake, 0.01);
        for (Road2::Obj &o : Road2::Objs) o.s += o.v * 0.01;
        cycle++;
        go(50);
        r.Later[0] = drv->Gas;
        r.Later[1] = drv->Brake;
        r.Later[2] = car.v;
        return r;
    };
    Result bad{};
    const Result once = runOnce(false, nullptr);
    const Result again = runOnce(true, &bad);
    EXPECT_EQ(once.Task_lat, LatPassing);
    EXPECT_EQ(bad.Task_lat, LatReturning) << "the rejected step returned";
    EXPECT_EQ(again.Task_lat, once.Task_lat);
    EXPECT_EQ(again.LastState, once.LastState);
    EXPECT_EQ(again.Shift, once.Shift);
    EXPECT_EQ(again.Task_lod, once.Task_lod);
    EXPECT_EQ(again.tWait, once.tWait);
    EXPECT_EQ(again.Trgt, once.Trgt);
    EXPECT_EQ(again.Filt, once.Filt);
    EXPECT_EQ(again.All, once.All);
    EXPECT_EQ(again.Vel, once.Vel);
    EXPECT_EQ(again.Speed, once.Speed);
    EXPECT_EQ(again.SDVOffset, once.SDVOffset);
    EXPECT_EQ(again.Gas, once.Gas);
    EXPECT_EQ(again.Brake, once.Brake);
    for (int k = 0; k < 3; k++) EXPECT_EQ(again.Later[k], once.Later[k]) << k;
}

TEST_F(DrvOvertake, BesideItsPathTheRolesKeepTheirLanesInTheRecentredPicture)
{
    // Once the car has crossed onto the left lane the picture re-centres there (LaneDiff 1, the
    // route path's lane now in the right group): the car drives beside its path by the course
    // offset, so the own role stays on the route path's lane (the right group's first lane), the
    // overtaking side on the lane the car is on, the truck stays the object followed and the
    // course offset is not reset until the truck is passed.
    begin(20);
    Road2::Objs = {{9, 0, 0, 80, 12, 15}};
    const Road2::Obj &truck = Road2::Objs[0];
    const tQORDrvTraffic &T = d->Trf;
    int across = 0, ownElsewhere = 0, otElsewhere = 0, lostTruck = 0;
    double offMin = 1e9;
    go(6000, [&] {
        if (car.y > 1.75 && drv->Task_lat == LatPassing && car.x + 4 < truck.s) {
            across++;
            if (T.LaneM != 2 || T.LaneIdx[1] != 0) ownElsewhere++;
            if (T.LaneL != 1 || T.LaneIdx[0] != 0) otElsewhere++;
            if (!T.Trg[QORDrv_TrfFOL].Trg_Dtct || T.Trg[QORDrv_TrfFOL].ObjId != 9) lostTruck++;
            offMin = std::min(offMin, d->ReCon.SDCOffset_f);
        }
        return seen.count(LatReturning) && drv->Task_lat == LatNone;
    });
    EXPECT_EQ(T.Out.LaneDiff, 0) << "back on the route path's lane";
    ASSERT_GT(across, 50) << "cycles across the line behind the truck's rear";
    EXPECT_EQ(ownElsewhere, 0) << "own role off the route path's lane";
    EXPECT_EQ(otElsewhere, 0) << "overtaking side off the car's lane";
    EXPECT_EQ(lostTruck, 0) << "the truck lost as the object followed";
    EXPECT_GT(offMin, 0.5 * 3.5) << "course offset kept beyond the line [m]";
    EXPECT_NEAR(car.y, 0, 0.3) << "back in its lane";
}

TEST_F(DrvOvertake, PassingOnTheOncomingLaneStaysAPassOnAThreeLaneRoad)
{
    // Three lanes: the oncoming one on the left, the route path's and a free one on its right.
    // With no oncoming traffic the driver passes the truck on the oncoming lane: the picture,
    // re-centred there, holds three lanes, yet that lane never becomes the path (no path shift):
    // the pass runs on with the truck followed until it is behind, then the car returns.
    begin(20);
    Road2::LeftInDrvDir = -1;
    Road2::RightLane = true;
    Road2::Objs = {{9, 0, 0, 80, 12, 15}};
    const Road2::Obj &truck = Road2::Objs[0];
    int shifted = 0, afterPassing = 99, last = 0;
    go(6000, [&] {
        if (d->ReCon.ShiftActPath != ShiftNone) shifted++;
        if (last == LatPassing && drv->Task_lat != LatPassing && afterPassing == 99) afterPassing = drv->Task_lat;
        last = drv->Task_lat;
        return seen.count(LatReturning) && drv->Task_lat == LatNone && car.x > truck.s + 20;
    });
    EXPECT_TRUE(seen.count(LatPassing)) << "passing";
    EXPECT_EQ(afterPassing, LatReturning) << "the phase that ends the pass";
    EXPECT_EQ(shifted, 0) << "cycles with the path shifted onto the oncoming lane";
    EXPECT_GT(yMax, 3.5 * 0.8) << "on the left lane [m]";
    EXPECT_GT(car.x, truck.s + truck.len) << "ahead of the truck";
    EXPECT_NEAR(car.y, 0, 0.3) << "back in its lane";
}

TEST_F(DrvOvertake, AnOncomingObjectAbortsThePullOut)
{
    // The same truck on a two-way road; half way out, an oncoming car appears 200 m
    // ahead on the left lane at 90 km/h: the meeting margin turns negative and the driver gives
    // up (the abort phases, whichever of them the gap gives), back behind the
    // truck, never past it.
    begin(20);
    Road2::LeftInDrvDir = -1;
    Road2::Objs.reserve(4);
    Road2::Objs = {{9, 0, 0, 80, 12, 15}};
    const Road2::Obj &truck = Road2::Objs[0];
    go(6000, [&] { return drv->Task_lat >= LatDecided && d->ReCon.SDCOffset_f > 1.5; });
    ASSERT_GE(drv->Task_lat, LatDecided) << "the overtaking began";
    Road2::Objs.push_back({4, 1, 1, car.x + 200, 4.5, -25});
    go(3000, [&] {
        return drv->Task_lat == LatNone && d->ReCon.SDCOffset_f < 0.01;
    });
    bool aborted = false;
    for (int p : seen) aborted = aborted || (p >= LatAbortBehind && p <= LatAbortRaised);
    EXPECT_TRUE(aborted) << "an abort phase";
    EXPECT_FALSE(seen.count(LatReturning)) << "never returned as after passing";
    EXPECT_LT(car.x + d->Prm.Knowl.Vhcl.Drv2CarEndFront, truck.s) << "still behind the truck";
    EXPECT_NEAR(car.y, 0, 0.5) << "back in its lane";
}

TEST_F(DrvOvertake, AnEndingLaneDrawsTheOffsetBackBeforeItsEnd)
{
    // While the car passes the truck on the left lane, the route path's lane turns out to end
    // 200 m ahead (the route leaves by the lane on its right, nothing there; the picture gives
    // the own lane's length up to its end): the driver gives up the pass for the exit, brakes
    // to fall back behind the truck and draws the course offset back to its lane before the
    // end, whatever the truck does; it does not pull out again towards the lane's end.
    // (Before, the car slowed too little and pulled back into its lane beside the truck.)
    begin(20);
    Road2::Objs = {{9, 0, 0, 80, 12, 15}};
    go(6000, [&] { return drv->Task_lat == LatPassing && d->ReCon.SDCOffset_f > 3; });
    ASSERT_EQ(drv->Task_lat, LatPassing) << "passing";
    const double end = car.x + 200;
    Road2::EndAt = end;
    double offAtEnd = -1, beside = 0;
    go(3000, [&] {
        if (offAtEnd < 0 && car.x >= end) offAtEnd = d->ReCon.SDCOffset_f;
        // the car beside the truck (their extents along the road overlapping) while it is
        // (partly) in the truck's lane
        const Road2::Obj &truck = Road2::Objs[0];
        const double front = car.x + d->Prm.Knowl.Vhcl.Drv2CarEndFront;
        const double rear = car.x - d->Prm.Knowl.Vhcl.Drv2CarEndRear;
        const double overlap = std::min(front, truck.s + truck.len) - std::max(rear, truck.s);
        if (car.y < 1.75 + fabs(d->Prm.Knowl.Vhcl.Drv2CarEndRight)) beside = std::max(beside, overlap);
        return car.x > end + 10;
    });
    EXPECT_EQ(beside, 0) << "into the truck's lane beside it [m]";
    EXPECT_TRUE(seen.count(LatExitWait) || seen.count(LatExitReturn)) << "the exit phases";
    EXPECT_GE(offAtEnd, 0) << "the end was reached";
    EXPECT_LT(offAtEnd, 0.05) << "offset at the lane's end [m]";
    EXPECT_LT(fabs(car.y), 0.5) << "in the route path's lane at the end";
}

TEST_F(DrvOvertake, NoLaneOnTheOvertakingSideRefuses)
{
    // Behind the truck with only the own lane reported: refused, no offset, the car follows.
    struct OneLane {
        static int eval(const tQORDrvObjByLaneReq *r, tQORDrvObjByLane *o)
        {
            Road2::eval(r, o);
            o->nLanes[0] = 0;
            o->Lanes[0][0] = tQORDrvTrfLane{};
            return 0;
        }
    };
    begin(20, OneLane::eval);
    Road2::Objs = {{9, 0, 0, 60, 12, 15}};
    go(1000);
    EXPECT_EQ(drv->Task_lat, LatNoLane);
    EXPECT_TRUE(seen.empty()) << "no phase ran";
    EXPECT_LT(d->ReCon.SDCOffset_f, 1e-6);
    EXPECT_GE(drv->Task_lod, LodFollow);
}

} // namespace

namespace {

TEST_F(DrvTrafficHand, CourseOffsetByHand)
{
    car.v = 20;
    start();
    auto &T = d->Trf;
    auto &R = d->ReCon;
    d->AS.vx_l = 20;
    d->dt = 0.01;
    T.LaneOffset = 3.5;
    // the internal offset: no move within 1e-6 of its target, never outside 0 .. LaneOffset
    QORDrv_ReCon_IniSDCOffset(drv, 1.0);
    R.SDCOffset_trgt = 1.0 + 5e-7;
    qorDrv_CourseOffset(d);
    EXPECT_EQ(R.SDCOffset, 1.0);
    R.SDCOffset_trgt = 10;
    for (int i = 0; i < 3000; i++) qorDrv_CourseOffset(d);
    EXPECT_DOUBLE_EQ(R.SDCOffset, 3.5);
    EXPECT_NEAR(R.SDCOffset_f, 3.5, 0.01) << "the filter follows";
    R.SDCOffset_trgt = -4;
    for (int i = 0; i < 3000; i++) qorDrv_CourseOffset(d);
    EXPECT_DOUBLE_EQ(R.SDCOffset, 0);
}

TEST_F(DrvTrafficHand, NegativeLaneOffsetIsReportedAndReplacedByTheLaneWidth)
{
    // An ongoing object on the overtaking lane 1.2 m clear of its centre (within 0.5 m of the
    // corridor, so the target) while the own lane is only 1 m wide: LaneOffset = 1 - 1.2 < 0.
    car.v = 20;
    start();
    auto &T = d->Trf;
    T.Out = tQORDrvObjByLane{};
    for (int g : {0, 1}) {
        T.Out.nLanes[g] = 1;
        tQORDrvTrfLane &L = T.Out.Lanes[g][0];
        L.Active = L.DriveOn = L.inDrvDir = 1;
        L.LengthFront = 500;
        L.Width = 3.5;
    }
    tQORDrvTrfLane &L0 = T.Out.Lanes[0][0];
    L0.nObjF = 1;
    ASSERT_LT(fabs(d->Prm.Knowl.Vhcl.Drv2CarEndRight) - 1.2, 0.5);
    L0.ObjF[0] = {5, 0, 40, 45, -3, -1.2, 0, 0};
    T.LaneL = 0;
    T.LaneM = 1;
    T.LaneWidth = 1.0;
    T.PathLength = 500;
    tQORDrvTrfTrg t{};
    QORDrv_Calc_Trf_ONCG(drv, 0, &t);
    EXPECT_EQ(t.Trg_Dtct, 1);
    EXPECT_NEAR(t.tOffset, 1.2, 1e-9);
    EXPECT_EQ(QMsgs::count(200, "Problems with oncoming/ongoing traffic (negative lane offset)."), 1);
    EXPECT_EQ(QMsgs::count(10, "LaneOffset = LaneWidth - tOffset = 1.000m - 1.200m = -0.200m"), 1);
    EXPECT_EQ(QMsgs::count(10, "LaneOffset will be set to 1.000m"), 1);
    EXPECT_DOUBLE_EQ(T.LaneOffset, 1.0);
    EXPECT_EQ(T.inDrvDir, 1) << "an object in the driving direction marks the lane";
}

} // namespace

namespace {

// The host's route lane-change detection: -1 (one lane to the right) from x = 500 m on; at the
// vehicle (distance 0) what the test sets.
struct RouteLC {
    static inline int AtVehicle = -1;
    static int detect(double ds, const double *pos, double *offset)
    {
        *offset = -3.5;
        if (ds == 0) return AtVehicle;
        return pos[0] >= 500 ? -1 : 0;
    }
};

TEST_F(DrvTrafficHand, RouteLaneChangeIsDetectedAndCancelledByAZeroAnswer)
{
    car.v = 20;
    start();
    auto &T = d->Trf;
    d->Road->DetectLC = RouteLC::detect;
    RouteLC::AtVehicle = -1;
    T.LaneWidth = 3.5;
    drv->Task_lat = LatPassing; // passing: the route is watched
    d->sAct = 480;
    d->Lat.sPreview = 510;
    qorDrv_RouteLaneChange(d);
    EXPECT_EQ(QMsgs::count(100, "Lane Change (-1) in Route detected at s=510.000m."), 1);
    EXPECT_EQ(T.RouteLC_n, -1);
    EXPECT_DOUBLE_EQ(T.sRouteLC, 510);
    EXPECT_DOUBLE_EQ(d->ReCon.RouteLCOffset, -3.5) << "the mean of the offsets ahead and at the car";
    // a zero answer at the vehicle while the change lies ahead cancels it
    RouteLC::AtVehicle = 0;
    d->sAct = 485;
    qorDrv_RouteLaneChange(d);
    EXPECT_EQ(T.RouteLC_n, 0);
    EXPECT_DOUBLE_EQ(d->ReCon.RouteLCOffset, -1.75) << "half the offset at the vehicle";
    EXPECT_LT(T.sRouteLC, 0);
    // without a lateral task nothing is asked
    drv->Task_lat = LatNone;
    d->sAct = 520;
    d->Lat.sPreview = 550;
    RouteLC::AtVehicle = -1;
    qorDrv_RouteLaneChange(d);
    EXPECT_EQ(T.RouteLC_n, 0);
}

} // namespace

namespace {

TEST_F(DrvTraffic, StopOrdersAmongTraffic)
{
    // The maneuver's stops with traffic considered, the car at 54 km/h: a stop within 80 m
    // (drive mode 2 with the distance) and a stop at the course coordinate 80 m ahead (drive
    // mode 6) stand at their point as without traffic while a car drives away 150 m ahead; with
    // a van standing 45 m ahead the car stands behind the van instead, the nearer of the two.
    struct Case {
        int mode;
        double vanAt; // < 0: no van, the leader drives away
        double where; // where the car should stand [m from the start]
        double tol;
    } cases[] = {{2, -1, 80, 2.0}, {6, -1, 80, 1.0}, {2, 45, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode * 1000 + c.vanAt);
        newCar(15);
        start(600);
        if (c.vanAt > 0) Scene::Objs = {{3, c.vanAt, 6, 0, -1, 1}};
        else Scene::Objs = {{8, 150, 4.5, 25, -0.9, 0.9}};
        const double sStop = d->sAct + 80;
        for (int i = 0; i < 3000 && !(car.v < 0.01 && t() > 3); i++) {
            drv->DriveMode = c.mode;
            drv->Speed = 15;
            drv->StopDist = c.mode == 6 ? sStop : 80 - s;
            drv->StopTime = c.mode == 6 ? -1 : 1;
            drive(1);
            drv->Accel = 2;
            drv->Decel = 4;
        }
        EXPECT_LT(car.v, 0.01) << "standing";
        if (c.vanAt > 0) {
            // behind the van, not touching it, within DistMin; with the order running it stands
            // nearer than without one (about 3 m against 4.5 m): the order's stop task keeps the
            // deceleration control of its own until the following's emergency step takes over
            const double g = gap(Scene::Objs[0]), dmin = d->Prm.Traffic.DistMin;
            EXPECT_GT(g, 2) << "gap to the van [m]";
            EXPECT_LE(g, dmin + 0.5);
        } else {
            EXPECT_NEAR(s, c.where, c.tol) << "where the car stands [m]";
        }
        QORDrv_Finish(drv);
        drv = nullptr;
        Scene::Objs.clear();
    }
}

} // namespace

// ---- several lanes: the change onto the overtaking-side lane, the path shift, the ongoing
// object, moving up, the route's lane changes ----

namespace {

// The stand-in for a road of nL lanes in the driving direction, the route path on the right
// (lane 0, centre y = 0), lanes k = 1 .. nL-1 on its left (centre 3.5 k). The car's lateral
// position decides its lane (LaneDiff counts lanes to the left) and its offset in it; the
// picture's group 1 is the car's lane, groups 0 and 2 hold the lanes left and right of it from
// the inside out.
struct RoadN {
    struct Obj {
        int id, lane;
        double s, len, v; // rear end, length, speed along the road
    };
    static inline std::vector<Obj> Objs;
    static inline int nL = 3;
    static inline double sCar = 0, vCar = 0, yCar = 0;
    static inline double LeftEndsAt = -1; // where lane 1 ends (its group's first lane), -1 never
    static void put(tQORDrvTrfLane &L, const Obj &o)
    {
        const double ds = o.s - sCar;
        tQORDrvTrfObj x{o.id, 0, ds, ds + o.len, L.tPath - 0.9, L.tPath + 0.9, o.v - vCar, 0};
        if (ds + o.len > 0) {
            if (L.nObjF < QORDrv_TrfObjMax) L.ObjF[L.nObjF++] = x;
        } else if (L.nObjR < QORDrv_TrfObjMax) {
            L.ObjR[L.nObjR++] = x;
        }
    }
    static int eval(const tQORDrvObjByLaneReq *, tQORDrvObjByLane *out)
    {
        *out = tQORDrvObjByLane{};
        out->dLanes = -99999;
        const int mine = std::clamp((int)std::lround(yCar / 3.5), 0, nL - 1);
        out->LaneDiff = mine;
        out->tPOI = yCar - 3.5 * mine;
        out->tPath = 3.5 * mine - yCar; // the own lane's centre
        int g;
        for (int k = 0; k < nL; k++) {
            tQORDrvTrfLane &L = pictureLane(out, k, mine, g);
            L.Active = L.DriveOn = L.inDrvDir = 1;
            L.LengthFront = L.LengthRear = 2000;
            L.Width = 3.5;
            L.tPath = 3.5 * (k - mine); // from the own lane's centre, as all lateral offsets
        }
        if (LeftEndsAt >= 0) {
            // the left lane ends, the route goes on one lane to the right of it
            pictureLane(out, 1, mine, g);
            out->LaneState[g] = -2;
            out->LaneDist[g] = LeftEndsAt - sCar;
            out->dLanes = -1;
        }
        // nearest first: the scene lists each lane's objects in that order
        for (const Obj &o : Objs) put(pictureLane(out, o.lane, mine, g), o);
        return 0;
    }
};

class DrvLanes : public DrvOvertake {
  protected:
    void SetUp() override
    {
        DrvOvertake::SetUp();
        RoadN::Objs.clear();
        RoadN::nL = 3;
        RoadN::LeftEndsAt = -1;
    }
    void TearDown() override
    {
        RoadN::LeftEndsAt = -1;
        DrvOvertake::TearDown();
    }
    // Room for the car on the lanes to the left.
    void begin(double v) { DrvOvertake::begin(v, RoadN::eval, 8000, 10, 6); }
    // n cycles; each is handed to `each`, which may end the run by returning true.
    void run(int n, const std::function<bool()> &each = nullptr)
    {
        for (int i = 0; i < n; i++) {
            ASSERT_NO_FATAL_FAILURE(cycleIn<RoadN>());
            shifts.insert(d->ReCon.ShiftActPath);
            if (each && each()) return;
        }
    }
    std::set<int> shifts;
};

TEST_F(DrvLanes, ATargetOnTheLaneReachedIsOvertakenOnTheNextLane)
{
    // Three lanes. A truck at 54 km/h 80 m ahead on the right lane, a car at 61 km/h 250 m ahead
    // on the middle lane; the driver at 72 km/h wants 108. It passes the truck on the middle
    // lane and, there behind the slower car, shifts its active path onto that lane (states 1, 2,
    // 3, then 0 with one lane shifted) instead of returning; from the middle lane the next lane
    // to the left is its overtaking lane, and it passes the car there. With nothing ahead the
    // path then goes back lane by lane (states 11, 12, 13) to the right lane, the shift to 0.
    // Without overtaking over several lanes the path never shifts: past the truck the car
    // returns to the right lane, and behind the slower car (too fast to be passed on the right)
    // it stays there, never level with it.
    for (int multi : {1, 0}) {
        SCOPED_TRACE(multi);
        TrfHost::fill = [multi](tQORDrvParam *p) { p->Traffic.Overtake.Multilane = multi; };
        car = QORDrvTestCar{};
        car.mass = 1500;
        car.pedals = true;
        cycle = 0;
        seen.clear();
        shifts.clear();
        yMax = -1e9;
        begin(20);
        RoadN::Objs = {{9, 0, 80, 12, 15}, {5, 1, 250, 4.5, 17}};
        const RoadN::Obj &truck = RoadN::Objs[0], &slow = RoadN::Objs[1];
        int nLaneMax = 0;
        double gapMin = 1e9; // smallest gap to an object in the car's own lane ahead
        double yBetween = 1e9; // lowest lateral position between the truck and the slower car
        run(9000, [&] {
            nLaneMax = std::max(nLaneMax, d->ReCon.nLane);
            if (car.x > truck.s + truck.len + 30 && car.x < slow.s - 30) yBetween = std::min(yBetween, car.y);
            for (const RoadN::Obj &o : RoadN::Objs) {
                const double g = o.s - car.x - d->Prm.Knowl.Vhcl.Drv2CarEndFront;
                if (fabs(car.y - 3.5 * o.lane) < 1.75 && g > -o.len) gapMin = std::min(gapMin, g);
            }
            return car.x > slow.s + 100;
        });
        if (multi) run(1500); // on, with nothing ahead: the path's way back
        EXPECT_GT(car.x, truck.s + truck.len) << "past the truck";
        EXPECT_GT(gapMin, 0) << "no object touched";
        if (multi) {
            EXPECT_TRUE(shifts.count(1) && shifts.count(2) && shifts.count(3)) << "the shift's states";
            EXPECT_EQ(nLaneMax, 1) << "one lane shifted";
            EXPECT_GT(yBetween, 3.5 - 0.75) << "kept to the middle lane after the truck";
            EXPECT_GT(yMax, 2 * 3.5 - 0.5) << "on the left lane to pass the slower car";
            EXPECT_GT(car.x, slow.s + slow.len) << "past the slower car";
            EXPECT_TRUE(shifts.count(11) && shifts.count(12) && shifts.count(13)) << "the way back";
            EXPECT_EQ(d->ReCon.nLane, 0);
            EXPECT_LT(fabs(car.y), 0.3) << "back on the right lane";
        } else {
            EXPECT_EQ(shifts, std::set<int>{0});
            EXPECT_EQ(nLaneMax, 0);
            EXPECT_LT(yBetween, 0.5) << "back on the right lane after the truck";
            EXPECT_LT(car.x + d->Prm.Knowl.Vhcl.Drv2CarEndFront, slow.s) << "behind the slower car";
            EXPECT_LT(fabs(car.y), 0.3) << "on the right lane";
        }
        QORDrv_Finish(drv);
        drv = nullptr;
        RoadN::Objs.clear();
    }
}

} // namespace

namespace {

TEST_F(DrvLanes, AFreeOwnLaneAheadOfASlowerOngoingCarChangesOntoItsLane)
{
    // Two lanes. The car at 108 km/h on the right lane, nothing ahead of it there; a car at
    // 72 km/h (above the follow threshold of 60 km/h) 300 m ahead on the left lane. Once the gap
    // lies within 1.5 sLaneChange + tLaneChange |dv| the change is considered (1), beyond
    // 0.75 sLaneChange it is requested (2; the gap here lies in that window as soon as it is
    // considered, so 1 lasts no evaluation): the course offset goes to one lane width and, once
    // there, the change is complete: the path shifts by the lane (ShiftActPath.nLane 1), the
    // course offsets start from 0 again, LaneChange0 3 with ShiftActPath 4 for one evaluation,
    // both 0 in the next. The car then follows the slower car on its lane.
    RoadN::nL = 2;
    begin(30);
    RoadN::Objs = {{5, 1, 300, 4.5, 20}};
    const RoadN::Obj &slow = RoadN::Objs[0];
    std::vector<int> lc0;
    double hReq = -1, hMin = 0, hMax = 0; // gap at the request and the window it lies in
    int fours = 0, afterFour = -1;
    bool wasFour = false, jump = false;
    double offAllPrev = 0, gapMin = 1e9;
    run(6000, [&] {
        const int s0 = d->Trf.LaneChange0, k = d->ReCon.ShiftActPath;
        if (lc0.empty() || lc0.back() != s0) lc0.push_back(s0);
        if (s0 == 2 && hReq < 0) {
            // the picture was taken before this step moved the car and the scene
            const auto &T = d->Trf;
            const double g = slow.v - RoadN::vCar;
            hReq = slow.s - slow.v * 0.01 - RoadN::sCar - d->Prm.Knowl.Vhcl.Drv2CarEndFront;
            hMin = 0.75 * T.sLaneChange;
            hMax = 1.5 * T.sLaneChange - T.tLaneChange * g;
        }
        if (wasFour) afterFour = 10 * s0 + k;
        wasFour = k == 4;
        if (k == 4) {
            fours++;
            EXPECT_EQ(s0, 3) << "ShiftActPath 4 comes with the completed change";
            EXPECT_EQ(d->ReCon.SDCOffset_f, 0) << "the course offset starts anew";
        }
        // the applied offset moves smoothly over the hand-over from the offset to the shift
        const double offAll = d->ReCon.SDCOffset_all;
        if (cycle > 1 && fabs(offAll - offAllPrev) > 0.05) jump = true;
        offAllPrev = offAll;
        gapMin = std::min(gapMin, slow.s - car.x - d->Prm.Knowl.Vhcl.Drv2CarEndFront);
        return false;
    });
    // considered and requested in one evaluation: the gap lay in the window at once
    EXPECT_EQ(lc0, (std::vector<int>{0, 2, 3, 0}));
    EXPECT_GT(hReq, hMin) << "gap at the request [m]";
    EXPECT_LT(hReq, hMax);
    EXPECT_EQ(fours, 1) << "one evaluation";
    EXPECT_EQ(afterFour, 0) << "LaneChange0 and ShiftActPath both 0 in the next";
    EXPECT_FALSE(jump) << "no step in the applied course offset";
    EXPECT_EQ(d->ReCon.nLane, 1);
    EXPECT_DOUBLE_EQ(d->ReCon.ShiftOffset, 3.5) << "one lane width";
    EXPECT_NEAR(car.y, 3.5, 0.3) << "on the left lane";
    EXPECT_EQ(d->Trf.ActPathId, 0) << "on the active path";
    EXPECT_EQ(drv->Trf_FOL.ObjId, 5) << "following the car it changed behind";
    EXPECT_GE(drv->Task_lod, LodFollow);
    EXPECT_LE(drv->Task_lod, LodDecelEmergency);
    EXPECT_GT(gapMin, 0);
}

} // namespace

namespace {

TEST_F(DrvLanes, AFastOngoingCarOnTheLeftIsFollowedNotPassedOnTheRight)
{
    // Two lanes, the own lane empty ahead, a car at 90 km/h (above the follow threshold of
    // 60 km/h) 60 m ahead on the left lane, the driver at its cruising speed of 108 km/h:
    // the ongoing car is followed (ONGused 3) and becomes the current target, its State raised
    // by 20; the car stays behind it at its speed and never passes it on the right. The desired
    // distance shrinks from TimeGapMin times the mean speed by 1 m a second down to DistMin, so
    // the gap stays short of 0.75 sLaneChange, too short to change behind it.
    RoadN::nL = 2;
    begin(20);
    run(1000); // the car on its own first, at its cruising speed
    ASSERT_NEAR(car.v, 30, 0.5);
    RoadN::Objs = {{6, 1, car.x + d->Prm.Knowl.Vhcl.Drv2CarEndFront + 60, 4.5, 25}};
    const RoadN::Obj &ong = RoadN::Objs[0];
    double ahead = -1e9, tEnter = -1, desr0 = 0;
    bool shrinkOk = true;
    run(9000, [&] {
        const auto &T = d->Trf;
        ahead = std::max(ahead, car.x + d->Prm.Knowl.Vhcl.Drv2CarEndFront - ong.s);
        if (T.ONGused == OngNoTarget && tEnter < 0) tEnter = T.tONGEnter;
        if (tEnter >= 0 && drv->Task_lod >= LodFollow && drv->Task_lod <= LodDecelEmergency) {
            // the desired distance of this step against the closed form, from its mean speed
            const double mean = (T.vObs + d->AS.vx_l) / 2;
            const double full = std::max({1.0, d->Prm.Traffic.TimeGapMin * mean, d->Prm.Traffic.DistMin});
            const double want = std::max(d->Prm.Traffic.DistMin, full - (d->t - tEnter));
            if (fabs(T.DesrDistMin - want) > 1e-9) shrinkOk = false;
            if (desr0 == 0) desr0 = T.DesrDistMin;
        }
        return false;
    });
    EXPECT_EQ(d->Trf.ONGused, OngNoTarget);
    EXPECT_EQ(drv->Trf_FOL.ObjId, 6) << "the current target";
    EXPECT_EQ(drv->Trf_FOL.State, SelNone + SelOngoingFollowed);
    EXPECT_LT(ahead, 0) << "never level with it [m]";
    EXPECT_NEAR(car.v, ong.v, 0.05 * ong.v);
    EXPECT_TRUE(shrinkOk);
    EXPECT_GT(desr0, d->Prm.Traffic.DistMin) << "it began above DistMin";
    EXPECT_DOUBLE_EQ(d->Trf.DesrDistMin, d->Prm.Traffic.DistMin) << "after 90 s";
    EXPECT_EQ(drv->Task_lat, LatNone);
    EXPECT_LT(fabs(car.y), 0.3) << "on its lane";
}

} // namespace

namespace {

TEST_F(DrvTraffic, MovesUpBehindAStandingObjectThatMovesUp)
{
    // Standing behind a van that then moves up (at 2 m/s, slower than the idle speed) and stops
    // again. While the car stands in the starting logic's first state it follows at the van's
    // speed, which is 0 below the idle speed, until the gap beyond the desired distance (DistMin
    // at standstill) exceeds max(2.5 vIdle, DistMin); then the following lets go, the car starts
    // and is caught again behind the van. So a van moving up 15 m takes the car along, to stand
    // again at the desired distance (within a metre); one moving up 5 m does not.
    for (double move : {15.0, 5.0}) {
        SCOPED_TRACE(move);
        newCar(10);
        start();
        Scene::Objs = {{3, 60, 6, 0, -1, 1}};
        SceneObj &van = Scene::Objs[0];
        drive(2500);
        ASSERT_LT(car.v, 0.05) << "standing";
        const double g0 = gap(van), s0 = s, dmin = d->Prm.Traffic.DistMin;
        const double lets = std::max(2.5 * d->Prm.Knowl.Long.vIdle, dmin);
        const bool movesUp = g0 + move - dmin > lets;
        van.v = 2;
        drive((int)lround(move / 2 / 0.01));
        van.v = 0;
        double nearest = 1e9;
        drive(2500, [&] { nearest = std::min(nearest, gap(van)); });
        EXPECT_LT(car.v, 0.05) << "standing again";
        if (movesUp) {
            EXPECT_GT(s - s0, move - 1) << "moved up [m]";
            EXPECT_NEAR(gap(van), dmin, 1.0) << "standing at the desired distance again [m]";
        } else {
            EXPECT_LT(s - s0, 0.1) << "stayed [m]";
        }
        EXPECT_GT(nearest, dmin - 2);
        QORDrv_Finish(drv);
        drv = nullptr;
        Scene::Objs.clear();
    }
}

} // namespace

namespace {

TEST_F(DrvTraffic, AStopPointKeptWhileStandingBehindIsMovedUpToOnceTheOrderEnds)
{
    // Standing behind a van that moved up too little to take the car along (5 m, as above), a
    // stop point 20 m on is given and withdrawn again: the point is kept, and with the order
    // gone before the car got there it moves up at walking pace (1.1 km/h, the van standing)
    // until the gap is half a metre inside the desired distance, where it stops: about DistMin
    // - 0.5 m behind the van, short of the kept point.
    car.v = 10;
    start();
    Scene::Objs = {{3, 60, 6, 0, -1, 1}};
    SceneObj &van = Scene::Objs[0];
    drive(2500);
    van.v = 2;
    drive(250);
    van.v = 0;
    drive(500);
    ASSERT_LT(car.v, 0.05) << "still standing";
    const double dmin = d->Prm.Traffic.DistMin, s0 = s;
    ASSERT_GT(gap(van), dmin + 2) << "room to move up";
    drv->StopDist = 20;
    drive(20);
    EXPECT_NEAR(d->Trf.sStopBehind, d->sAct + 20, 0.01) << "the point kept";
    drv->StopDist = -1;
    double vMax = 0;
    drive(3000, [&] { vMax = std::max(vMax, car.v); });
    EXPECT_GT(s - s0, 1) << "moved up [m]";
    EXPECT_LT(vMax, 1.1 / 3.6 * 1.2) << "at walking pace [m/s]";
    EXPECT_LT(car.v, 0.05) << "standing again";
    EXPECT_NEAR(gap(van), dmin - 0.5, 0.5) << "half a metre inside the desired distance [m]";
}

} // namespace

namespace {

TEST_F(DrvTraffic, ADrivingCharacterChangeGeneratesTheSpeedProfileAnew)
{
    // A half circle of 80 m radius between two straights. The driver takes a new driving
    // character (iChange 1) with half the acceleration limits: the factors become its own, the
    // speed profile is generated anew (in the cycle, or on the worker with MultiThread) and
    // activated when the generation reports done, and iChange is reset. On the arc the lateral
    // limit binds, v = sqrt(ay(kappa) / kappa), so the lowest profile speed there falls by
    // sqrt(1/2).
    for (int multi : {0, 1}) {
        SCOPED_TRACE(multi);
        TrfHost::fill = [multi](tQORDrvParam *p) { p->MultiThread = multi; };
        newCar(10);
        road = TestRoad::bend(300, 80, 180, 400);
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
        ASSERT_EQ(d->Worker != nullptr, multi == 1);
        auto vArcMin = [&] {
            double m = 1e9;
            int iv = 0;
            for (double x = 320; x < 300 + M_PI * 80 - 20; x += 1)
                m = std::min(m, QORDrv_SDVGetVel(drv, d->Road, x, &iv, 0));
            return m;
        };
        const double v0 = vArcMin();
        drive(10);
        EXPECT_DOUBLE_EQ(vArcMin(), v0) << "nothing changes without a request";
        drv->DriveChar = {1, 1.0, 0.5};
        drive(1);
        EXPECT_DOUBLE_EQ(d->CF_axy, 0.5);
        EXPECT_DOUBLE_EQ(d->CF_GGExp, 1.0);
        // The worker's generation takes wall time, not cycles: give it a wall-clock deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (drv->DriveChar.iChange != 0 && std::chrono::steady_clock::now() < deadline) {
            drive(1);
            if (multi) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_EQ(drv->DriveChar.iChange, 0) << "reset by the driver";
        EXPECT_NEAR(vArcMin() / v0, sqrt(0.5), 0.01);
        EXPECT_EQ(d->TaskState, WorkIdle) << "the task taken over";
        EXPECT_EQ(d->ErrInd, 0);
        QORDrv_Finish(drv);
        drv = nullptr;
    }
}

} // namespace

namespace {

// The host's route lane-change detection for a route that must be on the right lane (the route
// path) from xNeed on, to turn off at a crossing: asked at a point from there on it answers one
// lane to the right (-1) with the offset of one lane; once it has answered so, it answers the
// same at the vehicle (the host keeps the change it found, as on its link).
struct RouteNeed {
    static inline double xNeed = 1e9;
    static inline int seen = 0;
    static int detect(double ds, const double *pos, double *offset)
    {
        *offset = 0;
        if (pos[0] >= xNeed) seen = 1;
        if (!(pos[0] >= xNeed || (ds == 0 && seen))) return 0;
        *offset = 3.5;
        return -1;
    }
};

TEST_F(DrvLanes, TheRouteTakesTheCarBackToTheLaneItNeedsBeforeTheCrossing)
{
    // The car has changed onto the left lane behind a slower car (its path shifted by a lane, as
    // in the change onto the overtaking-side lane above) and follows it there. The route needs
    // the right lane from x = 1500 m (a crossing at 1700 m): once the lateral preview reaches
    // that point the lane change in the route is detected (reported once, RouteLC.n -1 with the
    // offset of one lane, which takes the shift out of the applied course offset at once), the
    // car is wholly on the right lane when it gets to the point, and there the change completes: the
    // path shift is handed back (ShiftActPath.nLane 0), RouteLC.n and its offset 0, reported
    // once. At the crossing the car is on the right lane.
    RoadN::nL = 2;
    RouteNeed::xNeed = 1e9;
    RouteNeed::seen = 0;
    begin(30);
    d->Road->DetectLC = RouteNeed::detect;
    RoadN::Objs = {{5, 1, 300, 4.5, 20}};
    run(4000, [&] { return d->ReCon.nLane == 1 && car.x > 700; });
    ASSERT_EQ(d->ReCon.nLane, 1) << "on the shifted path";
    ASSERT_NEAR(car.y, 3.5, 0.3);
    RouteNeed::xNeed = 1500;
    double yAtNeed = 1e9, yAtCross = 1e9, xDetected = -1, sPreDetected = -1;
    run(8000, [&] {
        if (xDetected < 0 && d->Trf.RouteLC_n != 0) xDetected = car.x, sPreDetected = d->Lat.sPreview;
        if (yAtNeed > 1e8 && car.x >= 1500) yAtNeed = car.y;
        if (car.x >= 1700) {
            yAtCross = car.y;
            return true;
        }
        return false;
    });
    EXPECT_EQ(QMsgs::count(100, "Lane Change (-1) in Route detected at s="), 1);
    EXPECT_EQ(QMsgs::count(100, "Lane Change in Route finished at s="), 1);
    // on the straight road the course coordinate is the road's x (the start at 0)
    EXPECT_GE(sPreDetected, 1500 - 0.5) << "detected once the preview reached the point [m]";
    EXPECT_LT(sPreDetected, 1500 + 1.0);
    EXPECT_LT(xDetected, 1500 - 10) << "ahead of the car [m]";
    EXPECT_LT(fabs(yAtNeed), 1.75 - d->VhclWidth / 2) << "wholly on the right lane where the route needs it [m]";
    EXPECT_LT(fabs(yAtCross), 0.3) << "at the crossing [m]";
    EXPECT_EQ(d->ReCon.nLane, 0);
    EXPECT_EQ(d->Trf.RouteLC_n, 0);
    EXPECT_EQ(d->ReCon.RouteLCOffset, 0);
    EXPECT_LT(d->Trf.sRouteLC, 0);
}

} // namespace

// ---- the overtaking's edge cases, on the two-lane stand-in ----

namespace {

TEST_F(DrvOvertake, AStopDistanceEndsOrTurnsTheOvertaking)
{
    // A stop distance of 150 m, below max(200 m, sOvertake): given while passing (phase 4) the
    // overtaking turns into the return behind the target (6); given in phase 1 it ends (0).
    for (int phase : {4, 1}) {
        SCOPED_TRACE(phase);
        car = QORDrvTestCar{};
        car.mass = 1500;
        car.pedals = true;
        cycle = 0;
        seen.clear();
        begin(20);
        Road2::Objs = {{9, 0, 0, 80, 12, 15}};
        go(6000, [&] { return drv->Task_lat == phase; });
        ASSERT_EQ(drv->Task_lat, phase);
        drv->StopDist = 150;
        go(1);
        EXPECT_LT(150, std::max(200.0, d->Trf.sOvertake));
        EXPECT_EQ(drv->Task_lat, phase == 4 ? 6 : 0);
        QORDrv_Finish(drv);
        drv = nullptr;
    }
}

TEST_F(DrvOvertake, AnOncomingCarHoldsTheRefusalUntilItIsGone)
{
    // Behind the truck on a two-way road (the left lane's traffic oncoming) an oncoming car is
    // met within tOvertake: the decision is refused with -3 and the latch holds -3 while it is
    // seen; once it has gone by, the overtaking runs.
    begin(20);
    Road2::LeftInDrvDir = -1;
    Road2::Objs = {{9, 0, 0, 80, 12, 15}, {4, 1, 1, 400, 4.5, -20}};
    const Road2::Obj &onc = Road2::Objs[1];
    bool refused = false, beganWhileSeen = false, latched = false;
    go(6000, [&] {
        const bool ahead = onc.s > car.x;
        if (drv->Task_lat == LatNoOncoming && ahead) refused = true;
        if (d->Trf.OncLatch) latched = true;
        if (drv->Task_lat >= LatDecided && ahead && d->Trf.Trg[QORDrv_TrfONC].Trg_Dtct) beganWhileSeen = true;
        return seen.count(LatPassing) > 0;
    });
    EXPECT_TRUE(refused) << "-3 while the oncoming car comes";
    EXPECT_TRUE(latched) << "held by the latch of a lane with oncoming traffic";
    EXPECT_EQ(d->Trf.OncLatch, 0) << "released";
    EXPECT_FALSE(beganWhileSeen) << "no overtaking while it is seen ahead";
    EXPECT_TRUE(seen.count(LatPassing)) << "passing once it is gone";
}

TEST_F(DrvOvertake, AnAbortAlongsideTheTargetReturnsAheadWithRaisedSpeed)
{
    // Alongside the truck (its gap within DistMin) an oncoming car appears close ahead on the
    // left lane: the abort with the target and an oncoming object but no gap behind it is 13, the
    // speed offset 9.99 m/s while the car returns; below 0.01 m of offset the task ends with the
    // offset 0.
    begin(20);
    Road2::LeftInDrvDir = -1;
    Road2::Objs.reserve(4);
    Road2::Objs = {{9, 0, 0, 80, 12, 15}};
    const Road2::Obj &truck = Road2::Objs[0];
    go(6000, [&] {
        return drv->Task_lat == LatPassing && truck.s - car.x - d->Prm.Knowl.Vhcl.Drv2CarEndFront < d->Prm.Traffic.DistMin;
    });
    ASSERT_EQ(drv->Task_lat, LatPassing);
    Road2::Objs.push_back({4, 1, 1, car.x + 120, 4.5, -20});
    bool dv13 = true;
    int n13 = 0;
    go(3000, [&] {
        if (drv->Task_lat == LatAbortRaised) {
            n13++;
            if (d->Trf.dvOvertake != 9.99) dv13 = false;
        }
        return n13 > 0 && drv->Task_lat == LatNone;
    });
    EXPECT_GT(n13, 0) << "phase 13";
    EXPECT_TRUE(dv13) << "dvOvertake 9.99 m/s throughout";
    EXPECT_EQ(drv->Task_lat, LatNone);
    EXPECT_EQ(d->Trf.dvOvertake, 0);
    EXPECT_LT(d->ReCon.SDCOffset_f, 0.01);
}

} // namespace

namespace {

// The host's route lane-change detection: the route changes one lane to the right at every
// point asked (Always), or nowhere.
struct RouteEverywhere {
    static inline int Always = 0;
    static int detect(double, const double *, double *offset)
    {
        *offset = Always ? -3.5 : 0;
        return Always ? -1 : 0;
    }
};

TEST_F(DrvOvertake, ARouteLaneChangeWithinReachRefusesTheOvertaking)
{
    // Behind the truck with the left lane free: with the route changing lane within
    // sLaneChange the decision is refused for the route and no phase runs; with a route that does not,
    // the overtaking runs.
    for (int always : {1, 0}) {
        SCOPED_TRACE(always);
        car = QORDrvTestCar{};
        car.mass = 1500;
        car.pedals = true;
        cycle = 0;
        seen.clear();
        begin(20);
        RouteEverywhere::Always = always;
        d->Road->DetectLC = RouteEverywhere::detect;
        Road2::Objs = {{9, 0, 0, 80, 12, 15}};
        bool refused = false;
        go(2000, [&] {
            refused = refused || drv->Task_lat == LatNoRoute;
            return seen.count(LatPassing) > 0;
        });
        EXPECT_EQ(refused, always == 1);
        EXPECT_EQ(seen.empty(), always == 1) << "phases seen";
        if (always) {
            EXPECT_GE(drv->Task_lod, LodFollow) << "following the truck";
        }
        QORDrv_Finish(drv);
        drv = nullptr;
    }
    RouteEverywhere::Always = 0;
}

} // namespace

namespace {

TEST_F(DrvLanes, AnEndingLaneOfTheShiftedPathTakesTheCarBackAtOnce)
{
    // On the left lane with its path shifted there (after the change behind the slower car), the
    // left lane turns out to end 300 m ahead: the path goes back towards the near side at once
    // (ShiftActPath 11, then 12 running the return), the shift drops to 0 and the car is wholly
    // on the right lane before the end.
    RoadN::nL = 2;
    begin(30);
    RoadN::Objs = {{5, 1, 300, 4.5, 20}};
    run(4000, [&] { return d->ReCon.nLane == 1 && car.x > 700; });
    ASSERT_EQ(d->ReCon.nLane, 1) << "on the shifted path";
    const double end = car.x + 300;
    RoadN::LeftEndsAt = end;
    shifts.clear();
    double yAtEnd = 1e9;
    run(3000, [&] {
        if (car.x >= end) {
            yAtEnd = car.y;
            return true;
        }
        return false;
    });
    EXPECT_TRUE(shifts.count(11) && shifts.count(12)) << "back towards the near side";
    EXPECT_EQ(d->ReCon.nLane, 0);
    EXPECT_LT(fabs(yAtEnd), 1.75 - d->VhclWidth / 2) << "wholly on the right lane at the end [m]";
}

} // namespace

namespace {

TEST_F(DrvLanes, NoAllocationsPerCycleThroughTheLaneChangesAndTheShift)
{
    // The three-lane run of the path shift: the overtakings, the shift and its way back, the
    // ongoing object, allocation- and lock-free in every cycle.
    begin(20);
    RoadN::Objs = {{9, 0, 80, 12, 15}, {5, 1, 250, 4.5, 17}};
    run(50);
    // the fixture's records of phases and states hold every value already: no insertion counts
    for (int k = -20; k <= 20; k++) seen.insert(k), shifts.insert(k);
    bool shifted = false;
    const std::function<bool()> each = [&] {
        shifted = shifted || d->ReCon.ShiftActPath == ShiftOver;
        return false;
    };
    lockCountBegin(nullptr);
    run(6000, each);
    tLockCount c = lockCountEnd();
    EXPECT_EQ(c.Allocs, 0) << lockCountSites(c);
    EXPECT_EQ(c.Locks, 0) << lockCountSites(c);
    EXPECT_TRUE(shifted) << "the shift ran";
}


// ---- behind a braking lead ----

// The car settled behind a lead (started at the middle of its time gaps, 2.7 s, at the lead's
// speed, and left two minutes to settle), then the lead brakes at aLead to vEnd: what the car does
// about it in the minute after.
struct BrakingLead {
    double gapMin = 1e9;   // nearest gap [m]
    double gapEnd = 0;     // gap a minute after the lead's braking began [m]
    double aPeak = 0;      // largest deceleration above 2 m/s [m/s^2]
    double vMin = 1e9;     // least speed [m/s]
    double vEnd = 0;       // speed at the end [m/s]
    double tBrake = -1;    // time from the lead's first braking to the car's (0.5 m/s^2) [s]
    double g0 = 0, v0 = 0; // the settled gap and speed [m, m/s]
};

class DrvTrafficLead : public DrvTraffic {
  protected:
    BrakingLead brakingLead(double v0, double aLead, double vEnd, double timeGapMin = 1.8,
                            double timeGapMax = 3.6)
    {
        TrfHost::fill = [=](tQORDrvParam *p) {
            p->Traffic.TimeGapMin = timeGapMin;
            p->Traffic.TimeGapMax = timeGapMax;
        };
        newCar(v0);
        start();
        BrakingLead r;
        if (!drv) return r;
        Scene::Objs = {{7, 0.5 * (timeGapMin + timeGapMax) * v0 + d->Prm.Knowl.Vhcl.Drv2CarEndFront, 4.5,
                        v0, -0.9, 0.9}};
        SceneObj &o = Scene::Objs[0];
        drive(12000);
        r.g0 = gap(o);
        r.v0 = car.v;
        int n = 0;
        drive(6000, [&] {
            o.v = std::max(vEnd, o.v - aLead * 0.01);
            r.gapMin = std::min(r.gapMin, gap(o));
            if (car.v > 2) r.aPeak = std::max(r.aPeak, -car.a);
            r.vMin = std::min(r.vMin, car.v);
            if (r.tBrake < 0 && car.a < -0.5) r.tBrake = 0.01 * n;
            n++;
        });
        r.gapEnd = gap(o);
        r.vEnd = car.v;
        QORDrv_Finish(drv);
        drv = nullptr;
        return r;
    }
};

// A test engineer's table: leads braking at 1, 2, 3 and 6 m/s^2 from 40 and 80 km/h, to a stop
// and to half their speed, the car settled behind them (the stand-in car brakes at up to
// 8 m/s^2, the driver's maximal deceleration is 4). Where the car can stop within its limits it
// never touches the lead, and more: it keeps at least DistMin (6 m), the distance it stands
// behind a standing object, and it stands there behind a lead that stops (within 0.15 m); it
// does not stop behind a lead that drives on but follows it at its speed, at least TimeGapMin
// behind it; it brakes within a second of the lead, and no harder than the situation needs: no
// harder than the lead (braking like it keeps the gap), and for a stop at most 30 % above the
// constant deceleration that stops the car at DistMin behind the lead's stopping point when it
// begins a second late. (Before, the smooth approach followed a lead braking at 3 m/s^2 for 3 s
// at a few tenths of a m/s^2, the braking approach then braked at the driver's maximal
// deceleration and no more, and the car ran into the lead at 6 m/s; a lead that slowed down
// was followed into the deceleration control, which braked the car to a stand.)
TEST_F(DrvTrafficLead, BehindABrakingLeadTheTable)
{
    const double dmin = 6;
    for (double v0 : {40 / 3.6, 80 / 3.6}) {
        for (double aL : {1.0, 2.0, 3.0, 6.0}) {
            for (double vEnd : {0.0, v0 / 2}) {
                SCOPED_TRACE(testing::Message() << v0 * 3.6 << " km/h, " << aL << " m/s^2 to "
                                                << vEnd * 3.6 << " km/h");
                const BrakingLead r = brakingLead(v0, aL, vEnd);
                EXPECT_NEAR(r.v0, v0, 0.03 * v0) << "settled at the lead's speed";
                EXPECT_GT(r.g0 / r.v0, 1.8) << "settled time gap [s]";
                EXPECT_LT(r.g0 / r.v0, 3.6) << "settled time gap [s]";
                EXPECT_GT(r.gapMin, dmin - 0.15) << "nearest gap [m]";
                EXPECT_GT(r.tBrake, 0) << "braking";
                EXPECT_LT(r.tBrake, 1) << "brakes within a second [s]";
                EXPECT_LT(r.aPeak, 1.02 * aL) << "no harder than the lead [m/s^2]";
                if (vEnd == 0) {
                    const double late = r.v0 * r.v0 / (2 * (r.g0 + v0 * v0 / (2 * aL) - dmin - r.v0));
                    EXPECT_LT(r.aPeak, 1.2 * late) << "against a second late's constant deceleration [m/s^2]";
                    EXPECT_LT(r.vEnd, 0.01) << "standing";
                    EXPECT_NEAR(r.gapEnd, dmin, 0.15) << "gap at standstill [m]";
                } else {
                    EXPECT_GT(r.vMin, 0.6 * vEnd) << "never stopped behind the moving lead";
                    EXPECT_GT(r.gapMin, 0.7 * 1.8 * vEnd) << "nearest gap [m]";
                    EXPECT_NEAR(r.vEnd, vEnd, 0.15 * vEnd) << "at the lead's speed again";
                    EXPECT_GT(r.gapEnd / vEnd, 1.8) << "time gap at the end [s]";
                    EXPECT_LT(r.gapEnd / vEnd, 3.6) << "time gap at the end [s]";
                }
            }
        }
    }
}

// Emergencies: 1.3 s behind it at 80 km/h (time gaps 1.0 and 1.6 s) a lead brakes at 7 and
// 8 m/s^2 to a stop, more than the driver's maximal deceleration of 4 m/s^2 keeps clear of: the
// car brakes beyond it as far as the kinematics need (the stand-in brakes at up to 8 m/s^2),
// keeps DistMin within half a metre and stands. (Held to the maximal deceleration, the braking
// approach ran into the lead.)
TEST_F(DrvTrafficLead, BrakesBeyondItsMaximalDecelerationWhereItMust)
{
    const double v0 = 80 / 3.6;
    for (double aL : {7.0, 8.0}) {
        SCOPED_TRACE(aL);
        const BrakingLead r = brakingLead(v0, aL, 0, 1.0, 1.6);
        const double need = v0 * v0 / (2 * (r.g0 + v0 * v0 / (2 * aL) - 6));
        ASSERT_GT(need, 4) << "more than the driver's maximal deceleration from the start";
        EXPECT_GT(r.aPeak, need) << "beyond it [m/s^2]";
        EXPECT_LT(r.aPeak, aL) << "no harder than the lead [m/s^2]";
        EXPECT_GT(r.gapMin, 5.5) << "nearest gap [m]";
        EXPECT_LT(r.vEnd, 0.01) << "standing";
    }
}

} // namespace
