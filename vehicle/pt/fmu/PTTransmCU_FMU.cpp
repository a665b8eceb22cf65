// FMU proxy of the transmission control unit (class PTTransmCU): ignition, selector, load,
// speed and the states of up to 12 clutches and 12 gear boxes in, the status, the clutch
// positions and per gear box the target gears, the park lock, the drive-source torque target,
// the target ratio and the clutch positions out (tPTTransmCUIF; the targets the unit reads and
// may change); the clutch kind, the counts, all 12 gear boxes' kinds and gear counts and the
// manual selection of the FMU's plug-in info file (TransmCU_GetCfgOutIF) reach it as
// parameters. Power-train step size. New and Delete in the test-run start and end threads,
// Calc in the power train's sub-step.
#include "vehicle/pt/fmu/PT_FMU.h"

#include "core/rt/Model.h"
#include "vehicle/pt/fmu/PT_FMU_Internal.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <type_traits>

namespace {

using namespace ptfmu;
using R = tPTTransmCUIF;
using C = tPTTransmCUCfgIF;
using GBCfg = std::remove_reference_t<decltype(C::Gearbox[0])>;
using GBIn = std::remove_reference_t<decltype(R::GearboxIn[0])>;
using GBOut = std::remove_reference_t<decltype(R::GearboxOut[0])>;
const char *const Prefix = "PowerTrain.TCU";

const tFMUField CfgCounts[] = {{"ClKind", "", I, PTFMU_OFF(C, ClKind)},
                               {"nGearbox", "", I, PTFMU_OFF(C, nGearbox)},
                               {"nClutch", "", I, PTFMU_OFF(C, nClutch)}};
const tFMUField CfgManual[] = {{"AutoWithMan", "", I, PTFMU_OFF(C, AutoWithMan)}};
const tFMUField Commands[] = {{"Ignition", "", I, PTFMU_OFF(R, Ignition)},
                            {"SelectorCtrl", "", I, PTFMU_OFF(R, SelectorCtrl)},
                            {"Load", "", D, PTFMU_OFF(R, Load)},
                            {"Velocity", "", D, PTFMU_OFF(R, Velocity)}};
const tFMUField Clutch[] = {{"rotv_in", "rad/s", D, PTFMU_OFF(tPTTCUClutchIn, rotv_in)},
                            {"rotv_out", "rad/s", D, PTFMU_OFF(tPTTCUClutchIn, rotv_out)},
                            {"rotv_out_trg", "rad/s", D, PTFMU_OFF(tPTTCUClutchIn, rotv_out_trg)},
                            {"Trq_in", "Nm", D, PTFMU_OFF(tPTTCUClutchIn, Trq_in)},
                            {"Trq_out", "Nm", D, PTFMU_OFF(tPTTCUClutchIn, Trq_out)},
                            {"Trq_out_trg", "Nm", D, PTFMU_OFF(tPTTCUClutchIn, Trq_out_trg)},
                            {"i_TrqIn2Out", "", D, PTFMU_OFF(tPTTCUClutchIn, i_TrqIn2Out)}};
const tFMUField ClutchPos[] = {{"Pos", "", D, PTFMU_OFF(R, ClutchOut[0].Pos)}};
const tFMUField GearboxIn[] = {{"GearNo", "", I, PTFMU_OFF(GBIn, GearNo)},
                               {"GearNo_dis", "", I, PTFMU_OFF(GBIn, GearNo_dis)},
                               {"i", "", D, PTFMU_OFF(GBIn, i)},
                               {"rotv_in", "rad/s", D, PTFMU_OFF(GBIn, rotv_in)},
                               {"rotv_in_trg", "rad/s", D, PTFMU_OFF(GBIn, rotv_in_trg)},
                               {"rotv_out", "rad/s", D, PTFMU_OFF(GBIn, rotv_out)},
                               {"Trq_in", "Nm", D, PTFMU_OFF(GBIn, Trq_in)},
                               {"Trq_out", "Nm", D, PTFMU_OFF(GBIn, Trq_out)},
                               {"Trq_out_trg", "Nm", D, PTFMU_OFF(GBIn, Trq_out_trg)}};
const tFMUField GearboxGears[] = {{"GearNoTrg", "", I, PTFMU_OFF(GBOut, GearNoTrg)},
                                  {"GearNoTrg_dis", "", I, PTFMU_OFF(GBOut, GearNoTrg_dis)},
                                  {"set_ParkBrake", "", I, PTFMU_OFF(GBOut, set_ParkBrake)}};
const tFMUField GearboxDriveSrc[] = {{"Trq_DriveSrc_trg", "Nm", D, PTFMU_OFF(GBOut, Trq_DriveSrc_trg)}};
const tFMUField GearboxRatio[] = {{"i_trg", "", D, PTFMU_OFF(GBOut, i_trg)},
                                  {"Clutch.Pos", "", D, PTFMU_OFF(GBOut, Clutch.Pos)},
                                  {"Clutch_dis.Pos", "", D, PTFMU_OFF(GBOut, Clutch_dis.Pos)}};
const tFMUField Status[] = {{"Status", "", I, PTFMU_OFF(R, Status)}};

void params(const tGroup &g)
{
    group(g, "CfgIF.", "", 0, CfgCounts);
    for (int i = 0; i < Slots; ++i)
        group(g, tName("CfgIF.Gearbox.", i, "."), "", PTFMU_AT(C, Gearbox, i), GearboxCfg<GBCfg>);
    group(g, "CfgIF.", "", 0, CfgManual);
}

void *fmu_New(tInfo *inf, tPTTransmCUCfgIF *cfg, const char *kindKey)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_PTTransmCU, kindKey, Prefix);
    if (fmu == nullptr || TransmCU_GetCfgOutIF(FMU_GetPluginfo(fmu), cfg, FMU_GetName(fmu)) != 0)
        return nullptr;
    return FMUSlave_NewWithCopy(fmu, Prefix, inf, powerTrain.FMUStep, cfg, sizeof *cfg,
                                "TCU: Out of memory.", bindWith<params>);
}

} // namespace

