// Paths and routes through junctions, end to end through the public API: lane paths of two links
// join across the Direct junction between them, and a route over it has the length of its
// pieces on the reference lines, an element per link and the junction in its counts and lists;
// a route from a link list changes lanes before a Direct junction the lane it is on does not
// cross.
#include "tests/road/RoadRouteFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class RoadRouteJunctionTest : public RoadRouteNetTest {
  protected:
    int d = -1;
    int E = -1, F = -1; // two links end to end over a Direct junction
    int dE = -1, dF = -1;
    void SetUp() override
    {
        RoadRouteNetTest::SetUp();
        E = link(10, 0, 60, 0);
        F = link(60, 0, 100, 0);
        static double hm[7] = {0, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
        d = junction(RJT_Direct, 60, 0, hm);
        dE = arm(d), dF = arm(d);
        connect(dE, E, 1);
        connect(dF, F, 0);
        ASSERT_EQ(update(), 0) << lastMsg();
    }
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
    const int r = route({e, f}, "Across");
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
    expectPassage(juncs[0], d, 2, dE, dF, E, F);
    free(juncs);
}

// A route from a link list over a Direct junction where the lane the route is on does not go
// on: the outer lane alone continues into the next link (whose inner lane is not driven on), so
// the walk changes lanes on the first link before the junction, over a quarter of the last lane
// section's length at both ends (the inner lane runs on into the lane not driven on only).
TEST_F(RoadRouteJunctionTest, ARouteFromALinkListChangesLanesBeforeADirectJunction)
{
    const int A = link(0, 50, 100, 50, {3.5}, {3.5});
    const int ls2 = section(A, 50, {3.5}, {3.5, 3.5});
    const int B = link(100, 50, 150, 50, {3.5}, {});
    const int bls = RoadGetLinkLSObjId(road, B, 0);
    for (int kind : {2, 0}) {
        tRoadLane lane{3.5, 3.5, RNI_Linear, kind, {0, 0, 0}, 0, nullptr};
        ASSERT_GE(RoadAddLane(road, bls, 1, &lane, -1), 0) << lastMsg();
    }
    ASSERT_EQ(update(), 0) << lastMsg();
    static double hm[7] = {0, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
    const int j = junction(RJT_Direct, 100, 50, hm);
    connect(arm(j), A, 1);
    connect(arm(j), B, 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    const int inner = lanePathOfLS(ls2, 1, 0), outer = lanePathOfLS(ls2, 1, 1), next = lanePath(B, 1, 1);
    ASSERT_EQ(roadPathIsInRoadPathIOList(road, next, &path(outer)->outList, nullptr), 1);
    ASSERT_EQ(roadPathIsInRoadPathIOList(road, next, &path(inner)->outList, nullptr), 0);

    tRoadRouteLink a{1, 0, 0, {A, {-1, -1}, {-1, -1}, 0, 0}}, b{1, 0, 0, {B, {-1, -1}, {-1, -1}, 0, 0}};
    tRoadRouteLink *list[] = {&a, &b, nullptr};
    const int r = RoadAddRouteByLinkList(road, 0, list);
    ASSERT_GE(r, 0) << lastMsg();
    const tRoadDrvPath *dp = roadRouteOf(road, r)->drvPath;
    ASSERT_EQ(dp->count, 5);
    const int want[5] = {lanePath(A, 1), inner, -1, outer, next};
    for (int i : {0, 1, 3, 4}) EXPECT_EQ(dp->pieces[i].path->objId, want[i]) << i;
    EXPECT_EQ(dp->pieces[2].path->kind, ROAD_OT_CONPATH);
    EXPECT_EQ(dp->pieces[2].path->rootObjId, A);
    EXPECT_NEAR(dp->pieces[1].sOut, 12.5, 1e-9);
    EXPECT_NEAR(dp->pieces[3].sIn, 37.5, 1e-9);
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), 150, 1e-9);
    EXPECT_EQ(RoadRouteObjGetLinkCount(road, r), 2);
    EXPECT_EQ(RoadRouteObjGetJuncCount(road, r), 1);
}

} // namespace
