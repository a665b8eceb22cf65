// Line following and line queries of the track evaluator on the straight and arc of the
// sensor-object road: a marking wholly inside the range circle held from end to end, a long line
// across the circle held to one point beyond it and cut to 200 output points, a sensor driven
// along a line (the ring wrapping round) and away from it, a chain of two lists of opposite
// orientations stepped across its joint, the slots (taken by lines in id order, freed and taken
// again; barriers by kind and sensor value), the cut to polygons of either orientation, a
// barrier beside the carriageway, and the refusals of the query.
#include "tests/road/RoadSensorObjectFixture.h"

#include "road/eval/RoadLaneLimiter.h"
#include "road/eval/RoadTrackEval.h"
#include "road/eval/RoadTrackEvaluator.h"
#include "road/objects/RoadCTL.h"
#include "road/objects/RoadSensorObjectRoadMarking.h"
#include "road/objects/RoadSensorObjectTrfBarrier.h"
#include "road/objects/RoadSensorObject_Internal.h"
#include "road/objects/RoadTrack.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

class RoadTrackFollow : public RoadSensorObjTest {
  protected:
    tRoadTrackEval *te = nullptr;
    std::unique_ptr<tRoadTrackOutFix> out = std::make_unique<tRoadTrackOutFix>();
    unsigned savedMode = 0;

    void SetUp() override
    {
        RoadSensorObjTest::SetUp();
        savedMode = road->Mode;
    }
    void TearDown() override
    {
        RoadDeleteTrackEval(te);
        road->Mode = savedMode;
        RoadSensorObjTest::TearDown();
    }
    static tRoadSORoadMarking markingRec(double s0, double s1, double t, int lineType = 1, int colour = 3)
    {
        tRoadSORoadMarking m{};
        m.s0 = s0, m.s1 = s1, m.t = t;
        m.param[0] = 0.12, m.param[1] = 0.002, m.param[2] = 3, m.param[3] = 6;
        m.sensorValue = 1;
        m.latRef = ROAD_LATREF_REFLINE;
        m.lineType = lineType;
        m.mode = LK_Offset;
        m.colour = colour;
        return m;
    }
    int marking(int parent, const tRoadSORoadMarking &m)
    {
        tRoadSensorObj rec{};
        rec.RoadMarking = m;
        const int id = RoadAddSensorObject(road, parent, ROAD_OT_ROADMARKING, &rec);
        EXPECT_GE(id, 0) << lastMsg();
        return id;
    }
    int barrier(int parent, double s0, double s1, double t, double sensorValue = 1)
    {
        tRoadSensorObj rec{};
        tRoadSOTrfBarrier &b = rec.TrfBarrier;
        b.s0 = s0, b.s1 = s1, b.t = t;
        b.width = 0.2, b.height = 0.8, b.postDist = 4;
        b.sensorValue = sensorValue;
        b.latRef = ROAD_LATREF_REFLINE;
        b.kind = 1, b.postKind = 1;
        b.mode = LK_Offset;
        b.colour = 7;
        const int id = RoadAddSensorObject(road, parent, ROAD_OT_TRFBARRIER, &rec);
        EXPECT_GE(id, 0) << lastMsg();
        return id;
    }
    // One query with the range circle (n = 1) or the polygon of the corners.
    int query(double x, double y, std::vector<double> corners = {})
    {
        tRoadTrackInFix in{};
        in.n = corners.empty() ? 1 : int(corners.size() / 2);
        for (size_t i = 0; i < corners.size() && i < 20; i++) in.corners[i / 2][i % 2] = corners[i];
        in.x = x, in.y = y, in.z = 0;
        return RoadGetTracks(te, &in, out.get());
    }
    const tRoadTrack *line(int id) const
    {
        for (int i = 0; i < out->n; i++)
            if (out->tracks[i].id == id) return &out->tracks[i];
        return nullptr;
    }
    const tRoadTrackSlot *slotOf(int id) const
    {
        for (int i = 0; i < te->nSlots; i++)
            if (te->slots[i].objId == id) return &te->slots[i];
        return nullptr;
    }
    static std::vector<const tRoadTrackPoint *> ring(const tRoadTrackSlot &s)
    {
        std::vector<const tRoadTrackPoint *> v;
        for (int k = s.head;; k = k == ROAD_TRACK_RING - 1 ? 0 : k + 1) {
            v.push_back(&s.points[k]);
            if (k == s.tail) break;
        }
        return v;
    }
    double d2(const tRoadTrackPoint &p) const
    {
        return (p.x - te->pos[0]) * (p.x - te->pos[0]) + (p.y - te->pos[1]) * (p.y - te->pos[1]);
    }
};

