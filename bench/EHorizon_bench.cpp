// The electronic horizon of one traffic object on the example road RingObjects (Ring with its
// speed limit and its traffic light): a preview of 2000 m at 10 m spacing (201 points) along the
// closed route Ring with curvature, traffic lights and speed limits, the
// object moving 0.03 m (30 m/s at 1 kHz) or 3 m per call while simulating (at most 5 road
// evaluations a call), and a fresh fill of all points as at the test-run start. Counters:
// road_evals the road evaluations per call, allocs the calls of operator new per call, lights
// the lights reported per call.
#include "traffic/EHorizon.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "road/Road.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadRoute.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "traffic/TrfLight.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

struct Ring {
    tRoadInst *road = RoadNew();
    int route = -1;
    double length = 0;
    Ring()
    {
        LogInitSingleThread(LOG_BUFFER_NAME);
        if (RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/RingObjects") != 0) {
            fprintf(stderr, "road RingObjects not read\n");
            std::abort();
        }
        route = RoadRouteGetObjIdByName(road, "Ring");
        length = RoadRouteObjGetLength(road, route);
        Env.Road = road;
        if (TrfLight_Init() != 0 || TrfLight_New() != 0 || TrfLight.nObj < 1) {
            fprintf(stderr, "the road's traffic light not built\n");
            std::abort();
        }
    }
};

Ring &ring()
{
    static Ring r;
    return r;
}

tEHorizon *newHorizon()
{
    const tEHorizonSettings set{EHorizonMode_RoutePath,
                                ring().route,
                                EHorizonFlag_Curv | EHorizonFlag_TrfLight | EHorizonFlag_SpeedLim,
                                5,
                                10,
                                2000};
    tEHorizon *h = EHorizon_New(&set, "bench");
    if (!h) std::abort();
    return h;
}

// The object moving step metres per call round the ring.
void BM_EHorizon_Eval(benchmark::State &state)
{
    const double step = double(state.range(0)) / 100;
    tEHorizon *h = newHorizon();
    tEHorizonIO io{};
    io.s = 1;
    SimCore.State = SCState_StartWait;
    EHorizon_Eval(h, &io); // filled as at the start
    SimCore.State = SCState_Simulate;
    long evals = 0, calls = 0, lights = 0;
    TestAllocs = 0;
    TestCountAllocs = true;
    for (auto _ : state) {
        io.s += step;
        if (io.s > ring().length) io.s -= ring().length;
        benchmark::DoNotOptimize(EHorizon_Eval(h, &io));
        evals += EHorizon_GetNumberRECalls(h);
        lights += io.nTrfLight;
        calls++;
    }
    TestCountAllocs = false;
    state.counters["road_evals"] = double(evals) / double(calls);
    state.counters["allocs"] = double(TestAllocs.load()) / double(calls);
    state.counters["points"] = io.nPnt;
    state.counters["lights"] = double(lights) / double(calls);
    EHorizon_Delete(h);
}
BENCHMARK(BM_EHorizon_Eval)->Arg(3)->Arg(300);

// All 201 points evaluated anew, as in the first call of a test run.
void BM_EHorizon_EvalFresh(benchmark::State &state)
{
    tEHorizon *h = newHorizon();
    tEHorizonIO io{};
    io.s = 1;
    SimCore.State = SCState_StartWait;
    long evals = 0, calls = 0;
    for (auto _ : state) {
        EHorizon_Reset(h, EHorizonMode_RoutePath, ring().route);
        benchmark::DoNotOptimize(EHorizon_Eval(h, &io));
        evals += EHorizon_GetNumberRECalls(h);
        calls++;
    }
    state.counters["road_evals"] = double(evals) / double(calls);
    state.counters["points"] = io.nPnt;
    EHorizon_Delete(h);
}
BENCHMARK(BM_EHorizon_EvalFresh);

} // namespace

BENCHMARK_MAIN();
