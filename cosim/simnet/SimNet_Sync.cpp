// Distributed simulation: the synchronisation at the top of every cycle. The master decides the
// SimNet state from its own core state and the others' statuses and paces the slaves of its PC
// through their semaphores and those of other PCs through its messages; a slave follows the
// master's state and time, a gateway (mode 3) passes them on to its PC's applications and their
// data back. A step reads the core through the view it is given and asks the core through the
// requests it returns. Main thread; nothing here allocates.

#include "cosim/simnet/SimNet_Internal.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "cosim/simnet/SimNetShM.h"
#include "cosim/simnet/SimNetUDP.h"
#include "cosim/simnet/VKCJob_SimNet.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

constexpr double timeTol = 1e-6; // times closer than this are the same cycle [s]

// What is left [us] of a wait of limit seconds begun at t0: a receive in a waiting loop waits no
// longer, so that the loop's limit holds whatever the socket's time-out (Eth.Timeout) is.
int64_t leftUs(double t0, double limit)
{
    const double left = limit - (SysGetTime() - t0);
    return left > 0 ? static_cast<int64_t>(left * 1e6) : 0;
}

bool stopping(int ns)
{
    return ns >= SCState_End && ns <= SCState_EndLastCycle;
}
bool running(int ns)
{
    return ns == SCState_StartLastCycle || ns == SCState_Simulate || ns == SCState_Pause;
}

void setState(tSimNetRec *r, int st, int *changes)
{
    if (r->State == st)
        return;
    r->State = st;
    ++*changes;
    if (r->Debug == 4)
        Log("%s: SimNet.State = SimNet_State_%s (%d)\n", r->AppStr, SimNet_State_Str(st), st);
}

// The first application taking part (other than the master) whose run ends, or -1.
int stoppedSlave(const tSimNetRec *r)
{
    for (int k = 1; k < r->nEgoVhcls; k++)
        if (r->Roles[k] && stopping(r->App[k].Info.NextState))
            return k;
    return -1;
}

void logStopped(const tSimNetRec *r, int k)
{
    LogErrF(EC_Sim, "%s: Simulation stopped by slave application '%s'.\n", r->AppStr, r->App[k].Name);
    if (r->Mode == SimNet_Mode_ShM) // its own log tells why: the session log shows it
        Log("Right-click to change Session Log.\n");
}

bool overShM(const tSimNetRec *r)
{
    return r->Mode == SimNet_Mode_ShM || r->Mode == SimNet_Mode_ShMEth;
}
bool overUDP(const tSimNetRec *r)
{
    return r->Mode == SimNet_Mode_Eth || r->Mode == SimNet_Mode_ShMEth;
}

// Application k runs on the own PC: it shares the own area.
bool samePC(const tSimNetRec *r, int k)
{
    return k >= 0 && k < r->nEgoVhcls && strcmp(r->App[k].IP, r->App[r->AppID].IP) == 0;
}

// The first simulated cycle of an application over an area: paced like a synchronisation, the
// area's owner (the master of the PC, or its gateway) releasing the applications of the PC only
// once every one of them has left its start's last cycle, where it read the others' start data
// sets (SimNetSM_In); so none of the PC writes its next data set before all have read. It takes
// no message: the others' data sets of this cycle (for the first synchronisation) would replace
// the start data sets its traffic step shows.
bool firstAreaCycle(const tSimNetRec *r, const tSimNetCoreView *c)
{
    return c->NextState == SCState_Simulate && r->CycleCtr == 0 && overShM(r);
}

bool leftStart(const tSimNet_AppInfo &a)
{
    return a.NextState == SCState_Simulate || a.NextState == SCState_Pause ||
           a.State == SCState_Simulate;
}

// A slave has sent its vehicle for the master's synchronisation after the one at time t once its
// status is of time t or later, but for one: a slave that heard of the master's pause just after
// that synchronisation pauses at t itself, its vehicle for the next one not yet simulated (one
// that ran on pauses only at its next synchronisation, its vehicle sent). After the resume the
// master took its old vehicle, the slave still paused.
bool caughtUp(const tSimNet_AppInfo &a, double t)
{
    return a.Time >= t - timeTol && !(a.State == SCState_Pause && a.Time < t + timeTol);
}

