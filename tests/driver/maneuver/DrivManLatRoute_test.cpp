// The lateral steps on the route: SteerControl steering a kinematic single-track vehicle (rear
// axle along its heading, front wheel following the steering-wheel angle over a ratio of 16
// with a lag of 50 ms, vehicle frame at its rear end) along a route of a road built through the road API, checked against
// its gains worked out by hand in the first cycle and against the steady turn of the single
// track (front wheel angle asin(l / R) with the front axle on a circle of radius R); the
// wheel's rate limit, standstill and the restart of its loops; RoutingChange's reading and
// the change of the ego route with its observers.
#include "driver/maneuver/DrivMan_Internal.h"
#include "vehicle/records/DriverRecords.h"
#include "road/eval/RoadEval.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/driver/maneuver/DrivMan_TestUtil.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace {

constexpr double Deg = 0.017453292; // the maneuver layer's degree
constexpr double Ratio = 16;        // steering ratio of the stand-in
constexpr double TauWheel = 0.05;   // lag of its wheel behind the steering wheel [s]
constexpr double L = 2.75, Lf = 1.08, Lr = 1.67, Overhang = 1.05, Mass = 1500;

class DrivManLatRouteTest : public DrivManFixture {
  protected:
    tTestRoad road;
    double savedLatDyn[2]{};
    tEnv savedEnv{};
    std::vector<tDMLatStep *> steps;
    // pose of the single track: rear axle, heading
    double xr = 0, yr = 0, psi = 0, delta = 0; // delta: front wheel angle
    tRoadEvalHdl sensor = nullptr; // the vehicle's own view of the route

    void SetUp() override
    {
        DrivManFixture::SetUp();
        savedLatDyn[0] = drivMan.LatDyn[4];
        savedLatDyn[1] = drivMan.LatDyn[5];
        drivMan.LatDyn[4] = -600 * Deg;
        drivMan.LatDyn[5] = 600 * Deg;
        tVhclCfg &c = Vehicle.Cfg;
        c.lf = c.lFront = Lf;
        c.lr = c.lRear = Lr;
        c.WheelBase = L;
        c.OverhangRear = Overhang;
        c.OverhangFront = 0;
        c.Mass = Mass;
        c.nWheels = 4;
        for (int i = 0; i < 4; i++) {
            c.Wheel[i].pos[2] = 0.3;
            Vehicle.Wheel[i] = &Vehicle.WheelRec[i];
            // static loads: the axles' prior stiffnesses balance (no self-steering)
            Vehicle.WheelRec[i].Fz = Mass * 9.81 * (i < 2 ? Lr : Lf) / L / 2;
        }
        DrivMan.Steer = {};
    }
    void TearDown() override
    {
        for (tDMLatStep *s : steps) {
            DM_Lat_Delete(s);
            delete s;
        }
        drivMan.LatDyn[4] = savedLatDyn[0];
        drivMan.LatDyn[5] = savedLatDyn[1];
        p_DM_RouteChangeObserver_Delete();
        RoadDeleteRoadEval(sensor);
        DrivManFixture::TearDown();
    }

    // A lateral step of maneuver 0 read from the test run's keys (prefix "L."); NULL when the
    // reading fails.
    tDMLatStep *read(const char *dyn, std::initializer_list<std::pair<const char *, const char *>> kv = {})
    {
        keys({{"L.Dyn", dyn}, {"L.SteerMode", "Angle"}});
        keys(kv);
        tDMLatStep *s = new tDMLatStep;
        DM_Lat_Clear(s);
        steps.push_back(s);
        return DM_Lat_Init(TR, s, 0, 0, "L.") == 0 ? s : nullptr;
    }

