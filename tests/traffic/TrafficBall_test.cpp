// Tests of the ball of a traffic object on a flat straight road 2 m high, against closed forms:
// the rest penetration where the contact force carries the weight, the energy lost per bounce
// to the contact damping, the free fall until contact, rolling slowed by rolling resistance
// and by drag, the rate factors at pitch 90 deg; the ball's cycle (start condition, the ball
// that leaves the road), the deactivation, the lateral-acceleration query, and a cycle that
// allocates nothing.
#include "traffic/TrafficMotion.h"

#include "core/expr/UDF.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/eval/RoadLookUp.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double G = 9.806;
constexpr double RoadZ = 2.0;
constexpr double Radius = 0.11;
constexpr double Mass = 0.43;

class TrafficBallTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        savedRoad = Env.Road;
        savedRho = Env.AirDensity;
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        // x -100 .. 100 along the x axis, two lanes of 3.5 m on each side.
        ASSERT_GE(road.straight(-100, 0, RoadZ, 0, 200, {3.5, 3.5}, {3.5, 3.5}), 0);
        ASSERT_GE(road.finish(), 0);
        Env.Road = road.road;
        Env.AirDensity = 0.0;
        obj.TrfId = 0;
        obj.State = 3;
        obj.MotionKind = TrfMotion_Ball;
        obj.Length = obj.Width = obj.Height = 2 * Radius;
        std::snprintf(obj.Name, sizeof obj.Name, "Ball");
        priv.Motion = &motion;
        motion.Ball = &ball;
        testRun = InfoNew();
    }
    void TearDown() override
    {
        Traffic_Ball_Delete(&ball);
        UDF_Free(motion.StartCond);
        InfoDelete(testRun);
        Env.Road = savedRoad;
        Env.AirDensity = savedRho;
    }
    // The ball made with the test run's keys, its centre at height h above the touching
    // height, heading yaw at speed along it.
    void place(double x, double y, double h, double yaw = 0.0, double speed = 0.0)
    {
        ASSERT_EQ(Traffic_Ball_New(testRun, nullptr, &obj, &priv, &ball), 0);
        const double c[3] = {x, y, RoadZ + Radius + h};
        for (int k = 0; k < 3; k++) motion.CoM_0[k] = c[k];
        obj.r_zyx[0] = obj.r_zyx[1] = 0.0;
        obj.r_zyx[2] = yaw;
        obj.StartVelocity = speed;
        Traffic_Ball_UpdateState(&obj, &priv, &ball);
    }
    void set(const char *key, double v)
    {
        char k[128];
        std::snprintf(k, sizeof k, "Traffic.0.Template.%s", key);
        InfoSetDbl(testRun, k, v);
    }
    // Centre height above the touching height [m].
    double height() const { return ball.Pos[2] - RoadZ - Radius; }

    tTestRoad road;
    tRoadInst *savedRoad = nullptr;
    double savedRho = 0.0;
    tInfo *testRun = nullptr;
    tTrafficObj obj{};
    tTrafficObjPriv priv{};
    tTrafficMotion motion{};
    tTrafficBall ball{};
};

