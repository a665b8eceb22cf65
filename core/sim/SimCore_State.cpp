// Simulation state machine: requests write SimCore.NextState, the main loop applies them once per
// cycle (SimCore_State_Switch) before any model runs, and runs each state's work
// (SimCore_State_Work). Test-run start and end run in threads of kinds Sim_Start and Sim_End,
// or inline; accelerated mode also watches the GUI connection and hanging threads. Main thread.
#include "core/sim/SimCore_Anim.h"
#include "core/sim/SimCore_GPUClients.h"
#include "core/sim/SimCore_Main.h"
#include "core/sim/SimCore_TestRun.h"
#include "core/sim/SimCore_Zid.h"

#include "core/cycle/TCPU.h"
#include "core/dict/DataDict.h"
#include "core/expr/QuantAudit.h"
#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "core/rt/VKThread.h"
#include "core/store/DStore.h"
#include "zid/Zids.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

const char *const StateNames[] = {
    "Unknown",  "Init",           "Idle",         "Start",    "StartWait",  "StartWaitAnim",
    "StartSim", "StartLastCycle", "Simulate",     "End",      "EndIdleGet", "EndIdleSet",
    "EndClean", "EndWait",        "EndLastCycle", "ShutDown", "Pause",      "NumStates"};

constexpr double kGuiCheckInterval = 1.23; // watchdog period [s of TimeWC]
constexpr double kStartThreadGrace = 0.1;  // beyond StartTimeLimit before the start is cancelled
constexpr double kCancelledStartWait = 2;  // for a cancelled start thread to end [s, wall clock]

// Kept across cycles by the loop's state work.
int RampingDone;       // the ramp-up of StartSim is complete
int64_t SavedSizeLast; // result-file size last seen during EndIdleGet
double GuiLastCheck;   // TimeWC of the last watchdog check
int GuiStartedBy = -1; // -1 undecided, 0 no, 1 the GUI started the program
int GuiWasUp;          // the GUI client was seen up

// The start thread's function runs: set before the thread is made, cleared by the thread as its
// function returns or is unwound by a cancel (a cancelled thread runs on to its next cancellation
// point).
std::atomic<bool> StartRunning{false};
double StartCancelledAt = -1; // SysGetTime() of the start thread's cancel, -1 none

bool logState()
{
    return simCore.LogFlags[SCLog_SCState] != 0;
}

// Writes a request directly, with the trace line of the state log flag.
void request(int state)
{
    SimCore.NextState = state;
    if (logState()) Log("SCState: SimCore.NextState := %s\n", SimCore_State_Str(state));
}

bool between(int state, int lo, int hi)
{
    return state >= lo && state <= hi;
}

// States in which a run can be stopped: Start up to Simulate, and Pause.
bool stoppable(int state)
{
    return between(state, SCState_Start, SCState_Simulate) || state == SCState_Pause;
}

double timeInState()
{
    return static_cast<double>(SimCore.CycleCount - simCore.StateEntryCycle) * SimCore.DeltaT;
}

// ---- application steps (defaults when main installed none) ----

int appCalc(double dt)
{
    return SimCore_App.TestRun_Calc ? SimCore_App.TestRun_Calc(dt) : 0;
}

void userCalc(double dt)
{
    if (SimCore_App.User_Calc) SimCore_App.User_Calc(dt);
}

void runStart()
{
    if (SimCore_App.TestRun_Start) {
        SimCore_App.TestRun_Start(nullptr);
        return;
    }
    // Without an application the start has nothing to build and succeeds at once.
    SimCore.StartOK = 1;
    if (SimCore.NextState == SCState_Start || SimCore.NextState == SCState_StartWait)
        request(SCState_StartWaitAnim);
    SimCore.StartThreadActive = 0;
}

void runEnd()
{
    if (SimCore_App.TestRun_End) SimCore_App.TestRun_End(nullptr);
    SimCore.EndThreadActive = 0;
}

void *startThread(void *)
{
    struct tRunning {
        ~tRunning() { StartRunning = false; }
    } running;
    runStart();
    return nullptr;
}

void *endThread(void *)
{
    runEnd();
    return nullptr;
}

