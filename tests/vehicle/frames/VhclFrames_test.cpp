// Vehicle frames: axle and horizontal frames for poses computed by hand, the road sensor on the
// flat road, route changes, the lane choice and the quantities; no allocation per cycle.
#include "vehicle/frames/VhclFrames.h"
#include "vehicle/frames/VhclFrames_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadRoute.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/Reports_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

constexpr double Tol = 1e-12;

// Wheel contact points in Fr1: FL, FR, RL, RR (front axle 1.4 m ahead, rear 1.2 m behind).
constexpr double Wheel_1[4][3] = {
    {1.4, 0.8, -0.3}, {1.4, -0.8, -0.3}, {-1.2, 0.8, -0.3}, {-1.2, -0.8, -0.3}};

// Rz(yaw) * Ry(pitch) * Rx(roll), row-major.
void rotZYX(double R[3][3], double roll, double pitch, double yaw)
{
    const double cr = std::cos(roll), sr = std::sin(roll), cp = std::cos(pitch),
                 sp = std::sin(pitch), cy = std::cos(yaw), sy = std::sin(yaw);
    const double M[3][3] = {{cy * cp, cy * sp * sr - sy * cr, cy * sp * cr + sy * sr},
                            {sy * cp, sy * sp * sr + cy * cr, sy * sp * cr - cy * sr},
                            {-sp, cp * sr, cp * cr}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) R[i][j] = M[i][j];
}

void toFr0(double out[3], const tFrameMotion &fr, const double p_1[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = fr.t_0[i] + fr.Tr2Fr0[i][0] * p_1[0] + fr.Tr2Fr0[i][1] * p_1[1] +
                 fr.Tr2Fr0[i][2] * p_1[2];
}

class FramesTest : public ReportsFixture {
  protected:
    int savedRouteId = Env.StartRouteObjId;
    double savedStartS = Env.StartPos_s;
    unsigned char savedMC = AppStartInfo.ModelCheck;
    tInfo *savedSimParam = SimCore.SimParam;
    tRoadInst *savedRoad = Env.Road;
    int modelId = 0, routeEvalFailed = -7, handOvers = 0;
    static inline int *HandOvers = nullptr;
    static inline const tFARoadSensor *HandedOver = nullptr;

    void SetUp() override
    {
        catchReports();
        CarModel_Clear();
        HandOvers = &handOvers;
        Vhcl_Frames_Vehicle = {&modelId, &routeEvalFailed, [](const tFARoadSensor *s) {
                                   ++*HandOvers;
                                   HandedOver = s;
                               }};
    }

    void TearDown() override
    {
        tFARoadSensor &s = car.Frames.FARoadSensor;
        for (tRoadEvalHdl h : {s.hGeo, s.hRoute, s.hPath}) RoadDeleteRoadEval(h);
        p_DM_RouteChangeObserver_Delete();
        CarModel_Clear();
        Vhcl_Frames_Vehicle = {};
        HandOvers = nullptr;
        HandedOver = nullptr;
        Env.StartRouteObjId = savedRouteId;
        Env.StartPos_s = savedStartS;
        AppStartInfo.ModelCheck = savedMC;
        SimCore.SimParam = savedSimParam;
        Env.Road = savedRoad;
        releaseReports();
    }

    // Body frame Fr1 at t with the given angles; contact points are the wheel points dropped
    // onto the flat road.
    static void pose(double roll, double pitch, double yaw, const double t[3])
    {
        tFrameMotion &fr = car.Fr1;
        rotZYX(fr.Tr2Fr0, roll, pitch, yaw);
        fr.r_zyx[0] = roll, fr.r_zyx[1] = pitch, fr.r_zyx[2] = yaw;
        for (int i = 0; i < 3; i++) fr.t_0[i] = t[i];
        for (int w = 0; w < 4; w++) {
            double *P = car.SuspMod[w].TireCont[0].P_t_0;
            toFr0(P, fr, Wheel_1[w]);
            P[2] = 0.0;
        }
    }
};

// ---- axle frame ----

// Pitch alone and roll alone show up unchanged about the axle frame, whatever the yaw, and the
// axle frame then is the yaw rotation with its origin on the road under the rear axle's middle;
// the horizontal frame is the yaw rotation for any roll and pitch.
TEST_F(FramesTest, AxleAndHorizontalFramesOfAPitchedOrRolledBodyHaveTheYaw)
{
    const struct {
        double roll, pitch, yaw;
    } cases[] = {{0, 0, 0}, {0, 0.05, 0.3}, {0, -0.08, -2.0}, {0.04, 0, 1.1}, {-0.06, 0, 3.0}};
    const double t[3] = {10, -4, 0.5};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.roll << " " << c.pitch << " " << c.yaw);
        pose(c.roll, c.pitch, c.yaw, t);
        Vhcl_Frames_FrX_Calc();
        const tVhclFrame &X = car.Frames.FrX;
        const double cy = std::cos(c.yaw), sy = std::sin(c.yaw);
        const double ex[3] = {cy, sy, 0}, ey[3] = {-sy, cy, 0}, ez[3] = {0, 0, 1};
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(X.ex[i], ex[i], Tol);
            EXPECT_NEAR(X.ey[i], ey[i], Tol);
            EXPECT_NEAR(X.ez[i], ez[i], Tol);
            EXPECT_EQ(X.Tr2Fr0[i][0], X.ex[i]);
            EXPECT_EQ(X.Tr2Fr0[i][1], X.ey[i]);
            EXPECT_EQ(X.Tr2Fr0[i][2], X.ez[i]);
        }
        double rearMid[3];
        const double rear_1[3] = {-1.2, 0, -0.3};
        toFr0(rearMid, car.Fr1, rear_1);
        EXPECT_NEAR(X.t_0[0], rearMid[0], Tol);
        EXPECT_NEAR(X.t_0[1], rearMid[1], Tol);
        EXPECT_EQ(X.t_0[2], 0.0);
        EXPECT_NEAR(car.Frames.ConA.Pitch_X, c.pitch, 1e-9);
        EXPECT_NEAR(car.Frames.ConA.Roll_X, c.roll, 1e-9);

        Vhcl_Frames_FrH_Calc();
        const tVhclFrame &H = car.Frames.FrH;
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(H.ex[i], ex[i], Tol);
            EXPECT_NEAR(H.ey[i], ey[i], Tol);
            EXPECT_EQ(H.ez[i], ez[i]);
            EXPECT_EQ(H.t_0[i], X.t_0[i]);
        }
    }
    // A rolled and pitched body: the horizontal frame still has the yaw alone.
    pose(0.2, -0.3, 0.9, t);
    Vhcl_Frames_FrH_Calc();
    const tVhclFrame &H = car.Frames.FrH;
    EXPECT_NEAR(H.Tr2Fr0[0][0], std::cos(0.9), Tol);
    EXPECT_NEAR(H.Tr2Fr0[1][0], std::sin(0.9), Tol);
    EXPECT_EQ(H.Tr2Fr0[2][0], 0.0);
    EXPECT_EQ(H.Tr2Fr0[2][2], 1.0);
}

