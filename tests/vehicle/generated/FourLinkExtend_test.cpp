// The subframe four-link axle's equations on a small hand-made axle: the Jacobian's cells by
// hand (a lower wishbone's bushing, a stabilizer link, a trailing arm, a turned mount), against
// central differences of the force laws, at rest and moving, and with the sides' data swapped;
// weights, the stabilizer torque and the power of the inertia terms of the step; free fall, the
// model check and the printout.
#include "vehicle/generated/FourLinkExtend_LEIF_MS_IF.h"

#include "tests/vehicle/generated/AxleTest_Util.h"
#include "tests/vehicle/generated/BushJacobi_TestUtil.h"
#include "tests/vehicle/generated/FourLinkExtend_TestAxle.h"
#include "tests/vehicle/generated/MV_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace flxtest {
namespace {

constexpr int N = FourLinkExtend_nQ;

using axletest::getState;
using axletest::setState;

double &Jq(tSuspFourLinkExt *m, int i, int j)
{
    return m->JacQ_q[i * N + j];
}
double &Jqp(tSuspFourLinkExt *m, int i, int j)
{
    return m->JacQ_qp[i * N + j];
}

bool isTranslation(int i)
{
    return i < 9;
}
void randomState(tSuspFourLinkExt *m, std::mt19937 &rng, double qs, double qps)
{
    axletest::randomCoordinates<N>(m, rng, qs, qps, isTranslation, 0.01, 0.05);
}

// The seventeen bodies.
std::vector<tBdy *> bodies(tSuspFourLinkExt *m)
{
    std::vector<tBdy *> b = {&m->Subfrm.Bdy};
    for (int s = 0; s < 2; s++) {
        tFLHalf &h = (s == 0 ? m->L : m->R).H;
        for (tBdy *x : {&m->Side[s].Wheel, &h.WC.Bdy, &h.WishLow.Bdy, &h.WishUpp.Bdy, &h.TrlArm.Bdy,
                        &h.StrRod.Bdy, &h.StbLink.Bdy, &h.StbBar.Bdy})
            b.push_back(x);
    }
    return b;
}
void massless(tSuspFourLinkExt *m)
{
    for (tBdy *b : bodies(m)) putBdy(*b, 0, {0, 0, 0});
}
// Every bushing and pivot spring without stiffness and damping.
void noElements(tSuspFourLinkExt *m)
{
    for (tFLExtHalf *h : {&m->L, &m->R}) {
        for (int k = 0; k < 7; k++) {
            tBushing *b = bushOf(*h, k);
            for (int ax = 0; ax < 3; ax++) b->Axis[ax].Stiff = b->k[ax] = 0;
        }
        h->H.TrlArm.cT = h->H.TrlArm.kT = 0;
    }
}
void setBush(tBushing &b, V3 c, V3 k)
{
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) b.TrFrBush2Bdy[i][j] = i == j;
        b.Axis[i].Stiff = c[i];
        b.k[i] = k[i];
    }
}

// The force laws the Jacobian differentiates: each bushing's axis forces c d + k w (d, w the
// first end's point and velocity from the second's on the axes turning with its body) left on
// the second end in its slot, in the bushing's axes; the pivots' cT r_z + kT rv_z.
void bushingForces(tSuspFourLinkExt *m)
{
    for (tFLExtHalf *x : {&m->L, &m->R}) {
        tFLHalf *h = &x->H;
        const bool onWC = m->StLinkBushFrcOnWC != 0;
        const struct {
            tBushing *b;
            const tMBSMarker *m1, *m2;
            double *slot;
        } e[7] = {{&h->WishLow.Bush2Vhcl, &h->WishLow.WishLow2Vhcl, &h->Vhcl2WishLow, h->WishLow.Bush2Vhcl.Frc},
                  {&h->WishUpp.Bush2Vhcl, &h->WishUpp.Link2Vhcl, &h->Vhcl2WishUpp, h->WishUpp.Bush2Vhcl.Frc},
                  {&h->TrlArm.Bush2Vhcl, &h->TrlArm.TrlArm2Vhcl, &h->Vhcl2TrlArm, h->TrlArm.Bush2Vhcl.Frc},
                  {&h->StrRod.Bush2Vhcl, &h->StrRod.Link2Vhcl, &h->Vhcl2StrRod, h->StrRod.Bush2Vhcl.Frc},
                  {&h->StbLink.Bush, &h->StbLink.StLink,
                   onWC ? &h->WC.Carrier2StLink : &h->WishLow.WishLow2StLink,
                   onWC ? h->StLinkBush2WC : h->StLinkBush2WishLow},
                  {&x->BushSubF, &x->SubF2Vhcl, &x->Vhcl2SubF, x->BushSubF.Frc},
                  {&x->BushSubR, &x->SubR2Vhcl, &x->Vhcl2SubR, x->BushSubR.Frc}};
        for (double *s : {h->StLinkBush2WC, h->StLinkBush2WishLow})
            for (int k = 0; k < 6; k++) s[k] = 0;
        for (const auto &y : e) {
            const V3 d = v3(y.m1->t_0) - v3(y.m2->t_0), dd = v3(y.m1->v_0) - v3(y.m2->v_0);
            const M3 S = mul(m3(y.m1->Tr2Fr0), m3(y.b->TrFrBush2Bdy));
            put(y.slot, mul(transp(S), bushtest::axisForce(*y.b, S, d, dd)));
            for (int k = 0; k < 3; k++) y.b->Trq[k] = 0;
        }
        h->TrlArm.Trq2WC[2] = h->TrlArm.cT * h->TrlArm.r_z + h->TrlArm.kT * h->TrlArm.rv_z;
    }
}
// Q of the laws alone (the bodies massless): b of a step without time.
void elasticQ(tSuspFourLinkExt *m, double Q[N])
{
    Susp_FourLinkExtend_LEIF_MS_Kin_Calc(m);
    bushingForces(m);
    Susp_FourLinkExtend_LEIF_MS_Dyn_Calc(m, 0, 1);
    for (int i = 0; i < N; i++) Q[i] = m->b[i];
}
// dQ_i/dq_j (rate 0) or dQ_i/dqp_j (rate 1) by central differences at the record's state.
void diffQ(tSuspFourLinkExt *m, int rate, double dQ[N][N])
{
    axletest::elasticDifferences<N>(m, rate, dQ, elasticQ);
}
double largest(const double *J)
{
    double big = 0;
    for (int i = 0; i < N * N; i++) big = std::max(big, std::fabs(J[i]));
    return big;
}

