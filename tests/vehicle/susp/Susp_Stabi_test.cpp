// Tests of the stabilizers: the kind "Hookean" against forces worked out by hand (opposite on
// both sides, zero for equal lengths), its control vectors, the substitute of an axle's
// stabilizer and of the stabilizer system per axle and what the static equilibrium makes of
// them, and the system front end with "NotUsed".
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/vehicle/susp/SuspFrcKinds_TestUtil.h"

#include <cmath>

namespace {

using StabiTest = SuspFrcKindsTest;

// (left length, right length) => forces of the axle's stabilizer held by the left wheel.
std::pair<double, double> stabiForces(tSuspMod *left, double lL, double lR)
{
    tSusp_StabiIF &sif = left->FrcEl.Wheel->Stabi.IF;
    sif.L.length = lL;
    sif.R.length = lR;
    EXPECT_EQ(Susp_Stabi_Calc(0.001, left), 0);
    return {sif.L.Force, sif.R.Force};
}

TEST_F(StabiTest, HookeanConstantActsOppositeOnBothSides)
{
    set("SuspF.Stabi.Kind", "Hookean");
    set("SuspF.Stabi", "20000");
    ASSERT_EQ(Susp_Stabi_New(inf, mod(0)), 0);
    const struct {
        double lL, lR, fL;
    } cases[] = {
        {0.30, 0.32, 400.0},  // right side longer by 2 cm
        {0.32, 0.30, -400.0}, // mirrored
        {0.31, 0.31, 0.0},    // equal lengths
        {0.0, 0.0, 0.0},
    };
    for (const auto &c : cases) {
        auto [fL, fR] = stabiForces(mod(0), c.lL, c.lR);
        EXPECT_NEAR(fL, c.fL, 1e-9) << c.lL << " " << c.lR;
        EXPECT_EQ(fR, -fL);
    }
}

TEST_F(StabiTest, HookeanTableFollowsTheLengthDifference)
{
    set("SuspR.Stabi.Kind", "Hookean");
    set("SuspR.Stabi", "\n-0.1 -2000\n0 0\n0.05 1500\n0.1 2000");
    set("SuspR.Stabi.Amplify", "0.5");
    ASSERT_EQ(Susp_Stabi_New(inf, mod(2)), 0);
    const struct {
        double lL, lR, fL;
    } cases[] = {
        {0.20, 0.25, 0.5 * 1500},                  // difference 0.05
        {0.20, 0.275, 0.5 * 1750},                 // 0.075, second segment
        {0.25, 0.20, 0.5 * -1000},                 // -0.05: first segment of the table
        {0.25, 0.25, 0.0},                         // equal lengths: zero whatever the table
        {0.10, 0.25, 0.5 * (2000 + 0.05 * 10000)}, // beyond the table: last slope continued
    };
    for (const auto &c : cases) {
        auto [fL, fR] = stabiForces(mod(2), c.lL, c.lR);
        EXPECT_NEAR(fL, c.fL, 1e-3) << c.lL << " " << c.lR; // tables hold floats
        EXPECT_EQ(fR, -fL);
    }
}

TEST_F(StabiTest, ControlVectorsHaveAtLeastEightUnsetEntries)
{
    set("SuspF.Stabi.Kind", "Hookean");
    set("SuspF.Stabi", "20000");
    set("SuspF.Stabi.nCtrlInOpt", "4");
    set("SuspF.Stabi.nCtrlOutOpt", "10");
    ASSERT_EQ(Susp_Stabi_New(inf, mod(0)), 0);
    const tSusp_Stabi &s = wheel(0)->Stabi;
    ASSERT_EQ(s.Bufs.nCtrlInOpt, 8);
    ASSERT_EQ(s.Bufs.nCtrlOutOpt, 10);
    for (int i = 0; i < 8; i++) EXPECT_EQ(s.IF.CtrlInOpt[i], -99999.0);
    for (int i = 0; i < 10; i++) EXPECT_EQ(s.IF.CtrlOutOpt[i], -99999.0);
    EXPECT_EQ(s.IF.L.CtrlIn, -99999.0);
    EXPECT_EQ(s.IF.R.CtrlIn, -99999.0);
    EXPECT_EQ(s.IF.CfgIF, &s.CfgIF);
}

TEST_F(StabiTest, CalcAllocatesNothing)
{
    set("SuspF.Stabi.Kind", "Hookean");
    set("SuspF.Stabi", "\n0 0\n0.1 2000");
    ASSERT_EQ(Susp_Stabi_New(inf, mod(0)), 0);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 100; i++) stabiForces(mod(0), 0.3, 0.3 + 0.001 * i);
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs, 0);
}

