// A two-lane link through the public API, as the road-file reader builds one: a reference line of
// straights, clothoids and an arc, a lane section with one lane each side, elevation, slope and
// camber nodes; queried, then edited (an elevation node moved, a segment inserted, the link
// reversed twice). Each edit queues only what depends on it (a second link of the road stays
// out), one reversal mirrors every query, and two restore them all.
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/geometry/RoadSegment.h"
#include "road/network/RoadZProfile.h"
#include "tests/road/RoadNetFixture.h"
#include "tests/road/RoadQueued.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

typedef tRoadQueuedPairs tPairs;

tPairs queued(tRoadInst *road)
{
    return roadTestQueued(road);
}

// Everything the road answers about a link at a grid of (s, t), in one list.
struct tSample {
    double s, t;
    double xyz[3], normal[3], dir[2];
    double left, right, laneT[2], laneW[2], z[3], heading, back[2];
};

class RoadNetworkEndToEndTest : public RoadNetTest {
  protected:
    int link = -1, other = -1, elevNode = -1, line = -1;
    std::vector<int> segs;

    int segment(int obj, int kind, double p0, double p1 = 0, double p2 = 0, int before = -1)
    {
        tRoadSegment seg{};
        seg.kind = kind;
        seg.p[0] = p0, seg.p[1] = p1, seg.p[2] = p2;
        const int id = RoadAddSegment(road, obj, &seg, before);
        EXPECT_GE(id, 0) << lastMsg();
        return id;
    }
    void build()
    {
        tRoadLink rec{{0, 0, 10}, {0, 0, 12}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
        link = RoadAddLink(road, &rec);
        ASSERT_GE(link, 0);
        line = RoadGetLinkRefLineObjId(road, link);
        segs.push_back(segment(link, RST_Straight, 80));
        segs.push_back(segment(link, RST_ClothLeft, 2000, 200, 8));
        segs.push_back(segment(link, RST_TurnLeft, 200, 30));
        segs.push_back(segment(link, RST_ClothRight, 200, 2000, 8));
        segs.push_back(segment(link, RST_Straight, 60));
        const int ls = RoadAddLaneSection(road, link, std::data({tRoadLaneSection{0}}));
        tRoadLane lane{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        ASSERT_GE(RoadAddLane(road, ls, ROAD_SIDE_LEFT, &lane, -1), 0);
        ASSERT_GE(RoadAddLane(road, ls, ROAD_SIDE_RIGHT, &lane, -1), 0);
        tRoadNode1D e0{0, 10, ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Smooth};
        tRoadNode1D e1{150, 14, ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Smooth};
        tRoadNode1D e2{0, 12, ROAD_UNSET_VALUE, 0, 0, RLR_Node1, RNI_Smooth};
        const int elev = RoadGetLinkElevationObjId(road, link);
        ASSERT_GE(RoadAddNode1D(road, elev, &e0), 0);
        elevNode = RoadAddNode1D(road, elev, &e1);
        ASSERT_GE(elevNode, 0);
        ASSERT_GE(RoadAddNode1D(road, elev, &e2), 0);
        tRoadNode1D s0{0, 0.03, ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Linear};
        tRoadNode1D s1{0, -0.01, ROAD_UNSET_VALUE, 0, 0, RLR_Node1, RNI_Linear};
        ASSERT_GE(RoadAddNode1D(road, RoadGetLinkSlopeObjId(road, link), &s0), 0);
        ASSERT_GE(RoadAddNode1D(road, RoadGetLinkSlopeObjId(road, link), &s1), 0);
        tRoadNode1D c0{100, -0.002, ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Constant};
        ASSERT_GE(RoadAddNode1D(road, RoadGetLinkCamberObjId(road, link), &c0), 0);
        // An independent link: nothing that happens to the first may queue it.
        other = straightLink(50, 0, 0, 1000);
        section(other, 0, {3});
        ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
        ASSERT_TRUE(queued(road).empty());
    }
    std::vector<tSample> sample()
    {
        const tRoadLinkRec *l = roadLinkOf(road, link);
        const double L = RoadGetLinkLength(road, link);
        std::vector<tSample> out;
        for (double s = 0; s <= L + 1e-9; s += L / 23)
            for (double t : {-4.0, -1.75, 0.0, 1.75, 4.0}) {
                tSample x{};
                x.s = s, x.t = t;
                const double st[2] = {s, t};
                EXPECT_EQ(roadLinkEvalST(l, st, x.xyz, x.dir, x.normal), 0);
                EXPECT_EQ(roadLaneTopologyGetBorderT(road, link, s, ROAD_BORDER_LEFT, &x.left, nullptr), 0);
                EXPECT_EQ(roadLaneTopologyGetBorderT(road, link, s, ROAD_BORDER_RIGHT, &x.right, nullptr), 0);
                EXPECT_EQ(roadLaneTopologyGetLatRefWT(road, link, s, 2, &x.laneW[0], nullptr, &x.laneT[0], nullptr), 0);
                EXPECT_EQ(roadLaneTopologyGetLatRefWT(road, link, s, -2, &x.laneW[1], nullptr, &x.laneT[1], nullptr), 0);
                for (int k = 0; k < 3; k++) roadLinkCalcZProfile(l, s, ROAD_OT_ELEVATION + k, &x.z[k], nullptr);
                x.heading = RoadGetLinkHeading(road, link, s);
                x.back[0] = s;
                const double xy[2] = {x.xyz[0], x.xyz[1]};
                EXPECT_EQ(RoadGetLinkST(road, link, 1.0, xy, x.back), 0);
                out.push_back(x);
            }
        return out;
    }
};

void expectSame(const std::vector<tSample> &a, const std::vector<tSample> &b, double tol)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) {
        const tSample &p = a[i], &q = b[i];
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(p.xyz[k], q.xyz[k], tol) << p.s << " " << p.t;
            EXPECT_NEAR(p.normal[k], q.normal[k], tol);
            EXPECT_NEAR(p.z[k], q.z[k], tol);
        }
        EXPECT_NEAR(p.left, q.left, tol);
        EXPECT_NEAR(p.right, q.right, tol);
        EXPECT_NEAR(p.laneT[0], q.laneT[0], tol);
        EXPECT_NEAR(p.laneT[1], q.laneT[1], tol);
        EXPECT_NEAR(std::remainder(p.heading - q.heading, 360.0), 0, 1e-7);
        EXPECT_NEAR(p.back[0], q.back[0], tol);
        EXPECT_NEAR(p.back[1], q.back[1], tol);
    }
}

