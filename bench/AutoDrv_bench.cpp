// The autonomous driver per object step: 50 autonomous cars spread round the example road Ring,
// each with the example Generic or HDM driver (HDM with and without its human extensions) and
// its objects-by-lane evaluator on the traffic's index. Three measures: the whole
// traffic cycle (1 kHz, every object stepping every cycle), AutoDrv_Calc_Long alone and the
// objects-by-lane update alone for the 50 objects at their places; items per second count object
// steps, so 1 / items_per_second is the time per object step, and allocs_per_cycle the calls of
// operator new, malloc, calloc and realloc per cycle. Kind 3 gives the HDM cars the lateral step
// "auto" as well, so that their lane-change model HDMbased decides every cycle (the route's lane
// with the outer lane beside it: the multi-lane evaluation); AutoDrv_Calc_Lat alone measures it.
// At scale: the whole traffic cycle of 10, 100 and 1,000 autonomous cars 60 m apart round an
// oval road as long as they need (two straights and half circles of 80 m), Generic and HDM
// drivers in turn, so that every car has as many others in its reach for every count; the time
// per object step should not grow with the count. With VTX_BENCH_CYCLES=N it runs N cycles
// untimed, for instruction counts under callgrind (two runs, the difference over their cycles).
#include "traffic/AutoDrv.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/file/RoadFile.h"
#include "bench/BenchCAllocs.h"
#include "bench/BenchHash.h"
#include "bench/BenchTraffic.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/RoadOval_TestUtil.h"
#include "traffic/Traffic.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

constexpr int NObjects = 50;
const char *const Kinds[] = {"Generic", "HDM 0", "HDM 1", "HDM 0 lane changes"};

// n autonomous cars 30 m apart on the route Ring with the driver of kind k.
std::string autoRun(int n, int k)
{
    const bool hdm = k > 0;
    std::string s = "Traffic.N = " + std::to_string(n) + "\nTraffic.GenDriverBehavior.FName = Standard\n";
    for (int i = 0; i < n; i++) {
        const std::string p = "Traffic." + std::to_string(i) + ".";
        s += p + "Name = A" + std::to_string(i) + "\n" + p + "Template.FName = Car\n" + p +
             "AutoDriver.FName = " + (hdm ? "HDM" : "Generic") + "\n" + p + "AutoDrv.UpdRate = 0\n" + p +
             "UpdRate = 1000\n" + p + "StartPos.Type = Route\n" + p + "StartPos.ObjId = 523\n" + p +
             "StartPos = " + std::to_string(5.0 + 30 * i) + " 0\n" + p + "Routing.Type = Route\n" + p +
             "Routing.ObjId = 523\n" + p + "Man.Start.Velocity = 15\n" + p + "nMan = 1\n";
        if (hdm) s += p + "AutoDriver.Long.HDM.ActivateHDM = " + (k == 2 ? "1" : "0") + "\n";
        const bool lat = k == 3; // the lateral step "auto": the lane-change model decides
        const std::string m = p + "Man.0.";
        s += m + "ConsiderDomain = all\n" + m + "Transition.Interrupt = end\n" + m +
             "Transition.EndCond = end\n" + m + "Transition.SimultanStart = end\n" + m +
             "CombinedSteps = 0\n" + m + "MaxExec = 1\n" + m + "nLongSteps = 1\n" + m +
             "LongStep.0.Limit = t 1e9\n" + m + "LongStep.0.Dyn = auto 15\n" + m +
             (lat ? "nLatSteps = 1\n" + m + "LatStep.0.Limit = t 1e9\n" + m + "LatStep.0.Dyn = auto\n"
                  : "nLatSteps = 0\n");
    }
    return s;
}

// VTX_BENCH_LOG=1 shows what the log gets.
struct Setup : BenchTrafficRun {
    Setup() : BenchTrafficRun("autodrv", {"Generic", "HDM"}, "Ring") {}
};

Setup &setup()
{
    static Setup s;
    return s;
}

struct InfoFree {
    void operator()(tInfo *i) const { InfoDelete(i); }
};

// Starts the run of kind k and drives it for a second; false (with the error set) on failure.
bool start(benchmark::State &state, tInfo *run, tInfo *sim, int k)
{
    const std::string text = autoRun(NObjects, k);
    benchTrafficRunParams(run, sim, text);
    if (Traffic_New(run, setup().road) != 0) {
        state.SkipWithError("Traffic_New failed");
        return false;
    }
    SimCore.State = SCState_Simulate;
    for (int c = 0; c < 1000; c++) {
        SimCore.Time += SimCore.DeltaT;
        Traffic_Calc(SimCore.DeltaT);
    }
    return true;
}

