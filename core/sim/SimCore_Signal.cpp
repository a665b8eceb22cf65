// Signals and the emergency loop. An interrupt, terminate or hang-up signal (a closed terminal),
// and a limit of the user's reached (CPU time, file size), ask for an orderly shut-down: the
// handler only notes it (async-signal-safe work only), the state switch of the main thread acts
// on it (a running test run ends through its end states, so its result file is completed). A
// second one ends the program at once, on a thread kept for it: the results stored up to the
// last whole cycle are kept, the run's end and the plug-in step that held it are said, the
// broker ends; a third ends it without any of that. A floating-point or memory fault ends it
// after the exit function. Output that a closed pipe no longer takes is dropped. A failed
// start-up or a violated real-time check puts the main thread into the emergency loop: no model
// runs, the program keeps answering ZID until it is told to shut down; without ZID it ends.
#include "core/sim/SimCore_Main.h"
#include "core/sim/SimCore_TestRun.h"
#include "core/sim/SimCore_Zid.h"

#include "core/sim/SimCore_TestRun_Internal.h"

#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SysTime.h"
#include "core/store/DStore.h"
#include "zid/Zids.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <semaphore.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

int (*MainExitFcn)(void); // ExitFcn of the main program
int invokedbefore;        // the terminating exit has run once
int Installed;            // SimCore_ConfigSignalHandler has run

// The first signal that asks for the end, 0 none: set by the handler, which may run on any
// thread, read by the main thread. Lock-free, so the handler may use it.
std::atomic<int> Requested{0};
static_assert(std::atomic<int>::is_always_lock_free);
int Acted;       // the main thread has acted on Requested
int Interrupted; // the signal that interrupted a test run, 0 none

// The signals that end the program in order, as SIGTERM does.
struct tSignalText {
    int sig;
    const char *name;
    const char *caught; // printed by the handler (not for SIGINT)
    const char *why;    // a limit of the user's: what was reached
};
constexpr tSignalText SignalTexts[] = {
    {SIGINT, "SIGINT", nullptr, nullptr},
    {SIGTERM, "SIGTERM", "Caught signal SIGTERM (15)\n", nullptr},
    {SIGHUP, "SIGHUP", "Caught signal SIGHUP (1)\n", nullptr},
    {SIGXCPU, "SIGXCPU", "Caught signal SIGXCPU (24)\n", "the limit of CPU time was reached"},
    {SIGXFSZ, "SIGXFSZ", "Caught signal SIGXFSZ (25)\n", "the limit of a file's size was reached"},
};

const tSignalText *textOf(int sig)
{
    for (const tSignalText &t : SignalTexts)
        if (t.sig == sig) return &t;
    return nullptr;
}

const char *signalName(int sig)
{
    const tSignalText *t = textOf(sig);
    return t != nullptr ? t->name : "?";
}

// A limit's signal comes again by itself (each second of CPU time, each write beyond the size):
// that is no second request.
bool isLimit(int sig)
{
    return sig == SIGXCPU || sig == SIGXFSZ;
}

// The program's end on a second signal, done by a thread kept waiting for it: the main thread
// may be held where the first could not act (a plug-in's step, a library's wait). The handler
// wakes it (sem_post is async-signal-safe). Made once per process; EndOwner tells a forked
// child, which has no such thread, from its parent.
sem_t EndSem;
std::atomic<pid_t> EndOwner{0};
std::atomic<int> Second{0}; // the second signal, 0 none
std::atomic<bool> Parked{false}; // the main thread waits for the end on the second signal
std::atomic<bool> MainEnding{false}; // the main thread's own end (shut-down, exit) has begun

// How long the end on the second signal gives the main thread to come to a point where it waits
// for it (its next cycle's state switch, the shut-down's begin): one that does not come is held
// where it is, and the end goes on beside it.
constexpr double kParkWait = 0.5;

// ---- async-signal-safe output (no stdio, no lock, no allocation) ----

void say(const char *text)
{
    (void)!write(STDOUT_FILENO, text, strlen(text));
}

// Ends the program from a signal handler, at once: what can be written safely is written (the
// message on the screen, what the log still holds and the line into the log file). Only when the
// end on the second signal cannot run or has itself not ended (a third signal).
[[noreturn]] void terminateFromSignal()
{
    say("Simulation program terminates\n");
    LogSignalSafe("WARNING\t\tSimulation program terminates\n");
    _exit(1);
}

// The end on the second signal: the results stored up to the last whole cycle are kept (the
// result file closed with its final info, not told as complete), the run's end is said, and what
// held it; the end-of-run info is written and the broker ends, then the program, with code 1.
// The main thread stays where it is held.
void forcedEnd()
{
    const int sig = Second.load();
    for (const double until = SysGetTime() + kParkWait; !Parked.load() && SysGetTime() < until;)
        SysSleep(0.001);
    if (MainEnding.load() && !Parked.load()) {
        // The main thread ends the program itself (results, end lines, broker): done beside it,
        // the same would be ended twice. A third signal ends the program at once.
        say("The program is ending; a further signal ends it at once\n");
        return;
    }
    LogErrF(EC_General, "Caught signal %s (%d) again: the program ends at once", signalName(sig),
            sig);
    double held = 0.0;
    if (const char *plugin = Model_StepHeld(&held))
        LogErrF(EC_General, "The run is held in the step of plug-in '%s' (for %.1fs)", plugin,
                held);
    if (SimCore.DStore != nullptr) {
        DStoreMarkIncomplete(SimCore.DStore);
        simCore_DStore_Finish();
    }
    simCoreTR_EndLines();
    LogSpecial(0, "WARNING\t", "Simulation program terminates");
    printf("Simulation program terminates\n");
    if (!VK_RT_active && SimCore.StartupInf) SimCore_WriteTestRunEndInfo();
    ZidsExit(); // and with the server the broker it started
    LogFlush();
    fflush(stdout);
    _exit(1);
}

