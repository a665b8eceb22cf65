// Links: the link table (growth, a freed slot taken again), the public record with headings in
// [0, 360), link information and ids, evaluation on the surface (points, normals, borders,
// edges, point to s/t), reversal of nodes, lanes and profiles, and deletion of everything a
// link owns. The lane topology's queries from every object on a link.
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLateralOffset.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadZProfile.h"
#include "tests/road/RoadNetFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

using RoadLinkTest = RoadNetTest;

TEST_F(RoadLinkTest, LinkTableGrowsAndReusesFreedSlots)
{
    const int a = straightLink(10), b = straightLink(10, 0, 0, 20);
    // Capacity and count differ: two links fill both slots, and the third makes the table double
    // to 4 with one slot still empty.
    EXPECT_EQ(road->LinkSlots.Cap, 2);
    const int c = straightLink(10, 0, 0, 40);
    EXPECT_EQ(road->LinkSlots.Cap, 4);
    EXPECT_EQ(RoadGetLinkCount(road), 3);
    EXPECT_EQ(RoadLinkObjIdGetLinkId(road, c), 2);
    const int nObj = road->Obj.nObj;
    RoadDeleteLink(road, a);
    EXPECT_EQ(RoadGetLinkCount(road), 2);
    // Deleting a link takes the objects it owns with it, so the object count must fall by more
    // than four, not by one. The exact number is left open.
    EXPECT_LT(road->Obj.nObj, nObj - 4); // link, line, segment, curve, profiles ...
    const int d = straightLink(10, 0, 0, 60);
    // Link ids are slot indices, so they are reused: a held slot 0, and d takes it over. An id
    // kept from before a deletion can therefore name another link later.
    EXPECT_EQ(RoadLinkObjIdGetLinkId(road, d), 0); // the first free slot
    EXPECT_EQ(RoadLinkIdGetLinkObjId(road, 0), d);
    // Slot 3 lies within the capacity of 4 but holds no link, so the lookup must check that a slot
    // is in use as well as its range.
    EXPECT_EQ(RoadLinkIdGetLinkObjId(road, 3), -1);
    EXPECT_EQ(RoadLinkIdGetRefLineObjId(road, 1), RoadGetLinkRefLineObjId(road, b));
    int *ids = nullptr;
    // The list follows slot order, not order of creation: d was made last but comes first because
    // it sits in slot 0. The caller frees the array.
    ASSERT_EQ(RoadGetLinkObjIds(road, &ids), 3);
    EXPECT_EQ(ids[0], d);
    EXPECT_EQ(ids[1], b);
    free(ids);
    EXPECT_EQ(RoadLinkObjIdGetLinkId(road, RoadGetLinkRefLineObjId(road, b)), ROAD_ERR_OBJID);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test; the rest of the message may vary.
    EXPECT_EQ(lastMsg().rfind("getting link id - object", 0), 0u) << lastMsg();
}

