// The car's signal transfer with the vehicle record: trailer and power-train signals into the
// car state by car phase, and `Car`/`Vehicle` from the car state (twin tires, point of interest).
#include "vehicle/Car_Signals.h"

#include "core/dict/DataDict.h"
#include "vehicle/Car.h"

#include "vehicle/body/Car_Out.h"
#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/tire/Tire.h"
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

// The wheel blocks take what their tires' interfaces hold, the twin block its twin tire's; the
// vehicle's wheel the main tire's values, or with twin tires the means of the slips and the
// circumferential speeds and the sum of the torques; the rim angle only while the car moves.
TEST_F(CarSignalsTest, VehicleWheelsTakeTheTiresWithTwinMeansAndSumsAndThePointOfInterest)
{
    car.TwinTiresOn[0] = 1;
    car.SuspMod[2].TireCont[0].Frc_W[0] = 100;
    car.SuspMod[2].TireCont[0].Trq_T2W = 10;
    car.SuspMod[2].TireCont[1].Frc_W[0] = 50;
    car.SuspMod[2].TireCont[1].Trq_T2W = 20;
    car.SuspMod[0].TireCont[0].Trq_T2W = 7;
    tTire tires[3] = {};
    car.SuspMod[0].Tire[0] = &tires[0];
    car.SuspMod[2].Tire[0] = &tires[1];
    car.SuspMod[2].Tire[1] = &tires[2];
    // Interface values of the three tires: FL, RL and its twin.
    auto fill = [](tTireIF &f, double k) {
        f.muRoad = 0.9 + k;
        f.InclinAngle = 0.01 * k;
        f.Rim_rotv = 60 + k;
        f.Rim_turnv = 0.2 * k;
        f.rBelt_eff = 0.3;
        f.Alpha = -0.02 * k;
        f.Slp = 0.05 * k;
        f.TurnSlp = 0.003 * k;
        f.Rim_rot = 7 + k;
    };
    fill(tires[0].IF, 1);
    fill(tires[1].IF, 2);
    fill(tires[2].IF, 4);
    for (int k = 0; k < 3; k++) {
        car.PoIMot.t_0[k] = 1 + k;
        car.PoIMot.v_1[k] = 4 + k;
    }
    car.Frames.ConBdy1.v_0[0] = 0.05; // too slow for the rim angle
    Car_UpdateOutputs();
    EXPECT_EQ(Car.Wheel[0].rot, 0);
    car.Frames.ConBdy1.v_0[0] = 0.2;
    Car_UpdateOutputs();

    const struct {
        const tCarWheelOut &w;
        double k;
    } blocks[] = {{Car.Wheel[0], 1}, {Car.Wheel[2], 2}, {Car.Twin[Car_GetTwinTireIndex(2)], 4}};
    for (const auto &b : blocks) {
        SCOPED_TRACE(b.k);
        EXPECT_EQ(b.w.muRoad, 0.9 + b.k);
        EXPECT_EQ(b.w.InclinAngle, 0.01 * b.k);
        EXPECT_EQ(b.w.WheelSpd, 60 + b.k);
        EXPECT_EQ(b.w.WheelTurnSpd, 0.2 * b.k);
        EXPECT_EQ(b.w.v, (60 + b.k) * 0.3);
        EXPECT_EQ(b.w.SlipAngle, -0.02 * b.k);
        EXPECT_EQ(b.w.LongSlip, 0.05 * b.k);
        EXPECT_EQ(b.w.TurnSlip, 0.003 * b.k);
        EXPECT_EQ(b.w.rot, 7 + b.k);
    }
    const tVehicleWheel &rl = *Vehicle.Wheel[2];
    EXPECT_EQ(rl.Fx, 100);
    EXPECT_EQ(rl.FxTwin, 50);
    EXPECT_EQ(rl.Trq_T2W, 30);
    EXPECT_NEAR(rl.LongSlip, 0.5 * (0.1 + 0.2), 1e-15);
    EXPECT_NEAR(rl.SideSlip, 0.5 * (-0.04 - 0.08), 1e-15);
    EXPECT_NEAR(rl.vBelt, 0.5 * (62 + 64) * 0.3, 1e-12);
    const tVehicleWheel &fl = *Vehicle.Wheel[0];
    EXPECT_EQ(fl.Trq_T2W, 7);
    EXPECT_EQ(fl.LongSlip, 0.05);
    EXPECT_EQ(fl.SideSlip, -0.02);
    EXPECT_EQ(fl.vBelt, 61 * 0.3);
    EXPECT_EQ(Vehicle.PoI.t[2], 3);
    EXPECT_EQ(Vehicle.PoI.GCS.Elev, 3);
    EXPECT_EQ(Vehicle.PoI.vy_1, 5);
    CarModel_Clear(); // no pointer to the local tires stays behind
}

