// Motion integration of traffic objects on a straight road and on a circle built here: a
// two-wheeler leans into the curve, a course object follows its commanded lateral position at
// once or with the yaw correction, the single-track model and the roll model settle where their
// closed forms say, the steering settles on a circle at every object step time, angles stay
// continuous through +-pi, frame 1 is located on its own routing, and free motion reports where
// a kept pose stands on the road. Each object step is the position update followed by the global
// motion.
#include "traffic/TrafficMotion.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "driver/maneuver/Lights.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/eval/RoadEval.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "traffic/TrafficMan.h"
#include "traffic/TrafficRoadPos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr double Dt = 0.001;
constexpr double Pi = 3.14159265358979323846;
constexpr double H = 0.6;        // centre-of-mass height [m]
constexpr double Fr12CoM = 2.25; // reference point behind the centre of mass [m]
constexpr double Lf = 1.2, Lr = 1.5, Mass = 1500, Cf = 140000, Cr = 120000;

class TrafficMotionTest : public ::testing::Test {
  protected:
    std::unique_ptr<tTestRoad> road;
    tRoadEvalHdl hdl = nullptr, marker = nullptr;
    tRoadInst *savedRoad = nullptr;
    double savedDt = 0, savedTime = 0;
    int route = -1;
    double vCmd = 0, wCmd = 0; // path speed and lateral speed the maneuver steps command
    tTrafficObj obj{};
    tTrafficObjPriv priv{};
    tTrafficMotion m{};

    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        savedRoad = Env.Road;
        savedDt = SimCore.DeltaT;
        savedTime = SimCore.Time;
        SimCore.DeltaT = Dt;
        SimCore.Time = 0;
        road = std::make_unique<tTestRoad>();
    }
    void TearDown() override
    {
        trafficObj_FreeFr1Routing(&m);
        RoadDeleteRoadEval(hdl);
        RoadDeleteRoadEval(marker);
        Env.Road = savedRoad;
        road.reset();
        SimCore.DeltaT = savedDt;
        SimCore.Time = savedTime;
        LogEmpty();
        LogCleanup();
    }
    // A straight route of 1000 m along x on the right lane; route t from the reference line (y =
    // t).
    void straight()
    {
        const int link = road->straight(0, 0, 0, 0, 1000, {3.5}, {3.5});
        route = road->route(link, 1);
        ASSERT_GE(route, 0);
        bind();
    }
    // The closed route round a left circle of radius R about (0, R); t from the reference line, so
    // that t -1.75 (the right lane's middle) runs at radius R + 1.75.
    void circle(double R)
    {
        route = road->circleLoopRoute(R);
        ASSERT_GE(route, 0);
        bind();
    }
    void bind()
    {
        ASSERT_EQ(road->finish(), 0);
        Env.Road = road->road;
        hdl = RoadNewRoadEval(road->road, 0, ROAD_EVAL_ALL, "route");
        marker = RoadNewRoadEval(road->road, 0, ROAD_EVAL_ALL, "marker");
        ASSERT_EQ(RoadEvalSetRouteByObjId(hdl, route, 0), 0);
        ASSERT_EQ(RoadEvalSetRouteByObjId(marker, route, 0), 0);
    }
    // The object of motion kind `kind` at route s, t at speed v, its frame the road's.
    void place(int kind, double s, double t, double v, double dt = Dt)
    {
        obj = {};
        priv = {};
        m = {};
        obj.TrfId = 0;
        std::snprintf(obj.Name, sizeof obj.Name, "T00");
        obj.MotionKind = kind;
        obj.State = 1;
        obj.Length = 4.5;
        obj.RouteObjId = route;
        priv.Motion = &m;
        priv.Routing.Kind = TrfRouting_Route;
        priv.Routing.RouteObjId = route;
        priv.RoutingRE.RoadEval = hdl;
        priv.Fr12CoM = Fr12CoM;
        priv.zCoM = H;
        priv.AxleDistFront = Lf;
        priv.AxleDistRear = Lr;
        SimCore.DeltaT = dt;
        m.StepTime = dt;
        m.MarkerRE = marker;
        m.TreatAtEnd = TrfTreatAtEnd_Hide;
        auto &M = m.Model;
        M.Mass = Mass;
        M.I[0] = 500, M.I[1] = 2000, M.I[2] = 2500;
        M.Cf = Cf, M.Cr = Cr;
        M.Wheelbase = Lf + Lr;
        M.C_roll = Mass * H / 0.0104719752, M.D_roll = 0.1 * M.C_roll;
        M.C_pitch = Mass * H / 0.0034906584, M.D_pitch = 0.1 * M.C_pitch;
        M.MarForw = Lf, M.MarBackw = -Lr - 0.2;
        M.rzCtrl[0] = 1, M.rzCtrl[1] = 0.5, M.rzCtrl[2] = 0;
        M.PT2_t1 = 0.0115, M.PT2_t2 = 1.435;
        auto &S = M.SteerCtrl;
        S.AngMax = 40 * Pi / 180, S.AngVelMax = 500 * Pi / 180;
        S.p = 5, S.i = 2, S.d = 0.5, S.VelLimStr2ST = 0.2 / 3.6, S.PilotOn = 1;
        S.PT2_s1 = M.Wheelbase * 0.31, S.PT2_s2 = M.Wheelbase * 0.35;

        const tTrafficRoadEvalIn in{s, t, 0, 0, 0};
        tTrafficRoadEvalRes res;
        ASSERT_EQ(Traffic_RoadEval(&priv, TrfRE_InST, 1, &in, &res), 0);
        obj.sRoad = s;
        obj.tRoad = t;
        ASSERT_EQ(trafficObj_GetInfFromRE(&obj, &priv, &res), 0);
        m.CoM_tRoad = t;
        m.Marker_sRoad = s;
        const double yaw = std::atan2(res.suv[1], res.suv[0]);
        m.CourseAng = m.YawST = yaw;
        for (int i = 0; i < 3; i++) {
            m.CoM_0[i] = m.CoM_0_prev[i] = res.xyz[i] + H * res.nuv[i];
            m.Heading[i] = res.suv[i], m.Lateral[i] = res.tuv[i], m.Normal[i] = res.nuv[i];
            obj.RotMat[3 * i] = res.suv[i], obj.RotMat[3 * i + 1] = res.tuv[i];
            obj.RotMat[3 * i + 2] = res.nuv[i];
            obj.t_0[i] = priv.PrevT0[i] = m.CoM_0[i] - Fr12CoM * res.suv[i];
            priv.PrevV0[i] = v * res.suv[i];
        }
        obj.r_zyx[2] = priv.PrevR[2] = m.rRaw[2] = yaw;
        obj.LongVel = priv.PathVel = m.LongVelBase = m.PathVelPrev = m.LongVelBasePrev = v;
        vCmd = v;
        wCmd = 0;
    }
    // One object step as the cycle runs it: the commanded speeds, the position update, then the
    // global motion.
    void step(int mode = 0)
    {
        priv.PathVel = m.LongVelBase = vCmd;
        priv.PathLatVel = m.LatVelBase = wCmd;
        ASSERT_EQ(trafficObj_PosUpdate(&obj, &priv, mode), 0);
        trafficObj_CalcGlobalMotion(&obj, &priv, m.StepTime);
        SimCore.Time += m.StepTime;
    }
    void steps(int n)
    {
        for (int k = 0; k < n && obj.State != 0; k++) step();
    }
};

