// The example FMU AeroDrag3, the FMI 3.0 form of AeroDrag, end to end as a new user meets it:
// the build imports it into its Plugins, and the test run FMUAero3 coasts the car
// MidSizeCarAero3FMU on Straight from 80 km/h with its aerodynamics computed by the FMU: the
// drag 1/2 rho cdA v^2 from the first cycle on, the values of the FMI 2.0 run FMUAero cycle by
// cycle and those of the built-in kind Coeff6x1 with the same coefficient, the FMU's inputs and
// outputs stored.
#include "tests/app/FMUAero_TestUtil.h"

#include <gtest/gtest.h>

namespace {

const ExampleRun &fmu3Run()
{
    static const ExampleRun run = runExampleEveryCycle("vtx-fmuaero3", "FMUAero3");
    return run;
}

class FMUAero3Test : public CleanExampleRunFixture<fmu3Run, 5000> {};

TEST_F(FMUAero3Test, TheFMI3DragEqualsTheFMI2RunAndTheBuiltInKind)
{
    ASSERT_NO_FATAL_FAILURE(expectAeroDragOfTheFMU(*res, "AeroDrag3"));

    // The FMI 2.0 form and the built-in kind of the same coefficient: the same force, cycle by cycle.
    ExampleRun fmi2 = runExampleEveryCycle("vtx-fmuaero3-fmi2", "FMUAero");
    ExampleRun builtIn = runExampleEveryCycle(
        "vtx-fmuaero3-builtin", "FMUAero3",
        replaceInProjectFile("Data/Vehicle/MidSizeCarAero3FMU", "Aero.Kind = AeroDrag3\n", AeroBuiltInDrag));
    for (const ExampleRun *r : {&fmi2, &builtIn}) ASSERT_NO_FATAL_FAILURE(expectTheSameDragAndSpeed(*res, *r));
}

} // namespace
