// Session and test-manager commands: the session program prepared at a test-run start and made
// current when the start succeeded, the test-manager program of each run, their per-cycle
// evaluation, and the "RTExpr.*" settings of the simulation parameters.
//
// The current session program is handed from the activation (test-run start thread, or the main
// thread when the start runs inline) to the evaluation (main loop) without a lock: the
// activation publishes it through the atomic SessionUDF, and the evaluation announces the program
// it is about to evaluate in EvalUDF before it checks that it is still the current one. A
// replaced program is freed by the activation once EvalUDF no longer names it, so the cycle never
// waits for a start and never reads a freed program. All freeing stays on the side that compiles
// and links (the expression language's program sets are not shared with the cycle); a failing
// evaluation only takes its program out of SessionUDF, and the next call on that side frees it.
#include "core/expr/SessionCmds.h"

#include "core/expr/UDF.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "sys/QORUtils.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

int _SessionCmdsDebug = 0;

// Written by the activation side, read by the cycle; the cycle's only write is clearing it when
// the program it evaluated failed.
static std::atomic<tUDF *> SessionUDF{nullptr}; // current session program
static std::atomic<tUDF *> EvalUDF{nullptr};    // program the cycle is evaluating right now
// Activation side only.
static tUDF *NextSessionUDF = nullptr; // program for the next test run (may be the current one)
static tUDF *PublishedUDF = nullptr;   // what the activation last made current
static tUDF *TestMgrUDF = nullptr;
static int64_t LastSettingsStart = -1; // test-run start time of the last settings read

// ---- session commands ----

// Frees a program that the cycle no longer finds in SessionUDF, once it has finished any
// evaluation of it that began before.
static void freeRetired(tUDF *udf)
{
    if (udf == nullptr) return;
    while (EvalUDF.load(std::memory_order_seq_cst) == udf) std::this_thread::yield();
    UDF_Free(udf);
}

// When the cycle dropped the current program (its evaluation failed): frees it and the next
// program with it, so that no current and no next program remain.
static void collectFailed(void)
{
    if (PublishedUDF == nullptr || SessionUDF.load(std::memory_order_acquire) == PublishedUDF)
        return;
    if (NextSessionUDF != PublishedUDF) UDF_Free(NextSessionUDF);
    freeRetired(PublishedUDF);
    NextSessionUDF = PublishedUDF = nullptr;
    LastSettingsStart = -1; // a new core reads the settings at its first test run
}

void SessionCmds_Init(void)
{
    if (_SessionCmdsDebug) Log("SessionCmds: Init()\n");
    SessionUDF = nullptr;
    EvalUDF = nullptr;
    NextSessionUDF = PublishedUDF = nullptr;
}

int SessionCmds_SetNext(const char *const *lines)
{
    if (_SessionCmdsDebug) Log("SessionCmds: SetNext()\n");
    collectFailed();
    const bool given = lines != nullptr && lines[0] != nullptr;
    tUDF *udf = nullptr;
    if (given) UDF_CompileCmds(&udf, lines, "SessionCmds"); // messages name the line
    const int rc = given && udf == nullptr ? 1 : 0;
    if (_SessionCmdsDebug) Log("SessionCmds: SetNext()=%d next=%p\n", rc, (void *)NextSessionUDF);
    if (NextSessionUDF != nullptr && NextSessionUDF != PublishedUDF) {
        if (_SessionCmdsDebug) Log("SessionCmds: Free previously set next UDF\n");
        UDF_Free(NextSessionUDF);
    }
    NextSessionUDF = udf;
    return rc;
}

int SessionCmds_Activate(void)
{
    collectFailed();
    if (NextSessionUDF == PublishedUDF) return 0;
    if (_SessionCmdsDebug)
        Log("SessionCmds: Activate() current=%p next=%p\n", (void *)PublishedUDF,
            (void *)NextSessionUDF);
    int rc = 0;
    if (UDF_Link(NextSessionUDF) < 0) {
        UDF_Free(NextSessionUDF);
        NextSessionUDF = nullptr;
        rc = -1;
    }
    // Release: the cycle that finds the program finds it linked. The old one comes back NULL
    // when the cycle dropped it just now; it is freed all the same.
    tUDF *old = SessionUDF.exchange(NextSessionUDF, std::memory_order_seq_cst);
    if (old == nullptr) old = PublishedUDF;
    PublishedUDF = NextSessionUDF;
    if (old != nullptr) {
        if (_SessionCmdsDebug) Log("SessionCmds: Free old UDF\n");
        freeRetired(old);
    }
    return rc;
}

void SessionCmds_Eval(void)
{
    // Announce the program, then make sure it is still the current one: an activation that
    // replaced it before the announcement is seen here, one after it waits for the end.
    tUDF *udf = SessionUDF.load(std::memory_order_acquire);
    for (;;) {
        if (udf == nullptr) return;
        EvalUDF.store(udf, std::memory_order_seq_cst);
        tUDF *now = SessionUDF.load(std::memory_order_seq_cst);
        if (now == udf) break;
        udf = now;
    }
    if (UDF_Eval(udf, nullptr) != 0) {
        if (_SessionCmdsDebug) Log("SessionCmds: UDF_Eval(SessionUDF) failed\n");
        // Dropped for good; an activation that replaced it meanwhile frees it as its old one.
        SessionUDF.compare_exchange_strong(udf, nullptr, std::memory_order_acq_rel);
    }
    EvalUDF.store(nullptr, std::memory_order_release);
}

void SessionCmds_Cleanup(void)
{
    collectFailed();
    if (_SessionCmdsDebug)
        Log("SessionCmds: Cleanup() current=%p next=%p\n", (void *)PublishedUDF,
            (void *)NextSessionUDF);
    if (NextSessionUDF != PublishedUDF) UDF_Free(NextSessionUDF);
    SessionUDF = nullptr;
    freeRetired(PublishedUDF);
    NextSessionUDF = PublishedUDF = nullptr;
}

// ---- test-manager commands ----

void TestMgrCmds_Init(void)
{
    TestMgrUDF = nullptr;
}

int TestMgrCmds_Set(const char *const *lines)
{
    UDF_Free(TestMgrUDF);
    TestMgrUDF = nullptr;
    // The test automation writes the commands one a line: a message names the failing one.
    if (lines != nullptr && lines[0] != nullptr)
        UDF_CompileCmds(&TestMgrUDF, lines, "TestManagerCmds");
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
    if (SimCore.TestRunStartTime == LastSettingsStart) return;
    LastSettingsStart = SimCore.TestRunStartTime;
    if (inf == nullptr) return;
    char **keys = InfoListKeys(inf, "RTExpr", 0);
    if (keys == nullptr) return;
    static const char prefix[] = "RTExpr.";
    for (char **k = keys; *k != nullptr; ++k) {
        const char *value = nullptr;
        const bool named = strncmp(*k, prefix, sizeof prefix - 1) == 0;
        const int rc = !named || InfoGetStr(&value, inf, *k) != 0
                           ? -1
                           : UDF_Config(*k + sizeof prefix - 1, value);
        if (rc == -2) // a known setting whose value is no whole number
            iValueError(inf, *k, "Invalid SimParameters entry '%s': value '%s' is no whole number",
                        *k, iValueText(inf, *k));
        else if (rc != 0)
            LogErrF(EC_Init, "Invalid SimParameters entry '%s'\n", *k);
    }
    QORStr_FreeTxt(keys);
}
