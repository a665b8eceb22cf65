// What the tests of the force-coupled axles' equations share: a bushing as the tests see it with
// its deflection, the inputs as the columns of X order them, the bushings' linear law, a random
// state, the partial velocities of the deflections and the bushing
// rule's generalised forces with them held, the Jacobian's stiffness cell, the bodies' kinetic
// and potential energy, the full system matrix and its Cholesky test, one sub-step as the axle
// kind runs it; the checks that free bodies fall in the moving frame, that groups of bodies no
// force joins change their momentum by their weight alone, that records stepped in turn compute
// as one alone, that a state's mirror image gives the mirror image of its accelerations, that
// the finiteness test sees a non-finite acceleration, that the mass matrix is the kinetic
// energy, that the bushings' loads reach the equations as the rule's forces and that the
// Jacobian is the bushing rule's differences. Each test file tells what its axle has by
// specialising tFcEquations for its record.
#pragma once

#include "tests/vehicle/generated/MV_TestUtil.h"
#include "vehicle/records/SuspMBSRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace fcaxletest {

using namespace mvtest;

// A bushing as the tests see it: its two points, its record and the rotation of the body that
// carries its axes.
struct tBu {
    const tMBSMarker *m1, *m2;
    tBushing *b;
    const double (*R1)[3];
};
inline M3 axes(const tBu &u)
{
    return mul(m3(u.R1), m3(u.b->TrFrBush2Bdy));
}
// Deflection and its rate along the bushing's axes, at the last kinematics.
inline void defl(const tBu &u, V3 &t, V3 &v)
{
    const M3 Bt = transp(axes(u));
    t = mul(Bt, v3(u.m2->t_0) - v3(u.m1->t_0));
    v = mul(Bt, v3(u.m2->v_0) - v3(u.m1->v_0));
}

// A body's centre, rotation and inertia as the kinematics' outputs give them.
struct tBody {
    V3 c;
    M3 R;
    const tBdy *bdy;
    bool wheel;
};

// The axle of record Rec; each test file specialises it with N, NI and the static functions
// kin(m), bushings(m), bodies(m), jacobi(m) and dyn(m, dt, dano, danoFrc), and gravity g; its
// inputs are those of inVal and inRate. The momentum and mirror checks move the rack too.
template <class Rec>
struct tFcEquations;

// The inputs in the columns of X as the axles order them: the body's rotation about x, y and z,
// its position, then the rack's travel where the axle steers; their values and their rates.
template <class Rec>
double *inVal(Rec *m, int k)
{
    if (k < 3) return &m->AF.r_zyx[2 - k];
    if constexpr (requires { m->StrRack.t_y; })
        if (k >= 6) return &m->StrRack.t_y;
    return &m->AF.t_0[k - 3];
}
template <class Rec>
double *inRate(Rec *m, int k)
{
    if (k < 3) return &m->AF.rv_zyx[2 - k];
    if constexpr (requires { m->StrRack.v_y; })
        if (k >= 6) return &m->StrRack.v_y;
    return &m->AF.v_0[k - 3];
}

// The bushings' forces by their linear law, as the axle kinds leave them: in the bushing axes on
// the second end, no torque.
template <class Rec>
void linearBushForces(Rec *m)
{
    for (const tBu &u : tFcEquations<Rec>::bushings(m)) {
        V3 t, v;
        defl(u, t, v);
        for (int a = 0; a < 3; a++) {
            u.b->Frc[a] = -(u.b->Axis[a].Stiff * t[a] + u.b->k[a] * v[a]);
            u.b->Trq[a] = 0;
        }
    }
}

