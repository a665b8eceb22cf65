// Segments by hand: circular arcs and clothoids end where geometry puts them and carry their
// points on the exact curve, clothoid parameters and cuts follow A² = R·l, left and right are
// mirror images, every refusal names its fault and leaves the road as it was, and the chain
// rules of Connect and point-list segments hold.
#include "tests/road/RoadRefLineStandIns.h"

#include "road/geometry/RoadSegment_Kinds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

const double Deg = M_PI / 180;

// Position in the frame of a start point (x0, y0) heading h0 [deg].
void toStartFrame(double x0, double y0, double h0, const double xy[2], double out[2])
{
    const double c = std::cos(h0 * Deg), s = std::sin(h0 * Deg), dx = xy[0] - x0, dy = xy[1] - y0;
    out[0] = c * dx + s * dy;
    out[1] = -s * dx + c * dy;
}

// The clothoid from curvature k1 to k2 over length L, integrated independently (Simpson): the
// point at arc length u in its start frame.
void clothoidAt(double k1, double k2, double L, double u, double out[2])
{
    const int n = 4000;
    const double h = u / n;
    auto phi = [&](double v) { return k1 * v + (k2 - k1) * v * v / (2 * L); };
    double sx = 0, sy = 0;
    for (int i = 0; i <= n; i++) {
        const double w = i == 0 || i == n ? 1 : (i % 2 ? 4 : 2);
        sx += w * std::cos(phi(i * h));
        sy += w * std::sin(phi(i * h));
    }
    out[0] = sx * h / 3;
    out[1] = sy * h / 3;
}

class RoadSegmentTest : public RoadRefLineTest {
  protected:
    // A global line at (x, y) heading h; its id.
    int global(double x = 0, double y = 0, double h = 0) { return standInAddGlobalLine(road, refLineAt(x, y, h)); }
    // End of a line in the frame of its start.
    void endInStartFrame(int lineId, double x0, double y0, double h0, double out[2])
    {
        double xy[2];
        ASSERT_EQ(RoadRefLineS2XY(road, lineId, line(lineId)->length, xy), 0);
        toStartFrame(x0, y0, h0, xy, out);
    }
};

TEST_F(RoadSegmentTest, ArcEndsAtRSinThetaAndROneMinusCosTheta)
{
    struct {
        int kind;
        double R, theta;
    } cases[] = {{RST_TurnLeft, 80, 50}, {RST_TurnRight, 80, 50}, {RST_TurnLeft, 12.5, 200}, {RST_TurnRight, 1000, 3}};
    for (const auto &c : cases) {
        const int l = global(10, 20, 30);
        ASSERT_GE(turn(l, c.kind, c.R, c.theta), 0);
        ASSERT_EQ(update(), 0) << allMsgs();
        const double th = c.theta * Deg, sg = c.kind == RST_TurnLeft ? 1 : -1;
        double e[2];
        endInStartFrame(l, 10, 20, 30, e);
        EXPECT_NEAR(e[0], c.R * std::sin(th), 1e-6);
        EXPECT_NEAR(e[1], sg * c.R * (1 - std::cos(th)), 1e-6);
        EXPECT_NEAR(line(l)->length, c.R * th, 1e-6);
        EXPECT_NEAR(RoadGetRefLineHeading(road, l, line(l)->length), std::fmod(30 + sg * c.theta + 360, 360), 1e-6);
        // The support points lie on the circle; between them the spline through the points
        // keeps within a millionth or two of the radius and close to the arc's curvature.
        const double cx = 10 - sg * c.R * std::sin(30 * Deg), cy = 20 + sg * c.R * std::cos(30 * Deg);
        for (int i = 0; i <= 50; i++) {
            const double s = line(l)->length * i / 50;
            double xy[2], kappa;
            ASSERT_EQ(RoadRefLineS2XY(road, l, s, xy), 0);
            EXPECT_NEAR(std::hypot(xy[0] - cx, xy[1] - cy), c.R, 3e-6 * c.R) << s;
            ASSERT_EQ(roadRefLineGetCurvature(road, line(l), s, &kappa), 0);
            EXPECT_NEAR(kappa, sg / c.R, 5e-3 / c.R) << s;
        }
        const tRoadSupportPoint2DCurvePriv *curve = line(l)->firstSeg->curve;
        for (int k = 0; k < roadSP2DCount(curve); k++) {
            const tRoadSupportPoint2DPriv *p = roadSP2DPoint(curve, k);
            EXPECT_NEAR(std::hypot(p->xCoef.a - cx, p->yCoef.a - cy), c.R, 1e-9 * c.R) << k;
        }
    }
}

