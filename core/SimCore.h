// Simulation core: the core's records, the state machine and the paced cycle, start-up and
// shut-down, command line and simulation parameters, signals and the emergency loop, version
// and configuration info. Test-run start and end, client messaging and the result-file set-up
// declare their functions in SimCore_TestRun.h, SimCore_Zid.h and their own headers.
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

struct tInfo;
struct tTCPU;
struct tTCPU_Section;
struct tCTMonitor;
struct tDStoreFile;

// Vehicle class of the application; any other value (0 included) is Generic.
enum tVhclClass_Id {
    VhclClass_Generic = 0,
    VhclClass_Car = 1,
    VhclClass_MCycle = 2,
    VhclClass_Truck = 3,
    VhclClass_Trailer = 4
};

enum { SimCore_nTCPUSections = 14, SimCore_nTrailerInf = 20, SimCore_nLogFlags = 16 };

// Public record of the core, read by every module. Texts are heap copies owned by the record,
// handles are owned by the record; times "since 1970" are whole seconds, wall-clock times
// seconds of the monotonic clock.
struct tSimCore {
    int State;                     // current simulation state (tSimCoreState)
    int NextState;                 // requested state, applied at the next state switch
    char *HomeDir;                 // root of the installation tree
    char *InstallDir;              // installation directory of the product
    int64_t AppStartTime;          // program start, since 1970
    char *HostName;                // full host name
    char *Identifier;              // instance identifier, or NULL
    char *ConfigExt;               // suffix of host-specific configuration files
    char *HostDir;                 // host directory below the output and log directories
    char *ProjectDir;              // project directory
    char *DataDir;                 // data directory name ("Data")
    char *InputDir;                // input directory name ("SimInput")
    char *OutputDir;               // output directory name ("SimOutput")
    char *LogDir;                  // log directory name (empty: OutputDir)
    char *SysLogFName;             // path of the system log file
    char *LogFName;                // path of the session log file
    char *ECUParamFName;           // path of the ECU parameter file
    tInfo *ECUParam;               // ECU parameters
    int32_t ECUParamModTime;       // modification time of the ECU parameter file when last read
    unsigned char ECUParamChanged; // ECU parameters changed in memory, to be written back
    unsigned char ECUParamReread;  // ECU parameters read again since the last test-run start
    char *SimParamFName;           // path of the simulation parameter file
    tInfo *SimParam;               // simulation parameters
    int32_t SimParamModTime;       // modification time of the simulation parameter file
    unsigned char SimParamChanged; // simulation parameters changed in memory, to be written back
    unsigned char SimParamReread;  // simulation parameters read again since the last start
    tInfo *ConfigInf;              // the configuration info file while it is collected
    int DStoreBufSize;             // result-storage buffer size [kBytes] ("-dstorebufsize")
    tInfo *ModelCheckInf;          // model-check output
    char *ModelCheckDir;           // directory of the model-check output
    tInfo *SnapshotInf;            // snapshot file
    char *SnapshotFName;           // path of the snapshot file
    int64_t TestRunStartTime;      // start of the current test run, since 1970; 0 before it
    char *SubProject;              // subfolder of the output directory (default HostDir)
    char *User;                    // user name of the current start
    char *TestRunName;             // name of the test run to start
    char *TestRunFName;            // file read for the test run
    char *Variation;               // variation text of the current start
    tInfo *TestRunInf;             // the test run
    tInfo *StartupInf;             // the startup file, or NULL
    int msHistory;                 // result history before a trigger [ms]
    unsigned char SaveMode;        // result-storage mode of the current start
    tInfo *VhclInf;                // vehicle data set
    int VhclClass;                 // vehicle class of the application (tVhclClass_Id)
    int VhclReload;                // the vehicle data set is read and built anew for this start
    int VhclReady;                 // the vehicle of the last start was created
    tInfo *TrailerInf[SimCore_nTrailerInf]; // trailer data sets, one per trailer position
    tInfo *TrailerInfCopy[2];               // copies of the first two entries of TrailerInf
    int TrailerCount;          // number of trailer data sets read for the current start
    double DeltaT;             // time step [s]
    int StepsPerSec;           // cycles per simulated second
    double Time;               // simulation time [s]
    double TimeWC;             // wall-clock time since the loop start [s]
    uint64_t CycleCount;       // number of the current cycle
    uint32_t CycleNo;          // low 32 bits of CycleCount
    tDStoreFile *DStore;       // the core's result file
    double AnimWaitTime;       // seconds to wait for animation clients at a start
    double AnimWaitEnd;        // wall-clock deadline of that wait
    double SyncVDSTargetTime;  // target time of the video-stream synchronisation, -1: none
    double SyncVDSTimeout;     // timeout of that synchronisation
    unsigned SyncVDSMode;      // video-data-stream synchronisation mode
    double CommTime;           // time handed to the messaging poll, on the time grid
    double TAccel;             // time factor while simulating (accelerated mode)
    double TAccelIdle;         // time factor outside simulation (accelerated mode)
    int ConstDT;               // the cycle time is not measured ("-constdt")
    int Verbose;               // log verbosity
    int BatchMode;             // the program ends after its test run
    int StartThreadActive;     // the test-run start runs in its thread
    int StartOK;               // the last test-run start succeeded
    int RampUpFinal;           // the final full ramp-up step of StartSim ran
    double StartTimeWC;        // wall-clock time of the test-run start
    double SimStartTime;       // TimeGlobal at the test-run start
    double StartTimeLimit;     // limit of the start phase [s] (SimStart.TimeLimit)
    uint32_t StartNo;          // number of test-run starts so far
    uint32_t StartCycleNo;     // CycleNo at the test-run start
    uint64_t StartCycle;       // CycleCount at the test-run start
    int StartErrCount;         // Log_nError at the test-run start
    uint32_t RandomSeed;       // seed of the random generators of the test run
    uint32_t RandomSeedUsed;   // a random generator used the seed in this test run
    int VhclReconfig;          // this start only rebuilds the vehicle
    char *ReconfVhclFName;     // vehicle data set named by the reconfiguration
    double ReconfOffset[2];    // longitudinal and lateral offset of the reconfiguration
    unsigned char GetIdleSkip; // skip EndIdleGet
    double GetIdleTimeLimit;   // limit of EndIdleGet [s]
    double GetIdleProgress;    // seconds after End at which result storage last progressed
    int EndThreadActive;       // the test-run end runs in its thread
    uint32_t EndCycleNo;       // CycleNo at the test-run end
    uint64_t EndCycle;         // CycleCount at the test-run end
    double EndTimeWC;          // wall-clock time at which End was entered
    int ExitRequest;           // 0 none, 1 shutdown, 2 quick shutdown
    char *RestartDir;          // working directory for a restart, or NULL
    char *RestartExe;          // executable for a restart, or NULL
    char **RestartArgv;        // arguments for a restart (NULL-terminated), or NULL
    tTCPU_Section
        *TCPUSection[SimCore_nTCPUSections]; // first section, "In", "DrivMan", ... "ZidsEvalSend"
    tTCPU *TCPU;                             // the CPU-time measurement "Main"
    double CTViolationWarn;                  // cycle-time warning threshold [s]
    double CTViolationErr;                   // cycle-time error threshold [s]
    uint32_t maxCTViolation;                 // allowed cycle-time violations
    int MeasuredDT;         // real-time mode takes the time from the measured clock
    double AccelLastClock;  // last clock reading of the accelerated pacing
    double AccelStartClock; // clock reading at the loop start (accelerated pacing)
    int ShutdownReq;        // 0 none, 2 shutdown in progress
    int ShutdownState;      // NextState when the shutdown was requested
    int ShutdownQuick;      // the shutdown skips EndIdleGet
    int SimLoadMode;        // debug load mode
    double SimLoadTime;     // debug load [ms]
    int SimNetRole;         // distributed simulation: -1 none, 0 master, > 0 slave
    int FirstInit;          // the current start is the start-up's first initialisation
    unsigned RealStart;     // the current start is a real test run
};

