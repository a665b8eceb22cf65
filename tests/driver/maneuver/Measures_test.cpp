// The measure functions as conditions use them: compiled from expression text, reset for the
// test run and evaluated, between the ego vehicle and traffic objects on the flat example road
// Straight (its link runs along x at height 0). Times, distances, speeds and angles against
// values worked out by hand from the poses; failure values and messages for bad arguments and
// outside the state Simulate; no allocation per evaluation.
#include "driver/maneuver/Measures.h"

#include "core/expr/UDF.h"
#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/TrafficObj.h"
#include "driver/maneuver/Measures_Internal.h"
#include "tests/common/ParamName_TestUtil.h"
#include "vehicle/records/DriverRecords.h"
#include "road/core/Road.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadRoute.h"
#include "vehicle/Vehicle.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double Deg = M_PI / 180;

// One compiled expression, reset for the test run like every expression at its start.
struct Expr {
    tUDF *udf = nullptr;
    int compileRc = 0, resetRc = 0;
    explicit Expr(const std::string &text)
    {
        compileRc = UDF_Compile(&udf, text.c_str(), "MeasuresTest");
        if (udf != nullptr) resetRc = UDF_Reset(udf);
    }
    ~Expr()
    {
        if (udf != nullptr) UDF_Free(udf);
    }
    Expr(const Expr &) = delete;
    Expr &operator=(const Expr &) = delete;
    double eval()
    {
        double r = NAN;
        UDF_Eval(udf, &r);
        return r;
    }
};

double evalOnce(const std::string &text)
{
    Expr e(text);
    EXPECT_EQ(e.compileRc, 0) << text;
    EXPECT_EQ(e.resetRc, 0) << text;
    return e.udf != nullptr ? e.eval() : NAN;
}

class MeasuresTest : public ::testing::Test {
  protected:
    static inline tRoadInst *road = nullptr;

    static void SetUpTestSuite()
    {
        road = RoadNew();
        ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Straight"), 0);
        Measures_AddRTExpr();
    }
    static void TearDownTestSuite()
    {
        RoadDelete(road);
        road = nullptr;
    }

    void SetUp() override
    {
        savedEnvRoad = Env.Road;
        savedState = SimCore.State;
        savedTime = SimCore.Time;
        savedVehicle = Vehicle;
        savedTrafficEgo = traffic.Ego;
        savedRoute = DrivMan.Route.ObjId;
        savedTrailers = Vehicle_nTrailer;
        std::memcpy(savedOffsets, ObjId_Offset, sizeof savedOffsets);

        Env.Road = road;
        SimCore.State = SCState_Simulate;
        SimCore.Time = 0;
        ObjId_Offset[ObjIdType_Vehicle] = ObjId_VehicleBase;
        ObjId_Offset[ObjIdType_Trailer] = ObjId_TrailerBase;
        ObjId_Offset[ObjIdType_Traffic] = ObjId_TrafficBase;
        Vehicle_nTrailer = 0;
        DrivMan.Route.ObjId = -1;
        traffic.Ego = {};
        traffic.Ego.nDynPath = 1; // the ego vehicle's paths ahead, as traffic keeps them
        traffic.Ego.DynPathObjId[0] = -1;
        // Outer box 4.5 m x 1.8 m x 1.4 m, its rear 1 m behind Fr1, its floor at Fr1.
        const double skin[6] = {-1, 0.9, 0, 3.5, -0.9, 1.4};
        std::memcpy(Vehicle.Cfg.OuterSkin, skin, sizeof skin);
        setEgo(0, 0, 0, 0);
        LogCatch::start();
    }
    void TearDown() override
    {
        LogOutputHook = nullptr;
        Env.Road = savedEnvRoad;
        SimCore.State = savedState;
        SimCore.Time = savedTime;
        Vehicle = savedVehicle;
        traffic.Ego = savedTrafficEgo;
        DrivMan.Route.ObjId = savedRoute;
        Vehicle_nTrailer = savedTrailers;
        std::memcpy(ObjId_Offset, savedOffsets, sizeof savedOffsets);
    }

