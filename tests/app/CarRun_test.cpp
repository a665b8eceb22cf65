// The car in its test run, built and stepped through the application's vehicle hooks on the
// flat road: the built-in vehicle and the example car come to rest on their wheels, and the
// example car coasts down from 100 km/h as its drag coefficient says.
#include "app/Vhcl.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/records/CarModel.h"

#include "tests/app/CarRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr double G = 9.806;
// The car run of the vehicle hooks (tests/app/CarRun_TestUtil.h).
class CarRunTest : public CarRunFixture {};

struct Vehicle_ {
    const char *name;
    bool example;
};

class CarSettles : public CarRunTest, public ::testing::WithParamInterface<Vehicle_> {};

// Released at rest at its design height, each vehicle settles on its wheels: its vertical and
// angular motion dies away (the tires' radial damping takes the energy out of the undamped
// suspension), its wheels carry its weight, and it neither rolls off nor turns.
TEST_P(CarSettles, OnTheFlatRoad)
{
    if (GetParam().example) {
        ASSERT_TRUE(readExampleCar());
    } else {
        Vhcl_Param_SetDummy(inf);
    }
    ASSERT_EQ(start(0), 0) << (Reports.empty() ? "" : Reports.front());
    const double weight = car.GenBdy1.mass * G;
    const double x0[3] = {car.Fr1.t_0[0], car.Fr1.t_0[1], car.Fr1.t_0[2]};

    // Ten seconds at rest: nothing moves, the wheels carry the weight all the time.
    double vMax = 0, wMax = 0, loadErr = 0;
    for (int i = 0; i < 10000; i++) {
        ASSERT_TRUE(run(1)) << i;
        for (int k = 0; k < 3; k++) {
            vMax = std::max(vMax, std::fabs(car.Fr1.v_0[k]));
            wMax = std::max(wMax, std::fabs(car.Fr1.omega_0[k]));
        }
        loadErr = std::max(loadErr, std::fabs(wheelLoadSum() - weight));
    }
    EXPECT_LT(vMax, 1e-4);
    EXPECT_LT(wMax, 1e-4);
    EXPECT_LT(loadErr, 1e-3 * weight);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(car.Fr1.t_0[k], x0[k], 1e-4) << k;
    // Level, the springs in their equilibrium travel.
    EXPECT_NEAR(car.Fr1.r_zyx[0], 0, 1e-4);
    EXPECT_NEAR(car.Fr1.r_zyx[1], 0, 1e-3);
    for (int j = 0; j < 4; j++) EXPECT_LT(std::fabs(car.SuspMod[j].q0p), 1e-4) << j;
    EXPECT_TRUE(Reports.empty()) << Reports.front();
}

