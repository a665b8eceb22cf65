// The example test run AxleDoubleWishboneFrcCpl end to end: the maneuver of SteerAndBrake on the
// car whose front double-wishbone axle is coupled to the body by forces (body variant
// CarFrcCplf). The program runs it and AxleDoubleWishbone with every cycle stored: the coupled car
// ends cleanly, turns as the car on the rigidly guided axle does (within 10 %), loads its front
// tires as that car does, and standing still its axle and springs carry the body's front share of the weight.
#include "tests/app/AxleFrcCplRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace axlerun_test;

const ExampleRun &coupledRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-dwfc", "AxleDoubleWishboneFrcCpl");
    return r;
}
const ExampleRun &guidedRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-dwfc-ref", "AxleDoubleWishbone");
    return r;
}

TEST(AxleDoubleWishboneFrcCpl, EndsCleanlyAndTurnsAsTheGuidedAxle)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    expectTurnsAsTheGuidedAxle(coupledRun(), guidedRun());
}

// Standing still, the axle and its springs hold the body's front share of its weight: the body
// of 1330 kg at x = 2.72 m between the rear axle at 1.05 m and the front one at 3.80 m puts
// 1330 * 9.806 * (2.72 - 1.05) / 2.75 = 7920 N on the front axle. The coil-overs rest on the
// lower wishbones and push on the body at their upper points, which are no bushings: their share
// is each spring's force along its axis, 0.5 m up and 0.05 m inwards (a vertical part of
// 0.5 / sqrt(0.5^2 + 0.05^2)).
TEST(AxleDoubleWishboneFrcCpl, AtRestItCarriesTheBodysFrontShare)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    const ExampleRun r = runStandingStill(
        "vtx-dwfc-rest", "AxleDoubleWishboneFrcCpl",
        replaceInProjectFile("Data/TestRun/AxleDoubleWishboneFrcCpl", "\tCar.FzFL\n",
                             "\tCar.FzFL\n\tCar.SpringFL.Frc\n\tCar.SpringFR.Frc\n"));
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.log.find("Model instability"), std::string::npos) << r.log;
    const std::vector<double> &fz = r.result["DoubleWishbone.SuspF.FrcCpl.Frc_1.z"];
    ASSERT_GT(fz.size(), 800u);
    const double share = 1330 * 9.806 * (2.72 - 1.05) / 2.75;
    const double up = 0.5 / std::sqrt(0.5 * 0.5 + 0.05 * 0.05);
    const double springs = std::fabs(meanBetween(r.result["Car.SpringFL.Frc"], 0.5, 0.85)) +
                           std::fabs(meanBetween(r.result["Car.SpringFR.Frc"], 0.5, 0.85));
    EXPECT_GT(springs, 0.5 * share); // the springs carry most of it
    EXPECT_NEAR(meanBetween(fz, 0.5, 0.85) + up * springs, share, 0.01 * share);
    // Nothing pushes the standing car along or sideways.
    EXPECT_NEAR(meanBetween(r.result["DoubleWishbone.SuspF.FrcCpl.Frc_1.y"], 0.5, 0.85), 0.0, 5.0);
}

} // namespace
