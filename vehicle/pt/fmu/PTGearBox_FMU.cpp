// FMU proxy of a gear box (class PTGearBox), one per gear-box number: the target gears, the
// park lock, the target ratio, the input torque and inertia, the output side's motion and the
// clutch actuations in, the gears, ratios, the input side's motion, the output torque and
// inertia and the states of its two clutches out (tPTGearBoxIF); the kinds and gear counts of
// the FMU's plug-in info file, read under the gear box's own number (GearBox_GetCfgOutIF),
// reach it as parameters. Power-train step size. New and Delete in the test-run start and end
// threads, Calc in the power train's sub-step.
#include "vehicle/pt/fmu/PT_FMU.h"

#include "core/rt/Model.h"
#include "vehicle/pt/fmu/PT_FMU_Internal.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

namespace {

using namespace ptfmu;
using R = tPTGearBoxIF;
using C = tPTGearBoxCfgIF;

const tFMUField Cfg[] = {{"GBKind", "", I, PTFMU_OFF(C, GBKind)},
                         {"ClKind", "", I, PTFMU_OFF(C, ClKind)},
                         {"nFGears", "", I, PTFMU_OFF(C, nFGears)},
                         {"nBGears", "", I, PTFMU_OFF(C, nBGears)}};
const tFMUField Inputs[] = {{"GearNoTrg", "", I, PTFMU_OFF(R, GearNoTrg)},
                            {"GearNoTrg_dis", "", I, PTFMU_OFF(R, GearNoTrg_dis)},
                            {"set_parkBrake", "", I, PTFMU_OFF(R, set_parkBrake)},
                            {"i_trg", "", D, PTFMU_OFF(R, i_trg)},
                            {"Inert_in", "kgm2", D, PTFMU_OFF(R, Inert_in)},
                            {"rot_out", "rad", D, PTFMU_OFF(R, rot_out)},
                            {"rotv_out", "rad/s", D, PTFMU_OFF(R, rotv_out)},
                            {"Trq_in", "Nm", D, PTFMU_OFF(R, Trq_in)},
                            {"ClutchIn.Pos", "", D, PTFMU_OFF(R, ClutchIn.Pos)},
                            {"Clutch_dis_In.Pos", "", D, PTFMU_OFF(R, Clutch_dis_In.Pos)}};
const tFMUField Outputs[] = {{"GearNo", "", I, PTFMU_OFF(R, GearNo)},
                             {"GearNo_dis", "", I, PTFMU_OFF(R, GearNo_dis)},
                             {"i", "", D, PTFMU_OFF(R, i)},
                             {"rot_in", "rad", D, PTFMU_OFF(R, rot_in)},
                             {"rotv_in", "rad/s", D, PTFMU_OFF(R, rotv_in)},
                             {"Trq_out", "Nm", D, PTFMU_OFF(R, Trq_out)},
                             {"Inert_out", "kgm2", D, PTFMU_OFF(R, Inert_out)},
                             {"i_TrqIn2Out", "", D, PTFMU_OFF(R, i_TrqIn2Out)},
                             {"Trq_SuppInert", "Nm", D, PTFMU_OFF(R, Trq_SuppInert)}};
// The state of one of its clutches (ClutchOut, Clutch_dis_Out).
const tFMUField GBClutchState[] = {{"rot_in", "rad", D, PTFMU_OFF(tPTGBClutchState, rot_in)},
                                 {"rotv_in", "rad/s", D, PTFMU_OFF(tPTGBClutchState, rotv_in)},
                                 {"rot_out", "rad", D, PTFMU_OFF(tPTGBClutchState, rot_out)},
                                 {"rotv_out", "rad/s", D, PTFMU_OFF(tPTGBClutchState, rotv_out)},
                                 {"Trq_in", "Nm", D, PTFMU_OFF(tPTGBClutchState, Trq_in)},
                                 {"Trq_out", "Nm", D, PTFMU_OFF(tPTGBClutchState, Trq_out)},
                                 {"i_TrqIn2Out", "", D, PTFMU_OFF(tPTGBClutchState, i_TrqIn2Out)}};

void params(const tGroup &g)
{
    group(g, "CfgIF.", "", 0, Cfg);
}

// n: the gear box's number as text.
void *fmu_New(tInfo *inf, tPTGearBoxCfgIF *cfg, const char *kindKey, const char *n)
{
    const std::string prefix = std::string("PowerTrain.Gearbox.") + n;
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_PTGearBox, kindKey, prefix.c_str());
    if (fmu == nullptr || GearBox_GetCfgOutIF(FMU_GetPluginfo(fmu), cfg, FMU_GetName(fmu), n) != 0)
        return nullptr;
    return FMUSlave_NewWithCopy(fmu, prefix.c_str(), inf, powerTrain.FMUStep, cfg, sizeof *cfg,
                                "Gearbox: Out of memory.", bindWith<params>);
}

// The gear box's owner names the gear box at its Delete too.
void fmu_Delete(void *instance, const char *)
{
    FMUSlave_DeleteProxy(instance);
}

} // namespace

int PTGearBox_Register_FMU(void)
{
    const int c = ModelClass_PTGearBox;
    if (FMUSlave_RegisterProxy(c, Model_Op(fmu_New), Model_Op(FMUSlave_CalcProxy<R>), Model_Op(fmu_Delete)))
        return 0;
    FMU_DeferFields(c, [](int c) {
        addParams(c, params);
        FMU_AddFields(c, In, "", "", 0, Inputs);
        FMU_AddFields(c, Out, "", "", 0, Outputs);
        FMU_AddFields(c, Out, "ClutchOut.", "", PTFMU_OFF(R, ClutchOut), GBClutchState);
        FMU_AddFields(c, Out, "Clutch_dis_Out.", "", PTFMU_OFF(R, Clutch_dis_Out), GBClutchState);
        FMU_AddConfigStr(c, "PowerTrain.Gearbox.0.GBKind", "Specifies the gearbox kind.",
                         "Following kinds are supported: NoGearbox,", "Manual, AutoWithManual, AutoNoManual.",
                         nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Gearbox.0.ClKind", "Specifies the clutch kind.",
                         "Following kinds are supported: Closed,", "Open, Friction, Converter and DualFriction.",
                         nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Gearbox.0.iForwardGears", "Transmission ratio for every single forward gear.",
                         nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Gearbox.0.iBackwardGears",
                         "Transmission ratio for every single backward gear.", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Gearbox.0.Bdy.mass", "Specifies the gearbox body mass.", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Gearbox.0.Bdy.I", "Specifies the gearbox body inertia tensor.", nullptr);
    });
    return 0;
}
