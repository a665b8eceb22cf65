// The operation state machine (class 14: wrapper and kind "Generic": Absent, PowerOff,
// PowerAcc, PowerOn, Drive from key, start button, pedals, selector and speed, with dwell
// times) and the generic power-train control (class 13, kind "Generic"): it carries out the
// state machine's requests (ignition, cranking, idle-speed control, engine torque in Drive)
// and passes the driver's gear demand on. Main thread at creation; once per cycle without
// allocation.
#include "vehicle/pt/arch/PT_Control.h"

#include "core/num/LM.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace {

// osmNew and osmCalc have to keep exactly these parameter lists: Model_OpAs turns the descriptor's
// entries back into these types before the wrapper below calls them, and a call through a
// differing signature is undefined.
typedef void *tOSMNew(tInfo *, tPTControlOSMCfgIF *, const char *);
typedef int tOSMCalc(void *, tPTControlOSMIF *, double);

// ---- kind "Generic" of the state machine ----

struct tOSMGeneric {
    // Dwell time collected so far, in the unit of dt. One timer serves all dwell conditions of the
    // machine, so it is zeroed when a time has run out and again on a state change.
    double Timer;
    // Step within the current OperationState. The same number means something else in each state,
    // so it has to go back to 0 whenever the state changes.
    int Phase;
    int GBKind, StartEngineWithSST;
    // Non-zero where the control carries out the function of that index. A zero entry makes the
    // machine pass over the request and its wait.
    int Func_used[OSMFunc_n];
    struct {
        // How long the key must stay in a position before the state changes. The _Stand and _Drive
        // pairs apply below and above vStand.
        double tOff2Acc, tAcc2On, tAcc2Off, tOn2Off, tOn2Acc, tDrive2Off_Stand, tDrive2Off_Drive,
            tDrive2Acc_Stand, tDrive2Acc_Drive;
    } Key;
    struct {
        double tOff2Acc, tAcc2On, tOn2Off, tOff2Drive, tAcc2Drive, tOn2Drive, tDrive2Off_Stand,
            tDrive2Off_Drive;
        // Non-zero: at standstill the button alone leaves Drive, without brake and neutral.
        int NoPedalsDrive2Off;
    } SST;
    // vStand is kept in m/s; the two limits are the smallest pedal positions that count as
    // pressed.
    double vStand, Clutch_lim, Brake_lim;
    int tObserveSkipIdle;
};

// Builds the machine's data from the configuration the control has filled in beforehand. Returns
// null on failure, which the wrapper turns into an error.
void *osmNew(tInfo *inf, tPTControlOSMCfgIF *cfg, const char *)
{
    const char *name = "PowerTrain.ControlOSM Generic";
    // The empty braces zero all members, so the machine starts with phase 0 and an empty timer.
    auto *o = new (std::nothrow) tOSMGeneric{};
    if (o == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", name);
        LogErrF(EC_Init, "%s: failed to initialize operation state machine", name);
        return nullptr;
    }
    o->GBKind = cfg->GBKind;
    o->StartEngineWithSST = cfg->StartEngineWithSST;
    // A copy of the table as it is now: changes the control makes to it later do not reach this
    // instance.
    std::memcpy(o->Func_used, cfg->Func_used, sizeof o->Func_used);
    // The Drive state sets its function without asking this table, so a control that can't carry
    // it out is refused here.
    if (o->Func_used[OSMFunc_Drive] == 0) {
        LogErrF(EC_Init, "%s: failed to initialize operation state machine", name);
        delete o;
        return nullptr;
    }
    auto d = [inf](const char *k, double def) {
        return pt_DblOptOf(inf, "PowerTrain.ControlOSM.", k, def);
    };
    // the switches are whole numbers ("0.5" was taken as 0)
    auto whole = [inf](const char *k, int def) {
        return pt_IntOptOf(inf, "PowerTrain.ControlOSM.", k, def);
    };
    // The values are assigned by position. They must stay in the order of the struct's members;
    // since these are all doubles, a swapped pair would compile and exchange two times silently.
    o->Key = {d("Key.tOff2Acc", 0.3),         d("Key.tAcc2On", 0.3),
              d("Key.tAcc2Off", 0.3),         d("Key.tOn2Off", 0.3),
              d("Key.tOn2Acc", 0.3),          d("Key.tDrive2Off_Stand", 0.3),
              d("Key.tDrive2Off_Drive", 0.3), d("Key.tDrive2Acc_Stand", 0.3),
              d("Key.tDrive2Acc_Drive", 0.3)};
    o->SST = {d("SST.tOff2Acc", 0.3),         d("SST.tAcc2On", 0.3),
              d("SST.tOn2Off", 3),            d("SST.tOff2Drive", 0.8),
              d("SST.tAcc2Drive", 0.5),       d("SST.tOn2Drive", 0.2),
              d("SST.tDrive2Off_Stand", 3),   d("SST.tDrive2Off_Drive", 5),
              whole("SST.NoPedalsDrive2Off", 0)};
    // Entered in km/h and compared in m/s: the default 2 becomes about 0.556.
    o->vStand = d("vStand", 2) * num::Kmh2Ms;
    o->Clutch_lim = d("Clutch_lim", 0.9);
    o->Brake_lim = d("Brake_lim", 0.3);
    o->tObserveSkipIdle = whole("tObserveSkipIdle", 1);
    return o;
}