// A state of coordinates, rates and the body's motion; scale 0 is the design position at rest.
template <class Rec>
void randomState(Rec *m, Rng &rng, double scale)
{
    using A = tFcEquations<Rec>;
    for (int i = 0; i < A::N; i++) {
        *m->qPtr[i] = rng.u(-0.02, 0.02) * scale;
        *m->qpPtr[i] = rng.u(-0.5, 0.5) * scale;
    }
    for (int k = 0; k < A::NI; k++) {
        *inVal(m, k) += rng.u(-0.05, 0.05) * scale;
        *inRate(m, k) = rng.u(-0.5, 0.5) * scale;
    }
    for (int k = 0; k < 3; k++) {
        m->AF.a_0[k] = rng.u(-2, 2) * scale;
        m->AF.ra_zyx[k] = rng.u(-1, 1) * scale;
    }
}

// The partial velocities of every bushing's deflection, its axes held at the present state:
// P[u][a][i] = e_a . d(r2 - r1)/dq_i, from the velocities at a unit rate of coordinate i.
template <int N>
using tProjOf = std::vector<std::array<std::array<double, N>, 3>>;
template <class Rec>
tProjOf<tFcEquations<Rec>::N> projections(Rec *m)
{
    using A = tFcEquations<Rec>;
    constexpr int N = A::N, NI = A::NI;
    A::kin(m);
    std::vector<tBu> bu = A::bushings(m);
    std::vector<M3> B;
    for (const tBu &u : bu) B.push_back(axes(u));
    double qp[N], rate[NI];
    for (int i = 0; i < N; i++) qp[i] = *m->qpPtr[i];
    for (int k = 0; k < NI; k++) rate[k] = *inRate(m, k);
    for (int k = 0; k < NI; k++) *inRate(m, k) = 0;
    tProjOf<N> P(bu.size());
    for (int i = 0; i < N; i++) {
        for (int j = 0; j < N; j++) *m->qpPtr[j] = i == j ? 1.0 : 0.0;
        A::kin(m);
        for (size_t u = 0; u < bu.size(); u++) {
            const V3 d = v3(bu[u].m2->v_0) - v3(bu[u].m1->v_0);
            for (int a = 0; a < 3; a++)
                P[u][a][i] = B[u][0][a] * d[0] + B[u][1][a] * d[1] + B[u][2][a] * d[2];
        }
    }
    for (int i = 0; i < N; i++) *m->qpPtr[i] = qp[i];
    for (int k = 0; k < NI; k++) *inRate(m, k) = rate[k];
    A::kin(m);
    return P;
}

// The bushings' generalised forces by their rule with the partial velocities P held:
// Q_i = -sum P_i,a (c_a t_a + k_a v_a), t and v at the state the record holds.
template <class Rec>
std::array<double, tFcEquations<Rec>::N> ruleQ(Rec *m, const tProjOf<tFcEquations<Rec>::N> &P)
{
    using A = tFcEquations<Rec>;
    constexpr int N = A::N;
    A::kin(m);
    std::array<double, N> Q{};
    std::vector<tBu> bu = A::bushings(m);
    for (size_t u = 0; u < bu.size(); u++) {
        V3 t, v;
        defl(bu[u], t, v);
        for (int a = 0; a < 3; a++)
            for (int i = 0; i < N; i++)
                Q[i] -= P[u][a][i] * (bu[u].b->Axis[a].Stiff * t[a] + bu[u].b->k[a] * v[a]);
    }
    return Q;
}

// Central difference of the rule by the double x.
template <class Rec>
std::array<double, tFcEquations<Rec>::N> ruleDiff(Rec *m, const tProjOf<tFcEquations<Rec>::N> &P,
                                                  double *x, double h)
{
    const double x0 = *x;
    *x = x0 + h;
    auto qp = ruleQ(m, P);
    *x = x0 - h;
    auto qm = ruleQ(m, P);
    *x = x0;
    for (int i = 0; i < tFcEquations<Rec>::N; i++) qp[i] = (qp[i] - qm[i]) / (2 * h);
    return qp;
}

// Cell (i, j) of JacQ_q, whose lower triangle is stored.
template <class Rec>
double K(const Rec *m, int i, int j)
{
    constexpr int N = tFcEquations<Rec>::N;
    return i >= j ? m->JacQ_q[i * N + j] : m->JacQ_q[j * N + i];
}

