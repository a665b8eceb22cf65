// Path-overlap lists on straight links laid out by hand: parallel lanes give nothing, a user path
// that changes one lane gives one element at the place and from the start worked out from its
// node curve, a change over two lanes only the merges, merges 15 m apart one element and 25 m
// apart two, a path of three samples nothing, and lane paths of a later lane section count from
// where their section begins.
#include "traffic/Traffic_Overlap.h"

#include "driver/env/TrafficObj.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadConPath.h"
#include "tests/common/TestRoad_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

class TrafficOverlapTest : public ::testing::Test {
  protected:
    tTestRoad tr;
    tRoadInst *road = tr.road;
    int link = -1;

    void TearDown() override { freeLinks(); }
    void freeLinks()
    {
        for (int k = 0; k < traffic.nLinks; k++) std::free(traffic.Links[k].PathOL[0]), std::free(traffic.Links[k].PathOL[1]);
        std::free(traffic.Links);
        traffic.Links = nullptr;
        traffic.nLinks = 0;
    }
    // A 200 m link along x, the given lanes on the right (and the left: one 3.5 m lane).
    void makeLink(const std::vector<double> &right, const std::vector<double> &left = {3.5})
    {
        link = tr.straight(0, 0, 0, 0, 200, left, right);
        ASSERT_GE(link, 0);
        ASSERT_EQ(roadUpdate(road, 20), 0);
    }
    // A user path along the link (or against it) through nodes (s, t) with level tangents.
    int userPath(const std::vector<std::pair<double, double>> &nodes, int direction = 1)
    {
        const tRoadUserPath up{1, -1, -1, -1, -1, direction};
        const int id = RoadAddUserPath(road, link, &up);
        for (const auto &[s, t] : nodes) {
            const tRoadPathSTNode n{s, t, 0, RLR_Node0, link};
            if (id < 0 || RoadAddPathSTNode(road, id, &n) < 0) return -1;
        }
        return id;
    }
    // The lane path of lane i on the right of the link's first lane section.
    int rightLanePath(int i)
    {
        int *lanes = nullptr;
        const int n = RoadGetLaneObjIds(road, RoadGetLinkLSObjId(road, link, 0), 1, &lanes);
        const int p = i < n ? RoadLaneGetLanePathObjId(road, lanes[i]) : -1;
        std::free(lanes);
        return p;
    }
    // Finishes the road and builds both lists of the link; the list along it.
    std::vector<tTrafficPathOLElm> build()
    {
        EXPECT_EQ(tr.finish(), 0);
        freeLinks();
        traffic.nLinks = RoadGetLinkCount(road);
        traffic.Links = static_cast<tTrafficLinkInfo *>(std::calloc(traffic.nLinks, sizeof(tTrafficLinkInfo)));
        int k = -1;
        for (int i = 0; i < traffic.nLinks; i++) {
            traffic.Links[i].ObjId = RoadLinkIdGetLinkObjId(road, i);
            if (traffic.Links[i].ObjId == link) k = i;
        }
        EXPECT_GE(k, 0);
        EXPECT_EQ(traffic_GetPathOL_Link(road, k, 1), 0);
        EXPECT_EQ(traffic_GetPathOL_Link(road, k, -1), 0);
        const auto *e = static_cast<const tTrafficPathOLElm *>(traffic.Links[k].PathOL[0]);
        const auto *b = static_cast<const tTrafficPathOLElm *>(traffic.Links[k].PathOL[1]);
        againstLink = traffic.Links[k].nPathOL[1];
        backward.assign(b, b + againstLink);
        return std::vector<tTrafficPathOLElm>(e, e + traffic.Links[k].nPathOL[0]);
    }
    int againstLink = -1;
    std::vector<tTrafficPathOLElm> backward; // the list against the link of the last build
    static const tTrafficPathOLPath *entry(const tTrafficPathOLElm &e, int path)
    {
        for (int k = 0; k < e.nPath; k++)
            if (e.Path[k].PathObjId == path) return &e.Path[k];
        return nullptr;
    }
};

TEST_F(TrafficOverlapTest, ParallelLanePathsAndAnEmptyDirectionGiveNoElement)
{
    makeLink({3.5, 3.5});
    EXPECT_TRUE(build().empty());
    EXPECT_EQ(againstLink, 0);
}

