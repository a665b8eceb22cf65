// Power-train control wrapper (class 13): chooses and creates the control kind, fills its
// configuration from the components built before it, feeds the control interface every cycle
// (inline or through a parallel job on a copy), applies the direct-access writes of place PTC
// after the kind; and the strategy toolkit the control kinds share. Main thread at creation;
// once per cycle without allocation.
#include "vehicle/pt/arch/PT_Control.h"

#include "core/cycle/VKJob.h"
#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/num/LM.h"
#include "core/num/MData.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "cosim/fmi/Plugins.h"
#include "vehicle/pt/driveline/PT_Generic.h"
#include "vehicle/pt/electric/PT_Electric.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

// Stands between the rest of the power train and the chosen control kind. PTControl_New creates
// the kind from the components' configuration; each cycle PTControl_Calc gathers inputs, runs the
// kind directly or through a job, and passes its outputs on. The functions after the wrapper are
// called by the kinds: pedal to torque, battery limits, mode changes, charging and regenerative
// braking. They share ptControl, one record for the program, so there can be one control at a
// time; ptControl_Delete resets it together with the control.
tPTControlData ptControl;

namespace {

// New and Calc of a control kind must match these two types exactly, since Model_OpAs turns the
// stored operation back into them.
typedef void *tCtrlNew(tInfo *, tPTControlCfgIF *, const char *);
typedef int tCtrlCalc(void *, tPTControlIF *, double);

// Argument block of the parallel job. It has its own copy of the interface, so the job can compute
// while the cycle goes on using PowerTrain.Control.
struct tCtrlJobArgs {
    tCtrlCalc *Calc;
    void *Handle;
    tPTControlIF IF;
    double dt;
};

int32_t ctrlJobFunc(void *a)
{
    auto *j = static_cast<tCtrlJobArgs *>(a);
    return j->Calc != nullptr ? j->Calc(j->Handle, &j->IF, j->dt) : 0;
}

// Splits the interface for the job: fields from Key up to here are inputs, those from here to the
// end are outputs. The field order in tPTControlIF is therefore binding; an input placed behind
// OperationState would not reach the job.
constexpr size_t OutBegin = offsetof(tPTControlIF, OperationState);

double clampd(double v, double lo, double hi)
{
    // A NaN passes through unchanged, because both comparisons are false.
    return v < lo ? lo : v > hi ? hi : v;
}

// Reads what the components stored while they were built, so they have to exist before the control
// does.
void fillCfg(tPTControlCfgIF &c)
{
    const tPowerTrainCfgIF &pt = powerTrain.CfgIF;
    c.PTKind = pt.PTKind;
    c.ClKind = powerTrain.Clutch[0].CfgIF.ClKind;
    // The counts come from the control units' configurations, which the power train sets just
    // before it creates the control.
    c.nMotor = powerTrain.MotorCU.CfgIF.nMotor;
    c.nGearbox = powerTrain.TransmCU.CfgIF.nGearbox;
    c.nClutch = powerTrain.TransmCU.CfgIF.nClutch;
    c.nWheels = pt.nWheels;
    c.WheelRadius = pt.WheelRadius;
    c.Aero_Frcx = pt.Aero_Frcx;
    c.DL_iDiff_mean = pt.DL_iDiff_mean;
    for (int i = 0; i < PT_nCompMax; i++)
        c.DriveSource[i].Pos = powerTrain.DriveLine.CfgIF.DriveSourcePos[i];
    c.BattLV = pt_BattLimits(powerTrain.PowerSupply.CfgIF.BattLV);
    c.BattHV = pt_BattLimits(powerTrain.PowerSupply.CfgIF.BattHV);
    const tPTEngineCfgIF &e = powerTrain.Engine.CfgIF;
    c.Engine.Fuel_l2kWh = powerTrain.Engine.HeatPerVolume;
    c.Engine.rotv_max = e.rotv_max;
    c.Engine.rotv_idle = e.rotv_idle;
    c.Engine.rotv_opt = e.rotv_opt;
    c.Engine.TrqFull = e.TrqFull;
    c.Engine.TrqDrag = e.TrqDrag;
    c.Engine.TrqOpt = e.TrqOpt;
    for (int k = 0; k < c.nGearbox && k < PT_nCompMax; k++) {
        const tPTGearBoxCfgIF &g = powerTrain.GearBox[k].CfgIF;
        auto &d = c.Gearbox[k];
        d.GBKind = g.GBKind;
        d.ClKind = g.ClKind;
        d.nFGears = g.nFGears;
        // Index 0 is copied as well as the gears themselves, hence the <=; the top gear is the
        // entry at nFGears, as Calc_ElecVelocity_max uses it.
        for (int i = 0; i <= g.nFGears && i <= PT_nGearMax; i++) d.iFGear[i] = g.iFGear[i];
        d.nBGears = g.nBGears;
        for (int i = 0; i <= g.nBGears && i <= PT_nGearMax; i++) d.iBGear[i] = g.iBGear[i];
    }
    auto motor = [](tPTCtrlMotorCfg &d, const tPTMotorCfgIF &m) {
        d.CtrlMode = m.CtrlMode;
        d.Level = m.Level;
        d.Ratio = m.Ratio;
        // A pointer to the motor's own map: the configuration is usable only while that motor
        // exists.
        d.TrqMot_max = m.Mot.TrqMap;
        d.rotv_Mot_max = m.rotv_Mot_max;
        d.TrqGen_max = m.Gen.TrqMap;
        d.rotv_Gen_max = m.rotv_Gen_max;
        d.nPolePairs = m.PMSM.nPolePairs;
        d.L_d = m.PMSM.L_d;
        d.L_q = m.PMSM.L_q;
        d.Psi_PM = m.PMSM.Psi_PM;
    };
    motor(c.ISG, powerTrain.ISG.CfgIF);
    for (int k = 0; k < c.nMotor && k < PT_nCompMax; k++) motor(c.Motor[k], powerTrain.Motor[k].CfgIF);
}

void declOutputs(tPTControlIF &f, const tPTControlCfgIF &c)
{
    tDDefault *df = DDefaultCreate("PT.Control.");
    // Declared without a place for direct access, unlike the outputs that follow: those belong to
    // place PTC, where writes are applied after the kind has run.
    DDefStates(DDefInt(df, "StrategyMode", "", &f.StrategyMode, DDictPlace_None), 13, -1);
    DDefInt(df, "Engine.set_ISC", "", &f.EngineOut.set_ISC, DDictPlace_PTC);
    DDefInt(df, "Engine.FuelCutOff", "", &f.EngineOut.FuelCutOff, DDictPlace_PTC);
    DDefDouble4(df, "Engine.Load", "", &f.EngineOut.Load, DDictPlace_PTC);
    DDefDouble4(df, "Engine.Trq_trg", "Nm", &f.EngineOut.Trq_trg, DDictPlace_PTC);
    DDefDouble4(df, "Engine.rotv_trg", "rad/s", &f.EngineOut.rotv_trg, DDictPlace_PTC);
    auto motorQ = [&](const char *pre, tPTCtrlMotorOut &m) {
        DDefPrefix(df, "%s", pre);
        DDefDouble4(df, "Load", "", &m.Load, DDictPlace_PTC);
        DDefDouble4(df, "Trq_trg", "Nm", &m.Trq_trg, DDictPlace_PTC);
        DDefDouble4(df, "rotv_trg", "rad/s", &m.rotv_trg, DDictPlace_PTC);
    };
    motorQ("PT.Control.ISG.", f.ISGOut);
    for (int k = 0; k < c.nMotor && k < PT_nCompMax; k++) {
        char pre[48];
        // Motor 0 has no number in its name; the next ones are Motor1, Motor2 and so on.
        if (k == 0)
            snprintf(pre, sizeof pre, "PT.Control.Motor.");
        else
            snprintf(pre, sizeof pre, "PT.Control.Motor%d.", k);
        motorQ(pre, f.MotorOut[k]);
    }
    for (int k = 0; k < c.nClutch && k < PT_nCompMax; k++) {
        DDefPrefix(df, "PT.Control.Clutch.%d.", k);
        DDefDouble4(df, "Pos", "", &f.ClutchOut[k].Pos, DDictPlace_PTC);
        DDefDouble4(df, "Trq_out_trg", "Nm", &f.ClutchOut[k].Trq_out_trg, DDictPlace_PTC);
        DDefDouble4(df, "rotv_out_trg", "rad/s", &f.ClutchOut[k].rotv_out_trg, DDictPlace_PTC);
    }
    for (int k = 0; k < c.nGearbox && k < PT_nCompMax; k++) {
        tPTCtrlGearboxOut &g = f.GearboxOut[k];
        DDefPrefix(df, "PT.Control.GB.%d.", k);
        DDefInt(df, "GearNoTrg", "", &g.GearNoTrg, DDictPlace_PTC);
        DDefInt(df, "GearNoTrg_dis", "", &g.GearNoTrg_dis, DDictPlace_PTC);
        DDefDouble4(df, "i_trg", "", &g.i_trg, DDictPlace_PTC);
        DDefDouble4(df, "Trq_out_trg", "Nm", &g.Trq_out_trg, DDictPlace_PTC);
        DDefDouble4(df, "rotv_in_trg", "rad/s", &g.rotv_in_trg, DDictPlace_PTC);
        DDefDouble4(df, "Clutch.Pos", "", &g.Clutch.Pos, DDictPlace_PTC);
        DDefDouble4(df, "Clutch.Trq_out_trg", "Nm", &g.Clutch.Trq_out_trg, DDictPlace_PTC);
        DDefDouble4(df, "Clutch.rotv_out_trg", "rad/s", &g.Clutch.rotv_out_trg, DDictPlace_PTC);
        DDefDouble4(df, "Clutch_dis.Pos", "", &g.Clutch_dis.Pos, DDictPlace_PTC);
        DDefDouble4(df, "Clutch_dis.Trq_out_trg", "Nm", &g.Clutch_dis.Trq_out_trg, DDictPlace_PTC);
        DDefDouble4(df, "Clutch_dis.rotv_out_trg", "rad/s", &g.Clutch_dis.rotv_out_trg,
                    DDictPlace_PTC);
    }
    // The loops above left the prefix on their last component, so it is set back for the remaining
    // quantity.
    DDefPrefix(df, "PT.Control.");
    DDefDouble4(df, "PwrSupply.Pwr_HV1toLV_trg", "W", &f.PwrSupplyOut.Pwr_HV1toLV_trg, DDictPlace_PTC);
    DDefaultDelete(df);
}

// Puts the outputs into a released state: load 0 and targets marked as not set, which is different
// from a target of 0.
void initOutputs(tPTControlIF &f)
{
    f.StrategyMode = -1;
    f.EngineOut.FuelCutOff = PT_NotSetI;
    auto release = [](tPTCtrlMotorOut &m) {
        m.Load = 0;
        m.Trq_trg = m.rotv_trg = PT_NotSet;
    };
    f.EngineOut.Load = 0;
    f.EngineOut.Trq_trg = f.EngineOut.rotv_trg = PT_NotSet;
    release(f.ISGOut);
    for (auto &m : f.MotorOut) release(m);
    for (auto &c : f.ClutchOut) c.Pos = c.rotv_out_trg = c.Trq_out_trg = PT_NotSet;
    for (auto &g : f.GearboxOut) {
        g.GearNoTrg = g.GearNoTrg_dis = PT_NotSetI;
        g.i_trg = g.rotv_in_trg = g.Trq_out_trg = PT_NotSet;
        // Filled by position with three values, so the clutch record must keep exactly these
        // members.
        g.Clutch = {PT_NotSet, PT_NotSet, PT_NotSet};
        g.Clutch_dis = {PT_NotSet, PT_NotSet, PT_NotSet};
    }
    f.PwrSupplyOut.Pwr_HV1toLV_trg = PT_NotSet;
}

// Refreshes the control's inputs from the component records. i_M2W is left out on purpose: the
// power train's own cycle fills it beforehand.
void copyInputs(tPTControlIF &c)
{
    const tPowerTrainIF &f = PowerTrain.IF;
    c.Key = f.Key;
    c.SST = f.SST;
    c.SelectorCtrl = f.SelectorCtrl;
    c.GearNoTrg = f.GearNoTrg;
    c.Clutch = f.Clutch;
    c.Gas = f.Gas;
    c.Brake = f.Brake;
    c.Velocity = f.Velocity;
    std::memcpy(c.UserSignal, f.UserSignal, sizeof c.UserSignal);
    const tPTEngineCUIF &e = PowerTrain.EngineCU;
    c.ECU_Status = e.Status;
    c.EngineIn.Engine_on = e.Engine_on;
    c.EngineIn.TrqDrag = e.TrqDrag;
    c.EngineIn.TrqFull = e.TrqFull;
    c.EngineIn.TrqOpt = e.TrqOpt;
    c.EngineIn.rotv = e.rotv;
    c.EngineIn.Trq = e.Trq;
    c.EngineIn.FuelFlow = e.FuelFlow;
    const tPTMotorCUIF &m = PowerTrain.MotorCU;
    c.MCU_Status = m.Status;
    auto motor = [](tPTCtrlMotorIn &d, const tPTMotorCUIn &in, const tPTMotorCUOut &out) {
        // The limits come from the motor control unit's outputs, the measured values from its
        // inputs. Because they are rewritten here, a kind may narrow the limits in place without
        // the narrowing building up over the cycles.
        d.TrqMot_max = out.TrqMot_max;
        d.TrqGen_max = out.TrqGen_max;
        d.rotv = in.rotv;
        d.Trq = in.Trq;
        d.PwrElec = in.PwrElec;
    };
    motor(c.ISGIn, m.ISGIn, m.ISGOut);
    const int nMotor = powerTrain.MotorCU.CfgIF.nMotor;
    for (int k = 0; k < nMotor && k < PT_nCompMax; k++) motor(c.MotorIn[k], m.MotorIn[k], m.MotorOut[k]);
    const tPTTransmCUIF &t = PowerTrain.TransmCU;
    c.TCU_Status = t.Status;
    const tPTClutchIF &cl = PowerTrain.Clutch[0];
    c.ClutchIn[0] = {cl.Pos, cl.rotv_in, cl.rotv_out, cl.Trq_in, cl.Trq_out, cl.i_TrqIn2Out};
    const int nGB = powerTrain.TransmCU.CfgIF.nGearbox;
    for (int k = 0; k < nGB && k < PT_nCompMax; k++) {
        const tPTGearBoxIF &g = PowerTrain.GearBox.IF[k];
        tPTCtrlGearboxIn &d = c.GearboxIn[k];
        d.GearNo = g.GearNo;
        d.GearNo_dis = g.GearNo_dis;
        // The one gear box value that comes from the transmission control unit and not from the
        // box.
        d.Trq_DriveSrc_trg = t.GearboxOut[k].Trq_DriveSrc_trg;
        d.i = g.i;
        d.rotv_in = g.rotv_in;
        d.rotv_out = g.rotv_out;
        d.Trq_in = g.Trq_in;
        d.Trq_out = g.Trq_out;
        // Filled by position: clutch position, speeds in and out, torques in and out, torque
        // ratio. The position is an input of the box, the rest its results; reordering the members
        // would swap values without a compile error.
        d.Clutch = {g.ClutchIn.Pos,       g.ClutchOut.rotv_in, g.ClutchOut.rotv_out,
                    g.ClutchOut.Trq_in,   g.ClutchOut.Trq_out, g.ClutchOut.i_TrqIn2Out};
        d.Clutch_dis = {g.Clutch_dis_In.Pos,     g.Clutch_dis_Out.rotv_in,
                        g.Clutch_dis_Out.rotv_out, g.Clutch_dis_Out.Trq_in,
                        g.Clutch_dis_Out.Trq_out,  g.Clutch_dis_Out.i_TrqIn2Out};
    }
    const tPTBatteryCUIF &b = PowerTrain.BatteryCU;
    c.BCU_Status = b.Status;
    auto batt = [](tPTCtrlBattIn &d, const tPTBCUBatt &s) {
        d = {s.SOC, s.SOH, s.Current, s.AOC, s.Energy, s.Pwr_max, s.Temp, s.TempCool_out};
    };
    batt(c.BattLVIn, b.BattLV);
    batt(c.BattHVIn, b.BattHV);
    c.PwrSupplyIn = PowerTrain.PowerSupply;
    const int n = powerTrain.CfgIF.nWheels < PT_nWheelMax ? powerTrain.CfgIF.nWheels : PT_nWheelMax;
    for (int w = 0; w < n; w++) {
        c.WheelIn[w].Trq_BrakeReg_trg = f.WheelIn[w].Trq_BrakeReg_trg;
        c.DriveSrcIn[w].Trq_trg = f.DriveSrcIn[w];
    }
}

} // namespace

