// Tests of the brake chambers: the service chamber's static travel and torque (push rod beyond
// the clearance), its stroke end, the owner rebinding a slot; the combination chamber's spring
// held back at the release pressure, applied at ambient pressure with all of the torque the
// spring's, and the plastic impact of the spring piston on the service piston.
#include "tests/vehicle/pneu/PneuFixture_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

class PneuChamberTest : public PneuFixture {};

constexpr double p0 = 101325.0;
constexpr double A = 0.001 / 0.064, ks = 1e4, kr = 4.5e6 / 15, xlw = 0.002;

// A chamber at pressure p fed by an invariant tank at the same pressure: no flow.
std::string atRest(double p, const std::string &kind = "DiscBrake", const std::string &port = "1")
{
    const std::string ps = std::to_string(p);
    return "Comp.S.Type = Reservoir\nComp.S.Invariant = 1\nComp.S.Pressure = " + ps + "\n" +
           "Comp.Ch.Type = " + kind + "\nComp.Ch.Position = RL\n" +
           (kind == "DiscBrake" ? "Comp.Ch.Pressure = " + ps + "\n" : "") + "Pipe.P = S-2 Ch-" + port + "\n";
}

// Travel where pressure force, return spring and push rod balance: 0.032177 m at 6 bar gauge.
TEST_F(PneuChamberTest, ServiceChamberStandsAtItsStaticTravel)
{
    const struct {
        double pg, x;
    } cases[] = {
        {0.0, 0.0},
        {1000.0, 1000 * A / ks},                       // within the clearance: spring only
        {6e5, (6e5 * A + kr * xlw) / (ks + kr)},        // 0.032177 m
        {30e5, 0.064},                                  // beyond the stroke: at its end
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pg);
        tPneuSystem *s = make(atRest(p0 + c.pg));
        ASSERT_NE(s, nullptr);
        Pneu_System_DeclQuants(s);
        const double trq = 0.85 * 15 * 0.2 * kr * std::max(c.x - xlw, 0.0);
        EXPECT_NEAR(out[12], trq, 1e-9 * (1 + trq)) << "written at creation";
        run({s}, 0.5);
        EXPECT_NEAR(*static_cast<const double *>(Decls.at("Sys.Ch.xPiston").addr), c.x, 1e-9);
        EXPECT_NEAR(*static_cast<const double *>(Decls.at("Sys.Ch.vPiston").addr), 0.0, 1e-9);
        EXPECT_NEAR(out[12], trq, 1e-6 * (1 + trq));
        EXPECT_NEAR(out[2], c.pg * 1e-5, 1e-9) << "gauge pressure in bar";
        EXPECT_NEAR(volOf(s, "Ch", 1).V, 0.0002 + A * c.x, 1e-12);
        Pneu_System_Delete(s);
        forget(s);
    }
    EXPECT_NEAR(0.85 * 15 * 0.2 * kr * ((6e5 * A + kr * xlw) / (ks + kr) - xlw), 23085.7, 0.1);
}

TEST_F(PneuChamberTest, OwnerMayRebindTheTorqueSlot)
{
    tPneuSystem *s = make(atRest(p0 + 4e5));
    ASSERT_NE(s, nullptr);
    double mine = -1;
    s->IF.Out[12] = &mine;
    out[12] = 0;
    ASSERT_EQ(step(s), 0);
    EXPECT_GT(mine, 1000.0);
    EXPECT_EQ(out[12], 0.0);
}

// Spring chamber at p_rel + p0: the spring's preload is balanced at x12 = 0; nothing applies.
TEST_F(PneuChamberTest, SpringHeldBackAtTheReleasePressure)
{
    tPneuSystem *s = make("Comp.S.Type = Reservoir\nComp.S.Invariant = 1\nComp.S.Pressure = 701325\n"
                          "Comp.Ch.Type = DiscSpringBrake\nComp.Ch.Position = RR\n"
                          "Comp.Ch.12.Pressure = 701325\nPipe.P = S-2 Ch-12\n");
    ASSERT_NE(s, nullptr);
    Pneu_System_DeclQuants(s);
    run({s}, 0.5);
    EXPECT_EQ(*static_cast<const double *>(Decls.at("Sys.Ch.xPBPiston").addr), 0.0);
    EXPECT_EQ(out[23], 0.0);
    EXPECT_EQ(out[13], 0.0);
    EXPECT_EQ(*static_cast<const int *>(Decls.at("Sys.Ch.State").addr), 0);
    EXPECT_EQ(Decls.at("Sys.Ch.State").nStates, 3);
}

