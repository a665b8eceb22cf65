// Maneuver control: the handle with its state machines, events and the arbitration of
// simultaneous starts and interrupts. Simulation thread (the owners' set-up at test-run start);
// the arrays grow when a maneuver is added, ManCtrl_updateStates allocates nothing.
#include "driver/manctrl/ManCtrl.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"

#include <new>
#include <string>
#include <vector>

namespace {

// Runs each maneuver as a state machine from Initial over Standby, Running and Complete to Final,
// and settles which maneuver holds the longitudinal and which the lateral domain. Callers add
// maneuvers to a handle and flag events by index; flagging alone moves no machine.
// ManCtrl_updateStates turns the flags into triggers, settles simultaneous starts, lets the
// winners interrupt what was already running and clears the flags. Transition parameters (tTrans)
// pass through apply, which maps them to triggers, and apart from ManSM_Reset only trigger changes
// a state. The queries for active and changed maneuvers then describe the latest update.
enum tTrans { Trans_End, Trans_Terminate, Trans_None };
enum tTrigger { Trig_StartLifeCycle, Trig_Start, Trig_Terminate, Trig_End, Trig_StopLifeCycle };

} // namespace

// One maneuver: its current state plus the parameters that ManSM_New has checked. EndCond acts on
// the maneuver itself, while Interrupt and SimultanStart say what it does to others.
struct tManSM {
    int State = ManSM_Initial;
    // State at the last ManSM_saveState; ManSM_stateChanged compares against it, so a machine that
    // leaves a state and returns to it in between counts as unchanged.
    int SavedState = ManSM_Initial;
    // Counts starts, not finished runs: a maneuver stopped right after its start has used up one
    // execution.
    int ExecCount = 0;
    std::string Name; // "<handle name> <index>"; empty without handle name
    int MaxExec = 1;
    int Domain = ManDomain_Both;
    // 1: considers only the longitudinal domain, 2: only the lateral one, 0: no such restriction.
    int ConsiderDomain = 0;
    tTrans EndCond = Trans_End;
    tTrans Interrupt = Trans_End; // Trans_None: "self"
    tTrans SimultanStart = Trans_End;
};

// Owns the machines in Sm; a maneuver's index is its position there and stays fixed, since
// maneuvers are only appended. The event arrays are indexed the same way.
struct tManCtrl {
    std::vector<tManSM *> Sm;
    std::string Name;
    bool HasName = false;
    // Cleared by the first maneuver that has a domain; while it is set, updates skip the
    // arbitration and the active indices stay -1.
    int AllDomainsNone = 1;
    // Index of the maneuver holding each domain, -1 for none; one maneuver can hold both.
    int ActiveLong = -1, ActiveLat = -1;
    int PrevLong = -1, PrevLat = -1;
    // Pending events per maneuver, in the order they are processed.
    std::vector<char> EvStartLife, EvStartCond, EvEndCond, EvEndReached, EvStopLife;
    // Work and Running are scratch lists of maneuver indices, kept here so that their capacity
    // outlives an update.
    std::vector<int> Work; // newly started maneuvers of an update
    std::vector<int> Running;
};

