// Routes over a link that is split: the two parts meet in a joint, their lanes join there, and a
// route that ran over the link runs over both parts, as long as before and with every point at
// the same route s; joined again the route runs over the one link. Routes along and against the
// link, over a link of two lane sections cut before, at and beyond the section border, and a
// route on through a Direct junction at the link's end.
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadSplit.h"
#include "road/network/RoadConPath.h"
#include "road/network/RoadPathNode.h"
#include "road/network/RoadRouteMatching.h"
#include "road/network/RoadUserPath.h"
#include "tests/common/ParamName_TestUtil.h"
#include "tests/road/RoadRouteFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <tuple>
#include <utility>
#include <vector>

namespace {

class RoadSplitRouteTest : public RoadRouteNetTest {
  protected:
    // Route s of the point (x, y) on the route, by the road's own evaluation.
    double routeS(int route, double x, double y)
    {
        tRoadEvalHdl h = RoadNewRoadEval(road, 1, 0x800, nullptr);
        EXPECT_NE(h, nullptr);
        EXPECT_EQ(RoadEvalSetRouteByObjId(h, route, 0), 0);
        const tRoadRouteEvalIn in{-1, 0, x, y, 5};
        tRoadRouteEvalExtRes e{};
        EXPECT_EQ(RoadRouteEvalExt(h, nullptr, 1, &in, &e), 0) << x << " " << y;
        RoadDeleteRoadEval(h);
        return e.s;
    }
};

// A straight link along x from 0 to 100 with a lane a side and a second lane section from 70;
// one route follows the right lane, one the left lane against the link.
class RoadSplitRouteAt : public RoadSplitRouteTest, public testing::WithParamInterface<double> {
  protected:
    int lk = -1, rRight = -1, rLeft = -1;
    void SetUp() override
    {
        RoadSplitRouteTest::SetUp();
        lk = link(0, 0, 100, 0);
        section(lk, 70, {3.5}, {3.5});
        ASSERT_EQ(update(), 0) << lastMsg();
        rRight = route({lanePathOfSection(lk, 0, 1), lanePathOfSection(lk, 1, 1)}, "Right");
        rLeft = route({lanePathOfSection(lk, 1, 0), lanePathOfSection(lk, 0, 0)}, "Left");
        ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    }
    // Both routes are the link long and put points before and beyond the cut where they lay.
    void expectRoutesAsBefore()
    {
        EXPECT_NEAR(RoadRouteObjGetLength(road, rRight), 100, 1e-9);
        EXPECT_NEAR(RoadRouteObjGetLength(road, rLeft), 100, 1e-9);
        for (double x : {12.0, 39.0, 41.0, 69.0, 71.0, 88.0, 99.0}) {
            EXPECT_NEAR(routeS(rRight, x, -1.75), x, 1e-6) << x;
            EXPECT_NEAR(routeS(rLeft, x, 1.75), 100 - x, 1e-6) << x;
        }
    }
};

TEST_P(RoadSplitRouteAt, RoutesRunOverBothPartsAndTheJoinedLink)
{
    const double cut = GetParam();
    expectRoutesAsBefore();
    const int second = roadSplitLink(road, lk, cut, 1);
    ASSERT_GE(second, 0) << lastMsg();
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    EXPECT_NEAR(RoadGetLinkLength(road, lk), cut, 1e-9);
    // The parts' lanes join at the cut, each way.
    const int before = lanePathOfSection(lk, -1, 1), beyond = lanePathOfSection(second, 0, 1);
    EXPECT_EQ(roadPathIsInRoadPathIOList(road, beyond, &path(before)->outList, nullptr), 1);
    EXPECT_EQ(roadPathIsInRoadPathIOList(road, lanePathOfSection(lk, -1, 0),
                                         &path(lanePathOfSection(second, 0, 0))->outList, nullptr),
              1);
    expectRoutesAsBefore();
    EXPECT_EQ(RoadRouteObjGetLinkCount(road, rRight), 2);
    EXPECT_EQ(RoadRouteObjGetLinkCount(road, rLeft), 2);

    ASSERT_EQ(RoadConnect(road, lk, 1, second, 0), 0) << lastMsg();
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    EXPECT_FALSE(roadIsValidObjId(road, second));
    expectRoutesAsBefore();
    EXPECT_EQ(RoadRouteObjGetLinkCount(road, rRight), 1);
}

INSTANTIATE_TEST_SUITE_P(Cuts, RoadSplitRouteAt, testing::Values(40.0, 70.0, 85.0),
                         [](const testing::TestParamInfo<double> &i) {
                             std::string n = "At" + testing::PrintToString(i.param);
                             for (char &ch : n)
                                 if (ch == '.') ch = '_';
                             return n;
                         });

// Two links end to end whose ends only touch, or touch at an angle: no joint, their lanes do
// not join.
TEST_F(RoadSplitRouteTest, LinksThatOnlyTouchDoNotJoin)
{
    const int a = link(0, 0, 50, 0), b = link(50, 0, 100, 0, {3.5}, {3.5}, 2, 2),
              c = link(50, 0, 50, 50);
    ASSERT_EQ(update(), 0) << lastMsg();
    // b begins 2 m higher, c turns off at a right angle.
    for (int other : {b, c})
        EXPECT_EQ(roadPathIsInRoadPathIOList(road, lanePath(other, 1),
                                             &path(lanePath(a, 1))->outList, nullptr),
                  0)
            << other;
    // Level and straight on, the same ends join.
    const int d = link(100, 10, 150, 10), e = link(150, 10, 200, 10);
    ASSERT_EQ(update(), 0) << lastMsg();
    EXPECT_EQ(
        roadPathIsInRoadPathIOList(road, lanePath(e, 1), &path(lanePath(d, 1))->outList, nullptr),
        1);
}

// Parallel rows of links end to end, all their joints at one x: each link joins the one straight
// on from it, none of its neighbours' (nor the neighbour 1 m aside, off by far more than the
// tolerance).
TEST_F(RoadSplitRouteTest, ParallelLinksJoinEachOnlyTheOneStraightOn)
{
    std::vector<std::pair<int, int>> rows;
    for (const double y : {0.0, 1.0, 20.0, 40.0, 60.0})
        rows.emplace_back(link(0, y, 50, y), link(50, y, 100, y));
    ASSERT_EQ(update(), 0) << lastMsg();
    for (size_t i = 0; i < rows.size(); i++)
        for (size_t j = 0; j < rows.size(); j++)
            EXPECT_EQ(roadPathIsInRoadPathIOList(road, lanePath(rows[j].second, 1),
                                                 &path(lanePath(rows[i].first, 1))->outList,
                                                 nullptr),
                      i == j ? 1 : 0)
                << i << " " << j;
}

// A route that changes lanes beyond the cut, over a connector path of the link from its inner
// right lane at 70 to the outer one at 80: the path goes to the second part with the lanes,
// and the route goes on over it.
TEST_F(RoadSplitRouteTest, ARouteChangingLanesBeyondTheCutChangesThereStill)
{
    const int lk = link(0, 0, 100, 0, {3.5}, {3.5, 3.5});
    ASSERT_EQ(update(), 0) << lastMsg();
    const int inner = lanePath(lk, 1, 0), outer = lanePath(lk, 1, 1);
    tRoadConPath rec{70, 80, 1, -1, -1, -1, -1, RLR_Node0, RLR_Node0, inner, outer, 0};
    const int change = RoadAddConPath(road, lk, &rec);
    ASSERT_GE(change, 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    const int r = route({inner, change, outer}, "Change");
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    ASSERT_NEAR(RoadRouteObjGetLength(road, r), 100, 1e-6);
    const int second = roadSplitLink(road, lk, 40, 1);
    ASSERT_GE(second, 0) << lastMsg();
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), 100, 1e-6);
    for (double x : {20.0, 50.0}) EXPECT_NEAR(routeS(r, x, -1.75), x, 1e-6) << x;
    EXPECT_NEAR(routeS(r, 90, -5.25), 90, 1e-6);
    // One route still: the inner lane on both parts, the change and the outer lane beyond.
    EXPECT_EQ(RoadGetRouteCount(road), 1);
    const tRoadDrvPath *dp = roadRouteOf(road, r)->drvPath;
    ASSERT_EQ(dp->count, 4);
    EXPECT_EQ(dp->pieces[0].path->objId, inner);
    EXPECT_EQ(dp->pieces[2].path->kind, ROAD_OT_CONPATH);
    EXPECT_EQ(dp->pieces[3].path->rootObjId, second);
}

