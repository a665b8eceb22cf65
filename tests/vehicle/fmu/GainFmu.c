/* The tests' FMUs that scale inputs by a gain, built twice (tests/vehicle/CMakeLists.txt):
 *  - KnCPass, of an axle's kinematics and compliance: it hands back the kinematics that its
 *    auxiliary model put into both sides' records, times the gain: each step sets the Real of
 *    value reference 100 + k to the gain (Real 200, default 1) times the Real k, for k 0 .. 99
 *    (the tests' model descriptions name Kin, dqComp and some of the configuration this way);
 *  - DampCtrl, a suspension controller: each wheel slot's damper speed (Real 0 .. 11,
 *    "vDamper_FL" .. "vDamper_RR4") times the gain (Real 20, default 1) as that slot's damper
 *    control signal (Real 100 .. 111, "DamperCtrlOut_FL" ..).
 * GAINFMU_GUID, GAINFMU_N (the inputs) and GAINFMU_GAIN (the gain's value reference) say which. */
#include "tests/vehicle/fmu/SuspFmu.h"

#include <string.h>

const char *const SuspFmu_Guid = GAINFMU_GUID;

enum { Gain_Out = 100 };

void suspfmu_start(SuspFmu *m)
{
    memset(m->r, 0, sizeof m->r);
    memset(m->i, 0, sizeof m->i);
    m->r[GAINFMU_GAIN] = 1;
}

void suspfmu_compute(SuspFmu *m)
{
    for (int k = 0; k < GAINFMU_N; ++k) m->r[Gain_Out + k] = m->r[GAINFMU_GAIN] * m->r[k];
}
