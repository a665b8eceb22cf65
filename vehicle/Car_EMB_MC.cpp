// Dynamic stiffness check of the elastic engine mounting: a test bench for one component at a
// time, driven with a sine, the stiffness from the force's swing and the phase from the
// strongest bin of a discrete Fourier transform of deflection and force.
#include "vehicle/Car_EMB_MC.h"

#include "core/dict/OutQuantLog.h"
#include "core/num/Vec3.h"
#include "core/rt/Log.h"
#include "vehicle/ModelCheck.h"
#include "vehicle/body/Car_EMB.h"
#include "vehicle/body/Hydromount.h"
#include "vehicle/records/CarModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace {

constexpr double Pi = std::numbers::pi;

// Buffers of one frequency: the samples and the roots of unity of the transform.
struct tBuffers {
    double *x = nullptr, *y = nullptr, *c = nullptr, *s = nullptr;
    ~tBuffers()
    {
        free(x);
        free(y);
        free(c);
        free(s);
    }
};

// Phase of the strongest bin m = 0 .. n/2 of the transform of v (a later bin wins only when
// strictly stronger).
double peakPhase(const double *v, int n, const double *c, const double *s)
{
    double best = -1, phase = 0;
    for (int m = 0; m <= n / 2; m++) {
        double re = 0, im = 0;
        for (int j = 0; j < n; j++) {
            const int idx = (int)(((long long)m * j) % n);
            re += v[j] * c[idx];
            im -= v[j] * s[idx];
        }
        const double mag = re * re + im * im;
        if (mag > best) {
            best = mag;
            phase = std::atan2(im, re);
        }
    }
    return phase;
}

// One frequency: stiffness [N/mm] and phase [deg]; -1 when the buffers cannot be had.
int oneFrequency(tCarEMB_FrcEl *comp, double f, double A, double dt, int nRunPeriods,
                 int nEvalPeriods, const char *msgPrefix, double *stiff, double *phase)
{
    if (comp->Kind == 4) ResetHydromount(comp->Hydro);
    const double w = 2 * Pi * f;
    const int nRun = (int)std::ceil(nRunPeriods * (1 / f) / dt) + 1;
    int nEval = (int)std::ceil(nEvalPeriods * (1 / f) / dt) + 1;
    // Fewer runs than evaluated periods: the samples run are all there is to evaluate.
    if (nEval > nRun) nEval = nRun;

    tBuffers b;
    const size_t sz = sizeof(double) * (size_t)nEval;
    b.x = (double *)malloc(sz);
    b.y = (double *)malloc(sz);
    b.c = (double *)malloc(sz);
    b.s = (double *)malloc(sz);
    if (b.x == nullptr || b.y == nullptr || b.c == nullptr || b.s == nullptr) {
        LogErrF(EC_Init, "%s: Memory allocation failed", msgPrefix);
        return -1;
    }

    double Fmin = 1e15, Fmax = -1e15;
    const int first = nRun - nEval;
    for (int i = 0; i < nRun; i++) {
        const double t = i * dt;
        const double l = A * std::sin(w * t), v = A * w * std::cos(w * t);
        comp->l = l;
        comp->v = v;
        const double F = car_EMB_FrcEl(comp, l, v, dt);
        if (i < first) continue;
        b.x[i - first] = l;
        b.y[i - first] = -F;
        Fmin = std::min(Fmin, F);
        Fmax = std::max(Fmax, F);
    }

    double mx = 0, my = 0;
    for (int j = 0; j < nEval; j++) mx += b.x[j], my += b.y[j];
    mx /= nEval;
    my /= nEval;
    for (int j = 0; j < nEval; j++) {
        b.x[j] -= mx;
        b.y[j] -= my;
        b.c[j] = std::cos(2 * Pi * j / nEval);
        b.s[j] = std::sin(2 * Pi * j / nEval);
    }
    auto wrap = [](double p) { return p < 0 ? p + 2 * Pi : p; };
    double d = wrap(peakPhase(b.y, nEval, b.c, b.s)) - wrap(peakPhase(b.x, nEval, b.c, b.s));
    if (d < 0) d += 2 * Pi;
    if (d >= Pi) d -= 2 * Pi;
    *phase = d * num::Rad2DegShort;
    *stiff = (Fmax - Fmin) * 0.5 / A * 0.001;
    return 0;
}

} // namespace

int car_EMB_Calc_MC(const double *freq, int nFreq, const double *ampl, int nAmpl, double dt,
                    int nRunPeriods, int nEvalPeriods, int element, const int *compSel,
                    int nComp, const char *filePrefix, const char *msgPrefix)
{
    tCarEMB &e = car.EMB[CarEMB_Eng];
    if (!e.Mounted) {
        LogWarnF(EC_Init, "%s: Option has no effect for rigid mounting", msgPrefix);
        OutQuant_Init();
        ModelCheck_OutQuant_AppendTRInfo();
        const int rc = ModelCheck_CreateFile("DriveUnitMount_rigid");
        OutQuant_End();
        return rc == 0 ? 0 : -1;
    }
    const bool gen = e.Kind == 2;
    if (!gen && (element < 0 || element >= e.Kind)) {
        LogErrF(EC_Init, "%s: no force element %d of the engine mounting", msgPrefix, element);
        return -1;
    }

    for (int k = 0; k < nComp; k++) {
        if (!compSel[k]) continue;
        if (k >= (gen ? CarEMB_nGen : 3)) break;
        tCarEMB_FrcEl *comp = gen ? &e.GenFrcEl[k] : &e.Frc[element].El[k];
        const int elemNo = gen ? 1 : element + 1;
        const double l0 = comp->l, v0 = comp->v, F0 = comp->F;
        for (int n = 0; n < nAmpl; n++) {
            char name[512];
            snprintf(name, sizeof name, "%s_COMP_%02d_AMPL_%02d", filePrefix, k, n);
            double f = 0, stiff = 0, phase = 0;
            if (OutQuant_Init() != 0 || OutQuant_AddDbl4(nullptr, "Frequency", "Hz", &f) != 0 ||
                OutQuant_AddDbl4(nullptr, "DynStiff_Sim", "N/mm", &stiff) != 0 ||
                OutQuant_AddDbl4(nullptr, "PhaseAngle_Sim", "", &phase) != 0) {
                OutQuant_End();
                return -1;
            }
            ModelCheck_OutQuant_AppendTRInfo();
            OutQuant_AppendLine("Amplitude.Value    = %g", ampl[n]);
            OutQuant_AppendLine("Amplitude.Unit     = %s", "mm");
            OutQuant_AppendLine("ForceElement.No = %d", elemNo);
            OutQuant_AppendLine("ComponentStr     = %c", (char)(120 + k));
            if (ModelCheck_CreateFile(name) != 0) {
                OutQuant_End();
                return -1;
            }
            for (int m = 0; m < nFreq; m++) {
                f = freq[m];
                if (oneFrequency(comp, f, 0.001 * ampl[n], dt, nRunPeriods, nEvalPeriods,
                                 msgPrefix, &stiff, &phase) < 0) {
                    OutQuant_End();
                    return -1;
                }
                OutQuant_PutVec();
            }
            OutQuant_End();
        }
        // The mounting goes back to the state the check found.
        comp->l = l0, comp->v = v0, comp->F = F0;
        if (comp->Kind == 4) ResetHydromount(comp->Hydro);
    }
    return 0;
}
