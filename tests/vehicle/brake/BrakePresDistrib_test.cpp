// Tests of the pressure distribution system "PresDistrib": one pressure at every wheel, split
// into torques front and rear by the wheels' gains; the response delay and the second-order
// build-up; the static characteristics; the park brake; replayed wheel pressures; bad
// parameters; no allocation per cycle.
#include "core/num/LM.h"
#include "core/rt/Model.h"
#include "vehicle/records/DriverRecords.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/vehicle/brake/BrakeHyd_TestUtil.h"
#include "vehicle/brake/Brake_HydSys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

const char *const Base = "Brake.System.PedalAct2pMC = 100\n"
                         "Brake.System.pWB2Trq:\n\t20\n\t20\n\t10\n\t10\n";

class PresDistribTest : public HydLogFixture {
  protected:
    void SetUp() override
    {
        HydLogFixture::SetUp();
        cfg.nWheels = 4;
        cfg.BrakeKind = BrakeKind_Hyd;
        cfg.BrakeKindName = "Hyd";
    }
    void TearDown() override
    {
        Standard_Delete(pd);
        HydLogFixture::TearDown();
    }
    void *make(const std::string &extra)
    {
        return Standard_New(info(hydParamsWith(Base, extra)), &cfg, "Brake.System.Kind");
    }
    tHydBrakeCfgIF cfg{};
    void *pd = nullptr;
    tHydBrakeSys_IF sys{};
};

// The same pressure at every wheel; torque = gain * pressure, so front : rear = 20 : 10.
TEST_F(PresDistribTest, OnePressureSplitFrontAndRearByTheGains)
{
    ASSERT_NE(pd = make("Brake.System.tBuildUp = 0\n"), nullptr);
    sys.Pedal = 0.4;
    ASSERT_EQ(Standard_Calc(pd, &sys, 0.001), 0);
    // No build-up time: the full pressure in the same cycle, no delay either.
    EXPECT_DOUBLE_EQ(sys.pMC, 40);
    for (int w = 0; w < 4; w++)
        EXPECT_DOUBLE_EQ(sys.pWB[w], 40);
    EXPECT_DOUBLE_EQ(sys.Trq_WB[0], 800);
    EXPECT_DOUBLE_EQ(sys.Trq_WB[1], 800);
    EXPECT_DOUBLE_EQ(sys.Trq_WB[2], 400);
    EXPECT_DOUBLE_EQ(sys.Trq_WB[3], 400);
    EXPECT_DOUBLE_EQ(sys.PedFrc, 120);
}

// Default delay 5 ms, then the filter with T1 = 1.148 * 0.005 * 0.08, T2 = 1.148 * 0.625 * 0.08
// (explicit steps of 1 ms, compared with the same recursion computed here).
TEST_F(PresDistribTest, ResponseDelayThenSecondOrderBuildUp)
{
    ASSERT_NE(pd = make(""), nullptr);
    sys.Pedal = 1;
    const double T1 = 0.0004592, T2 = 0.0574, dt = 0.001;
    double f = 0, r = 0, t = 0;
    bool started = false;
    for (int i = 0; i < 300; i++) {
        Standard_Calc(pd, &sys, dt);
        t = started ? t + dt : 0;
        started = true;
        if (t < 0.005) {
            EXPECT_EQ(sys.pWB[0], 0) << i;
            continue;
        }
        const double f0 = f, r0 = r;
        f = f0 + r0 * dt;
        r = r0 + dt / (T1 * T2 + dt) * (100 - f0 - (T1 + T2) * r0);
        ASSERT_NEAR(sys.pWB[0], f, 1e-9) << i;
        // At 1 ms steps the explicit filter (T1 < dt) overshoots the master cylinder by at
        // most about 0.1 %.
        ASSERT_LE(sys.pWB[0], 100 * 1.002);
        ASSERT_GE(sys.pWB[0], 0);
    }
    EXPECT_NEAR(sys.pWB[0], 100, 2); // close to the source after 0.3 s
}