// At a lateral acceleration of g a two-wheeler leans 45 deg into the curve, mirrored to the
// other side; its reference point lowers by h (1 - cos 45 deg), so on the flat road it lies
// at h cos(lean) above the surface.
TEST_F(TrafficMotionTest, TwoWheelerLeansIntoTheCurve)
{
    straight();
    const double v = 10;
    for (const double ay : {9.806, -9.806, 4.903}) {
        place(TrfMotion_2Wheel, 100, 0, v);
        m.ay = ay;
        obj.rzv = ay / v; // the yaw rate that keeps the filtered ay where it is
        ASSERT_EQ(trafficObj_PosUpdate(&obj, &priv, 0), 0);
        const double lean = -std::atan(ay / 9.806);
        EXPECT_NEAR(m.ay, ay, 1e-9);
        EXPECT_NEAR(m.Roll_X, lean, 1e-9) << ay;
        EXPECT_NEAR(obj.r_zyx[0], lean, 1e-9) << "the body rolls by the lean";
        EXPECT_NEAR(m.CoM_0[2], H, 1e-6) << "the centre of mass stays h above the road";
        EXPECT_NEAR(obj.t_0[2], H * std::cos(lean), 1e-6) << ay;
        for (int i = 0; i < 2; i++)
            EXPECT_NEAR(obj.t_0[i], m.CoM_0[i] - Fr12CoM * obj.RotMat[3 * i], 1e-9);
    }
}

