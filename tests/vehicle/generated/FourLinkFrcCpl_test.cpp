// The force-coupled four-link axle's equations on the hand-made axle moved onto the body frame:
// kinematics against the design, loads and Jacobian cells by hand, the Jacobian against
// differences of the bushing rule and of the equations' own forces, the mass matrix as kinetic
// energy, log and model check. Each test builds its record.
#include "vehicle/generated/FourLink_FrcCpl_LEIF_MS_IF.h"

#include "tests/vehicle/generated/AxleTest_Util.h"
#include "tests/vehicle/generated/FrcCplAxle_TestUtil.h"
#include "tests/vehicle/generated/FourLinkFrcCpl_TestAxle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace flfctest;
using namespace fcaxletest;
constexpr int N = FourLinkFc_nQ, NI = FourLinkFc_nIn;
constexpr double g = mcphtest::gAxle;

// The bushings as the tests see them, each with the point on the body that carries its axes
// first.
std::vector<tBu> bushings(tSuspFourLinkFrcCpl *m)
{
    std::vector<tBu> l;
    for (tFLFcHalf *h : {&m->L, &m->R}) {
        l.push_back({&h->WishLow.WishLow2Vhcl, &h->Vhcl2WishLow, &h->WishLow.Bush2Vhcl,
                     h->WishLow.Tr2Fr0});
        l.push_back({&h->WishUpp.Link2Vhcl, &h->Vhcl2WishUpp, &h->WishUpp.Bush2Vhcl,
                     h->WishUpp.Tr2Fr0});
        l.push_back({&h->TrlArm.TrlArm2Vhcl, &h->Vhcl2TrlArm, &h->TrlArm.Bush2Vhcl,
                     h->TrlArm.Tr2Fr0});
        l.push_back({&h->StrRod.Link2Vhcl, &h->Vhcl2StrRod, &h->StrRod.Bush2Vhcl,
                     h->StrRod.Tr2Fr0});
        l.push_back({&h->StbBar.StBar2Vhcl, &h->Vhcl2StBar, &h->BushStBar, h->StbBar.Tr2Fr0});
        l.push_back({&h->StbLink.StLink, &h->WishLow.WishLow2StLink, &h->StbLink.Bush,
                     h->StbLink.Tr2Fr0});
    }
    return l;
}

// The bodies' centres, rotations and inertias as the kinematics' outputs give them.
std::vector<tBody> bodies(const tSuspFourLinkFrcCpl *m);

} // namespace

// What the shared checks need of this axle.
template <>
struct fcaxletest::tFcEquations<tSuspFourLinkFrcCpl> {
    static constexpr int N = ::N, NI = ::NI;
    static constexpr double g = ::g;
    static void dyn(tSuspFourLinkFrcCpl *m, double dt, double dano, double danoFrc)
    {
        Susp_FourLink_FrcCpl_LEIF_MS_Dyn_Calc(m, dt, dano, danoFrc);
    }
    static void jacobi(tSuspFourLinkFrcCpl *m) { Susp_FourLink_FrcCpl_LEIF_MS_Jacobi_Calc(m); }
    static void kin(tSuspFourLinkFrcCpl *m) { Susp_FourLink_FrcCpl_LEIF_MS_Kin_Calc(m); }
    static std::vector<tBu> bushings(tSuspFourLinkFrcCpl *m) { return ::bushings(m); }
    static std::vector<tBody> bodies(const tSuspFourLinkFrcCpl *m) { return ::bodies(m); }
};

