// One objects-by-lane evaluation with 10, 50 and 300 traffic objects on a straight link of 2 km
// with three 3.5 m lanes on either side, the POI on the inner right lane at s 1000, scopes L, C
// and R of 3, 1 and 3 lanes over -50 ... 150 m: the objects spread over all six lanes between
// s 800 and 1200. With update rate 0 every call scans every object; with 10 /s in a 1 kHz cycle
// the scan runs every hundredth call. allocs_per_eval counts the calls of operator new.
// In scope and beyond: the same evaluation (update rate 0) with 10, 100 and 1,000 objects all
// within its window (800 ... 1200 m wide of the POI's reach: s 950 ... 1150), and with 10 there
// and 10, 100 and 1,000 more beyond its reach on the same link (s 0 ... 750 and 1250 ... 2000):
// the cost should follow the objects in scope alone. The cars stand still, so the traffic's
// index of them is built once; in a run it is built once a cycle for all evaluations. With
// VTX_BENCH_CYCLES=N a benchmark runs N evaluations untimed, for instruction counts under
// callgrind (two runs, the difference over their evaluations).
#include "traffic/ObjByLane.h"

#include "bench/BenchHash.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLink.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// A car of the scene: its lane (right 0, 1, 2 along x, left 0, 1, 2 against it) and its x.
struct Car {
    int lane;
    double x;
};

// The evaluations of one scene of cars on the 2 km link with three lanes either side, the
// POI at s 1000 on the inner right lane; rate 0 scans at every call.
void evaluate(benchmark::State &state, const std::vector<Car> &cars, double rate)
{
    const int n = static_cast<int>(cars.size());
    tTestRoad r;
    const int link = r.straight(0, 0, 0, 0, 2000, {3.5, 3.5, 3.5}, {3.5, 3.5, 3.5});
    if (link < 0 || r.finish() != 0) {
        state.SkipWithError("road");
        return;
    }
    tRoadInst *savedRoad = Env.Road;
    Env.Road = r.road;
    SimCore.DeltaT = 0.001;
    SimCore.StepsPerSec = 1000;
    SimCore.Time = 0;
    TrafficObjects trf(n);
    Traffic_Data.nObjMax = Traffic_Data.nInternalMax = n;
    std::vector<tBound *> bounds;
    for (const Car &c : cars) {
        const double y = c.lane < 3 ? -1.75 - 3.5 * c.lane : 1.75 + 3.5 * (c.lane - 3);
        const double yaw = c.lane < 3 ? 0 : M_PI;
        const double pos[3] = {c.x, y, 0};
        const int k = trf.Add("car", pos, yaw, 20);
        tTrafficObj &o = trf.Pub(k);
        o.DetectMask = 3;
        o.LinkObjId = link;
        o.JuncObjId = o.nextJuncObjId = -1;
        o.s2nextJunc = o.s2lastJunc = 1000;
        tBound *b = Bound_New(o.ObjId, r.road, 0, 4.5, 1.8, 1.5, 4.9, 2.25, 2.25, "car", 0);
        const double rot[9] = {std::cos(yaw), -std::sin(yaw), 0, std::sin(yaw), std::cos(yaw), 0, 0, 0, 1};
        const double v0[3] = {20 * rot[0], 20 * rot[3], 0}, dir[2] = {1, 0}, omega[3] = {0, 0, 0};
        Bound_Calc(b, pos, v0, rot, dir, omega, 20);
        trf.Priv(k).Bound = b;
        bounds.push_back(b);
    }
    int *lanes = nullptr;
    RoadGetLaneObjIds(r.road, RoadGetLinkLSObjId(r.road, link, 0), 1, &lanes);
    const int path = RoadLaneGetLanePathObjId(r.road, lanes[0]);
    std::free(lanes);

    int err = 0;
    tObjByLane *h = ObjByLane_Create(&err, ObjByLaneKind_Driver);
    const int nl[3] = {3, 1, 3}, no[3] = {2, 2, 2}, on[11] = {1}, over[11] = {0};
    const double mn[3] = {-50, -50, -50}, mx[3] = {150, 150, 150};
    int front[10], rear[10];
    for (int i = 0; i < 10; i++) front[i] = rear[i] = i == 0 ? path : -1;
    ObjByLane_Cfg_nLanesMax(h, nl);
    ObjByLane_Cfg_nObjMax(h, no);
    ObjByLane_Cfg_LTDrvOnOver(h, on, over);
    ObjByLane_Cfg_LaneWidthFac(h, 1.0);
    if (rate > 0) ObjByLane_Cfg_UpdRate(h, rate);
    ObjByLane_Set_nLanes(h, nl);
    ObjByLane_Set_Range(h, mn, mx);
    ObjByLane_Set_FrontPaths(h, front);
    ObjByLane_Set_RearPaths(h, rear);
    ObjByLane_Set_stPOI(h, 1000, 0);
    tObjByLaneOut out{};
    std::vector<tObjByLaneObjOut> buf(2 * 9 * 2);
    for (int s = 0, k = 0; s < 3; s++)
        for (int i = 0; i < 3; i++, k += 4) {
            out.Lanes[s][i].ObjF = &buf[k];
            out.Lanes[s][i].ObjR = &buf[k + 2];
        }
    if (ObjByLane_Eval(h, &out) != 0) state.SkipWithError("evaluation");

    if (BenchCountedCycles() > 0) {
        for (int k = 0, m = BenchCountedCycles(); k < m; k++) {
            SimCore.Time += SimCore.DeltaT;
            benchmark::DoNotOptimize(ObjByLane_Eval(h, &out));
        }
        state.SkipWithError("counted cycles, not timed");
    } else {
        long evals = 0;
        TestAllocs = 0;
        TestCountAllocs = true;
        for (auto _ : state) {
            SimCore.Time += SimCore.DeltaT;
            benchmark::DoNotOptimize(ObjByLane_Eval(h, &out));
            evals++;
        }
        TestCountAllocs = false;
        state.counters["allocs_per_eval"] = evals > 0 ? static_cast<double>(TestAllocs.load()) / evals : 0;
        state.counters["objects_C_ahead"] = out.Lanes[1][0].nObjF;
    }

    ObjByLane_Delete(h);
    for (tBound *b : bounds) Bound_Delete(b);
    Env.Road = savedRoad;
}

