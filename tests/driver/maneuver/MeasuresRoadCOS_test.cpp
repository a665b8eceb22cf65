// Road-coordinate measures along the shared path list: on the example road's closed, curved
// route "Ring" the distance of two entities is the difference of their route s (not the chord),
// and the other way round the loop where that is shorter; on a straight link the link's s and t
// (boxes beside each other: the lateral gap); on a run of lane sections the path that carries a
// point; over a crossing a reference point found only after the list is extended, a full list
// that takes no further path, a point crossed by five paths of the list; time headway and time
// to collision from the speeds along the measuring direction; the tracking distance signed for
// the tracking state; the closing-speed and displacement-sign tables; no allocation.
#include "driver/maneuver/Measures_Internal.h"

#include "core/rt/Log.h"
#include "driver/env/RouteUtils.h"
#include "vehicle/records/DriverRecords.h"
#include "road/Road.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

const char RingFile[] = VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring";
const char TooMany[] = "Distance along route might be false (too many possible paths)";

// An entity built by hand: one reference point code, its road-eval handles, its placements,
// an identity pose and a velocity.
struct tEnt {
    tMeasEntity e{};
    tEnt(tRoadInst *road, int code)
    {
        e.ObjId = -1;
        e.RefPnt = code;
        e.Envelope.Rot[0] = e.Envelope.Rot[4] = e.Envelope.Rot[8] = 1;
        e.Envelope.Radius = 2.5;
        for (auto &r : e.RefPnts) r.RoadEval = RoadNewRoadEval(road, 0, ROAD_EVAL_ALL, "RoadCOS");
        Measures_RefPointPathList_Create(&e.RefPntPathList);
    }
    ~tEnt()
    {
        for (auto &r : e.RefPnts) RoadDeleteRoadEval(r.RoadEval);
        Measures_RefPointPathList_Delete(&e.RefPntPathList);
    }
    void at(int code, const double p[3])
    {
        for (int i = 0; i < 3; i++) e.RefPnts[code].Pnt[i] = p[i];
    }
    void vel(double vx, double vy) { e.Vel[0] = vx, e.Vel[1] = vy, e.Vel[2] = 0; }
    const tMeasRefPntPath &placed(int code) const { return e.RefPntPathList[code]; }
};

// The road under test, bound to Env.Road, with the route list and the shared path list.
class RoadCOS : public ::testing::Test {
  protected:
    tRoadInst *saved = nullptr, *road = nullptr;
    std::unique_ptr<tTestRoad> built;
    tRoadEvalHdl routeEval = nullptr;
    int route = -1;

    void bind(tRoadInst *r, int routeObjId)
    {
        road = r;
        Env.Road = road;
        route = routeObjId;
        ASSERT_EQ(RU_PrepareRouteList(), 0);
        routeEval = RoadNewRoadEval(road, 0, ROAD_EVAL_ALL, "route");
        if (route >= 0) {
            ASSERT_EQ(RoadEvalSetRouteByObjId(routeEval, route, 1), 0);
        }
        ASSERT_EQ(Measures_pathlist_Create(), 0);
    }
    void useRing()
    {
        tRoadInst *r = RoadNew();
        ASSERT_EQ(RoadReadInfoFile(r, RingFile), 0);
        bind(r, RoadRouteGetObjIdByName(r, "Ring"));
    }
    void SetUp() override
    {
        saved = Env.Road;
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
    }
    // Frees the road, its route list and the shared path list.
    void release()
    {
        Measures_pathlist_Delete();
        RoadDeleteRoadEval(routeEval);
        routeEval = nullptr;
        RU_DeleteRouteList();
        Env.Road = saved;
        if (!built) RoadDelete(road);
        built.reset();
        road = nullptr;
    }
    void TearDown() override
    {
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});
        release();
        LogEmpty();
        LogCleanup();
        LogOutputHook = nullptr;
    }
    // The point at route s and t.
    void onRoute(double s, double t, double p[3]) const
    {
        tRoadRouteEvalIn in{s, t, 0, 0, 0};
        tRoadRouteEvalRes res{};
        ASSERT_EQ(RoadRouteEval(routeEval, nullptr, 0, &in, &res), 0);
        for (int i = 0; i < 3; i++) p[i] = res.xyz[i];
    }
    // The point at s and t of a road path.
    void onPath(int path, double s, double t, double p[3]) const
    {
        tRoadPathGeoEvalIn in{};
        in.s = s, in.t = t, in.pathObjId = path, in.nextPathObjId = -1;
        tRoadPathGeoEvalRes res{};
        ASSERT_EQ(RoadPathGeoEval(routeEval, nullptr, 0, &in, &res), 0);
        for (int i = 0; i < 3; i++) p[i] = res.xyz[i];
    }
    tMeasRequest req(int distType, int mode = MeasMode_Dist) const
    {
        return tMeasRequest{MeasFrame_Road, distType, mode, route, -1.0};
    }
};