namespace {

// The bushings' forces by their linear law, as the axle kind leaves them: in the bushing axes
// on the second end, no torque; the link bushing's copy for the equations.
void bushForces(tSuspFourLinkFrcCpl *m)
{
    linearBushForces(m);
    for (tFLFcHalf *h : {&m->L, &m->R})
        for (int a = 0; a < 3; a++) {
            h->StLinkBush2WishLow[a] = h->StbLink.Bush.Frc[a];
            h->StLinkBush2WishLow[3 + a] = h->StbLink.Bush.Trq[a];
        }
}

using tProj = tProjOf<N>;

// The bushings' and hinges' generalised forces by their rule with the partial velocities P
// held: Q_i = -sum P_i,a (c_a t_a + k_a v_a) - cT phi - kT phi' on the arm angles.
std::array<double, N> ruleQ(tSuspFourLinkFrcCpl *m, const tProj &P)
{
    std::array<double, N> Q = fcaxletest::ruleQ(m, P);
    for (tFLFcHalf *h : {&m->L, &m->R}) {
        const int i = h == &m->L ? FLFc_qTrlArmL : FLFc_qTrlArmR;
        Q[i] -= h->TrlArm.cT * h->TrlArm.r_z + h->TrlArm.kT * h->TrlArm.rv_z;
    }
    return Q;
}

// Central difference of a function of the record by the double x.
template <class Fn>
std::array<double, N> diff(double *x, double h, Fn fn)
{
    const double x0 = *x;
    *x = x0 + h;
    std::array<double, N> qp = fn();
    *x = x0 - h;
    std::array<double, N> qm = fn();
    *x = x0;
    for (int i = 0; i < N; i++) qp[i] = (qp[i] - qm[i]) / (2 * h);
    return qp;
}

// b of the equations at dt = 0 (the generalised forces Q) after the kinematics at the state.
std::array<double, N> bNow(tSuspFourLinkFrcCpl *m)
{
    Susp_FourLink_FrcCpl_LEIF_MS_Kin_Calc(m);
    Susp_FourLink_FrcCpl_LEIF_MS_Dyn_Calc(m, 0, 0, 0);
    std::array<double, N> b;
    std::copy(m->b, m->b + N, b.begin());
    return b;
}

// The equations' own generalised forces of the bushings and hinges: b with them less b
// without, the forces by their law at the state.
std::array<double, N> elementQ(tSuspFourLinkFrcCpl *m)
{
    Susp_FourLink_FrcCpl_LEIF_MS_Kin_Calc(m);
    for (tFLFcHalf *h : {&m->L, &m->R}) {
        for (const tBu &u : bushings(m))
            for (int a = 0; a < 3; a++) u.b->Frc[a] = u.b->Trq[a] = 0;
        for (double &x : h->StLinkBush2WishLow) x = 0;
        for (double &x : h->TrlArm.Trq2WC) x = 0;
    }
    const std::array<double, N> b0 = bNow(m);
    bushForces(m);
    for (tFLFcHalf *h : {&m->L, &m->R})
        h->TrlArm.Trq2WC[2] = h->TrlArm.cT * h->TrlArm.r_z + h->TrlArm.kT * h->TrlArm.rv_z;
    std::array<double, N> b = bNow(m);
    for (int i = 0; i < N; i++) b[i] -= b0[i];
    return b;
}

double D(const tSuspFourLinkFrcCpl *m, int i, int j)
{
    return i >= j ? m->JacQ_qp[i * N + j] : m->JacQ_qp[j * N + i];
}
double X(const tSuspFourLinkFrcCpl *m, int i, int k)
{
    return m->JacQ_u[i * NI + k];
}

// ---- kinematics ----

// At the design position every force point lies on its design point (the body frame on the
// global one), the joints on the carriers too; the wheels stand at their static toe and camber
// without travel.
TEST(FourLinkFrcCplKin, DesignPositionByHand)
{
    tFcAxle a = makeFcAxle();
    tSuspFourLinkFrcCpl *m = a.m.get();
    Susp_FourLink_FrcCpl_LEIF_MS_Kin_Calc(m);
    for (int s = 0; s < 2; s++) {
        const tFLFcHalf &h = s == 0 ? m->L : m->R;
        const fltest::tPoints &p = a.p[s];
        const std::pair<const tMBSMarker *, V3> pts[] = {
            {&h.WishLow.WishLow2Vhcl, p.BL}, {&h.Vhcl2WishLow, p.BL},
            {&h.WishUpp.Link2Vhcl, p.BU},    {&h.TrlArm.TrlArm2Vhcl, p.BT},
            {&h.StrRod.Link2Vhcl, p.BR},     {&h.StbLink.StLink, p.Lc},
            {&h.WishLow.WishLow2StLink, p.Lc}, {&h.StbBar.StBar2Vhcl, p.Bj},
            {&h.WC.Carrier2Spring, p.Sc},    {&h.WishLow.WishLow2Damper, p.Dw},
            {&h.Vhcl2Spring, p.Su},
        };
        for (const auto &[mk, want] : pts)
            for (int k = 0; k < 3; k++) EXPECT_NEAR(mk->t_0[k], want[k], 1e-12) << s;
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(h.WC.t_WishLow[k], p.JL[k], 1e-12);
            EXPECT_NEAR(h.WC.t_WishUpp[k], p.JU[k], 1e-12);
            EXPECT_NEAR(m->Side[s].t_0[k], p.W[k], 1e-12);
            EXPECT_NEAR(h.Wheel.tRel[k], 0, 1e-12);
        }
        EXPECT_NEAR(h.Wheel.rRel_zxy[0], h.WC.StaticCamber, 1e-12);
        EXPECT_NEAR(h.Wheel.rRel_zxy[1], 0, 1e-12);
        EXPECT_NEAR(h.Wheel.rRel_zxy[2], h.WC.StaticToe, 1e-12);
        // The lever from the link's joint on the bar to the body's mount.
        for (int k = 0; k < 3; k++) EXPECT_NEAR(h.StbBar.Lever[k], p.Bj[k] - p.Bl[k], 1e-12);
    }
}