// Ignition off through the maneuver layer's output: operator active, target operation state 0.
void ignitionOff()
{
    tDDictEntry *active = DDictGetEntry("DM.OperatorActive");
    tDDictEntry *target = DDictGetEntry("DM.OperationState_trg");
    if (active && active->GetFunc(active->Var) == 0.0) active->SetFunc(1.0, active->Var);
    if (target) target->SetFunc(0.0, target->Var);
}

void cancelThread(int kind)
{
    const bool start = kind == VKTh_SimStart;
    const bool active = VKTh_isActive(kind) != 0;
    if (logState())
        Log(active ? "SCState: Cancel %s thread\n"
                   : "SCState: Cancel %s thread (no thread found)\n",
            start ? "SimStart" : "SimEnd");
    if (active) {
        if (SimCore.ShutdownReq != 2)
            LogWarnF(EC_Init, "%s thread cancelled (timeout), program restart recommended",
                     start ? "SimStart" : "SimEnd");
        VKTh_Cancel(kind);
    }
    if (start)
        SimCore.StartThreadActive = 0;
    else
        SimCore.EndThreadActive = 0;
}

// Whether the start thread has ended, so that the state after the start may follow: it is given
// its time (limit, of time in the state) to end by itself, then cancelled, and then given
// kCancelledStartWait to be gone. Left running, it went on building the models that the end or
// the shutdown deletes. True also when no start thread runs.
bool startThreadEnded(double limit)
{
    if (!StartRunning) {
        StartCancelledAt = -1;
        return true;
    }
    if (StartCancelledAt < 0) {
        if (timeInState() <= limit) return false;
        cancelThread(VKTh_SimStart);
        StartCancelledAt = SysGetTime();
        return false;
    }
    if (SysGetTime() - StartCancelledAt <= kCancelledStartWait) return false;
    StartCancelledAt = -1;
    return true;
}

// Accelerated mode: a GUI that started the program and went away shuts the program down.
void guiWatchdog()
{
    if (SimCore.TimeWC - GuiLastCheck < kGuiCheckInterval) return;
    GuiLastCheck = SimCore.TimeWC;
    const int s = SimCore.State;
    if (!between(s, SCState_Idle, SCState_EndLastCycle) && s != SCState_Pause) return;
    if (GuiStartedBy < 0) {
        const char *session = getenv("VK_SESSION");
        GuiStartedBy = session != nullptr &&
                       (SimCore.Identifier == nullptr || SimCore.Identifier[0] == '\0') &&
                       SimCore.SimNetRole <= 0;
    }
    if (!GuiStartedBy) return;
    const int gui = _GuiCmd_GetGuiClient();
    if (gui > 0 && ZidsClientUp(gui)) {
        GuiWasUp = 1;
    } else if (GuiWasUp) {
        GuiWasUp = 0;
        if (SimCore.ShutdownReq != 2) {
            Log("Connection to GUI lost, initiate shutdown\n");
            LogSpecial(0, "SHUTDOWN", "Automatic Vantorix shutdown initiated\n");
            SimCore_Initiate_Shutdown(1, nullptr, nullptr, nullptr, nullptr);
        }
    }
}

// Accelerated mode with nothing requested: shut-down progress and thread timeouts.
void timeouts()
{
    const int s = SimCore.State;
    if (SimCore.ShutdownReq != 0) {
        if (s == SCState_StartWait) {
            // The start thread builds the models that the shutdown deletes: it is given its time
            // limit, as without a shutdown (a signal ends its reads and waits early), and the
            // loop goes on when it has ended. Cancelled at once, it went on building them until
            // its next cancellation point while the shutdown deleted them.
            if (startThreadEnded(SimCore.StartTimeLimit + kStartThreadGrace))
                request(SCState_EndLastCycle);
        } else if (between(s, SCState_StartWaitAnim, SCState_Simulate) || s == SCState_Pause) {
            // A paused run is ended like a running one; left alone it would never shut down.
            if (SimCore.ShutdownQuick) SimCore.GetIdleSkip = 1;
            request(SCState_End);
        } else if (s == SCState_EndIdleGet) {
            request(SCState_EndIdleSet);
        } else if (s == SCState_End) {
            if (SimCore.ShutdownState == SCState_End &&
                startThreadEnded(SimCore.StartTimeLimit + kStartThreadGrace))
                request(SCState_EndLastCycle);
        } else if (s == SCState_EndWait) {
            // The end thread deletes the models: cancelled in the middle (a shutdown asked for
            // while it ran), it left them half deleted for the shutdown's own deletes, which
            // freed them a second time. It is given its time limit, as without a shutdown.
            if (VKTh_isActive(VKTh_SimEnd) && timeInState() > simCore.SimEndTimeLimit)
                cancelThread(VKTh_SimEnd);
        } else if (s == SCState_Idle) {
            request(SCState_ShutDown);
        }
        return;
    }
    if (s == SCState_StartWait) {
        // a thread that ended by itself requested the next state; one cancelled did not
        if ((StartRunning || StartCancelledAt >= 0) &&
            startThreadEnded(SimCore.StartTimeLimit + kStartThreadGrace))
            request(SCState_End);
    } else if (s == SCState_EndWait) {
        if (VKTh_isActive(VKTh_SimEnd) && timeInState() > simCore.SimEndTimeLimit)
            cancelThread(VKTh_SimEnd);
    }
}

