// FMU proxy of the power-train control (class PTControl): the driver's commands and the state
// of every component in, the operation state, the strategy mode and the targets of engine,
// machines, clutches, gear boxes, battery cooling, supply and regenerative braking out
// (tPTControlIF); the power train's configuration, with the start-button mode and the top
// speed of the FMU's plug-in info file (PTControl_GetCfgOutIF), reaches it as parameters.
// Simulation step size. New and Delete in the test-run start and end threads, Calc in the
// cycle or the control's job; nothing here allocates per cycle.
#include "vehicle/pt/fmu/PT_FMU.h"

#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/pt/arch/PT_Control.h"
#include "vehicle/pt/fmu/PT_FMU_Internal.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

namespace {

using namespace ptfmu;
using R = tPTControlIF;
using C = tPTControlCfgIF;
const char *const Prefix = "PowerTrain.Control";

// The counts are declared with nClutch before nGearbox; each is bound to its own field.
const tFMUField CfgCounts[] = {{"PTKind", "", I, PTFMU_OFF(C, PTKind)},
                               {"ClKind", "", I, PTFMU_OFF(C, ClKind)},
                               {"nMotor", "", I, PTFMU_OFF(C, nMotor)},
                               {"nClutch", "", I, PTFMU_OFF(C, nClutch)},
                               {"nGearbox", "", I, PTFMU_OFF(C, nGearbox)},
                               {"nPlanetGear", "", I, PTFMU_OFF(C, nPlanetGear)},
                               {"nWheels", "", I, PTFMU_OFF(C, nWheels)}};
// The offset is that of element 0, and params adds i * sizeof(DriveSource[0]) to reach the others:
// for i = 2 the base is two elements, which lands on DriveSource[2].Pos. The name starts with the
// dot because the group name ends with the bare number.
const tFMUField CfgPos[] = {{".Pos", "", I, PTFMU_OFF(C, DriveSource[0].Pos)}}; // "CfgIF.DriveSource.ds<i>.Pos"
// Apart from CfgCounts, though both go under "CfgIF.", because params adds the drive sources'
// positions between the two.
const tFMUField CfgVehicle[] = {{"WheelRadius", "m", D, PTFMU_OFF(C, WheelRadius)},
                                {"Aero_Frcx", "N", D, PTFMU_OFF(C, Aero_Frcx)},
                                {"DL_iDiff_mean", "", D, PTFMU_OFF(C, DL_iDiff_mean)}};
// Offsets count from the start of the whole configuration and already contain Engine, so params
// passes base 0; adding the offset of Engine there would count it twice.
const tFMUField CfgEngine[] = {{"Fuel_l2kWh", "kWh/l", D, PTFMU_OFF(C, Engine.Fuel_l2kWh)},
                               {"rotv_max", "rad/s", D, PTFMU_OFF(C, Engine.rotv_max)},
                               {"rotv_idle", "rad/s", D, PTFMU_OFF(C, Engine.rotv_idle)},
                               {"rotv_opt", "rad/s", D, PTFMU_OFF(C, Engine.rotv_opt)}};
// Offsets count from the start of one tPTCtrlMotorCfg, so the table serves the ISG and every motor
// slot, and the caller has to supply the base of the record meant.
const tFMUField CfgMachine[] = {{"CtrlMode", "", I, PTFMU_OFF(tPTCtrlMotorCfg, CtrlMode)},
                                {"Level", "", I, PTFMU_OFF(tPTCtrlMotorCfg, Level)},
                                {"Ratio", "", D, PTFMU_OFF(tPTCtrlMotorCfg, Ratio)},
                                {"rotv_Mot_max", "rad/s", D, PTFMU_OFF(tPTCtrlMotorCfg, rotv_Mot_max)},
                                {"rotv_Gen_max", "rad/s", D, PTFMU_OFF(tPTCtrlMotorCfg, rotv_Gen_max)},
                                {"nPolePairs", "", I, PTFMU_OFF(tPTCtrlMotorCfg, nPolePairs)},
                                {"L_d", "Vs/A", D, PTFMU_OFF(tPTCtrlMotorCfg, L_d)},
                                {"L_q", "Vs/A", D, PTFMU_OFF(tPTCtrlMotorCfg, L_q)},
                                {"Psi_PM", "Vs", D, PTFMU_OFF(tPTCtrlMotorCfg, Psi_PM)}};
const tFMUField CfgRest[] = {{"PlanetGear.Ratio", "", D, PTFMU_OFF(C, PlanetGear.Ratio)},
                             {"StartEngineWithSST", "", I, PTFMU_OFF(C, StartEngineWithSST)},
                             {"Velocity_max", "m/s", D, PTFMU_OFF(C, Velocity_max)}};

// Engine_on carries its full dotted name and an offset from R. It joins the fields that
// EngineState adds under the same "EngineIn." prefix.
const tFMUField EngineIn[] = {{"ECU_Status", "", I, PTFMU_OFF(R, ECU_Status)},
                              {"EngineIn.Engine_on", "", I, PTFMU_OFF(R, EngineIn.Engine_on)}};
const tFMUField MCUStatus[] = {{"MCU_Status", "", I, PTFMU_OFF(R, MCU_Status)}};
const tFMUField TCUStatus[] = {{"TCU_Status", "", I, PTFMU_OFF(R, TCU_Status)}};
const tFMUField BCUStatus[] = {{"BCU_Status", "", I, PTFMU_OFF(R, BCU_Status)}};
// Here, and in DriveSrcIn and WheelOut, the offset is that of element 0 in R. The calls that use
// these tables therefore pass base 0 and only the element size as the stride.
const tFMUField WheelIn[] = {{"Trq_BrakeReg_trg", "Nm", D, PTFMU_OFF(R, WheelIn[0].Trq_BrakeReg_trg)}};
const tFMUField DriveSrcIn[] = {{"Trq_trg", "Nm", D, PTFMU_OFF(R, DriveSrcIn[0].Trq_trg)}};

const tFMUField State[] = {{"OperationState", "", I, PTFMU_OFF(R, OperationState)},
                           {"OperationError", "", I, PTFMU_OFF(R, OperationError)},
                           {"StrategyMode", "", I, PTFMU_OFF(R, StrategyMode)},
                           {"Ignition", "", I, PTFMU_OFF(R, Ignition)}};
const tFMUField SupplyOut[] = {{"PwrSupplyOut.Pwr_HV1toLV_trg", "W", D, PTFMU_OFF(R, PwrSupplyOut.Pwr_HV1toLV_trg)}};
const tFMUField WheelOut[] = {{"Trq_BrakeReg", "Nm", D, PTFMU_OFF(R, WheelOut[0].Trq_BrakeReg)},
                              {"Trq_BrakeReg_max", "Nm", D, PTFMU_OFF(R, WheelOut[0].Trq_BrakeReg_max)}};

using GBCfg = std::remove_reference_t<decltype(C::Gearbox[0])>;

// One list for two uses: addParams takes it when the fields are declared, bindWith when an
// instance is made. A name or offset changed here changes in both, so the two cannot drift apart.
void params(const tGroup &g)
{
    group(g, "CfgIF.", "", 0, CfgCounts);
    // The loops run over all Slots, not over nMotor or nGearbox, as the set of names is declared
    // before any configuration is there to give the counts.
    for (int i = 0; i < Slots; ++i)
        group(g, tName("CfgIF.DriveSource.ds", i), "", i * sizeof(C::DriveSource[0]), CfgPos);
    group(g, "CfgIF.", "", 0, CfgVehicle);
    group(g, "CfgIF.BattLV.", "", PTFMU_OFF(C, BattLV), BattCfg<tPTBatteryCfg>);
    group(g, "CfgIF.BattHV.", "", PTFMU_OFF(C, BattHV), BattCfg<tPTBatteryCfg>);
    group(g, "CfgIF.Engine.", "", 0, CfgEngine);
    group(g, "CfgIF.ISG.", "", PTFMU_OFF(C, ISG), CfgMachine);
    for (int i = 0; i < Slots; ++i) group(g, tName("CfgIF.Motor.m", i, "."), "", PTFMU_AT(C, Motor, i), CfgMachine);
    for (int i = 0; i < Slots; ++i)
        group(g, tName("CfgIF.Gearbox.", i, "."), "", PTFMU_AT(C, Gearbox, i), GearboxCfg<GBCfg>);
    group(g, "CfgIF.", "", 0, CfgRest);
}

// cfg is the caller's record and is changed here: the values from the plug-in info file must be in
// it before it is handed on with its size. A nullptr result means that no instance was made.
void *fmu_New(tInfo *inf, tPTControlCfgIF *cfg, const char *kindKey)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_PTControl, kindKey, Prefix);
    // The null test has to stay first, since the || then keeps FMU_GetPluginfo and FMU_GetName
    // from being called without an FMU.
    if (fmu == nullptr || PTControl_GetCfgOutIF(FMU_GetPluginfo(fmu), cfg, FMU_GetName(fmu)) != 0)
        return nullptr;
    return FMUSlave_NewWithCopy(fmu, Prefix, inf, SimCore.DeltaT, cfg, sizeof *cfg,
                                "PTControl: Out of memory.", bindWith<params>);
}

