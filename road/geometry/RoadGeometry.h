// Road library: geometric tests and intersections over coordinate arrays: point-list thinning,
// point-in-polygon and edge tests, segment and polyline crossings, convexity, a seeded random
// generator, straight lines, polynomial roots and the crossing of two parametric cubic pieces.
// Stateless (the random state is the caller's); any thread; nothing here allocates.
#pragma once

#include "road/geometry/RoadPolyline.h"

#include <cstdint>

// 2D points are two doubles x, y, 3D points three; arrays of them are contiguous. Tolerance
// 1e-9 throughout: a parameter "in [0, 1]" may lie 1e-9 beyond either bound.

// ---- deviation and thinning ----

// 1 when a point lies farther than tolerance from the line through the first point and end
// (2D: points 1 … n−1; 3D and polyline nodes: points 0 … n−1), else 0. distance (optional)
// receives each tested point's distance in turn.
int roadDeviationViolation2D(double tolerance, int n, const double *points, const double end[2],
                             double *distance);
int roadDeviationViolation(double tolerance, int n, const double *points, const double end[3],
                           double *distance);
int roadDeviationViolationPolyline(double tolerance, int n, const tRoadPolylineNode *nodes,
                                   const double end[3], double *distance);
// Thins the points in place: a point is kept when it is the first or the last, farther than
// maxDistance from the last kept one, or when a skipped point since then deviates by more
// than tolerance from the chord. *count is updated. 0.
int roadReduce2DList(double tolerance, double maxDistance, int *count, double *points);
int roadReduceList(double tolerance, double maxDistance, int *count, double *points);
// Thins the range first … last of n points into out, keeping the first and last keepCount
// points of the whole list (2 in 3D) and the first point of the range; the number written.
int roadReduce2DPointList(double tolerance, int keepCount, int n, int first, int last,
                          const double *in, double *out);
int roadReducePointList(double tolerance, int n, int first, int last, const double *in,
                        double *out);

// ---- points, edges and polygons ----

// Whether p lies on the edge a-b: strictly inside, or with includeEnds on it with its ends.
int roadOnEdge(const double a[2], const double b[2], const double p[2], int includeEnds);
// Whether p lies on the line a + t·d: 1 with t, else 0.
int roadXYOnLine(const double p[2], const double a[2], const double d[2], double *t);
// Whether the point lies in the closed polygon of count points (even-odd rule): mode 0 the
// crossing parity, 1 also on an edge, 2 only strictly inside. The 3D form reads x, y.
int roadXYWithin2DPolygon(const double point[2], int mode, int count, const double *points);
int roadXYWithin3DPolygon(const double point[2], int mode, int count, const double *points);
// Whether the point lies in the triangle abc (x, y used).
int roadXYWith2DTriangle(const double point[2], const double a[2], const double b[2],
                         const double c[2]);
// Height on the plane of the 3D triangle abc at the point's x, y, and its upward unit normal:
// 0, or −1 for a vertical triangle (z not written).
int roadXYGetZOnTriangle(const double point[2], const double a[3], const double b[3],
                         const double c[3], double *z, double normal[3]);

// ---- crossings ----

// 1 when the segments a-b and c-d cross properly (touching, collinear and end-point contacts
// are none); the second also answers 1 when an end point lies on the other's straight line.
int roadLineIntersectsLine(const double a[2], const double b[2], const double c[2],
                           const double d[2]);
int roadLineIntersectsLineOrPointIsOnStraightLine(const double a[2], const double b[2],
                                                  const double c[2], const double d[2]);
// Whether a-b crosses an edge of the polyline of n 2D points (closed: with the closing edge).
int roadLineIntersectsPolyline(const double a[2], const double b[2], const double *points, int n,
                               int closed);
// Whether the polyline crosses itself (2D points; the second form reads x, y of 3D points).
int roadPolylineSelfIntersects(const double *points, int n, int closed);
int roadPolylineSelfIntersects2(const double *points, int n, int closed);
int roadPolygonalRefLineSelfIntersects(const tRoadPolygonalRefLine *line);
// Index of the first polyline segment that a-b hits (a on it, or a proper crossing), or −1.
int roadPolylineIntersectsLine(const tRoadPolyline *polyline, const double a[2],
                               const double b[2]);
