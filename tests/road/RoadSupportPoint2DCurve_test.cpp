// 2D support-point curves: Hermite pieces between points with directions and one spline
// through points without, points in one place merged, prescribed arc lengths kept or discarded,
// points on links placed through the link's line and refused beyond it, the foot-point search
// on a curve, lateral ranges of path curves, offset curvature, and the road-file table.
#include "tests/road/RoadRefLineStandIns.h"

#include "infofile/Info.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

class RoadSupportPoint2DCurveTest : public RoadRefLineTest {
  protected:
    int lineId = -1, segId = -1;
    // A global line at the origin heading along x with an absolute point list ending along
    // (dx, dy); its curve.
    tRoadSupportPoint2DCurvePriv *pointList(double dx = 1, double dy = 0)
    {
        lineId = standInAddGlobalLine(road, refLineAt(0, 0, 0));
        tRoadSegment pl{};
        pl.kind = RST_PointList;
        pl.p[0] = dx, pl.p[1] = dy, pl.p[2] = 1;
        segId = RoadAddSegment(road, lineId, &pl, -1);
        return seg(segId)->curve;
    }
    int add(double x, double y, double sCurve = ROAD_UNDEF)
    {
        const tRoadSupportPoint2D p{x, y, 0, 0, 0, 100, ROAD_UNDEF, sCurve};
        return RoadAddSupportPoint2D(road, segId, &p, -1, -1);
    }
};

TEST_F(RoadSupportPoint2DCurveTest, PiecesFollowThePointsAndTheirDirections)
{
    // Two points with directions: one Hermite piece measured to its arc length.
    tRoadSupportPoint2DCurvePriv *c = pointList(0, 1);
    ASSERT_GE(add(10, 10), 0);
    ASSERT_EQ(update(), 0) << allMsgs();
    ASSERT_EQ(roadSP2DCount(c), 2);
    const double L = roadSupportPoint2DCurveLength(c);
    EXPECT_GT(L, std::hypot(10, 10));
    EXPECT_LT(L, 10 * M_PI / 2 * 1.05);
    double xy[2], d[2];
    ASSERT_EQ(roadSupportPoint2DCurveS2XY(c, -1, L, xy, d), 0);
    EXPECT_NEAR(xy[0], 10, 1e-9);
    EXPECT_NEAR(xy[1], 10, 1e-9);
    EXPECT_NEAR(d[0], 0, 1e-9);
    EXPECT_NEAR(d[1], 1, 1e-9);
    // Sampled finely, the arc length of the piece is its parameter range.
    double len = 0, prev[2] = {0, 0};
    for (int i = 1; i <= 2000; i++) {
        ASSERT_GE(roadSupportPoint2DCurveS2XY(c, 0, L * i / 2000, xy, nullptr), 0);
        len += std::hypot(xy[0] - prev[0], xy[1] - prev[1]);
        prev[0] = xy[0], prev[1] = xy[1];
    }
    EXPECT_NEAR(len, L, 2e-3 * L);

    // Four points and only the end directions: one spline through all of them.
    c = pointList(1, 0);
    ASSERT_GE(add(10, 3), 0);
    ASSERT_GE(add(20, 0), 0);
    ASSERT_GE(add(30, -2), 0);
    ASSERT_EQ(update(), 0) << allMsgs();
    for (int k = 1; k < roadSP2DCount(c); k++) {
        const tRoadSupportPoint2DPriv *p = roadSP2DPoint(c, k), *q = roadSP2DPoint(c, k - 1);
        // Each piece ends where the next one starts, in position and direction.
        EXPECT_NEAR(roadCubicPolyCalc(q->xCoef, q->length), p->xCoef.a, 1e-9);
        EXPECT_NEAR(roadCubicPolyCalc(q->yCoef, q->length), p->yCoef.a, 1e-9);
        double dq[2], dp[2];
        roadSupportPoint2DGetSUV(q, q->length, dq);
        roadSupportPoint2DGetSUV(p, 0, dp);
        EXPECT_NEAR(dq[0], dp[0], 1e-6);
        EXPECT_NEAR(dq[1], dp[1], 1e-6);
    }
    EXPECT_NEAR(roadSP2DPoint(c, 3)->yCoef.a, -2, 1e-12);
    const double st[2] = {5, 1};
    ASSERT_GE(roadSupportPoint2DCurveST2XY(c, -1, st, xy, d), 0);
    double back[2] = {-1, 0};
    int dir = 1;
    ASSERT_GE(roadSupportPoint2DCurveXY2ST(c, -1, xy, back, nullptr, &dir), 0);
    EXPECT_NEAR(back[0], 5, 1e-5);
    EXPECT_NEAR(back[1], 1, 1e-5);
}