// A marking from s = 20 to 60 at t = 2 inside a circle of 101 m: held from its start to its end
// at 1 m spacing on its line, both ends at their chain end; a query 0.5 m on recomputes nothing.
TEST_F(RoadTrackFollow, AWholeMarkingInsideTheCircleIsHeldEndToEnd)
{
    const int m = marking(straightLine, markingRec(20, 60, 2, 2, 4));
    finish();
    te = RoadNewTrackEval(road, -1, 1, 100, 0);
    ASSERT_NE(te, nullptr);
    ASSERT_EQ(query(40, 0), 0);
    EXPECT_EQ(te->posValid, 1);
    ASSERT_EQ(out->n, 1);
    const tRoadTrack &t = out->tracks[0];
    EXPECT_EQ(t.id, m);
    EXPECT_EQ(t.type, 2);
    EXPECT_EQ(t.colour, 4);
    EXPECT_FLOAT_EQ(t.width, 0.12f);
    EXPECT_FLOAT_EQ(t.height, 0.002f);
    EXPECT_EQ(t.reserved, 0);
    ASSERT_EQ(t.nPoints, 41);
    for (int k = 0; k < t.nPoints; k++) {
        EXPECT_NEAR(t.points[k][0], 20 + k, 1e-6) << k;
        EXPECT_NEAR(t.points[k][1], 2, 0.01) << k;
        EXPECT_NEAR(t.points[k][2], 0, 1e-6) << k;
    }
    const tRoadTrackSlot *s = slotOf(m);
    ASSERT_NE(s, nullptr);
    const int slot = int(s - te->slots);
    EXPECT_EQ(roadTrackEvalExtend(te, slot, 0), 2);
    EXPECT_EQ(roadTrackEvalExtend(te, slot, 1), 2);
    // Half a metre on: the same ring, the same position.
    std::vector<tRoadTrackPoint> before(s->points, s->points + ROAD_TRACK_RING);
    const int head = s->head, tail = s->tail;
    ASSERT_EQ(query(40.5, 0), 0);
    EXPECT_EQ(te->pos[0], 40);
    EXPECT_EQ(s->head, head);
    EXPECT_EQ(s->tail, tail);
    EXPECT_EQ(std::memcmp(before.data(), s->points, sizeof s->points), 0);
    ASSERT_EQ(out->n, 1);
    EXPECT_EQ(out->tracks[0].nPoints, 41);
}

// Off the road (30 m beside the straight, no cached link yet) the position is not valid: the
// lines are still followed, and recomputed at every query however little the sensor moves.
TEST_F(RoadTrackFollow, OffTheRoadTheLinesAreRecomputedAtEveryQuery)
{
    const int m = marking(straightLine, markingRec(0, 100, 2));
    finish();
    te = RoadNewTrackEval(road, -1, 1, 100, 0);
    ASSERT_NE(te, nullptr);
    for (double x : {50.0, 50.5, 50.7}) {
        SCOPED_TRACE(x);
        ASSERT_EQ(query(x, 30), 0);
        EXPECT_EQ(te->posValid, 0);
        EXPECT_EQ(te->pos[0], x);
        EXPECT_EQ(te->link, nullptr);
        ASSERT_EQ(out->n, 1);
        EXPECT_EQ(out->tracks[0].id, m);
    }
    // Back on the road: valid, and the next half metre recomputes nothing.
    ASSERT_EQ(query(50, -1.75), 0);
    EXPECT_EQ(te->posValid, 1);
    EXPECT_NE(te->link, nullptr);
    EXPECT_NEAR(te->linkS, 50, 1e-3);
    ASSERT_EQ(query(50.5, -1.75), 0);
    EXPECT_EQ(te->pos[0], 50);
}

