// The example test run AxleMcPhersonFrcCpl end to end: the maneuver of SteerAndBrake on the car
// whose front McPherson axle is coupled to the body by forces (body variant CarFrcCplf). The
// program runs it and AxleMcPherson with every cycle stored: the coupled car ends cleanly, turns
// as the car on the rigidly guided axle does (within 10 %), and before the run its axle carries
// the body's front share of the weight.
#include "tests/app/AxleFrcCplRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace axlerun_test;

const ExampleRun &coupledRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-mcphfc", "AxleMcPhersonFrcCpl");
    return r;
}
const ExampleRun &guidedRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-mcphfc-ref", "AxleMcPherson");
    return r;
}

TEST(AxleMcPhersonFrcCpl, EndsCleanlyAndTurnsAsTheGuidedAxle)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    expectTurnsAsTheGuidedAxle(coupledRun(), guidedRun());
}

// Standing still, the axle holds the body's front share of its weight: the body of 1330 kg at
// x = 2.72 m between the rear axle at 1.05 m and the front one at 3.80 m puts
// 1330 * 9.806 * (2.72 - 1.05) / 2.75 = 7920 N on the front axle's bushings.
TEST(AxleMcPhersonFrcCpl, AtRestItCarriesTheBodysFrontShare)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    const ExampleRun r = runStandingStill("vtx-mcphfc-rest", "AxleMcPhersonFrcCpl");
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.log.find("Model instability"), std::string::npos) << r.log;
    const std::vector<double> &fz = r.result["McPherson.SuspF.FrcCpl.Frc_1.z"];
    ASSERT_GT(fz.size(), 800u);
    const double share = 1330 * 9.806 * (2.72 - 1.05) / 2.75;
    EXPECT_NEAR(meanBetween(fz, 0.5, 0.85), share, 0.01 * share);
    // Nothing pushes the standing car along or sideways.
    EXPECT_NEAR(meanBetween(r.result["McPherson.SuspF.FrcCpl.Frc_1.y"], 0.5, 0.85), 0.0, 5.0);
}

} // namespace
