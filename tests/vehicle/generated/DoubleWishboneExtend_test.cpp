// The subframe double-wishbone axle's equations on a small hand-made axle: kinematics of the
// tree (what a coordinate and the rack travel move); the mass matrix's cells, sums and zeros by
// hand; the forces at rest and of single loads by hand; the solution of the step's system; the
// bushing Jacobian against central differences of its rule and of the exact force law, its
// symmetry and what the link's switch and the centres of mass change; free fall, per-instance
// work, the log and the model check; the mass matrix's definiteness, the undamped energy and
// mirrored motion. Each test builds its own record.
#include "vehicle/generated/DoubleWishboneExtend_LEIF_MS_IF.h"

#include "tests/vehicle/generated/AxleTest_Util.h"
#include "tests/vehicle/generated/BushJacobi_TestUtil.h"
#include "tests/vehicle/generated/DoubleWishboneExtend_TestAxle.h"
#include "tests/vehicle/generated/MV_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace mvtest;
using namespace dwxtest;
constexpr int N = DoubleWishboneExtend_nQ;
constexpr double g = gAxle;

using axletest::getState;
using axletest::setState;

void randomState(tSuspDWExt *m, std::mt19937 &rng, double qs, double qps)
{
    axletest::randomCoordinates<N>(m, rng, qs, qps, [](int i) { return i < DWX_qWishLowL; });
    axletest::randomRack(m, rng, qs, qps);
}

void step(tSuspDWExt *m, double dt)
{
    Susp_DoubleWishboneExtend_LEIF_MS_Kin_Calc(m);
    Susp_DoubleWishboneExtend_LEIF_MS_Dyn_Calc(m, dt, 1);
}

// The cells of rows i with a mass term, as ranges from-to (the others carry the Jacobian only).
struct tRanges {
    int n, from[5], to[5];
};
const tRanges massCells[N] = {
    {1, {0}, {0}},           {1, {1}, {1}},           {1, {2}, {2}},
    {1, {3}, {3}},           {1, {4}, {4}},           {1, {5}, {5}},
    {1, {6}, {6}},           {1, {7}, {7}},           {1, {8}, {8}},
    {1, {9}, {9}},           {1, {10}, {10}},         {1, {11}, {11}},
    {2, {0, 12}, {2, 12}},   {2, {0, 12}, {2, 13}},   {2, {0, 12}, {2, 14}},
    {2, {0, 15}, {2, 15}},   {2, {0, 15}, {2, 16}},   {2, {0, 15}, {2, 17}},
    {2, {0, 18}, {2, 18}},   {2, {0, 18}, {2, 19}},   {2, {9, 20}, {11, 20}},
    {2, {9, 20}, {11, 21}},  {2, {9, 20}, {11, 22}},  {3, {0, 12, 23}, {1, 19, 23}},
    {3, {0, 12, 23}, {2, 19, 24}},  {3, {0, 12, 23}, {2, 19, 25}},  {2, {3, 26}, {5, 26}},
    {2, {3, 26}, {5, 27}},   {2, {3, 26}, {5, 28}},   {2, {3, 29}, {5, 29}},
    {2, {3, 29}, {5, 30}},   {2, {3, 29}, {5, 31}},   {2, {3, 32}, {5, 32}},
    {2, {3, 32}, {5, 33}},   {2, {9, 34}, {11, 34}},  {2, {9, 34}, {11, 35}},
    {2, {9, 34}, {11, 36}},  {3, {3, 26, 37}, {4, 33, 37}},  {3, {3, 26, 37}, {5, 33, 38}},
    {3, {3, 26, 37}, {5, 33, 39}},  {2, {6, 40}, {7, 40}},   {2, {6, 40}, {8, 41}},
    {4, {9, 20, 34, 42}, {10, 22, 36, 42}}, {4, {9, 20, 34, 42}, {11, 22, 36, 43}},
    {4, {9, 20, 34, 42}, {11, 22, 36, 44}},
};
bool hasMass(int i, int j)
{
    for (int k = 0; k < massCells[i].n; k++)
        if (j >= massCells[i].from[k] && j <= massCells[i].to[k]) return true;
    return false;
}

// The cells the step writes: those of the pattern, 524 on and below the diagonal.
std::vector<int> patternCells(tSuspDWExt *m)
{
    return axletest::writtenCells<N>(
        m, [](tSuspDWExt *x) { step(x, 0); }, 524);
}

// ---- kinematics ----

// All markers of the record with what moves them: the body group (0 vehicle, 1 left carrier
// tree, 2 right, 3 box, 4 rack, 5 subframe tree).
struct tMk {
    const tMBSMarker *mk;
    int group;
};
std::vector<tMk> markers(const tSuspDWExt *m)
{
    std::vector<tMk> v;
    for (int s = 0; s < 2; s++) {
        const tDWExtHalf &h = s == 0 ? m->L : m->R;
        const int wc = 1 + s;
        for (const tMBSMarker *mk :
             {&h.WC.Carrier2StLink, &h.WC.Carrier2Spring, &h.WC.Carrier2Damper,
              &h.WishLow.WishLow2SubF, &h.WishLow.WishLow2SubR, &h.WishLow.WishLow2StLink,
              &h.WishLow.WishLow2Spring, &h.WishLow.WishLow2Damper, &h.WishUpp.Wishbn2VhclF,
              &h.WishUpp.Wishbn2VhclR, &h.StrRod.StrRod2StrRack, &m->Side[s].Wheel2Plung})
            v.push_back({mk, wc});
        for (const tMBSMarker *mk : {&h.Vhcl2WishUppF, &h.Vhcl2WishUppR, &h.Vhcl2SubF,
                                     &h.Vhcl2SubR, &h.Vhcl2Spring, &h.Vhcl2Damper})
            v.push_back({mk, 0});
        for (const tMBSMarker *mk : {&h.StbLink.StLink2Carrier, &h.Sub2WishF, &h.Sub2WishR,
                                     &h.SubF2Vhcl, &h.SubR2Vhcl, &h.Sub2StrBox})
            v.push_back({mk, 5});
        v.push_back({&h.StrBox2Sub, 3});
        v.push_back({&h.StrRack2StrRod, 4});
    }
    return v;
}

