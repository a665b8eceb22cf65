// Benchmark of the expression machine: 1,000 compiled maneuver conditions over dictionary
// quantities evaluated once per cycle (the budget is 50 us per cycle for all of them), a mix
// of typical conditions with state, and the compiler for comparison.
#include "core/dict/DataDict.h"
#include "core/expr/UDF.h"
#include "core/rt/Log.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// The dictionary entries point at these variables, so a write here is what the compiled conditions
// read next. Only Velocity changes during a run, and it is not reset between benchmarks.
double Velocity = 12, Time = 3, Ax = -1, Distance = 150;
int StepIdx = 2;

int quiet(int, const char *, int)
{
    return 1;
}

void setUp()
{
    // The library may call a benchmark function several times while it settles the iteration
    // count, and all benchmarks here share one dictionary, so the quantities are defined once per
    // process.
    static bool done = false;
    if (done) return;
    done = true;
    LogOutputHook = quiet;
    DDictInit();
    DDefDouble(nullptr, "Car.v", "m/s", &Velocity, DDictPlace_VC);
    DDefDouble(nullptr, "Time", "s", &Time, DDictPlace_None);
    DDefDouble(nullptr, "Car.ax", "m/s^2", &Ax, DDictPlace_None);
    DDefDouble(nullptr, "Vhcl.Distance", "m", &Distance, DDictPlace_None);
    DDefInt(nullptr, "DM.Long.StepIdx", "", &StepIdx, DDictPlace_None);
}

std::vector<tUDF *> compileAll(const std::vector<std::string> &texts)
{
    // A text that yields no program is left out, so the result can be shorter than texts;
    // runCycles compares the sizes. The caller frees each program with UDF_Free.
    std::vector<tUDF *> progs;
    for (const std::string &t : texts) {
        tUDF *u = nullptr;
        UDF_Compile(&u, t.c_str(), "bench");
        if (u != nullptr) progs.push_back(u);
    }
    return progs;
}

// Evaluates every program once per iteration (one cycle).
void runCycles(benchmark::State &state, const std::vector<std::string> &texts)
{
    setUp();
    std::vector<tUDF *> progs = compileAll(texts);
    // SkipWithError does not return: the loop below then runs no iterations, and the programs that
    // did compile are still freed.
    if (progs.size() != texts.size()) state.SkipWithError("a condition did not compile");
    double sum = 0;
    for (auto _ : state) {
        for (tUDF *u : progs) {
            double r;
            UDF_Eval(u, &r);
            sum += r;
        }
        // Moves the input between cycles, so comparisons can change their result: from 12, "Car.v
        // > 12" turns true after one cycle.
        Velocity += 1e-3;
    }
    benchmark::DoNotOptimize(sum);
    state.counters["conditions"] = (double)progs.size();
    // Inverted rate, hence time per condition: 50 us per cycle over 1,000 conditions gives 50 ns.
    state.counters["ns/condition"] =
        benchmark::Counter((double)progs.size(), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
    for (tUDF *u : progs) UDF_Free(u);
}

void BM_1000Conditions(benchmark::State &state)
{
    std::vector<std::string> texts;
    // 40 and 7 share no factor, so the texts repeat after 280; with Time at 3, the second
    // comparison holds for i % 7 of 0 to 2.
    for (int i = 0; i < 1000; ++i)
        texts.push_back("Car.v > " + std::to_string(i % 40) + " && Time > " +
                        std::to_string(i % 7));
    runCycles(state, texts);
}
BENCHMARK(BM_1000Conditions)->Unit(benchmark::kMicrosecond);

void BM_1000MixedConditions(benchmark::State &state)
{
    const char *const kinds[] = {
        "DM.Long.StepIdx == 2 && Car.v >= 20 || Vhcl.Distance > 1000",
        "first(Car.ax < -0.5)",
        "Time > 5 ? Car.v < 1 : 0",
        "abs(Car.ax) > 3 || rise(Car.v > 30)",
        "hist(Car.v, 10) - Car.v > 0.5",
    };
    std::vector<std::string> texts;
    // 200 programs of each kind, each compiled separately.
    for (int i = 0; i < 1000; ++i) texts.push_back(kinds[i % 5]);
    runCycles(state, texts);
}
BENCHMARK(BM_1000MixedConditions)->Unit(benchmark::kMicrosecond);

void BM_CompileCondition(benchmark::State &state)
{
    setUp();
    for (auto _ : state) {
        tUDF *u = nullptr;
        UDF_Compile(&u, "Car.v > 10 && Time > 2", "bench");
        // Freed inside the timed loop, so the result covers compiling and releasing.
        UDF_Free(u);
    }
}
BENCHMARK(BM_CompileCondition)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