// Both chambers at ambient: the spring pushes both pistons to x = (A12 p_rel + kr xlw) /
// (ks + kr + kl) = 0.026476 m (kl = A12 p_rel / xs12 = 562500 N/m); the whole torque is the
// spring's, and the pistons stay together (State 2).
TEST_F(PneuChamberTest, SpringAppliedAtAmbientGivesAllOfTheTorque)
{
    tPneuSystem *s = make("Comp.S.Type = Reservoir\nComp.S.Invariant = 1\n"
                          "Comp.Ch.Type = DiscSpringBrake\nComp.Ch.Position = RR\n"
                          "Pipe.P = S-21 Ch-11\nPipe.Q = S-22 Ch-12\n");
    ASSERT_NE(s, nullptr);
    Pneu_System_DeclQuants(s);
    const double A12 = 0.0015 / 0.04, kl = A12 * 6e5 / 0.04;
    const double x = (A12 * 6e5 + kr * xlw) / (ks + kr + kl); // 0.026476 m
    const double trq = 0.85 * 15 * 0.2 * kr * (x - xlw);
    EXPECT_NEAR(out[23], trq, 1e-9 * trq);
    EXPECT_EQ(out[13], 0.0);
    run({s}, 0.5);
    EXPECT_NEAR(*static_cast<const double *>(Decls.at("Sys.Ch.xPiston").addr), x, 1e-9);
    EXPECT_NEAR(*static_cast<const double *>(Decls.at("Sys.Ch.xPBPiston").addr), x, 1e-9);
    EXPECT_EQ(*static_cast<const int *>(Decls.at("Sys.Ch.State").addr), 2);
    EXPECT_NEAR(out[23], trq, 1e-6 * trq);
    EXPECT_NEAR(out[13], 0.0, 1e-6);
}

// The service piston stands at 2 bar gauge (x11 = 0.01806 m); the spring chamber vents: the
// spring piston runs from 0 until it hits the service piston; the hit is plastic, the common
// speed (m11 v11 + m12 v12) / (m11 + m12) with 10 kg and 1 kg (one sub-step per call).
TEST_F(PneuChamberTest, SpringPistonHitsTheServicePistonPlastically)
{
    tPneuSystem *s = make("Oversampling = 1\n"
                          "Comp.S.Type = Reservoir\nComp.S.Invariant = 1\nComp.S.Pressure = 301325\n"
                          "Comp.Air.Type = Reservoir\nComp.Air.Invariant = 1\n"
                          "Comp.Ch.Type = DiscSpringBrake\nComp.Ch.Position = RR\n"
                          "Comp.Ch.11.Pressure = 301325\nComp.Ch.12.Pressure = 701325\n"
                          "Pipe.P = S-21 Ch-11\nPipe.A = S-22 Air-11\nPipe.Q = Air-21 Ch-12 1 16\n");
    ASSERT_NE(s, nullptr);
    Pneu_System_DeclQuants(s);
    auto d = [&](const char *n) { return *static_cast<const double *>(Decls.at(n).addr); };
    EXPECT_NEAR(d("Sys.Ch.xPiston"), (2e5 * 0.025 + kr * xlw) / (ks + kr), 1e-12);
    EXPECT_EQ(d("Sys.Ch.xPBPiston"), 0.0);
    const int *state = static_cast<const int *>(Decls.at("Sys.Ch.State").addr);
    double v12 = 0, v11 = 0;
    int hits = 0;
    for (int k = 0; k < 5000 && hits == 0; k++) {
        v12 = d("Sys.Ch.vPBPiston");
        v11 = d("Sys.Ch.vPiston");
        ASSERT_EQ(step(s, 0.0002), 0);
        if (*state == 1) hits++;
    }
    ASSERT_EQ(hits, 1);
    EXPECT_NEAR(v11, 0.0, 1e-9) << "the service piston was at rest";
    EXPECT_GT(v12, 0.1);
    EXPECT_NEAR(d("Sys.Ch.vPiston"), (10.0 * v11 + 1.0 * v12) / 11.0, 1e-12);
    EXPECT_EQ(d("Sys.Ch.vPiston"), d("Sys.Ch.vPBPiston"));
    EXPECT_EQ(d("Sys.Ch.xPiston"), d("Sys.Ch.xPBPiston"));
    ASSERT_EQ(step(s, 0.0002), 0);
    EXPECT_EQ(*state, 2) << "from then on together";
}

} // namespace
