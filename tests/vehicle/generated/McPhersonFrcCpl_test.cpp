// The force-coupled McPherson axle's equations on the hand-made axle moved onto the body frame:
// kinematics against the design and time differences, loads and the mass matrix by hand and as
// kinetic energy, the Jacobian against differences of the bushing rule; motion in the moving
// frame, energy, mirror, separate instances, log and model check. Each test builds its record.
#include "vehicle/generated/McPherson_FrcCpl_LEIF_MS_IF.h"

#include "tests/vehicle/generated/AxleTest_Util.h"
#include "tests/vehicle/generated/FrcCplAxle_TestUtil.h"
#include "tests/vehicle/generated/McPhersonFrcCpl_TestAxle.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace mcphfctest;
using namespace fcaxletest;
constexpr int N = McPhFrcCpl_nQ, NI = McPhFrcCpl_nIn;
constexpr double g = gAxle;

std::vector<tBu> bushings(tSuspMcPhFrcCpl *m)
{
    std::vector<tBu> l;
    for (tMcPhFcHalf *h : {&m->L, &m->R}) {
        l.push_back({&h->Damp.Damp2Vhcl, &h->Vhcl2Damp, &h->BushTop, h->Damp.Tr2Fr0});
        l.push_back({&h->Wshb.Wishbn2VhclF, &h->Vhcl2WishF, &h->BushWishF, h->Wshb.Tr2Fr0});
        l.push_back({&h->Wshb.Wishbn2VhclR, &h->Vhcl2WishR, &h->BushWishR, h->Wshb.Tr2Fr0});
        l.push_back({&h->StrRod.StrRod2StrRack, &h->StrRack2StrRod, &h->BushStrRod,
                     h->StrRod.Tr2Fr0});
        l.push_back({&h->StbLink.StLink2Carrier, &h->WC.Carrier2StLink, &h->BushStLink,
                     h->StbLink.Tr2Fr0});
        l.push_back({&h->StbBar.StBar2Vhcl, &h->Vhcl2StBar, &h->BushStBar, h->StbBar.Tr2Fr0});
    }
    return l;
}

using tProj = tProjOf<N>;

// The bodies' centres, rotations and inertias as the kinematics' outputs give them.
std::vector<tBody> bodies(const tSuspMcPhFrcCpl *m)
{
    std::vector<tBody> l;
    auto at = [&](const tMBSMarker &mk, const double (*R)[3], const tBdy &b, bool wheel) {
        const M3 Rm = m3(R);
        l.push_back({v3(mk.t_0) - mul(Rm, v3(mk.rel)), Rm, &b, wheel});
    };
    for (int s = 0; s < 2; s++) {
        const tMcPhFcHalf &h = s == 0 ? m->L : m->R;
        const tMBSSide &sd = m->Side[s];
        l.push_back({v3(sd.t_0), m3(sd.Tr2Fr0), &sd.Wheel, true});
        at(h.WC.Carrier2StLink, h.WC.Tr2Fr0, h.WC.Bdy, false);
        at(h.Damp.Damp2Vhcl, h.Damp.Tr2Fr0, h.Damp.Bdy, false);
        at(h.Wshb.Wishbn2VhclF, h.Wshb.Tr2Fr0, h.Wshb.Bdy, false);
        at(h.StrRod.StrRod2StrRack, h.StrRod.Tr2Fr0, h.StrRod.Bdy, false);
        at(h.StbLink.StLink2Carrier, h.StbLink.Tr2Fr0, h.StbLink.Bdy, false);
        at(h.StbBar.StBar2Vhcl, h.StbBar.Tr2Fr0, h.StbBar.Bdy, false);
    }
    return l;
}

} // namespace

// What the shared checks need of this axle.
template <>
struct fcaxletest::tFcEquations<tSuspMcPhFrcCpl> {
    static constexpr int N = ::N, NI = ::NI;
    static constexpr double g = ::g;
    static void dyn(tSuspMcPhFrcCpl *m, double dt, double dano, double danoFrc)
    {
        Susp_McPherson_FrcCpl_LEIF_MS_Dyn_Calc(m, dt, dano, danoFrc);
    }
    static void jacobi(tSuspMcPhFrcCpl *m) { Susp_McPherson_FrcCpl_LEIF_MS_Jacobi_Calc(m); }
    static void kin(tSuspMcPhFrcCpl *m) { Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m); }
    static std::vector<tBu> bushings(tSuspMcPhFrcCpl *m) { return ::bushings(m); }
    static std::vector<tBody> bodies(const tSuspMcPhFrcCpl *m) { return ::bodies(m); }
};

