// The tire's lateral force in the sub-steps of the force-coupled axles: its change with the
// contact point's own lateral motion (speed and displacement since the cycle's first sub-step,
// by the tire's slopes) on the carrier's point under the contact, with its moment about the
// wheel centre, and the same slopes in the Jacobian of the linear-implicit step. On a one-mode
// model (the carrier's lateral translation, mass m, the tire's side damper c, cycle dt with
// c dt / m = 4) the force held over the cycle, as the tire gives it, multiplies the speed by
// 1 - c dt / m = -3 a cycle; taken implicitly the sub-steps damp it by their closed form.
#include "vehicle/susp/Susp_KnC_FrcCplCycle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

constexpr int NQ = 12;

// The members the lateral coupling reads: two free carriers (translations 0 .. 2 and 6 .. 8,
// angles z, x, y 3 .. 5 and 9 .. 11), their frames, plungers, side blocks and Jacobians.
struct tHalf {
    struct {
        double Tr2Fr0[3][3];
    } WC;
    double WCStart[3];
};
struct tRec {
    tHalf L, R;
    tPlunger Plung[2];
    tMBSSide Side[2];
    double q[NQ], qp[NQ];
    double *qPtr[NQ], *qpPtr[NQ];
    double JacQ_q[NQ * NQ], JacQ_qp[NQ * NQ];
};
struct tKind {
    using tRec = ::tRec;
    static constexpr int nQ = NQ;
    static constexpr int qWC_t[2] = {0, 6};
    static constexpr int qWC_r[2] = {3, 9};
};

// Both carriers at rest with their axes on Fr0's, their reference 0.3 m above the contact point
// of a level road; the tire's lateral slopes c (speed) and k (displacement) on the left side.
struct tModel {
    tRec m{};
    tMBSTireRef ref{};
    explicit tModel(double c, double k)
    {
        for (int i = 0; i < NQ; i++) {
            m.qPtr[i] = &m.q[i];
            m.qpPtr[i] = &m.qp[i];
        }
        for (tHalf *h : {&m.L, &m.R})
            for (int i = 0; i < 3; i++) h->WC.Tr2Fr0[i][i] = 1;
        m.L.WCStart[2] = 0.3;
        m.Side[0].t_0[2] = 0.3; // the wheel centre on the carrier's reference
        for (int i = 0; i < 3; i++) ref.C[i][i] = 1;
        ref.dFy_dvy = -c;
        ref.dFy_dy = -k;
    }
    // One sub-step's tire load on the left carrier from the tire's force F0 (Fr0) of the cycle.
    void load(double F0y, int index)
    {
        std::memset(m.Side[0].Frc2WC, 0, sizeof m.Side[0].Frc2WC);
        std::memset(m.Side[0].Trq2WC, 0, sizeof m.Side[0].Trq2WC);
        m.Side[0].Frc2WC[1] = F0y;
        FrcCpl_TireLat<tKind>(&m, 0, &ref, index > 0);
    }
};

// The force follows the contact point's lateral speed and displacement from the first sub-step
// on, at the carrier's point under the contact: a turn of the carrier about x moves that point
// sideways by its 0.3 m of lever (the wheel's camber), and the force's moment about the wheel
// centre is that lever's.
TEST(FrcCplTireSide, TheForceFollowsTheContactPointsLateralMotion)
{
    const double c = 5000, k = 2e5;
    tModel t(c, k);
    t.load(100, 0);
    EXPECT_EQ(t.m.Plung[0].FrcLat, 0); // the tire's own force at the cycle's start
    EXPECT_EQ(t.m.Side[0].Frc2WC[1], 100);
    const double P[6] = {0, 1, 0, 0, 0.3, 0};
    for (int i = 0; i < 6; i++) EXPECT_NEAR(t.m.Plung[0].latP[i], P[i], 1e-15) << i;
    // Moved 1 mm sideways at 0.02 m/s and turned by 0.01 rad about x at 0.1 rad/s: the point
    // under the contact goes 0.3 sin(0.01) further, at 0.3 x 0.1 m/s more.
    t.m.q[1] = 0.001;
    t.m.qp[1] = 0.02;
    t.m.q[4] = 0.01;
    t.m.qp[4] = 0.1;
    const double ca = std::cos(0.01), sa = std::sin(0.01);
    const double R[3][3] = {{1, 0, 0}, {0, ca, -sa}, {0, sa, ca}};
    std::memcpy(t.m.L.WC.Tr2Fr0, R, sizeof R);
    t.load(100, 1);
    const double dy = 0.001 + 0.3 * sa, vy = 0.02 + 0.3 * ca * 0.1;
    const double dF = -c * vy - k * dy;
    EXPECT_NEAR(t.m.Plung[0].FrcLat, dF, 1e-9);
    EXPECT_NEAR(t.m.Side[0].Frc2WC[1], 100 + dF, 1e-9);
    // The force at the contact point, 0.3 m below the wheel centre along the turned carrier's z:
    // its moment about x is the lever's (r x F).
    const double r[3] = {0, 0.3 * sa, -0.3 * ca};
    EXPECT_NEAR(t.m.Side[0].Trq2WC[0], -r[2] * dF, 1e-9);
    EXPECT_NEAR(t.m.Side[0].Trq2WC[1], 0, 1e-12);
    EXPECT_NEAR(t.m.Side[0].Trq2WC[2], 0, 1e-12);
    // A tire without slopes (a kind that gives none, a rolling wheel) keeps its force as given.
    tModel none(0, 0);
    none.load(100, 0);
    none.m.qp[1] = 1;
    none.load(100, 1);
    EXPECT_EQ(none.m.Side[0].Frc2WC[1], 100);
    EXPECT_EQ(none.m.Plung[0].FrcLat, 0);
}