using GBIn = std::remove_reference_t<decltype(R::GearboxIn[0])>;
using GBOut = std::remove_reference_t<decltype(R::GearboxOut[0])>;

// All bases are offsets into R, the type that FMUSlave_CalcProxy is instantiated with in the
// registration. A table written for a nested record needs that record's offset as its base, a
// table written for R needs 0.
void inputs(int c)
{
    // The operation state machine's proxy uses the same template with its own record, so a change
    // to the driver's fields reaches both.
    addDriver<R>(c);
    FMU_AddFields(c, In, "", "", 0, EngineIn);
    FMU_AddFields(c, In, "EngineIn.", "", PTFMU_OFF(R, EngineIn), EngineState<decltype(R::EngineIn)>);
    FMU_AddFields(c, In, "", "", 0, MCUStatus);
    FMU_AddFields(c, In, "ISGIn.", "", PTFMU_OFF(R, ISGIn), MachineState<tPTCtrlMotorIn>);
    // i_M2W is an array within the record, so its values are added one by one under their own
    // prefix, with the array's offset as base.
    addSlotValues(c, In, "ISGIn.i_M2W.", "", PTFMU_OFF(R, ISGIn.i_M2W));
    for (int i = 0; i < Slots; ++i) {
        const std::string p = "MotorIn.m" + num(i) + ".";
        FMU_AddFields(c, In, p.c_str(), "", PTFMU_AT(R, MotorIn, i), MachineState<tPTCtrlMotorIn>);
        // Two offsets add up here: that of motor i in R and that of i_M2W within one
        // tPTCtrlMotorIn.
        addSlotValues(c, In, p + "i_M2W.", "", PTFMU_AT(R, MotorIn, i) + PTFMU_OFF(tPTCtrlMotorIn, i_M2W));
    }
    FMU_AddFields(c, In, "", "", 0, TCUStatus);
    // The flat clutch records need only a base, a stride and a count. The gear boxes below are
    // looped by hand because each holds two further clutch records.
    addEntries(c, In, "ClutchIn.", ".", PTFMU_OFF(R, ClutchIn), sizeof(tPTCtrlClutchIn), Slots,
               ClutchState<tPTCtrlClutchIn>);
    for (int i = 0; i < Slots; ++i) {
        const std::string p = "GearboxIn." + num(i) + ".";
        const int base = PTFMU_AT(R, GearboxIn, i);
        FMU_AddFields(c, In, p.c_str(), "", base, GearboxState<GBIn>);
        // The joined prefix is a temporary that ends with this statement, so its text can be used
        // only during the call.
        FMU_AddFields(c, In, (p + "Clutch.").c_str(), "", base + PTFMU_OFF(GBIn, Clutch),
                      ClutchState<tPTCtrlClutchIn>);
        FMU_AddFields(c, In, (p + "Clutch_dis.").c_str(), "", base + PTFMU_OFF(GBIn, Clutch_dis),
                      ClutchState<tPTCtrlClutchIn>);
    }
    FMU_AddFields(c, In, "", "", 0, BCUStatus);
    FMU_AddFields(c, In, "BattLVIn.", "", PTFMU_OFF(R, BattLVIn), BattState<tPTCtrlBattIn>);
    FMU_AddFields(c, In, "BattHVIn.", "", PTFMU_OFF(R, BattHVIn), BattState<tPTCtrlBattIn>);
    FMU_AddFields(c, In, "PwrSupplyIn.", "", PTFMU_OFF(R, PwrSupplyIn), SupplyState<tPTPwrSupplyIF>);
    addSlotEntries(c, In, "WheelIn.", ".", 0, sizeof(R::WheelIn[0]), WheelIn);
    addEntries(c, In, "DriveSrcIn.", ".", 0, sizeof(R::DriveSrcIn[0]), Slots, DriveSrcIn);
}