// With the power flow on, the outputs book gravity's power on the vehicle total, m g v_z, and
// the rate of its kinetic energy, m v.a + (I w).alpha with w and alpha in the body's axes, in
// which its inertia is given: here the body yawed by 90 degrees and rolling about its own x
// axis (Fr0's y), so that the roll inertia counts, not the pitch inertia.
TEST_F(CarSignalsTest, ChassisPowerTermsByHand)
{
    const int savedPowerCalcOn = PowerCalcOn;
    const tPowerDelta savedDelta = PowerDelta;
    tBdy &b = car.GenBdy1;
    b.mass = 1500;
    b.weight = -9.806 * 1500;
    const double I[3][3] = {{500, 0, -40}, {0, 2500, 0}, {-40, 0, 2700}};
    memcpy(b.I, I, sizeof I);
    const double R[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}; // yaw 90 degrees
    memcpy(car.Fr1.Tr2Fr0, R, sizeof R);
    const double v[3] = {0.5, 20, -0.3}, a[3] = {0.1, -2, 0.4};
    memcpy(car.GenBdy1Mot.v_0, v, sizeof v);
    memcpy(car.GenBdy1Mot.a_0, a, sizeof a);
    const double w0[3] = {0, 0.2, 0.05}, al0[3] = {0, -1.5, 0.3}; // body axes: x along Fr0's y
    memcpy(car.GenBdy1_omega_0, w0, sizeof w0);
    memcpy(car.GenBdy1_alpha_0, al0, sizeof al0);
    PowerDelta.Grvt = PowerDelta.Inert_Chassis = 99;

    PowerCalcOn = 0;
    Car_UpdateOutputs();
    EXPECT_EQ(PowerDelta.Grvt, 99) << "nothing booked with the power flow off";
    EXPECT_EQ(PowerDelta.Inert_Chassis, 99);
    PowerCalcOn = 1;
    Car_UpdateOutputs();
    EXPECT_NEAR(PowerDelta.Grvt, 9.806 * 1500 * -0.3, 1e-9);
    // w and alpha in the body's axes: (0.2, 0, 0.05) and (-1.5, 0, 0.3).
    const double rot = (500 * 0.2 - 40 * 0.05) * -1.5 + (-40 * 0.2 + 2700 * 0.05) * 0.3;
    EXPECT_NEAR(PowerDelta.Inert_Chassis, 1500 * (0.05 - 40 - 0.12) + rot, 1e-9);
    PowerCalcOn = savedPowerCalcOn;
    PowerDelta = savedDelta;
}

TEST_F(CarSignalsTest, CarQuantitiesComeWithTheFramesAndWithoutPowerFlow)
{
    const int savedPowerCalcOn = PowerCalcOn;
    PowerCalcOn = 0;
    ASSERT_EQ(Car_DeclQuants(), 0);
    PowerCalcOn = savedPowerCalcOn;
    for (const char *name : {"Car.Distance", "Car.Load.2.tz", "Car.Road.tx", "Car.CRR.Trq_T2W",
                             "Car.KinPitchCenter_L.x", "Car.ConA.Roll_X"})
        EXPECT_NE(DDictGetEntry(name), nullptr) << name;
    for (const char *name : {"PwrD.Grvt", "PwrS.Total", "PwrL.Total", "car.Fr1.t_0.x"})
        EXPECT_EQ(DDictGetEntry(name), nullptr) << name;
}

} // namespace
