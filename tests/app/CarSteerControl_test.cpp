// The example car steered by the maneuver layer's SteerControl round a closed route on a
// circle, as the program's cycle calls the stages (maneuver layer, vehicle control, vehicle):
// held at 10 km/h it settles with the mean steering angle of its front wheels at
// atan(l / R) of its wheel base l and the radius R of the route, within 5 %, and on the route;
// the steering wheel never turns faster than Driver.Lat.StWhlAngleVelMax.
#include "driver/maneuver/DrivMan.h"
#include "driver/maneuver/VehicleControl.h"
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
        if (DrivMan_New_PreVhcl() != 0 || start(v) != 0) return false;
        if (DrivMan_New() != 0 || VehicleControl_New(tr) != 0) return false;
        SimCore.State = SCState_StartSim;
        DrivMan_Calc(Dt);
        SimCore.State = SCState_StartLastCycle;
        DrivMan_Calc(Dt);
        SimCore.State = SCState_Simulate;
        return true;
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

} // namespace
