// The converter-automatic variant of the example car (Data/Vehicle/MidSizeCarAT) on the
// fixture's stand-in vehicle: started by key with the selector in N, then D and full throttle
// from rest; the up-shifts come in the cycle in which the turbine speed reaches the map's up
// speed for the pedal, earlier at part throttle; the lock-up clutch closes along its ramp; the
// power flow closes; a second run from the same start gives the same numbers bit for bit.
#include "tests/vehicle/pt/PT_TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

inline const char *const ATCarFile = VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/MidSizeCarAT";
constexpr double rpm = PT_Rpm2Rad;

class AutomaticCarTest : public PTFixture {
  protected:
    tInfo *atCar()
    {
        tInfo *inf = InfoNew();
        infos.push_back(inf);
        EXPECT_EQ(iRead2(nullptr, inf, ATCarFile, "Vehicle"), 0);
        return inf;
    }
    // From rest: key to start with the selector in N and the brake held until Drive.
    void toDriveAtRest()
    {
        ASSERT_EQ(PowerTrain_New(atCar()), 0) << joined(Reports);
        ASSERT_EQ(start(0, 0, 1, 3.7), 0);
        VehicleControl.Key = 4;
        VehicleControl.SelectorCtrl = 0;
        VehicleControl.Brake = 0.5;
        for (int i = 0; i < 5000 && PowerTrain.IF.OperationState != OperState_Drive; i++)
            ASSERT_TRUE(cycle());
        ASSERT_EQ(PowerTrain.IF.OperationState, OperState_Drive) << joined(Reports);
        VehicleControl.SelectorCtrl = 1;
        VehicleControl.Brake = 0;
    }
    // The up speed of the map (MidSizeCarAT) for gear g at pedal x [rad/s].
    static double upSpeed(int g, double x)
    {
        const double full[] = {0, 6000, 6000, 6000, 6000, 6000, 7000};
        const double idle[] = {0, 2000, 2000, 2000, 2000, 2000, 7000};
        return (idle[g] + x * (full[g] - idle[g])) * rpm;
    }
    struct tShift {
        int from;
        double t, v;
        double refBefore, refAt; // turbine speed the cycle before and at the change [rad/s]
    };
    // Drives at pedal x until v [m/s]; the up-shift decisions on the way.
    std::vector<tShift> driveTo(double x, double vEnd, double tMax, double *tReached)
    {
        std::vector<tShift> shifts;
        VehicleControl.Gas = x;
        const tPTTransmCUIF &t = PowerTrain.TransmCU;
        int trg = t.GearboxOut[0].GearNoTrg;
        double ref = std::fabs(t.ClutchIn[0].rotv_out);
        *tReached = -1;
        for (double time = 0; time < tMax; time += Dt) {
            EXPECT_TRUE(cycle());
            const double refNow = std::fabs(t.ClutchIn[0].rotv_out);
            if (t.GearboxOut[0].GearNoTrg > trg && trg >= 1)
                shifts.push_back({trg, time, car.v, ref, refNow});
            trg = t.GearboxOut[0].GearNoTrg;
            ref = refNow;
            if (car.v >= vEnd) {
                *tReached = time;
                break;
            }
        }
        return shifts;
    }
};

