// The example car steered by the maneuver layer's SteerControl round a closed route on a
// circle, as the program's cycle calls the stages (maneuver layer, vehicle control, vehicle):
// held at 10 km/h it settles with the mean steering angle of its front wheels at
// atan(l / R) of its wheel base l and the radius R of the route, within 5 %, and on the route;
// the steering wheel never turns faster than Driver.Lat.StWhlAngleVelMax. When the ego route
// changes, the car's observers (its slot car's guide, its road sensor) follow the new route.
#include "driver/maneuver/DrivMan.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "driver/maneuver/VehicleControl.h"
#include "road/eval/RoadEval.h"
#include "vehicle/Car.h"
#include "vehicle/records/CarModel.h"

#include "tests/app/CarRun_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/common/TestRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class CarSteerControlTest : public CarManeuverFixture {
  protected:
    // The car on its Magic Formula tires without a power train, started on the route at s at
    // speed v, steered by SteerControl; false on a failing stage.
    bool startOn(tRoadInst *road, int route, double s, double v, const char *rateMax)
    {
        if (!readExampleCarOnItsTires()) return false;
        Env.Road = road;
        Env.StartRouteObjId = route;
        Env.StartPos_s = s, Env.StartPos_t = 0;
        Env.StartRouteLength = RoadRouteObjGetLength(road, route);
        Env.StartRouteClosed = RoadRouteObjClosed(road, route, nullptr, nullptr) == 1;
        Vehicle_Env.GetStartPos = GetStartPos;
        TestRun_SetOneManeuver(tr);
        InfoSetStr(tr, "DrivMan.Man.0.LongStep.0.Gas", "0");
        InfoSetStr(tr, "DrivMan.Man.0.LatStep.0.SteerMode", "Angle");
        InfoSetStr(tr, "DrivMan.Man.0.LatStep.0.Dyn", "SteerControl 0 1");
        InfoSetStr(tr, "Driver.Lat.StWhlAngleVelMax", rateMax);
        return DrivMan_New_PreVhcl() == 0 && start(v) == 0;
    }
    // One cycle of the stages, the speed held at v by a drive torque on the front wheels (2 1/s
    // of the speed error). The power train "Dummy" has no operation state: the vehicle record
    // is told that it drives, which SteerControl waits for.
    static bool cycle(double v)
    {
        const double f = 2.0 * car.GenBdy1.mass * (v - car.Fr1.v_1[0]);
        for (int i = 0; i < 2; i++) Vehicle.Wheel[i]->Trq_Drive = 0.5 * f * 0.3;
        Vehicle.OperationState = 4;
        if (DrivMan_Calc(Dt) != 0 || VehicleControl_Calc(Dt) != 0) return false;
        VehicleControl_CalcPost(Dt);
        if (Vhcl_Calc(Dt) != 0) return false;
        SimCore.Time += Dt;
        return true;
    }
};

