// Tests of the valve kinds in small networks fed by an invariant supply: a foot-valve step fills
// the chambers to the pedal's target pressure and releasing empties them; the relay valve's
// delivery follows its control pressure (also when the control exceeds the supply); the trailer
// control valve follows the service control or, as the park control falls, the supply; the
// park-brake valve applies the spring brakes with its lever and when the supply pressure falls;
// the load-dependent valve reduces the pressure by its load ratio; the EValve's outlets and IDs.
#include "tests/vehicle/pneu/PneuFixture_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

class PneuValveTest : public PneuFixture {};

constexpr double p0 = 101325.0;
constexpr double pSupply = 901325.0; // 8 bar gauge

const std::string Supply = "Comp.Supply.Type = Reservoir\nComp.Supply.Pressure = 901325\n"
                           "Comp.Supply.Invariant = 1\n";

// DiscBrake with the defaults at rest at gauge pressure pg: the piston's travel where pressure
// force, return spring (10000 N/m) and push rod (4.5e6 N/m / 15) balance beyond the clearance
// (2 mm), and the torque mu i r kr (x - xlw) with mu 0.85, i 15, r 0.2 m.
double discTorque(double pg)
{
    const double A = 0.001 / 0.064, ks = 1e4, kr = 3e5, xlw = 0.002;
    const double F = pg * A;
    const double x = F < ks * xlw ? F / ks : (F + kr * xlw) / (ks + kr);
    return 0.85 * 15 * 0.2 * kr * std::max(x - xlw, 0.0);
}

// Supply -> foot valve; circuit 2 (port 22) -> T-piece -> front chambers, circuit 1 (21) -> a rear
// chamber. Pedal 0.6 -> target p0 + 0.6 (7e5 - p0) = 460530 Pa; hold band 5000 Pa.
TEST_F(PneuValveTest, FootValveStepFillsTheChambersToTheTargetAndReleaseEmptiesThem)
{
    tPneuSystem *s = make(Supply + "Comp.FV.Type = FootValve\nComp.FV.dpTarget = 5000\n"
                                   "Comp.TF.Type = TPiece\n"
                                   "Comp.FL.Type = DiscBrake\nComp.FL.Position = FL\n"
                                   "Comp.FR.Type = DiscBrake\nComp.FR.Position = FR\n"
                                   "Comp.RL.Type = DiscBrake\nComp.RL.Position = RL\n"
                                   "Pipe.S1 = Supply-21 FV-11\nPipe.S2 = Supply-22 FV-12\n"
                                   "Pipe.F = FV-22 TF-1\nPipe.FL = TF-21 FL-1 1.5\n"
                                   "Pipe.FR = TF-22 FR-1 1.5\nPipe.R = FV-21 RL-1 2.5\n");
    ASSERT_NE(s, nullptr);
    run({s}, 0.5);
    EXPECT_EQ(out[10] + out[11] + out[12], 0.0) << "no pedal, no torque";
    EXPECT_EQ(*s->IF.FootValve.p[0], p0);

    in[0] = 0.6;
    const double target = p0 + 0.6 * (7e5 - p0);
    double tFL90 = -1;
    for (int k = 1; k <= 3000; k++) {
        ASSERT_EQ(step(s), 0);
        if (tFL90 < 0 && vol(s, "FL", 1)->p >= p0 + 0.9 * (target - p0)) tFL90 = k * 0.001;
    }
    EXPECT_GT(tFL90, 0.02);
    EXPECT_LT(tFL90, 0.5);
    for (const char *c : {"FL", "FR", "RL"}) {
        SCOPED_TRACE(c);
        const double p = vol(s, c, 1)->p;
        EXPECT_GE(p, target - 5000 - 300);
        EXPECT_LE(p, target + 300);
    }
    // The chambers at the delivery but for what their cooling gas still draws.
    EXPECT_NEAR(*s->IF.FootValve.p[0], vol(s, "FL", 1)->p, 500.0);
    EXPECT_NEAR(*s->IF.FootValve.p[1], vol(s, "RL", 1)->p, 500.0);
    for (int w : {0, 1, 2}) {
        SCOPED_TRACE(w);
        const double pg = out[w] * 1e5;
        EXPECT_NEAR(pg, gauge(vol(s, w == 0 ? "FL" : w == 1 ? "FR" : "RL", 1)), 1e-6);
        EXPECT_NEAR(out[10 + w], discTorque(pg), 1e-3 * discTorque(pg));
    }
    EXPECT_GT(out[10], 13000.0) << "13608 Nm at the target";

    in[0] = 0.0;
    run({s}, 5.0);
    for (const char *c : {"FL", "FR", "RL"}) EXPECT_LT(gauge(vol(s, c, 1)), 3000.0) << c;
    for (int w : {0, 1, 2}) EXPECT_LT(out[10 + w], 0.02 * discTorque(target - p0));
}