    // The vehicle record of the single track with the rear axle at speed v (negative backwards)
    // and the front wheel at delta.
    void place(double v, double wheel)
    {
        tVehicle &vh = Vehicle;
        const double c = std::cos(psi), s = std::sin(psi);
        vh.Fr1 = tFrameMotion{};
        vh.Fr1.t_0[0] = xr - Overhang * c;
        vh.Fr1.t_0[1] = yr - Overhang * s;
        vh.Fr1.t_0[2] = 0;
        vh.Fr1.Tr2Fr0[0][0] = c, vh.Fr1.Tr2Fr0[0][1] = -s;
        vh.Fr1.Tr2Fr0[1][0] = s, vh.Fr1.Tr2Fr0[1][1] = c;
        vh.Fr1.Tr2Fr0[2][2] = 1;
        // the speed and side slip at the centre of mass, v the rear axle's speed
        const double tn = std::tan(wheel), beta = std::atan2(v * Lr / L * tn, v);
        vh.Yaw = psi;
        vh.YawRate = v / L * tn;
        vh.YawAcc = 0;
        vh.v = std::hypot(v, v * Lr / L * tn);
        vh.PoI.vx_1 = v;
        vh.SideSlipAngle = v == 0 ? 0 : beta;
        vh.WheelRec[0].r[2] = vh.WheelRec[1].r[2] = wheel;
    }
    // Places the rear axle so that the front axle stands on the route at s, along its tangent.
    void onRoute(tDMLatStep *s, double sRoute, double t = 0)
    {
        const tRoadRouteEvalIn in{sRoute, t, 0, 0, 0};
        tRoadRouteEvalRes res;
        ASSERT_EQ(RoadRouteEval(s->RoadEval, nullptr, 0, &in, &res), 0);
        psi = std::atan2(res.suv[1], res.suv[0]);
        xr = res.xyz[0] - L * std::cos(psi);
        yr = res.xyz[1] - L * std::sin(psi);
        Vehicle.sRoad = sRoute;
        delta = 0;
    }
    // One cycle of the controller, then the single track moves on at v with the wheel the
    // steering-wheel angle gives.
    int cycle(tDMLatStep *s, double v)
    {
        place(v, delta);
        const int rc = dm_Lat_CCtrl_Calc(s, Dt);
        delta += Dt / (Dt + TauWheel) * (DrivMan.Steer.Ang / Ratio - delta);
        xr += v * std::cos(psi) * Dt;
        yr += v * std::sin(psi) * Dt;
        psi += v / L * std::tan(delta) * Dt;
        // the route s of the front axle, as the vehicle's road sensor gives it
        const tRoadRouteEvalIn in{Vehicle.sRoad, 0, xr + L * std::cos(psi), yr + L * std::sin(psi), 0};
        tRoadRouteEvalRes res;
        if (RoadRouteEval(sensor, nullptr, 1, &in, &res) == 0) Vehicle.sRoad = res.s;
        return rc;
    }
    // A straight route along x (right lane, centre y = -1.75); its object id.
    int straightRoute()
    {
        const int link = road.straight(0, 0, 0, 0, 2000, {3.5}, {3.5});
        const int route = road.route(link, 1);
        EXPECT_EQ(road.finish(), 0);
        Env.Road = road.road;
        DrivMan.Route.ObjId = route;
        sensor = RoadNewRoadEval(road.road, 0, 0, nullptr);
        EXPECT_EQ(RoadEvalSetRouteByObjId(sensor, route, 1), 0);
        return route;
    }
    // The closed route round a left circle of radius R - 1.75 (its right lane's centre at R).
    int circleRoute(double R)
    {
        const int route = road.circleLoopRoute(R - 1.75);
        EXPECT_EQ(road.finish(), 0);
        Env.Road = road.road;
        DrivMan.Route.ObjId = route;
        DrivMan.Route.Length = RoadRouteObjGetLength(road.road, route);
        sensor = RoadNewRoadEval(road.road, 0, 0, nullptr);
        EXPECT_EQ(RoadEvalSetRouteByObjId(sensor, route, 1), 0);
        return route;
    }
};

// The heading-loop gain at speed v without self-steering (its gradient held at 1e-4).
double yawGain(double v)
{
    const double eg = 1e-4, vy = std::fmax(v, 6.944), vch = std::sqrt(L / eg);
    return vch / vy * (1 + vy * vy * eg / L) / 2;
}