namespace {

bool logOn(const tManSM *sm)
{
    // A maneuver without a name never logs its transitions, whatever the flag says.
    return simCore.LogFlags[SCLog_ManCtrl] && !sm->Name.empty();
}

// The transition function of every state: the trigger moves the machine on or is ignored.
void trigger(tManSM *sm, tTrigger t)
{
    const char *name = sm->Name.c_str();
    switch (sm->State) {
    case ManSM_Initial:
        if (t == Trig_StartLifeCycle) {
            sm->State = ManSM_Standby;
            if (logOn(sm))
                Log("%.3fs %s: LifeCycle started, state changed to \"Standby\"\n", SimCore.Time,
                    name);
        }
        break;
    case ManSM_Standby:
        // End has no effect in Standby, so a second End after the one that stopped a run changes
        // nothing. Terminate does act here and rules out further executions.
        if (t == Trig_Start) {
            sm->State = ManSM_Running;
            sm->ExecCount++;
            if (logOn(sm))
                Log("%.3fs %s: Start condition fulfilled, state changed to \"Running\", execution "
                    "count increased to %d\n",
                    SimCore.Time, name, sm->ExecCount);
        } else if (t == Trig_Terminate) {
            sm->State = ManSM_Complete;
            if (logOn(sm)) Log("%s: Transition \"Terminate\", state changed to \"Complete\"\n", name);
        }
        break;
    case ManSM_Running:
        if (t == Trig_Terminate) {
            sm->State = ManSM_Complete;
            if (logOn(sm)) Log("%s: Transition \"Terminate\", state changed to \"Complete\"\n", name);
        } else if (t == Trig_End) {
            // With MaxExec 2 the first End finds count 1 and returns to Standby, the second finds
            // 2 and completes. A MaxExec of 0 or less still allows one run, because the count is
            // tested only at the end.
            if (sm->ExecCount < sm->MaxExec) {
                sm->State = ManSM_Standby;
                if (logOn(sm)) Log("%s: Transition \"End\", state changed to \"Standby\"\n", name);
            } else {
                sm->State = ManSM_Complete;
                if (logOn(sm))
                    Log("%s: Transition \"End\", max execution count reached, state changed to "
                        "\"Complete\"\n",
                        name);
            }
        }
        break;
    case ManSM_Complete:
        if (t == Trig_StopLifeCycle) {
            sm->State = ManSM_Final;
            if (logOn(sm))
                Log("%.3fs %s: LifeCycle stopped, state changed to \"Final\"\n", SimCore.Time, name);
        }
        break;
    default: // Final is absorbing
        break;
    }
}

void apply(tManSM *sm, tTrans t)
{
    if (t == Trans_End)
        trigger(sm, Trig_End);
    else if (t == Trans_Terminate)
        trigger(sm, Trig_Terminate);
}

bool valid(const tManCtrl *c, int idx)
{
    // Checks against Sm and not the event arrays, which can be longer after a failed
    // ManCtrl_AddManeuver.
    return c != nullptr && idx >= 0 && idx < (int)c->Sm.size();
}

void setEvent(tManCtrl *c, std::vector<char> tManCtrl::*ev, int idx)
{
    // An index out of range is ignored, and flagging an event twice before an update equals
    // flagging it once.
    if (valid(c, idx)) (c->*ev)[idx] = 1;
}

// One interrupt pass of the newly started maneuver m over the running list; returns whether
// m interrupted itself (and so drops out of its domain). onlyOwn: m considers only its domain,
// and spares the maneuvers that consider only the other one (otherOnly).
bool interruptPass(tManCtrl *c, int m, bool onlyOwn, int (*otherOnly)(const tManSM *))
{
    tManSM *sm = c->Sm[m];
    int n = 0;
    for (int r : c->Running) {
        // A spared maneuver is not counted in n either, so it cannot be the reason for a
        // self-interrupt.
        if (onlyOwn && otherOnly(c->Sm[r])) continue;
        // With "self", the first call ends m and later calls find it in Standby or Complete, where
        // End is ignored; m is thus ended once however long the list is.
        ManSM_ParamEvent_Interrupt(sm, c->Sm[r]);
        n++;
    }
    // If m considers only its own domain and every running maneuver was spared, nothing ended it
    // and it must keep its domain. Without onlyOwn no count is needed, as the caller passes a
    // non-empty list.
    return ManSM_Interrupt_isSelf(sm) && (!onlyOwn || n > 0);
}

} // namespace

// ---- state machine ----

tManSM *ManSM_New(const tManSMParam *p, const char *name)
{
    if (p == nullptr) return nullptr;
    tManSM *sm = new (std::nothrow) tManSM;
    if (sm == nullptr) {
        LogErrF(EC_Init, "%s: Failed to allocate memory for maneuver state machine",
                name ? name : "");
        return nullptr;
    }
    // The copy of the name can throw; the half-built machine is freed here so that callers see
    // only null on failure.
    try {
        sm->Name = name ? name : "";
    } catch (const std::bad_alloc &) {
        LogErrF(EC_Init, "%s: Failed to allocate memory for maneuver state machine", name);
        delete sm;
        return nullptr;
    }
    sm->MaxExec = p->MaxExec;
    sm->Domain = p->Domain;
    // A maneuver for both domains cannot restrict itself to one, so its parameter is overridden
    // with 0.
    sm->ConsiderDomain = p->Domain == ManDomain_Both ? 0 : p->ConsiderDomain;
    const char *nm = sm->Name.c_str();
    switch (p->TransEndCond) {
    case 0: sm->EndCond = Trans_End; break;
    case 1: sm->EndCond = Trans_Terminate; break;
    default:
        sm->EndCond = Trans_End;
        LogWarnF(EC_Init, "%s: Invalid transition end condition parameter, set to 'end'", nm);
    }
    // Only this parameter accepts 2 ("self"); the other two treat 2 as invalid and fall back to
    // "end".
    switch (p->TransInterrupt) {
    case 0: sm->Interrupt = Trans_End; break;
    case 1: sm->Interrupt = Trans_Terminate; break;
    case 2: sm->Interrupt = Trans_None; break;
    default:
        sm->Interrupt = Trans_End;
        LogWarnF(EC_Init, "%s: Invalid transition interrupt parameter, set to 'end'", nm);
    }
    switch (p->TransSimultanStart) {
    case 0: sm->SimultanStart = Trans_End; break;
    case 1: sm->SimultanStart = Trans_Terminate; break;
    default:
        sm->SimultanStart = Trans_End;
        LogWarnF(EC_Init, "%s: Invalid transition simultaneous start parameter, set to 'end'", nm);
    }
    return sm;
}