// Roll and pitch together: the dropped rear axle is no longer perpendicular to the dropped body
// axis. By hand, in the yaw-turned axes: x1 = (cp, 0, -sp), y1 = (sp sr, cr, cp sr), ex = (1, 0,
// 0), ey = (sp sr, cr, 0) / n with n = hypot(sp sr, cr), ez = (0, 0, cr / n); so Pitch_X = pitch,
// Roll_X = sign(roll) acos(n).
TEST_F(FramesTest, AxleFrameOfARolledAndPitchedBodyIsSkewedAsDefined)
{
    const double roll = 0.3, pitch = 0.4, yaw = 0.7, t[3] = {1, 2, 0.6};
    pose(roll, pitch, yaw, t);
    Vhcl_Frames_FrX_Calc();
    const tVhclFrame &X = car.Frames.FrX;
    const double sr = std::sin(roll), cr = std::cos(roll), sp = std::sin(pitch);
    const double n = std::hypot(sp * sr, cr);
    const double cy = std::cos(yaw), sy = std::sin(yaw);
    const double ey_h[2] = {sp * sr / n, cr / n}; // in the yaw-turned axes
    EXPECT_NEAR(X.ex[0], cy, Tol);
    EXPECT_NEAR(X.ex[1], sy, Tol);
    EXPECT_NEAR(X.ey[0], cy * ey_h[0] - sy * ey_h[1], Tol);
    EXPECT_NEAR(X.ey[1], sy * ey_h[0] + cy * ey_h[1], Tol);
    EXPECT_EQ(X.ey[2], 0.0);
    EXPECT_NEAR(X.ez[0], 0.0, Tol);
    EXPECT_NEAR(X.ez[1], 0.0, Tol);
    EXPECT_NEAR(X.ez[2], cr / n, Tol);
    EXPECT_LT(X.ez[2], 1.0); // not normalised
    EXPECT_NEAR(car.Frames.ConA.Pitch_X, pitch, 1e-9);
    EXPECT_NEAR(car.Frames.ConA.Roll_X, std::acos(n), 1e-9);
    pose(-roll, pitch, yaw, t);
    Vhcl_Frames_FrX_Calc();
    EXPECT_NEAR(car.Frames.ConA.Roll_X, -std::acos(n), 1e-9); // mirror image
}

// Positions, velocities and accelerations of the connected bodies are plain dot products with
// the axle frame's axes, also when they are skewed; part B only for the flexible body.
TEST_F(FramesTest, ConnectedBodiesAreProjectedOntoTheAxleAxes)
{
    // A skewed rear axle on level ground: RL - RR = (0.4, 1.6, 0), front and rear mid on x.
    const double P[4][3] = {{2, 0.8, 0}, {2, -0.8, 0}, {0.2, 0.8, 0}, {-0.2, -0.8, 0}};
    for (int w = 0; w < 4; w++)
        for (int i = 0; i < 3; i++) car.SuspMod[w].TireCont[0].P_t_0[i] = P[w][i];
    for (int i = 0; i < 3; i++) car.Fr1.Tr2Fr0[i][i] = car.Fr1B.Tr2Fr0[i][i] = 1;
    tCarConBdy &A = car.Frames.ConA, &B = car.Frames.ConB;
    const double tA[3] = {1.0, 0.5, 0.7}, vA[3] = {20, -1, 0.2}, aA[3] = {-3, 4, 9.8};
    for (int i = 0; i < 3; i++) A.t_0[i] = B.t_0[i] = tA[i], A.v_0[i] = B.v_0[i] = vA[i];
    for (int i = 0; i < 3; i++) A.a_0[i] = B.a_0[i] = aA[i];

    Vhcl_Frames_FrX_Calc();
    const tVhclFrame &X = car.Frames.FrX;
    const double n = std::hypot(0.4, 1.6);
    const double ex[3] = {1, 0, 0}, ey[3] = {0.4 / n, 1.6 / n, 0}, ez[3] = {0, 0, 1.6 / n};
    const double d[3] = {tA[0] - 0, tA[1] - 0, tA[2] - 0}; // rear mid at the origin
    const double *axes[3] = {ex, ey, ez};
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(X.t_0[k], 0.0, Tol);
        EXPECT_NEAR(X.ex[k], ex[k], Tol);
        EXPECT_NEAR(X.ey[k], ey[k], Tol);
        EXPECT_NEAR(X.ez[k], ez[k], Tol);
        auto dotv = [&](const double *v) {
            return v[0] * axes[k][0] + v[1] * axes[k][1] + v[2] * axes[k][2];
        };
        EXPECT_NEAR(A.t_X[k], dotv(d), Tol);
        EXPECT_NEAR(A.v_X[k], dotv(vA), Tol);
        EXPECT_NEAR(A.a_X[k], dotv(aA), Tol);
        EXPECT_EQ(B.v_X[k], 0.0); // rigid body: part B untouched
    }
    modelId = 1;
    Vhcl_Frames_FrX_Calc();
    for (int k = 0; k < 3; k++) EXPECT_EQ(B.v_X[k], A.v_X[k]);
}

// Degenerate wheel points give the fall-back axes.
TEST_F(FramesTest, CoincidentPointsGiveTheUnitAxes)
{
    for (int w = 0; w < 4; w++) car.SuspMod[w].TireCont[0].P_t_0[0] = 3.0;
    Vhcl_Frames_FrX_Calc(); // all four points at one place
    const tVhclFrame &X = car.Frames.FrX;
    EXPECT_EQ(X.ex[0], 1.0);
    EXPECT_EQ(X.ey[1], 1.0);
    EXPECT_EQ(X.ez[2], 1.0);
    EXPECT_EQ(X.t_0[0], 3.0);
}

// ---- horizontal frame ----

