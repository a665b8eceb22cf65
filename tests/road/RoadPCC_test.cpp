// Parametric cubic curves against the road by hand: on an arc the lane boundaries and the
// centre line lie on their circles (within 1 cm) with curvature 1/(R ± w), the boundaries run in
// the direction of travel, every piece and curve lies inside its sphere, the point queries at
// the ends and piece borders of a curve, a ring of lists closes its curve, heights and
// gradients on a climbing road, the collections and the rebuild of a kind.
#include "road/objects/RoadPCC.h"

#include "road/objects/RoadTrack.h"
#include "road/objects/RoadSensorObject.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLink.h"
#include "tests/road/RoadEvalFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

constexpr double Pi = 3.14159265358979323846;

struct FreeArray {
    void operator()(const tRoadPCC **a) const { free(a); }
};
using Curves = std::unique_ptr<const tRoadPCC *[], FreeArray>;

class RoadPCCTest : public RoadEvalTest {
  protected:
    Curves all(int kinds, int *n)
    {
        return Curves(RoadPCCGetAllByType(road, kinds, n));
    }
    int laneOf(int ls, int side)
    {
        int *ids = nullptr;
        const int n = RoadGetLaneObjIds(road, ls, side, &ids);
        const int id = n > 0 ? ids[0] : -1;
        free(ids);
        return id;
    }
    // A link turning left by 60 degrees on radius R from the origin heading east, one lane of
    // width W each side: its lane section.
    int arcRoad(double R, double W)
    {
        const int lk = link(0, 0, 0, 0);
        segment(lk, RST_TurnLeft, R, 60);
        const int ls = section(lk, 0, {W}, {W});
        finish();
        return ls;
    }
};

TEST_F(RoadPCCTest, LaneLinesOfAnArcLieOnTheirCirclesAndRunWithTheTraffic)
{
    constexpr double R = 80, W = 3.5;
    const int ls = arcRoad(R, W);
    const int right = laneOf(ls, ROAD_SIDE_RIGHT), left = laneOf(ls, ROAD_SIDE_LEFT);
    ASSERT_EQ(RoadPCCCreate(road, ROAD_PCC_CENTERLINE | ROAD_PCC_LANEBOUNDARY, 0), 0);
    int n = 0;
    Curves c = all(ROAD_PCC_CENTERLINE | ROAD_PCC_LANEBOUNDARY, &n);
    // The centre line; each lane's outer border, and for the innermost lane of each side the
    // centre line again, in that lane's direction of travel.
    ASSERT_EQ(n, 5);
    int seen = 0;
    for (int i = 0; i < n; i++) {
        const tRoadPCC &k = *c[i];
        const int src = k.first->sourceId;
        // radius of the line and the sense of travel round the centre (0, R): +1 counter-
        // clockwise (along the line), -1 against it.
        double r = R;
        int sense = 1;
        if (k.kind == ROAD_PCC_CENTERLINE) {
            EXPECT_EQ(src, ls);
            seen |= 1;
        } else if (src == ls) {
            // The centre line as a lane's boundary: once along the line, once against it.
            sense = k.first->x[1] > 0 ? 1 : -1;
            seen |= sense > 0 ? 2 : 8;
        } else if (src == right) {
            r = R + W, seen |= 4;
        } else {
            ASSERT_EQ(src, left);
            r = R - W, sense = -1, seen |= 16;
        }
        SCOPED_TRACE(testing::Message() << "radius " << r);
        EXPECT_NEAR(k.length, r * Pi / 3, 1e-3 * r);
        double maxDev = 0, maxCurvErr = 0;
        for (double s = 0; s <= k.length; s += 0.2) {
            double p[3], t[3], kappa = 0;
            ASSERT_EQ(RoadPCCGetXYZ(road, k.id, s, p), 0) << s;
            ASSERT_EQ(RoadPCCGetSUV(road, k.id, s, t), 0);
            ASSERT_EQ(RoadPCCGetXYCurvature(road, k.id, s, &kappa), 0);
            const double rx = p[0], ry = p[1] - R;
            maxDev = std::max(maxDev, std::fabs(std::hypot(rx, ry) - r));
            EXPECT_EQ(p[2], 0);
            EXPECT_GT(sense * (rx * t[1] - ry * t[0]), 0);
            maxCurvErr = std::max(maxCurvErr, std::fabs(sense * kappa * r - 1));
        }
        EXPECT_LT(maxDev, 0.01);
        EXPECT_LT(maxCurvErr, 0.01);
        // Without heights the gradient is refused, whatever s.
        double g = 5;
        EXPECT_EQ(RoadPCCGetGradient(road, k.id, 1e6, &g), -1);
        EXPECT_EQ(g, 0);
    }
    EXPECT_EQ(seen, 31);
}