// Without the yaw correction a course object lands on the commanded lateral position in one
// step. A move up to the path distance keeps the path speed (the rest goes along the road); a
// larger one on a route moves purely sideways and the path speed takes the lateral speed.
TEST_F(TrafficMotionTest, CourseObjectFollowsItsCommandedLateralPosition)
{
    straight();
    const double v = 20;
    const struct {
        double jump, w; // commanded tRoad jump [m] and lateral speed [m/s]
    } cases[] = {{0.005, 0}, {-0.012, 0}, {1.5, 0}, {0, 30}, {0, -5}};
    for (const auto &c : cases) {
        place(TrfMotion_Course, 100, 0.2, v);
        m.Model.SmoothTRoad = 0;
        obj.tRoad += c.jump;
        priv.PathLatVel = c.w;
        const double y0 = m.CoM_0[1], x0 = m.CoM_0[0];
        ASSERT_EQ(trafficObj_PosUpdate(&obj, &priv, 0), 0);
        const double side = c.jump + c.w * Dt, vLat = side / Dt;
        EXPECT_NEAR(m.CoM_0[1] - y0, side, 1e-9) << c.jump << " " << c.w;
        EXPECT_NEAR(m.CoM_tRoad, 0.2 + side, 1e-6);
        EXPECT_NEAR(obj.tRoad, 0.2 + side, 1e-12);
        if (std::fabs(vLat) <= v) {
            EXPECT_NEAR(m.CoM_0[0] - x0, std::sqrt(v * v - vLat * vLat) * Dt, 1e-9);
            EXPECT_NEAR(priv.PathVel, v, 1e-12);
        } else {
            EXPECT_NEAR(m.CoM_0[0] - x0, 0, 1e-12) << "purely sideways";
            EXPECT_NEAR(priv.PathVel, std::fabs(vLat), 1e-6) << "the path speed takes it";
        }
        EXPECT_NEAR(obj.sRoad, m.CoM_0[0], 1e-6);
        EXPECT_NEAR(obj.Distance, std::hypot(m.CoM_0[0] - x0, m.CoM_0[1] - y0), 1e-9);
    }
}

// With the angle smoothing the heading of a sideways step turns r z only by the share
// ds / (s_filter + ds) of the step's raw yaw; the rotation matrix is rebuilt from the smoothed
// angles. Without it r z takes the raw yaw.
TEST_F(TrafficMotionTest, AngleSmoothingOverDistance)
{
    straight();
    const double v = 20, side = 0.005, sFilter = 2;
    for (const int smooth : {0, 1}) {
        place(TrfMotion_Course, 100, 0, v);
        m.Model.SmoothTRoad = 0;
        m.Model.SmoothRotAng = smooth;
        m.Model.SmoothRotAngInvS = 1 / sFilter;
        obj.tRoad += side;
        ASSERT_EQ(trafficObj_PosUpdate(&obj, &priv, 0), 0);
        const double along = std::sqrt(v * v - side * side / (Dt * Dt)) * Dt;
        const double raw = std::atan2(side, along), ds = std::hypot(side, along);
        EXPECT_NEAR(obj.r_zyx[2], smooth ? raw * ds / (sFilter + ds) : raw, 1e-9) << smooth;
        EXPECT_NEAR(std::atan2(obj.RotMat[3], obj.RotMat[0]), obj.r_zyx[2], 1e-12);
    }
}

// With the yaw correction a lateral error of 1 m at 20 m/s is taken out by turning the heading,
// at most 20 sin(0.785) dt sideways per step, and the object settles on the commanded line (the
// integral part's overshoot of a few cm fading with the integral).
TEST_F(TrafficMotionTest, YawCorrectionLimitsTheSidewaysStep)
{
    straight();
    const double v = 20;
    place(TrfMotion_Course, 50, 0, v);
    m.Model.SmoothTRoad = 1;
    steps(10);
    obj.tRoad = 1.0;
    double maxSide = 0;
    for (int k = 0; k < 4000; k++) {
        const double y0 = m.CoM_0[1];
        step();
        maxSide = std::max(maxSide, std::fabs(m.CoM_0[1] - y0));
    }
    EXPECT_LE(maxSide, v * std::sin(0.78539814) * Dt + 1e-12);
    EXPECT_GT(maxSide, 0.9 * v * std::sin(0.78539814) * Dt) << "the full correction at the start";
    EXPECT_NEAR(m.CoM_tRoad, 1.0, 0.01);
    EXPECT_NEAR(m.Course.rz_corr, 0.0, 0.01) << "heading back along the road";
    EXPECT_NEAR(obj.r_zyx[2], 0.0, 0.01);
}

// A standing four-wheeler keeps its yaw angle, side slip and course angle.
TEST_F(TrafficMotionTest, StandingFourWheelerKeepsItsAngles)
{
    straight();
    place(TrfMotion_4Wheel, 100, 0, 0);
    m.YawST = 0.3, m.BetaAng = 0.01, m.CourseAng = 0.31, m.YawRateST = 0.2;
    const double x0 = m.CoM_0[0], y0 = m.CoM_0[1];
    steps(500);
    EXPECT_EQ(m.YawST, 0.3);
    EXPECT_EQ(m.BetaAng, 0.01);
    EXPECT_EQ(m.CourseAng, 0.31);
    EXPECT_NEAR(obj.r_zyx[2], 0.3, 1e-9);
    EXPECT_EQ(m.CoM_0[0], x0);
    EXPECT_EQ(m.CoM_0[1], y0);
    EXPECT_EQ(obj.State, 1);
}

