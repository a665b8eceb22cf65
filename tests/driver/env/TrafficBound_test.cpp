// Tests of the bounds beyond their placement: the copy of a bound by object id, the path
// entries each point keeps, the faces and corners a sensor sees of a box, worked out by hand
// for a 4 m x 2 m box along x with its rear face at x = 0, and a bound point's position on the
// lane paths of a straight link with two lane sections, its cache and its extrapolation, and on
// the paths across a crossing.
#include "driver/env/TrafficObj.h"

#include "core/num/ObjectId.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "road/eval/RoadEval.h"
#include "road/eval/RoadBuilder.h"
#include "road/network/RoadPath.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/road/RoadNetFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

struct BoundDel {
    void operator()(tBound *b) const { Bound_Delete(b); }
};
using BoundPtr = std::unique_ptr<tBound, BoundDel>;
struct OptDel {
    void operator()(tBoundEdgeDetect *o) const { Bound_EdgeDetect_Delete(o); }
};
using OptPtr = std::unique_ptr<tBoundEdgeDetect, OptDel>;

class TrafficBoundTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        savedModule = traffic;
        savedTestRun = SimCore.TestRunInf;
        savedSimParam = SimCore.SimParam;
        traffic = {};
        SimCore.TestRunInf = nullptr;
        SimCore.SimParam = nullptr;
    }
    void TearDown() override
    {
        traffic = savedModule;
        SimCore.TestRunInf = savedTestRun;
        SimCore.SimParam = savedSimParam;
        InfoDelete(testRun);
        InfoDelete(simParam);
    }
    static tInfo *read(const std::string &text)
    {
        tInfo *inf = InfoNew();
        tInfoError *errs = nullptr;
        EXPECT_EQ(InfoReadMem(&errs, inf, text.c_str(), static_cast<int>(text.size())), 0) << text;
        return inf;
    }
    // A box of length x 2 m along x, its rear face middle at the origin (placed before the
    // simulation runs, so that standing still does not keep it where it was).
    static BoundPtr box(double length)
    {
        BoundPtr b(Bound_New(ObjId_TrafficBase, nullptr, 0, length, 2, 1.5, 0, 0, 0, "T", 1));
        const double t[3] = {0, 0, 0}, v[3] = {0, 0, 0}, rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        const double dir[2] = {1, 0};
        SimCore.State = SCState_Idle;
        Bound_Calc(b.get(), t, v, rot, dir, v, 0);
        return b;
    }

    tInfo *testRun = nullptr, *simParam = nullptr;

  private:
    tTrafficModule savedModule{};
    tInfo *savedTestRun = nullptr, *savedSimParam = nullptr;
};

TEST_F(TrafficBoundTest, PathEntriesPerPointFromTheTestRun)
{
    const BoundPtr b(Bound_New(1, nullptr, 0, 4, 2, 1.5, 0, 0, 0, "T", 1));
    EXPECT_EQ(b->nPathMax, 10);
    testRun = read("Traffic.BoundPntOnPath.nPathMax = 3\n");
    SimCore.TestRunInf = testRun;
    const BoundPtr c(Bound_New(1, nullptr, 0, 4, 2, 1.5, 0, 0, 0, "T", 1));
    EXPECT_EQ(c->nPathMax, 3);
    for (const tBoundPntCache &k : c->Cache) {
        EXPECT_NE(k.Path, nullptr);
        EXPECT_EQ(k.Valid, 0);
        EXPECT_EQ(k.nPath, 0);
    }
    EXPECT_EQ(c->Pnt[0].RE, nullptr) << "no road, no road evaluation";
}

TEST_F(TrafficBoundTest, CopyOfTheHeaderAndPointsByObjId)
{
    BoundPtr ego = box(4.5);
    ego->ObjId = Vhcl_No2ObjId(0);
    ego->Cache[0].Valid = 1;
    traffic.Ego.Bound = ego.get();
    tBound out{};
    out.ObjId = Vhcl_No2ObjId(0);
    ASSERT_EQ(Bound_GetInfoByObjId(&out), 0);
    EXPECT_EQ(out.Length, 4.5);
    EXPECT_EQ(out.Pnt[2].Pos[0], 4.5);
    EXPECT_EQ(out.Pnt[2].Pos[1], 1);
    EXPECT_EQ(out.Cache[0].Valid, 0) << "the caches stay the entity's";
    EXPECT_EQ(Bound_GetInfoHandleByObjId(Vhcl_No2ObjId(0)), ego.get());
    out.ObjId = Tr_No2ObjId(0);
    EXPECT_EQ(Bound_GetInfoByObjId(&out), -1);
    EXPECT_EQ(Bound_GetInfoByObjId(nullptr), -1);
}

