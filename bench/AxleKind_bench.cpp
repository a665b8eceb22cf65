// The multibody axle kinds per cycle, as the car calls them at 1 ms: the four-link rear axle of
// the example car (3 sub-steps) beside the McPherson front axle of its example (4 sub-steps),
// each made from its example data file, moving through a small bounce with tire loads on the
// wheels; and each kind's New once (start equilibrium, maps, Jacobian). allocs_per_call counts
// the calls of operator new, malloc, calloc and realloc per cycle.
#include "vehicle/susp/Susp_KnC_FourLink.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"

#include "core/dict/DataDict.h"
#include "core/num/Bdy.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "vehicle/records/SuspKnCRecords.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/BenchCAllocs.h"

namespace {

constexpr double Dt = 0.001; // the car's cycle [s]

std::string slurp(const char *rel)
{
    std::ifstream f(std::string(VTX_SOURCE_DIR) + "/examples/Project/Data/Chassis/" + rel);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

tInfo *infoOf(const std::string &text)
{
    tInfo *inf = InfoNew();
    InfoReadMem(nullptr, inf, text.data(), static_cast<int>(text.size()));
    return inf;
}

// The example car's wheels on one axle and the example tire.
struct tAxleSetup {
    tBdy wl{}, wr{};
    tInfo *axle = nullptr, *tl = nullptr, *tr = nullptr;
    tSuspKnC_CfgIF cfg{};
    tAxleSetup(const char *file, int suspNo, double x, double y, double z)
    {
        for (tBdy *b : {&wl, &wr}) {
            b->mass = 18;
            b->weight = -BDY_GRAVITY * 18;
            b->pos[0] = x;
            b->pos[2] = z;
            b->I[0][0] = b->I[2][2] = 0.48;
            b->I[1][1] = 0.85;
        }
        wl.pos[1] = y;
        wr.pos[1] = -y;
        const std::string tire = "NomRadius = 0.31\nRimRadius = 0.2032\nRadial.Stiffness = 200000\n";
        axle = infoOf(slurp(file));
        tl = infoOf(tire);
        tr = infoOf(tire);
        cfg.SuspNo = suspNo;
        cfg.WheelBdy = &wl;
        cfg.WheelBdyOpp = &wr;
        cfg.TireInf = tl;
        cfg.TireInfOpp = tr;
    }
    ~tAxleSetup()
    {
        for (tInfo *i : {axle, tl, tr}) InfoDelete(i);
    }
};

void prepare()
{
    LogInitSingleThread(LOG_BUFFER_NAME);
    SimCore.DeltaT = Dt;
    DDictInit();
}

// A bounce of 10 mm at 1.5 Hz on the left, the right wheel against it, with the spring's force
// and a tire's side and brake force on each carrier.
void inputs(tSuspKnC_IF &L, tSuspKnC_IF &R, long k)
{
    const double t = k * Dt, w = 2 * M_PI * 1.5;
    L = tSuspKnC_IF{};
    R = tSuspKnC_IF{};
    L.qComp = 0.01 * std::sin(w * t);
    L.qpComp = 0.01 * w * std::cos(w * t);
    R.qComp = -0.5 * L.qComp;
    R.qpComp = -0.5 * L.qpComp;
    for (tSuspKnC_IF *s : {&L, &R}) {
        s->FrcSpring = 3000 + 30000 * s->qComp;
        s->FrcDamp = 1500 * s->qpComp;
        s->Frc2WC[0] = -800;
        s->Frc2WC[1] = 600 * std::sin(0.5 * w * t);
    }
}

template <class tRec, class tCalc>
void cycle(benchmark::State &state, tRec *m, tCalc calc)
{
    if (m == nullptr) {
        state.SkipWithError("the axle could not be made");
        return;
    }
    SimCore.State = SCState_Simulate;
    long k = 0;
    tSuspKnC_IF L{}, R{};
    TestAllocs = 0;
    CAllocs = 0;
    TestCountAllocs = true;
    CountCAllocs = true;
    for (auto _ : state) {
        inputs(L, R, k++);
        calc(m, &L, &R, Dt);
        benchmark::DoNotOptimize(L.Kin[2]);
        benchmark::DoNotOptimize(R.Com[2]);
    }
    CountCAllocs = false;
    TestCountAllocs = false;
    SimCore.State = SCState_Idle;
    state.counters["allocs_per_call"] = double(TestAllocs.load() + CAllocs.load()) / double(k > 0 ? k : 1);
    if (!testAllocCountingWorks()) state.counters["allocs_per_call"] = -1; // not counted
}

void BM_FourLink_Calc(benchmark::State &state)
{
    prepare();
    tAxleSetup a("MidSizeCarFourLink_RA", 2, 1.05, 0.775, 0.2952);
    tSuspFourLink *m = FourLink_New(a.axle, &a.cfg);
    if (m != nullptr) state.counters["OSRate"] = m->OSRate.OSRate;
    cycle(state, m, FourLink_Calc);
    FourLink_Delete(m);
    DDictCleanup();
}
BENCHMARK(BM_FourLink_Calc);

void BM_McPherson_Calc(benchmark::State &state)
{
    prepare();
    tAxleSetup a("MidSizeCarMcPherson_FA", 0, 3.80, 0.78, 0.288);
    tSuspMBS *m = McPherson_New(a.axle, &a.cfg);
    if (m != nullptr) state.counters["OSRate"] = m->OSRate.OSRate;
    cycle(state, m, McPherson_Calc);
    McPherson_Delete(m);
    DDictCleanup();
}
BENCHMARK(BM_McPherson_Calc);

// New as the car's start makes it: everything up to the Jacobian.
void BM_FourLink_New(benchmark::State &state)
{
    prepare();
    tAxleSetup a("MidSizeCarFourLink_RA", 2, 1.05, 0.775, 0.2952);
    for (auto _ : state) {
        tSuspFourLink *m = FourLink_New(a.axle, &a.cfg);
        if (m == nullptr) state.SkipWithError("the axle could not be made");
        FourLink_Delete(m);
        DDictCleanup();
        DDictInit();
    }
    DDictCleanup();
}
BENCHMARK(BM_FourLink_New)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_McPherson_New(benchmark::State &state)
{
    prepare();
    tAxleSetup a("MidSizeCarMcPherson_FA", 0, 3.80, 0.78, 0.288);
    for (auto _ : state) {
        tSuspMBS *m = McPherson_New(a.axle, &a.cfg);
        if (m == nullptr) state.SkipWithError("the axle could not be made");
        McPherson_Delete(m);
        DDictCleanup();
        DDictInit();
    }
    DDictCleanup();
}
BENCHMARK(BM_McPherson_New)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
