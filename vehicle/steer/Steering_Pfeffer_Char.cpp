// Characteristics of the Pfeffer steering built at its creation: the boost curves and maps over
// the measured torque (odd in the torque), the curve of a measured non-uniform column joint
// (smoothed and resampled so that it ends where it began, plus a half turn), and the
// coefficients of a double cardan joint. Test-run start thread; what is built belongs to the
// caller.
#include "vehicle/steer/Steering_Pfeffer_Internal.h"

#include "core/num/LM.h"
#include "core/num/MData.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/steer/Steering_Internal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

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
        iFileError(inf, "Steer Pfeffer: no boost curve '%s' available", key);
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
    if (m == nullptr) iFileError(inf, "Steer Pfeffer: can't initialize boost curve '%s'", key);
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
                               const_cast<char *>(valueName), num::Kmh2Ms, 1.0,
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
        iFileError(inf, "Steer Pfeffer: can't initialize boost map '%s'", key);
    return m;
}

tLinMap *New_NonUniformAngCurve(tInfo *inf, const char *key)
{
    int n = 0;
    float *t = iGetTableFltOpt2(inf, key, nullptr, 2, &n);
    if (t == nullptr || n <= 0) {
        free(t);
        iValueError(inf, key, "Steer Pfeffer: Missing non-uniform angle relation");
        return nullptr;
    }
    float *x = t, *y = t + n;
    if (x[0] != 0.0f || x[n - 1] != 180.0f) {
        free(t);
        iFileError(
            inf, "Steer Pfeffer: non-uniform column angle curve '%s' must have a range from 0...pi",
            key);
        return nullptr;
    }
    for (int i = 0; i < n; i++) {
        x[i] = (float)(x[i] * num::Deg2RadShort);
        y[i] = (float)(y[i] * num::Deg2RadShort);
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
    tSteerDblCardan dc{};
    steer_DblCardan_Read(inf, prefix, &dc);
    p->Column.K1 = dc.K1;
    p->Column.K2 = dc.K2;
    p->Column.K3 = dc.K3;
    p->Column.UppAng_off = dc.UppAngOff;
    p->Column.Off = dc.Off;
}
