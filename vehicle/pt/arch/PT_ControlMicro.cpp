// Two controls of the conventional power train (class 13): "Micro", a micro hybrid whose ISG
// on the 12 V battery starts the engine, stops it at standstill and while coasting and boosts
// it, by the strategy modules; and "DVA", which only runs the operation state machine and
// leaves every actuator target to direct variable access or a plug-in. Main thread at
// creation; once per cycle without allocation.
#include "vehicle/pt/arch/PT_Hybrid.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/pt/arch/PT_Strategy.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Short for "no target given"; as a marker it must not enter any arithmetic.
constexpr double NS = PT_NotSet;

const char *const MicroName = "PowerTrain.Control Micro";
const char *const DVAName = "PowerTrain.Control DVA";

// Who the micro hybrid's gear-box clutch is: 0 friction inside the box (or a manual box),
// 1 dual clutch, 2 converter.
enum { MicroCl_Friction = 0, MicroCl_Dual = 1, MicroCl_Converter = 2 };

// The strategy modules are owned by this struct and released by microFree. The current and
// requested modes aren't kept here but in ptControl.
struct tCtrlMicro {
    int GBKind, ClCode;
    tSMBoost *Boost;
    tSMStartStop *StartStop;
    tSMEngStartStop *EngStartStop;
    tSMCoasting *Coasting;
    tSMEngSync *EngSync;
    tBattMan *BattMan;
};

// Also run by microNew when creation stops halfway, so it has to cope with modules that don't
// exist yet.
void microFree(tCtrlMicro *c)
{
    SM_Boost_Delete(c->Boost);
    SM_StartStop_Delete(c->StartStop);
    SM_EngStartStop_Delete(c->EngStartStop);
    SM_EngSync_Delete(c->EngSync);
    SM_Coasting_Delete(c->Coasting);
    BattMan_Delete(c->BattMan);
    delete c;
}

// The operation functions the micro and the direct-access controls carry out.
void osmConfig(int gbKind, int sst)
{
    tPTControlOSMCfgIF &o = ptControl.OSM.CfgIF;
    o.GBKind = gbKind;
    o.StartEngineWithSST = sst;
    // PowerAcc is left out, so the state machine passes through that state without asking the
    // control: its request phase skips the wait, and neither calc function below needs a case for
    // it.
    for (int f = 0; f < OSMFunc_n; f++) o.Func_used[f] = f != OSMFunc_None && f != OSMFunc_PowerAcc;
}

// Top speed of engine and ISG together against the air drag in the highest gear.
void microVelocityMax(tPTControlCfgIF *cfg)
{
    // Preset to -1, which stays in place if a map or a vehicle value is missing.
    cfg->Velocity_max = -1;
    const tLinMap *full = cfg->Engine.TrqFull, *isg = cfg->ISG.TrqMot_max;
    if (full == nullptr || isg == nullptr || cfg->WheelRadius <= 1e-6 || cfg->Aero_Frcx <= 1e-6 ||
        cfg->DL_iDiff_mean <= 1e-6)
        return;
    const auto &g = cfg->Gearbox[0];
    double iTop = g.nFGears > 0 ? g.iFGear[g.nFGears] : 0;
    if (iTop <= 1e-6) iTop = 1;
    const double e0 = cfg->Engine.rotv_idle, de = (cfg->Engine.rotv_max - e0) / 499, r = cfg->ISG.Ratio;
    double v = -1;
    for (int i = 0; i < 500; i++) {
        const double e = e0 + de * i;
        double p = LMEval(full, e) * e;
        // The ISG turns at r times engine speed, so its map is read at r * e and its power is
        // torque times r * e. With r = 2.5 and e = 200 rad/s that is 500 rad/s.
        if (e < cfg->ISG.rotv_Mot_max) p += LMEval(isg, r * e) * r * e;
        v = e * cfg->WheelRadius / iTop / cfg->DL_iDiff_mean;
        if (p - cfg->Aero_Frcx * v * v * v <= 0) break;
    }
    cfg->Velocity_max = v;
}

