// Shut-down and restart: the request (with an optional restart target) that runs the current
// test run down through the end states, the core's own end and clean-up steps, and the restart
// itself, which replaces the process by the new program (execv, never through a shell).
#include "core/sim/SimCore_Anim.h"
#include "core/sim/SimCore_GPUClients.h"
#include "core/sim/SimCore_Main.h"
#include "core/sim/SimCore_TestRun.h"
#include "core/sim/SimCore_TestRun_Internal.h"
#include "core/sim/SimCore_Zid.h"

#include "core/cycle/CTMonitor.h"
#include "core/cycle/TCPU.h"
#include "core/dict/DataDict.h"
#include "core/dict/SPad.h"
#include "core/expr/QuantAudit.h"
#include "core/expr/RMA.h"
#include "core/expr/SessionCmds.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoParam.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SysTime.h"
#include "core/rt/TextUtils.h"
#include "core/store/DStore.h"
#include "infofile/Info.h"
#include "sys/QORUtils.h"
#include "zid/Zids.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

char *dup(const char *s)
{
    // Keeps null as null, since strdup must not be given a null pointer.
    return s ? strdup(s) : nullptr;
}

void freeText(char **field)
{
    // The field is cleared after the free, so freeing it again does no harm. SimCore_End and
    // SimCore_Cleanup both rely on this, for example for TestRunName.
    free(*field);
    *field = nullptr;
}

bool stoppable(int state)
{
    // Relies on the order of the state values: everything from Start to Simulate counts as a run
    // that can be stopped.
    return (state >= SCState_Start && state <= SCState_Simulate) || state == SCState_Pause;
}

} // namespace

void SimCore_Initiate_Shutdown(int quick, const char *workDir, const char *executable,
                               const char *firstArg, char *const *args)
{
    // A later call changes nothing, neither the quick flag nor the restart target.
    if (SimCore.ShutdownReq == 2) return; // the first request stands
    SimCore.ShutdownQuick = quick;
    SimCore.ShutdownReq = 2;
    SimCore.ShutdownState = SimCore.NextState;
    SimCore.ExitRequest = quick ? 2 : 1;

    // An earlier target is dropped even when the new request has none; a plain shut-down passes
    // null and leaves all three fields null.
    freeText(&SimCore.RestartDir);
    freeText(&SimCore.RestartExe);
    QORStr_FreeTxt(SimCore.RestartArgv);
    SimCore.RestartArgv = nullptr;
    SimCore.RestartDir = dup(workDir);
    SimCore.RestartExe = dup(executable);
    if (executable != nullptr) {
        std::vector<char *> argv;
        // The list starts with the program's own name, as exec expects.
        argv.push_back(dup(firstArg ? firstArg : executable));
        for (char *const *a = args; a && *a; ++a) {
            // The marker is replaced by the arguments this process was started with, without its
            // name. With args "-x", "+OLDARGV" and a start as "prog a b", the new list is the
            // name, "-x", "a", "b".
            if (strcmp(*a, "+OLDARGV") == 0) {
                for (int i = 1; i < simCore.Argc && simCore.Argv; ++i)
                    argv.push_back(dup(simCore.Argv[i]));
            } else {
                argv.push_back(dup(*a));
            }
        }
        argv.push_back(nullptr);
        // The field gets its own copy, so the pieces collected here are freed right after.
        SimCore.RestartArgv = QORStr_DupTxt(argv.data());
        for (char *a : argv) free(a);
    }

    if (!VK_RT_active) return; // accelerated mode: the state switch takes it from here
    const int s = SimCore.State;
    // In Idle there is no run to end, so the shut-down state is set directly.
    if (s == SCState_Idle) {
        SimCore_State_Set(SCState_ShutDown);
    } else if (quick) {
        // A quick request does not wait for the idle state to be reached: a run already in
        // EndIdleGet is moved on to EndIdleSet. Without quick such a run is left to finish its end
        // states at its own pace.
        SimCore.GetIdleSkip = 1;
        if (stoppable(s))
            SimCore_State_Set(SCState_End);
        else if (s == SCState_EndIdleGet)
            SimCore_State_Set(SCState_EndIdleSet);
    } else if (stoppable(s)) {
        SimCore_State_Set(SCState_End);
    }
}

void SimCore_Initiate_Restart(int quick, char *const *args)
{
    LogSpecial(0, "SHUTDOWN", "Vantorix %sshutdown and restart initiated\n", quick ? "quick " : "");
    char exe[2048];
    const char *first = simCore.Argc > 0 && simCore.Argv ? simCore.Argv[0] : nullptr;
    // The path found for the running executable is preferred; argv[0] is the fallback, and may be
    // null. The local buffer can be passed on because SimCore_Initiate_Shutdown duplicates it.
    const char *executable = PathOfExecutable(exe, sizeof exe) == 0 ? exe : first;
    SimCore_Initiate_Shutdown(quick, simCore.StartDir, executable, first, args);
}

void SimCore_Restart(int quick, char *const *args)
{
    SimCore_Initiate_Restart(quick, args);
}