// The template's keys over the defaults, the object's test-run keys over both; radius half the
// length, I = 2/3 m r^2, drag factor 1/2 rho pi r^2, the lost height 10 m below the road's box.
TEST_F(TrafficBallTest, ParametersFromTemplateAndTestRun)
{
    tInfo *tmpl = InfoNew();
    InfoSetDbl(tmpl, "Motion.mass", 2.0);
    InfoSetDbl(tmpl, "Ball.c_n", 1e5);
    InfoSetDbl(tmpl, "Ball.mu", 0.5);
    set("Ball.c_n", 2e5);
    set("Ball.pmax", 0.02);
    Env.AirDensity = 1.2;
    ASSERT_EQ(Traffic_Ball_New(testRun, tmpl, &obj, &priv, &ball), 0);
    InfoDelete(tmpl);
    EXPECT_EQ(ball.c_n, 2e5);
    EXPECT_EQ(ball.mu, 0.5);
    EXPECT_EQ(ball.pmax, 0.02);
    EXPECT_EQ(ball.d_n, 20000.0);
    EXPECT_EQ(ball.e_n, 1.5);
    EXPECT_EQ(ball.mu_d, 1e15);
    EXPECT_EQ(ball.d_roll, 0.005);
    EXPECT_DOUBLE_EQ(ball.r, Radius);
    EXPECT_DOUBLE_EQ(ball.invMass, 0.5);
    EXPECT_DOUBLE_EQ(ball.invInertia, 1.0 / (2.0 / 3.0 * 2.0 * Radius * Radius));
    EXPECT_DOUBLE_EQ(ball.DragFac, 0.5 * 1.2 * M_PI * Radius * Radius);
    double lo[3], hi[3];
    RoadGetBoundingBox(road.road, lo, hi);
    EXPECT_LE(lo[2], RoadZ);
    EXPECT_EQ(ball.zLow, lo[2] - 10.0);

    // Without a road there is no ball.
    Env.Road = nullptr;
    tTrafficBall none{};
    EXPECT_EQ(Traffic_Ball_New(testRun, nullptr, &obj, &priv, &none), -1);
}

// At rest the contact force c_n * delta^e_n carries the weight m g: delta = (m g / c_n)^(1/e_n).
TEST_F(TrafficBallTest, SettlesWhereContactForceCarriesWeight)
{
    // d_n chosen so that the oscillation (decay rate d_n delta^e_n / 2m) dies out in the run.
    struct Case {
        double c_n, d_n, e_n;
    };
    for (const Case c : {Case{70000.0, 20000.0, 1.5}, Case{2e5, 1e5, 1.0}, Case{3e6, 2e6, 2.0}}) {
        SCOPED_TRACE(c.e_n);
        set("Ball.c_n", c.c_n);
        set("Ball.d_n", c.d_n);
        set("Ball.e_n", c.e_n);
        place(10, 1, 0.0);
        for (int i = 0; i < 30000; i++) ASSERT_EQ(Traffic_Ball_Calc(&obj, &priv, 1e-3), 0);
        const double delta = std::pow(Mass * G / c.c_n, 1.0 / c.e_n);
        EXPECT_NEAR(height(), -delta, 1e-3 * delta);
        EXPECT_NEAR(ball.Frc[2], Mass * G, 1e-3 * Mass * G);
        EXPECT_NEAR(ball.Pos[0], 10.0, 1e-12);
        // The object's reference point is the rear of the ball.
        EXPECT_NEAR(obj.t_0[0], 10.0 - Radius, 1e-12);
        EXPECT_NEAR(obj.t_0[2], ball.Pos[2], 1e-12);
    }
}

// Dropped from h0, the ball bounces back with the energy fraction the contact damping leaves:
// for a small damping the loss per bounce is 4 d_n v0 / (3 c_n) of the energy, v0 = sqrt(2 g h0)
// (the damping force d_n v delta^e_n integrated over the undamped contact), whatever e_n is.
TEST_F(TrafficBallTest, BounceLosesEnergyToContactDamping)
{
    const double c_n = 1e7, h0 = 0.2, v0 = std::sqrt(2 * G * h0);
    set("Ball.c_n", c_n);
    for (double d_n : {0.0, 2.5e4, 5e4}) {
        SCOPED_TRACE(d_n);
        set("Ball.d_n", d_n);
        place(0, 0, h0);
        bool bounced = false;
        double apex = 0;
        for (int i = 0; i < 100000; i++) {
            ASSERT_EQ(Traffic_Ball_Calc(&obj, &priv, 1e-5), 0);
            if (ball.Vel[2] > 0) bounced = true;
            if (bounced && ball.Vel[2] <= 0) {
                apex = height();
                break;
            }
        }
        ASSERT_TRUE(bounced);
        const double loss = 1.0 - apex / h0;
        const double expected = 4 * d_n * v0 / (3 * c_n);
        EXPECT_NEAR(loss, expected, 0.04 * expected + 2e-4);
    }
}