// Checks that the power train suits this control, then creates state machine, gas interpretation,
// strategy modules, battery manager and consumption in turn. Any failure releases the control's
// data and returns null.
void *microNew(tInfo *inf, tPTControlCfgIF *cfg, const char *)
{
    if (cfg->PTKind != 0 && cfg->PTKind != 1 && cfg->PTKind != 9) {
        LogErrF(EC_Init, "%s: supports only Generic or Parallel P1 powertrain", MicroName);
        return nullptr;
    }
    if (cfg->ISG.Level != PTLevel_LV) {
        LogErrF(EC_Init, "%s: supports only ISG motor on low voltage", MicroName);
        return nullptr;
    }
    auto *c = PTControl_NewState<tCtrlMicro>(MicroName);
    if (c == nullptr) return nullptr;
    auto fail = [c]() -> void * {
        microFree(c);
        return nullptr;
    };
    c->GBKind = cfg->Gearbox[0].GBKind;
    // Only this gear-box kind has its inner clutch examined; for the others ClCode keeps the value
    // it got from PTControl_NewState.
    if (c->GBKind == GBKind_AutoWithManual) {
        if (cfg->ClKind != ClKind_Closed) {
            LogErrF(EC_Init, "%s with an automatic gearbox only supports a closed clutch for K0 clutch", MicroName);
            return fail();
        }
        const int k = cfg->Gearbox[0].ClKind;
        if (k == ClKind_Friction)
            c->ClCode = MicroCl_Friction;
        else if (k == ClKind_DualFriction)
            c->ClCode = MicroCl_Dual;
        else if (k == ClKind_Converter)
            c->ClCode = MicroCl_Converter;
        else {
            LogErrF(EC_Init, "%s: supports only an automatic gearbox with converter or friction clutch inside", MicroName);
            return fail();
        }
    }
    const int sst = static_cast<int>(iGetLongOpt(inf, "PowerTrain.Control.StartEngineWithSST", 1));
    // Must come before PTControlOSM_New, which hands this configuration to the new state machine.
    osmConfig(c->GBKind, sst);
    const char *pre = "PowerTrain.Control.";
    if (PTControlOSM_New(inf) < 0) return fail();
    if (GasInterpret_New(&ptControl.GasInterpret, inf, pre, MicroName, cfg) < 0) return fail();
    c->Boost = SM_Boost_New(inf, pre, MicroName, cfg, -1, -1);
    c->StartStop = SM_StartStop_New(inf, pre, MicroName, cfg, -1);
    c->EngStartStop = SM_EngStartStop_New(inf, pre, MicroName, cfg, -1);
    c->EngSync = SM_EngSync_New(inf, pre, MicroName, cfg, 0);
    c->Coasting = SM_Coasting_New(inf, pre, MicroName, cfg, -1);
    // Checked together after all five calls; fail() releases those that were created.
    if (!c->Boost || !c->StartStop || !c->EngStartStop || !c->EngSync || !c->Coasting) return fail();
    c->BattMan = BattMan_New(inf, cfg, "PowerTrain.Control", -1, 1, 0, 0);
    if (c->BattMan == nullptr) return fail();
    if (Consump_New(&ptControl.Consump, inf, pre, MicroName, cfg, 1, 1) < 0) return fail();
    cfg->StartEngineWithSST = sst;
    microVelocityMax(cfg);
    return c;
}

void microDelete(void *h)
{
    if (h != nullptr) microFree(static_cast<tCtrlMicro *>(h));
}

// The handle only tells whether a control exists; the quantities belong to the shared ptControl.
void microDeclQuants(void *h)
{
    if (h != nullptr) ptControl_DeclQuants();
}