// While the override block is active the openings are the block's values and the pedal is
// ignored.
TEST_F(PneuValveTest, FootValveOverrideSetsTheOpenings)
{
    tPneuSystem *s = make(Supply + "Comp.FV.Type = FootValve\nComp.R.Type = Reservoir\n"
                                   "Pipe.A = Supply-21 FV-11\nPipe.B = FV-21 R-1\nDeclQuants.Valve = 1\n");
    ASSERT_NE(s, nullptr);
    Pneu_System_DeclQuants(s);
    const double *zS1 = static_cast<const double *>(Decls.at("Sys.FV.Valve.11-21.z").addr);
    const double *zR2 = static_cast<const double *>(Decls.at("Sys.FV.Valve.22-3.z").addr);
    s->IF.FootValve.z[0] = 0.3;
    s->IF.FootValve.z[1] = 0.7;
    s->IF.FootValve.z[2] = 0.2;
    s->IF.FootValve.z[3] = 0.0;
    in[0] = 1.0;
    run({s}, 0.05);
    EXPECT_EQ(*zS1, 0.7);
    EXPECT_EQ(*zR2, 0.2);
    EXPECT_EQ(*static_cast<const double *>(Decls.at("Sys.FV.TargetPressure").addr), p0)
        << "the pedal is not read";
}

// Relay valve: delivery (to two chambers) follows the control pressure that the foot valve sets,
// fed from its supply, into its hold band; with the control above its supply (2.5 bar from an
// invariant regulator tank) the control line feeds the delivery itself, the supply valve stays
// shut, and the delivery creeps up to the control pressure (the control valve's opening shrinks
// with the difference it closes).
TEST_F(PneuValveTest, RelayDeliveryFollowsItsControlPressure)
{
    const std::string net = Supply + "Comp.FV.Type = FootValve\nComp.FV.dpTarget = 3000\n"
                                     "Comp.RV.Type = RelayValve\nComp.RV.dpTarget = 4000\n"
                                     "Comp.T.Type = TPiece\n"
                                     "Comp.RL.Type = DiscBrake\nComp.RL.Position = RL\n"
                                     "Comp.RR.Type = DiscBrake\nComp.RR.Position = RR\n"
                                     "Pipe.A = Supply-21 FV-12\nPipe.C = FV-22 RV-4 3\n"
                                     "Pipe.D = RV-2 T-1\nPipe.E = T-21 RL-1\nPipe.F = T-22 RR-1\n"
                                     "DeclQuants.Valve = 1\n";
    const struct {
        const char *what, *supplyPipes;
    } feeds[] = {
        {"from the supply", "Pipe.B = Supply-22 RV-1\n"},
        {"control above supply", "Comp.Low.Type = Reservoir\nComp.Low.Pressure = 351325\n"
                                 "Comp.Low.Invariant = 1\nPipe.B = Supply-22 Low-11\n"
                                 "Pipe.B2 = Low-21 RV-1\n"},
    };
    for (const auto &f : feeds) {
        SCOPED_TRACE(f.what);
        tPneuSystem *s = make(net + f.supplyPipes);
        ASSERT_NE(s, nullptr);
        Pneu_System_DeclQuants(s);
        const double *zSup = static_cast<const double *>(Decls.at("Sys.RV.Valve.1-2.z").addr);
        for (double pedal : {0.5, 0.2, 0.8}) {
            SCOPED_TRACE(pedal);
            in[0] = pedal;
            run({s}, 4.0);
            const double p4 = volOf(s, "RV", 4).p, p2 = volOf(s, "RV", 2).p;
            const bool low = f.supplyPipes[5] == 'L' && p4 > 351325 + 10000;
            EXPECT_NEAR(p4, p0 + pedal * (7e5 - p0), low ? 5000 : 3300);
            EXPECT_GE(p2, low ? p4 - 0.03 * (p4 - p0) : p4 - 4000 - 300);
            EXPECT_LE(p2, p4 + 300);
            EXPECT_NEAR(volOf(s, "RL", 1).p, p2, 1000.0);
            EXPECT_NEAR(out[12], discTorque(gauge(vol(s, "RL", 1))), 1e-3 * out[12]);
            if (low) {
                EXPECT_LT(*zSup, 0.01);
            }
        }
        Pneu_System_Delete(s);
        forget(s);
    }
}

