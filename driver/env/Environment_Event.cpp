// Environment events: each event is a maneuver of one maneuver control named "Environment
// Event", so it has the life cycle, execution count and states of a driving maneuver. When its
// start condition holds, the event runs its actions one after the other; an action runs its
// command block every cycle until its end condition holds or its time limit has passed.
// Built in the test-run start thread, stepped in the cycle (allocation-free), removed at the
// end of the test run.
#include "core/dict/DataDict.h"
#include "core/expr/UDF.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment_Internal.h"
#include "driver/manctrl/ManCtrl.h"

#include <cmath>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

enum {
    ActNo_NotRunning = -11, // the event is not running
    ActNo_Outside = -12     // before the first start cycle and after every event is final
};

// What the event quantities point at while no event record exists.
int PhState = 0, PhExecCount = 0, PhActNo = ActNo_Outside;
double PhActTime = 0.0;

// Points the quantities of event i at the record e, or at the placeholders when e is NULL.
void declQuants(int i, tEnvEvent *e)
{
    tDDefault *df = DDefaultCreate("Env.Event.%d.", i);
    DDefStates(DDefInt(df, "State", "", e ? &e->State : &PhState, DDictPlace_None), 5, 0);
    DDefInt(df, "ExecCount", "", e ? &e->ExecCount : &PhExecCount, DDictPlace_None);
    DDefInt(df, "Act.No", "", e ? &e->ActNo : &PhActNo, DDictPlace_None);
    DDefDouble4(df, "Act.Time", "s", e ? &e->ActTime : &PhActTime, DDictPlace_None);
    DDefaultDelete(df);
}

// A command block key; NULL when absent, empty or not compiling (the compiler has said why).
tUDF *compileCmds(tInfo *inf, const char *key, const char *name)
{
    const char **lines = iGetTxtOpt(inf, key);
    if (lines == nullptr) return nullptr;
    bool any = false;
    for (const char **l = lines; *l; l++) any = any || **l;
    tUDF *udf = nullptr;
    if (any && UDF_CompileCmds(&udf, lines, name) < 0) udf = nullptr;
    std::free(lines);
    return udf;
}

// The first failure of an event during the run is logged once; the event goes on as the
// failure leaves it (not started, not ended, without commands).
void warnOnce(tEnvEvent &e, const char *what, int code)
{
    if (e.Warned) return;
    e.Warned = 1;
    LogWarnF(EC_Sim, "Environment, Event %d: %s failed at %.3fs (%s); further failures of "
             "the event are not reported",
             e.EventNo, what, SimCore.Time, UDF_ErrStr(code));
}

// One event's keys under "Env.Event.<i>.": 0 or -1 (logged).
int readEvent(tInfo *inf, tEnvEvents &h, int i)
{
    char pre[64], name[64];
    std::snprintf(pre, sizeof pre, "Env.Event.%d.", i);
    std::snprintf(name, sizeof name, "Environment, Event %d", i);
    const std::string p = pre;
    tEnvEvent &e = h.Event[i];

    const int maxExec = iGetIntOpt(inf, (p + "MaxExec").c_str(), 1);
    const int nAction = iGetIntOpt(inf, (p + "nAction").c_str(), 0);
    if (maxExec <= 0) {
        LogErrF(EC_Init, "%s: Invalid maximum executions (%d)", name, maxExec);
        return -1;
    }
    if (nAction < 0) {
        LogErrF(EC_Init, "%s: Negative number of event actions not allowed (%d)", name, nAction);
        return -1;
    }
    if (nAction == 0) {
        LogErrF(EC_Init, "%s: No event actions defined", name);
        return -1;
    }

    const tManSMParam sm{maxExec, ManDomain_None, ManDomain_None, 0, 0, 0};
    if (ManCtrl_AddManeuver(h.Ctrl, &sm) < 0) {
        LogErrF(EC_Init, "Environment: Failed to add event %d to event controller", i);
        return -1;
    }

    e.Action = new (std::nothrow) tEnvEventAction[nAction]();
    if (e.Action == nullptr) {
        LogErrF(EC_Init, "Event %d: failed to allocate memory for actions", i);
        return -1;
    }
    e.nAction = nAction;
    for (int j = 0; j < nAction; j++) {
        tEnvEventAction &a = e.Action[j];
        a.ActionNo = j;
        a.EventNo = i;
        a.Elapsed = -1.0;
        a.TimeLimit = DBL_MAX;
    }

    for (int j = 0; j < nAction; j++) {
        tEnvEventAction &a = e.Action[j];
        const std::string ap = p + "Action." + std::to_string(j) + ".";
        // a duration: below 0 it would end the action as 0 does, "nan" never
        if (iGetNumIn(inf, (ap + "TimeLimit").c_str(), DBL_MAX, 0, HUGE_VAL, &a.TimeLimit) < 0)
            return -1;
        char condName[64];
        std::snprintf(condName, sizeof condName, "Event %d, Action %d, end condition", i, j);
        if (UDF_CompileKey(&a.EndCond, inf, (ap + "EndCond").c_str(), condName) < 0) {
            LogErrF(EC_Init, "Event %d, Action %d: Invalid end condition", i, j);
            return -1;
        }
        const int nInfoErr = GetInfoErrorCount(), nLogErr = Log_nError;
        const char *type = iGetStrOpt(inf, (ap + "Type").c_str(), "");
        if (std::strncmp(type, "Commands", 8) == 0) {
            a.Type = 1;
            a.Commands = compileCmds(inf, (ap + "Commands").c_str(), "Environment Commands Action");
        } else {
            // A reader that has already complained about the key needs no second message.
            if (nInfoErr == GetInfoErrorCount() && nLogErr == Log_nError)
                LogErrF(EC_Init, "Event %d, Action %d: Unknown Type '%s'", i, j, type);
            return -1;
        }
    }

    char startName[32];
    std::snprintf(startName, sizeof startName, "StartCondEvents%d", i);
    if (UDF_CompileKey(&e.StartCond, inf, (p + "StartCond").c_str(), startName) < 0) {
        LogErrF(EC_Init, "Event %d: Invalid start condition", i);
        return -1;
    }
    e.EventNo = i;
    e.ActTime = -1.0;
    e.ActNo = e.ActCursor = ActNo_Outside;
    return 0;
}