TEST_F(RoadPCCTest, EveryPieceAndCurveLiesInsideItsSphere)
{
    const int lk = link(0, 0, 0, 0);
    segment(lk, RST_Straight, 40);
    segment(lk, RST_TurnRight, 30, 90);
    segment(lk, RST_Straight, 20);
    section(lk, 0, {3.5, 3}, {3.5});
    finish();
    ASSERT_EQ(RoadPCCCreate(road, ROAD_PCC_ALL, 0), 0);
    int n = 0;
    Curves c(RoadPCCGetAll(road, &n));
    ASSERT_GE(n, 5); // centre line, three boundaries, three paths
    for (int i = 0; i < n; i++) {
        const tRoadPCC &k = *c[i];
        SCOPED_TRACE(testing::Message() << "curve " << k.id);
        double sum = 0;
        for (const tRoadPCP *p = k.first; p; p = p == k.last ? nullptr : p->next) {
            EXPECT_EQ(*p->curve, k.id);
            EXPECT_NEAR(p->start, sum, 1e-9);
            sum += p->length;
            for (int m = 0; m <= 16; m++) {
                const double u = p->length * m / 16;
                const double q[3] = {p->x[0] + u * (p->x[1] + u * (p->x[2] + u * p->x[3])),
                                     p->y[0] + u * (p->y[1] + u * (p->y[2] + u * p->y[3])), 0};
                const double d = std::hypot(q[0] - p->sphere[0], q[1] - p->sphere[1], q[2] - p->sphere[2]);
                EXPECT_LE(d, p->sphere[3] + 1e-9);
                const double dc = std::hypot(q[0] - k.sphereCentre[0], q[1] - k.sphereCentre[1],
                                             q[2] - k.sphereCentre[2]);
                EXPECT_LE(dc, k.sphereRadius + 1e-9);
            }
        }
        EXPECT_NEAR(k.length, sum, 1e-9);
    }
}

TEST_F(RoadPCCTest, PointQueriesAtTheEndsAndBordersOfACurve)
{
    const int ls = arcRoad(50, 3.5);
    ASSERT_EQ(RoadPCCCreate(road, ROAD_PCC_CENTERLINE, 0), 0);
    int n = 0;
    Curves c = all(ROAD_PCC_CENTERLINE, &n);
    ASSERT_EQ(n, 1);
    const tRoadPCC &k = *c[0];
    EXPECT_EQ(k.first->sourceId, ls);
    double p[3];
    ASSERT_EQ(RoadPCCGetXYZ(road, k.id, 0, p), 0);
    EXPECT_NEAR(p[0], k.startPoint[0], 1e-12);
    EXPECT_NEAR(p[1], k.startPoint[1], 1e-12);
    EXPECT_NEAR(p[0], 0, 1e-6);
    ASSERT_EQ(RoadPCCGetXYZ(road, k.id, k.length, p), 0);
    EXPECT_NEAR(p[0], k.endPoint[0], 1e-12);
    EXPECT_NEAR(p[1], k.endPoint[1], 1e-12);
    EXPECT_NEAR(p[0], 50 * std::sin(Pi / 3), 1e-3);
    EXPECT_EQ(RoadPCCGetXYZ(road, k.id, k.length + 2e-9, p), -1);
    EXPECT_EQ(RoadPCCGetXYZ(road, k.id, -2e-9, p), -1);
    // At a piece border the later piece answers: its own start point, exactly.
    ASSERT_NE(k.first->next, nullptr);
    for (const tRoadPCP *q = k.first->next; q; q = q == k.last ? nullptr : q->next) {
        ASSERT_EQ(RoadPCCGetXYZ(road, k.id, q->start, p), 0);
        EXPECT_EQ(p[0], q->x[0]);
        EXPECT_EQ(p[1], q->y[0]);
    }
    // Not a curve: refused and said.
    const int msgs = road->nMsg;
    EXPECT_EQ(RoadPCCGetXYZ(road, ls, 0, p), -1);
    EXPECT_GT(road->nMsg, msgs);
    EXPECT_NE(lastMsg().find("getting parametric cubic curve"), std::string::npos) << lastMsg();
    EXPECT_EQ(RoadPCCGet(road, ls), nullptr);
    EXPECT_EQ(RoadPCCGet(road, k.id), &k);
}