// Parallel to a straight route, d m left of it (a few centimetres: the wheel's angle limits
// stay out of the way), at 10 m/s and with an unlimited wheel rate: the first cycle's
// steering-wheel angle, and by torque its torque, from the gains by hand. Within the tolerance there is
// no deviation term at all (and the heading error is 0): the wheel stays at 0.
TEST_F(DrivManLatRouteTest, FirstCycleByHandAndNoDeviationTermWithinTheTolerance)
{
    straightRoute();
    struct tCase {
        double d, tol;
    };
    for (const tCase c : {tCase{0.02, 0}, tCase{0.02, 0.01}, tCase{-0.02, 0.01},
                          tCase{0.02, 0.05}, tCase{-0.02, 0.05}}) {
        char dyn[64];
        snprintf(dyn, sizeof dyn, "SteerControl %g", c.tol);
        tDMLatStep *s = read(dyn, {{"Driver.Lat.StWhlAngleVelMax", "1e12"}});
        ASSERT_NE(s, nullptr) << problems();
        ASSERT_EQ(s->Kind, DMLat_SteerControl);
        ASSERT_EQ(dm_Lat_CCtrl_CalcStart(s, Dt), 0) << problems();
        onRoute(s, 100, c.d);
        DrivMan.Steer = {};
        ASSERT_EQ(cycle(s, 10), 0);

        const double dev = std::fabs(c.d) > c.tol ? c.d - c.tol * (c.d < 0 ? -1 : 1) : 0;
        const double kpDist = M_PI / 180 * (21 / 10.0 + 0.5);
        const double e = -kpDist * dev;
        const double g = yawGain(10), u = g * 0.3 * e + g * 0.02 / Dt * e;
        const double xf = Dt / (Dt + 0.2) * u;
        const double theta = (1 / Dt + 10) * xf + 15 * u;
        EXPECT_NEAR(DrivMan.Steer.Ang, theta, 1e-9 + 1e-6 * std::fabs(theta))
            << "d " << c.d << " tol " << c.tol;
        if (dev == 0) {
            EXPECT_EQ(DrivMan.Steer.Ang, 0.0) << "d " << c.d << " tol " << c.tol;
        } else {
            EXPECT_LT(DrivMan.Steer.Ang * c.d, 0) << "steers back towards the route";
        }
        EXPECT_NEAR(DrivMan.Steer.AngVel, DrivMan.Steer.Ang / Dt, 1e-6 * (1 + std::fabs(theta) / Dt));
    }

    // By torque: the wheel-angle error unfiltered, the target within the angle limits, its
    // error to the wheel filtered over 0.4 s into the torque loop's P and D, the torque within
    // StWhlTrqMax; the angle is the vehicle's.
    // (half a millimetre beyond the tolerance inside the limits, two centimetres at the angle
    // limit and, at 5 Nm, at the torque limit)
    for (const tCase c : {tCase{0.02, 0.0195}, tCase{-0.02, 0}, tCase{0.02, 0.05}}) {
        char dyn[64];
        snprintf(dyn, sizeof dyn, "SteerControl %g", c.tol);
        const double trqMax = c.tol == 0 ? 5 : 10; // the case at the limits: below the torque
        tDMLatStep *s = read(dyn, {{"L.SteerMode", "Torque"},
                                   {"DrivMan.SteerControl.StWhlTrqMax", c.tol == 0 ? "5" : "10"}});
        ASSERT_NE(s, nullptr) << problems();
        ASSERT_EQ(s->SteerMode, 2);
        ASSERT_EQ(dm_Lat_CCtrl_CalcStart(s, Dt), 0);
        onRoute(s, 100, c.d);
        DrivMan.Steer = {};
        Vehicle.Steer.Ang = 0.01;
        ASSERT_EQ(cycle(s, 10), 0);
        const double dev = std::fabs(c.d) > c.tol ? c.d - c.tol * (c.d < 0 ? -1 : 1) : 0;
        const double e = -M_PI / 180 * (21 / 10.0 + 0.5) * dev;
        const double g = yawGain(10), u = g * 0.3 * e + g * 0.02 / Dt * e;
        const double theta = std::clamp((1 / Dt + 10) * u + 15 * u, -600 * Deg, 600 * Deg);
        const double eps = Dt / (Dt + 0.4) * theta;
        const double trq = std::clamp(2 * eps + 0.3 / Dt * eps, -trqMax, trqMax);
        EXPECT_NEAR(DrivMan.Steer.Trq, trq, 1e-9 + 1e-6 * std::fabs(trq)) << c.d << " " << c.tol;
        EXPECT_EQ(DrivMan.Steer.Ang, 0.01);
        if (dev == 0) {
            EXPECT_EQ(DrivMan.Steer.Trq, 0.0);
        } else {
            EXPECT_LT(DrivMan.Steer.Trq * c.d, 0) << "turns the wheel back towards the route";
        }
        if (c.tol == 0) {
            EXPECT_EQ(std::fabs(DrivMan.Steer.Trq), 5.0) << "at StWhlTrqMax";
        }
    }
    EXPECT_EQ(nProblems(), 0) << problems();
}

