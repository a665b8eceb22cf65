// GNSS receiver: one sensor cycle (the step GNavSensor_Calc runs when its cycle control
// triggers) with 12 satellites in view, on the example project's navigation file of 1 January
// 2014 for a receiver at 49 N, 8.4 E: the orbits of all 24 satellites with their signal travel
// time, observations, 12 channels and the fix; error models off, and all on. Allocations per
// cycle are counted (counter "allocs").
#include "sensors/GNavSensor_Internal.h"

#include "tests/common/AllocCount_TestUtil.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

struct tSetup {
    tGNavPar par{};
    tGNavState st{};
    tGNavSensor out{};
    tGNavIn in{};
    bool ok = false;
    explicit tSetup(bool errors)
    {
        const char *path = VTX_SOURCE_DIR "/examples/Project/Data/Sensor/EphemRinex/rinex_2014/brdc0010.14n";
        if (readEphemRinex(path, 1773, 302416, par) != 0) return;
        out.StartWeek = 1773;
        out.StartSecsOfWeek = 302416;
        out.GPSWeek = 1773;
        out.secsOfWeek = 302416;
        in.LLH[0] = 49 * 3.141592653589793 / 180;
        in.LLH[1] = 8.4 * 3.141592653589793 / 180;
        in.LLH[2] = 110;
        par.CycleTime = 0.1;
        par.ElevationMask = -90;
        // The mask between the 12th and the 13th highest satellite: 12 in view.
        gnavSensor_Step(par, st, in, out);
        std::vector<double> el;
        for (int prn = 1; prn <= GNav_nSat; prn++)
            if (par.Eph[prn].PRN) el.push_back(out.Sat[prn].elev);
        std::sort(el.rbegin(), el.rend());
        if (el.size() < 13) return;
        par.ElevationMask = 0.5 * (el[11] + el[12]);
        if (errors) {
            par.ClockActive = par.CommonMode = par.IonoModel = par.TropoModel = par.NoiseActive = 1;
            par.ClockStd = 15, par.ClockTau = 3600, par.EphStd = 3, par.EphTau = 1800;
            par.stdPsr = 0.1, par.stdRr = 0.05;
        }
        restart();
        ok = true;
    }
    void restart()
    {
        st = tGNavState{};
        st.Rand = 1;
        out = tGNavSensor{};
        out.StartWeek = out.GPSWeek = 1773;
        out.StartSecsOfWeek = 302416;
        out.secsOfWeek = 302416;
        in.simTime = 0;
    }
};

void cycle(benchmark::State &state, bool errors)
{
    tSetup s(errors);
    if (!s.ok) {
        state.SkipWithError("navigation file not read");
        return;
    }
    long allocs = 0, cycles = 0;
    for (auto _ : state) {
        // A minute at a time from the start, so that the sky stays as set up.
        if (cycles % 600 == 0 && cycles > 0) {
            state.PauseTiming();
            s.restart();
            state.ResumeTiming();
        }
        s.in.simTime = 0.1 * double(cycles % 600 + 1);
        TestAllocs = 0;
        TestCountAllocs = true;
        gnavSensor_Step(s.par, s.st, s.in, s.out);
        TestCountAllocs = false;
        allocs += TestAllocs;
        cycles++;
        benchmark::DoNotOptimize(s.out.ECEF_fromPsr[0]);
    }
    if (s.out.SatNoDirectView != 12) {
        const std::string why = "not 12 satellites in view: " + std::to_string(s.out.SatNoDirectView);
        state.SkipWithError(why.c_str());
    }
    state.counters["inView"] = s.out.SatNoDirectView;
    state.counters["allocs"] = cycles ? double(allocs) / cycles : 0;
}

void BM_GNavCycle12(benchmark::State &state)
{
    cycle(state, false);
}
void BM_GNavCycle12Errors(benchmark::State &state)
{
    cycle(state, true);
}
BENCHMARK(BM_GNavCycle12);
BENCHMARK(BM_GNavCycle12Errors);

} // namespace

BENCHMARK_MAIN();