// ---- wrapper ----

int PTControl_New(tInfo *inf, int)
{
    tPTJobSlot &s = powerTrain.Control.S;
    tPTControlCfgIF &cfg = powerTrain.Control.CfgIF;
    tPTControlIF &f = PowerTrain.Control;
    f.CfgIF = &cfg;
    tPTIdent id;
    const int rc = pt_Identify(inf, pt_FileId(1078), ModelClass_PTControl, "PowerTrain.Control",
                               "Generic 1", &id);
    // PTControl_Delete also copes with a half-built control, so one exit serves the failures from
    // here on.
    auto fail = [&]() {
        PTControl_Delete(-1);
        pt_IdentDone(&id);
        return -1;
    };
    if (rc != 0) return fail();
    // Kept by value, so the later calls do not depend on id, which is given back at the end.
    s.Desc = *id.Desc;
    if (auto fnew = Model_OpAs<tCtrlNew>(s.Desc.New)) {
        // For kind 9 the configuration stays as it was before this call.
        if (powerTrain.CfgIF.PTKind != 9) fillCfg(cfg);
        // A kind whose keys the reader refused (a threshold that is no number, a negative
        // time) but that built itself from the defaults is no control to run with; what a
        // kind only reports (and builds anyway) stays its own choice.
        const int err0 = GetInfoErrorCount();
        s.Handle = fnew(id.Inf, &cfg, id.KindKey);
        // A handle without a Delete operation is refused too, as nothing could release it.
        if (s.Handle == nullptr || s.Desc.Delete == nullptr || GetInfoErrorCount() != err0)
            return fail();
        InfoParam_GetModelDescr(id.FileId, id.Desc, s.Handle);
    }
    // New is optional for a kind, Calc is not.
    if (s.Desc.Calc == nullptr) return fail();
    if (s.Desc.DeclQuants != nullptr) s.Desc.DeclQuants(s.Handle);
    declOutputs(f, cfg);
    // Runs after the kind's New and before the job's copy is taken, so the inline and the job
    // variant both start from unset outputs.
    initOutputs(f);
    if (VKJob_IsEnabled(id.Inf, "PowerTrain.Control")) {
        auto *a = new (std::nothrow) tCtrlJobArgs{};
        if (a == nullptr) return fail();
        a->Calc = Model_OpAs<tCtrlCalc>(s.Desc.Calc);
        a->Handle = s.Handle;
        // The job's first results are collected before it has computed anything; thanks to this
        // copy they are the initial outputs.
        a->IF = f;
        // Stored before the job is created, so that a failure below frees the block through
        // PTControl_Delete.
        s.JobArgs = a;
        s.Job = VKJob_New(id.Inf, SimCore.DeltaT, "PowerTrain.Control", nullptr);
        if (s.Job != nullptr) s.JobCB = VKJob_AddCallback(s.Job, VKJob_Calc, nullptr, ctrlJobFunc, a);
        // Covers a failed job as well as a failed callback, since without a job no callback is
        // added.
        if (s.JobCB == nullptr) return fail();
    }
    pt_IdentDone(&id);
    return 0;
}