// The horizontal frame is the yaw rotation alone: orthonormal, z up, at the axle frame's
// origin. The connected body's velocity and acceleration in its axes are those of Fr0 turned
// back by the yaw; checked against central differences of a trajectory.
TEST_F(FramesTest, HorizontalFrameTurnsTheMotionBackByTheYaw)
{
    const double t[3] = {3, 4, 0.5};
    pose(0.1, -0.05, 2.2, t);
    Vhcl_Frames_FrX_Calc();
    auto pos = [](double s, double p[3]) {
        p[0] = 3 * std::sin(s) + 5 * s, p[1] = s * s, p[2] = 0.1 * std::cos(2 * s);
    };
    const double s0 = 0.7, h = 1e-4;
    double pm[3], p0[3], pp[3];
    pos(s0 - h, pm), pos(s0, p0), pos(s0 + h, pp);
    tCarConBdy &C = car.Frames.ConBdy1;
    for (int i = 0; i < 3; i++) {
        C.t_0[i] = p0[i];
        C.v_0[i] = (pp[i] - pm[i]) / (2 * h);
        C.a_0[i] = (pp[i] - 2 * p0[i] + pm[i]) / (h * h);
    }
    C.v_0[0] = 3 * std::cos(s0) + 5, C.v_0[1] = 2 * s0, C.v_0[2] = -0.2 * std::sin(2 * s0);
    C.a_0[0] = -3 * std::sin(s0), C.a_0[1] = 2, C.a_0[2] = -0.4 * std::cos(2 * s0);

    const double vxy = Vhcl_Frames_FrH_Calc();
    const tVhclFrame &H = car.Frames.FrH;
    const double yaw = 2.2;
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(H.t_0[i], car.Frames.FrX.t_0[i]);
        for (int j = 0; j < 3; j++) {
            double m = 0; // (H^T H)_ij
            for (int k = 0; k < 3; k++) m += H.Tr2Fr0[k][i] * H.Tr2Fr0[k][j];
            EXPECT_NEAR(m, i == j ? 1.0 : 0.0, Tol);
        }
        EXPECT_EQ(H.ex[i], H.Tr2Fr0[i][0]);
        EXPECT_EQ(H.ey[i], H.Tr2Fr0[i][1]);
        EXPECT_EQ(H.ez[i], H.Tr2Fr0[i][2]);
    }
    EXPECT_NEAR(H.ex[0], std::cos(yaw), Tol);
    EXPECT_NEAR(H.ex[1], std::sin(yaw), Tol);
    EXPECT_EQ(H.ez[2], 1.0);

    // Finite differences of the position, turned into the horizontal axes.
    double vfd[3], afd[3];
    for (int i = 0; i < 3; i++) {
        vfd[i] = (pp[i] - pm[i]) / (2 * h);
        afd[i] = (pp[i] - 2 * p0[i] + pm[i]) / (h * h);
    }
    const double *v_H = car.Frames.v_H, *a_H = car.Frames.a_H;
    for (int k = 0; k < 3; k++) {
        const double *axis = k == 0 ? H.ex : k == 1 ? H.ey : H.ez;
        EXPECT_NEAR(v_H[k], axis[0] * vfd[0] + axis[1] * vfd[1] + axis[2] * vfd[2], 1e-6);
        EXPECT_NEAR(a_H[k], axis[0] * afd[0] + axis[1] * afd[1] + axis[2] * afd[2], 1e-4);
    }
    const double speed = std::hypot(C.v_0[0], C.v_0[1]); // a rotation keeps the length
    EXPECT_NEAR(vxy, speed, 1e-12);
    EXPECT_EQ(car.Frames.v_H_xy, vxy);
}

// ---- road frame ----

TEST_F(FramesTest, CreationGivesIdentityFramesAndTheSensorAtTheFrontAxle)
{
    car.SuspMod[0].CoM_Design_1[0] = 1.38;
    car.SuspMod[1].CoM_Design_1[0] = 1.42;
    car.Frames.FARoadSensor.LinkObjId = 5;
    for (int routeId : {-1, 2}) {
        Env.StartRouteObjId = routeId;
        Env.StartPos_s = 120.0;
        ASSERT_EQ(Vhcl_Frames_New(nullptr), 0);
        const tFARoadSensor &s = car.Frames.FARoadSensor;
        for (const tVhclFrame *f : {&car.Frames.FrX, &car.Frames.FrH})
            for (int i = 0; i < 3; i++) {
                EXPECT_EQ(f->t_0[i], 0.0);
                for (int j = 0; j < 3; j++) EXPECT_EQ(f->Tr2Fr0[i][j], i == j ? 1.0 : 0.0);
                EXPECT_EQ(f->ex[i], i == 0 ? 1.0 : 0.0);
                EXPECT_EQ(f->ez[i], i == 2 ? 1.0 : 0.0);
            }
        EXPECT_EQ(s.LinkObjId, 0);
        EXPECT_EQ(s.hGeo, nullptr);
        EXPECT_EQ(s.n_0[2], 1.0);
        EXPECT_EQ(s.Route.Tr2Fr0[1][1], 1.0);
        EXPECT_EQ(s.Path.TrT[2][2], 1.0);
        EXPECT_EQ(s.Route.TrT[0][1], 0.0);
        EXPECT_NEAR(s.xSensor, 1.4, Tol);
        EXPECT_EQ(s.sRoad, routeId >= 0 ? 120.0 : 0.0);
    }
}

// The sensor point lies on the body's x axis at the front axle; without a road (no handle) the
// road point is its foot on the flat plane and the road frame's normal is the plane's.
TEST_F(FramesTest, RoadSensorFindsTheFlatPlaneUnderTheFrontAxle)
{
    ASSERT_EQ(Vhcl_Frames_New(nullptr), 0);
    tFARoadSensor &s = car.Frames.FARoadSensor;
    s.xSensor = 1.4;
    ASSERT_EQ(s.hGeo, nullptr);
    const double t[3] = {7, -2, 0.55}, pitch = 0.02, yaw = -0.9;
    pose(0.03, pitch, yaw, t);
    Vhcl_Frames_FrR_Calc();
    const double P[3] = {7 + 1.4 * std::cos(pitch) * std::cos(yaw),
                         -2 + 1.4 * std::cos(pitch) * std::sin(yaw), 0.55 - 1.4 * std::sin(pitch)};
    for (int i = 0; i < 3; i++) EXPECT_NEAR(s.P_0[i], P[i], Tol);
    EXPECT_EQ(s.t[0], s.P_0[0]);
    EXPECT_EQ(s.t[1], s.P_0[1]);
    EXPECT_EQ(s.t[2], 0.0);
    const double n[3] = {0, 0, 1};
    for (int i = 0; i < 3; i++) EXPECT_EQ(s.n_0[i], n[i]);
    EXPECT_EQ(s.LinkObjId, -1);
    EXPECT_EQ(s.nextJuncObjId, -1);
    EXPECT_EQ(routeEvalFailed, -7); // no route: the route query is not asked
    EXPECT_TRUE(Reports.empty());
}