// Until it touches the road the ball falls as z = z0 - g t^2 / 2 and keeps its start velocity
// across; the ball's cycle starts it at once (no start condition) and reports its speed.
TEST_F(TrafficBallTest, FallsByClosedFormUntilContact)
{
    const double h0 = 1.0, yaw = 0.5, v = 3.0, dt = 1e-3;
    place(-20, 2, h0, yaw, v);
    const double x0 = ball.Pos[0], y0 = ball.Pos[1];
    for (int i = 1; height() > 0; i++) {
        trafficObj_Calc_Ball(&obj, &priv, dt);
        ASSERT_EQ(motion.Started, 1);
        const double t = i * dt;
        if (height() <= 0) break;
        // Semi-implicit Euler lies half a step of fall ahead of the closed form.
        EXPECT_NEAR(height(), h0 - 0.5 * G * t * t, 0.5 * G * t * dt + 1e-12);
        EXPECT_NEAR(ball.Pos[0], x0 + v * t * std::cos(yaw), 1e-9);
        EXPECT_NEAR(ball.Pos[1], y0 + v * t * std::sin(yaw), 1e-9);
        EXPECT_NEAR(obj.LongVel, std::hypot(v, G * t), 1e-9);
        EXPECT_NEAR(obj.r_zyx[2], yaw, 1e-15);
        EXPECT_NEAR(obj.t_0[0], ball.Pos[0] - Radius * std::cos(yaw), 1e-12);
        ASSERT_LT(t, std::sqrt(2 * h0 / G) + dt);
    }
    EXPECT_EQ(obj.State, 3);
}

// Rolling without slip, (m + I / r^2) dv/dt = -d_roll v / r^2 (exponential decay) or
// -(1/2 rho pi r^2) v^2 (1/v grows linearly); I = 2/3 m r^2.
TEST_F(TrafficBallTest, RollingLosesSpeedByRollingResistanceAndDrag)
{
    struct Case {
        double d_roll, rho;
    };
    const double v0 = 5.0, T = 1.0, dt = 1e-3, mEff = Mass * (1 + 2.0 / 3.0);
    for (const Case c : {Case{0.005, 0.0}, Case{0.0, 1.2}}) {
        SCOPED_TRACE(c.rho);
        set("Ball.d_roll", c.d_roll);
        set("Ball.mu_d", 100.0);
        Env.AirDensity = c.rho;
        const double delta = std::pow(Mass * G / 70000.0, 1.0 / 1.5);
        place(-50, -1.75, -delta, 0.0, v0);
        ball.Omega[1] = v0 / Radius;
        for (int i = 0; i < static_cast<int>(T / dt); i++) ASSERT_EQ(Traffic_Ball_Calc(&obj, &priv, dt), 0);
        const double k = 0.5 * c.rho * M_PI * Radius * Radius;
        const double expected = c.d_roll > 0 ? v0 * std::exp(-c.d_roll / (Radius * Radius * mEff) * T)
                                             : 1.0 / (1.0 / v0 + k * T / mEff);
        EXPECT_NEAR(ball.Vel[0], expected, 0.01 * (v0 - expected));
        // Still rolling: the slip is what passes the friction force f through mu_d, f being
        // m |dv/dt| under rolling resistance and the share I/r^2 / (m + I/r^2) of the drag.
        const double v = ball.Vel[0];
        const double f = c.d_roll > 0 ? Mass * c.d_roll / (Radius * Radius * mEff) * v : 0.4 * k * v * v;
        EXPECT_NEAR(std::abs(v - ball.Omega[1] * Radius), f / 100.0, 0.05 * f / 100.0);
        EXPECT_NEAR(ball.Vel[1], 0.0, 1e-12);
        // The pitch turned with the spin; the reference point is the rear of the ball along
        // the pitched x axis, R = Ry(pitch).
        const double pitch = ball.Ang[1];
        const double rolled = (ball.Pos[0] + 50) / Radius;
        EXPECT_NEAR(pitch, rolled, 0.01 * rolled);
        EXPECT_NEAR(obj.RotMat[0], std::cos(pitch), 1e-12);
        EXPECT_NEAR(obj.RotMat[6], -std::sin(pitch), 1e-12);
        EXPECT_NEAR(obj.t_0[0], ball.Pos[0] - Radius * std::cos(pitch), 1e-12);
        EXPECT_NEAR(obj.t_0[2], ball.Pos[2] + Radius * std::sin(pitch), 1e-12);
    }
}

