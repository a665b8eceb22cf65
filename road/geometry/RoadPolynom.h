// Road library: polynomials and cubic curve pieces, the form in which every road curve stores
// its geometry (heights, widths and offsets over a length; x and y of a curve over its arc
// length): transformations, extrema, a least-squares fit, Hermite and Bezier pieces, and the
// foot point of a position on a 2D cubic piece. Stateless; any thread; nothing here allocates.
#pragma once

struct tRoadSupportPoint2DPriv;

// a + b·t + c·t² + d·t³ in a local parameter t (distance from the piece start, or a unit
// parameter 0 … 1 where stated).
struct tRoadCubicPoly {
    double a; // constant term
    double b; // linear
    double c; // quadratic
    double d; // cubic
};

// ---- evaluation (Horner order) ----

inline double roadCubicPolyCalc(const tRoadCubicPoly &p, double t)
{
    return p.a + t * (p.b + t * (p.c + t * p.d));
}
inline double roadCubicPolyDeriv(const tRoadCubicPoly &p, double t)
{
    return p.b + t * (2 * p.c + t * 3 * p.d);
}
inline double roadCubicPolyDeriv2(const tRoadCubicPoly &p, double t)
{
    return 2 * p.c + 6 * p.d * t;
}

// ---- transformations ----
// General polynomials of order k are arrays of k + 1 doubles, constant term first; in and out
// may be one array. The tRoadCubicPoly forms work on the order-3 case.

// out(u) = in(u − ds) + dz, k = 0 … 3: the polynomial seen from an origin moved by ds.
// 0, or −1 for another order (nothing written).
int RoadMovePolynom(int k, double ds, double dz, const double *in, double *out);
int RoadMovePolynom(double ds, double dz, const tRoadCubicPoly *in, tRoadCubicPoly *out);
// out(u) = f·in(u / q): out[j] = in[j]·f / q^j for j = 0 … k; nothing for k < 0.
void RoadScalePolynom(int k, double q, double f, const double *in, double *out);
void RoadScalePolynom(double q, double f, const tRoadCubicPoly *in, tRoadCubicPoly *out);
// out(u) = in(x − u); orders above 3 are mirrored as cubics, k ≤ 0 copies the constant.
void RoadMirrorPolynom(int k, double x, const double *in, double *out);
// out(u) = in(len + shift − u) for k = 1 … 3; k = 0 copies the constant; other k write
// nothing. Returns out. (len 0, shift = the piece length reverses a piece over itself.)
double *roadReversePolynom(int k, double len, double shift, const double *in, double *out);
tRoadCubicPoly *roadReversePolynom(double len, double shift, const tRoadCubicPoly *in,
                                   tRoadCubicPoly *out);
// Smallest and largest value of the cubic on [0, len]. Returns 0.
int RoadGetCubicPolynomExtrema(double len, const tRoadCubicPoly *poly, double *min, double *max);
// Least-squares polynomial of order k (0 … 4) through n points (x, y, and a third value that
// is not read; at most 200 points, more than k): k + 1 coefficients into out, constant first.
// 0, or −1 for another order, too many or too few points (nothing written).
int roadDiscretePolynomEstimation(int k, int n, const double *points, double *out);

// ---- cubic pieces from end conditions (Hermite form over u ∈ [0, 1]) ----

// p(0) = p0, p(1) = p1, p′(0) = m0, p′(1) = m1.
void roadGet1DCPCoeff(double p0, double p1, double m0, double m1, tRoadCubicPoly *out);
// x and y (out[0], out[1]) from end points and end tangents; the tangents' lengths set the
// curve's fullness.
void roadGet2DCPCoeff(const double P0[2], const double P1[2], const double T0[2],
                      const double T1[2], tRoadCubicPoly out[2]);
void roadGet3DCPCoeff(const double P0[3], const double P1[3], const double T0[3],
                      const double T1[3], tRoadCubicPoly out[3]);
