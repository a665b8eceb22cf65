// Traffic barriers and road markings as their users add, read and change them: the defaults and
// refusals of the records, runs along lane borders that lie on the border the lanes give (on a
// straight and on an arc), point lists and ranges that cannot be placed (warned, the object
// invalid, the road still usable), and their chains: markings and barriers that continue each
// other are followed as one chain, cut where one is removed, and a change carried along it.
#include "tests/road/RoadSensorObjectFixture.h"

#include "road/core/RoadMaterial.h"
#include "road/eval/RoadLookUp.h"
#include "road/eval/RoadTrackEval.h"
#include "road/objects/RoadCTL.h"
#include "road/objects/RoadSensorObject_Internal.h"
#include "road/objects/RoadTrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// x, y of a track list at arc length u within the list.
void listPoint(const tRoadTrjList *l, double u, double p[2])
{
    int k = 0;
    while (k + 1 < l->nTrj && l->trj[k + 1].offset <= u) k++;
    const tRoadTrj &t = l->trj[k];
    const double a = u - t.offset;
    int i = 0;
    while (i + 2 < t.nPieces && t.pieces[i + 1].start <= a) i++;
    const tRoadTrjPiece &q = t.pieces[i];
    p[0] = roadCubicPolyCalc(q.x, a - q.start), p[1] = roadCubicPolyCalc(q.y, a - q.start);
}

class RoadSOLine : public RoadSensorObjTest {
  protected:
    unsigned savedMode = 0;
    void SetUp() override
    {
        RoadSensorObjTest::SetUp();
        savedMode = road->Mode;
    }
    static tRoadSORoadMarking markingRec(double s0, double s1, double t = 0, int latRef = ROAD_LATREF_REFLINE,
                                         int lineType = 1)
    {
        tRoadSORoadMarking m{};
        m.s0 = s0, m.s1 = s1, m.t = t;
        m.param[0] = 0.12, m.param[1] = 0.002, m.param[2] = 3, m.param[3] = 6;
        m.sensorValue = 1;
        m.latRef = latRef;
        m.lineType = lineType;
        m.mode = LK_Offset;
        m.colour = 1;
        return m;
    }
    static tRoadSOTrfBarrier barrierRec(double s0, double s1, double t, int kind = 1, int postKind = 1)
    {
        tRoadSOTrfBarrier b{};
        b.s0 = s0, b.s1 = s1, b.t = t;
        b.postDist = 4;
        b.sensorValue = 1;
        b.latRef = ROAD_LATREF_REFLINE;
        b.kind = kind;
        b.postKind = postKind;
        b.mode = LK_Offset;
        return b;
    }
    int marking(int parent, const tRoadSORoadMarking &m)
    {
        tRoadSensorObj rec{};
        rec.RoadMarking = m;
        return RoadAddSensorObject(road, parent, ROAD_OT_ROADMARKING, &rec);
    }
    int barrier(int parent, const tRoadSOTrfBarrier &b)
    {
        tRoadSensorObj rec{};
        rec.TrfBarrier = b;
        return RoadAddSensorObject(road, parent, ROAD_OT_TRFBARRIER, &rec);
    }
    // Builds every track list and keeps the chains, as the line sensors ask for them.
    void chain()
    {
        road->Mode |= ROAD_MODE_TRACKS | ROAD_MODE_CHAINS;
        roadCTLCreate(road, 3, 0);
    }
    tRoadTrjList *trj(int id) const { return roadSOLineOf(road, id) ? roadSOLineOf(road, id)->trj : nullptr; }
    std::vector<int> chainOwners(int id) const
    {
        std::vector<int> v;
        const tRoadTrjList *t = trj(id);
        const tRoadCTL *c = t ? roadCTLOf(road, t->chainId) : nullptr;
        for (const tRoadTrjList *x = c ? c->first : nullptr; x; x = x->next == c->first ? nullptr : x->next)
            v.push_back(x->ownerId);
        return v;
    }
    void TearDown() override
    {
        road->Mode = savedMode;
        RoadSensorObjTest::TearDown();
    }
};

