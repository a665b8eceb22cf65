// The simulation core's own functions: the hook tables through which it reaches the application
// and the models, the state machine and the paced cycle, start-up and shut-down, command line
// and simulation parameters, signals and the emergency loop, version and configuration info.
// Test-run start and end, client messaging and the result-file set-up declare their functions in
// SimCore_TestRun.h, SimCore_Zid.h and their own headers. The records are in core/rt/SimCore.h.
#pragma once

#include "core/rt/SimCore.h"

// ---- the application's part of the cycle ----

// The core does not link the application layer (test-run steps, user hooks, vehicle hooks), so
// the state machine and the core's start-up reach it through this table, which main fills
// before SimCore_Init_First. A NULL entry is skipped (its result counts as the default written
// beside it).
typedef struct tSimCoreApp {
    int (*TestRun_Start)(void *arg);                                   // App_TestRun_Start
    int (*TestRun_Calc)(double dt);                                    // App_TestRun_Calc (0)
    int (*TestRun_End)(void *arg);                                     // App_TestRun_End
    int (*User_Calc)(double dt);                                       // (0)
    int (*User_TestRun_RampUp)(double dt);                             // (1: done)
    int (*User_TestRun_Start_Finalize)(void);                          // (0)
    int (*User_TestRun_End_First)(void);                               // (0)
    int (*User_Check_IsIdle)(int idleFromManeuver);                    // (idleFromManeuver)
    int (*User_Param_Get)(void);                                       // (0)
    int (*User_Param_Add)(void);                                       // (0)
    int (*User_ZidMsg_Eval)(int channel, char *msg, int len, int who); // (-1: not taken)
    void (*User_ZidMsg_Send)(double time, unsigned cycle);
    int (*Vhcl_Snapshot_Take)(void);
    // Selected I/O configurations as IO_ListNames(buf, 1) writes them (configuration info).
    char *(*IO_ListNames)(char *buf, int selectedOnly);
    // Clears the vehicle record and presets its kinds (start of SimCore_Init_First).
    void (*Vhcl_ResetRecord)(void);
} tSimCoreApp;
extern tSimCoreApp SimCore_App;

// ---- the models' part of the core ----

// The models sit beside the core, not below it: the core calls what it needs of co-simulation,
// the maneuver layer, the driver model and the road through these tables, which main fills with
// the models' functions (Main_InstallApplication). A NULL entry is skipped; its result counts
// as the default written beside it, which is what a program without that model would answer.
struct tInfo;

typedef struct tSimCoreCoSim {
    int (*FMUQ_Init)(void); // (0)
    void (*FMUQ_Cleanup)(void);
    int (*FMU_WritePlugIFs)(const char *path, const char *creator); // (no file written)
    int (*FMU_PlugIFsOutdated)(const char *path);                   // (0)
    void (*FMU_TestRun_Start)(void);
    void (*FMU_TestRun_End)(void);
    int (*SimNet_Init)(void);          // (0)
    int (*SimNet_Init_Finalize)(void); // (0)
    int (*SimNet_Cleanup)(void);       // (0)
    int (*SimNet_TestRun_Start)(void); // (0)
    void (*SimNet_TestRun_Start_atEnd)(void);
    int (*SimNet_TestRun_RampUp)(void); // (1: ready)
    void (*SimNet_TestRun_End)(void);
    int (*RBS_Restart_CleanUp)(tInfo *ecuParam, const char *prefix); // (0)
    int (*RBS_Restart)(void);                                        // (0)
    int (*ADTF_IsReady)(void);                                       // (1)
    int (*ADASRP_CheckReady)(void);                                  // (0)
    int (*VK_XCP_DStoreSync)(void);                                  // (1: in step)
    int (*VK_XCP_DStoreStop)(void);                                  // (0)
} tSimCoreCoSim;
extern tSimCoreCoSim SimCore_CoSim;

