// Road evaluation of the surface of links, checked against the height model worked out by hand:
// z = e(s) + sl(s)·t + c(s)·t² with linear elevation and slope and a constant camber, its
// gradient turned into x/y by the reference line's direction and the unit normal of
// (−dz/dx, −dz/dy, 1); friction, lanes and the lateral classes; the link and line queries by
// s/t and x/y; the lanes beside a point and the road's limits.
#include "road/eval/RoadEval.h"

#include "road/eval/RoadEval_Internal.h"
#include "road/core/RoadList.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadLaneTopology.h"
#include "road/objects/RoadSensorObject.h"
#include "road/objects/RoadTrack.h"
#include "tests/road/RoadEvalFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// Two result records byte for byte, padding left out.
bool sameRecord(const tRoadGeoEvalRes &a, const tRoadGeoEvalRes &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
bool sameRecord(const tRoadGeoEvalExtRes &a, const tRoadGeoEvalExtRes &b)
{
    constexpr size_t n = offsetof(tRoadGeoEvalExtRes, nextJuncObjId) + sizeof(int);
    return std::memcmp(&a, &b, n) == 0;
}
bool sameRecord(const tRoadObjGeoEvalRes &a, const tRoadObjGeoEvalRes &b)
{
    constexpr size_t n = offsetof(tRoadObjGeoEvalRes, onRoad) + sizeof(int), m = offsetof(tRoadObjGeoEvalRes, dzds);
    return std::memcmp(&a, &b, n) == 0 && std::memcmp(&a.dzds, &b.dzds, sizeof a - m) == 0;
}

// The hand model of the test links: e(s) = 10 + 0.05 s, sl(s) = 0.02 − 0.03 s / L, c = −0.002.
struct tHand {
    double L;
    double e(double s) const { return 10 + 0.05 * s; }
    double sl(double s) const { return 0.02 - 0.03 * s / L; }
    static constexpr double c = -0.002;
    double z(double s, double t) const { return e(s) + sl(s) * t + c * t * t; }
    double dzds(double, double t) const { return 0.05 - 0.03 / L * t; }
    double dzdt(double s, double t) const { return sl(s) + 2 * c * t; }
};

class RoadEvalSurfaceTest : public RoadEvalTest {
  protected:
    int lk = -1, laneL = -1, laneR0 = -1, laneR1 = -1;
    double L = 0;

    // Lanes (left 3.5 m; right 3.5 m and 3.0 m) and the hand model's profiles on a link; L
    // becomes its length.
    void profile(int id)
    {
        const int ls = RoadAddLaneSection(road, id, std::data({tRoadLaneSection{0}}));
        tRoadLane a{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr}, b{3.0, 3.0, RNI_Linear, 2, {1, 2, 3}, 0, nullptr};
        laneL = RoadAddLane(road, ls, ROAD_SIDE_LEFT, &a, -1);
        laneR0 = RoadAddLane(road, ls, ROAD_SIDE_RIGHT, &a, -1);
        laneR1 = RoadAddLane(road, ls, ROAD_SIDE_RIGHT, &b, -1);
        ASSERT_GE(laneR1, 0) << lastMsg();
        // The elevation's end value needs the link's length: the road is updated first.
        ASSERT_EQ(RoadBuilderUpdate(road), 0) << lastMsg();
        L = RoadGetLinkLength(road, id);
        node(id, ROAD_OT_ELEVATION, 0, 10, RLR_Node0, RNI_Linear);
        node(id, ROAD_OT_ELEVATION, 0, 10 + 0.05 * L, RLR_Node1, RNI_Linear);
        node(id, ROAD_OT_SLOPE, 0, 0.02, RLR_Node0, RNI_Linear);
        node(id, ROAD_OT_SLOPE, 0, -0.01, RLR_Node1, RNI_Linear);
        node(id, ROAD_OT_CAMBER, 0, tHand::c, RLR_Node0, RNI_Constant);
    }
    // The lane the hand gives a lateral position.
    int laneOf(double t) const { return t > 0 ? laneL : t >= -3.5 ? laneR0 : laneR1; }

    // The curvature of the link's line as its pieces hold it, checked against the layout's
    // kappa: the pieces are cubic fits that hold an arc's curvature within a few 1e-5 1/m.
    double lineKappa(double s, double kappa)
    {
        const int line = RoadGetLinkRefLineObjId(road, lk);
        double k = 0;
        EXPECT_EQ(roadRefLineGetCurvature(road, roadRefLineOfEntry(road, roadGetObjEntry(road, line)), s, &k), 0);
        EXPECT_NEAR(k, kappa, 3e-5);
        return k;
    }
    // A left 90° arc of radius R from (0, 0, 10) heading along x with a 3.5 m lane a side,
    // updated (no heights yet).
    void leftArc(double R)
    {
        lk = link(0, 0, 10, 0, 0.85);
        segment(lk, RST_TurnLeft, R, 90);
        const int ls = RoadAddLaneSection(road, lk, std::data({tRoadLaneSection{0}}));
        tRoadLane lane{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        ASSERT_GE(RoadAddLane(road, ls, ROAD_SIDE_LEFT, &lane, -1), 0) << lastMsg();
        ASSERT_GE(RoadAddLane(road, ls, ROAD_SIDE_RIGHT, &lane, -1), 0) << lastMsg();
        ASSERT_EQ(RoadBuilderUpdate(road), 0) << lastMsg();
    }
    // Every point of a grid of (s, t) on the link against the hand model; kappa(s) is the
    // curvature of the reference line as laid out (0 on a straight link).
    template <class Kappa>
    void checkGrid(bool curved, Kappa kappa)
    {
        const tHand hand{L};
        tRoadEvalHdl tire = handle(1, 0x81), ext = handle(1, 0x401);
        const int line = RoadGetLinkRefLineObjId(road, lk);
        for (double s : {1.0, 0.17 * L, 0.5 * L, 0.73 * L, L - 1})
            for (double t : {-6.2, -4.0, -1.75, -0.3, 0.4, 2.9}) {
                SCOPED_TRACE(testing::Message() << "s " << s << " t " << t);
                const double st[2] = {s, t};
                double xy[2], d[2];
                ASSERT_EQ(RoadRefLineST2XY(road, line, st, xy, d, 0), 0);
                if (!curved) {
                    EXPECT_NEAR(xy[0], s, 1e-9);
                    EXPECT_NEAR(xy[1], t, 1e-9);
                }
                // The profiles run along reference s: at t on a curved line the road covers
                // (1 - kappa t) metres per metre of s, so the slope along it is that much steeper.
                const double zs = hand.dzds(s, t) / (1 - lineKappa(s, kappa(s)) * t), zt = hand.dzdt(s, t);
                const double gx = zs * d[0] - zt * d[1], gy = zs * d[1] + zt * d[0];
                const double n = std::sqrt(gx * gx + gy * gy + 1);
                const tRoadGeoEvalIn in{xy[0], xy[1], hand.z(s, t) + 0.3, d[0], d[1]};
                tRoadGeoEvalRes r;
                ASSERT_EQ(RoadGeoEval(tire, "test", &in, &r), 0);
                EXPECT_EQ(r.xyz[0], xy[0]);
                EXPECT_EQ(r.xyz[1], xy[1]);
                EXPECT_NEAR(r.xyz[2], hand.z(s, t), 1e-6);
                EXPECT_NEAR(r.nuv[0], -gx / n, 1e-6);
                EXPECT_NEAR(r.nuv[1], -gy / n, 1e-6);
                EXPECT_NEAR(r.nuv[2], 1 / n, 1e-6);
                EXPECT_EQ(r.muFric, 0.85);
                EXPECT_EQ(r.onRoad, 1);
                EXPECT_EQ(r.onJunction, 0);
                tRoadGeoEvalExtRes x;
                ASSERT_EQ(RoadGeoEvalExt(ext, "test", &in, &x), 0);
                EXPECT_NEAR(x.s, s, 1e-6);
                EXPECT_NEAR(x.t, t, 1e-6);
                EXPECT_NEAR(x.xyz[2], hand.z(s, t), 1e-6);
                EXPECT_EQ(x.LaneObjId, laneOf(t));
                EXPECT_EQ(x.LinkObjId, lk);
                EXPECT_EQ(x.HeadingSign, 1);
                EXPECT_NEAR(x.s2nextJunc, L - s, 1e-6);
                EXPECT_NEAR(x.s2lastJunc, s, 1e-6);
                EXPECT_EQ(x.nextJuncObjId, -1);
                // The tangent along s rises by dz/ds, the lateral vector by dz/dt.
                const double tl = std::sqrt(1 + zs * zs), ll = std::sqrt(1 + zt * zt);
                EXPECT_NEAR(x.suv[0], d[0] / tl, 1e-6);
                EXPECT_NEAR(x.suv[2], zs / tl, 1e-6);
                EXPECT_NEAR(x.tuv[1], d[0] / ll, 1e-6);
                EXPECT_NEAR(x.tuv[2], zt / ll, 1e-6);
            }
        EXPECT_TRUE(Errors.empty());
    }
};

TEST_F(RoadEvalSurfaceTest, StraightLinkAlongXAgreesWithTheHandModel)
{
    L = 200;
    lk = link(0, 0, 10, 0, 0.85);
    segment(lk, RST_Straight, L);
    profile(lk);
    finish();
    checkGrid(false, [](double) { return 0.0; });
}

TEST_F(RoadEvalSurfaceTest, ClothoidLinkAgreesWithTheHandModel)
{
    lk = link(40, -20, 10, 30, 0.85);
    segment(lk, RST_Straight, 20);
    segment(lk, RST_ClothLeft, 2000, 150, 20);
    segment(lk, RST_TurnLeft, 150, 25);
    profile(lk);
    finish();
    // The clothoid's curvature runs linearly from 1/2000 to 1/150 while the heading turns by
    // 20 degrees: its length is 2 theta / (k0 + k1); then 25 degrees of arc at 150 m.
    const double k0 = 1.0 / 2000, k1 = 1.0 / 150, lc = 2 * (20 * M_PI / 180) / (k0 + k1);
    ASSERT_NEAR(L, 20 + lc + 150 * 25 * M_PI / 180, 1e-6);
    checkGrid(true, [=](double s) {
        return s < 20 ? 0.0 : s < 20 + lc ? k0 + (k1 - k0) * (s - 20) / lc : k1;
    });
}

// On an arc of radius R = 100 m climbing 5 % per metre of reference s, a point at t lies on a
// circle of radius R - t: it climbs 0.05 / (1 - t / R) per metre along the road, and the normal
// tilts back by exactly that on either side of the line.
TEST_F(RoadEvalSurfaceTest, NormalOnAClimbingArcAwayFromTheLine)
{
    const double R = 100;
    ASSERT_NO_FATAL_FAILURE(leftArc(R));
    L = RoadGetLinkLength(road, lk);
    ASSERT_NEAR(L, R * M_PI / 2, 1e-6);
    node(lk, ROAD_OT_ELEVATION, 0, 10, RLR_Node0, RNI_Linear);
    node(lk, ROAD_OT_ELEVATION, 0, 10 + 0.05 * L, RLR_Node1, RNI_Linear);
    finish();
    tRoadEvalHdl h = handle(1, 0x401);
    for (double s : {20.0, 0.5 * L, 140.0})
        for (double t : {-1.75, 1.75, -3.2, 3.2}) {
            SCOPED_TRACE(testing::Message() << "s " << s << " t " << t);
            // The point from the line's own geometry (its support points hold the arc within a
            // fraction of a millimetre); heading and slope from the arc.
            const double phi = s / R, c = std::cos(phi), sn = std::sin(phi);
            const double st[2] = {s, t};
            double xy[2], d[2];
            ASSERT_EQ(RoadRefLineST2XY(road, RoadGetLinkRefLineObjId(road, lk), st, xy, d, 0), 0);
            EXPECT_NEAR(xy[0], (R - t) * sn, 1e-3);
            EXPECT_NEAR(xy[1], R - (R - t) * c, 1e-3);
            EXPECT_NEAR(d[0], c, 1e-4);
            EXPECT_NEAR(d[1], sn, 1e-4);
            const double g = 0.05 / (1 - lineKappa(s, 1 / R) * t), n = std::sqrt(1 + g * g);
            const tRoadGeoEvalIn in{xy[0], xy[1], 20, d[0], d[1]};
            tRoadGeoEvalExtRes r;
            ASSERT_EQ(RoadGeoEvalExt(h, "test", &in, &r), 0);
            EXPECT_NEAR(r.s, s, 1e-6);
            EXPECT_NEAR(r.t, t, 1e-6);
            EXPECT_NEAR(r.xyz[2], 10 + 0.05 * s, 1e-6);
            EXPECT_NEAR(r.nuv[0], -g * d[0] / n, 1e-6);
            EXPECT_NEAR(r.nuv[1], -g * d[1] / n, 1e-6);
            EXPECT_NEAR(r.nuv[2], 1 / n, 1e-6);
            // The tangent climbs by the same slope.
            EXPECT_NEAR(r.suv[2], g / n, 1e-6);
        }
    EXPECT_TRUE(Errors.empty());
}

// The same arc rising along e(s) = 10 + 0.05 s + 1e-4 s²: a metre along the road at t is
// 1 / (1 - t / R) metres of s, so the road there bends upwards by 2e-4 / (1 - t / R)² per metre
// squared, and its vertical curvature along the road is that over (1 + z'²)^1.5.
TEST_F(RoadEvalSurfaceTest, VerticalCurvatureOnAnArcAwayFromTheLine)
{
    const double R = 100, a = 0.05, b = 1e-4;
    ASSERT_NO_FATAL_FAILURE(leftArc(R));
    tRoadNode1D n{0, 10, a, b, 0, RLR_Node0, RNI_Cubic};
    ASSERT_GE(RoadAddNode1D(road, RoadGetZProfileObjId(road, lk, ROAD_OT_ELEVATION), &n), 0) << lastMsg();
    finish();
    tRoadEvalHdl h = handle(1, 0x441);
    for (double s : {30.0, 110.0})
        for (double t : {-3.2, 0.0, 3.2}) {
            SCOPED_TRACE(testing::Message() << "s " << s << " t " << t);
            const double st[2] = {s, t};
            double xy[2], d[2];
            ASSERT_EQ(RoadRefLineST2XY(road, RoadGetLinkRefLineObjId(road, lk), st, xy, d, 0), 0);
            const double q = 1 / (1 - lineKappa(s, 1 / R) * t), g = (a + 2 * b * s) * q, c = 2 * b * q * q;
            const tRoadGeoEvalIn in{xy[0], xy[1], 30, d[0], d[1]};
            tRoadGeoEvalExtRes r;
            ASSERT_EQ(RoadGeoEvalExt(h, "test", &in, &r), 0);
            EXPECT_NEAR(r.xyz[2], 10 + a * s + b * s * s, 1e-6);
            EXPECT_NEAR(h->dzds, g, 1e-6);
            EXPECT_NEAR(h->curvS, c / std::pow(1 + g * g, 1.5), 1e-8);
        }
    EXPECT_TRUE(Errors.empty());
}

// Against s the lateral position and the distances turn with the direction of travel.
TEST_F(RoadEvalSurfaceTest, DirectionOfTravelAgainstS)
{
    L = 100;
    lk = link(0, 0, 10, 0, 0.85);
    segment(lk, RST_Straight, L);
    profile(lk);
    finish();
    tRoadEvalHdl h = handle(1, 0x401);
    const tRoadGeoEvalIn in{30, -1, 0, -1, 0.1};
    tRoadGeoEvalExtRes x;
    ASSERT_EQ(RoadGeoEvalExt(h, nullptr, &in, &x), 0);
    EXPECT_EQ(x.HeadingSign, -1);
    EXPECT_NEAR(x.tTravel, 1, 1e-9);
    EXPECT_NEAR(x.s2nextJunc, 30, 1e-9);
    EXPECT_NEAR(x.s2lastJunc, 70, 1e-9);
    const double zs = tHand{L}.dzds(30, -1);
    EXPECT_NEAR(x.suv[0], -1 / std::sqrt(1 + zs * zs), 1e-9);
    EXPECT_LT(x.tuv[1], 0);
    // With flags 0 only position, s, t, friction and the flags come back.
    RoadResetMaskRoadEval(h, road, 1, 0);
    ASSERT_EQ(RoadGeoEvalExt(h, nullptr, &in, &x), 0);
    EXPECT_NEAR(x.s, 30, 1e-9);
    EXPECT_EQ(x.nuv[2], 0);
    EXPECT_EQ(x.suv[0], 0);
    EXPECT_EQ(x.s2nextJunc, 0);
}

// The lateral classes and the height on the shoulder: beyond the left border the road holds
// the border's height and no cross gradient; beyond the outer edge nothing is found.
TEST_F(RoadEvalSurfaceTest, ShoulderHoldsTheBorderHeight)
{
    L = 100;
    lk = link(0, 0, 10, 0, 0.85);
    segment(lk, RST_Straight, L);
    const int ls = RoadAddLaneSection(road, lk, std::data({tRoadLaneSection{0}}));
    tRoadLane a{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr}, side{1.0, 1.0, RNI_Linear, ROAD_LANE_ROADSIDE, {0, 0, 0}, 0, nullptr};
    ASSERT_GE(RoadAddLane(road, ls, ROAD_SIDE_LEFT, &a, -1), 0);
    ASSERT_GE(RoadAddLane(road, ls, ROAD_SIDE_LEFT, &side, -1), 0);
    ASSERT_GE(RoadAddLane(road, ls, ROAD_SIDE_RIGHT, &a, -1), 0);
    ASSERT_GE(RoadAddLane(road, ls, ROAD_SIDE_RIGHT, &side, -1), 0);
    node(lk, ROAD_OT_SLOPE, 0, 0.02, RLR_Node0, RNI_Constant);
    finish();
    tRoadEvalHdl h = handle(1, 0x401);
    const struct {
        double t;
        int rc, onRoad;
        double z, dzdy;
    } cases[] = {{3.4, 0, 1, 10 + 0.068, 0.02},       {3.5, 0, 1, 10 + 0.07, 0}, {4.2, 0, 2, 10 + 0.07, 0},
                 {4.5 + 4e-4, 0, 2, 10 + 0.07, 0},    {-3.5, 0, 1, 10 - 0.07, 0},
                 {-4.5 - 4e-4, 0, 3, 10 - 0.07, 0},    {-4.5 - 6e-4, ROAD_ERR_NOT_FOUND, 0, 0, 0},
                 {4.5 + 0.1, ROAD_ERR_NOT_FOUND, 0, 0, 0}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.t);
        const tRoadGeoEvalIn in{40, k.t, 10, 1, 0};
        tRoadGeoEvalExtRes x;
        ASSERT_EQ(RoadGeoEvalExt(h, nullptr, &in, &x), k.rc);
        if (k.rc != 0) continue;
        EXPECT_EQ(x.onRoad, k.onRoad);
        EXPECT_NEAR(x.xyz[2], k.z, 1e-12);
        EXPECT_NEAR(-x.nuv[1] / x.nuv[2], k.dzdy, 1e-12);
    }
}

TEST_F(RoadEvalSurfaceTest, LaneTestsAndLateralClasses)
{
    // One lane of 3.5 m each side and a second right lane of 3 m, at the piece's local s 0.
    tRoadLanePiece pc{};
    tRoadLanePieceEntry left[1], right[2];
    left[0] = {{3.5, 0, 0, 0}, {1.75, 0, 0, 0}};
    right[0] = {{3.5, 0, 0, 0}, {-1.75, 0, 0, 0}};
    right[1] = {{3.0, 0, 0, 0}, {-5.0, 0, 0, 0}};
    pc.nLeft = 1, pc.left = left, pc.nRight = 2, pc.right = right;
    tRoadLaneTopoPos p{};
    p.piece = &pc;
    p.t = -3.5; // the border between the first and the second right lane
    EXPECT_TRUE(isOnLane(&p, ROAD_SIDE_RIGHT, 0));
    EXPECT_FALSE(isOnLane(&p, ROAD_SIDE_RIGHT, 1));
    p.t = 0; // the reference line belongs to no lane
    EXPECT_FALSE(isOnLane(&p, ROAD_SIDE_RIGHT, 0));
    EXPECT_FALSE(isOnLane(&p, ROAD_SIDE_LEFT, 0));
    p.t = 3.5;
    EXPECT_TRUE(isOnLane(&p, ROAD_SIDE_LEFT, 0));
    p.tL = 3.5, p.tR = -6.5, p.eL = 4.5, p.eR = -7.5;
    const struct {
        double t;
        int cls;
    } classes[] = {{-6.5 + 5e-10, 1}, {-6.5 - 5e-10, 1}, {-7.5 - 4e-4, 3}, {-7.5 - 6e-4, 0}, {4.0, 2}, {5.0, 0}};
    for (const auto &k : classes) {
        p.t = k.t;
        EXPECT_EQ(isWithinLateralLaneTopo(&p), k.cls) << k.t;
    }
}

TEST_F(RoadEvalSurfaceTest, LinkAndLineQueriesBySTAndXY)
{
    lk = link(40, -20, 10, 30, 0.85);
    segment(lk, RST_Straight, 20);
    segment(lk, RST_ClothLeft, 2000, 150, 20);
    profile(lk);
    finish();
    const tHand hand{L};
    tRoadEvalHdl h = handle(1, 0x13f);
    const int line = RoadGetLinkRefLineObjId(road, lk);
    for (double s : {5.0, 33.3, L - 2}) {
        SCOPED_TRACE(s);
        tRoadObjGeoEvalIn q{lk, 1, s, -2.0, 0, 0, 0};
        tRoadObjGeoEvalRes r;
        ASSERT_EQ(RoadLinkGeoEval(h, "test", &q, &r), 0);
        EXPECT_NEAR(r.xyz[2], hand.z(s, -2), 1e-9);
        EXPECT_EQ(r.s, s);
        EXPECT_NEAR(r.Width[0], 3.5, 1e-12);
        EXPECT_NEAR(r.Width[1], 6.5, 1e-12);
        EXPECT_NEAR(r.dzdt, hand.dzdt(s, -2), 1e-9);
        // Back from x/y, on the link and on its reference line.
        tRoadObjGeoEvalIn b{lk, 0, 0, 0, r.xyz[0], r.xyz[1], r.xyz[2]};
        tRoadObjGeoEvalRes r2;
        ASSERT_EQ(RoadLinkGeoEval(h, "test", &b, &r2), 0);
        EXPECT_NEAR(r2.s, s, 1e-6);
        EXPECT_NEAR(r2.t, -2, 1e-6);
        b.objId = line;
        ASSERT_EQ(RoadRefLineGeoEval(h, "test", &b, &r2), 0);
        EXPECT_NEAR(r2.s, s, 1e-6);
        EXPECT_NEAR(r2.xyz[2], r.xyz[2], 1e-9);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(r2.nuv[i], r.nuv[i], 1e-9);
    }
    // Objects that are none of the query's kinds.
    tRoadObjGeoEvalIn bad{-1, 1, 0, 0, 0, 0, 0};
    tRoadObjGeoEvalRes r;
    EXPECT_EQ(RoadRefLineGeoEval(h, "test", &bad, &r), ROAD_ERR_REFLINE_OBJ);
    EXPECT_EQ(RoadLinkGeoEval(h, "test", &bad, &r), ROAD_ERR_LINK_OBJ);
    bad.objId = RoadGetLinkLSObjId(road, lk, 0);
    EXPECT_EQ(RoadLinkGeoEval(h, "test", &bad, &r), ROAD_ERR_LINK_OBJ);
    EXPECT_EQ(h->link.link, nullptr);
    EXPECT_TRUE(Errors.empty());
}

// Three lanes: listed left to right in the order of travel, the centres turned against s.
TEST_F(RoadEvalSurfaceTest, LanesBesideAPoint)
{
    L = 100;
    lk = link(0, 0, 0, 0);
    segment(lk, RST_Straight, L);
    const int ls = RoadAddLaneSection(road, lk, std::data({tRoadLaneSection{0}}));
    const double widths[3] = {3.25, 3.5, 3.75};
    int ids[3];
    tRoadLane l0{widths[0], widths[0], RNI_Linear, 1, {0, 0, 0}, 0, nullptr};
    tRoadLane r0{widths[1], widths[1], RNI_Linear, 2, {0, 0, 0}, 0, nullptr};
    tRoadLane r1{widths[2], widths[2], RNI_Linear, 3, {7, 8, 9}, 0, nullptr};
    ids[0] = RoadAddLane(road, ls, ROAD_SIDE_LEFT, &l0, -1);
    ids[1] = RoadAddLane(road, ls, ROAD_SIDE_RIGHT, &r0, -1);
    ids[2] = RoadAddLane(road, ls, ROAD_SIDE_RIGHT, &r1, -1);
    finish();
    tRoadEvalHdl h = handle(1, 0x401);
    tRoadLaneListExt x;
    const tRoadGeoEvalIn along{60, -5, 0, 1, 0};
    ASSERT_EQ(RoadLaneEvalExt(h, nullptr, &along, &x), 0);
    EXPECT_EQ(x.nLeft, 1);
    EXPECT_EQ(x.nRight, 2);
    EXPECT_EQ(x.Left[0].Width, 3.25);
    EXPECT_NEAR(x.Left[0].tMidLane, 1.625, 1e-12);
    EXPECT_NEAR(x.Right[1].tMidLane, -3.5 - 1.875, 1e-12);
    EXPECT_EQ(x.Right[1].Type, 3);
    EXPECT_EQ(x.Right[1].Attr[2], 9);
    EXPECT_EQ(x.Right[1].LaneObjId, ids[2]);
    EXPECT_EQ(x.iAct, 1);
    EXPECT_EQ(x.ActIsRight, 1);
    EXPECT_EQ(x.LaneObjId, ids[2]);
    EXPECT_NEAR(x.s2End, 40, 1e-9);
    EXPECT_NEAR(x.s2Start, 60, 1e-9);
    EXPECT_NEAR(x.dLeft, 5 + 3.25, 1e-9);
    EXPECT_NEAR(x.dRight, 7.25 - 5, 1e-9);
    // Against s: the right side comes first, its centres turned to the left of travel.
    tRoadLaneList b;
    const tRoadGeoEvalIn against{60, 1, 0, -1, 0};
    ASSERT_EQ(RoadLaneEval(h, nullptr, &against, &b), 0);
    EXPECT_EQ(b.nLeft, 2);
    EXPECT_EQ(b.nRight, 1);
    EXPECT_NEAR(b.Left[0].tMidLane, 1.75, 1e-12);
    EXPECT_NEAR(b.Left[1].Width, 3.75, 1e-12);
    EXPECT_NEAR(b.Right[0].tMidLane, -1.625, 1e-12);
    EXPECT_EQ(b.LaneObjId, ids[0]);
    EXPECT_EQ(b.ActIsRight, 1);
    EXPECT_NEAR(b.s2End, 60, 1e-9);
    EXPECT_NEAR(b.dLeft, 7.25 + 1, 1e-9);
    EXPECT_NEAR(b.dRight, 3.25 - 1, 1e-9);
    // On the reference line with two lanes on the right, right-hand driving takes the first.
    const tRoadGeoEvalIn centre{60, 0, 0, 1, 0};
    ASSERT_EQ(RoadLaneEvalExt(h, nullptr, &centre, &x), 0);
    EXPECT_EQ(x.LaneObjId, ids[1]);
    // Off the road no lane list is made.
    const tRoadGeoEvalIn off{60, 10, 0, 1, 0};
    ASSERT_EQ(RoadLaneEval(h, nullptr, &off, &b), ROAD_ERR_NOT_FOUND);
    ASSERT_EQ(RoadLaneEvalExt(h, nullptr, &along, &x), 0);
    // The direction-aware list of the routes: right lanes run along s in right-hand traffic.
    tRoadLaneListDir dl{};
    roadLTGetLanesConsiderDirT(&h->link.pos, ROAD_RIGHTHAND, &dl, 1, -5);
    EXPECT_EQ(dl.Left[0].Dir, -1);
    EXPECT_EQ(dl.Right[1].Dir, 1);
    EXPECT_EQ(dl.iAct, 1);
    EXPECT_EQ(dl.ActIsRight, 1);
}

// The limits of the road are its barriers: the nearest left and right of the point at the t
// their lines have there (one at t = 2, one 0.5 m inside the right carriageway border), the
// sides swapped when travelling against s; a barrier that does not reach s is no limit.
TEST_F(RoadEvalSurfaceTest, LimitsAreTheBarriersBesideThePoint)
{
    L = 150;
    lk = link(0, 0, 0, 0);
    segment(lk, RST_Straight, L);
    section(lk, 0, {3.5, 3.5}, {3.5});
    const int line = RoadGetLinkRefLineObjId(road, lk);
    auto barrier = [&](double s0, double s1, double t, int latRef) {
        tRoadSensorObj rec{};
        tRoadSOTrfBarrier &b = rec.TrfBarrier;
        b.s0 = s0, b.s1 = s1, b.t = t, b.latRef = latRef, b.kind = 1, b.postKind = 1, b.mode = LK_Offset;
        const int id = RoadAddSensorObject(road, line, ROAD_OT_TRFBARRIER, &rec);
        EXPECT_GE(id, 0) << lastMsg();
        return id;
    };
    finish();
    tRoadEvalHdl h = handle(1, 0x401);
    tRoadLimEvalRes r;
    const tRoadGeoEvalIn along{70, 1.2, 0, 1, 0}, against{70, 1.2, 0, -1, 0};
    ASSERT_EQ(RoadLimEval(h, &along, &r), 0);
    EXPECT_EQ(r.LeftObjId, -1);
    EXPECT_EQ(r.RightObjId, -1);
    EXPECT_EQ(r.dLeft, 0);
    EXPECT_NEAR(r.s, 70, 1e-6);
    const int left = barrier(0, L, 2, ROAD_LATREF_REFLINE);
    const int right = barrier(0, L, 0.5, ROAD_LATREF_RIGHTBORDER);
    const int farLeft = barrier(0, L, 5, ROAD_LATREF_REFLINE);
    const int shortOne = barrier(0, 60, 1.5, ROAD_LATREF_REFLINE);
    (void)farLeft, (void)shortOne;
    finish();
    ASSERT_EQ(RoadLimEval(h, &along, &r), 0);
    EXPECT_EQ(r.LeftObjId, left);
    EXPECT_EQ(r.RightObjId, right);
    EXPECT_NEAR(r.dLeft, 2 - 1.2, 1e-6);
    EXPECT_NEAR(r.dRight, 1.2 + 3.5 - 0.5, 1e-6);
    EXPECT_NEAR(r.t, 1.2, 1e-6);
    ASSERT_EQ(RoadLimEval(h, &against, &r), 0);
    EXPECT_EQ(r.LeftObjId, right);
    EXPECT_EQ(r.RightObjId, left);
    EXPECT_NEAR(r.dLeft, 1.2 + 3.5 - 0.5, 1e-6);
    EXPECT_NEAR(r.dRight, 2 - 1.2, 1e-6);
    EXPECT_GT(r.tang[0], 0); // the vectors stay those of the line
}

} // namespace

