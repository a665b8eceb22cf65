// The start of a test run as a user runs it: vantorix in batch mode on a copy of the example
// project, from the program's entry to the first cycle of Simulate, for the test runs
// SteerAndBrake (the example car on the flat test area), RoadRing (the car on the ring road)
// and TrafficAuto (the ring road with autonomous traffic). The start holds once for half a
// second, the wait for the clients to declare their quantities; that wait is taken off the time
// reported ("start_ms"), which is to stay under 30 ms for SteerAndBrake and 50 ms for
// TrafficAuto; "start_cpu_ms" is the processor time the child spent up to there, which a busy
// computer does not stretch as it does the wall-clock time. Also reported: the ramp-up cycles
// (StartSim, with the last start cycle), the program's start-up before the test run begins
// ("startup_ms"), and the split of the rest: the test run's models made and the static
// conditions ("models_ms", the state Start up to StartSim, the client wait taken off) and the
// ramp-up itself ("ramp_ms", StartSim up to Simulate), each also as processor time
// ("models_cpu_ms", "ramp_cpu_ms"), and the page faults of the three ("startup_faults" counts
// the child's from the fork: the parent's pages it writes to are copied then; "ramp_faults"
// counts every thread's, the results buffer's page-mapping helper included, and
// "ramp_cycle_faults" those of the thread that runs the cycles). Each run is a child
// process, as the program is one per process; under
// callgrind (--trace-children is not needed, the child is a fork) each child writes its own
// profile, and the instructions of the start are those up to the first Simulate cycle, where
// the child ends.
#include "app/Main.h"
#include "core/sim/SimCore_Main.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace fs = std::filesystem;

namespace {

constexpr double kClientWait = 0.5; // the start's pause for the clients' declarations [s]

struct Figures {
    int reached;           // 1 when Simulate was reached
    double startupSeconds; // program entry to the state Start [s]
    double startSeconds;   // program entry to Simulate, the client wait taken off [s]
    double cpuSeconds;     // processor time of the child (all its threads) up to Simulate [s]
    double modelsSeconds;  // the state Start up to StartSim, the client wait taken off [s]
    double modelsCpuSeconds; // processor time of the same [s]
    long startupFaults, modelsFaults, rampFaults; // page faults (minor and major) of the three
    long rampCycleFaults;  // the ramp-up's page faults in the thread that runs the cycles
    double rampSeconds;    // StartSim up to Simulate [s]
    double rampCpuSeconds; // processor time of the same [s]
    long rampCycles;       // cycles in StartSim and StartLastCycle
    long simCycles;        // Simulate cycles up to the run's end (the whole-run variant)
    long simCycleFaults;   // their page faults in the thread that runs the cycles
};

Figures Fig;
double T0;
long RampStart = -1;
double RampT0, RampCpu0, StartCpu0;
long StartFaults0, RampFaults0, RampThreadFaults0;
pid_t RampThread;
int Pipe = -1;
bool ToEnd;              // the whole-run variant: the figures at the end of Simulate
long SimCycle0 = -1, SimFaults0;
pid_t SimThread;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long faultsNow(int who = RUSAGE_SELF)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_minflt + u.ru_majflt;
}

double cpuNow()
{
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return double(cpu.tv_sec) + 1e-9 * double(cpu.tv_nsec);
}

// The child's hook at each change of state: the figures go to the parent at the first Simulate
// cycle, and the child ends there (the rest of the run is not the start).
void onState(int state)
{
    if (state == SCState_Start) {
        Fig.startupSeconds = now() - T0;
        StartCpu0 = cpuNow();
        StartFaults0 = faultsNow();
        Fig.startupFaults = StartFaults0;
    }
    if (state == SCState_StartSim) {
        RampStart = long(SimCore.CycleCount);
        RampT0 = now();
        RampCpu0 = cpuNow();
        Fig.modelsSeconds = RampT0 - T0 - Fig.startupSeconds - kClientWait;
        Fig.modelsCpuSeconds = RampCpu0 - StartCpu0;
        RampFaults0 = faultsNow();
        RampThreadFaults0 = faultsNow(RUSAGE_THREAD);
        RampThread = gettid();
        Fig.modelsFaults = RampFaults0 - StartFaults0;
    }
    if (ToEnd && SimCycle0 >= 0 && state != SCState_Simulate) {
        Fig.simCycles = long(SimCore.CycleCount) - SimCycle0;
        Fig.simCycleFaults = SimThread == gettid() ? faultsNow(RUSAGE_THREAD) - SimFaults0 : -1;
        if (write(Pipe, &Fig, sizeof Fig) != sizeof Fig) _exit(93);
        _exit(0);
    }
    if (state != SCState_Simulate) return;
    const double t = now();
    Fig.startSeconds = t - T0 - kClientWait;
    Fig.cpuSeconds = cpuNow();
    Fig.rampSeconds = RampStart < 0 ? -1 : t - RampT0;
    Fig.rampCpuSeconds = RampStart < 0 ? -1 : Fig.cpuSeconds - RampCpu0;
    Fig.rampFaults = RampStart < 0 ? -1 : faultsNow() - RampFaults0;
    Fig.rampCycleFaults =
        RampStart < 0 || RampThread != gettid() ? -1 : faultsNow(RUSAGE_THREAD) - RampThreadFaults0;
    Fig.rampCycles = RampStart < 0 ? -1 : long(SimCore.CycleCount) - RampStart;
    Fig.reached = 1;
    if (ToEnd) {
        SimCycle0 = long(SimCore.CycleCount);
        SimThread = gettid();
        SimFaults0 = faultsNow(RUSAGE_THREAD);
        return;
    }
    if (write(Pipe, &Fig, sizeof Fig) != sizeof Fig) _exit(93);
    _exit(0);
}

