// The tidying of routes by waypoint links, on straight links of two right lanes in lane
// sections: a lane change to the left and back that the side preference made is dropped and its
// connector paths are deleted, one the road had before stays; pairs of lane changes taken back
// by the turn rule (left first at any distance, right first within 250 m); a way round a lane
// that ends; lane changes shorter than 40 m lengthened in place or rebuilt onto the path before
// or after; a failed route leaves no connector path of its own; a waypoint that cannot be
// reached ends the route before it. Every route and offset by hand from the lane-change rule.
#include "road/network/RoadConPath.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "road/network/RoadRouteMatching.h"
#include "tests/road/RoadRouteFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct tLaneDef {
    double w0, w1; // width at the start and the end of the lane section [m]
    int kind;
};
const tLaneDef Lane{3.5, 3.5, 0};

class RoadRouteByLinksTest : public RoadRouteNetTest {
  protected:
    // A straight link along x from (x0, y) of length len, without lane sections.
    int straight(double x0, double len, double y = 0)
    {
        tRoadLink rec{{x0, y, 0}, {x0 + len, y, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
        const int id = RoadAddLink(road, &rec);
        tRoadSegment seg{};
        seg.kind = RST_Straight;
        seg.p[0] = len;
        EXPECT_GE(RoadAddSegment(road, id, &seg, -1), 0) << lastMsg();
        return id;
    }
    // A lane section at s: the right lanes from the reference line outwards, one left lane.
    void sectionOf(int link, double s, const std::vector<tLaneDef> &right)
    {
        tRoadLaneSection ls{s};
        const int id = RoadAddLaneSection(road, link, &ls);
        ASSERT_GE(id, 0) << lastMsg();
        tRoadLane left{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        ASSERT_GE(RoadAddLane(road, id, ROAD_SIDE_LEFT, &left, -1), 0) << lastMsg();
        for (const tLaneDef &d : right) {
            tRoadLane l{d.w0, d.w1, RNI_Linear, d.kind, {0, 0, 0}, 0, nullptr};
            ASSERT_GE(RoadAddLane(road, id, ROAD_SIDE_RIGHT, &l, -1), 0) << lastMsg();
        }
    }
    // A link from (x0, y) of length len with lane sections at the given s, each of the right lanes.
    int twoLanes(double x0, double len, const std::vector<double> &at,
                 const std::vector<tLaneDef> &right = {Lane, Lane}, double y = 0)
    {
        const int id = straight(x0, len, y);
        for (double s : at) sectionOf(id, s, right);
        return id;
    }
    // A Direct junction at (x, 0) joining the end of a to the start of b.
    void join(int a, int b, double x)
    {
        double hm[7] = {0, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
        const int j = junction(RJT_Direct, x, 0, hm);
        ASSERT_GE(j, 0) << lastMsg();
        connect(arm(j), a, 1);
        connect(arm(j), b, 0);
    }
    // The right lane i (0 next to the reference line) of the link's lane section at s.
    int lane(int link, double s, int i)
    {
        double sLS = 0;
        const tRoadLaneSectionPriv *ls = roadLaneTopologyLSAt(roadLinkOf(road, link)->lt, s, &sLS);
        return ls && i < ls->nLanes[ROAD_SIDE_RIGHT] ? ls->lanes[ROAD_SIDE_RIGHT][i]->lanePathId : -1;
    }
    int byLinks(std::vector<tRoadWaypoint> wps, int side, int startPath = -1)
    {
        const tRoadWaypointList l{int(wps.size()), wps.data()};
        return RoadAddRouteByLinks(road, &l, 1, side, startPath, -1);
    }
    std::vector<int> pathsOf(int route)
    {
        std::vector<int> v;
        const tRoadDrvPath *dp = roadRouteOf(road, route)->drvPath;
        for (int i = 0; i < dp->count; i++) v.push_back(dp->pieces[i].path->objId);
        return v;
    }
    std::vector<int> conPathsOn(int link)
    {
        int *ids = nullptr;
        const int n = RoadPathGetPathObjIdsFromParent(road, link, ROAD_PATHSEL_CON, &ids);
        std::vector<int> v(ids, ids + (n > 0 ? n : 0));
        free(ids);
        return v;
    }
    // A lane change from path `from` (sStart from its start) to path `to` (sEnd from its end).
    int laneChange(int link, int from, double sStart, int to, double sEnd, int lonRefStart = 0,
                   int lonRefEnd = 1)
    {
        tRoadConPath rec{sStart, sEnd, 1.0, -1.0, -1.0, 0, 0, lonRefStart, lonRefEnd, from, to, 0};
        const int id = RoadAddConPath(road, link, &rec);
        EXPECT_GE(id, 0) << lastMsg();
        return id;
    }
    bool marked(int id) const { return (roadGetObjEntry(road, id)->Flags & ROAD_OBJ_ROUTEMARK) != 0; }
    bool logged(const std::string &text) const
    {
        for (int i = 0; i < road->nMsg; i++)
            if (text == road->Msg[i].Text) return true;
        return false;
    }
};

// Link A, 400 m along x, lane sections at 0 and 120 m with two right lanes; link B, 200 m on from
// A's end over a Direct junction, whose inner right lane is of kind 16, which routes by links do
// not take: only A's outer lane leads on. Keeping left (side 0) from A's outer lane, the route
// changes left at once (more than 250 m from the junction) and back right in the last lane
// section: two needless lane changes.
class BackAndForthTest : public RoadRouteByLinksTest {
  protected:
    int A = -1, B = -1;
    void build(tLaneDef bOuter = Lane)
    {
        A = twoLanes(0, 400, {0, 120});
        B = twoLanes(400, 200, {0}, {{3.5, 3.5, 16}, bOuter});
        ASSERT_EQ(update(), 0) << lastMsg();
        join(A, B, 400);
        ASSERT_EQ(update(), 0) << lastMsg();
    }
};

TEST_F(BackAndForthTest, TheLaneChangesOfTheSidePreferenceThatAreTakenBackGo)
{
    build();
    const int outer0 = lane(A, 0, 1), inner0 = lane(A, 0, 0), outer1 = lane(A, 200, 1);
    // Once as the walk makes them, once with a lane change of the road's own that the walk
    // takes for the first one: from the outer lane 30 m after its start onto the inner lane
    // 50 m before its end (40 m long).
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "with the road's lane change" : "the walk's own");
        const int own = existing ? laneChange(A, outer0, 30, inner0, 50) : -1;
        ASSERT_EQ(update(), 0) << lastMsg();
        // Before the tidying the walk's lane changes are: outer to inner over the first lane
        // section's 120 m by the rule for d >= 40 (k = 1/3: from 13.33 m on to 40 m before its
        // end), or the road's own; then, in the last lane section, inner to outer over
        // d = 280 m (k = 1/7: from 51.43 m on to 154.29 m before its end). Between them the
        // inner lane runs 40 m (after the road's own 50 m) and 51.43 m.
        const int r = byLinks({{A, 0}, {B, 0}}, 0, outer0);
        ASSERT_GE(r, 0) << lastMsg();
        EXPECT_EQ(pathsOf(r), (std::vector<int>{outer0, outer1, lane(B, 0, 1)}));
        EXPECT_NEAR(RoadRouteObjGetLength(road, r), 600, 1e-6);
        // Of the connector paths on A only the road's own is left, without its mark.
        EXPECT_EQ(conPathsOn(A), existing ? std::vector<int>{own} : std::vector<int>{});
        if (existing) {
            tRoadConPath rec{};
            ASSERT_EQ(RoadGetConPath(road, own, &rec), 0);
            EXPECT_EQ(rec.sStart, 30);
            EXPECT_EQ(rec.sEnd, 50);
            EXPECT_FALSE(marked(own));
        }
        RoadDeleteRoute(road, r);
    }
}

// A route that cannot be finished on its last link (B's outer lane narrows below the 2 m of its
// width criterion, so no path ends B) is deleted with the lane changes it made on A; the road's
// own lane change stays.
TEST_F(BackAndForthTest, AFailedRouteLeavesNoLaneChangeOfItsOwn)
{
    build({3.5, 1.0, 0});
    const int outer0 = lane(A, 0, 1), own = laneChange(A, outer0, 30, lane(A, 0, 0), 50);
    ASSERT_EQ(update(), 0) << lastMsg();
    EXPECT_EQ(byLinks({{A, 0}, {B, 0}}, 0, outer0), -1);
    EXPECT_EQ(lastMsg(), "Adding route by links - failed to connect path " + std::to_string(lane(B, 0, 1)) +
                             " with path -1 on link " + std::to_string(B));
    EXPECT_EQ(RoadGetRouteCount(road), 0);
    EXPECT_EQ(conPathsOn(A), std::vector<int>{own});
    EXPECT_FALSE(marked(own));
}

// Three waypoints, the third on a link that nothing joins: the route over the first two, the
// warning that waypoint 1 does not reach waypoint 2, and that route's id.
TEST_F(BackAndForthTest, AWaypointThatCannotBeReachedEndsTheRouteBeforeIt)
{
    build();
    const int C = twoLanes(0, 100, {0}, {Lane, Lane}, 50);
    ASSERT_EQ(update(), 0) << lastMsg();
    const int r = byLinks({{A, 0}, {B, 0}, {C, 0}}, 1);
    ASSERT_GE(r, 0) << lastMsg();
    EXPECT_TRUE(logged("Adding route by links - failed to connect waypoint 1 (link " + std::to_string(B) +
                       ") with waypoint 2 (link " + std::to_string(C) + ")"));
    EXPECT_EQ(RoadGetRouteCount(road), 1);
    EXPECT_EQ(RoadRouteGetObjIdByName(road, ("Route_" + std::to_string(r)).c_str()), r);
    // Keeping right on A's outer lane, the one that leads on: no lane change.
    EXPECT_EQ(pathsOf(r), (std::vector<int>{lane(A, 0, 1), lane(A, 200, 1), lane(B, 0, 1)}));
}

// The turn rule on one lane section of 600 m: a lane change and one back, the second 100 m or
// 300 m after the first has ended. Left first: dropped at any distance; right first: only within
// 250 m. Dropped, the route keeps to its first lane and both connector paths are deleted.
TEST_F(RoadRouteByLinksTest, APairOfLaneChangesIsDroppedByItsTurnAndDistance)
{
    const int L = twoLanes(0, 600, {0});
    ASSERT_EQ(update(), 0) << lastMsg();
    const int inner = lane(L, 0, 0), outer = lane(L, 0, 1);
    struct tCase {
        bool leftFirst;
        double gap;
        bool dropped;
    };
    const tCase cases[] = {{true, 100, true}, {true, 300, true}, {false, 100, true}, {false, 300, false}};
    for (const tCase &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.leftFirst ? "left" : "right") << " first, " << c.gap << " m");
        const int from = c.leftFirst ? outer : inner, to = c.leftFirst ? inner : outer;
        // 10 m to 60 m, then from 60 m + gap, 50 m long.
        const int first = laneChange(L, from, 10, to, 540);
        const int back = laneChange(L, to, 60 + c.gap, from, 490 - c.gap);
        const int r = route({from, first, to, back, from}, "Pair");
        tRoadDrvPath *dp = roadRouteOf(road, r)->drvPath;
        EXPECT_EQ(conPGetTurnDir(road, path(first)), c.leftFirst ? 0 : 1);
        EXPECT_EQ(conPGetTurnDir(road, path(back)), c.leftFirst ? 1 : 0);
        EXPECT_NEAR(dp->pieces[2].lenPath, c.gap, 1e-6);
        EXPECT_EQ(roadRouteMatchRemoveBackAndForth(road, dp), c.dropped ? 1 : 0);
        ASSERT_EQ(RoadRouteFinish(road, r), 0) << lastMsg();
        const std::vector<int> kept{from, first, to, back, from}, dropped{from};
        EXPECT_EQ(pathsOf(r), c.dropped ? dropped : kept);
        EXPECT_NEAR(RoadRouteObjGetLength(road, r), 600, 1e-6);
        EXPECT_EQ(conPathsOn(L).size(), c.dropped ? 0u : 2u);
        for (int id : conPathsOn(L)) RoadDeleteConPath(road, id);
        RoadDeleteRoute(road, r);
    }
}