void osmDelete(void *h)
{
    delete static_cast<tOSMGeneric *>(h);
}

// Runs at most one phase per call. A typical change of state is: collect dwell time in phase 0,
// request a function, wait for FuncReturn, then set the new state. FuncReturn is written by the
// control after it has carried out OSMFunc, so request and wait have to be separate calls.
int osmCalc(void *h, tPTControlOSMIF *f, double dt)
{
    tOSMGeneric &o = *static_cast<tOSMGeneric *>(h);
    int &ph = o.Phase;
    double &tm = o.Timer;
    // A state beyond Drive has no branch below; it is left as it is, with its outputs untouched.
    if (f->OperationState > OperState_Drive) return 0;
    const int st = SimCore.State;
    // Outside the range from StartSim to EndIdleGet the dwell times shrink to 2 ms if
    // tObserveSkipIdle is set. With dt = 0.001 a change that takes 0.3 s otherwise then needs two
    // cycles.
    auto eff = [&](double t) {
        return o.tObserveSkipIdle && (st < SCState_StartSim || st > SCState_EndIdleGet) ? 0.002 : t;
    };
    // Ready to start: the gear box in neutral (or the clutch pressed) and the brake pressed.
    // Asked only in the states that can start, not in every cycle.
    auto startReady = [&]() {
        bool neutral;
        // A manual box needs both gear demand 0 and the clutch at Clutch_lim or more; an automatic
        // is judged by the selector alone. An unknown kind counts as not neutral, so no start is
        // granted.
        switch (o.GBKind) {
        case GBKind_NoGearbox:
            neutral = true;
            break;
        case GBKind_Manual:
            neutral = f->GearNoTrg == 0 && f->Clutch >= o.Clutch_lim;
            break;
        case GBKind_AutoWithManual:
        case GBKind_AutoNoManual:
            neutral = f->SelectorCtrl == 0 || f->SelectorCtrl == -9;
            break;
        default:
            neutral = false;
        }
        return neutral && f->Brake >= o.Brake_lim;
    };
    const bool standing = o.vStand >= f->Velocity;
    const bool sst = o.StartEngineWithSST != 0;
    // Ends a sequence without leaving the state. The function goes back to None as well, so the
    // control sees no request until phase 0 has led to a new one.
    auto reset = [&]() {
        f->OSMFunc = OSMFunc_None;
        ph = 0;
        tm = 0;
    };
    // The new state's phase 0 runs in the next call, so one call ends with OSMFunc_None in
    // between.
    auto setState = [&](int s) {
        f->OperationState = s;
        reset();
    };
    // Goes to the waiting phase that follows, or past it if the control doesn't do this function.
    // From phase 1, for example, it leads to 2 when used and to 3 when not. The phases below rely
    // on it: each request must be followed by exactly one waiting phase.
    auto request = [&](int F) {
        if (o.Func_used[F]) {
            f->OSMFunc = F;
            ph += 1;
        } else {
            ph += 2;
        }
    };
    // Any non-zero answer counts, a negative one too. At 0 the phase stays, without a time limit.
    auto wait = [&]() {
        if (f->FuncReturn != 0) ph += 1;
    };
    // The button must be held without a break: one cycle released starts the time again from 0.
    auto sstTimer = [&]() { tm = f->SST ? tm + dt : 0; };
    // The start in progress: released button or key abandons it, an acknowledgement ends it.
    auto starting = [&](int releaseTarget) {
        // With the button, letting go means SST is 0; with the key, any position other than 4.
        const bool released = sst ? f->SST == 0 : f->Key != 4;
        if (released) ph = releaseTarget;
        if (f->FuncReturn != 0) ph += 1;
    };

    switch (f->OperationState) {
    case OperState_Absent:
        switch (ph) {
        case 0: request(OSMFunc_Absent); break;
        case 1: wait(); break;
        case 2:
            // Rests here without a request until the key leaves position 0.
            f->OSMFunc = OSMFunc_None;
            if (f->Key != 0) ph = 3;
            break;
        case 3: request(OSMFunc_PowerOff); break;
        case 4: wait(); break;
        case 5: setState(OperState_PowerOff); break;
        }
        break;

    case OperState_PowerOff:
        // Checked ahead of the phases, so taking the key to 0 also cuts off a sequence that is
        // under way in this state, a start included.
        if (f->Key == 0) {
            setState(OperState_Absent);
            break;
        }
        if (!sst) {
            switch (ph) {
            case 0:
                // Key 0 has been dealt with above, so any position but 1 collects time here.
                tm = f->Key != 1 ? tm + dt : 0;
                if (tm >= eff(o.Key.tOff2Acc)) {
                    tm = 0;
                    ph = 1;
                }
                break;
            case 1: request(OSMFunc_PowerAcc); break;
            case 2: wait(); break;
            case 3: setState(OperState_PowerAcc); break;
            }
            break;
        }
        switch (ph) {
        case 0:
            // Both branches read the same timer. Held without brake, the button gives PowerAcc
            // after 0.3 s; held with brake and neutral, it starts after 0.8 s. If the brake is
            // released at 0.5 s, the second branch finds 0.5 >= 0.3 and goes to PowerAcc at once.
            sstTimer();
            if (startReady()) {
                if (tm >= eff(o.SST.tOff2Drive)) {
                    tm = 0;
                    ph = 1;
                }
            } else if (tm >= eff(o.SST.tOff2Acc)) {
                tm = 0;
                ph = 13;
            }
            break;
        // Phases 1 to 7 take the control through PowerAcc, PowerOn and Start in one go.
        // OperationState stays PowerOff all the while and changes straight to Drive.
        case 1: request(OSMFunc_PowerAcc); break;
        case 2: wait(); break;
        case 3: request(OSMFunc_PowerOn); break;
        case 4: wait(); break;
        case 5: request(OSMFunc_Start); break;
        case 6: starting(8); break;
        case 7: setState(OperState_Drive); break;
        // Abandoned start: the cranking is ended first, then the control is taken back to
        // PowerOff, which matches the OperationState that was never left.
        case 8: request(OSMFunc_SkipStart); break;
        case 9: wait(); break;
        case 10: request(OSMFunc_PowerOff); break;
        case 11: wait(); break;
        case 12: reset(); break;
        // Phases 13 to 15 are the short way, for a button held without being ready to start.
        case 13: request(OSMFunc_PowerAcc); break;
        case 14: wait(); break;
        case 15: setState(OperState_PowerAcc); break;
        }
        break;

    case OperState_PowerAcc:
        if (sst) {
            switch (ph) {
            case 0:
                sstTimer();
                // Same timer scheme as in PowerOff: 0.5 s to Drive when ready, 0.3 s to PowerOn
                // when not.
                if (startReady()) {
                    if (tm >= eff(o.SST.tAcc2Drive)) {
                        tm = 0;
                        ph = 1;
                    }
                } else if (tm >= eff(o.SST.tAcc2On)) {
                    tm = 0;
                    ph = 11;
                }
                break;
            case 1: request(OSMFunc_PowerOn); break;
            case 2: wait(); break;
            case 3: request(OSMFunc_Start); break;
            case 4: starting(6); break;
            case 5: setState(OperState_Drive); break;
            case 6: request(OSMFunc_SkipStart); break;
            case 7: wait(); break;
            // The start had already switched the control to PowerOn, so PowerAcc is requested
            // again before the sequence is closed.
            case 8: request(OSMFunc_PowerAcc); break;
            case 9: wait(); break;
            case 10: reset(); break;
            case 11: request(OSMFunc_PowerOn); break;
            case 12: wait(); break;
            case 13: setState(OperState_PowerOn); break;
            }
            break;
        }
        switch (ph) {
        case 0:
            // Phases 0 and 4 watch opposite directions: 0 collects time for PowerOn at key 3 or
            // more, 4 for PowerOff at key 1 or less. Each hands over to the other when the key
            // goes to the far side; key 2 stays in the phase and keeps the timer at 0.
            if (f->Key >= 3) {
                tm += dt;
            } else {
                tm = 0;
                if (f->Key != 2) ph = 4;
            }
            if (eff(o.Key.tAcc2On) <= tm) {
                tm = 0;
                ph += 1;
            }
            break;
        case 1: request(OSMFunc_PowerOn); break;
        case 2: wait(); break;
        case 3: setState(OperState_PowerOn); break;
        case 4:
            if (f->Key <= 1) {
                tm += dt;
            } else {
                tm = 0;
                if (f->Key != 2) ph = 0;
            }
            if (eff(o.Key.tAcc2Off) <= tm) {
                tm = 0;
                ph += 1;
            }
            break;
        case 5: request(OSMFunc_PowerOff); break;
        case 6: wait(); break;
        case 7: setState(OperState_PowerOff); break;
        }
        break;

    case OperState_PowerOn:
        switch (ph) {
        case 0:
            if (sst) {
                sstTimer();
                if (startReady()) {
                    // The button now chooses between starting (0.2 s when ready) and switching off
                    // (3 s when not).
                    if (tm >= eff(o.SST.tOn2Drive)) {
                        tm = 0;
                        ph = 1;
                    }
                } else if (tm >= eff(o.SST.tOn2Off)) {
                    tm = 0;
                    ph = 9;
                }
            } else if (startReady() && f->Key == 4) {
                // The key start has no dwell time: position 4 with the car ready is enough.
                ph = 1;
            } else {
                if (f->Key <= 1) {
                    tm += dt;
                } else {
                    tm = 0;
                    // Key 2 has its own phase, which times the way to PowerAcc; positions 3 and 4
                    // just hold the timer at 0.
                    if (f->Key == 2) ph = 12;
                }
                if (tm >= eff(o.Key.tOn2Off)) {
                    tm = 0;
                    ph = 9;
                }
            }
            break;
        case 1: request(OSMFunc_Start); break;
        case 2: starting(4); break;
        case 3: setState(OperState_Drive); break;
        case 4: request(OSMFunc_SkipStart); break;
        case 5: wait(); break;
        // SkipStart has replaced the earlier function, so PowerOn is requested anew although
        // OperationState didn't change.
        case 6: request(OSMFunc_PowerOn); break;
        case 7: wait(); break;
        case 8: reset(); break;
        case 9: request(OSMFunc_PowerOff); break;
        case 10: wait(); break;
        case 11: setState(OperState_PowerOff); break;
        case 12:
            if (f->Key == 2) {
                tm += dt;
            } else {
                // A key moved on before the time is up goes back to phase 0, which judges the new
                // position in the next call.
                tm = 0;
                ph = 0;
            }
            if (eff(o.Key.tOn2Acc) <= tm) {
                tm = 0;
                ph += 1;
            }
            break;
        case 13: request(OSMFunc_PowerAcc); break;
        case 14: wait(); break;
        case 15: setState(OperState_PowerAcc); break;
        }
        break;

    case OperState_Drive:
        switch (ph) {
        case 0:
            // Set directly and not by request(): osmNew has made sure that the control carries out
            // Drive.
            f->OSMFunc = OSMFunc_Drive;
            ph = 1;
            break;
        case 1:
            // A negative answer means that the control can't drive, with kind "Generic" because
            // the engine is off. The machine then falls back to PowerOn, from where a new start is
            // possible.
            if (f->FuncReturn < 0) {
                ph = 2;
            } else if (!sst) {
                if (f->Key <= 1) {
                    tm += dt;
                } else {
                    tm = 0;
                    if (f->Key == 2) ph = 8;
                }
                // The limit follows the speed of this cycle, while the time collected so far is
                // kept when the car crosses vStand.
                if (tm >= eff(standing ? o.Key.tDrive2Off_Stand : o.Key.tDrive2Off_Drive)) {
                    tm = 0;
                    ph = 5;
                }
            } else if (standing) {
                // At standstill the button needs brake and neutral too, unless NoPedalsDrive2Off
                // is set. If either is lost, the time starts again.
                tm = f->SST && (o.SST.NoPedalsDrive2Off || startReady()) ? tm + dt : 0;
                if (eff(o.SST.tDrive2Off_Stand) <= tm) {
                    tm = 0;
                    ph = 5;
                }
            } else {
                // While moving, the pedals aren't asked; the longer default of 5 s guards against
                // an accidental touch.
                sstTimer();
                if (eff(o.SST.tDrive2Off_Drive) <= tm) {
                    tm = 0;
                    ph = 5;
                }
            }
            break;
        case 2: request(OSMFunc_PowerOn); break;
        case 3: wait(); break;
        case 4: setState(OperState_PowerOn); break;
        case 5: request(OSMFunc_PowerOff); break;
        case 6: wait(); break;
        case 7: setState(OperState_PowerOff); break;
        case 8:
            // OSMFunc is still Drive in this phase, so the control goes on driving while the time
            // runs.
            if (f->Key == 2) {
                tm += dt;
            } else {
                tm = 0;
                ph = 1;
            }
            if (eff(standing ? o.Key.tDrive2Acc_Stand : o.Key.tDrive2Acc_Drive) <= tm) {
                tm = 0;
                ph += 1;
            }
            break;
        case 9: request(OSMFunc_PowerAcc); break;
        case 10: wait(); break;
        case 11: setState(OperState_PowerAcc); break;
        }
        break;
    }
    return 0;
}

