// Tests of the air spring and the air-suspension kinds: the spring's area, working volume and
// force, the initialisation mode's constant-mass law, an adiabatic compression (p V^kappa), the
// end stops, the air a control valve lets in counted once; the non-return suspension valve with
// its connection in another system, the levelling valve's band, and the spring-valve volume
// published for the air spring's own system.
#include "tests/vehicle/pneu/PneuFixture_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class PneuAirSuspTest : public PneuFixture {
  protected:
    // An air spring at FL fed from a tank; its length, rate, mode and commands from the fixture.
    tPneuSystem *airSpring(const std::string &keys, const std::string &tank = "Comp.S.Invariant = 1\n")
    {
        tPneuSystem *s = newSystem();
        s->IF.IntIn[0] = &mode;
        s->IF.AirSpring[0].zControl_trg = &cmdCtrl;
        s->IF.AirSpring[0].zRelease_trg = &cmdRel;
        s->IF.AirSpring[0].zControl = &zCtrl;
        s->IF.AirSpring[0].zRelease = &zRel;
        in[0] = 0.5; // length
        in[10] = 0.0; // rate
        const int rc = Pneu_System_Read(s, info("Comp.S.Type = Reservoir\nComp.S.Pressure = 1000000\n" + tank +
                                                "Comp.AS.Type = AirSpring\nComp.AS.Position = FL\n" + keys +
                                                "Pipe.P = S-2 AS-1\n"),
                                        0.001);
        EXPECT_EQ(rc, 0);
        Pneu_System_DeclQuants(s);
        return rc == 0 ? s : nullptr;
    }
    double q(const char *n) { return *static_cast<const double *>(Decls.at(n).addr); }
    int mode = 0;
    double cmdCtrl = 0, cmdRel = 0, zCtrl = -1, zRel = -1;
};

constexpr double p0 = 101325.0;
const double A = M_PI * 0.3 * 0.3 / 4; // default effective diameter 0.3 m
const double Vw = A * 0.5 + 0.011;     // default working volume

TEST_F(PneuAirSuspTest, DefaultsGiveAreaVolumeAndForce)
{
    tPneuSystem *s = airSpring("");
    ASSERT_NE(s, nullptr);
    EXPECT_NEAR(q("Sys.AS.Volume"), Vw, 1e-15);
    EXPECT_NEAR(out[0], (8e5 - p0) * A, 1e-9) << "force at the working point";
    EXPECT_EQ(out[10], 8e5);
    EXPECT_EQ(zCtrl, 0.0);
    // Initialisation mode: the bellows follows the length with its working gas mass,
    // p = (1 - kappa dV / Vw) p_w.
    mode = 1;
    for (double l : {0.5, 0.55, 0.42}) {
        SCOPED_TRACE(l);
        in[0] = l;
        ASSERT_EQ(step(s), 0);
        const double dV = (l - 0.5) * A, p = (1 - Pneu_Kappa * dV / Vw) * 8e5;
        EXPECT_NEAR(q("Sys.AS.Pressure"), p, 1e-6);
        EXPECT_NEAR(out[10], p, 1e-6);
        EXPECT_NEAR(out[0], (p - p0) * A + (0.8 - l) * 0.0, 1e-6);
        EXPECT_NEAR(q("Sys.AS.Volume"), Vw + dV, 1e-15);
    }
    in[0] = 0.5;
    ASSERT_EQ(step(s), 0);
    EXPECT_NEAR(pneu_AirSpring_Bellows(comp(s, "AS"))->T, 293.15, 1e-9);
}

// Closed valves, no heat flow, the spring shortened at 0.05 m/s: adiabatic, p V^kappa stays; the
// force is the gas force plus the mechanical spring; past the stroke the end stop acts.
TEST_F(PneuAirSuspTest, DynamicCompressionIsAdiabaticAndEndStopsAct)
{
    tPneuSystem *s = airSpring("Comp.AS.HeatTransferCoefficient = 0\nComp.AS.SpringConstant = 20000\n");
    ASSERT_NE(s, nullptr);
    const tPneuVolume *b = pneu_AirSpring_Bellows(comp(s, "AS"));
    in[10] = -0.05;
    for (int k = 1; k <= 1000; k++) {
        in[0] = 0.5 - 0.05 * k * 0.001;
        ASSERT_EQ(step(s), 0);
    }
    const double V = A * 0.45 + 0.011;
    EXPECT_NEAR(b->V, V, 2e-5 * V) << "the volume followed the rate";
    EXPECT_NEAR(b->p * std::pow(b->V, Pneu_Kappa), 8e5 * std::pow(Vw, Pneu_Kappa), 2e-4 * 8e5 * std::pow(Vw, Pneu_Kappa));
    EXPECT_NEAR(b->rho * b->V, 8e5 / (Pneu_R * 293.15) * Vw, 1e-12) << "no air in or out";
    EXPECT_NEAR(out[0], (b->p - p0) * A + (0.8 - 0.45) * 20000, 1e-6);
    // Past the stroke: 1e8 N/m and 1e5 N s/m.
    in[0] = 0.81;
    in[10] = 0.0;
    ASSERT_EQ(step(s), 0);
    ASSERT_EQ(step(s), 0);
    EXPECT_NEAR(out[0], (b->p - p0) * A + (-0.01) * 20000 + 1e8 * (-0.01), 1e-6);
}

