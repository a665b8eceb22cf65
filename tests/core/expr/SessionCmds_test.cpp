// Tests of the session and test-manager commands: preparing, activating and evaluating the
// session program across test runs, dropping a program that fails, the test-manager program
// that runs only while simulating, and the expression settings from the simulation parameters.
#include "core/expr/SessionCmds.h"

#include "core/expr/UDF.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

double S_count, S_mgr; // written by the programs, registered as "S.count" and "S.mgr"
double S_a, S_b;       // "S.a", "S.b": which of two alternating programs ran
std::vector<std::string> Errors;

int captureErrors(int, const char *text, int kind)
{
    if (kind == LogKind_Err) Errors.push_back(text != nullptr ? text : "");
    return 1;
}

class SessionCmdsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        static bool registered = false;
        if (!registered) {
            registered = true;
            UDF_AddVarFunc("S.count", UDFKind_Var + UDFType_D, &S_count, 0);
            UDF_AddVarFunc("S.mgr", UDFKind_Var + UDFType_D, &S_mgr, 0);
            UDF_AddVarFunc("S.a", UDFKind_Var + UDFType_D, &S_a, 0);
            UDF_AddVarFunc("S.b", UDFKind_Var + UDFType_D, &S_b, 0);
        }
        Errors.clear();
        LogOutputHook = captureErrors;
        savedState = SimCore.State;
        savedStart = SimCore.TestRunStartTime;
        S_count = S_mgr = S_a = S_b = 0;
        SessionCmds_Init();
        TestMgrCmds_Init();
    }
    void TearDown() override
    {
        SessionCmds_Cleanup();
        TestMgrCmds_Cleanup();
        SimCore.State = savedState;
        SimCore.TestRunStartTime = savedStart;
        udf_Optimize = 2;
        LogOutputHook = nullptr;
    }
    int savedState;
    int64_t savedStart;
};

TEST_F(SessionCmdsTest, SessionProgramSurvivesRunsUntilReplacedOrFailed)
{
    const char *counter[] = {"S.count = S.count + 1", nullptr};
    EXPECT_EQ(SessionCmds_SetNext(counter), 0);
    SessionCmds_Eval(); // not active yet
    EXPECT_EQ(S_count, 0);
    EXPECT_EQ(SessionCmds_Activate(), 0);
    for (int i = 0; i < 3; ++i) SessionCmds_Eval();
    EXPECT_EQ(S_count, 3);
    // a second activation without new lines keeps the program
    EXPECT_EQ(SessionCmds_Activate(), 0);
    SessionCmds_Eval();
    EXPECT_EQ(S_count, 4);

    // comment lines only: no program, reported; the current one runs until the activation
    const char *comments[] = {"# nothing", "  # here", nullptr};
    EXPECT_EQ(SessionCmds_SetNext(comments), 1);
    SessionCmds_Eval();
    EXPECT_EQ(S_count, 5);
    EXPECT_EQ(SessionCmds_Activate(), 0);
    SessionCmds_Eval();
    EXPECT_EQ(S_count, 5);

    // a program whose evaluation fails is gone from both slots
    const char *failing[] = {"S.count = S.count + 1; Not.Declared", nullptr};
    udf_LateLinkError = 1; // let it link, so that the evaluation fails
    EXPECT_EQ(SessionCmds_SetNext(failing), 0);
    EXPECT_EQ(SessionCmds_Activate(), 0);
    udf_LateLinkError = 0;
    SessionCmds_Eval();
    EXPECT_EQ(S_count, 6);
    SessionCmds_Eval();
    EXPECT_EQ(S_count, 6);
    EXPECT_EQ(SessionCmds_Activate(), 0);
    SessionCmds_Eval();
    EXPECT_EQ(S_count, 6);

    // a name that stays unknown makes the activation fail
    EXPECT_EQ(SessionCmds_SetNext(failing), 0);
    EXPECT_EQ(SessionCmds_Activate(), -1);
    SessionCmds_Eval();
    EXPECT_EQ(S_count, 6);
}

// The start thread replaces the program again and again while the cycle evaluates: every
// evaluation runs one whole program, the old or the new one, and a replaced program is freed
// only when no evaluation uses it (the sanitizer build would see a freed one being read).
TEST_F(SessionCmdsTest, ActivationInAnotherThreadWhileTheCycleEvaluates)
{
    const char *progA[] = {"S.a = S.a + 1", nullptr};
    const char *progB[] = {"S.b = S.b + 1", nullptr};
    ASSERT_EQ(SessionCmds_SetNext(progA), 0);
    ASSERT_EQ(SessionCmds_Activate(), 0);
    std::atomic<bool> done{false};
    std::atomic<int> activated{0};
    std::thread start([&] {
        for (int i = 0; i < 300; ++i) {
            if (SessionCmds_SetNext(i % 2 ? progA : progB) != 0) break;
            if (SessionCmds_Activate() != 0) break;
            ++activated;
        }
        done = true;
    });
    long evals = 0;
    while (!done) {
        SessionCmds_Eval();
        ++evals;
    }
    start.join();
    SessionCmds_Eval();
    ++evals;
    EXPECT_EQ(activated, 300);
    EXPECT_EQ(S_a + S_b, double(evals)) << "one program per evaluation";
    EXPECT_GT(S_a, 0); // the last one activated
}

