// Joining at the ends: two links merged (with or without a connect segment over the gap, turned
// round to meet), a link closed into a loop through a Direct junction, two junctions joined by a
// new link, two global reference lines merged after one was split, a route split and joined
// again, and the refusals of each.
#include "road/file/RoadSplit.h"

#include "road/core/RoadUpdate.h"
#include "road/network/RoadConnect.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/road/RoadJunctionFixture.h"
#include "tests/road/RoadNetFixture.h"

#include <cmath>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

class RoadConnectTest : public RoadNetTest {
  protected:
    int segments(int id) const
    {
        const tRoadRefLinePriv *l = roadRefLineGet(road, id);
        return l ? l->segCount : -1;
    }
    int withLanes(int id)
    {
        section(id, 0, {3.5}, {3.5});
        return id;
    }
    // A straight link from (x0, y0) heading `heading` degrees.
    int straightAt(double x0, double y0, double heading, double length)
    {
        tRoadLink rec{{x0, y0, 0}, {x0, y0, 0}, heading, heading, 1.0, ROAD_SPEED_COUNTRY};
        const int id = RoadAddLink(road, &rec);
        tRoadSegment seg = segmentOf(RST_Straight, length);
        EXPECT_GE(RoadAddSegment(road, id, &seg, -1), 0);
        return withLanes(id);
    }
    int junctionAt(double x, double y, int arms)
    {
        const tRoadJunction rec{
            x, y, 1.0, 0, RJT_Simple, ROAD_SPEED_URBAN, ROAD_HM_SIMPLE, nullptr, nullptr};
        const int j = RoadAddJunction(road, &rec);
        const tRoadJunctionArm arm{0, 0, 0};
        for (int k = 0; k < arms; k++) EXPECT_GE(RoadAddJunctionArm(road, j, &arm), 0);
        return j;
    }
};

// Two links 0.004 apart are merged without a connect segment; 0.006 apart the gap is bridged.
TEST_F(RoadConnectTest, AGapOfMoreThanFiveMillimetresGetsAConnectSegment)
{
    for (auto [gap, added] : {std::pair{0.004, 0}, {0.006, 1}}) {
        const int a = straightAt(0, 100 * gap, 0, 50), b = straightAt(50 + gap, 100 * gap, 0, 30);
        ASSERT_EQ(roadUpdate(road, 20), 0);
        ASSERT_EQ(RoadConnect(road, a, 1, b, 0), 0) << lastMsg();
        EXPECT_FALSE(roadIsValidObjId(road, b));
        EXPECT_EQ(segments(a), 2 + added) << gap;
        EXPECT_NEAR(RoadGetLinkLength(road, a), 80 + gap * added, 1e-6) << gap;
    }
}

// Joining A's start to B's end turns both round, so that A's end meets B's start: A runs from
// (100, 0) back to (0, 0) and on to (-40, 0) afterwards.
TEST_F(RoadConnectTest, StartToEndTurnsBothLinksRound)
{
    const int a = straightAt(0, 0, 0, 100), b = straightAt(-40, 0, 0, 40);
    ASSERT_EQ(roadUpdate(road, 20), 0);
    ASSERT_EQ(RoadConnect(road, a, 0, b, 1), 0) << lastMsg();
    EXPECT_FALSE(roadIsValidObjId(road, b));
    EXPECT_NEAR(RoadGetLinkLength(road, a), 140, 1e-9);
    double xy[2];
    const int line = RoadGetLinkRefLineObjId(road, a);
    ASSERT_EQ(RoadRefLineS2XY(road, line, 0, xy), 0);
    EXPECT_NEAR(xy[0], 100, 1e-9);
    ASSERT_EQ(RoadRefLineS2XY(road, line, 140, xy), 0);
    EXPECT_NEAR(xy[0], -40, 1e-9);
    EXPECT_NEAR(xy[1], 0, 1e-9);
    EXPECT_NEAR(RoadGetLinkWidth(road, a, 120, 0), 3.5, 1e-9);
}