// Round a full circle the yaw angle crosses +-pi: r z goes on continuously to 2 pi while the
// yaw of the rotation matrix wraps.
TEST_F(TrafficMotionTest, YawThroughPiStaysContinuous)
{
    const double R = 50, dt = 0.01, v = 20;
    circle(R);
    place(TrfMotion_Course, 1, -1.75, v, dt);
    m.Model.SmoothTRoad = 0;
    const double L = 2 * Pi * (R + 1.75);
    bool wrapped = false;
    double prev = obj.r_zyx[2];
    const int n = static_cast<int>(L / (v * dt)) - 10;
    for (int k = 0; k < n; k++) {
        step();
        ASSERT_EQ(obj.State, 1) << k;
        // The heading follows the chord of the last step: from the second step on it turns
        // with v / R.
        if (k >= 2) {
            EXPECT_GT(obj.r_zyx[2] - prev, 0.0) << k;
            EXPECT_LT(obj.r_zyx[2] - prev, 2 * v * dt / R) << k;
            EXPECT_NEAR(obj.rzv, v / (R + 1.75), 0.01 * v / R) << k;
        }
        prev = obj.r_zyx[2];
        if (std::atan2(obj.RotMat[3], obj.RotMat[0]) < 0 && obj.r_zyx[2] > Pi) wrapped = true;
    }
    EXPECT_TRUE(wrapped);
    EXPECT_NEAR(obj.r_zyx[2], std::atan2(m.Heading[1], m.Heading[0]) + 2 * Pi, 1e-9);
    EXPECT_GT(obj.r_zyx[2], 1.9 * Pi);
}

// At a constant steering angle the single-track model settles where the linear bicycle model
// says: yaw rate r = v delta / (l + m v^2 (Cr lr - Cf lf) / (Cf Cr l)), side slip from the side
// force balance; mirrored for the opposite angle, and reversing turns the yaw rate round.
TEST_F(TrafficMotionTest, SingleTrackSettlesAtTheBicycleModel)
{
    straight();
    const double l = Lf + Lr, K = Mass * (Cr * Lr - Cf * Lf) / (Cf * Cr * l);
    for (const double v : {5.0, 15.0, 30.0, -3.0})
        for (const double delta : {0.02, -0.05}) {
            place(TrfMotion_Course, 0, 0, v); // only the motion-model parameters are used here
            m.SteerAng = delta;
            m.YawST = 0.4;
            for (int k = 0; k < 20000; k++) trafficObj_CalcSingleTrack(&m, &priv, v, Dt);
            const double r = v * delta / (l + K * v * v);
            EXPECT_NEAR(m.YawRateST, r, 1e-9 * std::fabs(r) + 1e-12) << v << " " << delta;
            const double beta =
                (Cf * (delta - Lf * r / v) + Cr * Lr * r / v - Mass * v * r) / (Cf + Cr);
            EXPECT_NEAR(m.BetaAng, beta, 1e-9) << v << " " << delta;
            EXPECT_NEAR(m.CourseAng, m.YawST + m.BetaAng, 1e-12);
            // The yaw grew with the rate it had at each step (20 s, the rate settled in < 2 s).
            EXPECT_NEAR((m.YawST - 0.4) / (20000 * Dt), r, 0.1 * std::fabs(r));
        }
}

// Round a circle at constant speed the whole chain (marker, steering, single-track model) keeps
// the object in its lane: the yaw rate averages v / R, and in the mean the yaw rate and the
// steering angle keep the bicycle model's relation; the lateral acceleration is v^2 / R.
TEST_F(TrafficMotionTest, FourWheelerRoundACircleKeepsItsLane)
{
    const double R0 = 100, dt = 0.01, v = 15;
    circle(R0);
    place(TrfMotion_4Wheel, 1, -1.75, v, dt);
    const double R = R0 + 1.75, l = Lf + Lr, K = Mass * (Cr * Lr - Cf * Lf) / (Cf * Cr * l);
    steps(500);
    double sumR = 0, sumDelta = 0, sumAy = 0, maxDev = 0;
    const double yaw0 = m.YawST;
    const int n = 2000;
    for (int k = 0; k < n; k++) {
        step();
        ASSERT_EQ(obj.State, 1) << k;
        sumR += m.YawRateST;
        sumDelta += m.SteerAng;
        sumAy += m.ay;
        maxDev = std::max(maxDev, std::fabs(m.CoM_tRoad + 1.75));
    }
    const double r = v / R;
    EXPECT_NEAR((m.YawST - yaw0) / (n * dt), r, 0.01 * r) << "once round in 2 pi R / v";
    EXPECT_NEAR(sumR / n, r, 0.01 * r);
    EXPECT_NEAR(sumR / n, v * (sumDelta / n) / (l + K * v * v), 0.02 * r) << "linear bicycle model";
    EXPECT_NEAR(sumAy / n, v * v / R, 0.02 * v * v / R);
    EXPECT_LT(maxDev, 0.1) << "in the lane's middle";
}

