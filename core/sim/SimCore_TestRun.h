// Core test run: the core's steps before and after the models of a test run are created (log
// reset, reading the test run or building the built-in dummy one, vehicle and trailer files,
// expressions, result-storage start), the vehicle reload decision, the end of the core's test
// run with the end-of-run info file and the video-stream synchronisation, and the core's result
// file (set-up, preparation per start, name templates, result info keys). The start steps run
// in the start thread (thread kind 4) or inline, the end in the end thread (kind 5) or inline.
#pragma once

#include <cstdint>

struct tInfo;
struct tDStoreFile;

// ---- test-run start ----
// Each returns 0 on success and -1 on failure (the reason logged) unless stated; the caller of
// the application's start maps a failure to its own code.

// Non-zero in a user project: no quantity aliases and no first dictionary closing at the end of
// the start.
extern int _SkipQuantAliases;

// State Start, before the start thread exists: model-check weight sum and progress to 0.
int SimCore_TestRun_Prepare(void);
// First core step of every start: bookkeeping, log reset, data pools, waiting for old threads,
// the test run (read, or the built-in dummy one at the first start), vehicle and trailers,
// model check, snapshot, random seed. 0 without doing anything outside Start and StartWait.
int SimCore_TestRun_Start(void);
// Locates and reads a test-run file into inf: "<DataDir>/TestRun/<name>", else name itself
// (NULL: SimCore.TestRunFName). *path (when given) receives a new copy of the path read (caller
// frees), NULL when none. doLog: a missing file is logged as error.
int simCore_GetTestRunInf(const char *name, tInfo *inf, char **path, int doLog);
// Reads the vehicle and trailer files of the test run, unless the reload decision kept them.
int SimCore_Vehicle_Start(void);
// Session and test-manager commands and the start-up file's quantity audits; always 0.
int SimCore_TestRun_Start_SessionCmds(void);
int SimCore_TestRun_Start_StaticCond_Calc(void); // nothing to do; 0
// Quantity aliases, dictionary closing, GPU-sensor schedule, GeoComplete; 0.
int SimCore_TestRun_Start_atEnd(void);
// Last core step, also after a failed start: pseudo quantities, sync groups, unresolved named
// values, expressions, result-storage start, session commands activated.
int SimCore_TestRun_Start_End(void);
// Each StartSim cycle: 1 when every ZID client and the distributed simulation are ready.
int SimCore_TestRun_RampUp(void);
// State StartLastCycle: state text "Running", log time offset, "SIMULATE" line, SimStarted; 0.
int SimCore_TestRun_Start_Finalize(void);
// The path-mapping configuration as animation message 60; the publishing result, -1 without.
int Publish_PathMap_Msg(void);

// ---- test-run end, end-of-run info file, video-stream synchronisation ----

// End of the core's test run (end thread or inline): snapshot file, system-log line, SIM_END or
// SIM_ABORT, dictionary dump, 'stop' message, SimStopped, distributed-simulation and FMU end. 0.
int SimCore_TestRun_End(void);
// Writes the end-of-run info file named by the start-up key "SimEnd" (below the output
// directory, through a temporary file). 0 in real-time mode without writing; -1 on failure.
int SimCore_WriteTestRunEndInfo(void);
// Store-end hook of the core's result file (accelerated mode without ZID): records
// "<name relative to the project> <size>" of result file nFile (size 0 when discarded). 0.
int SimCore_Notify_DStoreSaveEnd(tDStoreFile *file, int discarded, int64_t size, int nFile,
                                 const char *fname);
// Hook that adds scratchpad entries to the end-of-run info file: (handle, 1).
typedef int (*tSimCoreSPadInfoHook)(tInfo *inf, int all);
// Installs it (ignored in real-time mode); 1 when installed, else 0.
int SimCore_SetSPadInfoHook(tSimCoreSPadInfoHook hook);
// Snapshot file for the next start (a copy; NULL forgets it).
void SimCore_SetSnapshotToUse(const char *fname);
// Sets and returns the snapshot path "<ProjectDir>/<OutputDir>/<SubProject>/<fname>".
const char *SimCore_PrepareSnapshot(const char *fname);
// (Re)starts the synchronisation from SimCore.SyncVDSTargetTime and SyncVDSTimeout (ignored in
// real-time mode).
void SimCore_SyncVDS_Restart(void);
int SimCore_SyncVDS_Eval(void);  // 1 while it holds the simulation (the cycle's work is skipped)
int SimCore_SyncVDS_Eval2(void); // end-of-cycle step; 1 while holding, else 0

