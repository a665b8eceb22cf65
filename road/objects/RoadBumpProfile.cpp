// Road bumps: the cross-sections of raised profiles (gutter, curb and raised area with their
// break points) and of lateral profiles, with their slopes. Pure functions of a bump's kind
// block and its support-point profiles; the evaluation calls them per cycle, so nothing here
// allocates or logs.
#include "road/objects/RoadBump.h"

#include "road/core/Road.h"
#include "road/core/RoadObject.h"
#include "road/geometry/RoadInterpolation.h"
#include "road/network/RoadSupportPoint1D.h"

#include <algorithm>
#include <cmath>

namespace {

const double Eps = 1e-9;
const double Vertical = 1.1579208923731618e77; // the slope of the curb's face

const tRoadSupportPoint1DProfilePriv *profileOf(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Type == ROAD_OT_SP1DPROFILE ? static_cast<const tRoadSupportPoint1DProfilePriv *>(e->Record)
                                               : nullptr;
}

// A support-point profile's value at s along the raised profile: the interval index, or -1.
int lookUp(tRoadInst *road, const tRoadBumpObj *b, int slot, double s, double *v, double *dv)
{
    const tRoadBumpRaisedPK &k = b->k.raisedp;
    const tRoadSupportPoint1DProfilePriv *p = profileOf(road, k.profId[slot]);
    if (!p || s < -Eps || s > k.length + Eps) return -1;
    s = std::clamp(s, 0.0, k.length);
    const int i = roadListGetId(&p->points, s, 0);
    if (i < 0 || roadSupportPoint1DProfileGetValueAndGradient(p, s, v, dv) != 0) return -1;
    return i;
}

// Curb constants of the chamfered kinds: length, slope, drop.
bool chamfer(int kind, double *L, double *m, double *g)
{
    switch (kind) {
    case 2: *L = 0.05, *m = 1.0, *g = 0.05; return true;
    case 3: *L = 0.1, *m = 0.7, *g = 0.07; return true;
    case 4: *L = 0.1, *m = 1.0, *g = 0.1; return true;
    default: return false;
    }
}

} // namespace

int roadRaisedProfileGetGutterTRanges(int kind, double w, double out[4])
{
    switch (kind) {
    case 0: out[0] = 0, out[1] = w; return 2;
    case 1: out[0] = 0, out[1] = 0.03, out[2] = w - 0.03, out[3] = w; return 4;
    case 2: out[0] = 0, out[1] = w / 3, out[2] = 2 * w / 3, out[3] = w; return 4;
    default: return 0;
    }
}

int roadRaisedProfileGetCurbTRanges(int kind, double w, double out[4])
{
    switch (kind) {
    case 0:
    case 2: out[0] = 0, out[1] = 0.001, out[2] = 0.05, out[3] = w; return 4;
    case 1: out[0] = 0, out[1] = 0.001, out[2] = 0.02, out[3] = w; return 4;
    case 3:
    case 4: out[0] = 0, out[1] = 0.001, out[2] = 0.1, out[3] = w; return 4;
    case 5: out[0] = 0, out[1] = std::max(0.0, w - 0.1), out[2] = w; return 3;
    default: return 0;
    }
}

double roadRaisedProfileGutterCalcZ(double u, double w, int kind, double *slope)
{
    if (u < 0 || u > w + Eps || w == 0) return 0;
    double z = 0, k = 0;
    switch (kind) {
    case 0: z = -0.02 * u / w, k = -0.02 / w; break;
    case 1:
        if (u >= 0.029999999 && u <= w - 0.029999999) {
            const double a = u - 0.03, bw = w - 0.06;
            if (bw > Eps) {
                const double q = 0.12 / (bw * bw);
                z = q * a * a - 0.12 / bw * a, k = 2 * q * a - 0.12 / bw;
            }
        }
        break;
    case 2: {
        const double c = w / 3, m = -0.06 / w;
        if (u <= c + Eps)
            z = m * u, k = m;
        else if (u >= 2 * c)
            z = (2 * c - u) * m - 0.02, k = -m;
        else
            z = -0.02;
        break;
    }
    default: break;
    }
    if (slope) *slope = k;
    return z;
}

