// FMU proxy of the open all-wheel power train (class PowerTrainXWD): the control's targets for
// engine, starter generator, motors, clutch, gear boxes, batteries and supply and the wheels'
// motion in, the states of all of them, the support torques, the wheels' inertias and torques
// and the power terms out (tPowerTrainXWD_IF); its configuration of the FMU's plug-in info file
// (PowerTrainXWD_GetCfgOutIF, the keys documented below) reaches it as parameters. Power-train
// step size. New and Delete in the test-run start and end threads, Calc in the power train's
// sub-step; the maps the reader builds belong to the owner's record.
#include "vehicle/pt/fmu/PT_FMU.h"

#include "core/rt/Model.h"
#include "vehicle/pt/arch/PT_XWD.h"
#include "vehicle/pt/fmu/PT_FMU_Internal.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <initializer_list>
#include <type_traits>
#include <vector>

namespace {

using namespace ptfmu;
using R = tPowerTrainXWD_IF;
using C = tPowerTrainXWD_CfgIF;
const char *const Prefix = "PowerTrain.PTXWD";

const tFMUField CfgCounts[] = {{"nWheels", "", I, PTFMU_OFF(C, nWheels)},
                               {"PTKind", "", I, PTFMU_OFF(C, PTKind)},
                               {"ClKind", "", I, PTFMU_OFF(C, ClKind)},
                               {"nMotor", "", I, PTFMU_OFF(C, nMotor)},
                               {"nGearbox", "", I, PTFMU_OFF(C, nGearbox)},
                               {"nPlanetGear", "", I, PTFMU_OFF(C, nPlanetGear)},
                               {"DriveLine.iDiff_mean", "", D, PTFMU_OFF(C, DriveLine.iDiff_mean)}};
const tFMUField CfgPos[] = {{".Pos", "", I, PTFMU_OFF(C, DriveLine.Pos)}}; // "CfgIF.DriveLine.ds<i>.Pos"
const tFMUField CfgPlanet[] = {{"PlanetGear.Ratio", "", D, PTFMU_OFF(C, PlanetGear.Ratio)}};
const tFMUField CfgEngine[] = {{"Fuel_l2kWh", "kWh/l", D, PTFMU_OFF(C, Engine.Fuel_l2kWh)},
                               {"rotv_off", "rad/s", D, PTFMU_OFF(C, Engine.rotv_off)},
                               {"rotv_max", "rad/s", D, PTFMU_OFF(C, Engine.rotv_max)},
                               {"rotv_idle", "rad/s", D, PTFMU_OFF(C, Engine.rotv_idle)},
                               {"rotv_opt", "rad/s", D, PTFMU_OFF(C, Engine.rotv_opt)}};
const tFMUField CfgMachine[] = {{"Level", "", I, PTFMU_OFF(tXWDMotorCfg, Level)},
                                {"Ratio", "", D, PTFMU_OFF(tXWDMotorCfg, Ratio)},
                                {"rotv_Mot_max", "rad/s", D, PTFMU_OFF(tXWDMotorCfg, rotv_Mot_max)},
                                {"rotv_Gen_max", "rad/s", D, PTFMU_OFF(tXWDMotorCfg, rotv_Gen_max)}};

const tFMUField Commands[] = {{"Ignition", "", I, PTFMU_OFF(R, Ignition)},
                            {"Gas", "", D, PTFMU_OFF(R, Gas)},
                            {"SelectorCtrl", "", I, PTFMU_OFF(R, SelectorCtrl)},
                            {"Velocity", "m/s", D, PTFMU_OFF(R, Velocity)}};
const tFMUField SupplyIn[] = {{"PwrSupplyIn.Pwr_HV1toLV_trg", "W", D, PTFMU_OFF(R, PwrSupplyIn.Pwr_HV1toLV_trg)}};
const tFMUField WheelIn[] = {{"rot", "rad", D, PTFMU_OFF(R, WheelIn[0].rot)},
                             {"rotv", "rad/s", D, PTFMU_OFF(R, WheelIn[0].rotv)}};
const tFMUField EngineStatus[] = {{"ECU_Status", "", I, PTFMU_OFF(R, ECU_Status)},
                                  {"EngineOut.EngineOn", "", I, PTFMU_OFF(R, EngineOut.EngineOn)}};
const tFMUField MCUStatus[] = {{"MCU_Status", "", I, PTFMU_OFF(R, MCU_Status)}};
const tFMUField TCUStatus[] = {{"TCU_Status", "", I, PTFMU_OFF(R, TCU_Status)}};
const tFMUField BCUStatus[] = {{"BCU_Status", "", I, PTFMU_OFF(R, BCU_Status)}};
const tFMUField DiffMean[] = {{"DL_iDiff_mean", "", D, PTFMU_OFF(R, DL_iDiff_mean)}};
const tFMUField PowerMore[] = {{"Inert", "W", D, PTFMU_OFF(R, PowerDelta.Inert)},
                               {"PowerSupply", "W", D, PTFMU_OFF(R, PowerDelta.PowerSupply)}};

using GBIn = std::remove_reference_t<decltype(R::GearboxIn[0])>;
using GBOut = std::remove_reference_t<decltype(R::GearboxOut[0])>;

void params(const tGroup &g)
{
    group(g, "CfgIF.", "", 0, CfgCounts);
    for (int i = 0; i < Slots; ++i) group(g, tName("CfgIF.DriveLine.ds", i), "", i * sizeof(int), CfgPos);
    for (int i = 0; i < Slots; ++i)
        group(g, tName("CfgIF.Gearbox.", i, "."), "", PTFMU_AT(C, Gearbox, i), GearboxCfg<tXWDGearbox>);
    group(g, "CfgIF.", "", 0, CfgPlanet);
    group(g, "CfgIF.BattLV.", "", PTFMU_OFF(C, BattLV), BattCfg<tXWDBattCfg>);
    group(g, "CfgIF.BattHV.", "", PTFMU_OFF(C, BattHV), BattCfg<tXWDBattCfg>);
    group(g, "CfgIF.Engine.", "", 0, CfgEngine);
    group(g, "CfgIF.ISG.", "", PTFMU_OFF(C, ISG), CfgMachine);
    for (int i = 0; i < Slots; ++i) group(g, tName("CfgIF.Motor.m", i, "."), "", PTFMU_AT(C, Motor, i), CfgMachine);
}

void *fmu_New(tInfo *inf, tPowerTrainXWD_CfgIF *cfg, const char *kindKey)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_PowerTrainXWD, kindKey, Prefix);
    if (fmu == nullptr || PowerTrainXWD_GetCfgOutIF(FMU_GetPluginfo(fmu), cfg, FMU_GetName(fmu)) != 0)
        return nullptr;
    return FMUSlave_NewWithCopy(fmu, Prefix, inf, powerTrain.FMUStep, cfg, sizeof *cfg,
                                "PowerTrainXWD: Out of memory.", bindWith<params>);
}