namespace {

// The bushings' forces by their linear law, as the axle kind would leave them: in the bushing
// axes on the second end, no torque.
void bushForces(tSuspMcPhFrcCpl *m)
{
    linearBushForces(m);
}

// One sub-step as the axle kind runs it, with the bushings' linear law as the only forces.
void subStep(tSuspMcPhFrcCpl *m, double dt, bool jacobi)
{
    fcaxletest::subStep(m, dt, bushForces, jacobi);
}


// ---- kinematics ----

// Every force point of one side with its design point (body frame = global at the start).
struct tMk {
    const tMBSMarker *mk;
    V3 design;
    bool bodySide; // on the body, the rack or the stabilizer
};
std::vector<tMk> sideMarkers(const tMcPhFcHalf &h, const tMBSSide &s, const tPoints &p)
{
    return {{&h.Vhcl2Damp, p.T, true},         {&h.Damp.Damp2Vhcl, p.T, false},
            {&h.Vhcl2WishF, p.F, true},        {&h.Vhcl2WishR, p.R, true},
            {&h.Wshb.Wishbn2VhclF, p.F, false}, {&h.Wshb.Wishbn2VhclR, p.R, false},
            {&h.StrRack2StrRod, p.Ri, true},   {&h.StrRod.StrRod2StrRack, p.Ri, false},
            {&h.StbLink.StLink2Carrier, p.Lc, true}, {&h.WC.Carrier2StLink, p.Lc, false},
            {&h.WC.SpringFrc2WC, p.Sl, false}, {&h.WC.DampFrc2WC, p.Dl, false},
            {&h.Damp.SpringFrc2Damp, p.Su, false}, {&h.Damp.DampFrc2Damp, p.Du, false},
            {&h.Vhcl2StBar, p.Bj, true},       {&h.StbBar.StBar2Vhcl, p.Bj, true},
            {&s.Wheel2Plung,
             p.W + mul(mul(rotZ(h.WC.StaticToe), rotX(h.WC.StaticCamber)), V3{0, 0, -0.2}),
             false}};
}

TEST(McPhersonFrcCplKin, DesignPositionByHand)
{
    tFcAxle a = makeFcAxle();
    tSuspMcPhFrcCpl *m = a.m.get();
    Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m);
    const M3 I = rotZ(0);
    for (int s = 0; s < 2; s++) {
        const tMcPhFcHalf &h = s == 0 ? m->L : m->R;
        for (const tMk &k : sideMarkers(h, m->Side[s], a.p[s])) {
            for (int c = 0; c < 3; c++) {
                EXPECT_NEAR(k.mk->t_0[c], k.design[c], 1e-12) << s;
                EXPECT_EQ(k.mk->v_0[c], 0.0);
            }
        }
        for (const double(*R)[3] : {h.WC.Tr2Fr0, h.Damp.Tr2Fr0, h.Wshb.Tr2Fr0, h.StrRod.Tr2Fr0,
                                     h.StbLink.Tr2Fr0, h.StbBar.Tr2Fr0})
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) EXPECT_NEAR(R[i][j], I[i][j], 1e-15);
        // The wheel turned by toe and camber alone: its angles to the body are those.
        const double toe = h.WC.StaticToe, camber = h.WC.StaticCamber;
        EXPECT_NEAR(h.Wheel.rRel_zxy[0], camber, 1e-15);
        EXPECT_NEAR(h.Wheel.rRel_zxy[1], 0, 1e-15);
        EXPECT_NEAR(h.Wheel.rRel_zxy[2], toe, 1e-15);
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(h.Wheel.tRel[c], 0, 1e-15);
            EXPECT_NEAR(m->Side[s].t_0[c], a.p[s].W[c], 1e-15);
            // Lever: link joint to the mount, body axes.
            EXPECT_NEAR(h.StbBar.Lever[c], a.p[s].Bj[c] - a.p[s].Bl[c], 1e-15);
        }
    }
}

