// Road evaluation on custom paths, against the hand: a straight and a circular custom path laid
// over a plane link z = 10 + 0.05 x + 0.02 y; positions from s/t and from x/y, the frame with the
// plane's slopes along and across the curve, the curvature, the range check and the refusals.
#include "road/eval/RoadEval.h"

#include "road/network/RoadCustomPath.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadSupportPoint1D.h"
#include "road/geometry/RoadSupportPoint2D.h"
#include "tests/road/RoadEvalFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;
// The lowest point of the circle is (100, 0), on the link's reference line. The arc spans 20
// degrees to either side of it, so it stays below y = 2.5, well inside the 10 m lanes.
constexpr double R = 40, Cx = 100, Cy = 40; // the arc path's circle

// Holds only while SetUp's profiles match it: elevation 10 to 20 over 200 m gives the 0.05 along
// x, and the constant cross slope gives the 0.02 along y. Change them together.
double planeZ(double x, double y) { return 10 + 0.05 * x + 0.02 * y; }

// Each test starts from one finished road with a wide sloping link and two custom paths on it. The
// expected values come from plane and circle geometry rather than from another query. Tests reach
// the paths through their object ids and the shared handle pce.
class RoadEvalPathCurveTest : public RoadEvalTest {
  protected:
    int lk = -1, line = -1, straight = -1, arc = -1;
    tRoadPathCurveEvalHdl pce = nullptr;