void ManSM_Delete(tManSM *sm)
{
    delete sm;
}

void ManSM_Reset(tManSM *sm)
{
    if (sm == nullptr) return;
    // Setting both states keeps ManSM_stateChanged at 0 after a reset. Parameters and name are
    // kept, so the machine can go through its life cycle again.
    sm->State = sm->SavedState = ManSM_Initial;
    sm->ExecCount = 0;
}

void ManSM_saveState(tManSM *sm)
{
    if (sm) sm->SavedState = sm->State;
}

void ManSM_startLifeCycle(tManSM *sm)
{
    if (sm) trigger(sm, Trig_StartLifeCycle);
}

void ManSM_startTrig(tManSM *sm)
{
    if (sm) trigger(sm, Trig_Start);
}

void ManSM_stopLifeCycle(tManSM *sm)
{
    if (sm) trigger(sm, Trig_StopLifeCycle);
}

void ManSM_Event_EndReached(tManSM *sm)
{
    if (sm == nullptr) return;
    if (logOn(sm))
        Log(sm->Domain == ManDomain_None ? "%.3fs %s: Action list end reached.\n"
                                         : "%.3fs %s: Step list end reached.\n",
            SimCore.Time, sm->Name.c_str());
    // Reaching the end of the list always means End, independent of the EndCond parameter, so
    // executions left over lead back to Standby.
    trigger(sm, Trig_End);
}

void ManSM_ParamEvent_EndCond(tManSM *sm)
{
    if (sm == nullptr) return;
    // Logs only where the event can have an effect: a running maneuver reacts to both transitions,
    // a waiting one only to Terminate.
    if (logOn(sm) && (sm->State == ManSM_Running ||
                      (sm->State == ManSM_Standby && sm->EndCond == Trans_Terminate)))
        Log("%.3fs %s: End condition fulfilled.\n", SimCore.Time, sm->Name.c_str());
    apply(sm, sm->EndCond);
}

void ManSM_ParamEvent_Interrupt(tManSM *newSm, tManSM *oldSm)
{
    if (newSm == nullptr || oldSm == nullptr) return;
    // The parameter of the new maneuver decides: with "self" the new one ends and the old one runs
    // on untouched.
    if (newSm->Interrupt == Trans_None) {
        if (logOn(newSm)) Log("%s interrupts itself.\n", newSm->Name.c_str());
        trigger(newSm, Trig_End);
        return;
    }
    if (logOn(newSm)) Log("%s interrupts %s.\n", newSm->Name.c_str(), oldSm->Name.c_str());
    apply(oldSm, newSm->Interrupt);
}

void ManSM_ParamEvent_SimultanStart(tManSM *winner, tManSM *loser)
{
    if (winner == nullptr || loser == nullptr) return;
    if (logOn(winner))
        Log("%s stops %s due to simultaneous start.\n", winner->Name.c_str(),
            loser->Name.c_str());
    // The winner's parameter decides the loser's fate. A loser with MaxExec 1 has count 1 from its
    // start, so even End takes it to Complete and it does not run later.
    apply(loser, winner->SimultanStart);
}

