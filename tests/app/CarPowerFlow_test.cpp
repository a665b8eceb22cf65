// The example car's power flow (Data/Vehicle/MidSizeCar with its power train and its Magic
// Formula 6.1 tires) over a coast-down up a 4 % grade, a braking stop and a full-throttle run
// through the gears, and its battery-electric variant's (MidSizeCarBEV) from rest at full
// pedal and in a regenerative stop, run through the application's vehicle hooks: the
// power-flow record's sources, stored and lost powers sum to zero over each run, whatever
// terms the models book into it, and the car's own terms agree with hand values: the
// aerodynamic drag with 0.5 rho c_D A v^3, gravity with the vehicle's potential energy, the
// chassis inertia with its kinetic energy; the electric car's drive line its differentials'
// losses with the share 1 - eta of the motors' power and its inertia term with the kinetic
// energy of rotors, differentials and wheels.
#include "app/Vhcl.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/pt/arch/PT_Control.h"
#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"
#include "vehicle/records/CarModel.h"

#include "tests/app/CarRun_TestUtil.h"
#include "tests/app/RoadCP_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double G = 9.806, Rho = 1.205;
constexpr double CxA = 0.29 * 2.2; // the data set's drag coefficient head-on and frontal area
const char *const TireDir = VTX_SOURCE_DIR "/examples/Project/Data/Tire/";

// Energies [J] over a run: each term of the record integrated over the cycles, and the hand
// values of the car's own terms.
struct tEnergies {
    double balance = 0;  // sources + stored + lost: PwrD.PT.Engine + PwrS.Total + PwrL.Total
    double total = 0;    // PwrD.Total, the sum of every delta
    double engine = 0, battery = 0, powerTrain = 0, tire = 0, susp = 0, brake = 0, aero = 0;
    double hitch = 0, grvt = 0, inert = 0;
    double drag = 0, dragHand = 0; // PwrD.Aero.Drag and 0.5 rho c_D A |v_x|^3
    double largest() const
    {
        double m = 0;
        for (double e : {engine, battery, powerTrain, tire, susp, brake, aero, hitch, grvt, inert})
            m = std::max(m, std::fabs(e));
        return m;
    }
    std::string str() const
    {
        auto f = [](const char *n, double v) { return std::string(n) + " " + std::to_string(v) + " J, "; };
        return f("balance", balance) + f("engine", engine) + f("batteries", battery) +
               f("power train", powerTrain) + f("tires", tire) + f("suspension", susp) +
               f("brakes", brake) + f("air", aero) + f("gravity", grvt) +
               f("chassis inertia", inert) + f("drag", drag) + f("drag by hand", dragHand);
    }
};

class CarPowerFlowTest : public CarRunFixture {
  protected:
    // The vehicle total's potential and kinetic energy, translation and rotation: its mass and
    // inertia with the motion of its centre of mass and of the body.
    static double potential() { return car.GenBdy1.mass * G * car.GenBdy1Mot.t_0[2]; }
    static double kinetic()
    {
        const tBdy &b = car.GenBdy1;
        const double *v = car.GenBdy1Mot.v_0;
        double w[3], E = 0.5 * b.mass * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int k = 0; k < 3; k++) w[k] = car.Fr1.omega_1[k];
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) E += 0.5 * w[r] * b.I[r][c] * w[c];
        return E;
    }

    // One cycle, its powers added to e.
    static bool step(tEnergies &e)
    {
        if (!run(1)) return false;
        const tPowerDelta &d = PowerDelta;
        e.balance += (d.PT.Engine + PowerStore.Total + PowerLoss.Total) * Dt;
        e.total += d.Total * Dt;
        e.engine += d.PT.Engine * Dt;
        const double battery = d.PT.Battery_HV + d.PT.Battery_LV;
        e.battery += battery * Dt;
        e.powerTrain += (d.PT.Total - d.PT.Engine - battery) * Dt;
        e.tire += d.TireTotal * Dt;
        e.susp += d.SuspTotal * Dt;
        e.brake += d.Brake.Total * Dt;
        e.aero += d.Aero.Total * Dt;
        e.hitch += d.Hitch.Total * Dt;
        e.grvt += d.Grvt * Dt;
        e.inert += d.Inert_Chassis * Dt;
        e.drag += d.Aero.Drag * Dt;
        e.dragHand += 0.5 * Rho * CxA * std::pow(std::fabs(car.Frames.ConBdy1.v_1[0]), 3) * Dt;
        return true;
    }

    // What every run shows: the sum closes within 0.5 % of the largest term, PwrD.Total is that
    // sum, and the car's terms are their hand values.
    static void expectBalanced(const tEnergies &e, double dPot, double dKin)
    {
        EXPECT_NEAR(e.balance, 0, 0.005 * e.largest()) << e.str();
        EXPECT_NEAR(e.total, e.balance, 1e-6 * e.largest());
        EXPECT_NEAR(e.grvt, dPot, 0.002 * std::max(std::fabs(dPot), 0.05 * e.largest())) << e.str();
        EXPECT_NEAR(e.inert, dKin, 0.002 * std::fabs(dKin)) << e.str();
        EXPECT_NEAR(e.drag, e.dragHand, 0.005 * e.dragHand) << e.str();
        EXPECT_EQ(e.hitch, 0) << "no trailer";
    }
};