// Wrong corner counts and a missing output leave the evaluator as it was.
TEST_F(RoadTrackFollow, QueriesWithoutOutputOrWithAWrongCornerCountAreRefused)
{
    marking(straightLine, markingRec(0, 100, 1));
    finish();
    te = RoadNewTrackEvalExt(road, -1, 1, 50, 0, 4, 10);
    ASSERT_NE(te, nullptr);
    std::vector<tRoadTrack> room(4);
    const double corners[22] = {0, 5, 40, 5, 40, -5, 0, -5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int n : {0, 2, -1, 11}) {
        SCOPED_TRACE(n);
        tRoadTrackIn in{corners, n, 20, 0, 0};
        tRoadTrackOut o{room.data(), -5};
        EXPECT_EQ(RoadGetTracksExt(te, &in, &o), -1);
        EXPECT_EQ(o.n, -5);
        EXPECT_EQ(te->posValid, 0);
    }
    tRoadTrackIn in{corners, 4, 20, 0, 0};
    EXPECT_EQ(RoadGetTracksExt(te, &in, nullptr), -1);
    tRoadTrackOut o{room.data(), 0};
    EXPECT_EQ(RoadGetTracksExt(te, &in, &o), 0);
    EXPECT_EQ(o.n, 1);
}

// The fixed-size query of an evaluator of 100 slots and 20 corners: of 30 lines in range it
// writes the first 25 its record holds (the extended query all 30), and it takes no more than
// its 10 corners.
TEST_F(RoadTrackFollow, TheFixedSizeQueryKeepsToItsRecords)
{
    std::vector<int> ids;
    for (int k = 0; k < 30; k++) ids.push_back(marking(straightLine, markingRec(3.0 * k, 3.0 * k + 2, 1)));
    finish();
    te = RoadNewTrackEvalExt(road, -1, 1, 100, 0, 100, 20);
    ASSERT_NE(te, nullptr);
    ASSERT_EQ(query(50, 0), 0);
    EXPECT_EQ(out->n, ROAD_TRACKS_FIX);
    std::vector<tRoadTrack> room(te->nSlots);
    tRoadTrackIn in{nullptr, 1, 50, 0, 0};
    tRoadTrackOut o{room.data(), 0};
    ASSERT_EQ(RoadGetTracksExt(te, &in, &o), 0);
    EXPECT_EQ(o.n, 30);
    std::set<int> got;
    for (int i = 0; i < o.n; i++) got.insert(room[i].id);
    EXPECT_EQ(got, std::set<int>(ids.begin(), ids.end()));
    tRoadTrackInFix fix{};
    fix.n = 12;
    fix.x = 50;
    out->n = -3;
    EXPECT_EQ(RoadGetTracks(te, &fix, out.get()), -1);
    EXPECT_EQ(out->n, -3);
}

// Step 1 m, range 100 m, a 400 m straight marking through the sensor: the ring holds the line
// across the circle of 101 m and one point beyond it at either end (about 204 points); the
// output line has 200 of them from the head and stops short of the tail.
TEST_F(RoadTrackFollow, ALongLineIsHeldAcrossTheCircleAndCutTo200Points)
{
    const int lk = straightLink(400, 0, 0, 1000);
    section(lk, 0, {3.5}, {3.5});
    const int m = marking(RoadGetLinkRefLineObjId(road, lk), markingRec(0, 400, 1));
    finish();
    te = RoadNewTrackEvalExt(road, -1, 1, 100, 0, 100, 10);
    ASSERT_NE(te, nullptr);
    ASSERT_EQ(query(1200, 0), 0);
    const tRoadTrackSlot *s = slotOf(m);
    ASSERT_NE(s, nullptr);
    const auto pts = ring(*s);
    EXPECT_NEAR(double(pts.size()), 204, 2);
    // Inner points inside the circle, the two ends beyond it by less than a step.
    const double r = 101;
    for (size_t k = 1; k + 1 < pts.size(); k++) EXPECT_LE(d2(*pts[k]), r * r + 1e-9) << k;
    for (const tRoadTrackPoint *p : {pts.front(), pts.back()}) {
        EXPECT_GT(d2(*p), r * r);
        EXPECT_LT(std::sqrt(d2(*p)), r + 1 + 1e-6);
    }
    const tRoadTrack *t = line(m);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->nPoints, 200);
    EXPECT_NEAR(t->points[0][0], pts.front()->x, 1e-12);
    for (int k = 1; k < 200; k++) EXPECT_NEAR(t->points[k][0] - t->points[k - 1][0], 1, 1e-6) << k;
    EXPECT_LT(t->points[199][0], pts.back()->x - 1);
}