// At every object step time from 1 to 20 ms and at low, mean and high speed the steering
// settles on a circle: once settled its angle changes from step to step by a small fraction
// of the rate limit (a controller that chatters alternates at the limit), and the object keeps
// its lane: the marker Lm ahead on the body rides on the lane's middle line of radius R, so
// the centre of mass runs at radius sqrt(R^2 - Lm^2 cos^2 beta) - Lm sin beta, beta being the
// side slip between the body and the course; the steering angle is the bicycle model's.
TEST_F(TrafficMotionTest, SteeringSettlesOnACircleAtEveryStepTime)
{
    const double R0 = 100, R = R0 + 1.75, Lm = Lf; // the test's forward marker
    const double l = Lf + Lr, K = Mass * (Cr * Lr - Cf * Lf) / (Cf * Cr * l);
    for (const double dt : {0.001, 0.002, 0.01, 0.02})
        for (const double v : {5.0, 15.0, 30.0}) {
            RoadDeleteRoadEval(hdl);
            RoadDeleteRoadEval(marker);
            hdl = marker = nullptr;
            road = std::make_unique<tTestRoad>();
            circle(R0);
            place(TrfMotion_4Wheel, 1, -1.75, v, dt);
            const int n = static_cast<int>(std::lround(4.0 / dt));
            steps(n);
            ASSERT_EQ(obj.State, 1) << dt << " " << v;
            const double limit = m.Model.SteerCtrl.AngVelMax * dt;
            double prev = m.SteerAng, maxChange = 0, maxLaneErr = 0;
            for (int k = 0; k < n; k++) {
                step();
                ASSERT_EQ(obj.State, 1) << dt << " " << v << " " << k;
                maxChange = std::max(maxChange, std::fabs(m.SteerAng - prev));
                prev = m.SteerAng;
                const double cb = std::cos(m.BetaAng);
                const double Rc = std::sqrt(R * R - Lm * Lm * cb * cb) - Lm * std::sin(m.BetaAng);
                maxLaneErr = std::max(maxLaneErr, std::fabs(m.CoM_tRoad - (-1.75 + R - Rc)));
            }
            EXPECT_LT(maxChange, 0.01 * limit) << "dt " << dt << " v " << v;
            // Within a millimetre and the turn of the marker's lever in one step.
            EXPECT_LT(maxLaneErr, 0.001 + Lm * v * dt / R) << "dt " << dt << " v " << v;
            EXPECT_LT(std::fabs(m.CoM_tRoad + 1.75), 0.05) << "dt " << dt << " v " << v;
            // Steady cornering at the centre of mass's radius Rc: the bicycle model's angle
            // (l + K v^2) / Rc.
            const double Rc = R - (m.CoM_tRoad + 1.75);
            const double delta = (l + K * v * v) / Rc;
            EXPECT_NEAR(m.SteerAng, delta, 0.01 * delta) << "dt " << dt << " v " << v;
        }
}

// Under a constant lateral acceleration the roll settles at m ay h / C_roll, limited at g.
TEST_F(TrafficMotionTest, RollSettlesUnderConstantLateralAcceleration)
{
    straight();
    const double v = 10;
    for (const double a : {2.0, -3.0, 15.0}) {
        place(TrfMotion_4Wheel, 100, 0, v);
        m.ay = a;
        for (int k = 0; k < 5000; k++) {
            obj.rzv = a / v;
            ASSERT_EQ(trafficObj_PosUpdate(&obj, &priv, 0), 0);
        }
        const double aLim = std::clamp(a, -9.806, 9.806);
        EXPECT_NEAR(m.Roll_X, Mass * aLim * H / m.Model.C_roll, 1e-9) << a;
        EXPECT_NEAR(m.RollVel, 0, 1e-9);
    }
}

// On a straight road at 10 m/s a four-wheeler moves 10 m along s per second and keeps its tRoad.
TEST_F(TrafficMotionTest, FourWheelerOnAStraightRoad)
{
    straight();
    place(TrfMotion_4Wheel, 100, 0.5, 10);
    steps(1000);
    EXPECT_NEAR(obj.sRoad, 110, 1e-6);
    EXPECT_NEAR(obj.Distance, 10, 1e-9);
    EXPECT_EQ(obj.tRoad, 0.5);
    EXPECT_NEAR(m.CoM_tRoad, 0.5, 1e-9);
    EXPECT_NEAR(m.SteerAng, 0, 1e-9);
    EXPECT_NEAR(obj.r_zyx[2], 0, 1e-9);
    EXPECT_NEAR(obj.t_0[0], 110 - Fr12CoM, 1e-6);
    EXPECT_NEAR(obj.t_0[1], 0.5, 1e-9);
    EXPECT_NEAR(obj.t_0[2], H, 1e-9);
    EXPECT_NEAR(obj.LongAcc, 0, 1e-9);
    EXPECT_NEAR(obj.v_0[0], 10, 1e-6);
}