// Every force point's velocity and its body's angular velocity, the wheels' and the levers'
// rates are the time derivatives of their positions and rotations, the body moving and turning.
TEST(McPhersonFrcCplKin, RatesAreTimeDerivatives)
{
    tFcAxle a = makeFcAxle();
    tSuspMcPhFrcCpl *m = a.m.get();
    Rng rng(7);
    randomState(m, rng, 1);
    const double h = 1e-6;
    auto advance = [&](double s) {
        for (int i = 0; i < N; i++) *m->qPtr[i] += s * *m->qpPtr[i];
        for (int k = 0; k < NI; k++) *inVal(m, k) += s * *inRate(m, k);
    };
    // Per point: position, rotation of its body; per side the wheel and the global lever.
    auto snap = [&] {
        Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m);
        std::vector<std::pair<V3, M3>> x;
        for (int s = 0; s < 2; s++) {
            const tMcPhFcHalf &hh = s == 0 ? m->L : m->R;
            for (const tMk &k : sideMarkers(hh, m->Side[s], a.p[s]))
                x.push_back({v3(k.mk->t_0), m3(k.mk->Tr2Fr0)});
            x.push_back({v3(m->Side[s].t_0), m3(m->Side[s].Tr2Fr0)});
            x.push_back({mul(m3(m->VhclTr2Fr0), v3(hh.StbBar.Lever)), m3(m->VhclTr2Fr0)});
        }
        return x;
    };
    advance(h);
    const auto sp = snap();
    advance(-2 * h);
    const auto sm = snap();
    advance(h);
    const auto s0 = snap();
    size_t n = 0;
    for (int s = 0; s < 2; s++) {
        const tMcPhFcHalf &hh = s == 0 ? m->L : m->R;
        std::vector<std::pair<V3, V3>> got; // velocity, angular velocity of the body
        for (const tMk &k : sideMarkers(hh, m->Side[s], a.p[s]))
            got.push_back({v3(k.mk->v_0), v3(k.mk->omega_0)});
        got.push_back({v3(hh.Wheel.v_0), v3(hh.Wheel.omega_0)});
        got.push_back({mul(m3(m->VhclTr2Fr0), v3(hh.StbBar.LeverRate)), {0, 0, 0}});
        for (size_t k = 0; k < got.size(); k++, n++) {
            const V3 v = (1 / (2 * h)) * (sp[n].first - sm[n].first);
            for (int c = 0; c < 3; c++) EXPECT_NEAR(got[k].first[c], v[c], 1e-6) << n;
            if (k + 1 == got.size()) continue; // the lever has no body of its own
            M3 dR;
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) dR[i][j] = (sp[n].second[i][j] - sm[n].second[i][j]) / (2 * h);
            const M3 W = mul(dR, transp(s0[n].second));
            const V3 w = {W[2][1], W[0][2], W[1][0]};
            for (int c = 0; c < 3; c++) EXPECT_NEAR(got[k].second[c], w[c], 1e-6) << n;
        }
    }
}

// The wheels' acceleration and angular acceleration, taken with the last step's accelerations,
// are the time derivatives of their velocity and angular velocity along that step.
TEST(McPhersonFrcCplKin, WheelAccelerationsAreTimeDerivatives)
{
    tFcAxle a = makeFcAxle();
    tSuspMcPhFrcCpl *m = a.m.get();
    Rng rng(19);
    randomState(m, rng, 1);
    Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m);
    bushForces(m);
    Susp_McPherson_FrcCpl_LEIF_MS_Dyn_Calc(m, 0, 0, 0);
    double q0[N], qp0[N];
    for (int i = 0; i < N; i++) {
        q0[i] = *m->qPtr[i];
        qp0[i] = *m->qpPtr[i];
    }
    auto at = [&](double t) {
        for (int i = 0; i < N; i++) {
            *m->qPtr[i] = q0[i] + t * qp0[i] + 0.5 * t * t * *m->qppPtr[i];
            *m->qpPtr[i] = qp0[i] + t * *m->qppPtr[i];
        }
        Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m);
        return std::array<tMcPhFcWheel, 2>{m->L.Wheel, m->R.Wheel};
    };
    const double h = 1e-6;
    const auto wp = at(h), wm = at(-h), w0 = at(0);
    for (int s = 0; s < 2; s++)
        for (int c = 0; c < 3; c++) {
            const double a0 = w0[s].a_0[c], al0 = w0[s].alpha_0[c];
            EXPECT_NEAR(a0, (wp[s].v_0[c] - wm[s].v_0[c]) / (2 * h), 1e-7 * (1 + std::fabs(a0)));
            EXPECT_NEAR(al0, (wp[s].omega_0[c] - wm[s].omega_0[c]) / (2 * h),
                        1e-7 * (1 + std::fabs(al0)));
        }
}

// A pure yaw rate of the body moves the body's and the rack's points by omega x lever arm and
// leaves every point of the wheel side at rest: that side lives in the inertial frame.
TEST(McPhersonFrcCplKin, PureYawRateMovesOnlyBodyPoints)
{
    tFcAxle a = makeFcAxle();
    tSuspMcPhFrcCpl *m = a.m.get();
    m->AF.rv_zyx[2] = 0.7;
    Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m);
    const V3 w = {0, 0, 0.7};
    for (int s = 0; s < 2; s++)
        for (const tMk &k : sideMarkers(s == 0 ? m->L : m->R, m->Side[s], a.p[s])) {
            const V3 want = k.bodySide ? cross(w, k.design - a.ref) : V3{0, 0, 0};
            for (int c = 0; c < 3; c++) EXPECT_NEAR(k.mk->v_0[c], want[c], 1e-14);
        }
}