// A free link closed into a loop keeps its id and hangs on a new Direct junction with two arms;
// a link fastened to a junction is not closed.
TEST_F(RoadConnectTest, ALoopHangsOnANewDirectJunction)
{
    tRoadLink rec{{0, 0, 0}, {0, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
    const int loop = RoadAddLink(road, &rec);
    tRoadSegment arc = segmentOf(RST_TurnLeft, 50, 350);
    ASSERT_GE(RoadAddSegment(road, loop, &arc, -1), 0);
    withLanes(loop);
    ASSERT_EQ(roadUpdate(road, 20), 0);
    ASSERT_EQ(RoadConnect(road, loop, 1, loop, 0), loop) << lastMsg();
    tRoadLinkInfo info{};
    ASSERT_EQ(RoadGetLinkInfo(road, loop, &info), 0);
    ASSERT_GE(info.JuncId[0], 0);
    EXPECT_EQ(info.JuncId[0], info.JuncId[1]);
    const tRoadJunctionRec *j = roadJunctionOf(road, info.JuncId[0]);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->type, RJT_Direct);
    EXPECT_EQ(j->nArms, 2);

    const int fastened = straightAt(200, 0, 0, 50);
    const int junc = junctionAt(260, 0, 3);
    ASSERT_EQ(RoadConnect(road, fastened, 1, junc, 0), 0) << lastMsg();
    EXPECT_EQ(RoadConnect(road, fastened, 1, fastened, 0), -1);
    EXPECT_EQ(lastCode(), -100);
    EXPECT_NE(lastMsg().find("with itself"), std::string::npos) << lastMsg();
}

// Two junctions are joined by a new link from centre to centre, its ends on the two arms;
// junctions at one place are not.
TEST_F(RoadConnectTest, TwoJunctionsGetALinkBetweenTheirArms)
{
    const int a = junctionAt(0, 0, 3), b = junctionAt(120, 50, 3), c = junctionAt(120, 50, 3);
    const int before = RoadGetLinkCount(road);
    ASSERT_EQ(RoadConnect(road, a, 1, b, 2), 0) << lastMsg();
    ASSERT_EQ(RoadGetLinkCount(road), before + 1);
    const tRoadJunctionArmPriv *armA = roadJunctionOf(road, a)->arms[1],
                               *armB = roadJunctionOf(road, b)->arms[2];
    ASSERT_GE(armA->linkId, 0);
    EXPECT_EQ(armA->linkId, armB->linkId);
    EXPECT_EQ(armA->linkNode, 0);
    EXPECT_EQ(armB->linkNode, 1);
    // Taken by the new link: a second request for the arm is refused.
    EXPECT_EQ(RoadConnect(road, a, 1, c, 0), -1);
    EXPECT_EQ(lastMsg(), "Road connect - arm 1 of junction 0 (object " + std::to_string(a) +
                             ") is already connected");
    EXPECT_EQ(RoadConnect(road, b, 0, c, 0), -1);
    EXPECT_NE(lastMsg().find("are at the same position"), std::string::npos) << lastMsg();
    EXPECT_EQ(RoadGetLinkCount(road), before + 1);
}

TEST_F(RoadConnectTest, RequestsThatCannotBeMetAreRefused)
{
    const int a = straightAt(0, 0, 0, 50), b = straightAt(60, 0, 0, 50);
    ASSERT_EQ(roadUpdate(road, 20), 0);
    const int j = junctionAt(-20, 0, 3);
    EXPECT_EQ(RoadConnect(road, a, 1, 999999, 0), ROAD_ERR_OBJID);
    EXPECT_EQ(RoadConnect(road, a, 2, b, 0), -1);
    EXPECT_EQ(lastMsg(), "Road connect - invalid link node id '2'");
    EXPECT_EQ(lastCode(), -100);
    EXPECT_EQ(RoadConnect(road, a, 0, j, 7), -100);
    EXPECT_NE(lastMsg().find("invalid arm id 7"), std::string::npos) << lastMsg();
    EXPECT_EQ(RoadConnect(road, a, 1, RoadGetLinkRefLineObjId(road, b), 0), -1);
    EXPECT_EQ(lastMsg(), "Road connect - invalid object types '40' and '50'");
    EXPECT_EQ(
        RoadConnect(road, RoadGetLinkRefLineObjId(road, a), 1, RoadGetLinkRefLineObjId(road, b), 0),
        -1);
    EXPECT_EQ(lastMsg(), "Road connect - cannot connect non global reflines");
    // The link with the junction: fastened once, then refused.
    EXPECT_EQ(RoadConnect(road, j, 0, a, 0), 0) << lastMsg();
    EXPECT_EQ(RoadConnect(road, a, 0, j, 1), -100);
    EXPECT_NE(lastMsg().find("already connected to junction"), std::string::npos) << lastMsg();
    EXPECT_EQ(RoadGetLinkCount(road), 2);
}

// Whether a gap needs a connect segment: none within 15 mm, one for 10 m and more or a gap ahead
// (cosine 0.7 and more), else none is possible.
TEST(RoadNeedConSeg, ByDistanceAndDirectionOfTheGap)
{
    const double p0[2] = {0, 0}, dir[2] = {1, 0};
    struct {
        double x, y;
        int need;
        double cosine;
    } cases[] = {{0, 0, 0, 0},    {0.01, 0.01, 0, M_SQRT1_2},
                 {5, 0, 1, 1},    {3, 3, 1, M_SQRT1_2},
                 {3, 4, -1, 0.6}, {0, -10, 1, 0},
                 {-20, 0, 1, -1}, {-2, 0, -1, -1}};
    for (const auto &c : cases) {
        const double p1[2] = {c.x, c.y};
        double dist = -1, cosine = -9;
        EXPECT_EQ(roadNeedConSeg(p0, p1, dir, &dist, &cosine), c.need) << c.x << " " << c.y;
        EXPECT_NEAR(dist, std::hypot(c.x, c.y), 1e-12);
        EXPECT_NEAR(cosine, c.cosine, 1e-12);
    }
}

// A global line of a straight and an arc split at 30 and joined again: positions and heights as
// before, the joined line as long as the original.
TEST_F(RoadConnectTest, AGlobalLineSplitAndJoinedIsAsBefore)
{
    const tRoadRefLine rec{{10, 20, 0}, {0, 0, 0}, 90, 0, 0, 0, -1, -1};
    const int line = RoadAddRefLine(road, -1, &rec);
    ASSERT_GE(line, 0) << lastMsg();
    tRoadSegment a = segmentOf(RST_Straight, 40), b = segmentOf(RST_TurnRight, 80, 45);
    ASSERT_GE(RoadAddSegment(road, line, &a, -1), 0);
    ASSERT_GE(RoadAddSegment(road, line, &b, -1), 0);
    if (RoadGetRefLineNode1DProfile(road, line) < 0) {
        const tRoadNode1DProfile p{RNI_Linear, 0, 0, 0, 0, 0};
        ASSERT_GE(RoadAddNode1DProfile(road, line, 0, &p), 0) << lastMsg();
    }
    const int prof = RoadGetRefLineNode1DProfile(road, line);
    // Heights 2 m at the start, 6 m at 50, straight between and on.
    tRoadNode1D n0{0, 2, ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Linear},
        n1{50, 6, ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Linear};
    ASSERT_GE(RoadAddNode1D(road, prof, &n0), 0) << lastMsg();
    ASSERT_GE(RoadAddNode1D(road, prof, &n1), 0) << lastMsg();
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    const double L = 40 + 80 * M_PI / 4;
    ASSERT_NEAR(RoadGetRefLineLength(road, line), L, 1e-6);
    const auto sample = [&](int id, double s, double xyz[3]) {
        const double st[2] = {s, 1.5};
        double t[3];
        return roadRefLineObjectCalc3D(road, roadGetObjEntry(road, id), st, xyz, t, nullptr,
                                       nullptr);
    };
    std::vector<std::array<double, 3>> before;
    for (double s = 1; s < L; s += 7) {
        std::array<double, 3> p{};
        ASSERT_EQ(sample(line, s, p.data()), 0);
        before.push_back(p);
    }
    int *ids = nullptr;
    const int nBefore = RoadGetAllChildObjIds(road, -1, &ids);
    free(ids);
    ASSERT_EQ(RoadSplitRefLine(road, line, 30), 0) << lastMsg();
    ASSERT_EQ(RoadGetAllChildObjIds(road, -1, &ids), nBefore + 1);
    int second = -1;
    for (int i = 0; i < nBefore + 1; i++)
        if (ids[i] != line && RoadGetObjectType(road, ids[i]) == ROAD_OT_REFLINE) second = ids[i];
    free(ids);
    ASSERT_GE(second, 0);
    EXPECT_NEAR(RoadGetRefLineLength(road, line), 30, 1e-9);
    EXPECT_NEAR(RoadGetRefLineLength(road, second), L - 30, 1e-6);
    size_t i = 0;
    for (double s = 1; s < L; s += 7, i++) {
        double p[3];
        ASSERT_EQ(sample(s < 30 ? line : second, s < 30 ? s : s - 30, p), 0) << s;
        for (int k = 0; k < 3; k++) EXPECT_NEAR(p[k], before[i][k], 5e-4) << s << " " << k;
    }
    ASSERT_EQ(RoadConnect(road, line, 1, second, 0), 0) << lastMsg();
    EXPECT_FALSE(roadIsValidObjId(road, second));
    EXPECT_NEAR(RoadGetRefLineLength(road, line), L, 1e-6);
    i = 0;
    for (double s = 1; s < L; s += 7, i++) {
        double p[3];
        ASSERT_EQ(sample(line, s, p), 0) << s;
        for (int k = 0; k < 3; k++) EXPECT_NEAR(p[k], before[i][k], 5e-4) << s << " " << k;
    }
    EXPECT_EQ(RoadSplitRefLine(road, line, L + 1), -1);
    EXPECT_EQ(lastMsg(), "Split refline - s not in refline range");
}

// A route over the lane paths of two sections of a link: split at the second path it keeps the
// first and a new route "Route_<id>" takes the second; joined again it holds both.
TEST_F(RoadConnectTest, ARouteSplitAndJoinedHoldsItsPathsAgain)
{
    const int l = straightLink(100);
    section(l, 0, {3.5}, {3.5});
    section(l, 50, {3.5}, {3.5});
    ASSERT_EQ(roadUpdate(road, 20), 0);
    const int p0 = lanePathOfSection(l, 0, 1), p1 = lanePathOfSection(l, 1, 1);
    const int r = RoadAddRoute(road), dp = RoadRouteAddDrvPath(road, r);
    ASSERT_EQ(RoadAddPath2DrvPath(road, dp, p0), 0);
    ASSERT_EQ(RoadAddPath2DrvPath(road, dp, p1), 0);
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    EXPECT_EQ(RoadSplitRoute(road, r, p0, 0), r); // the first path: the route itself
    const int q = RoadSplitRoute(road, r, p1, 50);
    ASSERT_GE(q, 0) << lastMsg();
    ASSERT_NE(q, r);
    EXPECT_STREQ(RoadRouteGetNameByObjId(road, q), ("Route_" + std::to_string(q)).c_str());
    EXPECT_EQ(roadRouteOf(road, r)->drvPath->count, 1);
    EXPECT_EQ(roadRouteOf(road, q)->drvPath->count, 1);
    // Not meeting and no bridging: refused, nothing changes.
    const int r2 = RoadAddRoute(road), dp2 = RoadRouteAddDrvPath(road, r2);
    ASSERT_EQ(RoadAddPath2DrvPath(road, dp2, p1), 0);
    EXPECT_EQ(RoadConnectRoute(road, q, r2, 0), -1);
    EXPECT_EQ(roadRouteOf(road, q)->drvPath->count, 1);
    ASSERT_EQ(RoadConnectRoute(road, r, q, 0), 0) << lastMsg();
    EXPECT_FALSE(roadIsValidObjId(road, q));
    ASSERT_EQ(roadRouteOf(road, r)->drvPath->count, 2);
    EXPECT_EQ(roadRouteOf(road, r)->drvPath->pieces[1].path->objId, p1);
    EXPECT_EQ(RoadConnectRoute(road, r, l, 0), -1);
    EXPECT_EQ(lastMsg(), "Connect route - invalid object type of object " + std::to_string(l));
}

} // namespace

