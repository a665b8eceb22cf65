// Route checks against the example road's closed route "Ring" (its links 0, 60, 120 and 180, the
// Direct junctions 428, 431 and 434 between them and the Standard crossing 314; the side arms 240
// and 265, the Virtual T 346 and its side link 319 are off the route), worked out by hand from
// the road file; and on small links built through the road API: a lane whose last 20 m are too
// narrow to drive, lane chains that split or have a way off before such an end, and circuits on
// a ring-shaped link in both directions of travel.
#include "driver/env/RouteUtils.h"

#include "vehicle/records/DriverRecords.h"
#include "road/Road.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadConPath.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "tests/driver/env/EnvRoadNet_TestUtil.h"
#include "tests/road/RoadNetFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

class RingRouteCheckTest : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr, *savedRoad = nullptr;
    int ring = -1;
    void SetUp() override
    {
        savedRoad = Env.Road;
        road = RoadNew();
        ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
        Env.Road = road;
        ring = RoadRouteGetObjIdByName(road, "Ring");
        ASSERT_EQ(ring, 523);
    }
    void TearDown() override
    {
        RU_DeleteRouteList();
        Env.Road = savedRoad;
        RoadDelete(road);
    }
};

TEST_F(RingRouteCheckTest, JunctionsAndLinksOfTheRoute)
{
    // Without a route list every question is refused.
    EXPECT_EQ(RU_CheckIfRouteOnJunc(ring, 314), -1);
    EXPECT_EQ(RU_CheckIfRouteOnLink(ring, 0), -1);
    ASSERT_EQ(RU_PrepareRouteList(), 0);

    struct Case {
        const char *what;
        bool junc;
        int route, obj, want;
    };
    const std::vector<Case> cases = {
        {"the crossing it drives through", true, ring, 314, 1},
        {"Direct junction into link 60", true, ring, 428, 1},
        {"Direct junction into link 120", true, ring, 431, 1},
        {"Direct junction into link 180", true, ring, 434, 1},
        {"Virtual T beside its lane", true, ring, 346, 0},
        {"a link is no junction", true, ring, 0, -1},
        {"a path is no junction", true, ring, 463, -1},
        {"no such route", true, 999, 314, -1},
        {"a junction is no route", true, 314, 314, -1},
        {"first link", false, ring, 0, 1},
        {"last link", false, ring, 180, 1},
        {"side arm north", false, ring, 240, 0},
        {"side arm south", false, ring, 265, 0},
        {"link behind the Virtual T", false, ring, 319, 0},
        {"a junction is no link", false, ring, 314, -1},
        {"no object", false, ring, -1, -1},
        {"a link is no route", false, 0, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.junc ? RU_CheckIfRouteOnJunc(c.route, c.obj) : RU_CheckIfRouteOnLink(c.route, c.obj), c.want);
    }
}

// Twice round the ring: the crossing comes twice in the junction list and still counts once.
TEST_F(RingRouteCheckTest, ARouteThatPassesAJunctionTwice)
{
    const int r = RoadAddRoute(road);
    const int dp = RoadRouteAddDrvPath(road, r);
    for (int lap = 0; lap < 2; lap++)
        for (int p : {33, 93, 153, 213, 463}) ASSERT_EQ(RoadAddPath2DrvPath(road, dp, p), 0);
    ASSERT_EQ(RoadRouteFinish(road, r), 0);
    ASSERT_EQ(RU_PrepareRouteList(), 0);
    const tRU_RouteInfo *ri = RU_RouteInfoByObjID(r);
    ASSERT_NE(ri, nullptr);
    int seen = 0;
    for (int k = 0; k < ri->nJuncs; k++) seen += ri->JuncObjIds[k] == 314;
    ASSERT_EQ(seen, 2);
    EXPECT_EQ(RU_CheckIfRouteOnJunc(r, 314), 1);
    EXPECT_EQ(RU_CheckIfRouteOnJunc(r, 346), 0);
    EXPECT_EQ(RU_CheckIfRouteOnLink(r, 120), 1);
}

class PathCheckTest : public EnvRoadNetTest {
  protected:
    const tRoadPath *path(int id) { return RoadGetRoadPathByObjId(road, id); }
    // A lane change from lane path a at sA to lane path b, joining it at sB from b's start.
    int laneChange(int link, int a, double sA, int b, double sB)
    {
        tRoadConPath lc{sA, sB, 1, -1, -1, -1, -1, 0, 0, a, b, 0};
        const int id = RoadAddConPath(road, link, &lc);
        EXPECT_GE(id, 0) << lastMsg();
        return id;
    }
};