// Kinetic energy from the bodies' motion over +-h along the rates (body at rest).
template <class Rec>
double kineticEnergy(Rec *m, double h)
{
    using A = tFcEquations<Rec>;
    constexpr int N = A::N;
    double q0[N];
    for (int i = 0; i < N; i++) q0[i] = *m->qPtr[i];
    std::vector<tBody> b[2];
    for (int e = 0; e < 2; e++) {
        for (int i = 0; i < N; i++) *m->qPtr[i] = q0[i] + (e == 0 ? h : -h) * *m->qpPtr[i];
        A::kin(m);
        b[e] = A::bodies(m);
    }
    for (int i = 0; i < N; i++) *m->qPtr[i] = q0[i];
    A::kin(m);
    const std::vector<tBody> b0 = A::bodies(m);
    double T = 0;
    for (size_t k = 0; k < b[0].size(); k++) {
        const V3 v = (1 / (2 * h)) * (b[0][k].c - b[1][k].c);
        // Body-axes angular velocity from R^T dR/dt.
        M3 dR;
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) dR[i][j] = (b[0][k].R[i][j] - b[1][k].R[i][j]) / (2 * h);
        const M3 W = mul(transp(b0[k].R), dR);
        const V3 w = {W[2][1], W[0][2], W[1][0]};
        const tBdy &bd = *b[0][k].bdy;
        T += 0.5 * bd.mass * dot(v, v);
        for (int a = 0; a < 3; a++)
            if (!(b[0][k].wheel && a == 1)) T += 0.5 * bd.I[a][a] * w[a] * w[a];
    }
    return T;
}

// The potential of gravity and of the bushings' springs at the state.
template <class Rec>
double potentialEnergy(Rec *m)
{
    using A = tFcEquations<Rec>;
    A::kin(m);
    double V = 0;
    for (const tBody &b : A::bodies(m)) V += b.bdy->mass * A::g * b.c[2];
    for (const tBu &u : A::bushings(m)) {
        V3 t, v;
        defl(u, t, v);
        for (int a = 0; a < 3; a++) V += 0.5 * u.b->Axis[a].Stiff * t[a] * t[a];
    }
    return V;
}

// The full symmetric matrix from the lower triangle of A.
template <class Rec>
std::vector<double> fullA(const Rec *m)
{
    constexpr int N = tFcEquations<Rec>::N;
    std::vector<double> a(N * N);
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) a[i * N + j] = i >= j ? m->A[i * N + j] : m->A[j * N + i];
    return a;
}
// Whether the square matrix a (row-major) is positive definite: its Cholesky factor exists.
inline bool choleskyOk(const std::vector<double> &a)
{
    const int N = static_cast<int>(std::lround(std::sqrt(static_cast<double>(a.size()))));
    return choleskytest::positiveDefinite(N, [&](int i, int j) { return a[i * N + j]; });
}

// One sub-step as the axle kind runs it, loads(m) setting the forces the equations read (the
// Jacobian only when jacobi): kinematics, loads, Jacobian, dynamics, then q and qp advanced as
// the linear-implicit Euler step advances them.
template <class Rec, class Loads>
void subStep(Rec *m, double dt, Loads loads, bool jacobi = true)
{
    using A = tFcEquations<Rec>;
    A::kin(m);
    loads(m);
    if (jacobi) A::jacobi(m);
    A::dyn(m, dt, m->dano, m->danoFrc);
    for (int i = 0; i < A::N; i++) {
        const double qpp = *m->qppPtr[i];
        *m->qPtr[i] += (qpp * m->dano * dt + *m->qpPtr[i]) * dt;
        *m->qpPtr[i] += qpp * dt;
    }
}