// A model-check run leaves the road values as they were; a handle whose query fails too.
TEST_F(FramesTest, NoEvaluationInAModelCheckRunOrWithAFailingHandle)
{
    ASSERT_EQ(Vhcl_Frames_New(nullptr), 0);
    tFARoadSensor &s = car.Frames.FARoadSensor;
    const double t[3] = {7, -2, 0.55};
    pose(0, 0, 0, t);
    AppStartInfo.ModelCheck = 1;
    Vhcl_Frames_FrR_Calc();
    EXPECT_EQ(s.t[0], 0.0);
    EXPECT_EQ(s.LinkObjId, 0);
    AppStartInfo.ModelCheck = 0;
    s.hGeo = RoadNewRoadEval(nullptr, 0, 2, nullptr); // a handle without road: every query fails
    Vhcl_Frames_FrR_Calc();
    EXPECT_EQ(s.t[0], 0.0);
    RoadDeleteRoadEval(s.hGeo);
    s.hGeo = nullptr;
    Vhcl_Frames_FrR_Calc();
    EXPECT_EQ(s.t[0], 7.0);
    EXPECT_EQ(s.LinkObjId, -1);
}

// A failing route query marks the vehicle record and keeps the route values, while the point
// query's values still follow the road.
TEST_F(FramesTest, FailingRouteQueryKeepsRouteValuesButFollowsThePointQuery)
{
    ASSERT_EQ(Vhcl_Frames_New(nullptr), 0);
    tFARoadSensor &s = car.Frames.FARoadSensor;
    s.hRoute = RoadNewRoadEval(nullptr, 0, 2, nullptr); // no road: no route to bind
    s.LinkObjId = 9;
    s.Route.DevDist = 1.5;
    s.LaneAct.LaneId = 2;
    s.sRoad = 33;
    const double t[3] = {1, 1, 0.5};
    pose(0, 0, 0, t);
    EXPECT_EQ(vhcl_Frames_RoadEvals(&s), 0);
    EXPECT_EQ(routeEvalFailed, 1);
    EXPECT_EQ(s.LinkObjId, -1);
    EXPECT_EQ(s.Route.DevDist, 1.5);
    EXPECT_EQ(s.LaneAct.LaneId, 2);
    EXPECT_EQ(s.sRoad, 33);
    EXPECT_EQ(vhcl_Frames_RoadEvals(nullptr), -1);
}

// A straight link from the origin heading -3.0 rad, 100 m long, two lanes of 3.5 m each side;
// the route along its first right lane (its driving path in the middle of that lane, t = -1.75)
// and the route back along its first left lane (route s = 100 - link s, route t = -link t).
struct RoutesTest : FramesTest {
    tTestRoad r;
    int link = -1, along = -1, back = -1;

    void SetUp() override
    {
        FramesTest::SetUp();
        link = r.straight(0, 0, 0, -3.0 * 180 / M_PI, 100, {3.5, 3.5}, {3.5, 3.5});
        along = r.route(link, 1);
        back = r.route(link, 0);
        ASSERT_GE(along, 0);
        ASSERT_GE(back, 0);
        ASSERT_EQ(r.finish(), 0);
        Env.Road = r.road;
        ASSERT_EQ(Vhcl_Frames_New(nullptr), 0);
        tFARoadSensor &s = car.Frames.FARoadSensor;
        // The handles as the car makes them: vectors, slopes and lanes; vectors and slopes.
        s.hRoute = RoadNewRoadEval(r.road, 0, 543, nullptr);
        s.hPath = RoadNewRoadEval(r.road, 0, 31, nullptr);
        ASSERT_EQ(RoadEvalSetRouteByObjId(s.hRoute, along, 0), 0);
        ASSERT_EQ(RoadEvalSetRouteByObjId(s.hPath, along, 1), 0);
    }

    // The body (yaw 3.5 rad) with its origin, the sensor point, at (s, t) of the link.
    void placeOnLink(double s, double t)
    {
        const double c = std::cos(-3.0), sn = std::sin(-3.0);
        const double pos[3] = {c * s - sn * t, sn * s + c * t, 0.5};
        pose(0, 0, 3.5, pos);
    }
};

TEST_F(RoutesTest, RouteAndPathFollowTheVehicle)
{
    tFARoadSensor &s = car.Frames.FARoadSensor;
    placeOnLink(20, -2);
    Vhcl_Frames_FrR_Calc();
    EXPECT_EQ(routeEvalFailed, 0);
    EXPECT_NEAR(s.sRoad, 20, 1e-6);
    EXPECT_NEAR(s.Route.DevDist, -2, 1e-6);
    EXPECT_NEAR(s.Path.DevDist, -0.25, 1e-6);
    const double devAng = 3.5 - 2 * M_PI + 3.0; // 0.2168 rad
    EXPECT_NEAR(s.Route.DevAng, devAng, 1e-9);
    EXPECT_NEAR(s.Path.DevAng, devAng, 1e-9);
    const double c = std::cos(-3.0), sn = std::sin(-3.0);
    const double cols[3][3] = {{c, sn, 0}, {-sn, c, 0}, {0, 0, 1}}; // tangent, lateral, normal
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            EXPECT_NEAR(s.Route.Tr2Fr0[i][j], cols[j][i], 1e-9);
            EXPECT_EQ(s.Route.TrT[j][i], s.Route.Tr2Fr0[i][j]);
            EXPECT_NEAR(s.Path.Tr2Fr0[i][j], s.Route.Tr2Fr0[i][j], 1e-9);
        }
    EXPECT_NEAR(s.Route.LongSlope, 0.0, 1e-12);
    EXPECT_EQ(s.Lanes.nLeft, 2);
    EXPECT_NEAR(s.Lanes.Right[1].tMidLane, -5.25, 1e-9);
    EXPECT_EQ(s.LaneAct.LaneId, 0);
    EXPECT_EQ(s.LaneAct.isRight, 1);
    EXPECT_NEAR(s.LaneAct.tMidLane, -1.75, 1e-9);
    EXPECT_EQ(s.LaneOnLeft.isRight, 0);
    EXPECT_NEAR(s.LaneOnLeft.tMidLane, 1.75, 1e-9);
    EXPECT_NEAR(s.LaneOnRight.tMidLane, -5.25, 1e-9);

    // Driving on: the next search starts where the last one ended.
    placeOnLink(21.5, -2.1);
    Vhcl_Frames_FrR_Calc();
    EXPECT_NEAR(s.sRoad, 21.5, 1e-6);
    EXPECT_NEAR(s.Route.DevDist, -2.1, 1e-6);
}

