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
