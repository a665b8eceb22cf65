// The subframe McPherson axle's equations on a small hand-made axle: kinematics against the
// design points, the tree and difference quotients; the mass matrix by its bodies' shares and
// their kinetic energy; the forces at rest by hand and every load by the power it delivers;
// the solution of the step's system; free fall, energy, mirror symmetry, per-instance work,
// the bushing Jacobian against the differences of its rule and of the exact force law, by hand,
// in its structure (symmetry at rest, what moves which cells, the mirror), the log and the
// model check. Each test builds its own record.
#include "vehicle/generated/McPhersonExtend_LEIF_MS_IF.h"

#include "tests/vehicle/generated/AxleTest_Util.h"
#include "tests/vehicle/generated/BushJacobi_TestUtil.h"
#include "tests/vehicle/generated/MV_TestUtil.h"
#include "tests/vehicle/generated/McPhersonExtend_TestAxle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace mvtest;
using namespace mcphxtest;
constexpr int N = McPhersonExtend_nQ;
constexpr double g = gAxle;

// Which free body a marker rides on (with everything it carries), and what moves it alone.
enum { gVhcl, gWCL, gWCR, gBox, gSub };
enum { kPlain, kStrut, kRack };
struct tMk {
    const tMBSMarker *mk;
    V3 design;
    int group;
    int kind;
    int side;
};
std::vector<tMk> markers(const tAxleX &a)
{
    const tSuspMcPhExt *m = a.m.get();
    std::vector<tMk> v;
    for (int s = 0; s < 2; s++) {
        const tMcPhExtHalf &h = s == 0 ? m->L : m->R;
        const tPoints &p = a.p[s];
        const tSubPoints &q = a.s[s];
        const int wc = s == 0 ? gWCL : gWCR;
        const V3 plung = v3(m->Side[s].t_0) + mul(m3(m->Side[s].Tr2Fr0), V3{0, 0, -0.2});
        const std::vector<tMk> side = {
            {&h.Vhcl2Damp, p.T, gVhcl, kPlain, s},
            {&h.Damp.Damp2Vhcl, p.T, wc, kStrut, s},
            {&h.Damp.SpringFrc2Damp, p.Su, wc, kStrut, s},
            {&h.Damp.DampFrc2Damp, p.Du, wc, kStrut, s},
            {&h.Wshb.WishLow2SubF, p.F, wc, kPlain, s},
            {&h.Wshb.WishLow2SubR, p.R, wc, kPlain, s},
            {&h.StrRod.StrRod2StrRack, p.Ri, wc, kPlain, s},
            {&h.WC.Carrier2StLink, p.Lc, wc, kPlain, s},
            {&h.WC.SpringFrc2WC, p.Sl, wc, kPlain, s},
            {&h.WC.DampFrc2WC, p.Dl, wc, kPlain, s},
            {&m->Side[s].Wheel2Plung, plung, wc, kPlain, s},
            {&h.Sub2WishF, p.F, gSub, kPlain, s},
            {&h.Sub2WishR, p.R, gSub, kPlain, s},
            {&h.StbLink.StLink2Carrier, p.Lc, gSub, kPlain, s},
            {&h.SubF2Vhcl, q.MF, gSub, kPlain, s},
            {&h.SubR2Vhcl, q.MR, gSub, kPlain, s},
            {&h.Sub2StrBox, q.Bx, gSub, kPlain, s},
            {&h.StrBox2Sub, q.Bx, gBox, kPlain, s},
            {&h.StrRack2StrRod, p.Ri, gBox, kRack, s},
            {&h.Vhcl2SubF, q.MF, gVhcl, kPlain, s},
            {&h.Vhcl2SubR, q.MR, gVhcl, kPlain, s},
        };
        v.insert(v.end(), side.begin(), side.end());
    }
    return v;
}

using axletest::setState;
using axletest::getState;
// Translations and damper strokes (0 .. 13) in centimetres, angles in tenths of radians.
void randomState(tSuspMcPhExt *m, std::mt19937 &rng, double qs, double qps)
{
    axletest::randomCoordinates<N>(m, rng, qs, qps, [](int i) { return i < McPhExt_qWshbL; });
    axletest::randomRack(m, rng, qs, qps);
}

// M (full, symmetric) and Q of the state: the step with dt 0.
void massForces(tSuspMcPhExt *m, double M[N][N], double Q[N])
{
    Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
    Susp_McPhersonExtend_LEIF_MS_Dyn_Calc(m, 0, 1);
    axletest::storedSystem<N>(m, M, Q);
}

// The cells the step writes (on and below the diagonal, row-major index): those of the
// pattern. A probe of a zero step over a record whose A holds NaN.
std::vector<int> patternCells(tSuspMcPhExt *m)
{
    return axletest::writtenCells<N>(
        m,
        [](tSuspMcPhExt *x) {
            Susp_McPhersonExtend_LEIF_MS_Kin_Calc(x);
            Susp_McPhersonExtend_LEIF_MS_Dyn_Calc(x, 0, 1);
        },
        472);
}

// Every body's centre of mass and rotation from the kinematics' outputs and the geometry.
struct tPose {
    const tBdy *b;
    V3 p;
    M3 R;
    int mask; // inertia entries that count: 1 xx, 2 yy, 4 zz
};
std::vector<tPose> poses(const tSuspMcPhExt *m)
{
    std::vector<tPose> v;
    const M3 Rb = m3(m->StrBox.Tr2Fr0), Rs = m3(m->Subfrm.Tr2Fr0);
    const V3 box = v3(m->StrBox.Vhcl2StrBox) + v3(m->StrBox.t);
    const V3 sub = v3(m->Subfrm.Vhcl2Sub) + v3(m->Subfrm.t);
    v.push_back({&m->StrBox.Bdy, box, Rb, 7});
    v.push_back({&m->StrRack.Bdy,
                 box + mul(Rb, v3(m->StrBox.StrBox2StrRack) + V3{0, m->StrRack.t_y, 0}),
                 m3(m->StrRack.Tr2Fr0), 7});
    v.push_back({&m->Subfrm.Bdy, sub, Rs, 7});
    for (int s = 0; s < 2; s++) {
        const tMcPhExtHalf &h = s == 0 ? m->L : m->R;
        const V3 O = v3(h.WC.Vhcl2Carrier) + v3(h.WC.t);
        const M3 Rc = m3(h.WC.Tr2Fr0);
        const V3 J = O + mul(Rc, v3(h.WC.Carrier2Wishbn));
        const V3 K = O + mul(Rc, v3(h.WC.Carrier2StrRod));
        const V3 B = sub + mul(Rs, v3(h.StbBar.Sub2StabiBar));
        const V3 Bl = B + mul(m3(h.StbBar.Tr2Fr0), v3(h.StbBar.StBar2StLink));
        v.push_back({&h.WC.Bdy, O, Rc, 7});
        v.push_back({&m->Side[s].Wheel, v3(m->Side[s].t_0), m3(m->Side[s].Tr2Fr0), 5});
        v.push_back({&h.Damp.Bdy,
                     O + mul(Rc, v3(h.WC.Carrier2Damper) + h.Damp.t * col(h.Damp.TrDamp2Bdy, 1)),
                     m3(h.Damp.Tr2Fr0), 7});
        v.push_back({&h.Wshb.Bdy, J - mul(m3(h.Wshb.Tr2Fr0), v3(h.Wshb.Wishbn2Carrier)),
                     m3(h.Wshb.Tr2Fr0), 7});
        v.push_back({&h.StrRod.Bdy, K - mul(m3(h.StrRod.Tr2Fr0), v3(h.StrRod.StrRod2Carrier)),
                     m3(h.StrRod.Tr2Fr0), 7});
        v.push_back({&h.StbBar.Bdy, B, m3(h.StbBar.Tr2Fr0), 7});
        v.push_back({&h.StbLink.Bdy, Bl - mul(m3(h.StbLink.Tr2Fr0), v3(h.StbLink.StLink2StBar)),
                     m3(h.StbLink.Tr2Fr0), 7});
    }
    return v;
}

// Positions and rotations after the kinematics at q + s qp (the rack travel at t_y + s v_y).
template <class Fn>
void atShift(tSuspMcPhExt *m, double s, Fn &&read)
{
    double q[N], qp[N], qs[N];
    getState(m, q, qp);
    const double ty = m->StrRack.t_y;
    for (int i = 0; i < N; i++) qs[i] = q[i] + s * qp[i];
    setState(m, qs, qp);
    m->StrRack.t_y = ty + s * m->StrRack.v_y;
    Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
    read();
    setState(m, q, qp);
    m->StrRack.t_y = ty;
    Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
}
// Angular velocity of the rotation matrix at R by differences of the matrix along qp.
V3 omegaOf(tSuspMcPhExt *m, const double (*R)[3])
{
    const double h = 1e-6;
    M3 Rm, Rp;
    atShift(m, -h, [&] { Rm = m3(R); });
    atShift(m, h, [&] { Rp = m3(R); });
    M3 Rd;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) Rd[i][j] = (Rp[i][j] - Rm[i][j]) / (2 * h);
    const M3 W = mul(Rd, transp(m3(R)));
    return {W[2][1], W[0][2], W[1][0]};
}

// ---- kinematics ----

// At the design position every body is parallel to the axle frame (the wheels turned by toe
// and camber), every marker at its design point at rest, the wheel centre at its point.
TEST(McPhersonExtendKin, DesignPositionIsIdentityAndDesignPoints)
{
    tAxleX a = makeAxleX();
    tSuspMcPhExt *m = a.m.get();
    Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
    const M3 I = rotZ(0);
    std::vector<const double(*)[3]> rots = {m->StrBox.Tr2Fr0, m->StrRack.Tr2Fr0, m->Subfrm.Tr2Fr0};
    for (const tMcPhExtHalf *h : {&m->L, &m->R})
        for (const double(*R)[3] : {h->WC.Tr2Fr0, h->Damp.Tr2Fr0, h->Wshb.Tr2Fr0, h->StrRod.Tr2Fr0,
                                    h->StbBar.Tr2Fr0, h->StbLink.Tr2Fr0})
            rots.push_back(R);
    for (const double(*R)[3] : rots)
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) EXPECT_NEAR(R[i][j], I[i][j], 1e-15);
    for (int s = 0; s < 2; s++) {
        const tMcPhExtHalf &h = s == 0 ? m->L : m->R;
        const M3 Rw = mul(rotZ(h.WC.StaticToe), rotX(h.WC.StaticCamber));
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) EXPECT_NEAR(m->Side[s].Tr2Fr0[i][j], Rw[i][j], 1e-15);
            EXPECT_NEAR(m->Side[s].t_0[i], a.p[s].W[i], 1e-15);
        }
    }
    for (const tMk &k : markers(a))
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(k.mk->t_0[i], k.design[i], 1e-15) << k.design[0] << " " << k.design[1];
            EXPECT_EQ(k.mk->v_0[i], 0.0);
        }
}

