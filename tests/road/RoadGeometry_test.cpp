// Geometric tests and intersections against exact answers: straight lines, cubic pieces
// crossing lines and each other where the crossing is known in closed form, polynomial roots,
// point-in-polygon and triangle tests, crossings, thinning and the random generator.
#include "road/geometry/RoadGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

TEST(RoadGeometry, StraightLineIntersections)
{
    const double p1[2] = {0, 0}, d1[2] = {1, 0}, p2[2] = {1, -1}, d2[2] = {0, 1};
    double pt[2], t1, t2;
    EXPECT_EQ(roadStraightLineIntersection2(p1, d1, p2, d2, pt, &t1, &t2), 0);
    EXPECT_EQ(pt[0], 1);
    EXPECT_EQ(pt[1], 0);
    EXPECT_EQ(t1, 1);
    EXPECT_EQ(t2, -1); // the negated parameter on line 2
    EXPECT_EQ(roadStraightLineIntersection3(p1, d1, p2, d2, pt, &t1, &t2), 0);
    EXPECT_EQ(t2, 1);
    const tRoadCubicPoly x1 = {0, 1, 0, 0}, y1 = {0, 0, 0, 0}, x2 = {1, 0, 0, 0}, y2 = {-1, 1, 0, 0};
    EXPECT_EQ(roadStraightLineIntersection1(&x1, &y1, &x2, &y2, pt, &t1, &t2), 0);
    EXPECT_EQ(t2, 1);
    // form 3 answers 1 outside the segments, with the point written anyway
    const double far[2] = {5, -1};
    EXPECT_EQ(roadStraightLineIntersection3(p1, d1, far, d2, pt, &t1, &t2), 1);
    EXPECT_EQ(pt[0], 5);

    // a general pair against the exact crossing
    const double a[2] = {1, 2}, da[2] = {3, -1}, b[2] = {-2, 0}, db[2] = {1, 2};
    EXPECT_EQ(roadStraightLineIntersection2(a, da, b, db, pt, &t1, &t2), 0);
    EXPECT_NEAR(pt[0], a[0] + t1 * da[0], 1e-14);
    EXPECT_NEAR(pt[0], b[0] - t2 * db[0], 1e-14);
    EXPECT_NEAR(pt[1], b[1] - t2 * db[1], 1e-14);

    // parallel: same sense, opposite, degenerate; nothing written
    const double same[2] = {2, 0}, opp[2] = {-1, 0}, none[2] = {0, 0}, up[2] = {0, 3};
    pt[0] = 99;
    EXPECT_EQ(roadStraightLineIntersection2(p1, d1, p2, same, pt, &t1, &t2), ROAD_LINES_PARALLEL);
    EXPECT_EQ(roadStraightLineIntersection2(p1, d1, p2, opp, pt, &t1, &t2), ROAD_LINES_OPPOSITE);
    EXPECT_EQ(roadStraightLineIntersection2(p1, none, p2, up, pt, &t1, &t2), ROAD_LINES_DEGENERATE);
    EXPECT_EQ(pt[0], 99);
    const double onLine[2] = {4, 0};
    EXPECT_EQ(roadStraightLineIntersection3(p1, d1, onLine, same, pt, &t1, &t2), ROAD_LINES_PARALLEL);
    EXPECT_EQ(roadStraightLineIntersection3(p1, d1, p2, same, pt, &t1, &t2), ROAD_LINES_OPPOSITE);

    // two points per line; parallel lines give 2 or 3 even when they are the same line
    const double a1[2] = {0, 0}, a2[2] = {2, 2}, b1[2] = {0, 2}, b2[2] = {2, 0};
    double t;
    EXPECT_EQ(roadCalcXYIntersection(a1, a2, b1, b2, pt, &t), 0);
    EXPECT_NEAR(pt[0], 1, 1e-15);
    EXPECT_NEAR(t, 0.5, 1e-15);
    EXPECT_EQ(roadCalcXYIntersection(a1, a2, a1, a2, pt, &t), ROAD_LINES_PARALLEL);
    EXPECT_EQ(roadCalcXYIntersection(a1, a2, a2, a1, pt, &t), ROAD_LINES_OPPOSITE);
}

