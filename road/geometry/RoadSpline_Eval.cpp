// Road library: queries of the cubic splines: piece lookup, values, directions, normals and
// curvature, node records, the foot point of a position on a 2D spline, sampling and the
// curvature check. Any thread on a spline that is not being built; nothing here allocates
// except the FixDT samplers' result arrays.
#include "road/geometry/RoadSpline.h"

#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double Eps = 1e-9; // the library's length and value tolerance

// Index of the piece that holds x: −50 outside [−Eps, s_{n−1} + Eps] (or for a value that is
// not a number); 0 within Eps of 0; n − 2 from s_{n−2} on; otherwise a binary search. At an
// inner node either neighbour may come back; both give the same value.
int getSplineIndex(int n, const double *s, double x)
{
    // The negated range test also sends NaN to −50, because comparisons with NaN are false. An x
    // up to Eps outside is accepted without being clamped, so callers get a local parameter
    // slightly below 0 or beyond the piece's end, and the cubic extrapolates by that much.
    if (!s || !(x >= -Eps && x <= s[n - 1] + Eps)) return ROAD_NUM_BADARG;
    if (std::fabs(x) <= Eps) return 0;
    // Takes the whole last piece, including the tolerance beyond the end, so the search below
    // starts with x < s[n − 2] and s[mid + 1] stays inside the array.
    if (x >= s[n - 2]) return n - 2;
    // The loop keeps s[lo] ≤ x < s[hi + 1]. With nodes 0, 10, 20, 30, 40, 50 and x = 30, lo = 0
    // and hi = 4 give mid = 2; 20 ≤ 30 ≤ 30 holds, so piece 2 comes back with x at its far end,
    // not piece 3 with x at its start.
    int lo = 0, hi = n - 2;
    while (lo < hi) {
        // Rounded up so that mid > lo: hi = mid − 1 cannot drop below lo, and the range shrinks on
        // each pass.
        const int mid = (lo + hi + 1) / 2;
        if (x >= s[mid]) {
            if (x <= s[mid + 1]) return mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

// A spline of any dimension seen as its nodes and component records.
struct tView {
    int n;
    const double *s;
    // Borrowed from the spline, so a view must not outlive it. Entries from dim on are null; loops
    // over the components have to stop at dim.
    const tRoadCubicPoly *c[3];
    int dim;
};

tView view(const tRoadSpline *sp) { return {sp->n, sp->s, {sp->coef, nullptr, nullptr}, 1}; }
tView view(const tRoadSpline2D *sp) { return {sp->n, sp->s, {sp->cx, sp->cy, nullptr}, 2}; }
tView view(const tRoadSpline3D *sp) { return {sp->n, sp->s, {sp->cx, sp->cy, sp->cz}, 3}; }

double length(const tView &v) { return v.s[v.n - 1]; }

// Writes dim values to out. Neither i nor t is checked: a t outside the piece simply continues its
// cubic, which the end tolerance of getSplineIndex relies on.
void pointOnPiece(const tView &v, int i, double t, double *out)
{
    for (int j = 0; j < v.dim; j++) out[j] = roadCubicPolyCalc(v.c[j][i], t);
}

// The point at s; the end itself is evaluated on the last piece at its full length.
void pointAt(const tView &v, double s, double *out)
{
    // A −50 from the lookup is not caught here and would index before the arrays, so s must lie on
    // the spline. The samplers keep to this by passing positions short of the end and leaving the
    // end to endPoint.
    const int i = getSplineIndex(v.n, v.s, s);
    pointOnPiece(v, i, s - v.s[i], out);
}

// Works without a lookup, so rounding in a computed end position can neither miss the spline nor
// shift the last sample. It evaluates piece n − 2 at its full width, not the end record.
void endPoint(const tView &v, double *out)
{
    pointOnPiece(v, v.n - 2, v.s[v.n - 1] - v.s[v.n - 2], out);
}

template <class T> double lengthOf(const T *sp)
{
    // Node n − 1 carries the total length because s starts at 0. The null answer is negative,
    // which no length of a valid spline can be.
    return sp ? sp->s[sp->n - 1] : double(ROAD_NUM_BADARG);
}

template <class T> int nodesOf(const T *sp)
{
    return sp ? sp->n : ROAD_NUM_BADARG;
}

// Piece index and local parameter of s, or −50.
template <class T> int locate(const T *sp, double s, double *t)
{
    if (!sp) return ROAD_NUM_BADARG;
    const int i = getSplineIndex(sp->n, sp->s, s);
    // On failure *t stays unset; callers must test the index before they use it.
    if (i >= 0) *t = s - sp->s[i];
    return i;
}

// A vector made a unit vector: times the inverse of its length when that exceeds Eps, times the
// length itself otherwise (nothing is divided by zero).
void makeUnit(double *v, int dim)
{
    double len2 = 0;
    for (int j = 0; j < dim; j++) len2 += v[j] * v[j];
    const double len = std::sqrt(len2), f = len > Eps ? 1 / len : len;
    for (int j = 0; j < dim; j++) v[j] *= f;
}

// Curvature |r′ × r″|/|r′|³ and the principal normal ((r′ × r″) × r′), normalised, towards the
// centre of curvature; where the curve is straight the horizontal left normal of r′.
void normalAndCurvature(const double r1[3], const double r2[3], double normal[3], double *curv)
{
    // For a 2D spline both z inputs are 0, so only cr[2] can be non-zero; its sign tells a left
    // turn from a right one. With r1 = (1, 0, 0) and r2 = (0, 2, 0), cr = (0, 0, 2), the curvature
    // is 2 / 1³ = 2 and the normal becomes (0, 1, 0).
    const double cr[3] = {r1[1] * r2[2] - r1[2] * r2[1], r1[2] * r2[0] - r1[0] * r2[2],
                          r1[0] * r2[1] - r1[1] * r2[0]};
    const double crLen = std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]);
    const double len = std::sqrt(r1[0] * r1[0] + r1[1] * r1[1] + r1[2] * r1[2]);
    *curv = len > Eps ? crLen / (len * len * len) : 0;
    // The second cross product removes the part of r2 along r1, leaving a vector perpendicular to
    // the curve on the side it bends to. Reversing r2 in the example above gives (0, −1, 0), while
    // the curvature stays 2.
    double nv[3] = {cr[1] * r1[2] - cr[2] * r1[1], cr[2] * r1[0] - cr[0] * r1[2],
                    cr[0] * r1[1] - cr[1] * r1[0]};
    const double nLen = std::sqrt(nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2]);
    if (nLen > Eps) {
        for (double &c : nv) c /= nLen;
    } else {
        // A straight spot has no bending side, so the direction is turned 90° left in x/y. A
        // vertical direction in 3D has no horizontal part and ends up with a zero normal.
        nv[0] = -r1[1], nv[1] = r1[0], nv[2] = 0;
    }
    // Needed for the straight case, whose vector still has the horizontal length of r1; the other
    // branch is already of unit length.
    makeUnit(nv, 3);
    for (int j = 0; j < 3; j++) normal[j] = nv[j];
}

