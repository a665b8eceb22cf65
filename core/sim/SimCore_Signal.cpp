// Signals and the emergency loop. An interrupt or terminate signal asks for an orderly shut-down:
// the handler only notes it (async-signal-safe work only), the state switch of the main thread
// acts on it (a running test run ends through its end states, so its result file is completed);
// a second one ends the program at once. A floating-point or memory fault ends it after the exit
// function. A failed start-up or a violated real-time check puts the main thread into the
// emergency loop: no model runs, the program keeps answering ZID until it is told to shut down.
#include "core/sim/SimCore_Main.h"
#include "core/sim/SimCore_TestRun.h"
#include "core/sim/SimCore_Zid.h"

#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "zid/Zids.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

namespace {

int (*MainExitFcn)(void); // ExitFcn of the main program
int invokedbefore;        // the terminating exit has run once
int Installed;            // SimCore_ConfigSignalHandler has run

// The first interrupt or terminate signal, 0 none: set by the handler, which may run on any
// thread, read by the main thread. Lock-free, so the handler may use it.
std::atomic<int> Requested{0};
static_assert(std::atomic<int>::is_always_lock_free);
int Acted;       // the main thread has acted on Requested
int Interrupted; // the signal that interrupted a test run, 0 none

const char *signalName(int sig)
{
    return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "?";
}

// ---- async-signal-safe output (no stdio, no lock, no allocation) ----

void say(const char *text)
{
    (void)!write(STDOUT_FILENO, text, strlen(text));
}

// Ends the program from a signal handler, at once: what can be written safely is written (the
// message on the screen, what the log still holds and the line into the log file). The exit
// function and the end-of-run info need locks and the heap, which the interrupted thread may
// hold, so they are not run here; a result file being written stays as far as it got.
[[noreturn]] void terminateFromSignal()
{
    say("Simulation program terminates\n");
    LogSignalSafe("WARNING\t\tSimulation program terminates\n");
    _exit(1);
}

void installHandler(int sig)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = HandleSignal;
    // Slow calls of other threads (the result writer's file writes) go on rather than fail.
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

// Ends the program from the main thread: the end-of-run info for a waiting caller, the exit
// function, code 1.
[[noreturn]] void terminate()
{
    LogSpecial(0, "WARNING\t", "Simulation program terminates");
    printf("Simulation program terminates\n");
    if (!invokedbefore) {
        invokedbefore = 1;
        if (!VK_RT_active && SimCore.StartupInf) SimCore_WriteTestRunEndInfo();
        if (MainExitFcn) MainExitFcn();
        // The ZID server ends with the program, and with it the broker it started, also where
        // the main program's exit function was not given yet (a failed start-up of the core).
        ZidsExit();
    }
    fflush(stdout);
    exit(1);
}

bool shuttingDown()
{
    return SimCore.State == SCState_ShutDown || SimCore.NextState == SCState_ShutDown;
}

// States without a test run to end: the program itself shuts down.
bool noTestRun(int state)
{
    return state == SCState_Unknown || state == SCState_Init || state == SCState_Idle ||
           state == SCState_ShutDown;
}

} // namespace

int SimCore_ConfigSignalHandler(int (*exitFcn)(void))
{
    if (exitFcn) MainExitFcn = exitFcn;
    Installed = 1;
    int rc = 0;
    for (int sig : {SIGINT, SIGTERM, SIGFPE, SIGSEGV}) {
        struct sigaction old;
        sigaction(sig, nullptr, &old);
        // A program started in the background by a script finds interrupts ignored; that is the
        // parent's choice and stays. A fault cannot be ignored: it gets the handler.
        if (old.sa_handler == SIG_IGN && (sig == SIGINT || sig == SIGTERM)) {
            Log("Signal %s is ignored (by the parent process) and stays ignored\n",
                signalName(sig));
            continue;
        }
        installHandler(sig);
        if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN &&
            old.sa_handler != HandleSignal)
            rc = -1;
    }
    if (rc != 0) LogErrF(EC_General, "Can't install error handler");
    return rc;
}

void HandleSignal(int sig)
{
    switch (sig) {
    case SIGTERM:
    case SIGINT:
        if (Requested.exchange(sig) != 0) terminateFromSignal(); // the second one
        if (sig == SIGTERM) say("Caught signal SIGTERM (15)\n");
        say("Shutdown initiated\n");
        return;
    case SIGFPE:
        LogErrF(EC_General, "Caught signal SIGFPE (%d)", sig);
        printf("Caught signal SIGFPE (%d)\n", sig);
        terminate();
    case SIGSEGV:
        LogErrF(EC_General, "Caught signal SIGSEGV (%d)", sig);
        printf("Caught signal SIGSEGV (%d)\n", sig);
        terminate();
    default:
        Log("Caught signal %d\n", sig);
        printf("Caught signal %d\n", sig);
        terminate();
    }
}