typedef struct tSimCoreDriver {
    int (*DrivMan_ZidMsg_Eval)(int channel, const char *msg, int len); // (-1: not taken)
    void (*DrivMan_Lap_Reset)(void);
    int (*DrivMan_Hist2Str)(char *buf, int size); // (0, empty text)
    int (*DMan_CheckCombined)(void);              // (0)
    void (*SetKl15)(int on);
    int (*Kl15)(void);                                             // 1 while the ignition is on (0)
    int (*Driver_Init_Finalize)(void);                             // (0)
    int (*Driver_Prm_IsAdaptionTestRun)(tInfo *testRunInf);        // (0)
    int (*Driver_GetAdaptPhase)(void);                             // (0)
    void (*Driver_GetVersions)(int *ifVersion, int *paramVersion); // (0, 0)
    int (*Measures_AddRTExpr)(void);                               // (0)
    const char *QORDrv_LibVersion;                                 // (SimCoreInfo.VersionDriver)
} tSimCoreDriver;
extern tSimCoreDriver SimCore_Driver;

typedef struct tSimCoreRoad {
    void (*RoadSetDataDirectories)(const char *const *dirs);
    const char *RoadLibVersion; // (SimCoreInfo.VersionRoad)
} tSimCoreRoad;
extern tSimCoreRoad SimCore_Road;

// Non-zero (set by a user project): the quantity overrides DataDict.Override are not read.
extern int _SkipQuantOverrides;

// ---- state machine ----

void SimCore_State_Set(int state);        // NextState := state
const char *SimCore_State_Str(int state); // "Unknown" ... "Pause", "NumStates"; "" otherwise
const char *SimCore_CurrentState_Str(void);
// Applies the requested state (watchdog and timeouts first in accelerated mode); the state.
int SimCore_State_Switch(void);
// The state's work of this cycle, run by the main loop after the input phase. Returns 1 in
// state ShutDown (the loop ends), else 0.
int SimCore_State_Work(double dt);
// Clears what the state machine keeps across cycles (SimCore_Init_First calls it).
void simCore_State_Reset(void);
// Start request: stores the texts (missing: NULL, empty or beginning with a newline) and
// requests Start. The caller makes sure the state is Idle.
void SimStart(const char *subproject, const char *user, const char *testrun, const char *tmpfname,
              const char *variation);
void SimStartPrepare(void);
int SimStop(void); // requests End from Start..Simulate or Pause; the old state
void SimCore_Initiate_Stop(int skipIdle);
void SimStop2(int skipIdle);

// ---- cycle pacing and loop control ----

extern double CycleTimer[3]; // accelerated mode: sleep threshold, lowest budget, longest sleep [s]
extern double SimCore_Delay_tmp; // sink of the debug load's busy wait

// Waits for the next cycle and advances the clocks; the cycle's time step (<= 0 ends the loop).
double SimCore_WaitForNextLoop(uint64_t cycle);
void SimCore_Read_LoopParams(struct tInfo *simParam);
// Time step from VK_DELTAT, else SimParam.DeltaT of inf (def when missing or <= 0), clamped to
// [1e-8, 1]; round(1/dt) into *stepsPerSec when given.
double simCore_Read_DeltaT(struct tInfo *inf, double def, int *stepsPerSec);
void SimCore_Take_LoopParams(void);
void simCore_Set_QuillonCycleTimer(void);
void SimCore_Init_Loop(void);
void SimCore_Cleanup_Loop(void); // everything of the loop back to its start values
int SimCore_InSyncWithVDS(void); // 0 while the cycle waits for the video data stream

