// FMU proxies of the brake's five classes: the whole brake (class Brake, on tBrake: pedal,
// park brake and regeneration in, brake torques and regeneration targets out), the two halves
// of the hydraulic brake kind "Hyd", its system (class HydBrakeSystem, on tHydBrakeSys_IF) and
// its control unit (class HydBrakeControl, on tHydBrakeCU_IF), and the two halves of the air
// brake kind "Air", its system (class AirBrakeSystem, on tAirBrakeSys_IF) and its control unit
// (class AirBrakeControl, on tAirBrakeCU_IF); each pair's vocabularies mirror each other. The
// configuration reaches the FMU as "CfgIF." parameters bound to the instance's copy. New and
// Delete in the test-run start and end threads; Calc in the cycle or the brake's job, on the
// record handed to it; nothing here allocates per cycle.
#include "vehicle/fmu/Vhcl_FMU.h"

#include "core/dict/DataDict.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "cosim/fmi/FMU.h"
#include "cosim/fmi/FMUSlave.h"
#include "vehicle/brake/AirBrake.h"
#include "vehicle/brake/Brake.h"

#include <cstddef>
#include <string>

namespace {

constexpr int D = DDict_Double, I = DDict_Int;
constexpr int In = FMU_IFVar_In, Out = FMU_IFVar_Out, Par = FMU_IFVar_Param;

#define F(rec, field) (int)offsetof(rec, field)

// ---- class Brake ----

const tFMUField BrakeCfg[] = {{"VehicleClassId", "", I, F(tBrakeCfgIF, VehicleClassId)},
                              {"VhclNo", "", I, F(tBrakeCfgIF, VhclNo)},
                              {"nWheels", "", I, F(tBrakeCfgIF, nWheels)}};
const tFMUField BrakeIn[] = {{"T_env", "K", D, F(tBrake, T_env)},
                             {"Pedal", "", D, F(tBrake, Pedal)},
                             {"Park", "", D, F(tBrake, Park)}};
// Per wheel slot (the slot's name after the point, its element at slot x 8 bytes).
const tFMUField BrakeSlotIn[] = {{"Trq_Reg_max.", "Nm", D, F(tBrake, Trq_Reg_max)},
                                 {"Trq_Reg.", "Nm", D, F(tBrake, Trq_Reg)}};
const tFMUField BrakeSlotOut[] = {{"Trq_WB.", "Nm", D, F(tBrake, Trq_WB)},
                                  {"Trq_PB.", "Nm", D, F(tBrake, Trq_PB)},
                                  {"Trq_Reg_trg.", "Nm", D, F(tBrake, Trq_Reg_trg)}};
const tFMUField BrakeDriveSrc[] = {{"Trq_DriveSrc_trg.d", "Nm", D, F(tBrake, Trq_DriveSrc_trg)}};

// ---- classes HydBrakeSystem and HydBrakeControl ----

const tFMUField HydCfg[] = {{"VehicleClassId", "", I, F(tHydBrakeCfgIF, VehicleClassId)},
                            {"VhclNo", "", I, F(tHydBrakeCfgIF, VhclNo)},
                            {"nWheels", "", I, F(tHydBrakeCfgIF, nWheels)},
                            {"BrakeKind", "", I, F(tHydBrakeCfgIF, BrakeKind)}};

// The system's state that the control unit reads: outputs of the one, inputs of the other.
template <class R>
constexpr tFMUField HydState[] = {{"Rel_SW", "", I, F(R, Rel_SW)},
                                  {"pMC", "bar", D, F(R, pMC)},
                                  {"pMC_2nd", "bar", D, F(R, pMC_2nd)},
                                  {"PuRetVolt", "V", D, F(R, PuRetVolt)},
                                  {"PedFrc", "N", D, F(R, PedFrc)},
                                  {"PedTravel", "m", D, F(R, PedTravel)},
                                  {"PistTravel", "m", D, F(R, PistTravel)},
                                  {"DiaphTravel", "m", D, F(R, DiaphTravel)}};
template <class R>
constexpr tFMUField HydBooster[] = {{"rot", "rad", D, F(R, rot)},
                                    {"rotv", "rad/s", D, F(R, rotv)},
                                    {"Trq", "Nm", D, F(R, Trq)},
                                    {"p_PresBooster", "bar", D, F(R, p_PresBooster)}};
// The control unit's commands to the system: outputs of the one, inputs of the other.
template <class R>
constexpr tFMUField HydCmdValve[] = {{"Valve.V_", "", D, F(R, Valve)}};
template <class R>
constexpr tFMUField HydCmd[] = {{"PumpCtrl", "", D, F(R, PumpCtrl)},
                                {"BooSignal", "", D, F(R, BooSignal)}};
template <class R>
constexpr tFMUField HydTarget[] = {{"p_trg", "bar", D, F(R, p_trg)}, {"Trq_trg", "Nm", D, F(R, Trq_trg)}};
template <class R>
constexpr tFMUField HydDriver[] = {{"T_env", "K", D, F(R, T_env)},
                                   {"Pedal", "", D, F(R, Pedal)},
                                   {"Park", "", D, F(R, Park)}};

// ---- classes AirBrakeSystem and AirBrakeControl ----

// Their vocabularies are published without units, but for the wheel-brake and park-brake torques
// the control unit reads (Nm); the FMUs made for them declare the units of their own variables.

template <class C>
constexpr tFMUField AirCfg[] = {{"VehicleClassId", "", I, F(C, VehicleClassId)},
                                {"VhclNo", "", I, F(C, VhclNo)},
                                {"nWheels", "", I, F(C, nWheels)},
                                {"BrakeKind", "", I, F(C, BrakeKind)}};
// What the control unit hands the system, and the load signal.
template <class R>
constexpr tFMUField AirDriver[] = {{"T_env", "", D, F(R, T_env)},
                                   {"Pedal", "", D, F(R, Pedal)},
                                   {"Park", "", D, F(R, Park)},
                                   {"qALBValve", "", D, F(R, qALBValve)}};
// The system's foot-valve circuits (the control unit reads them a cycle later).
template <class R>
constexpr tFMUField AirFootValve[] = {{"p_FV.Front", "", D, F(R, p_FV.Front)},
                                      {"p_FV.Rear", "", D, F(R, p_FV.Rear)}};
// The control unit's valve commands.
constexpr tFMUField AirValves[] = {{"Valve.F_Inlet", "", D, F(tAirBrakeCU_IF, Valve.F_Inlet)},
                                   {"Valve.R_Inlet", "", D, F(tAirBrakeCU_IF, Valve.R_Inlet)},
                                   {"Valve.F_Outlet", "", D, F(tAirBrakeCU_IF, Valve.F_Outlet)},
                                   {"Valve.R_Outlet", "", D, F(tAirBrakeCU_IF, Valve.R_Outlet)}};

// Each element i of an array row as "<name><i>" at i x 8 bytes.
template <int N>
void addEach(int c, int dir, int n, const tFMUField (&rows)[N])
{
    for (int i = 0; i < n; ++i)
        FMU_AddFields(c, dir, "", std::to_string(i).c_str(), i * (int)sizeof(double), rows);
}
// Each wheel slot s of the rows as "<name><slot>" at s x 8 bytes.
template <int N>
void addSlots(int c, int dir, int s, const tFMUField (&rows)[N])
{
    FMU_AddFields(c, dir, "", FMU_WheelSlotName[s], s * (int)sizeof(double), rows);
}
// The free control signals "<name>_<i>" of an array of HydBrake_nCtrl doubles.
void addCtrl(int c, int dir, const char *name, int offset)
{
    const tFMUField row[] = {{"", "", D, offset}};
    for (int i = 0; i < HydBrake_nCtrl; ++i)
        FMU_AddFields(c, dir, (std::string(name) + "_").c_str(), std::to_string(i).c_str(),
                      i * (int)sizeof(double), row);
}

void bindBrake(tFMUSlave *s, void *copy)
{
    FMUSlave_BindFields(s, "CfgIF.", "", copy, BrakeCfg);
}
void bindHyd(tFMUSlave *s, void *copy)
{
    FMUSlave_BindFields(s, "CfgIF.", "", copy, HydCfg);
}

void bindAirSys(tFMUSlave *s, void *copy)
{
    FMUSlave_BindFields(s, "CfgIF.", "", copy, AirCfg<tAirBrakeSysCfgIF>);
}
void bindAirCU(tFMUSlave *s, void *copy)
{
    FMUSlave_BindFields(s, "CfgIF.", "", copy, AirCfg<tAirBrakeCUCfgIF>);
}

void *fmu_New(tInfo *inf, tBrakeCfgIF *cfg, const char *kindKey)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_Brake, kindKey, "Brake");
    if (fmu == nullptr) return nullptr;
    return FMUSlave_NewWithCopy(fmu, "Brake", inf, SimCore.DeltaT, cfg, sizeof *cfg,
                                "Brake: Out of memory.", bindBrake);
}

