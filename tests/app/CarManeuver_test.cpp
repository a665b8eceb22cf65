// The maneuver layer steering the example car in one process, as the program's cycle calls the
// stages: maneuver layer, vehicle control, vehicle. The car rolls at 80 km/h while a lateral
// maneuver steers a sine of 30 deg at 0.5 Hz and then steps the wheel to 15 deg in 0.5 s; the
// vehicle's steering-wheel angle is the angle the steps compute from their step time, within
// 1e-9 rad, every cycle.
#include "driver/maneuver/DrivMan.h"
#include "driver/maneuver/VehicleControl.h"

#include "tests/app/CarRun_TestUtil.h"
#include "tests/common/TestRun_TestUtil.h"

#include <cmath>

namespace {

class CarManeuverTest : public CarManeuverFixture {};

TEST_F(CarManeuverTest, SteeringWheelFollowsTheSineAndTheStep)
{
    ASSERT_TRUE(readExampleCarOnItsTires());
    TestRun_SetOneManeuver(tr);
    InfoSetStr(tr, "DrivMan.Man.0.nLatSteps", "2");
    InfoSetStr(tr, "DrivMan.Man.0.LongStep.0.Gas", "0");
    InfoSetStr(tr, "DrivMan.Man.0.LatStep.0.SteerMode", "Angle");
    InfoSetStr(tr, "DrivMan.Man.0.LatStep.0.Dyn", "Sinus 30 freq 0.5 0 1 abs 0 0 1");
    InfoSetStr(tr, "DrivMan.Man.0.LatStep.1.SteerMode", "Angle");
    InfoSetStr(tr, "DrivMan.Man.0.LatStep.1.Dyn", "Step 15 0 0.5 abs");
    ASSERT_EQ(DrivMan_New_PreVhcl(), 0) << firstReport();
    ASSERT_EQ(start(80 / 3.6), 0) << firstReport();

    const double A = 30 * 0.017453292, B = 15 * 0.017453292; // the layer's degree
    int nSine = 0, nStep = 0;
    double stepStart = NAN;
    for (int k = 0; k < 4000; k++) {
        ASSERT_EQ(DrivMan_Calc(Dt), 0);
        ASSERT_EQ(VehicleControl_Calc(Dt), 0);
        VehicleControl_CalcPost(Dt);
        ASSERT_EQ(Vhcl_Calc(Dt), 0) << SimCore.Time;
        const double ts = DrivMan.Lat.StepTime;
        if (DrivMan.Lat.StepIdx == 0) {
            EXPECT_NEAR(Vehicle.Steer.Ang, A * std::sin(M_PI * ts), 1e-9) << ts;
            nSine++;
        } else {
            ASSERT_EQ(DrivMan.Lat.StepIdx, 1);
            if (std::isnan(stepStart)) stepStart = Vehicle.Steer.Ang; // at step time 0
            const double e = ts >= 0.5 ? B : stepStart + (B - stepStart) * ts / 0.5;
            EXPECT_NEAR(Vehicle.Steer.Ang, e, 1e-9) << ts;
            nStep++;
        }
        SimCore.Time += Dt;
    }
    // The step ramps from the sine's last value: its end comes when the next cycle's middle
    // would pass the period, so the last value is the one at 1.999 s.
    EXPECT_NEAR(stepStart, A * std::sin(M_PI * 1.999), 1e-9);
    EXPECT_NEAR(nSine, 2000, 2);
    EXPECT_GT(nStep, 1900);
    EXPECT_GT(std::fabs(Vehicle.YawRate), 0.1) << "the car turns with the wheel";
}

} // namespace
