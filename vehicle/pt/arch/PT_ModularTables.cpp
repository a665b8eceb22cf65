// The interface-variable tables of the fifteen modular component classes: the names a topology
// uses for every signal and parameter of a component, each with its unit, direction and the
// field it names in the component's interface, shaft or configuration record. The type of
// every variable is the type of its field, so a transfer never writes beyond a field.
#include "vehicle/pt/arch/PT_Modular.h"

#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <cstdarg>
#include <cstdio>
#include <initializer_list>

namespace {

// An entry's position is the wheel index used in the per-wheel arrays below, so Wheel[2] = "RL"
// names element 2 of Iyy, WheelIn and WheelOut. Reordering the list would silently tie names to
// other wheels. If PT_nWheelMax grows beyond the twelve names given, the remaining entries are
// null, and F() would then format a null string, so the list must grow with it.
const char *const Wheel[PT_nWheelMax] = {"FL", "FR", "RL",  "RR",  "RL2", "RR2",
                                         "FL2", "FR2", "RL3", "RR3", "RL4", "RR4"};

// Names with placeholders, formatted before each addition.
char NameBuf[64];
// Returns the shared NameBuf, so the text lasts until the next call of F(). That suffices for the
// additions here, because add() copies the name into its own block. Two calls of F() in one
// argument list would both yield the same buffer, holding whichever was formatted last. The format
// attribute lets the compiler check the arguments against the placeholders.
[[gnu::format(printf, 1, 2)]] const char *F(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // Writes at most 63 characters and a terminator; a longer name is cut. Two names that differ
    // only after the cut would become one name for add(), which then either merges them or refuses
    // the second.
    vsnprintf(NameBuf, sizeof NameBuf, fmt, ap);
    va_end(ap);
    return NameBuf;
}

// Declared without a body on purpose of the build check: a field of a type that has no
// specialization below, such as float or bool, gives no usable function, so the build fails
// instead of a wrong type code reaching the table.
template <class T> constexpr int typeOf();
template <> constexpr int typeOf<double>() { return DDict_Double; }
template <> constexpr int typeOf<int>() { return DDict_Int; }
template <> constexpr int typeOf<char>() { return DDict_Char; }
// One- and two-dimensional maps share the code PTVar_Map, so a table entry by itself does not tell
// which kind of map its field points to. Connecting two map variables therefore needs more
// knowledge than equal types.
template <> constexpr int typeOf<tLinMap *>() { return PTVar_Map; }
template <> constexpr int typeOf<tLinMap2D *>() { return PTVar_Map; }

// One class's additions: interface variables relative to the interface record (or the record
// given as base), parameters relative to the configuration record.
struct tTab {
    // Slot number handed to each addition; reg() has registered it before the tTab exists, as
    // add() refuses a class whose slot is not registered.
    int Mc;
    // Start of the interface record, the base for in(), out() and io() unless a call to in() or
    // out() gives another one. Only its address is used, to measure distances.
    const void *If;
    // Start of the configuration record and the sole base for par(). It may be null for a class
    // without parameters, as in freeEnd(); par() must then not be called, since the distance from
    // null would be a bare address.
    const void *Cfg;
    // Byte distance of a field from the start of its record. The field must lie inside the record
    // at base, and it must arrive by reference: a copy would have an unrelated address. A distance
    // measured on one instance holds for the other instances of the same record type, which is why
    // element 0 of an array is enough to describe a class.
    template <class T> static int off(const void *base, const T &f)
    {
        return static_cast<int>(reinterpret_cast<const char *>(&f) - static_cast<const char *>(base));
    }
    // T is deduced from the field, without its const, so the type code follows the declaration: a
    // change of a field from int to double changes the entry with no edit here. The status of the
    // addition is dropped; a refused name leaves a log message and the filling goes on.
    template <class T> void par(const char *n, const char *u, const T &f) const
    {
        ModularPT_AddParam(Mc, n, u, typeOf<T>(), off(Cfg, f));
    }
    // A base is given when the field lives outside the interface record, for example in a
    // component's slot. The table keeps the resulting offset but not the base, so code that
    // resolves such a name has to start from the same record.
    template <class T> void in(const char *n, const char *u, const T &f, const void *base = nullptr) const
    {
        ModularPT_AddInput(Mc, n, u, typeOf<T>(), off(base != nullptr ? base : If, f));
    }
    // Follows the same base rule as in(). If the name is already in the table with the same type
    // and offset, add() merges the output direction into that entry; with another type or offset
    // it logs a redefinition and keeps the first entry.
    template <class T> void out(const char *n, const char *u, const T &f, const void *base = nullptr) const
    {
        ModularPT_AddOutput(Mc, n, u, typeOf<T>(), off(base != nullptr ? base : If, f));
    }
    // Registers a field with PTDir_InOut in one step, so one name can be looked up as a target or
    // as a source. It has no base argument: the field must be part of the interface record.
    template <class T> void io(const char *n, const char *u, const T &f) const
    {
        ModularPT_AddUNKNOWN(Mc, n, u, typeOf<T>(), off(If, f));
    }
};

// Has to run before the first addition of a class, since add() looks for a registered slot. If the
// slot is already registered, ModularPT_RegisterProxy() logs a warning and empties it, so a
// repeated registration rebuilds the table rather than adding to the old one.
tTab reg(int mc, const void *ifRec, const void *cfgRec)
{
    // A value-initialized descriptor; the registry copies it into the slot, so this local may end
    // with the function.
    const tModelClassDesc none{};
    ModularPT_RegisterProxy(mc, &none);
    return tTab{mc, ifRec, cfgRec};
}

// Battery limits of a configuration, LV or HV (SOC_min, SOC_max, Capacity, Voltage).
template <class B> void battLimits(const tTab &t, const char *pre, const B &b)
{
    // With pre "BattLV" this gives "CfgIF.BattLV.SOC_min". The offset is taken from the start of
    // the whole configuration record, not from b, so LV and HV get different offsets although
    // their fields have the same names. B is a template parameter because several classes'
    // configurations are passed in.
    t.par(F("CfgIF.%s.SOC_min", pre), "%", b.SOC_min);
    t.par(F("CfgIF.%s.SOC_max", pre), "%", b.SOC_max);
    t.par(F("CfgIF.%s.Capacity", pre), "Ah", b.Capacity);
    t.par(F("CfgIF.%s.Voltage", pre), "V", b.Voltage);
}

// The supply's levels and converters as inputs of a control unit (pre "" or "PwrSupplyIn.").
template <class R> void supplyIn(const tTab &t, const char *pre, const R &r)
{
    // Here pre brings its own dot, unlike in the other helpers: "" gives "Pwr_LV" and
    // "PwrSupplyIn." gives "PwrSupplyIn.Pwr_LV". The record r may be the interface itself (battery
    // control unit) or a member of it (PTControl). Both work because in() measures from t.If, so a
    // nested r contributes its own position.
    t.in(F("%sPwr_LV", pre), "W", r.Pwr_LV);
    t.in(F("%sPwr_HV1", pre), "W", r.Pwr_HV1);
    t.in(F("%sPwr_HV2", pre), "W", r.Pwr_HV2);
    t.in(F("%sVoltage_LV", pre), "V", r.Voltage_LV);
    t.in(F("%sVoltage_HV1", pre), "V", r.Voltage_HV1);
    t.in(F("%sVoltage_HV2", pre), "V", r.Voltage_HV2);
    t.in(F("%sPwr_HV1toLV", pre), "W", r.Pwr_HV1toLV);
    t.in(F("%sPwr_HV1toHV2", pre), "W", r.Pwr_HV1toHV2);
    t.in(F("%sPwr_HV1toLV_max", pre), "W", r.Pwr_HV1toLV_max);
    t.in(F("%sPwr_HV1toHV2_max", pre), "W", r.Pwr_HV1toHV2_max);
    t.in(F("%sEta_HV1toLV", pre), "", r.Eta_HV1toLV);
    t.in(F("%sEta_HV1toHV2", pre), "", r.Eta_HV1toHV2);
}

// Its slot is the one ModularPT_GetProxy() tests to decide whether the tables have been filled, so
// it stands for all fifteen.
void powertrain()
{
    // Two objects whose names differ in the case of the first letter are used throughout:
    // PowerTrain holds the interface records, powerTrain the configuration records and slots. A
    // field measured against a base from the other object would give a meaningless offset.
    const tPowerTrainIF &f = PowerTrain.IF;
    const tPowerTrainCfgIF &c = powerTrain.CfgIF;
    const tTab t = reg(PTMC_Powertrain, &f, &c);
    t.par("CfgIF.nWheels", "", c.nWheels);
    for (int w = 0; w < PT_nWheelMax; w++) t.par(F("CfgIF.Wheel_Iyy_%s", Wheel[w]), "kgm2", c.Iyy[w]);
    t.par("CfgIF.WheelRadius", "m", c.WheelRadius);
    t.par("CfgIF.Aero_Frcx", "N", c.Aero_Frcx);
    t.par("CfgIF.StartEngineWithSST", "", c.StartEngineWithSST);
    t.par("CfgIF.PTKind", "", c.PTKind);
    t.par("CfgIF.GBKind", "", c.GBKind);
    t.par("CfgIF.nFGears", "", c.nFGears);
    t.par("CfgIF.nBGears", "", c.nBGears);
    // Gears count from 1, and the number in the name is the array index: "CfgIF.iFGear3" is
    // iFGear[3]. Element 0 gets no name, and the arrays need PT_nGearMax + 1 elements for the last
    // pass.
    for (int d = 1; d <= PT_nGearMax; d++) t.par(F("CfgIF.iFGear%d", d), "", c.iFGear[d]);
    for (int d = 1; d <= PT_nGearMax; d++) t.par(F("CfgIF.iBGear%d", d), "", c.iBGear[d]);
    t.par("CfgIF.DL_iDiff_mean", "", c.DL_iDiff_mean);
    t.par("CfgIF.Engine_rotv_max", "rad/s", c.Engine_rotv_max);
    t.par("CfgIF.Engine_rotv_idle", "rad/s", c.Engine_rotv_idle);
    t.par("CfgIF.Velocity_max", "m/s", c.Velocity_max);
    // Whole body records: a link moves their first value, the mass.
    t.par("CfgIF.BdyFr1A", "", c.BdyFr1A.mass);
    t.par("CfgIF.BdyFr1B", "", c.BdyFr1B.mass);
    t.par("CfgIF.BdyFrEng", "", c.BdyFrEng.mass);
    t.par("CfgIF.BdyFrPlf", "", c.BdyFrPlf.mass);
    t.par("CfgIF.BdyFrCab", "", c.BdyFrCab.mass);
    for (int w = 0; w < PT_nWheelMax; w++)
        t.par(F("CfgIF.WheelCarrier_%s_Bdy", Wheel[w]), "", c.WheelCarrierBdy[w].mass);
    t.in("Key", "", f.Key);
    t.in("SST", "", f.SST);
    t.in("SelectorCtrl", "", f.SelectorCtrl);
    t.in("GearNoTrg", "", f.GearNoTrg);
    t.in("Clutch", "", f.Clutch);
    t.in("Gas", "", f.Gas);
    t.in("Brake", "", f.Brake);
    t.in("Velocity", "m/s", f.Velocity);
    // Spelled "UserSignal0" to "UserSignal4" here, but "UserSignal.s0" to "UserSignal.s4" in the
    // table of PTControl. Names are compared exactly, so one spelling does not find the other.
    for (int i = 0; i < 5; i++) t.in(F("UserSignal%i", i), "", f.UserSignal[i]);
    // Outputs of this class in spite of the "In" in the name; the table of PTControl lists the
    // same names as inputs.
    for (int i = 0; i < PT_nCompMax; i++) t.out(F("DriveSrcIn.%i.Trq_trg", i), "Nm", f.DriveSrcIn[i]);
    t.out("Ignition", "", f.Ignition);
    t.out("OperationState", "", f.OperationState);
    t.out("OperationError", "", f.OperationError);
    t.out("GearNo", "", f.GearNo);
    t.out("Engine_rotv", "rad/s", f.Engine_rotv);
    // The letter at index k becomes the suffix of element k, so "Trq_Supp2Bdy1.y" is
    // Trq_Supp2Bdy1[1].
    const char *const xyz = "xyz";
    for (int k = 0; k < 3; k++) {
        t.out(F("Trq_Supp2Bdy1.%c", xyz[k]), "Nm", f.Trq_Supp2Bdy1[k]);
        t.out(F("Trq_Supp2Bdy1B.%c", xyz[k]), "Nm", f.Trq_Supp2Bdy1B[k]);
        t.out(F("Trq_Supp2BdyEng.%c", xyz[k]), "Nm", f.Trq_Supp2BdyEng[k]);
    }
    // Differs from the parameter "CfgIF.DL_iDiff_mean" above, which is a field of the
    // configuration record. The "CfgIF." prefix keeps the two apart; without it the names would
    // collide and add() would reject this one for its different direction and record or merge it
    // wrongly.
    t.out("DL_iDiff_mean", "", f.DL_iDiff_mean);
    for (int w = 0; w < PT_nWheelMax; w++) {
        // Points into the Wheel list, not into NameBuf, so it stays valid while F() overwrites its
        // buffer for the names below.
        const char *s = Wheel[w];
        const tPTWheelIn &i = f.WheelIn[w];
        const tPTWheelOut &o = f.WheelOut[w];
        t.in(F("WheelIn.%s.Trq_Brake", s), "Nm", i.Trq_Brake);
        t.in(F("WheelIn.%s.Trq_BrakeReg_trg", s), "Nm", i.Trq_BrakeReg_trg);
        t.in(F("WheelIn.%s.Trq_T2W", s), "Nm", i.Trq_T2W);
        t.in(F("WheelIn.%s.Trq_WhlBearing", s), "Nm", i.Trq_WhlBearing);
        t.out(F("WheelOut.%s.rot", s), "rad", o.rot);
        t.out(F("WheelOut.%s.rotv", s), "rad/s", o.rotv);
        t.out(F("WheelOut.%s.Trq_B2W", s), "Nm", o.Trq_B2W);
        t.out(F("WheelOut.%s.Trq_Drive", s), "Nm", o.Trq_Drive);
        t.out(F("WheelOut.%s.Trq_Supp2WC", s), "Nm", o.Trq_Supp2WC);
        t.out(F("WheelOut.%s.Trq_BrakeReg", s), "Nm", o.Trq_BrakeReg);
        t.out(F("WheelOut.%s.Trq_BrakeReg_max", s), "Nm", o.Trq_BrakeReg_max);
    }
}

} // namespace

