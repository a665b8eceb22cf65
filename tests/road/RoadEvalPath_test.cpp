// Road evaluation along one path, against the hand: the lane paths of a left-turning arc link of
// radius 100 m (lane centres at ±1.75 m on circles of 101.75 m and 98.25 m) and a lane change
// on a straight link rising 0.04 along x whose connector path runs the cubic
// t(u) = −1.75 − 3.5 (3u² − 2u³) between the lane centres.
#include "road/eval/RoadEval.h"

#include "road/network/RoadConPath.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"
#include "road/core/RoadMemory.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/road/RoadEvalFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double R = 100, Angle = 60 * Pi / 180, Grade = 0.04;

class RoadEvalPathTest : public RoadEvalTest {
  protected:
    // The lane path of lane i of a side of a link's first lane section.
    int lanePathOf(int link, int side, int i = 0)
    {
        int *lanes = nullptr;
        const int n = RoadGetLaneObjIds(road, RoadGetLinkLSObjId(road, link, 0), side, &lanes);
        const int p = n > i ? RoadLaneGetLanePathObjId(road, lanes[i]) : -1;
        free(lanes);
        return p;
    }
    int lanes(int link, int nRight)
    {
        const int ls = RoadAddLaneSection(road, link, std::data({tRoadLaneSection{0}}));
        tRoadLane a{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        RoadAddLane(road, ls, ROAD_SIDE_LEFT, &a, -1);
        for (int i = 0; i < nRight; i++) RoadAddLane(road, ls, ROAD_SIDE_RIGHT, &a, -1);
        return ls;
    }
    // The point at reference s and t of the arc link from the origin heading east.
    static void arcXY(double sRef, double t, double xy[2])
    {
        const double phi = sRef / R;
        xy[0] = (R - t) * std::sin(phi), xy[1] = R - (R - t) * std::cos(phi);
    }
};

TEST_F(RoadEvalPathTest, ArcLanePathsBothWaysAgainstTheCircle)
{
    const int lk = link(0, 0, 5, 0);
    segment(lk, RST_TurnLeft, R, 60);
    lanes(lk, 1);
    finish();
    const double L = R * Angle;
    // The arc's line is a spline through support points: within 0.1 mm of the circle.
    const double Tol = 1e-4;
    ASSERT_NEAR(RoadGetLinkLength(road, lk), L, 1e-6);
    tRoadEvalHdl h = handle(1, ROAD_EVAL_ALL);
    // Without the curvature flag the same queries give curvature 0 and all else unchanged.
    tRoadEvalHdl flat = handle(1, 0x7ff & ~ROAD_EVAL_CURVXY);
    struct {
        int side;    // 1 right lane along s, 0 left lane against s
        double tLane; // its centre on the reference line
        int dir;
    } const lanesOf[] = {{1, -1.75, 1}, {0, 1.75, -1}};
    for (const auto &c : lanesOf) {
        const int path = lanePathOf(lk, c.side);
        ASSERT_GE(path, 0);
        const tRoadPath *rp = RoadGetRoadPathByObjId(road, path);
        ASSERT_NE(rp, nullptr);
        const double k = rp->lengthRef / rp->length; // reference s per path s
        EXPECT_NEAR(rp->lengthRef, L, 1e-6);
        const double radius = R - c.tLane;
        for (double s : {0.0, 0.3 * rp->length, 0.75 * rp->length})
            for (double t : {-0.6, 0.0, 1.2}) {
                SCOPED_TRACE(testing::Message() << "side " << c.side << " s " << s << " t " << t);
                const double sRef = c.dir > 0 ? s * k : L - s * k;
                double xy[2];
                arcXY(sRef, c.tLane + c.dir * t, xy);
                const tRoadPathGeoEvalIn bySt{s, t, 0, 0, 0, path, -1};
                tRoadPathGeoEvalRes r{};
                ASSERT_EQ(RoadPathGeoEval(h, "test", 0, &bySt, &r), 0);
                EXPECT_NEAR(r.xyz[0], xy[0], Tol);
                EXPECT_NEAR(r.xyz[1], xy[1], Tol);
                EXPECT_NEAR(r.xyz[2], 5, 1e-9);
                EXPECT_NEAR(r.s, s, 1e-9);
                EXPECT_NEAR(r.t, t, 1e-9);
                EXPECT_NEAR(r.tPathOff, c.dir * c.tLane, 1e-9);
                EXPECT_NEAR(r.dtRefds, 0, 1e-9);
                // The circle of the lane centre, turning left along s and right against it.
                // (1/R at the line, 1/(R − t) at the lane: 1.7e-4 apart on the right lane.)
                EXPECT_NEAR(r.CurveXY, c.dir / radius, 3e-5);
                tRoadPathGeoEvalRes q{};
                ASSERT_EQ(RoadPathGeoEval(flat, "test", 0, &bySt, &q), 0);
                EXPECT_EQ(q.CurveXY, 0);
                q.CurveXY = r.CurveXY;
                EXPECT_EQ(std::memcmp(&q, &r, sizeof q), 0);
                // Forward: the circle's tangent in the driving direction, rising with the grade
                // per metre along the lane's own circle.
                const double phi = sRef / R, d[2] = {c.dir * std::cos(phi), c.dir * std::sin(phi)};
                const double run = std::hypot(r.suv[0], r.suv[1]);
                EXPECT_NEAR(r.suv[0] / run, d[0], Tol);
                EXPECT_NEAR(r.suv[1] / run, d[1], Tol);
                EXPECT_NEAR(r.nuv[2], 1, 1e-12);
                // The lane's edges around the position, the link ends ahead and behind.
                EXPECT_NEAR(r.Width[0], std::max(1.75 - t, 0.0), 1e-6);
                EXPECT_NEAR(r.Width[1], std::max(1.75 + t, 0.0), 1e-6);
                EXPECT_NEAR(r.s2End, c.dir > 0 ? L - sRef : sRef, 1e-6);
                EXPECT_NEAR(r.s2Start, c.dir > 0 ? sRef : L - sRef, 1e-6);
                EXPECT_EQ(r.LinkObjId, lk);
                EXPECT_EQ(r.onJuncLink, 0);
                EXPECT_EQ(r.Path, rp);
                // Back from the point to the same path s and t.
                const tRoadPathGeoEvalIn byXy{0, 0, r.xyz[0], r.xyz[1], 6, path, -1};
                tRoadPathGeoEvalRes b{};
                ASSERT_EQ(RoadPathGeoEval(h, "test", 1, &byXy, &b), 0);
                EXPECT_NEAR(b.s, s, 1e-6);
                EXPECT_NEAR(b.t, t, 1e-6);
            }
    }
}

TEST_F(RoadEvalPathTest, ConnectorPathFollowsItsCubicAndHandsOverAtTheBranch)
{
    const int lk = link(0, 0, 0, 0);
    segment(lk, RST_Straight, 100);
    lanes(lk, 2);
    ASSERT_EQ(RoadBuilderUpdate(road), 0) << lastMsg();
    node(lk, ROAD_OT_ELEVATION, 0, 0, RLR_Node0, RNI_Linear);
    node(lk, ROAD_OT_ELEVATION, 0, Grade * 100, RLR_Node1, RNI_Linear);
    const int inner = lanePathOf(lk, 1, 0), outer = lanePathOf(lk, 1, 1);
    tRoadConPath rec{20, 30, 1.0, -1, -1, -1, -1, 0, 1, inner, outer, 0};
    const int cp = RoadAddConPath(road, lk, &rec);
    ASSERT_GE(cp, 0) << lastMsg();
    finish();
    tRoadEvalHdl h = handle(1, ROAD_EVAL_ALL);
    // The cubic from s 20 to 70 of the line.
    const auto tc = [](double u) { return -1.75 - 3.5 * (3 * u * u - 2 * u * u * u); };
    const auto dtc = [](double u) { return -3.5 * 6 * u * (1 - u) / 50; };
    const auto ddtc = [](double u) { return -3.5 * (6 - 12 * u) / 2500; };
    for (double s : {5.0, 12.5, 25.0, 41.0})
        for (double t : {0.0, 0.5}) {
            SCOPED_TRACE(testing::Message() << "s " << s << " t " << t);
            const double u = s / 50, a = std::atan(dtc(u));
            const tRoadPathGeoEvalIn in{s, t, 0, 0, 0, cp, -1};
            tRoadPathGeoEvalRes r{};
            ASSERT_EQ(RoadPathGeoEval(h, "test", 0, &in, &r), 0);
            EXPECT_NEAR(r.xyz[0], 20 + s, 1e-9);
            EXPECT_NEAR(r.xyz[1], tc(u) + t, 1e-9);
            EXPECT_NEAR(r.tPathOff, tc(u), 1e-9);
            EXPECT_NEAR(r.dtRefds, dtc(u), 1e-9);
            EXPECT_NEAR(r.xyz[2], Grade * (20 + s), 1e-9);
            // Forward: the path's heading a lifted onto the plane rising along x; lateral: the
            // normal (−Grade, 0, 1) crossed with it.
            const double f[3] = {std::cos(a), std::sin(a), Grade * std::cos(a)};
            const double l[3] = {-f[1], f[0] + Grade * f[2], -Grade * f[1]};
            const double nf = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
            const double nl = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
            for (int i = 0; i < 3; i++) {
                EXPECT_NEAR(r.suv[i], f[i] / nf, 1e-9) << i;
                EXPECT_NEAR(r.tuv[i], l[i] / nl, 1e-9) << i;
            }
            EXPECT_NEAR(r.LongSlope, Grade * std::cos(a), 1e-9);
            EXPECT_NEAR(r.LatSlope, l[2] / std::hypot(l[0], l[1]), 1e-9);
            // Curvature of y = t(x) on the straight line: t'' / (1 + t'²)^1.5.
            EXPECT_NEAR(r.CurveXY, ddtc(u) / std::pow(1 + dtc(u) * dtc(u), 1.5), 1e-7);
            // The connector path takes the joined lanes' widths, centred on it.
            EXPECT_NEAR(r.Width[0], 1.75, 1e-9);
            EXPECT_NEAR(r.Width[1], 1.75, 1e-9);
            const tRoadPathGeoEvalIn back{0, 0, r.xyz[0], r.xyz[1], 1, cp, -1};
            tRoadPathGeoEvalRes b{};
            ASSERT_EQ(RoadPathGeoEval(h, "test", 1, &back, &b), 0);
            EXPECT_NEAR(b.s, s, 1e-6);
            EXPECT_NEAR(b.t, t, 1e-6);
        }
    // On the inner lane with the connector path as the next one: the inner lane before its
    // branch at s 20, the connector path from there on.
    struct {
        double s;
        int onPath;
        double sWant;
    } const walk[] = {{10, inner, 10}, {19.5, inner, 19.5}, {20, cp, 0}, {32.5, cp, 12.5}};
    for (const auto &w : walk) {
        SCOPED_TRACE(w.s);
        const tRoadPathGeoEvalIn in{w.s, 0, 0, 0, 0, inner, cp};
        tRoadPathGeoEvalRes r{};
        ASSERT_EQ(RoadPathGeoEval(h, "test", 0, &in, &r), 0);
        ASSERT_NE(r.Path, nullptr);
        EXPECT_EQ(r.Path->objId, w.onPath);
        EXPECT_NEAR(r.s, w.sWant, 1e-9);
        EXPECT_NEAR(r.xyz[0], w.s, 1e-9);
        EXPECT_NEAR(r.xyz[1], -1.75, 1e-9);
        EXPECT_NEAR(r.t, w.onPath == cp ? -1.75 - tc(w.sWant / 50) : 0, 1e-9);
    }
    // A walk along the lane change, both ways, allocates nothing.
    roadMemSetFailAfter(0);
    TestAllocs = 0;
    TestCountAllocs = true;
    int failures = 0;
    for (int k = 0; k <= 500; k++) {
        const tRoadPathGeoEvalIn bySt{0.1 * k, 0.2, 0, 0, 0, cp, -1};
        tRoadPathGeoEvalRes r;
        failures += RoadPathGeoEval(h, nullptr, 0, &bySt, &r) != 0;
        const tRoadPathGeoEvalIn byXy{0, 0, r.xyz[0], r.xyz[1], r.xyz[2] + 0.5, cp, -1};
        failures += RoadPathGeoEval(h, nullptr, 1, &byXy, &r) != 0;
    }
    TestCountAllocs = false;
    roadMemSetFailAfter(-1);
    EXPECT_EQ(failures, 0);
    if (testAllocCountingWorks()) {
        EXPECT_EQ(TestAllocs.load(), 0);
    }
}

// The offsets of a path at several points in one call and its reference ends: the lane paths' centres at -1.75 and
// -5.25 m with no slope, the connector's cubic and its slope where it runs; a point off the
// connector (before s 20 of the line) and every point of an id that is no path keep their values.
TEST_F(RoadEvalPathTest, OffsetsAtSeveralPointsByHand)
{
    const int lk = link(0, 0, 0, 0);
    segment(lk, RST_Straight, 100);
    lanes(lk, 2);
    ASSERT_EQ(RoadBuilderUpdate(road), 0) << lastMsg();
    const int inner = lanePathOf(lk, 1, 0), outer = lanePathOf(lk, 1, 1);
    tRoadConPath rec{20, 30, 1.0, -1, -1, -1, -1, 0, 1, inner, outer, 0};
    const int cp = RoadAddConPath(road, lk, &rec);
    ASSERT_GE(cp, 0) << lastMsg();
    finish();
    const auto tc = [](double u) { return -1.75 - 3.5 * (3 * u * u - 2 * u * u * u); };
    const auto dtc = [](double u) { return -3.5 * 6 * u * (1 - u) / 50; };
    constexpr double Kept = 99;
    struct Case {
        int path;
        double sRef[3];
        double t[3], dt[3];
        int found;
    };
    const Case cases[] = {
        {inner, {0, 37.5, 99.5}, {-1.75, -1.75, -1.75}, {0, 0, 0}, 3},
        {outer, {0.5, 50, 100}, {-5.25, -5.25, -5.25}, {0, 0, 0}, 3},
        {cp, {25, 45, 10}, {tc(0.1), tc(0.5), Kept}, {dtc(0.1), dtc(0.5), Kept}, 2},
        {-5, {25, 45, 10}, {Kept, Kept, Kept}, {Kept, Kept, Kept}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "path " << c.path);
        double t[3] = {Kept, Kept, Kept}, dt[3] = {Kept, Kept, Kept};
        EXPECT_EQ(roadPathGetTRefN(road, c.path, 3, c.sRef, t, dt), c.found);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(t[i], c.t[i], 1e-9) << i;
            EXPECT_NEAR(dt[i], c.dt[i], 1e-9) << i;
            // One point at a time gives the same bits.
            double t1 = Kept, dt1 = Kept;
            roadPathGetTRef(road, c.path, c.sRef[i], nullptr, &t1, &dt1);
            EXPECT_EQ(t1, t[i]) << i;
            EXPECT_EQ(dt1, dt[i]) << i;
        }
    }
    // The reference ends of the paths: the lanes the whole link, the connector s 20 to 70.
    const struct {
        int path;
        double a, b;
    } ends[] = {{inner, 0, 100}, {outer, 0, 100}, {cp, 20, 70}};
    for (const auto &e : ends) {
        double a = Kept, b = Kept;
        ASSERT_EQ(roadPathSRefEnds(road, e.path, &a, &b), 0) << e.path;
        EXPECT_NEAR(a, e.a, 1e-9) << e.path;
        EXPECT_NEAR(b, e.b, 1e-9) << e.path;
    }
    double a = Kept, b = Kept;
    EXPECT_EQ(roadPathSRefEnds(road, -5, &a, &b), -1);
    EXPECT_EQ(a, Kept);
    EXPECT_EQ(b, Kept);
}

