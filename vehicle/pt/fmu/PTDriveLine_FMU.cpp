// FMU proxy of the drive line (class PTDriveLine): the wheels' brake, tire and bearing torques
// and up to 12 drive sources' torques and inertias in, the support torques, the wheels' motion
// and torques and the drive sources' motion and ratios to the wheels out (tPTDriveLineIF); the
// wheels' inertias and the drive sources' positions of the FMU's plug-in info file
// (DriveLine_GetCfgOutIF) reach it as parameters. Power-train step size. New and Delete in the
// test-run start and end threads, Calc in the power train's sub-step.
#include "vehicle/pt/fmu/PT_FMU.h"

#include "core/rt/Model.h"
#include "vehicle/pt/fmu/PT_FMU_Internal.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <type_traits>

namespace {

using namespace ptfmu;
using R = tPTDriveLineIF;
using C = tPTDriveLineCfgIF;
using DLWheel = std::remove_reference_t<decltype(R::WheelOut[0])>;
const char *const Prefix = "PowerTrain.DL";

const tFMUField CfgWheels[] = {{"nWheels", "", I, PTFMU_OFF(C, nWheels)}};
const tFMUField CfgIyy[] = {{"Wheel_Iyy_", "kgm2", D, PTFMU_OFF(C, Wheel_Iyy)}}; // + slot
const tFMUField CfgDiff[] = {{"iDiff_mean", "", D, PTFMU_OFF(C, iDiff_mean)}};
const tFMUField CfgPos[] = {{".Pos", "", I, PTFMU_OFF(C, DriveSourcePos)}}; // "CfgIF.ds<i>.Pos"

const tFMUField WheelIn[] = {{"Trq_Brake", "Nm", D, PTFMU_OFF(R, WheelIn[0].Trq_Brake)},
                             {"Trq_T2W", "Nm", D, PTFMU_OFF(R, WheelIn[0].Trq_T2W)},
                             {"Trq_WhlBearing", "Nm", D, PTFMU_OFF(R, WheelIn[0].Trq_WhlBearing)}};
const tFMUField DriveIn[] = {{"Inert_in", "kgm2", D, PTFMU_OFF(R, DriveIn[0].Inert_in)},
                             {"Trq_in", "Nm", D, PTFMU_OFF(R, DriveIn[0].Trq_in)}};
const tFMUField DriveOut[] = {{"rot_in", "rad", D, PTFMU_OFF(R, DriveOut[0].rot_in)},
                              {"rotv_in", "rad/s", D, PTFMU_OFF(R, DriveOut[0].rotv_in)}};
const tFMUField DriveRatio[] = {{"i_D2W.", "", D, PTFMU_OFF(R, DriveOut[0].i_D2W)}}; // + slot
const tFMUField DiffMean[] = {{"iDiff_mean", "", D, PTFMU_OFF(R, iDiff_mean)}};

void params(const tGroup &g)
{
    group(g, "CfgIF.", "", 0, CfgWheels);
    for (int s = 0; s < Slots; ++s) group(g, "CfgIF.", slot(s), s * sizeof(double), CfgIyy);
    group(g, "CfgIF.", "", 0, CfgDiff);
    for (int i = 0; i < Slots; ++i) group(g, tName("CfgIF.ds", i), "", i * sizeof(int), CfgPos);
}

void *fmu_New(tInfo *inf, tPTDriveLineCfgIF *cfg, const char *kindKey)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_PTDriveLine, kindKey, Prefix);
    if (fmu == nullptr || DriveLine_GetCfgOutIF(FMU_GetPluginfo(fmu), cfg, FMU_GetName(fmu)) != 0)
        return nullptr;
    return FMUSlave_NewWithCopy(fmu, Prefix, inf, powerTrain.FMUStep, cfg, sizeof *cfg,
                                "DriveLine: Out of memory.", bindWith<params>);
}

} // namespace

int PTDriveLine_Register_FMU(void)
{
    const int c = ModelClass_PTDriveLine;
    if (FMUSlave_RegisterProxy(c, Model_Op(fmu_New), Model_Op(FMUSlave_CalcProxy<R>))) return 0;
    FMU_DeferFields(c, [](int c) {
        addParams(c, params);
        for (int s = 0; s < Slots; ++s) {
            const std::string w = slot(s);
            FMU_AddFields(c, In, ("WheelIn." + w + ".").c_str(), "", s * sizeof(R::WheelIn[0]), WheelIn);
            FMU_AddFields(c, Out, ("WheelOut." + w + ".").c_str(), "", PTFMU_AT(R, WheelOut, s), DrivenWheel<DLWheel>);
        }
        for (int i = 0; i < Slots; ++i) {
            const std::string d = "DriveIn.d" + num(i) + ".", o = "DriveOut.d" + num(i) + ".";
            FMU_AddFields(c, In, d.c_str(), "", i * sizeof(R::DriveIn[0]), DriveIn);
            FMU_AddFields(c, Out, o.c_str(), "", i * sizeof(R::DriveOut[0]), DriveOut);
            for (int s = 0; s < Slots; ++s)
                FMU_AddFields(c, Out, o.c_str(), slot(s), i * sizeof(R::DriveOut[0]) + s * sizeof(double), DriveRatio);
        }
        FMU_AddFields(c, Out, "", "", 0, SupportTrqArrays<R>);
        FMU_AddFields(c, Out, "", "", 0, DiffMean);
        FMU_AddConfigStr(c, "PowerTrain.DL.iDiff_mean", "Specifies the driveline mean differential ratio.",
                         "Default is 3.0", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.DL.nDriveSource", "Specifies the number of possible drive sources",
                         "to the driveline.", "Default is 1", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.DL.DriveSourcePos", "Specifies on which position the drive source ds",
                         "is applied.", "Following kinds are supported: NoPosition, Center, Front, Rear, FL, FR, RL, RR",
                         ", Front2, Rear2, RL2, RR2, FL2, FR2, RL3, RR3, RL4, RR4", nullptr);
        for (int i = 1; i < Slots; ++i)
            FMU_AddConfigStr(c, ("PowerTrain.DL.DriveSourcePos" + num(i)).c_str(), nullptr);
    });
    return 0;
}
