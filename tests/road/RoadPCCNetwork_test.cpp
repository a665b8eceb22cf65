// Curves through the network by hand. Road boundaries: on the example road's Standard crossing
// every ring is closed (its last point its first within 1 mm), jumps only across the ends of
// dead-end links and takes each corner of the crossing once; a T made as a Virtual junction
// leads the ring round its side link; a Direct junction passes it straight on. Every piece lies
// inside its sphere. Neighbours: centre lines and lane boundaries continue across a Direct
// junction (joined into one curve, turning over between links that both begin there) and into
// the junction links of a Virtual junction, whose main link's lines are cut where the junction
// begins and ends. Markings and barriers: a chain across the crossing is one curve within 1 cm
// of its line with the marking's properties; curves that meet end to start or head to head
// (across a Direct junction, on a global line) list each other.
#include "road/objects/RoadPCC.h"

#include "road/core/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadNode1D.h"
#include "road/geometry/RoadRefLine.h"
#include "road/objects/RoadSensorObject.h"
#include "road/objects/RoadSensorObject_Internal.h"
#include "road/objects/RoadTrack.h"
#include "road/network/RoadLaneTopology.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/road/RoadExampleCrossing.h"
#include "tests/road/RoadJunctionFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

double calc(const double c[4], double u)
{
    return c[0] + u * (c[1] + u * (c[2] + u * c[3]));
}

void pieceEnd(const tRoadPCP *p, double out[3])
{
    out[0] = calc(p->x, p->length), out[1] = calc(p->y, p->length), out[2] = calc(p->z, p->length);
}

double dist3(const double a[3], const double b[3])
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

struct Gap {
    double from[3], to[3];
};

// The jumps of a closed curve: where a piece's end is more than 1 mm from the next piece's
// start (the last piece leading into the first).
std::vector<Gap> gapsOf(const tRoadPCC &c)
{
    std::vector<Gap> gaps;
    for (const tRoadPCP *p = c.first; p; p = p == c.last ? nullptr : p->next) {
        const tRoadPCP *n = p->next;
        if (!n) continue;
        Gap g;
        pieceEnd(p, g.from);
        g.to[0] = n->x[0], g.to[1] = n->y[0], g.to[2] = n->z[0];
        if (dist3(g.from, g.to) > 1e-3) gaps.push_back(g);
    }
    return gaps;
}

// Every piece inside its sphere and the curve's, sampled at tenths of each piece.
void expectInsideSpheres(const tRoadPCC &c)
{
    for (const tRoadPCP *p = c.first; p; p = p == c.last ? nullptr : p->next)
        for (int k = 0; k <= 10; k++) {
            const double u = p->length * k / 10;
            const double q[3] = {calc(p->x, u), calc(p->y, u), calc(p->z, u)};
            EXPECT_LE(dist3(q, p->sphere), p->sphere[3] + 1e-9) << "curve " << c.id << " piece at " << p->start;
            EXPECT_LE(dist3(q, c.sphereCentre), c.sphereRadius + 1e-9) << "curve " << c.id;
        }
}

struct FreeArray {
    void operator()(const tRoadPCC **a) const { free(a); }
};
using Curves = std::unique_ptr<const tRoadPCC *[], FreeArray>;

bool meets(const double a[3], double x, double y)
{
    return std::fabs(a[0] - x) <= 1e-3 && std::fabs(a[1] - y) <= 1e-3;
}