TEST_F(RoadLinkTest, PublicRecordInfoAndEvaluation)
{
    // The record has to agree with the segment added below: from y = 8 to y = -92 is 100 long,
    // straight down at heading 270. Equal x and equal headings make it a straight line.
    tRoadLink rec{{5, 8, 2}, {5, -92, 3}, 270, 270, 0.8, ROAD_SPEED_MOTORWAY};
    const int link = RoadAddLink(road, &rec);
    tRoadSegment seg{};
    seg.kind = RST_Straight;
    seg.p[0] = 100;
    ASSERT_GE(RoadAddSegment(road, link, &seg, -1), 0);
    section(link, 0, {3, 3}, {3.5});
    ASSERT_EQ(roadUpdate(road, 20), 0);
    tRoadLink back{};
    ASSERT_EQ(RoadGetLink(road, link, &back), 0);
    // The heading comes back as 270, not as the equivalent -90, which is what the range [0, 360)
    // asks for.
    EXPECT_NEAR(back.startHeading, 270, 1e-9);
    EXPECT_NEAR(back.end[1], -92, 1e-9);
    EXPECT_EQ(back.friction, 0.8);
    EXPECT_EQ(back.speedType, ROAD_SPEED_MOTORWAY);
    tRoadLinkInfo info{};
    ASSERT_EQ(RoadGetLinkInfo(road, link, &info), 0);
    EXPECT_EQ(info.JuncId[0], -1);
    EXPECT_EQ(info.ArmId[1], -1);
    EXPECT_NEAR(info.Length, 100, 1e-9);
    EXPECT_EQ(RoadGetLinkInfo(road, RoadGetLinkRefLineObjId(road, link), &info), -12);
    EXPECT_EQ(RoadObjIdGetInfo(road, link, ROAD_OT_LINK, &info), 0);
    EXPECT_NEAR(RoadGetLinkHeading(road, link, 30), 270, 1e-9);
    // The width is a sum over one side at that s: 3 + 3 on side 0 (left), 3.5 on side 1 (right).
    EXPECT_NEAR(RoadGetLinkWidth(road, link, 30, 0), 6, 1e-12);
    EXPECT_NEAR(RoadGetLinkWidth(road, link, 30, 1), 3.5, 1e-12);
    EXPECT_EQ(RoadGetSpeedType(road, link), ROAD_SPEED_MOTORWAY);

    // Heading south: t to the left is +x. The start is at z 2, the end at 3.
    const tRoadLinkRec *l = roadLinkOf(road, link);
    double xyz[3], n[3];
    // Worked through: x = 5 + 2 = 7 and y = 8 - 40 = -32. The height is a cubic with flat ends, so
    // at u = 40/100 it has risen 3u² - 2u³ = 0.352 of the difference of 1, giving 2.352. The
    // offset t adds nothing, as no cross slope is set.
    ASSERT_EQ(roadLinkCalcXYZ(road, l->linkIdx, 40, 2, xyz, n), 0);
    EXPECT_NEAR(xyz[0], 7, 1e-9);
    EXPECT_NEAR(xyz[1], -32, 1e-9);
    EXPECT_NEAR(xyz[2], 2 + (3 * 0.16 - 2 * 0.064), 1e-9);
    // NaN compares false with everything, so a plain "below 0 or above the length" test would let
    // it pass; the evaluation has to refuse it all the same.
    EXPECT_EQ(roadLinkCalcXYZ(road, l->linkIdx, NAN, 0, xyz, n), -1);
    double border[3], dir[3];
    ASSERT_EQ(roadLinkGetBorderXYZ(road, link, 40, ROAD_BORDER_LEFT, border, dir), 0);
    // The left border is at t = 3 + 3, hence x = 5 + 6.
    EXPECT_NEAR(border[0], 11, 1e-9);
    EXPECT_NEAR(dir[1], -1, 1e-12);
    double t;
    EXPECT_EQ(RoadGetLinkT(road, link, 40, ROAD_BORDER_RIGHT, 2, &t), 0); // the boundary
    EXPECT_NEAR(t, -3.5, 1e-12);
    EXPECT_EQ(RoadGetLinkT(road, link, 40, ROAD_BORDER_RIGHT, 5, &t), -1);
    EXPECT_EQ(lastMsg(), "Wrong mode for RoadLinkGetT");

    // A point back to s/t, and refused outside the road (with a lateral margin).
    const double xy[2] = {8, -50};
    double st[2] = {0, 0};
    // The inverse of the evaluation above: s = 8 - (-50) = 58 and t = 8 - 5 = 3.
    ASSERT_EQ(RoadGetLinkST(road, link, 0, xy, st), 0);
    EXPECT_NEAR(st[0], 58, 1e-6);
    EXPECT_NEAR(st[1], 3, 1e-6);
    const double far[2] = {20, -50};
    // This point has t = 15, while the left border at 6 plus the margin of 1 reaches only 7.
    EXPECT_EQ(RoadGetLinkST(road, link, 1.0, far, st), -1);
    double pts[3], nrm[3], dz[2];
    // Puts s back to 0, so the call has to find s = 58 from the point itself; the height checked
    // below is right only for u = 0.58.
    st[0] = 0;
    ASSERT_EQ(roadLinkEvalXY(road, l, xy, st, pts, dir, nrm, dz), 0);
    EXPECT_NEAR(pts[2], 2 + (3 * 0.58 * 0.58 - 2 * 0.58 * 0.58 * 0.58), 1e-9);

    // The node nearer to a point.
    int node = -1;
    double dist = 0;
    const double mid[2] = {5, -40};
    // Measured to the two ends: 48 to the start at y = 8, 52 to the end at y = -92.
    ASSERT_EQ(RoadGetLinkNode(road, link, mid, &node, &dist), 0);
    EXPECT_EQ(node, 0);
    EXPECT_NEAR(dist, 48, 1e-6);
}

