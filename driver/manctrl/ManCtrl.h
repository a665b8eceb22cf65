// Maneuver control: one handle holds an ordered list of maneuvers with one state machine each
// (Initial, Standby, Running, Complete, Final). Its owner (the ego maneuver layer, a traffic
// object, the environment events) sets the events of a cycle and calls one update, which moves
// the machines, settles simultaneous starts and interrupts and yields the active longitudinal
// and lateral maneuver. Simulation thread; handles grow at set-up, an update allocates nothing.
#pragma once

// Settings of one maneuver, copied into its state machine by ManCtrl_AddManeuver.
struct tManSMParam {
    int MaxExec;               // how many times the maneuver may run
    int Domain;                // 0 longitudinal and lateral, 1 only long., 2 only lat., 3 none
    int ConsiderDomain;        // 0 all, 1 only longitudinal, 2 only lateral (others: all)
    int TransEndCond;          // 0 "end", 1 "terminate"
    int TransInterrupt;        // 0 "end", 1 "terminate", 2 "self"
    int TransSimultanStart;    // 0 "end", 1 "terminate"
};

enum {
    ManSM_Initial = 0,
    ManSM_Standby = 1,
    ManSM_Running = 2,
    ManSM_Complete = 3,
    ManSM_Final = 4
};

enum {
    ManDomain_Both = 0,
    ManDomain_Long = 1,
    ManDomain_Lat = 2,
    ManDomain_None = 3
};

struct tManSM;
struct tManCtrl;

// ---- handle ----

// A handle without maneuvers (name may be NULL); NULL after logging when out of memory.
tManCtrl *ManCtrl_New(const char *name);
// Appends a maneuver; its index, or -1 (missing handle or settings, out of memory: logged).
int ManCtrl_AddManeuver(tManCtrl *ctrl, const tManSMParam *param);
void ManCtrl_Delete(tManCtrl *ctrl); // NULL allowed
// Every maneuver back to Initial, events cleared, indices -1.
void ManCtrl_Reset(tManCtrl *ctrl);

// Pending events of maneuver idx for the next update; ignored for a bad index or handle.
void ManCtrl_setEvent_StartLifeCycle(tManCtrl *ctrl, int idx);
void ManCtrl_setEvent_StartCond(tManCtrl *ctrl, int idx);
void ManCtrl_setEvent_EndCond(tManCtrl *ctrl, int idx);
void ManCtrl_setEvent_EndReached(tManCtrl *ctrl, int idx);
void ManCtrl_setEvent_StopLifeCycle(tManCtrl *ctrl, int idx);
void ManCtrl_resetEvents(tManCtrl *ctrl);

// Processes the pending events; 0, or -1 for a missing handle.
int ManCtrl_updateStates(tManCtrl *ctrl);

// ---- queries (0 or -1 for a missing handle or a bad index, as noted) ----

int ManCtrl_GetActiveLongManIdx(const tManCtrl *ctrl); // -1 none
int ManCtrl_GetActiveLatManIdx(const tManCtrl *ctrl);  // -1 none
int ManCtrl_ActiveLongManChanged(const tManCtrl *ctrl); // 1 when changed by the last update
int ManCtrl_ActiveLatManChanged(const tManCtrl *ctrl);
int ManCtrl_Maneuver_isStandby(const tManCtrl *ctrl, int idx);
int ManCtrl_Maneuver_isRunning(const tManCtrl *ctrl, int idx);
int ManCtrl_Maneuver_getState(const tManCtrl *ctrl, int idx);          // -1 out of range
int ManCtrl_Maneuver_getExecutionCount(const tManCtrl *ctrl, int idx); // -1 out of range
int ManCtrl_allManComplete(const tManCtrl *ctrl); // 1 also for an empty handle
int ManCtrl_allManFinal(const tManCtrl *ctrl);
int ManCtrl_GetManeuverCount(const tManCtrl *ctrl); // -1 for a missing handle

// ---- one state machine (used by the handle) ----

// A machine in Initial; invalid transition settings become "end" with a warning. NULL without
// settings or memory.
tManSM *ManSM_New(const tManSMParam *param, const char *name);
void ManSM_Delete(tManSM *sm);
void ManSM_Reset(tManSM *sm); // Initial, count 0
void ManSM_saveState(tManSM *sm);
void ManSM_startLifeCycle(tManSM *sm);
void ManSM_startTrig(tManSM *sm);
void ManSM_stopLifeCycle(tManSM *sm);
void ManSM_Event_EndReached(tManSM *sm);
void ManSM_ParamEvent_EndCond(tManSM *sm);
void ManSM_ParamEvent_Interrupt(tManSM *newSm, tManSM *oldSm);
void ManSM_ParamEvent_SimultanStart(tManSM *winner, tManSM *loser);
int ManSM_state_isInitial(const tManSM *sm);
int ManSM_state_isStandby(const tManSM *sm);
int ManSM_state_isRunning(const tManSM *sm);
int ManSM_state_isComplete(const tManSM *sm);
int ManSM_state_isFinal(const tManSM *sm);
int ManSM_stateChanged(const tManSM *sm);
int ManSM_getState(const tManSM *sm);          // -1 for NULL
int ManSM_getExecutionCount(const tManSM *sm); // -1 for NULL
int ManSM_domain_isOnlyLong(const tManSM *sm);
int ManSM_domain_isOnlyLat(const tManSM *sm);
int ManSM_domain_isNone(const tManSM *sm);
int ManSM_considerDomain_isOnlyLong(const tManSM *sm);
int ManSM_considerDomain_isOnlyLat(const tManSM *sm);
int ManSM_Interrupt_isSelf(const tManSM *sm);