// ---- Jacobian ----

// The left lower wishbone's bushing alone: the worked cells, then the subframe point 0.01 m
// towards -x (the weights held: -48 000 where the law's derivative is -48 500), then the
// carrier turning at 1 rad/s.
TEST(FourLinkExtendJacobi, LowerWishboneBushingByHand)
{
    tAxle a = makeAxle();
    tSuspFourLinkExt *m = a.m.get();
    massless(m);
    noElements(m);
    tFLHalf &h = m->L.H;
    setBush(h.WishLow.Bush2Vhcl, {1e6, 2e6, 3e6}, {100, 200, 300});
    put(h.WC.Carrier2WishLow, {0.05, 0.3, -0.1});
    put(h.WishLow.WishLow2Carrier, {0.1, -0.05, 0.05});
    setMarker(h.WishLow.WishLow2Vhcl, {0.15, 0.05, -0.05});
    const V3 pA = v3(h.WC.Vhcl2Carrier) + V3{0.1, 0.4, -0.2};
    setMarker(h.Vhcl2WishLow, pA - v3(m->Subfrm.Vhcl2Sub));
    Susp_FourLinkExtend_LEIF_MS_Jacobi_Calc(m);
    const struct {
        int i, j;
        double v;
    } rest[] = {{0, 0, -1e6},       {1, 1, -2e6},       {2, 2, -3e6},        {1, 0, 0},
                {2, 0, 0},          {2, 1, 0},          {22, 0, 4e5},        {22, 1, -2e5},
                {22, 6, -4e5},      {22, 7, 2e5},       {22, 9, -5e4},       {22, 10, -2e4},
                {22, 11, -4e4},     {22, 22, -1.8e5},   {23, 1, -4e5},       {23, 2, -1.2e6},
                {23, 22, -4e4},     {23, 23, -5.6e5},   {24, 22, -8e4},      {24, 23, 1.2e5},
                {24, 24, -7e4}};
    for (const auto &c : rest) {
        EXPECT_NEAR(Jq(m, c.i, c.j), c.v, 1e-6) << c.i << "," << c.j;
        EXPECT_NEAR(Jqp(m, c.i, c.j), c.v * 1e-4, 1e-9) << c.i << "," << c.j;
    }
    const std::vector<double> K0(m->JacQ_q, m->JacQ_q + N * N), D0(m->JacQ_qp, m->JacQ_qp + N * N);

    h.Vhcl2WishLow.rel[0] -= 0.01;
    Susp_FourLinkExtend_LEIF_MS_Jacobi_Calc(m);
    const struct {
        int i, j;
        double v;
    } moved[] = {{22, 22, -1.78e5}, {23, 22, -3.6e4}, {24, 24, -6.7e4}, {22, 9, -4.8e4},
                 {23, 9, -1.6e4},   {23, 11, 4.8e4},  {24, 11, -3.2e4}};
    for (const auto &c : moved) EXPECT_NEAR(Jq(m, c.i, c.j), c.v, 1e-6) << c.i << "," << c.j;
    for (int i = 22; i <= 24; i++)
        for (int j : {0, 1, 2, 6, 7, 8}) EXPECT_EQ(Jq(m, i, j), K0[i * N + j]) << i << "," << j;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j <= i; j++) EXPECT_EQ(Jq(m, i, j), K0[i * N + j]);
    for (int i : {0, 1, 2, 22, 23, 24})
        for (int j = 0; j <= i; j++) EXPECT_EQ(Jqp(m, i, j), D0[i * N + j]) << i << "," << j;
    double dQ[N][N];
    diffQ(m, 0, dQ);
    EXPECT_NEAR(dQ[22][9], -4.85e4, 1) << "the law's derivative keeps the turning lever";

    const std::vector<double> K1(m->JacQ_q, m->JacQ_q + N * N);
    *m->qpPtr[22] = 1;
    Susp_FourLinkExtend_LEIF_MS_Jacobi_Calc(m);
    EXPECT_NEAR(Jq(m, 22, 9) - K1[22 * N + 9], -4, 1e-6);
    EXPECT_NEAR(Jq(m, 22, 10) - K1[22 * N + 10], -4, 1e-6);
    EXPECT_NEAR(Jq(m, 22, 11) - K1[22 * N + 11], 2, 1e-6);
    EXPECT_NEAR(Jq(m, 22, 22), K1[22 * N + 22], 1e-6);
}

