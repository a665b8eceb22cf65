// The modified four-link subframe axle's explicit equations on a hand-made axle: the mass
// matrix and the right-hand side at the design position against sums by hand, the structure
// of the stored system, the solve against a dense one, the groups apart, the explicit update.
#include "tests/vehicle/generated/AxleTest_Util.h"
#include "tests/vehicle/generated/FourLinkModExtend_TestAxle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace {

using namespace flmxtest;
constexpr int N = FourLinkModExtend_nQ;

void step(tSuspFLMX *m)
{
    Susp_FourLinkModExtend_MV_Kin_Calc(m);
    Susp_FourLinkModExtend_MV_Dyn_Calc(m);
}
double A(const tSuspFLMX *m, int i, int j)
{
    return i >= j ? m->A[i * N + j] : m->A[j * N + i];
}

// Rank of a symmetric matrix by elimination with full pivoting, pivots below tol times the
// largest entry counted as zero.
int rank(std::vector<double> a, int n, double tol = 1e-9)
{
    double big = 0;
    for (double v : a) big = std::max(big, std::fabs(v));
    int r = 0;
    std::vector<bool> usedR(n), usedC(n);
    for (;;) {
        int pi = -1, pj = -1;
        double p = 0;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                if (!usedR[i] && !usedC[j] && std::fabs(a[i * n + j]) > p) {
                    p = std::fabs(a[i * n + j]);
                    pi = i;
                    pj = j;
                }
        if (pi < 0 || p <= tol * big) return r;
        usedR[pi] = usedC[pj] = true;
        r++;
        for (int i = 0; i < n; i++) {
            if (usedR[i]) continue;
            const double f = a[i * n + pj] / a[pi * n + pj];
            for (int j = 0; j < n; j++) a[i * n + j] -= f * a[pi * n + j];
        }
    }
}
std::vector<double> fullA(const tSuspFLMX *m)
{
    std::vector<double> a(N * N);
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) a[i * N + j] = A(m, i, j);
    return a;
}

// A random state: angles and link translations of a few cm or degrees, rates of a few units.
void randomState(tSuspFLMX *m, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int i = 0; i < N; i++) {
        *m->qPtr[i] = 0.08 * u(rng);
        *m->qpPtr[i] = 2 * u(rng);
    }
}

// Masses, one body at a time: every body record of the axle.
std::vector<tBdy *> bodies(tSuspFLMX *m)
{
    std::vector<tBdy *> b = {&m->Subfrm.Bdy};
    for (tFLMXHalf *h : {&m->L, &m->R})
        for (tBdy *x : {&h->WC.Bdy, &h->WishLow.Bdy, &h->WishUpp.Bdy, &h->TrlArm.Bdy,
                        &h->StrRod.Bdy, &h->StbBar.Bdy, &h->StbLink.Bdy})
            b.push_back(x);
    b.push_back(&m->Side[0].Wheel);
    b.push_back(&m->Side[1].Wheel);
    return b;
}