void *fmuHydSys_New(tInfo *inf, tHydBrakeCfgIF *cfg, const char *kindKey)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_HydBrakeSystem, kindKey, "Brake.System");
    if (fmu == nullptr) return nullptr;
    if (HydBrakeSystem_GetCfgOutIF(FMU_GetPluginfo(fmu), cfg, FMU_GetName(fmu)) != 0) return nullptr;
    return FMUSlave_NewWithCopy(fmu, "Brake.System", inf, SimCore.DeltaT, cfg, sizeof *cfg,
                                "HydBrake: Out of memory.", bindHyd);
}

void *fmuHydCtrl_New(tInfo *inf, tHydBrakeCfgIF *cfg, const char *kindKey)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_HydBrakeControl, kindKey, "Brake.Control");
    if (fmu == nullptr) return nullptr;
    return FMUSlave_NewWithCopy(fmu, "Brake.Control", inf, SimCore.DeltaT, cfg, sizeof *cfg,
                                "HydBrakeCU: Out of memory.", bindHyd);
}

// The system's static torque maps come from the FMU's plug-in info file, the same map for the
// loaded and the unloaded vehicle.
void *fmuAirSys_New(tInfo *inf, tAirBrakeSysCfgIF *cfg, const char *kindKey)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_AirBrakeSystem, kindKey, "Brake.System");
    if (fmu == nullptr) return nullptr;
    if (AirBrakeSystem_GetCfgOutIF(FMU_GetPluginfo(fmu), cfg, FMU_GetName(fmu)) != 0) return nullptr;
    return FMUSlave_NewWithCopy(fmu, "Brake.System", inf, SimCore.DeltaT, cfg, sizeof *cfg,
                                "AirBrake: Out of memory.", bindAirSys);
}

