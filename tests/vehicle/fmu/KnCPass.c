/* KnCPass: the tests' FMU of an axle's kinematics and compliance. It hands back the kinematics
 * that its auxiliary model put into both sides' records, times a gain: each step sets the Real
 * of value reference 100 + k to gain (200, default 1) times the Real k, for k 0 .. 99 (the
 * tests' model descriptions name Kin, dqComp and some of the configuration this way). */
#include "tests/vehicle/fmu/SuspFmu.h"

#include <string.h>

const char *const SuspFmu_Guid = "{4b1c0000-0000-4000-8000-000000000146}";

enum { Pass_n = 100, Pass_Out = 100, Pass_Gain = 200 };

void suspfmu_start(SuspFmu *m)
{
    memset(m->r, 0, sizeof m->r);
    memset(m->i, 0, sizeof m->i);
    m->r[Pass_Gain] = 1;
}

void suspfmu_compute(SuspFmu *m)
{
    for (int k = 0; k < Pass_n; ++k) m->r[Pass_Out + k] = m->r[Pass_Gain] * m->r[k];
}
