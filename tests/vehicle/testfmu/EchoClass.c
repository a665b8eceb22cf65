/* EchoClass: a test FMU that serves any model class through its proxy and shows what crossed
 * the proxy. The tests generate its model description and plug-in info file per class from the
 * class's registration: every input and parameter of the class is an FMU input that the step
 * keeps in a local of its own, every output is an FMU output that the step sets to a value
 * distinct from all others. Value references, Real and Integer alike: 0 .. 4095 the inputs,
 * 4096 + k the local of input k, 8192 + k output k; output k holds -(k + 1.5) (Real) or k + 1
 * (Integer). */
#include "FmuFrame.h"

enum { Echo_n = 4096, Echo_Local = Echo_n, Echo_Out = 2 * Echo_n };

const char *const Fmu_Guid = "{5a2f9c1e-7b3d-4e08-a6c4-e40c1a55b001}";
const unsigned Fmu_nReal = 3 * Echo_n, Fmu_nInt = 3 * Echo_n;

int Fmu_Settable(int isInteger, fmi2ValueReference vr)
{
    (void)isInteger;
    return vr < Echo_n;
}

/* The outputs once (they never change), the locals every step up to the highest input set. */
void Fmu_Step(FmuModel *m)
{
    if (m->steps == 0)
        for (int k = 0; k < Echo_n; ++k) {
            m->r[Echo_Out + k] = -(k + 1.5);
            m->i[Echo_Out + k] = k + 1;
        }
    for (unsigned k = 0; k < m->nSetR; ++k) m->r[Echo_Local + k] = m->r[k];
    for (unsigned k = 0; k < m->nSetI; ++k) m->i[Echo_Local + k] = m->i[k];
}