TEST_F(RoadSegmentTest, TurnsAndClothoidsHaveAPointEveryTenDegrees)
{
    struct {
        int kind;
        double p0, p1, p2;
        int points;
    } cases[] = {{RST_TurnLeft, 10, 9, 0, 3},       {RST_TurnRight, 10, 25, 0, 4},
                 {RST_TurnLeft, 10, 90, 0, 11},     {RST_ClothLeft, 1000, 100, 15, 3},
                 {RST_ClothLeft, 1000, 100, 90, 10}, {RST_ClothRight, 1e6, 50, 360, 37}};
    for (const auto &c : cases) {
        const int l = global();
        const int s = c.kind <= RST_TurnRight ? turn(l, c.kind, c.p0, c.p1) : cloth(l, c.kind, c.p0, c.p1, c.p2);
        ASSERT_GE(s, 0) << allMsgs();
        ASSERT_EQ(update(), 0) << allMsgs();
        EXPECT_EQ(roadSP2DCount(seg(s)->curve), c.points) << c.kind << " " << c.p1;
    }
    // A 9 degree turn of radius 10: points at 0, 4.5 and 9 degrees, a quarter and half of pi
    // metres along.
    const int l = global();
    const int s = turn(l, RST_TurnLeft, 10, 9);
    ASSERT_EQ(update(), 0);
    const tRoadSupportPoint2DCurvePriv *c = seg(s)->curve;
    EXPECT_NEAR(roadSP2DPoint(c, 1)->s0, M_PI / 4, 1e-12);
    EXPECT_NEAR(roadSP2DPoint(c, 2)->s0, M_PI / 2, 1e-12);
    EXPECT_NEAR(RoadGetRefLineHeading(road, l, M_PI / 2), 9, 1e-9);
}

TEST_F(RoadSegmentTest, ClothoidParametersEndAndPointsFollowTheFresnelIntegrals)
{
    struct {
        int kind;
        double R1, R2, theta;
    } cases[] = {{RST_ClothLeft, 1000, 100, 20},
                 {RST_ClothLeft, 100, 1000, 20},
                 {RST_ClothRight, 300, 60, 35},
                 {RST_ClothRight, 1e8, 250, 12}};
    for (const auto &c : cases) {
        const int l = global(-40, 15, 120);
        const int s = cloth(l, c.kind, c.R1, c.R2, c.theta);
        ASSERT_GE(s, 0) << allMsgs();
        ASSERT_EQ(update(), 0) << allMsgs();
        const double *p = seg(s)->params;
        const double A = p[3], l1 = p[4], l2 = p[5];
        EXPECT_NEAR(A * A, c.R1 * l1, 1e-9 * A * A);
        EXPECT_NEAR(A * A, c.R2 * l2, 1e-9 * A * A);
        EXPECT_NEAR(std::fabs(l2 * l2 - l1 * l1) / (2 * A * A), c.theta * Deg, 1e-12);
        const double L = std::fabs(l2 - l1), sg = c.kind == RST_ClothLeft ? 1 : -1;
        EXPECT_NEAR(line(l)->length, L, 1e-9);
        // End and every support point where the integrated clothoid puts them.
        double e[2], want[2];
        endInStartFrame(l, -40, 15, 120, e);
        clothoidAt(sg / c.R1, sg / c.R2, L, L, want);
        EXPECT_NEAR(e[0], want[0], 1e-6);
        EXPECT_NEAR(e[1], want[1], 1e-6);
        const tRoadSupportPoint2DCurvePriv *curve = seg(s)->curve;
        for (int k = 0; k < roadSP2DCount(curve); k++) {
            const tRoadSupportPoint2DPriv *pt = roadSP2DPoint(curve, k);
            double xy[2] = {pt->xCoef.a, pt->yCoef.a}, f[2];
            toStartFrame(-40, 15, 120, xy, f);
            clothoidAt(sg / c.R1, sg / c.R2, L, pt->s0, want);
            EXPECT_NEAR(f[0], want[0], 1e-6) << k;
            EXPECT_NEAR(f[1], want[1], 1e-6) << k;
        }
        // Between the points (one spline through them, a piece per 10 degrees) the curve
        // keeps close to the clothoid: its distance from the clothoid's nearest point.
        double worst = 0;
        for (int i = 1; i < 40; i++) {
            const double u = L * (i + 0.5) / 41;
            double xy[2], f[2];
            ASSERT_EQ(RoadRefLineS2XY(road, l, u, xy), 0);
            toStartFrame(-40, 15, 120, xy, f);
            double v = u;
            for (int it = 0; it < 4; it++) {
                clothoidAt(sg / c.R1, sg / c.R2, L, v, want);
                const double phi = sg / c.R1 * v + (sg / c.R2 - sg / c.R1) * v * v / (2 * L);
                v += (f[0] - want[0]) * std::cos(phi) + (f[1] - want[1]) * std::sin(phi);
            }
            clothoidAt(sg / c.R1, sg / c.R2, L, v, want);
            worst = std::max(worst, std::hypot(f[0] - want[0], f[1] - want[1]));
        }
        EXPECT_LT(worst, 1e-3);
        EXPECT_NEAR(RoadGetRefLineHeading(road, l, L), std::fmod(120 + sg * c.theta + 360, 360), 1e-6);
    }
}

