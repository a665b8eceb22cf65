// The lane-change kind HDMbased's decision step alone for 50 objects, each on a scene of its own
// (an objects-by-lane result as the driver hands it, with a slower car ahead at a distance that
// differs per object): the multi-lane evaluation (two lanes in the driving direction) and the
// single-lane evaluation (overtaking on the oncoming lane, with its environment check and forward
// simulation). The follow model is the intelligent driver model in closed form, so that the
// figures are those of the decision itself; items per second count object evaluations, and
// allocs_per_cycle the calls of operator new, malloc, calloc and realloc per cycle of 50.
#include "traffic/Traffic_AutoLaneChange_Internal.h"

#include "bench/BenchCAllocs.h"
#include "core/num/ObjectId.h"
#include "driver/env/TrafficObj.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int NObjects = 50;

double idm(int, double fac, double s, double v, double v0, double, double vl, double)
{
    const double ss = 2 + std::max(0.0, v * 1.5 * fac + v * (v - vl) / (2 * std::sqrt(3.0)));
    return 1.5 * (1 - std::pow(v / v0, 4) - (ss / std::max(0.01, s)) * (ss / std::max(0.01, s)));
}
double idmDist(int, double fac, double v, double)
{
    return 2 + v * 1.5 * fac;
}
double idmFree(int, double v, double v0, double, double)
{
    return 1.5 * (1 - std::pow(v / v0, 4));
}
double length45(int)
{
    return 4.5;
}

struct Object {
    tLCHDMPar p{};
    tLCHDMState s{};
    tLCHDMIn in{};
    tTrfLaneChangeCfg cfg{};
    tTrfLaneChangeIF io{};
    tObjByLaneOut out{};
    tObjByLaneObjOut objs[3][2][4]{};
};

void build(Object &o, int i, int single)
{
    tLCHDMGen g{};
    lcHDM_GenDefaults(&g);
    const double w[6] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
    lcHDM_Params(&g, w, TrfClass_Car, 0.001, 1, -1, &o.p);
    o.p.ObjId = ObjId_TrafficBase + i;
    o.p.FrontLen = 3;
    o.p.RearLen = 1.5;
    o.p.Mode[0] = !single;
    o.p.Mode[1] = single;
    lcHDM_Reset(&o.p, &o.s);
    o.cfg.SpeedFactor = 1;
    o.cfg.AccNoInt = idm;
    o.cfg.dDist = idmDist;
    o.cfg.AccFreeNoInt = idmFree;
    for (int sc = 0; sc < 3; sc++) {
        o.out.Lanes[sc][0].ObjF = o.objs[sc][0];
        o.out.Lanes[sc][0].ObjR = o.objs[sc][1];
    }
    const int side = single ? ObjByLane_ScopeL : ObjByLane_ScopeR;
    for (int sc : {static_cast<int>(ObjByLane_ScopeC), side}) {
        tObjByLaneLaneOut &l = o.out.Lanes[sc][0];
        o.out.nLanes[sc] = 1;
        l.ObjID = 100 + sc;
        l.Type = 0;
        l.DrvOn = 1;
        l.LengthFront = 1000;
        l.LengthRear = 200;
        l.Width = 3.5;
        l.InDrvDir = sc == ObjByLane_ScopeC || !single ? 1 : -1;
    }
    tObjByLaneLaneOut &c = o.out.Lanes[ObjByLane_ScopeC][0];
    const double d = 30 + i;
    c.ObjF[c.nObjF++] = tObjByLaneObjOut{ObjId_TrafficBase + 100 + i, 0, d, d + 4.5, -0.9, 0.9, 15, {}, {}};
    o.in.SpeedType = 1;
    o.in.StopDist = o.in.CurveStart = o.in.CurveSpeed = TrfLC_NotSet;
    o.in.DecMax = -6;
    o.in.dt = 0.001;
    o.in.ObjLength = length45;
    o.in.OwnPathId = 7;
    o.in.Strat.Valid = 1;
    o.in.Strat.Len[0] = o.in.Strat.Len[1] = o.in.Strat.Len[2] = 1000;
}

int evaluate(Object &o, double t)
{
    o.io = tTrfLaneChangeIF{};
    o.io.Cfg = &o.cfg;
    o.io.PathIds[0] = 7;
    for (int k = 1; k < 10; k++) o.io.PathIds[k] = -1;
    o.io.OBL = &o.out;
    o.io.v = 22;
    o.io.DesrSpd = 25;
    o.io.CPVAxTgt = 11;
    o.io.AxMax = 3;
    o.io.AxDrag = -0.3;
    o.io.vTrg = -1;
    o.in.IF = &o.io;
    o.in.Time = t;
    return lcHDM_Step(&o.p, &o.s, &o.in, &o.io) < 0;
}

// range(0): 0 multi-lane, 1 single-lane.
void BM_TrfLaneChange_Step(benchmark::State &state)
{
    const int single = static_cast<int>(state.range(0));
    state.SetLabel(single ? "single-lane" : "multi-lane");
    std::vector<Object> objs(NObjects);
    for (int i = 0; i < NObjects; i++) build(objs[i], i, single);
    double t = 0;
    long failed = 0;
    TestAllocs = 0;
    CAllocs = 0;
    TestCountAllocs = true;
    CountCAllocs = true;
    for (auto _ : state) {
        t += 0.001;
        for (Object &o : objs) failed += evaluate(o, t);
        benchmark::ClobberMemory();
    }
    TestCountAllocs = false;
    CountCAllocs = false;
    const double cycles = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * NObjects);
    state.counters["allocs_per_cycle"] =
        testAllocCountingWorks() && cycles > 0 ? (TestAllocs.load() + CAllocs.load()) / cycles : -1;
    state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(BM_TrfLaneChange_Step)->ArgName("single")->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