// ---- kind "Generic" of the control ----

struct tCtrlGeneric {
    int GBKind;
    // Non-zero: the gas pedal is turned into a torque target; zero: it goes to the engine as load.
    int GasInterpretActive;
};

const char *const CtrlName = "PowerTrain.Control Generic";

// Estimates the top speed in the highest gear by stepping through the engine speeds until air drag
// takes all of the full-load power. The result is also stored in cfg; -1 means that data for the
// estimate is missing.
double Calc_Velocity_max(tPTControlCfgIF *cfg)
{
    double v = -1;
    const tLinMap *full = cfg->Engine.TrqFull;
    if (full != nullptr && cfg->WheelRadius > 1e-6 && cfg->Aero_Frcx > 1e-6 && cfg->DL_iDiff_mean > 1e-6) {
        // Forward gears are counted from 1, so index nFGears is the highest one. Without gears, or
        // with a ratio near 0, 1 is used to keep the division below valid.
        double iTop = cfg->Gearbox[0].nFGears > 0 ? cfg->Gearbox[0].iFGear[cfg->Gearbox[0].nFGears] : 0;
        if (iTop <= 1e-6) iTop = 1;
        // 499 steps between 500 points, so the last one falls on rotv_max.
        const double e0 = cfg->Engine.rotv_idle, de = (cfg->Engine.rotv_max - e0) / 499;
        for (int i = 0; i < 500; i++) {
            const double e = e0 + de * i;
            v = e * cfg->WheelRadius / iTop / cfg->DL_iDiff_mean;
            // Power against power: torque times engine speed, and drag force times v. With radius
            // 0.3, gear 0.8 and axle 3.75, e = 400 rad/s gives v = 40 m/s; at Aero_Frcx 0.4 drag
            // takes 25600 W, so the loop ends there if the engine gives 64 Nm or less. Without a
            // break, v is the speed at rotv_max.
            if (LMEval(full, e) * e - cfg->Aero_Frcx * v * v * v <= 0) break;
        }
    }
    cfg->Velocity_max = v;
    return v;
}

