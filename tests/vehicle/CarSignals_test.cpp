// The car's signal transfer with the vehicle record: trailer and power-train signals into the
// car state by car phase, and `Car`/`Vehicle` from the car state (twin tires, point of interest).
#include "vehicle/Car_Signals.h"

#include "core/dict/DataDict.h"
#include "vehicle/Car.h"

#include "vehicle/body/Car_Out.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/Vehicle.h"

#include "tests/vehicle/Vehicle_TestUtil.h"

#include <cstring>

namespace {

class CarSignalsTest : public VehicleFixture {
  protected:
    void SetUp() override
    {
        VehicleFixture::SetUp();
        savedTrailers = Vehicle_nTrailer;
        CarModel_Clear();
        car_Out_Init();
        Vehicle.Cfg.nWheels = 4;
    }
    void TearDown() override
    {
        Vehicle_nTrailer = savedTrailers;
        CarModel_Clear();
        car_Out_Init();
        VehicleFixture::TearDown();
        EXPECT_TRUE(Reports.empty()) << Reports.front();
    }
    int savedTrailers = 0;
};

TEST_F(CarSignalsTest, TrailerForcesReachTheCarAfterThePreparationWithATrailer)
{
    struct {
        unsigned phase;
        int nTrailer;
        bool taken;
    } cases[] = {
        {CarPhase_Sim, 1, true},           {CarPhase_Idle, 2, true},
        {CarPhase_PrepWhlRoad, 1, false},  {CarPhase_Sim, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.phase);
        car_Out_Init();
        CarModel_Clear();
        Car.SimPhase = c.phase;
        Vehicle_nTrailer = c.nTrailer;
        const double frc[3] = {-1200, 30, 450}, trq[3] = {5, -6, 7};
        memcpy(Vehicle.Hitch.Frc, frc, sizeof frc);
        memcpy(Vehicle.Hitch.Trq, trq, sizeof trq);
        car_Trailer2car();
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(Car.Hitch.Frc2Car[k], c.taken ? frc[k] : 0);
            EXPECT_EQ(car.Hitch.Frc2Car[k], c.taken ? frc[k] : 0);
            EXPECT_EQ(Car.Hitch.Trq2Car[k], c.taken ? trq[k] : 0);
            EXPECT_EQ(car.Hitch.Trq2Car[k], c.taken ? trq[k] : 0);
        }
    }
}

TEST_F(CarSignalsTest, PowerTrainTorquesReachTheCarriersAndTheBody)
{
    for (int i = 0; i < 4; i++) {
        Vehicle.Wheel[i]->Trq_B2WC = -100.0 * (i + 1);
        Vehicle.Wheel[i]->Trq_DL2WC = 10.0 * (i + 1);
    }
    Vehicle.Trq_Supp2Bdy1[1] = 250;
    Vehicle.Trq_Supp2Bdy1B[2] = -40;
    Vehicle.Trq_Supp2BdyEng[0] = 12;
    Car.SimPhase = CarPhase_PrepWhlRoad;
    car_PowerTrain2car();
    EXPECT_EQ(car.SuspMod[0].Trq_B2C, 0);
    EXPECT_EQ(car.Trq_Supp2Bdy1[1], 0);
    Car.SimPhase = CarPhase_Sim;
    car_PowerTrain2car();
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(car.SuspMod[i].Trq_B2C, -100.0 * (i + 1)) << i;
        EXPECT_EQ(car.SuspMod[i].Trq_DL2C, 10.0 * (i + 1)) << i;
    }
    EXPECT_EQ(car.Trq_Supp2Bdy1[1], 250);
    EXPECT_EQ(car.Trq_Supp2Bdy1B[2], -40);
    EXPECT_EQ(car.Trq_Supp2BdyEng[0], 12);
}

TEST_F(CarSignalsTest, VehicleWheelsTakeTwinMeansAndSumsAndThePointOfInterest)
{
    car.TwinTiresOn[0] = 1;
    car.SuspMod[2].TireCont[0].Frc_W[0] = 100;
    car.SuspMod[2].TireCont[0].Trq_T2W = 10;
    car.SuspMod[2].TireCont[1].Frc_W[0] = 50;
    car.SuspMod[2].TireCont[1].Trq_T2W = 20;
    car.SuspMod[0].TireCont[0].Trq_T2W = 7;
    // The slips come with the tire calls; here they stand in the wheel blocks already.
    Car.Wheel[2].LongSlip = 0.1;
    Car.Twin[0].LongSlip = 0.3;
    Car.Wheel[0].LongSlip = 0.05;
    for (int k = 0; k < 3; k++) {
        car.PoIMot.t_0[k] = 1 + k;
        car.PoIMot.v_1[k] = 4 + k;
    }
    Car_UpdateOutputs();
    const tVehicleWheel &rl = *Vehicle.Wheel[2];
    EXPECT_EQ(rl.Fx, 100);
    EXPECT_EQ(rl.FxTwin, 50);
    EXPECT_EQ(rl.Trq_T2W, 30);
    EXPECT_NEAR(rl.LongSlip, 0.2, 1e-15);
    EXPECT_EQ(Vehicle.Wheel[0]->Trq_T2W, 7);
    EXPECT_EQ(Vehicle.Wheel[0]->LongSlip, 0.05);
    EXPECT_EQ(Vehicle.PoI.t[2], 3);
    EXPECT_EQ(Vehicle.PoI.GCS.Elev, 3);
    EXPECT_EQ(Vehicle.PoI.vy_1, 5);
}

TEST_F(CarSignalsTest, CarQuantitiesComeWithTheFramesAndWithoutPowerFlow)
{
    ASSERT_EQ(Car_DeclQuants(), 0);
    for (const char *name : {"Car.Distance", "Car.Load.2.tz", "Car.Road.tx", "Car.CRR.Trq_T2W",
                             "Car.KinPitchCenter_L.x", "Car.ConA.Roll_X"})
        EXPECT_NE(DDictGetEntry(name), nullptr) << name;
    for (const char *name : {"PwrD.Grvt", "PwrS.Total", "PwrL.Total", "car.Fr1.t_0.x"})
        EXPECT_EQ(DDictGetEntry(name), nullptr) << name;
}

} // namespace