// The left stabilizer link's bushing alone, a vertical link of length l under a bar lever b
// along x, either end: the cells of the lever arms.
TEST(FourLinkExtendJacobi, StabilizerLinkByHand)
{
    const double l = 0.2, b = 0.25;
    const V3 c = {1e5, 2e5, 3e5}, k = {10, 20, 30};
    for (int onWC : {1, 0}) {
        tAxle a = makeAxle();
        tSuspFourLinkExt *m = a.m.get();
        noElements(m);
        m->StLinkBushFrcOnWC = onWC;
        tFLHalf &h = m->L.H;
        setBush(h.StbLink.Bush, c, k);
        put(h.StbBar.StBar2StLink, {b, 0, 0});
        put(h.StbLink.StLink2StBar, {0, 0, l / 2});
        setMarker(h.StbLink.StLink, {0, 0, -l / 2});
        const V3 p = v3(m->Subfrm.Vhcl2Sub) + v3(h.StbBar.Vhcl2StabiBar) + V3{b, 0, -l};
        setMarker(h.WC.Carrier2StLink, p - v3(h.WC.Vhcl2Carrier));
        setMarker(h.WishLow.WishLow2StLink, p - v3(h.WC.Vhcl2Carrier) - v3(h.WC.Carrier2WishLow) +
                                                v3(h.WishLow.WishLow2Carrier));
        Susp_FourLinkExtend_LEIF_MS_Jacobi_Calc(m);
        for (int rate = 0; rate < 2; rate++) {
            const double *J = rate ? m->JacQ_qp : m->JacQ_q;
            const V3 s = rate ? k : c;
            const struct {
                int i, j;
                double v;
            } want[] = {{19, 19, -s[0] * l * l}, {20, 20, -s[1] * l * l},
                        {21, 21, -(s[0] * l * l + s[2] * b * b)},
                        {21, 19, -s[0] * l * l}, {20, 19, 0}, {21, 20, 0},
                        {19, 0, -s[0] * l},      {21, 0, -s[0] * l}, {19, 6, s[0] * l},
                        {20, 1, s[1] * l},       {21, 2, -s[2] * b}, {21, 8, s[2] * b}};
            for (const auto &w : want)
                EXPECT_NEAR(J[w.i * N + w.j], w.v, 1e-9 * s[2])
                    << (rate ? "D(" : "K(") << w.i << "," << w.j << ") on WC " << onWC;
        }
    }
}

// A trailing arm's bushing along the axle's axes and its pivot: J(15, 15) = -(c_x D_y^2 +
// c_y D_x^2) - cT, D the arm's pivot-to-bushing vector; the pivot alone reaches only (15, 15)
// and (31, 31).
TEST(FourLinkExtendJacobi, TrailingArmByHand)
{
    tAxle a = makeAxle();
    tSuspFourLinkExt *m = a.m.get();
    noElements(m);
    tFLHalf &h = m->L.H;
    h.TrlArm.cT = 1000;
    h.TrlArm.kT = 10;
    m->R.H.TrlArm.cT = 700;
    m->R.H.TrlArm.kT = 7;
    Susp_FourLinkExtend_LEIF_MS_Jacobi_Calc(m);
    for (int i = 0; i < N; i++)
        for (int j = 0; j <= i; j++) {
            const double want = i != j ? 0 : i == 15 ? -1000 : i == 31 ? -700 : 0;
            EXPECT_EQ(Jq(m, i, j), want) << i << "," << j;
            EXPECT_EQ(Jqp(m, i, j), want / 100) << i << "," << j;
        }
    setBush(h.TrlArm.Bush2Vhcl, {3e5, 4e5, 5e5}, {30, 40, 50});
    Susp_FourLinkExtend_LEIF_MS_Jacobi_Calc(m);
    const V3 D = v3(h.TrlArm.TrlArm2Vhcl.rel) - v3(h.TrlArm.TrlArm2Carrier);
    EXPECT_NEAR(Jq(m, 15, 15), -(3e5 * D[1] * D[1] + 4e5 * D[0] * D[0]) - 1000, 1e-7);
    EXPECT_NEAR(Jqp(m, 15, 15), -(30 * D[1] * D[1] + 40 * D[0] * D[0]) - 10, 1e-11);
    EXPECT_NEAR(Jq(m, 15, 0), -3e5 * -D[1], 1e-7) << "a_x e_x: the x axis' weight";
}

// One mount turning with the subframe's yaw: J(6, 6) = -(c_x cos^2 + c_y sin^2).
TEST(FourLinkExtendJacobi, TurnedMountByHand)
{
    tAxle a = makeAxle();
    tSuspFourLinkExt *m = a.m.get();
    noElements(m);
    setBush(m->L.BushSubF, {1e6, 3e5, 2e5}, {100, 30, 20});
    const double psi = 0.4, cs = std::cos(psi), sn = std::sin(psi);
    *m->qPtr[FLX_qSubfrm_r] = psi;
    Susp_FourLinkExtend_LEIF_MS_Jacobi_Calc(m);
    EXPECT_NEAR(Jq(m, 6, 6), -(1e6 * cs * cs + 3e5 * sn * sn), 1e-6);
    EXPECT_NEAR(Jqp(m, 6, 6), -(100 * cs * cs + 30 * sn * sn), 1e-12);
    EXPECT_NEAR(Jq(m, 7, 6), -(1e6 - 3e5) * cs * sn, 1e-6);
}