// The wheel's camber relative to the body at a right angle, the body rolled and the carrier
// turned back by a quarter turn more: rounding carries the sine past 1 for some rolls, and the
// angle stays the right angle, never NaN.
TEST(FourLinkFrcCplKin, WheelCamberAtARightAngleStaysFinite)
{
    tFcAxle a = makeFcAxle();
    tSuspFourLinkFrcCpl *m = a.m.get();
    m->L.WC.StaticToe = m->L.WC.StaticCamber = 0;
    int past = 0;
    for (int k = 0; k < 400; k++) {
        const double roll = 0.001 + 0.0037 * k;
        m->AF.r_zyx[0] = roll;
        m->L.WC.r_zxy[0] = roll + M_PI / 2;
        Susp_FourLink_FrcCpl_LEIF_MS_Kin_Calc(m);
        const M3 Q = mul(transp(m3(m->VhclTr2Fr0)), m3(m->Side[0].Tr2Fr0));
        past += Q[2][1] > 1;
        ASSERT_TRUE(std::isfinite(m->L.Wheel.rRel_zxy[0])) << roll;
        EXPECT_NEAR(m->L.Wheel.rRel_zxy[0], M_PI / 2, 1e-6) << roll;
    }
    EXPECT_GT(past, 0); // the case was met
}

// ---- right-hand side ----

// Loads by hand at the design position, the body at rest and every bushing's axes those of its
// body: what one load adds to b, in the rows it reaches, and the rows whose bodies cannot feel
// it unchanged (to rounding: the stabilizer torque's two halves cancel in the bar's rows).
TEST(FourLinkFrcCplDyn, LoadsByHand)
{
    struct tCase {
        const char *what;
        void (*apply)(tSuspFourLinkFrcCpl *m);
        std::vector<std::pair<int, double>> want; // rows and their change
        std::vector<int> still;                   // rows that do not change
    };
    const double S = 2 * (1.5 + 0.3); // bar halves and links
    std::vector<int> allBut15, allBut42, carrierGroup;
    for (int i = 0; i < N; i++) {
        if (i != 15) allBut15.push_back(i);
        if (i != 42) allBut42.push_back(i);
        const bool stab = (i >= 6 && i <= 8) || i == 19 || i == 20 || i == 34 || i == 35 || i >= 39;
        if (!stab) carrierGroup.push_back(i);
    }
    const tCase cases[] = {
        {"unit Frc.x of WishLowL2Vhcl", [](tSuspFourLinkFrcCpl *m) { m->L.WishLow.Bush2Vhcl.Frc[0] = 1; },
         {{0, -1}, {1, 0}, {2, 0}, {6, 0}}, {3, 4, 5, 6, 7, 8}},
        {"unit Frc.x of the StLinkL copy", [](tSuspFourLinkFrcCpl *m) { m->L.StLinkBush2WishLow[0] = 1; },
         {{0, 1}, {6, -1}, {1, 0}, {7, 0}}, {3, 4, 5, 12, 15, 16}},
        {"unit Frc2Wheel of PlungL", [](tSuspFourLinkFrcCpl *m) { m->Plung[0].Frc = 1; },
         {{2, 1}, {0, 0}, {1, 0}}, {3, 4, 5, 6, 7, 8}},
        {"1 kg on WishLowL", [](tSuspFourLinkFrcCpl *m) { m->L.WishLow.Bdy.mass += 1; },
         {{2, -g}, {0, 0}, {1, 0}}, {3, 4, 5, 6, 7, 8, 12, 15}},
        {"hinge torque 7 Nm on TrlArmL", [](tSuspFourLinkFrcCpl *m) { m->L.TrlArm.Trq2WC[2] = 7; },
         {{15, -7}}, allBut15},
        {"stabilizer torque 9 Nm", [](tSuspFourLinkFrcCpl *m) { m->Trq_y = 9; },
         {{42, 9}}, allBut42},
        {"body acceleration 3 m/s^2 up", [](tSuspFourLinkFrcCpl *m) { m->AF.a_0[2] = 3; },
         {{8, -3 * S}, {6, 0}, {7, 0}}, carrierGroup},
    };
    for (const tCase &c : cases) {
        tFcAxle a = makeFcAxle(true);
        tSuspFourLinkFrcCpl *m = a.m.get();
        const std::array<double, N> b0 = bNow(m);
        c.apply(m);
        const std::array<double, N> b1 = bNow(m);
        for (const auto &[row, d] : c.want) EXPECT_NEAR(b1[row] - b0[row], d, 1e-9) << c.what << " " << row;
        for (int row : c.still)
            EXPECT_NEAR(b1[row], b0[row], 1e-12 * (1 + std::fabs(b0[row]))) << c.what << " " << row;
    }
}

// The stabilizer's weight at pitch theta in the bar's translation rows, along the body's axes:
// +g S sin(theta) forward, -g S cos(theta) up; it reaches no carrier row.
TEST(FourLinkFrcCplDyn, StabilizerWeightInBodyAxes)
{
    for (double theta : {0.0, 0.1, -0.3}) {
        tFcAxle a = makeFcAxle(true);
        tSuspFourLinkFrcCpl *m = a.m.get();
        m->AF.r_zyx[1] = theta;
        const std::array<double, N> b0 = bNow(m);
        double S = 0;
        for (tFLFcHalf *h : {&m->L, &m->R})
            for (tBdy *bd : {&h->StbBar.Bdy, &h->StbLink.Bdy}) {
                S += bd->mass;
                bd->mass = 0;
            }
        const std::array<double, N> b1 = bNow(m);
        EXPECT_NEAR(b0[6] - b1[6], g * S * std::sin(theta), 1e-9) << theta;
        EXPECT_NEAR(b0[7] - b1[7], 0, 1e-9) << theta;
        EXPECT_NEAR(b0[8] - b1[8], -g * S * std::cos(theta), 1e-9) << theta;
        for (int i = 0; i < 6; i++) EXPECT_EQ(b0[i], b1[i]) << theta << " " << i;
    }
}

