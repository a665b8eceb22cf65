// The shared pieces of the multibody axles per call, as an axle's sub-step calls them: one
// bushing (Bushing_Calc and Bushing_Calc_omega) with constant stiffnesses and with characteristic
// tables of 21 points on all three axes, each with its rotational part off and on, the second
// end moving and turning through a small oscillation; the one- and three-dimensional plunger on
// a wheel point bouncing over the road. The multibody axle kinds "McPherson" and
// "McPhersonExtend" (on its subframe) on their example axles: New with its start solution and
// its map solves (the default grid), one sub-step, and one 1 ms cycle of the Dyn path at the
// axles' sub-step counts (4 and 8 per ms). allocs_per_call counts the calls of operator new,
// malloc, calloc and realloc per call.
#include "vehicle/susp/SuspMBS_Utils.h"

#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"
#include "vehicle/susp/Susp_KnC_McPhersonExtend.h"

#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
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

// ---- the axle kinds ----

std::string exampleAxle(const char *name)
{
    std::ifstream f(std::string(VTX_SOURCE_DIR) + "/examples/Project/Data/Chassis/" + name);
    std::stringstream t;
    t << f.rdbuf();
    return t.str();
}

tBdy wheelBody(double y)
{
    tBdy b{};
    b.mass = 18;
    b.weight = -BDY_GRAVITY * 18;
    b.pos[0] = 3.80;
    b.pos[1] = y;
    b.pos[2] = 0.288;
    b.I[0][0] = b.I[2][2] = 0.48;
    b.I[1][1] = 0.85;
    return b;
}

// One kind on its example axle: what its New takes and its records.
struct tAxleKind {
    const char *file;
    void *(*make)(tInfo *, tSuspKnC_CfgIF *);
    void (*drop)(void *);
    int (*calc)(void *, tSuspKnC_IF *, tSuspKnC_IF *, double);
    void (*step)(void *, tSuspKnC_IF *, tSuspKnC_IF *, double, int);
    int (*rate)(const void *);
};
const tAxleKind Kinds[2] = {
    {"MidSizeCarMcPherson_FA",
     [](tInfo *i, tSuspKnC_CfgIF *c) -> void * { return McPherson_New(i, c); },
     [](void *m) { McPherson_Delete(static_cast<tSuspMBS *>(m)); },
     [](void *m, tSuspKnC_IF *l, tSuspKnC_IF *r, double dt) {
         return McPherson_Calc(static_cast<tSuspMBS *>(m), l, r, dt);
     },
     [](void *m, tSuspKnC_IF *l, tSuspKnC_IF *r, double h, int last) {
         McPherson_Calc_Step(static_cast<tSuspMBS *>(m), l, r, h, last);
     },
     [](const void *m) { return static_cast<const tSuspMBS *>(m)->OSRate.OSRate; }},
    {"MidSizeCarMcPhersonSubframe_FA",
     [](tInfo *i, tSuspKnC_CfgIF *c) -> void * { return McPhersonExtend_New(i, c); },
     [](void *m) { McPhersonExtend_Delete(static_cast<tSuspMcPhExt *>(m)); },
     [](void *m, tSuspKnC_IF *l, tSuspKnC_IF *r, double dt) {
         return McPhersonExtend_Calc(static_cast<tSuspMcPhExt *>(m), l, r, dt);
     },
     [](void *m, tSuspKnC_IF *l, tSuspKnC_IF *r, double h, int last) {
         McPhersonExtend_Calc_Step(static_cast<tSuspMcPhExt *>(m), l, r, h, last);
     },
     [](const void *m) { return static_cast<const tSuspMcPhExt *>(m)->OSRate.OSRate; }},
};

