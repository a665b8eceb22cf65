// FMU proxies of the external suspension forces (class SuspExtFrcs: every wheel slot's spring,
// damper, buffer and stabilizer forces from their lengths and rates) and of its four element
// families (SuspEF_Spring, SuspEF_Damper, SuspEF_Buffer, SuspEF_Stabi), the sub-models of the
// kind "SuspComponent". The instance is the model handle, its variables lie in the caller's
// record, a context record carries the vehicle's class, number and wheel count; the FMU steps
// from StartSim on. New and Delete in the test-run start and end threads; Calc in the cycle
// (allocating nothing).
#include "vehicle/fmu/Vhcl_FMU.h"

#include "core/rt/Model.h"
#include "cosim/fmi/FMU.h"
#include "vehicle/fmu/Susp_FMU_Internal.h"
#include "vehicle/susp/Vhcl_SuspExtFrcs.h"

#include <cstddef>

namespace {

constexpr int In = FMU_IFVar_In, Out = FMU_IFVar_Out;

void *extNew(int c, const char *prefix, tInfo *inf, tSuspExtFrcsCfgIF *cfg, const char *kindKey)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, c, kindKey, prefix);
    if (fmu == nullptr) return nullptr;
    return suspFMU_NewBound(fmu, prefix, inf, {"CfgIF.VehicleClassId", "CfgIF.VhclNo", "CfgIF.nWheels"},
                            {cfg->VehicleClassId, cfg->VhclNo, cfg->nWheels}, "SuspExtFrcs: Out of memory.");
}

void *fmu_New(tInfo *inf, tSuspExtFrcsCfgIF *cfg, const char *kindKey)
{
    return extNew(ModelClass_SuspExtFrcs, "SuspExtFrcs", inf, cfg, kindKey);
}
void *fmuSpring_New(tInfo *inf, tSuspExtFrcsCfgIF *cfg, const char *kindKey)
{
    return extNew(ModelClass_SuspEF_Spring, "SuspExtFrcs.Spring", inf, cfg, kindKey);
}
void *fmuDamper_New(tInfo *inf, tSuspExtFrcsCfgIF *cfg, const char *kindKey)
{
    return extNew(ModelClass_SuspEF_Damper, "SuspExtFrcs.Damper", inf, cfg, kindKey);
}
void *fmuBuffer_New(tInfo *inf, tSuspExtFrcsCfgIF *cfg, const char *kindKey)
{
    return extNew(ModelClass_SuspEF_Buffer, "SuspExtFrcs.Buffer", inf, cfg, kindKey);
}
void *fmuStabi_New(tInfo *inf, tSuspExtFrcsCfgIF *cfg, const char *kindKey)
{
    return extNew(ModelClass_SuspEF_Stabi, "SuspExtFrcs.Stabi", inf, cfg, kindKey);
}

void params(int c)
{
    suspFMU_Params(c, {"CfgIF.VehicleClassId", "CfgIF.VhclNo", "CfgIF.nWheels"});
}

// The element families: per slot their length and rate in, their force out.
const struct {
    int c;
    const char *l, *v, *frc;
} Families[] = {{ModelClass_SuspEF_Spring, "lSpring_%s", "vSpring_%s", "FrcSpring_%s"},
                {ModelClass_SuspEF_Damper, "lDamp_%s", "vDamp_%s", "FrcDamp_%s"},
                {ModelClass_SuspEF_Buffer, "lBuf_%s", "vBuf_%s", "FrcBuf_%s"},
                {ModelClass_SuspEF_Stabi, "lStabi_%s", "vStabi_%s", "FrcStabi_%s"}};

void familyVars(int c)
{
    for (const auto &f : Families) {
        if (f.c != c) continue;
        params(c);
        const tSuspFMUVar rows[] = {{f.l, In, "m", offsetof(tSuspEF_ElementIF, l)},
                                    {f.v, In, "m/s", offsetof(tSuspEF_ElementIF, v)},
                                    {f.frc, Out, "N", offsetof(tSuspEF_ElementIF, Frc)}};
        suspFMU_SlotVars(c, rows, 3);
    }
}

int registerFamily(int c, void *(*newFn)(tInfo *, tSuspExtFrcsCfgIF *, const char *))
{
    if (suspFMU_Register<tSuspEF_ElementIF>(c, Model_Op(newFn))) FMU_DeferFields(c, familyVars);
    return 0;
}

} // namespace

int SuspExtFrcs_Register_FMU(void)
{
    const int c = ModelClass_SuspExtFrcs;
    if (!suspFMU_Register<tSuspExtFrcsIF>(c, Model_Op(fmu_New))) return 0;
    FMU_DeferFields(c, [](int c) {
        params(c);
        using R = tSuspExtFrcsIF;
        const tSuspFMUVar v[] = {{"lSpring_%s", In, "m", offsetof(R, lSpring)},    {"vSpring_%s", In, "m/s", offsetof(R, vSpring)},
                 {"lDamp_%s", In, "m", offsetof(R, lDamp)},        {"vDamp_%s", In, "m/s", offsetof(R, vDamp)},
                 {"lBuf_%s", In, "m", offsetof(R, lBuf)},          {"vBuf_%s", In, "m/s", offsetof(R, vBuf)},
                 {"lStabi_%s", In, "m", offsetof(R, lStabi)},      {"vStabi_%s", In, "m/s", offsetof(R, vStabi)},
                 {"FrcSpring_%s", Out, "N", offsetof(R, FrcSpring)}, {"FrcDamp_%s", Out, "N", offsetof(R, FrcDamp)},
                 {"FrcBuf_%s", Out, "N", offsetof(R, FrcBuf)},     {"FrcStabi_%s", Out, "N", offsetof(R, FrcStabi)}};
        suspFMU_SlotVars(c, v, sizeof v / sizeof v[0]);
    });
    return 0;
}

int SuspEF_Spring_Register_FMU(void)
{
    return registerFamily(ModelClass_SuspEF_Spring, fmuSpring_New);
}
int SuspEF_Damper_Register_FMU(void)
{
    return registerFamily(ModelClass_SuspEF_Damper, fmuDamper_New);
}
int SuspEF_Buffer_Register_FMU(void)
{
    return registerFamily(ModelClass_SuspEF_Buffer, fmuBuffer_New);
}
int SuspEF_Stabi_Register_FMU(void)
{
    return registerFamily(ModelClass_SuspEF_Stabi, fmuStabi_New);
}
