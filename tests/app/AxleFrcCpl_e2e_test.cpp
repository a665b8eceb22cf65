// The example test run AxleFrcCpl end to end: the maneuver of SteerAndBrake on the car whose front
// McPherson and rear four-link axles are both coupled to the body by forces (body variant
// CarFrcCpl). The program runs it and SteerAndBrake with every cycle stored: the coupled car ends
// cleanly and turns as the car on linear kinematics does (within 10 %); standing still, the two
// axles carry the body's weight, under the rear axle's explicit sub-steps as well, and with its
// tire forces oversampled as the plunger's own ("abs") as with the tire's own load ("rel"); with
// both axles' so, the wheels' loads are the plungers' and carry the car.
#include "tests/app/AxleFrcCplRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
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

const char *const RearAxle = "Data/Chassis/MidSizeCarFourLinkFrcCpl_RA";

// The coupled car standing still (runStandingStill), the rear axle's file changed from `from` to
// `to`, both rear plungers' forces stored.
ExampleRun runAtRest(const char *prefix, const std::string &from, const std::string &to)
{
    return runStandingStill(prefix, "AxleFrcCpl", [&](const std::filesystem::path &project) {
        return replaceInProjectFile("Data/TestRun/AxleFrcCpl",
                                    "\tFourLink.SuspR.PlungL.Frc2Wheel\n",
                                    "\tFourLink.SuspR.PlungL.Frc2Wheel\n"
                                    "\tFourLink.SuspR.PlungR.Frc2Wheel\n")(project) &&
               replaceInProjectFile(RearAxle, from, to)(project);
    });
}

// Two series of every cycle of a run standing still within tol of each other in each cycle.
void expectWithin(const std::vector<double> &a, const std::vector<double> &b, double tol)
{
    ASSERT_GT(a.size(), 800u);
    ASSERT_EQ(a.size(), b.size());
    double worst = 0;
    for (size_t k = 0; k < a.size(); k++) worst = std::max(worst, std::fabs(a[k] - b[k]));
    EXPECT_LT(worst, tol);
}

