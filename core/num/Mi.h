// Map utilities shared by all map code: the segment search over a breakpoint array, number
// arrays as text lines, and the readers of mapping descriptions in parameter files (the key
// group under one prefix naming kind, vector size, axes and values) and of number vectors.
#pragma once

struct tInfo;

// Tag that starts every MappingType value.
#define MAPPING_TAG "QOR_MAPPING_1.0"

// ---- segment search ----

// Segment of x over the first n entries of a rising breakpoint array: the number of entries
// among bp[1..n-1] strictly below x (0 for n = 0). An inner breakpoint belongs to the segment
// that ends there. One bisection, no state: safe to call from any thread in the cycle.
int Mlocate_d(const double *bp, int n, double x);
int Mlocate_f(const float *bp, int n, double x);

// ---- numbers as text ----

// New null-terminated list of lines, perLine values ("%g") per line separated by tabs
// (perLine < 1 means 5); null for count 0 or a null array. Freed with InfoFreeTxt.
char **ValueArray2Txt_f(const float *values, int count, int perLine);
char **ValueArray2Txt_d(const double *values, int count, int perLine);

// ---- mapping descriptions ----

// 0 when prefix"MappingType" holds the tag and kind (any kind when kind is null or empty);
// 1 key missing; 2 tag missing or wrong; 3 kind missing or different. The prefix must already
// end with its dot (or be empty).
int MapCheckRevision(tInfo *inf, const char *prefix, const char *kind);
int MapCheckRevision_f(tInfo *inf, const char *prefix, const char *kind);
int MapCheckRevision_d(tInfo *inf, const char *prefix, const char *kind);

// Reads the vector size and up to three axes (a null array address skips that axis) into the
// caller's variables; the arrays are new double arrays the caller frees with free(). Missing
// mandatory keys are logged by the access layer. 0 when every axis asked for was read, else 1
// (arrays of failed axes freed and set to null).
int MiGet3D(tInfo *inf, const char *prefix, int *nz, double **x1Arr, double *x1Min,
            double *x1InvStep, int *nx1, double **x2Arr, double *x2Min, double *x2InvStep, int *nx2,
            double **x3Arr, double *x3Min, double *x3InvStep, int *nx3);
int MiGetxyz_d(tInfo *inf, const char *prefix, int *nz, double **x1Arr, double *x1Min,
               double *x1InvStep, int *nx1, double **x2Arr, double *x2Min, double *x2InvStep,
               int *nx2);
// The same for float axes: every axis read successfully is handed over as a new float array
// (caller frees with free()); a failed axis leaves the caller's pointer as it was.
int MiGetxyz_f(tInfo *inf, const char *prefix, int *nz, float **x1Arr, float *x1Min,
               float *x1InvStep, int *nx1, float **x2Arr, float *x2Min, float *x2InvStep, int *nx2);

// ---- number vectors ----

// Exactly n numbers (MiGetDblVec) or up to n numbers (MiGetDblVecOpt) from one key, split at
// blanks, tabs, commas and semicolons, up to a comment; each word a number as the parameter
// readers take one ("1x" is none). A word that is none is refused ("Value '<v>' holds '<w>',
// which is no number", key and file, counted) and ends the reading. Returns the number of
// values stored (those before a refused word).
int MiGetDblVec(tInfo *inf, const char *key, double *values, int n);
int MiGetDblVecOpt(tInfo *inf, const char *key, double *values, int n);

// Two-column characteristic from the text lines of key: *values receives a new array of
// 2 * count doubles (first column, then second column; caller frees with free()) or null.
// Returns 0, or -1 when the key is missing or a line holds fewer than two numbers; a first or
// second word that is no number is refused as in the vector readers ("Line <j> ('<line>')
// holds ...").
int MiGetDblCharacteristic(tInfo *inf, const char *key, double **values, int *count);

// Error hook of the vector readers: accepts the message and reports nothing.
void MThrowEx(int code, const char *format, ...);
void MWritePErrors();