// Creates the control together with the state machine and the modules it uses, which live in
// ptControl and not in the returned handle.
void *ctrlNew(tInfo *inf, tPTControlCfgIF *cfg, const char *)
{
    if (cfg->PTKind != 0 && cfg->PTKind != 9) {
        LogErrF(EC_Init, "%s: supports only Generic powertrain", CtrlName);
        return nullptr;
    }
    auto *c = PTControl_NewState<tCtrlGeneric>(CtrlName);
    if (c == nullptr) return nullptr;
    c->GBKind = cfg->Gearbox[0].GBKind;
    c->GasInterpretActive = iGetIntOpt(inf, "PowerTrain.Control.GasInterpret.Active", 0);
    const int sst = iGetIntOpt(inf, "PowerTrain.Control.StartEngineWithSST", 0);
    // Has to be filled in before PTControlOSM_New, because osmNew copies it.
    tPTControlOSMCfgIF &o = ptControl.OSM.CfgIF;
    o.GBKind = c->GBKind;
    o.StartEngineWithSST = sst;
    for (int f = 0; f < OSMFunc_n; f++) o.Func_used[f] = f == OSMFunc_None ? 0 : 1;
    auto fail = [c]() -> void * {
        delete c;
        return nullptr;
    };
    if (PTControlOSM_New(inf) < 0) return fail();
    if (c->GasInterpretActive &&
        GasInterpret_New(&ptControl.GasInterpret, inf, "PowerTrain.Control.", CtrlName, cfg) < 0)
        return fail();
    if (Consump_New(&ptControl.Consump, inf, "PowerTrain.Control.", CtrlName, cfg, 1, 0) < 0)
        return fail();
    cfg->StartEngineWithSST = sst;
    Calc_Velocity_max(cfg);
    return c;
}

