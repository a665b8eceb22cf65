// The example car started by the environment's ego start on a road built through the road API:
// a straight link on the inclined plane z = 1 + 0.01 x + 0.005 y from x = -60 along x, the route
// along its right lane at y = -1.75 (route s = x + 60; the start's route t counts from that lane
// centre). Starts on the route (with the start maneuver's lane offset), on the link, the lane
// and at a global point: at the start the start pose is the point by hand, the body's origin
// stands on it with its x axis along the road, the four tires' contact points lie on the plane
// and, on the route, the vehicle's route coordinates are those of its road sensor's point.
#include "app/Vhcl.h"
#include "driver/env/Env.h"
#include "driver/env/Environment.h"
#include "driver/env/Environment_Internal.h"
#include "vehicle/records/DriverRecords.h"
#include "driver/startpos/StartPosition.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadRoute.h"
#include "vehicle/Car.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/tire/Tire.h"

#include "tests/app/CarRun_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct tStartCase {
    const char *name;
    const char *type;   // start position type
    int on;             // 0 the route, 1 the link, 2 the right lane, 3 none (global)
    const char *values; // the start position's numbers
    const char *routing;
    double offset;      // the start maneuver's lane offset [m]
    double x, y;        // Fr1 by hand
    double sRoute;      // route s of the start, -1 without route
};

// Starts the example car on the road by the case and checks its pose there: surface(x, y) is the
// road's height by hand, sAtX0 the route s at x = 0 of the straight along x the start lies on.
class CarStartOnRouteTest : public CarRunFixture, public ::testing::WithParamInterface<tStartCase> {
  protected:
    template <class Surface>
    void startAndCheck(tRoadInst *road, int route, int link, int lane, Surface surface, double sAtX0)
    {
        const tStartCase &c = GetParam();
        ASSERT_TRUE(readExampleCar());
        const int objId = c.on == 0 ? route : c.on == 1 ? link : lane;
        for (auto [k, v] : std::vector<std::pair<std::string, std::string>>{
                 {"Vehicle.StartPos.Type", c.type}, {"Vehicle.StartPos.ObjId", std::to_string(objId)},
                 {"Vehicle.StartPos", c.values}, {"Vehicle.Routing.Type", c.routing},
                 {"Vehicle.Routing.ObjId", std::to_string(route)},
                 {"DrivMan.Man.Start.LaneOffset", std::to_string(c.offset)}})
            InfoSetStr(tr, k.c_str(), v.c_str());
        DrivMan.Start.LaneOffset = c.offset; // as the maneuver layer reads it from the test run
        Env.Road = road;
        SimCore.VhclInf = inf;
        ASSERT_EQ(env_VehicleStartPos(tr), 0) << firstReport();
        const bool onRoute = c.sRoute >= 0;
        EXPECT_EQ(Env.StartRouteObjId, onRoute ? route : -1);
        if (onRoute) {
            EXPECT_NEAR(Env.StartPos_s, c.sRoute, 1e-9);
        }
        Vehicle_Env.GetStartPos = GetStartPos;
        ASSERT_EQ(start(0), 0) << firstReport();

        // The start pose at the point by hand, on the surface.
        double pos[3];
        ASSERT_EQ(GetStartPos("", 0, c.offset, pos, nullptr, nullptr, nullptr), 0);
        EXPECT_NEAR(pos[0], c.x, 1e-9);
        EXPECT_NEAR(pos[1], c.y, 1e-9);
        EXPECT_NEAR(pos[2], surface(c.x, c.y), 1e-9);
        // The body's origin Fr1 at the start point (within 1 mm after the equilibrium settled the
        // suspension), its x axis along the road.
        EXPECT_NEAR(car.Fr1.t_0[0], c.x, 1e-3);
        EXPECT_NEAR(car.Fr1.t_0[1], c.y, 1e-3);
        EXPECT_NEAR(car.Fr1.r_zyx[2], 0, 1e-6);
        // On the route the vehicle's route coordinate is that of its road sensor's point.
        const tFARoadSensor &sensor = car.Frames.FARoadSensor;
        if (onRoute) {
            EXPECT_NEAR(Vehicle.sRoad, sensor.P_0[0] + sAtX0, 1e-6);
            EXPECT_NEAR(Vehicle.tRoad, sensor.P_0[1], 1e-6);
        }
        for (int i = 0; i < 4; i++) {
            const tTire *tire = car.SuspMod[i].Tire[0];
            ASSERT_NE(tire, nullptr);
            const double *p = tire->IF.CP_0;
            EXPECT_NEAR(p[2], surface(p[0], p[1]), 1e-6) << "tire " << i;
            EXPECT_EQ(tire->IF.onRoad, 1) << i;
        }
        StartPos_DeleteStartPosEval(env.StartPos);
        env.StartPos = nullptr;
        EXPECT_TRUE(Reports.empty()) << firstReport();
    }
};