// On the arc, the front axle on the route along its tangent, the wheel straight: without the
// feed-forward nothing is wrong yet and the wheel stays at 0; with it the first cycle steers
// by the filtered curvature, asin(l y) at 10 km/h.
TEST_F(DrivManLatRouteTest, WithoutFeedForwardOnlyTheLoopsSteer)
{
    const double R = 40, v = 10 / 3.6;
    circleRoute(R);
    for (const char *ff : {"0", "1"}) {
        tDMLatStep *s = read("SteerControl 0 1", {{"Driver.Lat.StWhlAngleVelMax", "1e12"},
                                              {"DrivMan.SteerControl.WithFeedForward", ff}});
        ASSERT_NE(s, nullptr) << problems();
        ASSERT_EQ(dm_Lat_CCtrl_CalcStart(s, Dt), 0) << problems();
        onRoute(s, 50);
        DrivMan.Steer = {};
        ASSERT_EQ(cycle(s, v), 0);
        if (ff[0] == '0') {
            EXPECT_NEAR(DrivMan.Steer.Ang, 0, 1e-9);
            continue;
        }
        const double T = 1 / v, d2 = Dt * Dt;
        const double y = d2 * (1 / R) / (d2 + 4 * T * Dt + 4 * T * T);
        const double dff = std::asin(L * y);
        const double theta = (1 / Dt + 10) * Dt / (Dt + 0.2) * dff + 15 * dff;
        EXPECT_NEAR(DrivMan.Steer.Ang, theta, 1e-3 * theta);
    }
}

// At 10 km/h round the arc, started half a metre inside the route, the single track settles
// with its front axle on the route: the front wheel at asin(l / R) (within 1 %), the estimated
// steering ratio at the stand-in's 16, the wheel never turned faster than
// Driver.Lat.StWhlAngleVelMax (which the start reaches), nothing allocated. Coming to a stop the wheel holds its
// angle instead of jumping to 0.
TEST_F(DrivManLatRouteTest, SettlesOnTheArcWithinTheRateAndHoldsTheWheelAtStandstill)
{
    const double R = 40, v = 10 / 3.6, rate = 200 * Deg;
    circleRoute(R);
    tDMLatStep *s = read("SteerControl 0 1", {{"Driver.Lat.StWhlAngleVelMax", "200"}});
    ASSERT_NE(s, nullptr) << problems();
    ASSERT_EQ(dm_Lat_CCtrl_CalcStart(s, Dt), 0);
    onRoute(s, 10, 0.5);
    DrivMan.Steer = {};
    double ratePeak = 0;
    const bool counting = testAllocCountingWorks();
    struct tStopCounting {
        ~tStopCounting() { TestCountAllocs = false; } // also when an assertion leaves the loop
    } stop;
    TestAllocs = 0;
    TestCountAllocs = counting;
    for (int k = 0; k < 30000; k++) {
        const double before = DrivMan.Steer.Ang;
        ASSERT_EQ(cycle(s, v), 0) << k << problems();
        const double w = std::fabs(DrivMan.Steer.Ang - before) / Dt;
        ASSERT_LE(w, rate * (1 + 1e-9)) << k;
        ratePeak = std::fmax(ratePeak, w);
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0) << "the cycle allocates nothing";
    EXPECT_NEAR(ratePeak, rate, 1e-9 * rate) << "the limit is reached";
    const double want = std::asin(L / R);
    EXPECT_NEAR(delta, want, 0.01 * want);
    EXPECT_NEAR(s->CCtrl.Ratio, Ratio, 0.02 * Ratio);
    // the circle's centre at (0, R - 1.75), the route 1.75 m outside the link's line
    const double rf = std::hypot(xr + L * std::cos(psi), yr + L * std::sin(psi) - (R - 1.75));
    EXPECT_NEAR(rf, R, 0.01) << "the front axle on the route";

    // Standing: the wheel stays, in angle mode, and the torque is 0 in torque mode.
    const double held = DrivMan.Steer.Ang;
    for (int k = 0; k < 100; k++) ASSERT_EQ(cycle(s, 0), 0);
    EXPECT_EQ(DrivMan.Steer.Ang, held);
    EXPECT_EQ(DrivMan.Steer.AngVel, 0.0);
    s->SteerMode = 2;
    DrivMan.Steer.Trq = 3;
    Vehicle.Steer.Ang = held;
    ASSERT_EQ(cycle(s, 0), 0);
    EXPECT_EQ(DrivMan.Steer.Trq, 0.0);
    EXPECT_EQ(DrivMan.Steer.Ang, held);
}