// Registers the slot and fills it in one go; a further call empties it and builds it again, with a
// warning in the log. The result is 0 even when an addition was refused, so it says nothing about
// completeness.
int PTBatteryCU_Register_ModularPT(void)
{
    const tPTBatteryCUIF &f = PowerTrain.BatteryCU;
    const tPTBatteryCUCfgIF &c = powerTrain.BatteryCU.CfgIF;
    const tTab t = reg(PTMC_BatteryCU, &f, &c);
    battLimits(t, "BattLV", c.BattLV);
    battLimits(t, "BattHV", c.BattHV);
    t.in("Ignition", "", f.Ignition);
    // The interface record itself is passed with an empty prefix, so the supply's values get plain
    // names such as "Voltage_HV1". The power supply's table has the same names with the same
    // units.
    supplyIn(t, "", f);
    t.io("Pwr_HV1toLV_trg", "W", f.Pwr_HV1toLV_trg);
    for (const char *b : {"BattLV", "BattHV"}) {
        // The fifth character tells the batteries apart: "BattLV"[4] is 'L' and "BattHV"[4] is
        // 'H'. A new name in the list needs its own case, because anything without 'L' there is
        // taken as the HV battery. The reference is needed so that the offsets are measured in f.
        const tPTBCUBatt &s = b[4] == 'L' ? f.BattLV : f.BattHV;
        t.io(F("%s.Current", b), "A", s.Current);
        t.io(F("%s.AOC", b), "Ah", s.AOC);
        t.io(F("%s.Temp", b), "K", s.Temp);
        t.io(F("%s.Energy", b), "kWh", s.Energy);
        t.io(F("%s.Pwr_max", b), "W", s.Pwr_max);
    }
    t.out("Status", "", f.Status);
    // State of charge and of health go under flat names, "SOC_LV" rather than "BattLV.SOC",
    // although the fields sit in the same battery records as the values added in the loop.
    t.out("SOC_LV", "%", f.BattLV.SOC);
    t.out("SOC_HV", "%", f.BattHV.SOC);
    t.out("SOH_LV", "%", f.BattLV.SOH);
    t.out("SOH_HV", "%", f.BattHV.SOH);
    return 0;
}