// A free body's translation moves it and everything it carries by the same vector, at its
// rate, and no other marker; at any state of the rest.
TEST(McPhersonExtendKin, FreeBodyTranslationMovesItsSubtreeOnly)
{
    struct {
        int group, q0;
    } cases[] = {{gWCL, McPhExt_qWCL_t},
                 {gWCR, McPhExt_qWCR_t},
                 {gBox, McPhExt_qStrBox_t},
                 {gSub, McPhExt_qSubfrm_t}};
    for (const auto &c : cases)
        for (int ax = 0; ax < 3; ax++) {
            tAxleX a = makeAxleX();
            tSuspMcPhExt *m = a.m.get();
            std::mt19937 rng(5 + 3 * c.group + ax);
            randomState(m, rng, 1, 0);
            m->StrRack.v_y = 0;
            const std::vector<tMk> mk = markers(a);
            Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
            std::vector<V3> before;
            for (const tMk &k : mk) before.push_back(v3(k.mk->t_0));
            const double d = 0.013;
            *m->qPtr[c.q0 + ax] += d;
            *m->qpPtr[c.q0 + ax] = 1;
            Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
            int moved = 0;
            for (size_t k = 0; k < mk.size(); k++) {
                const bool in = mk[k].group == c.group;
                moved += in;
                for (int i = 0; i < 3; i++) {
                    const double e = in && i == ax ? 1.0 : 0.0;
                    EXPECT_NEAR(mk[k].mk->t_0[i] - before[k][i], d * e, 1e-14)
                        << c.group << " " << ax << " marker " << k;
                    EXPECT_NEAR(mk[k].mk->v_0[i], e, 1e-14) << c.group << " " << ax << " " << k;
                }
            }
            EXPECT_GE(moved, 4);
        }
}

// The rack travel moves the two rack markers along the turned box's y axis and nothing else;
// its rate alone gives them that velocity. The strut coordinate moves the three strut
// markers of its side along the strut axis turned by the carrier, positive upwards.
TEST(McPhersonExtendKin, RackTravelAndStrutMoveTheirMarkersAlongTheirAxes)
{
    for (int which = 0; which < 3; which++) {
        tAxleX a = makeAxleX();
        tSuspMcPhExt *m = a.m.get();
        std::mt19937 rng(11 + which);
        randomState(m, rng, 1, 0);
        m->StrRack.v_y = 0;
        const std::vector<tMk> mk = markers(a);
        Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
        std::vector<V3> before;
        for (const tMk &k : mk) before.push_back(v3(k.mk->t_0));
        const double d = 0.007;
        V3 e;
        if (which == 0) {
            e = col(m->StrBox.Tr2Fr0, 1);
            m->StrRack.t_y += d;
            m->StrRack.v_y = 1;
        } else {
            const tMcPhExtHalf &h = which == 1 ? m->L : m->R;
            e = mul(m3(h.WC.Tr2Fr0), col(h.Damp.TrDamp2Bdy, 1));
            EXPECT_GT(e[2], 0.8); // upwards
            const int iq = which == 1 ? McPhExt_qDampL : McPhExt_qDampR;
            *m->qPtr[iq] += d;
            *m->qpPtr[iq] = 1;
        }
        Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
        int moved = 0;
        for (size_t k = 0; k < mk.size(); k++) {
            const bool in =
                which == 0 ? mk[k].kind == kRack : mk[k].kind == kStrut && mk[k].side == which - 1;
            moved += in;
            for (int i = 0; i < 3; i++) {
                EXPECT_NEAR(mk[k].mk->t_0[i] - before[k][i], in ? d * e[i] : 0.0, 1e-14)
                    << which << " " << k;
                EXPECT_NEAR(mk[k].mk->v_0[i], in ? e[i] : 0.0, 1e-14) << which << " " << k;
            }
        }
        EXPECT_EQ(moved, which == 0 ? 2 : 3);
    }
}

// Every marker's velocity is the time derivative of its position along the rates (the rack's
// included), and every rotation the product of its sequence.
TEST(McPhersonExtendKin, VelocityIsTheCentralDifferenceOfPosition)
{
    tAxleX a = makeAxleX();
    tSuspMcPhExt *m = a.m.get();
    std::mt19937 rng(3);
    randomState(m, rng, 2, 1);
    const std::vector<tMk> mk = markers(a);
    const double h = 1e-6;
    std::vector<V3> pm, pp;
    atShift(m, -h, [&] {
        for (const tMk &k : mk) pm.push_back(v3(k.mk->t_0));
    });
    atShift(m, h, [&] {
        for (const tMk &k : mk) pp.push_back(v3(k.mk->t_0));
    });
    for (size_t k = 0; k < mk.size(); k++)
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(mk[k].mk->v_0[i], (pp[k][i] - pm[k][i]) / (2 * h), 1e-7) << k << " " << i;
    const double *q = m->Subfrm.r_zyx, *qb = m->StrBox.r_zx, *qc = m->L.WC.r_zxy;
    const M3 Rs = rotZYX({q[0], q[1], q[2]});
    const M3 Rb = mul(rotZ(qb[1]), rotX(qb[0]));
    const M3 Rc = mul(rotZ(qc[2]), mul(rotX(qc[0]), rotY(qc[1])));
    const M3 Rbar = mul(Rs, rotY(m->R.StbBar.r_y));
    const M3 Rl = mul(Rbar, mul(rotY(m->R.StbLink.r_yx[1]), rotX(m->R.StbLink.r_yx[0])));
    for (const auto &[R, want] :
         {std::pair{m->Subfrm.Tr2Fr0, Rs}, std::pair{m->StrBox.Tr2Fr0, Rb},
          std::pair{m->StrRack.Tr2Fr0, Rb}, std::pair{m->L.WC.Tr2Fr0, Rc},
          std::pair{m->L.Damp.Tr2Fr0, Rc}, std::pair{m->R.StbBar.Tr2Fr0, Rbar},
          std::pair{m->R.StbLink.Tr2Fr0, Rl}})
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) EXPECT_NEAR(R[i][j], want[i][j], 1e-14);
}

// ---- the system matrix ----

// At the design position a body's own share of the diagonal of one of its rotations is its
// principal moment about that axis, and none of its other moments enters.
TEST(McPhersonExtendDyn, OwnInertiaSharesAtTheDesignPosition)
{
    struct tCase {
        const char *body;
        int iq;   // coordinate
        int axis; // moment that enters: 0 xx, 1 yy, 2 zz
    };
    const tCase cases[] = {
        {"CarrierL", McPhExt_qWCL_r, 2},        {"CarrierL", McPhExt_qWCL_r + 1, 0},
        {"CarrierL", McPhExt_qWCL_r + 2, 1},    {"Subframe", McPhExt_qSubfrm_r, 2},
        {"Subframe", McPhExt_qSubfrm_r + 1, 1}, {"Subframe", McPhExt_qSubfrm_r + 2, 0},
        {"SteerBox", McPhExt_qStrBox_r, 2},     {"SteerBox", McPhExt_qStrBox_r + 1, 0},
        {"StabiLinkR", McPhExt_qStbLinkR, 1},   {"StabiLinkR", McPhExt_qStbLinkR + 1, 0},
        {"StabiLinkR", McPhExt_qStbBarR, 1},    {"WishLowR", McPhExt_qWshbR, 2},
        {"WishLowR", McPhExt_qWshbR + 1, 1},    {"WishLowR", McPhExt_qWshbR + 2, 0},
        {"SteerRodL", McPhExt_qStrRodL, 2},     {"SteerRodL", McPhExt_qStrRodL + 1, 0},
        {"StabiBarL", McPhExt_qStbBarL, 1},
    };
    for (const tCase &c : cases) {
        tAxleX a = makeAxleX();
        tSuspMcPhExt *m = a.m.get();
        tBdy *b = std::string(c.body) == "CarrierL"     ? &m->L.WC.Bdy
                  : std::string(c.body) == "Subframe"   ? &m->Subfrm.Bdy
                  : std::string(c.body) == "SteerBox"   ? &m->StrBox.Bdy
                  : std::string(c.body) == "StabiLinkR" ? &m->R.StbLink.Bdy
                  : std::string(c.body) == "WishLowR"   ? &m->R.Wshb.Bdy
                  : std::string(c.body) == "SteerRodL"  ? &m->L.StrRod.Bdy
                                                        : &m->L.StbBar.Bdy;
        double M0[N][N], M1[N][N], Q[N];
        massForces(m, M0, Q);
        for (int k = 0; k < 3; k++) b->I[k][k] += 1.0 + k; // 1, 2, 3 more about x, y, z
        massForces(m, M1, Q);
        EXPECT_NEAR(M1[c.iq][c.iq] - M0[c.iq][c.iq], 1.0 + c.axis, 1e-12) << c.body << " " << c.iq;
    }
}

// Inertia that the axle has no coordinate for changes no entry of M: the wheels' spin moment
// and every product of inertia of every body; a wheel's Ixx or Izz only entries among the
// rows and columns of its carrier's angles.
TEST(McPhersonExtendDyn, InertiaWithoutACoordinateEntersNothing)
{
    tAxleX a = makeAxleX();
    tSuspMcPhExt *m = a.m.get();
    std::mt19937 rng(43);
    randomState(m, rng, 2, 1);
    double M0[N][N], M1[N][N], Q[N];
    massForces(m, M0, Q);
    std::vector<tBdy *> bodies = {&m->StrBox.Bdy, &m->StrRack.Bdy, &m->Subfrm.Bdy,
                                  &m->Side[0].Wheel, &m->Side[1].Wheel};
    for (tMcPhExtHalf *h : {&m->L, &m->R})
        for (tBdy *b : {&h->WC.Bdy, &h->Damp.Bdy, &h->Wshb.Bdy, &h->StrRod.Bdy, &h->StbBar.Bdy,
                        &h->StbLink.Bdy})
            bodies.push_back(b);
    for (tBdy *b : bodies)
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                if (i != j) b->I[i][j] = 0.01;
    m->Side[0].Wheel.I[1][1] += 5;
    m->Side[1].Wheel.I[1][1] += 5;
    massForces(m, M1, Q);
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) EXPECT_EQ(M1[i][j], M0[i][j]) << i << " " << j;
    for (int s = 0; s < 2; s++)
        for (int k : {0, 2}) {
            massForces(m, M0, Q);
            m->Side[s].Wheel.I[k][k] += 0.5;
            massForces(m, M1, Q);
            const int r0 = s == 0 ? McPhExt_qWCL_r : McPhExt_qWCR_r;
            int changed = 0;
            for (int i = 0; i < N; i++)
                for (int j = 0; j < N; j++) {
                    const bool in = i >= r0 && i < r0 + 3 && j >= r0 && j < r0 + 3;
                    if (!in) {
                        EXPECT_EQ(M1[i][j], M0[i][j]) << s << " " << k << " " << i << " " << j;
                    }
                    changed += in && M1[i][j] != M0[i][j];
                }
            EXPECT_GE(changed, 3) << s << " " << k;
        }
}

// At any state the box's share of its yaw diagonal is sin^2 q38 Iyy + cos^2 q38 Izz, of its
// roll diagonal Ixx; a bar half's share of its own diagonal its Iyy alone, with no mass.
TEST(McPhersonExtendDyn, BoxAndBarSharesAtAnyState)
{
    tAxleX a = makeAxleX();
    tSuspMcPhExt *m = a.m.get();
    std::mt19937 rng(41);
    randomState(m, rng, 4, 1);
    const double x = m->StrBox.r_zx[0], s2 = std::sin(x) * std::sin(x),
                 c2 = std::cos(x) * std::cos(x);
    double M0[N][N], M1[N][N], Q[N];
    massForces(m, M0, Q);
    const int z = McPhExt_qStrBox_r, bar = McPhExt_qStbBarL;
    const double d[3] = {0.3, 0.5, 0.7};
    for (int k = 0; k < 3; k++) {
        m->StrBox.Bdy.I[k][k] += d[k];
        m->L.StbBar.Bdy.I[k][k] += d[k];
    }
    m->L.StbBar.Bdy.mass += 10;
    massForces(m, M1, Q);
    EXPECT_NEAR(M1[z][z] - M0[z][z], s2 * d[1] + c2 * d[2], 1e-12);
    EXPECT_NEAR(M1[z + 1][z + 1] - M0[z + 1][z + 1], d[0], 1e-12);
    EXPECT_NEAR(M1[bar][bar] - M0[bar][bar], d[1], 1e-12);
    EXPECT_GT(std::fabs(M1[z][z] - M0[z][z] - d[2]), 1e-4); // the roll angle did turn the box
}

