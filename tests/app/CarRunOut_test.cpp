// The end of a run at speed as the core's state EndIdleGet runs it: the body is brought to rest
// by its idle decelerations (GetIdle.BodyDecel, 4 m/s^2 by default) and the wheels turn with it,
// brought to the body's speed by the power train's idle control on their belt speeds. The
// example car at 80 km/h and the 6x4 truck on its twin tires at 30 km/h stand, body and every
// wheel below the program's idle speed of 0.5 km/h, within the deceleration's time and a second
// (the wheels kept their speed of the run's end before, and the end waited out its 200 s).
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/DriverRecords.h"

#include "tests/app/CarRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr double BodyDecel = 4;              // GetIdle.BodyDecel's default [m/s^2]
constexpr double vIdle = 0.1388888888888889; // the program's idle speed, 0.5 km/h [m/s]

class CarRunOutTest : public CarRunFixture {
  protected:
    bool readTruck(const char *name)
    {
        InfoDelete(inf);
        inf = InfoNew();
        const std::string file =
            std::string(VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/") + name;
        return iRead2(nullptr, inf, file.c_str(), "Vehicle") == 0;
    }

    // The run-out from the state the vehicle drives in: EndIdleGet cycles until the vehicle and
    // its wheels are below the idle speed; their seconds (-1: not within limit), the largest
    // difference of a wheel's belt speed from the body's speed after the first settle seconds in
    // *slip [m/s].
    double runOut(double limit, double settle, double *slip)
    {
        SimCore.State = SCState_EndIdleGet;
        *slip = 0;
        const int nWheels = Vehicle.Cfg.nWheels;
        for (int k = 1; k <= static_cast<int>(limit / Dt); k++) {
            if (!run(1)) return -1;
            bool idle = std::fabs(Vehicle.v) <= vIdle;
            for (int i = 0; i < nWheels; i++) {
                const double vBelt = Vehicle.Wheel[i]->vBelt;
                idle = idle && std::fabs(vBelt) <= vIdle;
                if (k * Dt > settle) *slip = std::max(*slip, std::fabs(vBelt - Vehicle.v));
            }
            if (idle) return k * Dt;
        }
        return -1;
    }
};

TEST_F(CarRunOutTest, VehicleAndWheelsComeToRestAtTheIdleDeceleration)
{
    const struct {
        const char *vehicle; // the example's data set
        double v;            // the speed at the run's end [m/s]
        int gear;
    } cases[] = {{"MidSizeCar", 80 / 3.6, 5}, {"Truck6x4", 30 / 3.6, 8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.vehicle);
        ASSERT_TRUE(readTruck(c.vehicle));
        SimCore.Time = 0;
        VehicleControl = tVehicleControl{};
        DrivMan.Start.GearNo = c.gear;
        ASSERT_EQ(start(c.v), 0) << firstReport();
        ASSERT_TRUE(engageDrive(c.gear, 600)) << firstReport();
        ASSERT_TRUE(run(500));
        ASSERT_GT(Vehicle.v, 0.9 * c.v);
        for (int i = 0; i < Vehicle.Cfg.nWheels; i++)
            ASSERT_NEAR(Vehicle.Wheel[i]->vBelt, Vehicle.v, 0.05 * Vehicle.v) << "wheel " << i;

        const double v0 = Vehicle.v;
        double slip = 0;
        const double t = runOut(v0 / BodyDecel + 3, 0.3, &slip);
        ASSERT_GT(t, 0) << "not at rest within " << v0 / BodyDecel + 3 << " s";
        // The deceleration's time, and its smooth start (a filter of 0.25 s) within a second.
        EXPECT_GT(t, v0 / BodyDecel - 0.1);
        EXPECT_LT(t, v0 / BodyDecel + 1);
        EXPECT_LT(slip, 0.1) << "m/s between a wheel's belt speed and the body's";
        RecordProperty(std::string(c.vehicle) + "_RestAfter", std::to_string(t) + " s");
        Vhcl_Delete(0);
    }
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

} // namespace