// Stores a copy of text in *field unless it holds the same text already.
void setText(char **field, const char *text)
{
    if (*field != nullptr && strcmp(*field, text) == 0) return;
    char *copy = strdup(text);
    if (copy == nullptr) return;
    free(*field);
    *field = copy;
}

bool missing(const char *text)
{
    return text == nullptr || text[0] == '\0' || text[0] == '\n';
}

// ---- work of the states with more than one step ----

void workStart(double dt)
{
    SimCore_TestRun_Prepare();
    RampingDone = 0;
    SimCore.RampUpFinal = 0; // the full ramp-up step has not run for this start yet
    userCalc(dt);
    request(SCState_StartWait);
    if (!SimCore.BatchMode && VKTh_AttribGet(VKTh_SimStart, VKTh_Attr_MultiThread)) {
        SimCore.StartThreadActive = 1;
        StartRunning = true;
        StartCancelledAt = -1;
        const int rc = VKTh_Create(VKTh_SimStart, startThread);
        if (rc != 0) {
            LogErrF(EC_General, "Can't create SimStart thread (err %d, %s)", rc, strerror(errno));
            SimCore.StartThreadActive = 0;
            StartRunning = false;
        }
    } else {
        runStart();
    }
}

void workStartWaitAnim(double dt)
{
    userCalc(dt);
    if (SimCore.TimeWC > SimCore.AnimWaitEnd) {
        if (SimCore_GPUSensor_AllReady()) {
            request(SCState_StartSim);
        } else {
            SimCore_GPUSensor_LogTimeOut();
            request(SCState_End);
        }
    } else if (SimCore_GPUSensor_AllReady() && SimCore_AnmWait_NoneRegistered()) {
        request(SCState_StartSim);
    }
}

void workStartSim(double dt)
{
    if (!RampingDone) {
        const int e0 = Log_nError;
        userCalc(dt);
        RampingDone = SimCore_App.User_TestRun_RampUp ? SimCore_App.User_TestRun_RampUp(dt) : 1;
        if (RampingDone && !(SimCore_TestRun_RampUp() &&
                             (!SimCore_CoSim.ADTF_IsReady || SimCore_CoSim.ADTF_IsReady())))
            RampingDone = 0;
        if (Log_nError != e0) request(SCState_End);
    } else {
        SimCore.RampUpFinal = 1;
        if (appCalc(dt) < 0) request(SCState_End);
        if (SimCore_CoSim.ADASRP_CheckReady) SimCore_CoSim.ADASRP_CheckReady();
    }
    if (SimCore.NextState != SCState_StartSim) return;
    if (RampingDone && SimCore.RampUpFinal) {
        request(SCState_StartLastCycle);
    } else if (SimCore.TimeWC - SimCore.StartTimeWC > SimCore.StartTimeLimit) {
        LogErrF(EC_General, "Start hasn't finished within %g seconds. Test Run aborted.",
                SimCore.StartTimeLimit);
        request(SCState_End);
    }
}