// At the design position every bushing's two ends coincide, every rotation is the identity
// (the wheels': toe, then camber) and nothing moves.
TEST(DoubleWishboneExtendKin, DesignPositionIsIdentityAndBushingEndsMeet)
{
    tAxleX a = makeAxleX();
    tSuspDWExt *m = a.m.get();
    Susp_DoubleWishboneExtend_LEIF_MS_Kin_Calc(m);
    EXPECT_EQ(markers(m).size(), 52u);
    for (const tMk &k : markers(m))
        for (int c = 0; c < 3; c++) EXPECT_EQ(k.mk->v_0[c], 0.0);
    for (int s = 0; s < 2; s++) {
        const tDWExtHalf &h = s == 0 ? m->L : m->R;
        const std::pair<const tMBSMarker *, const tMBSMarker *> ends[] = {
            {&h.WishLow.WishLow2SubF, &h.Sub2WishF}, {&h.WishLow.WishLow2SubR, &h.Sub2WishR},
            {&h.WishUpp.Wishbn2VhclF, &h.Vhcl2WishUppF}, {&h.WishUpp.Wishbn2VhclR, &h.Vhcl2WishUppR},
            {&h.StrRod.StrRod2StrRack, &h.StrRack2StrRod}, {&h.StbLink.StLink2Carrier, &h.WC.Carrier2StLink},
            {&h.StbLink.StLink2Carrier, &h.WishLow.WishLow2StLink}, {&h.Sub2StrBox, &h.StrBox2Sub},
            {&h.SubF2Vhcl, &h.Vhcl2SubF}, {&h.SubR2Vhcl, &h.Vhcl2SubR}};
        for (const auto &e : ends)
            for (int c = 0; c < 3; c++) EXPECT_NEAR(e.first->t_0[c], e.second->t_0[c], 1e-15);
        const M3 Rw = mul(rotZ(h.WC.StaticToe), rotX(h.WC.StaticCamber));
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) {
                EXPECT_NEAR(m->Side[s].Tr2Fr0[r][c], Rw[r][c], 1e-15);
                EXPECT_EQ(h.WishLow.Tr2Fr0[r][c], r == c ? 1.0 : 0.0);
                EXPECT_EQ(h.StbLink.Tr2Fr0[r][c], r == c ? 1.0 : 0.0);
            }
        EXPECT_NEAR(m->Side[s].t_0[1], a.p[s].W[1], 1e-15);
    }
}

// A coordinate moves the markers of its body's tree only: a carrier angle its wishbones, rod and
// wheel (not the subframe or the box); a subframe coordinate its own points, the bar halves and
// links but not the carriers or the box; a box angle the box and rack points; the rack travel
// only the rack markers, along the box's y axis.
TEST(DoubleWishboneExtendKin, CoordinatesMoveTheirTreeOnly)
{
    struct {
        int q;
        std::vector<int> moved;
    } cases[] = {
        {DWX_qWCL_r + 1, {1}},        {DWX_qWCR_r, {2}},          {DWX_qWCL_t + 2, {1}},
        {DWX_qSubfrm_r + 1, {5}},     {DWX_qSubfrm_t, {5}},       {DWX_qStrBox_r + 1, {3, 4}},
        {DWX_qStbBarL, {}},           {DWX_qWishUppL + 1, {}},
    };
    for (const auto &c : cases) {
        tAxleX a = makeAxleX();
        tSuspDWExt *m = a.m.get();
        Susp_DoubleWishboneExtend_LEIF_MS_Kin_Calc(m);
        std::vector<V3> before;
        for (const tMk &k : markers(m)) before.push_back(v3(k.mk->t_0));
        *m->qPtr[c.q] = 0.05;
        Susp_DoubleWishboneExtend_LEIF_MS_Kin_Calc(m);
        const std::vector<tMk> mk = markers(m);
        for (size_t i = 0; i < mk.size(); i++) {
            const bool groupMoves =
                std::find(c.moved.begin(), c.moved.end(), mk[i].group) != c.moved.end();
            const double d = std::sqrt(dot(v3(mk[i].mk->t_0) - before[i],
                                           v3(mk[i].mk->t_0) - before[i]));
            if (groupMoves) {
                EXPECT_GT(d, 1e-4) << c.q << " marker " << i;
            } else if (c.moved.size()) {
                EXPECT_EQ(d, 0.0) << c.q << " marker " << i;
            }
        }
    }
    // The bar half and its link alone: the link's bushing end moves, the subframe's do not.
    tAxleX a = makeAxleX();
    tSuspDWExt *m = a.m.get();
    Susp_DoubleWishboneExtend_LEIF_MS_Kin_Calc(m);
    const V3 link0 = v3(m->L.StbLink.StLink2Carrier.t_0), sub0 = v3(m->L.Sub2WishF.t_0);
    m->L.StbBar.r_y = 0.05;
    Susp_DoubleWishboneExtend_LEIF_MS_Kin_Calc(m);
    EXPECT_GT(std::fabs(m->L.StbLink.StLink2Carrier.t_0[2] - link0[2]), 1e-3);
    EXPECT_EQ(v3(m->L.Sub2WishF.t_0), sub0);

    // Rack travel with the box turned: the two rack markers move by R_box (0, t, 0), and with
    // its rate they get R_box (0, v, 0); nothing else moves.
    tAxleX r = makeAxleX();
    m = r.m.get();
    m->StrBox.r_zx[0] = 0.2;
    m->StrBox.r_zx[1] = -0.1;
    Susp_DoubleWishboneExtend_LEIF_MS_Kin_Calc(m);
    std::vector<V3> before;
    for (const tMk &k : markers(m)) before.push_back(v3(k.mk->t_0));
    m->StrRack.t_y = 0.03;
    m->StrRack.v_y = 0.5;
    Susp_DoubleWishboneExtend_LEIF_MS_Kin_Calc(m);
    const M3 Rb = m3(m->StrBox.Tr2Fr0);
    const std::vector<tMk> mk = markers(m);
    for (size_t i = 0; i < mk.size(); i++) {
        const V3 d = v3(mk[i].mk->t_0) - before[i];
        const V3 want = mk[i].group == 4 ? mul(Rb, V3{0, 0.03, 0}) : V3{0, 0, 0};
        const V3 vw = mk[i].group == 4 ? mul(Rb, V3{0, 0.5, 0}) : V3{0, 0, 0};
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(d[c], want[c], 1e-15) << i;
            EXPECT_NEAR(mk[i].mk->v_0[c], vw[c], 1e-15) << i;
        }
    }
}