TEST_F(CarSteerControlTest, SettlesOnTheArcAtTheKinematicWheelAngle)
{
    const double R = 30, v = 10 / 3.6, rate = 100 * 0.017453292;
    tTestRoad r;
    const int route = r.circleLoopRoute(R - 1.75); // the route in the right lane, R from the centre
    ASSERT_GE(route, 0);
    ASSERT_EQ(r.finish(), 0);
    ASSERT_TRUE(startOn(r.road, route, 20, v, "100")) << firstReport();
    const tFARoadSensor &s = car.Frames.FARoadSensor;
    double angPrev = Vehicle.Steer.Ang, ratePeak = 0, devMax = 0;
    for (int k = 0; k < 20000; k++) {
        ASSERT_TRUE(cycle(v)) << k << " " << firstReport();
        const double w = std::fabs(Vehicle.Steer.Ang - angPrev) / Dt;
        ASSERT_LE(w, rate * (1 + 1e-9)) << k;
        ASSERT_LE(std::fabs(DrivMan.Steer.AngVel), rate * (1 + 1e-9)) << k;
        ratePeak = std::fmax(ratePeak, w);
        angPrev = Vehicle.Steer.Ang;
        if (k >= 15000) devMax = std::fmax(devMax, std::fabs(s.Path.DevDist));
    }
    EXPECT_GT(ratePeak, 0.5 * rate);
    EXPECT_NEAR(Vehicle.v, v, 0.02 * v) << "at 10 km/h";
    const double wheel = (Vehicle.Wheel[0]->r[2] + Vehicle.Wheel[1]->r[2]) / 2;
    const double l = Vehicle.Cfg.WheelBase;
    EXPECT_NEAR(l, 2.75, 1e-3);
    EXPECT_NEAR(wheel, std::atan(l / R), 0.05 * std::atan(l / R));
    EXPECT_LT(devMax, 0.1) << "the road sensor on the route over the last 5 s";
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// On a straight link two routes along the same lane: driving on the first, the ego route
// changes to the second (as a route change does once the course runs on it), with the vehicle's
// s and t from its road sensor. The car's slot car and road sensor are bound to the new route,
// the road sensor's route s runs on without a jump, and a SteerControl step started afterwards
// steers on the new route.
TEST_F(CarSteerControlTest, TheCarsObserversFollowARouteChange)
{
    tTestRoad r;
    const int link = r.straight(0, 0, 0, 0, 1000, {3.5}, {3.5});
    const int first = r.route(link, 1), second = r.routeOf({r.lanePath(link, 1)});
    ASSERT_GE(second, 0);
    ASSERT_NE(first, second);
    ASSERT_EQ(r.finish(), 0);
    const double v = 10 / 3.6;
    ASSERT_TRUE(startOn(r.road, first, 50, v, "500")) << firstReport();
    for (int k = 0; k < 1000; k++) ASSERT_TRUE(cycle(v)) << k;

    tInfo *keys = InfoNew();
    InfoSetStr(keys, "L.Dyn", "RoutingChange");
    InfoSetStr(keys, "L.Routing.Type", "Route");
    InfoSetStr(keys, "L.Routing.ObjId", std::to_string(second).c_str());
    InfoSetStr(keys, "S.Dyn", "SteerControl 0 1");
    struct tSteps {
        tDMLatStep chg, steer;
        tSteps() { DM_Lat_Clear(&chg), DM_Lat_Clear(&steer); }
        ~tSteps() { DM_Lat_Delete(&chg), DM_Lat_Delete(&steer); } // their road handles
    } st;
    tDMLatStep &chg = st.chg, &steer = st.steer;
    ASSERT_EQ(DM_Lat_Init(keys, &chg, 0, 0, "L."), 0) << firstReport();
    ASSERT_EQ(DM_Lat_Init(keys, &steer, 0, 1, "S."), 0) << firstReport();
    InfoDelete(keys);

    const tFARoadSensor &s = car.Frames.FARoadSensor;
    const double sBefore = s.sRoad;
    ASSERT_EQ(dm_Lat_RoutingChange_Switch(&chg, s.sRoad, s.Route.DevDist), 0) << firstReport();
    EXPECT_EQ(DrivMan.Route.ObjId, second);
    EXPECT_EQ(RoadEvalGetRouteObjId(car.SlotCar.RoadEval), second);
    EXPECT_EQ(RoadEvalGetRouteObjId(s.hRoute), second);
    EXPECT_EQ(RoadEvalGetRouteObjId(s.hPath), second);
    EXPECT_NEAR(s.sRoad, sBefore, 1e-6);

    ASSERT_EQ(dm_Lat_CCtrl_CalcStart(&steer, Dt), 0) << firstReport();
    EXPECT_EQ(RoadEvalGetRouteObjId(steer.RoadEval), second);
    double sPrev = s.sRoad;
    for (int k = 0; k < 2000; k++) {
        ASSERT_TRUE(cycle(v)) << k;
        ASSERT_NEAR(s.sRoad - sPrev, Vehicle.v * Dt, 1e-3) << k;
        sPrev = s.sRoad;
    }
    EXPECT_LT(std::fabs(s.Path.DevDist), 0.05);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

} // namespace