TEST(RoadGeometry, PolynomialRoots)
{
    double r[3];
    const double doubleRoot[4] = {-2, 5, -4, 1}; // (u − 1)²(u − 2)
    ASSERT_EQ(roadCubicRoots(doubleRoot, r), 2);
    EXPECT_NEAR(r[0], 2, 1e-12);
    EXPECT_NEAR(r[1], 1, 1e-12);
    const double triple[4] = {-1, 3, -3, 1}; // (u − 1)³
    ASSERT_EQ(roadCubicRoots(triple, r), 1);
    EXPECT_NEAR(r[0], 1, 1e-12);
    EXPECT_NEAR(r[2], 1, 1e-12);
    const double three[4] = {-12, 22, -12, 2}; // 2(u − 1)(u − 2)(u − 3)
    ASSERT_EQ(roadCubicRoots(three, r), 3);
    std::sort(r, r + 3);
    for (int j = 0; j < 3; j++) EXPECT_NEAR(r[j], j + 1, 1e-12);
    const double one[4] = {1, 1, 0, 1}; // u³ + u + 1: one real root
    ASSERT_EQ(roadCubicRoots(one, r), 1);
    EXPECT_NEAR(r[0] * r[0] * r[0] + r[0] + 1, 0, 1e-12);
    const double quadratic[4] = {6, -5, 1, 0};
    ASSERT_EQ(roadCubicRoots(quadratic, r), 2);
    EXPECT_NEAR(r[0] * r[1], 6, 1e-12);
    const double touching[3] = {1, -2, 1}, none[3] = {1, 0, 1}, linear[3] = {1, 2, 0};
    EXPECT_EQ(roadQuadRoots(touching, r), 1);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(roadQuadRoots(none, r), 0);
    EXPECT_EQ(roadQuadRoots(linear, r), 0);
}

