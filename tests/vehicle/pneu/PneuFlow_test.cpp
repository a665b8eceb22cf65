// Tests of how air moves: the orifice law against its closed form on both sides of the critical
// ratio (continuous there, zero at equal pressures, antisymmetric), the short pipe's conductance,
// the fill time constant of a volume behind a pipe computed by hand, a long pipe at rest, the
// valve element's opening lag, and the air mass of a closed network over a long run.
#include "tests/vehicle/pneu/PneuFixture_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class PneuFlowTest : public PneuFixture {};

constexpr double Expo = 0.41 / 1.41; // (kappa - 1) / kappa

// The law written out: mass flow through an orifice of conductance C and critical ratio b from
// pu, Tu down to pd.
double handFlow(double C, double b, double pu, double Tu, double pd)
{
    const double r = pd / pu;
    double psi = 1.0;
    if (r >= 0.9)
        psi = 10 * (1 - r) * std::sqrt(1 - std::pow((0.9 - b) / (1 - b), 2));
    else if (r > b)
        psi = std::sqrt(1 - std::pow((r - b) / (1 - b), 2));
    return C * pu * 1.184 * std::sqrt(293.15 / Tu) * psi;
}

tPneuPipeEnd flow(double p1, double T1, double p2, double T2, double C = 5e-8, double b = 0.4,
                  double z = 1.0)
{
    const tPneuOrifice o{C, b, z};
    tPneuPipeEnd r{};
    Pneu_CalcOrificeFlux(&p1, &T1, &p2, &T2, &o, &r);
    return r;
}

TEST_F(PneuFlowTest, OrificeFollowsTheLawOnBothSidesOfTheCriticalRatio)
{
    const double C = 5e-8, b = 0.5, pu = 2e5, Tu = 320.0;
    // Choked at r = 0.5 = b and below: the flow no longer depends on the downstream pressure.
    const tPneuPipeEnd ch = flow(pu, Tu, 1e5, 293.15, C, b);
    EXPECT_DOUBLE_EQ(ch.mp, C * pu * 1.184 * std::sqrt(293.15 / Tu));
    EXPECT_DOUBLE_EQ(ch.T, Tu * std::pow(0.5, Expo));
    EXPECT_DOUBLE_EQ(flow(pu, Tu, 0.2e5, 293.15, C, b).mp, ch.mp);
    // r = 0.95: ten times the distance to 1 times the subsonic branch's value at 0.9 = 0.3.
    EXPECT_NEAR(flow(pu, Tu, 0.95 * pu, 280, C, b).mp, 0.3 * ch.mp, 1e-15);
    EXPECT_NEAR(flow(pu, Tu, 0.9 * pu, 280, C, b).mp, 0.6 * ch.mp, 1e-15);
    for (double r : {0.1, 0.45, 0.5, 0.55, 0.7, 0.85, 0.9, 0.92, 0.97, 0.999}) {
        SCOPED_TRACE(r);
        const tPneuPipeEnd f = flow(pu, Tu, r * pu, 250.0, C, b);
        EXPECT_NEAR(f.mp, handFlow(C, b, pu, Tu, r * pu), 1e-15);
        EXPECT_NEAR(f.T, Tu * std::pow(r, Expo), 1e-12);
        // The other way round: the same flow, negative, with side 2's gas expanded.
        const tPneuPipeEnd g = flow(r * pu, 250.0, pu, Tu, C, b);
        EXPECT_NEAR(g.mp, -f.mp, 1e-15);
        EXPECT_NEAR(g.T, f.T, 1e-12);
    }
    // Continuous where the branches meet: at the critical ratio and at 0.9.
    for (double r0 : {b, 0.9}) {
        const double lo = flow(pu, Tu, (r0 - 1e-9) * pu, Tu, C, b).mp;
        const double hi = flow(pu, Tu, (r0 + 1e-9) * pu, Tu, C, b).mp;
        EXPECT_NEAR(lo, hi, 1e-6 * ch.mp) << r0;
    }
    // No flow at equal states, through a closed orifice, or at equal pressures; the flow
    // vanishes continuously toward equal pressures.
    const tPneuPipeEnd eq = flow(pu, Tu, pu, Tu, C, b);
    EXPECT_EQ(eq.mp, 0.0);
    EXPECT_EQ(eq.T, Tu);
    EXPECT_EQ(flow(pu, Tu, 1e5, 300, C, b, 0.0).mp, 0.0);
    EXPECT_EQ(flow(pu, Tu, pu, 250.0, C, b).mp, 0.0);
    EXPECT_LT(std::fabs(flow(pu, Tu, pu * (1 - 1e-9), Tu, C, b).mp), 1e-8 * ch.mp);
    // Half open: half the flow.
    EXPECT_DOUBLE_EQ(flow(pu, Tu, 1e5, 293.15, C, b, 0.5).mp, 0.5 * ch.mp);
}

