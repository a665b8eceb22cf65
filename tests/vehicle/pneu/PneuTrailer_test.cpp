// Tests of the towing vehicle's system and a trailer's system joined by the coupling head: the
// trailer's chambers reach the pressure the towing vehicle's trailer valve sets on the control
// line; a broken supply line vents the trailer's spring chambers and its spring brakes apply;
// a coupling head whose towing valve is gone refuses to step.
#include "tests/vehicle/pneu/PneuFixture_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double p0 = 101325.0;

// The towing vehicle: supply -> foot valve (circuit 2 -> trailer valve 42), park-brake valve
// (22 -> trailer valve 43), trailer valve fed from the supply.
const char *const Tractor = "Comp.Supply.Type = Reservoir\nComp.Supply.Pressure = 901325\n"
                            "Comp.Supply.Invariant = 1\n"
                            "Comp.FV.Type = FootValve\nComp.FV.dpTarget = 3000\n"
                            "Comp.PBV.Type = ParkBrakeValve\n"
                            "Comp.TV.Type = TrailerValve\nComp.TV.dpTarget = 3000\n"
                            "Pipe.A = Supply-21 FV-12\nPipe.B = Supply-22 TV-1\n"
                            "Pipe.C = Supply-23 PBV-1\nPipe.D = FV-22 TV-42 2\n"
                            "Pipe.E = PBV-22 TV-43 2\n";

// The trailer: coupling head; supply line (8 m) -> T-piece -> its tank and the spring chambers
// of the rear axle; control line (8 m) -> relay valve fed from the tank -> four chambers.
const char *const Trailer = "Comp.Cpl.Type = Trailer\n"
                            "Comp.TS.Type = TPiece\nComp.TSP.Type = TPiece\n"
                            "Comp.Tank.Type = Reservoir\nComp.Tank.Volume = 0.01\n"
                            "Comp.RV.Type = RelayValve\nComp.RV.dpTarget = 3000\n"
                            "Comp.TA.Type = TPiece\nComp.TB.Type = TPiece\nComp.TC.Type = TPiece\n"
                            "Comp.FL.Type = DiscBrake\nComp.FL.Position = FL\n"
                            "Comp.FR.Type = DiscBrake\nComp.FR.Position = FR\n"
                            "Comp.RL.Type = DiscSpringBrake\nComp.RL.Position = RL\n"
                            "Comp.RR.Type = DiscSpringBrake\nComp.RR.Position = RR\n"
                            "Pipe.S = Cpl-21 TS-1 8 10\nPipe.ST = TS-21 Tank-1\nPipe.SP = TS-22 TSP-1\n"
                            "Pipe.SL = TSP-21 RL-12\nPipe.SR = TSP-22 RR-12\n"
                            "Pipe.K = Cpl-22 RV-4 8 8\nPipe.KS = Tank-21 RV-1\n"
                            "Pipe.D = RV-2 TA-1\nPipe.DA = TA-21 TB-1\nPipe.DB = TA-22 TC-1\n"
                            "Pipe.FL = TB-21 FL-1\nPipe.FR = TB-22 FR-1\n"
                            "Pipe.RL = TC-21 RL-11\nPipe.RR = TC-22 RR-11\n";

class PneuTrailerTest : public PneuFixture {
  protected:
    void SetUp() override
    {
        PneuFixture::SetUp();
        tractor = make(Tractor, 0.001, "Car.Brake.Air.Sys");
        ASSERT_NE(tractor, nullptr);
        // The trailer's chambers write into outputs of their own.
        trailer = Pneu_System_New("Tr.Brake.Air.Sys");
        ASSERT_NE(trailer, nullptr);
        systems.push_back(trailer);
        for (int i = 0; i < Pneu_nSlot; i++) trailer->IF.Out[i] = &trOut[i];
        ASSERT_EQ(Pneu_System_Read(trailer, info(Trailer), 0.001), 0);
        ASSERT_STREQ(pipe(trailer, "S")->KindName, "LongPipe");
    }
    tPneuSystem *tractor = nullptr, *trailer = nullptr;
    double trOut[Pneu_nSlot]{};
};