int PTControl_Calc(double dt, int id)
{
    // The sole difference from the ModularPT entry, whose callers have to supply the inputs
    // themselves.
    copyInputs(PowerTrain.Control);
    return PTControl_Calc_ModularPT(dt, id);
}

int PTControl_Calc_ModularPT(double dt, int)
{
    tPTJobSlot &s = powerTrain.Control.S;
    tPTControlIF &f = PowerTrain.Control;
    int result = 0;
    if (s.Job == nullptr) {
        // Without a job the kind works directly on the shared interface, and its outputs count in
        // the same cycle.
        if (auto calc = Model_OpAs<tCtrlCalc>(s.Desc.Calc)) result = calc(s.Handle, &f, dt);
    } else if (VKJob_IsReady(s.Job, &result)) {
        auto *a = static_cast<tCtrlJobArgs *>(s.JobArgs);
        a->Calc = Model_OpAs<tCtrlCalc>(s.Desc.Calc);
        a->Handle = s.Handle;
        a->dt = dt;
        // The configuration pointer lies outside the copied range and is set by itself.
        a->IF.CfgIF = f.CfgIF;
        std::memcpy(reinterpret_cast<char *>(&a->IF) + offsetof(tPTControlIF, Key),
                    reinterpret_cast<char *>(&f) + offsetof(tPTControlIF, Key),
                    OutBegin - offsetof(tPTControlIF, Key));
        // Fetches the results of the job's previous run, so outputs lag behind the inputs by at
        // least one cycle. Copying in both directions has to be finished before VKJob_Continue,
        // after which the job may be using the block.
        std::memcpy(reinterpret_cast<char *>(&f) + OutBegin,
                    reinterpret_cast<char *>(&a->IF) + OutBegin, sizeof f - OutBegin);
        VKJob_Continue(s.Job, dt);
    }
    tPowerTrainIF &pt = PowerTrain.IF;
    // Handed to the front end ahead of the direct-access step, so these are the values the kind
    // computed.
    pt.Ignition = f.Ignition;
    pt.OperationState = f.OperationState;
    pt.OperationError = f.OperationError;
    const int n = powerTrain.CfgIF.nWheels < PT_nWheelMax ? powerTrain.CfgIF.nWheels : PT_nWheelMax;
    for (int w = 0; w < n; w++) {
        pt.WheelOut[w].Trq_BrakeReg = f.WheelOut[w].Trq_BrakeReg;
        pt.WheelOut[w].Trq_BrakeReg_max = f.WheelOut[w].Trq_BrakeReg_max;
    }
    Plugins_CalcBefore(DDictPlace_PTC, dt);
    // After the kind, so that a written value replaces the kind's output instead of being
    // overwritten by it; the plug-ins get their turn on either side.
    DVA_HandleWriteAccess(DDictPlace_PTC);
    Plugins_CalcAfter(DDictPlace_PTC, dt);
    return result;
}

int PTControl_Delete(int)
{
    tPTJobSlot &s = powerTrain.Control.S;
    // A job left running at the program's stop keeps its instance and argument block: its
    // cycle may still return into them.
    if (VKJob_Delete(s.Job) == 0) {
        auto del = Model_OpAs<tKindDelete>(s.Desc.Delete);
        // The kind's instance is released only if it was created; a kind without New has no
        // handle.
        if (del != nullptr && s.Handle != nullptr) del(s.Handle);
        delete static_cast<tCtrlJobArgs *>(s.JobArgs);
    }
    // Cleared even if the job could not be ended, so the slot is ready for the next PTControl_New.
    s = tPTJobSlot{};
    ptControl_Delete();
    return 0;
}

int PTControl_GetCfgOutIF(tInfo *inf, tPTControlCfgIF *cfg, const char *)
{
    const int err0 = pt_ErrCount();
    // Defaults to 0 here, while the BEV control takes 1 for the same key when it is missing.
    cfg->StartEngineWithSST = static_cast<int>(iGetLongOpt(inf, "PowerTrain.Control.StartEngineWithSST", 0));
    // the control knows its top speed in whole km/h: a fraction is cut
    cfg->Velocity_max = std::trunc(iGetDblOpt(inf, "PowerTrain.Control.Velocity_max", 260)) * num::Kmh2Ms;
    return pt_ErrCount() != err0 ? -1 : 0;
}

namespace {
// Common basis of the states without driving: releases engine, generator and motors and sets the
// clutch positions to 0. Returns 1 in the same call, so these states need no waiting.
int operStateOff(tPTControlIF *f, int nMotor, int nGearbox)
{
    f->Ignition = 0;
    f->EngineOut.set_ISC = 0;
    f->ClutchOut[0].Pos = 0;
    f->EngineOut.Load = 0;
    f->EngineOut.Trq_trg = f->EngineOut.rotv_trg = PT_NotSet;
    f->ISGOut.Load = 0;
    f->ISGOut.Trq_trg = f->ISGOut.rotv_trg = PT_NotSet;
    for (int k = 0; k < nMotor && k < PT_nCompMax; k++) {
        f->MotorOut[k].Load = 0;
        f->MotorOut[k].Trq_trg = f->MotorOut[k].rotv_trg = PT_NotSet;
    }
    for (int k = 0; k < nGearbox && k < PT_nCompMax; k++)
        f->GearboxOut[k].Clutch.Pos = f->GearboxOut[k].Clutch_dis.Pos = 0;
    f->StrategyMode = -1;
    BattTempCtrl_Unset(f);
    return 1;
}
} // namespace

int OperState_Absent_Set(void *, tPTControlIF *f, int nMotor, int nGearbox)
{
    return operStateOff(f, nMotor, nGearbox);
}
int OperState_PowerOff_Set(void *, tPTControlIF *f, int nMotor, int nGearbox)
{
    return operStateOff(f, nMotor, nGearbox);
}
int OperState_PowerAcc_Set(void *, tPTControlIF *f, int nMotor, int nGearbox)
{
    return operStateOff(f, nMotor, nGearbox);
}
int OperState_PowerOn_Set(void *, tPTControlIF *f, int nMotor, int nGearbox)
{
    operStateOff(f, nMotor, nGearbox);
    // Has to follow operStateOff, which clears the ignition; that flag is what sets this state
    // apart from the others.
    f->Ignition = 1;
    return 1;
}