void outputs(int c)
{
    FMU_AddFields(c, Out, "", "", 0, State);
    FMU_AddFields(c, Out, "EngineOut.", "", PTFMU_OFF(R, EngineOut), EngineTarget<decltype(R::EngineOut)>);
    using BattOut = decltype(R::BattLVOut);
    // BattOut is the type of BattLVOut but gives the offsets for BattHVOut too, which holds only
    // while both members have the same type.
    FMU_AddFields(c, Out, "BattLVOut.", "", PTFMU_OFF(R, BattLVOut), BattTarget<BattOut>);
    FMU_AddFields(c, Out, "BattHVOut.", "", PTFMU_OFF(R, BattHVOut), BattTarget<BattOut>);
    FMU_AddFields(c, Out, "ISGOut.", "", PTFMU_OFF(R, ISGOut), MachineTarget<tPTCtrlMotorOut>);
    addEntries(c, Out, "MotorOut.m", ".", PTFMU_OFF(R, MotorOut), sizeof(tPTCtrlMotorOut), Slots,
               MachineTarget<tPTCtrlMotorOut>);
    addEntries(c, Out, "ClutchOut.", ".", PTFMU_OFF(R, ClutchOut), sizeof(tPTCtrlClutchOut), Slots,
               ClutchTarget<tPTCtrlClutchOut>);
    for (int i = 0; i < Slots; ++i) {
        const std::string p = "GearboxOut." + num(i) + ".";
        const int base = PTFMU_AT(R, GearboxOut, i);
        FMU_AddFields(c, Out, p.c_str(), "", base, GearboxTarget<GBOut>);
        // The gear box's clutch targets have a record type of their own, tPTCtrlGBClutchOut,
        // unlike the input side, where tPTCtrlClutchIn serves both kinds of clutch. The table has
        // to be instantiated with the matching type to get the right offsets.
        FMU_AddFields(c, Out, (p + "Clutch.").c_str(), "", base + PTFMU_OFF(GBOut, Clutch),
                      ClutchTarget<tPTCtrlGBClutchOut>);
        FMU_AddFields(c, Out, (p + "Clutch_dis.").c_str(), "", base + PTFMU_OFF(GBOut, Clutch_dis),
                      ClutchTarget<tPTCtrlGBClutchOut>);
    }
    FMU_AddFields(c, Out, "", "", 0, SupplyOut);
    addSlotEntries(c, Out, "WheelOut.", ".", 0, sizeof(R::WheelOut[0]), WheelOut);
}

} // namespace

int PTControl_Register_FMU(void)
{
    const int c = ModelClass_PTControl;
    // A nonzero result ends the registration before any field is declared; the caller gets 0
    // either way.
    if (FMUSlave_RegisterProxy(c, Model_Op(fmu_New), Model_Op(FMUSlave_CalcProxy<R>))) return 0;
    // The lambda captures nothing and gets the class number as its own argument, which hides the
    // outer c.
    FMU_DeferFields(c, [](int c) {
        addParams(c, params);
        inputs(c);
        outputs(c);
        // The texts after the key vary in number, and the closing nullptr ends the list; without
        // it the call would read past its arguments.
        FMU_AddConfigStr(c, "PowerTrain.Control.StartEngineWithSST", "Control element for switching operation states:",
                         "1 = switch operation states with start button", "0 = switch operation states with key only",
                         "Default is 0", nullptr);
        // The help text speaks of km/h while the parameter CfgIF.Velocity_max is declared in m/s:
        // 260 km/h is about 72.2 m/s.
        FMU_AddConfigStr(c, "PowerTrain.Control.Velocity_max", "Specifies the vehicle maximum possible velocity",
                         "for instruments.", "Default is 260km/h", nullptr);
    });
    return 0;
}