void finish()
{
    SimCore.State = SCState_Idle;
    p_DM_RouteChangeObserver_Delete();
    Traffic_Delete();
    SimCore.SimParam = nullptr;
}

// Measures cycle() (the number of failed calls of one cycle) for 50 autonomous objects of the
// kind range(0), counting the allocations; extra() adds counters after the loop.
template <class Cycle, class Extra>
void measure(benchmark::State &state, Cycle cycle, Extra extra)
{
    setup();
    const int k = static_cast<int>(state.range(0));
    state.SetLabel(Kinds[k]);
    const std::unique_ptr<tInfo, InfoFree> run(InfoNew()), sim(InfoNew());
    if (!start(state, run.get(), sim.get(), k)) return;
    long failed = 0;
    TestAllocs = 0;
    CAllocs = 0;
    TestCountAllocs = true;
    CountCAllocs = true;
    for (auto _ : state) {
        failed += cycle();
        benchmark::ClobberMemory();
    }
    TestCountAllocs = false;
    CountCAllocs = false;
    const double cycles = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * NObjects);
    state.counters["allocs_per_cycle"] = testAllocCountingWorks() && cycles > 0 ? (TestAllocs.load() + CAllocs.load()) / cycles : -1;
    state.counters["failed"] = static_cast<double>(failed);
    extra();
    finish();
}

// The whole traffic cycle with 50 autonomous objects of the kind range(0).
void BM_AutoDrv_TrafficCycle(benchmark::State &state)
{
    measure(
        state,
        [] {
            SimCore.Time += SimCore.DeltaT;
            return Traffic_Calc(SimCore.DeltaT) < 0 ? 1 : 0;
        },
        [&state] {
            int moving = 0;
            for (int i = 0; i < Traffic_Data.nObj; i++) moving += Traffic_Data.Pub[i].LongVel > 1.0;
            state.counters["moving"] = moving;
        });
}
BENCHMARK(BM_AutoDrv_TrafficCycle)->ArgName("kind")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// AutoDrv_Calc_Long alone for the 50 objects of kind range(0), each at its place.
void BM_AutoDrv_Calc_Long(benchmark::State &state)
{
    measure(
        state,
        [] {
            int failed = 0;
            for (int i = 0; i < NObjects; i++)
                failed += AutoDrv_Calc_Long(&Traffic_Data.Pub[i], &Traffic_Data.Priv[i]) < 0;
            return failed;
        },
        [] {});
}
BENCHMARK(BM_AutoDrv_Calc_Long)->ArgName("kind")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// AutoDrv_Calc_Lat alone (the lane-change model's evaluation and the lateral state machine) for
// the 50 objects with lateral autonomy (kind 3), each at its place on the route's lane with the
// outer lane beside: the multi-lane evaluation.
void BM_AutoDrv_Calc_Lat(benchmark::State &state)
{
    measure(
        state,
        [] {
            int failed = 0;
            for (int i = 0; i < NObjects; i++)
                failed += AutoDrv_Calc_Lat(&Traffic_Data.Pub[i], &Traffic_Data.Priv[i]) < 0;
            return failed;
        },
        [] {});
}
BENCHMARK(BM_AutoDrv_Calc_Lat)->ArgName("kind")->DenseRange(3, 3)->Unit(benchmark::kMicrosecond);

// The objects-by-lane update alone (traffic_ObjByLane_Eval) for the 50 objects of kind range(0),
// each at its place: the evaluator's configuration, inputs and evaluation round one object.
void BM_AutoDrv_ObjByLane(benchmark::State &state)
{
    measure(
        state,
        [] {
            int failed = 0;
            for (int i = 0; i < NObjects; i++) {
                tAutoDrv *ad = Traffic_Data.Priv[i].AutoDrv;
                failed += ad == nullptr || traffic_ObjByLane_Eval(&Traffic_Data.Pub[i], &Traffic_Data.Priv[i], ad) < 0;
            }
            return failed;
        },
        [] {});
}
BENCHMARK(BM_AutoDrv_ObjByLane)->ArgName("kind")->DenseRange(0, 0)->Unit(benchmark::kMicrosecond);

// ---- at scale ----

