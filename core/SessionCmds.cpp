// Session and test-manager commands: the session program prepared at a test-run start and made
// current when the start succeeded (guarded against the evaluation in the main loop by
// SessionUDFMutex), the test-manager program of each run, their per-cycle evaluation, and the
// "RTExpr.*" settings of the simulation parameters.
#include "SessionCmds.h"

#include "Info.h"
#include "Log.h"
#include "QORUtils.h"
#include "SimCore.h"
#include "UDF.h"
#include "VKThread.h"

#include <cstdint>
#include <cstring>

// Nonzero logs the steps of the session commands, with the program pointers where they matter.
int _SessionCmdsDebug = 0;

// Both pointers own their program, but after a successful activation they are equal. Code that
// frees them must compare them first, or one program would be freed twice.
static tUDF *SessionUDF = nullptr;     // current session program
static tUDF *NextSessionUDF = nullptr; // program for the next test run (may be the current one)
static tQORMutex *SessionUDFMutex = nullptr;
static tUDF *TestMgrUDF = nullptr;
static int64_t LastSettingsStart = -1; // test-run start time of the last settings read

// ---- session commands ----

void SessionCmds_Init(void)
{
    if (_SessionCmdsDebug) Log("SessionCmds: Init()\n");
    // Created only when absent, so a repeated Init keeps the existing mutex. The program pointers
    // are reset without being freed, so earlier programs must already have gone through
    // SessionCmds_Cleanup.
    if (SessionUDFMutex == nullptr) VKTh_MutexInit(&SessionUDFMutex);
    SessionUDF = NextSessionUDF = nullptr;
}

// Returns 1 only when lines were given but gave no program. With no lines or a failed compilation
// the next program becomes null, and the following SessionCmds_Activate then retires the current
// one.
int SessionCmds_SetNext(const char *const *lines)
{
    if (_SessionCmdsDebug) Log("SessionCmds: SetNext()\n");
    const bool given = lines != nullptr && lines[0] != nullptr;
    tUDF *udf = nullptr;
    if (given) UDF_CompileV(&udf, lines, "SessionCmds");
    const int rc = given && udf == nullptr ? 1 : 0;
    if (_SessionCmdsDebug) Log("SessionCmds: SetNext()=%d next=%p\n", rc, (void *)NextSessionUDF);
    // A next program equal to the current one is still evaluated by SessionCmds_Eval, so only one
    // that was never activated may be freed here.
    if (NextSessionUDF != nullptr && NextSessionUDF != SessionUDF) {
        if (_SessionCmdsDebug) Log("SessionCmds: Free previously set next UDF\n");
        UDF_Free(NextSessionUDF);
    }
    NextSessionUDF = udf;
    return rc;
}

int SessionCmds_Activate(void)
{
    // Without a new SessionCmds_SetNext since the last activation the pointers are equal, and the
    // current program carries on untouched.
    if (NextSessionUDF == SessionUDF) return 0;
    if (_SessionCmdsDebug)
        Log("SessionCmds: Activate() current=%p next=%p\n", (void *)SessionUDF,
            (void *)NextSessionUDF);
    int rc = 0;
    // A program that fails to link is dropped, yet the swap below still happens: the old program
    // ends as well and no session program remains.
    if (UDF_Link(NextSessionUDF) < 0) {
        UDF_Free(NextSessionUDF);
        NextSessionUDF = nullptr;
        rc = -1;
    }
    // Only the pointer swap is locked, so the main loop never waits for linking or freeing.
    // SessionCmds_Eval holds the mutex for its whole evaluation, so once the swap is done nobody
    // is still using old.
    VKTh_MutexLock(&SessionUDFMutex);
    tUDF *old = SessionUDF;
    SessionUDF = NextSessionUDF;
    VKTh_MutexUnlock(&SessionUDFMutex);
    if (old != nullptr) {
        if (_SessionCmdsDebug) Log("SessionCmds: Free old UDF\n");
        UDF_Free(old);
    }
    return rc;
}

