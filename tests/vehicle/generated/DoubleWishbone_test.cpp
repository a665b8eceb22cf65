// The double-wishbone axle's equations on a small hand-made axle: kinematics against the design
// points and difference quotients, the mass matrix and forces by hand, the bushing Jacobian by
// hand and against central differences of its rule, the solution's division and sides, energy,
// mirror symmetry in the steered and unsteered forms, per-instance work, the log and the model
// check. Each test builds its own record.
#include "vehicle/generated/DoubleWishbone_LEIF_MS_IF.h"

#include "tests/vehicle/generated/AxleTest_Util.h"
#include "tests/vehicle/generated/BushJacobi_TestUtil.h"
#include "tests/vehicle/generated/DoubleWishbone_TestAxle.h"
#include "tests/vehicle/generated/MV_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace dwtest {
namespace {

constexpr int N = DoubleWishbone_nQ;
constexpr double g = gAxle;

// The right coordinate of a left one.
int rightOf(int i)
{
    return i <= 2 ? i + 3 : i + 14;
}
const int leftCoords[17] = {0, 1, 2, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

// Every marker of one side, with its design point (the rack's with its travel).
struct tMk {
    const tMBSMarker *mk;
    V3 design;
};
std::vector<tMk> sideMarkers(const tSuspDW *m, int side, const tPoints &p)
{
    const tDWHalf &h = side == 0 ? m->L : m->R;
    const tMBSSide &s = m->Side[side];
    const V3 rack = {0, m->StrRack.t_y, 0};
    return {{&h.WC.Carrier2StLink, p.Lc},
            {&h.WC.Carrier2Spring, p.Sc},
            {&h.WC.Carrier2Damper, p.Dc},
            {&h.WishLow.WishLow2VhclF, p.FL},
            {&h.WishLow.WishLow2VhclR, p.RL},
            {&h.WishLow.WishLow2StLink, p.Lc},
            {&h.WishLow.WishLow2Spring, p.Sw},
            {&h.WishLow.WishLow2Damper, p.Dw},
            {&h.WishUpp.Wishbn2VhclF, p.FU},
            {&h.WishUpp.Wishbn2VhclR, p.RU},
            {&h.StrRod.StrRod2StrRack, p.Ri},
            {&h.StbLink.StLink2Carrier, p.Lc},
            {&s.Wheel2Plung, p.W + mul(m3(s.Tr2Fr0), V3{0, 0, -0.2})},
            {&h.StrRack2StrRod, p.Ri + rack},
            {&h.Vhcl2WishLowF, p.FL},
            {&h.Vhcl2WishLowR, p.RL},
            {&h.Vhcl2WishUppF, p.FU},
            {&h.Vhcl2WishUppR, p.RU},
            {&h.Vhcl2Spring, p.Su},
            {&h.Vhcl2Damper, p.Du}};
}

using axletest::setState;
using axletest::getState;
void randomState(tSuspDW *m, std::mt19937 &rng, double qs, double qps)
{
    // Translations in centimetres, angles in tenths of radians.
    axletest::randomCoordinates<N>(m, rng, qs, qps, [](int i) { return i <= 5; });
    axletest::randomRack(m, rng, qs, qps);
}

// M (full, symmetric) and Q of the state: the step with dt 0.
void massForces(tSuspDW *m, double M[N][N], double Q[N])
{
    Susp_DoubleWishbone_LEIF_MS_Kin_Calc(m);
    Susp_DoubleWishbone_LEIF_MS_Dyn_Calc(m, 0, 1);
    axletest::storedSystem<N>(m, M, Q);
}

double sideMass(const tSuspDW *m, int side)
{
    const tDWHalf &h = side == 0 ? m->L : m->R;
    return h.WC.Bdy.mass + m->Side[side].Wheel.mass + h.WishLow.Bdy.mass + h.WishUpp.Bdy.mass +
           h.StrRod.Bdy.mass;
}

// ---- kinematics ----

TEST(DoubleWishboneKin, DesignPositionIsIdentityAndDesignPoints)
{
    tAxle a = makeAxle();
    tSuspDW *m = a.m.get();
    m->StrRack.t_y = 0.01;
    m->StrRack.v_y = 0.3;
    Susp_DoubleWishbone_LEIF_MS_Kin_Calc(m);
    for (int side = 0; side < 2; side++) {
        const tDWHalf &h = side == 0 ? m->L : m->R;
        const tMBSSide &s = m->Side[side];
        for (const double(*R)[3] :
             {h.WC.Tr2Fr0, h.WishLow.Tr2Fr0, h.WishUpp.Tr2Fr0, h.StrRod.Tr2Fr0, h.StbBar.Tr2Fr0,
              h.StbLink.Tr2Fr0, static_cast<const tSuspDW *>(m)->StrRack.Tr2Fr0})
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) EXPECT_DOUBLE_EQ(R[i][j], i == j ? 1.0 : 0.0);
        const M3 Rw = mul(rotZ(h.WC.StaticToe), rotX(h.WC.StaticCamber));
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(s.t_0[i], a.p[side].W[i], 1e-15);
            for (int j = 0; j < 3; j++) EXPECT_NEAR(s.Tr2Fr0[i][j], Rw[i][j], 1e-15);
        }
        // Every point at its design place, both candidates of spring, damper and link bushing
        // among them; only the rack's points move, with the rack.
        for (const tMk &k : sideMarkers(m, side, a.p[side]))
            for (int i = 0; i < 3; i++) {
                EXPECT_NEAR(k.mk->t_0[i], k.design[i], 1e-15);
                EXPECT_EQ(k.mk->v_0[i], k.mk == &h.StrRack2StrRod && i == 1 ? 0.3 : 0.0);
            }
    }
}