// Edges as points and straight lines; where a line at an angle through a point crosses them.
TEST_F(RoadLinkTest, EdgesAndTheirCrossingWithALine)
{
    const int link = straightLink(100);
    section(link, 0, {3.5}, {3});
    ASSERT_EQ(roadUpdate(road, 20), 0);
    double rl[3], left[3], right[3], dir[3];
    ASSERT_EQ(roadLinkGetRLAndRoadEdges(road, link, 30, rl, left, right, dir), 0);
    EXPECT_NEAR(left[1], 3.5, 1e-12);
    EXPECT_NEAR(right[1], -3, 1e-12);
    EXPECT_NEAR(dir[0], 1, 1e-12);
    tRoadLinkLine l, r, e;
    ASSERT_EQ(roadLinkGetStraightLines(road, link, 30, &l, &r, &e), 0);
    // The third line is the right edge, 3 to the right of the reference line.
    EXPECT_NEAR(e.p[1], -3, 1e-12);
    EXPECT_NEAR(l.d[0], 1, 1e-12);
    const tRoadLinkRec *lk = roadLinkOf(road, link);
    // The angle is measured from the road's normal, so 0 crosses straight over at s = 40. With 0.3
    // the left border is met at 40 - 3.5 · 0.309 = 38.92 and the right one at 40 + 3 · 0.309 =
    // 40.93; a negative angle shifts them the other way.
    for (double angle : {0.0, 0.3, -0.4}) {
        const double p[2] = {40, 0};
        // s is both input and output: it goes in as 35, away from every expected answer, and comes
        // back as the crossing.
        double st[2] = {35, 0}, tol = 0;
        ASSERT_EQ(roadLinkGetSTAtLineBorderIntersection(road, lk, ROAD_BORDER_LEFT, p, angle, st, &tol), 0) << angle;
        EXPECT_NEAR(st[0], 40 - 3.5 * std::tan(angle), 1e-4);
        EXPECT_NEAR(st[1], 3.5, 1e-12);
        EXPECT_LT(std::fabs(tol), 1e-4);
        // The call for the left border has overwritten s, so it is set again before the right one.
        // The error output is optional and may be null.
        st[0] = 35;
        ASSERT_EQ(roadLinkGetSTAtLineBorderIntersection(road, lk, ROAD_BORDER_RIGHT, p, angle, st, nullptr), 0);
        EXPECT_NEAR(st[0], 40 + 3 * std::tan(angle), 1e-4);
    }
    // A line along the road never meets its border.
    const double p[2] = {40, 0};
    double st[2] = {35, 0};
    EXPECT_EQ(roadLinkGetSTAtLineBorderIntersection(road, lk, ROAD_BORDER_LEFT, p, M_PI / 2, st, nullptr), -1);
    // On failure the caller's s stays as it was.
    EXPECT_EQ(st[0], 35);
}