// A handle that finds its lane-section piece and height-profile pieces from the stretch of its
// last query answers exactly as one that looks them up every time: over a link of a straight,
// a clothoid and an arc with two lane sections, widening lanes, profile nodes at unrelated
// places and the crown shifted near both ends, tracked points 5 cm apart at several t (and points on and a hair beside every node)
// give byte for byte the same result records, by x/y and by s/t, for the tires' flags and for
// every flag.
TEST_F(RoadEvalSurfaceTest, StretchAnswersAsTheLookUps)
{
    lk = link(0, 0, 10, 0, 0.9);
    segment(lk, RST_Straight, 60);
    segment(lk, RST_ClothLeft, 1000, 120, 15);
    segment(lk, RST_TurnLeft, 120, 30);
    for (double s0 : {0.0, 70.0}) {
        const int ls = RoadAddLaneSection(road, lk, std::data({tRoadLaneSection{s0}}));
        tRoadLane a{3.5, 4.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr}, b{3.0, 3.0, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        ASSERT_GE(RoadAddLane(road, ls, ROAD_SIDE_LEFT, &a, -1), 0) << lastMsg();
        ASSERT_GE(RoadAddLane(road, ls, ROAD_SIDE_RIGHT, &b, -1), 0) << lastMsg();
        ASSERT_GE(RoadAddLane(road, ls, ROAD_SIDE_RIGHT, &a, -1), 0) << lastMsg();
    }
    ASSERT_EQ(RoadBuilderUpdate(road), 0) << lastMsg();
    L = RoadGetLinkLength(road, lk);
    std::vector<double> nodes;
    for (double s = 0; s < L; s += 23) node(lk, ROAD_OT_ELEVATION, s, 10 + 2 * std::sin(s / 40), RLR_Node0, RNI_Smooth), nodes.push_back(s);
    for (double s = 0; s < L; s += 31) node(lk, ROAD_OT_SLOPE, s, 0.03 * std::cos(s / 25), RLR_Node0, RNI_Smooth), nodes.push_back(s);
    for (double s = 0; s < L; s += 47) node(lk, ROAD_OT_CAMBER, s, -0.002 + 0.001 * (s > 90), RLR_Node0, RNI_Linear), nodes.push_back(s);
    finish();
    // The crown shifted near both ends, as a Direct junction's arms shift it.
    tRoadLinkRec *rec = roadLinkOf(road, lk);
    rec->node[0].tOff = {0.4, -0.01, 0, 0}, rec->node[0].tOffLength = 25;
    rec->node[1].tOff = {-0.3, 0.02, 0, 0}, rec->node[1].tOffLength = 18;
    nodes.insert(nodes.end(), {25.0, L - 18});
    const int line = RoadGetLinkRefLineObjId(road, lk);
    for (const int flags : {0x81, 0x7ff}) {
        tRoadEvalHdl kept = handle(1, flags), fresh = handle(1, flags);
        // The handle that looks everything up: its stretch is forgotten before each query.
        auto forget = [&] { fresh->stretch.lt = nullptr, fresh->stretch.link = nullptr; };
        int fromStretch = 0, n = 0;
        auto both = [&](const tRoadGeoEvalIn &in) {
            const bool inStretch = kept->stretch.link && kept->stretch.lt;
            forget();
            if (flags == 0x81) {
                tRoadGeoEvalRes a, b;
                std::memset(&a, 0x5a, sizeof a), std::memset(&b, 0x5a, sizeof b);
                ASSERT_EQ(RoadGeoEval(kept, "test", &in, &a), RoadGeoEval(fresh, "test", &in, &b));
                ASSERT_TRUE(sameRecord(a, b));
            } else {
                tRoadGeoEvalExtRes a, b;
                std::memset(&a, 0x5a, sizeof a), std::memset(&b, 0x5a, sizeof b);
                ASSERT_EQ(RoadGeoEvalExt(kept, "test", &in, &a), RoadGeoEvalExt(fresh, "test", &in, &b));
                ASSERT_TRUE(sameRecord(a, b));
            }
            EXPECT_EQ(std::memcmp(kept->link.prof, fresh->link.prof, sizeof kept->link.prof), 0);
            fromStretch += inStretch && kept->stretch.link && kept->stretch.lt;
            n++;
        };
        for (double t : {-6.3, -3.1, -0.4, 0.0, 2.2, 3.4})
            for (double s = 0.5; s < L - 0.5; s += 0.05) {
                SCOPED_TRACE(testing::Message() << "flags " << flags << " s " << s << " t " << t);
                const double st[2] = {s, t};
                double xy[2], d[2];
                ASSERT_EQ(RoadRefLineST2XY(road, line, st, xy, d, 0), 0);
                ASSERT_NO_FATAL_FAILURE(both(tRoadGeoEvalIn{xy[0], xy[1], 20, d[0], d[1]}));
            }
        // Most of a tracked point's queries are answered from the stretch.
        EXPECT_GT(fromStretch, n * 9 / 10);
        // By s/t on and beside every node and lane-section start, where the look-ups' end rules
        // decide.
        nodes.push_back(70);
        for (double s0 : nodes)
            for (double ds : {-2e-7, -1e-9, 0.0, 1e-9, 2e-7, 1e-3})
                for (double t : {-5.0, 1.0}) {
                    const double s = std::clamp(s0 + ds, 0.0, L);
                    SCOPED_TRACE(testing::Message() << "flags " << flags << " s/t " << s << " " << t);
                    const tRoadObjGeoEvalIn q{lk, 1, s, t, 0, 0, 0};
                    tRoadObjGeoEvalRes a, b;
                    std::memset(&a, 0x5a, sizeof a), std::memset(&b, 0x5a, sizeof b);
                    forget();
                    ASSERT_EQ(RoadLinkGeoEval(kept, "test", &q, &a), RoadLinkGeoEval(fresh, "test", &q, &b));
                    ASSERT_TRUE(sameRecord(a, b));
                }
    }
    EXPECT_TRUE(Errors.empty());
}
