// Tests of the battery-electric power train and its control on the fixture's stand-in vehicle
// (the example data set MidSizeCarBEV's power train): where motors may sit and how the demand
// is split over them, the strategy modules' regenerative torques, the battery's power limit
// on the motors, and the refusals of bad configurations at creation with their messages.
#include "tests/vehicle/pt/PT_TestUtil.h"

#include "vehicle/pt/electric/PT_Electric.h"
#include "vehicle/pt/driveline/PT_Generic.h"
#include "vehicle/pt/arch/PT_Strategy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

const char *const BEVCarFile = VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/MidSizeCarBEV";

class BEVTest : public PTFixture {
  protected:
    // The example's battery-electric data set with the keys of text set on top of it.
    tInfo *bevCar(const std::string &text = "")
    {
        return carData(BEVCarFile, text);
    }
    // Key at start and the brake pressed until the power train is in Drive.
    bool toDrive()
    {
        VehicleControl.Key = 4;
        VehicleControl.Brake = 0.5;
        for (int i = 0; i < 3000 && PowerTrain.IF.OperationState != OperState_Drive; i++)
            if (!cycle()) return false;
        VehicleControl.Brake = 0;
        return PowerTrain.IF.OperationState == OperState_Drive;
    }
    // The fixture as new for a second power train in the same test.
    void restart()
    {
        TearDown();
        infos.clear();
        SetUp();
        car = tStandIn{};
    }
};