// First and second derivative of the components at piece i, t (z 0 for fewer components).
void derivatives(const tView &v, int i, double t, double r1[3], double r2[3])
{
    // Filling absent components with 0 lets the 3D cross products serve 2D splines too.
    for (int j = 0; j < 3; j++) {
        r1[j] = j < v.dim ? roadCubicPolyDeriv(v.c[j][i], t) : 0;
        r2[j] = j < v.dim ? roadCubicPolyDeriv2(v.c[j][i], t) : 0;
    }
}

int normalAndCurvatureAt(const tView &v, double s, double *normal, double *curv)
{
    const int i = getSplineIndex(v.n, v.s, s);
    if (i < 0) return i;
    double r1[3], r2[3], nv[3];
    derivatives(v, i, s - v.s[i], r1, r2);
    normalAndCurvature(r1, r2, nv, curv);
    // Copies dim components only, since a 2D caller passes an array of two; the dropped z is 0
    // there.
    for (int j = 0; j < v.dim; j++) normal[j] = nv[j];
    return i;
}

// count samples evenly spaced from 0 to the end.
int samplesFixN(const tView &v, int count, double *out)
{
    const double L = length(v);
    // With L = 10 and count = 5 the loop gives 0, 2.5, 5 and 7.5, and endPoint adds 10. With count
    // = 1 the loop does not run, so nothing is divided by zero and the single sample is the end,
    // not the start.
    for (int k = 0; k + 1 < count; k++) pointAt(v, k * L / (count - 1), out + v.dim * k);
    endPoint(v, out + v.dim * (count - 1));
    return 0;
}

