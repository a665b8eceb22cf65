// Data sets of the tire library: the model parameter record (tModelPar), the characteristics set
// (tTireMeas) with its grid splines (tFSpline) or thin-plate splines (tTpSpline), the line and
// field readers of the tire data files with their line lists and tables, the measurement files
// and their force records, the evaluation of both kinds of set with their range checks, and the
// grid tire built from a measured set with its file writer. Reading runs in the test-run start
// thread, one file after the other; the evaluations only read a set and may run on several
// threads at once.
#pragma once

#include <cstdint>
#include <cstdio>

// ---- grid splines ----

// A cubic tensor-product spline over a rectilinear grid of ndim (1..11) dimensions. Before
// generation, position D of a node's block holds the mixed derivative of pattern D (bit d-1-k for
// dimension k); after it, the block of every cell's lower corner holds the cell polynomial's
// 4^d power coefficients sum c[p] prod t_k^p_k (digit p_k of dimension k at 4^(d-1-k)).
struct tFSpline {
    int ndim;         // number of dimensions d
    int ncoef;        // values per node block, 4^d
    int nnodes;       // number of nodes
    int *gridsize;    // nodes per dimension (at least 3)
    int *node_stride; // node index strides (1 for the last dimension)
    int *coef_stride; // strides inside a block: 4^(d-1-k)
    double **axis;    // node coordinates per dimension, strictly increasing
    float **coef;     // per node its block of 4^d values (one allocation behind coef[0])
};

// The cell and local offsets of one point, shared by the splines over one grid (1..3 dims).
struct tFSplinePoint {
    int node;   // node of the cell's lower corner
    float t[3]; // offsets from that node per dimension
};

// Callback of ForAllDimsRecursive: (ndim - 1, ndim, index, limit, ctx, grid).
typedef void (*tFSplineVisit)(int last, int ndim, int *index, const int *limit, void *ctx,
                              tFSpline *grid);

// A new spline with gridsize copied, strides computed, axes and blocks zero; NULL for ndim
// outside 1..11, a dimension of fewer than 3 nodes, more than 2^25 coefficients, or no memory.
tFSpline *InitFSpline(int ndim, const int *gridsize);
// Generates every block from the axes and the node values at block position 0 (bikub). 0.
int GenTp2FSpline(tFSpline *spline);
// Copies the axes and the values (node order, last dimension fastest) in, then generates. 0.
int GenFSpline(double *const *axes, const double *values, tFSpline *spline);
// The value at point (ndim coordinates); below the grid the first cell extends, above it the
// last node's value and derivatives.
double GetFSpline(const double *point, const tFSpline *spline);
// The same in two steps, for several splines over one grid (of 1..3 dims) at one point.
void GetFSplinePoint(const double *point, const tFSpline *spline, tFSplinePoint *p);
double GetFSplineAt(const tFSplinePoint *p, const tFSpline *spline);
void EndFSpline(tFSpline *spline);

// Generation stages over the spline's arrays (end slopes, interior slopes, cells); problems are
// printed on standard output and leave the slopes concerned as they were. 0.
int bikub(tFSpline *spline);
// The last stage alone: every cell block from the values and derivatives at the binary
// positions of its corner nodes (cubic Hermite cells in power form).
void bikub_cells(tFSpline *spline);
// Tridiagonal solve in place without pivoting (lower[0] and upper[n-1] unused): 0; 1 for n < 2
// or a missing array; 2 for a pivot below 2^-52. reuse != 0: lower and diag hold the factors.
int trdiag(int n, double *lower, double *diag, double *upper, double *rhs, int reuse);
// Sets index[first..ndim-1] to every tuple below limit (last dimension fastest) and calls fn.
void ForAllDimsRecursive(int first, int ndim, int *index, const int *limit, tFSplineVisit fn,
                         void *ctx, tFSpline *grid);
int InAllDims_DirectAccess(int ndim, const int *stride, const int *index); // sum stride index
// The same sum with index[k] replaced by value.
int get_mat_index(int value, int k, const int *index, int ndim, const int *stride);

// ---- thin-plate splines ----

// A radial-basis approximant in ndim (1..9) scattered variables with a polynomial part of total
// degree below order: s(x) = sum a_t p_t(x^) + sum lambda_j phi(|x^ - x^_j|^2), phi(s) =
// s^(order-1) ln s, over normalised coordinates x^_k = (x_k - x_mid) scale / x_half.
struct tTpSpline {
    int ndim;       // number of variables d
    int npoints;    // number of data points n
    int order;      // order M (fits take 2, 3, 4)
    int npoly;      // polynomial terms q
    int *offset;    // start of coordinate k in points: k n
    double *points; // normalised data points, coordinate-major (k n + j)
    double *coef;   // n kernel weights, then q polynomial coefficients
    double *x_min;  // smallest raw value per coordinate
    double *x_max;  // largest raw value per coordinate
    double *x_mid;  // (x_min + x_max) / 2
    double *x_half; // (x_max - x_min) / 2
    double *scale;  // weight of each coordinate
};