// Supply -> foot valve (22 -> trailer valve 42) and park-brake valve (22 -> trailer valve 43).
// The trailer valve's control line holds 2 l and its valves act within 5 ms: fed from the
// supply, the default valves would swing around their target.
const std::string TrailerValveNet = Supply +
                                    "Comp.FV.Type = FootValve\nComp.FV.dpTarget = 3000\n"
                                    "Comp.PBV.Type = ParkBrakeValve\n"
                                    "Comp.TV.Type = TrailerValve\nComp.TV.dpTarget = 3000\n"
                                    "Comp.TV.22.Volume = 0.002\n"
                                    "Comp.TV.CtrlValve = 5e-8 0.4 0.005 0.005\n"
                                    "Comp.TV.ReleaseValve = 5e-8 0.4 0.005 0.005\n"
                                    "Pipe.A = Supply-21 FV-12\nPipe.B = Supply-22 TV-1\n"
                                    "Pipe.C = Supply-23 PBV-1\nPipe.D = FV-22 TV-42 2\n"
                                    "Pipe.E = PBV-22 TV-43 2\n";

TEST_F(PneuValveTest, TrailerControlValveFollowsServiceOrParkControl)
{
    tPneuSystem *s = make(TrailerValveNet);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(PneuIF.TrailerSupplyVol, vol(s, "TV", 21)) << "the coupling lines are published";
    EXPECT_EQ(PneuIF.TrailerBrakeVol, vol(s, "TV", 22));
    const double pRel = 6 * p0; // the park valve's default release pressure
    const struct {
        double pedal, lever;
        double p43, p22; // expected: park control, trailer control line
    } cases[] = {
        {0.5, 0.0, pSupply, p0 + 0.5 * (7e5 - p0)},                  // service braking
        {0.0, 0.0, pSupply, p0},                                      // released
        {0.0, 1.0, p0, pSupply + p0 - p0},                            // parked: supply pressure
        {0.0, 0.5, 0.5 * pRel + p0, pSupply + p0 - (0.5 * pRel + p0)}, // half lever
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "pedal " << c.pedal << " lever " << c.lever);
        in[0] = c.pedal;
        in[1] = c.lever;
        run({s}, 5.0);
        EXPECT_NEAR(volOf(s, "TV", 43).p, c.p43, 0.01 * c.p43 + 1500);
        EXPECT_NEAR(volOf(s, "TV", 22).p, c.p22, 0.02 * c.p22 + 3000);
        EXPECT_NEAR(volOf(s, "TV", 21).p, pSupply, 1000.0) << "the supply line stays charged";
    }
}

