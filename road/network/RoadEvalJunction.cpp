// Road evaluation on junctions: Bezier patches in power form (point, derivatives, normal,
// inversion by Newton steps), the heights of Standard, Area and Virtual junctions at x/y, with
// the transition areas of their arms, the height of a link at an arm, and the conversions
// between normals and gradients. Per query; nothing here allocates or logs.
#include "road/network/RoadEvalJunction.h"

#include "road/core/Road.h"
#include "road/geometry/RoadInterpolation.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunction_Internal.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/core/RoadMemory.h"
#include "road/geometry/RoadRefLine.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

using namespace roadJunc;

// ---- normals and gradients ----

void roadNUV2DZDXY(const double n[3], double out[2])
{
    if (std::fabs(n[2]) <= Eps) {
        out[0] = out[1] = 0;
        return;
    }
    out[0] = -n[0] / n[2];
    out[1] = -n[1] / n[2];
}

void roadDZDXY2NUV(const double dz[2], double n[3])
{
    n[0] = -dz[0], n[1] = -dz[1], n[2] = 1;
    unit3(n);
}

void roadSUVDZDST2NUV(const double dir[2], const double dzdst[2], double n[3])
{
    const double gx = dir[0] * dzdst[0] - dir[1] * dzdst[1];
    const double gy = dir[1] * dzdst[0] + dir[0] * dzdst[1];
    n[0] = -gx, n[1] = -gy, n[2] = 1;
    unit3(n);
}

// ---- patches ----

namespace {

// Σ C[4i + j]·u^(3-i)·v^(3-j) with its first and second partial derivatives.
struct tPolyVal {
    double f, fu, fv, fuu, fvv;
};

tPolyVal evalCoef(const double C[16], double u, double v)
{
    // Horner's rule in v along each row, then in u over the rows.
    double r[4], rv[4], rvv[4];
    for (int i = 0; i < 4; i++) {
        const double *c = C + 4 * i;
        r[i] = ((c[0] * v + c[1]) * v + c[2]) * v + c[3];
        rv[i] = (3 * c[0] * v + 2 * c[1]) * v + c[2];
        rvv[i] = 6 * c[0] * v + 2 * c[1];
    }
    tPolyVal p;
    p.f = ((r[0] * u + r[1]) * u + r[2]) * u + r[3];
    p.fu = (3 * r[0] * u + 2 * r[1]) * u + r[2];
    p.fuu = 6 * r[0] * u + 2 * r[1];
    p.fv = ((rv[0] * u + rv[1]) * u + rv[2]) * u + rv[3];
    p.fvv = ((rvv[0] * u + rvv[1]) * u + rvv[2]) * u + rvv[3];
    return p;
}

// The value and first partial derivatives only: all a Newton round needs.
struct tPolyVal1 {
    double f, fu, fv;
};

tPolyVal1 evalCoef1(const double C[16], double u, double v)
{
    double r[4], rv[4];
    for (int i = 0; i < 4; i++) {
        const double *c = C + 4 * i;
        r[i] = ((c[0] * v + c[1]) * v + c[2]) * v + c[3];
        rv[i] = (3 * c[0] * v + 2 * c[1]) * v + c[2];
    }
    return {((r[0] * u + r[1]) * u + r[2]) * u + r[3], (3 * r[0] * u + 2 * r[1]) * u + r[2],
            ((rv[0] * u + rv[1]) * u + rv[2]) * u + rv[3]};
}

} // namespace

int roadCalcBPM(const tRoadBPM *p, double u, double v, double xyz[3], double normal[3])
{
    if (!p) return -1;
    for (int c = 0; c < 3; c++) xyz[c] = evalCoef(p->coef[c], u, v).f;
    if (normal) calcBPM_NUV(p, u, v, normal);
    return 0;
}

void roadCalcBPMDeriv(const tRoadBPM *p, double u, double v, double pu[3], double pv[3])
{
    for (int c = 0; c < 3; c++) {
        const tPolyVal r = evalCoef(p->coef[c], u, v);
        if (pu) pu[c] = r.fu;
        if (pv) pv[c] = r.fv;
    }
}

void roadCalcBPMDeriv2(const tRoadBPM *p, double u, double v, double puu[3], double pvv[3])
{
    for (int c = 0; c < 3; c++) {
        const tPolyVal r = evalCoef(p->coef[c], u, v);
        if (puu) puu[c] = r.fuu;
        if (pvv) pvv[c] = r.fvv;
    }
}

