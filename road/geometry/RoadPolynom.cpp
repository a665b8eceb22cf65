// Road library: polynomial transformations, Hermite and Bezier pieces and the Newton foot-point
// search on 2D cubic pieces. Pure functions on caller-owned records; any thread; nothing here
// allocates, so the foot-point search may run in the simulation cycle.
#include "road/geometry/RoadPolynom.h"
#include "road/geometry/RoadSpline.h"
#include "road/geometry/RoadSupportPoint2D.h"

#include <cmath>
#include <initializer_list>

namespace {

// The bound is absolute and is compared alike with lengths, coefficients, shifts and normal
// components, so changing it moves every one of those decisions at once.
constexpr double Eps = 1e-9; // the library's length and value tolerance

// A value that is not a number fails both comparisons and comes back unchanged, so clamping does
// not hide it.
double clamp(double v, double lo, double hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// The array index equals the power of the parameter, which is the order the array overloads below
// expect.
void toArray(const tRoadCubicPoly *p, double v[4])
{
    v[0] = p->a, v[1] = p->b, v[2] = p->c, v[3] = p->d;
}

void fromArray(const double v[4], tRoadCubicPoly *p)
{
    p->a = v[0], p->b = v[1], p->c = v[2], p->d = v[3];
}

// The cubics of a piece over [0, r] from those over the unit parameter: b/r, c/r², d/r³.
// A chord of at most Eps is multiplied instead of divided, so nothing is divided by zero.
void rescaleToChord(tRoadCubicPoly *p, double r)
{
    const double inv = r > Eps ? 1 / r : r;
    p->b *= inv;
    p->c *= inv * inv;
    p->d *= inv * inv * inv;
}

} // namespace

// ---- transformations ----

int RoadMovePolynom(int k, double ds, double dz, const double *in, double *out)
{
    // The result satisfies out(u) = in(u − ds) + dz. For example 1 + 2u + 3u² with ds = 1 and dz =
    // 0 becomes 2 − 4u + 3u², whose value at u = 1 is 1, the old value at 0.
    const double dl = ds;
    switch (k) {
    case 0:
        out[0] = in[0] + dz;
        return 0;
    case 1: {
        // The inputs are copied to locals before anything is written, here and in the higher
        // orders, because callers pass the same array as in and out.
        const double a = in[0], b = in[1];
        out[0] = a - b * dl + dz;
        out[1] = b;
        return 0;
    }
    case 2: {
        const double a = in[0], b = in[1], c = in[2];
        // A shift of at most Eps is dropped, so the higher coefficients pass through without
        // rounding and only dz is applied.
        if (std::fabs(dl) <= Eps) {
            out[0] = a + dz, out[1] = b, out[2] = c;
            return 0;
        }
        out[0] = a - b * dl + c * dl * dl + dz;
        out[1] = b - 2 * c * dl;
        out[2] = c;
        return 0;
    }
    case 3: {
        const double a = in[0], b = in[1], c = in[2], d = in[3];
        if (std::fabs(dl) <= Eps) {
            out[0] = a + dz, out[1] = b, out[2] = c, out[3] = d;
            return 0;
        }
        out[0] = a - b * dl + c * dl * dl - d * dl * dl * dl + dz;
        out[1] = b - 2 * c * dl + 3 * d * dl * dl;
        out[2] = c - 3 * d * dl;
        out[3] = d;
        return 0;
    }
    default:
        // An order outside 0 to 3 leaves out untouched.
        return -1;
    }
}

int RoadMovePolynom(double ds, double dz, const tRoadCubicPoly *in, tRoadCubicPoly *out)
{
    double v[4];
    toArray(in, v);
    // The order is fixed at 3, which the array version accepts, so its result need not be checked.
    // The work is done on a copy, so in and out may be the same record.
    RoadMovePolynom(3, ds, dz, v, v);
    fromArray(v, out);
    return 0;
}

// Computes out(u) = f · in(u / q) by dividing the running factor by q once per power, so q must
// not be 0. With q = 2 and f = 3, the polynomial 1 + 4u + 8u² becomes 3 + 6u + 6u²; at u = 2 that
// is 39, three times the old value 13 at u = 1.
void RoadScalePolynom(int k, double q, double f, const double *in, double *out)
{
    double factor = f;
    for (int j = 0; j <= k; j++) {
        out[j] = in[j] * factor;
        factor /= q;
    }
}

void RoadScalePolynom(double q, double f, const tRoadCubicPoly *in, tRoadCubicPoly *out)
{
    double v[4];
    toArray(in, v);
    RoadScalePolynom(3, q, f, v, v);
    fromArray(v, out);
}

// Computes out(u) = in(x − u): odd powers change sign and the rest follows from expanding around
// x. Orders below 0 are treated as 0 and orders above 3 as 3. Applying it twice with the same x
// restores the input, up to rounding.
void RoadMirrorPolynom(int k, double x, const double *in, double *out)
{
    if (k <= 0) {
        out[0] = in[0];
        return;
    }
    if (k == 1) {
        const double a = in[0], b = in[1];
        out[0] = a + b * x;
        out[1] = -b;
        return;
    }
    if (k == 2) {
        const double a = in[0], b = in[1], c = in[2];
        out[0] = a + b * x + c * x * x;
        out[1] = -b - 2 * c * x;
        out[2] = c;
        return;
    }
    const double a = in[0], b = in[1], c = in[2], d = in[3];
    out[0] = a + x * (b + x * (c + x * d));
    out[1] = -(b + x * (2 * c + x * 3 * d));
    out[2] = c + 3 * d * x;
    out[3] = -d;
}

double *roadReversePolynom(int k, double len, double shift, const double *in, double *out)
{
    if (k == 0) {
        out[0] = in[0];
        return out;
    }
    // Unsupported orders return out without writing to it, so the returned pointer is no sign of
    // success.
    if (k < 1 || k > 3) return out;
    // in(len + shift − u) is the polynomial mirrored at len, seen from an origin moved by shift.
    RoadMirrorPolynom(k, len, in, out);
    // Mirroring must come first, since the shift is measured along the reversed direction. With
    // len = 10 and shift = 2, out(2) equals in(10) and out(12) equals in(0). The move works in
    // place on the mirrored coefficients.
    if (std::fabs(shift) > Eps) RoadMovePolynom(k, shift, 0, out, out);
    return out;
}

tRoadCubicPoly *roadReversePolynom(double len, double shift, const tRoadCubicPoly *in,
                                   tRoadCubicPoly *out)
{
    double v[4];
    toArray(in, v);
    roadReversePolynom(3, len, shift, v, v);
    fromArray(v, out);
    return out;
}

// Finds the range of values over [0, len], with len taken as not negative. Constant and linear
// pieces are settled directly; otherwise the candidates are both end values and the stationary
// points in the interval.
int RoadGetCubicPolynomExtrema(double len, const tRoadCubicPoly *poly, double *min, double *max)
{
    const double b = poly->b, c = poly->c, d = poly->d;
    if (std::fabs(b) <= Eps && std::fabs(c) <= Eps && std::fabs(d) <= Eps) {
        *min = *max = poly->a;
        return 0;
    }
    if (std::fabs(c) <= Eps && std::fabs(d) <= Eps) {
        const double end = poly->a + b * len;
        *min = b > 0 ? poly->a : end;
        *max = b > 0 ? end : poly->a;
        return 0;
    }
    const double p0 = poly->a, pl = roadCubicPolyCalc(*poly, len);
    double lo = std::fmin(p0, pl), hi = std::fmax(p0, pl);
    auto take = [&](double t) {
        const double v = roadCubicPolyCalc(*poly, t);
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
    };
    if (std::fabs(d) <= Eps) {
        // c cannot vanish here, because the case with both c and d within Eps has already
        // returned.
        const double t = -b / (2 * c);
        if (t >= 0 && t <= len) take(t);
    } else {
        // This is the discriminant of the derivative b + 2ct + 3dt². For t³ − 3t over [0, 2] it is
        // 36, giving roots 1 and −1; only 1 lies inside, so the minimum is −2 there and the
        // maximum is the end value 2.
        const double D = 4 * c * c - 12 * b * d;
        if (D >= 0) { // not when negative or not a number
            const double r = std::sqrt(D);
            const double t1 = (r - 2 * c) / (6 * d), t2 = -(r + 2 * c) / (6 * d);
            if (t1 > 0 && t1 < len) take(t1);
            if (t2 > 0 && t2 < len) take(t2);
        }
    }
    *min = lo;
    *max = hi;
    return 0;
}

// Orthogonal polynomials on the points (three-term recurrence), each held in power form, so
// that the normal equations never have to be formed.
int roadDiscretePolynomEstimation(int k, int n, const double *points, double *out)
{
    // The limits match the fixed local arrays: at most five coefficients and 200 points. More
    // points than the order are required, since k + 1 coefficients need at least k + 1 samples.
    if (k < 0 || k > 4 || n > 200 || n <= k) return -1;
    double q[5][5] = {};   // q[j]: orthogonal polynomial j, power form
    double qv[5][200];     // q_j at the points
    double norm[5] = {};   // Σ q_j(x_i)²
    double fit[5] = {};    // the result, power form
    for (int j = 0; j <= k; j++) {
        if (j == 0) {
            q[0][0] = 1;
        } else {
            double sxq = 0;
            // Points are stored with a stride of three values: the abscissa, the ordinate and a
            // third value that the fit ignores.
            for (int i = 0; i < n; i++) sxq += points[3 * i] * qv[j - 1][i] * qv[j - 1][i];
            const double alpha = sxq / norm[j - 1];
            const double beta = j >= 2 ? norm[j - 1] / norm[j - 2] : 0;
            for (int m = 0; m <= j; m++) {
                // The recurrence is q_j = (x − alpha) · q_(j−1) − beta · q_(j−2). It reads
                // coefficients above the degree of the earlier polynomials, so it relies on q
                // being zero-initialised.
                double v = -alpha * q[j - 1][m];
                if (m > 0) v += q[j - 1][m - 1];
                if (j >= 2) v -= beta * q[j - 2][m];
                q[j][m] = v;
            }
        }
        double sqq = 0, syq = 0;
        for (int i = 0; i < n; i++) {
            const double x = points[3 * i];
            double v = 0;
            for (int m = j; m >= 0; m--) v = v * x + q[j][m];
            qv[j][i] = v;
            sqq += v * v;
            syq += points[3 * i + 1] * v;
        }
        if (!(sqq > 0)) return -1; // fewer distinct abscissas than the order needs
        norm[j] = sqq;
        // Orthogonality makes each share independent, so a new degree is simply added to the fit.
        // For the points (0, 1), (1, 3), (2, 5) and k = 1, degree 0 gives 3 and degree 1 gives 2 ·
        // (x − 1), together 1 + 2x.
        const double gamma = syq / sqq;
        for (int m = 0; m <= j; m++) fit[m] += gamma * q[j][m];
    }
    // The result is copied only after every degree succeeded, so a failed fit leaves out
    // unchanged.
    for (int m = 0; m <= k; m++) out[m] = fit[m];
    return 0;
}

// ---- cubic pieces from end conditions ----

void roadGet1DCPCoeff(double p0, double p1, double m0, double m1, tRoadCubicPoly *out)
{
    out->a = p0;
    out->b = m0;
    out->c = 3 * (p1 - p0) - 2 * m0 - m1;
    out->d = 2 * (p0 - p1) + m0 + m1;
}

void roadGet2DCPCoeff(const double P0[2], const double P1[2], const double T0[2],
                      const double T1[2], tRoadCubicPoly out[2])
{
    for (int j = 0; j < 2; j++) roadGet1DCPCoeff(P0[j], P1[j], T0[j], T1[j], &out[j]);
}

void roadGet3DCPCoeff(const double P0[3], const double P1[3], const double T0[3],
                      const double T1[3], tRoadCubicPoly out[3])
{
    for (int j = 0; j < 3; j++) roadGet1DCPCoeff(P0[j], P1[j], T0[j], T1[j], &out[j]);
}

// Joins two cubics at P1 with equal value, slope and second derivative, with slopes m0 and m2 at
// the outer ends. The first coordinate is the abscissa and must differ between neighbouring
// points, as both spans are divisors. Each result is measured from the start of its own span.
void get2CPCoeff(const double P0[2], const double P1[2], const double P2[2], double m0,
                 double m2, tRoadCubicPoly *out0, tRoadCubicPoly *out1)
{
    const double h0 = P1[0] - P0[0], h1 = P2[0] - P1[0];
    const double s0 = (P1[1] - P0[1]) / h0, s1 = (P2[1] - P1[1]) / h1;
    // c0, c1 and c2 are half the second derivatives at the three points; the end conditions are
    // already eliminated, so c1 comes first and the others follow from it. For (0, 0), (1, 1), (2,
    // 0) with flat ends, c1 = −3 and c0 = c2 = 3, so the first piece is 3t² − 2t³.
    const double c1 = (3 * (s1 - s0) + m0 - m2) / (h0 + h1);
    const double c0 = (3 * (s0 - m0) - h0 * c1) / (2 * h0);
    const double c2 = -(3 * (s1 - m2) + h1 * c1) / (2 * h1);
    *out0 = {P0[1], s0 - (2 * c0 + c1) * h0 / 3, c0, (c1 - c0) / (3 * h0)};
    *out1 = {P1[1], s1 - (2 * c1 + c2) * h1 / 3, c1, (c2 - c1) / (3 * h1)};
}

// The normal is the derivative turned 90° to the left, (−y′, x′), as two quadratics: x in the
// first three values, y in the last three. It is not normalised; its length equals that of the
// derivative.
void roadGet2DCPNormalVec(const tRoadCubicPoly piece[2], double out[6])
{
    out[0] = -piece[1].b;
    out[1] = -2 * piece[1].c;
    out[2] = -3 * piece[1].d;
    out[3] = piece[0].b;
    out[4] = 2 * piece[0].c;
    out[5] = 3 * piece[0].d;
}

double roadGetSupP2DCoefficients(const double P0[2], const double P1[2], double T0[2],
                                 double T1[2], int scaleTangents, int measure,
                                 tRoadSupportPoint2DPriv *point)
{
    // The caller's tangents are normalised in place, even when the function fails later. A tangent
    // of at most Eps is multiplied by its own length instead, so it stays practically zero.
    for (double *T : {T0, T1}) {
        const double len = std::hypot(T[0], T[1]);
        const double f = len > Eps ? 1 / len : len;
        T[0] *= f;
        T[1] *= f;
    }
    double r = std::hypot(P1[0] - P0[0], P1[1] - P0[1]);
    // Coincident points count as a chord of 1, which keeps 0.25 / r and the rescaling finite.
    if (r <= Eps) r = 1;
    // A tangent scaled by the chord becomes a unit tangent again once the piece is rescaled to
    // that chord: with r = 10 the slope 10 · T is divided by 10.
    const double scale = scaleTangents ? r : 1;
    const double t0[2] = {scale * T0[0], scale * T0[1]}, t1[2] = {scale * T1[0], scale * T1[1]};
    tRoadCubicPoly piece[2];
    roadGet2DCPCoeff(P0, P1, t0, t1, piece);
    double L;
    if (measure) {
        L = roadApproxRealCurveLengthAndRescale(r, 1, 0.25 / r, &piece[0], &piece[1], nullptr);
        // A negative length is passed on before the support point is touched.
        if (L < 0) return L;
    } else {
        rescaleToChord(&piece[0], r);
        rescaleToChord(&piece[1], r);
        L = r;
    }
    point->xCoef = piece[0];
    point->yCoef = piece[1];
    double n[6];
    // The normals have to be derived from the pieces as they are stored, after either rescaling,
    // or they would belong to a different parameter.
    roadGet2DCPNormalVec(piece, n);
    for (int j = 0; j < 3; j++) point->nxCoef[j] = n[j], point->nyCoef[j] = n[3 + j];
    // s0 is read, not set, so the caller must have filled it in beforehand.
    point->s1 = point->s0 + L;
    point->length = L;
    roadSupportPoint2DLayEnd(point);
    return L;
}

// ---- Bezier control values ----

double roadCalc1DBezier(const double B[4], double u)
{
    const double v = 1 - u;
    return v * v * v * B[0] + 3 * u * v * v * B[1] + 3 * u * u * v * B[2] + u * u * u * B[3];
}

void roadCalc2DBezier(const double Bx[4], const double By[4], double u, double out[2])
{
    out[0] = roadCalc1DBezier(Bx, u);
    out[1] = roadCalc1DBezier(By, u);
}

// Exact inverse of roadPoly2Bezier, up to rounding. The control values 0, 1, 2, 3 give b = 3 and c
// = d = 0, the straight 3u.
void roadBezier2Poly(const double B[4], tRoadCubicPoly *out)
{
    *out = {B[0], 3 * (B[1] - B[0]), 3 * (B[0] + B[2]) - 6 * B[1], B[3] - B[0] + 3 * (B[1] - B[2])};
}

void roadPoly2Bezier(const tRoadCubicPoly *poly, double B[4])
{
    const double a = poly->a, b = poly->b, c = poly->c, d = poly->d;
    B[0] = a;
    B[1] = a + b / 3;
    B[2] = a + 2 * b / 3 + c / 3;
    B[3] = a + b + c + d;
}

// The inner control values lie a third of the end slope away from the ends, which describes the
// same cubic as roadGet1DCPCoeff with the same arguments.
void roadGet1DCubicBezier(double p0, double p1, double m0, double m1, double B[4])
{
    B[0] = p0;
    B[1] = p0 + m0 / 3;
    B[2] = p1 - m1 / 3;
    B[3] = p1;
}

// The output holds the four x control values first, then the four y values.
void roadGet2DCubicBezier(const double P0[2], const double P1[2], const double T0[2],
                          const double T1[2], double out[8])
{
    for (int j = 0; j < 2; j++) roadGet1DCubicBezier(P0[j], P1[j], T0[j], T1[j], out + 4 * j);
}

void roadGet3DCubicBezier(const double P0[3], const double P1[3], const double T0[3],
                          const double T1[3], double out[12])
{
    for (int j = 0; j < 3; j++) roadGet1DCubicBezier(P0[j], P1[j], T0[j], T1[j], out + 4 * j);
}

void roadSupP2D2Bezier(const tRoadSupportPoint2DPriv *point, double Bx[4], double By[4])
{
    const double h = point->length;
    auto convert = [h](const tRoadCubicPoly &p, double B[4]) {
        // the piece over the unit parameter, then its control values
        const tRoadCubicPoly unit = {p.a, h * p.b, h * h * p.c, h * h * h * p.d};
        roadPoly2Bezier(&unit, B);
    };
    convert(point->xCoef, Bx);
    convert(point->yCoef, By);
}

void roadBezier2SupP2D(const double Bx[4], const double By[4], tRoadSupportPoint2DPriv *point)
{
    point->s0 = 0;
    point->tMax = 1e9;
    point->tMin = -1e9;
    point->dependsOn = -1;
    tRoadCubicPoly px, py;
    roadBezier2Poly(Bx, &px);
    roadBezier2Poly(By, &py);
    point->x = Bx[0];
    point->y = By[0];
    double heading = 0;
    // Without a usable start tangent the heading stays 0.
    if (std::fabs(px.b) > Eps || std::fabs(py.b) > Eps) {
        heading = std::atan2(py.b, px.b) * (180 / M_PI);
        // Headings are brought to 0 up to 360 degrees: −90 becomes 270. A negative value within
        // Eps is left alone, so rounding noise around 0 does not turn into almost 360.
        if (heading < 0 && std::fabs(heading) > Eps) heading += 360;
    }
    point->heading = heading;
    const double r = std::hypot(Bx[3] - Bx[0], By[3] - By[0]);
    // The stored length is the chord between the end control points, not the arc length, and the
    // coefficients are rescaled to the same chord so that the parameter runs from 0 to that
    // length.
    point->length = r;
    rescaleToChord(&px, r);
    rescaleToChord(&py, r);
    point->xCoef = px;
    point->yCoef = py;
    const tRoadCubicPoly piece[2] = {px, py};
    double n[6];
    roadGet2DCPNormalVec(piece, n);
    for (int j = 0; j < 3; j++) point->nxCoef[j] = n[j], point->nyCoef[j] = n[3 + j];
    roadSupportPoint2DLayEnd(point);
}

// ---- foot point on a 2D cubic piece ----

int road2DCPNewtonSteps(const tRoadCubicPoly piece[2], double L, int maxIter, double tol, double t0,
                        const double xy[2], double *foot)
{
    const tRoadCubicPoly &px = piece[0], &py = piece[1];
    // f(t) = (P(t) − X)·P′(t), a quintic, and f′ by Horner's rule
    const double dx = px.a - xy[0], dy = py.a - xy[1];
    const double k0 = px.b * dx + py.b * dy;
    const double k1 = 2 * (px.c * dx + py.c * dy) + px.b * px.b + py.b * py.b;
    const double k2 = 3 * (px.b * px.c + py.b * py.c + px.d * dx + py.d * dy);
    const double k3 = 4 * (px.b * px.d + py.b * py.d) + 2 * (px.c * px.c + py.c * py.c);
    const double k4 = 5 * (px.c * px.d + py.c * py.d);
    const double k5 = 3 * (px.d * px.d + py.d * py.d);
    auto f = [&](double u) { return k0 + u * (k1 + u * (k2 + u * (k3 + u * (k4 + u * k5)))); };
    auto df = [&](double u) {
        return k1 + u * (2 * k2 + u * (3 * k3 + u * (4 * k4 + u * 5 * k5)));
    };
    // A root of f is any point where the line to X is perpendicular to the curve, not necessarily
    // the nearest one, so the start value decides which foot point is found.
    double t = clamp(t0, 0, L);
    double ft = f(t);
    int count = 0;
    // tol must exceed Eps, otherwise this test can never succeed.
    if (tol - std::fabs(ft) > Eps) {
        count = 1;
    } else {
        int excursions = 0;
        for (int step = 2; step <= maxIter; step++) {
            // For the straight x = t, y = 0 and the point (3, 1), a start at 0 gives f = −3 and f′
            // = 1, so one step reaches t = 3 and the count is 2.
            const double dt = ft / df(t);
            t -= dt;
            if (t < -Eps || t > L + Eps) {
                if (std::fabs(dt) <= Eps || excursions >= 8) return -1;
                excursions++;
                // An iterate that leaves the piece restarts just outside the nearer end, so it can
                // still turn back in. It skips the convergence test, so it is not accepted out
                // there. The ninth excursion, or leaving by a tiny step, ends the search with −1.
                t = clamp(t, -0.01, L + 0.01);
                ft = f(t);
                continue;
            }
            ft = f(t);
            if (tol - std::fabs(ft) > Eps) {
                count = step;
                break;
            }
        }
        if (count == 0) return -1;
    }
    *foot = clamp(t, 0, L);
    return count;
}

int road2DCPNewtonFoot(const tRoadCubicPoly piece[2], const double normal[6], double L, int maxIter,
                       double tol, double t0, const double xy[2], double *foot)
{
    const tRoadCubicPoly &px = piece[0], &py = piece[1];
    const double X = xy[0], Y = xy[1];
    auto normalAt = [normal](double t, double &nx, double &ny) {
        nx = normal[0] + t * (normal[1] + t * normal[2]);
        ny = normal[3] + t * (normal[4] + t * normal[5]);
    };

    // X on the normal line through the start or the end: the foot point is that end.
    auto onEndNormal = [&](double u) {
        double nx, ny;
        normalAt(u, nx, ny);
        const double ex = X - roadCubicPolyCalc(px, u), ey = Y - roadCubicPolyCalc(py, u);
        return std::fabs(nx * ey - ny * ex) <= Eps;
    };
    double t;
    int count;
    // The ends are tried before iterating, the start first, and count as one iteration. A
    // vanishing normal also passes this test, but is rejected further down.
    if (onEndNormal(0)) {
        t = 0, count = 1;
    } else if (onEndNormal(L)) {
        t = L, count = 1;
    } else {
        count = road2DCPNewtonSteps(piece, L, maxIter, tol, t0, xy, &t);
        if (count < 0) return count;
    }
    double nx, ny;
    normalAt(t, nx, ny);
    // Without a normal direction no lateral offset can be defined, so the foot point is refused;
    // foot is written only on success.
    if (std::fabs(nx) <= Eps && std::fabs(ny) <= Eps) return -1;
    *foot = t;
    return count;
}

int road2DCPNewtonMethod(const tRoadCubicPoly piece[2], const double normal[6], double L,
                         int maxIter, double tol, double t0, const double xy[2], double out[2])
{
    double t;
    const int count = road2DCPNewtonFoot(piece, normal, L, maxIter, tol, t0, xy, &t);
    if (count < 0) return count;
    const tRoadCubicPoly &px = piece[0], &py = piece[1];
    const double X = xy[0], Y = xy[1];
    const double nx = normal[0] + t * (normal[1] + t * normal[2]);
    const double ny = normal[3] + t * (normal[4] + t * normal[5]);
    const double anx = std::fabs(nx), any = std::fabs(ny);
    const double nlen = std::sqrt(nx * nx + ny * ny);
    double offset;
    // X − P(t) equals offset · n / |n|, so one component is enough to solve for the offset. The
    // clearly larger one is used to avoid dividing by a value near zero. The sign is positive to
    // the left of the piece: for a straight along x and the point (3, 1), n = (0, 1) and the
    // offset is 1.
    if (anx > Eps && (any <= Eps || anx - any > Eps))
        offset = (X - roadCubicPolyCalc(px, t)) * nlen / nx;
    else
        offset = (Y - roadCubicPolyCalc(py, t)) * nlen / ny;
    out[0] = t;
    out[1] = offset;
    return count;
}

// Derives the normals afresh on each call; a caller that already holds them can use
// road2DCPNewtonMethod directly.
int road2DCPxy2st(const tRoadCubicPoly *px, const tRoadCubicPoly *py, double L, int maxIter,
                  double tol, double t0, const double xy[2], double out[2])
{
    const tRoadCubicPoly piece[2] = {*px, *py};
    double normal[6];
    roadGet2DCPNormalVec(piece, normal);
    return road2DCPNewtonMethod(piece, normal, L, maxIter, tol, t0, xy, out);
}

int road2DCPDoIntersect(void)
{
    return 0;
}
