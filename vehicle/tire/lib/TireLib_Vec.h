// Vector, 3x3 matrix and text helpers of the tire library. A vector is 3 doubles; a matrix 9
// doubles row by row (element (r, c) at 3r + c; column j at j, j + 3, j + 6). No state.
#pragma once

double skalprod(const double *a, const double *b, unsigned n); // sum of a_i b_i, 0 for n = 0
void SetVec(int n, double *v, double x);                        // first n elements = x
// Letter-case-blind comparisons ("A".."Z" only): -1, 0, 1; the second over at most n bytes
// (0 for n <= 0); both stop at the end of a.
int ti_strcasecmp(const char *a, const char *b);
int ti_strncasecmp(const char *a, const char *b, int n);

void timspss(const double *A, const double *B, double *C);           // C = A B
void timspsvbm(const double *A, const double *M, double *c, int j);  // c = A (column j of M)
double *timspsvbv(const double *A, const double *v, double *w);      // w = A v; returns A
double timspvv(const double *a, const double *b, double *s);         // a . b, also into *s
void timcps(const double *A, double *B);                             // B = A
void timeins(double *A);                                             // A = identity
void timtps(const double *A, double *B);                             // B = A^T
double timabsv(const double *v);                                     // |v|
void timfakts(const double *v, double *w, double s);                 // w = s v
void timhints(const double *a, const double *b, const double *c, double *M); // rows a, b, c
void timnormv(const double *v, double *M, int j); // column j of M = v / |v| (0 for |v| = 0)
void timsumv(const double *a, const double *b, double *c);          // c = a + b
void timdifv(const double *a, const double *b, double *c);          // c = a - b
// column k of C = column i of A x column j of B (normalised in timvpnorm; 0 for length 0)
void timvpnorm(const double *A, int i, const double *B, int j, double *C, int k);
void timvp(const double *A, int i, const double *B, int j, double *C, int k);
void timvpvv(const double *a, const double *b, double *c); // c = a x b
void timcpv(const double *A, int i, double *B, int j);     // column j of B = column i of A
void timcpvvv(const double *a, double *b);                 // b = a
