// The simulation core's records, read by every module: the state, the time and step, the
// directories and parameter handles of the run (SimCore, its internal part simCore, the start
// information), the globals of the cycle and the small accessors of the records. The core's
// own functions (state machine, loop, start-up, shut-down ...) are declared in
// core/sim/SimCore_Main.h; the models never need them.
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
    // Model body frames are enabled: each vehicle build registers the frames of the model-frame
    // tables handed to the sensors (a user's vehicle model that hands its tables over sets it).
    int MdlBdyFrames;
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
    unsigned char ZidForceSend; // the next status call sends the state message at once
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
// The core's next status call sends the state message ('ss2') at once, not at its period (a
// state change, or progress the GUI should show without delay).
void SimCore_ZidMsg_ForceSend(void);

// List of active options ("xcp", "ccp" ...), sent to the GUI. Add appends a copy (0); Check is
// 1 when the name is in the list; Cleanup frees it (0).
int SimCore_Option_Add(const char *name);
int SimCore_Option_Check(const char *name);
int SimCore_Option_Cleanup(void);
// 1 when the simulation parameters' "DataDict.AddQuants" lists name or "*": the optional
// quantity groups of the core and the models are declared only then.
int SimCore_AddQuantsSelected(const char *name);

// a followed by b in a static buffer of 4096 bytes (cut there), valid until the next call.
char *SimCore_cat(const char *a, const char *b);