void *fmuAirCtrl_New(tInfo *inf, tAirBrakeCUCfgIF *cfg, const char *kindKey)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_AirBrakeControl, kindKey, "Brake.Control");
    if (fmu == nullptr) return nullptr;
    return FMUSlave_NewWithCopy(fmu, "Brake.Control", inf, SimCore.DeltaT, cfg, sizeof *cfg,
                                "AirBrakeCU: Out of memory.", bindAirCU);
}

} // namespace

int Brake_Register_FMU(void)
{
    const int c = ModelClass_Brake;
    if (FMUSlave_RegisterProxy(c, Model_Op(fmu_New), Model_Op(FMUSlave_CalcProxy<tBrake>))) return 0;
    FMU_DeferFields(c, [](int c) {
        FMU_AddFields(c, Par, "CfgIF.", "", 0, BrakeCfg);
        FMU_AddFields(c, In, "", "", 0, BrakeIn);
        for (int s = 0; s < HydBrake_nWheelMax; ++s) {
            addSlots(c, In, s, BrakeSlotIn);
            addSlots(c, Out, s, BrakeSlotOut);
        }
        addEach(c, Out, HydBrake_nWheelMax, BrakeDriveSrc);
    });
    return 0;
}

int HydBrakeSys_Register_FMU(void)
{
    using R = tHydBrakeSys_IF;
    const int c = ModelClass_HydBrakeSystem;
    if (FMUSlave_RegisterProxy(c, Model_Op(fmuHydSys_New), Model_Op(FMUSlave_CalcProxy<R>))) return 0;
    FMU_DeferFields(c, [](int c) {
        FMU_AddFields(c, Par, "CfgIF.", "", 0, HydCfg);
        FMU_AddFields(c, In, "", "", 0, HydDriver<R>);
        const tFMUField ext[] = {{"Use_pMCInput", "", I, F(R, Use_pMCInput)},
                                 {"pMC_in", "bar", D, F(R, pMC_in)}};
        FMU_AddFields(c, In, "", "", 0, ext);
        addEach(c, In, HydBrake_nValve, HydCmdValve<R>);
        FMU_AddFields(c, In, "", "", 0, HydCmd<R>);
        addCtrl(c, In, "CtrlIn", F(R, CtrlIn));
        FMU_AddFields(c, In, "", "", 0, HydTarget<R>);
        FMU_AddFields(c, Out, "", "", 0, HydState<R>);
        addCtrl(c, Out, "CtrlOut", F(R, CtrlOut));
        FMU_AddFields(c, Out, "", "", 0, HydBooster<R>);
        const tFMUField wheel[] = {{"Trq_WB.", "Nm", D, F(R, Trq_WB)},
                                   {"Trq_PB.", "Nm", D, F(R, Trq_PB)},
                                   {"pWB.", "bar", D, F(R, pWB)}};
        for (int s = 0; s < HydBrake_nWheelMax; ++s) addSlots(c, Out, s, wheel);
        FMU_AddConfigTxt(c, "Brake.System.Wheel.0.Trq_stat", "One dimensional characteristic mapping for the",
                         "static brake torque at each wheel (absolute value)",
                         "depending on the brake pedal position (0...1).", nullptr);
        for (int i = 1; i < HydBrake_nWheelMax; ++i)
            FMU_AddConfigTxt(c, ("Brake.System.Wheel." + std::to_string(i) + ".Trq_stat").c_str(), nullptr);
        FMU_AddConfigTxt(c, "Brake.System.Ped2pMC", "One dimensional characteristic mapping for the",
                         "static master cylinder pressure depending on", "the brake pedal position (0...1).",
                         nullptr);
    });
    return 0;
}