// Internal record of the core.
struct tSimCoreData {
    unsigned char InEmergencyLoop; // the main thread runs the emergency loop
    unsigned char NoZidsRestart;   // Develop.NoZidsRestart
    double TStop;                  // forced end time from "-tstop"; negative: none
    double TStopTestRun;           // forced end time from the test-run key TStop
    double DeltaTPeak;             // largest time step within windows of 0.08 s
    char *DumpPlugIFsDir;          // directory of "-dump-plugifs", or NULL
    char *DumpDictFName;           // argument of "-dump-dict", or NULL
    int FMUMode;                   // the program runs as an FMU ("-fmu")
    uint64_t ParentPid;            // process id of the parent in FMU mode
    int BenchMode;                 // 0 off, 1 benchmark, 2 benchmark with histogram
    int BenchInterval;             // benchmark sample interval [cycles]
    int nCPU;                      // number of processors
    double *CPUWorkload;           // workload per processor [%]
    char *StartDir;                // working directory at program start
    int Argc;                      // the program's arguments as handed to SimCore_Init_First
    char **Argv;
    char *WorkDir;              // working directory after the project was found
    char **ArgsLeft;            // arguments not consumed by the core's command line
    char **DataPools;           // data-pool directories
    double LoopStartTime;       // monotonic clock at the loop start
    double LoopStartTimeUTC;    // UTC time at the loop start
    double InitTime;            // monotonic clock at start-up or the last test-run start
    double InitTimeUTC;         // UTC time of the last test-run start
    uint64_t StateEntryCycle;   // CycleCount when the current state was entered
    unsigned char ZidAvailable; // the messaging library is used ("-nozid" clears it)
    unsigned char ZidReady;     // the messaging server announced ready
    unsigned char StateChanged; // the state changed in this cycle
    int ScreenInterval;         // cycles between screen status lines (Log.dtScreen)
    uint32_t MemFree, MemUsed, MemUsedTRNo; // memory figures and their test-run number
    int VhclReloadMode;                     // Vehicle.Reload: 0 Always, 1 Skip, 2 Auto
    int ReloadSums[8];           // reference sums and change flags of the reload decision
    unsigned char EndState;      // end state of the last run
    unsigned char DVAReleaseAll; // release all direct variable accesses at the end of a run
    double SimEndTimeLimit;      // SimEnd.TimeLimit [s] (default 60)
    unsigned char LogFlags[SimCore_nLogFlags]; // the flags of SimCore.Log
    int OptionCount, OptionCapacity;           // the list of active options
    char **Options;
    tCTMonitor *CTMonitor; // the cycle-time monitor "Main"
};

