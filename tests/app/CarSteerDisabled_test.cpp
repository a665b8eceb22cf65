// The car through the application's vehicle hooks with its steering present and absent: a data
// set without "Steering.Kind" and "Steering.FName" runs only the steering's input step, so the
// driver's angle reaches the steering record while no rack moves, no steered carrier turns and
// the vehicle record's steering values stay unwritten; with the kind present the same driver
// turns the front carriers through the rack. The absent run follows the present one: the rack
// that run left turned does not steer the vehicle without steering.
#include "app/Vhcl.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/steer/Steering.h"

#include "tests/app/CarRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class CarSteerDisabledTest : public CarRunFixture {};

TEST_F(CarSteerDisabledTest, AbsentSteeringTakesTheDriversAngleButTurnsNoWheel)
{
    for (bool present : {true, false}) {
        SCOPED_TRACE(present ? "present" : "absent");
        Vhcl_Param_SetDummy(inf);
        const char *kind = iGetStrOpt(inf, "Steering.Kind", "");
        ASSERT_STRNE(kind, "") << "the built-in vehicle has a steering";
        const double ratio = iGetDblOpt(inf, "Steering.Rack2StWhl", 0);
        if (!present) InfoDelKey(inf, "Steering.Kind");
        ASSERT_EQ(start(0), 0) << (Reports.empty() ? "" : Reports.front());
        EXPECT_EQ(SteeringDisabled, present ? 0 : 1);

        DrivMan.SteerBy = SteerBy_Angle;
        VehicleControl.Steering.Ang = 0.5;
        VehicleControl.Steering.AngVel = 0;
        VehicleControl.Steering.AngAcc = 0;
        const double heading0 =
            std::atan2(car.SuspMod[0].C.Tr2Fr0[1][0], car.SuspMod[0].C.Tr2Fr0[0][0]);
        for (int i = 0; i < 50; i++) ASSERT_EQ(Vhcl_Calc(0.001), 0) << i;
        const double heading =
            std::atan2(car.SuspMod[0].C.Tr2Fr0[1][0], car.SuspMod[0].C.Tr2Fr0[0][0]);

        EXPECT_EQ(Steering.WhlAng, 0.5); // the input step ran either way
        EXPECT_EQ(Steering.SteerBy, SteerBy_Angle);
        if (present) {
            EXPECT_NEAR(Steering.L.q, 0.5 / ratio, 1e-12);
            EXPECT_NEAR(car.SuspMod[0].qSteer, 0.5 / ratio, 1e-12);
            EXPECT_EQ(Vehicle.Steer.Ang, 0.5);
            EXPECT_GT(std::fabs(heading - heading0), 1e-3);
        } else {
            EXPECT_EQ(Steering.L.q, 0.0);
            EXPECT_EQ(car.SuspMod[0].qSteer, 0.0);
            EXPECT_EQ(Vehicle.Steer.Ang, 0.0);
            EXPECT_NEAR(heading, heading0, 1e-9);
        }
        EXPECT_TRUE(Reports.empty()) << Reports.front();
        Vhcl_Delete(0);
        InfoDelete(inf);
        inf = InfoNew();
        Vehicle.Steer = {};
    }
}

} // namespace