namespace {

// Measured on element 0 of the clutch arrays; the offsets hold for the other elements too, so the
// class needs one table however many clutches a vehicle has.
void clutch()
{
    const tPTClutchIF &f = PowerTrain.Clutch[0];
    const tTab t = reg(PTMC_Clutch, &f, &powerTrain.Clutch[0].CfgIF);
    t.par("CfgIF.ClKind", "", powerTrain.Clutch[0].CfgIF.ClKind);
    t.in("Pos", "", f.Pos);
    t.in("Inert_in", "kgm2", f.Inert_in);
    t.in("rot_out", "rad", f.rot_out);
    t.in("rotv_out", "rad/s", f.rotv_out);
    t.in("Trq_in", "Nm", f.Trq_in);
    t.out("rot_in", "rad", f.rot_in);
    t.out("rotv_in", "rad/s", f.rotv_in);
    t.out("Trq_out", "Nm", f.Trq_out);
    t.out("Inert_out", "kgm2", f.Inert_out);
    t.out("i_TrqIn2Out", "", f.i_TrqIn2Out);
    t.out("Trq_SuppInert", "Nm", f.Trq_SuppInert);
}

// A motor's configuration in the control's tables (ISG or motor m%i).
void ctrlMotorCfg(const tTab &t, const char *pre, const tPTCtrlMotorCfg &m)
{
    // The helper puts "CfgIF." in front itself, so callers pass "ISG" or "Motor.m2", giving
    // "CfgIF.Motor.m2.CtrlMode". The machine values further down follow without a "PMSM." part,
    // unlike in the motor's own table.
    t.par(F("CfgIF.%s.CtrlMode", pre), "", m.CtrlMode);
    t.par(F("CfgIF.%s.Level", pre), "", m.Level);
    t.par(F("CfgIF.%s.Ratio", pre), "", m.Ratio);
    t.par(F("CfgIF.%s.rotv_Mot_max", pre), "rad/s", m.rotv_Mot_max);
    t.par(F("CfgIF.%s.rotv_Gen_max", pre), "rad/s", m.rotv_Gen_max);
    t.par(F("CfgIF.%s.TrqMot_max", pre), "Nm", m.TrqMot_max);
    t.par(F("CfgIF.%s.TrqGen_max", pre), "Nm", m.TrqGen_max);
    t.par(F("CfgIF.%s.nPolePairs", pre), "", m.nPolePairs);
    t.par(F("CfgIF.%s.L_d", pre), "Vs/A", m.L_d);
    t.par(F("CfgIF.%s.L_q", pre), "Vs/A", m.L_q);
    t.par(F("CfgIF.%s.Psi_PM", pre), "Vs", m.Psi_PM);
}

// The prefix must not be a result of F(): the first call here would format NameBuf from itself, an
// overlap that vsnprintf does not allow. Callers pass a literal or their own buffer.
void ctrlMotorIn(const tTab &t, const char *pre, const tPTCtrlMotorIn &m)
{
    t.in(F("%s.rotv", pre), "rad/s", m.rotv);
    t.in(F("%s.Trq", pre), "Nm", m.Trq);
    t.in(F("%s.TrqMot_max", pre), "Nm", m.TrqMot_max);
    t.in(F("%s.TrqGen_max", pre), "Nm", m.TrqGen_max);
    t.in(F("%s.PwrElec", pre), "W", m.PwrElec);
    // One ratio per wheel, with the wheel as the last part of the name: prefix "MotorIn.m1" and
    // wheel 0 give "MotorIn.m1.i_M2W.FL".
    for (int w = 0; w < PT_nWheelMax; w++) t.in(F("%s.i_M2W.%s", pre, Wheel[w]), "", m.i_M2W[w]);
}

// Serves separate clutches as well as the two inside a gearbox; the prefix alone tells them apart,
// as in "ClutchIn.0.Pos" and "GearboxIn.0.Clutch_dis.Pos". The offsets differ because c is a
// reference to a different part of the interface in each call.
void ctrlClutchIn(const tTab &t, const char *pre, const tPTCtrlClutchIn &c)
{
    t.in(F("%s.Pos", pre), "", c.Pos);
    t.in(F("%s.rotv_in", pre), "rad/s", c.rotv_in);
    t.in(F("%s.rotv_out", pre), "rad/s", c.rotv_out);
    t.in(F("%s.Trq_in", pre), "Nm", c.Trq_in);
    t.in(F("%s.Trq_out", pre), "Nm", c.Trq_out);
    t.in(F("%s.i_TrqIn2Out", pre), "", c.i_TrqIn2Out);
}

// Load, torque and speed targets of the control (engine, ISG, motors).
template <class M> void ctrlTargets(const tTab &t, const char *pre, const M &m)
{
    // M may be any record with these three fields, so the engine, ISG and motor outputs can share
    // the code although the engine's has further fields, which the caller adds itself.
    t.out(F("%s.Load", pre), "", m.Load);
    t.out(F("%s.Trq_trg", pre), "Nm", m.Trq_trg);
    t.out(F("%s.rotv_trg", pre), "rad/s", m.rotv_trg);
}

// Counterpart of ctrlClutchIn() for what the control sends: the position and the two targets on
// the output side, under "ClutchOut.%d" or a gearbox prefix.
template <class C> void ctrlClutchOut(const tTab &t, const char *pre, const C &c)
{
    t.out(F("%s.Pos", pre), "", c.Pos);
    t.out(F("%s.rotv_out_trg", pre), "rad/s", c.rotv_out_trg);
    t.out(F("%s.Trq_out_trg", pre), "Nm", c.Trq_out_trg);
}

} // namespace