TEST_F(PresDistribTest, StaticCharacteristicsAndParkBrake)
{
    ASSERT_NE(pd = make(""), nullptr);
    ASSERT_NE(cfg.Ped2pMC, nullptr);
    for (int k = 0; k < 10; k++) {
        const double pedal = k / 9.0;
        EXPECT_NEAR(LMEval(cfg.Ped2pMC, pedal), 100 * pedal, 1e-4);
        EXPECT_NEAR(LMEval(cfg.Trq_stat[0], pedal), 20 * 100 * pedal, 0.01);
        EXPECT_NEAR(LMEval(cfg.Trq_stat[3], pedal), 10 * 100 * pedal, 0.01);
    }
    // After New the filter is at rest.
    Standard_Calc(pd, &sys, 0.001);
    EXPECT_NEAR(sys.pWB[0], 0, 1e-6);
    sys.Park = 1;
    Standard_Calc(pd, &sys, 0.001);
    const double park[4] = {0, 0, 1000, 1000};
    for (int w = 0; w < 4; w++)
        EXPECT_EQ(sys.Trq_PB[w], park[w]);
    EXPECT_EQ(takeWarnings(), std::vector<std::string>{"HydBrakeSystem 'PresDistrib': missing key; using "
                                                        "default values for park brake., key 'Brake.System.Park.Torque_max', file '(memory block)'"});
}

// Without a park-brake table the front wheels of every front axle (FL, FR, FL2, FR2: slots 0, 1,
// 6, 7) hold nothing, all others 1000 Nm at full actuation; here on an eight-wheel truck.
TEST_F(PresDistribTest, DefaultParkBrakeSparesEveryFrontAxle)
{
    cfg.nWheels = 8;
    const char *const eight = "Brake.System.PedalAct2pMC = 100\n"
                              "Brake.System.pWB2Trq:\n\t1\n\t1\n\t1\n\t1\n\t1\n\t1\n\t1\n\t1\n";
    ASSERT_NE(pd = Standard_New(info(eight), &cfg, "Brake.System.Kind"), nullptr);
    takeWarnings(); // the missing table
    sys.Park = 1;
    Standard_Calc(pd, &sys, 0.001);
    const double park[8] = {0, 0, 1000, 1000, 1000, 1000, 0, 0}; // FL FR RL RR RL2 RR2 FL2 FR2
    for (int w = 0; w < 8; w++)
        EXPECT_EQ(sys.Trq_PB[w], park[w]) << w;
}

// A replayed wheel-brake pressure ("pBrakeRL") drives that wheel alone; the others keep the
// filtered master-cylinder pressure.
TEST_F(PresDistribTest, ReplayedWheelPressureReplacesThatWheelsOwn)
{
    const tExtInpIF saved = ExtInp_IF;
    ASSERT_NE(pd = make("Brake.System.tBuildUp = 0\n"), nullptr);
    ExtInp_IF.Slot[ExtInpSlot_pBrakeFL + 2].Active = 1;
    ExtInp_IF.Slot[ExtInpSlot_pBrakeFL + 2].Value = 35.0;
    sys.Pedal = 0.4;
    Standard_Calc(pd, &sys, 0.001);
    ExtInp_IF = saved;
    EXPECT_DOUBLE_EQ(sys.pWB[2], 35);
    EXPECT_DOUBLE_EQ(sys.Trq_WB[2], 350); // 10 Nm/bar
    for (int w : {0, 1, 3})
        EXPECT_DOUBLE_EQ(sys.pWB[w], 40) << w;
    EXPECT_DOUBLE_EQ(sys.Trq_WB[3], 400);
}

TEST_F(PresDistribTest, PedalForceModeAndExternalPressure)
{
    ASSERT_NE(pd = make("Brake.System.pMC_based_on = PedalForce\nBrake.System.PedalForce2pMC = 0.5\n"
                        "Brake.System.Pedal2PedalFrc = 200\nBrake.System.tBuildUp = 0\n"
                        "Brake.System.Park.Torque_max:\n\t1\n\t2\n\t3\n\t4\n"),
              nullptr);
    sys.Pedal = 0.5;
    Standard_Calc(pd, &sys, 0.001);
    EXPECT_DOUBLE_EQ(sys.pMC, 50); // 100 N * 0.5 bar/N
    sys.Use_pMCInput = 1;
    sys.pMC_in = 80;
    Standard_Calc(pd, &sys, 0.001);
    EXPECT_DOUBLE_EQ(sys.pMC, 80);
    EXPECT_DOUBLE_EQ(sys.PedFrc, 100); // still computed
    sys.Park = 0.5;
    Standard_Calc(pd, &sys, 0.001);
    EXPECT_DOUBLE_EQ(sys.Trq_PB[3], 2);
}

TEST_F(PresDistribTest, ShortBuildUpTimeIsCorrectedTo80ms)
{
    ASSERT_NE(pd = make("Brake.System.tBuildUp = 0.05\n"), nullptr);
    EXPECT_EQ(takeWarnings()[0], "HydBrakeSystem 'PresDistrib': build-up time can only be zero or "
                                 "greater than 80ms. Time is corrected to 80ms, key 'Brake.System.tBuildUp', file '(memory block)'");
    void *ref = make("");
    tHydBrakeSys_IF a{}, b{};
    a.Pedal = b.Pedal = 0.7;
    for (int i = 0; i < 100; i++) {
        Standard_Calc(pd, &a, 0.001);
        Standard_Calc(ref, &b, 0.001);
    }
    EXPECT_DOUBLE_EQ(a.pWB[0], b.pWB[0]);
    Standard_Delete(ref);
}

