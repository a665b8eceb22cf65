// Tests of the buffers: engagement at each stop's length (converted from the wheel travel by
// the axle kinematics) for "Hookean", "ParallelHookean" and "SerialHookean", the combination of
// two stops worked out by hand, the substitute stops of a buffer and of the buffer system and
// what the static equilibrium makes of them, and the system front end with "NotUsed".
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/vehicle/susp/SuspFrcKinds_TestUtil.h"

#include <cmath>

namespace {

using BufferTest = SuspFrcKindsTest;

double bufferForce(tSuspMod *m, double l)
{
    tSusp_FrcElIF &fif = m->FrcEl.Wheel->Buffer.IF;
    fif.length = l;
    EXPECT_EQ(Susp_Buffer_Calc(0.001, m), 0);
    return fif.Force;
}

// The test kinematics engage a stop given at wheel travel tz0 at buffer length 0.30 - tz0.
TEST_F(BufferTest, HookeanEngagesBeyondEachStopsLength)
{
    set("SuspF.Buffer.Kind", "Hookean");
    set("SuspF.Buf_Push", "1e5");
    set("SuspF.Buf_Push.tz0", "0.05"); // engages at 0.25 m
    set("SuspF.Buf_Pull", "\n0 0\n0.01 500\n0.02 2000");
    set("SuspF.Buf_Pull.Amplify", "2");
    set("SuspF.Buf_Pull.tz0", "-0.08"); // engages at 0.38 m
    ASSERT_EQ(Susp_Buffer_New(inf, mod(0)), 0);
    auto *b = static_cast<tSusp_HookeanBuffer *>(wheel(0)->Buffer.Ops.handle);
    EXPECT_NEAR(b->Buf_Push.l0, 0.25, 1e-12);
    EXPECT_NEAR(b->Buf_Pull.l0, 0.38, 1e-12);
    const struct {
        double l, force;
    } cases[] = {
        {0.25, 0.0},                        // at the push stop's length: not yet engaged
        {0.249, 100.0},                     // 1 mm into the push stop
        {0.24, 1000.0},                     //
        {0.30, 0.0},                        // free travel
        {0.38, 0.0},                        // at the pull stop's length
        {0.385, -2 * 250.0},                // 5 mm into the pull stop (first segment)
        {0.395, -2 * (500 + 0.5 * 1500.0)}, // second segment
    };
    for (const auto &c : cases) EXPECT_NEAR(bufferForce(mod(0), c.l), c.force, 1e-3) << c.l;
    // The mirror wheel reads the same axle keys with its own kinematics.
    ASSERT_EQ(Susp_Buffer_New(inf, mod(1)), 0);
    EXPECT_NEAR(bufferForce(mod(1), 0.24), 1000.0, 1e-6);
}

TEST_F(BufferTest, WithoutStopsNoForce)
{
    for (const char *kind : {"Hookean", "ParallelHookean", "SerialHookean"}) {
        set("SuspF.Buffer.Kind", kind);
        ASSERT_EQ(Susp_Buffer_New(inf, mod(0)), 0) << kind;
        for (double l : {-1.0, 0.0, 0.3, 5.0}) EXPECT_EQ(bufferForce(mod(0), l), 0.0) << kind;
        Susp_Buffer_Delete(mod(0));
    }
}

TEST_F(BufferTest, CalcAllocatesNothing)
{
    set("SuspF.Buffer.Kind", "ParallelHookean");
    set("SuspF.Buf_Push", "\n0 0\n0.01 1000\n0.02 4000");
    set("SuspF.Buf_Push.tz0", "0.05");
    set("SuspF.Buf_Push.1", "1e5");
    set("SuspF.Buf_Push.1.tz0", "0.06");
    ASSERT_EQ(Susp_Buffer_New(inf, mod(0)), 0);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 100; i++) bufferForce(mod(0), 0.2 + 0.001 * i);
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs, 0);
}

// Two stops of one side combined by the kind; forces worked out by hand at buffer lengths.
struct tCombCase {
    const char *name;
    const char *kind;
    const char *a, *aAmplify, *aTz0; // first stop (Buf_Push or Buf_Pull)
    const char *b, *bTz0;            // second stop (".1")
    bool pull;
    double l0;                                 // engagement length of the result
    std::vector<std::pair<double, double>> at; // (length, force)
};