TEST(FourLinkModExtend, MassMatrixAtTheDesignPositionIsTheSumsByHand)
{
    tFLMXAxle a = makeAxleFLMX();
    tSuspFLMX *m = a.m.get();
    step(m);
    const tFLMXHalf &L = m->L;
    const double mSub = m->Subfrm.Bdy.mass + 2 * L.StbBar.Bdy.mass + 2 * L.StbLink.Bdy.mass;
    const double mCar = L.WC.Bdy.mass + m->Side[0].Wheel.mass + L.WishLow.Bdy.mass +
                        L.WishUpp.Bdy.mass + L.TrlArm.Bdy.mass + L.StrRod.Bdy.mass;
    for (int t : {0, 6, 12}) {
        const double total = t == 0 ? mSub : mCar;
        EXPECT_NEAR(A(m, t, t), total, 1e-12 * total) << t;
        EXPECT_EQ(A(m, t + 1, t + 1), A(m, t, t)) << t;
        EXPECT_EQ(A(m, t + 2, t + 2), A(m, t, t)) << t;
        for (auto [i, j] : {std::pair{1, 0}, {2, 0}, {2, 1}, {5, 2}}) EXPECT_EQ(A(m, t + i, t + j), 0.0);
    }
    EXPECT_EQ(A(m, 18, 18), L.WishLow.Bdy.mass);
    for (int k = 0; k < 3; k++) EXPECT_EQ(A(m, 36 + k, 6 + k), L.TrlArm.Bdy.mass) << k;
    // The subframe's roll inertia: its own and the four stabilizer bodies' about its centre.
    double Ixx = m->Subfrm.Bdy.I[0][0];
    for (int s = 0; s < 2; s++) {
        const tFLMXPoints &p = a.p[s];
        const tFLMXHalf &h = s == 0 ? m->L : m->R;
        const V3 rb = p.Bb - a.subRef, rk = p.GK - a.subRef;
        Ixx += h.StbBar.Bdy.I[0][0] + h.StbLink.Bdy.I[0][0];
        Ixx += h.StbBar.Bdy.mass * (rb[1] * rb[1] + rb[2] * rb[2]);
        Ixx += h.StbLink.Bdy.mass * (rk[1] * rk[1] + rk[2] * rk[2]);
    }
    EXPECT_NEAR(A(m, 3, 3), Ixx, 1e-12 * Ixx);
    // The carrier's yaw inertia: its group's Izz and masses about its centre.
    const tFLMXPoints &p = a.p[0];
    double Izz = L.WC.Bdy.I[2][2] + m->Side[0].Wheel.I[2][2];
    const V3 w = p.W - p.C;
    Izz += m->Side[0].Wheel.mass * (w[0] * w[0] + w[1] * w[1]);
    for (auto [b, g] : {std::pair{&L.WishLow.Bdy, p.GL}, {&L.WishUpp.Bdy, p.GU},
                        {&L.TrlArm.Bdy, p.GT}, {&L.StrRod.Bdy, p.GS}}) {
        const V3 r = g - p.C;
        Izz += b->I[2][2] + b->mass * (r[0] * r[0] + r[1] * r[1]);
    }
    EXPECT_NEAR(A(m, 11, 11), Izz, 1e-12 * Izz);
}

TEST(FourLinkModExtend, WheelAnglesReachOnlyTheCarriersAngleBlock)
{
    tFLMXAxle a = makeAxleFLMX();
    tSuspFLMX *m = a.m.get();
    randomState(m, 3);
    step(m);
    const std::vector<double> before(m->A, m->A + N * N);
    m->L.WC.StaticToe = 0.01;
    m->L.WC.StaticCamber = -0.03;
    m->Side[0].Wheel.I[1][1] *= 3; // the spin moment does not enter
    m->Side[0].Wheel.I[0][1] = m->Side[0].Wheel.I[1][0] = 0.2; // nor products of inertia
    step(m);
    int changed = 0;
    for (int i = 0; i < N; i++)
        for (int j = 0; j <= i; j++) {
            const bool block = i >= 9 && i <= 11 && j >= 9 && j <= 11;
            if (block) changed += m->A[i * N + j] != before[i * N + j];
            else EXPECT_EQ(m->A[i * N + j], before[i * N + j]) << i << " " << j;
        }
    EXPECT_EQ(changed, 6);
}

TEST(FourLinkModExtend, OneMassGivesRankThreeOneMomentRankOne)
{
    tFLMXAxle a = makeAxleFLMX();
    tSuspFLMX *m = a.m.get();
    randomState(m, 5);
    const std::vector<tBdy *> bs = bodies(m);
    std::vector<tBdy> saved;
    for (tBdy *b : bs) saved.push_back(*b);
    for (size_t k = 0; k < bs.size(); k++) {
        for (tBdy *b : bs) *b = tBdy{};
        bs[k]->mass = saved[k].mass;
        step(m);
        EXPECT_EQ(rank(fullA(m), N), 3) << "mass of body " << k;
        for (int ax = 0; ax < 3; ax++) {
            if (k >= bs.size() - 2 && ax == 1) continue; // a wheel's spin moment is left out
            *bs[k] = tBdy{};
            bs[k]->I[ax][ax] = saved[k].I[ax][ax];
            step(m);
            EXPECT_EQ(rank(fullA(m), N), 1) << "moment " << ax << " of body " << k;
        }
    }
}

