// Tests of the stepped gear boxes: the shift element moves the ratio linearly over the shift
// time, the constant losses take power away in both directions, bad data fail the gear box's
// creation with the full key, the converter box with an impeller clutch stays integrable
// when nothing upstream brings an inertia, and the friction clutch sticks through its spring.
#include "tests/vehicle/pt/PT_TestUtil.h"

#include "vehicle/pt/transm/PT_GearElems.h"

#include <gtest/gtest.h>

namespace {

// The example car's gear box: six forward gears and one reverse, shift time 300 ms, constant
// efficiencies 0.97 forward and 0.95 backward.
const double Ratio[7] = {0, 3.60, 2.10, 1.45, 1.10, 0.92, 0.80};
const char *const Manual = "PowerTrain.Gearbox.0.Kind = Manual\n"
                           "PowerTrain.Gearbox.0.I_in = 0.005\n"
                           "PowerTrain.Gearbox.0.I_out = 0.01\n"
                           "PowerTrain.Gearbox.0.iForwardGears = 3.60 2.10 1.45 1.10 0.92 0.80\n"
                           "PowerTrain.Gearbox.0.iBackwardGears = -3.40\n"
                           "PowerTrain.Gearbox.0.nFit = 300\n"
                           "PowerTrain.Gearbox.0.LossKind = Constant\n"
                           "PowerTrain.Gearbox.0.EtaForwardGears = 0.97\n"
                           "PowerTrain.Gearbox.0.EtaBackwardGears = 0.95\n"
                           "PowerTrain.Gearbox.0.Bdy.mass = 0\n";
// A converter box of four gears without losses; its converter's characteristics follow.
const char *const Converter = "PowerTrain.Gearbox.0.Kind = Auto_Conv\n"
                              "PowerTrain.Gearbox.0.iForwardGears = 3.5 2.0 1.4 1.0\n"
                              "PowerTrain.Gearbox.0.nFit = 300\n"
                              "PowerTrain.Gearbox.0.LossKind = none\n"
                              "PowerTrain.Gearbox.0.Bdy.mass = 0\n"
                              "PowerTrain.Gearbox.0.Conv.I_in = 0.05\n"
                              "PowerTrain.Gearbox.0.Conv.Adjust = 1\n";

class GearBoxTest : public PTFixture {
  protected:
    void TearDown() override
    {
        GearBox_Delete(0);
        PTFixture::TearDown();
    }
};

// Every upshift of the example box, 1 to 6, moves the ratio in a straight line from the old
// to the new gear's within the 300 ms of the shift; the box reports the old gear until the
// ratio has arrived. A downshift over two gears does the same; a shift to neutral drops the
// ratio at once, and a shift time set to 0 while running ends the next shift in its first step.
TEST_F(GearBoxTest, ShiftsMoveTheRatioLinearlyOverTheShiftTime)
{
    tGearShift *s = GearShift_New(info(Manual), "PowerTrain.Gearbox.0.", "test");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ShiftDuration, 0.3);
    tPTGearBoxIF gb{};
    GearShift_StartCond(s, 0, 1);
    gb.GearNo = s->GearNo; // as the kind's start does
    gb.i = s->i;
    const double h = Dt / 5; // a sub-step of the example's power train
    auto shift = [&](int from, int to) {
        SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
        gb.GearNoTrg = to;
        const double i0 = Ratio[from], i1 = Ratio[to];
        int k = 1;
        for (; k <= 2000; k++) {
            GearShift_Calc(s, &gb, h);
            if (gb.GearNo == to) break;
            EXPECT_EQ(gb.GearNo, from);
            EXPECT_NEAR(gb.i, i0 + (i1 - i0) * k * h / 0.3, 1e-9) << "step " << k;
        }
        EXPECT_NEAR(k * h, 0.3, 1.01 * h) << "the shift takes the shift time";
        EXPECT_EQ(gb.i, i1);
    };
    for (int g = 1; g < 6; g++) shift(g, g + 1);
    shift(6, 4);

    gb.GearNoTrg = 0;
    GearShift_Calc(s, &gb, h);
    EXPECT_EQ(gb.GearNo, 0);
    EXPECT_EQ(gb.i, 0.0) << "neutral at once";

