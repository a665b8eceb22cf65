// Road library: geometric tests, crossings, straight-line intersections, polynomial roots and
// the intersection of parametric cubic pieces. Pure functions on the caller's arrays; any
// thread; nothing here allocates (the in-place thinning writes over its own input).
#include "road/geometry/RoadGeometry.h"

#include "road/geometry/RoadPolynom.h"

#include <cmath>

namespace {

// Absolute, not relative: the same 1e-9 is applied to lengths, curve parameters and cross
// products, the last of which grow with the lengths of both vectors.
constexpr double Eps = 1e-9;           // the library's length and value tolerance
// 1 - Eps, the counterpart of Eps at the upper end of a segment.
constexpr double AlmostOne = 0.999999999; // a parameter below this is "below 1"

// Together the two tests accept everything from -Eps upwards; atMost1 does the same up to 1 + Eps.
bool atLeast0(double v) { return v > Eps || std::fabs(v) <= Eps; }
bool atMost1(double v) { return v < AlmostOne || std::fabs(v - 1) <= Eps; }
// Leaves out both ends with their tolerance, so a node shared by two segments is inside neither of
// them.
bool strictlyInside01(double v) { return v > Eps && v < AlmostOne; }
bool inRange(double v, double lo, double hi) { return lo - v <= Eps && v - hi <= Eps; }

double cross2(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// The factor that projects onto a chord: 1/L, or L itself for a degenerate chord (the
// projection then vanishes instead of dividing by zero).
double guardedInverse(double L) { return L > Eps ? 1 / L : L; }

// Squared distance of q from the line through a and b, in dim coordinates.
double lineDistance2(const double *a, const double *b, const double *q, int dim)
{
    double dd = 0, vv = 0, dv = 0;
    for (int j = 0; j < dim; j++) {
        const double d = b[j] - a[j], v = q[j] - a[j];
        dd += d * d, vv += v * v, dv += d * v;
    }
    const double f = guardedInverse(std::sqrt(dd));
    // Pythagoras: the squared length of a→q less the squared projection on the line. For a =
    // (0,0), b = (4,0), q = (2,3) this is 13 - (8/4)² = 9. The line is endless, so points beyond a
    // or b count as well. When a and b coincide, the distance from a is left. Rounding can make
    // the result slightly negative.
    return vv - (f * dv) * (f * dv);
}

// Whether one of the points from .. to − 1 (stride dim) lies farther than tolerance from the
// line through points a and b.
bool runDeviates(double tolerance, const double *points, int dim, int from, int to,
                 const double *a, const double *b)
{
    // The range may be empty, which gives false; the end points of the chord itself are not
    // tested.
    for (int j = from; j < to; j++)
        if (lineDistance2(a, b, points + dim * j, dim) > tolerance * tolerance) return true;
    return false;
}

template <class Point>
int deviation(double tolerance, int first, int n, Point point, const double *start,
              const double *end, int dim, double *distance)
{
    // With a single point or none, *distance is left untouched.
    if (n <= 1) return 0;
    for (int i = first; i < n; i++) {
        const double d2 = lineDistance2(start, end, point(i), dim);
        // Written for each point tested, so afterwards it holds the distance of the point that
        // violated the tolerance, or of the last point when none did; it is not the largest one.
        // fmax keeps a rounding error below zero out of the root.
        if (distance) *distance = std::sqrt(std::fmax(d2, 0.0));
        if (d2 > tolerance * tolerance) return 1;
    }
    return 0;
}

// Greedy in-place thinning with a maximum spacing (dim 2 or 3).
void reduceList(double tolerance, double maxDistance, int *count, double *p, int dim)
{
    const int n = *count;
    if (n <= 0) {
        *count = 0;
        return;
    }
    // last is the index of the latest kept point in the original list, m the number of points kept
    // so far. run is 1 right after a kept point and grows with each dropped one.
    int last = 0, run = 0, m = 0;
    for (int i = 0; i < n; i++) {
        // Reading from the array being overwritten works because kept points are written to
        // indices up to last and not beyond: the points after last are still the original ones,
        // and p[last] is either untouched or was copied onto itself.
        const double *q = p + dim * i, *l = p + dim * last;
        double dist2 = 0;
        for (int j = 0; j < dim; j++) dist2 += (q[j] - l[j]) * (q[j] - l[j]);
        // The first and last points stay whatever their position, and so does the first point
        // farther than maxDistance from the last kept one.
        bool keep = i == 0 || i >= n - 1 || dist2 > maxDistance * maxDistance;
        // run > 1 means that at least one point was dropped since last. These points are tested
        // against the chord from the last kept point to i; if one deviates, point i is kept.
        if (!keep && run > 1) keep = runDeviates(tolerance, p, dim, last + 1, i, l, q);
        if (keep) {
            for (int j = 0; j < dim; j++) p[dim * m + j] = q[j];
            m++;
            last = i;
            run = 1;
        } else {
            run++;
        }
    }
    *count = m;
}

// Thinning of a range into out, keeping the head and tail of keep points of the whole list
// and the range's first point (the reference of the first deviation test).
int reducePointList(double tolerance, int keep, int n, int first, int last, const double *in,
                    double *out, int dim)
{
    if (first < 0) first = 0;
    // A negative last stands for the end of the list. With n = 0 it becomes -1, and the next line
    // returns 0 for the empty list.
    if (last < 0 || last >= n) last = n - 1;
    if (last < first) return 0;
    int lastKept = first, run = 0, m = 0;
    for (int i = first; i <= last; i++) {
        // The protected head and tail belong to the whole list, not to the range: with n = 10,
        // keep = 2 and the range 3 to 6, only point 3 is kept unconditionally. The end of a range
        // is therefore not kept as such.
        bool take = i == first || i < keep || i >= n - keep;
        // As in reduceList, but without a limit on the spacing; the reference points come from in,
        // whose indices do not shift.
        if (!take && run > 1)
            take = runDeviates(tolerance, in, dim, lastKept + 1, i, in + dim * lastKept, in + dim * i);
        if (take) {
            for (int j = 0; j < dim; j++) out[dim * m + j] = in[dim * i + j];
            m++;
            run = 1;
            lastKept = i;
        } else {
            run++;
        }
    }
    return m;
}

// Even-odd crossing parity of the closed polygon (edge i → i − 1) and, for modes 1 and 2,
// whether the point lies on an edge.
int withinPolygon(const double *point, int mode, int count, const double *pts, int stride)
{
    if (count <= 0) return 0;
    const double px = point[0], py = point[1];
    bool odd = false;
    for (int i = 0, j = count - 1; i < count; j = i++) {
        const double xi = pts[stride * i], yi = pts[stride * i + 1];
        const double xj = pts[stride * j], yj = pts[stride * j + 1];
        // Counts the edges crossed by a ray from the point towards greater x. The first condition
        // implies yi != yj, so the division never meets zero, and since a vertex at exactly py
        // counts as below, a ray through a vertex does not count it twice. For the square (0,0),
        // (4,0), (4,4), (0,4) and the point (1,2) only the edge at x = 4 lies to the right: odd,
        // so inside.
        if ((yi > py) != (yj > py) && xi + (xj - xi) * (py - yi) / (yj - yi) > px) odd = !odd;
    }
    auto onAnyEdge = [&]() {
        for (int i = 0, j = count - 1; i < count; j = i++) {
            const double a[2] = {pts[stride * i], pts[stride * i + 1]};
            const double b[2] = {pts[stride * j], pts[stride * j + 1]};
            if (roadOnEdge(a, b, point, 1)) return true;
        }
        return false;
    };
    // Parity alone decides border points differently from edge to edge. Mode 1 adds the whole
    // border to the inside and mode 2 takes it away; other modes leave the plain parity.
    if (mode == 1) return odd || onAnyEdge() ? 1 : 0;
    if (mode == 2) return odd && !onAnyEdge() ? 1 : 0;
    return odd ? 1 : 0;
}

// Whether the polyline of n points (stride) crosses itself.
int selfIntersects(const double *pts, int n, int closed, int stride)
{
    // An open line has one edge fewer than points; a closed one gets the edge from the last point
    // to the first through the modulo below.
    const int edges = n - (closed ? 0 : 1);
    for (int i = 0; i < edges; i++) {
        const double a[2] = {pts[stride * i], pts[stride * i + 1]};
        const int k = (i + 1) % n;
        const double b[2] = {pts[stride * k], pts[stride * k + 1]};
        for (int e = 0; e < edges; e++) {
            const int f = (e + 1) % n;
            const double c[2] = {pts[stride * e], pts[stride * e + 1]};
            const double d[2] = {pts[stride * f], pts[stride * f + 1]};
            // Edge pairs that share a point, and an edge paired with itself, need no exception:
            // roadLineIntersectsLine gives 0 when an end of one lies on the line of the other.
            if (roadLineIntersectsLine(a, b, c, d)) return 1;
        }
    }
    return 0;
}

// Sense of two parallel directions: same, opposite, or none to tell.
int parallelCode(const double d1[2], const double d2[2])
{
    // The sign of one common component is enough for directions known to be parallel; y is used
    // when x vanishes in either of them. (2,1) and (-4,-2) give 2 · -4 < 0, so opposite.
    if (std::fabs(d1[0]) > Eps && std::fabs(d2[0]) > Eps)
        return d1[0] * d2[0] > 0 ? ROAD_LINES_PARALLEL : ROAD_LINES_OPPOSITE;
    if (std::fabs(d1[1]) > Eps && std::fabs(d2[1]) > Eps)
        return d1[1] * d2[1] > 0 ? ROAD_LINES_PARALLEL : ROAD_LINES_OPPOSITE;
    return ROAD_LINES_DEGENERATE;
}

// p1 + t1·d1 = p2 + t2·d2 once the lines are known not to be parallel.
void lineCrossing(const double p1[2], const double d1[2], const double p2[2], const double d2[2],
                  double cr, double point[2], double *t1, double *t2)
{
    // Cramer's rule; cr must be d1.y·d2.x - d1.x·d2.y with this sign, as the callers compute it.
    // For p1 = (0,0), d1 = (1,0), p2 = (2,-1), d2 = (0,1), cr is -1, t1 = 2, t2 = 1 and the
    // crossing is (2,0).
    const double a = ((p1[0] - p2[0]) * d2[1] + (p2[1] - p1[1]) * d2[0]) / cr;
    *t1 = a;
    *t2 = ((p1[0] - p2[0]) * d1[1] - (p1[1] - p2[1]) * d1[0]) / cr;
    point[0] = p1[0] + a * d1[0];
    point[1] = p1[1] + a * d1[1];
}

bool coincide(double ax, double ay, double bx, double by)
{
    return std::fabs(ax - bx) <= Eps && std::fabs(ay - by) <= Eps;
}

bool straight(const tRoadCubicPoly *x, const tRoadCubicPoly *y)
{
    // Only the square and cubic coefficients matter; a curve with b = 0 in both coordinates, a
    // single point, counts as straight too.
    return std::fabs(x->c) <= Eps && std::fabs(x->d) <= Eps && std::fabs(y->c) <= Eps &&
           std::fabs(y->d) <= Eps;
}

// A straight curve A against a curved B: A's line eliminated, B's parameter solved.
int straightAgainstCurve(const tRoadCubicPoly *xA, const tRoadCubicPoly *yA, const double rA[2],
                         const tRoadCubicPoly *xB, const tRoadCubicPoly *yB, const double rB[2],
                         double point[2], double *tA, double *tB)
{
    double k[4];
    // The line is solved for its parameter through x and put into y, leaving a cubic k in B's
    // parameter that is zero where B meets A's line. When A does not change in x, the roles are
    // swapped to avoid dividing by zero.
    if (std::fabs(xA->b) > Eps) {
        const double w = yA->b / xA->b;
        k[0] = (xA->a - xB->a) * w + (yB->a - yA->a);
        k[1] = yB->b - xB->b * w;
        k[2] = yB->c - xB->c * w;
        k[3] = yB->d - xB->d * w;
    } else {
        k[0] = xB->a - xA->a, k[1] = xB->b, k[2] = xB->c, k[3] = xB->d;
        if (std::fabs(yA->b) > Eps) {
            const double w = xA->b / yA->b;
            k[0] += (yA->a - yB->a) * w;
            k[1] = xB->b - yB->b * w;
            k[2] = xB->c - yB->c * w;
            k[3] = xB->d - yB->d * w;
        }
    }
    double roots[3];
    int count;
    // The degree is taken from the highest coefficient that does not vanish, because roadQuadRoots
    // reports no root for a linear equation.
    if (std::fabs(k[3]) > Eps) {
        count = roadCubicRoots(k, roots);
    } else if (std::fabs(k[2]) > Eps) {
        count = roadQuadRoots(k, roots);
    } else if (std::fabs(k[1]) > Eps) {
        // B's offset from A's line is linear: one crossing
        roots[0] = -k[0] / k[1];
        count = 1;
    } else {
        // B keeps a constant offset from A's line, so no single crossing can be given, not even
        // when the offset is 0.
        return -1;
    }
    if (count <= 0) return -1;
    bool found = false;
    double bestA = 0, bestB = 0, bestX = 0, bestY = 0;
    for (int r = 0; r < count && r < 3; r++) {
        const double s = roots[r];
        // The roots hold for A's endless line and the whole of B's polynomial; both parameters
        // still have to lie in their ranges.
        if (!inRange(s, rB[0], rB[1])) continue;
        const double x = roadCubicPolyCalc(*xB, s), y = roadCubicPolyCalc(*yB, s);
        double ta;
        if (std::fabs(xA->b) > Eps) {
            ta = (x - xA->a) / xA->b;
        } else if (std::fabs(yA->b) > Eps) {
            ta = (y - yA->a) / yA->b;
        } else { // A is a single point
            if (!coincide(x, y, xA->a, yA->a)) return -1;
            *tA = 0, *tB = s;
            point[0] = x, point[1] = y;
            return 0;
        }
        if (!inRange(ta, rA[0], rA[1])) continue;
        // Of several crossings the one with the smallest |tA| wins: candidates at tA = 7 and tA =
        // 3 give 3, whatever the order of the roots.
        if (!found || std::fabs(ta) < std::fabs(bestA)) {
            found = true;
            bestA = ta, bestB = s, bestX = x, bestY = y;
        }
    }
    if (!found) return -1;
    *tA = bestA, *tB = bestB;
    point[0] = bestX, point[1] = bestY;
    return 0;
}

// Newton iteration on (tA, tB) for A(tA) − B(tB) = 0.
int newtonIntersection(const tRoadCubicPoly *xA, const tRoadCubicPoly *yA, const double rA[2],
                       const tRoadCubicPoly *xB, const tRoadCubicPoly *yB, const double rB[2],
                       double point[2], double *tAio, double *tBio)
{
    const double sumA = rA[0] + rA[1], sumB = rB[0] + rB[1];
    double tA = *tAio, tB = *tBio;
    // *tAio and *tBio are start values. For a range from 0 to L the sum is L, so a start outside
    // the range is replaced by its middle.
    if (tA < -Eps || tA > sumA + Eps) tA = sumA / 2;
    if (tB < -Eps || tB > sumB + Eps) tB = sumB / 2;
    // How far an iterate may stray beyond its range: a tenth of the sum, but at least 0.5. A sum
    // of 20 allows 2, a sum of 3 allows 0.5.
    const double mA = sumA > 5 ? 0.1 * sumA : 0.5, mB = sumB > 5 ? 0.1 * sumB : 0.5;
    for (int step = 1; step <= 50; step++) {
        const double fx = roadCubicPolyCalc(*xA, tA) - roadCubicPolyCalc(*xB, tB);
        // The sign is opposite to that of fx; the solution below is written for exactly this pair.
        const double fy = roadCubicPolyCalc(*yB, tB) - roadCubicPolyCalc(*yA, tA);
        const double xa = roadCubicPolyDeriv(*xA, tA), ya = roadCubicPolyDeriv(*yA, tA);
        const double xb = roadCubicPolyDeriv(*xB, tB), yb = roadCubicPolyDeriv(*yB, tB);
        // Zero when the two tangents are parallel. The steps then become infinite or NaN, the
        // convergence test fails and the function ends with -1.
        const double det = xb * ya - xa * yb;
        const double dA = (yb * fx + xb * fy) / det, dB = (ya * fx + xa * fy) / det;
        tA += dA;
        tB += dB;
        // The first ten steps may leave the ranges freely, since Newton often overshoots before it
        // settles; after that, straying too far ends the search.
        if (step >= 11 && (tA < rA[0] - mA || tA > rA[1] + mA || tB < rB[0] - mB || tB > rB[1] + mB))
            return -1;
        // Compares squares, so it stops when the step is below about 1e-6 of the parameters' own
        // size.
        if ((dA * dA + dB * dB) / (tA * tA + tB * tB) < 1e-12) {
            // A solution up to 5e-4 outside a range is accepted and then moved to the range's end,
            // so the returned parameters always lie within the ranges.
            if (tA < rA[0] - 5e-4 || tA > rA[1] + 5e-4 || tB < rB[0] - 5e-4 || tB > rB[1] + 5e-4)
                return -1;
            tA = std::fmin(std::fmax(tA, rA[0]), rA[1]);
            tB = std::fmin(std::fmax(tB, rB[0]), rB[1]);
            *tAio = tA, *tBio = tB;
            point[0] = roadCubicPolyCalc(*xA, tA);
            point[1] = roadCubicPolyCalc(*yA, tA);
            return 0;
        }
    }
    return -1;
}

} // namespace

// ---- deviation and thinning ----

int roadDeviationViolation2D(double tolerance, int n, const double *points, const double end[2],
                             double *distance)
{
    // Starts at point 1, because point 0 is the start of the chord and its distance is 0.
    return deviation(tolerance, 1, n, [points](int i) { return points + 2 * i; }, points, end, 2,
                     distance);
}

int roadDeviationViolation(double tolerance, int n, const double *points, const double end[3],
                           double *distance)
{
    return deviation(tolerance, 0, n, [points](int i) { return points + 3 * i; }, points, end, 3,
                     distance);
}

int roadDeviationViolationPolyline(double tolerance, int n, const tRoadPolylineNode *nodes,
                                   const double end[3], double *distance)
{
    // Must come before nodes[0] is read, as the list may be empty.
    if (n <= 1) return 0;
    const double start[3] = {nodes[0].x, nodes[0].y, nodes[0].z};
    double q[3];
    // The nodes are copied into one shared buffer, so a returned pointer is valid only until the
    // next call; deviation finishes with each point before asking for another. start needs its own
    // array for the same reason.
    auto point = [nodes, &q](int i) {
        q[0] = nodes[i].x, q[1] = nodes[i].y, q[2] = nodes[i].z;
        return static_cast<const double *>(q);
    };
    return deviation(tolerance, 0, n, point, start, end, 3, distance);
}

int roadReduce2DList(double tolerance, double maxDistance, int *count, double *points)
{
    reduceList(tolerance, maxDistance, count, points, 2);
    return 0;
}

int roadReduceList(double tolerance, double maxDistance, int *count, double *points)
{
    reduceList(tolerance, maxDistance, count, points, 3);
    return 0;
}

int roadReduce2DPointList(double tolerance, int keepCount, int n, int first, int last,
                          const double *in, double *out)
{
    // At least 1, so the first and last points of the whole list are kept whenever the range
    // includes them.
    return reducePointList(tolerance, keepCount < 1 ? 1 : keepCount, n, first, last, in, out, 2);
}

int roadReducePointList(double tolerance, int n, int first, int last, const double *in,
                        double *out)
{
    return reducePointList(tolerance, 2, n, first, last, in, out, 3);
}

// ---- points, edges and polygons ----

int roadOnEdge(const double a[2], const double b[2], const double p[2], int includeEnds)
{
    const double dx = b[0] - a[0], dy = b[1] - a[1], vx = p[0] - a[0], vy = p[1] - a[1];
    // The cross product is the distance from the line times the edge's length, so the tolerance
    // gets tighter as the edge gets longer.
    if (std::fabs(cross2(dx, dy, vx, vy)) > Eps) return 0;
    double t;
    if (std::fabs(dx) > Eps)
        t = vx / dx;
    else if (std::fabs(dy) > Eps)
        t = vy / dy;
    else
        return 0; // a degenerate edge holds no point
    if (includeEnds) return atLeast0(t) && atMost1(t) ? 1 : 0;
    return strictlyInside01(t) ? 1 : 0;
}

int roadXYOnLine(const double p[2], const double a[2], const double d[2], double *t)
{
    const bool xs = std::fabs(d[0]) > Eps, ys = std::fabs(d[1]) > Eps;
    if (xs && ys) {
        // t2 is built with the opposite sign, so the point is on the line when both sum to zero.
        // For a = (1,1), d = (2,4), p = (2,3): t1 = 0.5, t2 = -0.5, and *t = 0.5.
        const double t1 = (p[0] - a[0]) / d[0], t2 = (a[1] - p[1]) / d[1];
        if (std::fabs(t1 + t2) > Eps) return 0;
        *t = -t2;
        return 1;
    }
    if (xs) {
        // A direction along one axis leaves the other coordinate fixed, so that one is compared
        // directly and the parameter comes from the axis that moves.
        if (std::fabs(p[1] - a[1]) > Eps) return 0;
        *t = (p[0] - a[0]) / d[0];
        return 1;
    }
    if (ys) {
        if (std::fabs(p[0] - a[0]) > Eps) return 0;
        *t = (p[1] - a[1]) / d[1];
        return 1;
    }
    // Without a direction the line is the single point a. As on the other paths, *t is set only
    // when 1 is returned.
    if (!coincide(p[0], p[1], a[0], a[1])) return 0;
    *t = 0;
    return 1;
}

int roadXYWithin2DPolygon(const double point[2], int mode, int count, const double *points)
{
    return withinPolygon(point, mode, count, points, 2);
}

int roadXYWithin3DPolygon(const double point[2], int mode, int count, const double *points)
{
    return withinPolygon(point, mode, count, points, 3);
}

int roadXYWith2DTriangle(const double point[2], const double a[2], const double b[2],
                         const double c[2])
{
    auto edge = [point](const double *s, const double *e) {
        // Negative when the point lies left of the edge from s to e, so all three are negative
        // inside a triangle with counter-clockwise corners and positive inside a clockwise one.
        return (e[1] - s[1]) * (point[0] - s[0]) - (e[0] - s[0]) * (point[1] - s[1]);
    };
    const double e1 = edge(a, b), e2 = edge(b, c), e3 = edge(c, a);
    // Both orders of the corners are accepted, but the border differs: a value of 0 on an edge
    // passes this test and not the next one.
    const bool below = e1 < 1e-4 && e2 < 1e-4 && e3 < 1e-4;
    const bool above = e1 > 1e-4 && e2 > 1e-4 && e3 > 1e-4;
    return below || above ? 1 : 0;
}

int roadXYGetZOnTriangle(const double point[2], const double a[3], const double b[3],
                         const double c[3], double *z, double normal[3])
{
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double f = guardedInverse(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]));
    for (double &x : n) x *= f;
    // The normal is handed out before the check for a vertical triangle, so it is set even when -1
    // is returned; *z is not.
    for (int j = 0; j < 3; j++) normal[j] = n[j];
    if (std::fabs(n[2]) <= Eps) return -1;
    // The normal is turned upwards, so its direction does not depend on the order of the corners.
    if (n[2] < 0)
        for (int j = 0; j < 3; j++) normal[j] = n[j] = -n[j];
    *z = a[2] - ((point[0] - a[0]) * n[0] + (point[1] - a[1]) * n[1]) / n[2];
    return 0;
}