double routeLength(int routeObjId)
{
    return RU_RouteInfo_Get_Length(RU_RouteInfoByObjID(routeObjId));
}

TEST_F(RoadCOS, RingDistanceIsTheDifferenceOfRouteS)
{
    useRing();
    const double L = routeLength(route);
    ASSERT_GT(L, 300.0);
    // Pairs of route s through the ring's curves (each link: 150 m straight, then a 90 degree
    // turn), on one link and on different links, the reference ahead and behind.
    const double cases[][2] = {{140, 290}, {230, 520}, {300, 160}, {600, 900}};
    for (const auto &c : cases) {
        tEnt trig(road, MeasRefPnt_CoM), ref(road, MeasRefPnt_CoM);
        double a[3], b[3];
        onRoute(c[0], 0, a);
        onRoute(c[1], 0, b);
        trig.at(MeasRefPnt_CoM, a);
        ref.at(MeasRefPnt_CoM, b);
        tMeasRequest r = req(MeasDist_Long);
        ASSERT_EQ(Measures_roadCOS_CalcMeasure(&r, -1, -1, &trig.e, &ref.e), 0) << c[0];
        EXPECT_NEAR(r.Result, c[1] - c[0], 0.01) << c[0] << " " << c[1];
        // The chord is clearly shorter than the way along the curved road.
        const double chord = std::hypot(b[0] - a[0], b[1] - a[1]);
        EXPECT_LT(chord, std::fabs(c[1] - c[0]) - 1.0) << c[0];
    }
}

TEST_F(RoadCOS, RingLoopGivesTheWayRoundWhenShorter)
{
    useRing();
    const double L = routeLength(route);
    // Near the loop start: one point just after it, one just before the end of the list.
    const double cases[][3] = {{5, L - 5, -10}, {L - 5, 5, 10}, {L - 8, L - 2, 6}};
    for (const auto &c : cases) {
        tEnt trig(road, MeasRefPnt_CoM), ref(road, MeasRefPnt_CoM);
        double a[3], b[3];
        onRoute(c[0], 0, a);
        onRoute(c[1], 0, b);
        trig.at(MeasRefPnt_CoM, a);
        ref.at(MeasRefPnt_CoM, b);
        tMeasRequest r = req(MeasDist_Long);
        ASSERT_EQ(Measures_roadCOS_CalcMeasure(&r, -1, -1, &trig.e, &ref.e), 0) << c[0];
        EXPECT_EQ(Measures_PathList->Closed, 1);
        EXPECT_NEAR(r.Result, c[2], 0.01) << c[0] << " " << c[1];
    }
}

TEST_F(RoadCOS, AnEvaluationAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is replaced (sanitizer)";
    useRing();
    tEnt trig(road, MeasRefPnt_FreeSpace), ref(road, MeasRefPnt_CoM);
    double p[3];
    for (int k = 0; k < 4; k++) {
        onRoute(100 + 4 * (k / 2), k % 2 ? -1 : 1, p);
        trig.at(MeasRefPnt_BoxFL + k, p);
    }
    onRoute(300, 0, p);
    ref.at(MeasRefPnt_CoM, p);
    trig.vel(10, 0);
    tMeasRequest r = req(MeasDist_Eucl, MeasMode_TTC);
    double speed = 0, dA[3], dB[3];
    int side = 0, flag = 0;
    Measures_roadCOS_CalcMeasure(&r, -1, -1, &trig.e, &ref.e); // the handles' first steps
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 10; i++) {
        r = req(MeasDist_Long);
        Measures_roadCOS_CalcMeasure(&r, -1, -1, &trig.e, &ref.e);
        r = req(MeasDist_Eucl, MeasMode_TTC);
        Measures_roadCOS_CalcMeasure(&r, -1, -1, &trig.e, &ref.e);
        Measures_roadCOS_CalcTrackingDist(&r, &speed, -1, -1, &trig.e, &ref.e, 0, nullptr,
                                          MeasTrack_Any, dA, dB, &side, &flag);
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    r = req(MeasDist_Long);
    ASSERT_EQ(Measures_roadCOS_CalcMeasure(&r, -1, -1, &trig.e, &ref.e), 0);
    EXPECT_NEAR(r.Result, 300 - 104, 0.01); // the box's front corners at route s 104
}

// A straight link of 100 m along x from the origin, one 3.5 m lane a side; the route along the
// right lane (side 1) or against s along the left one (side 0).
class RoadCOSStraight : public RoadCOS {
  protected:
    int link = -1;
    void make(int side)
    {
        built = std::make_unique<tTestRoad>();
        link = built->straight(0, 0, 0, 0, 100, {3.5}, {3.5});
        const int r = built->route(link, side);
        ASSERT_GE(r, 0);
        ASSERT_EQ(built->finish(), 0);
        bind(built->road, r);
    }
    // A box entity of length 4 and width 2 whose rear centre is at (x, y), heading along x.
    static void box(tEnt &e, double x, double y)
    {
        const double c[4][3] = {{x + 4, y + 1, 0}, {x + 4, y - 1, 0}, {x, y + 1, 0}, {x, y - 1, 0}};
        for (int k = 0; k < 4; k++) e.at(MeasRefPnt_BoxFL + k, c[k]);
    }
};