// Opens gear box 0's clutch (friction: the clutch; dual: both).
void openGBClutch(const tCtrlMicro &c, tPTControlIF *f)
{
    if (c.ClCode == MicroCl_Friction) f->GearboxOut[0].Clutch.Pos = 1;
    if (c.ClCode == MicroCl_Dual) f->GearboxOut[0].Clutch.Pos = f->GearboxOut[0].Clutch_dis.Pos = 1;
}
// Counterpart of openGBClutch: takes the target back, so the clutch is no longer held open by this
// control.
void unsetGBClutch(const tCtrlMicro &c, tPTControlIF *f)
{
    if (c.ClCode == MicroCl_Friction) f->GearboxOut[0].Clutch.Pos = NS;
    if (c.ClCode == MicroCl_Dual) f->GearboxOut[0].Clutch.Pos = f->GearboxOut[0].Clutch_dis.Pos = NS;
}

// One cycle of driving in three steps: find the requested mode r, move the current mode m towards
// it, then calculate m's actuator targets. The engine can't start or stop at once, so changes
// between modes with and without engine go through EngStart, EngSync and EngStop.
void microDrive(tCtrlMicro &c, tPTControlIF *f, double dt)
{
    const bool clutchOpen =
        c.GBKind == GBKind_Manual && (f->GearboxIn[0].Clutch.Pos >= 0.01 || f->ClutchIn[0].Pos >= 0.01);
    GasInterpret_Calc(&ptControl.GasInterpret, f);
    const double T = ptControl.GasInterpret.Trq_trg;
    // References into ptControl: assigning to m or r changes the stored mode, which is where the
    // next cycle goes on.
    int &m = ptControl.StrategyMode;
    int &r = ptControl.StrategyMode_req;
    const bool manual = ptControl.StrategyMode_trg_SetManual != 0;
    // True while the engine is being started, synchronized or stopped. The automatic choice is
    // frozen meanwhile, so a started sequence isn't given a new goal by the checks.
    const bool sequence = m >= SMode_EngStart && m <= SMode_EngStop;
    // A mode set by hand is taken over from a steady mode only; during a sequence r keeps its last
    // value.
    if (manual && m <= SMode_EngDrive) {
        r = ptControl.StrategyMode_trg;
    } else if (!manual && !sequence) {
        // The first module that agrees wins: stop at standstill, then coasting, then boost. Engine
        // drive is what remains.
        int cand = SMode_EngDrive;
        if (SM_StartStop_Check(c.StartStop, f, m))
            cand = SMode_StartStop;
        else if (SM_Coasting_Check(c.Coasting, f, m))
            cand = SMode_Coasting;
        else if (SM_Boost_Check(c.Boost, f, m, T, clutchOpen))
            cand = SMode_Boost;
        ptControl.StrategyMode_trg = r = cand;
    } else if (!manual) {
        // During a sequence the goal is the one chosen before it began.
        r = ptControl.StrategyMode_trg;
    }
    const bool rOff = r == SMode_StartStop || r == SMode_Coasting;
    const bool rOn = r == SMode_Boost || r == SMode_EngDrive;
    switch (m) {
    case SMode_StartStop:
        // No engine is needed for either mode, so the change is immediate and the observation time
        // starts anew.
        if (rOff) {
            m = r;
            SM_EngStartStop_Reset(c.EngStartStop);
        } else if (rOn && SM_EngStart_Observe(c.EngStartStop, dt)) {
            m = SMode_EngStart;
        }
        break;
    case SMode_Coasting:
        // Coasting may keep the engine running; it then has to be stopped before StartStop can
        // begin.
        if (r == SMode_StartStop && c.Coasting->EngineOn) {
            m = SMode_EngStop;
        } else if (rOff) {
            m = r;
            SM_EngStartStop_Reset(c.EngStartStop);
        } else if (rOn && SM_EngStart_Observe(c.EngStartStop, dt)) {
            m = SMode_EngStart;
        }
        break;
    case SMode_EngDrive:
        if (rOff) {
            // The wish to stop must pass SM_EngStop_Observe first, so a brief request doesn't stop
            // the engine.
            if (SM_EngStop_Observe(c.EngStartStop, dt)) m = SMode_EngStop;
        } else if (rOn) {
            m = r;
            SM_EngStartStop_Reset(c.EngStartStop);
        }
        break;
    case SMode_Boost:
        if (rOff) {
            // Boost ends in engine drive first; the stop itself is observed from there in the next
            // cycle.
            m = SMode_EngDrive;
            SM_EngStartStop_Reset(c.EngStartStop);
        } else if (rOn) {
            m = r;
            SM_EngStartStop_Reset(c.EngStartStop);
        }
        break;
    default:
        break;
    }
    // Works on the mode as just updated. A mode set in here takes effect in the next cycle, though
    // the battery manager and the output below already see it.
    switch (m) {
    case SMode_StartStop:
        if (c.ClCode == MicroCl_Converter) {
            double &p = f->GearboxOut[0].Clutch_dis.Pos;
            // Ramps the converter's clutch down to 0 and holds it there. From 1 with a gradient of
            // 5 and dt = 0.001 the first step gives 0.995. An unset position counts as 0, so that
            // the marker isn't used as a number.
            p = std::max(0.0, (p == NS ? 0.0 : p) - c.EngSync->Grad_Clutch * dt);
        }
        Reset_DriveTorques(f, 0);
        break;
    case SMode_Coasting:
        Reset_DriveTorques(f, 0);
        break;
    case SMode_Boost:
        // A negative result sends the control back to starting the engine; engine drive below does
        // the same.
        if (SM_Boost_Calc(c.Boost, f, T, 1, 1, clutchOpen) < 0) m = SMode_EngStart;
        break;
    case SMode_EngDrive:
        if (SM_EngDrive_Calc(f, T) < 0) m = SMode_EngStart;
        break;
    case SMode_EngStart:
        openGBClutch(c, f);
        if (SM_EngStart_Calc(c.EngStartStop, f)) {
            // The request may have left the modes with engine during the start; the engine is then
            // stopped again.
            if (r < SMode_LoadShift || r > SMode_EngDrive) {
                m = SMode_EngStop;
            } else if (f->Velocity > 1) {
                m = SMode_EngSync;
            } else {
                m = r;
                f->GearboxOut[0].Clutch_dis.Pos = NS;
            }
            // EngSync needs the clutch still open, since it closes it itself; the other ways out
            // give it free.
            if (m != SMode_EngSync) unsetGBClutch(c, f);
        }
        break;
    case SMode_EngSync:
        if (SM_EngSync_Calc(c.EngSync, f, T, 1.0, 0, dt)) m = r >= SMode_LoadShift && r <= SMode_EngDrive ? r : SMode_EngStop;
        break;
    case SMode_EngStop:
        openGBClutch(c, f);
        if (c.ClCode == MicroCl_Converter && r == SMode_Coasting) f->GearboxOut[0].Clutch_dis.Pos = 1;
        // Coasting with running engine needs no stop, so the sequence ends here at once.
        if (r == SMode_Coasting && c.Coasting->EngineOn)
            m = SMode_Coasting;
        else if (SM_EngStop_Calc(c.EngStartStop, f))
            m = r;
        break;
    default:
        break;
    }
    // Comes after the mode's targets, so that external torque demands can act on them; the battery
    // manager then works with the final mode.
    Handle_Ext_DrvSrcTrg(&c.BattMan->ExtTrqActive, f, 0, 0);
    BattMan_Calc(c.BattMan, f, m, dt);
    f->StrategyMode = m;
}