void roadCalcBPMFull(const tRoadBPM *p, double u, double v, double xyz[3], double pu[3], double pv[3], double puu[3],
                     double pvv[3])
{
    for (int c = 0; c < 3; c++) {
        if (!puu && !pvv) {
            const tPolyVal1 r = evalCoef1(p->coef[c], u, v);
            xyz[c] = r.f, pu[c] = r.fu, pv[c] = r.fv;
            continue;
        }
        const tPolyVal r = evalCoef(p->coef[c], u, v);
        xyz[c] = r.f, pu[c] = r.fu, pv[c] = r.fv;
        if (puu) puu[c] = r.fuu;
        if (pvv) pvv[c] = r.fvv;
    }
}

void roadCalcBPMHeight(const tRoadBPM *p, double u, double v, double z[3])
{
    const tPolyVal1 r = evalCoef1(p->coef[2], u, v);
    z[0] = r.f, z[1] = r.fu, z[2] = r.fv;
}

int roadBPMGradient(const double pu[3], const double pv[3], double g[2])
{
    const double det = pu[0] * pv[1] - pv[0] * pu[1];
    if (std::fabs(det) <= Eps) return -1;
    g[0] = (pu[2] * pv[1] - pv[2] * pu[1]) / det;
    g[1] = (pu[0] * pv[2] - pv[0] * pu[2]) / det;
    return 0;
}

void calcBPM_NUV(const tRoadBPM *p, double u, double v, double n[3])
{
    double a[3], b[3];
    roadCalcBPMDeriv(p, u, v, a, b);
    n[0] = a[1] * b[2] - a[2] * b[1];
    n[1] = a[2] * b[0] - a[0] * b[2];
    n[2] = a[0] * b[1] - a[1] * b[0];
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (l > Eps) n[0] /= l, n[1] /= l, n[2] /= l;
}

namespace {

int unitKeep(double *t, int n)
{
    double l = 0;
    for (int i = 0; i < n; i++) l += t[i] * t[i];
    l = std::sqrt(l);
    if (l > Eps)
        for (int i = 0; i < n; i++) t[i] /= l;
    return 0;
}

} // namespace

int roadCalcdBPMdu(const tRoadBPM *p, double u, double v, double t[3])
{
    roadCalcBPMDeriv(p, u, v, t, nullptr);
    return unitKeep(t, 3);
}

int roadCalcdBPMdv(const tRoadBPM *p, double u, double v, double t[3])
{
    roadCalcBPMDeriv(p, u, v, nullptr, t);
    return unitKeep(t, 3);
}

int roadCalcdBPMdu_2D(const tRoadBPM *p, double u, double v, double t[2])
{
    double d[3];
    roadCalcBPMDeriv(p, u, v, d, nullptr);
    t[0] = d[0], t[1] = d[1];
    return unitKeep(t, 2);
}

int roadCalcdBPMdv_2D(const tRoadBPM *p, double u, double v, double t[2])
{
    double d[3];
    roadCalcBPMDeriv(p, u, v, nullptr, d);
    t[0] = d[0], t[1] = d[1];
    return unitKeep(t, 2);
}

namespace {

double clamp01(double x)
{
    return x < 0 ? 0 : x > 1 ? 1 : x;
}

// Newton rounds from one start; true with uv when the residual passes the hit test. A start
// that no longer moves (held at the border of the patch) would repeat the same round and ends.
template <class Hit>
bool newton(const tRoadBPM *p, int rounds, double u, double v, const double xy[2], Hit hit, double uv[2],
            double *jac)
{
    for (int k = 0; k < rounds; k++) {
        const tPolyVal1 X = evalCoef1(p->coef[0], u, v), Y = evalCoef1(p->coef[1], u, v);
        const double rx = X.f - xy[0], ry = Y.f - xy[1];
        if (hit(rx, ry)) {
            uv[0] = u, uv[1] = v;
            if (jac) jac[0] = X.fu, jac[1] = X.fv, jac[2] = Y.fu, jac[3] = Y.fv;
            return true;
        }
        const double det = X.fu * Y.fv - X.fv * Y.fu;
        if (std::fabs(det) <= 1e-300) return false;
        const double nu = clamp01(u + (X.fv * ry - Y.fv * rx) / det);
        const double nv = clamp01(v + (Y.fu * rx - X.fu * ry) / det);
        if (nu == u && nv == v) return false;
        u = nu, v = nv;
    }
    return false;
}

const double FixedStarts[5][2] = {{0.5, 0.5}, {0.01, 0.01}, {0.01, 0.99}, {0.99, 0.99}, {0.99, 0.01}};

bool inBox(const double b[4], const double xy[2], double tol)
{
    return xy[0] >= b[0] - tol && xy[0] <= b[2] + tol && xy[1] >= b[1] - tol && xy[1] <= b[3] + tol;
}

} // namespace

