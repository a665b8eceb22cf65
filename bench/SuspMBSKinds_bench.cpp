// Micro-benchmark of the multibody axle kinds on the example axles: one Calc per cycle of 1 ms at
// "OSRate" 3 (three sub-steps with their bushings, plungers and force lines) and one sub-step,
// for the double wishbone steered and unsteered and the McPherson axle beside it; and the
// double wishbone's Jacobian, which its New computes once; and the whole New of either kind.
#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/generated/DoubleWishbone_LEIF_MS_IF.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_DoubleWishbone.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Reads an example axle's file whole and swaps the first occurrence of one piece of text for
// another, so that a benchmark can vary a parameter without a data file of its own.
std::string axleText(const char *name, const char *from, const char *to)
{
    std::ifstream f(std::string(VTX_SOURCE_DIR) + "/examples/Project/Data/Chassis/" + name);
    std::stringstream s;
    s << f.rdbuf();
    std::string t = s.str();
    const size_t at = t.find(from);
    // Only the first match is replaced, and a pattern that does not occur leaves the text as it
    // was without any report; the Calc benchmarks therefore check the resulting OSRate after New.
    if (at != std::string::npos) t.replace(at, strlen(from), to);
    return t;
}

// The example car's front wheels and tire; the inputs of cycle k: a bounce and a steer.
struct tBench {
    tInfo *inf = InfoNew(), *tl = InfoNew(), *tr = InfoNew();
    tBdy wl{}, wr{};
    // Holds pointers to this object's own wheel bodies and tire infos, so a tBench must stay where
    // it was built and outlive the axle made from it.
    tSuspKnC_CfgIF cfg{};
    explicit tBench(const std::string &axle)
    {
        const std::string tire =
            "NomRadius = 0.31\nRimRadius = 0.2032\nRadial.Stiffness = 200000\n";
        InfoReadMem(nullptr, inf, axle.data(), (int)axle.size());
        InfoReadMem(nullptr, tl, tire.data(), (int)tire.size());
        InfoReadMem(nullptr, tr, tire.data(), (int)tire.size());
        // Both wheels get the same mass and spin inertia and differ only in the sign of y: 0.78 on
        // the left, -0.78 on the right. What is not set here stays zero from the initializers.
        for (tBdy *b : {&wl, &wr}) {
            b->mass = 18;
            b->weight = -BDY_GRAVITY * 18;
            b->pos[0] = 3.80;
            b->pos[1] = b == &wl ? 0.78 : -0.78;
            b->pos[2] = 0.288;
            b->I[1][1] = 0.85;
        }
        cfg.WheelBdy = &wl;
        cfg.WheelBdyOpp = &wr;
        cfg.TireInf = tl;
        cfg.TireInfOpp = tr;
        SimCore.DeltaT = 0.001;
        // The dictionary has to be up before the benchmark calls an axle's New, which happens
        // right after this constructor.
        DDictInit();
    }
    ~tBench()
    {
        DDictCleanup();
        for (tInfo *i : {inf, tl, tr}) InfoDelete(i);
    }
    static void inputs(tSuspKnC_IF &L, tSuspKnC_IF &R, int k)
    {
        // The phase advances 0.01 rad a cycle and starts again every 1024 cycles: k = 1023 gives
        // 10.23 rad, k = 1024 gives 0.
        const double ph = 0.01 * (k & 1023);
        // Both records are reset first, which drops the last cycle's outputs and gives defined
        // values to records the callers declare without an initializer.
        L = tSuspKnC_IF{};
        R = tSuspKnC_IF{};
        L.qComp = 0.02 * std::sin(ph);
        // The rate that belongs to the travel above: 0.01 rad per 1 ms is 10 rad/s, and 0.02 times
        // 10 gives the amplitude 0.2.
        L.qpComp = 0.2 * std::cos(ph);
        R.qComp = -0.01 * std::sin(1.3 * ph);
        L.qSteer = 0.01 * std::sin(0.7 * ph);
        L.Frc2WC[1] = 2000 * std::sin(ph);
    }
};

const char *const DW = "MidSizeCarDoubleWishbone_FA";

