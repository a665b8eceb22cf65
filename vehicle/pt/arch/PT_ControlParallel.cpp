// The controls of the parallel hybrid (class 13): "Parallel_P1" (the ISG on the engine does
// all electric work), "Parallel_P2" (motor 0 behind the engine clutch K0, with the clutch's
// slip control and engine stop sequence) and "Parallel_P3" (motor 0 behind the gear box with
// its decoupling clutch): each runs the operation state machine and in Drive the hybrid
// strategy: pedal interpretation, module chain, mode arbiter, the chosen mode's torque split,
// regenerative brake offers and battery management. Main thread at creation; once per cycle
// without allocation.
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
#include <string>

namespace {

// Shorthand for the "not set" marker. It is a sentinel, not a position or torque, so code that
// calculates with an output field has to test for it first, as the StartStop case of driveP1 does.
constexpr double NS = PT_NotSet;

// One controller instance. It owns every module it points to, and ctrlFree releases them. The
// arrays of five are indexed by machine slot plus one: entry 0 belongs to the ISG (slot -1) and
// entry 1 to motor 0 (slot 0). parNew fills only the entries its kind uses, so a P1 instance has
// no module in entry 1 and a P2 instance none in entry 0.
struct tCtrlParallel {
    int Kind; // 1, 2, 3: P1, P2, P3
    std::string Name;
    int nWheels, GBKind, ClKind, GBClKind, GBType;
    // Nonzero while the slip control at the end of driveP2 is closing K0. It stays set across
    // cycles until the integrated position reaches zero.
    int K0Latch;
    tSMBoost *Boost[5];
    tSMAssist *Assist[5];
    tSMLoadShift *LoadShift[5];
    tSMStartStop *StartStop;
    tSMCoasting *Coasting;
    tSMEngStartStop *EngStartStop;
    tSMEngSync *EngSync;
    tSMRegBrake *RegBrake[5];
    tSMRegDrag *RegDrag[5];
    tSMElecDrive *ElecDrive;
    tBattMan *BattMan;
    // Used by P3 only: whether the chosen regeneration mode wants the engine running (1 for the
    // ISG, 0 for motor 0), and the value taken over once the engine's actual state agrees with
    // that request.
    int RegEngOn_req, RegEngOn;
    double TrqTrg_AtPOI;
    tMotorDecoupling *MotorDecoupling;
    tWheelRatioTable WheelRatios;
    // P3 factors that turn a torque at the gear box input into one at motor 0. TrqFac_M0 includes
    // the torque factor of the gear box clutch, TrqFac_Dem leaves it out.
    double TrqFac_M0, TrqFac_Dem;
    // K0Pos is the commanded K0 position kept between cycles, 0 for closed and 1 for fully open.
    // The engine start, the engine stop and the slip control of P2 all continue from it.
    double rotv_idle, RotvTol, ClCtrl_I_Trq, K0Pos, ClCtrl_rotv_idle_tol;
    // StopState is the step of the P2 engine stop sequence, 0 to 3. It outlives the cycle and goes
    // back to 0 when the sequence ends.
    int BeginEngineOn, StopState;
    double EngTrq, EngStop_ClGrad_Open, EngStop_EngGrad_Trq, EngStop_EngTrq_sync;
};

// Also runs from parNew's failure path, where some modules have not been created yet, so a new
// pointer field needs a defined value before the first step that can fail.
void ctrlFree(tCtrlParallel *c)
{
    for (int i = 0; i < 5; i++) {
        SM_Boost_Delete(c->Boost[i]);
        SM_Assist_Delete(c->Assist[i]);
        SM_LoadShift_Delete(c->LoadShift[i]);
        SM_RegBrake_Delete(c->RegBrake[i]);
        SM_RegDrag_Delete(c->RegDrag[i]);
    }
    SM_StartStop_Delete(c->StartStop);
    SM_Coasting_Delete(c->Coasting);
    SM_EngStartStop_Delete(c->EngStartStop);
    SM_EngSync_Delete(c->EngSync);
    SM_ElecDrive_Delete(c->ElecDrive);
    BattMan_Delete(c->BattMan);
    MotorDecoupling_Delete(c->MotorDecoupling);
    AddSubBlock_Delete(0);
    AddSubBlock_Delete(1);
    delete c;
}

// Top speed: engine and ISG, or the motor alone, against the air drag in the highest gear.
void velocityMax(tPTControlCfgIF *cfg)
{
    // Forward gears are indexed from 1, so the entry at nFGears is the highest gear. Without
    // forward gears the ratio becomes 0 and the next line replaces it by 1, which keeps the
    // divisions by a valid.
    double a = cfg->Gearbox[0].nFGears > 0 ? cfg->Gearbox[0].iFGear[cfg->Gearbox[0].nFGears] : 0;
    if (a <= 1e-6) a = 1;
    const auto &e = cfg->Engine;
    const bool motor = cfg->PTKind == 2 || cfg->PTKind == 3;
    double v = 0;
    // Scans 500 evenly spaced engine speeds, both ends included: i = 0 is idle and i = 499 is
    // rotv_max. The scan stops at the first speed where the drive power no longer exceeds the drag
    // power; if that never happens, v is the speed at rotv_max.
    for (int i = 0; i < 500; i++) {
        const double w = e.rotv_idle + i * (e.rotv_max - e.rotv_idle) / 499;
        const double Pe = LMEval(e.TrqFull, w) * w;
        double Ps = 0, Pm = 0;
        if (w < cfg->ISG.rotv_Mot_max) {
            const double u = cfg->ISG.Ratio * w;
            Ps = u * LMEval(cfg->ISG.TrqMot_max, u);
        }
        if (motor) {
            // Motor 0 turns with the gear box input in P2 but with its output in P3, hence the
            // division by the gear ratio. At w = 400 and a = 0.8 the P3 motor shaft turns at 500
            // before the motor's own ratio is applied.
            const double s = cfg->PTKind == 2 ? w : w / a;
            if (s < cfg->Motor[0].rotv_Mot_max) {
                const double u = cfg->Motor[0].Ratio * s;
                Pm = u * LMEval(cfg->Motor[0].TrqMot_max, u);
            }
        }
        // Vehicle speed for this engine speed. With w = 600 rad/s, a wheel radius of 0.3 m, a =
        // 0.8 and a differential ratio of 3 this gives 600 * 0.3 / 2.4 = 75 m/s.
        v = w * cfg->WheelRadius / a / cfg->DL_iDiff_mean;
        // Engine and ISG power add up, while motor 0 counts as an alternative to them, so the
        // larger of the two is compared with the drag power, which grows with the cube of the
        // speed.
        if (std::max(Pe + Ps, Pm) <= cfg->Aero_Frcx * v * v * v) break;
    }
    cfg->Velocity_max = v;
}

// Shared constructor of the three kinds. The configuration is checked before anything is
// allocated, so a rejected one only logs and returns null. After the state exists, each failure
// has to leave through fail(), which releases what was built so far.
void *parNew(int kind, tInfo *inf, tPTControlCfgIF *cfg)
{
    const std::string name = std::string("PowerTrain.Control Parallel_P") + char('0' + kind);
    const char *N = name.c_str();
    int gbType = -1;
    // Classifies the gear box by its kind and clutch; the result steers which gear box clutches
    // the drive functions open. P2 and P3 reject a gear box without a type, whereas P1 accepts one
    // unless it is GBKind_AutoWithManual, and then GBType falls back to 0.
    const bool hasType = GetGBTypeAxleSplit(cfg->Gearbox[0].GBKind, cfg->Gearbox[0].ClKind, &gbType) == 0;
    const char *fault = nullptr;
    if (kind == 1) {
        if (cfg->PTKind != 0 && cfg->PTKind != 1 && cfg->PTKind != 9)
            fault = "%s: supports only Parallel P1 or Generic powertrain";
        else if (cfg->ISG.Level != PTLevel_HV1)
            fault = "%s: supports only ISG motor on high voltage 1";
        else if (cfg->Gearbox[0].GBKind == GBKind_AutoWithManual && cfg->ClKind != ClKind_Closed)
            fault = "%s with an automatic gearbox only supports a closed clutch for K0 clutch";
        else if (cfg->Gearbox[0].GBKind == GBKind_AutoWithManual && !hasType)
            fault = "%s: supports only an automatic gearbox with converter or friction clutch inside";
    } else if (kind == 2) {
        if (cfg->PTKind != 2 && cfg->PTKind != 9)
            fault = "%s: supports only Parallel P2 powertrain";
        else if (cfg->ISG.Level != PTLevel_LV)
            fault = "%s: supports only ISG motor on low voltage";
        else if (cfg->Motor[0].Level != PTLevel_HV1)
            fault = "%s: supports only motor 0 on high voltage 1";
        else if (cfg->ClKind != ClKind_Friction)
            fault = "%s: supports only friction clutch for K0 clutch";
        else if (!hasType)
            fault = "%s: supports only an automatic gearbox with converter or friction clutch";
    } else {
        if (cfg->PTKind != 3 && cfg->PTKind != 9)
            fault = "%s: supports only Parallel P3 powertrain";
        else if (cfg->ClKind != ClKind_Friction)
            fault = "%s: supports only friction clutch for P3 clutch";
        else if (!hasType)
            fault = "%s: supports only an automatic gearbox with converter or friction clutch";
    }
    if (fault != nullptr) {
        LogErrF(EC_Init, fault, N);
        return nullptr;
    }
    auto *c = PTControl_NewState<tCtrlParallel>(N);
    if (c == nullptr) return nullptr;
    auto fail = [c]() -> void * {
        ctrlFree(c);
        return nullptr;
    };
    c->Kind = kind;
    c->Name = name;
    c->nWheels = cfg->nWheels;
    c->GBKind = cfg->Gearbox[0].GBKind;
    c->ClKind = cfg->ClKind;
    c->GBClKind = cfg->Gearbox[0].ClKind;
    c->GBType = hasType ? gbType : 0;
    c->rotv_idle = cfg->Engine.rotv_idle;
    const int sst = static_cast<int>(iGetLongOpt(inf, "PowerTrain.Control.StartEngineWithSST", 1));
    // The operation state machine reads its settings from this shared block, so it is filled
    // before PTControlOSM_New is called below.
    tPTControlOSMCfgIF &o = ptControl.OSM.CfgIF;
    o.GBKind = c->GBKind;
    o.StartEngineWithSST = sst;
    for (int f = 0; f < OSMFunc_n; f++) o.Func_used[f] = f != OSMFunc_None && f != OSMFunc_PowerAcc;
    auto dbl = [inf](const char *k, double def) { return iGetDblOpt(inf, (std::string("PowerTrain.Control.") + k).c_str(), def); };
    c->BeginEngineOn = 1;
    if (kind == 2) {
        c->ClCtrl_I_Trq = dbl("ClCtrl.I_Trq", 0.02);
        // Given in rpm and kept in rad/s, because it is subtracted from rotv_idle: the default of
        // 50 rpm becomes about 5.24 rad/s.
        c->ClCtrl_rotv_idle_tol = dbl("ClCtrl.rotv_idle_tol", 50) * PT_Rpm2Rad;
        c->EngStop_ClGrad_Open = dbl("EngStop.ClGrad_Open", 100);
        c->EngStop_EngGrad_Trq = dbl("EngStop.EngGrad_Trq", 500);
        c->EngStop_EngTrq_sync = dbl("EngStop.EngTrq_sync", 0);
        // Both gradients must be positive for the stop sequence to advance. At 100 and dt = 0.001
        // K0 opens by 0.1 per cycle, so a closed clutch takes about ten cycles; at zero, step 2
        // would wait forever for the position to reach 1.
        if (c->EngStop_ClGrad_Open <= 0)
            iFileError(inf, "No negative or zero value allowed for %s.EngStop.ClGrad_Open",
                       "PowerTrain.Control");
        if (c->EngStop_EngGrad_Trq <= 0)
            iFileError(inf, "No negative or zero value allowed for %s.EngStop.EngGrad_Trq",
                       "PowerTrain.Control");
    } else if (kind == 3) {
        c->BeginEngineOn = iGetIntOpt(inf, "PowerTrain.Control.BeginEngineOn", 1);
        c->RotvTol = dbl("EngineSync.RotvTol", 1);
    }
    const char *pre = "PowerTrain.Control.";
    if (PTControlOSM_New(inf) < 0) return fail();
    if (GasInterpret_New(&ptControl.GasInterpret, inf, pre, N, cfg) < 0) return fail();
    bool ok = true;
    // Records a failed creation without leaving at once, so the remaining modules are still
    // attempted and the single test of ok further down decides.
    auto need = [&ok](const void *p) { ok = ok && p != nullptr; };
    const int variant = kind == 1 ? 0 : kind == 2 ? 1 : 2;
    // The slots of the modes that work through a machine: the ISG (0), motor 0 (1), or both.
    const int first = kind == 2 ? 0 : -1, last = kind == 1 ? -1 : 0;
    // P1 runs this for s = -1 only, P2 for s = 0 only and P3 for both. The stored index is s + 1,
    // which keeps the ISG's slot -1 inside the array.
    for (int s = first; s <= last; s++) {
        need(c->Boost[s + 1] = SM_Boost_New(inf, pre, N, cfg, s, variant));
        need(c->Assist[s + 1] = SM_Assist_New(inf, pre, N, cfg, s, variant));
        need(c->LoadShift[s + 1] = SM_LoadShift_New(inf, pre, N, cfg, s));
    }
    need(c->StartStop = SM_StartStop_New(inf, pre, N, cfg, -1));
    need(c->Coasting = SM_Coasting_New(inf, pre, N, cfg, -1));
    need(c->EngStartStop = SM_EngStartStop_New(inf, pre, N, cfg, -1));
    need(c->EngSync = SM_EngSync_New(inf, pre, N, cfg, 0));
    for (int s = first; s <= last; s++) {
        need(c->RegBrake[s + 1] = SM_RegBrake_New(inf, pre, N, cfg, s));
        if (kind != 1) need(c->RegDrag[s + 1] = SM_RegDrag_New(inf, pre, N, cfg, s));
    }
    if (kind != 1) need(c->ElecDrive = SM_ElecDrive_New(inf, pre, N, cfg, 0));
    if (!ok) return fail();
    c->BattMan = kind == 1   ? BattMan_New(inf, cfg, "PowerTrain.Control", -1, 1, 1, 0)
                 : kind == 2 ? BattMan_New(inf, cfg, "PowerTrain.Control", 0, 1, 1, 0)
                             : BattMan_New(inf, cfg, "PowerTrain.Control", 0, 0, 1, 1);
    if (c->BattMan == nullptr) return fail();
    if (Consump_New(&ptControl.Consump, inf, pre, N, cfg, 1, 1) < 0) return fail();
    // The && makes this apply to kind 3 alone. The code that dereferences MotorDecoupling later
    // tests for that kind first.
    if (kind == 3 && (c->MotorDecoupling = MotorDecoupling_New(inf, pre, N)) == nullptr) return fail();
    cfg->StartEngineWithSST = sst;
    // -1 stays in place when the data below are not sufficient for an estimate.
    cfg->Velocity_max = -1;
    // These tests are the preconditions of velocityMax: it divides by the differential ratio and
    // evaluates the engine and ISG curves for each kind. Motor 0's curve is required only for the
    // power train kinds 2 and 3, the ones that evaluate it.
    if (cfg->Engine.TrqFull != nullptr && cfg->Aero_Frcx > 1e-6 && cfg->DL_iDiff_mean > 1e-6 &&
        cfg->WheelRadius > 1e-6 && cfg->ISG.TrqMot_max != nullptr &&
        ((cfg->PTKind != 2 && cfg->PTKind != 3) || cfg->Motor[0].TrqMot_max != nullptr))
        velocityMax(cfg);
    return c;
}

// The registered constructor signature has no argument for the kind, so each of these three
// wrappers fixes it.
void *p1New(tInfo *inf, tPTControlCfgIF *cfg, const char *)
{
    return parNew(1, inf, cfg);
}
void *p2New(tInfo *inf, tPTControlCfgIF *cfg, const char *)
{
    return parNew(2, inf, cfg);
}
void *p3New(tInfo *inf, tPTControlCfgIF *cfg, const char *)
{
    return parNew(3, inf, cfg);
}

void parDelete(void *h)
{
    if (h != nullptr) ctrlFree(static_cast<tCtrlParallel *>(h));
}

// Hands the addresses of fields inside the state and its modules to the data dictionary, so these
// objects must stay where they are while the quantities are in use. The clutch quantities exist
// for P3 only, since the other kinds have no decoupling module.
void parDeclQuants(void *h)
{
    if (h == nullptr) return;
    tCtrlParallel &c = *static_cast<tCtrlParallel *>(h);
    tDDefault *df = DDefaultCreate("PT.Control.");
    DDefInt(df, "Coasting.EngineOn", "", &c.Coasting->EngineOn, DDictPlace_VC);
    if (c.Kind == 3) {
        tMotorDecoupling &m = *c.MotorDecoupling;
        DDefInt(df, "Clutch.Phase_trg.SetManual", "", &m.Phase_trg_SetManual, DDictPlace_VC);
        DDefInt(df, "Clutch.Phase", "", &m.Phase, DDictPlace_None);
        DDefInt(df, "Clutch.Phase_trg", "", &m.Phase_trg, DDictPlace_VC);
        DDefDouble(df, "Motor.TrqTrg_AtPOI", "Nm", &c.TrqTrg_AtPOI, DDictPlace_None);
    }
    DDefaultDelete(df);
    ptControl_DeclQuants();
}

// Fills slot s's block of the ratio table: raw ratios, and effective ones scaled by f.
void ratios(tCtrlParallel &c, const tPTCtrlMotorIn &in, int slot, double f)
{
    // Each slot holds two consecutive blocks of PT_nWheelMax values, raw ratios first and
    // effective ones behind them. A raw ratio of 10 with f = 0.5 is stored as 10 and 5. The wheel
    // count is capped so that neither block overruns.
    double *raw = c.WheelRatios.Slot[slot + 1], *eff = raw + PT_nWheelMax;
    const int n = std::min(c.nWheels, static_cast<int>(PT_nWheelMax));
    for (int w = 0; w < n; w++) {
        raw[w] = in.i_M2W[w];
        eff[w] = raw[w] * f;
    }
}

// Motor 0's torque target limited to its generator and motor limits.
double clampM(const tPTControlIF *f, double v)
{
    const tPTCtrlMotorIn &m = f->MotorIn[0];
    return v < m.TrqGen_max ? m.TrqGen_max : std::min(m.TrqMot_max, v);
}

// True for the modes that need the engine's torque. It is a range test, so it depends on the order
// of the SMode enumerators: a mode inserted between LoadShift and EngDrive counts as an engine
// mode automatically. The sequences use it to decide whether to go on to the requested mode or
// stop the engine again.
bool engineMode(int m)
{
    return m >= SMode_LoadShift && m <= SMode_EngDrive;
}

// The request of this cycle: the manual target, the running sequence's target, or the chain's
// result (chain() returns it).
template <class Chain> int request(Chain &&chain)
{
    const int m = ptControl.StrategyMode;
    // While the engine start, sync or stop sequence runs, the chain is not evaluated and the
    // target chosen earlier stays in force, so a sequence finishes towards one fixed goal. This
    // also relies on the enumerator order. In manual mode the request is likewise left alone until
    // the sequence is over.
    const bool sequence = m >= SMode_EngStart && m <= SMode_EngStop;
    if (ptControl.StrategyMode_trg_SetManual) {
        if (!sequence) ptControl.StrategyMode_req = ptControl.StrategyMode_trg;
        return ptControl.StrategyMode_req;
    }
    if (sequence) return ptControl.StrategyMode_req = ptControl.StrategyMode_trg;
    const int r = chain();
    ptControl.StrategyMode_trg = ptControl.StrategyMode_req = r;
    return r;
}

// One Drive cycle of P1. The pedal gives the torque request x, the chain proposes a mode,
// GetNewStrategyMode settles it against the running one, and the switch writes the torque and
// clutch targets.
void driveP1(tCtrlParallel &c, tPTControlIF *f, double dt)
{
    const tPTCtrlGearboxIn &gi = f->GearboxIn[0];
    // A position of 0.01 or more counts as open for each clutch. Clutch_dis is left out for GBType
    // 1. Any open clutch blocks regeneration, but only with a manual gear box does it also hold
    // back load shift, assist and boost.
    const bool open = gi.Clutch.Pos >= 0.01 || f->ClutchIn[0].Pos >= 0.01 || (c.GBType != 1 && gi.Clutch_dis.Pos >= 0.01);
    const bool openManual = open && c.GBKind == GBKind_Manual;
    // Torque factor between the ISG and the gear box. Only friction clutches contribute; others
    // count as 1. If one clutch passes 1.0 and the other 0.5, the effective wheel ratios are
    // halved.
    const double fr = (c.ClKind == ClKind_Friction ? f->ClutchIn[0].i_TrqIn2Out : 1.0) *
                      (c.GBClKind == ClKind_Friction || c.GBClKind == ClKind_DualFriction ? gi.Clutch.i_TrqIn2Out : 1.0);
    ratios(c, f->ISGIn, -1, fr);
    GasInterpret_Calc(&ptControl.GasInterpret, f);
    double x = ptControl.GasInterpret.Trq_trg;
    Calc_BattPwr2MaxTrq(f, -1, 1);
    // A reference to the shared mode, so assigning m changes the mode for all users. The chain
    // below still sees the mode of the previous cycle, because m is only overwritten after
    // request() has returned.
    int &m = ptControl.StrategyMode;
    // The order of the checks is the priority: the first mode that accepts wins, and EngDrive is
    // the fallback when none does.
    const int r = request([&]() {
        if (SM_StartStop_Check(c.StartStop, f, m)) return SMode_StartStop;
        if (SM_RegBrake_Check(c.RegBrake[0], f, m, x, open)) return SMode_RegBrake;
        if (SM_Coasting_Check(c.Coasting, f, m)) return SMode_Coasting;
        if (SM_LoadShift_Check(c.LoadShift[0], f, m, x, openManual)) return SMode_LoadShift;
        if (SM_Assist_Check(c.Assist[0], f, m, x, openManual)) return SMode_Assist;
        if (SM_Boost_Check(c.Boost[0], f, m, x, openManual)) return SMode_Boost;
        return SMode_EngDrive;
    });
    m = GetNewStrategyMode(m, r, f, &c.EngStartStop->S, 1, c.Coasting->EngineOn_eff, 1, 1, dt);
    bool refresh = true;
    tPTCtrlGearboxOut &go = f->GearboxOut[0];
    switch (m) {
    case SMode_StartStop:
        // Ramps Clutch_dis closed instead of letting it jump. An unset position counts as 0, since
        // the marker must not enter the sum. From 1 with a gradient of 2 and dt = 0.001 the next
        // position is 0.998, and the ramp ends at 0.
        if (c.GBType == 2) go.Clutch_dis.Pos = std::max(0.0, (go.Clutch_dis.Pos == NS ? 0.0 : go.Clutch_dis.Pos) - c.EngSync->Grad_Clutch * dt);
        Reset_DriveTorques(f, 1);
        refresh = false;
        break;
    case SMode_RegBrake: SM_RegBrake_Calc(c.RegBrake[0], f, &c.WheelRatios, x, x, 0, open); break;
    case SMode_Coasting:
        Reset_DriveTorques(f, 1);
        refresh = false;
        break;
    case SMode_LoadShift:
        // A negative result makes EngStart the current mode. The switch has already been entered,
        // so the start sequence itself begins in the next cycle. The other engine modes do the
        // same.
        if (SM_LoadShift_Calc(c.LoadShift[0], f, x, 1, openManual) < 0) m = SMode_EngStart;
        break;
    case SMode_Assist:
        if (SM_Assist_Calc(c.Assist[0], f, x, 1, 1, openManual) < 0) m = SMode_EngStart;
        break;
    case SMode_Boost:
        if (SM_Boost_Calc(c.Boost[0], f, x, 1, 1, openManual) < 0) m = SMode_EngStart;
        break;
    case SMode_EngDrive:
        if (SM_EngDrive_Calc(f, x) < 0) m = SMode_EngStart;
        break;
    case SMode_EngStart: {
        if (c.GBType == 0) go.Clutch.Pos = 1;
        if (c.GBType == 1) go.Clutch.Pos = go.Clutch_dis.Pos = 1;
        // After the start, a request that needs no engine is entered directly. An engine mode goes
        // through EngSync when the vehicle moves faster than 1, and the gear box clutches then
        // stay open for it. At lower speed the mode is entered at once and the clutch targets are
        // released to "not set".
        if (SM_EngStart_Calc(c.EngStartStop, f) == 1) {
            const int q = ptControl.StrategyMode_req;
            auto unset = [&]() {
                if (c.GBType == 0) go.Clutch.Pos = NS;
                if (c.GBType == 1) go.Clutch.Pos = go.Clutch_dis.Pos = NS;
            };
            if (!engineMode(q)) {
                m = q;
                unset();
            } else if (f->Velocity > 1) {
                m = SMode_EngSync;
            } else {
                m = q;
                go.Clutch_dis.Pos = NS;
                unset();
            }
        }
        break;
    }
    case SMode_EngSync:
        if (SM_EngSync_Calc(c.EngSync, f, x, 1, 0, dt) == 1) {
            const int q = ptControl.StrategyMode_req;
            m = engineMode(q) ? q : SMode_EngStop;
        }
        break;
    case SMode_EngStop:
        if (c.GBType == 0) go.Clutch.Pos = 1;
        if (c.GBType == 1) go.Clutch.Pos = go.Clutch_dis.Pos = 1;
        if (c.GBType == 2 && ptControl.StrategyMode_req == SMode_Coasting) go.Clutch_dis.Pos = 1;
        if (SM_EngStop_Calc(c.EngStartStop, f) == 1) m = ptControl.StrategyMode_req;
        break;
    default: break;
    }
    // Changes to Coasting.EngineOn are taken over only outside StartStop and Coasting, so the
    // value the arbiter works with does not change while one of these modes is active.
    if (refresh) c.Coasting->EngineOn_eff = c.Coasting->EngineOn;
    Handle_Ext_DrvSrcTrg(&c.BattMan->ExtTrqActive, f, 0, 0);
    Calc_Trq2Brake(f, -1, x, &x, c.WheelRatios.Slot[0], std::min(c.nWheels, static_cast<int>(PT_nWheelMax)), 1, m,
                   0, c.RegBrake[0]->Allowed);
}

// One Drive cycle of P2, with the same flow as driveP1 but motor 0 as the working machine. K0 is
// commanded here as well: by the start and stop sequences inside the switch and by the slip
// control after it.
void driveP2(tCtrlParallel &c, tPTControlIF *f, double dt)
{
    const tPTCtrlGearboxIn &gi = f->GearboxIn[0];
    const bool gbOpen = gi.Clutch.Pos >= 0.01;
    // Only GBType 0 and 1 count here. With GBType 2 and a clutch position of 0.5, gbOpen is true
    // and gbOpenSingle false, so the motor keeps its torque during start, stop and drag
    // regeneration.
    const bool gbOpenSingle = gbOpen && c.GBType <= 1;
    const double fr = c.GBClKind == ClKind_Friction || c.GBClKind == ClKind_DualFriction ? gi.Clutch.i_TrqIn2Out : 1.0;
    ratios(c, f->MotorIn[0], 0, fr);
    GasInterpret_Calc(&ptControl.GasInterpret, f);
    double x = ptControl.GasInterpret.Trq_trg;
    Calc_BattPwr2MaxTrq(f, 0, 1);
    int &m = ptControl.StrategyMode;
    const int r = request([&]() {
        if (SM_StartStop_Check(c.StartStop, f, m)) return SMode_StartStop;
        // An open gear-box clutch keeps regeneration from being entered, but does not end a
        // running one: a shift while braking would otherwise drop the chain through to
        // EngDrive and start the engine in the middle of the braking. The modes' Calcs hold
        // the motor at zero while the clutch is open.
        if (SM_RegBrake_Check(c.RegBrake[1], f, m, x, gbOpen && m != SMode_RegBrake)) return SMode_RegBrake;
        if (SM_RegDrag_Check(c.RegDrag[1], f, m, x, gbOpenSingle && m != SMode_RegDrag)) return SMode_RegDrag;
        if (SM_Coasting_Check(c.Coasting, f, m)) return SMode_Coasting;
        if (SM_ElecDrive_Check(c.ElecDrive, f, m, x, 0)) return SMode_ElecDrive;
        if (SM_LoadShift_Check(c.LoadShift[1], f, m, x, 0)) return SMode_LoadShift;
        if (SM_Assist_Check(c.Assist[1], f, m, x, 0)) return SMode_Assist;
        if (SM_Boost_Check(c.Boost[1], f, m, x, 0)) return SMode_Boost;
        return SMode_EngDrive;
    });
    m = GetNewStrategyMode(m, r, f, &c.EngStartStop->S, 1, c.Coasting->EngineOn_eff, 0, 0, dt);
    bool refresh = true;
    tPTCtrlMotorOut &mo = f->MotorOut[0];
    const int q = ptControl.StrategyMode_req;
    switch (m) {
    case SMode_StartStop:
    case SMode_Coasting:
        Reset_DriveTorques(f, 1);
        refresh = false;
        break;
    case SMode_RegBrake: SM_RegBrake_Calc(c.RegBrake[1], f, &c.WheelRatios, x, x, 1, gbOpen); break;
    case SMode_RegDrag: SM_RegDrag_Calc(c.RegDrag[1], f, x, gbOpenSingle); break;
    case SMode_ElecDrive:
        // An open clutch inhibits the motor only when a target gear beyond the first is set,
        // forward or reverse. With target gear 1 or -1 the motor still delivers torque through a
        // slipping clutch, which pulling away needs.
        SM_ElecDrive_Calc(c.ElecDrive, f, x, x, gbOpenSingle && std::abs(f->GearboxOut[0].GearNoTrg) > 1 &&
                                                     f->GearboxOut[0].GearNoTrg != PT_NotSetI);
        break;
    case SMode_LoadShift:
        if (SM_LoadShift_Calc(c.LoadShift[1], f, x, 1, 0) < 0) m = SMode_EngStart;
        break;
    case SMode_Assist:
        if (SM_Assist_Calc(c.Assist[1], f, x, 1, 1, 0) < 0) m = SMode_EngStart;
        break;
    case SMode_Boost:
        if (SM_Boost_Calc(c.Boost[1], f, x, 1, 1, 0) < 0) m = SMode_EngStart;
        break;
    case SMode_EngDrive:
        if (SM_EngDrive_Calc(f, x) < 0) m = SMode_EngStart;
        break;
    case SMode_EngStart:
        // K0 is opened fully so that the engine can be started while motor 0 goes on driving.
        // Storing the position as well gives the later closing its starting point of 1.
        c.K0Pos = 1;
        f->ClutchOut[0].Pos = 1;
        mo.Trq_trg = gbOpenSingle ? 0.0 : clampM(f, x);
        if (SM_EngStart_Calc(c.EngStartStop, f) == 1) m = engineMode(q) ? SMode_EngSync : SMode_EngStop;
        break;
    case SMode_EngSync:
        // If the shaft behind K0 turns slower than idle, the engine cannot be matched to it, so
        // the speed synchronisation is skipped. Setting the latch hands K0 to the slip control
        // below, which already runs in this cycle because m is an engine mode by then.
        if (c.GBType <= 1 && c.rotv_idle > f->ClutchIn[0].rotv_out) {
            if (engineMode(q)) {
                m = q;
                c.K0Latch = 1;
            } else {
                m = SMode_EngStop;
            }
        } else if (SM_EngSync_Calc(c.EngSync, f, x, 1, 1, dt) == 1) {
            c.K0Pos = 0;
            m = engineMode(q) ? q : SMode_EngStop;
        }
        break;
    case SMode_EngStop:
        // The stop takes four steps over several cycles: remember the engine torque, ramp it down
        // while the motor takes over, open K0, then stop the engine. K0 opens only after the
        // torque is gone, which keeps the drive torque free of a step.
        switch (c.StopState) {
        case 0:
            c.EngTrq = f->EngineIn.Trq;
            f->EngineOut.Trq_trg = c.EngTrq;
            c.StopState = 1;
            break;
        case 1:
            // Each cycle moves a slice of torque from the engine to the motor. With x = 100, a
            // remembered 60, a gradient of 500 and dt = 0.001, the engine gets 59.5 and the motor
            // 40.5, so the sum still meets the request.
            c.EngTrq -= c.EngStop_EngGrad_Trq * dt;
            if (x < 0) {
                f->EngineOut.Trq_trg = f->EngineIn.TrqDrag;
                mo.Trq_trg = x;
            } else {
                f->EngineOut.Trq_trg = c.EngTrq;
                mo.Trq_trg = clampM(f, x - c.EngTrq);
            }
            // Compares the measured engine torque, not the ramp value. With the default threshold
            // of 0 the engine has to deliver negative torque before K0 starts to open.
            if (c.EngStop_EngTrq_sync > f->EngineIn.Trq) c.StopState = 2;
            break;
        case 2:
            c.K0Pos = std::clamp(c.K0Pos + c.EngStop_ClGrad_Open * dt, 0.0, 1.0);
            f->ClutchOut[0].Pos = c.K0Pos;
            f->EngineOut.Trq_trg = x < 0 ? f->EngineIn.TrqDrag : c.EngStop_EngTrq_sync;
            mo.Trq_trg = clampM(f, x);
            if (c.K0Pos >= 1) c.StopState = 3;
            break;
        case 3:
            mo.Trq_trg = gbOpenSingle ? 0.0 : clampM(f, x);
            if (SM_EngStop_Calc(c.EngStartStop, f) == 1) {
                c.StopState = 0;
                m = q;
            }
            break;
        default:
            c.StopState = 0;
            m = q;
        }
        break;
    default: break;
    }
    if (c.GBType <= 1 && engineMode(m)) {
        // Clutch 0's slip control: closes K0 by the integral of its torque difference once the
        // engine has been pulled below idle.
        bool control = true;
        double p = c.K0Pos;
        // Without the latch K0 keeps its stored position as long as the engine speed is above idle
        // minus the tolerance. When it falls below, K0 is opened fully at once and closed again
        // from there. This prevents the driveline from dragging the engine down.
        if (!c.K0Latch) {
            if (f->EngineIn.rotv >= c.rotv_idle - c.ClCtrl_rotv_idle_tol) {
                f->ClutchOut[0].Pos = c.K0Pos;
                control = false;
            } else {
                c.K0Latch = 1;
                p = 1;
            }
        }
        if (control) {
            // With 50 Nm more going in than coming out, a gain of 0.02 and dt = 0.001, the
            // position drops by 0.001 per cycle. Reaching zero means K0 is closed, and the latch
            // is cleared, which ends the control.
            p -= (f->ClutchIn[0].Trq_in - f->ClutchIn[0].Trq_out) * c.ClCtrl_I_Trq * dt;
            if (p <= 0) {
                c.K0Pos = 0;
                c.K0Latch = 0;
                p = 0;
            } else {
                c.K0Pos = p;
            }
            f->ClutchOut[0].Pos = p;
        }
    }
    if (refresh) c.Coasting->EngineOn_eff = c.Coasting->EngineOn;
    Handle_Ext_DrvSrcTrg(&c.BattMan->ExtTrqActive, f, 1, 0);
    Calc_Trq2Brake(f, 0, x, &x, c.WheelRatios.Slot[1], std::min(c.nWheels, static_cast<int>(PT_nWheelMax)), 1, m, 1,
                   c.RegBrake[1]->Allowed);
}

void driveP3(tCtrlParallel &c, tPTControlIF *f, double dt)
{
    // Has to come before the mode switch, whose cases then write only the targets they need. When
    // neither machine has a path to the wheels, several modes write nothing and the reset state
    // remains.
    Reset_DriveTorques(f, 1);
    const tPTCtrlGearboxIn &gi = f->GearboxIn[0];
    const bool gbOpen = c.GBType <= 1 && gi.Clutch.Pos >= 0.01;
    double fI = 0;
    if (c.GBClKind == ClKind_Friction)
        fI = gi.Clutch.i_TrqIn2Out;
    else if (c.GBClKind == ClKind_DualFriction)
        fI = gi.Clutch.Pos <= 0.01 || gi.Clutch_dis.Pos <= 0.01 ? 1 : 0;
    ratios(c, f->ISGIn, -1, fI);
    ratios(c, f->MotorIn[0], 0, c.ClKind == ClKind_Friction ? f->ClutchIn[0].i_TrqIn2Out : 0.0);
    const double k = c.ClKind == ClKind_Friction ? f->ClutchIn[0].i_TrqIn2Out : 1.0;
    // The gear box's torque ratio is not in the control's inputs: read from its record.
    const double iT = PowerTrain.GearBox.IF[0].i_TrqIn2Out;
    // Example for a friction clutch with k = 1 and iT = 3: at a clutch factor of 0.5, TrqFac_M0 is
    // 1.5 and TrqFac_Dem 3. The first describes what engine torque really arrives at motor 0 now,
    // the second what the motor must supply to meet the whole request alone.
    if (c.GBClKind == ClKind_DualFriction)
        c.TrqFac_M0 = (gi.Clutch.Pos > 0.01 && gi.Clutch_dis.Pos > 0.01 ? k * gi.Clutch.i_TrqIn2Out : k) * gi.i;
    else if (c.GBClKind == ClKind_Friction)
        c.TrqFac_M0 = k * gi.Clutch.i_TrqIn2Out * iT;
    else
        c.TrqFac_M0 = k * iT;
    c.TrqFac_Dem = c.GBClKind == ClKind_Converter || c.GBClKind == ClKind_DualFriction ? k * gi.i : k * iT;
    f->ClutchOut[0].Pos = P3MotorDecoupling_Calc(c.MotorDecoupling, f->Velocity, f->ClutchIn[0].Pos, f, 0, dt);
    GasInterpret_Calc(&ptControl.GasInterpret, f);
    double x = ptControl.GasInterpret.Trq_trg;
    // Uses the measured clutch position, not the target written above, so motor 0 is treated as
    // coupled only once its clutch has really closed.
    const bool p3Open = f->ClutchIn[0].Pos >= 0.01;
    // xM is the request expressed at motor 0, xD the request beyond the engine's own drag. With x
    // = -30 and a drag of -20, the ISG is asked for the remaining -10.
    const double xM = x * c.TrqFac_Dem, xD = x - f->EngineIn.TrqDrag;
    double share = c.TrqFac_M0 * x;
    Calc_BattPwr2MaxTrq(f, 0, 1);
    // The ISG may work only when motor 0 is decoupled and the gear box clutch is closed. motorPath
    // and isgPath below follow the same rule, so at most one of the two machines is active in a
    // cycle.
    const bool isgInh = gbOpen || !p3Open;
    int &m = ptControl.StrategyMode;
    // Motor 0 is asked before the ISG in each pair of checks. For regeneration the choice also
    // sets RegEngOn_req, because the ISG sits on the engine and needs it turning, whereas motor 0
    // can brake without it. Modes that set nothing leave the last value standing.
    const int r = request([&]() {
        if (SM_StartStop_Check(c.StartStop, f, m)) return SMode_StartStop;
        if (SM_RegBrake_Check(c.RegBrake[1], f, m, x, p3Open)) {
            c.RegEngOn_req = 0;
            return SMode_RegBrake;
        }
        if (SM_RegBrake_Check(c.RegBrake[0], f, m, x, isgInh)) {
            c.RegEngOn_req = 1;
            return SMode_RegBrake;
        }
        if (SM_RegDrag_Check(c.RegDrag[1], f, m, xM, p3Open)) {
            c.RegEngOn_req = 0;
            return SMode_RegDrag;
        }
        if (SM_RegDrag_Check(c.RegDrag[0], f, m, xD, isgInh)) {
            c.RegEngOn_req = 1;
            return SMode_RegDrag;
        }
        if (SM_Coasting_Check(c.Coasting, f, m)) return SMode_Coasting;
        if (SM_ElecDrive_Check(c.ElecDrive, f, m, xM, p3Open)) return SMode_ElecDrive;
        if (SM_LoadShift_Check(c.LoadShift[1], f, m, x, p3Open) || SM_LoadShift_Check(c.LoadShift[0], f, m, x, isgInh))
            return SMode_LoadShift;
        if (SM_Assist_Check(c.Assist[1], f, m, x, p3Open || gbOpen) || SM_Assist_Check(c.Assist[0], f, m, x, isgInh))
            return SMode_Assist;
        if (SM_Boost_Check(c.Boost[1], f, m, x, p3Open) || SM_Boost_Check(c.Boost[0], f, m, x, isgInh))
            return SMode_Boost;
        return SMode_EngDrive;
    });
    m = GetNewStrategyMode(m, r, f, &c.EngStartStop->S, 1, c.Coasting->EngineOn_eff, c.RegEngOn_req, c.RegEngOn, dt);
    const bool motorPath = !p3Open, isgPath = p3Open && !gbOpen;
    const int q = ptControl.StrategyMode_req;
    bool refresh = true;
    tPTCtrlGearboxOut &go = f->GearboxOut[0];
    switch (m) {
    case SMode_StartStop: Reset_DriveTorques(f, 1); break;
    case SMode_RegBrake:
        if (motorPath) SM_RegBrake_Calc(c.RegBrake[1], f, &c.WheelRatios, x, xM, 1, 0);
        else if (isgPath) SM_RegBrake_Calc(c.RegBrake[0], f, &c.WheelRatios, x, x, 0, 0);
        break;
    case SMode_RegDrag:
        if (motorPath) SM_RegDrag_Calc(c.RegDrag[1], f, xM, 0);
        else if (isgPath) SM_RegDrag_Calc(c.RegDrag[0], f, xD, 0);
        break;
    case SMode_Coasting:
        go.Clutch.Pos = go.Clutch_dis.Pos = 1;
        refresh = false;
        break;
    case SMode_ElecDrive: SM_ElecDrive_Calc(c.ElecDrive, f, xM, x, p3Open); break;
    case SMode_LoadShift: {
        int rc = 0;
        if (motorPath) rc = SM_LoadShift_Calc(c.LoadShift[1], f, x, c.TrqFac_M0, 0);
        else if (isgPath) rc = SM_LoadShift_Calc(c.LoadShift[0], f, x, 1, 0);
        if (rc < 0) m = SMode_EngStart;
        break;
    }
    case SMode_Assist:
    case SMode_Boost: {
        const bool boost = m == SMode_Boost;
        int rc = 0;
        if (motorPath)
            rc = boost ? SM_Boost_Calc(c.Boost[1], f, x, c.TrqFac_M0, 1, 0) : SM_Assist_Calc(c.Assist[1], f, x, c.TrqFac_M0, 1, 0);
        else if (isgPath)
            rc = boost ? SM_Boost_Calc(c.Boost[0], f, x, 1, 1, 0) : SM_Assist_Calc(c.Assist[0], f, x, 1, 1, 0);
        if (rc < 0) m = SMode_EngStart;
        break;
    }
    case SMode_EngDrive:
        if (SM_EngDrive_Calc(f, x) < 0) m = SMode_EngStart;
        break;
    case SMode_EngStart:
        f->MotorOut[0].Trq_trg = clampM(f, xM);
        if (SM_EngStart_Calc(c.EngStartStop, f) == 1) m = engineMode(q) ? SMode_EngSync : SMode_EngStop;
        break;
    case SMode_EngSync:
        // Below idle minus the tolerance, for example under 79 rad/s at an idle of 80 and a
        // tolerance of 1, matching speeds is not possible. The requested engine mode is then
        // entered directly, and the sync module is reset with the present engine torque.
        if (c.GBType <= 1 && gi.rotv_in < c.rotv_idle - c.RotvTol) {
            if (engineMode(q)) {
                m = q;
                ResetEngSync(f, c.EngSync, f->EngineIn.Trq);
            } else {
                m = SMode_EngStop;
            }
        } else if (SM_EngSync_Calc(c.EngSync, f, x, c.TrqFac_Dem, 2, dt) == 1) {
            m = engineMode(q) ? q : SMode_EngStop;
        }
        break;
    case SMode_EngStop:
        go.Clutch.Pos = go.Clutch_dis.Pos = 1;
        f->MotorOut[0].Trq_trg = clampM(f, xM);
        // When coasting is requested with the engine on, the stop is cut short and the engine
        // keeps running.
        if (c.Coasting->EngineOn != 0 && q == SMode_Coasting)
            m = SMode_Coasting;
        else if (SM_EngStop_Calc(c.EngStartStop, f) == 1)
            m = q;
        break;
    default: break;
    }
    // The request is acknowledged only when the engine's state matches it. Until then RegEngOn
    // differs from RegEngOn_req, and the arbiter receives both values in the next cycle.
    if (c.RegEngOn_req == f->EngineIn.Engine_on) c.RegEngOn = c.RegEngOn_req;
    if (refresh) c.Coasting->EngineOn_eff = c.Coasting->EngineOn;
    Handle_Ext_DrvSrcTrg(&c.BattMan->ExtTrqActive, f, 1, 0);
    const int nW = std::min(c.nWheels, static_cast<int>(PT_nWheelMax));
    // The brake split uses the ratio table of the machine that is coupled. Motor 0 gets the
    // request converted by TrqFac_M0, the ISG the plain one. With neither path available no split
    // is calculated.
    if (motorPath)
        Calc_Trq2Brake(f, 0, x, &share, c.WheelRatios.Slot[1], nW, 1, m, 0, c.RegBrake[1]->Allowed);
    else if (isgPath)
        Calc_Trq2Brake(f, -1, x, &x, c.WheelRatios.Slot[0], nW, 1, m, 0, c.RegBrake[0]->Allowed);
}

// Calculation entry for all kinds. The operation state machine selects the function to run, and a
// result of 1 written to FuncReturn tells it that the function is complete; 0 means it is still in
// progress. If the cycle start fails, the call returns -1 before any output is touched.
int parCalc(void *h, tPTControlIF *f, double dt)
{
    tCtrlParallel &c = *static_cast<tCtrlParallel *>(h);
    if (PTControl_CycleStart(f, dt) < 0) return -1;
    tPTControlOSMIF &o = ptControl.OSM.IF;
    tPTCtrlGearboxOut &go = f->GearboxOut[0];
    int result = 0;
    switch (o.OSMFunc) {
    case OSMFunc_Absent:
    case OSMFunc_PowerOff:
    case OSMFunc_PowerOn: result = OperState_NoDrive_Set(o.OSMFunc, f, 1, 1); break;
    case OSMFunc_Start:
        // P3 can pull away electrically, so with BeginEngineOn set to 0 the start is complete in
        // its first cycle: the engine is not cranked, and both gear box clutches are opened to
        // separate it from the wheels.
        if (c.Kind == 3 && c.BeginEngineOn == 0) {
            ptControl.StrategyMode = SMode_ElecDrive;
            go.Clutch.Pos = go.Clutch_dis.Pos = 1;
            f->ISGOut = {NS, 0, NS};
            f->MotorOut[0] = {NS, 0, NS};
            result = 1;
            break;
        }
        // The ISG cranks the engine over as many cycles as it takes, with the gear box clutches
        // open for GBType 0 and 1, and in P3 with motor 0 decoupled. Once Engine_on is reported,
        // the loads are released, the torques zeroed, idle control switched on and the clutch
        // targets given back.
        f->ISGOut.Load = 1;
        if (c.GBType == 0) go.Clutch.Pos = 1;
        if (c.GBType == 1) go.Clutch.Pos = go.Clutch_dis.Pos = 1;
        if (c.GBType == 2) go.Clutch.Pos = go.Clutch_dis.Pos = NS;
        if (c.Kind == 3) {
            c.MotorDecoupling->Phase = 1;
            f->ClutchOut[0].Pos = 1;
        }
        if (f->EngineIn.Engine_on) {
            ptControl.StrategyMode = SMode_EngDrive;
            f->EngineOut.set_ISC = 1;
            f->EngineOut.Load = NS;
            f->EngineOut.Trq_trg = 0;
            f->EngineOut.rotv_trg = NS;
            f->ISGOut.Load = NS;
            f->ISGOut.Trq_trg = 0;
            f->MotorOut[0].Load = NS;
            f->MotorOut[0].Trq_trg = 0;
            if (c.GBType == 0) go.Clutch.Pos = NS;
            if (c.GBType == 1) go.Clutch.Pos = go.Clutch_dis.Pos = NS;
            result = 1;
        }
        break;
    case OSMFunc_SkipStart:
        f->ISGOut.Load = 0;
        if (c.GBType <= 1) go.Clutch.Pos = go.Clutch_dis.Pos = NS;
        result = 1;
        break;
    case OSMFunc_Drive:
        if (c.Kind == 1)
            driveP1(c, f, dt);
        else if (c.Kind == 2)
            driveP2(c, f, dt);
        else
            driveP3(c, f, dt);
        // Runs after the drive function because it takes the final mode of this cycle, including a
        // change made inside the switch.
        BattMan_Calc(c.BattMan, f, ptControl.StrategyMode, dt);
        // Converts motor 0's target back to the gear box input for output: 300 Nm at a factor of 3
        // reads as 100 Nm. The factor can be zero, for instance when the decoupling clutch passes
        // no torque, and the quantity is then 0.
        if (c.Kind == 3) c.TrqTrg_AtPOI = c.TrqFac_Dem != 0 ? f->MotorOut[0].Trq_trg / c.TrqFac_Dem : 0;
        f->StrategyMode = ptControl.StrategyMode;
        break;
    default: break;
    }
    o.FuncReturn = result;
    // With a manual gear box in P1 the driver's clutch pedal has the last word: this overwrites
    // whatever clutch 0 target was written earlier in the cycle, in each operation state.
    if (c.Kind == 1 && c.GBKind == GBKind_Manual) f->ClutchOut[0].Pos = f->Clutch;
    SetGearNoTrg(c.GBKind, f->SelectorCtrl, f->OperationState, f->GearNoTrg, &go.GearNoTrg);
    return result;
}

// Registers one name for a constructor. Calculation, deletion and quantity declaration are common
// to all kinds, which are told apart at run time by the Kind stored in the state.
int registerAs(const char *name, void *(*fnew)(tInfo *, tPTControlCfgIF *, const char *))
{
    tModelClassDesc d{};
    d.New = Model_Op(fnew);
    d.Calc = Model_Op(parCalc);
    d.Delete = Model_Op(parDelete);
    d.DeclQuants = parDeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTControl, name, &d);
}

} // namespace

int PTControl_Register_Parallel_P1(void)
{
    // Both names lead to the same constructor, so a data set using either one gets the same
    // controller. The returned status is that of the second registration.
    registerAs("Parallel_P1_Auto_Conv", p1New);
    return registerAs("Parallel_P1", p1New);
}

int PTControl_Register_Parallel_P2(void)
{
    registerAs("Parallel_P2_Auto_Conv", p2New);
    return registerAs("Parallel_P2", p2New);
}

int PTControl_Register_Parallel_P3(void)
{
    return registerAs("Parallel_P3", p3New);
}
