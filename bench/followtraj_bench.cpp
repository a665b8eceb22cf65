// Benchmarks of the follow-trajectory segments: the lateral construction of one quintic
// segment from two table rows (coefficients and its sampled arc length, 10 m long, so about 500
// curve points), and one arc-length inversion per cycle while the arc position advances by 1 cm
// along that segment (a cycle of 1 ms at 36 km/h), restarting at the segment's start.
#include "driver/maneuver/ManFollowTraj.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// Two "Global" rows x, y, z, heading [deg], curvature [deg/m], column by column.
double Table[] = {0, 8, 0, 6, 0, 0, 10, 80, 2, 4};

void setUp(tManFollowTraj *ft)
{
    std::strcpy(ft->Name, "Ego vehicle");
    ft->IsEgo = 1;
    ft->Shape = ManFolTrjShape_Spline;
    ft->CurvatureActive = 1;
    ft->Pos.Kind = PosKind_Global;
    ft->Orient.Type = 2;
    ft->nRow = 2;
    ft->nSeg = 1;
    ft->nCol = 5;
    ft->Table = Table;
    ft->NewtonMaxIter = 10;
    ft->NewtonEpsFcn = 0.01;
    ft->NewtonEpsStep = 1e-7;
}

void BM_SplineSegment(benchmark::State &state)
{
    tManFollowTraj ft{};
    setUp(&ft);
    tManFolTrjPol p{};
    if (polXLatChan_Calc_PolSegment(&ft, &p, nullptr, 0, 1, 1) < 0) {
        state.SkipWithError("segment failed");
        return;
    }
    for (auto _ : state) {
        polXLatChan_Calc_PolSegment(&ft, &p, nullptr, 0, 1, 1);
        benchmark::DoNotOptimize(&p);
        benchmark::ClobberMemory();
    }
    state.counters["sLen_m"] = p.sLen;
}
BENCHMARK(BM_SplineSegment);

void BM_ArcLengthInversion(benchmark::State &state)
{
    tManFollowTraj ft{};
    setUp(&ft);
    tManFolTrjPol p{};
    polXLatChan_Calc_PolSegment(&ft, &p, nullptr, 0, 1, 1);
    double s = 0;
    for (auto _ : state) {
        s += 0.01;
        if (s >= p.sLen) s = 0.01, ft.NewtonPol = nullptr;
        benchmark::DoNotOptimize(polX_Get_LineLength(&ft, &p, s));
    }
}
BENCHMARK(BM_ArcLengthInversion);

} // namespace

BENCHMARK_MAIN();