TEST(FourLinkModExtend, RightHandSideAtRestIsTheWeightsByHand)
{
    tFLMXAxle a = makeAxleFLMX();
    tSuspFLMX *m = a.m.get();
    step(m);
    const tFLMXHalf &L = m->L;
    const double wSub = -gAxle * (m->Subfrm.Bdy.mass + 2 * L.StbBar.Bdy.mass +
                                  2 * L.StbLink.Bdy.mass);
    const double wCar = -gAxle * (L.WC.Bdy.mass + m->Side[0].Wheel.mass + L.WishLow.Bdy.mass +
                                  L.WishUpp.Bdy.mass + L.TrlArm.Bdy.mass + L.StrRod.Bdy.mass);
    EXPECT_NEAR(m->b[2], wSub, 1e-12 * -wSub);
    EXPECT_NEAR(m->b[8], wCar, 1e-12 * -wCar);
    EXPECT_EQ(m->b[8], m->b[14]);
    EXPECT_EQ(m->b[18], 0.0);
    EXPECT_EQ(m->b[19], 0.0);
    EXPECT_EQ(m->b[20], -gAxle * L.WishLow.Bdy.mass);
    for (int i : {0, 1, 5, 6, 7, 11, 12, 13, 17}) EXPECT_EQ(m->b[i], 0.0) << i;
    // Free fall: the three free bodies fall at g, nothing turns or moves against them.
    for (int i = 0; i < N; i++)
        EXPECT_NEAR(*m->qppPtr[i], i == 2 || i == 8 || i == 14 ? -gAxle : 0.0, 1e-11) << i;
}

TEST(FourLinkModExtend, EachLoadReachesTheRowsOfItsBodyChain)
{
    tFLMXAxle a = makeAxleFLMX({0, 0, 0, 0, 0, 0, 0, 0, 0}); // no weights
    tSuspFLMX *m = a.m.get();
    auto rowsOf = [&](auto set) {
        set(1.0);
        step(m);
        std::vector<int> rows;
        for (int i = 0; i < N; i++)
            if (m->b[i] != 0) rows.push_back(i);
        set(0.0);
        return rows;
    };
    step(m);
    for (int i = 0; i < N; i++) EXPECT_EQ(m->b[i], 0.0) << i; // no load, no rate: nothing
    // A carrier's weight reaches only its vertical row.
    EXPECT_EQ(rowsOf([&](double s) { m->L.WC.Bdy.mass = 12 * s; }), std::vector<int>{8});
    // The tire's vertical force is the plunger's business; the plunger's force turns the
    // carrier about x and y.
    EXPECT_TRUE(rowsOf([&](double s) { m->Side[0].Frc2WC[2] = 3000 * s; }).empty());
    const std::vector<int> plunger = rowsOf([&](double s) { m->Plung[0].Frc = 3000 * s; });
    for (int i : plunger) EXPECT_TRUE(i >= 8 && i <= 10) << i;
    m->Plung[0].Frc = 3000;
    step(m);
    const V3 r = a.p[0].W + V3{0, 0, -0.22} - a.p[0].C; // the rim point from the carrier
    EXPECT_EQ(m->b[8], 3000.0);
    EXPECT_NEAR(m->b[9], r[1] * 3000, 1e-12);
    EXPECT_NEAR(m->b[10], -r[0] * 3000, 1e-12);
    m->Plung[0].Frc = 0;
    // The stabilizer torque: the two halves, opposite.
    m->Trq_y = 150;
    step(m);
    EXPECT_EQ(m->b[60], 150.0);
    EXPECT_EQ(m->b[61], -150.0);
    m->Trq_y = 0;
    // A bushing's force on the lower wishbone's subframe end acts on both bodies.
    std::vector<int> rows = rowsOf([&](double s) { m->L.BushWishLowSub.Frc_0[2] = 100 * s; });
    EXPECT_TRUE(std::find(rows.begin(), rows.end(), 2) != rows.end());
    EXPECT_TRUE(std::find(rows.begin(), rows.end(), 20) != rows.end());
    EXPECT_TRUE(std::find(rows.begin(), rows.end(), 8) != rows.end());
    for (int i : rows) EXPECT_TRUE(i <= 11 || (i >= 18 && i <= 23)) << i;
}

