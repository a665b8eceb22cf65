// The program's cycle takes no heap memory and no lock while a test run simulates: the program
// itself (VK_Main) runs the example project's test run "Empty" in accelerated mode with result
// storage, session commands and test-manager commands, once without and once with a ZID server
// (registered at a broker on loopback), in a child process of this test; the main thread's
// allocations and lock acquisitions are counted over a window of cycles in state Simulate, after
// the first cycles of the state. The same for 30 s of the example test run "TrafficSwarm", the
// smart traffic generator's swarm with its tasks on the worker: the cycles that take a task's
// result over (the objects it made join the traffic there) are the generator's hand-over and
// are left out, as is the ZID server's announcement every 40 s of the wall clock, which a run
// on a loaded machine reaches.
#include "tests/zid/ZidsTestUtil.h"

#include "tests/app/Project_TestUtil.h"

#include "tests/common/LockCount_TestUtil.h"

#include "app/Main.h"
#include "app/User.h"
#include "core/sim/SimCore_Main.h"
#include "traffic/TrafficSmartGen.h"
#include "traffic/TrafficSmartGen_Internal.h"
#include "zid/Zids.h"
#include "zid/Zids_Internal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kWarmUpCycles = 1000; // first cycles of Simulate, not counted

// What the child reports.
struct LoopReport {
    int exitCode;        // of VK_Main
    uint64_t simCycles;  // cycles in Simulate
    int brokerStatus;    // of the ZID server when Simulate began (ZidsGetBrokerStatus)
    double sessionEvals; // evaluations of the session commands in the run, when Simulate ended
    double testMgrEvals; // ... of the test-manager commands
    int generatorResults; // task results the smart traffic generator applied while simulating
    tLockCount counted;  // main thread, in the window
};

// ---- hooks of the child's main loop; they neither allocate nor lock ----

bool Simulating;
uint64_t SimStartCycle, SimCycles;
int BrokerStatus = -9;
double SessionEvals, TestMgrEvals;
int GenResults;

int generatorResults()
{
    const tSmartGenGlob *gen = Traffic_SmartGen_Get();
    return gen != nullptr ? gen->nResults : 0;
}

void onState(int state)
{
    if (state == SCState_Simulate) {
        Simulating = true;
        SimStartCycle = SimCore.CycleCount;
        BrokerStatus = ZidsGetBrokerStatus(nullptr);
        GenResults = generatorResults();
    } else if (Simulating) {
        Simulating = false;
        SimCycles = SimCore.CycleCount - SimStartCycle;
        SessionEvals = User.Out[0];
        TestMgrEvals = User.Out[1];
        GenResults = generatorResults() - GenResults;
    }
}

uint64_t WindowCycles; // cycles counted

// Whether the cycle takes a task result of the smart traffic generator over.
bool generatorResultCycle()
{
    const tSmartGenGlob *gen = Traffic_SmartGen_Get();
    return gen != nullptr && gen->resultCycle == SimCore.CycleCount;
}

// Whether the ZID server's poll of this cycle makes its announcement, due every 40 s of the
// wall clock (the poll's interval): the request goes to the I/O thread through its queue, under
// its locks. A run of 30 s simulated outlasts 40 s of the wall clock on a loaded machine; the
// announcement is the server's timed duty, not the cycle's, and is left out like the
// generator's hand-over. The poll samples the time before it asks and moves the announcement's
// time on after it sent the request.
constexpr double kAnnounceInterval_ms = 40000.0;
bool announceCycle()
{
    return zids.initialized && zidTime - zidsFg.ServerInfoTime >= kAnnounceInterval_ms;
}

bool inWindow()
{
    const uint64_t n = SimCore.CycleCount - SimStartCycle;
    return Simulating && SimCore.State == SCState_Simulate && n >= kWarmUpCycles &&
           n < kWarmUpCycles + WindowCycles && !generatorResultCycle() && !announceCycle();
}

struct LoopCase {
    const char *name;
    bool zid;             // a ZID server runs, registered at a broker of the test
    const char *testRun;  // of the example project
    uint64_t window;      // cycles counted after the warm-up
    bool store;           // with result storage and the session's and test manager's commands
};
void PrintTo(const LoopCase &c, std::ostream *os)
{
    *os << c.name;
}

class MainLoop : public ::testing::TestWithParam<LoopCase> {
  protected:
    fs::path Dir;
    pid_t Broker = 0;