TEST_F(StabiTest, ParameterErrorsNameTheirKey)
{
    const struct {
        const char *value, *error;
    } cases[] = {
        {"-100", "Negative stiffness is set for 'SuspF.Stabi': -100, file ''"},
        {"\n0 0\n0.1 -10",
         "Characteristic 'SuspF.Stabi' with negative stiffness dF/-dl(0.0)=-100 N/m), file ''"},
    };
    set("SuspF.Stabi.Kind", "Hookean");
    for (const auto &c : cases) {
        set("SuspF.Stabi", c.value);
        EXPECT_EQ(Susp_Stabi_New(inf, mod(0)), -1);
        EXPECT_EQ(errors(), std::vector<std::string>{c.error});
        EXPECT_EQ(wheel(0)->Stabi.Ops.handle, nullptr);
    }
    set("SuspF.Stabi.Kind", "Torsion");
    EXPECT_EQ(Susp_Stabi_New(inf, mod(0)), -1);
    const std::vector<std::string> e = errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].rfind("SuspF.Stabi: Unknown kind 'Torsion', version ", 0), 0u) << e[0];
}

// ---- substitutes ----

TEST_F(StabiTest, SubstituteCases)
{
    set("SuspF.Stabi.Kind", "Hookean");
    set("SuspF.Stabi", "20000");
    ASSERT_EQ(Susp_Stabi_New(inf, mod(0)), 0);
    tSusp_StabiCfgIF *cfg = &wheel(0)->Stabi.CfgIF;
    set("SuspF.Stabi.TimeInvariant", "1");
    set("SuspF.Stabi.SubstModel", "15000");
    EXPECT_EQ(Susp_Stabi_GetCfgOutIF(inf, cfg, "Hookean"), 0);
    EXPECT_EQ(cfg->SubstModel.Active, 0);
    EXPECT_EQ(cfg->SubstModel.Spring.Value, 0.0);

    set("SuspF.Stabi.TimeInvariant", "0");
    EXPECT_EQ(Susp_Stabi_GetCfgOutIF(inf, cfg, "Hookean"), 0);
    EXPECT_EQ(cfg->SubstModel.Active, 1);
    EXPECT_EQ(cfg->SubstModel.Spring.Value, 15000.0);

    // The start conditions copy it for the left wheel; the preparation phases then give the
    // left wheel F(right - left) and the right wheel the opposite.
    tSusp_StartCondSubst *sc = &wheel(0)->SC;
    sc->Stabi.Active = 1;
    init_FrcEl_StartCond(&sc->Stabi.m, &cfg->SubstModel.Spring);
    mod(0)->FrcEl.Stabi.l = 0.20;
    mod(1)->FrcEl.Stabi.l = 0.23;
    Susp_FrcEl_SubstModels_Calc(mod(0));
    EXPECT_NEAR(mod(0)->FrcEl.Stabi.Frc, 450.0, 1e-9);
    EXPECT_NEAR(mod(1)->FrcEl.Stabi.Frc, -450.0, 1e-9);
    sc->Stabi = {};

    // A failed substitute deletes the axle's stabilizer.
    InfoDelKey(inf, "SuspF.Stabi.TimeInvariant");
    cfg->SubstModel = {};
    EXPECT_EQ(Susp_Stabi_GetCfgOutIF(inf, cfg, "Hookean"), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"Missing entry: SuspF.Stabi.TimeInvariant, file ''"});
    EXPECT_EQ(wheel(0)->Stabi.Ops.handle, nullptr);
}

TEST_F(StabiTest, Vk4slAndPresetSwitchReadTheSubstitute)
{
    tSusp_StabiCfgIF cfg{};
    set("SuspF.Stabi.SubstModel", "\n0 0\n0.1 1000");
    ASSERT_EQ(Susp_Stabi_GetCfgOutIF(inf, &cfg, "VK4SL"), 0);
    EXPECT_EQ(cfg.SubstModel.Active, 1);
    EXPECT_EQ(cfg.SubstModel.Spring.Kind, 1);
    Susp_FrcEl_CfgFree(&cfg);
    // An FMU's description presets the switch and names its keys with "Susp".
    cfg = {};
    cfg.SubstModel.Active = 1;
    set("Susp.Stabi.SubstModel", "7000");
    ASSERT_EQ(Susp_Stabi_GetCfgOutIF(inf, &cfg, "MyFmu"), 0);
    EXPECT_EQ(cfg.SubstModel.Spring.Value, 7000.0);
}

// ---- stabilizer system ----

class StabiSystemTest : public StabiTest {
  protected:
    void SetUp() override
    {
        StabiTest::SetUp();
        nWheels = car.nWheels;
        // The car's system record is this one: a failed substitute read deletes it.
        savedSystems = Susp_CarSystems;
        Susp_CarSystems.StabiSystem = &sys;
        car.nWheels = 6;
    }
    void TearDown() override
    {
        Susp_StabiSystem_Delete(&sys);
        Susp_CarSystems = savedSystems;
        car.nWheels = nWheels;
        StabiTest::TearDown();
    }
    tSusp_StabiSystem sys{};
    int nWheels = 0;
    tSusp_VhclSystems savedSystems{};
};

