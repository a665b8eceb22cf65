// Tests of the brake front end and the kind "Dummy": the kind gives no torque of its own, the
// post step sums wheel-brake, park-brake and external torque per wheel and applies the factors
// of "Brake.Torque.Amplify" (1 where the table has no row).
#include "vehicle/brake/Brake.h"

#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "driver/records/DriverRecords.h"
#include "infofile/Info.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class BrakeTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        savedEnv = Env;
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::start();
        LogOutputHook = [](int errClass, const char *text, int kind) {
            LogCatch::hook(errClass, text, kind);
            return 0;
        };
        Model_Init();
        ASSERT_EQ(Brake_Register(), 0);
        Brake_Init();
        inf = InfoNew();
    }
    void TearDown() override
    {
        InfoDelete(inf);
        Brake_Cleanup();
        Brake_Init();
        Env = savedEnv;
        Model_Cleanup();
        EXPECT_EQ(LogCatch::take(LogKind_Err, true), std::vector<std::string>{})
            << "unexpected errors";
        LogEmpty();
        LogCleanup();
    }

    tInfo *inf = nullptr;
    decltype(Env) savedEnv{};
};

TEST_F(BrakeTest, DummyKindGivesNoTorque)
{
    ASSERT_EQ(InfoSetStr(inf, "Brake.Kind", "Dummy"), 0);
    const tModelClassDesc *d = Model_Lookup(ModelClass_Brake, "Dummy");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Delete, nullptr);
    EXPECT_EQ(d->ParamsChanged, ParamsChanged_IgnoreCheck);
    ASSERT_EQ(Brake_New(inf), 0);
    void *h = Model_OpAs<void *(tInfo *, tBrakeCfgIF *, const char *)>(d->New)(inf, Brake.CfgIF,
                                                                             "Brake.Kind");
    ASSERT_NE(h, nullptr);
    Brake.Pedal = 1.0; // full pedal: still nothing from the kind
    EXPECT_EQ(Model_OpAs<int(void *, tBrake *, double)>(d->Calc)(h, &Brake, 0.001), 0);
    EXPECT_EQ(Brake_CalcPost(0.001), 0);
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(Brake.Trq_WB[i], 0.0);
        EXPECT_EQ(Brake.Trq_tot[i], 0.0);
        EXPECT_EQ(Brake.Trq_DriveSrc_trg[i], -99999.0);
    }
    EXPECT_EQ(Brake_Register(), 0) << "registering the same kind again is no conflict";
}

TEST_F(BrakeTest, TotalTorqueWithFactors)
{
    const char *rows[] = {"2.0", "1.0", "0.5", nullptr}; // wheels 3.. keep 1
    ASSERT_EQ(InfoSetTxt(inf, "Brake.Torque.Amplify", rows), 0);
    ASSERT_EQ(Brake_New(inf), 0);
    Env.Temperature = 280.0;
    struct Case {
        int wheel;
        double wb, pb, ext, tot;
    } cases[] = {
        {0, 0.0, 0.0, 100.0, 200.0}, // external torque on an amplified wheel
        {1, 300.0, 50.0, 0.0, 350.0},
        {2, 300.0, 50.0, 10.0, 180.0},
        {3, 40.0, 0.0, 0.0, 40.0},   // no row: factor 1
        {11, 0.0, 25.0, 0.0, 25.0},
    };
    for (const Case &c : cases) {
        Brake.Trq_WB[c.wheel] = c.wb;
        Brake.Trq_PB[c.wheel] = c.pb;
        Brake.Trq_ext[c.wheel] = c.ext;
    }
    EXPECT_EQ(Brake_Calc(0.001), 0);
    for (const Case &c : cases) EXPECT_DOUBLE_EQ(Brake.Trq_tot[c.wheel], c.tot) << c.wheel;
    EXPECT_EQ(Brake.Trq_tot[4], 0.0);
    EXPECT_EQ(Brake.T_env, 280.0);

    // Deleting the brake forgets the factors.
    Brake_Delete();
    Brake.Trq_ext[0] = 100.0;
    Brake_CalcPost(0.001);
    EXPECT_EQ(Brake.Trq_tot[0], 100.0);
}

} // namespace