TEST_F(RoadCOSStraight, SameLanePathThirtyMetresApart)
{
    for (int side : {1, 0}) {
        make(side);
        // Along the route: x = s on the right lane, x = 100 - s on the left lane.
        const double cases[][3] = {{20, 50, 30}, {50, 20, -30}};
        for (const auto &c : cases) {
            tEnt trig(road, MeasRefPnt_CoM), ref(road, MeasRefPnt_CoM);
            double a[3], b[3];
            onRoute(c[0], 0, a);
            onRoute(c[1], 0, b);
            EXPECT_NEAR(a[0], side == 1 ? c[0] : 100 - c[0], 1e-6);
            trig.at(MeasRefPnt_CoM, a);
            ref.at(MeasRefPnt_CoM, b);
            tMeasRequest r = req(MeasDist_Long);
            ASSERT_EQ(Measures_roadCOS_CalcMeasure(&r, -1, -1, &trig.e, &ref.e), 0);
            EXPECT_NEAR(r.Result, c[2], 1e-6) << side << " " << c[0];
            EXPECT_EQ(Measures_PathList->CurLink, link);
        }
        release();
    }
}

TEST_F(RoadCOSStraight, BoxesBesideEachOtherGiveTheLateralGap)
{
    make(1);
    tEnt trig(road, MeasRefPnt_FreeSpace), ref(road, MeasRefPnt_FreeSpace);
    // Right lane centre y = -1.75, left lane centre y = 1.75: sides 3.5 - 2 = 1.5 m apart, the
    // reference 1 m ahead, so that the boxes overlap along the road.
    box(trig, 28, -1.75);
    box(ref, 29, 1.75);
    const double cases[][2] = {{MeasDist_Eucl, 1.5}, {MeasDist_Lat, 1.5}, {MeasDist_Long, 0}};
    for (const auto &c : cases) {
        tMeasRequest r = req(int(c[0]));
        ASSERT_EQ(Measures_roadCOS_CalcMeasure(&r, -1, -1, &trig.e, &ref.e), 0);
        EXPECT_NEAR(r.Result, c[1], 1e-6) << c[0];
    }
    // Overlapping boxes: 0 whatever the distance type.
    box(ref, 29, -0.75);
    for (int type : {MeasDist_Eucl, MeasDist_Lat, MeasDist_Long}) {
        tMeasRequest r = req(type);
        ASSERT_EQ(Measures_roadCOS_CalcMeasure(&r, -1, -1, &trig.e, &ref.e), 0);
        EXPECT_EQ(r.Result, 0.0) << type;
    }
    // One behind the other in the right lane: the gap between rear and front, 16 m.
    box(ref, 30, -1.75);
    box(trig, 10, -1.75);
    for (int type : {MeasDist_Eucl, MeasDist_Long}) {
        tMeasRequest r = req(type);
        ASSERT_EQ(Measures_roadCOS_CalcMeasure(&r, -1, -1, &trig.e, &ref.e), 0);
        EXPECT_NEAR(r.Result, 16, 1e-6) << type;
    }
}

TEST_F(RoadCOSStraight, TimeHeadwayNeedsTheTriggerDrivingTowardsTheReference)
{
    make(1);
    tEnt trig(road, MeasRefPnt_CoM), ref(road, MeasRefPnt_CoM);
    double a[3], b[3];
    onRoute(20, 0, a);
    onRoute(50, 0, b);
    trig.at(MeasRefPnt_CoM, a);
    ref.at(MeasRefPnt_CoM, b);
    // 30 m at 10 m/s towards the reference: 3 s; the reference's own speed does not count.
    trig.vel(10, 0);
    ref.vel(-7, 0);
    tMeasRequest r = req(MeasDist_Long, MeasMode_THW);
    ASSERT_EQ(Measures_roadCOS_CalcMeasure(&r, -1, -1, &trig.e, &ref.e), 0);
    EXPECT_NEAR(r.Result, 3.0, 1e-9);
    // Driving away, or standing: no time headway.
    for (double v : {-10.0, 0.0}) {
        trig.vel(v, 0);
        r = req(MeasDist_Long, MeasMode_THW);
        EXPECT_EQ(Measures_roadCOS_CalcMeasure(&r, -1, -1, &trig.e, &ref.e), -1) << v;
        EXPECT_EQ(r.Result, -1.0);
    }
}

