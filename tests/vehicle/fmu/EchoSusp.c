/* EchoSusp: the tests' FMU of every suspension force class. Each step copies the Reals of
 * value references 0 .. 255 (the inputs and parameters its model description names) to 256 ..
 * 511 (its outputs): a test names, per class, an input and the output that echoes it. */
#include "tests/vehicle/fmu/SuspFmu.h"

#include <string.h>

const char *const SuspFmu_Guid = "{e1c05050-0000-4000-8000-000000000146}";

void suspfmu_start(SuspFmu *m)
{
    memset(m->r, 0, sizeof m->r);
    memset(m->i, 0, sizeof m->i);
}

void suspfmu_compute(SuspFmu *m)
{
    memcpy(m->r + SuspFmu_nReal / 2, m->r, SuspFmu_nReal / 2 * sizeof m->r[0]);
}
