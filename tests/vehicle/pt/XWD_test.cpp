// Tests of the configuration readers of the outside drive line and power train (what a full
// data set fills in: speeds in rad/s, maps over rad/s, ratios, positions, battery defaults;
// which keys a battery-electric kind skips; each bad name with its message and the field it
// leaves as it was), and of the kind "OpenXWD" with an outside power train of our own
// registered as a user project would: the configuration it is handed, the wheels integrated
// from the torques it returns, direct access without a model, the control units a data set
// selects, and the refusals at creation; and the modes with the program's own engine or motor
// in front of an outside drive line of our own.
#include "tests/vehicle/pt/PT_TestUtil.h"

#include "vehicle/pt/arch/PT_XWD.h"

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
        Reports.clear(); // the bad names' messages are not the next test's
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
         "PowerTrainXWD Test: PowerTrain.Motor.VoltageLevel = HV3 is not a valid PowerSupply voltage level. "
         "Following kinds are supported: LV, HV1, HV2, file '(memory block)'",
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
         "RL2, RR2, FL2, FR2, file '(memory block)'",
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

// A count beyond the record's twelve slots and a ratio table beyond its 42 gears are refused
// naming their key in their own text and the file, and cut to what the record holds.
TEST_F(XWDCfgTest, CountsAndGearsBeyondTheRecordAreRefusedAndCut)
{
    std::string gears;
    for (int i = 0; i < 43; i++) gears += " 1";
    const struct {
        std::string keys, says;
        int (*field)(const tPowerTrainXWD_CfgIF &);
        int taken;
    } cases[] = {
        {"PowerTrain.nMotor = 13\n", "PowerTrainXWD Test: PowerTrain.nMotor = 13 is out of range 0 .. 12",
         [](const tPowerTrainXWD_CfgIF &c) { return c.nMotor; }, 12},
        {"PowerTrain.nGearbox = -1\n", "PowerTrainXWD Test: PowerTrain.nGearbox = -1 is out of range 0 .. 12",
         [](const tPowerTrainXWD_CfgIF &c) { return c.nGearbox; }, 0},
        {"PowerTrain.DL.nDriveSource = 13\n",
         "PowerTrainXWD Test: PowerTrain.DL.nDriveSource = 13 is out of range 0 .. 12", nullptr, 0},
        {"PowerTrain.nGearbox = 1\nPowerTrain.Gearbox.0.GBKind = Manual\nPowerTrain.Gearbox.0.iForwardGears ="
             + gears + "\n",
         "PowerTrainXWD Test: PowerTrain.Gearbox.0.iForwardGears has 43 gears, at most 42 are possible",
         [](const tPowerTrainXWD_CfgIF &c) { return c.Gearbox[0].nFGears; }, 42},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        PowerTrainXWD_FreeMaps(&cfg);
        cfg = tPowerTrainXWD_CfgIF{};
        EXPECT_EQ(read("PowerTrain.PTKind = BEV\n" + c.keys), -1);
        EXPECT_TRUE(reported(c.says + ", file '(memory block)'")) << joined(Reports);
        if (c.field != nullptr) {
            EXPECT_EQ(c.field(cfg), c.taken);
        }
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
                         "'PowerTrain.Engine.TrqDrag', file '(memory block)'"))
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
                         "Position. Following kinds"))
        << joined(Reports);
    // Its own caller's prefix when called alone.
    int pos = DSP_Front;
    Assign_DriveSourcePos(info("PowerTrain.DL.DriveSourcePos = Rear2\n"), "PowerTrain OpenXWD", &pos);
    EXPECT_EQ(pos, DSP_Rear2);
}

// ---- the kind "OpenXWD" with an outside power train ----

