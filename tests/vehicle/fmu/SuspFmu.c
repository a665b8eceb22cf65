/* What the frame asks of the suspension FMUs: every variable may be set, and each step after the
 * initialisation counts itself in Integer 0 and fails when that count reaches Integer 1. */
#include "tests/vehicle/fmu/SuspFmu.h"

const unsigned Fmu_nReal = SuspFmu_nReal, Fmu_nInt = SuspFmu_nInt;

int Fmu_Settable(int isInteger, fmi2ValueReference vr)
{
    (void)isInteger, (void)vr;
    return 1;
}

void Fmu_Start(FmuModel *m)
{
    suspfmu_start(m);
}

int Fmu_Step(FmuModel *m)
{
    if (m->steps > 0 && ++m->i[SuspFmu_Steps] == m->i[SuspFmu_FailAtStep]) return 1;
    suspfmu_compute(m);
    return 0;
}