TEST_F(RoadNetworkEndToEndTest, BuiltEditedAndReversedThroughThePublicApi)
{
    build();
    const double L = RoadGetLinkLength(road, link);
    const std::vector<tSample> built = sample();
    for (const tSample &x : built) {
        // Round trip x/y -> s/t, lanes and borders, heights by the surface's own formula.
        EXPECT_NEAR(x.back[0], x.s, 1e-6);
        EXPECT_NEAR(x.back[1], x.t, 1e-6);
        EXPECT_NEAR(x.left, 3.5, 1e-12);
        EXPECT_NEAR(x.right, -3.5, 1e-12);
        EXPECT_NEAR(x.laneT[0], 1.75, 1e-12);
        EXPECT_NEAR(x.laneT[1], -1.75, 1e-12);
        EXPECT_NEAR(x.xyz[2], x.z[0] + x.z[1] * x.t + x.z[2] * x.t * x.t, 1e-12);
    }
    EXPECT_NEAR(built.front().z[0], 10, 1e-12);
    EXPECT_NEAR(built.back().z[0], 12, 1e-12);
    EXPECT_NEAR(built.front().z[1], 0.03, 1e-12);

    // (a) An elevation node moved: its profile and the lane paths on the link (their ends carry
    // heights) with the road-wide tasks that follow paths, nothing else.
    tRoadNode1D n{};
    ASSERT_EQ(RoadGetNode1D(road, elevNode, &n), 0);
    n.value = 16;
    ASSERT_EQ(RoadSetNode1D(road, elevNode, &n), 0);
    tPairs expected{{RoadGetLinkElevationObjId(road, link), 6}};
    for (int t : {ROAD_TASK_PATHIOLISTS, ROAD_TASK_ROUTES, ROAD_TASK_PATHMARKERS, ROAD_TASK_ROWCTRLS})
        expected.insert({RoadUpdTaskPair[t].ObjId, RoadUpdTaskPair[t].Phase});
    const int ls0 = RoadGetLinkLSObjId(road, link, 0);
    for (int side = 0; side < 2; side++) {
        int *lanes = nullptr;
        ASSERT_EQ(RoadGetLaneObjIds(road, ls0, side, &lanes), 1);
        expected.insert({RoadLaneGetLanePathObjId(road, lanes[0]), 8});
        free(lanes);
    }
    EXPECT_EQ(queued(road), expected);
    ASSERT_EQ(roadUpdate(road, 20), 0);
    double z150;
    roadLinkCalcZProfile(roadLinkOf(road, link), 150, ROAD_OT_ELEVATION, &z150, nullptr);
    EXPECT_NEAR(z150, 16, 1e-12);
    n.value = 14;
    RoadSetNode1D(road, elevNode, &n);
    ASSERT_EQ(roadUpdate(road, 20), 0);
    expectSame(sample(), built, 1e-12);

    // (b) A segment inserted: the line, its link, the lane section and what follows it; the
    // other link stays out.
    const int inserted = segment(link, RST_Straight, 25, 0, 0, segs[2]);
    const tPairs q = queued(road);
    const int ls = RoadGetLinkLSObjId(road, link, 0);
    for (std::pair<int, int> p : {std::pair{line, 2}, {link, 3}, {ls, 4}, {line, 6}})
        EXPECT_TRUE(q.count(p)) << p.first << " " << p.second;
    for (const auto &p : q) {
        const int root = roadObjIdGetRootObjId(road, p.first, 0);
        EXPECT_EQ(root, link) << p.first << " " << p.second;
    }
    ASSERT_EQ(roadUpdate(road, 20), 0);
    EXPECT_NEAR(RoadGetLinkLength(road, link), L + 25, 1e-9);
    double z;
    roadLinkCalcZProfile(roadLinkOf(road, link), L + 25, ROAD_OT_ELEVATION, &z, nullptr);
    EXPECT_NEAR(z, 12, 1e-12); // the end node counts from the end and moves with it
    RoadDeleteSegment(road, inserted);
    ASSERT_EQ(roadUpdate(road, 20), 0);
    EXPECT_NEAR(RoadGetLinkLength(road, link), L, 1e-9);
    expectSame(sample(), built, 1e-9);

    // (c) Reversed once: every point seen from the other end, the lanes on the other side.
    ASSERT_EQ(RoadLinkReverse(road, link), 0);
    EXPECT_TRUE(queued(road).empty());
    EXPECT_NEAR(RoadGetLinkLength(road, link), L, 1e-9);
    const tRoadLinkRec *l = roadLinkOf(road, link);
    for (const tSample &x : built) {
        const double st[2] = {L - x.s, -x.t};
        double xyz[3], dir[2], nrm[3];
        ASSERT_EQ(roadLinkEvalST(l, st, xyz, dir, nrm), 0);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(xyz[k], x.xyz[k], 1e-9) << x.s << " " << x.t << " " << k;
            EXPECT_NEAR(nrm[k], x.normal[k], 1e-9);
        }
        EXPECT_NEAR(dir[0], -x.dir[0], 1e-9);
        double tl, tr;
        roadLaneTopologyGetLatRefWT(road, link, L - x.s, -2, nullptr, nullptr, &tr, nullptr);
        roadLaneTopologyGetLatRefWT(road, link, L - x.s, 2, nullptr, nullptr, &tl, nullptr);
        EXPECT_NEAR(tr, -x.laneT[0], 1e-12);
        EXPECT_NEAR(tl, -x.laneT[1], 1e-12);
    }
    // (d) Reversed again: every query answers as built.
    ASSERT_EQ(RoadLinkReverse(road, link), 0);
    expectSame(sample(), built, 1e-9);
    RoadDeleteLink(road, link);
    EXPECT_EQ(RoadGetLinkCount(road), 1);
    EXPECT_EQ(roadUpdate(road, 20), 0);
}

} // namespace
