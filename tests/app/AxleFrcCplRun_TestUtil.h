// What the end-to-end tests of the cars with axles coupled to the body by forces share: the check
// that the coupled car turns as a reference car does (and loads its front tires as the car on
// the rigidly guided axle does), and the coupled car's run standing still.
#pragma once

#include "tests/app/AxleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace axlerun_test {

// The coupled run c and the reference run r of one maneuver: both end cleanly, c without an
// instability or an error, and c's lateral acceleration in the held turn (2 to 3 s) within 10 %
// of r's.
inline void expectEndsCleanlyAndTurnsAs(const ExampleRun &c, const ExampleRun &r)
{
    ASSERT_EQ(c.status, 0) << c.log;
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(c.log.find("Model instability"), std::string::npos) << c.log;
    EXPECT_EQ(c.log.find("ERROR"), std::string::npos) << c.log;
    const double ayC = meanBetween(c.result["Car.ay"], 2.0, 3.0);
    const double ayR = meanBetween(r.result["Car.ay"], 2.0, 3.0);
    EXPECT_GT(ayR, 1.0);
    EXPECT_NEAR(ayC, ayR, 0.1 * ayR);
}

// That, against the car on the rigidly guided axle g, and c's left front tire's load before the
// turn (0.2 to 0.9 s) within 2 % of g's.
inline void expectTurnsAsTheGuidedAxle(const ExampleRun &c, const ExampleRun &g)
{
    expectEndsCleanlyAndTurnsAs(c, g);
    if (::testing::Test::HasFatalFailure()) return;
    const double fzC = meanBetween(c.result["Car.FzFL"], 0.2, 0.9);
    const double fzG = meanBetween(g.result["Car.FzFL"], 0.2, 0.9);
    EXPECT_NEAR(fzC, fzG, 0.02 * fzG);
}

// The example test run testRun (started at 80 km/h, 8 s) standing still for 0.9 s with every
// cycle stored; more, when given, a further prepare step of the project's copy.
inline ExampleRun
runStandingStill(const char *prefix, const char *testRun,
                 const std::function<bool(const std::filesystem::path &)> &more = {})
{
    return runExampleEveryCycle(prefix, testRun, [&](const std::filesystem::path &project) {
        const std::string tr = std::string("Data/TestRun/") + testRun;
        return replaceInProjectFile(tr, "DrivMan.Man.Start.Velocity = 80\n",
                                    "DrivMan.Man.Start.Velocity = 0\n")(project) &&
               replaceInProjectFile(tr, "TStop = 8\n", "TStop = 0.9\n")(project) &&
               (!more || more(project));
    });
}

} // namespace axlerun_test
