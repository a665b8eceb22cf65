// Tests of the configuration readers of the outside drive line and power train: what a full
// data set fills in (speeds in rad/s, maps over rad/s, ratios, positions, battery defaults),
// which keys a battery-electric kind skips, and each bad name with its message and the field
// it leaves as it was.
#include "tests/vehicle/pt/PT_TestUtil.h"

#include "vehicle/pt/PT_XWD.h"

#include <gtest/gtest.h>

namespace {

constexpr const char *EngineMaps = "PowerTrain.Engine.TrqFull:\n\t0 100\n\t1000 200\n\t6000 150\n"
                                   "PowerTrain.Engine.TrqDrag:\n\t0 0\n\t6000 -40\n";

class XWDCfgTest : public PTFixture {
  protected:
    void TearDown() override
    {
        PowerTrainXWD_FreeMaps(&cfg);
        PTFixture::TearDown();
    }
    int read(const std::string &text, const char *name = "Test")
    {
        Reports.clear();
        return PowerTrainXWD_GetCfgOutIF(info(text), &cfg, name);
    }
    bool reported(const std::string &text) const
    {
        for (const std::string &r : Reports)
            if (r.find(text) != std::string::npos) return true;
        return false;
    }
    tPowerTrainXWD_CfgIF cfg{};
};

TEST_F(XWDCfgTest, FullDataSetFillsTheRecordInItsUnits)
{
    const std::string t = std::string(EngineMaps) +
                          "PowerTrain.PTKind = HEV_AxleSplit\n"
                          "PowerTrain.Engine.rotv_idle = 900\n"
                          "PowerTrain.ISG.VoltageLevel = HV1\nPowerTrain.ISG.Ratio = 2.5\n"
                          "PowerTrain.ISG.Mot.TrqMap:\n\t0 50\n\t3000 50\n\t6000 20\n"
                          "PowerTrain.Clutch.0.ClKind = Friction\n"
                          "PowerTrain.Gearbox.0.GBKind = AutoNoManual\n"
                          "PowerTrain.Gearbox.0.ClKind = Converter\n"
                          "PowerTrain.Gearbox.0.iForwardGears = 4.2 2.4 1.5 1.0\n"
                          "PowerTrain.Gearbox.0.iBackwardGears = 3.8\n"
                          "PowerTrain.nMotor = 2\n"
                          "PowerTrain.Motor.VoltageLevel = HV2\nPowerTrain.Motor.Ratio = 9\n"
                          "PowerTrain.Motor1.Gen.rotv_max = 12000\n"
                          "PowerTrain.nPlanetGear = 1\n"
                          "PowerTrain.DL.iDiff_mean = 3.9\nPowerTrain.DL.nDriveSource = 3\n"
                          "PowerTrain.DL.DriveSourcePos = Front\nPowerTrain.DL.DriveSourcePos1 = Rear4\n"
                          "PowerTrain.DL.DriveSourcePos2 = RR3\n"
                          "PowerTrain.PowerSupply.BattHV.Capacity = 40\n"
                          "PowerTrain.PowerSupply.BattHV.Voltage_oc = 360\n"
                          "PowerTrain.PowerSupply.BattHV.Temp_init = 30\n";
    ASSERT_EQ(read(t), 0) << joined(Reports);
    EXPECT_EQ(cfg.PTKind, PTKind_HEV_AxleSplit);
    EXPECT_DOUBLE_EQ(cfg.Engine.rotv_idle, 900 * 0.104719755);
    EXPECT_DOUBLE_EQ(cfg.Engine.rotv_max, 8000 * 0.104719755);
    EXPECT_DOUBLE_EQ(cfg.Engine.Fuel_l2kWh, 8.48);
    // The speed column is converted, 0 rpm stays 0: the map passes 200 Nm at 1000 rpm and
    // interpolates to 175 Nm half way to 6000 rpm.
    ASSERT_NE(cfg.Engine.TrqFull, nullptr);
    EXPECT_EQ(LMXGetVal(cfg.Engine.TrqFull, 0), 0.0);
    EXPECT_NEAR(LMXGetVal(cfg.Engine.TrqFull, 1), 1000 * 0.104719755, 1e-4);
    EXPECT_NEAR(LMEval(cfg.Engine.TrqFull, 1000 * 0.104719755), 200, 1e-3);
    EXPECT_NEAR(LMEval(cfg.Engine.TrqFull, 3500 * 0.104719755), 175, 1e-3);
    EXPECT_NE(cfg.Engine.TrqDrag, nullptr);
    EXPECT_EQ(cfg.Engine.TrqOpt, nullptr); // optional and absent
    EXPECT_EQ(cfg.ISG.Level, PTLevel_HV1);
    EXPECT_DOUBLE_EQ(cfg.ISG.Ratio, 2.5);
    ASSERT_NE(cfg.ISG.TrqMot, nullptr);
    EXPECT_NEAR(LMEval(cfg.ISG.TrqMot, 4500 * 0.104719755), 35, 1e-3);
    EXPECT_EQ(cfg.ClKind, ClKind_Friction);
    const tXWDGearbox &g = cfg.Gearbox[0];
    EXPECT_EQ(g.GBKind, GBKind_AutoNoManual);
    EXPECT_EQ(g.ClKind, ClKind_Converter);
    ASSERT_EQ(g.nFGears, 4);
    EXPECT_EQ(g.iFGear[0], 0.0);
    EXPECT_DOUBLE_EQ(g.iFGear[1], 4.2);
    EXPECT_DOUBLE_EQ(g.iFGear[4], 1.0);
    ASSERT_EQ(g.nBGears, 1);
    EXPECT_DOUBLE_EQ(g.iBGear[1], 3.8);
    EXPECT_EQ(cfg.nMotor, 2);
    EXPECT_EQ(cfg.Motor[0].Level, PTLevel_HV2);
    EXPECT_DOUBLE_EQ(cfg.Motor[0].Ratio, 9);
    EXPECT_DOUBLE_EQ(cfg.Motor[1].Ratio, 1);
    EXPECT_DOUBLE_EQ(cfg.Motor[1].rotv_Gen_max, 12000 * 0.104719755);
    EXPECT_DOUBLE_EQ(cfg.Motor[1].rotv_Mot_max, 8000 * 0.104719755);
    EXPECT_EQ(cfg.nPlanetGear, 1);
    EXPECT_DOUBLE_EQ(cfg.PlanetGear.Ratio, 2.6);
    EXPECT_DOUBLE_EQ(cfg.DriveLine.iDiff_mean, 3.9);
    // Rear4 and RR3 are accepted although the message's list leaves them out.
    EXPECT_EQ(cfg.DriveLine.Pos[0], DSP_Front);
    EXPECT_EQ(cfg.DriveLine.Pos[1], 7);
    EXPECT_EQ(cfg.DriveLine.Pos[2], 19);
    // Defaults of the low-voltage battery; temperatures given in degrees Celsius.
    EXPECT_DOUBLE_EQ(cfg.BattLV.SOC_min, 10);
    EXPECT_DOUBLE_EQ(cfg.BattLV.SOC_max, 90);
    EXPECT_DOUBLE_EQ(cfg.BattLV.Capacity, 10);
    EXPECT_DOUBLE_EQ(cfg.BattLV.Voltage, 12);
    EXPECT_DOUBLE_EQ(cfg.BattLV.Temp_init, 298.15);
    EXPECT_DOUBLE_EQ(cfg.BattLV.TempCool_init, 298.15);
    EXPECT_DOUBLE_EQ(cfg.BattHV.Capacity, 40);
    EXPECT_DOUBLE_EQ(cfg.BattHV.Voltage, 360);
    EXPECT_DOUBLE_EQ(cfg.BattHV.Temp_init, 303.15);
}

// A battery-electric power train reads no engine, ISG, clutch or gear-box-0 keys (the engine's
// required maps are missing without a message), but gear box 0 in the gear-box loop, the
// motors, the drive line and the batteries. An inactive battery keeps what it held.
TEST_F(XWDCfgTest, BatteryElectricSkipsTheEngineSide)
{
    cfg.BattLV.Capacity = 77;
    cfg.ClKind = ClKind_Open;
    const std::string t = "PowerTrain.PTKind = BEV\nPowerTrain.ISG.Ratio = 4\n"
                          "PowerTrain.Clutch.0.ClKind = Friction\n"
                          "PowerTrain.nMotor = 1\nPowerTrain.Motor.Ratio = 8\n"
                          "PowerTrain.nGearbox = 1\nPowerTrain.Gearbox.0.GBKind = AutoNoManual\n"
                          "PowerTrain.Gearbox.0.iForwardGears = 1\n"
                          "PowerTrain.DL.DriveSourcePos = Rear\n"
                          "PowerTrain.PowerSupply.BattLV.Active = 0\n";
    ASSERT_EQ(read(t), 0) << joined(Reports);
    EXPECT_EQ(cfg.PTKind, PTKind_BEV);
    EXPECT_EQ(cfg.Engine.TrqFull, nullptr);
    EXPECT_EQ(cfg.Engine.rotv_max, 0.0);
    EXPECT_EQ(cfg.ISG.Ratio, 0.0);
    EXPECT_EQ(cfg.ClKind, ClKind_Open);
    EXPECT_DOUBLE_EQ(cfg.Motor[0].Ratio, 8);
    EXPECT_EQ(cfg.Gearbox[0].GBKind, GBKind_AutoNoManual);
    EXPECT_EQ(cfg.Gearbox[0].nFGears, 1);
    EXPECT_EQ(cfg.Gearbox[0].nBGears, 0); // backward gears optional in the loop
    EXPECT_EQ(cfg.DriveLine.Pos[0], DSP_Rear);
    EXPECT_DOUBLE_EQ(cfg.BattLV.Capacity, 77);
    EXPECT_DOUBLE_EQ(cfg.BattHV.Capacity, 10);
}

// "NoGearbox" for the main gear box: no ratios are read (the missing required ratio tables
// give no message) and the reader goes on with the motors.
TEST_F(XWDCfgTest, NoGearboxSkipsItsRatios)
{
    const std::string t = std::string(EngineMaps) + "PowerTrain.Gearbox.0.GBKind = NoGearbox\n"
                                                    "PowerTrain.nMotor = 1\nPowerTrain.Motor.Ratio = 3\n";
    ASSERT_EQ(read(t), 0) << joined(Reports);
    EXPECT_EQ(cfg.Gearbox[0].GBKind, GBKind_NoGearbox);
    EXPECT_EQ(cfg.Gearbox[0].nFGears, 0);
    EXPECT_DOUBLE_EQ(cfg.Motor[0].Ratio, 3);
}

// Each bad name: its message with the reader's prefix and the key, -1 through the error count,
// and the field as it was; reading goes on after it (the drive line still gets its ratio).
TEST_F(XWDCfgTest, BadNamesAreReportedAndLeaveTheField)
{
    struct tCase {
        const char *keys;
        const char *message;
        int (*field)(const tPowerTrainXWD_CfgIF &);
        int before;
    };
    const tCase cases[] = {
        {"PowerTrain.PTKind = Diesel\n",
         "PowerTrainXWD Test: PowerTrain.PTKind = Diesel is not a valid Powertrain kind. Following kinds "
         "are supported: Generic, HEV_Parallel_P1",
         [](const tPowerTrainXWD_CfgIF &c) { return c.PTKind; }, PTKind_BEV},
        {"PowerTrain.nMotor = 1\nPowerTrain.Motor.VoltageLevel = HV3\n",
         "PowerTrainXWD Test: PowerTrain.Motor.VoltageLevel = HV3 is not a valid PowerSupply voltage level",
         [](const tPowerTrainXWD_CfgIF &c) { return c.Motor[0].Level; }, PTLevel_HV2},
        {"PowerTrain.nGearbox = 1\nPowerTrain.Gearbox.0.GBKind = AutoNoManual\n"
         "PowerTrain.Gearbox.0.iForwardGears = 1\nPowerTrain.Gearbox.0.ClKind = Wet\n",
         "PowerTrainXWD Test: PowerTrain.Gearbox.0.ClKind = Wet is not a valid Clutch kind",
         [](const tPowerTrainXWD_CfgIF &c) { return c.Gearbox[0].ClKind; }, ClKind_Friction},
        {"PowerTrain.nGearbox = 1\nPowerTrain.Gearbox.0.GBKind = CVT\n"
         "PowerTrain.Gearbox.0.iForwardGears = 1\n",
         "PowerTrainXWD Test: PowerTrain.Gearbox.0.GBKind = CVT is not a valid Gearbox kind",
         [](const tPowerTrainXWD_CfgIF &c) { return c.Gearbox[0].GBKind; }, GBKind_Manual},
        {"PowerTrain.DL.DriveSourcePos = Middle\n",
         "PowerTrainXWD Test: PowerTrain.DL.DriveSourcePos = Middle is not a valid Drive Source Position. "
         "Following kinds are supported: NoPosition, Center, Front, Rear, Rear2, Front2, FL, FR, RL, RR, "
         "RL2, RR2, FL2, FR2",
         [](const tPowerTrainXWD_CfgIF &c) { return c.DriveLine.Pos[0]; }, DSP_Rear2},
    };
    for (const tCase &c : cases) {
        SCOPED_TRACE(c.keys);
        PowerTrainXWD_FreeMaps(&cfg);
        cfg = tPowerTrainXWD_CfgIF{};
        // The stored kind BEV: an unknown kind keeps it and so reads no engine keys.
        cfg.PTKind = PTKind_BEV;
        cfg.Motor[0].Level = PTLevel_HV2;
        cfg.Gearbox[0].ClKind = ClKind_Friction;
        cfg.Gearbox[0].GBKind = GBKind_Manual;
        cfg.DriveLine.Pos[0] = DSP_Rear2;
        EXPECT_EQ(read(std::string(c.keys) + "PowerTrain.DL.iDiff_mean = 4.1\n"), -1);
        ASSERT_EQ(Reports.size(), 1u) << joined(Reports);
        EXPECT_TRUE(reported(c.message)) << joined(Reports);
        EXPECT_EQ(c.field(cfg), c.before);
        EXPECT_DOUBLE_EQ(cfg.DriveLine.iDiff_mean, 4.1);
    }
}

// A map that cannot be built (falling speeds) ends the reader at once with its message; the
// maps built before it stay with the record and are freed with it.
TEST_F(XWDCfgTest, MapThatCannotBeBuiltEndsTheReader)
{
    const std::string t = "PowerTrain.Engine.TrqFull:\n\t0 100\n\t6000 150\n"
                          "PowerTrain.Engine.TrqDrag:\n\t6000 0\n\t0 -40\n"
                          "PowerTrain.DL.iDiff_mean = 4.1\n";
    EXPECT_EQ(read(t), -1);
    EXPECT_TRUE(reported("PowerTrainXWD Test: Can't initalize maximum engine drag torque look-up table "
                         "'PowerTrain.Engine.TrqDrag'"))
        << joined(Reports);
    EXPECT_NE(cfg.Engine.TrqFull, nullptr);
    EXPECT_EQ(cfg.Engine.TrqDrag, nullptr);
    EXPECT_EQ(cfg.DriveLine.iDiff_mean, 0.0); // not reached
}

TEST_F(XWDCfgTest, DriveLineReaderAndPositionAssignment)
{
    Reports.clear();
    tDriveLineXWD_CfgIF dl{};
    dl.Pos = DSP_Center;
    EXPECT_EQ(DriveLineXWD_GetCfgOutIF(info(""), &dl, "DL"), 0);
    EXPECT_DOUBLE_EQ(dl.iDiff_mean, 3);
    EXPECT_EQ(dl.Pos, DSP_Center); // missing key: untouched
    EXPECT_EQ(DriveLineXWD_GetCfgOutIF(info("PowerTrain.DL.iDiff_mean = 2.9\nPowerTrain.DL.DriveSourcePos = RL2\n"),
                                       &dl, "DL"),
              0);
    EXPECT_DOUBLE_EQ(dl.iDiff_mean, 2.9);
    EXPECT_EQ(dl.Pos, 14);
    EXPECT_EQ(DriveLineXWD_GetCfgOutIF(info("PowerTrain.DL.DriveSourcePos = Back\n"), &dl, "DL"), -1);
    EXPECT_EQ(dl.Pos, 14);
    EXPECT_TRUE(reported("DriveLineXWD DL: PowerTrain.DL.DriveSourcePos = Back is not a valid Drive Source "
                         "Position"))
        << joined(Reports);
    // Its own caller's prefix when called alone.
    int pos = DSP_Front;
    Assign_DriveSourcePos(info("PowerTrain.DL.DriveSourcePos = Rear2\n"), "PowerTrain OpenXWD", &pos);
    EXPECT_EQ(pos, DSP_Rear2);
}

} // namespace