// At the state m holds, its bushings off, the body turning and accelerating: the momentum of
// each group of bodies (indices into bodies(m)) changes by its weight alone, the accelerations
// of the bodies' centres taken as second time differences along the solution and the body's
// motion, the rack moving at its speed.
template <class Rec>
void expectFreeGroupsChangeMomentumByWeight(Rec *m, const std::vector<std::vector<int>> &groups)
{
    using A = tFcEquations<Rec>;
    constexpr int N = A::N;
    A::kin(m);
    A::dyn(m, 0, 0, 0);
    double q0[N], qp0[N], qpp[N];
    for (int i = 0; i < N; i++) {
        q0[i] = *m->qPtr[i];
        qp0[i] = *m->qpPtr[i];
        qpp[i] = *m->qppPtr[i];
    }
    const tMBSMotion af0 = m->AF;
    const double ty0 = m->StrRack.t_y;
    auto at = [&](double t) {
        for (int i = 0; i < N; i++) *m->qPtr[i] = q0[i] + t * qp0[i] + 0.5 * t * t * qpp[i];
        for (int k = 0; k < 3; k++) {
            m->AF.r_zyx[k] = af0.r_zyx[k] + t * af0.rv_zyx[k] + 0.5 * t * t * af0.ra_zyx[k];
            m->AF.t_0[k] = af0.t_0[k] + t * af0.v_0[k] + 0.5 * t * t * af0.a_0[k];
        }
        m->StrRack.t_y = ty0 + t * m->StrRack.v_y;
        A::kin(m);
        return A::bodies(m);
    };
    const double h = 1e-4;
    const std::vector<tBody> bp = at(h), bm = at(-h), b0 = at(0);
    for (const auto &gr : groups) {
        V3 dp = {0, 0, 0};
        double mass = 0;
        for (int k : gr) {
            const double mk = b0[k].bdy->mass;
            mass += mk;
            dp = dp + (mk / (h * h)) * (bp[k].c - 2.0 * b0[k].c + bm[k].c);
        }
        EXPECT_NEAR(dp[0], 0, 1e-4 * mass) << gr[0];
        EXPECT_NEAR(dp[1], 0, 1e-4 * mass) << gr[0];
        EXPECT_NEAR(dp[2], -A::g * mass, 1e-4 * mass) << gr[0];
    }
}

// Records a and b stepped in turn compute as c alone, all three from the same state and c's
// that of b, over five sub-steps with loads(m) the bushings' forces: nothing is shared between
// instances.
template <class Rec, class Loads>
void expectRecordsInTurnComputeAsEachAlone(Rec *a, Rec *b, Rec *c, Loads loads)
{
    using A = tFcEquations<Rec>;
    constexpr int N = A::N;
    for (int n = 0; n < 5; n++) {
        A::kin(b);
        A::kin(a);
        loads(a);
        loads(b);
        A::jacobi(a);
        A::jacobi(b);
        A::dyn(b, 1e-3, 0.5, 0.5);
        A::dyn(a, 1e-3, 0.5, 0.5);
        for (Rec *m : {a, b})
            for (int i = 0; i < N; i++) {
                *m->qPtr[i] += *m->qpPtr[i] * 1e-3;
                *m->qpPtr[i] += *m->qppPtr[i] * 1e-3;
            }
        // c alone: the same sub-step of the same state.
        Rec *m = c;
        A::kin(m);
        loads(m);
        A::jacobi(m);
        A::dyn(m, 1e-3, 0.5, 0.5);
        for (int i = 0; i < N; i++) {
            *m->qPtr[i] += *m->qpPtr[i] * 1e-3;
            *m->qpPtr[i] += *m->qppPtr[i] * 1e-3;
        }
        for (int i = 0; i < N; i++) {
            EXPECT_EQ(*b->qPtr[i], *m->qPtr[i]) << n << " " << i;
            EXPECT_EQ(*b->qpPtr[i], *m->qpPtr[i]) << n << " " << i;
        }
        EXPECT_EQ(std::memcmp(b->A, m->A, sizeof m->A), 0);
    }
}

