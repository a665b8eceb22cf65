// The example car's steering loaded by its front wheels: cornering at 0.4 g on the steering
// "GenAngle", the steering-wheel torque that balances the rack is the aligning moment of the two
// front tires plus the lever of their forces about the steering axes, carried to the steering
// wheel by the kinematics' toe per rack travel and the steering ratio (worked out by hand from
// the tires' forces and contact points); on the steering "Pfeffer" a steering wheel released in
// a corner returns towards the centre.
#include "tests/app/CarRun_TestUtil.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/steer/Steering.h"
#include "vehicle/susp/Car_Susp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

class CarSteerLoadsTest : public CarRunFixture {
  protected:
    void SetUp() override
    {
        CarRunFixture::SetUp();
        steerBy = DrivMan.SteerBy;
        vc = VehicleControl.Steering;
    }
    void TearDown() override
    {
        DrivMan.SteerBy = steerBy;
        VehicleControl.Steering = vc;
        CarRunFixture::TearDown();
    }

    // Steers by angle to a at the steering wheel within 0.5 s and holds it for t seconds.
    bool steerTo(double a, double t)
    {
        DrivMan.SteerBy = SteerBy_Angle;
        const int n = static_cast<int>(std::lround(t / Dt));
        for (int i = 0; i < n; i++) {
            VehicleControl.Steering.Ang = a * std::clamp(i * Dt / 0.5, 0.0, 1.0);
            VehicleControl.Steering.AngVel = i * Dt < 0.5 ? a / 0.5 : 0.0;
            if (!run(1)) return false;
        }
        return true;
    }

    unsigned steerBy = 0;
    decltype(tVehicleControl::Steering) vc{};
};

// The load of front wheel j on the rack by hand: the tire's torque and the moment of its force
// about the carrier's centre of mass (the contact point's lever), the spinning wheel's
// gyroscopic torque, without the part about the spin axis that drives the wheel; in the body's
// axes its component about z, the steering axis of the example's kinematics, times the toe per
// rack travel dRz/dq2 of the data set.
double rackLoad(int j, double dRz_dq2)
{
    const tSuspMod &m = car.SuspMod[j];
    const auto &tc = m.TireCont[0];
    // The tire's axes on the flat road: z up, x the wheel's heading in the road plane.
    const double(*C)[3] = m.C.Tr2Fr0;
    double x[3] = {C[0][0], C[1][0], 0};
    const double lx = std::hypot(x[0], x[1]);
    x[0] /= lx, x[1] /= lx;
    const double y[3] = {-x[1], x[0], 0}, z[3] = {0, 0, 1};
    double F[3], M[3];
    for (int i = 0; i < 3; i++) {
        F[i] = x[i] * tc.Frc_W[0] + y[i] * tc.Frc_W[1] + z[i] * tc.Frc_W[2];
        M[i] = x[i] * tc.Trq_W[0] + y[i] * tc.Trq_W[1] + z[i] * tc.Trq_W[2];
    }
    double r[3];
    for (int i = 0; i < 3; i++) r[i] = tc.P_t_0[i] - m.C.t_0[i];
    M[0] += r[1] * F[2] - r[2] * F[1];
    M[1] += r[2] * F[0] - r[0] * F[2];
    M[2] += r[0] * F[1] - r[1] * F[0];
    // Without the part about the spin axis (the carrier's y), with the gyroscopic torque
    // I Rotv (w2z, 0, -w2x) of the carrier's angular velocity w2 in its own axes.
    double w2[3];
    for (int i = 0; i < 3; i++)
        w2[i] = C[0][i] * m.C.omega_0[0] + C[1][i] * m.C.omega_0[1] + C[2][i] * m.C.omega_0[2];
    const double L = m.Wheel.I[1][1] * m.Rotv;
    const double spin = M[0] * C[0][1] + M[1] * C[1][1] + M[2] * C[2][1];
    for (int i = 0; i < 3; i++) M[i] += -spin * C[i][1] + L * (w2[2] * C[i][0] - w2[0] * C[i][2]);
    // About the body's z axis.
    const double(*B)[3] = car.Fr1.Tr2Fr0;
    return dRz_dq2 * (B[0][2] * M[0] + B[1][2] * M[1] + B[2][2] * M[2]);
}

