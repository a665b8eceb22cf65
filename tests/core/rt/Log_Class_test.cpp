// Tests of the log's error classes: warning limits per window, actions (ignore, warn, the abort
// delays) and the run poll, undefined classes, class texts, save triggers, resets to the defined
// state, definitions from and export to parameter keys, the output hook, and reports from
// several threads while the classes are redefined.
#include "core/rt/Log.h"
#include "core/rt/Log_Peer.h"

#include "core/rt/VKThread.h"
#include "infofile/Info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fresh log writing straight into a file of a temporary directory; take() returns what was
// written since the previous call.
class LogClassTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        LogCleanup();
        char tmpl[] = "/tmp/vtx_logcls_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir / "host_20240101_000000.log";
        ASSERT_EQ(LogInitSingleThread(path.c_str()), 0);
    }
    void TearDown() override
    {
        LogCleanup();
        fs::remove_all(dir);
    }
    std::string take()
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string all = ss.str();
        std::string fresh = all.substr(seen);
        seen = all.size();
        return fresh;
    }
    fs::path dir, path;
    size_t seen = 0;
};

tInfo *readInfo(const std::string &text)
{
    tInfo *inf = InfoNew();
    tInfoError *errors = nullptr;
    EXPECT_EQ(InfoReadMem(&errors, inf, text.c_str(), (int)text.size()), 0);
    return inf;
}

std::string infoStr(tInfo *inf, const std::string &key)
{
    const char *v = nullptr;
    return InfoGetStr(&v, inf, key.c_str()) == 0 && v != nullptr ? v : "<none>";
}

void variadic(int kind, int cls, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    LogVariadic(kind, cls, fmt, ap);
    va_end(ap);
}

} // namespace

TEST_F(LogClassTest, WarningLimitTurnsSurplusWarningsIntoErrors)
{
    LogPoll(0.0);
    for (int i = 1; i <= 3; ++i) LogWarnF(EC_CycleTime, "late %d", i);
    EXPECT_EQ(take(), "WARNING\t\tlate 1\nWARNING\t\tlate 2\nWARNING\t\tlate 3\n");
    EXPECT_EQ(Log_nWarn, 3);
    EXPECT_EQ(Log_nError, 0);

    LogPoll(1.0);
    LogWarnF(EC_CycleTime, "late 4");
    EXPECT_EQ(take(), "ERROR\t\tlate 4\nERROR\t\tToo many warnings\n");
    LogWarnF(EC_CycleTime, "late 5");
    EXPECT_EQ(take(), "ERROR\t\tlate 5\n"); // marked once per window
    EXPECT_EQ(Log_nWarn, 3);
    EXPECT_EQ(Log_nError, 2);

    LogPoll(5.0); // exactly the window's length: still the same window
    LogWarnF(EC_CycleTime, "late 6");
    EXPECT_EQ(take(), "TIME\t5.000\nERROR\t\tlate 6\n");
    LogPoll(5.5); // more than 5 s after the window's start: a new window
    LogWarnF(EC_CycleTime, "late 7");
    EXPECT_EQ(take(), "WARNING\t\tlate 7\n");
    EXPECT_EQ(Log_nWarn, 4);

    // Each class has its own window.
    LogWarnF(EC_Sim, "other class");
    EXPECT_EQ(take(), "WARNING\t\tother class\n");

    // A changed limit: one per 5 s; negative values keep the other part.
    LogDefineWarnLimit(EC_HardwareIO, 1, -1.0);
    LogWarnF(EC_HardwareIO, "a");
    LogWarnF(EC_HardwareIO, "b");
    EXPECT_EQ(take(), "WARNING\t\ta\nERROR\t\tb\nERROR\t\tToo many warnings\n");
    LogDefineWarnLimit(999, 1, 1.0); // outside the table: ignored
}

TEST_F(LogClassTest, IgnoreAndWarnActions)
{
    ASSERT_EQ(LogDefineErrClass(12, ECA_Ignore, "quiet", 1), 0);
    ASSERT_EQ(LogDefineErrClass(13, ECA_Warn, "mild", 1), 0);
    LogWarnF(12, "dropped");
    LogErrF(12, "dropped");
    LogErr(12);
    EXPECT_EQ(take(), "");
    EXPECT_EQ(Log_nWarn + Log_nError, 0);

    LogErrF(13, "counted as a warning");
    EXPECT_EQ(take(), "WARNING\t\tcounted as a warning\n");
    EXPECT_EQ(Log_nWarn, 1);
    EXPECT_EQ(Log_nError, 0);
    EXPECT_EQ(Log_TriggerSave, 0);
    EXPECT_EQ(LogPoll(100.0), 1); // warnings never end the run
}