TEST(FourLinkModExtend, StoredSystemHasItsPatternAndSolvesAsADenseSolve)
{
    tFLMXAxle a = makeAxleFLMX();
    tSuspFLMX *m = a.m.get();
    randomState(m, 11);
    m->Side[0].Frc2WC[0] = 800;
    m->Side[1].Trq2WC[1] = -300;
    m->Plung[0].Frc = 4000;
    m->Plung[1].Frc = 3500;
    m->L.BushTrlArmSub.Frc_0[0] = 250;
    // Whatever the lower triangle held before, every structural zero reads 0 after the call;
    // the upper triangle is never written.
    for (int i = 0; i < N; i++)
        for (int j = 0; j <= i; j++) m->A[i * N + j] = 7.0;
    step(m);
    int upper = 0, zeros = 0, cells = 0;
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            if (j > i) {
                upper++;
                EXPECT_EQ(m->A[i * N + j], 0.0);
            } else if (!FourLinkModExtend_Cell(i, j)) {
                zeros++;
                EXPECT_EQ(m->A[i * N + j], 0.0) << i << " " << j;
            } else {
                cells++;
            }
        }
    EXPECT_EQ(upper, 2145);
    EXPECT_EQ(zeros, 1722);
    EXPECT_EQ(cells, 489);
    axletest::expectSolvesStoredSystem<N>(m);
    // Against a dense solve with partial pivoting in long double.
    std::vector<long double> M(N * N), x(N);
    for (int i = 0; i < N; i++) {
        for (int j = 0; j < N; j++) M[i * N + j] = A(m, i, j);
        x[i] = m->b[i];
    }
    for (int k = 0; k < N; k++) {
        int p = k;
        for (int i = k + 1; i < N; i++)
            if (std::fabs(M[i * N + k]) > std::fabs(M[p * N + k])) p = i;
        for (int j = 0; j < N; j++) std::swap(M[k * N + j], M[p * N + j]);
        std::swap(x[k], x[p]);
        for (int i = k + 1; i < N; i++) {
            const long double f = M[i * N + k] / M[k * N + k];
            for (int j = k; j < N; j++) M[i * N + j] -= f * M[k * N + j];
            x[i] -= f * x[k];
        }
    }
    for (int k = N - 1; k >= 0; k--) {
        for (int j = k + 1; j < N; j++) x[k] -= M[k * N + j] * x[j];
        x[k] /= M[k * N + k];
    }
    double scale = 0;
    for (int i = 0; i < N; i++) scale = std::max(scale, std::fabs(static_cast<double>(x[i])));
    for (int i = 0; i < N; i++)
        EXPECT_NEAR(*m->qppPtr[i], static_cast<double>(x[i]), 1e-12 * scale) << i;
}

TEST(FourLinkModExtend, ALoadOfOneGroupLeavesTheOthersAccelerationsBitForBit)
{
    tFLMXAxle a = makeAxleFLMX();
    tSuspFLMX *m = a.m.get();
    randomState(m, 17);
    step(m);
    const std::vector<double> before = [&] {
        std::vector<double> v;
        for (int i = 0; i < N; i++) v.push_back(*m->qppPtr[i]);
        return v;
    }();
    // The left tire's force and the left trailing arm's carrier bushing: left carrier group.
    m->Side[0].Frc2WC[1] = 2500;
    m->L.BushTrlArm.Frc_0[2] = -400;
    step(m);
    auto leftGroup = [](int i) {
        return (i >= 6 && i < 12) || (i >= 18 && i < 24) || (i >= 30 && i < 33) ||
               (i >= 36 && i < 42) || (i >= 48 && i < 54);
    };
    int moved = 0;
    for (int i = 0; i < N; i++) {
        if (leftGroup(i)) moved += *m->qppPtr[i] != before[i];
        else EXPECT_EQ(*m->qppPtr[i], before[i]) << i;
    }
    EXPECT_EQ(moved, 27);
}