double roadRaisedProfileCurbCalcZ(double u, double w, int kind, double zFoot, double zTop, double *slope)
{
    if (u < 0 || u > w + Eps || w == 0 || kind < 0 || kind > 5) return 0;
    double z = zTop, k = 0;
    if (kind == 5) {
        const double L = w - 0.1;
        if (u <= L + Eps && (L > Eps || u == 0)) {
            const double m = L > Eps ? (zTop - zFoot) / L : 0;
            z = zFoot + m * u, k = m;
        }
    } else if (u < 0.000999999) {
        z = zFoot, k = Vertical;
    } else if (kind <= 1) {
        const double R = kind == 0 ? 0.05 : 0.02;
        if (u <= R + Eps) {
            const double root = std::sqrt(std::max(0.0, R * R - (u - R) * (u - R)));
            z = std::max(zFoot, zTop - R + root);
            k = root > 0 && std::fabs(u) > Eps ? (R - u) / root : Vertical;
        }
    } else {
        double L, m, g;
        chamfer(kind, &L, &m, &g);
        if (u <= L) z = m * u - g + zTop, k = m;
    }
    if (slope) *slope = k;
    return z;
}

int roadRaisedProfileGetWidth(tRoadInst *road, const tRoadBumpObj *b, double s, double *w, double *dw)
{
    double v = 0, d = 0;
    const int i = lookUp(road, b, ROAD_RAISEDP_WIDTH, s, &v, &d);
    if (i < 0) return -1;
    if (v < 0 || std::fabs(v) <= Eps) v = std::max(v, 0.0), d = 0;
    *w = v;
    if (dw) *dw = d;
    return i;
}

int roadRaisedProfileGetHeight(tRoadInst *road, const tRoadBumpObj *b, double s, int outer, double *h, double *dh)
{
    double d = 0;
    const int i = lookUp(road, b, outer ? ROAD_RAISEDP_OUTERZ : ROAD_RAISEDP_INNERZ, s, h, &d);
    if (i >= 0 && dh) *dh = d;
    return i;
}

int roadRaisedProfileCalcZ(tRoadInst *road, const tRoadBumpObj *b, const double su[2], double *z, int clampToWidth,
                           double *dzds, double *dzdu)
{
    const tRoadBumpRaisedPK &k = b->k.raisedp;
    const double s = su[0], gw = k.gutterWidth, cw = k.curbWidth;
    double u = su[1];
    if (u < 0) return -1;
    if (clampToWidth && u > k.totalWidth) u = k.totalWidth;
    double gs = 0, gu = 0;
    if (gw - u > Eps) { // the gutter, the same all along
        *z = roadRaisedProfileGutterCalcZ(u, gw, k.gutterKind, &gu);
    } else if (u - (gw + cw) >= -Eps) { // the raised area, straight across from inner to outer height
        double hi, dhi, ho, dho, w, dw;
        if (roadRaisedProfileGetHeight(road, b, s, 0, &hi, &dhi) < 0 || roadRaisedProfileGetHeight(road, b, s, 1, &ho, &dho) < 0 ||
            roadRaisedProfileGetWidth(road, b, s, &w, &dw) < 0)
            return -1;
        const double f = w > Eps ? (u - gw - cw) / w : -1;
        if (w <= Eps || f < 0) {
            *z = hi, gs = dhi;
        } else if (f <= 1) {
            *z = hi * (1 - f) + ho * f;
            const double dfds = -(u - gw - cw) * dw / (w * w);
            gs = dhi * (1 - f) + dho * f + (ho - hi) * dfds;
            gu = (ho - hi) / w;
        } else {
            *z = ho, gs = dho;
        }
    } else { // the curb from the gutter's end up to the inner height
        double hi, dhi;
        if (roadRaisedProfileGetHeight(road, b, s, 0, &hi, &dhi) < 0) return -1;
        // Within the tolerance before the gutter's end the point stands at the curb's face.
        *z = roadRaisedProfileCurbCalcZ(std::max(0.0, u - gw), cw, k.curbKind, k.gutterEndZ, hi, &gu);
        // Where the curb stands at its top height, the top follows the inner height.
        if (*z == hi && gu == 0) gs = dhi;
    }
    if (dzds) *dzds = gs;
    if (dzdu) *dzdu = gu;
    return 0;
}