int PTTransmCU_Register_FMU(void)
{
    const int c = ModelClass_PTTransmCU;
    if (FMUSlave_RegisterProxy(c, Model_Op(fmu_New), Model_Op(FMUSlave_CalcProxy<R>))) return 0;
    FMU_DeferFields(c, [](int c) {
        addParams(c, params);
        FMU_AddFields(c, In, "", "", 0, Commands);
        for (int d = 0; d < Slots; ++d) {
            const std::string p = "ClutchOut." + num(d) + ".";
            FMU_AddFields(c, In, ("ClutchIn." + num(d) + ".").c_str(), "", PTFMU_AT(R, ClutchIn, d), Clutch);
            FMU_AddFields(c, InOut, p.c_str(), "", d * sizeof(R::ClutchOut[0]), ClutchPos);
        }
        for (int i = 0; i < Slots; ++i) {
            const std::string p = "GearboxIn." + num(i) + ".";
            const int base = PTFMU_AT(R, GearboxIn, i);
            FMU_AddFields(c, In, p.c_str(), "", base, GearboxIn);
            FMU_AddFields(c, In, (p + "Clutch.").c_str(), "", base + PTFMU_OFF(GBIn, Clutch), Clutch);
            FMU_AddFields(c, In, (p + "Clutch_dis.").c_str(), "", base + PTFMU_OFF(GBIn, Clutch_dis), Clutch);
        }
        for (int i = 0; i < Slots; ++i) {
            const std::string p = "GearboxOut." + num(i) + ".";
            const int base = PTFMU_AT(R, GearboxOut, i);
            FMU_AddFields(c, InOut, p.c_str(), "", base, GearboxGears);
            FMU_AddFields(c, Out, p.c_str(), "", base, GearboxDriveSrc);
            FMU_AddFields(c, InOut, p.c_str(), "", base, GearboxRatio);
        }
        FMU_AddFields(c, Out, "", "", 0, Status);
        FMU_AddConfigStr(c, "PowerTrain.TCU.AutoWithMan", "Specifies if the TCU supports manual gear",
                         "selection (Manumatic); only for main gearbox", "(gearbox in combination with combustion engine).",
                         "Default is 1", nullptr);
    });
    return 0;
}
