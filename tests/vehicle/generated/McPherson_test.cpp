// The McPherson axle's equations on a small hand-made axle: kinematics against the design
// points and difference quotients, the mass matrix and forces by hand, the bushing Jacobian
// against central differences of its rule, energy, mirror symmetry, per-instance work and the
// model check. Each test builds its own record.
#include "vehicle/generated/McPherson_LEIF_MS_IF.h"

#include "tests/vehicle/generated/AxleTest_Util.h"
#include "tests/vehicle/generated/BushJacobi_TestUtil.h"
#include "tests/vehicle/generated/McPherson_TestAxle.h"
#include "tests/vehicle/generated/MV_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

using namespace mvtest;
using namespace mcphtest;
constexpr int N = McPherson_nQ;
constexpr double g = gAxle;

// Every marker of one side, with its design point.
struct tMk {
    const tMBSMarker *mk;
    V3 design;
};
std::vector<tMk> sideMarkers(const tMcPhHalf &h, const tMBSSide &s,
                             const tPoints &p)
{
    const V3 W0 = p.W;
    return {{&h.Vhcl2Damp, p.T},
            {&h.Damp.Damp2Vhcl, p.T},
            {&h.Vhcl2WishF, p.F},
            {&h.Vhcl2WishR, p.R},
            {&h.Wshb.Wishbn2VhclF, p.F},
            {&h.Wshb.Wishbn2VhclR, p.R},
            {&h.StrRack2StrRod, p.Ri},
            {&h.StrRod.StrRod2StrRack, p.Ri},
            {&h.StbLink.StLink2Carrier, p.Lc},
            {&h.WC.Carrier2StLink, p.Lc},
            {&h.WC.SpringFrc2WC, p.Sl},
            {&h.WC.DampFrc2WC, p.Dl},
            {&h.Damp.SpringFrc2Damp, p.Su},
            {&h.Damp.DampFrc2Damp, p.Du},
            {&s.Wheel2Plung, W0 + mul(m3(s.Tr2Fr0), V3{0, 0, -0.2})}};
}

using axletest::getState;
using axletest::setState;
void randomState(tSuspMBS *m, std::mt19937 &rng, double qs, double qps)
{
    // Translations and the damper stroke in centimetres, angles in tenths of radians.
    axletest::randomCoordinates<N>(m, rng, qs, qps, [](int i) { return i <= 7; });
    axletest::randomRack(m, rng, qs, qps);
}

// M (full, symmetric) and Q of the state: the step with dt 0.
void massForces(tSuspMBS *m, double M[N][N], double Q[N])
{
    Susp_McPherson_LEIF_MS_Kin_Calc(m);
    Susp_McPherson_LEIF_MS_Dyn_Calc(m, 0, 1);
    axletest::storedSystem<N>(m, M, Q);
}

// Positions of every marker of both sides and the rotations of the bodies, as one vector.
std::vector<double> outputs(const tSuspMBS *m, const tAxle &a, int side)
{
    std::vector<double> o;
    const tMcPhHalf &h = side == 0 ? m->L : m->R;
    const tMBSSide &s = m->Side[side];
    for (const tMk &k : sideMarkers(h, s, a.p[side])) {
        o.insert(o.end(), k.mk->t_0, k.mk->t_0 + 3);
        o.insert(o.end(), k.mk->v_0, k.mk->v_0 + 3);
    }
    for (const double(*R)[3] : {h.WC.Tr2Fr0, h.Damp.Tr2Fr0, h.Wshb.Tr2Fr0, h.StrRod.Tr2Fr0,
                                h.StbBar.Tr2Fr0, h.StbLink.Tr2Fr0, s.Tr2Fr0})
        o.insert(o.end(), &R[0][0], &R[0][0] + 9);
    o.insert(o.end(), s.t_0, s.t_0 + 3);
    return o;
}

// ---- kinematics ----

TEST(McPhersonKin, DesignPositionIsIdentityAndDesignPoints)
{
    tAxle a = makeAxle();
    tSuspMBS *m = a.m.get();
    Susp_McPherson_LEIF_MS_Kin_Calc(m);
    for (int side = 0; side < 2; side++) {
        const tMcPhHalf &h = side == 0 ? m->L : m->R;
        const tMBSSide &s = m->Side[side];
        for (const double(*R)[3] : {h.WC.Tr2Fr0, h.Damp.Tr2Fr0, h.Wshb.Tr2Fr0, h.StrRod.Tr2Fr0,
                                    h.StbBar.Tr2Fr0, h.StbLink.Tr2Fr0,
                                    static_cast<const tSuspMBS *>(m)->StrRack.Tr2Fr0})
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) EXPECT_DOUBLE_EQ(R[i][j], i == j ? 1.0 : 0.0);
        const M3 Rw = mul(rotZ(h.WC.StaticToe), rotX(h.WC.StaticCamber));
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(s.t_0[i], a.p[side].W[i], 1e-15);
            for (int j = 0; j < 3; j++) EXPECT_NEAR(s.Tr2Fr0[i][j], Rw[i][j], 1e-15);
        }
        for (const tMk &k : sideMarkers(h, s, a.p[side]))
            for (int i = 0; i < 3; i++) {
                EXPECT_NEAR(k.mk->t_0[i], k.design[i], 1e-15);
                EXPECT_EQ(k.mk->v_0[i], 0.0);
            }
    }
}

