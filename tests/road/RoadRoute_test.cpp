// Road driving paths and routes through the public API, built in the order start positions and
// route utilities use (add the route, its driving path, the paths one by one, the name, the
// finish): lengths counted in reference-line units from the pieces by hand, pieces entered and
// left at connector offsets, cuts where a path does not continue, closed loops, splits when a
// path goes, the link list, route ids and names, the refusals, and a route from a link list.
#include "road/network/RoadConPath.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadPathNode.h"
#include "road/network/RoadRoute.h"
#include "road/network/RoadUserPath.h"
#include "tests/road/RoadNetFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;

class RoadRouteTest : public RoadNetTest {
  protected:
    int lanePath(int ls, int side, int i = 0) { return lanePathOfLS(ls, side, i); }
    void update() { ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg(); }
    // A route of the given paths, built as the route utilities build one; its object id.
    int route(const std::vector<int> &paths, const char *name = nullptr)
    {
        const int r = RoadAddRoute(road);
        EXPECT_GE(r, 0);
        const int dp = RoadRouteAddDrvPath(road, r);
        EXPECT_GE(dp, 0) << lastMsg();
        for (int p : paths) EXPECT_EQ(RoadAddPath2DrvPath(road, dp, p), 0) << lastMsg();
        if (name) {
            EXPECT_EQ(RoadRouteObjSetName(road, r, name), 0);
        }
        return r;
    }
    const tRoadDrvPath *drv(int r) { return roadRouteOf(road, r)->drvPath; }
    bool hasMsg(const std::string &text) const
    {
        for (int i = 0; i < road->nMsg; i++)
            if (text == road->Msg[i].Text) return true;
        return false;
    }
};

TEST_F(RoadRouteTest, ARouteOverLaneSectionsAndALaneChangeHasTheLengthOfItsPieces)
{
    const int link = straightLink(200);
    const int ls1 = section(link, 0, {3.5}, {3.5, 3.5});
    const int ls2 = section(link, 120, {3.5}, {3.5, 3.5});
    update();
    const int a = lanePath(ls1, 1, 0), b = lanePath(ls1, 1, 1), c = lanePath(ls2, 1, 1);
    // A lane change from 30 m on the inner lane to 20 m before the outer lane's end (100 m).
    tRoadConPath lc{30, 20, 1, -1, -1, -1, -1, 0, 1, a, b, 0};
    const int cp = RoadAddConPath(road, link, &lc);
    ASSERT_GE(cp, 0);
    const int r = route({a, cp, b, c}, "Main");
    ASSERT_EQ(RoadRouteFinish(road, r), 0) << lastMsg();
    const tRoadDrvPath *dp = drv(r);
    ASSERT_EQ(dp->count, 4);
    // a: 0 .. 30, the change: 70 m, b: from 100 to its end at 120, c: 80 m.
    const double in[4] = {0, 0, 100, 0}, out[4] = {30, 70, 120, 80};
    double sum = 0;
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(dp->pieces[i].sIn, in[i], 1e-9) << i;
        EXPECT_NEAR(dp->pieces[i].sOut, out[i], 1e-9) << i;
        EXPECT_NEAR(dp->pieces[i].sStartRoute, sum, 1e-9);
        sum += out[i] - in[i];
    }
    EXPECT_NEAR(dp->pieces[3].sRefIn, 120, 1e-9);
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), 200, 1e-9);
    EXPECT_NEAR(dp->totalLengthRef, 200, 1e-9);
    // One link element, no junction, no loop; the route's ids both ways.
    EXPECT_EQ(RoadRouteObjGetLinkCount(road, r), 1);
    EXPECT_EQ(RoadRouteObjGetJuncCount(road, r), 0);
    EXPECT_EQ(RoadRouteObjClosed(road, r, nullptr, nullptr), 0);
    const int id = RoadRouteObjIdGetRouteId(road, r);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(RoadRouteIdGetRouteObjId(road, id), r);
    EXPECT_NEAR(RoadRouteGetLength(road, id), 200, 1e-9);
    EXPECT_EQ(RoadRouteGetObjIdByName(road, "Main"), r);
    EXPECT_EQ(RoadRouteGetType(road, r), ROAD_OT_DRVPATH);
    // Route s to a piece and path s: a boundary belongs to the later piece.
    EXPECT_EQ(roadDrvPathGetPathId(dp, 30), 1);
    EXPECT_EQ(roadDrvPathGetPathId(dp, 200), 3);
    EXPECT_EQ(roadDrvPathGetPathId(dp, 200.1), -1);
    double s;
    EXPECT_EQ(roadDrvPathSRef2PathS(road, 1, -1, dp, 110, &s), 2);
    EXPECT_NEAR(s, 110, 1e-9);
    EXPECT_EQ(roadDrvPathSRef2PathS(road, 1, 2, dp, 50, &s), 1);
    EXPECT_NEAR(s, 20, 1e-9);
    // The link list: one passage over the whole link.
    tRoadRouteLink *links = nullptr;
    ASSERT_EQ(RoadRouteObjGetLinkList(road, r, &links), 1);
    EXPECT_EQ(links[0].direction, 1);
    EXPECT_NEAR(links[0].sStart, 0, 1e-9);
    EXPECT_NEAR(links[0].sEnd, 200, 1e-9);
    EXPECT_EQ(links[0].linkInfo.LinkId, link);
    free(links);
    int *ids = nullptr, *routes = nullptr;
    double *sIn = nullptr, *sOut = nullptr;
    ASSERT_EQ(RoadDrvPathGetPathList(road, dp->objId, &ids, &sIn, &sOut), 4);
    EXPECT_EQ(ids[1], cp);
    EXPECT_NEAR(sOut[0], 30, 1e-9);
    free(ids), free(sIn), free(sOut);
    ASSERT_EQ(RoadGetRouteObjIds(road, link, &routes), 1);
    EXPECT_EQ(routes[0], r);
    free(routes);
}