// Where motors may sit: one at a differential or the centre; two both at differentials or
// both at wheels; more: every one at a differential or a wheel, an odd count with one at a
// differential. Refused otherwise, with the message naming the fault.
TEST_F(BEVTest, MotorPositionsAreCheckedByCount)
{
    struct {
        int n;
        int pos[4];
        int mask; // -1: refused
        const char *message;
    } cases[] = {
        {1, {DSP_Center}, 0, ""},
        {1, {DSP_FL}, -1, "drive source 0 not connected to a differential"},
        {2, {DSP_Front, DSP_Rear}, 3, ""},
        {2, {DSP_FL, DSP_FL + 1}, 1, ""},
        {2, {DSP_Front, DSP_FL + 2}, -1, "please connect either to two wheels or to two differentials"},
        {2, {DSP_Center, DSP_FL}, -1, "drive source 0 not connected to a wheel"},
        {3, {DSP_FL, DSP_FL + 1, DSP_FL + 2}, -1, "one of the 3 drive sources should be connected to a front or rear differential"},
        {3, {DSP_Front, DSP_FL + 2, DSP_FL + 3}, 3, ""},
        {4, {DSP_FL, DSP_FL + 1, DSP_Center, DSP_FL + 3}, -1, "Plausibility check failed. Number of connected Drive Sources does not match"},
        {0, {}, -1, "number of electric motors must be greater than 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        takeReports();
        int mask = 0;
        const int rc = Check_EMotorConfiguration(c.n, &mask, c.pos, "BEV");
        EXPECT_EQ(rc, c.mask < 0 ? -1 : 0);
        if (c.mask >= 0) {
            EXPECT_EQ(mask, c.mask);
        } else {
            EXPECT_TRUE(anyReportHas(Reports, std::string("BEV: ") + c.message)) << joined(Reports);
        }
    }
    takeReports();
}

// The demand's split: Front2Rear 0.6 gives the front differential 0.6 and the rear 0.4; two
// motors at FL and FR get half of the front's 1 each; a single motor takes it all.
TEST_F(BEVTest, DemandSplitFollowsTheTorqueRatios)
{
    const auto saved = ptControl.TrqRatio;
    ptControl.TrqRatio = {0.6, 0.5, 0.5, 0.5, 0.5};
    double s[4];
    const int fr[2] = {DSP_Front, DSP_Rear}, wheels[2] = {DSP_FL, DSP_FL + 1}, one[1] = {DSP_Center};
    Calc_i_GI2M(2, 3, fr, s);
    EXPECT_DOUBLE_EQ(s[0], 0.6);
    EXPECT_DOUBLE_EQ(s[1], 0.4);
    Calc_i_GI2M(2, 1, wheels, s);
    EXPECT_DOUBLE_EQ(s[0], 0.5);
    EXPECT_DOUBLE_EQ(s[1], 0.5);
    Calc_i_GI2M(1, 0, one, s);
    EXPECT_DOUBLE_EQ(s[0], 1);
    ptControl.TrqRatio = saved;
}

// Regenerative braking: the motor brakes by the wheel that asks least per ratio, so no wheel
// receives more than it asked; below Trq_RegBrake_lim on every wheel the mode is not asked
// for, yet regeneration stays allowed; below 2 km/h it is not allowed.
TEST_F(BEVTest, RegenerativeBrakingTakesTheSmallestTargetPerRatio)
{
    tInfo *inf = info("");
    tPTControlCfgIF cfg{};
    cfg.nWheels = 4;
    cfg.Motor[0].Level = PTLevel_HV1;
    cfg.BattHV.SOC_max = 100;
    tSMRegBrake *rb = SM_RegBrake_New(inf, "PowerTrain.Control.", "BEV", &cfg, 0);
    ASSERT_NE(rb, nullptr);
    tPTControlIF f{};
    f.BattHVIn.SOC = 50;
    f.Velocity = 10;
    f.MotorIn[0].rotv = 100;
    f.MotorIn[0].TrqGen_max = -300;
    const double trg[4] = {400, 500, 0, 0};
    for (int w = 0; w < 4; w++) f.WheelIn[w].Trq_BrakeReg_trg = trg[w];
    EXPECT_EQ(SM_RegBrake_Check(rb, &f, SMode_ElecDrive, -1, 0), 1);
    tWheelRatioTable r{};
    const double eff[4] = {1.8, 1.8, 0, 0}; // a front axle: 3.6 / 2 per wheel
    for (int w = 0; w < 4; w++) r.Slot[1][PT_nWheelMax + w] = eff[w];
    SM_RegBrake_Calc(rb, &f, &r, 0, 0, 1, 0);
    EXPECT_DOUBLE_EQ(f.MotorOut[0].Trq_trg, -400 / 1.8);
    for (int w = 0; w < 2; w++) EXPECT_LE(std::fabs(f.MotorOut[0].Trq_trg) * eff[w], trg[w] + 1e-9);
    for (auto &w : f.WheelIn) w.Trq_BrakeReg_trg = 1;
    EXPECT_EQ(SM_RegBrake_Check(rb, &f, SMode_ElecDrive, -1, 0), 0);
    EXPECT_EQ(rb->Allowed, 1);
    f.Velocity = 0.5;
    EXPECT_EQ(SM_RegBrake_Check(rb, &f, SMode_ElecDrive, -1, 0), 0);
    EXPECT_EQ(rb->Allowed, 0);
    SM_RegBrake_Delete(rb);
}

// The example's battery-electric power train builds, reaches Drive, drives its four wheels at
// full pedal with both motors at their limits, and with the pedal released above 5 km/h
// drags regeneratively and charges the battery.
TEST_F(BEVTest, ExamplePowerTrainDrivesAndDragsRegeneratively)
{
    ASSERT_EQ(PowerTrain_New(bevCar()), 0) << joined(Reports);
    ASSERT_EQ(start(0, 1, 1, 3.6), 0);
    ASSERT_TRUE(toDrive()) << joined(Reports);
    VehicleControl.Gas = 1;
    ASSERT_TRUE(run(2));
    EXPECT_GT(car.v, 5);
    for (int k = 0; k < 2; k++) EXPECT_NEAR(PowerTrain.Motor[k].Trq, 286, 3) << k;
    EXPECT_GT(PowerTrain.IF.WheelOut[0].Trq_Drive, 0);
    EXPECT_GT(PowerTrain.IF.WheelOut[2].Trq_Drive, 0);
    EXPECT_GT(PowerTrain.PowerSupply.BattHV.Current, 0);
    VehicleControl.Gas = 0;
    ASSERT_TRUE(run(1));
    EXPECT_EQ(PowerTrain.Control.StrategyMode, SMode_RegDrag);
    EXPECT_LT(PowerTrain.PowerSupply.BattHV.Current, 0) << "the drag charges";
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// Refused at creation with their messages: motors on one wheel and one differential, an
// inverter kind that does not fit the motor's control, a motor on the 12 V level.
TEST_F(BEVTest, BadConfigurationsAreRefusedAtCreation)
{
    struct {
        std::string keys, message;
    } cases[] = {
        {"PowerTrain.DL.Kind = GenRear\nPowerTrain.DL.TrqExt2DiffOn = 0\nPowerTrain.DL.TrqExt2WheelOn = 1\n",
         "PowerTrain.Control BEV: please connect either to two wheels or to two differentials"},
        {"PowerTrain.Inverter.0.Kind = Ideal\n",
         "PowerTrain.Inverter.0: Model \"Ideal\" not compatible with selected electric motor model."},
        {"PowerTrain.Motor1.VoltageLevel = LV\n", "PowerTrain.Control BEV: supports only motor 1 on high voltage 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        takeReports();
        EXPECT_NE(PowerTrain_New(bevCar(c.keys)), 0);
        EXPECT_TRUE(anyReportHas(Reports, c.message)) << joined(Reports);
        PowerTrain_Delete();
    }
    takeReports();
}

} // namespace

namespace {

// The strategy modules' thresholds with their default ranges: Boost is entered at TrqFull +
// 2 Nm and kept down to TrqFull - 2 Nm; Assist is never asked for without an optimal-torque
// curve; LoadShift (entered at or below 50 %, kept up to 60 %) at 45 % with TrqOpt 200 Nm is
// entered below (1 - 0.45) x 200 - 2 = 108 Nm and kept up to 112 Nm; regenerative drag is entered below -2 Nm above 5 km/h and kept down to
// standstill.
TEST_F(BEVTest, StrategyModulesEnterAndStayByTheirThresholds)
{
    tInfo *inf = info("");
    tPTControlCfgIF cfg{};
    cfg.BattHV.SOC_max = cfg.BattLV.SOC_max = 100;
    cfg.ISG.Level = PTLevel_HV1;
    cfg.Motor[0].Level = PTLevel_HV1;
    cfg.Engine.rotv_idle = 80;
    tSMBoost *boost = SM_Boost_New(inf, "PowerTrain.Control.", "T", &cfg, -1, 0);
    tSMAssist *assist = SM_Assist_New(inf, "PowerTrain.Control.", "T", &cfg, -1, 0);
    tSMLoadShift *ls = SM_LoadShift_New(inf, "PowerTrain.Control.", "T", &cfg, -1);
    tSMRegDrag *rd = SM_RegDrag_New(inf, "PowerTrain.Control.", "T", &cfg, 0);
    ASSERT_TRUE(boost && assist && ls && rd);
    tPTControlIF f{};
    f.BattHVIn.SOC = 60;
    f.EngineIn.TrqFull = 200;
    f.EngineIn.rotv = 200;
    struct {
        int which, cur;
        double x;
        int want;
    } cases[] = {
        {0, SMode_EngDrive, 201.9, 0}, {0, SMode_EngDrive, 202.1, 1}, {0, SMode_Boost, 198.1, 1},
        {0, SMode_Boost, 197.9, 0},    {1, SMode_EngDrive, 150, 0},   {3, SMode_ElecDrive, -2.1, 1},
        {3, SMode_ElecDrive, -1.9, 0}, {3, SMode_RegDrag, -0.1, 1},
    };
    f.Velocity = 10;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.which) + " at " + std::to_string(c.x));
        int got = -1;
        if (c.which == 0) got = SM_Boost_Check(boost, &f, c.cur, c.x, 0);
        if (c.which == 1) got = SM_Assist_Check(assist, &f, c.cur, c.x, 0);
        if (c.which == 3) got = SM_RegDrag_Check(rd, &f, c.cur, c.x, 0);
        EXPECT_EQ(got, c.want);
    }
    f.EngineIn.TrqOpt = 200;
    EXPECT_EQ(SM_LoadShift_Check(ls, &f, SMode_EngDrive, 70, 0), 0) << "60 % is above the 50 % to enter";
    f.BattHVIn.SOC = 45;
    EXPECT_EQ(SM_LoadShift_Check(ls, &f, SMode_EngDrive, 107.9, 0), 1);
    EXPECT_EQ(SM_LoadShift_Check(ls, &f, SMode_EngDrive, 108.1, 0), 0);
    EXPECT_EQ(SM_LoadShift_Check(ls, &f, SMode_LoadShift, 111.9, 0), 1);
    EXPECT_EQ(SM_LoadShift_Check(ls, &f, SMode_LoadShift, 112.1, 0), 0);
    SM_Boost_Delete(boost);
    SM_Assist_Delete(assist);
    SM_LoadShift_Delete(ls);
    SM_RegDrag_Delete(rd);
}