// At the design position at rest, either end of the link bushings: every cell is the central
// difference of the laws both ways (both blocks symmetric), the cells outside the pattern are 0,
// and the stiffness block is the damping block of the stiffness data.
TEST(FourLinkExtendJacobi, DesignPositionIsTheLawsDerivativeAndSymmetric)
{
    for (int onWC : {1, 0}) {
        tAxle a = makeAxle();
        tSuspFourLinkExt *m = a.m.get();
        massless(m);
        m->StLinkBushFrcOnWC = onWC;
        Susp_FourLinkExtend_LEIF_MS_Jacobi_Calc(m);
        const double bigK = largest(m->JacQ_q), bigD = largest(m->JacQ_qp);
        for (int rate = 0; rate < 2; rate++) {
            double dQ[N][N];
            diffQ(m, rate, dQ);
            const double *J = rate ? m->JacQ_qp : m->JacQ_q;
            const double tol = 2e-7 * (rate ? bigD : bigK);
            for (int i = 0; i < N; i++)
                for (int j = 0; j <= i; j++) {
                    EXPECT_NEAR(J[i * N + j], dQ[i][j], tol) << rate << ": " << i << "," << j;
                    EXPECT_NEAR(J[i * N + j], dQ[j][i], tol) << rate << ": " << j << "," << i;
                }
        }
        for (int i = 0; i < N; i++)
            for (int j = i + 1; j < N; j++) EXPECT_EQ(Jq(m, i, j), 0.0);
        for (auto [i, j] : {std::pair{37, 21}, {41, 15}, {43, 31}, {31, 15}, {25, 9}, {38, 22}})
            EXPECT_TRUE(Jq(m, i, j) == 0.0 && Jqp(m, i, j) == 0.0) << i << "," << j;
        const std::vector<double> K(m->JacQ_q, m->JacQ_q + N * N);
        for (tFLExtHalf *x : {&m->L, &m->R}) {
            for (int k = 0; k < 7; k++) {
                tBushing *b = bushOf(*x, k);
                for (int ax = 0; ax < 3; ax++) b->k[ax] = b->Axis[ax].Stiff;
            }
            x->H.TrlArm.kT = x->H.TrlArm.cT;
        }
        Susp_FourLinkExtend_LEIF_MS_Jacobi_Calc(m);
        for (int i = 0; i < N * N; i++) EXPECT_NEAR(m->JacQ_qp[i], K[i], 1e-12 * bigK) << i;
    }
}

// Moving and deflected: the damping block is the rates' derivative of the laws in every cell,
// the translation columns of the stiffness block their coordinates' derivative; the rates change
// exactly the stiffness cells of the angle columns (254 with the link bushings on the lower
// wishbones, 236 on the carriers) and no damping cell.
TEST(FourLinkExtendJacobi, MovingStateRateTermsAndDifferences)
{
    for (int onWC : {0, 1}) {
        tAxle a = makeAxle();
        tSuspFourLinkExt *m = a.m.get();
        massless(m);
        m->StLinkBushFrcOnWC = onWC;
        std::mt19937 rng(41 + onWC);
        randomState(m, rng, 1, 1);
        double q[N], qp[N], zero[N] = {};
        getState(m, q, qp);
        Susp_FourLinkExtend_LEIF_MS_Jacobi_Calc(m);
        const double bigK = largest(m->JacQ_q), bigD = largest(m->JacQ_qp);
        double dQ[N][N], dQp[N][N];
        diffQ(m, 0, dQ);
        diffQ(m, 1, dQp);
        for (int i = 0; i < N; i++)
            for (int j = 0; j <= i; j++) {
                EXPECT_NEAR(Jqp(m, i, j), dQp[i][j], 2e-7 * bigD) << i << "," << j;
                if (isTranslation(j)) {
                    EXPECT_NEAR(Jq(m, i, j), dQ[i][j], 2e-7 * bigK) << i << "," << j;
                }
            }

        setState(m, zero, qp);
        Susp_FourLinkExtend_LEIF_MS_Jacobi_Calc(m);
        const std::vector<double> K(m->JacQ_q, m->JacQ_q + N * N), D(m->JacQ_qp, m->JacQ_qp + N * N);
        setState(m, zero, zero);
        Susp_FourLinkExtend_LEIF_MS_Jacobi_Calc(m);
        int changed = 0, inTranslation = 0;
        for (int i = 0; i < N; i++)
            for (int j = 0; j <= i; j++)
                if (K[i * N + j] != Jq(m, i, j)) {
                    changed++;
                    inTranslation += isTranslation(j);
                }
        EXPECT_EQ(changed, onWC ? 236 : 254);
        EXPECT_EQ(inTranslation, 0);
        EXPECT_EQ(std::memcmp(D.data(), m->JacQ_qp, sizeof m->JacQ_qp), 0);
    }
}