TEST_F(RoadRouteTest, ARouteThatStartsAndEndsInsideItsLinkReportsTheSkippedParts)
{
    const int link = straightLink(100);
    const int ls = section(link, 0, {}, {3.5, 3.5});
    update();
    const int a = lanePath(ls, 1, 0), b = lanePath(ls, 1, 1);
    tRoadConPath lc{30, 20, 1, -1, -1, -1, -1, 0, 1, a, b, 0};
    const int cp = RoadAddConPath(road, link, &lc);
    const int r = route({cp});
    ASSERT_EQ(RoadRouteFinish(road, r), 0);
    tRoadRouteLink *links = nullptr;
    ASSERT_EQ(RoadRouteObjGetLinkList(road, r, &links), 1);
    EXPECT_NEAR(links[0].sStart, -30, 1e-9);
    EXPECT_NEAR(links[0].sEnd, -20, 1e-9);
    free(links);
}

TEST_F(RoadRouteTest, APathThatDoesNotContinueCutsTheChain)
{
    const int link = straightLink(100);
    const int ls1 = section(link, 0, {}, {3.5, 3.5});
    const int ls2 = section(link, 50, {}, {3.5, 3.5});
    update();
    road->Mode |= ROAD_MODE_EDIT;
    const int r = route({lanePath(ls1, 1, 0), lanePath(ls2, 1, 1), lanePath(ls2, 1, 0)}, "Cut");
    ASSERT_EQ(RoadRouteFinish(road, r), 0);
    EXPECT_EQ(drv(r)->count, 1);
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), 50, 1e-9);
    EXPECT_TRUE(hasMsg("Update route 'Cut' (" + std::to_string(r) + ") - removed all paths after lanepath " +
                       std::to_string(lanePath(ls1, 1, 0)) + " from driving path beginning with lanepath " +
                       std::to_string(lanePath(ls2, 1, 1))));
    road->Mode &= ~unsigned(ROAD_MODE_EDIT);
    // Removing the last piece leaves the driving path empty: it cannot be finished.
    ASSERT_EQ(RoadDrvPathRemovePath(road, drv(r)->objId, 1), 0);
    EXPECT_EQ(drv(r)->count, 0);
    EXPECT_EQ(RoadRouteFinish(road, r), -21);
    EXPECT_EQ(RoadRouteObjGetLinkCount(road, r), -21);
}

