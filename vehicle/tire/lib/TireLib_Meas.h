// Data sets of the tire library: the model parameter record (tModelPar), the characteristics set
// (tTireMeas) of a grid tire file with its grid splines (tFSpline), the line and field readers of
// the tire data files, and the evaluation of a grid set with its range checks. Reading runs in
// the test-run start thread; the evaluation only reads a set and may run on several threads.
#pragma once

#include <cstdint>
#include <cstdio>

// ---- grid splines ----

// A cubic tensor-product spline over a rectilinear grid of ndim (1..3) dimensions: per node the
// value and the 2^ndim - 1 mixed first derivatives (the last dimension runs fastest).
struct tFSpline {
    int ndim;         // number of dimensions d
    int nderiv;       // values per node, 2^d
    int nnodes;       // number of nodes
    int *gridsize;    // nodes per dimension
    int *node_stride; // node index strides (1 for the last dimension)
    double **axis;    // node coordinates per dimension, strictly increasing
    float *coef;      // nnodes x nderiv: value (position 0) and derivatives per node
    double *invStep;  // per dimension 1 / spacing of an equidistant axis, 0 otherwise (set by
                      // GenTp2FSpline)
};

// The cell and the Hermite weights of one point, shared by the splines of one grid.
struct tFSplinePoint {
    int base;          // node at the cell's lower corner
    double B[3][2][2]; // per dimension: [corner][value 0 / derivative 1]
};

// A new spline with gridsize copied, axes and values zero; NULL for ndim outside 1..3, a
// dimension below 2 nodes, or out of memory.
tFSpline *InitFSpline(int ndim, const int *gridsize);
// The derivatives from the node values the caller put at position 0 and the axes: end slopes
// from a one-sided difference moved halfway to the three-point end derivative, interior slopes
// of the clamped cubic spline. 0; -1 when an axis does not increase.
int GenTp2FSpline(tFSpline *spline);
// The value at point (ndim coordinates inside the grid; outside it the end cells extend).
double GetFSpline(const double *point, const tFSpline *spline);
// The same in two steps, for several splines over one grid at one point.
void GetFSplinePoint(const double *point, const tFSpline *spline, tFSplinePoint *p);
double GetFSplineAt(const tFSplinePoint *p, const tFSpline *spline);
void EndFSpline(tFSpline *spline);

// ---- model parameters ----

struct tModelPar {
    int32_t ctsOn;          // JTCTSCYN: curvature correction on
    double CURVTRSF;        // curvature of the correction [1/m]
    double ZETRTO;          // maximal wheel load after ETRTO [N]
    double CTSCOSFY, CTSCALFY, CTSCARFY; // curvature correction coefficients of Fy
    double CTSCOSMZ, CTSCALMZ, CTSCARMZ; // ... of Mz
    double OVALLDIA;        // overall diameter [m]
    double KROLRAD;         // rolling radius [m]
    double NOMWIDTH;        // width [m]
    double ASPRATIO;        // aspect ratio [-]
    double JTFYVMY;         // Fy friction coefficient
    double JTFXAVMY;        // Fx friction coefficient, driving
    double JTFXDVMY;        // friction coefficient, decelerating
    double JTMZVMY;         // Mz friction coefficient
    double JTVS;            // vertical stiffness [N/m]
    double JTVD;            // vertical damping [N s/m]
    double JTRLLO;          // longitudinal relaxation length [m]
    double JTRLLA;          // lateral relaxation length [m]
    double JTSSCLO;         // longitudinal slip coefficient at standstill
    double JTSSCLA;         // lateral slip coefficient at standstill
    double JTRORETL;        // rolling resistance: torque / load [m]
    double JTTIROMY;        // tire/road reference friction, at least 1e-5
    double JTLFYTZ;         // lever of an additional Mz = l Fy [m]
    double loadFac[5];      // JTLDCL, JTLDCS, JTLDCTZ, JTLDCTX at 1..4 (slot 0 unused)
    double slipFac[5];      // JTSPCL, JTSPCS, JTSPCTZ, JTSPCTX
    double inclFac[5];      // JTIACL, JTIACS, JTIACTZ, JTIACTX
    char *JTFITFIL;         // name of the generated grid file (owned)
    double NOMDIAME;        // nominal diameter [m]
    double RIMDIAM;         // rim diameter [m]
    double RIMWIDTH;        // rim width [m]
    double INFLPRES;        // inflation pressure [Pa]
    double INTYTEMP;        // internal air temperature [K]
    double AMBITEMP;        // ambient temperature [K]
    char *IDENTITY;         // tyre identity (owned)
    char *PARTNUM;          // part number (owned)
    int32_t nContour;       // JTCRSCYZ: cross-section contour points; 0 none
    double radiusRatio;     // KROLRAD / (OVALLDIA / 2), set with the contour
    double *contourY;       // lateral distance of each point [m] (owned)
    double *contourZ;       // height against the wheel centre, negative [m] (owned)
    double *contourAngle;   // slope angle at each point, ascending from 0 [rad] (owned)
    double ellipseW;        // half width of an elliptic contour [m]
    double ellipseH;        // height of an elliptic contour [m]
};

