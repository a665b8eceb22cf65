// What the end-to-end tests of the cars with axles coupled to the body by forces share: the check
// that the coupled car loads its front tires as the car on the rigidly guided axle does, the
// coupled car's run standing still and the check that its wheel loads carry it there.
#pragma once

#include "tests/app/AxleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace axlerun_test {

// The coupled run c turns as the car on the rigidly guided axle g does
// (expectEndsCleanlyAndTurnsAs), and c's left front tire's load before the turn (0.2 to 0.9 s)
// is within 2 % of g's.
inline void expectTurnsAsTheGuidedAxle(const ExampleRun &c, const ExampleRun &g)
{
    expectEndsCleanlyAndTurnsAs(c, g);
    if (::testing::Test::HasFatalFailure()) return;
    const double fzC = meanBetween(c.result["Car.FzFL"], 0.2, 0.9);
    const double fzG = meanBetween(g.result["Car.FzFL"], 0.2, 0.9);
    EXPECT_NEAR(fzC, fzG, 0.02 * fzG);
}

// Standing still, run r's wheel loads carry the car of mass [kg] from the first stored cycle:
// their sum within 0.05 % of its weight at 0 s and over 0.5 to 0.85 s.
inline void expectWheelLoadsCarryTheCar(const ExampleRun &r, double mass)
{
    const std::vector<double> *fz[4] = {&r.result["Car.FzFL"], &r.result["Car.FzFR"],
                                        &r.result["Car.FzRL"], &r.result["Car.FzRR"]};
    for (const std::vector<double> *f : fz) ASSERT_GT(f->size(), 800u);
    const double mg = mass * 9.806;
    double first = 0, later = 0;
    for (const std::vector<double> *f : fz) {
        first += (*f)[0];
        later += meanBetween(*f, 0.5, 0.85);
    }
    EXPECT_NEAR(first / mg, 1.0, 5e-4);
    EXPECT_NEAR(later / mg, 1.0, 5e-4);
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