// ---- strategy state ----

tPTCtrlMotorIn *ptc_MotorIn(tPTControlIF *f, int slot)
{
    // A negative slot means the ISG, other values index the motors. The upper bound is not checked
    // here and is up to the caller.
    return slot < 0 ? &f->ISGIn : &f->MotorIn[slot];
}
tPTCtrlMotorOut *ptc_MotorOut(tPTControlIF *f, int slot)
{
    return slot < 0 ? &f->ISGOut : &f->MotorOut[slot];
}

void ptControl_DeclQuants(void)
{
    tDDefault *df = DDefaultCreate("PT.Control.");
    // The manual flag below decides who sets this target: with it a kind follows the value written
    // here, without it the kind writes its own choice.
    DDefStates(DDefInt(df, "StrategyMode_trg", "", &ptControl.StrategyMode_trg, DDictPlace_VC), 12, 0);
    DDefStates(DDefInt(df, "StrategyMode_trg.SetManual", "", &ptControl.StrategyMode_trg_SetManual,
                       DDictPlace_VC),
               2, 0);
    DDefDouble(df, "PwrExploited", "%", &ptControl.PwrExploited, DDictPlace_None);
    DDefaultDelete(df);
}

int ptControl_Delete(void)
{
    // The curves have to go before the record is overwritten, otherwise their pointers would be
    // lost.
    GasInterpret_Delete(&ptControl.GasInterpret);
    PTControlOSM_Delete();
    ptControl = tPTControlData{};
    return 0;
}

// ---- pedal interpretation ----

int GasInterpret_New(tGasInterpret *g, tInfo *inf, const char *prefix, const char *name,
                     const tPTControlCfgIF *cfg)
{
    *g = tGasInterpret{};
    const std::string pre = std::string(prefix) + "GasInterpret.";
    // Frees a curve that was already built, so a refused configuration leaves nothing behind.
    auto fail = [g]() {
        GasInterpret_Delete(g);
        return -1;
    };
    const std::string modeKey = pre + "Mode";
    const char *mode = iGetStr(inf, modeKey.c_str());
    if (mode == nullptr) return fail();
    if (std::strcmp(mode, "Linear") == 0)
        g->Mode = GIMode_Linear;
    else if (std::strcmp(mode, "Curve") == 0)
        g->Mode = GIMode_Curve;
    else if (std::strcmp(mode, "DVA") == 0)
        g->Mode = GIMode_DVA;
    else if (std::strcmp(mode, "Curve2D") == 0)
        g->Mode = GIMode_Curve2D;
    else {
        iFileError(inf, "%s: %s = %s is not a valid gas interpreter mode.", name, modeKey.c_str(),
                   mode);
        return fail();
    }
    const std::string refKey = pre + "RefPoint";
    const std::string ref = iGetStrOpt(inf, refKey.c_str(), "AtEngine");
    double vLimDef = 5;
    bool skip = false;
    if (ref == "AtEngine") {
        g->AtWheels = 0;
        // In this mode the torque is written from outside, so the torque keys are not needed and
        // not read.
        skip = g->Mode == GIMode_DVA;
    } else if (ref == "AtWheels") {
        // Torque at the wheels is limited to the two-dimensional curve and power-train kind 4.
        if (g->Mode != GIMode_Curve2D || cfg->PTKind != 4) {
            iFileError(inf,
                       "%s: %s = %s is only possible with GIMode_Curve2D and PTKind_HEV_AxleSplit.",
                       name, refKey.c_str(), ref.c_str());
            return fail();
        }
        g->AtWheels = 1;
    } else {
        iFileError(inf, "%s: %s = %s is not a valid reference point.", name, refKey.c_str(),
                   ref.c_str());
        return fail();
    }
    if (!skip) {
        // The required numbers report a problem through the error count, not through their return
        // value.
        const int err0 = pt_ErrCount();
        g->TrqFull = pt_GetNumReq(inf, (pre + "TrqFull").c_str());
        g->TrqZero = pt_GetNumReq(inf, (pre + "TrqZero").c_str());
        if (pt_ErrCount() != err0) return fail();
        // Turns a normed torque into Nm: with TrqFull = 300 and TrqZero = -20 the span is 320, and
        // a half-pressed pedal in linear mode gives 140.
        const double span = g->TrqFull - g->TrqZero;
        if (g->Mode == GIMode_Linear) {
            g->TrqSpan = span;
        } else if (g->Mode == GIMode_Curve) {
            const std::string key = pre + "NormTrq";
            int rows = 0;
            // The table is stored column by column: t[0] to t[rows - 1] are pedal values, the
            // torques follow from t[rows].
            float *t = iGetTableFltOpt2(inf, key.c_str(), nullptr, 2, &rows);
            if (t == nullptr || rows < 1) {
                iFileError(inf, "%s: failed to read '%s'", name, key.c_str());
                free(t);
                return fail();
            }
            // The ends must be exactly 0 and 1 on both axes, so that released and full pedal hit
            // TrqZero and TrqFull; the first violation picks the message.
            const char *err =
                t[0] != 0              ? "%s: first pedal value in curve '%s' must be zero"
                : t[rows] != 0         ? "%s: first normed torque value in curve '%s' must be zero"
                : t[rows - 1] != 1     ? "%s: last pedal value in curve '%s' must be one"
                : t[2 * rows - 1] != 1 ? "%s: last normed torque value in curve '%s' must be one"
                                       : nullptr;
            if (err != nullptr) {
                iFileError(inf, err, name, key.c_str());
                free(t);
                return fail();
            }
            // Done before the curve is built, so the evaluation in the cycle yields Nm directly.
            for (int i = 0; i < rows; i++) t[rows + i] = static_cast<float>(t[rows + i] * span + g->TrqZero);
            g->Curve = LMInit(t, t + rows, rows, LM_FORM_BREAKPOINTS);
            free(t);
            if (g->Curve == nullptr) {
                iFileError(inf, "%s: can't initialize curve '%s'", name, key.c_str());
                return fail();
            }
        } else if (g->Mode == GIMode_Curve2D) {
            const std::string key = pre + "NormTrq";
            const char **txt = iGetTxtOpt(inf, key.c_str());
            const tPTText ownTxt(txt);
            if (txt == nullptr || txt[0] == nullptr) {
                iFileError(inf, "%s: failed to read '%s'", name, key.c_str());
                return fail();
            }
            const double velAmp = iGetDbl(inf, (pre + "VelAmp").c_str());
            // Written as a negation so that NaN is refused as well.
            if (!(velAmp > 0)) {
                iValueError(inf, (pre + "VelAmp").c_str(), "%s: Velocity is zero or negativ", name);
                return fail();
            }
            // The velocity axis is normed in the input and stretched here: VelAmp = 180 gives a
            // factor of 50, in the unit in which f->Velocity is looked up later.
            tMData *t = GetAquiMap2D_f(txt, "Gas interpretation", "velocity", "gas pedal", nullptr,
                                       velAmp / 3.6, 1.0, 1.0, 0.001);
            if (t == nullptr) {
                iFileError(inf, "%s: can't initialize curve '%s'", name, key.c_str());
                return fail();
            }
            const int n1 = MDataX1GetDim_f(t), n2 = MDataX2GetDim_f(t);
            const char *err = nullptr;
            // Compared with a tolerance, unlike the one-dimensional curve, where the ends must
            // match exactly.
            if (n2 < 1 || std::fabs(MDataX2GetVal_f(t, 0)) > 1e-9)
                err = "%s: first pedal value in curve '%s' must be zero";
            else if (std::fabs(MDataX2GetVal_f(t, n2 - 1) - 1) > 1e-9)
                err = "%s: last pedal value in curve '%s' must be one";
            if (err != nullptr) {
                iFileError(inf, err, name, key.c_str());
                MDataDelete_f(t);
                return fail();
            }
            // Only the torque values are converted; the axes stay as they were read.
            for (int i = 0; i < n1; i++)
                for (int j = 0; j < n2; j++)
                    MDataSetVal_f(t, i, j, 0, MDataGetVal_f(t, i, j, 0) * span + g->TrqZero);
            g->Curve2D = LM2DInitMD(t, 1, 1);
            MDataDelete_f(t);
            if (g->Curve2D == nullptr) {
                iFileError(inf, "%s: can't initialize curve '%s'", name, key.c_str());
                return fail();
            }
            // So far below zero that the speed fade in GasInterpret_Calc does not act on normal
            // speeds unless the key is given; a two-dimensional curve already depends on speed.
            vLimDef = -999;
        }
    }
    g->v_lim_TrqDrag = pt_GetNum(inf, (pre + "v_lim_TrqDrag").c_str(), vLimDef) / 3.6;
    g->useEngIdleSpeedMode = iGetIntOpt(inf, (pre + "useEngIdleSpeedMode").c_str(), 1);
    g->rotv_idle = cfg->Engine.rotv_idle;
    // Open for writing at place VC. In DVA mode this is where the torque comes from, as the
    // evaluation leaves the field untouched.
    DDefDouble(nullptr, "PT.Control.GasInterpret.Trq_trg", "Nm", &g->Trq_trg, DDictPlace_VC);
    return 0;
}