TEST_F(RoadPCCTest, HeightsAndGradientsOnAClimbingRoad)
{
    const int lk = straightLink(100);
    section(lk, 0, {3.5}, {3.5});
    ASSERT_EQ(RoadBuilderUpdate(road), 0) << lastMsg();
    node(lk, ROAD_OT_ELEVATION, 0, 0, RLR_Node0, RNI_Linear);
    node(lk, ROAD_OT_ELEVATION, 0, 5, RLR_Node1, RNI_Linear);
    finish();
    ASSERT_EQ(RoadPCCCreate(road, ROAD_PCC_CENTERLINE, 1), 0);
    int n = 0;
    Curves c = all(ROAD_PCC_CENTERLINE, &n);
    ASSERT_EQ(n, 1);
    const tRoadPCC &k = *c[0];
    EXPECT_EQ(k.withZ, 1);
    // 5 m over 100 m: z = 0.05 x, dz/ds 0.05 and the tangent tilted by it.
    for (double s : {0.0, 33.3, k.length}) {
        double p[3], t[3], g = 0;
        ASSERT_EQ(RoadPCCGetXYZ(road, k.id, s, p), 0);
        ASSERT_EQ(RoadPCCGetSUV(road, k.id, s, t), 0);
        ASSERT_EQ(RoadPCCGetGradient(road, k.id, s, &g), 0);
        EXPECT_NEAR(p[2], 0.05 * p[0], 1e-6);
        EXPECT_NEAR(g, 0.05, 1e-6);
        EXPECT_NEAR(t[2] / t[0], 0.05, 1e-6);
        EXPECT_NEAR(std::hypot(t[0], t[1], t[2]), 1, 1e-12);
    }
    EXPECT_NEAR(k.bbox[2], 0, 1e-6);
    EXPECT_NEAR(k.bbox[5], 5, 1e-6);
}

TEST_F(RoadPCCTest, ARingOfListsClosesItsCurve)
{
    const int lk = straightLink(10);
    section(lk, 0, {3.5});
    finish();
    // A square of 10 m through its corners, its list chained to itself.
    const double pts[15] = {0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10, 0, 0, 0, 0};
    tRoadTrjList *list = nullptr;
    ASSERT_EQ(roadCreateXYZPointListTrajectory(road, 5, pts, 0, 40, 0, &list), 0);
    list->prev = list->next = list;
    const int id = roadPCCAddFromTrackList(road, list, 0, ROAD_PCC_ROADBOUNDARY);
    list->prev = list->next = nullptr;
    roadDeleteTrajectoryList(road, &list);
    const tRoadPCC *k = RoadPCCGet(road, id);
    ASSERT_NE(k, nullptr);
    EXPECT_NEAR(k->length, 40, 1e-9);
    ASSERT_EQ(k->nSuc, 1);
    ASSERT_EQ(k->nPre, 1);
    EXPECT_EQ(k->suc[0], k);
    EXPECT_EQ(k->pre[0], k);
    EXPECT_EQ(k->last->next, k->first);
    EXPECT_EQ(k->first->prev, k->last);
    EXPECT_NEAR(k->endPoint[0], k->startPoint[0], 1e-12);
    // The sphere of the square: centre (5, 5), half its diagonal.
    EXPECT_NEAR(k->sphereCentre[0], 5, 1e-9);
    EXPECT_NEAR(k->sphereCentre[1], 5, 1e-9);
    EXPECT_NEAR(k->sphereRadius, std::sqrt(50.0), 1e-9);
    // Deleting the kind opens and frees the ring.
    roadDeletePCCsByType(road, ROAD_PCC_ROADBOUNDARY);
    EXPECT_EQ(RoadPCCGet(road, id), nullptr);
}