TEST_F(LogClassTest, UndefinedClassesMapToGeneral)
{
    LogErrF(99, "bad %s", "class");
    EXPECT_EQ(take(),
              "WARNING\tUndefined error class 99 mapped to EC_General\nERROR\t\tbad class\n");
    EXPECT_EQ(Log_nError, 1);
    LogWarn(20); // inside the table but never defined; the text of class 0
    EXPECT_EQ(take(),
              "WARNING\tUndefined error class 20 mapped to EC_General\nWARNING\t\tGeneral\n");
    EXPECT_EQ(Log_nWarn, 1);
}

TEST_F(LogClassTest, TextsSaveTriggerAndNewlines)
{
    LogErr(EC_Sim);
    EXPECT_EQ(take(), "ERROR\t\tSimulation\n");
    EXPECT_EQ(Log_TriggerSave, 1);
    LogErrStr(EC_Init, "init failed");
    EXPECT_EQ(take(), "ERROR\t\tinit failed\n");
    EXPECT_EQ(Log_TriggerSave, 0); // the class of the latest error decides
    LogWarn(EC_GPUSensor);
    LogWarnStr(EC_EngineStalled, "stalled");
    EXPECT_EQ(take(), "WARNING\t\tGPUSensor\nWARNING\t\tstalled\n");

    const char *texts[] = {"x", "x\n", "x\n\n\n"};
    for (const char *t : texts) {
        LogErrStr(EC_General, t);
        EXPECT_EQ(take(), "ERROR\t\tx\n") << t;
    }

    variadic(LogKind_Info, 5, "info %d\n", 1);
    variadic(LogKind_Warn, EC_Sim, "warn %d", 2);
    variadic(LogKind_Err, EC_GPUSensor, "err %d", 3);
    EXPECT_EQ(take(), "\t\tinfo 1\nWARNING\t\twarn 2\nERROR\t\terr 3\n");
}

