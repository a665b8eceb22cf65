// The equations of the twist-beam axle with bushed trailing arms on a small hand-made axle:
// velocities the exact derivatives of the positions with the arms translated, the twist beam's
// kinematics, mass matrix and forces where the arm translations are zero, the mass matrix and
// the loads by hand, the exact Jacobian against central differences of the bushing laws and by
// hand, free fall, energy, mirror symmetry, per-instance work and the printout.
#include "vehicle/generated/TwistBeamExtend_LEIF_MS_IF.h"

#include "tests/vehicle/generated/AxleTest_Util.h"
#include "tests/vehicle/generated/BushJacobi_TestUtil.h"
#include "tests/vehicle/generated/MV_TestUtil.h"
#include "tests/vehicle/generated/TwistBeamExtend_TestAxle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace mvtest;
using namespace tbxtest;
constexpr int N = TwistBeamExtend_nQ, NT = TwistBeam_nQ;
using axletest::getState;
using axletest::setState;

// Cells counted from 1.
double &cell(double *a, int i, int j)
{
    return a[(i - 1) * N + j - 1];
}
bool isTranslation(int i)
{
    return i <= 8;
}
void randomState(tSuspTwistBeamExtend *m, std::mt19937 &rng, double qs, double qps,
                 bool armsMove = true)
{
    std::uniform_real_distribution<double> u(-1, 1);
    double q[N], qp[N];
    for (int i = 0; i < N; i++) {
        const bool arm = i >= 3 && i <= 8;
        const double on = arm && !armsMove ? 0.0 : 1.0;
        q[i] = on * qs * u(rng) * (isTranslation(i) ? 0.02 : 0.1);
        qp[i] = on * qps * u(rng) * (isTranslation(i) ? 0.3 : 2.0);
    }
    setState(m, q, qp);
}

// Every marker the kinematics writes.
std::vector<const tMBSMarker *> markers(const tSuspTwistBeamExtend *m)
{
    std::vector<const tMBSMarker *> v;
    for (const tTbxHalf *h : {&m->L, &m->R}) {
        for (const tMBSMarker *mk :
             {&h->TrlArm.TrlArm2Vhcl, &h->TrlArm.TrlArmBush2TorsBeam, &h->TorsBeam2TrlArm,
              &h->WC.Carrier2Spring, &h->WC.Carrier2Damper, &h->Vhcl2TrlArm})
            v.push_back(mk);
    }
    v.push_back(&m->Side[0].Wheel2Plung);
    v.push_back(&m->Side[1].Wheel2Plung);
    return v;
}
double totalMass(const tSuspTwistBeamExtend *m)
{
    double s = m->TorsBeam.Bdy.mass;
    for (int k = 0; k < 2; k++) {
        const tTbxHalf &h = k == 0 ? m->L : m->R;
        s += h.TrlArm.Bdy.mass + h.WC.Bdy.mass + m->Side[k].Wheel.mass;
    }
    return s;
}
double sideMass(const tSuspTwistBeamExtend *m, int s)
{
    const tTbxHalf &h = s == 0 ? m->L : m->R;
    return h.TrlArm.Bdy.mass + h.WC.Bdy.mass + m->Side[s].Wheel.mass;
}
// M (full, symmetric) and Q of the state: the step with dt 0 leaves them in A and b.
void massForces(tSuspTwistBeamExtend *m, double M[N][N], double Q[N])
{
    Susp_TwistBeamExtend_LEIF_MS_Kin_Calc(m);
    Susp_TwistBeamExtend_LEIF_MS_Dyn_Calc(m, 0, 1);
    axletest::storedSystem<N>(m, M, Q);
}

// ---- kinematics ----