// Builds the widest mix of names, since the control sees the signals of the other components.
// Repeated groups go through the helpers with a prefix, so a field added to a helper appears in
// every group that uses it.
int PTControl_Register_ModularPT(void)
{
    const tPTControlIF &f = PowerTrain.Control;
    const tPTControlCfgIF &c = powerTrain.Control.CfgIF;
    const tTab t = reg(PTMC_Control, &f, &c);
    // Prefixes for the helpers are built here and not with F(), because the helpers call F() while
    // still reading the prefix. It may be refilled after a helper returns, as the names have been
    // copied by then.
    char pre[48];
    t.par("CfgIF.PTKind", "", c.PTKind);
    t.par("CfgIF.ClKind", "", c.ClKind);
    t.par("CfgIF.nMotor", "", c.nMotor);
    t.par("CfgIF.nClutch", "", c.nClutch);
    t.par("CfgIF.nGearbox", "", c.nGearbox);
    t.par("CfgIF.nPlanetGear", "", c.nPlanetGear);
    t.par("CfgIF.nWheels", "", c.nWheels);
    // The slot number is part of the name, as in "CfgIF.DriveSource.ds0.Pos". All PT_nCompMax
    // places get an entry, whatever number of sources a vehicle uses.
    for (int i = 0; i < PT_nCompMax; i++) t.par(F("CfgIF.DriveSource.ds%i.Pos", i), "", c.DriveSource[i].Pos);
    t.par("CfgIF.WheelRadius", "m", c.WheelRadius);
    t.par("CfgIF.Aero_Frcx", "N", c.Aero_Frcx);
    t.par("CfgIF.DL_iDiff_mean", "", c.DL_iDiff_mean);
    battLimits(t, "BattLV", c.BattLV);
    battLimits(t, "BattHV", c.BattHV);
    t.par("CfgIF.Engine.Fuel_l2kWh", "kWh/l", c.Engine.Fuel_l2kWh);
    t.par("CfgIF.Engine.rotv_max", "rad/s", c.Engine.rotv_max);
    t.par("CfgIF.Engine.rotv_idle", "rad/s", c.Engine.rotv_idle);
    t.par("CfgIF.Engine.rotv_opt", "rad/s", c.Engine.rotv_opt);
    t.par("CfgIF.Engine.TrqFull", "Nm", c.Engine.TrqFull);
    t.par("CfgIF.Engine.TrqDrag", "Nm", c.Engine.TrqDrag);
    t.par("CfgIF.Engine.TrqOpt", "Nm", c.Engine.TrqOpt);
    ctrlMotorCfg(t, "ISG", c.ISG);
    // Entries are made up to PT_nCompMax and not up to CfgIF.nMotor, since the table describes the
    // record's layout and not one vehicle's equipment.
    for (int i = 0; i < PT_nCompMax; i++) {
        snprintf(pre, sizeof pre, "Motor.m%i", i);
        ctrlMotorCfg(t, pre, c.Motor[i]);
    }
    for (int i = 0; i < PT_nCompMax; i++) {
        // Must stay a reference. Written as plain auto, g would be a copy on the stack, and par()
        // would store the distance from the configuration record to that copy.
        const auto &g = c.Gearbox[i];
        t.par(F("CfgIF.Gearbox.%i.GBKind", i), "", g.GBKind);
        t.par(F("CfgIF.Gearbox.%i.ClKind", i), "", g.ClKind);
        t.par(F("CfgIF.Gearbox.%i.nFGears", i), "", g.nFGears);
        t.par(F("CfgIF.Gearbox.%i.nBGears", i), "", g.nBGears);
        // Two numbers go into the name, gearbox first and gear second: i = 1 and d = 4 give
        // "CfgIF.Gearbox.1.iFGear4", the field Gearbox[1].iFGear[4].
        for (int d = 1; d <= PT_nGearMax; d++) {
            t.par(F("CfgIF.Gearbox.%i.iFGear%d", i, d), "", g.iFGear[d]);
            t.par(F("CfgIF.Gearbox.%i.iBGear%d", i, d), "", g.iBGear[d]);
        }
    }
    t.in("Key", "", f.Key);
    t.in("SST", "", f.SST);
    t.in("SelectorCtrl", "", f.SelectorCtrl);
    t.in("GearNoTrg", "", f.GearNoTrg);
    t.in("Clutch", "", f.Clutch);
    t.in("Gas", "", f.Gas);
    t.in("Brake", "", f.Brake);
    t.in("Velocity", "m/s", f.Velocity);
    for (int i = 0; i < 5; i++) t.in(F("UserSignal.s%i", i), "", f.UserSignal[i]);
    t.in("ECU_Status", "", f.ECU_Status);
    t.in("EngineIn.Engine_on", "", f.EngineIn.Engine_on);
    t.in("EngineIn.rotv", "rad/s", f.EngineIn.rotv);
    t.in("EngineIn.Trq", "Nm", f.EngineIn.Trq);
    t.in("EngineIn.TrqDrag", "Nm", f.EngineIn.TrqDrag);
    t.in("EngineIn.TrqFull", "Nm", f.EngineIn.TrqFull);
    t.in("EngineIn.TrqOpt", "Nm", f.EngineIn.TrqOpt);
    t.in("EngineIn.FuelFlow", "l/s", f.EngineIn.FuelFlow);
    t.in("MCU_Status", "", f.MCU_Status);
    ctrlMotorIn(t, "ISGIn", f.ISGIn);
    for (int i = 0; i < PT_nCompMax; i++) {
        snprintf(pre, sizeof pre, "MotorIn.m%i", i);
        ctrlMotorIn(t, pre, f.MotorIn[i]);
    }
    t.in("TCU_Status", "", f.TCU_Status);
    for (int i = 0; i < PT_nCompMax; i++) {
        // The index stands bare here, "ClutchIn.0", while motors carry a letter, "MotorIn.m0". A
        // topology has to follow the spelling of the group concerned.
        snprintf(pre, sizeof pre, "ClutchIn.%d", i);
        ctrlClutchIn(t, pre, f.ClutchIn[i]);
    }
    for (int i = 0; i < PT_nCompMax; i++) {
        const tPTCtrlGearboxIn &g = f.GearboxIn[i];
        t.in(F("GearboxIn.%i.GearNo", i), "", g.GearNo);
        t.in(F("GearboxIn.%i.GearNo_dis", i), "", g.GearNo_dis);
        t.in(F("GearboxIn.%i.Trq_DriveSrc_trg", i), "Nm", g.Trq_DriveSrc_trg);
        t.in(F("GearboxIn.%i.i", i), "", g.i);
        t.in(F("GearboxIn.%i.rotv_in", i), "rad/s", g.rotv_in);
        t.in(F("GearboxIn.%i.rotv_out", i), "rad/s", g.rotv_out);
        t.in(F("GearboxIn.%i.Trq_in", i), "Nm", g.Trq_in);
        t.in(F("GearboxIn.%i.Trq_out", i), "Nm", g.Trq_out);
        // The gearbox's two integrated clutches reuse ctrlClutchIn() one level deeper, so
        // "GearboxIn.0.Clutch.Pos" and "GearboxIn.0.Clutch_dis.Pos" are separate entries.
        snprintf(pre, sizeof pre, "GearboxIn.%i.Clutch", i);
        ctrlClutchIn(t, pre, g.Clutch);
        snprintf(pre, sizeof pre, "GearboxIn.%i.Clutch_dis", i);
        ctrlClutchIn(t, pre, g.Clutch_dis);
    }
    t.in("BCU_Status", "", f.BCU_Status);
    for (const char *b : {"BattLVIn", "BattHVIn"}) {
        // Index 4 still picks the letter that differs, 'L' in "BattLVIn" and 'H' in "BattHVIn";
        // the added "In" comes after it. Here the states of charge and health are part of the
        // battery group, unlike in the battery control unit's table.
        const tPTCtrlBattIn &s = b[4] == 'L' ? f.BattLVIn : f.BattHVIn;
        t.in(F("%s.SOC", b), "%", s.SOC);
        t.in(F("%s.SOH", b), "%", s.SOH);
        t.in(F("%s.Current", b), "A", s.Current);
        t.in(F("%s.AOC", b), "Ah", s.AOC);
        t.in(F("%s.Temp", b), "K", s.Temp);
        t.in(F("%s.Energy", b), "kWh", s.Energy);
        t.in(F("%s.Pwr_max", b), "W", s.Pwr_max);
    }
    // The prefix ends with a dot because supplyIn() adds none; leaving it out would give
    // "PwrSupplyInPwr_LV".
    supplyIn(t, "PwrSupplyIn.", f.PwrSupplyIn);
    for (int w = 0; w < PT_nWheelMax; w++)
        t.in(F("WheelIn.%s.Trq_BrakeReg_trg", Wheel[w]), "Nm", f.WheelIn[w].Trq_BrakeReg_trg);
    for (int i = 0; i < PT_nCompMax; i++) t.in(F("DriveSrcIn.%i.Trq_trg", i), "Nm", f.DriveSrcIn[i].Trq_trg);
    t.out("OperationState", "", f.OperationState);
    t.out("OperationError", "", f.OperationError);
    t.out("StrategyMode", "", f.StrategyMode);
    t.out("Ignition", "", f.Ignition);
    t.out("EngineOut.set_ISC", "", f.EngineOut.set_ISC);
    t.out("EngineOut.FuelCutOff", "", f.EngineOut.FuelCutOff);
    // Adds the load and the two targets next to the two engine flags above, all under
    // "EngineOut.".
    ctrlTargets(t, "EngineOut", f.EngineOut);
    ctrlTargets(t, "ISGOut", f.ISGOut);
    for (int i = 0; i < PT_nCompMax; i++) {
        snprintf(pre, sizeof pre, "MotorOut.m%i", i);
        ctrlTargets(t, pre, f.MotorOut[i]);
    }
    for (int i = 0; i < PT_nCompMax; i++) {
        snprintf(pre, sizeof pre, "ClutchOut.%d", i);
        ctrlClutchOut(t, pre, f.ClutchOut[i]);
    }
    for (int i = 0; i < PT_nCompMax; i++) {
        const tPTCtrlGearboxOut &g = f.GearboxOut[i];
        // The numbers and flags of one gearbox come first, then its two clutches through
        // ctrlClutchOut(). The order has no effect on a lookup, which goes through the sorted name
        // index.
        t.out(F("GearboxOut.%i.GearNoTrg", i), "", g.GearNoTrg);
        t.out(F("GearboxOut.%i.GearNoTrg_dis", i), "", g.GearNoTrg_dis);
        t.out(F("GearboxOut.%i.set_ParkBrake", i), "", g.set_ParkBrake);
        t.out(F("GearboxOut.%i.i_trg", i), "", g.i_trg);
        t.out(F("GearboxOut.%i.rotv_in_trg", i), "rad/s", g.rotv_in_trg);
        t.out(F("GearboxOut.%i.Trq_out_trg", i), "Nm", g.Trq_out_trg);
        snprintf(pre, sizeof pre, "GearboxOut.%i.Clutch", i);
        ctrlClutchOut(t, pre, g.Clutch);
        snprintf(pre, sizeof pre, "GearboxOut.%i.Clutch_dis", i);
        ctrlClutchOut(t, pre, g.Clutch_dis);
    }
    t.out("PwrSupplyOut.Pwr_HV1toLV_trg", "W", f.PwrSupplyOut.Pwr_HV1toLV_trg);
    for (int w = 0; w < PT_nWheelMax; w++) {
        t.out(F("WheelOut.%s.Trq_BrakeReg", Wheel[w]), "Nm", f.WheelOut[w].Trq_BrakeReg);
        t.out(F("WheelOut.%s.Trq_BrakeReg_max", Wheel[w]), "Nm", f.WheelOut[w].Trq_BrakeReg_max);
    }
    return 0;
}

