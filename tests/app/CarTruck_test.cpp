// The example truck Truck6x4 (Data/Vehicle/Truck6x4: three axles, Gen6x4 on the twin-tired rear
// tandem, Magic Formula 5.2 tires) run through the application's vehicle hooks: driving on both
// rear axles and steering, its cycle allocates nothing.
#include "app/Vhcl.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/steer/Steering.h"

#include "tests/app/CarRun_TestUtil.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class CarTruckTest : public CarRunFixture {
  protected:
    // Truck6x4 started at v [m/s] in gear, through the start sequence into Drive (the engine
    // turns with the wheels until the power train is on, then clutch pressed, neutral and brake
    // at 0.5), the gear engaged and the clutch closed; false on any failure.
    bool startTruckInDrive(double v, int gear)
    {
        InfoDelete(inf);
        inf = InfoNew();
        if (iRead2(nullptr, inf, VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/Truck6x4",
                   "Vehicle") != 0)
            return false;
        SimCore.Time = 0;
        VehicleControl = tVehicleControl{};
        DrivMan.Start.GearNo = gear;
        if (start(v) != 0) return false;
        SimCore.State = SCState_StartLastCycle;
        if (!run(1)) return false;
        SimCore.State = SCState_Simulate;
        VehicleControl.Key = 4;
        VehicleControl.GearNo = gear;
        for (int k = 0; k < 2000 && PowerTrain.IF.OperationState < OperState_PowerOn; k++)
            if (!run(1)) return false;
        VehicleControl.Clutch = 1;
        VehicleControl.Brake = 0.5;
        VehicleControl.GearNo = 0;
        for (int k = 0; k < 2000 && PowerTrain.IF.OperationState != OperState_Drive; k++)
            if (!run(1)) return false;
        VehicleControl.Brake = 0;
        VehicleControl.GearNo = gear;
        if (!run(600)) return false;
        VehicleControl.Clutch = 0;
        return PowerTrain.IF.OperationState == OperState_Drive && PowerTrain.IF.GearNo == gear;
    }
};

// At full throttle in 8th gear from 30 km/h (1370 rpm), then with the steering wheel at 90 deg and on the
// brake: every cycle's path of the three-axle truck (ten tires, the tandem's driveline, the
// 22-coordinate body) allocates nothing.
TEST_F(CarTruckTest, CycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is replaced (sanitizer)";
    ASSERT_TRUE(startTruckInDrive(30 / 3.6, 8)) << firstReport();
    ASSERT_EQ(Vehicle.Cfg.nWheels, 6);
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

} // namespace
