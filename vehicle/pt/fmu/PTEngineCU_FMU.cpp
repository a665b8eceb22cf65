// FMU proxy of the engine control unit (class PTEngineCU): ignition, idle-speed request, torque
// and speed targets and the engine's state in, the status, the fuel cut-off, the engine-on
// flag, the load and the engine's drag, full-load and optimal torques out (tPTEngineCUIF; load
// and cut-off the unit reads and may change); the engine's speeds as the power train set them
// reach it as parameters. Power-train step size. New and Delete in the test-run start and end
// threads, Calc in the power train's sub-step.
#include "vehicle/pt/fmu/PT_FMU.h"

#include "core/rt/Model.h"
#include "vehicle/pt/fmu/PT_FMU_Internal.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

namespace {

using namespace ptfmu;
using R = tPTEngineCUIF;
using C = tPTEngineCUCfgIF;
const char *const Prefix = "PowerTrain.ECU";

const tFMUField Cfg[] = {{"rotv_off", "rad/s", D, PTFMU_OFF(C, rotv_off)},
                         {"rotv_max", "rad/s", D, PTFMU_OFF(C, rotv_max)},
                         {"rotv_idle", "rad/s", D, PTFMU_OFF(C, rotv_idle)},
                         {"rotv_opt", "rad/s", D, PTFMU_OFF(C, rotv_opt)}};
const tFMUField Inputs[] = {{"Ignition", "", I, PTFMU_OFF(R, Ignition)},
                            {"set_ISC", "", I, PTFMU_OFF(R, set_ISC)},
                            {"Load", "", D, PTFMU_OFF(R, Load)},
                            {"Trq_trg", "Nm", D, PTFMU_OFF(R, Trq_trg)},
                            {"Trq", "Nm", D, PTFMU_OFF(R, Trq)},
                            {"rotv_trg", "rad/s", D, PTFMU_OFF(R, rotv_trg)},
                            {"rotv", "rad/s", D, PTFMU_OFF(R, rotv)},
                            {"rot", "rad", D, PTFMU_OFF(R, rot)},
                            {"FuelFlow", "l/s", D, PTFMU_OFF(R, FuelFlow)},
                            {"FuelCutOff", "", I, PTFMU_OFF(R, FuelCutOff)}};
// The engine-on flag is one byte in the record.
const tFMUField Outputs[] = {{"Status", "", I, PTFMU_OFF(R, Status)},
                             {"FuelCutOff", "", I, PTFMU_OFF(R, FuelCutOff)},
                             {"Engine_on", "", DDict_Char, PTFMU_OFF(R, Engine_on)},
                             {"Load", "", D, PTFMU_OFF(R, Load)},
                             {"TrqDrag", "Nm", D, PTFMU_OFF(R, TrqDrag)},
                             {"TrqFull", "Nm", D, PTFMU_OFF(R, TrqFull)},
                             {"TrqOpt", "Nm", D, PTFMU_OFF(R, TrqOpt)}};

void params(const tGroup &g)
{
    group(g, "CfgIF.", "", 0, Cfg);
}

void *fmu_New(tInfo *inf, tPTEngineCUCfgIF *cfg, const char *kindKey)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_PTEngineCU, kindKey, Prefix);
    if (fmu == nullptr) return nullptr;
    return FMUSlave_NewWithCopy(fmu, Prefix, inf, powerTrain.FMUStep, cfg, sizeof *cfg,
                                "ECU: Out of memory.", bindWith<params>);
}

} // namespace

int PTEngineCU_Register_FMU(void)
{
    const int c = ModelClass_PTEngineCU;
    if (FMUSlave_RegisterProxy(c, Model_Op(fmu_New), Model_Op(FMUSlave_CalcProxy<R>))) return 0;
    FMU_DeferFields(c, [](int c) {
        addParams(c, params);
        FMU_AddFields(c, In, "", "", 0, Inputs);
        FMU_AddFields(c, Out, "", "", 0, Outputs);
    });
    return 0;
}