namespace {

// Draws on three places: the interface record, the engine's slot for the shaft values, and the
// fuel level held directly in PowerTrain. The last two need an explicit base in out().
void engine()
{
    const tPTEngineIF &f = PowerTrain.Engine;
    const tPTEngineSlot &s = powerTrain.Engine;
    const tPTEngineCfgIF &c = s.CfgIF;
    const tTab t = reg(PTMC_Engine, &f, &c);
    // In kg/l, as "PowerTrain.Engine.FuelDensity" holds it.
    t.par("CfgIF.FuelDensity", "kg/l", c.FuelDensity);
    t.par("CfgIF.rotv_off", "rad/s", c.rotv_off);
    t.par("CfgIF.rotv_max", "rad/s", c.rotv_max);
    t.par("CfgIF.rotv_idle", "rad/s", c.rotv_idle);
    t.par("CfgIF.rotv_opt", "rad/s", c.rotv_opt);
    t.par("CfgIF.TrqFull", "Nm", c.TrqFull);
    t.par("CfgIF.TrqDrag", "Nm", c.TrqDrag);
    t.par("CfgIF.TrqOpt", "Nm", c.TrqOpt);
    t.in("Ignition", "", f.Ignition);
    t.in("FuelCutOff", "", f.FuelCutOff);
    t.in("Load", "", f.Load);
    t.in("FuelLevel", "%", f.FuelLevel);
    t.in("rot", "rad", f.rot);
    t.in("rotv", "rad/s", f.rotv);
    t.out("Trq", "Nm", f.Trq);
    t.out("Inert", "kgm2", f.Inert);
    t.out("FuelFlow", "l/s", f.FuelFlow);
    // The shaft values are fields of the slot, so &s is passed as base. Without it the offset
    // would be the distance between two separate objects and would point far outside the interface
    // record.
    t.out("TrqShaft_out", "Nm", s.TrqShaft_out, &s);
    t.out("InertShaft_out", "kgm2", s.InertShaft_out, &s);
    // The field is its own base, so the stored offset is 0. An interface field may have offset 0
    // as well; the two do not clash, because add() compares offsets only between entries of the
    // same name.
    t.out("Fuel.FuelLevel", "%", PowerTrain.FuelLevel, &PowerTrain.FuelLevel);
}

void engineCU()
{
    const tPTEngineCUIF &f = PowerTrain.EngineCU;
    const tPTEngineCUCfgIF &c = powerTrain.EngineCU.CfgIF;
    const tTab t = reg(PTMC_EngineCU, &f, &c);
    t.par("CfgIF.rotv_off", "rad/s", c.rotv_off);
    t.par("CfgIF.rotv_max", "rad/s", c.rotv_max);
    t.par("CfgIF.rotv_idle", "rad/s", c.rotv_idle);
    t.par("CfgIF.rotv_opt", "rad/s", c.rotv_opt);
    t.par("CfgIF.TrqFull", "Nm", c.TrqFull);
    t.par("CfgIF.TrqDrag", "Nm", c.TrqDrag);
    t.par("CfgIF.TrqOpt", "Nm", c.TrqOpt);
    t.in("Ignition", "", f.Ignition);
    t.in("set_ISC", "", f.set_ISC);
    // "Load_in" here and "Load_out" below name the same field f.Load, and the two FuelCutOff names
    // share a field likewise. As the names differ, they are two entries with one direction each,
    // not one merged entry. A value written through the input is what the output shows until the
    // field is set again.
    t.in("Load_in", "", f.Load);
    t.in("Trq_trg", "Nm", f.Trq_trg);
    t.in("Trq", "Nm", f.Trq);
    t.in("rotv_trg", "rad/s", f.rotv_trg);
    t.in("rotv", "rad/s", f.rotv);
    t.in("rot", "rad", f.rot);
    t.in("FuelFlow", "l/s", f.FuelFlow);
    t.in("FuelCutOff_in", "", f.FuelCutOff);
    t.out("Status", "", f.Status);
    t.out("FuelCutOff_out", "", f.FuelCutOff);
    t.out("Engine_on", "", f.Engine_on); // a one-byte flag: read as any source, never overwritten wider
    t.out("Load_out", "", f.Load);
    t.out("TrqDrag", "Nm", f.TrqDrag);
    t.out("TrqFull", "Nm", f.TrqFull);
    t.out("TrqOpt", "Nm", f.TrqOpt);
}

// The state of a gear box's integrated clutch (ClutchOut, Clutch_dis_Out).
void gbClutchState(const tTab &t, const char *pre, const tPTGBClutchState &c)
{
    // Both speeds, angles and torques of the clutch are outputs; its position is an input and is
    // added separately by the gearbox as "ClutchIn.Pos" or "Clutch_dis_In.Pos".
    t.out(F("%s.rot_in", pre), "rad", c.rot_in);
    t.out(F("%s.rotv_in", pre), "rad/s", c.rotv_in);
    t.out(F("%s.rot_out", pre), "rad", c.rot_out);
    t.out(F("%s.rotv_out", pre), "rad/s", c.rotv_out);
    t.out(F("%s.Trq_in", pre), "Nm", c.Trq_in);
    t.out(F("%s.Trq_out", pre), "Nm", c.Trq_out);
    t.out(F("%s.i_TrqIn2Out", pre), "", c.i_TrqIn2Out);
}

} // namespace

int PTGearBox_Register_ModularPT(void)
{
    // Interface and configuration are reached by different paths: IF[0] inside PowerTrain.GearBox,
    // but element 0 of the array powerTrain.GearBox. Both are samples for measuring offsets that
    // hold for the other gearboxes.
    const tPTGearBoxIF &f = PowerTrain.GearBox.IF[0];
    const tPTGearBoxSlot &s = powerTrain.GearBox[0];
    const tPTGearBoxCfgIF &c = s.CfgIF;
    const tTab t = reg(PTMC_Gearbox, &f, &c);
    t.par("CfgIF.GBKind", "", c.GBKind);
    t.par("CfgIF.ClKind", "", c.ClKind);
    t.par("CfgIF.nFGears", "", c.nFGears);
    t.par("CfgIF.nBGears", "", c.nBGears);
    for (int d = 1; d <= PT_nGearMax; d++) {
        t.par(F("CfgIF.iFGear%d", d), "", c.iFGear[d]);
        t.par(F("CfgIF.iBGear%d", d), "", c.iBGear[d]);
    }
    t.in("GearNoTrg", "", f.GearNoTrg);
    t.in("GearNoTrg_dis", "", f.GearNoTrg_dis);
    // Spelled with a small p, while the tables of the control and transmission units say
    // "set_ParkBrake". The lookup uses strcmp, so the case has to match.
    t.in("set_parkBrake", "", f.set_parkBrake);
    t.in("i_trg", "", f.i_trg);
    t.in("Inert_in", "kgm2", f.Inert_in);
    t.in("rot_out", "rad", f.rot_out);
    t.in("rotv_out", "rad/s", f.rotv_out);
    t.in("Trq_in", "Nm", f.Trq_in);
    t.in("ClutchIn.Pos", "", f.ClutchIn.Pos);
    t.in("Clutch_dis_In.Pos", "", f.Clutch_dis_In.Pos);
    t.out("GearNo", "", f.GearNo);
    t.out("GearNo_dis", "", f.GearNo_dis);
    t.out("i", "", f.i);
    t.out("rot_in", "rad", f.rot_in);
    t.out("rotv_in", "rad/s", f.rotv_in);
    t.out("Trq_out", "Nm", f.Trq_out);
    t.out("Inert_out", "kgm2", f.Inert_out);
    t.out("i_TrqIn2Out", "", f.i_TrqIn2Out);
    t.out("Trq_SuppInert", "Nm", f.Trq_SuppInert);
    gbClutchState(t, "ClutchOut", f.ClutchOut);
    gbClutchState(t, "Clutch_dis_Out", f.Clutch_dis_Out);
    // Not the same as "Trq_out" above: that is a field of the interface, this is the slot's
    // Trq_out, measured from &s. The name differs from the field's so that both can be in one
    // table.
    t.out("TrqShaft_out", "Nm", s.Trq_out, &s);
    t.out("InertShaft_out", "kgm2", s.Inert_out, &s);
    return 0;
}

