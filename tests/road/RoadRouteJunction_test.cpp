// Paths and routes through junctions, end to end through the public API: lane paths of two links
// join across the Direct junction between them, and a route over it has the length of its
// pieces on the reference lines, an element per link and the junction in its counts and lists.
#include "road/RoadDrvPath.h"
#include "road/RoadLanePath.h"
#include "road/RoadPath.h"
#include "road/RoadRoute.h"
#include "tests/road/RoadJunctionFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class RoadRouteJunctionTest : public RoadJuncTest {
  protected:
    int d = -1;
    int E = -1, F = -1; // two links end to end over a Direct junction
    int dE = -1, dF = -1;
    void SetUp() override
    {
        RoadJuncTest::SetUp();
        E = link(10, 0, 60, 0);
        F = link(60, 0, 100, 0);
        static double hm[7] = {0, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
        d = junction(RJT_Direct, 60, 0, hm);
        dE = arm(d), dF = arm(d);
        connect(dE, E, 1);
        connect(dF, F, 0);
        ASSERT_EQ(update(), 0) << lastMsg();
    }
    int lanePath(int owner, int side, int i = 0)
    {
        int *lanes = nullptr;
        const int n = RoadGetLaneObjIds(road, RoadGetLinkLSObjId(road, owner, 0), side, &lanes);
        const int id = i < n ? RoadLaneGetLanePathObjId(road, lanes[i]) : -1;
        free(lanes);
        return id;
    }
    const tRoadPath *path(int id) { return RoadGetRoadPathByObjId(road, id); }
};

TEST_F(RoadRouteJunctionTest, LanePathsJoinAcrossADirectJunction)
{
    const int e = lanePath(E, 1), f = lanePath(F, 1);
    double s;
    EXPECT_EQ(roadPathIsInRoadPathIOList(road, f, &path(e)->outList, &s), 1);
    EXPECT_NEAR(s, 50, 1e-9);
    EXPECT_EQ(roadPathIsInRoadPathIOList(road, e, &path(f)->inList, &s), 1);
    EXPECT_EQ(s, 0);
    // The left lanes run the other way.
    const int fl = lanePath(F, 0), el = lanePath(E, 0);
    EXPECT_EQ(roadPathIsInRoadPathIOList(road, el, &path(fl)->outList, nullptr), 1);
    EXPECT_EQ(roadPathIsInRoadPathIOList(road, fl, &path(el)->inList, nullptr), 1);
    EXPECT_EQ(path(e)->outList.count, 1);
    EXPECT_EQ(RoadPathGetNextJunction(road, e), d);
    EXPECT_EQ(RoadPathGetNextJunction(road, el), -1);
}

TEST_F(RoadRouteJunctionTest, ARouteOverADirectJunctionCountsItAndListsIt)
{
    const int e = lanePath(E, 1), f = lanePath(F, 1);
    const int r = RoadAddRoute(road);
    const int dp = RoadRouteAddDrvPath(road, r);
    for (int p : {e, f}) ASSERT_EQ(RoadAddPath2DrvPath(road, dp, p), 0);
    ASSERT_EQ(RoadRouteObjSetName(road, r, "Across"), 0);
    ASSERT_EQ(RoadRouteFinish(road, r), 0) << lastMsg();
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), 50 + 40, 1e-9);
    // Two elements; the passage from link to link counts as a junction.
    const tRoadRoute *rt = roadRouteOf(road, r);
    ASSERT_EQ(rt->nElem, 2);
    EXPECT_EQ(rt->elems[1].link, roadLinkOf(road, F));
    EXPECT_NEAR(rt->elems[1].s, 50, 1e-9);
    EXPECT_EQ(rt->elems[1].entryArm, dE);
    EXPECT_EQ(RoadRouteObjGetLinkCount(road, r), 2);
    EXPECT_EQ(RoadRouteObjGetJuncCount(road, r), 1);
    tRoadRouteJunc *juncs = nullptr;
    ASSERT_EQ(RoadRouteObjGetJuncList(road, r, &juncs), 1);
    EXPECT_EQ(juncs[0].juncObjId, d);
    EXPECT_EQ(juncs[0].nArms, 2);
    EXPECT_EQ(juncs[0].entryArm, dE);
    EXPECT_EQ(juncs[0].exitArm, dF);
    EXPECT_EQ(juncs[0].entryLink, E);
    EXPECT_EQ(juncs[0].exitLink, F);
    free(juncs);
}

} // namespace