// Each marker's velocity is the derivative of its position along the rates (rack speed too).
TEST(McPhersonKin, VelocityIsTheCentralDifferenceOfPosition)
{
    tAxle a = makeAxle();
    tSuspMBS *m = a.m.get();
    std::mt19937 rng(7);
    for (int trial = 0; trial < 4; trial++) {
        randomState(m, rng, 1, 1);
        double q[N], qp[N];
        getState(m, q, qp);
        const double ty = m->StrRack.t_y, vy = m->StrRack.v_y;
        Susp_McPherson_LEIF_MS_Kin_Calc(m);
        const std::vector<double> o0[2] = {outputs(m, a, 0), outputs(m, a, 1)};
        const double h = 1e-6;
        std::vector<double> op[2], om[2];
        for (int sgn : {1, -1}) {
            double qh[N];
            for (int i = 0; i < N; i++) qh[i] = q[i] + sgn * h * qp[i];
            setState(m, qh, qp);
            m->StrRack.t_y = ty + sgn * h * vy;
            Susp_McPherson_LEIF_MS_Kin_Calc(m);
            for (int s = 0; s < 2; s++) (sgn > 0 ? op : om)[s] = outputs(m, a, s);
        }
        // Per marker: 6 values, position then velocity.
        const int nMk = 15;
        for (int s = 0; s < 2; s++)
            for (int k = 0; k < nMk; k++)
                for (int c = 0; c < 3; c++) {
                    const double fd = (op[s][6 * k + c] - om[s][6 * k + c]) / (2 * h);
                    EXPECT_NEAR(o0[s][6 * k + 3 + c], fd, 1e-7) << "side " << s << " marker " << k;
                }
        setState(m, q, qp);
        m->StrRack.t_y = ty;
    }
}

// The coordinate tables point at the published members in the published order, and each
// member turns its body as its name says: r_zxy as Rz Rx Ry, r_zyx as Rz Ry Rx, r_zx as Rz Rx,
// the link's r_yx after the bar's r_y; the damper travels along its strut axis.
TEST(McPhersonKin, CoordinatesAreThePublishedMembers)
{
    tAxle a = makeAxle();
    tSuspMBS *m = a.m.get();
    for (int s = 0; s < 2; s++) {
        tMcPhHalf &h = s == 0 ? m->L : m->R;
        const int o1 = s == 0 ? 0 : 4, o2 = s == 0 ? 0 : 11;
        const double *want[] = {&h.Damp.t,        &h.WC.t[0],      &h.WC.t[1],       &h.WC.t[2],
                                &h.Wshb.r_zyx[2], &h.Wshb.r_zyx[1], &h.Wshb.r_zyx[0], &h.StrRod.r_zx[1],
                                &h.StrRod.r_zx[0], &h.StbLink.r_yx[1], &h.StbLink.r_yx[0],
                                &h.StbBar.r_y,    &h.WC.r_zxy[2],  &h.WC.r_zxy[0],  &h.WC.r_zxy[1]};
        const int idx[] = {0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
        for (int k = 0; k < 15; k++) {
            const int i = idx[k] <= 3 ? idx[k] + o1 : idx[k] + o2;
            EXPECT_EQ(m->qPtr[i], want[k]) << i;
            // Rates and accelerations lie beside the coordinate in the same body block.
            EXPECT_NE(m->qpPtr[i], m->qPtr[i]);
            EXPECT_NE(m->qppPtr[i], m->qpPtr[i]);
        }
        EXPECT_EQ(m->qpPtr[o1 + 3], &h.WC.v[2]);
        EXPECT_EQ(m->qppPtr[o2 + 16], &h.WC.ra_zxy[2]);
        EXPECT_EQ(m->qpPtr[o2 + 13], &h.StbLink.rv_yx[1]);
        EXPECT_EQ(m->qppPtr[o1], &h.Damp.a);

        h.WC.r_zxy[2] = 0.3, h.WC.r_zxy[0] = -0.2, h.WC.r_zxy[1] = 0.1;
        h.Wshb.r_zyx[2] = 0.25, h.Wshb.r_zyx[1] = -0.15, h.Wshb.r_zyx[0] = 0.05;
        h.StrRod.r_zx[1] = 0.2, h.StrRod.r_zx[0] = -0.1;
        h.StbBar.r_y = 0.12, h.StbLink.r_yx[1] = -0.3, h.StbLink.r_yx[0] = 0.2;
        h.Damp.t = 0.03;
        Susp_McPherson_LEIF_MS_Kin_Calc(m);
        const M3 Rc = mul(mul(rotZ(0.3), rotX(-0.2)), rotY(0.1));
        const M3 want3[] = {Rc, mul(Rc, mul(mul(rotZ(0.25), rotY(-0.15)), rotX(0.05))),
                            mul(Rc, mul(rotZ(0.2), rotX(-0.1))), rotY(0.12),
                            mul(rotY(0.12), mul(rotY(-0.3), rotX(0.2)))};
        const double(*got[])[3] = {h.WC.Tr2Fr0, h.Wshb.Tr2Fr0, h.StrRod.Tr2Fr0, h.StbBar.Tr2Fr0,
                                   h.StbLink.Tr2Fr0};
        for (int b = 0; b < 5; b++)
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) EXPECT_NEAR(got[b][i][j], want3[b][i][j], 1e-15) << b;
        // The damper's upper point: the carrier's rotation of its design vector plus the travel
        // along the strut axis.
        const V3 O = v3(h.WC.Vhcl2Carrier);
        const V3 up = O + mul(Rc, v3(h.WC.Carrier2Damper) + 0.03 * col(h.Damp.TrDamp2Bdy, 1) +
                                      v3(h.Damp.DampFrc2Damp.rel));
        for (int k = 0; k < 3; k++) EXPECT_NEAR(h.Damp.DampFrc2Damp.t_0[k], up[k], 1e-15);
    }
}

