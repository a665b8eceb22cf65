// The example car started by the environment's ego start on a route of a road built through the
// road API: a straight link on the inclined plane z = 1 + 0.01 x + 0.005 y from x = -60 along x,
// the route along its right lane (route s = x + 60, t from the reference line). At the start
// the start pose is the route point, the body's origin stands on it, the four tires' contact points
// lie on the plane and the
// vehicle's route coordinates are those of its road sensor's point.
#include "app/Vhcl.h"
#include "driver/Env.h"
#include "driver/Environment.h"
#include "driver/Environment_Internal.h"
#include "driver/StartPosition.h"
#include "infofile/Info.h"
#include "vehicle/Car.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/tire/Tire.h"

#include "tests/app/CarRun_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CarStartOnRouteTest : public CarRunFixture {};

TEST_F(CarStartOnRouteTest, WheelsOnTheSurfaceAndTheRouteCoordinateAtTheStart)
{
    tTestRoad r;
    const int link = r.planeLink(-60, 0, 140, 0);
    ASSERT_GE(link, 0);
    const int route = r.route(link, 1);
    ASSERT_GE(route, 0);
    ASSERT_EQ(r.finish(), 0);
    ASSERT_TRUE(readExampleCar());
    const double s = 30, t = -1.75;
    for (auto [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"Vehicle.StartPos.Type", "Route"}, {"Vehicle.StartPos.ObjId", std::to_string(route)},
             {"Vehicle.StartPos", std::to_string(s) + " " + std::to_string(t)}, {"Vehicle.Routing.Type", "Route"},
             {"Vehicle.Routing.ObjId", std::to_string(route)}})
        InfoSetStr(tr, k.c_str(), v.c_str());
    Env.Road = r.road;
    SimCore.VhclInf = inf;
    ASSERT_EQ(env_VehicleStartPos(tr), 0) << firstReport();
    EXPECT_EQ(Env.StartRouteObjId, route);
    EXPECT_DOUBLE_EQ(Env.StartPos_s, s);
    Vehicle_Env.GetStartPos = GetStartPos;
    ASSERT_EQ(start(0), 0) << firstReport();

    // The start pose at the route point, x = s - 60, y = t, on the plane.
    double pos[3];
    ASSERT_EQ(GetStartPos("", 0, 0, pos, nullptr, nullptr, nullptr), 0);
    EXPECT_NEAR(pos[0], s - 60, 1e-9);
    EXPECT_NEAR(pos[1], t, 1e-9);
    EXPECT_NEAR(pos[2], tTestRoad::plane(s - 60, t), 1e-9);
    // The body's origin Fr1 at the start point (within 1 mm after the equilibrium settled the
    // suspension), its x axis along the route.
    EXPECT_NEAR(car.Fr1.t_0[0], s - 60, 1e-3);
    EXPECT_NEAR(car.Fr1.t_0[1], t, 1e-3);
    EXPECT_NEAR(car.Fr1.r_zyx[2], 0, 1e-6);
    // The vehicle's route coordinate is that of its road sensor's point: route s = x + 60.
    const tFARoadSensor &sensor = car.Frames.FARoadSensor;
    EXPECT_NEAR(Vehicle.sRoad, sensor.P_0[0] + 60, 1e-6);
    EXPECT_NEAR(Vehicle.tRoad, sensor.P_0[1], 1e-6);
    for (int i = 0; i < 4; i++) {
        const tTire *tire = car.SuspMod[i].Tire[0];
        ASSERT_NE(tire, nullptr);
        const double *p = tire->IF.CP_0;
        EXPECT_NEAR(p[2], tTestRoad::plane(p[0], p[1]), 1e-6) << "tire " << i;
        EXPECT_EQ(tire->IF.onRoad, 1) << i;
    }
    StartPos_DeleteStartPosEval(env.StartPos);
    env.StartPos = nullptr;
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

} // namespace