// The twist turns the right bar half, its link and its lever alone.
TEST(McPhersonFrcCplKin, TwistTurnsTheRightHalfAlone)
{
    tFcAxle a = makeFcAxle();
    tSuspMcPhFrcCpl *m = a.m.get();
    Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m);
    const tSuspMcPhFrcCpl before = *m;
    *m->qPtr[McPhFc_qBarTwist] = 0.05;
    Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m);
    auto same = [](const double *x, const double *y, int n) {
        return std::memcmp(x, y, n * sizeof(double)) == 0;
    };
    EXPECT_TRUE(same(&m->L.StbBar.Tr2Fr0[0][0], &before.L.StbBar.Tr2Fr0[0][0], 9));
    EXPECT_TRUE(same(&m->L.StbLink.Tr2Fr0[0][0], &before.L.StbLink.Tr2Fr0[0][0], 9));
    EXPECT_TRUE(same(m->L.StbLink.StLink2Carrier.t_0, before.L.StbLink.StLink2Carrier.t_0, 3));
    EXPECT_TRUE(same(m->L.StbBar.Lever, before.L.StbBar.Lever, 3));
    EXPECT_FALSE(same(&m->R.StbLink.Tr2Fr0[0][0], &before.R.StbLink.Tr2Fr0[0][0], 9));
    EXPECT_FALSE(same(m->R.StbBar.Lever, before.R.StbBar.Lever, 3));
    // The right half turned back about the bar's y axis by the twist.
    const M3 want = rotY(-0.05);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) EXPECT_NEAR(m->R.StbBar.Tr2Fr0[i][j], want[i][j], 1e-15);
    EXPECT_DOUBLE_EQ(m->R.StbBar.r_y, -0.05);
    EXPECT_EQ(m->L.StbBar.r_y, 0.0);
}

// ---- dynamics ----

// At rest with no forces only weight acts: the left carrier's vertical row carries the weight
// of the five bodies on it, the strut row the damper's share along the strut; the horizontal
// and turning rows nothing. The body's vertical acceleration adds to gravity in the stabilizer
// rows only, and the stabilizer torque reaches the twist alone.
TEST(McPhersonFrcCplDyn, RestLoadsByHand)
{
    tFcAxle a = makeFcAxle();
    tSuspMcPhFrcCpl *m = a.m.get();
    Susp_McPherson_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m);
    Susp_McPherson_FrcCpl_LEIF_MS_Dyn_Calc(m, 1e-3, 0.5, 0.5);
    const tMcPhFcHalf &L = m->L;
    const double mL = m->Side[0].Wheel.mass + L.WC.Bdy.mass + L.Damp.Bdy.mass +
                      L.Wshb.Bdy.mass + L.StrRod.Bdy.mass;
    const double uz = L.Damp.TrDamp2Bdy[2][1];
    EXPECT_NEAR(m->b[3], -g * mL, 1e-11);
    EXPECT_NEAR(m->b[7], -g * mL, 1e-11);
    EXPECT_NEAR(m->b[0], -g * L.Damp.Bdy.mass * uz, 1e-12);
    for (int r : {1, 2, 5, 6, 18, 28}) EXPECT_NEAR(m->b[r], 0, 1e-12) << r;
    double b0[N];
    std::memcpy(b0, m->b, sizeof b0);
    const bool stab[N] = {false, false, false, false, false, false, false, false, true, true,
                          true,  false, false, false, false, false, true,  true,  false, false,
                          false, false, false, false, false, false, true,  true,  false, false,
                          false, true,  true,  true,  true};
    m->AF.a_0[2] = 1.3; // the body's motion enters through the kinematics
    Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m);
    Susp_McPherson_FrcCpl_LEIF_MS_Dyn_Calc(m, 1e-3, 0.5, 0.5);
    for (int r = 0; r < N; r++) {
        if (stab[r])
            EXPECT_NEAR(m->b[r], b0[r] * (g + 1.3) / g, 1e-12 * (1 + std::fabs(b0[r]))) << r;
        else
            EXPECT_EQ(m->b[r], b0[r]) << r;
    }
    m->AF.a_0[2] = 0;
    m->Trq_y = 25;
    Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m);
    Susp_McPherson_FrcCpl_LEIF_MS_Dyn_Calc(m, 1e-3, 0.5, 0.5);
    for (int r = 0; r < N; r++) EXPECT_NEAR(m->b[r], b0[r] + (r == 34 ? 25.0 : 0.0), 1e-12) << r;
}