TEST_F(RoadCOSStraight, TimeToCollisionFromTheClosingSpeed)
{
    make(1);
    tEnt trig(road, MeasRefPnt_CoM), ref(road, MeasRefPnt_CoM);
    double a[3], b[3];
    onRoute(20, 0, a);
    onRoute(50, 0, b);
    trig.at(MeasRefPnt_CoM, a);
    ref.at(MeasRefPnt_CoM, b);
    // Trigger and reference velocities along x (the route's direction), and the time to close
    // 30 m: catching up 30 / (15 - 5), head on 30 / (10 + 5); -1 when they do not close.
    const double cases[][3] = {{15, 5, 3}, {10, -5, 2}, {5, 15, -1}, {-5, 5, -1}, {5, 5, -1}};
    for (const auto &c : cases) {
        trig.vel(c[0], 0);
        ref.vel(c[1], 0);
        tMeasRequest r = req(MeasDist_Long, MeasMode_TTC);
        const int rc = Measures_roadCOS_CalcMeasure(&r, -1, -1, &trig.e, &ref.e);
        if (c[2] < 0) {
            EXPECT_EQ(rc, -1) << c[0] << " " << c[1];
        } else {
            ASSERT_EQ(rc, 0) << c[0] << " " << c[1];
            EXPECT_NEAR(r.Result, c[2], 1e-9);
        }
    }
    // The reference behind the trigger: the trigger reversing at 5 m/s and the reference
    // driving forward at 10 m/s close the 30 m in 2 s.
    trig.at(MeasRefPnt_CoM, b);
    ref.at(MeasRefPnt_CoM, a);
    trig.vel(-5, 0);
    ref.vel(10, 0);
    tMeasRequest r = req(MeasDist_Long, MeasMode_TTC);
    ASSERT_EQ(Measures_roadCOS_CalcMeasure(&r, -1, -1, &trig.e, &ref.e), 0);
    EXPECT_NEAR(r.Result, 2.0, 1e-9);
}

TEST_F(RoadCOSStraight, TrackingSignsTheDisplacementForTheState)
{
    make(1);
    tEnt trig(road, MeasRefPnt_CoM), ref(road, MeasRefPnt_CoM);
    double a[3], b[3];
    onRoute(20, 0, a);
    onRoute(50, 0, b);
    trig.at(MeasRefPnt_CoM, a);
    ref.at(MeasRefPnt_CoM, b);
    trig.vel(10, 0);
    ref.vel(5, 0);
    // The reference 30 m ahead, both heading along the route. State, mode, distance or time
    // gap, flag: measured for any side +30 (flag 1), time gap over the trigger's 10 m/s; for
    // the leading side -30 (flag 0), time gap over the reference's 5 m/s.
    const double cases[][5] = {{MeasTrack_Any, MeasMode_Dist, 30, 1, 0},
                               {MeasTrack_Leading, MeasMode_Dist, -30, 0, 0},
                               {MeasTrack_Any, MeasMode_THW, 3, 1, 10},
                               {MeasTrack_Leading, MeasMode_THW, -6, 0, 5}};
    for (const auto &c : cases) {
        tMeasRequest r = req(MeasDist_Long, int(c[1]));
        double speed = 0, dA[3] = {}, dB[3] = {};
        int side = -1, flag = -1;
        ASSERT_EQ(Measures_roadCOS_CalcTrackingDist(&r, &speed, -1, -1, &trig.e, &ref.e, 0, nullptr,
                                                    int(c[0]), dA, dB, &side, &flag),
                  0);
        EXPECT_NEAR(r.Result, c[2], 1e-6) << c[0] << " " << c[1];
        EXPECT_EQ(flag, int(c[3]));
        EXPECT_EQ(side, int(c[3]));
        if (int(c[1]) == MeasMode_THW) {
            EXPECT_NEAR(speed, c[4], 1e-9);
        }
        EXPECT_NEAR(dA[0], 1, 1e-9);
        EXPECT_NEAR(dB[0], 1, 1e-9);
    }
    // The reference turned round (x axis against the road): the displacement is reversed first.
    ref.e.Envelope.Rot[0] = ref.e.Envelope.Rot[4] = -1;
    tMeasRequest r = req(MeasDist_Long);
    double speed = 0, dA[3], dB[3];
    int side = -1, flag = -1;
    ASSERT_EQ(Measures_roadCOS_CalcTrackingDist(&r, &speed, -1, -1, &trig.e, &ref.e, 0, nullptr,
                                                MeasTrack_Any, dA, dB, &side, &flag),
              0);
    EXPECT_NEAR(r.Result, 30, 1e-6); // d = -30 for any side: +30, flag 0
    EXPECT_EQ(flag, 0);
    // Beside each other, lateral: the reference 3.5 m to the left, directions the lateral ones.
    ref.e.Envelope.Rot[0] = ref.e.Envelope.Rot[4] = 1;
    onRoute(20, 3.5, b);
    ref.at(MeasRefPnt_CoM, b);
    r = req(MeasDist_Lat);
    ASSERT_EQ(Measures_roadCOS_CalcTrackingDist(&r, &speed, -1, -1, &trig.e, &ref.e, 0, nullptr,
                                                MeasTrack_Left, dA, dB, &side, &flag),
              0);
    EXPECT_NEAR(r.Result, -3.5, 1e-6);
    EXPECT_NEAR(dA[1], 1, 1e-9);
    EXPECT_NEAR(dB[1], 1, 1e-9);
}