// The sides' data swapped give the sides' cells, loads and accelerations swapped (the subframe's
// its own).
TEST(FourLinkExtendJacobi, SwappedSidesSwapTheCells)
{
    auto side = [](int i) {
        return i < 3 ? i + 3 : i < 6 ? i - 3 : i < 9 || i > 40 ? i : i < 25 ? i + 16 : i - 16;
    };
    tAxle a = makeAxle(), b = makeAxle();
    tSuspFourLinkExt *ma = a.m.get(), *mb = b.m.get();
    ma->L.H.TrlArm.cT = 123; // the sides differ
    ma->R.BushSubR.Axis[1].Stiff = 7e5;
    std::mt19937 rng(5);
    randomState(ma, rng, 1, 1);
    *mb = *ma;
    std::swap(mb->L, mb->R);
    std::swap(mb->Side[0], mb->Side[1]);
    std::swap(mb->Plung[0], mb->Plung[1]);
    FourLinkExtend_SetPointers(mb);
    double q[N], qp[N], qs[N], qps[N];
    getState(ma, q, qp);
    for (int i = 0; i < N; i++) {
        qs[side(i)] = q[i];
        qps[side(i)] = qp[i];
    }
    setState(mb, qs, qps);
    Susp_FourLinkExtend_LEIF_MS_Jacobi_Calc(ma);
    Susp_FourLinkExtend_LEIF_MS_Jacobi_Calc(mb);
    const double big = largest(ma->JacQ_q);
    for (int i = 0; i < N; i++)
        for (int j = 0; j <= i; j++) {
            const int r = std::max(side(i), side(j)), c = std::min(side(i), side(j));
            EXPECT_NEAR(Jq(mb, r, c), Jq(ma, i, j), 1e-12 * big) << i << "," << j;
            EXPECT_NEAR(Jqp(mb, r, c), Jqp(ma, i, j), 1e-12 * big) << i << "," << j;
        }
    // The step with the laws' loads: b and the accelerations swapped alike.
    for (tSuspFourLinkExt *x : {ma, mb}) {
        Susp_FourLinkExtend_LEIF_MS_Kin_Calc(x);
        bushingForces(x);
        x->Trq_y = 25;
        Susp_FourLinkExtend_LEIF_MS_Dyn_Calc(x, 1e-3, 0.6);
    }
    mb->Trq_y = -25; // the torque is the left half's
    Susp_FourLinkExtend_LEIF_MS_Dyn_Calc(mb, 1e-3, 0.6);
    for (int i = 0; i < N; i++) {
        EXPECT_NEAR(mb->b[side(i)], ma->b[i], 1e-9 * (1 + std::fabs(ma->b[i]))) << i;
        EXPECT_NEAR(*mb->qppPtr[side(i)], *ma->qppPtr[i], 1e-7 * (1 + std::fabs(*ma->qppPtr[i])))
            << i;
    }
}

// ---- the step ----

// At rest without loads b is the weight: the sides' six masses in rows 2 and 5, the subframe's
// five in row 8, nothing in the horizontal translations and the yaw angles; the stabilizer
// torque reaches rows 21 and 37 alone, about the axle's y.
TEST(FourLinkExtendDyn, WeightsAndStabilizerTorqueByHand)
{
    tAxle a = makeAxle();
    tSuspFourLinkExt *m = a.m.get();
    Susp_FourLinkExtend_LEIF_MS_Kin_Calc(m);
    Susp_FourLinkExtend_LEIF_MS_Dyn_Calc(m, 0, 1);
    auto sideMass = [](const tSuspFourLinkExt *x, int s) {
        const tFLHalf &h = (s == 0 ? x->L : x->R).H;
        return x->Side[s].Wheel.mass + h.WC.Bdy.mass + h.WishLow.Bdy.mass + h.WishUpp.Bdy.mass +
               h.TrlArm.Bdy.mass + h.StrRod.Bdy.mass;
    };
    const double subMass = m->Subfrm.Bdy.mass + m->L.H.StbBar.Bdy.mass + m->R.H.StbBar.Bdy.mass +
                           m->L.H.StbLink.Bdy.mass + m->R.H.StbLink.Bdy.mass;
    EXPECT_NEAR(m->b[2], -gAxle * sideMass(m, 0), 1e-10);
    EXPECT_NEAR(m->b[5], -gAxle * sideMass(m, 1), 1e-10);
    EXPECT_NEAR(m->b[8], -gAxle * subMass, 1e-10);
    for (int i : {0, 1, 3, 4, 6, 7, 22, 38, 41}) EXPECT_EQ(m->b[i], 0.0) << i;

    for (double psi : {0.0, 0.3}) {
        double q[N] = {}, qp[N] = {};
        q[FLX_qSubfrm_r] = psi;
        q[FLX_qSubfrm_r + 2] = psi / 2;
        setState(m, q, qp);
        m->Trq_y = 0;
        Susp_FourLinkExtend_LEIF_MS_Kin_Calc(m);
        Susp_FourLinkExtend_LEIF_MS_Dyn_Calc(m, 0, 1);
        const std::vector<double> b0(m->b, m->b + N);
        m->Trq_y = 40;
        Susp_FourLinkExtend_LEIF_MS_Dyn_Calc(m, 0, 1);
        const double R11 = m->Subfrm.Tr2Fr0[1][1];
        EXPECT_NEAR(R11, psi == 0 ? 1 : std::cos(psi) * std::cos(psi / 2), 1e-15);
        for (int i = 0; i < N; i++) {
            const double want = i == 21 ? 40 * R11 : i == 37 ? -40 * R11 : 0;
            EXPECT_NEAR(m->b[i] - b0[i], want, 1e-12) << i << " psi " << psi;
        }
    }
}