// ---- Jacobian ----

// Cells by hand at the design position, the body at rest, every bushing's axes those of its
// body: the left carrier's x row -sum c_x of its five bushings, no coupling of x and y; the bar
// -sum c_x of its four; D alike with k_x, the bar against the carrier through the link alone;
// the twist the bar's y rotation turned back; a yaw rate couples the bar's x and y by -w sum
// k_y; the hinges' -cT and -kT; the sides meet through the bar alone.
TEST(FourLinkFrcCplJacobi, CellsByHand)
{
    tFcAxle a = makeFcAxle(true);
    tSuspFourLinkFrcCpl *m = a.m.get();
    Susp_FourLink_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    tFLFcHalf &L = m->L, &R = m->R;
    auto cx = [](const tBushing &b) { return b.Axis[0].Stiff; };
    const tBushing *five[] = {&L.WishLow.Bush2Vhcl, &L.WishUpp.Bush2Vhcl, &L.TrlArm.Bush2Vhcl,
                              &L.StrRod.Bush2Vhcl, &L.StbLink.Bush};
    const tBushing *four[] = {&L.BushStBar, &R.BushStBar, &L.StbLink.Bush, &R.StbLink.Bush};
    double c5 = 0, k5 = 0, c4 = 0, k4 = 0, k4y = 0;
    for (const tBushing *b : five) {
        c5 += cx(*b);
        k5 += b->k[0];
    }
    for (const tBushing *b : four) {
        c4 += cx(*b);
        k4 += b->k[0];
        k4y += b->k[1];
    }
    EXPECT_NEAR(K(m, 0, 0), -c5, 1e-9 * c5);
    EXPECT_NEAR(K(m, 1, 0), 0, 1e-9 * c5);
    EXPECT_NEAR(K(m, 6, 6), -c4, 1e-9 * c4);
    EXPECT_NEAR(D(m, 0, 0), -k5, 1e-9 * k5);
    EXPECT_NEAR(D(m, 6, 6), -k4, 1e-9 * k4);
    EXPECT_NEAR(D(m, 6, 0), L.StbLink.Bush.k[0], 1e-9 * k4);
    EXPECT_NEAR(D(m, 42, 41), -D(m, 42, 42), 1e-9 * std::fabs(D(m, 42, 42)));
    EXPECT_LT(D(m, 42, 42), 0);
    // Rows 3 to 5 never reach the left carrier; row 42 no left column.
    for (int r = 3; r < 6; r++)
        for (int c = 0; c < 3; c++) EXPECT_EQ(m->JacQ_q[r * N + c], 0.0);
    for (int c : {0, 1, 2, 9, 10, 11, 12, 15, 19, 20, 21, 22, 23}) {
        EXPECT_EQ(m->JacQ_q[42 * N + c], 0.0) << c;
        EXPECT_EQ(m->JacQ_qp[42 * N + c], 0.0) << c;
    }
    // The hinges: their stiffness and damping on the arm's diagonal alone.
    const std::vector<double> K0(m->JacQ_q, m->JacQ_q + N * N), D0(m->JacQ_qp, m->JacQ_qp + N * N);
    L.TrlArm.cT += 1000;
    L.TrlArm.kT += 30;
    R.TrlArm.cT += 500;
    Susp_FourLink_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    for (int i = 0; i < N * N; i++) {
        const double dK = m->JacQ_q[i] - K0[i], dD = m->JacQ_qp[i] - D0[i];
        const double wantK = i == 15 * N + 15 ? -1000 : i == 30 * N + 30 ? -500 : 0;
        const double wantD = i == 15 * N + 15 ? -30 : 0;
        EXPECT_NEAR(dK, wantK, 1e-6) << i / N << " " << i % N;
        EXPECT_NEAR(dD, wantD, 1e-9) << i / N << " " << i % N;
    }
    // A yaw rate alone.
    const double w = 0.7;
    m->AF.rv_zyx[2] = w;
    Susp_FourLink_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    EXPECT_NEAR(K(m, 7, 6), -w * k4y, 1e-9 * c4);
}

