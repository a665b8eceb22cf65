// Road library: construction of the cubic splines: the system of one abscissa set factorised
// once (tridiagonal when interpolating, five-band when smoothing, cyclic for closed curves) and
// solved per component; chord-length parametrisation with the arc correction, re-measurement
// by arc length. Any thread; allocates the spline and, per call, its work arrays (freed before
// it returns).
#include "road/geometry/RoadSpline.h"
#include "road/core/RoadMemory.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr double Eps = 1e-9;        // the library's length and value tolerance
constexpr int MaxNodes = 5000000;   // bounds the work arrays

bool allFinite(const double *v, long count)
{
    for (long i = 0; i < count; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

bool interpolating(int kind)
{
    return kind == ROAD_SPLINE_NATURAL || kind == ROAD_SPLINE_SLOPES;
}

bool smoothing(int kind)
{
    return kind == ROAD_SPLINE_APPROX_NATURAL || kind == ROAD_SPLINE_APPROX_SLOPES ||
           kind == ROAD_SPLINE_APPROX_CURV;
}

// Kinds 1, 3, 4 and 5 set up no system (their splines would be made of numbers that are not
// numbers): refused like 9, 10 and the unknown ones.
bool kindUsable(int kind, int n, const double *weights)
{
    if (interpolating(kind)) return true;
    return smoothing(kind) && n >= 5 && weights;
}

bool weightsUsable(int kind, int n, const double *weights)
{
    if (!smoothing(kind)) return true;
    for (int i = 0; i < n; i++)
        if (!(weights[i] > 0) || !std::isfinite(weights[i])) return false;
    return true;
}

// The linear system for the second-derivative halves c_i of one abscissa set, factorised once
// for every component. Unknowns are c_1 … c_{n−2}; k = i − 1 indexes them.
struct tSplineSystem {
    int n = 0;
    int kind = 0;
    std::vector<double> h; // intervals h_i = s_{i+1} − s_i, i = 0 … n−2
    // interpolating kinds: pivots and ratios of the tridiagonal matrix
    std::vector<double> m, l;
    // smoothing kinds: D_i = 6/w_i and the LDLᵀ factors of the five-band matrix
    std::vector<double> D, piv, l1, l2;
    double cFirst1 = 0, cFirst2 = 0; // coefficient of c_0 in the rows of c_1 and c_2
    double cLast1 = 0, cLast2 = 0;   // of c_{n−1} in the rows of c_{n−2} and c_{n−3}
    // kind 7: c_0 = (e1·c_1 + e2·c_2 + e0)/E0 and c_{n−1} = (f1·c_{n−2} + f2·c_{n−3} + f0)/F0
    double E0 = 0, e1 = 0, e2 = 0, F0 = 0, f1 = 0, f2 = 0;
};

int factorisationTriDiagonalMatrix(tSplineSystem &sys)
{
    const int n = sys.n, N = n - 2;
    const std::vector<double> &h = sys.h;
    sys.m.assign(N, 0);
    sys.l.assign(N, 0);
    std::vector<double> diag(N);
    for (int k = 0; k < N; k++) diag[k] = 2 * (h[k] + h[k + 1]);
    if (sys.kind == ROAD_SPLINE_SLOPES) { // the given end slopes eliminate c_0 and c_{n−1}
        diag[0] -= 0.5 * h[0];
        diag[N - 1] -= 0.5 * h[n - 2];
    }
    sys.m[0] = diag[0];
    for (int k = 0; k < N; k++) {
        if (!(sys.m[k] > 0)) return ROAD_NUM_BADARG;
        if (k + 1 < N) {
            sys.l[k] = h[k + 1] / sys.m[k];
            sys.m[k + 1] = diag[k + 1] - h[k + 1] * sys.l[k];
        }
    }
    return 0;
}

// The end record of a component: the Taylor terms of its last piece (of length hLast) at the
// spline's end, which the node queries read.
void refreshEndRecord(tRoadCubicPoly *coef, int n, double hLast)
{
    const tRoadCubicPoly &p = coef[n - 2];
    coef[n - 1] = {roadCubicPolyCalc(p, hLast), roadCubicPolyDeriv(p, hLast),
                   p.c + 3 * p.d * hLast, 0};
}

// Pieces from the node values a_i and the second-derivative halves c_i, and the end record.
void finishPieces(int n, const std::vector<double> &h, const double *a, const double *c,
                  tRoadCubicPoly *coef)
{
    for (int i = 0; i + 1 < n; i++) {
        coef[i].a = a[i];
        coef[i].b = (a[i + 1] - a[i]) / h[i] - h[i] * (2 * c[i] + c[i + 1]) / 3;
        coef[i].c = c[i];
        coef[i].d = (c[i + 1] - c[i]) / (3 * h[i]);
    }
    refreshEndRecord(coef, n, h[n - 2]);
}

// 3·(second difference of y) for the rows of c_1 … c_{n−2}.
void secondDifferences(const tSplineSystem &sys, const double *y, std::vector<double> &r)
{
    const int N = sys.n - 2;
    r.resize(N);
    for (int k = 0; k < N; k++)
        r[k] = 3 * ((y[k + 2] - y[k + 1]) / sys.h[k + 1] - (y[k + 1] - y[k]) / sys.h[k]);
}

int calcInterpolatingSplineCoefficients(const tSplineSystem &sys, const double *y, double endA,
                                        double endB, tRoadCubicPoly *coef)
{
    const int n = sys.n, N = n - 2;
    const std::vector<double> &h = sys.h;
    std::vector<double> z, c(n);
    secondDifferences(sys, y, z);
    const double sl0 = (y[1] - y[0]) / h[0], slN = (y[n - 1] - y[n - 2]) / h[n - 2];
    if (sys.kind == ROAD_SPLINE_SLOPES) {
        z[0] += 1.5 * (endA - sl0);
        z[N - 1] += 1.5 * (slN - endB);
    }
    for (int k = 1; k < N; k++) z[k] -= sys.l[k - 1] * z[k - 1];
    c[N] = z[N - 1] / sys.m[N - 1];
    for (int k = N - 2; k >= 0; k--) c[k + 1] = z[k] / sys.m[k] - sys.l[k] * c[k + 2];
    if (sys.kind == ROAD_SPLINE_SLOPES) {
        c[0] = (3 * (sl0 - endA) / h[0] - c[1]) / 2;
        c[n - 1] = -(3 * (slN - endB) / h[n - 2] + c[n - 2]) / 2;
    } else {
        c[0] = c[n - 1] = 0;
    }
    finishPieces(n, h, y, c.data(), coef);
    return 0;
}

// Smoothing spline: with D_i = 6/w_i and the second-difference operator Q over all nodes, the
// smoothed values are a = y − (D/3)·Q·c, and the inner continuity equations with a in place
// of y become the symmetric five-band system (T + Q·diag(D)·Q)·c = 3·Q·y.
int factorisationPentaDiagonalMatrix(tSplineSystem &sys, const double *w)
{
    if (!smoothing(sys.kind)) return ROAD_NUM_BADARG;
    const int n = sys.n, N = n - 2;
    const std::vector<double> &h = sys.h;
    sys.D.resize(n);
    for (int i = 0; i < n; i++) sys.D[i] = 6 / w[i];
    const std::vector<double> &D = sys.D;
    // 1/h and h beyond the ends count as 0, so one formula serves every row
    auto ih = [&](int i) { return i >= 0 && i <= n - 2 ? 1 / h[i] : 0.0; };
    auto hh = [&](int i) { return i >= 0 && i <= n - 2 ? h[i] : 0.0; };
    auto Dv = [&](int i) { return i >= 0 && i < n ? D[i] : 0.0; };
    auto diagAt = [&](int i) {
        const double r = ih(i - 1) + ih(i);
        return 2 * (hh(i - 1) + hh(i)) + Dv(i - 1) * ih(i - 1) * ih(i - 1) + Dv(i) * r * r +
               Dv(i + 1) * ih(i) * ih(i);
    };
    auto off1At = [&](int i) { // row i, column i + 1
        return hh(i) - (Dv(i) * (ih(i - 1) + ih(i)) + Dv(i + 1) * (ih(i) + ih(i + 1))) * ih(i);
    };
    auto off2At = [&](int i) { return Dv(i + 1) * ih(i) * ih(i + 1); }; // row i, column i + 2

    std::vector<double> dg(N), o1(N, 0), o2(N, 0);
    for (int k = 0; k < N; k++) {
        dg[k] = diagAt(k + 1);
        if (k + 1 < N) o1[k] = off1At(k + 1);
        if (k + 2 < N) o2[k] = off2At(k + 1);
    }
    sys.cFirst1 = off1At(0);
    sys.cFirst2 = off2At(0);
    sys.cLast1 = off1At(n - 2);
    sys.cLast2 = off2At(n - 3);
    if (sys.kind == ROAD_SPLINE_APPROX_SLOPES) {
        // The given end slopes of the smoothed spline express c_0 through c_1, c_2 (and
        // c_{n−1} through c_{n−2}, c_{n−3}); folded into the first and last two rows, which
        // keeps the matrix symmetric.
        const double hl = h[n - 2];
        sys.E0 = (D[0] + D[1]) / h[0] + 2 * h[0] * h[0];
        sys.e1 = (D[0] + D[1]) / h[0] + D[1] / h[1] - h[0] * h[0];
        sys.e2 = -D[1] / h[1];
        sys.F0 = (D[n - 1] + D[n - 2]) / hl + 2 * hl * hl;
        sys.f1 = (D[n - 1] + D[n - 2]) / hl + D[n - 2] / h[n - 3] - hl * hl;
        sys.f2 = -D[n - 2] / h[n - 3];
        dg[0] += sys.cFirst1 * sys.e1 / sys.E0;
        o1[0] += sys.cFirst1 * sys.e2 / sys.E0;
        dg[1] += sys.cFirst2 * sys.e2 / sys.E0;
        dg[N - 1] += sys.cLast1 * sys.f1 / sys.F0;
        o1[N - 2] += sys.cLast1 * sys.f2 / sys.F0;
        dg[N - 2] += sys.cLast2 * sys.f2 / sys.F0;
    }
    // LDLᵀ without pivoting: a pivot and two multipliers per row
    sys.piv.assign(N, 0);
    sys.l1.assign(N, 0);
    sys.l2.assign(N, 0);
    for (int k = 0; k < N; k++) {
        double p = dg[k];
        if (k >= 1) p -= sys.l1[k - 1] * sys.l1[k - 1] * sys.piv[k - 1];
        if (k >= 2) p -= sys.l2[k - 2] * sys.l2[k - 2] * sys.piv[k - 2];
        if (!(p > 0) || !std::isfinite(p)) return ROAD_NUM_BADARG;
        sys.piv[k] = p;
        double e = o1[k];
        if (k >= 1) e -= sys.l2[k - 1] * sys.l1[k - 1] * sys.piv[k - 1];
        sys.l1[k] = k + 1 < N ? e / p : 0;
        sys.l2[k] = k + 2 < N ? o2[k] / p : 0;
    }
    return 0;
}

// Solves the factorised five-band system for c_1 … c_{n−2} (r is overwritten).
void solveApprox(const tSplineSystem &sys, std::vector<double> &r, std::vector<double> &c)
{
    const int n = sys.n, N = n - 2;
    for (int k = 0; k < N; k++) {
        if (k >= 1) r[k] -= sys.l1[k - 1] * r[k - 1];
        if (k >= 2) r[k] -= sys.l2[k - 2] * r[k - 2];
    }
    for (int k = N - 1; k >= 0; k--) {
        double v = r[k] / sys.piv[k];
        if (k + 1 < N) v -= sys.l1[k] * c[k + 2];
        if (k + 2 < N) v -= sys.l2[k] * c[k + 3];
        c[k + 1] = v;
    }
}

void smoothedPieces(const tSplineSystem &sys, const double *y, const std::vector<double> &c,
                    tRoadCubicPoly *coef)
{
    const int n = sys.n;
    const std::vector<double> &h = sys.h;
    std::vector<double> a(n);
    for (int i = 0; i < n; i++) {
        double q;
        if (i == 0)
            q = (c[1] - c[0]) / h[0];
        else if (i == n - 1)
            q = -(c[n - 1] - c[n - 2]) / h[n - 2];
        else
            q = (c[i + 1] - c[i]) / h[i] - (c[i] - c[i - 1]) / h[i - 1];
        a[i] = y[i] - sys.D[i] / 3 * q;
    }
    finishPieces(n, h, a.data(), c.data(), coef);
}

// Kinds 6 and 8: the end values of c are known and move to the right-hand side.
int calcApproxSplineCoeff_GivenBorderCurvature(const tSplineSystem &sys, const double *y,
                                               double endA, double endB, tRoadCubicPoly *coef)
{
    const int n = sys.n, N = n - 2;
    std::vector<double> r, c(n);
    secondDifferences(sys, y, r);
    c[0] = sys.kind == ROAD_SPLINE_APPROX_CURV ? endA / 2 : 0;
    c[n - 1] = sys.kind == ROAD_SPLINE_APPROX_CURV ? endB / 2 : 0;
    r[0] -= sys.cFirst1 * c[0];
    r[1] -= sys.cFirst2 * c[0];
    r[N - 1] -= sys.cLast1 * c[n - 1];
    r[N - 2] -= sys.cLast2 * c[n - 1];
    solveApprox(sys, r, c);
    smoothedPieces(sys, y, c, coef);
    return 0;
}

// Kind 7: the constant parts of the folded end conditions move to the right-hand side; c_0 and
// c_{n−1} follow from the solution.
int calcApproxSplineCoeff_GivenBorderTangent(const tSplineSystem &sys, const double *y,
                                             double endA, double endB, tRoadCubicPoly *coef)
{
    const int n = sys.n, N = n - 2;
    const std::vector<double> &h = sys.h;
    std::vector<double> r, c(n);
    secondDifferences(sys, y, r);
    const double e0 = 3 * (y[1] - y[0] - endA * h[0]);
    const double f0 = 3 * (endB * h[n - 2] - (y[n - 1] - y[n - 2]));
    r[0] -= sys.cFirst1 * e0 / sys.E0;
    r[1] -= sys.cFirst2 * e0 / sys.E0;
    r[N - 1] -= sys.cLast1 * f0 / sys.F0;
    r[N - 2] -= sys.cLast2 * f0 / sys.F0;
    solveApprox(sys, r, c);
    c[0] = (sys.e1 * c[1] + sys.e2 * c[2] + e0) / sys.E0;
    c[n - 1] = (sys.f1 * c[n - 2] + sys.f2 * c[n - 3] + f0) / sys.F0;
    smoothedPieces(sys, y, c, coef);
    return 0;
}

// Intervals of the abscissas, then the factorisation of the kind. Intervals not longer than
// Eps are refused for every kind (the smoothing system would divide by them as well).
int setUpSystem(tSplineSystem &sys, int n, const double *s, int kind, const double *w)
{
    sys.n = n;
    sys.kind = kind;
    sys.h.resize(n - 1);
    for (int i = 0; i + 1 < n; i++) {
        sys.h[i] = s[i + 1] - s[i];
        if (!(sys.h[i] > Eps)) return ROAD_NUM_BADARG;
    }
    return interpolating(kind) ? factorisationTriDiagonalMatrix(sys)
                               : factorisationPentaDiagonalMatrix(sys, w);
}

int solveComponent(const tSplineSystem &sys, const double *y, double endA, double endB,
                   tRoadCubicPoly *coef)
{
    if (interpolating(sys.kind)) return calcInterpolatingSplineCoefficients(sys, y, endA, endB, coef);
    if (sys.kind == ROAD_SPLINE_APPROX_SLOPES)
        return calcApproxSplineCoeff_GivenBorderTangent(sys, y, endA, endB, coef);
    return calcApproxSplineCoeff_GivenBorderCurvature(sys, y, endA, endB, coef);
}

// ---- parametrisation ----

struct tVec {
    double x, y, z;
};
tVec operator+(tVec a, tVec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
tVec operator-(tVec a, tVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
tVec operator*(double f, tVec a) { return {f * a.x, f * a.y, f * a.z}; }
double dot(tVec a, tVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// φ/sin φ of the angle φ between u and v: the arc over a chord relative to the chord. The
// plane and the space rule differ in the test that makes the factor exactly 1.
double arcFactor(tVec u, tVec v, bool is3D)
{
    const double uv = dot(u, v);
    const double cos2 = uv * uv / (dot(u, u) * dot(v, v));
    if (is3D ? cos2 >= 1 : std::fabs(cos2 - 1) <= Eps) return 1;
    const double sinPhi = std::sqrt(1 - cos2);
    double phi = std::asin(sinPhi);
    if (uv < 0) phi = M_PI - phi;
    return phi / sinPhi;
}

// Chord-length parameters s of the points (z null: in the plane), with the circular-arc
// correction in modes 1 and 3 (plane) or 1 (space). 0, or −1 for coincident consecutive
// points or a correction that is not a number.
int calcParametrization(int n, const double *x, const double *y, const double *z, int mode,
                        double *s)
{
    const bool is3D = z != nullptr;
    std::vector<tVec> e(n + 1); // chords e_{−1} … e_{n−1} at e[i + 1]
    std::vector<double> h(n - 1);
    auto P = [&](int i) { return tVec{x[i], y[i], is3D ? z[i] : 0}; };
    for (int i = 0; i + 1 < n; i++) {
        e[i + 1] = P(i + 1) - P(i);
        h[i] = std::sqrt(dot(e[i + 1], e[i + 1]));
        if (!(h[i] > Eps)) return -1;
    }
    s[0] = 0;
    const bool corrected = is3D ? mode == 1 : (mode == 1 || mode == 3);
    if (!corrected) {
        for (int i = 0; i + 1 < n; i++) s[i + 1] = s[i] + h[i];
        return 0;
    }
    auto E = [&](int i) -> tVec & { return e[i + 1]; };
    const bool closed = !is3D && std::fabs(x[0] - x[n - 1]) <= Eps &&
                        std::fabs(y[0] - y[n - 1]) <= Eps;
    if (closed) {
        E(-1) = E(n - 2);
        E(n - 1) = E(0);
    } else { // the neighbouring chord mirrored at the end chord's direction
        E(-1) = (2 * dot(E(0), E(1)) / (h[0] * h[0])) * E(0) - E(1);
        E(n - 1) = (2 * dot(E(n - 2), E(n - 3)) / (h[n - 2] * h[n - 2])) * E(n - 2) - E(n - 3);
    }
    for (int i = 0; i + 1 < n; i++) {
        const double first = arcFactor(E(i - 1), E(i - 1) + E(i), is3D);
        double second = 1;
        const tVec v = E(i) + E(i + 1);
        if (is3D)
            second = arcFactor(E(i), v, true);
        else if (dot(v, v) * dot(E(i + 1), E(i + 1)) <= Eps)
            second = arcFactor(E(i + 1), v, false);
        const double f = 0.5 * (first + second);
        if (!std::isfinite(f)) return -1;
        s[i + 1] = s[i] + f * h[i];
    }
    return 0;
}

// Each piece keeps its shape and has its parameter stretched to its measured arc length.
int reCalcParametrization(int n, double *s, tRoadCubicPoly *cx, tRoadCubicPoly *cy,
                          tRoadCubicPoly *cz)
{
    double sOld = s[0];
    for (int i = 0; i + 1 < n; i++) {
        const double len = s[i + 1] - sOld;
        sOld = s[i + 1];
        const double dx = cx[i + 1].a - cx[i].a, dy = cy[i + 1].a - cy[i].a;
        const double dz = cz ? cz[i + 1].a - cz[i].a : 0;
        const double chord = std::sqrt(dx * dx + dy * dy + dz * dz);
        const double L = roadApproxRealCurveLengthAndRescale(chord, len, 0.25, &cx[i], &cy[i],
                                                              cz ? &cz[i] : nullptr);
        if (L < 0) return -1;
        s[i + 1] = s[i] + L;
    }
    const double hLast = s[n - 1] - s[n - 2];
    refreshEndRecord(cx, n, hLast);
    refreshEndRecord(cy, n, hLast);
    if (cz) refreshEndRecord(cz, n, hLast);
    return 0;
}

// A direction of any length as the end values of the components: normalised, (0, 0[, 0])
// for none or a vector with every component within Eps of 0.
void endDirection(const double *dir, int dim, double out[3])
{
    out[0] = out[1] = out[2] = 0;
    if (!dir) return;
    bool zero = true;
    double len2 = 0;
    for (int j = 0; j < dim; j++) {
        zero = zero && std::fabs(dir[j]) <= Eps;
        len2 += dir[j] * dir[j];
    }
    if (zero) return;
    const double len = std::sqrt(len2), f = len > Eps ? 1 / len : len;
    for (int j = 0; j < dim; j++) out[j] = dir[j] * f;
}

// Given parameters must start at 0 and increase.
bool paramsUsable(int n, const double *s)
{
    if (!allFinite(s, n) || std::fabs(s[0]) > Eps) return false;
    for (int i = 0; i + 1 < n; i++)
        if (!(s[i + 1] - s[i] > Eps)) return false;
    return true;
}

template <class T> T *allocSpline(int n, int dim)
{
    T *sp = static_cast<T *>(roadMemCalloc(1, int(sizeof(T))));
    if (!sp) return nullptr;
    sp->n = n;
    sp->s = static_cast<double *>(roadMemCalloc(n, int(sizeof(double))));
    tRoadCubicPoly **comp[3] = {};
    if constexpr (requires { sp->coef; }) {
        comp[0] = &sp->coef;
    } else {
        comp[0] = &sp->cx;
        comp[1] = &sp->cy;
        if constexpr (requires { sp->cz; }) comp[2] = &sp->cz;
    }
    bool ok = sp->s != nullptr;
    for (int j = 0; j < dim; j++) {
        *comp[j] = static_cast<tRoadCubicPoly *>(roadMemCalloc(n, int(sizeof(tRoadCubicPoly))));
        ok = ok && *comp[j];
    }
    if (ok) return sp;
    std::free(sp->s);
    for (int j = 0; j < dim; j++) std::free(*comp[j]);
    std::free(sp);
    return nullptr;
}

// Frees a spline under construction unless it is released.
template <class T, int (*Delete)(T **)> struct tSplineGuard {
    T *sp;
    ~tSplineGuard()
    {
        if (sp) Delete(&sp);
    }
    T *release()
    {
        T *p = sp;
        sp = nullptr;
        return p;
    }
};

// Builds a parametric spline of dim components (2 or 3) into sp; 0 or negative.
template <class T>
int buildParametric(T *sp, int dim, const double *points, const double *sIn, int kind,
                    int paramMode, const double *weights, const double *dirStart,
                    const double *dirEnd)
{
    const int n = sp->n;
    std::vector<double> c[3];
    for (int j = 0; j < dim; j++) {
        c[j].resize(n);
        for (int i = 0; i < n; i++) c[j][i] = points[dim * i + j];
    }
    for (int i = 0; i + 1 < n; i++) {
        bool same = true;
        for (int j = 0; j < dim; j++) same = same && std::fabs(c[j][i + 1] - c[j][i]) <= Eps;
        if (same) return -1; // two consecutive points coincide
    }
    if (sIn) {
        if (!paramsUsable(n, sIn)) return -1;
        std::memcpy(sp->s, sIn, n * sizeof(double));
    } else {
        const bool planar = dim == 2 || paramMode == 2 || paramMode == 3;
        const double *z = planar ? nullptr : c[2].data();
        if (calcParametrization(n, c[0].data(), c[1].data(), z, paramMode, sp->s) < 0) return -1;
    }
    double ds[3], de[3];
    endDirection(dirStart, dim, ds);
    endDirection(dirEnd, dim, de);
    tSplineSystem sys;
    if (setUpSystem(sys, n, sp->s, kind, weights) < 0) return -1;
    tRoadCubicPoly *comp[3] = {sp->cx, sp->cy, nullptr};
    if constexpr (requires { sp->cz; }) comp[2] = sp->cz;
    for (int j = 0; j < dim; j++)
        if (solveComponent(sys, c[j].data(), ds[j], de[j], comp[j]) < 0) return -1;
    if ((paramMode == 4 || paramMode == 5) && !sIn)
        return reCalcParametrization(n, sp->s, comp[0], comp[1], comp[2]);
    return 0;
}

bool parametricArgsUsable(int n, const double *points, int kind, int dim, const double *weights,
                          const double *dirStart, const double *dirEnd)
{
    if (n <= 2 || n > MaxNodes || !kindUsable(kind, n, weights)) return false;
    if (!allFinite(points, long(dim) * n) || !weightsUsable(kind, n, weights)) return false;
    if ((dirStart && !allFinite(dirStart, dim)) || (dirEnd && !allFinite(dirEnd, dim))) return false;
    return true;
}

} // namespace

// ---- construction and deletion ----

tRoadSpline *SplineNew(int n, const double *x, const double *y, int kind, const double *weights,
                       double endA, double endB)
{
    if (n < 3 || n > MaxNodes || !x || !y || !kindUsable(kind, n, weights)) return nullptr;
    if (!allFinite(x, n) || !allFinite(y, n) || !std::isfinite(endA) || !std::isfinite(endB))
        return nullptr;
    if (std::fabs(x[0]) > Eps || !weightsUsable(kind, n, weights)) return nullptr;
    try {
        tSplineGuard<tRoadSpline, SplineDelete> guard{allocSpline<tRoadSpline>(n, 1)};
        if (!guard.sp) return nullptr;
        std::memcpy(guard.sp->s, x, n * sizeof(double));
        tSplineSystem sys;
        if (setUpSystem(sys, n, x, kind, weights) < 0) return nullptr;
        if (solveComponent(sys, y, endA, endB, guard.sp->coef) < 0) return nullptr;
        return guard.release();
    } catch (...) { // memory exhausted in the work arrays
        return nullptr;
    }
}

tRoadSpline2D *Spline2DNewExt(int n, const double *points, const double *sIn, int kind,
                              int paramMode, const double *weights, const double *dirStart,
                              const double *dirEnd)
{
    if (n < 2 || n > MaxNodes) return nullptr;
    try {
        tSplineGuard<tRoadSpline2D, Spline2DDelete> guard{allocSpline<tRoadSpline2D>(n, 2)};
        if (!guard.sp) return nullptr;
        if (!points) return guard.release(); // an empty record, filled node by node
        if (!parametricArgsUsable(n, points, kind, 2, weights, dirStart, dirEnd)) return nullptr;
        if (buildParametric(guard.sp, 2, points, sIn, kind, paramMode, weights, dirStart, dirEnd) < 0)
            return nullptr;
        return guard.release();
    } catch (...) {
        return nullptr;
    }
}

tRoadSpline2D *Spline2DNew(int n, const double *points, int kind, int paramMode,
                           const double *weights, const double *dirStart, const double *dirEnd)
{
    return Spline2DNewExt(n, points, nullptr, kind, paramMode, weights, dirStart, dirEnd);
}

// A closed curve has no ends to fix its second derivatives: the conditions of every node wrap
// round, a tridiagonal system with two corner entries, solved as the tridiagonal part plus a
// correction of rank one (the matrix is symmetric and strictly diagonally dominant).
namespace {

void solveCyclic(const std::vector<double> &h, const double *a, std::vector<double> &c)
{
    const int n = int(h.size());
    const auto H = [&](int i) { return h[size_t((i + n) % n)]; };
    std::vector<double> diag(static_cast<size_t>(n)), rhs(static_cast<size_t>(n)), u(static_cast<size_t>(n), 0.0);
    for (int i = 0; i < n; i++) {
        diag[size_t(i)] = 2 * (H(i - 1) + H(i));
        rhs[size_t(i)] = 3 * ((a[(i + 1) % n] - a[i]) / H(i) - (a[i] - a[(i - 1 + n) % n]) / H(i - 1));
    }
    const double corner = H(n - 1), gamma = -diag[0];
    diag[0] -= gamma;
    diag[size_t(n - 1)] -= corner * corner / gamma;
    u[0] = gamma, u[size_t(n - 1)] = corner;
    // Thomas on both right-hand sides; sub- and super-diagonal entry between i and i + 1: h_i.
    std::vector<double> m(diag);
    for (int i = 1; i < n; i++) {
        const double f = H(i - 1) / m[size_t(i - 1)];
        m[size_t(i)] -= f * H(i - 1);
        rhs[size_t(i)] -= f * rhs[size_t(i - 1)];
        u[size_t(i)] -= f * u[size_t(i - 1)];
    }
    rhs[size_t(n - 1)] /= m[size_t(n - 1)], u[size_t(n - 1)] /= m[size_t(n - 1)];
    for (int i = n - 2; i >= 0; i--) {
        rhs[size_t(i)] = (rhs[size_t(i)] - H(i) * rhs[size_t(i + 1)]) / m[size_t(i)];
        u[size_t(i)] = (u[size_t(i)] - H(i) * u[size_t(i + 1)]) / m[size_t(i)];
    }
    const double f = (rhs[0] + corner * rhs[size_t(n - 1)] / gamma) / (1 + u[0] + corner * u[size_t(n - 1)] / gamma);
    c.resize(size_t(n + 1));
    for (int i = 0; i < n; i++) c[size_t(i)] = rhs[size_t(i)] - f * u[size_t(i)];
    c[size_t(n)] = c[0];
}

} // namespace

tRoadSpline2D *Spline2DNewClosed(int n, const double *points)
{
    if (!points || n < 3 || n > MaxNodes || !allFinite(points, 2L * n)) return nullptr;
    if (std::fabs(points[2 * n - 2] - points[0]) <= Eps && std::fabs(points[2 * n - 1] - points[1]) <= Eps) n--;
    if (n < 3) return nullptr;
    try {
        std::vector<double> h(static_cast<size_t>(n)), x(static_cast<size_t>(n) + 1), y(static_cast<size_t>(n) + 1);
        for (int i = 0; i <= n; i++) x[size_t(i)] = points[2 * (i % n)], y[size_t(i)] = points[2 * (i % n) + 1];
        for (int i = 0; i < n; i++) {
            h[size_t(i)] = std::hypot(x[size_t(i + 1)] - x[size_t(i)], y[size_t(i + 1)] - y[size_t(i)]);
            if (!(h[size_t(i)] > Eps)) return nullptr; // two consecutive points on one spot
        }
        tSplineGuard<tRoadSpline2D, Spline2DDelete> guard{allocSpline<tRoadSpline2D>(n + 1, 2)};
        if (!guard.sp) return nullptr;
        for (int i = 0; i < n; i++) guard.sp->s[i + 1] = guard.sp->s[i] + h[size_t(i)];
        std::vector<double> c;
        solveCyclic(h, x.data(), c);
        finishPieces(n + 1, h, x.data(), c.data(), guard.sp->cx);
        solveCyclic(h, y.data(), c);
        finishPieces(n + 1, h, y.data(), c.data(), guard.sp->cy);
        return guard.release();
    } catch (...) { // memory exhausted in the work arrays
        return nullptr;
    }
}

tRoadSpline3D *Spline3DNewExt(int n, const double *points, const double *sIn, int kind,
                              int paramMode, const double *weights, const double *dirStart,
                              const double *dirEnd)
{
    if (!points || !parametricArgsUsable(n, points, kind, 3, weights, dirStart, dirEnd))
        return nullptr;
    try {
        tSplineGuard<tRoadSpline3D, Spline3DDelete> guard{allocSpline<tRoadSpline3D>(n, 3)};
        if (!guard.sp) return nullptr;
        if (buildParametric(guard.sp, 3, points, sIn, kind, paramMode, weights, dirStart, dirEnd) < 0)
            return nullptr;
        return guard.release();
    } catch (...) {
        return nullptr;
    }
}

tRoadSpline3D *Spline3DNew(int n, const double *points, int kind, int paramMode,
                           const double *weights, const double *dirStart, const double *dirEnd)
{
    return Spline3DNewExt(n, points, nullptr, kind, paramMode, weights, dirStart, dirEnd);
}

int SplineDelete(tRoadSpline **spline)
{
    if (!spline || !*spline) return ROAD_NUM_BADARG;
    std::free((*spline)->s);
    std::free((*spline)->coef);
    std::free(*spline);
    *spline = nullptr;
    return 0;
}

namespace {

// Frees a parametric spline and clears the holder; 1 for none.
template <class T> int deleteParametric(T **spline)
{
    if (!spline || !*spline) return 1;
    T *sp = *spline;
    std::free(sp->s);
    std::free(sp->cx);
    std::free(sp->cy);
    if constexpr (requires { sp->cz; }) std::free(sp->cz);
    std::free(sp);
    *spline = nullptr;
    return 0;
}

} // namespace

int Spline2DDelete(tRoadSpline2D **spline)
{
    return deleteParametric(spline);
}

int Spline3DDelete(tRoadSpline3D **spline)
{
    return deleteParametric(spline);
}

double *roadGetWeightFactor(int n, double smooth)
{
    if (n < 1 || !(smooth >= -Eps)) return nullptr;
    double inner;
    if (std::fabs(smooth - 1) <= Eps || smooth > 1.000000001)
        inner = 1e-9;
    else if (std::fabs(smooth) <= Eps)
        inner = 1e9;
    else
        inner = 1e-9 / std::pow(smooth, 9);
    double *w = static_cast<double *>(roadMemCalloc(n, int(sizeof(double))));
    if (!w) return nullptr;
    for (int i = 0; i < n; i++) w[i] = inner;
    w[0] = w[n - 1] = 1e8; // the ends are nearly kept
    return w;
}

double *roadGetSParametrizationForXY(int n, const double *points, double smooth, int paramMode,
                                     const double *dirStart, const double *dirEnd)
{
    if (n < 2 || !points) return nullptr;
    if (n == 2) {
        double *s = static_cast<double *>(roadMemCalloc(2, int(sizeof(double))));
        if (s) s[1] = std::hypot(points[2] - points[0], points[3] - points[1]);
        return s;
    }
    tRoadSpline2D *sp;
    if (n > 4 && smooth > Eps) {
        double *w = roadGetWeightFactor(n, smooth);
        if (!w) return nullptr;
        sp = Spline2DNew(n, points, ROAD_SPLINE_APPROX_SLOPES, paramMode, w, dirStart, dirEnd);
        std::free(w);
    } else {
        sp = Spline2DNew(n, points, ROAD_SPLINE_SLOPES, paramMode, nullptr, dirStart, dirEnd);
    }
    if (!sp) return nullptr;
    double *s = static_cast<double *>(roadMemCalloc(n, int(sizeof(double))));
    if (s) std::memcpy(s, sp->s, n * sizeof(double));
    Spline2DDelete(&sp);
    return s;
}

double roadApproxRealCurveLengthAndRescale(double chord, double len, double step,
                                           tRoadCubicPoly *px, tRoadCubicPoly *py,
                                           tRoadCubicPoly *pz)
{
    step = std::fmax(step, 0.001);
    long k = 1;
    double g = len;
    if (len - step > Eps) {
        // a piece of more than 25 km between two points is sampled more coarsely rather than
        // walked for minutes (such points come only from broken data)
        k = long(std::fmin(std::floor(len / step), 100000.0));
        g = len / double(k);
    }
    auto at = [&](double t, double p[3]) {
        p[0] = roadCubicPolyCalc(*px, t);
        p[1] = roadCubicPolyCalc(*py, t);
        p[2] = pz ? roadCubicPolyCalc(*pz, t) : 0;
    };
    double prev[3], cur[3], L = 0;
    at(0, prev);
    for (long j = 1; j <= k; j++) {
        at(double(j) * g, cur);
        L += std::sqrt((cur[0] - prev[0]) * (cur[0] - prev[0]) +
                       (cur[1] - prev[1]) * (cur[1] - prev[1]) +
                       (cur[2] - prev[2]) * (cur[2] - prev[2]));
        for (int m = 0; m < 3; m++) prev[m] = cur[m];
    }
    if (!std::isfinite(L)) return -1;
    if (std::fabs(L - len) <= Eps) return L;
    if (L > 25000 * chord) return -1;
    const double q = L / len;
    RoadScalePolynom(q, 1, px, px);
    RoadScalePolynom(q, 1, py, py);
    if (pz) RoadScalePolynom(q, 1, pz, pz);
    return L;
}