// Each marker's velocity is the derivative of its position along the rates (rack speed too).
TEST(DoubleWishboneKin, VelocityIsTheCentralDifferenceOfPosition)
{
    tAxle a = makeAxle();
    tSuspDW *m = a.m.get();
    std::mt19937 rng(5);
    randomState(m, rng, 1, 1);
    double q[N], qp[N];
    getState(m, q, qp);
    const double ty = m->StrRack.t_y, vy = m->StrRack.v_y, h = 1e-6;
    std::vector<V3> pos[2];
    for (int s = 0; s < 2; s++) {
        double qh[N];
        const double sg = s == 0 ? -h : h;
        for (int i = 0; i < N; i++) qh[i] = q[i] + sg * qp[i];
        setState(m, qh, qp);
        m->StrRack.t_y = ty + sg * vy;
        Susp_DoubleWishbone_LEIF_MS_Kin_Calc(m);
        for (int side = 0; side < 2; side++)
            for (const tMk &k : sideMarkers(m, side, a.p[side])) pos[s].push_back(v3(k.mk->t_0));
    }
    setState(m, q, qp);
    m->StrRack.t_y = ty;
    Susp_DoubleWishbone_LEIF_MS_Kin_Calc(m);
    size_t n = 0;
    double moving = 0;
    for (int side = 0; side < 2; side++)
        for (const tMk &k : sideMarkers(m, side, a.p[side])) {
            const V3 d = (1 / (2 * h)) * (pos[1][n] - pos[0][n]);
            for (int i = 0; i < 3; i++) EXPECT_NEAR(k.mk->v_0[i], d[i], 1e-7) << n << " " << i;
            moving = std::max(moving, std::sqrt(dot(d, d)));
            n++;
        }
    EXPECT_GT(moving, 0.1);
}

// Without steering the rack is held: a travel the caller left behind moves nothing.
TEST(DoubleWishboneKin, UnsteeredRackNeverMoves)
{
    tAxle a = makeAxle();
    tSuspDW *m = a.m.get();
    m->WithSteering = 0;
    m->StrRack.t_y = 0.02;
    m->StrRack.v_y = 0.5;
    Susp_DoubleWishbone_LEIF_MS_Kin_Calc(m);
    EXPECT_EQ(m->StrRack.t_y, 0.0);
    EXPECT_EQ(m->StrRack.v_y, 0.0);
    for (int side = 0; side < 2; side++)
        for (int i = 0; i < 3; i++) {
            const tMBSMarker &r = side == 0 ? m->L.StrRack2StrRod : m->R.StrRack2StrRod;
            EXPECT_NEAR(r.t_0[i], a.p[side].Ri[i], 1e-15);
            EXPECT_EQ(r.v_0[i], 0.0);
        }
}

// ---- mass matrix ----

// A of the step with Jq and Jqp zero (no Jacobian yet) at a random state: the carriers'
// translation blocks by hand, and how each body record enters.
TEST(DoubleWishboneDyn, MassMatrixByHand)
{
    tAxle a = makeAxle();
    tSuspDW *m = a.m.get();
    std::mt19937 rng(7);
    randomState(m, rng, 1, 1);
    double M0[N][N], Q[N];
    massForces(m, M0, Q);
    for (int s = 0; s < 2; s++) {
        const int o = 3 * s;
        for (int k = 0; k < 3; k++) EXPECT_NEAR(M0[o + k][o + k], sideMass(m, s), 1e-12);
        EXPECT_NEAR(M0[o + 1][o], 0.0, 1e-15);
        EXPECT_NEAR(M0[o + 2][o], 0.0, 1e-15);
        EXPECT_NEAR(M0[o + 2][o + 1], 0.0, 1e-15);
    }
    const double q32 = m->R.WC.r_zxy[0], dI = 0.7;
    struct tCase {
        const char *what;
        std::function<void(tSuspDW *)> change;
        std::map<std::pair<int, int>, double> delta; // lower-triangle cells that move, by how much
    };
    const double bar = m->L.StbBar.Bdy.I[1][1];
    const std::vector<tCase> cases = {
        {"carrier L mass",
         [](tSuspDW *x) { x->L.WC.Bdy.mass += 2; },
         {{{0, 0}, 2}, {{1, 1}, 2}, {{2, 2}, 2}}},
        {"bar Iyy halved",
         [](tSuspDW *x) {
             x->L.StbBar.Bdy.I[1][1] *= 0.5;
             x->R.StbBar.Bdy.I[1][1] *= 0.5;
         },
         {{{16, 16}, -0.5 * bar}, {{30, 30}, -0.5 * bar}}},
        {"carrier R Iyy",
         [&](tSuspDW *x) { x->R.WC.Bdy.I[1][1] += dI; },
         {{{31, 31}, dI * std::sin(q32) * std::sin(q32)},
          {{33, 31}, dI * std::sin(q32)},
          {{33, 33}, dI}}},
        {"products of inertia",
         [](tSuspDW *x) {
             for (tDWHalf *h : {&x->L, &x->R})
                 for (tBdy *b : {&h->WC.Bdy, &h->WishLow.Bdy, &h->WishUpp.Bdy, &h->StrRod.Bdy,
                                 &h->StbLink.Bdy, &h->StbBar.Bdy}) {
                     b->I[0][1] = b->I[1][0] = 0.01;
                     b->I[2][0] = b->I[0][2] = -0.02;
                 }
         },
         {}},
        {"wheel Iyy",
         [](tSuspDW *x) {
             x->Side[0].Wheel.I[1][1] = 5;
             x->Side[1].Wheel.I[1][1] = 7;
         },
         {}},
        {"rack mass and bar mass",
         [](tSuspDW *x) {
             x->StrRack.Bdy.mass = 40;
             x->L.StbBar.Bdy.mass = x->R.StbBar.Bdy.mass = 9;
         },
         {}},
    };
    for (const tCase &c : cases) {
        tAxle b = makeAxle();
        *b.m = *m;
        DoubleWishbone_SetPointers(b.m.get());
        c.change(b.m.get());
        double M1[N][N];
        massForces(b.m.get(), M1, Q);
        for (int i = 0; i < N; i++)
            for (int j = 0; j <= i; j++) {
                const auto it = c.delta.find({i, j});
                const double want = it == c.delta.end() ? 0.0 : it->second;
                EXPECT_NEAR(M1[i][j] - M0[i][j], want, 1e-12) << c.what << " " << i << "," << j;
            }
    }
}