TEST_F(RoadPCCTest, RoadBoundaryOfALinkIsOneRingRoundIt)
{
    constexpr double R = 60, W = 3.5;
    arcRoad(R, W);
    ASSERT_EQ(RoadPCCCreate(road, ROAD_PCC_ROADBOUNDARY, 0), 0);
    int n = 0;
    Curves c = all(ROAD_PCC_ROADBOUNDARY, &n);
    ASSERT_EQ(n, 1);
    const tRoadPCC &k = *c[0];
    // Closed: its own neighbour either way, its last piece leading into its first.
    ASSERT_EQ(k.nSuc, 1);
    ASSERT_EQ(k.nPre, 1);
    EXPECT_EQ(k.suc[0], &k);
    EXPECT_EQ(k.pre[0], &k);
    EXPECT_EQ(k.last->next, k.first);
    EXPECT_EQ(k.first->prev, k.last);
    // Counter-clockwise round the road: the left edge (radius R - W) from the end back to the
    // start, then the right edge (R + W) from the start to the end.
    const double La = (R - W) * Pi / 3, Lb = (R + W) * Pi / 3;
    EXPECT_NEAR(k.length, La + Lb, 2e-3 * R / 10);
    const double ends[2][2] = {{(R - W) * std::sin(Pi / 3), R - (R - W) * std::cos(Pi / 3)},
                               {(R + W) * std::sin(Pi / 3), R - (R + W) * std::cos(Pi / 3)}};
    EXPECT_NEAR(k.startPoint[0], ends[0][0], 1e-3);
    EXPECT_NEAR(k.startPoint[1], ends[0][1], 1e-3);
    EXPECT_NEAR(k.endPoint[0], ends[1][0], 1e-3);
    EXPECT_NEAR(k.endPoint[1], ends[1][1], 1e-3);
    double maxDev = 0;
    for (double s = 0; s <= k.length; s += 0.5) {
        double p[3];
        ASSERT_EQ(RoadPCCGetXYZ(road, k.id, s, p), 0);
        const double r = std::hypot(p[0], p[1] - R);
        const double want = s < La - 0.5 ? R - W : s > La + 0.5 ? R + W : r;
        maxDev = std::max(maxDev, std::fabs(r - want));
    }
    EXPECT_LT(maxDev, 0.01);
}

TEST_F(RoadPCCTest, RoadBoundaryOfASideWithOnlyARoadsideLaneFollowsTheCentreLine)
{
    const int lk = straightLink(50);
    const int ls = section(lk, 0, {3.5}, {3.5});
    tRoadLane rs{2, 2, RNI_Linear, ROAD_LANE_ROADSIDE, {0, 0, 0}, 0, nullptr};
    // Replace the left lane by a roadside lane: the left edge is then the centre line.
    const int left = laneOf(ls, ROAD_SIDE_LEFT);
    ASSERT_EQ(RoadSetLane(road, left, &rs), 0) << lastMsg();
    finish();
    ASSERT_EQ(RoadPCCCreate(road, ROAD_PCC_ROADBOUNDARY, 0), 0);
    int n = 0;
    Curves c = all(ROAD_PCC_ROADBOUNDARY, &n);
    ASSERT_EQ(n, 1);
    const tRoadPCC &k = *c[0];
    EXPECT_NEAR(k.length, 100, 1e-3);
    double p[3];
    ASSERT_EQ(RoadPCCGetXYZ(road, k.id, 25, p), 0);
    EXPECT_NEAR(p[0], 25, 1e-3);
    EXPECT_NEAR(p[1], 0, 1e-6);
    ASSERT_EQ(RoadPCCGetXYZ(road, k.id, 75, p), 0);
    EXPECT_NEAR(p[0], 25, 1e-3);
    EXPECT_NEAR(p[1], -3.5, 1e-6);
    // The centre-line stretch belongs to the right lane, the only drivable one.
    EXPECT_EQ(k.first->sourceId, laneOf(ls, ROAD_SIDE_RIGHT));
}