// M does not depend on the translations of the free bodies; with h = 0 (or factor 0) the step's
// A is M and b is Q whatever the Jacobian holds; else A = M - c (c K + D), b = Q + c K qp.
TEST(McPhersonExtendDyn, SystemMatrixOfTheStep)
{
    tAxleX a = makeAxleX();
    tSuspMcPhExt *m = a.m.get();
    std::mt19937 rng(23);
    randomState(m, rng, 2, 1);
    double M[N][N], Q[N], Ms[N][N], Qs[N];
    massForces(m, M, Q);
    const std::vector<int> trans = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    for (int i : trans) *m->qPtr[i] += 0.01 * (i % 3 + 1);
    massForces(m, Ms, Qs);
    for (int i = 0; i < N; i++)
        for (int j = 0; j <= i; j++)
            EXPECT_NEAR(Ms[i][j], M[i][j], 1e-12 * (1 + std::fabs(M[i][j])));
    for (int i : trans) *m->qPtr[i] -= 0.01 * (i % 3 + 1);
    massForces(m, M, Q);
    // A Jacobian of the pattern's cells.
    std::uniform_real_distribution<double> u(-1e4, 1e4);
    const std::vector<int> cells = patternCells(m);
    for (int c : cells) {
        m->JacQ_q[c] = u(rng);
        m->JacQ_qp[c] = 0.01 * u(rng);
    }
    for (const auto &[dt, f] : {std::pair{0.0, 1.0}, std::pair{2e-3, 0.0}}) {
        Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
        Susp_McPhersonExtend_LEIF_MS_Dyn_Calc(m, dt, f);
        for (int c : cells) EXPECT_EQ(m->A[c], M[c / N][c % N]) << dt;
        for (int i = 0; i < N; i++) EXPECT_EQ(m->b[i], Q[i]) << dt;
    }
    const double dt = 2e-3, f = 0.7, c = f * dt;
    Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
    Susp_McPhersonExtend_LEIF_MS_Dyn_Calc(m, dt, f);
    double Kqp[N] = {};
    for (int cell : cells) {
        const int i = cell / N, j = cell % N;
        EXPECT_NEAR(m->A[cell], M[i][j] - c * (c * m->JacQ_q[cell] + m->JacQ_qp[cell]),
                    1e-9 * (1 + std::fabs(M[i][j])));
        Kqp[i] += m->JacQ_q[cell] * *m->qpPtr[j];
        if (i != j) Kqp[j] += m->JacQ_q[cell] * *m->qpPtr[i];
    }
    for (int i = 0; i < N; i++)
        EXPECT_NEAR(m->b[i], Q[i] + c * Kqp[i], 1e-7 * (1 + std::fabs(Q[i])));
}

// Of M only the entries the rack's reference point enters change with the rack travel, and
// only those the damper's enters with its stroke (cells counted from 1); the couplings of a
// free body's yaw with its own height stay zero, which only a Jacobian would fill.
TEST(McPhersonExtendDyn, RackTravelAndStrokeChangeTheirEntriesOnly)
{
    using tCell = std::pair<int, int>;
    struct tCase {
        const char *name;
        std::function<void(tSuspMcPhExt *)> change;
        std::vector<tCell> cells;
    };
    const std::vector<tCase> cases = {
        {"rack travel",
         [](tSuspMcPhExt *m) { m->StrRack.t_y += 0.01; },
         {{37, 9}, {37, 10}, {37, 37}, {38, 9}, {38, 10}, {38, 11}, {38, 37}, {38, 38}}},
        {"left stroke",
         [](tSuspMcPhExt *m) { *m->qPtr[McPhExt_qDampL] += 0.02; },
         {{23, 2},
          {23, 3},
          {23, 23},
          {24, 2},
          {24, 3},
          {24, 4},
          {24, 23},
          {24, 24},
          {25, 2},
          {25, 3},
          {25, 4},
          {25, 23},
          {25, 24},
          {25, 25}}},
        {"right stroke",
         [](tSuspMcPhExt *m) { *m->qPtr[McPhExt_qDampR] -= 0.02; },
         {{34, 6},
          {34, 7},
          {34, 34},
          {35, 6},
          {35, 7},
          {35, 8},
          {35, 34},
          {35, 35},
          {36, 6},
          {36, 7},
          {36, 8},
          {36, 34},
          {36, 35},
          {36, 36}}},
    };
    for (const tCase &c : cases) {
        tAxleX a = makeAxleX();
        tSuspMcPhExt *m = a.m.get();
        std::mt19937 rng(77);
        randomState(m, rng, 2, 1);
        double M0[N][N], M1[N][N], Q[N];
        massForces(m, M0, Q);
        for (const tCell &z : std::vector<tCell>{{23, 4}, {34, 8}, {37, 11}, {39, 14}})
            EXPECT_EQ(M0[z.first - 1][z.second - 1], 0.0) << z.first << " " << z.second;
        c.change(m);
        massForces(m, M1, Q);
        for (int i = 0; i < N; i++)
            for (int j = 0; j <= i; j++) {
                const bool in =
                    std::find(c.cells.begin(), c.cells.end(), tCell{i + 1, j + 1}) != c.cells.end();
                if (in) {
                    EXPECT_GT(std::fabs(M1[i][j] - M0[i][j]), 1e-9)
                        << c.name << " " << i + 1 << " " << j + 1;
                } else {
                    EXPECT_NEAR(M1[i][j], M0[i][j], 1e-14 * (1 + std::fabs(M0[i][j])))
                        << c.name << " " << i + 1 << " " << j + 1;
                }
            }
    }
}

// M is symmetric positive definite, 1/2 qp^T M qp is the kinetic energy of the 17 bodies at
// their centres of mass (wheels without their spin inertia), and the velocity forces do no
// work against the change of M: qp^T Q_vel = -1/2 qp^T dM/dt qp.
TEST(McPhersonExtendDyn, MassMatrixIsTheKineticEnergy)
{
    tAxleX a = makeAxleX();
    tSuspMcPhExt *m = a.m.get();
    std::mt19937 rng(17);
    for (int trial = 0; trial < 3; trial++) {
        randomState(m, rng, 2, 1);
        m->StrRack.v_y = 0; // the prescribed travel's rate is no coordinate of M
        double q[N], qp[N], M[N][N], Q[N];
        getState(m, q, qp);
        massForces(m, M, Q);
        // Cholesky: every pivot positive.
        ASSERT_EQ(choleskytest::positivePivots(N, [&](int i, int j) { return M[i][j]; }), N)
            << "trial " << trial;
        const double T = axletest::kineticEnergy<N>(qp, M);
        const double h = 1e-6;
        std::vector<tPose> pm, pp;
        atShift(m, -h, [&] { pm = poses(m); });
        atShift(m, h, [&] { pp = poses(m); });
        const std::vector<tPose> p0 = poses(m);
        double Tb = 0;
        for (size_t k = 0; k < p0.size(); k++) {
            const V3 v = (1 / (2 * h)) * (pp[k].p - pm[k].p);
            M3 Rd;
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) Rd[i][j] = (pp[k].R[i][j] - pm[k].R[i][j]) / (2 * h);
            const M3 W = mul(Rd, transp(p0[k].R));
            const V3 w = {W[2][1], W[0][2], W[1][0]};
            const V3 wb = mul(transp(p0[k].R), w); // body axes
            double rot = 0;
            for (int ax = 0; ax < 3; ax++)
                if ((p0[k].mask >> ax) & 1) rot += p0[k].b->I[ax][ax] * wb[ax] * wb[ax];
            Tb += 0.5 * p0[k].b->mass * dot(v, v) + 0.5 * rot;
        }
        EXPECT_NEAR(T, Tb, 1e-7 * Tb) << trial;
        EXPECT_EQ(p0.size(), 17u);
        // Velocity forces against dM/dt.
        const double zero[N] = {};
        double Q0[N], Mh[2][N][N], Qh[N];
        setState(m, q, zero);
        massForces(m, Mh[0], Q0);
        double work = 0, Mdot = 0;
        for (int i = 0; i < N; i++) work += qp[i] * (Q[i] - Q0[i]);
        for (int s = 0; s < 2; s++) {
            double qh[N];
            for (int i = 0; i < N; i++) qh[i] = q[i] + (s == 0 ? -h : h) * qp[i];
            setState(m, qh, qp);
            massForces(m, Mh[s], Qh);
        }
        for (int i = 0; i < N; i++)
            for (int j = 0; j < N; j++)
                Mdot += qp[i] * (Mh[1][i][j] - Mh[0][i][j]) / (2 * h) * qp[j];
        EXPECT_NEAR(work, -0.5 * Mdot, 1e-6 * (1 + std::fabs(Mdot))) << trial;
        setState(m, q, qp);
    }
}

// ---- forces ----

double sum(std::initializer_list<double> v)
{
    double s = 0;
    for (double x : v) s += x;
    return s;
}

// The prescribed rack motion by hand: its acceleration alone drives the box's translations by
// -m_rack e a_y (e the box's y axis); its rate, with the box turning at w, by the Coriolis
// force -2 m_rack (w x e) v_y, linearly (no term in v_y squared) in every row.
TEST(McPhersonExtendDyn, RackMotionTermsByHand)
{
    tAxleX a = makeAxleX();
    tSuspMcPhExt *m = a.m.get();
    std::mt19937 rng(47);
    randomState(m, rng, 3, 0);
    m->StrRack.v_y = 0;
    const double mr = m->StrRack.Bdy.mass, ay = 2.5, vy = 0.4;
    double M[N][N], Q0[N], Q1[N], Q2[N];
    massForces(m, M, Q0);
    m->StrRack.a_y = ay;
    massForces(m, M, Q1);
    V3 e = col(m->StrBox.Tr2Fr0, 1);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(Q1[McPhExt_qStrBox_t + k] - Q0[McPhExt_qStrBox_t + k], -mr * e[k] * ay, 1e-12);
    m->StrRack.a_y = 0;
    randomState(m, rng, 3, 1);
    m->StrRack.v_y = 0;
    massForces(m, M, Q0);
    m->StrRack.v_y = vy;
    massForces(m, M, Q1);
    m->StrRack.v_y = 2 * vy;
    massForces(m, M, Q2);
    m->StrRack.v_y = 0;
    const V3 w = omegaOf(m, m->StrBox.Tr2Fr0);
    e = col(m->StrBox.Tr2Fr0, 1);
    const V3 cor = -2 * mr * vy * cross(w, e);
    EXPECT_GT(std::sqrt(dot(cor, cor)), 0.1);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(Q1[McPhExt_qStrBox_t + k] - Q0[McPhExt_qStrBox_t + k], cor[k], 1e-7);
    for (int i = 0; i < N; i++)
        EXPECT_NEAR(Q2[i] - Q0[i], 2 * (Q1[i] - Q0[i]), 1e-9 * (1 + std::fabs(Q0[i]))) << i;
}