// Performs the state machine's function and stores the answer in FuncReturn. Drive leaves the
// answer at 0: a stalled engine is restarted through the modes, so the state machine isn't sent
// back to PowerOn.
int microCalc(void *h, tPTControlIF *f, double dt)
{
    tCtrlMicro &c = *static_cast<tCtrlMicro *>(h);
    if (PTControl_CycleStart(f, dt) < 0) return -1;
    tPTControlOSMIF &o = ptControl.OSM.IF;
    int result = 0;
    switch (o.OSMFunc) {
    case OSMFunc_Absent:
    case OSMFunc_PowerOff:
    case OSMFunc_PowerOn: result = OperState_NoDrive_Set(o.OSMFunc, f, 0, 1); break;
    case OSMFunc_Start:
        // Cranks with the gear-box clutches open, so the car isn't moved; with a converter they
        // get no target instead.
        f->ISGOut.Load = 1.0;
        if (c.ClCode == MicroCl_Converter)
            f->GearboxOut[0].Clutch.Pos = f->GearboxOut[0].Clutch_dis.Pos = NS;
        else
            f->GearboxOut[0].Clutch.Pos = f->GearboxOut[0].Clutch_dis.Pos = 1;
        if (f->EngineIn.Engine_on) {
            // Gives microDrive a steady mode to begin with; cranking load and open clutches are
            // replaced by neutral targets in the same cycle.
            ptControl.StrategyMode = SMode_EngDrive;
            f->EngineOut.set_ISC = 1;
            f->EngineOut.Load = f->ISGOut.Load = NS;
            f->EngineOut.Trq_trg = f->ISGOut.Trq_trg = 0;
            f->GearboxOut[0].Clutch.Pos = f->GearboxOut[0].Clutch_dis.Pos = NS;
            result = 1;
        }
        break;
    case OSMFunc_SkipStart:
        f->ISGOut.Load = 0;
        if (c.ClCode == MicroCl_Friction) f->GearboxOut[0].Clutch.Pos = 0;
        result = 1;
        break;
    case OSMFunc_Drive: microDrive(c, f, dt); break;
    default: break;
    }
    o.FuncReturn = result;
    if (c.GBKind == GBKind_Manual) f->ClutchOut[0].Pos = f->Clutch;
    SetGearNoTrg(c.GBKind, f->SelectorCtrl, f->OperationState, f->GearNoTrg, &f->GearboxOut[0].GearNoTrg);
    return result;
}