void inputs(int c)
{
    FMU_AddFields(c, In, "", "", 0, Commands);
    FMU_AddFields(c, In, "EngineIn.", "", PTFMU_OFF(R, EngineIn), EngineTarget<decltype(R::EngineIn)>);
    FMU_AddFields(c, In, "ISGIn.", "", PTFMU_OFF(R, ISGIn), MachineTarget<tXWDMotorIn>);
    addEntries(c, In, "MotorIn.m", ".", PTFMU_OFF(R, MotorIn), sizeof(tXWDMotorIn), Slots, MachineTarget<tXWDMotorIn>);
    FMU_AddFields(c, In, "ClutchIn.", "", PTFMU_OFF(R, ClutchIn), ClutchTarget<tXWDClutchTrg>);
    for (int i = 0; i < Slots; ++i) {
        const std::string p = "GearboxIn." + num(i) + ".";
        const int base = PTFMU_AT(R, GearboxIn, i);
        FMU_AddFields(c, In, p.c_str(), "", base, GearboxTarget<GBIn>);
        FMU_AddFields(c, In, (p + "Clutch.").c_str(), "", base + PTFMU_OFF(GBIn, Clutch), ClutchTarget<tXWDClutchTrg>);
        FMU_AddFields(c, In, (p + "Clutch_dis.").c_str(), "", base + PTFMU_OFF(GBIn, Clutch_dis),
                      ClutchTarget<tXWDClutchTrg>);
    }
    FMU_AddFields(c, In, "BattLVIn.", "", PTFMU_OFF(R, BattLVIn), BattTarget<tXWDBattIn>);
    FMU_AddFields(c, In, "BattHVIn.", "", PTFMU_OFF(R, BattHVIn), BattTarget<tXWDBattIn>);
    FMU_AddFields(c, In, "", "", 0, SupplyIn);
    addSlotEntries(c, In, "WheelIn.", ".", 0, sizeof(R::WheelIn[0]), WheelIn);
}