// Curve pieces whose crossings are known: the parabola y = x² against lines and against the
// parabola x = y².
TEST(RoadGeometry, CubicPiecesCrossWhereTheyShould)
{
    const tRoadCubicPoly parX = {0, 1, 0, 0}, parY = {0, 0, 1, 0}; // (u, u²)
    const double range[2] = {0, 2};
    double pt[2], tA, tB;

    // curved A against a straight B: Newton
    const tRoadCubicPoly lineX = {-1, 1, 0, 0}, lineY = {0.5, 0, 0, 0}; // y = 0.5
    const double rLine[2] = {0, 3};
    tA = 1, tB = 1;
    ASSERT_EQ(roadIntersectionOfParametricCubicCurves(&parX, &parY, range, &lineX, &lineY, rLine, pt,
                                                      &tA, &tB),
              0);
    EXPECT_NEAR(pt[0], std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(tB, std::sqrt(0.5) + 1, 1e-9);

    // straight A against the curved parabola: the closed form
    tA = tB = 0;
    ASSERT_EQ(roadIntersectionOfParametricCubicCurves(&lineX, &lineY, rLine, &parX, &parY, range, pt,
                                                      &tA, &tB),
              0);
    EXPECT_NEAR(tB, std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(pt[1], 0.5, 1e-12);

    // two parabolas y = x² and x = y² meet at (1, 1) (and at the origin, outside B's range)
    const tRoadCubicPoly qX = {0, 0, 1, 0}, qY = {0, 1, 0, 0};
    const double rB[2] = {0.5, 1.5};
    tA = 0.8, tB = 1.2;
    ASSERT_EQ(roadIntersectionOfParametricCubicCurves(&parX, &parY, range, &qX, &qY, rB, pt, &tA, &tB), 0);
    EXPECT_NEAR(pt[0], 1, 1e-9);
    EXPECT_NEAR(pt[1], 1, 1e-9);

    // pieces that meet only at their ends: the end points, without iterating
    const tRoadCubicPoly cX = {2, -1, 0, 0}, cY = {4, -3, 0, 0};
    tA = tB = 0.5;
    ASSERT_EQ(roadIntersectionOfParametricCubicCurves(&parX, &parY, range, &cX, &cY, range, pt, &tA, &tB), 0);
    EXPECT_EQ(tA, 2);
    EXPECT_EQ(tB, 0);

    // two straight pieces: the straight-line shortcut, with the range test
    const tRoadCubicPoly sX = {0, 1, 0, 0}, sY = {0, 1, 0, 0}, uX = {0, 1, 0, 0}, uY = {2, -1, 0, 0};
    ASSERT_EQ(roadIntersectionOfParametricCubicCurves(&sX, &sY, range, &uX, &uY, range, pt, &tA, &tB), 0);
    EXPECT_EQ(pt[0], 1);
    const double shortR[2] = {0, 0.5};
    EXPECT_EQ(roadIntersectionOfParametricCubicCurves(&sX, &sY, shortR, &uX, &uY, range, pt, &tA, &tB), -1);

    // B's offset from a straight A is linear although B is curved: one crossing, found
    const tRoadCubicPoly axX = {-1, 1, 0, 0}, axY = {0, 0, 0, 0};
    const tRoadCubicPoly bX = {0, 0, 1, 0}, bY = {-0.5, 1, 0, 0}; // (s², s − 0.5)
    ASSERT_EQ(roadIntersectionOfParametricCubicCurves(&axX, &axY, rLine, &bX, &bY, range, pt, &tA, &tB), 0);
    EXPECT_NEAR(tB, 0.5, 1e-12);
    EXPECT_NEAR(pt[0], 0.25, 1e-12);
}

TEST(RoadGeometry, NewtonSolutionJustBeyondARangeEnd)
{
    const tRoadCubicPoly aX = {0, 1, 0, 0}, aY = {0, 0, 1, 0}; // (u, u²) on [0, 1]
    const double rA[2] = {0, 1}, rB[2] = {0, 3};
    double pt[2], tA, tB;
    for (const auto &[beyond, result] : {std::pair{3e-4, 0}, std::pair{6e-4, -1}}) {
        const tRoadCubicPoly bX = {1 + beyond, 0, 0, 0}, bY = {0, 1, 0, 0}; // x = 1 + beyond
        tA = 0.9, tB = 1;
        EXPECT_EQ(roadIntersectionOfParametricCubicCurves(&aX, &aY, rA, &bX, &bY, rB, pt, &tA, &tB), result);
        if (result == 0) {
            EXPECT_EQ(tA, 1); // clamped to the end
        }
    }
}

TEST(RoadGeometry, PointsEdgesAndPolygons)
{
    const double a[2] = {0, 0}, b[2] = {4, 2}, mid[2] = {2, 1}, past[2] = {6, 3};
    EXPECT_EQ(roadOnEdge(a, b, mid, 0), 1);
    EXPECT_EQ(roadOnEdge(a, b, a, 0), 0);
    EXPECT_EQ(roadOnEdge(a, b, b, 1), 1);
    EXPECT_EQ(roadOnEdge(a, b, past, 1), 0);
    EXPECT_EQ(roadOnEdge(a, a, a, 1), 0); // a degenerate edge holds no point
    double t;
    const double d[2] = {2, 1}, zero[2] = {0, 0}, off[2] = {2, 1.1};
    EXPECT_EQ(roadXYOnLine(past, a, d, &t), 1);
    EXPECT_EQ(t, 3);
    EXPECT_EQ(roadXYOnLine(off, a, d, &t), 0);
    EXPECT_EQ(roadXYOnLine(a, a, zero, &t), 1);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(roadXYOnLine(mid, a, zero, &t), 0);

    const double square[8] = {0, 0, 2, 0, 2, 2, 0, 2};
    const double in[2] = {1, 1}, out[2] = {3, 1}, vertex[2] = {2, 2}, edge[2] = {1, 0};
    for (int mode : {0, 1, 2}) {
        EXPECT_EQ(roadXYWithin2DPolygon(in, mode, 4, square), 1);
        EXPECT_EQ(roadXYWithin2DPolygon(out, mode, 4, square), 0);
    }
    EXPECT_EQ(roadXYWithin2DPolygon(vertex, 1, 4, square), 1);
    EXPECT_EQ(roadXYWithin2DPolygon(vertex, 2, 4, square), 0);
    EXPECT_EQ(roadXYWithin2DPolygon(edge, 1, 4, square), 1);
    EXPECT_EQ(roadXYWithin2DPolygon(edge, 2, 4, square), 0);
    EXPECT_EQ(roadXYWithin2DPolygon(in, 1, 0, square), 0);
    const double square3[12] = {0, 0, 9, 2, 0, 9, 2, 2, 9, 0, 2, 9};
    EXPECT_EQ(roadXYWithin3DPolygon(in, 0, 4, square3), 1);

    // a triangle's edges count as inside only when its corners run counter-clockwise (the
    // edge values of interior points negative)
    const double p0[2] = {0, 0}, p1[2] = {4, 0}, p2[2] = {0, 4}, onEdge[2] = {2, 0};
    EXPECT_EQ(roadXYWith2DTriangle(in, p0, p1, p2), 1);
    EXPECT_EQ(roadXYWith2DTriangle(in, p0, p2, p1), 1);
    EXPECT_EQ(roadXYWith2DTriangle(onEdge, p0, p1, p2), 1);
    EXPECT_EQ(roadXYWith2DTriangle(onEdge, p0, p2, p1), 0);
    EXPECT_EQ(roadXYWith2DTriangle(past, p0, p1, p2), 0);

    // height on the plane z = 1 + 2x + 3y, and its upward normal whatever the corner order
    const double c0[3] = {0, 0, 1}, c1[3] = {1, 0, 3}, c2[3] = {0, 1, 4};
    const double q[2] = {0.25, 0.5};
    const double nz = 1 / std::sqrt(14.0);
    for (int order = 0; order < 2; order++) {
        double z, n[3];
        ASSERT_EQ(order ? roadXYGetZOnTriangle(q, c0, c2, c1, &z, n) : roadXYGetZOnTriangle(q, c0, c1, c2, &z, n), 0);
        EXPECT_NEAR(z, 1 + 0.5 + 1.5, 1e-14);
        EXPECT_NEAR(n[0], -2 * nz, 1e-14);
        EXPECT_NEAR(n[1], -3 * nz, 1e-14);
        EXPECT_NEAR(n[2], nz, 1e-14);
    }
    const double v0[3] = {0, 0, 0}, v1[3] = {1, 0, 0}, v2[3] = {0, 0, 1};
    double z = 42, n[3];
    EXPECT_EQ(roadXYGetZOnTriangle(q, v0, v1, v2, &z, n), -1);
    EXPECT_EQ(z, 42);

    const double convex[8] = {0, 0, 2, 0, 3, 1, 0, 2}, dent[10] = {0, 0, 2, 0, 1, 1, 2, 2, 0, 2};
    EXPECT_EQ(roadPolygonIsConvex(convex, 4), 1);
    EXPECT_EQ(roadPolygonIsConvex(dent, 5), 0);
    EXPECT_EQ(roadPolygonIsConvex(dent, 2), 1);
}

TEST(RoadGeometry, SegmentAndPolylineCrossings)
{
    const double a[2] = {0, 0}, b[2] = {2, 2}, c[2] = {0, 2}, d[2] = {2, 0}, e[2] = {3, 1};
    EXPECT_EQ(roadLineIntersectsLine(a, b, c, d), 1);
    EXPECT_EQ(roadLineIntersectsLine(a, b, b, e), 0); // a shared end point is no crossing
    EXPECT_EQ(roadLineIntersectsLineOrPointIsOnStraightLine(a, b, b, e), 1);
    EXPECT_EQ(roadLineIntersectsLineOrPointIsOnStraightLine(a, c, d, e), 0);
    const double square[8] = {0, 0, 2, 0, 2, 2, 0, 2};
    const double eight[8] = {0, 0, 2, 2, 2, 0, 0, 2};
    EXPECT_EQ(roadPolylineSelfIntersects(square, 4, 1), 0);
    EXPECT_EQ(roadPolylineSelfIntersects(eight, 4, 1), 1);
    const double eight3[12] = {0, 0, 5, 2, 2, 5, 2, 0, 5, 0, 2, 5};
    EXPECT_EQ(roadPolylineSelfIntersects2(eight3, 4, 0), 1);
    const double across[2] = {1, -1}, up[2] = {1, 3};
    EXPECT_EQ(roadLineIntersectsPolyline(across, up, square, 4, 0), 1);
    const double inner[2] = {0.5, 0.5}, inner2[2] = {1.5, 1.5};
    EXPECT_EQ(roadLineIntersectsPolyline(inner, inner2, square, 4, 1), 0);

    // a vertical segment across a polyline along x: segment index and exact crossing
    tRoadPolylineNode nodes[3] = {{0, 0, 0, 0, 0}, {4, 0, 0, 0, 0}, {8, 4, 0, 0, 0}};
    const tRoadPolyline pl = {nodes, 3};
    const double s0[2] = {6, 0}, s1[2] = {6, 4};
    double pt[2], g, u;
    EXPECT_EQ(roadPolylineIntersectsLine(&pl, s0, s1), 1);
    EXPECT_EQ(roadPolylineIntersectsLineExt(&pl, s0, s1, pt, &g, &u), 1);
    EXPECT_NEAR(pt[1], 2, 1e-14);
    EXPECT_NEAR(g, 0.5, 1e-14);
    EXPECT_NEAR(u, 0.5, 1e-14);
    const double onStart[2] = {0, 0}, away[2] = {-1, 3};
    EXPECT_EQ(roadPolylineIntersectsLine(&pl, onStart, away), 0);
    EXPECT_EQ(roadPolylineIntersectsLine(&pl, away, up), -1);

    tRoadPolygonalRefLineNode rl[4] = {};
    const double pts[8] = {0, 0, 4, 0, 4, 4, 2, -2};
    for (int i = 0; i < 4; i++) rl[i].x = pts[2 * i], rl[i].y = pts[2 * i + 1];
    tRoadPolygonalRefLine line = {4, 4, rl, 0, 0};
    EXPECT_EQ(roadPolygonalRefLineSelfIntersects(&line), 1);
    line.count = 3;
    EXPECT_EQ(roadPolygonalRefLineSelfIntersects(&line), 0);
}

TEST(RoadGeometry, OutlineSelfIntersection)
{
    // a square ring in two parts, and the same with one corner pulled across
    tRoadPolylineNode a[3] = {{0, 0, 0, 0, 0}, {4, 0, 0, 0, 0}, {4, 4, 0, 0, 0}};
    tRoadPolylineNode b[3] = {{4, 4, 0, 0, 0}, {0, 4, 0, 0, 0}, {0, 0, 0, 0, 0}};
    tRoadPolyline parts[2] = {{a, 3}, {b, 3}};
    tRoadOutline ring = {nullptr, parts, 2, 0, ROAD_OUTLINE_CROSSES | 8};
    roadOutlineCheckSelfIntersection(&ring);
    EXPECT_EQ(ring.flags, 8);
    b[1] = {6, 1, 0, 0, 0}; // 4,4 → 6,1 → 0,0 crosses 0,0 → 4,0 → 4,4
    roadOutlineCheckSelfIntersection(&ring);
    EXPECT_EQ(ring.flags, 8 | ROAD_OUTLINE_CROSSES);
    b[1] = {2, 0, 0, 0, 0}; // an end node lying inside another segment: a touch
    roadOutlineCheckSelfIntersection(&ring);
    EXPECT_TRUE(ring.flags & ROAD_OUTLINE_CROSSES);
}

TEST(RoadGeometry, DeviationAndThinning)
{
    const double run[8] = {0, 0, 1, 0.125, 2, -0.125, 4, 0};
    const double end[2] = {4, 0};
    double dist = -1;
    EXPECT_EQ(roadDeviationViolation2D(0.125, 4, run, end, &dist), 0); // exactly at the tolerance
    EXPECT_EQ(dist, 0);
    EXPECT_EQ(roadDeviationViolation2D(0.12, 4, run, end, &dist), 1);
    EXPECT_EQ(dist, 0.125);
    dist = -1;
    EXPECT_EQ(roadDeviationViolation2D(0.01, 1, run, end, &dist), 0);
    EXPECT_EQ(dist, -1);
    const double run3[9] = {0, 0, 0, 1, 0, 0.5, 2, 0, 0};
    const double end3[3] = {2, 0, 0};
    EXPECT_EQ(roadDeviationViolation(0.4, 3, run3, end3, nullptr), 1);
    const tRoadPolylineNode nodes[3] = {{0, 0, 0, 0, 0}, {1, 0, 0.5, 0, 0}, {2, 0, 0, 0, 0}};
    EXPECT_EQ(roadDeviationViolationPolyline(0.6, 3, nodes, end3, &dist), 0);
    EXPECT_NEAR(dist, 0, 1e-15);

    // a straight run of equal spacing keeps its ends, or every point when the spacing is too wide
    std::vector<double> line(2 * 11);
    for (int i = 0; i <= 10; i++) line[2 * i] = i;
    std::vector<double> work = line;
    int count = 11;
    roadReduce2DList(0.01, 100, &count, work.data());
    EXPECT_EQ(count, 2);
    EXPECT_EQ(work[2], 10);
    work = line;
    count = 11;
    roadReduce2DList(0.01, 0.5, &count, work.data());
    EXPECT_EQ(count, 11);
    // a corner survives: the point after it is taken over
    std::vector<double> corner = {0, 0, 1, 0, 2, 0, 3, 0, 3, 1, 3, 2, 3, 3};
    count = 7;
    roadReduce2DList(0.01, 100, &count, corner.data());
    EXPECT_EQ(count, 3);
    EXPECT_EQ(corner[2], 3);
    EXPECT_EQ(corner[3], 1);
    std::vector<double> line3(3 * 11, 0);
    for (int i = 0; i <= 10; i++) line3[3 * i] = i;
    count = 11;
    roadReduceList(0.01, 4.5, &count, line3.data());
    EXPECT_EQ(count, 3); // 0 and 5 by the spacing, and the end
    count = 0;
    roadReduceList(0.01, 1, &count, line3.data());
    EXPECT_EQ(count, 0);

    // into a second array: the head and tail stay
    std::vector<double> out(3 * 11);
    for (int i = 0; i <= 10; i++) line3[3 * i] = i, line3[3 * i + 1] = 0;
    EXPECT_EQ(roadReducePointList(0.01, 11, 0, -1, line3.data(), out.data()), 4);
    EXPECT_EQ(out[3], 1);
    EXPECT_EQ(out[6], 9);
    EXPECT_EQ(roadReduce2DPointList(0.01, 1, 11, 0, 10, line.data(), out.data()), 2);
    EXPECT_EQ(roadReduce2DPointList(0.01, 1, 11, 7, 3, line.data(), out.data()), 0);
    EXPECT_EQ(roadReduce2DPointList(0.01, 1, 11, 4, 10, line.data(), out.data()), 2);
    EXPECT_EQ(out[0], 4); // the range's first point is kept
}

TEST(RoadGeometry, RandomNumbersFollowRandR)
{
    uint32_t state = 12345;
    unsigned ref = 12345;
    for (int i = 0; i < 100; i++) EXPECT_EQ(roadRand(&state), rand_r(&ref));
    state = 0;
    const uint32_t s1 = 12345u, s2 = s1 * 1103515245u + 12345u;
    const int first = roadRand(&state);
    EXPECT_EQ(first >> 20, int((s1 >> 16) % 2048));
    EXPECT_EQ((first >> 10) & 1023, int((s2 >> 16) % 1024));
    for (int i = 0; i < 200; i++) {
        EXPECT_EQ(roadRandInt(5, 5, &state), 5);
        const int r = roadRandInt(10, 0, &state);
        EXPECT_GE(r, 10);
        EXPECT_LE(r, 20);
        const double d = roadRandDouble(-1, 1, &state);
        EXPECT_GE(d, -1);
        EXPECT_LE(d, 1);
    }
}

} // namespace