// Every curve of the kind a ring: its own neighbour both ways, its last piece leading into its
// first, inside its spheres; the jumps of all rings, each across the end of a dead-end link
// (its middle the link's end point), each dead end once.
void expectRingsJumpingAtDeadEnds(tRoadInst *road, const Curves &c, int n)
{
    std::vector<const double *> deadEnds;
    for (int i = 0; i < road->LinkSlots.Cap; i++) {
        const tRoadLinkRec *l = road->LinkSlots.Slot[i];
        for (int e = 0; l && e < 2; e++)
            if (l->node[e].juncId < 0) deadEnds.push_back(l->node[e].pos);
    }
    std::vector<int> used(deadEnds.size(), 0);
    for (int i = 0; i < n; i++) {
        const tRoadPCC &k = *c[i];
        SCOPED_TRACE(testing::Message() << "curve " << k.id);
        ASSERT_EQ(k.nSuc, 1);
        ASSERT_EQ(k.nPre, 1);
        EXPECT_EQ(k.suc[0], &k);
        EXPECT_EQ(k.pre[0], &k);
        EXPECT_EQ(k.last->next, k.first);
        EXPECT_EQ(k.first->prev, k.last);
        expectInsideSpheres(k);
        for (const Gap &g : gapsOf(k)) {
            const double mid[2] = {(g.from[0] + g.to[0]) / 2, (g.from[1] + g.to[1]) / 2};
            size_t at = deadEnds.size();
            for (size_t d = 0; d < deadEnds.size(); d++)
                if (std::hypot(mid[0] - deadEnds[d][0], mid[1] - deadEnds[d][1]) < 1e-3) at = d;
            ASSERT_LT(at, deadEnds.size()) << "a jump from (" << g.from[0] << ", " << g.from[1] << ") to (" << g.to[0]
                                           << ", " << g.to[1] << ") away from every dead end";
            used[at]++;
        }
    }
    for (size_t d = 0; d < deadEnds.size(); d++)
        EXPECT_EQ(used[d], 1) << "dead end at (" << deadEnds[d][0] << ", " << deadEnds[d][1] << ")";
}

TEST(RoadPCCBoundary, RingsRoundTheExampleCrossingAreClosedAndJumpOnlyAcrossDeadEnds)
{
    tRoadInst *road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
    RoadSetInvalid(road);
    ASSERT_EQ(RoadBuilderFinish(road), 0);
    addExampleCrossingSideLinks(road);
    ASSERT_EQ(RoadPCCCreate(road, ROAD_PCC_ROADBOUNDARY, 1), 0);
    int n = 0;
    Curves c(RoadPCCGetAllByType(road, ROAD_PCC_ROADBOUNDARY, &n));
    ASSERT_NE(c, nullptr);
    // The ring road leaves the crossing to the east and comes back from the west: its inside
    // and its outside are the two rings, the stubs to the north and south on one each.
    ASSERT_EQ(n, 2);
    expectRingsJumpingAtDeadEnds(road, c, n);
    // Both rings begin and end where the ring's first link leaves the crossing: closed.
    for (int i = 0; i < n; i++) {
        EXPECT_LE(dist3(c[i]->startPoint, c[i]->endPoint), 1e-3);
        EXPECT_GT(c[i]->length, 1000);
    }
    // Each corner of the crossing, from an arm to the next, lies on one ring once, beginning at
    // the arm's mouth corner and ending at the next arm's.
    const tRoadJunctionPriv *j = roadJunctionOf(road, ExampleCrossingId);
    int corners = 0;
    for (const tRoadJunctionArmPriv *a = j->firstArm; a; a = a == j->lastArm ? nullptr : a->next) {
        int seen = 0;
        for (int i = 0; i < n; i++)
            for (const tRoadPCP *p = c[i]->first; p; p = p == c[i]->last ? nullptr : p->next)
                if (p->sourceId == a->objId && (p->prev == nullptr || p->prev->sourceId != a->objId)) seen++;
        EXPECT_EQ(seen, 1) << "arm " << a->objId;
        corners++;
    }
    EXPECT_EQ(corners, 4);
    RoadDelete(road);
}

// A straight main link from (-50, 0) to (50, 0) with a T made as a Virtual junction on its
// right between s 40 and 60 and the side link from the south ending at (0, -10); one 3.5 m lane
// a side (the main link's second lane section beginning at s 50), junction links between all
// three arms.
class RoadPCCVirtualTest : public RoadJuncTest {
  protected:
    int main = -1, side = -1, j = -1, aSide = -1, aStart = -1, aEnd = -1;
    void SetUp() override
    {
        RoadJuncTest::SetUp();
        main = link(-50, 0, 50, 0);
        section(main, 50, {3.5}, {3.5}); // a second lane section from inside the junction
        side = link(0, -50, 0, -10);
        j = junction(RJT_Virtual, 0, 0);
        aSide = arm(j, 0, 2), aStart = arm(j, 40), aEnd = arm(j, 60);
        connect(aSide, side, 1), connect(aStart, main, -1), connect(aEnd, main, -1);
        ASSERT_EQ(update(), 0) << lastMsg();
        turns(j, {aSide, aStart, aEnd});
        ASSERT_EQ(update(), 0) << lastMsg();
    }
    Curves all(int kind, int *n) { return Curves(RoadPCCGetAllByType(road, kind, n)); }
    // Whether a curve was built from a junction link of the T (a lane or lane section of it).
    bool fromJuncLink(const tRoadPCC *c) const
    {
        for (int k = 0; k < junc(j)->nJuncLinks; k++) {
            const tRoadLaneSectionPriv *ls = junc(j)->juncLinks[k]->laneTopology->first;
            if (c->first->sourceId == ls->objId) return true;
            for (int sd = 0; sd < 2; sd++)
                for (int i = 0; i < ls->nLanes[sd]; i++)
                    if (c->first->sourceId == ls->lanes[sd][i]->objId) return true;
        }
        return false;
    }
};

