// The example test run AxleFourLinkMod end to end: the maneuver of SteerAndBrake on the car whose
// rear axle is the modified four-link axle on a subframe, its links bushed at both ends and
// integrated by explicit sub-steps of an adaptive count. The program runs it and
// AxleFourLinkSubframe with every cycle stored; the car ends cleanly, turns and pitches as the
// car on the subframe four-link axle does (within 10 %), and stores the sub-step count as the
// cycle adapts it.
#include "tests/app/AxleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace axlerun_test;

const ExampleRun &modRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-fourlinkmod", "AxleFourLinkMod");
    return r;
}
const ExampleRun &subframeRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-fourlinkmodsub", "AxleFourLinkSubframe");
    return r;
}

TEST(AxleFourLinkMod, EndsCleanlyAndTurnsAsTheSubframeFourLinkAxle)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    const ExampleRun &s = modRun(), &m = subframeRun();
    // The same hardpoints and rates on other joints: the held turn's lateral acceleration and
    // yaw rate within 10 % of the subframe four-link axle's, the pitch as it brakes too.
    expectEndsCleanlyAndTurnsAs(s, m);
    const double pS = meanBetween(s.result["Car.Pitch"], 6.0, 7.5);
    const double pM = meanBetween(m.result["Car.Pitch"], 6.0, 7.5);
    EXPECT_GT(pS, 0);
    EXPECT_NEAR(pS, pM, 0.1 * std::fabs(pM));
}

// The count is stored every cycle as the controller leaves it: never below the file's 3 per ms
// (the set-up search only raises it), and from one cycle to the next it only rises by 2 after an
// oscillation or falls by 1 after more than five calm cycles.
TEST(AxleFourLinkMod, StoresTheSubStepCountAsItAdapts)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    const ExampleRun &s = modRun();
    ASSERT_EQ(s.status, 0) << s.log;
    const std::vector<double> &os = s.result["FourLink.SuspR.OSRate"];
    ASSERT_GT(os.size(), 7000u);
    int sinceChange = 0;
    for (size_t k = 0; k < os.size(); k++) {
        ASSERT_EQ(os[k], std::floor(os[k])) << k;
        ASSERT_GE(os[k], 3) << k;
        if (k == 0 || os[k] == os[k - 1]) {
            sinceChange++;
            continue;
        }
        const double d = os[k] - os[k - 1];
        EXPECT_TRUE(d == 2 || d == -1) << k << ": " << os[k - 1] << " to " << os[k];
        if (d == -1) {
            EXPECT_GT(sinceChange, 5) << k;
        }
        sinceChange = 1;
    }
}

// What the axle does in the maneuver: the rear tires carry less while braking, the turn to the
// left loads the right one and twists the stabilizer bar, and the subframe moves within the
// travel of its rubber mounts.
TEST(AxleFourLinkMod, LoadsAndTurnsTheAxleAsTheManeuverAsks)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    const ExampleRun &s = modRun();
    ASSERT_EQ(s.status, 0) << s.log;
    const std::vector<double> &fz = s.result["FourLink.SuspR.PlungL.Frc2Wheel"];
    EXPECT_LT(meanBetween(fz, 6.0, 7.5), meanBetween(fz, 4.5, 5.0) - 200);
    EXPECT_GT(meanBetween(s.result["Car.FzRR"], 2.0, 3.0),
              meanBetween(s.result["Car.FzRL"], 2.0, 3.0) + 500);
    const std::vector<double> &trq = s.result["FourLink.SuspR.StabiBar.Trq_y"];
    const double held = meanBetween(trq, 2.0, 3.0), coast = meanBetween(trq, 0.5, 0.9);
    EXPECT_GT(std::fabs(held), 10);
    EXPECT_LT(std::fabs(coast), 0.1 * std::fabs(held));
    expectSubframeMovesInItsMounts(s.result["FourLink.SuspR.Subfrm.tz"]);
}

} // namespace
