// Core test run, internal: the bookkeeping that the start, the reload decision, the end and the
// result-file set-up share between their source files. Written by the start (start thread or
// inline) and read by the end and the main thread only in the states in which no start runs.
#pragma once

#include <cstdint>
#include <string>

struct tInfo;
struct tDStoreFile;

struct tSimCoreTestRun {
    int VhclRead;               // the vehicle and trailer files are read at this start
    int VhclLoaded;             // a vehicle was read by an earlier start (the decision applies)
    int VhclSource;             // Vehicle_DetermineSource of the vehicle handle (1: data set)
    int nTrailer;               // trailer files read at the last reading
    int TestRunFromFile;        // 0 while the built-in dummy test run is in use
    int SessionCmdsInitialized; // SimCore_TestRun_Start_SessionCmds ran in this start
    int ForceSessionCmds;       // the session commands were taken at the last start
    int ErrCount0;              // Log_nError at the beginning of the core's start
    int StorePrepared;          // the core's start came to its first storage preparation
    tInfo *SpareInf;            // spare handle, replaced at every start
    char *SnapshotToUse;        // snapshot file chosen for the next start, or NULL
    int EndDue;                 // a run's start was logged and its end lines were not yet
};
extern tSimCoreTestRun simCoreTR;

// Frees every named/key-value message still stacked for publication.
void simCoreTR_DropNKValueMsgs(void);
// Frees the collected result-file names of the end-of-run info file.
void simCoreTR_FreeErgFNames(void);
// Logs "Results stored in ..." for a result file that its save's end kept complete (not aborted,
// on disk, no fault), and what a file that is not complete kept.
void simCore_DStore_TellStored(tDStoreFile *file, int aborted, const char *name);
// A save of the core's file still running (a run ended early, a quick shut-down) is ended after
// the records put so far, and the writer is given the time to write them and to close the file
// with its final info, as long as it makes progress; then the file's end is known (and said).
void simCore_DStore_Finish(void);
// A closed result file holds no results of its save: discarded, or removed from outside.
bool simCore_DStore_NoResults(const tDStoreFile *file, int aborted);
// The run's end lines (the SIM line of the system log, SIM_END or SIM_ABORT), when due.
void simCoreTR_EndLines(void);
// The vehicle's travelled distance (quantity "Vhcl.Distance"), 0 when there is none.
double simCoreTR_VhclDistance(void);

// Path of a file of the data directory's folder ("Vehicle", "Trailer", "Tire", "Misc"): found
// through the data pools when it exists there, else "<ProjectDir>/<DataDir>/<folder>/<name>".
std::string simCoreTR_DataFile(const char *folder, const char *name);
// Path of a test-run file: "<ProjectDir>/<DataDir>/TestRun/<name>", else name itself, each
// looked up through the data pools; "" when neither exists.
std::string simCoreTR_LocateTestRun(const char *name);

// Back to the state at program start: the bookkeeping above, the reference sums of the reload
// decision and the collected result-file names (shut-down and tests).
void simCoreTR_Reset(void);
void simCore_Reload_Reset(void);
