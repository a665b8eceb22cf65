// Benchmarks of the maneuver layer and vehicle control, one cycle of 1 ms: DrivMan_Calc with
// ten maneuvers whose start and end conditions are evaluated every cycle, maneuver 0 running a
// VelControl to 80 km/h with automatic shifting and a sine on the steering wheel, a step
// command under a condition (the test rig's load, tests/driver/maneuver/DrivManRig_TestUtil.h);
// and VehicleControl_Calc with _CalcPost on that layer's output (empty chain, the light logic and
// the brake and reverse lights). A few lines of a stand-in car answer the pedals; the loop of
// the first benchmark includes them (a few multiplications), the second has none.
#include "core/rt/Log.h"
#include "tests/driver/maneuver/DrivManRig_TestUtil.h"

#include <benchmark/benchmark.h>

namespace {

// Information lines (the maneuvers' description at the start) kept quiet.
int BenchQuietInfo(int, const char *, int kind)
{
    return kind == LogKind_Info ? 1 : 0;
}

// The rig with the ten maneuvers started and driven for 20 s, at 80 km/h; false when the start
// failed.
bool startRig(DrivManRig &rig)
{
    rig.open();
    DrivMan_DeclQuants();
    DrivManRig::vehicleQuants();
    VehicleControl_DeclQuants();
    rig.tenManeuvers();
    if (rig.start() != 0 || VehicleControl_New(rig.TR) != 0) return false;
    rig.begin();
    for (int k = 0; k < 20000; k++) {
        rig.cycle();
        VehicleControl_Calc(DrivManRig::Dt);
        VehicleControl_CalcPost(DrivManRig::Dt);
        DrivManRig::move();
    }
    return Vehicle.v > 78 / 3.6 && DrivMan.Long.ManIdx == 0;
}

// The rig started and driven (startRig), then the loop of cycle with the log quiet, the
// vehicle's speed and gear as counters; all given back.
template <class Cycle> void onRig(benchmark::State &state, Cycle cycle)
{
    int (*savedHook)(int, const char *, int) = LogOutputHook;
    LogOutputHook = BenchQuietInfo;
    DrivManRig rig;
    if (!startRig(rig)) {
        state.SkipWithError("the ten maneuvers did not start or drive");
    } else {
        for (auto _ : state) {
            cycle(rig);
            benchmark::ClobberMemory();
        }
        state.counters["v_kmh"] = Vehicle.v * 3.6;
        state.counters["GearNo"] = DrivMan.GearNo;
    }
    rig.close();
    LogOutputHook = savedHook;
}

void BM_DrivMan_Calc(benchmark::State &state)
{
    onRig(state, [](DrivManRig &rig) {
        rig.cycle();
        DrivManRig::move();
    });
}
BENCHMARK(BM_DrivMan_Calc)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_VehicleControl_Calc_CalcPost(benchmark::State &state)
{
    onRig(state, [](DrivManRig &) {
        VehicleControl_Calc(DrivManRig::Dt);
        VehicleControl_CalcPost(DrivManRig::Dt);
        SimCore.Time += DrivManRig::Dt; // the indicator and custom lights see time pass
    });
}
BENCHMARK(BM_VehicleControl_Calc_CalcPost)->Repetitions(10)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
