/* The prefixed half of the test FMU that exports both forms of every entry point. */
#define TESTFMU_PREFIXED
#define TESTFMU_SECOND
#define TESTFMU_ID TestFmuB
#include "tests/cosim/fmi/fmu/TestFmu.c"
