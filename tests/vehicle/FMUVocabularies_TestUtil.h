// The FMU vocabularies of the car's, the brake's and the power train's model classes as the
// classes' interface tables give them, name by name: the direction, type and unit of every
// variable and the field of the class's record it stands for (a parameter's field of the
// configuration record). Written from the tables, not from the proxies' own: the tests of
// tests/vehicle compare each proxy's declarations with them (Vocabulary_TestUtil.h).
#pragma once

#include "tests/vehicle/testfmu/Vocabulary_TestUtil.h"

#include "core/dict/DataDict.h"
#include "vehicle/aero/Aero.h"
#include "vehicle/brake/AirBrake.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/brake/HydBrake.h"
#include "vehicle/pt/arch/PT_XWD.h"
#include "vehicle/pt/driveline/DL_Generic.h"
#include "vehicle/pt/frame/PT_ControlRecords.h"
#include "vehicle/pt/frame/PT_Records.h"
#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/steer/Steering.h"
#include "vehicle/tire/Tire.h"

#include <string>
#include <type_traits>

namespace vocab {

// The dictionary's type codes also say how many bytes a variable spans: the class test adds
// DDTypeInfo's size for the code to the offset to see that the field ends inside its record. The
// code must therefore fit the field's C++ type, not just its meaning. U is used once below, for
// TireCalcMode, and C once, for Engine_on; every other variable is D or I.
constexpr int D = DDict_Double, I = DDict_Int, U = DDict_UInt, C = DDict_Char;
// Directions are tested as bits. An InOut variable is a single entry with a single field, yet it
// counts both among the values handed to the FMU and among those taken back. A Par entry counts
// with the values handed over, but its offset is into the configuration record, so it must not be
// held against the size of the interface record.
constexpr int In = FMU_IFVar_In, Out = FMU_IFVar_Out, InOut = FMU_IFVar_In | FMU_IFVar_Out, Par = FMU_IFVar_Param;

// A value-initialised record of type R, whose members' addresses give their offsets.
template <class R>
const R &proto()
{
    // There is one such object per type R, built on the first call and kept until the program
    // ends. Its contents are never read here, only addresses inside it are taken. The braces are
    // needed: a const object of a plain struct without an initialiser would not compile.
    static const R r{};
    // Returning a reference matters as much as the static: VOFF calls proto twice and subtracts
    // the two addresses, which gives an offset only because both calls name the same object. A
    // return by value would compare two temporaries.
    return r;
}
// The byte offset of a member path of R (array indices may be variables).
#define VOFF(R, path)                                                                               \
    ((int)(reinterpret_cast<const char *>(&vocab::proto<R>().path) -                               \
           reinterpret_cast<const char *>(&vocab::proto<R>())))

// The name of wheel position s, taken from WantSlot without a range check. The callers in this
// header run s from 0 to 11, so the table needs at least twelve entries. The result is a plain
// character pointer, which is why callers write std::string("pWB.") + slot(s): a literal plus a
// pointer does not compile.
inline const char *slot(int s)
{
    return WantSlot[s];
}
// Index i in decimal without padding, so names run from "d0" to "d11" and not from "d00". Names
// are matched as text, so a leading zero would make a different variable.
inline std::string n(int i)
{
    return std::to_string(i);
}

// ---- brake (classes 49 to 53) ----

inline tVocabulary brake()
{
    using R = tBrake;
    using Cf = tBrakeCfgIF;
    // For this class the program hands over 30 values, which are 3 parameters and 3 + 12 * 2 = 27
    // inputs, and takes back 12 * 3 + 12 = 48 outputs. These are the numbers of FromVK and ToVK
    // lines the interface file must show.
    tVocabulary v;
    // Parameter offsets are measured in Cf and variable offsets in R. The two sets overlap as
    // plain numbers, and only the direction of an entry tells which record its offset belongs to,
    // so taking VOFF of the wrong type here would still compile.
    v.par("CfgIF.VehicleClassId", I, "", VOFF(Cf, VehicleClassId))
        .par("CfgIF.VhclNo", I, "", VOFF(Cf, VhclNo))
        .par("CfgIF.nWheels", I, "", VOFF(Cf, nWheels));
    v.in("T_env", D, "K", VOFF(R, T_env)).in("Pedal", D, "", VOFF(R, Pedal)).in("Park", D, "", VOFF(R, Park));
    // One pass per wheel position adds the two regenerative torques coming in and the three
    // torques going out. Each entry carries its own offset, so variables of different arrays can
    // be mixed in one loop whatever the layout of the record.
    for (int s = 0; s < 12; ++s) {
        const std::string w = slot(s);
        v.in("Trq_Reg_max." + w, D, "Nm", VOFF(R, Trq_Reg_max[s])).in("Trq_Reg." + w, D, "Nm", VOFF(R, Trq_Reg[s]));
        v.out("Trq_WB." + w, D, "Nm", VOFF(R, Trq_WB[s]))
            .out("Trq_PB." + w, D, "Nm", VOFF(R, Trq_PB[s]))
            .out("Trq_Reg_trg." + w, D, "Nm", VOFF(R, Trq_Reg_trg[s]));
    }
    // These twelve targets are indexed by drive source, not by wheel, hence the names d0 to d11 in
    // place of the wheel position names, although both arrays have twelve elements.
    for (int i = 0; i < 12; ++i) v.out("Trq_DriveSrc_trg.d" + n(i), D, "Nm", VOFF(R, Trq_DriveSrc_trg[i]));
    return v;
}

// Appends the four configuration entries that the hydraulic system and its control unit have in
// common. Both halves use the same record type, so a plain function is enough; the air brake's
// halves have a record type each and need a template for the same four names.
inline void hydCfg(tVocabulary &v)
{
    using Cf = tHydBrakeCfgIF;
    v.par("CfgIF.VehicleClassId", I, "", VOFF(Cf, VehicleClassId))
        .par("CfgIF.VhclNo", I, "", VOFF(Cf, VhclNo))
        .par("CfgIF.nWheels", I, "", VOFF(Cf, nWheels))
        .par("CfgIF.BrakeKind", I, "", VOFF(Cf, BrakeKind));
}

// The plant side of the hydraulic brake. Its inputs Valve, PumpCtrl, BooSignal, p_trg and Trq_trg
// carry the names under which hydBrakeControl gives them out, and its pressures, torques and pedal
// values come back there as inputs. A name changed on one side therefore needs a look at the
// other.
inline tVocabulary hydBrakeSystem()
{
    using R = tHydBrakeSys_IF;
    tVocabulary v;
    hydCfg(v);
    v.in("Use_pMCInput", I, "", VOFF(R, Use_pMCInput))
        .in("pMC_in", D, "bar", VOFF(R, pMC_in))
        .in("Pedal", D, "", VOFF(R, Pedal))
        .in("Park", D, "", VOFF(R, Park))
        .in("T_env", D, "K", VOFF(R, T_env));
    // Array elements are named with an underscore here, Valve.V_0 to Valve.V_15, while other lists
    // put a dot or a letter before the index. The form belongs to the name and cannot be unified
    // across classes.
    for (int i = 0; i < 16; ++i) v.in("Valve.V_" + n(i), D, "", VOFF(R, Valve[i]));
    v.in("PumpCtrl", D, "", VOFF(R, PumpCtrl)).in("BooSignal", D, "", VOFF(R, BooSignal));
    for (int i = 0; i < 10; ++i) v.in("CtrlIn_" + n(i), D, "", VOFF(R, CtrlIn[i]));
    v.in("p_trg", D, "bar", VOFF(R, p_trg)).in("Trq_trg", D, "Nm", VOFF(R, Trq_trg));
    v.out("Rel_SW", I, "", VOFF(R, Rel_SW)).out("pMC", D, "bar", VOFF(R, pMC)).out("pMC_2nd", D, "bar", VOFF(R, pMC_2nd));
    // Three outputs per wheel position, 36 in all. With the 3 before this loop and the 9 and 10
    // after it the class gives out 58 values.
    for (int s = 0; s < 12; ++s)
        v.out(std::string("pWB.") + slot(s), D, "bar", VOFF(R, pWB[s]))
            .out(std::string("Trq_WB.") + slot(s), D, "Nm", VOFF(R, Trq_WB[s]))
            .out(std::string("Trq_PB.") + slot(s), D, "Nm", VOFF(R, Trq_PB[s]));
    v.out("PuRetVolt", D, "V", VOFF(R, PuRetVolt))
        .out("PedFrc", D, "N", VOFF(R, PedFrc))
        .out("PedTravel", D, "m", VOFF(R, PedTravel))
        .out("PistTravel", D, "m", VOFF(R, PistTravel))
        .out("DiaphTravel", D, "m", VOFF(R, DiaphTravel))
        .out("rot", D, "rad", VOFF(R, rot))
        .out("rotv", D, "rad/s", VOFF(R, rotv))
        .out("Trq", D, "Nm", VOFF(R, Trq))
        .out("p_PresBooster", D, "bar", VOFF(R, p_PresBooster));
    for (int i = 0; i < 10; ++i) v.out("CtrlOut_" + n(i), D, "", VOFF(R, CtrlOut[i]));
    return v;
}

// The control side of the hydraulic brake: it reads what hydBrakeSystem gives out and answers with
// valve, pump and booster signals and with torque targets. FromVK has 4 parameters, 2 in-out
// values and 60 + 13 + 10 = 83 plain inputs, 89 in all; ToVK has 54 plain outputs and the same 2
// in-out values, 56 in all.
inline tVocabulary hydBrakeControl()
{
    using R = tHydBrakeCU_IF;
    tVocabulary v;
    hydCfg(v);
    // Pedal and Park are handed in and taken back through one field each, so the FMU's answer
    // replaces the value the owner put there for the cycle. In hydBrakeSystem the same two names
    // are inputs only.
    v.inOut("Pedal", D, "", VOFF(R, Pedal)).inOut("Park", D, "", VOFF(R, Park));
    // The wheel torques and pressures are inputs on this side. Of the six values per wheel
    // position only Trq_Reg_trg is an output.
    for (int s = 0; s < 12; ++s) {
        const std::string w = slot(s);
        v.in("Trq_Reg_max." + w, D, "Nm", VOFF(R, Trq_Reg_max[s]))
            .in("Trq_Reg." + w, D, "Nm", VOFF(R, Trq_Reg[s]))
            .in("Trq_WB." + w, D, "Nm", VOFF(R, Trq_WB[s]))
            .in("Trq_PB." + w, D, "Nm", VOFF(R, Trq_PB[s]))
            .in("pWB." + w, D, "bar", VOFF(R, pWB[s]));
        v.out("Trq_Reg_trg." + w, D, "Nm", VOFF(R, Trq_Reg_trg[s]));
    }
    v.in("T_env", D, "K", VOFF(R, T_env))
        .in("Rel_SW", I, "", VOFF(R, Rel_SW))
        .in("pMC", D, "bar", VOFF(R, pMC))
        .in("pMC_2nd", D, "bar", VOFF(R, pMC_2nd))
        .in("PuRetVolt", D, "V", VOFF(R, PuRetVolt))
        .in("PedFrc", D, "N", VOFF(R, PedFrc))
        .in("PedTravel", D, "m", VOFF(R, PedTravel))
        .in("PistTravel", D, "m", VOFF(R, PistTravel))
        .in("DiaphTravel", D, "m", VOFF(R, DiaphTravel))
        .in("rot", D, "rad", VOFF(R, rot))
        .in("rotv", D, "rad/s", VOFF(R, rotv))
        .in("Trq", D, "Nm", VOFF(R, Trq))
        .in("p_PresBooster", D, "bar", VOFF(R, p_PresBooster));
    for (int i = 0; i < 10; ++i) v.in("CtrlIn_" + n(i), D, "", VOFF(R, CtrlIn[i]));
    // The drive source targets have the same names and unit as in the list of the whole brake, but
    // their offsets come from this class's own record.
    for (int i = 0; i < 12; ++i) v.out("Trq_DriveSrc_trg.d" + n(i), D, "Nm", VOFF(R, Trq_DriveSrc_trg[i]));
    for (int i = 0; i < 16; ++i) v.out("Valve.V_" + n(i), D, "", VOFF(R, Valve[i]));
    v.out("PumpCtrl", D, "", VOFF(R, PumpCtrl))
        .out("BooSignal", D, "", VOFF(R, BooSignal))
        .out("p_trg", D, "bar", VOFF(R, p_trg))
        .out("Trq_trg", D, "Nm", VOFF(R, Trq_trg));
    for (int i = 0; i < 10; ++i) v.out("CtrlOut_" + n(i), D, "", VOFF(R, CtrlOut[i]));
    return v;
}

// The air brake's halves: the interface records are one 8-byte word per field, their words
// numbered as the classes' tables give them. The tables give the control unit's wheel-brake and
// park-brake torques in "Nm" and no unit for any other variable of either class.
template <class Cf>
void airCfg(tVocabulary &v)
{
    // Cf is the configuration record of the half being listed. Member names are the same in both
    // records, but their offsets are worked out per type, so the two layouts need not agree.
    v.par("CfgIF.VehicleClassId", I, "", VOFF(Cf, VehicleClassId))
        .par("CfgIF.VhclNo", I, "", VOFF(Cf, VhclNo))
        .par("CfgIF.nWheels", I, "", VOFF(Cf, nWheels))
        .par("CfgIF.BrakeKind", I, "", VOFF(Cf, BrakeKind));
}

// The plant half of the air brake. The wheel arrays take the words 11 to 22 for pWB, 23 to 34 for
// Trq_WB and 35 to 46 for Trq_PB, each starting right after the last element of the one before.
// The last variable starts at byte 46 * 8 = 368 and ends at 376, which the record must at least
// hold.
inline tVocabulary airBrakeSystem()
{
    tVocabulary v;
    airCfg<tAirBrakeSysCfgIF>(v);
    // Offsets are written as word * 8 so that the word numbers stay readable: Pedal is word 1,
    // byte 8, and T_env is word 3, byte 24. Word 0 cannot belong to a variable, because the first
    // field of the record is the configuration's.
    v.in("T_env", D, "", 3 * 8).in("Pedal", D, "", 1 * 8).in("Park", D, "", 2 * 8).in("qALBValve", D, "", 4 * 8);
    for (int s = 0; s < 12; ++s)
        v.out(std::string("Trq_WB.") + slot(s), D, "", (23 + s) * 8)
            .out(std::string("Trq_PB.") + slot(s), D, "", (35 + s) * 8)
            .out(std::string("pWB.") + slot(s), D, "", (11 + s) * 8);
    return v;
}

// The control half of the air brake. Its variables fill the words 1 to 82 without a gap or an
// overlap, which makes a handy check when a number is changed: 1 and 2, then 3 to 26, T_env at 27,
// 28 to 63, the three single values at 64 to 66, 67 to 78, and the valves at 79 to 82.
inline tVocabulary airBrakeControl()
{
    tVocabulary v;
    airCfg<tAirBrakeCUCfgIF>(v);
    // The same variable sits at different places in the two halves: T_env is word 27 here and word
    // 3 in airBrakeSystem, qALBValve word 66 against word 4. Only Pedal and Park share their
    // words, and here they are in-out.
    v.in("T_env", D, "", 27 * 8)
        .inOut("Pedal", D, "", 1 * 8)
        .inOut("Park", D, "", 2 * 8)
        .in("qALBValve", D, "", 66 * 8)
        .in("p_FV.Front", D, "", 64 * 8)
        .in("p_FV.Rear", D, "", 65 * 8);
    // Each array starts 12 words after the one before it, apart from the single word 27 between
    // Trq_Reg and Trq_WB. For s = 11 the words are 14, 26, 39, 51 and 63. Wheel pressures are
    // named p_WB in this half and pWB in the other.
    for (int s = 0; s < 12; ++s) {
        const std::string w = slot(s);
        v.in("Trq_Reg_max." + w, D, "", (3 + s) * 8)
            .in("Trq_Reg." + w, D, "", (15 + s) * 8)
            .in("Trq_WB." + w, D, "Nm", (28 + s) * 8)
            .in("Trq_PB." + w, D, "Nm", (40 + s) * 8)
            .in("p_WB." + w, D, "", (52 + s) * 8);
        v.out("Trg_Reg_trg." + w, D, "", (67 + s) * 8);
    }
    v.out("Valve.F_Inlet", D, "", 79 * 8)
        .out("Valve.R_Inlet", D, "", 80 * 8)
        .out("Valve.F_Outlet", D, "", 81 * 8)
        .out("Valve.R_Outlet", D, "", 82 * 8);
    return v;
}

// ---- engine, clutch, gear box (classes 3, 7, 8) and their control units (2, 6) ----

inline tVocabulary engineCU()
{
    using R = tPTEngineCUIF;
    using Cf = tPTEngineCUCfgIF;
    // The unit reads the state of the engine and its targets and answers with Load and FuelCutOff,
    // which the engine's own list has as inputs under the same names.
    tVocabulary v;
    v.par("CfgIF.rotv_off", D, "rad/s", VOFF(Cf, rotv_off))
        .par("CfgIF.rotv_max", D, "rad/s", VOFF(Cf, rotv_max))
        .par("CfgIF.rotv_idle", D, "rad/s", VOFF(Cf, rotv_idle))
        .par("CfgIF.rotv_opt", D, "rad/s", VOFF(Cf, rotv_opt));
    v.in("Ignition", I, "", VOFF(R, Ignition))
        .in("set_ISC", I, "", VOFF(R, set_ISC))
        .in("Trq_trg", D, "Nm", VOFF(R, Trq_trg))
        .in("Trq", D, "Nm", VOFF(R, Trq))
        .in("rotv_trg", D, "rad/s", VOFF(R, rotv_trg))
        .in("rotv", D, "rad/s", VOFF(R, rotv))
        .in("rot", D, "rad", VOFF(R, rot))
        .in("FuelFlow", D, "l/s", VOFF(R, FuelFlow));
    // The engine-on flag is a byte of the record.
    v.out("Status", I, "", VOFF(R, Status)).out("Engine_on", C, "", VOFF(R, Engine_on));
    // FuelCutOff and Load are declared in both directions: the FMU sees what stands in the record
    // before the step and overwrites the same field. They count once as inputs and once as
    // outputs.
    v.inOut("FuelCutOff", I, "", VOFF(R, FuelCutOff)).inOut("Load", D, "", VOFF(R, Load));
    v.out("TrqDrag", D, "Nm", VOFF(R, TrqDrag)).out("TrqFull", D, "Nm", VOFF(R, TrqFull)).out("TrqOpt", D, "Nm", VOFF(R, TrqOpt));
    return v;
}

inline tVocabulary engine()
{
    using R = tPTEngineIF;
    using Cf = tPTEngineCfgIF;
    tVocabulary v;
    // The owner's fuel density is in kg/l ("PowerTrain.Engine.FuelDensity", 0.75 by default).
    v.par("CfgIF.FuelDensity", D, "kg/l", VOFF(Cf, FuelDensity))
        .par("CfgIF.rotv_off", D, "rad/s", VOFF(Cf, rotv_off))
        .par("CfgIF.rotv_max", D, "rad/s", VOFF(Cf, rotv_max))
        .par("CfgIF.rotv_idle", D, "rad/s", VOFF(Cf, rotv_idle))
        .par("CfgIF.rotv_opt", D, "rad/s", VOFF(Cf, rotv_opt));
    // Ignition, FuelCutOff and Load are the commands; rot and rotv are inputs as well, so the
    // engine is told its speed and answers with torque and inertia.
    v.in("Ignition", I, "", VOFF(R, Ignition))
        .in("FuelCutOff", I, "", VOFF(R, FuelCutOff))
        .in("Load", D, "", VOFF(R, Load))
        .in("FuelLevel", D, "%", VOFF(R, FuelLevel))
        .in("rot", D, "rad", VOFF(R, rot))
        .in("rotv", D, "rad/s", VOFF(R, rotv));
    v.out("Trq", D, "Nm", VOFF(R, Trq)).out("Inert", D, "kgm2", VOFF(R, Inert)).out("FuelFlow", D, "l/s", VOFF(R, FuelFlow));
    return v;
}

inline tVocabulary clutch()
{
    using R = tPTClutchIF;
    tVocabulary v;
    // The record type is written out because this is the single configuration field of the class;
    // no alias Cf is set up for it.
    v.par("CfgIF.ClKind", I, "", VOFF(tPTClutchCfgIF, ClKind));
    // Motion and torque cross the clutch in opposite directions. Speed and angle are given at the
    // output side and torque and inertia at the input side; the outputs below are the other four,
    // rot_in, rotv_in, Trq_out and Inert_out. The gear box follows the same rule, so In and Out in
    // these names mean a side of the part and not a direction of data.
    v.in("Pos", D, "", VOFF(R, Pos))
        .in("Inert_in", D, "kgm2", VOFF(R, Inert_in))
        .in("rot_out", D, "rad", VOFF(R, rot_out))
        .in("rotv_out", D, "rad/s", VOFF(R, rotv_out))
        .in("Trq_in", D, "Nm", VOFF(R, Trq_in));
    v.out("rot_in", D, "rad", VOFF(R, rot_in))
        .out("rotv_in", D, "rad/s", VOFF(R, rotv_in))
        .out("Trq_out", D, "Nm", VOFF(R, Trq_out))
        .out("Inert_out", D, "kgm2", VOFF(R, Inert_out))
        .out("i_TrqIn2Out", D, "", VOFF(R, i_TrqIn2Out))
        .out("Trq_SuppInert", D, "Nm", VOFF(R, Trq_SuppInert));
    return v;
}

inline tVocabulary gearBox()
{
    using R = tPTGearBoxIF;
    using Cf = tPTGearBoxCfgIF;
    tVocabulary v;
    v.par("CfgIF.GBKind", I, "", VOFF(Cf, GBKind))
        .par("CfgIF.ClKind", I, "", VOFF(Cf, ClKind))
        .par("CfgIF.nFGears", I, "", VOFF(Cf, nFGears))
        .par("CfgIF.nBGears", I, "", VOFF(Cf, nBGears));
    // The two clutches inside the gear box take one input each, their position, through a member
    // path of a nested struct. Note the small p in set_parkBrake: the transmission control's list
    // spells its own variable set_ParkBrake.
    v.in("GearNoTrg", I, "", VOFF(R, GearNoTrg))
        .in("GearNoTrg_dis", I, "", VOFF(R, GearNoTrg_dis))
        .in("set_parkBrake", I, "", VOFF(R, set_parkBrake))
        .in("i_trg", D, "", VOFF(R, i_trg))
        .in("Inert_in", D, "kgm2", VOFF(R, Inert_in))
        .in("rot_out", D, "rad", VOFF(R, rot_out))
        .in("rotv_out", D, "rad/s", VOFF(R, rotv_out))
        .in("Trq_in", D, "Nm", VOFF(R, Trq_in))
        .in("ClutchIn.Pos", D, "", VOFF(R, ClutchIn.Pos))
        .in("Clutch_dis_In.Pos", D, "", VOFF(R, Clutch_dis_In.Pos));
    v.out("GearNo", I, "", VOFF(R, GearNo))
        .out("GearNo_dis", I, "", VOFF(R, GearNo_dis))
        .out("i", D, "", VOFF(R, i))
        .out("i_TrqIn2Out", D, "", VOFF(R, i_TrqIn2Out))
        .out("rot_in", D, "rad", VOFF(R, rot_in))
        .out("rotv_in", D, "rad/s", VOFF(R, rotv_in))
        .out("Trq_out", D, "Nm", VOFF(R, Trq_out))
        .out("Inert_out", D, "kgm2", VOFF(R, Inert_out))
        .out("Trq_SuppInert", D, "Nm", VOFF(R, Trq_SuppInert));
    // Adds the seven state values of both built-in clutches under two prefixes, 14 entries. With
    // the 9 outputs above the class gives out 23 values.
    for (const char *c : {"ClutchOut.", "Clutch_dis_Out."}) {
        // The comparison goes through std::string because comparing c with a literal would compare
        // addresses. Any prefix other than "ClutchOut." falls to the second struct, so a third
        // prefix in the loop would silently get the offsets of Clutch_dis_Out.
        const int base = std::string(c) == "ClutchOut." ? VOFF(R, ClutchOut) : VOFF(R, Clutch_dis_Out);
        using S = tPTGBClutchState;
        const std::string p = c;
        // Offsets are built in two steps, the place of the struct in the record plus the place of
        // the member in the struct. This holds only while both clutch members are of type S.
        v.out(p + "rot_in", D, "rad", base + VOFF(S, rot_in))
            .out(p + "rotv_in", D, "rad/s", base + VOFF(S, rotv_in))
            .out(p + "rot_out", D, "rad", base + VOFF(S, rot_out))
            .out(p + "rotv_out", D, "rad/s", base + VOFF(S, rotv_out))
            .out(p + "Trq_in", D, "Nm", base + VOFF(S, Trq_in))
            .out(p + "Trq_out", D, "Nm", base + VOFF(S, Trq_out))
            .out(p + "i_TrqIn2Out", D, "", base + VOFF(S, i_TrqIn2Out));
    }
    return v;
}

inline tVocabulary transmCU()
{
    using R = tPTTransmCUIF;
    using Cf = tPTTransmCUCfgIF;
    // The largest list of a control unit in this header, as everything is declared for twelve
    // clutches and twelve gear boxes. FromVK comes to 52 parameters, 4 + 84 + 276 = 364 inputs and
    // 84 in-out values, 500 in all; ToVK to those 84 and 13 plain outputs, 97.
    tVocabulary v;
    v.par("CfgIF.ClKind", I, "", VOFF(Cf, ClKind))
        .par("CfgIF.nGearbox", I, "", VOFF(Cf, nGearbox))
        .par("CfgIF.nClutch", I, "", VOFF(Cf, nClutch));
    // All twelve gear box entries are declared whatever nGearbox holds at run time. The vocabulary
    // belongs to the class and is the same for each car.
    for (int i = 0; i < 12; ++i) {
        const std::string g = "CfgIF.Gearbox." + n(i) + ".";
        v.par(g + "GBKind", I, "", VOFF(Cf, Gearbox[i].GBKind))
            .par(g + "ClKind", I, "", VOFF(Cf, Gearbox[i].ClKind))
            .par(g + "nFGears", I, "", VOFF(Cf, Gearbox[i].nFGears))
            .par(g + "nBGears", I, "", VOFF(Cf, Gearbox[i].nBGears));
    }
    v.par("CfgIF.AutoWithMan", I, "", VOFF(Cf, AutoWithMan));
    // Units are given class by class. Velocity has an empty unit in this list, while driverIn and
    // powerTrainXWD declare their own Velocity in m/s.
    v.in("Ignition", I, "", VOFF(R, Ignition))
        .in("SelectorCtrl", I, "", VOFF(R, SelectorCtrl))
        .in("Load", D, "", VOFF(R, Load))
        .in("Velocity", D, "", VOFF(R, Velocity));
    // The seven values of a clutch the unit reads, at base.
    auto clutchIn = [&](const std::string &p, int base) {
        using S = tPTTCUClutchIn;
        // The base handed in must already include the array index and any outer struct, since only
        // the member's place in S is added here. For a clutch inside a gear box it is the offset
        // of GearboxIn[i].Clutch, not of GearboxIn[i].
        v.in(p + "rotv_in", D, "rad/s", base + VOFF(S, rotv_in))
            .in(p + "rotv_out", D, "rad/s", base + VOFF(S, rotv_out))
            .in(p + "rotv_out_trg", D, "rad/s", base + VOFF(S, rotv_out_trg))
            .in(p + "Trq_in", D, "Nm", base + VOFF(S, Trq_in))
            .in(p + "Trq_out", D, "Nm", base + VOFF(S, Trq_out))
            .in(p + "Trq_out_trg", D, "Nm", base + VOFF(S, Trq_out_trg))
            .in(p + "i_TrqIn2Out", D, "", base + VOFF(S, i_TrqIn2Out));
    };
    // Each clutch has seven inputs and one in-out position. The position is the unit's command,
    // and the unit also sees the value standing in the field before the step.
    for (int d = 0; d < 12; ++d) {
        clutchIn("ClutchIn." + n(d) + ".", VOFF(R, ClutchIn[d]));
        v.inOut("ClutchOut." + n(d) + ".Pos", D, "", VOFF(R, ClutchOut[d].Pos));
    }
    for (int i = 0; i < 12; ++i) {
        const std::string g = "GearboxIn." + n(i) + ".";
        v.in(g + "GearNo", I, "", VOFF(R, GearboxIn[i].GearNo))
            .in(g + "GearNo_dis", I, "", VOFF(R, GearboxIn[i].GearNo_dis))
            .in(g + "i", D, "", VOFF(R, GearboxIn[i].i))
            .in(g + "rotv_in", D, "rad/s", VOFF(R, GearboxIn[i].rotv_in))
            .in(g + "rotv_in_trg", D, "rad/s", VOFF(R, GearboxIn[i].rotv_in_trg))
            .in(g + "rotv_out", D, "rad/s", VOFF(R, GearboxIn[i].rotv_out))
            .in(g + "Trq_in", D, "Nm", VOFF(R, GearboxIn[i].Trq_in))
            .in(g + "Trq_out", D, "Nm", VOFF(R, GearboxIn[i].Trq_out))
            .in(g + "Trq_out_trg", D, "Nm", VOFF(R, GearboxIn[i].Trq_out_trg));
        // The lambda that serves the separate clutches also serves the two inside each gear box,
        // which is right as long as all of them are tPTTCUClutchIn. The prefix nests, giving names
        // such as "GearboxIn.3.Clutch_dis.Trq_in".
        clutchIn(g + "Clutch.", VOFF(R, GearboxIn[i].Clutch));
        clutchIn(g + "Clutch_dis.", VOFF(R, GearboxIn[i].Clutch_dis));
        const std::string o = "GearboxOut." + n(i) + ".";
        // Six of the seven values per gear box are in-out; Trq_DriveSrc_trg alone is output only
        // and so does not count among the values handed to the FMU.
        v.inOut(o + "GearNoTrg", I, "", VOFF(R, GearboxOut[i].GearNoTrg))
            .inOut(o + "GearNoTrg_dis", I, "", VOFF(R, GearboxOut[i].GearNoTrg_dis))
            .inOut(o + "set_ParkBrake", I, "", VOFF(R, GearboxOut[i].set_ParkBrake))
            .out(o + "Trq_DriveSrc_trg", D, "Nm", VOFF(R, GearboxOut[i].Trq_DriveSrc_trg))
            .inOut(o + "i_trg", D, "", VOFF(R, GearboxOut[i].i_trg))
            .inOut(o + "Clutch.Pos", D, "", VOFF(R, GearboxOut[i].Clutch.Pos))
            .inOut(o + "Clutch_dis.Pos", D, "", VOFF(R, GearboxOut[i].Clutch_dis.Pos));
    }
    v.out("Status", I, "", VOFF(R, Status));
    return v;
}

// ---- electric machines (class 5), inverters (17) and the motor control unit (4) ----

inline tVocabulary motor()
{
    using R = tPTMotorIF;
    using Cf = tPTMotorCfgIF;
    // The machine takes voltages and gives currents, while the inverter takes currents and gives
    // voltages. The two lists spell these differently: here Voltage_d is a flat member, there
    // Voltage.d is a member of a nested struct.
    tVocabulary v;
    v.par("CfgIF.CtrlMode", I, "", VOFF(Cf, CtrlMode))
        .par("CfgIF.Level", I, "", VOFF(Cf, Level))
        .par("CfgIF.Ratio", D, "", VOFF(Cf, Ratio))
        .par("CfgIF.rotv_Mot_max", D, "rad/s", VOFF(Cf, rotv_Mot_max))
        .par("CfgIF.rotv_Gen_max", D, "rad/s", VOFF(Cf, rotv_Gen_max))
        .par("CfgIF.PMSM.nPolePairs", I, "", VOFF(Cf, PMSM.nPolePairs))
        .par("CfgIF.PMSM.L_d", D, "Vs/A", VOFF(Cf, PMSM.L_d))
        .par("CfgIF.PMSM.L_q", D, "Vs/A", VOFF(Cf, PMSM.L_q))
        .par("CfgIF.PMSM.Psi_PM", D, "Vs", VOFF(Cf, PMSM.Psi_PM));
    // The load and the voltages in both the d/q and the u/v/w form are all declared, whatever
    // CtrlMode is set to; the list does not depend on the configuration.
    v.in("rot", D, "rad", VOFF(R, rot))
        .in("rotv", D, "rad/s", VOFF(R, rotv))
        .in("VoltBatt", D, "V", VOFF(R, VoltBatt))
        .in("Load", D, "", VOFF(R, Load))
        .in("Voltage_d", D, "V", VOFF(R, Voltage_d))
        .in("Voltage_q", D, "V", VOFF(R, Voltage_q))
        .in("Voltage_u", D, "V", VOFF(R, Voltage_u))
        .in("Voltage_v", D, "V", VOFF(R, Voltage_v))
        .in("Voltage_w", D, "V", VOFF(R, Voltage_w));
    v.out("Trq", D, "Nm", VOFF(R, Trq))
        .out("Inert", D, "kgm2", VOFF(R, Inert))
        .out("PwrElec", D, "W", VOFF(R, PwrElec))
        .out("Current_d", D, "A", VOFF(R, Current_d))
        .out("Current_q", D, "A", VOFF(R, Current_q))
        .out("Current_u", D, "A", VOFF(R, Current_u))
        .out("Current_v", D, "A", VOFF(R, Current_v))
        .out("Current_w", D, "A", VOFF(R, Current_w));
    return v;
}

inline tVocabulary inverter()
{
    using R = tPTInverterIF;
    using Cf = tPTInverterCfgIF;
    tVocabulary v;
    v.par("CfgIF.Level", I, "", VOFF(Cf, Level))
        .par("CfgIF.nPolePairs", I, "", VOFF(Cf, nPolePairs))
        .par("CfgIF.MotorType", I, "", VOFF(Cf, MotorType));
    v.in("Load_in", D, "", VOFF(R, Load_in));
    // The gate signals are numbered 0 to 2 in their names, although the member's name speaks of u,
    // v and w. The currents and voltages below use the letters.
    for (int d = 0; d < 3; ++d) v.in("GateSignal_uvw." + n(d), D, "", VOFF(R, GateSignal_uvw[d]));
    v.in("PwrElec", D, "W", VOFF(R, PwrElec))
        .in("Motor_Trq", D, "Nm", VOFF(R, Motor_Trq))
        .in("Motor_rotv", D, "rad/s", VOFF(R, Motor_rotv))
        .in("Motor_rot", D, "rad", VOFF(R, Motor_rot))
        .in("Current.u", D, "A", VOFF(R, Current.u))
        .in("Current.v", D, "A", VOFF(R, Current.v))
        .in("Current.w", D, "A", VOFF(R, Current.w))
        .in("Current.d", D, "A", VOFF(R, Current.d))
        .in("Current.q", D, "A", VOFF(R, Current.q))
        .in("Volt_Batt", D, "V", VOFF(R, Volt_Batt));
    v.out("Load_out", D, "", VOFF(R, Load_out))
        .out("PwrLoss", D, "W", VOFF(R, PwrLoss))
        .out("Voltage.u", D, "V", VOFF(R, Voltage.u))
        .out("Voltage.v", D, "V", VOFF(R, Voltage.v))
        .out("Voltage.w", D, "V", VOFF(R, Voltage.w))
        .out("Voltage.d", D, "V", VOFF(R, Voltage.d))
        .out("Voltage.q", D, "V", VOFF(R, Voltage.q))
        .out("Current_Batt", D, "A", VOFF(R, Current_Batt));
    return v;
}

inline tVocabulary motorCU()
{
    using R = tPTMotorCUIF;
    using Cf = tPTMotorCUCfgIF;
    tVocabulary v;
    // The machines share one set of three helpers, each with its own struct type for
    // configuration, inputs and outputs. With ISG and twelve motors there are 13 machines, so the
    // program hands over 1 + 13 * 8 = 105 parameters, 1 + 13 * 12 = 157 inputs and 13 in-out
    // loads, 275 in all, and takes back 13 * 8 + 1 = 105.
    v.par("CfgIF.nMotor", I, "", VOFF(Cf, nMotor));
    // A helper of this name stands in powerTrainXWD and in control too, but with other members:
    // this record has CtrlMode and no Level, the one of powerTrainXWD has Level and no CtrlMode,
    // and the one of control has both. They cannot be merged as they stand.
    auto machineCfg = [&](const std::string &p, int base) {
        using M = tPTMotorCUMotorCfg;
        v.par(p + "CtrlMode", I, "", base + VOFF(M, CtrlMode))
            .par(p + "Ratio", D, "", base + VOFF(M, Ratio))
            .par(p + "rotv_Mot_max", D, "rad/s", base + VOFF(M, rotv_Mot_max))
            .par(p + "rotv_Gen_max", D, "rad/s", base + VOFF(M, rotv_Gen_max))
            .par(p + "nPolePairs", I, "", base + VOFF(M, nPolePairs))
            .par(p + "L_d", D, "Vs/A", base + VOFF(M, L_d))
            .par(p + "L_q", D, "Vs/A", base + VOFF(M, L_q))
            .par(p + "Psi_PM", D, "Vs", base + VOFF(M, Psi_PM));
    };
    // Adds the twelve inputs of a machine. Both the targets and the measured values are inputs, as
    // the unit has to compare them.
    auto machineIn = [&](const std::string &p, int base) {
        using M = tPTMotorCUIn;
        v.in(p + "Trq_trg", D, "Nm", base + VOFF(M, Trq_trg))
            .in(p + "Trq", D, "Nm", base + VOFF(M, Trq))
            .in(p + "rotv_trg", D, "rad/s", base + VOFF(M, rotv_trg))
            .in(p + "rotv", D, "rad/s", base + VOFF(M, rotv))
            .in(p + "rot", D, "rad", base + VOFF(M, rot))
            .in(p + "PwrElec", D, "W", base + VOFF(M, PwrElec))
            .in(p + "VoltBatt", D, "V", base + VOFF(M, VoltBatt))
            .in(p + "Current_d", D, "A", base + VOFF(M, Current_d))
            .in(p + "Current_q", D, "A", base + VOFF(M, Current_q))
            .in(p + "Current_u", D, "A", base + VOFF(M, Current_u))
            .in(p + "Current_v", D, "A", base + VOFF(M, Current_v))
            .in(p + "Current_w", D, "A", base + VOFF(M, Current_w));
    };
    // Load is the one value per machine that goes both ways; the torque limits and the voltages
    // are outputs only.
    auto machineOut = [&](const std::string &p, int base) {
        using M = tPTMotorCUOut;
        v.inOut(p + "Load", D, "", base + VOFF(M, Load))
            .out(p + "TrqMot_max", D, "Nm", base + VOFF(M, TrqMot_max))
            .out(p + "TrqGen_max", D, "Nm", base + VOFF(M, TrqGen_max))
            .out(p + "Voltage_d", D, "V", base + VOFF(M, Voltage_d))
            .out(p + "Voltage_q", D, "V", base + VOFF(M, Voltage_q))
            .out(p + "Voltage_u", D, "V", base + VOFF(M, Voltage_u))
            .out(p + "Voltage_v", D, "V", base + VOFF(M, Voltage_v))
            .out(p + "Voltage_w", D, "V", base + VOFF(M, Voltage_w));
    };
    // The ISG is a single member and the motors are an array, but both go through the same
    // helpers. This needs ISG and Motor[i] to be of one type in each of the three records, because
    // the helpers add member offsets of a fixed struct to base.
    machineCfg("CfgIF.ISG.", VOFF(Cf, ISG));
    v.in("Ignition", I, "", VOFF(R, Ignition));
    machineIn("ISGIn.", VOFF(R, ISGIn));
    machineOut("ISGOut.", VOFF(R, ISGOut));
    for (int i = 0; i < 12; ++i) {
        machineIn("MotorIn.m" + n(i) + ".", VOFF(R, MotorIn[i]));
        machineCfg("CfgIF.Motor.m" + n(i) + ".", VOFF(Cf, Motor[i]));
        machineOut("MotorOut.m" + n(i) + ".", VOFF(R, MotorOut[i]));
    }
    v.out("Status", I, "", VOFF(R, Status));
    return v;
}

// ---- power supply (19), batteries (18), battery control unit (16) ----

// A battery's limits and start temperatures of a configuration record at base.
template <class B>
void battCfg(tVocabulary &v, const std::string &p, int base)
{
    // B is any configuration struct with these six members. The helper is used for four different
    // types, among them a whole record with base 0 and a struct nested in one, so base must be the
    // offset of the struct that holds the members and p must end with a dot.
    v.par(p + "SOC_min", D, "%", base + VOFF(B, SOC_min))
        .par(p + "SOC_max", D, "%", base + VOFF(B, SOC_max))
        .par(p + "Capacity", D, "Ah", base + VOFF(B, Capacity))
        .par(p + "Voltage", D, "V", base + VOFF(B, Voltage))
        .par(p + "Temp_init", D, "K", base + VOFF(B, Temp_init))
        .par(p + "TempCool_init", D, "K", base + VOFF(B, TempCool_init));
}

inline tVocabulary battery()
{
    using R = tPTBatteryIF;
    tVocabulary v;
    // SOC_init is added by hand because the other battery structs are listed without it. This
    // makes 7 parameters for a battery on its own against 6 per battery elsewhere.
    v.par("CfgIF.SOC_init", D, "%", VOFF(tPTBatteryCfgIF, SOC_init));
    // Base is 0 because the six members lie directly in the battery's own configuration record,
    // not in a nested struct.
    battCfg<tPTBatteryCfgIF>(v, "CfgIF.", 0);
    v.in("Current", D, "A", VOFF(R, Current))
        .in("TempCool_in", D, "K", VOFF(R, TempCool_in))
        .in("MassFlowCool", D, "kg/s", VOFF(R, MassFlowCool));
    v.out("Voltage", D, "V", VOFF(R, Voltage))
        .out("AOC", D, "Ah", VOFF(R, AOC))
        .out("Energy", D, "kWh", VOFF(R, Energy))
        .out("Pwr_max", D, "W", VOFF(R, Pwr_max))
        .out("Temp", D, "K", VOFF(R, Temp))
        .out("TempCool_out", D, "K", VOFF(R, TempCool_out));
    return v;
}

inline tVocabulary batteryCU()
{
    using R = tPTBatteryCUIF;
    tVocabulary v;
    // The same six names come twice under different prefixes. The type is the same for both
    // batteries, so only the base keeps the low-voltage and high-voltage fields apart; swapping
    // the two bases would still compile.
    battCfg<tPTBatteryCfg>(v, "CfgIF.BattLV.", VOFF(tPTBatteryCUCfgIF, BattLV));
    battCfg<tPTBatteryCfg>(v, "CfgIF.BattHV.", VOFF(tPTBatteryCUCfgIF, BattHV));
    // Pwr_HV1toLV_trg is the only in-out value of this group: the unit sees the target in force
    // and may set a new one. The power supply takes the value of the same name as an input.
    v.in("Ignition", I, "", VOFF(R, Ignition))
        .in("Pwr_LV", D, "W", VOFF(R, Pwr_LV))
        .in("Pwr_HV1", D, "W", VOFF(R, Pwr_HV1))
        .in("Pwr_HV2", D, "W", VOFF(R, Pwr_HV2))
        .in("Voltage_LV", D, "V", VOFF(R, Voltage_LV))
        .in("Voltage_HV1", D, "V", VOFF(R, Voltage_HV1))
        .in("Voltage_HV2", D, "V", VOFF(R, Voltage_HV2))
        .inOut("Pwr_HV1toLV_trg", D, "W", VOFF(R, Pwr_HV1toLV_trg))
        .in("Pwr_HV1toLV", D, "W", VOFF(R, Pwr_HV1toLV))
        .in("Pwr_HV1toHV2", D, "W", VOFF(R, Pwr_HV1toHV2))
        .in("Pwr_HV1toLV_max", D, "W", VOFF(R, Pwr_HV1toLV_max))
        .in("Pwr_HV1toHV2_max", D, "W", VOFF(R, Pwr_HV1toHV2_max))
        .in("Eta_HV1toLV", D, "", VOFF(R, Eta_HV1toLV))
        .in("Eta_HV1toHV2", D, "", VOFF(R, Eta_HV1toHV2))
        .out("Status", I, "", VOFF(R, Status));
    // As in the gear box, a prefix that is not "BattLV." takes the offset of BattHV, so the list
    // of prefixes and the choice of base belong together.
    for (const char *b : {"BattLV.", "BattHV."}) {
        const int base = std::string(b) == "BattLV." ? VOFF(R, BattLV) : VOFF(R, BattHV);
        using B = tPTBCUBatt;
        const std::string p = b;
        // In and out in TempCool_in and TempCool_out follow the coolant through the battery, not
        // the data. The unit sets the coolant that enters, so TempCool_in is an output here, and
        // reads what leaves, so TempCool_out is an input. In powerSupply, at the other end, both
        // directions are reversed.
        v.out(p + "SOC", D, "%", base + VOFF(B, SOC))
            .out(p + "SOH", D, "%", base + VOFF(B, SOH))
            .inOut(p + "Current", D, "A", base + VOFF(B, Current))
            .inOut(p + "AOC", D, "Ah", base + VOFF(B, AOC))
            .inOut(p + "Energy", D, "kWh", base + VOFF(B, Energy))
            .inOut(p + "Pwr_max", D, "W", base + VOFF(B, Pwr_max))
            .inOut(p + "Temp", D, "K", base + VOFF(B, Temp))
            .out(p + "TempCool_in", D, "K", base + VOFF(B, TempCool_in))
            .in(p + "TempCool_out", D, "K", base + VOFF(B, TempCool_out))
            .out(p + "MassFlowCool", D, "kg/s", base + VOFF(B, MassFlowCool))
            .in(p + "Temp_trg", D, "K", base + VOFF(B, Temp_trg))
            .in(p + "MassFlowCool_trg", D, "kg/s", base + VOFF(B, MassFlowCool_trg));
    }
    return v;
}

inline tVocabulary powerSupply()
{
    using R = tPTPwrSupplyIF;
    tVocabulary v;
    battCfg<tPTPwrSupplyBattCfg>(v, "CfgIF.BattLV.", VOFF(tPTPwrSupplyCfgIF, BattLV));
    battCfg<tPTPwrSupplyBattCfg>(v, "CfgIF.BattHV.", VOFF(tPTPwrSupplyCfgIF, BattHV));
    // The power supply is told the power drawn on each net and the wanted transfer, and answers
    // with voltages, real transfers, limits and efficiencies. Those nine outputs are inputs of
    // batteryCU under the same names.
    v.in("Pwr_HV1toLV_trg", D, "W", VOFF(R, Pwr_HV1toLV_trg))
        .in("Pwr_LV", D, "W", VOFF(R, Pwr_LV))
        .in("Pwr_HV1", D, "W", VOFF(R, Pwr_HV1))
        .in("Pwr_HV2", D, "W", VOFF(R, Pwr_HV2))
        .out("Pwr_HV1toLV", D, "W", VOFF(R, Pwr_HV1toLV))
        .out("Pwr_HV1toHV2", D, "W", VOFF(R, Pwr_HV1toHV2))
        .out("Pwr_HV1toLV_max", D, "W", VOFF(R, Pwr_HV1toLV_max))
        .out("Pwr_HV1toHV2_max", D, "W", VOFF(R, Pwr_HV1toHV2_max))
        .out("Eta_HV1toLV", D, "", VOFF(R, Eta_HV1toLV))
        .out("Eta_HV1toHV2", D, "", VOFF(R, Eta_HV1toHV2))
        .out("Voltage_LV", D, "V", VOFF(R, Voltage_LV))
        .out("Voltage_HV1", D, "V", VOFF(R, Voltage_HV1))
        .out("Voltage_HV2", D, "V", VOFF(R, Voltage_HV2));
    for (const char *b : {"BattLV.", "BattHV."}) {
        const int base = std::string(b) == "BattLV." ? VOFF(R, BattLV) : VOFF(R, BattHV);
        using B = tPTPwrSupplyBatt;
        const std::string p = b;
        // Six outputs and two inputs per battery. With the 4 inputs and 9 outputs above and 12
        // parameters, 20 values are handed over and 21 taken back.
        v.out(p + "Current", D, "A", base + VOFF(B, Current))
            .out(p + "AOC", D, "Ah", base + VOFF(B, AOC))
            .out(p + "Energy", D, "kWh", base + VOFF(B, Energy))
            .out(p + "Pwr_max", D, "W", base + VOFF(B, Pwr_max))
            .out(p + "Temp", D, "K", base + VOFF(B, Temp))
            .in(p + "TempCool_in", D, "K", base + VOFF(B, TempCool_in))
            .out(p + "TempCool_out", D, "K", base + VOFF(B, TempCool_out))
            .in(p + "MassFlowCool", D, "kg/s", base + VOFF(B, MassFlowCool));
    }
    return v;
}

// ---- drive lines (9, 10), couplings (15), the whole power train (11, 12) ----

// The support torques of the two body frames (rx, ry, rz) and of the engine body (rx, ry).
inline void supportTorques(tVocabulary &v, int bdy1, int bdy1B, int eng)
{
    // The callers pass the offset of a whole array, which is also that of its first element, and
    // the rest follow at 8 bytes each: bdy1 = 800 would give 800, 808 and 816. The arrays must
    // therefore hold doubles without gaps.
    const char *c[3] = {"rx", "ry", "rz"};
    for (int k = 0; k < 3; ++k) v.out(std::string("Trq_Supp2Bdy1.") + c[k], D, "Nm", bdy1 + 8 * k);
    for (int k = 0; k < 3; ++k) v.out(std::string("Trq_Supp2Bdy1B.") + c[k], D, "Nm", bdy1B + 8 * k);
    // The loop stops at 2 although c has three names, because the engine body has no rz entry. A
    // call adds 3 + 3 + 2 = 8 outputs.
    for (int k = 0; k < 2; ++k) v.out(std::string("Trq_Supp2BdyEng.") + c[k], D, "Nm", eng + 8 * k);
}

inline tVocabulary driveLine()
{
    using R = tPTDriveLineIF;
    using Cf = tPTDriveLineCfgIF;
    // In this class the drive line owns the motion of the wheels: their rot and rotv are outputs
    // and the brake, tire and bearing torques are inputs. FromVK has 26 parameters and 36 + 24 =
    // 60 inputs, 86 in all; ToVK has 60 + 24 + 144 + 8 + 1 = 237.
    tVocabulary v;
    v.par("CfgIF.nWheels", I, "", VOFF(Cf, nWheels));
    // The wheel position is joined with an underscore here, while powerTrain names the same kind
    // of value with the position in the middle, as in "CfgIF." + position + ".Iyy".
    for (int s = 0; s < 12; ++s) v.par(std::string("CfgIF.Wheel_Iyy_") + slot(s), D, "kgm2", VOFF(Cf, Wheel_Iyy[s]));
    v.par("CfgIF.iDiff_mean", D, "", VOFF(Cf, iDiff_mean));
    // The name and the member differ: "CfgIF.ds3.Pos" stands for DriveSourcePos[3], an array of
    // plain values and not of structs with a member Pos.
    for (int i = 0; i < 12; ++i) v.par("CfgIF.ds" + n(i) + ".Pos", I, "", VOFF(Cf, DriveSourcePos[i]));
    for (int s = 0; s < 12; ++s) {
        const std::string wi = std::string("WheelIn.") + slot(s) + ".", wo = std::string("WheelOut.") + slot(s) + ".";
        v.in(wi + "Trq_Brake", D, "Nm", VOFF(R, WheelIn[s].Trq_Brake))
            .in(wi + "Trq_T2W", D, "Nm", VOFF(R, WheelIn[s].Trq_T2W))
            .in(wi + "Trq_WhlBearing", D, "Nm", VOFF(R, WheelIn[s].Trq_WhlBearing));
        v.out(wo + "rot", D, "rad", VOFF(R, WheelOut[s].rot))
            .out(wo + "rotv", D, "rad/s", VOFF(R, WheelOut[s].rotv))
            .out(wo + "Trq_B2W", D, "Nm", VOFF(R, WheelOut[s].Trq_B2W))
            .out(wo + "Trq_Drive", D, "Nm", VOFF(R, WheelOut[s].Trq_Drive))
            .out(wo + "Trq_Supp2WC", D, "Nm", VOFF(R, WheelOut[s].Trq_Supp2WC));
    }
    for (int i = 0; i < 12; ++i) {
        const std::string di = "DriveIn.d" + n(i) + ".", d = "DriveOut.d" + n(i) + ".";
        // Each drive source hands in its torque and inertia and gets angle and speed back, as with
        // the clutch and the gear box.
        v.in(di + "Inert_in", D, "kgm2", VOFF(R, DriveIn[i].Inert_in)).in(di + "Trq_in", D, "Nm", VOFF(R, DriveIn[i].Trq_in));
        v.out(d + "rot_in", D, "rad", VOFF(R, DriveOut[i].rot_in)).out(d + "rotv_in", D, "rad/s", VOFF(R, DriveOut[i].rotv_in));
        // One ratio for each pair of drive source and wheel position, 12 * 12 = 144 entries. Both
        // indices vary inside one member path, which VOFF resolves through the address of the
        // element.
        for (int s = 0; s < 12; ++s) v.out(d + "i_D2W." + slot(s), D, "", VOFF(R, DriveOut[i].i_D2W[s]));
    }
    supportTorques(v, VOFF(R, Trq_Supp2Bdy1), VOFF(R, Trq_Supp2Bdy1B), VOFF(R, Trq_Supp2BdyEng));
    // iDiff_mean appears twice in this class, as a parameter "CfgIF.iDiff_mean" in the
    // configuration record and as an output without prefix in the interface record. The prefix is
    // what keeps the two names apart.
    v.out("iDiff_mean", D, "", VOFF(R, iDiff_mean));
    return v;
}

inline tVocabulary driveLineXWD()
{
    using R = tDriveLineXWD_IF;
    using Cf = tDriveLineXWD_CfgIF;
    // Unlike driveLine, this class is handed the motion of the wheels and returns torques and
    // inertias for them, so rot and rotv of WheelIn are inputs. It also has one drive input
    // instead of twelve, which is why only ds0 is declared and the DriveIn names have no index.
    tVocabulary v;
    v.par("CfgIF.nWheels", I, "", VOFF(Cf, nWheels))
        .par("CfgIF.iDiff_mean", D, "", VOFF(Cf, iDiff_mean))
        .par("CfgIF.ds0.Pos", I, "", VOFF(Cf, Pos));
    v.in("DriveIn.Inert_in", D, "kgm2", VOFF(R, DriveIn.Inert_in)).in("DriveIn.Trq_in", D, "Nm", VOFF(R, DriveIn.Trq_in));
    for (int s = 0; s < 12; ++s)
        v.in(std::string("WheelIn.") + slot(s) + ".rot", D, "rad", VOFF(R, WheelIn[s].rot))
            .in(std::string("WheelIn.") + slot(s) + ".rotv", D, "rad/s", VOFF(R, WheelIn[s].rotv));
    supportTorques(v, VOFF(R, Trq_Supp2Bdy1), VOFF(R, Trq_Supp2Bdy1B), VOFF(R, Trq_Supp2BdyEng));
    v.out("iDiff_mean", D, "", VOFF(R, iDiff_mean))
        .out("DriveOut.rot_in", D, "rad", VOFF(R, DriveOut.rot_in))
        .out("DriveOut.rotv_in", D, "rad/s", VOFF(R, DriveOut.rotv_in));
    for (int s = 0; s < 12; ++s) {
        const std::string w = std::string("WheelOut.") + slot(s) + ".";
        // Three values per wheel position, 36 outputs. With the 8 support torques, the 3 values
        // before this loop and the 5 power terms after it the class gives out 52.
        v.out(w + "Inert_in", D, "kgm2", VOFF(R, WheelOut[s].Inert_in))
            .out(w + "Trq_Drive", D, "Nm", VOFF(R, WheelOut[s].Trq_Drive))
            .out(w + "Trq_Supp2WC", D, "Nm", VOFF(R, WheelOut[s].Trq_Supp2WC));
    }
    v.out("PowerDelta.PlanetGear", D, "W", VOFF(R, PowerDelta.PlanetGear))
        .out("PowerDelta.Diffs", D, "W", VOFF(R, PowerDelta.Diffs))
        .out("PowerDelta.Shafts", D, "W", VOFF(R, PowerDelta.Shafts))
        .out("PowerDelta.Spring_DL", D, "W", VOFF(R, PowerDelta.Spring_DL))
        .out("PowerDelta.Inert_DL", D, "W", VOFF(R, PowerDelta.Inert_DL));
    return v;
}

inline tVocabulary genCoupling()
{
    using R = tPTGenCouplingIF;
    tVocabulary v;
    // The smallest list of the power train: two parameters, two inputs and one output. The
    // coupling is given a speed difference and returns the torque that passes.
    v.par("CfgIF.CplPos", I, "", VOFF(tDLCplCfgIF, CplPos)).par("CfgIF.CplType", I, "", VOFF(tDLCplCfgIF, CplType));
    v.in("Trq_Ext2Cage", D, "Nm", VOFF(R, Trq_Ext2Cage)).in("drotv_A2B", D, "rad/s", VOFF(R, drotv_A2B));
    v.out("Trq_A2B", D, "Nm", VOFF(R, Trq_A2B));
    return v;
}

// The driver's commands as a record R of the power train holds them (Key .. UserSignal).
template <class R>
void driverIn(tVocabulary &v)
{
    // Adds 8 + 5 = 13 inputs for powerTrain, control and controlOSM, whose records share these
    // member names but not their offsets, hence the template. A member missing from one R stops
    // the build. powerTrainXWD does not use it: it takes Ignition instead of Key and only three
    // more of these names.
    v.in("Key", I, "", VOFF(R, Key))
        .in("SST", I, "", VOFF(R, SST))
        .in("SelectorCtrl", I, "", VOFF(R, SelectorCtrl))
        .in("GearNoTrg", I, "", VOFF(R, GearNoTrg))
        .in("Clutch", D, "", VOFF(R, Clutch))
        .in("Gas", D, "", VOFF(R, Gas))
        .in("Brake", D, "", VOFF(R, Brake))
        .in("Velocity", D, "m/s", VOFF(R, Velocity));
    for (int i = 0; i < 5; ++i) v.in("UserSignal.s" + n(i), I, "", VOFF(R, UserSignal[i]));
}

inline tVocabulary powerTrain()
{
    using R = tPowerTrainIF;
    using Cf = tPowerTrainCfgIF;
    // The program hands over 24 parameters and 13 + 12 + 48 = 73 inputs, 97 in all, and takes back
    // 84 + 5 + 8 + 1 = 98 values.
    tVocabulary v;
    v.par("CfgIF.nWheels", I, "", VOFF(Cf, nWheels));
    for (int s = 0; s < 12; ++s) v.par(std::string("CfgIF.") + slot(s) + ".Iyy", D, "kgm2", VOFF(Cf, Iyy[s]));
    v.par("CfgIF.WheelRadius", D, "m", VOFF(Cf, WheelRadius))
        .par("CfgIF.Aero_Frcx", D, "N", VOFF(Cf, Aero_Frcx))
        .par("CfgIF.StartEngineWithSST", I, "", VOFF(Cf, StartEngineWithSST))
        .par("CfgIF.PTKind", I, "", VOFF(Cf, PTKind))
        .par("CfgIF.GBKind", I, "", VOFF(Cf, GBKind))
        .par("CfgIF.nFGears", I, "", VOFF(Cf, nFGears))
        .par("CfgIF.nBGears", I, "", VOFF(Cf, nBGears))
        .par("CfgIF.DL_iDiff_mean", D, "", VOFF(Cf, DL_iDiff_mean))
        .par("CfgIF.Engine_rotv_max", D, "rad/s", VOFF(Cf, Engine_rotv_max))
        .par("CfgIF.Engine_rotv_idle", D, "rad/s", VOFF(Cf, Engine_rotv_idle))
        .par("CfgIF.Velocity_max", D, "m/s", VOFF(Cf, Velocity_max));
    driverIn<R>(v);
    // The name ends in ".Trq_trg" but the field is DriveSrcIn[i] itself, with no member of that
    // name in the path. In control the same target is a struct member, and its name has the bare
    // index without the letter d.
    for (int i = 0; i < 12; ++i) v.in("DriveSrcIn.d" + n(i) + ".Trq_trg", D, "Nm", VOFF(R, DriveSrcIn[i]));
    for (int s = 0; s < 12; ++s) {
        const std::string wi = std::string("WheelIn.") + slot(s) + ".", wo = std::string("WheelOut.") + slot(s) + ".";
        // The motion of the wheels is an output, as in driveLine, so the whole power train in this
        // form integrates the wheels. Each position adds 4 inputs and 7 outputs.
        v.in(wi + "Trq_Brake", D, "Nm", VOFF(R, WheelIn[s].Trq_Brake))
            .in(wi + "Trq_BrakeReg_trg", D, "Nm", VOFF(R, WheelIn[s].Trq_BrakeReg_trg))
            .in(wi + "Trq_T2W", D, "Nm", VOFF(R, WheelIn[s].Trq_T2W))
            .in(wi + "Trq_WhlBearing", D, "Nm", VOFF(R, WheelIn[s].Trq_WhlBearing));
        v.out(wo + "rot", D, "rad", VOFF(R, WheelOut[s].rot))
            .out(wo + "rotv", D, "rad/s", VOFF(R, WheelOut[s].rotv))
            .out(wo + "Trq_B2W", D, "Nm", VOFF(R, WheelOut[s].Trq_B2W))
            .out(wo + "Trq_Drive", D, "Nm", VOFF(R, WheelOut[s].Trq_Drive))
            .out(wo + "Trq_Supp2WC", D, "Nm", VOFF(R, WheelOut[s].Trq_Supp2WC))
            .out(wo + "Trq_BrakeReg", D, "Nm", VOFF(R, WheelOut[s].Trq_BrakeReg))
            .out(wo + "Trq_BrakeReg_max", D, "Nm", VOFF(R, WheelOut[s].Trq_BrakeReg_max));
    }
    v.out("Ignition", I, "", VOFF(R, Ignition))
        .out("OperationState", I, "", VOFF(R, OperationState))
        .out("OperationError", I, "", VOFF(R, OperationError))
        .out("GearNo", I, "", VOFF(R, GearNo))
        .out("Engine_rotv", D, "rad/s", VOFF(R, Engine_rotv));
    supportTorques(v, VOFF(R, Trq_Supp2Bdy1), VOFF(R, Trq_Supp2Bdy1B), VOFF(R, Trq_Supp2BdyEng));
    v.out("DL_iDiff_mean", D, "", VOFF(R, DL_iDiff_mean));
    return v;
}

// ---- the records the power train and its control hand each other ----
// The power train's outputs are its control's inputs and the control's outputs are the power
// train's targets, field for field: one list serves both sides, dir says which one declares it.

// The type of a member path of R.
#define VTYPE(R, path) std::remove_cvref_t<decltype(vocab::proto<R>().path)>

// The state of one electric machine, 5 + 12 = 17 entries. powerTrainXWD calls it with tXWDMotorOut
// and Out, control with tPTCtrlMotorIn and In. Only the tail of a name is shared, as the caller's
// prefix is "ISGOut." on one side and "ISGIn." on the other.
template <class M>
void machineState(tVocabulary &v, int dir, const std::string &p, int base)
{
    v.add(dir, p + "rotv", D, "rad/s", base + VOFF(M, rotv))
        .add(dir, p + "Trq", D, "Nm", base + VOFF(M, Trq))
        .add(dir, p + "TrqMot_max", D, "Nm", base + VOFF(M, TrqMot_max))
        .add(dir, p + "TrqGen_max", D, "Nm", base + VOFF(M, TrqGen_max))
        .add(dir, p + "PwrElec", D, "W", base + VOFF(M, PwrElec));
    // One ratio from the machine to each wheel position. This loop makes up most of the list: over
    // 13 machines it adds 156 of their 221 entries.
    for (int s = 0; s < 12; ++s)
        v.add(dir, p + "i_M2W." + slot(s), D, "", base + VOFF(M, i_M2W[s]));
}

// The way back for a machine: the three commands that control gives out and powerTrainXWD takes
// in. As dir is an argument, a new command added here reaches both classes, and both record types
// then need the member.
template <class M>
void machineTarget(tVocabulary &v, int dir, const std::string &p, int base)
{
    v.add(dir, p + "Load", D, "", base + VOFF(M, Load))
        .add(dir, p + "Trq_trg", D, "Nm", base + VOFF(M, Trq_trg))
        .add(dir, p + "rotv_trg", D, "rad/s", base + VOFF(M, rotv_trg));
}

// The parameter C hides the namespace's constant C, the character type code, inside this template
// and in clutchTarget. Both bodies use D only; an entry of type character could not be written
// with C here.
template <class C>
void clutchState(tVocabulary &v, int dir, const std::string &p, int base)
{
    v.add(dir, p + "Pos", D, "", base + VOFF(C, Pos))
        .add(dir, p + "rotv_in", D, "rad/s", base + VOFF(C, rotv_in))
        .add(dir, p + "rotv_out", D, "rad/s", base + VOFF(C, rotv_out))
        .add(dir, p + "Trq_in", D, "Nm", base + VOFF(C, Trq_in))
        .add(dir, p + "Trq_out", D, "Nm", base + VOFF(C, Trq_out))
        .add(dir, p + "i_TrqIn2Out", D, "", base + VOFF(C, i_TrqIn2Out));
}

// Pos is in this list and in clutchState: here it is the position asked for, there the one
// reported. They are fields of different structs, so each name still has a single direction in a
// class.
template <class C>
void clutchTarget(tVocabulary &v, int dir, const std::string &p, int base)
{
    v.add(dir, p + "Pos", D, "", base + VOFF(C, Pos))
        .add(dir, p + "rotv_out_trg", D, "rad/s", base + VOFF(C, rotv_out_trg))
        .add(dir, p + "Trq_out_trg", D, "Nm", base + VOFF(C, Trq_out_trg));
}

// Adds 8 values of the gear box and 6 for each of its two clutches, 20 in all. Trq_DriveSrc_trg
// stands among the reported values because the transmission control unit gives it out and the
// power train passes it on to its control.
template <class G>
void gearboxState(tVocabulary &v, int dir, const std::string &p, int base)
{
    v.add(dir, p + "GearNo", I, "", base + VOFF(G, GearNo))
        .add(dir, p + "GearNo_dis", I, "", base + VOFF(G, GearNo_dis))
        .add(dir, p + "Trq_DriveSrc_trg", D, "Nm", base + VOFF(G, Trq_DriveSrc_trg))
        .add(dir, p + "i", D, "", base + VOFF(G, i))
        .add(dir, p + "rotv_in", D, "rad/s", base + VOFF(G, rotv_in))
        .add(dir, p + "rotv_out", D, "rad/s", base + VOFF(G, rotv_out))
        .add(dir, p + "Trq_in", D, "Nm", base + VOFF(G, Trq_in))
        .add(dir, p + "Trq_out", D, "Nm", base + VOFF(G, Trq_out));
    // The clutch struct's type is taken from the member itself, so the template works for both
    // callers' gear box structs without being told what their clutch types are called. The base
    // handed on is that of the clutch within the whole record.
    clutchState<VTYPE(G, Clutch)>(v, dir, p + "Clutch.", base + VOFF(G, Clutch));
    clutchState<VTYPE(G, Clutch_dis)>(v, dir, p + "Clutch_dis.", base + VOFF(G, Clutch_dis));
}

// The commands for one gear box, 6 of its own and 3 for each clutch, 12 in all. Over twelve gear
// boxes this gives 144 entries.
template <class G>
void gearboxTarget(tVocabulary &v, int dir, const std::string &p, int base)
{
    v.add(dir, p + "GearNoTrg", I, "", base + VOFF(G, GearNoTrg))
        .add(dir, p + "GearNoTrg_dis", I, "", base + VOFF(G, GearNoTrg_dis))
        .add(dir, p + "set_ParkBrake", I, "", base + VOFF(G, set_ParkBrake))
        .add(dir, p + "i_trg", D, "", base + VOFF(G, i_trg))
        .add(dir, p + "rotv_in_trg", D, "rad/s", base + VOFF(G, rotv_in_trg))
        .add(dir, p + "Trq_out_trg", D, "Nm", base + VOFF(G, Trq_out_trg));
    clutchTarget<VTYPE(G, Clutch)>(v, dir, p + "Clutch.", base + VOFF(G, Clutch));
    clutchTarget<VTYPE(G, Clutch_dis)>(v, dir, p + "Clutch_dis.", base + VOFF(G, Clutch_dis));
}

// The five engine commands. There is no matching template for the engine's state, because the two
// sides name the running flag differently, EngineOut.EngineOn and EngineIn.Engine_on, so each
// class lists that state itself.
template <class E>
void engineTarget(tVocabulary &v, int dir, const std::string &p, int base)
{
    v.add(dir, p + "set_ISC", I, "", base + VOFF(E, set_ISC))
        .add(dir, p + "FuelCutOff", I, "", base + VOFF(E, FuelCutOff))
        .add(dir, p + "Load", D, "", base + VOFF(E, Load))
        .add(dir, p + "Trq_trg", D, "Nm", base + VOFF(E, Trq_trg))
        .add(dir, p + "rotv_trg", D, "rad/s", base + VOFF(E, rotv_trg));
}

// Eight reported values of one battery. TempCool_out is the coolant leaving the battery; the
// temperature target and the coolant flow target travel the other way and are listed by the
// callers.
template <class B>
void battState(tVocabulary &v, int dir, const std::string &p, int base)
{
    v.add(dir, p + "SOC", D, "%", base + VOFF(B, SOC))
        .add(dir, p + "SOH", D, "%", base + VOFF(B, SOH))
        .add(dir, p + "Current", D, "A", base + VOFF(B, Current))
        .add(dir, p + "AOC", D, "Ah", base + VOFF(B, AOC))
        .add(dir, p + "Energy", D, "kWh", base + VOFF(B, Energy))
        .add(dir, p + "Pwr_max", D, "W", base + VOFF(B, Pwr_max))
        .add(dir, p + "Temp", D, "K", base + VOFF(B, Temp))
        .add(dir, p + "TempCool_out", D, "K", base + VOFF(B, TempCool_out));
}

// All twelve entries are reported values, including the limits and efficiencies. The one command
// to the power supply, Pwr_HV1toLV_trg, is left out and listed by each caller with the opposite
// direction.
template <class S>
void pwrSupplyState(tVocabulary &v, int dir, const std::string &p, int base)
{
    v.add(dir, p + "Pwr_LV", D, "W", base + VOFF(S, Pwr_LV))
        .add(dir, p + "Pwr_HV1", D, "W", base + VOFF(S, Pwr_HV1))
        .add(dir, p + "Pwr_HV2", D, "W", base + VOFF(S, Pwr_HV2))
        .add(dir, p + "Voltage_LV", D, "V", base + VOFF(S, Voltage_LV))
        .add(dir, p + "Voltage_HV1", D, "V", base + VOFF(S, Voltage_HV1))
        .add(dir, p + "Voltage_HV2", D, "V", base + VOFF(S, Voltage_HV2))
        .add(dir, p + "Pwr_HV1toLV", D, "W", base + VOFF(S, Pwr_HV1toLV))
        .add(dir, p + "Pwr_HV1toHV2", D, "W", base + VOFF(S, Pwr_HV1toHV2))
        .add(dir, p + "Pwr_HV1toLV_max", D, "W", base + VOFF(S, Pwr_HV1toLV_max))
        .add(dir, p + "Pwr_HV1toHV2_max", D, "W", base + VOFF(S, Pwr_HV1toHV2_max))
        .add(dir, p + "Eta_HV1toLV", D, "", base + VOFF(S, Eta_HV1toLV))
        .add(dir, p + "Eta_HV1toHV2", D, "", base + VOFF(S, Eta_HV1toHV2));
}

// The power train that leaves the wheels to its owner. No value is in-out, so the sums are plain:
// 137 parameters and 224 inputs make 361 values handed over, and 558 are taken back. Most of these
// come from gear boxes and machines, 12 * 20 = 240 and 13 * 17 = 221.
inline tVocabulary powerTrainXWD()
{
    using R = tPowerTrainXWD_IF;
    using Cf = tPowerTrainXWD_CfgIF;
    tVocabulary v;
    v.par("CfgIF.nWheels", I, "", VOFF(Cf, nWheels))
        .par("CfgIF.PTKind", I, "", VOFF(Cf, PTKind))
        .par("CfgIF.ClKind", I, "", VOFF(Cf, ClKind))
        .par("CfgIF.nMotor", I, "", VOFF(Cf, nMotor))
        .par("CfgIF.nGearbox", I, "", VOFF(Cf, nGearbox))
        .par("CfgIF.nPlanetGear", I, "", VOFF(Cf, nPlanetGear))
        .par("CfgIF.DriveLine.iDiff_mean", D, "", VOFF(Cf, DriveLine.iDiff_mean));
    // The twelve positions lie in an array inside the nested struct DriveLine, so
    // "CfgIF.DriveLine.ds4.Pos" stands for DriveLine.Pos[4]: the index moves from the middle of
    // the name to the end of the path.
    for (int i = 0; i < 12; ++i) v.par("CfgIF.DriveLine.ds" + n(i) + ".Pos", I, "", VOFF(Cf, DriveLine.Pos[i]));
    for (int i = 0; i < 12; ++i) {
        const std::string g = "CfgIF.Gearbox." + n(i) + ".";
        v.par(g + "GBKind", I, "", VOFF(Cf, Gearbox[i].GBKind))
            .par(g + "ClKind", I, "", VOFF(Cf, Gearbox[i].ClKind))
            .par(g + "nFGears", I, "", VOFF(Cf, Gearbox[i].nFGears))
            .par(g + "nBGears", I, "", VOFF(Cf, Gearbox[i].nBGears));
    }
    v.par("CfgIF.PlanetGear.Ratio", D, "", VOFF(Cf, PlanetGear.Ratio));
    battCfg<tXWDBattCfg>(v, "CfgIF.BattLV.", VOFF(Cf, BattLV));
    battCfg<tXWDBattCfg>(v, "CfgIF.BattHV.", VOFF(Cf, BattHV));
    // Five engine values, rotv_off among them. The list in control has only the other four.
    v.par("CfgIF.Engine.Fuel_l2kWh", D, "kWh/l", VOFF(Cf, Engine.Fuel_l2kWh))
        .par("CfgIF.Engine.rotv_off", D, "rad/s", VOFF(Cf, Engine.rotv_off))
        .par("CfgIF.Engine.rotv_max", D, "rad/s", VOFF(Cf, Engine.rotv_max))
        .par("CfgIF.Engine.rotv_idle", D, "rad/s", VOFF(Cf, Engine.rotv_idle))
        .par("CfgIF.Engine.rotv_opt", D, "rad/s", VOFF(Cf, Engine.rotv_opt));
    auto machineCfg = [&](const std::string &p, int base) {
        using M = tXWDMotorCfg;
        v.par(p + "Level", I, "", base + VOFF(M, Level))
            .par(p + "Ratio", D, "", base + VOFF(M, Ratio))
            .par(p + "rotv_Mot_max", D, "rad/s", base + VOFF(M, rotv_Mot_max))
            .par(p + "rotv_Gen_max", D, "rad/s", base + VOFF(M, rotv_Gen_max));
    };
    // ISG and the motors use one struct, so 13 calls add 13 * 4 = 52 parameters.
    machineCfg("CfgIF.ISG.", VOFF(Cf, ISG));
    for (int i = 0; i < 12; ++i) machineCfg("CfgIF.Motor.m" + n(i) + ".", VOFF(Cf, Motor[i]));

    v.in("Ignition", I, "", VOFF(R, Ignition))
        .in("Gas", D, "", VOFF(R, Gas))
        .in("SelectorCtrl", I, "", VOFF(R, SelectorCtrl))
        .in("Velocity", D, "m/s", VOFF(R, Velocity));
    // From here on every command group is declared with In, under prefixes ending in "In.";
    // control declares the same groups with Out under "Out." prefixes. Passing the wrong constant
    // would still compile and would only show in the comparison with the proxy.
    engineTarget<VTYPE(R, EngineIn)>(v, In, "EngineIn.", VOFF(R, EngineIn));
    machineTarget<tXWDMotorIn>(v, In, "ISGIn.", VOFF(R, ISGIn));
    for (int i = 0; i < 12; ++i)
        machineTarget<tXWDMotorIn>(v, In, "MotorIn.m" + n(i) + ".", VOFF(R, MotorIn[i]));
    // This class has one separate clutch, without an index in the name, while control declares
    // twelve of them as ClutchOut.0 to ClutchOut.11.
    clutchTarget<tXWDClutchTrg>(v, In, "ClutchIn.", VOFF(R, ClutchIn));
    // VTYPE must strip const and reference here: decltype of an indexed element of a const object
    // is a reference to const, and the template needs the bare struct to build its proto object.
    // Index 0 only picks the type; the offset uses i.
    for (int i = 0; i < 12; ++i)
        gearboxTarget<VTYPE(R, GearboxIn[0])>(v, In, "GearboxIn." + n(i) + ".",
                                              VOFF(R, GearboxIn[i]));
    v.in("BattLVIn.Temp_trg", D, "K", VOFF(R, BattLVIn.Temp_trg))
        .in("BattLVIn.MassFlowCool_trg", D, "kg/s", VOFF(R, BattLVIn.MassFlowCool_trg))
        .in("BattHVIn.Temp_trg", D, "K", VOFF(R, BattHVIn.Temp_trg))
        .in("BattHVIn.MassFlowCool_trg", D, "kg/s", VOFF(R, BattHVIn.MassFlowCool_trg))
        .in("PwrSupplyIn.Pwr_HV1toLV_trg", D, "W", VOFF(R, PwrSupplyIn.Pwr_HV1toLV_trg));
    for (int s = 0; s < 12; ++s)
        v.in(std::string("WheelIn.") + slot(s) + ".rot", D, "rad", VOFF(R, WheelIn[s].rot))
            .in(std::string("WheelIn.") + slot(s) + ".rotv", D, "rad/s", VOFF(R, WheelIn[s].rotv));

    // The engine's state is written out in full. Its running flag is an integer here, unlike the
    // one-byte flag in the list of the engine control unit.
    v.out("ECU_Status", I, "", VOFF(R, ECU_Status))
        .out("EngineOut.EngineOn", I, "", VOFF(R, EngineOut.EngineOn))
        .out("EngineOut.rotv", D, "rad/s", VOFF(R, EngineOut.rotv))
        .out("EngineOut.Trq", D, "Nm", VOFF(R, EngineOut.Trq))
        .out("EngineOut.TrqDrag", D, "Nm", VOFF(R, EngineOut.TrqDrag))
        .out("EngineOut.TrqFull", D, "Nm", VOFF(R, EngineOut.TrqFull))
        .out("EngineOut.TrqOpt", D, "Nm", VOFF(R, EngineOut.TrqOpt))
        .out("EngineOut.FuelFlow", D, "l/s", VOFF(R, EngineOut.FuelFlow))
        .out("MCU_Status", I, "", VOFF(R, MCU_Status));
    machineState<tXWDMotorOut>(v, Out, "ISGOut.", VOFF(R, ISGOut));
    for (int i = 0; i < 12; ++i)
        machineState<tXWDMotorOut>(v, Out, "MotorOut.m" + n(i) + ".", VOFF(R, MotorOut[i]));
    v.out("TCU_Status", I, "", VOFF(R, TCU_Status));
    clutchState<tXWDClutchOut>(v, Out, "ClutchOut.", VOFF(R, ClutchOut));
    for (int i = 0; i < 12; ++i)
        gearboxState<VTYPE(R, GearboxOut[0])>(v, Out, "GearboxOut." + n(i) + ".",
                                              VOFF(R, GearboxOut[i]));
    v.out("BCU_Status", I, "", VOFF(R, BCU_Status));
    battState<tXWDBattOut>(v, Out, "BattLVOut.", VOFF(R, BattLVOut));
    battState<tXWDBattOut>(v, Out, "BattHVOut.", VOFF(R, BattHVOut));
    pwrSupplyState<VTYPE(R, PwrSupplyOut)>(v, Out, "PwrSupplyOut.", VOFF(R, PwrSupplyOut));
    supportTorques(v, VOFF(R, Trq_Supp2Bdy1), VOFF(R, Trq_Supp2Bdy1B), VOFF(R, Trq_Supp2BdyEng));
    v.out("DL_iDiff_mean", D, "", VOFF(R, DL_iDiff_mean));
    for (int s = 0; s < 12; ++s) {
        const std::string w = std::string("WheelOut.") + slot(s) + ".";
        v.out(w + "Inert_in", D, "kgm2", VOFF(R, WheelOut[s].Inert_in))
            .out(w + "Trq_Drive", D, "Nm", VOFF(R, WheelOut[s].Trq_Drive))
            .out(w + "Trq_Supp2WC", D, "Nm", VOFF(R, WheelOut[s].Trq_Supp2WC));
    }
    // The first five terms are the ones driveLineXWD gives out under the same names; Inert and
    // PowerSupply are added at this level.
    v.out("PowerDelta.PlanetGear", D, "W", VOFF(R, PowerDelta.PlanetGear))
        .out("PowerDelta.Diffs", D, "W", VOFF(R, PowerDelta.Diffs))
        .out("PowerDelta.Shafts", D, "W", VOFF(R, PowerDelta.Shafts))
        .out("PowerDelta.Spring_DL", D, "W", VOFF(R, PowerDelta.Spring_DL))
        .out("PowerDelta.Inert_DL", D, "W", VOFF(R, PowerDelta.Inert_DL))
        .out("PowerDelta.Inert", D, "W", VOFF(R, PowerDelta.Inert))
        .out("PowerDelta.PowerSupply", D, "W", VOFF(R, PowerDelta.PowerSupply));
    return v;
}

// ---- power-train control (13) and its operation state machine (14) ----

inline tVocabulary control()
{
    using R = tPTControlIF;
    using Cf = tPTControlCfgIF;
    // The counterpart of powerTrainXWD and the longest list here: 206 parameters and 609 inputs,
    // 815 values handed over, and 257 taken back. It reads the driver's commands and the reported
    // state, and gives out the targets.
    tVocabulary v;
    v.par("CfgIF.PTKind", I, "", VOFF(Cf, PTKind))
        .par("CfgIF.ClKind", I, "", VOFF(Cf, ClKind))
        .par("CfgIF.nMotor", I, "", VOFF(Cf, nMotor))
        .par("CfgIF.nClutch", I, "", VOFF(Cf, nClutch))
        .par("CfgIF.nGearbox", I, "", VOFF(Cf, nGearbox))
        .par("CfgIF.nPlanetGear", I, "", VOFF(Cf, nPlanetGear))
        .par("CfgIF.nWheels", I, "", VOFF(Cf, nWheels));
    // Here the position is a member of a struct per drive source, DriveSource[i].Pos, and not an
    // element of an array of positions as in driveLine and powerTrainXWD.
    for (int i = 0; i < 12; ++i) v.par("CfgIF.DriveSource.ds" + n(i) + ".Pos", I, "", VOFF(Cf, DriveSource[i].Pos));
    v.par("CfgIF.WheelRadius", D, "m", VOFF(Cf, WheelRadius))
        .par("CfgIF.Aero_Frcx", D, "N", VOFF(Cf, Aero_Frcx))
        .par("CfgIF.DL_iDiff_mean", D, "", VOFF(Cf, DL_iDiff_mean));
    battCfg<tPTBatteryCfg>(v, "CfgIF.BattLV.", VOFF(Cf, BattLV));
    battCfg<tPTBatteryCfg>(v, "CfgIF.BattHV.", VOFF(Cf, BattHV));
    v.par("CfgIF.Engine.Fuel_l2kWh", D, "kWh/l", VOFF(Cf, Engine.Fuel_l2kWh))
        .par("CfgIF.Engine.rotv_max", D, "rad/s", VOFF(Cf, Engine.rotv_max))
        .par("CfgIF.Engine.rotv_idle", D, "rad/s", VOFF(Cf, Engine.rotv_idle))
        .par("CfgIF.Engine.rotv_opt", D, "rad/s", VOFF(Cf, Engine.rotv_opt));
    // Nine values per machine, the union of what the motor control unit and powerTrainXWD are
    // told, so this record has both CtrlMode and Level. Over 13 machines they make 117 of the
    // parameters.
    auto machineCfg = [&](const std::string &p, int base) {
        using M = tPTCtrlMotorCfg;
        v.par(p + "CtrlMode", I, "", base + VOFF(M, CtrlMode))
            .par(p + "Level", I, "", base + VOFF(M, Level))
            .par(p + "Ratio", D, "", base + VOFF(M, Ratio))
            .par(p + "rotv_Mot_max", D, "rad/s", base + VOFF(M, rotv_Mot_max))
            .par(p + "rotv_Gen_max", D, "rad/s", base + VOFF(M, rotv_Gen_max))
            .par(p + "nPolePairs", I, "", base + VOFF(M, nPolePairs))
            .par(p + "L_d", D, "Vs/A", base + VOFF(M, L_d))
            .par(p + "L_q", D, "Vs/A", base + VOFF(M, L_q))
            .par(p + "Psi_PM", D, "Vs", base + VOFF(M, Psi_PM));
    };
    machineCfg("CfgIF.ISG.", VOFF(Cf, ISG));
    for (int i = 0; i < 12; ++i) machineCfg("CfgIF.Motor.m" + n(i) + ".", VOFF(Cf, Motor[i]));
    for (int i = 0; i < 12; ++i) {
        const std::string g = "CfgIF.Gearbox." + n(i) + ".";
        v.par(g + "GBKind", I, "", VOFF(Cf, Gearbox[i].GBKind))
            .par(g + "ClKind", I, "", VOFF(Cf, Gearbox[i].ClKind))
            .par(g + "nFGears", I, "", VOFF(Cf, Gearbox[i].nFGears))
            .par(g + "nBGears", I, "", VOFF(Cf, Gearbox[i].nBGears));
    }
    v.par("CfgIF.PlanetGear.Ratio", D, "", VOFF(Cf, PlanetGear.Ratio))
        .par("CfgIF.StartEngineWithSST", I, "", VOFF(Cf, StartEngineWithSST))
        .par("CfgIF.Velocity_max", D, "m/s", VOFF(Cf, Velocity_max));

    driverIn<R>(v);
    // These nine entries mirror the start of the outputs of powerTrainXWD, with EngineIn for
    // EngineOut. The flag's name has an underscore on this side, so the two blocks cannot be
    // copied over unchanged.
    v.in("ECU_Status", I, "", VOFF(R, ECU_Status))
        .in("EngineIn.Engine_on", I, "", VOFF(R, EngineIn.Engine_on))
        .in("EngineIn.rotv", D, "rad/s", VOFF(R, EngineIn.rotv))
        .in("EngineIn.Trq", D, "Nm", VOFF(R, EngineIn.Trq))
        .in("EngineIn.TrqDrag", D, "Nm", VOFF(R, EngineIn.TrqDrag))
        .in("EngineIn.TrqFull", D, "Nm", VOFF(R, EngineIn.TrqFull))
        .in("EngineIn.TrqOpt", D, "Nm", VOFF(R, EngineIn.TrqOpt))
        .in("EngineIn.FuelFlow", D, "l/s", VOFF(R, EngineIn.FuelFlow))
        .in("MCU_Status", I, "", VOFF(R, MCU_Status));
    machineState<tPTCtrlMotorIn>(v, In, "ISGIn.", VOFF(R, ISGIn));
    for (int i = 0; i < 12; ++i)
        machineState<tPTCtrlMotorIn>(v, In, "MotorIn.m" + n(i) + ".", VOFF(R, MotorIn[i]));
    v.in("TCU_Status", I, "", VOFF(R, TCU_Status));
    // Twelve clutches of 6 values each, against a single one in powerTrainXWD. The index d sits
    // between prefix and member, so "ClutchIn.0.Pos" here corresponds to "ClutchOut.Pos" there.
    for (int d = 0; d < 12; ++d)
        clutchState<tPTCtrlClutchIn>(v, In, "ClutchIn." + n(d) + ".", VOFF(R, ClutchIn[d]));
    for (int i = 0; i < 12; ++i)
        gearboxState<VTYPE(R, GearboxIn[0])>(v, In, "GearboxIn." + n(i) + ".",
                                             VOFF(R, GearboxIn[i]));
    v.in("BCU_Status", I, "", VOFF(R, BCU_Status));
    battState<tPTCtrlBattIn>(v, In, "BattLVIn.", VOFF(R, BattLVIn));
    battState<tPTCtrlBattIn>(v, In, "BattHVIn.", VOFF(R, BattHVIn));
    pwrSupplyState<VTYPE(R, PwrSupplyIn)>(v, In, "PwrSupplyIn.", VOFF(R, PwrSupplyIn));
    // The regenerative target per wheel comes in here, and the torque reached and its limit go out
    // at the end of this function, the same three tails that powerTrain shows to its owner.
    for (int s = 0; s < 12; ++s)
        v.in(std::string("WheelIn.") + slot(s) + ".Trq_BrakeReg_trg", D, "Nm", VOFF(R, WheelIn[s].Trq_BrakeReg_trg));
    // The name has the bare index, "DriveSrcIn.0.Trq_trg", where powerTrain writes
    // "DriveSrcIn.d0.Trq_trg".
    for (int i = 0; i < 12; ++i) v.in("DriveSrcIn." + n(i) + ".Trq_trg", D, "Nm", VOFF(R, DriveSrcIn[i].Trq_trg));

    v.out("OperationState", I, "", VOFF(R, OperationState))
        .out("OperationError", I, "", VOFF(R, OperationError))
        .out("StrategyMode", I, "", VOFF(R, StrategyMode))
        .out("Ignition", I, "", VOFF(R, Ignition));
    engineTarget<VTYPE(R, EngineOut)>(v, Out, "EngineOut.", VOFF(R, EngineOut));
    // Both batteries get two targets each. They are written out because the battery template
    // covers only the reported values.
    v.out("BattLVOut.Temp_trg", D, "K", VOFF(R, BattLVOut.Temp_trg))
        .out("BattLVOut.MassFlowCool_trg", D, "kg/s", VOFF(R, BattLVOut.MassFlowCool_trg))
        .out("BattHVOut.Temp_trg", D, "K", VOFF(R, BattHVOut.Temp_trg))
        .out("BattHVOut.MassFlowCool_trg", D, "kg/s", VOFF(R, BattHVOut.MassFlowCool_trg));
    machineTarget<tPTCtrlMotorOut>(v, Out, "ISGOut.", VOFF(R, ISGOut));
    for (int i = 0; i < 12; ++i)
        machineTarget<tPTCtrlMotorOut>(v, Out, "MotorOut.m" + n(i) + ".", VOFF(R, MotorOut[i]));
    for (int d = 0; d < 12; ++d)
        clutchTarget<VTYPE(R, ClutchOut[0])>(v, Out, "ClutchOut." + n(d) + ".",
                                             VOFF(R, ClutchOut[d]));
    for (int i = 0; i < 12; ++i)
        gearboxTarget<VTYPE(R, GearboxOut[0])>(v, Out, "GearboxOut." + n(i) + ".",
                                               VOFF(R, GearboxOut[i]));
    v.out("PwrSupplyOut.Pwr_HV1toLV_trg", D, "W", VOFF(R, PwrSupplyOut.Pwr_HV1toLV_trg));
    for (int s = 0; s < 12; ++s)
        v.out(std::string("WheelOut.") + slot(s) + ".Trq_BrakeReg", D, "Nm", VOFF(R, WheelOut[s].Trq_BrakeReg))
            .out(std::string("WheelOut.") + slot(s) + ".Trq_BrakeReg_max", D, "Nm", VOFF(R, WheelOut[s].Trq_BrakeReg_max));
    return v;
}

inline tVocabulary controlOSM()
{
    using R = tPTControlOSMIF;
    using Cf = tPTControlOSMCfgIF;
    tVocabulary v;
    v.par("CfgIF.StartEngineWithSST", I, "", VOFF(Cf, StartEngineWithSST)).par("CfgIF.GBKind", I, "", VOFF(Cf, GBKind));
    // The order of these names is part of the data: name f stands for Func_used[f], so Start, at
    // position 5, is bound to Func_used[5]. Swapping two names would still give a list of the
    // right length but with wrong fields. The loop bound 8 has to follow the length of the list.
    const char *func[] = {"None", "Absent", "PowerOff", "PowerAcc", "PowerOn", "Start", "SkipStart", "Drive"};
    for (int f = 0; f < 8; ++f)
        v.par(std::string("CfgIF.Func_used.OSMFunc_") + func[f], I, "", VOFF(Cf, Func_used[f]));
    driverIn<R>(v);
    // FuncReturn is the one input besides the 13 driver commands. The machine gives out OSMFunc
    // and is handed a return value, so the two form a loop across cycles.
    v.in("FuncReturn", I, "", VOFF(R, FuncReturn));
    v.out("OperationState", I, "", VOFF(R, OperationState))
        .out("OperationError", I, "", VOFF(R, OperationError))
        .out("OSMFunc", I, "", VOFF(R, OSMFunc));
    return v;
}

// ---- steering (21), tires (22), contact points (23), aerodynamics (24), universal class (20) ----

inline tVocabulary steering()
{
    using R = tSteering;
    using Cf = tSteering_CfgIF;
    tVocabulary v;
    v.par("CfgIF.Ang", D, "rad", VOFF(Cf, Ang))
        .par("CfgIF.PosSign", D, "", VOFF(Cf, PosSign))
        .par("CfgIF.SInputKind", I, "", VOFF(Cf, SInputKind))
        .par("CfgIF.PrefByDriver", I, "", VOFF(Cf, PrefByDriver));
    // Two names differ from their members: WhlAngVel stands for WhlVel and WhlAngAcc for WhlAcc.
    // Seven values are in-out, while the _Ext values are inputs only. With the entries below the
    // class is handed 4 parameters, 8 inputs and 7 in-out values, 19 in all, and gives back 16.
    v.in("SteerBy", I, "", VOFF(R, SteerBy))
        .inOut("WhlAng", D, "rad", VOFF(R, WhlAng))
        .inOut("WhlAngVel", D, "rad/s", VOFF(R, WhlVel))
        .inOut("WhlAngAcc", D, "rad/s^2", VOFF(R, WhlAcc))
        .inOut("WhlTrq", D, "Nm", VOFF(R, WhlTrq))
        .out("WhlTrqStatic", D, "Nm", VOFF(R, WhlTrqStatic))
        .inOut("AssistFrc", D, "N", VOFF(R, AssistFrc))
        .inOut("AssistTrqCol", D, "Nm", VOFF(R, AssistTrqCol))
        .inOut("AssistTrqPin", D, "Nm", VOFF(R, AssistTrqPin))
        .in("AssistFrc_Ext", D, "N", VOFF(R, AssistFrc_Ext))
        .in("AssistTrqCol_Ext", D, "Nm", VOFF(R, AssistTrqCol_Ext))
        .in("AssistTrqPin_Ext", D, "Nm", VOFF(R, AssistTrqPin_Ext));
    v.in("L.Frc", D, "N", VOFF(R, L.Frc)).in("L.Inert", D, "kg", VOFF(R, L.Inert));
    v.out("L.q", D, "m", VOFF(R, L.q)).out("L.qp", D, "m/s", VOFF(R, L.qp)).out("L.qpp", D, "m/s^2", VOFF(R, L.qpp));
    v.out("L.iSteer2q", D, "", VOFF(R, L.iSteer2q));
    // In VOFF(R, R.Frc) the first R is the local name of the record type and the second a member
    // of that record. They do not clash, since the macro puts the second behind a dot, where only
    // members are looked up.
    v.in("R.Frc", D, "N", VOFF(R, R.Frc)).in("R.Inert", D, "kg", VOFF(R, R.Inert));
    v.out("R.q", D, "m", VOFF(R, R.q)).out("R.qp", D, "m/s", VOFF(R, R.qp)).out("R.qpp", D, "m/s^2", VOFF(R, R.qpp));
    v.out("R.iSteer2q", D, "", VOFF(R, R.iSteer2q));
    return v;
}

// The tire's number, side and twin flag: bound by the instance, not parts of a copied record.
inline void tireCfg(tVocabulary &v)
{
    // The offsets are written as plain numbers, 4 bytes apart, since there is no record type to
    // take them from. An offset of 0 is allowed for a parameter; for any other variable it would
    // point at the configuration field.
    v.par("CfgIF.TireNo", I, "", 0).par("CfgIF.Side", I, "", 4).par("CfgIF.Twin", I, "", 8);
}

inline tVocabulary tire()
{
    using R = tTireIF;
    tVocabulary v;
    tireCfg(v);
    // Two sets of axis names: x, y, z for vectors and forces, rx, ry, rz for torques. An axis k is
    // also the array index, so the order of the names fixes which field each one gets.
    const char *xyz[3] = {"x", "y", "z"}, *r[3] = {"rx", "ry", "rz"};
    v.in("TireCalcMode", U, "", VOFF(R, TireCalcMode));
    for (int k = 0; k < 3; ++k) v.in(std::string("P_v0_W.") + xyz[k], D, "m/s", VOFF(R, P_v0_W[k]));
    v.in("Rim_rot", D, "rad", VOFF(R, Rim_rot))
        .in("Rim_rotv", D, "rad/s", VOFF(R, Rim_rotv))
        .in("Rim_turnv", D, "rad/s", VOFF(R, Rim_turnv))
        .in("InclinAngle", D, "rad", VOFF(R, InclinAngle))
        .in("muRoad", D, "", VOFF(R, muRoad));
    // Force and torque are in-out: the FMU finds values in the six fields before its step and
    // leaves its own there. The slip values, belt radius and belt speed below are outputs only.
    for (int k = 0; k < 3; ++k) v.inOut(std::string("Frc_W.") + xyz[k], D, "N", VOFF(R, Frc_W[k]));
    for (int k = 0; k < 3; ++k) v.inOut(std::string("Trq_W.") + r[k], D, "Nm", VOFF(R, Trq_W[k]));
    v.out("Slp", D, "", VOFF(R, Slp))
        .out("Alpha", D, "rad", VOFF(R, Alpha))
        .out("TurnSlp", D, "1/m", VOFF(R, TurnSlp))
        .out("rBelt_eff", D, "m", VOFF(R, rBelt_eff))
        .out("vBelt", D, "m/s", VOFF(R, vBelt));
    return v;
}

inline tVocabulary tireCPMod()
{
    using R = tTireCPModIF;
    // Every variable of this class is in-out, as the model alters a contact point in place:
    // position, velocity, normal, friction and the road flag, 3 * 3 + 2 = 11 entries that count in
    // both directions.
    tVocabulary v;
    tireCfg(v);
    const char *xyz[3] = {"x", "y", "z"};
    for (int k = 0; k < 3; ++k) v.inOut(std::string("CP_0.") + xyz[k], D, "m", VOFF(R, CP_0[k]));
    for (int k = 0; k < 3; ++k) v.inOut(std::string("CP_Vel_0.") + xyz[k], D, "m/s", VOFF(R, CP_Vel_0[k]));
    for (int k = 0; k < 3; ++k) v.inOut(std::string("Nev_0.") + xyz[k], D, "", VOFF(R, Nev_0[k]));
    v.inOut("Fric", D, "", VOFF(R, Fric)).inOut("onRoad", I, "", VOFF(R, onRoad));
    return v;
}

inline tVocabulary aero()
{
    using R = tAeroIF;
    // This class has no parameters in its list. It takes the approach velocity and one angle, 4
    // inputs, and gives the point of attack, force and torque, 9 outputs.
    tVocabulary v;
    const char *xyz[3] = {"x", "y", "z"};
    for (int k = 0; k < 3; ++k) v.in(std::string("ApproachVel_1.") + xyz[k], D, "m/s", VOFF(R, ApproachVel_1[k]));
    v.in("tau_1", D, "rad", VOFF(R, tau_1));
    for (int k = 0; k < 3; ++k) v.out(std::string("PoA_1.") + xyz[k], D, "m", VOFF(R, PoA_1[k]));
    for (int k = 0; k < 3; ++k) v.out(std::string("Frc_1.") + xyz[k], D, "N", VOFF(R, Frc_1[k]));
    for (int k = 0; k < 3; ++k) v.out(std::string("Trq_1.") + xyz[k], D, "Nm", VOFF(R, Trq_1[k]));
    return v;
}

inline tVocabulary universalMC()
{
    using R = tPTUniversalMCIF;
    using Cf = tPTUniversalMCCfgIF;
    tVocabulary v;
    // Both Input and Output of the configuration record are parameters, so the FMU is handed the
    // configured Output values as well; only the prefix and the record set them apart from the
    // variables added next.
    for (int i = 0; i < 128; ++i)
        v.par("CfgIF.Input" + n(i), D, "", VOFF(Cf, Input[i])).par("CfgIF.Output" + n(i), D, "", VOFF(Cf, Output[i]));
    // The 128 channels have the same names as the parameters without the prefix and no unit.
    // Together with the 256 parameters the class is handed 384 values and gives back 128.
    for (int i = 0; i < 128; ++i) v.in("Input" + n(i), D, "", VOFF(R, Input[i])).out("Output" + n(i), D, "", VOFF(R, Output[i]));
    return v;
}

} // namespace vocab
