// Benchmarks of the cycle's time services: the pacing of 10,000 cycles of 1 ms by the cycle timer
// in real-time mode (period statistics, lateness, drift), and the cost of a log call from the
// cycle (format and copy into the ring while the writer thread drains it).
#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "core/rt/VKThread.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The program's real-time set-up: high process priority, main thread raised, timer started.
void realTimeSetUp()
{
    VK_RT_active = 1;
    SysInit();
    VKTh_Init();
    VKTh_SetHighPriority(VKTh_Main);
}

void realTimeTearDown()
{
    SysStopTimer();
    VKTh_Cleanup();
    VK_RT_active = 0;
}

// 10,000 cycles of 1 ms. Counters (all in microseconds except the count of missed ticks):
// mean and standard deviation of the period between wake-ups, the largest lateness of a
// wake-up behind its ideal time t0 + i * 1 ms, and the drift of the last wake-up from its ideal
// time (what a drifting timer would accumulate).
void BM_CycleTimerPacing(benchmark::State &state)
{
    const int n = (int)state.range(0);
    const double step = 0.001;
    std::vector<double> wake((size_t)n + 1);
    int missed = 0;
    realTimeSetUp();
    const int mainFifo = sched_getscheduler(0) == SCHED_FIFO;
    for (auto _ : state) {
        SysStartTimer(step);
        SysWaitForTimer(); // align to the first tick
        wake[0] = SysGetTime();
        for (int i = 1; i <= n; ++i) {
            missed += SysWaitForTimer();
            wake[(size_t)i] = SysGetTime();
        }
        SysStopTimer();
    }
    realTimeTearDown();

    // Ideal times: t0 + i * step with t0 taken from the earliest wake-up relative to its slot,
    // so that a late first wake-up does not make the others look early.
    double t0 = wake[0];
    for (int i = 1; i <= n; ++i) t0 = std::min(t0, wake[(size_t)i] - i * step);
    double sum = 0.0, sum2 = 0.0, maxLate = 0.0;
    double si = 0.0, sii = 0.0, st = 0.0, sit = 0.0; // least-squares rate of the wake-ups
    for (int i = 0; i <= n; ++i) {
        double t = wake[(size_t)i] - wake[0];
        si += i;
        sii += (double)i * i;
        st += t;
        sit += i * t;
        maxLate = std::max(maxLate, wake[(size_t)i] - (t0 + i * step));
        if (i == 0) continue;
        double period = wake[(size_t)i] - wake[(size_t)i - 1];
        sum += period;
        sum2 += period * period;
    }
    double m = n + 1.0;
    double rate = (m * sit - si * st) / (m * sii - si * si); // seconds per cycle
    double mean = sum / n;
    double sd = std::sqrt(std::max(0.0, sum2 / n - mean * mean));
    state.counters["period_mean_us"] = mean * 1e6;
    state.counters["period_sd_us"] = sd * 1e6;
    state.counters["late_max_us"] = maxLate * 1e6;
    // Drift over the run: last wake-up against the first (includes both wake-ups' jitter), and
    // the drift of the fitted rate over n cycles (jitter averaged out).
    state.counters["drift_end_us"] = (wake[(size_t)n] - wake[0] - n * step) * 1e6;
    state.counters["drift_rate_us"] = (rate - step) * n * 1e6;
    state.counters["missed_ticks"] = missed;
    state.counters["main_fifo"] = mainFifo; // 1: the main loop ran SCHED_FIFO
    state.counters["prio_denied"] = SysGetPriorityDenied() + QORThread_GetPriorityDenied();
}
BENCHMARK(BM_CycleTimerPacing)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// A log set up as in the program: file, writer thread, a ring large enough that the measured
// calls copy (rather than drop) their text.
struct BenchLog {
    std::string path;
    BenchLog()
    {
        VK_RT_active = 0;
        VKTh_Init();
        VKTh_AttribSet(VKTh_Logging, VKTh_Attr_MultiThread, 1);
        setenv("LOG_BUF_SIZE", "67108864", 1);
        path = (std::filesystem::temp_directory_path() /
                ("vtx_bench_" + std::to_string(getpid()) + ".log"))
                   .string();
        LogInit(path.c_str());
        unsetenv("LOG_BUF_SIZE");
    }
    ~BenchLog()
    {
        LogCleanup();
        VKTh_Cleanup();
        std::filesystem::remove(path);
    }
};

void BM_LogFromCycle(benchmark::State &state)
{
    BenchLog log;
    int i = 0;
    for (auto _ : state) {
        Log("cycle %d t=%.3f\n", i, i * 0.001);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogFromCycle)->Iterations(1000000);

// The copy alone: a text without conversions.
void BM_LogConstFromCycle(benchmark::State &state)
{
    BenchLog log;
    for (auto _ : state) Log("cycle done, nothing to report\n");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogConstFromCycle)->Iterations(1000000);

void BM_LogWarnFromCycle(benchmark::State &state)
{
    BenchLog log;
    LogDefineErrClass(EC_FirstUser, ECA_Warn, "bench", 0);
    LogDefineWarnLimit(EC_FirstUser, 1000000000, 1e9); // every report stays a warning
    int i = 0;
    for (auto _ : state) {
        LogWarnF(EC_FirstUser, "cycle %d late by %d us", i, i % 1000);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogWarnFromCycle)->Iterations(1000000);

void BM_SysGetTime(benchmark::State &state)
{
    for (auto _ : state) benchmark::DoNotOptimize(SysGetTime());
}
BENCHMARK(BM_SysGetTime);

} // namespace

BENCHMARK_MAIN();
