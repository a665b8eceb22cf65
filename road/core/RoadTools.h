// Road library: small shared services: processor time and progress reports, swaps, reversed
// longitudinal references, 2D line operations, least squares by successive over-relaxation and
// a re-entrant tokeniser. No state of their own except the progress throttle's last time; any
// thread except the progress functions (main thread).
#pragma once

struct tRoadInst;

// ---- time and progress ----

// The progress hook: a message and the fraction done (−1: none); an answer of 1 asks the
// caller to cancel. The default does nothing and answers 0. It is one of the library's hooks
// that road/Road.h declares and its progress-bar setters install.
typedef int (*tRoadProgressFunc)(const char *message, double fraction);
extern tRoadProgressFunc RoadProgress;

// Processor time of the process [s].
double RoadGetSysTime(void);
// Hands message and fraction to RoadProgress and returns its answer (road and reserved are
// not read).
int roadProgress(tRoadInst *road, int reserved, const char *message, double fraction);
// The same with the fraction −1, but only when more than interval seconds of processor time
// have passed since the last call that reported; 0 otherwise.
int roadProgressByTime(tRoadInst *road, const char *message, double interval);

// ---- numbers ----

// The largest size of a number a road can hold where nothing else bounds it: beyond the road's
// bounding boxes and grids.
constexpr double ROAD_NUMBER_MAX = 1e9;
// The values one number may take, bounds included; never NaN or infinite.
struct tRoadNumberRange {
    double Min, Max;
};
// The bound of every number that has no range of its own: positions, sizes, heights.
constexpr tRoadNumberRange ROAD_NUMBER_ROAD = {-ROAD_NUMBER_MAX, ROAD_NUMBER_MAX};
// Any finite number: where the object's own checks say what the value may be (a radius that a
// clothoid clamps, a length that the reader's limits bound).
constexpr tRoadNumberRange ROAD_NUMBER_FINITE = {-1.7976931348623157e308, 1.7976931348623157e308};
// Whether x is a number a road can hold (finite, at most ROAD_NUMBER_MAX in size).
bool roadNumberFits(double x);
// Whether x is finite and within the range.
bool roadNumberIn(double x, const tRoadNumberRange &range);
// The road reads its numbers in the grammar every reader of the program shares: a text as one
// number or one whole number by the parameter access layer's iTextNumber and iTextWhole, a word
// of several by iWordNumber and iWordWhole (core/rt/InfoUtils.h). NaN and infinity spelt out
// are numbers there: the range decides about them.
// The whole text as one whole number within the int range (iTextWhole: "0x1F" hexadecimal, a
// leading 0 octal, "40.0" 40), the form of the road's ids, counts and codes: true when read into
// *x, false (*x untouched) for NULL, an empty text or none ("1.5", "12abc", 2^31).
bool roadIntParse(const char *text, int *x);

// ---- swaps ----

void roadInterchangeInt(int *a, int *b);
double roadInterchangeDbl(double *a, double *b); // returns the value a held
void roadInterchangeDbl2D(double a[2], double b[2]);
void roadInterchangeDbl3D(double a[3], double b[3]);
void roadInterchangeStr(char **a, char **b);
void *roadInterchangePtr(void **a, void **b); // returns the pointer a held

// The longitudinal reference that measures the same place on the reversed carrier: 0 ↔ 1,
// 2 ↔ 3; −1 for any other value.
int roadReverseLonRef(int ref);

// ---- 2D line operations ----

// Crossing of the lines p1 + k·d1 and p2 + m·d2: 0 with params = (k, m) and the point; for
// lines that coincide 1 with the midpoint of p1 and p2; −1 for distinct parallel lines.
int roadCalc2DLineISP(const double p1[2], const double d1[2], const double p2[2],
                      const double d2[2], double params[2], double point[2]);
// Whether the segments p … p + d1 and q … q + d2 cross (params: both segment parameters);
// 0 for parallel directions.
int roadCheckVectorIntersection(const double p[2], const double d1[2], const double q[2],
                                const double d2[2], double params[2]);
// Signed angle from a to b [rad], −π … π, positive counter-clockwise; both vectors come back
// as unit vectors.
double roadGetVectorAngle(double a[2], double b[2]);
// Signed distance of the point from the line linePoint + u·d in units of |d| (positive to the
// left of d): 0; for a direction shorter than about 3e-3: 2, 3 or 4 (out not written).
int roadGetXYDistToLine(const double point[2], const double linePoint[2], const double d[2],
                        double *out);

// ---- least squares ----

// Solves the m × n system A·x = b (A row after row) in the least-squares sense by Gauss-Seidel
// sweeps with relaxation omega on the normal equations, from the start values in x. Returns
// the residual sum of squares, or −1 for a vanishing diagonal (or memory exhausted).
double linSolveSOR(int m, int n, const double *A, const double *b, double *x, double omega);
// The same from x = (mean of b, 0, …, 0).
double linSolveSORWithNoGuess(int m, int n, const double *A, const double *b, double *x,
                              double omega);

// ---- strings ----

// Re-entrant tokeniser: string null continues at *save; at the end *save becomes null and the
// result is null. The delimiter after a token is overwritten with a NUL.
char *road_strtok_r(char *string, const char *delimiters, char **save);
// strspn, 0 for a null or empty string.
int road_strspn(const char *string, const char *characters);
