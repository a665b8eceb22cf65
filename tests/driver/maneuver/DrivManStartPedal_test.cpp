// The search for the start pedal on a stand-in of the drive it probes: a drive force at the
// tires that follows the pedal as a power train's does, each change swinging once and then
// creeping to its settled value, against a constant road load. The search finds the pedal
// whose settled drive meets the load within its tolerance in a few hundred cycles, ends within
// its bound of cycles on a drive that never settles, takes no gas downhill and full gas where
// even that is short, and gives up on a drive that does not answer the pedal.
#include "driver/maneuver/DrivMan.h"
#include "driver/maneuver/DrivMan_Internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>

namespace {

// The drive [N] at the tires as the probes of one search meet it. Settled at pedal g it is
// steady(g); after a change of the settled value by d the drive starts where it was, swings
// past the new value (a damped oscillation of about 40 cycles, 0.8 of its size a cycle) and
// creeps back from 5 % of d beyond it (0.957 a cycle: some 23 cycles, as a car's drive does on
// its tires' slip). Without a change both parts run out.
struct Drive {
    std::function<double(double)> steady;
    double wobble = 0;              // a swing that never dies out: its size [N] (0: none)
    double gas = NAN;               // the pedal of the last cycle
    double slow = 0;                // the creeping part [N]
    std::complex<double> swing = 0; // the swinging part [N]
    int cycle = 0;

    double at(double g)
    {
        if (g != gas) {
            const double d = std::isnan(gas) ? 0.0 : steady(g) - steady(gas);
            slow += 0.05 * d;
            swing -= 1.05 * d;
            gas = g;
        }
        const double y = steady(g) + slow + swing.real() + wobble * std::sin(0.3 * cycle);
        slow *= 0.957;
        swing *= std::polar(0.8, 0.15);
        cycle++;
        return y;
    }
};

// A car's drive at 50 km/h in third gear: the engine's drag at no gas, more than 1,800 N at
// half the pedal, not quite linear in it.
double carDrive(double g)
{
    return -320 + 3000 * g + 1000 * g * g;
}

constexpr double Load = 309.5; // the road load [N]

class DrivManStartPedal : public ::testing::Test {
  protected:
    tDMStartPedal saved{};
    double savedGas = 0;
    void SetUp() override
    {
        saved = drivMan.StartPedal;
        savedGas = DrivMan.Gas;
    }
    void TearDown() override
    {
        drivMan.StartPedal = saved;
        DrivMan.Gas = savedGas;
    }

    // The search on drive against load, one cycle after the other as the start's ramp-up runs
    // them; the cycles it took (more than the bound: it did not end).
    static int search(Drive &drive, double load = Load)
    {
        dm_StartPedal_Begin();
        int n = 0;
        while (drivMan.StartPedal.Phase == StartPedal_Probe && n <= DM_StartPedalCyclesMax) {
            dm_StartPedal_Step(drive.at(DrivMan.Gas), load);
            n++;
        }
        return n;
    }
};

TEST_F(DrivManStartPedal, FindsThePedalWhoseSettledDriveMeetsTheLoad)
{
    Drive drive{carDrive};
    const int n = search(drive);
    ASSERT_EQ(drivMan.StartPedal.Phase, StartPedal_Found);
    // The root of the drive's curve, by hand: 1000 g^2 + 3000 g - 629.5 = 0.
    const double root = (-3000 + std::sqrt(3000.0 * 3000 + 4 * 1000 * 629.5)) / 2000;
    const double tol = 1e-3 * Load + 0.1;
    EXPECT_NEAR(carDrive(DrivMan.Gas), Load, tol) << "pedal " << DrivMan.Gas << ", root " << root;
    // A probe is taken once its tail's end is known, not when it has crept to it: each probe
    // takes some 50 cycles where waiting for the drive to stand still takes 100 to 180.
    EXPECT_LE(n, 320) << "cycles of the search";
    EXPECT_LE(drivMan.StartPedal.nProbe, 6);
    RecordProperty("Cycles", n);
}

TEST_F(DrivManStartPedal, EndsWithinItsBoundOnADriveThatNeverSettles)
{
    Drive drive{carDrive, 40};
    const int n = search(drive);
    ASSERT_EQ(drivMan.StartPedal.Phase, StartPedal_Found);
    EXPECT_EQ(n, DM_StartPedalCyclesMax);
    // The pedal the bracket gives at the end: within the swing's reach of the load.
    EXPECT_GE(DrivMan.Gas, 0);
    EXPECT_LE(DrivMan.Gas, 1);
    EXPECT_NEAR(carDrive(DrivMan.Gas), Load, 2 * 40.0) << "pedal " << DrivMan.Gas;
}

TEST_F(DrivManStartPedal, EndsOfThePedal)
{
    const struct {
        const char *name;
        std::function<double(double)> steady;
        int phase;     // where the search ends
        double gas;    // the pedal it leaves
        int probesMax; // the probes it takes at most
    } cases[] = {
        {"downhill: no gas drives enough", [](double g) { return 400 + 3000 * g; },
         StartPedal_Found, 0, 1},
        {"even full pedal is short", [](double g) { return -320 + 500 * g; }, StartPedal_Found, 1,
         3},
        {"the drive does not answer the pedal", [](double) { return -320.0; }, StartPedal_Off, 0,
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Drive drive{c.steady};
        EXPECT_LE(search(drive), DM_StartPedalCyclesMax);
        EXPECT_EQ(drivMan.StartPedal.Phase, c.phase);
        EXPECT_EQ(DrivMan.Gas, c.gas);
        EXPECT_LE(drivMan.StartPedal.nProbe, c.probesMax);
    }
}

} // namespace
