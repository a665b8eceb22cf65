// Vector, matrix and text helpers of the tire library. Plain functions without state, used in
// every evaluation (no allocation).
#include "vehicle/tire/lib/TireLib_Vec.h"

#include <cmath>

double skalprod(const double *a, const double *b, unsigned n)
{
    double s = 0.0;
    for (unsigned i = 0; i < n; i++) s += a[i] * b[i];
    return s;
}

void SetVec(int n, double *v, double x)
{
    for (int i = 0; i < n; i++) v[i] = x;
}

namespace {
unsigned lower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}
} // namespace

int ti_strncasecmp(const char *a, const char *b, int n)
{
    for (int i = 0; i < n; i++) {
        const unsigned ca = lower((unsigned char)a[i]), cb = lower((unsigned char)b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
    return 0;
}

int ti_strcasecmp(const char *a, const char *b)
{
    for (int i = 0;; i++) {
        const unsigned ca = lower((unsigned char)a[i]), cb = lower((unsigned char)b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

void timspss(const double *A, const double *B, double *C)
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            C[3 * r + c] = A[3 * r] * B[c] + A[3 * r + 1] * B[3 + c] + A[3 * r + 2] * B[6 + c];
}

void timspsvbm(const double *A, const double *M, double *c, int j)
{
    const double v[3] = {M[j], M[j + 3], M[j + 6]};
    timspsvbv(A, v, c);
}

double *timspsvbv(const double *A, const double *v, double *w)
{
    const double x = v[0], y = v[1], z = v[2];
    w[0] = A[0] * x + A[1] * y + A[2] * z;
    w[1] = A[3] * x + A[4] * y + A[5] * z;
    w[2] = A[6] * x + A[7] * y + A[8] * z;
    return const_cast<double *>(A);
}

double timspvv(const double *a, const double *b, double *s)
{
    const double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    if (s != nullptr) *s = d;
    return d;
}

void timcps(const double *A, double *B)
{
    for (int i = 0; i < 9; i++) B[i] = A[i];
}

void timeins(double *A)
{
    for (int i = 0; i < 9; i++) A[i] = i % 4 == 0 ? 1.0 : 0.0;
}

void timtps(const double *A, double *B)
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) B[3 * c + r] = A[3 * r + c];
}

double timabsv(const double *v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

void timfakts(const double *v, double *w, double s)
{
    for (int i = 0; i < 3; i++) w[i] = s * v[i];
}

void timhints(const double *a, const double *b, const double *c, double *M)
{
    for (int i = 0; i < 3; i++) {
        M[i] = a[i];
        M[3 + i] = b[i];
        M[6 + i] = c[i];
    }
}

void timnormv(const double *v, double *M, int j)
{
    const double l = timabsv(v), f = l > 0.0 ? 1.0 / l : 0.0;
    for (int i = 0; i < 3; i++) M[j + 3 * i] = v[i] * f;
}

void timsumv(const double *a, const double *b, double *c)
{
    for (int i = 0; i < 3; i++) c[i] = a[i] + b[i];
}

void timdifv(const double *a, const double *b, double *c)
{
    for (int i = 0; i < 3; i++) c[i] = a[i] - b[i];
}

void timvp(const double *A, int i, const double *B, int j, double *C, int k)
{
    const double a[3] = {A[i], A[i + 3], A[i + 6]}, b[3] = {B[j], B[j + 3], B[j + 6]};
    double c[3];
    timvpvv(a, b, c);
    for (int r = 0; r < 3; r++) C[k + 3 * r] = c[r];
}

void timvpnorm(const double *A, int i, const double *B, int j, double *C, int k)
{
    const double a[3] = {A[i], A[i + 3], A[i + 6]}, b[3] = {B[j], B[j + 3], B[j + 6]};
    double c[3];
    timvpvv(a, b, c);
    timnormv(c, C, k);
}

void timvpvv(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

void timcpv(const double *A, int i, double *B, int j)
{
    for (int r = 0; r < 3; r++) B[j + 3 * r] = A[i + 3 * r];
}

void timcpvvv(const double *a, double *b)
{
    for (int i = 0; i < 3; i++) b[i] = a[i];
}