// At rest without loads (rows counted from 1): the rows of the horizontal translations and of
// the yaw angles are zero; each vertical translation carries the weight of its free body and
// all it carries; a bar half's row only the weight of its link, at its lever arm.
TEST(McPhersonExtendDyn, RestForcesByHand)
{
    tAxleX a = makeAxleX();
    tSuspMcPhExt *m = a.m.get();
    double M[N][N], Q[N];
    massForces(m, M, Q);
    for (int row : {2, 3, 6, 7, 9, 10, 12, 13, 23, 34, 37, 39}) EXPECT_EQ(Q[row - 1], 0.0) << row;
    for (int s = 0; s < 2; s++) {
        const tMcPhExtHalf &h = s == 0 ? m->L : m->R;
        EXPECT_NEAR(Q[s == 0 ? 3 : 7],
                    -g * sum({h.WC.Bdy.mass, m->Side[s].Wheel.mass, h.Damp.Bdy.mass,
                              h.Wshb.Bdy.mass, h.StrRod.Bdy.mass}),
                    1e-9)
            << s;
        // Link centre behind the bearing by dx: lifted by dx per unit of the bar angle.
        const V3 link = mid(a.p[s].Lc, a.p[s].Bl);
        EXPECT_NEAR(Q[s == 0 ? 21 : 32], g * h.StbLink.Bdy.mass * (link[0] - a.p[s].Bj[0]), 1e-12);
    }
    EXPECT_NEAR(Q[10], -g * (m->StrBox.Bdy.mass + m->StrRack.Bdy.mass), 1e-9);
    EXPECT_NEAR(Q[13],
                -g * sum({m->Subfrm.Bdy.mass, m->L.StbBar.Bdy.mass, m->R.StbBar.Bdy.mass,
                          m->L.StbLink.Bdy.mass, m->R.StbLink.Bdy.mass}),
                1e-9);
}

// A load alone changes exactly the rows of the coordinates that move its point or body (rows
// counted from 1), at rest at the design position (where some rows lose their lever arm) and
// at any other; the stabilizer halves' shares in the subframe rows cancel to rounding.
TEST(McPhersonExtendDyn, LoadReachesItsRowsOnly)
{
    auto range = [](int a, int b) {
        std::vector<int> v;
        for (int i = a; i <= b; i++) v.push_back(i);
        return v;
    };
    auto cat = [](std::initializer_list<std::vector<int>> l) {
        std::vector<int> v;
        for (const auto &x : l) v.insert(v.end(), x.begin(), x.end());
        return v;
    };
    struct tCase {
        const char *name;
        std::function<void(tSuspMcPhExt *)> apply;
        std::vector<int> rows;
    };
    const std::vector<tCase> cases = {
        {"stabilizer torque", [](tSuspMcPhExt *m) { m->Trq_y = 250; }, {22, 33}},
        {"Subfrm.BushFL2Vhcl force",
         [](tSuspMcPhExt *m) {
             put(m->L.BushSubF.Frc_0, {900, -400, 1500});
         },
         cat({range(12, 14), range(39, 41)})},
        {"StbLinkL.Bush2WC force",
         [](tSuspMcPhExt *m) {
             put(m->L.BushStLink.Frc_0, {100, 200, 900});
         },
         cat({range(2, 4), range(12, 14), range(20, 25), range(39, 41)})},
        {"Subfrm.BushL2StrBox force",
         [](tSuspMcPhExt *m) {
             put(m->L.BushStrBox.Frc_0, {300, 500, -700});
         },
         cat({range(9, 14), range(37, 41)})},
        {"StrRodR.Bush2StrRack force",
         [](tSuspMcPhExt *m) {
             put(m->R.BushStrRod.Frc_0, {200, -900, 100});
         },
         cat({range(6, 11), range(29, 30), range(34, 38)})},
        {"WshbR.BushF2Sub force",
         [](tSuspMcPhExt *m) {
             put(m->R.BushWishF.Frc_0, {-500, 800, 300});
         },
         cat({range(6, 8), range(12, 14), range(26, 28), range(34, 36), range(39, 41)})},
        {"Vhcl.Bush2DampR torque",
         [](tSuspMcPhExt *m) {
             put(m->R.BushTop.Trq_0, {20, -30, 40});
         },
         range(34, 36)},
        {"left plunger", [](tSuspMcPhExt *m) { m->Plung[0].Frc = 4000; }, {4, 24, 25}},
        {"left tire torque about z", [](tSuspMcPhExt *m) { m->Side[0].Trq2WC[2] = 80; }, {23, 25}},
        {"left tire torque about x", [](tSuspMcPhExt *m) { m->Side[0].Trq2WC[0] = 80; }, {24, 25}},
        {"rack acceleration", [](tSuspMcPhExt *m) { m->StrRack.a_y = 3; }, {9, 10, 11, 37, 38}},
        {"rack rate at rest", [](tSuspMcPhExt *m) { m->StrRack.v_y = 0.5; }, {}},
    };
    for (int state = 0; state < 2; state++)
        for (const tCase &c : cases) {
            tAxleX a = makeAxleX();
            tSuspMcPhExt *m = a.m.get();
            std::mt19937 rng(7 + state);
            if (state == 1) randomState(m, rng, 2, 0);
            m->StrRack.v_y = 0;
            double M[N][N], Q0[N], Q1[N];
            massForces(m, M, Q0);
            c.apply(m);
            massForces(m, M, Q1);
            for (int i = 0; i < N; i++) {
                const bool in = std::find(c.rows.begin(), c.rows.end(), i + 1) != c.rows.end();
                // At the design position some of the rows lose their lever arm.
                if (in && state == 1) {
                    EXPECT_GT(std::fabs(Q1[i] - Q0[i]), 1e-6) << c.name << " row " << i + 1;
                } else if (!in) {
                    EXPECT_NEAR(Q1[i], Q0[i], 1e-13 * (1 + std::fabs(Q0[i])))
                        << c.name << " row " << i + 1;
                }
            }
            if (c.rows.size() == 2 && c.rows[1] == 33) {
                // About the subframe's y axis: its y component, 1 with the subframe unturned.
                const double ey = m->Subfrm.Tr2Fr0[1][1];
                EXPECT_NEAR(Q1[21] - Q0[21], 250 * ey, 1e-12) << state;
                EXPECT_NEAR(Q1[32] - Q0[32], -250 * ey, 1e-12) << state;
                EXPECT_EQ(ey == 1.0, state == 0);
            }
        }
    // The spring along its own line turns nothing: its stroke's row alone.
    tAxleX a = makeAxleX();
    tSuspMcPhExt *m = a.m.get();
    double M[N][N], Q0[N], Q1[N];
    massForces(m, M, Q0);
    const V3 e = unit(a.p[0].Su - a.p[0].Sl);
    put(m->L.Damp.FrcSpring_0, -2000 * e);
    massForces(m, M, Q1);
    for (int i = 0; i < N; i++)
        EXPECT_NEAR(Q1[i] - Q0[i], i == 0 ? 2000 * dot(e, col(m->L.Damp.TrDamp2Bdy, 1)) : 0.0, 1e-9)
            << i;
}

// Every bushing's force and torque enter Q with the power they deliver: Q.qp changes by
// F.(v2 - v1) + T.(w2 - w1), the second end's body taking +, the first's -; so each of the 16
// bushings acts on the bodies and points it joins, the right side's shared-body ends included.
TEST(McPhersonExtendDyn, BushingLoadsDeliverTheirPower)
{
    tAxleX a = makeAxleX();
    tSuspMcPhExt *m = a.m.get();
    std::mt19937 rng(13);
    randomState(m, rng, 2, 1);
    m->StrRack.v_y = 0;
    struct tEnds {
        tBushing *b;
        const tMBSMarker *m1, *m2;
    };
    std::vector<tEnds> ends;
    for (tMcPhExtHalf *h : {&m->L, &m->R}) {
        ends.push_back({&h->BushTop, &h->Vhcl2Damp, &h->Damp.Damp2Vhcl});
        ends.push_back({&h->BushWishF, &h->Wshb.WishLow2SubF, &h->Sub2WishF});
        ends.push_back({&h->BushWishR, &h->Wshb.WishLow2SubR, &h->Sub2WishR});
        ends.push_back({&h->BushStrRod, &h->StrRod.StrRod2StrRack, &h->StrRack2StrRod});
        ends.push_back({&h->BushStLink, &h->StbLink.StLink2Carrier, &h->WC.Carrier2StLink});
        ends.push_back({&h->BushStrBox, &h->Sub2StrBox, &h->StrBox2Sub});
        ends.push_back({&h->BushSubF, &h->SubF2Vhcl, &h->Vhcl2SubF});
        ends.push_back({&h->BushSubR, &h->SubR2Vhcl, &h->Vhcl2SubR});
    }
    double M[N][N], Q0[N], Q1[N], qp[N], q[N];
    getState(m, q, qp);
    massForces(m, M, Q0);
    std::uniform_real_distribution<double> u(-1000, 1000);
    for (size_t k = 0; k < ends.size(); k++) {
        const tEnds &e = ends[k];
        const V3 F = {u(rng), u(rng), u(rng)}, T = {0.1 * u(rng), 0.1 * u(rng), 0.1 * u(rng)};
        Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
        const V3 dv = v3(e.m2->v_0) - v3(e.m1->v_0);
        const V3 dw = omegaOf(m, e.m2->Tr2Fr0) - omegaOf(m, e.m1->Tr2Fr0);
        put(e.b->Frc_0, F);
        put(e.b->Trq_0, T);
        massForces(m, M, Q1);
        put(e.b->Frc_0, {0, 0, 0});
        put(e.b->Trq_0, {0, 0, 0});
        double P = 0;
        for (int i = 0; i < N; i++) P += (Q1[i] - Q0[i]) * qp[i];
        const double want = dot(F, dv) + dot(T, dw);
        EXPECT_NEAR(P, want, 1e-6 * (1 + std::fabs(want))) << "bushing " << k;
        EXPECT_GT(std::fabs(dot(F, dv)), 1.0) << k; // the ends do move apart
    }
}

// ---- the solution ----