TEST_F(PneuTrailerTest, TrailerChambersReachTheControlLinePressure)
{
    EXPECT_EQ(vol(trailer, "Cpl", 21), vol(tractor, "TV", 21)) << "the head's outlets are the valve's";
    EXPECT_EQ(vol(trailer, "Cpl", 22), vol(tractor, "TV", 22));
    run({tractor, trailer}, 8.0); // charging the trailer through its supply line
    EXPECT_NEAR(vol(trailer, "Tank", 1)->p, 901325, 0.02 * 8e5);
    EXPECT_EQ(trOut[22], 0.0) << "the spring brakes are released";
    for (double pedal : {0.5, 0.8}) {
        SCOPED_TRACE(pedal);
        in[0] = pedal;
        run({tractor, trailer}, 5.0);
        const double p42 = volOf(tractor, "TV", 42).p, target = p0 + pedal * (7e5 - p0);
        EXPECT_NEAR(p42, target, 4000.0);
        for (const char *c : {"FL", "FR", "RL", "RR"}) {
            SCOPED_TRACE(c);
            const double p = volOf(trailer, c, std::string(c)[0] == 'F' ? 1 : 11).p;
            EXPECT_NEAR(p, p42, 0.02 * (p42 - p0) + 3000.0);
        }
        EXPECT_NEAR(trOut[0] * 1e5, volOf(trailer, "FL", 1).p - p0, 1e-6);
        EXPECT_GT(trOut[10], 5000.0);
        EXPECT_GT(trOut[12], 5000.0) << "the service part of the combination chamber";
    }
    Pneu_System_DeclQuants(trailer);
    EXPECT_EQ(Decls.at("Tr.Brake.Air.Sys.Cpl.Brake.Pressure").addr, &vol(tractor, "TV", 22)->p)
        << "the head shows the towing vehicle's line";
}

// The supply line breaks at the coupling: its volume is open to the air. The trailer's tank and
// spring chambers vent back through it; the springs apply the rear wheels: emergency braking.
TEST_F(PneuTrailerTest, BrokenSupplyLineAppliesTheTrailersSpringBrakes)
{
    run({tractor, trailer}, 8.0);
    ASSERT_EQ(trOut[22], 0.0);
    tPneuVolume *line = PneuIF.TrailerSupplyVol;
    for (int k = 0; k < 8000; k++) {
        ASSERT_EQ(step(tractor), 0);
        line->p = p0; // the break
        line->rho = p0 / (Pneu_R * line->T);
        ASSERT_EQ(step(trailer), 0);
    }
    const double A12 = 0.0015 / 0.04, kl = A12 * 6e5 / 0.04, kr = 3e5, ks = 1e4, xlw = 0.002;
    for (int w : {2, 3}) {
        SCOPED_TRACE(w);
        const double p12 = volOf(trailer, w == 2 ? "RL" : "RR", 12).p;
        EXPECT_LT(p12 - p0, 0.1 * 6e5) << "the spring chamber vented";
        const double x = (kl * 0.04 - (p12 - p0) * A12 + kr * xlw) / (ks + kr + kl);
        EXPECT_NEAR(trOut[20 + w], 0.85 * 15 * 0.2 * kr * (x - xlw), 0.01 * trOut[20 + w]);
        EXPECT_GT(trOut[20 + w], 15000.0);
    }
    EXPECT_LT(vol(trailer, "Tank", 1)->p - p0, 0.1 * 8e5) << "the tank emptied through the break";
}

// Deleting the towing vehicle's system first withdraws its valve: the coupling head refuses to
// step rather than reach freed memory, and says so once.
TEST_F(PneuTrailerTest, HeadWithoutItsTowingValveStops)
{
    ASSERT_EQ(step(trailer), 0);
    Pneu_System_Delete(tractor);
    forget(tractor);
    EXPECT_EQ(PneuIF.TrailerSupplyVol, nullptr);
    EXPECT_EQ(step(trailer), -1);
    EXPECT_EQ(step(trailer), -1);
    EXPECT_EQ(take(Errors), std::vector<std::string>{"2: Cpl: the towing vehicle's 'TrailerValve' is gone"});
}

} // namespace