// ---- crossings ----

int roadLineIntersectsLine(const double a[2], const double b[2], const double c[2],
                           const double d[2])
{
    const double bx = b[0] - a[0], by = b[1] - a[1], ex = d[0] - c[0], ey = d[1] - c[1];
    const double sc = cross2(bx, by, c[0] - a[0], c[1] - a[1]);
    // Ends that lie on the other line count as no crossing, so touching or collinear segments give
    // 0. The outline and polyline tests rely on this for neighbours that share a node.
    if (std::fabs(sc) <= Eps) return 0;
    const double sd = cross2(bx, by, d[0] - a[0], d[1] - a[1]);
    // c and d must lie on different sides of a-b, and further down a and b on different sides of
    // c-d; one condition alone would accept a crossing beyond an end.
    if (std::fabs(sd) <= Eps || sc * sd > 0) return 0;
    const double sa = cross2(ex, ey, a[0] - c[0], a[1] - c[1]);
    if (std::fabs(sa) <= Eps) return 0;
    const double sb = cross2(ex, ey, b[0] - c[0], b[1] - c[1]);
    if (sa * sb > 0 || std::fabs(sb) <= Eps) return 0;
    return 1;
}

int roadLineIntersectsLineOrPointIsOnStraightLine(const double a[2], const double b[2],
                                                  const double c[2], const double d[2])
{
    const double bx = b[0] - a[0], by = b[1] - a[1], ex = d[0] - c[0], ey = d[1] - c[1];
    const double sc = cross2(bx, by, c[0] - a[0], c[1] - a[1]);
    const double sd = cross2(bx, by, d[0] - a[0], d[1] - a[1]);
    // Here an end on the other line gives 1, and the line is endless: with a = (0,0), b = (1,0),
    // the point c = (5,0) is enough although it lies outside a-b.
    if (std::fabs(sc) <= Eps || std::fabs(sd) <= Eps) return 1;
    // Decided before a and b are looked at, so a or b on the line through c and d counts only when
    // c and d are on different sides of a-b.
    if (sc * sd > 0) return 0;
    const double sa = cross2(ex, ey, a[0] - c[0], a[1] - c[1]);
    const double sb = cross2(ex, ey, b[0] - c[0], b[1] - c[1]);
    if (std::fabs(sa) <= Eps || std::fabs(sb) <= Eps) return 1;
    return sa * sb > 0 ? 0 : 1;
}