namespace {

// A main link along x from -50 to 50 with a Virtual junction between s 40 and 60 towards a side
// link from the south: a cut inside its range is refused, one before it moves it to the new link.
class RoadSplitVirtual : public RoadVirtualTJuncTest {
  protected:
    void SetUp() override
    {
        RoadVirtualTJuncTest::SetUp();
        ASSERT_EQ(update(), 0) << lastMsg();
    }
};

TEST_F(RoadSplitVirtual, ACutInItsRangeIsRefusedOneBeforeItMovesIt)
{
    for (double s : {40.0, 50.0, 60.0}) {
        EXPECT_EQ(RoadSplitLink(road, main, s), -12) << s;
        EXPECT_EQ(lastMsg().rfind("Split link - splitting link in range of virtual junction", 0),
                  0u)
            << lastMsg();
    }
    EXPECT_EQ(RoadGetLinkCount(road), 2);
    const int second = roadSplitLink(road, main, 30, 1);
    ASSERT_GE(second, 0) << lastMsg();
    tRoadVirJunction v{};
    ASSERT_EQ(RoadGetVirJunction(road, j, &v), 0);
    EXPECT_NEAR(v.sStart, 10, 1e-9);
    EXPECT_NEAR(v.sEnd, 30, 1e-9);
    EXPECT_EQ(roadJunctionArmOf(road, a1)->linkId, second);
    EXPECT_EQ(roadJunctionArmOf(road, a2)->linkId, second);
    EXPECT_EQ(roadJunctionArmOf(road, aSide)->linkId, side);
}

// A junction's own lines are not split.
TEST_F(RoadSplitVirtual, JunctionLinesAreNotSplit)
{
    const tRoadRefLine rec{{-5, -5, 0}, {5, 5, 0}, 45, 45, 0, 0, -1, -1};
    const int line = RoadAddRefLine(road, j, &rec);
    ASSERT_GE(line, 0) << lastMsg();
    ASSERT_EQ(roadRefLineGet(road, line)->kind, ROAD_RL_JUNCTION);
    EXPECT_EQ(RoadSplitRefLine(road, line, 1), -1);
    EXPECT_EQ(lastMsg(), "Split refline - splitting a junction refline is not possible");
}

} // namespace