TEST(RoadCOSTables, ClosingSpeed)
{
    // vA, vB, closing speed, result.
    const double cases[][4] = {{10, 4, 6, 0},    {4, 10, -6, 0},   {10, -4, 14, 0}, {-4, -10, 6, 0},
                               {-10, -4, -6, 0}, {-4, 10, 14, -1}, {0, 0, 0, 0}};
    for (const auto &c : cases) {
        double out = 99;
        EXPECT_EQ(Measures_relVel_Calc(c[0], c[1], &out), int(c[3])) << c[0] << " " << c[1];
        EXPECT_DOUBLE_EQ(out, c[2]) << c[0] << " " << c[1];
    }
}

TEST(RoadCOSTables, DisplacementSign)
{
    // d, tracking state, signed displacement, side flag (= flag = result).
    const double cases[][4] = {{3, MeasTrack_Any, 3, 1},     {3, MeasTrack_Trailing, 3, 1},
                               {3, MeasTrack_Right, 3, 1},   {3, MeasTrack_Leading, -3, 0},
                               {3, MeasTrack_Left, -3, 0},   {3, 7, -3, 0},
                               {0, MeasTrack_Leading, 0, 0}, {0, MeasTrack_Any, 0, 1},
                               {-3, MeasTrack_Any, 3, 0},    {-3, MeasTrack_Leading, 3, 0},
                               {-3, MeasTrack_Left, 3, 0},   {-3, MeasTrack_Trailing, -3, 1},
                               {-3, MeasTrack_Right, -3, 1}, {-3, 7, -3, 1}};
    for (const auto &c : cases) {
        double out = 99;
        int side = -5, flag = -5;
        EXPECT_EQ(Measures_RefPnt_GetDisplacementSign(c[0], int(c[1]), &out, &side, &flag),
                  int(c[3]))
            << c[0] << " " << c[1];
        EXPECT_DOUBLE_EQ(out, c[2]) << c[0] << " " << c[1];
        EXPECT_EQ(side, int(c[3]));
        EXPECT_EQ(flag, int(c[3]));
    }
}

TEST_F(RoadCOSStraight, RefusedRequestsAndTheAbsentSharedList)
{
    make(1);
    tEnt trig(road, MeasRefPnt_CoM), ref(road, MeasRefPnt_CoM);
    double a[3], b[3];
    onRoute(20, 0, a);
    onRoute(50, 0, b);
    trig.at(MeasRefPnt_CoM, a);
    ref.at(MeasRefPnt_CoM, b);
    // A distance type or mode that does not exist, an entity without placements: refused.
    for (const auto &[type, mode] : {std::pair{3, 0}, std::pair{-1, 0}, std::pair{0, 3}}) {
        tMeasRequest bad = req(type, mode);
        EXPECT_EQ(Measures_roadCOS_CalcMeasure(&bad, -1, -1, &trig.e, &ref.e), -1)
            << type << " " << mode;
        EXPECT_EQ(bad.Result, -1.0);
    }
    tMeasRequest r0 = req(MeasDist_Long);
    tMeasRefPntPath *keep = ref.e.RefPntPathList;
    ref.e.RefPntPathList = nullptr;
    EXPECT_EQ(Measures_roadCOS_CalcMeasure(&r0, -1, -1, &trig.e, &ref.e), -1);
    ref.e.RefPntPathList = keep;
    Measures_pathlist_Delete();
    ASSERT_EQ(Measures_PathList, nullptr);
    tMeasRequest r = req(MeasDist_Long);
    EXPECT_EQ(Measures_roadCOS_CalcMeasure(&r, -1, -1, &trig.e, &ref.e), -1);
    double speed = 0, dA[3], dB[3];
    int side = 0, flag = 0;
    EXPECT_EQ(Measures_roadCOS_CalcTrackingDist(&r, &speed, -1, -1, &trig.e, &ref.e, 0, nullptr,
                                                MeasTrack_Any, dA, dB, &side, &flag),
              -1);
    EXPECT_EQ(r.Result, -1.0);
    // Created again it serves again; with two users it stays until the last has gone, so that
    // one freed expression does not leave the others failing.
    ASSERT_EQ(Measures_pathlist_Create(), 0);
    ASSERT_EQ(Measures_pathlist_Create(), 0);
    Measures_pathlist_Delete();
    ASSERT_NE(Measures_PathList, nullptr);
    ASSERT_EQ(Measures_roadCOS_CalcMeasure(&r, -1, -1, &trig.e, &ref.e), 0);
    EXPECT_NEAR(r.Result, 30, 1e-6);
}

