// The example FMU AeroDrag1, the FMI 1.0 form of AeroDrag, end to end as a new user meets it:
// the build imports it into its Plugins, and the test run FMUAero1 coasts the car
// MidSizeCarAero1FMU on Straight from 80 km/h with its aerodynamics computed by the FMU through
// the FMI 1.0 calls: the drag 1/2 rho cdA v^2 from the first cycle on and the values of the
// FMI 2.0 run FMUAero cycle by cycle, the FMU's inputs and outputs stored.
#include "tests/app/FMUAero_TestUtil.h"

#include <gtest/gtest.h>

namespace {

const ExampleRun &fmu1Run()
{
    static const ExampleRun run = runExampleEveryCycle("vtx-fmuaero1", "FMUAero1");
    return run;
}

class FMUAero1Test : public CleanExampleRunFixture<fmu1Run, 5000> {};

TEST_F(FMUAero1Test, TheFMI1DragEqualsTheFMI2Run)
{
    ASSERT_NO_FATAL_FAILURE(expectAeroDragOfTheFMU(*res, "AeroDrag1"));
    ASSERT_NO_FATAL_FAILURE(expectTheSameDragAndSpeed(*res, runExampleEveryCycle("vtx-fmuaero1-fmi2", "FMUAero")));
}

} // namespace