int PTDriveLine_Register_ModularPT(void)
{
    const tPTDriveLineIF &f = PowerTrain.DriveLine;
    const tPTDriveLineCfgIF &c = powerTrain.DriveLine.CfgIF;
    const tTab t = reg(PTMC_Driveline, &f, &c);
    t.par("CfgIF.nWheels", "", c.nWheels);
    for (int w = 0; w < PT_nWheelMax; w++) t.par(F("CfgIF.Wheel_Iyy_%s", Wheel[w]), "kgm2", c.Wheel_Iyy[w]);
    t.par("CfgIF.iDiff_mean", "", c.iDiff_mean);
    // Written "CfgIF.ds0.Pos" here, whereas the control's table has "CfgIF.DriveSource.ds0.Pos"
    // for its own field.
    for (int i = 0; i < PT_nCompMax; i++) t.par(F("CfgIF.ds%i.Pos", i), "", c.DriveSourcePos[i]);
    for (int w = 0; w < PT_nWheelMax; w++) {
        const char *s = Wheel[w];
        t.in(F("WheelIn.%s.Trq_Brake", s), "Nm", f.WheelIn[w].Trq_Brake);
        t.in(F("WheelIn.%s.Trq_T2W", s), "Nm", f.WheelIn[w].Trq_T2W);
        t.in(F("WheelIn.%s.Trq_WhlBearing", s), "Nm", f.WheelIn[w].Trq_WhlBearing);
        t.out(F("WheelOut.%s.rot", s), "rad", f.WheelOut[w].rot);
        t.out(F("WheelOut.%s.rotv", s), "rad/s", f.WheelOut[w].rotv);
        t.out(F("WheelOut.%s.Trq_B2W", s), "Nm", f.WheelOut[w].Trq_B2W);
        t.out(F("WheelOut.%s.Trq_Drive", s), "Nm", f.WheelOut[w].Trq_Drive);
        t.out(F("WheelOut.%s.Trq_Supp2WC", s), "Nm", f.WheelOut[w].Trq_Supp2WC);
    }
    for (int i = 0; i < PT_nCompMax; i++) {
        t.in(F("DriveIn.d%i.Inert_in", i), "kgm2", f.DriveIn[i].Inert_in);
        t.in(F("DriveIn.d%i.Trq_in", i), "Nm", f.DriveIn[i].Trq_in);
        t.out(F("DriveOut.d%i.rot_in", i), "rad", f.DriveOut[i].rot_in);
        t.out(F("DriveOut.d%i.rotv_in", i), "rad/s", f.DriveOut[i].rotv_in);
        // A ratio for each pair of drive and wheel, PT_nCompMax times PT_nWheelMax entries in
        // total; drive 0 and wheel "RR" give "DriveOut.d0.i_D2W.RR", the field
        // DriveOut[0].i_D2W[3].
        for (int w = 0; w < PT_nWheelMax; w++)
            t.out(F("DriveOut.d%i.i_D2W.%s", i, Wheel[w]), "", f.DriveOut[i].i_D2W[w]);
    }
    // The components end in "rx", "ry" and "rz" here, but in "x", "y" and "z" in the powertrain's
    // table, so a name from one table is not found in the other.
    t.out("Trq_Supp2Bdy1.rx", "Nm", f.Trq_Supp2Bdy1[0]);
    t.out("Trq_Supp2Bdy1.ry", "Nm", f.Trq_Supp2Bdy1[1]);
    t.out("Trq_Supp2Bdy1.rz", "Nm", f.Trq_Supp2Bdy1[2]);
    t.out("Trq_Supp2Bdy1B.rx", "Nm", f.Trq_Supp2Bdy1B[0]);
    t.out("Trq_Supp2Bdy1B.ry", "Nm", f.Trq_Supp2Bdy1B[1]);
    t.out("Trq_Supp2Bdy1B.rz", "Nm", f.Trq_Supp2Bdy1B[2]);
    t.out("Trq_Supp2BdyEng.rx", "Nm", f.Trq_Supp2BdyEng[0]);
    t.out("Trq_Supp2BdyEng.ry", "Nm", f.Trq_Supp2BdyEng[1]);
    t.out("iDiff_mean", "", f.iDiff_mean);
    return 0;
}

int PTMotor_Register_ModularPT(void)
{
    // The ISG's records serve as the sample for the motor class. What counts is their type: the
    // same offsets apply to another motor that uses tPTMotorIF, tPTMotorSlot and tPTMotorCfgIF.
    const tPTMotorIF &f = PowerTrain.ISG;
    const tPTMotorSlot &s = powerTrain.ISG;
    const tPTMotorCfgIF &c = s.CfgIF;
    const tTab t = reg(PTMC_Motor, &f, &c);
    t.par("CfgIF.CtrlMode", "", c.CtrlMode);
    t.par("CfgIF.Level", "", c.Level);
    t.par("CfgIF.Ratio", "", c.Ratio);
    t.par("CfgIF.rotv_Mot_max", "rad/s", c.rotv_Mot_max);
    t.par("CfgIF.rotv_Gen_max", "rad/s", c.rotv_Gen_max);
    // The public name and the field differ: "CfgIF.TrqMot_max" leads to Mot.TrqMap, and the next
    // line leads to Gen.TrqMap. The type code comes from the field, not from the name.
    t.par("CfgIF.TrqMot_max", "Nm", c.Mot.TrqMap);
    t.par("CfgIF.TrqGen_max", "Nm", c.Gen.TrqMap);
    t.par("CfgIF.PMSM.nPolePairs", "", c.PMSM.nPolePairs);
    t.par("CfgIF.PMSM.L_d", "Vs/A", c.PMSM.L_d);
    t.par("CfgIF.PMSM.L_q", "Vs/A", c.PMSM.L_q);
    t.par("CfgIF.PMSM.Psi_PM", "Vs", c.PMSM.Psi_PM);
    t.in("rot", "rad", f.rot);
    t.in("rotv", "rad/s", f.rotv);
    t.in("VoltBatt", "V", f.VoltBatt);
    t.in("Load", "", f.Load);
    t.in("Voltage_d", "V", f.Voltage_d);
    t.in("Voltage_q", "V", f.Voltage_q);
    t.in("Voltage_u", "V", f.Voltage_u);
    t.in("Voltage_v", "V", f.Voltage_v);
    t.in("Voltage_w", "V", f.Voltage_w);
    t.out("Trq", "Nm", f.Trq);
    t.out("Inert", "kgm2", f.Inert);
    t.out("PwrElec", "W", f.PwrElec);
    t.out("Current_d", "A", f.Current_d);
    t.out("Current_q", "A", f.Current_q);
    t.out("Current_u", "A", f.Current_u);
    t.out("Current_v", "A", f.Current_v);
    t.out("Current_w", "A", f.Current_w);
    // The shaft values on both sides belong to the slot and therefore take &s as base. Adding
    // inputs after outputs is harmless, since a lookup tests the direction stored in the entry and
    // not its place.
    t.in("TrqShaft_in", "Nm", s.Trq_in, &s);
    t.in("InertShaft_in", "kgm2", s.Inert_in, &s);
    t.out("TrqShaft_out", "Nm", s.Trq_out, &s);
    t.out("InertShaft_out", "kgm2", s.Inert_out, &s);
    return 0;
}

