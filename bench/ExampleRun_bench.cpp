// Whole example test runs of the traffic and its perception (TrafficAuto, DriverTraffic,
// TrafficByLane, the hundred cars of TrafficAuto100 and the thousand of TrafficAuto1000, the
// crossing of TrafficJunction and the generator's swarm of TrafficSwarm), and of the example car
// on its built-in engine and brake (SteerAndBrake) beside the same on the FMUs EngineLoad200 and
// BrakeLinear (FMUEngineBrake), as a user runs them: the program on a fresh copy of
// examples/Project, in accelerated mode without
// storage, one run a child process. Reported: the simulated cycles and the wall-clock time per
// cycle while simulating.
// VTX_BENCH_RUNS names further runs of the project to run (see main). With VTX_BENCH_HASH set,
// each run prints a hash of every dictionary quantity after its last simulated cycle (see
// bench/BenchHash.h; VTX_BENCH_DUMP=<file> writes the values as well) and one of them all over
// every simulated cycle, leaving out those of the machine (wall clock, processor time, memory
// used, the count of log lines), which differ from run to run: two builds that compute the same
// give the same hashes.
#include "app/Main.h"
#include "bench/BenchHash.h"
#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "core/sim/SimCore_Main.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Figures {
    int exitCode;
    uint64_t cycles; // cycles in Simulate
    double seconds;  // their wall-clock time [s]
};

Figures Fig;
double SimStartT;
uint64_t SimStartCycle;
bool Simulating;
const char *RunName = "";

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Quantities that measure the machine (wall clock, processor time, memory) rather than the
// simulation; the count of log lines too, which counts the lines about the machine's timing
// (two runs side by side log more of them).
bool ofTheMachine(const char *name)
{
    static const char *const Prefixes[] = {"Time.WC", "Time.Global", "DeltaTPeak", "CPU.", "TCPU.",
                                           "SC.TAccel.Act", "SC.CycleTime", "SC.TCPU", "SC.Mem", "Log.nLog"};
    for (const char *p : Prefixes)
        if (std::strncmp(name, p, std::strlen(p)) == 0) return true;
    return false;
}

// The values of every cycle so far, mixed into one hash.
BenchHash *EveryCycle;

void addAll(BenchHash &h)
{
    const int n = DDictGetCount();
    for (int i = 0; i < n; i++) {
        const tDDictEntry *e = DDictGetEntryByIndex(i);
        if (!ofTheMachine(e->Name)) h.add(e->Name, e->GetFunc(e->Var));
    }
}

// The application's simulation step, and after it every value of the cycle into the hash.
int (*AppCalc)(double dt);
int calcAndMix(double dt)
{
    const int rv = AppCalc(dt);
    if (Simulating && EveryCycle != nullptr) addAll(*EveryCycle);
    return rv;
}

void printHash()
{
    const int cycles = static_cast<int>(SimCore.CycleCount - SimStartCycle);
    BenchHash h(RunName, true);
    addAll(h);
    h.print(cycles);
    EveryCycle->print(cycles);
}

// Leaving Simulate: the models still hold their last cycle's values.
void onState(int state)
{
    if (state == SCState_Simulate) {
        // The application's hooks are installed by now.
        if (EveryCycle != nullptr && SimCore_App.TestRun_Calc != calcAndMix) {
            AppCalc = SimCore_App.TestRun_Calc;
            SimCore_App.TestRun_Calc = calcAndMix;
        }
        Simulating = true;
        SimStartT = now();
        SimStartCycle = SimCore.CycleCount;
    } else if (Simulating) {
        Simulating = false;
        Fig.seconds = now() - SimStartT;
        Fig.cycles = SimCore.CycleCount - SimStartCycle;
        if (BenchHashWanted()) printHash();
    }
}

