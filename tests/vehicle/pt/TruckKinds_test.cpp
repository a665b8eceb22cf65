// The truck drivelines Gen8x2, Gen8x4, Gen10x4 and Gen8x6 on the bench, by hand from their
// differentials: the torque each wheel gets, the mean ratio and the drive-to-wheel ratios; the
// drive source's speed from the wheels' while open differentials let them turn apart (and the
// power into the driveline equal to what its wheels take), undriven wheels left to their own
// loads; and a locked differential of each kind holding its outputs together, the torque it
// moves between them following the loads.
#include "tests/vehicle/pt/Truck_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

const std::string EightByTwo = "PowerTrain.DL.Kind = Gen8x2\n" + axle("RDiff", 4.1, 0.95);
// The tandem: CDiffR 1.2 halves the torque to RDiff (4) and RDiff2 (4.5).
const std::string Tandem = axle("RDiff", 4) + axle("RDiff2", 4.5) + centre("CDiffR", 1.2);
// The transfer case 1.5 with 30 % forward: i_f 0.45, i_r 1.05, g = 3/7; FDiff 5, the tandem
// behind CDiffR 1 on two axles of 4.
const std::string EightBySix =
    "PowerTrain.DL.Kind = Gen8x6\n" + axle("FDiff", 5) + axle("RDiff", 4) + axle("RDiff2", 4) +
    centre("CDiffR", 1) + centre("CDiff", 1.5, "PowerTrain.DL.CDiff.TrqRatio_front = 0.3\n");

