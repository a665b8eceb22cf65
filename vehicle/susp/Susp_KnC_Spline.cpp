// Suspension: a wheel's kinematics from a vector-valued single-precision cubic spline of one or
// two arguments, all coordinates and their derivatives in one call. The first argument is held
// in the spline's range; beyond it the wheel travel and the spring, damper and buffer lengths
// continue along their tangent. Cycle thread; pure functions, nothing allocated.
#include "vehicle/susp/Susp.h"

#include "core/num/Sp.h"
#include "core/num/VecMath.h"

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

int Car_SpV2DEvalKin(const tSpline2D_f *s, double x1, double x2, double *val, double *dval1,
                     double *dval2)
{
    double e, e2;
    x1 = hold(x1, s->x1Min, s->x1Max, &e);
    x2 = hold(x2, s->x2Min, s->x2Max, &e2); // nothing is extrapolated along x2
    double t, u;
    const int c1 = s->Locate1(s, x1, &t), c2 = s->Locate2(s, x2, &u);
    const int m = s->nz;
    const tSpCell2D_f *c = &s->Coeff[(c2 * s->nSeg1 + c1) * m];
    const double f1 = s->x1InvStep > 0 ? s->x1InvStep : 1.0, f2 = s->x2InvStep > 0 ? s->x2InvStep : 1.0;
    // Each channel's cell is a bicubic in (t, u); two channels are evaluated side by side.
    int k = 0;
    for (; k + 1 < m; k += 2)
        VecMath_BicubicPair(c[k].c, c[k + 1].c, t, u, &val[k], &dval1[k], &dval2[k]);
    if (k < m) VecMath_Bicubic(c[k].c, t, u, &val[k], &dval1[k], &dval2[k]);
    for (k = 0; k < m; k++) {
        dval1[k] *= f1;
        dval2[k] *= f2;
    }
    if (e != 0.0)
        for (int k : Extrapolated) val[k] += dval1[k] * e;
    return 0;
}