int roadLineIntersectsPolyline(const double a[2], const double b[2], const double *points, int n,
                               int closed)
{
    const int edges = n - (closed ? 0 : 1);
    for (int i = 0; i < edges; i++) {
        const int k = (i + 1) % n;
        if (roadLineIntersectsLine(a, b, points + 2 * i, points + 2 * k)) return 1;
    }
    return 0;
}

int roadPolylineSelfIntersects(const double *points, int n, int closed)
{
    return selfIntersects(points, n, closed, 2);
}

int roadPolylineSelfIntersects2(const double *points, int n, int closed)
{
    // The points have three coordinates; z is skipped by the stride and the test is made in the
    // x/y plane.
    return selfIntersects(points, n, closed, 3);
}

int roadPolygonalRefLineSelfIntersects(const tRoadPolygonalRefLine *line)
{
    if (!line || line->count < 2) return 0;
    const tRoadPolygonalRefLineNode *p = line->nodes;
    for (int i = 0; i + 1 < line->count; i++) {
        const double a[2] = {p[i].x, p[i].y}, b[2] = {p[i + 1].x, p[i + 1].y};
        // Each pair is tested once, since crossing is symmetric; the neighbour at j = i + 1 shares
        // a node and does not count.
        for (int j = i + 1; j + 1 < line->count; j++) {
            const double c[2] = {p[j].x, p[j].y}, d[2] = {p[j + 1].x, p[j + 1].y};
            if (roadLineIntersectsLine(a, b, c, d)) return 1;
        }
    }
    return 0;
}