// dano = danoFrc = 0, and dt = 0 whatever the factors, give A = M and b = Q: the Jacobian
// blocks of a moving state drop out.
TEST(McPhersonFrcCplDyn, ZeroFactorsOrStepGiveTheMassMatrix)
{
    tFcAxle a = makeFcAxle();
    tSuspMcPhFrcCpl *m = a.m.get();
    Rng rng(3);
    randomState(m, rng, 1);
    Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m);
    bushForces(m);
    Susp_McPherson_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    Susp_McPherson_FrcCpl_LEIF_MS_Dyn_Calc(m, 0, 0.7, 0.9);
    const std::vector<double> M = fullA(m);
    std::vector<double> Q(m->b, m->b + N);
    struct {
        double dt, dano, danoFrc;
    } cases[] = {{1e-3, 0, 0}, {0, 0.5, 0.5}, {0, 1, 1}};
    for (const auto &c : cases) {
        Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m);
        Susp_McPherson_FrcCpl_LEIF_MS_Dyn_Calc(m, c.dt, c.dano, c.danoFrc);
        EXPECT_EQ(fullA(m), M) << c.dt << " " << c.dano;
        EXPECT_EQ(std::vector<double>(m->b, m->b + N), Q) << c.dt << " " << c.dano;
    }
    // With the step on, the blocks enter: A and b differ.
    Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m);
    Susp_McPherson_FrcCpl_LEIF_MS_Dyn_Calc(m, 1e-3, 0.5, 0.5);
    EXPECT_NE(fullA(m), M);
    EXPECT_NE(std::vector<double>(m->b, m->b + N), Q);
}

// What the equations leave out or route: the wheels' spin inertia and every product of inertia
// change neither A nor b; the rack's speed reaches only the rows of the coordinates that move a
// steering rod's bushing, through the carried-over forces, and nothing with danoFrc 0.
TEST(McPhersonFrcCplDyn, WhatReachesWhichRows)
{
    tFcAxle a = makeFcAxle();
    tSuspMcPhFrcCpl *m = a.m.get();
    Rng rng(13);
    randomState(m, rng, 1);
    Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m);
    bushForces(m);
    Susp_McPherson_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    auto step = [&](double danoFrc) {
        Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m);
        Susp_McPherson_FrcCpl_LEIF_MS_Dyn_Calc(m, 1e-3, 0.5, danoFrc);
        return std::make_pair(fullA(m), std::vector<double>(m->b, m->b + N));
    };
    const auto ref = step(0.5);
    for (tMBSSide &sd : m->Side) sd.Wheel.I[1][1] *= 5;
    for (tMcPhFcHalf *h : {&m->L, &m->R})
        for (tBdy *b : {&h->WC.Bdy, &h->Damp.Bdy, &h->Wshb.Bdy, &h->StrRod.Bdy, &h->StbLink.Bdy,
                        &h->StbBar.Bdy})
            b->I[0][1] = b->I[1][0] = b->I[2][0] = b->I[0][2] = 0.01;
    EXPECT_TRUE(step(0.5) == ref);
    const bool rackRow[N] = {false, true,  true,  true,  false, true,  true,  true,  false,
                             false, false, false, false, false, true,  true,  false, false,
                             true,  true,  true,  false, false, false, true,  true,  false,
                             false, true,  true,  true,  false, false, false, false};
    const auto ref0 = step(0);
    m->StrRack.v_y += 0.3;
    const auto moved = step(0.5), moved0 = step(0);
    EXPECT_TRUE(moved.first == ref.first);
    EXPECT_TRUE(moved0 == ref0);
    for (int r = 0; r < N; r++) {
        if (rackRow[r])
            EXPECT_NE(moved.second[r], ref.second[r]) << r;
        else
            EXPECT_EQ(moved.second[r], ref.second[r]) << r;
    }
}

// The mass matrix is the kinetic energy of the bodies' motion, 1/2 qp M qp with the body at
// rest, and positive definite, at random states.
TEST(McPhersonFrcCplDyn, MassMatrixIsTheKineticEnergy)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        tFcAxle a = makeFcAxle();
        tSuspMcPhFrcCpl *m = a.m.get();
        Rng rng(seed);
        randomState(m, rng, 1);
        for (int k = 0; k < NI; k++) *inRate(m, k) = 0;
        for (int k = 0; k < 3; k++) m->AF.a_0[k] = m->AF.ra_zyx[k] = 0;
        m->StrRack.v_y = 0;
        expectMassMatrixIsTheKineticEnergy(m, 0, seed);
    }
}

// ---- Jacobian ----