TEST_F(RoadPCCVirtualTest, TheBoundaryRingLeadsRoundTheSideLink)
{
    ASSERT_EQ(RoadPCCCreate(road, ROAD_PCC_ROADBOUNDARY, 0), 0);
    int n = 0;
    Curves c = all(ROAD_PCC_ROADBOUNDARY, &n);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(n, 1);
    expectRingsJumpingAtDeadEnds(road, c, n);
    // Along the right edge (y -3.5) the ring stops at the mouth (x -10 .. 10); the side link's
    // edges (x ±3.5) are on it up to the mouth; the left edge (y 3.5) runs through.
    const tRoadPCC &k = *c[0];
    int onMouth = 0, rightEdge = 0, sideEdges = 0, leftEdge = 0;
    for (double s = 0; s <= k.length; s += 0.25) {
        double p[3];
        ASSERT_EQ(RoadPCCGetXYZ(road, k.id, s, p), 0);
        if (std::fabs(p[1] + 3.5) < 1e-6 && std::fabs(p[0]) < 9.5) onMouth++;
        if (std::fabs(p[1] + 3.5) < 1e-6 && std::fabs(p[0]) > 10.5) rightEdge++;
        if (std::fabs(std::fabs(p[0]) - 3.5) < 1e-6 && p[1] < -10.5) sideEdges++;
        if (std::fabs(p[1] - 3.5) < 1e-6) leftEdge++;
    }
    EXPECT_EQ(onMouth, 0);
    // 0.25 m samples of 80 m, 2·40 m and 100 m of edge (within a sample at each end).
    EXPECT_NEAR(rightEdge, 80 / 0.25, 8);
    EXPECT_NEAR(sideEdges, 80 / 0.25, 8);
    EXPECT_NEAR(leftEdge, 100 / 0.25, 4);
    // The two corners of the T from the main link's right edge to the side link's and back.
    EXPECT_GT(k.length, 80 + 80 + 100 + 2 * 6.5);
}

TEST_F(RoadPCCVirtualTest, MainLinkLinesAreCutAtTheJunctionAndLeadIntoItsJunctionLinks)
{
    ASSERT_EQ(RoadPCCCreate(road, ROAD_PCC_CENTERLINE | ROAD_PCC_LANEBOUNDARY, 0), 0);
    // (kind, y of the line on the main link): the centre line and the right lane's outer
    // border, which runs eastwards with the traffic and meets the junction at x -10.
    const struct {
        int kind;
        double y;
    } cases[] = {{ROAD_PCC_CENTERLINE, 0}, {ROAD_PCC_LANEBOUNDARY, -3.5}};
    for (const auto &t : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << t.kind);
        int n = 0;
        Curves c = all(t.kind, &n);
        ASSERT_NE(c, nullptr);
        const tRoadPCC *before = nullptr, *within = nullptr;
        for (int i = 0; i < n; i++) {
            if (meets(c[i]->startPoint, -50, t.y)) before = c[i];
            if (meets(c[i]->startPoint, -10, t.y) && !fromJuncLink(c[i])) within = c[i];
        }
        // Cut at the junction's begin: s 0 .. 40 and on from 40.
        ASSERT_NE(before, nullptr);
        ASSERT_NE(within, nullptr);
        EXPECT_TRUE(meets(before->endPoint, -10, t.y));
        EXPECT_NEAR(before->length, 40, 1e-3);
        bool onMain = false, intoJunction = false;
        for (int k = 0; k < before->nSuc; k++) {
            onMain |= before->suc[k] == within;
            const tRoadPCC *d = before->suc[k];
            if (!fromJuncLink(d)) continue;
            intoJunction = true;
            // A lane boundary runs on from its end; a centre line may meet a junction line
            // head to head (one coming out of the side link).
            EXPECT_TRUE(meets(d->startPoint, -10, t.y) ||
                        (t.kind == ROAD_PCC_CENTERLINE && meets(d->endPoint, -10, t.y)));
            // And the junction line knows the main link's line at its own end.
            bool back = false;
            for (int m = 0; m < d->nPre; m++) back |= d->pre[m] == before;
            for (int m = 0; m < d->nSuc; m++) back |= d->suc[m] == before;
            EXPECT_TRUE(back);
        }
        EXPECT_TRUE(onMain);
        EXPECT_TRUE(intoJunction);
    }
}