// Translated arms on a turning beam: every marker's velocity is the central difference of its
// position (the beam's turning carries the translation too), the design points at q = 0.
TEST(TwistBeamExtendKin, DesignPointsAndVelocityIsTheDifferenceOfPosition)
{
    tAxleX x = makeAxleX();
    tSuspTwistBeamExtend *m = x.m.get();
    Susp_TwistBeamExtend_LEIF_MS_Kin_Calc(m);
    for (int s = 0; s < 2; s++) {
        const tTbxHalf &h = s == 0 ? m->L : m->R;
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(m->Side[s].t_0[k], x.twb.p[s].W[k], 1e-15);
            EXPECT_NEAR(h.TrlArm.TrlArmBush2TorsBeam.t_0[k], x.twb.p[s].Jb[k], 1e-15);
            EXPECT_NEAR(h.TorsBeam2TrlArm.t_0[k], x.twb.p[s].Jb[k], 1e-15);
        }
    }
    std::mt19937 rng(3);
    for (int c = 0; c < 3; c++) {
        randomState(m, rng, 3, 1);
        double q[N], qp[N];
        getState(m, q, qp);
        if (c == 0) // the beam's angles alone move, under translated arms
            for (int i = 0; i < N; i++)
                if (i < 9 || i > 11) qp[i] = 0;
        setState(m, q, qp);
        Susp_TwistBeamExtend_LEIF_MS_Kin_Calc(m);
        std::vector<V3> v0;
        for (const tMBSMarker *mk : markers(m)) v0.push_back(v3(mk->v_0));
        // The arm's joint point: beam reference + R_TB (TrsBeam2TrlArm + t).
        const M3 RTB = mul(rotZ(q[9]), mul(rotX(q[10]), rotY(q[11])));
        const V3 J = v3(m->Vhcl2TorsBeam) + V3{q[0], q[1], q[2]} +
                     mul(RTB, v3(m->TorsBeam.TrsBeam2TrlArm[0]) + V3{q[3], q[4], q[5]});
        const M3 RA = mul(RTB, mul(rotZ(q[12]), mul(rotY(q[13]), rotX(q[14]))));
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) EXPECT_NEAR(m->L.TrlArm.Tr2Fr0[i][j], RA[i][j], 1e-14);
        const V3 P = J + mul(RA, v3(m->L.TrlArm.TrlArmBush2TorsBeam.rel) -
                                     v3(m->L.TrlArm.TrlArm2TrsBeam));
        for (int k = 0; k < 3; k++) EXPECT_NEAR(m->L.TrlArm.TrlArmBush2TorsBeam.t_0[k], P[k], 1e-14);
        const double h = 1e-6;
        std::vector<V3> tp, tm;
        for (int sgn = -1; sgn <= 1; sgn += 2) {
            double qh[N];
            for (int i = 0; i < N; i++) qh[i] = q[i] + sgn * h * qp[i];
            setState(m, qh, qp);
            Susp_TwistBeamExtend_LEIF_MS_Kin_Calc(m);
            for (const tMBSMarker *mk : markers(m)) (sgn < 0 ? tm : tp).push_back(v3(mk->t_0));
        }
        setState(m, q, qp);
        for (size_t k = 0; k < v0.size(); k++)
            for (int e = 0; e < 3; e++)
                EXPECT_NEAR(v0[k][e], (tp[k][e] - tm[k][e]) / (2 * h), 1e-7) << k << " " << c;
        if (c == 0) { // the turning beam moves the translated arm's points by more than that
            const V3 d = (1 / (2 * h)) * (tp[1] - tm[1]);
            EXPECT_GT(std::fabs(d[0]) + std::fabs(d[1]) + std::fabs(d[2]), 1e-3);
        }
    }
}

// ---- the twist beam where the arm translations are zero ----