// M is symmetric positive definite at random states and the velocity forces do no work against
// the mass matrix's change: qp^T Q_vel = -1/2 qp^T dM/dt qp.
TEST(DoubleWishboneDyn, MassMatrixDefiniteAndVelocityForces)
{
    tAxle a = makeAxle();
    tSuspDW *m = a.m.get();
    std::mt19937 rng(17);
    for (int trial = 0; trial < 4; trial++) {
        randomState(m, rng, 1, 1);
        m->StrRack.v_y = 0;
        double q[N], qp[N], M[N][N], Q[N], Q0[N], Mh[2][N][N], Qh[N];
        getState(m, q, qp);
        massForces(m, M, Q);
        // Cholesky: every pivot positive.
        ASSERT_EQ(choleskytest::positivePivots(N, [&](int i, int j) { return M[i][j]; }), N)
            << "trial " << trial;
        const double zero[N] = {};
        setState(m, q, zero);
        massForces(m, Mh[0], Q0);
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
            for (int j = 0; j < N; j++)
                Mdot += qp[i] * (Mh[1][i][j] - Mh[0][i][j]) / (2 * h) * qp[j];
        EXPECT_NEAR(work, -0.5 * Mdot, 1e-6 * (1 + std::fabs(Mdot))) << trial;
        EXPECT_GT(std::fabs(Mdot), 1e-3) << trial;
        setState(m, q, qp);
    }
}

// Centres of mass and rotations of every body from the kinematics' outputs, with the body's
// mass (0 where it does not count) and the inertia entries that count.
struct tBodyPose {
    V3 c;
    M3 R;
    double m;
    V3 J;
};
std::vector<tBodyPose> bodyPoses(const tSuspDW *m)
{
    std::vector<tBodyPose> v;
    for (int s = 0; s < 2; s++) {
        const tDWHalf &h = s == 0 ? m->L : m->R;
        const tMBSSide &sd = m->Side[s];
        auto diag = [](const tBdy &b) { return V3{b.I[0][0], b.I[1][1], b.I[2][2]}; };
        const V3 O = v3(h.WC.Vhcl2Carrier) + v3(h.WC.t);
        const M3 Rc = m3(h.WC.Tr2Fr0);
        const V3 JL = O + mul(Rc, v3(h.WC.Carrier2WishLow));
        const V3 JU = O + mul(Rc, v3(h.WC.Carrier2WishUpp));
        const V3 K = O + mul(Rc, v3(h.WC.Carrier2StrRod));
        const V3 B =
            v3(h.StbBar.Vhcl2StabiBar) + mul(m3(h.StbBar.Tr2Fr0), v3(h.StbBar.StBar2StLink));
        const V3 wj = diag(sd.Wheel);
        v.push_back({v3(sd.t_0), m3(sd.Tr2Fr0), sd.Wheel.mass, {wj[0], 0, wj[2]}});
        v.push_back({O, Rc, h.WC.Bdy.mass, diag(h.WC.Bdy)});
        v.push_back({JL - mul(m3(h.WishLow.Tr2Fr0), v3(h.WishLow.WishLow2Carrier)),
                     m3(h.WishLow.Tr2Fr0), h.WishLow.Bdy.mass, diag(h.WishLow.Bdy)});
        v.push_back({JU - mul(m3(h.WishUpp.Tr2Fr0), v3(h.WishUpp.Wishbn2Carrier)),
                     m3(h.WishUpp.Tr2Fr0), h.WishUpp.Bdy.mass, diag(h.WishUpp.Bdy)});
        v.push_back({K - mul(m3(h.StrRod.Tr2Fr0), v3(h.StrRod.StrRod2Carrier)), m3(h.StrRod.Tr2Fr0),
                     h.StrRod.Bdy.mass, diag(h.StrRod.Bdy)});
        v.push_back({B - mul(m3(h.StbLink.Tr2Fr0), v3(h.StbLink.StLink2StBar)),
                     m3(h.StbLink.Tr2Fr0), h.StbLink.Bdy.mass, diag(h.StbLink.Bdy)});
        v.push_back(
            {v3(h.StbBar.Vhcl2StabiBar), m3(h.StbBar.Tr2Fr0), 0.0, {0, diag(h.StbBar.Bdy)[1], 0}});
    }
    return v;
}

// 1/2 qp^T M qp is the bodies' kinetic energy, their velocities and angular velocities taken
// as differences of their poses along qp.
TEST(DoubleWishboneDyn, KineticEnergyOfTheBodies)
{
    tAxle a = makeAxle();
    tSuspDW *m = a.m.get();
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
            Susp_DoubleWishbone_LEIF_MS_Kin_Calc(m);
            pose[s] = bodyPoses(m);
        }
        setState(m, q, qp);
        Susp_DoubleWishbone_LEIF_MS_Kin_Calc(m);
        const std::vector<tBodyPose> p0 = bodyPoses(m);
        double Tb = 0;
        for (size_t b = 0; b < p0.size(); b++) {
            const V3 v = (1 / (2 * h)) * (pose[1][b].c - pose[0][b].c);
            M3 dR;
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++)
                    dR[r][c] = (pose[1][b].R[r][c] - pose[0][b].R[r][c]) / (2 * h);
            const M3 Wx = mul(dR, transp(p0[b].R));
            const V3 wb = mul(transp(p0[b].R), V3{Wx[2][1], Wx[0][2], Wx[1][0]});
            Tb += 0.5 * p0[b].m * dot(v, v);
            for (int k = 0; k < 3; k++) Tb += 0.5 * p0[b].J[k] * wb[k] * wb[k];
        }
        EXPECT_NEAR(T, Tb, 1e-6 * (1 + Tb)) << trial;
        EXPECT_GT(T, 0.0);
    }
}

// ---- right-hand side ----

