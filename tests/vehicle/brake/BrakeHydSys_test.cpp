// The built-in hydraulic systems behind the kind "Hyd" of the brake front end: chosen by
// "Brake.System.Kind" of the vehicle data set, created with the control unit "HydBasic", their
// static maps published, and a held pedal turned into wheel torques front and rear, with the
// park brake on the rear wheels; the ESP flag of the vehicle follows the system.
#include "tests/vehicle/brake/BrakeFixture_TestUtil.h"
#include "tests/vehicle/brake/BrakeHydESP_TestUtil.h"
#include "tests/vehicle/brake/BrakeHydIPB_TestUtil.h"
#include "vehicle/brake/Brake_HydSys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct SysCase {
    const char *name;
    std::string params;
    int hasESP;
};
void PrintTo(const SysCase &c, std::ostream *os)
{
    *os << c.name;
}

class HydSysKindTest : public BrakeFixture, public ::testing::WithParamInterface<SysCase> {
  protected:
    void SetUp() override
    {
        BrakeFixture::SetUp();
        Brake_HydESP_ResetBooster();
        Brake_Vehicle.HasESP = &hasESP;
    }
    void TearDown() override
    {
        BrakeFixture::TearDown();
        Brake_HydESP_ResetBooster();
    }
    unsigned char hasESP = 7;
};

TEST_P(HydSysKindTest, PedalGivesWheelTorquesThroughTheHydraulicBrake)
{
    const SysCase &c = GetParam();
    ASSERT_EQ(Brake_New(info("Brake.Kind = Hyd\n" + c.params)), 0) << c.name;
    EXPECT_EQ(hasESP, c.hasESP);
    ASSERT_NE(Brake_HydSys_Ped2pMC, nullptr);
    Brake.Pedal = 0.5;
    Brake.Park = 1;
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(Brake_Calc(0.001), 0);
    EXPECT_GT(Brake.HydSys.pMC, 1.0) << c.name;
    EXPECT_GT(Brake.Trq_WB[0], 10.0) << c.name;
    EXPECT_NEAR(Brake.Trq_WB[0], Brake.Trq_WB[1], 1e-6 * Brake.Trq_WB[0]); // left = right
    EXPECT_GT(Brake.Trq_WB[0], Brake.Trq_WB[2]);                          // front > rear
    EXPECT_EQ(Brake.Trq_PB[0], 0);
    EXPECT_GT(Brake.Trq_PB[2], 0);
    for (int w = 0; w < 4; w++)
        EXPECT_DOUBLE_EQ(wheel[w].Trq_Brake, Brake.Trq_tot[w]);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HydSysKindTest,
    ::testing::Values(
        SysCase{"PresDistrib",
                "Brake.System.Kind = PresDistrib\nBrake.System.PedalAct2pMC = 100\n"
                "Brake.System.pWB2Trq:\n\t24.09\n\t24.09\n\t6.90\n\t6.90\n"
                "Brake.System.Park.Torque_max:\n\t0\n\t0\n\t1200\n\t1200\n",
                7},
        SysCase{"HydESP", hydESPParams(), 1}, SysCase{"HydIPB", hydIPBParams(), 0}),
    [](const ::testing::TestParamInfo<SysCase> &i) { return std::string(i.param.name); });

} // namespace
