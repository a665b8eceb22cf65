// Power-train kind "OpenXWD": the whole power train comes from outside (a kind of class
// PowerTrainXWD that a user project registers, or direct variable access when none is
// selected); the kind keeps the wheels, integrating their speeds from the drive torques the
// outside model returns, and runs the power-train control once a cycle before the sub-steps.
// The interface modes with the program's own engine or motor in front of an outside drive line
// ("WithEngine", "WithMotor") are refused at creation with a message. One static instance;
// nothing allocated per cycle.
#include "vehicle/pt/PT_XWD.h"

#include "vehicle/pt/PT_Generic.h"
#include "vehicle/pt/PowerTrain_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/records/TireNo.h"

#include <cstdio>
#include <cstring>

namespace {

// State of the one static instance. xwdNew fills it, xwdCalc reads and updates it every cycle, and
// xwdDeleteAll sets it back to zeros. The operations take it from MyPTOpenXWD and ignore the
// handle passed to them, so two power trains of this kind cannot exist side by side. Wheel angle
// and speed are not here: they live in the caller's tPowerTrainIF and are integrated there.
struct tPTOpenXWD {
    struct {
        double Iyy, Spare, rota;
    } Wheel[PT_nWheelMax];
    double Inert_DL[PT_nWheelMax]; // drive-line inertia on the wheel, from the outside model
    // A copy of the kind's operations. It stays all null under direct variable access, which is
    // why the optional operations are tested before they are called.
    tModelClassDesc PTDesc;
    void *PTHandle;
    tPowerTrainXWD_CfgIF PTCfg;
    // Exchange structure for the outside model, kept from cycle to cycle. Its CfgIF points to
    // PTCfg in this same object, so the pointer must be set again after each reset.
    tPowerTrainXWD_IF PTIF;
    // Counts already limited to the array sizes, so loops over them need no further check.
    int nWheels, nMotor, nGearbox;
    int DirectAccess; // no outside model: its outputs are written by direct variable access
    int CalcSupp2Bdy_Trq;
    // 0 for "WithEngine", 1 for "WithMotor", 2 for any other text; creation goes on only with 2.
    int Mode;
};
tPTOpenXWD MyPTOpenXWD;

using tXWDNew = void *(tInfo *, tPowerTrainXWD_CfgIF *, const char *);
using tXWDCalc = int(void *, tPowerTrainXWD_IF *, double);
using tXWDDelete = void(void *);
using tXWDPreSim = int(void *, tPTPreSimIF *, tPowerTrainXWD_IF *);
const char *const Msg = "PowerTrain OpenXWD";

// 1 when prefix selects no model: neither its ".Kind" nor its ".FName" key is given, the one
// given is empty, or no kind is found for the class under it.
int checkIfDVA(tInfo *inf, const char *prefix, int modelClass)
{
    char key[160];
    snprintf(key, sizeof key, "%s.Kind", prefix);
    // ".Kind" goes first, and ".FName" is looked up only when ".Kind" is absent. A ".Kind" that is
    // present but empty therefore ends in 1 even if ".FName" names a file.
    const char *s = iGetStrOpt(inf, key, nullptr);
    if (s == nullptr) {
        snprintf(key, sizeof key, "%s.FName", prefix);
        s = iGetStrOpt(inf, key, nullptr);
    }
    if (s == nullptr || s[0] == '\0') return 1; // no key names a model: nothing to identify
    tParamIdent pi{};
    tInfo *h = SimCore_Identify_VhclParams(&pi, inf, modelClass, prefix, nullptr);
    // The answer is worked out before the handle is released. Only a handle marked external is
    // deleted here; in the other case it is left alone.
    const int none = h == nullptr || pi.kind == nullptr;
    if (h != nullptr && pi.isExternal) InfoDelete(h);
    return none;
}

// Releases the model first and its maps second, then leaves handle and operations null, so that a
// second call finds no model to delete. It serves both a creation that failed half-way and the
// normal end.
void deleteOutside(tPTOpenXWD &X)
{
    if (X.PTHandle != nullptr && X.PTDesc.Delete != nullptr) Model_OpAs<tXWDDelete>(X.PTDesc.Delete)(X.PTHandle);
    X.PTHandle = nullptr;
    X.PTDesc = tModelClassDesc{};
    PowerTrainXWD_FreeMaps(&X.PTCfg);
}

// Creates the outside power train under "PowerTrain.PTXWD"; 0 or -1.
int newOutside(tPTOpenXWD &X, tInfo *inf)
{
    tPTIdent id;
    if (pt_Identify(inf, pt_FileId(1081), ModelClass_PowerTrainXWD, "PowerTrain.PTXWD", nullptr, &id) != 0)
        return -1;
    // Copied because id is closed before this function returns, while Calc, Delete and PreSimSetup
    // are needed for the whole run.
    X.PTDesc = *id.Desc;
    // Common way out once identification has succeeded: it undoes what exists so far and closes
    // id. The messages must be written before it is called, as they still use id.Kind.
    auto fail = [&]() {
        deleteOutside(X);
        pt_IdentDone(&id);
        return -1;
    };
    // An outside kind that cannot be made or lacks an operation is named, so that its author
    // sees why the run did not start.
    if (auto fnew = Model_OpAs<tXWDNew>(X.PTDesc.New)) {
        // The model writes its configuration into X.PTCfg during this call, so fields it may want
        // to read, such as nWheels, have to be set beforehand. A kind without a New operation is
        // accepted as well; its operations then receive a null handle.
        X.PTHandle = fnew(id.Inf, &X.PTCfg, id.KindKey);
        if (X.PTHandle == nullptr) {
            LogErrF(EC_Init, "PowerTrain.PTXWD: kind '%s' could not be created", id.Kind);
            return fail();
        }
        if (X.PTDesc.Delete == nullptr) {
            LogErrF(EC_Init, "PowerTrain.PTXWD: kind '%s' has no %s operation", id.Kind, "Delete");
            return fail();
        }
        InfoParam_GetModelDescr(id.FileId, id.Desc, X.PTHandle);
    }
    if (X.PTDesc.Calc == nullptr) {
        LogErrF(EC_Init, "PowerTrain.PTXWD: kind '%s' has no %s operation", id.Kind, "Calc");
        return fail();
    }
    // Optional, and called after the model exists because it receives the handle.
    if (X.PTDesc.DeclQuants != nullptr) X.PTDesc.DeclQuants(X.PTHandle);
    pt_IdentDone(&id);
    return 0;
}

void addBody(tPowerTrainCfgIF *cfg, const tXWDBody &b)
{
    PowerTrain_AddBdy(cfg, &b.Bdy, b.Mounting);
}

// The outside configuration into the power-train configuration and the component
// configurations that the power-train control reads.
void transferCfg(tPTOpenXWD &X, tPowerTrainCfgIF *cfg)
{
    const tPowerTrainXWD_CfgIF &c = X.PTCfg;
    cfg->PTKind = c.PTKind;
    cfg->DL_iDiff_mean = c.DriveLine.iDiff_mean;
    PowerTrain_AddBdy(cfg, &c.Engine.Bdy, c.Engine.Mounting);
    PowerTrain_AddBdy(cfg, &c.Engine.TankBdy, c.Engine.TankMounting);
    // Both counts come from outside and are forced into 0..PT_nCompMax before they index an array:
    // -1 becomes 0, and PT_nCompMax + 2 becomes PT_nCompMax.
    X.nMotor = c.nMotor < 0 ? 0 : (c.nMotor > PT_nCompMax ? PT_nCompMax : c.nMotor);
    X.nGearbox = c.nGearbox < 0 ? 0 : (c.nGearbox > PT_nCompMax ? PT_nCompMax : c.nGearbox);
    for (int k = 0; k < X.nGearbox; k++) addBody(cfg, c.Gearbox[k].Body);
    for (int k = 0; k < X.nMotor; k++) addBody(cfg, c.Motor[k].Body);

    // The lower-case powerTrain holds the component configurations, while PowerTrain, used in the
    // cycle functions, holds the signals. The two names differ only in the case of one letter.
    tPTEngineCfgIF &e = powerTrain.Engine.CfgIF;
    e.rotv_off = c.Engine.rotv_off;
    e.rotv_max = c.Engine.rotv_max;
    e.rotv_idle = c.Engine.rotv_idle;
    e.rotv_opt = c.Engine.rotv_opt;
    e.TrqFull = c.Engine.TrqFull;
    e.TrqDrag = c.Engine.TrqDrag;
    e.TrqOpt = c.Engine.TrqOpt;
    powerTrain.Engine.HeatPerVolume = c.Engine.Fuel_l2kWh;
    powerTrain.Clutch[0].CfgIF.ClKind = c.ClKind;
    // Gear box 0 is the main one whatever the count; the others as many as counted.
    const int nGB = X.nGearbox > 0 ? X.nGearbox : 1;
    // With a gear box count of 0 this still runs once, for k = 0, though no gear box body was
    // added above. With a count of 3 it runs for 0, 1 and 2.
    for (int k = 0; k < nGB; k++) {
        tPTGearBoxCfgIF &g = powerTrain.GearBox[k].CfgIF;
        const tXWDGearbox &s = c.Gearbox[k];
        g.GBKind = s.GBKind;
        g.ClKind = s.ClKind;
        g.nFGears = s.nFGears;
        g.nBGears = s.nBGears;
        // The size is that of the destination, so the source table must be at least as long.
        std::memcpy(g.iFGear, s.iFGear, sizeof g.iFGear);
        std::memcpy(g.iBGear, s.iBGear, sizeof g.iBGear);
    }
    auto motor = [](tPTMotorCfgIF &m, const tXWDMotorCfg &s) {
        m.Level = s.Level;
        m.Ratio = s.Ratio;
        m.Mot.TrqMap = s.TrqMot;
        m.Gen.TrqMap = s.TrqGen;
        m.rotv_Mot_max = s.rotv_Mot_max;
        m.rotv_Gen_max = s.rotv_Gen_max;
    };
    motor(powerTrain.ISG.CfgIF, c.ISG);
    for (int k = 0; k < X.nMotor; k++) motor(powerTrain.Motor[k].CfgIF, c.Motor[k]);
    powerTrain.MotorCU.CfgIF.nMotor = X.nMotor;
    // All positions are copied, not just those of the counted motors.
    for (int k = 0; k < PT_nCompMax; k++) powerTrain.DriveLine.CfgIF.DriveSourcePos[k] = c.DriveLine.Pos[k];
    auto batt = [](tPTPwrSupplyBattCfg &b, const tXWDBattCfg &s) {
        b.SOC_min = s.SOC_min;
        b.SOC_max = s.SOC_max;
        b.Capacity = s.Capacity;
        b.Voltage = s.Voltage;
        b.Temp_init = s.Temp_init;
        b.TempCool_init = s.TempCool_init;
    };
    batt(powerTrain.PowerSupply.CfgIF.BattLV, c.BattLV);
    batt(powerTrain.PowerSupply.CfgIF.BattHV, c.BattHV);
    // Takes nGB rather than X.nGearbox, so the transmission control is told of at least one gear
    // box, in line with the loop above.
    powerTrain.TransmCU.CfgIF.nGearbox = nGB;

    cfg->Engine_rotv_max = c.Engine.rotv_max;
    cfg->Engine_rotv_idle = c.Engine.rotv_idle;
    // The power-train configuration has room for one gear box only and gets the main one, number
    // 0.
    const tXWDGearbox &g0 = c.Gearbox[0];
    cfg->GBKind = g0.GBKind;
    cfg->nFGears = g0.nFGears;
    cfg->nBGears = g0.nBGears;
    std::memcpy(cfg->iFGear, g0.iFGear, sizeof cfg->iFGear);
    std::memcpy(cfg->iBGear, g0.iBGear, sizeof cfg->iBGear);
}

void declQuants(tPTOpenXWD &X)
{
    // The dictionary keeps the addresses of the fields. They stay valid because X is the static
    // instance, which is reset in place and never moved.
    tDDefault *df = DDefaultCreate("%s", "");
    for (int w = 0; w < X.nWheels; w++) {
        const char *n = Vehicle_TireNo_Str(w);
        char name[64];
        snprintf(name, sizeof name, "PT.W%s.Inert_in", n);
        // Unlike rota below, this quantity has a write place. Without an outside model nothing in
        // xwdCalc assigns Inert_DL, so direct variable access is the way a value other than zero
        // gets in.
        DDefDouble4(df, name, "kgm^2", &X.Inert_DL[w], DDictPlace_VC);
        snprintf(name, sizeof name, "PT.W%s.rota", n);
        DDefDouble4(df, name, "rad/s^2", &X.Wheel[w].rota, DDictPlace_None);
    }
    DDefaultDelete(df);
}

// The order matters: first the control, then the borrowed map pointers, then the model and its
// maps, and last the reset, which would otherwise lose the handle and the pointers to free. It
// also works on an instance that was never filled, as xwdNew relies on.
void xwdDeleteAll(tPTOpenXWD &X)
{
    PTControl_Delete(-1);
    // The component configurations hold copies of the maps about to be freed.
    tPTEngineCfgIF &e = powerTrain.Engine.CfgIF;
    // Cleared only if it is still the pointer handed out by transferCfg; a map that another owner
    // has put there since is left in place.
    if (e.TrqFull == X.PTCfg.Engine.TrqFull) e.TrqFull = nullptr;
    if (e.TrqDrag == X.PTCfg.Engine.TrqDrag) e.TrqDrag = nullptr;
    if (e.TrqOpt == X.PTCfg.Engine.TrqOpt) e.TrqOpt = nullptr;
    auto motor = [](tPTMotorCfgIF &m, const tXWDMotorCfg &s) {
        if (m.Mot.TrqMap == s.TrqMot) m.Mot.TrqMap = nullptr;
        if (m.Gen.TrqMap == s.TrqGen) m.Gen.TrqMap = nullptr;
    };
    motor(powerTrain.ISG.CfgIF, X.PTCfg.ISG);
    // Runs over all motors, as X.nMotor need not be set yet when creation fails early. Entries
    // that were not handed out either differ or are null already.
    for (int k = 0; k < PT_nCompMax; k++) motor(powerTrain.Motor[k].CfgIF, X.PTCfg.Motor[k]);
    deleteOutside(X);
    X = tPTOpenXWD{};
}

void *xwdNew(tInfo *inf, tPowerTrainCfgIF *cfg, const char *)
{
    // Some steps below log an error without returning a failure. Comparing the counter at the end
    // catches these too.
    const int err0 = pt_ErrCount();
    tPTOpenXWD &X = MyPTOpenXWD;
    // The instance is static, so whatever an earlier creation left in it is released before
    // anything new is stored.
    xwdDeleteAll(X);
    X.PTIF.CfgIF = &X.PTCfg;
    const char *mode = iGetStrOpt(inf, "PowerTrain.DL.Interface.Kind", "");
    // Only the two exact names are recognised; the empty default and any other text give 2.
    X.Mode = std::strcmp(mode, "WithEngine") == 0 ? 0 : std::strcmp(mode, "WithMotor") == 0 ? 1 : 2;
    if (X.Mode != 2) {
        LogErrF(EC_Init, "%s: interface mode '%s' (the program's own %s in front of an outside drive line) is not "
                "available; leave PowerTrain.DL.Interface.Kind empty for an outside power train",
                Msg, mode, X.Mode == 0 ? "engine" : "motor");
        // A plain return is enough, since the instance was just emptied and nothing has been
        // created yet.
        return nullptr;
    }
    X.nWheels = cfg->nWheels < PT_nWheelMax ? cfg->nWheels : PT_nWheelMax;
    for (int w = 0; w < X.nWheels; w++) X.Wheel[w].Iyy = cfg->Iyy[w];
    X.CalcSupp2Bdy_Trq = iGetIntOpt(inf, "PowerTrain.CalcSupp2Bdy_Trq", 1);
    auto fail = []() -> void * {
        xwdDeleteAll(MyPTOpenXWD);
        return nullptr;
    };
    // The built-in control units of this mode: not taken yet, so a data set that selects one
    // is refused rather than run without it.
    static const struct {
        const char *prefix;
        int cls;
    } units[] = {{"PowerTrain.TCU", ModelClass_PTTransmCU},
                 {"PowerTrain.ECU", ModelClass_PTEngineCU},
                 {"PowerTrain.MCU", ModelClass_PTMotorCU},
                 {"PowerTrain.BCU", ModelClass_PTBatteryCU}};
    for (const auto &u : units)
        if (checkIfDVA(inf, u.prefix, u.cls) == 0) {
            LogErrF(EC_Init, "%s: a model for %s is not available with an outside power train", Msg, u.prefix);
            return fail();
        }

    // Set before the model is created, because its New operation receives this configuration.
    X.PTCfg.nWheels = X.nWheels;
    if (checkIfDVA(inf, "PowerTrain.PTXWD", ModelClass_PowerTrainXWD) == 1) {
        LogWarnF(EC_Init, "%s: No selected PowerTrainXWD model; calculation using DVA is possible, but without "
                 "'integration substepping'", Msg);
        X.DirectAccess = 1;
        // With no model there is no New operation to fill the configuration, so it is read from
        // the data set instead.
        if (PowerTrainXWD_GetCfgOutIF(inf, &X.PTCfg, "DVA") != 0) return fail();
    } else if (newOutside(X, inf) != 0) {
        return fail();
    }
    // Start values for the first cycle, before any exchange has taken place. The coolant start
    // temperature serves as both target and outlet value: 25 in TempCool_init gives 25 in Temp_trg
    // and in TempCool_out.
    X.PTIF.BattLVIn.Temp_trg = X.PTCfg.BattLV.TempCool_init;
    X.PTIF.BattLVOut.Temp = X.PTCfg.BattLV.Temp_init;
    X.PTIF.BattLVOut.TempCool_out = X.PTCfg.BattLV.TempCool_init;
    X.PTIF.BattHVIn.Temp_trg = X.PTCfg.BattHV.TempCool_init;
    X.PTIF.BattHVOut.Temp = X.PTCfg.BattHV.Temp_init;
    X.PTIF.BattHVOut.TempCool_out = X.PTCfg.BattHV.TempCool_init;
    transferCfg(X, cfg);
    if (PTControl_New(inf, -1) != 0) return fail();
    // These two are known only after PTControl_New has read its parameters, so they cannot move
    // into transferCfg.
    cfg->StartEngineWithSST = powerTrain.Control.CfgIF.StartEngineWithSST;
    cfg->Velocity_max = powerTrain.Control.CfgIF.Velocity_max;
    declQuants(X);
    if (pt_ErrCount() != err0) return fail();
    return &X;
}

// The control's targets and the driver's inputs into the outside model's inputs: once a cycle,
// as the control runs once before the sub-steps (the wheel states go in every sub-step).
void fillInputs(tPTOpenXWD &X, const tPowerTrainIF &f)
{
    tPowerTrainXWD_IF &o = X.PTIF;
    const tPTControlIF &c = PowerTrain.Control;
    o.Ignition = c.Ignition;
    o.Gas = f.Gas;
    o.SelectorCtrl = f.SelectorCtrl;
    o.Velocity = f.Velocity;
    o.EngineIn.set_ISC = c.EngineOut.set_ISC;
    o.EngineIn.FuelCutOff = c.EngineOut.FuelCutOff;
    o.EngineIn.Load = c.EngineOut.Load;
    o.EngineIn.Trq_trg = c.EngineOut.Trq_trg;
    o.EngineIn.rotv_trg = c.EngineOut.rotv_trg;
    auto motor = [](tXWDMotorIn &d, const tPTCtrlMotorOut &s) {
        d.Load = s.Load;
        d.Trq_trg = s.Trq_trg;
        d.rotv_trg = s.rotv_trg;
    };
    motor(o.ISGIn, c.ISGOut);
    // All entries are passed, whatever the motor count; giveOutputs in contrast returns only the
    // counted ones.
    for (int k = 0; k < PT_nCompMax; k++) motor(o.MotorIn[k], c.MotorOut[k]);
    // Filled by position: pedal or actuator position, speed target, torque target. Reordering the
    // members of the target structure would swap values without a compiler message; the same goes
    // for the clutches and batteries below.
    o.ClutchIn = {c.ClutchOut[0].Pos, c.ClutchOut[0].rotv_out_trg, c.ClutchOut[0].Trq_out_trg};
    for (int k = 0; k < PT_nCompMax; k++) {
        const tPTCtrlGearboxOut &s = c.GearboxOut[k];
        auto &d = o.GearboxIn[k];
        d.GearNoTrg = s.GearNoTrg;
        d.GearNoTrg_dis = s.GearNoTrg_dis;
        d.set_ParkBrake = s.set_ParkBrake;
        d.i_trg = s.i_trg;
        d.rotv_in_trg = s.rotv_in_trg;
        d.Trq_out_trg = s.Trq_out_trg;
        d.Clutch = {s.Clutch.Pos, s.Clutch.rotv_out_trg, s.Clutch.Trq_out_trg};
        d.Clutch_dis = {s.Clutch_dis.Pos, s.Clutch_dis.rotv_out_trg, s.Clutch_dis.Trq_out_trg};
    }
    o.BattLVIn = {c.BattLVOut.Temp_trg, c.BattLVOut.MassFlowCool_trg};
    o.BattHVIn = {c.BattHVOut.Temp_trg, c.BattHVOut.MassFlowCool_trg};
    o.PwrSupplyIn.Pwr_HV1toLV_trg = c.PwrSupplyOut.Pwr_HV1toLV_trg;
}

// The outside model's outputs where the program's own components would have put them, so that
// the power-train control of the next cycle reads them: once a cycle, after the sub-steps (the
// drive-line inertia term of the power balance is booked every sub-step).
void giveOutputs(tPTOpenXWD &X)
{
    const tPowerTrainXWD_IF &o = X.PTIF;
    tPTEngineCUIF &e = PowerTrain.EngineCU;
    e.Status = o.ECU_Status;
    // Any value other than zero becomes exactly 1.
    e.Engine_on = static_cast<char>(o.EngineOut.EngineOn != 0);
    e.rotv = o.EngineOut.rotv;
    e.Trq = o.EngineOut.Trq;
    e.TrqDrag = o.EngineOut.TrqDrag;
    e.TrqFull = o.EngineOut.TrqFull;
    e.TrqOpt = o.EngineOut.TrqOpt;
    e.FuelFlow = o.EngineOut.FuelFlow;
    tPTMotorCUIF &m = PowerTrain.MotorCU;
    m.Status = o.MCU_Status;
    auto motor = [](tPTMotorCUIn &in, tPTMotorCUOut &out, const tXWDMotorOut &s) {
        in.rotv = s.rotv;
        in.Trq = s.Trq;
        in.PwrElec = s.PwrElec;
        out.TrqMot_max = s.TrqMot_max;
        out.TrqGen_max = s.TrqGen_max;
    };
    motor(m.ISGIn, m.ISGOut, o.ISGOut);
    for (int k = 0; k < X.nMotor; k++) motor(m.MotorIn[k], m.MotorOut[k], o.MotorOut[k]);
    // The balance terms are written only while the power calculation is on; otherwise they keep
    // their last values.
    if (PowerCalcOn) {
        tPowerDelta &d = PowerDelta;
        d.PT.PlanetGear = o.PowerDelta.PlanetGear;
        d.PT.Shafts = o.PowerDelta.Shafts;
        d.PT.DriveLine = o.PowerDelta.Diffs;
        d.PT.Spring_DL = o.PowerDelta.Spring_DL;
        // Electric power minus mechanical power is what the machine loses: 10000 W electric with
        // 90 Nm at 100 rad/s leaves 10000 - 9000 = 1000 W. The motors below are treated alike.
        d.PT.ISG = o.ISGOut.PwrElec - o.ISGOut.Trq * o.ISGOut.rotv;
        for (int k = 0; k < X.nMotor; k++)
            d.PT.Motor[k] = o.MotorOut[k].PwrElec - o.MotorOut[k].Trq * o.MotorOut[k].rotv;
        // The sign is turned: a current of 50 A at 12 V is booked as -600 W.
        d.PT.Battery_LV = -o.BattLVOut.Current * o.PwrSupplyOut.Voltage_LV;
        d.PT.Battery_HV = -o.BattHVOut.Current * o.PwrSupplyOut.Voltage_HV1;
        d.PT.PowerSupply = o.PowerDelta.PowerSupply;
    }
}

int xwdCalc(void *, tPowerTrainIF *f, double dt)
{
    tPTOpenXWD &X = MyPTOpenXWD;
    // Runs with the full cycle time and before the model, so it works on the outputs that
    // giveOutputs stored at the end of the previous cycle.
    PTControl_Calc(dt, -1);
    // A sub-step count of zero or less counts as one, which keeps the division below valid. With
    // dt = 0.001 s and nOS = 4 each sub-step is 0.00025 s.
    const int n = PowerTrain.nOS > 0 ? PowerTrain.nOS : 1;
    const double h = dt / n;
    const bool running = pt_SimRunning();
    auto calc = Model_OpAs<tXWDCalc>(X.PTDesc.Calc);
    double Iyy[PT_nWheelMax], Iyy_eff[PT_nWheelMax], Trq_ext[PT_nWheelMax];
    for (int w = 0; w < X.nWheels; w++) Iyy[w] = X.Wheel[w].Iyy;
    if (!X.DirectAccess) fillInputs(X, *f);
    for (int i = 0; i < n; i++) {
        PowerDelta.PT.Inert = 0;
        PowerDelta.PT.Inert_DL = 0;
        // Skipped under direct variable access: the drive torques in f then keep the values
        // written from outside and are the same in every sub-step.
        if (!X.DirectAccess) {
            tPowerTrainXWD_IF &o = X.PTIF;
            for (int w = 0; w < X.nWheels; w++) {
                // Refreshed in every sub-step, so the model sees the speeds integrated in the one
                // before.
                o.WheelIn[w].rot = f->WheelOut[w].rot;
                o.WheelIn[w].rotv = f->WheelOut[w].rotv;
            }
            if (calc != nullptr) calc(X.PTHandle, &o, h);
            if (PowerCalcOn) PowerDelta.PT.Inert_DL += o.PowerDelta.Inert_DL;
            f->DL_iDiff_mean = o.DL_iDiff_mean;
            const double s1[3] = {o.Trq_Supp2Bdy1.rx, o.Trq_Supp2Bdy1.ry, o.Trq_Supp2Bdy1.rz};
            const double s1b[3] = {o.Trq_Supp2Bdy1B.rx, o.Trq_Supp2Bdy1B.ry, o.Trq_Supp2Bdy1B.rz};
            std::memcpy(f->Trq_Supp2Bdy1, s1, sizeof s1);
            std::memcpy(f->Trq_Supp2Bdy1B, s1b, sizeof s1b);
            f->Trq_Supp2BdyEng[0] = o.Trq_Supp2BdyEng.rx;
            f->Trq_Supp2BdyEng[1] = o.Trq_Supp2BdyEng.ry;
            for (int w = 0; w < X.nWheels; w++) {
                f->WheelOut[w].Trq_Drive = o.WheelOut[w].Trq_Drive;
                f->WheelOut[w].Trq_Supp2WC = o.WheelOut[w].Trq_Supp2WC;
                X.Inert_DL[w] = o.WheelOut[w].Inert_in;
            }
            f->GearNo = o.GearboxOut[0].GearNo;
            f->Engine_rotv = o.EngineOut.rotv;
        }
        // Fills Iyy_eff and Trq_ext, which hold nothing usable before this call, so the
        // integration below must stay after it.
        PT_Wheels_UpdateTrq(h, Iyy, Iyy_eff, Trq_ext);
        double inertPower = 0;
        for (int w = 0; w < X.nWheels; w++) {
            tPTWheelOut &o = f->WheelOut[w];
            const double I = X.Inert_DL[w] + Iyy_eff[w];
            // Drive and external torque over the total inertia: (300 - 150) Nm / (0.3 + 1.2) kgm^2
            // = 100 rad/s^2. When the simulation is not running, or the inertia is not positive,
            // the acceleration is 0, which avoids a division by zero and holds the speed.
            const double a = running && I > 0 ? (o.Trq_Drive + Trq_ext[w]) / I : 0;
            X.Wheel[w].rota = a;
            // In this state the wheels are put to rest, whatever torque acts on them.
            if (SimCore.State == SCState_EndIdleSet)
                o.rotv = 0;
            else
                o.rotv += h * a;
            // Uses the speed just updated, not the old one. From 50 rad/s with a = 100 and h =
            // 0.001 the speed becomes 50.1 and the angle grows by 0.0501 rad.
            o.rot += h * o.rotv;
            inertPower += a * I * o.rotv;
        }
        if (PowerCalcOn) PowerDelta.PT.Inert += inertPower;
    }
    // Also called under direct variable access, so that outputs written into X.PTIF from outside
    // reach the control in the next cycle.
    giveOutputs(X);
    // No model reports an operation state here, so it is derived from the simulation state:
    // driving from the start, absent at the end. In between it is left unchanged. The range test
    // depends on the order of the SCState values.
    if (X.DirectAccess) {
        if (SimCore.State == SCState_StartSim || SimCore.State == SCState_StartLastCycle)
            f->OperationState = OperState_Drive;
        else if (SimCore.State >= SCState_End && SimCore.State <= SCState_EndLastCycle)
            f->OperationState = OperState_Absent;
    }
    return 0;
}

int xwdPreSim(void *, tPTPreSimIF *s, tPowerTrainIF *f)
{
    tPTOpenXWD &X = MyPTOpenXWD;
    // Start speeds from which xwdCalc integrates. They are set before the model's own set-up,
    // which may be absent; a negative result from it makes this function fail with -1.
    for (int w = 0; w < X.nWheels; w++) f->WheelOut[w].rotv = s->WheelRotv[w];
    if (auto pre = Model_OpAs<tXWDPreSim>(X.PTDesc.PreSimSetup))
        if (pre(X.PTHandle, s, &X.PTIF) < 0) return -1;
    return 0;
}

void xwdDelete(void *)
{
    xwdDeleteAll(MyPTOpenXWD);
}

} // namespace

int PowerTrain_Register_OpenXWD(void)
{
    // Starts with all operations null, so those not assigned below stay absent. DeclQuants is one
    // of them, as xwdNew declares the quantities itself.
    tModelClassDesc d{};
    d.New = Model_Op(xwdNew);
    d.Calc = Model_Op(xwdCalc);
    d.Delete = Model_Op(xwdDelete);
    d.PreSimSetup = Model_Op(xwdPreSim);
    d.PT_ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PowerTrain, "OpenXWD", &d);
}