// Backwards along a straight route at 5 km/h, started 0.3 m left of it: the controller steers
// by the rear axle and brings it onto the route, along it, within 25 s.
TEST_F(DrivManLatRouteTest, BackwardsOntoTheRoute)
{
    straightRoute();
    tDMLatStep *s = read("SteerControl 0 1");
    ASSERT_NE(s, nullptr) << problems();
    ASSERT_EQ(dm_Lat_CCtrl_CalcStart(s, Dt), 0);
    onRoute(s, 1000, 0.3); // the front axle 0.3 m left; the rear axle follows below
    yr = -1.75 + 0.3;
    DrivMan.Steer = {};
    double maxDev = 0;
    for (int k = 0; k < 30000; k++) {
        ASSERT_EQ(cycle(s, -5 / 3.6), 0) << k;
        if (k > 25000) maxDev = std::fmax(maxDev, std::fabs(yr + 1.75));
    }
    EXPECT_LT(maxDev, 0.005) << "the rear axle on the route";
    EXPECT_NEAR(psi, 0, 0.002);
}

// A second start of the same step (wheel rate unlimited) begins its loops from rest: its first cycle is that of a
// new step (with the same steering-ratio sums, which a start keeps by design), not one kicked
// by the integrals and filters of the run before.
TEST_F(DrivManLatRouteTest, EachStartResetsTheLoops)
{
    const double v = 10;
    straightRoute();
    tDMLatStep *used = read("SteerControl 0 1", {{"Driver.Lat.StWhlAngleVelMax", "1e12"}});
    ASSERT_NE(used, nullptr);
    ASSERT_EQ(dm_Lat_CCtrl_CalcStart(used, Dt), 0);
    onRoute(used, 100, 0.2);
    DrivMan.Steer = {};
    for (int k = 0; k < 500; k++) ASSERT_EQ(cycle(used, v), 0);
    ASSERT_NE(used->CCtrl.eInt, 0.0);

    tDMLatStep *fresh = read("SteerControl 0 1", {{"Driver.Lat.StWhlAngleVelMax", "1e12"}});
    ASSERT_NE(fresh, nullptr);
    fresh->CCtrl.RatioSumProd = used->CCtrl.RatioSumProd;
    fresh->CCtrl.RatioSumSq = used->CCtrl.RatioSumSq;
    double first[2];
    int i = 0;
    for (tDMLatStep *s : {used, fresh}) {
        ASSERT_EQ(dm_Lat_CCtrl_CalcStart(s, Dt), 0);
        onRoute(s, 300, 0.02);
        DrivMan.Steer = {};
        DrivMan.Steer.Ang = 0.05;
        ASSERT_EQ(cycle(s, v), 0);
        first[i++] = DrivMan.Steer.Ang;
    }
    EXPECT_EQ(first[0], first[1]);
    EXPECT_LT(first[0], 0.05) << "steers back to the right";
}