// The coupling block: moving the body and both carriers together moves every point alike, so
// X(r, 3 + i) = -(K(r, i) + K(r, 3 + i)) in every row; the left carrier's x row +sum c_x of its
// five bushings by the body's x, nothing by its y. The bar mounts alone never reach the yaw nor
// the position columns: both their ends go with the body.
TEST(FourLinkFrcCplJacobi, CouplingBlock)
{
    tFcAxle a = makeFcAxle();
    tSuspFourLinkFrcCpl *m = a.m.get();
    Susp_FourLink_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    double big = 0;
    for (double x : m->JacQ_q) big = std::max(big, std::fabs(x));
    for (int r = 0; r < N; r++)
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(X(m, r, 3 + i), -(K(m, r, i) + K(m, r, 3 + i)), 1e-9 * big) << r << " " << i;

    tFcAxle ai = makeFcAxle(true);
    tSuspFourLinkFrcCpl *mi = ai.m.get();
    Susp_FourLink_FrcCpl_LEIF_MS_Jacobi_Calc(mi);
    double c5 = 0;
    for (tBushing *b : {&mi->L.WishLow.Bush2Vhcl, &mi->L.WishUpp.Bush2Vhcl, &mi->L.TrlArm.Bush2Vhcl,
                        &mi->L.StrRod.Bush2Vhcl, &mi->L.StbLink.Bush})
        c5 += b->Axis[0].Stiff;
    EXPECT_NEAR(X(mi, 0, 3), c5, 1e-9 * c5);
    EXPECT_NEAR(X(mi, 0, 4), 0, 1e-9 * c5);

    Rng rng(23);
    randomState(m, rng, 1);
    for (const tBu &u : bushings(m))
        if (u.b != &m->L.BushStBar && u.b != &m->R.BushStBar)
            for (int k = 0; k < 3; k++) u.b->Axis[k].Stiff = u.b->k[k] = 0;
    Susp_FourLink_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    double bigX = 0;
    for (int r = 0; r < N; r++) {
        bigX = std::max({bigX, std::fabs(X(m, r, 1)), std::fabs(X(m, r, 2))});
        for (int k : {0, 3, 4, 5}) EXPECT_NEAR(X(m, r, k), 0, 1e-9) << r << " " << k;
    }
    EXPECT_GT(bigX, 1); // the pitch and roll turn the body's rates under them
}

// K, D and X are the central differences of the bushings' and hinges' rule, the partial
// velocities held, by the coordinates, the rates and the pose at a moving state, in every cell
// of the pattern; two calls give the same blocks bit for bit.
TEST(FourLinkFrcCplJacobi, BlocksAreDifferencesOfTheRule)
{
    tFcAxle a = makeFcAxle();
    tSuspFourLinkFrcCpl *m = a.m.get();
    Rng rng(5);
    randomState(m, rng, 1);
    Susp_FourLink_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    const std::vector<double> K0(m->JacQ_q, m->JacQ_q + N * N), D0(m->JacQ_qp, m->JacQ_qp + N * N),
        X0(m->JacQ_u, m->JacQ_u + N * NI);
    const tProj P = projections(m);
    auto rule = [&] { return ruleQ(m, P); };
    double bigK = 0, bigD = 0, bigX = 0;
    for (double x : K0) bigK = std::max(bigK, std::fabs(x));
    for (double x : D0) bigD = std::max(bigD, std::fabs(x));
    for (double x : X0) bigX = std::max(bigX, std::fabs(x));
    ASSERT_GT(bigX, 0);
    for (int j = 0; j < N; j++) {
        const std::array<double, N> dq = diff(m->qPtr[j], 1e-6, rule);
        const std::array<double, N> dqp = diff(m->qpPtr[j], 1e-3, rule);
        for (int i = j; i < N; i++) {
            EXPECT_NEAR(K0[i * N + j], dq[i], 1e-6 * bigK) << i << " " << j;
            EXPECT_NEAR(D0[i * N + j], dqp[i], 1e-9 * bigD) << i << " " << j;
        }
    }
    for (int k = 0; k < NI; k++) {
        const std::array<double, N> du = diff(inVal(m, k), 1e-6, rule);
        for (int i = 0; i < N; i++) EXPECT_NEAR(X0[i * NI + k], du[i], 1e-6 * bigX) << i << " " << k;
    }
    Susp_FourLink_FrcCpl_LEIF_MS_Kin_Calc(m);
    Susp_FourLink_FrcCpl_LEIF_MS_Dyn_Calc(m, 1e-3, 0.5, 0.5);
    Susp_FourLink_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    EXPECT_EQ(std::memcmp(m->JacQ_q, K0.data(), sizeof m->JacQ_q), 0);
    EXPECT_EQ(std::memcmp(m->JacQ_qp, D0.data(), sizeof m->JacQ_qp), 0);
    EXPECT_EQ(std::memcmp(m->JacQ_u, X0.data(), sizeof m->JacQ_u), 0);
}