// Sizes by barrier kind, post distances, parameters that follow the width, and what the records
// refuse before anything changes; everything else comes back as it went in.
TEST_F(RoadSOLine, RecordsTakeTheirDefaultsAndRefuseWhatCannotBeBuilt)
{
    tRoadSOTrfBarrier b = barrierRec(10, 60, -4);
    b.width = b.height = 0, b.postDist = 0.05;
    b.further1[0] = 7, b.further2[1] = -3;
    const int bid = barrier(straightLine, b);
    ASSERT_GE(bid, 0) << lastMsg();
    tRoadSensorObj out{};
    ASSERT_EQ(RoadGetSensorObject(road, bid, &out), 0);
    EXPECT_EQ(out.TrfBarrier.width, 0.155);
    EXPECT_EQ(out.TrfBarrier.height, 0.75);
    EXPECT_EQ(out.TrfBarrier.postDist, 3.0);
    EXPECT_EQ(out.TrfBarrier.further1[0], 7);
    EXPECT_EQ(out.TrfBarrier.further2[1], -3);

    tRoadSORoadMarking m = markingRec(0, 50, 0, ROAD_LATREF_REFLINE, 6);
    m.param[1] = 3, m.param[2] = 6, m.param[3] = 9;
    const int mid = marking(straightLine, m);
    ASSERT_GE(mid, 0) << lastMsg();
    ASSERT_EQ(RoadGetSensorObject(road, mid, &out), 0);
    EXPECT_EQ(out.RoadMarking.param[0], 0.12);
    EXPECT_EQ(out.RoadMarking.param[1], 3);
    EXPECT_EQ(out.RoadMarking.param[2], 0.12);
    EXPECT_EQ(out.RoadMarking.param[3], 0.12);

    double two[] = {0, 0, 20, 0.5};
    tRoadSORoadMarking polyline = markingRec(5, 5);
    polyline.mode = LK_PointList, polyline.nPoints = 2, polyline.points = two;
    const int pid = marking(straightLine, polyline);
    ASSERT_GE(pid, 0) << lastMsg();
    ASSERT_EQ(RoadGetSensorObject(road, pid, &out), 0);
    ASSERT_EQ(out.RoadMarking.nPoints, 2);
    EXPECT_EQ(out.RoadMarking.points[2], 20);
    EXPECT_EQ(out.RoadMarking.points[3], 0.5);
    RoadFreeObjectContent(road, ROAD_OT_ROADMARKING, &out);

    // Refusals: a barrier as a polyline, a line type beyond 12 (named when editing), points
    // announced without points, a spline of two points.
    tRoadSensorObj rec{};
    rec.TrfBarrier = barrierRec(10, 20, 0);
    rec.TrfBarrier.mode = LK_PointList, rec.TrfBarrier.nPoints = 2, rec.TrfBarrier.points = two;
    EXPECT_EQ(RoadSetSensorObject(road, bid, &rec), -19);
    rec.RoadMarking = markingRec(0, 50, 0, ROAD_LATREF_REFLINE, 13);
    EXPECT_EQ(RoadSetSensorObject(road, mid, &rec), -19);
    road->Mode |= ROAD_MODE_EDIT;
    EXPECT_EQ(RoadSetSensorObject(road, mid, &rec), -19);
    EXPECT_EQ(lastMsg(), "Adding/setting road marking - invalid line type '13'");
    rec.RoadMarking = markingRec(0, 50);
    rec.RoadMarking.nPoints = 3;
    EXPECT_EQ(RoadSetSensorObject(road, mid, &rec), -19);
    rec.RoadMarking.mode = LK_Spline, rec.RoadMarking.nPoints = 2, rec.RoadMarking.points = two;
    EXPECT_EQ(RoadSetSensorObject(road, mid, &rec), -19);
    // What was refused left the marking as it was.
    ASSERT_EQ(RoadGetSensorObject(road, mid, &out), 0);
    EXPECT_EQ(out.RoadMarking.lineType, 6);
    EXPECT_EQ(out.RoadMarking.nPoints, 0);
    // Markings stay off global lines, barriers may stand there.
    tRoadRefLine lineRec{};
    const int global = RoadAddRefLine(road, -1, &lineRec);
    tRoadSegment seg = segmentOf(RST_Straight, 50);
    ASSERT_GE(RoadAddSegment(road, global, &seg, -1), 0);
    EXPECT_EQ(marking(global, markingRec(0, 10)), -1);
    EXPECT_EQ(lastMsg(), "Adding sensor object - cannot add object of type Roadmarking to global reference line");
    EXPECT_GE(barrier(global, barrierRec(0, 10, 1)), 0) << lastMsg();
}