// The two pieces of the interpolating spline through three points (x_i, y_i) with the end
// slopes m0 at x_0 and m2 at x_2, each in its own local parameter.
void get2CPCoeff(const double P0[2], const double P1[2], const double P2[2], double m0,
                 double m2, tRoadCubicPoly *out0, tRoadCubicPoly *out1);
// Coefficients of the left normal N(t) = (−y′(t), x′(t)) of a 2D piece: nx0, nx1, nx2,
// ny0, ny1, ny2.
void roadGet2DCPNormalVec(const tRoadCubicPoly piece[2], double out[6]);
// The piece of a 2D support point between two positions with directions: T0 and T1 are
// normalised in place; with scaleTangents ≠ 0 the tangents are chord-long, else unit; with
// measure ≠ 0 the piece is parametrised by its measured arc length, else by the chord.
// Writes xCoef, yCoef, nxCoef, nyCoef, s1 and length of the point. Returns the length, −1
// when the measured length exceeds 25000 chords (the point unchanged).
double roadGetSupP2DCoefficients(const double P0[2], const double P1[2], double T0[2],
                                 double T1[2], int scaleTangents, int measure,
                                 tRoadSupportPoint2DPriv *point);

// ---- cubic Bezier control values over u ∈ [0, 1] ----

double roadCalc1DBezier(const double B[4], double u);
void roadCalc2DBezier(const double Bx[4], const double By[4], double u, double out[2]);
// Power form over u of the control values, and back.
void roadBezier2Poly(const double B[4], tRoadCubicPoly *out);
void roadPoly2Bezier(const tRoadCubicPoly *poly, double B[4]);
// (p0, p0 + m0/3, p1 − m1/3, p1): end values and end slopes over u.
void roadGet1DCubicBezier(double p0, double p1, double m0, double m1, double B[4]);
// The same per coordinate: x control values first, then y (then z).
void roadGet2DCubicBezier(const double P0[2], const double P1[2], const double T0[2],
                          const double T1[2], double out[8]);
void roadGet3DCubicBezier(const double P0[3], const double P1[3], const double T0[3],
                          const double T1[3], double out[12]);
// Control values of a 2D support point's piece, and a support point's piece from them (s0 0,
// no lateral limits, no dependency; heading of the start tangent; length the chord).
void roadSupP2D2Bezier(const tRoadSupportPoint2DPriv *point, double Bx[4], double By[4]);
void roadBezier2SupP2D(const double Bx[4], const double By[4], tRoadSupportPoint2DPriv *point);

// ---- foot point on a 2D cubic piece ----

// Newton search for the foot point of xy on the piece (x(t), y(t)), t ∈ [0, L], with its
// normal coefficients (roadGet2DCPNormalVec), from the start value t0: out = (t, lateral
// offset, positive to the left). Returns the number of evaluations used (≥ 1), or −1 when
// the search does not converge within maxIter, leaves the piece for good, or the normal
// vanishes (out not written).
int road2DCPNewtonMethod(const tRoadCubicPoly piece[2], const double normal[6], double L,
                         int maxIter, double tol, double t0, const double xy[2], double out[2]);
// The same, the foot point's t only (the lateral offset left to the caller).
int road2DCPNewtonFoot(const tRoadCubicPoly piece[2], const double normal[6], double L, int maxIter,
                       double tol, double t0, const double xy[2], double *foot);
// The same from the piece's two polynomials (the normal coefficients are built first).
int road2DCPxy2st(const tRoadCubicPoly *px, const tRoadCubicPoly *py, double L, int maxIter,
                  double tol, double t0, const double xy[2], double out[2]);
// The Newton steps of the foot-point search alone, after its tests at the ends: the foot point's t,
// clamped to [0, L], and the count, or −1 (the normal there left to the caller).
int road2DCPNewtonSteps(const tRoadCubicPoly piece[2], double L, int maxIter, double tol, double t0,
                        const double xy[2], double *foot);
// Whether two cubic pieces intersect, in the old form that never looked: always 0. The
// intersection of two pieces is roadIntersectionOfParametricCubicCurves.
int road2DCPDoIntersect(void);