TEST_F(RoadLinkTest, LaneTopologyAnswersForEveryObjectOnTheLink)
{
    const int link = straightLink(100);
    const int ls = section(link, 0, {3, 3.5, 2});
    ASSERT_EQ(roadUpdate(road, 20), 0);
    int *lanes = nullptr;
    ASSERT_EQ(RoadGetLaneObjIds(road, ls, 0, &lanes), 3);
    const int lane = lanes[1];
    free(lanes);
    const int line = RoadGetLinkRefLineObjId(road, link);
    for (int id : {link, ls, lane, line}) {
        // Compares pointers: each kind of object must lead to the one topology the link holds, not
        // to an equal copy. The left border is then 3 + 3.5 + 2 = 8.5 whichever id is used.
        EXPECT_EQ(roadLaneTopologyGet(road, id, nullptr, nullptr), roadLinkOf(road, link)->lt) << id;
        double t = 0;
        EXPECT_EQ(roadLaneTopologyGetBorderT(road, id, 40, ROAD_BORDER_LEFT, &t, nullptr), 0);
        EXPECT_NEAR(t, 8.5, 1e-12);
        EXPECT_NEAR(RoadLaneTopologyGetLength(road, id), 100, 1e-9);
        EXPECT_EQ(RoadLaneTopologyGetRefLineObjId(road, id), line);
    }
    // At the ends, also a little outside within the tolerance.
    double t;
    EXPECT_EQ(roadLaneTopologyGetBorderT(road, link, -5e-10, ROAD_BORDER_LEFT, &t, nullptr), 0);
    EXPECT_EQ(roadLaneTopologyGetBorderT(road, link, 100 + 5e-10, ROAD_BORDER_LEFT, &t, nullptr), 0);
    EXPECT_NEAR(t, 8.5, 1e-12);
    // Together with the two calls above this brackets the tolerance: 5e-10 outside is accepted,
    // 1e-8 is not.
    EXPECT_EQ(roadLaneTopologyGetBorderT(road, link, 100 + 1e-8, ROAD_BORDER_LEFT, &t, nullptr), -1);
    // Lateral references: the line everywhere, the centre line, lanes and refusals.
    double w;
    // The reference line has t = 0 by definition, so it answers even at s = 500 on a link of
    // length 100.
    EXPECT_EQ(roadLaneTopologyGetLatRefWT(road, link, 500, ROAD_LATREF_REFLINE, &w, nullptr, &t, nullptr), 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(roadLaneTopologyGetLatRefWT(road, link, 50, 0, &w, nullptr, &t, nullptr), 0);
    EXPECT_EQ(roadLaneTopologyGetLatRefWT(road, link, 50, 32, &w, nullptr, &t, nullptr), -1);
    EXPECT_EQ(roadLaneTopologyGetLatRefWT(road, link, 50, 98, &w, nullptr, &t, nullptr), -1);
    // Left lanes are numbered from 2 and right lanes from -2. Three left lanes take 2 to 4, so 5
    // names no lane, and neither does -2 with the right side empty. Both give -25, distinct from
    // the -1 for 32 and 98.
    EXPECT_EQ(roadLaneTopologyGetLatRefWT(road, link, 50, 5, &w, nullptr, &t, nullptr), -25);
    EXPECT_EQ(roadLaneTopologyGetLatRefWT(road, link, 50, -2, &w, nullptr, &t, nullptr), -25);
    // The lane under (s, t): its outer border belongs to it.
    double off;
    // t = 3 is the border shared by lane 0 (0 to 3) and lane 1 (3 to 6.5), and the inner lane
    // wins. The offset is the lane's centre minus t: 1.5 - 3 = -1.5.
    const tRoadLanePriv *first = roadLaneTopologyGetLane(road, link, 50, 3.0, &off);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->index, 0);
    EXPECT_NEAR(off, -1.5, 1e-12);
    EXPECT_EQ(roadLaneTopologyGetLane(road, link, 50, 9, &off), nullptr);
    EXPECT_EQ(roadLaneTopologyGetLaneWidth(road, link, 50, 5, &w), 0);
    EXPECT_NEAR(w, 3.5, 1e-12);
    double wt, tt;
    // The centre of the third lane: 3 + 3.5 + 2/2 = 7.5. Lane indices start at 0, so 3 is already
    // one too many.
    EXPECT_EQ(roadLaneTopologyGetWT(road, link, 50, 0, 2, &wt, &tt), 0);
    EXPECT_NEAR(tt, 7.5, 1e-12);
    EXPECT_EQ(roadLaneTopologyGetWT(road, link, 50, 0, 3, &wt, &tt), -1);
    EXPECT_NEAR(RoadLaneTopologyGetRoadsideWidth(road, link, 500, 0), 0, 0); // at the end
    // A point near the ends snaps to them.
    double xy[2] = {1.5, 1}, st[2] = {0, 0}, s;
    int ref;
    // x = 1.5 is within the snap distance of 2 from the start, so s becomes 0 and the point itself
    // is moved onto the end. As xy is written to, each call below gets its own array.
    ASSERT_EQ(RoadLaneTopologyGetSTExt(road, link, 0, 2, xy, st, &s, &ref), 0);
    EXPECT_EQ(st[0], 0);
    EXPECT_EQ(ref, 0);
    EXPECT_NEAR(xy[0], 0, 1e-9);
    double xy2[2] = {99, 1};
    ASSERT_EQ(RoadLaneTopologyGetSTExt(road, link, 0, 2, xy2, st, &s, &ref), 0);
    EXPECT_EQ(ref, 1);
    // With ref 1 the distance counts from the link's end, so 0 here means s = 100.
    EXPECT_EQ(s, 0);
    double xy3[2] = {0.5, 0};
    // A negative snap distance turns snapping off: the point keeps its 0.5, though it lies closer
    // to the start than the one snapped above.
    ASSERT_EQ(RoadLaneTopologyGetSTExt(road, link, 0, -1, xy3, st, &s, &ref), 0);
    EXPECT_NEAR(s, 0.5, 1e-9);
    EXPECT_EQ(ref, 0);
    int node;
    double dist;
    const double at50[2] = {50, 0};
    ASSERT_EQ(RoadLaneTopologyGetNode(road, link, at50, &node, &dist), 0);
    // Both ends are exactly 50 away; a tie goes to the end node.
    EXPECT_EQ(node, 1);
    EXPECT_NEAR(dist, 50, 1e-9);
}

