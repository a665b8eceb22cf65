// FMU proxy of the open all-wheel power train's drive line (class PTDriveLineXWD): the one
// drive input's torque and inertia and the wheels' motion in, the support torques, the input
// shaft's motion, the wheels' inertias and torques and the power terms out (tDriveLineXWD_IF);
// the mean differential ratio and the drive source's position of the FMU's plug-in info file
// (DriveLineXWD_GetCfgOutIF) reach it as parameters. Power-train step size. New and Delete in
// the test-run start and end threads, Calc in the power train's sub-step.
#include "vehicle/pt/fmu/PT_FMU.h"

#include "core/rt/Model.h"
#include "vehicle/pt/arch/PT_XWD.h"
#include "vehicle/pt/fmu/PT_FMU_Internal.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <type_traits>

namespace {

using namespace ptfmu;
using R = tDriveLineXWD_IF;
using C = tDriveLineXWD_CfgIF;
using Wheel = std::remove_reference_t<decltype(R::WheelOut[0])>;
const char *const Prefix = "PowerTrain.DLXWD";

// The one drive source is drive source 0.
const tFMUField Cfg[] = {{"nWheels", "", I, PTFMU_OFF(C, nWheels)},
                         {"iDiff_mean", "", D, PTFMU_OFF(C, iDiff_mean)},
                         {"ds0.Pos", "", I, PTFMU_OFF(C, Pos)}};
const tFMUField DriveIn[] = {{"DriveIn.Inert_in", "kgm2", D, PTFMU_OFF(R, DriveIn.Inert_in)},
                             {"DriveIn.Trq_in", "Nm", D, PTFMU_OFF(R, DriveIn.Trq_in)}};
const tFMUField WheelIn[] = {{"rot", "rad", D, PTFMU_OFF(R, WheelIn[0].rot)},
                             {"rotv", "rad/s", D, PTFMU_OFF(R, WheelIn[0].rotv)}};
const tFMUField Outputs[] = {{"iDiff_mean", "", D, PTFMU_OFF(R, iDiff_mean)},
                             {"DriveOut.rot_in", "rad", D, PTFMU_OFF(R, DriveOut.rot_in)},
                             {"DriveOut.rotv_in", "rad/s", D, PTFMU_OFF(R, DriveOut.rotv_in)}};

void params(const tGroup &g)
{
    group(g, "CfgIF.", "", 0, Cfg);
}

void *fmu_New(tInfo *inf, tDriveLineXWD_CfgIF *cfg, const char *kindKey)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_PTDriveLineXWD, kindKey, Prefix);
    if (fmu == nullptr || DriveLineXWD_GetCfgOutIF(FMU_GetPluginfo(fmu), cfg, FMU_GetName(fmu)) != 0)
        return nullptr;
    return FMUSlave_NewWithCopy(fmu, Prefix, inf, powerTrain.FMUStep, cfg, sizeof *cfg,
                                "DriveLineXWD: Out of memory.", bindWith<params>);
}

} // namespace

int PTDriveLineXWD_Register_FMU(void)
{
    const int c = ModelClass_PTDriveLineXWD;
    if (FMUSlave_RegisterProxy(c, Model_Op(fmu_New), Model_Op(FMUSlave_CalcProxy<R>))) return 0;
    FMU_DeferFields(c, [](int c) {
        addParams(c, params);
        FMU_AddFields(c, In, "", "", 0, DriveIn);
        addSlotEntries(c, In, "WheelIn.", ".", 0, sizeof(R::WheelIn[0]), WheelIn);
        FMU_AddFields(c, Out, "", "", 0, SupportTrq<R>);
        FMU_AddFields(c, Out, "", "", 0, Outputs);
        addSlotEntries(c, Out, "WheelOut.", ".", PTFMU_OFF(R, WheelOut), sizeof(R::WheelOut[0]), XWDWheel<Wheel>);
        FMU_AddFields(c, Out, "PowerDelta.", "", PTFMU_OFF(R, PowerDelta), XWDPower<decltype(R::PowerDelta)>);
        FMU_AddConfigStr(c, "PowerTrain.DL.iDiff_mean", "Specifies the driveline mean differential ratio.",
                         "Default is 3.0", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.DL.DriveSourcePos", "Specifies on which position the drive source ds",
                         "is applied.", "Following kinds are supported: NoPosition,Center, Front, Rear, FL, FR, RL, RR",
                         "Front2, Rear2, RL2, RR2, FL2, FR2, RL3, RR3, RL4, RR4", nullptr);
    });
    return 0;
}