// The twist beam's state of the same beam and angles (extend coordinates 9..19 as its 3..13).
int twbIndex(int i)
{
    return i <= 2 ? i : i >= 9 ? i - 6 : -1;
}
void copyToTwistBeam(tSuspTwistBeamExtend *m, tSuspTwistBeam *t)
{
    for (int i = 0; i < N; i++)
        if (twbIndex(i) >= 0) {
            *t->qPtr[twbIndex(i)] = *m->qPtr[i];
            *t->qpPtr[twbIndex(i)] = *m->qpPtr[i];
        }
}
// The same loads on both: tires, plungers, spring and damper lines, vehicle bushings, toes.
void sameLoads(tSuspTwistBeamExtend *m, tSuspTwistBeam *t, std::mt19937 &rng)
{
    std::uniform_real_distribution<double> u(-1, 1);
    for (int s = 0; s < 2; s++) {
        tTbxHalf &h = s == 0 ? m->L : m->R;
        tTwbHalf &th = s == 0 ? t->L : t->R;
        for (int k = 0; k < 3; k++) {
            m->Side[s].Frc2WC[k] = t->Side[s].Frc2WC[k] = k < 2 ? 2000 * u(rng) : 0;
            m->Side[s].Trq2WC[k] = t->Side[s].Trq2WC[k] = 300 * u(rng);
            h.Lines.SpringFrc2Carrier[k] = th.Lines.SpringFrc2Carrier[k] = 3000 * u(rng);
            h.Lines.DampFrc2Carrier[k] = th.Lines.DampFrc2Carrier[k] = 1000 * u(rng);
            h.TrlArm.Bush2Vhcl.Frc_0[k] = th.TrlArm.Bush2Vhcl.Frc_0[k] = 1500 * u(rng);
            h.TrlArm.Bush2Vhcl.Trq_0[k] = th.TrlArm.Bush2Vhcl.Trq_0[k] = 100 * u(rng);
            th.TrlArm.Trq2TorsBeam[k] = 0;
        }
        m->Plung[s].Frc = t->Plung[s].Frc = 4000 * (1 + u(rng));
        h.WC.Trq2TrailArm[2] = th.WC.Trq2TrailArm[2] = 50 * u(rng);
    }
}

TEST(TwistBeamExtendTwistBeam, ZeroArmTranslationsGiveTheTwistBeamsKinematicsMassAndForces)
{
    tAxleX x = makeAxleX();
    tSuspTwistBeamExtend *m = x.m.get();
    tSuspTwistBeam *t = x.twb.m.get();
    std::mt19937 rng(7);
    for (int c = 0; c < 3; c++) {
        randomState(m, rng, 2, 1, false);
        copyToTwistBeam(m, t);
        sameLoads(m, t, rng);
        double M[N][N], Q[N], MT[NT][NT], QT[NT];
        massForces(m, M, Q);
        Susp_TwistBeam_LEIF_MS_Kin_Calc(t);
        Susp_TwistBeam_LEIF_MS_Dyn_Calc(t, 0, 1);
        axletest::storedSystem<NT>(t, MT, QT);
        for (int s = 0; s < 2; s++) {
            const tTbxHalf &h = s == 0 ? m->L : m->R;
            const tTwbHalf &th = s == 0 ? t->L : t->R;
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(m->Side[s].t_0[k], t->Side[s].t_0[k], 1e-15);
                EXPECT_NEAR(h.TrlArm.TrlArm2Vhcl.v_0[k], th.TrlArm.TrlArm2Vhcl.v_0[k], 1e-14);
                EXPECT_NEAR(h.WC.Carrier2Damper.v_0[k], th.WC.Carrier2Damper.v_0[k], 1e-14);
                for (int j = 0; j < 3; j++)
                    EXPECT_NEAR(m->Side[s].Tr2Fr0[k][j], t->Side[s].Tr2Fr0[k][j], 1e-15);
            }
        }
        for (int i = 0; i < N; i++) {
            if (twbIndex(i) < 0) continue;
            EXPECT_NEAR(Q[i], QT[twbIndex(i)], 1e-9 * (1 + std::fabs(QT[twbIndex(i)]))) << i;
            for (int j = 0; j < N; j++)
                if (twbIndex(j) >= 0) {
                    EXPECT_NEAR(M[i][j], MT[twbIndex(i)][twbIndex(j)], 1e-12) << i << "," << j;
                }
        }
    }
}

// ---- the system by hand ----