TEST_F(RoadSupportPoint2DCurveTest, PointsInOnePlaceAreMergedWithAWarning)
{
    tRoadSupportPoint2DCurvePriv *c = pointList();
    const int a = add(10, 0), b = add(10.004, 0);
    ASSERT_GE(add(20, 0), 0);
    ASSERT_EQ(update(), 0);
    EXPECT_EQ(roadSP2DCount(c), 3);
    EXPECT_TRUE(hasMsg("deleted - defined in the same place as support point")) << allMsgs();
    EXPECT_EQ(RoadGetObjectType(road, a), -1);
    EXPECT_EQ(RoadGetObjectType(road, b), ROAD_OT_SUPPORTPOINT2D);
    // A curve of two points keeps both.
    RoadClearMessageBuffer(road, 0xff);
    c = pointList();
    ASSERT_GE(add(0.004, 0), 0);
    update();
    EXPECT_EQ(roadSP2DCount(c), 2);
    EXPECT_FALSE(hasMsg("defined in the same place"));
}

TEST_F(RoadSupportPoint2DCurveTest, PrescribedArcLengthsAreKeptOrDiscarded)
{
    // 5 % longer than the chords: kept, the pieces stretched to them.
    tRoadSupportPoint2DCurvePriv *c = pointList();
    ASSERT_GE(add(10, 0, 10.5), 0);
    ASSERT_GE(add(20, 0, 21), 0);
    ASSERT_EQ(update(), 0) << allMsgs();
    EXPECT_TRUE(c->flags & ROAD_SP2D_PRESCRIBED);
    EXPECT_NEAR(roadSP2DPoint(c, 1)->s0, 10.5, 1e-12);
    EXPECT_NEAR(roadSupportPoint2DCurveLength(c), 21, 1e-12);
    double xy[2];
    ASSERT_GE(roadSupportPoint2DCurveS2XY(c, -1, 21, xy, nullptr), 0);
    EXPECT_NEAR(xy[0], 20, 1e-9);
    ASSERT_GE(roadSupportPoint2DCurveS2XY(c, -1, 10.5, xy, nullptr), 0);
    EXPECT_NEAR(xy[0], 10, 1e-9);
    // A total 2 m off: discarded with the warning, computed lengths and no prescribed ones.
    c = pointList();
    const int p1 = add(10, 0, 11), p2 = add(20, 0, 22);
    ASSERT_EQ(update(), 0);
    EXPECT_TRUE(hasMsg("discarded - s offset unsuitable for calculated overall length")) << allMsgs();
    EXPECT_FALSE(c->flags & ROAD_SP2D_PRESCRIBED);
    EXPECT_NEAR(roadSupportPoint2DCurveLength(c), 20, 1e-9);
    tRoadSupportPoint2D got{};
    ASSERT_EQ(RoadGetSupportPoint2D(road, p2, &got, nullptr), 0);
    EXPECT_EQ(got.sCurve, ROAD_UNDEF);
    // Some undefined among defined ones: discarded with the count.
    RoadClearMessageBuffer(road, 0xff);
    c = pointList();
    ASSERT_GE(add(10, 0, 10), 0);
    ASSERT_GE(add(20, 0), 0);
    ASSERT_EQ(update(), 0);
    EXPECT_TRUE(hasMsg("2 support points with undefined s offset")) << allMsgs();
    (void)p1;
}