// ---- system matrix and right-hand side ----

// With dt 0, A is M: the 288 cells without a mass term are zero, the translation diagonals are
// the sums of the masses by hand, the z angle of each free body leaves its z translation, and
// the rack's travel moves the mass terms of the box's angle rows only.
TEST(DoubleWishboneExtendDyn, MassMatrixCellsByHand)
{
    tAxleX a = makeAxleX();
    tSuspDWExt *m = a.m.get();
    const std::vector<int> cells = patternCells(m);
    Susp_DoubleWishboneExtend_LEIF_MS_Jacobi_Calc(m);
    step(m, 0);
    int nMass = 0;
    for (int c : cells) {
        const int i = c / N, j = c % N;
        if (hasMass(i, j)) {
            nMass++;
        } else {
            EXPECT_EQ(m->A[c], 0.0) << i << "," << j;
        }
    }
    EXPECT_EQ(nMass, 236);
    const tDWExtHalf &L = m->L, &R = m->R;
    const double left = m->Side[0].Wheel.mass + L.WC.Bdy.mass + L.WishLow.Bdy.mass +
                        L.WishUpp.Bdy.mass + L.StrRod.Bdy.mass;
    const double box = m->StrBox.Bdy.mass + m->StrRack.Bdy.mass;
    const double sub = m->Subfrm.Bdy.mass + L.StbBar.Bdy.mass + R.StbBar.Bdy.mass +
                       L.StbLink.Bdy.mass + R.StbLink.Bdy.mass;
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(m->A[k * N + k], left, 1e-12);
        EXPECT_NEAR(m->A[(6 + k) * N + 6 + k], box, 1e-12);
        EXPECT_NEAR(m->A[(9 + k) * N + 9 + k], sub, 1e-12);
    }
    for (auto [i, j] : {std::pair{23, 2}, {37, 5}, {40, 8}, {42, 11}})
        EXPECT_EQ(m->A[i * N + j], 0.0) << i << "," << j;
    // Some of the mass cells are there indeed.
    EXPECT_NE(m->A[23 * N + 0], 0.0);
    EXPECT_NE(m->A[43 * N + 20], 0.0);
    EXPECT_NE(m->A[41 * N + 7], 0.0);

    std::vector<double> A0(std::begin(m->A), std::end(m->A));
    m->StrRack.t_y = 0.02;
    step(m, 0);
    for (int c : cells) {
        const int i = c / N;
        if (i == 40 || i == 41) continue;
        EXPECT_EQ(m->A[c], A0[c]) << i << "," << c % N;
    }
    EXPECT_NE(m->A[40 * N + 40], A0[40 * N + 40]);
    EXPECT_NE(m->A[41 * N + 41], A0[41 * N + 41]);
    EXPECT_NE(m->A[40 * N + 6], A0[40 * N + 6]);
}

// At rest at the design position the forces are the weights: b2 of the five left bodies on the
// carrier, b8 of box and rack, b11 of subframe, bar and links; the horizontal rows and the z
// angle rows carry none.
TEST(DoubleWishboneExtendDyn, RestForcesByHand)
{
    tAxleX a = makeAxleX();
    tSuspDWExt *m = a.m.get();
    step(m, 1e-3);
    const tDWExtHalf &L = m->L, &R = m->R;
    const double left = m->Side[0].Wheel.mass + L.WC.Bdy.mass + L.WishLow.Bdy.mass +
                        L.WishUpp.Bdy.mass + L.StrRod.Bdy.mass;
    EXPECT_NEAR(m->b[2], -g * left, 1e-12);
    EXPECT_NEAR(m->b[5], m->b[2], 1e-12);
    EXPECT_NEAR(m->b[8], -g * (m->StrBox.Bdy.mass + m->StrRack.Bdy.mass), 1e-12);
    EXPECT_NEAR(m->b[11], -g * (m->Subfrm.Bdy.mass + L.StbBar.Bdy.mass + R.StbBar.Bdy.mass +
                                L.StbLink.Bdy.mass + R.StbLink.Bdy.mass), 1e-12);
    for (int i : {0, 1, 3, 4, 6, 7, 9, 10, 12, 15, 18, 23, 26, 29, 32, 37, 40, 42})
        EXPECT_NEAR(m->b[i], 0.0, 1e-12) << i;
}

