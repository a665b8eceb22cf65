// The example FMU AeroDrag3, the FMI 3.0 form of AeroDrag, end to end as a new user meets it:
// the build imports it into its Plugins, and the test run FMUAero3 coasts the car
// MidSizeCarAero3FMU on Straight from 80 km/h with its aerodynamics computed by the FMU: the
// drag 1/2 rho cdA v^2 from the first cycle on, the values of the FMI 2.0 run FMUAero cycle by
// cycle and those of the built-in kind Coeff6x1 with the same coefficient, the FMU's inputs and
// outputs stored.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

const char *const BuiltInDrag = "Aero.Kind = Coeff6x1\nAero.Ax = 0.638\nAero.pos = 2.425 0 0\n"
                                "Aero.Coeff:\n\t-180 1 0 0 0 0 0\n\t180 1 0 0 0 0 0\n";

const ExampleRun &fmu3Run()
{
    static const ExampleRun run = runExampleEveryCycle("vtx-fmuaero3", "FMUAero3");
    return run;
}

class FMUAero3Test : public CleanExampleRunFixture<fmu3Run, 5000> {};

TEST_F(FMUAero3Test, TheFMI3DragEqualsTheFMI2RunAndTheBuiltInKind)
{
    const std::vector<double> &frc = col("Car.Aero.Frc_1.x"), &out = col("FMU.AeroDrag3.Out.Frc_1.x"),
                              &in = col("FMU.AeroDrag3.In.ApproachVel_1.x"), &vx = col("Car.vx");
    ASSERT_FALSE(frc.empty());
    EXPECT_NEAR(frc[0], -189.8, 0.05) << "0.5 x 1.205 x 0.638 m^2 x (80 km/h)^2";
    for (size_t i = 0; i < frc.size(); ++i) {
        ASSERT_NEAR(in[i], -vx[i], 1e-5 * std::fabs(vx[i])) << i;
        ASSERT_NEAR(out[i], -0.5 * 1.205 * 0.638 * in[i] * in[i], 1e-9 * std::fabs(out[i])) << i;
        ASSERT_EQ(frc[i], (double)(float)out[i]) << i;
    }
    EXPECT_LT(vx.back(), vx.front() - 1) << "the car coasts down";
    for (double v : col("FMU.AeroDrag3.Out.PoA_1.x")) ASSERT_EQ(v, 2.425) << "the car's own parameter";

    // The FMI 2.0 form and the built-in kind of the same coefficient: the same force, cycle by cycle.
    ExampleRun fmi2 = runExampleEveryCycle("vtx-fmuaero3-fmi2", "FMUAero");
    ExampleRun builtIn = runExampleEveryCycle(
        "vtx-fmuaero3-builtin", "FMUAero3",
        replaceInProjectFile("Data/Vehicle/MidSizeCarAero3FMU", "Aero.Kind = AeroDrag3\n", BuiltInDrag));
    for (ExampleRun *r : {&fmi2, &builtIn}) {
        ASSERT_TRUE(WIFEXITED(r->status) && WEXITSTATUS(r->status) == 0) << r->log;
        const std::vector<double> &rfrc = r->result["Car.Aero.Frc_1.x"], &rvx = r->result["Car.vx"];
        ASSERT_EQ(rfrc.size(), frc.size());
        for (size_t i = 0; i < frc.size(); ++i) {
            ASSERT_NEAR(frc[i], rfrc[i], 1e-9) << i;
            ASSERT_EQ(vx[i], rvx[i]) << i;
        }
    }
}

} // namespace