constexpr double ScaleSpacing = 60; // route s from one car to the next [m]
constexpr double ScaleRadius = 80;  // the oval's half circles at the reference line [m]

// n cars ScaleSpacing apart on the route Oval, Generic and HDM in turn, desired speeds of 13 to
// 16 m/s so that some close up on the one ahead.
std::string scaleRun(int n)
{
    std::string s = "Traffic.N = " + std::to_string(n) + "\nTraffic.GenDriverBehavior.FName = Standard\n";
    for (int i = 0; i < n; i++) {
        const std::string p = "Traffic." + std::to_string(i) + ".", v = std::to_string(13 + i % 4);
        s += p + "Name = A" + std::to_string(i) + "\n" + p + "Template.FName = Car\n" + p +
             "AutoDriver.FName = " + (i % 2 == 0 ? "Generic" : "HDM") + "\n" + p + "AutoDrv.UpdRate = 0\n" +
             p + "UpdRate = 1000\n" + p + "StartPos.Type = Route\n" + p + "StartPos.ObjId = " +
             std::to_string(OvalRouteId) + "\n" + p + "StartPos = " + std::to_string(5.0 + ScaleSpacing * i) +
             " 0\n" + p + "Routing.Type = Route\n" + p + "Routing.ObjId = " + std::to_string(OvalRouteId) +
             "\n" + p + "Man.Start.Velocity = " + v + "\n" + p + "nMan = 1\n";
        if (i % 2 == 1) s += p + "AutoDriver.Long.HDM.ActivateHDM = 0\n";
        const std::string m = p + "Man.0.";
        s += m + "ConsiderDomain = all\n" + m + "Transition.Interrupt = end\n" + m +
             "Transition.EndCond = end\n" + m + "Transition.SimultanStart = end\n" + m +
             "CombinedSteps = 0\n" + m + "MaxExec = 1\n" + m + "nLongSteps = 1\n" + m +
             "LongStep.0.Limit = t 1e9\n" + m + "LongStep.0.Dyn = auto " + v + "\n" + m + "nLatSteps = 0\n";
    }
    return s;
}

// The whole traffic cycle of range(0) autonomous cars round an oval made for them.
void BM_AutoDrv_TrafficScale(benchmark::State &state)
{
    Setup &su = setup();
    const int n = static_cast<int>(state.range(0));
    const double straight = 0.5 * (n * ScaleSpacing - 2 * M_PI * (ScaleRadius + 1.75));
    const std::string roadText = ovalRoadFile(straight, ScaleRadius, "benchmark oval");
    const std::unique_ptr<tInfo, InfoFree> roadInf(InfoNew()), run(InfoNew()), sim(InfoNew());
    InfoReadMem(nullptr, roadInf.get(), roadText.c_str(), static_cast<int>(roadText.size()));
    tRoadInst *road = RoadNew();
    if (RoadReadInf(road, roadInf.get()) != 0) {
        state.SkipWithError("oval not read");
        RoadDelete(road);
        return;
    }
    RU_DeleteRouteList();
    Env.Road = road;
    RU_PrepareRouteList();
    const std::string text = scaleRun(n);
    benchTrafficRunParams(run.get(), sim.get(), text);
    SimCore.Time = 0;
    int failed = 0;
    if (Traffic_New(run.get(), road) != 0) {
        state.SkipWithError("Traffic_New failed");
    } else {
        SimCore.State = SCState_Simulate;
        const auto cycle = [&] {
            SimCore.Time += SimCore.DeltaT;
            failed += Traffic_Calc(SimCore.DeltaT) < 0;
        };
        for (int c = 0; c < 100; c++) cycle();
        if (BenchCountedCycles() > 0) {
            for (int k = 0, m = BenchCountedCycles(); k < m; k++) cycle();
            state.SkipWithError("counted cycles, not timed");
        } else {
            for (auto _ : state) {
                cycle();
                benchmark::ClobberMemory();
            }
            state.SetItemsProcessed(state.iterations() * n);
            int moving = 0;
            for (int i = 0; i < Traffic_Data.nObj; i++) moving += Traffic_Data.Pub[i].LongVel > 1.0;
            state.counters["moving"] = moving;
            state.counters["failed"] = failed;
        }
        finish();
    }
    RU_DeleteRouteList();
    Env.Road = su.road;
    RU_PrepareRouteList();
    RoadDelete(road);
}
BENCHMARK(BM_AutoDrv_TrafficScale)->ArgName("objects")->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