// A single load at the design position, with the weights' rows taken off: it reaches its rows
// and no other, with the values by hand where they are plain.
TEST(DoubleWishboneExtendDyn, LoadReachesItsRowsOnly)
{
    tAxleX base = makeAxleX();
    step(base.m.get(), 1e-3);
    struct {
        const char *name;
        void (*load)(tSuspDWExt *);
        std::vector<int> rows;
    } cases[] = {
        {"Trq_y", [](tSuspDWExt *m) { m->Trq_y = 1; }, {22, 36}},
        {"rack a_y", [](tSuspDWExt *m) { m->StrRack.a_y = 1; }, {7, 40, 41}},
        {"plunger L", [](tSuspDWExt *m) { m->Plung[0].Frc = 100; }, {2, 24, 25}},
        {"subframe mount FL", [](tSuspDWExt *m) { put(m->L.BushSubF.Frc_0, {30, -20, 50}); },
         {9, 10, 11, 42, 43, 44}},
        {"upper wishbone FR", [](tSuspDWExt *m) { put(m->R.BushWishUppF.Frc_0, {30, -20, 50}); },
         {3, 4, 5, 29, 30, 31, 37, 38, 39}},
    };
    for (const auto &c : cases) {
        tAxleX a = makeAxleX();
        tSuspDWExt *m = a.m.get();
        c.load(m); // before the kinematics, as the step's inputs are
        step(m, 1e-3);
        for (int i = 0; i < N; i++) {
            const double d = m->b[i] - base.m->b[i];
            if (std::find(c.rows.begin(), c.rows.end(), i) == c.rows.end()) {
                EXPECT_NEAR(d, 0.0, 1e-12) << c.name << " row " << i;
            } else {
                EXPECT_GT(std::fabs(d), 1e-6) << c.name << " row " << i;
            }
        }
    }
    tAxleX a = makeAxleX();
    tSuspDWExt *m = a.m.get();
    m->Trq_y = 1;
    m->StrRack.a_y = 1;
    m->Plung[0].Frc = 100;
    step(m, 1e-3);
    const tSuspDWExt *b = base.m.get();
    EXPECT_NEAR(m->b[22] - b->b[22], 1, 1e-12);
    EXPECT_NEAR(m->b[36] - b->b[36], -1, 1e-12);
    EXPECT_NEAR(m->b[7] - b->b[7], -m->StrRack.Bdy.mass, 1e-12);
    EXPECT_NEAR(m->b[2] - b->b[2], 100, 1e-12);
    // The rack's inertia force -m a along y at the rack's centre, about the box's centre: the
    // moment about z is -(x_rack - x_box) m a, the carrier's angle y moment of the plunger force
    // acting at the rim below the wheel centre is about the carrier's centre of mass.
    const V3 rack = v3(m->StrBox.StrBox2StrRack);
    EXPECT_NEAR(m->b[40] - b->b[40], -rack[0] * m->StrRack.Bdy.mass, 1e-12);
    const V3 arm = v3(m->L.WC.Carrier2Wheel) + mul(m3(m->Side[0].Tr2Fr0), V3{0, 0, -0.2});
    EXPECT_NEAR(m->b[25] - b->b[25], -arm[0] * 100, 1e-9);
}

// ---- solution ----

// A diagonal A gives b / A for the last pivot (the subframe's x angle) and b * (1 / A) for every
// other one; a zero first pivot makes every acceleration NaN; A and b stay as they were; at a
// moving state the accelerations solve the stored system.
TEST(DoubleWishboneExtendSolve, DiagonalZeroPivotAndStoredSystem)
{
    std::mt19937 rng(5);
    tAxleX a = makeAxleX();
    tSuspDWExt *m = a.m.get();
    axletest::expectDiagonalSolve<N>(m, DoubleWishboneExtend_Solve, {44}, rng);

    tAxleX z = makeAxleX();
    m = z.m.get();
    randomState(m, rng, 1, 1);
    Susp_DoubleWishboneExtend_LEIF_MS_Jacobi_Calc(m);
    step(m, 1e-3);
    axletest::expectSolvesStoredSystem<N>(m);
    m->A[15 * N + 15] = 0;
    std::vector<double> A0(std::begin(m->A), std::end(m->A)), b0(std::begin(m->b), std::end(m->b));
    DoubleWishboneExtend_Solve(m);
    for (int i = 0; i < N; i++) EXPECT_TRUE(std::isnan(*m->qppPtr[i])) << i;
    EXPECT_EQ(A0, std::vector<double>(std::begin(m->A), std::end(m->A)));
    EXPECT_EQ(b0, std::vector<double>(std::begin(m->b), std::end(m->b)));
    EXPECT_EQ(DoubleWishboneExtend_AccelFinite(m), 0);
}

// ---- Jacobian of the bushing forces ----

struct tBushEnds {
    const tBushing *b;
    const tMBSMarker *m1, *m2;
};
std::vector<tBushEnds> bushEnds(const tSuspDWExt *m)
{
    std::vector<tBushEnds> v;
    for (const tDWExtHalf *h : {&m->L, &m->R}) {
        v.push_back({&h->BushWishLowF, &h->WishLow.WishLow2SubF, &h->Sub2WishF});
        v.push_back({&h->BushWishLowR, &h->WishLow.WishLow2SubR, &h->Sub2WishR});
        v.push_back({&h->BushWishUppF, &h->WishUpp.Wishbn2VhclF, &h->Vhcl2WishUppF});
        v.push_back({&h->BushWishUppR, &h->WishUpp.Wishbn2VhclR, &h->Vhcl2WishUppR});
        v.push_back({&h->BushStrRod, &h->StrRod.StrRod2StrRack, &h->StrRack2StrRod});
        v.push_back({&h->BushStLink, &h->StbLink.StLink2Carrier,
                     m->StLinkBushFrcOnWC ? &h->WC.Carrier2StLink : &h->WishLow.WishLow2StLink});
        v.push_back({&h->BushStrBox, &h->Sub2StrBox, &h->StrBox2Sub});
        v.push_back({&h->BushSubF, &h->SubF2Vhcl, &h->Vhcl2SubF});
        v.push_back({&h->BushSubR, &h->SubR2Vhcl, &h->Vhcl2SubR});
    }
    return v;
}

// The rule differentiated by central differences: Q_i = -sum P_i (c e.Delta + k e.Deltadot)
// with P_i = e . dDelta/dq_i held at the base state. Fills the full Kfd = dQ/dq and
// Dfd = dQ/dqp at the record's state and restores it.
void ruleDifferences(tSuspDWExt *m, double Kfd[N][N], double Dfd[N][N])
{
    bushtest::ruleDifferences<N>(m, bushEnds(m), Susp_DoubleWishboneExtend_LEIF_MS_Kin_Calc, Kfd,
                                 Dfd);
}