void roadBPMSlabOf(const double Q[4][2], tRoadBPMSlab *slab)
{
    const double d[2] = {Q[3][0] - Q[0][0], Q[3][1] - Q[0][1]}, L = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    slab->o[0] = Q[0][0], slab->o[1] = Q[0][1];
    slab->a[0] = L > 1e-12 ? d[0] / L : 1, slab->a[1] = L > 1e-12 ? d[1] / L : 0;
    slab->lo[0] = slab->lo[1] = slab->hi[0] = slab->hi[1] = 0;
    for (int k = 1; k < 4; k++) {
        const double r[2] = {Q[k][0] - Q[0][0], Q[k][1] - Q[0][1]};
        const double pa = slab->a[0] * r[0] + slab->a[1] * r[1], pn = slab->a[0] * r[1] - slab->a[1] * r[0];
        slab->lo[0] = std::min(slab->lo[0], pa), slab->hi[0] = std::max(slab->hi[0], pa);
        slab->lo[1] = std::min(slab->lo[1], pn), slab->hi[1] = std::max(slab->hi[1], pn);
    }
}

namespace {

// Whether a cubic piece may pass within tol of xy: xy lies in the slab along the piece's chord
// that holds its four control points (and so the piece), widened by tol in every direction.
bool pieceNear(const tRoadBPMSlab &b, const double xy[2], double tol)
{
    const double w = 1.5 * tol; // tol in x and y each is at most tol·√2 in any direction
    const double r[2] = {xy[0] - b.o[0], xy[1] - b.o[1]};
    const double pa = b.a[0] * r[0] + b.a[1] * r[1], pn = b.a[0] * r[1] - b.a[1] * r[0];
    return pa >= b.lo[0] - w && pa <= b.hi[0] + w && pn >= b.lo[1] - w && pn <= b.hi[1] + w;
}

// The signed crossings of the ray from xy towards +x by the segment a -> c.
int crossing(const double a[2], const double c[2], const double xy[2])
{
    const double side = (c[0] - a[0]) * (xy[1] - a[1]) - (xy[0] - a[0]) * (c[1] - a[1]);
    if (a[1] <= xy[1] && c[1] > xy[1] && side > 0) return 1;
    if (a[1] > xy[1] && c[1] <= xy[1] && side < 0) return -1;
    return 0;
}

int polygonCrossings(const double Q[4][2], const double xy[2])
{
    return crossing(Q[0], Q[1], xy) + crossing(Q[1], Q[2], xy) + crossing(Q[2], Q[3], xy);
}

int edgeWinding(const double Q[4][2], const tRoadBPMSlab &slab, const double xy[2], double tol, int depth, bool &near);

// The share of a cubic Bezier piece of the boundary in the winding number about xy, from its two
// halves. A piece that keeps clear of xy winds about it as its control polygon does (it can be
// moved onto that polygon inside their common hull); one that may not is halved again, down to
// pieces short enough that xy lies within tol of the edge or next to it (near set).
int halvesWinding(const double Q[4][2], const double xy[2], double tol, int depth, bool &near)
{
    double L[4][2], R[4][2];
    for (int c = 0; c < 2; c++) {
        const double q01 = 0.5 * (Q[0][c] + Q[1][c]), q12 = 0.5 * (Q[1][c] + Q[2][c]), q23 = 0.5 * (Q[2][c] + Q[3][c]);
        const double l2 = 0.5 * (q01 + q12), r1 = 0.5 * (q12 + q23), m = 0.5 * (l2 + r1);
        L[0][c] = Q[0][c], L[1][c] = q01, L[2][c] = l2, L[3][c] = m;
        R[0][c] = m, R[1][c] = r1, R[2][c] = q23, R[3][c] = Q[3][c];
    }
    tRoadBPMSlab sl, sr;
    roadBPMSlabOf(L, &sl), roadBPMSlabOf(R, &sr);
    return edgeWinding(L, sl, xy, tol, depth, near) + edgeWinding(R, sr, xy, tol, depth, near);
}

int edgeWinding(const double Q[4][2], const tRoadBPMSlab &slab, const double xy[2], double tol, int depth, bool &near)
{
    if (!pieceNear(slab, xy, tol)) return polygonCrossings(Q, xy);
    if (depth == 0) {
        near = true;
        return 0;
    }
    return halvesWinding(Q, xy, tol, depth - 1, near);
}

// Whether the patch may hold a point within tol of xy (x and y each): 0 it cannot, 1 xy lies
// near an edge, 2 it holds xy. The patch lies inside the box of its control net; a valid patch
// never folds (its Jacobian keeps one sign), so it covers exactly the points its boundary winds
// about, and that winding number comes from the edges' control polygons, refined where an edge
// passes near xy. Only a point near an edge is left to the Newton search to decide.
int cover(const tRoadBPM *p, const double xy[2], double tol)
{
    const tRoadBPMBounds &b = p->bounds;
    if (!inBox(b.box, xy, tol)) return 0;
    int winding = 0;
    for (int k = 0; k < 12; k++) winding += crossing(b.rim[k], b.rim[k + 1], xy);
    // An edge that may pass near xy gives its share from its halves instead of its polygon.
    bool near = false;
    for (int e = 0; e < 4; e++) {
        if (!pieceNear(b.slab[e], xy, tol)) continue;
        const double(*Q)[2] = b.rim + 3 * e;
        winding += halvesWinding(Q, xy, tol, 5, near) - polygonCrossings(Q, xy);
    }
    return near ? 1 : winding != 0 ? 2 : 0;
}

// The search on a patch that may hold the point.
template <class Hit>
bool search(const tRoadBPM *p, int rounds, const double *start, const double xy[2], Hit hit, double uv[2],
            double *jac = nullptr)
{
    double corners[2];
    if (!start) roadBPMStartUV(p, xy, corners), start = corners;
    if (newton(p, rounds, start[0], start[1], xy, hit, uv, jac)) return true;
    for (const auto &s : FixedStarts) {
        if (s[0] == start[0] && s[1] == start[1]) continue;
        if (newton(p, rounds, s[0], s[1], xy, hit, uv, jac)) return true;
    }
    return false;
}

// The patch inverted at xy from start (NULL: the corners' start of roadBPMStartUV), then from the
// fixed starts that differ from it; nothing is searched on a patch that cannot hold the point.
template <class Hit>
bool invert(const tRoadBPM *p, int rounds, double tol, const double *start, const double xy[2], Hit hit,
            double uv[2])
{
    return cover(p, xy, tol) != 0 && search(p, rounds, start, xy, hit, uv);
}

auto hitWithin(double eps)
{
    return [eps](double rx, double ry) { return eps - std::fabs(rx) > Eps && eps - std::fabs(ry) > Eps; };
}

} // namespace