// Runs the program on testRun in a copy of the example project; its figures.
Figures runChild(const char *testRun)
{
    Figures f{};
    f.exitCode = -1;
    char tmpl[] = "/tmp/vtx-examplerun-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return f;
    const fs::path dir = tmpl;
    std::error_code ec;
    fs::copy(fs::path(VTX_SOURCE_DIR) / "examples" / "Project", dir / "Project", fs::copy_options::recursive, ec);
    // The example FMUs the build imports into its installation's Plugins, in the copy's own.
    if (!ec && fs::is_directory(VTX_BUILT_PLUGINS))
        fs::copy(VTX_BUILT_PLUGINS, dir / "Project" / "Plugins", fs::copy_options::recursive, ec);
    int fds[2];
    if (ec || pipe(fds) != 0) {
        fs::remove_all(dir, ec);
        return f;
    }
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (chdir((dir / "Project").c_str()) != 0) _exit(90);
        if (!freopen("/dev/null", "w", stdout)) _exit(91);
        setenv("VK_HOME", dir.c_str(), 1);
        unsetenv("VK_CMDLINE");
        unsetenv("VK_SESSION");
        RunName = testRun;
        SimCore_SetLoopTrigStateFunc(onState);
        const std::string every = std::string(testRun) + " (every cycle)";
        BenchHash everyCycle(every.c_str());
        if (BenchHashWanted()) EveryCycle = &everyCycle;
        std::vector<std::string> args = {"vantorix", "-nozid", "-hostdir", "B", testRun};
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        Fig.exitCode = VK_Main(static_cast<int>(args.size()), argv.data());
        if (write(fds[1], &Fig, sizeof Fig) != sizeof Fig) _exit(93);
        _exit(0);
    }
    close(fds[1]);
    if (pid < 0 || read(fds[0], &f, sizeof f) != sizeof f) f.exitCode = -1;
    close(fds[0]);
    int status;
    if (pid > 0) waitpid(pid, &status, 0);
    fs::remove_all(dir, ec);
    return f;
}

void BM_ExampleRun(benchmark::State &state, const char *testRun)
{
    for (auto _ : state) {
        const Figures f = runChild(testRun);
        if (f.exitCode != 0 || f.cycles == 0) {
            state.SkipWithError("the test run failed");
            break;
        }
        state.SetIterationTime(f.seconds);
        state.counters["cycles"] = static_cast<double>(f.cycles);
        state.counters["us_per_cycle"] = 1e6 * f.seconds / static_cast<double>(f.cycles);
    }
}
BENCHMARK_CAPTURE(BM_ExampleRun, TrafficAuto, "TrafficAuto")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExampleRun, DriverTraffic, "DriverTraffic")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExampleRun, TrafficByLane, "TrafficByLane")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExampleRun, TrafficAuto100, "TrafficAuto100")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExampleRun, TrafficAuto1000, "TrafficAuto1000")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExampleRun, TrafficJunction, "TrafficJunction")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExampleRun, TrafficSwarm, "TrafficSwarm")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// The example car on its built-in engine and hydraulic brake, and on the FMUs EngineLoad200 and
// BrakeLinear (the same maneuver).
BENCHMARK_CAPTURE(BM_ExampleRun, SteerAndBrake, "SteerAndBrake")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExampleRun, FMUEngineBrake, "FMUEngineBrake")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// VTX_BENCH_RUNS=<name>[,<name>...] adds those test runs of the example project (any of them),
// for their hashes over a change that should keep every result.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    static std::vector<std::string> extra;
    if (const char *runs = std::getenv("VTX_BENCH_RUNS")) {
        for (std::string s = runs; !s.empty();) {
            const std::string::size_type c = s.find(',');
            extra.push_back(s.substr(0, c));
            s = c == std::string::npos ? std::string() : s.substr(c + 1);
        }
        for (const std::string &r : extra)
            if (!r.empty())
                benchmark::RegisterBenchmark(("BM_ExampleRunOf/" + r).c_str(), BM_ExampleRun, r.c_str())
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