class BufferCombTest : public BufferTest, public ::testing::WithParamInterface<tCombCase> {};

TEST_P(BufferCombTest, CombinedStopActsAsBothTogether)
{
    const tCombCase &c = GetParam();
    const std::string side = c.pull ? "SuspF.Buf_Pull" : "SuspF.Buf_Push";
    set("SuspF.Buffer.Kind", c.kind);
    set(side.c_str(), c.a);
    set((side + ".Amplify").c_str(), c.aAmplify);
    set((side + ".tz0").c_str(), c.aTz0);
    set((side + ".1").c_str(), c.b);
    set((side + ".1.tz0").c_str(), c.bTz0);
    ASSERT_EQ(Susp_Buffer_New(inf, mod(0)), 0);
    auto *b = static_cast<tSusp_HookeanBuffer *>(wheel(0)->Buffer.Ops.handle);
    const tSusp_FrcElMap &r = c.pull ? b->Buf_Pull : b->Buf_Push;
    EXPECT_NEAR(r.l0, c.l0, 1e-12);
    EXPECT_EQ((c.pull ? b->Buf_Push : b->Buf_Pull).l0, c.pull ? -1e99 : 1e99);
    for (auto [l, f] : c.at) EXPECT_NEAR(bufferForce(mod(0), l), f, 1e-6 * (1 + std::fabs(f))) << l;
}

// kA kB / (kA + kB) for 1e5 and 2e5 N/m.
constexpr double kSer12 = 1e5 * 2e5 / 3e5;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Stops, BufferCombTest,
    ::testing::Values(
        tCombCase{"SerialEqualConstants", "SerialHookean", "1e5", "1", "0.05", "1e5", "0.05",
                  false, 0.25, {{0.25, 0.0}, {0.24, 5e4 * 0.01}}},
        tCombCase{"ParallelEqualConstants", "ParallelHookean", "1e5", "1", "0.05", "1e5", "0.05",
                  false, 0.25, {{0.24, 2e5 * 0.01}}},
        tCombCase{"SerialWithAZeroStop", "SerialHookean", "1e5", "2", "0.05", "0", "0.05", false,
                  0.25, {{0.24, 2e5 * 0.01}}},
        tCombCase{"ParallelWithAZeroStop", "ParallelHookean", "0", "1", "0.05", "3e4", "0.05",
                  false, 0.25, {{0.24, 3e4 * 0.01}}},
        tCombCase{"AmplifyZeroIsReplacedByTheOther", "SerialHookean", "1e5", "0", "0.0", "3e4",
                  "0.05", false, 0.25, {{0.26, 0.0}, {0.24, 3e4 * 0.01}}},
        // Engaging at 0.30 and 0.28 m: the second adds force after 0.02 m of deflection.
        tCombCase{"ParallelPushDifferentLengths", "ParallelHookean", "1e5", "1", "0.0", "2e5",
                  "0.02", false, 0.30,
                  {{0.30, 0.0}, {0.29, 1e5 * 0.01}, {0.28, 1e5 * 0.02},
                   {0.27, 1e5 * 0.03 + 2e5 * 0.01}}},
        tCombCase{"ParallelPushSecondEngagesFirst", "ParallelHookean", "1e5", "1", "0.02", "2e5",
                  "0.0", false, 0.30, {{0.29, 2e5 * 0.01}, {0.27, 2e5 * 0.03 + 1e5 * 0.01}}},
        // Pull stops at 0.35 and 0.37 m: the earlier one alone up to 0.37 m.
        tCombCase{"ParallelPullDifferentLengths", "ParallelHookean", "1e5", "1", "-0.05", "1e5",
                  "-0.07", true, 0.35,
                  {{0.35, 0.0}, {0.36, -1e5 * 0.01}, {0.38, -(1e5 * 0.03 + 1e5 * 0.01)}}},
        // In series the result engages with the first stop, whatever the second's length.
        tCombCase{"SerialDifferentLengths", "SerialHookean", "1e5", "1", "0.0", "2e5", "0.02",
                  false, 0.30, {{0.30, 0.0}, {0.29, kSer12 * 0.01}, {0.25, kSer12 * 0.05}}},
        // A table (amplified) in parallel with a constant, equal lengths: forces add.
        tCombCase{"ParallelTableAndConstant", "ParallelHookean", "\n0 0\n0.01 1000\n0.02 4000",
                  "1.5", "0.05", "1e5", "0.05", false, 0.25,
                  {{0.245, 1.5 * 500 + 500}, {0.235, 1.5 * 2500 + 1500}}},
        // Two tables in series: deflections add at equal force (1000 N: 0.01 + 0.02 m).
        tCombCase{"SerialTables", "SerialHookean", "\n0 0\n0.01 1000\n0.02 3000", "1", "0.05",
                  "\n0 0\n0.02 1000\n0.03 3000", "0.05", false, 0.25,
                  {{0.25 - 0.03, 1000.0}, {0.25 - 0.05, 3000.0}, {0.25 - 0.015, 500.0}}}),
    [](const ::testing::TestParamInfo<tCombCase> &i) { return std::string(i.param.name); });
