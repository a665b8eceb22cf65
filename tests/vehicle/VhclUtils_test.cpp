// Vehicle utilities: the tire's body added to a wheel body, the idle parameters and the idle
// step checked step by step against the filter equations and over a whole run to rest, and the
// outer-skin reader's exact count of six numbers.
#include "vehicle/VhclUtils.h"

#include "core/num/Bdy.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/records/CarModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(VhclUtils, SkinReaderTakesExactlySixFiniteNumbersOrLeavesTheBoxAlone)
{
    struct Case {
        const char *text; // value of the key; NULL: key missing
        bool ok;
    };
    const Case cases[] = {
        {"-1 -0.9 0 3.5 0.9 1.4", true},  {" \t-1 -0.9 0\n3.5 0.9 1.4\r\n", true},
        {"-1 -0.9 0 3.5 0.9", false},       {"-1 -0.9 0 3.5 0.9 1.4 2", false},
        {"-1 -0.9 0 3.5 0.9 x", false},     {"-1 -0.9 0 3.5 0.9 inf", false},
        {"-1 -0.9 0 3.5 0.9 nan", false},   {"", false},
        {nullptr, false},
    };
    const double want[6] = {-1, -0.9, 0, 3.5, 0.9, 1.4};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(missing)");
        tInfo *inf = InfoNew();
        if (c.text != nullptr) InfoSetStr(inf, "Vehicle.OuterSkin", c.text);
        double v[6] = {7, 7, 7, 7, 7, 7};
        EXPECT_EQ(Vhcl_GetSixNumbers(inf, "Vehicle.OuterSkin", v), c.ok ? 1 : 0);
        for (int i = 0; i < 6; i++) EXPECT_EQ(v[i], c.ok ? want[i] : 7.0) << i;
        InfoDelete(inf);
    }
    double v[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(Vhcl_GetSixNumbers(nullptr, "Vehicle.OuterSkin", v), 0);
    EXPECT_EQ(v[0], 7.0);
}

TEST(VhclUtils, TireBodyIsAddedAtTheWheelBodysCentreOfMass)
{
    tInfo *inf = InfoNew();
    InfoSetStr(inf, "Tire.mass", "12");
    InfoSetStr(inf, "Tire.pos", "5 5 5"); // ignored: the tire sits at the wheel's centre
    InfoSetStr(inf, "Tire.I", "0.8 1.5 0.8");
    tBdy wheel{};
    wheel.mass = 30;
    wheel.pos[0] = 1.4, wheel.pos[1] = 0.8, wheel.pos[2] = 0.3;
    wheel.I[0][0] = 1, wheel.I[1][1] = 2, wheel.I[2][2] = 1;
    ASSERT_EQ(Vhcl_Bdy_AddFromTirePrm(inf, "Tire", &wheel), 0);
    EXPECT_EQ(wheel.mass, 42);
    EXPECT_DOUBLE_EQ(wheel.weight, -BDY_GRAVITY * 42);
    EXPECT_DOUBLE_EQ(wheel.pos[0], 1.4);
    EXPECT_DOUBLE_EQ(wheel.pos[1], 0.8);
    EXPECT_DOUBLE_EQ(wheel.pos[2], 0.3);
    EXPECT_DOUBLE_EQ(wheel.I[0][0], 1.8); // no offset: the inertias just add
    EXPECT_DOUBLE_EQ(wheel.I[1][1], 3.5);
    EXPECT_DOUBLE_EQ(wheel.I[2][2], 1.8);
    EXPECT_EQ(wheel.I[0][1], 0.0);

    const tBdy before = wheel;
    ASSERT_EQ(Vhcl_Bdy_AddFromTirePrm(inf, "Rim", &wheel), 0); // no such body
    ASSERT_EQ(Vhcl_Bdy_AddFromTirePrm(nullptr, "Tire", &wheel), 0);
    EXPECT_EQ(wheel.mass, before.mass);
    EXPECT_EQ(wheel.I[1][1], before.I[1][1]);
    EXPECT_EQ(Vhcl_Bdy_AddFromTirePrm(inf, "Tire", nullptr), -1);
    InfoDelete(inf);
}

