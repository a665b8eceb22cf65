// The modified four-link subframe axle's explicit equations per sub-step (66 coordinates in
// three groups), on the tests' hand-made axle: kinematics, the explicit equations with their
// solve, the equations' sub-step with the update; the kind's sub-step with its 22 bushings, a
// Dyn cycle at the count the set-up search finds and at one more, and the search itself.
#include "vehicle/generated/FourLinkModExtend_MV_IF.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_FourLinkModExtend.h"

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

// The hand-made axle with linear bushings, interface forces as in Simulate, its count searched.
struct tKindAxle {
    flmxtest::tFLMXAxle a = flmxtest::makeAxleFLMX();
    tSuspFLMX *m = a.m.get();
    tSuspKnC_IF L{}, R{};
    tInfo *inf = InfoNew();
    tKindAxle()
    {
        using namespace flmxtest;
        const M3 I = {V3{1, 0, 0}, V3{0, 1, 0}, V3{0, 0, 1}};
        const double c[3] = {2e5, 3e5, 4e5}, k[3] = {100, 100, 100};
        for (tFLMXHalf *h : {&m->L, &m->R}) {
            for (tBushing *b : {&h->BushWishLow, &h->BushTrlArm, &h->BushStrRod,
                                &h->BushWishLowSub, &h->BushWishUppF, &h->BushWishUppR,
                                &h->BushStrRodSub, &h->BushTrlArmSub, &h->BushSubF,
                                &h->BushSubR, &h->BushStLink})
                setBushing(*b, I, c, k);
            h->StLinkOn = 1;
        }
        SimCore.State = SCState_Simulate;
        FourLinkModExtend_ReadModes(inf, m, 1e-3);
        m->OSRate.OSRate = 1;
        FourLinkModExtend_SearchOSRate(m, 1e-3, 0);
    }
    ~tKindAxle()
    {
        DynOSRate_Delete(&m->OSRate);
        InfoDelete(inf);
    }
};

void BM_FourLinkModExtend_KindSubStep(benchmark::State &st)
{
    tKindAxle k;
    int n = 0;
    for (auto _ : st) {
        setState(k.m, n++ & 255);
        FourLinkModExtend_Calc_Step(k.m, &k.L, &k.R, 1.0 / 3000, 0);
        benchmark::DoNotOptimize(k.m->b);
    }
}
BENCHMARK(BM_FourLinkModExtend_KindSubStep);

// A Dyn cycle of 1 ms at the searched count plus range(0); the count is held (no adaptation
// in between: the state is reset every cycle).
void BM_FourLinkModExtend_Cycle(benchmark::State &st)
{
    tKindAxle k;
    const int count = k.m->OSRate.OSRate + static_cast<int>(st.range(0));
    k.m->OSRate.Active = 0;
    int n = 0;
    for (auto _ : st) {
        k.m->OSRate.OSRate = count;
        setState(k.m, n++ & 255);
        FourLinkModExtend_DynCycle(k.m, &k.L, &k.R, 1e-3);
        benchmark::DoNotOptimize(k.m->b);
    }
    st.counters["subSteps"] = count;
}
BENCHMARK(BM_FourLinkModExtend_Cycle)->Arg(0)->Arg(1);

void BM_FourLinkModExtend_Search(benchmark::State &st)
{
    tKindAxle k;
    for (auto _ : st) {
        k.m->OSRate.OSRate = 1;
        FourLinkModExtend_SearchOSRate(k.m, 1e-3, 0);
        benchmark::DoNotOptimize(k.m->OSRate.OSRate);
    }
    st.counters["found"] = k.m->OSRate.OSRate;
}
BENCHMARK(BM_FourLinkModExtend_Search);

} // namespace

BENCHMARK_MAIN();