// Every event's fields out of the control.
void copyStates(tEnvEvents &h)
{
    for (int i = 0; i < h.nEvent; i++) {
        h.Event[i].State = ManCtrl_Maneuver_getState(h.Ctrl, i);
        h.Event[i].ExecCount = ManCtrl_Maneuver_getExecutionCount(h.Ctrl, i);
    }
}

// The current action of a running event for this cycle: its commands, then whether it ends.
void stepAction(tEnvEvents &h, tEnvEvent &e, double dt)
{
    int c = e.ActCursor;
    if (c < 0) { // the event has just started
        c = e.ActCursor = e.ActNo = 0;
        e.ActTime = 0.0;
        e.Action[0].Elapsed = 0.0;
        e.Action[0].Started = 0;
    } else if (c == e.ActNo) {
        tEnvEventAction &a = e.Action[c];
        a.Elapsed += dt;
        e.ActTime = a.Elapsed;
    } else { // the cursor moved on to the next action
        e.ActNo = c;
        e.ActTime = 0.0;
        e.Action[c].Elapsed = 0.0;
        e.Action[c].Started = 0;
    }

    tEnvEventAction &a = e.Action[e.ActNo];
    a.Started = 1;
    if (a.Type == 1 && a.Commands != nullptr) {
        if (const int rc = UDF_Eval(a.Commands, nullptr); rc < 0) {
            // Freeing belongs to the main thread: the block is parked until the events go.
            a.Failed = a.Commands;
            a.Commands = nullptr;
            warnOnce(e, "the commands of an action", rc);
        }
    }

    bool ends = a.TimeLimit <= a.Elapsed + 1.5 * dt;
    if (!ends && a.EndCond != nullptr) {
        double v = 0.0;
        const int rc = UDF_Eval(a.EndCond, &v);
        if (rc < 0)
            warnOnce(e, "the end condition of an action", rc);
        else
            ends = v != 0.0;
    }
    if (!ends) return;
    a.Elapsed = 0.0;
    a.Started = 0;
    e.ActCursor = e.ActNo + 1;
    if (e.ActCursor >= e.nAction) {
        e.ActCursor = ActNo_NotRunning;
        ManCtrl_setEvent_EndReached(h.Ctrl, e.EventNo);
    }
}

} // namespace