// The mirror image of a random state (seed 9) in the body's mid plane, the body at rest but for
// its motion in that plane, gives the mirror image of the accelerations: a gets the state, b its
// image by map(x, y) (y the image of the coordinates x), the rack's travel and speed negated;
// loads(m) the bushings' forces.
template <class Rec, class Map, class Loads>
void expectMirrorStateGivesMirrorAccelerations(Rec *ma, Rec *mb, Map map, Loads loads)
{
    using A = tFcEquations<Rec>;
    constexpr int N = A::N;
    Rng rng(9);
    randomState(ma, rng, 1);
    // The body in its mid plane: pitch, x and z alone.
    ma->AF.r_zyx[0] = ma->AF.r_zyx[2] = 0;
    ma->AF.rv_zyx[0] = ma->AF.rv_zyx[2] = ma->AF.ra_zyx[0] = ma->AF.ra_zyx[2] = 0;
    ma->AF.t_0[1] = ma->AF.v_0[1] = ma->AF.a_0[1] = 0;
    mb->AF = ma->AF;
    mb->StrRack.t_y = -ma->StrRack.t_y;
    mb->StrRack.v_y = -ma->StrRack.v_y;
    double q[N], qp[N], qm[N], qpm[N];
    for (int i = 0; i < N; i++) {
        q[i] = *ma->qPtr[i];
        qp[i] = *ma->qpPtr[i];
    }
    map(q, qm);
    map(qp, qpm);
    for (int i = 0; i < N; i++) {
        *mb->qPtr[i] = qm[i];
        *mb->qpPtr[i] = qpm[i];
    }
    double qpp[2][N];
    for (int c = 0; c < 2; c++) {
        Rec *m = c == 0 ? ma : mb;
        A::kin(m);
        loads(m);
        A::jacobi(m);
        A::dyn(m, 1e-3, 0.5, 0.5);
        for (int i = 0; i < N; i++) qpp[c][i] = *m->qppPtr[i];
    }
    double want[N], big = 0;
    map(qpp[0], want);
    for (double x : want) big = std::max(big, std::fabs(x));
    for (int i = 0; i < N; i++) EXPECT_NEAR(qpp[1][i], want[i], 1e-9 * big) << i;
}

// A non-finite load on the bar's twist is seen by accelFinite in the accelerations, though b(0)
// stays finite: at m's state a step is finite, then one with the load not a number is not.
template <class Rec>
void expectAccelFiniteSeesTheTwistLoad(Rec *m, int (*accelFinite)(const Rec *))
{
    using A = tFcEquations<Rec>;
    A::jacobi(m);
    A::kin(m);
    A::dyn(m, 1e-3, 0.5, 0.5);
    EXPECT_EQ(accelFinite(m), 1);
    m->Trq_y = std::nan("");
    A::dyn(m, 1e-3, 0.5, 0.5);
    EXPECT_TRUE(std::isfinite(m->b[0]));
    EXPECT_EQ(accelFinite(m), 0);
}

// At m's state, the body at rest: the dynamics of step dt without the Jacobian's terms leave the
// mass matrix in A, positive definite, and 1/2 qp M qp is the bodies' kinetic energy.
template <class Rec>
void expectMassMatrixIsTheKineticEnergy(Rec *m, double dt, unsigned seed)
{
    using A = tFcEquations<Rec>;
    constexpr int N = A::N;
    A::kin(m);
    A::dyn(m, dt, 0, 0);
    const std::vector<double> M = fullA(m);
    EXPECT_TRUE(choleskyOk(M)) << seed;
    double T = 0;
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) T += 0.5 * *m->qpPtr[i] * M[i * N + j] * *m->qpPtr[j];
    EXPECT_NEAR(T, kineticEnergy(m, 1e-6), 1e-6 * T) << seed;
}

