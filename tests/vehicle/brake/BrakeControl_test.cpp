// Tests of the hydraulic control units: the valve law of "HydBasic" from the torque error, the
// serial mode's hand-over to regeneration, the reset on a released pedal, each wheel's own
// static curve, its rest outside the state Simulate, the fall-backs without static maps, and
// the refusal of a foreign brake kind.
#include "vehicle/brake/HydBrake.h"

#include "core/num/LM.h"
#include "tests/vehicle/brake/BrakeFixture_TestUtil.h"
#include "vehicle/records/TireNo.h"

#include <gtest/gtest.h>

namespace {

class BrakeControlTest : public BrakeFixture {
  protected:
    void SetUp() override
    {
        BrakeFixture::SetUp();
        const float x[2] = {0.0f, 1.0f}, y[2] = {100.0f, 100.0f}; // 100 Nm at any pedal
        map = LMInit(x, y, 2, 1);
        cfg.BrakeKind = BrakeKind_Hyd;
        cfg.nWheels = 1;
        cfg.Trq_stat[0] = map;
        cu = HydBrakeCU_IFDefault;
        cu.CfgIF = &cfg;
    }
    void TearDown() override
    {
        if (unit != nullptr) Model_OpAs<void(void *)>(desc->Delete)(unit);
        LMDelete(map);
        BrakeFixture::TearDown();
    }
    void *make(const char *kind, const std::string &text)
    {
        desc = Model_Lookup(ModelClass_HydBrakeControl, kind);
        if (desc == nullptr) return nullptr;
        unit = Model_OpAs<void *(tInfo *, tHydBrakeCfgIF *, const char *)>(desc->New)(
            info(text), &cfg, "Brake.Control.Kind");
        return unit;
    }
    int calc(double dt = 0.001)
    {
        return Model_OpAs<int(void *, tHydBrakeCU_IF *, double)>(desc->Calc)(unit, &cu, dt);
    }

