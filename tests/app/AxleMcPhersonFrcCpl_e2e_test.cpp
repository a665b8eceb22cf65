// The example test run AxleMcPhersonFrcCpl end to end: the maneuver of SteerAndBrake on the car
// whose front McPherson axle is coupled to the body by forces (body variant CarFrcCplf). The
// program runs it and AxleMcPherson with every cycle stored: the coupled car ends cleanly, turns
// as the car on the rigidly guided axle does (within 10 %), and before the run its axle carries
// the body's front share of the weight.
#include "tests/app/AxleRun_TestUtil.h"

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
    AXLERUN_RELEASE_ONLY();
    const ExampleRun &c = coupledRun(), &g = guidedRun();
    ASSERT_EQ(c.status, 0) << c.log;
    ASSERT_EQ(g.status, 0) << g.log;
    EXPECT_EQ(c.log.find("Model instability"), std::string::npos) << c.log;
    EXPECT_EQ(c.log.find("ERROR"), std::string::npos) << c.log;
    const double ayC = meanBetween(c.result["Car.ay"], 2.0, 3.0);
    const double ayG = meanBetween(g.result["Car.ay"], 2.0, 3.0);
    EXPECT_GT(ayG, 1.0);
    EXPECT_NEAR(ayC, ayG, 0.1 * ayG);
    // The front tires carry what they carry on the guided axle.
    const double fzC = meanBetween(c.result["Car.FzFL"], 0.2, 0.9);
    const double fzG = meanBetween(g.result["Car.FzFL"], 0.2, 0.9);
    EXPECT_NEAR(fzC, fzG, 0.02 * fzG);
}

// Standing still, the axle holds the body's front share of its weight: the body of 1330 kg at
// x = 2.72 m between the rear axle at 1.05 m and the front one at 3.80 m puts
// 1330 * 9.806 * (2.72 - 1.05) / 2.75 = 7920 N on the front axle's bushings.
TEST(AxleMcPhersonFrcCpl, AtRestItCarriesTheBodysFrontShare)
{
    AXLERUN_RELEASE_ONLY();
    const ExampleRun r = runExampleEveryCycle("vtx-mcphfc-rest", "AxleMcPhersonFrcCpl",
                                              [](const std::filesystem::path &project) {
        const char *tr = "Data/TestRun/AxleMcPhersonFrcCpl";
        return replaceInProjectFile(tr, "DrivMan.Man.Start.Velocity = 80\n",
                                    "DrivMan.Man.Start.Velocity = 0\n")(project) &&
               replaceInProjectFile(tr, "TStop = 8\n", "TStop = 0.9\n")(project);
    });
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