// clang-format on

TEST_F(BufferTest, CombinationOfConstantsByHand)
{
    tSusp_FrcElMap a{}, b{}, r{};
    a.Value = 1e5;
    a.Amplify = 1;
    a.l0 = 0.2;
    b = a;
    ASSERT_EQ(SuspMod_FrcEL_CombineBuf(&r, &a, &b, 1, 0, "k"), 0);
    EXPECT_EQ(r.Kind, 0);
    EXPECT_EQ(r.Value, 5e4);
    EXPECT_EQ(r.Amplify, 1.0);
    EXPECT_EQ(r.l0, 0.2);
    ASSERT_EQ(SuspMod_FrcEL_CombineBuf(&r, &a, &b, 0, 0, "k"), 0);
    EXPECT_EQ(r.Value, 2e5);
    b.Value = 0;
    a.Amplify = 3;
    for (int serial : {0, 1}) {
        ASSERT_EQ(SuspMod_FrcEL_CombineBuf(&r, &a, &b, serial, 1, "k"), 0);
        EXPECT_EQ(r.Value, 3e5) << serial;
    }
}

TEST_F(BufferTest, SecondStopIsMandatoryForCombinedKinds)
{
    set("SuspF.Buffer.Kind", "ParallelHookean");
    set("SuspF.Buf_Push", "1e5");
    set("SuspF.Buf_Push.tz0", "0.05");
    EXPECT_EQ(Susp_Buffer_New(inf, mod(0)), -1);
    const std::vector<std::string> e = errors();
    ASSERT_FALSE(e.empty());
    EXPECT_NE(e[0].find("SuspF.Buf_Push.1"), std::string::npos) << e[0];
    EXPECT_EQ(wheel(0)->Buffer.Ops.handle, nullptr);
}