// Three right lanes for 200 m, of which the outer one ends there; the route changes from it to
// the middle lane, on to the inner lane, and back to the middle lane after the lane section. The
// outer lane leads nowhere, so the way round keeps the first lane change (onto the middle lane,
// from which the lanes lead on) and drops the other two.
TEST_F(RoadRouteByLinksTest, AWayRoundALaneThatEndsKeepsOneLaneChange)
{
    const int L = straight(0, 600);
    sectionOf(L, 0, {Lane, Lane, Lane});
    sectionOf(L, 200, {Lane, Lane});
    ASSERT_EQ(update(), 0) << lastMsg();
    const int in0 = lane(L, 0, 0), mid0 = lane(L, 0, 1), out0 = lane(L, 0, 2);
    const int in1 = lane(L, 300, 0), mid1 = lane(L, 300, 1);
    ASSERT_EQ(path(out0)->leftPath->objId, mid0);
    const int toMid = laneChange(L, out0, 10, mid0, 150), toIn = laneChange(L, mid0, 80, in0, 80);
    const int back = laneChange(L, in1, 50, mid1, 300);
    const int r = route({out0, toMid, mid0, toIn, in0, in1, back, mid1}, "Round");
    EXPECT_EQ(roadRouteMatchRemoveBackAndForth(road, roadRouteOf(road, r)->drvPath), 1);
    ASSERT_EQ(RoadRouteFinish(road, r), 0) << lastMsg();
    EXPECT_EQ(pathsOf(r), (std::vector<int>{out0, toMid, mid0, mid1}));
    EXPECT_EQ(conPathsOn(L), std::vector<int>{toMid});
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), 600, 1e-6);
}