// Open differentials, 100 Nm into drive source 0 from rest:
//   Gen8x2: RL, RR 100 x 4.1 x 0.95 / 2 = 194.75 Nm; i_D2W 4.1 x 0.95 / 2; the source turns
//     at 4.1 (wRL + wRR) / 2;
//   Gen8x4, Gen10x4: CDiffR hands each axle 100 x 1.2 / 2 = 60 Nm, RL and RR 60 x 4 / 2 = 120,
//     RL2 and RR2 60 x 4.5 / 2 = 135; iDiff_mean 0.5 x 1.2 x (4 + 4.5) = 5.1; i_D2W 0.6 x 2
//     and 0.6 x 2.25; the source at 1.2 (2 (wRL + wRR) + 2.25 (wRL2 + wRR2)) / 2;
//   Gen8x6: FL, FR 100 x 0.45 x 5 / 2 = 112.5, the four rear 100 x 1.05 / 2 x 4 / 2 = 105;
//     iDiff_mean = i_r (0.5 x 1 x (4 + 4) + g 5) = 4.2 + 2.25 = 6.45; i_D2W 0.45 x 5 / 2 and
//     1.05 x 1 / 2 x 4 / 2; the source at i_r (g 5 (wFL + wFR) / 2 + (2 (wRL + wRR) +
//     2 (wRL2 + wRR2)) / 2) = 1.125 (wFL + wFR) + 1.05 (wRL + wRR + wRL2 + wRR2).
// The driven wheels are held back by loads that differ from wheel to wheel, the undriven ones
// pushed by 30 Nm (3 rad/s^2 on their 10 kgm^2).
TEST_F(TruckTest, OpenTruckDrivelinesSplitAndTurnByHand)
{
    using W = const double *;
    const struct {
        const char *kind;
        std::string keys;
        int wheels, pos;
        double iMean, eta; // eta: the power the wheels take over what goes in
        double trq[12], iD2W[12];
        std::function<double(W)> source; // the source's speed from the wheels'
    } cases[] = {
        {"Gen8x2", EightByTwo, 8, DSP_Rear, 4.1, 0.95,
         {0, 0, 194.75, 194.75},
         {0, 0, 1.9475, 1.9475},
         [](W w) { return 4.1 * (w[2] + w[3]) / 2; }},
        {"Gen8x4", "PowerTrain.DL.Kind = Gen8x4\n" + Tandem, 8, 9, 5.1, 1,
         {0, 0, 120, 120, 135, 135},
         {0, 0, 1.2, 1.2, 1.35, 1.35},
         [](W w) { return 1.2 * (2 * (w[2] + w[3]) + 2.25 * (w[4] + w[5])) / 2; }},
        {"Gen10x4", "PowerTrain.DL.Kind = Gen10x4\n" + Tandem, 10, 9, 5.1, 1,
         {0, 0, 120, 120, 135, 135},
         {0, 0, 1.2, 1.2, 1.35, 1.35},
         [](W w) { return 1.2 * (2 * (w[2] + w[3]) + 2.25 * (w[4] + w[5])) / 2; }},
        {"Gen8x6", EightBySix, 8, DSP_Center, 6.45, 1,
         {112.5, 112.5, 105, 105, 105, 105},
         {1.125, 1.125, 1.05, 1.05, 1.05, 1.05},
         [](W w) { return 1.125 * (w[0] + w[1]) + 1.05 * (w[2] + w[3] + w[4] + w[5]); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        takeReports();
        ASSERT_EQ(build(c.keys, c.wheels), 0) << joined(Reports);
        const tPTDriveLineCfgIF &cfg = powerTrain.DriveLine.CfgIF;
        EXPECT_EQ(cfg.DriveSourcePos[0], c.pos);
        EXPECT_NEAR(cfg.iDiff_mean, c.iMean, 1e-12);
        tPTDriveLineIF &dl = PowerTrain.DriveLine;
        for (int w = 0; w < PT_nWheelMax; w++) {
            dl.WheelOut[w].rotv = 10;
            PowerTrain.IF.WheelIn[w].Trq_T2W = c.trq[w] != 0 ? -(40 + 25 * w) : w < c.wheels ? 30 : 0;
        }
        double v0[PT_nWheelMax];
        for (int k = 0; k < 800; k++) {
            for (int w = 0; w < PT_nWheelMax; w++) v0[w] = rotv(w);
            step(100, 0.5);
            double power = 0;
            for (int w = 0; w < c.wheels; w++) {
                ASSERT_NEAR(drive(w), c.trq[w], 1e-9) << w << " at " << k;
                ASSERT_NEAR(dl.DriveOut[0].i_D2W[w], c.iD2W[w], 1e-12) << w;
                power += drive(w) * rotv(w);
                if (c.trq[w] == 0) {
                    ASSERT_NEAR(rotv(w) - v0[w], 3 * Dt, 1e-12) << w << " at " << k;
                }
            }
            double v[PT_nWheelMax];
            for (int w = 0; w < PT_nWheelMax; w++) v[w] = rotv(w);
            ASSERT_NEAR(dl.DriveOut[0].rotv_in, c.source(v), 1e-9) << k;
            ASSERT_NEAR(power, c.eta * 100 * dl.DriveOut[0].rotv_in, 1e-6) << k;
        }
        EXPECT_GT(std::fabs(rotv(2) - rotv(3)), 1) << "the wheels of an axle turn apart";
        EXPECT_TRUE(Reports.empty()) << joined(Reports);
        DriveLine_Delete();
    }
}

// A locked differential of each kind (coupling "Locked", stuck from the start) with its two
// sides held back unlike: the sides turn together and the drive torque keeps its sum (100 Nm
// times the ratios), the lock moving between the sides what their loads ask. With the sides'
// inertias alike, each side's drive less its load is the same:
//   Gen8x2, RDiff locked (ratio 4; RL held by 20 Nm, RR by 150): TRL - 20 = TRR - 150, the two
//     summing to 400 Nm;
//   Gen8x4, Gen10x4, CDiffR locked (ratio 1.2 on two axles of 4; RL, RR held by 20 Nm each,
//     RL2, RR2 by 150): the axles' drives sum to 480 Nm, each axle's drive less its load alike,
//     RDiff (480 - 260) / 2 = 110 Nm, RDiff2 370 (open: 240 each);
//   Gen8x6, the transfer case locked (FDiff 4 as the tandem's CDiffR 1 x 4, so that all wheels
//     can turn alike), the front axle held back more: its outputs turn together (FDiff's input
//     with CDiffR's, within the slip that the lock's gain of 10 Nm s/rad leaves, a few tenths of
//     a rad/s), their torques sum to 100 x 1.5 = 150 Nm (4 times that at the wheels), and the
//     front gets more than its open 30 % (45 Nm).
TEST_F(TruckTest, LockedTruckDifferentialsHoldTheirSidesTogether)
{
    const char *const lockR = "PowerTrain.DL.RDiff.Cpl.Kind = Locked\n";
    const struct {
        const char *kind;
        std::string keys;
        int wheels;
        double load[8];
        double sideA, sideB; // the drives of side A and side B (axle or branch sums) by hand
        double ratioA, ratioB; // from the lock's side to the wheels (0: the sides are axles)
    } cases[] = {
        {"Gen8x2", "PowerTrain.DL.Kind = Gen8x2\n" + axle("RDiff", 4) + lockR, 8,
         {0, 0, -20, -150}, (400 - 130) / 2.0, (400 + 130) / 2.0, 0, 0},
        {"Gen8x4",
         "PowerTrain.DL.Kind = Gen8x4\n" + axle("RDiff", 4) + axle("RDiff2", 4) +
             centre("CDiffR", 1.2, "PowerTrain.DL.CDiffR.Cpl.Kind = Locked\n"),
         8, {0, 0, -20, -20, -150, -150}, 110, 370, 4, 4},
        {"Gen10x4",
         "PowerTrain.DL.Kind = Gen10x4\n" + axle("RDiff", 4) + axle("RDiff2", 4) +
             centre("CDiffR", 1.2, "PowerTrain.DL.CDiffR.Cpl.Kind = Locked\n"),
         10, {0, 0, -20, -20, -150, -150}, 110, 370, 4, 4},
        {"Gen8x6",
         "PowerTrain.DL.Kind = Gen8x6\n" + axle("FDiff", 4) + axle("RDiff", 4) + axle("RDiff2", 4) +
             centre("CDiffR", 1) +
             centre("CDiff", 1.5,
                    "PowerTrain.DL.CDiff.TrqRatio_front = 0.3\nPowerTrain.DL.CDiff.Cpl.Kind = Locked\n"),
         8, {-150, -150, -20, -20, -20, -20}, NAN, NAN, 4, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        takeReports();
        ASSERT_EQ(build(c.keys, c.wheels), 0) << joined(Reports);
        tPTDriveLineIF &dl = PowerTrain.DriveLine;
        for (int w = 0; w < PT_nWheelMax; w++) {
            dl.WheelOut[w].rotv = 10;
            PowerTrain.IF.WheelIn[w].Trq_T2W = w < 8 ? c.load[w] : 0;
        }
        const tDLGeneric &g = MyDLGeneric;
        for (int k = 0; k < 1000; k++) {
            step(100, 0.5);
            if (k < 5) continue; // the lock takes its torque from the first steps
            const double rl = drive(2) + drive(3), rl2 = drive(4) + drive(5);
            if (std::string(c.kind) == "Gen8x2") {
                ASSERT_NEAR(rotv(2), rotv(3), 1e-3) << k;
                ASSERT_NEAR(drive(2) + drive(3), 400, 1e-9) << k;
                ASSERT_NEAR(drive(2), c.sideA, 0.5) << k;
                ASSERT_NEAR(drive(3), c.sideB, 0.5) << k;
            } else if (std::string(c.kind) == "Gen8x6") {
                ASSERT_NEAR(g.FDiff.Diff.rotv_in, g.CDiffR.rotv_in, 0.3) << k;
                const double front = drive(0) + drive(1);
                ASSERT_NEAR(front / c.ratioA + (rl + rl2) / c.ratioB, 150, 1e-9) << k;
                ASSERT_NEAR(rl, rl2, 1e-9) << "the tandem behind stays open";
            } else {
                ASSERT_NEAR(g.RDiff.Diff.rotv_in, g.RDiff2.Diff.rotv_in, 1e-2) << k;
                ASSERT_NEAR(rl + rl2, 480, 1e-9) << k;
                ASSERT_NEAR(rl, c.sideA, 1) << k;
                ASSERT_NEAR(rl2, c.sideB, 1) << k;
                ASSERT_NEAR(drive(2), drive(3), 1e-9) << "each axle's own differential is open";
            }
        }
        if (std::string(c.kind) == "Gen8x6") {
            EXPECT_GT(drive(0) + drive(1), 45 * 4 + 10) << "the lock sends the front more";
        }
        EXPECT_TRUE(Reports.empty()) << joined(Reports);
        DriveLine_Delete();
    }
}

} // namespace