// The outside power train of the tests: a drive torque on every wheel from its parameter
// "PowerTrain.PTXWD.Trq" and a drive-line inertia of 0.5 kgm^2 on each; it says what it was
// handed at creation and in its last step.
struct tTestXWD {
    int nWheels = -1;    // nWheels of the configuration at New
    std::string kindKey; // key New was handed
    double trq = 0;
    int calls = 0;
    double lastDt = 0, lastRotv0 = 0, lastGas = -1;
    int preSim = 0;
    double aoc = 0, soc = 0; // the high-voltage battery's charge [Ah] and state of charge [%] it reports
};
tTestXWD TestXWD;
constexpr double DLInert = 0.5;

void *testXWDNew(tInfo *inf, tPowerTrainXWD_CfgIF *cfg, const char *kindKey)
{
    TestXWD.nWheels = cfg->nWheels;
    TestXWD.kindKey = kindKey != nullptr ? kindKey : "";
    TestXWD.trq = iGetDblOpt(inf, "PowerTrain.PTXWD.Trq", 0);
    TestXWD.aoc = iGetDblOpt(inf, "PowerTrain.PTXWD.AOC", 0);
    TestXWD.soc = iGetDblOpt(inf, "PowerTrain.PTXWD.SOC", 0);
    cfg->PTKind = PTKind_BEV;
    cfg->BattHV.Capacity = 8;
    cfg->DriveLine.iDiff_mean = 7.5;
    cfg->Gearbox[0].GBKind = GBKind_AutoNoManual;
    return &TestXWD;
}
int testXWDCalc(void *h, tPowerTrainXWD_IF *f, double dt)
{
    auto *t = static_cast<tTestXWD *>(h);
    t->calls++;
    t->lastDt = dt;
    t->lastRotv0 = f->WheelIn[0].rotv;
    t->lastGas = f->Gas;
    f->DL_iDiff_mean = f->CfgIF->DriveLine.iDiff_mean;
    f->BattHVOut.AOC = t->aoc;
    f->BattHVOut.SOC = t->soc;
    for (int w = 0; w < f->CfgIF->nWheels; w++) {
        f->WheelOut[w].Trq_Drive = t->trq;
        f->WheelOut[w].Inert_in = DLInert;
    }
    return 0;
}
int testXWDPreSim(void *h, tPTPreSimIF *, tPowerTrainXWD_IF *)
{
    static_cast<tTestXWD *>(h)->preSim++;
    return 0;
}
void testXWDDelete(void *) {}

class OpenXWDTest : public PTFixture {
  protected:
    void SetUp() override
    {
        PTFixture::SetUp();
        TestXWD = tTestXWD{};
        ASSERT_EQ(Model_Register(ModelClass_PowerTrainXWD, "TestXWD", &desc(true)), 0);
        ASSERT_EQ(Model_Register(ModelClass_PowerTrainXWD, "NoDelete", &desc(false)), 0);
    }
    void TearDown() override
    {
        PTFixture::TearDown();
        Reports.clear(); // the refusals' messages are not the next test's
    }
    static const tModelClassDesc &desc(bool withDelete)
    {
        static tModelClassDesc d[2];
        tModelClassDesc &r = d[withDelete];
        r = tModelClassDesc{};
        r.New = Model_Op(testXWDNew);
        r.Calc = Model_Op(testXWDCalc);
        r.PreSimSetup = Model_Op(testXWDPreSim);
        if (withDelete) r.Delete = Model_Op(testXWDDelete);
        return r;
    }
    // No tire force: the wheels turn from the drive torque alone, and the vehicle keeps v. The
    // control is the direct-access one: the outside model here needs no targets.
    int make(const std::string &keys, double v = 10)
    {
        car.C = 0;
        const int rc = PowerTrain_New(info("PowerTrain.Kind = OpenXWD\nPowerTrain.Control.Kind = DVA\n" + keys));
        if (rc == 0) start(v, 0, 1, 1);
        return rc;
    }
};

