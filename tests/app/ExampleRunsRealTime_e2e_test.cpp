// Example test runs in real-time mode as a user runs them (scripts/run.sh -rt <name>: the program
// with -dstore in a fresh copy of the project), each beside the same run accelerated, both cut
// at the same stop time and storing every cycle. The real-time run ends cleanly (exit status 0,
// no error and no warning but those of late cycles, which a loaded machine gives) within a bound
// that its end cannot meet when it waits in vain for the vehicle to come to rest (the 200 s of
// GetIdle.TimeLimit), and it stores what the accelerated run stores, value for value: the pacing
// enters none of these results. The runs are those that end with the gas and the steering wheel
// where their maneuver or their driver held them (the end's idle phase left both pedals and wheel
// to them, the vehicle never counted as idle and each run ended after 200 s with an error), and
// the co-simulation examples that need no peer: the FMUs and the plug-in. (The bus examples with
// a peer run under -rt in their own tests; a peer's frames come by the wall clock, so their
// results differ from accelerated runs'. The distributed pair is not coupled in real-time mode.)
// Each row is a test of its own, so that ctest runs them side by side (a real-time run mostly
// sleeps). Real time under the sanitizers runs the cycles too slowly to keep time: left to the
// release build.
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/RealTime_TestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct tRtRow {
    const char *name;  // the test run
    const char *tstop; // both runs end here [s]
    std::vector<std::string> options = {}; // further options of both runs
};

// A real-time run on a loaded machine has late cycles: warned about, not the end of the run.
const std::vector<std::string> RealTime = realTimeOptions();

// The wall-clock bound of a real-time run from its program's start: far above what a run of a
// few seconds and the coming to rest of its vehicle take on a loaded machine, below the idle
// phase's time limit that a vehicle never counted as idle runs into.
constexpr int RealTimeBoundMs = 150000;

struct tRtRun {
    bool ended = false;
    int status = -1;
    double seconds = 0;
    std::string log;
    std::vector<ErgResult> results;
};

// One run of the row in a fresh copy of the project, with the options of its mode.
tRtRun runRow(const tRtRow &row, const std::vector<std::string> &mode, const char *prefix, int boundMs)
{
    tRtRun r;
    const fs::path dir = copyExampleProject(prefix);
    if (dir.empty()) return r;
    const fs::path project = dir / "Project";
    if (storeEveryCycle(project)) {
        std::vector<std::string> args = mode;
        args.insert(args.end(), {"-dstore", "-tstop", row.tstop});
        args.insert(args.end(), row.options.begin(), row.options.end());
        args.push_back(row.name);
        const auto t0 = std::chrono::steady_clock::now();
        r.ended = runVantorixIn(dir, project, args, boundMs, &r.status);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        r.log = exampleRunLog(dir, project);
        for (const fs::path &erg : resultFiles(project / "SimOutput")) r.results.push_back(readErg(erg));
    } else {
        r.log = "storage interval not found";
    }
    fs::remove_all(dir);
    return r;
}

class ExampleRunsRealTime : public ::testing::TestWithParam<tRtRow> {};

TEST_P(ExampleRunsRealTime, EndsCleanlyAndStoresWhatTheAcceleratedRunStores)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    const tRtRow &row = GetParam();
    const tRtRun acc = runRow(row, {}, "vtx-rt-acc", 300000);
    ASSERT_TRUE(acc.ended && WIFEXITED(acc.status) && WEXITSTATUS(acc.status) == 0) << acc.status << "\n"
                                                                                    << acc.log;
    const tRtRun rt = runRow(row, RealTime, "vtx-rt", RealTimeBoundMs);
    ASSERT_TRUE(rt.ended) << "still running " << rt.seconds << " s after its start\n" << rt.log;
    RecordProperty("RealTimeRun", std::to_string(rt.seconds) + " s");
    EXPECT_TRUE(WIFEXITED(rt.status) && WEXITSTATUS(rt.status) == 0) << rt.status << "\n" << rt.log;
    EXPECT_EQ(problemsBeyondCycleTime(rt.log), "") << rt.log;
    ASSERT_EQ(rt.results.size(), acc.results.size());
    ASSERT_GE(acc.results.size(), 1u);
    for (size_t k = 0; k < acc.results.size(); k++) {
        ASSERT_GT(acc.results[k]["Time"].size(), 100u) << "every cycle stored";
        EXPECT_EQ(ergDifferences(acc.results[k], rt.results[k], "stored only in real time"), "") << "result file " << k;
    }
}

// The stop times leave each vehicle moving with its maneuver's or its driver's gas and a steering
// wheel off its zero (the earliest such time of each run, where its end failed); the
// co-simulation examples run their first second.
INSTANTIATE_TEST_SUITE_P(
    Runs, ExampleRunsRealTime,
    ::testing::Values(
        // gas and steering held by the maneuver: the step steer, the ring's steps and lists
        tRtRow{"ISO7401_Step", "2"}, tRtRow{"RoadRingLaneChange", "2"}, tRtRow{"RoadRingRouteChange", "2"},
        tRtRow{"RoadRingSteps", "8"}, tRtRow{"RoadRingManList", "8"},
        // ... by the driver model, and with the ground-truth sensor
        tRtRow{"ACC", "2"}, tRtRow{"CircleGripLimit", "2"}, tRtRow{"ISO4138_Circle", "2"},
        tRtRow{"TrafficJunction", "2"}, tRtRow{"ISO3888_Driver", "8"}, tRtRow{"GroundTruthCrossing", "8"},
        // the co-simulation examples without a peer
        tRtRow{"FMUAero", "1"}, tRtRow{"FMUAero1", "1"}, tRtRow{"FMUAero3", "1"},
        tRtRow{"FMUEngineBrake", "1"}, tRtRow{"FMUSprings", "1"}, tRtRow{"FMUVehicleControl", "1"},
        tRtRow{"PluginGasLimit", "1"}),
    [](const ::testing::TestParamInfo<tRtRow> &i) { return std::string(i.param.name); });

} // namespace