// The top mount alone in the strut row: -sum c (u . e)^2 with the carrier not turning, -c_x
// with the strut along the mount's x axis; the bar mounts' y axis reaches neither the bar's y
// row nor the twist; moving the body and both carriers together leaves the bushing forces, so
// X(i, 3 + s) = -(K(i, 1 + s) + K(i, 5 + s)) but in the strut rows.
TEST(McPhersonFrcCplJacobi, EntriesByHand)
{
    tFcAxle a = makeFcAxle();
    tSuspMcPhFrcCpl *m = a.m.get();
    Susp_McPherson_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    const tBushing &top = m->L.BushTop;
    const V3 u = col(m->L.Damp.TrDamp2Bdy, 1);
    double want = 0;
    for (int k = 0; k < 3; k++) want -= top.Axis[k].Stiff * std::pow(dot(u, col(top.TrFrBush2Bdy, k)), 2);
    EXPECT_NEAR(m->JacQ_q[0], want, 1e-9 * std::fabs(want));
    // The strut along the mount's x axis: the mount's frame built on it.
    const V3 e2 = unit(cross(u, {1, 0, 0})), e3 = cross(u, e2);
    for (int i = 0; i < 3; i++) {
        m->L.BushTop.TrFrBush2Bdy[i][0] = u[i];
        m->L.BushTop.TrFrBush2Bdy[i][1] = e2[i];
        m->L.BushTop.TrFrBush2Bdy[i][2] = e3[i];
    }
    Susp_McPherson_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    EXPECT_NEAR(m->JacQ_q[0], -top.Axis[0].Stiff, 1e-9 * top.Axis[0].Stiff);

    Rng rng(11);
    randomState(m, rng, 1);
    Susp_McPherson_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    const std::vector<double> K0(m->JacQ_q, m->JacQ_q + N * N), D0(m->JacQ_qp, m->JacQ_qp + N * N);
    for (tBushing *b : {&m->L.BushStBar, &m->R.BushStBar}) {
        b->Axis[1].Stiff *= 3;
        b->k[1] *= 3;
    }
    Susp_McPherson_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    for (int r : {33, 34})
        for (int j = 0; j <= r; j++) {
            EXPECT_NEAR(m->JacQ_q[r * N + j], K0[r * N + j], 1e-9 * (1 + std::fabs(K0[r * N + j])));
            EXPECT_NEAR(m->JacQ_qp[r * N + j], D0[r * N + j], 1e-9 * (1 + std::fabs(D0[r * N + j])));
        }
    double big = 0;
    for (double x : m->JacQ_q) big = std::max(big, std::fabs(x));
    for (int i = 0; i < N; i++) {
        if (i == 0 || i == 4) continue;
        for (int s = 0; s < 3; s++)
            EXPECT_NEAR(m->JacQ_u[i * NI + 3 + s], -(K(m, i, 1 + s) + K(m, i, 5 + s)), 1e-7 * big)
                << i << " " << s;
    }
}

// The bushings' forces in their own axes reach the equations as the rule's generalised forces:
// b with the forces less b without is -sum P (c t + k v), the link bushing's on both its ends;
// the bar mounts' torque acts on nothing.
TEST(McPhersonFrcCplJacobi, BushingLoadsAreTheRulesForces)
{
    tFcAxle a = makeFcAxle();
    tSuspMcPhFrcCpl *m = a.m.get();
    Rng rng(17);
    randomState(m, rng, 1);
    expectBushingLoadsAreTheRulesForces(m, bushForces);
}

// K, D and X are the central differences of the bushings' rule by the coordinates, the rates
// and the inputs at a moving state, in every cell (those outside the pattern zero).
TEST(McPhersonFrcCplJacobi, BlocksAreDifferencesOfTheRule)
{
    tFcAxle a = makeFcAxle();
    tSuspMcPhFrcCpl *m = a.m.get();
    Rng rng(5);
    randomState(m, rng, 1);
    expectJacobianIsTheRulesDifferences(m);
}

// ---- motion ----

// With every element off the carriers and everything on them fall at 9.806 in the inertial
// frame, and the stabilizer falls freely too: relative to the body moving and accelerating
// without turning, the bar translates at R^T (-g ez - a_0).
TEST(McPhersonFrcCplMotion, FreeFallInTheMovingFrame)
{
    tFcAxle a = makeFcAxle();
    tSuspMcPhFrcCpl *m = a.m.get();
    for (const tBu &u : bushings(m))
        for (int k = 0; k < 3; k++) u.b->Axis[k].Stiff = u.b->k[k] = 0;
    expectFreeFallInTheMovingFrame(m, 3, 7, 8);
}