namespace {

// The piece of a raised profile's support-point profile that holds s; NULL outside or without.
const tRoadSupportPoint1DPriv *pieceAt(tRoadInst *road, const tRoadBumpObj *b, int slot, double s)
{
    const tRoadSupportPoint1DProfilePriv *p = profileOf(road, b->k.raisedp.profId[slot]);
    if (!p) return nullptr;
    const int i = roadListGetId(&p->points, s, 0);
    return i < 0 ? nullptr : reinterpret_cast<const tRoadSupportPoint1DPriv *>(p->points.Elem[i]);
}

// A profile's value and slope at s from one piece (the cell's, also at its ends).
void pieceValue(const tRoadSupportPoint1DPriv *piece, double s, double *v, double *dv)
{
    *v = roadCubicPolyCalc(piece->p, s - piece->s0);
    *dv = roadCubicPolyDeriv(piece->p, s - piece->s0);
}

// How the curb's height z at u moves with its top height: 1 where it stands at a fixed depth
// below the top, u/L on the ramp of kind 5, 0 at the face and where it rests on the foot.
double curbTopShare(double u, double w, int kind, double zFoot, double z)
{
    if (kind == 5) {
        const double L = w - 0.1;
        return u <= L + Eps && L > Eps ? u / L : 1;
    }
    return u < 0.000999999 || z <= zFoot ? 0 : 1;
}

} // namespace

int roadRaisedProfilePatchZ(tRoadInst *road, const tRoadBumpObj *b, double s, double L, double *z, double *dzds,
                            double *dzdL)
{
    const tRoadBumpRaisedPK &k = b->k.raisedp;
    if (s < -Eps || s > k.length + Eps || L < 0) return -1;
    s = std::clamp(s, 0.0, k.length);
    const tRoadSupportPoint1DPriv *A = pieceAt(road, b, ROAD_RAISEDP_WIDTH, s);
    const tRoadSupportPoint1DPriv *B = pieceAt(road, b, ROAD_RAISEDP_INNERZ, s);
    const tRoadSupportPoint1DPriv *C = pieceAt(road, b, ROAD_RAISEDP_OUTERZ, s);
    if (!A || !B || !C) return -1;
    // The cell along s: where none of the three profiles changes its piece.
    const double J = std::max({A->s0, B->s0, C->s0}), D = std::min({A->s1, B->s1, C->s1});
    const double gw = k.gutterWidth, cw = k.curbWidth;
    // The zone's cross-section X at s' and lateral coordinate x (the distance in the gutter and on
    // the curb, the fraction of the top width on the top), with its slopes along s' and x.
    enum { Gutter, Curb, Top } zone = L < gw ? Gutter : L < gw + cw ? Curb : Top;
    const auto X = [&](double sp, double x, double *ds, double *dx) {
        if (zone == Gutter) {
            *ds = 0;
            return roadRaisedProfileGutterCalcZ(x, gw, k.gutterKind, dx);
        }
        double bi, dbi;
        pieceValue(B, sp, &bi, &dbi);
        if (zone == Curb) {
            const double v = roadRaisedProfileCurbCalcZ(x, cw, k.curbKind, k.gutterEndZ, bi, dx);
            *ds = curbTopShare(x, cw, k.curbKind, k.gutterEndZ, v) * dbi;
            return v;
        }
        double co, dco;
        pieceValue(C, sp, &co, &dco);
        *ds = dbi + x * (dco - dbi), *dx = co - bi;
        return bi + x * (co - bi);
    };
    // The zone's lateral interval [lo, hi] that holds the point, in the zone's coordinate.
    double x, lo, hi, wTop = 0, dwTop = 0;
    if (zone == Top) {
        pieceValue(A, s, &wTop, &dwTop);
        if (wTop < 0) wTop = 0, dwTop = 0;
        if (std::fabs(wTop) <= Eps) wTop = 0.001, dwTop = 0;
        x = (L - gw - cw) / wTop, lo = 0, hi = 1;
    } else {
        double br[4];
        const double w = zone == Gutter ? gw : cw;
        x = zone == Gutter ? L : L - gw;
        const int n = zone == Gutter ? roadRaisedProfileGetGutterTRanges(k.gutterKind, w, br)
                                     : roadRaisedProfileGetCurbTRanges(k.curbKind, w, br);
        int i = 0;
        while (i + 1 < n && !(x >= br[i] - Eps && x <= br[i + 1] + Eps && br[i + 1] - br[i] > Eps)) i++;
        if (i + 1 >= n) return n - 1; // a shape without break points there adds nothing
        lo = br[i], hi = br[i + 1];
    }
    double zz, gs, gx;
    if (D - J <= Eps) {
        // A cell of no length (s on a node of all three): the cross-section itself.
        zz = X(s, x, &gs, &gx);
    } else {
        // The bilinearly blended patch over the cell from the cross-sections at its two ends and
        // the curves along s at the interval's two break points: u across, v along.
        const double u = (x - lo) / (hi - lo), v = (s - J) / (D - J), du = hi - lo, dv = D - J;
        double C0[2], C1[2], D0[2], D1[2], P[4], d;
        C0[0] = X(J, x, &d, &C0[1]), C0[1] *= du;
        C1[0] = X(D, x, &d, &C1[1]), C1[1] *= du;
        D0[0] = X(s, lo, &D0[1], &d), D0[1] *= dv;
        D1[0] = X(s, hi, &D1[1], &d), D1[1] *= dv;
        P[0] = X(J, lo, &d, &d), P[1] = X(J, hi, &d, &d), P[2] = X(D, hi, &d, &d), P[3] = X(D, lo, &d, &d);
        double sl[2];
        zz = roadBiLinearCoonsPatchAndSlope(u, v, C0, C1, D0, D1, P, sl);
        gx = sl[0] / du, gs = sl[1] / dv;
        // The face of the curb stands for a vertical slope: the patch keeps it so.
        if (zone == Curb && x < 0.000999999 && k.curbKind != 5) gx = Vertical;
    }
    if (zone == Top) {
        // From the top's (s, fraction) to (s, distance): the fraction moves with the width.
        gs += gx * -(L - gw - cw) * dwTop / (wTop * wTop);
        gx /= wTop;
    }
    *z = zz;
    if (dzds) *dzds = gs;
    if (dzdL) *dzdL = gx;
    return 0;
}