TEST_F(RoadRouteTest, AClosedLinkGivesALoopWithItsStartAndLength)
{
    // A full circle of radius 50; a lane path and two user paths along its lane centre that meet
    // at the line's start point and at s 10.
    const double R = 50;
    tRoadLink rec{{0, 0, 0}, {0, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
    const int link = RoadAddLink(road, &rec);
    tRoadSegment seg{};
    seg.kind = RST_TurnLeft;
    seg.p[0] = R, seg.p[1] = 360;
    ASSERT_GE(RoadAddSegment(road, link, &seg, -1), 0);
    const int ls = section(link, 0, {}, {3.5});
    update();
    const double L = RoadGetLinkLength(road, link);
    EXPECT_NEAR(L, 2 * Pi * R, 1e-9);
    const auto user = [&](double s0, int ref0, double s1, int ref1) {
        tRoadUserPath up{1, -1, -1, -1, -1, 1};
        const int id = RoadAddUserPath(road, link, &up);
        tRoadPathSTNode a{s0, -1.75, 0, ref0, link}, b{s1, -1.75, 0, ref1, link};
        EXPECT_GE(RoadAddPathSTNode(road, id, &a), 0);
        EXPECT_GE(RoadAddPathSTNode(road, id, &b), 0);
        return id;
    };
    const int u1 = user(10, RLR_Node0, 0, RLR_Node1), u2 = user(0, RLR_Node0, 10, RLR_Node0);
    update();
    const int p = lanePath(ls, 1);
    const int r = route({p, u1, u2}, "Loop");
    ASSERT_EQ(RoadRouteFinish(road, r), 0) << lastMsg();
    // p up to 10 m, u1 round to the start point, u2 back to 10 m: the loop begins with u1.
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), L + 10, 1e-6);
    double start = -1, length = -1;
    EXPECT_EQ(RoadRouteObjClosed(road, r, &start, &length), 1);
    EXPECT_NEAR(start, 10, 1e-6);
    EXPECT_NEAR(length, L, 1e-6);
    EXPECT_EQ(RoadRouteClosed(road, RoadRouteObjIdGetRouteId(road, r), &start, &length), 1);
    // The user paths alone: a loop from their first piece over the whole route.
    const int r2 = route({u1, u2});
    ASSERT_EQ(RoadRouteFinish(road, r2), 0);
    EXPECT_EQ(RoadRouteObjClosed(road, r2, &start, &length), 1);
    EXPECT_NEAR(start, 0, 1e-12);
    EXPECT_NEAR(length, RoadRouteObjGetLength(road, r2), 1e-12);
    EXPECT_NEAR(length, L, 1e-6);
    // Twice round the closed link from its start point: an element per round.
    const int r3 = route({u2, u1, u2, u1});
    ASSERT_EQ(RoadRouteFinish(road, r3), 0);
    EXPECT_EQ(RoadRouteObjGetLinkCount(road, r3), 2);
}

TEST_F(RoadRouteTest, DeletingAPathSplitsTheRoutesThatUseIt)
{
    const int link = straightLink(150);
    const int ls1 = section(link, 0, {}, {3.5});
    const int ls2 = section(link, 50, {}, {3.5});
    const int ls3 = section(link, 100, {}, {3.5});
    update();
    const int a = lanePath(ls1, 1), b = lanePath(ls2, 1), c = lanePath(ls3, 1);
    const int r = route({a, b, c}, "Whole");
    ASSERT_EQ(RoadRouteFinish(road, r), 0);
    road->Mode |= ROAD_MODE_EDIT;
    int *lanes = nullptr;
    ASSERT_EQ(RoadGetLaneObjIds(road, ls2, 1, &lanes), 1);
    ASSERT_EQ(RoadDeleteLane(road, lanes[0]), 0);
    free(lanes);
    road->Mode &= ~unsigned(ROAD_MODE_EDIT);
    update();
    // The route keeps what lies before the path; a new route takes what follows it.
    ASSERT_EQ(RoadGetRouteCount(road), 2);
    EXPECT_EQ(drv(r)->count, 1);
    EXPECT_EQ(drv(r)->pieces[0].path->objId, a);
    int *ids = nullptr;
    ASSERT_EQ(RoadRouteGetRouteObjIds(road, &ids), 2);
    const int other = ids[0] == r ? ids[1] : ids[0];
    free(ids);
    EXPECT_EQ(drv(other)->count, 1);
    EXPECT_EQ(drv(other)->pieces[0].path->objId, c);
    EXPECT_STREQ(RoadRouteGetNameByObjId(road, other), ("Route_" + std::to_string(other)).c_str());
    EXPECT_NEAR(RoadRouteObjGetLength(road, other), 50, 1e-9);
    // A route of that one path alone goes when the path goes.
    const int lone = route({c});
    ASSERT_EQ(RoadRouteFinish(road, lone), 0);
    ASSERT_EQ(RoadGetLaneObjIds(road, ls3, 1, &lanes), 1);
    ASSERT_EQ(RoadDeleteLane(road, lanes[0]), 0);
    free(lanes);
    EXPECT_FALSE(RoadRouteIsValid(road, lone));
    EXPECT_FALSE(RoadRouteIsValid(road, other));
    EXPECT_TRUE(RoadRouteIsValid(road, r));
    // Deleting the link deletes the route that starts on it.
    RoadDeleteLink(road, link);
    EXPECT_EQ(RoadGetRouteCount(road), 0);
}