TEST_F(StabiSystemTest, NotUsedAndDummy)
{
    ASSERT_EQ(Susp_StabiSystem_New(inf, &sys, 1, 0), 0);
    EXPECT_EQ(sys.Bufs.Active, 0);
    EXPECT_EQ(Susp_StabiSystem_Calc(&sys, 0.001), 0);
    set("Susp.StabiSystem.Kind", "Dummy");
    ASSERT_EQ(Susp_StabiSystem_New(inf, &sys, 1, 0), 0);
    EXPECT_EQ(sys.Bufs.Active, 1);
    EXPECT_EQ(sys.CfgIF.nWheels, 6);
    EXPECT_EQ(sys.Bufs.nCtrlInOpt, 24);
}

TEST_F(StabiSystemTest, Vk4slReadsTheSubstitutesOfTheVehiclesAxles)
{
    set("Susp.StabiSystem.Kind", "Dummy");
    ASSERT_EQ(Susp_StabiSystem_New(inf, &sys, 1, 0), 0);
    set("Susp.StabiSystem.SubstModel.F", "10000");
    set("Susp.StabiSystem.SubstModel.R", "20000");
    set("Susp.StabiSystem.SubstModel.R2", "\n0 0\n0.1 3000");
    ASSERT_EQ(Susp_StabiSystem_GetCfgOutIF(inf, &sys.CfgIF, "VK4SL"), 0);
    for (int k = 0; k < 3; k++) EXPECT_EQ(sys.CfgIF.SubstModel[k].Active, 1) << k;
    EXPECT_EQ(sys.CfgIF.SubstModel[0].Spring.Value, 10000.0);
    EXPECT_EQ(sys.CfgIF.SubstModel[1].Spring.Value, 20000.0);
    EXPECT_DOUBLE_EQ(SuspMod_FrcEl_Frc(&sys.CfgIF.SubstModel[2].Spring, 0.05), 1500.0);
    EXPECT_EQ(sys.CfgIF.SubstModel[3].Active, 0); // F2: not an axle of this vehicle
}

TEST_F(StabiSystemTest, SubstituteSwitchAndTimeInvariance)
{
    set("Susp.StabiSystem.Kind", "Dummy");
    ASSERT_EQ(Susp_StabiSystem_New(inf, &sys, 1, 0), 0);
    // Time invariant without a switch: nothing read.
    set("Susp.StabiSystem.TimeInvariant", "1");
    ASSERT_EQ(Susp_StabiSystem_GetCfgOutIF(inf, &sys.CfgIF, "Dummy"), 0);
    for (int k = 0; k < 3; k++) EXPECT_EQ(sys.CfgIF.SubstModel[k].Active, 0);
    // Time variant: every axle's substitute is required.
    set("Susp.StabiSystem.TimeInvariant", "0");
    set("Susp.StabiSystem.SubstModel.F", "10000");
    set("Susp.StabiSystem.SubstModel.R", "-5");
    EXPECT_EQ(Susp_StabiSystem_GetCfgOutIF(inf, &sys.CfgIF, "Dummy"), -1);
    EXPECT_EQ(errors(),
              std::vector<std::string>{
                  "Negative stiffness is set for 'Susp.StabiSystem.SubstModel.R': -5, file ''"});
    EXPECT_EQ(sys.Bufs.Active, 0); // the system was deleted
}

TEST_F(StabiSystemTest, UnknownVehicleClass)
{
    set("Susp.StabiSystem.Kind", "Dummy");
    EXPECT_EQ(Susp_StabiSystem_New(inf, &sys, 2, 0), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"Unknown tVhclClass_Id  2 in StabiSystem."});
    // Without wheels an active substitute returns at once.
    tSusp_StabiSystemCfgIF cfg{};
    cfg.VehicleClassId = 2;
    cfg.SubstModel[0].Active = 1;
    EXPECT_EQ(Susp_StabiSystem_GetCfgOutIF(inf, &cfg, "Dummy"), 0);
    EXPECT_EQ(errors(), std::vector<std::string>{"Unknown tVhclClass_Id 2"});
}

TEST(StabiRegistration, EveryKindOfBothClassesIsRegistered)
{
    ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
    Model_Init();
    ASSERT_EQ(Susp_FrcEl_Register(), 0);
    for (const char *k : {"Dummy", "Hookean"})
        EXPECT_NE(Model_Lookup(ModelClass_Susp_Stabi, k), nullptr) << k;
    EXPECT_NE(Model_Lookup(ModelClass_Susp_StabiSystem, "Dummy"), nullptr);
    Model_Cleanup();
    LogEmpty();
    LogCleanup();
}

} // namespace
