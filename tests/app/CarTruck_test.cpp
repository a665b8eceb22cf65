// The example trucks (Data/Vehicle/Truck6x4, Truck8x4, Truck10x4, Truck12x4, the flexible ones
// and the tractor Tractor2Axle) run through the application's vehicle hooks: the body equations
// hold each truck's mass once, cab and platform of kind "Rigid" included, and the cycle of the
// 6x4 and of the 12x4, rigid and flexible, driving, steering and braking, allocates nothing.
#include "app/Vhcl.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/steer/Steering.h"

#include "tests/app/CarRun_TestUtil.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

class CarTruckTest : public CarRunFixture {
  protected:
    // A truck started at v [m/s] in gear, through the start sequence into Drive (the engine
    // turns with the wheels until the power train is on, then clutch pressed, neutral and brake
    // at 0.5), the gear engaged and the clutch closed; false on any failure.
    bool readTruck(const char *name)
    {
        InfoDelete(inf);
        inf = InfoNew();
        const std::string file = std::string(VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/") + name;
        return iRead2(nullptr, inf, file.c_str(), "Vehicle") == 0;
    }
    bool startTruckInDrive(const char *name, double v, int gear)
    {
        if (!readTruck(name)) return false;
        SimCore.Time = 0;
        VehicleControl = tVehicleControl{};
        DrivMan.Start.GearNo = gear;
        if (start(v) != 0) return false;
        return engageDrive(gear, 600);
    }
    void cycleAllocatesNothing(const char *truck, int wheels);
};

// The translational rows of the body equations carry the whole mass, each body once: the sum of
// the data set's items (frame or its two parts, cab, platform, carriers, wheels with the twins).
TEST_F(CarTruckTest, BodyEquationsHoldTheTrucksMassOnce)
{
    const struct {
        const char *truck;
        double mass; // [kg] by the data set's items
    } cases[] = {{"Truck6x4", 9900 + 1200 + 6000 + 2 * 200 + 4 * 350 + 10 * 110},
                 {"Truck6x4Flex", 4900 + 5000 + 1200 + 6000 + 2 * 200 + 4 * 350 + 10 * 110},
                 {"Truck8x4", 13180 + 1300 + 12000 + 4 * 200 + 4 * 350 + 12 * 110},
                 {"Truck10x4", 17040 + 1300 + 15000 + 4 * 200 + 6 * 350 + 16 * 110},
                 {"Truck10x4Flex", 7670 + 9370 + 1300 + 15000 + 4 * 200 + 6 * 350 + 16 * 110},
                 {"Truck12x4", 18900 + 1300 + 20000 + 4 * 200 + 8 * 350 + 20 * 110},
                 {"Truck12x4Flex", 8500 + 10400 + 1300 + 20000 + 4 * 200 + 8 * 350 + 20 * 110},
                 {"Tractor2Axle", 4440 + 1300 + 2 * 200 + 2 * 350 + 6 * 110}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.truck);
        ASSERT_TRUE(readTruck(c.truck));
        ASSERT_EQ(start(0), 0) << firstReport();
        ASSERT_TRUE(run(1));
        for (int i = 0; i < 3; i++) EXPECT_NEAR(car.A[i][i], c.mass, 1e-6 * c.mass) << i;
        EXPECT_NEAR(car.GenBdy1.mass, c.mass, 1e-6 * c.mass);
        Vhcl_Delete(0);
    }
}

// One truck's 3000 cycles driven, steered and braked, allocations counted.
void CarTruckTest::cycleAllocatesNothing(const char *truck, int wheels)
{
    ASSERT_TRUE(startTruckInDrive(truck, 30 / 3.6, 8)) << firstReport();
    ASSERT_EQ(Vehicle.Cfg.nWheels, wheels);
    VehicleControl.Gas = 1;
    ASSERT_TRUE(run(100));
    const double v0 = Vehicle.v;
    TestAllocs = 0;
    TestCountAllocs = true;
    bool ok = run(1000);
    const double v1 = Vehicle.v;
    DrivMan.SteerBy = SteerBy_Angle;
    VehicleControl.Steering.Ang = 90 * M_PI / 180;
    ok = ok && run(1000);
    const double yawRate = Vehicle.YawRate, v2 = Vehicle.v;
    VehicleControl.Gas = 0;
    VehicleControl.Brake = Brake.Pedal = 0.4;
    ok = ok && run(1000);
    TestCountAllocs = false;
    ASSERT_TRUE(ok);
    EXPECT_GT(v1, v0 + 0.5) << "driven: it gained speed";
    EXPECT_GT(yawRate, 0.02) << "steered to the left";
    EXPECT_LT(Vehicle.v, v2 - 1) << "braked";
    EXPECT_EQ(TestAllocs.load(), 0) << "allocations in 3000 cycles";
}

