/* FollowClass: a test FMU that serves any model class through its proxy, each of its outputs
 * following one input in every step, so that a test sees a class's values move through the
 * proxy cycle by cycle. The tests generate its model description and plug-in info file per
 * class (FollowClass_TestUtil.h), pairing each output of the class with an input. Value
 * references, Real and Integer alike: 0 .. 4095 the inputs, 4096 + k the local of input k (what
 * the step received), 8192 + k the output of pair k: 2 x input k + 0.5 (Real), 2 x input k + 1
 * (Integer); an output whose input is linked to nothing gives 0.5 or 1. */
#include "FmuFrame.h"

enum { Follow_n = 4096, Follow_Local = Follow_n, Follow_Out = 2 * Follow_n };

const char *const Fmu_Guid = "{f0110e00-3c2a-4d5e-9b71-c1a55f011000}";
const unsigned Fmu_nReal = 3 * Follow_n, Fmu_nInt = 3 * Follow_n;

int Fmu_Settable(int isInteger, fmi2ValueReference vr)
{
    (void)isInteger;
    return vr < Follow_n;
}

void Fmu_Start(FmuModel *m)
{
    (void)m;
}

int Fmu_Step(FmuModel *m)
{
    for (unsigned k = 0; k < Follow_n; ++k) {
        m->r[Follow_Local + k] = m->r[k];
        m->r[Follow_Out + k] = 2 * m->r[k] + 0.5;
        m->i[Follow_Local + k] = m->i[k];
        m->i[Follow_Out + k] = 2 * m->i[k] + 1;
    }
    return 0;
}
