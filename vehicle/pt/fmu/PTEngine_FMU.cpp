// FMU proxy of the combustion engine (class PTEngine): ignition, fuel cut-off, load and the
// crankshaft's motion in, torque, inertia and fuel flow out (tPTEngineIF); the engine's speeds
// of the FMU's plug-in info file (Engine_GetCfgOutIF) and the owner's fuel density reach it as
// parameters. Power-train step size. New and Delete in the test-run start and end threads,
// Calc in the power train's sub-step; nothing here allocates per cycle.
#include "vehicle/pt/fmu/PT_FMU.h"

#include "core/rt/Model.h"
#include "vehicle/pt/fmu/PT_FMU_Internal.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

namespace {

using namespace ptfmu;
using R = tPTEngineIF;
using C = tPTEngineCfgIF;
const char *const Prefix = "PowerTrain.Engine";

// The fuel density is the owner's, in kg/l as its record holds it.
const tFMUField Cfg[] = {{"FuelDensity", "kg/l", D, PTFMU_OFF(C, FuelDensity)},
                         {"rotv_off", "rad/s", D, PTFMU_OFF(C, rotv_off)},
                         {"rotv_max", "rad/s", D, PTFMU_OFF(C, rotv_max)},
                         {"rotv_idle", "rad/s", D, PTFMU_OFF(C, rotv_idle)},
                         {"rotv_opt", "rad/s", D, PTFMU_OFF(C, rotv_opt)}};
const tFMUField Inputs[] = {{"Ignition", "", I, PTFMU_OFF(R, Ignition)},
                            {"FuelCutOff", "", I, PTFMU_OFF(R, FuelCutOff)},
                            {"Load", "", D, PTFMU_OFF(R, Load)},
                            {"FuelLevel", "%", D, PTFMU_OFF(R, FuelLevel)},
                            {"rot", "rad", D, PTFMU_OFF(R, rot)},
                            {"rotv", "rad/s", D, PTFMU_OFF(R, rotv)}};
const tFMUField Outputs[] = {{"Trq", "Nm", D, PTFMU_OFF(R, Trq)},
                             {"Inert", "kgm2", D, PTFMU_OFF(R, Inert)},
                             {"FuelFlow", "l/s", D, PTFMU_OFF(R, FuelFlow)}};

void params(const tGroup &g)
{
    group(g, "CfgIF.", "", 0, Cfg);
}

void *fmu_New(tInfo *inf, tPTEngineCfgIF *cfg, const char *kindKey, const char *)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_PTEngine, kindKey, Prefix);
    if (fmu == nullptr || Engine_GetCfgOutIF(FMU_GetPluginfo(fmu), cfg, FMU_GetName(fmu)) != 0)
        return nullptr;
    return FMUSlave_NewWithCopy(fmu, Prefix, inf, powerTrain.FMUStep, cfg, sizeof *cfg,
                                "Engine: Out of memory.", bindWith<params>);
}

} // namespace

int PTEngine_Register_FMU(void)
{
    const int c = ModelClass_PTEngine;
    if (FMUSlave_RegisterProxy(c, Model_Op(fmu_New), Model_Op(FMUSlave_CalcProxy<R>))) return 0;
    FMU_DeferFields(c, [](int c) {
        addParams(c, params);
        FMU_AddFields(c, In, "", "", 0, Inputs);
        FMU_AddFields(c, Out, "", "", 0, Outputs);
        FMU_AddConfigStr(c, "PowerTrain.Engine.rotv_idle", "Specifies the engine idle speed.", "Default is 800rpm",
                         nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Engine.rotv_off", "Specifies the engine off speed.", "Default is 500rpm",
                         nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Engine.rotv_max", "Specifies the engine maximum speed.",
                         "Default is 8000rpm", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Engine.rotv_opt", "Specifies the engine speed with optimal",
                         "fuel consumption.", "Default is 2300rpm", nullptr);
        FMU_AddConfigTxt(c, "PowerTrain.Engine.TrqFull", "One dimensional characteristic mapping",
                         "for the maximum engine full torque.", nullptr);
        FMU_AddConfigTxt(c, "PowerTrain.Engine.TrqDrag", "One dimensional characteristic mapping",
                         "for the maximum engine drag torque.", nullptr);
        FMU_AddConfigTxt(c, "PowerTrain.Engine.TrqOpt", "One dimensional characteristic mapping",
                         "for the engine torque with optimal", "consumption (minimal specific fuel consumption",
                         "as function of engine speed).", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Engine.Crankshaft.Orientation", "Specifies the engine crankshaft orientation.",
                         "Possible values are: x-axis, y-axis", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Engine.Bdy.mass", "Specifies the engine body mass.", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Engine.Bdy.I", "Specifies the engine body inertia tensor.", nullptr);
    });
    return 0;
}