TEST_F(RoadSegmentTest, ClothLeftAndClothRightEndMirrorSymmetric)
{
    const int a = global(5, -3, 70), b = global(5, -3, 70);
    ASSERT_GE(cloth(a, RST_ClothLeft, 1000, 100, 20), 0);
    ASSERT_GE(cloth(b, RST_ClothRight, 1000, 100, 20), 0);
    ASSERT_EQ(update(), 0);
    double ea[2], eb[2];
    endInStartFrame(a, 5, -3, 70, ea);
    endInStartFrame(b, 5, -3, 70, eb);
    EXPECT_GT(ea[1], 1);
    EXPECT_NEAR(ea[0], eb[0], 1e-9);
    EXPECT_NEAR(ea[1], -eb[1], 1e-9);
    const double ha = RoadGetRefLineHeading(road, a, line(a)->length), hb = RoadGetRefLineHeading(road, b, line(b)->length);
    EXPECT_NEAR(ha - hb, 40, 1e-9);
}

TEST_F(RoadSegmentTest, CuttingTheFrontOfAClothoidKeepsAAndItsCourse)
{
    const int a = global();
    const int s = cloth(a, RST_ClothLeft, 1000, 100, 20);
    ASSERT_EQ(update(), 0);
    double before[6];
    for (int i = 0; i < 6; i++) before[i] = seg(s)->params[i];
    // The parameters of the cut.
    double p[6];
    ASSERT_EQ(segmentClothGetParams(nullptr, nullptr, before[0], before[1], before[2], 10, 0, p), 0);
    EXPECT_DOUBLE_EQ(p[3], before[3]);
    EXPECT_NEAR(p[4], before[4] + 10, 1e-9);
    EXPECT_NEAR(p[0], p[3] * p[3] / p[4], 1e-9);
    EXPECT_LT(p[0], before[0]);
    EXPECT_DOUBLE_EQ(p[1], before[1]);
    EXPECT_NEAR(p[2] * Deg, (p[5] * p[5] - p[4] * p[4]) / (2 * p[3] * p[3]), 1e-12);
    // The cut clothoid laid from the exact clothoid's point 10 m along, with its heading there,
    // ends where the whole one ends and runs along its course.
    const double k1 = 1 / before[0], k2 = 1 / before[1], L = before[5] - before[4];
    double xy[2];
    clothoidAt(k1, k2, L, 10, xy);
    const int b = global(xy[0], xy[1], (k1 * 10 + (k2 - k1) * 100 / (2 * L)) / Deg);
    ASSERT_GE(cloth(b, RST_ClothLeft, p[0], p[1], p[2]), 0);
    ASSERT_EQ(update(), 0);
    EXPECT_NEAR(line(b)->length, line(a)->length - 10, 1e-9);
    double ea[2], eb[2];
    ASSERT_EQ(RoadRefLineS2XY(road, a, line(a)->length, ea), 0);
    ASSERT_EQ(RoadRefLineS2XY(road, b, line(b)->length, eb), 0);
    EXPECT_NEAR(ea[0], eb[0], 1e-6);
    EXPECT_NEAR(ea[1], eb[1], 1e-6);
    EXPECT_NEAR(RoadGetRefLineHeading(road, a, line(a)->length), RoadGetRefLineHeading(road, b, line(b)->length), 1e-9);
    for (int i = 0; i <= 20; i++) {
        const double u = line(b)->length * i / 20;
        double pb[2], st[2] = {u + 10, 0};
        ASSERT_EQ(RoadRefLineS2XY(road, b, u, pb), 0);
        ASSERT_EQ(RoadGetReflineST(road, a, -2, pb, st), 0);
        EXPECT_LT(std::fabs(st[1]), 2e-3) << u;
        EXPECT_NEAR(st[0], u + 10, 2e-2) << u;
    }
    // The segment's own cut does the same.
    ASSERT_EQ(roadSegmentCutAtFront(road, seg(s), 10), 0);
    for (int i = 0; i < 6; i++) EXPECT_NEAR(seg(s)->params[i], p[i], 1e-12) << i;
    // Cut at the end: the end radius rises towards A²/l2 with l2 shorter by 10.
    ASSERT_EQ(segmentClothGetParams(nullptr, nullptr, before[0], before[1], before[2], 10, 1, p), 0);
    EXPECT_NEAR(p[5], before[5] - 10, 1e-9);
    EXPECT_NEAR(p[1], p[3] * p[3] / p[5], 1e-9);
}