    tLinMap *map = nullptr;
    tHydBrakeCfgIF cfg{};
    tHydBrakeCU_IF cu{};
    const tModelClassDesc *desc = nullptr;
    void *unit = nullptr;
};

// With TrqCtrl.p = 1 and no integral part the command u equals the torque error: 100 Nm
// demanded less the friction torque of the last step.
TEST_F(BrakeControlTest, HydBasicValvesFollowTheTorqueError)
{
    ASSERT_NE(make("HydBasic", "Brake.Control.Mode = Parallel\nBrake.Control.TrqCtrl.p = 1\n"
                               "Brake.Control.TrqCtrl.i = 0\n"),
              nullptr);
    const struct {
        double u, inlet, outlet, pump;
    } cases[] = {
        {1.5, 0.0, 0.0, 0.0}, // far too little torque: the inlet command at 0, fully open
        {0.25, 0.75, 0.0, 0.0},
        {-0.4, 1.0, 0.4, 1.0},
        {-3.0, 1.0, 1.0, 1.0},
    };
    for (const auto &c : cases) {
        cu.Pedal = 0.5;
        cu.Trq_Reg_max[0] = 1000.0;
        cu.Trq_WB[0] = 100.0 - c.u;
        ASSERT_EQ(calc(), 0);
        EXPECT_NEAR(cu.Valve[0], c.inlet, 1e-5) << c.u;
        EXPECT_NEAR(cu.Valve[4], c.outlet, 1e-5) << c.u;
        EXPECT_EQ(cu.PumpCtrl, c.pump) << c.u;
        EXPECT_NEAR(cu.Trq_Reg_trg[0], 50.0, 1e-5) << "Ratio 0.5 of 100 Nm";
    }
}

TEST_F(BrakeControlTest, HydBasicSerialLeavesTheBrakingToRegeneration)
{
    ASSERT_NE(make("HydBasic", "Brake.Control.Mode = Serial\nBrake.Control.TrqCtrl.p = 1\n"
                               "Brake.Control.TrqCtrl.i = 1\n"),
              nullptr);
    cu.Pedal = 0.5;
    cu.Trq_Reg_max[0] = 500.0;
    cu.Trq_Reg[0] = 95.0; // within the margin of 10 Nm, no friction torque
    ASSERT_EQ(calc(), 0);
    EXPECT_NEAR(cu.Trq_Reg_trg[0], 100.0, 1e-5) << "Ratio 1: the full static torque";
    EXPECT_EQ(cu.Valve[0], 1.0);
    EXPECT_EQ(cu.Valve[4], 0.0);

    // A released pedal with residual friction torque keeps the error acting until it is gone.
    cu.Pedal = 0.0;
    cu.Trq_Reg[0] = 0.0;
    cu.Trq_WB[0] = 120.0;
    ASSERT_EQ(calc(), 0);
    EXPECT_GT(cu.Valve[4], 0.0);
}

// Each wheel's demand is its own static curve at the pedal, also where two wheels hold equal
// curves in maps of their own (whose value one evaluation may serve) next to a different one:
// Ratio 0.5 of 100, 100, 150 and 100 Nm at half pedal.
TEST_F(BrakeControlTest, HydBasicWheelsTakeTheirOwnStaticCurve)
{
    const float x[2] = {0.0f, 1.0f}, same[2] = {100.0f, 100.0f}, rising[2] = {0.0f, 300.0f};
    tLinMap *copy = LMInit(x, same, 2, 1), *other = LMInit(x, rising, 2, 1);
    cfg.nWheels = 4;
    cfg.Trq_stat[1] = copy;
    cfg.Trq_stat[2] = other;
    cfg.Trq_stat[3] = map;
    ASSERT_NE(make("HydBasic", "Brake.Control.Mode = Parallel\n"), nullptr);
    cu.Pedal = 0.5;
    for (int i = 0; i < 4; i++) cu.Trq_Reg_max[i] = 1000.0;
    ASSERT_EQ(calc(), 0);
    const double expected[4] = {50.0, 50.0, 75.0, 50.0};
    for (int i = 0; i < 4; i++) EXPECT_NEAR(cu.Trq_Reg_trg[i], expected[i], 1e-5) << i;
    cu.Pedal = 1.0;
    ASSERT_EQ(calc(), 0);
    EXPECT_NEAR(cu.Trq_Reg_trg[2], 150.0, 1e-5);
    EXPECT_NEAR(cu.Trq_Reg_trg[1], 50.0, 1e-5);
    Model_OpAs<void(void *)>(desc->Delete)(unit);
    unit = nullptr;
    LMDelete(copy);
    LMDelete(other);
}

TEST_F(BrakeControlTest, HydBasicRestsOutsideSimulate)
{
    ASSERT_NE(make("HydBasic", "Brake.Control.Mode = Parallel\n"), nullptr);
    SimCore.State = SCState_StartSim;
    cu.Pedal = 0.5;
    ASSERT_EQ(calc(), 0);
    EXPECT_EQ(cu.Trq_Reg_trg[0], 0.0);
    EXPECT_EQ(cu.Valve[0], 0.0);
}

TEST_F(BrakeControlTest, HydBasicFallsBackWithoutStaticMaps)
{
    cfg.Trq_stat[0] = nullptr;
    ASSERT_NE(make("HydBasic", "Brake.Control.Mode = Parallel\n"), nullptr);
    EXPECT_EQ(takeReports(),
              std::vector<std::string>{"1: Brake.Control HydBasic: Brake static torque map of "
                                       "wheel 0 is not defined; controller is set to No "
                                       "Regeneration"});
    cu.Pedal = 0.5;
    ASSERT_EQ(calc(), 0);
    EXPECT_EQ(cu.Trq_Reg_trg[0], 0.0) << "no regeneration";

    // The integrated power brake without its pedal-to-pressure map: disabled.
    Model_OpAs<void(void *)>(desc->Delete)(unit);
    unit = nullptr;
    cfg.SysKind = HydSysKind_HydIPB;
    ASSERT_NE(make("HydBasic", ""), nullptr);
    EXPECT_EQ(takeReports().size(), 1u);
    ASSERT_EQ(calc(), 0);
    EXPECT_EQ(cu.p_trg, -99999.0);

    // With the map it commands the pressure and the valves of the power brake.
    Model_OpAs<void(void *)>(desc->Delete)(unit);
    unit = nullptr;
    const float x[2] = {0.0f, 1.0f}, y[2] = {0.0f, 120.0f};
    tLinMap *ped2p = LMInit(x, y, 2, 1);
    cfg.Ped2pMC = ped2p;
    ASSERT_NE(make("HydBasic", ""), nullptr);
    ASSERT_EQ(calc(), 0);
    EXPECT_NEAR(cu.p_trg, 60.0, 1e-4);
    for (int k = 8; k <= 12; k++) EXPECT_EQ(cu.Valve[k], 1.0);
    Model_OpAs<void(void *)>(desc->Delete)(unit);
    unit = nullptr;
    LMDelete(ped2p);
}

// The end of the test run frees the unit; its blending quantities stay in the dictionary for the
// next one and read 0 from then on, none of them the freed unit's buffers.
TEST_F(BrakeControlTest, HydBasicQuantitiesLeaveTheFreedUnit)
{
    ASSERT_NE(make("HydBasic", "Brake.Control.Mode = Parallel\n"), nullptr);
    desc->DeclQuants(unit);
    std::vector<std::string> names;
    for (const char *q : {"regCover_", "desiredTrq_", "dTrq_"})
        names.push_back(std::string("Brake.Hyd.CU.Basic.") + q +
                        Vehicle_TireNo_StrC(cfg.VehicleClassId, 0));
    const std::vector<const void *> vars = entryVars(names);
    Model_OpAs<void(void *)>(desc->Delete)(unit);
    unit = nullptr;
    expectEntriesLeftTheFreed(names, vars);
}

TEST_F(BrakeControlTest, ForeignBrakeKindIsRefused)
{
    cfg.BrakeKind = BrakeKind_Air;
    for (const char *kind : {"HydBasic", "HydHIL"}) {
        EXPECT_EQ(make(kind, ""), nullptr);
        EXPECT_EQ(takeReports(), std::vector<std::string>{
                                     std::string("1: Brake.Control: Wrong Brake kind '2', '") +
                                     kind + "' can only be used with 'HydBrake'"});
    }
}

} // namespace