// Past the end of its route the object is deactivated and hidden.
// Frame 1 of an object that keeps a routing of its own for it is located on that routing in
// every object step, Fr12CoM behind the centre of mass along the heading: on the straight road
// (s = x, t = y) at the centre of mass's x less Fr12CoM and its y. Where that routing cannot be
// evaluated (no handle) it stays as it was and the object drives on, its own road position
// unaffected.
TEST_F(TrafficMotionTest, FrameOneFollowsTheObjectOnItsRouting)
{
    straight();
    place(TrfMotion_4Wheel, 100, -1.75, 20);
    ASSERT_EQ(trafficObj_InitFr1Routing(&priv), 0);
    adaptFr1Routing(&priv);
    tTrafficObjPriv &f = *m.Fr1Routing;
    ASSERT_NEAR(f.RoutingRE.s, 100 - Fr12CoM, 1e-9);
    for (int k = 0; k < 200; k++) {
        step();
        ASSERT_EQ(obj.State, 1) << k;
        EXPECT_NEAR(f.RoutingRE.s, m.CoM_0[0] - Fr12CoM * m.Heading[0], 1e-6) << k;
        EXPECT_NEAR(f.RoutingRE.t, m.CoM_0[1] - Fr12CoM * m.Heading[1], 1e-6) << k;
        EXPECT_NEAR(obj.sRoad, m.CoM_0[0], 1e-6) << k;
    }
    EXPECT_NEAR(f.RoutingRE.s, 100 + 200 * 20 * Dt - Fr12CoM, 1e-3);
    EXPECT_NEAR(f.RoutingRE.t, -1.75, 1e-3);
    EXPECT_NE(f.Routing.RoadPath, nullptr);

    f.RoutingRE.RoadEval = nullptr;
    const double s = f.RoutingRE.s, t = f.RoutingRE.t;
    step();
    EXPECT_EQ(obj.State, 1);
    EXPECT_EQ(f.RoutingRE.s, s);
    EXPECT_EQ(f.RoutingRE.t, t);
    EXPECT_NEAR(obj.sRoad, m.CoM_0[0], 1e-6);
}

TEST_F(TrafficMotionTest, LeavingTheRouteDeactivates)
{
    straight();
    for (const int kind : {TrfMotion_4Wheel, TrfMotion_Course}) {
        place(kind, 995, 0, 20);
        steps(1000);
        EXPECT_EQ(obj.State, 0) << kind;
        EXPECT_LT(obj.t_0[2], -1000) << "hidden below the road";
        EXPECT_EQ(priv.PathVel, 0);
    }
}

// Free motion: a kept pose reports where it stands on the road; leaving the road during a free
// motion step deactivates and hides the object, unless the step ignores the road.
TEST_F(TrafficMotionTest, FreeMotionReportsThePoseOnTheRoad)
{
    straight();
    place(TrfMotion_4Wheel, 100, 0, 0);
    obj.State = 3;
    obj.t_0[0] = 30, obj.t_0[1] = -0.95, obj.t_0[2] = 0;
    obj.r_zyx[2] = 0.2;
    ASSERT_EQ(trafficObj_CalcPosWithFreeMotion(&obj, &priv, nullptr), 0);
    EXPECT_NEAR(obj.RotMat[3], std::sin(0.2), 1e-12) << "matrix from the angles";
    EXPECT_NEAR(obj.sRoad, 30 + Fr12CoM * std::cos(0.2), 1e-6);
    EXPECT_NEAR(obj.tRoad, -0.95 + Fr12CoM * std::sin(0.2), 1e-6);
    EXPECT_NEAR(m.CoM_tRoad, obj.tRoad, 1e-12);
    const double d0 = obj.Distance;
    obj.t_0[0] += 0.01;
    ASSERT_EQ(trafficObj_CalcPosWithFreeMotion(&obj, &priv, nullptr), 0);
    EXPECT_NEAR(obj.Distance - d0, 0.01, 1e-9);
    EXPECT_NEAR(priv.PathVel, 10, 1e-6);

    // A step moving left gets a positive lateral speed.
    tTrafficManStep s{};
    obj.t_0[1] += 0.002;
    ASSERT_EQ(trafficObj_CalcPosWithFreeMotion(&obj, &priv, &s), 0);
    EXPECT_NEAR(priv.PathLatVel, 2, 1e-6);
    EXPECT_NEAR(m.StepLongVel, priv.PathVel, 1e-12);

    s.Long.IgnoreRoadPos = 1;
    obj.t_0[0] = 2000;
    ASSERT_EQ(trafficObj_CalcPosWithFreeMotion(&obj, &priv, &s), 0);
    EXPECT_EQ(obj.State, 3) << "ignoring the road it moves on";
    EXPECT_EQ(priv.PathLatVel, 0);
    s.Long.IgnoreRoadPos = 0;
    ASSERT_EQ(trafficObj_CalcPosWithFreeMotion(&obj, &priv, &s), 0);
    EXPECT_EQ(obj.State, 0);
    EXPECT_NEAR(obj.t_0[2], -traffic.HideVerticalOffset, 1e-9);
}

