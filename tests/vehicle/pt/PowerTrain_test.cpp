// Tests of the power train's kind "Dummy": a handle that owns nothing, a Calc that drives
// nothing, and a registration that may be repeated.
#include "vehicle/pt/PowerTrain.h"

#include "core/rt/Log.h"
#include "core/rt/Model.h"

#include <gtest/gtest.h>

namespace {

class PowerTrainTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Model_Init();
        ASSERT_EQ(PowerTrain_Register(), 0);
    }
    void TearDown() override
    {
        Model_Cleanup();
        PowerTrain_Init();
    }
};

TEST_F(PowerTrainTest, DummyKindDrivesNothing)
{
    const tModelClassDesc *d = Model_Lookup(ModelClass_PowerTrain, "Dummy 1");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Delete, nullptr) << "the handle owns nothing";
    EXPECT_EQ(d->PT_ParamsChanged, ParamsChanged_IgnoreCheck);
    auto fnew = Model_OpAs<void *(tInfo *, void *, const char *)>(d->New);
    void *h = fnew(nullptr, nullptr, "PowerTrain.Kind");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(fnew(nullptr, nullptr, "PowerTrain.Kind"), h) << "one object serves every vehicle";
    EXPECT_EQ(Model_OpAs<int(void *, tPowerTrainIF *, double)>(d->Calc)(h, nullptr, 0.001), 0);
    EXPECT_EQ(PowerTrain_Register(), 0) << "registering the same kind again is no conflict";
}

TEST_F(PowerTrainTest, FrontEndWithoutKindIsQuiet)
{
    PowerCalcOn = 1;
    EXPECT_EQ(PowerTrain_Init(), 0);
    EXPECT_EQ(PowerCalcOn, 0);
    EXPECT_EQ(PowerTrain_New(nullptr), 0);
    EXPECT_EQ(PowerTrain_Calc(0.001), 0);
    EXPECT_EQ(PowerFlow_Calc(), 0);
    EXPECT_EQ(PowerTrain_Delete(), 0);
}

// The power-flow terms start at zero with the front end and are zero again after its clean-up.
TEST_F(PowerTrainTest, PowerFlowTermsStartAndEndAtZero)
{
    for (int (*reset)(void) : {PowerTrain_Init, PowerTrain_Cleanup}) {
        PowerDelta.Tire[11].Total = 5;
        PowerDelta.TireTwin[7].LongSlip = -3;
        PowerDelta.Aero.Drag = 1200;
        EXPECT_EQ(reset(), 0);
        EXPECT_EQ(PowerDelta.Tire[11].Total, 0.0);
        EXPECT_EQ(PowerDelta.TireTwin[7].LongSlip, 0.0);
        EXPECT_EQ(PowerDelta.Aero.Drag, 0.0);
    }
}

} // namespace