// The Standard crossing of the test road at the origin, links 50 m long to each side; the route
// of only the west link's eastbound lane, ending at the crossing.
class RoadCOSCrossing : public RoadCOS {
  protected:
    int junc = -1, west = -1;
    void SetUp() override
    {
        RoadCOS::SetUp();
        built = std::make_unique<tTestRoad>();
        ASSERT_GE(built->planeCrossingRoute(&junc), 0);
        int *ids = nullptr;
        ASSERT_GT(RoadGetLinkObjIds(built->road, &ids), 0);
        const int westLink = ids[0]; // the first link laid out
        free(ids);
        west = built->lanePath(westLink, 1);
        const int r = built->routeOf({west});
        ASSERT_GE(r, 0);
        ASSERT_EQ(built->finish(), 0);
        bind(built->road, r);
        const tRoadPath *w = RoadGetRoadPathByObjId(road, west);
        ASSERT_NE(w, nullptr);
        ASSERT_NEAR(w->posStart[0], -60, 1e-6);
        ASSERT_NEAR(w->posEnd[0], -10, 1e-6);
    }
};

TEST_F(RoadCOSCrossing, ReferenceFoundOnThePathAfterTheRouteOnceExtended)
{
    const tRoadPath *w = RoadGetRoadPathByObjId(road, west);
    // The longest path leaving the route's last path at its end is the one the list takes.
    const tRoadPath *next = nullptr;
    for (int i = 0; i < w->outList.count; i++)
        if (!next || w->outList.entries[i].path->length > next->length)
            next = w->outList.entries[i].path;
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(next->rootObjId, junc);
    tEnt trig(road, MeasRefPnt_CoM), ref(road, MeasRefPnt_CoM);
    double a[3], b[3];
    onPath(west, 20, 0, a);
    onPath(next->objId, 5, 0, b);
    trig.at(MeasRefPnt_CoM, a);
    ref.at(MeasRefPnt_CoM, b);
    tMeasRequest r = req(MeasDist_Long);
    ASSERT_EQ(Measures_roadCOS_CalcMeasure(&r, -1, -1, &trig.e, &ref.e), 0);
    // The rest of the west path, then 5 m into the junction path.
    EXPECT_NEAR(r.Result, w->length - 20 + 5, 0.01);
    ASSERT_EQ(Measures_PathList->n, 2);
    EXPECT_EQ(Measures_PathList->Path[0], w);
    EXPECT_EQ(Measures_PathList->Path[1], next);
    EXPECT_EQ(ref.placed(MeasRefPnt_CoM).PathObjId[0], next->objId);
}

TEST_F(RoadCOSCrossing, WithoutRouteTheListIsSearched)
{
    // From the west link's eastbound lane straight over the crossing into the east link's:
    // x -40 to x 20 along the 1 % slope, 60 m.
    int east = -1;
    const tRoadPath *w = RoadGetRoadPathByObjId(road, west);
    for (int i = 0; i < w->outList.count; i++) {
        const tRoadPath *p = w->outList.entries[i].path;
        if (std::fabs(p->posEnd[0] - 10) < 1e-6 && std::fabs(p->posEnd[1] + 1.75) < 1e-6 &&
            p->outList.count > 0)
            east = p->outList.entries[0].path->objId;
    }
    ASSERT_GE(east, 0);
    tEnt trig(road, MeasRefPnt_CoM), ref(road, MeasRefPnt_CoM);
    double a[3], b[3];
    onPath(west, 20, 0, a);
    onPath(east, 10, 0, b);
    ASSERT_NEAR(a[0], -40, 1e-3);
    ASSERT_NEAR(b[0], 20, 1e-3);
    trig.at(MeasRefPnt_CoM, a);
    ref.at(MeasRefPnt_CoM, b);
    tMeasRequest r = req(MeasDist_Long);
    r.RouteObjId = -1;
    ASSERT_EQ(Measures_roadCOS_CalcMeasure(&r, west, east, &trig.e, &ref.e), 0);
    EXPECT_NEAR(r.Result, 60 * std::sqrt(1 + 1e-4), 0.01);
    ASSERT_EQ(Measures_PathList->n, 3);
    EXPECT_EQ(Measures_PathList->Path[0], w);
    EXPECT_EQ(Measures_PathList->Path[2]->objId, east);
    EXPECT_EQ(Measures_PathList->Closed, 0);
    EXPECT_EQ(Measures_PathList->LoopStart, -1);
    // Tracking with the entity's own list of the west path only: the longitudinal distance
    // fails, the lateral one searches the list afresh (the reference 0.5 m left of its lane).
    onPath(east, 10, 0.5, b);
    ref.at(MeasRefPnt_CoM, b);
    double speed = 0, dA[3], dB[3];
    int side = -1, flag = -1;
    for (int type : {MeasDist_Long, MeasDist_Lat}) {
        r = req(type);
        r.RouteObjId = -1;
        const int rc = Measures_roadCOS_CalcTrackingDist(
            &r, &speed, west, east, &trig.e, &ref.e, 1, &west, MeasTrack_Any, dA, dB, &side, &flag);
        EXPECT_EQ(rc, type == MeasDist_Lat ? 0 : -1) << type;
    }
    EXPECT_NEAR(r.Result, 0.5, 1e-6);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(Measures_PathList->n, 3);
}