// The others' statuses as the master reads them: from the area of its PC and from its messages.
// Only the first read of a call may wait on the socket, at most waitUs (below 0: the socket's
// time-out); the waits measure their own time-outs.
void readOthers(tSimNetRec *r, const tSimNetCoreView *c, int64_t waitUs)
{
    if (overShM(r))
        SimNetSM_ReadAppData(r);
    if (overUDP(r) && !firstAreaCycle(r, c)) SimNetUDP_Process(r, c, waitUs);
}

// After a failed wait: one line for each application taking part that is not ready, naming it,
// where it is reached and what was last heard of it.
template <class tReady>
void logNotReady(const tSimNetRec *r, tReady ready, const char *what)
{
    char desc[400];
    for (int k = 1; k < r->nEgoVhcls; k++)
        if (r->Roles[k] && !ready(r->App[k].Info)) {
            SimNet_DescribePeer(r, k, desc, sizeof desc);
            Log("%s: %s: %s.\n", r->AppStr, what, desc);
        }
}

// Waits until every application taking part satisfies ready, re-reading their statuses; the
// master's state then moves on to next. A stopped slave or the time-out ends the run (the error
// timeoutMsg behind the application's name, then a line for each that is not ready, beginning
// with late: formed only then, the wait allocates nothing); a signal ends it without a word (the
// core ends the run and the program).
enum { WaitAll = 0, WaitStopped = 1, WaitTimeout = 2 };
template <class tReady>
int waitForSlaves(tSimNetRec *r, const tSimNetCoreView *c, tReady ready, double t0, double timeout, int next,
                  const char *timeoutMsg, const char *late, int *changes)
{
    for (;;) {
        if (SimNet_Interrupted()) {
            setState(r, SimNet_State_End, changes);
            return WaitStopped;
        }
        bool all = true;
        for (int k = 1; k < r->nEgoVhcls && all; k++)
            all = !r->Roles[k] || ready(r->App[k].Info);
        const int stopped = stoppedSlave(r);
        if (stopped >= 0) {
            logStopped(r, stopped);
            setState(r, SimNet_State_End, changes);
            return WaitStopped;
        }
        if (all) {
            setState(r, next, changes);
            return WaitAll;
        }
        if (SysGetTime() - t0 > timeout) {
            LogErrF(EC_Sim, "%s: %s", r->AppStr, timeoutMsg);
            logNotReady(r, ready, late);
            setState(r, SimNet_State_End, changes);
            return WaitTimeout;
        }
        usleep(10);
        readOthers(r, c, 0);
    }
}

