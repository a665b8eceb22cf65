// Benchmarks of the follow-trajectory segments: the lateral construction of one quintic
// segment from two table rows (coefficients and its sampled arc length, 10 m long, so about 500
// curve points), and one arc-length inversion per cycle while the arc position advances by 1 cm
// along that segment (a cycle of 1 ms at 36 km/h), restarting at the segment's start; and the
// targets of one cycle of the ego vehicle on that segment: the course point at the vehicle (an
// inversion), one preview point 10 m ahead, and the target velocity.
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

void BM_TargetsPerCycle(benchmark::State &state)
{
    tManFollowTraj ft{};
    setUp(&ft);
    tManFollowTrajEgo ego{};
    ft.Ego = &ego;
    ft.TimeStartsAtZero = ft.OnTraj = 1;
    ft.LongDevMax = 1e300;
    ft.VelSignChangeTol = 0.01;
    ft.ForceStopTimeFactor = 2;
    ft.RingBuf = p_ManFolTrj_RingBuf_New(1);
    tManFolTrjRingBuf *rb = ft.RingBuf;
    rb->EndInBuf = 1;
    rb->Shift = 1;
    tManFolTrjPol &p = rb->Slots[0];
    if (polXLatChan_Calc_PolSegment(&ft, &p, nullptr, 0, 1, 1) < 0) {
        state.SkipWithError("segment failed");
        return;
    }
    p.TblIdx = 1;
    p.T = p.sLen / 10; // at 10 m/s
    p.vStart = p.vEnd = 10;
    p.S.b[4] = 10;
    polXLat_Extrapolate_LastPol(&ft, &p);
    ft.sBufEnd = p.sLen;
    ft.tBufEnd = p.T;
    ego.CtrlSwitchTime = ego.CtrlSwitchDist = -1; // no stop ahead
    ego.StopDist = -1;
    double t = 0;
    for (auto _ : state) {
        t += 0.001;
        if (t >= p.T) t = 0.001, ft.NewtonPol = nullptr;
        tManFolTrjCourse veh{}, pre{};
        veh.f[0] = 10 * t;
        Man_FollowTraj_CalcTrgCoursePos(&ft, &veh);
        pre.f[0] = 10 * t + 10;
        pre.f[1] = 10;
        Man_FollowTraj_CalcTrgCoursePos(&ft, &pre);
        Man_FollowTraj_SetTime(&ft, t);
        Man_FollowTraj_SetVehAccAndVel(&ft, 0, 10);
        tManFolTrjLong lng{};
        Man_FollowTraj_CalcLongDyn(&ft, &lng);
        benchmark::DoNotOptimize(veh);
        benchmark::DoNotOptimize(pre);
        benchmark::DoNotOptimize(lng);
    }
    p_ManFolTrj_RingBuf_Delete(ft.RingBuf);
}
BENCHMARK(BM_TargetsPerCycle);

} // namespace

BENCHMARK_MAIN();