// At the design position at rest and at displaced, moving states, for the link bushing on the
// carrier (the switch 1 and 2) and on the lower wishbone (0): every cell is the difference
// quotient of the rule, the entry writes the pattern's cells only, and outside it the rule's
// derivative vanishes.
TEST(DoubleWishboneExtendJacobi, EntriesAreDifferencesOfTheRuleWithPHeld)
{
    for (int state = 0; state < 3; state++) {
        tAxleX a = makeAxleX();
        tSuspDWExt *m = a.m.get();
        m->StLinkBushFrcOnWC = state == 0 ? 1 : state == 1 ? 0 : 2;
        std::mt19937 rng(70 + state);
        if (state > 0) randomState(m, rng, 1, state == 2 ? 1 : 0);
        const std::vector<int> cells = patternCells(m);
        std::fill(std::begin(m->JacQ_q), std::end(m->JacQ_q), 99.0);
        std::fill(std::begin(m->JacQ_qp), std::end(m->JacQ_qp), 99.0);
        Susp_DoubleWishboneExtend_LEIF_MS_Jacobi_Calc(m);
        static double Kfd[N][N], Dfd[N][N];
        ruleDifferences(m, Kfd, Dfd);
        double kMax = 0;
        for (int i = 0; i < N; i++)
            for (int j = 0; j <= i; j++) {
                const int c = i * N + j;
                const double K = m->JacQ_q[c], D = m->JacQ_qp[c];
                if (std::find(cells.begin(), cells.end(), c) == cells.end()) {
                    EXPECT_EQ(K, 99.0) << state << ": " << i << "," << j;
                    EXPECT_EQ(D, 99.0) << state << ": " << i << "," << j;
                    EXPECT_NEAR(Kfd[i][j], 0.0, 1e-2) << state << ": " << i << "," << j;
                    continue;
                }
                kMax = std::max(kMax, std::fabs(K));
                EXPECT_NEAR(K, Kfd[i][j], 2e-5 * (1e3 + std::fabs(Kfd[i][j])))
                    << state << ": " << i << "," << j;
                EXPECT_NEAR(D, Dfd[i][j], 1e-6 * (1e3 + std::fabs(Dfd[i][j])))
                    << state << ": " << i << "," << j;
            }
        EXPECT_GT(kMax, 1e5) << state;
    }
}

// At the design position at rest both blocks are -sum c P P^T: symmetric (the difference
// quotients' upper half equals the stored lower one), non-positive on the diagonal. The link's
// end on the wishbone instead of the carrier leaves the translation rows 0 to 11; a wishbone's or rod's centre of mass moved (its
// points kept) changes nothing, the carrier's changes its angle rows and columns.
TEST(DoubleWishboneExtendJacobi, DesignPositionSymmetryAndWhatChangesIt)
{
    tAxleX a = makeAxleX();
    tSuspDWExt *m = a.m.get();
    Susp_DoubleWishboneExtend_LEIF_MS_Jacobi_Calc(m);
    static double Kfd[N][N], Dfd[N][N];
    ruleDifferences(m, Kfd, Dfd);
    for (int i = 0; i < N; i++) {
        EXPECT_LE(m->JacQ_q[i * N + i], 0.0) << i;
        EXPECT_LE(m->JacQ_qp[i * N + i], 0.0) << i;
        for (int j = 0; j < i; j++)
            EXPECT_NEAR(Kfd[j][i], m->JacQ_q[i * N + j], 2e-5 * (1e3 + std::fabs(Kfd[j][i])));
    }
    const std::vector<double> K0(std::begin(m->JacQ_q), std::end(m->JacQ_q));

    tAxleX w = makeAxleX();
    w.m->StLinkBushFrcOnWC = 0;
    Susp_DoubleWishboneExtend_LEIF_MS_Kin_Calc(w.m.get());
    Susp_DoubleWishboneExtend_LEIF_MS_Jacobi_Calc(w.m.get());
    bool changed = false;
    for (int i = 0; i < N; i++)
        for (int j = 0; j <= i; j++) {
            if (i < 12) {
                EXPECT_NEAR(w.m->JacQ_q[i * N + j], K0[i * N + j],
                            1e-9 * (1e3 + std::fabs(K0[i * N + j])))
                    << i << "," << j;
            }
            changed |= w.m->JacQ_q[i * N + j] != K0[i * N + j];
        }
    EXPECT_TRUE(changed);

    // Centres of mass moved by d, every point kept: the body's vectors from it less d.
    const V3 d = {0.03, -0.02, 0.04};
    auto moved = [&](int which) {
        tAxleX b = makeAxleX();
        tDWExtHalf &h = b.m->L;
        auto less = [&](double *v) { put(v, v3(v) - d); };
        if (which == 0) {
            less(h.WishLow.WishLow2Carrier);
            for (tMBSMarker *mk : {&h.WishLow.WishLow2SubF, &h.WishLow.WishLow2SubR,
                                   &h.WishLow.WishLow2StLink, &h.WishLow.WishLow2Spring,
                                   &h.WishLow.WishLow2Damper})
                less(mk->rel);
        } else if (which == 1) {
            less(h.StrRod.StrRod2Carrier);
            less(h.StrRod.StrRod2StrRack.rel);
        } else {
            put(h.WC.Vhcl2Carrier, v3(h.WC.Vhcl2Carrier) + d);
            for (double *v : {h.WC.Carrier2Wheel, h.WC.Carrier2WishLow, h.WC.Carrier2WishUpp,
                              h.WC.Carrier2StrRod, h.WC.Carrier2StLink.rel,
                              h.WC.Carrier2Spring.rel, h.WC.Carrier2Damper.rel})
                less(v);
        }
        Susp_DoubleWishboneExtend_LEIF_MS_Kin_Calc(b.m.get());
        Susp_DoubleWishboneExtend_LEIF_MS_Jacobi_Calc(b.m.get());
        return std::vector<double>(std::begin(b.m->JacQ_q), std::end(b.m->JacQ_q));
    };
    for (int which = 0; which < 3; which++) {
        const std::vector<double> K = moved(which);
        double angleRows = 0;
        for (int i = 0; i < N; i++)
            for (int j = 0; j <= i; j++) {
                const double diff = std::fabs(K[i * N + j] - K0[i * N + j]);
                auto angle = [](int k) { return k >= DWX_qWCL_r && k < DWX_qWCL_r + 3; };
                const bool carrierAngle = angle(i) || angle(j);
                if (which < 2 || !carrierAngle) {
                    EXPECT_NEAR(diff, 0.0, 1e-8 * (1e3 + std::fabs(K0[i * N + j])))
                        << which << ": " << i << "," << j;
                } else {
                    angleRows = std::max(angleRows, diff);
                }
            }
        if (which == 2) {
            EXPECT_GT(angleRows, 1e3);
        }
    }
}