TEST(TwistBeamExtendDyn, MassMatrixAndSystemEntriesByHand)
{
    tAxleX x = makeAxleX();
    tSuspTwistBeamExtend *m = x.m.get();
    Susp_TwistBeamExtend_LEIF_MS_Jacobi_Calc(m);
    double M[N][N], Q0[N];
    massForces(m, M, Q0);
    const double mL = sideMass(m, 0), mR = sideMass(m, 1), mt = totalMass(m);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(M[k][k], mt, 1e-12);
        for (int r = 0; r < 3; r++) {
            EXPECT_NEAR(M[3 + k][r], k == r ? mL : 0.0, 1e-12);
            EXPECT_NEAR(M[3 + k][3 + r], k == r ? mL : 0.0, 1e-12);
            EXPECT_NEAR(M[6 + k][r], k == r ? mR : 0.0, 1e-12);
            EXPECT_NEAR(M[6 + k][6 + r], k == r ? mR : 0.0, 1e-12);
        }
    }
    // At rest without loads: gravity alone; its yaw moment is 0.
    EXPECT_EQ(Q0[0], 0.0);
    EXPECT_NEAR(Q0[1], 0.0, 1e-12);
    EXPECT_NEAR(Q0[2], -gA * mt, 1e-11);
    EXPECT_NEAR(Q0[9], 0.0, 1e-12);
    // Single loads: the toe torque on entry 16 alone, the plunger on entry 3 by itself (its
    // lever turns the angles too); the arm-beam bushing's torque on the arm's angles only, its
    // force nowhere on the beam's translations, at a deflected state.
    std::mt19937 rng(11);
    randomState(m, rng, 2, 0);
    massForces(m, M, Q0);
    tBushing &bl = m->L.TrlArm.Bush2TorsBeam;
    struct tLoad {
        double *at;
        std::vector<int> reach; // entries (from 1) it may change; the first by dB
        double dB;
    } loads[] = {{&m->L.WC.Trq2TrailArm[2], {16}, -1},
                 {&m->R.WC.Trq2TrailArm[2], {20}, -1},
                 {&m->Plung[0].Frc, {3, 4, 5, 6, 10, 11, 12, 13, 14, 15, 16}, 1},
                 {&m->L.TrlArm.Trq2TorsBeam[0], {13, 14, 15}, NAN},
                 {&m->L.TrlArm.Trq2TorsBeam[2], {13, 14, 15}, NAN},
                 {&bl.Frc_0[1], {4, 5, 6, 10, 11, 12, 13, 14, 15}, NAN}};
    for (const tLoad &l : loads) {
        double Q[N];
        *l.at = 1;
        massForces(m, M, Q);
        *l.at = 0;
        int moved = 0;
        for (int i = 1; i <= N; i++) {
            const double d = Q[i - 1] - Q0[i - 1];
            const bool may = std::find(l.reach.begin(), l.reach.end(), i) != l.reach.end();
            if (!may) {
                EXPECT_NEAR(d, 0.0, 1e-11) << l.reach[0] << " entry " << i;
            }
            if (i == l.reach[0] && !std::isnan(l.dB)) {
                EXPECT_NEAR(d, l.dB, 1e-12);
            }
            moved += may && std::fabs(d) > 1e-6;
        }
        EXPECT_GE(moved, 1) << l.reach[0];
    }
    // The step: with dt or dano 0 A is M; else A = M - c (c K + D), the carrier rows left of
    // the diagonal M whatever dt and dano.
    for (auto [dt, dano] : {std::pair{0.0, 0.6}, std::pair{1e-3, 0.0}}) {
        Susp_TwistBeamExtend_LEIF_MS_Kin_Calc(m);
        Susp_TwistBeamExtend_LEIF_MS_Dyn_Calc(m, dt, dano);
        for (int i = 0; i < N; i++)
            for (int j = 0; j <= i; j++) EXPECT_EQ(m->A[i * N + j], M[i][j]) << i << "," << j;
    }
    Susp_TwistBeamExtend_LEIF_MS_Kin_Calc(m);
    Susp_TwistBeamExtend_LEIF_MS_Dyn_Calc(m, 2e-3, 0.6);
    int changed = 0;
    for (int i : {16, 20})
        for (int j = 1; j < i; j++) EXPECT_EQ(cell(m->A, i, j), M[i - 1][j - 1]) << i << "," << j;
    for (int i = 1; i <= N; i++) changed += cell(m->A, i, i) != M[i - 1][i - 1];
    EXPECT_EQ(changed, N);
    // The 49 unwritten lower cells and the upper triangle stay 0.
    int zeros = 0;
    for (int i = 1; i <= N; i++)
        for (int j = 1; j <= N; j++) zeros += cell(m->A, i, j) == 0.0;
    EXPECT_GE(zeros, 49 + N * (N - 1) / 2);
}

// ---- Jacobian ----