// Samples every dt into a new array: stretch = 1 stretches the step so that whole steps reach
// the end, else the step stays dt and the last interval is shorter.
int samplesFixDT(const tView &v, double dt, bool stretch, int *count, double **out)
{
    const double L = length(v), steps = std::floor(L / dt);
    // Bounds the sample count so that the int index v.dim * k cannot overflow for up to three
    // components. The negated form also rejects an infinite or NaN step count before the
    // conversion to int.
    if (!(steps + 1 <= INT_MAX / 3)) return ROAD_NUM_BADARG;
    const int n = int(steps) + 1;
    double *p = static_cast<double *>(std::malloc(sizeof(double) * v.dim * n));
    if (!p) return ROAD_NUM_FAILED;
    // Stretched, L = 10 and dt = 3 give steps = 3 and samples at 0, 3.33, 6.67 and 10. A dt longer
    // than the spline gives steps = 0 and n = 1: the loop is skipped, avoiding the division by 0,
    // and only the end is returned.
    for (int k = 0; k + 1 < n; k++) pointAt(v, stretch ? k * L / steps : k * dt, p + v.dim * k);
    endPoint(v, p + v.dim * (n - 1));
    *count = n;
    *out = p;
    return 0;
}

// Points of piece i at t = k·ds, k = 0 … count − 1.
void piecePoints(const tView &v, int i, double ds, int count, double *out)
{
    for (int k = 0; k < count; k++) pointOnPiece(v, i, k * ds, out + v.dim * k);
}

int curvatureCheck(const tView &v, double ds, double maxCurvature, double *normal,
                   double *curvature, int *index)
{
    const double L = length(v);
    // Positions come from k * ds rather than a running sum, so rounding does not build up. The end
    // itself is not sampled: L = 10 and ds = 4 check 0, 4 and 8.
    for (long k = 0; k * ds < L; k++) {
        // The outputs are overwritten at each sample, so after a result of 0 they describe the
        // last sample, not the sharpest one. The curvature has no sign here, so the limit holds
        // for left and right turns alike.
        const int i = normalAndCurvatureAt(v, k * ds, normal, curvature);
        *index = i;
        if (i < 0) return ROAD_NUM_BADARG;
        if (*curvature > maxCurvature) return 1;
    }
    return 0;
}

} // namespace

// ---- 1D queries ----

double SplineLength(const tRoadSpline *spline)
{
    return lengthOf(spline);
}

int SplineGetNumOfNodes(const tRoadSpline *spline)
{
    return nodesOf(spline);
}

int SplineGetNodeCount(const tRoadSpline *spline)
{
    return nodesOf(spline);
}

int SplineCalc(const tRoadSpline *spline, double x, double *y)
{
    double t;
    const int i = locate(spline, x, &t);
    // *y keeps its old value when x is off the spline.
    if (i >= 0) *y = roadCubicPolyCalc(spline->coef[i], t);
    return i;
}

int SplineGetInclination(const tRoadSpline *spline, double x, double *dy)
{
    double t;
    const int i = locate(spline, x, &t);
    if (i >= 0) *dy = roadCubicPolyDeriv(spline->coef[i], t);
    return i;
}

int SplineGetCoefficients(const tRoadSpline *spline, double x, double *t, tRoadCubicPoly *poly)
{
    const int i = locate(spline, x, t);
    if (i >= 0) *poly = spline->coef[i];
    return i;
}

int SplineGetSByIdx(const tRoadSpline *spline, int i, double *s)
{
    if (!spline || i < 0 || i > spline->n - 3) return ROAD_NUM_BADARG;
    *s = spline->s[i];
    return i;
}

int SplineGetCoeffByIdx(const tRoadSpline *spline, int i, tRoadCubicPoly *poly)
{
    // Stops at the last piece: the end record n − 1 is refused here, whereas
    // Spline2DGetCoefficientsByIndex hands it out.
    if (!spline || i < 0 || i > spline->n - 2) return ROAD_NUM_BADARG;
    *poly = spline->coef[i];
    return i;
}

int calcSplinePtsFixN(const tRoadSpline *spline, int count, double *values)
{
    if (!spline || !values || count < 1) return ROAD_NUM_BADARG;
    return samplesFixN(view(spline), count, values);
}

