// Benchmark of the whole program: vantorix's start-up, cycle loop and shut-down run an empty test
// run (no vehicle) of a small project in a temporary directory. Accelerated mode with result
// storage of the core quantities in every cycle reports the cycles per second while simulating;
// real-time mode at 1 kHz reports the mean and longest cycle period, the timer overruns and the
// cycle-time monitor's violations. Each run is a child process, as the program is one per process.
#include "app/Main.h"
#include "core/cycle/CTMonitor.h"
#include "core/rt/SysTime.h"
#include "core/sim/SimCore_Main.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What a child reports about the phase Simulate of its test run.
struct Figures {
    int exitCode;
    double programSeconds;  // the whole program: start-up, test run, shut-down [s]
    uint64_t cycles;        // cycles spent in Simulate
    double seconds;         // wall-clock time of those cycles [s]
    uint64_t rtCycles;      // real-time mode: cycles of the measuring window ...
    double rtSeconds;       // ... and its wall-clock time [s]
    double maxPeriod;       // longest period between two cycle starts [s] (real-time mode)
    uint64_t late;          // periods above 1.5 time steps (real-time mode)
    uint64_t overruns;      // waits that found the timer period already passed (real-time mode)
    int ctViolations;       // cycle-time monitor: passes above its warning threshold (whole run)
    double ctWarnThreshold; // [s]
};

// ---- hooks installed in the child; they run once per cycle and allocate nothing ----

// Real-time mode: the measuring window begins this many cycles into Simulate. A start in batch
// mode runs inline and holds the loop for more than 0.5 s; the timer's ticks of that time are
// caught up by the first cycles, which would otherwise count as short periods.
constexpr uint64_t kWarmUpCycles = 1000;

Figures Fig;
double SimStartT, LastWake, WindowStartT;
uint64_t SimStartCycle;
bool Simulating;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void onState(int state)
{
    if (state == SCState_Simulate) {
        Simulating = true;
        SimStartT = now();
        SimStartCycle = SimCore.CycleCount;
    } else if (Simulating) {
        Simulating = false;
        Fig.seconds = now() - SimStartT;
        Fig.cycles = SimCore.CycleCount - SimStartCycle;
        if (simCore.CTMonitor) {
            Fig.ctViolations = simCore.CTMonitor->violations;
            Fig.ctWarnThreshold = simCore.CTMonitor->warnThreshold;
        }
    }
}

int timedWait()
{
    const int r = Default_Wait();
    const double t = now();
    const uint64_t n = SimCore.CycleCount - SimStartCycle; // cycles into Simulate
    if (Simulating && n == kWarmUpCycles) WindowStartT = t;
    if (Simulating && n > kWarmUpCycles) {
        const double period = t - LastWake;
        ++Fig.rtCycles;
        Fig.rtSeconds = t - WindowStartT;
        if (period > Fig.maxPeriod) Fig.maxPeriod = period;
        if (period > 1.5 * SimCore.DeltaT) ++Fig.late;
        if (r != 0) ++Fig.overruns;
    }
    LastWake = t;
    return r;
}

// ---- the project ----

void writeFile(const fs::path &p, const std::string &text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#INFOFILE1.1 - Do not remove this line!\n" << text;
}

// A project with an empty test run of tStop seconds whose results hold the core quantities,
// sampled in every cycle.
fs::path makeProject(double tStop)
{
    char tmpl[] = "/tmp/vtx-simcore-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return {};
    const fs::path dir = tmpl;
    const fs::path data = dir / "Project" / "Data";
    writeFile(data / "Config" / "SimParameters", "FileIdent = Vantorix-SimParameters 3\n"
                                                 "SimParam.DeltaT = 0.001\n"
                                                 "SimParam.TAccel = 999\n"
                                                 "SimParam.TAccelIdle = 0.1\n");
    writeFile(data / "Config" / "OutputQuantities",
              "FileIdent = Vantorix-OutputQuantities 1\n"
              "DStore.Format = erg\n"
              "DStore.dt.normal = 0.001\n"
              "DStore.Quantities.normal:\n"
              "\tTime\n\tTime.WC\n\tTime.Global\n\tDeltaT\n\tDeltaTPeak\n\tSC.State\n"
              "\tSC.Start.No\n\tLog.nLog\n\tLog.nWarn\n\tLog.nError\n");
    writeFile(data / "Vehicle" / "Empty", "FileIdent = Vantorix-Truck 14\n");
    writeFile(data / "TestRun" / "Empty", "FileIdent = Vantorix-TestRun 14\nTStop = " +
                                              std::to_string(tStop) + "\nVehicle = Empty\n");
    return dir;
}