    // The handle was made on the fixture's road, so it goes before the base class tears down.
    void TearDown() override
    {
        RoadDeleteRoadPathCurveEval(pce);
        RoadEvalTest::TearDown();
    }
    // A custom path through the points (x, y, heading in degrees), with width profiles of 1 m.
    int customPath(const std::vector<std::array<double, 3>> &pts)
    {
        tRoadCustomPath rec{0, 0, 0, 0};
        const int cp = RoadAddCustomPath(road, &rec);
        EXPECT_GE(cp, 0) << lastMsg();
        tRoadSegment pl{};
        pl.kind = RST_PointList;
        pl.p[2] = 1;
        const int seg = RoadAddSegment(road, RoadCustomPathGetRefLine(road, cp), &pl, -1);
        EXPECT_GE(seg, 0) << lastMsg();
        for (auto [x, y, heading] : pts) {
            const tRoadSupportPoint2D p{x, y, 0, 0, 0, 100, heading, ROAD_UNDEF};
            EXPECT_GE(RoadAddSupportPoint2D(road, seg, &p, -1, -1), 0) << lastMsg();
        }
        tRoadSupportPoint1DProfile prof{0};
        // Two linear support points of 1.0, at offset 0 from either end, hold the width at 1 m
        // over the whole length. This width bounds the lookup by x/y: a point farther to the side
        // is not found, which the refusal cases below rely on.
        for (int side : {0, 1}) {
            const int p = RoadAddSupportPoint1DProfile(road, cp, side, &prof);
            for (int ref : {RLR_Node0, RLR_Node1}) {
                tRoadSupportPoint1D pt{0, ref, 1.0, ROAD_UNSET_VALUE, 0, 0, ROAD_SP1D_LINEAR};
                EXPECT_GE(RoadAddSupportPoint1D(road, p, &pt, -1), 0) << lastMsg();
            }
        }
        return cp;
    }
    void SetUp() override
    {
        RoadEvalTest::SetUp();
        lk = link(0, 0, 10, 0);
        segment(lk, RST_Straight, 200);
        // The temporary array behind std::data lives until the end of this statement, so the
        // pointer must not be stored and used later.
        const int ls = RoadAddLaneSection(road, lk, std::data({tRoadLaneSection{0}}));
        tRoadLane wide{10, 10, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        RoadAddLane(road, ls, ROAD_SIDE_LEFT, &wide, -1);
        ASSERT_GE(RoadAddLane(road, ls, ROAD_SIDE_RIGHT, &wide, -1), 0) << lastMsg();
        // Offset 0 is counted from the named end, so the two nodes sit at s = 0 and s = 200.
        node(lk, ROAD_OT_ELEVATION, 0, 10, RLR_Node0, RNI_Linear);
        node(lk, ROAD_OT_ELEVATION, 0, 20, RLR_Node1, RNI_Linear);
        node(lk, ROAD_OT_SLOPE, 0, 0.02, RLR_Node0, RNI_Constant);
        // The three points are collinear, with steps of (50, 2.5), and this heading of about 2.86
        // degrees is that of their chord. A different heading would bend the path and break the
        // zero curvature expected of it.
        const double hs = std::atan2(5, 100) * 180 / Pi;
        straight = customPath({{20, -2, hs}, {70, 0.5, hs}, {120, 3, hs}});
        std::vector<std::array<double, 3>> pts;
        // Nine points in steps of 5 degrees. The heading is the counter-clockwise tangent a + 90:
        // at a = −90 the point is (100, 0) with heading 0.
        for (double a = -110; a <= -70 + 1e-9; a += 5)
            pts.push_back({Cx + R * std::cos(a * Pi / 180), Cy + R * std::sin(a * Pi / 180), a + 90});
        arc = customPath(pts);
        // The links, profiles and paths are added before this call, and the evaluation handle is
        // made after it.
        finish();
        pce = RoadNewRoadPathCurveEval(road, 1, "pce");
        ASSERT_NE(pce, nullptr);
    }
    // The frame of a result against the plane: the normal of (−0.05, −0.02, 1) and the slopes
    // along the horizontal direction d and across it.
    static void checkFrame(const tRoadPathCurveEvalRes &r, const double d[2])
    {
        // The height is compared at the result's own x and y, so this check does not depend on
        // which path was asked. The callers check x and y themselves.
        EXPECT_NEAR(r.xyz[2], planeZ(r.xyz[0], r.xyz[1]), 1e-6);
        const double k = 1 / std::sqrt(0.05 * 0.05 + 0.02 * 0.02 + 1);
        EXPECT_NEAR(r.nuv[0], -0.05 * k, 1e-6);
        EXPECT_NEAR(r.nuv[1], -0.02 * k, 1e-6);
        EXPECT_NEAR(r.nuv[2], k, 1e-6);
        // The plane's gradient (0.05, 0.02) projected on d and on its left normal (−d[1], d[0]); d
        // must have unit length. On the straight path d is about (0.99875, 0.04994), which gives
        // zs = 0.05094 and zt = 0.01748.
        const double zs = 0.05 * d[0] + 0.02 * d[1], zt = -0.05 * d[1] + 0.02 * d[0];
        const double ns = std::sqrt(1 + zs * zs), nt = std::sqrt(1 + zt * zt);
        // Both vectors are horizontal directions lifted onto the plane and then normalised. They
        // are not quite perpendicular, as their dot product is about zs · zt = 0.0009. A lateral
        // built as normal times forward, as the RoadPathGeoEval test expects, would therefore miss
        // the 1e-6 tolerance here.
        const double suv[3] = {d[0] / ns, d[1] / ns, zs / ns}, tuv[3] = {-d[1] / nt, d[0] / nt, zt / nt};
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(r.suv[i], suv[i], 1e-6) << i;
            EXPECT_NEAR(r.tuv[i], tuv[i], 1e-6) << i;
        }
        EXPECT_EQ(r.reserved, 0);
    }
};

