// Micro-benchmark of the twist-beam axle's equations per sub-step: kinematics and dynamics
// together on the hand-made axle of the tests, swinging with linear bushing forces and joint
// torques from the kinematics; and the exact Jacobian that New computes once.
#include "vehicle/generated/TwistBeam_LEIF_MS_IF.h"

#include "tests/vehicle/generated/TwistBeam_TestAxle.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int N = TwistBeam_nQ;

// The axle swinging: beam heave and all angles on a short period.
void setState(tSuspTwistBeam *m, int k)
{
    const double ph = 0.05 * k;
    for (int i = 0; i < N; i++) {
        *m->qPtr[i] = (i <= 2 ? 0.004 : 0.02) * std::sin(ph + 0.3 * i);
        *m->qpPtr[i] = (i <= 2 ? 0.1 : 0.5) * std::cos(ph + 0.3 * i);
    }
}

// Bushing forces and joint torques as the sub-step would leave them (linear laws).
void loads(tSuspTwistBeam *m)
{
    for (tTwbHalf *h : {&m->L, &m->R}) {
        tBushing &b = h->TrlArm.Bush2Vhcl;
        for (int k = 0; k < 3; k++) {
            b.Frc_0[k] = b.Axis[k].Stiff * (h->TrlArm.TrlArm2Vhcl.t_0[k] - h->Vhcl2TrlArm.t_0[k]);
            h->TrlArm.Trq2TorsBeam[k] = h->TrlArm.cT[k] * h->TrlArm.r_zyx[k] +
                                        h->TrlArm.kT[k] * h->TrlArm.rv_zyx[k];
        }
        h->WC.Trq2TrailArm[2] = h->WC.cT * h->WC.r_z + h->WC.kT * h->WC.rv_z;
    }
}

void BM_TwistBeam_KinDyn(benchmark::State &st)
{
    twbtest::tAxle a = twbtest::makeAxle();
    tSuspTwistBeam *m = a.m.get();
    Susp_TwistBeam_LEIF_MS_Jacobi_Calc(m);
    int k = 0;
    for (auto _ : st) {
        setState(m, k++ & 255);
        Susp_TwistBeam_LEIF_MS_Kin_Calc(m);
        loads(m);
        Susp_TwistBeam_LEIF_MS_Dyn_Calc(m, 2.5e-4, 1.0);
        benchmark::DoNotOptimize(m->b);
    }
}
BENCHMARK(BM_TwistBeam_KinDyn);

void BM_TwistBeam_Jacobi(benchmark::State &st)
{
    twbtest::tAxle a = twbtest::makeAxle();
    tSuspTwistBeam *m = a.m.get();
    for (auto _ : st) {
        Susp_TwistBeam_LEIF_MS_Jacobi_Calc(m);
        benchmark::DoNotOptimize(m->JacQ_q);
    }
}
BENCHMARK(BM_TwistBeam_Jacobi);

} // namespace

BENCHMARK_MAIN();