// With every element off, each group of bodies that only joints hold together is free: at any
// state, the body turning and accelerating under the stabilizer, the momentum of each group
// changes by its weight alone. The accelerations of the bodies' centres are the second time
// differences of their positions along the solution and the body's motion.
TEST(McPhersonFrcCplMotion, FreeGroupsChangeMomentumByWeightAlone)
{
    tFcAxle a = makeFcAxle();
    tSuspMcPhFrcCpl *m = a.m.get();
    for (const tBu &u : bushings(m))
        for (int k = 0; k < 3; k++) u.b->Axis[k].Stiff = u.b->k[k] = 0;
    Rng rng(31);
    randomState(m, rng, 1);
    // Per side: wheel, carrier, damper, wishbone, rod (the carrier group); link, bar half.
    const std::vector<std::vector<int>> groups = {{0, 1, 2, 3, 4}, {7, 8, 9, 10, 11},
                                                  {5, 6, 12, 13}};
    expectFreeGroupsChangeMomentumByWeight(m, groups);
}

// Under a steady yaw rate with the carriers turning along, every bushing's ends move together,
// as at rest; with the dampings off, the step's carried-over force K qp + X u' is zero.
TEST(McPhersonFrcCplMotion, SteadyYawKeepsTheBushingsAsAtRest)
{
    tFcAxle a = makeFcAxle();
    tSuspMcPhFrcCpl *m = a.m.get();
    const double r = 0.6;
    m->AF.rv_zyx[2] = r;
    for (int s = 0; s < 2; s++) {
        const tMcPhFcHalf &h = s == 0 ? m->L : m->R;
        const V3 v = cross({0, 0, r}, v3(h.WCStart) - a.ref);
        const int t0 = s == 0 ? McPhFc_qWCL_t : McPhFc_qWCR_t;
        for (int k = 0; k < 3; k++) *m->qpPtr[t0 + k] = v[k];
        *m->qpPtr[s == 0 ? McPhFc_qWCL_r : McPhFc_qWCR_r] = r;
    }
    Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m);
    for (const tBu &u : bushings(m))
        for (int k = 0; k < 3; k++) EXPECT_NEAR(u.m2->v_0[k] - u.m1->v_0[k], 0, 1e-14);
    for (const tBu &u : bushings(m))
        for (int k = 0; k < 3; k++) u.b->k[k] = 0;
    Susp_McPherson_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    double big = 0;
    for (double x : m->JacQ_q) big = std::max(big, std::fabs(x));
    for (int i = 0; i < N; i++) {
        double f = 0;
        for (int j = 0; j < N; j++) f += K(m, i, j) * *m->qpPtr[j];
        for (int k = 0; k < NI; k++) f += m->JacQ_u[i * NI + k] * *inRate(m, k);
        EXPECT_NEAR(f, 0, 1e-7 * big) << i;
    }
}

// Undamped, the body at rest: the energy drift of a swing shrinks as the step halves.
TEST(McPhersonFrcCplMotion, UndampedEnergyDriftFallsWithTheStep)
{
    axletest::expectDriftShrinksAsTheStepHalves(
        2e-4,
        [](double dt) {
            tFcAxle a = makeFcAxle();
            tSuspMcPhFrcCpl *m = a.m.get();
            for (const tBu &u : bushings(m))
                for (int k = 0; k < 3; k++) u.b->k[k] = 0;
            *m->qPtr[3] = 0.004;
            *m->qPtr[7] = -0.002;
            *m->qPtr[10] = 0.002;
            *m->qpPtr[19] = 0.3;
            const double E0 = kineticEnergy(m, 1e-7) + potentialEnergy(m);
            for (int n = 0; n < static_cast<int>(0.02 / dt + 0.5); n++) subStep(m, dt, true);
            const double drift = std::fabs(kineticEnergy(m, 1e-7) + potentialEnergy(m) - E0);
            return drift;
        },
        0.6);
}