// The path runs at the outer lane's centre t = -5.25 to s 80 and at the inner one's, -1.75, from
// s 120: t = -5.25 + 3.5 (3u^2 - 2u^3), u = (s - 80)/40, slope 0.525 u(1 - u). The change ends at
// the first whole metre back on a centre with a slope below 0.05: u > 0.894, s = 116. Going back,
// the path is within 0.2 of the lane border from s 101; it is still within 1 of a border down to
// s 92 (3.5 h(0.3) = 0.756 off the outer centre) and 1.10 away at s 91, where it is affected from.
TEST_F(TrafficOverlapTest, AUserPathChangingOneLaneGivesOneElementAtItsEnd)
{
    makeLink({3.5, 3.5});
    const int up = userPath({{0, -5.25}, {80, -5.25}, {120, -1.75}, {200, -1.75}});
    ASSERT_GE(up, 0);
    const std::vector<tTrafficPathOLElm> ol = build();
    ASSERT_EQ(ol.size(), 1u);
    const tTrafficPathOLElm &e = ol[0];
    EXPECT_EQ(e.sRef, 116);
    EXPECT_EQ(e.nPath, 2);
    const tTrafficPathOLPath *u = entry(e, up), *l = entry(e, rightLanePath(0));
    ASSERT_NE(u, nullptr);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(u->inLane, 0);
    EXPECT_EQ(u->LaneShift, 1); // inner lane -2 minus outer lane -3
    EXPECT_EQ(u->sStart, 91);
    EXPECT_EQ(l->inLane, 1);
    EXPECT_EQ(l->LaneShift, 0);
    EXPECT_EQ(l->sStart, 91);
    EXPECT_DOUBLE_EQ(e.Friction, 1.0);
    EXPECT_NEAR(e.Speed, 100 / 3.6, 1e-9); // the default limit of a country road
    EXPECT_NEAR(e.Slope, 0, 1e-12);
}

// On a link of friction 0.6 rising by 10 % (z = 0.1 s) the element keeps the road there: that
// friction and the slope angle along its first path, what the merging driver averages with its
// own. That path is the user path (the same change as above), at s 116 still turned against the
// link by dt/ds = 0.525 u (1 - u), u = 0.9: slope atan(0.1 / sqrt(1 + (dt/ds)^2)).
TEST_F(TrafficOverlapTest, TheElementKeepsTheFrictionAndSlopeAngleOfTheRoadThere)
{
    link = tr.straight(0, 0, 0, 0, 200, {3.5}, {3.5, 3.5}, 0, 0.6);
    ASSERT_GE(link, 0);
    tRoadNode1D z[2] = {{0, 0, 0.1, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Linear},
                        {0, 20, 0.1, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node1, RNI_Linear}};
    const tRoadZProfile zp{2, z, 1, 0};
    ASSERT_EQ(RoadSetZProfile(road, RoadGetZProfileObjId(road, link, ROAD_OT_ELEVATION), &zp), 0);
    ASSERT_EQ(roadUpdate(road, 20), 0);
    ASSERT_GE(userPath({{0, -5.25}, {80, -5.25}, {120, -1.75}, {200, -1.75}}), 0);
    const std::vector<tTrafficPathOLElm> ol = build();
    ASSERT_EQ(ol.size(), 1u);
    EXPECT_DOUBLE_EQ(ol[0].Friction, 0.6);
    ASSERT_EQ(ol[0].sRef, 116);
    const double dtds = 0.525 * 0.9 * 0.1;
    EXPECT_NEAR(ol[0].Slope, std::atan(0.1 / std::sqrt(1 + dtds * dtds)), 1e-9);
}

// The same change mirrored onto the left lanes, run against the link: the list against the link
// holds the element at the same distance from the link's end, the lanes on side 0 numbered +2
// (inner) and +3 (outer), so the shift is -1.
TEST_F(TrafficOverlapTest, TheMirroredChangeAgainstTheLink)
{
    makeLink({3.5}, {3.5, 3.5});
    const int up = userPath({{0, 1.75}, {80, 1.75}, {120, 5.25}, {200, 5.25}}, 0);
    ASSERT_GE(up, 0);
    EXPECT_TRUE(build().empty());
    ASSERT_EQ(backward.size(), 1u);
    const tTrafficPathOLPath *u = entry(backward[0], up);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(backward[0].sRef, 116);
    EXPECT_EQ(u->inLane, 0);
    EXPECT_EQ(u->LaneShift, -1);
    EXPECT_EQ(u->sStart, 91);
}

