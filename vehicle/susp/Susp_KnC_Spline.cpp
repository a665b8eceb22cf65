// Suspension: a wheel's kinematics from a vector-valued single-precision cubic spline of one or
// two arguments, all coordinates and their derivatives in one call: the channels that vary over
// the grid evaluated, two side by side, those the spline found constant taken as they are. The
// first argument is held in the spline's range; beyond it the wheel travel and the spring, damper
// and buffer lengths continue along their tangent. Cycle thread; pure functions, nothing
// allocated.
#include "vehicle/susp/Susp.h"

#include "core/num/Sp.h"
#include "core/num/VecMath.h"

#include <cmath>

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

// Whether the channels that the spline found constant may take their value: a parameter of the
// cell not below +0 (inside the grid it never is; a NaN is evaluated).
bool constantsHold(const int *var, double t, double u = 0.0)
{
    return var != nullptr && t >= 0.0 && u >= 0.0 && !std::signbit(t) && !std::signbit(u);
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
    // The channels constant over the axis give their value and no slope.
    const bool skip = constantsHold(s->Var, t);
    const int n = skip ? s->nVar : m;
    for (int i = 0; i < n; i++) {
        const int k = skip ? s->Var[i] : i;
        const double p3 = c[k].c[0], p2 = c[k].c[1], p1 = c[k].c[2], p0 = c[k].c[3];
        val[k] = ((p3 * t + p2) * t + p1) * t + p0;
        dval[k] = (3 * p3 * t + 2 * p2) * t + p1;
        if (s->InvStep > 0) dval[k] *= s->InvStep;
    }
    for (int i = n; i < m; i++) {
        const int k = s->Var[i];
        val[k] = s->Value[k];
        dval[k] = 0.0;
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
    // Each varying channel's cell is a bicubic in (t, u), two channels evaluated side by side;
    // the channels constant over the grid give their value and no slopes.
    const bool skip = constantsHold(s->Var, t, u);
    const int n = skip ? s->nVar : m;
    const auto channel = [skip, s](int i) { return skip ? s->Var[i] : i; };
    int i = 0;
    for (; i + 1 < n; i += 2) {
        const int a = channel(i), b = channel(i + 1);
        double z[2], zt[2], zu[2];
        VecMath_BicubicPair(c[a].c, c[b].c, t, u, z, zt, zu);
        val[a] = z[0], dval1[a] = zt[0] * f1, dval2[a] = zu[0] * f2;
        val[b] = z[1], dval1[b] = zt[1] * f1, dval2[b] = zu[1] * f2;
    }
    if (i < n) {
        const int a = channel(i);
        VecMath_Bicubic(c[a].c, t, u, &val[a], &dval1[a], &dval2[a]);
        dval1[a] *= f1;
        dval2[a] *= f2;
    }
    for (i = n; i < m; i++) {
        const int k = s->Var[i];
        val[k] = s->Value[k];
        dval1[k] = dval2[k] = 0.0;
    }
    if (e != 0.0)
        for (int k : Extrapolated) val[k] += dval1[k] * e;
    return 0;
}
