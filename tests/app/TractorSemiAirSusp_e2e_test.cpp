// The example semitrailer on air springs (Data/Trailer/SemiTrailer2AxleAir) run by the program
// in the test run TractorSemiAirSusp, every cycle stored: standing behind the tractor with 14 t,
// then 18 t, then 12 t of load, the levelling control holds its rear axle's wheels within its
// band of 10 mm of their design height, and the springs' force is then what the load puts on
// them by the levers, worked out from the data set by hand.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr double Dt = 0.001; // cycle time [s]
constexpr double G = 9.806;  // the vehicle's gravity [m/s^2]
constexpr double Band = 0.01; // the control's band [m]

const ExampleRun &airRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-semiair", "TractorSemiAirSusp");
    return r;
}
using TractorSemiAirSuspRun = CleanExampleRunFixture<airRun, 43990>;

// One air spring's share of a load L on the semitrailer [N]: its tare (box 4420 kg at x 6.80 m,
// landing legs 250 kg at 10.60 m) with the load at 6.80 m, and its four carriers with their twin
// wheels (520 kg each at the tandem's centre, 4.345 m), on the kingpin (12.00 m) and the tandem
// by the levers about the tandem's centre; each spring carries a quarter of the tandem's load
// less its carrier's weight.
double springLoad(double L)
{
    const double m = 4420 + 250 + L + 4 * 520;
    const double x = (4420 * 6.80 + 250 * 10.60 + L * 6.80 + 4 * 520 * 4.345) / m;
    const double kingpin = m * G * (x - 4.345) / (12.00 - 4.345);
    return (m * G - kingpin) / 4 - 520 * G;
}

TEST_F(TractorSemiAirSuspRun, LevellingHoldsTheRideHeightAsTheLoadChanges)
{
    const auto &tz = (*res)["TrAirSuspCtrl_wSystem.RL.tz"], &tzR = (*res)["TrAirSuspCtrl_wSystem.RR.tz"];
    const auto &load = (*res)["Tr.Load.0.mass"], &F = (*res)["Tr.AirSpring.RL.AS.FPiston"];
    const auto &p = (*res)["Tr.AirSpring.RL.AS.Pressure"];
    const double A = M_PI * 0.30 * 0.30 / 4; // the bellows' effective area [m^2]
    auto at = [](double t) { return static_cast<size_t>(std::lround(t / Dt)); };
    const struct {
        double from, to; // the load's phase [s]
        double mass;     // [kg]
        double moved;    // the least the wheels move out of the band first [m]
        double levelled; // time by which they are back in the band [s]
    } phases[] = {{0, 4, 14000, 0, 0}, {4, 24, 18000, 0.02, 12}, {24, 44, 12000, -0.04, 39}};
    for (const auto &ph : phases) {
        SCOPED_TRACE(ph.mass);
        const size_t k0 = at(ph.from) + 1, k1 = std::min(at(ph.to), tz.size() - 1);
        EXPECT_EQ(load[k0 + 1], ph.mass);
        // The load moves the wheels out of the band first (towards the frame when it grows).
        double extreme = 0;
        for (size_t k = k0; k < k1; k++)
            extreme = ph.moved >= 0 ? std::max(extreme, tz[k]) : std::min(extreme, tz[k]);
        if (ph.moved > 0) {
            EXPECT_GT(extreme, ph.moved);
        } else if (ph.moved < 0) {
            EXPECT_LT(extreme, ph.moved);
        }
        // Then the control levels: from its time on, to the phase's end, both rear wheels are in
        // the band.
        double worst = 0;
        for (size_t k = std::max(k0, at(ph.levelled)); k < k1; k++)
            worst = std::max({worst, std::fabs(tz[k]), std::fabs(tzR[k])});
        EXPECT_LE(worst, Band + 1e-4) << "[m]";
        // Levelled, the spring carries its share of the load, its force the bellows' pressure
        // over its area.
        const size_t k = k1 - 1;
        EXPECT_NEAR(F[k], springLoad(ph.mass), 0.01 * springLoad(ph.mass)) << "t " << k * Dt;
        EXPECT_NEAR(F[k], (p[k] - 101325) * A, 0.005 * F[k]);
    }
}

} // namespace