// Against the equations' own forces (the lever arms turning too): the link's row by the lower
// wishbone's angle is exact, the wishbone turns neither the link nor its bushing axes; the
// carrier's row by that angle is not, the angle moves the lever from the carrier to the link's
// lower end under the present force.
TEST(FourLinkFrcCplJacobi, HeldLeversBesideTheExactDerivative)
{
    tFcAxle a = makeFcAxle();
    tSuspFourLinkFrcCpl *m = a.m.get();
    Rng rng(9);
    randomState(m, rng, 1);
    for (int i = 0; i < N; i++) *m->qPtr[i] *= 3; // deflected: the forces are large
    Susp_FourLink_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    const std::array<double, N> dq = diff(m->qPtr[24], 1e-7, [&] { return elementQ(m); });
    const double k34 = m->JacQ_q[34 * N + 24], k36 = m->JacQ_q[36 * N + 24];
    EXPECT_NEAR(k34, dq[34], 1e-6 * (1 + std::fabs(k34)));
    EXPECT_GT(std::fabs(k36 - dq[36]), 1e-3 * (1 + std::fabs(k36)));
}

// ---- mass matrix ----

std::vector<tBody> bodies(const tSuspFourLinkFrcCpl *m)
{
    std::vector<tBody> l;
    auto at = [&](const tMBSMarker &mk, const double (*R)[3], const tBdy &b) {
        const M3 Rm = m3(R);
        l.push_back({v3(mk.t_0) - mul(Rm, v3(mk.rel)), Rm, &b, false});
    };
    for (int s = 0; s < 2; s++) {
        const tFLFcHalf &h = s == 0 ? m->L : m->R;
        const tMBSSide &sd = m->Side[s];
        l.push_back({v3(sd.t_0), m3(sd.Tr2Fr0), &sd.Wheel, true});
        at(h.WC.Carrier2Spring, h.WC.Tr2Fr0, h.WC.Bdy);
        at(h.WishLow.WishLow2Vhcl, h.WishLow.Tr2Fr0, h.WishLow.Bdy);
        at(h.WishUpp.Link2Vhcl, h.WishUpp.Tr2Fr0, h.WishUpp.Bdy);
        at(h.TrlArm.TrlArm2Vhcl, h.TrlArm.Tr2Fr0, h.TrlArm.Bdy);
        at(h.StrRod.Link2Vhcl, h.StrRod.Tr2Fr0, h.StrRod.Bdy);
        at(h.StbLink.StLink, h.StbLink.Tr2Fr0, h.StbLink.Bdy);
        at(h.StbBar.StBar2Vhcl, h.StbBar.Tr2Fr0, h.StbBar.Bdy);
    }
    return l;
}

// The mass matrix is the kinetic energy of the sixteen bodies' motion, 1/2 qp M qp with the body
// at rest, and A positive definite, at random states; the bar's translation block the mass of
// the stabilizer group whatever the body's attitude.
TEST(FourLinkFrcCplDyn, MassMatrixIsTheKineticEnergy)
{
    for (unsigned seed : {3u, 8u}) {
        tFcAxle a = makeFcAxle();
        tSuspFourLinkFrcCpl *m = a.m.get();
        Rng rng(seed);
        randomState(m, rng, 1);
        for (int k = 0; k < 3; k++) m->AF.v_0[k] = m->AF.rv_zyx[k] = m->AF.a_0[k] = m->AF.ra_zyx[k] = 0;
        expectMassMatrixIsTheKineticEnergy(m, 1e-3, seed);
        const double S = 2 * (1.5 + 0.3);
        for (int i = 6; i < 9; i++)
            for (int j = 6; j <= i; j++) EXPECT_NEAR(m->A[i * N + j], i == j ? S : 0.0, 1e-12) << seed;
    }
}

// ---- motion ----

// With every element off the carriers and everything on them fall at 9.806 in the inertial
// frame, and the stabilizer falls freely too: relative to the body moving and accelerating
// without turning, the bar translates at R^T (-g ez - a_0).
TEST(FourLinkFrcCplMotion, FreeFallInTheMovingFrame)
{
    tFcAxle a = makeFcAxle();
    tSuspFourLinkFrcCpl *m = a.m.get();
    for (const tBu &u : bushings(m))
        for (int k = 0; k < 3; k++) u.b->Axis[k].Stiff = u.b->k[k] = 0;
    m->L.TrlArm.cT = m->L.TrlArm.kT = m->R.TrlArm.cT = m->R.TrlArm.kT = 0;
    expectFreeFallInTheMovingFrame(m, 2, 5, 6);
}

// The bodies' weight and the bushings' and hinges' springs as potential energy at the state.
double potentialEnergy(tSuspFourLinkFrcCpl *m)
{
    double V = fcaxletest::potentialEnergy(m);
    for (const tFLFcHalf *h : {&m->L, &m->R}) V += 0.5 * h->TrlArm.cT * h->TrlArm.r_z * h->TrlArm.r_z;
    return V;
}

// One sub-step as the axle kind runs it, the bushings' linear law and the hinges the only forces.
void subStep(tSuspFourLinkFrcCpl *m, double dt)
{
    fcaxletest::subStep(m, dt, [](tSuspFourLinkFrcCpl *mm) {
        bushForces(mm);
        for (tFLFcHalf *h : {&mm->L, &mm->R})
            h->TrlArm.Trq2WC[2] = h->TrlArm.cT * h->TrlArm.r_z + h->TrlArm.kT * h->TrlArm.rv_z;
    });
}