// SteerControl's settings that fail, its start without a route, and RoutingChange's settings,
// with their messages.
TEST_F(DrivManLatRouteTest, MessagesOfTheStepsOnTheRoute)
{
    const int route = straightRoute();
    const double dt = SimCore.DeltaT;
    DrivMan.Route.ObjId = -1;
    tDMLatStep *s = read("SteerControl 0 1");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dm_Lat_CCtrl_CalcStart(s, dt), -1);
    EXPECT_EQ(count("E2: Ego vehicle, Man 0, lat. Step 0: Follow Course works only on route."), 1)
        << problems();
    DrivMan.Route.ObjId = route;

    // Settings that are no numbers, or a torque bound below 0, fail the step with their key.
    for (const auto &[key, value, line] :
         {std::tuple{"DrivMan.SteerControl.StWhlTrqMax", "-1",
                     "E1: Value '-1' is below 0, key 'DrivMan.SteerControl.StWhlTrqMax'"},
          std::tuple{"DrivMan.SteerControl.DevAng.Prop", "nan",
                     "E1: Value 'nan' is no number, key 'DrivMan.SteerControl.DevAng.Prop'"},
          std::tuple{"Driver.Lat.StWhlAngleVelMax", "-5",
                     "E1: Value '-5' is below 0, key 'Driver.Lat.StWhlAngleVelMax'"}}) {
        resetTestRun();
        Lines.clear();
        EXPECT_EQ(read("SteerControl 0 1", {{key, value}}), nullptr) << key;
        EXPECT_TRUE(has(line)) << problems();
        EXPECT_FALSE(has("E1: Man 0, Step 0: Unknown LatDyn")) << key;
    }

    struct tCase {
        const char *key, *value, *line;
    };
    const char *pre = "E1: Ego vehicle, Man 0, lat. Step 0: ";
    for (const tCase &c :
         {tCase{"L.Routing.Type", "Path", "routing type 'Path' currently not supported"},
          tCase{"L.Routing.Type", "Lane", "routing type 'Lane' currently not supported"},
          tCase{"L.Routing.Type", "Maze", "unknown routing type 'Maze'"},
          tCase{"L.Routing.ObjId", "99", "Invalid Route ObjId 99"},
          tCase{"L.Offset", "wobbly 2", "unknown DynamicsShape 'wobbly'"}}) {
        resetTestRun();
        Lines.clear();
        keys({{"L.Routing.Type", "Route"}, {"L.Routing.ObjId", std::to_string(route).c_str()}});
        keys({{c.key, c.value}});
        tDMLatStep *r = read("RoutingChange");
        EXPECT_EQ(r, nullptr) << c.line;
        EXPECT_EQ(count(std::string(pre) + c.line), 1) << problems();
        EXPECT_FALSE(has("E1: Man 0, Step 0: Unknown LatDyn")) << c.line;
    }

    resetTestRun();
    Lines.clear();
    keys({{"L.Routing.Type", "Route"}, {"L.Routing.ObjId", std::to_string(route).c_str()},
          {"L.TimeLimit", "0.05"}, {"L.Offset", "sinusoidal -0.5"}});
    tDMLatStep *r = read("RoutingChange");
    ASSERT_NE(r, nullptr) << problems();
    EXPECT_EQ(r->Kind, DMLat_RoutingChange);
    EXPECT_NEAR(r->RouteChg.tSync, 0.05 - dt, 1e-12);
    EXPECT_EQ(count("W1: Ego vehicle, Man 0, lat. Step 0: sync. time (0.100s) has to be smaller "
                    "than time limit of maneuver step (0.050s),will be reduced by dt=0.001s."),
              1)
        << problems();
    EXPECT_EQ(r->RouteChg.OffsetMode, 3);
    EXPECT_EQ(r->RouteChg.Offset, -0.5);
    EXPECT_EQ(RoadEvalGetRouteObjId(r->RoadEval), route);
}

// The change of the ego route: DrivMan takes the new route and its length, the observers are
// told newest first with the vehicle's (s, t) on it, and a failing one stops the rest; a
// SteerControl step started after the change follows the new route.
TEST_F(DrivManLatRouteTest, RouteChangeTakesTheNewRouteAndTellsTheObservers)
{
    const int link = road.straight(0, 0, 0, 0, 500, {3.5}, {3.5});
    const int east = road.route(link, 1), west = road.route(link, 0);
    ASSERT_EQ(road.finish(), 0);
    Env.Road = road.road;
    DrivMan.Route.ObjId = east;
    tDMLatStep *steer = read("SteerControl 0 1");
    ASSERT_NE(steer, nullptr);
    EXPECT_EQ(RoadEvalGetRouteObjId(steer->RoadEval), east);
    resetTestRun();
    keys({{"L.Routing.Type", "Route"}, {"L.Routing.ObjId", std::to_string(west).c_str()}});
    tDMLatStep *chg = read("RoutingChange");
    ASSERT_NE(chg, nullptr) << problems();

    static std::vector<std::string> calls;
    calls.clear();
    auto a = [](void *, int r, const double *p) {
        calls.push_back("A " + std::to_string(r) + " " + std::to_string(p[0]) + " " + std::to_string(p[1]));
        return 0;
    };
    auto b = [](void *user, int r, const double *) {
        calls.push_back("B " + std::to_string(r));
        return *static_cast<int *>(user);
    };
    int bResult = 0;
    const tRouteChangeObserver oa{nullptr, a}, ob{&bResult, b};
    ASSERT_EQ(DrivMan_RouteChangeObserver_New(&oa), 0);
    ASSERT_EQ(DrivMan_RouteChangeObserver_New(&ob), 0);

    EXPECT_EQ(dm_Lat_RoutingChange_Switch(chg, 120, 0.25), 0);
    EXPECT_EQ(DrivMan.Route.ObjId, west);
    EXPECT_NEAR(DrivMan.Route.Length, 500, 1e-6);
    EXPECT_EQ(chg->RouteChg.State, 1);
    EXPECT_EQ(drivMan.LatOff, 0.25) << "the vehicle keeps its place across the new route";
    EXPECT_NEAR(drivMan.sRoadFront, 120 + Overhang + L + 0.3, 1e-12);
    const std::string want = "A " + std::to_string(west) + " " + std::to_string(120.0) + " " +
                             std::to_string(0.25);
    EXPECT_EQ(calls, (std::vector<std::string>{"B " + std::to_string(west), want}));

    ASSERT_EQ(dm_Lat_CCtrl_CalcStart(steer, Dt), 0);
    EXPECT_EQ(RoadEvalGetRouteObjId(steer->RoadEval), west);

    calls.clear();
    bResult = -1;
    EXPECT_EQ(dm_Lat_RoutingChange_Switch(chg, 120, 0.25), -1);
    EXPECT_EQ(calls, (std::vector<std::string>{"B " + std::to_string(west)}));
}

