// Linear maps: piecewise-linear curves over one axis and multilinear maps over grids of two or
// three axes, scalar or vector-valued. Built once (from arrays, mapping data tables, images or
// parameter files), evaluated every cycle without allocation, search state or locks.
// Each axis is equidistant (row found by one multiplication) or kept as breakpoints (bisection).
#pragma once

#include <cstdio>

struct tInfo;
struct tMData;
struct tLinMap;
struct tLinMap2D;
struct tLinMap3D;

// Form arguments of the constructors: 1 equidistant, anything else breakpoints.
#define LM_FORM_BREAKPOINTS 0
#define LM_FORM_AEQUI       1

// Locator: (map, axis value) => row index, *t the parameter inside the row (fraction of a step in
// equidistant form, axis units in breakpoint form).
typedef int (*tLMLocate)(const tLinMap *map, double x, double *t);
typedef int (*tLM2DLocate)(const tLinMap2D *map, double x, double *t);
typedef int (*tLM3DLocate)(const tLinMap3D *map, double x, double *t);

// One segment of a one-axis map: value at its start and its slope (per step in equidistant
// form, per axis unit in breakpoint form).
struct tLinMapCell {
    float Offset; // value at the start of the segment
    float Slope;  // slope of the segment
};

// One-axis map. A scalar map of n breakpoints has n cells, the last repeating the last slope
// from the last point; a vector map has n - 1 rows of nz cells (component k of row i at
// i * nz + k).
struct tLinMap {
    int Tag;             // 3 (format version of the binary image)
    double xMin;         // first breakpoint
    double xMax;         // last breakpoint
    double InvStep;      // equidistant: (points - 1) / (xMax - xMin); 0: breakpoint form
    int nRow;            // rows per component: breakpoints (scalar) or segments (vector)
    int nz;              // vector size, 1 for a scalar map
    int nCell;           // nRow * nz
    double *Breakpoints; // breakpoint form: nRow breakpoints (row starts); null if equidistant
    tLinMapCell *Coeff;  // nCell cells
    tLMLocate Locate;    // lmLocateAequi or lmLocateSearch
};

// Two-axis map of plain grid values: point (i1, i2) at Values[i1 + nx1 * i2]; component k of a
// vector map at VecValues[k * nPoint + i1 + nx1 * i2]. Held constant outside the grid.
struct tLinMap2D {
    int Tag;               // 3
    double x1Min;          // first breakpoint of x1
    double x1Max;          // last breakpoint of x1
    double x2Min;          // first breakpoint of x2
    double x2Max;          // last breakpoint of x2
    double x1InvStep;      // (nx1 - 1) / (x1Max - x1Min) when equidistant, 0: breakpoint form
    double x2InvStep;      // same for x2
    int nx1;               // breakpoints of x1
    int nx2;               // breakpoints of x2
    int nz;                // vector size
    int nPoint;            // grid points, nx1 * nx2
    double *x1Breakpoints; // breakpoints of x1 in breakpoint form, else null
    double *x2Breakpoints; // breakpoints of x2 in breakpoint form, else null
    float *Values;         // nPoint grid values of a scalar map; null for a vector map
    float *VecValues;      // nz blocks of nPoint values of a vector map; null for a scalar map
    tLM2DLocate Locate1;   // locator of x1
    tLM2DLocate Locate2;   // locator of x2
};

// Three-axis map: point (i1, i2, i3) at Values[i1 + nx1 * (i2 + nx2 * i3)].
struct tLinMap3D {
    int Tag;               // 3
    double x1Min;          // first breakpoint of x1
    double x1Max;          // last breakpoint of x1
    double x2Min;          // first breakpoint of x2
    double x2Max;          // last breakpoint of x2
    double x3Min;          // first breakpoint of x3
    double x3Max;          // last breakpoint of x3
    double x1InvStep;      // reciprocal step of x1, 0: breakpoint form
    double x2InvStep;      // same for x2
    double x3InvStep;      // same for x3
    int nx1;               // breakpoints of x1
    int nx2;               // breakpoints of x2
    int nx3;               // breakpoints of x3
    int nz;                // vector size
    int nPoint;            // grid points, nx1 * nx2 * nx3
    double *x1Breakpoints; // breakpoints of x1 in breakpoint form, else null
    double *x2Breakpoints; // breakpoints of x2 in breakpoint form, else null
    double *x3Breakpoints; // breakpoints of x3 in breakpoint form, else null
    float *Values;         // nPoint grid values of a scalar map; null for a vector map
    float *VecValues;      // nz blocks of nPoint values of a vector map; null for a scalar map
    tLM3DLocate Locate1;   // locator of x1
    tLM3DLocate Locate2;   // locator of x2
    tLM3DLocate Locate3;   // locator of x3
};