// Undamped, the body at rest: the energy drift of a swing shrinks as the step halves.
TEST(FourLinkFrcCplMotion, UndampedEnergyDriftFallsWithTheStep)
{
    axletest::expectDriftShrinksAsTheStepHalves(
        2e-4,
        [](double dt) {
            tFcAxle a = makeFcAxle();
            tSuspFourLinkFrcCpl *m = a.m.get();
            for (const tBu &u : bushings(m))
                for (int k = 0; k < 3; k++) u.b->k[k] = 0;
            m->L.TrlArm.kT = m->R.TrlArm.kT = 0;
            *m->qPtr[2] = 0.004;
            *m->qPtr[5] = -0.002;
            *m->qPtr[7] = 0.002;
            *m->qpPtr[15] = 0.3;
            *m->qpPtr[42] = 0.2;
            const double E0 = kineticEnergy(m, 1e-7) + potentialEnergy(m);
            for (int n = 0; n < static_cast<int>(0.02 / dt + 0.5); n++) subStep(m, dt);
            return std::fabs(kineticEnergy(m, 1e-7) + potentialEnergy(m) - E0);
        },
        0.6);
}

// Two records stepped in turn compute as each alone, bit for bit: every store of the equations
// is the instance's own.
TEST(FourLinkFrcCplMotion, TwoRecordsInterleavedComputeAsEachAlone)
{
    tFcAxle a = makeFcAxle(), b = makeFcAxle(), c = makeFcAxle();
    Rng r1(21), r2(22), r3(22);
    randomState(a.m.get(), r1, 1);
    randomState(b.m.get(), r2, 1);
    randomState(c.m.get(), r3, 1);
    tSuspFourLinkFrcCpl *ma = a.m.get(), *mb = b.m.get(), *mc = c.m.get();
    auto advance = [](tSuspFourLinkFrcCpl *m) {
        for (int i = 0; i < N; i++) {
            *m->qPtr[i] += *m->qpPtr[i] * 1e-3;
            *m->qpPtr[i] += *m->qppPtr[i] * 1e-3;
        }
    };
    for (int n = 0; n < 5; n++) {
        Susp_FourLink_FrcCpl_LEIF_MS_Kin_Calc(mb);
        Susp_FourLink_FrcCpl_LEIF_MS_Kin_Calc(ma);
        bushForces(ma);
        bushForces(mb);
        Susp_FourLink_FrcCpl_LEIF_MS_Jacobi_Calc(ma);
        Susp_FourLink_FrcCpl_LEIF_MS_Jacobi_Calc(mb);
        Susp_FourLink_FrcCpl_LEIF_MS_Dyn_Calc(mb, 1e-3, 0.5, 0.5);
        Susp_FourLink_FrcCpl_LEIF_MS_Dyn_Calc(ma, 1e-3, 0.5, 0.5);
        advance(ma);
        advance(mb);
        Susp_FourLink_FrcCpl_LEIF_MS_Kin_Calc(mc);
        bushForces(mc);
        Susp_FourLink_FrcCpl_LEIF_MS_Jacobi_Calc(mc);
        Susp_FourLink_FrcCpl_LEIF_MS_Dyn_Calc(mc, 1e-3, 0.5, 0.5);
        advance(mc);
        for (int i = 0; i < N; i++) {
            EXPECT_EQ(*mb->qPtr[i], *mc->qPtr[i]) << n << " " << i;
            EXPECT_EQ(*mb->qpPtr[i], *mc->qpPtr[i]) << n << " " << i;
        }
        EXPECT_EQ(std::memcmp(mb->A, mc->A, sizeof mc->A), 0);
    }
}

// A non-finite load on the twist is seen in the accelerations though b(0) stays finite.
TEST(FourLinkFrcCplMotion, AccelFiniteSeesEveryAcceleration)
{
    tFcAxle a = makeFcAxle();
    tSuspFourLinkFrcCpl *m = a.m.get();
    expectAccelFiniteSeesTheTwistLoad(m, FourLink_FrcCpl_AccelFinite);
}