void workStartLastCycle(double dt)
{
    if (appCalc(dt) < 0) {
        request(SCState_End);
    } else if (SimCore_App.User_TestRun_Start_Finalize &&
               SimCore_App.User_TestRun_Start_Finalize() < 0) {
        SimCore_TestRun_Start_Finalize();
        request(SCState_End);
    } else if (SimCore_TestRun_Start_Finalize() < 0) {
        request(SCState_End);
    } else {
        SimCore_SyncVDS_Restart();
        SimCore_GPUSensor_Restart();
        request(SimCore.TAccel > 0.01 ? SCState_Simulate : SCState_Pause);
        SimCore.VhclReconfig = 0;
    }
    TCPU_StartStats(SimCore.TCPU);
}

void workEnd(double dt)
{
    if (SimCore.StartThreadActive) return;
    SimCore.EndTimeWC = SimCore.TimeWC;
    SavedSizeLast = 0;
    TCPU_StopStats(SimCore.TCPU);
    userCalc(dt);
    if (SimCore_App.User_TestRun_End_First) SimCore_App.User_TestRun_End_First();
    if (AppStartInfo.Snapshot && SimCore_App.Vhcl_Snapshot_Take) SimCore_App.Vhcl_Snapshot_Take();
    QuantAudit_Finish();
    if (!SimCore.StartOK)
        request(SCState_EndClean);
    else
        request(SimCore.GetIdleSkip ? SCState_EndIdleSet : SCState_EndIdleGet);
    if (SimCore.StartErrCount < Log_nError) ignitionOff();
    if (Log_TriggerSave && SimCore.msHistory > 0)
        DStoreSaveBegin(SimCore.DStore, SimCore.msHistory, 0);
    if (SimCore.DStore && DStoreActive(SimCore.DStore)) DStoreSaveEnd(SimCore.DStore, 0);
}

void workEndIdleGet(double dt)
{
    const int r = appCalc(dt);
    if (r < 0) request(SCState_EndIdleSet);
    if (SimCore.TimeWC - SimCore.EndTimeWC - SimCore.GetIdleProgress > SimCore.GetIdleTimeLimit) {
        LogErrF(EC_General,
                "Couldn't get idle within %g seconds. GetIdle aborted, ignition switched off.",
                SimCore.GetIdleTimeLimit);
        ignitionOff();
        if (SimCore.DStore) DStoreSaveEnd(SimCore.DStore, 1);
        request(SCState_EndIdleSet);
    }
    const int idleFromManeuver = r == 3;
    const int idle = SimCore_App.User_Check_IsIdle ? SimCore_App.User_Check_IsIdle(idleFromManeuver)
                                                   : idleFromManeuver;
    if (!idle) return;
    int64_t bufSize = 0, buffered = 0, written = 0;
    int rate = 0, busy = 0;
    if (SimCore.DStore)
        DStoreExtSaveStatus(SimCore.DStore, &bufSize, &buffered, &written, &rate, &busy);
    if (!busy) {
        request(SCState_EndIdleSet);
    } else if (written != SavedSizeLast) {
        SavedSizeLast = written;
        SimCore.GetIdleProgress = SimCore.TimeWC - SimCore.EndTimeWC;
    }
}

void workEndClean(double dt)
{
    userCalc(dt);
    request(SCState_EndWait);
    if (VKTh_AttribGet(VKTh_SimEnd, VKTh_Attr_MultiThread)) {
        SimCore.EndThreadActive = 1;
        const int rc = VKTh_Create(VKTh_SimEnd, endThread);
        if (rc != 0) {
            LogErrF(EC_General, "Can't create end thread (returns %d, %s)", rc, strerror(errno));
            SimCore.EndThreadActive = 0;
        }
    } else {
        runEnd();
    }
}

void workEndLastCycle(double dt)
{
    userCalc(dt);
    if (!SimCore.ExitRequest && !SimCore.BatchMode) {
        request(SCState_Idle);
        SimCore_Zid_SetStateInfo("Idle");
    } else {
        request(SCState_ShutDown);
    }
}

} // namespace

void simCore_State_Reset()
{
    RampingDone = 0;
    SavedSizeLast = 0;
    GuiLastCheck = 0;
    GuiStartedBy = -1;
    GuiWasUp = 0;
    StartCancelledAt = -1;
}

const char *SimCore_State_Str(int state)
{
    if (state < 0 || state > SCState_Count) return "";
    return StateNames[state];
}

const char *SimCore_CurrentState_Str(void)
{
    return SimCore_State_Str(SimCore.State);
}