// When the driver model chooses its lanes itself (it reacts to traffic) and the step sets no
// offset, the car's place beside the new route goes to the driver as whole lanes of its active
// path: the maneuver layer's offset stays where it was; without that choice it becomes the
// car's t on the new route.
TEST_F(DrivManLatRouteTest, RouteChangeWithTheDriversOwnLaneChoiceKeepsTheOffset)
{
    const int link = road.straight(0, 0, 0, 0, 500, {3.5}, {3.5});
    const int east = road.route(link, 1), west = road.route(link, 0);
    ASSERT_EQ(road.finish(), 0);
    Env.Road = road.road;
    const int saved = d_vision->Trf_Consider;
    for (int own : {1, 0}) {
        SCOPED_TRACE(own);
        resetTestRun();
        DrivMan.Route.ObjId = east;
        keys({{"L.Routing.Type", "Route"}, {"L.Routing.ObjId", std::to_string(west).c_str()}});
        tDMLatStep *chg = read("RoutingChange");
        ASSERT_NE(chg, nullptr) << problems();
        ASSERT_EQ(chg->RouteChg.OffsetMode, 2);
        d_vision->Trf_Consider = own;
        drivMan.LatOffStart = drivMan.LatOff = drivMan.LatOffTrgt = -0.4;
        EXPECT_EQ(dm_Lat_RoutingChange_Switch(chg, 120, 3.5), 0);
        EXPECT_EQ(DrivMan.Route.ObjId, west);
        for (double o : {drivMan.LatOffStart, drivMan.LatOff, drivMan.LatOffTrgt})
            EXPECT_DOUBLE_EQ(o, own ? -0.4 : 3.5);
        p_DM_RouteChangeObserver_Delete();
    }
    d_vision->Trf_Consider = saved;
}