TEST_F(RoadPCCVirtualTest, JunctionLinkBoundariesLeadBackOntoTheMainLink)
{
    ASSERT_EQ(RoadPCCCreate(road, ROAD_PCC_LANEBOUNDARY, 0), 0);
    int n = 0;
    Curves c = all(ROAD_PCC_LANEBOUNDARY, &n);
    ASSERT_NE(c, nullptr);
    // Out of the side link and turning right (east) onto the main link at the junction's end
    // (x 10): the right border ends on the main link's right border, which carries it on.
    int arriving = 0;
    for (int i = 0; i < n; i++) {
        if (!fromJuncLink(c[i]) || !meets(c[i]->endPoint, 10, -3.5)) continue;
        arriving++;
        bool onMain = false;
        for (int k = 0; k < c[i]->nSuc; k++)
            onMain |= !fromJuncLink(c[i]->suc[k]) && meets(c[i]->suc[k]->startPoint, 10, -3.5);
        EXPECT_TRUE(onMain) << "curve " << c[i]->id;
    }
    EXPECT_GE(arriving, 1);
}

// Two links meeting end to start in a Direct junction at the origin.
class RoadPCCDirectTest : public RoadJuncTest {
  protected:
    void SetUp() override
    {
        RoadJuncTest::SetUp();
        const int a = link(-50, 0, 0, 0), b = link(0, 0, 50, 0);
        static double hm[7] = {0, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
        const int d = junction(RJT_Direct, 0, 0, hm);
        connect(arm(d), a, 1), connect(arm(d), b, 0);
        ASSERT_EQ(update(), 0) << lastMsg();
    }
};

TEST_F(RoadPCCDirectTest, LinesRunOnAcrossTheJunctionAsOneCurve)
{
    ASSERT_EQ(RoadPCCCreate(road, ROAD_PCC_CENTERLINE | ROAD_PCC_LANEBOUNDARY | ROAD_PCC_ROADBOUNDARY, 0), 0);
    // (kind, from, to): the centre line; the lane boundaries with the traffic, the right
    // lane's outer border eastwards, the left's westwards.
    const struct {
        int kind;
        double x0, y0, x1, y1;
    } cases[] = {{ROAD_PCC_CENTERLINE, -50, 0, 50, 0},
                 {ROAD_PCC_LANEBOUNDARY, -50, -3.5, 50, -3.5},
                 {ROAD_PCC_LANEBOUNDARY, 50, 3.5, -50, 3.5}};
    for (const auto &t : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << t.kind << " from x " << t.x0 << " y " << t.y0);
        int n = 0;
        Curves c(RoadPCCGetAllByType(road, t.kind, &n));
        ASSERT_NE(c, nullptr);
        const tRoadPCC *k = nullptr;
        for (int i = 0; i < n; i++)
            if (meets(c[i]->startPoint, t.x0, t.y0)) k = c[i];
        ASSERT_NE(k, nullptr);
        EXPECT_TRUE(meets(k->endPoint, t.x1, t.y1));
        EXPECT_NEAR(k->length, 100, 1e-3);
        double p[3];
        ASSERT_EQ(RoadPCCGetXYZ(road, k->id, 50, p), 0);
        EXPECT_NEAR(p[0], 0, 1e-3);
        EXPECT_NEAR(p[1], t.y0, 1e-6);
    }
    // The boundary: one ring, straight on through the junction, jumping at the two far ends.
    int n = 0;
    Curves c(RoadPCCGetAllByType(road, ROAD_PCC_ROADBOUNDARY, &n));
    ASSERT_EQ(n, 1);
    expectRingsJumpingAtDeadEnds(road, c, n);
    EXPECT_NEAR(c[0]->length, 200, 1e-3);
}