// The axle of kind k made as the car makes it (MidSizeCar's front wheels and tire radii); its
// parameter handles stay with it.
struct tAxle {
    tInfo *inf = nullptr, *tl = nullptr, *tr = nullptr;
    tBdy wl = wheelBody(0.78), wr = wheelBody(-0.78);
    tSuspKnC_CfgIF cfg{};
    void *m = nullptr;
    const tAxleKind *k;
    explicit tAxle(int kind) : k(&Kinds[kind])
    {
        const std::string axle = exampleAxle(k->file);
        const std::string tire = "NomRadius = 0.31\nRimRadius = 0.2032\nRadial.Stiffness = 220000\n";
        inf = InfoNew();
        tl = InfoNew();
        tr = InfoNew();
        InfoReadMem(nullptr, inf, axle.data(), (int)axle.size());
        InfoReadMem(nullptr, tl, tire.data(), (int)tire.size());
        InfoReadMem(nullptr, tr, tire.data(), (int)tire.size());
        cfg.WheelBdy = &wl;
        cfg.WheelBdyOpp = &wr;
        cfg.TireInf = tl;
        cfg.TireInfOpp = tr;
    }
    bool make()
    {
        m = k->make(inf, &cfg);
        return m != nullptr;
    }
    void drop()
    {
        k->drop(m);
        m = nullptr;
    }
    ~tAxle()
    {
        if (m != nullptr) drop();
        for (tInfo *i : {inf, tl, tr}) InfoDelete(i);
    }
};

void setUpAxles()
{
    static bool done = false;
    if (done) return;
    done = true;
    LogInitSingleThread(LOG_BUFFER_NAME);
    SimCore.DeltaT = 0.001;
}

void BM_AxleNew(benchmark::State &state)
{
    setUpAxles();
    tAxle a(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        DDictInit();
        if (!a.make()) {
            state.SkipWithError("the axle was not made");
            break;
        }
        state.PauseTiming();
        a.drop();
        DDictCleanup();
        LogEmpty();
        state.ResumeTiming();
    }
    state.SetLabel(a.k->file);
}
BENCHMARK(BM_AxleNew)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Inputs of one cycle: a bounce of 2 cm at 2 Hz with steering and a braking load.
void cycleInputs(tSuspKnC_IF &L, tSuspKnC_IF &R, int n)
{
    const double t = 0.001 * n, w = 2 * M_PI * 2;
    L = tSuspKnC_IF{};
    R = tSuspKnC_IF{};
    L.qComp = 0.02 * std::sin(w * t);
    L.qpComp = 0.02 * w * std::cos(w * t);
    R.qComp = -L.qComp;
    R.qpComp = -L.qpComp;
    L.qSteer = 0.005 * std::sin(0.5 * w * t);
    L.Frc2WC[0] = R.Frc2WC[0] = -1500;
}

void axleCycle(benchmark::State &state, bool subStep)
{
    setUpAxles();
    DDictInit();
    tAxle a(static_cast<int>(state.range(0)));
    if (!a.make()) {
        state.SkipWithError("the axle was not made");
        DDictCleanup();
        return;
    }
    const int rate = a.k->rate(a.m);
    tSuspKnC_IF L, R;
    int n = 0;
    TestAllocs = 0;
    CAllocs = 0;
    TestCountAllocs = true;
    CountCAllocs = true;
    for (auto _ : state) {
        cycleInputs(L, R, n++ % 1000);
        if (subStep)
            a.k->step(a.m, &L, &R, 0.001 / rate, 1);
        else
            a.k->calc(a.m, &L, &R, 0.001);
        benchmark::DoNotOptimize(L.Kin[2]);
    }
    CountCAllocs = false;
    TestCountAllocs = false;
    const double calls = double(n > 0 ? n : 1);
    state.counters["allocs_per_call"] = double(TestAllocs.load() + CAllocs.load()) / calls;
    if (!testAllocCountingWorks()) state.counters["allocs_per_call"] = -1; // not counted
    state.counters["substeps"] = rate;
    state.SetLabel(a.k->file);
    a.drop();
    DDictCleanup();
    LogEmpty();
}

void BM_AxleSubStep(benchmark::State &state)
{
    axleCycle(state, true);
}
BENCHMARK(BM_AxleSubStep)->Arg(0)->Arg(1);

void BM_AxleCalcDyn(benchmark::State &state)
{
    axleCycle(state, false);
}
BENCHMARK(BM_AxleCalcDyn)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