void roadBPMSetBounds(tRoadBPM *p)
{
    tRoadBPMBounds &b = p->bounds;
    for (int c = 0; c < 2; c++) {
        // The corners as the coefficients take them, from the mouth and the inner edge.
        for (int k = 0; k < 4; k++) b.rim[k][c] = p->mouth[c][k], b.rim[6 + k][c] = p->inner[c][3 - k];
        b.rim[4][c] = p->side1[c][1], b.rim[5][c] = p->side1[c][2];
        b.rim[10][c] = p->side0[c][2], b.rim[11][c] = p->side0[c][1];
        b.rim[12][c] = b.rim[0][c];
        double lo = p->interior[c][0], hi = lo;
        for (const double q : p->interior[c]) lo = std::min(lo, q), hi = std::max(hi, q);
        for (const auto &q : b.rim) lo = std::min(lo, q[c]), hi = std::max(hi, q[c]);
        b.box[c] = lo, b.box[c + 2] = hi;
    }
    for (int e = 0; e < 4; e++) roadBPMSlabOf(b.rim + 3 * e, &b.slab[e]);
}

void roadBPMStartUV(const tRoadBPM *p, const double xy[2], double uv[2])
{
    // The quadrilateral of the corners P(0, 0), P(3, 0), P(3, 3), P(0, 3) as the bilinear map
    // P00 + e·u + f·v + g·u·v; eliminating v from xy - P00 - e·u = v·(f + g·u) leaves
    // (e × g)·u² + (e × f - h × g)·u - h × f = 0 with h = xy - P00.
    const double(*R)[2] = p->bounds.rim;
    const double *P00 = R[0], *P10 = R[3], *P11 = R[6], *P01 = R[9];
    double e[2], f[2], g[2], h[2];
    for (int c = 0; c < 2; c++) {
        e[c] = P10[c] - P00[c], f[c] = P01[c] - P00[c];
        g[c] = P00[c] - P10[c] + P11[c] - P01[c], h[c] = xy[c] - P00[c];
    }
    const double A = cross2(e, g), B = cross2(e, f) - cross2(h, g), C = -cross2(h, f);
    const double scale = std::fabs(cross2(e, f)) + std::fabs(A);
    double u = 0.5;
    if (std::fabs(A) <= 1e-12 * scale) {
        if (std::fabs(B) > 1e-300) u = -C / B;
    } else if (const double D = B * B - 4 * A * C; D >= 0) {
        // Of the two roots the one nearer [0, 1].
        const double w = std::sqrt(D), q = -0.5 * (B + (B < 0 ? -w : w));
        const double r1 = q / A, r2 = std::fabs(q) > 1e-300 ? C / q : r1;
        const auto off = [](double x) { return x < 0 ? -x : x > 1 ? x - 1 : 0; };
        u = off(r1) <= off(r2) ? r1 : r2;
    }
    u = clamp01(u);
    const double d[2] = {f[0] + g[0] * u, f[1] + g[1] * u}, dd = d[0] * d[0] + d[1] * d[1];
    const double v = dd > 1e-300 ? ((h[0] - e[0] * u) * d[0] + (h[1] - e[1] * u) * d[1]) / dd : 0.5;
    uv[0] = u, uv[1] = clamp01(v);
}

