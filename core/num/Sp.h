// Cubic splines: natural cubic splines over one axis and bicubic tensor-product splines over a
// rectangular grid, scalar or vector-valued, each in a float (_f) and a double (_d) member.
// Built once from points or a mapping data table; evaluated every cycle by one locate per axis
// and a Horner scheme, without allocation. Binary images store and restore them.
#pragma once

#include <cstdio>

struct tMData;
struct tSpline_f;
struct tSpline_d;
struct tSpline2D_f;
struct tSpline2D_d;

// Form arguments: 0 breakpoints, 1 equidistant.
#define SP_FORM_BREAKPOINTS 0
#define SP_FORM_AEQUI       1

// Locator: (spline, axis value) => segment index, *t the parameter in the segment (0..1 over a
// segment in equidistant form, axis units from the segment start in breakpoint form).
typedef int (*tSpLocate_f)(const tSpline_f *s, double x, double *t);
typedef int (*tSpLocate_d)(const tSpline_d *s, double x, double *t);
typedef int (*tSp2DLocate_f)(const tSpline2D_f *s, double x, double *t);
typedef int (*tSp2DLocate_d)(const tSpline2D_d *s, double x, double *t);

// Cell of a one-axis spline: value ((c3 t + c2) t + c1) t + c0, c[] = {c3, c2, c1, c0}.
struct tSpCell_f {
    float c[4];
};
struct tSpCell_d {
    double c[4];
};

// Cell of a two-axis spline: four groups g of (c3, c2, c1, c0); group g is the polynomial in t1
// of the coefficient of t2^(3-g): with A_g its value, z = ((A_0 t2 + A_1) t2 + A_2) t2 + A_3.
struct tSpCell2D_f {
    float c[16];
};
struct tSpCell2D_d {
    double c[16];
};

// One-axis spline. Component k of segment i is Coeff[i * nz + k]. Model code reads these
// fields directly; their order and meaning are part of the interface.
struct tSpline_f {
    int Tag;            // 1
    int nSeg;           // segments: points - 1 (1 for a one-point spline)
    int nz;             // vector size (1 for a scalar spline)
    double xMin;        // first axis value
    double xMax;        // last axis value
    double InvStep;     // equidistant: segments per axis unit; 0 in breakpoint form
    int nCell;          // nSeg * nz
    float *Breakpoints; // breakpoint form: the axis values; null in equidistant form
    tSpCell_f *Coeff;   // nCell cells
    tSpLocate_f Locate; // equidistant or breakpoint locator
    // The channels as construction found them (a record built by hand has none: Var null, and
    // every channel counts as varying): Var the nz channel indices, the nVar whose cells vary
    // first, then those constant over the whole axis (every coefficient but the constant term
    // +0, the constant term the same in every cell), whose value at any parameter t >= +0 of a
    // cell is Value[k], bit for bit, and whose slope is +0.
    int nVar;
    int *Var;
    double *Value; // nz values, those of the varying channels 0
};

struct tSpline_d {
    int Tag;             // 1
    int nSeg;            // segments: points - 1 (1 for a one-point spline)
    int nz;              // vector size (1 for a scalar spline)
    double xMin;         // first axis value
    double xMax;         // last axis value
    double InvStep;      // equidistant: segments per axis unit; 0 in breakpoint form
    int nCell;           // nSeg * nz
    double *Breakpoints; // breakpoint form: the axis values; null in equidistant form
    tSpCell_d *Coeff;    // nCell cells
    tSpLocate_d Locate;  // equidistant or breakpoint locator
};

// Two-axis spline. Component k of segment (i1, i2) is Coeff[(i2 * nSeg1 + i1) * nz + k].
struct tSpline2D_f {
    int Tag;               // 1
    int nSeg1;             // segments along x1
    int nSeg2;             // segments along x2
    int nz;                // vector size
    double x1Min;          // first value of x1
    double x1Max;          // last value of x1
    double x2Min;          // first value of x2
    double x2Max;          // last value of x2
    double x1InvStep;      // segments per unit of x1 when equidistant, else 0
    double x2InvStep;      // same for x2
    int nCell;             // nSeg1 * nSeg2 * nz
    float *x1Breakpoints;  // x1 values in breakpoint form, else null
    float *x2Breakpoints;  // x2 values in breakpoint form, else null
    tSpCell2D_f *Coeff;    // nCell cells
    tSp2DLocate_f Locate1; // locator of x1
    tSp2DLocate_f Locate2; // locator of x2
    // The channels as construction found them, as in tSpline_f: Var null, or the nVar varying
    // channels first, then those constant over the whole grid with their value Value[k] at any
    // parameters t, u >= +0 of a cell and slopes +0.
    int nVar;
    int *Var;
    double *Value;
};