// The outside model gets the wheel count and its own parameters; what it fills (kind, mean
// differential ratio, gear-box kind) reaches the power train's configuration; each sub-step it
// gets dt / n and the wheel speeds, and the wheels accelerate by its torque over its inertia
// plus the wheel's: after N cycles rotv = rotv0 + N dt T / (0.5 + 1), and the angle is the sum
// of the speeds times the step.
TEST_F(OpenXWDTest, OutsidePowerTrainDrivesTheWheels)
{
    ASSERT_EQ(make("PowerTrain.PTXWD.Kind = TestXWD\nPowerTrain.PTXWD.Trq = 60\n"), 0) << joined(Reports);
    EXPECT_EQ(TestXWD.nWheels, 4);
    EXPECT_EQ(TestXWD.kindKey, "PowerTrain.PTXWD.Kind");
    EXPECT_EQ(TestXWD.preSim, 1);
    TestXWD.calls = 0; // those of the start cycle
    EXPECT_EQ(CfgOut.PTKind, PTKind_BEV);
    EXPECT_DOUBLE_EQ(CfgOut.DL_iDiff_mean, 7.5);
    EXPECT_EQ(CfgOut.GBKind, GBKind_AutoNoManual);
    const double w0 = 10 / R;
    ASSERT_DOUBLE_EQ(wheel[0].rotv, w0);
    const double rot0 = wheel[0].rot;
    VehicleControl.Gas = 0.4;
    const int N = 200;
    for (int i = 0; i < N; i++) ASSERT_TRUE(cycle());
    const int n = PowerTrain.nOS > 0 ? PowerTrain.nOS : 1;
    EXPECT_EQ(TestXWD.calls, N * n);
    EXPECT_DOUBLE_EQ(TestXWD.lastDt, Dt / n);
    EXPECT_NEAR(TestXWD.lastGas, 0.4, 1e-12);
    const double a = 60 / (DLInert + Iyy);
    const int steps = N * n;
    const double h = Dt / n;
    for (int w = 0; w < 4; w++) {
        EXPECT_NEAR(wheel[w].rotv, w0 + steps * h * a, 1e-9) << w;
        EXPECT_NEAR(wheel[w].Trq_Drive, 60, 1e-12) << w;
    }
    EXPECT_NEAR(TestXWD.lastRotv0, w0 + (steps - 1) * h * a, 1e-9);
    EXPECT_NEAR(wheel[0].rot - rot0, steps * h * w0 + h * h * a * steps * (steps + 1) / 2.0, 1e-9);
}

// Outside Simulate the speeds stay while the angles advance; EndIdleSet stops every wheel.
TEST_F(OpenXWDTest, WheelsHoldOutsideSimulateAndStopInEndIdleSet)
{
    ASSERT_EQ(make("PowerTrain.PTXWD.Kind = TestXWD\nPowerTrain.PTXWD.Trq = 60\n"), 0) << joined(Reports);
    const double w0 = wheel[1].rotv, rot0 = wheel[1].rot;
    SimCore.State = SCState_Idle;
    for (int i = 0; i < 10; i++) ASSERT_TRUE(cycle());
    EXPECT_DOUBLE_EQ(wheel[1].rotv, w0);
    EXPECT_NEAR(wheel[1].rot - rot0, 10 * Dt * w0, 1e-9);
    SimCore.State = SCState_EndIdleSet;
    ASSERT_TRUE(cycle());
    for (int w = 0; w < 4; w++) EXPECT_EQ(wheel[w].rotv, 0.0) << w;
    SimCore.State = SCState_Simulate;
}

// Without an outside model (empty kind): the warning, the configuration read from the vehicle's
// keys under the name "DVA", and the drive torques those of direct access, which the wheels
// integrate like any other.
TEST_F(OpenXWDTest, DirectAccessWithoutModel)
{
    ASSERT_EQ(make("PowerTrain.PTXWD.Kind =\nPowerTrain.PTKind = BEV\nPowerTrain.DL.iDiff_mean = 5\n"), 0)
        << joined(Reports);
    EXPECT_TRUE(anyReportHas(Reports, "PowerTrain OpenXWD: No selected PowerTrainXWD model; calculation using "
                                      "DVA is possible, but without 'integration substepping'"))
        << joined(Reports);
    EXPECT_EQ(TestXWD.nWheels, -1);
    EXPECT_EQ(CfgOut.PTKind, PTKind_BEV);
    EXPECT_DOUBLE_EQ(CfgOut.DL_iDiff_mean, 5);
    EXPECT_EQ(PowerTrain.IF.OperationState, OperState_Drive);
    const double w0 = wheel[2].rotv;
    for (int w = 0; w < 4; w++) PowerTrain.IF.WheelOut[w].Trq_Drive = w == 2 ? 30 : 0;
    const int N = 100;
    for (int i = 0; i < N; i++) ASSERT_TRUE(cycle());
    EXPECT_NEAR(wheel[2].rotv, w0 + N * Dt * 30 / Iyy, 1e-9); // no drive-line inertia
    EXPECT_NEAR(wheel[2].Trq_Drive, 30, 1e-12);
    EXPECT_NEAR(wheel[0].rotv, w0, 1e-12);
}

