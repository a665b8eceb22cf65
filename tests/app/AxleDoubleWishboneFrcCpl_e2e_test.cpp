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

// Standing still, the axle and its springs hold the body's front share of its weight: the car's
// front axle load of its data set, 1500 * 9.806 * 0.5984 = 8802.6 N, less the weight of what the
// axle moves itself, 96.56 kg (carriers 2 x 20.08 with their wheels 2 x 18, wishbones 2 x 4.0
// and 2 x 2.0, steering rods 2 x 0.8, links 2 x 0.3, the bar 3.2 and the rack 3.0, which rides on
// the body and loads it): 7855.7 N on the front axle (the body had kept the links' shares that
// the carriers do not hold, 6.56 kg: its share was 7920 N). The coil-overs rest on the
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
    expectWheelLoadsCarryTheCar(r, 1500);
    const std::vector<double> &fz = r.result["DoubleWishbone.SuspF.FrcCpl.Frc_1.z"];
    ASSERT_GT(fz.size(), 800u);
    const double share = 1500 * 9.806 * 0.5984 - 96.56 * 9.806;
    const double up = 0.5 / std::sqrt(0.5 * 0.5 + 0.05 * 0.05);
    const double springs = std::fabs(meanBetween(r.result["Car.SpringFL.Frc"], 0.5, 0.85)) +
                           std::fabs(meanBetween(r.result["Car.SpringFR.Frc"], 0.5, 0.85));
    EXPECT_GT(springs, 0.5 * share); // the springs carry most of it
    EXPECT_NEAR(meanBetween(fz, 0.5, 0.85) + up * springs, share, 0.002 * share);
    // Nothing pushes the standing car along or sideways.
    EXPECT_NEAR(meanBetween(r.result["DoubleWishbone.SuspF.FrcCpl.Frc_1.y"], 0.5, 0.85), 0.0, 5.0);
}

} // namespace