// The Jacobian takes the slopes on the carrier's six coordinates: K = dFy/dy P P^T and
// D = dFy/dvy P P^T, P the partial velocities along the road's y (lower triangle), nothing on
// the other side's.
TEST(FrcCplTireSide, TheJacobianTakesTheSlopesOnTheCarriersCoordinates)
{
    const double c = 5000, k = 2e5;
    tModel t(c, k);
    t.load(0, 0);
    tSuspKnC_IF L{}, R{};
    FrcCpl_TireLatJacobian<tKind>(&t.m, &L, &R);
    // Without the sides' tire contact nothing is added.
    for (double v : t.m.JacQ_q) EXPECT_EQ(v, 0);
    L.FrcCpl.TireRef = &t.ref;
    FrcCpl_TireLatJacobian<tKind>(&t.m, &L, &R);
    const double P[NQ] = {0, 1, 0, 0, 0.3, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < NQ; i++)
        for (int j = 0; j < NQ; j++) {
            const double want = j <= i ? P[i] * P[j] : 0;
            EXPECT_NEAR(t.m.JacQ_q[i * NQ + j], -k * want, 1e-9) << i << " " << j;
            EXPECT_NEAR(t.m.JacQ_qp[i * NQ + j], -c * want, 1e-12) << i << " " << j;
        }
}

// The one-mode model over 20 cycles of n sub-steps, the linear-implicit step of the axles on its
// one coordinate (A = m - h (h K + D), b = Q + h K qp, h = dano hs, the coordinates advanced as
// MBSFrame_Advance does): the tire's damper gives -c v at each cycle's start. The speed's ratio
// per cycle: explicit (no slopes, the force held) 1 - c dt / m = -3; implicit (the slopes in the
// force and the Jacobian) per sub-step (1 - (1 - dano) x) / (1 + dano x), x = c hs / m.
TEST(FrcCplTireSide, TheImplicitCouplingDampsAModeTheExplicitOneDrivesUnstable)
{
    const double mass = 2.5, dt = 0.002, c = 4 * mass / dt, dano = 0.5;
    const int n = 4;
    const double hs = dt / n, x = c * hs / mass;
    struct tCase {
        bool implicit;
        double ratio; // of the speed per cycle
    } cases[] = {{false, 1 - c * dt / mass}, {true, std::pow((1 - (1 - dano) * x) / (1 + dano * x), n)}};
    for (const tCase &cs : cases) {
        SCOPED_TRACE(cs.implicit ? "implicit" : "explicit");
        tModel t(cs.implicit ? c : 0, 0);
        double &v = t.m.qp[1];
        v = 0.01;
        for (int cycle = 0; cycle < 20; cycle++) {
            const double v0 = v, F0 = -c * v0; // the tire's force from the cycle's start
            for (int k = 0; k < n; k++) {
                t.load(F0, k);
                if (k == 0) {
                    std::memset(t.m.JacQ_q, 0, sizeof t.m.JacQ_q);
                    std::memset(t.m.JacQ_qp, 0, sizeof t.m.JacQ_qp);
                    tSuspKnC_IF L{}, R{};
                    L.FrcCpl.TireRef = &t.ref;
                    FrcCpl_TireLatJacobian<tKind>(&t.m, &L, &R);
                }
                const double K = t.m.JacQ_q[1 * NQ + 1], D = t.m.JacQ_qp[1 * NQ + 1];
                const double h = dano * hs;
                const double qpp = (t.m.Side[0].Frc2WC[1] + h * K * v) / (mass - h * (h * K + D));
                t.m.q[1] += hs * (v + dano * hs * qpp);
                v += hs * qpp;
            }
            ASSERT_NEAR(v / v0, cs.ratio, 1e-12) << cycle;
        }
        if (cs.implicit)
            EXPECT_LT(std::fabs(v), 1e-8);
        else
            EXPECT_GT(std::fabs(v), 1e7);
    }
}

} // namespace