int roadPolylineIntersectsLine(const tRoadPolyline *polyline, const double a[2],
                               const double b[2])
{
    if (!polyline || polyline->count < 2) return -1;
    const tRoadPolylineNode *p = polyline->nodes;
    for (int i = 0; i + 1 < polyline->count; i++) {
        const double s[2] = {p[i].x, p[i].y}, e[2] = {p[i + 1].x, p[i + 1].y};
        const double d[2] = {e[0] - s[0], e[1] - s[1]};
        double t;
        // The strict crossing test misses a start point that lies on the polyline, so a is tested
        // separately. The upper end is left out, so that a on an inner node belongs to the segment
        // starting there. b is not tested this way.
        if (roadXYOnLine(a, s, d, &t) && atLeast0(t) && t < AlmostOne) return i;
        if (roadLineIntersectsLine(a, b, s, e)) return i;
    }
    return -1;
}

int roadPolylineIntersectsLineExt(const tRoadPolyline *polyline, const double a[2],
                                  const double b[2], double point[2], double *lineParam,
                                  double *segmentParam)
{
    const int i = roadPolylineIntersectsLine(polyline, a, b);
    if (i < 0) return -1;
    const tRoadPolylineNode &p = polyline->nodes[i], &q = polyline->nodes[i + 1];
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    const double h = dy * (q.x - p.x) - dx * (q.y - p.y);
    // Nearly parallel lines have no usable crossing point, so -1 is possible here although a
    // segment was found; the outputs are then untouched.
    if (std::fabs(h) < 0.001) return -1;
    // g runs from 0 at a to 1 at b, *segmentParam from 0 to 1 along the found segment; both solve
    // the same equations as lineCrossing.
    const double g = ((a[0] - p.x) * (q.y - p.y) + (q.x - p.x) * (p.y - a[1])) / h;
    point[0] = a[0] + g * dx;
    point[1] = a[1] + g * dy;
    *lineParam = g;
    *segmentParam = ((a[0] - p.x) * dy - (a[1] - p.y) * dx) / h;
    return i;
}