// Two links beginning at the origin and running apart (west and east), joined there by a
// Direct junction: lines turn over from one link's side to the other's.
class RoadPCCDirectApartTest : public RoadJuncTest {
  protected:
    int west = -1, east = -1;
    void SetUp() override
    {
        RoadJuncTest::SetUp();
        west = link(0, 0, -50, 0), east = link(0, 0, 50, 0);
        static double hm[7] = {0, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
        const int d = junction(RJT_Direct, 0, 0, hm);
        connect(arm(d), west, 0), connect(arm(d), east, 0);
        ASSERT_EQ(update(), 0) << lastMsg();
    }
};

TEST_F(RoadPCCDirectApartTest, LaneBoundariesTurnOverAndMarkingsMeetHeadToHead)
{
    // Centre markings of two line types (never chained) from the junction outwards.
    int ids[2];
    for (int k = 0; k < 2; k++) {
        tRoadSensorObj rec{};
        tRoadSORoadMarking &m = rec.RoadMarking;
        m.s0 = 0, m.s1 = 50, m.t = 0;
        m.param[0] = 0.12, m.param[1] = 0.001, m.param[2] = 3, m.param[3] = 6;
        m.latRef = ROAD_LATREF_REFLINE, m.lineType = 1 + k, m.mode = LK_Offset, m.colour = 1;
        ids[k] = RoadAddSensorObject(road, RoadGetLinkRefLineObjId(road, k ? east : west), ROAD_OT_ROADMARKING, &rec);
        ASSERT_GE(ids[k], 0) << lastMsg();
    }
    ASSERT_EQ(update(), 0) << lastMsg();
    ASSERT_EQ(RoadPCCCreate(road, ROAD_PCC_LANEBOUNDARY | ROAD_PCC_MARKING, 0), 0);
    // Northern edge westwards: the east link's left lane, then the west link's right lane, one
    // curve of 100 m; the southern edge eastwards the same way round.
    const double edges[2][4] = {{50, 3.5, -50, 3.5}, {-50, -3.5, 50, -3.5}};
    int n = 0;
    Curves c(RoadPCCGetAllByType(road, ROAD_PCC_LANEBOUNDARY, &n));
    ASSERT_NE(c, nullptr);
    for (const auto &e : edges) {
        SCOPED_TRACE(testing::Message() << "from x " << e[0] << " y " << e[1]);
        const tRoadPCC *k = nullptr;
        for (int i = 0; i < n; i++)
            if (meets(c[i]->startPoint, e[0], e[1])) k = c[i];
        ASSERT_NE(k, nullptr);
        EXPECT_TRUE(meets(k->endPoint, e[2], e[3]));
        EXPECT_NEAR(k->length, 100, 1e-3);
    }
    // Both markings begin at the origin running apart: each the other's predecessor.
    Curves m(RoadPCCGetAllByType(road, ROAD_PCC_MARKING, &n));
    ASSERT_EQ(n, 2);
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(testing::Message() << "marking curve " << i);
        ASSERT_EQ(m[i]->nPre, 1);
        EXPECT_EQ(m[i]->pre[0], m[1 - i]);
        EXPECT_EQ(m[i]->nSuc, 0);
        EXPECT_TRUE(meets(m[i]->startPoint, 0, 0));
    }
}

int marking(tRoadInst *road, int line, double s0, double s1, double t, int lineType)
{
    tRoadSensorObj rec{};
    tRoadSORoadMarking &m = rec.RoadMarking;
    m.s0 = s0, m.s1 = s1, m.t = t;
    m.param[0] = 0.15, m.param[1] = 0.002, m.param[2] = 3, m.param[3] = 6;
    m.sensorValue = 1.5;
    m.latRef = ROAD_LATREF_REFLINE;
    m.lineType = lineType;
    m.mode = LK_Offset;
    m.colour = 4;
    return RoadAddSensorObject(road, line, ROAD_OT_ROADMARKING, &rec);
}

