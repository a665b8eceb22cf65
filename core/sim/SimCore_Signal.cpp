// Signals and the emergency loop. An interrupt or terminate signal asks for an orderly shut-down
// (a second one ends the program at once); a floating-point or memory fault ends it after the
// exit function. A failed start-up or a violated real-time check puts the main thread into the
// emergency loop: no model runs, the program keeps answering ZID until it is told to shut down.
#include "core/sim/SimCore_Main.h"
#include "core/sim/SimCore_TestRun.h"
#include "core/sim/SimCore_Zid.h"

#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "zid/Zids.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

namespace {

int (*MainExitFcn)(void); // ExitFcn of the main program
int invokedbefore;        // the terminating exit has run once

void installHandler(int sig, struct sigaction *old)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = HandleSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, old);
}

[[noreturn]] void terminate()
{
    LogSpecial(0, "WARNING\t", "Simulation program terminates");
    printf("Simulation program terminates\n");
    if (!invokedbefore) {
        invokedbefore = 1;
        if (!VK_RT_active && SimCore.StartupInf) SimCore_WriteTestRunEndInfo();
        if (MainExitFcn) MainExitFcn();
    }
    fflush(stdout);
    exit(1);
}

bool shuttingDown()
{
    return SimCore.State == SCState_ShutDown || SimCore.NextState == SCState_ShutDown;
}

} // namespace

int SimCore_ConfigSignalHandler(int (*exitFcn)(void))
{
    if (exitFcn) MainExitFcn = exitFcn;
    int rc = 0;
    for (int sig : {SIGINT, SIGTERM, SIGFPE, SIGSEGV}) {
        struct sigaction old;
        installHandler(sig, &old);
        if (old.sa_handler != SIG_DFL && old.sa_handler != HandleSignal) rc = -1;
    }
    if (rc != 0) LogErrF(EC_General, "Can't install error handler");
    return rc;
}

void HandleSignal(int sig)
{
    installHandler(sig, nullptr);
    switch (sig) {
    case SIGTERM:
        Log("Caught signal SIGTERM (%d)\n", sig);
        printf("Caught signal SIGTERM (%d)\n", sig);
        [[fallthrough]];
    case SIGINT:
        if (shuttingDown()) terminate();
        LogSpecial(0, "WARNING\t", "Shutdown initiated");
        printf("Shutdown initiated\n");
        fflush(stdout);
        SimCore_State_Set(SCState_ShutDown);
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
    if (!simCore.ZidReady) exit(1);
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