// No left coordinate moves a right output and the reverse; the damper turns with the carrier.
TEST(McPhersonKin, SidesAreIndependent)
{
    tAxle a = makeAxle();
    tSuspMBS *m = a.m.get();
    std::mt19937 rng(3);
    randomState(m, rng, 1, 1);
    Susp_McPherson_LEIF_MS_Kin_Calc(m);
    const std::vector<double> base[2] = {outputs(m, a, 0), outputs(m, a, 1)};
    for (int i = 0; i < N; i++) {
        const bool left = i <= 3 || (i >= 8 && i <= 18);
        const double q0 = *m->qPtr[i], qp0 = *m->qpPtr[i];
        *m->qPtr[i] += 0.05;
        *m->qpPtr[i] += 0.5;
        Susp_McPherson_LEIF_MS_Kin_Calc(m);
        EXPECT_EQ(outputs(m, a, left ? 1 : 0), base[left ? 1 : 0]) << "coordinate " << i;
        EXPECT_NE(outputs(m, a, left ? 0 : 1), base[left ? 0 : 1]) << "coordinate " << i;
        *m->qPtr[i] = q0;
        *m->qpPtr[i] = qp0;
    }
    Susp_McPherson_LEIF_MS_Kin_Calc(m);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) EXPECT_NEAR(m->L.Damp.Tr2Fr0[i][j], m->L.WC.Tr2Fr0[i][j], 1e-15);
}

// ---- mass matrix and forces ----

double sideMass(const tSuspMBS *m, int side)
{
    const tMcPhHalf &h = side == 0 ? m->L : m->R;
    return m->Side[side].Wheel.mass + h.WC.Bdy.mass + h.Damp.Bdy.mass + h.Wshb.Bdy.mass +
           h.StrRod.Bdy.mass;
}

TEST(McPhersonDyn, MassMatrixByHand)
{
    tAxle a = makeAxle();
    tSuspMBS *m = a.m.get();
    std::mt19937 rng(11);
    for (int trial = 0; trial < 3; trial++) {
        if (trial > 0) randomState(m, rng, 1, 1);
        double M[N][N], Q[N];
        massForces(m, M, Q);
        for (int s = 0; s < 2; s++) {
            const int t = s == 0 ? 1 : 5, d = s == 0 ? 0 : 4;
            for (int k = 0; k < 3; k++) EXPECT_NEAR(M[t + k][t + k], sideMass(m, s), 1e-12);
            EXPECT_NEAR(M[t + 1][t], 0.0, 1e-12);
            EXPECT_NEAR(M[t + 2][t], 0.0, 1e-12);
            EXPECT_NEAR(M[t + 2][t + 1], 0.0, 1e-12);
            const tMcPhDamper &dm = s == 0 ? m->L.Damp : m->R.Damp;
            const V3 u = col(dm.TrDamp2Bdy, 1);
            EXPECT_NEAR(M[d][d], dm.Bdy.mass * dot(u, u), 1e-12);
        }
    }
    // The stabilizer half: only its Jyy, and only in its own diagonal entry.
    double M0[N][N], Q0[N], M1[N][N], Q1[N];
    massForces(m, M0, Q0);
    m->L.StbBar.Bdy.mass += 5;
    m->L.StbBar.Bdy.I[0][0] += 1;
    m->L.StbBar.Bdy.I[2][2] += 1;
    m->L.StbBar.Bdy.I[1][1] += 0.25;
    massForces(m, M1, Q1);
    for (int i = 0; i < N; i++) {
        EXPECT_EQ(Q1[i], Q0[i]) << i;
        for (int j = 0; j < N; j++)
            EXPECT_NEAR(M1[i][j] - M0[i][j], i == 15 && j == 15 ? 0.25 : 0.0, 1e-14) << i << "," << j;
    }
}

TEST(McPhersonDyn, RestForcesAndStabilizerTorque)
{
    tAxle a = makeAxle();
    tSuspMBS *m = a.m.get();
    double M[N][N], Q[N];
    massForces(m, M, Q);
    for (int i : {1, 2, 16, 5, 6, 27}) EXPECT_NEAR(Q[i], 0.0, 1e-12) << i;
    // The carrier's vertical translation carries the whole carrier subtree's weight.
    EXPECT_NEAR(Q[3], -g * sideMass(m, 0), 1e-9);
    EXPECT_NEAR(Q[7], -g * sideMass(m, 1), 1e-9);
    m->Trq_y = 37.5;
    double M1[N][N], Q1[N];
    massForces(m, M1, Q1);
    for (int i = 0; i < N; i++)
        EXPECT_NEAR(Q1[i] - Q[i], i == 15 ? 37.5 : i == 26 ? -37.5 : 0.0, 1e-12) << i;
}

// Each load reaches the rows of the coordinates that move its point, as the virtual work
// F . dP/dq + T . dw/dqp says: checked on the tire force and torque against differences of the
// wheel centre and rotation.
TEST(McPhersonDyn, TireLoadIsItsVirtualWork)
{
    tAxle a = makeAxle();
    tSuspMBS *m = a.m.get();
    std::mt19937 rng(5);
    randomState(m, rng, 1, 0);
    double M[N][N], Q0[N], Q1[N];
    massForces(m, M, Q0);
    const V3 F = {120, -340, 0}, T = {15, -40, 22};
    put(m->Side[0].Frc2WC, F);
    put(m->Side[0].Trq2WC, T);
    massForces(m, M, Q1);
    double q[N], qp[N] = {};
    for (int i = 0; i < N; i++) q[i] = *m->qPtr[i];
    const double h = 1e-6;
    for (int i = 0; i < N; i++) {
        V3 W[2];
        M3 R[2];
        for (int s = 0; s < 2; s++) {
            double qh[N];
            std::memcpy(qh, q, sizeof q);
            qh[i] += s == 0 ? -h : h;
            setState(m, qh, qp);
            Susp_McPherson_LEIF_MS_Kin_Calc(m);
            W[s] = v3(m->Side[0].t_0);
            R[s] = m3(m->Side[0].Tr2Fr0);
        }
        // Angular partial velocity from dR R^T.
        setState(m, q, qp);
        Susp_McPherson_LEIF_MS_Kin_Calc(m);
        const M3 R0 = m3(m->Side[0].Tr2Fr0);
        M3 dR;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) dR[r][c] = (R[1][r][c] - R[0][r][c]) / (2 * h);
        const M3 Wx = mul(dR, transp(R0));
        const V3 w = {Wx[2][1], Wx[0][2], Wx[1][0]};
        const double expect = dot(F, (1 / (2 * h)) * (W[1] - W[0])) + dot(T, w);
        EXPECT_NEAR(Q1[i] - Q0[i], expect, 1e-6) << i;
    }
}

