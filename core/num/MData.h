// Mapping data tables: a characteristic on a grid of up to three axes with a vector of values at
// every grid point, the common exchange form of all maps. Tables store and reshape; they do not
// interpolate (splines and linear maps are built from them). Also the parameter-file form of a
// table and the equidistant map made from lines of (first, second, value).
#pragma once

#include <cstdio>

struct tInfo;

// ---- the table ----

// One heap record; owns its four arrays. The value m of grid point (i1, i2, i3) lies at
// Values[m + nz * (i1 + nx1 * (i2 + nx2 * i3))]: vector index fastest, then x1, x2, x3.
struct tMData {
    int nx1;          // points on axis x1 (0 = no axis)
    int nx2;          // points on axis x2 (0 = no axis)
    int nx3;          // points on axis x3 (0 = no axis)
    int nz;           // vector size: values per grid point
    double x1Min;     // first value of axis x1
    double x1Max;     // last value of axis x1
    double x2Min;     // first value of axis x2
    double x2Max;     // last value of axis x2
    double x3Min;     // first value of axis x3
    double x3Max;     // last value of axis x3
    double x1InvStep; // 0: x1 given by x1Values; else equidistant, reciprocal of its step
    double x2InvStep; // same for x2
    double x3InvStep; // same for x3
    double *x1Values; // nx1 axis values of x1 (null when nx1 <= 0)
    double *x2Values; // nx2 axis values of x2
    double *x3Values; // nx3 axis values of x3
    float *Values;    // max(nx1,1) * max(nx2,1) * max(nx3,1) * nz values (null when nz <= 0)
};

// ---- construction and destruction ----

// New zeroed table; a curve (nx1 > 0, nx2 <= 0) gets nx2 = 1 with a one-element x2 array.
// Null when memory runs out. Freed with MDataDelete.
tMData *MData3DNew(int nx1, int nx2, int nx3, int nz);
tMData *MDataNew_f(int nx1, int nx2, int nz);
tMData *MDataNew_d(int nx1, int nx2, int nz);
void MDataDelete(tMData *table); // null is ignored
void MDataDelete_f(tMData *table);
void MDataDelete_d(tMData *table);

// ---- axis form ----

// Per axis: bounds from its array (when present); type 0 array form, 1 equidistant, other
// unchanged. Returns 1 when an axis asked to be equidistant has a zero range, else 0.
int MData3DSetArrayType(tMData *table, int t1, int t2, int t3);
int MDataSetArrayType_f(tMData *table, int t1, int t2);
int MDataSetArrayType_d(tMData *table, int t1, int t2);

// ---- element access (values given and returned as double, stored as float) ----

// Setters ignore indices out of range and absent arrays; getters of values do not check.
void MData3DSetVal(tMData *table, int i1, int i2, int i3, int m, double value);
void MDataSetVal_f(tMData *table, int i1, int i2, int m, double value);
void MDataSetVal_d(tMData *table, int i1, int i2, int m, double value);
double MData3DGetVal(const tMData *table, int i1, int i2, int i3, int m);
double MDataGetVal_f(const tMData *table, int i1, int i2, int m);
double MDataGetVal_d(const tMData *table, int i1, int i2, int m);

void MDataX1SetVal(tMData *table, int i, double value);
void MDataX2SetVal(tMData *table, int i, double value);
void MDataX3SetVal(tMData *table, int i, double value);
void MDataX1SetVal_f(tMData *table, int i, double value);
void MDataX1SetVal_d(tMData *table, int i, double value);
void MDataX2SetVal_f(tMData *table, int i, double value);
void MDataX2SetVal_d(tMData *table, int i, double value);

// Axis value i: computed for an equidistant axis (any i), the array element otherwise, else 0.
double MDataX1GetVal(const tMData *table, int i);
double MDataX2GetVal(const tMData *table, int i);
double MDataX3GetVal(const tMData *table, int i);
double MDataX1GetVal_f(const tMData *table, int i);
double MDataX1GetVal_d(const tMData *table, int i);
double MDataX2GetVal_f(const tMData *table, int i);
double MDataX2GetVal_d(const tMData *table, int i);

int MDataX1GetDim(const tMData *table);
int MDataX2GetDim(const tMData *table);
int MDataX3GetDim(const tMData *table);
int MDataZGetDim(const tMData *table);
int MDataX1GetDim_f(const tMData *table);
int MDataX1GetDim_d(const tMData *table);
int MDataX2GetDim_f(const tMData *table);
int MDataX2GetDim_d(const tMData *table);
int MDataZGetDim_f(const tMData *table);
int MDataZGetDim_d(const tMData *table);

// ---- reshaping ----

// Grows or shrinks every axis and the vector by its delta, keeping what fits at its grid
// position. Replaces *table and returns table; null (old table unchanged) when memory runs out.
// The new table is in array form with zero bounds until MData3DSetArrayType.
tMData **MData3DResize(tMData **table, int d1, int d2, int d3, int dz);
tMData **MDataResize_f(tMData **table, int d1, int d2, int dz);
tMData **MDataResize_d(tMData **table, int d1, int d2, int dz);

// Moves axis values and values by s entries along each axis (and sz along the vector);
// entries moved past an end are lost, vacated ones keep their contents.
void MData3DShift(tMData *table, int s1, int s2, int s3, int sz);
void MDataShift_f(tMData *table, int s1, int s2, int sz);
void MDataShift_d(tMData *table, int s1, int s2, int sz);

// ---- output ----

void MDataPrint(FILE *file, const tMData *table);
void MDataPrint_f(FILE *file, const tMData *table);
void MDataPrint_d(FILE *file, const tMData *table);

// ---- parameter-file form (a mapping description of kind "MData") ----

// Writes the table under prefix (a dot is appended when missing); nonzero when the prefix is
// 128 characters or longer.
int MDataInfoSet(tInfo *inf, const tMData *table, const char *prefix);
int MDataInfoSet_f(tInfo *inf, const tMData *table, const char *prefix);
int MDataInfoSet_d(tInfo *inf, const tMData *table, const char *prefix);
// New table read from the description under prefix, or null.
tMData *MDataInfoGet(tInfo *inf, const char *prefix);
tMData *MDataInfoGet_f(tInfo *inf, const char *prefix);
tMData *MDataInfoGet_d(tInfo *inf, const char *prefix);

// ---- equidistant map from value lines ----

// Lines of "first second value" (curves over the second argument, one per first-argument
// value) resampled to an evenly spaced grid, nz = 1; factors scale the three numbers. Null after
// an error logged in class EC_Init. The names are used in messages; reserved is not read.
tMData *GetAquiMap2D_f(const char *const *lines, const char *mapName, const char *firstName,
                       const char *secondName, void *reserved, double factor1, double factor2,
                       double factor3, double tolerance);