// At rest without forces only the weights act: the carriers' z rows carry their side's five
// masses, x and y nothing.
TEST(DoubleWishboneDyn, RestForcesAreTheWeights)
{
    tAxle a = makeAxle();
    tSuspDW *m = a.m.get();
    double M[N][N], Q[N];
    massForces(m, M, Q);
    for (int s = 0; s < 2; s++) {
        EXPECT_NEAR(Q[3 * s + 2], -g * sideMass(m, s), 1e-12);
        EXPECT_NEAR(Q[3 * s], 0.0, 1e-15);
        EXPECT_NEAR(Q[3 * s + 1], 0.0, 1e-15);
    }
    // The lower wishbone's weight about its ball joint, the link's about the bar mount.
    const tRefs r = refs(a.p[0]);
    const V3 d = r.WL - a.p[0].JL;
    EXPECT_NEAR(Q[7], g * m->L.WishLow.Bdy.mass * d[0], 1e-12);
    EXPECT_NEAR(Q[8], -g * m->L.WishLow.Bdy.mass * d[1], 1e-12);
    EXPECT_NEAR(Q[16], g * m->L.StbLink.Bdy.mass * (r.Link - a.p[0].Bj)[0], 1e-12);
    for (int i : {6, 9, 12, 17}) EXPECT_NEAR(Q[i], 0.0, 1e-15) << i;
}

// Unit loads at the design position, each against the unloaded b: the rows it raises or lowers
// by hand, and (where the case says so) no other row.
TEST(DoubleWishboneDyn, UnitLoadsByHand)
{
    tAxle a = makeAxle();
    auto ident = [](double T[3][3]) {
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) T[i][j] = i == j;
    };
    struct tCase {
        const char *what;
        std::function<void(tSuspDW *)> load;
        std::map<int, double> delta; // rows that move and by how much
        bool onlyThese;              // every other row stays
    };
    // The plunger point from the carrier's reference, through the wheel frame.
    const M3 Rw = mul(rotZ(a.m->L.WC.StaticToe), rotX(a.m->L.WC.StaticCamber));
    const V3 rp = a.p[0].W + mul(Rw, V3{0, 0, -0.2}) - a.p[0].O;
    const std::vector<tCase> cases = {
        {"stabilizer torque", [](tSuspDW *x) { x->Trq_y = 1; }, {{16, 1}, {30, -1}}, true},
        {"tire torque x", [](tSuspDW *x) { x->Side[0].Trq2WC[0] = 1; }, {{18, 1}}, true},
        {"tire torque y", [](tSuspDW *x) { x->Side[0].Trq2WC[1] = 1; }, {{19, 1}}, true},
        {"tire torque z", [](tSuspDW *x) { x->Side[0].Trq2WC[2] = 1; }, {{17, 1}}, true},
        {"tire force z", [](tSuspDW *x) { x->Side[0].Frc2WC[2] = 1; }, {}, true},
        {"plunger",
         [](tSuspDW *x) { x->Plung[0].Frc = 1; },
         {{2, 1}, {18, rp[1]}, {19, -rp[0]}},
         true},
        {"lower wishbone bushing force x",
         [&](tSuspDW *x) {
             ident(x->L.BushWishLowF.TrFrBush2Bdy);
             x->L.BushWishLowF.Frc[0] = 1;
         },
         {{0, -1}},
         false},
        {"link bushing force x on the carrier",
         [&](tSuspDW *x) {
             ident(x->L.BushStLink.TrFrBush2Bdy);
             x->L.StLinkBush2WC[0] = 1;
         },
         {{0, 1}},
         false},
        {"right lower wishbone bushing torque x",
         [&](tSuspDW *x) {
             ident(x->R.BushWishLowF.TrFrBush2Bdy);
             x->R.BushWishLowF.Trq[0] = 1;
         },
         {{22, -1}, {32, -1}},
         true},
        {"right lower wishbone bushing torque z",
         [&](tSuspDW *x) {
             ident(x->R.BushWishLowF.TrFrBush2Bdy);
             x->R.BushWishLowF.Trq[2] = 1;
         },
         {{20, -1}, {31, -1}},
         true},
        {"right link torque y on the carrier",
         [&](tSuspDW *x) {
             ident(x->R.BushStLink.TrFrBush2Bdy);
             x->R.StLinkBush2WC[4] = 1;
         },
         {{28, -1}, {30, -1}, {33, 1}},
         true},
        {"right link torque y on the wishbone",
         [&](tSuspDW *x) {
             ident(x->R.BushStLink.TrFrBush2Bdy);
             x->R.StLinkBush2WishLow[4] = 1;
         },
         {{28, -1}, {30, -1}, {33, 1}, {21, 1}},
         true},
        {"right link torque z on the carrier",
         [&](tSuspDW *x) {
             ident(x->R.BushStLink.TrFrBush2Bdy);
             x->R.StLinkBush2WC[5] = 1;
         },
         {{31, 1}},
         true},
    };
    double M[N][N], Q0[N], Q1[N];
    massForces(a.m.get(), M, Q0);
    for (const tCase &c : cases) {
        tAxle b = makeAxle();
        c.load(b.m.get());
        massForces(b.m.get(), M, Q1);
        for (int i = 0; i < N; i++) {
            const auto it = c.delta.find(i);
            if (it == c.delta.end() && !c.onlyThese) continue;
            const double want = it == c.delta.end() ? 0.0 : it->second;
            EXPECT_NEAR(Q1[i] - Q0[i], want, 1e-12) << c.what << " row " << i;
        }
    }
}