// Control valve open from a tank (not invariant): every kilogram the bellows gains the tank and
// the supply port lose; the valve's air is counted once.
TEST_F(PneuAirSuspTest, ControlValveAirIsCountedOnce)
{
    tPneuSystem *s = airSpring("Comp.AS.WorkingPressure = 400000\n", "Comp.S.Volume = 0.02\n");
    ASSERT_NE(s, nullptr);
    cmdCtrl = 1.0;
    const double m0 = airMass(s);
    run({s}, 3.0);
    EXPECT_GT(pneu_AirSpring_Bellows(comp(s, "AS"))->p, 5e5);
    EXPECT_NEAR(airMass(s) / m0 - 1.0, 0.0, 1e-12);
    EXPECT_NEAR(zCtrl, 1.0, 0.01) << "the opening is handed back";
    // Release: the bellows vents, its opening toward the command.
    cmdCtrl = 0.0;
    cmdRel = 1.0;
    const double pb = pneu_AirSpring_Bellows(comp(s, "AS"))->p;
    run({s}, 1.0);
    EXPECT_LT(pneu_AirSpring_Bellows(comp(s, "AS"))->p, pb - 1e4);
    EXPECT_GT(zRel, 0.9);
}

TEST_F(PneuAirSuspTest, AirSpringNeedsItsForceOutput)
{
    tPneuSystem *s = Pneu_System_New("Sys");
    systems.push_back(s);
    EXPECT_EQ(Pneu_System_Read(s, info("Comp.S.Type = Reservoir\nComp.AS.Type = AirSpring\n"
                                       "Comp.AS.Position = FR\nPipe.P = S-2 AS-1\n"),
                               0.001),
              -2);
    EXPECT_EQ(take(Errors), std::vector<std::string>{"1: Sys - AirSpring AS: 'pSys'->IF.Out[1] needs to be connected!"});
}

// A suspension valve (ID 3) in one system fills the shared volume; a "Suspension" in another
// system draws from it; the valve does not let air back.
TEST_F(PneuAirSuspTest, SuspensionValveFeedsAnotherSystemThroughTheSharedVolume)
{
    tPneuSystem *a = make("Comp.S.Type = Reservoir\nComp.S.Pressure = 900000\nComp.S.Volume = 0.01\n"
                          "Comp.SV.Type = SuspensionValve\nComp.SV.ID = 3\n"
                          "Comp.T.Type = TPiece\nPipe.P = S-2 SV-1\nPipe.Q = SV-2 T-1\n");
    tPneuSystem *b = make("Comp.Su.Type = Suspension\nComp.Su.ID = 3\nComp.Tk.Type = Reservoir\n"
                          "Comp.Tk.Volume = 0.002\nPipe.P = Su-2 Tk-1\n",
                          0.001, "B");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(vol(a, "SV", 2), vol(b, "Su", 2));
    EXPECT_EQ(PneuIF.SuspValveVol[3], vol(a, "SV", 2));
    const double m0 = airMass(a) + airMass(b) - vol(a, "SV", 2)->rho * vol(a, "SV", 2)->V;
    run({a, b}, 3.0);
    EXPECT_GT(vol(b, "Tk", 1)->p, 4e5);
    const double m1 = airMass(a) + airMass(b) - vol(a, "SV", 2)->rho * vol(a, "SV", 2)->V;
    EXPECT_NEAR(m1 / m0 - 1, 0.0, 1e-12) << "two systems, one shared volume, the air kept";
    // The supply falls below the shared volume: the valve only closes.
    tPneuVolume *sv = vol(a, "S", 2);
    sv->p = 2e5;
    sv->rho = sv->p / (Pneu_R * sv->T);
    const double pTk = vol(b, "Tk", 1)->p;
    run({a, b}, 2.0);
    EXPECT_GT(vol(b, "Tk", 1)->p, pTk - 0.02 * (pTk - p0));
}

TEST_F(PneuAirSuspTest, SuspensionWithoutItsValveFailsTheFirstStep)
{
    tPneuSystem *b = make("Comp.Su.Type = Suspension\nComp.Su.ID = 6\nComp.Tk.Type = Reservoir\n"
                          "Pipe.P = Su-2 Tk-1\n");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(step(b), -1);
    EXPECT_EQ(take(Errors), std::vector<std::string>{"2: No 'SuspensionValve' for 'Suspension' component Su (ID 6) available!"});
}

