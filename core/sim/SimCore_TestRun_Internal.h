// Core test run, internal: the bookkeeping that the start, the reload decision, the end and the
// result-file set-up share between their source files. Written by the start (start thread or
// inline) and read by the end and the main thread only in the states in which no start runs.
#pragma once

#include <cstdint>
#include <string>

struct tInfo;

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
};
extern tSimCoreTestRun simCoreTR;

// Frees every named/key-value message still stacked for publication.
void simCoreTR_DropNKValueMsgs(void);
// Frees the collected result-file names of the end-of-run info file.
void simCoreTR_FreeErgFNames(void);
// Logs "Results stored in ..." for a result file that its save's end kept (not aborted, on disk).
void simCore_DStore_TellStored(int aborted, const char *name);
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