// A 1 m pipe of 10 mm bore: its conductance from length and bore, and the flow of its first
// sub-step from an invariant tank of 8 bar into a tank at ambient, choked.
TEST_F(PneuFlowTest, ShortPipeConductanceFollowsItsLengthAndBore)
{
    tPneuSystem *s = make("Comp.S.Type = Reservoir\nComp.S.Pressure = 800000\nComp.S.Invariant = 1\n"
                          "Comp.R.Type = Reservoir\nComp.R.Volume = 0.001\n"
                          "Pipe.P = S-2 R-1 1 10\n");
    ASSERT_NE(s, nullptr);
    const double d = 0.01, C = 0.029 * d * d / std::sqrt(510 + 1 / std::pow(d, 1.25));
    const double b = 474 * C / (d * d); // 0.478
    const double m0 = airMass(s);
    ASSERT_EQ(step(s), 0);
    // Five sub-steps of 0.2 ms; the first one choked at r = 0.127.
    EXPECT_NEAR(pipe(s, "P")->End1.mp, handFlow(C, b, 8e5, 293.15, vol(s, "R", 1)->p), 1e-12);
    EXPECT_GT(airMass(s), m0);
    EXPECT_EQ(vol(s, "S", 2)->p, 8e5) << "the invariant tank keeps its state";
}

// Filling a rigid 1 litre tank through that pipe: near the end the law is linear in the pressure
// difference, so p_s - p decays with tau = V / (kappa R Tf 1.184 sqrt(293.15/Ts) 10 c C), c the
// subsonic branch's value at 0.9, Tf the supply gas expanded to the tank's pressure. By hand:
// C = 1.0089e-7, b = 0.4782, c = 0.5887, Tf = 291.43 K (r = 0.98): tau = 12.06 ms; Euler's
// sub-steps of h = 0.2 ms decay with -h / ln(1 - h / tau).
TEST_F(PneuFlowTest, FillTimeConstantOfAVolumeBehindAPipe)
{
    tPneuSystem *s = make("Comp.S.Type = Reservoir\nComp.S.Pressure = 800000\nComp.S.Invariant = 1\n"
                          "Comp.R.Type = Reservoir\nComp.R.Volume = 0.001\n"
                          "Pipe.P = S-2 R-1 1 10\n");
    ASSERT_NE(s, nullptr);
    const double d = 0.01, C = 0.029 * d * d / std::sqrt(510 + 1 / std::pow(d, 1.25));
    const double b = 474 * C / (d * d), c = std::sqrt(1 - std::pow((0.9 - b) / (1 - b), 2));
    const double ps = 8e5, h = 0.0002;
    const tPneuVolume *r = vol(s, "R", 1);
    // Times at which the tank passes r = 0.97 and r = 0.99, between the samples linearly.
    double t = 0, t97 = -1, t99 = -1, pPrev = r->p;
    while (t99 < 0 && t < 5) {
        ASSERT_EQ(step(s), 0);
        t += 0.001;
        for (auto [lvl, at] : {std::pair{0.97, &t97}, std::pair{0.99, &t99}})
            if (*at < 0 && r->p >= lvl * ps) *at = t - 0.001 * (r->p - lvl * ps) / (r->p - pPrev);
        pPrev = r->p;
    }
    ASSERT_GT(t99, 0);
    const double Tf = 293.15 * std::pow(0.98, Expo);
    const double tau = 0.001 / (Pneu_Kappa * Pneu_R * Tf * 1.184 * 10 * c * C); // 12.06 ms
    const double tauEuler = -h / std::log(1 - h / tau);
    EXPECT_NEAR((t99 - t97) / std::log(3.0), tauEuler, 0.005 * tau);
}