struct tSpline2D_d {
    int Tag;               // 1
    int nSeg1;             // segments along x1
    int nSeg2;             // segments along x2
    int nz;                // vector size
    double x1Min;          // first value of x1
    double x1Max;          // last value of x1
    double x2Min;          // first value of x2
    double x2Max;          // last value of x2
    double x1InvStep;      // segments per unit of x1 when equidistant, else 0
    double x2InvStep;      // same for x2
    int nCell;             // nSeg1 * nSeg2 * nz
    double *x1Breakpoints; // x1 values in breakpoint form, else null
    double *x2Breakpoints; // x2 values in breakpoint form, else null
    tSpCell2D_d *Coeff;    // nCell cells
    tSp2DLocate_d Locate1; // locator of x1
    tSp2DLocate_d Locate2; // locator of x2
};

// ---- locators ----

int SpGetCoeffx1DeltaConst_f(const tSpline_f *s, double x, double *t);
int SpGetCoeffx1DeltaConst_d(const tSpline_d *s, double x, double *t);
int SpGetCoeffx1_f(const tSpline_f *s, double x, double *t);
int SpGetCoeffx1_d(const tSpline_d *s, double x, double *t);
int Sp2DGetCoeffx1DeltaConst_f(const tSpline2D_f *s, double x, double *t);
int Sp2DGetCoeffx2DeltaConst_f(const tSpline2D_f *s, double x, double *t);
int Sp2DGetCoeffx1DeltaConst_d(const tSpline2D_d *s, double x, double *t);
int Sp2DGetCoeffx2DeltaConst_d(const tSpline2D_d *s, double x, double *t);
int Sp2DGetCoeffx1_f(const tSpline2D_f *s, double x, double *t);
int Sp2DGetCoeffx2_f(const tSpline2D_f *s, double x, double *t);
int Sp2DGetCoeffx1_d(const tSpline2D_d *s, double x, double *t);
int Sp2DGetCoeffx2_d(const tSpline2D_d *s, double x, double *t);

// ---- records and construction (null on invalid input; nothing logged) ----

// Array of n zeroed records with Tag 1 (null for n <= 0), for the owner or an image to fill.
tSpline_f *SpNew_f(int n);
tSpline_d *SpNew_d(int n);
tSpline2D_f *Sp2DNew_f(int n);
tSpline2D_d *Sp2DNew_d(int n);
void SpDelete_f(tSpline_f *s); // null is ignored
void SpDelete_d(tSpline_d *s);
void Sp2DDelete_f(tSpline2D_f *s);
void Sp2DDelete_d(tSpline2D_d *s);

// Natural cubic spline through n points (x must not fall); fewer than 3 points force the
// equidistant form.
tSpline_f *SpInit_f(const float *x, const float *y, int n, int form);
tSpline_d *SpInit_d(const double *x, const double *y, int n, int form);
// Vector spline: y holds n points of nz values each (value k of point j at j * nz + k).
tSpline_f *SpVInit_f(const float *x, int n, const float *y, int nz, int form);
tSpline_d *SpVInit_d(const double *x, int n, const double *y, int nz, int form);
// Over axis x1 of a table (strictly rising): scalar for nz = 1, vector for nz >= 2.
tSpline_f *SpInitMD_f(const tMData *table, int form);
tSpline_d *SpInitMD_d(const tMData *table, int form);
// Equidistant spline of n points resampled from the breakpoint-form spline of a table.
tSpline_f *SpCreateAequi_f(const tMData *table, int n);
tSpline_d *SpCreateAequi_d(const tMData *table, int n);

// Bicubic spline: z[i1 + N1 * i2] (vector: z[k + nz * (i1 + N1 * i2)]), N1, N2 >= 2.
tSpline2D_f *Sp2DInit_f(const float *x1, int N1, const float *x2, int N2, const float *z, int form1,
                        int form2);
tSpline2D_d *Sp2DInit_d(const double *x1, int N1, const double *x2, int N2, const double *z,
                        int form1, int form2);
tSpline2D_f *SpV2DInit_f(const float *x1, int N1, const float *x2, int N2, const float *z, int nz,
                         int form1, int form2);
tSpline2D_d *SpV2DInit_d(const double *x1, int N1, const double *x2, int N2, const double *z,
                         int nz, int form1, int form2);
tSpline2D_f *Sp2DInitMD_f(const tMData *table, int form1, int form2);
tSpline2D_d *Sp2DInitMD_d(const tMData *table, int form1, int form2);
tSpline2D_f *Sp2DCreateAequi_f(const tMData *table, int N1, int N2);
tSpline2D_d *Sp2DCreateAequi_d(const tMData *table, int N1, int N2);

