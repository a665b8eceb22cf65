// Truck drivelines and the per-axle driveline on the bench (the driveline alone with its
// wheels): the all-wheel kinds' mean ratio and drive-to-wheel ratios by hand, the tandem's
// equal split without a coupling, the transfer case's front share, the differentials'
// kinematics while the wheels turn apart (the loads come in through the power train's wheel
// inputs, as the driveline wrapper hands them on), a locked tandem, the wheel-count and ratio
// refusals, and GenAxle's positions, its wheel-driven axle and its refusals.
#include "tests/vehicle/pt/Truck_TestUtil.h"

#include <gtest/gtest.h>

namespace {

const std::string SixBySix = "PowerTrain.DL.Kind = Gen6x6\n" + axle("FDiff", 5) + axle("RDiff", 4) +
                             axle("RDiff2", 4) + centre("CDiffR", 1) +
                             centre("CDiff", 1, "PowerTrain.DL.CDiff.TrqRatio_front = 0.5\n");

// CDiff ratio 1 split 0.5, CDiffR 1, FDiff 5, RDiff and RDiff2 4, efficiencies 1:
// iDiff_mean = i_r (0.5 i_CR (4 + 4) + g 5) = 0.5 (4 + 5) = 4.5; i_D2W of the front wheels
// 0.5 x 5 x 0.5 = 1.25, of the rear four 0.5 x 0.5 x 4 x 0.5 = 0.5.
TEST_F(TruckTest, AllWheelTruckRatiosByHand)
{
    ASSERT_EQ(build(SixBySix, 6), 0) << joined(Reports);
    EXPECT_NEAR(powerTrain.DriveLine.CfgIF.iDiff_mean, 4.5, 1e-12);
    EXPECT_EQ(powerTrain.DriveLine.CfgIF.DriveSourcePos[0], DSP_Center);
    step(100, 0.5);
    const auto &r = PowerTrain.DriveLine.DriveOut[0].i_D2W;
    EXPECT_NEAR(PowerTrain.DriveLine.iDiff_mean, 4.5, 1e-12);
    EXPECT_NEAR(r[0], 1.25, 1e-12);
    EXPECT_NEAR(r[1], 1.25, 1e-12);
    for (int w = 2; w < 6; w++) EXPECT_NEAR(r[w], 0.5, 1e-12) << w;
    // Torque: 100 Nm, half to the front axle (x 5), half to the tandem, halved again (x 4).
    EXPECT_NEAR(drive(0) + drive(1), 250, 1e-9);
    EXPECT_NEAR(drive(2) + drive(3), 100, 1e-9);
    EXPECT_NEAR(drive(4) + drive(5), 100, 1e-9);
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// A transfer case of one range, ratio 2 and 40 % forward: i_f 0.8, i_r 1.2, g 2/3; the front
// axle gets 0.8 T x its ratio, the tandem 1.2 T.
TEST_F(TruckTest, TransferCaseSendsItsTorqueRatioForward)
{
    const std::string t = "PowerTrain.DL.Kind = Gen6x6\n" + axle("FDiff", 4) + axle("RDiff", 4) +
                          axle("RDiff2", 4) + centre("CDiffR", 1) +
                          centre("CDiff", 2, "PowerTrain.DL.CDiff.TrqRatio_front = 0.4\n");
    ASSERT_EQ(build(t, 6), 0) << joined(Reports);
    EXPECT_NEAR(MyDLGeneric.CDiff.i_cent2front, 0.8, 1e-12);
    EXPECT_NEAR(MyDLGeneric.CDiff.i_cent2rear, 1.2, 1e-12);
    EXPECT_NEAR(MyDLGeneric.CDiff.i_front2rear, 2.0 / 3, 1e-12);
    step(100, 0.5);
    const double front = drive(0) + drive(1), rear = drive(2) + drive(3) + drive(4) + drive(5);
    EXPECT_NEAR(front, 100 * 0.8 * 4, 1e-9);
    EXPECT_NEAR(rear, 100 * 1.2 * 4, 1e-9);
    EXPECT_NEAR(front / (front + rear), 0.4, 1e-12);
}

// The tandem without coupling: each axle gets half the centre torque; while the wheels turn at
// different speeds, every differential's input turns at the mean of its outputs times its ratio.
TEST_F(TruckTest, TandemSplitsEquallyAndKeepsTheKinematics)
{
    const std::string t = "PowerTrain.DL.Kind = Gen6x4\n" + axle("RDiff", 4) + axle("RDiff2", 4) +
                          centre("CDiffR", 1.2);
    ASSERT_EQ(build(t, 6), 0) << joined(Reports);
    EXPECT_EQ(powerTrain.DriveLine.CfgIF.DriveSourcePos[0], 9);
    EXPECT_NEAR(powerTrain.DriveLine.CfgIF.iDiff_mean, 0.5 * 1.2 * 8, 1e-12);
    tPTDriveLineIF &dl = PowerTrain.DriveLine;
    for (int w = 0; w < 6; w++) dl.WheelOut[w].rotv = 10;
    const double load[6] = {0, 0, -50, -120, -20, -200};
    for (int k = 0; k < 500; k++) {
        for (int w = 0; w < 6; w++) PowerTrain.IF.WheelIn[w].Trq_T2W = load[w];
        step(100, 0.5);
        EXPECT_NEAR(drive(2) + drive(3), drive(4) + drive(5), 1e-9) << k;
        EXPECT_NEAR(drive(2) + drive(3), 0.5 * 1.2 * 100 * 4, 1e-9) << k;
        const tDLGeneric &g = MyDLGeneric;
        ASSERT_NEAR(g.RDiff.Diff.rotv_in, 4 * 0.5 * (rotv(2) + rotv(3)), 1e-9) << k;
        ASSERT_NEAR(g.RDiff2.Diff.rotv_in, 4 * 0.5 * (rotv(4) + rotv(5)), 1e-9) << k;
        ASSERT_NEAR(g.CDiffR.rotv_in, 1.2 * 0.5 * (g.RDiff.Diff.rotv_in + g.RDiff2.Diff.rotv_in),
                    1e-9)
            << k;
        ASSERT_NEAR(dl.DriveOut[0].rotv_in, g.CDiffR.rotv_in, 1e-12);
        EXPECT_EQ(drive(0), 0);
    }
    EXPECT_GT(std::fabs(rotv(2) - rotv(5)), 1) << "the wheels turn apart";
}

// A locked inter-axle differential: both tandem axles turn alike although their loads differ.
TEST_F(TruckTest, LockedTandemTurnsBothAxlesAlike)
{
    const std::string t = "PowerTrain.DL.Kind = Gen6x4\n" + axle("RDiff", 4) + axle("RDiff2", 4) +
                          centre("CDiffR", 1, "PowerTrain.DL.CDiffR.Cpl.Kind = Locked\n");
    ASSERT_EQ(build(t, 6), 0) << joined(Reports);
    tPTDriveLineIF &dl = PowerTrain.DriveLine;
    for (int w = 0; w < 6; w++) dl.WheelOut[w].rotv = 10;
    for (int k = 0; k < 1000; k++) {
        PowerTrain.IF.WheelIn[2].Trq_T2W = PowerTrain.IF.WheelIn[3].Trq_T2W = -20;
        PowerTrain.IF.WheelIn[4].Trq_T2W = PowerTrain.IF.WheelIn[5].Trq_T2W = -150;
        step(100, 0.5);
    }
    const tDLGeneric &g = MyDLGeneric;
    EXPECT_NEAR(g.RDiff.Diff.rotv_in, g.RDiff2.Diff.rotv_in, 0.01);
    EXPECT_GT(drive(4) + drive(5), drive(2) + drive(3)) << "the loaded axle takes more";
}

TEST_F(TruckTest, WrongWheelCountsAndRatiosAreRefused)
{
    const struct {
        std::string text;
        int wheels;
        const char *msg;
    } cases[] = {
        {"PowerTrain.DL.Kind = Gen6x2\n" + axle("RDiff", 4), 8,
         "DriveLine 'Gen6x2' supports only 3-Axle-Vehicle"},
        {"PowerTrain.DL.Kind = Gen12x4\n" + axle("RDiff", 4) + axle("RDiff2", 4) +
             centre("CDiffR", 1),
         10, "Driveline 'Gen12x4' supports only 6-Axle-Vehicle"},
        {"PowerTrain.DL.Kind = Gen8x8\n", 6, "DriveLine 'Gen8x8' supports only 4-Axle-Vehicle"},
        {"PowerTrain.DL.Kind = Gen6x6\n" + axle("FDiff", 5) + axle("RDiff", 4) + axle("RDiff2", 4) +
             centre("CDiffR", 1) + centre("CDiff", 1, "PowerTrain.DL.CDiff.TrqRatio_front = 1.2\n"),
         6, "Center Differential TrqRatio_front out of range 0.0<..<1.0"},
        {"PowerTrain.DL.Kind = Gen6x4\n" + axle("RDiff", 4) + axle("RDiff2", 4) +
             centre("CDiffR", 1,
                    "PowerTrain.DL.CDiffR.Cpl.Kind = TrqVec\n"
                    "PowerTrain.DL.CDiffR.TrqRatio_front = 1.5\n"),
         6, "TorqueRatio has to be >=0 or <=1.0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.msg);
        EXPECT_NE(build(c.text, c.wheels), 0);
        const auto r = takeReports();
        EXPECT_TRUE(anyReportHas(r, c.msg)) << joined(r);
        DriveLine_Delete();
    }
}

// GenAxle: front differential from source 0, rear wheels driven by sources 1 and 2 directly.
TEST_F(TruckTest, GenAxlePositionsAndAWheelDrivenAxle)
{
    ASSERT_EQ(build("PowerTrain.DL.Kind = GenAxle\nPowerTrain.DL.FAxle.DrvSrc = Diff 0\n"
                    "PowerTrain.DL.RAxle.DrvSrc = Wheel 1 2\n" +
                        axle("FDiff", 3.9),
                    4),
              0)
        << joined(Reports);
    const tPTDriveLineCfgIF &c = powerTrain.DriveLine.CfgIF;
    EXPECT_EQ(c.DriveSourcePos[0], DSP_Front);
    EXPECT_EQ(c.DriveSourcePos[1], 12);
    EXPECT_EQ(c.DriveSourcePos[2], 13);
    EXPECT_NEAR(c.iDiff_mean, 3.9, 1e-12);
    // A wheel source of 50 Nm with 0.2 kgm^2 on a wheel of 0.8 kgm^2 held back by 10 Nm:
    // rota = (50 - 10) / (0.8 + 0.2) = 40 rad/s^2.
    MyDLGeneric.Wheel[2].Iyy = 0.8;
    tPTDriveLineIF &dl = PowerTrain.DriveLine;
    dl.DriveIn[1].Trq_in = 50;
    dl.DriveIn[1].Inert_in = 0.2;
    PowerTrain.IF.WheelIn[2].Trq_T2W = -10;
    DriveLine_Calc(Dt);
    EXPECT_NEAR(MyDLGeneric.Wheel[2].rota, 40, 1e-9);
    EXPECT_EQ(dl.WheelOut[2].Trq_Drive, 50);
    EXPECT_EQ(dl.WheelOut[2].Trq_Supp2WC, -50);
    EXPECT_EQ(dl.DriveOut[1].i_D2W[2], 1);
    EXPECT_EQ(dl.DriveOut[2].i_D2W[3], 1);
    EXPECT_NEAR(dl.DriveOut[0].i_D2W[0], 3.9 * 0.5, 1e-12);
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// GenAxle on four axles, each differential (ratio 4, efficiency 0.9) driven by its own source
// of 100 Nm while the wheels turn at 10 rad/s: each differential loses 1 - 0.9 of the
// 100 Nm x 40 rad/s its source gives, 400 W, and books it as its axle's term.
TEST_F(TruckTest, GenAxleBooksEveryDifferentialsLoss)
{
    std::string keys = "PowerTrain.DL.Kind = GenAxle\n";
    const char *const axles[4] = {"F", "R", "R2", "F2"};
    const char *const diffs[4] = {"FDiff", "RDiff", "RDiff2", "FDiff2"};
    for (int j = 0; j < 4; j++) {
        keys += std::string("PowerTrain.DL.") + axles[j] + "Axle.DrvSrc = Diff " + std::to_string(j) + "\n";
        const std::string p = std::string("PowerTrain.DL.") + diffs[j];
        keys += p + ".i = 4\n" + p + ".Eta = 0.9\n" + p + ".I_in = 0.01\n" + p + ".I_out = 0.01\n";
    }
    PowerCalcOn = 1;
    ASSERT_EQ(build(keys, 8), 0) << joined(Reports);
    tPTDriveLineIF &dl = PowerTrain.DriveLine;
    for (int w = 0; w < 8; w++) dl.WheelOut[w].rotv = 10;
    for (int j = 0; j < 4; j++) {
        dl.DriveIn[j].Trq_in = 100;
        dl.DriveIn[j].Inert_in = 0.1;
    }
    PowerDelta = tPowerDelta{};
    DriveLine_Calc(Dt);
    const auto &p = PowerDelta.PT;
    const double booked[4] = {p.FDiff, p.RDiff, p.RDiff2, p.FDiff2};
    for (int j = 0; j < 4; j++) {
        SCOPED_TRACE(diffs[j]);
        // The input turns at 4 x the wheels' speed after the step: 40 rad/s and a little more.
        const double win = dl.DriveOut[j].rotv_in;
        EXPECT_NEAR(win, 40, 0.5);
        EXPECT_NEAR(booked[j], (1 - 0.9) * 100 * win, 1e-9);
    }
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

TEST_F(TruckTest, GenAxleRefusesSourcesUsedTwiceOrOutOfRange)
{
    const struct {
        const char *keys, *msg;
    } cases[] = {
        {"PowerTrain.DL.FAxle.DrvSrc = Diff 1\nPowerTrain.DL.RAxle.DrvSrc = Shaft 1 2\n",
         "DriveLine GenAxle: drive source 1 is used twice"},
        {"PowerTrain.DL.FAxle.DrvSrc = Wheel 2 2\n",
         "DriveLine GenAxle: drive source 2 placed on both wheels"},
        {"PowerTrain.DL.RAxle.DrvSrc = Wheel 1 7\n",
         "DriveLine GenAxle: drive source 7 must be between 0 and 3, key 'PowerTrain.DL.RAxle.DrvSrc'"},
        // a source of a number with a tail or a fraction was taken as its leading digits
        {"PowerTrain.DL.FAxle.DrvSrc = Diff 1x\n",
         "DriveLine GenAxle: drive source '1x' is no whole number, key 'PowerTrain.DL.FAxle.DrvSrc'"},
        {"PowerTrain.DL.RAxle.DrvSrc = Wheel 1 2.5\n",
         "DriveLine GenAxle: drive source '2.5' is no whole number, key 'PowerTrain.DL.RAxle.DrvSrc'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.msg);
        EXPECT_NE(
            build(std::string("PowerTrain.DL.Kind = GenAxle\n") + c.keys + axle("FDiff", 4), 4), 0);
        const auto r = takeReports();
        EXPECT_TRUE(anyReportHas(r, c.msg)) << joined(r);
        DriveLine_Delete();
    }
    // The sources are the value's words without its comment (glued to a source it made it no
    // whole number), and a source behind the axle kind's is said.
    const struct {
        const char *keys, *warned; // warned: NULL none
    } commented[] = {
        {"PowerTrain.DL.FAxle.DrvSrc = Diff 0#the engine\n", nullptr},
        {"PowerTrain.DL.FAxle.DrvSrc = Diff 0 1\n",
         "1: Words '1' behind the last field are ignored, key 'PowerTrain.DL.FAxle.DrvSrc', file "
         "'(memory block)'"},
        {"PowerTrain.DL.FAxle.DrvSrc = Wheel 0 1 2 # three\n",
         "1: Words '2' behind the last field are ignored, key 'PowerTrain.DL.FAxle.DrvSrc', file "
         "'(memory block)'"},
    };
    for (const auto &c : commented) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(build(std::string("PowerTrain.DL.Kind = GenAxle\n") + c.keys + axle("FDiff", 4), 4), 0);
        EXPECT_EQ(takeReports(), c.warned != nullptr ? std::vector<std::string>{c.warned}
                                                     : std::vector<std::string>{});
        EXPECT_NE(powerTrain.DriveLine.CfgIF.DriveSourcePos[0], 0);
        DriveLine_Delete();
    }
    // No key at all: every axle rolls free and no position is written.
    ASSERT_EQ(build("PowerTrain.DL.Kind = GenAxle\n", 4), 0) << joined(Reports);
    for (int k = 0; k < PT_nCompMax; k++)
        EXPECT_EQ(powerTrain.DriveLine.CfgIF.DriveSourcePos[k], 0);
}

} // namespace