// At a random state each force does its virtual work: sum Q_i qp_i of the force alone equals its
// power at the points it acts on, the bushings' forces turned from their present axes.
TEST(DoubleWishboneDyn, ForcesDoTheirVirtualWork)
{
    const V3 f = {140, -90, 260};
    struct tCase {
        const char *what;
        std::function<void(tSuspDW *)> load;
        std::function<double(const tSuspDW *)> power;
    };
    auto S = [](const tMBSMarker &carrier, const tBushing &b) {
        return mul(m3(carrier.Tr2Fr0), m3(b.TrFrBush2Bdy));
    };
    const std::vector<tCase> cases = {
        {"spring on the lower wishbone", [&](tSuspDW *x) { put(x->L.Spring.Frc2WishLow, f); },
         [&](const tSuspDW *x) { return dot(f, v3(x->L.WishLow.WishLow2Spring.v_0)); }},
        {"damper on the carrier", [&](tSuspDW *x) { put(x->R.Damper.Frc2WC, f); },
         [&](const tSuspDW *x) { return dot(f, v3(x->R.WC.Carrier2Damper.v_0)); }},
        {"plunger", [&](tSuspDW *x) { x->Plung[1].Frc = f[2]; },
         [&](const tSuspDW *x) { return f[2] * x->Side[1].Wheel2Plung.v_0[2]; }},
        {"upper wishbone bushing", [&](tSuspDW *x) { put(x->L.BushWishUppR.Frc, f); },
         [&](const tSuspDW *x) {
             const V3 F = mul(S(x->L.WishUpp.Wishbn2VhclR, x->L.BushWishUppR), f);
             return -dot(F, v3(x->L.WishUpp.Wishbn2VhclR.v_0));
         }},
        {"tie rod bushing", [&](tSuspDW *x) { put(x->R.BushStrRod.Frc, f); },
         [&](const tSuspDW *x) {
             const V3 F = mul(S(x->R.StrRod.StrRod2StrRack, x->R.BushStrRod), f);
             return -dot(F, v3(x->R.StrRod.StrRod2StrRack.v_0));
         }},
        {"link bushing on the carrier", [&](tSuspDW *x) { put(x->L.StLinkBush2WC, f); },
         [&](const tSuspDW *x) {
             const V3 F = mul(S(x->L.StbLink.StLink2Carrier, x->L.BushStLink), f);
             return dot(F, v3(x->L.WC.Carrier2StLink.v_0) - v3(x->L.StbLink.StLink2Carrier.v_0));
         }},
        {"link bushing on the lower wishbone", [&](tSuspDW *x) { put(x->R.StLinkBush2WishLow, f); },
         [&](const tSuspDW *x) {
             const V3 F = mul(S(x->R.StbLink.StLink2Carrier, x->R.BushStLink), f);
             return dot(F,
                        v3(x->R.WishLow.WishLow2StLink.v_0) - v3(x->R.StbLink.StLink2Carrier.v_0));
         }},
    };
    for (const tCase &c : cases) {
        tAxle a = makeAxle();
        tSuspDW *m = a.m.get();
        std::mt19937 rng(41);
        randomState(m, rng, 1, 1);
        double M[N][N], Q0[N], Q1[N], qp[N], q[N];
        getState(m, q, qp);
        massForces(m, M, Q0);
        c.load(m);
        massForces(m, M, Q1);
        double work = 0;
        for (int i = 0; i < N; i++) work += (Q1[i] - Q0[i]) * qp[i];
        const double P = c.power(m);
        EXPECT_NEAR(work, P, 1e-9 * (1 + std::fabs(P))) << c.what;
        EXPECT_GT(std::fabs(P), 1.0) << c.what;
    }
}