int calcSplinePtsFixDT(const tRoadSpline *spline, double dt, int *count, double **values)
{
    // Written as !(dt > 0) so that NaN is refused along with zero and negative steps.
    if (!spline || !(dt > 0)) return ROAD_NUM_BADARG;
    return samplesFixDT(view(spline), dt, true, count, values);
}

// ---- 2D queries ----

double Spline2DLength(const tRoadSpline2D *spline)
{
    return lengthOf(spline);
}

int Spline2DNumOfNodes(const tRoadSpline2D *spline)
{
    return nodesOf(spline);
}

int Spline2DNodeCount(const tRoadSpline2D *spline)
{
    return nodesOf(spline);
}

int Spline2DCalc(const tRoadSpline2D *spline, double s, double xy[2], double dir[2])
{
    double t;
    const int i = locate(spline, s, &t);
    if (i < 0) return i;
    const tRoadCubicPoly &px = spline->cx[i], &py = spline->cy[i];
    xy[0] = roadCubicPolyCalc(px, t);
    xy[1] = roadCubicPolyCalc(py, t);
    if (dir) {
        // at the ends the direction is taken just inside the spline
        double td = t;
        if (std::fabs(s - spline->s[spline->n - 1]) <= Eps)
            td = t - 1e-5;
        else if (std::fabs(s) <= Eps)
            td = t + 1e-5;
        // Only the direction uses the shifted td; the position above is taken at the exact t.
        dir[0] = roadCubicPolyDeriv(px, td);
        dir[1] = roadCubicPolyDeriv(py, td);
        makeUnit(dir, 2);
    }
    return i;
}

int calcSpline2Dline_2(const tRoadSpline2D *spline, double s, double xy[2], double dir[2],
                       int normalise, double *curvature)
{
    double t;
    const int i = locate(spline, s, &t);
    if (i < 0) return i;
    const tRoadCubicPoly &px = spline->cx[i], &py = spline->cy[i];
    xy[0] = roadCubicPolyCalc(px, t);
    xy[1] = roadCubicPolyCalc(py, t);
    // Kept apart from dir because makeUnit rescales dir in place, while the curvature formula
    // needs the derivatives at their true length.
    const double dx = roadCubicPolyDeriv(px, t), dy = roadCubicPolyDeriv(py, t);
    if (dir) {
        dir[0] = dx, dir[1] = dy;
        if (normalise) makeUnit(dir, 2);
    }
    // Without normalise, *curvature is left untouched even when the pointer is given. The sign
    // comes from the cross product: a left-hand circle of radius 10 gives 0.1, a right-hand one
    // −0.1, unlike the unsigned value of Spline2DGetNormVecAndCurvature.
    if (normalise && curvature) {
        const double len = std::hypot(dx, dy);
        const double cross = dx * roadCubicPolyDeriv2(py, t) - dy * roadCubicPolyDeriv2(px, t);
        *curvature = len > Eps ? cross / (len * len * len) : 0;
    }
    return i;
}

int Spline2DGetNormVecAndCurvature(const tRoadSpline2D *spline, double s, double normal[2],
                                   double *curvature)
{
    if (!spline) return ROAD_NUM_BADARG;
    return normalAndCurvatureAt(view(spline), s, normal, curvature);
}

int Spline2DGetNormVecAndCurvatureAtNode(const tRoadSpline2D *spline, int i, double normal[2],
                                         double *curvature)
{
    // The last node is allowed because its record holds the Taylor terms at the end.
    if (!spline || i < 0 || i >= spline->n) return ROAD_NUM_FAILED;
    // At t = 0 the first derivative of a record is b and the second is 2c, so a node needs neither
    // a lookup nor polynomial evaluation.
    const double r1[3] = {spline->cx[i].b, spline->cy[i].b, 0};
    const double r2[3] = {2 * spline->cx[i].c, 2 * spline->cy[i].c, 0};
    double nv[3], curv;
    normalAndCurvature(r1, r2, nv, &curv);
    normal[0] = nv[0], normal[1] = nv[1];
    if (curvature) *curvature = curv;
    return 0;
}

int Spline2DGetNormDirectionVectorAtNode(const tRoadSpline2D *spline, int i, double dir[2])
{
    if (!spline || i < 0 || i >= spline->n) return ROAD_NUM_FAILED;
    dir[0] = spline->cx[i].b;
    dir[1] = spline->cy[i].b;
    makeUnit(dir, 2);
    return 0;
}