// Exchangeable functions of the loop: wait (default Default_Wait), stop (called before the
// emergency loop after a violated real-time check), trigger state.
typedef int (*tSimCoreLoopWaitFunc)(void);
typedef void (*tSimCoreLoopStopFunc)(void);
typedef void (*tSimCoreLoopTrigStateFunc)(int state);
typedef struct tSimCoreLoopControl {
    tSimCoreLoopWaitFunc Wait;
    tSimCoreLoopStopFunc Stop;
    tSimCoreLoopTrigStateFunc TrigState;
} tSimCoreLoopControl;
int Default_Wait(void);                                // SysWaitForTimer
void SimCore_SetLoopWaitFunc(tSimCoreLoopWaitFunc fn); // NULL restores Default_Wait
void SimCore_SetLoopStopFunc(tSimCoreLoopStopFunc fn);
void SimCore_SetLoopTrigStateFunc(tSimCoreLoopTrigStateFunc fn);
void SimCore_SetLoopControl(const tSimCoreLoopControl *control);
tSimCoreLoopWaitFunc SimCore_GetLoopWaitFunc(void);
tSimCoreLoopStopFunc SimCore_GetLoopStopFunc(void);
tSimCoreLoopTrigStateFunc SimCore_GetLoopTrigStateFunc(void);
void SimCore_GetLoopControl(tSimCoreLoopControl *control);

void SimCore_UpdateCPUWorkload(void);
void SimCore_SimLoad(void);
// Benchmarking ("-bench"): options separated by ':'; 0, or 1 after an unknown option.
int simCore_SetupBenchmarking(const char *options);
void SimCore_Bench_Eval(void);     // every cycle, end of the message phase
void SimCore_Bench_LogStats(void); // after each test-run end

// ---- start-up ----