// The slot a force sits in decides only the rows of the body it acts on: the carrier's
// translations see the same force either way.
TEST(DoubleWishboneDyn, SlotsOfSpringDamperAndLink)
{
    struct tCase {
        const char *what;
        double *(*slot)(tSuspDW *, bool onWishbone);
        std::vector<int> same;  // rows equal in both slots
        std::vector<int> moved; // rows that differ
    };
    std::vector<int> right;
    for (int i = 0; i < 17; i++) right.push_back(rightOf(leftCoords[i]));
    auto with = [](std::vector<int> a, const std::vector<int> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<tCase> cases = {
        {"spring",
         [](tSuspDW *x, bool w) { return w ? x->L.Spring.Frc2WishLow : x->L.Spring.Frc2WC; },
         with({0, 1, 2, 9, 10, 11, 12, 13, 14, 15, 16}, right),
         {6, 7, 8, 17, 18, 19}},
        {"damper",
         [](tSuspDW *x, bool w) { return w ? x->L.Damper.Frc2WishLow : x->L.Damper.Frc2WC; },
         with({0, 1, 2, 9, 10, 11, 12, 13, 14, 15, 16}, right),
         {6, 7, 8, 17, 18, 19}},
        // The link's two partner points coincide at the design position: the carrier's angles
        // see the same moment.
        {"link bushing",
         [](tSuspDW *x, bool w) { return w ? x->L.StLinkBush2WishLow : x->L.StLinkBush2WC; },
         with({0, 1, 2, 14, 15, 16, 17, 18, 19}, right),
         {6, 7, 8}},
    };
    for (const tCase &c : cases) {
        double M[N][N], Q[2][N];
        for (int w = 0; w < 2; w++) {
            tAxle a = makeAxle();
            double *s = c.slot(a.m.get(), w == 1);
            s[0] = 120;
            s[1] = -80;
            s[2] = 950;
            massForces(a.m.get(), M, Q[w]);
        }
        for (int i : c.same) EXPECT_NEAR(Q[1][i], Q[0][i], 1e-9) << c.what << " row " << i;
        for (int i : c.moved)
            EXPECT_GT(std::fabs(Q[1][i] - Q[0][i]), 1.0) << c.what << " row " << i;
    }
}

// ---- the solution ----

// A diagonal A (its upper triangle full of other values): each acceleration is b times the
// reciprocal pivot, but the two that end a side, which are divided (49 * (1/49) is not 1 in
// doubles, 49 / 49 is).
TEST(DoubleWishboneSolve, DiagonalSystemAndTheLastPivots)
{
    tAxle a = makeAxle();
    tSuspDW *m = a.m.get();
    std::mt19937 rng(3);
    axletest::expectDiagonalSolve<N>(m, DoubleWishbone_Solve, {19, 33}, rng);
}

// The step's own system at a random state: A qpp = b with A read as symmetric from its lower
// triangle; a zero pivot of one side turns that side's accelerations non-finite and leaves the
// other side's exactly as they were.
TEST(DoubleWishboneSolve, SolvesTheSystemAndKeepsTheSidesApart)
{
    tAxle a = makeAxle();
    tSuspDW *m = a.m.get();
    std::mt19937 rng(11);
    randomState(m, rng, 1, 1);
    Susp_DoubleWishbone_LEIF_MS_Jacobi_Calc(m);
    Susp_DoubleWishbone_LEIF_MS_Kin_Calc(m);
    Susp_DoubleWishbone_LEIF_MS_Dyn_Calc(m, 1e-3, 0.6);
    double x[N];
    for (int i = 0; i < N; i++) x[i] = *m->qppPtr[i];
    axletest::expectSolvesStoredSystem<N>(m);
    // The right tie rod's angle z: no diagonal and no coupling.
    const int k = 26;
    for (int j = 0; j < N; j++) m->A[(j >= k ? j * N + k : k * N + j)] = 0;
    DoubleWishbone_Solve(m);
    for (int i : leftCoords) {
        EXPECT_EQ(*m->qppPtr[i], x[i]) << i;
        EXPECT_FALSE(std::isfinite(*m->qppPtr[rightOf(i)])) << rightOf(i);
    }
    EXPECT_EQ(DoubleWishbone_AccelFinite(m), 0);
}

// ---- Jacobian of the bushing forces ----

// Per bushing its axes' carrying marker, its partner and, for the link, the slot it feeds.
struct tBushEnds {
    tBushing *b;
    const tMBSMarker *m1, *m2;
    double *slot; // the link's force slot, else null (the bushing's Frc)
};
std::vector<tBushEnds> bushEnds(tSuspDW *m)
{
    std::vector<tBushEnds> v;
    const bool onWC = m->StLinkBushFrcOnWC == 1;
    for (tDWHalf *h : {&m->L, &m->R}) {
        v.push_back({&h->BushWishLowF, &h->WishLow.WishLow2VhclF, &h->Vhcl2WishLowF, nullptr});
        v.push_back({&h->BushWishLowR, &h->WishLow.WishLow2VhclR, &h->Vhcl2WishLowR, nullptr});
        v.push_back({&h->BushWishUppF, &h->WishUpp.Wishbn2VhclF, &h->Vhcl2WishUppF, nullptr});
        v.push_back({&h->BushWishUppR, &h->WishUpp.Wishbn2VhclR, &h->Vhcl2WishUppR, nullptr});
        v.push_back({&h->BushStrRod, &h->StrRod.StrRod2StrRack, &h->StrRack2StrRod, nullptr});
        v.push_back({&h->BushStLink, &h->StbLink.StLink2Carrier,
                     onWC ? &h->WC.Carrier2StLink : &h->WishLow.WishLow2StLink,
                     onWC ? h->StLinkBush2WC : h->StLinkBush2WishLow});
    }
    return v;
}
// Axis a of a bushing, Delta and Deltadot at the present kinematics.
using bushtest::bushState;

// Every stored cell is the central difference of the rule with P held (F = c e.Delta +
// k e.Deltadot per axis, e turning with the carrying body, Q_i = -sum P_i F), for either end
// of the link bushing; the link's angles meet the lower wishbone's only on the wishbone.
TEST(DoubleWishboneJacobi, EntriesAreDifferencesOfTheRuleWithPHeld)
{
    for (int onWC = 0; onWC < 2; onWC++) {
        tAxle a = makeAxle();
        tSuspDW *m = a.m.get();
        m->StLinkBushFrcOnWC = onWC;
        std::mt19937 rng(23);
        randomState(m, rng, 1, 1);
        std::fill(std::begin(m->JacQ_q), std::end(m->JacQ_q), 99.0);
        Susp_DoubleWishbone_LEIF_MS_Jacobi_Calc(m);
        // Q is linear in the rates: a wide difference by them, clear of the rounding of the
        // large static bushing forces.
        double Kfd[N][N], Dfd[N][N];
        bushtest::ruleDifferences<N>(m, bushEnds(m), Susp_DoubleWishbone_LEIF_MS_Kin_Calc, Kfd, Dfd,
                                     1e-2);
        for (int i = 0; i < N; i++)
            for (int j = 0; j <= i; j++) {
                const double K = m->JacQ_q[i * N + j], D = m->JacQ_qp[i * N + j];
                if (K == 99.0) { // left as it was: zero by the structure
                    EXPECT_NEAR(Kfd[i][j], 0.0, 1e-3) << i << "," << j;
                    continue;
                }
                EXPECT_NEAR(K, Kfd[i][j], 2e-5 * (1e3 + std::fabs(Kfd[i][j])))
                    << onWC << ": " << i << "," << j;
                EXPECT_NEAR(D, Dfd[i][j], 1e-5 * (1 + std::fabs(Dfd[i][j])))
                    << onWC << ": " << i << "," << j;
            }
        // The link's rows against the lower wishbone's angles: zero on the carrier, not on the
        // wishbone.
        double linkWish = 0;
        for (int s = 0; s < 2; s++)
            for (int i = 14; i <= 16; i++)
                for (int j = 6; j <= 8; j++) {
                    const int r = s == 0 ? i : rightOf(i), c = s == 0 ? j : rightOf(j);
                    if (onWC) {
                        EXPECT_EQ(m->JacQ_q[r * N + c], 0.0) << r << "," << c;
                        EXPECT_EQ(m->JacQ_qp[r * N + c], 0.0) << r << "," << c;
                    }
                    linkWish = std::max(linkWish, std::fabs(m->JacQ_q[r * N + c]));
                }
        if (!onWC) {
            EXPECT_GT(linkWish, 1.0);
        }
    }
}

// At the design position at rest: the carriers' translation blocks are -sum T diag(c) T^T over
// the side's six bushings, and Jq is Jqp with each damping replaced by its stiffness.
TEST(DoubleWishboneJacobi, DesignPositionByHand)
{
    for (int onWC = 0; onWC < 2; onWC++) {
        tAxle a = makeAxle();
        tSuspDW *m = a.m.get();
        m->StLinkBushFrcOnWC = onWC;
        Susp_DoubleWishbone_LEIF_MS_Jacobi_Calc(m);
        for (int s = 0; s < 2; s++) {
            const tDWHalf &h = s == 0 ? m->L : m->R;
            for (int i = 0; i < 3; i++)
                for (int j = 0; j <= i; j++) {
                    double k = 0;
                    for (const tBushing *b : {&h.BushWishLowF, &h.BushWishLowR, &h.BushWishUppF,
                                              &h.BushWishUppR, &h.BushStrRod, &h.BushStLink})
                        for (int ax = 0; ax < 3; ax++)
                            k -=
                                b->Axis[ax].Stiff * b->TrFrBush2Bdy[i][ax] * b->TrFrBush2Bdy[j][ax];
                    const int r = 3 * s + i, c = 3 * s + j;
                    EXPECT_NEAR(m->JacQ_q[r * N + c], k, 1e-9 * 1e7) << s << " " << i << "," << j;
                }
        }
        tAxle b = makeAxle();
        b.m->StLinkBushFrcOnWC = onWC;
        for (tDWHalf *h : {&b.m->L, &b.m->R})
            for (tBushing *u : {&h->BushWishLowF, &h->BushWishLowR, &h->BushWishUppF,
                                &h->BushWishUppR, &h->BushStrRod, &h->BushStLink})
                for (int ax = 0; ax < 3; ax++) u->k[ax] = u->Axis[ax].Stiff;
        Susp_DoubleWishbone_LEIF_MS_Jacobi_Calc(b.m.get());
        for (int i = 0; i < N * N; i++)
            EXPECT_NEAR(b.m->JacQ_qp[i], m->JacQ_q[i], 1e-9 * (1 + std::fabs(m->JacQ_q[i]))) << i;
    }
}

// ---- motion ----

// The force elements of the tests: linear springs and dampers along the bushing axes of the
// design position (force -c t - k v on the second end), handed over in the bushing's present
// axes as the kind's bushings do, so that the springs have the potential 1/2 c t^2 exactly.
void bushingForces(tSuspDW *m)
{
    for (const tBushEnds &e : bushEnds(m)) {
        V3 F0 = {0, 0, 0};
        for (int ax = 0; ax < 3; ax++) {
            V3 ex, D, Dd;
            bushState(e, ax, ex, D, Dd);
            ex = col(e.b->TrFrBush2Bdy, ax);
            const double F = -e.b->Axis[ax].Stiff * dot(ex, D) - e.b->k[ax] * dot(ex, Dd);
            F0 = F0 + F * ex;
        }
        const M3 S = mul(m3(e.m1->Tr2Fr0), m3(e.b->TrFrBush2Bdy));
        const V3 Fb = mul(transp(S), F0);
        put(e.slot != nullptr ? e.slot : e.b->Frc, Fb);
    }
}
double potential(tSuspDW *m)
{
    double V = 0;
    for (const tBushEnds &e : bushEnds(m))
        for (int ax = 0; ax < 3; ax++) {
            V3 ex, D, Dd;
            bushState(e, ax, ex, D, Dd);
            ex = col(e.b->TrFrBush2Bdy, ax);
            V += 0.5 * e.b->Axis[ax].Stiff * dot(ex, D) * dot(ex, D);
        }
    for (const tBodyPose &p : bodyPoses(m)) V += g * p.m * p.c[2];
    return V;
}
double energy(tSuspDW *m)
{
    double M[N][N], Q[N];
    Susp_DoubleWishbone_LEIF_MS_Kin_Calc(m);
    const double V = potential(m);
    bushingForces(m);
    Susp_DoubleWishbone_LEIF_MS_Dyn_Calc(m, 0, 1);
    axletest::storedSystem<N>(m, M, Q);
    return axletest::kineticEnergy<N>(m, M) + V;
}
// Sub-steps of the linear-implicit Euler method with the test's force elements.
void run(tSuspDW *m, double dt, int n)
{
    for (int s = 0; s < n; s++) {
        Susp_DoubleWishbone_LEIF_MS_Kin_Calc(m);
        bushingForces(m);
        Susp_DoubleWishbone_LEIF_MS_Dyn_Calc(m, dt, m->dano);
        axletest::advance<N>(m, dt);
    }
}

// The steered and the unsteered form; the unsteered one with a rack travel and speed left in
// the record, which it must not see.
void setForm(tSuspDW *m, int steered)
{
    m->WithSteering = steered;
    m->StrRack.t_y = steered ? 0.0 : 0.004;
    m->StrRack.v_y = steered ? 0.0 : 0.2;
}

// Without bushing forces and loads each carrier with all it carries falls freely at g.
TEST(DoubleWishboneMotion, CarrierSubtreeFallsFreely)
{
    for (int steered = 0; steered < 2; steered++) {
        tAxle a = makeAxle();
        tSuspDW *m = a.m.get();
        setForm(m, steered);
        double M[N][N], Q[N];
        massForces(m, M, Q);
        for (int s = 0; s < 2; s++)
            for (int i : {0, 1, 2, 6, 7, 8, 9, 10, 11, 12, 13, 17, 18, 19}) {
                const int k = s == 0 ? i : rightOf(i);
                EXPECT_NEAR(*m->qppPtr[k], i == 2 ? -g : 0.0, 1e-9) << steered << " " << k;
            }
    }
}

// Undamped, the energy drifts, and less when the step is halved, in both forms.
TEST(DoubleWishboneMotion, EnergyDriftShrinksWithTheStep)
{
    for (int steered = 0; steered < 2; steered++) {
        SCOPED_TRACE(steered ? "steered" : "unsteered");
        axletest::expectDriftShrinksAsTheStepHalves(1e-5, [steered](double dt) {
            tAxle a = makeAxle();
            tSuspDW *m = a.m.get();
            for (const tBushEnds &e : bushEnds(m))
                for (int ax = 0; ax < 3; ax++) e.b->k[ax] = 0;
            Susp_DoubleWishbone_LEIF_MS_Jacobi_Calc(m);
            std::mt19937 rng(29);
            randomState(m, rng, 0.2, 0.1);
            setForm(m, steered);
            const double E0 = energy(m);
            run(m, dt, static_cast<int>(0.01 / dt + 0.5));
            return std::fabs(energy(m) - E0);
        });
    }
}

// Mirrored loads on the mirrored axle give mirrored motions, in both forms: translations in y,
// angles about x and z change sign.
TEST(DoubleWishboneMotion, MirroredDataMoveMirrored)
{
    for (int steered = 0; steered < 2; steered++) {
        tAxle a = makeAxle();
        tSuspDW *m = a.m.get();
        setForm(m, steered);
        Susp_DoubleWishbone_LEIF_MS_Jacobi_Calc(m);
        put(m->Side[0].Frc2WC, {300, 800, 0});
        put(m->Side[1].Frc2WC, {300, -800, 0});
        put(m->Side[0].Trq2WC, {40, -200, 30});
        put(m->Side[1].Trq2WC, {-40, -200, -30});
        m->Plung[0].Frc = m->Plung[1].Frc = 3500;
        run(m, 2.5e-4, 200);
        // Sign of each left coordinate's image on the right.
        const int sign[17] = {1, -1, 1, -1, 1, -1, -1, 1, -1, -1, -1, 1, -1, 1, -1, -1, 1};
        double moved = 0;
        for (int k = 0; k < 17; k++) {
            const int i = leftCoords[k];
            const double l = *m->qPtr[i], r = *m->qPtr[rightOf(i)];
            moved = std::max(moved, std::fabs(l));
            EXPECT_NEAR(r, sign[k] * l, 1e-9 + 1e-7 * std::fabs(l)) << steered << " " << i;
        }
        EXPECT_GT(moved, 1e-4);
    }
}

// Two axles computed interleaved give what each gives alone: the work is per instance.
TEST(DoubleWishboneMotion, InstancesDoNotShareWork)
{
    tAxle a = makeAxle(), b = makeAxle(), c = makeAxle();
    std::mt19937 rng(31);
    randomState(a.m.get(), rng, 1, 1);
    randomState(b.m.get(), rng, 1, 1);
    axletest::expectInstancesApart<N>(a.m.get(), b.m.get(), c.m.get(), DoubleWishbone_SetPointers,
                                      Susp_DoubleWishbone_LEIF_MS_Kin_Calc, [](tSuspDW *m) {
                                          Susp_DoubleWishbone_LEIF_MS_Dyn_Calc(m, 1e-3, 1);
                                      });
    for (int i = 0; i < N; i++) EXPECT_NE(*a.m->qppPtr[i], *b.m->qppPtr[i]) << i;
}

// A non-finite load in one half reaches that half's accelerations only.
TEST(DoubleWishboneMotion, NonFiniteLoadStaysInItsHalf)
{
    tAxle a = makeAxle();
    tSuspDW *m = a.m.get();
    axletest::expectNonFiniteLoadSeen(m, [m] {
        Susp_DoubleWishbone_LEIF_MS_Kin_Calc(m);
        Susp_DoubleWishbone_LEIF_MS_Dyn_Calc(m, 1e-3, 1);
    }, DoubleWishbone_AccelFinite, 3, [m] {
        for (int i : leftCoords) EXPECT_TRUE(std::isfinite(*m->qppPtr[i])) << i;
    });
}

TEST(DoubleWishboneMotion, StepAllocatesNothing)
{
    tAxle a = makeAxle();
    tSuspDW *m = a.m.get();
    axletest::expectStepAllocatesNothing([m] {
        Susp_DoubleWishbone_LEIF_MS_Kin_Calc(m);
        Susp_DoubleWishbone_LEIF_MS_Dyn_Calc(m, 1e-3, 1);
    });
}

// The log of the system: a title, then per coordinate the lower triangle of A, zeros for the
// upper one, qpp and b; row 0 one stored value and 33 zeros.
TEST(DoubleWishboneMotion, LogPrintsTheSystem)
{
    tAxle a = makeAxle();
    tSuspDW *m = a.m.get();
    Susp_DoubleWishbone_LEIF_MS_Jacobi_Calc(m);
    Susp_DoubleWishbone_LEIF_MS_Kin_Calc(m);
    Susp_DoubleWishbone_LEIF_MS_Dyn_Calc(m, 1e-3, 1);
    for (int j = 1; j < N; j++) m->A[j] = 999; // above the diagonal: never printed
    std::vector<std::string> lines =
        axletest::expectSystemLog<N>(Susp_DoubleWishbone_LEIF_Log_AnB, nullptr, m);
    ASSERT_EQ(lines.size(), static_cast<size_t>(N + 1));
    std::istringstream row0(lines[1]);
    std::vector<std::string> tok;
    for (std::string t; row0 >> t;) tok.push_back(t);
    ASSERT_EQ(tok.size(), static_cast<size_t>(1 + N + 3));
    EXPECT_NE(tok[1], "0");
    for (int k = 2; k <= N; k++) EXPECT_EQ(tok[k], "0") << k;
}

// ---- model check ----

TEST(DoubleWishboneCheck, RefusesWhatTheEquationsCannotRun)
{
    char msg[256];
    for (int n : {0, 1}) {
        tAxle a = makeAxle();
        a.m->StLinkBushFrcOnWC = n;
        EXPECT_EQ(DoubleWishbone_CheckModel(a.m.get(), msg, sizeof msg), 0) << msg;
    }
    for (int n : {2, -1}) {
        tAxle a = makeAxle();
        a.m->StLinkBushFrcOnWC = n;
        EXPECT_EQ(DoubleWishbone_CheckModel(a.m.get(), msg, sizeof msg), -1);
        EXPECT_NE(std::string(msg).find("StabiLink.BushFrcOnWC"), std::string::npos) << msg;
    }
    {
        // A massless upper wishbone: its block's pivot would be zero.
        tAxle a = makeAxle();
        putBdy(a.m->R.WishUpp.Bdy, 0, {0, 0, 0});
        EXPECT_EQ(DoubleWishbone_CheckModel(a.m.get(), msg, sizeof msg), -1);
        EXPECT_NE(std::string(msg).find("WishUppR"), std::string::npos) << msg;
    }
}

} // namespace
} // namespace dwtest
