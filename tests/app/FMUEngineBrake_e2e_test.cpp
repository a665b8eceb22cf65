// The test FMUs EngineLoad200 and BrakeLinear end to end, as a new user meets them: the build
// imports them into its Plugins, and the test run FMUEngineBrake drives SteerAndBrake on the
// car MidSizeCarEngineBrakeFMU, whose engine and brake they compute: the engine's torque is
// 200 Nm times the FMU's load in every cycle, the wheel brakes hold 2000 Nm times the pedal.
// Also a start that fails on an engine FMU's bad configuration, naming it.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const ExampleRun &fmuRun()
{
    static const ExampleRun run = runExampleEveryCycle("vtx-fmuenginebrake", "FMUEngineBrake");
    return run;
}

class FMUEngineBrakeTest : public CleanExampleRunFixture<fmuRun, 7000> {};

TEST_F(FMUEngineBrakeTest, TheEngineGivesTwoHundredTimesItsLoadAndTheBrakesTwoThousandTimesThePedal)
{
    const std::vector<double> &trq = col("PT.Engine.Trq"), &load = col("FMU.EngineLoad200.In.Load"),
                              &ign = col("FMU.EngineLoad200.In.Ignition"), &t = col("Time"),
                              &pedal = col("Brake.Pedal"), &rotv = col("PT.Engine.rotv");
    ASSERT_FALSE(trq.empty());
    ASSERT_EQ(load.size(), trq.size());
    double loadMax = 0;
    for (size_t i = 0; i < trq.size(); ++i) {
        // The engine's torque as the FMU computed it from its inputs of the same step (the
        // power train's torque is stored with 4 bytes).
        const double want = ign[i] != 0 ? 200 * load[i] : 0;
        ASSERT_EQ(trq[i], (double)(float)want) << "cycle " << i << ", t = " << t[i];
        loadMax = std::max(loadMax, load[i]);
    }
    EXPECT_GT(loadMax, 0) << "the engine control gives the idling engine a load";
    // The engine idles: the engine control's idle-speed controller (its defaults: idle 800 rpm,
    // integral gain i = 50 per rad/s and s, proportional gain 0 above the idle speed, load at
    // most 1) brings it up to its idle speed, and the FMU's engine has no drag to slow it down
    // again: it stays at or above the idle speed. Above it the integral part L left at the
    // crossing runs down while it still drives the engine: J dx/dt = 200 Nm L, dL/dt = -i x
    // with x the speed above idle, whose energy bound gives x <= L sqrt(200 / (i J)) with
    // L <= 1 and J >= 0.2 kgm^2 (the FMU's inertia alone; what turns with it only adds). Once
    // the integral is spent the load is 0 and nothing changes the speed any more.
    const double idle = 800 * M_PI / 30, overshoot = std::sqrt(200 / (50 * 0.2));
    EXPECT_GE(rotv.back(), (double)(float)idle) << "at or above the idle speed";
    EXPECT_LE(rotv.back(), idle + overshoot);
    const size_t settled = (size_t)(1.0 / 0.001);
    ASSERT_LT(settled, rotv.size());
    for (size_t i = settled; i < rotv.size(); ++i) {
        ASSERT_EQ(load[i], 0) << "t = " << t[i];
        ASSERT_EQ(rotv[i], rotv[settled]) << "without load and drag the speed stays, t = " << t[i];
    }

    // From 5 s the pedal ramps to 0.4 within 0.25 s; each wheel brake holds 2000 Nm x pedal.
    int held = 0;
    for (const char *w : {"FL", "FR", "RL", "RR"}) {
        const std::vector<double> &wb = col((std::string("Brake.Trq_WB_") + w).c_str());
        for (size_t i = 0; i < wb.size(); ++i) {
            ASSERT_NEAR(wb[i], 2000 * pedal[i], 1e-3) << w << " at t = " << t[i];
            if (t[i] >= 5.3) {
                ASSERT_NEAR(wb[i], 800, 1e-3) << w << " at t = " << t[i];
                held++;
            }
        }
        EXPECT_EQ(wb[0], 0) << "no pedal at the start";
    }
    EXPECT_GT(held, 4 * 2500);
    const std::vector<double> &vx = col("Car.vx");
    EXPECT_LT(vx.back(), vx[(size_t)(5.0 / 0.001)] - 10) << "the car brakes";
}

