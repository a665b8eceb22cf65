// Sensor worker hand-over: one sensor cycle on a worker thread (inputs written, worker
// triggered, the simulation thread waiting in the state check until the result is there), and
// the cycle-control step of a sensor with latency. Both count operator new calls per cycle.
#include "core/rt/SimCore.h"
#include "core/rt/VKThread.h"
#include "sensors/SensorCycle.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

struct RangeSensor {
    double x = 0, y = 0, range = 0;
};

int rangeCalc(void *p)
{
    auto *s = (RangeSensor *)p;
    s->range = std::hypot(s->x, s->y);
    return 1;
}

void BM_WorkerHandOver(benchmark::State &state)
{
    VKTh_Init();
    RangeSensor s;
    // A 10 ms sensor with a latency of one cycle, checked at its output step.
    const int w = sensorParallelization_createThread(rangeCalc, &s, nullptr, nullptr, 0.0095,
                                                     0.0095, 1, nullptr, 0);
    if (w < 0) {
        state.SkipWithError("no worker");
        return;
    }
    double t = 0.0;
    long cycles = 0;
    TestAllocs = 0;
    TestCountAllocs = true;
    for (auto _ : state) {
        s.x = 10.0 + t;
        s.y = 5.0;
        sensorParallelization_triggerThread(w, t);
        t += 0.010;
        benchmark::DoNotOptimize(sensorParallelization_checkThreadState(w, t));
        benchmark::DoNotOptimize(s.range);
        ++cycles;
    }
    TestCountAllocs = false;
    state.counters["allocs"] = cycles ? double(TestAllocs.load()) / double(cycles) : 0.0;
    sensorParallelization_terminateThread(w);
}
BENCHMARK(BM_WorkerHandOver);

void BM_CycleControlStep(benchmark::State &state)
{
    SimCore.DeltaT = 0.001;
    tSensorCycleControl c{};
    Sensor_CycleControl_SetParam(&c, 10, 0, 1, 1, 0, "S");
    double t = 0.0;
    long cycles = 0;
    TestAllocs = 0;
    TestCountAllocs = true;
    for (auto _ : state) {
        int trig = 0, out = 0;
        Sensor_CycleControl_CheckOutputAndTrigger(&c, t, &trig, &out);
        Sensor_CycleControl_CheckIfOutputCycle(&c, t, &out);
        benchmark::DoNotOptimize(trig + out);
        t += 0.001;
        ++cycles;
    }
    TestCountAllocs = false;
    state.counters["allocs"] = cycles ? double(TestAllocs.load()) / double(cycles) : 0.0;
}
BENCHMARK(BM_CycleControlStep);

} // namespace

BENCHMARK_MAIN();