// Driven along a 600 m line in steps of 0.7 m, every cycle returns the line over
// [X - 101, X + 101] within the link, allocating nothing (the ring wrapping past its end on the
// way); 300 m beside the road the slot is freed, and back on the line it is followed again.
TEST_F(RoadTrackFollow, ASensorDrivenAlongALineKeepsItsRangeAndFreesTheSlotFarAway)
{
    const int lk = straightLink(600, 0, 0, 1000);
    section(lk, 0, {3.5}, {3.5});
    const int m = marking(RoadGetLinkRefLineObjId(road, lk), markingRec(0, 600, -1));
    finish();
    te = RoadNewTrackEvalExt(road, -1, 1, 100, 0, 100, 10);
    ASSERT_NE(te, nullptr);
    bool wrapped = false;
    const bool counting = testAllocCountingWorks(); // a sanitizer's operator new counts nothing
    for (double X = 1000; X <= 1600; X += 0.7) {
        SCOPED_TRACE(X);
        TestAllocs = 0;
        TestCountAllocs = true;
        const int rc = query(X, -1.75);
        TestCountAllocs = false;
        ASSERT_EQ(rc, 0);
        if (counting) {
            EXPECT_EQ(TestAllocs, 0);
        }
        const tRoadTrackSlot *s = slotOf(m);
        ASSERT_NE(s, nullptr);
        wrapped = wrapped || s->wrapped;
        const auto pts = ring(*s);
        // From the head, 1 m apart, with the ends one point beyond the circle or at the line's
        // ends, as brute force over the line gives them.
        const double lo = std::max(1000.0, te->pos[0] - 101), hi = std::min(1600.0, te->pos[0] + 101);
        EXPECT_LE(pts.front()->x, lo + 1e-6);
        EXPECT_GT(pts.front()->x, lo - 1 - 1e-6);
        EXPECT_GE(pts.back()->x, hi - 1e-6);
        EXPECT_LT(pts.back()->x, hi + 1 + 1e-6);
        for (size_t k = 1; k < pts.size(); k++) {
            const double dx = pts[k]->x - pts[k - 1]->x;
            EXPECT_GT(dx, 0);
            EXPECT_LE(dx, 1 + 1e-6);
        }
        ASSERT_EQ(out->n, 1);
    }
    EXPECT_TRUE(wrapped);
    ASSERT_EQ(query(1200, 300), 0);
    EXPECT_EQ(out->n, 0);
    EXPECT_EQ(slotOf(m), nullptr);
    ASSERT_EQ(query(1100, 0), 0);
    EXPECT_EQ(te->posValid, 1);
    EXPECT_NE(slotOf(m), nullptr);
}

// Two lists chained with opposite orientations, A from x = 10 to 50 and B from x = 81 back to
// 50: stepping 3 m from A's start crosses the joint into B against its own arc length, a point
// falls on the joint, the spacing is kept within each list and the chain arc length runs on.
TEST_F(RoadTrackFollow, AChainOfOppositeOrientationsIsSteppedAcrossItsJoint)
{
    finish();
    te = RoadNewTrackEvalExt(road, -1, 3, 50, 1, 4, 10);
    ASSERT_NE(te, nullptr);
    const double a[] = {10, 1, 0, 50, 1, 0}, b[] = {81, 1, 0, 50, 1, 0};
    tRoadTrjList *A = nullptr, *B = nullptr;
    ASSERT_EQ(roadCreateXYZPointListTrajectory(road, 2, a, 10, 50, 0, &A), 0);
    ASSERT_EQ(roadCreateXYZPointListTrajectory(road, 2, b, 81, 50, 0, &B), 0);
    A->chainId = B->chainId = 9999;
    A->orientation = 1, B->orientation = -1;
    A->next = B, B->prev = A;
    A->chainOffset = 0, B->chainOffset = 40;
    te->pos[0] = 45, te->pos[1] = 0;
    // The line started at A's start, then extended at both ends.
    tRoadTrackSlot &s = te->slots[0];
    roadTrackEvalEmptySlot(te, 0);
    s.points[0] = tRoadTrackPoint{10, 1, 0, 0, 0, 0, A};
    s.head = s.tail = 0;
    s.headList = s.tailList = A;
    EXPECT_EQ(roadTrackEvalExtend(te, 0, 0), 2);
    EXPECT_EQ(roadTrackEvalExtend(te, 0, 1), 1);
    EXPECT_EQ(roadTrackEvalExtend(te, 0, 1), 2);
    const auto pts = ring(s);
    std::vector<double> xs;
    for (const tRoadTrackPoint *p : pts) {
        xs.push_back(p->x);
        EXPECT_NEAR(p->y, 1, 1e-9);
        EXPECT_NEAR(p->uChain, p->x - 10, 1e-9) << p->x;
        if (p->list == B) EXPECT_NEAR(p->u, 81 - p->x, 1e-9);
        else EXPECT_NEAR(p->u, p->x - 10, 1e-9);
    }
    std::vector<double> expect;
    for (double x = 10; x < 50 - 1e-9; x += 3) expect.push_back(x);
    for (double x = 50; x <= 80 + 1e-9; x += 3) expect.push_back(x);
    expect.push_back(81); // B's start: the chain's end
    ASSERT_EQ(xs.size(), expect.size());
    for (size_t k = 0; k < xs.size(); k++) EXPECT_NEAR(xs[k], expect[k], 1e-9) << k;
    EXPECT_EQ(s.tailList, B);
    EXPECT_EQ(s.headList, A);
    for (tRoadTrjList *l : {A, B}) {
        l->chainId = -1, l->prev = l->next = nullptr;
        roadDeleteTrajectoryList(road, &l);
    }
}