// A marking on the left lane's outer border and a barrier 1 m outside the right one: their track
// lists run on those borders, straight at y = 3.5 and y = -4.5, on the arc at the radii R - 3.5
// and R + 4.5 about its centre; the post boxes stand every post distance from half of it.
TEST_F(RoadSOLine, RunsLieOnTheBordersTheLanesGive)
{
    const int lsS = RoadGetLinkLSObjId(road, straight, 10), lsA = RoadGetLinkLSObjId(road, arc, 10);
    int ids[4];
    int k = 0;
    for (int ls : {lsS, lsA}) {
        ids[k++] = marking(ls, markingRec(0, 0, 0, ROAD_LATREF_LANE0, 1));
        tRoadSOTrfBarrier b = barrierRec(0, 0, -1, 2, 2);
        b.lonRef[1] = 1;
        b.latRef = -ROAD_LATREF_LANE0;
        ids[k++] = barrier(ls, b);
    }
    for (int id : ids) ASSERT_GE(id, 0) << lastMsg();
    // The markings run to the end of their lane section (their s1 counted from its end).
    for (int i : {0, 2}) {
        tRoadSensorObj rec{};
        ASSERT_EQ(RoadGetSensorObject(road, ids[i], &rec), 0);
        rec.RoadMarking.lonRef[1] = 1;
        ASSERT_EQ(RoadSetSensorObject(road, ids[i], &rec), 0);
    }
    road->Mode |= ROAD_MODE_TRACKS;
    finish();
    const double Ra = R;
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(testing::Message() << "object " << i);
        const tRoadTrjList *l = trj(ids[i]);
        ASSERT_NE(l, nullptr);
        ASSERT_GT(l->nTrj, 0);
        const bool onArc = i >= 2;
        const double t = i % 2 == 0 ? 3.5 : -4.5;
        const double len = onArc ? (Ra - t) * M_PI / 2 : 100;
        EXPECT_NEAR(l->length, len, 0.01);
        for (double f : {0.0, 0.3, 0.7, 1.0}) {
            double p[2];
            listPoint(l, f * l->length, p);
            if (onArc) EXPECT_NEAR(std::hypot(p[0], p[1] - (200 + Ra)), Ra - t, 0.01);
            else EXPECT_NEAR(p[1], t, 0.01);
        }
    }
    // The finish boxed every list in pieces of about 100 m: each of its points lies in one of
    // them, widened by the object's width.
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(testing::Message() << "boxes of object " << i);
        const tRoadTrjList *l = trj(ids[i]);
        ASSERT_GT(l->nBoxes, 0);
        EXPECT_LE(l->nBoxes, int(l->length / 100) + 2);
        for (double u = 0; u <= l->length; u += 1) {
            double p[2];
            listPoint(l, u, p);
            bool inside = false;
            for (int k = 0; k < l->nBoxes; k++) {
                const double *b = l->boxes[k].box;
                inside = inside || (p[0] >= b[0] - 1e-9 && p[0] <= b[3] + 1e-9 && p[1] >= b[1] - 1e-9 && p[1] <= b[4] + 1e-9);
            }
            EXPECT_TRUE(inside) << u;
        }
    }
    // The evaluation's track queries read the same lists: the straight marking's 100 m lie on
    // the left border of the flat road, its frame along x.
    double total = 0, *lengths = nullptr;
    int nTracks = 0;
    ASSERT_EQ(RoadGetTrackList(road, ids[0], 0, &total, &nTracks, &lengths), 0);
    EXPECT_NEAR(total, 100, 0.01);
    EXPECT_GE(nTracks, 1);
    free(lengths);
    tRoadEvalHdl h = RoadNewRoadEval(road, 0, 0x800, nullptr);
    ASSERT_NE(h, nullptr);
    tRoadTrackEvalIn in{30, 0, ids[0], 0, 0};
    tRoadTrackEvalRes at{};
    ASSERT_EQ(RoadEvalTrack(h, &in, &at), 0);
    EXPECT_NEAR(at.xyz[0], 30, 0.01);
    EXPECT_NEAR(at.xyz[1], 3.5, 0.01);
    EXPECT_NEAR(at.nuv[2], 1, 1e-9);
    EXPECT_NEAR(at.suv[0], 1, 1e-6);
    EXPECT_NEAR(at.curv, 0, 1e-6);
    RoadDeleteRoadEval(h);
    // Posts of kind 2 every 4 m from 2 m on the straight's barrier, each with its rail.
    tRoadXYItemList boxes{};
    ASSERT_EQ(addTrfBarrier2XYItemList(road, ids[1], ROAD_SOBOX_SEL_ALL, &boxes), 0);
    std::vector<double> posts, rails;
    for (int i = 0; i < boxes.n; i++) {
        const auto *b = static_cast<const tRoadSOBox *>(boxes.ByX[i]);
        EXPECT_EQ(b->objId, ids[1]);
        (b->kind == ROAD_SOBOX_POST2 ? posts : rails).push_back(b->centre[0]);
        if (b->kind == ROAD_SOBOX_POST2) {
            // Beside the track by (w - 0.1) / 2 away from the road, half the height less 0.1 up.
            EXPECT_NEAR(b->centre[1], -4.5 - (0.155 - 0.1) / 2, 1e-6);
            EXPECT_NEAR(b->centre[2], 0.75 / 2 - 0.1, 1e-6);
        } else {
            EXPECT_EQ(b->kind, ROAD_SOBOX_RAIL);
            EXPECT_NEAR(b->centre[1], -4.5 + (0.155 - 0.05) / 2, 1e-6);
            EXPECT_NEAR(b->ext[2], 2 * 0.31, 1e-9);
        }
    }
    std::sort(posts.begin(), posts.end());
    ASSERT_EQ(posts.size(), 25u);
    ASSERT_EQ(rails.size(), 25u);
    for (size_t i = 0; i < posts.size(); i++) EXPECT_NEAR(posts[i], 2 + 4.0 * i, 1e-6);
    roadSOBoxListFree(&boxes);
    // A wall of kind 4 has no boxes at all.
    const int wall = barrier(straightLine, barrierRec(0, 50, -8, 4));
    finish();
    tRoadXYItemList none{};
    EXPECT_EQ(addTrfBarrier2XYItemList(road, wall, ROAD_SOBOX_SEL_ALL, &none), 0);
    EXPECT_EQ(none.n, 0);
    roadSOBoxListFree(&none);
}