// A lane change of 25 m (outer to inner lane) in the third of five lane sections of 50 m, after
// the route ran the outer lane through the first two, or, starting in the second, through one:
// lengthened by 15 m to 40 m.
TEST_F(RoadRouteByLinksTest, AShortLaneChangeIsLengthenedTo40m)
{
    const int L = twoLanes(0, 250, {0, 50, 100, 150, 200});
    ASSERT_EQ(update(), 0) << lastMsg();
    const auto outer = [&](int k) { return lane(L, 50 * k + 1, 1); };
    const auto inner = [&](int k) { return lane(L, 50 * k + 1, 0); };
    struct tCase {
        const char *what;
        int from;                 // lane section where the route begins
        double sStart;            // start offset
        int lonRefStart;
        double sEnd;              // end offset, from the end of the inner lane
        bool existing;            // the road's own
        double refStart, refEnd;  // where it runs afterwards on the reference line
        double wantStart, wantEnd; // its offsets afterwards
    };
    const tCase cases[] = {
        // 120 .. 145: the start moves back from 20 m to 5 m on its start path.
        {"start from the start", 0, 20, 0, 5, false, 105, 145, 5, 5},
        // The same counted from the start path's end: 30 m become 45 m.
        {"start from the end", 0, 30, 1, 5, false, 105, 145, 45, 5},
        // Not before the third lane section: the end moves on from 20 m to 5 m before the end
        // of the inner lane (it ran 105 .. 130, now 105 .. 145).
        {"end moved on", 1, 5, 0, 20, false, 105, 145, 5, 5},
        // The road's own lane change is left as it is.
        {"the road's own", 0, 20, 0, 5, true, 120, 145, 20, 5},
    };
    for (const tCase &c : cases) {
        SCOPED_TRACE(c.what);
        const int lc = laneChange(L, outer(2), c.sStart, inner(2), c.sEnd, c.lonRefStart, 1);
        std::vector<int> paths;
        for (int k = c.from; k <= 2; k++) paths.push_back(outer(k));
        for (int id : {lc, inner(2), inner(3), inner(4)}) paths.push_back(id);
        const int r = route(paths, "Short");
        EXPECT_NEAR(path(lc)->length, 25, 1e-6);
        if (c.existing) roadGetObjEntry(road, lc)->Flags |= ROAD_OBJ_ROUTEMARK;
        tRoadDrvPath *dp = roadRouteOf(road, r)->drvPath;
        EXPECT_EQ(roadRouteMatchLengthenLaneChanges(road, dp), c.existing ? 0 : 1);
        ASSERT_EQ(RoadRouteFinish(road, r), 0) << lastMsg();
        tRoadConPath rec{};
        ASSERT_EQ(RoadGetConPath(road, lc, &rec), 0);
        EXPECT_NEAR(rec.sStart, c.wantStart, 1e-9);
        EXPECT_NEAR(rec.sEnd, c.wantEnd, 1e-9);
        EXPECT_NEAR(path(lc)->length, c.refEnd - c.refStart, 1e-6);
        const int at = 2 - c.from + 1; // the lane change's piece
        EXPECT_NEAR(dp->pieces[at].sRefIn, c.refStart, 1e-6);
        EXPECT_NEAR(dp->pieces[at].sRefOut, c.refEnd, 1e-6);
        EXPECT_NEAR(RoadRouteObjGetLength(road, r), 250 - 50 * c.from, 1e-6);
        RoadDeleteRoute(road, r);
        RoadDeleteConPath(road, lc);
    }
}