// Over two lanes the change itself makes no element: the lanes crossed are counted from the lane
// the path leaves to the one it settles in. The path still crosses the middle lane's path and
// joins the inner one's: those merges give one element, none of whose paths shifts lanes.
TEST_F(TrafficOverlapTest, AChangeOverTwoLanesGivesOnlyItsMerges)
{
    makeLink({3.5, 3.5, 3.5});
    const int up = userPath({{0, -8.75}, {80, -8.75}, {120, -1.75}, {200, -1.75}});
    ASSERT_GE(up, 0);
    const std::vector<tTrafficPathOLElm> ol = build();
    ASSERT_EQ(ol.size(), 1u);
    EXPECT_EQ(ol[0].nPath, 3);
    EXPECT_NE(entry(ol[0], rightLanePath(1)), nullptr);
    EXPECT_NE(entry(ol[0], rightLanePath(0)), nullptr);
    for (int k = 0; k < ol[0].nPath; k++) EXPECT_EQ(ol[0].Path[k].LaneShift, 0) << k;
}

// Two user paths from the outer lane into the inner one, the second 15 m (one element with the
// three paths) or 25 m (two elements, ascending) after the first.
TEST_F(TrafficOverlapTest, MergesFifteenMetresApartShareAnElementTwentyFiveDoNot)
{
    for (double gap : {15.0, 25.0}) {
        SCOPED_TRACE(gap);
        tTestRoad fresh;
        std::swap(tr.road, fresh.road);
        road = tr.road;
        makeLink({3.5, 3.5});
        const int u1 = userPath({{0, -5.25}, {60, -5.25}, {100, -1.75}, {200, -1.75}});
        const int u2 = userPath({{0, -5.25}, {60 + gap, -5.25}, {100 + gap, -1.75}, {200, -1.75}});
        ASSERT_GE(u1, 0);
        ASSERT_GE(u2, 0);
        const int inner = rightLanePath(0);
        const std::vector<tTrafficPathOLElm> ol = build();
        if (gap < 20) {
            ASSERT_EQ(ol.size(), 1u);
            EXPECT_EQ(ol[0].nPath, 3);
            for (int p : {u1, u2, inner}) EXPECT_NE(entry(ol[0], p), nullptr) << p;
        } else {
            ASSERT_EQ(ol.size(), 2u);
            EXPECT_EQ(ol[1].sRef - ol[0].sRef, 25);
            EXPECT_NE(entry(ol[0], u1), nullptr);
            EXPECT_NE(entry(ol[0], inner), nullptr);
            EXPECT_EQ(entry(ol[0], u2), nullptr);
            EXPECT_NE(entry(ol[1], u2), nullptr);
            EXPECT_NE(entry(ol[1], inner), nullptr);
        }
    }
}

// A connector from the outer lane's path (from s 30) into the inner one's: joining it at s 150
// it is a lane change, its element at the connector's end with the connector shifting one lane,
// beside the element of the merge; joining at s 80 (before 100, no earlier way in) only the
// merge counts.
TEST_F(TrafficOverlapTest, AConnectorChangesLanesWhenItJoinsFarEnoughIn)
{
    for (double join : {150.0, 80.0}) {
        SCOPED_TRACE(join);
        tTestRoad fresh;
        std::swap(tr.road, fresh.road);
        road = tr.road;
        makeLink({3.5, 3.5});
        const int outer = rightLanePath(1), inner = rightLanePath(0);
        tRoadConPath lc{30, join, 1, -1, -1, -1, -1, 0, 0, outer, inner, 0};
        const int con = RoadAddConPath(road, link, &lc);
        ASSERT_GE(con, 0);
        const std::vector<tTrafficPathOLElm> ol = build();
        // The merge where the two come within 1 m; the change, 42 m on at the connector's end,
        // an element of its own.
        ASSERT_EQ(ol.size(), join > 100 ? 2u : 1u);
        for (const tTrafficPathOLElm &e : ol) {
            const tTrafficPathOLPath *c = entry(e, con), *l = entry(e, inner);
            ASSERT_NE(c, nullptr);
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(l->inLane, 1);
            EXPECT_EQ(c->inLane, 0);
            EXPECT_EQ(c->LaneShift, &e == &ol[1] ? 1 : 0);
            EXPECT_LT(e.sRef, join + 1);
        }
        if (join > 100) {
            EXPECT_NEAR(ol[1].sRef, 150, 1);
        }
    }
}