// What the application's build and the command line hand to the start-up.
struct tAppStartInfo {
    const char *AppVersion, *AppBuildVersion, *AppCompileUser, *AppCompileSystem, *AppCompileTime;
    const char *const *AppCompileFlags; // NULL-terminated, or NULL
    const char *const *AppLibs;         // NULL-terminated, or NULL
    char *LibVersion;                   // product version used to find the installation
    char *TestRun;                      // test run to start, or NULL
    char *TmpFName;                     // file to read instead of the test run, or NULL
    char *Variation;                    // variation text for the first start, or NULL
    char *LogFile;                      // log file name, or NULL
    int SaveMode;                       // result-storage mode for the first start
    int msHistory;                      // result history [ms] for the first start
    unsigned char Verbose;              // verbosity from "-v"
    unsigned char PrintModel;           // print model parameters and start conditions ("-c")
    unsigned char ModelCheck;           // bits: 1 before, 2 after the static conditions
    unsigned char Snapshot;             // take a snapshot at the end of the run
    unsigned char AdaptionRun;          // the test run is a driver adaption run
    unsigned char NoLogFile;            // messages go to the screen ("-screen")
    unsigned char DumpDict;             // print the dictionary and end ("-VD")
    unsigned char NoSignalHandler;      // no special signal handling ("-nhs")
};

extern tAppStartInfo AppStartInfo;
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

