// Distributed simulation: the names of the applications' results and what each result's info
// file says about the others. Main thread, except the info hook, which the result storage calls
// when it finishes an info file.
#pragma once

#include <cstddef>

struct tInfo;
struct tDStoreFile;
struct tSimNetRec;

// The common result path of a distributed run from the template templ: every "%r" becomes host,
// every "%f" the last component of resultName, every "%T" the start time "hhmmss"; the other
// letters stay for each application's own expansion. 0, -1 when it does not fit dst (size bytes).
int SimNetResult_CommonPath(const char *templ, const char *host, const char *resultName, int hour, int min,
                            int sec, char *dst, size_t size);

// The result name of a run: the directory of the test-run name joined with name (the test run's
// SimNet.TestRun.Name; empty or null: the test run's own name), a leading "./" removed.
void SimNetResult_Name(const char *testRunName, const char *name, char *dst, size_t size);

// The keys of the distributed run in a result's info file inf: SimNet.Result.AppID, .Role,
// .<role>.FPath of the own result (fname, the result file, relative to projectDir when it lies
// below it) and .Roles; with DStoreSlaves the FPath of every other application with a role too,
// the own role at the end of the own path replaced by theirs.
void SimNetResult_WriteInfo(const tSimNetRec *r, const char *fname, const char *projectDir, tInfo *inf);

// At the end of a distributed test-run start: the result name and path of this application
// (the master builds the common path into the start data, a slave takes it), a slave's storage
// mode. tr is the test run. 0, -1 when the path does not fit (logged).
int SimNetResult_Prepare(tSimNetRec *r, tInfo *tr);
// Installs the info hook on the core's result storage, keeping the hook it had (once).
void SimNetResult_InstallHook(void);
// Gives the kept hook back and empties the storage's own result path: a run that is no
// distributed one names its results as usual.
void SimNetResult_Reset(void);