TEST_F(RoadCOSCrossing, FivePathsOverAPointGiveFourCandidatesAndOneWarning)
{
    // Five paths of the crossing in the list behind the west path; the reference at the
    // crossing's centre, which each of them is asked about.
    const tRoadPath *w = RoadGetRoadPathByObjId(road, west);
    std::vector<int> ids{west};
    for (int i = 0; i < w->outList.count && ids.size() < 6; i++)
        ids.push_back(w->outList.entries[i].path->objId);
    const tRoadPath *over = nullptr;
    for (int i = 0; i < w->outList.count; i++) {
        const tRoadPath *p = w->outList.entries[i].path;
        if (std::fabs(p->posEnd[0] - 10) < 1e-6) over = p;
    }
    ASSERT_NE(over, nullptr);
    // Further paths of the crossing up to five.
    int *all = nullptr;
    const int n = RoadGetPathObjIds(road, junc, 0, &all);
    for (int k = 0; k < n && ids.size() < 6; k++) {
        const tRoadPath *p = RoadGetRoadPathByObjId(road, all[k]);
        bool have = false;
        for (int id : ids) have = have || id == all[k];
        if (p && !have && p->rootObjId == junc) ids.push_back(all[k]);
    }
    free(all);
    ASSERT_EQ(ids.size(), 6u);
    tEnt trig(road, MeasRefPnt_CoM), ref(road, MeasRefPnt_CoM);
    double a[3], b[3];
    onPath(west, 20, 0, a);
    onPath(over->objId, over->length / 2, 0, b);
    trig.at(MeasRefPnt_CoM, a);
    ref.at(MeasRefPnt_CoM, b);
    tMeasRequest r = req(MeasDist_Long);
    r.RouteObjId = -1;
    double speed = 0, dA[3], dB[3];
    int side = 0, flag = 0;
    ASSERT_EQ(Measures_roadCOS_CalcTrackingDist(&r, &speed, west, -1, &trig.e, &ref.e,
                                                int(ids.size()), ids.data(), MeasTrack_Any, dA, dB,
                                                &side, &flag),
              0);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false), std::vector<std::string>{TooMany});
    EXPECT_EQ(ref.placed(MeasRefPnt_CoM).nCand, 4);
    EXPECT_EQ(trig.placed(MeasRefPnt_CoM).nCand, 1);
    for (int c = 0; c < 4; c++) EXPECT_EQ(ref.placed(MeasRefPnt_CoM).PathObjId[c], ids[1 + c]);
}

// The west link cut into five lane sections of 10 m: the route runs over their five lane paths
// and straight over the crossing, so that the points on the west link are placed on the one of
// the five paths that carries them.
TEST_F(RoadCOS, PointOnARunOfPathsOfOneLink)
{
    built = std::make_unique<tTestRoad>();
    tTestRoad &t = *built;
    int junc = -1, *links = nullptr;
    ASSERT_GE(t.planeCrossingRoute(&junc), 0);
    ASSERT_GT(RoadGetLinkObjIds(t.road, &links), 0);
    const int westLink = links[0];
    free(links);
    ASSERT_EQ(t.sectionsEvery(westLink, 10, 4), 0);
    ASSERT_EQ(roadUpdate(t.road, 20), 0);
    std::vector<int> paths = t.sectionLanePaths(westLink, 1);
    ASSERT_EQ(paths.size(), 5u);
    const tRoadPath *last = RoadGetRoadPathByObjId(t.road, paths.back());
    ASSERT_NE(last, nullptr);
    for (int i = 0; i < last->outList.count && paths.size() < 6; i++) {
        const tRoadPath *p = last->outList.entries[i].path;
        if (std::fabs(p->posEnd[0] - 10) < 1e-6 && std::fabs(p->posEnd[1] + 1.75) < 1e-6)
            paths.push_back(p->objId);
    }
    ASSERT_EQ(paths.size(), 6u);
    const int route = t.routeOf(paths);
    ASSERT_GE(route, 0);
    ASSERT_EQ(t.finish(), 0);
    bind(t.road, route);
    {
        tEnt trig(t.road, MeasRefPnt_CoM), ref(t.road, MeasRefPnt_CoM);
        // Lane centre y = -1.75 on the west link (x -60 .. -10, on a gentle slope).
        const double x[][2] = {{-55, -15}, {-42, -33}, {-15, -55}};
        for (const auto &c : x) {
            const double a[3] = {c[0], -1.75, tTestRoad::plane(c[0], -1.75)};
            const double b[3] = {c[1], -1.75, tTestRoad::plane(c[1], -1.75)};
            trig.at(MeasRefPnt_CoM, a);
            ref.at(MeasRefPnt_CoM, b);
            tMeasRequest r{MeasFrame_Road, MeasDist_Long, MeasMode_Dist, route, -1.0};
            ASSERT_EQ(Measures_roadCOS_CalcMeasure(&r, -1, -1, &trig.e, &ref.e), 0) << c[0];
            // Along the slope of 1 % the way is longer than dx by the factor sqrt(1 + 0.01^2).
            EXPECT_NEAR(r.Result, (c[1] - c[0]) * std::sqrt(1 + 1e-4), 0.01) << c[0];
            EXPECT_EQ(trig.placed(MeasRefPnt_CoM).nCand, 1);
            EXPECT_EQ(trig.placed(MeasRefPnt_CoM).PathObjId[0], paths[int((c[0] + 60) / 10)]);
        }
    }
}