void BM_DoubleWishbone_Calc(benchmark::State &st, const char *from, const char *to, int sub)
{
    tBench b(axleText(DW, from, to));
    tSuspDW *m = DoubleWishbone_New(b.inf, &b.cfg);
    // The sub-step below is fixed at a third of the cycle, so an axle with another OSRate would be
    // timed at a step length that is not its own.
    if (m == nullptr || m->OSRate.OSRate != 3) {
        st.SkipWithError("no axle at OSRate 3");
        DoubleWishbone_Delete(m);
        return;
    }
    int k = 0;
    for (auto _ : st) {
        tSuspKnC_IF L, R;
        tBench::inputs(L, R, k++);
        // One call of the step covers a third of a millisecond, whereas Calc covers the whole one,
        // so the two timings are per call and not per simulated time.
        if (sub)
            DoubleWishbone_Calc_Step(m, &L, &R, 0.001 / 3, 1);
        else
            DoubleWishbone_Calc(m, &L, &R, 0.001);
        benchmark::DoNotOptimize(L.Com);
    }
    DoubleWishbone_Delete(m);
}
BENCHMARK_CAPTURE(BM_DoubleWishbone_Calc, steered_cycle, "", "", 0);
// The replacement brings its own OSRate line along, so that the unsteered axle meets the check for
// 3 as well.
BENCHMARK_CAPTURE(BM_DoubleWishbone_Calc, unsteered_cycle, "WithSteering = 1",
                  "WithSteering = 0\nOSRate = 3", 0);
BENCHMARK_CAPTURE(BM_DoubleWishbone_Calc, steered_substep, "", "", 1);
BENCHMARK_CAPTURE(BM_DoubleWishbone_Calc, unsteered_substep, "WithSteering = 1",
                  "WithSteering = 0\nOSRate = 3", 1);

void BM_McPherson_Calc(benchmark::State &st, int sub)
{
    // Brings the McPherson axle from 4 sub-steps to 3, so that its cycle compares with the double
    // wishbone's.
    tBench b(axleText("MidSizeCarMcPherson_FA", "OSRate = 4", "OSRate = 3"));
    tSuspMBS *m = McPherson_New(b.inf, &b.cfg);
    if (m == nullptr || m->OSRate.OSRate != 3) {
        st.SkipWithError("no axle at OSRate 3");
        McPherson_Delete(m);
        return;
    }
    int k = 0;
    for (auto _ : st) {
        tSuspKnC_IF L, R;
        tBench::inputs(L, R, k++);
        if (sub)
            McPherson_Calc_Step(m, &L, &R, 0.001 / 3, 1);
        else
            McPherson_Calc(m, &L, &R, 0.001);
        benchmark::DoNotOptimize(L.Com);
    }
    McPherson_Delete(m);
}
BENCHMARK_CAPTURE(BM_McPherson_Calc, cycle, 0);
BENCHMARK_CAPTURE(BM_McPherson_Calc, substep, 1);

void BM_DoubleWishbone_Jacobian(benchmark::State &st, const char *from, const char *to)
{
    tBench b(axleText(DW, from, to));
    tSuspDW *m = DoubleWishbone_New(b.inf, &b.cfg);
    if (m == nullptr) {
        st.SkipWithError("no axle");
        return;
    }
    // Nothing moves the axle between passes, so each one evaluates the Jacobian at the state New
    // left. No time step enters, hence no check of OSRate here.
    for (auto _ : st) {
        Susp_DoubleWishbone_LEIF_MS_Jacobi_Calc(m);
        benchmark::DoNotOptimize(m->JacQ_q);
    }
    DoubleWishbone_Delete(m);
}
BENCHMARK_CAPTURE(BM_DoubleWishbone_Jacobian, steered, "", "");
BENCHMARK_CAPTURE(BM_DoubleWishbone_Jacobian, unsteered, "WithSteering = 1", "WithSteering = 0");

// The whole New: start equilibrium, kinematic and compliance maps (their static solves) and
// the Jacobian; beside it the McPherson axle's.
void BM_DoubleWishbone_New(benchmark::State &st, const char *from, const char *to)
{
    tBench b(axleText(DW, from, to));
    for (auto _ : st) {
        tSuspDW *m = DoubleWishbone_New(b.inf, &b.cfg);
        if (m == nullptr) {
            st.SkipWithError("no axle");
            return;
        }
        // Deleting the axle and renewing the dictionary stay out of the measured time; the renewal
        // lets every New start from a fresh dictionary, as the first one does after the
        // constructor.
        st.PauseTiming();
        DoubleWishbone_Delete(m);
        DDictCleanup();
        DDictInit();
        st.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(BM_DoubleWishbone_New, steered, "", "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DoubleWishbone_New, unsteered, "WithSteering = 1", "WithSteering = 0")
    ->Unit(benchmark::kMillisecond);

void BM_McPherson_New(benchmark::State &st)
{
    tBench b(axleText("MidSizeCarMcPherson_FA", "", ""));
    for (auto _ : st) {
        tSuspMBS *m = McPherson_New(b.inf, &b.cfg);
        if (m == nullptr) {
            st.SkipWithError("no axle");
            return;
        }
        // The same untimed teardown as for the double wishbone, so that the two New timings cover
        // the same work.
        st.PauseTiming();
        McPherson_Delete(m);
        DDictCleanup();
        DDictInit();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_McPherson_New)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