void *endThread(void *)
{
    // Signals go to the other threads: this one only waits for its turn.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    while (sem_wait(&EndSem) != 0 && errno == EINTR) {
    }
    forcedEnd();
    return nullptr;
}

void startEndThread()
{
    if (EndOwner.load() == getpid()) return;
    if (sem_init(&EndSem, 0, 0) != 0) return;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (pthread_create(&thread, &attr, endThread, nullptr) == 0) EndOwner = getpid();
    pthread_attr_destroy(&attr);
}

// A closed pipe on the standard output (the reader ended) fails the write instead of ending the
// program; a handler of our own rather than ignoring it, so that programs this one starts get
// the default.
void brokenPipe(int)
{
}

void installHandler(int sig, void (*handler)(int) = HandleSignal)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    // Slow calls of other threads (the result writer's file writes) go on rather than fail.
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

// Ends the program from the main thread: the end-of-run info for a waiting caller, the exit
// function, code 1.
[[noreturn]] void terminate()
{
    MainEnding = true;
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

// An interruption by a signal: a warning, an error for a limit's.
__attribute__((format(printf, 2, 3))) void reportInterruption(bool error, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    LogVariadic(error ? LogKind_Err : LogKind_Warn, EC_General, fmt, ap);
    va_end(ap);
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
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGXCPU, SIGXFSZ, SIGFPE, SIGSEGV}) {
        struct sigaction old;
        sigaction(sig, nullptr, &old);
        // A program started in the background by a script finds interrupts ignored, one started
        // by nohup a hang-up; that is the parent's choice and stays (an ignored file-size limit
        // fails the write, which the result storage reports). A fault cannot be ignored: it gets
        // the handler.
        if (old.sa_handler == SIG_IGN && sig != SIGFPE && sig != SIGSEGV) {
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
    startEndThread();
    return rc;
}

void SimCore_KeepOnBrokenPipe(void)
{
    struct sigaction old;
    sigaction(SIGPIPE, nullptr, &old);
    if (old.sa_handler != SIG_DFL) return; // ignored or handled by the parent's choice
    installHandler(SIGPIPE, brokenPipe);
}

const char *SimCore_SignalName(int sig)
{
    return signalName(sig);
}

void HandleSignal(int sig)
{
    if (textOf(sig) != nullptr) {
        int none = 0;
        if (Requested.compare_exchange_strong(none, sig)) {
            if (const char *caught = textOf(sig)->caught) say(caught);
            say("Shutdown initiated\n");
            return;
        }
        if (isLimit(sig)) return; // the limit's own repetition
        // The second: the end at once, by the thread kept for it; without it, or a third time,
        // here.
        int first = 0;
        if (EndOwner.load() != getpid() || !Second.compare_exchange_strong(first, sig))
            terminateFromSignal();
        sem_post(&EndSem);
        return;
    }
    switch (sig) {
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

// The end on a second signal is under way: the main thread waits here for its exit, so that
// the two do not end the same things.
void parkOnForcedEnd()
{
    if (Second.load() == 0 || EndOwner.load() != getpid()) return;
    Parked = true;
    for (;;) pause(); // until the end's exit
}

void SimCore_ShutDownBegins(void)
{
    parkOnForcedEnd();
    MainEnding = true;
}

void simCore_Signal_Poll(void)
{
    const int sig = Requested.load(std::memory_order_relaxed);
    if (sig == 0) return;
    parkOnForcedEnd();
    if (Acted) return;
    Acted = 1;
    if (sig != SIGINT) Log("Caught signal %s (%d)\n", signalName(sig), sig);
    LogSpecial(0, "WARNING\t", "Shutdown initiated");
    // A limit of the user's ends the run before its end: an error of the run, its result file
    // kept as far as it goes and not told as complete.
    const char *why = textOf(sig) != nullptr ? textOf(sig)->why : nullptr;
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
            reportInterruption(why != nullptr,
                         "Test run '%s' interrupted by signal %s (%d) before its start%s%s",
                         SimCore.TestRunName, signalName(sig), sig, why ? ": " : "",
                         why ? why : "");
        }
        SimCore_State_Set(SCState_ShutDown);
        return;
    }
    // A test run is under way: it ends through its end states (its result file is completed)
    // and the program reports the interruption in its exit code.
    Interrupted = sig;
    simCore.EndState = 1; // stopped from outside, as by the GUI's stop
    reportInterruption(why != nullptr,
                 "Test run '%s' interrupted by signal %s (%d) at %gs%s%s",
                 SimCore.TestRunName ? SimCore.TestRunName : "", signalName(sig), sig,
                 SimCore.Time, why ? ": " : "", why ? why : "");
    if (why != nullptr && SimCore.DStore != nullptr) DStoreMarkIncomplete(SimCore.DStore);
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
    Second = 0;
    MainEnding = false;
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
    // No model runs any more: a run under way has ended here. What it stored is kept (its file
    // closed, not told as complete) and its end is said.
    if (SimCore.DStore != nullptr && DStoreActive(SimCore.DStore)) {
        DStoreMarkIncomplete(SimCore.DStore);
        simCore_DStore_Finish();
    }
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
    simCoreTR_EndLines();
    LogFlush();
    if (simCore.DumpDictFName && simCore.DumpDictFName[0]) terminate();
    // Without ZID (-nozid, or a server that never got ready) no GUI can ask for the end: the
    // loop would wait for a signal that a script never sends. The program ends at once, as it
    // would at a GUI's request (the end-of-run info, the log's end, the broker it started).
    if (!simCore.ZidAvailable || !simCore.ZidReady) terminate();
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
