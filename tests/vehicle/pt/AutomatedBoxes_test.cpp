// The continuously variable, dual-clutch and value-driven gear boxes on their own, and the
// example car's dual-clutch, automated-manual and CVT variants (Data/Vehicle/MidSizeCarDCT,
// MidSizeCarAMT, MidSizeCarCVT) on the fixture's stand-in vehicle: the dual-clutch box keeps
// driving through a power-on up-shift where the automated manual box's torque drops to zero,
// the CVT holds the engine on its speed envelope, the automated manual car drives off on a
// 12 % grade and creeps; and the refusals of controls that do not fit their gear box.
#include "tests/vehicle/pt/PT_TestUtil.h"

#include <gtest/gtest.h>

namespace {

constexpr double rpm = PT_Rpm2Rad;

std::string dataSet(const char *name)
{
    return std::string(VTX_SOURCE_DIR) + "/examples/Project/Data/Vehicle/" + name;
}

class AutomatedBoxTest : public PTFixture {
  protected:
    tInfo *car_(const char *name, const std::string &extra = "")
    {
        tInfo *inf = InfoNew();
        infos.push_back(inf);
        EXPECT_EQ(iRead2(nullptr, inf, dataSet(name).c_str(), "Vehicle"), 0);
        if (!extra.empty()) {
            tInfo *x = info(extra);
            char **keys = InfoListKeys(x, "", 3);
            for (char **k = keys; k != nullptr && *k != nullptr; ++k) {
                if (InfoKeyKind(x, *k) == 2) {
                    const tPTText t(iGetTxtOpt(x, *k));
                    InfoSetTxt(inf, *k, t.Lines);
                } else {
                    InfoSetStr(inf, *k, iGetStrOpt(x, *k, ""));
                }
            }
            InfoFreeTxt(keys);
        }
        return inf;
    }
    // From rest: key to start with the selector in N and the brake held until Drive, then D.
    void toDriveAtRest(tInfo *inf)
    {
        ASSERT_EQ(PowerTrain_New(inf), 0) << joined(Reports);
        ASSERT_EQ(start(0, 0, 1, 3.7), 0);
        VehicleControl.Key = 4;
        VehicleControl.SelectorCtrl = 0;
        VehicleControl.Brake = 0.5;
        for (int i = 0; i < 5000 && PowerTrain.IF.OperationState != OperState_Drive; i++)
            ASSERT_TRUE(cycle());
        ASSERT_EQ(PowerTrain.IF.OperationState, OperState_Drive) << joined(Reports);
        VehicleControl.SelectorCtrl = 1;
    }
    // The gear box's smallest output torque through the 1-2 up-shift at full throttle, from
    // the first step of the shift (once the launch is over: the clutch of the driving shaft
    // fully closed in 1st) until 2nd drives alone; the time the shift took (-1: none).
    double minTorqueThroughUpShift(bool dual, double *duration)
    {
        VehicleControl.Brake = 0;
        VehicleControl.Gas = 1;
        const auto &out = PowerTrain.TransmCU.GearboxOut[0];
        const tPTGearBoxIF &gb = PowerTrain.GearBox.IF[0];
        double Tmin = 1e9;
        int k0 = -1;
        bool launched = false;
        *duration = -1;
        for (int k = 0; k < 20000; k++) {
            EXPECT_TRUE(cycle());
            if (!launched) {
                launched = gb.GearNo == 1 && out.Clutch.Pos == 0;
                continue;
            }
            if (k0 < 0 && (out.Clutch.Pos > 0 || (dual && out.Clutch_dis.Pos < 1))) k0 = k;
            if (k0 < 0) continue;
            Tmin = std::min(Tmin, gb.Trq_out);
            if (gb.GearNo == 2 && (dual ? out.Clutch_dis.Pos >= 1 : out.Clutch.Pos == 0)) {
                *duration = (k - k0) * Dt;
                break;
            }
        }
        return Tmin;
    }
};

// Ratio range 0.5 .. 2.5 built up in 0.5 s: the ratio rises at most 4 per second, falls at
// once; a backward target takes the full backward ratio; a target below the range is moved in.
TEST_F(AutomatedBoxTest, CVTFollowsItsTargetWithALimitedRise)
{
    const std::string cvt =
        "PowerTrain.Gearbox.0.Kind = CVT\nPowerTrain.Gearbox.0.Ratio_max = 2.5\n"
        "PowerTrain.Gearbox.0.Ratio_min = 0.5\nPowerTrain.Gearbox.0.CVT.tBuildUp = 0.5\n"
        "PowerTrain.Gearbox.0.iForwardGears = 0.5 2.5\nPowerTrain.Gearbox.0.LossKind = none\n"
        "PowerTrain.Gearbox.0.Bdy.mass = 0\n";
    ASSERT_EQ(GearBox_New(info(cvt), 0), 0) << joined(Reports);
    tPTGearBoxIF &gb = PowerTrain.GearBox.IF[0];
    EXPECT_EQ(powerTrain.GearBox[0].CfgIF.GBKind, GBKind_AutoNoManual);
    gb.i = 1.0;
    gb.rotv_out = 10;
    gb.i_trg = 2.0;
    GearBox_Calc(Dt, 0);
    EXPECT_NEAR(gb.i, 1.0 + 4 * Dt, 1e-12);
    EXPECT_NEAR(gb.rotv_in, 10 * gb.i, 1e-12);
    for (int k = 0; k < 300; k++) GearBox_Calc(Dt, 0);
    EXPECT_NEAR(gb.i, 2.0, 1e-12) << "0.25 s at 4 per second";
    gb.i_trg = 1.0;
    GearBox_Calc(Dt, 0);
    EXPECT_NEAR(gb.i, 1.0, 1e-12) << "falling at once";
    gb.i_trg = -1.0;
    GearBox_Calc(Dt, 0);
    EXPECT_EQ(gb.GearNo, -1);
    EXPECT_EQ(gb.i, -2.5);
    gb.i_trg = 0.1;
    GearBox_Calc(Dt, 0);
    EXPECT_EQ(gb.i_trg, 0.5);
    EXPECT_EQ(gb.i, 2.5) << "from reverse the drive-off ratio first";
    GearBox_Delete(0);
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

const char *const DCTBox =
    "PowerTrain.Gearbox.0.Kind = DCT\nPowerTrain.Gearbox.0.iForwardGears = 3.6 2.1 1.45 1.1\n"
    "PowerTrain.Gearbox.0.iBackwardGears = -3.4\nPowerTrain.Gearbox.0.Shaft1.I_in = 0.01\n"
    "PowerTrain.Gearbox.0.Shaft2.I_in = 0.01\nPowerTrain.Gearbox.0.I_out = 0.01\n"
    "PowerTrain.Gearbox.0.TrqLossMode = Linear\nPowerTrain.Gearbox.0.TrqLossCoeff = 0\n"
    "PowerTrain.Gearbox.0.nFit = 50\nPowerTrain.Gearbox.0.Clutch.I_in = 0.005\n"
    "PowerTrain.Gearbox.0.Clutch1.I_out = 0.005\nPowerTrain.Gearbox.0.Clutch2.I_out = 0.005\n"
    "PowerTrain.Gearbox.0.Clutch.Trq_max = 400\nPowerTrain.Gearbox.0.Clutch.slope = 40\n"
    "PowerTrain.Gearbox.0.Clutch.c = 1500\nPowerTrain.Gearbox.0.LossKind = none\n"
    "PowerTrain.Gearbox.0.Bdy.mass = 0\n";

TEST_F(AutomatedBoxTest, DualClutchBoxPreSelectsAndSwapsItsShafts)
{
    ASSERT_EQ(GearBox_New(info(DCTBox), 0), 0) << joined(Reports);
    EXPECT_EQ(powerTrain.GearBox[0].CfgIF.ClKind, ClKind_DualFriction);
    tPTGearBoxIF &gb = PowerTrain.GearBox.IF[0];
    // Both clutches open: the input side turns up with its torque over its inertia.
    gb.GearNoTrg = 3;
    gb.GearNoTrg_dis = 4;
    gb.ClutchIn.Pos = gb.Clutch_dis_In.Pos = 1;
    gb.rotv_out = 50;
    gb.Trq_in = 10;
    gb.Inert_in = 0.095;
    GearBox_Calc(Dt, 0);
    EXPECT_EQ(gb.GearNo, 3);
    EXPECT_NEAR(gb.rotv_in, Dt * 10 / 0.1, 1e-12);
    EXPECT_EQ(gb.Trq_out, 0);
    GearBox_Calc(Dt, 0);
    EXPECT_EQ(gb.GearNo_dis, 4) << "pre-selected once the gear is engaged";
    // Shaft 2 (4th) synchronises toward the output speed times 1.1 by 5 % a step.
    for (int k = 0; k < 200; k++) GearBox_Calc(Dt, 0);
    EXPECT_NEAR(gb.Clutch_dis_Out.rotv_out, 50 * 1.1, 0.01);
    EXPECT_NEAR(gb.ClutchOut.rotv_out, 50 * 1.45, 1e-9) << "3rd in gear";
    // Clutch of the driving shaft closed: 3rd drives.
    gb.ClutchIn.Pos = 0;
    for (int k = 0; k < 2000; k++) GearBox_Calc(Dt, 0);
    EXPECT_GT(gb.Trq_out, 0);
    EXPECT_NEAR(gb.rotv_in, 50 * 1.45, 0.5);
    // Target 4, already pre-selected: engaged at once, 3rd becomes the pre-selected gear.
    gb.GearNoTrg = 4;
    GearBox_Calc(Dt, 0);
    EXPECT_EQ(gb.GearNo, 4);
    EXPECT_EQ(gb.GearNo_dis, 3);
    EXPECT_NEAR(gb.i, 1.1, 1e-12);
    GearBox_Delete(0);
}

// The dual-clutch box's torque loss: a curve that makes no map and a mode that is none are refused
// by texts that name their key themselves; the file follows, the key is not named again.
TEST_F(AutomatedBoxTest, DualClutchTorqueLossRefusalsNameTheirKeyOnce)
{
    const std::string linear = "PowerTrain.Gearbox.0.TrqLossMode = Linear\n";
    const struct {
        const char *mode;
        const char *says;
    } cases[] = {
        {"PowerTrain.Gearbox.0.TrqLossMode = Curve\nPowerTrain.Gearbox.0.TrqLossMap:\n\t0 1\n\t3000 2\n\t2000 3\n",
         ": Can't initialize torque loss look-up table 'PowerTrain.Gearbox.0.TrqLossMap', file '(memory block)'"},
        {"PowerTrain.Gearbox.0.TrqLossMode = Square\n",
         ": Unknown value 'Square' for 'PowerTrain.Gearbox.0.TrqLossMode', file '(memory block)'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        std::string box = DCTBox;
        box.replace(box.find(linear), linear.size(), c.mode);
        EXPECT_EQ(GearBox_New(info(box), 0), -1);
        EXPECT_TRUE(anyReportHas(Reports, c.says)) << joined(Reports);
        takeReports();
        GearBox_Delete(0);
    }
}

TEST_F(AutomatedBoxTest, ValueDrivenBoxTakesItsRatioFromOutside)
{
    ASSERT_EQ(GearBox_New(
                  info("PowerTrain.Gearbox.0.Kind = DVA\nPowerTrain.Gearbox.0.Bdy.mass = 0\n"), 0),
              0)
        << joined(Reports);
    GearBox_DeclQuants(0);
    tDDictEntry *e = DDictGetEntry("PT.Gearbox.0.DVA.i");
    ASSERT_NE(e, nullptr);
    tPTGearBoxIF &gb = PowerTrain.GearBox.IF[0];
    gb.rotv_out = 20;
    gb.Trq_in = 5;
    gb.Inert_in = 0.0999;
    GearBox_Calc(Dt, 0);
    EXPECT_EQ(gb.Trq_out, 0) << "ratio 0: the input turns freely";
    EXPECT_NEAR(gb.rotv_in, Dt * 5 / 0.1, 1e-12);
    *static_cast<double *>(e->Var) = 2.5;
    GearBox_Calc(Dt, 0);
    EXPECT_EQ(gb.Trq_out, 12.5);
    EXPECT_EQ(gb.rotv_in, 50);
    GearBox_Delete(0);
}

// The dual-clutch box hands over under load: its output torque stays above zero; the
// automated manual box opens its clutch for the shift and its output torque falls to zero.
TEST_F(AutomatedBoxTest, DualClutchKeepsDrivingThroughAnUpShiftWhereTheAMTDoesNot)
{
    double tDCT = 0, tAMT = 0;
    toDriveAtRest(car_("MidSizeCarDCT"));
    const double TminDCT = minTorqueThroughUpShift(true, &tDCT);
    ASSERT_GT(tDCT, 0) << "the dual-clutch shift ended";
    EXPECT_GT(TminDCT, 50) << "the on-coming clutch takes over the torque";
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
    PowerTrain_Delete();
    car = tStandIn{};
    for (auto &w : wheel) w = tWheel{};
    link();
    toDriveAtRest(car_("MidSizeCarAMT"));
    const double TminAMT = minTorqueThroughUpShift(false, &tAMT);
    ASSERT_GT(tAMT, 0) << "the automated manual shift ended";
    EXPECT_NEAR(TminAMT, 0, 1.0) << "the clutch is open while the box shifts";
}

// Steady half throttle: the CVT's ratio moves until the engine turns at the envelope's speed
// for half throttle and the car's speed (2500 rpm, 2700 rpm from 100 km/h on), up to the
// speed at which the air drag takes the engine's power.
TEST_F(AutomatedBoxTest, CVTHoldsTheEngineOnItsSpeedEnvelope)
{
    car.Cw = 0.5 * 1.205 * 0.29 * 2.2; // the example car's drag: the speed settles
    toDriveAtRest(car_("MidSizeCarCVT"));
    VehicleControl.Brake = 0;
    VehicleControl.Gas = 0.5;
    int checked = 0, inside = 0;
    const tPTGearBoxIF &gb = PowerTrain.GearBox.IF[0];
    for (int k = 0; k < 40000; k++) {
        ASSERT_TRUE(cycle());
        const double v = car.v * 3.6;
        // Once the ratio has left its ends for 0.5 s (the control's filter settles in 0.1 s).
        // Above 50 km/h the car accelerates slowly enough for the ratio to keep up (below, the
        // filter's 0.1 s lag behind the falling ratio the speed asks for costs a few per cent).
        inside = gb.i > 0.45 + 1e-6 && gb.i < 2.6 - 1e-6 && v > 50 ? inside + 1 : 0;
        if (inside < 500) continue;
        const double w = (2500 + 200 * std::min(v, 100.0) / 100) * rpm;
        ASSERT_NEAR(PowerTrain.IF.Engine_rotv, w, 0.02 * w)
            << "at " << v << " km/h, ratio " << gb.i;
        checked++;
    }
    EXPECT_GT(checked, 1000);
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// The automated manual car on a 12 % grade: from rest at full throttle it drives off without
// stalling; on the flat with brake and gas released it creeps, its clutch aiming at 15 Nm.
TEST_F(AutomatedBoxTest, AMTDrivesOffOnAGradeAndCreeps)
{
    toDriveAtRest(car_("MidSizeCarAMT"));
    const double slope = 0.12 / std::sqrt(1 + 0.12 * 0.12);
    auto cycleOnGrade = [&](double s) {
        EXPECT_TRUE(cycle());
        car.v -= Dt * G * s;
    };
    VehicleControl.Brake = 0;
    VehicleControl.Gas = 1;
    double wMin = 1e9;
    for (int k = 0; k < 4000; k++) {
        cycleOnGrade(slope);
        wMin = std::min(wMin, PowerTrain.IF.Engine_rotv);
        ASSERT_EQ(PowerTrain.IF.OperationState, OperState_Drive) << "stalled at " << k * Dt << " s";
    }
    EXPECT_GT(wMin, 500 * rpm);
    EXPECT_GT(car.v, 3) << "climbing";
    PowerTrain_Delete();
    car = tStandIn{};
    for (auto &w : wheel) w = tWheel{};
    link();
    // Creeping a heavy load (the clutch keeps slipping): the clutch settles at the creep
    // torque, the engine keeps turning near idle.
    car.Mass = 1e5;
    toDriveAtRest(car_("MidSizeCarAMT"));
    VehicleControl.Brake = 0;
    VehicleControl.Gas = 0;
    for (int k = 0; k < 6000; k++) ASSERT_TRUE(cycle());
    EXPECT_EQ(PowerTrain.IF.OperationState, OperState_Drive);
    EXPECT_GT(car.v, 0.001) << "creeping";
    const tPTGBClutchState &c = PowerTrain.GearBox.IF[0].ClutchOut;
    EXPECT_GT(c.rotv_in - c.rotv_out, 25 * rpm) << "slipping";
    EXPECT_NEAR(c.Trq_out, 15, 1) << "the creep torque";
    EXPECT_NEAR(PowerTrain.IF.Engine_rotv, 800 * rpm, 60 * rpm);
}

TEST_F(AutomatedBoxTest, ControlsThatDoNotFitTheirBoxAreRefused)
{
    const struct {
        const char *car, *extra, *msg;
    } cases[] = {
        {"MidSizeCarAT", "PowerTrain.TCU.Kind = DCT\n",
         "PowerTrain.TCU DCT: Please select a gearbox model with a dual clutch transmission."},
        {"MidSizeCarCVT", "PowerTrain.Clutch.0.Kind = Closed\n",
         "PowerTrain.TCU CVT: Please select the clutch model 'Friction'"},
        {"MidSizeCarAT",
         "PowerTrain.Gearbox.0.Kind = Auto_Conv\nPowerTrain.Gearbox.0.Conv.Adjust = 1\n"
         "PowerTrain.Gearbox.0.Conv.k_E:\n\t0 0.0038\n\t0.9 0.002\n\t1 0\n"
         "PowerTrain.Gearbox.0.Conv.mue:\n\t0 2\n\t0.85 1\n\t1 1\n",
         "two converters are simultaneously selected"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.car);
        EXPECT_NE(PowerTrain_New(car_(c.car, c.extra)), 0);
        const auto r = takeReports();
        EXPECT_TRUE(anyReportHas(r, c.msg)) << joined(r);
        PowerTrain_Delete();
    }
}

// The combined control on a dual-clutch box alone (no automated boxes behind it) drives as
// the dual-clutch control does.
TEST_F(AutomatedBoxTest, CombinedDualClutchControlDrivesAsTheDualClutchOne)
{
    std::vector<double> v[2];
    for (int k = 0; k < 2; k++) {
        toDriveAtRest(car_("MidSizeCarDCT", k == 0 ? "" : "PowerTrain.TCU.Kind = Auto_DCT_AMT\n"));
        VehicleControl.Brake = 0;
        VehicleControl.Gas = 1;
        for (int i = 0; i < 6000; i++) {
            ASSERT_TRUE(cycle());
            if (i % 500 == 0) v[k].push_back(car.v);
        }
        EXPECT_GE(PowerTrain.IF.GearNo, 2) << k;
        PowerTrain_Delete();
        car = tStandIn{};
        for (auto &w : wheel) w = tWheel{};
        link();
    }
    EXPECT_EQ(v[0], v[1]);
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

} // namespace