namespace {

// Used for the ISG with the prefix "ISGIn" and for the motors with "MotorIn.m0" and so on; m has
// to be part of t's interface record, since no other base is passed.
void mcuIn(const tTab &t, const char *pre, const tPTMotorCUIn &m)
{
    t.in(F("%s.Trq_trg", pre), "Nm", m.Trq_trg);
    t.in(F("%s.Trq", pre), "Nm", m.Trq);
    t.in(F("%s.rotv_trg", pre), "rad/s", m.rotv_trg);
    t.in(F("%s.rotv", pre), "rad/s", m.rotv);
    t.in(F("%s.rot", pre), "rad", m.rot);
    t.in(F("%s.PwrElec", pre), "W", m.PwrElec);
    t.in(F("%s.VoltBatt", pre), "V", m.VoltBatt);
    t.in(F("%s.Current_d", pre), "A", m.Current_d);
    t.in(F("%s.Current_q", pre), "A", m.Current_q);
    t.in(F("%s.Current_u", pre), "A", m.Current_u);
    t.in(F("%s.Current_v", pre), "A", m.Current_v);
    t.in(F("%s.Current_w", pre), "A", m.Current_w);
}

void mcuOut(const tTab &t, const char *pre, const tPTMotorCUOut &m)
{
    // The one value of this group registered in both directions, so it can be connected as a
    // target too; the limits and voltages below can be read as outputs only.
    t.io(F("%s.Load", pre), "", m.Load);
    t.out(F("%s.TrqMot_max", pre), "Nm", m.TrqMot_max);
    t.out(F("%s.TrqGen_max", pre), "Nm", m.TrqGen_max);
    t.out(F("%s.Voltage_d", pre), "V", m.Voltage_d);
    t.out(F("%s.Voltage_q", pre), "V", m.Voltage_q);
    t.out(F("%s.Voltage_u", pre), "V", m.Voltage_u);
    t.out(F("%s.Voltage_v", pre), "V", m.Voltage_v);
    t.out(F("%s.Voltage_w", pre), "V", m.Voltage_w);
}

// A machine's configuration in the motor control unit's table; pmsm names the PMSM values
// ("" for the ISG's, "PMSM." for a motor's).
void mcuCfg(const tTab &t, const char *pre, const char *pmsm, const tPTMotorCUMotorCfg &m)
{
    t.par(F("CfgIF.%s.CtrlMode", pre), "", m.CtrlMode);
    t.par(F("CfgIF.%s.Ratio", pre), "", m.Ratio);
    t.par(F("CfgIF.%s.rotv_Mot_max", pre), "rad/s", m.rotv_Mot_max);
    t.par(F("CfgIF.%s.rotv_Gen_max", pre), "rad/s", m.rotv_Gen_max);
    t.par(F("CfgIF.%s.TrqMot_max", pre), "Nm", m.TrqMot_max);
    t.par(F("CfgIF.%s.TrqGen_max", pre), "Nm", m.TrqGen_max);
    // The two prefixes combine: "ISG" with "" gives "CfgIF.ISG.nPolePairs", and "Motor.m0" with
    // "PMSM." gives "CfgIF.Motor.m0.PMSM.nPolePairs". The control's table has no "PMSM." in its
    // motor names.
    t.par(F("CfgIF.%s.%snPolePairs", pre, pmsm), "", m.nPolePairs);
    t.par(F("CfgIF.%s.%sL_d", pre, pmsm), "Vs/A", m.L_d);
    t.par(F("CfgIF.%s.%sL_q", pre, pmsm), "Vs/A", m.L_q);
    t.par(F("CfgIF.%s.%sPsi_PM", pre, pmsm), "Vs", m.Psi_PM);
}

void motorCU()
{
    const tPTMotorCUIF &f = PowerTrain.MotorCU;
    const tPTMotorCUCfgIF &c = powerTrain.MotorCU.CfgIF;
    const tTab t = reg(PTMC_MotorCU, &f, &c);
    char pre[32];
    t.par("CfgIF.nMotor", "", c.nMotor);
    mcuCfg(t, "ISG", "", c.ISG);
    t.in("Ignition", "", f.Ignition);
    mcuIn(t, "ISGIn", f.ISGIn);
    mcuOut(t, "ISGOut", f.ISGOut);
    // The buffer is filled three times per motor, and each helper finishes with it before the next
    // snprintf. Inputs, configuration and outputs of a motor are thus added together.
    for (int i = 0; i < PT_nCompMax; i++) {
        snprintf(pre, sizeof pre, "MotorIn.m%i", i);
        mcuIn(t, pre, f.MotorIn[i]);
        snprintf(pre, sizeof pre, "Motor.m%i", i);
        mcuCfg(t, pre, "PMSM.", c.Motor[i]);
        snprintf(pre, sizeof pre, "MotorOut.m%i", i);
        mcuOut(t, pre, f.MotorOut[i]);
    }
    t.out("Status", "", f.Status);
}

void powerSupply()
{
    const tPTPwrSupplyIF &f = PowerTrain.PowerSupply;
    const tPTPwrSupplyCfgIF &c = powerTrain.PowerSupply.CfgIF;
    const tTab t = reg(PTMC_PowerSupply, &f, &c);
    battLimits(t, "BattLV", c.BattLV);
    battLimits(t, "BattHV", c.BattHV);
    t.in("Pwr_HV1toLV_trg", "W", f.Pwr_HV1toLV_trg);
    t.in("Pwr_LV", "W", f.Pwr_LV);
    t.in("Pwr_HV1", "W", f.Pwr_HV1);
    t.in("Pwr_HV2", "W", f.Pwr_HV2);
    t.out("Pwr_HV1toLV", "W", f.Pwr_HV1toLV);
    t.out("Pwr_HV1toHV2", "W", f.Pwr_HV1toHV2);
    t.out("Pwr_HV1toLV_max", "W", f.Pwr_HV1toLV_max);
    t.out("Pwr_HV1toHV2_max", "W", f.Pwr_HV1toHV2_max);
    t.out("Eta_HV1toLV", "", f.Eta_HV1toLV);
    t.out("Eta_HV1toHV2", "", f.Eta_HV1toHV2);
    t.out("Voltage_LV", "V", f.Voltage_LV);
    t.out("Voltage_HV1", "V", f.Voltage_HV1);
    t.out("Voltage_HV2", "V", f.Voltage_HV2);
    for (const char *b : {"BattLV", "BattHV"}) {
        // Selects the battery by the letter at index 4, as the battery control unit does. The
        // names in this loop match that unit's, but here they are outputs, while there they are
        // registered in both directions.
        const tPTPwrSupplyBatt &s = b[4] == 'L' ? f.BattLV : f.BattHV;
        t.out(F("%s.Current", b), "A", s.Current);
        t.out(F("%s.AOC", b), "Ah", s.AOC);
        t.out(F("%s.Energy", b), "kWh", s.Energy);
        t.out(F("%s.Temp", b), "K", s.Temp);
        t.out(F("%s.Pwr_max", b), "W", s.Pwr_max);
    }
}

// Close to ctrlClutchIn() but not interchangeable with it: there is no position here, and the two
// output-side targets are added.
void tcuClutchIn(const tTab &t, const char *pre, const tPTTCUClutchIn &c)
{
    t.in(F("%s.rotv_in", pre), "rad/s", c.rotv_in);
    t.in(F("%s.rotv_out", pre), "rad/s", c.rotv_out);
    t.in(F("%s.rotv_out_trg", pre), "rad/s", c.rotv_out_trg);
    t.in(F("%s.Trq_in", pre), "Nm", c.Trq_in);
    t.in(F("%s.Trq_out", pre), "Nm", c.Trq_out);
    t.in(F("%s.Trq_out_trg", pre), "Nm", c.Trq_out_trg);
    t.in(F("%s.i_TrqIn2Out", pre), "", c.i_TrqIn2Out);
}

void transmCU()
{
    const tPTTransmCUIF &f = PowerTrain.TransmCU;
    const tPTTransmCUCfgIF &c = powerTrain.TransmCU.CfgIF;
    const tTab t = reg(PTMC_TransmCU, &f, &c);
    // Has to hold the longest prefix with its terminator: "GearboxIn.0.Clutch_dis" takes 22
    // characters plus one.
    char pre[32];
    t.par("CfgIF.ClKind", "", c.ClKind);
    t.par("CfgIF.nClutch", "", c.nClutch);
    t.par("CfgIF.nGearbox", "", c.nGearbox);
    for (int i = 0; i < PT_nCompMax; i++) {
        const auto &g = c.Gearbox[i];
        t.par(F("CfgIF.Gearbox.%i.GBKind", i), "", g.GBKind);
        t.par(F("CfgIF.Gearbox.%i.ClKind", i), "", g.ClKind);
        t.par(F("CfgIF.Gearbox.%i.nFGears", i), "", g.nFGears);
        t.par(F("CfgIF.Gearbox.%i.nBGears", i), "", g.nBGears);
        for (int d = 1; d <= PT_nGearMax; d++) {
            // The field is called iFGears here, but the name keeps "iFGear", so it matches the
            // name in the control's table.
            t.par(F("CfgIF.Gearbox.%i.iFGear%d", i, d), "", g.iFGears[d]);
            t.par(F("CfgIF.Gearbox.%i.iBGear%d", i, d), "", g.iBGears[d]);
        }
    }
    t.in("Ignition", "", f.Ignition);
    t.in("SelectorCtrl", "", f.SelectorCtrl);
    t.in("Load", "", f.Load);
    t.in("Velocity", "m/s", f.Velocity);
    for (int i = 0; i < PT_nCompMax; i++) {
        snprintf(pre, sizeof pre, "ClutchIn.%d", i);
        tcuClutchIn(t, pre, f.ClutchIn[i]);
        // The position is the clutch's single output value in this table and is registered in both
        // directions.
        t.io(F("ClutchOut.%d.Pos", i), "", f.ClutchOut[i].Pos);
    }
    for (int i = 0; i < PT_nCompMax; i++) {
        const auto &g = f.GearboxIn[i];
        t.in(F("GearboxIn.%i.GearNo", i), "", g.GearNo);
        t.in(F("GearboxIn.%i.GearNo_dis", i), "", g.GearNo_dis);
        t.in(F("GearboxIn.%i.i", i), "", g.i);
        t.in(F("GearboxIn.%i.rotv_in", i), "rad/s", g.rotv_in);
        t.in(F("GearboxIn.%i.rotv_in_trg", i), "rad/s", g.rotv_in_trg);
        t.in(F("GearboxIn.%i.rotv_out", i), "rad/s", g.rotv_out);
        t.in(F("GearboxIn.%i.Trq_in", i), "Nm", g.Trq_in);
        t.in(F("GearboxIn.%i.Trq_out", i), "Nm", g.Trq_out);
        t.in(F("GearboxIn.%i.Trq_out_trg", i), "Nm", g.Trq_out_trg);
        snprintf(pre, sizeof pre, "GearboxIn.%i.Clutch", i);
        tcuClutchIn(t, pre, g.Clutch);
        snprintf(pre, sizeof pre, "GearboxIn.%i.Clutch_dis", i);
        tcuClutchIn(t, pre, g.Clutch_dis);
    }
    for (int i = 0; i < PT_nCompMax; i++) {
        const auto &g = f.GearboxOut[i];
        t.io(F("GearboxOut.%i.GearNoTrg", i), "", g.GearNoTrg);
        t.io(F("GearboxOut.%i.GearNoTrg_dis", i), "", g.GearNoTrg_dis);
        t.io(F("GearboxOut.%i.set_ParkBrake", i), "", g.set_ParkBrake);
        // Registered as an output, unlike the other values of this group, which can also be
        // connected as targets.
        t.out(F("GearboxOut.%i.Trq_DriveSrc_trg", i), "Nm", g.Trq_DriveSrc_trg);
        t.io(F("GearboxOut.%i.i_trg", i), "", g.i_trg);
        t.io(F("GearboxOut.%i.Clutch.Pos", i), "", g.Clutch.Pos);
        t.io(F("GearboxOut.%i.Clutch_dis.Pos", i), "", g.Clutch_dis.Pos);
    }
    t.out("Status", "", f.Status);
}

void universalMC()
{
    // Exists so that offsets can be measured; its contents are not read. The table holds distances
    // within tPTUniversalMCCfgIF, which apply to any record of that type.
    static const tPTUniversalMCCfgIF c{};
    const tPTUniversalMCIF &f = PowerTrain.UniversalMC[0];
    const tTab t = reg(PTMC_UniversalMC, &f, &c);
    for (int i = 0; i < PT_UMC_nIO; i++) {
        t.in(F("Input%i", i), "", f.Input[i]);
        t.out(F("Output%i", i), "", f.Output[i]);
        t.par(F("CfgIF.Input%i", i), "", c.Input[i]);
        t.par(F("CfgIF.Output%i", i), "", c.Output[i]);
    }
    // The map arrays hold the input maps in the first PT_UMC_nMap elements and the output maps in
    // the next ones, so "CfgIF.Output.Map1D.0" is Map1D[PT_UMC_nMap]. Code that uses these arrays
    // has to keep to the same split, and they need twice PT_UMC_nMap elements.
    for (int i = 0; i < PT_UMC_nMap; i++) {
        t.par(F("CfgIF.Input.Map1D.%i", i), "", c.Map1D[i]);
        t.par(F("CfgIF.Output.Map1D.%i", i), "", c.Map1D[PT_UMC_nMap + i]);
        t.par(F("CfgIF.Input.Map2D.%i", i), "", c.Map2D[i]);
        t.par(F("CfgIF.Output.Map2D.%i", i), "", c.Map2D[PT_UMC_nMap + i]);
    }
}

void freeEnd()
{
    const tPTFreeEndIF &f = PowerTrain.FreeEnd[0];
    // This class has no configuration record, hence the null; adding a parameter here first needs
    // a real record in its place.
    const tTab t = reg(PTMC_FreeEnd, &f, nullptr);
    t.in("Trq_in", "Nm", f.Trq_in);
    t.in("Inert_in", "kgm2", f.Inert_in);
    t.out("rotv", "rad/s", f.rotv);
    t.out("rot", "rad", f.rot);
}

void inverter()
{
    const tPTInverterIF &f = PowerTrain.ISGInverter;
    const tPTInverterCfgIF &c = powerTrain.ISGInverter.CfgIF;
    const tTab t = reg(PTMC_Inverter, &f, &c);
    t.par("CfgIF.Level", "", c.Level);
    t.par("CfgIF.MotorType", "", c.MotorType);
    t.par("CfgIF.nPolePairs", "", c.nPolePairs);
    t.in("Load_in", "", f.Load_in);
    // The phases u, v and w are elements 0, 1 and 2 of one array here, while the currents and
    // voltages below have a named field for each phase.
    t.in("GateSignal_u", "V", f.GateSignal_uvw[0]);
    t.in("GateSignal_v", "V", f.GateSignal_uvw[1]);
    t.in("GateSignal_w", "V", f.GateSignal_uvw[2]);
    t.in("PwrElec", "W", f.PwrElec);
    t.in("Motor_Trq", "Nm", f.Motor_Trq);
    t.in("Motor_rotv", "rad/s", f.Motor_rotv);
    t.in("Motor_rot", "rad", f.Motor_rot);
    t.in("Current_u", "A", f.Current.u);
    t.in("Current_v", "A", f.Current.v);
    t.in("Current_w", "A", f.Current.w);
    t.in("Current_d", "A", f.Current.d);
    t.in("Current_q", "A", f.Current.q);
    // The name has no underscore though the field has one; the motor's table uses the same
    // "VoltBatt".
    t.in("VoltBatt", "V", f.Volt_Batt);
    t.out("Load_out", "", f.Load_out);
    t.out("Voltage_u", "V", f.Voltage.u);
    t.out("Voltage_v", "V", f.Voltage.v);
    t.out("Voltage_w", "V", f.Voltage.w);
    t.out("Voltage_d", "V", f.Voltage.d);
    t.out("Voltage_q", "V", f.Voltage.q);
    t.out("Current_Batt", "A", f.Current_Batt);
}

} // namespace

// Called by ModularPT_GetProxy() at the first request. powertrain() comes first and so marks the
// slot that function tests. Each call registers its class before adding to it and depends on none
// of the others. A class already registered is emptied and rebuilt with a warning. After
// ModularPT_Cleanup() the next request runs this again. The result is 0 in each case; refused
// additions show up in the log.
int Powertrain_ModularPT_Init(void)
{
    powertrain();
    PTBatteryCU_Register_ModularPT();
    clutch();
    PTControl_Register_ModularPT();
    engine();
    engineCU();
    PTGearBox_Register_ModularPT();
    PTDriveLine_Register_ModularPT();
    PTMotor_Register_ModularPT();
    motorCU();
    powerSupply();
    transmCU();
    universalMC();
    freeEnd();
    inverter();
    return 0;
}
