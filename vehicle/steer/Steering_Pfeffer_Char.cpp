// Characteristics of the Pfeffer steering built at its creation: the boost curves and maps over
// the measured torque (odd in the torque), the curve of a measured non-uniform column joint
// (smoothed and resampled so that it ends where it began, plus a half turn), and the
// coefficients of a double cardan joint. Test-run start thread; what is built belongs to the
// caller.
#include "vehicle/steer/Steering_Pfeffer_Internal.h"

#include "core/num/LM.h"
#include "core/num/MData.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const double Deg = 0.017453292;      // rad per degree, as the keys are converted
const int nJointPts = 1801;          // joint curve points over 0 .. pi (0.1 deg steps)
const double JointStep = 0.0017453292; // their spacing [rad]

double amplifyOf(tInfo *inf, const char *key)
{
    char k[300];
    snprintf(k, sizeof k, "%s.Amplify", key);
    return iGetDblOpt(inf, k, 1);
}

} // namespace

tLinMap *GetBoostCurve(tInfo *inf, const char *prefix, double scale)
{
    char key[256];
    snprintf(key, sizeof key, "%sBoostCurve", prefix);
    const double amp = amplifyOf(inf, key);
    int n = 0;
    float *t = iGetTableFltOpt2(inf, key, nullptr, 2, &n);
    if (t == nullptr || n <= 0) {
        free(t);
        LogErrF(EC_Init, "Steer Pfeffer: no boost curve '%s' available", key);
        return nullptr;
    }
    float *x = t, *y = t + n; // column-major: torques, then boost values
    bool rising = true;
    for (int i = 0; i < n; i++) {
        if (x[i] < 0) y[i] = -y[i];
        y[i] = (float)(y[i] * amp * scale);
        if (i > 0 && !(x[i] > x[i - 1])) rising = false;
    }
    tLinMap *m = rising ? LMInit(x, y, n, LM_FORM_BREAKPOINTS) : nullptr;
    free(t);
    if (m == nullptr) LogErrF(EC_Init, "Steer Pfeffer: can't initialize boost curve '%s'", key);
    return m;
}

tLinMap2D *GetBoostMap(tInfo *inf, const char *prefix, const char *valueName, double scale)
{
    char key[256];
    snprintf(key, sizeof key, "%sBoostMap", prefix);
    const int nErr0 = Log_nError;
    const char **txt = iGetTxtOpt(inf, key);
    tMData *table = nullptr;
    if (txt != nullptr && txt[0] != nullptr)
        table = GetAquiMap2D_f(txt, "Steer Pfeffer boost map", "velocity", "torsion bar torque",
                               const_cast<char *>(valueName), 1.0 / 3.6, 1.0,
                               amplifyOf(inf, key) * scale, 0.01);
    free(txt);
    tLinMap2D *m = nullptr;
    if (table != nullptr) {
        const int n1 = MDataX1GetDim(table), n2 = MDataX2GetDim(table);
        for (int i2 = 0; i2 < n2; i2++) {
            if (!(MDataX2GetVal(table, i2) < 0)) continue;
            for (int i1 = 0; i1 < n1; i1++)
                MDataSetVal_f(table, i1, i2, 0, -(float)MDataGetVal_f(table, i1, i2, 0));
        }
        m = LM2DInitMD(table, LM_FORM_AEQUI, LM_FORM_AEQUI);
        MDataDelete(table);
    }
    if (m == nullptr && (table != nullptr || Log_nError == nErr0))
        LogErrF(EC_Init, "Steer Pfeffer: can't initialize boost map '%s'", key);
    return m;
}