TEST(McPhersonDyn, SystemMatrixOfTheStep)
{
    tAxle a = makeAxle();
    tSuspMBS *m = a.m.get();
    std::mt19937 rng(13);
    randomState(m, rng, 1, 1);
    // K and D of arbitrary values on their lower pattern (the cells the step reads).
    std::uniform_real_distribution<double> u(-1e4, 1e4);
    double M[N][N], Q[N];
    massForces(m, M, Q);
    for (int i = 0; i < N; i++)
        for (int j = 0; j <= i; j++)
            if (m->A[i * N + j] != 0 || i == j) {
                m->JacQ_q[i * N + j] = u(rng);
                m->JacQ_qp[i * N + j] = u(rng) * 1e-2;
            }
    // dt 0: A is M whatever K and D hold.
    double M0[N][N], Q0[N];
    massForces(m, M0, Q0);
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) EXPECT_EQ(M0[i][j], M[i][j]) << i << "," << j;
    const double dt = 2.5e-4, dano = 0.8, h = dano * dt;
    std::fill(std::begin(m->A), std::end(m->A), -7.0); // cells the step leaves stay
    Susp_McPherson_LEIF_MS_Kin_Calc(m);
    Susp_McPherson_LEIF_MS_Dyn_Calc(m, dt, dano);
    auto K = [&](int i, int j) { return i >= j ? m->JacQ_q[i * N + j] : m->JacQ_q[j * N + i]; };
    int cells = 0;
    for (int i = 0; i < N; i++) {
        double bi = Q[i];
        for (int j = 0; j < N; j++) bi += h * K(i, j) * *m->qpPtr[j];
        EXPECT_NEAR(m->b[i], bi, 1e-9 * (1 + std::fabs(bi))) << i;
        for (int j = 0; j < N; j++) {
            if (j > i || m->A[i * N + j] == -7.0) {
                EXPECT_EQ(m->A[i * N + j], -7.0);
                continue;
            }
            cells++;
            const double want = M[i][j] - h * (h * m->JacQ_q[i * N + j] + m->JacQ_qp[i * N + j]);
            EXPECT_NEAR(m->A[i * N + j], want, 1e-12 * (1 + std::fabs(want))) << i << "," << j;
        }
    }
    EXPECT_EQ(cells, 182);
    // The solution solves A qpp = b with A symmetric.
    for (int i = 0; i < N; i++) {
        double r = -m->b[i];
        for (int j = 0; j < N; j++) {
            const double Aij = j <= i ? m->A[i * N + j] : m->A[j * N + i];
            if (Aij != -7.0) r += Aij * *m->qppPtr[j];
        }
        EXPECT_NEAR(r, 0.0, 1e-8 * (1 + std::fabs(m->b[i]))) << i;
    }
}

// Without bushings and loads the carrier with all it carries falls freely at g.
TEST(McPhersonDyn, CarrierSubtreeFallsFreely)
{
    tAxle a = makeAxle();
    tSuspMBS *m = a.m.get();
    double M[N][N], Q[N];
    massForces(m, M, Q);
    for (int s = 0; s < 2; s++) {
        const int o = s == 0 ? 0 : 1;
        EXPECT_NEAR(*m->qppPtr[3 + 4 * o], -g, 1e-9);
        for (int i : {0, 1, 2, 8, 9, 10, 11, 12, 16, 17, 18})
            EXPECT_NEAR(*m->qppPtr[s == 0 ? i : i <= 3 ? i + 4 : i + 11], 0.0, 1e-9) << s << " " << i;
    }
}

// M is symmetric positive definite, 1/2 qp^T M qp is the kinetic energy that the bodies' own
// motion gives, and the velocity forces do no work against the mass matrix's change:
// qp^T Q_vel = -1/2 qp^T dM/dt qp.
TEST(McPhersonDyn, MassMatrixEnergyAndVelocityForces)
{
    tAxle a = makeAxle();
    tSuspMBS *m = a.m.get();
    std::mt19937 rng(17);
    for (int trial = 0; trial < 4; trial++) {
        randomState(m, rng, 1, 1);
        double q[N], qp[N];
        getState(m, q, qp);
        double M[N][N], Q[N], Q0[N], Mh[2][N][N], Qh[N];
        massForces(m, M, Q);
        // Cholesky: every pivot positive.
        ASSERT_EQ(choleskytest::positivePivots(N, [&](int i, int j) { return M[i][j]; }), N)
            << "trial " << trial;
        // Velocity forces: Q at the rates minus Q at rest.
        const double zero[N] = {};
        const double vy = m->StrRack.v_y;
        setState(m, q, zero);
        m->StrRack.v_y = 0;
        massForces(m, Mh[0], Q0);
        setState(m, q, qp);
        m->StrRack.v_y = vy;
        double work = 0, Mdot = 0;
        for (int i = 0; i < N; i++) work += qp[i] * (Q[i] - Q0[i]);
        const double h = 1e-6;
        for (int s = 0; s < 2; s++) {
            double qh[N];
            for (int i = 0; i < N; i++) qh[i] = q[i] + (s == 0 ? -h : h) * qp[i];
            setState(m, qh, qp);
            massForces(m, Mh[s], Qh);
        }
        for (int i = 0; i < N; i++)
            for (int j = 0; j < N; j++) Mdot += qp[i] * (Mh[1][i][j] - Mh[0][i][j]) / (2 * h) * qp[j];
        EXPECT_NEAR(work, -0.5 * Mdot, 1e-6 * (1 + std::fabs(Mdot))) << trial;
        setState(m, q, qp);
    }
}

