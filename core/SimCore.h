// Simulation core: start-up, main loop, state machine and test-run control. So far it holds
// the core's public and internal records with the fields the runtime services read, and the
// path mapping between the host on which stored paths were written ("ORIGIN") and this host.
#pragma once

#include <cstdarg>
#include <cstdint>

// ---- core records ----

// Simulation states; a request sets NextState, the loop applies it at the top of the next cycle.
enum tSimCoreState {
    SCState_Unknown = 0,
    SCState_Init,
    SCState_Idle,
    SCState_Start,
    SCState_StartWait,
    SCState_StartWaitAnim,
    SCState_StartSim,
    SCState_StartLastCycle,
    SCState_Simulate,
    SCState_End,
    SCState_EndIdleGet,
    SCState_EndIdleSet,
    SCState_EndClean,
    SCState_EndWait,
    SCState_EndLastCycle,
    SCState_ShutDown,
    SCState_Pause,
    SCState_Count
};

// Public record of the core, read by every module. Fields keep the core's order; the core
// fills in the rest of its record as it is built.
struct tSimCore {
    int State;                // current simulation state (tSimCoreState)
    int NextState;            // requested state, applied at the next state switch
    char *HomeDir;            // root of the installation tree
    char *InstallDir;         // installation directory of the product
    int64_t AppStartTime;     // program start, seconds since 1970
    char *HostName;           // full host name
    char *ProjectDir;         // project directory ("" until "-projectdir" sets it)
    char *DataDir;            // data directory name ("Data" unless "-data" names another)
    char *OutputDir;          // output directory name ("SimOutput")
    int64_t TestRunStartTime; // start of the current test run, seconds since 1970; 0 before it
    double DeltaT;            // time step [s]
    double Time;              // simulation time [s]
    double CTViolationWarn;   // cycle-time warning threshold [s]
    double CTViolationErr;    // cycle-time error threshold [s]
    uint32_t maxCTViolation;  // allowed cycle-time violations
};

// Internal record of the core.
struct tSimCoreData {
    int nCPU; // number of processors, counted at start
};

extern tSimCore SimCore;
extern tSimCoreData simCore;

// ---- messages of the system libraries ----

// The logger the core installs with QORLog_SetLogger: kind 2 becomes a warning and kind 3 an
// error of class 0; any other kind an information line of the log.
int CoreLibsLog2VKLog(int kind, const char *format, va_list ap);

// ---- path mapping ----

// Reads "<configDir>/PathMapping" when it exists (NULL or "": the current directory) and sets
// up the path mapping from it; without the file the mapping is empty. Problems are logged only
// in path-map debug mode (_QORPathMap_Debug). Returns the number of configuration problems, -1
// when the file exists but cannot be read.
int SimCore_PathMapping_Init(const char *configDir);
// Releases the path mapping.
void SimCore_PathMapping_Cleanup();

// Absolute path from the host "ORIGIN" to this host (O2L) and back (L2O). A relative path or a
// path that cannot be mapped comes back unchanged. The result is a copy in the function's own
// static buffer of 4096 bytes, valid until its next call; only a path too long for that buffer
// comes back as the argument itself. NULL gives NULL. Main thread only.
const char *PathConvO2L(const char *path);
const char *PathConvL2O(const char *path);