// Park-brake valve -> spring chambers of two combination chambers, whose service chambers open to
// an ambient sink (a released service line). Released: the springs are held back; lever 1: the
// line vents, the springs apply with the torque of their equilibrium; the supply falling to the
// ambient pressure applies them too.
TEST_F(PneuValveTest, ParkBrakeValveAppliesTheSpringBrakes)
{
    tPneuSystem *s = make(Supply + "Comp.PBV.Type = ParkBrakeValve\nComp.T.Type = TPiece\n"
                                   "Comp.RL.Type = DiscSpringBrake\nComp.RL.Position = RL\n"
                                   "Comp.RR.Type = DiscSpringBrake\nComp.RR.Position = RR\n"
                                   "Comp.Vent.Type = Reservoir\nComp.Vent.Invariant = 1\n"
                                   "Pipe.A = Supply-21 PBV-1\nPipe.B = PBV-21 T-1\n"
                                   "Pipe.C = T-21 RL-12\nPipe.D = T-22 RR-12\n"
                                   "Pipe.V = Supply-22 Vent-11\nPipe.V1 = Vent-21 RL-11\n"
                                   "Pipe.V2 = Vent-22 RR-11\n");
    ASSERT_NE(s, nullptr);
    Pneu_System_DeclQuants(s);
    const int *lever = static_cast<const int *>(Decls.at("Sys.PBV.LeverState").addr);
    EXPECT_EQ(Decls.at("Sys.PBV.LeverState").nStates, 3);
    // The spring applied with both chambers at p: x = (kl xs12 - (p12 - p0) A12 + kr xlw) /
    // (ks + kr + kl), A12 = 0.0015/0.04, kl = A12 6e5 / 0.04 = 562500 N/m.
    auto springTorque = [](double p12) {
        const double A12 = 0.0015 / 0.04, kl = A12 * 6e5 / 0.04, kr = 3e5, ks = 1e4, xlw = 0.002;
        const double x = (kl * 0.04 - (p12 - p0) * A12 + kr * xlw) / (ks + kr + kl);
        return 0.85 * 15 * 0.2 * kr * std::max(x - xlw, 0.0);
    };
    EXPECT_NEAR(springTorque(p0), 18723.6, 0.5) << "the hand value";
    const double applied0 = out[22];
    EXPECT_NEAR(applied0, springTorque(p0), 1e-6 * springTorque(p0)) << "made at ambient: applied";

    auto settle = [&](double lv, double seconds) {
        in[1] = lv;
        run({s}, seconds);
    };
    settle(0.0, 4.0);
    EXPECT_EQ(*lever, 0);
    EXPECT_NEAR(vol(s, "RL", 12)->p, pSupply, 2000.0);
    EXPECT_EQ(out[22], 0.0) << "released";
    EXPECT_EQ(out[23], 0.0);

    // The vent's opening shrinks with the pressure it vents: the last few kPa take their time.
    settle(1.0, 4.0);
    EXPECT_EQ(*lever, 1);
    for (int w : {2, 3}) {
        const double p12 = volOf(s, w == 2 ? "RL" : "RR", 12).p;
        EXPECT_LT(p12 - p0, 30000.0);
        EXPECT_NEAR(out[20 + w], springTorque(p12), 0.005 * springTorque(p12)) << w;
        EXPECT_EQ(out[10 + w], 0.0) << "all of it the spring's part";
    }

    settle(0.0, 4.0);
    EXPECT_EQ(out[22], 0.0);
    // The supply fails: the released valve connects the line to it, and the springs apply.
    tPneuVolume *sup = vol(s, "Supply", 2);
    sup->p = p0;
    sup->rho = p0 / (Pneu_R * sup->T);
    settle(0.0, 6.0);
    EXPECT_EQ(*lever, 0);
    const double p12 = vol(s, "RL", 12)->p;
    EXPECT_LT(p12 - p0, 1000.0);
    EXPECT_NEAR(out[22], springTorque(p12), 0.005 * springTorque(p12));
}

// Load-dependent valve between an invariant 7 bar supply and a chamber: the target is
// (p1 - p_off) pRatio + p_off with p_off = p0 + 60000 Pa and pRatio = 0.125 + 0.875 lever; the
// outlet stops at it. A fast valve (2 ms) so that it stops close to its target.
TEST_F(PneuValveTest, LoadValveReducesThePressureByTheLoadRatio)
{
    tPneuSystem *s = make("Comp.S.Type = Reservoir\nComp.S.Pressure = 700000\nComp.S.Invariant = 1\n"
                          "Comp.ALB.Type = ALBValve\nComp.ALB.Valve = 2e-8 0.4 0.002 0.002\n"
                          "Comp.Ch.Type = DiscBrake\nComp.Ch.Position = FL\n"
                          "Pipe.A = S-2 ALB-1\nPipe.B = ALB-2 Ch-1\n");
    ASSERT_NE(s, nullptr);
    Pneu_System_DeclQuants(s);
    auto q = [&](const char *n) { return *static_cast<const double *>(Decls.at(n).addr); };
    const double pOff = p0 + 60000;
    const struct {
        double tz, lever, pRatio;
    } cases[] = {{0.0, 0.0, 0.125}, {0.01, 0.0, 0.125}, {0.045, 0.5, 0.5625}, {0.08, 1.0, 1.0}, {0.2, 1.0, 1.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tz);
        // Start from an empty chamber each time.
        tPneuVolume *v = vol(s, "Ch", 1);
        for (tPneuVolume *x : {v, vol(s, "ALB", 2), vol(s, "ALB", 1)}) {
            x->p = p0;
            x->rho = p0 / (Pneu_R * x->T);
        }
        in[2] = c.tz;
        run({s}, 3.0);
        EXPECT_DOUBLE_EQ(q("Sys.ALB.Lever"), c.lever);
        EXPECT_DOUBLE_EQ(q("Sys.ALB.pRatio"), c.pRatio);
        const double p1 = volOf(s, "ALB", 1).p, target = (p1 - pOff) * c.pRatio + pOff;
        EXPECT_NEAR(q("Sys.ALB.TargetPressure"), target, 2.0) << "of the last sub-step's inlet";
        // Loaded, the outlet creeps up to the inlet: the opening shrinks with the difference.
        EXPECT_GE(v->p, target - (c.pRatio < 1 ? 500 : 0.05 * (target - p0)));
        EXPECT_LE(v->p, target + 0.02 * (target - p0));
    }
    // The supply falls below the outlet: the outlet vents back through the inlet.
    tPneuVolume *sup = vol(s, "S", 2);
    sup->p = 300000;
    sup->rho = sup->p / (Pneu_R * sup->T);
    in[2] = 0.0;
    run({s}, 3.0);
    EXPECT_NEAR(vol(s, "Ch", 1)->p, 300000, 0.05 * (300000 - p0));
}

