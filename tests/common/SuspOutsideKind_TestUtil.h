// A parasitic stiffness of a kind from outside, for the tests of the start's substitute: its
// New takes the substitute the kind's configuration names (Susp_ParasiticStiffness_GetCfgOutIF,
// as an outside model's proxy does), its own force is a constant that no equilibrium search
// could use. Registered by the test under the kind "Outside" of model class 28.
#pragma once

#include "core/rt/Model.h"
#include "vehicle/susp/Susp_FrcElWheel.h"

namespace OutsideParasitic {

// The kind's own force [N] and the count of its instances.
inline double Force = 5000;
inline int nNew = 0;

inline void *newInstance(tInfo *inf, void *cfg, const char *)
{
    nNew++;
    auto *c = static_cast<tSusp_ParasiticCfgIF *>(cfg);
    return Susp_ParasiticStiffness_GetCfgOutIF(inf, c, nullptr) < 0 ? nullptr : &nNew;
}
inline int calc(void *, tSusp_ParasiticIF *pif, double)
{
    pif->Force = Force;
    return 0;
}
// 0 when registered.
inline int registerKind(void)
{
    nNew = 0;
    tModelClassDesc d{};
    d.New = Model_Op(newInstance);
    d.Calc = Model_Op(calc);
    return Model_Register(ModelClass_Susp_ParasiticEffects, "Outside", &d);
}

} // namespace OutsideParasitic