// Standing still as the data set stands: the implicit sub-steps, the tire forces "rel" (run
// once for the test program).
const ExampleRun &restRun()
{
    static const ExampleRun r =
        runAtRest("vtx-frccpl-rest", "Integrator = LEIF\n", "Integrator = LEIF\n");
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
        const bool leif = std::string(integ) == "LEIF";
        const ExampleRun ee =
            leif ? ExampleRun{}
                 : runAtRest("vtx-frccpl-rest-ee", "Integrator = LEIF\n", "Integrator = EE\n");
        const ExampleRun &r = leif ? restRun() : ee;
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

// The rear axle's tire forces oversampled as the plunger's own force along the road's normal
// ("abs") in place of the tire's own load plus the plunger's change within the cycle ("rel"): the
// start failed ("... in start position ... the solve stalled"), its unknown rear travels no longer
// placing the wheels, which the plunger stands on the road itself. At rest both modes give the
// same forces: the weight's split over the wheels and axles is the body's statics, whatever law
// the rear tire's spring follows, so the loads the rear wheels carry (in "abs" the plungers', in
// "rel" the tires' own), the front tires', the axles' on the body and the springs' agree within
// the start's balance, 0.05 % of the car's weight, over the whole run. What the two modes differ
// by is the oversampling's own difference, the tire's law against the plunger's: the rear wheels
// stand where the plunger's linear spring (the tire's 190000 N/m, from its unloaded radius)
// carries their load F rather than where the tire's Magic Formula law does, so the body stands
// higher at the rear axle by rho_MF(F) - F / Cz. With the tire's coefficients (Fz0 4000 N, R0
// 0.3135 m, QFZ1 12.655, QFZ2 15.4; F / Fz0 = QFZ1 r + QFZ2 r^2, rho = R0 r) that is 1.6 mm at
// the rear load of 2946 N, held here within 5 % (the plunger takes its deflection along the
// road's normal at the rim, the tire its own from the contact point).
TEST(AxleFrcCpl, AtRestTheAbsoluteTireForcesGiveTheForcesOfTheRelativeOnes)
{
    const ExampleRun &rel = restRun();
    const ExampleRun abs = runAtRest("vtx-frccpl-abs", "Oversampling_TireFrcs = rel\n",
                                     "Oversampling_TireFrcs = abs\n");
    ASSERT_EQ(rel.status, 0) << rel.log;
    ASSERT_EQ(abs.status, 0) << abs.log;
    for (const char *what : {"ERROR", "WARN", "Model instability"})
        EXPECT_EQ(abs.log.find(what), std::string::npos) << abs.log;

    const double mg = 1499.62 * 9.806, tol = 5e-4 * mg;
    struct {
        const char *rel, *abs;
    } same[] = {{"Car.FzFL", "Car.FzFL"},
                {"Car.FzFR", "Car.FzFR"},
                {"Car.FzRL", "FourLink.SuspR.PlungL.Frc2Wheel"},
                {"Car.FzRR", "FourLink.SuspR.PlungR.Frc2Wheel"},
                {"McPherson.SuspF.FrcCpl.Frc_1.z", "McPherson.SuspF.FrcCpl.Frc_1.z"},
                {"FourLink.SuspR.FrcCpl.Frc_1.z", "FourLink.SuspR.FrcCpl.Frc_1.z"},
                {"Car.SpringRL.Frc_tot", "Car.SpringRL.Frc_tot"},
                {"Car.SpringRR.Frc_tot", "Car.SpringRR.Frc_tot"}};
    for (const auto &q : same) {
        SCOPED_TRACE(q.abs);
        expectWithin(abs.result[q.abs], rel.result[q.rel], tol);
    }
    // The wheels' loads in "abs" carry the car: the front tires' and the rear plungers'.
    double carried = 0;
    for (const char *q : {"Car.FzFL", "Car.FzFR", "FourLink.SuspR.PlungL.Frc2Wheel",
                          "FourLink.SuspR.PlungR.Frc2Wheel"})
        carried += meanBetween(abs.result[q], 0.5, 0.85);
    EXPECT_NEAR(carried, mg, tol);

    // The rise at the rear axle (x = 1.05 m in the body frame, whose pitch turns the nose down)
    // with the carrier's own travel against the body, against the tire's law.
    const auto at = [](const ExampleRun &r, const char *q) {
        return meanBetween(r.result[q], 0.5, 0.85);
    };
    const double rise = at(abs, "Car.Fr1.tz") - at(rel, "Car.Fr1.tz") -
                        1.05 * (at(abs, "Car.Pitch") - at(rel, "Car.Pitch")) +
                        at(abs, "FourLink.SuspR.WCL.tz") - at(rel, "FourLink.SuspR.WCL.tz");
    const double F = at(abs, "FourLink.SuspR.PlungL.Frc2Wheel");
    const double Fz0 = 4000, R0 = 0.3135, QFZ1 = 12.655, QFZ2 = 15.4, Cz = 190000;
    const double rhoMF = R0 * (-QFZ1 + std::sqrt(QFZ1 * QFZ1 + 4 * QFZ2 * F / Fz0)) / (2 * QFZ2);
    const double expected = rhoMF - F / Cz;
    EXPECT_GT(expected, 1.4e-3);
    EXPECT_NEAR(rise, expected, 0.05 * expected);
}

// Both axles' tire forces oversampled as the plungers' own ("abs"), as a user sets them: the
// loads the car shows for its wheels (Car.Fz..) were the tires' own Magic Formula loads at the
// travels the plungers hold, which carry nothing there (their sum 0.917 m g), and the tires'
// horizontal forces followed them. Now each tire takes the load its plunger carries the wheel
// with, in every stored cycle, and the four carry the car as in "rel": within 0.05 % of its
// weight, the start's balance of the body on its wheels, at 0 s and over 0.5 to 0.85 s.
TEST(AxleFrcCpl, AtRestWithBothAxlesAbsoluteTheWheelLoadsAreThePlungersAndCarryTheCar)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    const ExampleRun abs =
        runStandingStill("vtx-frccpl-abs2", "AxleFrcCpl", [](const std::filesystem::path &project) {
            return replaceInProjectFile("Data/TestRun/AxleFrcCpl",
                                        "\tFourLink.SuspR.PlungL.Frc2Wheel\n",
                                        "\tFourLink.SuspR.PlungL.Frc2Wheel\n"
                                        "\tFourLink.SuspR.PlungR.Frc2Wheel\n"
                                        "\tMcPherson.SuspF.PlungR.Frc2Wheel\n")(project) &&
                   replaceInProjectFile(RearAxle, "Oversampling_TireFrcs = rel\n",
                                        "Oversampling_TireFrcs = abs\n")(project) &&
                   replaceInProjectFile("Data/Chassis/MidSizeCarMcPhersonFrcCpl_FA",
                                        "Oversampling_TireFrcs = rel\n",
                                        "Oversampling_TireFrcs = abs\n")(project);
        });
    ASSERT_EQ(abs.status, 0) << abs.log;
    for (const char *what : {"ERROR", "WARN", "Model instability"})
        EXPECT_EQ(abs.log.find(what), std::string::npos) << abs.log;
    expectWheelLoadsCarryTheCar(abs, 1499.62);
    const struct {
        const char *tire, *plunger;
    } wheels[] = {{"Car.FzFL", "McPherson.SuspF.PlungL.Frc2Wheel"},
                  {"Car.FzFR", "McPherson.SuspF.PlungR.Frc2Wheel"},
                  {"Car.FzRL", "FourLink.SuspR.PlungL.Frc2Wheel"},
                  {"Car.FzRR", "FourLink.SuspR.PlungR.Frc2Wheel"}};
    for (const auto &w : wheels) {
        SCOPED_TRACE(w.tire);
        // both stored in single precision: some 0.0005 N at 4 kN
        expectWithin(abs.result[w.tire], abs.result[w.plunger], 0.01);
    }
}

} // namespace