// A lane change that cannot move back on its start path (it starts 10 m into it, 15 m would be
// needed) is rebuilt from the path before: 15 m before that one's end, to the same end.
TEST_F(RoadRouteByLinksTest, AShortLaneChangeThatCannotMoveIsRebuiltFromThePathBefore)
{
    const int L = twoLanes(0, 250, {0, 50, 100, 150, 200});
    ASSERT_EQ(update(), 0) << lastMsg();
    const int o0 = lane(L, 1, 1), o1 = lane(L, 51, 1), o2 = lane(L, 101, 1), i2 = lane(L, 101, 0);
    const int lc = laneChange(L, o2, 10, i2, 15); // 110 .. 135: 25 m
    const int r = route({o0, o1, o2, lc, i2, lane(L, 151, 0)}, "Rebuilt");
    tRoadDrvPath *dp = roadRouteOf(road, r)->drvPath;
    EXPECT_EQ(roadRouteMatchLengthenLaneChanges(road, dp), 1);
    ASSERT_EQ(RoadRouteFinish(road, r), 0) << lastMsg();
    ASSERT_EQ(dp->count, 5);
    const tRoadPath *rebuilt = dp->pieces[2].path;
    ASSERT_EQ(rebuilt->kind, ROAD_OT_CONPATH);
    tRoadConPath rec{};
    ASSERT_EQ(RoadGetConPath(road, rebuilt->objId, &rec), 0);
    EXPECT_EQ(rec.startPathObjId, o1);
    EXPECT_EQ(rec.lonRefStart, 1);
    EXPECT_NEAR(rec.sStart, 15, 1e-9);
    EXPECT_EQ(rec.endPathObjId, i2);
    EXPECT_NEAR(rec.sEnd, 15, 1e-9);
    // 85 .. 135 on the reference line; the one it replaces is gone.
    EXPECT_NEAR(dp->pieces[2].sRefIn, 85, 1e-6);
    EXPECT_NEAR(dp->pieces[2].sRefOut, 135, 1e-6);
    EXPECT_EQ(roadConPathOf(road, lc), nullptr);
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), 200, 1e-6);
}

