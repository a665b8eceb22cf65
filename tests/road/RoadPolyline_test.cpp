// Polylines, outlines and polygonal reference lines: the corner bisector, closing, the s/t
// mappings and their round trip, thinning, the point-in tests and small planar operations.
#include "road/geometry/RoadPolyline.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <random>

namespace {

// A polygonal reference line that frees its nodes.
struct RefLine {
    tRoadPolygonalRefLine line = {};
    explicit RefLine(std::initializer_list<std::array<double, 3>> pts)
    {
        for (const auto &p : pts) EXPECT_GT(roadPolygonalRefLineAddNode(&line, p.data()), 0);
    }
    ~RefLine() { std::free(line.nodes); }
};

TEST(RoadPolyline, CornerBisector)
{
    const double a[2] = {0, 0}, b[2] = {1, 0}, c[2] = {2, 0}, up[2] = {1, 1}, back[2] = {-1, 0};
    double dir[2], scale;
    int flag = 0;
    EXPECT_EQ(roadCalcBisetrix(a, b, c, dir, &scale, &flag), 1);
    EXPECT_EQ(dir[0], 0);
    EXPECT_EQ(dir[1], 1);
    EXPECT_EQ(scale, 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(roadCalcBisetrix(a, b, back, dir, &scale, nullptr), -1);
    EXPECT_EQ(roadCalcBisetrix(a, a, c, dir, &scale, nullptr), -1);
    // a 90° corner: with the flag the bisector itself (the sum direction)
    EXPECT_EQ(roadCalcBisetrix(a, b, up, dir, &scale, &flag), 0);
    EXPECT_EQ(flag, -1);
    EXPECT_NEAR(dir[0], std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(dir[1], std::sqrt(0.5), 1e-15);
    // a 60° turn without the flag: the left normal of the bisector, 1/cos 30°
    const double turn[2] = {1 + 0.5, std::sqrt(0.75)};
    EXPECT_EQ(roadCalcBisetrix(a, b, turn, dir, &scale, nullptr), 0);
    EXPECT_NEAR(scale, 1 / std::cos(M_PI / 6), 1e-14);
    EXPECT_NEAR(dir[0], -0.5, 1e-15);
    EXPECT_NEAR(dir[1], std::sqrt(0.75), 1e-15);
}

TEST(RoadPolyline, PolygonalRefLineClosesWithinAMillimetre)
{
    RefLine nearly({{{0, 0, 1}}, {{10, 0, 0}}, {{10, 10, 0}}, {{0.0009, 0.0009, 0}}});
    ASSERT_EQ(roadPolygonalRefLineUpdate(&nearly.line, 0, nullptr, nullptr), 0);
    EXPECT_EQ(nearly.line.closed, 1);
    EXPECT_EQ(nearly.line.nodes[3].x, 0);
    EXPECT_EQ(nearly.line.nodes[3].z, 1);
    // a closed line's first and last lateral directions are the bisector at the closing corner,
    // which turns by 135°: the left normal of the mean of the two directions
    EXPECT_NEAR(nearly.line.nodes[0].bx, std::cos(M_PI / 8), 1e-9);
    EXPECT_NEAR(nearly.line.nodes[0].by, std::sin(M_PI / 8), 1e-9);
    EXPECT_NEAR(nearly.line.nodes[3].by, nearly.line.nodes[0].by, 1e-15);
    RefLine open({{{0, 0, 0}}, {{10, 0, 0}}, {{10, 10, 0}}, {{0.001, 0.001, 0}}});
    ASSERT_EQ(roadPolygonalRefLineUpdate(&open.line, 0, nullptr, nullptr), 0);
    EXPECT_EQ(open.line.closed, 0);
    EXPECT_NEAR(open.line.nodes[0].by, 1, 1e-15);
    RefLine two({{{0, 0, 0}}, {{0.0005, 0, 0}}});
    EXPECT_EQ(roadPolygonalRefLineUpdate(&two.line, 0, nullptr, nullptr), -1);
    RefLine back({{{0, 0, 0}}, {{5, 0, 0}}, {{2, 0, 0}}});
    EXPECT_EQ(roadPolygonalRefLineUpdate(&back.line, 0, nullptr, nullptr), -1);
    EXPECT_EQ(back.line.capacity, 4); // 2, doubled
    tRoadPolygonalRefLine empty = {};
    EXPECT_EQ(roadPolygonalRefLineUpdate(&empty, 0, nullptr, nullptr), -1);
}

TEST(RoadPolyline, StraightRefLineMapsBothWays)
{
    RefLine r({{{0, 0, 0}}, {{10, 0, 0}}});
    ASSERT_EQ(roadPolygonalRefLineUpdate(&r.line, 5, nullptr, nullptr), 0);
    EXPECT_EQ(r.line.length, 10);
    const double st[2] = {10, 2};
    double xy[2], dir[2], lat[2];
    int hint = -1;
    ASSERT_EQ(roadPolygonalRefLineST2XY(&r.line, st, &hint, xy, dir, lat), 0);
    EXPECT_EQ(xy[0], 5);
    EXPECT_EQ(xy[1], 2);
    EXPECT_EQ(hint, 0);
    double back[2];
    ASSERT_EQ(roadPolygonalRefLineXYZ2ST(&r.line, &hint, xy, 2, back, dir, lat), 0);
    EXPECT_NEAR(back[0], 10, 1e-14);
    EXPECT_NEAR(back[1], 2, 1e-14);
    const double beyond[2] = {15 + 1e-6, 0}, last[2] = {15, 0};
    EXPECT_EQ(roadPolygonalRefLineST2XY(&r.line, beyond, nullptr, xy, nullptr, nullptr), -1);
    EXPECT_EQ(roadPolygonalRefLineST2XY(&r.line, last, nullptr, xy, nullptr, nullptr), 0);
    EXPECT_EQ(xy[0], 10);
    const double outside[2] = {5, 3};
    EXPECT_EQ(roadPolygonalRefLineXYZ2ST(&r.line, &hint, outside, 2, back, nullptr, nullptr), -1);
}

// On a bent line the offset curves are parallels, so s/t → x/y → s/t returns what went in.
TEST(RoadPolyline, BentRefLineRoundTrip)
{
    RefLine r({{{0, 0, 0}}, {{20, 0, 0}}, {{35, 10, 0}}, {{40, 30, 0}}, {{30, 45, 0}}});
    ASSERT_EQ(roadPolygonalRefLineUpdate(&r.line, 2, nullptr, nullptr), 0);
    std::mt19937 rng(6);
    std::uniform_real_distribution<double> ds(2, 2 + r.line.length), dt(-3, 3);
    int hint = -1;
    for (int i = 0; i < 200; i++) {
        const double st[2] = {ds(rng), dt(rng)};
        double xy[2], back[2];
        ASSERT_EQ(roadPolygonalRefLineST2XY(&r.line, st, &hint, xy, nullptr, nullptr), 0);
        int h = hint;
        ASSERT_EQ(roadPolygonalRefLineXYZ2ST(&r.line, &h, xy, 4, back, nullptr, nullptr), 0);
        EXPECT_NEAR(back[0], st[0], 1e-9);
        EXPECT_NEAR(back[1], st[1], 1e-9);
        // the lateral distance is the distance from the segment
        const auto &a = r.line.nodes[h], &b = r.line.nodes[h + 1];
        const double dx = b.x - a.x, dy = b.y - a.y;
        EXPECT_NEAR((dx * (xy[1] - a.y) - dy * (xy[0] - a.x)) / std::hypot(dx, dy), st[1], 1e-9);
    }
    // a point on a segment's line maps at once
    const double on[2] = {10, 0};
    double st[2];
    EXPECT_EQ(roadPolygonalRefLineXYAtNodeId(&r.line, 0, on, 0, st, nullptr, nullptr), 0);
    EXPECT_EQ(st[0], 12);
    EXPECT_EQ(st[1], 0);
    EXPECT_EQ(roadPolygonalRefLineXYAtNodeId(&r.line, 4, on, 1, st, nullptr, nullptr), -1);
}

TEST(RoadPolyline, ThinningKeepsEndsFlagsAndCorners)
{
    tRoadPolyline pl = {};
    for (int i = 0; i <= 10; i++) {
        const tRoadPolylineNode n = {double(i), 0, 0, 0.1 * i, i == 5 ? uint32_t(ROAD_PLNODE_KEEP) : 0u};
        EXPECT_EQ(roadPolylineAddNode(&pl, &n), i + 1);
    }
    EXPECT_EQ(roadPolylineReduce(&pl, 1.0), 5); // 0, 1, the flagged 5, 9, 10
    EXPECT_EQ(pl.nodes[0].x, 0);
    EXPECT_EQ(pl.nodes[1].x, 1);
    bool flagged = false;
    for (int i = 0; i < pl.count; i++) flagged = flagged || pl.nodes[i].x == 5;
    EXPECT_TRUE(flagged);
    EXPECT_EQ(pl.nodes[pl.count - 2].x, 9);
    EXPECT_EQ(pl.nodes[pl.count - 1].x, 10);
    EXPECT_EQ(pl.nodes[pl.count - 1].u, 1.0); // the owner's values are kept
    // deleting: by index, at or past the end the last, down to nothing
    EXPECT_EQ(roadPolylineDeleteNode(&pl, 0), 4);
    EXPECT_EQ(pl.nodes[0].x, 1);
    EXPECT_EQ(roadPolylineDeleteNode(&pl, 99), 3);
    EXPECT_EQ(pl.nodes[2].x, 9);
    while (pl.count > 0) roadPolylineDeleteNode(&pl, 0);
    EXPECT_EQ(pl.nodes, nullptr);

    // a node that may merge replaces a kept neighbour closer than half a metre
    const tRoadPolylineNode seq[5] = {{0, 0, 0, 0, 0}, {5, 0, 0, 0, 0}, {5.3, 0.1, 0, 0, ROAD_PLNODE_KEEP | ROAD_PLNODE_MERGE},
                                      {9, 0, 0, 0, 0}, {10, 0, 0, 0, 0}};
    tRoadPolyline m = {};
    for (const auto &n : seq) roadPolylineAddNode(&m, &n);
    EXPECT_EQ(roadPolylineReduce(&m, 0.01), 4);
    EXPECT_EQ(m.nodes[1].x, 5.3);
    std::free(m.nodes);
}

TEST(RoadPolyline, PointInPolylineAndOutline)
{
    tRoadPolylineNode sq[4] = {{0, 0, 0, 0, 0}, {4, 0, 0, 0, 0}, {4, 4, 0, 0, 0}, {0, 4, 0, 0, 0}};
    const tRoadPolyline pl = {sq, 4};
    const double in[2] = {1, 1}, out[2] = {5, 1}, onEdge[2] = {4, 2}, corner[2] = {0, 0};
    EXPECT_EQ(roadXYWithinPolyline(in, 0, &pl), 1);
    EXPECT_EQ(roadXYWithinPolyline(out, 1, &pl), 0);
    for (const double *p : {onEdge, corner}) {
        EXPECT_EQ(roadXYWithinPolyline(p, 1, &pl), 1);
        EXPECT_EQ(roadXYWithinPolyline(p, 2, &pl), 0);
    }
    // the same square as a ring of two parts sharing their end nodes
    tRoadPolylineNode a[3] = {sq[0], sq[1], sq[2]}, b[3] = {sq[2], sq[3], sq[0]};
    tRoadPolyline parts[2] = {{a, 3}, {b, 3}};
    const tRoadOutline ring = {nullptr, parts, 2, 0, 0};
    EXPECT_EQ(roadXYWithinOutline(&ring, in), 1);
    EXPECT_EQ(roadXYWithinOutline(&ring, onEdge), 1);
    EXPECT_EQ(roadXYWithinOutline(&ring, out), 0);
    EXPECT_EQ(roadXYWithinOutline(nullptr, in), 0);
    tRoadRoadPolyline rp = {};
    for (const auto &n : sq) {
        const double xyz[3] = {n.x, n.y, n.z};
        roadRoadPolylineAddNodeByXYZ(&rp, xyz);
    }
    EXPECT_EQ(rp.nodes[2].ref, -1);
    tRoadRoadPolyline twice = {};
    EXPECT_EQ(roadRoadPolylineAppendPolyline(&twice, &rp), 4);
    EXPECT_EQ(roadRoadPolylineAppendPolyline(&twice, &rp), 8);
    const tRoadRoadOutline rring = {1, &rp};
    EXPECT_EQ(roadXYWithinRoadOutline(&rring, in), 1);
    EXPECT_EQ(roadXYWithinRoadOutline(&rring, out), 0);
    std::free(rp.nodes);
    std::free(twice.nodes);

    tRoadOutline owned = {std::malloc(16), static_cast<tRoadPolyline *>(std::calloc(1, sizeof(tRoadPolyline))),
                          1, 7, 1};
    roadPolylineAddNode(&owned.parts[0], &sq[0]);
    roadClearOutline(&owned);
    EXPECT_EQ(owned.parts, nullptr);
    EXPECT_EQ(owned.aux, nullptr);
    EXPECT_EQ(owned.counter, 0);
    EXPECT_EQ(owned.flags, 1);
    roadClearOutline(nullptr);
}

// s along a segment is the share of the parallel at distance t between the two corner
// bisectors: on a straight polyline the projection, inside a turn the parallel is shorter.
TEST(RoadPolyline, FootPointOnAPolyline)
{
    tRoadPolylineNode n[3] = {{0, 0, 0, 0, 0}, {10, 0, 0, 0, 0}, {10, 10, 0, 0, 0}};
    const tRoadPolyline pl = {n, 3};
    const double left[2] = {4, 1}, right[2] = {12, 6};
    double st[2], len, dir[2], lat[2], xy[2];
    ASSERT_EQ(roadPolylineXYAtNodeId(&pl, 0, left, 2, st, &len, dir, lat), 0);
    EXPECT_NEAR(st[0], 4 * 10 / 9.0, 1e-12); // the parallel runs from (0, 1) to (9, 1)
    EXPECT_NEAR(st[1], 1, 1e-12);
    EXPECT_EQ(len, 10);
    ASSERT_EQ(roadPolylineXYAtNodeId(&pl, 1, right, 3, st, &len, dir, lat), 0);
    EXPECT_NEAR(st[0], 8 * 10 / 12.0, 1e-12); // s from the segment's own first node
    EXPECT_NEAR(st[1], -2, 1e-12);
    EXPECT_EQ(roadPolylineGetXYOnPolyline(&pl, right, 1, 3, xy), 0);
    EXPECT_NEAR(xy[0], 10, 1e-12);
    EXPECT_NEAR(xy[1], 20 / 3.0, 1e-12);
    EXPECT_EQ(roadPolylineGetXYOnPolyline(&pl, right, 0, 3, xy), -1); // not on the left
    EXPECT_EQ(roadPolylineGetXYOnPolyline(&pl, left, 5, 3, xy), -1);

    tRoadPolylineNode straight[3] = {{0, 0, 0, 0, 0}, {10, 0, 0, 0, 0}, {20, 0, 0, 0, 0}};
    const tRoadPolyline line = {straight, 3};
    const double above[2] = {14, 1.5};
    ASSERT_EQ(roadPolylineGetXYOnPolyline(&line, above, 2, 2, xy), 0);
    EXPECT_NEAR(xy[0], 14, 1e-12);
    EXPECT_NEAR(xy[1], 0, 1e-12);
    ASSERT_EQ(roadPolylineXYAtNodeId(&line, 1, above, 2, st, &len, dir, lat), 0);
    EXPECT_NEAR(st[0], 4, 1e-12);
    EXPECT_NEAR(lat[1], 1, 1e-12);
}

TEST(RoadPolyline, PlanarOperations)
{
    // y = s²/2: curvature 1/(1 + s²)^1.5, to the left
    const tRoadCubicPoly x = {0, 1, 0, 0}, y = {0, 0, 0.5, 0};
    for (double s : {0.0, 0.5, 2.0}) EXPECT_NEAR(roadGet2DCurvature(&x, &y, s), std::pow(1 + s * s, -1.5), 1e-14);
    const tRoadCubicPoly down = {0, 0, -0.5, 0};
    EXPECT_NEAR(roadGet2DCurvature(&x, &down, 0), -1, 1e-14);
    const tRoadCubicPoly flat = {3, 0, 0, 0};
    EXPECT_EQ(roadGet2DCurvature(&x, &flat, 1), 0);
    EXPECT_EQ(roadGet2DCurvature(&flat, &flat, 1), 0);

    const double pts[8] = {0, 1, 1, 3, 2, 5, 3, 7};
    double b, m;
    EXPECT_EQ(roadEstimateStraight(4, pts, &b, &m), 0);
    EXPECT_NEAR(b, 1, 1e-14);
    EXPECT_NEAR(m, 2, 1e-14);
    const double vertical[6] = {2, 0, 2, 1, 2, 5};
    EXPECT_EQ(roadEstimateStraight(3, vertical, &b, &m), -1);
    EXPECT_EQ(roadEstimateStraight(0, pts, &b, &m), -1);

    double lo[2], hi[2];
    roadBBoxFromPoints2D(3, -1, 2, 5, lo, hi);
    EXPECT_EQ(lo[0], -1);
    EXPECT_EQ(lo[1], 2);
    EXPECT_EQ(hi[0], 3);
    EXPECT_EQ(hi[1], 5);
}

} // namespace
