// FMU proxy of a clutch (class PTClutch), one per clutch number: the actuation and the
// output side's motion and the input torque in, the input side's motion, the output torque and
// inertia out (tPTClutchIF); the clutch kind of the FMU's plug-in info file, read under the
// clutch's own number (Clutch_GetCfgOutIF), reaches it as a parameter. Power-train step size.
// New and Delete in the test-run start and end threads, Calc in the power train's sub-step.
#include "vehicle/pt/fmu/PT_FMU.h"

#include "core/rt/Model.h"
#include "vehicle/pt/fmu/PT_FMU_Internal.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

namespace {

using namespace ptfmu;
using R = tPTClutchIF;

const tFMUField Cfg[] = {{"ClKind", "", I, PTFMU_OFF(tPTClutchCfgIF, ClKind)}};
const tFMUField Inputs[] = {{"Pos", "", D, PTFMU_OFF(R, Pos)},
                            {"Inert_in", "kgm2", D, PTFMU_OFF(R, Inert_in)},
                            {"rot_out", "rad", D, PTFMU_OFF(R, rot_out)},
                            {"rotv_out", "rad/s", D, PTFMU_OFF(R, rotv_out)},
                            {"Trq_in", "Nm", D, PTFMU_OFF(R, Trq_in)}};
const tFMUField Outputs[] = {{"rot_in", "rad", D, PTFMU_OFF(R, rot_in)},
                             {"rotv_in", "rad/s", D, PTFMU_OFF(R, rotv_in)},
                             {"Trq_out", "Nm", D, PTFMU_OFF(R, Trq_out)},
                             {"Inert_out", "kgm2", D, PTFMU_OFF(R, Inert_out)},
                             {"i_TrqIn2Out", "", D, PTFMU_OFF(R, i_TrqIn2Out)},
                             {"Trq_SuppInert", "Nm", D, PTFMU_OFF(R, Trq_SuppInert)}};

void params(const tGroup &g)
{
    group(g, "CfgIF.", "", 0, Cfg);
}

// n: the clutch's number as text.
void *fmu_New(tInfo *inf, tPTClutchCfgIF *cfg, const char *kindKey, const char *n)
{
    // A clutch that cannot be found again is reported without its number.
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_PTClutch, kindKey, "PowerTrain.Clutch");
    if (fmu == nullptr || Clutch_GetCfgOutIF(FMU_GetPluginfo(fmu), cfg, FMU_GetName(fmu), n) != 0)
        return nullptr;
    const std::string prefix = std::string("PowerTrain.Clutch.") + n;
    return FMUSlave_NewWithCopy(fmu, prefix.c_str(), inf, powerTrain.FMUStep, cfg, sizeof *cfg,
                                "Clutch: Out of memory.", bindWith<params>);
}

} // namespace

int PTClutch_Register_FMU(void)
{
    const int c = ModelClass_PTClutch;
    if (FMUSlave_RegisterProxy(c, Model_Op(fmu_New), Model_Op(FMUSlave_CalcProxy<R>))) return 0;
    FMU_DeferFields(c, [](int c) {
        addParams(c, params);
        FMU_AddFields(c, In, "", "", 0, Inputs);
        FMU_AddFields(c, Out, "", "", 0, Outputs);
        FMU_AddConfigStr(c, "PowerTrain.Clutch.0.ClKind", "Specifies the clutch kind of the user model.",
                         "Possible values are: Closed, Open, Friction,", "Converter", nullptr);
    });
    return 0;
}