// Points beyond the line, points closer than 1 mm, ranges of the wrong order or of no length:
// each object is kept, invalid, with the warning naming it; the road itself is finished.
TEST_F(RoadSOLine, RunsThatCannotBePlacedAreWarnedAndIgnored)
{
    double beyond[] = {0, 0, 50, 0, 100.02, 0};
    double close[] = {0, 0, 10, 0, 10.0005, 0, 20, 1};
    struct Case {
        const char *what;
        int mode, n;
        double *points;
        double s0, s1;
        const char *msg;
    } cases[] = {
        {"point beyond the end", LK_PointList, 3, beyond, 0, 0, "ignored - invalid point list definition at s=100.02"},
        {"points 0.5 mm apart", LK_PointList, 4, close, 0, 0, "ignored - invalid min. dist between points (<1mm))"},
        {"range of the wrong order", LK_Offset, 0, nullptr, 60, 40, "ignored - invalid definition"},
        {"range of no length", LK_Offset, 0, nullptr, 40, 40, "ignored - invalid definition"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tRoadSORoadMarking m = markingRec(c.s0, c.s1);
        m.mode = c.mode, m.nPoints = c.n, m.points = c.points;
        const int id = marking(straightLine, m);
        ASSERT_GE(id, 0) << lastMsg();
        finish();
        EXPECT_TRUE(logged("Road marking " + std::to_string(id) + " " + c.msg, -2)) << lastMsg();
        EXPECT_EQ(roadObjIdIsValid(road, id), 0);
        EXPECT_EQ(RoadIsValid(road), 1);
        EXPECT_EQ(RoadDeleteSensorObject(road, id), 0);
    }
    // The points 0.5 mm apart pass as a spline: only its whole length counts.
    tRoadSORoadMarking m = markingRec(0, 0);
    m.mode = LK_Spline, m.nPoints = 4, m.points = close;
    const int spline = marking(straightLine, m);
    finish();
    EXPECT_EQ(roadObjIdIsValid(road, spline), 1) << lastMsg();
    // Its track list runs from its first point to its last through the points (the list's
    // origin at s = 0, the line along x).
    ASSERT_EQ(roadCreateSensorObjTrajectory(road, spline, 0.5, 0), 0);
    const tRoadTrjList *l = trj(spline);
    ASSERT_NE(l, nullptr);
    double p0[2], p1[2];
    listPoint(l, 0, p0);
    listPoint(l, l->length, p1);
    EXPECT_NEAR(p0[0], 1e-7, 1e-6);
    EXPECT_NEAR(p0[1], 0, 1e-6);
    EXPECT_NEAR(p1[0], 20, 1e-3);
    EXPECT_NEAR(p1[1], 1, 1e-3);
    EXPECT_GT(l->length, std::hypot(20, 1) - 1e-6);
    // A barrier the same way, with its own name.
    tRoadSOTrfBarrier b = barrierRec(70, 30, 2);
    const int bid = barrier(straightLine, b);
    finish();
    EXPECT_TRUE(logged("Traffic barrier " + std::to_string(bid) + " ignored - invalid definition", -2));
    EXPECT_EQ(roadObjIdIsValid(road, bid), 0);
}

// Markings that meet end to start within 1 cm in each coordinate chain into one, their offsets
// the lengths before them; a gap of 11 mm does not.
TEST_F(RoadSOLine, MarkingsThatMeetChain)
{
    const int a = marking(straightLine, markingRec(0, 40, 2));
    const int b = marking(straightLine, markingRec(40.009, 70, 2));
    const int c = marking(straightLine, markingRec(70.011, 100, 2));
    const int d = marking(straightLine, markingRec(0, 50, -2, ROAD_LATREF_REFLINE, 2));
    finish();
    chain();
    EXPECT_EQ(chainOwners(a), (std::vector<int>{a, b}));
    EXPECT_EQ(trj(c)->chainId, -1);
    EXPECT_EQ(trj(d)->chainId, -1);
    EXPECT_EQ(trj(a)->chainOffset, 0);
    EXPECT_NEAR(trj(b)->chainOffset, trj(a)->length, 1e-9);
    const tRoadCTL *ch = roadCTLOf(road, trj(a)->chainId);
    ASSERT_NE(ch, nullptr);
    EXPECT_NEAR(ch->length, trj(a)->length + trj(b)->length, 1e-9);
    EXPECT_NEAR(ch->length, 70 - 0.009, 1e-3);
    EXPECT_EQ(ch->closed, 0);
}

// Of two markings that both continue one, the one with its lateral reference wins even when it
// comes later on the line; with neither matching, the first does.
TEST_F(RoadSOLine, TheSameLateralReferenceWinsATie)
{
    const int ls = RoadGetLinkLSObjId(road, straight, 10);
    const int a = marking(straightLine, markingRec(0, 50, 0, ROAD_LATREF_REFLINE));
    const int first = marking(ls, markingRec(50, 100, 0, ROAD_LATREF_CENTER));
    const int same = marking(straightLine, markingRec(50, 100, 0, ROAD_LATREF_REFLINE));
    const int c = marking(arcLine, markingRec(0, 40, 0, ROAD_LATREF_REFLINE));
    const int c1 = marking(arcLine, markingRec(40, 80, 0, ROAD_LATREF_CENTER));
    const int c2 = marking(arcLine, markingRec(40, 80, 0, ROAD_LATREF_CENTER));
    finish();
    chain();
    EXPECT_EQ(chainOwners(a), (std::vector<int>{a, same}));
    EXPECT_EQ(trj(first)->chainId, -1);
    EXPECT_EQ(chainOwners(c), (std::vector<int>{c, c1}));
    EXPECT_EQ(trj(c2)->chainId, -1);
}

// What may follow what: sizes and colour equal, types by the table, dashed types 2 and 5 with
// their dash lengths, the one-sided types 7 to 10 mirrored when traversed the other way.
TEST_F(RoadSOLine, SuccessorTestsFollowTheLineTypes)
{
    struct Case {
        int typeA, typeB, sameSense;
        double p3b, widthB;
        int expected;
    } cases[] = {
        {1, 1, 1, 3, 0.12, 1}, {1, 1, 1, 9, 0.12, 1}, {1, 2, 1, 3, 0.12, 0}, {1, 1, 1, 3, 0.15, 0},
        {2, 2, 1, 3, 0.12, 1}, {2, 2, 1, 4, 0.12, 0}, {5, 5, 0, 4, 0.12, 0}, {7, 8, 0, 3, 0.12, 1},
        {7, 7, 0, 3, 0.12, 0}, {7, 7, 1, 3, 0.12, 1}, {8, 7, 0, 3, 0.12, 1}, {9, 10, 0, 9, 0.12, 1},
        {10, 10, 1, 9, 0.12, 1}, {11, 11, 1, 3, 0.12, 0}, {4, 4, 0, 9, 0.12, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.typeA << " -> " << c.typeB << " same " << c.sameSense);
        const int a = marking(straightLine, markingRec(0, 10, 0, ROAD_LATREF_REFLINE, c.typeA));
        tRoadSORoadMarking mb = markingRec(10, 20, 0, ROAD_LATREF_REFLINE, c.typeB);
        mb.param[0] = c.widthB, mb.param[2] = c.p3b;
        const int b = marking(straightLine, mb);
        EXPECT_EQ(ctlIsRMSuccessor(road, a, nullptr, b, nullptr, c.sameSense), c.expected);
        RoadDeleteSensorObject(road, a);
        RoadDeleteSensorObject(road, b);
    }
}

// A chain of five cut in its middle leaves two chains of two; one of three cut in its middle
// leaves none, and the chain's object goes.
TEST_F(RoadSOLine, RemovingAnElementCutsTheChain)
{
    for (int n : {5, 3}) {
        SCOPED_TRACE(n);
        std::vector<int> ids;
        for (int i = 0; i < n; i++) ids.push_back(marking(straightLine, markingRec(i * 100.0 / n, (i + 1) * 100.0 / n, 1)));
        finish();
        chain();
        ASSERT_EQ(chainOwners(ids[0]), ids);
        const int chainId = trj(ids[0])->chainId;
        ASSERT_EQ(RoadDeleteSensorObject(road, ids[n / 2]), 0);
        if (n == 5) {
            EXPECT_EQ(chainOwners(ids[0]), (std::vector<int>{ids[0], ids[1]}));
            EXPECT_EQ(chainOwners(ids[3]), (std::vector<int>{ids[3], ids[4]}));
            EXPECT_EQ(road->CTLSlots.n, 2);
        } else {
            EXPECT_EQ(trj(ids[0])->chainId, -1);
            EXPECT_EQ(trj(ids[2])->chainId, -1);
            EXPECT_EQ(road->CTLSlots.n, 0);
            EXPECT_EQ(roadGetObjEntry(road, chainId), nullptr);
        }
        for (int id : ids)
            if (id != ids[n / 2]) RoadDeleteSensorObject(road, id);
        EXPECT_EQ(road->CTLSlots.n, 0);
    }
}

// With adoption switched on, a new width and offset of one marking go to every marking of its
// chain; a changed range is not carried (the request is used up) and changes that marking only.
// Its material goes along the chain the same way.
TEST_F(RoadSOLine, AChangeIsCarriedAlongTheChain)
{
    const int a = marking(straightLine, markingRec(0, 50, 1.5));
    const int b = marking(straightLine, markingRec(50, 100, 1.5));
    finish();
    chain();
    ASSERT_EQ(chainOwners(a), (std::vector<int>{a, b}));
    ASSERT_EQ(RoadAdoptParamsForCTL(road, b, 1), 0);
    tRoadSensorObj rec{};
    ASSERT_EQ(RoadGetSensorObject(road, b, &rec), 0);
    rec.RoadMarking.param[0] = 0.3;
    rec.RoadMarking.t = 1.7;
    ASSERT_EQ(RoadSetSensorObject(road, b, &rec), 0);
    for (int id : {a, b}) {
        tRoadSensorObj out{};
        ASSERT_EQ(RoadGetSensorObject(road, id, &out), 0);
        EXPECT_EQ(out.RoadMarking.param[0], 0.3);
        EXPECT_NEAR(out.RoadMarking.t, 1.7, 1e-12);
    }
    finish();
    EXPECT_EQ(chainOwners(a), (std::vector<int>{a, b})); // still continuing each other

    ASSERT_EQ(RoadAdoptParamsForCTL(road, b, 1), 0);
    rec.RoadMarking.param[0] = 0.5, rec.RoadMarking.s1 = 90;
    ASSERT_EQ(RoadSetSensorObject(road, b, &rec), 0);
    EXPECT_EQ(trj(b)->flags & ROAD_TRJ_ADOPTPARAMS, 0);
    tRoadSensorObj out{};
    ASSERT_EQ(RoadGetSensorObject(road, a, &out), 0);
    EXPECT_EQ(out.RoadMarking.param[0], 0.3);
    ASSERT_EQ(RoadGetSensorObject(road, b, &out), 0);
    EXPECT_EQ(out.RoadMarking.param[0], 0.5);
    finish();
    EXPECT_EQ(trj(a)->chainId, -1); // no longer the same width

    // The material, while the request stands.
    rec.RoadMarking.param[0] = 0.3, rec.RoadMarking.s1 = 100;
    ASSERT_EQ(RoadSetSensorObject(road, b, &rec), 0);
    finish();
    ASSERT_EQ(chainOwners(a), (std::vector<int>{a, b}));
    ASSERT_EQ(RoadAdoptParamsForCTL(road, a, 1), 0);
    tRoadMaterial mat{};
    mat.name = const_cast<char *>("1,1,0");
    ASSERT_EQ(RoadObjectSetMaterial(road, a, 0, &mat), 0);
    for (int id : {a, b}) {
        tRoadMaterial got{};
        ASSERT_EQ(RoadObjectGetMaterial(road, id, 0, &got), 0);
        EXPECT_STREQ(got.name, "1,1,0") << id;
        free(got.name);
    }
    // The request is used up: the next change stays with its marking.
    mat.name = const_cast<char *>("0,0,1");
    ASSERT_EQ(RoadObjectSetMaterial(road, a, 0, &mat), 0);
    tRoadMaterial got{};
    ASSERT_EQ(RoadObjectGetMaterial(road, b, 0, &got), 0);
    EXPECT_STREQ(got.name, "1,1,0");
    free(got.name);
}

// Reversing the link leaves a marking, a barrier and a polyline marking where they lie: the
// straight runs with their ends exchanged and the one-sided line type mirrored; reversing again
// restores their records.
TEST_F(RoadSOLine, ReversedLinkKeepsRunsInPlace)
{
    const int m = marking(straightLine, markingRec(20, 70, 2.5, ROAD_LATREF_REFLINE, 7));
    const int b = barrier(straightLine, barrierRec(10, 90, -5));
    double pts[] = {0, 0, 30, 1, 60, 0};
    tRoadSORoadMarking pm = markingRec(10, 10, -1);
    pm.mode = LK_PointList, pm.nPoints = 3, pm.points = pts;
    const int p = marking(straightLine, pm);
    finish();
    struct Ends {
        double a[3], b[3];
    } before[3];
    const int ids[] = {m, b, p};
    for (int k = 0; k < 3; k++) {
        const tRoadSOLinePriv *l = roadSOLineOf(road, ids[k]);
        for (int j = 0; j < 3; j++) before[k].a[j] = l->start[j], before[k].b[j] = l->end[j];
    }
    tRoadSensorObj r0{};
    ASSERT_EQ(RoadGetSensorObject(road, m, &r0), 0);
    ASSERT_EQ(RoadLinkReverse(road, straight), 0);
    finish();
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        const tRoadSOLinePriv *l = roadSOLineOf(road, ids[k]);
        EXPECT_EQ(roadObjIdIsValid(road, ids[k]), 1) << lastMsg();
        // A point list keeps its order (its points are counted back from the same origin).
        const bool list = ids[k] == p;
        for (int j = 0; j < 2; j++) {
            EXPECT_NEAR(l->start[j], list ? before[k].a[j] : before[k].b[j], 1e-6);
            EXPECT_NEAR(l->end[j], list ? before[k].b[j] : before[k].a[j], 1e-6);
        }
    }
    tRoadSensorObj r1{};
    ASSERT_EQ(RoadGetSensorObject(road, m, &r1), 0);
    EXPECT_EQ(r1.RoadMarking.lineType, 8);
    EXPECT_DOUBLE_EQ(r1.RoadMarking.t, -2.5);
    ASSERT_EQ(RoadLinkReverse(road, straight), 0);
    finish();
    tRoadSensorObj r2{};
    ASSERT_EQ(RoadGetSensorObject(road, m, &r2), 0);
    EXPECT_EQ(r2.RoadMarking.lineType, 7);
    EXPECT_EQ(r2.RoadMarking.s0, r0.RoadMarking.s0);
    EXPECT_EQ(r2.RoadMarking.s1, r0.RoadMarking.s1);
    EXPECT_EQ(r2.RoadMarking.lonRef[0], r0.RoadMarking.lonRef[0]);
    EXPECT_EQ(r2.RoadMarking.t, r0.RoadMarking.t);
}

} // namespace