// For any A of the pattern whose pivots do not vanish (here M - D with D random on the
// pattern at h = 1), the written accelerations solve A qpp = b, A mirrored from its lower
// triangle; whatever the record held outside the pattern or above the diagonal neither enters
// nor is overwritten. With the couplings cancelled, qpp(n) = b(n) * (1 / A(n, n)) bit for
// bit, and the last one b(41) / A(41, 41).
TEST(McPhersonExtendSolve, SolvesAnyMatrixOfThePattern)
{
    for (int trial = 0; trial < 3; trial++) {
        tAxleX a = makeAxleX();
        tSuspMcPhExt *m = a.m.get();
        std::mt19937 rng(100 + trial);
        randomState(m, rng, 2, 1);
        put(m->L.BushSubF.Frc_0, {300, 200, -100});
        m->Plung[1].Frc = 3000;
        double M[N][N], Q[N];
        massForces(m, M, Q);
        const std::vector<int> cells = patternCells(m);
        std::uniform_real_distribution<double> u(-1, 1);
        const bool diagonal = trial == 2;
        for (int c : cells) {
            const int i = c / N, j = c % N;
            m->JacQ_qp[c] = diagonal ? (i == j ? 0.5 * M[i][i] * u(rng) : M[i][j])
                                     : 3 * u(rng) * std::sqrt(M[i][i] * M[j][j]);
        }
        // The solution of a clean record, then of one whose A holds values outside the pattern
        // and above the diagonal: the same, and those values stay.
        Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
        Susp_McPhersonExtend_LEIF_MS_Dyn_Calc(m, 1, 1);
        double clean[N];
        for (int i = 0; i < N; i++) clean[i] = *m->qppPtr[i];
        for (int c = 0; c < N * N; c++) m->A[c] = 1e30;
        Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
        Susp_McPhersonExtend_LEIF_MS_Dyn_Calc(m, 1, 1);
        for (int i = 0; i < N; i++) EXPECT_EQ(*m->qppPtr[i], clean[i]) << i;
        std::vector<bool> inPattern(N * N, false);
        for (int c : cells) inPattern[c] = true;
        double As[N][N];
        for (int i = 0; i < N; i++)
            for (int j = 0; j < N; j++) {
                const int c = i >= j ? i * N + j : j * N + i;
                As[i][j] = inPattern[c] ? m->A[c] : 0.0;
                if (!inPattern[i * N + j]) {
                    EXPECT_EQ(m->A[i * N + j], 1e30) << i << " " << j;
                }
            }
        double scale = 0;
        for (int i = 0; i < N; i++) {
            double r = -m->b[i], s = std::fabs(m->b[i]);
            for (int j = 0; j < N; j++) {
                r += As[i][j] * *m->qppPtr[j];
                s += std::fabs(As[i][j] * *m->qppPtr[j]);
            }
            scale = std::max(scale, s);
            EXPECT_NEAR(r, 0.0, 1e-10 * s) << trial << " row " << i;
        }
        EXPECT_GT(scale, 1.0);
        if (diagonal) {
            for (int i = 0; i < N; i++)
                for (int j = 0; j < i; j++) ASSERT_EQ(As[i][j], 0.0);
            for (int n = 0; n < N - 1; n++)
                EXPECT_EQ(*m->qppPtr[n], m->b[n] * (1.0 / As[n][n])) << n;
            EXPECT_EQ(*m->qppPtr[N - 1], m->b[N - 1] / As[N - 1][N - 1]);
        }
    }
}

// ---- motion ----

// Without mounts and elements (no loads) the whole axle falls freely at 9.806, at any
// position: each free body's vertical translation accelerates at -g and nothing else moves.
TEST(McPhersonExtendMotion, WholeAxleFallsFreely)
{
    for (int state = 0; state < 3; state++) {
        tAxleX a = makeAxleX();
        tSuspMcPhExt *m = a.m.get();
        std::mt19937 rng(60 + state);
        if (state > 0) randomState(m, rng, 3, 0);
        m->StrRack.v_y = 0;
        double M[N][N], Q[N];
        massForces(m, M, Q);
        for (int i = 0; i < N; i++) {
            const bool z = i == McPhExt_qWCL_t + 2 || i == McPhExt_qWCR_t + 2 ||
                           i == McPhExt_qStrBox_t + 2 || i == McPhExt_qSubfrm_t + 2;
            EXPECT_NEAR(*m->qppPtr[i], z ? -g : 0.0, 1e-9) << state << " " << i;
        }
        EXPECT_EQ(McPhersonExtend_AccelFinite(m), 1);
    }
}

// The force elements of the tests: linear springs and dampers along the bushing axes of the
// design position (F = -c t - k v on the second end), so that they have the potential
// 1/2 c t^2 exactly.
struct tBushEnds {
    tBushing *b;
    const tMBSMarker *m1, *m2;
};
std::vector<tBushEnds> bushEnds(tSuspMcPhExt *m)
{
    std::vector<tBushEnds> v;
    for (tMcPhExtHalf *h : {&m->L, &m->R}) {
        v.push_back({&h->BushTop, &h->Vhcl2Damp, &h->Damp.Damp2Vhcl});
        v.push_back({&h->BushWishF, &h->Wshb.WishLow2SubF, &h->Sub2WishF});
        v.push_back({&h->BushWishR, &h->Wshb.WishLow2SubR, &h->Sub2WishR});
        v.push_back({&h->BushStrRod, &h->StrRod.StrRod2StrRack, &h->StrRack2StrRod});
        v.push_back({&h->BushStLink, &h->StbLink.StLink2Carrier, &h->WC.Carrier2StLink});
        v.push_back({&h->BushStrBox, &h->Sub2StrBox, &h->StrBox2Sub});
        v.push_back({&h->BushSubF, &h->SubF2Vhcl, &h->Vhcl2SubF});
        v.push_back({&h->BushSubR, &h->SubR2Vhcl, &h->Vhcl2SubR});
    }
    return v;
}
void bushingForces(tSuspMcPhExt *m)
{
    for (const tBushEnds &e : bushEnds(m)) {
        const V3 D = v3(e.m2->t_0) - v3(e.m1->t_0), Dd = v3(e.m2->v_0) - v3(e.m1->v_0);
        V3 F0 = {0, 0, 0};
        for (int ax = 0; ax < 3; ax++) {
            const V3 ex = col(e.b->TrFrBush2Bdy, ax);
            F0 = F0 + (-e.b->Axis[ax].Stiff * dot(ex, D) - e.b->k[ax] * dot(ex, Dd)) * ex;
        }
        put(e.b->Frc_0, F0);
    }
}
double energy(tSuspMcPhExt *m)
{
    Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
    double V = 0;
    for (const tBushEnds &e : bushEnds(m)) {
        const V3 D = v3(e.m2->t_0) - v3(e.m1->t_0);
        for (int ax = 0; ax < 3; ax++) {
            const double t = dot(col(e.b->TrFrBush2Bdy, ax), D);
            V += 0.5 * e.b->Axis[ax].Stiff * t * t;
        }
    }
    for (const tPose &p : poses(m)) V += g * p.b->mass * p.p[2];
    double M[N][N], Q[N];
    massForces(m, M, Q);
    return axletest::kineticEnergy<N>(m, M) + V;
}
// Sub-steps of the linear-implicit Euler method with the test's force elements.
void run(tSuspMcPhExt *m, double dt, int n)
{
    for (int s = 0; s < n; s++) {
        Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
        bushingForces(m);
        Susp_McPhersonExtend_LEIF_MS_Dyn_Calc(m, dt, m->dano);
        axletest::advance<N>(m, dt);
    }
}

// Undamped, the energy drifts, and less when the step is halved (steps short against the
// stiffest bushing modes, about 3000 rad/s, which the step without a Jacobian needs).
TEST(McPhersonExtendMotion, EnergyDriftShrinksWithTheStep)
{
    axletest::expectDriftShrinksAsTheStepHalves(1e-5, [](double dt) {
        tAxleX a = makeAxleX();
        tSuspMcPhExt *m = a.m.get();
        for (const tBushEnds &e : bushEnds(m))
            for (int ax = 0; ax < 3; ax++) e.b->k[ax] = 0;
        std::mt19937 rng(29);
        randomState(m, rng, 0.2, 0.1);
        m->StrRack.t_y = m->StrRack.v_y = 0;
        const double E0 = energy(m);
        run(m, dt, static_cast<int>(0.01 / dt + 0.5));
        const double drift = std::fabs(energy(m) - E0);
        return drift;
    });
}

// Mirrored loads on the mirrored axle give mirrored motions: the sides swap with translations
// in y and angles about x and z changing sign; the box and the subframe keep y, yaw and roll 0.
TEST(McPhersonExtendMotion, MirroredDataMoveMirrored)
{
    tAxleX a = makeAxleX();
    tSuspMcPhExt *m = a.m.get();
    put(m->Side[0].Frc2WC, {300, 800, 0});
    put(m->Side[1].Frc2WC, {300, -800, 0});
    put(m->Side[0].Trq2WC, {40, -200, 30});
    put(m->Side[1].Trq2WC, {-40, -200, -30});
    m->Plung[0].Frc = m->Plung[1].Frc = 3500;
    run(m, 1e-4, 400);
    // Each left coordinate, its right image and the sign between them.
    struct {
        int l, r, sign;
    } pairs[] = {{0, 4, 1},    {1, 5, 1},    {2, 6, -1},   {3, 7, 1},    {14, 25, -1},
                 {15, 26, 1},  {16, 27, -1}, {17, 28, -1}, {18, 29, -1}, {19, 30, 1},
                 {20, 31, -1}, {21, 32, 1},  {22, 33, -1}, {23, 34, -1}, {24, 35, 1}};
    double moved = 0;
    for (const auto &p : pairs) {
        const double l = *m->qPtr[p.l], r = *m->qPtr[p.r];
        moved = std::max(moved, std::fabs(l));
        EXPECT_NEAR(r, p.sign * l, 1e-10 + 1e-7 * std::fabs(l)) << p.l;
    }
    EXPECT_GT(moved, 1e-4);
    for (int i : {McPhExt_qStrBox_t + 1, +McPhExt_qStrBox_r, McPhExt_qStrBox_r + 1,
                  McPhExt_qSubfrm_t + 1, +McPhExt_qSubfrm_r, McPhExt_qSubfrm_r + 2})
        EXPECT_NEAR(*m->qPtr[i], 0.0, 1e-10) << i;
    EXPECT_GT(std::fabs(*m->qPtr[McPhExt_qSubfrm_t + 2]), 1e-6); // the subframe did move
}

// Two axles computed interleaved give what each gives alone: the work is per instance.
TEST(McPhersonExtendMotion, InstancesDoNotShareWork)
{
    tAxleX a = makeAxleX(), b = makeAxleX(), c = makeAxleX();
    std::mt19937 rng(31);
    randomState(a.m.get(), rng, 1, 1);
    randomState(b.m.get(), rng, 1, 1);
    axletest::expectInstancesApart<N>(a.m.get(), b.m.get(), c.m.get(), McPhersonExtend_SetPointers,
                                      Susp_McPhersonExtend_LEIF_MS_Kin_Calc, [](tSuspMcPhExt *m) {
                                          Susp_McPhersonExtend_LEIF_MS_Dyn_Calc(m, 1e-3, 1);
                                      });
    for (int i = 0; i < N; i++) EXPECT_EQ(a.m->b[i], c.m->b[i]) << i;
}

// A non-finite load of the right carrier leaves the first row of b finite, while the
// accelerations it reaches are not: the finiteness test looks at every acceleration.
TEST(McPhersonExtendMotion, NonFiniteLoadIsSeenInTheAccelerations)
{
    tAxleX a = makeAxleX();
    tSuspMcPhExt *m = a.m.get();
    axletest::expectNonFiniteLoadSeen(m, [m] {
        Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
        Susp_McPhersonExtend_LEIF_MS_Dyn_Calc(m, 1e-3, 1);
    }, McPhersonExtend_AccelFinite, McPhExt_qWCR_t, [] {});
}

TEST(McPhersonExtendMotion, StepAllocatesNothing)
{
    tAxleX a = makeAxleX();
    tSuspMcPhExt *m = a.m.get();
    axletest::expectStepAllocatesNothing([m] {
        Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
        Susp_McPhersonExtend_LEIF_MS_Dyn_Calc(m, 1e-3, 1);
    });
}