void outputs(int c)
{
    FMU_AddFields(c, Out, "", "", 0, EngineStatus);
    FMU_AddFields(c, Out, "EngineOut.", "", PTFMU_OFF(R, EngineOut), EngineState<decltype(R::EngineOut)>);
    FMU_AddFields(c, Out, "", "", 0, MCUStatus);
    FMU_AddFields(c, Out, "ISGOut.", "", PTFMU_OFF(R, ISGOut), MachineState<tXWDMotorOut>);
    addSlotValues(c, Out, "ISGOut.i_M2W.", "", PTFMU_OFF(R, ISGOut.i_M2W));
    for (int i = 0; i < Slots; ++i) {
        const std::string p = "MotorOut.m" + num(i) + ".";
        FMU_AddFields(c, Out, p.c_str(), "", PTFMU_AT(R, MotorOut, i), MachineState<tXWDMotorOut>);
        addSlotValues(c, Out, p + "i_M2W.", "", PTFMU_AT(R, MotorOut, i) + PTFMU_OFF(tXWDMotorOut, i_M2W));
    }
    FMU_AddFields(c, Out, "", "", 0, TCUStatus);
    FMU_AddFields(c, Out, "ClutchOut.", "", PTFMU_OFF(R, ClutchOut), ClutchState<tXWDClutchOut>);
    for (int i = 0; i < Slots; ++i) {
        const std::string p = "GearboxOut." + num(i) + ".";
        const int base = PTFMU_AT(R, GearboxOut, i);
        using GBClutch = decltype(GBOut::Clutch);
        FMU_AddFields(c, Out, p.c_str(), "", base, GearboxState<GBOut>);
        FMU_AddFields(c, Out, (p + "Clutch.").c_str(), "", base + PTFMU_OFF(GBOut, Clutch), ClutchState<GBClutch>);
        FMU_AddFields(c, Out, (p + "Clutch_dis.").c_str(), "", base + PTFMU_OFF(GBOut, Clutch_dis),
                      ClutchState<GBClutch>);
    }
    FMU_AddFields(c, Out, "", "", 0, BCUStatus);
    FMU_AddFields(c, Out, "BattLVOut.", "", PTFMU_OFF(R, BattLVOut), BattState<tXWDBattOut>);
    FMU_AddFields(c, Out, "BattHVOut.", "", PTFMU_OFF(R, BattHVOut), BattState<tXWDBattOut>);
    FMU_AddFields(c, Out, "PwrSupplyOut.", "", PTFMU_OFF(R, PwrSupplyOut), SupplyState<decltype(R::PwrSupplyOut)>);
    FMU_AddFields(c, Out, "", "", 0, SupportTrq<R>);
    FMU_AddFields(c, Out, "", "", 0, DiffMean);
    using Wheel = std::remove_reference_t<decltype(R::WheelOut[0])>;
    addSlotEntries(c, Out, "WheelOut.", ".", PTFMU_OFF(R, WheelOut), sizeof(Wheel), XWDWheel<Wheel>);
    FMU_AddFields(c, Out, "PowerDelta.", "", PTFMU_OFF(R, PowerDelta), XWDPower<decltype(R::PowerDelta)>);
    FMU_AddFields(c, Out, "PowerDelta.", "", 0, PowerMore);
}