TEST(FourLinkModExtend, DesignPositionKinematicsAndTheLog)
{
    tFLMXAxle a = makeAxleFLMX();
    tSuspFLMX *m = a.m.get();
    step(m);
    const tFLMXPoints &p = a.p[0];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            EXPECT_EQ(m->L.WishLow.Tr2Fr0[i][j], i == j ? 1.0 : 0.0);
            EXPECT_EQ(m->Subfrm.Tr2Fr0[i][j], i == j ? 1.0 : 0.0);
            EXPECT_EQ(m->Side[0].Tr2Fr0[i][j], i == j ? 1.0 : 0.0);
        }
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(m->L.WishLow.Link2Vhcl.t_0[k], p.BL[k], 1e-15);
        EXPECT_NEAR(m->L.Sub2WishLow.t_0[k], p.BL[k], 1e-15);
        EXPECT_NEAR(m->L.StbLink.StLink.t_0[k], p.K[k], 1e-15);
        EXPECT_NEAR(m->L.WishLow2StLink.t_0[k], p.K[k], 1e-15);
        EXPECT_NEAR(m->Side[0].t_0[k], p.W[k], 1e-15);
        EXPECT_NEAR(m->L.WishUpp.WishUpp2VhclF.t_0[k], p.BUF[k], 1e-15);
    }
    // A rate of the left bar half moves the link's bushing point about the bearing's y axis.
    *m->qpPtr[FLMX_qStbBarL] = 2.0;
    Susp_FourLinkModExtend_MV_Kin_Calc(m);
    const V3 v = cross({0, 2.0, 0}, p.K - p.Bb);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(m->L.StbLink.StLink.v_0[k], v[k], 1e-14);
    // The log's last column is the acceleration of the row's coordinate.
    EXPECT_EQ(m->qppPtr[60], &m->L.StbBar.ra_y);
    EXPECT_EQ(m->qppPtr[65], &m->R.StbLink.ra_yx[1]);
    axletest::expectSystemLog<N>(Susp_FourLinkModExtend_Log_AnB, "title", m);
}

// The mirror in y of coordinate i: its index and sign (translations along y and angles about x
// and z change sign); the subframe is its own image.
std::pair<int, double> mirrored(int i)
{
    struct {
        int left, right, n;
        double sign[6];
    } blocks[] = {{0, 0, 6, {1, -1, 1, -1, 1, -1}},     {6, 12, 6, {1, -1, 1, -1, 1, -1}},
                  {18, 24, 6, {1, -1, 1, -1, 1, -1}},  {30, 33, 3, {-1, 1, -1}},
                  {36, 42, 6, {1, -1, 1, -1, 1, -1}},  {48, 54, 6, {1, -1, 1, -1, 1, -1}},
                  {60, 61, 1, {1}},                    {62, 64, 2, {-1, 1}}};
    for (const auto &b : blocks) {
        if (i >= b.left && i < b.left + b.n) return {b.right + i - b.left, b.sign[i - b.left]};
        if (i >= b.right && i < b.right + b.n) return {b.left + i - b.right, b.sign[i - b.right]};
    }
    return {i, 1};
}

TEST(FourLinkModExtend, MirroredStatesGiveMirroredAccelerations)
{
    tFLMXAxle a = makeAxleFLMX();
    tSuspFLMX *m = a.m.get();
    randomState(m, 29);
    m->Plung[0].Frc = m->Plung[1].Frc = 3000;
    for (int i = 0; i < N; i++) {
        const auto [j, sign] = mirrored(i);
        if (j > i || (j == i && sign < 0)) {
            *m->qPtr[j] = j == i ? 0.0 : sign * *m->qPtr[i];
            *m->qpPtr[j] = j == i ? 0.0 : sign * *m->qpPtr[i];
        }
    }
    step(m);
    double scale = 0;
    for (int i = 0; i < N; i++) scale = std::max(scale, std::fabs(*m->qppPtr[i]));
    for (int i = 0; i < N; i++) {
        const auto [j, sign] = mirrored(i);
        EXPECT_NEAR(*m->qppPtr[j], sign * *m->qppPtr[i], 1e-12 * scale) << i;
    }
}

