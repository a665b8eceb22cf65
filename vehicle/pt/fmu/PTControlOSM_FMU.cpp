// FMU proxy of the power train's operation state machine (class PTControlOSM): key, start
// button, selector, pedals, speed, the user signals and the control's function feedback in,
// the operation state, its error and the function requested of the control out
// (tPTControlOSMIF); the start-button mode, the gear-box kind and the functions the control
// carries out reach it as parameters. Simulation step size. New and Delete in the test-run
// start and end threads, Calc in the control's step.
#include "vehicle/pt/fmu/PT_FMU.h"

#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/pt/fmu/PT_FMU_Internal.h"
#include "vehicle/pt/frame/PT_ControlRecords.h"

namespace {

using namespace ptfmu;
using R = tPTControlOSMIF;
using C = tPTControlOSMCfgIF;
const char *const Prefix = "PowerTrain.ControlOSM";

const tFMUField Cfg[] = {{"StartEngineWithSST", "", I, PTFMU_OFF(C, StartEngineWithSST)},
                         {"GBKind", "", I, PTFMU_OFF(C, GBKind)}};
// One flag per function of the state machine, in the order of OSMFunc_None .. OSMFunc_Drive.
const tFMUField CfgFunc[] = {{"None", "", I, PTFMU_OFF(C, Func_used[OSMFunc_None])},
                             {"Absent", "", I, PTFMU_OFF(C, Func_used[OSMFunc_Absent])},
                             {"PowerOff", "", I, PTFMU_OFF(C, Func_used[OSMFunc_PowerOff])},
                             {"PowerAcc", "", I, PTFMU_OFF(C, Func_used[OSMFunc_PowerAcc])},
                             {"PowerOn", "", I, PTFMU_OFF(C, Func_used[OSMFunc_PowerOn])},
                             {"Start", "", I, PTFMU_OFF(C, Func_used[OSMFunc_Start])},
                             {"SkipStart", "", I, PTFMU_OFF(C, Func_used[OSMFunc_SkipStart])},
                             {"Drive", "", I, PTFMU_OFF(C, Func_used[OSMFunc_Drive])}};
const tFMUField Feedback[] = {{"FuncReturn", "", I, PTFMU_OFF(R, FuncReturn)}};
const tFMUField Outputs[] = {{"OperationState", "", I, PTFMU_OFF(R, OperationState)},
                             {"OperationError", "", I, PTFMU_OFF(R, OperationError)},
                             {"OSMFunc", "", I, PTFMU_OFF(R, OSMFunc)}};

void params(const tGroup &g)
{
    group(g, "CfgIF.", "", 0, Cfg);
    group(g, "CfgIF.Func_used.OSMFunc_", "", 0, CfgFunc);
}

void *fmu_New(tInfo *inf, tPTControlOSMCfgIF *cfg, const char *kindKey)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_PTControlOSM, kindKey, Prefix);
    if (fmu == nullptr) return nullptr;
    return FMUSlave_NewWithCopy(fmu, Prefix, inf, SimCore.DeltaT, cfg, sizeof *cfg,
                                "PTControlOSM: Out of memory.", bindWith<params>);
}

} // namespace

int PTControlOSM_Register_FMU(void)
{
    const int c = ModelClass_PTControlOSM;
    if (FMUSlave_RegisterProxy(c, Model_Op(fmu_New), Model_Op(FMUSlave_CalcProxy<R>))) return 0;
    FMU_DeferFields(c, [](int c) {
        addParams(c, params);
        addDriver<R>(c);
        FMU_AddFields(c, In, "", "", 0, Feedback);
        FMU_AddFields(c, Out, "", "", 0, Outputs);
    });
    return 0;
}