// With every force on the axle off but gravity: the body turned, moving and accelerating without
// turning, the carriers fall at g in the inertial frame (their vertical coordinates zL and zR)
// and the bar translates at R^T (-g ez - a_0) (coordinates bar .. bar + 2); nothing else moves.
template <class Rec>
void expectFreeFallInTheMovingFrame(Rec *m, int zL, int zR, int bar)
{
    using A = tFcEquations<Rec>;
    const V3 r = {0.05, -0.04, 0.3}, a0 = {1.0, 0.5, 0.2};
    put(m->AF.r_zyx, r);
    put(m->AF.v_0, {10, 1, 0});
    put(m->AF.a_0, a0);
    A::jacobi(m);
    A::kin(m);
    A::dyn(m, 1e-3, 0.5, 0.5);
    const V3 barA = mul(transp(rotZYX(r)), V3{-a0[0], -a0[1], -A::g - a0[2]});
    for (int i = 0; i < A::N; i++) {
        double want = i == zL || i == zR ? -A::g : 0.0;
        if (i >= bar && i <= bar + 2) want = barA[i - bar];
        EXPECT_NEAR(*m->qppPtr[i], want, 1e-9) << i;
    }
}

// At m's state K, D and X are the central differences of the bushings' rule by the coordinates,
// the rates and the inputs, in every cell (those outside the pattern zero).
template <class Rec>
void expectJacobianIsTheRulesDifferences(Rec *m)
{
    using A = tFcEquations<Rec>;
    constexpr int N = A::N, NI = A::NI;
    A::jacobi(m);
    const tProjOf<N> P = projections(m);
    double bigK = 0, bigD = 0, bigX = 0;
    for (double x : m->JacQ_q) bigK = std::max(bigK, std::fabs(x));
    for (double x : m->JacQ_qp) bigD = std::max(bigD, std::fabs(x));
    for (double x : m->JacQ_u) bigX = std::max(bigX, std::fabs(x));
    ASSERT_GT(bigX, 0);
    for (int j = 0; j < N; j++) {
        const std::array<double, N> dq = ruleDiff(m, P, m->qPtr[j], 1e-6);
        const std::array<double, N> dqp = ruleDiff(m, P, m->qpPtr[j], 1e-3);
        for (int i = j; i < N; i++) {
            EXPECT_NEAR(m->JacQ_q[i * N + j], dq[i], 1e-6 * bigK) << i << " " << j;
            EXPECT_NEAR(m->JacQ_qp[i * N + j], dqp[i], 1e-9 * bigD) << i << " " << j;
        }
    }
    for (int k = 0; k < NI; k++) {
        const std::array<double, N> du = ruleDiff(m, P, inVal(m, k), 1e-6);
        for (int i = 0; i < N; i++)
            EXPECT_NEAR(m->JacQ_u[i * NI + k], du[i], 1e-6 * bigX) << i << " " << k;
    }
}

// At m's state the bushings' forces by loads(m) reach b as the rule's generalised forces; the
// bar mounts' torques act on nothing.
template <class Rec, class Loads>
void expectBushingLoadsAreTheRulesForces(Rec *m, Loads loads)
{
    using A = tFcEquations<Rec>;
    constexpr int N = A::N;
    const tProjOf<N> P = projections(m);
    const std::array<double, N> Q = ruleQ(m, P);
    A::dyn(m, 0, 0, 0);
    std::vector<double> b0(m->b, m->b + N);
    loads(m);
    A::dyn(m, 0, 0, 0);
    double big = 0;
    for (double x : Q) big = std::max(big, std::fabs(x));
    ASSERT_GT(big, 1);
    for (int i = 0; i < N; i++) EXPECT_NEAR(m->b[i] - b0[i], Q[i], 1e-9 * big) << i;
    b0.assign(m->b, m->b + N);
    for (tBushing *bs : {&m->L.BushStBar, &m->R.BushStBar})
        for (int k = 0; k < 3; k++) bs->Trq[k] = 100.0 * (k + 1);
    A::dyn(m, 0, 0, 0);
    EXPECT_EQ(std::vector<double>(m->b, m->b + N), b0);
}

} // namespace fcaxletest