TEST_F(RoadEvalPathCurveTest, StraightPathBothWaysAgainstTheHand)
{
    const double len = std::hypot(100, 5), u[2] = {100 / len, 5 / len};
    struct {
        double s, t;
    } const cases[] = {{0, 0}, {30, 1.0}, {57.3, -0.8}, {len, 0.4}};
    // The cases include both ends of the path and t = 1.0, exactly on the edge of the width, which
    // the lookup by x/y must still find.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "s " << c.s << " t " << c.t);
        // Start point plus s along u plus t along the left normal (−u[1], u[0]). For s = 30, t = 1
        // this is about (49.913, 0.497).
        const double x = 20 + c.s * u[0] - c.t * u[1], y = -2 + c.s * u[1] + c.t * u[0];
        tRoadPathCurveEvalRes r{};
        const tRoadPathCurveEvalIn bySt{c.s, c.t, 0, 0, 0, straight};
        ASSERT_EQ(RoadPathCurveEval(pce, "test", 0, &bySt, &r), 0) << (Errors.empty() ? "" : Errors.back());
        EXPECT_NEAR(r.xyz[0], x, 1e-6);
        EXPECT_NEAR(r.xyz[1], y, 1e-6);
        EXPECT_NEAR(r.CurveXY, 0, 1e-9);
        checkFrame(r, u);
        ASSERT_NE(r.Path, nullptr);
        EXPECT_EQ(r.Path->objId, straight);
        const tRoadPathCurveEvalIn byXy{0, 0, x, y, 0, straight};
        // A fresh result, so that nothing left from the s/t query can satisfy the checks.
        tRoadPathCurveEvalRes b{};
        ASSERT_EQ(RoadPathCurveEval(pce, "test", 1, &byXy, &b), 0);
        EXPECT_NEAR(b.s, c.s, 1e-6);
        EXPECT_NEAR(b.t, c.t, 1e-6);
        checkFrame(b, u);
    }
}

TEST_F(RoadEvalPathCurveTest, ArcPathGivesTheCircleCurvatureAndFoot)
{
    // The arc runs counter-clockwise from −110° to −70°: curvature +1/R, the centre to the left;
    // the points lie within the path's 1 m widths.
    for (double deg : {-105.0, -90.0, -77.5}) {
        SCOPED_TRACE(deg);
        const double a = deg * Pi / 180;
        // 0.7 m towards the centre is left of a counter-clockwise curve, hence t = +0.7. At −90
        // degrees the point is (100, 0.7) and its foot lies at s = 40 · 20° in radians = 13.96.
        const double x = Cx + (R - 0.7) * std::cos(a), y = Cy + (R - 0.7) * std::sin(a);
        const tRoadPathCurveEvalIn in{0, 0, x, y, 0, arc};
        tRoadPathCurveEvalRes r{};
        // Mode 2 takes its position from x and y too: s and t go in as 0 and come back as the
        // foot.
        ASSERT_EQ(RoadPathCurveEval(pce, "test", 2, &in, &r), 0) << (Errors.empty() ? "" : Errors.back());
        // The path is built from points 5 degrees apart, not from an arc segment, so s, t and the
        // curvature get wider tolerances than the position.
        EXPECT_NEAR(r.s, R * (deg + 110) * Pi / 180, 2e-3);
        EXPECT_NEAR(r.t, 0.7, 2e-3);
        // This is the curvature of the path's line, 0.025, not of the circle through the point,
        // 1/39.3 = 0.02545, which would fall outside the tolerance.
        EXPECT_NEAR(r.CurveXY, 1 / R, 2e-4);
        const double d[2] = {-std::sin(a), std::cos(a)};
        EXPECT_NEAR(r.xyz[0], x, 1e-9);
        EXPECT_NEAR(r.xyz[1], y, 1e-9);
        EXPECT_NEAR(r.xyz[2], planeZ(x, y), 1e-6);
        EXPECT_NEAR(r.suv[0] * d[1] - r.suv[1] * d[0], 0, 1e-4); // along the circle's tangent
        // The cross product above is also zero for a vector pointing backwards; the positive dot
        // product rules that out.
        EXPECT_GT(r.suv[0] * d[0] + r.suv[1] * d[1], 0);
        // Back from s/t to the same point.
        const tRoadPathCurveEvalIn back{r.s, r.t, 0, 0, 0, arc};
        tRoadPathCurveEvalRes b{};
        ASSERT_EQ(RoadPathCurveEval(pce, "test", 0, &back, &b), 0);
        // The round trip uses the path's own s and t, so its deviation from the true circle
        // cancels and the tight tolerance holds.
        EXPECT_NEAR(b.xyz[0], x, 1e-6);
        EXPECT_NEAR(b.xyz[1], y, 1e-6);
    }
}

