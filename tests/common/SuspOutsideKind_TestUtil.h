// Stand-ins for kinds from outside, each configured through its class's GetCfgOutIF as an
// outside model's proxy is. A parasitic stiffness, for the tests of the start's substitute: its
// New takes the substitute the kind's configuration names (Susp_ParasiticStiffness_GetCfgOutIF),
// its own force is a constant that no equilibrium search could use; registered by the test
// under the kind "Outside" of model class 28. A force system of Hookean springs whose free
// lengths are its start parameters, registered under "Outside" of class 25.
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

namespace OutsideFrcSystem {

// The springs' rate [N/m]; their free lengths [m], which the configuration's start values set
// and the start may vary.
inline double Rate = 24000;
inline double l0[Susp_nWheelMax];

inline void *newInstance(tInfo *inf, void *cfg, const char *)
{
    double *param[Susp_nWheelMax];
    for (int i = 0; i < Susp_nWheelMax; i++) {
        l0[i] = 0;
        param[i] = &l0[i];
    }
    auto *c = static_cast<tSusp_FrcSystemCfgIF *>(cfg);
    return Susp_FrcSystem_GetCfgOutIF(inf, c, nullptr, param) < 0 ? nullptr : l0;
}
// The springs of the wheels: Rate (l0 - l), pushing when compressed.
inline int calc(void *, tSusp_FrcSystemIF *f, double)
{
    const auto *c = static_cast<const tSusp_FrcSystemCfgIF *>(f->CfgIF);
    for (int i = 0; i < c->nWheels && i < Susp_nWheelMax; i++)
        f->FrcSpring[i] = Rate * (l0[i] - f->lSpring[i]);
    return 0;
}
// 0 when registered.
inline int registerKind(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(newInstance);
    d.Calc = Model_Op(calc);
    return Model_Register(ModelClass_Susp_FrcSystem, "Outside", &d);
}

} // namespace OutsideFrcSystem