TEST(FourLinkModExtend, TwoInstancesKeepTheirWorkApart)
{
    tFLMXAxle a = makeAxleFLMX(), b = makeAxleFLMX(), c = makeAxleFLMX();
    randomState(a.m.get(), 31);
    randomState(b.m.get(), 37);
    axletest::expectInstancesApart<N>(a.m.get(), b.m.get(), c.m.get(),
                                      FourLinkModExtend_SetPointers,
                                      Susp_FourLinkModExtend_MV_Kin_Calc,
                                      Susp_FourLinkModExtend_MV_Dyn_Calc);
}

// Linear undamped springs at every bushing (force c times the second end's offset from the
// first, back towards it) and at the tires (kp times the rim point's drop): the loads the
// sub-step would leave, and their potential.
struct tSprings {
    double c = 2e4, kp = 2e5, z0[2] = {};
    struct tPair {
        tBushing *b;
        const tMBSMarker *e1, *e2;
    };
    std::vector<tPair> pairs(tSuspFLMX *m) const
    {
        std::vector<tPair> p;
        for (tFLMXHalf *h : {&m->L, &m->R}) {
            p.push_back({&h->BushWishLow, &h->WC.Carrier2WishLow, &h->WishLow.Link2Carrier});
            p.push_back({&h->BushTrlArm, &h->WC.Carrier2TrlArm, &h->TrlArm.Link2Carrier});
            p.push_back({&h->BushStrRod, &h->WC.Carrier2StrRod, &h->StrRod.Link2Carrier});
            p.push_back({&h->BushWishLowSub, &h->WishLow.Link2Vhcl, &h->Sub2WishLow});
            p.push_back({&h->BushWishUppF, &h->WishUpp.WishUpp2VhclF, &h->Sub2WishUppF});
            p.push_back({&h->BushWishUppR, &h->WishUpp.WishUpp2VhclR, &h->Sub2WishUppR});
            p.push_back({&h->BushStrRodSub, &h->StrRod.Link2Vhcl, &h->Sub2StrRod});
            p.push_back({&h->BushTrlArmSub, &h->TrlArm.Link2Vhcl, &h->Sub2TrlArm});
            p.push_back({&h->BushSubF, &h->Sub2VhclF, &h->Vhcl2SubF});
            p.push_back({&h->BushSubR, &h->Sub2VhclR, &h->Vhcl2SubR});
            p.push_back({&h->BushStLink, &h->StbLink.StLink, &h->WishLow2StLink});
        }
        return p;
    }
    // Loads from the last kinematics; the potential of the springs.
    double apply(tSuspFLMX *m) const
    {
        double V = 0;
        for (const tPair &p : pairs(m)) {
            double d2 = 0;
            for (int k = 0; k < 3; k++) {
                const double d = p.e2->t_0[k] - p.e1->t_0[k];
                p.b->Frc_0[k] = -c * d;
                d2 += d * d;
            }
            V += 0.5 * c * d2;
        }
        // The link bushing's load on the link and on its mount, the lower wishbone.
        for (tFLMXHalf *h : {&m->L, &m->R})
            for (int k = 0; k < 3; k++) {
                h->StLinkMount[0].Frc[k] = h->BushStLink.Frc_0[k];
                h->StLinkLoad.Frc[k] = -h->BushStLink.Frc_0[k];
            }
        m->L.BushStLink.Frc_0[0] = m->L.BushStLink.Frc_0[1] = m->L.BushStLink.Frc_0[2] = 0;
        m->R.BushStLink.Frc_0[0] = m->R.BushStLink.Frc_0[1] = m->R.BushStLink.Frc_0[2] = 0;
        for (int s = 0; s < 2; s++) {
            const double dz = z0[s] - m->Side[s].Wheel2Plung.t_0[2];
            m->Plung[s].Frc = kp * dz;
            V += 0.5 * kp * dz * dz;
        }
        return V;
    }
};

// Height of a body's centre of mass from one of its points.
double comZ(const tMBSMarker &mk, const double R[3][3])
{
    return mk.t_0[2] - (R[2][0] * mk.rel[0] + R[2][1] * mk.rel[1] + R[2][2] * mk.rel[2]);
}