TEST_F(RoadSupportPoint2DCurveTest, PointsOnALinkArePlacedThroughItsLine)
{
    const int link = standInAddLink(road, refLineAt(100, 0, 90));
    ASSERT_GE(straight(standInLinkLine(road, link), 40), 0);
    ASSERT_EQ(update(), 0);
    // A path line whose points depend on the link.
    const int pl = standInAddPathLine(road);
    ASSERT_GE(pl, 0);
    tRoadSegment ps{};
    ps.kind = RST_PointList;
    const int s = RoadAddSegment(road, pl, &ps, -1);
    ASSERT_GE(s, 0) << allMsgs();
    tRoadSupportPoint2D p{0, 0, 50, 0, 0, 100, ROAD_UNDEF, ROAD_UNDEF};
    EXPECT_EQ(RoadAddSupportPoint2D(road, s, &p, -1, link), -1);
    EXPECT_TRUE(hasMsg("Adding two-dimensional support point - offset 50 not in range [0.0..40] of reference object")) << allMsgs();
    p.s = 10, p.t = 2;
    const int a = RoadAddSupportPoint2D(road, s, &p, -1, link);
    ASSERT_GE(a, 0) << allMsgs();
    p.s = 30, p.t = -1, p.heading = 45;
    const int b = RoadAddSupportPoint2D(road, s, &p, -1, link);
    ASSERT_GE(b, 0);
    // Set beyond the line: -10 and the point as it was.
    tRoadSupportPoint2D far = p;
    far.s = 41;
    EXPECT_EQ(RoadSetSupportPoint2D(road, b, &far, link), ROAD_ERR_DEPENDENCY);
    tRoadSupportPoint2D got{};
    ASSERT_EQ(RoadGetSupportPoint2D(road, b, &got, nullptr), 0);
    EXPECT_EQ(got.s, 30);
    // Positions through the link's line (heading 90: t to the left is -x); a heading counts
    // from the line's direction, an undefined one gives no direction.
    const tRoadSupportPoint2DPriv *pa = static_cast<tRoadSupportPoint2DPriv *>(roadGetObjEntry(road, a)->Record);
    const tRoadSupportPoint2DPriv *pb = static_cast<tRoadSupportPoint2DPriv *>(roadGetObjEntry(road, b)->Record);
    double xy[2], d[2];
    ASSERT_EQ(roadSupportPoint2DGetGlobalPosition(road, pa, xy, d), 0);
    EXPECT_NEAR(xy[0], 98, 1e-9);
    EXPECT_NEAR(xy[1], 10, 1e-9);
    EXPECT_EQ(d[0], ROAD_UNDEF);
    ASSERT_EQ(roadSupportPoint2DGetGlobalPosition(road, pb, xy, d), 0);
    EXPECT_NEAR(xy[0], 101, 1e-9);
    EXPECT_NEAR(roadDir2Heading(d[0], d[1]), 135, 1e-9);
    // The point's height is the link's.
    standInLink(road, link)->g = 0.1;
    double z;
    ASSERT_EQ(roadSupportPoint2DCalcZ(road, pb, &z), 0);
    EXPECT_NEAR(z, 3, 1e-12);
    // The path curve holds two points; a point beyond its pieces' lateral range is not on it.
    ASSERT_EQ(update(), 0) << allMsgs();
    const tRoadSupportPoint2DCurvePriv *c = seg(s)->curve;
    EXPECT_TRUE(c->flags & ROAD_SP2D_PATH);
    const double off[2] = {95, 20};
    double st[2] = {-1, 0};
    int dir = 1;
    EXPECT_EQ(roadSupportPoint2DCurveXY2ST(c, -1, off, st, nullptr, &dir), -1);
    // Moving the link moves the points that depend on it.
    tRoadRefLine r = refLineAt(200, 0, 90);
    ASSERT_EQ(RoadSetRefLine(road, standInLinkLine(road, link), &r), 0);
    ASSERT_EQ(update(), 0) << allMsgs();
    double q[2];
    ASSERT_EQ(RoadRefLineS2XY(road, pl, 0, q), 0);
    EXPECT_NEAR(q[0], 198, 1e-9);
}

