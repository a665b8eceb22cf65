// Road library: shared small services: processor time and the progress hook, swaps, the
// reversal of longitudinal references, 2D line operations, least squares by successive
// over-relaxation and the re-entrant tokeniser. Any thread except the progress functions;
// only the least-squares solver allocates (its normal equations).
#include "road/core/RoadTools.h"

#include "core/rt/InfoUtils.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Compared with lengths, parameters and cross products alike, so what it means depends on the unit
// of each quantity.
constexpr double Eps = 1e-9; // the library's length and value tolerance

// One value for the whole process: a report for one road also holds back the next report for
// another.
double lastProgressTime = 0; // processor time of the last report of roadProgressByTime [s]

// A line parameter of point on p + u·d: from x, or from y when d's x vanishes (0 when both do).
double parameterOn(const double point[2], const double p[2], const double d[2])
{
    // One component is enough because the point is taken to lie on the line already; a point
    // beside it gets no error, just the parameter of that component.
    if (std::fabs(d[0]) > Eps) return (point[0] - p[0]) / d[0];
    if (std::fabs(d[1]) > Eps) return (point[1] - p[1]) / d[1];
    return 0;
}

void makeUnit2(double v[2])
{
    const double len = std::hypot(v[0], v[1]), f = len > Eps ? 1 / len : len;
    v[0] *= f;
    v[1] *= f;
}

} // namespace

// ---- numbers ----

bool roadNumberFits(double x)
{
    return roadNumberIn(x, ROAD_NUMBER_ROAD);
}

bool roadNumberIn(double x, const tRoadNumberRange &range)
{
    // NaN and the infinities fail isfinite, so they are refused whatever the range; both bounds
    // belong to it.
    return std::isfinite(x) && x >= range.Min && x <= range.Max;
}

bool roadIntParse(const char *text, int *x)
{
    long v = 0;
    // The int bounds are applied while the value is still a long, so the narrowing below cannot
    // change it.
    if (iTextWhole(text, INT_MIN, INT_MAX, &v) != 1) return false;
    *x = int(v);
    return true;
}

// ---- time and progress ----

double RoadGetSysTime(void)
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

int roadProgress(tRoadInst *road, int reserved, const char *message, double fraction)
{
    (void)road;
    (void)reserved;
    return RoadProgress(message, fraction);
}

int roadProgressByTime(tRoadInst *road, const char *message, double interval)
{
    (void)road;
    const double now = RoadGetSysTime();
    // With an interval of 0.5 and a last report at 2.0, a call at 2.5 stays silent and one at 2.6
    // reports. The last time starts at 0, so the first report also waits until the process has
    // used more than the interval.
    if (now - lastProgressTime <= interval) return 0;
    // Taken before the hook runs, so processor time spent inside the hook counts towards the next
    // interval.
    lastProgressTime = now;
    return RoadProgress(message, -1);
}

// ---- swaps ----

void roadInterchangeInt(int *a, int *b)
{
    const int t = *a;
    *a = *b;
    *b = t;
}

double roadInterchangeDbl(double *a, double *b)
{
    const double t = *a;
    *a = *b;
    *b = t;
    return t;
}

void roadInterchangeDbl2D(double a[2], double b[2])
{
    for (int j = 0; j < 2; j++) roadInterchangeDbl(a + j, b + j);
}

void roadInterchangeDbl3D(double a[3], double b[3])
{
    for (int j = 0; j < 3; j++) roadInterchangeDbl(a + j, b + j);
}

void roadInterchangeStr(char **a, char **b)
{
    char *t = *a;
    *a = *b;
    *b = t;
}

void *roadInterchangePtr(void **a, void **b)
{
    void *t = *a;
    *a = *b;
    *b = t;
    return t;
}

int roadReverseLonRef(int ref)
{
    // The mapping is its own inverse for 0 to 3: reversing twice gives the reference back.
    switch (ref) {
    case 0: return 1;
    case 1: return 0;
    case 2: return 3;
    case 3: return 2;
    default: return -1;
    }
}

// ---- 2D line operations ----

int roadCalc2DLineISP(const double p1[2], const double d1[2], const double p2[2],
                      const double d2[2], double params[2], double point[2])
{
    // The cross product of the unscaled directions: very short directions count as parallel too.
    if (std::fabs(d1[0] * d2[1] - d1[1] * d2[0]) <= Eps) { // parallel
        // The offset between the base points is crossed with d2; if it has a part across the
        // direction, the lines are distinct, and params and point stay unwritten.
        if (std::fabs(d2[1] * (p2[0] - p1[0]) - d2[0] * (p2[1] - p1[1])) > Eps) return -1;
        point[0] = (p1[0] + p2[0]) / 2;
        point[1] = (p1[1] + p2[1]) / 2;
        params[0] = parameterOn(point, p1, d1);
        params[1] = parameterOn(point, p2, d2);
        return 1;
    }
    // Cramer's rule for k. With p1 = (0, 0), d1 = (1, 0), p2 = (2, -1), d2 = (0, 1) it is -2 / -1
    // = 2, the point is (2, 0) and the second parameter 1.
    const double k = (p1[0] * d2[1] + p2[1] * d2[0] - d2[0] * p1[1] - d2[1] * p2[0]) /
                     (d1[1] * d2[0] - d1[0] * d2[1]);
    point[0] = p1[0] + k * d1[0];
    point[1] = p1[1] + k * d1[1];
    params[0] = k;
    params[1] = parameterOn(point, p2, d2);
    return 0;
}