// A family of documented keys: the first with its help lines, then the others without.
void family(int c, const std::vector<std::string> &keys, std::initializer_list<const char *> help, bool text)
{
    auto add = text ? FMU_AddConfigTxt : FMU_AddConfigStr;
    const char *h[6] = {};
    int n = 0;
    for (const char *l : help) h[n++] = l;
    add(c, keys[0].c_str(), h[0], h[1], h[2], h[3], h[4], nullptr);
    for (size_t k = 1; k < keys.size(); ++k) add(c, keys[k].c_str(), nullptr);
}
// The key of each of the 12 entries: "<head>0<tail>" .. "<head>11<tail>".
std::vector<std::string> numbered(const std::string &head, const std::string &tail)
{
    std::vector<std::string> k;
    for (int i = 0; i < Slots; ++i) k.push_back(head + num(i) + tail);
    return k;
}
// The keys of the starter generator (when isg), motor 0 ("PowerTrain.Motor.") and motors 1 to
// 11 ("PowerTrain.Motor<i>.") for the key tail.
std::vector<std::string> machines(const std::string &tail, bool isg)
{
    std::vector<std::string> k;
    if (isg) k.push_back("PowerTrain.ISG." + tail);
    k.push_back("PowerTrain.Motor." + tail);
    for (int i = 1; i < Slots; ++i) k.push_back("PowerTrain.Motor" + num(i) + "." + tail);
    return k;
}