// The log of the system: a title, then per coordinate the lower triangle of A, zeros for the
// upper (row 0 one value and 40 zeros), qpp and b.
TEST(McPhersonExtendMotion, LogPrintsTheSystem)
{
    tAxleX a = makeAxleX();
    tSuspMcPhExt *m = a.m.get();
    Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
    Susp_McPhersonExtend_LEIF_MS_Dyn_Calc(m, 1e-3, 1);
    m->A[N - 1] = 999; // above the diagonal: never printed
    for (const char *title : {"start", static_cast<const char *>(nullptr)}) {
        std::vector<std::string> lines =
            axletest::expectSystemLog<N>(Susp_McPhersonExtend_LEIF_Log_AnB, title, m);
        ASSERT_EQ(lines.size(), static_cast<size_t>(N + 1));
        char row0[1024];
        int n = snprintf(row0, sizeof row0, " 0:  %12g", m->A[0]);
        for (int k = 1; k < N; k++) n += snprintf(row0 + n, sizeof row0 - n, "  %12g", 0.0);
        snprintf(row0 + n, sizeof row0 - n, "  %12g = %12g\n", m->L.Damp.a, m->b[0]);
        EXPECT_EQ(lines[1], row0);
    }
}

TEST(McPhersonExtendMotion, EmptyEntryPointsChangeNothing)
{
    tAxleX a = makeAxleX();
    tSuspMcPhExt *m = a.m.get();
    Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
    axletest::expectRecordUnchanged(m, [m] {
        Susp_McPhersonExtend_MV_Kin_Calc(m);
        Susp_McPhersonExtend_MV_Dyn_Calc(m);
        Susp_McPhersonExtend_MV_Fr1_Tr2Fr0_Calc();
        Susp_McPhersonExtend_LEIF_MS_Fr1_Tr2Fr0_Calc();
        Susp_McPhersonExtend_Log_AnB();
    });
}

// ---- Jacobian of the bushing forces ----

using bushtest::bushState;

// The rule differentiated by central differences: Q_i = -sum P_i (c e.Delta + k e.Deltadot)
// with P_i = e . dDelta/dq_i held at the base state, the rack's travel and speed fixed. Fills
// the full Kfd = dQ/dq and Dfd = dQ/dqp at the record's state and restores it.
void ruleDifferences(tSuspMcPhExt *m, double Kfd[N][N], double Dfd[N][N])
{
    bushtest::ruleDifferences<N>(m, bushEnds(m), Susp_McPhersonExtend_LEIF_MS_Kin_Calc, Kfd, Dfd);
}

// At the design position at rest and at displaced, moving states (gaps, velocities and the
// rack off centre), every cell is the difference quotient of the rule; the cells the entry
// writes are the pattern's, and outside it the rule's derivative vanishes.
TEST(McPhersonExtendJacobi, EntriesAreDifferencesOfTheRuleWithPHeld)
{
    for (int state = 0; state < 3; state++) {
        tAxleX a = makeAxleX();
        tSuspMcPhExt *m = a.m.get();
        std::mt19937 rng(70 + state);
        if (state > 0) randomState(m, rng, 1, state == 2 ? 1 : 0);
        const std::vector<int> cells = patternCells(m);
        std::fill(std::begin(m->JacQ_q), std::end(m->JacQ_q), 99.0);
        std::fill(std::begin(m->JacQ_qp), std::end(m->JacQ_qp), 99.0);
        Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
        static double Kfd[N][N], Dfd[N][N];
        ruleDifferences(m, Kfd, Dfd);
        double kMax = 0;
        for (int i = 0; i < N; i++)
            for (int j = 0; j <= i; j++) {
                const int c = i * N + j;
                const double K = m->JacQ_q[c], D = m->JacQ_qp[c];
                const bool inPattern = std::find(cells.begin(), cells.end(), c) != cells.end();
                if (!inPattern) {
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
                EXPECT_TRUE(std::isfinite(K) && std::isfinite(D));
            }
        EXPECT_GT(kMax, 1e5) << state; // the bushings' stiffness is there
    }
}

// At the design position at rest, by hand: K(0, 0) is the top mount along the strut axis,
// K(1, 1) the five carrier bushings along x; K and D are -sum c P P^T and -sum k P P^T, so
// that D is negative semidefinite and linear in the damping, and both vanish without c and k.
TEST(McPhersonExtendJacobi, DesignPositionByHand)
{
    tAxleX a = makeAxleX();
    tSuspMcPhExt *m = a.m.get();
    Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
    const tMcPhExtHalf &h = m->L;
    const V3 u = col(h.Damp.TrDamp2Bdy, 1);
    double k00 = 0, d00 = 0;
    for (int ax = 0; ax < 3; ax++) {
        const double P = dot(col(h.BushTop.TrFrBush2Bdy, ax), u);
        k00 -= h.BushTop.Axis[ax].Stiff * P * P;
        d00 -= h.BushTop.k[ax] * P * P;
    }
    EXPECT_NEAR(m->JacQ_q[0], k00, 1e-9 * std::fabs(k00));
    EXPECT_NEAR(m->JacQ_qp[0], d00, 1e-9 * std::fabs(d00));
    double k11 = 0;
    for (const tBushing *b : {&h.BushTop, &h.BushWishF, &h.BushWishR, &h.BushStrRod, &h.BushStLink})
        for (int ax = 0; ax < 3; ax++)
            k11 -= b->Axis[ax].Stiff * b->TrFrBush2Bdy[0][ax] * b->TrFrBush2Bdy[0][ax];
    const int i1 = McPhExt_qWCL_t;
    EXPECT_NEAR(m->JacQ_q[i1 * N + i1], k11, 1e-9 * std::fabs(k11));
    // D negative semidefinite: -D has a Cholesky factor (with a small shift for its null space).
    auto full = [](const double *J, double S[N][N]) {
        for (int i = 0; i < N; i++)
            for (int j = 0; j <= i; j++) S[i][j] = S[j][i] = J[i * N + j];
    };
    static double Dm[N][N], D0[N][N];
    full(m->JacQ_qp, D0);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> x(-1, 1);
    for (int trial = 0; trial < 200; trial++) {
        double v[N], xDx = 0, scale = 0;
        for (double &c : v) c = x(rng);
        for (int i = 0; i < N; i++)
            for (int j = 0; j < N; j++) {
                xDx += v[i] * D0[i][j] * v[j];
                scale += std::fabs(v[i] * D0[i][j] * v[j]);
            }
        EXPECT_LE(xDx, 1e-12 * scale) << trial;
    }
    for (int i = 0; i < N; i++) {
        EXPECT_LE(m->JacQ_q[i * N + i], 0.0) << i;
        EXPECT_LE(m->JacQ_qp[i * N + i], 0.0) << i;
    }
    // Doubling the damping doubles D and leaves K; without c and k both vanish.
    const std::vector<double> K0(std::begin(m->JacQ_q), std::end(m->JacQ_q));
    for (const tBushEnds &e : bushEnds(m))
        for (int ax = 0; ax < 3; ax++) e.b->k[ax] *= 2;
    Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
    full(m->JacQ_qp, Dm);
    for (int i = 0; i < N; i++)
        for (int j = 0; j <= i; j++) {
            EXPECT_NEAR(Dm[i][j], 2 * D0[i][j], 1e-12 * (1 + std::fabs(D0[i][j])));
            EXPECT_EQ(m->JacQ_q[i * N + j], K0[i * N + j]);
        }
    for (const tBushEnds &e : bushEnds(m))
        for (int ax = 0; ax < 3; ax++) e.b->Axis[ax].Stiff = e.b->k[ax] = 0;
    Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
    for (int i = 0; i < N * N; i++) {
        EXPECT_EQ(m->JacQ_q[i], 0.0);
        EXPECT_EQ(m->JacQ_qp[i], 0.0);
    }
}

// With every bushing's axes those of its body and one stiffness c in all, the force of a
// bushing is -c Delta in whatever way its ends turn: a free body's translation sees -c per
// bushing it moves relative to, at any coordinates. The steering box is held by its two
// mounts and the two steering rods, the subframe by the twelve bushings it carries; the
// left rod couples the box's x with the left carrier's by +c.
TEST(McPhersonExtendJacobi, IdentityFramesCountTheBushings)
{
    const double c = 1e6;
    for (int state = 0; state < 2; state++) {
        tAxleX a = makeAxleX();
        tSuspMcPhExt *m = a.m.get();
        for (const tBushEnds &e : bushEnds(m)) {
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) e.b->TrFrBush2Bdy[i][j] = i == j;
            for (int ax = 0; ax < 3; ax++) e.b->Axis[ax].Stiff = c;
        }
        std::mt19937 rng(90);
        if (state > 0) randomState(m, rng, 1, 1);
        Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
        auto K = [m](int i, int j) { return m->JacQ_q[(i - 1) * N + (j - 1)]; };
        const double tol = 1e-6 * c;
        for (int i : {9, 10, 11}) EXPECT_NEAR(K(i, i), -4 * c, tol) << state << " " << i;
        EXPECT_NEAR(K(9, 2), c, tol) << state;
        EXPECT_NEAR(K(12, 12), -12 * c, tol) << state;
    }
}

// Two axles of different geometry and stiffness each keep the Jacobian of their own data,
// whatever order they are evaluated in.
TEST(McPhersonExtendJacobi, EachInstanceKeepsItsOwn)
{
    tAxleX a = makeAxleX(), b = makeAxleX();
    tSuspMcPhExt *ma = a.m.get(), *mb = b.m.get();
    for (const tBushEnds &e : bushEnds(mb))
        for (int ax = 0; ax < 3; ax++) e.b->Axis[ax].Stiff *= 3;
    mb->L.Vhcl2Damp.rel[0] += 0.02;
    mb->L.Damp.Damp2Vhcl.rel[1] += 0.02;
    Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(ma);
    const std::vector<double> alone(std::begin(ma->JacQ_q), std::end(ma->JacQ_q));
    Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(mb);
    Susp_McPhersonExtend_LEIF_MS_Kin_Calc(ma);
    Susp_McPhersonExtend_LEIF_MS_Dyn_Calc(ma, 1e-3, 1);
    int differ = 0;
    for (int i = 0; i < N * N; i++) {
        EXPECT_EQ(ma->JacQ_q[i], alone[i]) << i;
        differ += mb->JacQ_q[i] != alone[i];
    }
    EXPECT_GT(differ, 100);
}

// From a displaced state, with sub-steps as long as the default count gives at a 1 ms cycle,
// the step with the Jacobian stays finite and its motion dies away; the same step with K and
// D zero diverges: the Jacobian is what keeps the default sub-step count stable.
TEST(McPhersonExtendJacobi, KeepsTheLongSubStepStable)
{
    const double dt = 5e-4;
    auto fastest = [](tSuspMcPhExt *m) {
        double q[N], qp[N], big = 0;
        getState(m, q, qp);
        for (int i = 0; i < N; i++) big = std::max(big, std::isfinite(qp[i]) ? std::fabs(qp[i]) : 1e300);
        return big;
    };
    for (int withJac = 0; withJac < 2; withJac++) {
        tAxleX a = makeAxleX();
        tSuspMcPhExt *m = a.m.get();
        if (withJac) Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
        std::mt19937 rng(41);
        randomState(m, rng, 0.2, 0);
        m->StrRack.t_y = 0;
        run(m, dt, 400);
        const double early = fastest(m);
        if (!withJac) {
            EXPECT_GT(early, 1e3); // explicit in the bushings: the stiff modes blow up
            continue;
        }
        run(m, dt, 7600);
        EXPECT_LT(early, 10.0);
        EXPECT_LT(fastest(m), 0.2 * early);
    }
}

