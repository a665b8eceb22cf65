// The junction model's per-cycle kernels: the deadlock question of the four objects of a
// four-arm junction whose give-way lines each yield to the right (each asks once per cycle,
// the loop found and the token kept), the gap rules of one vehicle on a path with priority
// (crossing and merging), and one pedestrian beside a crossing. Counter: allocs, the calls of
// operator new per iteration.
#include "traffic/Traffic_AutoJunction_Internal.h"

#include "tests/common/AllocCount_TestUtil.h"

#include <benchmark/benchmark.h>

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
            stops[i] = {200 + i, 20 + i, 1, 1, wait[i], lists[i], -1};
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

} // namespace

BENCHMARK_MAIN();