void roadOutlineCheckSelfIntersection(tRoadOutline *outline)
{
    // every segment of every part, in ring order
    struct tSeg {
        const tRoadPolylineNode *a, *b;
    };
    // Maps a running number to a segment across the parts: with parts of 3 and 4 nodes, numbers 0
    // and 1 belong to the first and 2 to 4 to the second. Parts with fewer than two nodes take no
    // numbers, which has to agree with the count nSeg below.
    auto segment = [outline](int k) {
        for (int i = 0; i < outline->nParts; i++) {
            const int n = outline->parts[i].count - 1;
            if (k < n) return tSeg{&outline->parts[i].nodes[k], &outline->parts[i].nodes[k + 1]};
            k -= n > 0 ? n : 0;
        }
        return tSeg{outline->parts[0].nodes, outline->parts[0].nodes}; // not reached
    };
    int nSeg = 0;
    for (int i = 0; i < outline->nParts; i++)
        if (outline->parts[i].count > 1) nSeg += outline->parts[i].count - 1;
    for (int k = 0; k < nSeg; k++) {
        const tSeg S = segment(k);
        const double sa[2] = {S.a->x, S.a->y}, sb[2] = {S.b->x, S.b->y};
        const double dx = sb[0] - sa[0], dy = sb[1] - sa[1];
        // The segment before S ends at S's start node in a ring, so its end node is left out of
        // the touch test; the modulo makes the last segment the predecessor of the first.
        const int before = (k + nSeg - 1) % nSeg;
        for (int m = 0; m < nSeg; m++) {
            if (m == k) continue;
            const tSeg T = segment(m);
            if (m != before) {
                // T's end node on S's line, strictly inside S
                const double ex = T.b->x - sa[0], ey = T.b->y - sa[1];
                // Finds a node that merely touches S, which roadLineIntersectsLine does not
                // report. For an S of zero length u stays 0 and nothing is found.
                if (std::fabs(cross2(dx, dy, ex, ey)) <= Eps) {
                    double u = 0;
                    if (std::fabs(dx) > Eps)
                        u = ex / dx;
                    else if (std::fabs(dy) > Eps)
                        u = ey / dy;
                    if (strictlyInside01(u)) {
                        outline->flags |= ROAD_OUTLINE_CROSSES;
                        return;
                    }
                }
            }
            const double ta[2] = {T.a->x, T.a->y}, tb[2] = {T.b->x, T.b->y};
            if (roadLineIntersectsLine(sa, sb, ta, tb)) {
                outline->flags |= ROAD_OUTLINE_CROSSES;
                return;
            }
        }
    }
    // Reached only without a finding; it clears a mark left by an earlier check, as the outline
    // may have changed since.
    outline->flags &= ~ROAD_OUTLINE_CROSSES;
}