int roadCheckVectorIntersection(const double p[2], const double d1[2], const double q[2],
                                const double d2[2], double params[2])
{
    const double den = d2[0] * d1[1] - d2[1] * d1[0];
    // Collinear segments that overlap also end here with 0, and params is not written.
    if (std::fabs(den) <= Eps) return 0;
    const double k = (d2[1] * p[0] + d2[0] * q[1] - d2[0] * p[1] - d2[1] * q[0]) / den;
    const double point[2] = {p[0] + k * d1[0], p[1] + k * d1[1]};
    const double m = parameterOn(point, q, d2);
    params[0] = k;
    params[1] = m;
    // Touching at an end point counts as crossing. The parameters are stored even when the answer
    // is 0, so a caller can see how far outside the crossing lies.
    return k >= 0 && k <= 1 && m >= 0 && m <= 1 ? 1 : 0;
}

double roadGetVectorAngle(double a[2], double b[2])
{
    makeUnit2(a);
    makeUnit2(b);
    const double dot = a[0] * b[0] + a[1] * b[1];
    // Rounding can push the dot product of two unit vectors just past ±1, where acos would give
    // NaN.
    const double angle = dot < -1 ? M_PI : dot > 1 ? 0 : std::acos(dot);
    // The cross product gives the side. It is 0 for opposite vectors, so (1, 0) to (-1, 0) gives
    // -π, not π.
    return a[0] * b[1] - a[1] * b[0] > 0 ? angle : -angle;
}

int roadGetXYDistToLine(const double point[2], const double linePoint[2], const double d[2],
                        double *out)
{
    const double d2 = d[0] * d[0] + d[1] * d[1];
    // This compares the squared length. Dividing the cross product by it gives multiples of |d|:
    // for d = (2, 0) from the origin, the point (0, 4) gives 8 / 4 = 2.
    if (d2 >= 1e-5) {
        *out = (d[0] * (point[1] - linePoint[1]) - d[1] * (point[0] - linePoint[0])) / d2;
        return 0;
    }
    if (std::fabs(d[0]) > Eps && std::fabs(d[1]) > Eps) return d[0] * point[0] > 0 ? 2 : 3;
    return 4;
}

// ---- least squares ----

double linSolveSOR(int m, int n, const double *A, const double *b, double *x, double omega)
{
    if (m <= 0 || n <= 0 || !A || !b || !x) return -1;
    try {
        std::vector<double> M(size_t(n) * n, 0), r(n, 0); // normal equations AᵀA x = Aᵀb
        for (int i = 0; i < m; i++) {
            const double *row = A + size_t(i) * n;
            for (int l = 0; l < n; l++) {
                r[l] += row[l] * b[i];
                for (int k = 0; k < n; k++) M[size_t(l) * n + k] += row[l] * row[k];
            }
        }
        // Each diagonal entry is the squared length of a column of A and a divisor in the sweeps.
        // A column of zeros is refused here, before x is touched.
        for (int l = 0; l < n; l++)
            if (std::fabs(M[size_t(l) * n + l]) <= Eps) return -1;
        for (int sweep = 0; sweep < 100; sweep++) {
            double change = 0;
            for (int l = 0; l < n; l++) {
                const double *Ml = M.data() + size_t(l) * n;
                double sum = 0;
                for (int k = 0; k < n; k++)
                    if (k != l) sum += Ml[k] * x[k];
                // An omega of 1 is plain Gauss-Seidel; other values blend the new value with the
                // old. Writing x[l] at once lets the later unknowns of the same sweep use it.
                const double next = omega / Ml[l] * (r[l] - sum) + (1 - omega) * x[l];
                change = std::fmax(change, std::fabs(next - x[l]));
                x[l] = next;
            }
            // Ends once no unknown moved by 2e-9 or more. After 100 sweeps the last x is used as
            // it is, and the return value does not tell the two apart.
            if (std::fmax(change, 1e-9) < 2e-9) break;
        }
    } catch (...) { // memory exhausted
        return -1;
    }
    // Measured on the original equations, not the normal ones, so it is in the squared unit of b.
    double residual = 0;
    for (int i = 0; i < m; i++) {
        double e = -b[i];
        for (int k = 0; k < n; k++) e += A[size_t(i) * n + k] * x[k];
        residual += e * e;
    }
    return residual;
}

double linSolveSORWithNoGuess(int m, int n, const double *A, const double *b, double *x,
                              double omega)
{
    if (m <= 0 || n <= 0 || !b || !x) return -1;
    double mean = 0;
    for (int i = 0; i < m; i++) mean += b[i];
    for (int k = 0; k < n; k++) x[k] = 0;
    // If the first column of A is all ones, this start is already the best constant fit. x is
    // overwritten before linSolveSOR checks A.
    x[0] = mean / m;
    return linSolveSOR(m, n, A, b, x, omega);
}

// ---- strings ----

char *road_strtok_r(char *string, const char *delimiters, char **save)
{
    char *s = string ? string : *save;
    if (!s) return nullptr;
    // Leading delimiters are skipped, so empty tokens never appear: "a,,b" split at "," gives "a",
    // then "b".
    s += std::strspn(s, delimiters);
    if (*s == '\0') {
        *save = nullptr;
        return nullptr;
    }
    char *end = s + std::strcspn(s, delimiters);
    // The last token leaves *save null, so the next call with a null string returns null at once.
    if (*end == '\0') {
        *save = nullptr;
    } else {
        *end = '\0';
        *save = end + 1;
    }
    return s;
}

int road_strspn(const char *string, const char *characters)
{
    if (!string || !*string || !characters) return 0;
    return int(std::strspn(string, characters));
}