// The bushings' linear law with their axes turning with the arm (turning) or held at the
// design (not), force on the second end into Frc_0; the toe torques and the beam bushings'
// torsion per arm angle by their laws.
void bushingForces(tSuspTwistBeamExtend *m, bool turning)
{
    for (tTbxHalf *h : {&m->L, &m->R})
        for (int u = 0; u < 2; u++) {
            tBushing &b = u == 0 ? h->TrlArm.Bush2Vhcl : h->TrlArm.Bush2TorsBeam;
            const tMBSMarker &p = u == 0 ? h->TrlArm.TrlArm2Vhcl : h->TrlArm.TrlArmBush2TorsBeam;
            const tMBSMarker &o = u == 0 ? h->Vhcl2TrlArm : h->TorsBeam2TrlArm;
            const V3 d = v3(p.t_0) - v3(o.t_0), dd = v3(p.v_0) - v3(o.v_0);
            const M3 B = turning ? mul(m3(h->TrlArm.Tr2Fr0), m3(b.TrFrBush2Bdy)) : m3(b.TrFrBush2Bdy);
            put(b.Frc_0, bushtest::axisForce(b, B, d, dd));
            put(b.Trq_0, {0, 0, 0});
        }
    for (tTbxHalf *h : {&m->L, &m->R}) {
        const tBushing &b = h->TrlArm.Bush2TorsBeam;
        for (int k = 0; k < 3; k++)
            h->TrlArm.Trq2TorsBeam[k] = b.cT[k] * h->TrlArm.r_zyx[k] + b.kT[k] * h->TrlArm.rv_zyx[k];
        h->WC.Trq2TrailArm[0] = h->WC.Trq2TrailArm[1] = 0;
        h->WC.Trq2TrailArm[2] = h->WC.cT * (h->WC.r_z + h->WC.r0) + h->WC.kT * h->WC.rv_z;
    }
}
void elasticQ(tSuspTwistBeamExtend *m, double Q[N])
{
    Susp_TwistBeamExtend_LEIF_MS_Kin_Calc(m);
    bushingForces(m, true);
    Susp_TwistBeamExtend_LEIF_MS_Dyn_Calc(m, 0, 1);
    for (int i = 0; i < N; i++) Q[i] = m->b[i];
}
void massless(tSuspTwistBeamExtend *m)
{
    for (tBdy *b : {&m->TorsBeam.Bdy, &m->L.TrlArm.Bdy, &m->R.TrlArm.Bdy, &m->L.WC.Bdy,
                    &m->R.WC.Bdy, &m->Side[0].Wheel, &m->Side[1].Wheel})
        putBdy(*b, 0, {0, 0, 0});
}

// At random moving, deflected states the kept cells are the central differences of Q in q and
// qp, every other cell on or below the diagonal zero in them too; two calls give the same 274.
TEST(TwistBeamExtendJacobi, ExactEntriesAreDifferencesOfTheLaws)
{
    tAxleX x = makeAxleX();
    tSuspTwistBeamExtend *m = x.m.get();
    massless(m);
    m->L.WC.r0 = 0.02; // a preload changes no cell
    std::mt19937 rng(17);
    for (int c = 0; c < 3; c++) {
        randomState(m, rng, 2, 1);
        Susp_TwistBeamExtend_LEIF_MS_Jacobi_Calc(m);
        double K0[N * N], D0[N * N];
        std::memcpy(K0, m->JacQ_q, sizeof K0);
        std::memcpy(D0, m->JacQ_qp, sizeof D0);
        Susp_TwistBeamExtend_LEIF_MS_Jacobi_Calc(m);
        EXPECT_EQ(std::memcmp(K0, m->JacQ_q, sizeof K0), 0);
        EXPECT_EQ(std::memcmp(D0, m->JacQ_qp, sizeof D0), 0);
        axletest::expectJacobianIsTheLoadsDifferences<N>(m, elasticQ, c);
    }
}

