// The shared pieces of the multibody axles per call, as an axle's sub-step calls them: one
// bushing (Bushing_Calc and Bushing_Calc_omega) with constant stiffnesses and with characteristic
// tables of 21 points on all three axes, each with its rotational part off and on, the second
// end moving and turning through a small oscillation; the one- and three-dimensional plunger on
// a wheel point bouncing over the road. allocs_per_call counts the calls of operator new,
// malloc, calloc and realloc per call. (The axle kinds themselves: axlekind_bench.)
#include "vehicle/susp/SuspMBS_Utils.h"

#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "bench/BenchCAllocs.h"

namespace {

constexpr double Dt = 0.0002; // an axle's sub-step [s]

// The bushing's keys: a frame turned against the body, constant or tabulated axes, with or
// without rotational stiffness.
std::string bushingText(bool table, bool rot)
{
    std::string t = "B.BushA.k = 300 300 800\n"
                    "B.BushA.pos = 0.1 0.5 0.2\n"
                    "B.BushA.pntaxis = 0.9 0.6 0.25\n"
                    "B.BushA.pntplane = 0.1 1.5 0.2\n";
    for (const char *axis : {"c_x", "c_y", "c_z"}) {
        t += std::string("B.BushA.") + axis;
        if (!table) {
            t += " = 2e6\n";
            continue;
        }
        // A progressive characteristic: 21 points from -10 to 10 mm.
        t += ":\n";
        for (int j = -10; j <= 10; j++) {
            const double x = 0.001 * j;
            char line[64];
            snprintf(line, sizeof line, "\t%g %g\n", x, 2e6 * x * (1 + 1e4 * x * x));
            t += line;
        }
    }
    if (rot) t += "B.BushA.cT = 500 800 500\nB.BushA.kT = 2 3 2\nB.BushA.Trq_KO = 0 1 0\n";
    return t;
}

double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// States of the second end over one period of a small oscillation (2 mm, 0.01 rad), made
// before the measurement so that it times the bushing alone.
constexpr int NSteps = 256;
double rotations[NSteps][3][3];
tMBSMarker ends[NSteps];

void makeEnds()
{
    for (int k = 0; k < NSteps; k++) {
        const double a = 2 * M_PI * k / NSteps, w = 2 * M_PI / (NSteps * Dt);
        const double s = std::sin(a), c = std::cos(a);
        const double th = 0.01 * s, ct = std::cos(th), st = std::sin(th);
        // Rx(th) Rz(th)
        const double R[3][3] = {{ct, -st, 0}, {st * ct, ct * ct, -st}, {st * st, st * ct, ct}};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) rotations[k][i][j] = R[i][j];
        tMBSMarker &e = ends[k];
        e = tMBSMarker{};
        e.Tr2Fr0 = rotations[k];
        e.rel[0] = 0.3;
        e.t_0[0] = 0.1 + 0.002 * s;
        e.t_0[1] = 0.5 - 0.001 * s;
        e.t_0[2] = 0.2 + 0.002 * c;
        e.v_0[0] = 0.002 * w * c;
        e.v_0[1] = -0.001 * w * c;
        e.v_0[2] = -0.002 * w * s;
        e.omega_0[0] = 0.01 * w * c;
        e.omega_0[2] = 0.01 * w * c;
    }
}