TEST_F(RoadPCCTest, LinesOfConsecutiveLaneSectionsJoinIntoOneCurve)
{
    const int lk = straightLink(100);
    section(lk, 0, {3.5}, {3.5});
    section(lk, 40, {3.5}, {3.5});
    finish();
    ASSERT_EQ(RoadPCCCreate(road, ROAD_PCC_CENTERLINE | ROAD_PCC_LANEBOUNDARY | ROAD_PCC_PATH, 0), 0);
    struct {
        int kind;
        int count; // curves after joining, each running the link's whole length
    } const cases[] = {{ROAD_PCC_CENTERLINE, 1}, {ROAD_PCC_LANEBOUNDARY, 4}, {ROAD_PCC_PATH, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind);
        int n = 0;
        Curves cs = all(c.kind, &n);
        ASSERT_EQ(n, c.count);
        for (int i = 0; i < n; i++) {
            const tRoadPCC &k = *cs[i];
            EXPECT_NEAR(k.length, 100, 1e-3);
            // Its pieces follow one another without a gap, both sections' sources in it.
            double sum = 0;
            bool from0 = false, from1 = false;
            for (const tRoadPCP *p = k.first; p; p = p == k.last ? nullptr : p->next) {
                EXPECT_NEAR(p->start, sum, 1e-9);
                EXPECT_EQ(*p->curve, k.id);
                sum += p->length;
                double q[3];
                ASSERT_EQ(RoadPCCGetXYZ(road, k.id, p->start + 0.5 * p->length, q), 0);
                const double x = q[0];
                (x < 40 ? from0 : from1) = true;
            }
            EXPECT_TRUE(from0 && from1);
            EXPECT_EQ(k.last->next, nullptr);
            EXPECT_EQ(k.nSuc, 0);
            EXPECT_EQ(k.nPre, 0);
            // The ends are the link's ends, in the direction of travel.
            EXPECT_NEAR(std::fabs(k.endPoint[0] - k.startPoint[0]), 100, 1e-3);
        }
    }
}

TEST_F(RoadPCCTest, BoundariesOfLinksThatOnlyTouchAreNotLinked)
{
    // Two links end to start at x 100 without a junction: no topology joins them.
    const int a = straightLink(100);
    section(a, 0, {3.5}, {3.5});
    const int b = straightLink(100, 0, 0, 100);
    section(b, 0, {3.5}, {3.5});
    finish();
    ASSERT_EQ(RoadPCCCreate(road, ROAD_PCC_LANEBOUNDARY, 0), 0);
    int n = 0;
    Curves cs = all(ROAD_PCC_LANEBOUNDARY, &n);
    ASSERT_EQ(n, 8);
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(cs[i]->nSuc, 0);
        EXPECT_EQ(cs[i]->nPre, 0);
        EXPECT_NEAR(cs[i]->length, 100, 1e-3);
    }
}