// Motor decoupling with the defaults: above 120 km/h the request to open stands for the dead
// time of 0.1 s, then the clutch waits 0.05 s at 0.01 while the motor is released, and opens
// at 100/s; below 110 km/h it synchronises the motor to the gear box and closes at 10/s.
// Engine stop with the ISG brakes the engine with 1 Nm per rad/s and ends below 10 rpm.
TEST_F(BEVTest, DecouplingAndEngineStopSequences)
{
    tInfo *inf = info("");
    tMotorDecoupling *d = MotorDecoupling_New(inf, "PowerTrain.Control.", "T");
    ASSERT_NE(d, nullptr);
    tPTControlIF f{};
    double p = 0, t = 0, tPrep = -1, tOpen = -1;
    for (int i = 0; i < 1000 && p < 1; i++, t += Dt) {
        p = P3MotorDecoupling_Calc(d, 121 / 3.6, p, &f, 0, Dt);
        if (p == 0.01 && tPrep < 0) tPrep = t;
        if (p > 0.01 && tOpen < 0) tOpen = t;
    }
    EXPECT_NEAR(tPrep, 0.1, 2 * Dt) << "after the dead time";
    EXPECT_NEAR(tOpen - tPrep, 0.05, 2 * Dt) << "prepared for 50 ms";
    EXPECT_EQ(d->Phase, 1);
    EXPECT_EQ(f.MotorOut[0].Load, 0.0) << "the motor released";
    f.GearboxIn[0].rotv_out = 300;
    f.MotorIn[0].rotv = 300;
    for (int i = 0; i < 1000 && p > 0; i++) p = P3MotorDecoupling_Calc(d, 100 / 3.6, p, &f, 0, Dt);
    EXPECT_EQ(p, 0.0);
    EXPECT_EQ(d->Phase, 0);
    MotorDecoupling_Delete(d);

    tSMEngStartStop *s = SM_EngStartStop_New(inf, "PowerTrain.Control.", "T", nullptr, -1);
    ASSERT_NE(s, nullptr);
    f.ISGIn.TrqGen_max = -100;
    f.ISGIn.TrqMot_max = 100;
    f.EngineIn.rotv = 50;
    EXPECT_EQ(SM_EngStop_Calc(s, &f), 0);
    EXPECT_DOUBLE_EQ(f.ISGOut.Trq_trg, -50);
    f.EngineIn.rotv = 1.0;
    EXPECT_EQ(SM_EngStop_Calc(s, &f), 1);
    EXPECT_EQ(f.ISGOut.Trq_trg, PT_NotSet);
    SM_EngStartStop_Delete(s);
}

