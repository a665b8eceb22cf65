// The example car with its power train (Data/Vehicle/MidSizeCar: rear-wheel drive, 2.0 l
// engine of 200 Nm and 110 kW, six-speed manual gear box, rear axle 3.70) on its Magic Formula
// 6.1 tires, run through the application's vehicle hooks: at full load in 2nd gear it
// accelerates as the hand formula of drive force, drag and rolling resistance over the reduced
// mass says, in 6th gear it reaches the top speed at which the engine's power balances the
// resistances, the engine's work over a minute goes into kinetic energy and the losses the
// models book, 5 and 20 power-train sub-steps give the same run, a gear box's park lock holds
// the car on a 20 % grade, the starter cranks the engine from the 12 V battery and the car
// drives away from rest, and the cycle allocates nothing. The tire figures are computed here
// from the Magic Formula coefficients of the tire file.
#include "app/Vhcl.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/pt/arch/PT_Control.h"
#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/tire/Tire.h"
#include "vehicle/tire/Tire_TirFile.h"

#include "tests/app/CarRun_TestUtil.h"
#include "tests/app/RoadCP_TestUtil.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double G = 9.806, Rho = 1.205;
const char *const TireDir = VTX_SOURCE_DIR "/examples/Project/Data/Tire/";

// The example car's figures (its data set's comments give them): total mass, aerodynamic drag
// area, wheel spin inertia, the power train's ratios, efficiencies and inertias.
constexpr double Mass = 1500, CxA = 0.29 * 2.2, Iw = 0.85;
constexpr double Ratio[7] = {0, 3.60, 2.10, 1.45, 1.10, 0.92, 0.80};
constexpr double IDiff = 3.70, EtaG = 0.97, EtaD = 0.95;
constexpr double Jengine = 0.15 + 0.005;   // engine and clutch input [kgm^2]
constexpr double Jgbin = 0.005 + 0.005;    // clutch output and gear-box input
constexpr double Jgbout = 0.01 + 0.01;     // gear-box output and differential input
constexpr double Jdiffout = 0.01;          // each side gear

class CarPowerTrainTest : public CarRunFixture {
  protected:
    void SetUp() override
    {
        CarRunFixture::SetUp();
        tire = InfoNew();
        ASSERT_TRUE(readExampleTire(tire));
    }
    void TearDown() override
    {
        InfoDelete(tire);
        CarRunFixture::TearDown();
    }
    double c(const char *key) const { return iGetDblOpt(tire, key, NAN); }

    // Rolling resistance torque of one tire at load Fz and speed vx (Magic Formula 6.1, no
    // camber, inflation at its nominal pressure).
    double rollTorque(double Fz, double vx) const
    {
        const double Fz0 = c("Vertical.FNOMIN"), vr = vx / c("Model.LONGVL");
        return c("Dim.UNLOADED_RADIUS") * Fz0 * c("Scale.LMY") *
               (c("Roll.QSY1") + c("Roll.QSY3") * std::fabs(vr) + c("Roll.QSY4") * std::pow(vr, 4)) *
               std::pow(Fz / Fz0, c("Roll.QSY7"));
    }
    // Effective rolling radius of one tire at load Fz spinning at w (Magic Formula 6.1: the
    // free radius growing with speed, less the load's share); the car's tire torque on the wheel
    // takes the tire force at this radius.
    double rollRadius(double Fz, double w) const
    {
        const double R0 = c("Dim.UNLOADED_RADIUS"), Fz0 = c("Vertical.FNOMIN");
        const double x = w * R0 / c("Model.LONGVL");
        return R0 * (c("Vertical.Q_RE0") + c("Vertical.Q_V1") * x * x) -
               Fz0 / c("Vertical.VERTICAL_STIFFNESS") *
                   (c("Vertical.DREFF") * std::atan(c("Vertical.BREFF") * Fz / Fz0) +
                    c("Vertical.FREFF") * Fz / Fz0);
    }
    double rollRadius(int i) const
    {
        return rollRadius(Car.Wheel[i].Fz, Vehicle.Wheel[i]->rotv);
    }
    // Rolling resistance of the car at speed v with the wheels' present loads [N].
    double rollResistance(double v) const
    {
        double F = 0;
        for (int i = 0; i < 4; i++) F += rollTorque(Car.Wheel[i].Fz, v) / rollRadius(i);
        return F;
    }
    // Mean effective rolling radius of the rear tires.
    double rRear() const { return (rollRadius(2) + rollRadius(3)) / 2; }
    // The car's mass with its rotating parts reduced to the rear wheels of radius r in gear g:
    // the wheels, the side gears, and each shaft with the square of its ratio to the wheels
    // (the model reduces the inertias without loss).
    static double reducedMass(int g, double r)
    {
        const double i = Ratio[g] * IDiff;
        return Mass + (4 * Iw + 2 * Jdiffout + Jgbout * IDiff * IDiff + (Jgbin + Jengine) * i * i) /
                          (r * r);
    }