int ManSM_state_isInitial(const tManSM *sm)
{
    return sm && sm->State == ManSM_Initial;
}
int ManSM_state_isStandby(const tManSM *sm)
{
    return sm && sm->State == ManSM_Standby;
}
int ManSM_state_isRunning(const tManSM *sm)
{
    return sm && sm->State == ManSM_Running;
}
int ManSM_state_isComplete(const tManSM *sm)
{
    return sm && sm->State == ManSM_Complete;
}
int ManSM_state_isFinal(const tManSM *sm)
{
    return sm && sm->State == ManSM_Final;
}
int ManSM_stateChanged(const tManSM *sm)
{
    return sm && sm->State != sm->SavedState;
}
int ManSM_getState(const tManSM *sm)
{
    return sm ? sm->State : -1;
}
int ManSM_getExecutionCount(const tManSM *sm)
{
    return sm ? sm->ExecCount : -1;
}
int ManSM_domain_isOnlyLong(const tManSM *sm)
{
    return sm && sm->Domain == ManDomain_Long;
}
int ManSM_domain_isOnlyLat(const tManSM *sm)
{
    return sm && sm->Domain == ManDomain_Lat;
}
int ManSM_domain_isNone(const tManSM *sm)
{
    return sm && sm->Domain == ManDomain_None;
}
int ManSM_considerDomain_isOnlyLong(const tManSM *sm)
{
    return sm && sm->ConsiderDomain == 1;
}
int ManSM_considerDomain_isOnlyLat(const tManSM *sm)
{
    return sm && sm->ConsiderDomain == 2;
}
int ManSM_Interrupt_isSelf(const tManSM *sm)
{
    return sm && sm->Interrupt == Trans_None;
}

// ---- handle ----

tManCtrl *ManCtrl_New(const char *name)
{
    tManCtrl *c = new (std::nothrow) tManCtrl;
    if (c != nullptr && name != nullptr) {
        try {
            c->Name = name;
            c->HasName = true;
        } catch (const std::bad_alloc &) {
            delete c;
            c = nullptr;
        }
    }
    if (c == nullptr) LogErrF(EC_Init, "Failed to allocate memory for maneuver control handle");
    return c;
}

int ManCtrl_AddManeuver(tManCtrl *c, const tManSMParam *p)
{
    if (c == nullptr || p == nullptr) return -1;
    const int idx = (int)c->Sm.size();
    try {
        // Reserving before the machine is created leaves push_back below with nothing to allocate,
        // so no failure can occur once the maneuver is in the list.
        c->Sm.reserve(idx + 1);
    } catch (const std::bad_alloc &) {
        LogErrF(EC_Init, "Failed to reallocate memory for maneuver control");
        return -1;
    }
    std::string name;
    // The third maneuver of a handle named "Man" gets "Man 2". Without handle name the string
    // stays empty, which silences the transition logs.
    if (c->HasName) name = c->Name + " " + std::to_string(idx);
    tManSM *sm = ManSM_New(p, name.c_str());
    if (sm == nullptr) return -1;
    try {
        // A failure partway can leave some arrays one entry longer. Sm is still unchanged then, so
        // the next attempt uses the same index and the same sizes.
        for (auto ev : {&tManCtrl::EvStartLife, &tManCtrl::EvStartCond, &tManCtrl::EvEndCond,
                        &tManCtrl::EvEndReached, &tManCtrl::EvStopLife})
            (c->*ev).resize(idx + 1);
        // An update enters each maneuver at most once in either list, so this capacity is enough
        // for it to run without allocating.
        c->Work.reserve(idx + 1);
        c->Running.reserve(idx + 1);
    } catch (const std::bad_alloc &) {
        LogErrF(EC_Init, "Failed to allocate memory for maneuver control handle");
        ManSM_Delete(sm);
        return -1;
    }
    c->Sm.push_back(sm); // reserved above: cannot throw
    if (p->Domain != ManDomain_None) c->AllDomainsNone = 0;
    // Also discards events already flagged for the other maneuvers, so add maneuvers before
    // flagging events.
    ManCtrl_resetEvents(c);
    return idx;
}

void ManCtrl_Delete(tManCtrl *c)
{
    if (c == nullptr) return;
    // The handle owns its machines; pointers to them end with it.
    for (tManSM *sm : c->Sm) ManSM_Delete(sm);
    delete c;
}

void ManCtrl_Reset(tManCtrl *c)
{
    if (c == nullptr) return;
    ManCtrl_resetEvents(c);
    // Active and previous are reset together, so the changed queries return 0 until an update
    // alters something.
    c->ActiveLong = c->ActiveLat = c->PrevLong = c->PrevLat = -1;
    for (tManSM *sm : c->Sm) ManSM_Reset(sm);
}