TEST_F(BufferTest, ParameterErrorsNameTheirKey)
{
    const struct {
        const char *key, *value, *error;
    } cases[] = {
        {"SuspF.Buf_Push", "-2", "Negative stiffness is set for 'SuspF.Buf_Push': -2, file ''"},
        {"SuspF.Buf_Pull.Amplify", "-2", "Negative amplification is set for 'SuspF.Buf_Pull': -2, key 'SuspF.Buf_Pull.Amplify', file ''"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        set("SuspF.Buffer.Kind", "Hookean");
        set("SuspF.Buf_Push", "1e5");
        set("SuspF.Buf_Push.tz0", "0.05");
        set("SuspF.Buf_Pull", "1e5");
        set("SuspF.Buf_Pull.tz0", "-0.05");
        set(c.key, c.value);
        EXPECT_EQ(Susp_Buffer_New(inf, mod(0)), -1);
        EXPECT_EQ(errors(), std::vector<std::string>{c.error});
        InfoDelKey(inf, "SuspF.Buf_Pull.Amplify");
    }
    // A stop without its travel: the reader reports the key and the kind is not created.
    set("SuspF.Buf_Push", "1e5");
    InfoDelKey(inf, "SuspF.Buf_Push.tz0");
    EXPECT_EQ(Susp_Buffer_New(inf, mod(0)), -1);
    const std::vector<std::string> e = errors();
    ASSERT_FALSE(e.empty());
    EXPECT_NE(e[0].find("SuspF.Buf_Push.tz0"), std::string::npos) << e[0];
}

// ---- substitute stops ----

TEST_F(BufferTest, SubstituteStopsAndTheirStartConditionForce)
{
    set("SuspF.Buffer.Kind", "Hookean");
    ASSERT_EQ(Susp_Buffer_New(inf, mod(0)), 0);
    tSusp_BufferCfgIF *cfg = &wheel(0)->Buffer.CfgIF;
    set("SuspF.Buffer.SubstModel.Active", "1");
    set("SuspF.Buffer.SubstModel.Push", "2e5");
    set("SuspF.Buffer.SubstModel.Push.tz0", "0.06"); // 0.24 m
    set("SuspF.Buffer.SubstModel.Pull", "1e5");
    set("SuspF.Buffer.SubstModel.Pull.tz0", "-0.10"); // 0.40 m
    ASSERT_EQ(Susp_Buffer_GetCfgOutIF(inf, cfg, "Hookean"), 0);
    EXPECT_EQ(cfg->SubstModel.Push.Active, 1);
    EXPECT_EQ(cfg->SubstModel.Pull.Active, 1);
    EXPECT_NEAR(cfg->SubstModel.Push.Spring.l0, 0.24, 1e-12);
    EXPECT_NEAR(cfg->SubstModel.Pull.Spring.l0, 0.40, 1e-12);

    // The start conditions copy them; the preparation phases then see these stops.
    tSusp_StartCondSubst *sc = &wheel(0)->SC;
    sc->Buffer.Active = 1;
    init_FrcEl_StartCond(&sc->Buffer.Push, &cfg->SubstModel.Push.Spring);
    init_FrcEl_StartCond(&sc->Buffer.Pull, &cfg->SubstModel.Pull.Spring);
    for (auto [l, f] : {std::pair{0.23, 2000.0}, {0.24, 0.0}, {0.32, 0.0}, {0.41, -1000.0}}) {
        mod(0)->FrcEl.Buffer.l = l;
        Susp_FrcEl_SubstModels_Calc(mod(0));
        EXPECT_NEAR(mod(0)->FrcEl.Buffer.Frc, f, 1e-6) << l;
    }
    sc->Buffer = {};
}

TEST_F(BufferTest, SubstituteCases)
{
    set("SuspF.Buffer.Kind", "Hookean");
    ASSERT_EQ(Susp_Buffer_New(inf, mod(0)), 0);
    tSusp_BufferCfgIF *cfg = &wheel(0)->Buffer.CfgIF;
    // Time invariant without a switch: nothing read.
    set("SuspF.Buffer.TimeInvariant", "1");
    EXPECT_EQ(Susp_Buffer_GetCfgOutIF(inf, cfg, "Hookean"), 0);
    EXPECT_EQ(cfg->SubstModel.Push.Active, 0);
    EXPECT_EQ(cfg->SubstModel.Pull.Active, 0);
    // "VK4SL" reads both stops; a missing travel deletes the wheel's buffer.
    set("SuspF.Buffer.SubstModel.Push", "2e5");
    set("SuspF.Buffer.SubstModel.Pull", "1e5");
    set("SuspF.Buffer.SubstModel.Pull.tz0", "-0.10");
    EXPECT_EQ(Susp_Buffer_GetCfgOutIF(inf, cfg, "VK4SL"), -1);
    EXPECT_EQ(errors(),
              std::vector<std::string>{"Missing entry: SuspF.Buffer.SubstModel.Push.tz0, file ''"});
    EXPECT_EQ(wheel(0)->Buffer.Ops.handle, nullptr);
    // Without the time-invariance key and without a switch the buffer is deleted too.
    ASSERT_EQ(Susp_Buffer_New(inf, mod(0)), 0);
    InfoDelKey(inf, "SuspF.Buffer.TimeInvariant");
    EXPECT_EQ(Susp_Buffer_GetCfgOutIF(inf, cfg, "Hookean"), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"Missing entry: SuspF.Buffer.TimeInvariant, file ''"});
    EXPECT_EQ(wheel(0)->Buffer.Ops.handle, nullptr);
}

// ---- buffer system ----

class BufferSystemTest : public BufferTest {
  protected:
    void SetUp() override
    {
        BufferTest::SetUp();
        nWheels = car.nWheels;
        // The car's system record is this one: a failed substitute read deletes it.
        savedSystems = Susp_CarSystems;
        Susp_CarSystems.BufferSystem = &sys;
        car.nWheels = 4;
    }
    void TearDown() override
    {
        Susp_BufferSystem_Delete(&sys);
        Susp_CarSystems = savedSystems;
        car.nWheels = nWheels;
        BufferTest::TearDown();
    }
    tSusp_BufferSystem sys{};
    int nWheels = 0;
    tSusp_VhclSystems savedSystems{};
};