void SessionCmds_Eval(void)
{
    VKTh_MutexLock(&SessionUDFMutex);
    // A nonzero result ends the session commands: the current program and any different next one
    // are freed, and nothing is evaluated until another SetNext and Activate.
    if (SessionUDF != nullptr && UDF_Eval(SessionUDF, nullptr) != 0) {
        if (_SessionCmdsDebug) Log("SessionCmds: UDF_Eval(SessionUDF) failed\n");
        if (NextSessionUDF != SessionUDF) UDF_Free(NextSessionUDF);
        UDF_Free(SessionUDF);
        SessionUDF = NextSessionUDF = nullptr;
    }
    VKTh_MutexUnlock(&SessionUDFMutex);
}

void SessionCmds_Cleanup(void)
{
    if (_SessionCmdsDebug)
        Log("SessionCmds: Cleanup() current=%p next=%p\n", (void *)SessionUDF,
            (void *)NextSessionUDF);
    if (NextSessionUDF != SessionUDF) UDF_Free(NextSessionUDF);
    UDF_Free(SessionUDF);
    SessionUDF = NextSessionUDF = nullptr;
    // With the mutex gone, SessionCmds_Eval and SessionCmds_Activate must not run until
    // SessionCmds_Init has created a new one.
    if (SessionUDFMutex != nullptr) VKTh_MutexDestroy(&SessionUDFMutex);
    LastSettingsStart = -1; // a new core reads the settings at its first test run
}

// ---- test-manager commands ----

void TestMgrCmds_Init(void)
{
    TestMgrUDF = nullptr;
}

// Returns 1 when a program is ready and 0 when there is none, the reverse sense of
// SessionCmds_SetNext. No mutex guards TestMgrUDF, so this must not overlap with TestMgrCmds_Eval.
int TestMgrCmds_Set(const char *const *lines)
{
    UDF_Free(TestMgrUDF);
    TestMgrUDF = nullptr;
    if (lines != nullptr && lines[0] != nullptr)
        UDF_CompileV(&TestMgrUDF, lines, "TestManagerCmds");
    return TestMgrUDF != nullptr ? 1 : 0;
}

int TestMgrCmds_Activate(void)
{
    if (UDF_Link(TestMgrUDF) < 0) {
        UDF_Free(TestMgrUDF);
        TestMgrUDF = nullptr;
        return -1;
    }
    return 0;
}

void TestMgrCmds_Eval(void)
{
    if (TestMgrUDF == nullptr || SimCore.State != SCState_Simulate) return;
    // The first failing evaluation discards the program, so later cycles return at the null check
    // until TestMgrCmds_Set supplies another.
    if (UDF_Eval(TestMgrUDF, nullptr) != 0) {
        if (_SessionCmdsDebug) Log("SessionCmds: UDF_Eval(TestMgrUDF) failed\n");
        UDF_Free(TestMgrUDF);
        TestMgrUDF = nullptr;
    }
}

void TestMgrCmds_Cleanup(void)
{
    UDF_Free(TestMgrUDF);
    TestMgrUDF = nullptr;
}

// ---- settings ----

void simCore_Param_Get_RTExpr(tInfo *inf)
{
    // Settings are read once per test-run start time; further calls with the same time return at
    // once. The time is stored before inf is checked, so a call with null inf counts as that read.
    if (SimCore.TestRunStartTime == LastSettingsStart) return;
    LastSettingsStart = SimCore.TestRunStartTime;
    if (inf == nullptr) return;
    char **keys = InfoListKeys(inf, "RTExpr", 0);
    if (keys == nullptr) return;
    static const char prefix[] = "RTExpr.";
    for (char **k = keys; *k != nullptr; ++k) {
        const char *value = nullptr;
        // sizeof prefix counts the terminating zero, hence the minus 1: seven characters are
        // compared, and "RTExpr.Foo" reaches UDF_Config as "Foo". A key without the dot is
        // reported as invalid.
        const bool named = strncmp(*k, prefix, sizeof prefix - 1) == 0;
        // The order matters: value is set only once InfoGetStr succeeds, and UDF_Config runs last.
        // A bad entry is logged and the loop goes on with the next key.
        if (!named || InfoGetStr(&value, inf, *k) != 0 ||
            UDF_Config(*k + sizeof prefix - 1, value) != 0)
            LogErrF(EC_Init, "Invalid SimParameters entry '%s'\n", *k);
    }
    QORStr_FreeTxt(keys);
}