// Path following (mode 1, target at the centre of mass in road coordinates): the object keeps
// to a target that moves 20 m/s along s; the course object sits on it, the four-wheeler's
// position controller holds it within a few centimetres. A target off the route deactivates.
TEST_F(TrafficMotionTest, PathFollowingKeepsToTheTarget)
{
    straight();
    for (const int kind : {TrfMotion_Course, TrfMotion_4Wheel}) {
        place(kind, 100, 0.4, 20);
        m.PathFollowKind = 0;
        m.FirstStep = 1;
        m.sRouteCtrl.P = 1, m.sRouteCtrl.I = 1;
        m.PathST.sRoad_trg_CoM = 100;
        for (int k = 0; k < 1000; k++) {
            m.PathST.sRoad_trg_CoM += 20 * Dt;
            step(1);
            ASSERT_EQ(obj.State, 1) << kind << " " << k;
        }
        EXPECT_NEAR(obj.sRoad, 120, kind == TrfMotion_Course ? 1e-6 : 0.05) << kind;
        EXPECT_NEAR(m.CoM_tRoad, 0.4, 1e-3) << kind;
        EXPECT_NEAR(obj.LongVel, 20, 0.05) << kind;
        EXPECT_NEAR(obj.r_zyx[2], 0, 1e-3) << kind;
        m.PathST.sRoad_trg_CoM = 5000;
        step(1);
        EXPECT_EQ(obj.State, 0) << "the target left the route";
    }
}

// Mode 5 (global target point): the commanded tRoad is the target's t; the object moves to it.
TEST_F(TrafficMotionTest, GlobalTargetPointSetsTheLateralPosition)
{
    straight();
    place(TrfMotion_Course, 100, 0, 10);
    m.Model.SmoothTRoad = 0;
    m.PathST.xy_trg[0] = 100.01, m.PathST.xy_trg[1] = 0.003;
    m.xy_trg_prev[0] = 100, m.xy_trg_prev[1] = 0;
    step(5);
    EXPECT_NEAR(obj.tRoad, 0.003, 1e-9);
    EXPECT_NEAR(priv.PathLatVel, 3, 1e-6);
    EXPECT_NEAR(m.CoM_tRoad, 0.003, 1e-6);
    EXPECT_NEAR(m.CoM_0[0] - 100, std::sqrt(100 - 9) * Dt, 1e-9) << "forwards: the target moved on";
    m.PathST.xy_trg[0] = 5000;
    step(5);
    EXPECT_EQ(obj.State, 0);
}

// On a road sloped across, a pedestrian stays upright (its centre of mass h straight above the
// road) while a car's frame follows the surface;
// braking at 2 m/s^2 the car pitches nose down by m a h / C_pitch.
TEST_F(TrafficMotionTest, UprightPedestrianAndPitchingCar)
{
    const double k = 0.05;
    const int link = road->straight(0, 0, 0, 0, 1000, {3.5}, {3.5}, k);
    route = road->route(link, 1);
    ASSERT_GE(route, 0);
    bind();
    const double n[3] = {0, -k / std::sqrt(1 + k * k), 1 / std::sqrt(1 + k * k)};
    place(TrfMotion_Pedestrian, 100, -1.75, 1.5);
    steps(200);
    EXPECT_NEAR(obj.RotMat[8], 1, 1e-12) << "upright";
    EXPECT_NEAR(obj.RotMat[0], 1, 1e-9);
    EXPECT_NEAR(m.CoM_0[2], -1.75 * k + H, 1e-9) << "h straight above the road";

    place(TrfMotion_4Wheel, 100, -1.75, 20);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(m.Normal[i], n[i], 1e-9);
    const double a = -2;
    for (int j = 0; j < 3000; j++) {
        vCmd += a * Dt;
        step();
    }
    EXPECT_NEAR(obj.LongAcc, a, 1e-6);
    EXPECT_NEAR(m.Pitch_X, -Mass * a * H / m.Model.C_pitch, 1e-6);
    // The body: the road frame (rolled by the cross slope, left side up) turned by the pitch.
    EXPECT_NEAR(obj.r_zyx[1], m.Pitch_X, 1e-4);
    EXPECT_NEAR(obj.r_zyx[0], std::atan(k), 1e-4) << "rolled with the road";
    EXPECT_NEAR(obj.RotMat[8], n[2] * std::cos(m.Pitch_X), 1e-4);
}