TEST_F(PresDistribTest, BadParametersAreReported)
{
    cfg.BrakeKind = 2;
    EXPECT_EQ(make(""), nullptr);
    EXPECT_EQ(takeErrors(), std::vector<std::string>{"HydBrakeSystem: Wrong Brake kind ''2', "
                                                      "'PresDistrib' can only be used with 'HydBrake'"});
    cfg.BrakeKind = 1;
    EXPECT_EQ(Standard_New(info("Brake.System.PedalAct2pMC = 100\n"), &cfg, "Brake.System.Kind"),
              nullptr);
    std::vector<std::string> errs = takeErrors();
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_NE(errs[0].find("Brake.System.pWB2Trq"), std::string::npos) << errs[0];

    ASSERT_NE(pd = make("Brake.System.pMC_based_on = Pedal\n"), nullptr);
    EXPECT_EQ(takeErrors(), std::vector<std::string>{"Unsupported argument for 'Brake.System.pMC_based_on', file '(memory block)'"});
    sys.Pedal = 1;
    Standard_Calc(pd, &sys, 0.001);
    EXPECT_EQ(sys.pMC, 0); // no pressure from the pedal in that mode
}

// Times and torques no brake has, each named with its key: a build-up time of 0 runs as asked
// (the full pressure in the first cycle, the response time left out) and says so; a time below
// 0 runs with its absolute value, warned; a negative park-brake torque, which would drive the
// wheel it holds, is refused.
TEST_F(PresDistribTest, MeaninglessTimesAndTorquesAreNamedByKey)
{
    const std::string file = "', file '(memory block)'";
    const std::string park = "Brake.System.Park.Torque_max:\n\t0\n\t0\n\t1200\n\t1200\n";
    const struct {
        std::string keys;
        bool made;
        std::string says;
        double pWB; // the wheel pressure after one cycle of 1 ms with the pedal at 0.4 [bar]
    } cases[] = {
        {park + "Brake.System.tBuildUp = 0\n", true,
         "HydBrakeSystem 'PresDistrib': build-up time 0: the wheel pressure follows the master-cylinder "
         "pressure at once, without build-up and without the response time 0.005 s, key 'Brake.System.tBuildUp" +
             file,
         40},
        {park + "Brake.System.tBuildUp = -0.08\n", true,
         "HydBrakeSystem 'PresDistrib': build-up time '-0.08' below 0: its absolute value 0.08 s is used, key "
         "'Brake.System.tBuildUp" +
             file,
         0},
        {park + "Brake.System.tResp = -0.005\n", true,
         "HydBrakeSystem 'PresDistrib': response time '-0.005' below 0: its absolute value 0.005 s is used, key "
         "'Brake.System.tResp" +
             file,
         0},
        {"Brake.System.Park.Torque_max:\n\t0\n\t0\n\t-1200\n\t-1200\n", false,
         "HydBrakeSystem 'PresDistrib': park-brake torque -1200 Nm of row 3 must not be negative, key "
         "'Brake.System.Park.Torque_max" +
             file,
         0},
        {"Brake.System.Park.Torque_max:\n\t0\n\t0\n\tnan\n\t1200\n", false,
         "Value 'nan' of row 3, column 1 is no number, key 'Brake.System.Park.Torque_max" + file, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        pd = make(c.keys);
        const std::vector<std::string> said = c.made ? takeWarnings() : takeErrors();
        EXPECT_EQ(said, std::vector<std::string>{c.says});
        ASSERT_EQ(pd != nullptr, c.made);
        if (pd == nullptr) continue;
        sys = tHydBrakeSys_IF{};
        sys.Pedal = 0.4;
        Standard_Calc(pd, &sys, 0.001);
        EXPECT_DOUBLE_EQ(sys.pWB[0], c.pWB);
        Standard_Delete(pd);
        pd = nullptr;
    }
}

TEST_F(PresDistribTest, NoAllocationPerCycle)
{
    ASSERT_NE(pd = make(""), nullptr);
    if (!testAllocCountingWorks())
        GTEST_SKIP() << "allocation counting not available";
    sys.Pedal = 0.6;
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 500; i++)
        Standard_Calc(pd, &sys, 0.001);
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
}

} // namespace