TEST(TwistBeamExtendJacobi, CarrierDesignStateAndRankOneByHand)
{
    tAxleX x = makeAxleX();
    tSuspTwistBeamExtend *m = x.m.get();
    auto K = [&](int i, int j) { return cell(m->JacQ_q, i, j); };
    auto D = [&](int i, int j) { return cell(m->JacQ_qp, i, j); };
    // The toe cells in every state.
    m->L.WC.cT = 777;
    m->L.WC.kT = 7;
    m->R.WC.cT = 555;
    std::mt19937 rng(19);
    for (int c = 0; c < 3; c++) {
        if (c > 0) randomState(m, rng, 2, 1);
        Susp_TwistBeamExtend_LEIF_MS_Jacobi_Calc(m);
        EXPECT_EQ(K(16, 16), -777.0);
        EXPECT_EQ(D(16, 16), -7.0);
        EXPECT_EQ(K(20, 20), -555.0);
    }
    // At the design state every bushing cell of K is D's with the stiffnesses as dampings.
    double q0[N] = {}, qp0[N] = {};
    setState(m, q0, qp0);
    for (tTbxHalf *h : {&m->L, &m->R}) h->WC.cT = h->WC.kT = 0;
    Susp_TwistBeamExtend_LEIF_MS_Jacobi_Calc(m);
    double K0[N * N];
    std::memcpy(K0, m->JacQ_q, sizeof K0);
    for (tTbxHalf *h : {&m->L, &m->R})
        for (tBushing *b : {&h->TrlArm.Bush2Vhcl, &h->TrlArm.Bush2TorsBeam})
            for (int ax = 0; ax < 3; ax++) {
                b->k[ax] = b->Axis[ax].Stiff;
                b->kT[ax] = b->cT[ax];
            }
    Susp_TwistBeamExtend_LEIF_MS_Jacobi_Calc(m);
    for (int i = 0; i < N * N; i++) EXPECT_NEAR(K0[i], m->JacQ_qp[i], 1e-9 * 6e6) << i;
    // One bushing with its x damping alone: D is the rank-one -k g g^T at a moving state.
    for (tTbxHalf *h : {&m->L, &m->R})
        for (tBushing *b : {&h->TrlArm.Bush2Vhcl, &h->TrlArm.Bush2TorsBeam})
            for (int ax = 0; ax < 3; ax++) b->k[ax] = b->kT[ax] = 0;
    m->L.TrlArm.Bush2TorsBeam.k[0] = 800;
    randomState(m, rng, 2, 1);
    Susp_TwistBeamExtend_LEIF_MS_Jacobi_Calc(m);
    int nonzero = 0;
    for (int i = 1; i <= N; i++) {
        EXPECT_LE(D(i, i), 0.0);
        for (int j = 1; j <= i; j++) {
            EXPECT_NEAR(D(i, j) * D(i, j), D(i, i) * D(j, j), 1e-9 * 800 * 800) << i << "," << j;
            nonzero += D(i, j) != 0;
        }
    }
    EXPECT_GT(nonzero, 10);
    // The beam's translations do not deflect the arm-beam bushing; its right cells stay 0.
    for (int i = 1; i <= 3; i++) EXPECT_NEAR(D(i, i), 0.0, 1e-9);
    for (int i = 17; i <= 20; i++) EXPECT_EQ(D(i, i), 0.0);
}

// ---- motion ----

// Potential of the design-axis bushings, the toe springs and the weights, plus the kinetic
// energy of the stored mass matrix.
double energy(tSuspTwistBeamExtend *m)
{
    double M[N][N], Q[N];
    massForces(m, M, Q);
    double V = 0;
    for (int s = 0; s < 2; s++) {
        const tTbxHalf &h = s == 0 ? m->L : m->R;
        for (int u = 0; u < 2; u++) {
            const tBushing &b = u == 0 ? h.TrlArm.Bush2Vhcl : h.TrlArm.Bush2TorsBeam;
            const tMBSMarker &p = u == 0 ? h.TrlArm.TrlArm2Vhcl : h.TrlArm.TrlArmBush2TorsBeam;
            const tMBSMarker &o = u == 0 ? h.Vhcl2TrlArm : h.TorsBeam2TrlArm;
            const V3 d = v3(p.t_0) - v3(o.t_0);
            for (int ax = 0; ax < 3; ax++) {
                const double e = dot(col(b.TrFrBush2Bdy, ax), d);
                V += 0.5 * b.Axis[ax].Stiff * e * e;
            }
        }
        V += 0.5 * h.WC.cT * h.WC.r_z * h.WC.r_z;
        const tBdy *bd[3] = {&h.TrlArm.Bdy, &h.WC.Bdy, &m->Side[s].Wheel};
        const double z[3] = {h.TrlArm.TrlArm2Vhcl.t_0[2] -
                                 mul(m3(h.TrlArm.Tr2Fr0), v3(h.TrlArm.TrlArm2Vhcl.rel))[2],
                             h.WC.Carrier2Spring.t_0[2] -
                                 mul(m3(h.WC.Tr2Fr0), v3(h.WC.Carrier2Spring.rel))[2],
                             m->Side[s].t_0[2]};
        for (int k = 0; k < 3; k++) V += gA * bd[k]->mass * z[k];
    }
    V += gA * m->TorsBeam.Bdy.mass * (m->Vhcl2TorsBeam[2] + m->TorsBeam.t[2]);
    return V + axletest::kineticEnergy<N>(m, M);
}
void run(tSuspTwistBeamExtend *m, double dt, int n)
{
    for (int s = 0; s < n; s++) {
        Susp_TwistBeamExtend_LEIF_MS_Kin_Calc(m);
        bushingForces(m, false);
        Susp_TwistBeamExtend_LEIF_MS_Dyn_Calc(m, dt, m->dano);
        axletest::advance<N>(m, dt);
    }
}

