// FMU proxy of a suspension controller (class SuspControl): from the vehicle frame's motion and
// every wheel's element lengths, rates and forces the FMU gives one control signal per element
// and wheel. Each of the five controller slots reads its FMU's parameters under a prefix of its
// own ("SuspControl.<slot>"). The instance is the model handle, a context record carries the
// vehicle class and wheel count; the FMU steps from StartSim on. New and Delete in the test-run
// start and end threads; Calc in the cycle or the controller's job (allocating nothing).
#include "vehicle/fmu/Vhcl_FMU.h"

#include "core/rt/Model.h"
#include "cosim/fmi/FMU.h"
#include "vehicle/fmu/Susp_FMU_Internal.h"
#include "vehicle/susp/Susp_Control.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace {

void *fmuSuspControl_New(tInfo *inf, tSuspControl_CfgIF *cfg, const char *kindKey)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_SuspControl, kindKey, "SuspControl");
    if (fmu == nullptr) return nullptr;
    // The slot's kind key "SuspControl.<slot>.Kind" names its prefix; a controller in a file of
    // its own reads its parameters from there.
    std::string prefix = kindKey != nullptr ? kindKey : "";
    const size_t n = prefix.size(), k = strlen(".Kind");
    if (n > k && prefix.compare(n - k, k, ".Kind") == 0)
        prefix.resize(n - k);
    else
        prefix = "SuspControl";
    return suspFMU_NewBound(fmu, prefix.c_str(), inf, {"CfgIF.VehicleClassId", "CfgIF.nWheels"},
                            {cfg->VehicleClassId, cfg->nWheels}, "SuspControl: Out of memory.");
}

} // namespace

int SuspControl_Register_FMU(void)
{
    const int c = ModelClass_SuspControl;
    if (!suspFMU_Register<tSuspControl_IF>(c, Model_Op(fmuSuspControl_New))) return 0;
    FMU_DeferFields(c, [](int c) {
        suspFMU_Params(c, {"CfgIF.VehicleClassId", "CfgIF.nWheels"});
        suspFMU_VhclFr1(c, offsetof(tSuspControl_IF, Vhcl_Fr1));
        using R = tSuspControl_IF;
        const int In = FMU_IFVar_In, Out = FMU_IFVar_Out;
        const tSuspFMUVar v[] = {{"lSpring_%s", In, "m", offsetof(R, lSpring)},        {"vSpring_%s", In, "m/s", offsetof(R, vSpring)},
                 {"FrcSpring_%s", In, "N", offsetof(R, FrcSpring)},    {"lDamper_%s", In, "m", offsetof(R, lDamper)},
                 {"vDamper_%s", In, "m/s", offsetof(R, vDamper)},      {"FrcDamper_%s", In, "N", offsetof(R, FrcDamper)},
                 {"lBuffer_%s", In, "m", offsetof(R, lBuffer)},        {"vBuffer_%s", In, "m/s", offsetof(R, vBuffer)},
                 {"FrcBuffer_%s", In, "N", offsetof(R, FrcBuffer)},    {"lStabi_%s", In, "m", offsetof(R, lStabi)},
                 {"vStabi_%s", In, "m/s", offsetof(R, vStabi)},        {"FrcStabi_%s", In, "N", offsetof(R, FrcStabi)},
                 {"SpringCtrlOut_%s", Out, "", offsetof(R, SpringCtrlOut)},
                 {"DamperCtrlOut_%s", Out, "", offsetof(R, DamperCtrlOut)},
                 {"BufferCtrlOut_%s", Out, "", offsetof(R, BufferCtrlOut)},
                 {"StabiCtrlOut_%s", Out, "", offsetof(R, StabiCtrlOut)}};
        suspFMU_SlotVars(c, v, sizeof v / sizeof v[0]);
    });
    return 0;
}