// A path of three samples (s 10.5 to 13.2: whole metres 11 to 13) takes no part; the same path
// one sample longer meets the inner lane's path.
TEST_F(TrafficOverlapTest, APathOfThreeSamplesTakesNoPart)
{
    for (double end : {13.2, 14.2}) {
        SCOPED_TRACE(end);
        tTestRoad fresh;
        std::swap(tr.road, fresh.road);
        road = tr.road;
        makeLink({3.5, 3.5});
        ASSERT_GE(userPath({{10.5, -5.25}, {end, -1.75}}), 0);
        EXPECT_EQ(build().size(), end < 14 ? 0u : 1u);
    }
}

// Lane paths of a second lane section (from s 100) are sampled where they lie: a path in the inner
// lane of that section, 1.25 m off its centre and drawing in to it, merges with its lane path.
// Counted from 0, that lane path would share one metre with the user path and meet nothing.
TEST_F(TrafficOverlapTest, LanePathsOfALaterSectionCountFromItsStart)
{
    makeLink({3.5, 3.5});
    tRoadLaneSection ls{100};
    const int second = RoadAddLaneSection(road, link, &ls);
    ASSERT_GE(second, 0);
    for (int side : {0, 1, 1}) {
        tRoadLane l{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        ASSERT_GE(RoadAddLane(road, second, side, &l, -1), 0);
    }
    ASSERT_EQ(roadUpdate(road, 20), 0);
    const int up = userPath({{100, -3.0}, {160, -1.75}, {200, -1.75}});
    ASSERT_GE(up, 0);
    const std::vector<tTrafficPathOLElm> ol = build();
    const std::vector<int> inner = tr.sectionLanePaths(link, 1);
    ASSERT_EQ(inner.size(), 2u);
    const int inner2 = inner[1];
    ASSERT_EQ(ol.size(), 1u);
    ASSERT_NE(entry(ol[0], inner2), nullptr);
    ASSERT_NE(entry(ol[0], up), nullptr);
    EXPECT_EQ(entry(ol[0], up)->inLane, 0); // it starts 0.5 m from the lane border
    EXPECT_EQ(entry(ol[0], inner2)->inLane, 1);
    // 1.25 m off the centre, within 1 m once 1.25 (1 - h(u)) < 1: u > 0.29, s = 100 + 60 u.
    EXPECT_EQ(ol[0].sRef, 118);
}

// The example roads: every list of every link builds (result 0) and is in ascending order.
TEST_F(TrafficOverlapTest, TheExampleRoadsBuildSortedLists)
{
    for (const char *name : {"Ring", "RingObjects"}) {
        SCOPED_TRACE(name);
        tTestRoad ex;
        ASSERT_EQ(RoadReadInfoFile(ex.road, (std::string(VTX_SOURCE_DIR "/examples/Project/Data/Road/") + name).c_str()), 0);
        freeLinks();
        traffic.nLinks = RoadGetLinkCount(ex.road);
        ASSERT_GT(traffic.nLinks, 0);
        traffic.Links = static_cast<tTrafficLinkInfo *>(std::calloc(traffic.nLinks, sizeof(tTrafficLinkInfo)));
        int total = 0;
        for (int k = 0; k < traffic.nLinks; k++) {
            traffic.Links[k].ObjId = RoadLinkIdGetLinkObjId(ex.road, k);
            for (int dir : {1, -1}) EXPECT_EQ(traffic_GetPathOL_Link(ex.road, k, dir), 0) << k << " " << dir;
            for (int d = 0; d < 2; d++) {
                const auto *e = static_cast<const tTrafficPathOLElm *>(traffic.Links[k].PathOL[d]);
                for (int i = 1; i < traffic.Links[k].nPathOL[d]; i++) EXPECT_LE(e[i - 1].sRef, e[i].sRef);
                for (int i = 0; i < traffic.Links[k].nPathOL[d]; i++) EXPECT_GE(e[i].nPath, 2);
                total += traffic.Links[k].nPathOL[d];
            }
        }
        EXPECT_GT(total, 0); // the ring's lane-change connector
    }
}

} // namespace
