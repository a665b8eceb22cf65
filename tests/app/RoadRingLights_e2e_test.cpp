// Traffic lights as the driver's stops end to end: the program runs the example test run
// RoadRingLights (road RingLights, whose controller RingLights has a light 60 m into the second
// and one 60 m into the third link of route Ring) with every cycle stored. The driver model
// heeds the lights and not the stop markers; the test run's commands hold the controller in
// manual mode at phase 3 (red) until 45 s and at phase 1 (green) from then on. By hand from
// the ring's geometry (each link a straight of 150 m, two clothoids of 15 deg from a radius of
// 1e5 m to 80 m and an arc of 60 deg), the stop lines lie at route s link + 60 and 2 link + 60.
#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

const ExampleRun &roadRingLights()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-roadringlights", "RoadRingLights");
    return r;
}

// 70 s of driving, every cycle stored.
class RoadRingLightsTest : public CleanExampleRunFixture<roadRingLights, 69000u, true> {
  protected:
    static constexpr double tGreen = 45;     // [s] red before, green from then on
    static constexpr double overhang = 0.95; // MidSizeCar's front beyond its front axle [m]
    const double cloth = 2 * (15 * std::numbers::pi / 180) / (1 / 80.0 + 1 / 1e5);
    const double link = 150 + 2 * cloth + 80 * std::numbers::pi / 3;
    const double line1 = link + 60, line2 = 2 * link + 60; // route s of the stop lines [m]
};

// Red: the driver brakes for the first light and stands with the car's front within 2 m before
// its stop line (the reference point Car.Road.sRoad at the front axle) until the light turns
// green, not moving meanwhile. Green: he drives off within 3 s.
TEST_F(RoadRingLightsTest, TheDriverStandsAtTheRedLightAndDrivesOffAtGreen)
{
    const std::vector<double> &t = time();
    const std::vector<double> &v = col("Car.v"), &s = col("Car.Road.sRoad"),
                              &state = col("TrfLight.RingLights.State"),
                              &mode = col("TrfLight.RingLights.Mode");
    ASSERT_EQ(v.size(), t.size());
    ASSERT_EQ(s.size(), t.size());
    ASSERT_EQ(state.size(), t.size());
    ASSERT_EQ(mode.size(), t.size());
    for (size_t i = 0; i < t.size(); i++) {
        ASSERT_EQ(mode[i], 1) << t[i];
        if (std::fabs(t[i] - tGreen) > 0.002) {
            ASSERT_EQ(state[i], t[i] < tGreen ? 3 : 1) << t[i];
        }
    }
    // The stand: the first record at rest once the car has driven off.
    size_t moving = 0;
    while (moving < t.size() && v[moving] < 1) moving++;
    size_t stand = moving;
    while (stand < t.size() && v[stand] > 0.01) stand++;
    ASSERT_LT(stand, t.size()) << "the car came to rest";
    EXPECT_LT(t[stand], tGreen - 5) << "well before green";
    const double front = s[stand] + overhang;
    EXPECT_GT(front, line1 - 2) << "within 2 m of the stop line";
    EXPECT_LT(front, line1 + 0.1) << "not past it";
    size_t off = stand;
    while (off < t.size() && t[off] < tGreen) {
        EXPECT_LT(v[off], 0.05) << t[off];
        EXPECT_NEAR(s[off], s[stand], 0.2) << t[off];
        off++;
    }
    while (off < t.size() && v[off] < 0.5) off++;
    ASSERT_LT(off, t.size()) << "the car drove off";
    EXPECT_LT(t[off], tGreen + 3) << "within 3 s of green";
}

// Green: the second light asks for no stop; the driver passes it without braking, faster at its
// stop line than 100 m before it.
TEST_F(RoadRingLightsTest, TheDriverPassesTheGreenLightWithoutBraking)
{
    const std::vector<double> &t = time();
    const std::vector<double> &v = col("Car.v"), &s = col("Car.Road.sRoad"),
                              &brake = col("DM.Brake"), &stopDist = col("DM.StopDist");
    ASSERT_EQ(v.size(), t.size());
    ASSERT_EQ(s.size(), t.size());
    ASSERT_EQ(brake.size(), t.size());
    ASSERT_EQ(stopDist.size(), t.size());
    ASSERT_GT(s.back(), line2 + 20) << "the run ends beyond the second light";
    double before = -1, at = -1;
    for (size_t i = 0; i < t.size(); i++) {
        if (t[i] > tGreen + 0.01) {
            ASSERT_EQ(stopDist[i], -1) << "no stop asked for after green, at " << t[i];
        }
        const double front = s[i] + overhang;
        if (front < line2 - 100 || front > line2 + 20) continue;
        if (before < 0) before = v[i];
        if (at < 0 && front >= line2) at = v[i];
        EXPECT_EQ(brake[i], 0) << "at " << t[i] << ", route s " << s[i];
    }
    ASSERT_GT(before, 0);
    ASSERT_GT(at, 0);
    EXPECT_GT(at, before) << "the car accelerates through the green light";
}

} // namespace