// The west link cut into 100 lane sections of 0.5 m, the reference 3 m into the crossing's path
// behind them: a route over the last 98 of their lane paths takes the path before and the
// crossing's path behind when extended; one over all 100 fills the list, which then takes no
// further path, and the reference stays off the list.
TEST_F(RoadCOS, AFullListTakesNoFurtherPath)
{
    built = std::make_unique<tTestRoad>();
    tTestRoad &t = *built;
    int junc = -1, *links = nullptr;
    ASSERT_GE(t.planeCrossingRoute(&junc), 0);
    ASSERT_GT(RoadGetLinkObjIds(t.road, &links), 0);
    const int westLink = links[0];
    free(links);
    ASSERT_EQ(t.sectionsEvery(westLink, 0.5, 99), 0);
    ASSERT_EQ(roadUpdate(t.road, 20), 0);
    const std::vector<int> paths = t.sectionLanePaths(westLink, 1);
    ASSERT_EQ(paths.size(), 100u);
    const int full = t.routeOf(paths);
    const int part = t.routeOf({paths.begin() + 2, paths.end()});
    ASSERT_GE(full, 0);
    ASSERT_GE(part, 0);
    ASSERT_EQ(t.finish(), 0);
    bind(t.road, part);
    {
        const tRoadPath *last = RoadGetRoadPathByObjId(t.road, paths.back());
        ASSERT_NE(last, nullptr);
        const tRoadPath *over = nullptr;
        for (int i = 0; i < last->outList.count; i++)
            if (!over || last->outList.entries[i].path->length > over->length)
                over = last->outList.entries[i].path;
        ASSERT_NE(over, nullptr);
        tEnt trig(t.road, MeasRefPnt_CoM), ref(t.road, MeasRefPnt_CoM);
        const double a[3] = {-54.75, -1.75, tTestRoad::plane(-54.75, -1.75)}; // section 10
        trig.at(MeasRefPnt_CoM, a);
        tRoadPathGeoEvalIn in{};
        in.s = 3, in.pathObjId = over->objId, in.nextPathObjId = -1;
        tRoadPathGeoEvalRes res{};
        ASSERT_EQ(RoadPathGeoEval(ref.e.RefPnts[0].RoadEval, nullptr, 0, &in, &res), 0);
        ref.at(MeasRefPnt_CoM, res.xyz);
        tMeasRequest r{MeasFrame_Road, MeasDist_Long, MeasMode_Dist, part, -1.0};
        ASSERT_EQ(Measures_roadCOS_CalcMeasure(&r, -1, -1, &trig.e, &ref.e), 0);
        // 44.75 m to the link end up the 1 % slope, then 3 m into the crossing's path.
        EXPECT_NEAR(r.Result, 44.75 * std::sqrt(1 + 1e-4) + 3, 0.01);
        EXPECT_EQ(Measures_PathList->n, 100);
        EXPECT_EQ(Measures_PathList->Path[0]->objId, paths[1]);
        EXPECT_EQ(Measures_PathList->Path[99], over);
        r = tMeasRequest{MeasFrame_Road, MeasDist_Long, MeasMode_Dist, full, -1.0};
        EXPECT_EQ(Measures_roadCOS_CalcMeasure(&r, -1, -1, &trig.e, &ref.e), -1);
        EXPECT_EQ(r.Result, -1.0);
        EXPECT_EQ(Measures_PathList->n, 100);
        EXPECT_EQ(Measures_PathList->Path[99]->objId, paths.back());
        EXPECT_EQ(ref.placed(MeasRefPnt_CoM).State, MeasPlace_NotOnList);
    }
}

} // namespace