// The mirror image of a state, in the body's mid plane, gives the mirror image of the solution:
// the sides exchange, lateral translations and the turns about x and z change sign; the twist
// exchanges the halves (q33' = q33 - q34, q34' = -q34).
TEST(McPhersonFrcCplMotion, MirrorStateGivesMirrorAccelerations)
{
    struct tMap {
        double S[N][N];
    } mp{};
    auto pair = [&](int l, int r, double s) {
        mp.S[r][l] = s;
        mp.S[l][r] = s;
    };
    pair(0, 4, 1);
    pair(1, 5, 1);
    pair(2, 6, -1);
    pair(3, 7, 1);
    for (int k = 0; k < 3; k++) pair(11 + k, 21 + k, k == 1 ? 1 : -1);
    pair(14, 24, -1);
    pair(15, 25, -1);
    pair(16, 26, 1);
    pair(17, 27, -1);
    for (int k = 0; k < 3; k++) pair(18 + k, 28 + k, k == 2 ? 1 : -1);
    mp.S[8][8] = 1;
    mp.S[9][9] = -1;
    mp.S[10][10] = 1;
    mp.S[31][31] = -1;
    mp.S[32][32] = -1;
    mp.S[33][33] = 1;
    mp.S[33][34] = -1;
    mp.S[34][34] = -1;
    auto map = [&](const double *x, double *y) {
        for (int i = 0; i < N; i++) {
            y[i] = 0;
            for (int j = 0; j < N; j++) y[i] += mp.S[i][j] * x[j];
        }
    };
    tFcAxle a = makeFcAxle(), b = makeFcAxle();
    expectMirrorStateGivesMirrorAccelerations(a.m.get(), b.m.get(), map, bushForces);
}

// Two records stepped in turn compute as each alone: nothing is shared between instances.
TEST(McPhersonFrcCplMotion, TwoRecordsInterleavedComputeAsEachAlone)
{
    tFcAxle a = makeFcAxle(), b = makeFcAxle(), c = makeFcAxle();
    Rng r1(21), r2(22), r3(22);
    randomState(a.m.get(), r1, 1);
    randomState(b.m.get(), r2, 1);
    randomState(c.m.get(), r3, 1);
    expectRecordsInTurnComputeAsEachAlone(a.m.get(), b.m.get(), c.m.get(), bushForces);
}

// A non-finite acceleration anywhere is seen, also where b(0) stays finite.
TEST(McPhersonFrcCplMotion, AccelFiniteSeesEveryAcceleration)
{
    tFcAxle a = makeFcAxle();
    tSuspMcPhFrcCpl *m = a.m.get();
    expectAccelFiniteSeesTheTwistLoad(m, McPherson_FrcCpl_AccelFinite);
}

// The log: a title line, then one line per coordinate with the lower triangle, zeros above,
// the acceleration and b; the empty entries change nothing.
TEST(McPhersonFrcCplMotion, LogPrintsTheSystem)
{
    tFcAxle a = makeFcAxle();
    tSuspMcPhFrcCpl *m = a.m.get();
    Susp_McPherson_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m);
    Susp_McPherson_FrcCpl_LEIF_MS_Dyn_Calc(m, 1e-3, 0.5, 0.5);
    m->A[N - 1] = 999; // above the diagonal: never printed
    for (const char *title : {"start", static_cast<const char *>(nullptr)})
        axletest::expectSystemLog<N>(Susp_McPherson_FrcCpl_LEIF_Log_AnB, title, m);
    axletest::expectRecordUnchanged(m, [m] {
        Susp_McPherson_FrcCpl_MV_Kin_Calc(m);
        Susp_McPherson_FrcCpl_MV_Dyn_Calc(m);
        Susp_McPherson_FrcCpl_MV_Fr1_Tr2Fr0_Calc();
        Susp_McPherson_FrcCpl_LEIF_MS_Fr1_Tr2Fr0_Calc();
    });
}

// The model check: the hand-made axle passes; each fault is named by its body.
TEST(McPhersonFrcCplCheck, RefusesWhatTheEquationsCannotRun)
{
    struct {
        const char *what;
        void (*spoil)(tSuspMcPhFrcCpl *);
        const char *msg;
    } cases[] = {
        {"ok", [](tSuspMcPhFrcCpl *) {}, ""},
        {"strut along x", [](tSuspMcPhFrcCpl *m) {
             for (int i = 0; i < 3; i++)
                 for (int j = 0; j < 3; j++) m->R.Damp.TrDamp2Bdy[i][j] = i == (j + 2) % 3;
         }, "Damper R: the damper axis is along x or its frame is not orthonormal"},
        {"bar mount turned", [](tSuspMcPhFrcCpl *m) { m->L.BushStBar.TrFrBush2Bdy[0][1] = 0.1; },
         "StabiBar L: the bar mount's axes must be the bar's (TrFrBush2Bdy the identity)"},
        {"massless link", [](tSuspMcPhFrcCpl *m) { m->R.StbLink.Bdy = tBdy{}; },
         "StabiLink R: no mass or inertia moves with its coordinate 26"},
    };
    for (const auto &c : cases) {
        tFcAxle a = makeFcAxle();
        c.spoil(a.m.get());
        char msg[200];
        EXPECT_EQ(McPherson_FrcCpl_CheckModel(a.m.get(), msg, sizeof msg), c.msg[0] ? -1 : 0) << c.what;
        EXPECT_STREQ(msg, c.msg) << c.what;
    }
}

} // namespace