TEST_F(RoadEvalPathTest, BadPathsAndHandlesAreRefusedWithTheResultKept)
{
    const int lk = link(0, 0, 0, 0);
    segment(lk, RST_Straight, 50);
    lanes(lk, 1);
    finish();
    tRoadEvalHdl h = handle(1, ROAD_EVAL_ALL);
    const int path = lanePathOf(lk, 1);
    struct {
        tRoadEvalHdl h;
        int mode;
        tRoadPathGeoEvalIn in;
        int rc;
    } const cases[] = {
        {nullptr, 0, {1, 0, 0, 0, 0, path, -1}, ROAD_ERR_NO_HANDLE},
        {h, 0, {1, 0, 0, 0, 0, 1 << 20, -1}, ROAD_ERR_PATH},
        {h, 0, {1, 0, 0, 0, 0, lk, -1}, -1},                 // a link is no path
        {h, 1, {0, 0, 500, 500, 0, path, -1}, -1},           // off the road
        {h, 0, {80, 0, 0, 0, 0, path, -1}, -1},              // beyond the path's end
    };
    for (const auto &c : cases) {
        tRoadPathGeoEvalRes keep{};
        keep.s = 99;
        EXPECT_EQ(RoadPathGeoEval(c.h, nullptr, c.mode, &c.in, &keep), c.rc);
        EXPECT_EQ(keep.s, 99);
    }
    road->Valid = 0;
    tRoadPathGeoEvalRes r{};
    const tRoadPathGeoEvalIn in{1, 0, 0, 0, 0, path, -1};
    EXPECT_EQ(RoadPathGeoEval(h, nullptr, 0, &in, &r), ROAD_ERR_NOT_VALID);
    road->Valid = 1;
    EXPECT_EQ(RoadPathGeoEval(h, nullptr, 0, &in, &r), 0);
}

} // namespace
