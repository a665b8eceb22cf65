// The example car in the test run's constant wind: the environment computes the wind at the car
// each cycle before the car, and the car's aerodynamics take it in the air speed: head wind and
// tail wind change the drag to rho cD A (v +- w)^2 / 2 of the data set.
#include "app/Vhcl.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "infofile/Info.h"
#include "road/core/RoadError.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp_Control.h"

#include "tests/app/CarRun_TestUtil.h"
#include "tests/common/TestRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

struct tWindCase {
    const char *name;
    const char *params; // the test run's wind keys
    double wind;        // wind along x [m/s]
};

class CarInWind : public CarRunFixture, public ::testing::WithParamInterface<tWindCase> {
  protected:
    void SetUp() override
    {
        CarRunFixture::SetUp();
        savedLog = {RoadLogInfo, RoadLogWarn, RoadLogErr};
        savedVehicleWind = Vehicle.Wind;
        savedAirAmbient[0] = Susp_AirAmbient[0]; // the car hands the environment's air on
        savedAirAmbient[1] = Susp_AirAmbient[1];
    }
    void TearDown() override
    {
        Env_Cleanup();
        RoadLogInfo = savedLog.info;
        RoadLogWarn = savedLog.warn;
        RoadLogErr = savedLog.err;
        Vehicle.Wind = savedVehicleWind;
        Susp_AirAmbient[0] = savedAirAmbient[0];
        Susp_AirAmbient[1] = savedAirAmbient[1];
        CarRunFixture::TearDown();
    }
    // One cycle as the application runs it: the environment first, then the vehicle.
    static bool cycle()
    {
        if (Env_Calc(Dt) != 0) return false;
        return run(1);
    }
    struct {
        decltype(RoadLogInfo) info;
        decltype(RoadLogWarn) warn;
        decltype(RoadLogErr) err;
    } savedLog{};
    decltype(Vehicle.Wind) savedVehicleWind{};
    double savedAirAmbient[2] = {};
};

// The car drives along +x at 100 km/h; the wind of 36 km/h from 0 degrees blows against it at
// 10 m/s, from 180 degrees behind it. The drag of its first cycle is that of the air speed.
TEST_P(CarInWind, DragOfTheAirSpeed)
{
    const double v0 = 100 / 3.6, k = 0.5 * 1.205 * 0.29 * 2.2; // rho cD A / 2 of the data set
    const tWindCase &c = GetParam();
    ASSERT_EQ(InfoReadMem(nullptr, tr, c.params, (int)std::strlen(c.params)), 0);
    TestRun_SetFlatRoad(tr);
    ASSERT_EQ(Env_New(), 0) << firstReport();
    ASSERT_TRUE(readExampleCar());
    ASSERT_EQ(start(v0), 0) << firstReport();
    ASSERT_TRUE(cycle());
    EXPECT_NEAR(Vehicle.Wind.v[0], c.wind, 1e-9);
    const double airSpeed = v0 - c.wind;
    EXPECT_NEAR(car.Aero.Frc_1[0], -k * airSpeed * airSpeed, 2e-3 * k * v0 * v0);
    EXPECT_NEAR(car.Aero.Frc_1[1], 0, 1e-6 * k * v0 * v0) << "no side force head-on";
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

INSTANTIATE_TEST_SUITE_P(
    Winds, CarInWind,
    ::testing::Values(
        tWindCase{"Still", "", 0},
        tWindCase{"Head", "Env.Wind.Kind = const\nEnv.Wind.Velocity = 36\nEnv.Wind.Angle = 0\n",
                  -10},
        tWindCase{"Tail",
                  "Env.Wind.Kind = const\nEnv.Wind.Velocity = 36\nEnv.Wind.Angle = 180\n", 10}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