// The start of a route change with the driver model on: the change is ignored with a warning
// where it cannot take place (the route is the ego route already, runs against the vehicle, or
// there is no library object to plan the course on it). Without the driver model the step does
// nothing at all. (The change with a library object: DriverRouteChange_test.cpp.)
TEST_F(DrivManLatRouteTest, RouteChangeStartIgnoresWhatCannotTakePlace)
{
    const int link = road.straight(0, 0, 0, 0, 500, {3.5}, {3.5});
    const int east = road.route(link, 1), west = road.route(link, 0);
    ASSERT_EQ(road.finish(), 0);
    Env.Road = road.road;
    DrivMan.Route.ObjId = east;
    struct tCase {
        int target;
        double heading; // of the vehicle [rad]
        int driver, state;
        const char *warning;
    };
    const std::string pre = "W2: Ego vehicle, Man 0, lat. Step 0: route with ObjId ";
    for (const tCase &c :
         {tCase{east, 0, 1, -1, "already active, no route change necessary."},
          tCase{west, 0, 1, -1, "is oriented against vehicle direction.\nRoute change will be ignored."},
          tCase{west, M_PI, 1, -1, "refused"}, tCase{east, 0, 0, 7, nullptr}}) {
        resetTestRun();
        Lines.clear();
        keys({{"L.Routing.Type", "Route"}, {"L.Routing.ObjId", std::to_string(c.target).c_str()}});
        tDMLatStep *chg = read("RoutingChange");
        ASSERT_NE(chg, nullptr) << problems();
        chg->RouteChg.State = 7; // untouched without a driver model
        DrivMan.DriverActive = c.driver;
        Vehicle.PoI.t[0] = 100, Vehicle.PoI.t[1] = -1.75, Vehicle.PoI.t[2] = 0;
        Vehicle.Fr1 = tFrameMotion{};
        Vehicle.Fr1.Tr2Fr0[0][0] = Vehicle.Fr1.Tr2Fr0[1][1] = std::cos(c.heading);
        Vehicle.Fr1.Tr2Fr0[1][0] = std::sin(c.heading);
        Vehicle.Fr1.Tr2Fr0[0][1] = -std::sin(c.heading);
        Vehicle.Fr1.Tr2Fr0[2][2] = 1;
        EXPECT_EQ(dm_Lat_RoutingChange_CalcStart(chg), 0);
        EXPECT_EQ(chg->RouteChg.State, c.state) << c.target << " " << c.heading;
        if (c.warning && std::string(c.warning) == "refused") {
            // a change that could take place, but no library object plans the course
            EXPECT_EQ(count("W2: Ego vehicle, Man 0, lat. Step 0: route change to route with ObjId " +
                            std::to_string(c.target) + " not possible."),
                      1)
                << problems();
        } else if (c.warning) {
            EXPECT_EQ(count(pre + std::to_string(c.target) + " " + c.warning), 1) << problems();
        } else {
            EXPECT_EQ(nProblems(), 0) << problems();
        }
        EXPECT_EQ(DrivMan.Route.ObjId, east) << "the ego route stays";
    }
}

// Run through the step cycle with the driver model on but no library object: a change to
// another route is refused at the start (nothing plans its course), so nothing is pending at the
// step's end and no late warning follows; a change to the active route was ignored at the start and runs to its
// limit without either warning.
TEST_F(DrivManLatRouteTest, RouteChangePendingAtTheEndWarns)
{
    const int link = road.straight(0, 0, 0, 0, 500, {3.5}, {3.5});
    const int east = road.route(link, 1), west = road.route(link, 0);
    ASSERT_EQ(road.finish(), 0);
    Env.Road = road.road;
    DrivMan.Route.ObjId = east;
    const int savedStep = drivMan.Lat.Step;
    DrivMan.DriverActive = 1;
    Vehicle.PoI.t[0] = 100, Vehicle.PoI.t[1] = 1.75, Vehicle.PoI.t[2] = 0;
    Vehicle.Fr1 = tFrameMotion{};
    Vehicle.Fr1.Tr2Fr0[0][0] = Vehicle.Fr1.Tr2Fr0[1][1] = -1; // heading west
    Vehicle.Fr1.Tr2Fr0[2][2] = 1;
    const std::string late = "W2: Failed to change route in time.";
    for (const int target : {west, east}) {
        resetTestRun();
        Lines.clear();
        keys({{"L.Routing.Type", "Route"}, {"L.Routing.ObjId", std::to_string(target).c_str()},
              {"L.TimeLimit", "0.05"}, {"L.tSync", "20"}});
        tDMLatStep *chg = read("RoutingChange");
        ASSERT_NE(chg, nullptr) << problems();
        tDMManeuver m{};
        m.Lat = chg;
        m.nLat = m.nLatDef = 1;
        m.LatStatus = DMStat_Running;
        drivMan.Lat.Step = 0;
        int after = 0;
        for (int k = 0; k < 60; k++) {
            after += chg->State == 2;
            ASSERT_EQ(DM_Lat_Calc(&m, Dt), 0) << k;
        }
        EXPECT_EQ(chg->State, 2);
        EXPECT_GT(after, 0);
        EXPECT_EQ(count(late), 0) << target << problems();
        EXPECT_EQ(count("W2: Ego vehicle, Man 0, lat. Step 0: route change to route with ObjId " +
                        std::to_string(target) + " not possible."),
                  target == west ? 1 : 0)
            << problems();
        EXPECT_EQ(chg->RouteChg.State, -1);
    }
    drivMan.Lat.Step = savedStep;
}

} // namespace