void ctrlDelete(void *h)
{
    delete static_cast<tCtrlGeneric *>(h);
}

// Puts engine, ISG, clutches and battery temperature control into their idle condition. PT_NotSet
// marks a target as not given, which differs from a target of 0.
void releaseOff(tPTControlIF *f)
{
    f->Ignition = 0;
    f->EngineOut.set_ISC = 0;
    f->ClutchOut[0].Pos = 0;
    f->EngineOut.Load = 0;
    f->EngineOut.Trq_trg = f->EngineOut.rotv_trg = PT_NotSet;
    f->ISGOut.Load = 0;
    f->ISGOut.Trq_trg = f->ISGOut.rotv_trg = PT_NotSet;
    f->GearboxOut[0].Clutch.Pos = f->GearboxOut[0].Clutch_dis.Pos = 0;
    f->StrategyMode = -1;
    BattTempCtrl_Unset(f);
}

// Keeps a torque between drag and full load. With -30 and 200 Nm, a demand of 250 becomes 200 and
// one of -50 becomes -30.
double limitTrq(double T, const tPTControlIF *f)
{
    return T < f->EngineIn.TrqDrag ? f->EngineIn.TrqDrag : std::min(T, f->EngineIn.TrqFull);
}

// Carries out the function the state machine has set and answers in FuncReturn: 1 done, 0 still
// busy or nothing to do, -1 can't drive. CycleStart comes first; if it fails, neither the outputs
// nor the answer are touched here.
int ctrlCalc(void *h, tPTControlIF *f, double dt)
{
    tCtrlGeneric &c = *static_cast<tCtrlGeneric *>(h);
    if (PTControl_CycleStart(f, dt) < 0) return -1;
    tPTControlOSMIF &o = ptControl.OSM.IF;
    int result = 0;
    switch (o.OSMFunc) {
    case OSMFunc_Absent:
    case OSMFunc_PowerOff:
    case OSMFunc_PowerAcc:
        releaseOff(f);
        result = 1;
        break;
    case OSMFunc_PowerOn:
        releaseOff(f);
        // Must follow releaseOff, which has just cleared the ignition.
        f->Ignition = 1;
        result = 1;
        break;
    case OSMFunc_Start:
        // The ISG cranks with full load in each cycle until the engine reports that it runs; until
        // then the answer stays 0 and the state machine waits.
        f->ISGOut.Load = 1.0;
        f->ClutchOut[0].Pos = PT_NotSet;
        f->GearboxOut[0].Clutch.Pos = f->GearboxOut[0].Clutch_dis.Pos = PT_NotSet;
        if (f->EngineIn.Engine_on) {
            f->StrategyMode = SMode_EngDrive;
            f->ISGOut.Load = 0;
            f->EngineOut.set_ISC = 1;
            // Load and Trq_trg are alternatives: the one not in use is PT_NotSet. The choice here
            // matches the one Drive makes for a control with or without gas interpretation.
            if (c.GasInterpretActive) {
                f->EngineOut.Load = PT_NotSet;
                f->EngineOut.Trq_trg = 0;
            } else {
                f->EngineOut.Load = 0;
                f->EngineOut.Trq_trg = PT_NotSet;
            }
            result = 1;
        }
        break;
    case OSMFunc_SkipStart:
        f->ISGOut.Load = 0;
        result = 1;
        break;
    case OSMFunc_Drive:
        // A stalled engine is given neither load nor torque target, and -1 sends the state machine
        // back to PowerOn.
        if (!f->EngineIn.Engine_on) {
            f->EngineOut.set_ISC = 0;
            f->EngineOut.Load = 0;
            f->EngineOut.Trq_trg = PT_NotSet;
            result = -1;
            break;
        }
        {
            // A torque asked for by the gear box comes first, then one given for the drive source,
            // and only if both are unset the driver's pedal.
            double T = f->GearboxIn[0].Trq_DriveSrc_trg;
            if (T == PT_NotSet) T = f->DriveSrcIn[0].Trq_trg;
            if (T != PT_NotSet) {
                f->EngineOut.Load = PT_NotSet;
                f->EngineOut.Trq_trg = limitTrq(T, f);
            } else if (!c.GasInterpretActive) {
                f->EngineOut.Trq_trg = PT_NotSet;
                f->EngineOut.Load = f->Gas;
            } else {
                GasInterpret_Calc(&ptControl.GasInterpret, f);
                T = ptControl.GasInterpret.Trq_trg;
                f->EngineOut.Load = PT_NotSet;
                // PT_NotSet has to bypass the limits, or it would be turned into a real torque.
                f->EngineOut.Trq_trg = T == PT_NotSet ? T : limitTrq(T, f);
            }
        }
        break;
    default:
        break;
    }
    // Read by osmCalc when it runs next, as the acknowledgement of OSMFunc.
    o.FuncReturn = result;
    // Placed after the switch on purpose: with a manual box the driver's pedal overrides whatever
    // clutch target a function has set.
    if (c.GBKind == GBKind_Manual) f->ClutchOut[0].Pos = f->Clutch;
    SetGearNoTrg(c.GBKind, f->SelectorCtrl, f->OperationState, f->GearNoTrg,
                 &f->GearboxOut[0].GearNoTrg);
    return result;
}

} // namespace