// Link A of 37 m in lane sections of 5, 5 and 27 m, only its inner right lane continuing over a
// Direct junction into a one-lane link B. Keeping right, the route cannot change lanes in the
// first two (15 m or less left), so it changes in the last over d = 27 m, 1 m after its start and
// 1 m before the end: 25 m. That cannot move back 15 m, so it is rebuilt from the lane section
// before: 4 m (its 5 m less 1) before that one's end, 30 m long from 6 m to 36 m.
TEST_F(RoadRouteByLinksTest, TheRouteByLinksLengthensItsShortLaneChange)
{
    const int A = twoLanes(0, 37, {0, 5, 10});
    const int B = twoLanes(37, 100, {0}, {Lane});
    ASSERT_EQ(update(), 0) << lastMsg();
    join(A, B, 37);
    ASSERT_EQ(update(), 0) << lastMsg();
    const int r = byLinks({{A, 0}, {B, 0}}, 1);
    ASSERT_GE(r, 0) << lastMsg();
    const tRoadDrvPath *dp = roadRouteOf(road, r)->drvPath;
    ASSERT_EQ(dp->count, 5);
    EXPECT_EQ(dp->pieces[0].path->objId, lane(A, 1, 1));
    EXPECT_EQ(dp->pieces[1].path->objId, lane(A, 6, 1));
    EXPECT_EQ(dp->pieces[3].path->objId, lane(A, 11, 0));
    EXPECT_EQ(dp->pieces[4].path->objId, lane(B, 1, 0));
    const tRoadPath *lc = dp->pieces[2].path;
    ASSERT_EQ(lc->kind, ROAD_OT_CONPATH);
    tRoadConPath rec{};
    ASSERT_EQ(RoadGetConPath(road, lc->objId, &rec), 0);
    EXPECT_EQ(rec.lonRefStart, 1);
    EXPECT_NEAR(rec.sStart, 4, 1e-9);
    EXPECT_EQ(rec.lonRefEnd, 1);
    EXPECT_NEAR(rec.sEnd, 1, 1e-9);
    EXPECT_NEAR(dp->pieces[2].sRefIn, 6, 1e-6);
    EXPECT_NEAR(dp->pieces[2].sRefOut, 36, 1e-6);
    EXPECT_NEAR(lc->length, 30, 1e-6);
    // The 25 m one is gone: only the rebuilt one is on A.
    EXPECT_EQ(conPathsOn(A), std::vector<int>{lc->objId});
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), 137, 1e-6);
}

} // namespace