// Both end volumes at the pipe's own initial state: every face flux is (0, p, 0); nothing moves.
TEST_F(PneuFlowTest, LongPipeAtRestStaysAtRest)
{
    tPneuSystem *s = make("Comp.A.Type = Reservoir\nComp.A.Pressure = 300000\nComp.A.Temperature = 283.15\n"
                          "Comp.B.Type = Reservoir\nComp.B.Pressure = 300000\nComp.B.Temperature = 283.15\n"
                          "Pipe.L = A-2 B-1 10 12 3 10\n");
    ASSERT_NE(s, nullptr);
    ASSERT_STREQ(pipe(s, "L")->KindName, "LongPipe");
    run({s}, 0.5);
    double rho[4], m[4], E[4], V = 0;
    ASSERT_EQ(pneu_LongPipe_Segments(pipe(s, "L"), rho, m, E, &V), 4);
    const double rho0 = 3e5 / (Pneu_R * 283.15);
    for (int i = 0; i < 4; i++) {
        EXPECT_DOUBLE_EQ(rho[i], rho0);
        EXPECT_EQ(m[i], 0.0);
        EXPECT_DOUBLE_EQ(E[i], Pneu_cv * rho0 * 283.15);
    }
    EXPECT_EQ(pipe(s, "L")->End1.mp, 0.0);
    EXPECT_EQ(pipe(s, "L")->End2.mp, 0.0);
    EXPECT_EQ(vol(s, "B", 1)->p, 3e5);
}

// Two tanks joined by a 4 m line of 6 mm: the air swings between them like a Helmholtz
// resonator, omega^2 = 2 A kappa R T / (V l) (each tank's compliance V / (kappa R T), the
// line's inertance l / A; the line holds 0.11 l against the tanks' 2 l). The air mass stays.
TEST_F(PneuFlowTest, LongPipeSwingsBetweenTwoTanksAtTheirResonance)
{
    tPneuSystem *s = make("Comp.A.Type = Reservoir\nComp.A.Pressure = 500000\nComp.A.Volume = 0.002\n"
                          "Comp.B.Type = Reservoir\nComp.B.Pressure = 400000\nComp.B.Volume = 0.002\n"
                          "Pipe.L = A-2 B-1 4 6 4.5\n");
    ASSERT_NE(s, nullptr);
    ASSERT_STREQ(pipe(s, "L")->KindName, "LongPipe");
    const double m0 = airMass(s);
    const tPneuVolume *a = vol(s, "A", 2), *b = vol(s, "B", 1);
    std::vector<double> up; // times at which pA - pB rises through 0
    double last = a->p - b->p, t = 0, Tsum = 0;
    int nT = 0;
    for (int k = 0; k < 1500; k++) {
        ASSERT_EQ(step(s), 0);
        t += 0.001;
        const double d = a->p - b->p;
        if (last < 0 && d >= 0) up.push_back(t - 0.001 * d / (d - last));
        last = d;
        Tsum += a->T + b->T;
        nT += 2;
    }
    EXPECT_NEAR(airMass(s) / m0 - 1.0, 0.0, 1e-12);
    ASSERT_GE(up.size(), 4u);
    const double period = (up.back() - up.front()) / (up.size() - 1);
    const double A = M_PI / 4 * 36e-6, T = Tsum / nT;
    const double omega = std::sqrt(2 * A * Pneu_Kappa * Pneu_R * T / (0.002 * 4));
    EXPECT_NEAR(period, 2 * M_PI / omega, 0.05 * 2 * M_PI / omega) << "T " << T;
}

