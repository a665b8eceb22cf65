// Road library: cubic splines y(x) over abscissas from 0 and parametric 2D and 3D splines over
// a length parameter, interpolating or smoothing with weights, open or closed (profiles,
// support-point curves, point lists, outlines, trajectories). Plain heap records without state
// of their own, any thread; constructors allocate, queries do not (except the FixDT samplers'
// result arrays).
#pragma once

#include "road/geometry/RoadPolynom.h"

// Results of the numerics: a bad argument (null spline, a position or index outside it) and a
// failed computation. Constructors answer null instead.
enum { ROAD_NUM_BADARG = -50, ROAD_NUM_FAILED = -1 };

// Spline kinds (the kind argument of the constructors).
enum {
    ROAD_SPLINE_NATURAL = 0,       // interpolating, second derivative 0 at both ends
    ROAD_SPLINE_SLOPES = 2,        // interpolating, given first derivatives at both ends
    ROAD_SPLINE_APPROX_NATURAL = 6, // smoothing with weights, second derivative 0 at the ends
    ROAD_SPLINE_APPROX_SLOPES = 7, // smoothing with weights, given first derivatives
    ROAD_SPLINE_APPROX_CURV = 8    // smoothing with weights, given second derivatives
};

// Piece i covers [s_i, s_{i+1}] and is evaluated in t = x − s_i. The record of the last node,
// index n − 1, holds the spline's Taylor terms at its end (value, slope, half the second
// derivative, 0); node queries read it, evaluation at the end uses piece n − 2.
struct tRoadSpline {
    int n;                // number of nodes, 3 … 5,000,000
    double *s;            // node abscissas: s_0 = 0, strictly increasing (owned)
    tRoadCubicPoly *coef; // n records: piece i for i ≤ n − 2, then the end record (owned)
};

struct tRoadSpline2D {
    int n;              // number of nodes
    double *s;          // parameter at the nodes: s_0 = 0, increasing; s_{n−1} the length [m]
    tRoadCubicPoly *cx; // x(t) of each piece, n records as in tRoadSpline (owned)
    tRoadCubicPoly *cy; // y(t) of each piece (owned)
};

struct tRoadSpline3D {
    int n;
    double *s;
    tRoadCubicPoly *cx;
    tRoadCubicPoly *cy;
    tRoadCubicPoly *cz; // z(t) of each piece (owned)
};

// ---- construction and deletion (results owned by the caller) ----

// Through (or, smoothing, near) the n points (x_i, y_i); x_0 = 0, strictly increasing. Kinds
// 6 … 8 need n ≥ 5 and n positive weights; endA, endB are the end slopes (kinds 2, 7) or end
// second derivatives (kind 8). Null for bad input: n, kind, weights, values that are not
// finite, abscissas that do not start at 0 or do not increase.
tRoadSpline *SplineNew(int n, const double *x, const double *y, int kind, const double *weights,
                       double endA, double endB);
// Parametric 2D spline through n points (x, y pairs). sIn: the parameters to use (n values from
// 0, increasing), else they follow from paramMode: 0 chord length, 1 and 3 chord length with
// circular-arc correction, 4 and 5 chord length re-measured as the pieces' arc length. The end
// directions (any length, null or zero: none) give the end values of each component. points
// null: an empty record of n zeroed nodes, filled with Spline2DSetCoefficients.
tRoadSpline2D *Spline2DNewExt(int n, const double *points, const double *sIn, int kind,
                              int paramMode, const double *weights, const double *dirStart,
                              const double *dirEnd);
tRoadSpline2D *Spline2DNew(int n, const double *points, int kind, int paramMode,
                           const double *weights, const double *dirStart, const double *dirEnd);