enum {
    TpSpline_Ok = 0,       // fitted
    TpSpline_Singular = 1, // matrix singular to working precision
    TpSpline_Weight = 2,   // a weight <= 0 with rho != 0
    TpSpline_Order = 3,    // order not 2..4, or no memory
    TpSpline_Flat = 4      // a coordinate in which every point has the same value
};

// A new spline with its arrays allocated; NULL for ndim outside 1..9, npoints < 1, order < 1 or
// no memory.
tTpSpline *InitTpSpline(int ndim, int npoints, int order);
// Fits the spline through (x coordinate-major, f) with smoothing rho, weights w and scales: one of
// the TpSpline_ codes. The coefficients change only on success.
int GenTpSpline(const double *x, const double *f, double rho, const double *w,
                const double *scale, tTpSpline *spline);
double GetTpSpline(const double *point, const tTpSpline *spline); // at raw coordinates
void EndTpSpline(tTpSpline *spline);
int tpNumPoly(int ndim, int order); // polynomial terms of total degree below order

// Packed symmetric solver (LINPACK's DSPFA, DSPSL, DSPCO), arrays addressed from 1 as there:
// ap the upper triangle column by column, kpvt the pivots. sspfa: INFO (0, or a zero pivot
// block); sspco: 0, or 1 when its work vector cannot be allocated, rcond the reciprocal condition
// estimate in the 1-norm; sspsl solves in place.
int sspfa(double *ap, int n, int *kpvt);
extern int sspfaDefer; // 1x1 pivot steps whose updates sspfa applies together (0: one by one)
int sspco(double *ap, int n, int *kpvt, double *rcond);
void sspsl(const double *ap, int n, const int *kpvt, double *b);

// Block list of the fits' working memory.
struct tTireVmBlock;
struct tTireVmList {
    int mark;             // 410 for a list made by tire_vminit
    int failed;           // an allocation failed
    tTireVmBlock *blocks; // most recent first
};
tTireVmList *tire_vminit(void);
// One zero-filled block: kind 0 n doubles, 1 n elements of m bytes, 2 (3) an n x m matrix of
// doubles (ints) as row vectors, 4 an n x m matrix of 4x4 doubles, 5 a lower triangle of n rows
// of such elements, 6 an n x m matrix of pointers to 3 doubles. NULL on failure.
void *tire_vmalloc(tTireVmList *list, int kind, long n, long m);
int tire_vmcomplete(const tTireVmList *list); // non-zero while no allocation failed
void tire_vmfree(tTireVmList *list);

// ---- model parameters ----

struct tCom;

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
// NOMDIAME, RIMDIAM and KROLRAD. An empty list changes nothing.
void CalcModel(const tCom *lines, tModelPar *model);
// The cross-section contour from the lines of a "modelparameters2d" section.
void CalcModel2D(const tCom *lines, tModelPar *model);
// Writes the record as a "modelparameters" section (and "modelparameters2d" with a contour).
void PrintModel(FILE *stream, const tModelPar *model);
void FreeModel(tModelPar *model);

// ---- line lists and tables of the readers ----

struct tCom {
    int32_t count;    // lines stored
    int32_t capacity; // slots allocated
    char **lines;     // owned copies
};

struct tChan {
    int32_t count;    // channels stored
    int32_t capacity; // entries prepared
    char **names;     // 16-byte names, at most 10 characters (owned)
    double *unit;     // unit factor to SI
    double *factor;   // factor of the channel
    double *bo;       // offset added before the factor
    double *co;       // offset added after the factor
};

struct tData {
    int32_t rows;     // rows stored
    int32_t columns;  // words per row; -1 not yet known
    int32_t capacity; // cells allocated
    char **cells;     // cell (r, c) at r columns + c (owned)
};

tCom *InitCom(void);
char *StoreCom(const char *line, int length, tCom *list); // the stored copy
void FreeCom(tCom *list);
void PrintCom(const tCom *list);
void FPrintCom(FILE *stream, const tCom *list);
tChan *InitChan(void);
void StoreChan(const char *line, int length, tChan *table);
void FreeChan(tChan *table);
void PrintChan(const tChan *table);
void FPrintChan(FILE *stream, const tChan *table);
tData *InitData(void);
void StoreData(const char *line, int length, tData *table);
void FreeData(tData *table);
void PrintData(const tData *table);