// A route from link E over a Direct junction onto F: E split in its middle hands the junction's
// arm to its second part, and the route runs on over it as before.
TEST_F(RoadSplitRouteTest, ARouteThroughAJunctionAtTheEndGoesOnThroughIt)
{
    const int E = link(10, 0, 60, 0), F = link(60, 0, 100, 0);
    static double hm[7] = {0, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
    const int d = junction(RJT_Direct, 60, 0, hm);
    const int dE = arm(d), dF = arm(d);
    connect(dE, E, 1);
    connect(dF, F, 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    const int r = route({lanePath(E, 1), lanePath(F, 1)}, "Across");
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    ASSERT_NEAR(RoadRouteObjGetLength(road, r), 90, 1e-9);
    const int second = roadSplitLink(road, E, 25, 1);
    ASSERT_GE(second, 0) << lastMsg();
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    EXPECT_EQ(armRec(dE)->linkId, second);
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), 90, 1e-9);
    EXPECT_EQ(RoadRouteObjGetLinkCount(road, r), 3);
    EXPECT_EQ(RoadRouteObjGetJuncCount(road, r), 1);
    for (double x : {20.0, 50.0, 80.0}) EXPECT_NEAR(routeS(r, x, -1.75), x - 10, 1e-6) << x;
}

// The user paths of a link (their ids, in slot order).
std::vector<int> userPathsOf(tRoadInst *road, int link)
{
    std::vector<int> out;
    const tRoadLaneTopology *lt = roadLinkOf(road, link)->lt;
    for (int i = 0; i < lt->nUserPaths; i++)
        if (lt->userPaths[i]) out.push_back(*static_cast<const int *>(lt->userPaths[i]));
    return out;
}