// Closed (periodic) 2D spline through n points (x, y pairs; a last point on the first within
// 1e-9 counts once) over the chord-length parameter: n + 1 nodes, the last again the first,
// with position, slope and curvature the same on both sides of the seam. Null for fewer than 3
// points, two consecutive points on one spot or values that are not finite.
tRoadSpline2D *Spline2DNewClosed(int n, const double *points);
// The same in 3D (x, y, z triples): paramMode 2 and 3 parametrise over x/y only.
tRoadSpline3D *Spline3DNewExt(int n, const double *points, const double *sIn, int kind,
                              int paramMode, const double *weights, const double *dirStart,
                              const double *dirEnd);
tRoadSpline3D *Spline3DNew(int n, const double *points, int kind, int paramMode,
                           const double *weights, const double *dirStart, const double *dirEnd);
// Free the spline and clear the caller's pointer: 0; for a null spline −50 (1D) or 1.
int SplineDelete(tRoadSpline **spline);
int Spline2DDelete(tRoadSpline2D **spline);
int Spline3DDelete(tRoadSpline3D **spline);

// Weights for a smoothing spline from a smoothing factor in [0, 1] (0 practically
// interpolating, 1 strongest): n doubles the caller frees, null for n < 1 or a negative factor.
double *roadGetWeightFactor(int n, double smooth);
// The parameters a 2D spline through the points would get (smoothing when n > 4 and smooth >
// 0): n doubles the caller frees, or null.
double *roadGetSParametrizationForXY(int n, const double *points, double smooth, int paramMode,
                                     const double *dirStart, const double *dirEnd);
// Measures a piece whose parameter runs over [0, len] in sub-steps of about step and
// rescales its polynomials (pz may be null) to the parameter range [0, measured length].
// Returns the measured length, or −1 when it exceeds 25000 chords (pieces unchanged).
double roadApproxRealCurveLengthAndRescale(double chord, double len, double step,
                                           tRoadCubicPoly *px, tRoadCubicPoly *py,
                                           tRoadCubicPoly *pz);

// ---- 1D queries: the piece index, or −50 for a null spline or an x outside it ----

double SplineLength(const tRoadSpline *spline); // s_{n−1}; −50.0 for null
int SplineGetNumOfNodes(const tRoadSpline *spline);
int SplineGetNodeCount(const tRoadSpline *spline);
int SplineCalc(const tRoadSpline *spline, double x, double *y);
int SplineGetInclination(const tRoadSpline *spline, double x, double *dy);
// t = x − s_i and a copy of piece i.
int SplineGetCoefficients(const tRoadSpline *spline, double x, double *t, tRoadCubicPoly *poly);
// s_i for 0 ≤ i ≤ n − 3; returns i.
int SplineGetSByIdx(const tRoadSpline *spline, int i, double *s);
// Piece i for 0 ≤ i ≤ n − 2; returns i.
int SplineGetCoeffByIdx(const tRoadSpline *spline, int i, tRoadCubicPoly *poly);
// count ≥ 1 values evenly spaced from 0 to the end into the caller's array; 0.
int calcSplinePtsFixN(const tRoadSpline *spline, int count, double *values);
// Values every dt (the step stretched so that whole steps reach the end), the end last: a
// new array of *count values for the caller to free. 0; −50 for a null spline or dt ≤ 0;
// −1 when memory runs out.
int calcSplinePtsFixDT(const tRoadSpline *spline, double dt, int *count, double **values);

// ---- 2D queries: the piece index, or −50 for a null spline or an s outside it ----

double Spline2DLength(const tRoadSpline2D *spline);
int Spline2DNumOfNodes(const tRoadSpline2D *spline);
int Spline2DNodeCount(const tRoadSpline2D *spline);
// Position; the unit direction when dir is given (taken 1e-5 inside at either end).
int Spline2DCalc(const tRoadSpline2D *spline, double s, double xy[2], double dir[2]);
// Position; the derivative (x′, y′) when dir is given; with normalise ≠ 0 the unit direction
// instead, and the signed curvature (positive turning left) when curvature is given.
int calcSpline2Dline_2(const tRoadSpline2D *spline, double s, double xy[2], double dir[2],
                       int normalise, double *curvature);
