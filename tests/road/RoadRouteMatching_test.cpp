// Route matching through the public API: routes by waypoint links on networks of links joined
// by Direct junctions. A ring (two straights and two half circles) has two ways between any two
// links: the matched connection has the cost a brute-force enumeration of the link sequences
// finds, waypoint direction bits force the other way, and the route built over it continues
// lane into lane. On a long two-lane link whose inner lane alone continues, the route keeps to
// the right lane far from the junction and changes within 250 m of it. Refusals of too few and
// too many waypoints.
#include "road/RoadDrvPath.h"
#include "road/RoadLane.h"
#include "road/RoadLanePath.h"
#include "road/RoadPath.h"
#include "road/RoadRoute.h"
#include "road/RoadRouteMatching.h"
#include "tests/road/RoadJunctionFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;

class RoadRouteMatchingTest : public RoadJuncTest {
  protected:
    // A link from (x, y) heading h [deg]: a straight of length len, or a left arc of radius r by angle.
    int piece(double x, double y, double h, double len, double r = 0, double angle = 0,
              std::vector<double> right = {3.5}, std::vector<double> left = {3.5})
    {
        tRoadLink rec{{x, y, 0}, {x, y, 0}, h, h, 1.0, ROAD_SPEED_COUNTRY};
        const int id = RoadAddLink(road, &rec);
        tRoadSegment seg{};
        seg.kind = r > 0 ? RST_TurnLeft : RST_Straight;
        seg.p[0] = r > 0 ? r : len;
        seg.p[1] = angle;
        EXPECT_GE(RoadAddSegment(road, id, &seg, -1), 0) << lastMsg();
        section(id, 0, left, right);
        return id;
    }
    // A Direct junction joining the end of a to the start of b where both head h.
    void join(int a, int b, double x, double y, double h)
    {
        static double hm[7];
        const double p[7] = {h, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
        std::copy(p, p + 7, hm);
        const int j = junction(RJT_Direct, x, y, hm);
        ASSERT_GE(j, 0) << lastMsg();
        connect(arm(j), a, 1);
        connect(arm(j), b, 0);
    }
    int lanePath(int link, int side, int i = 0)
    {
        int *lanes = nullptr;
        const int n = RoadGetLaneObjIds(road, RoadGetLinkLSObjId(road, link, 0), side, &lanes);
        const int id = i < n ? RoadLaneGetLanePathObjId(road, lanes[i]) : -1;
        free(lanes);
        return id;
    }
    int byLinks(std::vector<tRoadWaypoint> wps, int shortest = 1, int side = 1)
    {
        const tRoadWaypointList l{int(wps.size()), wps.data()};
        return RoadAddRouteByLinks(road, &l, shortest, side, -1, -1);
    }
    // The links a route passes, with their directions.
    std::vector<std::pair<int, int>> linksOf(int r)
    {
        tRoadRouteLink *l = nullptr;
        const int n = RoadRouteObjGetLinkList(road, r, &l);
        std::vector<std::pair<int, int>> v;
        for (int i = 0; i < n; i++) v.push_back({l[i].linkInfo.LinkId, l[i].direction});
        free(l);
        return v;
    }
};

class RingTest : public RoadRouteMatchingTest {
  protected:
    int L1 = -1, L2 = -1, L3 = -1, L4 = -1;
    void SetUp() override
    {
        RoadRouteMatchingTest::SetUp();
        // Counter-clockwise: bottom straight, right half circle, top straight, left half circle.
        L1 = piece(0, 0, 0, 100);
        L2 = piece(100, 0, 0, 0, 50, 180);
        L3 = piece(100, 100, 180, 100);
        L4 = piece(0, 100, 180, 0, 50, 180);
        ASSERT_EQ(update(), 0) << lastMsg(); // the ends, where the junctions go
        join(L1, L2, 100, 0, 0);
        join(L2, L3, 100, 100, 180);
        join(L3, L4, 0, 100, 180);
        join(L4, L1, 0, 0, 0);
        ASSERT_EQ(update(), 0) << lastMsg();
    }
    double len(int link) { return RoadGetLinkLength(road, link); }
    // Every way round the ring from a to b in a direction: the links' lengths before b.
    double bruteForce(int a, int b, int dir)
    {
        const std::vector<int> ring{L1, L2, L3, L4};
        int i = int(std::find(ring.begin(), ring.end(), a) - ring.begin());
        double cost = 0;
        for (int k = 0; k < 4 && ring[size_t(i)] != b; k++) {
            cost += len(ring[size_t(i)]);
            i = (i + (dir == 1 ? 1 : 3)) % 4;
        }
        return cost;
    }
};

TEST_F(RingTest, TheConnectionHasTheCostOfTheShortestLinkSequence)
{
    tRoadRouteMatchGraph g;
    ASSERT_EQ(roadRouteMatchGraphBuild(road, &g, 1), 0);
    for (int a : {L1, L2, L3, L4})
        for (int b : {L1, L2, L3, L4}) {
            if (a == b) continue;
            for (int dir : {1, -1}) {
                tRoadWPConnection c;
                ASSERT_EQ(getWaypointConnection(road, &g, roadLinkOf(road, a), dir, roadLinkOf(road, b), dir, &c), 0);
                ASSERT_EQ(c.failed, 0) << a << " " << b << " " << dir;
                EXPECT_NEAR(c.cost, bruteForce(a, b, dir), 1e-9) << a << " " << b << " " << dir;
                EXPECT_EQ(c.passages[0].linkIndex, roadLinkOf(road, a)->linkIdx);
                EXPECT_EQ(c.passages[c.nPassages - 1].linkIndex, roadLinkOf(road, b)->linkIdx);
                free(c.passages);
                // Turning round on the ring is impossible.
                ASSERT_EQ(getWaypointConnection(road, &g, roadLinkOf(road, a), dir, roadLinkOf(road, b), -dir, &c), 0);
                EXPECT_EQ(c.failed, 1);
            }
        }
    roadRouteMatchGraphFree(&g);
    // Times: lengths over the speed of the links' type (130 km/h for one without).
    ASSERT_EQ(roadRouteMatchGraphBuild(road, &g, 0), 0);
    tRoadWPConnection c;
    ASSERT_EQ(getWaypointConnection(road, &g, roadLinkOf(road, L1), 1, roadLinkOf(road, L3), 1, &c), 0);
    const double v = RoadGetSpeedByTypeMS(road, ROAD_SPEED_COUNTRY);
    EXPECT_NEAR(c.cost, (len(L1) + len(L2)) / (v > 1e-9 ? v : 36.111111111111114), 1e-9);
    free(c.passages);
    roadRouteMatchGraphFree(&g);
}

TEST_F(RingTest, WaypointsGetTheShortestWayAndTheirDirectionBitsAreHonoured)
{
    // From the bottom straight to the right half circle: straight on is the shortest.
    const int r = byLinks({{L1, 0}, {L2, 0}});
    ASSERT_GE(r, 0) << lastMsg();
    EXPECT_EQ(linksOf(r), (std::vector<std::pair<int, int>>{{L1, 1}, {L2, 1}}));
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), len(L1) + len(L2), 1e-6);
    // The route runs lane into lane: the right lanes, over the Direct junction.
    const tRoadDrvPath *dp = roadRouteOf(road, r)->drvPath;
    ASSERT_EQ(dp->count, 2);
    EXPECT_EQ(dp->pieces[0].path->objId, lanePath(L1, 1));
    EXPECT_EQ(dp->pieces[1].path->objId, lanePath(L2, 1));
    EXPECT_STREQ(RoadRouteGetNameByObjId(road, r), ("Route_" + std::to_string(r)).c_str());
    // Not along the first link: the other way round, over the top, on the left lanes.
    const int back = byLinks({{L1, ROAD_WP_NOT_ALONG}, {L2, 0}});
    ASSERT_GE(back, 0) << lastMsg();
    EXPECT_EQ(linksOf(back), (std::vector<std::pair<int, int>>{{L1, 0}, {L4, 0}, {L3, 0}, {L2, 0}}));
    EXPECT_NEAR(RoadRouteObjGetLength(road, back), len(L1) + len(L4) + len(L3) + len(L2), 1e-6);
    EXPECT_EQ(roadRouteOf(road, back)->drvPath->pieces[0].path->objId, lanePath(L1, 0));
    // Three waypoints: through the middle one, each pair the short way.
    const int three = byLinks({{L1, 0}, {L3, 0}, {L4, 0}});
    ASSERT_GE(three, 0) << lastMsg();
    EXPECT_EQ(linksOf(three), (std::vector<std::pair<int, int>>{{L1, 1}, {L2, 1}, {L3, 1}, {L4, 1}}));
    // A waypoint that allows neither direction: the route stops before it, with a warning.
    const int cut = byLinks({{L1, 0}, {L2, 0}, {L3, ROAD_WP_NOT_ALONG | ROAD_WP_NOT_AGAINST}});
    ASSERT_GE(cut, 0);
    EXPECT_EQ(linksOf(cut), (std::vector<std::pair<int, int>>{{L1, 1}, {L2, 1}}));
    EXPECT_EQ(lastMsg(), "Adding route by links - failed to connect waypoint 1 (link " + std::to_string(L2) +
                             ") with waypoint 2 (link " + std::to_string(L3) + ")");
}