// ---- the state machine's wrapper ----

int PTControlOSM_New(tInfo *inf)
{
    auto &s = ptControl.OSM;
    tPTIdent id;
    const int rc = pt_Identify(inf, pt_FileId(1079), ModelClass_PTControlOSM, "PowerTrain.ControlOSM",
                               "Generic 1", &id);
    auto fail = [&]() {
        // Taken from s.Desc, so a handle that was already created is released by its own kind.
        auto del = Model_OpAs<tKindDelete>(s.Desc.Delete);
        if (del != nullptr && s.Handle != nullptr) del(s.Handle);
        s.Desc = tModelClassDesc{};
        s.Handle = nullptr;
        pt_IdentDone(&id);
        return -1;
    };
    if (rc != 0) return fail();
    s.Desc = *id.Desc;
    // New is optional; a kind that has one must return a handle and also bring a Delete.
    if (auto fnew = Model_OpAs<tOSMNew>(s.Desc.New)) {
        s.Handle = fnew(id.Inf, &s.CfgIF, id.KindKey);
        if (s.Handle == nullptr || s.Desc.Delete == nullptr) return fail();
        InfoParam_GetModelDescr(id.FileId, id.Desc, s.Handle);
    }
    if (s.Desc.Calc == nullptr) return fail();
    // Set before DeclQuants and before the first Calc, so that the kind finds its configuration
    // through the interface.
    s.IF.CfgIF = &s.CfgIF;
    if (s.Desc.DeclQuants != nullptr) s.Desc.DeclQuants(s.Handle);
    pt_IdentDone(&id);
    return 0;
}