void SimCore_State_Set(int state)
{
    request(state);
}

int SimCore_State_Switch(void)
{
    simCore_Signal_Poll(); // an interrupt noted by the signal handler
    if (!VK_RT_active) {
        guiWatchdog();
        if (SimCore.NextState == SimCore.State) {
            timeouts();
            if (SimCore.NextState == SimCore.State) return SimCore.State;
        }
        if (SimCore.NextState == SCState_EndLastCycle && SimCore.StartupInf != nullptr)
            SimCore_WriteTestRunEndInfo();
    } else if (SimCore.NextState == SimCore.State) {
        return SimCore.State;
    }

    const int next = SimCore.NextState;
    if (next == SCState_StartWaitAnim) SimCore_Take_LoopParams();
    if (next == SCState_Simulate) {
        SimCore.CommTime = 0;
        SimCore.SimStartTime = TimeGlobal;
        const double sinceStart = VK_RT_active ? SimCore.TimeWC - SimCore.StartTimeWC
                                               : SimCore.AccelLastClock - simCore.InitTime;
        DStoreSetStartTime(simCore.InitTimeUTC + sinceStart);
    }
    if (logState())
        Log("SCState: %u:SimCore.State %s -> %s\n", SimCore.CycleNo,
            SimCore_State_Str(SimCore.State), SimCore_State_Str(next));
    simCore.StateEntryCycle = SimCore.CycleCount;
    simCore.StateChanged = 1;
    SimCore.State = next;
    SimCore_ZidMsg_ForceSend(); // every state change is reported in the same cycle
    if (tSimCoreLoopTrigStateFunc trig = SimCore_GetLoopTrigStateFunc()) trig(next);
    return next;
}

int SimCore_State_Work(double dt)
{
    switch (SimCore.State) {
    case SCState_Idle:
        appCalc(dt);
        break;
    case SCState_Start:
        workStart(dt);
        break;
    case SCState_StartWait:
        userCalc(dt);
        break;
    case SCState_StartWaitAnim:
        workStartWaitAnim(dt);
        break;
    case SCState_StartSim:
        workStartSim(dt);
        break;
    case SCState_StartLastCycle:
        workStartLastCycle(dt);
        break;
    case SCState_Simulate:
        if (appCalc(dt) != 0) request(SCState_End);
        break;
    case SCState_End:
        workEnd(dt);
        break;
    case SCState_EndIdleGet:
        workEndIdleGet(dt);
        break;
    case SCState_EndIdleSet:
        appCalc(dt);
        request(SCState_EndClean);
        break;
    case SCState_EndClean:
        workEndClean(dt);
        break;
    case SCState_EndWait:
        userCalc(dt);
        if (!SimCore.EndThreadActive) request(SCState_EndLastCycle);
        break;
    case SCState_EndLastCycle:
        workEndLastCycle(dt);
        break;
    case SCState_ShutDown:
        return 1;
    default: // Unknown, Init, Pause
        break;
    }
    return 0;
}

void SimStart(const char *subproject, const char *user, const char *testrun, const char *tmpfname,
              const char *variation)
{
    setText(&SimCore.SubProject,
            !missing(subproject) ? subproject : (SimCore.HostDir ? SimCore.HostDir : ""));
    setText(&SimCore.User, !missing(user) ? user : "unknown");
    setText(&SimCore.TestRunName, !missing(testrun) ? testrun : "unknown");
    setText(&SimCore.TestRunFName, !missing(tmpfname) ? tmpfname : SimCore.TestRunName);
    setText(&SimCore.Variation, !missing(variation) ? variation : "");
    SimCore_SetOutFName(SimCore.TestRunName);
    simCore.EndState = 0;
    request(SCState_Start);
}

void SimStartPrepare(void) {}

int SimStop(void)
{
    const int old = SimCore.State;
    if (stoppable(old)) request(SCState_End);
    return old;
}

void SimCore_Initiate_Stop(int skipIdle)
{
    if (skipIdle) {
        SimCore.GetIdleSkip = 1;
        if (SimCore.State == SCState_EndIdleGet) request(SCState_EndIdleSet);
    }
    if (stoppable(SimCore.State)) request(SCState_End);
}

void SimStop2(int skipIdle)
{
    SimCore_Initiate_Stop(skipIdle);
}