// The pull of a bushing's springs and dampers on its first end in the axle frame,
// sum e (c e.Delta + k e.Deltadot), at the kinematics' state.
V3 pullOnFirstEnd(const tBushEnds &e)
{
    V3 F = {0, 0, 0};
    for (int ax = 0; ax < 3; ax++) {
        V3 u, D, Dd;
        bushState(e, ax, u, D, Dd);
        F = F + (e.b->Axis[ax].Stiff * dot(u, D) + e.b->k[ax] * dot(u, Dd)) * u;
    }
    return F;
}

// The exact force law's derivative and the row factors' turn in it, the rack as in the record.
void exactDifferences(tSuspMcPhExt *m, double Kex[N][N], double Om[N][N])
{
    bushtest::exactDifferences<N>(m, bushEnds(m), Susp_McPhersonExtend_LEIF_MS_Kin_Calc, Kex, Om);
}

// With gaps and velocities present the rule is the exact force law's derivative less the turn
// of the row factors. The right wishbone's angles (rows 26 to 28) have levers and a frame that
// turn rigidly with everything they hang on, so there it is the whole derivative. The left
// carrier's angles (rows 23 to 25) lose the stroke's shift of their lever to the top mount,
// -(w_i x a) . F with F the mount's pull on its vehicle end, and the turns of the wheel-side
// bodies' levers and frames. The bar's angle against the link's (cells (22, 20), (22, 21))
// loses what the link's turn does to the bar's lever: the bar part of that lever stays put
// while the link's frame turns.
TEST(McPhersonExtendJacobi, ExactForceLawAddsOnlyTheTurnOfTheRowFactors)
{
    tAxleX a = makeAxleX();
    tSuspMcPhExt *m = a.m.get();
    std::mt19937 rng(77);
    randomState(m, rng, 0.5, 1);
    const std::vector<int> cells = patternCells(m);
    std::vector<bool> inPattern(N * N);
    for (int c : cells) inPattern[c] = true;
    Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
    static double Kex[N][N], Om[N][N];
    exactDifferences(m, Kex, Om);
    // rows and columns counted from 1
    auto J = [m](int i, int j) { return m->JacQ_q[(i - 1) * N + (j - 1)]; };
    auto tol = [](double x) { return 1e-5 * (1e3 + std::fabs(x)); };
    for (int i = 26; i <= 28; i++)
        for (int j = 1; j <= i; j++) {
            if (!inPattern[(i - 1) * N + j - 1]) continue;
            EXPECT_NEAR(J(i, j), Kex[i - 1][j - 1], tol(J(i, j))) << i << "," << j;
            EXPECT_NEAR(Om[i - 1][j - 1], 0.0, tol(J(i, j))) << i << "," << j;
        }
    double least = 1e300;
    for (int i = 23; i <= 25; i++)
        for (int j = 1; j <= i; j++) {
            if (j != 1 && j < 15) continue;
            const double gap = Kex[i - 1][j - 1] - J(i, j);
            EXPECT_NEAR(gap, Om[i - 1][j - 1], tol(J(i, j))) << i << "," << j;
            if (j < 23) least = std::min(least, std::fabs(gap));
        }
    EXPECT_GT(least, 1.0); // not a rounding: every such cell leaves out a share
    // The stroke column by hand: the stroke carries the top-mount point along a.
    Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
    const tMcPhExtHalf &h = m->L;
    const std::vector<tBushEnds> ends = bushEnds(m);
    const M3 Rc = m3(h.WC.Tr2Fr0);
    const V3 av = mul(Rc, col(h.Damp.TrDamp2Bdy, 1));
    const V3 Ftop = pullOnFirstEnd(ends[0]);
    const double z = *m->qPtr[McPhExt_qWCL_r];
    const V3 w[3] = {{0, 0, 1}, {std::cos(z), std::sin(z), 0}, {Rc[0][1], Rc[1][1], Rc[2][1]}};
    for (int r = 0; r < 3; r++) {
        const double byHand = -dot(cross(w[r], av), Ftop);
        EXPECT_GT(std::fabs(byHand), 10.0);
        EXPECT_NEAR(Kex[22 + r][0] - J(23 + r, 1), byHand, tol(J(23 + r, 1))) << r;
    }
    // The bar's row against the link's angles by hand, F the link bushing's pull on the link.
    const M3 Rs = m3(m->Subfrm.Tr2Fr0), Rb = m3(h.StbBar.Tr2Fr0), Rl = m3(h.StbLink.Tr2Fr0);
    const V3 PB = v3(m->Subfrm.Vhcl2Sub) + v3(m->Subfrm.t) + mul(Rs, v3(h.StbBar.Sub2StabiBar));
    const V3 bar = mul(Rb, v3(h.StbBar.StBar2StLink));
    const V3 P1 = v3(h.StbLink.StLink2Carrier.t_0), rho = P1 - (PB + bar);
    const V3 w22 = {Rs[0][1], Rs[1][1], Rs[2][1]}, w21 = {Rl[0][0], Rl[1][0], Rl[2][0]};
    const V3 F = pullOnFirstEnd(ends[4]);
    const double c2220 = -dot(F, cross(w22, cross(w22, bar)));
    const double c2221 =
        -dot(F, cross(w21, cross(w22, P1 - PB))) + dot(F, cross(w22, cross(w21, rho)));
    EXPECT_GT(std::fabs(c2220), 1.0);
    EXPECT_GT(std::fabs(c2221), 1.0);
    EXPECT_NEAR(Kex[21][19] - J(22, 20), c2220, tol(J(22, 20)));
    EXPECT_NEAR(Kex[21][20] - J(22, 21), c2221, tol(J(22, 21)));
}

// J(1, 1) = -a.K a - a.B (Omega x a) at any state, a the strut axis and Omega the carrier's
// angular velocity, K and B the top mount's: it grows with the carrier's angle rates and with
// no other velocity nor the rack's.
TEST(McPhersonExtendJacobi, StrokeCellGrowsWithTheCarrierTurnRatesAlone)
{
    tAxleX a = makeAxleX();
    tSuspMcPhExt *m = a.m.get();
    std::mt19937 rng(78);
    randomState(m, rng, 1, 0);
    m->StrRack.v_y = 0;
    double q[N], qp[N];
    getState(m, q, qp);
    Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
    const tBushing &top = m->L.BushTop;
    M3 K{}, B{};
    for (int r = 0; r < 3; r++)
        for (int s = 0; s < 3; s++)
            for (int k = 0; k < 3; k++) {
                const double tt = top.TrFrBush2Bdy[r][k] * top.TrFrBush2Bdy[s][k];
                K[r][s] += top.Axis[k].Stiff * tt;
                B[r][s] += top.k[k] * tt;
            }
    const V3 av = mul(m3(m->L.WC.Tr2Fr0), col(m->L.Damp.TrDamp2Bdy, 1));
    Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
    const double atRest = m->JacQ_q[0];
    EXPECT_NEAR(atRest, -dot(av, mul(K, av)), 1e-9 * std::fabs(atRest));
    const int z = McPhExt_qWCL_r, x = z + 1, y = z + 2;
    qp[z] = 3;
    qp[x] = -2;
    qp[y] = 4;
    const V3 Om = qp[z] * V3{0, 0, 1} + qp[x] * V3{std::cos(q[z]), std::sin(q[z]), 0} +
                  qp[y] * V3{-std::sin(q[z]) * std::cos(q[x]), std::cos(q[z]) * std::cos(q[x]),
                             std::sin(q[x])};
    setState(m, q, qp);
    Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
    const double turning = m->JacQ_q[0], byHand = -dot(av, mul(B, cross(Om, av)));
    EXPECT_GT(std::fabs(byHand), 10.0);
    EXPECT_NEAR(turning - atRest, byHand, 1e-9 * std::fabs(atRest));
    std::uniform_real_distribution<double> u(-2, 2);
    for (int i = 0; i < N; i++)
        if (i < z || i > y) qp[i] = u(rng);
    setState(m, q, qp);
    m->StrRack.v_y = 0.3;
    Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
    EXPECT_NEAR(m->JacQ_q[0], turning, 1e-9 * std::fabs(atRest));
}

// With every left bushing but the top mount without stiffness, the carrier's translations
// feel the top mount alone: their block is -K of the mount and the stroke couples by -K a.
// Moving the mounts' vehicle-side points changes no cell.
TEST(McPhersonExtendJacobi, TopMountAloneHoldsTheCarrierTranslations)
{
    tAxleX a = makeAxleX();
    tSuspMcPhExt *m = a.m.get();
    tMcPhExtHalf &h = m->L;
    for (tBushing *b : {&h.BushWishF, &h.BushWishR, &h.BushStrRod, &h.BushStLink})
        for (tBushingAxis &ax : b->Axis) ax.Stiff = 0;
    Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
    const tBushing &top = h.BushTop;
    const V3 aL = col(h.Damp.TrDamp2Bdy, 1);
    for (int r = 0; r < 3; r++) {
        double Ka = 0;
        for (int s = 0; s < 3; s++) {
            double K = 0;
            for (int k = 0; k < 3; k++)
                K += top.Axis[k].Stiff * top.TrFrBush2Bdy[r][k] * top.TrFrBush2Bdy[s][k];
            Ka += K * aL[s];
            if (s <= r) {
                EXPECT_NEAR(m->JacQ_q[(1 + r) * N + 1 + s], -K, 1e-6) << r << s;
            }
        }
        EXPECT_NEAR(m->JacQ_q[(1 + r) * N], -Ka, 1e-6) << r;
    }
    // The mount's frame is the vehicle's, which nothing turns: the gap to its vehicle-side
    // point enters no cell, wherever that point sits.
    const std::vector<double> K0(m->JacQ_q, m->JacQ_q + N * N), D0(m->JacQ_qp, m->JacQ_qp + N * N);
    for (tMBSMarker *p : {&h.Vhcl2Damp, &m->R.Vhcl2Damp}) p->rel[1] += 0.03;
    Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
    EXPECT_EQ(std::vector<double>(m->JacQ_q, m->JacQ_q + N * N), K0);
    EXPECT_EQ(std::vector<double>(m->JacQ_qp, m->JacQ_qp + N * N), D0);
}

// At rest with every bushing's points together the stored cells are the lower triangle of a
// symmetric matrix: each equals the rule's cell across the diagonal. A gap breaks that.
TEST(McPhersonExtendJacobi, ClosedAtRestTheCellsAreOfASymmetricMatrix)
{
    for (int state = 0; state < 2; state++) {
        tAxleX a = makeAxleX();
        tSuspMcPhExt *m = a.m.get();
        std::mt19937 rng(79);
        if (state > 0) randomState(m, rng, 1, 0);
        const std::vector<int> cells = patternCells(m);
        Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
        static double Kfd[N][N], Dfd[N][N];
        ruleDifferences(m, Kfd, Dfd);
        double most = 0;
        for (int c : cells) {
            const int i = c / N, j = c % N;
            const double mirror = Kfd[j][i];
            if (state == 0) {
                EXPECT_NEAR(m->JacQ_q[c], mirror, 2e-5 * (1e3 + std::fabs(mirror)))
                    << i << "," << j;
            }
            most = std::max(most, std::fabs(m->JacQ_q[c] - mirror));
        }
        if (state > 0) {
            EXPECT_GT(most, 1e3);
        }
    }
}