// paced: a synchronised cycle (the job due or the start's last cycle), in which the slaves of the
// PC are released; a paused run's other cycles only exchange the state.
int master(tSimNetRec *r, const tSimNetCoreView *c, double tNext, bool paced)
{
    int changes = 0;
    // The first read waits for the others' messages, unless their statuses already hold: after
    // a pause the slaves' last messages came while paused, and no further one is on its way.
    bool current = r->State == SimNet_State_Simulate;
    for (int k = 1; k < r->nEgoVhcls && current; k++)
        current = !r->Roles[k] || caughtUp(r->App[k].Info, r->Time);
    // A wait for the slaves that follows counts from here and bounds this first read too, so
    // that its time-out holds whatever the socket's (Eth.Timeout) is.
    const double t0 = SysGetTime();
    const double limit = r->State == SimNet_State_Simulate   ? r->SimParams.TimeoutSimulate
                         : r->State == SimNet_State_StartSim ? r->SimParams.TimeoutStartLastCycle
                                                             : -1;
    readOthers(r, c, current ? 0 : limit >= 0 ? leftUs(t0, limit) : -1);
    const int ns = c->NextState;
    switch (r->State) {
    case SimNet_State_Init:
    case SimNet_State_End: {
        int notReady = ns == SCState_Idle || (ns >= SCState_Start && ns <= SCState_StartSim) ? -1 : 0;
        for (int k = 1; k < r->nEgoVhcls && notReady < 0; k++)
            if (r->App[k].Info.NextState != SCState_Idle)
                notReady = k;
        if (notReady < 0)
            setState(r, SimNet_State_Idle, &changes);
        else if (r->Debug == 2 && r->State == SimNet_State_End && c->CycleNo % 1000 == 0)
            Log("%s: Waiting for SimNet Idle (%d)!\n", r->AppStr, notReady);
        break;
    }
    case SimNet_State_Idle: {
        bool fallBack = false;
        for (int k = 1; k < r->nEgoVhcls; k++)
            fallBack |= r->App[k].Info.NextState == SCState_Unknown || r->App[k].Info.NextState == SCState_Init;
        if (fallBack) {
            setState(r, SimNet_State_Init, &changes);
        } else if (r->StartHandshake == 2) {
            setState(r, SimNet_State_StartSim, &changes);
            r->SimParams.StartCycleNo = c->CycleNo;
            if (overShM(r))
                SM_SimNet_SyncReset(r->ShM); // no release of an earlier run is left
            else
                r->StartHandshake = 0; // the start data go in this call's message
        }
        break;
    }
    case SimNet_State_StartSim:
        if (ns == SCState_StartLastCycle) {
            r->Time = 0;
            (void)waitForSlaves(
                r, c, [](const tSimNet_AppInfo &a) { return a.NextState == SCState_StartLastCycle; }, t0,
                r->SimParams.TimeoutStartLastCycle, SimNet_State_Simulate,
                "Synchronized start of simulation failed!", "Not at its start's last cycle", &changes);
        } else if (stopping(ns)) {
            setState(r, SimNet_State_End, &changes);
        }
        break;
    case SimNet_State_Simulate:
        if (stopping(ns)) {
            setState(r, SimNet_State_End, &changes);
        } else if (ns == SCState_Pause) {
            setState(r, SimNet_State_Pause, &changes);
        } else if (firstAreaCycle(r, c)) {
            // The first simulated cycle: every slave of the PC has left its start's last cycle, so
            // it has read the start data sets before anybody of the PC writes the next one; the
            // applications of another PC their gateway paces so.
            (void)waitForSlaves(
                r, c, [r](const tSimNet_AppInfo &a) { return !samePC(r, a.AppID) || leftStart(a); },
                t0, r->SimParams.TimeoutSimulate, SimNet_State_Simulate,
                "Timeout during synchronization with other applications!",
                "Not out of its start's last cycle", &changes);
        } else {
            const double t = r->Time;
            (void)waitForSlaves(
                r, c, [t](const tSimNet_AppInfo &a) { return caughtUp(a, t); }, t0,
                r->SimParams.TimeoutSimulate,
                SimNet_State_Simulate,
                "Timeout during synchronization with other applications!", "Behind the time of the synchronisation",
                &changes);
            if (r->State == SimNet_State_Simulate)
                r->Time = tNext;
        }
        break;
    case SimNet_State_Pause: {
        const int stopped = stoppedSlave(r);
        if (stopping(ns)) {
            setState(r, SimNet_State_End, &changes);
        } else if (stopped >= 0) {
            logStopped(r, stopped);
            setState(r, SimNet_State_End, &changes);
        } else if (ns == SCState_Simulate) {
            setState(r, SimNet_State_Simulate, &changes);
        }
        break;
    }
    default:
        LogErrF(EC_Sim, "%s: Unknown SimNet state!", r->AppStr);
        break;
    }
    if (overShM(r)) {
        if (r->Mode == SimNet_Mode_ShMEth && running(ns)) {
            SimNetSM_ReadVhclData(r); // the PC's vehicles for the other PCs
            SimNetSM_WriteSim(r, c);     // and theirs, with the master's, for the PC
        }
        SimNetSM_WriteSync(r, changes);
    }
    if (overUDP(r) && !firstAreaCycle(r, c)) {
        // Out of a run an unchanged state is sent now and then only while not all are idle, so
        // that a slave that starts late learns it.
        if (changes || running(ns) || (r->State == SimNet_State_Init && (r->IdleSends++ & 255) == 0))
            SimNetUDP_SendOwn(r, c);
    }
    // Release the slaves of the PC; also once when the run ends, or a slave that ran ahead to
    // its next synchronisation would wait for a release that never comes.
    // A pause posts nothing: the slaves' waits and the master's releases stay one for one.
    if (overShM(r) && ((running(ns) && paced) || (changes && r->State == SimNet_State_End)))
        SM_SimNet_Sync(r->ShM, 0);
    return changes;
}

