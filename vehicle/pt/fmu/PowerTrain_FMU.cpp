// FMU proxy of the whole power train (class PowerTrain): the driver's and the controllers'
// commands and the wheels' torques in, the operation state, the gear, the engine speed, the
// support torques and the wheels' motion and torques out (tPowerTrainIF); the configuration
// (wheels, inertias, gears, kinds and speeds of the FMU's plug-in info file,
// PowerTrain_GetCfgOutIF) reaches it as parameters. Simulation step size. While the simulation
// is not in state Simulate, "PowerTrain.Idle.UsePseudoOpState" of the vehicle data set makes
// the power train's target operation state stand in for the FMU's. New and Delete in the
// test-run start and end threads, Calc in the cycle; nothing here allocates per cycle.
#include "vehicle/pt/fmu/PT_FMU.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/pt/fmu/PT_FMU_Internal.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

namespace {

using namespace ptfmu;
using R = tPowerTrainIF;
using C = tPowerTrainCfgIF;
const char *const Prefix = "PowerTrain";

// What an instance keeps: the configuration's copy, and whether the operation state is the
// power train's own outside state Simulate.
struct tCtx {
    tPowerTrainCfgIF Cfg;
    int UsePseudoOpState;
};

const tFMUField CfgWheels[] = {{"nWheels", "", I, PTFMU_OFF(C, nWheels)}};
const tFMUField CfgIyy[] = {{".Iyy", "kgm2", D, PTFMU_OFF(C, Iyy)}}; // "CfgIF.<slot>.Iyy"
const tFMUField CfgRest[] = {{"WheelRadius", "m", D, PTFMU_OFF(C, WheelRadius)},
                             {"Aero_Frcx", "N", D, PTFMU_OFF(C, Aero_Frcx)},
                             {"StartEngineWithSST", "", I, PTFMU_OFF(C, StartEngineWithSST)},
                             {"PTKind", "", I, PTFMU_OFF(C, PTKind)},
                             {"GBKind", "", I, PTFMU_OFF(C, GBKind)},
                             {"nFGears", "", I, PTFMU_OFF(C, nFGears)},
                             {"nBGears", "", I, PTFMU_OFF(C, nBGears)},
                             {"DL_iDiff_mean", "", D, PTFMU_OFF(C, DL_iDiff_mean)},
                             {"Engine_rotv_max", "rad/s", D, PTFMU_OFF(C, Engine_rotv_max)},
                             {"Engine_rotv_idle", "rad/s", D, PTFMU_OFF(C, Engine_rotv_idle)},
                             {"Velocity_max", "m/s", D, PTFMU_OFF(C, Velocity_max)}};

const tFMUField DriveSrcIn[] = {{".Trq_trg", "Nm", D, PTFMU_OFF(R, DriveSrcIn)}}; // "DriveSrcIn.d<i>.Trq_trg"
const tFMUField WheelIn[] = {{"Trq_Brake", "Nm", D, PTFMU_OFF(R, WheelIn[0].Trq_Brake)},
                             {"Trq_BrakeReg_trg", "Nm", D, PTFMU_OFF(R, WheelIn[0].Trq_BrakeReg_trg)},
                             {"Trq_T2W", "Nm", D, PTFMU_OFF(R, WheelIn[0].Trq_T2W)},
                             {"Trq_WhlBearing", "Nm", D, PTFMU_OFF(R, WheelIn[0].Trq_WhlBearing)}};
const tFMUField WheelRegen[] = {{"Trq_BrakeReg", "Nm", D, PTFMU_OFF(tPTWheelOut, Trq_BrakeReg)},
                                {"Trq_BrakeReg_max", "Nm", D, PTFMU_OFF(tPTWheelOut, Trq_BrakeReg_max)}};
const tFMUField State[] = {{"Ignition", "", I, PTFMU_OFF(R, Ignition)},
                           {"OperationState", "", I, PTFMU_OFF(R, OperationState)},
                           {"OperationError", "", I, PTFMU_OFF(R, OperationError)},
                           {"GearNo", "", I, PTFMU_OFF(R, GearNo)},
                           {"Engine_rotv", "rad/s", D, PTFMU_OFF(R, Engine_rotv)}};
const tFMUField DiffMean[] = {{"DL_iDiff_mean", "", D, PTFMU_OFF(R, DL_iDiff_mean)}};

void params(const tGroup &g)
{
    group(g, "CfgIF.", "", 0, CfgWheels);
    for (int s = 0; s < Slots; ++s) group(g, tName("CfgIF.", slot(s)), "", s * sizeof(double), CfgIyy);
    group(g, "CfgIF.", "", 0, CfgRest);
}

void *fmu_New(tInfo *inf, tPowerTrainCfgIF *cfg, const char *kindKey)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_PowerTrain, kindKey, Prefix);
    if (fmu == nullptr || PowerTrain_GetCfgOutIF(FMU_GetPluginfo(fmu), cfg, FMU_GetName(fmu)) != 0)
        return nullptr;
    tCtx ctx{*cfg, SimCore.VhclInf != nullptr
                       ? iGetIntOpt(SimCore.VhclInf, "PowerTrain.Idle.UsePseudoOpState", 0)
                       : 0};
    return FMUSlave_NewWithCopy(fmu, Prefix, inf, SimCore.DeltaT, &ctx, sizeof ctx,
                                "PowerTrain: Out of memory.", bindWith<params>);
}