// ---- vehicle reload decision ----

// 1 when the vehicle and its trailers must be read and built again for this start, 0 when the
// vehicle of the last start can be kept. Updates the reference sums of the next decision.
int simCore_CheckIfVhclTrailerModified(void);
// Checksums of the named values used by vehicle-side files and by trailer files.
void GetCheckSum_NamedValues(int32_t *vhclSum, int32_t *trailerSum);
// Takes the current named-value sums as reference for the next decision (end of a start).
void simCore_Reload_TakeNamedValueSums(void);

// ---- vehicle services of the start ----

// The vehicle layer sits above the core, so the application hands its functions over (App.cpp
// does so when it is linked in). A NULL entry does nothing; its default result is given beside.
typedef struct tSimCoreVhclHooks {
    int (*DetermineSource)(tInfo *vhclInf);  // Vehicle_DetermineSource (0: no vehicle file)
    tInfo *(*ReadExtraData)(tInfo *vhclInf); // Vehicle_ReadExtraData (NULL: read error)
    int (*Param_SetDummy)(tInfo *vhclInf);   // Vhcl_Param_SetDummy, the default data set
    void (*SetTrailerCount)(int n);          // Vehicle_nTrailer := n
    void (*ModelCheck_Reset)(void);          // model-check weight sum and progress := 0
} tSimCoreVhclHooks;
extern tSimCoreVhclHooks SimCore_VhclHooks;

// ---- the core's result file ----

// Start-up, after DStoreInit: creates SimCore.DStore with its name function and hooks. 0 or -1.
int SimCore_DStore_Setup(void);
// Shut-down: aborts a running save (waits up to 5 s), deletes the file object, frees texts.
void SimCore_DStore_Cleanup(void);
// Beginning of a start: clears the file's channels and info, builds the path template and the
// initial path, locates the output-quantities file.
int SimCore_PrepareStoring_1st(void);
// End of a start: sizes, format, channels with their quantities; a failure is -1 only on a real
// start (logged in any case).
int SimCore_PrepareStoring_2nd(void);
// The name function of the result storage: the path of result file nFile begun at time (since
// 1970) without extension; valid until the next call. Asked with the storage's extension ext,
// the file is claimed under the first free name (the path, else path_2, path_3 ...), which is
// logged; with an empty ext nothing is made.
const char *make_outpath(tDStoreFile *file, int nFile, int64_t time, const char *ext);
// The core's letters of the name templates (D, T, c, d, V, W, f, h, o, r, s, t, u, v, x, y, z,
// C); NULL for a letter it does not know.
const char *SimCore_GetMacroValue(int letter, int *sanitise);
// Expands a template with the core's letters, extra (may be NULL) asked first; a relative result
// gets SimCore.ProjectDir in front. Valid until the next call.
const char *SimCore_ExpandPath(const char *templ, const char *(*extra)(int letter, int *sanitise));
// Expands a template with the core's letters, letter C that of cluster clusterId, taking its
// turn with the other namings (an XCP file named on its thread meanwhile sees no C of
// another's); NULL when it cannot be expanded, else to be freed by the caller.
char *SimCore_ExpandClusterPath(const char *templ, int clusterId);
int SimCore_SetUserMacro(int letter, const char *text); // 'x', 'y', 'z'; 0, or -1
// Result base name (letter t): name with '/' and '\' turned into '_' and ':' removed.
void SimCore_SetOutFName(const char *name);
// 1 when the path stays below the directory it is joined to: relative, without "..".
int SimCore_PathStaysBelow(const char *path);
// 1 when a result path (a template, or the path expanded from one) keeps the result files in
// the project: relative without "..", or absolute below SimCore.ProjectDir; else 0.
int SimCore_ResultPathAllowed(const char *path);
void SimCore_SetOutPathFormat(const char *templ); // the GUI's template (NULL: none)
void SimCore_SetSensorClusterID(int id);          // letter C; -1: none
const char *SimCore_GetOutPath(void);             // last result path built
const char *SimCore_GetInitialOutPath(void);      // path built for the test run's first file
const char *SimCore_GetOutFName(void);            // result base name
// Hooks of the core's file: result info keys, scratchpad notes (all 0: only new ones; the
// number of notes written), end of a result file (to the GUI), calibration storage at close.
void WriteValues(tDStoreFile *file, tInfo *info);
int WriteScratchpad(tInfo *info, int all);
int NotifyDStoreEnd(tDStoreFile *file, int aborted, int64_t bytes, int nFile, const char *name);
int SimCore_Tools_DStore_Close(tDStoreFile *file, int wait);