// A gateway (mode 3) between its PC's applications and the master: their statuses and, while
// running, their vehicles go to the master whenever one of them advanced, the own status when
// the output step changed it. first: the first pass of this call.
void gatewayForward(tSimNetRec *r, const tSimNetCoreView *c, bool first)
{
    if (r->State == SimNet_State_Idle)
        return;
    if (SimNetSM_ReadAppData(r)) {
        if (running(c->NextState))
            SimNetSM_ReadVhclData(r);
        SimNetUDP_SendOwn(r, c);
        r->StatusChanged = 0;
        usleep(10);
        return;
    }
    if (first && (c->NextState == SCState_StartLastCycle || c->State == SCState_StartLastCycle))
        SimNetSM_ReadVhclData(r);
    if (r->StatusChanged) {
        SimNetUDP_SendOwn(r, c);
        r->StatusChanged = 0;
        usleep(10);
    }
}

// A gateway's first simulated cycle: the applications of its PC have left their start's last
// cycle, where they read the start data sets, before it releases them into this one (the
// master does so for its own PC); their statuses go on to the master meanwhile. A time-out stops
// the own run.
void gatewayFirstCycle(tSimNetRec *r, const tSimNetCoreView *c, tSimNetSyncReq *req)
{
    const int own = static_cast<int>(r->AppID);
    auto ready = [r, own](int k) {
        const tSimNet_AppInfo &a = r->App[k].Info;
        return k == own || !r->Roles[k] || !samePC(r, k) || leftStart(a) || stopping(a.NextState);
    };
    const double t0 = SysGetTime();
    for (;;) {
        bool all = true;
        for (int k = 0; k < r->nEgoVhcls && all; k++) all = ready(k);
        if (all) return;
        if (SimNet_StarterGone()) {
            req->ShutDown = 1;
            return;
        }
        if (SysGetTime() - t0 > r->SimParams.TimeoutSimulate) {
            LogErrF(EC_Sim, "%s: Timeout during synchronization with other applications!",
                    r->AppStr);
            char desc[400];
            for (int k = 0; k < r->nEgoVhcls; k++)
                if (!ready(k)) {
                    SimNet_DescribePeer(r, k, desc, sizeof desc);
                    Log("%s: %s: %s.\n", r->AppStr, "Not out of its start's last cycle", desc);
                }
            req->Stop = 1;
            return;
        }
        usleep(10);
        gatewayForward(r, c, false);
    }
}

// A slave over shared memory waits for the master's release of this cycle. A master that
// paused before it got there releases nothing until it resumes: the wait ends on its state
// Pause (the slave pauses in this cycle and synchronises it again when it resumes). 1 released
// or the master paused or ended, 0 the application that started this one has ended or a signal
// ends this one, -1 timed out.
int waitRelease(tSimNetRec *r, double wait)
{
    constexpr double slice = 0.01; // [s] between looks at the master's state
    const double t0 = SysGetTime();
    for (;;) {
        if (SM_SimNet_Sync(r->ShM, slice) == 1)
            return 1;
        if (SimNet_StarterGone() || SimNet_Interrupted())
            return 0;
        SimNetSM_ReadStateTime(r);
        if (r->State != SimNet_State_Simulate && r->State != SimNet_State_StartSim)
            return 1;
        if (SysGetTime() - t0 > wait)
            return -1;
    }
}

// The cycle of a resume is simulated: it counts as the Simulate cycles do, and when it is due it
// is the synchronisation the pause cut short, made now (the master's release over shared
// memory, its time over UDP). false when that fails or the master paused again.
bool resumeCycle(tSimNetRec *r, const tSimNetCoreView *c, double wait)
{
    r->CycleCtr++;
    if (VKCJob_SimNet_DoJob(r->SimIn, static_cast<uint32_t>(r->CycleCtr), 0, nullptr, nullptr) != VKCJob_DoSomething)
        return true;
    if (r->Mode == SimNet_Mode_ShM) {
        if (waitRelease(r, wait) != 1)
            return false;
        SimNetSM_ReadStateTime(r);
        return r->State == SimNet_State_Simulate;
    }
    const double tNext = c->Time + c->DeltaT, t0 = SysGetTime();
    while (r->State == SimNet_State_Simulate && tNext > r->Time + timeTol) {
        if (SysGetTime() - t0 > wait)
            return false;
        usleep(10);
        if (r->Mode == SimNet_Mode_ShMEth)
            gatewayForward(r, c, false);
        SimNetUDP_Process(r, c, leftUs(t0, wait));
    }
    return r->State == SimNet_State_Simulate;
}