int roadBPMxy2uv(const tRoadBPM *p, int maxIter, double eps, const double start[2], const double xy[2], double uv[2])
{
    if (!p || p->valid == 0 || maxIter <= 1) return -1;
    return invert(p, maxIter - 1, eps, start, xy, hitWithin(eps), uv) ? 0 : -1;
}

int roadBPMCover(const tRoadBPM *p, double eps, const double xy[2])
{
    return p && p->valid != 0 ? cover(p, xy, eps) : 0;
}

namespace {

// An edge's slab widened by w, with the box of its corners.
struct tWideSlab {
    const tRoadBPMSlab *b;
    double lo[2], hi[2]; // along, across
    double box[4];       // minimum x, y, maximum x, y
};

tWideSlab widen(const tRoadBPMSlab &b, double w)
{
    tWideSlab s{&b, {b.lo[0] - w, b.lo[1] - w}, {b.hi[0] + w, b.hi[1] + w}, {1e300, 1e300, -1e300, -1e300}};
    for (int k = 0; k < 4; k++) {
        const double A = k & 1 ? s.hi[0] : s.lo[0], N = k & 2 ? s.hi[1] : s.lo[1];
        const double px = b.o[0] + A * b.a[0] - N * b.a[1], py = b.o[1] + A * b.a[1] + N * b.a[0];
        s.box[0] = std::min(s.box[0], px), s.box[2] = std::max(s.box[2], px);
        s.box[1] = std::min(s.box[1], py), s.box[3] = std::max(s.box[3], py);
    }
    return s;
}

// Whether the widened slab meets the cell (minimum x, y, maximum x, y): no separating axis
// among the cell's and the slab's sides.
bool slabMeetsCell(const tWideSlab &s, const double c[4])
{
    if (s.box[2] < c[0] || s.box[0] > c[2] || s.box[3] < c[1] || s.box[1] > c[3]) return false;
    const tRoadBPMSlab &b = *s.b;
    double pa[2] = {1e300, -1e300}, pn[2] = {1e300, -1e300};
    for (int k = 0; k < 4; k++) {
        const double r[2] = {c[k & 1 ? 2 : 0] - b.o[0], c[k & 2 ? 3 : 1] - b.o[1]};
        const double a = b.a[0] * r[0] + b.a[1] * r[1], n = b.a[0] * r[1] - b.a[1] * r[0];
        pa[0] = std::min(pa[0], a), pa[1] = std::max(pa[1], a);
        pn[0] = std::min(pn[0], n), pn[1] = std::max(pn[1], n);
    }
    return !(pa[1] < s.lo[0] || pa[0] > s.hi[0] || pn[1] < s.lo[1] || pn[0] > s.hi[1]);
}

} // namespace