// The cells that differ (row-major) between two Jacobians of a record: by more than rounding
// when tol is given, else by a bit.
std::vector<int> changedCells(const std::vector<double> &a, const double *b, double tol = 0)
{
    std::vector<int> v;
    for (int c = 0; c < N * N; c++)
        if (tol > 0 ? std::fabs(a[c] - b[c]) > tol * (1e3 + std::fabs(a[c])) : a[c] != b[c])
            v.push_back(c);
    return v;
}
std::vector<double> cellsOf(const double *J)
{
    return std::vector<double>(J, J + N * N);
}

// The damping cells hang on the positions, the damping and the frames only: velocities, the
// rack's speed, the stiffness and the rotational values leave them bit for bit; the rotational
// values leave the stiffness cells too.
TEST(McPhersonExtendJacobi, DampingCellsHangOnPositionsAndDampingOnly)
{
    tAxleX a = makeAxleX();
    tSuspMcPhExt *m = a.m.get();
    std::mt19937 rng(80);
    randomState(m, rng, 1, 0);
    m->StrRack.v_y = 0;
    Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
    const std::vector<double> D0 = cellsOf(m->JacQ_qp), K0 = cellsOf(m->JacQ_q);
    double q[N], qp[N];
    getState(m, q, qp);
    std::uniform_real_distribution<double> u(-2, 2);
    for (double &v : qp) v = u(rng);
    setState(m, q, qp);
    m->StrRack.v_y = 0.4;
    Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
    EXPECT_TRUE(changedCells(D0, m->JacQ_qp).empty());
    EXPECT_FALSE(changedCells(K0, m->JacQ_q).empty());
    for (const tBushEnds &e : bushEnds(m))
        for (int ax = 0; ax < 3; ax++) {
            e.b->Axis[ax].Stiff *= 3;
            e.b->cT[ax] = 500;
            e.b->kT[ax] = 20;
        }
    Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
    EXPECT_TRUE(changedCells(D0, m->JacQ_qp).empty());
    const std::vector<double> K1 = cellsOf(m->JacQ_q);
    for (const tBushEnds &e : bushEnds(m))
        for (int ax = 0; ax < 3; ax++) {
            e.b->cT[ax] = 0;
            e.b->kT[ax] = 0;
            e.b->Trq_KO[ax] = 30;
        }
    Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
    EXPECT_TRUE(changedCells(K1, m->JacQ_q).empty());
}

// The rack's travel and speed at the design position change exactly the cells whose bushings
// see the rack: the tie rods' angles, the carriers' angles against them, the box's angles
// (every column but the subframe's travel in the box's angle rows for the travel, the angle
// columns for the speed); the damping cells only in the box's angle rows, by the travel. The
// right tie rod is made stiffer, so that the two rods' shares do not cancel as on a mirrored
// axle.
TEST(McPhersonExtendJacobi, RackChangesItsCellsOnly)
{
    tAxleX a = makeAxleX();
    tSuspMcPhExt *m = a.m.get();
    for (int ax = 0; ax < 3; ax++) {
        m->R.BushStrRod.Axis[ax].Stiff *= 1.7;
        m->R.BushStrRod.k[ax] *= 1.7;
    }
    const std::vector<int> cells = patternCells(m);
    Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
    const std::vector<double> K0 = cellsOf(m->JacQ_q), D0 = cellsOf(m->JacQ_qp);
    // (row, column), counted from 1
    using tList = std::vector<std::pair<int, int>>;
    const tList bothInputs = {{18, 18}, {19, 18}, {19, 19}, {23, 18}, {23, 19}, {23, 23}, {24, 18},
                              {24, 19}, {24, 23}, {24, 24}, {25, 18}, {25, 19}, {25, 23}, {25, 24},
                              {29, 29}, {30, 29}, {30, 30}, {34, 29}, {34, 30}, {34, 34}, {35, 29},
                              {35, 30}, {35, 34}, {35, 35}, {36, 29}, {36, 30}, {36, 34}, {36, 35}};
    auto index = [](const tList &l) {
        std::vector<int> v;
        for (auto [i, j] : l) v.push_back((i - 1) * N + j - 1);
        return v;
    };
    std::vector<int> travel = index(bothInputs), speed = index(bothInputs), travelD;
    for (int c : cells) {
        const int i = c / N + 1, j = c % N + 1;
        if ((i == 37 || i == 38) && (j < 12 || j > 14)) {
            travel.push_back(c);
            travelD.push_back(c);
        }
    }
    for (int i : {37, 38})
        for (int j : {18, 19, 23, 24, 29, 30, 34, 35, 37, 38})
            if (j <= i) speed.push_back((i - 1) * N + j - 1);
    for (std::vector<int> *v : {&travel, &speed, &travelD}) std::sort(v->begin(), v->end());
    auto name = [](const std::vector<int> &v) {
        std::string s;
        for (int c : v)
            s += "(" + std::to_string(c / N + 1) + "," + std::to_string(c % N + 1) + ")";
        return s;
    };
    const double rounding = 1e-7;
    m->StrRack.t_y = 0.01;
    Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
    EXPECT_EQ(name(changedCells(K0, m->JacQ_q, rounding)), name(travel));
    EXPECT_EQ(name(changedCells(D0, m->JacQ_qp, rounding)), name(travelD));
    m->StrRack.t_y = 0;
    m->StrRack.v_y = 0.3;
    Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
    EXPECT_EQ(name(changedCells(K0, m->JacQ_q, rounding)), name(speed));
    EXPECT_TRUE(changedCells(D0, m->JacQ_qp).empty());
}

// The subframe pitched by a quarter turn either way (where its angles' z and x axes meet and an
// Euler-angle form would divide by zero): every cell is still the difference quotient of the
// rule, as at any other pitch.
TEST(McPhersonExtendJacobi, AQuarterTurnOfTheSubframePitchKeepsTheCellsOfTheRule)
{
    for (double pitch : {M_PI / 2, -M_PI / 2}) {
        tAxleX a = makeAxleX();
        tSuspMcPhExt *m = a.m.get();
        std::mt19937 rng(81);
        randomState(m, rng, 1, 1);
        *m->qPtr[McPhExt_qSubfrm_r + 1] = pitch;
        Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
        static double Kfd[N][N], Dfd[N][N];
        ruleDifferences(m, Kfd, Dfd);
        for (int c : patternCells(m)) {
            const int i = c / N, j = c % N;
            EXPECT_NEAR(m->JacQ_q[c], Kfd[i][j], 2e-5 * (1e3 + std::fabs(Kfd[i][j])))
                << pitch << ": " << i << "," << j;
            EXPECT_NEAR(m->JacQ_qp[c], Dfd[i][j], 1e-6 * (1e3 + std::fabs(Dfd[i][j])))
                << pitch << ": " << i << "," << j;
        }
    }
}

// On the mirrored axle in a mirrored state (at rest at the design position, and displaced and
// moving) the right corner's cells repeat the left's, and the shared bodies' cells their own,
// with the signs of the mirror: -1 for translations along y and angles about x and z.
TEST(McPhersonExtendJacobi, MirroredStateGivesMirroredCells)
{
    // each coordinate's image and sign
    int img[N], sg[N];
    const int pairs[][3] = {{0, 4, 1},    {1, 5, 1},    {2, 6, -1},   {3, 7, 1},    {14, 25, -1},
                            {15, 26, 1},  {16, 27, -1}, {17, 28, -1}, {18, 29, -1}, {19, 30, 1},
                            {20, 31, -1}, {21, 32, 1},  {22, 33, -1}, {23, 34, -1}, {24, 35, 1}};
    for (const auto &p : pairs) {
        img[p[0]] = p[1];
        img[p[1]] = p[0];
        sg[p[0]] = sg[p[1]] = p[2];
    }
    const int shared[][2] = {{8, 1},   {9, -1},  {10, 1},  {11, 1}, {12, -1}, {13, 1},
                             {36, -1}, {37, -1}, {38, -1}, {39, 1}, {40, -1}};
    for (const auto &s : shared) {
        img[s[0]] = s[0];
        sg[s[0]] = s[1];
    }
    for (int state = 0; state < 2; state++) {
        tAxleX a = makeAxleX();
        tSuspMcPhExt *m = a.m.get();
        if (state > 0) {
            std::mt19937 rng(82);
            randomState(m, rng, 1, 1);
            double q[N], qp[N];
            getState(m, q, qp);
            for (const auto &p : pairs) {
                q[p[1]] = p[2] * q[p[0]];
                qp[p[1]] = p[2] * qp[p[0]];
            }
            for (const auto &s : shared)
                if (s[1] < 0) q[s[0]] = qp[s[0]] = 0;
            setState(m, q, qp);
            m->StrRack.t_y = m->StrRack.v_y = 0;
        }
        Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
        auto at = [](const double *J, int i, int j) {
            return i >= j ? J[i * N + j] : J[j * N + i];
        };
        for (int c : patternCells(m)) {
            const int i = c / N, j = c % N;
            for (const double *J : {m->JacQ_q, m->JacQ_qp}) {
                const double v = J[c], w = sg[i] * sg[j] * at(J, img[i], img[j]);
                EXPECT_NEAR(w, v, 1e-9 * (1e3 + std::fabs(v))) << state << ": " << i << "," << j;
            }
        }
    }
}

// ---- model check ----

TEST(McPhersonExtendCheck, RefusesWhatTheEquationsCannotRun)
{
    char msg[256];
    {
        tAxleX a = makeAxleX();
        EXPECT_EQ(McPhersonExtend_CheckModel(a.m.get(), msg, sizeof msg), 0) << msg;
    }
    // A massless leaf (or a box whose rack gives no inertia either): its pivot would be zero.
    struct {
        const char *name;
        std::function<void(tSuspMcPhExt *)> strip;
    } cases[] = {
        {"Wishbone L",
         [](tSuspMcPhExt *m) {
             putBdy(m->L.Wshb.Bdy, 0, {0, 0, 0});
         }},
        {"SteerRod R",
         [](tSuspMcPhExt *m) {
             putBdy(m->R.StrRod.Bdy, 0, {0, 0, 0});
         }},
        {"StabiLink R",
         [](tSuspMcPhExt *m) {
             putBdy(m->R.StbLink.Bdy, 0, {0, 0, 0});
         }},
        {"SteerBox",
         [](tSuspMcPhExt *m) {
             putBdy(m->StrBox.Bdy, 0, {0, 0, 0});
             putBdy(m->StrRack.Bdy, 0, {0, 0, 0});
         }},
    };
    for (const auto &c : cases) {
        tAxleX a = makeAxleX();
        c.strip(a.m.get());
        EXPECT_EQ(McPhersonExtend_CheckModel(a.m.get(), msg, sizeof msg), -1) << c.name;
        EXPECT_NE(std::string(msg).find(c.name), std::string::npos) << msg;
    }
    // A damper axis along x, or damper points that coincide (the frame's normalisation leaves
    // NaN), leave the strut frame undefined.
    const double alongX[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
    const double nan = std::nan("");
    const double broken[3][3] = {{nan, nan, nan}, {nan, nan, nan}, {nan, nan, nan}};
    for (const double(*T)[3] : {alongX, broken}) {
        tAxleX a = makeAxleX();
        std::memcpy(a.m->R.Damp.TrDamp2Bdy, T, sizeof a.m->R.Damp.TrDamp2Bdy);
        EXPECT_EQ(McPhersonExtend_CheckModel(a.m.get(), msg, sizeof msg), -1);
        EXPECT_NE(std::string(msg).find("Damper R"), std::string::npos) << msg;
    }
}

} // namespace