TEST_F(SessionCmdsTest, TestManagerProgramRunsOnlyWhileSimulating)
{
    const char *cmds[] = {"S.mgr += 1", nullptr};
    EXPECT_EQ(TestMgrCmds_Set(cmds), 1);
    EXPECT_EQ(TestMgrCmds_Activate(), 0);
    SimCore.State = SCState_StartWait;
    TestMgrCmds_Eval();
    EXPECT_EQ(S_mgr, 0);
    SimCore.State = SCState_Simulate;
    TestMgrCmds_Eval();
    TestMgrCmds_Eval();
    EXPECT_EQ(S_mgr, 2);
    // replaced at every test-run start; nothing given: no program
    EXPECT_EQ(TestMgrCmds_Set(nullptr), 0);
    TestMgrCmds_Eval();
    EXPECT_EQ(S_mgr, 2);
    const char *bad[] = {"S.mgr = (", nullptr};
    EXPECT_EQ(TestMgrCmds_Set(bad), 0);
    EXPECT_EQ(TestMgrCmds_Activate(), 0);
    const char *unknown[] = {"S.mgr = Not.Declared", nullptr};
    EXPECT_EQ(TestMgrCmds_Set(unknown), 1);
    EXPECT_EQ(TestMgrCmds_Activate(), -1);
    TestMgrCmds_Eval();
    EXPECT_EQ(S_mgr, 2);
}

// A list of commands that does not compile names the failing line and shows its text, also
// when the list has a single line (the test automation writes its commands one a line).
TEST_F(SessionCmdsTest, CommandsThatDoNotCompileNameTheirLine)
{
    const struct {
        std::vector<const char *> lines;
        const char *error;
    } cases[] = {
        {{"S.mgr = (", nullptr}, "TestManagerCmds:  line 1: syntax error\n\tS.mgr = ( (<<) "},
        {{"S.mgr = 1", "# note", "S.mgr = = 2", nullptr},
         "TestManagerCmds:  line 3: syntax error\n\tS.mgr = = (<<)  2"},
        // a line break ends a statement: one left open is the error of its own line
        {{"S.mgr = (1 +", "S.count = 2", nullptr},
         "TestManagerCmds:  line 1: syntax error\n\tS.mgr = (1 + (<<) "},
    };
    for (const auto &c : cases) {
        Errors.clear();
        EXPECT_EQ(TestMgrCmds_Set(c.lines.data()), 0);
        ASSERT_EQ(Errors.size(), 1u) << c.error;
        EXPECT_EQ(Errors[0], c.error);
    }
    Errors.clear();
    const char *session[] = {"S.count = = 1", nullptr};
    EXPECT_EQ(SessionCmds_SetNext(session), 1);
    EXPECT_EQ(Errors, (std::vector<std::string>{"SessionCmds:  line 1: syntax error\n\tS.count = = "
                                                "(<<)  1"}));
}

TEST_F(SessionCmdsTest, SettingsFromSimParametersOncePerTestRun)
{
    const std::string text = "#INFOFILE1.1 - Do not remove this line!\n"
                             "RTExpr.Optimize = 0\n"
                             "RTExpr.Bogus = 1\n"
                             "RTExpr.LateLinkError = 0\n";
    tInfo *inf = InfoNew();
    tInfoError *errors = nullptr;
    ASSERT_EQ(InfoReadMem(&errors, inf, text.c_str(), (int)text.size()), 0);
    SimCore.TestRunStartTime = 1000;
    simCore_Param_Get_RTExpr(inf);
    EXPECT_EQ(udf_Optimize, 0);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0], "Invalid SimParameters entry 'RTExpr.Bogus'\n");
    // the same test run: nothing read again
    udf_Optimize = 2;
    simCore_Param_Get_RTExpr(inf);
    EXPECT_EQ(udf_Optimize, 2);
    // the next test run: read again
    SimCore.TestRunStartTime = 1001;
    simCore_Param_Get_RTExpr(inf);
    EXPECT_EQ(udf_Optimize, 0);
    InfoDelete(inf);
}

// A setting's value is a whole number as the parameter readers take one; any other text is
// refused by key and file and leaves the setting as it was, not the number its leading digits
// make.
TEST_F(SessionCmdsTest, SettingValuesAreWholeNumbers)
{
    struct {
        const char *value;
        int optimize; // the setting afterwards (it was 1)
        bool refused;
    } rows[] = {{"0x2", 2, false}, {"1e1", 10, false}, {"0 1", 1, true},
                {"2x", 1, true},   {"1.5", 1, true},   {"off", 1, true}};
    for (const auto &r : rows) {
        const std::string text = std::string("#INFOFILE1.1 - Do not remove this line!\n"
                                             "RTExpr.Optimize = ") +
                                 r.value + "\n";
        tInfo *inf = InfoNew();
        tInfoError *errors = nullptr;
        ASSERT_EQ(InfoReadMem(&errors, inf, text.c_str(), (int)text.size()), 0);
        udf_Optimize = 1;
        Errors.clear();
        SimCore.TestRunStartTime += 1; // another test run: read again
        simCore_Param_Get_RTExpr(inf);
        InfoDelete(inf);
        EXPECT_EQ(udf_Optimize, r.optimize) << r.value;
        EXPECT_EQ(Errors.size(), r.refused ? 1u : 0u) << r.value;
        if (r.refused && Errors.size() == 1) {
            const std::string refusal =
                std::string("Invalid SimParameters entry 'RTExpr.Optimize': value '") + r.value +
                "' is no whole number, key 'RTExpr.Optimize', file '";
            EXPECT_EQ(Errors[0].rfind(refusal, 0), 0u) << Errors[0];
        }
    }
}

} // namespace