void configKeys(int c)
{
    family(c, {"PowerTrain.PTKind"},
           {"Specifies the kind of the OpenXWD powertrain model.", "Following kinds are supported: Generic,",
            "HEV_Parallel_P1,HEV_Parallel_P2, HEV_Parallel_P3, HEV_AxleSplit,",
            "HEV_PowerSplit, HEV_Serial, HEV_Any, BEV."},
           false);
    family(c, {"PowerTrain.Engine.Fuel_l2kWh"},
           {"Specifies the conversion factor for fuel", "from liter to kWh.", "Default is 8.48 kWh/l"}, false);
    family(c, {"PowerTrain.Engine.rotv_idle"}, {"Specifies the engine idle speed.", "Default is 800rpm"}, false);
    family(c, {"PowerTrain.Engine.rotv_off"}, {"Specifies the engine off speed.", "Default is 500rpm"}, false);
    family(c, {"PowerTrain.Engine.rotv_max"}, {"Specifies the engine maximum speed.", "Default is 8000rpm"}, false);
    family(c, {"PowerTrain.Engine.rotv_opt"},
           {"Specifies the engine speed with optimal", "fuel consumption.", "Default is 2300rpm"}, false);
    family(c, {"PowerTrain.Engine.TrqFull"},
           {"One dimensional characteristic mapping", "for the maximum engine full torque."}, true);
    family(c, {"PowerTrain.Engine.TrqDrag"},
           {"One dimensional characteristic mapping", "for the maximum engine drag torque."}, true);
    family(c, {"PowerTrain.Engine.TrqOpt"},
           {"Optional. One dimensional characteristic mapping", "for engine torque with optimal consumption",
            "(minimal specific fuel consumptionn as function of", "engine speed)."},
           true);
    for (const char *body : {"PowerTrain.Engine.Bdy", "PowerTrain.Engine.Tank.Bdy"}) {
        family(c, {std::string(body) + ".mass"}, {"Optional. Specifies the engine body mass"}, false);
        family(c, {std::string(body) + ".I"}, {"Optional. Specifies the engine body inertia tensor."}, false);
    }
    family(c, numbered("PowerTrain.Clutch.", ".ClKind"),
           {"Specifies the clutch kind used.", "Following kinds are supported: Closed,", "Open, Friction, Converter."},
           false);
    family(c, {"PowerTrain.nPlanetGear"},
           {"Specifies the number of planetary gears for", "powersplit hybrid.", "Default is 0"}, false);
    family(c, {"PowerTrain.PlanetGear.Ratio"},
           {"Specifies the ratio of the planetary gearbox", "between the ring and sun gear.", "Default is 2.6"}, false);
    family(c, {"PowerTrain.nGearbox"}, {"Specifies the number of gearboxes.", "Default is 0"}, false);
    family(c, numbered("PowerTrain.Gearbox.", ".GBKind"),
           {"Specifies the kind of the gearbox used.", "Following kinds are supported: NoGearbox,",
            "Manual, AutoWithManual, AutoNoManual."},
           false);
    family(c, numbered("PowerTrain.Gearbox.", ".ClKind"),
           {"Specifies the internal clutch kind in the gearbox.",
            "Following kinds are supported: Closed, Open,Friction, Converter."},
           false);
    family(c, numbered("PowerTrain.Gearbox.", ".iForwardGears"),
           {"State the gearbox transmission ratio for", "every single forward gear."}, false);
    family(c, numbered("PowerTrain.Gearbox.", ".iBackwardGears"),
           {"State the gearbox transmission ratio for", "every single backward gear."}, false);
    family(c, numbered("PowerTrain.Gearbox.", ".Bdy.mass"), {"Optional. Specifies the gearbox body mass."}, false);
    family(c, numbered("PowerTrain.Gearbox.", ".Bdy.I"), {"Optional. Specifies the gearbox body inertia tensor."},
           false);
    family(c, {"PowerTrain.nMotor"},
           {"Specifies the total number of electric motors", "(without integrated starter generator motor).",
            "Default is 0"},
           false);
    family(c, machines("VoltageLevel", true),
           {"Specifies the voltage level of the power supply", "model to which the electric motor is connected.",
            "Following kinds are supported: LV, HV1, HV2"},
           false);
    family(c, machines("Ratio", true), {"Ratio between electric motor shaft and driven shaft.", "Default is 1.0"},
           false);
    family(c, machines("Mot.rotv_max", true), {"Maximum electric motor rotation speed.", "Default is 8000rpm"}, false);
    family(c, machines("Gen.rotv_max", true), {"Maximum electric generator rotation speed.", "Default is 8000rpm"},
           false);
    family(c, machines("Mot.TrqMap", true), {"One dimensional charcteristic mapping for", "the maximum motor torque."},
           true);
    family(c, machines("Gen.TrqMap", true),
           {"One dimensional charcteristic mapping for", "the maximum generator torque."}, true);
    family(c, machines("Bdy.mass", false), {"Optional. Specifies the motor body mass."}, false);
    family(c, machines("Bdy.I", false), {"Optional. Specifies the motor body inertia tensor."}, false);
    family(c, {"PowerTrain.DL.iDiff_mean"}, {"Specifies the driveline mean differential ratio.", "Default is 3.0"},
           false);
    family(c, {"PowerTrain.DL.nDriveSource"},
           {"Specifies the number of possible drive sources", "of the driveline.", "Default is 1"}, false);
    std::vector<std::string> pos{"PowerTrain.DL.DriveSourcePos"};
    for (int i = 1; i < Slots; ++i) pos.push_back("PowerTrain.DL.DriveSourcePos" + num(i));
    family(c, pos,
           {"Specifies on which position the drive source ds", "is applied.",
            "Following kinds are supported: NoPosition,Center, Front, Rear, FL, FR, RL, RR",
            "Front2, Rear2, Rear3, Rear4, RL2, RR2, FL2, FR2, RL3, RR3, RL4, RR4"},
           false);
    const struct {
        const char *key;
        std::initializer_list<const char *> help;
    } batt[] = {{"Active",
                 {"Specifies if the low and/or high voltage batteries", "are implemented in the power supply model.",
                  "Default is 1"}},
                {"Capacity", {"Total capacity of the voltage battery.", "Default is 10Ah"}},
                {"Voltage_oc", {"Battery open circuit (idle) voltage.", "Default is 12V"}},
                {"SOC_min",
                 {"Battery minimum admitted state of charge.", "Battery should not be discharged below this value.",
                  "Default is 10%"}},
                {"SOC_max",
                 {"Battery maximum admitted state of charge.", "Battery should not be charged above this value.",
                  "Default is 90%"}}};
    for (const auto &b : batt)
        family(c,
               {std::string("PowerTrain.PowerSupply.BattLV.") + b.key,
                std::string("PowerTrain.PowerSupply.BattHV.") + b.key},
               b.help, false);
}

} // namespace

int PowerTrainXWD_Register_FMU(void)
{
    const int c = ModelClass_PowerTrainXWD;
    if (FMUSlave_RegisterProxy(c, Model_Op(fmu_New), Model_Op(FMUSlave_CalcProxy<R>))) return 0;
    FMU_DeferFields(c, [](int c) {
        addParams(c, params);
        inputs(c);
        outputs(c);
        configKeys(c);
    });
    return 0;
}
