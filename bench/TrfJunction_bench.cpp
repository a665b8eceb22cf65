// The junction model's per-cycle kernels: the deadlock question of the four objects of a
// four-arm junction whose give-way lines each yield to the right (each asks once per cycle,
// the loop found and the token kept), the gap rules of one vehicle on a path with priority
// (crossing and merging), and one pedestrian beside a crossing. Counter: allocs, the calls of
// operator new per iteration.
// On the road: traffic_Junction_Calc of the two autonomous cars of the side arms of the example
// road RingJunction standing at their give-way lines while three cars come on the main road
// (each call one record searched, the stop line chosen, the deadlock registry asked, the
// pedestrian crossing ahead of the one looked at); items per second count the objects' calls,
// allocs_per_call the calls of operator new, malloc, calloc and realloc per call. Instructions
// per call: valgrind --tool=callgrind trfjunction_bench --benchmark_filter=JunctionCalc, then
// callgrind_annotate --inclusive=yes, traffic_Junction_Calc's count over its calls.
#include "traffic/Traffic_AutoJunction_Internal.h"

#include "bench/BenchCAllocs.h"
#include "bench/BenchTraffic.h"
#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/TrafficObj.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/file/RoadFile.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "traffic/AutoDrv.h"
#include "traffic/Traffic.h"
#include "traffic/Traffic_AutoJunction.h"
#include "traffic/Traffic_Internal.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/DriverRecords.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

struct Ring4 {
    int wait[4][1];
    int block[4][1][4];
    tDeadlockList lists[4][1];
    tDeadlockStop stops[4];
    tDeadlockCtrl c{};
    Ring4()
    {
        for (int i = 0; i < 4; i++) {
            wait[i][0] = -1;
            lists[i][0] = {0, block[i][0]};
            stops[i] = {200 + i, 20 + i, 1, 1, wait[i], lists[i], -1, 0, {}};
        }
        c = {4, stops, -1};
    }
};

void BM_DeadlockFourWaiting(benchmark::State &state)
{
    Ring4 r;
    double t = 1;
    long allocs = 0;
    for (auto _ : state) {
        TestAllocs = 0;
        TestCountAllocs = true;
        int go = 0;
        for (int i = 0; i < 4; i++) {
            const int own[2] = {10 + i, -1};
            int ids[1] = {10 + (i + 1) % 4};
            const tDeadlockList l{1, ids};
            go += deadlock_Update(&r.c, i, own, &l, 1, t, Deadlock_Random, nullptr);
        }
        TestCountAllocs = false;
        allocs += TestAllocs;
        benchmark::DoNotOptimize(go);
        t += 0.001;
    }
    state.counters["allocs"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DeadlockFourWaiting);

// A fresh loop each time: the four sign-ins, the loop search and the token given.
void BM_DeadlockLoopResolved(benchmark::State &state)
{
    double t = 1;
    for (auto _ : state) {
        Ring4 r;
        for (int i = 0; i < 4; i++) {
            const int own[2] = {10 + i, -1};
            int ids[1] = {10 + (i + 1) % 4};
            const tDeadlockList l{1, ids};
            deadlock_Update(&r.c, i, own, &l, 1, t, Deadlock_FirstComeFirstServe, nullptr);
        }
        benchmark::DoNotOptimize(r.c.Token);
        t += 0.001;
    }
}
BENCHMARK(BM_DeadlockLoopResolved);

void BM_GapRules(benchmark::State &state)
{
    const double mid[3] = {0.5, 0.5, 0.5};
    const tTrfJuncParam p = junction_ObjParam(junction_DefaultGenParam(), mid);
    tTrfJuncGapIn in{};
    in.U = 12, in.v = 6, in.vTrg = 10, in.vMin = 3, in.DesrSpd = 13.9, in.vPrio = 13.9;
    in.AccMax = 2, in.DecComf = -2, in.OwnLen = 4.5, in.ClearDist = 11, in.ConflictStart = 6, in.sList = 16;
    double d = -80;
    for (auto _ : state) {
        const int b = junction_CrossingBlocks(in, p, d, 10, p.TimeGapCrossing, 3) +
                      junction_MergingBlocks(in, p, d, 10);
        benchmark::DoNotOptimize(b);
        d = d < -10 ? d + 0.01 : -80;
    }
}
BENCHMARK(BM_GapRules);

void BM_PedestrianAtCrossing(benchmark::State &state)
{
    tTrfJuncPedCrossing c{};
    const double A[3] = {4.5, -25, 0}, B[3] = {-4.5, -25, 0};
    junction_CrossingFromEnds(&c, 1, 4, A, B, 2.75, 1.75, 0.5);
    tTrfJuncPedWait w[TrfJunc_nPedWait];
    junction_PedWaitClear(w);
    const tTrfJuncPed ped{5, {4.25, -26, 0}, {0, 1}, 0};
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(junction_PedAtCrossing(c, ped, w, 5, 2, t, 0.01, 3));
        t += 0.001;
    }
}
BENCHMARK(BM_PedestrianAtCrossing);