TEST_F(AutomaticCarTest, FullThrottleFromRestShiftsAtTheMapsSpeeds)
{
    toDriveAtRest();
    double t100 = 0;
    const auto shifts = driveTo(1.0, 100 / 3.6, 30, &t100);
    // 0 to 100 km/h of a 150 PS car of 1500 kg with an automatic: about 9 to 10 s (the
    // stand-in has no air drag, and the launch is at the tires' limit).
    EXPECT_GT(t100, 6.0);
    EXPECT_LT(t100, 11.0);
    ASSERT_GE(shifts.size(), 2U) << "1-2 and 2-3 below 100 km/h";
    for (const tShift &s : shifts) {
        SCOPED_TRACE("up-shift from " + std::to_string(s.from));
        // Decided in the cycle in which the turbine speed crosses 6000 rpm.
        EXPECT_LT(s.refBefore, upSpeed(s.from, 1));
        EXPECT_GE(s.refAt + 1e-9, upSpeed(s.from, 1) - 0.5) << "a sub-step's rise at most";
    }
    EXPECT_NEAR(shifts[0].v, 6000 * rpm * 0.3 / (4.171 * 3.7), 1.5)
        << "1st at 6000 rpm of the turbine";
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

TEST_F(AutomaticCarTest, PartThrottleShiftsEarlierAndLocksUp)
{
    toDriveAtRest();
    double t = 0;
    const auto shifts = driveTo(0.3, 60 / 3.6, 60, &t);
    ASSERT_GE(shifts.size(), 2U);
    for (const tShift &s : shifts) {
        SCOPED_TRACE("up-shift from " + std::to_string(s.from));
        const double up = upSpeed(s.from, 0.3); // 3200 rpm
        EXPECT_LT(s.refBefore, up);
        EXPECT_GE(s.refAt + 1e-9, up - 0.5);
        EXPECT_LT(up, upSpeed(s.from, 1));
    }
    // Cruising in a gear from 2nd on above the lock speed: the lock-up closes; its ramp takes
    // 0.2 s from open to closed.
    VehicleControl.Gas = 0.2;
    int k0 = -1, k1 = -1;
    for (int k = 0; k < 20000 && k1 < 0; k++) {
        ASSERT_TRUE(cycle());
        const double p = PowerTrain.TransmCU.ClutchOut[0].Pos;
        if (k0 < 0 && p < 1) k0 = k;
        if (k0 >= 0 && p == 0) k1 = k;
        if (k0 >= 0 && k1 < 0 && p == 1) k0 = -1; // opened again by a shift
    }
    ASSERT_GE(k1, 0) << "locked";
    EXPECT_NEAR((k1 - k0 + 1) * Dt, 0.2, 0.003);
    const tPTClutchIF &c = PowerTrain.Clutch[0];
    ASSERT_TRUE(run(0.5));
    EXPECT_NEAR(c.rotv_in, c.rotv_out, 0.5) << "no slip when locked";
}

TEST_F(AutomaticCarTest, SameStartSameResultsBitForBit)
{
    auto once = [&]() {
        toDriveAtRest();
        double t = 0;
        driveTo(1.0, 80 / 3.6, 20, &t);
        std::vector<double> r{t, car.v, car.x, PowerTrain.IF.Engine_rotv, PowerTrain.Clutch[0].Pos};
        for (const auto &w : wheel) r.push_back(w.rotv);
        PowerTrain_Delete();
        return r;
    };
    const std::vector<double> a = once();
    car = tStandIn{};
    for (auto &w : wheel) w = tWheel{};
    link();
    const std::vector<double> b = once();
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++)
        EXPECT_EQ(std::memcmp(&a[i], &b[i], sizeof(double)), 0) << i;
}

// The power flow closes: over a launch at full throttle through two shifts and the lock-up,
// the engine's work equals what the power train's terms book (converter, gear box, axle,
// bearings, inertias and springs) plus the work its wheels do on the tires, within 0.5 %.
TEST_F(AutomaticCarTest, PowerBalanceClosesThroughShiftsAndLockUp)
{
    PowerCalcOn = 1;
    toDriveAtRest();
    VehicleControl.Gas = 1;
    double engine = 0, booked = 0, tires = 0;
    int gear0 = PowerTrain.IF.GearNo;
    for (int k = 0; k < 9000; k++) {
        ASSERT_TRUE(cycle());
        PowerFlow_Calc();
        const auto &p = PowerDelta.PT;
        engine += -p.Engine * Dt;
        booked += (p.Total - p.Engine) * Dt;
        for (const tWheel &w : wheel) tires += -w.Trq_T2W * w.rotv * Dt;
    }
    EXPECT_GE(PowerTrain.IF.GearNo, gear0 + 2) << "through two up-shifts";
    EXPECT_GT(engine, 5e5);
    EXPECT_NEAR(booked + tires, engine, 0.005 * engine);
    EXPECT_GT(booked, 0.05 * engine) << "the converter and the gears lose";
}

} // namespace