TEST_F(RoadSegmentTest, BadParametersAreRefusedWithTheirMessagesAndTheRoadUnchanged)
{
    const int l = global();
    ASSERT_GE(straight(l, 10), 0);
    ASSERT_EQ(update(), 0);
    struct {
        int kind;
        double p0, p1, p2;
        std::vector<std::string> texts;
    } cases[] = {
        {RST_Straight, 0, 0, 0, {"invalid length '0'"}},
        {RST_Straight, -5, 0, 0, {"invalid length '-5'"}},
        {RST_TurnLeft, -5, 30, 0, {"invalid radius '-5'"}},
        {RST_TurnRight, 0, -2, 0, {"invalid radius '0'", "invalid angle '-2'"}},
        {RST_ClothLeft, 0, 100, 20, {"invalid start radius '0', valid range [0.."}},
        {RST_ClothRight, 100, -1, 20, {"invalid end radius '-1', valid range [0.."}},
        {RST_ClothLeft, 200, 200, 20, {"same start and end radius is not allowed"}},
        {RST_ClothLeft, 200, 200, 0, {"invalid angle '0'", "same start and end radius is not allowed"}},
        {RST_ClothLeft, 1000, 100, -3, {"invalid angle '-3'"}},
        {RST_ClothLeft, 1e6, 10, 1500, {"invalid clothoid definition R/A="}},
        {RST_Polynom, 1, 1, 1, {"Adding segment of type 'Polynom' to reference line <ref=" , "unsupported segment type '5'"}},
        {RST_PointList, 0, 0, 1, {"invalid end direction vector 0 0"}},
    };
    for (const auto &c : cases) {
        RoadClearMessageBuffer(road, 0xff);
        const int nObj = road->Obj.nObj, nSeg = line(l)->segCount;
        const double len = line(l)->length;
        tRoadSegment r{};
        r.kind = c.kind;
        r.p[0] = c.p0, r.p[1] = c.p1, r.p[2] = c.p2;
        EXPECT_EQ(RoadAddSegment(road, l, &r, -1), -1) << c.kind;
        for (const std::string &t : c.texts) EXPECT_TRUE(hasMsg(t)) << t << "\n" << allMsgs();
        EXPECT_EQ(road->Msg[0].Code, ROAD_ERR_PARENT) << allMsgs();
        EXPECT_EQ(road->Obj.nObj, nObj);
        EXPECT_EQ(line(l)->segCount, nSeg);
        ASSERT_EQ(update(), 0);
        EXPECT_EQ(line(l)->length, len);
    }
    // A clothoid radius beyond 2^256 is taken at 2^256 with a warning.
    RoadClearMessageBuffer(road, 0xff);
    const int s = cloth(l, RST_ClothLeft, 1e80, 100, 10);
    ASSERT_GE(s, 0);
    EXPECT_TRUE(hasMsg("invalid start radius '1e+80', changed to 1.15792089237316e+77")) << allMsgs();
    EXPECT_EQ(seg(s)->params[0], ROAD_CLOTH_RMAX);
    // Setting a segment to Polynom or to an unknown kind leaves it alone.
    const int first = RoadRefLineGetFirstSegment(road, l);
    tRoadSegment bad{};
    bad.kind = RST_Polynom;
    EXPECT_EQ(RoadSetSegment(road, first, &bad), ROAD_ERR_PARENT);
    bad.kind = 9;
    EXPECT_EQ(RoadSetSegment(road, first, &bad), ROAD_ERR_PARENT);
    // Setting bad parameters is refused the same way.
    tRoadSegment neg{};
    neg.kind = RST_Straight;
    neg.p[0] = -1;
    EXPECT_EQ(RoadSetSegment(road, first, &neg), ROAD_ERR_PARENT);
    EXPECT_TRUE(hasMsg("Setting segment " + std::to_string(first) + " of type 'Straight' - invalid length '-1'")) << allMsgs();
    tRoadSegment far{};
    far.kind = RST_ClothRight;
    far.p[0] = 1e6, far.p[1] = 10, far.p[2] = 1500;
    EXPECT_EQ(RoadSetSegment(road, first, &far), ROAD_ERR_PARENT);
    tRoadSegment got{};
    ASSERT_EQ(RoadGetSegment(road, first, &got), 0);
    EXPECT_EQ(got.kind, RST_Straight);
    EXPECT_EQ(got.p[0], 10);
}