// An engine FMU whose plug-in info file gives a zero idle speed: the start fails, the log says
// why and names the kind.
TEST(FMUEngineBrakeBadInput, AZeroIdleSpeedEndsTheStartNamingTheEngineKind)
{
    const ExampleRun bad = runExampleEveryCycle("vtx-fmuengine-idle", "FMUEngineBrake", [](const fs::path &project) {
        std::ofstream(project / "Plugins" / "EngineLoad200.pluginfo", std::ios::app)
            << "PowerTrain.Engine.rotv_idle = 0\n";
        return fs::exists(project / "Plugins" / "EngineLoad200.pluginfo");
    });
    EXPECT_FALSE(WIFEXITED(bad.status) && WEXITSTATUS(bad.status) == 0);
    EXPECT_NE(bad.log.find("Engine idle speed isn't allowed to be zero or negative ('0'), key "
                           "'PowerTrain.Engine.rotv_idle', file '"),
              std::string::npos)
        << bad.log;
    EXPECT_NE(bad.log.find("/Plugins/EngineLoad200.pluginfo'"), std::string::npos) << bad.log;
}

// Torque rows of an engine FMU's plug-in info file short of entries, with a word or one too
// many, or holding NaN: each ends the start naming the row, the key and the file. A row with a
// comment behind its two numbers is a row of two numbers.
TEST(FMUEngineBrakeBadInput, ATorqueRowThatIsNotASpeedAndATorqueEndsTheStartNamingIt)
{
    const char *const Info = "Plugins/EngineLoad200.pluginfo";
    const struct {
        const char *from, *to;
        std::string message;
    } cases[] = {
        {"\t8000 200\n", "\t8000\n",
         "Row 2 '8000' holds 1 number, not 2 (speed [rpm], torque [Nm]), key 'PowerTrain.Engine.TrqFull', file '"},
        {"PowerTrain.Engine.TrqDrag:\n\t0 0\n", "PowerTrain.Engine.TrqDrag:\n\t0\n",
         "Row 1 '0' holds 1 number, not 2 (speed [rpm], torque [Nm]), key 'PowerTrain.Engine.TrqDrag', file '"},
        {"\t8000 200\n", "\t8000 200 7\n",
         "Row 2 '8000 200 7' holds 3 numbers, not 2 (speed [rpm], torque [Nm]), key 'PowerTrain.Engine.TrqFull', file '"},
        {"\t8000 200\n", "\t8000 much\n",
         "Row 2 '8000 much' holds a word that is no number, not 2 numbers (speed [rpm], torque [Nm]), key "
         "'PowerTrain.Engine.TrqFull', file '"},
        {"\t8000 200\n", "\t8000 nan\n",
         "Value 'nan' of row 2, column 2 is no number, key 'PowerTrain.Engine.TrqFull', file '"},
    };
    int n = 0;
    for (const auto &k : cases) {
        SCOPED_TRACE(k.to);
        const ExampleRun r = runExampleEveryCycle(("vtx-fmuengine-row" + std::to_string(n++)).c_str(), "FMUEngineBrake",
                                                  replaceInProjectFile(Info, k.from, k.to));
        EXPECT_FALSE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.log;
        const size_t at = r.log.find(k.message);
        ASSERT_NE(at, std::string::npos) << r.log;
        EXPECT_NE(r.log.find("/Plugins/EngineLoad200.pluginfo'", at), std::string::npos) << r.log;
        EXPECT_TRUE(r.result["Time"].empty()) << "no cycle ran";
    }
    const ExampleRun commented = runExampleEveryCycle("vtx-fmuengine-rowcomment", "FMUEngineBrake",
        replaceInProjectFile(Info, "\t8000 200\n", "\t8000 200 # full load up to the top speed\n"));
    EXPECT_TRUE(WIFEXITED(commented.status) && WEXITSTATUS(commented.status) == 0) << commented.log;
    EXPECT_EQ(commented.log.find("ERROR"), std::string::npos) << commented.log;
}

} // namespace
