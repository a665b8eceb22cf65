/* DampCtrl: the tests' FMU of a suspension controller. Each step writes each wheel slot's
 * damper speed (Real 0 .. 11, "vDamper_FL" .. "vDamper_RR4") times the gain (Real 20, default
 * 1) as that slot's damper control signal (Real 100 .. 111, "DamperCtrlOut_FL" ..). */
#include "tests/vehicle/fmu/SuspFmu.h"

#include <string.h>

const char *const SuspFmu_Guid = "{dac0c701-0000-4000-8000-000000000146}";

enum { Slots = 12, CtrlOut = 100, Gain = 20 };

void suspfmu_start(SuspFmu *m)
{
    memset(m->r, 0, sizeof m->r);
    memset(m->i, 0, sizeof m->i);
    m->r[Gain] = 1;
}

void suspfmu_compute(SuspFmu *m)
{
    for (int k = 0; k < Slots; ++k) m->r[CtrlOut + k] = m->r[Gain] * m->r[k];
}