void roadBPMCoverOfCells(const tRoadBPM *p, double eps, double x0, double y0, double size, int nx, int ny,
                         unsigned char *out, int stride)
{
    for (int i = 0; i < nx * ny; i++) out[i * stride] = 0;
    if (!p || p->valid == 0) return;
    const tRoadBPMBounds &b = p->bounds;
    // A margin far beyond the rounding of the tests on single points.
    const double m = 1e-6, t = eps + m;
    tWideSlab slabs[4];
    for (int e = 0; e < 4; e++) slabs[e] = widen(b.slab[e], 1.5 * eps + m);
    // Only the cells around the box: those a cell or more apart from it hold no point.
    // Clamped before the conversion: a box far off the grid (or not a number) converts to no int.
    const auto cell = [](double x, int n) { return !(x > 0) ? 0 : x < n ? int(x) : n; };
    const auto first = [&](double v, double o, int n) { return cell(std::floor((v - o) / size) - 1, n); };
    const auto last = [&](double v, double o, int n) { return cell(std::ceil((v - o) / size) + 1, n); };
    const int ix0 = first(b.box[0] - t, x0, nx), ix1 = last(b.box[2] + t, x0, nx);
    const int iy0 = first(b.box[1] - t, y0, ny), iy1 = last(b.box[3] + t, y0, ny);
    for (int iy = iy0; iy < iy1; iy++) {
        // The winding number of the last cell that no slab met, while the row goes on through
        // such cells (the boundary's control polygon lies inside the slabs, so it passes
        // between no two of them).
        int winding = 0;
        bool known = false;
        for (int ix = ix0; ix < ix1; ix++) {
            const double c[4] = {x0 + ix * size, y0 + iy * size, x0 + (ix + 1) * size, y0 + (iy + 1) * size};
            unsigned char &o = out[(iy * nx + ix) * stride];
            // A cell apart from the box (widened by the tolerance) holds no point of the patch.
            if (c[2] < b.box[0] - t || c[0] > b.box[2] + t || c[3] < b.box[1] - t || c[1] > b.box[3] + t) {
                known = false;
                continue;
            }
            bool near = false;
            for (const tWideSlab &s : slabs) near = near || slabMeetsCell(s, c);
            if (near) {
                o = 3;
                known = false;
                continue;
            }
            // No edge comes near: the boundary's control polygon winds about all points of the
            // cell as about its middle, and a point it winds about lies inside the box.
            if (!known) {
                const double mid[2] = {0.5 * (c[0] + c[2]), 0.5 * (c[1] + c[3])};
                winding = 0;
                for (int k = 0; k < 12; k++) winding += crossing(b.rim[k], b.rim[k + 1], mid);
                known = true;
            }
            o = winding != 0 ? 2 : 0;
        }
    }
}

int roadBPMxy2uvCovered(const tRoadBPM *p, int maxIter, double eps, const double start[2], const double xy[2],
                        double uv[2], double jac[4])
{
    if (!p || p->valid == 0 || maxIter <= 1) return -1;
    return search(p, maxIter - 1, start, xy, hitWithin(eps), uv, jac) ? 0 : -1;
}

int roadCalcSimpleJuncZNUV(tRoadInst *road, int juncId, double xyz[3], double normal[3])
{
    tRoadJunctionPriv *j = roadJunctionOf(road, juncId);
    if (!j || j->type != RJT_Simple || !j->firstArm) return -1;
    const auto hit = [](double rx, double ry) { return std::fabs(rx) < 9.999e-6 && std::fabs(ry) < 9.999e-6; };
    const double xy[2] = {xyz[0], xyz[1]};
    for (const tRoadJunctionArmPriv *a = j->firstArm; a; a = ringNext(j, a)) {
        if (a == j->mainArm2) continue;
        const tRoadBPM *p = a == j->mainArm1 ? &j->mainPatch : a->bpm;
        if (!p || p->valid <= 0) continue;
        double uv[2];
        const double mid[2] = {0.5, 0.5};
        if (!invert(p, 39, 1e-5, mid, xy, hit, uv)) continue;
        double P[3];
        roadCalcBPM(p, uv[0], uv[1], P, normal);
        xyz[2] = P[2];
        return 0;
    }
    return -1;
}

// ---- Area junctions ----

int juncCalcSimple(tRoadInst *, const tRoadJunctionRec *j, const double xy[2], double *z, double grad[2],
                   double curvX[2], double curvY[2])
{
    const auto unset0 = [](double v) { return std::fabs(v - ROAD_UNSET_VALUE) <= Eps ? 0.0 : v; };
    const double k1 = j->gridParam[0], k2 = j->gridParam[1];
    const double f = unset0(j->gridParam[2]), g = unset0(j->gridParam[3]), h = unset0(j->gridParam[4]);
    const double dx = xy[0] - j->x, dy = xy[1] - j->y;
    const double a = dx * j->cosAngle + dy * j->sinAngle, b = -dx * j->sinAngle + dy * j->cosAngle;
    if (z) *z = j->z + f * a + (k1 + g * a) * b + (k2 + h * a) * b * b;
    if (grad) {
        const double za = f + g * b + h * b * b, zb = k1 + g * a + 2 * (k2 + h * a) * b;
        grad[0] = j->cosAngle * za - j->sinAngle * zb;
        grad[1] = j->sinAngle * za + j->cosAngle * zb;
    }
    const double kk = 2 * (k2 + h * a);
    if (curvX) curvX[0] = -j->sinAngle * kk, curvX[1] = j->cosAngle * kk;
    if (curvY) curvY[0] = curvY[1] = 0;
    return 0;
}