// n cars spread evenly over the six lanes between x0 and x1.
void spread(std::vector<Car> &cars, int n, double x0, double x1)
{
    for (int i = 0; i < n; i++) cars.push_back({i % 6, x0 + (x1 - x0) * i / n});
}

void BM_ObjByLane_Eval(benchmark::State &state)
{
    std::vector<Car> cars;
    spread(cars, static_cast<int>(state.range(0)), 800, 1200);
    evaluate(state, cars, static_cast<double>(state.range(1)));
}
BENCHMARK(BM_ObjByLane_Eval)
    ->ArgNames({"objects", "rate"})
    ->Args({10, 0})
    ->Args({50, 0})
    ->Args({300, 0})
    ->Args({300, 10});

// range(0) cars, every one within the evaluation's window.
void BM_ObjByLane_InScope(benchmark::State &state)
{
    std::vector<Car> cars;
    spread(cars, static_cast<int>(state.range(0)), 950, 1150);
    evaluate(state, cars, 0);
}
BENCHMARK(BM_ObjByLane_InScope)->ArgName("objects")->Arg(10)->Arg(100)->Arg(1000);

// 10 cars within the window and range(0) more beyond the evaluation's reach, both ways.
void BM_ObjByLane_Beyond(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<Car> cars;
    spread(cars, 10, 950, 1150);
    spread(cars, n / 2, 0, 750);
    spread(cars, n - n / 2, 1250, 2000);
    evaluate(state, cars, 0);
}
BENCHMARK(BM_ObjByLane_Beyond)->ArgName("beyond")->Arg(10)->Arg(100)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