int slave(tSimNetRec *r, const tSimNetCoreView *c, double tNext, bool paced, tSimNetSyncReq *req)
{
    const int before = r->State, ns = c->NextState, own = static_cast<int>(r->AppID);
    // The master holds the start's last cycle up to its start time-out: a slave waits as long
    // and a little longer before it gives up on a master that went away.
    const double wait = std::fmax(r->SimParams.TimeoutStartLastCycle, r->SimParams.TimeoutSimulate) + 1.0;
    if (r->Mode == SimNet_Mode_ShM && running(ns) && ns != SCState_Pause && paced) {
        const int released = waitRelease(r, wait);
        if (released == 0) { // its master has gone: the program ends (the next step says why)
            req->ShutDown = 1;
            return 0;
        }
        if (released < 0) {
            LogErrF(EC_Sim, "%s: Timeout during synchronization with other applications!", r->AppStr);
            req->Stop = 1;
            return 0;
        }
    }
    const double t0 = SysGetTime();
    for (bool first = true;; first = false) {
        if (r->Mode == SimNet_Mode_ShMEth) {
            gatewayForward(r, c, first);
            if (!firstAreaCycle(r, c)) SimNetUDP_Process(r, c, leftUs(t0, wait));
        } else if (r->Mode == SimNet_Mode_ShM) {
            SimNetSM_ReadStateTime(r);
        } else {
            SimNetUDP_Process(r, c, leftUs(t0, wait));
        }
        SimNetMsgs_Log(&r->Msgs, EC_Sim, &r->PeerFaults);
        SimNetMsgs_Clear(&r->Msgs);
        bool stay = false; // over UDP: the master's next message is awaited
        switch (r->State) {
        case SimNet_State_Init:
            r->LastStartCycle = -1;
            break;
        case SimNet_State_Idle:
        case SimNet_State_End:
            break;
        case SimNet_State_StartSim:
            if (ns == SCState_StartLastCycle) {
                if (overUDP(r))
                    stay = true;
                else
                    LogErrF(EC_Sim, "%s: Error during synchronization with other applications!", r->AppStr);
            } else if (ns == SCState_Idle && r->Roles[own] && r->Mode != SimNet_Mode_Off &&
                       r->SimParams.TestRun.Cfg != 0 &&
                       static_cast<int64_t>(r->SimParams.StartCycleNo) != r->LastStartCycle) {
                r->LastStartCycle = r->SimParams.StartCycleNo;
                if (r->Debug)
                    Log("%s: Starting Sim Net Test Run '%s'.\n", r->AppStr, r->SimParams.TestRun.Name);
                req->Start = 1;
            }
            break;
        case SimNet_State_Simulate:
            // The master resumed: so does a slave it paused.
            if (ns == SCState_Pause)
                req->Resume = 1;
            else if (ns == SCState_Simulate) {
                if (tNext > r->Time + timeTol)
                    stay = overUDP(r);
                else if (std::fabs(tNext - r->Time) >= 1.0)
                    LogErrF(EC_Sim, "%s: Error during synchronization with other applications!", r->AppStr);
            }
            break;
        case SimNet_State_Pause:
            if (ns == SCState_Simulate && r->Time - c->Time < timeTol) {
                req->Pause = 1;
                r->CycleCtr--; // the core pauses in this cycle instead of simulating it
            }
            break;
        case SimNet_State_Shutdown:
            req->ShutDown = 1;
            break;
        default:
            LogErrF(EC_Sim, "%s: Unknown SimNet state!", r->AppStr);
            break;
        }
        if (!stay)
            break;
        if (SimNet_StarterGone()) {
            req->ShutDown = 1;
            break;
        }
        if (SysGetTime() - t0 > wait) {
            LogErrF(EC_Sim, "%s: Timeout during synchronization with other applications!", r->AppStr);
            char desc[400];
            SimNet_DescribePeer(r, 0, desc, sizeof desc);
            Log("%s: Waiting for the master: %s.\n", r->AppStr, desc);
            req->Stop = 1;
            break;
        }
        if (r->Mode != SimNet_Mode_ShMEth)
            usleep(10);
    }
    if (r->Mode == SimNet_Mode_ShMEth && firstAreaCycle(r, c) &&
        r->State == SimNet_State_Simulate && !req->Stop && !req->ShutDown)
        gatewayFirstCycle(r, c, req);
    if (req->Resume && !resumeCycle(r, c, wait)) {
        req->Resume = 0;
        r->CycleCtr--;
        if (SimNet_StarterGone()) {
            req->ShutDown = 1;
        } else if (r->State == SimNet_State_Simulate) { // not paused again: the master went away
            LogErrF(EC_Sim, "%s: Timeout during synchronization with other applications!", r->AppStr);
            req->Stop = 1;
        }
    }
    if (r->Mode == SimNet_Mode_ShMEth) {
        // The master's state, time and data for the applications of the PC, then their release.
        if (running(ns))
            SimNetSM_WriteSim(r, c);
        SimNetSM_WriteSync(r, r->State != before);
        if (running(ns) && paced)
            SM_SimNet_Sync(r->ShM, 0);
    }
    if (r->State != before && r->Debug == 4)
        Log("%s: SimNet.State = SimNet_State_%s (%d)\n", r->AppStr, SimNet_State_Str(r->State), r->State);
    return r->State != before;
}

} // namespace