// Two slots and three markings in range (in one tile): the first two by id get them; once the sensor has left
// the first behind, its slot goes to the third. Barriers: one of sensor value 0 is never
// followed, none with kinds 1; with both kinds one is, as type 12 with its width and height.
TEST_F(RoadTrackFollow, SlotsAreTakenInIdOrderAndFreedByLinesLeftBehind)
{
    const int m1 = marking(straightLine, markingRec(0, 20, 1));
    const int m2 = marking(straightLine, markingRec(75, 100, 1));
    const int m3 = marking(straightLine, markingRec(40, 60, 1.5));
    const int b0 = barrier(straightLine, 0, 100, -3, 0);
    const int b1 = barrier(straightLine, 0, 100, 3);
    finish();
    te = RoadNewTrackEvalExt(road, -1, 1, 30, 1, 2, 10);
    ASSERT_NE(te, nullptr);
    ASSERT_EQ(query(50, 0), 0);
    EXPECT_NE(slotOf(m1), nullptr);
    EXPECT_NE(slotOf(m2), nullptr);
    EXPECT_EQ(slotOf(m3), nullptr);
    ASSERT_EQ(query(76, 0), 0);
    EXPECT_EQ(slotOf(m1), nullptr);
    EXPECT_NE(slotOf(m2), nullptr);
    EXPECT_NE(slotOf(m3), nullptr);
    EXPECT_EQ(out->n, 2);
    RoadDeleteTrackEval(te);

    te = RoadNewTrackEvalExt(road, -1, 1, 30, 0, 10, 10);
    ASSERT_NE(te, nullptr);
    ASSERT_EQ(query(50, 0), 0);
    EXPECT_EQ(slotOf(b0), nullptr);
    const tRoadTrack *t = line(b1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, 12);
    EXPECT_EQ(t->colour, 7);
    EXPECT_FLOAT_EQ(t->width, 0.2f);
    EXPECT_FLOAT_EQ(t->height, 0.8f);
    EXPECT_EQ(out->n, 4); // b1 and the three markings: each reaches into the circle
}