// ---- characteristics set ----

enum { TireChar_Fx = 0, TireChar_Fy = 1, TireChar_Mz = 2, TireChar_Mx = 3 };
enum { TireMeas_Measured = 1, TireMeas_Grid = 2 };

struct tTireMeas {
    tModelPar *model;    // model parameters (owned)
    int32_t thirdKind;   // > 0 additional parameter; 0 inclination; -1 none (measured sets)
    int32_t nPoints[4];  // Fx, Fy, Mz, Mx: number of points (grid points of a grid set)
    int32_t nInputs[4];  // inputs of each characteristic's spline (2 or 3)
    double lower[4][3];  // per characteristic: lowest wheel load, slip, third input
    double upper[4][3];  // highest values
    int32_t sourceKind;  // TireMeas_Measured or TireMeas_Grid
    tTpSpline *tps[4];   // thin-plate splines of a measured set (owned; absent ones NULL)
    tFSpline *grid[4];   // grid splines Fx, Fy, Mz, Mx (owned; absent ones NULL)
    double fzTab[10];    // friction table: wheel loads [N]
    double muPosTab[10]; // peak lateral friction for positive slip angles
    double muPosSlope[9];
    double muNegTab[10]; // ... for negative slip angles
    double muNegSlope[9];
};

// Reads a grid tire file (model parameters, a longitudinal and a lateral grid block), or a
// measurement collection as a measured set (source kind 1); NULL after a fatal message.
tTireMeas *JTReadGridFSTire(const char *fileName);
// Evaluates a grid set at the inputs (clamped to their ranges): Fx, Fy, Mz, Mx. With msgOn the
// inputs out of range are reported (at most once per 10 s per characteristic) and the timers
// advance by dt. 0.
int JTCalcFSTire(const tTireMeas *meas, int tireNo, int msgOn, double dt, int32_t codes[4],
                 double timers[4], double slip, double alpha, double third, double fz,
                 double *fx, double *fy, double *mz, double *mx);
// The same for a measured set (thin-plate splines), deriving a missing Fx or Fy from the other.
int JTCalcTpSTire(const tTireMeas *meas, int tireNo, int msgOn, double dt, int32_t codes[4],
                  double timers[4], double slip, double alpha, double third, double fz,
                  double *fx, double *fy, double *mz, double *mx);
// Clamps (slip, third, load) into the ranges of characteristic c: point = (load, slip, third),
// codes[c] = the last input out of range (+-1 load, +-2 slip, +-3 third), 0 when inside.
void JTCheckInputTire(int c, const tTireMeas *meas, int32_t codes[4], double slip, double third,
                      double fz, double point[3]);
void JTSendOoRErrorMessage(int c, const tTireMeas *meas, int tireNo, int32_t codes[4],
                           double timers[4], const double point[3], const char *name);

// ---- measured sets ----

// Measured points of one tire force: per point slip, inclination (or additional parameter),
// load, force and torques, each array with its count and running extremes (SI units).
struct ForceMeasData {
    int kind;      // 2 (the only kind made)
    int frame;     // axis system of the forces: 0 none given, 1 C, 2 H, 3 W
    int nAlloc;    // length of each array: points + 1
    int inclKind;  // -1 no inclination channel yet, 0 inclination angle, 1 additional parameter
    int nSlip, nInclangl, nLoad, nForce, nZtorque, nXtorque;
    double slipMin, inclanglMin, loadMin, forceMin, ZtorqueMin, XtorqueMin;
    double slipMax, inclanglMax, loadMax, forceMax, ZtorqueMax, XtorqueMax;
    double *slip, *inclangl, *load, *force, *Ztorque, *Xtorque; // owned
    int nMeasured;       // points read from measurement files (before the augmentation)
    char srcFile[256];   // file and line named in the messages about this record's fit
    int srcLine;
};

// Numbers of one data block, point after point, in SI units.
struct MeasurValues {
    int nPoints;    // points stored
    int perPoint;   // values per point (channels); -1 unknown
    int capacity;   // length of values
    int perLine;    // values of one line
    double *values; // point p, channel k at p perPoint + k (owned)
};

ForceMeasData *InitTireData(void);
void FreeTireData(ForceMeasData *record);
void PrintTireData(const ForceMeasData *xrecord, const ForceMeasData *yrecord);
MeasurValues *InitMeasurData(void);
void PrintMeasurData(const MeasurValues *values);
void FreeMeasurData(MeasurValues *values);