// Tridiagonal system of n unknowns: row j couples to j - 1 through sub[j - 1] and to j + 1
// through super[j]. A zero pivot gives the all-zero solution.
void tridag(const double *sub, const double *diag, const double *super, const double *rhs,
            double *out, int n);

// ---- evaluation (every cycle: no allocation, no checks; end polynomials continue outside) ----

double SpEval_f(const tSpline_f *s, double x);
double SpEval_d(const tSpline_d *s, double x);
void SpVEval_f(const tSpline_f *s, double x, double *out); // out holds nz values
void SpVEval_d(const tSpline_d *s, double x, double *out);
double Sp2DEval_f(const tSpline2D_f *s, double x1, double x2);
double Sp2DEval_d(const tSpline2D_d *s, double x1, double x2);
void SpV2DEval_f(const tSpline2D_f *s, double x1, double x2, double *out);
void SpV2DEval_d(const tSpline2D_d *s, double x1, double x2, double *out);

double SpEvalDerive_f(const tSpline_f *s, double x); // dy/dx
double SpEvalDerive_d(const tSpline_d *s, double x);
void SpVEvalDerive_f(const tSpline_f *s, double x, double *out);
void SpVEvalDerive_d(const tSpline_d *s, double x, double *out);
double Sp2DEvalPx1_f(const tSpline2D_f *s, double x1, double x2); // dz/dx1
double Sp2DEvalPx1_d(const tSpline2D_d *s, double x1, double x2);
double Sp2DEvalPx2_f(const tSpline2D_f *s, double x1, double x2); // dz/dx2
double Sp2DEvalPx2_d(const tSpline2D_d *s, double x1, double x2);
void SpV2DEvalPx1_f(const tSpline2D_f *s, double x1, double x2, double *out);
void SpV2DEvalPx1_d(const tSpline2D_d *s, double x1, double x2, double *out);
void SpV2DEvalPx2_f(const tSpline2D_f *s, double x1, double x2, double *out);
void SpV2DEvalPx2_d(const tSpline2D_d *s, double x1, double x2, double *out);

// ---- getters (i is not checked) ----

double SpXGetMin_f(const tSpline_f *s);
double SpXGetMin_d(const tSpline_d *s);
double SpXGetMax_f(const tSpline_f *s);
double SpXGetMax_d(const tSpline_d *s);
int SpXGetDim_f(const tSpline_f *s); // segments, not points
int SpXGetDim_d(const tSpline_d *s);
int SpZGetDim_f(const tSpline_f *s);
int SpZGetDim_d(const tSpline_d *s);
double SpXGetVal_f(const tSpline_f *s, int i);
double SpXGetVal_d(const tSpline_d *s, int i);
double Sp2DX1GetMin_f(const tSpline2D_f *s);
double Sp2DX1GetMin_d(const tSpline2D_d *s);
double Sp2DX1GetMax_f(const tSpline2D_f *s);
double Sp2DX1GetMax_d(const tSpline2D_d *s);
double Sp2DX2GetMin_f(const tSpline2D_f *s);
double Sp2DX2GetMin_d(const tSpline2D_d *s);
double Sp2DX2GetMax_f(const tSpline2D_f *s);
double Sp2DX2GetMax_d(const tSpline2D_d *s);
int Sp2DX1GetDim_f(const tSpline2D_f *s);
int Sp2DX1GetDim_d(const tSpline2D_d *s);
int Sp2DX2GetDim_f(const tSpline2D_f *s);
int Sp2DX2GetDim_d(const tSpline2D_d *s);
int Sp2DZGetDim_f(const tSpline2D_f *s);
int Sp2DZGetDim_d(const tSpline2D_d *s);
double Sp2DX1GetVal_f(const tSpline2D_f *s, int i);
double Sp2DX1GetVal_d(const tSpline2D_d *s, int i);
double Sp2DX2GetVal_f(const tSpline2D_f *s, int i);
double Sp2DX2GetVal_d(const tSpline2D_d *s, int i);

// ---- binary images (little-endian; a _f image is read with the _f member) ----

// Number of coefficient cells written (below nCell when the stream refused data).
int SpWrite_f(FILE *stream, const tSpline_f *s);
int SpWrite_d(FILE *stream, const tSpline_d *s);
int Sp2DWrite_f(FILE *stream, const tSpline2D_f *s);
int Sp2DWrite_d(FILE *stream, const tSpline2D_d *s);
// New spline read from the stream, or null (truncated or inconsistent image, no memory).
tSpline_f *SpRead_f(FILE *stream);
tSpline_d *SpRead_d(FILE *stream);
tSpline2D_f *Sp2DRead_f(FILE *stream);
tSpline2D_d *Sp2DRead_d(FILE *stream);