// Levelling valve of FL, target 0.2 m, band 1 %: within 0.198 .. 0.202 it holds, below it fills
// the spring side from the supply, above it vents; "active" -1 shuts both at once.
TEST_F(PneuAirSuspTest, LevellingValveFillsHoldsAndVents)
{
    int active = 1;
    tPneuSystem *s = newSystem();
    s->IF.IntIn[10] = &active;
    in[20] = 0.2;
    ASSERT_EQ(Pneu_System_Read(s, info("Comp.S.Type = Reservoir\nComp.S.Pressure = 900000\nComp.S.Invariant = 1\n"
                                       "Comp.LV.Type = SuspCtrlValve\nComp.LV.Position = FL\n"
                                       "Comp.LV.Pressure = 400000\nComp.Sp.Type = Reservoir\n"
                                       "Comp.Sp.Pressure = 400000\nComp.Sp.Volume = 0.01\n"
                                       "Pipe.P = S-2 LV-1\nPipe.Q = LV-2 Sp-1\nDeclQuants.Valve = 1\n"),
                               0.001),
              0);
    Pneu_System_DeclQuants(s);
    const int *state = static_cast<const int *>(Decls.at("Sys.LV.state").addr);
    EXPECT_EQ(Decls.at("Sys.LV.state").nStates, 5);
    const struct {
        double height;
        int state;
        int sign; // of the spring side's pressure change
    } cases[] = {{0.199, 0, 0}, {0.2019, 0, 0}, {0.19, 1, 1}, {0.21, -1, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.height);
        in[10] = c.height;
        const double p = volOf(s, "Sp", 1).p;
        run({s}, 0.5);
        EXPECT_EQ(*state, c.state);
        EXPECT_NEAR(q("Sys.LV.delta"), c.height - 0.2, 1e-15);
        const double dp = volOf(s, "Sp", 1).p - p;
        EXPECT_TRUE(c.sign == 0 ? std::fabs(dp) < 2000.0 : c.sign * dp > 5000.0) << dp;
        in[10] = 0.2;
        run({s}, 0.5); // the valves close again
    }
    in[10] = 0.19;
    run({s}, 0.1);
    EXPECT_GT(q("Sys.LV.Valve.1-2.z"), 0.1);
    active = -1;
    ASSERT_EQ(step(s), 0);
    EXPECT_EQ(q("Sys.LV.Valve.1-2.z"), 0.0) << "shut at once";
    EXPECT_EQ(q("Sys.LV.Valve.3.z"), 0.0);
    EXPECT_EQ(*state, 1) << "the state is kept";
}

// The spring side of a levelling valve published under suspension number 5; the air spring's own
// system connects to it through its wheel's suspension number.
TEST_F(PneuAirSuspTest, SpringValveVolumeJoinsTheAirSpringsSystem)
{
    tPneuSystem *a = newSystem("Ctrl");
    a->IF.SpringValveSuspNo[0] = 5;
    ASSERT_EQ(Pneu_System_Read(a, info("Comp.S.Type = Reservoir\nComp.S.Pressure = 600000\nComp.S.Invariant = 1\n"
                                       "Comp.SSV.Type = SuspensionSpringValve\nComp.SSV.Position = FL\n"
                                       "Pipe.P = S-2 SSV-1\n"),
                               0.001),
              0);
    EXPECT_EQ(PneuIF.SpringValveVol[5], vol(a, "SSV", 1));
    tPneuSystem *b = newSystem("Spring");
    b->IF.AirSpring[0].SuspNo = 5;
    ASSERT_EQ(Pneu_System_Read(b, info("Comp.Conn.Type = SuspensionSpring\nComp.Conn.Position = FL\n"
                                       "Comp.Tk.Type = Reservoir\nComp.Tk.Volume = 0.001\nPipe.P = Conn-2 Tk-1\n"),
                               0.001),
              0);
    run({a, b}, 2.0);
    EXPECT_NEAR(vol(b, "Tk", 1)->p, 6e5, 2000.0);
    Pneu_System_DeclQuants(b);
    EXPECT_EQ(Decls.at("Spring.Conn.Supply.Pressure").addr, &vol(a, "SSV", 1)->p);
    // A connection without a published volume is refused; deleting its partner stops it.
    tPneuSystem *c = newSystem("None");
    c->IF.AirSpring[1].SuspNo = 9;
    EXPECT_EQ(Pneu_System_Read(c, info("Comp.Conn.Type = SuspensionSpring\nComp.Conn.Position = FR\n"
                                       "Comp.Tk.Type = Reservoir\nPipe.P = Conn-2 Tk-1\n"),
                               0.001),
              -2);
    EXPECT_EQ(take(Errors), std::vector<std::string>{"1: None: No 'SuspensionSpringValve' available!"});
    Pneu_System_Delete(a);
    forget(a);
    EXPECT_EQ(PneuIF.SpringValveVol[5], nullptr);
    EXPECT_EQ(step(b), -1);
    EXPECT_TRUE(anyHas(take(Errors), "Conn: the 'SuspensionSpringValve' of suspension 5 is gone"));
}

} // namespace