int Spline2DGetCoefficients(const tRoadSpline2D *spline, double s, double *t, tRoadCubicPoly *px,
                            tRoadCubicPoly *py)
{
    const int i = locate(spline, s, t);
    if (i >= 0) *px = spline->cx[i], *py = spline->cy[i];
    return i;
}

int Spline2DGetCoefficientsByIndex(const tRoadSpline2D *spline, int i, double *s,
                                   tRoadCubicPoly *px, tRoadCubicPoly *py)
{
    if (!spline || i < 0 || i >= spline->n) return ROAD_NUM_BADARG;
    *s = spline->s[i];
    *px = spline->cx[i];
    *py = spline->cy[i];
    return i;
}

int Spline2DSetCoefficients(tRoadSpline2D *spline, int i, double s, const tRoadCubicPoly *px,
                            const tRoadCubicPoly *py)
{
    if (!spline || i < 0 || i >= spline->n || !px || !py) return ROAD_NUM_BADARG;
    // The order of the nodes is not checked. Whoever fills an empty record must set all n of them,
    // the end record included, with s from 0 and increasing, before any query: the binary search
    // and the length depend on it.
    spline->s[i] = s;
    spline->cx[i] = *px;
    spline->cy[i] = *py;
    return i;
}

int Spline2DGetNode(const tRoadSpline2D *spline, int i, double *s, double *x, double *y)
{
    if (!spline || i < 0 || i >= spline->n) return ROAD_NUM_BADARG;
    *s = spline->s[i];
    *x = spline->cx[i].a;
    *y = spline->cy[i].a;
    return i;
}

int Spline2DXY2ST(const tRoadSpline2D *spline, int direction, double s0, const double xy[2],
                  double st[2])
{
    if (!spline) return ROAD_NUM_BADARG;
    const int n = spline->n;
    const int i0 = getSplineIndex(n, spline->s, s0);
    if (i0 < 0) return i0;
    // s0 may lie up to Eps outside the spline; clamping keeps the start value of the search from
    // falling before the first node or past the last.
    const double sClamped = std::fmin(std::fmax(s0, 0.0), spline->s[n - 1]);
    const bool forward = direction == 1;
    double best = 1e9, bestS = 0, bestT = 0;
    int found = ROAD_NUM_FAILED;
    // Runs through to the end of the spline in the chosen direction, without stopping at the first
    // hit.
    for (int i = i0; forward ? i <= n - 2 : i >= 0; i += forward ? 1 : -1) {
        const double h = spline->s[i + 1] - spline->s[i];
        // The first piece is searched from s0 itself, later ones from 5 % inside the end where the
        // walk enters them: 0.05 h going forward, 0.95 h going backward.
        const double start = i == i0 ? sClamped - spline->s[i0] : (forward ? 0.05 : 0.95) * h;
        double out[2];
        if (road2DCPxy2st(&spline->cx[i], &spline->cy[i], h, 15, 1e-6, start, xy, out) <= 0)
            continue;
        const double s = spline->s[i] + out[0];
        // Distance from s0 in the search direction; a negative value means the foot point lies
        // behind, which can happen on the first piece. Going forward from s0 = 5, feet at 12 and
        // 30 give 7 and 25, so 12 is kept.
        const double ahead = forward ? s - s0 : s0 - s;
        if (ahead >= -Eps && ahead <= best + Eps) { // the later of two equal candidates wins
            best = ahead, bestS = s, bestT = out[1], found = i;
        }
    }
    if (found >= 0) st[0] = bestS, st[1] = bestT;
    return found;
}

int calcSpline2DlinePtsFixDT(const tRoadSpline2D *spline, double dt, int *count,
                             double **points)
{
    if (!spline || !(dt > 0)) return ROAD_NUM_BADARG;
    return samplesFixDT(view(spline), dt, true, count, points);
}

int calcSpline2DlinePtsFixN(const tRoadSpline2D *spline, int count, double *points)
{
    if (!spline || !points || count < 1) return ROAD_NUM_BADARG;
    return samplesFixN(view(spline), count, points);
}