int fmu_Calc(void *instance, tPowerTrainIF *IF, double dt)
{
    auto *s = static_cast<tFMUSlave *>(instance);
    if (FMUSlave_Calc(s, dt, IF) != 0) return -1;
    const auto *ctx = static_cast<const tCtx *>(FMUSlave_GetContext(s));
    if (ctx->UsePseudoOpState != 0 && SimCore.State != SCState_Simulate)
        IF->OperationState = PowerTrain_TargetOperationState();
    return 0;
}

} // namespace

int PowerTrain_Register_FMU(void)
{
    const int c = ModelClass_PowerTrain;
    if (FMUSlave_RegisterProxy(c, Model_Op(fmu_New), Model_Op(fmu_Calc))) return 0;
    FMU_DeferFields(c, [](int c) {
        addParams(c, params);
        addDriver<R>(c);
        for (int i = 0; i < Slots; ++i)
            FMU_AddFields(c, In, ("DriveSrcIn.d" + num(i)).c_str(), "", i * sizeof(double), DriveSrcIn);
        for (int s = 0; s < Slots; ++s) {
            const int base = s * sizeof(tPTWheelIn);
            FMU_AddFields(c, In, (std::string("WheelIn.") + slot(s) + ".").c_str(), "", base, WheelIn);
            const std::string out = std::string("WheelOut.") + slot(s) + ".";
            const int at = PTFMU_OFF(R, WheelOut) + s * sizeof(tPTWheelOut);
            FMU_AddFields(c, Out, out.c_str(), "", at, DrivenWheel<tPTWheelOut>);
            FMU_AddFields(c, Out, out.c_str(), "", at, WheelRegen);
        }
        FMU_AddFields(c, Out, "", "", 0, State);
        FMU_AddFields(c, Out, "", "", 0, SupportTrqArrays<R>);
        FMU_AddFields(c, Out, "", "", 0, DiffMean);
        FMU_AddConfigStr(c, "PowerTrain.PTKind", "Specifies the kind of the powertrain model.",
                         "Following kinds are supported: Generic,", "HEV_Parallel_P1, HEV_Parallel_P2, HEV_AxleSplit,",
                         "HEV_PowerSplit, HEV_Serial, HEV_Any, BEV.", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Control.StartEngineWithSST", "Control element for switching operation states:",
                         "1 = switch operation states with start button", "0 = switch operation states with key only",
                         "Default is 1", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Control.Velocity_max", "Specifies the vehicle maximum possible velocity",
                         "for instruments.", "Default is 260km/h", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Engine.rotv_idle", "Specifies the engine idle speed of the engine.",
                         "Default is 800rpm", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Engine.rotv_max", "Specifies the engine maximum speed of the engine.",
                         "Default is 8000rpm", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Gearbox.0.GBKind", "Specifies the kind of the gearbox.",
                         "Following kinds are supported: NoGearbox,", "Manual, AutoWithManual, AutoNoManual.", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Gearbox.0.iForwardGears", "State the transmission ratio for every single",
                         "forward gear of the gearbox. Only required if", "manual gearbox or automatic gearbox with manual",
                         "gear target are used.", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Gearbox.0.iBackwardGears", "State the transmission ratio for every single",
                         "backward gear of the gearbox. Only required if", "manual gearbox or automatic gearbox with manual",
                         "gear target are used.", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.DL.iDiff_mean", "Specifies the driveline mean differential ratio.",
                         "Default is 3.0", nullptr);
    });
    return 0;
}