TEST_F(LogClassTest, ActionsDecideWhenThePollEndsTheRun)
{
    struct Case {
        int action;
        double delay; // < 0: never ends the run
    };
    const Case cases[] = {{ECA_Stop, 0.0},     {ECA_Abort, 0.0},    {ECA_Abort1, 1.0},
                          {ECA_Abort10, 10.0}, {ECA_Abort30, 30.0}, {ECA_Warn, -1},
                          {ECA_Ignore, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        LogReset();
        ASSERT_EQ(LogDefineErrClass(20, c.action, "c", 0), 0);
        EXPECT_EQ(LogPoll(2.0), 1);
        LogErr(20);
        if (c.delay < 0) {
            EXPECT_EQ(LogPoll(2.0), 1);
            EXPECT_EQ(LogPoll(1000.0), 1);
            continue;
        }
        if (c.delay > 0) {
            EXPECT_EQ(LogPoll(2.0 + c.delay - 0.001), 1);
        }
        EXPECT_EQ(LogPoll(2.0 + c.delay), 0);
        EXPECT_EQ(LogPoll(2.0 + c.delay + 0.001), 1); // told once
    }

    // Several pending errors: the earliest time ends the run.
    LogReset();
    LogDefineErrClass(21, ECA_Abort10, "late", 0);
    LogPoll(3.0);
    LogErr(21);
    EXPECT_EQ(LogPoll(4.0), 1);
    EXPECT_EQ(LogPoll(5.0), 1);
    LogErr(EC_General); // abort
    EXPECT_EQ(LogPoll(5.001), 0);

    // A reset clears what is pending.
    LogPoll(6.0);
    LogErr(21);
    LogReset();
    EXPECT_EQ(LogPoll(100.0), 1);
}

TEST_F(LogClassTest, ResetRestoresTheDefinedState)
{
    ASSERT_EQ(LogDefineErrClass(EC_Sim, ECA_Warn, nullptr, 0), 0); // a test run changes it
    LogErr(EC_Sim);
    EXPECT_EQ(take(), "WARNING\t\tSimulation\n");
    int nErr = Log_nError, nWarn = Log_nWarn;
    LogReset();
    EXPECT_EQ(Log_nError, nErr); // the counters stay
    EXPECT_EQ(Log_nWarn, nWarn);
    LogErr(EC_Sim);
    EXPECT_EQ(take(), "TIME\t0.000\nERROR\t\tSimulation\n"); // a reset asks for a time stamp
    EXPECT_EQ(Log_TriggerSave, 1);                           // its old save flag

    // The defined save flag changes only through LogDefineSaveMode, after the next reset.
    LogDefineSaveMode(EC_Sim, 0);
    LogErr(EC_Sim);
    EXPECT_EQ(Log_TriggerSave, 1);
    LogReset();
    LogErr(EC_Sim);
    EXPECT_EQ(Log_TriggerSave, 0);
    LogDefineSaveMode(EC_Sim, -1); // ignored
    LogDefineSaveMode(500, 1);     // ignored

    // A user class defined without a save flag keeps 0; with one it keeps that.
    LogDefineErrClass(25, ECA_Abort, "u25", -1);
    LogDefineErrClass(26, ECA_Abort, "u26", 1);
    LogDefineErrClass(25, ECA_Warn, nullptr, 1);
    LogReset();
    LogErr(26);
    EXPECT_EQ(Log_TriggerSave, 1);
    LogErr(25);
    EXPECT_EQ(Log_TriggerSave, 0);
    EXPECT_NE(take().find("ERROR\t\tu25\n"), std::string::npos); // back to abort

    // One class alone.
    LogDefineErrClass(EC_CycleTime, ECA_Warn, nullptr, -1);
    LogDefineErrClass(EC_GPUSensor, ECA_Warn, nullptr, -1);
    LogResetErrClass(EC_CycleTime);
    LogResetErrClass(4000); // ignored
    LogErr(EC_CycleTime);
    LogErr(EC_GPUSensor);
    EXPECT_EQ(take(), "ERROR\t\tCycleTime\nWARNING\t\tGPUSensor\n");
}

TEST_F(LogClassTest, DefineErrClassLimits)
{
    EXPECT_EQ(LogDefineErrClass(LOG_ERRCLASS_MAX + 1, ECA_Abort, "too far", 0), -1);
    EXPECT_EQ(LogDefineErrClass(0xffffffffu, ECA_Abort, "too far", 0), -1);
    EXPECT_EQ(LogDefineErrClass(30, 9, "bad action", 0), -1);
    EXPECT_EQ(LogDefineErrClass(LOG_ERRCLASS_MAX, ECA_Warn, "last", 0), 0); // grows the table
    LogErr(LOG_ERRCLASS_MAX);
    EXPECT_EQ(take(), "WARNING\t\tlast\n");
    // Texts are kept up to 79 characters; action 0 keeps the action.
    std::string longText(100, 't');
    EXPECT_EQ(LogDefineErrClass(LOG_ERRCLASS_MAX, ECA_Undefined, longText.c_str(), -1), 0);
    LogErr(LOG_ERRCLASS_MAX);
    EXPECT_EQ(take(), "WARNING\t\t" + std::string(79, 't') + "\n");

    testing::internal::CaptureStdout();
    LogPrint();
    std::string dump = testing::internal::GetCapturedStdout();
    EXPECT_NE(dump.find("maxErrClass =   288\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("      2 2  1      0    0.000   3    5.000 'Simulation'\n"),
              std::string::npos)
        << dump;

    LogCleanup(); // frees the table
    EXPECT_EQ(LogDefineErrClass(30, ECA_Abort, "no table", 0), -1);
    testing::internal::CaptureStdout();
    LogPrint();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("No ErrorClasses defined\n"),
              std::string::npos);
}

// A warning limit is two numbers as the readers take them, the count a whole one ("10.0" and
// "0x10" are counts); a tail or a third number is no warning limit.
TEST_F(LogClassTest, WarningLimitIsTwoNumbersOfTheReadersGrammar)
{
    const struct {
        const char *text;
        const char *limit; // the class's limit as exported; "" refused (the class keeps 3 5)
    } cases[] = {
        {"10.0 2.5", "10 2.5"}, {"0x10 1e1", "16 10"}, {"3 5s", ""}, {"3x 5", ""}, {"3 5 7", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        tInfo *inf = readInfo(std::string("#INFOFILE1.1 - Do not remove this line!\n"
                                          "ErrorClass.13.Action = warn\nErrorClass.13.WarningLimit = ") +
                              c.text + "\n");
        LogDefineErrClasses_info(inf);
        InfoDelete(inf);
        const std::string text = take();
        tInfo *out = InfoNew();
        LogExportErrClasses_info(out);
        EXPECT_EQ(infoStr(out, "ErrorClass.13.WarnLimit"), c.limit[0] ? c.limit : "3 5");
        InfoDelete(out);
        EXPECT_EQ(text.find("is no warning limit") != std::string::npos, c.limit[0] == '\0') << text;
        LogInitErrClasses();
    }
}

TEST_F(LogClassTest, DefinitionsFromParameters)
{
    tInfo *inf = readInfo("#INFOFILE1.1 - Do not remove this line!\n"
                          "ErrorClass.1.Action = warn\n"
                          "ErrorClass.2.Action = warn\n"
                          "ErrorClass.2.Save = 0\n"
                          "ErrorClass.3.Save = 1\n"
                          "ErrorClass.12.Action = abort10\n"
                          "ErrorClass.12.Text = My class\n"
                          "ErrorClass.12.Save = 1\n"
                          "ErrorClass.12.WarningLimit = 10 2.5\n"
                          "ErrorClass.13.Action = warn\n"
                          "ErrorClass.13.WarningLimit = 7\n"
                          "ErrorClass.14.Action = stop\n"
                          "ErrorClass.15.Action = Warn\n"
                          "ErrorClass.16.Action = warn\n"
                          "ErrorClass.16.Save = yes\n"
                          "ErrorClass.16.WarningLimit = 0 5\n"
                          "ErrorClass.40.Action = ignore\n"
                          "ErrorClass.-3.Action = warn\n"
                          "ErrorClass.256.Action = warn\n"
                          "ErrorClass.99999999999.Action = warn\n"
                          "ErrorClass.Foo.Action = warn\n");
    LogDefineErrClasses_info(inf);
    InfoDelete(inf);
    std::string text = take();
    EXPECT_NE(text.find("ERROR\t\tAction for ErrorClass 'EC_Init' (1) must be 'abort'. \n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ERROR\t\tAction for ErrorClass 'EC_CycleTime' (3) should be 'warn' or "
                        "'abort'. \n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("EC_Sim"), std::string::npos); // warn is allowed for class 2
    EXPECT_NE(text.find("ErrorClass.-3: error class number outside 0..255, ignored"),
              std::string::npos);
    EXPECT_NE(text.find("ErrorClass.256: error class number outside"), std::string::npos);
    EXPECT_NE(text.find("ErrorClass.99999999999: error class number outside"), std::string::npos);
    EXPECT_EQ(text.find("Foo"), std::string::npos);
    // What is no action, save flag or warning limit is named by key and file; the class stays
    // as without it (it went unnamed).
    const std::string actions =
        "' is none of 'abort', 'abort1', 'abort10', 'abort30', 'warn', 'ignore' (a class is "
        "stopped by no parameter), key 'ErrorClass.";
    const std::string file = "', file '(memory block)'\n";
    for (const std::string &e :
         {"Value 'stop" + actions + "14.Action" + file, "Value 'Warn" + actions + "15.Action" + file,
          "Value 'yes' is no whole number, key 'ErrorClass.16.Save" + file,
          "Value '7' is no warning limit (a count above 0 and a window above 0 s): the class keeps "
          "its limit, key 'ErrorClass.13.WarningLimit" + file,
          "Value '0 5' is no warning limit (a count above 0 and a window above 0 s): the class "
          "keeps its limit, key 'ErrorClass.16.WarningLimit" + file})
        EXPECT_NE(text.find("ERROR\t\t" + e), std::string::npos) << e << text;

    tInfo *out = InfoNew();
    LogExportErrClasses_info(out);
    const struct {
        const char *key, *value;
    } expect[] = {
        {"ErrorClass.1.Action", "abort"},
        {"ErrorClass.2.Action", "warn"},
        {"ErrorClass.2.Save", "1"}, // the defined save flag
        {"ErrorClass.3.Action", "abort"},
        {"ErrorClass.12.Action", "abort10"},
        {"ErrorClass.12.Text", "My class"},
        {"ErrorClass.12.Save", "1"},
        {"ErrorClass.12.WarnLimit", "10 2.5"},
        {"ErrorClass.13.Action", "warn"},
        {"ErrorClass.13.WarnLimit", "3 5"}, // a count without seconds changes nothing
        {"ErrorClass.14.Action", "<none>"}, // "stop" is not accepted from parameters
        {"ErrorClass.15.Action", "<none>"}, // the action is written as it stands
        {"ErrorClass.16.Save", "0"},        // a refused save flag keeps the class's
        {"ErrorClass.16.WarnLimit", "3 5"},
        {"ErrorClass.40.Action", "ignore"},
        {"ErrorClass.40.Text", ""},
        {"ErrorClass.256.Action", "<none>"},
    };
    for (auto e : expect) EXPECT_EQ(infoStr(out, e.key), e.value) << e.key;
    InfoDelete(out);

    // Class 12 lets 10 warnings through per 2.5 s.
    LogPoll(0.0);
    take();
    for (int i = 0; i < 11; ++i) LogWarn(12);
    text = take();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12);
    EXPECT_NE(text.find("ERROR\t\tMy class\nERROR\t\tToo many warnings\n"), std::string::npos);

    // The next test run starts from the defined state: class 2 is abort again, class 12 (first
    // defined by parameters) stays abort10.
    LogReset();
    out = InfoNew();
    LogExportErrClasses_info(out);
    EXPECT_EQ(infoStr(out, "ErrorClass.2.Action"), "abort");
    EXPECT_EQ(infoStr(out, "ErrorClass.12.Action"), "abort10");
    InfoDelete(out);
}

TEST_F(LogClassTest, ExportOfTheBuiltInClasses)
{
    tInfo *out = InfoNew();
    LogExportErrClasses_info(out);
    const char *texts[] = {"General",      "Initialization", "Simulation",
                           "CycleTime",    "Engine stalled", "Trailer Articulation Angle",
                           "Hardware I/O", "GPUSensor"};
    for (int i = 0; i < 8; ++i) {
        std::string key = "ErrorClass." + std::to_string(i);
        EXPECT_EQ(infoStr(out, key + ".Text"), texts[i]);
        EXPECT_EQ(infoStr(out, key + ".Action"), "abort");
        EXPECT_EQ(infoStr(out, key + ".Save"), i == 2 ? "1" : "0");
        EXPECT_EQ(infoStr(out, key + ".WarnLimit"), "3 5");
    }
    EXPECT_EQ(infoStr(out, "ErrorClass.8.Action"), "<none>");
    InfoDelete(out);
}

TEST_F(LogClassTest, OutputHookSeesReportsFirst)
{
    struct Seen {
        int cls;
        std::string text;
        int kind;
    };
    static std::vector<Seen> seen;
    seen.clear();
    LogOutputHook = [](int cls, const char *text, int kind) {
        seen.push_back({cls, text ? text : "<null>", kind});
        return cls == EC_GPUSensor ? 1 : 0;
    };
    LogErrF(EC_GPUSensor, "consumed %d", 1);
    LogWarn(EC_GPUSensor);
    EXPECT_EQ(Log_nError + Log_nWarn, 0);
    LogWarnF(EC_Sim, "passed");
    LogOutputHook = nullptr;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].cls, EC_GPUSensor);
    EXPECT_EQ(seen[0].text, "consumed 1");
    EXPECT_EQ(seen[0].kind, LogKind_Err);
    EXPECT_EQ(seen[1].text, "<null>");
    EXPECT_EQ(seen[1].kind, LogKind_Warn);
    EXPECT_EQ(take(), "WARNING\t\tpassed\n");
    EXPECT_EQ(Log_nWarn, 1);
}

// Reports from several threads while the classes are reset, redefined and the table grows: no
// report is lost or counted twice (and the sanitizer build sees no access to a freed table).
TEST_F(LogClassTest, ReportsDuringRedefinition)
{
    const int nThreads = 4, n = 3000;
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < n; ++i) {
                if (i % 2)
                    LogWarnF(100 + (unsigned)(i % 150), "w %d %d", t, i);
                else
                    LogErrF(EC_FirstUser + (unsigned)(i % 20), "e %d %d", t, i);
            }
        });
    tInfo *inf = readInfo("#INFOFILE1.1\nErrorClass.9.Action = warn\nErrorClass.10.Action = "
                          "abort1\nErrorClass.10.WarningLimit = 5 1\n");
    for (int round = 0; round < 200; ++round) {
        LogReset();
        LogDefineErrClasses_info(inf);
        LogDefineErrClass(36 + (unsigned)round, ECA_Abort10, "grown", round % 2);
        LogDefineWarnLimit(EC_FirstUser + (unsigned)(round % 20), round % 5, 1.0);
        LogPoll(round * 0.01);
    }
    for (auto &th : threads) th.join();
    InfoDelete(inf);
    EXPECT_EQ(Log_nError + Log_nWarn, nThreads * n);
}