int Env_Events_New(tInfo *inf)
{
    Env_Events_Delete();

    if (tUDF *settings = compileCmds(inf, "Env.Settings.Commands",
                                     "Environment General Event Settings")) {
        UDF_Eval(settings, nullptr);
        UDF_Free(settings);
    }

    const int n = iGetIntOpt(inf, "Env.nEvent", 0);
    if (n < 0) {
        LogErrF(EC_Init, "Environment: Invalid event definition (nEvent=%d)", n);
        return -1;
    }
    if (n == 0) return 0;

    tEnvEvents *h = new (std::nothrow) tEnvEvents{};
    if (h == nullptr) {
        LogErrF(EC_Init, "Environment: Failed to allocate memory for event handling");
        return -1;
    }
    env.Events = h;
    h->Event = new (std::nothrow) tEnvEvent[n]();
    if (h->Event == nullptr) {
        LogErrF(EC_Init, "Environment: Failed to allocate memory for events");
        Env_Events_Delete();
        return -1;
    }
    h->nEvent = n;
    h->Ctrl = ManCtrl_New("Environment Event");
    if (h->Ctrl == nullptr) {
        LogErrF(EC_Init, "Environment: Failed to allocate memory for event controller");
        Env_Events_Delete();
        return -1;
    }
    for (int i = 0; i < n; i++) declQuants(i, nullptr);

    for (int i = 0; i < n; i++) {
        if (readEvent(inf, *h, i) < 0) {
            Env_Events_Delete();
            return -1;
        }
    }
    for (int i = 0; i < n; i++) declQuants(i, &h->Event[i]);
    return 0;
}

int Env_Events_Calc(double dt)
{
    if (env.Events == nullptr) return 0;
    tEnvEvents &h = *env.Events;

    if (SimCore.State == SCState_StartLastCycle) {
        for (int i = 0; i < h.nEvent; i++) {
            tEnvEvent &e = h.Event[i];
            ManCtrl_setEvent_StartLifeCycle(h.Ctrl, i);
            e.ActNo = e.ActCursor = ActNo_NotRunning;
            e.ActTime = -1.0;
        }
        if (ManCtrl_updateStates(h.Ctrl) < 0) return 0;
        h.Active = 1;
        return 0;
    }
    if (SimCore.State != SCState_Simulate || !h.Active) return 0;

    if (ManCtrl_allManFinal(h.Ctrl)) {
        for (int i = 0; i < h.nEvent; i++) {
            tEnvEvent &e = h.Event[i];
            e.ActNo = e.ActCursor = ActNo_Outside;
            e.ActTime = -1.0;
        }
        copyStates(h);
        h.Active = 0;
        return 0;
    }

    for (int i = 0; i < h.nEvent; i++) {
        tEnvEvent &e = h.Event[i];
        if (e.StartCond == nullptr) {
            ManCtrl_setEvent_StartCond(h.Ctrl, i);
            continue;
        }
        double v = 0.0;
        const int rc = UDF_Eval(e.StartCond, &v);
        if (rc < 0)
            warnOnce(e, "the start condition", rc);
        else if (v != 0.0)
            ManCtrl_setEvent_StartCond(h.Ctrl, i);
    }
    if (ManCtrl_updateStates(h.Ctrl) < 0) return 0;

    for (int i = 0; i < h.nEvent; i++) {
        tEnvEvent &e = h.Event[i];
        if (!ManCtrl_Maneuver_isRunning(h.Ctrl, i)) {
            if (e.ActNo >= 0) {
                e.ActNo = e.ActCursor = ActNo_NotRunning;
                e.ActTime = -1.0;
            }
            continue;
        }
        stepAction(h, e, dt);
    }

    copyStates(h);
    if (ManCtrl_updateStates(h.Ctrl) < 0) return 0;

    if (ManCtrl_allManComplete(h.Ctrl)) {
        for (int i = 0; i < h.nEvent; i++) ManCtrl_setEvent_StopLifeCycle(h.Ctrl, i);
        ManCtrl_updateStates(h.Ctrl);
    }
    return 0;
}

void Env_Events_Delete(void)
{
    tEnvEvents *h = env.Events;
    if (h == nullptr) return;
    for (int i = 0; h->Event != nullptr && i < h->nEvent; i++) {
        tEnvEvent &e = h->Event[i];
        for (int j = 0; j < e.nAction; j++) {
            tEnvEventAction &a = e.Action[j];
            for (tUDF *u : {a.EndCond, a.Commands, a.Failed})
                if (u != nullptr) UDF_Free(u);
        }
        delete[] e.Action;
        e.Action = nullptr;
        e.nAction = 0;
        if (e.StartCond != nullptr) UDF_Free(e.StartCond);
        e.StartCond = nullptr;
        // Nothing may read the freed record through the dictionary.
        declQuants(i, nullptr);
    }
    delete[] h->Event;
    ManCtrl_Delete(h->Ctrl);
    delete h;
    env.Events = nullptr;
}