// The mirror image of a state in the body's mid plane, the body at rest but for a pitch rate and
// a symmetric acceleration, gives the mirror image of the solution: the sides exchange, lateral
// translations and the turns about x and z change sign; the twist exchanges the halves (the bar's
// y angle less the twist, the twist negated).
TEST(FourLinkFrcCplMotion, MirrorStateGivesMirrorAccelerations)
{
    auto mirrorOf = [](const double *x, double *y) {
        const int zxy[3] = {-1, -1, 1}, txyz[3] = {1, -1, 1};
        auto pair = [&](int l, int r, int sign) {
            y[r] = sign * x[l];
            y[l] = sign * x[r];
        };
        for (int k = 0; k < 3; k++) {
            pair(FLFc_qWCL_t + k, FLFc_qWCR_t + k, txyz[k]);
            pair(FLFc_qWishLowL + k, FLFc_qWishLowR + k, zxy[k]);
            pair(FLFc_qWishUppL + k, FLFc_qWishUppR + k, zxy[k]);
            pair(FLFc_qStrRodL + k, FLFc_qStrRodR + k, zxy[k]);
            pair(FLFc_qWCL_r + k, FLFc_qWCR_r + k, zxy[k]);
            y[FLFc_qBar_t + k] = txyz[k] * x[FLFc_qBar_t + k];
        }
        pair(FLFc_qTrlArmL, FLFc_qTrlArmR, -1);
        pair(FLFc_qStbLinkL, FLFc_qStbLinkR, 1);
        pair(FLFc_qStbLinkL + 1, FLFc_qStbLinkR + 1, -1);
        y[FLFc_qBar_r] = -x[FLFc_qBar_r];
        y[FLFc_qBar_r + 1] = -x[FLFc_qBar_r + 1];
        y[FLFc_qBar_r + 2] = x[FLFc_qBar_r + 2] - x[FLFc_qBarTwist];
        y[FLFc_qBarTwist] = -x[FLFc_qBarTwist];
    };
    tFcAxle a = makeFcAxle(), b = makeFcAxle();
    Rng rng(31);
    double q[N], qp[N], qm[N], qpm[N], qpp[2][N];
    for (int i = 0; i < N; i++) {
        q[i] = rng.u(-0.02, 0.02);
        qp[i] = rng.u(-0.5, 0.5);
    }
    mirrorOf(q, qm);
    mirrorOf(qp, qpm);
    int s = 0;
    for (tFcAxle *x : {&a, &b}) {
        tSuspFourLinkFrcCpl *m = x->m.get();
        for (int i = 0; i < N; i++) {
            *m->qPtr[i] = s == 0 ? q[i] : qm[i];
            *m->qpPtr[i] = s == 0 ? qp[i] : qpm[i];
        }
        put(m->AF.a_0, {1.0, 0.0, 0.5});
        m->AF.rv_zyx[1] = 0.2;
        Susp_FourLink_FrcCpl_LEIF_MS_Kin_Calc(m);
        bushForces(m);
        for (tFLFcHalf *h : {&m->L, &m->R})
            h->TrlArm.Trq2WC[2] = h->TrlArm.cT * h->TrlArm.r_z + h->TrlArm.kT * h->TrlArm.rv_z;
        m->Trq_y = 40 * (s == 0 ? q[FLFc_qBarTwist] : qm[FLFc_qBarTwist]);
        Susp_FourLink_FrcCpl_LEIF_MS_Jacobi_Calc(m);
        Susp_FourLink_FrcCpl_LEIF_MS_Dyn_Calc(m, 1e-3, 0.5, 0.5);
        for (int i = 0; i < N; i++) qpp[s][i] = *m->qppPtr[i];
        s++;
    }
    double want[N], big = 0;
    mirrorOf(qpp[0], want);
    for (double x : want) big = std::max(big, std::fabs(x));
    ASSERT_GT(big, 1);
    for (int i = 0; i < N; i++) EXPECT_NEAR(qpp[1][i], want[i], 1e-9 * big) << i;
}

// ---- interface ----

// The log prints all 43 rows with their accelerations; the step allocates nothing; the model
// check names a body without mass and a bar mount whose axes are turned.
TEST(FourLinkFrcCplIF, LogStepAndModelCheck)
{
    tFcAxle a = makeFcAxle();
    tSuspFourLinkFrcCpl *m = a.m.get();
    Rng rng(4);
    randomState(m, rng, 1);
    Susp_FourLink_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    Susp_FourLink_FrcCpl_LEIF_MS_Kin_Calc(m);
    Susp_FourLink_FrcCpl_LEIF_MS_Dyn_Calc(m, 1e-3, 0.5, 0.5);
    ASSERT_EQ(FourLink_FrcCpl_AccelFinite(m), 1);
    axletest::expectSystemLog<N>(Susp_FourLink_FrcCpl_LEIF_Log_AnB, "FourLink_FrcCpl", m);
    axletest::expectStepAllocatesNothing([&] {
        Susp_FourLink_FrcCpl_LEIF_MS_Kin_Calc(m);
        Susp_FourLink_FrcCpl_LEIF_MS_Jacobi_Calc(m);
        Susp_FourLink_FrcCpl_LEIF_MS_Dyn_Calc(m, 1e-3, 0.5, 0.5);
    });

    char msg[200];
    EXPECT_EQ(FourLink_FrcCpl_CheckModel(m, msg, sizeof msg), 0) << msg;
    tFcAxle b = makeFcAxle();
    b.m->R.StbLink.Bdy = tBdy{};
    EXPECT_EQ(FourLink_FrcCpl_CheckModel(b.m.get(), msg, sizeof msg), -1);
    EXPECT_NE(std::string(msg).find("StabiLink R"), std::string::npos) << msg;
    tFcAxle c = makeFcAxle();
    c.m->L.BushStBar.TrFrBush2Bdy[0][1] = 0.1;
    EXPECT_EQ(FourLink_FrcCpl_CheckModel(c.m.get(), msg, sizeof msg), -1);
    EXPECT_NE(std::string(msg).find("StabiBar L"), std::string::npos) << msg;
}

} // namespace