TEST(VhclUtils, IdleParametersAreAbsoluteConvertedAndLimited)
{
    const double deg = 0.017453292;
    const struct {
        const char *key, *value;
        double tVhclIdle::*field;
        double expect;
    } scalar[] = {{"GetIdle.BodyDecel", "-2", &tVhclIdle::BodyDecel, 2},
                  {"GetIdle.BodyDecel", "0", &tVhclIdle::BodyDecel, 0.1},
                  {"GetIdle.RotVelDecel", "90", &tVhclIdle::RotVelDecel, 90 * deg},
                  {"GetIdle.RotVelDecel", "1e40", &tVhclIdle::RotVelDecel, 1e38}};
    for (const auto &c : scalar) {
        tInfo *inf = InfoNew();
        InfoSetStr(inf, c.key, c.value);
        tVhclIdle idle;
        Vehicle_GetIdle_GetParam(inf, &idle);
        EXPECT_DOUBLE_EQ(idle.*c.field, c.expect) << c.key << " " << c.value;
        InfoDelete(inf);
    }
    tInfo *inf = InfoNew();
    InfoSetStr(inf, "GetIdle.Limit.BodyVel", "36");
    InfoSetStr(inf, "GetIdle.Limit.RotAcc", "-57.29577951");
    tVhclIdle idle;
    idle.Initialized = 1;
    idle.DOF[4].yp = 3;
    Vehicle_GetIdle_GetParam(inf, &idle);
    EXPECT_EQ(idle.Initialized, 0);
    EXPECT_EQ(idle.DOF[4].yp, 0);
    EXPECT_NEAR(idle.Limit.BodyVel, 10, 1e-12);
    EXPECT_DOUBLE_EQ(idle.Limit.RotAcc, 57.29577951 * deg);
    EXPECT_EQ(idle.Limit.BodyAcc, 100); // defaults
    EXPECT_DOUBLE_EQ(idle.Limit.RotVel, 1000 * deg);
    EXPECT_EQ(idle.BodyDecel, 4);
    EXPECT_DOUBLE_EQ(idle.RotVelDecel, 20 * deg);
    InfoDelete(inf);
}

struct IdleStep : ::testing::Test {
    tFrameMotion fr{};
    tVhclIdle idle;
    double savedDeltaT = SimCore.DeltaT;
    static constexpr double dt = 0.001;
    static constexpr double k = dt / (dt + 3.125e-5); // the filter's gain per step

    void SetUp() override
    {
        fr = tFrameMotion{};
        for (int i = 0; i < 3; i++) fr.Tr2Fr0[i][i] = 1;
        Vehicle_GetIdle_GetParam(nullptr, &idle);
    }
    void TearDown() override { SimCore.DeltaT = savedDeltaT; }

    double *vel(int i)
    {
        return i < 3 ? &fr.v_1[i] : i < 6 ? &fr.omega_1[i - 3] : &fr.rv_zyx[i - 6];
    }
    double *acc(int i)
    {
        return i < 3 ? &fr.a_1[i] : i < 6 ? &fr.alpha_1[i - 3] : &fr.ra_zyx[i - 6];
    }
};

// One degree of freedom moving, all others at rest. The first step sets the target opposite to
// the velocity and scaled down near rest, so yp = f Acc k while y and the velocity stay; the
// second step moves the velocity by dt * (dt * yp).
TEST_F(IdleStep, FirstStepsFollowTheFilterWithTheScaledTarget)
{
    const double R = 20 * 0.017453292; // RotVelDecel
    const struct {
        int dof;
        double w, acc, f;
    } cases[] = {{0, 2, -4, 1},     {1, 0.5, -4, 0.5},  {2, 0.005, -4, 0.01},
                 {0, -0.5, 4, 0.5}, {3, 0.05, -R, 0.5}, {4, -0.0005, R, 0.01},
                 {6, 0.2, -R, 1},   {8, 0.1, -R, 1},    {5, -1e-6, R, 0.01}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "dof " << c.dof << " w " << c.w);
        SetUp(); // a fresh body and record
        *vel(c.dof) = c.w;
        EXPECT_EQ(Vehicle_GetIdle_Calc(&fr, &idle, dt), 0);
        EXPECT_EQ(idle.DOF[c.dof].Acc, c.acc);
        EXPECT_EQ(idle.DOF[c.dof].y, 0.0);
        EXPECT_NEAR(idle.DOF[c.dof].yp, c.f * c.acc * k, 1e-12);
        EXPECT_EQ(*vel(c.dof), c.w);
        EXPECT_EQ(idle.DOF[c.dof].Done, 0);
        for (int i = 0; i < 9; i++) {
            if (i == c.dof) continue;
            EXPECT_EQ(idle.DOF[i].Done, 1) << i;
        }

        const double yp1 = idle.DOF[c.dof].yp;
        Vehicle_GetIdle_Calc(&fr, &idle, dt);
        const double y2 = dt * yp1;
        EXPECT_NEAR(idle.DOF[c.dof].y, y2, 1e-15);
        if (std::fabs(c.w) > std::fabs(1.1 * dt * y2)) {
            EXPECT_NEAR(*vel(c.dof), c.w + dt * y2, 1e-15);
            EXPECT_NEAR(*acc(c.dof), y2, 1e-9);
        } else {
            EXPECT_EQ(*vel(c.dof), 0.0); // the next step would cross zero: stop here
            EXPECT_EQ(idle.DOF[c.dof].Done, 1);
        }
    }
}