// Passes the driver's inputs to the machine, runs it and hands state and error back. OSMFunc and
// FuncReturn aren't copied: the controls use them directly in ptControl.OSM.IF.
int PTControlOSM_Calc(tPTControlOSMCfgIF *, tPTControlIF *c, double dt)
{
    auto &s = ptControl.OSM;
    tPTControlOSMIF &o = s.IF;
    o.Key = c->Key;
    o.SST = c->SST;
    o.SelectorCtrl = c->SelectorCtrl;
    o.GearNoTrg = c->GearNoTrg;
    o.Clutch = c->Clutch;
    o.Gas = c->Gas;
    o.Brake = c->Brake;
    o.Velocity = c->Velocity;
    std::memcpy(o.UserSignal, c->UserSignal, sizeof o.UserSignal);
    int rv = 0;
    if (auto calc = Model_OpAs<tOSMCalc>(s.Desc.Calc)) rv = calc(s.Handle, &o, dt);
    // The machine's own interface holds the state from cycle to cycle; the control gets a copy, so
    // writing to c->OperationState doesn't move the machine.
    c->OperationState = o.OperationState;
    c->OperationError = o.OperationError;
    return rv;
}

// Clearing handle and descriptor makes a second call harmless: with a null handle nothing is
// deleted.
int PTControlOSM_Delete(void)
{
    auto &s = ptControl.OSM;
    auto del = Model_OpAs<tKindDelete>(s.Desc.Delete);
    if (del != nullptr && s.Handle != nullptr) del(s.Handle);
    s.Handle = nullptr;
    s.Desc = tModelClassDesc{};
    return 0;
}

int PTControlOSM_Register_Generic(void)
{
    // Starts out zeroed, so operations that aren't set stay null; PTControlOSM_New relies on this
    // when it asks for DeclQuants.
    tModelClassDesc d{};
    d.New = Model_Op(osmNew);
    d.Calc = Model_Op(osmCalc);
    d.Delete = Model_Op(osmDelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTControlOSM, "Generic", &d);
}

int PTControl_Register_Generic(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(ctrlNew);
    d.Calc = Model_Op(ctrlCalc);
    d.Delete = Model_Op(ctrlDelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTControl, "Generic", &d);
}
