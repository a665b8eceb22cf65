// The example FMU AeroDrag1, the FMI 1.0 form of AeroDrag, end to end as a new user meets it:
// the build imports it into its Plugins, and the test run FMUAero1 coasts the car
// MidSizeCarAero1FMU on Straight from 80 km/h with its aerodynamics computed by the FMU through
// the FMI 1.0 calls: the drag 1/2 rho cdA v^2 from the first cycle on and the values of the
// FMI 2.0 run FMUAero cycle by cycle, the FMU's inputs and outputs stored.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

const ExampleRun &fmu1Run()
{
    static const ExampleRun run = runExampleEveryCycle("vtx-fmuaero1", "FMUAero1");
    return run;
}

class FMUAero1Test : public CleanExampleRunFixture<fmu1Run, 5000> {};

TEST_F(FMUAero1Test, TheFMI1DragEqualsTheFMI2Run)
{
    const std::vector<double> &frc = col("Car.Aero.Frc_1.x"), &out = col("FMU.AeroDrag1.Out.Frc_1.x"),
                              &in = col("FMU.AeroDrag1.In.ApproachVel_1.x"), &vx = col("Car.vx");
    ASSERT_FALSE(frc.empty());
    EXPECT_NEAR(frc[0], -189.8, 0.05) << "0.5 x 1.205 x 0.638 m^2 x (80 km/h)^2";
    for (size_t i = 0; i < frc.size(); ++i) {
        ASSERT_NEAR(in[i], -vx[i], 1e-5 * std::fabs(vx[i])) << i;
        ASSERT_NEAR(out[i], -0.5 * 1.205 * 0.638 * in[i] * in[i], 1e-9 * std::fabs(out[i])) << i;
        ASSERT_EQ(frc[i], (double)(float)out[i]) << i;
    }
    EXPECT_LT(vx.back(), vx.front() - 1) << "the car coasts down";
    for (double v : col("FMU.AeroDrag1.Out.PoA_1.x")) ASSERT_EQ(v, 2.425) << "the car's own parameter";

    ExampleRun fmi2 = runExampleEveryCycle("vtx-fmuaero1-fmi2", "FMUAero");
    ASSERT_TRUE(WIFEXITED(fmi2.status) && WEXITSTATUS(fmi2.status) == 0) << fmi2.log;
    const std::vector<double> &rfrc = fmi2.result["Car.Aero.Frc_1.x"], &rvx = fmi2.result["Car.vx"];
    ASSERT_EQ(rfrc.size(), frc.size());
    for (size_t i = 0; i < frc.size(); ++i) {
        ASSERT_NEAR(frc[i], rfrc[i], 1e-9) << i;
        ASSERT_EQ(vx[i], rvx[i]) << i;
    }
}

} // namespace