// The path members come from the path result's own frame: a path handle bound to the route back
// (its left lane, against the link) sees the vehicle turned by pi from the route's view, and the
// point 3.75 m right of that lane's centre in its driving direction; the slopes stay 0.
TEST_F(RoutesTest, PathMembersFollowThePathsOwnFrame)
{
    tFARoadSensor &s = car.Frames.FARoadSensor;
    RoadResetRoadEval(s.hPath, r.road);
    ASSERT_EQ(RoadEvalSetRouteByObjId(s.hPath, back, 1), 0);
    placeOnLink(20, -2);
    Vhcl_Frames_FrR_Calc();
    const double devAng = 3.5 - 2 * M_PI + 3.0; // 0.2168 rad
    EXPECT_NEAR(s.Route.DevAng, devAng, 1e-9);
    EXPECT_NEAR(s.Path.DevAng, devAng - M_PI, 1e-9);
    EXPECT_NEAR(s.Path.DevDist, 3.75, 1e-6);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(s.Path.Tr2Fr0[i][0], -s.Route.Tr2Fr0[i][0], 1e-9);
        EXPECT_NEAR(s.Path.Tr2Fr0[i][1], -s.Route.Tr2Fr0[i][1], 1e-9);
    }
    EXPECT_NEAR(s.Path.LongSlope, 0, 1e-12);
    EXPECT_NEAR(s.Path.LatSlope, 0, 1e-12);
}

// The sensor's lane layout holds the route result's lanes and zeros beyond them: entries that a
// layout with more lanes left (five a side here) are cleared when the route has two a side.
TEST_F(RoutesTest, TheLaneLayoutIsZeroBeyondItsCounts)
{
    tFARoadSensor &s = car.Frames.FARoadSensor;
    s.Lanes.nLeft = s.Lanes.nRight = 5;
    for (int i = 0; i < 5; i++) s.Lanes.Left[i].Width = s.Lanes.Right[i].Width = 9, s.Lanes.Left[i].LaneObjId = 7;
    placeOnLink(30, -1.5);
    Vhcl_Frames_FrR_Calc();
    ASSERT_EQ(routeEvalFailed, 0);
    ASSERT_EQ(s.Lanes.nLeft, 2);
    ASSERT_EQ(s.Lanes.nRight, 2);
    for (int i = 0; i < ROAD_LANELIST_MAX; i++) {
        EXPECT_EQ(s.Lanes.Left[i].Width, i < 2 ? 3.5 : 0.0) << i;
        EXPECT_EQ(s.Lanes.Right[i].Width, i < 2 ? 3.5 : 0.0) << i;
        if (i >= 2) {
            EXPECT_EQ(s.Lanes.Left[i].LaneObjId, 0) << i;
        }
    }
    EXPECT_NEAR(s.Lanes.Left[1].tMidLane, 5.25, 1e-9);
}

// Point, route and path queries of the sensor driving along the route allocate nothing.
TEST_F(RoutesTest, CycleOnTheRouteAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "allocation counting replaced";
    tFARoadSensor &s = car.Frames.FARoadSensor;
    s.hGeo = RoadNewRoadEval(r.road, 0, 1025, nullptr);
    placeOnLink(20, -2);
    Vhcl_Frames_FrR_Calc();
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 1; i <= 100; i++) {
        placeOnLink(20 + 0.01 * i, -2);
        Vhcl_Frames_FrR_Calc();
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs, 0);
    EXPECT_EQ(routeEvalFailed, 0);
    EXPECT_NEAR(s.sRoad, 21, 1e-6);
    EXPECT_NEAR(s.Path.DevDist, -0.25, 1e-6);
}

// A change to a route the road does not know fails and leaves the bindings; a change to a known
// route takes its position at once.
TEST_F(RoutesTest, RouteChangeRebindsBothHandles)
{
    tFARoadSensor &s = car.Frames.FARoadSensor;
    placeOnLink(20, -2);
    const double pos9[2] = {5, 0};
    EXPECT_EQ(vhcl_Frames_RoadSensor_ChangeRoute(&s, link, pos9), -1); // a link is no route
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0], "2: FARoadSensor Route: failed to select route " + std::to_string(link));
    Vhcl_Frames_FrR_Calc();
    EXPECT_EQ(routeEvalFailed, 0);
    EXPECT_NEAR(s.sRoad, 20, 1e-6); // still on the first route

    // Back along the left lane: the car 2 m right of the reference line is 2 m left of the
    // route, 3.75 m left of its path in the middle of the lane at link t = 1.75, and heads
    // against it.
    const double posBack[2] = {80, 0};
    EXPECT_EQ(vhcl_Frames_RoadSensor_ChangeRoute(&s, back, posBack), 0);
    EXPECT_EQ(handOvers, 1);
    EXPECT_NEAR(s.sRoad, 80, 1e-6);
    EXPECT_NEAR(s.Route.DevDist, 2, 1e-6);
    EXPECT_NEAR(s.Path.DevDist, 3.75, 1e-6);
    EXPECT_NEAR(s.Route.DevAng, 6.5 - 3 * M_PI, 1e-9);
    EXPECT_NEAR(s.Route.Tr2Fr0[0][0], -std::cos(-3.0), 1e-9);
    EXPECT_EQ(s.LaneAct.LaneId, 0);
    EXPECT_EQ(s.LaneAct.isRight, 0);
    EXPECT_NEAR(s.LaneAct.tMidLane, 1.75, 1e-9);
}