int roadPolygonIsConvex(const double *points, int count)
{
    if (count < 3) return 1;
    double sign = 0;
    for (int i = 0; i < count; i++) {
        const double *p0 = points + 2 * i, *p1 = points + 2 * ((i + 1) % count);
        const double *p2 = points + 2 * ((i + 2) % count);
        // The sign tells which way the outline turns at p1; a convex outline turns the same way at
        // each corner, in either sense.
        const double c = cross2(p1[0] - p0[0], p1[1] - p0[1], p2[0] - p1[0], p2[1] - p1[1]);
        // Collinear or repeated points make no turn and must not set the sign; if all points are
        // collinear, the result is 1.
        if (std::fabs(c) <= Eps) continue;
        if (sign == 0)
            sign = c;
        else if (sign * c < 0)
            return 0;
    }
    return 1;
}

// ---- random numbers ----

int roadRand(uint32_t *state)
{
    uint32_t next = *state;
    // Unsigned arithmetic wraps around by definition, which the generator relies on; with int the
    // overflow would be undefined.
    next = next * 1103515245u + 12345u;
    uint32_t result = (next >> 16) % 2048;
    next = next * 1103515245u + 12345u;
    // Three steps supply 11, 10 and 10 bits, 31 in all, so the result fits a non-negative int.
    // After each shift the low ten bits are 0, so the exclusive or simply inserts the new ones.
    result = (result << 10) ^ ((next >> 16) % 1024);
    next = next * 1103515245u + 12345u;
    result = (result << 10) ^ ((next >> 16) % 1024);
    *state = next;
    return int(result);
}