TEST_F(PneuValveTest, EValveOutletsAndIDs)
{
    double open = 1.0, shut = 0.0;
    tPneuSystem *s = newSystem();
    s->IF.EValve[4].zControl_trg = &open;
    s->IF.EValve[4].zRelease_trg = &shut;
    const std::string ev = "Comp.S.Type = Reservoir\nComp.S.Pressure = 500000\nComp.S.Invariant = 1\n"
                           "Comp.E.Type = EValve\nComp.E.ID = 4\nComp.E.n_outlets = 3\n";
    ASSERT_EQ(Pneu_System_Read(s, info(ev + "Comp.A.Type = TPiece\nComp.B.Type = TPiece\n"
                                            "Comp.C.Type = TPiece\nPipe.P = S-2 E-1\nPipe.Q = E-21 A-1\n"
                                            "Pipe.R = E-22 B-1\nPipe.U = E-23 C-1\n"),
                               0.001),
              0);
    run({s}, 2.0);
    for (const char *t : {"A", "B", "C"}) EXPECT_NEAR(vol(s, t, 1)->p, 5e5, 200.0) << t;
    EXPECT_EQ(vol(s, "E", 21), vol(s, "E", 23)) << "one outlet volume";

    // One ID per system; the same ID in another system is another slot.
    tPneuSystem *t = newSystem("Other");
    EXPECT_EQ(Pneu_System_Read(t, info(ev + "Comp.A.Type = TPiece\nPipe.P = S-2 E-1\nPipe.Q = E-2 A-1\n"), 0.001), 0);
    tPneuSystem *u = newSystem("Twice");
    EXPECT_EQ(Pneu_System_Read(u, info(ev + "Comp.F.Type = EValve\nComp.F.ID = 4\nPipe.P = S-2 E-1\n"
                                            "Pipe.Q = E-2 F-1\n"),
                               0.001),
              -2);
    EXPECT_TRUE(anyHas(take(Errors), "Twice - EValve F: 'ID 4 already used. Please choose a unique ID"));
    // Too few outlets for port 23; an ID outside 0 .. 9; no ID.
    const struct {
        std::string text, msg;
    } bad[] = {
        {"Comp.E.ID = 1\nComp.E.n_outlets = 2\nComp.A.Type = TPiece\nPipe.Q = E-23 A-1\n",
         "no outlet '23' for component 'E'"},
        {"Comp.E.ID = 10\nComp.A.Type = TPiece\nPipe.Q = E-2 A-1\n", "Invalid EValve ID '10' in file"},
        {"Comp.A.Type = TPiece\nPipe.Q = E-2 A-1\n", "Key 'Comp.E.ID' not found in file"},
    };
    for (const auto &b : bad) {
        tPneuSystem *v = newSystem("Bad");
        EXPECT_EQ(Pneu_System_Read(v, info("Comp.S.Type = Reservoir\nComp.E.Type = EValve\n"
                                           "Pipe.P = S-2 E-1\n" + b.text),
                                   0.001),
                  -2)
            << b.msg;
        EXPECT_TRUE(anyHas(take(Errors), b.msg)) << b.msg;
    }
}

} // namespace