int calcSpline2DlinePtsIdx(const tRoadSpline2D *spline, double ds, double minGap, int i,
                           int capacity, int *count, double *points)
{
    if (!spline || !points || i < 0 || i > spline->n - 2 || !(ds > 0)) return ROAD_NUM_BADARG;
    const double h = spline->s[i + 1] - spline->s[i];
    double e = std::floor(h / ds + 1);
    if (minGap > h - e * ds) e -= 1;
    e = std::fmax(e, 1);
    // Compared as double before the conversion, so int(e) is in range. When the points do not fit,
    // the call fails with count and points untouched instead of cutting the list short.
    if (capacity < e) return ROAD_NUM_BADARG;
    *count = int(e);
    piecePoints(view(spline), i, ds, *count, points);
    return 0;
}

int checkSpline2DCurvature(const tRoadSpline2D *spline, double ds, double maxCurvature,
                           double normal[2], double *curvature, int *index)
{
    if (!spline || !(ds > 0)) return ROAD_NUM_BADARG;
    return curvatureCheck(view(spline), ds, maxCurvature, normal, curvature, index);
}

// ---- 3D queries ----

double Spline3DLength(const tRoadSpline3D *spline)
{
    return lengthOf(spline);
}

int Spline3DNumOfNodes(const tRoadSpline3D *spline)
{
    return nodesOf(spline);
}

int Spline3DNodeCount(const tRoadSpline3D *spline)
{
    return nodesOf(spline);
}

int Spline3DCalc(const tRoadSpline3D *spline, double s, double xyz[3], double dir[3])
{
    double t;
    const int i = locate(spline, s, &t);
    if (i < 0) return i;
    const tView v = view(spline);
    pointOnPiece(v, i, t, xyz);
    if (dir) {
        // Unlike Spline2DCalc, the direction is taken at t itself, at the ends too.
        for (int j = 0; j < 3; j++) dir[j] = roadCubicPolyDeriv(v.c[j][i], t);
        makeUnit(dir, 3);
    }
    return i;
}

int Spline3DGetCoefficients(const tRoadSpline3D *spline, double s, double *t, tRoadCubicPoly *px,
                            tRoadCubicPoly *py, tRoadCubicPoly *pz)
{
    const int i = locate(spline, s, t);
    if (i >= 0) *px = spline->cx[i], *py = spline->cy[i], *pz = spline->cz[i];
    return i;
}

int Spline3DGetNormVecAndCurvature(const tRoadSpline3D *spline, double s, double normal[3],
                                   double *curvature)
{
    if (!spline) return ROAD_NUM_BADARG;
    return normalAndCurvatureAt(view(spline), s, normal, curvature);
}

int calcSpline3DlinePtsFixDT(const tRoadSpline3D *spline, double dt, int *count,
                             double **points)
{
    if (!spline || !(dt > 0)) return ROAD_NUM_BADARG;
    const int r = samplesFixDT(view(spline), dt, false, count, points);
    return r == ROAD_NUM_FAILED ? ROAD_NUM_BADARG : r;
}

int calcSpline3DlinePtsFixN(const tRoadSpline3D *spline, int count, double *points)
{
    if (!spline || !points || count < 1) return ROAD_NUM_BADARG;
    return samplesFixN(view(spline), count, points);
}

int calcSpline3DlinePtsIdx(const tRoadSpline3D *spline, double ds, double minGap, int i,
                           int capacity, int *count, double *points)
{
    if (!spline || !points || i < 0 || i > spline->n - 2 || !(ds > 0)) return ROAD_NUM_BADARG;
    const double h = spline->s[i + 1] - spline->s[i];
    const double whole = std::floor(h / ds);
    double e = whole;
    if (minGap > h - whole * ds) e -= 1;
    // e can be 0 or −1 for a piece shorter than ds, and the count then becomes 0 with no point
    // written; the 2D counterpart returns at least the piece's start.
    if (capacity < e) return ROAD_NUM_BADARG;
    *count = e > 0 ? int(e) : 0;
    piecePoints(view(spline), i, ds, *count, points);
    return 0;
}

int checkSpline3DCurvature(const tRoadSpline3D *spline, double ds, double maxCurvature,
                           double normal[3], double *curvature, int *index)
{
    if (!spline || !(ds > 0)) return ROAD_NUM_BADARG;
    return curvatureCheck(view(spline), ds, maxCurvature, normal, curvature, index);
}