// Turns the pedal into a torque target and fades out a negative target near standstill or near
// idle speed, so that drag does not pull the vehicle or the engine below that.
void GasInterpret_Calc(tGasInterpret *g, const tPTControlIF *f)
{
    const double p = clampd(f->Gas, 0, 1);
    switch (g->Mode) {
    case GIMode_Linear:
        g->Trq_trg = p * g->TrqSpan + g->TrqZero;
        break;
    case GIMode_Curve:
        g->Trq_trg = LMEval(g->Curve, p);
        break;
    case GIMode_Curve2D:
        g->Trq_trg = LM2DEval(g->Curve2D, f->Velocity, p);
        break;
    // DVA mode: keeps the value written from outside.
    default:
        break;
    }
    const int k = f->CfgIF != nullptr ? f->CfgIF->PTKind : 0;
    double s, L, B;
    // With a running engine in the listed kinds the fade follows engine speed above idle,
    // otherwise vehicle speed above v_lim_TrqDrag. B is the width of the transition.
    if (f->EngineIn.Engine_on && (k <= 5 || k == 9) && g->useEngIdleSpeedMode) {
        s = f->EngineIn.rotv;
        L = g->rotv_idle;
        B = 10.4719755;
    } else {
        s = f->Velocity;
        L = g->v_lim_TrqDrag;
        B = 0.5555555555555556;
    }
    // With L = 1.3889, B = 0.5556 and s = 1.5 the factor is 0.2: a target of -20 becomes -4, and
    // at or below L it is 0. A positive target wins the max and is not reduced.
    if (s < L + B) g->Trq_trg = std::max(g->Trq_trg, (std::max(s, L) - L) / B * g->Trq_trg);
}

void GasInterpret_Delete(tGasInterpret *g)
{
    LMDelete(g->Curve);
    LM2DDelete(g->Curve2D);
    // Reset because this can run more than once on the same record, after a failed creation and
    // again from ptControl_Delete.
    g->Curve = nullptr;
    g->Curve2D = nullptr;
}

// ---- consumption and exploited power ----

int Consump_New(tPTConsump *c, tInfo *, const char *, const char *, const tPTControlCfgIF *cfg,
                int fuel, int elec)
{
    *c = tPTConsump{};
    // Stays -1 without a full-load curve. Otherwise it becomes the greatest product of torque and
    // speed found between idle and maximum speed, the reference that Calc_PwrExploited uses
    // outside engine driving.
    ptControl.EnginePwr_max = -1;
    if (cfg->Engine.TrqFull != nullptr) {
        double best = 0;
        for (double w = cfg->Engine.rotv_idle; w < cfg->Engine.rotv_max; w += 0.104719755)
            best = std::max(best, LMEval(cfg->Engine.TrqFull, w) * w);
        ptControl.EnginePwr_max = best;
    }
    if (!fuel && !elec) return -1;
    c->Fuel = fuel;
    c->Elec = elec;
    // Combined figures need both energy sources.
    c->Comb_F = c->Comb_E = fuel && elec;
    c->Fuel_l2kWh = cfg->Engine.Fuel_l2kWh;
    // A missing heat value gives 0 and not a division by zero; electric energy then adds no fuel
    // equivalent.
    c->Fuel_kWh2l = c->Fuel_l2kWh != 0 ? 1 / c->Fuel_l2kWh : 0;
    tDDefault *df = DDefaultCreate("PT.Control.Consump.");
    DDefStates(DDefInt(df, "Reset", "", &c->Reset, DDictPlace_VC), 2, 0);
    if (c->Fuel) {
        DDefDouble(df, "Fuel.Act", "l/100km", &c->Fuel_Act, DDictPlace_None);
        DDefDouble(df, "Fuel.Avg", "l/100km", &c->Fuel_Avg, DDictPlace_None);
        DDefDouble(df, "Fuel.Abs", "l", &c->Fuel_Abs, DDictPlace_None);
    }
    if (c->Elec) {
        DDefDouble(df, "Elec.Act", "kWh/100km", &c->Elec_Act, DDictPlace_None);
        DDefDouble(df, "Elec.Avg", "kWh/100km", &c->Elec_Avg, DDictPlace_None);
        DDefDouble(df, "Elec.Abs", "kWh", &c->Elec_Abs, DDictPlace_None);
    }
    if (c->Comb_F) {
        DDefDouble(df, "Comb_F.Act", "l/100km", &c->Comb_F_Act, DDictPlace_None);
        DDefDouble(df, "Comb_F.Avg", "l/100km", &c->Comb_F_Avg, DDictPlace_None);
        DDefDouble(df, "Comb_F.Abs", "l", &c->Comb_F_Abs, DDictPlace_None);
        DDefDouble(df, "Comb_E.Act", "kWh/100km", &c->Comb_E_Act, DDictPlace_None);
        DDefDouble(df, "Comb_E.Avg", "kWh/100km", &c->Comb_E_Avg, DDictPlace_None);
        DDefDouble(df, "Comb_E.Abs", "kWh", &c->Comb_E_Abs, DDictPlace_None);
    }
    DDefaultDelete(df);
    return 0;
}

void Consump_Calc(tPTConsump *c, const tPTControlIF *f, double dt)
{
    // Without a distance source d stays 0, and so do the averages.
    const double dist = PowerTrain_Vehicle.Distance != nullptr ? *PowerTrain_Vehicle.Distance : 0.0;
    // The request clears itself. Distance0 moves along with the sums, so the averages start over
    // at the same point.
    if (c->Reset) {
        c->Reset = 0;
        c->Fuel_Abs = c->Elec_Abs = c->Comb_F_Abs = c->Comb_E_Abs = 0;
        c->Distance0 = dist;
    }
    const double d = dist - c->Distance0;
    const double v = f->Velocity;
    // A flow of 0.001 at 20 m/s gives 5 l/100km. The cap at 200 hides the huge values of very slow
    // driving, and standstill reads 0.
    c->Fuel_Act = v != 0 ? std::min(100000 * f->EngineIn.FuelFlow / v, 200.0) : 0;
    c->Fuel_Abs += f->EngineIn.FuelFlow * dt;
    c->Fuel_Avg = d != 0 ? std::min(100000 * c->Fuel_Abs / d, 200.0) : 0;
    if (!c->Elec) return;
    const double P = f->PwrSupplyIn.Pwr_LV + f->PwrSupplyIn.Pwr_HV1;
    // 20000 W at 20 m/s is about 27.8 kWh/100km. Clamped on both sides, since energy fed back
    // makes the power negative.
    c->Elec_Act = v != 0 ? clampd(100000 * P * 2.7778e-7 / v, -1700, 1700) : 0;
    c->Elec_Abs += dt * P * 2.7778e-7;
    c->Elec_Avg = d != 0 ? clampd(100000 * c->Elec_Abs / d, -1700, 1700) : 0;
    if (!c->Comb_F) return;
    // Electric energy is expressed as fuel and added: 18 kWh at 9 kWh per litre are 2 l, with 4 l
    // burnt 6 l in total. The Comb_E values turn that sum back into kWh, 54 here, and so inherit
    // its cap.
    c->Comb_F_Act = std::min(c->Elec_Act * c->Fuel_kWh2l + c->Fuel_Act, 200.0);
    c->Comb_F_Avg = std::min(c->Elec_Avg * c->Fuel_kWh2l + c->Fuel_Avg, 200.0);
    c->Comb_F_Abs = c->Elec_Abs * c->Fuel_kWh2l + c->Fuel_Abs;
    c->Comb_E_Act = clampd(c->Comb_F_Act * c->Fuel_l2kWh, -1700, 1700);
    c->Comb_E_Avg = clampd(c->Comb_F_Avg * c->Fuel_l2kWh, -1700, 1700);
    c->Comb_E_Abs = c->Comb_F_Abs * c->Fuel_l2kWh;
}