// The battery-electric and the generic kind copy their components' inputs through their link
// lists: the example's power trains drive off, lift off (regenerative drag, engine drag) and
// brake; two runs from a restart give every cycle's wheel torques and speeds, engine and motor
// figures and battery current to the bit.
TEST_F(BEVTest, ExamplePowerTrainsDriveTheSameAfterARestart)
{
    struct tCase {
        const char *name;
        bool bev;
    };
    const tCase cases[] = {{"BEV", true}, {"Generic", false}};
    for (const tCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> trace[2];
        for (int walk = 0; walk < 2; walk++) {
            if (walk == 1) restart();
            car.Mass = c.bev ? 1500 : 1e6;
            const int rc = PowerTrain_New(c.bev ? bevCar() : exampleCar());
            ASSERT_EQ(rc, 0) << joined(Reports);
            const double v = c.bev ? 0 : 3000 * PT_Rpm2Rad * R / (2.10 * 3.70);
            ASSERT_EQ(c.bev ? start(0, 1, 1, 3.6) : start(v, 2, 2.10, 3.70), 0);
            ASSERT_TRUE(c.bev ? toDrive() : PTFixture::toDrive(2)) << joined(Reports);
            auto phase = [&](double gas, double brake, int n) {
                VehicleControl.Gas = gas;
                VehicleControl.Brake = brake;
                for (int i = 0; i < n; i++) {
                    ASSERT_TRUE(cycle());
                    for (const tWheel &w : wheel)
                        trace[walk].insert(trace[walk].end(), {w.Trq_Drive, w.rotv, w.Trq_BrakeReg});
                    trace[walk].insert(trace[walk].end(),
                                       {car.v, PowerTrain.IF.Engine_rotv, PowerTrain.Motor[0].Trq,
                                        PowerTrain.Motor[1].Trq, PowerTrain.PowerSupply.BattHV.Current,
                                        PowerTrain.IF.Trq_Supp2Bdy1[1]});
                }
            };
            phase(1, 0, 1500);
            EXPECT_GT(car.v, 1) << "the car drives off";
            phase(0, 0, 500);
            phase(0, 0.3, 500);
            EXPECT_TRUE(Reports.empty()) << joined(Reports);
        }
        ASSERT_EQ(trace[0].size(), trace[1].size());
        size_t differ = 0;
        for (size_t i = 0; i < trace[0].size(); i++) differ += trace[0][i] != trace[1][i];
        EXPECT_EQ(differ, 0U) << "of " << trace[0].size();
        restart();
    }
}

} // namespace
