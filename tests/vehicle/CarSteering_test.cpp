// The steering's hand-over to the car: the front sides' rack motion into the steered slots (and
// a second front axle through its ratio), the steering-wheel state into the vehicle record, and
// the steering's quantities among the car's.
#include "vehicle/Car_Internal.h"

#include "core/dict/DataDict.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/Car.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/steer/Steering.h"
#include "vehicle/Vehicle.h"

#include "tests/vehicle/Vehicle_TestUtil.h"

namespace {

// Both tests that overwrite the globals `Vehicle_nAxle` and `Car.SimPhase` rely on this fixture to
// put them back, so no test sees another's axle count or phase.
class CarSteeringTest : public VehicleFixture {
  protected:
    void SetUp() override
    {
        VehicleFixture::SetUp();
        savedAxles = Vehicle_nAxle;
        savedPhase = Car.SimPhase;
        CarModel_Clear();
        Steering_Init();
    }
    void TearDown() override
    {
        Steering_Cleanup();
        CarModel_Clear();
        Vehicle_nAxle = savedAxles;
        Car.SimPhase = savedPhase;
        VehicleFixture::TearDown();
        // Checked last, so a report raised during the clean-up fails the test too;
        // `Reports.front()` is evaluated only on failure, when the list has an entry.
        EXPECT_TRUE(Reports.empty()) << Reports.front();
    }
    int savedAxles = 0;
    unsigned savedPhase = 0;
};

TEST_F(CarSteeringTest, RackMotionReachesTheFrontSlotsOnly)
{
    // The second front axle is driven only with at least two additional axles and a non-zero
    // ratio. `nAxle` counts axles beyond the first two: 0 gives 4 wheels, 4 gives 12.
    const struct {
        int nAxle;
        double ratioF2;
        bool second; // FL2 and FR2 follow the front axle
    } cases[] = {
        {0, 0.8, false}, {1, 0.8, false}, {2, 0.8, true}, {2, 0.0, false}, {4, -0.5, true},
    };
    const double sentinel = 99;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.nAxle) + " " + std::to_string(c.ratioF2));
        CarModel_Clear();
        Vehicle_nAxle = c.nAxle;
        Vehicle.Cfg.nWheels = 2 * (c.nAxle + 2);
        car.RatioAxleF2 = c.ratioF2;
        // Refilled for each case after the clear, so an untouched slot still reads 99. With ratio
        // 0 this tells "not written" from "written as 0".
        for (tSuspMod &s : car.SuspMod) s.qSteer = s.qSteerp = s.qSteerpp = sentinel;
        Steering.L.q = 0.01, Steering.L.qp = 0.2, Steering.L.qpp = -3;
        Steering.R.q = 0.011, Steering.R.qp = 0.25, Steering.R.qpp = -2;
        Steering.Whl[4].q = 0.5; // FL2's own record is not what the second axle follows

        car_Steering2car();

        const double want[2][3] = {{0.01, 0.2, -3}, {0.011, 0.25, -2}};
        for (int i = 0; i < 12; i++) {
            SCOPED_TRACE(i);
            const tSuspMod &s = car.SuspMod[i];
            // Gives 0 for left, 1 for right and -1 for a slot that must stay untouched; the checks
            // test for -1 before indexing `want`. Slot 7 at ratio -0.5 takes side 1 and expects
            // -0.5 * 0.011 = -0.0055.
            const int side = i < 2 ? i : (i == 6 || i == 7) && c.second ? i - 6 : -1;
            const double f = i < 2 ? 1.0 : c.ratioF2;
            EXPECT_DOUBLE_EQ(s.qSteer, side < 0 ? sentinel : f * want[side][0]);
            EXPECT_DOUBLE_EQ(s.qSteerp, side < 0 ? sentinel : f * want[side][1]);
            EXPECT_DOUBLE_EQ(s.qSteerpp, side < 0 ? sentinel : f * want[side][2]);
        }
    }
}

TEST_F(CarSteeringTest, SteeringWheelStateReachesTheVehicleRecord)
{
    Car.SimPhase = CarPhase_Sim;
    Steering.WhlAng = 0.3, Steering.WhlVel = -1, Steering.WhlAcc = 4, Steering.WhlTrq = 2.5;
    Steering.SteerBy = SteerBy_Angle;
    Steering.CfgIF = nullptr;
    // The exact comparisons below demand that the four values arrive unscaled and with their sign.
    EXPECT_EQ(Steering_CalcPost(), 0);
    EXPECT_EQ(Vehicle.Steer.Ang, 0.3);
    EXPECT_EQ(Vehicle.Steer.Vel, -1);
    EXPECT_EQ(Vehicle.Steer.Acc, 4);
    EXPECT_EQ(Vehicle.Steer.Trq, 2.5);
}

TEST_F(CarSteeringTest, CarDeclaresTheSteeringQuantities)
{
    ASSERT_EQ(Car_DeclQuants(), 0);
    const tDDictEntry *e = DDictGetEntry("Steer.WhlAng");
    ASSERT_NE(e, nullptr);
    // Comparing addresses proves that the entry refers to the live `Steering` variable, not to a
    // copy.
    EXPECT_EQ(e->Var, &Steering.WhlAng);
    e = DDictGetEntry("Steer.R.q");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Var, &Steering.R.q);
}

} // namespace
