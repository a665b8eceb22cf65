// The example car on a road of the network: started on a route by the environment's start pose,
// at 10 m/s with the steering held straight (the vehicle model alone, no maneuver), it drives
// eastbound over a Standard crossing on the plane z = 1 + 0.01 x + 0.005 y. Every
// cycle its tires' contact points lie on the surface (the plane on the links, the junction's
// own surface on the crossing) with its normal, no contact point sees a step at the mouths, and
// the road sensor reports the route s and t of its foot point as the route's pieces give them
// by hand (s = x + 60, t = y). Steered by a maneuver whose steering-wheel angle a test-run
// expression sets from the road sensor's path deviation, the car started half a metre off its
// path settles onto it before the crossing and keeps to it over the crossing; on a closed route
// round a circle it drives over the route's end, its route s going from the loop length back to
// 0 while its motion runs on without a jump.
#include "app/Vhcl.h"
#include "core/dict/DataDict.h"
#include "driver/env/Env.h"
#include "driver/env/Environment.h"
#include "road/network/RoadEvalJunction.h"
#include "road/network/RoadJunction.h"
#include "vehicle/Car.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/tire/Tire.h"

#include "tests/app/CarRun_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/common/TestRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class CarRoadTest : public CarRunFixture {};

// The finished road of the Standard crossing on the plane with its eastbound route; junc NULL
// when it could not be built.
struct tCrossingRoad {
    tTestRoad t;
    tRoadInst *road = t.road;
    int C = -1;
    int route = t.planeCrossingRoute(&C);
    tRoadJunctionPriv *junc = route >= 0 && t.finish() == 0 ? roadJunctionOf(road, C) : nullptr;
};

// The tires' contact points of a cycle on the carriageway of the crossing road: on the plane on
// the links, on the junction's own surface on the crossing, with its normal, and no step from
// the cycle before (1 cm per cycle at a rise below 2 %: a step would show as millimetres). The
// tires on the crossing are marked in crossed. false at the first failed check.
bool tiresOnTheCrossingRoad(tRoadInst *road, tRoadJunctionPriv *junc, double zPrev[4], bool crossed[4], int cycle)
{
    for (int i = 0; i < 4; i++) {
        const tTire *t = car.SuspMod[i].Tire[0];
        if (t == nullptr) return false;
        const double *p = t->IF.CP_0, xy[2] = {p[0], p[1]};
        EXPECT_LT(std::fabs(p[1]), 3.5) << "tire " << i << " cycle " << cycle;
        const bool onC = std::fabs(p[0]) < 9.5 && std::fabs(p[1]) < 3;
        double z = tTestRoad::plane(p[0], p[1]), g[2] = {0.01, 0.005};
        if (onC) {
            EXPECT_EQ(roadJunctionCalcZ(road, junc, xy, &z, g), 0);
        }
        crossed[i] |= onC;
        // The contact point of the tire's contact model, on the surface within 10 µm.
        EXPECT_NEAR(p[2], z, 1e-5) << "tire " << i << " cycle " << cycle;
        EXPECT_EQ(t->IF.onRoad, 1);
        const double n = std::sqrt(g[0] * g[0] + g[1] * g[1] + 1);
        EXPECT_NEAR(t->IF.Nev_0[0], -g[0] / n, 1e-6) << "tire " << i << " cycle " << cycle;
        EXPECT_NEAR(t->IF.Nev_0[1], -g[1] / n, 1e-6) << "tire " << i << " cycle " << cycle;
        if (!std::isnan(zPrev[i])) {
            EXPECT_LT(std::fabs(p[2] - zPrev[i]), 3e-4) << "tire " << i << " cycle " << cycle;
        }
        zPrev[i] = p[2];
    }
    return !::testing::Test::HasFailure();
}

// The example car on its Magic Formula tires, rolling without drive, steered by angle by one
// maneuver: a lateral step that holds the wheel at 0, and the test run's expression that turns
// it against the path's deviation in distance and heading.
class CarRoadManeuverTest : public CarManeuverFixture {
  protected:
    static constexpr double kDist = 0.5, kAng = 5.0; // [rad/m], [rad/rad]

