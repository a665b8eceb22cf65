// What the benchmarks of the multibody axles' equations share: the axle swinging on a short
// period (its coordinates, the rack steering, the body driving and turning a little), a bushing's
// linear force from the kinematics, and the four benchmarks of one axle's equations per sub-step
// (kinematics with loads and dynamics, kinematics alone, dynamics alone, the Jacobian). An axle
// is told by a struct D: its record Rec, make() giving the tests' hand-made axle with its record
// in .m, kin(m), dyn(m) and jacobi(m), state(m, k) and loads(m), and kinOut(m) the output the
// kinematics benchmark keeps; where the sub-step has a variant by argument, step(m, arg), and
// where the argument changes the axle, setup(m, arg); moving where the Jacobian reads the state.
#pragma once

#include "vehicle/records/SuspMBSRecords.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace axlebench {

// The first nTrans of the n coordinates (translations) by a few millimetres, the others
// (angles) by a few hundredths, at phase ph.
template <class Rec>
void swing(Rec *m, int n, int nTrans, double ph)
{
    for (int i = 0; i < n; i++) {
        const bool trans = i < nTrans;
        *m->qPtr[i] = (trans ? 0.004 : 0.02) * std::sin(ph + 0.3 * i);
        *m->qpPtr[i] = (trans ? 0.1 : 0.5) * std::cos(ph + 0.3 * i);
    }
}

// The rack steering at phase ph.
template <class Rec>
void steer(Rec *m, double ph)
{
    m->StrRack.t_y = 0.005 * std::sin(0.7 * ph);
    m->StrRack.v_y = 0.02 * std::cos(0.7 * ph);
}

// The body rolling, pitching and yawing a little as it drives at 20 m/s.
template <class Rec>
void drive(Rec *m, double ph)
{
    for (int a = 0; a < 3; a++) {
        m->AF.r_zyx[a] = 0.01 * std::sin(ph + a);
        m->AF.rv_zyx[a] = 0.1 * std::cos(ph + a);
        m->AF.ra_zyx[a] = 0.5 * std::sin(ph + 2 * a);
        m->AF.a_0[a] = 0.5 * std::cos(ph + 2 * a);
    }
    m->AF.v_0[0] = 20;
}

// A bushing's force as the sub-step would leave it: linear in the travel of m2 against m1 along
// the global axes, into out (the bushing's force or the slot the equations read).
inline void linear(const tBushing &b, const tMBSMarker &m1, const tMBSMarker &m2, double *out)
{
    for (int k = 0; k < 3; k++) out[k] = -b.Axis[k].Stiff * (m2.t_0[k] - m1.t_0[k]);
}
inline void linear(tBushing &b, const tMBSMarker &m1, const tMBSMarker &m2)
{
    linear(b, m1, m2, b.Frc);
}

// Kinematics, loads and dynamics of the swinging axle per sub-step; with WithArg the benchmark's
// argument picks the variant of the sub-step.
template <class D, bool WithArg = false>
void kinDyn(benchmark::State &st)
{
    auto a = D::make();
    typename D::Rec *m = a.m.get();
    const int arg = WithArg ? static_cast<int>(st.range(0)) : 0;
    if constexpr (requires { D::setup(m, arg); }) D::setup(m, arg);
    D::jacobi(m);
    int k = 0;
    for (auto _ : st) {
        D::state(m, k++ & 255);
        D::kin(m);
        D::loads(m);
        if constexpr (WithArg)
            D::step(m, arg);
        else
            D::dyn(m);
        benchmark::DoNotOptimize(m->b);
    }
}

template <class D>
void kin(benchmark::State &st)
{
    auto a = D::make();
    typename D::Rec *m = a.m.get();
    int k = 0;
    for (auto _ : st) {
        D::state(m, k++ & 255);
        D::kin(m);
        benchmark::DoNotOptimize(D::kinOut(m));
    }
}

// The dynamics alone at one state of the swing.
template <class D>
void dyn(benchmark::State &st)
{
    auto a = D::make();
    typename D::Rec *m = a.m.get();
    D::jacobi(m);
    D::state(m, 3);
    D::kin(m);
    D::loads(m);
    for (auto _ : st) {
        D::dyn(m);
        benchmark::DoNotOptimize(m->b);
    }
}

// The Jacobian: at the design position where it is New's once, at one state of the swing where
// the axle moves with the body and computes it in the cycle.
template <class D>
void jacobi(benchmark::State &st)
{
    auto a = D::make();
    typename D::Rec *m = a.m.get();
    if constexpr (D::moving) D::state(m, 3);
    for (auto _ : st) {
        D::jacobi(m);
        if constexpr (D::moving)
            benchmark::DoNotOptimize(m->JacQ_u);
        else
            benchmark::DoNotOptimize(m->JacQ_q);
    }
}

} // namespace axlebench