double roadLatProfileCalcZ(const tRoadBumpObj *b, double ds, double d, double *dzds, double *dzdd)
{
    const tRoadBumpLatPK &k = b->k.latp;
    double p, dp = 0;
    const int n = k.n;
    if (std::fabs(d) <= Eps) {
        p = k.z[0];
        dp = k.coef[1];
    } else if (std::fabs(d - k.t[n - 1]) <= Eps) {
        p = k.z[n - 1];
        const double *q = k.coef + 4 * (n - 2), x = k.t[n - 1] - k.t[n - 2];
        dp = q[1] + 2 * q[2] * x + 3 * q[3] * x * x;
    } else {
        int i = n - 2;
        for (int j = 0; j <= n - 3; j++)
            if (k.t[j] <= d && d < k.t[j + 1]) {
                i = j;
                break;
            }
        const double *q = k.coef + 4 * i, x = d - k.t[i];
        p = q[0] + x * (q[1] + x * (q[2] + x * q[3]));
        dp = q[1] + x * (2 * q[2] + 3 * x * q[3]);
    }
    double gs = 0;
    const double L = b->item.sEnd - b->item.s;
    auto poly = [](const double c[4], double x, double *d1) {
        *d1 = c[1] + x * (2 * c[2] + 3 * x * c[3]);
        return c[0] + x * (c[1] + x * (c[2] + x * c[3]));
    };
    if (k.startLength != 0 && ds < k.startLength && (k.startType == 0 || k.startType == 1)) {
        double df;
        const double f = poly(k.startPoly, ds, &df);
        gs = df * p, p *= f, dp *= f;
    } else if (k.endLength != 0 && ds > L - k.endLength && (k.endType == 0 || k.endType == 1)) {
        double df;
        const double f = poly(k.endPoly, ds - (L - k.endLength), &df);
        gs = df * p, p *= f, dp *= f;
    }
    if (dzds) *dzds = gs;
    if (dzdd) *dzdd = dp;
    return p;
}
