// Suspension: a wheel's kinematics from a vector-valued single-precision cubic spline of one or
// two arguments, all coordinates and their derivatives in one call. The first argument is held
// in the spline's range; beyond it the wheel travel and the spring, damper and buffer lengths
// continue along their tangent. Cycle thread; pure functions, nothing allocated.
#include "vehicle/susp/Susp.h"

#include "core/num/Sp.h"

namespace {

// Channels that continue linearly beyond the range of the first argument.
constexpr int Extrapolated[] = {SuspKin_tz, SuspKin_lSpring, SuspKin_lDamp, SuspKin_lBuf};

double hold(double x, double lo, double hi, double *excess)
{
    *excess = 0.0;
    if (x < lo) {
        *excess = x - lo;
        return lo;
    }
    if (x > hi) {
        *excess = x - hi;
        return hi;
    }
    return x;
}

} // namespace

int Car_SpVEvalKin(const tSpline_f *s, double x, double *val, double *dval)
{
    double e;
    x = hold(x, s->xMin, s->xMax, &e);
    double t;
    const int cell = s->Locate(s, x, &t);
    const int m = s->nz;
    const tSpCell_f *c = &s->Coeff[cell * m];
    for (int k = 0; k < m; k++) {
        const double p3 = c[k].c[0], p2 = c[k].c[1], p1 = c[k].c[2], p0 = c[k].c[3];
        val[k] = ((p3 * t + p2) * t + p1) * t + p0;
        dval[k] = (3 * p3 * t + 2 * p2) * t + p1;
        if (s->InvStep > 0) dval[k] *= s->InvStep;
    }
    if (e != 0.0)
        for (int k : Extrapolated) val[k] += dval[k] * e;
    return 0;
}

unsigned Car_SpV2DKinChannels(const tSpline2D_f *s)
{
    unsigned mask = 0;
    const int m = s->nz;
    for (int cell = 0; cell < s->nSeg1 * s->nSeg2; cell++)
        for (int k = 0; k < m && k < 32; k++)
            for (float c : s->Coeff[cell * m + k].c)
                if (c != 0.0f) mask |= 1u << k;
    return mask;
}

int Car_SpV2DEvalKin(const tSpline2D_f *s, double x1, double x2, double *val, double *dval1,
                     double *dval2)
{
    return Car_SpV2DEvalKinMask(s, x1, x2, val, dval1, dval2, ~0u);
}

int Car_SpV2DEvalKinMask(const tSpline2D_f *s, double x1, double x2, double *val, double *dval1,
                         double *dval2, unsigned channels)
{
    double e, e2;
    x1 = hold(x1, s->x1Min, s->x1Max, &e);
    x2 = hold(x2, s->x2Min, s->x2Max, &e2); // nothing is extrapolated along x2
    double t, u;
    const int c1 = s->Locate1(s, x1, &t), c2 = s->Locate2(s, x2, &u);
    const int m = s->nz;
    const tSpCell2D_f *c = &s->Coeff[(c2 * s->nSeg1 + c1) * m];
    // The powers of both cell parameters once for every channel; each channel's sixteen
    // coefficients then enter independent products (no chain of Horner steps per channel).
    const double t2 = t * t, T[4] = {t2 * t, t2, t, 1.0}, dT[4] = {3 * t2, 2 * t, 1.0, 0.0};
    const double u2 = u * u, U[4] = {u2 * u, u2, u, 1.0}, dU[4] = {3 * u2, 2 * u, 1.0, 0.0};
    const double f1 = s->x1InvStep > 0 ? s->x1InvStep : 1.0, f2 = s->x2InvStep > 0 ? s->x2InvStep : 1.0;
    for (int k = 0; k < m; k++) {
        if (k < 32 && (channels & (1u << k)) == 0) { // a channel that is zero everywhere
            val[k] = dval1[k] = dval2[k] = 0.0;
            continue;
        }
        const float *q = c[k].c;
        double v = 0.0, d1 = 0.0, d2 = 0.0;
        for (int g = 0; g < 4; g++) {
            const double a = q[4 * g], b = q[4 * g + 1], cc = q[4 * g + 2], d = q[4 * g + 3];
            const double P = a * T[0] + b * T[1] + cc * T[2] + d;
            const double dP = a * dT[0] + b * dT[1] + cc;
            v += P * U[g];
            d1 += dP * U[g];
            d2 += P * dU[g];
        }
        val[k] = v;
        dval1[k] = d1 * f1;
        dval2[k] = d2 * f2;
    }
    if (e != 0.0)
        for (int k : Extrapolated) val[k] += dval1[k] * e;
    return 0;
}