// A control unit the data set selects is made and runs on what the outside power train
// reports: the battery control unit takes the high-voltage battery's charge of 2 Ah of its 8 Ah
// and gives the control 25 %; without one the state of charge is the outside model's own.
TEST_F(OpenXWDTest, SelectedControlUnitRunsOnTheOutsideOutputs)
{
    const std::string keys = "PowerTrain.PTXWD.Kind = TestXWD\nPowerTrain.PTXWD.AOC = 2\nPowerTrain.PTXWD.SOC = 42\n";
    for (bool bcu : {true, false}) {
        SCOPED_TRACE(bcu);
        Reports.clear();
        ASSERT_EQ(make(keys + (bcu ? "PowerTrain.BCU.Kind = LV_HV1\n" : "")), 0) << joined(Reports);
        EXPECT_EQ(powerTrain.BatteryCU.S.Handle != nullptr, bcu);
        // The direct-access control leaves the ignition to what writes it: the test does.
        PowerTrain.Control.Ignition = 1;
        for (int i = 0; i < 20; i++) ASSERT_TRUE(cycle());
        EXPECT_DOUBLE_EQ(PowerTrain.PowerSupply.BattHV.AOC, 2);
        if (bcu) {
            ASSERT_TRUE(PowerTrain.BatteryCU.Ignition) << "the unit runs with the ignition on";
            EXPECT_DOUBLE_EQ(PowerTrain.BatteryCU.BattHV.SOC, 100 * 2.0 / 8);
        } else {
            EXPECT_DOUBLE_EQ(PowerTrain.BatteryCU.BattHV.SOC, 42);
        }
        EXPECT_TRUE(Reports.empty()) << joined(Reports);
        PowerTrain_Delete();
    }
}

