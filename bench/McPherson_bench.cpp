// Micro-benchmark of the McPherson axle's equations per sub-step: kinematics, dynamics and both
// together on the hand-made axle of the tests, moving through a small bounce and steer with
// linear bushing forces from the kinematics; and the Jacobian that New computes once.
#include "vehicle/generated/McPherson_LEIF_MS_IF.h"

#include "tests/vehicle/generated/McPherson_TestAxle.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int N = McPherson_nQ;

// The axle swinging: carrier heave and wishbone angles on a short period, the rack steering.
void setState(tSuspMBS *m, int k)
{
    const double ph = 0.05 * k;
    for (int i = 0; i < N; i++) {
        *m->qPtr[i] = (i <= 7 ? 0.004 : 0.02) * std::sin(ph + 0.3 * i);
        *m->qpPtr[i] = (i <= 7 ? 0.1 : 0.5) * std::cos(ph + 0.3 * i);
    }
    m->StrRack.t_y = 0.005 * std::sin(0.7 * ph);
    m->StrRack.v_y = 0.02 * std::cos(0.7 * ph);
}

// Bushing forces as the sub-step would leave them (linear, along the axes of the first end).
void loads(tSuspMBS *m)
{
    for (tMcPhHalf *h : {&m->L, &m->R}) {
        const struct {
            tBushing *b;
            const tMBSMarker *m1, *m2;
        } e[5] = {{&h->BushTop, &h->Vhcl2Damp, &h->Damp.Damp2Vhcl},
                  {&h->BushWishF, &h->Wshb.Wishbn2VhclF, &h->Vhcl2WishF},
                  {&h->BushWishR, &h->Wshb.Wishbn2VhclR, &h->Vhcl2WishR},
                  {&h->BushStrRod, &h->StrRod.StrRod2StrRack, &h->StrRack2StrRod},
                  {&h->BushStLink, &h->StbLink.StLink2Carrier, &h->WC.Carrier2StLink}};
        for (const auto &x : e)
            for (int k = 0; k < 3; k++)
                x.b->Frc_0[k] = -x.b->Axis[k].Stiff * (x.m2->t_0[k] - x.m1->t_0[k]);
    }
}

void BM_McPherson_KinDyn(benchmark::State &st)
{
    mcphtest::tAxle a = mcphtest::makeAxle();
    tSuspMBS *m = a.m.get();
    Susp_McPherson_LEIF_MS_Jacobi_Calc(m);
    int k = 0;
    for (auto _ : st) {
        setState(m, k++ & 255);
        Susp_McPherson_LEIF_MS_Kin_Calc(m);
        loads(m);
        Susp_McPherson_LEIF_MS_Dyn_Calc(m, 2.5e-4, 1.0);
        benchmark::DoNotOptimize(m->b);
    }
}
BENCHMARK(BM_McPherson_KinDyn);

void BM_McPherson_Kin(benchmark::State &st)
{
    mcphtest::tAxle a = mcphtest::makeAxle();
    tSuspMBS *m = a.m.get();
    int k = 0;
    for (auto _ : st) {
        setState(m, k++ & 255);
        Susp_McPherson_LEIF_MS_Kin_Calc(m);
        benchmark::DoNotOptimize(m->L.WC.Tr2Fr0);
    }
}
BENCHMARK(BM_McPherson_Kin);

void BM_McPherson_Dyn(benchmark::State &st)
{
    mcphtest::tAxle a = mcphtest::makeAxle();
    tSuspMBS *m = a.m.get();
    Susp_McPherson_LEIF_MS_Jacobi_Calc(m);
    setState(m, 3);
    Susp_McPherson_LEIF_MS_Kin_Calc(m);
    loads(m);
    for (auto _ : st) {
        Susp_McPherson_LEIF_MS_Dyn_Calc(m, 2.5e-4, 1.0);
        benchmark::DoNotOptimize(m->b);
    }
}
BENCHMARK(BM_McPherson_Dyn);

void BM_McPherson_Jacobi(benchmark::State &st)
{
    mcphtest::tAxle a = mcphtest::makeAxle();
    tSuspMBS *m = a.m.get();
    for (auto _ : st) {
        Susp_McPherson_LEIF_MS_Jacobi_Calc(m);
        benchmark::DoNotOptimize(m->JacQ_q);
    }
}
BENCHMARK(BM_McPherson_Jacobi);

} // namespace

BENCHMARK_MAIN();