// Against the exact force law, whose row factors G follow the state, the rule misses only the
// turn of G under the bushings' pull: -sum dG_i/dq_j f. With every bushing unloaded there is
// nothing to turn and each stored cell is the exact law's derivative (the cells outside the
// pattern are zero in it too). With the left tie-rod bushing alone pre-deflected the gap is that
// turn and shows in the table's cells alone: the rod's axes turn with the rod's and the
// carrier's angles, which changes the carrier's levers to the rod end (rows 23 to 25 against
// the rod's angles) and the box's (rows 40, 41 against the rod's, the carrier's and the box's
// own angles). By hand, w18 = w40 = z at the design position: (40, 18) = -f . r_xy and
// (40, 40) = +f . r_xy, r the rack end from the box's origin and f the bushing's pull on the rod.
TEST(DoubleWishboneExtendJacobi, ExactForceLawDiffersOnlyByTheTurnOfTheRowFactors)
{
    struct tHeld {
        int row, from, to;
    };
    const tHeld held[] = {{23, 18, 19}, {24, 18, 19}, {25, 18, 19}, {40, 18, 19}, {40, 23, 25},
                          {40, 40, 40}, {41, 18, 19}, {41, 23, 25}, {41, 40, 41}};
    auto isHeld = [&](int i, int j) {
        for (const tHeld &c : held)
            if (c.row == i && j >= c.from && j <= c.to) return true;
        return false;
    };
    auto kin = Susp_DoubleWishboneExtend_LEIF_MS_Kin_Calc;
    const V3 d = {0.004, -0.003, 0.002}; // the rod bushing's pre-deflection
    const struct {
        int loaded, link;
    } cases[] = {{0, 1}, {1, 1}, {1, 2}};
    for (const auto &cs : cases) {
        tAxleX a = makeAxleX();
        tSuspDWExt *m = a.m.get();
        m->StLinkBushFrcOnWC = cs.link;
        tDWExtHalf &h = m->L;
        if (cs.loaded) put(h.StrRack2StrRod.rel, v3(h.StrRack2StrRod.rel) + d);
        kin(m);
        const std::vector<int> cells = patternCells(m);
        Susp_DoubleWishboneExtend_LEIF_MS_Jacobi_Calc(m);
        static double Kex[N][N], Om[N][N];
        bushtest::exactDifferences<N>(m, bushEnds(m), kin, Kex, Om);
        auto gap = [&](int i, int j) {
            const bool stored = std::find(cells.begin(), cells.end(), i * N + j) != cells.end();
            return Kex[i][j] - (stored ? m->JacQ_q[i * N + j] : 0.0);
        };
        for (int i = 0; i < N; i++)
            for (int j = 0; j <= i; j++) {
                const double tol = 1e-5 * (1e3 + std::fabs(Kex[i][j]));
                EXPECT_NEAR(gap(i, j), Om[i][j], tol)
                    << cs.loaded << cs.link << ": " << i << "," << j;
                if (cs.loaded && isHeld(i, j)) {
                    EXPECT_GT(std::fabs(gap(i, j)), 100.0) << cs.link << ": " << i << "," << j;
                } else {
                    EXPECT_NEAR(gap(i, j), 0.0, tol)
                        << cs.loaded << cs.link << ": " << i << "," << j;
                }
            }
        if (!cs.loaded) continue;
        V3 f = {0, 0, 0};
        for (int ax = 0; ax < 3; ax++) {
            const V3 e = col(h.BushStrRod.TrFrBush2Bdy, ax);
            f = f + h.BushStrRod.Axis[ax].Stiff * dot(e, d) * e;
        }
        const V3 r = a.p[0].Ri + d - a.boxRef;
        const double fr = f[0] * r[0] + f[1] * r[1];
        EXPECT_GT(std::fabs(fr), 100.0);
        EXPECT_NEAR(gap(40, 18), -fr, 1e-5 * (1e3 + std::fabs(fr))) << cs.link;
        EXPECT_NEAR(gap(40, 40), fr, 1e-5 * (1e3 + std::fabs(fr))) << cs.link;
    }
}

// ---- motion, instances, log, check ----