TEST_F(RoadSegmentTest, FileSegmentsWithoutTheirFileAreRefused)
{
    const int link = standInAddLink(road, refLineAt(0, 0, 0));
    const int l = standInLinkLine(road, link), g = global();
    ASSERT_GE(straight(l, 20), 0);
    ASSERT_GE(straight(g, 20), 0);
    ASSERT_EQ(update(), 0) << allMsgs();
    const int nObj = road->Obj.nObj;
    tRoadSegment f{};
    f.kind = RST_File;
    char name[] = "Data/Road/route.txt";
    f.fileName = name;
    EXPECT_EQ(RoadAddSegment(road, l, &f, -1), -1);
    EXPECT_TRUE(hasMsg("segment - failed to use external file 'Data/Road/route.txt'")) << allMsgs();
    EXPECT_EQ(road->Obj.nObj, nObj);
    EXPECT_FALSE(line(l)->flags & ROAD_RL_HASFILE);
    EXPECT_EQ(RoadAddSegment(road, g, &f, -1), -1);
    EXPECT_TRUE(hasMsg("file segments can only be used to build up link reference lines")) << allMsgs();
    f.fileName = nullptr;
    EXPECT_EQ(RoadAddSegment(road, l, &f, -1), -1);
    EXPECT_TRUE(hasMsg("no file defined"));
    EXPECT_EQ(road->Obj.nObj, nObj);
}