// Every point of the curve (each 0.5 m) lies within 1 cm of the line t of the carrier of the
// marking or barrier its piece was built from, inside that one's range.
void expectOnCarrierLine(tRoadInst *road, const tRoadPCC &c, double t)
{
    for (const tRoadPCP *p = c.first; p; p = p == c.last ? nullptr : p->next)
        for (double u = 0; u <= p->length; u += 0.5) {
            const tRoadSOLinePriv *o = roadSOLineOf(road, p->sourceId);
            ASSERT_NE(o, nullptr);
            double xyz[3];
            ASSERT_EQ(RoadPCCGetXYZ(road, c.id, p->start + u, xyz), 0);
            double st[2];
            ASSERT_EQ(RoadGetReflineST(road, o->h.carrierId, -1, xyz, st), 0);
            EXPECT_NEAR(st[1], t, 0.01) << "curve " << c.id << " at " << p->start + u;
        }
}

// The example road's centre markings chained across the Standard crossing, from the west link
// (its last 30 m) over the junction line joining the west and east arms (20 m along the x
// axis) onto the east link's first 30 m, make one curve; a dashed centre marking on the east
// link from 30 m on (not chained to them) continues it; a dashed one beside them on the
// crossing meets nothing.
TEST(RoadPCCLines, AMarkingChainAcrossTheCrossingIsOneCurveOnItsLine)
{
    tRoadInst *road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
    const tRoadLinkRec *west = roadLinkOf(road, 180), *east = roadLinkOf(road, 0);
    const tRoadRefLinePriv *across = roadRefLineGet(road, 438);
    ASSERT_TRUE(west && east && across);
    const double Lw = west->node[1].s;
    const int a = marking(road, west->lt->refLine->id, Lw - 30, Lw, 0, 1);
    const int j = marking(road, across->id, 0, across->length, 0, 1);
    const int b = marking(road, east->lt->refLine->id, 0, 30, 0, 1);
    const int on = marking(road, east->lt->refLine->id, 30, 60, 0, 2);
    const int beside = marking(road, across->id, 0, across->length, -1.75, 2);
    for (int id : {a, j, b, on, beside}) ASSERT_GE(id, 0);
    RoadSetInvalid(road);
    ASSERT_EQ(RoadBuilderFinish(road), 0);
    ASSERT_EQ(RoadPCCCreate(road, ROAD_PCC_MARKING, 0), 0);
    int n = 0;
    Curves c(RoadPCCGetAllByType(road, ROAD_PCC_MARKING, &n));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(n, 3);
    const tRoadPCC *chain = nullptr, *onCurve = nullptr, *besideCurve = nullptr;
    for (int i = 0; i < n; i++) {
        const int src = c[i]->first->sourceId;
        if (src == a) chain = c[i];
        if (src == on) onCurve = c[i];
        if (src == beside) besideCurve = c[i];
    }
    ASSERT_TRUE(chain && onCurve && besideCurve);
    // 30 m, the crossing's 20 m, 30 m; across the crossing on the x axis.
    EXPECT_NEAR(chain->length, 80, 0.1);
    EXPECT_TRUE(meets(chain->startPoint, roadSOLineOf(road, a)->start[0], roadSOLineOf(road, a)->start[1]));
    EXPECT_TRUE(meets(chain->endPoint, roadSOLineOf(road, b)->end[0], roadSOLineOf(road, b)->end[1]));
    int onJunction = 0;
    for (const tRoadPCP *p = chain->first; p; p = p == chain->last ? nullptr : p->next) {
        if (p->sourceId != j) continue;
        for (int k = 0; k <= 4; k++) {
            const double u = p->length * k / 4;
            EXPECT_NEAR(calc(p->y, u), 0, 0.01);
            EXPECT_LE(std::fabs(calc(p->x, u)), 10 + 1e-6);
        }
        onJunction++;
    }
    EXPECT_GT(onJunction, 0);
    for (const tRoadPCC *k : {chain, onCurve}) expectOnCarrierLine(road, *k, 0);
    expectOnCarrierLine(road, *besideCurve, -1.75);
    // What the markings give every curve and piece: colour, width, height, line-sensor value.
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(c[i]->colour, 4);
        EXPECT_DOUBLE_EQ(c[i]->width, 0.15);
        EXPECT_DOUBLE_EQ(c[i]->height, 0.002);
        for (const tRoadPCP *p = c[i]->first; p; p = p == c[i]->last ? nullptr : p->next)
            EXPECT_DOUBLE_EQ(p->sourceValue, 1.5);
        expectInsideSpheres(*c[i]);
    }
    // The dashed line on from the chain's end: each the other's neighbour; the one beside none.
    ASSERT_EQ(chain->nSuc, 1);
    EXPECT_EQ(chain->suc[0], onCurve);
    EXPECT_EQ(chain->nPre, 0);
    ASSERT_EQ(onCurve->nPre, 1);
    EXPECT_EQ(onCurve->pre[0], chain);
    EXPECT_EQ(onCurve->nSuc, 0);
    EXPECT_EQ(besideCurve->nPre + besideCurve->nSuc, 0);
    // Built again without heights: the track lists stay, the curves are new and the same.
    const double len = chain->length;
    ASSERT_EQ(RoadPCCCreate(road, ROAD_PCC_MARKING, 0), 0);
    Curves again(RoadPCCGetAllByType(road, ROAD_PCC_MARKING, &n));
    ASSERT_EQ(n, 3);
    double longest = 0;
    for (int i = 0; i < n; i++) longest = std::max(longest, again[i]->length);
    EXPECT_NEAR(longest, len, 1e-9);
    RoadDelete(road);
}