int getMDataIndex(double value, const double *axis, int count, int *index)
{
    if (!axis || count < 2) return -1;
    if (value <= axis[0]) return *index = 0, value < axis[0] ? 1 : 0;
    if (value >= axis[count - 1]) return *index = count - 2, value > axis[count - 1] ? 1 : 0;
    int lo = 0, hi = count - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        (axis[mid] <= value ? lo : hi) = mid;
    }
    *index = lo;
    return 0;
}

namespace {

// The mesh height map: 0 with z and gradient, -1 when the mesh cannot answer.
int meshEval(const tRoadJunctionRec *j, const double xy[2], double *z, double grad[2])
{
    const tRoadJunctionMeshPriv *m = j->hmMesh;
    const tRoadMeshData *d = m ? m->mesh : nullptr;
    if (!d || d->nu < 1 || d->nv < 1 || !d->z) return -1;
    const double dx = xy[0] - j->x - m->originX, dy = xy[1] - j->y - m->originY;
    double u = (dx * j->cosAngle + dy * j->sinAngle) * m->invScaleU;
    double v = (-dx * j->sinAngle + dy * j->cosAngle) * m->invScaleV;
    // Grid values sit at the first nu (nv) axis positions.
    const int nu = d->nu, nv = d->nv;
    const auto value = [&](int i, int k) {
        return i < 0 || k < 0 || i >= nu || k >= nv ? 0.0 : double(d->z[i][k]) * m->zScale;
    };
    int i = 0, k = 0;
    const int cu = nu >= 2 ? getMDataIndex(u, d->u, nu, &i) : (i = 0, 1);
    const int cv = nv >= 2 ? getMDataIndex(v, d->v, nv, &k) : (k = 0, 1);
    if (cu < 0 || cv < 0) return -1;
    const double u0 = d->u[i], u1 = nu >= 2 ? d->u[i + 1] : u0 + 1, v0 = d->v[k], v1 = nv >= 2 ? d->v[k + 1] : v0 + 1;
    if (u < u0) u = u0;
    if (u > u1) u = u1;
    if (v < v0) v = v0;
    if (v > v1) v = v1;
    const double lu = u1 - u0, lv = v1 - v0;
    const double fu = lu > Eps ? (u - u0) / lu : 0, fv = lv > Eps ? (v - v0) / lv : 0;
    double val, su = 0, sv = 0;
    switch (m->mode) {
    case 1: {
        const double z00 = value(i, k), z10 = value(i + 1, k), z11 = value(i + 1, k + 1), z01 = value(i, k + 1);
        val = (1 - fu) * (1 - fv) * z00 + fu * (1 - fv) * z10 + fu * fv * z11 + (1 - fu) * fv * z01;
        su = (1 - fv) * (z10 - z00) + fv * (z11 - z01);
        sv = (1 - fu) * (z01 - z00) + fu * (z11 - z10);
        break;
    }
    case 2:
    case 3: val = value(i, k); break;
    default: {
        double G[16];
        for (int a = 0; a < 4; a++)
            for (int b = 0; b < 4; b++) G[4 * a + b] = value(i - 1 + a, k - 1 + b);
        val = roadBiCubicInterpolationAndSlope(fu, fv, G, &su, &sv);
        break;
    }
    }
    su = cu == 1 || lu <= Eps ? 0 : su / lu * m->invScaleU;
    sv = cv == 1 || lv <= Eps ? 0 : sv / lv * m->invScaleV;
    if (z) *z = val + m->z0;
    if (grad) {
        grad[0] = j->cosAngle * su - j->sinAngle * sv;
        grad[1] = j->sinAngle * su + j->cosAngle * sv;
    }
    return 0;
}

} // namespace

tRoadJunctionServices RoadJunction_Services = {};

int extJuncEvalXY(tRoadInst *road, const tRoadJunctionRec *j, const double xy[2], double *z, double grad[2],
                  double curvX[2], double curvY[2])
{
    switch (j->hmType) {
    case ROAD_HM_CRG: {
        // the surface where it answers, the simple one around it
        double zc = 0, g[2] = {0, 0};
        if (!RoadJunction_Services.OpenCRGxy2z || RoadJunction_Services.OpenCRGxy2z(road, j, xy, &zc, g) != 0)
            return juncCalcSimple(road, j, xy, z, grad, curvX, curvY);
        if (z) *z = zc;
        if (grad) grad[0] = g[0], grad[1] = g[1];
        if (curvX) curvX[0] = curvX[1] = 0;
        if (curvY) curvY[0] = curvY[1] = 0;
        return 0;
    }
    case ROAD_HM_SIMPLE: return juncCalcSimple(road, j, xy, z, grad, curvX, curvY);
    case ROAD_HM_MESH:
        if (meshEval(j, xy, z, grad) != 0) return juncCalcSimple(road, j, xy, z, grad, curvX, curvY);
        if (curvX) curvX[0] = curvX[1] = 0;
        if (curvY) curvY[0] = curvY[1] = 0;
        return 0;
    default: return -1;
    }
}