    // The car built on road at (s, t) of route and started at v through the maneuver layer.
    bool startOn(tRoadInst *road, int route, double s, double t, double v)
    {
        if (!readExampleCarOnItsTires()) return false;
        Env.Road = road;
        Env.StartRouteObjId = route;
        Env.StartPos_s = s, Env.StartPos_t = t;
        // The start route's length and closure, as the environment's start takes them.
        Env.StartRouteLength = RoadRouteObjGetLength(road, route);
        Env.StartRouteClosed = RoadRouteObjClosed(road, route, nullptr, nullptr) == 1;
        Vehicle_Env.GetStartPos = GetStartPos;
        TestRun_SetOneManeuver(tr);
        InfoSetStr(tr, "DrivMan.Man.0.LongStep.0.Gas", "0");
        InfoSetStr(tr, "DrivMan.Man.0.LatStep.0.SteerMode", "Angle");
        InfoSetStr(tr, "DrivMan.Man.0.LatStep.0.Dyn", "Step 0 0 0 abs");
        const char *cmds[] = {"DM.Steer.Ang = -0.5 * Car.Road.Path.DevDist - 5 * Car.Road.Path.DevAng",
                              nullptr};
        InfoSetTxt(tr, "DrivMan.Cmds", cmds);
        DrivMan_DeclQuants(); // the expression's names, as the program declares them before the run
        return DrivMan_New_PreVhcl() == 0 && start(v) == 0;
    }

    // One cycle of the program's stages; the steering-wheel angle the expression gives from the
    // road sensor's outputs of the cycle before in *want. false on a failing stage.
    static bool cycle(double *want)
    {
        *want = -kDist * Car.Road.Path.DevDist - kAng * Car.Road.Path.DevAng;
        if (DrivMan_Calc(Dt) != 0 || VehicleControl_Calc(Dt) != 0) return false;
        VehicleControl_CalcPost(Dt);
        if (Vhcl_Calc(Dt) != 0) return false;
        SimCore.Time += Dt;
        return true;
    }
};