TEST_F(RoadSegmentTest, ConnectSegmentsJoinTheChainToTheEndNode)
{
    // A terminating Connect closes the line onto its end node, the segments added later go
    // before it, and it is the only Connect.
    tRoadRefLine r = refLineAt(0, 0, 0);
    r.end[0] = 100, r.end[1] = 30, r.endHeading = 45;
    const int l = RoadAddRefLine(road, -1, &r);
    tRoadSegment con{};
    con.kind = RST_Connect;
    con.p[5] = -99999;
    const int c = RoadAddSegment(road, l, &con, -1);
    ASSERT_GE(c, 0);
    EXPECT_EQ(seg(c)->params[5], 1);
    EXPECT_TRUE(roadSegmentIsTerminatator(seg(c)));
    const int s = straight(l, 10);
    EXPECT_EQ(line(l)->firstSeg, seg(s));
    EXPECT_EQ(line(l)->lastSeg, seg(c));
    EXPECT_EQ(RoadAddSegment(road, l, &con, -1), -1);
    EXPECT_TRUE(hasMsg("refline already contains a segment of type RST_Connect"));
    roadUpdate(road, 20); // a global line without profile: only its heights are missing
    double xy[2], d[2];
    const double st[2] = {line(l)->length, 0};
    ASSERT_EQ(RoadRefLineST2XY(road, l, st, xy, d, 0), 0);
    EXPECT_NEAR(xy[0], 100, 1e-9);
    EXPECT_NEAR(xy[1], 30, 1e-9);
    EXPECT_NEAR(roadDir2Heading(d[0], d[1]), 45, 1e-6);

    // A Connect followed by a straight and a turn ends where those, turned, land on the end
    // node with its heading.
    tRoadRefLine r2 = refLineAt(0, 0, 0);
    r2.end[0] = 200, r2.end[1] = 80, r2.endHeading = 100;
    const int l2 = standInAddGlobalLine(road, r2);
    con.p[5] = 0;
    ASSERT_GE(RoadAddSegment(road, l2, &con, -1), 0);
    ASSERT_GE(straight(l2, 10), 0);
    ASSERT_GE(turn(l2, RST_TurnLeft, 30, 40), 0);
    ASSERT_EQ(update(), 0) << allMsgs();
    const double st2[2] = {line(l2)->length, 0};
    ASSERT_EQ(RoadRefLineST2XY(road, l2, st2, xy, d, 0), 0);
    EXPECT_NEAR(xy[0], 200, 1e-6);
    EXPECT_NEAR(xy[1], 80, 1e-6);
    EXPECT_NEAR(roadDir2Heading(d[0], d[1]), 100, 1e-6);
    const tRoadSegmentPriv *last = line(l2)->lastSeg;
    EXPECT_NEAR(last->length, 30 * 40 * Deg, 1e-9);
    EXPECT_NEAR(last->prev->length, 10, 1e-9);
}

TEST_F(RoadSegmentTest, PointListsTakeTheirEndDirectionAndCoordinateMode)
{
    // A relative point list: its points move with the segment's start.
    const int l = global(50, 50, 0);
    ASSERT_GE(straight(l, 10), 0);
    tRoadSegment pl{};
    pl.kind = RST_PointList;
    pl.p[0] = 1, pl.p[1] = 0, pl.p[4] = 7;
    const int s = RoadAddSegment(road, l, &pl, -1);
    ASSERT_GE(s, 0);
    EXPECT_EQ(seg(s)->params[4], 5);
    tRoadSegment got{};
    ASSERT_EQ(RoadGetSegment(road, s, &got), 0);
    EXPECT_EQ(got.p[4], 0);
    const tRoadSupportPoint2D pts[] = {{10, 2, 0, 0, 0, 100, ROAD_UNDEF, ROAD_UNDEF},
                                       {20, 0, 0, 0, 0, 100, ROAD_UNDEF, ROAD_UNDEF}};
    for (const auto &p : pts) ASSERT_GE(RoadAddSupportPoint2D(road, s, &p, -1, s), 0) << allMsgs();
    ASSERT_EQ(update(), 0) << allMsgs();
    double xy[2];
    ASSERT_EQ(RoadRefLineS2XY(road, l, line(l)->length, xy), 0);
    EXPECT_NEAR(xy[0], 80, 1e-9);
    EXPECT_NEAR(xy[1], 50, 1e-9);
    EXPECT_NEAR(RoadGetRefLineHeading(road, l, line(l)->length), 0, 1e-9);
    // Lengthening the straight in front moves the list along.
    const int first = RoadRefLineGetFirstSegment(road, l);
    tRoadSegment st{};
    st.kind = RST_Straight;
    st.p[0] = 15;
    ASSERT_EQ(RoadSetSegment(road, first, &st), 0);
    ASSERT_EQ(update(), 0);
    ASSERT_EQ(RoadRefLineS2XY(road, l, line(l)->length, xy), 0);
    EXPECT_NEAR(xy[0], 85, 1e-9);
    // Turned absolute, the stored coordinates stay and now count from the origin.
    pl.p[2] = 1;
    ASSERT_EQ(RoadSetSegment(road, s, &pl), 0);
    const tRoadSupportPoint2DPriv *mid = roadSP2DPoint(seg(s)->curve, 1);
    EXPECT_EQ(mid->dependsOn, -1);
    EXPECT_EQ(mid->x, 10);
    // A path line accepts a point list without end direction, a link line does not.
    const int link = standInAddLink(road, refLineAt(0, 0, 0));
    tRoadSegment zero{};
    zero.kind = RST_PointList;
    EXPECT_EQ(RoadAddSegment(road, link, &zero, -1), -1);
    EXPECT_TRUE(hasMsg("invalid end direction vector 0 0"));
}