// Runs vantorix with args in a child process in the project of dir; its figures.
Figures runChild(const fs::path &dir, std::vector<std::string> args)
{
    int fds[2];
    Figures f{};
    f.exitCode = -1;
    if (pipe(fds) != 0) return f;
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (chdir((dir / "Project").c_str()) != 0) _exit(90);
        if (!freopen("/dev/null", "w", stdout)) _exit(91);
        setenv("VK_HOME", dir.c_str(), 1);
        unsetenv("VK_CMDLINE");
        unsetenv("VK_SESSION");
        SimCore_SetLoopTrigStateFunc(onState);
        SimCore_SetLoopWaitFunc(timedWait);
        args.insert(args.begin(), "vantorix");
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const double t0 = now();
        Fig.exitCode = VK_Main(static_cast<int>(args.size()), argv.data());
        Fig.programSeconds = now() - t0;
        if (write(fds[1], &Fig, sizeof Fig) != sizeof Fig) _exit(93);
        _exit(0);
    }
    close(fds[1]);
    if (pid < 0 || read(fds[0], &f, sizeof f) != sizeof f) f.exitCode = -1;
    close(fds[0]);
    int status;
    if (pid > 0) waitpid(pid, &status, 0);
    return f;
}

// Accelerated mode, time factor 999 (as fast as the computer allows): 30 s of simulated time.
void BM_AcceleratedEmptyRun(benchmark::State &state)
{
    const fs::path dir = makeProject(30);
    for (auto _ : state) {
        const Figures f =
            runChild(dir, {"-nozid", "-dstore", "-hostdir", "B", "-screen", "-nhs", "Empty"});
        if (f.exitCode != 0 || f.cycles == 0) {
            state.SkipWithError("the test run failed");
            break;
        }
        state.SetIterationTime(f.seconds);
        state.counters["cycles"] = static_cast<double>(f.cycles);
        state.counters["cycles_per_s"] = static_cast<double>(f.cycles) / f.seconds;
        state.counters["us_per_cycle"] = 1e6 * f.seconds / static_cast<double>(f.cycles);
        state.counters["program_s"] = f.programSeconds;
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_AcceleratedEmptyRun)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Real-time mode at 1 kHz for 4 s of simulated (and wall-clock) time, results stored; the
// periods are measured over the last 3 s.
void BM_RealTime1kHz(benchmark::State &state)
{
    const fs::path dir = makeProject(4);
    for (auto _ : state) {
        const Figures f = runChild(
            dir, {"-rt", "-nozid", "-dstore", "-hostdir", "B", "-screen", "-nhs", "Empty"});
        if (f.rtCycles == 0) {
            state.SkipWithError("the test run failed");
            break;
        }
        // A cycle above the monitor's error threshold (10 steps) is logged as an error and
        // fails the run; the figures still say how the pacing held.
        state.counters["run_failed"] = f.exitCode != 0;
        state.SetIterationTime(f.rtSeconds);
        state.counters["cycles"] = static_cast<double>(f.rtCycles);
        state.counters["mean_period_us"] = 1e6 * f.rtSeconds / static_cast<double>(f.rtCycles);
        state.counters["max_period_us"] = 1e6 * f.maxPeriod;
        state.counters["late_cycles"] = static_cast<double>(f.late);
        state.counters["timer_overruns"] = static_cast<double>(f.overruns);
        state.counters["ct_violations"] = f.ctViolations;
        state.counters["ct_warn_ms"] = 1e3 * f.ctWarnThreshold;
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_RealTime1kHz)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