// A guard rail half a metre outside the right carriageway border of the example's first link
// (6.75 m right of its line): its curve lies on that offset with the rail's colour, width and
// height, with heights when asked; a rail of another kind on from its end follows it (not
// chained: a change of kind), each listing the other.
TEST(RoadPCCLines, BarrierCurvesLieOnTheirOffsetAndMeetHeadToHead)
{
    tRoadInst *road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
    const int line = roadLinkOf(road, 0)->lt->refLine->id;
    const auto rail = [&](double s0, double s1, int kind) {
        tRoadSensorObj rec{};
        tRoadSOTrfBarrier &b = rec.TrfBarrier;
        b.s0 = s0, b.s1 = s1, b.t = -0.5, b.latRef = ROAD_LATREF_RIGHTBORDER;
        b.kind = kind, b.postKind = 1, b.postDist = 4, b.mode = LK_Offset;
        b.width = 0.3, b.height = 0.75, b.colour = 3, b.sensorValue = 2;
        return RoadAddSensorObject(road, line, ROAD_OT_TRFBARRIER, &rec);
    };
    const int first = rail(0, 100, 1), second = rail(100, 150, 2);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    RoadSetInvalid(road);
    ASSERT_EQ(RoadBuilderFinish(road), 0);
    ASSERT_EQ(RoadPCCCreate(road, ROAD_PCC_BARRIER, 1), 0);
    int n = 0;
    Curves c(RoadPCCGetAllByType(road, ROAD_PCC_BARRIER, &n));
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(testing::Message() << "curve " << c[i]->id);
        expectOnCarrierLine(road, *c[i], -7.25);
        expectInsideSpheres(*c[i]);
        EXPECT_EQ(c[i]->colour, 3);
        EXPECT_DOUBLE_EQ(c[i]->width, 0.3);
        EXPECT_DOUBLE_EQ(c[i]->height, 0.75);
        EXPECT_EQ(c[i]->withZ, 1);
        EXPECT_DOUBLE_EQ(c[i]->first->sourceValue, 2);
    }
    ASSERT_EQ(n, 2);
    const int k = c[0]->first->sourceId == first ? 0 : 1;
    const tRoadPCC &a = *c[k], &b = *c[1 - k];
    EXPECT_EQ(b.first->sourceId, second);
    EXPECT_NEAR(a.length, 100, 0.05);
    EXPECT_NEAR(b.length, 50, 0.05);
    ASSERT_EQ(a.nSuc, 1);
    EXPECT_EQ(a.suc[0], &b);
    EXPECT_EQ(a.nPre, 0);
    ASSERT_EQ(b.nPre, 1);
    EXPECT_EQ(b.pre[0], &a);
    EXPECT_EQ(b.nSuc, 0);
    RoadDelete(road);
}

