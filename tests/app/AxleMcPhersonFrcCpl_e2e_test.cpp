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

// Standing still, the axle holds the body's front share of its weight: the car's front axle load
// of its data set, 1500 * 9.806 * 0.5984 = 8802.6 N, less the weight of what the axle moves
// itself, 101.7 kg (carriers 2 x 21.65 with their wheels 2 x 18, dampers 2 x 2.5, wishbones
// 2 x 4.5, steering rods 2 x 0.8, links 2 x 0.3, the bar 3.2 and the rack 3.0, which rides on
// the body and loads it): 7805.3 N on the front axle's bushings. (The body kept the links' shares
// that the carriers do not hold, 11.7 kg: 7925 N, and the tires carried 1.0078 m g.)
TEST(AxleMcPhersonFrcCpl, AtRestItCarriesTheBodysFrontShare)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    const ExampleRun r = runStandingStill("vtx-mcphfc-rest", "AxleMcPhersonFrcCpl");
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.log.find("Model instability"), std::string::npos) << r.log;
    expectWheelLoadsCarryTheCar(r, 1500);
    const std::vector<double> &fz = r.result["McPherson.SuspF.FrcCpl.Frc_1.z"];
    ASSERT_GT(fz.size(), 800u);
    const double share = 1500 * 9.806 * 0.5984 - 101.7 * 9.806;
    EXPECT_NEAR(meanBetween(fz, 0.5, 0.85), share, 0.002 * share);
    // Nothing pushes the standing car along or sideways.
    EXPECT_NEAR(meanBetween(r.result["McPherson.SuspF.FrcCpl.Frc_1.y"], 0.5, 0.85), 0.0, 5.0);
}

} // namespace