    tInfo *tire = nullptr;
};

// At full load in 2nd gear near 3000 rpm the engine gives 200 Nm; the rear wheels drive the
// car with 200 x 2.10 x 3.70 x 0.97 x 0.95 Nm over their effective rolling radius (at which the
// car's tires take their force on the wheel), the air (c_D A 0.64 m^2) and the four tires'
// rolling resistance hold it back, and the reduced mass (1500 kg and about 160 kg of rotating
// parts) takes the rest: the car accelerates as that hand formula says, within 2 %.
TEST_F(CarPowerTrainTest, FullLoadInSecondAcceleratesAsTheHandFormula)
{
    ASSERT_TRUE(startInDrive(30 / 3.6, 2)) << firstReport();
    VehicleControl.Gas = 1;
    while (Vehicle.v < 11.8 && SimCore.Time < 10) ASSERT_TRUE(run(1));
    const double t0 = SimCore.Time, v0 = Vehicle.v;
    ASSERT_TRUE(run(400));
    const double a = (Vehicle.v - v0) / (SimCore.Time - t0);
    const double v = (Vehicle.v + v0) / 2;
    const double rpm = PowerTrain.IF.Engine_rotv * 30 / M_PI;
    ASSERT_GT(rpm, 2000);
    ASSERT_LT(rpm, 4500) << "on the flat 200 Nm of the full-load curve";
    const double r = rRear();
    const double Fdrive = 200 * Ratio[2] * IDiff * EtaG * EtaD / r;
    const double Faero = 0.5 * Rho * CxA * v * v;
    const double hand = (Fdrive - Faero - rollResistance(v)) / reducedMass(2, r);
    RecordProperty("Accel2nd", "measured " + std::to_string(a) + " m/s^2, hand " +
                                   std::to_string(hand) + " m/s^2 at " + std::to_string(v) + " m/s");
    EXPECT_NEAR(a, hand, 0.02 * hand);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// In 6th gear (overall ratio 2.96) at full throttle the car settles where the engine's
// full-load power through the efficiencies, P(n) x 0.97 x 0.95, balances the power of drag
// and rolling resistance, (F_aero + F_roll) v, with n the engine speed the rear wheels' speed
// gives; the full-load curve as the data set gives it, taken at the map's 60 speeds from 500
// to 7000 rpm. The speed at the end of a minute agrees with the root of that balance within
// 1 %.
TEST_F(CarPowerTrainTest, TopSpeedInSixthBalancesFullPowerWithTheResistances)
{
    ASSERT_TRUE(startInDrive(58.5, 6)) << firstReport();
    VehicleControl.Gas = 1;
    ASSERT_TRUE(run(60000));
    const double vEnd = Vehicle.v;
    ASSERT_TRUE(run(1000));
    EXPECT_LT(std::fabs(Vehicle.v - vEnd), 0.02) << "settled";

    // Full load over speed, resampled as the map does.
    const double rpmIn[] = {500, 1000, 1500, 2000, 4500, 5500, 6000, 6500, 7000};
    const double trqIn[] = {80, 140, 190, 200, 200, 191, 170, 125, 0};
    auto table = [&](double rpm) {
        for (int k = 1; k < 9; k++)
            if (rpm <= rpmIn[k])
                return trqIn[k - 1] + (trqIn[k] - trqIn[k - 1]) * (rpm - rpmIn[k - 1]) /
                                          (rpmIn[k] - rpmIn[k - 1]);
        return 0.0;
    };
    auto full = [&](double rpm) {
        const double d = 6500.0 / 59, x = (rpm - 500) / d;
        const int k = std::clamp(static_cast<int>(x), 0, 58);
        const double f = x - k;
        return table(500 + k * d) * (1 - f) + table(500 + (k + 1) * d) * f;
    };
    // Engine speed per car speed from the rear wheels, as they turn now; their slip makes the
    // wheels' power exceed (F_aero + F_roll) v by the ratio of belt to car speed.
    const double rearPerV = (Vehicle.Wheel[2]->rotv + Vehicle.Wheel[3]->rotv) / 2 / Vehicle.v;
    const double slip = rearPerV * rRear();
    auto balance = [&](double v) {
        const double w = v * rearPerV * Ratio[6] * IDiff;
        return full(w * 30 / M_PI) * w * EtaG * EtaD -
               (0.5 * Rho * CxA * v * v + rollResistance(v)) * v * slip;
    };
    double lo = 40, hi = 70;
    ASSERT_GT(balance(lo), 0);
    ASSERT_LT(balance(hi), 0);
    EXPECT_GT(slip, 1.0);
    EXPECT_LT(slip, 1.02);
    for (int k = 0; k < 60; k++) (balance((lo + hi) / 2) > 0 ? lo : hi) = (lo + hi) / 2;
    const double vTop = (lo + hi) / 2;
    RecordProperty("TopSpeed6th", "measured " + std::to_string(Vehicle.v) + " m/s, hand " +
                                      std::to_string(vTop) + " m/s");
    EXPECT_NEAR(Vehicle.v, vTop, 0.01 * vTop);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// From rest with the engine off: the key at "start", clutch pressed, neutral and the brake
// pressed; the starter (120 Nm at the crankshaft, 1.5 kW) cranks the engine from the 12 V
// battery until the engine control takes it as running at idle speed (800 rpm). The battery
// loses exactly the charge its current carried (the integral of I dt, within 1 %), the
// electric energy it delivered at its terminal is the starter's mechanical work (the starter
// has no losses), and a little of the 48 Ah start charge is gone. Then 1st gear, half
// throttle and the clutch let in: the car drives away with the engine running.
TEST_F(CarPowerTrainTest, StarterCranksTheEngineFromTheBatteryAndTheCarDrivesAway)
{
    InfoDelete(inf);
    inf = InfoNew();
    ASSERT_TRUE(readExampleCarWithPowerTrain());
    SimCore.Time = 0;
    VehicleControl = tVehicleControl{};
    DrivMan.Start.GearNo = 0;
    ASSERT_EQ(start(0), 0) << firstReport();
    EXPECT_EQ(PowerTrain.IF.Engine_rotv, 0.0);
    const tPTPwrSupplyBatt &b = PowerTrain.PowerSupply.BattLV;
    const double aoc0 = b.AOC;
    EXPECT_NEAR(aoc0, 48, 1e-9);
    VehicleControl.Key = 4;
    VehicleControl.Clutch = 1;
    VehicleControl.Brake = 0.5;
    VehicleControl.GearNo = 0;
    const double Dt = CarRunFixture::Dt;
    double charge = 0, elec = 0, mech = 0, tCrank = 0;
    for (int k = 0; k < 5000 && PowerTrain.IF.OperationState != OperState_Drive; k++) {
        ASSERT_TRUE(run(1));
        charge += b.Current * Dt / 3600;
        elec += b.Current * PowerTrain.PowerSupply.Voltage_LV * Dt;
        mech += PowerTrain.ISG.Trq * PowerTrain.ISG.rotv * Dt;
        if (PowerTrain.ISG.Load > 0) tCrank += Dt;
    }
    ASSERT_EQ(PowerTrain.IF.OperationState, OperState_Drive);
    EXPECT_EQ(PowerTrain.EngineCU.Engine_on, 1);
    EXPECT_GT(PowerTrain.IF.Engine_rotv, 800 * M_PI / 30 * 0.95);
    RecordProperty("Cranking", "time " + std::to_string(tCrank) + " s, charge " +
                                   std::to_string(aoc0 - b.AOC) + " Ah, energy " +
                                   std::to_string(elec) + " J, starter work " + std::to_string(mech) + " J");
    EXPECT_GT(tCrank, 0.1);
    EXPECT_LT(tCrank, 2.0);
    EXPECT_GT(aoc0 - b.AOC, 0.0);
    EXPECT_NEAR(aoc0 - b.AOC, charge, 0.01 * charge);
    EXPECT_NEAR(elec, mech, 0.02 * mech);
    EXPECT_LT(aoc0 - b.AOC, 0.1) << "a start takes a few hundredths of an Ah";

    VehicleControl.Brake = 0;
    VehicleControl.GearNo = 1;
    ASSERT_TRUE(run(400));
    ASSERT_EQ(PowerTrain.IF.GearNo, 1);
    // Half throttle; the pedal brought up within 0.5 s to where the clutch passes about 60 Nm
    // (0.64: it transmits from 0.7 on, 400 Nm at 0.3) and held there while the clutch slips,
    // until the car rolls at 2.5 m/s (the engine's speed in 1st gear at about 1100 rpm); then
    // let in fully.
    VehicleControl.Gas = 0.5;
    for (int k = 0; k < 500; k++) {
        VehicleControl.Clutch = 1 - 0.36 * k / 500;
        ASSERT_TRUE(run(1));
    }
    for (int k = 0; k < 5000 && Vehicle.v < 2.5; k++) ASSERT_TRUE(run(1));
    VehicleControl.Clutch = 0;
    ASSERT_TRUE(run(1000));
    EXPECT_EQ(PowerTrain.EngineCU.Engine_on, 1) << "the engine did not stall";
    EXPECT_GT(Vehicle.v, 3.0);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// Over a minute from 30 km/h at full throttle through the gears, the engine's work (its torque
// times its speed, integrated) equals the kinetic energy the car and its rotating parts gained
// plus what the air, the tires and the power train lost (the tires' and the power train's
// losses as their models book them, the air's from its drag), within 0.5 %.
TEST_F(CarPowerTrainTest, EnginesWorkIsKineticEnergyPlusLosses)
{
    ASSERT_TRUE(startInDrive(30 / 3.6, 2)) << firstReport();
    ASSERT_EQ(PowerCalcOn, 1);
    auto kinetic = [&]() {
        const tPTGearBoxIF &gb = PowerTrain.GearBox.IF[0];
        double E = 0.5 * Mass * Vehicle.v * Vehicle.v;
        for (int i = 0; i < 4; i++) E += 0.5 * Iw * std::pow(Vehicle.Wheel[i]->rotv, 2);
        E += 0.5 * Jdiffout * (std::pow(Vehicle.Wheel[2]->rotv, 2) + std::pow(Vehicle.Wheel[3]->rotv, 2));
        E += 0.5 * Jgbout * gb.rotv_out * gb.rotv_out + 0.5 * Jgbin * gb.rotv_in * gb.rotv_in;
        E += 0.5 * Jengine * std::pow(PowerTrain.IF.Engine_rotv, 2);
        return E;
    };
    const double E0 = kinetic();
    double work = 0, air = 0, tires = 0, pt = 0;
    const double Dt = CarRunFixture::Dt;
    for (int k = 0; k < 60000; k++) {
        ASSERT_TRUE(driveCycle());
        work += PowerTrain.Engine.Trq * PowerTrain.Engine.rotv * Dt;
        air += 0.5 * Rho * CxA * std::pow(Vehicle.v, 3) * Dt;
        for (int i = 0; i < 4; i++) tires += PowerDelta.Tire[i].Total * Dt;
        pt += PowerLoss.PT * Dt;
    }
    const double dE = kinetic() - E0, lost = air + tires + pt;
    RecordProperty("PowerBalance", "engine " + std::to_string(work) + " J, kinetic " +
                                       std::to_string(dE) + " J, air " + std::to_string(air) +
                                       " J, tires " + std::to_string(tires) + " J, power train " +
                                       std::to_string(pt) + " J");
    EXPECT_GT(PowerTrain.IF.GearNo, 4);
    EXPECT_GT(pt, 0.0);
    EXPECT_NEAR(work, dE + lost, 0.005 * work);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// The same drive through the gears at 5 and at 20 power-train sub-steps per cycle: after 20 s
// the speeds and distances agree within 0.5 %.
TEST_F(CarPowerTrainTest, FiveAndTwentySubStepsAgree)
{
    double v[2], x[2];
    for (int k = 0; k < 2; k++) {
        const char *rate = k == 0 ? "5" : "20";
        SCOPED_TRACE(rate);
        ASSERT_TRUE(startInDrive(30 / 3.6, 2, {{"PowerTrain.OSRate", rate}})) << firstReport();
        EXPECT_EQ(PowerTrain.nOS, k == 0 ? 5 : 20);
        for (int n = 0; n < 20000; n++) ASSERT_TRUE(driveCycle());
        v[k] = Vehicle.v;
        x[k] = Vehicle.Distance;
        Vhcl_Delete(0);
    }
    RecordProperty("SubSteps", "5: " + std::to_string(v[0]) + " m/s, " + std::to_string(x[0]) +
                                   " m; 20: " + std::to_string(v[1]) + " m/s, " +
                                   std::to_string(x[1]) + " m");
    EXPECT_NEAR(v[0], v[1], 0.005 * v[1]);
    EXPECT_NEAR(x[0], x[1], 0.005 * x[1]);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// Nose down a 20 % grade with the engine off, in neutral, and the park lock of an automated
// gear box engaged: the grade pulls with m g sin(atan 0.2) = 2885 N, the rear wheels hold it
// with that times their effective rolling radius, and the park lock on the gear-box output takes that
// torque back through the axle (ratio 3.70, efficiency 0.95, driven back) by twisting its
// 3000 Nm/rad spring: the car stands, and the twist is the torque over the stiffness.
TEST_F(CarPowerTrainTest, ParkLockHoldsTheCarOnATwentyPercentGrade)
{
    constexpr double Grade = 0.2, C = 3000;
    TestRoadProject project({"MidSizeCar_MF61"}, TireDir);
    ASSERT_TRUE(project.ok());
    tTestRoad::get().Grade = Grade;
    DrivMan.Start.Orient[1] = std::atan(Grade);
    InfoDelete(inf);
    inf = InfoNew();
    ASSERT_TRUE(readExampleCarWithPowerTrain());
    for (const auto &[k, v] : std::vector<std::pair<const char *, const char *>>{
             {"PowerTrain.Gearbox.0.Kind", "Auto_AMT"},
             {"PowerTrain.Gearbox.0.ParkLock.c", "3000"},
             {"PowerTrain.Gearbox.0.ParkLock.d", "100"}})
        InfoSetStr(inf, k, v);
    SimCore.Time = 0;
    DrivMan.Start.GearNo = 0;
    ASSERT_EQ(start(0), 0) << firstReport();
    PowerTrain.Control.GearboxOut[0].set_ParkBrake = 1;
    const double x0 = car.Fr1.t_0[0];
    double x10 = 0, vMax = 0;
    while (SimCore.Time < 20) {
        ASSERT_TRUE(run(1));
        if (SimCore.Time < 10)
            x10 = car.Fr1.t_0[0];
        else
            vMax = std::max(vMax, std::fabs(car.Fr1.v_0[0]));
    }
    EXPECT_EQ(PowerTrain.IF.GearNo, 0);
    EXPECT_LT(car.Fr1.t_0[0] - x0, 0.15) << "settles on the lock's spring and the tires";
    EXPECT_LT(std::fabs(car.Fr1.t_0[0] - x10), 2e-4) << "no creep";
    EXPECT_LT(vMax, 1e-3);
    const double pull = Mass * G * Grade / std::sqrt(1 + Grade * Grade);
    double Trear = 0;
    for (int i = 2; i < 4; i++) Trear += Vehicle.Wheel[i]->Trq_Drive;
    EXPECT_NEAR(-Trear, pull * rRear(), 0.03 * pull * rRear()) << "the rear wheels hold the pull";
    const tPTGearBoxIF &gb = PowerTrain.GearBox.IF[0];
    const double lock = pull * rRear() * EtaD / IDiff;
    RecordProperty("ParkLock", "twist " + std::to_string(gb.rot_out) + " rad, hand " +
                                   std::to_string(lock / C) + " rad");
    EXPECT_NEAR(gb.rot_out, lock / C, 0.03 * lock / C);

    // Released, the car rolls away.
    PowerTrain.Control.GearboxOut[0].set_ParkBrake = 0;
    ASSERT_TRUE(run(2000));
    EXPECT_GT(car.Fr1.v_0[0], 3.0);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// A cycle of the car with its power train driving allocates nothing.
// ---- the battery-electric example car ----

// The example's battery-electric car (Data/Vehicle/MidSizeCarBEV: the same body and tires,
// one motor of 110 Nm and 75 kW with its 2.6 reduction on each axle's differential of 3.6,
// efficiency 0.97, a 400 V pack, the hydraulic ESP brake blending regeneration).
class CarElectricTest : public CarPowerTrainTest {
  protected:
    static constexpr double RatioMot = 2.6, IDiffE = 3.6, EtaE = 0.97, TrqMax = 110, PwrMax = 75000;
    static constexpr double Jmotor = 2.6 * 2.6 * 0.02, JdiffIn = 0.01, JdiffOut = 0.01;

    // Built, started at rest and taken to Drive with the key and the brake pressed; false on
    // any failure.
    bool startBEV(const std::vector<std::pair<std::string, std::string>> &keys = {})
    {
        if (!startBEVAtRest(keys)) return false;
        for (int i = 0; i < 4; i++) Fz0[i] = Car.Wheel[i].Fz;
        return bevIntoDrive();
    }
    // Both motors' maximum torque at the wheels of the axle at speed v over radius r [N]: the
    // flat 110 Nm up to the corner speed, then 75 kW over the motor speed.
    static double axleForce(double v, double r)
    {
        const double w = v / r * IDiffE * RatioMot;
        const double T = w > 0 ? std::min(TrqMax, PwrMax / w) : TrqMax;
        return T * RatioMot * IDiffE * EtaE / r;
    }
    double Fz0[4] = {};
};

// From rest at full pedal to 100 km/h: the time the car takes agrees within 2 % with the
// integral dt = m_red dv / (F_drive(v) - F_aero(v) - F_roll(v)) taken by hand, F_drive from both
// motors' maximum-torque curve through their ratios and the differentials' efficiency at the
// effective rolling radii of the static loads, the rolling resistance of the Magic Formula at
// those loads, the reduced mass with the wheels, side gears, differentials and rotors.
TEST_F(CarElectricTest, ZeroToHundredInTheTimeOfTheTorqueCurve)
{
    ASSERT_TRUE(startBEV()) << firstReport();
    double rF = 0, rR = 0, R[4];
    for (int i = 0; i < 4; i++) R[i] = rollRadius(Fz0[i], 0);
    rF = (R[0] + R[1]) / 2;
    rR = (R[2] + R[3]) / 2;
    const double r = (rF + rR) / 2;
    const double Jaxle = 2 * JdiffOut + (Jmotor + JdiffIn) * IDiffE * IDiffE;
    const double mRed = Mass + (4 * Iw + 2 * Jaxle) / (r * r);
    double hand = 0;
    const double dv = 0.001;
    for (double v = dv / 2; v < 100 / 3.6; v += dv) {
        double Froll = 0;
        for (int i = 0; i < 4; i++) Froll += rollTorque(Fz0[i], v) / R[i];
        const double F = axleForce(v, rF) + axleForce(v, rR) - 0.5 * Rho * CxA * v * v - Froll;
        hand += mRed * dv / F;
    }
    const double t0 = SimCore.Time;
    VehicleControl.Gas = 1;
    while (Vehicle.v < 100 / 3.6 && SimCore.Time < t0 + 20) ASSERT_TRUE(run(1));
    const double t = SimCore.Time - t0;
    RecordProperty("ZeroTo100", "measured " + std::to_string(t) + " s, hand " + std::to_string(hand) + " s");
    EXPECT_NEAR(t, hand, 0.02 * hand);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// From 100 km/h with the pedal at 0.3 to rest: the brake asks its whole torque as
// regenerative torque, the control commands what its motors can take back, never more on any
// wheel than the brake asked (the motors' torque follows the command within the accuracy of
// their control, 2 %, above 2 m/s: below, where the generator's torque curve falls to zero
// with the speed, the torque of the last cycle meets a smaller target); the high-voltage
// battery's state of charge rises by the charge its current brought back (the integral of
// I dt over its 180 Ah).
TEST_F(CarElectricTest, BrakesToRestRegenerativelyAndRecharges)
{
    ASSERT_TRUE(startBEV()) << firstReport();
    VehicleControl.Gas = 1;
    while (Vehicle.v < 100 / 3.6 && SimCore.Time < 20) ASSERT_TRUE(run(1));
    VehicleControl.Gas = 0;
    const tPTBCUBatt &b = PowerTrain.BatteryCU.BattHV;
    const double soc0 = b.SOC;
    double charge = 0, regen = 0, worst = 0, worstCmd = 0, worstRel = 0;
    int regenCycles = 0;
    const double Dt = CarRunFixture::Dt;
    VehicleControl.Brake = Brake.Pedal = 0.3;
    for (int k = 0; k < 30000 && Vehicle.v > 0.05; k++) {
        ASSERT_TRUE(run(1));
        charge += PowerTrain.PowerSupply.BattHV.Current * Dt / 3600;
        double sum = 0;
        for (int w = 0; w < 4; w++) {
            const double got = PowerTrain.IF.WheelOut[w].Trq_BrakeReg;
            const double asked = PowerTrain.IF.WheelIn[w].Trq_BrakeReg_trg;
            worst = std::max(worst, got - asked);
            // What the control commands is the smallest asked torque per ratio.
            const double drag = 0.5 * std::fabs(ptControl.GasInterpret.Trq_trg);
            const double cmd = (-PowerTrain.Control.MotorOut[w / 2].Trq_trg - drag) * PowerTrain.Control.MotorIn[w / 2].i_M2W[w];
            if (PowerTrain.Control.StrategyMode == 1) worstCmd = std::max(worstCmd, cmd - asked);
            if (Vehicle.v > 2) worstRel = std::max(worstRel, asked > 10 ? (got - asked) / asked : 0.0);
            sum += got;
        }
        regen += sum;
        if (PowerTrain.Control.StrategyMode == 1) regenCycles++;
    }
    EXPECT_LT(Vehicle.v, 0.05) << "at rest";
    EXPECT_GT(regenCycles, 1000) << "mostly regenerative";
    EXPECT_GT(regen, 0.0);
    RecordProperty("RegenExcess", "largest excess " + std::to_string(worst) + " Nm, " +
                                      std::to_string(100 * worstRel) + " % of the asked torque");
    EXPECT_LE(worstCmd, 1e-6) << "the control commanded more regenerative torque than a wheel asked";
    EXPECT_LE(worstRel, 0.02) << "the motors' torque control follows the command within 2 %";
    const double gain = b.SOC - soc0;
    RecordProperty("Regeneration", "SOC from " + std::to_string(soc0) + " % by " + std::to_string(gain) +
                                       " %, charge " + std::to_string(-charge) + " Ah");
    EXPECT_GT(gain, 0.0);
    EXPECT_NEAR(gain, -charge / 180 * 100, 0.01 * std::fabs(gain));
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// Over a run of acceleration to 100 km/h and braking to rest (one power-train sub-step per
// cycle, so that the cycle's samples are the sub-steps): the energy both batteries give at
// their terminals equals the motors' electric energy, the auxiliary consumers' and the
// converter's and inverters' losses within 0.1 %, and the high-voltage battery's charge
// change equals the integral of its current.
TEST_F(CarElectricTest, EnergyOfARunCloses)
{
    ASSERT_TRUE(startBEV({{"PowerTrain.OSRate", "1"}})) << firstReport();
    ASSERT_EQ(PowerTrain.nOS, 1);
    const tPTPwrSupplyIF &p = PowerTrain.PowerSupply;
    const double aoc0 = p.BattHV.AOC;
    double term = 0, motors = 0, aux = 0, conv = 0, inv = 0, charge = 0, prevLV = p.Voltage_LV,
           prevHV = p.Voltage_HV1;
    const double Dt = CarRunFixture::Dt;
    auto book = [&]() {
        term += (p.BattHV.Current * prevHV + p.BattLV.Current * prevLV) * Dt;
        prevHV = p.Voltage_HV1;
        prevLV = p.Voltage_LV;
        for (int k = 0; k < 2; k++) {
            motors += PowerTrain.Motor[k].PwrElec * Dt;
            inv += PowerTrain.Inverter[k].PwrLoss * Dt;
        }
        aux += (PowerTrain.Pwr_aux[0] + PowerTrain.Pwr_aux[1]) * Dt;
        const double P = p.Pwr_HV1toLV, eta = p.Eta_HV1toLV;
        conv += (P >= 0 ? P / eta - P : -P * eta + P) * Dt;
        charge += p.BattHV.Current * Dt / 3600;
    };
    VehicleControl.Gas = 1;
    while (Vehicle.v < 100 / 3.6 && SimCore.Time < 20) {
        ASSERT_TRUE(run(1));
        book();
    }
    VehicleControl.Gas = 0;
    VehicleControl.Brake = Brake.Pedal = 0.3;
    for (int k = 0; k < 30000 && Vehicle.v > 0.05; k++) {
        ASSERT_TRUE(run(1));
        book();
    }
    const double used = motors + aux + conv + inv;
    RecordProperty("EnergyBalance", "terminals " + std::to_string(term) + " J, motors " + std::to_string(motors) +
                                        " J, auxiliaries " + std::to_string(aux) + " J, converter " +
                                        std::to_string(conv) + " J, inverters " + std::to_string(inv) + " J");
    EXPECT_GT(inv, 0.0);
    EXPECT_GT(conv, 0.0);
    EXPECT_NEAR(term, used, 0.001 * std::fabs(term));
    EXPECT_NEAR(aoc0 - p.BattHV.AOC, charge, 1e-9 + 1e-6 * std::fabs(charge));
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// The battery-electric car's cycle, driving and then braking regeneratively, allocates
// nothing.
TEST_F(CarElectricTest, CycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is replaced (sanitizer)";
    ASSERT_TRUE(startBEV()) << firstReport();
    VehicleControl.Gas = 1;
    ASSERT_TRUE(run(2000));
    TestAllocs = 0;
    TestCountAllocs = true;
    bool ok = run(500);
    VehicleControl.Gas = 0;
    VehicleControl.Brake = Brake.Pedal = 0.3;
    ok = ok && run(1000);
    TestCountAllocs = false;
    ASSERT_TRUE(ok);
    EXPECT_EQ(PowerTrain.Control.StrategyMode, 1) << "braking regeneratively";
    EXPECT_EQ(TestAllocs.load(), 0);
}

TEST_F(CarPowerTrainTest, CycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is replaced (sanitizer)";
    ASSERT_TRUE(startInDrive(30 / 3.6, 2)) << firstReport();
    VehicleControl.Gas = 1;
    ASSERT_TRUE(run(100));
    TestAllocs = 0;
    TestCountAllocs = true;
    const bool ok = run(1000);
    TestCountAllocs = false;
    ASSERT_TRUE(ok);
    EXPECT_EQ(TestAllocs.load(), 0);
}

} // namespace