TEST_F(RoadSegmentTest, PointListCutsKeepTheRestInPlace)
{
    // Absolute points every 10 m on a straight course with prescribed arc lengths.
    auto pointList = [&](int l) {
        tRoadSegment pl{};
        pl.kind = RST_PointList;
        pl.p[0] = 1, pl.p[2] = 1;
        const int s = RoadAddSegment(road, l, &pl, -1);
        for (int i = 1; i <= 4; i++) {
            const tRoadSupportPoint2D p{10.0 * i, 0, 0, 0, 0, 100, ROAD_UNDEF, 10.0 * i};
            EXPECT_GE(RoadAddSupportPoint2D(road, s, &p, -1, -1), 0);
        }
        return s;
    };
    const int a = global(), b = global();
    const int sa = pointList(a), sb = pointList(b);
    ASSERT_EQ(update(), 0) << allMsgs();
    ASSERT_NEAR(line(a)->length, 40, 1e-9);
    // 15 m off the front: the point at 10 goes, the others keep their place and their
    // prescribed positions drop by 15; from the new start the line runs on as before.
    ASSERT_EQ(roadSegmentCutAtFront(road, seg(sa), 15), 0);
    const tRoadSupportPoint2DCurvePriv *c = seg(sa)->curve;
    ASSERT_EQ(roadSP2DCount(c), 4);
    EXPECT_EQ(roadSP2DPoint(c, 1)->x, 20);
    EXPECT_EQ(roadSP2DPoint(c, 1)->sCurve, 5);
    tRoadRefLine r = refLineAt(15, 0, 0);
    ASSERT_EQ(RoadSetRefLine(road, a, &r), 0);
    ASSERT_EQ(update(), 0) << allMsgs();
    EXPECT_NEAR(line(a)->length, 25, 1e-9);
    double xy[2];
    ASSERT_EQ(RoadRefLineS2XY(road, a, 5, xy), 0);
    EXPECT_NEAR(xy[0], 20, 1e-9);
    // 10 m off the end, exactly at a point: that point is not doubled.
    ASSERT_EQ(roadSegmentCutAtEnd(road, seg(sb), 10), 0);
    c = seg(sb)->curve;
    ASSERT_EQ(roadSP2DCount(c), 4);
    EXPECT_NEAR(roadSP2DPoint(c, 3)->x, 30, 1e-9);
    EXPECT_NEAR(roadSP2DPoint(c, 2)->x, 20, 1e-9);
    EXPECT_EQ(roadSP2DPoint(c, 3)->sCurve, 30);
    roadUpdateSet(road, sb);
    ASSERT_EQ(update(), 0) << allMsgs();
    EXPECT_NEAR(line(b)->length, 30, 1e-9);
}

} // namespace