// The inertia terms do no work against the mass matrix's rate: qp' Q_vel = -1/2 qp' M' qp.
TEST(FourLinkExtendDyn, InertiaTermsPowerBalance)
{
    tAxle a = makeAxle();
    tSuspFourLinkExt *m = a.m.get();
    std::mt19937 rng(9);
    randomState(m, rng, 3, 1);
    double q[N], qp[N], zero[N] = {};
    getState(m, q, qp);
    auto system = [&](const double *qq, const double *rr, double M[N][N], double Q[N]) {
        setState(m, qq, rr);
        Susp_FourLinkExtend_LEIF_MS_Kin_Calc(m);
        Susp_FourLinkExtend_LEIF_MS_Dyn_Calc(m, 0, 1);
        axletest::storedSystem<N>(m, M, Q);
    };
    static double M[N][N], Mm[N][N], Mp[N][N];
    double Q[N], Q0[N], Qx[N];
    system(q, qp, M, Q);
    system(q, zero, M, Q0);
    const double h = 1e-6;
    double qm[N], qpl[N];
    for (int i = 0; i < N; i++) {
        qm[i] = q[i] - h * qp[i];
        qpl[i] = q[i] + h * qp[i];
    }
    system(qm, zero, Mm, Qx);
    system(qpl, zero, Mp, Qx);
    double power = 0, mdot = 0, scale = 0;
    for (int i = 0; i < N; i++) {
        power += qp[i] * (Q[i] - Q0[i]);
        scale += std::fabs(qp[i] * (Q[i] - Q0[i]));
        for (int j = 0; j < N; j++) mdot += qp[i] * (Mp[i][j] - Mm[i][j]) / (2 * h) * qp[j];
    }
    EXPECT_GT(scale, 1.0);
    EXPECT_NEAR(power, -0.5 * mdot, 1e-6 * scale);
}

// Without elements every body falls: from rest in any position the translations' accelerations
// are -g along z, every angle's 0.
TEST(FourLinkExtendDyn, FreeFallWithoutElements)
{
    tAxle a = makeAxle();
    tSuspFourLinkExt *m = a.m.get();
    std::mt19937 rng(3);
    randomState(m, rng, 3, 0);
    Susp_FourLinkExtend_LEIF_MS_Kin_Calc(m);
    Susp_FourLinkExtend_LEIF_MS_Dyn_Calc(m, 1e-3, 0.6);
    for (int i = 0; i < N; i++) {
        const double want = i == 2 || i == 5 || i == 8 ? -gAxle : 0;
        EXPECT_NEAR(*m->qppPtr[i], want, 1e-9) << i;
    }
    EXPECT_EQ(FourLinkExtend_AccelFinite(m), 1);
    // The solution of the stored system is the step's; a sub-step allocates nothing.
    std::vector<double> qpp(N);
    for (int i = 0; i < N; i++) qpp[i] = *m->qppPtr[i];
    FourLinkExtend_Solve(m);
    for (int i = 0; i < N; i++) EXPECT_EQ(*m->qppPtr[i], qpp[i]) << i;
    axletest::expectStepAllocatesNothing([m] {
        Susp_FourLinkExtend_LEIF_MS_Kin_Calc(m);
        Susp_FourLinkExtend_LEIF_MS_Dyn_Calc(m, 1e-3, 0.6);
    });
}

// Two instances stepped interleaved keep their work apart: the hand-over of the kinematics to
// the dynamics lies in each record.
TEST(FourLinkExtendDyn, InstancesDoNotShareWork)
{
    tAxle a = makeAxle(), b = makeAxle(), c = makeAxle();
    std::mt19937 rng(31);
    randomState(a.m.get(), rng, 1, 1);
    randomState(b.m.get(), rng, 1, 1);
    Susp_FourLinkExtend_LEIF_MS_Jacobi_Calc(a.m.get());
    axletest::expectInstancesApart<N>(a.m.get(), b.m.get(), c.m.get(), FourLinkExtend_SetPointers,
                                      Susp_FourLinkExtend_LEIF_MS_Kin_Calc, [](tSuspFourLinkExt *m) {
                                          Susp_FourLinkExtend_LEIF_MS_Dyn_Calc(m, 1e-3, 0.6);
                                      });
    for (int i = 0; i < N; i++) EXPECT_EQ(a.m->b[i], c.m->b[i]) << i;
    EXPECT_NE(*a.m->qppPtr[0], *b.m->qppPtr[0]);
}

// A body that nothing backs is refused by name; the test axle passes.
TEST(FourLinkExtendCheck, RefusesABodyNothingBacks)
{
    tAxle a = makeAxle();
    char msg[200];
    EXPECT_EQ(FourLinkExtend_CheckModel(a.m.get(), msg, sizeof msg), 0) << msg;
    putBdy(a.m->L.H.TrlArm.Bdy, 0, {0, 0, 0});
    EXPECT_EQ(FourLinkExtend_CheckModel(a.m.get(), msg, sizeof msg), -1);
    EXPECT_STREQ(msg, "TrailArmL: no mass or inertia moves with its coordinate 15");
}

// ---- printout, empty entry points ----