TEST_F(TrafficBoundTest, EdgeDetectOptionsFromSimParamsThenTestRun)
{
    OptPtr def(Bound_EdgeDetect_New("Traffic"));
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->Active, 1);
    EXPECT_NEAR(def->TanAspect, std::tan(20 * M_PI / 180), 1e-15);
    EXPECT_NEAR(def->TanAspect90, std::tan(70 * M_PI / 180), 1e-12);
    EXPECT_NEAR(def->Dim2DistRatio2, 0.0025, 1e-15);

    simParam = read("Traffic.EdgeDetectOpt.AspectAngle = 45\nTraffic.EdgeDetectOpt.Active = 0\n");
    testRun = read("Traffic.EdgeDetectOpt.Active = 1\nTraffic.EdgeDetectOpt.Dim2DistRatio = 0.1\n"
                   "Sensor.EdgeDetectOpt.Active = 0\n");
    SimCore.SimParam = simParam;
    SimCore.TestRunInf = testRun;
    OptPtr o(Bound_EdgeDetect_New("Traffic"));
    EXPECT_EQ(o->Active, 1);
    EXPECT_NEAR(o->TanAspect, 1, 1e-15);
    EXPECT_NEAR(o->TanAspect90, 1, 1e-15);
    EXPECT_NEAR(o->Dim2DistRatio2, 0.01, 1e-15);
    OptPtr s(Bound_EdgeDetect_New("Sensor"));
    EXPECT_EQ(s->Active, 0);
    Bound_EdgeDetect_Delete(nullptr);
}