// The brake light follows the deceleration of the object step, on below 0.1 m/s, left to the
// driver in an autonomous step; the reverse light is on when reversing. Deactivation switches
// them and the indicator off.
TEST_F(TrafficMotionTest, BrakeAndReverseLightsFollowTheMotion)
{
    straight();
    tLights *lights = Lights_Create("T00");
    ASSERT_NE(lights, nullptr);
    tTrafficManStep st{};
    tTrafficMan man{};
    man.nLongSteps = 1;
    man.LongSteps = &st;
    const struct {
        double v0, v1; // path speed of the last and of this step [m/s]
        int kind;      // the active step's kind
        int before;    // brake light before the step
        int brake, reverse;
    } cases[] = {
        {10, 10 - 2e-3, TrfLong_a, 0, 1, 0},   // -2 m/s^2
        {10, 10 - 0.5e-3, TrfLong_a, 1, 0, 0}, // -0.5 m/s^2
        {10, 10, TrfLong_a, 1, 0, 0},
        {-1, -1 + 2e-3, TrfLong_a, 0, 1, 1}, // slowing down backwards
        {-1, -1, TrfLong_a, 1, 0, 1},
        {0.05, 0.05, TrfLong_a, 0, 1, 0}, // standing
        {10, 9, TrfLong_Auto, 0, 0, 0},   // the driver's light stays
        {0.05, 0.05, TrfLong_Auto, 0, 1, 0},
    };
    for (const auto &c : cases) {
        place(TrfMotion_4Wheel, 100, 0, c.v0);
        priv.Lights = lights;
        st.LongKind = c.kind;
        m.Man = &man;
        m.nMan = 1;
        m.Started = 1;
        m.LongManIdx = m.LongStepIdx = 0;
        m.LatManIdx = m.LatStepIdx = TrfMan_NoneActive;
        Lights_Set_LightElem_Brake(lights, c.before);
        Lights_Set_LightElem_Reverse(lights, 1 - c.reverse);
        vCmd = c.v1;
        step();
        EXPECT_EQ(Lights_Get_LightElem_Brake(lights), c.brake)
            << c.v0 << " " << c.v1 << " " << c.kind;
        EXPECT_EQ(Lights_Get_LightElem_Reverse(lights), c.reverse) << c.v0 << " " << c.v1;
    }
    Lights_Set_CtrlElem_Indicator(lights, 1);
    Lights_Set_LightElem_Reverse(lights, 1);
    TrafficObj_Deactivate(&obj, &priv, 1);
    EXPECT_EQ(Lights_Get_CtrlElem_Indicator(lights), 0);
    EXPECT_EQ(Lights_Get_LightElem_Brake(lights), 0);
    EXPECT_EQ(Lights_Get_LightElem_Reverse(lights), 0);
    EXPECT_EQ(m.LongManIdx, TrfMan_NotStarted);
    Lights_Delete(lights);
}

// A rolling ball reports where it is on the road and gets its global motion.
TEST_F(TrafficMotionTest, RollingBallIsLocatedOnTheRoad)
{
    straight();
    place(TrfMotion_Ball, 100, 0, 0);
    const double r = 0.11;
    obj.Length = obj.Width = obj.Height = 2 * r;
    obj.State = 3;
    obj.StartVelocity = 3;
    const double rho = Env.AirDensity;
    Env.AirDensity = 0;
    tTrafficBall ball{};
    tInfo *run = InfoNew();
    ASSERT_EQ(Traffic_Ball_New(run, nullptr, &obj, &priv, &ball), 0);
    m.Ball = &ball;
    m.CoM_0[0] = 50, m.CoM_0[1] = 0.3, m.CoM_0[2] = r;
    obj.r_zyx[0] = obj.r_zyx[1] = obj.r_zyx[2] = 0;
    Traffic_Ball_UpdateState(&obj, &priv, &ball);
    for (int k = 0; k < 500; k++) trafficObj_Calc_Ball(&obj, &priv, Dt);
    EXPECT_EQ(obj.State, 3);
    EXPECT_GT(ball.Pos[0], 50.5) << "rolled on";
    EXPECT_NEAR(obj.sRoad, ball.Pos[0], 1e-6);
    EXPECT_NEAR(obj.tRoad, ball.Pos[1], 1e-6);
    EXPECT_NEAR(m.CoM_tRoad, obj.tRoad, 1e-12);
    EXPECT_GT(obj.v_0[0], 0.5) << "global motion of the rolling ball";
    EXPECT_EQ(obj.LongVel, priv.PathVel);
    Traffic_Ball_Delete(&ball);
    InfoDelete(run);
    Env.AirDensity = rho;
}

// The object steps allocate nothing (counted where the counting operator new is in use).
TEST_F(TrafficMotionTest, ObjectStepsAllocateNothing)
{
    straight();
    const bool counting = testAllocCountingWorks();
    for (const int kind :
         {TrfMotion_Course, TrfMotion_Pedestrian, TrfMotion_4Wheel, TrfMotion_2Wheel}) {
        place(kind, 100, 0, 10);
        m.Model.SmoothTRoad = 1;
        obj.tRoad = 0.5;
        TestAllocs = 0;
        TestCountAllocs = counting;
        steps(500);
        ASSERT_EQ(trafficObj_CalcPosWithFreeMotion(&obj, &priv, nullptr), 0);
        TestCountAllocs = false;
        if (counting) {
            EXPECT_EQ(TestAllocs, 0) << kind;
        }
        EXPECT_EQ(obj.State, 1) << kind;
        EXPECT_NEAR(obj.sRoad, 105, 0.1) << kind;
    }
}

} // namespace