// Centres of mass and rotations of every body of a side from the kinematics' outputs, with
// the body's mass (0 where it does not count) and the inertia entries that count.
struct tBodyPose {
    V3 c;
    M3 R;
    double m;
    V3 J;
};
std::vector<tBodyPose> bodyPoses(const tSuspMBS *m)
{
    std::vector<tBodyPose> v;
    for (int s = 0; s < 2; s++) {
        const tMcPhHalf &h = s == 0 ? m->L : m->R;
        const tMBSSide &sd = m->Side[s];
        auto diag = [](const tBdy &b) { return V3{b.I[0][0], b.I[1][1], b.I[2][2]}; };
        const V3 O = v3(h.WC.Vhcl2Carrier) + v3(h.WC.t);
        const M3 Rc = m3(h.WC.Tr2Fr0);
        const V3 J = O + mul(Rc, v3(h.WC.Carrier2Wishbn));
        const V3 K = O + mul(Rc, v3(h.WC.Carrier2StrRod));
        const V3 S = O + mul(Rc, v3(h.WC.Carrier2Damper) + h.Damp.t * col(h.Damp.TrDamp2Bdy, 1));
        const V3 B = v3(h.StbBar.Vhcl2StabiBar) + mul(m3(h.StbBar.Tr2Fr0), v3(h.StbBar.StBar2StLink));
        const V3 wj = diag(sd.Wheel);
        v.push_back({v3(sd.t_0), m3(sd.Tr2Fr0), sd.Wheel.mass, {wj[0], 0, wj[2]}});
        v.push_back({O, Rc, h.WC.Bdy.mass, diag(h.WC.Bdy)});
        v.push_back({S, m3(h.Damp.Tr2Fr0), h.Damp.Bdy.mass, diag(h.Damp.Bdy)});
        v.push_back({J - mul(m3(h.Wshb.Tr2Fr0), v3(h.Wshb.Wishbn2Carrier)), m3(h.Wshb.Tr2Fr0),
                     h.Wshb.Bdy.mass, diag(h.Wshb.Bdy)});
        v.push_back({K - mul(m3(h.StrRod.Tr2Fr0), v3(h.StrRod.StrRod2Carrier)),
                     m3(h.StrRod.Tr2Fr0), h.StrRod.Bdy.mass, diag(h.StrRod.Bdy)});
        v.push_back({B - mul(m3(h.StbLink.Tr2Fr0), v3(h.StbLink.StLink2StBar)),
                     m3(h.StbLink.Tr2Fr0), h.StbLink.Bdy.mass, diag(h.StbLink.Bdy)});
        v.push_back({v3(h.StbBar.Vhcl2StabiBar), m3(h.StbBar.Tr2Fr0), 0.0,
                     {0, diag(h.StbBar.Bdy)[1], 0}});
    }
    return v;
}

// 1/2 qp^T M qp is the bodies' kinetic energy, their velocities and angular velocities taken
// as differences of their poses along qp.
TEST(McPhersonDyn, KineticEnergyOfTheBodies)
{
    tAxle a = makeAxle();
    tSuspMBS *m = a.m.get();
    std::mt19937 rng(19);
    for (int trial = 0; trial < 3; trial++) {
        randomState(m, rng, 1, 1);
        double q[N], qp[N], M[N][N], Q[N];
        getState(m, q, qp);
        massForces(m, M, Q);
        const double T = axletest::kineticEnergy<N>(qp, M);
        const double h = 1e-6;
        std::vector<tBodyPose> pose[2];
        for (int s = 0; s < 2; s++) {
            double qh[N];
            for (int i = 0; i < N; i++) qh[i] = q[i] + (s == 0 ? -h : h) * qp[i];
            setState(m, qh, qp);
            Susp_McPherson_LEIF_MS_Kin_Calc(m);
            pose[s] = bodyPoses(m);
        }
        setState(m, q, qp);
        Susp_McPherson_LEIF_MS_Kin_Calc(m);
        const std::vector<tBodyPose> p0 = bodyPoses(m);
        double Tb = 0;
        for (size_t b = 0; b < p0.size(); b++) {
            const V3 v = (1 / (2 * h)) * (pose[1][b].c - pose[0][b].c);
            M3 dR;
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++) dR[r][c] = (pose[1][b].R[r][c] - pose[0][b].R[r][c]) / (2 * h);
            const M3 Wx = mul(dR, transp(p0[b].R));
            const V3 wb = mul(transp(p0[b].R), V3{Wx[2][1], Wx[0][2], Wx[1][0]});
            Tb += 0.5 * p0[b].m * dot(v, v);
            for (int k = 0; k < 3; k++) Tb += 0.5 * p0[b].J[k] * wb[k] * wb[k];
        }
        EXPECT_NEAR(T, Tb, 1e-6 * (1 + Tb)) << trial;
        EXPECT_GT(T, 0.0);
    }
}