TEST_F(RingTest, TooFewOrTooManyWaypointsAreRefused)
{
    EXPECT_EQ(byLinks({{L1, 0}}), -1);
    EXPECT_EQ(lastMsg(), "Adding route by links - Too few waypoints. At least two waypoints have to be defined!");
    std::vector<tRoadWaypoint> many(61, tRoadWaypoint{L1, 0});
    EXPECT_EQ(byLinks(many), -1);
    EXPECT_EQ(lastMsg(), "Adding route by links - Too many waypoints. Number of waypoints is limited to 60!");
    const int ls = RoadGetLinkLSObjId(road, L1, 0);
    EXPECT_EQ(byLinks({{L1, 0}, {ls, 0}}), -1);
    EXPECT_EQ(RoadGetRouteCount(road), 0);
}

TEST_F(RoadRouteMatchingTest, TheRouteKeepsRightFarFromTheJunctionAndChangesInTime)
{
    // 600 m with two right lanes in six lane sections; only the inner lane continues over the
    // Direct junction at its end into a one-lane link.
    const int A = piece(0, 0, 0, 600, 0, 0, {3.5, 3.5}, {});
    for (int k = 1; k < 6; k++) section(A, 100.0 * k, {}, {3.5, 3.5});
    const int B = piece(600, 0, 0, 200, 0, 0, {3.5}, {});
    ASSERT_EQ(update(), 0) << lastMsg();
    join(A, B, 600, 0, 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    const int r = byLinks({{A, 0}, {B, 0}});
    ASSERT_GE(r, 0) << lastMsg();
    const tRoadDrvPath *dp = roadRouteOf(road, r)->drvPath;
    // On the outer (right) lane until the lane change, which begins within 250 m of the
    // junction and with more than 15 m of its lane section ahead.
    int change = -1;
    for (int i = 0; i < dp->count; i++)
        if (dp->pieces[i].path->kind == ROAD_OT_CONPATH) {
            EXPECT_EQ(change, -1) << "one lane change";
            change = i;
        }
    ASSERT_GT(change, 0);
    const auto laneIndex = [&](const tRoadPath *p) {
        const tRoadLanePriv *lane = roadLanePathLane(road, roadPathPrivOfPub(p));
        return lane ? lane->index : -1;
    };
    for (int i = 0; i < change; i++) EXPECT_EQ(laneIndex(dp->pieces[i].path), 1) << i;
    EXPECT_EQ(change, 5); // four whole lane sections, then the fifth up to the change
    const tRoadDrvPathElem &lc = dp->pieces[size_t(change)];
    EXPECT_LT(600 - lc.sRefIn, 250);
    EXPECT_GT(600 - lc.sRefIn, 15);
    const tRoadDrvPathElem &before = dp->pieces[size_t(change - 1)];
    EXPECT_GT(before.path->length - before.sIn, 15);
    // Then on the inner lane into the next link.
    EXPECT_EQ(dp->pieces[dp->count - 1].path->objId, lanePath(B, 1));
    EXPECT_EQ(laneIndex(dp->pieces[dp->count - 2].path), 0);
    EXPECT_EQ(dp->pieces[dp->count - 2].path->rootObjId, A);
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), 800, 1e-6);
}

} // namespace
