// Tests of the brake model check: it finds the wheels' largest torques, ramps the pedal, writes
// its result file with the characteristic times (in a temporary directory), declines when
// switched off and fails on a brake that builds no torque.
#include "vehicle/brake/Brake.h"

#include "core/dict/OutQuantLog.h"
#include "core/rt/SimCore.h"
#include "tests/vehicle/brake/BrakeFixture_TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class BrakeModelCheckTest : public BrakeFixture {
  protected:
    void SetUp() override
    {
        BrakeFixture::SetUp();
        dir = fs::temp_directory_path() /
              ("brake_mc_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        Dir = dir.string();
        Phase = 3;
        Progress = 0;
        Brake_MCHooks.CreateFile = [](const char *name) {
            return OutQuant_CreateFiles((Dir + "/" + name + ".dat").c_str(), "ascii");
        };
        Brake_MCHooks.AppendTRInfo = nullptr;
        Brake_MCHooks.IncrProgress = [](int n) { Progress += n; };
        Brake_MCHooks.SimPhase_Get = []() { return Phase; };
        Brake_MCHooks.SimPhase_Set = [](int p) { Phase = p; };
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        BrakeFixture::TearDown();
    }
    static std::string read(const fs::path &p)
    {
        std::ifstream f(p);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    fs::path dir;
    static inline std::string Dir;
    static inline int Phase = 0, Progress = 0;
};

TEST_F(BrakeModelCheckTest, WritesTheResultFileWithTheCharacteristicTimes)
{
    ASSERT_EQ(Brake_New(info(ExampleHydBrake)), 0);
    tInfo *mc = info("Brake.DoIt = 1\nBrake.OutFName = Check\nBrake.Pedal = 0.5\n"
                     "Brake.IncreaseDt = 0.1\n");
    SimCore.Time = 0.25;
    EXPECT_EQ(Brake_ModelCheck_BeforePre(mc), 0);
    EXPECT_EQ(Phase, 3) << "the car's phase is given back";
    EXPECT_EQ(SimCore.Time, 0.25) << "and the simulation time";
    EXPECT_EQ(Progress, 3);
    ASSERT_TRUE(fs::exists(dir / "Check_FullActivation.dat"));
    const std::string info = read(dir / "Check_FullActivation.dat.info");
    // The pedal starts after 0.2 s at rest and rises by 0.001 / 0.1 = 0.01 per step; the
    // stand-in answers in the same step, so every wheel responds in the activation step
    // (response time 0) and passes 75 % of its largest torque (0.75 x 1204.5 = 903.4 Nm front)
    // at pedal 0.38 (915.4 Nm), the 38th step: 0.037 s after the first.
    EXPECT_NE(info.find("Brake.ActivationTime = 0.20"), std::string::npos) << info;
    EXPECT_NE(info.find("Brake.nAxle = 0"), std::string::npos)
        << "no wheel has a positive response time: " << info;
    EXPECT_NE(info.find("Brake.BuildUpTime.0  = 0.037"), std::string::npos) << info;
    EXPECT_NE(info.find("Brake.BuildUpTime.4  = 0.000000"), std::string::npos) << info;
    const std::string data = read(dir / "Check_FullActivation.dat");
    EXPECT_NE(data.find("Brake.trqGrad_RR4"), std::string::npos);
    EXPECT_EQ(Brake.Pedal, 0.0) << "released at the end";
}

// Not asked for ("Brake.DoIt" 0 or missing, as the progress weights count it): nothing runs.
TEST_F(BrakeModelCheckTest, NotAskedForItTouchesNothing)
{
    ASSERT_EQ(Brake_New(info(ExampleHydBrake)), 0);
    for (const char *text : {"Brake.DoIt = 0\n", "Brake.Pedal = 1\n"}) {
        Brake.Pedal = 0.3;
        EXPECT_EQ(Brake_ModelCheck_BeforePre(info(text)), 1) << text;
        EXPECT_EQ(Brake.Pedal, 0.3);
        EXPECT_EQ(Phase, 3);
        EXPECT_TRUE(fs::is_empty(dir));
    }
}

TEST_F(BrakeModelCheckTest, ABrakeWithoutTorqueFails)
{
    ASSERT_EQ(Brake_New(info("Brake.Kind = Dummy\n")), 0);
    EXPECT_EQ(Brake_ModelCheck_BeforePre(info("Brake.DoIt = 1\n")), -1);
    EXPECT_EQ(Phase, 3);
    EXPECT_TRUE(fs::is_empty(dir));
}

} // namespace