// ---- Jacobian of the bushing forces ----

// The rule the Jacobian differentiates, from the kinematics' outputs alone: per bushing and
// axis, F = c e.Delta + k e.Deltadot with e the axis turning with the carrying body, and
// Q_i = -sum P_i F with P_i = e . dDelta/dq_i taken at the base state (held).
struct tBushEnds {
    const tBushing *b;
    const tMBSMarker *m1, *m2;
};
std::vector<tBushEnds> bushEnds(const tSuspMBS *m)
{
    std::vector<tBushEnds> v;
    for (const tMcPhHalf *h : {&m->L, &m->R}) {
        v.push_back({&h->BushTop, &h->Vhcl2Damp, &h->Damp.Damp2Vhcl});
        v.push_back({&h->BushWishF, &h->Wshb.Wishbn2VhclF, &h->Vhcl2WishF});
        v.push_back({&h->BushWishR, &h->Wshb.Wishbn2VhclR, &h->Vhcl2WishR});
        v.push_back({&h->BushStrRod, &h->StrRod.StrRod2StrRack, &h->StrRack2StrRod});
        v.push_back({&h->BushStLink, &h->StbLink.StLink2Carrier, &h->WC.Carrier2StLink});
    }
    return v;
}
// Axis a of a bushing, Delta and Deltadot at the present kinematics.
using bushtest::bushState;

TEST(McPhersonJacobi, EntriesAreDifferencesOfTheRuleWithPHeld)
{
    tAxle a = makeAxle();
    tSuspMBS *m = a.m.get();
    std::mt19937 rng(23);
    randomState(m, rng, 1, 1);
    std::fill(std::begin(m->JacQ_q), std::end(m->JacQ_q), 99.0);
    Susp_McPherson_LEIF_MS_Jacobi_Calc(m);
    // P held: at the base state by central differences of Delta.
    double Kfd[N][N], Dfd[N][N];
    bushtest::ruleDifferences<N>(m, bushEnds(m), Susp_McPherson_LEIF_MS_Kin_Calc, Kfd, Dfd);
    int cells = 0;
    for (int i = 0; i < N; i++)
        for (int j = 0; j <= i; j++) {
            const double K = m->JacQ_q[i * N + j], D = m->JacQ_qp[i * N + j];
            if (K == 99.0) { // left as it was: zero by the structure
                EXPECT_NEAR(Kfd[i][j], 0.0, 1e-3) << i << "," << j;
                continue;
            }
            cells++;
            EXPECT_NEAR(K, Kfd[i][j], 2e-5 * (1e3 + std::fabs(Kfd[i][j]))) << i << "," << j;
            EXPECT_NEAR(D, Dfd[i][j], 1e-5 * (1 + std::fabs(Dfd[i][j]))) << i << "," << j;
        }
    EXPECT_EQ(cells, 182);
}

TEST(McPhersonJacobi, DesignPositionByHand)
{
    tAxle a = makeAxle();
    tSuspMBS *m = a.m.get();
    Susp_McPherson_LEIF_MS_Jacobi_Calc(m);
    const tMcPhHalf &h = m->L;
    // K(0, 0): the top mount along the strut axis.
    const V3 u = col(h.Damp.TrDamp2Bdy, 1);
    double k00 = 0, d00 = 0;
    for (int ax = 0; ax < 3; ax++) {
        const double P = dot(col(h.BushTop.TrFrBush2Bdy, ax), u);
        k00 -= h.BushTop.Axis[ax].Stiff * P * P;
        d00 -= h.BushTop.k[ax] * P * P;
    }
    EXPECT_NEAR(m->JacQ_q[0], k00, 1e-9 * std::fabs(k00));
    EXPECT_NEAR(m->JacQ_qp[0], d00, 1e-9 * std::fabs(d00));
    // K(1, 1), K(2, 1): the five bushings' stiffness along x and y.
    double k11 = 0, k21 = 0;
    for (const tBushing *b : {&h.BushTop, &h.BushWishF, &h.BushWishR, &h.BushStrRod, &h.BushStLink})
        for (int ax = 0; ax < 3; ax++) {
            k11 -= b->Axis[ax].Stiff * b->TrFrBush2Bdy[0][ax] * b->TrFrBush2Bdy[0][ax];
            k21 -= b->Axis[ax].Stiff * b->TrFrBush2Bdy[1][ax] * b->TrFrBush2Bdy[0][ax];
        }
    EXPECT_NEAR(m->JacQ_q[1 * N + 1], k11, 1e-9 * std::fabs(k11));
    EXPECT_NEAR(m->JacQ_q[2 * N + 1], k21, 1e-9 * std::fabs(k11));
    // At rest K and D are -sum c P P^T and -sum k P P^T: K's diagonal not positive, and K, D
    // both vanish with every c and k zero.
    for (int i = 0; i < N; i++) {
        EXPECT_LE(m->JacQ_q[i * N + i], 0.0) << i;
        EXPECT_LE(m->JacQ_qp[i * N + i], 0.0) << i;
    }
    for (tMcPhHalf *s : {&m->L, &m->R})
        for (tBushing *b : {&s->BushTop, &s->BushWishF, &s->BushWishR, &s->BushStrRod, &s->BushStLink})
            for (int ax = 0; ax < 3; ax++) b->Axis[ax].Stiff = b->k[ax] = 0;
    Susp_McPherson_LEIF_MS_Jacobi_Calc(m);
    for (int i = 0; i < N * N; i++) {
        EXPECT_EQ(m->JacQ_q[i], 0.0);
        EXPECT_EQ(m->JacQ_qp[i], 0.0);
    }
}