// At pitch 90 deg the secant of the rate factors is 1e15 instead of 1/cos.
TEST_F(TrafficBallTest, RateFactorsAtPitchNinetyDegrees)
{
    place(0, 0, 5.0);
    ball.Ang[1] = M_PI / 2; // cos = 6.1e-17
    ball.Omega[0] = 2e-15;
    ASSERT_EQ(Traffic_Ball_Calc(&obj, &priv, 1e-3), 0);
    EXPECT_NEAR(ball.AngVel[0], 2.0, 1e-12);
    EXPECT_NEAR(ball.AngVel[2], 2.0, 1e-12);
    EXPECT_NEAR(ball.AngVel[1], 0.0, 1e-27);
}

// A start condition holds the ball where it was placed until it fires; without one the ball
// starts at once at its start speed.
TEST_F(TrafficBallTest, StartConditionHoldsTheBall)
{
    struct Case {
        const char *cond;
        int started;
    };
    for (const Case c : {Case{nullptr, 1}, Case{"0", 0}, Case{"1", 1}}) {
        SCOPED_TRACE(c.cond != nullptr ? c.cond : "none");
        UDF_Free(motion.StartCond);
        motion.StartCond = nullptr;
        if (c.cond != nullptr) {
            ASSERT_EQ(UDF_Compile(&motion.StartCond, c.cond, "StartCond"), 0);
        }
        motion.Started = 0;
        obj.LongVel = 0.0;
        obj.Distance = 7.0;
        obj.sRoad = 30.0;
        priv.ObjTime = 1.5;
        place(0, 0, 1.0, 0.0, 4.0);
        for (int i = 0; i < 100; i++) trafficObj_Calc_Ball(&obj, &priv, 1e-3);
        EXPECT_EQ(motion.Started, c.started);
        if (c.started) {
            EXPECT_NEAR(ball.Pos[0], 0.4, 1e-9);
            EXPECT_DOUBLE_EQ(motion.LongStart[0], 1.5);
            EXPECT_DOUBLE_EQ(motion.LongStart[1], 7.0);
            EXPECT_DOUBLE_EQ(motion.LatStart[2], 30.0);
            EXPECT_DOUBLE_EQ(motion.StepLongVel, 4.0);
        } else {
            EXPECT_EQ(ball.Pos[0], 0.0);
            EXPECT_EQ(ball.Pos[2], RoadZ + Radius + 1.0);
            EXPECT_EQ(obj.LongVel, 0.0);
        }
    }
}

// A ball beyond the road's edge finds no surface: the step fails and the cycle hides the object.
TEST_F(TrafficBallTest, BallLeavingTheRoadIsHidden)
{
    place(150, 0, 0.0, 0.0, 2.0);
    const double z = obj.t_0[2] = ball.Pos[2];
    EXPECT_EQ(Traffic_Ball_Calc(&obj, &priv, 1e-3), -1);
    obj.t_0[2] = z;
    trafficObj_Calc_Ball(&obj, &priv, 1e-3);
    EXPECT_EQ(obj.State, 0);
    EXPECT_EQ(obj.LongVel, 0.0);
    EXPECT_NEAR(obj.t_0[2], z - traffic.HideVerticalOffset, 1e-9);
    EXPECT_EQ(traffic.HideVerticalOffset, 5000.0);
}

TEST_F(TrafficBallTest, CycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "allocation counting not available";
    place(0, 0, 0.3, 0.2, 3.0);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 2000; i++) trafficObj_Calc_Ball(&obj, &priv, 1e-3);
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs, 0);
    EXPECT_EQ(obj.State, 3);
}