// Rolling in neutral from 100 km/h up a 4 % grade for 10 s: the air, the tires and the power
// train's drag take the kinetic energy, and so does the climb.
TEST_F(CarPowerFlowTest, CoastDownUpAGradeCloses)
{
    constexpr double Grade = -0.04; // the road rises along x
    TestRoadProject project({"MidSizeCar_MF61"}, TireDir);
    ASSERT_TRUE(project.ok());
    tTestRoad::get().Grade = Grade;
    DrivMan.Start.Orient[1] = std::atan(Grade);
    ASSERT_TRUE(startWithPowerTrain(100 / 3.6, 0)) << firstReport();
    ASSERT_EQ(PowerCalcOn, 1);
    const double pot0 = potential(), kin0 = kinetic(), x0 = car.Fr1.t_0[0];
    tEnergies e;
    for (int k = 0; k < 10000; k++) ASSERT_TRUE(step(e));
    DrivMan.Start.Orient[1] = 0;
    RecordProperty("CoastDown", e.str());
    const double climb = -Grade * (car.Fr1.t_0[0] - x0);
    EXPECT_GT(climb, 8.0) << "a climb of more than 8 m";
    EXPECT_NEAR(potential() - pot0, car.GenBdy1.mass * G * climb, 0.01 * car.GenBdy1.mass * G * climb);
    EXPECT_LT(e.inert, -1e5) << "the car slows down";
    expectBalanced(e, potential() - pot0, kinetic() - kin0);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// Braked at 0.4 pedal from 80 km/h to rest on the flat road: the brakes take most of the
// kinetic energy; the car dives, its centre of mass sinks a little.
TEST_F(CarPowerFlowTest, BrakingStopCloses)
{
    ASSERT_TRUE(startWithPowerTrain(80 / 3.6, 0)) << firstReport();
    const double pot0 = potential(), kin0 = kinetic();
    tEnergies e;
    Brake.Pedal = 0.4;
    for (int k = 0; k < 8000 && Vehicle.v > 0.05; k++) ASSERT_TRUE(step(e));
    Brake.Pedal = 0;
    RecordProperty("BrakingStop", e.str());
    EXPECT_LT(Vehicle.v, 0.1) << "at rest";
    EXPECT_GT(e.brake, 0.9 * (kin0 - kinetic())) << "the brakes take most of it";
    expectBalanced(e, potential() - pot0, kinetic() - kin0);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// Full throttle from 30 km/h in 2nd gear through the gears for 20 s (up a gear at about
// 6000 rpm, the clutch pressed while the gear box shifts): the engine is the source, the car's
// kinetic energy and the losses of the power train, the tires and the air take it.
TEST_F(CarPowerFlowTest, FullThrottleRunCloses)
{
    ASSERT_TRUE(startInDrive(30 / 3.6, 2)) << firstReport();
    ASSERT_TRUE(run(200));
    const double pot0 = potential(), kin0 = kinetic();
    tEnergies e;
    for (int k = 0; k < 20000; k++) {
        driveAtFullThrottle();
        ASSERT_TRUE(step(e));
    }
    RecordProperty("FullThrottle", e.str());
    EXPECT_GE(PowerTrain.IF.GearNo, 4);
    EXPECT_LT(e.engine, -1e6) << "the engine is the source";
    EXPECT_GT(e.powerTrain, 0) << "the power train loses";
    expectBalanced(e, potential() - pot0, kinetic() - kin0);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// The battery-electric example car (Data/Vehicle/MidSizeCarBEV): a motor of 0.02 kgm^2 with
// its reduction of 2.6 on each axle's differential (3.6, efficiency 0.97, input and side gears
// of 0.01 kgm^2 each), the front one driven as the drive line's ("GenFront") first drive
// source, the rear one as its second; wheels of 0.85 kgm^2.
class CarPowerFlowBEVTest : public CarPowerFlowTest {
  protected:
    static constexpr double Jrotor = 0.02, RatioMot = 2.6, EtaDiff = 0.97, JdiffIn = 0.01,
                            JsideGear = 0.01, Iwheel = 0.85;

    // The kinetic energy of the drive line's rotating parts: the rotors at 2.6 times the speed
    // of their differential's input, the inputs, the side gears and the wheels.
    static double spinEnergy()
    {
        double E = 0;
        for (int k = 0; k < 2; k++) {
            const double w = PowerTrain.Motor[k].rotv; // the differential's input
            E += 0.5 * (Jrotor * RatioMot * RatioMot + JdiffIn) * w * w;
        }
        for (int i = 0; i < 4; i++) {
            const double w = PowerTrain.IF.WheelOut[i].rotv;
            E += 0.5 * (JsideGear + Iwheel) * w * w;
        }
        return E;
    }

    // What the differential of motor k's axle loses of the motor's power P by hand: 1 - eta of
    // it while the motor drives, 1/eta - 1 of what it takes back while it brakes.
    static double diffLossHand(int k)
    {
        const tPTMotorIF &m = PowerTrain.Motor[k];
        const double P = m.Trq * m.rotv;
        return m.Trq >= 0 ? (1 - EtaDiff) * P : (1 - 1 / EtaDiff) * P;
    }

    struct tDriveLine {
        int frontMotor = 0;                    // the motor of the front axle
        double diff[2] = {}, diffHand[2] = {}; // PwrD.PT.FDiff, PwrD.PT.RDiff and by hand
        double inert = 0;                      // PwrD.PT.Inert_DL
        double shafts = 0;                     // PwrD.PT.Shafts
    };
    static bool stepBEV(tEnergies &e, tDriveLine &l)
    {
        if (!step(e)) return false;
        const auto &p = PowerDelta.PT;
        l.diff[0] += p.FDiff * Dt;
        l.diff[1] += p.RDiff * Dt;
        for (int a = 0; a < 2; a++) l.diffHand[a] += diffLossHand(a == 0 ? l.frontMotor : 1 - l.frontMotor) * Dt;
        l.inert += p.Inert_DL * Dt;
        l.shafts += p.Shafts * Dt;
        return true;
    }
    static void expectDriveLine(const tDriveLine &l, double dSpin)
    {
        for (int a = 0; a < 2; a++) {
            SCOPED_TRACE(a == 0 ? "front differential" : "rear differential");
            EXPECT_GT(l.diff[a], 1000) << "it loses";
            EXPECT_NEAR(l.diff[a], l.diffHand[a], 0.01 * l.diffHand[a]);
        }
        EXPECT_NEAR(l.inert, dSpin, 0.005 * std::fabs(dSpin));
    }
};

// From rest at full pedal to 99 km/h, as the test run AccelerateBEV drives: the batteries are
// the source; the motors, inverters, auxiliaries, both differentials, the rotating parts, the
// tires, the air and the car's kinetic energy take it. The same with the drive line "GenRear",
// whose first drive source, motor 0, drives the rear axle and the second the front one.
TEST_F(CarPowerFlowBEVTest, FullPedalFromRestCloses)
{
    for (const char *kind : {"GenFront", "GenRear", "GenAxle"}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(startBEVAtRest({{"PowerTrain.DL.Kind", kind},
                                    {"PowerTrain.DL.FAxle.DrvSrc", "Diff 0"},
                                    {"PowerTrain.DL.RAxle.DrvSrc", "Diff 1"}}))
            << firstReport();
        ASSERT_TRUE(bevIntoDrive()) << firstReport();
        ASSERT_EQ(PowerCalcOn, 1);
        const double pot0 = potential(), kin0 = kinetic(), spin0 = spinEnergy();
        tEnergies e;
        tDriveLine l;
        l.frontMotor = std::string(kind) == "GenRear" ? 1 : 0;
        ASSERT_EQ(powerTrain.DriveLine.CfgIF.DriveSourcePos[l.frontMotor], DSP_Front);
        ASSERT_EQ(powerTrain.DriveLine.CfgIF.DriveSourcePos[1 - l.frontMotor], DSP_Rear);
        VehicleControl.Gas = 1;
        while (Vehicle.v < 27.5 && SimCore.Time < 20) ASSERT_TRUE(stepBEV(e, l));
        VehicleControl.Gas = 0;
        RecordProperty(std::string("BEVFullPedal") + kind,
                       e.str() + "differentials " + std::to_string(l.diff[0]) + " J + " +
                           std::to_string(l.diff[1]) + " J, rotating parts " +
                           std::to_string(l.inert) + " J");
        EXPECT_GT(Vehicle.v, 27.5) << "at 99 km/h";
        EXPECT_LT(e.battery, -5e5) << "the batteries are the source";
        EXPECT_EQ(e.engine, 0);
        expectBalanced(e, potential() - pot0, kinetic() - kin0);
        expectDriveLine(l, spinEnergy() - spin0);
        Vhcl_Delete(0);
    }
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// From 99 km/h at 0.3 pedal to rest, the brake's torque taken back by the motors as far as they
// can: the car's kinetic energy goes into the batteries, the brakes and the losses.
TEST_F(CarPowerFlowBEVTest, RegenerativeStopCloses)
{
    ASSERT_TRUE(startBEVAtRest()) << firstReport();
    ASSERT_TRUE(bevIntoDrive()) << firstReport();
    VehicleControl.Gas = 1;
    while (Vehicle.v < 27.5 && SimCore.Time < 20) ASSERT_TRUE(run(1));
    VehicleControl.Gas = 0;
    VehicleControl.Brake = Brake.Pedal = 0.3;
    const double pot0 = potential(), kin0 = kinetic(), spin0 = spinEnergy();
    tEnergies e;
    tDriveLine l;
    for (int k = 0; k < 30000 && Vehicle.v > 0.05; k++) ASSERT_TRUE(stepBEV(e, l));
    RecordProperty("BEVRegenerativeStop", e.str() + "differentials " + std::to_string(l.diff[0]) +
                                              " J + " + std::to_string(l.diff[1]) +
                                              " J, rotating parts " + std::to_string(l.inert) + " J");
    EXPECT_LT(Vehicle.v, 0.1) << "at rest";
    EXPECT_GT(e.battery, 1e5) << "the batteries take energy back";
    EXPECT_GT(e.brake, 0) << "the friction brakes take the rest";
    expectBalanced(e, potential() - pot0, kinetic() - kin0);
    expectDriveLine(l, spinEnergy() - spin0);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// The drive line's torque losses at the wheels ("PowerTrain.DL.Trq_Loss.W<wheel>", here
// A + B |omega| with A = 2 Nm and B = 0.02 Nm s at all four wheels, the rear ones behind the
// second differential) are the shaft term: sum of (A + B |omega|) |omega| over the wheels,
// and the balance still closes over 3 s at full pedal from rest.
TEST_F(CarPowerFlowBEVTest, WheelTorqueLossesAreBooked)
{
    std::vector<std::pair<std::string, std::string>> keys;
    for (const char *w : {"WFL", "WFR", "WRL", "WRR"}) {
        const std::string pre = std::string("PowerTrain.DL.Trq_Loss.") + w;
        keys.push_back({pre + ".Active", "1"});
        keys.push_back({pre + ".Coeff_A", "2"});
        keys.push_back({pre + ".Coeff_B", "0.02"});
    }
    ASSERT_TRUE(startBEVAtRest(keys)) << firstReport();
    ASSERT_TRUE(bevIntoDrive()) << firstReport();
    const double pot0 = potential(), kin0 = kinetic();
    tEnergies e;
    tDriveLine l;
    double hand = 0;
    VehicleControl.Gas = 1;
    for (int k = 0; k < 3000; k++) {
        for (int i = 0; i < 4; i++) {
            const double w = std::fabs(PowerTrain.IF.WheelOut[i].rotv);
            hand += (2 + 0.02 * w) * w * Dt;
        }
        ASSERT_TRUE(stepBEV(e, l));
    }
    RecordProperty("WheelTorqueLosses", std::to_string(l.shafts) + " J, by hand " + std::to_string(hand) + " J");
    EXPECT_GT(hand, 300);
    EXPECT_NEAR(l.shafts, hand, 0.01 * hand);
    expectBalanced(e, potential() - pot0, kinetic() - kin0);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

} // namespace