// Two barriers on a line of the road's own (a global line, 50 m east from (0, 20)), neither on a
// link nor chained (of two kinds): each its own curve on its offset, the second on from the
// first's end.
TEST_F(RoadPCCDirectTest, BarriersOnAGlobalLineGetTheirCurvesAndNeighbours)
{
    tRoadRefLine rec{{0, 20, 0}, {50, 20, 0}, 0, 0, 0, 0, -1, -1};
    const int global = RoadAddRefLine(road, -1, &rec);
    ASSERT_GE(global, 0) << lastMsg();
    tRoadSegment seg{};
    seg.kind = RST_Straight;
    seg.p[0] = 50;
    ASSERT_GE(RoadAddSegment(road, global, &seg, -1), 0) << lastMsg();
    const tRoadNode1DProfile flat{RNI_Linear, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0};
    ASSERT_GE(RoadAddNode1DProfile(road, global, 0, &flat), 0) << lastMsg();
    int ids[2];
    for (int k = 0; k < 2; k++) {
        tRoadSensorObj o{};
        tRoadSOTrfBarrier &b = o.TrfBarrier;
        b.s0 = 25 * k, b.s1 = 25 * (k + 1), b.t = 1, b.latRef = ROAD_LATREF_REFLINE;
        b.kind = 1 + k, b.postKind = 1, b.postDist = 4, b.mode = LK_Offset;
        b.width = 0.3, b.height = 0.75, b.colour = 2, b.sensorValue = 1;
        ids[k] = RoadAddSensorObject(road, global, ROAD_OT_TRFBARRIER, &o);
        ASSERT_GE(ids[k], 0) << lastMsg();
    }
    ASSERT_EQ(update(), 0) << lastMsg();
    ASSERT_EQ(RoadPCCCreate(road, ROAD_PCC_BARRIER, 0), 0);
    int n = 0;
    Curves c(RoadPCCGetAllByType(road, ROAD_PCC_BARRIER, &n));
    ASSERT_EQ(n, 2);
    const int k = c[0]->first->sourceId == ids[0] ? 0 : 1;
    const tRoadPCC &a = *c[k], &b = *c[1 - k];
    EXPECT_EQ(b.first->sourceId, ids[1]);
    EXPECT_TRUE(meets(a.startPoint, 0, 21));
    EXPECT_TRUE(meets(a.endPoint, 25, 21));
    EXPECT_TRUE(meets(b.endPoint, 50, 21));
    ASSERT_EQ(a.nSuc, 1);
    EXPECT_EQ(a.suc[0], &b);
    ASSERT_EQ(b.nPre, 1);
    EXPECT_EQ(b.pre[0], &a);
    EXPECT_EQ(a.nPre + b.nSuc, 0);
}

// Memory running out while the curves are built never throws out of the road library: the
// building fails with no curve of the kinds asked for left, and the next gives the full set.
TEST(RoadPCCBoundary, MemoryRunningOutHalfWayLeavesNoCurves)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    tRoadInst *road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
    RoadSetInvalid(road);
    ASSERT_EQ(RoadBuilderFinish(road), 0);
    const int kinds = ROAD_PCC_CENTERLINE | ROAD_PCC_LANEBOUNDARY | ROAD_PCC_ROADBOUNDARY | ROAD_PCC_PATH;
    auto count = [&] {
        int n = 0;
        const tRoadPCC **all = RoadPCCGetAllByType(road, kinds, &n);
        free(all);
        return all ? n : 0;
    };
    TestAllocs = 0;
    TestCountAllocs = true;
    ASSERT_EQ(RoadPCCCreate(road, kinds, 1), 0);
    TestCountAllocs = false;
    const long allocs = TestAllocs.exchange(0);
    const int full = count();
    ASSERT_GT(full, 10);
    ASSERT_GT(allocs, 20);
    int refused = 0;
    for (long k : {0L, 1L, allocs / 7, allocs / 3, allocs / 2, allocs - allocs / 5, allocs - 1}) {
        TestAllocs = 0;
        TestFailAllocAt = k;
        TestCountAllocs = true;
        const int rc = RoadPCCCreate(road, kinds, 1);
        TestCountAllocs = false;
        TestFailAllocAt = -1;
        // Where a failure inside the spline and geometry helpers comes back as a plain refusal,
        // the curve is left out as one the geometry refuses; everything else is all or nothing.
        if (rc != 0) {
            EXPECT_EQ(rc, ROAD_ERR_MEMORY) << "failing allocation " << k << " of " << allocs;
            EXPECT_EQ(count(), 0) << "failing allocation " << k;
            refused++;
        }
    }
    EXPECT_GT(refused, 0);
    TestAllocs = 0;
    EXPECT_EQ(RoadPCCCreate(road, kinds, 1), 0);
    EXPECT_EQ(count(), full);
    RoadDelete(road);
}

} // namespace