// Deactivation by the end behaviour: Hide (or the hide flag) drops the object out of sight at
// rest, FreezePos stops it in place, FreezeVel keeps its longitudinal speed.
TEST(TrafficDeactivate, EndBehaviour)
{
    struct Case {
        int hide, atEnd, motionKind;
        int state;
        double longVel, tRoad, dz;
    };
    const Case cases[] = {
        {1, TrfTreatAtEnd_FreezeVel, TrfMotion_4Wheel, 0, 0.0, 1.0, -5000.0},
        {0, TrfTreatAtEnd_Hide, TrfMotion_4Wheel, 0, 0.0, 1.0, -5000.0},
        {0, TrfTreatAtEnd_FreezePos, TrfMotion_4Wheel, 1, 0.0, 1.0, 0.0},
        {0, TrfTreatAtEnd_FreezePos, TrfMotion_Pedestrian, 1, 0.0, 1.25, 0.0},
        {0, TrfTreatAtEnd_FreezeVel, TrfMotion_Course, 1, 8.0, 1.0, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.hide << " " << c.atEnd << " " << c.motionKind);
        tTrafficObj o{};
        tTrafficObjPriv p{};
        tTrafficMotion m{};
        p.Motion = &m;
        o.State = 1;
        o.MotionKind = c.motionKind;
        o.LongVel = p.PathVel = 8.0;
        o.LatVel = p.PathLatVel = 0.5;
        o.LongAcc = m.StepLongAcc = m.StepLatAcc = 1.0;
        o.tRoad = 1.0;
        m.CoM_tRoad = 1.25;
        o.t_0[2] = 3.0;
        m.TreatAtEnd = c.atEnd;
        m.LongManIdx = 2;
        m.LatStepIdx = 0;
        TrafficObj_Deactivate(&o, &p, c.hide);
        EXPECT_EQ(o.State, c.state);
        EXPECT_EQ(o.LongVel, c.longVel);
        EXPECT_EQ(p.PathVel, c.longVel);
        EXPECT_EQ(o.LatVel, 0.0);
        EXPECT_EQ(p.PathLatVel, 0.0);
        EXPECT_EQ(o.LongAcc, 0.0);
        EXPECT_EQ(m.StepLongAcc, 0.0);
        EXPECT_EQ(m.StepLatAcc, 0.0);
        EXPECT_EQ(o.tRoad, c.tRoad);
        EXPECT_EQ(o.t_0[2], 3.0 + c.dz);
        EXPECT_EQ(m.LongManIdx, -12);
        EXPECT_EQ(m.LatStepIdx, -12);
    }
}

TEST(TrafficLatAcc, ByObjId)
{
    TrafficObjects objs;
    const double pos[3] = {0, 0, 0};
    objs.Add("A", pos, 0, 10);
    objs.Add("B", pos, 0, 10);
    tTrafficMotion m{};
    m.StepLatAcc = 1.5;
    objs.Priv(1).Motion = &m;
    EXPECT_EQ(traffic_GetLatAccByObjId(TrafficObjects::ObjId(1)), 1.5);
    EXPECT_EQ(traffic_GetLatAccByObjId(TrafficObjects::ObjId(0)), 0.0); // no motion record
    EXPECT_EQ(traffic_GetLatAccByObjId(TrafficObjects::ObjId(5)), 0.0); // no such object
}

double userValue(double dt, int trfNo, tTrafficManStep *, int arg)
{
    return dt * 1000 + trfNo + 0.5 * arg;
}

TEST(TrafficUserHooks, StoredUntilReplaced)
{
    Set_TrfObjLongVelFunc(userValue);
    Set_TrfObjLatPosFunc(userValue);
    ASSERT_EQ(User_TrfObjLongVelFunc, &userValue);
    EXPECT_EQ(User_TrfObjLongAccFunc, nullptr);
    EXPECT_EQ(User_TrfObjLongPosFunc, nullptr);
    EXPECT_EQ(User_TrfObjLatPosFunc(0.001, 3, nullptr, 2), 5.0);
    Set_TrfObjLongVelFunc(nullptr);
    Set_TrfObjLatPosFunc(nullptr);
    EXPECT_EQ(User_TrfObjLongVelFunc, nullptr);
    EXPECT_EQ(User_TrfObjLatPosFunc, nullptr);
}

} // namespace