extern double rho_input; // smoothing value of the last file's JTSRHO

// A record with the defaults; JTFITFIL = fileName + ".jt". NULL when out of memory.
tModelPar *InitModel(const char *fileName);
// Applies parameter lines (key 1-8, unit 41-50, value 51-60, factor 61-70), then completes
// NOMDIAME, RIMDIAM and KROLRAD. nLines 0 changes nothing.
void CalcModel(char *const *lines, int nLines, tModelPar *model);
// The cross-section contour from the lines of a "modelparameters2d" section.
void CalcModel2D(char *const *lines, int nLines, tModelPar *model);
void FreeModel(tModelPar *model);

// ---- characteristics set ----

enum { TireChar_Fx = 0, TireChar_Fy = 1, TireChar_Mz = 2, TireChar_Mx = 3 };
enum { TireMeas_Measured = 1, TireMeas_Grid = 2 };

struct tTireMeas {
    tModelPar *model;    // model parameters (owned)
    int32_t thirdKind;   // > 0: the third input is an additional parameter; 0 inclination
    int32_t nPoints[4];  // Fx, Fy, Mz, Mx: number of points (grid points of a grid set)
    int32_t nInputs[4];  // inputs of each characteristic's spline (2 or 3)
    double lower[4][3];  // per characteristic: lowest wheel load, slip, third input
    double upper[4][3];  // highest values
    int32_t sourceKind;  // TireMeas_Measured or TireMeas_Grid
    void *tps[4];        // thin-plate splines of a measured set (not read here: empty)
    tFSpline *grid[4];   // grid splines Fx, Fy, Mz, Mx (owned; absent ones NULL)
    double fzTab[10];    // friction table: wheel loads [N]
    double muPosTab[10]; // peak lateral friction for positive slip angles
    double muPosSlope[9];
    double muNegTab[10]; // ... for negative slip angles
    double muNegSlope[9];
};

// Reads a grid tire file (model parameters, a longitudinal and a lateral grid block); NULL when
// it cannot be opened, a block has no channel, or it is no grid tire file.
tTireMeas *JTReadGridFSTire(const char *fileName);
// Evaluates a grid set at the inputs (clamped to their ranges): Fx, Fy, Mz, Mx. With msgOn the
// inputs out of range are reported (at most once per 10 s per characteristic) and the timers
// advance by dt. 0.
int JTCalcFSTire(const tTireMeas *meas, int tireNo, int msgOn, double dt, int32_t codes[4],
                 double timers[4], double slip, double alpha, double third, double fz,
                 double *fx, double *fy, double *mz, double *mx);
// Clamps (slip, third, load) into the ranges of characteristic c: point = (load, slip, third),
// codes[c] = the last input out of range (+-1 load, +-2 slip, +-3 third), 0 when inside.
void JTCheckInputTire(int c, const tTireMeas *meas, int32_t codes[4], double slip, double third,
                      double fz, double point[3]);
void JTSendOoRErrorMessage(int c, const tTireMeas *meas, int tireNo, int32_t codes[4],
                           double timers[4], const double point[3], const char *name);

// ---- tire data file primitives ----

// The next significant line into buffer (size bytes): trailing blanks and line ends removed,
// empty and comment lines ("$" or "!" in column 1) skipped. Its length; 0 at the end of the file
// (a last line without line end included) or after a tab (then RADOVOD_ErrInd = 101).
int GetLine(char *buffer, int size, FILE *file);
int GetKeyword(const char *text); // section code 0..15 of the text after "**"
// The first width characters of text without surrounding blanks into destination (width + 1
// bytes); returns the end position of the field.
int GetWord(char *destination, const char *text, int width);
// Skips blanks within the first length characters and copies up to the next blank: the position
// just after the word, 0 for an empty range.
int GetNextWord(char *destination, const char *text, int length);
double unit2si(const char *unit);                                   // factor to SI
double GetValue(const char *unit, const char *value, const char *factor); // SI value
