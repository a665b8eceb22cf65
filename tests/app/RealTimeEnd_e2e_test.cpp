// The end of a run in real-time mode, run by the program (-rt): a run that reaches its stop time
// with the vehicle moving brings it to rest by its idle decelerations before the program ends
// (it waited out GetIdle.TimeLimit's 200 s with the wheels at their last speed and counted as
// aborted), the example car at 80 km/h and the tractor with its semitrailer at 30 km/h; and a
// SIGTERM while the end waits for the vehicle ends the program at once. The bounds are against a
// hang, generous on a loaded machine; the signal's second is the point of its test. Real time
// under the sanitizers runs the cycles too slowly to keep time: left to the release build.
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/RealTime_TestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class RealTimeEnd : public ::testing::Test {
  protected:
    fs::path Dir, Project;
    pid_t Pid = -1;

    void SetUp() override
    {
        SKIP_LONG_RUN_UNDER_SANITIZERS();
        Dir = copyExampleProject("vtx-rtend");
        ASSERT_FALSE(Dir.empty());
        Project = Dir / "Project";
        fs::create_directories(logDir()); // watched from the start
    }
    void TearDown() override
    {
        if (Pid > 0) { // a test that stopped early leaves no program behind
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
        if (!Dir.empty()) fs::remove_all(Dir);
    }
    fs::path logDir() const { return Project / "SimOutput" / "H" / "Log"; }
    std::string log() const { return exampleRunLog(Dir, Project); }

    // Waits until the log holds text, a minute at most (the start of a run on a loaded machine).
    bool waitForLog(const std::string &text)
    {
        return waitForChange(
            logDir(), [&] { return log().find(text) != std::string::npos; }, 60000);
    }
    // Waits at most seconds for the program's end: its wait status, -1 when it did not end.
    int waitEnd(double seconds)
    {
        int status = 0;
        if (!waitForExit(Pid, int(1000 * seconds), &status)) return -1;
        Pid = -1;
        return status;
    }
    static double since(std::chrono::steady_clock::time_point t0)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
};

TEST_F(RealTimeEnd, RunsEndingAtSpeedEndWithinSecondsOfTheirStopTime)
{
    for (const char *testRun : {"SteerAndBrake", "TractorSemiRing"}) {
        SCOPED_TRACE(testRun);
        fs::remove_all(logDir());
        fs::create_directories(logDir());
        Pid = startVantorixIn(Dir, Project, withLenientCycles({"-rt", "-tstop", "1", testRun}));
        ASSERT_GT(Pid, 0);
        ASSERT_TRUE(waitForLog(std::string("SIMULATE\t") + testRun)) << log();
        const auto t0 = std::chrono::steady_clock::now();
        const int status = waitEnd(1 + 10);
        ASSERT_NE(status, -1) << "still running " << since(t0) << " s after the start of the run\n"
                              << log();
        const std::string l = log();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << l;
        EXPECT_EQ(problemsBeyondCycleTime(l, false), "") << l;
        EXPECT_NE(l.find(std::string("SIM_END\t\t") + testRun), std::string::npos) << l;
        RecordProperty(std::string(testRun) + "_EndAfter", std::to_string(since(t0)) + " s");
    }
}

TEST_F(RealTimeEnd, TerminateWhileTheEndWaitsForTheVehicleEndsTheProgramAtOnce)
{
    Pid = startVantorixIn(Dir, Project, withLenientCycles({"-rt", "-tstop", "1", "SteerAndBrake"}));
    ASSERT_GT(Pid, 0);
    // The end has begun: from here the car at 76 km/h takes some 5 s to come to rest.
    ASSERT_TRUE(waitForLog("Tstop=1s reached")) << log();
    const auto t0 = std::chrono::steady_clock::now();
    kill(Pid, SIGTERM);
    const int status = waitEnd(30);
    ASSERT_NE(status, -1) << "still running 30 s after the signal\n" << log();
    const double t = since(t0);
    EXPECT_LT(t, 1.0) << "seconds from the signal to the end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    const std::string l = log();
    EXPECT_NE(l.find("interrupted by signal SIGTERM"), std::string::npos) << l;
    EXPECT_EQ(l.find("Couldn't get idle"), std::string::npos) << l;
    RecordProperty("EndAfterSignal", std::to_string(t) + " s");
}

} // namespace