INSTANTIATE_TEST_SUITE_P(Vehicles, CarSettles,
                         ::testing::Values(Vehicle_{"BuiltIn", false}, Vehicle_{"Example", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Released at 100 km/h with nothing but the air to slow it (its tires, of the kind that only
// carries the load, take no longitudinal force), the example car coasts down as dv/dt = -k v^2 / m with k = rho cD A / 2 from its
// data set: v(t) = v0 / (1 + k v0 t / m), travelling m / k ln(1 + k v0 t / m).
TEST_F(CarRunTest, ExampleCarCoastsDownByItsDrag)
{
    ASSERT_TRUE(readExampleCar());
    const double v0 = 100 / 3.6;
    ASSERT_EQ(start(v0), 0) << (Reports.empty() ? "" : Reports.front());
    const double m = car.GenBdy1.mass, k = 0.5 * 1.205 * 0.29 * 2.2;
    EXPECT_NEAR(m, 1500, 1e-9) << "the data set's mass with wheels and carriers";
    EXPECT_NEAR(car.Fr1.v_0[0], v0, 1e-6) << "along the body's x axis, pitched a little";
    const double xStart = car.Fr1.t_0[0];

    ASSERT_TRUE(run(1));
    EXPECT_NEAR(car.Aero.Frc_1[0], -k * v0 * v0, 2e-3 * k * v0 * v0) << "drag at the start";
    for (double T : {2.0, 5.0, 10.0}) {
        while (SimCore.Time < T - 0.5 * Dt) ASSERT_TRUE(run(1));
        const double a = k * v0 * T / m;
        EXPECT_NEAR(car.Fr1.v_0[0], v0 / (1 + a), 2e-4 * v0) << "t = " << T;
        EXPECT_NEAR(car.Fr1.t_0[0] - xStart, m / k * std::log(1 + a), 2e-4 * v0 * T) << T;
        EXPECT_NEAR(car.Fr1.v_0[1], 0, 1e-6) << "straight ahead";
    }
    EXPECT_TRUE(Reports.empty()) << Reports.front();
}

// A steering ramp at speed: the steered front carriers turn with the rack, and the motion the
// body equations give them (velocity and angular velocity) is the rate of their pose, cycle by
// cycle; the unsteered rear carriers do not turn. (The built-in set's substitute tires take no
// side force, so the body runs straight on while the wheels turn.)
TEST_F(CarRunTest, SteeredCarriersMoveWithTheSteeringAtSpeed)
{
    Vhcl_Param_SetDummy(inf);
    ASSERT_EQ(start(20), 0) << (Reports.empty() ? "" : Reports.front());
    const unsigned savedSteerBy = DrivMan.SteerBy;
    const auto savedVC = VehicleControl.Steering;
    DrivMan.SteerBy = 1; // steering by angle
    // Steering-wheel angle ramped from 0 to 90 degrees in 0.5 s: 3.14 rad/s.
    const double rate = 1.5707963 / 0.5;
    auto heading = [](const tSuspMod &s) { return std::atan2(s.C.Tr2Fr0[1][0], s.C.Tr2Fr0[0][0]); };
    double prevHeading[4], prevPos[4][3];
    double maxYawErr = 0, maxVelErr = 0, frontYawRate = 0, rearYawRate = 0, bodyYawRate = 0;
    for (int i = 0; i < 400; i++) {
        VehicleControl.Steering.Ang = rate * std::min(i * Dt, 0.5);
        VehicleControl.Steering.AngVel = i * Dt < 0.5 ? rate : 0;
        ASSERT_TRUE(run(1)) << i;
        for (int j = 0; j < 4; j++) {
            const tSuspMod &s = car.SuspMod[j];
            if (i > 2 && i < 495) {
                // Semi-implicit Euler: the pose moved by this cycle's rates over the step.
                const double dHeading = (heading(s) - prevHeading[j]) / Dt;
                maxYawErr = std::max(maxYawErr, std::fabs(dHeading - s.C.omega_0[2]));
                for (int k = 0; k < 3; k++)
                    maxVelErr = std::max(maxVelErr,
                                         std::fabs((s.C.t_0[k] - prevPos[j][k]) / Dt - s.C.v_0[k]));
                if (i == 200) (j < 2 ? frontYawRate : rearYawRate) += s.C.omega_0[2] / 2;
                if (i == 200 && j == 0) bodyYawRate = car.Fr1.omega_0[2];
            }
            prevHeading[j] = heading(s);
            for (int k = 0; k < 3; k++) prevPos[j][k] = s.C.t_0[k];
        }
    }
    DrivMan.SteerBy = savedSteerBy;
    VehicleControl.Steering = savedVC;
    // The front wheels turn against the body at the rack's rate: steering ratio 1/100 m/rad
    // ("Rack2StWhl"), 5 rad of toe per metre of rack (the default front kinematics); the rear
    // wheels turn with the body (which the turning front carriers' inertia yaws a little) but
    // for the toe their travel gives them.
    EXPECT_NEAR(frontYawRate - bodyYawRate, rate / 100 * 5, 0.02 * rate / 100 * 5);
    EXPECT_NEAR(rearYawRate, bodyYawRate, 0.01 * rate / 100 * 5);
    EXPECT_LT(std::fabs(bodyYawRate), 1e-3 * rate / 100 * 5 * 100);
    EXPECT_LT(maxYawErr, 0.02 * rate / 100 * 5);
    EXPECT_LT(maxVelErr, 0.01);
}

} // namespace