// The sensor as the car makes it, its route handle taking the point query's foot point and
// surface and its path handle the route handle's, against a sensor whose three handles each
// search on their own, driven up to a table of positions along the eastbound route over the
// crossing on the plane z = 1 + 0.01 x + 0.005 y (links of one 3.5 m lane a side end 10 m from
// the crossing's centre): on the right lane, at its border, on the left lane, on the crossing and
// beyond it; with the curvature switches off and on. The two sensors give the same outputs bit
// for bit all the way, and at each position the route s is x + 60, the route t is y, the path t
// is y + 1.75 on the links (the path in the middle of the right lane), the slopes are the
// plane's and the lane layout has one lane a side.
TEST_F(FramesTest, SharedFootPointGivesTheAnswersOfSeparateQueries)
{
    tTestRoad r;
    int junc = -1;
    const int route = r.planeCrossingRoute(&junc);
    ASSERT_GE(route, 0);
    ASSERT_EQ(r.finish(), 0);
    Env.Road = r.road;
    const struct {
        double x, y;
        bool onJunction;
    } table[] = {{-40, -1.75, false}, {-25, -0.2, false}, {-15, 1.2, false}, {-3, -1.75, true},
                 {4, 0.5, true},      {25, -1.0, false},  {48, -3.0, false}};
    for (int curves = 0; curves < 4; curves++) {
        SCOPED_TRACE(testing::Message() << "curvature switches " << curves);
        ASSERT_EQ(Vhcl_Frames_New(nullptr), 0);
        tFARoadSensor sensors[2];
        for (int k = 0; k < 2; k++) {
            tFARoadSensor &s = sensors[k];
            s = car.Frames.FARoadSensor; // as created: identity matrices, normal up
            s.WithCurveXY = curves & 1, s.WithCurveZ = (curves & 2) / 2;
            const int curve =
                (s.WithCurveXY ? ROAD_EVAL_CURVXY : 0) | (s.WithCurveZ ? ROAD_EVAL_CURVZ : 0);
            s.hGeo = RoadNewRoadEval(r.road, 1, 1025, nullptr);
            s.hRoute = RoadNewRoadEval(r.road, 1, 543 | curve, nullptr);
            s.hPath = RoadNewRoadEval(r.road, 1, 31 | curve, nullptr);
            ASSERT_EQ(RoadEvalSetRouteByObjId(s.hRoute, route, 0), 0);
            ASSERT_EQ(RoadEvalSetRouteByObjId(s.hPath, route, 1), 0);
        }
        ASSERT_EQ(RoadEvalTakeStepsFrom(sensors[0].hRoute, sensors[0].hGeo), 0);
        ASSERT_EQ(RoadEvalTakeStepsFrom(sensors[0].hPath, sensors[0].hRoute), 0);
        double x = -55, y = -1.75;
        for (const auto &p : table) {
            SCOPED_TRACE(testing::Message() << "at " << p.x << " " << p.y);
            // 1 cm steps up to the position, as a car at 10 m/s moves in 1 ms.
            const int n = int(std::ceil(std::hypot(p.x - x, p.y - y) / 0.01));
            for (int i = 1; i <= n; i++) {
                const double f = double(i) / n, at[3] = {x + f * (p.x - x), y + f * (p.y - y), 1.0};
                pose(0, 0, 0.05, at);
                for (tFARoadSensor &s : sensors) {
                    routeEvalFailed = -7;
                    ASSERT_EQ(vhcl_Frames_RoadEvals(&s), 0);
                    ASSERT_EQ(routeEvalFailed, 0);
                }
                tFARoadSensor a = sensors[0], b = sensors[1];
                a.hGeo = b.hGeo, a.hRoute = b.hRoute, a.hPath = b.hPath;
                ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "step " << i;
            }
            x = p.x, y = p.y;
            const tFARoadSensor &s = sensors[0];
            EXPECT_NEAR(s.sRoad, x + 60, 1e-6);
            EXPECT_NEAR(s.Route.DevDist, y, 1e-6);
            if (!p.onJunction) {
                EXPECT_NEAR(s.Path.DevDist, y + 1.75, 1e-6);
            }
            EXPECT_NEAR(s.t[2], tTestRoad::plane(x, y), 1e-9);
            EXPECT_NEAR(s.Route.LongSlope, std::atan(0.01), 1e-9);
            EXPECT_NEAR(s.Route.LatSlope, std::atan(0.005), 1e-9);
            EXPECT_NEAR(s.Route.DevAng, 0.05, 1e-9);
            EXPECT_EQ(s.onJunction, p.onJunction ? 1 : 0);
            EXPECT_EQ(s.Lanes.nLeft, 1);
            EXPECT_EQ(s.Lanes.nRight, 1);
            EXPECT_EQ(s.LaneAct.isRight, y < 0 ? 1 : 0);
            if (p.onJunction) {
                EXPECT_EQ(s.JuncObjId, junc);
            }
        }
        for (tFARoadSensor &s : sensors)
            for (tRoadEvalHdl h : {s.hGeo, s.hRoute, s.hPath}) RoadDeleteRoadEval(h);
    }
}