int HydBrakeCtrl_Register_FMU(void)
{
    using R = tHydBrakeCU_IF;
    const int c = ModelClass_HydBrakeControl;
    if (FMUSlave_RegisterProxy(c, Model_Op(fmuHydCtrl_New), Model_Op(FMUSlave_CalcProxy<R>))) return 0;
    FMU_DeferFields(c, [](int c) {
        FMU_AddFields(c, Par, "CfgIF.", "", 0, HydCfg);
        FMU_AddFields(c, In, "", "", 0, HydDriver<R>);
        FMU_AddFields(c, In, "", "", 0, HydState<R>);
        FMU_AddFields(c, In, "", "", 0, HydBooster<R>);
        addCtrl(c, In, "CtrlIn", F(R, CtrlIn));
        const tFMUField wheelIn[] = {{"Trq_Reg_max.", "Nm", D, F(R, Trq_Reg_max)},
                                     {"Trq_Reg.", "Nm", D, F(R, Trq_Reg)},
                                     {"Trq_WB.", "Nm", D, F(R, Trq_WB)},
                                     {"Trq_PB.", "Nm", D, F(R, Trq_PB)},
                                     {"pWB.", "bar", D, F(R, pWB)}};
        const tFMUField wheelOut[] = {{"Trq_Reg_trg.", "Nm", D, F(R, Trq_Reg_trg)}};
        for (int s = 0; s < HydBrake_nWheelMax; ++s) {
            addSlots(c, In, s, wheelIn);
            addSlots(c, Out, s, wheelOut);
        }
        const tFMUField driveSrc[] = {{"Trq_DriveSrc_trg.d", "Nm", D, F(R, Trq_DriveSrc_trg)}};
        addEach(c, Out, HydBrake_nWheelMax, driveSrc);
        // The unit may change what the driver asks before the system receives it.
        const tFMUField driver[] = {{"Pedal", "", D, F(R, Pedal)}, {"Park", "", D, F(R, Park)}};
        FMU_AddFields(c, Out, "", "", 0, driver);
        addEach(c, Out, HydBrake_nValve, HydCmdValve<R>);
        FMU_AddFields(c, Out, "", "", 0, HydCmd<R>);
        addCtrl(c, Out, "CtrlOut", F(R, CtrlOut));
        FMU_AddFields(c, Out, "", "", 0, HydTarget<R>);
    });
    return 0;
}