namespace {

// A route on the west link's right lane continued by the east link's right lane over the
// crossing: without bridging the two do not meet and the route stays; with it the route runs
// through the crossing's straight-on path and ends on the east lane.
TEST(RoadConnectRouteBridge, AGapIsBridgedThroughTheJunction)
{
    tTestRoad t;
    int junc = -1;
    ASSERT_GE(t.planeCrossingRoute(&junc), 0);
    int *ids = nullptr;
    const int n = RoadGetLinkObjIds(t.road, &ids);
    std::vector<int> links(ids, ids + n);
    free(ids);
    const int west = t.lanePath(links[0], 1), east = t.lanePath(links[1], 1);
    const int r = t.routeOf({west});
    ASSERT_GE(r, 0);
    EXPECT_EQ(RoadConnectRoute(t.road, r, east, 0), -1);
    EXPECT_EQ(roadRouteOf(t.road, r)->drvPath->count, 1);
    ASSERT_EQ(RoadConnectRoute(t.road, r, east, 1), 0)
        << (t.road->nMsg ? t.road->Msg[t.road->nMsg - 1].Text : "");
    const tRoadDrvPath *dp = roadRouteOf(t.road, r)->drvPath;
    ASSERT_EQ(dp->count, 3);
    EXPECT_EQ(dp->pieces[0].path->objId, west);
    EXPECT_EQ(RoadGetObjectType(t.road, dp->pieces[1].path->rootObjId), ROAD_OT_JUNCTION);
    EXPECT_EQ(dp->pieces[2].path->objId, east);
}

} // namespace
