// The modified four-link subframe axle's explicit equations per sub-step (66 coordinates in
// three groups), on the tests' hand-made axle: kinematics, the explicit equations with their
// solve, and the whole sub-step with the update.
#include "vehicle/generated/FourLinkModExtend_MV_IF.h"

#include "tests/vehicle/generated/FourLinkModExtend_TestAxle.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int N = FourLinkModExtend_nQ;

// The axle swinging a little: translations of mm, angles of a degree, rates to match.
void setState(tSuspFLMX *m, int k)
{
    const double ph = 0.05 * k;
    for (int i = 0; i < N; i++) {
        *m->qPtr[i] = 0.01 * std::sin(ph + 0.3 * i);
        *m->qpPtr[i] = 0.3 * std::cos(ph + 0.3 * i);
    }
}

void BM_FourLinkModExtend_Kin(benchmark::State &st)
{
    flmxtest::tFLMXAxle a = flmxtest::makeAxleFLMX();
    tSuspFLMX *m = a.m.get();
    int k = 0;
    for (auto _ : st) {
        setState(m, k++ & 255);
        Susp_FourLinkModExtend_MV_Kin_Calc(m);
        benchmark::DoNotOptimize(m->L.WC.Tr2Fr0);
    }
}
BENCHMARK(BM_FourLinkModExtend_Kin);

void BM_FourLinkModExtend_Dyn(benchmark::State &st)
{
    flmxtest::tFLMXAxle a = flmxtest::makeAxleFLMX();
    tSuspFLMX *m = a.m.get();
    setState(m, 3);
    Susp_FourLinkModExtend_MV_Kin_Calc(m);
    for (auto _ : st) {
        Susp_FourLinkModExtend_MV_Dyn_Calc(m);
        benchmark::DoNotOptimize(m->b);
    }
}
BENCHMARK(BM_FourLinkModExtend_Dyn);

// One sub-step of the equations: kinematics, explicit equations and solve, the update.
void BM_FourLinkModExtend_SubStep(benchmark::State &st)
{
    flmxtest::tFLMXAxle a = flmxtest::makeAxleFLMX();
    tSuspFLMX *m = a.m.get();
    int k = 0;
    for (auto _ : st) {
        setState(m, k++ & 255);
        Susp_FourLinkModExtend_MV_Kin_Calc(m);
        Susp_FourLinkModExtend_MV_Dyn_Calc(m);
        FourLinkModExtend_Integrate(m, 1.0 / 3000);
        benchmark::DoNotOptimize(m->b);
    }
}
BENCHMARK(BM_FourLinkModExtend_SubStep);

} // namespace

BENCHMARK_MAIN();