TEST_P(CarStartOnRouteTest, WheelsOnTheSurfaceAndTheRouteCoordinateAtTheStart)
{
    tTestRoad r;
    const int link = r.planeLink(-60, 0, 140, 0);
    ASSERT_GE(link, 0);
    const int route = r.route(link, 1);
    ASSERT_GE(route, 0);
    ASSERT_EQ(r.finish(), 0);
    int *lanes = nullptr;
    ASSERT_EQ(RoadGetLaneObjIds(r.road, RoadGetLinkLSObjId(r.road, link, 0), 1, &lanes), 1);
    const int lane = lanes[0];
    free(lanes);
    // Route s = x + 60.
    startAndCheck(r.road, route, link, lane, tTestRoad::plane, 60);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, CarStartOnRouteTest,
    ::testing::Values(
        tStartCase{"Route", "Route", 0, "30 0", "Route", 0, -30, -1.75, 30},
        // t = 0.25 from the lane centre and the lane offset 0.5 on top.
        tStartCase{"RouteWithLaneOffset", "Route", 0, "50 0.25", "Route", 0.5, -10, -1.75 + 0.75, 50},
        tStartCase{"LinkOnTheRoute", "Link", 1, "40 -1.75", "Route", 0, -20, -1.75, 40},
        tStartCase{"Link", "Link", 1, "40 -1.25", "NotSpecified", 0, -20, -1.25, -1},
        tStartCase{"Lane", "Lane", 2, "70 0.5", "NotSpecified", 0, 10, -1.25, -1},
        tStartCase{"Global", "Global", 3, "20 -2 1.19", "NotSpecified", 0, 20, -2, -1}),
    [](const auto &info) { return std::string(info.param.name); });


// The example car on the example road Ring, started on its route Ring: the route begins with the
// inner right lane (centre t = -1.75) of the first link, which runs from (10, 0) along x straight
// for 150 m, flat across, and climbs linearly from 0 to 2 m over the link's 317.48 m; there route
// s = x - 10, and the start's route t and the lane offset count from the lane centre.
class CarStartOnRingTest : public CarStartOnRouteTest {};

TEST_P(CarStartOnRingTest, WheelsOnTheSurfaceAndTheRouteCoordinateAtTheStart)
{
    tRoadInst *road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
    RoadSetInvalid(road);
    ASSERT_EQ(RoadBuilderFinish(road), 0);
    const int route = RoadRouteGetObjIdByName(road, "Ring");
    ASSERT_GE(route, 0);
    const auto surface = [](double x, double) { return 2 * (x - 10) / 317.484641121835; };
    startAndCheck(road, route, -1, -1, surface, -10);
    RoadDelete(road);
}

INSTANTIATE_TEST_SUITE_P(
    Ring, CarStartOnRingTest,
    ::testing::Values(
        // t = 0.25 and the lane offset 0.5 to the left: y = -1.75 + 0.75.
        tStartCase{"LaneOffsetLeft", "Route", 0, "60 0.25", "Route", 0.5, 70, -1.0, 60},
        // t = -0.5 and the lane offset 0.25 on top: y = -1.75 - 0.25.
        tStartCase{"LaneOffsetRight", "Route", 0, "100 -0.5", "Route", 0.25, 110, -2.0, 100}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
