// The exact force law of an axle's bushings differentiated by central differences, for the
// tests of the multibody axles' bushing Jacobians: the row factors P_i = e . dDelta/dq_i of
// every bushing axis and, from them, dQ/dq of Q_i = -sum P_i (c e.Delta + k e.Deltadot) with
// P_i recomputed at each perturbed state, beside the part the turn of the row factors alone
// gives; and dQ/dq, dQ/dqp with the row factors held; and a bushing's linear law along its axes.
// Any record with `qPtr`, `qpPtr` and bushing ends with `b` (the bushing), `m1` (the end whose body
// turns its axes) and `m2`.
#pragma once

#include "tests/vehicle/generated/AxleTest_Util.h"
#include "tests/vehicle/generated/MV_TestUtil.h"

#include <cstring>
#include <vector>

namespace bushtest {

using mvtest::V3;

// A bushing's linear law along the axes e_a, the columns of B: the force
// F = sum_a (c_a e_a.d + k_a e_a.dd) e_a of the travel d and its rate dd, in the frame of B.
template <class Bushing>
V3 axisForce(const Bushing &b, const mvtest::M3 &B, const V3 &d, const V3 &dd)
{
    using namespace mvtest;
    V3 F = {0, 0, 0};
    for (int ax = 0; ax < 3; ax++) {
        const V3 e = {B[0][ax], B[1][ax], B[2][ax]};
        F = F + (b.Axis[ax].Stiff * dot(e, d) + b.k[ax] * dot(e, dd)) * e;
    }
    return F;
}

// Axis a of a bushing (turning with the body of its first end), Delta and Deltadot now.
template <class Ends>
void bushState(const Ends &e, int a, V3 &ax, V3 &D, V3 &Dd)
{
    using namespace mvtest;
    const double(*T)[3] = e.b->TrFrBush2Bdy;
    ax = mul(m3(e.m1->Tr2Fr0), V3{T[0][a], T[1][a], T[2][a]});
    D = v3(e.m2->t_0) - v3(e.m1->t_0);
    Dd = v3(e.m2->v_0) - v3(e.m1->v_0);
}

// P_i = e . dDelta/dq_i of every bushing axis (index (bushing * 3 + axis) * N + i) at the
// record's state, by central differences; the kinematics `kin(m)` is left at that state.
template <int N, class Rec, class Ends, class Kin>
std::vector<double> rowFactors(Rec *m, const std::vector<Ends> &ends, Kin kin)
{
    using namespace mvtest;
    double q[N], qp[N];
    axletest::getState(m, q, qp);
    const int nb = static_cast<int>(ends.size());
    const double h = 1e-6;
    std::vector<double> P(nb * 3 * N);
    for (int j = 0; j < N; j++) {
        std::vector<V3> Dj[2];
        for (int s = 0; s < 2; s++) {
            double qh[N];
            std::memcpy(qh, q, sizeof q);
            qh[j] += s == 0 ? -h : h;
            axletest::setState(m, qh, qp);
            kin(m);
            for (const Ends &e : ends) Dj[s].push_back(v3(e.m2->t_0) - v3(e.m1->t_0));
        }
        axletest::setState(m, q, qp);
        kin(m);
        for (int b = 0; b < nb; b++)
            for (int ax = 0; ax < 3; ax++) {
                V3 e, D, Dd;
                bushState(ends[b], ax, e, D, Dd);
                P[(b * 3 + ax) * N + j] = dot(e, (1 / (2 * h)) * (Dj[1][b] - Dj[0][b]));
            }
    }
    return P;
}

// The rule Q_i = -sum P_i (c e.Delta + k e.Deltadot) with the row factors P_i held at the
// record's state, differentiated by central differences: the full Kfd = dQ/dq by steps of 1e-6,
// Dfd = dQ/dqp by steps of hv (Q is linear in the rates: a wide step keeps clear of the rounding
// of large static bushing forces). Whatever else the record holds is kept; its state is
// restored and the kinematics `kin(m)` left at it.
template <int N, class Rec, class Ends, class Kin>
void ruleDifferences(Rec *m, const std::vector<Ends> &ends, Kin kin, double Kfd[N][N],
                     double Dfd[N][N], double hv = 1e-6)
{
    using namespace mvtest;
    double q[N], qp[N];
    axletest::getState(m, q, qp);
    const int nb = static_cast<int>(ends.size());
    const double h = 1e-6;
    const std::vector<double> P = rowFactors<N>(m, ends, kin);
    auto ruleQ = [&](const double *qh, const double *qph, double *Qr) {
        axletest::setState(m, qh, qph);
        kin(m);
        for (int i = 0; i < N; i++) Qr[i] = 0;
        for (int b = 0; b < nb; b++)
            for (int ax = 0; ax < 3; ax++) {
                V3 e, D, Dd;
                bushState(ends[b], ax, e, D, Dd);
                const double F =
                    ends[b].b->Axis[ax].Stiff * dot(e, D) + ends[b].b->k[ax] * dot(e, Dd);
                for (int i = 0; i < N; i++) Qr[i] -= P[(b * 3 + ax) * N + i] * F;
            }
    };
    for (int j = 0; j < N; j++) {
        double Qm[N], Qp[N], qh[N], qph[N];
        std::memcpy(qh, q, sizeof q);
        qh[j] = q[j] - h;
        ruleQ(qh, qp, Qm);
        qh[j] = q[j] + h;
        ruleQ(qh, qp, Qp);
        for (int i = 0; i < N; i++) Kfd[i][j] = (Qp[i] - Qm[i]) / (2 * h);
        std::memcpy(qph, qp, sizeof qp);
        qph[j] = qp[j] - hv;
        ruleQ(q, qph, Qm);
        qph[j] = qp[j] + hv;
        ruleQ(q, qph, Qp);
        for (int i = 0; i < N; i++) Dfd[i][j] = (Qp[i] - Qm[i]) / (2 * hv);
    }
    axletest::setState(m, q, qp);
    kin(m);
}

// The exact force law Q_i = -sum P_i (c e.Delta + k e.Deltadot), its row factors P_i those of
// the state itself, differentiated by central differences (Kex = dQ/dq), and the part of it
// that the turn of the row factors alone gives, Om = -sum dP_i/dq_j (c e.Delta + k e.Deltadot).
// The velocities (and whatever else the record holds) as in the record, which is restored.
template <int N, class Rec, class Ends, class Kin>
void exactDifferences(Rec *m, const std::vector<Ends> &ends, Kin kin, double Kex[N][N],
                      double Om[N][N])
{
    using namespace mvtest;
    double q[N], qp[N];
    axletest::getState(m, q, qp);
    const int nb = static_cast<int>(ends.size());
    auto axisForces = [&] {
        std::vector<double> F(nb * 3);
        for (int b = 0; b < nb; b++)
            for (int ax = 0; ax < 3; ax++) {
                V3 u, D, Dd;
                bushState(ends[b], ax, u, D, Dd);
                F[b * 3 + ax] =
                    ends[b].b->Axis[ax].Stiff * dot(u, D) + ends[b].b->k[ax] * dot(u, Dd);
            }
        return F;
    };
    kin(m);
    const std::vector<double> F0 = axisForces();
    const double h = 1e-4;
    for (int j = 0; j < N; j++) {
        std::vector<double> P[2], F[2];
        for (int s = 0; s < 2; s++) {
            double qh[N];
            std::memcpy(qh, q, sizeof q);
            qh[j] += s == 0 ? -h : h;
            axletest::setState(m, qh, qp);
            P[s] = rowFactors<N>(m, ends, kin);
            F[s] = axisForces();
        }
        for (int i = 0; i < N; i++) {
            double dQ = 0, om = 0;
            for (int ba = 0; ba < nb * 3; ba++) {
                const double Pm = P[0][ba * N + i], Pp = P[1][ba * N + i];
                dQ -= Pp * F[1][ba] - Pm * F[0][ba];
                om -= (Pp - Pm) * F0[ba];
            }
            Kex[i][j] = dQ / (2 * h);
            Om[i][j] = om / (2 * h);
        }
    }
    axletest::setState(m, q, qp);
    kin(m);
}

} // namespace bushtest