// The same on the example road Ring, whose route crosses its Standard crossing from the west arm
// to the east arm along y = -1.75 (the inner right lane; route s L - 10 + x there, L the route's
// length, and x - 10 on the straight beyond, where the route begins) and passes its Virtual T
// westwards on the far straight (reference line at y = 353.55: route t and s change as -y and
// -x). The sensor weaves 0.8 m about the lane centre in 1 cm steps: the sensor whose route and
// path handles take the point query's steps, and with them the route handle's junction steps,
// gives the outputs of the sensor of separate handles bit for bit; by hand the route and path t,
// the route s, the junction, and the heights rising between steps by the route's slopes.
TEST_F(FramesTest, SharedStepsOnTheExampleRoadsJunctionsGiveTheAnswersOfSeparateQueries)
{
    tRoadInst *road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
    RoadSetInvalid(road);
    ASSERT_EQ(RoadBuilderFinish(road), 0);
    Env.Road = road;
    const int route = RoadRouteGetObjIdByName(road, "Ring");
    ASSERT_GE(route, 0);
    const double L = RoadRouteObjGetLength(road, route), yT = 353.548651167662;
    const struct {
        double x0, x1, yRef; // the stretch along x, the lane's reference line at yRef
        int dir;             // +1 eastwards, -1 westwards
    } stretches[] = {{-9.5, 40, 0, 1}, {95, 55, yT, -1}};
    for (int curves = 0; curves < 4; curves += 3) {
        SCOPED_TRACE(testing::Message() << "curvature switches " << curves);
        ASSERT_EQ(Vhcl_Frames_New(nullptr), 0);
        tFARoadSensor sensors[2];
        for (tFARoadSensor &s : sensors) {
            s = car.Frames.FARoadSensor;
            s.WithCurveXY = s.WithCurveZ = curves ? 1 : 0;
            const int curve = curves ? ROAD_EVAL_CURVXY | ROAD_EVAL_CURVZ : 0;
            s.hGeo = RoadNewRoadEval(road, 1, 1025, nullptr);
            s.hRoute = RoadNewRoadEval(road, 1, 543 | curve, nullptr);
            s.hPath = RoadNewRoadEval(road, 1, 31 | curve, nullptr);
            ASSERT_EQ(RoadEvalSetRouteByObjId(s.hRoute, route, 0), 0);
            ASSERT_EQ(RoadEvalSetRouteByObjId(s.hPath, route, 1), 0);
        }
        ASSERT_EQ(RoadEvalTakeStepsFrom(sensors[0].hRoute, sensors[0].hGeo), 0);
        ASSERT_EQ(RoadEvalTakeStepsFrom(sensors[0].hPath, sensors[0].hRoute), 0);
        int onCrossing = 0;
        for (const auto &st : stretches) {
            SCOPED_TRACE(testing::Message() << "from x " << st.x0);
            const int n = int(std::lround(std::fabs(st.x1 - st.x0) / 0.01));
            double sFirst = 0, last[3] = {0, 0, 0};
            for (int i = 0; i <= n; i++) {
                const double x = st.x0 + st.dir * 0.01 * i, w = 0.8 * std::sin(x / 3);
                // The lane centre 1.75 m right of the reference line in the driving direction.
                const double y = st.yRef - st.dir * (1.75 + w);
                const double at[3] = {x, y, 0.5};
                pose(0, 0, st.dir > 0 ? 0.02 : M_PI + 0.02, at);
                for (tFARoadSensor &s : sensors) {
                    routeEvalFailed = -7;
                    ASSERT_EQ(vhcl_Frames_RoadEvals(&s), 0) << x;
                    ASSERT_EQ(routeEvalFailed, 0) << x;
                }
                tFARoadSensor a = sensors[0], b = sensors[1];
                a.hGeo = b.hGeo, a.hRoute = b.hRoute, a.hPath = b.hPath;
                ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "at x " << x;
                const tFARoadSensor &s = sensors[0];
                EXPECT_NEAR(s.Route.DevDist, -1.75 - w, 1e-6) << x;
                EXPECT_NEAR(s.Path.DevDist, -w, 1e-6) << x;
                if (st.dir > 0 && std::fabs(x - 10) > 1e-6) { // the east arm is either's
                    EXPECT_NEAR(s.sRoad, x < 10 ? L - 10 + x : x - 10, 1e-6) << x;
                    const bool crossing = x < 10;
                    EXPECT_EQ(s.onJunction, crossing ? 1 : 0) << x;
                    if (crossing) {
                        onCrossing++;
                        EXPECT_EQ(s.JuncObjId, 314) << x;
                    }
                } else if (st.dir < 0) {
                    if (i == 0) sFirst = s.sRoad;
                    EXPECT_NEAR(s.sRoad - sFirst, st.x0 - x, 1e-6) << x;
                }
                // From the last point: the rise along and across the route by its slopes.
                if (i > 0) {
                    const double dAlong = st.dir * (x - last[0]), dLat = st.dir * (y - last[1]);
                    const double dz = std::tan(s.Route.LongSlope) * dAlong + std::tan(s.Route.LatSlope) * dLat;
                    EXPECT_NEAR(s.t[2] - last[2], dz, 2e-6) << x;
                }
                last[0] = x, last[1] = y, last[2] = s.t[2];
            }
        }
        EXPECT_GT(onCrossing, 1900);
        for (tFARoadSensor &s : sensors)
            for (tRoadEvalHdl h : {s.hGeo, s.hRoute, s.hPath}) RoadDeleteRoadEval(h);
    }
    RoadDelete(road);
}

// ---- route changes ----

TEST_F(FramesTest, RouteChangeTakesTheNewPositionAndHandsItOver)
{
    ASSERT_EQ(Vhcl_Frames_New(nullptr), 0);
    tFARoadSensor &s = car.Frames.FARoadSensor;
    const double t[3] = {4, 0, 0.5};
    pose(0, 0, 0, t);
    ASSERT_EQ(p_Vehicle_RegisterRouteChangeObserver(), 0);
    const double routePos[2] = {250.0, -1.0};
    EXPECT_EQ(p_DM_RouteChangeObserver_Notify(6, routePos), 0);
    EXPECT_EQ(s.sRoad, 250.0);
    EXPECT_EQ(s.t[0], 4.0); // evaluated at once
    EXPECT_EQ(handOvers, 1);
    EXPECT_EQ(HandedOver, &s);
    EXPECT_TRUE(Reports.empty());

    EXPECT_EQ(vhcl_Frames_RoadSensor_ChangeRoute(nullptr, 6, routePos), -1);
}

// A route the road cannot bind is reported, and the change goes no further.
TEST_F(FramesTest, RouteChangeToAnUnknownRouteFails)
{
    ASSERT_EQ(Vhcl_Frames_New(nullptr), 0);
    tFARoadSensor &s = car.Frames.FARoadSensor;
    const double routePos[2] = {250.0, 0.0};
    const struct {
        bool path;
        const char *message;
    } cases[] = {{false, "2: FARoadSensor Route: failed to select route 4"},
                 {true, "2: FARoadSensor Path: failed to select route 4"}};
    for (const auto &c : cases) {
        Reports.clear();
        for (tRoadEvalHdl *h : {&s.hRoute, &s.hPath}) RoadDeleteRoadEval(*h), *h = nullptr;
        // the handle under test is the only one bound to a route
        (c.path ? s.hPath : s.hRoute) = RoadNewRoadEval(nullptr, 0, 2, nullptr);
        EXPECT_EQ(vhcl_Frames_RoadSensor_ChangeRoute(&s, 4, routePos), -1);
        ASSERT_EQ(Reports.size(), 1u);
        EXPECT_EQ(Reports[0], c.message);
        EXPECT_EQ(s.sRoad, 0.0);
        EXPECT_EQ(handOvers, 0);
    }
}

// ---- lanes and heading ----

