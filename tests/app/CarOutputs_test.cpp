// The example car's outputs as an engineer reads them, run through the application's vehicle
// hooks: cornering at 20 m/s its wheel quantities are what its tires computed and the vehicle
// record's wheels show them; its longitudinal acceleration is the slope of its speed at low
// speed, coasting and braking to rest; and its body frames are the sensor framework's frames
// "Vehicle_Fr1A" and "Vehicle_Fr1B", on which a body sensor reads the body's motion.
#include "app/Vhcl.h"
#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "driver/records/DriverRecords.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/tire/Tire.h"

#include "tests/app/CarRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr double G = 9.806;

class CarOutputsTest : public CarRunFixture {
  protected:
    // The value of a declared quantity (NaN when it is not declared).
    static double quant(const std::string &name)
    {
        const tDDictEntry *e = DDictGetEntry(name.c_str());
        return e != nullptr ? *static_cast<const double *>(e->Var) : NAN;
    }
};

// Steering-wheel angle ramped to 0.3 rad in half a second at 20 m/s and held for 1.5 s: every
// wheel quantity of the car is its tire's interface value (slip angle, longitudinal and turn
// slip, inclination, rim and turn speeds, circumferential speed, road friction, rim angle),
// and the vehicle record's wheels read the same. The values are those of a car in a left turn:
// slip angles of a few tenths of a degree on all wheels, the rims turning at the yaw rate and
// rolling at about the car's speed.
TEST_F(CarOutputsTest, CorneringWheelOutputsAreTheTires)
{
    ASSERT_TRUE(readExampleCarOnItsTires());
    ASSERT_EQ(start(20), 0) << firstReport();
    const unsigned savedSteerBy = DrivMan.SteerBy;
    const auto savedVC = VehicleControl.Steering;
    DrivMan.SteerBy = 1; // steering by angle
    for (int k = 0; k < 2000; k++) {
        const double t = k * Dt;
        VehicleControl.Steering.Ang = 0.3 * std::min(t / 0.5, 1.0);
        VehicleControl.Steering.AngVel = t < 0.5 ? 0.6 : 0;
        ASSERT_TRUE(run(1));
    }
    DrivMan.SteerBy = savedSteerBy;
    VehicleControl.Steering = savedVC;

    const double yawRate = car.Fr1.omega_0[2];
    EXPECT_GT(yawRate, 0.05) << "turning left";
    EXPECT_GT(Car.Con.v, 19) << "at about 20 m/s";
    const char *const names[4] = {"FL", "FR", "RL", "RR"};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(names[i]);
        const std::string w = names[i];
        const tTireIF &f = car.SuspMod[i].Tire[0]->IF;
        EXPECT_EQ(quant("Car.SlipAngle" + w), f.Alpha);
        EXPECT_EQ(quant("Car.LongSlip" + w), f.Slp);
        EXPECT_EQ(quant("Car.TurnSlip" + w), f.TurnSlp);
        EXPECT_EQ(quant("Car.InclinAngle" + w), f.InclinAngle);
        EXPECT_EQ(quant("Car.WheelSpd_" + w), f.Rim_rotv);
        EXPECT_EQ(quant("Car.WheelTurnSpd_" + w), f.Rim_turnv);
        EXPECT_EQ(quant("Car.v" + w), f.Rim_rotv * f.rBelt_eff);
        EXPECT_EQ(quant("Car.muRoad" + w), f.muRoad);
        EXPECT_EQ(quant("Car.W" + w + ".rot"), f.Rim_rot);
        EXPECT_EQ(quant("Vhcl." + w + ".SideSlip"), quant("Car.SlipAngle" + w));
        EXPECT_EQ(quant("Vhcl." + w + ".LongSlip"), quant("Car.LongSlip" + w));
        EXPECT_EQ(quant("Vhcl." + w + ".vBelt"), quant("Car.v" + w));
        // What a turning car shows.
        EXPECT_GT(std::fabs(f.Alpha), 0.002);
        EXPECT_LT(std::fabs(f.Alpha), 0.05);
        EXPECT_NE(f.Slp, 0.0);
        EXPECT_NEAR(f.Rim_turnv, yawRate, 0.1 * yawRate) << "the rim turns with the car";
        EXPECT_NEAR(quant("Car.v" + w), Car.Con.v, 0.03 * Car.Con.v);
        EXPECT_EQ(quant("Car.muRoad" + w), 1.0) << "the flat road's friction";
        EXPECT_GT(std::fabs(f.Rim_rot), 1.0) << "the rim has turned";
    }
    // The tire's side force points into the turn: slip angles of the same sign all round.
    for (int i = 1; i < 4; i++)
        EXPECT_EQ(std::signbit(Car.Wheel[i].SlipAngle), std::signbit(Car.Wheel[0].SlipAngle)) << i;
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// The car's longitudinal acceleration "Car.ax" as a result file holds it, every 10 ms, against
// the slope of its speed "Car.v" between the samples (the mean of the two samples' accelerations
// is what the speed changed by): within 0.01 m/s^2 coasting in neutral from 10 km/h, and
// braking to rest at 0.4 pedal from 80 km/h through the last 5 m/s down to 0.5 m/s, where the
// tires' standstill model takes over. At the program's step of 1 ms: the wheels' spin is stepped
// against the tire's torque at the step's end, so it does not swing at these speeds.
TEST_F(CarOutputsTest, LowSpeedAccelerationIsTheSlopeOfTheSpeed)
{
    constexpr double Step = 0.001, Sample = 0.01;
    constexpr int PerSample = 10;
    const double savedDeltaT = SimCore.DeltaT;
    SimCore.DeltaT = Step;
    auto cycle = [&]() {
        const bool ok = Vhcl_Calc(Step) == 0;
        SimCore.Time += Step;
        return ok;
    };
    // The largest difference over the samples while vMin < v < vMax.
    auto worst = [&](double vMin, double vMax, int nSamples) -> double {
        double vPrev = Car.Con.v, axPrev = Car.Con.a_1[0], e = 0;
        int n = 0;
        for (int s = 0; s < nSamples && Car.Con.v > vMin; s++) {
            for (int k = 0; k < PerSample; k++)
                if (!cycle()) return NAN;
            const double slope = (Car.Con.v - vPrev) / Sample;
            if (vPrev < vMax && Car.Con.v > vMin) {
                e = std::max(e, std::fabs(slope - 0.5 * (Car.Con.a_1[0] + axPrev)));
                n++;
            }
            vPrev = Car.Con.v;
            axPrev = Car.Con.a_1[0];
        }
        return n > 20 ? e : NAN;
    };

    ASSERT_TRUE(startWithPowerTrain(10 / 3.6, 0)) << firstReport();
    for (int k = 0; k < 500; k++) ASSERT_TRUE(cycle()); // the start's settling, half a second
    const double coast = worst(0, 10, 300);
    EXPECT_LT(Car.Con.a_1[0], -0.05) << "rolling resistance and drag slow it";
    EXPECT_LT(coast, 0.01);
    Vhcl_Delete(0);

    ASSERT_TRUE(startWithPowerTrain(80 / 3.6, 0)) << firstReport();
    Brake.Pedal = 0.4;
    const double stop = worst(0.5, 5, 800);
    Brake.Pedal = 0;
    EXPECT_LT(stop, 0.01);
    EXPECT_LT(Car.Con.v, 0.6) << "braked down to the standstill range";
    RecordProperty("AxAgainstSlope", "coast " + std::to_string(coast) + " m/s^2, stop " +
                                         std::to_string(stop) + " m/s^2");
    SimCore.DeltaT = savedDeltaT;
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// With the program's hooks the car registers its body frames with the sensor framework: the
// frames named "Vehicle_Fr1A" and "Vehicle_Fr1B" are the car's Fr1 and Fr1B, and a body sensor
// mounted on Fr1A 2 m ahead of the body's origin reads the car's motion there: its velocity,
// and running steadily on the flat road gravity's reaction of 9.806 m/s^2 upwards in its axes.
// A car built anew replaces its frames.
TEST_F(CarOutputsTest, BodyFramesCarrySensors)
{
    const tCarSensors savedHook = Car_Sensors;
    Car_Sensors = {Vhcl_BdyFrame_Register, Vhcl_BdyFrame_Unregister};
    BdyFrame_Init();
    ASSERT_TRUE(readExampleCarOnItsTires());
    ASSERT_EQ(start(10), 0) << firstReport();
    EXPECT_EQ(BdyFrame_Lookup("Vehicle_Fr1A", 0, 0), reinterpret_cast<tBdyFrame *>(&car.Fr1));
    EXPECT_EQ(BdyFrame_Lookup("Vehicle_Fr1B", 0, 0), reinterpret_cast<tBdyFrame *>(&car.Fr1B));
    tBdySensor s;
    const double pos[3] = {2, 0, 0.5};
    ASSERT_EQ(BdySensor_Init(&s, pos, nullptr, "Vhcl.Nose", "Vehicle_Fr1A"), 0);
    BdySensor_SelectSignals(&s, BdySensor_Sig_Fr0 | BdySensor_Sig_Own);
    ASSERT_TRUE(run(500));
    BdyFrame_Calc();
    BdySensor_CalcSpX(&s);
    double t[3], v[3];
    car_FramePoint_PosVel(car.Fr1, pos, t, v);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(s.Pos_0[k], t[k], 1e-12) << k;
        EXPECT_NEAR(s.Vel_0[k], v[k], 1e-12) << k;
    }
    EXPECT_NEAR(s.Vel_B[0], car.Fr1.v_1[0], 0.01) << "moving on at about 10 m/s";
    EXPECT_GT(s.Vel_B[0], 9.5);
    EXPECT_NEAR(s.Acc_B[2], G, 0.1) << "gravity's reaction, and the little motion of the body";
    // Built anew, the car takes its frames out before it clears them and registers them again.
    Vhcl_Delete(0);
    ASSERT_EQ(start(10), 0) << firstReport();
    EXPECT_EQ(BdyFrameCount, 2);
    EXPECT_EQ(BdyFrame_Lookup("Vehicle_Fr1A", 0, 0), reinterpret_cast<tBdyFrame *>(&car.Fr1));
    Vhcl_Delete(0);
    BdyFrame_CleanUp();
    Car_Sensors = savedHook;
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

} // namespace