// At full throttle in 8th gear from 30 km/h (1370 rpm), then with the steering wheel at 90 deg and
// on the brake: every cycle's path of the three-axle truck (ten tires, the tandem's driveline, the
// 22-coordinate body), of the six-axle trucks (twenty tires, the 28- and 30-coordinate bodies)
// and of the tractor alone (six tires, a rear drive) allocates nothing.
// The 6x4 truck's rear tandem on a bogie beam ("AxleR2.Bogie", R2 behind R): standing, the beam
// turns until the two axles share the tandem's load as its levers say, the second rear axle
// the LenRatio of it (the lever to the partner axle over the spacing); a pivot too far
// from where the springs alone would share the load turns the beam onto its end stop, which
// then holds it just beyond roty_max (1e7 N m/rad against the levers' torque).
TEST_F(CarTruckTest, BogieTandemSharesItsLoadByItsLeversAndStopsAtItsEnd)
{
    const struct {
        const char *ratio, *stop; // "LenRatio", "roty_max" [deg]
        bool stopped;
    } cases[] = {{"0.5", "30", false}, {"0.4", "30", false}, {"0.6", "30", false}, {"0.3", "1", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.ratio) + " " + c.stop);
        ASSERT_TRUE(readTruck("Truck6x4"));
        InfoSetStr(inf, "AxleR2.Bogie.Active", "1");
        InfoSetStr(inf, "AxleR2.Bogie.LenRatio", c.ratio);
        InfoSetStr(inf, "AxleR2.Bogie.roty_max", c.stop);
        ASSERT_EQ(start(0), 0) << firstReport();
        ASSERT_TRUE(run(8000)) << firstReport();
        // What the springs and dampers put on the left beam's ends: R's ahead, R2's behind.
        auto onEnd = [](int j) {
            return car.SuspMod[j].FrcEl.Spring.Frc_tot + car.SuspMod[j].FrcEl.Damp.Frc_tot;
        };
        const double FP = onEnd(2), FB = onEnd(4);
        const double q = car.Bogie[2].q[0], roty = atof(c.stop) * M_PI / 180;
        const double lenA = atof(c.ratio) * (2.95 - 1.60), lenB = 1.35 - lenA;
        EXPECT_NEAR(car.Bogie[2].q[1], q, 1e-6) << "both sides alike";
        EXPECT_NEAR(car.Bogie[2].qp[0], 0, 1e-5) << "at rest";
        if (!c.stopped) {
            EXPECT_NEAR(FB / (FB + FP), atof(c.ratio), 1e-4) << "the springs' load by the levers";
            EXPECT_LT(std::fabs(q), roty);
        } else {
            // Beyond the stop its 1e7 N m/rad hold the levers' torque and the carriers' pitch
            // torques.
            const double T = car.SuspMod[2].Trq2C_1[1] + car.SuspMod[4].Trq2C_1[1];
            EXPECT_GT(std::fabs(q), roty);
            EXPECT_NEAR(q, roty + (T + (FB * lenB - FP * lenA) * std::cos(q)) / 1e7, 1e-6);
            EXPECT_GT(FB / (FB + FP), atof(c.ratio) + 0.05) << "the stop takes the rest";
        }
        Vhcl_Delete(0);
    }
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

TEST_F(CarTruckTest, CycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is replaced (sanitizer)";
    const struct {
        const char *truck;
        int wheels;
    } cases[] = {{"Truck6x4", 6}, {"Truck12x4", 12}, {"Truck12x4Flex", 12}, {"Tractor2Axle", 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.truck);
        cycleAllocatesNothing(c.truck, c.wheels);
        Vhcl_Delete(0);
    }
}

} // namespace