TEST_F(RoadSupportPoint2DCurveTest, QueriesOnPiecesAndPoints)
{
    tRoadSupportPoint2DCurvePriv *c = pointList();
    ASSERT_GE(add(10, 0), 0);
    const int last = add(20, 0);
    ASSERT_EQ(update(), 0);
    // The point whose piece holds the curve's length is the second to last.
    EXPECT_EQ(RoadSupportPoint2DCurveGetPointObjId(road, c->id, 20), roadSP2DPoint(c, 1)->id);
    EXPECT_EQ(RoadSupportPoint2DCurveGetPointObjId(road, c->id, 25), -1);
    EXPECT_TRUE(hasMsg("s not in curve range [0.0..20]")) << allMsgs();
    int *ids = nullptr;
    ASSERT_EQ(RoadSupportPoint2DCurveGetPointObjIds(road, c->id, &ids), 3);
    EXPECT_EQ(ids[2], last);
    free(ids);
    // A guess inside a piece resolves there; a point beside the first piece is found on it
    // when searching backward from the end.
    const double p[2] = {14, -3};
    double st[2] = {13, 0};
    int dir = 1;
    EXPECT_EQ(roadSupportPoint2DCurveXY2ST(c, 1, p, st, nullptr, &dir), 1);
    EXPECT_NEAR(st[0], 14, 1e-6);
    const double q[2] = {4, 2};
    st[0] = -1, dir = -1;
    EXPECT_EQ(roadSupportPoint2DCurveXY2ST(c, 1, q, st, nullptr, &dir), 0);
    EXPECT_EQ(dir, -1);
    EXPECT_NEAR(st[1], 2, 1e-6);
    // The curvature of a straight piece offset laterally has none.
    const double tc[4] = {2, 0.1, 0, 0};
    double kappa;
    EXPECT_EQ(roadSupportPoint2DGetCurvatureTOff(roadSP2DPoint(c, 0), 5, tc, 5, &kappa), -1);
    // A quarter turn offset by t to the left has the curvature 1 / (R - t).
    const int l = standInAddGlobalLine(road, refLineAt(0, 0, 0));
    ASSERT_GE(turn(l, RST_TurnLeft, 50, 90), 0);
    ASSERT_EQ(update(), 0);
    const tRoadSupportPoint2DPriv *arc = roadSP2DPoint(line(l)->firstSeg->curve, 3);
    const double t5[4] = {5, 0, 0, 0};
    ASSERT_EQ(roadSupportPoint2DGetCurvatureTOff(arc, 1, t5, 1, &kappa), 0);
    EXPECT_NEAR(kappa, 1.0 / 45, 2e-4);
}

// The foot point on one piece of a straight, an arc and a clothoid is the same from a start at
// the foot point (the warm start of a tracked point, ended before any Newton step), from one
// beside it and from mid-piece: the point where xy - P(u) is normal to P'(u), at the distance
// |t|, with the tangent there and the line's bend by hand; a point on the normal line through an
// end gives that end.
TEST_F(RoadSupportPoint2DCurveTest, FootPointOnAPieceFromAnyStart)
{
    const double R = 50, r1 = 1000, r2 = 100, angle = 20; // clothoid: 1/r1 to 1/r2 over angle
    const double clothLen = 2 * angle * M_PI / 180 / (1 / r1 + 1 / r2);
    struct tCase {
        const char *name;
        int kind;
        int piece;
        std::function<double(double)> kappa; // bend at s along the segment, by hand
    };
    const tCase cases[] = {
        {"straight", RST_Straight, 0, [](double) { return 0.0; }},
        {"arc", RST_TurnLeft, 3, [&](double) { return 1 / R; }},
        {"clothoid", RST_ClothLeft, 1, [&](double s) { return 1 / r1 + (1 / r2 - 1 / r1) * s / clothLen; }},
    };
    for (const tCase &c : cases) {
        const int l = standInAddGlobalLine(road, refLineAt(0, 0, 0));
        const int sg = c.kind == RST_Straight ? straight(l, 30)
                       : c.kind == RST_TurnLeft ? turn(l, c.kind, R, 90)
                                                : cloth(l, c.kind, r1, r2, angle);
        ASSERT_GE(sg, 0) << c.name;
        ASSERT_EQ(update(), 0) << allMsgs();
        const tRoadSupportPoint2DPriv *pc = roadSP2DPoint(seg(sg)->curve, c.piece);
        const double L = pc->length;
        for (double a : {0.02, 0.3, 0.5, 0.7, 0.98})
            for (double t : {-20.0, -3.0, -1e-3, 0.0, 2.5, 40.0}) { // 40: near the arc's centre
                double xy[2], d[2];
                roadSupportPoint2DCalc(pc, a * L, t, xy, d);
                double ref[2], st[2], dir[2], kappa;
                ASSERT_GT(roadSupportPoint2DXY2ST(pc, 50, 1e-8, nullptr, 0.5 * L, xy, ref), 0) << c.name;
                EXPECT_NEAR(ref[0], a * L, 1e-9) << c.name;
                EXPECT_NEAR(ref[1], t, 1e-9) << c.name;
                for (double u0 : {ref[0], ref[0] + 1e-6, ref[0] - 0.3, 0.5 * L}) {
                    const std::string where = std::string(c.name) + " a " + std::to_string(a) + " t " +
                                              std::to_string(t) + " u0 " + std::to_string(u0);
                    ASSERT_GT(roadSupportPoint2DXY2STFrame(pc, 10, 1e-5, nullptr, u0, xy, st, dir, &kappa), 0) << where;
                    EXPECT_NEAR(st[0], ref[0], 1e-9) << where;
                    EXPECT_NEAR(st[1], ref[1], 1e-9) << where;
                    double p[2], tan[2];
                    roadSupportPoint2DCalc(pc, st[0], 0, p, tan);
                    EXPECT_NEAR((xy[0] - p[0]) * tan[0] + (xy[1] - p[1]) * tan[1], 0, 1e-9) << where;
                    EXPECT_NEAR(std::hypot(xy[0] - p[0], xy[1] - p[1]), std::fabs(t), 1e-9) << where;
                    EXPECT_NEAR(dir[0], tan[0], 1e-9) << where;
                    EXPECT_NEAR(dir[1], tan[1], 1e-9) << where;
                    EXPECT_NEAR(kappa, c.kappa(pc->s0 + st[0]), 5e-5) << where;
                }
            }
        // On the normal lines through the ends, from starts inside the piece.
        for (int end = 0; end < 2; end++) {
            double xy[2], d[2], st[2];
            roadSupportPoint2DCalc(pc, end * L, 4, xy, d);
            for (double u0 : {0.1 * L, 0.5 * L, 0.9 * L}) {
                ASSERT_GT(roadSupportPoint2DXY2ST(pc, 10, 1e-5, nullptr, u0, xy, st), 0) << c.name;
                EXPECT_NEAR(st[0], end * L, 1e-9) << c.name << " " << end << " " << u0;
                EXPECT_NEAR(st[1], 4, 1e-9) << c.name;
            }
        }
    }
}

