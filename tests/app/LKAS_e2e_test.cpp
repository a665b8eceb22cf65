// Lane keeping end to end: the program runs the example test run LKAS (the sensor car with a
// torque-driven steering, hands off the wheel at 65 km/h on the first straight of RingObjects,
// pushed to the left by a constant side force of 300 N on its body) twice, every cycle stored:
// - as it is, the lane keeping GenLatCtrl of the car's vehicle-control chain, on the line
//   sensor's centre line and lane line, holds the car within 0.3 m of its lane's middle; its
//   assist torque is the steering's external column torque, within the 2 Nm limit, and the
//   lane it measures is the road's 3.5 m lane;
// - with the lane keeping switched off in the same car (LKAS.SwitchedOn = 0 in a copy of its
//   data set), no torque reaches the column and the side force drives the car across the centre
//   line into the oncoming lane; the lane departure warning comes on before the car's left side
//   reaches the centre line.
#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr double LaneMid = -1.75;    // the inner right lane's middle, from the route's line [m]
constexpr double LaneWidth = 3.5;    // [m]
constexpr double HalfCar = 0.915;    // half the car's width (outer skin) [m]
constexpr double HalfLine = 0.06;    // half the centre line's width [m]
constexpr double AssistTrqMax = 2.0; // the lane keeping's torque limit [Nm]
constexpr double Settled = 0.5;      // the sensors have seen the lines after this time [s]

const ExampleRun &lkas()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-lkas", "LKAS");
    return r;
}

// The same run with the car's lane keeping switched off in a copy of the project.
const ExampleRun &lkasOff()
{
    static const ExampleRun r =
        runExampleEveryCycle("vtx-lkasoff", "LKAS", [](const std::filesystem::path &project) {
            std::ofstream f(project / "Data" / "Vehicle" / "MidSizeCarSensorsLKAS", std::ios::app);
            f << "LKAS.SwitchedOn = 0\n";
            return bool(f);
        });
    return r;
}

using LKASRun = ExampleRunFixture<lkas, 6000>;
using LKASOffRun = ExampleRunFixture<lkasOff, 6000>;

// Held in the lane: never more than 0.3 m from its middle against a force that, unchecked,
// carries the car out of it (below); the lane keeping acts in every cycle once the lines are
// seen, measures the 3.5 m lane, and its torque is what the steering gets, within its limit.
TEST_F(LKASRun, HoldsTheDriftingCarInItsLane)
{
    const auto &t = time();
    const auto &dev = col("Car.Road.Route.DevDist");
    const auto &active = col("LatCtrl.LKAS.IsActive");
    const auto &trq = col("LatCtrl.LKAS.AssistTrq");
    const auto &trqCol = col("Steer.AssistTrqCol_Ext");
    const auto &left = col("LatCtrl.DistToLeft");
    const auto &right = col("LatCtrl.DistToRight");
    const auto &warn = col("LatCtrl.LDW.IsActive");
    const auto &v = col("Vhcl.v");
    ASSERT_GT(t.back(), 6.9);
    double devMax = 0;
    for (size_t i = 0; i < t.size(); i++) {
        devMax = std::fmax(devMax, std::fabs(dev[i] - LaneMid));
        ASSERT_LE(std::fabs(dev[i] - LaneMid), 0.3) << "t " << t[i];
        ASSERT_LE(std::fabs(trqCol[i]), AssistTrqMax * (1 + 1e-6)) << "t " << t[i];
        if (t[i] < Settled) continue;
        ASSERT_GE(v[i], 55 / 3.6) << "t " << t[i];
        ASSERT_EQ(active[i], 1) << "t " << t[i];
        // The column gets this cycle's torque (stored with 4 bytes).
        ASSERT_NEAR(trqCol[i], trq[i], 1e-6 * AssistTrqMax) << "t " << t[i];
        ASSERT_NEAR(left[i] + right[i], LaneWidth, 0.05) << "t " << t[i];
        ASSERT_EQ(warn[i], 0) << "the car keeps well off the lines; t " << t[i];
    }
    // Pushed left, the car is held left of the middle, the torque pulling to the right.
    EXPECT_GT(devMax, 0.05);
    EXPECT_GT(dev.back(), LaneMid);
    EXPECT_LT(trq[t.size() / 2], 0.0);
}

// Without the lane keeping's torque the same force carries the car across the centre line,
// wholly into the oncoming lane by the end; the warning comes on before its left side reaches
// the line.
TEST_F(LKASOffRun, TheCarLeavesItsLaneWithTheWarningFirst)
{
    const auto &t = time();
    const auto &dev = col("Car.Road.Route.DevDist");
    const auto &trqCol = col("Steer.AssistTrqCol_Ext");
    const auto &active = col("LatCtrl.LKAS.IsActive");
    const auto &warn = col("LatCtrl.LDW.IsActive");
    double tWarn = -1, tCross = -1;
    for (size_t i = 0; i < t.size(); i++) {
        ASSERT_EQ(trqCol[i], 0.0) << "t " << t[i];
        ASSERT_EQ(active[i], 0) << "t " << t[i];
        if (tWarn < 0 && warn[i] == 1) tWarn = t[i];
        if (tCross < 0 && dev[i] + HalfCar > -HalfLine) tCross = t[i];
    }
    EXPECT_GT(dev.back() - HalfCar, 0.0) << "the whole car is beyond the centre line";
    ASSERT_GT(tCross, 0.0);
    ASSERT_GT(tWarn, 0.0);
    EXPECT_LT(tWarn, tCross);
}

} // namespace