    // The ego vehicle's Fr1 at (x, y, 0) heading yaw, driving at speed along its x axis.
    static void setEgo(double x, double y, double yaw, double speed)
    {
        const double c = std::cos(yaw), s = std::sin(yaw);
        const double rot[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
        tFrameMotion &f = Vehicle.Fr1;
        std::memcpy(f.Tr2Fr0, rot, sizeof rot);
        const double t[3] = {x, y, 0}, v[3] = {speed * c, speed * s, 0};
        for (int k = 0; k < 3; k++) {
            f.t_0[k] = t[k];
            f.v_0[k] = v[k];
            f.a_0[k] = f.omega_0[k] = f.alpha_0[k] = 0;
            Vehicle.PoI.t[k] = t[k];
            Vehicle.PoI.v[k] = v[k];
            Vehicle.PoI.a[k] = 0;
        }
        f.r_zyx[0] = f.r_zyx[1] = 0;
        f.r_zyx[2] = yaw;
        Vehicle.Path.Tangent[0] = c;
        Vehicle.Path.Tangent[1] = s;
        Vehicle.Path.Tangent[2] = 0;
        Vehicle.v = speed;
    }

    std::vector<std::string> errors() { return LogCatch::take(LogKind_Err, false); }

    TrafficObjects objs;

  private:
    tRoadInst *savedEnvRoad = nullptr;
    int savedState = 0;
    double savedTime = 0;
    tVehicle savedVehicle{};
    tTrafficEgoBlock savedTrafficEgo{};
    int savedRoute = -1, savedTrailers = 0;
    int savedOffsets[5] = {};
};

const double Origin[3] = {0, 0, 0};

// ---- distance and time ----

// The ego vehicle at 20 m/s, a standing object 40 m ahead (Fr1 to the object's rear): the gap
// takes 40 / 20 = 2 s at the ego's speed and the same at the closing speed.
TEST_F(MeasuresTest, HeadwayAndCollisionTimeOfTheEgoBehindAStandingObject)
{
    setEgo(0, 0, 0, 20);
    const double at[3] = {40, 0, 0};
    objs.Add("Obj0", at, 0, 0);
    EXPECT_DOUBLE_EQ(evalOnce(R"(DistToObj("Ego", "Obj0"))"), 40);
    EXPECT_DOUBLE_EQ(evalOnce(R"(TimeHeadwayToObj("Ego", "Obj0"))"), 2);
    EXPECT_DOUBLE_EQ(evalOnce(R"(TimeToCollisionToObj("Ego", "Obj0"))"), 2);
    EXPECT_DOUBLE_EQ(evalOnce(R"(TimeToCollisionToObj("Ego", "Obj0", "long"))"), 2);
    // The ego's object id names it as well as its name does.
    EXPECT_DOUBLE_EQ(evalOnce("TimeHeadwayToObj(15000000, \"Obj0\", \"world\")"), 2);
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// Trigger behind a reference 40 m ahead, both heading along x: headway |d| / vT, time to
// collision |d| / (vT - vR); -1 when the gap does not close at the speed that counts.
struct TimeCase {
    double vTrig, vRef, headway, ttc;
};
class MeasuresTimeTest : public MeasuresTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(MeasuresTimeTest, TimesOfTwoObjectsOnALine)
{
    const TimeCase c = GetParam();
    const double ref[3] = {40, 0, 0};
    objs.Add("Trig", Origin, 0, c.vTrig);
    objs.Add("Ref", ref, 0, c.vRef);
    EXPECT_DOUBLE_EQ(evalOnce(R"(TimeHeadwayToObj("Trig", "Ref"))"), c.headway);
    EXPECT_DOUBLE_EQ(evalOnce(R"(TimeToCollisionToObj("Trig", "Ref"))"), c.ttc);
    EXPECT_DOUBLE_EQ(evalOnce(R"(TimeHeadwayToPos("Trig", "WP", 40, 0, 0))"), c.headway);
    // A world point has no speed: its time to collision is the headway.
    EXPECT_DOUBLE_EQ(evalOnce(R"(TimeToCollisionToPos("Trig", "WP", 40, 0, 0))"), c.headway);
}
INSTANTIATE_TEST_SUITE_P(Speeds, MeasuresTimeTest,
                         ::testing::Values(TimeCase{20, 0, 2, 2},   // standing reference
                                           TimeCase{20, 10, 2, 4},  // 40 m / 10 m/s
                                           TimeCase{20, 30, 2, -1}, // it drives away faster
                                           TimeCase{20, 20, 2, -1}, // no closing speed
                                           TimeCase{0, 0, -1, -1},  // nobody moves
                                           TimeCase{-5, 0, -1, -1}),
                         [](const auto &i) {
                             return "Trig" + vtxtest::numName(i.param.vTrig) + "_Ref" +
                                    vtxtest::numName(i.param.vRef);
                         }); // reversing away from it

// Two objects whose reference points coincide touch: no direction between them, distance 0
// and no time left to the collision.
TEST_F(MeasuresTest, TouchingEntitiesHaveNoTimeLeft)
{
    objs.Add("A", Origin, 0, 10);
    objs.Add("B", Origin, 0, 0);
    EXPECT_EQ(evalOnce(R"(DistToObj("A", "B"))"), 0);
    EXPECT_EQ(evalOnce(R"(TimeHeadwayToObj("A", "B"))"), 0);
    EXPECT_EQ(evalOnce(R"(TimeToCollisionToObj("A", "B"))"), 0);
    EXPECT_EQ(evalOnce(R"(TimeToCollisionToPos("A", "WP", 0, 0, 0))"), 0);
}

// Distances by type: a reference 30 m ahead and 40 m to the left of a trigger heading 90 deg
// lies 40 m along its x axis and 30 m to its right (lat -30, the measure gives the size);
// euclidean 50 m.
TEST_F(MeasuresTest, DistanceTypesInTheTriggersFrameAndTheWorld)
{
    const double ref[3] = {30, 40, 0};
    objs.Add("Trig", Origin, 90 * Deg, 0);
    objs.Add("Ref", ref, 0, 0);
    EXPECT_NEAR(evalOnce(R"(DistToObj("Trig", "Ref"))"), 50, 1e-9);
    EXPECT_NEAR(evalOnce(R"(DistToObj("Trig", "Ref", "long"))"), 40, 1e-9);
    EXPECT_NEAR(evalOnce(R"(DistToObj("Trig", "Ref", "lat"))"), 30, 1e-9);
    EXPECT_NEAR(evalOnce(R"(DistToObj("Trig", "Ref", "long", "world"))"), 30, 1e-9);
    EXPECT_NEAR(evalOnce(R"(DistToPos("Trig", "WP", 30, 40, 0, "lat", "world"))"), 40, 1e-9);
    // Reference points: the front of a 4.5 m trigger is 4.5 m nearer along its x axis.
    EXPECT_NEAR(evalOnce(R"(DistToObj("Trig", "Ref", "long", "trigBoxFL"))"), 35.5, 1e-9);
}

// ReachPos: 1 within the tolerance of the euclidean distance, else 0; tolerance 0 only at the
// point itself; a negative tolerance is refused.
TEST_F(MeasuresTest, ReachPosWithinItsTolerance)
{
    objs.Add("Obj0", Origin, 0, 5);
    EXPECT_EQ(evalOnce(R"(ReachPos("Obj0", "WP", 3, 4, 0, 5))"), 1);
    EXPECT_EQ(evalOnce(R"(ReachPos("Obj0", "WP", 3, 4, 0, 4.99))"), 0);
    EXPECT_EQ(evalOnce(R"(ReachPos("Obj0", "WP", 0, 0, 0, 0))"), 1);
    EXPECT_EQ(evalOnce(R"(ReachPos("Obj0", "WP", 0.001, 0, 0, 0))"), 0);
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_EQ(evalOnce(R"(ReachPos("Obj0", "WP", 0, 0, 0, -1))"), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"ReachPos: Invalid tolerance"});
    EXPECT_EQ(evalOnce(R"(ReachPos("Obj0", "WP", 0, 0, 0, "far"))"), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"ReachPos: Invalid tolerance"});
}