// ---- "DVA" ----

int DVAInstance; // carries no data: the kind's non-NULL handle

// Needs no data of its own, but the handle must not be null, since null reports a failure.
void *dvaNew(tInfo *inf, tPTControlCfgIF *cfg, const char *)
{
    const int sst = iGetIntOpt(inf, "PowerTrain.Control.StartEngineWithSST", 1);
    osmConfig(cfg->Gearbox[0].GBKind, sst);
    if (PTControlOSM_New(inf) < 0) return nullptr;
    if (Consump_New(&ptControl.Consump, inf, "PowerTrain.Control.", DVAName, cfg, 1, 1) < 0) return nullptr;
    cfg->StartEngineWithSST = sst;
    return &DVAInstance;
}

// Nothing to release: the handle is the address of a static variable.
void dvaDelete(void *) {}

// Acknowledges each request in the cycle in which it is made, so the state machine is held up by
// key, button, pedals and dwell times alone. Start doesn't wait for a running engine, and Drive
// answers 0, which keeps the state.
int dvaCalc(void *, tPTControlIF *f, double dt)
{
    if (PTControl_CycleStart(f, dt) < 0) return -1;
    tPTControlOSMIF &o = ptControl.OSM.IF;
    int result = 0;
    switch (o.OSMFunc) {
    case OSMFunc_Absent:
    case OSMFunc_PowerOff:
    case OSMFunc_PowerOn:
    case OSMFunc_SkipStart: result = 1; break;
    case OSMFunc_Start:
        // The one output this function sets itself.
        f->Ignition = 1;
        result = 1;
        break;
    default: break;
    }
    o.FuncReturn = result;
    return result;
}

} // namespace

int PTControl_Register_Micro(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(microNew);
    d.Calc = Model_Op(microCalc);
    d.Delete = Model_Op(microDelete);
    // Unlike kind "Generic", this one declares quantities; PTControlOSM_New isn't involved, as
    // this descriptor is the control's.
    d.DeclQuants = microDeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTControl, "Micro", &d);
}

int PTControl_Register_DVA(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(dvaNew);
    d.Calc = Model_Op(dvaCalc);
    d.Delete = Model_Op(dvaDelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTControl, "DVA", &d);
}