TEST(FourLinkExtendLog, PrintsTheLowerTriangleRowByRow)
{
    tAxle a = makeAxle();
    tSuspFourLinkExt *m = a.m.get();
    Susp_FourLinkExtend_LEIF_MS_Jacobi_Calc(m);
    Susp_FourLinkExtend_LEIF_MS_Kin_Calc(m);
    Susp_FourLinkExtend_LEIF_MS_Dyn_Calc(m, 1e-3, 0.6);
    m->A[N - 1] = 999; // above the diagonal: never printed
    for (const char *title : {"start", static_cast<const char *>(nullptr)}) {
        std::vector<std::string> lines =
            axletest::expectSystemLog<N>(Susp_FourLinkExtend_LEIF_Log_AnB, title, m);
        ASSERT_EQ(lines.size(), static_cast<size_t>(N + 1));
        EXPECT_EQ(lines[1].substr(0, 3), " 0:");
        EXPECT_EQ(lines[N].substr(0, 3), "43:");
    }
    axletest::expectRecordUnchanged(m, [m] {
        Susp_FourLinkExtend_MV_Kin_Calc(m);
        Susp_FourLinkExtend_MV_Dyn_Calc(m);
        Susp_FourLinkExtend_MV_Fr1_Tr2Fr0_Calc();
        Susp_FourLinkExtend_LEIF_MS_Fr1_Tr2Fr0_Calc();
        Susp_FourLinkExtend_Log_AnB();
    });
}

// ---- definiteness, energy ----

// Symmetric M, plain Cholesky: positive definite when every pivot is positive.
bool positiveDefinite(const double M[N][N])
{
    return choleskytest::positiveDefinite(N, [&](int i, int j) { return M[i][j]; });
}

// M and the step's A = M - h (h K + D), with the design Jacobian the kind keeps, are positive
// definite at the design position and at displaced, moving states, and the Jacobian does enter
// A; a trailing arm without mass or inertia leaves M singular, which the factorisation sees.
TEST(FourLinkExtendDyn, MassAndStepMatricesPositiveDefinite)
{
    tAxle a = makeAxle();
    tSuspFourLinkExt *m = a.m.get();
    Susp_FourLinkExtend_LEIF_MS_Jacobi_Calc(m);
    std::mt19937 rng(13);
    static double M[N][N], A[N][N];
    double Q[N];
    auto system = [m](double dt, double dano, double S[N][N], double *b) {
        Susp_FourLinkExtend_LEIF_MS_Kin_Calc(m);
        bushingForces(m);
        Susp_FourLinkExtend_LEIF_MS_Dyn_Calc(m, dt, dano);
        axletest::storedSystem<N>(m, S, b);
    };
    for (double scale : {0.0, 1.0, 3.0}) {
        randomState(m, rng, scale, scale > 0 ? 1.0 : 0.0);
        system(0, 1, M, Q);
        system(1e-3, 0.6, A, Q);
        EXPECT_TRUE(positiveDefinite(M)) << scale;
        EXPECT_TRUE(positiveDefinite(A)) << scale;
        double added = 0;
        for (int i = 0; i < N; i++) added = std::max(added, A[i][i] - M[i][i]);
        EXPECT_GT(added, 1.0) << scale;
    }
    putBdy(m->L.H.TrlArm.Bdy, 0, {0, 0, 0});
    system(0, 1, M, Q);
    EXPECT_FALSE(positiveDefinite(M));
}