// ---- locators ----

int lmLocateAequi(const tLinMap *map, double x, double *t);
int lmLocateSearch(const tLinMap *map, double x, double *t);
int lm2DX1LocateAequi(const tLinMap2D *map, double x, double *t);
int lm2DX2LocateAequi(const tLinMap2D *map, double x, double *t);
int lm2DX1LocateSearch(const tLinMap2D *map, double x, double *t);
int lm2DX2LocateSearch(const tLinMap2D *map, double x, double *t);
int lm3DX1LocateAequi(const tLinMap3D *map, double x, double *t);
int lm3DX2LocateAequi(const tLinMap3D *map, double x, double *t);
int lm3DX3LocateAequi(const tLinMap3D *map, double x, double *t);
int lm3DX1LocateSearch(const tLinMap3D *map, double x, double *t);
int lm3DX2LocateSearch(const tLinMap3D *map, double x, double *t);
int lm3DX3LocateSearch(const tLinMap3D *map, double x, double *t);

// ---- construction (null on invalid input; nothing logged) ----

// One axis: x breakpoints (must not fall), y values, n points. A single point gives a constant.
tLinMap *LMInit(const float *x, const float *y, int n, int form);
tLinMap *LMInit2(const double *x, const float *y, int n, int form);
// Vector map: y holds n points of nz values each (value k of point j at j * nz + k).
tLinMap *LMVInit(const float *x, int n, const float *y, int nz, int form);
tLinMap *LMVInit2(const double *x, int n, const float *y, int nz, int form);
// Over axis x1 of a table (strictly rising): scalar for nz = 1, vector for nz >= 2.
tLinMap *LMInitMD(const tMData *table, int form);

// Two axes: z[i1 + n1 * i2] (vector: z[k + nz * (i1 + n1 * i2)]).
tLinMap2D *LM2DInit(const float *x1, int n1, const float *x2, int n2, const float *z, int form1,
                    int form2);
tLinMap2D *LM2DInit2(const double *x1, int n1, const double *x2, int n2, const float *z, int form1,
                     int form2);
tLinMap2D *LMV2DInit(const float *x1, int n1, const float *x2, int n2, const float *z, int nz,
                     int form1, int form2);
tLinMap2D *LMV2DInit2(const double *x1, int n1, const double *x2, int n2, const float *z, int nz,
                      int form1, int form2);
tLinMap2D *LM2DInitMD(const tMData *table, int form1, int form2);

// Three axes: v[i1 + n1 * (i2 + n2 * i3)] (vector: v[k + nz * (...)]; form23 for x2 and x3).
tLinMap3D *LM3DInit(const float *x1, int n1, const float *x2, int n2, const float *x3, int n3,
                    const float *v, int form1, int form2, int form3);
tLinMap3D *LM3DInit2(const double *x1, int n1, const double *x2, int n2, const double *x3, int n3,
                     const float *v, int form1, int form2, int form3);
tLinMap3D *LMV3DInit(const float *x1, int n1, const float *x2, int n2, const float *x3, int n3,
                     const float *v, int nz, int form1, int form23);
tLinMap3D *LMV3DInit2(const double *x1, int n1, const double *x2, int n2, const double *x3, int n3,
                      const float *v, int nz, int form1, int form23);
tLinMap3D *LM3DInitMD(const tMData *table, int form1, int form2, int form3);

// ---- copy and release ----

tLinMap *LMCopy(const tLinMap *map);
void LMDelete(tLinMap *map); // null is ignored
void LM2DDelete(tLinMap2D *map);
void LM3DDelete(tLinMap3D *map);

// ---- accessors ----

// Breakpoint i: computed in equidistant form (any i), else the array element, else 0.
double LMXGetVal(const tLinMap *map, int i);
double LM2DX1GetVal(const tLinMap2D *map, int i);
double LM2DX2GetVal(const tLinMap2D *map, int i);
double LM3DX1GetVal(const tLinMap3D *map, int i);
double LM3DX2GetVal(const tLinMap3D *map, int i);
double LM3DX3GetVal(const tLinMap3D *map, int i);
int LMXGetDim(const tLinMap *map);
int LMZGetDim(const tLinMap *map);
int LM2DX1GetDim(const tLinMap2D *map);
int LM2DX2GetDim(const tLinMap2D *map);
int LM2DZGetDim(const tLinMap2D *map);
int LM3DX1GetDim(const tLinMap3D *map);
int LM3DX2GetDim(const tLinMap3D *map);
int LM3DX3GetDim(const tLinMap3D *map);
int LM3DZGetDim(const tLinMap3D *map);