// Estimates the top speed from two limits: motor power against air drag, and the motors' maximum
// speed.
void Calc_ElecVelocity_max(tPTControlCfgIF *cfg, int nMotor, const int *drvSrcPos)
{
    // Remains as the result when drag, differential ratio, wheel radius or one motor's torque map
    // is missing.
    cfg->Velocity_max = -1;
    bool maps = nMotor > 0;
    for (int k = 0; k < nMotor; k++) maps = maps && cfg->Motor[k].TrqMot_max != nullptr;
    if (!(cfg->Aero_Frcx > 1e-6 && cfg->DL_iDiff_mean > 1e-6 && cfg->WheelRadius > 1e-6 && maps)) return;
    double Pw = 0;
    for (int k = 0; k < nMotor; k++) {
        const tPTCtrlMotorCfg &m = cfg->Motor[k];
        const double w = m.Ratio * m.rotv_Mot_max;
        Pw += w * LMEval(m.TrqMot_max, w);
    }
    // Drag power grows with the cube of speed, so the cube root gives the balance: 100000 W at a
    // coefficient of 0.4 is about 63 m/s. Other resistances are not considered.
    double v = std::cbrt(std::max(Pw, 0.0) / cfg->Aero_Frcx);
    for (int k = 0; k < nMotor; k++) {
        const auto &g = cfg->Gearbox[k];
        double iTop = g.nFGears > 0 ? g.iFGear[g.nFGears] : 0;
        // No gear box, or no usable top gear, counts as a direct ratio of 1.
        if (iTop <= 1e-6) iTop = 1;
        const int pos = drvSrcPos[k];
        const double d = pos >= DSP_Center && pos <= DSP_Rear ? cfg->DL_iDiff_mean : 1;
        // The motor that reaches its maximum first sets the limit: 1000 rad/s on a 0.3 m wheel
        // behind a differential of 9 allows 33.3 m/s.
        v = std::min(v, cfg->Motor[k].rotv_Mot_max * cfg->WheelRadius / iTop / d);
    }
    cfg->Velocity_max = v;
}

void TrqRatio_Get(tInfo *inf)
{
    auto &r = ptControl.TrqRatio;
    // Equal shares by default. The two ratios for the third and fourth rear axle are read by the
    // kinds that have them.
    r.Front2Rear = iGetDblOpt(inf, "PowerTrain.Control.TrqRatio.Front2Rear", 0.5);
    r.Front = iGetDblOpt(inf, "PowerTrain.Control.TrqRatio.Front", 0.5);
    r.Rear = iGetDblOpt(inf, "PowerTrain.Control.TrqRatio.Rear", 0.5);
}

void TrqRatio_DeclQuants(tDDefault *df, int m)
{
    // Axle bits: 1 and 8 the front motors, 2 and 4 the rear ones.
    if ((m & (1 | 8)) && (m & (2 | 4))) DDefDouble4(df, "TrqRatio.Front2Rear", "", &ptControl.TrqRatio.Front2Rear, DDictPlace_IO_In);
    // Mask 9 declares this ratio alone, as both front motors are present but no rear one.
    if ((m & 1) && (m & 8)) DDefDouble4(df, "TrqRatio.Front", "", &ptControl.TrqRatio.Front, DDictPlace_IO_In);
    if ((m & 2) && (m & 4)) DDefDouble4(df, "TrqRatio.Rear", "", &ptControl.TrqRatio.Rear, DDictPlace_IO_In);
}

void PTControl_OutOfMemory(const char *name)
{
    LogErrF(EC_Init, "%s: Out of memory.", name);
}

int PTControl_CycleStart(tPTControlIF *f, double dt)
{
    // Both figures are updated before the state machine runs and so still describe the state that
    // the last cycle ended with.
    Consump_Calc(&ptControl.Consump, f, dt);
    Calc_PwrExploited(f, dt);
    return PTControlOSM_Calc(&ptControl.OSM.CfgIF, f, dt) < 0 ? -1 : 0;
}

int OperState_NoDrive_Set(int func, tPTControlIF *f, int nMotor, int nGearbox)
{
    switch (func) {
    case OSMFunc_Absent: return OperState_Absent_Set(nullptr, f, nMotor, nGearbox);
    case OSMFunc_PowerOff: return OperState_PowerOff_Set(nullptr, f, nMotor, nGearbox);
    // Takes PowerOn and anything else that is passed in.
    default: return OperState_PowerOn_Set(nullptr, f, nMotor, nGearbox);
    }
}

// Shows how much of the available drive power is in use, in percent and smoothed. Outside driving
// it drops to 0 at once, without the filter.
void Calc_PwrExploited(const tPTControlIF *f, double dt)
{
    const double a = ptControl.PwrExploited;
    if (f->OperationState != OperState_Drive) {
        ptControl.PwrExploited = 0;
        return;
    }
    const tPTControlCfgIF *c = f->CfgIF;
    double b = 0;
    const int kind = c != nullptr ? c->PTKind : 0;
    const int nMotor = c != nullptr ? c->nMotor : 0;
    if (kind == 6 || kind == 8) {
        double A = 0, U = 0;
        for (int k = 0; k < nMotor && k < PT_nCompMax; k++) {
            const tPTCtrlMotorIn &m = f->MotorIn[k];
            // The floor on speed keeps the reference above 0 at standstill. At 100 rad/s, a limit
            // of 200 Nm and 50 Nm delivered, A is 20000 and U 5000, so 25 percent.
            A += std::max(m.rotv, 10.4719755) * m.TrqMot_max;
            U += m.Trq * m.rotv;
        }
        b = A != 0 ? 100 * U / A : 0;
    } else if (c == nullptr || c->Engine.TrqFull == nullptr) {
        b = 0;
    } else if (f->StrategyMode == SMode_EngStart || f->StrategyMode == SMode_EngStop) {
        // Holds the last value while the engine starts or stops, so the display does not jump.
        b = a;
    } else {
        // Engine driving is measured against the full-load power at the present speed, other modes
        // against the engine's greatest power.
        const bool engDrive = f->StrategyMode >= SMode_LoadShift && f->StrategyMode <= SMode_EngDrive;
        double A;
        if (engDrive) {
            const double w = std::max(f->EngineIn.rotv, 104.719755);
            A = LMEval(c->Engine.TrqFull, w) * w;
        } else {
            A = ptControl.EnginePwr_max;
        }
        // The engine's drag counts as 0, whereas a generating ISG or motor does lower the sum.
        double U = f->ISGIn.Trq * f->ISGIn.rotv + std::max(f->EngineIn.rotv * f->EngineIn.Trq, 0.0);
        for (int k = 0; k < nMotor && k < PT_nCompMax; k++) U += f->MotorIn[k].Trq * f->MotorIn[k].rotv;
        b = A != 0 ? 100 * U / A : 0;
    }
    // First-order filter with 0.1 s: at dt = 0.001 about 1 percent of the gap is closed per cycle,
    // so a step from 0 to 50 first shows 0.495.
    ptControl.PwrExploited = a + dt / (0.1 + dt) * (b - a);
}

// Efficiency at the present operating point, output over input: 900 mechanical from 1000
// electrical gives 0.9, and so does -900 electrical from -1000 mechanical. If the signs differ or
// the powers are near zero it stays 1.
double Calc_eta(const tPTCtrlMotorIn *in)
{
    const double m = in->rotv * in->Trq, e = in->PwrElec;
    double eta = 1;
    if (m < -0.001 && e < -0.001)
        eta = e / m;
    else if (m > 0.001 && e > 0.001)
        eta = m / e;
    return clampd(eta, 0, 1);
}

// Narrows one machine's torque limits to what its battery can still give or take, and returns the
// charging limit that follows from the battery alone.
double Calc_BattPwr2MaxTrq(tPTControlIF *f, int slot, int hv)
{
    tPTCtrlMotorIn &in = *ptc_MotorIn(f, slot);
    const double Pmax = (hv ? f->BattHVIn.Pwr_max : f->BattLVIn.Pwr_max) - 50;
    // The machine's own power is taken out, so it does not reduce its own limit.
    const double others = (hv ? f->PwrSupplyIn.Pwr_HV1 : f->PwrSupplyIn.Pwr_LV) - in.PwrElec;
    double Pchg = std::min(-Pmax - others, 0.0);
    double Pdis = std::max(Pmax - others, 0.0);
    const double m = in.rotv * in.Trq, e = in.PwrElec;
    // The machine's efficiency at its operating point scales the limits only while it carries
    // load: near zero torque its no-load loss makes m / e tend to 0, and the limits would fall
    // to nothing at an idling machine and jump back as soon as it pulls (the drive-mode
    // request then hunts between electric and engine driving). Below 1 % of the battery's
    // limit the limits go uncorrected.
    const double mLoad = 0.01 * std::fabs(Pmax);
    // 2 means that no efficiency was found; the test below then leaves the limits uncorrected.
    double eta = 2;
    if (m < -mLoad && e < -0.001)
        eta = e / m;
    else if (m > mLoad && e > 0.001)
        eta = m / e;
    if (eta <= 1 && eta > 0) {
        // Losses help when charging and cost when driving. With limits of -11000 and 9000, eta =
        // 0.9 and w = 100 the torques are about -122 and 81 Nm.
        Pchg /= eta;
        Pdis *= eta;
    }
    const double w = std::max(std::fabs(in.rotv), 1e-5);
    in.TrqMot_max = std::min(in.TrqMot_max, Pdis / w);
    in.TrqGen_max = std::max(in.TrqGen_max, Pchg / w);
    return Pchg / w;
}

