// Benchmarks of the follow-trajectory segments: the lateral construction of one quintic
// segment from two table rows (coefficients and its sampled arc length, 10 m long, so about 500
// curve points), and one arc-length inversion per cycle while the arc position advances by 1 cm
// along that segment (a cycle of 1 ms at 36 km/h), restarting at the segment's start; one
// segment with its longitudinal part (the "AccFitted" two-segment look-ahead of a "Time" table),
// and that part alone; the creation of a step from a table of 10,000 rows, and the reading of
// that table alone; and the targets of one cycle of the ego vehicle on the quintic: the course
// point at the vehicle (an inversion), one preview point 10 m ahead, and the target velocity.
#include "driver/maneuver/ManFollowTraj.h"

#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// Four "Global" "Spline" rows d m apart (a gentle S, 10 m/s) with a "Time" column
// (x, y, z, heading, curvature, t), column by column.
void setUpTime(tManFollowTraj *ft, tManFolTrjPol p[3], double d, double table[24])
{
    const double t[24] = {0, d,       2 * d,   3 * d,    // x
                          0, 0.1 * d, 0.1 * d, 0,        // y
                          0, 0,       0,       0,        // z
                          0, 5.7,     0,       -5.7,     // heading [deg]
                          0, 0,       0,       0,        // curvature
                          0, 0.1 * d, 0.2 * d, 0.3 * d}; // time [s]
    std::memcpy(table, t, sizeof t);
    setUp(ft);
    ft->nRow = 4;
    ft->nSeg = 3;
    ft->nCol = 6;
    ft->CurvatureActive = 1;
    ft->Table = table;
    ft->ChannelInput = 1; // "Time"
    ft->TimeRef = 1;      // "StepTime"
    ft->VelKind = 1;      // "AccFitted"
    ft->TimeStartsAtZero = 1;
    ft->StartVel = 9;
    ft->VelSignChangeTol = 0.01;
    for (int k = 0; k < 3; k++) {
        p[k].TblIdx = k + 1;
        polXLatChan_Calc_PolSegment(ft, &p[k], k == 0 ? nullptr : &p[k - 1], k == 0 ? 0 : -1, k + 1,
                                    1);
    }
}

// The argument is the distance of the rows [m]: the arc length is sampled per metre of chord.
void BM_SegmentWithLongPart(benchmark::State &state)
{
    tManFollowTraj ft{};
    tManFolTrjPol p[3]{};
    double table[24];
    setUpTime(&ft, p, static_cast<double>(state.range(0)), table);
    if (polXLongChan_Calc_PolSegment(&ft, &p[0], nullptr, &p[1], &p[2], 0, 1) < 0) {
        state.SkipWithError("segment failed");
        return;
    }
    for (auto _ : state) {
        polXLatChan_Calc_PolSegment(&ft, &p[0], nullptr, 0, 1, 1);
        polXLongChan_Calc_PolSegment(&ft, &p[0], nullptr, &p[1], &p[2], 0, 1);
        benchmark::DoNotOptimize(&p[0]);
        benchmark::ClobberMemory();
    }
    state.counters["vEnd_mps"] = p[0].vEnd;
}
BENCHMARK(BM_SegmentWithLongPart)->Arg(1)->Arg(10);

void BM_LongPartOnly(benchmark::State &state)
{
    tManFollowTraj ft{};
    tManFolTrjPol p[3]{};
    double table[24];
    setUpTime(&ft, p, 10, table);
    for (auto _ : state) {
        polXLongChan_Calc_PolSegment(&ft, &p[0], nullptr, &p[1], &p[2], 0, 1);
        benchmark::DoNotOptimize(&p[0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LongPartOnly);

// A "Spline" "TimeAndVel" trajectory of 10,000 rows 1 m apart along a gentle sine at 10 m/s,
// read into test-run parameters once.
tInfo *bigStep()
{
    static tInfo *inf = nullptr;
    if (inf != nullptr) return inf;
    std::string text = "L.Shape = Spline\nL.Pos.Type = Global\nL.Pos.Orientation.Type = "
                       "Absolute\nL.CurvatureActive = 0\nG.ChannelInput = TimeAndVel\nG.TimeRef = "
                       "StepTime\nL.Data:\n";
    char row[160];
    for (int i = 0; i < 10000; i++) {
        const double x = i, y = 2 * std::sin(x / 20),
                     h = std::atan(0.1 * std::cos(x / 20)) * 57.29577951308232;
        std::snprintf(row, sizeof row, "\t%.6f %.6f 0 %.6f %.3f 10\n", x, y, h, 0.1 * i);
        text += row;
    }
    inf = InfoNew();
    tInfoError *errors = nullptr;
    InfoReadMem(&errors, inf, text.c_str(), static_cast<int>(text.size()));
    return inf;
}

void BM_CreateFrom10000Rows(benchmark::State &state)
{
    static const double ctrl[3] = {3, 0, 0.5}, com[3] = {1.5, 0, 0.6};
    tManFollowTrajCfg cfg{};
    std::strcpy(cfg.Name, "Ego vehicle");
    cfg.ManNo = 1;
    cfg.StepNo = 1;
    cfg.Inf = bigStep();
    cfg.IsEgo = 1;
    cfg.LatPrefix = "L.";
    cfg.LongPrefix = "G.";
    cfg.CtrlPos = ctrl;
    cfg.CoMPos = com;
    double tBufEnd = 0;
    for (auto _ : state) {
        tManFollowTraj *ft = Man_FollowTraj_New(&cfg);
        if (ft == nullptr) {
            state.SkipWithError("creation failed");
            return;
        }
        tBufEnd = ft->tBufEnd;
        Man_FollowTraj_Delete(ft);
    }
    state.counters["tBufEnd_s"] = tBufEnd; // 200 segments of 0.1 s in the buffer
}
BENCHMARK(BM_CreateFrom10000Rows)->Unit(benchmark::kMillisecond);

// Where the creation's time goes: the table's rows from the parameters alone.
void BM_Read10000Rows(benchmark::State &state)
{
    tInfo *inf = bigStep();
    for (auto _ : state) {
        int rows = 0;
        double *t = iGetTableOpt3(inf, "L.Data", nullptr, 6, &rows);
        benchmark::DoNotOptimize(t);
        std::free(t);
    }
}
BENCHMARK(BM_Read10000Rows)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