int SimCore_Init_Locale(void);
int SimCore_Init_First(int argc, char **argv);
int SimCore_Init(void);
int SimCore_Init_Finalize(void);
int simCore_Init_Basics(void);
int simCore_Init_LogModule(void);
// The plug-in interface file of a vehicle of class vhclClass ("PlugInterfaces", "-RVL" for a
// truck, "-SPV" for a motorcycle): the project's, else the installation's; a current one is
// written into the project's Plugins only when neither is current. Once per name and program
// (not when benchmarking or dumping the dictionary).
void simCore_PlugIFs_Check(int vhclClass);
// The class of the vehicle a data set describes by its FileIdent ("Vantorix-Car", "-Truck",
// "-MCycle"); the application's class for another or none.
int simCore_VhclClassOfDataSet(tInfo *inf);
// One formatted line appended to the system log file (SysLogFName).
void SimCore_SystemLog(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Data pools: the list (mapped from the host "ORIGIN") handed to the parameter-file library.
void SimCore_SetDataPools(char *const *list);
void SimCore_Msg2DataPools(const char *msg, int len);
int simCore_FPU_SetPrecision(const char *text);
int simCore_FPU_SetExceptions(struct tInfo *inf); // keys below FPU.Exception.
// Results smaller than the smallest normal double become zero in the calling thread (and in the
// threads it starts afterwards): no quantity of a model means anything down there, and the
// processor's slow path for such numbers made the cycle of a car that drives straight on 5 to
// 10 % slower. Called at start-up before the models are built.
void simCore_FPU_SetFlushToZero(void);
void GetTimeAndDist(double *time, double *distance);

// ---- simulation parameters and core quantities ----

int SimCore_Param_Update_Get(void);
int SimCore_Param_Write(void);
void SimCore_Param_Cleanup(void); // the once-per-core latches (overrides read, warnings) forgotten
// New path (free) of a file in Data/Config: "<name>.<ConfigExt>" when it exists, else <name>.
char *SimCore_GetConfigPath(const char *name);
int SimCore_DeclQuants(void);

// ---- command line and startup file ----

// Consumes the core's options; returns ArgsLeft (program path first) and its count in *argc.
char **SimCore_ScanCmdLine(int *argc, char **argv);
// The time factor "-taccel" gave in the last scan, negative without the option.
double simCore_CmdLine_TAccel(void);
[[noreturn]] void SimCore_PrintUsage(const char *program);
void set_app_version_prefix(const char *prefix);
int redirect_to_screen(int kind, const char *text, ...);
// Ends the program as an option like "-version" does: log emptied and closed, thread registry
// and system layer cleaned up, exit with code (0 after an option that only prints, 1 after an
// unknown benchmark sub-option).
[[noreturn]] void simCore_ExitProgram(int code);

// ---- shut-down and restart ----

void SimCore_Initiate_Shutdown(int quick, const char *workDir, const char *executable,
                               const char *firstArg, char *const *args);
void SimCore_Initiate_Restart(int quick, char *const *args);
void SimCore_Restart(int quick, char *const *args);
int SimCore_Handle_AppRestart(void); // 0 without restart, 127 when the restart failed
void SimCore_End(void);
void SimCore_Cleanup(void);

// ---- signals and emergency loop ----

// Installs HandleSignal for SIGINT, SIGTERM, SIGHUP, SIGXCPU, SIGXFSZ, SIGFPE and SIGSEGV; one
// of the first five that the parent ignored stays ignored. Starts the thread that ends the
// program on a second signal (once per process). -1 when a foreign handler was in place.
int SimCore_ConfigSignalHandler(int (*exitFcn)(void));
// The handler: the first SIGINT, SIGTERM, SIGHUP, SIGXCPU or SIGXFSZ is only noted
// (simCore_Signal_Poll acts on it); a second (not a limit's own repetition) ends the program at
// once with code 1, keeping the results stored and ending the broker, on the thread kept for it
// (the main thread may be held in a plug-in's step); a fault ends it after the exit function.
void HandleSignal(int sig);
// The main thread's shut-down begins: when the end on a second signal is under way, the main
// thread waits here for that end's exit (as at each cycle's state switch); once past here, a
// second signal leaves the end to it and a third ends the program at once.
void SimCore_ShutDownBegins(void);
// A write to a closed pipe (the standard output read by a program that ended) fails instead of
// ending the program; a SIGPIPE the parent ignored or handles stays so. First thing at start-up.
void SimCore_KeepOnBrokenPipe(void);
// "SIGINT", "SIGTERM", "SIGHUP", "SIGXCPU", "SIGXFSZ"; "?" for another signal.
const char *SimCore_SignalName(int sig);
// Main thread, from the state switch: acts on a noted signal (shut-down; a running test run
// ends through its end states, a requested start does not begin; a limit's signal is an error of
// the run, whose result file is then not told as complete). Nothing to do costs one read.
void simCore_Signal_Poll(void);
// The signal that interrupted a test run or its requested start, 0 none.
int SimCore_InterruptSignal(void);
// The first ending signal that the handler noted, 0 none (until simCore_Signal_Reset): one
// lock-free read, for long work on any thread (a road read at the test-run start) to end early.
int SimCore_SignalNoted(void);
void simCore_Signal_Reset(void); // no signal noted
[[noreturn]] void SimCore_MainThreadEmergency(void);
int SimCore_MainThreadEmergencyStep(int step);
int SimCore_MainThreadInEmergencyLoop(void);
int SimCore_ParentActive(void);

// ---- version records, application info, configuration info ----

typedef struct tSimCoreInfo {
    int NumVersion;             // 140000
    const char *Version;        // "14.0"
    const char *VersionMatSupp; // "14.0"
    const char *VersionZid;     // messaging library
    const char *VersionInfo;    // parameter-file library
    const char *VersionMIO;     // "unknown"
    const char *VersionDriver;  // driver model
    const char *VersionRoad;    // road library
    const char *VersionTire;    // tire library
    const char *Arch;           // architecture of this build ("linux64" ...)
    const char *CompileTime;    // "%Y-%m-%d %H:%M:%S"
    const char *CompileUser;
    const char *CompileSystem;
    const char *CompileFlags; // one line
    const char *BuildVersion; // "1"
} tSimCoreInfo;
extern const tSimCoreInfo SimCoreInfo;

int App_InfoPrint(void);
int App_ExportConfig(void);
int SimCore_ExportConfig(void);
