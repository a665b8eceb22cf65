// Tests of the generic power train built from the example car's data set on the fixture's
// stand-in vehicle: the engine's torque reaches the rear wheels through the ratios and
// efficiencies (full load, part load, drag), a stalled engine takes Drive back to PowerOn, the
// retarder brakes only a turning shaft, and bad data fail the build with the full key instead
// of running into NaN.
#include "tests/vehicle/pt/PT_TestUtil.h"

#include <gtest/gtest.h>

namespace {

// The example's figures (Data/Vehicle/MidSizeCar): 2nd gear 2.10, 4th 1.10, rear axle 3.70;
// efficiencies 0.97 (gear box) and 0.95 (axle); full load 200 Nm from 2000 to 4500 rpm; drag
// -15 Nm at 2000 rpm, -25 Nm at 4000 rpm, linear between.
constexpr double I2 = 2.10, I4 = 1.10, ID = 3.70, EtaG = 0.97, EtaD = 0.95;

double dragAt(double rpm)
{
    return -15 - 10 * (rpm - 2000) / 2000;
}

class GenericPTTest : public PTFixture {
  protected:
    // The example's power train on a car heavy enough to keep its speed, in Drive in the gear
    // at the speed that turns the engine at rpm.
    void driveAt(double rpm, int gear, double iGear, const std::string &keys = "")
    {
        car.Mass = 1e6;
        const double v = rpm * PT_Rpm2Rad * R / (iGear * ID);
        ASSERT_EQ(PowerTrain_New(exampleCar(keys)), 0) << joined(Reports);
        ASSERT_EQ(start(v, gear, iGear, ID), 0);
        ASSERT_TRUE(toDrive(gear));
        ASSERT_TRUE(run(0.5)); // the clutch closes, the engine takes the wheels' speed
    }
    static double rearDrive()
    {
        return PowerTrain.IF.WheelOut[2].Trq_Drive + PowerTrain.IF.WheelOut[3].Trq_Drive;
    }
    double engineRpm() const { return PowerTrain.IF.Engine_rotv * PT_Rad2Rpm; }
};

// At 3000 rpm the engine gives (1 - gas) x drag + gas x full load (the map kind
// "DragFullLoad" with exponent 1): 200, 90 and -20 Nm for gas 1, 0.5 and 0. Driving, the rear
// wheels get that times 2.10 x 3.70 x 0.97 x 0.95; driven back by the car the efficiencies
// divide. The front wheels get nothing, the engine turns with the rear wheels.
TEST_F(GenericPTTest, EngineTorqueReachesTheRearWheelsThroughRatiosAndEfficiencies)
{
    driveAt(3000, 2, I2);
    for (double gas : {1.0, 0.5, 0.0}) {
        SCOPED_TRACE("gas " + std::to_string(gas));
        VehicleControl.Gas = gas;
        ASSERT_TRUE(run(0.5));
        const double rpm = engineRpm();
        const double wRear = (wheel[2].rotv + wheel[3].rotv) / 2;
        EXPECT_NEAR(rpm, wRear * I2 * ID * PT_Rad2Rpm, 2) << "the clutch holds";
        const double Te = (1 - gas) * dragAt(rpm) + gas * 200;
        EXPECT_NEAR(PowerTrain.Engine.Trq, Te, 0.5);
        const double eta = Te > 0 ? EtaG * EtaD : 1 / (EtaG * EtaD);
        EXPECT_NEAR(rearDrive(), Te * I2 * ID * eta, 0.005 * std::fabs(Te * I2 * ID)) << rpm;
        EXPECT_EQ(PowerTrain.IF.WheelOut[0].Trq_Drive, 0.0);
        EXPECT_EQ(PowerTrain.IF.WheelOut[1].Trq_Drive, 0.0);
        EXPECT_EQ(PowerTrain.IF.GearNo, 2);
        EXPECT_EQ(PowerTrain.IF.OperationState, OperState_Drive);
    }
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// Lifting the throttle in 4th gear at 3500 rpm: the engine's drag, -22.5 Nm, brakes the rear
// wheels with 22.5 x 1.10 x 3.70 / (0.97 x 0.95) = 99.4 Nm, less the torque the engine side's
// inertia (engine and clutch input, 0.155 kgm^2) gives back as it slows with the car; and the
// car (here of 1500 kg on its stand-in tires) slows by that over its radius and its mass with
// the rotating parts.
TEST_F(GenericPTTest, LiftingTheThrottleBrakesWithTheDragTorque)
{
    driveAt(3500, 4, I4);
    car.Mass = 1500;
    VehicleControl.Gas = 0;
    ASSERT_TRUE(run(0.3));
    const double v0 = car.v, w0 = PowerTrain.IF.Engine_rotv;
    ASSERT_TRUE(cycle());
    const double alpha = (PowerTrain.IF.Engine_rotv - w0) / Dt;
    const double T = (dragAt(engineRpm()) - 0.155 * alpha) * I4 * ID / (EtaG * EtaD);
    EXPECT_LT(alpha, 0.0);
    EXPECT_NEAR(rearDrive(), T, 0.005 * std::fabs(T));
    EXPECT_NEAR(rearDrive(), dragAt(3500) * I4 * ID / (EtaG * EtaD), 0.03 * 99.4);
    ASSERT_TRUE(run(1.0));
    const double Jengine = 0.15 + 0.005 + 0.005 + 0.005; // engine, clutch, gear-box input
    const double mRed = car.Mass + (4 * Iyy + Jengine * std::pow(I4 * ID, 2)) / (R * R);
    const double a = (car.v - v0) / (1.0 + Dt);
    EXPECT_LT(a, 0.0);
    const double Td = dragAt(engineRpm()) * I4 * ID / (EtaG * EtaD);
    EXPECT_NEAR(a, (T + Td) / 2 / R / mRed, 0.03 * std::fabs(T / R / mRed));
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// Braked hard with the clutch closed, the engine is pulled below its stall speed of 500 rpm:
// the control cannot carry out Drive any more and the power train returns to PowerOn, the
// engine standing.
TEST_F(GenericPTTest, StalledEngineReturnsDriveToPowerOn)
{
    car.Mass = 1500;
    ASSERT_EQ(PowerTrain_New(exampleCar()), 0) << joined(Reports);
    ASSERT_EQ(start(1500 * PT_Rpm2Rad * R / (I2 * ID), 2, I2, ID), 0);
    ASSERT_TRUE(toDrive(2));
    ASSERT_TRUE(run(0.5));
    ASSERT_EQ(PowerTrain.IF.OperationState, OperState_Drive);
    for (tWheel &w : wheel) w.Trq_Brake = 3000;
    bool stalled = false;
    for (int k = 0; k < 3000 && !stalled; k++) {
        ASSERT_TRUE(cycle());
        stalled = PowerTrain.IF.OperationState == OperState_PowerOn;
    }
    EXPECT_TRUE(stalled);
    EXPECT_LT(engineRpm(), 500);
    ASSERT_TRUE(run(1.0));
    EXPECT_EQ(PowerTrain.IF.OperationState, OperState_PowerOn) << "no restart without the starter";
    EXPECT_NEAR(car.v, 0, 0.01);
    EXPECT_NEAR(engineRpm(), 0, 1);
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// A retarder of 300 Nm per stage at every speed, on the gear box's output: it brakes a turning
// output shaft with 300 Nm against its motion, either way, and gives no torque to a standing
// one, so that a standing car stays standing.
TEST_F(GenericPTTest, RetarderBrakesOnlyATurningShaft)
{
    const std::string ret = "PowerTrain.Retarder.Active = 1\n"
                            "PowerTrain.Retarder.Ratio = 1\n"
                            "PowerTrain.Retarder.Data:\n"
                            "\t0 0 0\n\t0 1 300\n\t0 2 600\n"
                            "\t5000 0 0\n\t5000 1 300\n\t5000 2 600\n";
    for (const double v : {0.0, 10.0, -5.0}) {
        SCOPED_TRACE("v " + std::to_string(v));
        link();
        car = tStandIn{};
        ASSERT_EQ(PowerTrain_New(exampleCar(ret)), 0) << joined(Reports);
        ASSERT_EQ(start(v, 0, 0, ID), 0);
        PowerTrain.GearBox.Retarder.Stage = 1;
        ASSERT_TRUE(run(0.2));
        const double T = PowerTrain.GearBox.Retarder.Trq_R2GB_Out;
        if (v == 0) {
            EXPECT_EQ(T, 0.0);
            EXPECT_EQ(car.v, 0.0) << "the standing car is not pushed";
            EXPECT_EQ(car.x, 0.0);
        } else {
            EXPECT_NEAR(T, v > 0 ? -300 : 300, 1e-6);
            EXPECT_LT(std::fabs(car.v), std::fabs(v)) << "braked";
        }
        PowerTrain.GearBox.Retarder.Stage = 0;
        ASSERT_TRUE(cycle());
        ASSERT_TRUE(cycle());
        EXPECT_EQ(PowerTrain.GearBox.Retarder.Trq_R2GB_Out, 0.0) << "stage 0";
        PowerTrain_Delete();
    }
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// Bad data anywhere in the power train fail its build with the full key in the message; the
// test run then goes on with the "Dummy" kind and its wheels stay finite.
TEST_F(GenericPTTest, BadDataFailTheBuildWithTheFullKey)
{
    const struct {
        const char *key, *value, *report;
    } cases[] = {
        {"PowerTrain.Engine.Kind", "Warp", "PowerTrain.Engine: Unknown kind 'Warp'"},
        {"PowerTrain.ECU.Kind", nullptr, "'PowerTrain.ECU.Kind'"},
        {"PowerTrain.Clutch.0.Kind", nullptr, "'PowerTrain.Clutch.0.Kind'"},
        {"PowerTrain.DL.RDiff.Eta", "1.2", "('PowerTrain.DL.RDiff.Eta': 1.2), file '"},
        {"PowerTrain.DL.RDiff.i", "0",
         "DL Generic: Negative or zero differential transmission ratio 'PowerTrain.DL.RDiff.i', file '"},
        {"PowerTrain.DL.RDiff.i", nullptr, "DL Generic: No entry 'PowerTrain.DL.RDiff.i', file '"},
        {"PowerTrain.DL.RDiff.I_in", "0", "Inertia 'PowerTrain.DL.RDiff.I_in' must be positive, got 0, file '"},
        {"PowerTrain.Gearbox.0.iForwardGears", "3.6 0",
         "key 'PowerTrain.Gearbox.0.iForwardGears'"},
        {"PowerTrain.Gearbox.0.EtaForwardGears", "1.1",
         "('PowerTrain.Gearbox.0.EtaForwardGears': 1.1), file '"},
        {"PowerTrain.Engine.FullLoadPower", nullptr, "'PowerTrain.Engine.FullLoadPower'"},
        {"PowerTrain.Retarder.Active", "1", "'PowerTrain.Retarder.Data'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + (c.value ? c.value : "(none)"));
        tInfo *inf = exampleCar();
        if (c.value != nullptr)
            InfoSetStr(inf, c.key, c.value);
        else
            InfoDelKey(inf, c.key);
        EXPECT_EQ(PowerTrain_New(inf), -1);
        const std::vector<std::string> r = takeReports();
        EXPECT_TRUE(anyReportHas(r, c.report)) << joined(r);
        EXPECT_EQ(PowerTrain_DrivesWheels(), 0) << "the Dummy is in place";
        for (tWheel &w : wheel) w.rotv = 10;
        ASSERT_TRUE(run(0.01));
        for (const tWheel &w : wheel) EXPECT_TRUE(std::isfinite(w.rotv) && std::isfinite(w.Trq_Drive));
        PowerTrain_Delete();
    }
}

// In neutral with the throttle closed the engine control unit's idle-speed control holds the
// engine at its idle speed of 800 rpm, coming down from 3000 rpm, against the drag.
TEST_F(GenericPTTest, IdleSpeedControlHoldsTheIdleInNeutral)
{
    driveAt(3000, 2, I2);
    VehicleControl.Gas = 0;
    VehicleControl.Clutch = 1;
    VehicleControl.GearNo = 0;
    ASSERT_TRUE(run(3.0));
    EXPECT_EQ(PowerTrain.IF.GearNo, 0);
    EXPECT_NEAR(engineRpm(), 800, 10);
    const double rpm = engineRpm();
    ASSERT_TRUE(run(1.0));
    EXPECT_NEAR(engineRpm(), rpm, 2) << "steady";
    EXPECT_NEAR(PowerTrain.Engine.Trq, 0, 0.5) << "the load just balances the drag";
    EXPECT_EQ(PowerTrain.IF.OperationState, OperState_Drive);
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// The tank fills with an outer fuel flow less the engine's consumption, by the flow's volume
// over the tank's, and holds at full: 40 l at half, refuelled with 2 l/s, is 10 points fuller
// after 2 s and full (not beyond) 10 s later.
TEST_F(GenericPTTest, RefuellingFillsTheTankUpToFull)
{
    driveAt(3000, 2, I2, "PowerTrain.Engine.TankVolume = 40\nPowerTrain.Engine.FuelLevel = 50\n");
    ASSERT_EQ(PowerTrain.Engine.FuelFlow, 0.0) << "the example car consumes no fuel";
    ASSERT_DOUBLE_EQ(PowerTrain.FuelLevel, 50);
    PowerTrain.FuelFlow_ext = 2;
    ASSERT_TRUE(run(2.0));
    EXPECT_NEAR(PowerTrain.FuelLevel, 60, 1e-9);
    ASSERT_TRUE(run(10.0));
    EXPECT_DOUBLE_EQ(PowerTrain.FuelLevel, 100);
    PowerTrain.FuelFlow_ext = 0;
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

} // namespace