TEST(TwistBeamExtendMotion, FreeFallWithoutElementsAndDefiniteMass)
{
    tAxleX x = makeAxleX();
    tSuspTwistBeamExtend *m = x.m.get();
    std::mt19937 rng(2);
    randomState(m, rng, 2, 0);
    double M[N][N], Q[N];
    massForces(m, M, Q);
    EXPECT_TRUE(choleskytest::positiveDefinite(N, [&](int i, int j) { return M[i][j]; }));
    Susp_TwistBeamExtend_LEIF_MS_Kin_Calc(m);
    Susp_TwistBeamExtend_LEIF_MS_Dyn_Calc(m, 1e-3, 0.6);
    for (int i = 0; i < N; i++) EXPECT_NEAR(*m->qppPtr[i], i == 2 ? -gA : 0.0, 1e-9) << i;
    EXPECT_EQ(TwistBeamExtend_AccelFinite(m), 1);
    axletest::expectSolvesStoredSystem<N>(m);
}

// Undamped, with conservative elements (bushings along their design axes, toe springs) and the
// step's weight at a half (its least damping), the energy keeps to the order of the step and
// drifts less as the step halves, translated arms on a moving beam included.
TEST(TwistBeamExtendMotion, EnergyDriftShrinksWithTheStep)
{
    axletest::expectDriftShrinksAsTheStepHalves(2e-5, [](double dt) {
        tAxleX x = makeAxleX();
        tSuspTwistBeamExtend *m = x.m.get();
        for (tTbxHalf *h : {&m->L, &m->R}) {
            // The per-axis torsion law is not a potential's: without it.
            tBushing &bb = h->TrlArm.Bush2TorsBeam;
            for (int ax = 0; ax < 3; ax++)
                h->TrlArm.Bush2Vhcl.k[ax] = bb.k[ax] = bb.cT[ax] = bb.kT[ax] = 0;
            h->WC.kT = 0;
        }
        m->dano = 0.5;
        Susp_TwistBeamExtend_LEIF_MS_Jacobi_Calc(m);
        std::mt19937 rng(29);
        randomState(m, rng, 0.2, 0.1);
        const double E0 = energy(m);
        run(m, dt, static_cast<int>(0.01 / dt + 0.5));
        const double drift = std::fabs(energy(m) - E0);
        EXPECT_LT(drift, 1e-4 * E0);
        return drift;
    });
}