TEST(FramesRoadHelpers, DeviationAngleIsWrapped)
{
    const struct {
        double dx, dy, yaw, expect;
    } cases[] = {{std::cos(-3.0), std::sin(-3.0), 3.5, 3.5 - 2 * M_PI + 3.0},
                 {1, 0, 0.2, 0.2},
                 {0, 1, 0, -M_PI / 2},
                 {-1, 0.0, -3.0, -3.0 - M_PI + 2 * M_PI},
                 {1, 0, 2 * M_PI + 0.1, 0.1}};
    for (const auto &c : cases)
        EXPECT_NEAR(vhcl_Frames_DeviationAngle(c.dx, c.dy, c.yaw), c.expect, 1e-12);
    EXPECT_NEAR(vhcl_Frames_DeviationAngle(std::cos(-3.0), std::sin(-3.0), 3.5), 0.2168, 1e-4);
}

TEST(FramesRoadHelpers, ActualLaneAndItsNeighbours)
{
    tFARoadLanes L{};
    L.nLeft = 2;
    L.nRight = 3;
    for (int i = 0; i < ROAD_LANELIST_MAX; i++) {
        L.Left[i] = {3.0 + i, 1.5 + 3 * i, 10 + i, {}, 100 + i};
        L.Right[i] = {3.5 + i, -1.75 - 3.5 * i, 20 + i, {}, 200 + i};
    }
    // (actual on right, index) => (act, left neighbour, right neighbour) as side/index, -1 none
    const struct {
        int isRight, c;
        int act[2], left[2], right[2];
    } cases[] = {{1, 0, {1, 0}, {0, 0}, {1, 1}},       {1, 1, {1, 1}, {1, 0}, {1, 2}},
                 {1, 2, {1, 2}, {1, 1}, {-1, -1}},     {0, 0, {0, 0}, {0, 1}, {1, 0}},
                 {0, 1, {0, 1}, {-1, -1}, {0, 0}},     {0, 2, {-1, -1}, {-1, -1}, {-1, -1}},
                 {1, -1, {-1, -1}, {-1, -1}, {-1, -1}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.isRight << " " << c.c);
        L.ActIsRight = c.isRight;
        L.iAct = c.c;
        tLaneInfo got[3];
        vhcl_Frames_LanesActOnLeftRight(L, got[0], got[1], got[2]);
        const int *want[3] = {c.act, c.left, c.right};
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(got[k].LaneId, want[k][1]);
            if (want[k][1] < 0) {
                EXPECT_EQ(got[k].Width, 0.0);
                continue;
            }
            const tRoadLaneListExtEntry &e = (want[k][0] ? L.Right : L.Left)[want[k][1]];
            EXPECT_EQ(got[k].isRight, want[k][0]);
            EXPECT_EQ(got[k].Width, e.Width);
            EXPECT_EQ(got[k].tMidLane, e.tMidLane);
            EXPECT_EQ(got[k].Type, e.Type);
        }
    }
    // A left neighbour of the innermost right lane exists only with left lanes.
    L.nLeft = 0;
    L.ActIsRight = 1;
    L.iAct = 0;
    tLaneInfo a, l, r;
    vhcl_Frames_LanesActOnLeftRight(L, a, l, r);
    EXPECT_EQ(a.LaneId, 0);
    EXPECT_EQ(l.LaneId, -1);
}

// ---- quantities ----

TEST_F(FramesTest, QuantitiesFollowTheSelectionAndTheCurvatureSwitches)
{
    DDictInit();
    tInfo *sim = InfoNew();
    SimCore.SimParam = sim;
    ASSERT_EQ(Vhcl_Frames_New(nullptr), 0);
    Vhcl_Frames_DeclQuants();
    tDDictEntry *e = DDictGetEntry("Car.Road.tx");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Var, &car.Frames.FARoadSensor.t[0]);
    EXPECT_EQ(e->Type, DDict_Double);
    EXPECT_TRUE(e->Flags & DDictFlag_Double4);
    EXPECT_STREQ(e->Unit, "m");
    e = DDictGetEntry("Car.Road.onJunction");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->nStates, 2);
    e = DDictGetEntry("Car.Road.GCS.Long");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Type, DDict_Double);
    EXPECT_FALSE(e->Flags & DDictFlag_Double4);
    for (const char *name : {"Car.Road.Lane.OnRight.tMidLane", "Car.Road.Route.DevAng",
                             "Car.Road.Path.LatSlope", "Car.Road.Lane.nLeft"})
        EXPECT_NE(DDictGetEntry(name), nullptr) << name;
    for (const char *name : {"Car.FrX.Grad", "Car.ConA.v_X.x", "Car.Con.v_H.xy",
                             "Car.Road.Path.CurveXY", "Car.Road.Route.CurveZ"})
        EXPECT_EQ(DDictGetEntry(name), nullptr) << name;
    DDictUninit();

    DDictInit();
    InfoSetStr(sim, "DataDict.AddQuants", "FrX FrH");
    car.Frames.FARoadSensor.WithCurveXY = 1;
    Vhcl_Frames_DeclQuants();
    e = DDictGetEntry("Car.FrX.Slope");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Var, &car.Frames.FrX.ey[2]);
    e = DDictGetEntry("Car.ConA.a_X.z");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Var, &car.Frames.ConA.a_X[2]);
    EXPECT_STREQ(e->Unit, "m/s^2");
    EXPECT_NE(DDictGetEntry("Car.Con.v_H.xy"), nullptr);
    EXPECT_NE(DDictGetEntry("Car.Road.Route.CurveXY"), nullptr);
    EXPECT_EQ(DDictGetEntry("Car.Road.Route.CurveZ"), nullptr);
    DDictUninit();
    InfoDelete(sim);
}

// ---- the cycle ----

TEST_F(FramesTest, CycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "allocation counting replaced";
    ASSERT_EQ(Vhcl_Frames_New(nullptr), 0);
    tFARoadSensor &s = car.Frames.FARoadSensor;
    s.hRoute = RoadNewRoadEval(nullptr, 0, 2, nullptr);
    const double t[3] = {1, 2, 0.5};
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 100; i++) {
        pose(0.01 * i, 0.002 * i, 0.03 * i, t);
        Vhcl_Frames_FrX_Calc();
        Vhcl_Frames_FrH_Calc();
        Vhcl_Frames_FrR_Calc();
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs, 0);
    EXPECT_EQ(s.t[0], 1.0); // xSensor 0: the road point under the body origin
}

} // namespace