// Cornering at 20 m/s and 0.4 g on the steering "GenAngle": the steering-wheel torque that
// balances the rack, Steer.WhlTrqStatic, is the two front wheels' rack loads times the ratio
// (rack travel per steering-wheel radian, 1/114.2 m of the data set); it points back to the
// centre, and the wheel's aligning moments and the levers both take part.
TEST_F(CarSteerLoadsTest, GenAngleFeelsTheAligningAndLeverLoadsOfTheFrontWheels)
{
    ASSERT_TRUE(readExampleCarOnItsTires());
    ASSERT_EQ(iGetStrOpt(inf, "Steering.Kind", ""), std::string("GenAngle"));
    ASSERT_EQ(start(20), 0) << firstReport();
    const double ang = 0.57;
    ASSERT_TRUE(steerTo(ang, 3.0)) << firstReport();
    const double ay = Car.Con.a_1[1];
    EXPECT_NEAR(ay / 9.806, 0.4, 0.05) << "the corner of the test";

    const double dRz = 7.61; // "SuspF.Kin.0.L.rz" per rack travel
    const double ratio = 1 / 114.2;
    ASSERT_NEAR(std::fabs(Steering.L.iSteer2q), ratio, 1e-12);
    // The steering reads the wheels' loads of the cycle before: compare those with the next.
    const double hand = Steering.L.iSteer2q * (rackLoad(0, dRz) + rackLoad(1, dRz));
    double aligning = 0;
    for (int j : {0, 1}) aligning += car.SuspMod[j].TireCont[0].Trq_W[2];
    ASSERT_TRUE(run(1));
    const double got = Steering.WhlTrqStatic;

    EXPECT_NEAR(got, hand, 2e-3 * std::fabs(hand));
    EXPECT_NEAR(Steering.L.Frc + Steering.R.Frc, got / Steering.L.iSteer2q, 1e-9);
    // Back towards the centre, of the order the front tires' aligning moments give, and the
    // driver holds against it.
    EXPECT_LT(got * Steering.WhlAng, 0.0);
    EXPECT_GT(std::fabs(got), 0.5);
    EXPECT_LT(aligning * Steering.WhlAng, 0.0);
    EXPECT_DOUBLE_EQ(Steering.WhlTrq, -got);
    // The rear wheels are not steered: no load, no inertia of theirs.
    for (int j : {2, 3}) {
        EXPECT_EQ(car.SuspMod[j].GenFrc2, 0.0);
        EXPECT_EQ(car.SuspMod[j].GenInert2, 0.0);
    }
    EXPECT_GT(car.SuspMod[0].GenInert2, 0.0) << "the carrier's yaw inertia through dRz/dq2";
}

// The steering "Pfeffer" (a rack with its mass, steered by torque): held in a corner by the
// driver through the angle controller, then let go (no torque at the wheel): the front tires'
// aligning loads turn the steering wheel back towards the centre.
TEST_F(CarSteerLoadsTest, PfefferReturnsTowardsTheCentreWhenReleased)
{
    ASSERT_TRUE(readExampleCarOnItsTires());
    // A hydraulic power steering: 10 bar per Nm at the torsion bar beyond 1 Nm.
    InfoSetStr(inf, "Steering.Kind", "Pfeffer");
    InfoSetStr(inf, "Steering.Mech.TorsBar.k", "2");
    InfoSetStr(inf, "Steering.PAM.Kind", "HPS");
    InfoSetStr(inf, "Steering.PAM.LevelofDetail", "Simplified");
    const char *boost[] = {"-5 40", "-1 0", "0 0", "1 0", "5 40", nullptr};
    InfoSetTxt(inf, "Steering.Hyd.BoostCurve", boost);
    ASSERT_EQ(start(20), 0) << firstReport();
    const double ang = 0.5;
    ASSERT_TRUE(steerTo(ang, 3.0)) << firstReport();
    const double held = Steering.WhlAng;
    EXPECT_NEAR(held, ang, 0.05);
    EXPECT_LT(Steering.WhlTrqStatic * held, 0.0) << "the wheels pull back";
    // Released: no torque at the steering wheel.
    DrivMan.SteerBy = SteerBy_Torque;
    VehicleControl.Steering.Trq = 0;
    int crossed = -1;
    double overshoot = 0;
    for (int i = 0; i < 1500; i++) {
        ASSERT_TRUE(run(1)) << firstReport();
        if (crossed < 0 && Steering.WhlAng < 0) crossed = i;
        if (crossed >= 0) overshoot = std::max(overshoot, -Steering.WhlAng);
    }
    // Back through the centre within 0.3 s, swinging out less far than it was held, and
    // settled near the centre after 1.5 s.
    EXPECT_GE(crossed, 0);
    EXPECT_LT(crossed, 300);
    EXPECT_LT(overshoot, held);
    EXPECT_LT(std::fabs(Steering.WhlAng), 0.1 * held);
}

} // namespace