// A marking along y = 2 from x = 0 to 100, cut to polygons given clockwise and counter-clockwise:
// entry and exit on the edges, the points between them as they are.
TEST_F(RoadTrackFollow, LinesAreCutToThePolygonEitherWayRound)
{
    const int m = marking(straightLine, markingRec(0, 100, 2));
    finish();
    te = RoadNewTrackEval(road, -1, 1, 100, 0);
    ASSERT_NE(te, nullptr);
    struct Case {
        const char *what;
        std::vector<double> corners; // clockwise
        int n;                       // output points, 0: the line absent
        double first, last;          // x of the first and last output point
    } const cases[] = {
        {"both ends outside", {30.5, 5, 59.5, 5, 59.5, -5, 30.5, -5}, 31, 30.5, 59.5},
        {"head inside", {-5, 5, 30.5, 5, 30.5, -5, -5, -5}, 32, 0, 30.5},
        {"tail inside", {70.5, 5, 105, 5, 105, -5, 70.5, -5}, 31, 70.5, 100},
        {"all inside", {-5, 5, 105, 5, 105, -5, -5, -5}, 101, 0, 100},
        {"missed", {30, -1, 60, -1, 60, -5, 30, -5}, 0, 0, 0},
        // A corner cut between two points: the two crossings alone.
        {"corner between samples", {51.2, 1.5, 51.7, 2.5, 52.2, 1.5}, 2, 51.45, 51.95},
    };
    for (const Case &c : cases)
        for (int ccw = 0; ccw < 2; ccw++) {
            SCOPED_TRACE(testing::Message() << c.what << (ccw ? " counter-clockwise" : ""));
            std::vector<double> corners = c.corners;
            if (ccw)
                for (size_t i = 0, n = corners.size() / 2; i < n / 2; i++) {
                    std::swap(corners[2 * i], corners[2 * (n - 1 - i)]);
                    std::swap(corners[2 * i + 1], corners[2 * (n - 1 - i) + 1]);
                }
            ASSERT_EQ(query(50, 0, corners), 0);
            const tRoadTrack *t = line(m);
            if (c.n == 0) {
                EXPECT_EQ(t, nullptr);
                continue;
            }
            ASSERT_NE(t, nullptr);
            ASSERT_EQ(t->nPoints, c.n);
            EXPECT_NEAR(t->points[0][0], c.first, 1e-6);
            EXPECT_NEAR(t->points[c.n - 1][0], c.last, 1e-6);
            for (int k = 0; k < c.n; k++) EXPECT_NEAR(t->points[k][1], 2, 0.01);
            for (int k = 1; k + 1 < c.n; k++) EXPECT_NEAR(t->points[k][0], std::floor(c.first) + k, 1e-6);
        }
}

// A barrier 3 m beyond the right edge (t = -6.5 on lanes of 3.5 m) has no road under it: its
// track query answers from its reference line, with the height and surface of the road at the
// same s on the rising link, and the line sensor follows it.
TEST_F(RoadTrackFollow, ABarrierBesideTheCarriagewayIsAnsweredFromItsOwnLine)
{
    const int lk = straightLink(200, 0, 4, 1000);
    section(lk, 0, {3.5}, {3.5});
    const int b = barrier(RoadGetLinkRefLineObjId(road, lk), 0, 200, -6.5);
    finish();
    // The evaluator builds the barrier's track list.
    te = RoadNewTrackEval(road, -1, 2, 50, 2);
    ASSERT_NE(te, nullptr);
    tRoadEvalHdl h = RoadNewRoadEval(road, 0, 0x800, nullptr);
    ASSERT_NE(h, nullptr);
    tRoadEvalHdl hs = RoadNewRoadEval(road, 0, 0x1, nullptr);
    ASSERT_TRUE(h && hs);
    // The road at the same s on the lane.
    auto road_at = [&](double x, double z[1], double n[3]) {
        const tRoadGeoEvalIn q{x, -1.75, 0, 0, 0};
        tRoadGeoEvalRes r{};
        ASSERT_EQ(RoadGeoEval(hs, nullptr, &q, &r), 0);
        z[0] = r.xyz[2];
        for (int j = 0; j < 3; j++) n[j] = r.nuv[j];
    };
    const tRoadGeoEvalIn off{1050, -6.5, 0, 0, 0};
    tRoadGeoEvalRes none{};
    ASSERT_NE(RoadGeoEval(hs, nullptr, &off, &none), 0) << "no road under the barrier";
    for (double u : {10.0, 50.0, 120.0}) {
        SCOPED_TRACE(u);
        tRoadTrackEvalIn in{u, 0, b, 0, 0};
        tRoadTrackEvalRes res{};
        ASSERT_EQ(RoadEvalTrack(h, &in, &res), 0);
        double z, n[3];
        road_at(1000 + u, &z, n);
        EXPECT_NEAR(res.xyz[0], 1000 + u, 0.01);
        EXPECT_NEAR(res.xyz[1], -6.5, 0.01);
        EXPECT_NEAR(res.xyz[2], z, 0.01);
        for (int j = 0; j < 3; j++) EXPECT_NEAR(res.nuv[j], n[j], 1e-3) << j;
        // Along the line, level across it: the tangent lies in the surface.
        EXPECT_NEAR(res.suv[0] * n[0] + res.suv[1] * n[1] + res.suv[2] * n[2], 0, 1e-9);
        EXPECT_GT(res.suv[0], 0.99);
    }
    RoadDeleteRoadEval(h);
    ASSERT_EQ(query(1100, -1.75), 0);
    const tRoadTrack *t = line(b);
    ASSERT_NE(t, nullptr);
    ASSERT_GT(t->nPoints, 40);
    for (int k = 0; k < t->nPoints; k++) {
        EXPECT_NEAR(t->points[k][1], -6.5, 0.01);
        const tRoadGeoEvalIn q{t->points[k][0], -1.75, 0, 0, 0};
        tRoadGeoEvalRes r{};
        ASSERT_EQ(RoadGeoEval(hs, nullptr, &q, &r), 0);
        EXPECT_NEAR(t->points[k][2], r.xyz[2], 0.01) << k;
    }
    RoadDeleteRoadEval(hs);
}