Figures runChild(const fs::path &project, const std::string &testRun, bool toEnd = false)
{
    int fds[2];
    Figures f{};
    if (pipe(fds) != 0) return f;
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Pipe = fds[1];
        if (chdir(project.c_str()) != 0) _exit(90);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(91);
        setenv("VK_HOME", project.parent_path().c_str(), 1);
        unsetenv("VK_CMDLINE");
        unsetenv("VK_SESSION");
        SimCore_SetLoopTrigStateFunc(onState);
        ToEnd = toEnd;
        std::vector<std::string> args = {"vantorix", "-nozid", "-hostdir", "B", testRun};
        if (toEnd) args.insert(args.begin() + 1, "-dstore");
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        T0 = now();
        VK_Main(int(args.size()), argv.data());
        _exit(94); // the run ended without reaching Simulate
    }
    close(fds[1]);
    if (pid < 0 || read(fds[0], &f, sizeof f) != sizeof f) f.reached = 0;
    close(fds[0]);
    int status;
    if (pid > 0) waitpid(pid, &status, 0);
    return f;
}

// A copy of the example project in a temporary directory, made once.
const fs::path &project()
{
    static fs::path dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/vtx-start-bench-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) return dir;
        fs::copy(fs::path(VTX_SOURCE_DIR) / "examples" / "Project", fs::path(tmpl) / "Project",
                 fs::copy_options::recursive);
        dir = fs::path(tmpl) / "Project";
        std::atexit([] { fs::remove_all(dir.parent_path()); });
    }
    return dir;
}

void BM_TestRunStart(benchmark::State &state, const char *testRun)
{
    for (auto _ : state) {
        const Figures f = runChild(project(), testRun);
        if (!f.reached) {
            state.SkipWithError("the test run did not reach Simulate");
            break;
        }
        state.SetIterationTime(f.startSeconds);
        state.counters["start_ms"] = 1e3 * f.startSeconds;
        state.counters["start_cpu_ms"] = 1e3 * f.cpuSeconds;
        state.counters["startup_ms"] = 1e3 * f.startupSeconds;
        state.counters["models_ms"] = 1e3 * f.modelsSeconds;
        state.counters["models_cpu_ms"] = 1e3 * f.modelsCpuSeconds;
        state.counters["ramp_ms"] = 1e3 * f.rampSeconds;
        state.counters["ramp_cpu_ms"] = 1e3 * f.rampCpuSeconds;
        state.counters["ramp_cycles"] = double(f.rampCycles);
        state.counters["startup_faults"] = double(f.startupFaults);
        state.counters["models_faults"] = double(f.modelsFaults);
        state.counters["ramp_faults"] = double(f.rampFaults);
        state.counters["ramp_cycle_faults"] = double(f.rampCycleFaults);
    }
}
// The simulated cycles of a whole run with its results stored (-dstore): their count and the
// page faults the thread that runs them meets. The results buffer, mapped during the start,
// adds none (SteerAndBrake meets none at all; TrafficAuto's twenty-odd are the driver's history
// rings, first written in the cycle).
void BM_TestRunCycleFaults(benchmark::State &state, const char *testRun)
{
    for (auto _ : state) {
        const Figures f = runChild(project(), testRun, true);
        if (!f.reached || f.simCycles <= 0) {
            state.SkipWithError("the test run did not end its Simulate cycles");
            break;
        }
        state.counters["sim_cycles"] = double(f.simCycles);
        state.counters["sim_cycle_faults"] = double(f.simCycleFaults);
    }
}
BENCHMARK_CAPTURE(BM_TestRunCycleFaults, SteerAndBrake, "SteerAndBrake")->Iterations(1);
BENCHMARK_CAPTURE(BM_TestRunCycleFaults, TrafficAuto, "TrafficAuto")->Iterations(1);

BENCHMARK_CAPTURE(BM_TestRunStart, SteerAndBrake, "SteerAndBrake")
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TestRunStart, RoadRing, "RoadRing")
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TestRunStart, TrafficAuto, "TrafficAuto")
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