    void SetUp() override
    {
        if (!lockCountingWorks())
            GTEST_SKIP() << "the counting allocation and lock functions are not in use "
                            "(sanitizer build)";
        Dir = copyExampleProject("vtx-mainloop");
        ASSERT_FALSE(Dir.empty());
        // Programs that the core evaluates in every cycle, counting their evaluations in the
        // user's output quantities (cleared at the start of each run).
        const fs::path data = Dir / "Project" / "Data";
        std::ofstream(data / "Config" / "SimParameters", std::ios::app)
            << "SessionCmds:\n\tUserOut_00 = UserOut_00 + 1\n";
        // The run stores only the core's quantities (the output-quantities file's): a batch run
        // stores inline, and its storage writes a chunk, under the ring's lock as it must, once
        // 64 kB have gathered; with the car's quantities of the example run one would fall into
        // the window, with the core's alone the first comes after the run's 10 s.
        if (std::string(GetParam().testRun) == "TrafficSwarm") {
            // The road's command marker writes a log line (under the log's lock) as the car passes
            // it: taken off the copy, what is counted is what the traffic and its generator do.
            const fs::path road = data / "Road" / "RingJunction";
            std::istringstream in(slurpFile(road));
            std::string kept;
            for (std::string line; std::getline(in, line);)
                if (line.rfind("RL.1.Marker.1.", 0) != 0) kept += line + "\n";
            std::ofstream(road, std::ios::trunc) << kept;
        }
        if (GetParam().store) {
            const fs::path empty = data / "TestRun" / GetParam().testRun;
            std::string run = slurpFile(empty);
            run.erase(run.find("DStore.Quantities.normal:"));
            std::ofstream(empty, std::ios::trunc) << run << "TestMgr.Cmds:\n\tUserOut_01 = UserOut_01 + 1\n";
        }
        if (GetParam().zid) {
            zidstest::brokerPort(); // ZIDBROKERPORT of this process and the child
            Broker = zidstest::startBroker();
            ASSERT_GT(Broker, 0);
        }
    }
    void TearDown() override
    {
        if (Broker > 0) zidstest::stopBroker(Broker);
        if (!Dir.empty()) fs::remove_all(Dir);
    }

    // What the program printed (its log, with -screen).
    std::string output() const
    {
        std::ifstream in(Dir / "output");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Runs the program with args in a child of this process, counting in the window.
    LoopReport runProgram(std::vector<std::string> args)
    {
        LoopReport r{};
        r.exitCode = -1;
        int fds[2];
        if (pipe(fds) != 0) return r;
        fflush(nullptr);
        const std::string out = (Dir / "output").string();
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            if (chdir((Dir / "Project").c_str()) != 0) _exit(90);
            if (!freopen(out.c_str(), "w", stdout) || !freopen(out.c_str(), "a", stderr)) _exit(91);
            setenv("VK_HOME", Dir.c_str(), 1);
            unsetenv("VK_CMDLINE");
            unsetenv("VK_SESSION");
            WindowCycles = GetParam().window;
            SimCore_SetLoopTrigStateFunc(onState);
            args.insert(args.begin(), "vantorix");
            std::vector<char *> argv;
            for (auto &a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            LoopReport rep{};
            lockCountBegin(inWindow);
            rep.exitCode = VK_Main(static_cast<int>(args.size()), argv.data());
            rep.counted = lockCountEnd();
            rep.simCycles = SimCycles;
            rep.brokerStatus = BrokerStatus;
            rep.sessionEvals = SessionEvals;
            rep.testMgrEvals = TestMgrEvals;
            rep.generatorResults = GenResults;
            _exit(write(fds[1], &rep, sizeof rep) == sizeof rep ? 0 : 93);
        }
        close(fds[1]);
        if (pid < 0 || read(fds[0], &r, sizeof r) != sizeof r) r.exitCode = -1;
        close(fds[0]);
        if (pid > 0) waitpid(pid, nullptr, 0);
        return r;
    }
};

TEST_P(MainLoop, SimulatingCyclesNeitherAllocateNorLock)
{
    const LoopCase &c = GetParam();
    std::vector<std::string> args = {"-hostdir", "H", "-screen", "-nhs"};
    if (c.store) args.insert(args.begin(), "-dstore");
    if (!c.zid) args.insert(args.begin(), "-nozid");
    if (!c.store) args.insert(args.end(), {"-tstop", std::to_string(double(kWarmUpCycles + c.window) / 1000 + 0.5)});
    args.push_back(c.testRun);
    const LoopReport r = runProgram(args);
    ASSERT_EQ(r.exitCode, 0) << output();
    ASSERT_GE(r.simCycles, kWarmUpCycles + c.window) << "the window was not simulated";
    // With the server: the broker found running is the test's (0); without: none is looked
    // for (2, the broker address taken as it is).
    EXPECT_EQ(r.brokerStatus, c.zid ? 0 : 2);
    EXPECT_GE(r.sessionEvals, double(r.simCycles)) << "the session commands ran in every cycle";
    if (c.store) {
        EXPECT_GE(r.testMgrEvals, double(kWarmUpCycles + c.window)) << "the test-manager commands ran while simulating";
    } else {
        EXPECT_GT(r.generatorResults, 10) << "the generator's tasks ran while simulating";
    }
    EXPECT_EQ(r.counted.Allocs, 0) << lockCountSites(r.counted);
    EXPECT_EQ(r.counted.Locks, 0) << lockCountSites(r.counted);
}

INSTANTIATE_TEST_SUITE_P(App, MainLoop,
                         ::testing::Values(LoopCase{"WithoutZid", false, "Empty", 7000, true},
                                           LoopCase{"WithZidServer", true, "Empty", 7000, true},
                                           LoopCase{"TrafficSwarm", false, "TrafficSwarm", 30000, false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
