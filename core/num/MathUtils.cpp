// Numeric helpers: pure functions and small caller-owned records used in the models' cycle, and
// the global-coordinate conversions over the environment's road. Nothing here logs; only
// WienerProc_New allocates.
#include "core/num/MathUtils.h"
#include "core/num/VecMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// ---- small-angle sine and cosine ----

void M_SINCOS_SIMP(double x, double *s, double *c)
{
    if (std::fabs(x) < 1e-8) {
        *s = 0;
        *c = 1;
        return;
    }
    const double x2 = x * x;
    *s = x - 0.1667 * x2 * x + 0.0083 * x2 * x2 * x;
    *c = 1 - 0.5 * x2 + 0.0417 * x2 * x2;
}

// ---- smooth saturation ----

void Init_PseudoTanH(tPseudoTanH *p, double slope, double limit)
{
    p->slope = slope;
    p->limit = limit;
    p->x = 0;
    p->y = 0;
    if (slope > 0 && limit > 0) {
        p->c0 = slope * slope / (4 * limit);
        p->w = 2 * limit / slope;
    } else {
        p->c0 = 0;
        p->w = 0;
    }
}

double Calc_PseudoTanH(tPseudoTanH *p, double x)
{
    p->x = x;
    const double ax = std::fabs(x);
    double y;
    if (ax > p->w) {
        y = p->limit;
    } else {
        const double d = ax - p->w;
        y = p->limit - p->c0 * d * d;
    }
    p->y = x < 0 ? -y : y;
    return 0;
}

// ---- Cardan angles ----

int NEV2FreiZYX(const double e1[3], const double e2[3], const double e3[3], double *phi,
                double *theta, double *psi)
{
    const double ps = std::atan2(e1[1], e1[0]);
    const double cp = std::cos(ps), sp = std::sin(ps);
    const double th = std::atan2(-e1[2], e1[0] * cp + e1[1] * sp);
    const double ct = std::cos(th), st = std::sin(th);
    *phi = std::atan2((cp * e2[0] + sp * e2[1]) * st + ct * e2[2],
                      e3[2] * ct + (cp * e3[0] + sp * e3[1]) * st);
    *theta = th;
    *psi = ps;
    return 0;
}

int Frame2FreiZYX(const double e1[3], const double e2[3], double *phi, double *theta, double *psi)
{
    const double e3[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                          e1[0] * e2[1] - e1[1] * e2[0]};
    return NEV2FreiZYX(e1, e2, e3, phi, theta, psi);
}

// ---- decay to zero ----

int m_GetZero(double *v, double a, double b)
{
    const double step = a * b;
    if (std::fabs(*v) > std::fabs(1.1 * step)) {
        *v -= *v > 0 ? std::fabs(step) : -std::fabs(step);
        return 0;
    }
    *v = 0;
    return 1;
}

int m_GetZero2(double *v, double a, double b)
{
    const double step = a * b;
    if (std::fabs(*v) > std::fabs(1.1 * step)) {
        *v += step;
        return 0;
    }
    *v = 0;
    return 1;
}

double Fac4VelZero(double v, double vLimit)
{
    if (std::fabs(v) >= vLimit) return 1;
    // Called per wheel and sub-step near standstill: the vector math's cosine (a few ulp of the
    // C library's) instead of the library call.
    double s, c;
    VecMath_SinCos(M_PI * v / vLimit, &s, &c);
    return 0.5 * (1 - c);
}

double GetCoeff3ord(double *c3, double *c2, double *c1, double *c0, double y0, double dy0,
                    double y1, double dy1, double dx)
{
    *c3 = (dx * dy0 + dx * dy1 + 2 * y0 - 2 * y1) / (dx * dx * dx);
    *c2 = -(2 * dx * dy0 + dx * dy1 + 3 * y0 - 3 * y1) / (dx * dx);
    *c1 = dy0;
    *c0 = y0;
    return *c2;
}

int Locate(const double *values, int n, double x)
{
    if (n <= 1) return 0;
    // First index from 1 on whose value exceeds x; the one before it is the answer.
    return (int)(std::upper_bound(values + 1, values + n, x) - values) - 1;
}

void m_subs_break() {}

// ---- filtered noise ----

tWienerProc *WienerProc_New(double dt, double T)
{
    if (!(dt > 0) || !(T > 0)) return nullptr;
    tWienerProc *p = (tWienerProc *)malloc(sizeof(tWienerProc));
    if (p == nullptr) return nullptr;
    p->dt = dt;
    p->rT = 1 / T;
    p->a = std::exp(-dt * p->rT);
    p->b = std::sqrt(2 * dt * p->rT);
    p->state = 0;
    return p;
}

double WienerProc_Calc(tWienerProc *p, double dt, double w)
{
    if (dt <= 0) return p->state;
    double a = p->a, b = p->b;
    if (!(std::fabs(dt - p->dt) < 1e-9)) {
        a = std::exp(-dt * p->rT);
        b = std::sqrt(2 * dt * p->rT);
    }
    p->state = a * p->state + b * w;
    return p->state;
}

void WienerProc_Reset(tWienerProc *p)
{
    p->state = 0;
}

void WienerProc_Copy(tWienerProc *dst, const tWienerProc *src)
{
    *dst = *src;
}

void WienerProc_Delete(tWienerProc *p)
{
    free(p);
}

// ---- global coordinates ----
// The road library's triple is (latitude, longitude, elevation); ours holds the first two
// exchanged.

tGCSRoad GCS_Road;
int GCSOn = 0;

void GCS_ConvFr0toGCS(const double pos[3], double gcs[3])
{
    if (GCS_Road.xyz2lleRad == nullptr) return;
    double lle[3];
    if (GCS_Road.xyz2lleRad(pos, lle) < 0) return;
    gcs[0] = lle[1];
    gcs[1] = lle[0];
    gcs[2] = lle[2];
}

int GCS_ConvGCStoFr0(const double gcs[3], double pos[3])
{
    if (GCS_Road.lle2xyzRad == nullptr) return GCS_ERR_NO_ROAD;
    const double lle[3] = {gcs[1], gcs[0], gcs[2]};
    return GCS_Road.lle2xyzRad(lle, pos);
}
