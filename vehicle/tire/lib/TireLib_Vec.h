// Vector, 3x3 matrix and text helpers of the tire library. A vector is 3 doubles; a matrix 9
// doubles row by row (element (r, c) at 3r + c; column j at j, j + 3, j + 6). No state.
#pragma once

#include <cmath>

double skalprod(const double *a, const double *b, unsigned n); // sum of a_i b_i, 0 for n = 0
void SetVec(int n, double *v, double x);                        // first n elements = x
// Letter-case-blind comparisons ("A".."Z" only): -1, 0, 1; the second over at most n bytes
// (0 for n <= 0); both stop at the end of a.
int ti_strcasecmp(const char *a, const char *b);
int ti_strncasecmp(const char *a, const char *b, int n);

inline void timspss(const double *A, const double *B, double *C);           // C = A B
inline void timspsvbm(const double *A, const double *M, double *c, int j);  // c = A (column j of M)
inline double *timspsvbv(const double *A, const double *v, double *w);      // w = A v; returns A
inline double timspvv(const double *a, const double *b, double *s);         // a . b, also into *s
inline void timcps(const double *A, double *B);                             // B = A
inline void timeins(double *A);                                             // A = identity
inline void timtps(const double *A, double *B);                             // B = A^T
inline double timabsv(const double *v);                                     // |v|
inline void timfakts(const double *v, double *w, double s);                 // w = s v
inline void timhints(const double *a, const double *b, const double *c, double *M); // rows a, b, c
inline void timnormv(const double *v, double *M, int j); // column j of M = v / |v| (0 for |v| = 0)
inline void timsumv(const double *a, const double *b, double *c);          // c = a + b
inline void timdifv(const double *a, const double *b, double *c);          // c = a - b
// column k of C = column i of A x column j of B (normalised in timvpnorm; 0 for length 0)
inline void timvpnorm(const double *A, int i, const double *B, int j, double *C, int k);
inline void timvp(const double *A, int i, const double *B, int j, double *C, int k);
inline void timvpvv(const double *a, const double *b, double *c); // c = a x b
inline void timcpv(const double *A, int i, double *B, int j);     // column j of B = column i of A
inline void timcpvvv(const double *a, double *b);                 // b = a

// ---- definitions (inline: the evaluation step calls them many times) ----

inline void timspss(const double *A, const double *B, double *C)
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            C[3 * r + c] = A[3 * r] * B[c] + A[3 * r + 1] * B[3 + c] + A[3 * r + 2] * B[6 + c];
}

inline void timspsvbm(const double *A, const double *M, double *c, int j)
{
    const double v[3] = {M[j], M[j + 3], M[j + 6]};
    timspsvbv(A, v, c);
}

inline double *timspsvbv(const double *A, const double *v, double *w)
{
    const double x = v[0], y = v[1], z = v[2];
    w[0] = A[0] * x + A[1] * y + A[2] * z;
    w[1] = A[3] * x + A[4] * y + A[5] * z;
    w[2] = A[6] * x + A[7] * y + A[8] * z;
    return const_cast<double *>(A);
}

inline double timspvv(const double *a, const double *b, double *s)
{
    const double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    if (s != nullptr) *s = d;
    return d;
}

inline void timcps(const double *A, double *B)
{
    for (int i = 0; i < 9; i++) B[i] = A[i];
}

inline void timeins(double *A)
{
    for (int i = 0; i < 9; i++) A[i] = i % 4 == 0 ? 1.0 : 0.0;
}

inline void timtps(const double *A, double *B)
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) B[3 * c + r] = A[3 * r + c];
}

inline double timabsv(const double *v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

inline void timfakts(const double *v, double *w, double s)
{
    for (int i = 0; i < 3; i++) w[i] = s * v[i];
}

inline void timhints(const double *a, const double *b, const double *c, double *M)
{
    for (int i = 0; i < 3; i++) {
        M[i] = a[i];
        M[3 + i] = b[i];
        M[6 + i] = c[i];
    }
}

inline void timnormv(const double *v, double *M, int j)
{
    const double l = timabsv(v), f = l > 0.0 ? 1.0 / l : 0.0;
    for (int i = 0; i < 3; i++) M[j + 3 * i] = v[i] * f;
}

inline void timsumv(const double *a, const double *b, double *c)
{
    for (int i = 0; i < 3; i++) c[i] = a[i] + b[i];
}

inline void timdifv(const double *a, const double *b, double *c)
{
    for (int i = 0; i < 3; i++) c[i] = a[i] - b[i];
}

inline void timvp(const double *A, int i, const double *B, int j, double *C, int k)
{
    const double a[3] = {A[i], A[i + 3], A[i + 6]}, b[3] = {B[j], B[j + 3], B[j + 6]};
    double c[3];
    timvpvv(a, b, c);
    for (int r = 0; r < 3; r++) C[k + 3 * r] = c[r];
}

inline void timvpnorm(const double *A, int i, const double *B, int j, double *C, int k)
{
    const double a[3] = {A[i], A[i + 3], A[i + 6]}, b[3] = {B[j], B[j + 3], B[j + 6]};
    double c[3];
    timvpvv(a, b, c);
    timnormv(c, C, k);
}

inline void timvpvv(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

inline void timcpv(const double *A, int i, double *B, int j)
{
    for (int r = 0; r < 3; r++) B[j + 3 * r] = A[i + 3 * r];
}

inline void timcpvvv(const double *a, double *b)
{
    for (int i = 0; i < 3; i++) b[i] = a[i];
}