TEST_F(RoadRouteTest, BadInputIsRefusedWithItsCodeAndMessage)
{
    const int link = straightLink(100);
    const int ls = section(link, 0, {}, {3.5});
    update();
    const int p = lanePath(ls, 1);
    // A route without pieces cannot be finished.
    const int empty = RoadAddRoute(road);
    EXPECT_EQ(RoadRouteFinish(road, empty), -21);
    EXPECT_EQ(RoadRouteFinish(road, p), -21);
    EXPECT_EQ(RoadRouteGetNameByObjId(road, empty), nullptr);
    // A second driving path, and names: unique, case-sensitive, renaming to its own allowed.
    const int r = route({p}, "A");
    EXPECT_EQ(roadAddDrvPath(road, r, -1), -1);
    EXPECT_EQ(lastMsg(), "Adding driving path to route - driving path already exists");
    EXPECT_EQ(RoadRouteObjSetName(road, empty, "A"), -1);
    EXPECT_EQ(lastMsg(), "Setting route name failed - 'A' already in use by route " + std::to_string(r));
    EXPECT_EQ(RoadRouteObjSetName(road, empty, "a"), 0);
    EXPECT_EQ(RoadRouteObjSetName(road, r, "A"), 0);
    EXPECT_EQ(RoadRouteObjSetName(road, r, nullptr), -1);
    EXPECT_EQ(RoadRouteObjSetName(nullptr, r, "B"), ROAD_ERR_ROAD);
    // Paths of the wrong kind: a custom path has no path record to chain.
    const int dp = RoadRouteGetDrvPathObjId(road, r);
    EXPECT_EQ(RoadDrvPathAddPath(road, dp, ls, 1), -1);
    EXPECT_EQ(lastMsg(), "Adding path to driving path - invalid path object type '100'");
    EXPECT_EQ(RoadAddPath2DrvPath(road, dp, ls), -1);
    EXPECT_EQ(lastMsg(), "Adding path to driving path - invalid path object type '100'");
    EXPECT_EQ(RoadAddPath2DrvPath(road, p, p), ROAD_ERR_OBJID);
    EXPECT_EQ(drv(r)->count, 1);
    // A driving path asked for an id that is no route: refused as RoadAddDrvPath refuses it.
    EXPECT_EQ(RoadRouteAddDrvPath(road, p), -1);
    EXPECT_EQ(RoadRouteAddDrvPath(road, 999999), ROAD_ERR_OBJID);
    EXPECT_EQ(RoadAddDrvPath(road, p), -1);
    EXPECT_EQ(RoadGetPathObjIds(road, link, -1, nullptr), ROAD_ERR_ROAD);
    // Queries with ids that name no route.
    EXPECT_EQ(RoadRouteGetLength(road, 7), -21.0);
    EXPECT_EQ(RoadRouteObjGetLength(road, p), -21.0);
    EXPECT_EQ(RoadRouteIdGetRouteObjId(road, 7), -1);
    EXPECT_EQ(RoadRouteObjIdGetRouteId(road, p), ROAD_ERR_OBJID);
    EXPECT_EQ(RoadRouteClosed(road, 7, nullptr, nullptr), -1);
    EXPECT_EQ(RoadRouteObjClosed(road, p, nullptr, nullptr), -21);
    tRoadRouteLink *links = nullptr;
    EXPECT_EQ(RoadRouteGetLinkList(road, 7, &links), -21);
    EXPECT_EQ(RoadGetNumOfRoutes(nullptr), -21);
}