TEST_F(OpenXWDTest, RefusalsAtCreation)
{
    const struct {
        const char *keys;
        const char *message;
    } cases[] = {
        {"PowerTrain.PTXWD.Kind = Missing\n", "PowerTrain.PTXWD: Unknown kind 'Missing'"},
        {"PowerTrain.PTXWD.Kind = NoDelete\n", "PowerTrain.PTXWD: kind 'NoDelete' has no Delete operation"},
        {"PowerTrain.DL.Interface.Kind = WithMotor\nPowerTrain.DLXWD.Kind = Missing\n",
         "PowerTrain.DLXWD: Unknown kind 'Missing'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        Reports.clear();
        EXPECT_NE(PowerTrain_New(info(std::string("PowerTrain.Kind = OpenXWD\n") + c.keys)), 0);
        EXPECT_TRUE(anyReportHas(Reports, c.message)) << joined(Reports);
        PowerTrain_Delete();
    }
}

// ---- the modes with the program's own engine or motor in front of an outside drive line ----

// The outside drive line of the tests: a rigid final drive of ratio "PowerTrain.DLXWD.i" to the
// rear wheels (the input turns at i times their mean speed, each takes half of i times the
// input torque) with a drive-line inertia "PowerTrain.DLXWD.Inert" on each; it says what it was
// handed and sums each rear wheel's drive impulse (torque times step).
struct tTestDL {
    int nWheels = -1;
    double i = 0, J = 0;
    int calls = 0, preSim = 0;
    double lastTrq_in = 0, lastRotv_in = 0, lastDt = 0;
    double impulse[2] = {};
};
tTestDL TestDL;

void *testDLNew(tInfo *inf, tDriveLineXWD_CfgIF *cfg, const char *)
{
    TestDL.nWheels = cfg->nWheels;
    TestDL.i = iGetDblOpt(inf, "PowerTrain.DLXWD.i", 4);
    TestDL.J = iGetDblOpt(inf, "PowerTrain.DLXWD.Inert", 0.2);
    cfg->iDiff_mean = TestDL.i;
    cfg->Pos = DSP_Rear;
    return &TestDL;
}
int testDLCalc(void *h, tDriveLineXWD_IF *f, double dt)
{
    auto &t = *static_cast<tTestDL *>(h);
    t.calls++;
    t.lastDt = dt;
    t.lastTrq_in = f->DriveIn.Trq_in;
    f->iDiff_mean = t.i;
    f->DriveOut.rot_in = t.i * 0.5 * (f->WheelIn[2].rot + f->WheelIn[3].rot);
    f->DriveOut.rotv_in = t.lastRotv_in = t.i * 0.5 * (f->WheelIn[2].rotv + f->WheelIn[3].rotv);
    for (int w = 0; w < f->CfgIF->nWheels; w++) {
        const bool rear = w >= 2;
        f->WheelOut[w].Trq_Drive = rear ? 0.5 * t.i * f->DriveIn.Trq_in : 0;
        f->WheelOut[w].Inert_in = rear ? t.J : 0;
        if (rear) t.impulse[w - 2] += dt * f->WheelOut[w].Trq_Drive;
    }
    return 0;
}
int testDLPreSim(void *h, tPTPreSimIF *, tDriveLineXWD_IF *)
{
    static_cast<tTestDL *>(h)->preSim++;
    return 0;
}
void testDLDelete(void *) {}

class OpenXWDDriveLineTest : public PTFixture {
  protected:
    void SetUp() override
    {
        PTFixture::SetUp();
        TestDL = tTestDL{};
        static tModelClassDesc d{};
        d.New = Model_Op(testDLNew);
        d.Calc = Model_Op(testDLCalc);
        d.PreSimSetup = Model_Op(testDLPreSim);
        d.Delete = Model_Op(testDLDelete);
        ASSERT_EQ(Model_Register(ModelClass_PTDriveLineXWD, "TestDL", &d), 0);
    }
    void TearDown() override
    {
        PTFixture::TearDown();
        Reports.clear();
    }
    // An example car with its power train replaced by "OpenXWD" in mode (and the test drive
    // line): no tire force, so that the wheels turn by the drive torques alone.
    tInfo *xwdCar(const char *file, const char *mode, const std::string &keys = "")
    {
        car.C = 0;
        return exampleCar(std::string("PowerTrain.Kind = OpenXWD\nPowerTrain.DL.Interface.Kind = ") + mode +
                              "\nPowerTrain.DLXWD.Kind = TestDL\nPowerTrain.DLXWD.i = 3.7\n" + keys,
                          file);
    }
    // The wheels against the drive line's torques: a rear wheel's speed gained is its drive
    // impulse over its inertia plus the drive line's (no tire force, no brake), a front
    // wheel's none.
    void expectWheelsFromImpulses(const double *w0)
    {
        for (int w = 0; w < 4; w++) {
            const double gain = w >= 2 ? TestDL.impulse[w - 2] / (Iyy + TestDL.J) : 0;
            EXPECT_NEAR(wheel[w].rotv, w0[w] + gain, 1e-9) << w;
        }
    }
};

// "WithEngine": the example car's engine, clutch, manual gear box, starter and control units
// are the program's own, the drive line the test's. It is handed the wheel count; its ratio
// reaches the configuration; with 2nd gear engaged at full throttle the engine turns with the
// gear box's input, the box's input at its ratio 2.10 times its output, the output at the drive
// line's input speed; the drive line gets the box's output torque, and the wheels gain speed by
// the impulses it gives them.
TEST_F(OpenXWDDriveLineTest, WithEngineDrivesTheOutsideDriveLine)
{
    ASSERT_EQ(PowerTrain_New(xwdCar(ExampleCarFile, "WithEngine")), 0) << joined(Reports);
    EXPECT_EQ(TestDL.nWheels, 4);
    EXPECT_EQ(CfgOut.PTKind, 0);
    EXPECT_DOUBLE_EQ(CfgOut.DL_iDiff_mean, 3.7);
    EXPECT_GT(CfgOut.Engine_rotv_idle, 0) << "the engine's speeds from the program's own engine";
    ASSERT_EQ(start(30 / 3.6, 2, 2.10, 3.7), 0);
    EXPECT_EQ(TestDL.preSim, 1);
    ASSERT_TRUE(toDrive(2)) << joined(Reports);
    double w0[4];
    for (int w = 0; w < 4; w++) w0[w] = wheel[w].rotv;
    TestDL.impulse[0] = TestDL.impulse[1] = 0;
    // Without tire forces the wheels spin up freely: a short push at part throttle.
    VehicleControl.Gas = 0.5;
    ASSERT_TRUE(run(0.2));
    const tPTGearBoxIF &g = PowerTrain.GearBox.IF[0];
    EXPECT_EQ(PowerTrain.IF.GearNo, 2);
    EXPECT_GT(PowerTrain.Engine.rotv, PowerTrain.EngineCU.CfgIF->rotv_idle);
    // The engine and the box take the speeds of the components after them from the previous
    // sub-step: equal to within what the shafts gain in one.
    EXPECT_NEAR(PowerTrain.Engine.rotv, g.rotv_in, 1e-3 * g.rotv_in);
    EXPECT_NEAR(g.rotv_in, 2.10 * g.rotv_out, 1e-3 * g.rotv_in);
    EXPECT_DOUBLE_EQ(g.rotv_out, TestDL.lastRotv_in);
    EXPECT_DOUBLE_EQ(TestDL.lastTrq_in, powerTrain.GearBox[0].Trq_out);
    EXPECT_GT(TestDL.lastTrq_in, 10) << "the engine drives";
    const int n = PowerTrain.nOS > 0 ? PowerTrain.nOS : 1;
    EXPECT_DOUBLE_EQ(TestDL.lastDt, Dt / n);
    EXPECT_GT(TestDL.impulse[0], 1);
    expectWheelsFromImpulses(w0);
    // The example's starter turns far slower than the engine may: said, and the run goes on.
    EXPECT_TRUE(anyReportHas(Reports, "PowerTrain 'OpenXWD with engine': maximum possible generator speed of ISG "
                                      "motor is less than the maximum possible engine speed"))
        << joined(Reports);
    PowerTrain_Delete();
}

// "WithMotor": the battery-electric example's motor 0 with its inverter, gear box, supply and
// control units are the program's own, the drive line the test's, whose drive-source position
// becomes the motor's; the kind is battery-electric with one motor. Pressing the pedal, the
// motor turns with the gear box's input, the box's output at the drive line's input speed;
// the drive line gets the box's output torque and the wheels gain speed by its impulses.
TEST_F(OpenXWDDriveLineTest, WithMotorDrivesTheOutsideDriveLine)
{
    const char *bev = VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/MidSizeCarBEV";
    ASSERT_EQ(PowerTrain_New(xwdCar(bev, "WithMotor")), 0) << joined(Reports);
    EXPECT_EQ(TestDL.nWheels, 4);
    EXPECT_EQ(CfgOut.PTKind, PTKind_BEV);
    EXPECT_DOUBLE_EQ(CfgOut.DL_iDiff_mean, 3.7);
    EXPECT_EQ(powerTrain.DriveLine.CfgIF.DriveSourcePos[0], DSP_Rear);
    EXPECT_EQ(powerTrain.MotorCU.CfgIF.nMotor, 1);
    ASSERT_EQ(start(0, 1, 1, 3.7), 0);
    VehicleControl.Key = 4;
    VehicleControl.Brake = 0.5;
    for (int i = 0; i < 3000 && PowerTrain.IF.OperationState != OperState_Drive; i++) ASSERT_TRUE(cycle());
    ASSERT_EQ(PowerTrain.IF.OperationState, OperState_Drive) << joined(Reports);
    VehicleControl.Brake = 0;
    VehicleControl.SelectorCtrl = 1;
    double w0[4];
    for (int w = 0; w < 4; w++) w0[w] = wheel[w].rotv;
    TestDL.impulse[0] = TestDL.impulse[1] = 0;
    // Without tire forces the wheels spin up freely: a short push.
    VehicleControl.Gas = 0.5;
    ASSERT_TRUE(run(0.2));
    const tPTGearBoxIF &g = PowerTrain.GearBox.IF[0];
    EXPECT_DOUBLE_EQ(PowerTrain.Motor[0].rotv, g.rotv_in);
    EXPECT_DOUBLE_EQ(g.rotv_out, TestDL.lastRotv_in);
    EXPECT_DOUBLE_EQ(TestDL.lastTrq_in, powerTrain.GearBox[0].Trq_out);
    EXPECT_GT(TestDL.lastTrq_in, 10) << "the motor drives";
    EXPECT_GT(PowerTrain.PowerSupply.BattHV.Current, 1) << "from the battery";
    EXPECT_GT(wheel[2].rotv, w0[2] + 1);
    expectWheelsFromImpulses(w0);
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
    PowerTrain_Delete();
}

// Without a drive-line model: the warning, the mean differential ratio from the vehicle's keys
// and, with the program's motor, the drive-source position from them as well.
TEST_F(OpenXWDDriveLineTest, DirectAccessWithoutDriveLineModel)
{
    const char *bev = VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/MidSizeCarBEV";
    ASSERT_EQ(PowerTrain_New(exampleCar("PowerTrain.Kind = OpenXWD\nPowerTrain.DL.Interface.Kind = WithMotor\n"
                                        "PowerTrain.DLXWD.Kind =\nPowerTrain.DL.iDiff_mean = 4.1\n"
                                        "PowerTrain.DL.DriveSourcePos = Front\n",
                                        bev)),
              0)
        << joined(Reports);
    EXPECT_TRUE(anyReportHas(Reports, "PowerTrain OpenXWD: No selected DriveLineXWD model; calculation using "
                                      "DVA is possible, but without 'integration substepping'"))
        << joined(Reports);
    EXPECT_EQ(TestDL.nWheels, -1);
    EXPECT_DOUBLE_EQ(CfgOut.DL_iDiff_mean, 4.1);
    EXPECT_EQ(powerTrain.DriveLine.CfgIF.DriveSourcePos[0], DSP_Front);
    PowerTrain_Delete();
}

} // namespace

// The cycle allocates nothing, with the outside power train and with direct access in its
// place; the wheels gain speed from the drive torque in both.
TEST_F(OpenXWDTest, CyclesAllocateNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "another operator new is in use";
    for (const char *keys : {"PowerTrain.PTXWD.Kind = TestXWD\nPowerTrain.PTXWD.Trq = 60\n",
                             "PowerTrain.PTXWD.Kind =\nPowerTrain.PTKind = BEV\n"}) {
        SCOPED_TRACE(keys);
        ASSERT_EQ(make(keys), 0) << joined(Reports);
        const double w0 = wheel[0].rotv;
        for (int w = 0; w < 4; w++) PowerTrain.IF.WheelOut[w].Trq_Drive = 30; // direct access
        VehicleControl.Gas = 0.4;
        bool ok = true;
        const long n = allocsDuring([&] {
            for (int i = 0; ok && i < 200; i++) ok = cycle();
        });
        EXPECT_TRUE(ok);
        EXPECT_EQ(n, 0);
        EXPECT_GT(wheel[0].rotv, w0 + 1);
        PowerTrain_Delete();
        Reports.clear(); // the direct-access form's warning
    }
}