// ---- evaluation (every cycle: no allocation, no checks; maps are only read) ----

// One axis: end segments continued linearly beyond the range.
double LMEval(const tLinMap *map, double x);
void LMVEval(const tLinMap *map, double x, double *out); // out holds nz values
double LMEvalDerive(const tLinMap *map, double x);
void LMVEvalDerive(const tLinMap *map, double x, double *out);
double LMEvalInv(const tLinMap *map, double y);      // x with map(x) = y, for rising values
double LMEvalIntegral(const tLinMap *map, double x); // integral from xMin to x
// Two and three axes: border values held outside the grid.
double LM2DEval(const tLinMap2D *map, double x1, double x2);
void LMV2DEval(const tLinMap2D *map, double x1, double x2, double *out);
double LM3DEval(const tLinMap3D *map, double x1, double x2, double x3);
void LMV3DEval(const tLinMap3D *map, double x1, double x2, double x3, double *out);

// ---- resampling and combination (model creation; allocate freely) ----

// New map in equidistant form with n (n1, n2, n3) breakpoints over the same range; null for a
// null map or table, invalid table, or fewer than 2 points on an axis.
tLinMap *LMResizeAequi(const tLinMap *map, int n);
tLinMap *LMCreateAequi(const tMData *table, int n);
tLinMap2D *LM2DResizeAequi(const tLinMap2D *map, int n1, int n2);
tLinMap2D *LM2DCreateAequi(const tMData *table, int n1, int n2);
tLinMap3D *LM3DResizeAequi(const tLinMap3D *map, int n1, int n2, int n3);
tLinMap3D *LM3DCreateAequi(const tMData *table, int n1, int n2, int n3);

// Slope at (x1, y1) from its neighbours; mode > 0 takes the central chord times mode.
double getDerivation(double x0, double y0, double x1, double y1, double x2, double y2, int mode);
// Equidistant value, integral and derivative maps of the curve (x, y) through cubic Hermite
// segments; *count requested and used output points. -1 for n < 4, else 0. A falling x is
// handled by reversing x and y in place for the duration of the call.
int LM_CreateAequiMaps2(double *x, float *y, int n, double factor, int *count, int refine, int mode,
                        tLinMap **valueMap, tLinMap **integralMap, tLinMap **derivativeMap);
int LM_CreateAequiMaps(float *x, float *y, int n, double factor, int *count, int refine, int mode,
                       tLinMap **valueMap, tLinMap **integralMap, tLinMap **derivativeMap);

// Parallel combination (values added over the merged breakpoints) and serial combination
// (positions added at equal values, for rising maps) of two scalar maps.
tLinMap *LMAddZDim(const tLinMap *a, const tLinMap *b);
tLinMap *LMAddXDim(const tLinMap *a, const tLinMap *b);
void LMAddFac(tLinMap *map, double factor);                      // scales values in place
void LMAddXOffset(tLinMap **map, double offset, int originFlag); // shifts along x
// 1 when both axis ranges of b lie within those of a.
int LM2DAincludesB(const tLinMap2D *a, const tLinMap2D *b);

// ---- binary images (little-endian; one map after another in a caller's binary stream) ----

// Result of the last write: 1 when it went through, 0 when the stream refused data.
int LMWrite(FILE *file, const tLinMap *map);
int LM2DWrite(FILE *file, const tLinMap2D *map);
int LM3DWrite(FILE *file, const tLinMap3D *map);
// Map read from the current position, or null (unknown version, inconsistent head,
// truncated image, no memory).
tLinMap *LMRead(FILE *file);
tLinMap2D *LM2DRead(FILE *file);
tLinMap3D *LM3DRead(FILE *file);

// ---- parameter-file form (mapping descriptions of kind "LinMap", "LinMap2D", "LinMap3D") ----

// Writes the keys of the map under prefix (a dot appended when missing); -1 and nothing
// written when the prefix is too long, else 0.
int LMInfoSet(tInfo *inf, const tLinMap *map, const char *prefix);
int LM2DInfoSet(tInfo *inf, const tLinMap2D *map, const char *prefix);
int LM3DInfoSet(tInfo *inf, const tLinMap3D *map, const char *prefix);
// Map described under prefix, in map form or as a mapping data table ("MData"), or null.
tLinMap *LMInfoGet(tInfo *inf, const char *prefix);
tLinMap2D *LM2DInfoGet(tInfo *inf, const char *prefix);
tLinMap3D *LM3DInfoGet(tInfo *inf, const char *prefix);