int AirBrakeSys_Register_FMU(void)
{
    using R = tAirBrakeSys_IF;
    const int c = ModelClass_AirBrakeSystem;
    if (FMUSlave_RegisterProxy(c, Model_Op(fmuAirSys_New), Model_Op(FMUSlave_CalcProxy<R>))) return 0;
    FMU_DeferFields(c, [](int c) {
        FMU_AddFields(c, Par, "CfgIF.", "", 0, AirCfg<tAirBrakeSysCfgIF>);
        FMU_AddFields(c, In, "", "", 0, AirDriver<R>);
        const tFMUField wheel[] = {{"Trq_WB.", "", D, F(R, Trq_WB)},
                                   {"Trq_PB.", "", D, F(R, Trq_PB)},
                                   {"pWB.", "", D, F(R, pWB)}};
        for (int s = 0; s < HydBrake_nWheelMax; ++s) addSlots(c, Out, s, wheel);
        // The key the system's reader takes (AirBrakeSystem_GetCfgOutIF): one map serves both
        // load states.
        FMU_AddConfigTxt(c, "Brake.System.Wheel.0.Trq_stat", "One dimensional characteristic mapping for the",
                         "static brake torque at each wheel (absolute value), loaded and unloaded",
                         "depending on the brake pedal position (0...1).", nullptr);
        for (int i = 1; i < HydBrake_nWheelMax; ++i)
            FMU_AddConfigTxt(c, ("Brake.System.Wheel." + std::to_string(i) + ".Trq_stat").c_str(), nullptr);
    });
    return 0;
}

int AirBrakeCtrl_Register_FMU(void)
{
    using R = tAirBrakeCU_IF;
    const int c = ModelClass_AirBrakeControl;
    if (FMUSlave_RegisterProxy(c, Model_Op(fmuAirCtrl_New), Model_Op(FMUSlave_CalcProxy<R>))) return 0;
    FMU_DeferFields(c, [](int c) {
        FMU_AddFields(c, Par, "CfgIF.", "", 0, AirCfg<tAirBrakeCUCfgIF>);
        FMU_AddFields(c, In, "", "", 0, AirDriver<R>);
        FMU_AddFields(c, In, "", "", 0, AirFootValve<R>);
        const tFMUField wheelIn[] = {{"Trq_Reg_max.", "", D, F(R, Trq_Reg_max)},
                                     {"Trq_Reg.", "", D, F(R, Trq_Reg)},
                                     {"Trq_WB.", "Nm", D, F(R, Trq_WB)},
                                     {"Trq_PB.", "Nm", D, F(R, Trq_PB)},
                                     {"p_WB.", "", D, F(R, p_WB)}};
        for (int s = 0; s < HydBrake_nWheelMax; ++s) addSlots(c, In, s, wheelIn);
        // "Trg_Reg_trg" as the FMUs made for this class spell it.
        const tFMUField wheelOut[] = {{"Trg_Reg_trg.", "", D, F(R, Trq_Reg_trg)}};
        for (int s = 0; s < HydBrake_nWheelMax; ++s) addSlots(c, Out, s, wheelOut);
        // The unit may change what the driver asks before the system receives it.
        const tFMUField driver[] = {{"Pedal", "", D, F(R, Pedal)}, {"Park", "", D, F(R, Park)}};
        FMU_AddFields(c, Out, "", "", 0, driver);
        FMU_AddFields(c, Out, "", "", 0, AirValves);
    });
    return 0;
}