void simCore_Signal_Poll(void)
{
    const int sig = Requested.load(std::memory_order_relaxed);
    if (sig == 0 || Acted) return;
    Acted = 1;
    if (sig == SIGTERM) Log("Caught signal SIGTERM (%d)\n", sig);
    LogSpecial(0, "WARNING\t", "Shutdown initiated");
    // The nameless first initialisation of the program's start-up is no test run: the program
    // shuts down as in Idle.
    const bool named = SimCore.TestRunName != nullptr && SimCore.TestRunName[0] != '\0';
    if (noTestRun(SimCore.State) || !named || simCore.InEmergencyLoop) {
        // A start of a test run asked for and not begun (the one named on the command line,
        // whose start the program's own start-up came before) does not begin: that run is
        // interrupted, and the program reports it in its exit code as it does for a running
        // one.
        if (SimCore.NextState == SCState_Start && named && !simCore.InEmergencyLoop) {
            Interrupted = sig;
            LogWarnF(EC_General, "Test run '%s' interrupted by signal %s (%d) before its start",
                     SimCore.TestRunName, signalName(sig), sig);
        }
        SimCore_State_Set(SCState_ShutDown);
        return;
    }
    // A test run is under way: it ends through its end states (its result file is completed)
    // and the program reports the interruption in its exit code.
    Interrupted = sig;
    simCore.EndState = 1; // stopped from outside, as by the GUI's stop
    LogWarnF(EC_General, "Test run '%s' interrupted by signal %s (%d) at %gs",
             SimCore.TestRunName ? SimCore.TestRunName : "", signalName(sig), sig, SimCore.Time);
    SimCore_Initiate_Shutdown(0, nullptr, nullptr, nullptr, nullptr);
    // An interrupted run does not wait for its vehicle to come to rest (its results were stored
    // up to the end already): the end goes on at once, in real-time mode as in accelerated mode.
    SimCore.GetIdleSkip = 1;
    if (SimCore.State == SCState_EndIdleGet) SimCore_State_Set(SCState_EndIdleSet);
}

int SimCore_InterruptSignal(void)
{
    return Interrupted;
}

int SimCore_SignalNoted(void)
{
    return Requested.load(std::memory_order_relaxed);
}

void simCore_Signal_Reset(void)
{
    Requested = 0;
    Acted = 0;
    Interrupted = 0;
}

int SimCore_MainThreadEmergencyStep(int step)
{
    TimeGlobal += SimCore.DeltaT;
    SimCore.TimeWC = TimeGlobal;
    SimCore.CycleCount = static_cast<uint64_t>(step);
    SimCore.CycleNo = static_cast<uint32_t>(step);
    SimCore_State_Switch();
    ZidsPoll(step);
    char msg[1024];
    int channel, len, who;
    while (ZidsGetAppMsgFrom(&channel, msg, sizeof msg, &len, &who) != 0) {
        int taken = SimCore_App.User_ZidMsg_Eval
                        ? SimCore_App.User_ZidMsg_Eval(channel, msg, len, who)
                        : -1;
        if (taken < 0) taken = SimCore_ZidMsg_Eval(channel, msg, len, who);
        if (taken < 0) SimCore_UnknownZidMsgWarn(channel, msg, len);
    }
    if (SimCore_App.User_ZidMsg_Send)
        SimCore_App.User_ZidMsg_Send(TimeGlobal, static_cast<unsigned>(step));
    return SimCore_ZidMsg_Send(TimeGlobal, static_cast<unsigned>(step));
}

void SimCore_MainThreadEmergency(void)
{
    // A loop entered before the start-up came to its signal handling (the core's own start-up
    // failed) installs it here: an interrupt or terminate signal ends the loop with code 1.
    if (!Installed && !AppStartInfo.NoSignalHandler) SimCore_ConfigSignalHandler(nullptr);
    SimCore_State_Set(SCState_Idle);
    SimCore_State_Switch();
    simCore.InEmergencyLoop = 1;
    SimCore_Zid_SetStateInfo("FATAL ERROR - Application stopped");
    if (!simCore.ZidReady) {
        const int rc = ZidsReady();
        if (rc != 0)
            Log("ZID: Ready failed. %s (%d)\n", ZidStrError(rc), rc);
        else
            simCore.ZidReady = 1;
    }
    Log("\n");
    LogErrF(EC_General, "FATAL ERROR - Application stopped");
    Log("Eliminate the error and restart the application\n");
    LogFlush();
    if (simCore.DumpDictFName && simCore.DumpDictFName[0]) terminate();
    if (!simCore.ZidReady) {
        ZidsExit(); // the broker it may have started ends with it
        exit(1);
    }
    SimCore_ZidSend_SimState();
    for (int i = 0; !shuttingDown(); ++i) {
        SimCore_MainThreadEmergencyStep(i);
        if (shuttingDown()) break;
        if (i % 8 == 0) SysSleep(0.01);
    }
    terminate();
}

int SimCore_MainThreadInEmergencyLoop(void)
{
    return simCore.InEmergencyLoop;
}

int SimCore_ParentActive(void)
{
    if (simCore.ParentPid == 0) return 1;
    const pid_t pid = static_cast<pid_t>(simCore.ParentPid);
    // A parent that ended leaves us to init (or a subreaper): then it is gone.
    if (getppid() != pid) return 0;
    return kill(pid, 0) == 0 ? 1 : 0;
}