// A 300 m link with three lane sections of two right lanes each (X, Y, P on the inner lane, one
// per section). The inner lane narrows from 3.5 m to 1.625 m over P, so it drops below the 2 m its
// path needs 80 m into P: P's last 20 m cannot be driven. (Lane paths of neighbouring sections
// join where their centres meet: the narrowing lane starts as wide as the lane before it.) The outer lane is 3.5 m throughout.
struct DeadEnd {
    int link, X, Y, P, outerY, outerP;
};

class DeadEndTest : public PathCheckTest {
  protected:
    DeadEnd build(bool splitOnY, bool exitOnP)
    {
        DeadEnd d{};
        d.link = straightLink(300);
        const int ls0 = section(d.link, 0, {3.5}, {3.5, 3.5});
        const int ls1 = section(d.link, 100, {3.5}, {3.5, 3.5});
        tRoadLaneSection rec{200};
        const int ls2 = RoadAddLaneSection(road, d.link, &rec);
        const tRoadLane narrowing{3.5, 1.625, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        const tRoadLane plain{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        const tRoadLane left{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        EXPECT_GE(RoadAddLane(road, ls2, 1, &narrowing, -1), 0);
        EXPECT_GE(RoadAddLane(road, ls2, 1, &plain, -1), 0);
        EXPECT_GE(RoadAddLane(road, ls2, 0, &left, -1), 0);
        EXPECT_EQ(roadUpdate(road, 20), 0) << lastMsg();
        d.X = lanePathOfLS(ls0, 1, 0), d.Y = lanePathOfLS(ls1, 1, 0), d.P = lanePathOfLS(ls2, 1, 0);
        d.outerY = lanePathOfLS(ls1, 1, 1), d.outerP = lanePathOfLS(ls2, 1, 1);
        if (splitOnY) laneChange(d.link, d.Y, 40, d.outerY, 60);
        if (exitOnP) laneChange(d.link, d.P, 10, d.outerP, 30);
        if (splitOnY || exitOnP) {
            EXPECT_EQ(roadUpdate(road, 20), 0) << lastMsg();
        }
        return d;
    }
};

TEST_F(DeadEndTest, DriveSectionsAtThePathEnd)
{
    const DeadEnd d = build(false, false);
    const tRoadPath *P = path(d.P);
    ASSERT_NE(P, nullptr);
    ASSERT_EQ(P->widthOkAtStart, 1);
    ASSERT_EQ(P->nWidthSwitch, 1);
    double b = 0;
    EXPECT_EQ(RU_CheckIfPathEndNonDriveSec(d.P, &b), 1);
    // 3.5 - 1.875 x / 100 = 2 at x = 80; the width criterion is sampled, to within 0.2 m.
    EXPECT_NEAR(b, 80, 0.2 + 1e-9);
    for (int id : {d.X, d.Y, d.outerP, -1, d.link}) {
        double s = 5;
        EXPECT_EQ(RU_CheckIfPathEndNonDriveSec(id, &s), 0) << id;
        EXPECT_EQ(s, -1) << id;
    }
    EXPECT_EQ(RU_CheckIfPathEndNonDriveSec(d.P, nullptr), 1);

    // Inside means away from both ends by 1e-6.
    const double L = P->lengthRef;
    ASSERT_NEAR(L, 100, 1e-9);
    for (auto [s, want] : std::vector<std::pair<double, int>>{
             {0, 0}, {0.5e-6, 0}, {2e-6, 1}, {50, 1}, {L - 2e-6, 1}, {L - 0.5e-6, 0}, {L, 0}, {-1, 0}}) {
        EXPECT_EQ(RU_CheckIfPathPosInside(P, s), want) << s;
    }
    EXPECT_EQ(RU_CheckIfPathPosInside(nullptr, 50), 0);

    // X and Y lead on into the next section; P runs into the free link end.
    EXPECT_EQ(RU_GetNumSubseqPathAtEnd(path(d.X)), 1);
    EXPECT_EQ(RU_GetNumSubseqPathAtEnd(path(d.Y)), 1);
    EXPECT_EQ(RU_GetNumSubseqPathAtEnd(P), 0);
    EXPECT_EQ(RU_GetNumSubseqPathAtEnd(nullptr), 0);
}

// Distances to the dead end: 80 m from the end of Y, 180 m from the end of X.
TEST_F(DeadEndTest, LaneEndingWithoutExitWithinARange)
{
    struct Case {
        const char *what;
        bool split, exit;
        int DeadEnd::*from;
        double range;
        int want;
    };
    const std::vector<Case> cases = {
        {"from Y, reaching past the narrow part's start", false, false, &DeadEnd::Y, 80.5, 1},
        {"from Y, falling short of it", false, false, &DeadEnd::Y, 79.5, 0},
        {"from X, across Y", false, false, &DeadEnd::X, 180.5, 1},
        {"from X, falling short", false, false, &DeadEnd::X, 179.5, 0},
        {"from X, far", false, false, &DeadEnd::X, 1e4, 1},
        {"no range", false, false, &DeadEnd::X, 0, 0},
        {"negative range", false, false, &DeadEnd::X, -5, 0},
        {"P has nothing at its end", false, false, &DeadEnd::P, 1e4, 0},
        {"the lane ahead of the outer lane is fine", false, false, &DeadEnd::outerY, 1e4, 0},
        {"Y splits: a lane change leaves it", true, false, &DeadEnd::X, 1e4, 0},
        {"a lane change off P before the narrow part", false, true, &DeadEnd::Y, 1e4, 0},
        // From Y the lane change is no obstacle: the first successor is P, the lane change
        // branches off inside Y, not inside P.
        {"Y's own lane change does not matter from Y", true, false, &DeadEnd::Y, 1e4, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RoadDelete(road);
        road = RoadNew();
        Env.Road = road;
        const DeadEnd d = build(c.split, c.exit);
        EXPECT_EQ(RU_CheckIfPathEndSucForRange(d.*c.from, c.range), c.want);
    }
    EXPECT_EQ(RU_CheckIfPathEndSucForRange(-1, 1e4), 0);
}

// A circle of 4 x 90 degrees, radius 50 m, its end node on its start node; two lane sections, the
// second from half way round. Right lanes run along s, left lanes against it.
TEST_F(PathCheckTest, CircuitsOnARingShapedLink)
{
    tRoadLink rec{{0, 0, 0}, {0, 0, 0}, 0, 360, 1.0, ROAD_SPEED_COUNTRY};
    const int link = RoadAddLink(road, &rec);
    ASSERT_GE(link, 0);
    tRoadSegment quarter = segmentOf(RST_TurnLeft, 50, 90);
    for (int k = 0; k < 4; k++) ASSERT_GE(RoadAddSegment(road, link, &quarter, -1), 0);
    const int ls0 = section(link, 0, {3.5}, {3.5});
    const double half = 25 * M_PI * 2;
    const int ls1 = section(link, half, {3.5}, {3.5});
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    const tRoadPath *r0 = path(lanePathOfLS(ls0, 1)), *r1 = path(lanePathOfLS(ls1, 1));
    const tRoadPath *l0 = path(lanePathOfLS(ls0, 0)), *l1 = path(lanePathOfLS(ls1, 0));
    ASSERT_TRUE(r0 && r1 && l0 && l1);
    ASSERT_NEAR(r0->lengthRef + r1->lengthRef, 100 * M_PI, 1e-6);

    // Another link's lane and a lane change on the ring.
    const int other = straightLink(100, 0, 0, 500);
    const int ls2 = section(other, 0, {3.5}, {3.5, 3.5});
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    const tRoadPath *o = path(lanePathOfLS(ls2, 1));
    tRoadConPath lc{10, 30, 1, -1, -1, -1, -1, 0, 0, lanePathOfLS(ls2, 1, 0), lanePathOfLS(ls2, 1, 1), 0};
    const tRoadPath *change = path(RoadAddConPath(road, other, &lc));
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    ASSERT_TRUE(o && change);

    struct Case {
        const char *what;
        const tRoadPath *a, *b;
        int want;
    };
    const std::vector<Case> cases = {
        {"right lanes: the second half closes onto the first", r1, r0, 1},
        {"right lanes the other way round: the first half ends half way", r0, r1, 0},
        {"left lanes: the half before the start closes onto the second half", l0, l1, 1},
        {"left lanes the other way round", l1, l0, 0},
        {"one path with itself", r0, r0, 1},
        {"across the directions", r1, l1, 0},
        {"paths of different links", r1, o, 0},
        {"a lane change never closes a circuit", change, change, 0},
        {"absent record", r1, nullptr, 0},
        {"absent record first", nullptr, r0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RU_CheckIfCircuit(road, c.a, c.b), c.want);
    }
    EXPECT_EQ(RU_CheckIfCircuit(nullptr, r1, r0), 0);
}

} // namespace