// ---- the lane limiter ----

class RoadLaneLimiterTest : public RoadTrackFollow {
  protected:
    std::unique_ptr<tRoadLaneLimiterOut> lim = std::make_unique<tRoadLaneLimiterOut>();
    static tRoadLaneLimiterIn limIn(double x, double originX, double heading, double slopeLimit,
                                    std::vector<double> corners)
    {
        tRoadLaneLimiterIn in{};
        in.n = corners.empty() ? 1 : int(corners.size() / 2);
        for (size_t i = 0; i < corners.size(); i++) in.corners[i / 2][i % 2] = corners[i];
        in.slopeLimit = slopeLimit;
        in.pos[0] = x;
        in.origin[0] = originX;
        const double c = std::cos(heading), s = std::sin(heading);
        // x' along the heading, y' to its left.
        const double rot[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
        std::memcpy(in.rot, rot, sizeof rot);
        return in;
    }
    static double cubic(const double *c, double x) { return c[0] + x * (c[1] + x * (c[2] + x * c[3])); }
    static double cubicSlope(const double *c, double x) { return c[1] + x * (2 * c[2] + x * 3 * c[3]); }
    static double quartic(const double *c, double x) { return cubic(c, x) + c[4] * x * x * x * x; }
    static double quarticSlope(const double *c, double x) { return cubicSlope(c, x) + 4 * c[4] * x * x * x; }
};

// A straight line 2 m left of the reference line, seen ahead from x = 10 and looking back from
// x = 90 (its far end first: reversed, x start the near end): one piece equal to the quartic.
TEST_F(RoadLaneLimiterTest, AStraightLineIsOnePieceFromTheSensorOutwards)
{
    const int m = marking(straightLine, markingRec(0, 100, 2));
    finish();
    te = RoadNewTrackEval(road, -1, 1, 100, 0);
    ASSERT_NE(te, nullptr);
    struct Case {
        double x, heading, y;
        std::vector<double> corners;
    } const cases[] = {
        {10, 0, 2, {10, 10, 90, 10, 90, -10, 10, -10}},
        {90, M_PI, -2, {90, -10, 10, -10, 10, 10, 90, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        const tRoadLaneLimiterIn in = limIn(c.x, c.x, c.heading, 0.5, c.corners);
        ASSERT_EQ(RoadGetLaneLimiter(te, &in, lim.get()), 0);
        ASSERT_EQ(lim->n, 1);
        const tRoadLaneLimiter &l = lim->lines[0];
        EXPECT_EQ(l.id, m);
        EXPECT_EQ(l.type, 1);
        EXPECT_EQ(l.colour, 3);
        EXPECT_NEAR(l.xStart, 0, 1e-6);
        EXPECT_NEAR(l.xEnd, 80, 1e-6);
        EXPECT_EQ(l.xSplit, l.xEnd);
        EXPECT_EQ(l.nPieces, 1);
        EXPECT_NEAR(l.quartic[0], c.y, 0.01);
        for (int k = 1; k < 5; k++) EXPECT_NEAR(l.quartic[k], 0, 1e-5) << k;
        for (int k = 0; k < 4; k++) EXPECT_EQ(l.piece1[k], l.quartic[k]);
        for (int k = 0; k < 4; k++) EXPECT_EQ(l.piece2[k], 0);
    }
}

// A spline marking t(s) = A (s - 30)^3 + B (s - 30)^4, whose curvature changes sign at s = 30
// (the other root of t'' at 30 - A / 2B = -20 lies before the line): seen from x = 2 to 80 the
// quartic fit splits there into two Hermite pieces that meet with the quartic's value and slope.
// Moved so that the inflection lies at x' = 0.3, the line is one least-squares cubic.
TEST_F(RoadLaneLimiterTest, AnSShapedLineIsSplitAtItsInflection)
{
    const double A = 1e-5, B = 1e-7;
    std::vector<double> st;
    for (double s = 0; s <= 100 + 1e-9; s += 2) st.push_back(s), st.push_back(A * std::pow(s - 30, 3) + B * std::pow(s - 30, 4));
    tRoadSORoadMarking rec = markingRec(0, 0, 0);
    rec.mode = LK_Spline, rec.nPoints = int(st.size() / 2), rec.points = st.data();
    marking(straightLine, rec);
    finish();
    te = RoadNewTrackEval(road, -1, 1, 100, 0);
    ASSERT_NE(te, nullptr);
    const std::vector<double> ahead = {2, 10, 80, 10, 80, -10, 2, -10};
    tRoadLaneLimiterIn in = limIn(40, 0, 0, 10, ahead);
    ASSERT_EQ(RoadGetLaneLimiter(te, &in, lim.get()), 0);
    ASSERT_EQ(lim->n, 1);
    const tRoadLaneLimiter &l = lim->lines[0];
    const double *c = l.quartic;
    EXPECT_NEAR(l.xStart, 2, 1e-6);
    EXPECT_NEAR(l.xEnd, 80, 1e-6);
    ASSERT_EQ(l.nPieces, 2);
    EXPECT_NEAR(l.xSplit, 30, 0.5);
    EXPECT_NEAR(2 * c[2] + 6 * c[3] * l.xSplit + 12 * c[4] * l.xSplit * l.xSplit, 0, 1e-12);
    EXPECT_NEAR(c[4], B, 1e-8);
    for (auto [piece, x] : {std::pair{l.piece1, l.xStart}, {l.piece1, l.xSplit}, {l.piece2, l.xSplit}, {l.piece2, l.xEnd}}) {
        EXPECT_NEAR(cubic(piece, x), quartic(c, x), 1e-9) << x;
        EXPECT_NEAR(cubicSlope(piece, x), quarticSlope(c, x), 1e-9) << x;
    }

    in = limIn(40, 29.7, 0, 10, ahead);
    ASSERT_EQ(RoadGetLaneLimiter(te, &in, lim.get()), 0);
    ASSERT_EQ(lim->n, 1);
    const tRoadLaneLimiter &one = lim->lines[0];
    EXPECT_EQ(one.nPieces, 1);
    EXPECT_EQ(one.xSplit, one.xEnd);
    for (int k = 0; k < 4; k++) EXPECT_EQ(one.piece2[k], 0);
    // The least-squares cubic follows the line within a decimetre.
    for (double x = one.xStart; x <= one.xEnd; x += 5) {
        const double s = x + 29.7;
        EXPECT_NEAR(cubic(one.piece1, x), A * std::pow(s - 30, 3) + B * std::pow(s - 30, 4), 0.1) << x;
    }
}

// A polyline marking straight for 8.5 m, then turning 45 degrees: with a slope limit of 0.5 the
// line keeps its points up to the corner (x = 0 .. 8 and the corner at 8.5) and drops the rest.
TEST_F(RoadLaneLimiterTest, ALineIsCutWhereItTurnsPastTheSlopeLimit)
{
    double pts[] = {0, 0, 8.5, 0, 11.5, 3};
    tRoadSORoadMarking rec = markingRec(0, 0, 0);
    rec.mode = LK_PointList, rec.nPoints = 3, rec.points = pts;
    marking(straightLine, rec);
    finish();
    te = RoadNewTrackEval(road, -1, 1, 20, 0);
    ASSERT_NE(te, nullptr);
    const tRoadLaneLimiterIn in = limIn(4, 0, 0, 0.5, {});
    ASSERT_EQ(RoadGetLaneLimiter(te, &in, lim.get()), 0);
    ASSERT_EQ(lim->n, 1);
    const tRoadLaneLimiter &l = lim->lines[0];
    EXPECT_NEAR(l.xStart, 0, 1e-6);
    EXPECT_NEAR(l.xEnd, 8.5, 1e-6);
    for (int k = 0; k < 5; k++) EXPECT_NEAR(l.quartic[k], 0, 1e-6) << k;
    // A failed query leaves the output as it was.
    lim->n = 17;
    tRoadLaneLimiterIn bad = in;
    bad.n = 2;
    EXPECT_EQ(RoadGetLaneLimiter(te, &bad, lim.get()), -1);
    EXPECT_EQ(lim->n, 17);
}

} // namespace