int roadExtAndVirJunctionEvalXY(tRoadInst *road, const tRoadJunctionRec *j, const double xy[2], double *z,
                                double grad[2], double curv[2])
{
    if (j->type == RJT_Extended) return extJuncEvalXY(road, j, xy, z, grad, curv, nullptr);
    if (j->type != RJT_Virtual || !j->virJunc) return -1;
    const tRoadLinkRec *l = roadLinkOf(road, j->virJunc->linkObjId);
    const tRoadRefLinePriv *line = l ? roadRefLineGet(road, roadLinkGetRefLineId(l)) : nullptr;
    double st[2] = {0, 0};
    const double s0 = j->virJunc->sStart;
    if (!line || roadRefLineXY2ST(road, line, xy, st, -1.0, 15, 1e-6, &s0, nullptr, nullptr, nullptr, nullptr) != 0)
        return -1;
    double t, p[3], d[3];
    if (roadLinkGetBoundary(road, l->objId, st[0], j->virJunc->side, &t, p, d) < 0) return -1;
    if (z) *z = p[2];
    if (grad) grad[0] = grad[1] = 0;
    if (curv) curv[0] = curv[1] = 0;
    return 0;
}

int roadCalcJArmJuncZ(tRoadInst *road, const tRoadJunctionRec *j, const double xy[2], double *z, double grad[2])
{
    return roadExtAndVirJunctionEvalXY(road, j, xy, z, grad, nullptr);
}

int roadJunctionEvalXYWithTransArea(tRoadInst *road, tRoadJunctionRec *j, const double xy[2], double *z,
                                    double grad[2], double curv[2])
{
    return roadJunctionEvalXYOnOutline(road, j, xy, 0, z, grad, curv);
}

int roadJunctionEvalXYOnOutline(tRoadInst *road, tRoadJunctionRec *j, const double xy[2], int onOutline,
                                double *z, double grad[2], double curv[2])
{
    if (!j || !roadObjIdIsValid(road, j->objId)) return -1;
    for (const tRoadJunctionArmPriv *a = j->firstArm; a; a = ringNext(j, a)) {
        if (a->trans.outline.nParts > 0 && roadXYWithinOutline(&a->trans.outline, xy))
            return roadTransitionAreaEvalXY(road, j, a->objId, xy, z, grad, curv);
        if (j->type == RJT_Virtual) break;
    }
    if (j->outline && (onOutline || roadXYWithinOutline(j->outline, xy)))
        return roadExtAndVirJunctionEvalXY(road, j, xy, z, grad, curv);
    return -1;
}

// ---- links at arms ----

int roadCalcJArmLinkZ(tRoadInst *road, const tRoadJunctionArmPriv *a, const tRoadJunctionRec *j, double frac,
                      double *z, double grad[2])
{
    const tRoadLinkRec *l = armLink(road, a);
    if (!l) return -1;
    double s = armNodeS(road, a);
    bool atStart = a->linkNode == 0;
    if (j && j->type == RJT_Virtual && j->virJunc && a->linkNode < 0) {
        // A main-link arm: its mouth lies across the main link at the arm's s.
        const bool start = a->objId == j->virJunc->startArm;
        s = start ? j->virJunc->sStart : j->virJunc->sEnd;
        atStart = !start;
    }
    double tl, tr;
    if (s < 0 || roadLaneTopologyGetBorderT(road, l->objId, s, ROAD_BORDER_LEFT, &tl, nullptr) != 0 ||
        roadLaneTopologyGetBorderT(road, l->objId, s, ROAD_BORDER_RIGHT, &tr, nullptr) != 0)
        return -1;
    const double f = frac < 0 ? 0 : frac > 1 ? 1 : frac;
    const double c = (tl - tr) * f;
    const double t = atStart ? tr + c : tl - c;
    double zz, dzds, dzdt, xy[2], d[2];
    if (roadLinkCalcXY(l, s, t, xy, d) != 0 || roadLinkCalcZ(l, s, t, &zz, &dzds, &dzdt) != 0) return -1;
    if (z) *z = zz;
    if (grad) grad[0] = d[0] * dzds - d[1] * dzdt, grad[1] = d[1] * dzds + d[0] * dzdt;
    return 0;
}