int SimNet_SyncStep(tSimNetRec *r, const tSimNetCoreView *c, tSimNetSyncReq *req)
{
    *req = tSimNetSyncReq{};
    const int ns = c->NextState;
    const bool isMaster = r->AppType == SimNet_AppType_Master;
    // Only a distributed run is synchronised: the master's hand-over says so, a slave's role.
    if (r->AppType == SimNet_AppType_None || ns < SCState_Idle ||
        (isMaster && (r->Mode == SimNet_Mode_Off || r->SimParams.TestRun.Cfg == 0) && ns > SCState_Idle) ||
        (!isMaster && !r->Roles[r->AppID] && ns > SCState_Idle))
        return 0;
    if (ns == SCState_StartLastCycle && r->Debug) {
        char hms[16];
        const time_t now = time(nullptr);
        tm lt;
        localtime_r(&now, &lt);
        strftime(hms, sizeof hms, "%H:%M:%S", &lt);
        Log("%s: Entered last cycle before Simulation starts (%s)\n", r->AppStr, hms);
    }
    double tNext = 0;
    if (ns == SCState_Simulate) {
        r->CycleCtr++;
        tNext = c->State == SCState_Simulate ? c->Time + c->DeltaT : 0;
    }
    bool paced = true;
    if (ns == SCState_Simulate || ns == SCState_Pause) {
        const int due = VKCJob_SimNet_DoJob(r->SimIn, static_cast<uint32_t>(r->CycleCtr), 0, nullptr, nullptr);
        // The first simulated cycle over an area is paced as well (SimNetSM_In).
        paced = due == VKCJob_DoSomething || firstAreaCycle(r, c);
        // A paused cycle counter stays where it is, so the job would never fall due while paused:
        // a pause, its start and its end exchange the state in every cycle, or nobody would learn
        // of the master's pause or resume.
        const bool pause = ns == SCState_Pause || r->State == SimNet_State_Pause;
        if (!paced && !pause) {
            if (due < 0)
                LogErrF(EC_Sim, "%s: Error during data exchange with other applications!", r->AppStr);
            if (r->UserSync)
                r->UserSync(r->UserSyncData);
            return 0;
        }
    }
    // A synchronised cycle: the first receive waits for the others' message; paused cycles never.
    if (r->Mode == SimNet_Mode_Eth && paced && (ns == SCState_Simulate || ns == SCState_Pause)) {
        if (!SimNetUDP_IsBlock(r->UDP))
            SimNetUDP_SetBlock(r->UDP, r->SimParams.EthTimeout, 0);
    } else if (r->Mode == SimNet_Mode_Eth && SimNetUDP_IsBlock(r->UDP)) {
        SimNetUDP_SetNonBlock(r->UDP);
    }
    const int changes = isMaster ? master(r, c, tNext, paced) : slave(r, c, tNext, paced, req);
    const int own = static_cast<int>(r->AppID);
    if (r->State == SimNet_State_End && ((ns >= SCState_Start && ns <= SCState_Simulate) || ns == SCState_Pause))
        req->Stop = 1;
    if (r->UserSync)
        r->UserSync(r->UserSyncData);
    if (r->State != SimNet_State_StartSim)
        r->StartDataRead = 0;
    if (ns == SCState_Idle && r->State == SimNet_State_Idle)
        r->Roles[own] = 0;
    return changes;
}