// ---- on the road ----

// Object i: on paths from s (rear); autonomous from v/2 km/h with the long step "auto v", else
// at v km/h with "a 0".
std::string object(int i, const char *paths, double s, double v, bool autonomous)
{
    const std::string p = "Traffic." + std::to_string(i) + ".";
    std::string first = paths;
    first = first.substr(0, first.find(' '));
    const std::string m = p + "Man.0.";
    return p + "Name = O" + std::to_string(i) + "\n" + p + "Template.FName = Car\n" +
           (autonomous ? p + "AutoDriver.FName = Generic\n" + p + "AutoDrv.UpdRate = 0\n" : "") + p +
           "UpdRate = 1000\n" + p + "Man.Start.Velocity = " + std::to_string(autonomous ? v / 2 : v) + "\n" + p +
           "Routing.Type = Path\n" + p + "Routing.ObjId = " + paths + "\n" + p + "StartPos.Type = Path\n" + p +
           "StartPos.ObjId = " + first + "\n" + p + "StartPos = " + std::to_string(s) + " 0\n" + p + "nMan = 1\n" +
           m + "ConsiderDomain = all\n" + m + "Transition.Interrupt = end\n" + m + "Transition.EndCond = end\n" +
           m + "Transition.SimultanStart = end\n" + m + "CombinedSteps = 0\n" + m + "MaxExec = 1\n" + m +
           "nLongSteps = 1\n" + m + "LongStep.0.Limit = t 1e9\n" + m + "LongStep.0.Dyn = " +
           (autonomous ? "auto " + std::to_string(v) : std::string("a 0")) + "\n" + m + "nLatSteps = 0\n";
}

struct RoadSetup : BenchTrafficRun {
    RoadSetup() : BenchTrafficRun("trfjunction", {"Generic"}, "RingJunction") {}
};

void BM_JunctionCalc(benchmark::State &state)
{
    static RoadSetup setup;
    // South (link 5) and North (link 4) stand at their lines from about 9 s; the main road's
    // cars at 36 km/h reach the crossing at 10, 13 and 16 s. Measured at 9.5 s.
    const std::string text = "Traffic.SpeedUnit = kmh\nTraffic.N = 5\nTraffic.GenDriverBehavior.FName = Standard\n" +
                             object(0, "289 58 264", 2, 36, true) + object(1, "256 50 281", 2, 36, true) +
                             object(2, "213 463 33", 217.48, 36, false) + object(3, "213 463 33", 187.48, 36, false) +
                             object(4, "213 463 33", 157.48, 36, false);
    tInfo *run = InfoNew(), *sim = InfoNew();
    benchTrafficRunParams(run, sim, text);
    if (Traffic_New(run, setup.road) != 0) {
        state.SkipWithError("Traffic_New failed");
        InfoDelete(run);
        InfoDelete(sim);
        return;
    }
    SimCore.State = SCState_Simulate;
    for (int c = 0; c < 9500; c++) {
        SimCore.Time += SimCore.DeltaT;
        Traffic_Calc(SimCore.DeltaT);
    }
    tTrafficObj *pub[2] = {Traffic_GetByTrfId(0), Traffic_GetByTrfId(1)};
    tTrafficObjPriv *priv[2] = {p_Traffic_GetByTrfId_p(0), p_Traffic_GetByTrfId_p(1)};
    long failed = 0, stops = 0;
    TestAllocs = 0;
    CAllocs = 0;
    TestCountAllocs = true;
    CountCAllocs = true;
    for (auto _ : state) {
        for (int i = 0; i < 2; i++) {
            failed += traffic_Junction_Calc(pub[i], priv[i], priv[i]->AutoDrv) != 0;
            stops += priv[i]->AutoDrv->JuncStopId >= 0;
        }
        benchmark::ClobberMemory();
    }
    TestCountAllocs = false;
    CountCAllocs = false;
    const double calls = 2.0 * static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * 2);
    state.counters["allocs_per_call"] = testAllocCountingWorks() && calls > 0 ? (TestAllocs.load() + CAllocs.load()) / calls : -1;
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["stopped_share"] = calls > 0 ? static_cast<double>(stops) / calls : 0;
    SimCore.State = SCState_Idle;
    p_DM_RouteChangeObserver_Delete();
    Traffic_Delete();
    SimCore.SimParam = nullptr;
    InfoDelete(run);
    InfoDelete(sim);
}
BENCHMARK(BM_JunctionCalc);

} // namespace

BENCHMARK_MAIN();
