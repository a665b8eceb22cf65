// One evaluation of an input-from-file channel, as a replaying traffic object asks for it in
// every cycle: a bisection over the time channel of a recording plus one interpolation. The
// recordings hold 1 min and 1 h sampled at 100 Hz; the times asked for walk through the
// recording in 1 ms steps (the cycle) or jump about in it.
#include "traffic/TrafficIFF.h"

#include "driver/env/TrafficObj.h"
#include "infofile/Info.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A recording of n samples at 100 Hz read into the channel list: speed channel 1.
struct Recording {
    explicit Recording(int n)
    {
        file = (fs::temp_directory_path() / ("vtx_iffbench_" + std::to_string(::getpid()) + ".txt"))
                   .string();
        {
            std::ofstream out(file);
            out << "#Time Vel\n";
            char line[64];
            for (int k = 0; k < n; k++) {
                std::snprintf(line, sizeof line, "%.2f %.4f\n", 0.01 * k, 10.0 + 0.001 * (k % 997));
                out << line;
            }
        }
        const std::string keys = "Traffic.IFF.FName = " + file +
                                 "\nTraffic.IFF.Time.Name = Time\nTraffic.0.IFF.Vel.Name = Vel\n";
        inf = InfoNew();
        InfoReadMem(nullptr, inf, keys.c_str(), static_cast<int>(keys.size()));
        tTrafficMotion *ms[1] = {&motion};
        ok = traffic_IFF_Read(inf, ms, 1) == 0;
        duration = 0.01 * (n - 1);
    }
    ~Recording()
    {
        Traffic_IFF_Delete();
        InfoDelete(inf);
        fs::remove(file);
    }
    std::string file;
    tInfo *inf = nullptr;
    tTrafficMotion motion{};
    bool ok = false;
    double duration = 0;
};

void BM_IFF_ChEval_Cycle(benchmark::State &state)
{
    Recording rec(static_cast<int>(state.range(0)));
    if (!rec.ok) {
        state.SkipWithError("recording not read");
        return;
    }
    const int ch = rec.motion.IFF_Ch[1];
    double t = 0, v = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Traffic_IFF_ChEval(ch, t, &v));
        benchmark::DoNotOptimize(v);
        t += 0.001;
        if (t > rec.duration) t = 0;
    }
}
BENCHMARK(BM_IFF_ChEval_Cycle)->Arg(6000)->Arg(360000);

void BM_IFF_ChEval_Jumps(benchmark::State &state)
{
    Recording rec(static_cast<int>(state.range(0)));
    if (!rec.ok) {
        state.SkipWithError("recording not read");
        return;
    }
    const int ch = rec.motion.IFF_Ch[1];
    unsigned x = 12345;
    double v = 0;
    for (auto _ : state) {
        x = x * 1664525u + 1013904223u;
        const double t = rec.duration * (x >> 8) / double(1u << 24);
        benchmark::DoNotOptimize(Traffic_IFF_ChEval(ch, t, &v));
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_IFF_ChEval_Jumps)->Arg(6000)->Arg(360000);

} // namespace

BENCHMARK_MAIN();