// Tells the brake system per wheel how much regenerative torque the machines could give and how
// much they give now. Both values are positive, whatever the direction of travel.
void Calc_Trq2Brake(tPTControlIF *f, int firstSlot, double demand, const double *share,
                    const double *table, int nWheels, int nSlots, int mode, int subtractDrag,
                    int allowed)
{
    const int n = std::min(nWheels, static_cast<int>(PT_nWheelMax));
    // A first slot of -1 leaves room for one slot more, the ISG in front of the motors.
    const int m = std::min(nSlots, PT_nCompMax - firstSlot);
    if (!allowed || m <= 0) {
        for (int w = 0; w < n; w++) f->WheelOut[w].Trq_BrakeReg = f->WheelOut[w].Trq_BrakeReg_max = 0;
        return;
    }
    // The available torque is offered in the other modes too; torque is counted as delivered in
    // braking mode alone.
    const bool regen = mode == SMode_RegBrake;
    for (int i = 0; i < m; i++) {
        const tPTCtrlMotorIn &in = *ptc_MotorIn(f, firstSlot + i);
        // Only torque against the motion brakes: a motor still driving gives no regenerative
        // torque, whatever its size.
        const double against = in.rotv >= 0 ? -in.Trq : in.Trq;
        double g = std::fabs(in.TrqGen_max), t = std::max(against, 0.0);
        // The drag felt at a released pedal is already part of the demand and must not be credited
        // to the brakes again: a limit of 200 with a drag share of 20 leaves 180.
        if (subtractDrag && demand < 0) {
            g -= std::fabs(share[i]);
            t -= std::fabs(share[i]);
        }
        const double gMax = std::max(g, 0.0), tMax = std::max(t, 0.0);
        // A row has 24 values: 12 wheel ratios without the clutch, then 12 with it. The possible
        // torque ignores the clutch, the delivered one includes it.
        const double *raw = table + 24 * i, *eff = raw + 12;
        // The first slot sets the wheel's torques, the others add to them (the same sums as
        // from zero: the terms are never negative).
        for (int w = 0; w < n; w++) {
            auto &o = f->WheelOut[w];
            const double bMax = std::fabs(raw[w] * gMax), b = regen ? std::fabs(eff[w] * tMax) : 0.0;
            o.Trq_BrakeReg_max = i == 0 ? bMax : o.Trq_BrakeReg_max + bMax;
            o.Trq_BrakeReg = i == 0 ? b : o.Trq_BrakeReg + b;
        }
    }
}

// Releases the drive torques before an engine start or stop takes over; ignition and clutches keep
// their values, unlike in operStateOff.
void Reset_DriveTorques(tPTControlIF *f, int nMotor)
{
    f->EngineOut.Load = 0;
    f->EngineOut.Trq_trg = f->EngineOut.rotv_trg = PT_NotSet;
    f->ISGOut.Load = 0;
    f->ISGOut.Trq_trg = f->ISGOut.rotv_trg = PT_NotSet;
    for (int k = 0; k < nMotor && k < PT_nCompMax; k++) {
        f->MotorOut[k].Load = 0;
        f->MotorOut[k].Trq_trg = f->MotorOut[k].rotv_trg = PT_NotSet;
    }
}

// Decides whether the requested mode can follow directly or an engine start or stop must come in
// between. Returns the mode for this cycle.
int GetNewStrategyMode(int cur, int req, tPTControlIF *f, tPTEngStartStop *ss, int nMotor,
                       int coastingEngOn, int regenEngOnReq, int regenEngOnNow, double dt)
{
    // Whether the engine runs in a mode. For the two regenerative modes this depends on the
    // question: the present state for the current mode, the wish for the requested one.
    auto engOn = [&](int m, bool requested) {
        if (m == SMode_StartStop || m == SMode_ElecDrive) return false;
        if (m >= SMode_LoadShift && m <= SMode_EngDrive) return true;
        if (m == SMode_Coasting) return coastingEngOn != 0;
        if (m == SMode_RegBrake || m == SMode_RegDrag)
            return requested ? regenEngOnReq != 0 : regenEngOnNow != 0;
        return false;
    };
    auto accept = [&]() {
        ss->State = 0;
        ss->Timer = 0;
        return req;
    };
    auto sequence = [&](double tObsv, int seqMode) {
        // The request has to last for tObsv before the sequence starts: 0.5 s at dt = 0.001 takes
        // about 500 cycles, in which the current mode stays. A request that is accepted in between
        // sets the timer back.
        ss->Timer += dt;
        if (ss->Timer >= tObsv) {
            ss->State = 0;
            ss->Timer = 0;
            Reset_DriveTorques(f, nMotor);
            return seqMode;
        }
        return cur;
    };
    // Modes beyond SMode_EngDrive can be swapped among themselves, but this function neither
    // leaves nor enters them.
    if (cur > SMode_EngDrive) return req > SMode_EngDrive ? accept() : cur;
    if (req > SMode_EngDrive) return cur;
    const bool c = engOn(cur, false), r = engOn(req, true);
    if (c && r) {
        // Although the engine already turns while coasting, going over to engine driving still
        // uses the start sequence.
        if (cur == SMode_Coasting && req >= SMode_LoadShift && req <= SMode_EngDrive)
            return sequence(ss->EngStart.tObsv, SMode_EngStart);
        return accept();
    }
    if (c && !r) return sequence(ss->EngStop.tObsv, SMode_EngStop);
    if (!c && r) {
        // Coasting with the engine on is entered directly, without a start sequence.
        if (req == SMode_Coasting) return accept();
        return sequence(ss->EngStart.tObsv, SMode_EngStart);
    }
    return accept();
}

double Calc_i_Eng2W(int pos, const double *r)
{
    if (pos >= DSP_Front && pos <= DSP_Front2) {
        // Finds the axle's wheel pair: DSP_Front gives wheels 0 and 1, the next position 2 and 3.
        // The ratio is the mean of the two.
        const int a = 2 * (pos - DSP_Front);
        return 0.5 * (r[a] + r[a + 1]);
    }
    LogErrF(EC_Sim, "Driversource position not plausible or supported");
    // 0 is the answer for an unsupported position, next to the logged error.
    return 0;
}

void Calc_iEng2M(int nMotor, const int *positions, const double *table, double engRatio,
                 double *reciprocal, double *scaled, int first, int offset)
{
    for (int i = first; i < nMotor && i < PT_nCompMax; i++) {
        const int pos = positions[offset + i];
        // Motor i uses row i + 1, the same layout that the control fills in its wheel ratio table.
        const double *r = table + 24 * (i + 1);
        double e = 0;
        if (pos >= DSP_Front && pos <= DSP_Front2) {
            const int a = 2 * (pos - DSP_Front);
            e = 0.5 * (r[a] + r[a + 1]);
        } else if (pos >= DSP_FL && pos <= DSP_FL + 7) {
            const int a = 2 * ((pos - DSP_FL) / 2);
            // The two wheels of a pair share one index base, and a wheel motor takes the sum of
            // their entries, not the mean used for a differential.
            e = r[a] + r[a + 1];
        } else {
            LogErrF(EC_Sim, "Driversource position of electric motor not plausible or supported");
        }
        // A ratio of 9 with an engine ratio of 12 gives 0.111 and 1.333. A ratio of 0 yields 0 in
        // both, which avoids the division.
        reciprocal[i] = e != 0 ? 1 / e : 0;
        scaled[i] = e != 0 ? engRatio / e : 0;
    }
}

// Lets a torque target from outside override the strategy, with the drive source's target ahead of
// the gear box's. The flag is raised for the engine modes only.
void Handle_Ext_DrvSrcTrg(int *flag, tPTControlIF *f, int nMotor, int gbOffset)
{
    *flag = 0;
    const int m = f->StrategyMode;
    if (m >= SMode_LoadShift && m <= SMode_EngDrive) {
        double t = f->DriveSrcIn[0].Trq_trg;
        if (t == PT_NotSet) t = f->GearboxIn[0].Trq_DriveSrc_trg;
        if (t == PT_NotSet) return;
        *flag = 1;
        // The engine alone follows the target, within its drag and full-load torque, so the ISG
        // must not add to it.
        f->ISGOut.Trq_trg = 0;
        f->EngineOut.Trq_trg = clampd(t, f->EngineIn.TrqDrag, f->EngineIn.TrqFull);
    } else if (m >= SMode_RegBrake && m <= SMode_ElecDrive) {
        for (int i = 0; i < nMotor && i < PT_nCompMax; i++) {
            double t = f->DriveSrcIn[i].Trq_trg;
            if (t == PT_NotSet && gbOffset + i < PT_nCompMax) t = f->GearboxIn[gbOffset + i].Trq_DriveSrc_trg;
            // A motor without a target keeps what the strategy gave it.
            if (t == PT_NotSet) continue;
            const double lim = f->MotorIn[i].TrqMot_max;
            f->MotorOut[i].Trq_trg = clampd(t, -lim, lim);
        }
    }
}