// The opening lag of a valve element: z_n = c (1 - (1 - k h)^n) toward a command c, with the
// opening time constant 1/k of its key (here 0.1 s) at h = 1 ms / 5.
TEST_F(PneuFlowTest, ValveOpeningFollowsItsTimeConstant)
{
    tPneuSystem *s = newSystem();
    double cmdCtrl = 0.0, cmdRel = 0.5;
    s->IF.EValve[2].zControl_trg = &cmdCtrl;
    s->IF.EValve[2].zRelease_trg = &cmdRel;
    ASSERT_EQ(Pneu_System_Read(s, info("Comp.S.Type = Reservoir\nComp.E.Type = EValve\nComp.E.ID = 2\n"
                                       "Comp.E.ReleaseValve = 5e-8 0.4 0.1 0.2\n"
                                       "Comp.E.CtrlValve = 5e-8 0.4 0.1 0.2\nDeclQuants.Valve = 1\n"
                                       "Pipe.P = S-2 E-1\n"),
                               0.001),
              0);
    Pneu_System_DeclQuants(s);
    const double *zRel = static_cast<const double *>(Decls.at("Sys.E.Valve.3.z").addr);
    const double *zCtrl = static_cast<const double *>(Decls.at("Sys.E.Valve.1-2.z").addr);
    EXPECT_EQ(*zCtrl, 1.0) << "the control valve starts open";
    const double h = 0.0002;
    for (int n = 1; n <= 500; n++) {
        ASSERT_EQ(step(s, h * 5), 0);
        const int k = 5 * n;
        ASSERT_NEAR(*zRel, 0.5 * (1 - std::pow(1 - 10 * h, k)), 1e-12) << k;
        ASSERT_NEAR(*zCtrl, std::pow(1 - 5 * h, k), 1e-12) << "closing with 0.2 s";
    }
    // After one time constant 63 %.
    EXPECT_NEAR(0.5 * (1 - std::pow(1 - 10 * h, 500)), 0.5 * (1 - std::exp(-1.0)), 2e-4);
    // Commands beyond 0 .. 1 act as their limit.
    cmdRel = 7.0;
    cmdCtrl = -3.0;
    const double z0 = *zRel, c0 = *zCtrl;
    ASSERT_EQ(step(s, 5 * h), 0);
    EXPECT_NEAR(*zRel, 1 - (1 - z0) * std::pow(1 - 10 * h, 5), 1e-14);
    EXPECT_NEAR(*zCtrl, c0 * std::pow(1 - 5 * h, 5), 1e-14);
}

// A closed network: a tank feeding, through a long line, a foot valve held open by its override
// block, a T-piece and three chambers whose pistons move, with heat flowing through the chamber
// walls. The air only moves around: its mass stays to rounding over 20 s.
TEST_F(PneuFlowTest, ClosedNetworkKeepsItsAirMass)
{
    tPneuSystem *s = newSystem();
    s->IF.FootValve.z[0] = 1.0; // supply 2, supply 1 open; both releases closed
    s->IF.FootValve.z[1] = 0.6;
    s->IF.FootValve.z[2] = s->IF.FootValve.z[3] = 0.0;
    const std::string text = "Comp.Tank.Type = Reservoir\nComp.Tank.Pressure = 900000\nComp.Tank.Volume = 0.004\n"
                             "Comp.FV.Type = FootValve\n"
                             "Comp.T.Type = TPiece\n"
                             "Comp.FL.Type = DiscBrake\nComp.FL.Position = FL\n"
                             "Comp.FR.Type = DiscBrake\nComp.FR.Position = FR\n"
                             "Comp.RL.Type = DiscSpringBrake\nComp.RL.Position = RL\n"
                             "Pipe.L1 = Tank-21 FV-12 8 10\nPipe.L2 = Tank-22 FV-11 1.5 8\n"
                             "Pipe.D2 = FV-22 T-1\nPipe.B1 = T-21 FL-1\nPipe.B2 = T-22 FR-1 2 6\n"
                             "Pipe.D1 = FV-21 RL-11\n";
    ASSERT_EQ(Pneu_System_Read(s, info(text), 0.001), 0);
    ASSERT_STREQ(pipe(s, "L1")->KindName, "LongPipe");
    const double m0 = airMass(s);
    double pMax = 0;
    for (int k = 0; k < 20000; k++) {
        ASSERT_EQ(step(s), 0);
        pMax = std::max(pMax, vol(s, "FL", 1)->p);
    }
    EXPECT_NEAR(airMass(s) / m0 - 1.0, 0.0, 1e-12);
    EXPECT_GT(pMax, 3e5) << "the chambers did fill";
    EXPECT_NEAR(vol(s, "FL", 1)->p, vol(s, "Tank", 2)->p, 500.0) << "and came to rest";
}

} // namespace