TEST_F(BufferSystemTest, NotUsedAndDummy)
{
    ASSERT_EQ(Susp_BufferSystem_New(inf, &sys, 1, 0), 0);
    EXPECT_EQ(sys.Bufs.Active, 0);
    EXPECT_EQ(Susp_BufferSystem_Calc(&sys, 0.001), 0);
    set("Susp.BufferSystem.Kind", "Dummy");
    ASSERT_EQ(Susp_BufferSystem_New(inf, &sys, 3, 0), 0);
    EXPECT_EQ(sys.Bufs.Active, 1);
    EXPECT_EQ(sys.Bufs.nCtrlOutOpt, 16);
    set("Susp.BufferSystem.Kind", "Dummy");
    EXPECT_EQ(Susp_BufferSystem_New(inf, &sys, 5, 0), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"Unknown tVhclClass_Id  5 in BufferSystem."});
}

TEST_F(BufferSystemTest, SubstituteStopsOfEveryWheel)
{
    set("Susp.BufferSystem.Kind", "Dummy");
    ASSERT_EQ(Susp_BufferSystem_New(inf, &sys, 1, 0), 0);
    const char *id[] = {"FL", "FR", "RL", "RR"};
    for (int i = 0; i < 4; i++) {
        const std::string base = std::string("Susp.BufferSystem.SubstModel.") + id[i];
        set((base + ".Push").c_str(), "1e5");
        set((base + ".Push.tz0").c_str(), std::to_string(0.01 * (i + 1)).c_str());
        set((base + ".Pull").c_str(), "2e5");
        set((base + ".Pull.tz0").c_str(), std::to_string(-0.02 * (i + 1)).c_str());
    }
    ASSERT_EQ(Susp_BufferSystem_GetCfgOutIF(inf, &sys.CfgIF, "VK4SL"), 0);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(id[i]);
        EXPECT_EQ(sys.CfgIF.SubstModelPush[i].Active, 1);
        EXPECT_EQ(sys.CfgIF.SubstModelPull[i].Active, 1);
        EXPECT_NEAR(sys.CfgIF.SubstModelPush[i].Spring.l0, 0.30 - 0.01 * (i + 1), 1e-12);
        EXPECT_NEAR(sys.CfgIF.SubstModelPull[i].Spring.l0, 0.30 + 0.02 * (i + 1), 1e-12);
        EXPECT_EQ(sys.CfgIF.SubstModelPull[i].Spring.Value, 2e5);
    }
    EXPECT_EQ(sys.CfgIF.SubstModelPush[4].Active, 0);
}

TEST_F(BufferSystemTest, MissingSubstituteDeletesTheSystem)
{
    set("Susp.BufferSystem.Kind", "Dummy");
    ASSERT_EQ(Susp_BufferSystem_New(inf, &sys, 1, 0), 0);
    set("Susp.BufferSystem.SubstModel.Active", "1");
    set("Susp.BufferSystem.SubstModel.FL.Push", "1e5");
    set("Susp.BufferSystem.SubstModel.FL.Push.tz0", "0.01");
    set("Susp.BufferSystem.SubstModel.FL.Pull", "1e5");
    EXPECT_EQ(Susp_BufferSystem_GetCfgOutIF(inf, &sys.CfgIF, "Dummy"), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "Missing entry: Susp.BufferSystem.SubstModel.FL.Pull.tz0, file ''"});
    EXPECT_EQ(sys.Bufs.Active, 0);
    EXPECT_EQ(sys.CfgIF.SubstModelPush[0].Spring.Value, 0.0);
}

TEST(BufferRegistration, EveryKindOfBothClassesIsRegistered)
{
    ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
    Model_Init();
    ASSERT_EQ(Susp_FrcEl_Register(), 0);
    for (const char *k : {"Dummy", "Hookean", "ParallelHookean", "SerialHookean"})
        EXPECT_NE(Model_Lookup(ModelClass_Susp_Buffer, k), nullptr) << k;
    EXPECT_NE(Model_Lookup(ModelClass_Susp_BufferSystem, "Dummy"), nullptr);
    Model_Cleanup();
    LogEmpty();
    LogCleanup();
}

} // namespace