// A user path on a straight link along x from 0 to 100 that swings from the right lane's centre
// at s 10 out to t -2.5 at s 50 and 80 and back to -1.75 at 95, its gradients free (one spline);
// it runs along the link or against it, and the link is cut at the parameter. The path is cut
// there too: the part before it stays, the
// part beyond goes to the new link, they join across the cut, and together they are as long and
// run where the path ran; a route over the path goes on over both parts, and over the joined
// link again.
class RoadSplitUserPathAt : public RoadSplitRouteTest,
                            public testing::WithParamInterface<std::tuple<double, bool>> {};

TEST_P(RoadSplitUserPathAt, AUserPathAcrossTheCutGoesOnOverTheOtherPart)
{
    const double cut = std::get<0>(GetParam());
    const bool along = std::get<1>(GetParam());
    const int lk = link(0, 0, 100, 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    const tRoadUserPath up{1, -1, -1, -1, -1, along ? 1 : 0};
    // s along the path and along the route of the point at reference s x (the path from 10 to
    // 95, or from 95 to 10).
    const auto onPath = [&](double x) { return along ? x - 10 : 95 - x; };
    const int u = RoadAddUserPath(road, lk, &up);
    ASSERT_GE(u, 0) << lastMsg();
    for (const auto &[s, t] : {std::pair{10.0, -1.75}, {50.0, -2.5}, {80.0, -2.5}, {95.0, -1.75}}) {
        const tRoadPathSTNode n{s, t, ROAD_UNSET_VALUE, RLR_Node0, lk};
        ASSERT_GE(RoadAddPathSTNode(road, u, &n), 0) << lastMsg();
    }
    ASSERT_EQ(update(), 0) << lastMsg();
    const int r = route({u}, "Swing");
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    // Points of the path at reference s 20, 50, 65, 80 and 90, before the cut.
    const std::vector<double> at{20, 50, 65, 80, 90};
    std::vector<std::array<double, 2>> was;
    for (double s : at) {
        double xy[2];
        ASSERT_EQ(roadPathS2XY(road, u, onPath(s), 0, xy, nullptr, nullptr, nullptr), 0);
        was.push_back({xy[0], xy[1]});
    }
    // The nodes lie where they were given.
    EXPECT_NEAR(was[1][0], 50, 1e-9);
    EXPECT_NEAR(was[1][1], -2.5, 1e-9);
    EXPECT_NEAR(was[3][1], -2.5, 1e-9);
    ASSERT_NEAR(path(u)->length, 85, 1e-9);

    const int second = roadSplitLink(road, lk, cut, 1);
    ASSERT_GE(second, 0) << lastMsg();
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    ASSERT_EQ(userPathsOf(road, lk), std::vector<int>{u});
    ASSERT_EQ(userPathsOf(road, second).size(), 1u);
    const int v = userPathsOf(road, second)[0];
    const tRoadPath *a = path(u), *b = path(v);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NEAR(a->length, cut - 10, 1e-9);
    EXPECT_NEAR(a->length + b->length, 85, 1e-9);
    // They join across the cut, each into the other's list, in the path's direction.
    const tRoadPath *first = along ? a : b, *then = along ? b : a;
    EXPECT_EQ(roadPathIsInRoadPathIOList(road, then->objId, &first->outList, nullptr), 1);
    EXPECT_EQ(roadPathIsInRoadPathIOList(road, first->objId, &then->inList, nullptr), 1);
    for (size_t i = 0; i < at.size(); i++) {
        const bool beyond = at[i] > cut;
        double xy[2];
        // Along the path each part is measured from where it begins.
        const double sPart = along ? (beyond ? at[i] - cut : at[i] - 10) : (beyond ? 95 - at[i] : cut - at[i]);
        ASSERT_EQ(roadPathS2XY(road, beyond ? v : u, sPart, 0, xy, nullptr, nullptr, nullptr), 0) << at[i];
        EXPECT_NEAR(xy[0], was[i][0], 1e-6) << at[i];
        EXPECT_NEAR(xy[1], was[i][1], 1e-6) << at[i];
        EXPECT_NEAR(routeS(r, was[i][0], was[i][1]), onPath(at[i]), 1e-6) << at[i];
    }
    // The route runs over both parts, as long as the path was.
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), 85, 1e-9);
    const tRoadDrvPath *dp = roadRouteOf(road, r)->drvPath;
    ASSERT_EQ(dp->count, 2);
    EXPECT_EQ(dp->pieces[0].path->objId, first->objId);
    EXPECT_EQ(dp->pieces[1].path->objId, then->objId);

    // Joined again, the route runs over the parts on the one link, as long and through the
    // same points as before.
    ASSERT_EQ(RoadConnect(road, lk, 1, second, 0), 0) << lastMsg();
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), 85, 1e-9);
    for (size_t i = 0; i < at.size(); i++)
        EXPECT_NEAR(routeS(r, was[i][0], was[i][1]), onPath(at[i]), 1e-6) << at[i];
}

