// Suspension: a wheel's kinematics from a vector-valued single-precision cubic spline of one or
// two arguments, all coordinates and their derivatives in one call. The first argument is held
// in the spline's range; beyond it the wheel travel and the spring, damper and buffer lengths
// continue along their tangent. Cycle thread; pure functions, nothing allocated.
#include "vehicle/susp/Susp.h"

#include "core/num/Sp.h"
#include "core/num/VecMath.h"

#include <cstring>

namespace {

// Four single-precision coefficients of a cell row, widened to tVec4 in one step.
typedef float tVec4f __attribute__((vector_size(16)));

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

VECMATH_CLONES int Car_SpV2DEvalKinMask(const tSpline2D_f *s, double x1, double x2, double *val,
                                        double *dval1, double *dval2, unsigned channels)
{
    double e, e2;
    x1 = hold(x1, s->x1Min, s->x1Max, &e);
    x2 = hold(x2, s->x2Min, s->x2Max, &e2); // nothing is extrapolated along x2
    double t, u;
    const int c1 = s->Locate1(s, x1, &t), c2 = s->Locate2(s, x2, &u);
    const int m = s->nz;
    const tSpCell2D_f *c = &s->Coeff[(c2 * s->nSeg1 + c1) * m];
    // A cell's coefficient q[4 g + j] belongs to u^(3-g) t^(3-j). Summed over g first, with the
    // powers of u (and their derivative) as factors, the four rows of a channel give two
    // vectors over j; their products with the powers of t (and their derivative) give value and
    // slopes. All of it in vector lanes, four j at a time: the cycle evaluates every mapped
    // wheel's channels here.
    const double t2 = t * t, u2 = u * u;
    const tVec4 T = {t2 * t, t2, t, 1.0}, dT = {3 * t2, 2 * t, 1.0, 0.0};
    const double U[4] = {u2 * u, u2, u, 1.0}, dU[3] = {3 * u2, 2 * u, 1.0};
    const double f1 = s->x1InvStep > 0 ? s->x1InvStep : 1.0, f2 = s->x2InvStep > 0 ? s->x2InvStep : 1.0;
    const auto sum = [](const tVec4 &a) { return (a[0] + a[1]) + (a[2] + a[3]); };
    for (int k = 0; k < m; k++) {
        if (k < 32 && (channels & (1u << k)) == 0) { // a channel that is zero everywhere
            val[k] = dval1[k] = dval2[k] = 0.0;
            continue;
        }
        tVec4 row[4];
        for (int g = 0; g < 4; g++) {
            tVec4f r;
            memcpy(&r, c[k].c + 4 * g, sizeof r);
            row[g] = __builtin_convertvector(r, tVec4);
        }
        const tVec4 byU = U[0] * row[0] + U[1] * row[1] + U[2] * row[2] + U[3] * row[3];
        const tVec4 bydU = dU[0] * row[0] + dU[1] * row[1] + dU[2] * row[2];
        val[k] = sum(byU * T);
        dval1[k] = sum(byU * dT) * f1;
        dval2[k] = sum(bydU * T) * f2;
    }
    if (e != 0.0)
        for (int k : Extrapolated) val[k] += dval1[k] * e;
    return 0;
}