int roadRandInt(int lower, int upper, uint32_t *state)
{
    // The factor is 1/2147483647, the reciprocal of the largest value of roadRand, so the product
    // below runs from 0 to the span. The difference is taken in double because upper - lower could
    // overflow an int.
    const double span = std::fabs(double(upper) - double(lower)) * 4.656612875245797e-10;
    return int(roadRand(state) * span + lower);
}

double roadRandDouble(double lower, double upper, uint32_t *state)
{
    return lower + roadRand(state) * (std::fabs(upper - lower) * 4.656612875245797e-10);
}

// ---- straight lines ----

int roadStraightLineIntersection1(const tRoadCubicPoly *x1, const tRoadCubicPoly *y1,
                                  const tRoadCubicPoly *x2, const tRoadCubicPoly *y2,
                                  double point[2], double *t1, double *t2)
{
    const double p1[2] = {x1->a, y1->a}, d1[2] = {x1->b, y1->b};
    const double p2[2] = {x2->a, y2->a}, d2[2] = {x2->b, y2->b};
    const double cr = d1[1] * d2[0] - d1[0] * d2[1];
    // cr grows with the lengths of both directions, so this limit is absolute and not an angle. On
    // this path point, *t1 and *t2 are not written.
    if (std::fabs(cr) < 0.001) return parallelCode(d1, d2);
    lineCrossing(p1, d1, p2, d2, cr, point, t1, t2);
    return ROAD_LINES_CROSS;
}

int roadStraightLineIntersection2(const double p1[2], const double d1[2], const double p2[2],
                                  const double d2[2], double point[2], double *t1,
                                  double *minusT2)
{
    const double cr = d1[1] * d2[0] - d1[0] * d2[1];
    if (std::fabs(cr) < 0.001) return parallelCode(d1, d2);
    double t2;
    lineCrossing(p1, d1, p2, d2, cr, point, t1, &t2);
    *minusT2 = -t2;
    return ROAD_LINES_CROSS;
}

int roadStraightLineIntersection3(const double p1[2], const double d1[2], const double p2[2],
                                  const double d2[2], double point[2], double *t1, double *t2)
{
    const double cr = d1[1] * d2[0] - d1[0] * d2[1];
    const double l1 = d1[0] * d1[0] + d1[1] * d1[1], l2 = d2[0] * d2[0] + d2[1] * d2[1];
    // cr² / (l1·l2) is the squared sine of the angle, so the limit is a sine of 0.001 whatever the
    // lengths. The negated form also catches the NaN from 0/0 when a direction vanishes.
    if (!(cr * cr / (l1 * l2) >= 1e-6)) { // parallel, or a direction that vanishes
        const double off = (p1[0] - p2[0]) * d2[1] + (p2[1] - p1[1]) * d2[0];
        // The codes mean something else here than in the functions above: ROAD_LINES_PARALLEL when
        // p1 lies on the second line, ROAD_LINES_OPPOSITE when the lines are apart.
        return std::fabs(off) <= Eps ? ROAD_LINES_PARALLEL : ROAD_LINES_OPPOSITE;
    }
    lineCrossing(p1, d1, p2, d2, cr, point, t1, t2);
    // point and both parameters are already set here, so a caller can use the crossing of the
    // extended lines as well.
    if (!atLeast0(*t1) || !atMost1(*t1) || !atLeast0(*t2) || !atMost1(*t2))
        return ROAD_LINES_CROSS_OUTSIDE;
    return ROAD_LINES_CROSS;
}

int roadCalcXYIntersection(const double a1[2], const double a2[2], const double b1[2],
                           const double b2[2], double xy[2], double *t)
{
    const double da[2] = {a2[0] - a1[0], a2[1] - a1[1]}, db[2] = {b2[0] - b1[0], b2[1] - b1[1]};
    const double cr = db[0] * da[1] - da[0] * db[1];
    if (std::fabs(cr) < 0.001) return parallelCode(da, db);
    double t2;
    // The parameter along b is computed but dropped; neither segment limits the result, so *t may
    // lie outside 0 to 1.
    lineCrossing(a1, da, b1, db, cr, xy, t, &t2);
    return ROAD_LINES_CROSS;
}

// ---- roots ----

int roadQuadRoots(const double c[3], double roots[2])
{
    // The coefficients are in rising order, c[0] + c[1]·x + c[2]·x². Without a square term nothing
    // is solved, not even a linear equation.
    if (std::fabs(c[2]) <= Eps) return 0;
    const double D = c[1] * c[1] - 4 * c[0] * c[2];
    if (std::fabs(D) <= Eps) {
        roots[0] = -0.5 * c[1] / c[2];
        return 1;
    }
    if (D > 0) {
        const double r = std::sqrt(D);
        // For {6, -5, 1} D is 25 - 24 = 1 and the roots are 2 and 3; with a negative c[2] the
        // larger one comes first.
        roots[0] = -0.5 * (c[1] + r) / c[2];
        roots[1] = 0.5 * (r - c[1]) / c[2];
        return 2;
    }
    return 0;
}

