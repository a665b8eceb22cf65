// The example truck on bogie beams (Data/Vehicle/Truck6x4Bogie) over a step of 50 mm under its
// left wheels in the test run TruckBogieStep, every cycle stored: the left beam turns by the
// step over the tandem's spacing while its springs keep sharing the load as its levers say,
// and in every cycle its acceleration is what the torques on it give by hand, its damping
// Damp times its rate among them.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// The beam of the data set: inertia, damping, its levers about the pivot midway in the tandem.
constexpr double Iyy = 36, Damp = 500, LenA = 0.675, LenB = 0.675;
constexpr double Step = 0.05, Spacing = 1.35; // the step's height, the tandem's spacing [m]

const ExampleRun &bogieRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-bogie", "TruckBogieStep");
    return r;
}
using TruckBogieStepRun = CleanExampleRunFixture<bogieRun, 19990>;

TEST_F(TruckBogieStepRun, TheBeamTurnsOverTheStepAndKeepsTheSpringsSharing)
{
    const auto &x = col("Car.Fr1.tx");
    const auto &qL = col("Car.CRL2.Bogie.q"), &qR = col("Car.CRR2.Bogie.q");
    const auto &FP = col("Car.SpringRL.Frc_tot"), &FB = col("Car.SpringRL2.Frc_tot");
    const auto &DP = col("Car.DampRL.Frc_tot"), &DB = col("Car.DampRL2.Frc_tot");
    // The phases by where the truck is: its origin at x, the rear axles 2.95 and 1.60 m ahead
    // of it, the step's plateau from x = 10.5 m.
    auto phase = [&](double from, double to, auto fn) {
        for (size_t k = 1; k < x.size(); k++)
            if (x[k] >= from && x[k] <= to) fn(k);
    };
    // Before the step: both beams alike, both axles' springs alike.
    double before = 0, worstAlike = 0, worstShare = 0;
    int n = 0;
    phase(5.0, 6.5, [&](size_t k) {
        before += qL[k], n++;
        worstAlike = std::max(worstAlike, std::fabs(qL[k] - qR[k]));
        worstShare = std::max(worstShare, std::fabs((FB[k] + DB[k]) / (FB[k] + DB[k] + FP[k] + DP[k]) - 0.5));
    });
    ASSERT_GT(n, 100);
    before /= n;
    EXPECT_LT(worstAlike, 1e-5);
    EXPECT_LT(worstShare, 2e-3);
    // The first rear axle on the plateau, the second still below (its left wheels at x + 1.60
    // before 10 m): the left beam turned by the step over the spacing (less a little that the
    // axle's stabilizer and the tires take), the springs still alike.
    double turn = 0, worstTurnShare = 0;
    n = 0;
    phase(7.8, 8.2, [&](size_t k) {
        turn += qL[k] - before, n++;
        worstTurnShare = std::max(worstTurnShare, std::fabs((FB[k] + DB[k]) / (FB[k] + DB[k] + FP[k] + DP[k]) - 0.5));
    });
    ASSERT_GT(n, 100);
    turn /= n;
    EXPECT_LT(turn, -0.85 * Step / Spacing) << "[rad]";
    EXPECT_GT(turn, -1.05 * Step / Spacing);
    EXPECT_LT(worstTurnShare, 5e-3) << "the beam keeps the springs sharing";
    // Both on the plateau: the beams alike again.
    worstAlike = 0;
    phase(11.0, 12.0, [&](size_t k) { worstAlike = std::max(worstAlike, std::fabs(qL[k] - qR[k])); });
    EXPECT_LT(worstAlike, 5e-4);
}

// In every cycle of the crossing: Iyy q'' = T_RL + T_RL2 + (F_RL2 LenB - F_RL LenA) cos q
// - Damp q', with the forces of the springs and dampers on the beam's ends and the carriers'
// pitch torques of the cycle before (what the beam's step reads), the beam within its stops.
TEST_F(TruckBogieStepRun, TheBeamsAccelerationIsWhatItsTorquesGive)
{
    const auto &q = col("Car.CRL2.Bogie.q"), &qp = col("Car.CRL2.Bogie.qp");
    const auto &qpp = col("Car.CRL2.Bogie.qpp");
    const auto &FP = col("Car.SpringRL.Frc_tot"), &FB = col("Car.SpringRL2.Frc_tot");
    const auto &DP = col("Car.DampRL.Frc_tot"), &DB = col("Car.DampRL2.Frc_tot");
    const auto &TP = col("Car.CRL.Trq2C_1.y"), &TB = col("Car.CRL2.Trq2C_1.y");
    double worst = 0, damping = 0;
    for (size_t k = 2; k < q.size(); k++) {
        const size_t j = k - 1;
        const double lever = ((FB[j] + DB[j]) * LenB - (FP[j] + DP[j]) * LenA) * std::cos(q[j]);
        const double rhs = TP[j] + TB[j] + lever - Damp * qp[j];
        // The forces are stored as floats: some 0.002 N of 26 kN, 0.0013 N m on the lever.
        worst = std::max(worst, std::fabs(Iyy * qpp[k] - rhs) / (0.01 + 1e-5 * std::fabs(lever)));
        damping = std::max(damping, std::fabs(Damp * qp[j]));
    }
    EXPECT_LT(worst, 1.0) << "within the float values' rounding";
    EXPECT_GT(damping, 10) << "the damping takes a part [N m]";
}

} // namespace