// Reads the measurement files of one row of the file table into the records: 0; -1 after a
// fatal message (a file that cannot be opened or is not a sound measurement file). A relative
// file name is looked for beside baseFile (the file naming it; NULL: none) first.
// A file read once in a collection is not read again (named twice, or by another name of the
// same file): its points would come twice, so that a short collection naming one file many
// times would hold far more points than its bytes, and the fit's work grows with their cube.
int messin(const tModelPar *model, tChan *channels, int convert, int row, const tData *files,
           ForceMeasData *xforce, ForceMeasData *yforce, const char *baseFile);
// Forgets the files messin has read: called before the rows of a collection are read.
void messinForget(void);
// Stores one point of a data block whose first value is in line (of length characters), in SI
// units by the channel table: the new point count; -1 (fatal message) for a value that is no
// number or a row short of values.
int StoreMeasurData(FILE *file, char *line, int length, MeasurValues *values, const tChan *channels);
// Reads one open measurement file (its name for the messages): 0; -1 after a fatal message.
int MessFileIn(const tModelPar *model, FILE *file, const char *fileName, char *kindText,
               int convert, ForceMeasData *xforce, ForceMeasData *yforce);
// Appends one finished block: 0; -1 (fatal message) for channels without a force channel.
int ExtractTireData(char *kindText, const tChan *channels, const MeasurValues *values,
                    ForceMeasData *xforce, ForceMeasData *yforce);

// Adds zero-load points and points interpolated near slip and inclination +-1 deg.
void AddTireData(ForceMeasData *record);
// Lateral points from first on, from axis system H or W into C.
void TireData2C(const tModelPar *model, ForceMeasData *record, int first);
void TireData2H(ForceMeasData *record); // all points from C into H
void TireData2W(ForceMeasData *record); // all points from C into W
// Slips and torques corrected for the curvature of the measuring surface.
void CurvTrsfCorr(const tModelPar *model, ForceMeasData *record);

// A measured set from a measurement collection file (or a measurement file); NULL after a
// fatal message. The caller sets the source kind.
tTireMeas *GetMeas(const char *fileName, const char *channelName, int convert);
// Releases a set's thin-plate splines and the reader's module-wide line lists.
void EndMeas(tTireMeas *meas);
// The thin-plate fit of characteristic 1 Fx, 2 Fy, 3 Mz, 4 Mx; NULL when it has no values or
// every fit failed (fatal message, naming the record's source).
tTpSpline *messapprox(int characteristic, const tModelPar *model, const ForceMeasData *record);
// Largest |spline - value| over the points (coordinate-major like the spline's), -1 without.
double check_spline(const double *points, const double *values, const tTpSpline *spline);

// ---- grid tire from a measured set ----

// Samples the measured set's characteristics on grids of counts[3] nodes (load, slip, third):
// axes and node values; no coefficients. 0; -1 when neither Fx nor Fy is present, a grid
// cannot be made, or a node value lies beyond what a grid file holds (3e38: a fatal message).
int JTMakeGridTire(tTireMeas *meas, const int counts[3]);
// Writes the set's grid splines as grid blocks: the result of the last character output.
int JTStoreGridTire(FILE *stream, const tTireMeas *meas);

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
// Reports a wrong model or version of a MODELREF line; reading goes on.
void checkmodelref(const char *line);
const char *getmodelref(void); // the line the grid writer writes (a static buffer)

// ---- reader internals shared by the files of the library ----

// A tire data file being read: GetLine with the number of the physical line last read.
struct tTireFileReader {
    FILE *file;
    const char *name; // for the messages
    int lineNo;       // physical line of the text in line
    int atStart;      // the next read begins a physical line
    char line[1024];
    int len;          // length of the line, 0 at the end
};
// The next significant line of the reader (GetLine's rules): its length, 0 at the end.
int tireReadLine(tTireFileReader *r);
// Columns from..to (1-based) of line into dst (to - from + 2 bytes), empty beyond the line.
void tireField(char *dst, const char *line, int from, int to);
// A word that is a finite number as a whole: true and *v; false for an empty word, a number
// with a tail ("1x", "1,5") or one that is not finite.
bool tireNumberWord(const char *w, double *v);
// Single precision of a value, finite values beyond its range saturated (a plain conversion of
// those is undefined).
inline float tireToFloat(double v)
{
    return v > 3.4028234663852886e38 ? 3.4028234663852886e38f
           : v < -3.4028234663852886e38 ? -3.4028234663852886e38f
                                        : (float)v;
}
// An int of a number read from a file: cut towards 0, limited to the int range, 0 for NaN.
inline int tireToInt(double v)
{
    return v >= 2147483647.0 ? 2147483647 : v <= -2147483648.0 ? (-2147483647 - 1) : v == v ? (int)v : 0;
}
// The characteristic's name in messages: "longitudinal force", "lateral force", ...
const char *tireCharName(int c);