int roadCubicRoots(const double c[4], double roots[3])
{
    if (std::fabs(c[3]) <= Eps) return roadQuadRoots(c, roots);
    const double A = c[2] / c[3], B = c[1] / c[3], C = c[0] / c[3];
    // Dividing by c[3] and substituting x = y - e removes the square term and leaves y³ + p·y + q
    // = 0; each root below subtracts e again.
    const double e = A / 3, p = B - A * e, q = C - B * e + 2 * e * e * e;
    // The factor is 1/27. The sign of h decides the case: negative for three real roots, near zero
    // for repeated ones, positive for a single one.
    const double h = q * q / 4 + p * p * p * 0.037037037037037035;
    if (h < -Eps) { // three real roots
        const double m = 2 * std::sqrt((A * e - B) / 3);
        // Rounding can push the value slightly beyond ±1, where acos would give NaN.
        const double arg = std::fmin(std::fmax(-q / 2 * std::sqrt(-27 / (p * p * p)), -1.0), 1.0);
        const double theta = std::acos(arg) / 3;
        // For {-6, 11, -6, 1}: e = -2, p = -1, q = 0, m = 1.1547 and theta = 30°, which gives the
        // roots 3, 2 and 1 in this order.
        roots[0] = m * std::cos(theta) - e;
        roots[1] = -m * std::cos(theta + M_PI / 3) - e;
        roots[2] = -m * std::cos(theta - M_PI / 3) - e;
        return 3;
    }
    if (std::fabs(h) <= Eps) {
        if (std::fabs(q) <= Eps) {
            // A triple root is reported as one, though all three places are filled.
            roots[0] = roots[1] = roots[2] = -e;
            return 1;
        }
        // The single root first, then the double one: y³ - 3y + 2 has p = -3 and q = 2, giving -2
        // and 1. The result is 2, the number of different roots.
        roots[0] = 3 * q / p - e;
        roots[1] = roots[2] = -1.5 * q / p - e;
        return 2;
    }
    // Cardano's formula; cbrt is needed because pow gives NaN for a negative base with a
    // fractional exponent.
    const double u = std::cbrt(-q / 2 + std::sqrt(h)), v = std::cbrt(-q / 2 - std::sqrt(h));
    roots[0] = u + v - e;
    if (std::fabs(u - v) <= Eps) {
        roots[1] = roots[2] = -(u + v) / 2 - e;
        return 3;
    }
    return 1;
}

// ---- parametric cubic pieces ----

int roadIntersectionOfParametricCubicCurves(const tRoadCubicPoly *xA, const tRoadCubicPoly *yA,
                                            const double rangeA[2], const tRoadCubicPoly *xB,
                                            const tRoadCubicPoly *yB, const double rangeB[2],
                                            double point[2], double *tA, double *tB)
{
    // end points first: A's lower and upper end against B's
    const int ends[4][2] = {{0, 0}, {1, 1}, {0, 1}, {1, 0}};
    // Pieces that merely meet at their ends are common and are settled here exactly, without an
    // iteration that might end just outside a range.
    for (const auto &e : ends) {
        const double ua = rangeA[e[0]], ub = rangeB[e[1]];
        const double ax = roadCubicPolyCalc(*xA, ua), ay = roadCubicPolyCalc(*yA, ua);
        if (coincide(ax, ay, roadCubicPolyCalc(*xB, ub), roadCubicPolyCalc(*yB, ub))) {
            *tA = ua, *tB = ub;
            point[0] = ax, point[1] = ay;
            return 0;
        }
    }
    // *tA and *tB are read as start values on this path, so the caller must set them beforehand. A
    // curved A goes to Newton even when B is straight.
    if (!straight(xA, yA)) return newtonIntersection(xA, yA, rangeA, xB, yB, rangeB, point, tA, tB);
    if (!straight(xB, yB))
        return straightAgainstCurve(xA, yA, rangeA, xB, yB, rangeB, point, tA, tB);
    if (roadStraightLineIntersection1(xA, yA, xB, yB, point, tA, tB) != ROAD_LINES_CROSS) return -1;
    // The outputs have been written by now, so after -1 their contents mean nothing.
    if (!inRange(*tA, rangeA[0], rangeA[1]) || !inRange(*tB, rangeB[0], rangeB[1])) return -1;
    return 0;
}

int roadCubicPieceCrossing(const tRoadCubicPoly &xA, const tRoadCubicPoly &yA, double lengthA,
                           const tRoadCubicPoly &xB, const tRoadCubicPoly &yB, double lengthB,
                           double point[2], double *uA, double *uB)
{
    double a[4], b[4]; // x min, y min, x max, y max
    RoadGetCubicPolynomExtrema(lengthA, &xA, &a[0], &a[2]);
    RoadGetCubicPolynomExtrema(lengthA, &yA, &a[1], &a[3]);
    RoadGetCubicPolynomExtrema(lengthB, &xB, &b[0], &b[2]);
    RoadGetCubicPolynomExtrema(lengthB, &yB, &b[1], &b[3]);
    // Boxes that do not overlap rule out a crossing without any iteration; the margin of 1e-6
    // keeps pieces that just touch from being lost to rounding.
    if (b[0] > a[2] + 1e-6 || b[2] < a[0] - 1e-6 || b[1] > a[3] + 1e-6 || b[3] < a[1] - 1e-6) return -1;
    const double rA[2] = {0, lengthA}, rB[2] = {0, lengthB};
    *uA = lengthA / 2, *uB = lengthB / 2;
    return roadIntersectionOfParametricCubicCurves(&xA, &yA, rA, &xB, &yB, rB, point, uA, uB);
}