// A route from a list of links: the outermost travel-side lane, a lane change where it ends
// (leaving a quarter of the lane section after its start, joining a quarter before its end),
// then lane into lane; against the line the left lanes; a list that names no link is refused.
TEST_F(RoadRouteTest, ARouteFromALinkListWalksTheTravelSideAndChangesWhereALaneEnds)
{
    const int link = straightLink(200);
    const int ls1 = section(link, 0, {3.5}, {3.5, 3.5}), ls2 = section(link, 120, {3.5}, {3.5});
    update();
    tRoadRouteLink along{1, 0, 0, {link, {-1, -1}, {-1, -1}, 0, 0}};
    tRoadRouteLink *list[] = {&along, nullptr};
    const int r = RoadAddRouteByLinkList(road, 0, list);
    ASSERT_GE(r, 0) << lastMsg();
    EXPECT_STREQ(RoadRouteGetNameByObjId(road, r), ("Route_" + std::to_string(r)).c_str());
    const tRoadDrvPath *dp = drv(r);
    ASSERT_EQ(dp->count, 4);
    EXPECT_EQ(dp->pieces[0].path->objId, lanePath(ls1, 1, 1));
    EXPECT_EQ(dp->pieces[1].path->kind, ROAD_OT_CONPATH);
    EXPECT_EQ(dp->pieces[2].path->objId, lanePath(ls1, 1, 0));
    EXPECT_EQ(dp->pieces[3].path->objId, lanePath(ls2, 1, 0));
    EXPECT_NEAR(dp->pieces[0].sOut, 0.25 * 120, 1e-9);
    EXPECT_NEAR(dp->pieces[2].sIn, 120 - 0.25 * 120, 1e-9);
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), 200, 1e-9);
    tRoadConPath cp{};
    ASSERT_EQ(RoadGetConPath(road, dp->pieces[1].path->objId, &cp), 0);
    EXPECT_EQ(cp.auxInt, 31);
    EXPECT_EQ(RoadRouteObjGetLinkCount(road, r), 1);

    tRoadRouteLink against{0, 0, 0, {link, {-1, -1}, {-1, -1}, 0, 0}};
    list[0] = &against;
    const int back = RoadAddRouteByLinkList(road, 0, list);
    ASSERT_GE(back, 0) << lastMsg();
    ASSERT_EQ(drv(back)->count, 2);
    EXPECT_EQ(drv(back)->pieces[0].path->objId, lanePath(ls2, 0));
    EXPECT_EQ(drv(back)->pieces[1].path->objId, lanePath(ls1, 0));
    EXPECT_NEAR(RoadRouteObjGetLength(road, back), 200, 1e-9);

    const int routes = RoadGetRouteCount(road);
    tRoadRouteLink notALink{1, 0, 0, {ls1, {-1, -1}, {-1, -1}, 0, 0}};
    list[0] = &notALink;
    EXPECT_EQ(RoadAddRouteByLinkList(road, 0, list), -1);
    EXPECT_EQ(RoadGetRouteCount(road), routes);
}

TEST_F(RoadRouteTest, RouteIdsAreSlotsThatDoubleAndAreReused)
{
    const int r0 = RoadAddRoute(road), r1 = RoadAddRoute(road);
    EXPECT_EQ(road->RouteSlots.Cap, 2);
    const int r2 = RoadAddRoute(road);
    EXPECT_EQ(road->RouteSlots.Cap, 4);
    EXPECT_EQ(RoadRouteObjIdGetRouteId(road, r2), 2);
    RoadDeleteObject(road, r0);
    EXPECT_FALSE(RoadRouteIsValid(road, r0));
    const int r3 = RoadAddRoute(road);
    EXPECT_EQ(RoadRouteObjIdGetRouteId(road, r3), 0);
    EXPECT_EQ(RoadGetRouteCount(road), 3);
    EXPECT_EQ(RoadRouteObjIdGetRouteId(road, r1), 1);
}

} // namespace