// ---- road coordinates ----

// On the example road Ring, two objects on its closed, curved route "Ring": measured in frame
// road their distance is the difference of their route s, not the chord between them.
class MeasuresRingTest : public MeasuresTest {
  protected:
    static inline tRoadInst *ring = nullptr;
    tRoadEvalHdl routeEval = nullptr;
    int route = -1;

    static void SetUpTestSuite()
    {
        MeasuresTest::SetUpTestSuite();
        ring = RoadNew();
        ASSERT_EQ(RoadReadInfoFile(ring, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
    }
    static void TearDownTestSuite()
    {
        RoadDelete(ring);
        ring = nullptr;
        MeasuresTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        MeasuresTest::SetUp();
        Env.Road = ring;
        ASSERT_EQ(RU_PrepareRouteList(), 0);
        route = RoadRouteGetObjIdByName(ring, "Ring");
        ASSERT_GE(route, 0);
        routeEval = RoadNewRoadEval(ring, 0, ROAD_EVAL_ALL, "MeasuresTest");
        ASSERT_EQ(RoadEvalSetRouteByObjId(routeEval, route, 1), 0);
    }
    void TearDown() override
    {
        RoadDeleteRoadEval(routeEval);
        RU_DeleteRouteList();
        MeasuresTest::TearDown();
    }
    // A traffic object at route s heading along the route, driving at speed; its chord to
    // another one is returned through the positions.
    int onRoute(const char *name, double s, double speed, double pos[3])
    {
        tRoadRouteEvalIn in{s, 0, 0, 0, 0};
        tRoadRouteEvalRes res{};
        EXPECT_EQ(RoadRouteEval(routeEval, nullptr, 0, &in, &res), 0);
        for (int k = 0; k < 3; k++) pos[k] = res.xyz[k];
        const int i = objs.Add(name, pos, std::atan2(res.suv[1], res.suv[0]), speed);
        objs.Priv(i).Routing.RouteObjId = route;
        return i;
    }
};

TEST_F(MeasuresRingTest, DistanceAndHeadwayAlongTheRoute)
{
    double a[3], b[3];
    onRoute("A", 100, 10, a);
    onRoute("B", 160, 0, b);
    const double chord = std::hypot(b[0] - a[0], b[1] - a[1]);
    const double along = evalOnce(R"(DistToObj("A", "B", "road", "long", "Ring"))");
    EXPECT_NEAR(along, 60, 0.05);
    // The route named by its object id.
    EXPECT_EQ(evalOnce(R"(DistToObj("A", "B", "road", "long", )" + std::to_string(route) + ")"),
              along);
    EXPECT_NEAR(evalOnce(R"(DistToObj("A", "B", "long"))"), chord, 1e-6 * chord) << "cartesian";
    // 60 m at 10 m/s along the road (the speed taken along the lane's tangent, which the
    // heading from the route's tangent follows within a few thousandths).
    EXPECT_NEAR(evalOnce(R"(TimeHeadwayToObj("A", "B", "road", "long", "Ring"))"), along / 10,
                1e-3);
    EXPECT_NEAR(evalOnce(R"(TimeToCollisionToObj("A", "B", "road", "long", "Ring"))"), along / 10,
                1e-3);
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// On a junction of the route the road frame is that of the junction link the object drives
// on, found from its road path: an object heading along the route heads along it (within the
// small angle between the lane's path and the link's line), and one turned by 30 deg is turned
// by as much in it.
TEST_F(MeasuresRingTest, AngleInTheRoadFrameOnAJunction)
{
    double s = 0;
    tRoadRouteEvalExtRes res{};
    for (; s < 2000; s += 1) {
        tRoadRouteEvalIn in{s, 0, 0, 0, 0};
        ASSERT_EQ(RoadRouteEvalExt(routeEval, nullptr, 0, &in, &res), 0);
        if (res.onJunction && res.Path != nullptr) break;
    }
    ASSERT_LT(s, 2000) << "the route crosses a junction";
    const double yaw = std::atan2(res.suv[1], res.suv[0]);
    const int a = objs.Add("A", res.xyz, yaw, 5);
    const int b = objs.Add("B", res.xyz, yaw + 30 * Deg, 5);
    for (int i : {a, b}) {
        objs.Priv(i).Routing.RouteObjId = route;
        objs.Priv(i).Routing.RoadPath = res.Path;
    }
    EXPECT_NEAR(evalOnce(R"(Angle("A", "road"))"), 0, 0.05);
    EXPECT_NEAR(evalOnce(R"(Angle("B", "road"))") - evalOnce(R"(Angle("A", "road"))"), 30 * Deg,
                1e-9);
    EXPECT_NEAR(evalOnce(R"(RelativeAngle("B", "A", "road"))"), 30 * Deg, 1e-9);
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// ---- timers ----

TEST_F(MeasuresTest, TimeStandStillCountsFromTheStop)
{
    objs.Add("Obj0", Origin, 0, 3);
    Expr e(R"(TimeStandStill("Obj0"))");
    ASSERT_EQ(e.compileRc, 0);
    SimCore.Time = 1.0;
    EXPECT_EQ(e.eval(), 0) << "moving";
    objs.SetPose(0, Origin, 0, 0);
    SimCore.Time = 1.5;
    EXPECT_EQ(e.eval(), 0) << "the first standing cycle";
    SimCore.Time = 2.0;
    EXPECT_DOUBLE_EQ(e.eval(), 0.5);
    SimCore.Time = 3.25;
    EXPECT_DOUBLE_EQ(e.eval(), 1.75);
    objs.SetPose(0, Origin, 0, 0.01);
    SimCore.Time = 3.5;
    EXPECT_EQ(e.eval(), 0) << "moving again";
    objs.SetPose(0, Origin, 0, 0);
    SimCore.Time = 4.0;
    EXPECT_EQ(e.eval(), 0) << "a new stop counts from its own start";
    SimCore.Time = 4.25;
    EXPECT_DOUBLE_EQ(e.eval(), 0.25);
}

TEST_F(MeasuresTest, TimeEndOfRoadOfATrafficObjectOnly)
{
    objs.Add("Obj0", Origin, 0, 10);
    EXPECT_EQ(evalOnce(R"(TimeEndOfRoad("Ego"))"), -1);
    Expr e(R"(TimeEndOfRoad("Obj0"))");
    SimCore.Time = 2;
    EXPECT_EQ(e.eval(), 0);
    objs.Priv(0).EndOfRoad = 1;
    SimCore.Time = 3;
    EXPECT_EQ(e.eval(), 0);
    SimCore.Time = 4.5;
    EXPECT_DOUBLE_EQ(e.eval(), 1.5);
    objs.Priv(0).EndOfRoad = 0;
    SimCore.Time = 5;
    EXPECT_EQ(e.eval(), 0);
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// ---- collisions ----

class MeasuresCollisionTest : public MeasuresTest {
  protected:
    void TearDown() override
    {
        for (int i = 0; i < Traffic_Data.nObj; i++) {
            Bound_Delete(objs.Priv(i).Bound);
            objs.Priv(i).Bound = nullptr;
        }
        MeasuresTest::TearDown();
    }
    // Gives object i a bound placed at its pose.
    void bound(int i)
    {
        tTrafficObj &o = objs.Pub(i);
        const double r =
            std::sqrt(o.Length * o.Length + o.Width * o.Width / 4 + o.Height * o.Height / 4);
        tBound *b = Bound_New(o.ObjId, nullptr, 0, o.Length, o.Width, o.Height, r, o.Length / 2,
                              o.Length / 2, "test", 0);
        ASSERT_NE(b, nullptr);
        const double dir[2] = {o.RotMat[0], o.RotMat[3]};
        // Placed as at the test-run start: a standing entity's bound keeps its points later.
        SimCore.State = SCState_StartSim;
        Bound_Calc(b, o.t_0, o.v_0, o.RotMat, dir, o.omega_0, o.LongVel);
        SimCore.State = SCState_Simulate;
        objs.Priv(i).Bound = b;
    }
};

TEST_F(MeasuresCollisionTest, CollisionOfTwoObjectsAndOfOneWithItself)
{
    const double near[3] = {3, 0.5, 0}, far[3] = {30, 0, 0};
    objs.Add("A", Origin, 0, 0);
    objs.Add("B", near, 0, 0); // its rear 3 m behind A's front
    objs.Add("C", far, 0, 0);
    for (int i = 0; i < 3; i++) bound(i);
    EXPECT_EQ(evalOnce(R"(CheckCollision("A", "A"))"), 0);
    EXPECT_EQ(evalOnce(R"(CheckCollision("A", "B"))"), 1);
    EXPECT_EQ(evalOnce(R"(CheckCollision("A", "C"))"), 0);
    EXPECT_EQ(measure_CheckCollision(TrafficObjects::ObjId(0), TrafficObjects::ObjId(0)), 0);
}

TEST_F(MeasuresCollisionTest, CollisionByTypeTestsTheObjectsOfThatClass)
{
    const double near[3] = {3, 0.5, 0};
    objs.Add("A", Origin, 0, 0);
    objs.Add("Walker", near, 0, 0, 0.5, 0.5, 1.8);
    objs.Priv(1).ObjectClass = TrfClass_People;
    bound(0);
    bound(1);
    EXPECT_EQ(evalOnce(R"(CheckCollisionByType("A", "pedestrian"))"), 1);
    EXPECT_EQ(evalOnce(R"(CheckCollisionByType("A", "vehicle"))"), 0);
    EXPECT_EQ(evalOnce(R"(CheckCollisionByType("A", "misc"))"), 0);
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_EQ(evalOnce(R"(CheckCollisionByType("A", "truck"))"), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"CheckCollisionByType: Invalid object type"});
    EXPECT_EQ(evalOnce(R"(CheckCollisionByType("A", 3))"), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"CheckCollisionByType: Invalid object type"});
}

// The ego vehicle with two trailers: for "vehicle" the ego leaves out its first trailer (the
// one hitched to it) and tests the second, whose id is trailer number 1's (not the first
// trailer's id plus one, which is a frame of the first trailer and would test it again); the
// first trailer tests nothing of the ego's train; a traffic object tests them all.
TEST_F(MeasuresCollisionTest, CollisionByTypeLeavesOutTheHitchedTrailer)
{
    Vehicle_nTrailer = 2;
    const double rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, zero[3] = {0, 0, 0}, dir[2] = {1, 0};
    tBound *train[3];
    const auto place = [&](tBound *b, double x, double y) {
        const double t[3] = {x, y, 0};
        SimCore.State = SCState_StartSim;
        Bound_Calc(b, t, zero, rot, dir, zero, 0);
        SimCore.State = SCState_Simulate;
    };
    for (int i = 0; i < 3; i++) {
        const int id = i == 0 ? Vhcl_No2ObjId(0) : Tr_No2ObjId(i - 1);
        train[i] = Bound_New(id, nullptr, 0, 4.5, 1.8, 1.4, 4.7, 2.25, 2.25, "test", 0);
        ASSERT_NE(train[i], nullptr);
    }
    traffic.Ego.Bound = train[0];
    traffic.Trailer[0].Bound = train[1];
    traffic.Trailer[1].Bound = train[2];
    place(train[0], 0, 0);
    place(train[1], -3, 0.3); // overlaps the ego's rear
    place(train[2], -20, 0);  // apart
    EXPECT_EQ(evalOnce(R"(CheckCollisionByType("Ego", "vehicle"))"), 0);
    EXPECT_EQ(evalOnce(R"(CheckCollision("Ego", "Trailer"))"), 1);
    EXPECT_EQ(evalOnce(R"(CheckCollisionByType("Trailer", "vehicle"))"), 0);
    place(train[2], 2, 0.5); // the second trailer runs into the ego
    EXPECT_EQ(evalOnce(R"(CheckCollisionByType("Ego", "vehicle"))"), 1);
    place(train[2], -20, 0);
    const double at[3] = {-2, 1.2, 0};
    objs.Add("Obj0", at, 0, 0); // beside the first trailer, overlapping it
    bound(0);
    EXPECT_EQ(evalOnce(R"(CheckCollisionByType("Obj0", "vehicle"))"), 1);
    traffic.Ego.Bound = traffic.Trailer[0].Bound = traffic.Trailer[1].Bound = nullptr;
    for (tBound *b : train) Bound_Delete(b);
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// ---- speeds and accelerations ----

TEST_F(MeasuresTest, SpeedInTheEntitysAxes)
{
    objs.Add("Obj0", Origin, 30 * Deg, 20);
    EXPECT_NEAR(evalOnce(R"(Speed("Obj0"))"), 20, 1e-12);
    EXPECT_NEAR(evalOnce(R"(Speed("Obj0", "long"))"), 20, 1e-12);
    EXPECT_NEAR(evalOnce(R"(Speed("Obj0", "lat"))"), 0, 1e-12);
    EXPECT_EQ(evalOnce(R"(Speed("Obj0", "vert"))"), 0) << "flat ground";
    // Turning at 0.5 rad/s about z, the front left corner (4.5, 0.9) moves at
    // v + omega x r = (20 - 0.45, 2.25) in the object's axes.
    objs.SetPose(0, Origin, 0, 20);
    objs.Pub(0).omega_0[2] = 0.5;
    EXPECT_NEAR(evalOnce(R"(Speed("Obj0", "trigBoxFL", "long"))"), 19.55, 1e-12);
    EXPECT_NEAR(evalOnce(R"(Speed("Obj0", "trigBoxFL", "lat"))"), 2.25, 1e-12);
    // The centripetal acceleration of that corner: -omega^2 r = -0.25 * (4.5, 0.9).
    EXPECT_NEAR(evalOnce(R"(Acceleration("Obj0", "trigBoxFL", "long"))"), -1.125, 1e-12);
    EXPECT_NEAR(evalOnce(R"(Acceleration("Obj0", "trigBoxFL", "lat"))"), -0.225, 1e-12);
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

TEST_F(MeasuresTest, RelativeSpeedOfTwoEntities)
{
    const double at[3] = {10, 0, 0};
    objs.Add("A", Origin, 0, 20);
    objs.Add("B", at, 90 * Deg, 20);
    EXPECT_NEAR(evalOnce(R"(RelativeSpeed("A", "B", "total"))"), 0, 1e-12) << "equal speeds";
    EXPECT_NEAR(evalOnce(R"(RelativeSpeed("A", "B", "long"))"), 20, 1e-12);
    EXPECT_NEAR(evalOnce(R"(RelativeSpeed("A", "B", "lat"))"), -20, 1e-12);
    setEgo(0, 5, 0, 25);
    EXPECT_NEAR(evalOnce(R"(RelativeSpeed("Ego", "A", "long"))"), 5, 1e-12);
}

// ---- angles ----

TEST_F(MeasuresTest, AnglesOfEntitiesInTheFrames)
{
    const double at[3] = {10, 0, 0};
    objs.Add("A", Origin, 170 * Deg, 0);
    objs.Add("B", at, -170 * Deg, 0);
    EXPECT_NEAR(evalOnce(R"(Angle("A"))"), 170 * Deg, 1e-12) << "world";
    EXPECT_NEAR(evalOnce(R"(Angle("A", "entity"))"), 0, 1e-15);
    // The road runs along x; its frame points the way the entity drives along it: along -x
    // for A, so that A heads 170 - 180 = -10 deg in it.
    EXPECT_NEAR(evalOnce(R"(Angle("A", "road"))"), -10 * Deg, 1e-9);
    objs.Add("C", at, 30 * Deg, 0);
    EXPECT_NEAR(evalOnce(R"(Angle("C", "road"))"), 30 * Deg, 1e-9);
    EXPECT_NEAR(evalOnce(R"(Angle("A", "pitch"))"), 0, 1e-12);
    EXPECT_NEAR(evalOnce(R"(RelativeAngle("A", "B"))"), -20 * Deg, 1e-12);
    EXPECT_NEAR(evalOnce(R"(RelativeAngle("B", "A"))"), 20 * Deg, 1e-12);
    EXPECT_NEAR(evalOnce(R"(RelativeAngle("A", "B", "world"))"), -20 * Deg, 1e-12);
    EXPECT_NEAR(evalOnce(R"(RelativeAngle("B", "A", "road"))"), 20 * Deg, 1e-9);
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

TEST_F(MeasuresTest, AngleInAFrameByHand)
{
    // An entity heading 30 deg in a frame turned by 50 deg: -20 deg in that frame.
    const double c1 = std::cos(30 * Deg), s1 = std::sin(30 * Deg);
    const double c2 = std::cos(50 * Deg), s2 = std::sin(50 * Deg);
    const double R[9] = {c1, -s1, 0, s1, c1, 0, 0, 0, 1};
    const double Q[9] = {c2, -s2, 0, s2, c2, 0, 0, 0, 1};
    double a[3];
    entity_CalcAngleInCoordSys(R, Q, a);
    EXPECT_NEAR(a[0], -20 * Deg, 1e-12);
    EXPECT_NEAR(a[1], 0, 1e-12);
    EXPECT_NEAR(a[2], 0, 1e-12);
}

// ---- failures ----

// Outside the state Simulate every measure gives its failure value at once, silently.
TEST_F(MeasuresTest, EveryMeasureFailsOutsideSimulate)
{
    const double at[3] = {40, 0, 0};
    setEgo(0, 0, 0, 20);
    objs.Add("Obj0", at, 0, 0);
    struct Case {
        const char *text;
        double failure;
    };
    const Case cases[] = {
        {R"(DistToObj("Ego", "Obj0"))", -1},
        {R"(DistToPos("Ego", "WP", 40, 0, 0))", -1},
        {R"(TimeHeadwayToObj("Ego", "Obj0"))", -1},
        {R"(TimeHeadwayToPos("Ego", "WP", 40, 0, 0))", -1},
        {R"(TimeToCollisionToObj("Ego", "Obj0"))", -1},
        {R"(TimeToCollisionToPos("Ego", "WP", 40, 0, 0))", -1},
        {R"(ReachPos("Ego", "WP", 0, 0, 0, 1))", -1},
        {R"(TimeStandStill("Obj0"))", -1},
        {R"(TimeEndOfRoad("Obj0"))", -1},
        {R"(CheckCollision("Ego", "Obj0"))", -1},
        {R"(CheckCollisionByType("Ego", "vehicle"))", -1},
        {R"(RelativeSpeed("Ego", "Obj0"))", -99999},
        {R"(Speed("Ego"))", -99999},
        {R"(Acceleration("Ego"))", -99999},
        {R"(Angle("Ego"))", -99999},
        {R"(RelativeAngle("Ego", "Obj0"))", -99999},
    };
    for (const Case &c : cases) {
        Expr e(c.text);
        ASSERT_EQ(e.compileRc, 0) << c.text;
        ASSERT_EQ(e.resetRc, 0) << c.text;
        SimCore.State = SCState_Simulate;
        EXPECT_NE(e.eval(), c.failure) << c.text << " while simulating";
        for (int state : {SCState_Idle, SCState_StartSim, SCState_End, SCState_Pause}) {
            SimCore.State = state;
            EXPECT_EQ(e.eval(), c.failure) << c.text << " in state " << state;
        }
    }
    EXPECT_TRUE(LogCatch::Logged.empty());
}

// Arguments that name nothing: the message of the measure and its failure value.
TEST_F(MeasuresTest, BadArgumentsGiveTheMessageAndTheFailureValue)
{
    objs.Add("Obj0", Origin, 0, 0);
    struct Case {
        const char *text;
        double failure;
        const char *message;
    };
    const Case cases[] = {
        {R"(DistToObj("Nobody", "Obj0"))", -1, "DistToObj: Invalid trigger entity"},
        {R"(DistToObj("Obj0", "Nobody"))", -1, "DistToObj: Invalid reference entity"},
        {R"(TimeHeadwayToObj("Obj0", 15100001))", -1,
         "TimeHeadwayToObj: Invalid reference entity for TimeHeadwayToObj"},
        {R"(TimeToCollisionToPos("Obj0", 3))", -1,
         "TimeToCollisionToPos: Invalid position parameters for TimeToCollisionToPos"},
        {R"(DistToPos("Obj0", 3))", -1, "DistToPos: Invalid position parameters"},
        {R"(CheckCollision(42, "Obj0"))", -1, "CheckCollision: Invalid trigger entity"},
        {R"(Speed("Obj0", "trigFreeSpace"))", -99999, "Speed: Invalid trigger reference point"},
        {R"(RelativeAngle("Obj0", "Ego", "refFreeSpace"))", -99999,
         "RelativeAngle: Invalid reference object reference point"},
        {R"(TimeStandStill("Nobody"))", -1, "TimeStandStill: Invalid trigger entity"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(evalOnce(c.text), c.failure) << c.text;
        EXPECT_EQ(errors(), std::vector<std::string>{c.message}) << c.text;
    }
}

// A reference point the entity does not have (a pedestrian has no axles): the entity's
// messages, and each measure its failure value.
TEST_F(MeasuresTest, AMissingReferencePointFailsTheMeasure)
{
    const double at[3] = {10, 0, 0};
    objs.Add("Car", Origin, 0, 5);
    objs.Add("Walker", at, 0, 1, 0.5, 0.5, 1.8);
    objs.Pub(1).MotionKind = TrfMotion_Pedestrian;
    struct Case {
        const char *text;
        double failure;
    };
    const Case cases[] = {
        {R"(DistToObj("Car", "Walker", "refFrontAxle"))", -1},
        {R"(TimeToCollisionToObj("Car", "Walker", "refRearAxle"))", -1},
        {R"(Speed("Walker", "trigFrontAxle"))", -99999},
        {R"(RelativeSpeed("Car", "Walker", "refFrontAxle"))", -99999},
        {R"(Angle("Walker", "trigRearAxle"))", -99999},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(evalOnce(c.text), c.failure) << c.text;
        const std::vector<std::string> msgs = errors();
        ASSERT_FALSE(msgs.empty()) << c.text;
        EXPECT_NE(msgs.back().find("Could not retrieve the specified reference point"),
                  std::string::npos)
            << msgs.back();
    }
    // With points it has the same measures succeed.
    EXPECT_DOUBLE_EQ(evalOnce(R"(DistToObj("Car", "Walker", "refCoM"))"), 10.25);
}

// A test-run start without road handles releases the call site's private data: the start
// fails, and evaluations give the failure value until the expression goes.
TEST_F(MeasuresTest, AFailedResetLeavesTheCallSiteWithoutPrivateData)
{
    objs.Add("Obj0", Origin, 0, 0);
    Env.Road = nullptr;
    Expr dist(R"(DistToObj("Ego", "Obj0"))"), speed(R"(Speed("Obj0"))");
    EXPECT_EQ(dist.compileRc, 0);
    EXPECT_EQ(dist.resetRc, UDF_ErrFuncInit);
    EXPECT_EQ(speed.resetRc, UDF_ErrFuncInit);
    EXPECT_EQ(errors(), (std::vector<std::string>{"DistToObj: Failed to create road eval handle",
                                                  "Speed: Failed to create road eval handle"}));
    Env.Road = road;
    EXPECT_EQ(dist.eval(), -1);
    EXPECT_EQ(speed.eval(), -99999);
    EXPECT_TRUE(LogCatch::Logged.empty());
}

// ---- registration and evaluation cost ----

TEST_F(MeasuresTest, RegisteredOnceWithTheirSignatures)
{
    EXPECT_EQ(Measures_AddRTExpr(), 0);
    tUDF *u = nullptr;
    // ReachPos needs its tolerance, Speed its entity.
    EXPECT_LT(UDF_Compile(&u, R"(ReachPos("Ego", "WP"))", "MeasuresTest"), 0);
    EXPECT_EQ(u, nullptr);
    EXPECT_LT(UDF_Compile(&u, "Speed()", "MeasuresTest"), 0);
    EXPECT_EQ(u, nullptr);
    errors();
    objs.Add("Obj0", Origin, 0, 0);
    EXPECT_EQ(evalOnce(R"(DistToObj("Ego", "Obj0") + 1)"), 1);
}

TEST_F(MeasuresTest, EvaluationAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is replaced";
    const double at[3] = {40, 0, 0};
    setEgo(0, 0, 0, 20);
    objs.Add("Obj0", at, 0, 0);
    Expr e(R"(DistToObj("Ego", "Obj0") + TimeToCollisionToPos("Ego", "WP", 40, 0, 0)
              + DistToObj("Ego", "Obj0", "trigFreeSpace", "refFreeSpace")
              + Speed("Obj0", "long") + RelativeAngle("Ego", "Obj0", "road")
              + TimeStandStill("Obj0"))");
    ASSERT_EQ(e.compileRc, 0);
    e.eval(); // binds the entities
    TestAllocs = 0;
    TestCountAllocs = true;
    double sum = 0;
    for (int i = 0; i < 100; i++) sum += e.eval();
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_TRUE(std::isfinite(sum));
}

} // namespace