// The same, with the crossing of the two straight lines: the point, the parameter on a-b and
// the parameter on the segment; −1 also when they are nearly parallel.
int roadPolylineIntersectsLineExt(const tRoadPolyline *polyline, const double a[2],
                                  const double b[2], double point[2], double *lineParam,
                                  double *segmentParam);
// Sets ROAD_OUTLINE_CROSSES of the outline's flags when two of its segments cross or touch,
// clears it otherwise.
void roadOutlineCheckSelfIntersection(tRoadOutline *outline);
// 1 when the polygon's corners all turn the same way (or it has fewer than 3 points), else 0.
int roadPolygonIsConvex(const double *points, int count);

// ---- random numbers (the sequence of the C library's rand_r, on every platform) ----

int roadRand(uint32_t *state);                            // 0 … 2147483647
int roadRandInt(int lower, int upper, uint32_t *state);   // lower … lower + |upper − lower|
double roadRandDouble(double lower, double upper, uint32_t *state);

// ---- straight lines ----

// Results of the straight-line intersections.
enum {
    ROAD_LINES_CROSS = 0,        // they cross (form 3: within both segments)
    ROAD_LINES_CROSS_OUTSIDE = 1, // form 3: they cross outside a segment
    ROAD_LINES_PARALLEL = 2,     // parallel, same direction (form 3: the same line)
    ROAD_LINES_OPPOSITE = 3,     // parallel, opposite directions (form 3: distinct lines)
    ROAD_LINES_DEGENERATE = 4    // parallel, the directions give no sense
};

// p1 + t1·d1 = p2 + t2·d2 with each line as x and y polynomials (a the point, b the
// direction); nothing written for parallel lines.
int roadStraightLineIntersection1(const tRoadCubicPoly *x1, const tRoadCubicPoly *y1,
                                  const tRoadCubicPoly *x2, const tRoadCubicPoly *y2,
                                  double point[2], double *t1, double *t2);
// The same from point and direction; the second value written is −t2.
int roadStraightLineIntersection2(const double p1[2], const double d1[2], const double p2[2],
                                  const double d2[2], double point[2], double *t1,
                                  double *minusT2);
// The same with a range test: 0 when both parameters lie in [0, 1], 1 otherwise (point and
// parameters written either way); 2 the same line, 3 distinct parallel lines.
int roadStraightLineIntersection3(const double p1[2], const double d1[2], const double p2[2],
                                  const double d2[2], double point[2], double *t1, double *t2);
// Crossing of the line through a1, a2 with the line through b1, b2: the point and its
// parameter t on a (a1 + t·(a2 − a1)); 2, 3 or 4 for parallel lines as above.
int roadCalcXYIntersection(const double a1[2], const double a2[2], const double b1[2],
                           const double b2[2], double xy[2], double *t);

// ---- roots ----

// Real roots of c0 + c1·u + c2·u² (none when c2 vanishes): their number.
int roadQuadRoots(const double c[3], double roots[2]);
// Real roots of c0 + c1·u + c2·u² + c3·u³: their number (a triple root counts once, in all
// three slots; a double root twice).
int roadCubicRoots(const double c[4], double roots[3]);

// ---- parametric cubic pieces ----

// Intersection of curve A (xA(u), yA(u)) on rangeA with curve B on rangeB, from the start
// values tA, tB: 0 with the point and both parameters, −1 when none is found.
int roadIntersectionOfParametricCubicCurves(const tRoadCubicPoly *xA, const tRoadCubicPoly *yA,
                                            const double rangeA[2], const tRoadCubicPoly *xB,
                                            const tRoadCubicPoly *yB, const double rangeB[2],
                                            double point[2], double *tA, double *tB);
// The crossing of two pieces (x(u), y(u)) over [0, lengthA] and [0, lengthB], searched from their
// middles and only where their boxes meet (within 1e-6): 0 with the point and the parameter on
// each, -1 none. The piece-by-piece crossing of two lines of such pieces.
int roadCubicPieceCrossing(const tRoadCubicPoly &xA, const tRoadCubicPoly &yA, double lengthA,
                           const tRoadCubicPoly &xB, const tRoadCubicPoly &yB, double lengthB,
                           double point[2], double *uA, double *uB);