// The test's force elements: linear springs and dampers along the bushing axes of the design
// position (F = -c t - k v on the second end), with the potential 1/2 c t^2 exactly; the link
// bushing's load into its slot on the carrier.
void bushingForces(tSuspDWExt *m)
{
    for (const tBushEnds &e : bushEnds(m)) {
        const V3 D = v3(e.m2->t_0) - v3(e.m1->t_0), Dd = v3(e.m2->v_0) - v3(e.m1->v_0);
        V3 F0 = {0, 0, 0}, Fb = {0, 0, 0};
        const M3 R1 = m3(e.m1->Tr2Fr0);
        for (int ax = 0; ax < 3; ax++) {
            const V3 ex = mul(R1, col(e.b->TrFrBush2Bdy, ax));
            const double f = -e.b->Axis[ax].Stiff * dot(ex, D) - e.b->k[ax] * dot(ex, Dd);
            F0 = F0 + f * ex;
            Fb[ax] = f;
        }
        tBushing *b = const_cast<tBushing *>(e.b);
        put(b->Frc_0, F0);
        put(b->Frc, Fb);
    }
    for (tDWExtHalf *h : {&m->L, &m->R}) put(h->StLinkBush2WC, v3(h->BushStLink.Frc));
}
// Every body's mass and the height of its centre of mass, from the kinematics' rotations and
// the geometry.
std::vector<std::pair<double, double>> heights(const tSuspDWExt *m)
{
    std::vector<std::pair<double, double>> v;
    const M3 Rb = m3(m->StrBox.Tr2Fr0), Rs = m3(m->Subfrm.Tr2Fr0);
    const V3 box = v3(m->StrBox.Vhcl2StrBox) + v3(m->StrBox.t);
    const V3 sub = v3(m->Subfrm.Vhcl2Sub) + v3(m->Subfrm.t);
    v.push_back({m->StrBox.Bdy.mass, box[2]});
    v.push_back({m->StrRack.Bdy.mass,
                 (box + mul(Rb, v3(m->StrBox.StrBox2StrRack) + V3{0, m->StrRack.t_y, 0}))[2]});
    v.push_back({m->Subfrm.Bdy.mass, sub[2]});
    for (int s = 0; s < 2; s++) {
        const tDWExtHalf &h = s == 0 ? m->L : m->R;
        const M3 Rc = m3(h.WC.Tr2Fr0);
        const V3 wc = v3(h.WC.Vhcl2Carrier) + v3(h.WC.t);
        auto onCarrier = [&](const double *joint, const double (*R)[3], const double *back) {
            return (wc + mul(Rc, v3(joint)) - mul(m3(R), v3(back)))[2];
        };
        v.push_back({m->Side[s].Wheel.mass, m->Side[s].t_0[2]});
        v.push_back({h.WC.Bdy.mass, wc[2]});
        v.push_back({h.WishLow.Bdy.mass, onCarrier(h.WC.Carrier2WishLow, h.WishLow.Tr2Fr0,
                                                   h.WishLow.WishLow2Carrier)});
        v.push_back({h.WishUpp.Bdy.mass, onCarrier(h.WC.Carrier2WishUpp, h.WishUpp.Tr2Fr0,
                                                   h.WishUpp.Wishbn2Carrier)});
        v.push_back({h.StrRod.Bdy.mass, onCarrier(h.WC.Carrier2StrRod, h.StrRod.Tr2Fr0,
                                                  h.StrRod.StrRod2Carrier)});
        const V3 bar = sub + mul(Rs, v3(h.StbBar.Sub2StabiBar));
        v.push_back({h.StbBar.Bdy.mass, bar[2]});
        v.push_back({h.StbLink.Bdy.mass, (bar + mul(m3(h.StbBar.Tr2Fr0), v3(h.StbBar.StBar2StLink)) -
                                          mul(m3(h.StbLink.Tr2Fr0), v3(h.StbLink.StLink2StBar)))[2]});
    }
    return v;
}
double energy(tSuspDWExt *m)
{
    Susp_DoubleWishboneExtend_LEIF_MS_Kin_Calc(m);
    double V = 0;
    for (const tBushEnds &e : bushEnds(m)) {
        const V3 D = v3(e.m2->t_0) - v3(e.m1->t_0);
        const M3 R1 = m3(e.m1->Tr2Fr0);
        for (int ax = 0; ax < 3; ax++) {
            const double t = dot(mul(R1, col(e.b->TrFrBush2Bdy, ax)), D);
            V += 0.5 * e.b->Axis[ax].Stiff * t * t;
        }
    }
    for (const auto &[mass, z] : heights(m)) V += g * mass * z;
    double M[N][N], Q[N];
    Susp_DoubleWishboneExtend_LEIF_MS_Dyn_Calc(m, 0, 1);
    axletest::storedSystem<N>(m, M, Q);
    return axletest::kineticEnergy<N>(m, M) + V;
}
void run(tSuspDWExt *m, double dt, int n)
{
    for (int s = 0; s < n; s++) {
        Susp_DoubleWishboneExtend_LEIF_MS_Kin_Calc(m);
        bushingForces(m);
        Susp_DoubleWishboneExtend_LEIF_MS_Dyn_Calc(m, dt, m->dano);
        axletest::advance<N>(m, dt);
    }
}

// The mass matrix is positive definite at any state: a Cholesky factorisation of the stored
// M succeeds.
TEST(DoubleWishboneExtendMotion, MassMatrixIsPositiveDefinite)
{
    std::mt19937 rng(17);
    for (int state = 0; state < 4; state++) {
        tAxleX a = makeAxleX();
        tSuspDWExt *m = a.m.get();
        if (state > 0) randomState(m, rng, 1, 1);
        step(m, 0);
        // all N pivots positive
        ASSERT_EQ(choleskytest::positivePivots(N, [&](int i, int j) { return m->A[i * N + j]; }), N)
            << state;
    }
}

// Without force elements every body falls with g, at any state at rest.
// Undamped, the energy (kinetic, the bushings' potential and the weights') drifts, and less when
// the step is halved.
TEST(DoubleWishboneExtendMotion, EnergyDriftShrinksWithTheStep)
{
    axletest::expectDriftShrinksAsTheStepHalves(1e-5, [](double dt) {
        tAxleX a = makeAxleX();
        tSuspDWExt *m = a.m.get();
        for (const tBushEnds &e : bushEnds(m))
            for (int ax = 0; ax < 3; ax++) const_cast<tBushing *>(e.b)->k[ax] = 0;
        std::mt19937 rng(29);
        randomState(m, rng, 0.2, 0.1);
        m->StrRack.t_y = m->StrRack.v_y = 0;
        const double E0 = energy(m);
        run(m, dt, static_cast<int>(0.01 / dt + 0.5));
        return std::fabs(energy(m) - E0);
    });
}

