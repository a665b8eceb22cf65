// The test FMU BrakeHalf end to end, as a new user meets it: the build imports it into its
// Plugins for the model class VehicleControl, and the test run FMUVehicleControl drives the
// maneuver of SteerAndBrake on MidSizeCarVCFMU, whose vehicle-control chain runs it in slot 0:
// in every cycle the FMU receives the maneuver's brake pedal as the chain hands it on and gives
// half of it back, which is what the brake receives; the car brakes as the same car without the
// FMU does on half the maneuver's pedal, cycle by cycle. Also a chain that names an FMU that is
// not there.
#include "tests/app/DocumentedRun_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char *const Car = "Data/Vehicle/MidSizeCarVCFMU";

const ExampleRun &fmuRun()
{
    static const ExampleRun run = runExampleEveryCycle("vtx-fmuvc", "FMUVehicleControl");
    return run;
}
// The same car without the FMU in its chain, the maneuver ramping the pedal to 0.2, by the
// README's command.
const ExampleRun &halfPedalRun()
{
    static const ExampleRun run =
        runDocumented("vtx-fmuvc-half", "scripts/run.sh -kv Vehicle:VehicleControl.0.Kind null -kv "
                                        "TestRun:DrivMan.Man.0.LongStep.0.Brake \"0.2 5 0.25 abs\" FMUVehicleControl");
    return run;
}

class FMUVehicleControlTest : public CleanExampleRunFixture<fmuRun, 7000> {};

TEST_F(FMUVehicleControlTest, TheChainsFMUGetsTheManeuversPedalAndTheBrakeGetsHalfOfItInEveryCycle)
{
    const std::vector<double> &t = time(), &state = col("SC.State"), &dm = col("DM.Brake"),
                              &in = col("FMU.BrakeHalf.In.BrakeIn"), &out = col("FMU.BrakeHalf.Out.Brake"),
                              &vc = col("VC.Brake"), &pedal = col("Brake.Pedal"), &light = col("VC.Lights.Brake");
    ASSERT_FALSE(in.empty());
    size_t held = 0, simulated = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        // What the chain hands the FMU is the maneuver's pedal; what it gives is half of it, the
        // pedal the vehicle reads (stored with 4 bytes), and the brake light follows it.
        ASSERT_EQ(in[i], dm[i]) << "cycle " << i << ", t = " << t[i];
        ASSERT_EQ(out[i], 0.5 * in[i]) << "cycle " << i;
        ASSERT_EQ(vc[i], (double)(float)out[i]) << "cycle " << i;
        ASSERT_EQ(light[i], vc[i] > 0.01 ? 1 : 0) << "cycle " << i;
        if (state[i] != 8) continue; // the brake takes the pedal in the simulation proper
        ++simulated;
        ASSERT_EQ(pedal[i], vc[i]) << "cycle " << i;
        if (t[i] >= 5.25) {
            ASSERT_EQ(dm[i], 0.4) << "cycle " << i;
            ASSERT_EQ(vc[i], (double)0.2f) << "cycle " << i;
            ++held;
        }
    }
    EXPECT_GT(simulated, 7000u);
    EXPECT_GT(held, 2500u);
    EXPECT_EQ(vc[(size_t)(4.9 / 0.001)], 0) << "no pedal before the maneuver's";
}

TEST_F(FMUVehicleControlTest, TheCarBrakesAsTheSameCarDoesOnHalfThePedalCycleByCycle)
{
    const ExampleRun &h = halfPedalRun();
    ASSERT_TRUE(WIFEXITED(h.status) && WEXITSTATUS(h.status) == 0) << h.log;
    ASSERT_EQ(h.result["Time"].size(), time().size());
    for (const char *q : {"VC.Brake", "Brake.Pedal", "Car.vx", "Car.vy", "Car.ax", "Car.YawRate", "Car.Pitch",
                          "Car.FzFL", "Car.FzRR", "Vhcl.Distance"}) {
        const std::vector<double> &v = col(q), &hv = h.result[q];
        ASSERT_EQ(hv.size(), v.size()) << q;
        for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], hv[i]) << q << " cycle " << i;
    }
    // The pedal's 20 bar slow the car from 5.25 s on by about half of SteerAndBrake's 5.45 m/s^2.
    const std::vector<double> &t = time(), &vx = col("Car.vx");
    const size_t a = (size_t)(6.0 / 0.001), b = (size_t)(8.0 / 0.001) - 1;
    ASSERT_LT(b, vx.size());
    const double decel = (vx[a] - vx[b]) / (t[b] - t[a]);
    EXPECT_NEAR(decel, 2.8, 0.2);
}

// A chain naming an FMU that the project's Plugins do not hold: the start fails naming the kind.
TEST(FMUVehicleControlBadInput, AChainFMUThatIsNotThereEndsTheStartNamingTheKind)
{
    const ExampleRun r = runExampleEveryCycle("vtx-fmuvc-missing", "FMUVehicleControl",
        replaceInProjectFile(Car, "VehicleControl.0.Kind = BrakeHalf\n", "VehicleControl.0.Kind = BrakeHalve\n"));
    EXPECT_FALSE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
    EXPECT_NE(r.log.find("VehicleControl: Unknown kind 'BrakeHalve'"), std::string::npos) << r.log;
}

} // namespace