// The present acceleration is where the filter starts.
TEST_F(IdleStep, FilterStartsFromThePresentAcceleration)
{
    fr.v_1[0] = 2;
    fr.a_1[0] = -1.5;
    Vehicle_GetIdle_Calc(&fr, &idle, dt);
    EXPECT_EQ(idle.DOF[0].y, -1.5);
    EXPECT_NEAR(fr.v_1[0], 2 - 1.5 * dt, 1e-15);
    EXPECT_NEAR(fr.a_1[0], -1.5, 1e-9);
}

// A yawed body moving and turning comes to rest: no velocity changes sign, the deceleration
// never exceeds its target by much, the Fr0 members follow the rotation, and it stays at rest.
TEST_F(IdleStep, YawedBodyComesToRestWithoutOvershoot)
{
    const double yaw = M_PI / 2;
    fr.Tr2Fr0[0][0] = fr.Tr2Fr0[1][1] = std::cos(yaw);
    fr.Tr2Fr0[0][1] = -std::sin(yaw), fr.Tr2Fr0[1][0] = std::sin(yaw);
    fr.v_1[0] = 3, fr.v_1[1] = -0.4;
    fr.omega_1[2] = 0.5;
    fr.rv_zyx[2] = 0.5, fr.rv_zyx[0] = -0.02;
    double start[9];
    for (int i = 0; i < 9; i++) start[i] = *vel(i);
    int n = 0;
    while (!Vehicle_GetIdle_Calc(&fr, &idle, dt) && n < 20000) {
        n++;
        for (int i = 0; i < 9; i++) {
            ASSERT_GE(*vel(i) * start[i], 0.0) << "dof " << i << " step " << n;
            ASSERT_LE(std::fabs(*vel(i)), std::fabs(start[i])) << i;
        }
        ASSERT_LE(std::fabs(fr.a_1[0]), 4 * 1.01);
        EXPECT_NEAR(fr.v_0[0], -fr.v_1[1], 1e-12);
        EXPECT_NEAR(fr.v_0[1], fr.v_1[0], 1e-12);
        EXPECT_NEAR(fr.omega_0[2], fr.omega_1[2], 1e-12);
        EXPECT_NEAR(fr.a_0[1], fr.a_1[0], 1e-12);
    }
    EXPECT_GT(n * dt, 3.0 / 4); // 3 m/s at no more than 4 m/s^2
    EXPECT_LT(n, 20000);
    for (int i = 0; i < 9; i++) EXPECT_EQ(*vel(i), 0.0) << i;
    EXPECT_EQ(Vehicle_GetIdle_Calc(&fr, &idle, dt), 1);
    EXPECT_EQ(fr.a_1[0], 0.0);
    EXPECT_EQ(fr.v_0[1], 0.0);
}

// Without a step the velocities stay; the accelerations come from the core's step.
TEST_F(IdleStep, ZeroStepChangesNoVelocity)
{
    SimCore.DeltaT = 0.002;
    fr.v_1[1] = 3;
    fr.a_1[1] = 1;
    fr.omega_1[0] = -0.3;
    EXPECT_EQ(Vehicle_GetIdle_Calc(&fr, &idle, 0), 0);
    EXPECT_EQ(fr.v_1[1], 3);
    EXPECT_EQ(fr.a_1[1], 0);
    EXPECT_EQ(fr.omega_1[0], -0.3);
    EXPECT_EQ(fr.alpha_1[0], 0);
}

} // namespace