void bushing(benchmark::State &state, bool omega)
{
    const bool table = state.range(0) != 0, rot = state.range(1) != 0;
    LogInitSingleThread(LOG_BUFFER_NAME);
    const std::string text = bushingText(table, rot);
    tInfo *inf = InfoNew();
    InfoReadMem(nullptr, inf, text.data(), static_cast<int>(text.size()));
    tBushing b{};
    if (Bushing_New(inf, "B", "A", &b) != 0) {
        state.SkipWithError("Bushing_New failed");
        InfoDelete(inf);
        return;
    }
    makeEnds();
    tMBSMarker e1{};
    e1.Tr2Fr0 = identity;
    e1.t_0[0] = 0.1, e1.t_0[1] = 0.5, e1.t_0[2] = 0.2;
    long k = 0;
    TestAllocs = 0;
    CAllocs = 0;
    TestCountAllocs = true;
    CountCAllocs = true;
    for (auto _ : state) {
        const tMBSMarker *e2 = &ends[k++ % NSteps];
        if (omega)
            Bushing_Calc_omega(&b, &e1, e2, Dt);
        else
            Bushing_Calc(&b, &e1, e2, Dt);
        benchmark::DoNotOptimize(b.Frc_0[0]);
        benchmark::DoNotOptimize(b.Trq_0[0]);
    }
    CountCAllocs = false;
    TestCountAllocs = false;
    const double n = double(k > 0 ? k : 1);
    state.counters["allocs_per_call"] = double(TestAllocs.load() + CAllocs.load()) / n;
    if (!testAllocCountingWorks()) state.counters["allocs_per_call"] = -1; // not counted
    state.SetLabel(std::string(table ? "tables" : "constant") + (rot ? ", rotation on" : ""));
    Bushing_Delete(&b);
    InfoDelete(inf);
    LogCleanup();
}

void BM_BushingCalc(benchmark::State &state)
{
    bushing(state, false);
}
BENCHMARK(BM_BushingCalc)->ArgsProduct({{0, 1}, {0, 1}});

void BM_BushingCalcOmega(benchmark::State &state)
{
    bushing(state, true);
}
BENCHMARK(BM_BushingCalcOmega)->ArgsProduct({{0, 1}, {0, 1}});

// The plunger of a 0.3 m tire on a 0.2 m rim: the wheel point 0.2 m above the road, bouncing
// 5 mm; the road tilted by 0.05 rad for the three-dimensional form (incremental from a
// reference state that follows every fourth call).
void plunger(benchmark::State &state, bool threeD)
{
    tPlunger p{};
    p.l0 = 0.1;
    p.RadialStiff = 2.5e5;
    p.RadialDamp = Plunger_RadialDamp;
    tMBSTireRef ref{};
    const double ca = std::cos(0.05), sa = std::sin(0.05);
    const double C[3][3] = {{1, 0, 0}, {0, ca, -sa}, {0, sa, ca}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) ref.C[i][j] = C[i][j];
    tMBSMarker wheels[NSteps];
    for (int j = 0; j < NSteps; j++) {
        const double a = 2 * M_PI * j / NSteps, om = 2 * M_PI / (NSteps * Dt);
        wheels[j] = tMBSMarker{};
        wheels[j].Tr2Fr0 = identity;
        wheels[j].t_0[2] = 0.2 + 0.005 * std::sin(a);
        wheels[j].v_0[2] = 0.005 * om * std::cos(a);
    }
    long k = 0;
    TestAllocs = 0;
    CAllocs = 0;
    TestCountAllocs = true;
    CountCAllocs = true;
    for (auto _ : state) {
        const tMBSMarker *w = &wheels[k % NSteps];
        if (threeD)
            Plunger_Calc3D(&p, w, &ref, (k & 3) != 0, 1);
        else
            Plunger_Calc(&p, w);
        k++;
        benchmark::DoNotOptimize(p.Frc);
    }
    CountCAllocs = false;
    TestCountAllocs = false;
    const double n = double(k > 0 ? k : 1);
    state.counters["allocs_per_call"] = double(TestAllocs.load() + CAllocs.load()) / n;
    if (!testAllocCountingWorks()) state.counters["allocs_per_call"] = -1; // not counted
}

void BM_PlungerCalc(benchmark::State &state)
{
    plunger(state, false);
}
BENCHMARK(BM_PlungerCalc);

void BM_PlungerCalc3D(benchmark::State &state)
{
    plunger(state, true);
}
BENCHMARK(BM_PlungerCalc3D);

} // namespace

BENCHMARK_MAIN();