int SimCore_Handle_AppRestart(void)
{
    // Returns 0 when no restart was asked for. On success the call does not return at all, so a
    // return of 127 means that the new program could not be started.
    if (SimCore.RestartExe == nullptr) return 0;
    // A failed change of directory is reported but does not stop the restart.
    if (SimCore.RestartDir != nullptr && chdir(SimCore.RestartDir) != 0)
        fprintf(stderr, "ERROR: Failed to change to working directory '%s': %s\n",
                SimCore.RestartDir, strerror(errno));
    // Descriptors survive an exec unless marked otherwise, so files and sockets of this process
    // are closed first. 0 to 2 stay open: the new program needs them, and so does the error
    // message below.
    for (int fd = 255; fd >= 3; --fd) close(fd);
    char *fallback[] = {SimCore.RestartExe, nullptr};
    char **argv = SimCore.RestartArgv ? SimCore.RestartArgv : fallback;
    execvp(SimCore.RestartExe, argv); // returns only when the new program could not start
    fprintf(stderr, "ERROR: Failed to execute '%s': %s\n", SimCore.RestartExe, strerror(errno));
    return 127;
}

void SimCore_End(void)
{
    ZidsSetOption(ZidsOpt_ExplicitData, 1, 0);
    // The storage is finished and flushed before the two states are sent, so that they tell the
    // state after the end.
    simCore_DStore_Finish();
    if (SimCore.DStore) DStoreFlush(SimCore.DStore);
    SimCore_ZidSend_DStoreState();
    SimCore_ZidSend_SimState();
    // From here on the start settings are cleared, so that nothing of this run carries over into a
    // later start.
    freeText(&SimCore.TestRunName);
    freeText(&AppStartInfo.TestRun);
    freeText(&AppStartInfo.TmpFName);
    freeText(&AppStartInfo.Variation);
    freeText(&AppStartInfo.LogFile);
    AppStartInfo.ModelCheck = 0;
    AppStartInfo.SaveMode = 0;
    AppStartInfo.AdaptionRun = 0;
}

void SimCore_Cleanup(void)
{
    // The restart target (RestartDir, RestartExe, RestartArgv) is deliberately absent from
    // everything freed below: SimCore_Handle_AppRestart can still use it after this clean-up.
    QORStr_FreeTxt(simCore.DataPools);
    simCore.DataPools = nullptr;
    InfoSetDataPools(nullptr);
    SimCore_PathMapping_Cleanup();
    SimCore_GPUSensor_Cleanup();
    SimCore_DStore_Cleanup();
    SimCore_Anim_Cleanup();
    SimCore_Instr_Cleanup();
    RMA_Cleanup();
    CTMonitor_Delete(simCore.CTMonitor);
    simCore.CTMonitor = nullptr;
    TCPU_Delete(SimCore.TCPU);
    SimCore.TCPU = nullptr;
    TCPU_Cleanup();
    // The sections are only cleared, as the TCPU object was deleted just before and they must not
    // be used any more.
    for (auto &s : SimCore.TCPUSection) s = nullptr;
    DStoreUninit();
    DDictUninit();
    SimCore_Cleanup_Loop();
    SimCore_Param_Cleanup();
    TestMgrCmds_Cleanup();
    SessionCmds_Cleanup();
    QuantAudit_Cleanup();
    SPad_Cleanup();
    Model_Cleanup();
    EnvUtils_Cleanup();
    SimCore_Option_Cleanup();
    InfoParam_Cleanup();
    // Both hooks are optional and are called only when set.
    if (SimCore_CoSim.FMUQ_Cleanup) SimCore_CoSim.FMUQ_Cleanup();
    if (SimCore_CoSim.SimNet_Cleanup) SimCore_CoSim.SimNet_Cleanup();
    simCore_Signal_Reset(); // after the distributed simulation's, which passes a signal on
    DevelUtils_Cleanup();
    SysCleanup();

    // The addresses of the fields are listed, so that freeText can clear the originals. A new
    // string field owned by these structures has to be added here.
    for (char **t : {&SimCore.HomeDir,       &SimCore.InstallDir,      &SimCore.HostName,
                     &SimCore.Identifier,    &SimCore.ConfigExt,       &SimCore.HostDir,
                     &SimCore.ProjectDir,    &SimCore.DataDir,         &SimCore.InputDir,
                     &SimCore.OutputDir,     &SimCore.LogDir,          &SimCore.SysLogFName,
                     &SimCore.LogFName,      &SimCore.ECUParamFName,   &SimCore.SimParamFName,
                     &SimCore.ModelCheckDir, &SimCore.SnapshotFName,   &SimCore.SubProject,
                     &SimCore.User,          &SimCore.TestRunName,     &SimCore.TestRunFName,
                     &SimCore.Variation,     &SimCore.ReconfVhclFName, &simCore.StartDir,
                     &simCore.WorkDir,       &simCore.DumpPlugIFsDir,  &simCore.DumpDictFName,
                     &AppStartInfo.LogFile})
        freeText(t);
    QORStr_FreeTxt(simCore.Argv);
    simCore.Argv = nullptr;
    simCore.Argc = 0;
    QORStr_FreeTxt(simCore.ArgsLeft);
    simCore.ArgsLeft = nullptr;
    free(simCore.CPUWorkload);
    simCore.CPUWorkload = nullptr;

    for (tInfo **h :
         {&SimCore.SimParam, &SimCore.ECUParam, &SimCore.ConfigInf, &SimCore.ModelCheckInf,
          &SimCore.StartupInf, &SimCore.SnapshotInf, &SimCore.TestRunInf, &SimCore.VhclInf}) {
        InfoDelete(*h);
        *h = nullptr;
    }
    // Trailer handles are deleted through TrailerInf; the two entries of TrailerInfCopy are only
    // cleared.
    for (auto &t : SimCore.TrailerInf) {
        InfoDelete(t);
        t = nullptr;
    }
    SimCore.TrailerInfCopy[0] = SimCore.TrailerInfCopy[1] = nullptr;
}