TEST_F(RoadPCCTest, CollectionsAndTheRebuildOfAKind)
{
    const int lk = straightLink(100);
    section(lk, 0, {3.5}, {3.5});
    finish();
    int n = 42;
    EXPECT_EQ(RoadPCCGetAllByType(road, ROAD_PCC_CENTERLINE, &n), nullptr);
    EXPECT_EQ(n, 42);
    ASSERT_EQ(RoadPCCCreate(road, ROAD_PCC_LANEBOUNDARY, 0), 0);
    EXPECT_EQ(RoadPCCGetAllByType(road, ROAD_PCC_CENTERLINE, &n), nullptr);
    EXPECT_EQ(n, 0);
    Curves b = all(ROAD_PCC_LANEBOUNDARY, &n);
    ASSERT_EQ(n, 4);
    const int firstIds[4] = {b[0]->id, b[1]->id, b[2]->id, b[3]->id};
    b.reset();
    // A rebuild replaces the kind's curves, the others stay.
    ASSERT_EQ(RoadPCCCreate(road, ROAD_PCC_CENTERLINE, 0), 0);
    ASSERT_EQ(RoadPCCCreate(road, ROAD_PCC_LANEBOUNDARY, 0), 0);
    Curves again = all(ROAD_PCC_LANEBOUNDARY, &n);
    EXPECT_EQ(n, 4);
    Curves every(RoadPCCGetAll(road, &n));
    EXPECT_EQ(n, 5);
    for (int id : firstIds) {
        const tRoadPCC *k = RoadPCCGet(road, id);
        // An id freed by the rebuild is either gone or taken by a new boundary.
        if (k) {
            EXPECT_EQ(k->kind, ROAD_PCC_LANEBOUNDARY);
        }
    }
    // In editor mode nothing is built.
    const int mode = road->Mode;
    road->Mode |= ROAD_MODE_EDIT;
    EXPECT_EQ(RoadPCCCreate(road, ROAD_PCC_PATH, 0), -1);
    road->Mode = mode;
}

// A circle of radius 50 as one link of two half turns with a centre marking on each half: the
// two chain into a ring, whose curve is closed (its own neighbour, its last piece leading into
// its first, its end its start) and lies on the circle.
TEST_F(RoadPCCTest, AMarkingRingGivesOneClosedCurveOnItsCircle)
{
    constexpr double R = 50;
    const int lk = link(0, 0, 0, 0);
    segment(lk, RST_TurnLeft, R, 180);
    segment(lk, RST_TurnLeft, R, 180);
    section(lk, 0, {3.5}, {3.5});
    finish();
    const int line = RoadGetLinkRefLineObjId(road, lk);
    int ids[2];
    for (int h = 0; h < 2; h++) {
        tRoadSensorObj rec{};
        tRoadSORoadMarking &m = rec.RoadMarking;
        m.s0 = h * Pi * R, m.s1 = (h + 1) * Pi * R, m.t = 0;
        m.param[0] = 0.12, m.param[1] = 0.001, m.param[2] = 3, m.param[3] = 6;
        m.latRef = ROAD_LATREF_REFLINE, m.lineType = 1, m.mode = LK_Offset, m.colour = 1;
        ids[h] = RoadAddSensorObject(road, line, ROAD_OT_ROADMARKING, &rec);
        ASSERT_GE(ids[h], 0) << lastMsg();
    }
    RoadSetInvalid(road);
    finish();
    ASSERT_EQ(RoadPCCCreate(road, ROAD_PCC_MARKING, 0), 0);
    int n = 0;
    Curves c = all(ROAD_PCC_MARKING, &n);
    ASSERT_EQ(n, 1);
    const tRoadPCC &k = *c[0];
    ASSERT_EQ(k.nSuc, 1);
    ASSERT_EQ(k.nPre, 1);
    EXPECT_EQ(k.suc[0], &k);
    EXPECT_EQ(k.pre[0], &k);
    EXPECT_EQ(k.last->next, k.first);
    EXPECT_EQ(k.first->prev, k.last);
    EXPECT_NEAR(k.length, 2 * Pi * R, 0.02);
    for (int j = 0; j < 2; j++) EXPECT_NEAR(k.startPoint[j], k.endPoint[j], 1e-3);
    bool both[2] = {false, false};
    for (const tRoadPCP *p = k.first; p; p = p == k.last ? nullptr : p->next)
        for (int h = 0; h < 2; h++) both[h] |= p->sourceId == ids[h];
    EXPECT_TRUE(both[0] && both[1]);
    for (double s = 0; s <= k.length; s += 0.5) {
        double p[3];
        ASSERT_EQ(RoadPCCGetXYZ(road, k.id, s, p), 0);
        EXPECT_NEAR(std::hypot(p[0], p[1] - R), R, 0.01) << s;
    }
}

} // namespace