TEST_F(RoadSupportPoint2DCurveTest, TheRoadFileTableRoundTrips)
{
    tRoadSupportPoint2DCurvePriv *c = pointList();
    ASSERT_GE(add(10, 1.25), 0);
    ASSERT_GE(add(20, -0.5, 20.5), 0);
    ASSERT_EQ(update(), 0);
    tInfo *inf = InfoNew();
    ASSERT_EQ(roadWriteSupportPoint2DCurve(road, inf, "Road.Link.0.Seg.1.Curve", c), 0);
    const char *txt = nullptr;
    ASSERT_EQ(InfoGetStr(&txt, inf, "Road.Link.0.Seg.1.Curve.ID"), 0);
    EXPECT_EQ(std::stoi(txt), c->id);
    // Read onto another curve: the rows with ids in use are skipped with a warning; without
    // ids clashing every point arrives with its values.
    const tRoadSupportPoint2DCurvePriv *other = pointList();
    int id = other->id;
    ASSERT_EQ(roadReadSupportPoint2DCurve(road, inf, "Road.Link.0.Seg.1.Curve", &id), 0);
    EXPECT_TRUE(hasMsg("Reading two-dimensional support point curve - row 0 of table "
                       "'Road.Link.0.Seg.1.Curve.Points' ignored")) << allMsgs();
    EXPECT_EQ(roadSP2DCount(other), 1);
    tRoadInst *copy = RoadNew();
    standInsServices();
    const int cl = standInAddGlobalLine(copy, refLineAt(0, 0, 0));
    tRoadSegment pl{};
    pl.kind = RST_PointList;
    pl.p[0] = 1, pl.p[2] = 1;
    const int cs = RoadAddSegment(copy, cl, &pl, -1);
    const tRoadSegmentPriv *sp = static_cast<tRoadSegmentPriv *>(roadGetObjEntry(copy, cs)->Record);
    id = sp->curve->id;
    const int firstId = roadSP2DPoint(sp->curve, 0)->id;
    RoadDeleteSupportPoint2D(copy, firstId);
    ASSERT_EQ(roadReadSupportPoint2DCurve(copy, inf, "Road.Link.0.Seg.1.Curve", &id), 0);
    ASSERT_EQ(roadSP2DCount(sp->curve), 3);
    for (int k = 0; k < 3; k++) {
        const tRoadSupportPoint2DPriv *a = roadSP2DPoint(c, k), *b = roadSP2DPoint(sp->curve, k);
        EXPECT_EQ(a->id, b->id);
        EXPECT_EQ(a->x, b->x);
        EXPECT_EQ(a->y, b->y);
        EXPECT_EQ(a->sCurve, b->sCurve);
        EXPECT_EQ(a->heading, b->heading);
    }
    RoadDelete(copy);
    // A missing table.
    EXPECT_EQ(roadReadSupportPoint2DCurve(road, inf, "Road.Link.9", &id), -32);
    InfoDelete(inf);
}

} // namespace