// Mirrored loads on the mirrored axle give mirrored motions: the sides swap with translations
// in y and angles about x and z changing sign; the box and the subframe keep y, yaw and roll 0.
TEST(DoubleWishboneExtendMotion, MirroredDataMoveMirrored)
{
    tAxleX a = makeAxleX();
    tSuspDWExt *m = a.m.get();
    put(m->Side[0].Frc2WC, {300, 800, 0});
    put(m->Side[1].Frc2WC, {300, -800, 0});
    put(m->Side[0].Trq2WC, {40, -200, 30});
    put(m->Side[1].Trq2WC, {-40, -200, -30});
    m->Plung[0].Frc = m->Plung[1].Frc = 3500;
    run(m, 1e-4, 400);
    // Each left coordinate, its right image and the sign between them (an angle about y keeps
    // its sign, those about x and z change it).
    struct {
        int l, r, sign;
    } pairs[] = {{0, 3, 1},   {1, 4, -1},  {2, 5, 1},   {12, 26, -1}, {13, 27, 1},
                 {14, 28, -1}, {15, 29, -1}, {16, 30, 1}, {17, 31, -1}, {18, 32, -1},
                 {19, 33, -1}, {20, 34, 1},  {21, 35, -1}, {22, 36, 1}, {23, 37, -1},
                 {24, 38, -1}, {25, 39, 1}};
    double moved = 0;
    for (const auto &p : pairs) {
        const double l = *m->qPtr[p.l], r = *m->qPtr[p.r];
        moved = std::max(moved, std::fabs(l));
        EXPECT_NEAR(r, p.sign * l, 1e-10 + 1e-7 * std::fabs(l)) << p.l;
    }
    EXPECT_GT(moved, 1e-4);
    for (int i : {DWX_qStrBox_t + 1, +DWX_qStrBox_r, DWX_qStrBox_r + 1, DWX_qSubfrm_t + 1,
                  +DWX_qSubfrm_r, DWX_qSubfrm_r + 2})
        EXPECT_NEAR(*m->qPtr[i], 0.0, 1e-10) << i;
    EXPECT_GT(std::fabs(*m->qPtr[DWX_qSubfrm_t + 2]), 1e-6); // the subframe did move
}

TEST(DoubleWishboneExtendMotion, WholeAxleFallsFreely)
{
    for (int state = 0; state < 2; state++) {
        tAxleX a = makeAxleX();
        tSuspDWExt *m = a.m.get();
        std::mt19937 rng(60 + state);
        if (state > 0) randomState(m, rng, 3, 0);
        m->StrRack.v_y = 0;
        step(m, 0);
        for (int i = 0; i < N; i++) {
            const bool z = i == DWX_qWCL_t + 2 || i == DWX_qWCR_t + 2 ||
                           i == DWX_qStrBox_t + 2 || i == DWX_qSubfrm_t + 2;
            EXPECT_NEAR(*m->qppPtr[i], z ? -g : 0.0, 1e-9) << state << " " << i;
        }
        EXPECT_EQ(DoubleWishboneExtend_AccelFinite(m), 1);
    }
}

TEST(DoubleWishboneExtendMotion, InstancesApartAndStepAllocatesNothing)
{
    tAxleX a = makeAxleX(), b = makeAxleX(), c = makeAxleX();
    std::mt19937 rng(31);
    randomState(a.m.get(), rng, 1, 1);
    randomState(b.m.get(), rng, 1, 1);
    axletest::expectInstancesApart<N>(a.m.get(), b.m.get(), c.m.get(),
                                      DoubleWishboneExtend_SetPointers,
                                      Susp_DoubleWishboneExtend_LEIF_MS_Kin_Calc,
                                      [](tSuspDWExt *m) {
                                          Susp_DoubleWishboneExtend_LEIF_MS_Dyn_Calc(m, 1e-3, 1);
                                      });
    tSuspDWExt *m = a.m.get();
    axletest::expectStepAllocatesNothing([m] { step(m, 1e-3); });
}

// The log: a title, then per coordinate the lower triangle of A, zeros for the upper, qpp and b;
// the empty entry points change nothing.
TEST(DoubleWishboneExtendMotion, LogPrintsTheSystemAndEmptyEntriesDoNothing)
{
    tAxleX a = makeAxleX();
    tSuspDWExt *m = a.m.get();
    step(m, 1e-3);
    m->A[N - 1] = 999; // above the diagonal: never printed
    for (const char *title : {"start", static_cast<const char *>(nullptr)})
        axletest::expectSystemLog<N>(Susp_DoubleWishboneExtend_LEIF_Log_AnB, title, m);
    axletest::expectRecordUnchanged(m, [m] {
        Susp_DoubleWishboneExtend_MV_Kin_Calc(m);
        Susp_DoubleWishboneExtend_MV_Dyn_Calc(m);
        Susp_DoubleWishboneExtend_MV_Fr1_Tr2Fr0_Calc();
        Susp_DoubleWishboneExtend_LEIF_MS_Fr1_Tr2Fr0_Calc();
        Susp_DoubleWishboneExtend_Log_AnB();
    });
}

// A massless leaf or box: its pivot would be zero, and the check names the body.
TEST(DoubleWishboneExtendCheck, RefusesAMasslessBody)
{
    char msg[256];
    tAxleX ok = makeAxleX();
    EXPECT_EQ(DoubleWishboneExtend_CheckModel(ok.m.get(), msg, sizeof msg), 0) << msg;
    struct {
        const char *name;
        void (*strip)(tSuspDWExt *);
    } cases[] = {
        {"WishUppL", [](tSuspDWExt *m) { putBdy(m->L.WishUpp.Bdy, 0, {0, 0, 0}); }},
        {"SteerRodR", [](tSuspDWExt *m) { putBdy(m->R.StrRod.Bdy, 0, {0, 0, 0}); }},
        {"SteerBox", [](tSuspDWExt *m) {
             putBdy(m->StrBox.Bdy, 0, {0, 0, 0});
             putBdy(m->StrRack.Bdy, 0, {0, 0, 0});
         }},
    };
    for (const auto &c : cases) {
        tAxleX a = makeAxleX();
        c.strip(a.m.get());
        EXPECT_EQ(DoubleWishboneExtend_CheckModel(a.m.get(), msg, sizeof msg), -1) << c.name;
        EXPECT_NE(std::string(msg).find(c.name), std::string::npos) << msg;
    }
}

} // namespace