INSTANTIATE_TEST_SUITE_P(Cuts, RoadSplitUserPathAt,
                         testing::Combine(testing::Values(30.0, 50.0, 70.0), testing::Bool()),
                         [](const auto &i) {
                             return "At" + vtxtest::numName(std::get<0>(i.param)) +
                                    (std::get<1>(i.param) ? "_Along" : "_Against");
                         });

// A route built from the two parts of a split link, given by their ids, runs over both: as long
// as the link, with every point at its s along the link (along it, and against it when the
// parts are given the other way round).
TEST_F(RoadSplitRouteTest, ARouteByThePartsOfASplitLinkRunsOverBoth)
{
    const int lk = link(0, 0, 100, 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    const int second = roadSplitLink(road, lk, 40, 1);
    ASSERT_GE(second, 0) << lastMsg();
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    for (const bool along : {true, false}) {
        const std::vector<tRoadWaypoint> wps =
            along ? std::vector<tRoadWaypoint>{{lk, 0}, {second, 0}} : std::vector<tRoadWaypoint>{{second, 0}, {lk, 0}};
        const tRoadWaypointList l{2, wps.data()};
        const int r = RoadAddRouteByLinks(road, &l, 1, 1, -1, -1);
        ASSERT_GE(r, 0) << lastMsg();
        ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
        EXPECT_NEAR(RoadRouteObjGetLength(road, r), 100, 1e-9) << along;
        EXPECT_EQ(RoadRouteObjGetLinkCount(road, r), 2);
        EXPECT_EQ(RoadRouteObjGetJuncCount(road, r), 0);
        for (double x : {20.0, 60.0, 90.0})
            EXPECT_NEAR(routeS(r, x, along ? -1.75 : 1.75), along ? x : 100 - x, 1e-6) << x << " " << along;
    }
}

} // namespace