TEST_F(CarRoadTest, TheExampleCarDrivesARouteOverTheCrossing)
{
    const tCrossingRoad r;
    ASSERT_NE(r.junc, nullptr);
    const int route = r.route;
    tRoadJunctionPriv *junc = r.junc;
    ASSERT_TRUE(readExampleCar());
    Env.Road = r.road;
    Env.StartRouteObjId = route;
    Env.StartPos_s = 15, Env.StartPos_t = 0; // the right lane's centre, which the route follows
    Vehicle_Env.GetStartPos = GetStartPos;
    ASSERT_EQ(start(10), 0) << firstReport();

    double zPrev[4] = {NAN, NAN, NAN, NAN};
    bool crossed[4] = {false, false, false, false};
    for (int cycle = 0; cycle < 6000; cycle++) { // until the rear axle is past the crossing
        ASSERT_TRUE(run(1)) << cycle;
        // Held straight, the car drifts down the cross slope, but stays on its carriageway.
        ASSERT_TRUE(tiresOnTheCrossingRoad(r.road, junc, zPrev, crossed, cycle));
        const tFARoadSensor &s = car.Frames.FARoadSensor;
        ASSERT_NEAR(s.sRoad, s.P_0[0] + 60, 0.01) << cycle;
        ASSERT_NEAR(s.Route.DevDist, s.P_0[1], 0.01) << cycle;
    }
    for (int i = 0; i < 4; i++) EXPECT_TRUE(crossed[i]) << i;
    EXPECT_GT(car.Fr1.t_0[0], 10); // beyond the crossing
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

TEST_F(CarRoadManeuverTest, TheSteeredCarSettlesOntoItsPathAndKeepsToItOverTheCrossing)
{
    const tCrossingRoad r;
    ASSERT_NE(r.junc, nullptr);
    const int route = r.route;
    tRoadJunctionPriv *junc = r.junc;
    // Half a metre left of the path in the middle of the right lane (y = -1.75), from which the
    // start's route t counts.
    ASSERT_TRUE(startOn(r.road, route, 15, 0.5, 10)) << firstReport();
    const tFARoadSensor &s = car.Frames.FARoadSensor;
    EXPECT_NEAR(s.Path.DevDist, 0.5, 0.01);

    double zPrev[4] = {NAN, NAN, NAN, NAN}, devMax = 0;
    bool crossed[4] = {false, false, false, false};
    for (int k = 0; k < 6000; k++) { // until the rear axle is past the crossing
        double want;
        ASSERT_TRUE(cycle(&want)) << k;
        ASSERT_NEAR(Vehicle.Steer.Ang, want, 1e-9) << k; // the expression steers
        ASSERT_TRUE(tiresOnTheCrossingRoad(r.road, junc, zPrev, crossed, k));
        // Route s and t of the sensor's foot point by hand: s = x + 60, t = y; the path's t
        // from the middle of the right lane.
        ASSERT_NEAR(s.sRoad, s.P_0[0] + 60, 0.01) << k;
        ASSERT_NEAR(s.Route.DevDist, s.P_0[1], 0.01) << k;
        ASSERT_NEAR(s.Path.DevDist, s.P_0[1] + 1.75, 0.01) << k;
        if (s.P_0[0] > -20) devMax = std::max(devMax, std::fabs(s.Path.DevDist));
    }
    for (int i = 0; i < 4; i++) EXPECT_TRUE(crossed[i]) << i;
    EXPECT_GT(car.Fr1.t_0[0], 10); // beyond the crossing
    EXPECT_LT(devMax, 0.1) << "settled onto the path from 20 m before the crossing on";
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// The closed route round a circle of radius R: route s of a point at angle th round the centre
// from the link's start point is R th - 10 (the loop starts at link s 10), route t is R minus its
// distance from the centre.
TEST_F(CarRoadManeuverTest, OnAClosedRouteSWrapsAtTheLoopWithoutAJumpInTheMotion)
{
    const double R = 500, L = 2 * M_PI * R;
    tTestRoad r;
    const int route = r.circleLoopRoute(R);
    ASSERT_GE(route, 0);
    ASSERT_EQ(r.finish(), 0);
    double loopStart = -1, loopLength = -1;
    ASSERT_EQ(RoadRouteObjClosed(r.road, route, &loopStart, &loopLength), 1);
    EXPECT_NEAR(loopStart, 0, 1e-9);
    EXPECT_NEAR(loopLength, L, 1e-6);

    ASSERT_TRUE(startOn(r.road, route, L - 30, 0, 10)) << firstReport(); // on the path, 1.75 m right of the line
    const tFARoadSensor &s = car.Frames.FARoadSensor;
    double sPrev = s.sRoad, xPrev[3] = {car.Fr1.t_0[0], car.Fr1.t_0[1], car.Fr1.t_0[2]};
    int wraps = 0;
    for (int k = 0; k < 6000; k++) { // 60 m: over the loop's end
        double want;
        ASSERT_TRUE(cycle(&want)) << k;
        const double th = std::fmod(std::atan2(s.P_0[0], R - s.P_0[1]) + 2 * M_PI, 2 * M_PI);
        const double sHand = R * th - 10, tHand = R - std::hypot(s.P_0[0], s.P_0[1] - R);
        // At the start point itself the hand angle may fall on either side of 2 pi.
        ASSERT_NEAR(std::remainder(s.sRoad - sHand, L), 0, 0.01) << k;
        ASSERT_NEAR(s.Route.DevDist, tHand, 0.01) << k;
        const double ds = s.sRoad - sPrev;
        if (ds < -L / 2) {
            wraps++;
            EXPECT_NEAR(ds + L, Vehicle.v * Dt, 1e-3) << k; // from the loop length back to 0
        } else {
            ASSERT_NEAR(ds, Vehicle.v * Dt, 1e-3) << k;
        }
        sPrev = s.sRoad;
        // The body moves on smoothly: a centimetre per cycle, whatever s does.
        double d2 = 0;
        for (int i = 0; i < 3; i++) d2 += (car.Fr1.t_0[i] - xPrev[i]) * (car.Fr1.t_0[i] - xPrev[i]), xPrev[i] = car.Fr1.t_0[i];
        ASSERT_NEAR(std::sqrt(d2), Vehicle.v * Dt, 1e-3) << k;
        ASSERT_LT(std::fabs(s.Path.DevDist), 0.5) << k;
    }
    EXPECT_EQ(wraps, 1);
    EXPECT_GT(s.sRoad, 20); // 30 m beyond the loop's end
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

} // namespace
