// Shut-down and restart, and the small accessors of the core's records: a second shut-down
// request changes nothing, the restart's argument list, the states real-time mode requests at
// once, the restart itself (a program that runs, one that cannot), the core's end steps; the
// vehicle-class names, the option list, the identifier, the thread mode and the text joiner.
#include "tests/core/sim/SimCore_TestUtil.h"

#include <unistd.h>

namespace {

using SimCoreShutdownTest = SimCoreFixture;
using SimCoreRecordsTest = SimCoreFixture;

// Turns a null-terminated argument array into a vector, so a test can compare content and length
// in one step. A null array gives an empty result, and the array must end with a null pointer or
// the walk runs past it.
SCLines list(char **l)
{
    SCLines out;
    for (; l && *l; ++l) out.push_back(*l);
    return out;
}

// The first request fixes the state, the restart program and its directory. The second differs in
// every argument, so a field taken over from it would show up in the checks.
TEST_F(SimCoreShutdownTest, SecondRequestChangesNothing)
{
    SimCore.State = SimCore.NextState = SCState_Simulate;
    char *args[] = {const_cast<char *>("-v"), nullptr};
    SimCore_Initiate_Shutdown(0, "/tmp", "/bin/prog", nullptr, args);
    EXPECT_EQ(SimCore.ShutdownReq, 2);
    EXPECT_EQ(SimCore.ShutdownState, SCState_Simulate);
    EXPECT_EQ(SimCore.ExitRequest, 1);
    // Without +OLDARGV the executable itself becomes the first argument, and the given ones follow
    // it.
    EXPECT_EQ(list(SimCore.RestartArgv), (SCLines{"/bin/prog", "-v"}));

    SimCore_Initiate_Shutdown(1, "/", "/bin/other", nullptr, nullptr);
    EXPECT_EQ(SimCore.ShutdownQuick, 0);
    EXPECT_EQ(SimCore.ExitRequest, 1);
    EXPECT_STREQ(SimCore.RestartExe, "/bin/prog");
    EXPECT_STREQ(SimCore.RestartDir, "/tmp");
}

TEST_F(SimCoreShutdownTest, RestartTakesTheOldArgumentsWhereAsked)
{
    const char *argv[] = {"vantorix", "-dstore", "TR"};
    simCore.Argc = 3;
    // Three arguments need four slots: calloc leaves the last one zero, and that is the closing
    // null of the array.
    simCore.Argv = static_cast<char **>(calloc(4, sizeof(char *)));
    for (int i = 0; i < 3; ++i) simCore.Argv[i] = strdup(argv[i]);
    simCore.StartDir = dup(Dir.c_str());
    // +OLDARGV is replaced by the whole old argument list, program name included. The three old
    // entries plus -v therefore give four, with no executable put in front.
    char *args[] = {const_cast<char *>("+OLDARGV"), const_cast<char *>("-v"), nullptr};
    SimCore_Restart(0, args);
    EXPECT_EQ(list(SimCore.RestartArgv), (SCLines{"vantorix", "-dstore", "TR", "-v"}));
    EXPECT_STREQ(SimCore.RestartDir, Dir.c_str());
    ASSERT_NE(SimCore.RestartExe, nullptr);
    EXPECT_EQ(access(SimCore.RestartExe, X_OK), 0) << "the running program";
}

// With VK_RT_active set, the request itself picks the next state from the current one: Simulate
// goes to End, EndIdleGet to EndIdleSet, Idle to ShutDown.
TEST_F(SimCoreShutdownTest, RealTimeModeRequestsTheEndAtOnce)
{
    VK_RT_active = 1;
    SimCore.State = SimCore.NextState = SCState_Simulate;
    SimCore_Initiate_Shutdown(1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(SimCore.NextState, SCState_End);
    EXPECT_TRUE(SimCore.GetIdleSkip);
    EXPECT_EQ(SimCore.RestartArgv, nullptr) << "no restart without an executable";

    // Cleared before each new case, because a request still pending would make the next call a
    // second one, which changes nothing.
    SimCore.ShutdownReq = 0;
    SimCore.State = SimCore.NextState = SCState_EndIdleGet;
    SimCore_Initiate_Shutdown(1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(SimCore.NextState, SCState_EndIdleSet);

    SimCore.ShutdownReq = 0;
    SimCore.State = SimCore.NextState = SCState_Idle;
    SimCore_Initiate_Shutdown(0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(SimCore.NextState, SCState_ShutDown);
}

TEST_F(SimCoreShutdownTest, NoRestartWithoutAnExecutable)
{
    EXPECT_EQ(SimCore_Handle_AppRestart(), 0);
}

TEST_F(SimCoreShutdownTest, RestartThatCannotRunEndsWith127)
{
    SimCore_Initiate_Shutdown(0, "/nonexistent-dir", "/nonexistent/vantorix", nullptr, nullptr);
    // The statement runs in a child process, and the pattern is matched against its error output.
    // Both messages are expected, so a failed change of directory does not stop the attempt to run
    // the program.
    EXPECT_EXIT(exit(SimCore_Handle_AppRestart()), ::testing::ExitedWithCode(127),
                "Failed to change to working directory '/nonexistent-dir'.*\n.*"
                "Failed to execute '/nonexistent/vantorix'");
}

TEST_F(SimCoreShutdownTest, RestartReplacesTheProcessWithTheNewArguments)
{
    // touch, found along the path, creates the file named by its argument.
    const std::string marker = path("restarted");
    char *args[] = {const_cast<char *>(marker.c_str()), nullptr};
    SimCore_Initiate_Shutdown(0, Dir.c_str(), "touch", nullptr, args);
    EXPECT_EXIT(exit(SimCore_Handle_AppRestart()), ::testing::ExitedWithCode(0), "");
    // Exit code 0 alone proves little, since the call also returns 0 when there is nothing to
    // restart. The file shows that touch really ran with the new argument, and it outlives the
    // child process.
    EXPECT_EQ(access(marker.c_str(), F_OK), 0);
}

TEST_F(SimCoreShutdownTest, EndForgetsTheStartSettings)
{
    AppStartInfo.TestRun = dup("TR");
    AppStartInfo.SaveMode = 2;
    AppStartInfo.ModelCheck = 3;
    SimCore_End();
    EXPECT_EQ(AppStartInfo.TestRun, nullptr);
    EXPECT_EQ(AppStartInfo.SaveMode, 0);
    EXPECT_EQ(AppStartInfo.ModelCheck, 0);
}

TEST_F(SimCoreRecordsTest, VehicleClassNames)
{
    const char *names[] = {"Generic", "Car",     "MCycle",  "Truck",
                           "Trailer", "Generic", "Generic", "Generic"};
    // Numbers 1 to 4 have names of their own; 0, the numbers 5 to 7 and the negative one below all
    // give Generic.
    for (int c = 0; c < 8; ++c) EXPECT_STREQ(SimCore_VhclClass_Str(c), names[c]) << c;
    EXPECT_STREQ(SimCore_VhclClass_Str(-1), "Generic");
}

TEST_F(SimCoreRecordsTest, OptionListGrowsAndStaysTerminated)
{
    // Seven options and the closing null fill the eight slots exactly. The eighth option needs
    // nine, so the capacity doubles to 16.
    for (int i = 0; i < 7; ++i) SimCore_Option_Add(("opt" + std::to_string(i)).c_str());
    EXPECT_EQ(simCore.OptionCapacity, 8);
    SimCore_Option_Add("xcp");
    EXPECT_EQ(simCore.OptionCount, 8);
    EXPECT_EQ(simCore.OptionCapacity, 16) << "the closing NULL needs a slot of its own";
    EXPECT_EQ(simCore.Options[8], nullptr);
    EXPECT_EQ(SimCore_Option_Check("xcp"), 1);
    // Names are compared whole: a mere beginning of a stored option does not match.
    EXPECT_EQ(SimCore_Option_Check("xc"), 0);
    EXPECT_EQ(SimCore_Option_Cleanup(), 0);
    EXPECT_EQ(simCore.OptionCount, 0);
    EXPECT_EQ(SimCore_Option_Check("xcp"), 0);
}

TEST_F(SimCoreRecordsTest, IdentifierIsKeptForNull)
{
    SimCore_SetIdentifier("A");
    SimCore_SetIdentifier(nullptr);
    EXPECT_STREQ(SimCore.Identifier, "A");
    SimCore_SetIdentifier("B");
    EXPECT_STREQ(SimCore.Identifier, "B");
}

TEST_F(SimCoreRecordsTest, ThreadModeChangesOnlyInAcceleratedMode)
{
    const int kinds[] = {VKTh_Main, VKTh_Logging, VKTh_DStore, VKTh_SimStart, VKTh_SimEnd};
    // All kinds start at 1, so that a change to 0 can be seen. The real-time call comes first
    // because the accelerated one overwrites these values.
    for (int k : kinds) VKTh_AttribSet(k, VKTh_Attr_MultiThread, 1);
    VKTh_AttribSet(VKTh_Driver, VKTh_Attr_MultiThread, 1);
    VK_RT_active = 1;
    SimCore_SetMultiThreadMode(0);
    for (int k : kinds) EXPECT_EQ(VKTh_AttribGet(k, VKTh_Attr_MultiThread), 1) << k;
    VK_RT_active = 0;
    SimCore_SetMultiThreadMode(0);
    for (int k : kinds) EXPECT_EQ(VKTh_AttribGet(k, VKTh_Attr_MultiThread), 0) << k;
    EXPECT_EQ(VKTh_AttribGet(VKTh_Driver, VKTh_Attr_MultiThread), 1) << "the driver kind stays";
}

TEST_F(SimCoreRecordsTest, TextJoinerCutsAtItsBuffer)
{
    EXPECT_STREQ(SimCore_cat("Vehicle.", "Kind"), "Vehicle.Kind");
    EXPECT_STREQ(SimCore_cat(nullptr, "x"), "x");
    const std::string a(3000, 'a'), b(3000, 'b');
    const char *r = SimCore_cat(a.c_str(), b.c_str());
    // Of the 6000 characters 4095 remain: all 3000 of the first text and the first 1095 of the
    // second.
    EXPECT_EQ(strlen(r), 4095u);
    EXPECT_EQ(r[2999], 'a');
    EXPECT_EQ(r[3000], 'b');
}

TEST_F(SimCoreRecordsTest, LogFlagNamesInTheirOrder)
{
    EXPECT_STREQ(SimCore_LogFlag_Str(SCLog_SCState), "SCState");
    EXPECT_STREQ(SimCore_LogFlag_Str(SCLog_PathMap), "PathMap");
    // The count is one past the last valid index, and a number outside the names gives a null
    // pointer rather than a text.
    EXPECT_EQ(SimCore_LogFlag_Str(SimCore_nLogFlags), nullptr);
}

} // namespace