TEST_F(TrafficBoundTest, VisibleCornersOfAFourPointBox)
{
    // corners 0 (0,-1), 1 (0,1), 2 (4,1), 3 (4,-1); aspect 20 deg: tan 20 = 0.364, tan 70 = 2.75
    const BoundPtr b = box(4);
    OptPtr on(Bound_EdgeDetect_New("Traffic"));
    tBoundEdgeDetect off = *on;
    off.Active = 0;
    const struct {
        const char *what;
        double x, y;
        int active[4], plain[4];
    } cases[] = {
        {"ahead: the front face alone", 10, 0, {0, 0, 1, 1}, {0, 0, 1, 1}},
        // r from corner 2 = (6, 4): 4 / 6 between tan 20 and tan 70, 16 / 52 >= 0.05^2
        {"front and left well seen", 10, 5, {0, 1, 2, 1}, {0, 1, 2, 1}},
        // r = (6, 0.5): 0.5 / 6 < tan 20, the left face too flat: its far corner 1 dropped
        {"left face seen flat", 10, 1.5, {0, 0, 2, 1}, {0, 1, 2, 1}},
        // r = (0.5, 9): 9 / 0.5 > tan 70, the front face too flat: its far corner 3 dropped
        {"front face seen flat", 4.5, 10, {0, 1, 2, 0}, {0, 1, 2, 1}},
        // r = (3996, 2999): 16 / |r|^2 below 0.05^2, the corner itself is dropped
        {"far away", 4000, 3000, {0, 1, 0, 1}, {0, 1, 2, 1}},
        // in the left face's plane: it counts as seen; r = (6, 0) makes it flat
        {"in the left face's plane", 10, 1, {0, 0, 2, 1}, {0, 1, 2, 1}},
        // behind on the right: rear (corners 0, 1) and right (3, 0); corner 0 examined with
        // r = (-6, -3): den 6 along -x, num 3 along -y, 0.5 within the range
        {"behind right", -6, -4, {2, 1, 0, 1}, {2, 1, 0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const double pos[3] = {c.x, c.y, 0.7};
        int vis[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(Bound_EdgeDetect_Eval(on.get(), pos, b.get(), vis), 0);
        for (int k = 0; k < 4; k++) EXPECT_EQ(vis[k], c.active[k]) << k;
        EXPECT_EQ(vis[4], 0);
        EXPECT_EQ(vis[5], 0);
        EXPECT_EQ(Bound_EdgeDetect_Eval(&off, pos, b.get(), vis), 0);
        for (int k = 0; k < 4; k++) EXPECT_EQ(vis[k], c.plain[k]) << k;
    }
}

TEST_F(TrafficBoundTest, SixPointBoxSkipsTheAspectTest)
{
    // 6 m: the middle points take the flags of the rear left and the front right corner
    const BoundPtr b = box(6);
    ASSERT_EQ(b->nPoints, 6);
    OptPtr on(Bound_EdgeDetect_New("Traffic"));
    const double pos[3] = {12, 1.5, 0}; // the left face seen flat, yet kept
    int vis[6] = {};
    EXPECT_EQ(Bound_EdgeDetect_Eval(on.get(), pos, b.get(), vis), 0);
    const int want[6] = {0, 1, 2, 1, 1, 1};
    for (int k = 0; k < 6; k++) EXPECT_EQ(vis[k], want[k]) << k;
}

// ---- points on paths ----

// A 100 m link along x with lane sections at 0 and 50 m, each with one left lane and two
// right lanes of 3.5 m: right lane 0's middle at t = -1.75, right lane 1's at -5.25, the left
// lane's at 1.75 (its path runs against s). A 4 m box in right lane 0, its rear at x = 10.
class BoundOnPathTest : public RoadNetTest {
  protected:
    void SetUp() override
    {
        RoadNetTest::SetUp();
        savedTime = SimCore.Time;
        savedState = SimCore.State;
        savedTestRun = SimCore.TestRunInf;
        SimCore.TestRunInf = nullptr;
        SimCore.Time = 0;
        SimCore.State = SCState_StartLastCycle; // placed although standing
        const int link = straightLink(100);
        ls[0] = section(link, 0, {3.5}, {3.5, 3.5});
        ls[1] = section(link, 50, {3.5}, {3.5, 3.5});
        ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
        right0 = lanePathOfLS(ls[0], 1, 0);
        right1 = lanePathOfLS(ls[0], 1, 1);
        left0 = lanePathOfLS(ls[0], 0, 0);
        right0Next = lanePathOfLS(ls[1], 1, 0);
        ASSERT_GE(right0, 0);
        ASSERT_GE(right1, 0);
        ASSERT_GE(left0, 0);
        ASSERT_GE(right0Next, 0);
        bound.reset(Bound_New(ObjId_TrafficBase, road, 0, 4, 2, 1.5, 0, 0, 0, "T", 1));
        ASSERT_NE(bound, nullptr);
        priv.Bound = bound.get();
        place(10, 0);
        SimCore.State = SCState_Simulate;
    }
    void TearDown() override
    {
        bound.reset();
        SimCore.Time = savedTime;
        SimCore.State = savedState;
        SimCore.TestRunInf = savedTestRun;
        RoadNetTest::TearDown();
    }
    // The box's rear middle at (x, -1.75), heading along x at speed v.
    void place(double x, double v)
    {
        const double t[3] = {x, -1.75, 0}, vel[3] = {v, 0, 0}, w[3] = {0, 0, 0};
        const double rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, dir[2] = {1, 0};
        Bound_Calc(bound.get(), t, vel, rot, dir, w, v);
    }
    // Point 2 (front left, at x + 4, t = -0.75) on the paths.
    int query(int path1, int path2 = -1, int iPnt = 2, double reEval = 0.1)
    {
        q = {};
        q.ObjId = ObjId_TrafficBase;
        q.iPnt = iPnt;
        q.PathObjId1 = path1;
        q.PathObjId2 = path2;
        q.ReEvalDist = reEval;
        return bound_GetPntInfo_REonPath(&q, &priv);
    }

    int ls[2] = {-1, -1};
    int right0 = -1, right1 = -1, left0 = -1, right0Next = -1;
    std::unique_ptr<tBound, BoundDel> bound;
    tTrafficObjPriv priv{};
    tBoundPntInfo q{};

  private:
    double savedTime = 0;
    int savedState = 0;
    tInfo *savedTestRun = nullptr;
};

TEST_F(BoundOnPathTest, PointOnItsLanePath)
{
    ASSERT_EQ(query(right0), 0);
    EXPECT_EQ(q.PathObjId, right0);
    EXPECT_EQ(q.PathKind, 1003);
    EXPECT_EQ(q.LaneObjId, RoadGetParentObjectId(road, right0, nullptr));
    EXPECT_EQ(q.Res[0], 1);
    EXPECT_NEAR(q.s, 14, 1e-6);
    EXPECT_NEAR(q.sExtrapol, 14, 1e-6);
    EXPECT_NEAR(q.t, 1.0, 1e-6) << "0.75 m from the reference line, 1 m left of the lane's middle";
    EXPECT_NEAR(q.sDir[0], 1, 1e-9);
    EXPECT_NEAR(q.tDir[1], 1, 1e-9);
    const tBoundPntCache &c = bound->Cache[2];
    EXPECT_EQ(c.Valid, 1);
    EXPECT_EQ(c.nPath, 1);
    EXPECT_EQ(c.LSObjId, ls[0]);
    // The rear left point, 4 m behind, on the same path.
    ASSERT_EQ(query(right0, -1, 1), 0);
    EXPECT_NEAR(q.s, 10, 1e-6);
}

TEST_F(BoundOnPathTest, NeighbourLanesFromTheStoredEntry)
{
    ASSERT_EQ(query(right0), 0);
    // right lane 1 runs the same way: t from its middle at -5.25, s as on lane 0
    ASSERT_EQ(query(right1), 0);
    EXPECT_EQ(q.PathObjId, right1);
    EXPECT_EQ(q.PathKind, 1003);
    EXPECT_EQ(q.Res[0], 1);
    EXPECT_EQ(q.Res[1], 0);
    EXPECT_NEAR(q.s, 14, 1e-6);
    EXPECT_NEAR(q.t, -0.75 + 5.25, 1e-6);
    // the left lane runs against s: s from its end (the section is 50 m long), t mirrored
    ASSERT_EQ(query(left0), 0);
    EXPECT_EQ(q.PathObjId, left0);
    EXPECT_NEAR(q.s, 50 - 14, 1e-6);
    EXPECT_NEAR(q.t, 1.75 + 0.75, 1e-6);
    EXPECT_NEAR(q.sDir[0], -1, 1e-9);
    EXPECT_EQ(bound->Cache[2].nPath, 1) << "derived without a further evaluation";
}

TEST_F(BoundOnPathTest, OtherLaneSectionOffRoadAndBadQueries)
{
    EXPECT_EQ(query(right0Next), -1) << "the lane of the next section on the same link";
    EXPECT_EQ(query(right0Next, right0), 0) << "the second path matches";
    EXPECT_EQ(q.PathObjId, right0);
    EXPECT_EQ(query(right0, -1, 6), -1);
    EXPECT_EQ(query(right0, -1, -1), -1);
    EXPECT_EQ(query(right0, -1, 2, 0), -1);
    EXPECT_EQ(query(-1), -1);
    q.ObjId = -1;
    EXPECT_EQ(bound_GetPntInfo_REonPath(&q, &priv), -1);
    EXPECT_EQ(Bound_GetPntInfo_REonPath(nullptr), -1);
    // far off the road: evaluated anew, having moved 100 m
    const double t[3] = {10, 100, 0}, v[3] = {1, 0, 0}, rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1},
                 dir[2] = {1, 0};
    Bound_Calc(bound.get(), t, v, rot, dir, v, 1);
    EXPECT_EQ(query(right0), -1);
    EXPECT_EQ(bound->Cache[2].Valid, 0) << "a failed evaluation leaves the cache invalid";
}

TEST_F(BoundOnPathTest, CacheKeptWhileCloseAndYoungAndExtrapolated)
{
    ASSERT_EQ(query(right0), 0);
    // 0.05 m on within 0.1 m, at 10 m/s, 0.5 s later: the same evaluation, s carried on by the
    // way the point went along the path (not by its speed times the time, 5 m)
    place(10.05, 10);
    SimCore.Time = 0.5;
    ASSERT_EQ(query(right0), 0);
    EXPECT_EQ(bound->Cache[2].Time, 0);
    EXPECT_NEAR(q.s, 14.05, 1e-9);
    EXPECT_NEAR(q.sExtrapol, q.s, 1e-12);
    // slowing down, then at rest 0.08 m on from the evaluation: where it stands, for ever
    place(10.08, 0.5);
    place(10.08, 0);
    for (double t : {0.6, 3.0, 100.0}) {
        SimCore.Time = t;
        ASSERT_EQ(query(right0), 0);
        EXPECT_EQ(bound->Cache[2].Time, 0);
        EXPECT_NEAR(q.s, 14.08, 1e-9) << t;
    }
    // not past the path's end: evaluated at 49.97, then 0.08 m on
    SimCore.Time = 100.5;
    place(45.97, 10);
    ASSERT_EQ(query(right0), 0);
    EXPECT_NEAR(q.s, 49.97, 1e-6);
    place(46.05, 10);
    SimCore.Time = 100.51;
    ASSERT_EQ(query(right0), 0);
    EXPECT_EQ(bound->Cache[2].Time, 100.5);
    EXPECT_NEAR(q.s, 50, 1e-6);
    // after 1.1 s of motion it is evaluated again
    place(10.05, 10);
    ASSERT_EQ(query(right0), 0);
    place(10.1, 10);
    SimCore.Time = 101.61;
    ASSERT_EQ(query(right0), 0);
    EXPECT_EQ(bound->Cache[2].Time, 101.61);
    EXPECT_NEAR(q.s, 14.1, 1e-6);
    // standing, it is kept however old, and a move beyond 0.1 m drops it
    place(10.1, 0);
    SimCore.Time = 105;
    ASSERT_EQ(query(right0), 0);
    EXPECT_EQ(bound->Cache[2].Time, 101.61);
    SimCore.State = SCState_Idle; // placed anew although standing
    place(10.25, 0);
    ASSERT_EQ(query(right0), 0);
    EXPECT_EQ(bound->Cache[2].Time, 105);
    EXPECT_NEAR(q.s, 14.25, 1e-6);
}

TEST_F(BoundOnPathTest, QueriesOfTheCycleAllocateNothing)
{
    ASSERT_EQ(query(right0), 0);
    // the queries run in every build; they are counted where operator new can be
    const bool counting = testAllocCountingWorks();
    TestAllocs = 0;
    TestCountAllocs = counting;
    int failed = 0;
    for (int i = 1; i <= 100; i++) {
        SimCore.Time = 0.01 * i;
        place(10 + 0.3 * i, 30); // evaluated anew every time: 0.3 m beyond 0.1 m
        failed += query(right0) != 0;
        failed += query(right1) != 0; // derived from the neighbour
        failed += query(right0, -1, 0) != 0;
    }
    TestCountAllocs = false;
    if (counting) {
        EXPECT_EQ(TestAllocs, 0);
    }
    EXPECT_EQ(failed, 0);
    EXPECT_NEAR(q.s, 10 + 30, 1e-6) << "the rear right point at x = 40";
}

// A junction's path matches a point on that junction only; a link's path a point on its link.
TEST(BoundOnJunctionPath, MatchesOnTheJunctionOnly)
{
    tTestRoad test;
    int junc = -1;
    ASSERT_GE(test.planeCrossingRoute(&junc), 0);
    ASSERT_EQ(test.finish(), 0);
    tRoadInst *road = test.road;
    int *links = nullptr;
    ASSERT_EQ(RoadGetLinkObjIds(road, &links), 4);
    const int west = *std::min_element(links, links + 4); // the first link made
    std::free(links);
    // the right lane of the west link, and its successor straight over the crossing
    const int w = test.lanePath(west, 1);
    const tRoadPath *wp = RoadGetRoadPathByObjId(road, w);
    ASSERT_NE(wp, nullptr);
    int over = -1;
    for (int i = 0; i < wp->outList.count; i++) {
        const tRoadPath *x = wp->outList.entries[i].path;
        if (std::fabs(x->posEnd[0] - 10) < 0.01 && std::fabs(x->posEnd[1] + 1.75) < 0.01)
            over = x->objId;
    }
    ASSERT_GE(over, 0);
    ASSERT_EQ(RoadGetRoadPathByObjId(road, over)->rootObjId, junc);

    const double savedTime = SimCore.Time;
    const int savedState = SimCore.State;
    SimCore.State = SCState_Idle;
    SimCore.Time = 0;
    tTrafficObjPriv priv{};
    const std::unique_ptr<tBound, BoundDel> b(
        Bound_New(ObjId_TrafficBase, road, 0, 4, 2, 1.5, 0, 0, 0, "T", 1));
    priv.Bound = b.get();
    const auto at = [&](double x, int path) {
        // the box's front left point (x, -0.75) on the plane of the road
        const double t[3] = {x - 4, -1.75, tTestRoad::plane(x, -0.75)}, v[3] = {1, 0, 0};
        const double rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, dir[2] = {1, 0}, w0[3] = {0, 0, 0};
        Bound_Calc(b.get(), t, v, rot, dir, w0, 1);
        tBoundPntInfo q{};
        q.ObjId = ObjId_TrafficBase;
        q.iPnt = 2;
        q.PathObjId1 = path;
        q.PathObjId2 = -1;
        q.ReEvalDist = 0.1;
        const int rc = bound_GetPntInfo_REonPath(&q, &priv);
        return rc == 0 ? q.t : -99.0;
    };
    EXPECT_NEAR(at(0, over), 1.0, 0.05) << "on the crossing, 1 m left of the lane's middle";
    EXPECT_EQ(at(-30, over), -99.0) << "on the west link, not on the junction";
    EXPECT_NEAR(at(-30, w), 1.0, 1e-6);
    EXPECT_EQ(at(0, w), -99.0) << "on the junction, not on the west link";
    SimCore.Time = savedTime;
    SimCore.State = savedState;
}

} // namespace