// The custom path's own reference line answers the line query as the path does: by s/t and by
// x/y the point of the straight path, the plane's normal and slopes along and across it, the
// path's widths of 1 m a side; on the arc its curvature.
TEST_F(RoadEvalPathCurveTest, TheLineQueryOnAPathsOwnLine)
{
    const int flags = ROAD_EVAL_NORMAL | ROAD_EVAL_TANGENT | ROAD_EVAL_LATERAL | ROAD_EVAL_DZDS | ROAD_EVAL_DZDT |
                      ROAD_EVAL_CURVXY | ROAD_EVAL_WIDTH;
    tRoadEvalHdl h = handle(1, flags);
    const double len = std::hypot(100, 5), u[2] = {100 / len, 5 / len};
    // The query wants the id of the reference line, not of the path. This local hides the
    // fixture's field of the same name.
    const int line = RoadCustomPathGetRefLine(road, straight);
    const double k = 1 / std::sqrt(0.05 * 0.05 + 0.02 * 0.02 + 1);
    const double zs = 0.05 * u[0] + 0.02 * u[1], zt = -0.05 * u[1] + 0.02 * u[0];
    for (const auto [s, t] : {std::array<double, 2>{12, 0.5}, {57.3, -0.8}, {90, 0}})
        for (int stMode : {1, 0}) {
            SCOPED_TRACE(testing::Message() << "s " << s << " t " << t << " st mode " << stMode);
            const double x = 20 + s * u[0] - t * u[1], y = -2 + s * u[1] + t * u[0];
            const tRoadObjGeoEvalIn in{line, stMode, s, t, x, y, 0};
            tRoadObjGeoEvalRes r{};
            ASSERT_EQ(RoadRefLineGeoEval(h, "test", &in, &r), 0) << (Errors.empty() ? "" : Errors.back());
            EXPECT_NEAR(r.xyz[0], x, 1e-6);
            EXPECT_NEAR(r.xyz[1], y, 1e-6);
            EXPECT_NEAR(r.xyz[2], planeZ(x, y), 1e-6);
            EXPECT_NEAR(r.s, s, 1e-6);
            EXPECT_NEAR(r.t, t, 1e-6);
            EXPECT_NEAR(r.nuv[0], -0.05 * k, 1e-6);
            EXPECT_NEAR(r.nuv[1], -0.02 * k, 1e-6);
            EXPECT_NEAR(r.nuv[2], k, 1e-6);
            const double ns = std::sqrt(1 + zs * zs), nt = std::sqrt(1 + zt * zt);
            EXPECT_NEAR(r.suv[0], u[0] / ns, 1e-6);
            EXPECT_NEAR(r.suv[2], zs / ns, 1e-6);
            EXPECT_NEAR(r.tuv[0], -u[1] / nt, 1e-6);
            EXPECT_NEAR(r.tuv[2], zt / nt, 1e-6);
            // dzds is the rise per horizontal metre, 0.05094, while suv[2] is the same slope
            // divided by ns, 0.05087.
            EXPECT_NEAR(r.dzds, zs, 1e-6);
            EXPECT_NEAR(r.dzdt, zt, 1e-6);
            EXPECT_NEAR(r.CurveXY, 0, 1e-9);
            // The widths are counted from the path's line and stay 1 at t = 0.5 and t = −0.8,
            // unlike those of RoadPathGeoEval, which shrink and grow with t.
            EXPECT_NEAR(r.Width[0], 1, 1e-9);
            EXPECT_NEAR(r.Width[1], 1, 1e-9);
            EXPECT_EQ(r.onRoad, 1);
        }
    const double a = -90 * Pi / 180;
    const tRoadObjGeoEvalIn onArc{RoadCustomPathGetRefLine(road, arc), 0, 0, 0, Cx + R * std::cos(a), Cy + R * std::sin(a), 0};
    tRoadObjGeoEvalRes r{};
    ASSERT_EQ(RoadRefLineGeoEval(h, "test", &onArc, &r), 0);
    EXPECT_NEAR(r.s, R * 20 * Pi / 180, 2e-3);
    EXPECT_NEAR(r.CurveXY, 1 / R, 2e-4);
    // Beyond the path's width it is not found, and the result stays.
    const tRoadObjGeoEvalIn off{line, 0, 0, 0, 70, 5, 0};
    r.s = 77;
    EXPECT_EQ(RoadRefLineGeoEval(h, nullptr, &off, &r), -1);
    EXPECT_EQ(r.s, 77);
    EXPECT_TRUE(Errors.empty());
}