// Mirrored data from a mirrored state stay mirrored: the beam's y, z and x angles stay 0, the
// right arm's y translation, z and x angles and carrier angle are the left's negated.
TEST(TwistBeamExtendMotion, MirroredDataMoveMirrored)
{
    tAxleX x = makeAxleX();
    tSuspTwistBeamExtend *m = x.m.get();
    Susp_TwistBeamExtend_LEIF_MS_Jacobi_Calc(m);
    const double armT[3] = {1e-3, -2e-3, 1.5e-3}, armTv[3] = {0.02, 0.01, -0.03};
    const double armR[4] = {0.02, -0.04, 0.05, 0.01}, armRv[4] = {0.5, 0.4, -0.2, 0.3};
    const double sT[3] = {1, -1, 1}, sR[4] = {-1, 1, -1, -1};
    double q[N] = {0.01, 0, -0.02}, qp[N] = {0.1, 0, 0.2};
    q[11] = 0.03;
    qp[11] = -0.3;
    for (int k = 0; k < 3; k++) {
        q[3 + k] = armT[k];
        q[6 + k] = sT[k] * armT[k];
        qp[3 + k] = armTv[k];
        qp[6 + k] = sT[k] * armTv[k];
    }
    for (int k = 0; k < 4; k++) {
        q[12 + k] = armR[k];
        q[16 + k] = sR[k] * armR[k];
        qp[12 + k] = armRv[k];
        qp[16 + k] = sR[k] * armRv[k];
    }
    setState(m, q, qp);
    m->Side[0].Frc2WC[0] = m->Side[1].Frc2WC[0] = 300;
    m->Side[0].Frc2WC[1] = 200;
    m->Side[1].Frc2WC[1] = -200;
    run(m, 1e-4, 200);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(*m->qPtr[6 + k], sT[k] * *m->qPtr[3 + k], 1e-12) << k;
        EXPECT_GT(std::fabs(*m->qPtr[3 + k] - armT[k]), 1e-7) << k; // it moved
    }
    for (int k = 0; k < 4; k++) EXPECT_NEAR(*m->qPtr[16 + k], sR[k] * *m->qPtr[12 + k], 1e-12) << k;
    for (int i : {1, 9, 10}) EXPECT_NEAR(*m->qPtr[i], 0.0, 1e-12) << i;
}

TEST(TwistBeamExtendMotion, InstancesDoNotShareWork)
{
    tAxleX a = makeAxleX(), b = makeAxleX(), c = makeAxleX();
    std::mt19937 r1(1), r2(2);
    randomState(a.m.get(), r1, 1, 1);
    randomState(b.m.get(), r2, 1, 1);
    for (tSuspTwistBeamExtend *m : {a.m.get(), b.m.get()}) Susp_TwistBeamExtend_LEIF_MS_Jacobi_Calc(m);
    axletest::expectInstancesApart<N>(a.m.get(), b.m.get(), c.m.get(), TwistBeamExtend_SetPointers,
                                      Susp_TwistBeamExtend_LEIF_MS_Kin_Calc,
                                      [](tSuspTwistBeamExtend *m) {
                                          Susp_TwistBeamExtend_LEIF_MS_Dyn_Calc(m, 1e-3, 0.6);
                                      });
}

// ---- printout, empty entry point, model check ----

TEST(TwistBeamExtendLog, PrintsTheLowerTriangleRowByRow)
{
    tAxleX x = makeAxleX();
    tSuspTwistBeamExtend *m = x.m.get();
    Susp_TwistBeamExtend_LEIF_MS_Jacobi_Calc(m);
    Susp_TwistBeamExtend_LEIF_MS_Kin_Calc(m);
    Susp_TwistBeamExtend_LEIF_MS_Dyn_Calc(m, 1e-3, 1);
    m->A[N - 1] = 999; // above the diagonal: never printed
    for (const char *title : {"start", static_cast<const char *>(nullptr)}) {
        const std::vector<std::string> lines =
            axletest::expectSystemLog<N>(Susp_TwistBeamExtend_LEIF_Log_AnB, title, m);
        // Each row as printed in full: row 0 A[0][0] and 19 zeros, row 19 its twenty values.
        ASSERT_EQ(lines.size(), static_cast<size_t>(N + 1));
    }
    axletest::expectRecordUnchanged(m, [] { Susp_TwistBeamExtend_LEIF_MS_Fr1_Tr2Fr0_Calc(); });
}

TEST(TwistBeamExtendCheck, RefusesAMasslessCarrierOnAMasslessWheel)
{
    tAxleX x = makeAxleX();
    tSuspTwistBeamExtend *m = x.m.get();
    char msg[200];
    EXPECT_EQ(TwistBeamExtend_CheckModel(m, msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "");
    putBdy(m->R.WC.Bdy, 0, {0, 0, 0});
    putBdy(m->Side[1].Wheel, 0, {0, 0, 0});
    EXPECT_EQ(TwistBeamExtend_CheckModel(m, msg, sizeof msg), -1);
    EXPECT_STREQ(msg, "CarrierR: no mass or inertia moves with its coordinate 19");
}

} // namespace