// Unit principal normal (towards the centre of curvature; the left normal where the spline
// is straight) and curvature ≥ 0.
int Spline2DGetNormVecAndCurvature(const tRoadSpline2D *spline, double s, double normal[2],
                                   double *curvature);
// The same, and the unit tangent, at node i: 0, or −1 for null or i outside the nodes.
int Spline2DGetNormVecAndCurvatureAtNode(const tRoadSpline2D *spline, int i, double normal[2],
                                         double *curvature);
int Spline2DGetNormDirectionVectorAtNode(const tRoadSpline2D *spline, int i, double dir[2]);
int Spline2DGetCoefficients(const tRoadSpline2D *spline, double s, double *t, tRoadCubicPoly *px,
                            tRoadCubicPoly *py);
// s_i and the records of node i (0 ≤ i ≤ n − 1); returns i.
int Spline2DGetCoefficientsByIndex(const tRoadSpline2D *spline, int i, double *s,
                                   tRoadCubicPoly *px, tRoadCubicPoly *py);
int Spline2DSetCoefficients(tRoadSpline2D *spline, int i, double s, const tRoadCubicPoly *px,
                            const tRoadCubicPoly *py);
// s_i and the position of node i; returns i.
int Spline2DGetNode(const tRoadSpline2D *spline, int i, double *s, double *x, double *y);
// Foot point of xy searched from s0 forward (direction 1) or backward (any other value) over
// the pieces: st = (s, t), the candidate nearest to s0 in that direction. The piece index;
// −1 when none (st untouched); −50 for null or s0 outside.
int Spline2DXY2ST(const tRoadSpline2D *spline, int direction, double s0, const double xy[2],
                  double st[2]);
// Points every dt (step stretched to reach the end), the end last: a new array of *count
// points for the caller to free. 0, −1 when memory runs out, −50 for null or dt ≤ 0.
int calcSpline2DlinePtsFixDT(const tRoadSpline2D *spline, double dt, int *count,
                             double **points);
// count ≥ 1 points evenly spaced from the start to the end into the caller's array; 0.
int calcSpline2DlinePtsFixN(const tRoadSpline2D *spline, int count, double *points);
// Points of piece i every ds from its start (capacity points at most): 0, or −50.
int calcSpline2DlinePtsIdx(const tRoadSpline2D *spline, double ds, double minGap, int i,
                           int capacity, int *count, double *points);
// Samples every ds from the start: 1 at the first curvature above maxCurvature (its normal,
// curvature and piece index left in the outputs), 0 when none, −50 for null.
int checkSpline2DCurvature(const tRoadSpline2D *spline, double ds, double maxCurvature,
                           double normal[2], double *curvature, int *index);

// ---- 3D queries, as their 2D counterparts ----

double Spline3DLength(const tRoadSpline3D *spline);
int Spline3DNumOfNodes(const tRoadSpline3D *spline);
int Spline3DNodeCount(const tRoadSpline3D *spline);
int Spline3DCalc(const tRoadSpline3D *spline, double s, double xyz[3], double dir[3]);
int Spline3DGetCoefficients(const tRoadSpline3D *spline, double s, double *t, tRoadCubicPoly *px,
                            tRoadCubicPoly *py, tRoadCubicPoly *pz);
int Spline3DGetNormVecAndCurvature(const tRoadSpline3D *spline, double s, double normal[3],
                                   double *curvature);
// Points at k·dt with a shorter last interval, the end last; −50 also when memory runs out.
int calcSpline3DlinePtsFixDT(const tRoadSpline3D *spline, double dt, int *count,
                             double **points);
int calcSpline3DlinePtsFixN(const tRoadSpline3D *spline, int count, double *points);
int calcSpline3DlinePtsIdx(const tRoadSpline3D *spline, double ds, double minGap, int i,
                           int capacity, int *count, double *points);
int checkSpline3DCurvature(const tRoadSpline3D *spline, double ds, double maxCurvature,
                           double normal[3], double *curvature, int *index);