// What peers send wrong is warned once per peer and kind, counted after that, and never counts
// against the warning limit: a flood of it leaves the run going and the model's own warnings
// their whole budget.
TEST_F(LogClassTest, PeerFaultsAreWarnedOncePerPeerAndKindOutsideTheLimit)
{
    static tLogPeerFaults faults; // zero-initialised, as links keep theirs
    LogPoll(0.0);
    for (int i = 0; i < 1000; ++i) {
        const char *peer = i % 2 == 0 ? "10.0.0.1" : "10.0.0.2";
        const char *kind = i % 3 == 0 ? "short frame" : "malformed block";
        int warned = LogPeerFaultF(&faults, EC_General, peer, kind, "%s: %s #%d", peer, kind, i);
        EXPECT_EQ(warned, i < 4 ? 1 : 0) << i; // i = 0..3 meet each of the four pairs first
    }
    EXPECT_EQ(take(), "WARNING\t\t10.0.0.1: short frame #0\nWARNING\t\t10.0.0.2: malformed block #1\n"
                      "WARNING\t\t10.0.0.1: malformed block #2\nWARNING\t\t10.0.0.2: short frame #3\n");
    EXPECT_EQ(LogPeerFaults_Count(&faults), 1000);
    EXPECT_EQ(Log_nError, 0);
    EXPECT_EQ(Log_nWarn, 4);
    EXPECT_EQ(LogPoll(0.5), 1);

    for (int i = 1; i <= 3; ++i) LogWarnF(EC_General, "own %d", i); // the limit's whole 3
    EXPECT_EQ(take(), "WARNING\t\town 1\nWARNING\t\town 2\nWARNING\t\town 3\n");
    EXPECT_EQ(Log_nError, 0);

    // The end of the run: the counts by pair (167 of each short-frame pair, 333 of the others),
    // then a record as new.
    LogPeerFaults_Report(&faults, "VK_vBUS");
    std::string rep = take();
    EXPECT_NE(rep.find("VK_vBUS: 1000 faults sent by peers were counted"), std::string::npos) << rep;
    EXPECT_NE(rep.find("     167  short frame from 10.0.0.1\n"), std::string::npos) << rep;
    EXPECT_NE(rep.find("     333  malformed block from 10.0.0.2\n"), std::string::npos) << rep;
    EXPECT_NE(rep.find("     333  malformed block from 10.0.0.1\n"), std::string::npos) << rep;
    EXPECT_NE(rep.find("     167  short frame from 10.0.0.2\n"), std::string::npos) << rep;
    EXPECT_EQ(LogPeerFaults_Count(&faults), 0);
    LogPeerFaults_Report(&faults, "VK_vBUS"); // nothing counted: nothing said
    EXPECT_EQ(take(), "");
    EXPECT_EQ(LogPeerFaultF(&faults, EC_General, "10.0.0.1", "short frame", "again"), 1);
    take();

    // Pairs beyond the table are counted, not warned; an ignored class drops the warning.
    LogPeerFaults_Reset(&faults);
    for (int i = 0; i < LOG_PEER_PAIRS_MAX + 5; ++i) {
        std::string peer = "host" + std::to_string(i);
        LogPeerFaultF(&faults, EC_General, peer.c_str(), "junk", "junk from %s", peer.c_str());
    }
    EXPECT_EQ(Log_nWarn, 4 + 3 + 1 + LOG_PEER_PAIRS_MAX);
    take();
    LogPeerFaults_Report(&faults, "X");
    EXPECT_NE(take().find("       5  of further peers and kinds\n"), std::string::npos);
    ASSERT_EQ(LogDefineErrClass(12, ECA_Ignore, "quiet", 0), 0);
    EXPECT_EQ(LogPeerFaultF(&faults, 12, nullptr, "junk", "dropped"), 1);
    EXPECT_EQ(take(), "");
    EXPECT_EQ(LogPeerFaults_Count(&faults), 1);
    LogPeerFaults_Reset(&faults);
}