// ---- motion ----

// The force elements of the tests: linear springs and dampers along the bushing axes of the
// design position (F = -c t - k v on the second end), so that the springs have the potential
// 1/2 c t^2 exactly; no rotational stiffness.
void bushingForces(tSuspMBS *m)
{
    for (const tBushEnds &e : bushEnds(m)) {
        tBushing *b = const_cast<tBushing *>(e.b);
        V3 F0 = {0, 0, 0};
        for (int ax = 0; ax < 3; ax++) {
            V3 ex, D, Dd;
            bushState(e, ax, ex, D, Dd);
            ex = col(b->TrFrBush2Bdy, ax);
            const double F = -b->Axis[ax].Stiff * dot(ex, D) - b->k[ax] * dot(ex, Dd);
            F0 = F0 + F * ex;
        }
        put(b->Frc_0, F0);
    }
}
// Potential energy of the linear bushings and of the weights.
double potential(tSuspMBS *m)
{
    double V = 0;
    for (const tBushEnds &e : bushEnds(m))
        for (int ax = 0; ax < 3; ax++) {
            V3 ex, D, Dd;
            bushState(e, ax, ex, D, Dd);
            ex = col(e.b->TrFrBush2Bdy, ax);
            V += 0.5 * e.b->Axis[ax].Stiff * dot(ex, D) * dot(ex, D);
        }
    // Centres of mass from the outputs: carrier, wheel, damper, wishbone, rod, link.
    for (int s = 0; s < 2; s++) {
        const tMcPhHalf &h = s == 0 ? m->L : m->R;
        const V3 O = v3(h.WC.Vhcl2Carrier) + v3(h.WC.t);
        const M3 Rc = m3(h.WC.Tr2Fr0);
        const V3 J = O + mul(Rc, v3(h.WC.Carrier2Wishbn));
        const V3 K = O + mul(Rc, v3(h.WC.Carrier2StrRod));
        const V3 S = O + mul(Rc, v3(h.WC.Carrier2Damper) + h.Damp.t * col(h.Damp.TrDamp2Bdy, 1));
        const V3 Wsh = J - mul(m3(h.Wshb.Tr2Fr0), v3(h.Wshb.Wishbn2Carrier));
        const V3 Rod = K - mul(m3(h.StrRod.Tr2Fr0), v3(h.StrRod.StrRod2Carrier));
        const V3 B = v3(h.StbBar.Vhcl2StabiBar) + mul(m3(h.StbBar.Tr2Fr0), v3(h.StbBar.StBar2StLink));
        const V3 Lk = B - mul(m3(h.StbLink.Tr2Fr0), v3(h.StbLink.StLink2StBar));
        V += g * (h.WC.Bdy.mass * O[2] + m->Side[s].Wheel.mass * m->Side[s].t_0[2] +
                  h.Damp.Bdy.mass * S[2] + h.Wshb.Bdy.mass * Wsh[2] + h.StrRod.Bdy.mass * Rod[2] +
                  h.StbLink.Bdy.mass * Lk[2]);
    }
    return V;
}
double energy(tSuspMBS *m)
{
    double M[N][N], Q[N];
    // Kinetic energy from the mass matrix (checked above), potential at the same kinematics.
    Susp_McPherson_LEIF_MS_Kin_Calc(m);
    const double V = potential(m);
    bushingForces(m);
    Susp_McPherson_LEIF_MS_Dyn_Calc(m, 0, 1);
    axletest::storedSystem<N>(m, M, Q);
    return axletest::kineticEnergy<N>(m, M) + V;
}
// Sub-steps of the linear-implicit Euler method with the test's force elements.
void run(tSuspMBS *m, double dt, int n)
{
    for (int s = 0; s < n; s++) {
        Susp_McPherson_LEIF_MS_Kin_Calc(m);
        bushingForces(m);
        Susp_McPherson_LEIF_MS_Dyn_Calc(m, dt, m->dano);
        axletest::advance<N>(m, dt);
    }
}


// Undamped, the energy drifts, and less when the step is halved.
TEST(McPhersonMotion, EnergyDriftShrinksWithTheStep)
{
    axletest::expectDriftShrinksAsTheStepHalves(1e-5, [](double dt) {
        tAxle a = makeAxle();
        tSuspMBS *m = a.m.get();
        for (const tBushEnds &e : bushEnds(m))
            for (int ax = 0; ax < 3; ax++) const_cast<tBushing *>(e.b)->k[ax] = 0;
        Susp_McPherson_LEIF_MS_Jacobi_Calc(m);
        std::mt19937 rng(29);
        randomState(m, rng, 0.2, 0.1);
        m->StrRack.t_y = m->StrRack.v_y = 0;
        const double E0 = energy(m);
        // Steps that resolve the stiffest bushing modes (about 2500 rad/s), whose energy the
        // implicit step damps at a rate proportional to the step.
        run(m, dt, static_cast<int>(0.01 / dt + 0.5));
        const double drift = std::fabs(energy(m) - E0);
        return drift;
    });
}