void ManCtrl_setEvent_StartLifeCycle(tManCtrl *c, int idx)
{
    setEvent(c, &tManCtrl::EvStartLife, idx);
}
void ManCtrl_setEvent_StartCond(tManCtrl *c, int idx)
{
    setEvent(c, &tManCtrl::EvStartCond, idx);
}
void ManCtrl_setEvent_EndCond(tManCtrl *c, int idx)
{
    setEvent(c, &tManCtrl::EvEndCond, idx);
}
void ManCtrl_setEvent_EndReached(tManCtrl *c, int idx)
{
    setEvent(c, &tManCtrl::EvEndReached, idx);
}
void ManCtrl_setEvent_StopLifeCycle(tManCtrl *c, int idx)
{
    setEvent(c, &tManCtrl::EvStopLife, idx);
}

void ManCtrl_resetEvents(tManCtrl *c)
{
    if (c == nullptr) return;
    for (auto ev : {&tManCtrl::EvStartLife, &tManCtrl::EvStartCond, &tManCtrl::EvEndCond,
                    &tManCtrl::EvEndReached, &tManCtrl::EvStopLife})
        std::fill((c->*ev).begin(), (c->*ev).end(), 0);
}

int ManCtrl_updateStates(tManCtrl *c)
{
    if (c == nullptr) return -1;
    // Taken before anything moves, so the changed queries compare the results of two successive
    // updates.
    c->PrevLong = c->ActiveLong;
    c->PrevLat = c->ActiveLat;
    const int n = (int)c->Sm.size();

    // The events of each maneuver, in their fixed order.
    for (int i = 0; i < n; i++) {
        tManSM *sm = c->Sm[i];
        // The saved state must precede the events. Since starts come before ends, a running
        // maneuver cannot end and restart in one update; the restart needs a start event in a
        // later one. Several steps can still chain: life cycle start and start condition together
        // lead from Initial to Running.
        ManSM_saveState(sm);
        if (c->EvStartLife[i]) ManSM_startLifeCycle(sm);
        if (c->EvStartCond[i]) ManSM_startTrig(sm);
        if (c->EvEndCond[i]) ManSM_ParamEvent_EndCond(sm);
        if (c->EvEndReached[i]) ManSM_Event_EndReached(sm);
        if (c->EvStopLife[i]) ManSM_stopLifeCycle(sm);
    }

    if (!c->AllDomainsNone) {
        // The newly started maneuvers: the first one and, where it considers only one domain,
        // its partner of the other domain win; the others are stopped.
        c->Work.clear();
        for (int i = 0; i < n; i++) {
            const tManSM *sm = c->Sm[i];
            // Running and changed means started in this update. Maneuvers without a domain run on
            // their own and take no part in the arbitration.
            if (ManSM_state_isRunning(sm) && ManSM_stateChanged(sm) && !ManSM_domain_isNone(sm))
                c->Work.push_back(i);
        }
        int L = -1, T = -1, partner = -1;
        if (!c->Work.empty()) {
            const int f = c->Work[0];
            const tManSM *fs = c->Sm[f];
            // Searches behind the first entry only, so the lowest suitable index becomes the
            // partner, or -1 if there is none.
            auto firstLater = [&](int (*pred)(const tManSM *)) {
                for (size_t k = 1; k < c->Work.size(); k++)
                    if (pred(c->Sm[c->Work[k]])) return c->Work[k];
                return -1;
            };
            // Example: 0, 1 and 2 start together, 0 and 1 consider only longitudinal, 2 only
            // lateral. Then L = 0 and T = partner = 2, and 1 is stopped by both winners.
            if (ManSM_considerDomain_isOnlyLong(fs)) {
                L = f;
                T = partner = firstLater(ManSM_considerDomain_isOnlyLat);
            } else if (ManSM_considerDomain_isOnlyLat(fs)) {
                T = f;
                L = partner = firstLater(ManSM_considerDomain_isOnlyLong);
            } else if (ManSM_domain_isOnlyLong(fs)) {
                L = f;
            } else if (ManSM_domain_isOnlyLat(fs)) {
                T = f;
            } else {
                L = T = f;
            }
            if (c->Work.size() > 1) {
                for (int m : c->Work) {
                    if (m == L || m == T) continue;
                    ManSM_ParamEvent_SimultanStart(c->Sm[f], c->Sm[m]);
                    // The partner's parameter applies on top: if the first winner's End put the
                    // loser in Standby, a Terminate from the partner still completes it.
                    if (partner >= 0) ManSM_ParamEvent_SimultanStart(c->Sm[partner], c->Sm[m]);
                }
                Log("%s: Maneuvers triggered simultaneously, choose longitudinal maneuver %d and "
                    "lateral maneuver %d\n",
                    c->Name.c_str(), L, T);
            }
        }

        // The winners interrupt the maneuvers that were running already.
        c->Running.clear();
        for (int i = 0; i < n; i++) {
            const tManSM *sm = c->Sm[i];
            // Losers of the simultaneous start have left Running by now, so this list holds only
            // maneuvers started in earlier updates.
            if (ManSM_state_isRunning(sm) && i != L && i != T && !ManSM_domain_isNone(sm))
                c->Running.push_back(i);
        }
        bool dropL = false;
        if (!c->Running.empty()) {
            // The list is not rebuilt between the passes: a maneuver that the lateral winner sent
            // to Standby can still be completed by a Terminate from the longitudinal one.
            if (T != -1 &&
                interruptPass(c, T, ManSM_considerDomain_isOnlyLat(c->Sm[T]) != 0,
                              ManSM_considerDomain_isOnlyLong))
                T = -1;
            // One maneuver holding both domains needs no second pass while L equals T. If it
            // interrupted itself, T is -1 by now, so the pass runs again and drops it from the
            // longitudinal domain too.
            if (L != -1 && L != T &&
                interruptPass(c, L, ManSM_considerDomain_isOnlyLong(c->Sm[L]) != 0,
                              ManSM_considerDomain_isOnlyLat))
                dropL = true;
        }
        // Without a new winner the previous holder stays as long as it still runs. Example: 0 runs
        // and considers only lateral, 1 starts and considers only longitudinal; 0 is spared, so
        // ActiveLong becomes 1 and ActiveLat stays 0.
        if (L != -1 && !dropL)
            c->ActiveLong = L;
        else if (!valid(c, c->ActiveLong) || !ManSM_state_isRunning(c->Sm[c->ActiveLong]))
            c->ActiveLong = -1;
        if (T != -1)
            c->ActiveLat = T;
        else if (!valid(c, c->ActiveLat) || !ManSM_state_isRunning(c->Sm[c->ActiveLat]))
            c->ActiveLat = -1;
    }
    // Events last for one update, including those the state ignored: a start condition flagged in
    // Initial without a life cycle start is lost and must be flagged again.
    ManCtrl_resetEvents(c);
    return 0;
}