// The potential of the weights, m g z of every body's centre of mass.
double weightsPotential(const tSuspFLMX *m)
{
    const tFLMXSubframe &S = m->Subfrm;
    const double zSub = comZ(m->L.Sub2VhclF, S.Tr2Fr0);
    double V = S.Bdy.mass * zSub;
    for (int s = 0; s < 2; s++) {
        const tFLMXHalf &h = s == 0 ? m->L : m->R;
        const double *b = h.StbBar.Vhcl2StabiBar;
        V += h.StbBar.Bdy.mass *
             (zSub + S.Tr2Fr0[2][0] * b[0] + S.Tr2Fr0[2][1] * b[1] + S.Tr2Fr0[2][2] * b[2]);
        V += h.WC.Bdy.mass * comZ(h.WC.Carrier2Spring, h.WC.Tr2Fr0);
        V += m->Side[s].Wheel.mass * m->Side[s].t_0[2];
        for (const tFLMXLink *l : {&h.WishLow, &h.TrlArm, &h.StrRod})
            V += l->Bdy.mass * comZ(l->Link2Carrier, l->Tr2Fr0);
        V += h.WishUpp.Bdy.mass * comZ(h.WishUpp.WishUpp2VhclF, h.WishUpp.Tr2Fr0);
        V += h.StbLink.Bdy.mass * comZ(h.StbLink.StLink, h.StbLink.Tr2Fr0);
    }
    return gAxle * V;
}

// Undamped on springs and weights, the explicit steps keep the energy to first order in the
// step: its largest departure over 50 ms halves with the step.
TEST(FourLinkModExtend, UndampedEnergyHoldsToFirstOrderInTheStep)
{
    auto drift = [](double h) {
        tFLMXAxle a = makeAxleFLMX();
        tSuspFLMX *m = a.m.get();
        tSprings sp;
        Susp_FourLinkModExtend_MV_Kin_Calc(m);
        for (int s = 0; s < 2; s++) sp.z0[s] = m->Side[s].Wheel2Plung.t_0[2];
        std::mt19937 rng(41);
        std::uniform_real_distribution<double> u(-1, 1);
        for (int i = 0; i < N; i++) {
            *m->qPtr[i] = 0.004 * u(rng);
            *m->qpPtr[i] = 0.3 * u(rng);
        }
        double E0 = 0, worst = 0;
        const int n = static_cast<int>(std::lround(0.05 / h));
        for (int k = 0; k <= n; k++) {
            Susp_FourLinkModExtend_MV_Kin_Calc(m);
            const double Vs = sp.apply(m);
            Susp_FourLinkModExtend_MV_Dyn_Calc(m);
            double M[N][N], Q[N];
            axletest::storedSystem<N>(m, M, Q);
            const double E = axletest::kineticEnergy<N>(m, M) + Vs + weightsPotential(m);
            if (k == 0) E0 = E;
            worst = std::max(worst, std::fabs(E - E0));
            FourLinkModExtend_Integrate(m, h);
        }
        EXPECT_LT(worst, 0.05 * E0);
        return worst;
    };
    axletest::expectDriftShrinksAsTheStepHalves(2e-4, drift, 0.65);
}

TEST(FourLinkModExtend, TheUpdateTakesTheNewRateAndAllocatesNothing)
{
    tFLMXAxle a = makeAxleFLMX();
    tSuspFLMX *m = a.m.get();
    randomState(m, 23);
    step(m);
    double q[N], qp[N];
    axletest::getState(m, q, qp);
    const double dt = 1e-4;
    FourLinkModExtend_Integrate(m, dt);
    for (int i = 0; i < N; i++) {
        const double qpNew = qp[i] + dt * *m->qppPtr[i];
        EXPECT_EQ(*m->qpPtr[i], qpNew) << i;
        EXPECT_EQ(*m->qPtr[i], q[i] + dt * qpNew) << i;
    }
    axletest::expectStepAllocatesNothing([&] {
        step(m);
        FourLinkModExtend_Integrate(m, dt);
    });
    EXPECT_EQ(FourLinkModExtend_AccelFinite(m), 1);
}

} // namespace
