// The example test run AxleFrcCpl end to end: the maneuver of SteerAndBrake on the car whose front
// McPherson and rear four-link axles are both coupled to the body by forces (body variant
// CarFrcCpl). The program runs it and SteerAndBrake with every cycle stored: the coupled car ends
// cleanly and turns as the car on linear kinematics does (within 10 %); standing still, the two
// axles carry the body's weight, under the rear axle's explicit sub-steps as well.
#include "tests/app/AxleFrcCplRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace axlerun_test;

const ExampleRun &coupledRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-frccpl", "AxleFrcCpl");
    return r;
}
const ExampleRun &linearRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-frccpl-ref", "SteerAndBrake");
    return r;
}

TEST(AxleFrcCpl, EndsCleanlyAndTurnsAsTheLinearCar)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    expectEndsCleanlyAndTurnsAs(coupledRun(), linearRun());
}

// Standing still, the body rests on the two coupled axles: the front one's bushings and the rear
// one's bushings with its springs and dampers, which the body takes at their upper points (the
// springs stand vertical, the dampers within 4 deg of it and idle at rest), carry the car's
// weight of its data set, 1499.62 * 9.806 N, less the weight of what the axles move themselves,
// 101.7 kg in front (carriers and wheels, dampers, wishbones, rods, links, bar and the rack,
// which rides on the body and loads it) and 85.0 kg at the rear (carriers 2 x 15 with their
// wheels 2 x 18, wishbones 2 x 3.0 and 2 x 1.5, toe links 2 x 0.9, trailing arms 2 x 2.5, links
// 2 x 0.3 and the bar 2.6): 12874.5 N between them. (The body had kept the links' shares that
// the carriers do not hold, 17.1 kg: 13042 N, and the tires carried 1.0114 m g.)
TEST(AxleFrcCpl, AtRestBothAxlesCarryTheBodysWeight)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    for (const char *integ : {"LEIF", "EE"}) {
        SCOPED_TRACE(integ);
        const std::string to = std::string("Integrator = ") + integ + "\n";
        const ExampleRun r =
            runStandingStill("vtx-frccpl-rest", "AxleFrcCpl",
                             replaceInProjectFile("Data/Chassis/MidSizeCarFourLinkFrcCpl_RA",
                                                  "Integrator = LEIF\n", to));
        ASSERT_EQ(r.status, 0) << r.log;
        EXPECT_EQ(r.log.find("Model instability"), std::string::npos) << r.log;
        expectWheelLoadsCarryTheCar(r, 1499.62);
        const std::vector<double> &front = r.result["McPherson.SuspF.FrcCpl.Frc_1.z"];
        const std::vector<double> &rear = r.result["FourLink.SuspR.FrcCpl.Frc_1.z"];
        ASSERT_GT(front.size(), 800u);
        ASSERT_GT(rear.size(), 800u);
        double elems = 0;
        for (const char *q : {"Car.SpringRL.Frc_tot", "Car.SpringRR.Frc_tot", "Car.DampRL.Frc_tot",
                              "Car.DampRR.Frc_tot"})
            elems += meanBetween(r.result[q], 0.5, 0.85);
        const double weight = (1499.62 - 101.7 - 85.0) * 9.806;
        const double carried =
            meanBetween(front, 0.5, 0.85) + meanBetween(rear, 0.5, 0.85) + elems;
        EXPECT_NEAR(carried, weight, 0.002 * weight);
        // the rear springs carry most of the rear share
        EXPECT_GT(elems, 0.3 * weight);
    }
}

} // namespace