// Indices of simCore.LogFlags: each flag enables the extra log lines of its area; set from the
// key SimCore.Log of the simulation parameters or the environment variable VK_SIMCORE_LOG.
enum {
    SCLog_SCState = 0,
    SCLog_DataPools,
    SCLog_VhclReload,
    SCLog_SyncVDS,
    SCLog_SyncCameraRSI,
    SCLog_Anim,
    SCLog_AnmWait,
    SCLog_GPUSensor,
    SCLog_InfoParam,
    SCLog_Traffic,
    SCLog_TrfSmartGen,
    SCLog_Powertrain,
    SCLog_ManCtrl,
    SCLog_DrivMan,
    SCLog_Driver,
    SCLog_PathMap
};
// Name of a log flag ("SCState" ...), NULL outside 0..15.
const char *SimCore_LogFlag_Str(int flag);

// ---- globals of the cycle ----

// Non-zero (set by a user project): the quantity overrides DataDict.Override are not read.
extern int _SkipQuantOverrides;

extern double TimeGlobal; // global time [s] (quantity Time.Global), advances in every state
extern double DeltaT;     // time step of the current cycle [s] (quantity DeltaT)

// Start-time functions (seconds since 1970): SysGetTime1970 after SimCore_Init_First.
extern int64_t (*SimCore_GetAppStartTime)(void);
extern int64_t (*SimCore_GetTestRunStartTime)(void);
typedef int64_t (*tSimCoreTimeFunc)(void);
tSimCoreTimeFunc SimCore_SetFct_GetAppStartTime(tSimCoreTimeFunc fn);     // previous one
tSimCoreTimeFunc SimCore_SetFct_GetTestRunStartTime(tSimCoreTimeFunc fn); // previous one

// ---- small accessors of the records ----

void SimCore_SetIdentifier(const char *id); // copy; NULL keeps the identifier
void SimCore_SetVhclClass(int vhclClass);
const char *SimCore_VhclClass_Str(int vhclClass); // "Car", "MCycle", "Truck", "Trailer", "Generic"
// Accelerated mode only: the multi-thread flag of thread kinds Main, Logging, DStore, Sim_Start
// and Sim_End := mode (0: start, end, logging and result storage run inline in the cycle).
void SimCore_SetMultiThreadMode(int mode);

// List of active options ("xcp", "ccp" ...), sent to the GUI. Add appends a copy (0); Check is
// 1 when the name is in the list; Cleanup frees it (0).
int SimCore_Option_Add(const char *name);
int SimCore_Option_Check(const char *name);
int SimCore_Option_Cleanup(void);

// a followed by b in a static buffer of 4096 bytes (cut there), valid until the next call.
char *SimCore_cat(const char *a, const char *b);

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
// One formatted line appended to the system log file (SysLogFName).
void SimCore_SystemLog(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Data pools: the list (mapped from the host "ORIGIN") handed to the parameter-file library.
void SimCore_SetDataPools(char *const *list);
void SimCore_Msg2DataPools(const char *msg, int len);
int simCore_FPU_SetPrecision(const char *text);
int simCore_FPU_SetExceptions(struct tInfo *inf); // keys below FPU.Exception.
void GetTimeAndDist(double *time, double *distance);

// ---- simulation parameters and core quantities ----

int SimCore_Param_Update_Get(void);
int SimCore_Param_Write(void);
void SimCore_Param_Cleanup(void); // the once-per-core latches (overrides read, warnings) forgotten
int SimCore_AddQuantsSelected(const char *name);
// New path (free) of a file in Data/Config: "<name>.<ConfigExt>" when it exists, else <name>.
char *SimCore_GetConfigPath(const char *name);
int SimCore_DeclQuants(void);

// ---- command line and startup file ----

// Consumes the core's options; returns ArgsLeft (program path first) and its count in *argc.
char **SimCore_ScanCmdLine(int *argc, char **argv);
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

int SimCore_ConfigSignalHandler(int (*exitFcn)(void));
void HandleSignal(int sig);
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