TEST_F(RoadLinkTest, ShorterLineDropsTheSectionsBeyondItsEnd)
{
    const int link = straightLink(100);
    section(link, 0, {3});
    const int b = section(link, 60, {3});
    const int c = section(link, 90, {3});
    ASSERT_EQ(roadUpdate(road, 20), 0);
    int *segs = nullptr;
    ASSERT_EQ(RoadGetSegmentObjIds(road, link, &segs), 1);
    tRoadSegment seg{};
    ASSERT_EQ(RoadGetSegment(road, segs[0], &seg), 0);
    // Only the length changes here; the sections are adjusted by the update that follows. Section
    // c at 90 lies past the new end at 80 and is deleted, while b is cut to 80 - 60 = 20.
    seg.p[0] = 80;
    ASSERT_EQ(RoadSetSegment(road, segs[0], &seg), 0);
    free(segs);
    ASSERT_EQ(roadUpdate(road, 20), 0);
    EXPECT_EQ(RoadGetObjectType(road, c), -1);
    EXPECT_NEAR(RoadGetLSLength(road, b), 20, 1e-9);
    double t;
    EXPECT_EQ(roadLaneTopologyGetBorderT(road, link, 80, ROAD_BORDER_LEFT, &t, nullptr), 0);
}

TEST_F(RoadLinkTest, ReversingSwapsNodesLanesAndProfiles)
{
    // Differing end heights, lane counts and slopes make the link asymmetric, so anything the
    // reversal failed to swap would show.
    const int link = straightLink(100, 1, 5);
    const int ls = section(link, 0, {3, 2}, {4});
    tRoadNode1D w{10, 5, 0, 0, 0, RLR_Node0, RNI_Linear};
    int *lanes = nullptr;
    RoadGetLaneObjIds(road, ls, 0, &lanes);
    const int wide = lanes[1];
    free(lanes);
    // The node makes the lane's width vary near the start, so the width at s = 5 matches the one
    // at s = 95 afterwards only if the node is mirrored too.
    ASSERT_GE(RoadAddNode1D(road, wide, &w), 0);
    tRoadNode1D sl[2] = {{0, 0.02, ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Linear},
                         {0, 0.05, ROAD_UNSET_VALUE, 0, 0, RLR_Node1, RNI_Linear}};
    tRoadZProfile zp{2, sl, 1, 0};
    RoadSetZProfile(road, RoadGetLinkSlopeObjId(road, link), &zp);
    ASSERT_EQ(roadUpdate(road, 20), 0);
    // The pointer is used again after the reversal, which relies on the link record being changed
    // in place.
    const tRoadLinkRec *l = roadLinkOf(road, link);
    double before[11][3];
    for (int i = 0; i <= 10; i++) roadLinkCalcZ(l, i * 10.0, 2.5, &before[i][0], &before[i][1], &before[i][2]);
    double wBefore;
    roadLaneTopologyGetLatRefWT(road, link, 5, 3, &wBefore, nullptr, nullptr, nullptr);

    // No update follows before the results are read, so the reversal itself must leave lanes,
    // profiles and reference points current.
    ASSERT_EQ(RoadLinkReverse(road, link), 0);
    EXPECT_EQ(RoadGetLSLanesCount(road, ls, 0), 1);
    EXPECT_EQ(RoadGetLSLanesCount(road, ls, 1), 2);
    EXPECT_EQ(roadLaneOf(road, wide)->side, ROAD_SIDE_RIGHT);
    for (int i = 0; i <= 10; i++) {
        double z, dzds, dzdt;
        // The same spot on the ground in the new direction: (30, 2.5) becomes (70, -2.5). The
        // height is unchanged, but both derivatives change sign because s and t now run the other
        // way.
        roadLinkCalcZ(l, 100 - i * 10.0, -2.5, &z, &dzds, &dzdt);
        EXPECT_NEAR(z, before[i][0], 1e-12) << i;
        EXPECT_NEAR(dzds, -before[i][1], 1e-12);
        EXPECT_NEAR(dzdt, -before[i][2], 1e-12);
    }
    double wAfter;
    roadLaneTopologyGetLatRefWT(road, link, 95, -3, &wAfter, nullptr, nullptr, nullptr);
    EXPECT_NEAR(wAfter, wBefore, 1e-12);
    EXPECT_NEAR(l->node[0].z, 5, 1e-12);
    tRoadLink rec{};
    RoadGetLink(road, link, &rec);
    EXPECT_NEAR(rec.startHeading, 180, 1e-9);
    EXPECT_NEAR(rec.start[0], 100, 1e-9);
    // The start points of the first section face out of the link.
    const tRoadARP *a = roadLaneOf(road, wide)->arp[ROAD_ARP_START_CENTER];
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->flags & ROAD_ARP_AT_LINE_START);

    // Reversing twice must give back the original link, with the lane on the left again.
    ASSERT_EQ(RoadLinkReverse(road, link), 0);
    for (int i = 0; i <= 10; i++) {
        double z, dzds, dzdt;
        roadLinkCalcZ(l, i * 10.0, 2.5, &z, &dzds, &dzdt);
        EXPECT_NEAR(z, before[i][0], 1e-12);
        EXPECT_NEAR(dzds, before[i][1], 1e-12);
    }
    EXPECT_EQ(roadLaneOf(road, wide)->side, ROAD_SIDE_LEFT);
    EXPECT_EQ(RoadLinkReverse(road, ls), ROAD_ERR_OBJID);
}

} // namespace