tLinMap *New_NonUniformAngCurve(tInfo *inf, const char *key)
{
    int n = 0;
    float *t = iGetTableFltOpt2(inf, key, nullptr, 2, &n);
    if (t == nullptr || n <= 0) {
        free(t);
        LogErrF(EC_Init, "Steer Pfeffer: Missing non-uniform angle relation, key '%s'", key);
        return nullptr;
    }
    float *x = t, *y = t + n;
    if (x[0] != 0.0f || x[n - 1] != 180.0f) {
        free(t);
        LogErrF(EC_Init,
                "Steer Pfeffer: non-uniform column angle curve '%s' must have a range from 0...pi",
                key);
        return nullptr;
    }
    for (int i = 0; i < n; i++) {
        x[i] = (float)(x[i] * Deg);
        y[i] = (float)(y[i] * Deg);
    }
    tLinMap *first = LMInit(x, y, n, LM_FORM_BREAKPOINTS);
    if (first == nullptr) {
        free(t);
        return nullptr;
    }
    // Slopes placed half an interval early, their means on the support points: the integral
    // then rounds the kinks of the measured curve.
    std::vector<float> s(n), sx(2 * n - 1), sy(2 * n - 1);
    for (int i = 0; i < n; i++) s[i] = (float)LMEvalDerive(first, x[i]);
    LMDelete(first);
    for (int i = 0; i < n; i++) sx[2 * i] = x[i];
    for (int i = 1; i < n; i++) sx[2 * i - 1] = (x[i - 1] + x[i]) / 2;
    sy[0] = sy[2 * n - 2] = (s[0] + s[n - 1]) / 2;
    for (int i = 1; i < n; i++) sy[2 * i - 1] = s[i];
    for (int i = 1; i < n - 1; i++) sy[2 * i] = (s[i] + s[i + 1]) / 2;
    free(t);
    tLinMap *slope = LMInit(sx.data(), sy.data(), 2 * n - 1, LM_FORM_BREAKPOINTS);
    if (slope == nullptr) return nullptr;

    std::vector<float> jx(nJointPts), jy(nJointPts);
    jx[0] = 0.0f;
    jy[0] = 0.0f;
    for (int j = 1; j < nJointPts; j++) {
        jx[j] = (float)(j * JointStep);
        jy[j] = (float)(jy[j - 1] + LMEval(slope, jx[j]) * JointStep);
    }
    LMDelete(slope);
    const float drift = (jy[nJointPts - 1] - jx[nJointPts - 1]) / (nJointPts - 1);
    for (int j = 0; j < nJointPts; j++) jy[j] -= j * drift;
    return LMInit(jx.data(), jy.data(), nJointPts, LM_FORM_AEQUI);
}

void Pfeffer_DblCardan(tInfo *inf, const char *prefix, tSteerPfeffer *p)
{
    char key[256];
    double P[4][3] = {};
    const char *pts[4] = {"PntA", "PntB", "PntC", "PntD"};
    for (int k = 0; k < 4; k++) {
        snprintf(key, sizeof key, "%s%s", prefix, pts[k]);
        double v[3] = {0, 0, 0};
        int rows = 0;
        iGetTableOpt(inf, key, v, 3, -3, &rows);
        if (rows >= 1)
            for (int c = 0; c < 3; c++) P[k][c] = v[c];
    }
    auto unit = [](const double *a, const double *b, double *u) {
        double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int c = 0; c < 3; c++) u[c] = l > 0 ? d[c] / l : 0.0;
    };
    auto cross = [](const double *a, const double *b, double *n) {
        double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                       a[0] * b[1] - a[1] * b[0]};
        const double l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        for (int k = 0; k < 3; k++) n[k] = l > 0 ? c[k] / l : 0.0;
    };
    auto dot = [](const double *a, const double *b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    // acos of a dot product that rounding may have pushed just beyond +-1
    auto acosc = [](double c) { return std::acos(c > 1 ? 1 : c < -1 ? -1 : c); };
    double u1[3], u2[3], u3[3], n1[3], n2[3];
    unit(P[0], P[1], u1);
    unit(P[1], P[2], u2);
    unit(P[2], P[3], u3);
    cross(u1, u2, n1);
    cross(u2, u3, n2);
    const double r2d = 57.29577951;
    auto angle = [&](const char *name, double def) {
        snprintf(key, sizeof key, "%s%s", prefix, name);
        return iGetDblOpt(inf, key, def) * Deg;
    };
    const double defl1 = angle("DeflAng1", acosc(dot(u1, u2)) * r2d);
    const double defl2 = angle("DeflAng2", acosc(dot(u2, u3)) * r2d);
    const double plane = angle("PlaneAng", acosc(dot(n1, n2)) * r2d);
    const double fork = angle("ForkAng", 0);
    snprintf(key, sizeof key, "%sNPlane", prefix);
    const int nPlane = iGetIntOpt(inf, key, 1);
    const double off = angle("UppAng_off", 0);

    double e1 = std::cos(defl1), e2 = std::cos(defl2);
    if (nPlane == 0) e1 = 1.0 / e1, e2 = 1.0 / e2;
    const double t = std::tan(fork - plane);
    p->Column.K1 = e2 * (1 + t * t);
    p->Column.K2 = e1 * (1 + e2 * e2 * t * t);
    p->Column.K3 = t * (e2 * e2 - 1);
    p->Column.UppAng_off = off;
    const double to = std::tan(off);
    p->Column.Off = std::atan(p->Column.K1 * to / (p->Column.K3 * to + p->Column.K2));
}