int ManCtrl_GetActiveLongManIdx(const tManCtrl *c)
{
    return c ? c->ActiveLong : -1;
}
int ManCtrl_GetActiveLatManIdx(const tManCtrl *c)
{
    return c ? c->ActiveLat : -1;
}
int ManCtrl_ActiveLongManChanged(const tManCtrl *c)
{
    return c && c->ActiveLong != c->PrevLong;
}
int ManCtrl_ActiveLatManChanged(const tManCtrl *c)
{
    return c && c->ActiveLat != c->PrevLat;
}
int ManCtrl_Maneuver_isStandby(const tManCtrl *c, int idx)
{
    return valid(c, idx) && ManSM_state_isStandby(c->Sm[idx]);
}
int ManCtrl_Maneuver_isRunning(const tManCtrl *c, int idx)
{
    return valid(c, idx) && ManSM_state_isRunning(c->Sm[idx]);
}
int ManCtrl_Maneuver_getState(const tManCtrl *c, int idx)
{
    return valid(c, idx) ? c->Sm[idx]->State : -1;
}
int ManCtrl_Maneuver_getExecutionCount(const tManCtrl *c, int idx)
{
    return valid(c, idx) ? c->Sm[idx]->ExecCount : -1;
}
int ManCtrl_allManComplete(const tManCtrl *c)
{
    if (c == nullptr) return 0;
    // A maneuver already in Final does not count as complete, and a handle without maneuvers
    // returns 1.
    for (const tManSM *sm : c->Sm)
        if (!ManSM_state_isComplete(sm)) return 0;
    return 1;
}
int ManCtrl_allManFinal(const tManCtrl *c)
{
    if (c == nullptr) return 0;
    for (const tManSM *sm : c->Sm)
        if (!ManSM_state_isFinal(sm)) return 0;
    return 1;
}
int ManCtrl_GetManeuverCount(const tManCtrl *c)
{
    return c ? (int)c->Sm.size() : -1;
}