// Mirrored loads on the mirrored axle give mirrored motions: translations in y, angles about x
// and z change sign.
TEST(McPhersonMotion, MirroredDataMoveMirrored)
{
    tAxle a = makeAxle();
    tSuspMBS *m = a.m.get();
    Susp_McPherson_LEIF_MS_Jacobi_Calc(m);
    put(m->Side[0].Frc2WC, {300, 800, 0});
    put(m->Side[1].Frc2WC, {300, -800, 0});
    put(m->Side[0].Trq2WC, {40, -200, 30});
    put(m->Side[1].Trq2WC, {-40, -200, -30});
    m->Plung[0].Frc = m->Plung[1].Frc = 3500;
    run(m, 2.5e-4, 200);
    // Sign of each left coordinate's image on the right.
    const int sign[19] = {1, 1, -1, 1, 0, 0, 0, 0, -1, 1, -1, -1, -1, 1, -1, 1, -1, -1, 1};
    const int right[19] = {4, 5, 6, 7, -1, -1, -1, -1, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
    double moved = 0;
    for (int i = 0; i < 19; i++) {
        if (right[i] < 0) continue;
        const double l = *m->qPtr[i], r = *m->qPtr[right[i]];
        moved = std::max(moved, std::fabs(l));
        EXPECT_NEAR(r, sign[i] * l, 1e-9 + 1e-7 * std::fabs(l)) << i;
    }
    EXPECT_GT(moved, 1e-4);
}

// Two axles computed interleaved give what each gives alone: the work is per instance.
TEST(McPhersonMotion, InstancesDoNotShareWork)
{
    tAxle a = makeAxle(), b = makeAxle(), c = makeAxle();
    std::mt19937 rng(31);
    randomState(a.m.get(), rng, 1, 1);
    randomState(b.m.get(), rng, 1, 1);
    axletest::expectInstancesApart<N>(
        a.m.get(), b.m.get(), c.m.get(), McPherson_SetPointers, Susp_McPherson_LEIF_MS_Kin_Calc,
        [](tSuspMBS *m) { Susp_McPherson_LEIF_MS_Dyn_Calc(m, 1e-3, 1); });
}

// A non-finite value in one half reaches that half's accelerations, which the finiteness test
// of the caller must look at: the other half stays finite.
TEST(McPhersonMotion, NonFiniteLoadStaysInItsHalf)
{
    tAxle a = makeAxle();
    tSuspMBS *m = a.m.get();
    axletest::expectNonFiniteLoadSeen(m, [m] {
        Susp_McPherson_LEIF_MS_Kin_Calc(m);
        Susp_McPherson_LEIF_MS_Dyn_Calc(m, 1e-3, 1);
    }, McPherson_AccelFinite, 5, [] {});
}

TEST(McPhersonMotion, StepAllocatesNothing)
{
    tAxle a = makeAxle();
    tSuspMBS *m = a.m.get();
    axletest::expectStepAllocatesNothing([m] {
        Susp_McPherson_LEIF_MS_Kin_Calc(m);
        Susp_McPherson_LEIF_MS_Dyn_Calc(m, 1e-3, 1);
    });
}

// The log of the system: a title, then per coordinate the lower triangle of A, qpp and b.
TEST(McPhersonMotion, LogPrintsTheSystem)
{
    tAxle a = makeAxle();
    tSuspMBS *m = a.m.get();
    Susp_McPherson_LEIF_MS_Jacobi_Calc(m);
    Susp_McPherson_LEIF_MS_Kin_Calc(m);
    Susp_McPherson_LEIF_MS_Dyn_Calc(m, 1e-3, 1);
    m->A[N - 1] = 999; // above the diagonal: never printed
    for (const char *title : {"start", static_cast<const char *>(nullptr)})
        axletest::expectSystemLog<N>(Susp_McPherson_LEIF_Log_AnB, title, m);
}

TEST(McPhersonMotion, EmptyEntryPointsChangeNothing)
{
    tAxle a = makeAxle();
    tSuspMBS *m = a.m.get();
    Susp_McPherson_LEIF_MS_Kin_Calc(m);
    axletest::expectRecordUnchanged(m, [m] {
        Susp_McPherson_MV_Kin_Calc(m);
        Susp_McPherson_MV_Dyn_Calc(m);
        Susp_McPherson_MV_Fr1_Tr2Fr0_Calc();
        Susp_McPherson_LEIF_MS_Fr1_Tr2Fr0_Calc();
        Susp_McPherson_Log_AnB();
    });
}

// ---- model check ----

TEST(McPhersonCheck, RefusesWhatTheEquationsCannotRun)
{
    char msg[256];
    {
        tAxle a = makeAxle();
        EXPECT_EQ(McPherson_CheckModel(a.m.get(), msg, sizeof msg), 0) << msg;
    }
    {
        // A massless wishbone: its block's pivot would be zero.
        tAxle a = makeAxle();
        putBdy(a.m->L.Wshb.Bdy, 0, {0, 0, 0});
        EXPECT_EQ(McPherson_CheckModel(a.m.get(), msg, sizeof msg), -1);
        EXPECT_NE(std::string(msg).find("Wishbone L"), std::string::npos) << msg;
    }
    {
        tAxle a = makeAxle();
        putBdy(a.m->R.StrRod.Bdy, 0, {0, 0, 0});
        EXPECT_EQ(McPherson_CheckModel(a.m.get(), msg, sizeof msg), -1);
        EXPECT_NE(std::string(msg).find("SteerRod R"), std::string::npos) << msg;
    }
    {
        // A damper axis along x leaves its frame undefined: refused whether the frame came
        // out orthonormal or as what a failed normalisation leaves.
        const double alongX[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
        const double nan = std::nan("");
        const double broken[3][3] = {{nan, 1, nan}, {nan, 0, nan}, {nan, 0, nan}};
        for (const double(*T)[3] : {alongX, broken}) {
            tAxle a = makeAxle();
            std::memcpy(a.m->R.Damp.TrDamp2Bdy, T, sizeof a.m->R.Damp.TrDamp2Bdy);
            EXPECT_EQ(McPherson_CheckModel(a.m.get(), msg, sizeof msg), -1);
            EXPECT_NE(std::string(msg).find("Damper R"), std::string::npos) << msg;
        }
    }
}

} // namespace