    s->SyncTime = 0; // written at run time: takes effect in the first step without a shift
    gb.GearNoTrg = 3;
    GearShift_Calc(s, &gb, h); // the shift from neutral ends at once anyway
    GearShift_Calc(s, &gb, h);
    gb.GearNoTrg = 4;
    GearShift_Calc(s, &gb, h);
    EXPECT_EQ(gb.GearNo, 4);
    EXPECT_EQ(gb.i, Ratio[4]);
    EXPECT_TRUE(std::isfinite(s->didt));
    GearShift_Delete(s);
}

// In gear the box multiplies its input torque by the ratio and the efficiency when it drives,
// and divides by the efficiency when it is driven back; both ways the power term (input minus
// output power) is the lost power and positive. The engine turns forward: in reverse the
// output turns backward.
TEST_F(GearBoxTest, ConstantLossesTakePowerAwayBothWays)
{
    PowerCalcOn = 1;
    ASSERT_EQ(GearBox_New(info(Manual), 0), 0) << joined(Reports);
    tPTGearBoxIF &gb = PowerTrain.GearBox.IF[0];
    const struct {
        int gear;
        double Trq_in, out;
    } cases[] = {
        {2, 100, 100 * 2.10 * 0.97},  {2, -100, -100 * 2.10 / 0.97},
        {6, 150, 150 * 0.80 * 0.97},  {-1, 100, 100 * -3.40 * 0.95},
        {-1, -100, -100 * -3.40 / 0.95},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.gear) + ", " + std::to_string(c.Trq_in) + " Nm");
        tPTGearBoxPreSimIF pre{};
        pre.GearNo = c.gear;
        const double w = c.gear < 0 ? -20 : 20;
        pre.rotv_out = w;
        auto fpre = Model_OpAs<tGearBoxPreSim>(powerTrain.GearBox[0].K.Desc.PreSimSetup);
        ASSERT_NE(fpre, nullptr);
        fpre(powerTrain.GearBox[0].K.Handle, &pre, &gb);
        gb.GearNoTrg = c.gear;
        gb.rotv_out = w;
        gb.Trq_in = c.Trq_in;
        gb.Inert_in = 0.155;
        GearBox_Calc(Dt / 5, 0);
        EXPECT_EQ(gb.GearNo, c.gear);
        EXPECT_NEAR(gb.Trq_out, c.out, 1e-9);
        EXPECT_NEAR(gb.rotv_in, w * (c.gear < 0 ? -3.40 : Ratio[c.gear]), 1e-9);
        EXPECT_GT(gb.rotv_in, 0.0);
        const double lost = c.Trq_in * gb.rotv_in - c.out * gb.rotv_out;
        EXPECT_NEAR(PowerDelta.PT.Gearbox[0], lost, 1e-6);
        EXPECT_GT(PowerDelta.PT.Gearbox[0], 0.0);
    }
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// Bad gear-box data fail the creation, the message naming the full key: a gear ratio of 0
// (an engaged gear would pass no torque), an efficiency above 1, a missing ratio table, an
// unknown loss kind, an unknown gear-box kind.
TEST_F(GearBoxTest, BadDataFailTheCreationWithTheFullKey)
{
    const struct {
        const char *key, *value, *report;
    } cases[] = {
        {"PowerTrain.Gearbox.0.iForwardGears", "3.60 2.10 0 1.10",
         "Ratio 0 of forward gear 3 isn't allowed, key 'PowerTrain.Gearbox.0.iForwardGears'"},
        {"PowerTrain.Gearbox.0.iBackwardGears", "0",
         "Ratio 0 of backward gear 1 isn't allowed, key 'PowerTrain.Gearbox.0.iBackwardGears'"},
        {"PowerTrain.Gearbox.0.EtaForwardGears", "0.97 1.05",
         "Forward gear efficiency has to be between 0...1 "
         "('PowerTrain.Gearbox.0.EtaForwardGears': 1.05), file '(memory block)'"},
        {"PowerTrain.Gearbox.0.EtaBackwardGears", "0",
         "Backward gear efficiency has to be between 0...1 "
         "('PowerTrain.Gearbox.0.EtaBackwardGears': 0), file '(memory block)'"},
        {"PowerTrain.Gearbox.0.iForwardGears", nullptr, "'PowerTrain.Gearbox.0.iForwardGears'"},
        {"PowerTrain.Gearbox.0.nFit", nullptr, "'PowerTrain.Gearbox.0.nFit'"},
        {"PowerTrain.Gearbox.0.LossKind", "Wobbly",
         "PowerTrain.Gearbox.0.LossKind = Wobbly is not a valid gear efficiency kind., file '(memory "
         "block)'"},
        {"PowerTrain.Gearbox.0.Kind", "Warp", "PowerTrain.Gearbox.0: Unknown kind 'Warp'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + (c.value ? c.value : "(none)"));
        tInfo *inf = info(Manual);
        if (c.value != nullptr)
            InfoSetStr(inf, c.key, c.value);
        else
            InfoDelKey(inf, c.key);
        EXPECT_EQ(GearBox_New(inf, 0), -1);
        const std::vector<std::string> r = takeReports();
        EXPECT_TRUE(anyReportHas(r, c.report)) << joined(r);
        EXPECT_EQ(powerTrain.GearBox[0].K.Handle, nullptr);
        GearBox_Delete(0);
    }
}

// A loss map that makes no map, and the converter's characteristics (3 to 40 rows over the speed
// ratio 0 .. 1, the capacity factor from 0 to 1, ending at 0 with a falling slope), are refused
// by texts that name their key themselves: the file follows, the key is not named again.
TEST_F(GearBoxTest, LossMapAndConverterCurveRefusalsNameTheirKeyOnce)
{
    std::string map = Manual;
    map.replace(map.find("LossKind = Constant"), 19, "LossKind = EtaLinear2D");
    map += "PowerTrain.Gearbox.0.Gear.1.EtaForwardGears:\n\t100 1000 0.9\n";
    EXPECT_EQ(GearBox_New(info(map), 0), -1);
    EXPECT_TRUE(anyReportHas(Reports, ": can't initialize 2D efficiency map "
                                      "'PowerTrain.Gearbox.0.Gear.1.EtaForwardGears', file '(memory block)'"))
        << joined(Reports);
    takeReports();
    GearBox_Delete(0);

    const std::string conv = std::string(Converter) +
                             "PowerTrain.Gearbox.0.Conv.mue:\n\t0 2.0\n\t0.5 1.4\n\t1 1.0\n"
                             "PowerTrain.Gearbox.0.Conv.k_E:\n";
    const std::string K = "'PowerTrain.Gearbox.0.Conv.k_E'";
    const struct {
        const char *rows;
        std::string says;
    } cases[] = {
        {"\t0 0.002\n\t1 0\n", "No or too few values for " + K},
        {"\t0 0.002\n\t0.5 0.0018\n\t1.2 0\n", "x values outside [0 .. 1] for " + K},
        {"\t0.1 0.002\n\t0.5 0.0018\n\t1 0\n", "Found no values for x=0 for " + K},
        {"\t0 0.002\n\t0.5 0.0018\n\t0.9 0\n", "Found no values for x=1 for " + K},
        {"\t0 0.002\n\t0.5 0.0018\n\t1 0.001\n", "y(1)=0.001 must be zero for " + K},
        {"\t0 0.002\n\t0.5 -0.001\n\t1 0\n", "Negative derivation expected for " + K + ", got dy/dx(1.0000)=0.002"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rows);
        EXPECT_EQ(GearBox_New(info(conv + c.rows), 0), -1);
        EXPECT_TRUE(anyReportHas(Reports, c.says + ", file '(memory block)'")) << joined(Reports);
        takeReports();
        GearBox_Delete(0);
    }
}

// The converter box with its impeller clutch partly open turns its input shaft on its own:
// with no inertia upstream (a drive source of none) the pump's inertia carries it, so the
// step stays finite, and the shaft accelerates by its torque over that inertia.
TEST_F(GearBoxTest, ConverterBoxWithoutUpstreamInertiaStaysFinite)
{
    const std::string conv = std::string(Converter) +
                             "PowerTrain.Gearbox.0.Conv.k_E:\n\t0 0.002\n\t0.5 0.0018\n\t1 0\n"
                             "PowerTrain.Gearbox.0.Conv.mue:\n\t0 2.0\n\t0.5 1.4\n\t1 1.0\n";
    ASSERT_EQ(GearBox_New(info(conv), 0), 0) << joined(Reports);
    tPTGearBoxIF &gb = PowerTrain.GearBox.IF[0];
    gb.GearNoTrg = 1;
    gb.Clutch_dis_In.Pos = 0.5; // impeller clutch half open
    gb.ClutchIn.Pos = 1;        // lock-up open
    const double T = 20, h = Dt / 5;
    gb.Trq_in = T;
    gb.Inert_in = 0;
    GearBox_Calc(h, 0);
    ASSERT_TRUE(std::isfinite(gb.rotv_in));
    EXPECT_NEAR(gb.rotv_in, h * T / 0.05, 1e-12) << "the pump's 0.05 kgm^2 carries the shaft";
    for (int k = 0; k < 1000; k++) {
        gb.Trq_in = T;
        gb.Inert_in = 0;
        GearBox_Calc(h, 0);
    }
    EXPECT_TRUE(std::isfinite(gb.rotv_in) && std::isfinite(gb.Trq_out) &&
                std::isfinite(gb.ClutchOut.rotv_in));
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// The friction clutch with its stick spring, by hand (stiffness 1500 Nm/rad, friction limit
// 300 Nm, slope 100 Nm s/rad): sticking, the twist since the anchors passes into the spring
// filtered with 0.1 (0.01 rad: 1500 * 0.001 = 1.5 Nm, then 1500 * 0.0019 = 2.85 Nm); a twist
// beyond the friction limit moves the input anchor so that the twist stays 300 / 1500 =
// 0.2 rad; slipping, the twist decays by 0.05 a step and the friction of the slip adds
// (at 1 rad/s, below the bent zone's half width 6 rad/s: 300 - 300 / 36 * 25); half open,
// the clutch passes half. Outside a running simulation the twist is dropped.
TEST_F(GearBoxTest, FrictionClutchSticksThroughItsSpringAndSlipsAtItsLimit)
{
    tFrictionStick s{};
    Init_PseudoTanH(&s.Friction, 100, 300);
    s.c = 1500;
    s.Stick = 1;
    EXPECT_NEAR(FrictionClutch_Trq(&s, 0.01, 0, 0, 0), 1.5, 1e-12);
    EXPECT_NEAR(FrictionClutch_Trq(&s, 0.01, 0, 0, 0), 2.85, 1e-12);
    EXPECT_NEAR(s.drot_Stick, 0.0019, 1e-15);
    FrictionClutch_Trq(&s, 1.0, 0, 0, 0);
    EXPECT_NEAR(s.anchorIn, 0.8, 1e-15) << "the input anchor follows";
    EXPECT_NEAR(s.drot_Stick, 0.0019 + 0.1 * (0.2 - 0.0019), 1e-15);
    s.Stick = 0;
    const double twist = s.drot_Stick * 0.95, fric = 300 - 300.0 / 36 * 25;
    EXPECT_NEAR(FrictionClutch_Trq(&s, 2.0, 0, 1, 0.5), 0.5 * (1500 * twist + fric), 1e-9);
    EXPECT_NEAR(s.anchorIn, 0.8, 1e-15) << "a slipping clutch keeps its anchors";
    SimCore.State = SCState_Idle;
    EXPECT_NEAR(FrictionClutch_Trq(&s, 2.0, 0, -1, 0), -fric, 1e-9);
    EXPECT_EQ(s.drot_Stick, 0.0);
    SimCore.State = SCState_Simulate;

    // The automated-manual box takes its clutch's stiffness from its data: closed, its input
    // turned 0.01 rad against the output since the clutch stuck, it passes 20 * 0.001 Nm.
    ASSERT_EQ(GearBox_New(info("PowerTrain.Gearbox.0.Kind = Auto_AMT\n"
                               "PowerTrain.Gearbox.0.iForwardGears = 3.5 2.0\n"
                               "PowerTrain.Gearbox.0.nFit = 300\n"
                               "PowerTrain.Gearbox.0.LossKind = none\n"
                               "PowerTrain.Gearbox.0.Bdy.mass = 0\n"
                               "PowerTrain.Gearbox.0.Clutch.c = 20\n"),
                          0),
              0)
        << joined(Reports);
    tPTGearBoxIF &gb = PowerTrain.GearBox.IF[0];
    gb.GearNoTrg = 1;
    gb.ClutchIn.Pos = 0;
    GearBox_Calc(Dt / 5, 0); // sticks: the anchors at the angles it stands at
    gb.ClutchOut.rot_in += 0.01;
    GearBox_Calc(Dt / 5, 0);
    EXPECT_NEAR(gb.ClutchOut.Trq_out, 20 * 0.001, 1e-12);
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

} // namespace