TEST_F(RoadEvalPathCurveTest, RangeAndKindAreCheckedAndFailuresKeepTheResult)
{
    const double len = RoadCustomPathGetLength(road, straight);
    tRoadPathCurveEvalRes r{};
    r.s = 1234;
    // An overshoot of 1e-10 is accepted as rounding, while −2e-9 in the table below is already
    // refused.
    const tRoadPathCurveEvalIn end{len + 1e-10, 0, 0, 0, 0, straight};
    EXPECT_EQ(RoadPathCurveEval(pce, "test", 0, &end, &r), 0);
    EXPECT_NEAR(r.s, len, 1e-9);
    struct {
        int mode;
        tRoadPathCurveEvalIn in;
        // %L stands for the path's length and %L1 for the length plus 1. A null text means that
        // some message must come, whatever its wording.
        const char *text; // the message, %d the path
    } const bad[] = {
        {0, {-2e-9, 0, 0, 0, 0, straight}, "given s coordinate (-0.000000) is out of range (0.0..%L)"},
        {0, {len + 1, 0, 0, 0, 0, straight}, "given s coordinate (%L1) is out of range (0.0..%L)"},
        {0, {1, 0, 0, 0, 0, lk}, "given path %d is not a custom path"},
        {1, {0, 0, 70, 5, 0, straight}, "position not found on custom path %d"}, // beyond its width
        {1, {0, 0, 500, 500, 0, straight}, nullptr}, // beyond the path, or off the road
    };
    char lenText[32], len1Text[32];
    // The same %f format as in the expected messages, which is also why −2e-9 appears there as
    // -0.000000.
    snprintf(lenText, sizeof lenText, "%f", len);
    snprintf(len1Text, sizeof len1Text, "%f", len + 1);
    for (const auto &c : bad) {
        SCOPED_TRACE(c.text ? c.text : "off");
        Errors.clear();
        tRoadPathCurveEvalRes keep{};
        keep.s = 77;
        EXPECT_EQ(RoadPathCurveEval(pce, "test", c.mode, &c.in, &keep), -1);
        EXPECT_EQ(keep.s, 77);
        ASSERT_FALSE(Errors.empty());
        if (c.text) {
            std::string want = std::string("test ") + c.text;
            // %L1 has to be replaced before %L: the shorter mark is its prefix and would match
            // first, leaving a stray 1 behind the length.
            if (auto p = want.find("%L1"); p != std::string::npos) want.replace(p, 3, len1Text);
            if (auto p = want.find("%L"); p != std::string::npos) want.replace(p, 2, lenText);
            if (auto p = want.find("%d"); p != std::string::npos) want.replace(p, 2, std::to_string(c.in.pathObjId));
            EXPECT_EQ(Errors.back(), want);
        }
        // Without a message text the same failure is silent.
        Errors.clear();
        EXPECT_EQ(RoadPathCurveEval(pce, nullptr, c.mode, &c.in, &keep), -1);
        EXPECT_TRUE(Errors.empty());
    }
    // Handle and road checks.
    const tRoadPathCurveEvalIn in{1, 0, 0, 0, 0, straight};
    Errors.clear();
    EXPECT_EQ(RoadPathCurveEval(nullptr, "x", 0, &in, &r), ROAD_ERR_NO_HANDLE);
    EXPECT_EQ(Errors.back(), "x invalid road path curve eval handle");
    EXPECT_EQ(RoadNewRoadPathCurveEval(nullptr, 1, "n"), nullptr);
    // Validity is looked up at the time of the query: the handle made earlier is refused while the
    // flag is 0 and works again, without being rebuilt, once it is restored.
    road->Valid = 0;
    EXPECT_EQ(RoadPathCurveEval(pce, "x", 0, &in, &r), ROAD_ERR_NOT_VALID);
    road->Valid = 1;
    EXPECT_EQ(RoadPathCurveEval(pce, "x", 0, &in, &r), 0);
}

} // namespace