void MotorCl_New(tInfo *inf, const char *prefix, double (*cl)[2], int n)
{
    const std::string open = std::string(prefix) + "MotorCl.Clutch_grad_open";
    const std::string close = std::string(prefix) + "MotorCl.Clutch_grad_close";
    // One pair of keys serves all n entries; index 0 is the opening gradient, index 1 the closing
    // one.
    for (int i = 0; i < n; i++) {
        cl[i][0] = iGetDblOpt(inf, open.c_str(), 50);
        cl[i][1] = iGetDblOpt(inf, close.c_str(), 50);
    }
}

tBattMan *BattMan_New(tInfo *inf, const tPTControlCfgIF *cfg, const char *name, int slot,
                      int chargeByMotor, int chargeLVByDCDC, int engTrqOnly)
{
    auto *b = new (std::nothrow) tBattMan{};
    if (b == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", name);
        return nullptr;
    }
    const char *pre = "PowerTrain.Control.BattMan.";
    b->Active = iGetIntOpt(inf, (std::string(pre) + "Active").c_str(), 1);
    // Limited to the valid slots, -1 being the ISG, because BattMan_Calc uses the index without a
    // further check.
    b->MotorIdx = slot < -1 ? -1 : slot > 11 ? 11 : slot;
    b->ChargeByMotor = chargeByMotor;
    b->ChargeLVByDCDC = chargeLVByDCDC;
    b->EngTrqOnly = engTrqOnly;
    b->Level = b->MotorIdx < 0 ? cfg->ISG.Level : cfg->Motor[b->MotorIdx].Level;
    // Still a valid object: BattMan_Calc handles the inactive case without needing the parameters
    // below.
    if (!b->Active) return b;
    auto block = [&](tBattManBlock &k, const char *lv, double socMin) {
        const std::string p = std::string(pre) + lv + ".";
        // Charging power is negative throughout, so the sign in the input does not matter: 2 and
        // -2 both give -2000.
        k.Pwr_Gen_max = -1000 * std::fabs(pt_GetNum(inf, (p + "Pwr_Gen_max").c_str(), 2));
        k.SOC_trg = pt_GetNum(inf, (p + "SOC_trg").c_str(), 70);
        k.i_SOC = pt_GetNum(inf, (p + "i_SOC").c_str(), 50);
        k.i_Pwr = pt_GetNum(inf, (p + "i_Pwr").c_str(), 1);
        k.SOC_min = socMin;
    };
    block(b->LV, "LV", cfg->BattLV.SOC_min);
    block(b->HV, "HV", cfg->BattHV.SOC_min);
    return b;
}

namespace {
// The charge controller of one battery block: the charging power (0 or negative).
double charge(tBattManBlock &k, double soc, double P, double dt)
{
    // Below the target the state of charge drives the power: 60 against 70 with i_SOC = 50 adds
    // -0.5 per step of 0.001 s, down to Pwr_Gen_max.
    if (soc < k.SOC_trg) {
        k.I_SOC = clampd(k.I_SOC + (soc - k.SOC_trg) * k.i_SOC * dt, k.Pwr_Gen_max, 0);
    } else {
        // On reaching the target the accumulated part moves over to the other integrator, so the
        // charging power does not jump.
        k.I_Pwr += k.I_SOC;
        k.I_SOC = 0;
    }
    // Works against the measured battery power: while P is positive, the charging power grows
    // until the load is covered.
    k.I_Pwr = clampd(k.I_Pwr - P * k.i_Pwr * dt, k.Pwr_Gen_max, 0);
    return clampd(k.I_SOC + k.I_Pwr, k.Pwr_Gen_max, 0);
}
} // namespace

void BattMan_Calc(tBattMan *b, tPTControlIF *f, int mode, double dt)
{
    tPTCtrlMotorOut &out = *ptc_MotorOut(f, b->MotorIdx);
    const tPTCtrlMotorIn &in = *ptc_MotorIn(f, b->MotorIdx);
    if (!b->Active) {
        // The integrators are emptied so that nothing accumulated earlier acts if charging becomes
        // active again.
        b->LV.I_SOC = b->LV.I_Pwr = b->HV.I_SOC = b->HV.I_Pwr = 0;
        f->PwrSupplyOut.Pwr_HV1toLV_trg = 0;
        const int kind = f->CfgIF != nullptr ? f->CfgIF->PTKind : 0;
        if (mode == SMode_EngDrive && !b->EngTrqOnly && kind != 3) out.Trq_trg = 0;
        return;
    }
    if (b->ChargeByMotor) {
        // Level 0 selects the low-voltage block, other levels the high-voltage one.
        const bool hv = b->Level != 0;
        tBattManBlock &k = hv ? b->HV : b->LV;
        // Positive speed is required because the power is divided by it below.
        if (mode == SMode_EngDrive && in.rotv > 0 && !b->ExtTrqActive) {
            const double Pg = charge(k, hv ? f->BattHVIn.SOC : f->BattLVIn.SOC,
                                     hv ? f->PwrSupplyIn.Pwr_HV1 : f->PwrSupplyIn.Pwr_LV, dt);
            // A charging power of -2000 W at 200 rad/s needs -10 Nm.
            double Tg = Pg / in.rotv;
            if (!b->EngTrqOnly) Tg = std::max(Tg, in.TrqGen_max);
            // The engine's reserve, negative while there is some. With 100 of 150 Nm in use R is
            // -50, so the full -10 Nm fits: the engine goes to 110. At 145 Nm R is -5: the engine
            // gives 150 and the motor charges with -5. Beyond full load R turns positive and the
            // motor assists.
            const double R = f->EngineOut.Trq_trg - f->EngineIn.TrqFull;
            if (R < Tg) {
                f->EngineOut.Trq_trg -= Tg;
                if (!b->EngTrqOnly) out.Trq_trg = Tg;
            } else {
                f->EngineOut.Trq_trg = f->EngineIn.TrqFull;
                if (!b->EngTrqOnly) out.Trq_trg = R;
            }
        } else {
            k.I_SOC = k.I_Pwr = 0;
            if (mode == SMode_EngDrive && !b->EngTrqOnly) out.Trq_trg = 0;
        }
    }
    if (b->ChargeLVByDCDC) {
        // At its lower limit the high-voltage battery no longer feeds the low-voltage side, and
        // the controller starts again from 0 afterwards.
        if (f->BattHVIn.SOC <= b->HV.SOC_min) {
            b->LV.I_SOC = b->LV.I_Pwr = 0;
            f->PwrSupplyOut.Pwr_HV1toLV_trg = 0;
        } else {
            const double Pg = charge(b->LV, f->BattLVIn.SOC, f->PwrSupplyIn.Pwr_LV, dt);
            // The controller's charging power is negative, the converter's target is positive in
            // the direction of the low-voltage side.
            f->PwrSupplyOut.Pwr_HV1toLV_trg = -Pg;
        }
    }
}

void BattMan_Delete(tBattMan *b)
{
    delete b;
}

void BattTempCtrl_DeclQuants(void)
{
    // Tied to the shared interface and not to an instance, which is why no handle is needed.
    tPTControlIF &f = PowerTrain.Control;
    tDDefault *df = DDefaultCreate("PT.Control.Battery.");
    DDefDouble(df, "LV.Temp_trg", "K", &f.BattLVOut.Temp_trg, DDictPlace_PTC);
    DDefDouble(df, "LV.MassFlowCool_trg", "kg/s", &f.BattLVOut.MassFlowCool_trg, DDictPlace_PTC);
    DDefDouble(df, "HV.Temp_trg", "K", &f.BattHVOut.Temp_trg, DDictPlace_PTC);
    DDefDouble(df, "HV.MassFlowCool_trg", "kg/s", &f.BattHVOut.MassFlowCool_trg, DDictPlace_PTC);
    DDefaultDelete(df);
}

int BattTempCtrl_Unset(tPTControlIF *f)
{
    // Marks the cooling targets as not set, which differs from asking for a temperature or flow of
    // 0.
    f->BattLVOut.Temp_trg = f->BattLVOut.MassFlowCool_trg = PT_NotSet;
    f->BattHVOut.Temp_trg = f->BattHVOut.MassFlowCool_trg = PT_NotSet;
    return 0;
}