// The fourteen bushings with both ends, in the order of bushingForces.
struct tBushEnds {
    tBushing *b;
    const tMBSMarker *m1, *m2;
    double *slot;
};
std::vector<tBushEnds> bushEnds(tSuspFourLinkExt *m)
{
    std::vector<tBushEnds> v;
    const bool onWC = m->StLinkBushFrcOnWC != 0;
    for (tFLExtHalf *x : {&m->L, &m->R}) {
        tFLHalf &h = x->H;
        v.push_back({&h.WishLow.Bush2Vhcl, &h.WishLow.WishLow2Vhcl, &h.Vhcl2WishLow,
                     h.WishLow.Bush2Vhcl.Frc});
        v.push_back(
            {&h.WishUpp.Bush2Vhcl, &h.WishUpp.Link2Vhcl, &h.Vhcl2WishUpp, h.WishUpp.Bush2Vhcl.Frc});
        v.push_back(
            {&h.TrlArm.Bush2Vhcl, &h.TrlArm.TrlArm2Vhcl, &h.Vhcl2TrlArm, h.TrlArm.Bush2Vhcl.Frc});
        v.push_back(
            {&h.StrRod.Bush2Vhcl, &h.StrRod.Link2Vhcl, &h.Vhcl2StrRod, h.StrRod.Bush2Vhcl.Frc});
        v.push_back({&h.StbLink.Bush, &h.StbLink.StLink,
                     onWC ? &h.WC.Carrier2StLink : &h.WishLow.WishLow2StLink,
                     onWC ? h.StLinkBush2WC : h.StLinkBush2WishLow});
        v.push_back({&x->BushSubF, &x->SubF2Vhcl, &x->Vhcl2SubF, x->BushSubF.Frc});
        v.push_back({&x->BushSubR, &x->SubR2Vhcl, &x->Vhcl2SubR, x->BushSubR.Frc});
    }
    return v;
}
// Conservative loads: every bushing c (e . d) e along its design axes e (d the first end from
// the second), which has the potential 1/2 c (e . d)^2, and the pivot springs cT r_z.
void designAxisForces(tSuspFourLinkExt *m)
{
    for (tFLExtHalf *x : {&m->L, &m->R})
        for (double *s : {x->H.StLinkBush2WC, x->H.StLinkBush2WishLow})
            for (int k = 0; k < 6; k++) s[k] = 0;
    for (const tBushEnds &e : bushEnds(m)) {
        const V3 d = v3(e.m1->t_0) - v3(e.m2->t_0);
        V3 F = {0, 0, 0};
        for (int ax = 0; ax < 3; ax++) {
            const V3 ea = col(e.b->TrFrBush2Bdy, ax);
            F = F + e.b->Axis[ax].Stiff * dot(ea, d) * ea;
        }
        put(e.slot, mul(transp(mul(m3(e.m1->Tr2Fr0), m3(e.b->TrFrBush2Bdy))), F));
        for (int k = 0; k < 3; k++) e.b->Trq[k] = 0;
    }
    for (tFLExtHalf *x : {&m->L, &m->R}) x->H.TrlArm.Trq2WC[2] = x->H.TrlArm.cT * x->H.TrlArm.r_z;
}
// Kinetic energy 1/2 qp' M qp, the bushings' and pivot springs' potential and the weights' at
// the seventeen centres of mass (a body's reference point: one of its markers less its offset;
// the bar halves' at their bearings, the wheels' at their centres).
double energy(tSuspFourLinkExt *m)
{
    Susp_FourLinkExtend_LEIF_MS_Kin_Calc(m);
    double V = 0;
    for (const tBushEnds &e : bushEnds(m)) {
        const V3 d = v3(e.m1->t_0) - v3(e.m2->t_0);
        for (int ax = 0; ax < 3; ax++) {
            const double s = dot(col(e.b->TrFrBush2Bdy, ax), d);
            V += 0.5 * e.b->Axis[ax].Stiff * s * s;
        }
    }
    auto centre = [](const tMBSMarker &k) { return v3(k.t_0) - mul(m3(k.Tr2Fr0), v3(k.rel)); };
    const V3 sub = v3(m->Subfrm.Vhcl2Sub) + v3(m->Subfrm.t);
    std::vector<std::pair<const tBdy *, V3>> c = {{&m->Subfrm.Bdy, sub}};
    for (int s = 0; s < 2; s++) {
        const tFLHalf &h = (s == 0 ? m->L : m->R).H;
        V += 0.5 * h.TrlArm.cT * h.TrlArm.r_z * h.TrlArm.r_z;
        c.push_back({&m->Side[s].Wheel, v3(m->Side[s].t_0)});
        c.push_back({&h.WC.Bdy, centre(h.WC.Carrier2StLink)});
        c.push_back({&h.WishLow.Bdy, centre(h.WishLow.WishLow2Vhcl)});
        c.push_back({&h.WishUpp.Bdy, centre(h.WishUpp.Link2Vhcl)});
        c.push_back({&h.TrlArm.Bdy, centre(h.TrlArm.TrlArm2Vhcl)});
        c.push_back({&h.StrRod.Bdy, centre(h.StrRod.Link2Vhcl)});
        c.push_back({&h.StbLink.Bdy, centre(h.StbLink.StLink)});
        c.push_back({&h.StbBar.Bdy, sub + mul(m3(m->Subfrm.Tr2Fr0), v3(h.StbBar.Vhcl2StabiBar))});
    }
    for (const auto &[b, p] : c) V += gAxle * b->mass * p[2];
    Susp_FourLinkExtend_LEIF_MS_Dyn_Calc(m, 0, 1);
    double M[N][N], Q[N];
    axletest::storedSystem<N>(m, M, Q);
    return axletest::kineticEnergy<N, tSuspFourLinkExt>(m, M) + V;
}

// Undamped (every bushing's damping and the pivots' kT 0) with the design Jacobian and the
// step's second-order form, the energy drifts little, and about half as much at half the step.
TEST(FourLinkExtendMotion, EnergyDriftShrinksWithTheStep)
{
    axletest::expectDriftShrinksAsTheStepHalves(
        1e-5,
        [](double dt) {
            tAxle a = makeAxle();
            tSuspFourLinkExt *m = a.m.get();
            for (tFLExtHalf *x : {&m->L, &m->R}) {
                for (int k = 0; k < 7; k++)
                    for (int ax = 0; ax < 3; ax++) bushOf(*x, k)->k[ax] = 0;
                x->H.TrlArm.kT = 0;
            }
            Susp_FourLinkExtend_LEIF_MS_Jacobi_Calc(m);
            m->dano = 0.5;
            std::mt19937 rng(29);
            randomState(m, rng, 0.2, 0.1);
            const double E0 = energy(m);
            const int n = static_cast<int>(0.01 / dt + 0.5);
            for (int s = 0; s < n; s++) {
                Susp_FourLinkExtend_LEIF_MS_Kin_Calc(m);
                designAxisForces(m);
                Susp_FourLinkExtend_LEIF_MS_Dyn_Calc(m, dt, m->dano);
                axletest::advance<N>(m, dt);
            }
            const double drift = std::fabs(energy(m) - E0);
            EXPECT_LT(drift, 0.05 * std::fabs(E0));
            return drift;
        },
        0.6);
}

} // namespace
} // namespace flxtest
