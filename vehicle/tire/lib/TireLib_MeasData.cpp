// Measured force records of the tire library changed in place before their fit: points added at
// zero load and near slip and inclination +-1 deg, the forces and torques turned between the axis
// systems C, H and W, and the slips and torques corrected for a curved measuring surface. Test-run
// start thread; each record grows once per step.
#include "vehicle/tire/lib/TireLib.h"
#include "vehicle/tire/lib/TireLib_Meas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <utility>

namespace {

// The arrays of a record and whether each takes part in an augmentation step.
struct tPart {
    double **arr;
    int *count;
    bool on;
};

enum { PSlip, PIncl, PLoad, PForce, PZtrq, PXtrq, NPart };

void parts(ForceMeasData *r, tPart p[NPart])
{
    const int n = r->nForce;
    p[PSlip] = {&r->slip, &r->nSlip, r->nSlip == n};
    p[PIncl] = {&r->inclangl, &r->nInclangl, r->nInclangl == n};
    p[PLoad] = {&r->load, &r->nLoad, r->nLoad == n};
    p[PForce] = {&r->force, &r->nForce, true};
    p[PZtrq] = {&r->Ztorque, &r->nZtorque, r->kind == 2 && r->nZtorque > 0};
    p[PXtrq] = {&r->Xtorque, &r->nXtorque, r->kind == 2 && r->nXtorque > 0};
}

// Adds n points to the taking-part arrays (cleared): the index of the first new point, -1 when
// memory runs out.
int addPoints(ForceMeasData *r, tPart p[NPart], int n)
{
    const int first = r->nForce, nAlloc = r->nAlloc + n;
    for (int k = 0; k < NPart; k++) {
        if (!p[k].on) continue;
        auto *g = static_cast<double *>(realloc(*p[k].arr, (size_t)nAlloc * sizeof(double)));
        if (g == nullptr) return -1;
        for (int i = first; i < nAlloc; i++) g[i] = 0.0;
        *p[k].arr = g;
    }
    r->nAlloc = nAlloc;
    for (int k = 0; k < NPart; k++)
        if (p[k].on) *p[k].count = nAlloc - 1;
    return first;
}

// Candidates of a window: up to max indices below n whose value v[i] lies strictly inside (lo,
// hi) and whose other coordinate o[i] (when i < nOther) is within tol.
int candidates(const double *v, int n, double lo, double hi, const double *o, int nOther,
               double tol, int *out, int max)
{
    int k = 0;
    for (int i = 0; i < n && k < max; i++)
        if (v[i] > lo && v[i] < hi && (i >= nOther || std::fabs(o[i]) <= tol)) out[k++] = i;
    return k;
}

// Sorts candidates by ascending load: every later one with a smaller load swaps with position p.
void sortByLoad(int *c, int k, const double *load)
{
    for (int p = 0; p < k; p++)
        for (int q = p + 1; q < k; q++)
            if (load[c[q]] < load[c[p]]) {
                const int t = c[p];
                c[p] = c[q];
                c[q] = t;
            }
}

} // namespace

void AddTireData(ForceMeasData *r)
{
    if (r == nullptr || r->nForce == 0) return;
    tPart p[NPart];
    // 1. Zero-load points over the measured slip and inclination range.
    if (r->nSlip != 0) {
        parts(r, p);
        // A ramp of at least 20 points, 50 per unit of the slip range, of 200 at most: that
        // takes slip ranges up to 4 (rad, or a slip of 400 %), beyond any tire's; a wider range
        // is no slip of a tire. And the three ramps together never hold more points than were
        // measured (beyond their 20 each): the fit's work grows with the cube of its points, so
        // ten measured points with a wide slip range would otherwise make a fit of 610 points,
        // its cost set by the ramps instead of by the file, and the ramps would outweigh the
        // measurement in the smoothing fits.
        const double S = (r->slipMax - r->slipMin) * 50;
        const int byMeas = std::max(20, r->nForce / 3);
        const int n = std::min(!(S >= 20) ? 20 : S > 200 ? 200 : (int)S, byMeas);
        const int first = addPoints(r, p, 3 * n);
        if (first < 0) return;
        for (int j = 0; j < 3 * n; j++) {
            const int i = first + j, k = j % n, part = j / n;
            if (p[PLoad].on) r->load[i] = 0.0;
            if (p[PSlip].on) r->slip[i] = r->slipMin + k * (r->slipMax - r->slipMin) / (n - 1);
            if (p[PIncl].on) {
                const double lo = r->inclanglMin, hi = r->inclanglMax;
                const bool odd = i % 2 != 0;
                r->inclangl[i] = part == 0   ? (odd ? lo : lo * 0.5)
                                 : part == 1 ? (odd ? 0.0 : i % 4 == 0 ? lo * 0.25 : hi * 0.25)
                                             : (odd ? hi : hi * 0.5);
            }
            r->force[i] = 0.0;
        }
        if (p[PLoad].on) r->loadMin = std::fmin(r->loadMin, 0.0);
        r->forceMin = std::fmin(r->forceMin, 0.0);
        if (p[PZtrq].on) r->ZtorqueMin = std::fmin(r->ZtorqueMin, 0.0);
        if (p[PXtrq].on) r->XtorqueMin = std::fmin(r->XtorqueMin, 0.0);
    }
    if (r->kind != 2) return;

    // 2. Load interpolation between measured points near slip +-1 deg (0.9 to 1.1 deg).
    {
        parts(r, p);
        const double lo = 0.015707963267948967, hi = 0.019198621771937627;
        const double tol = 0.0017453292519943296;
        int pos[20], neg[20];
        const int np = candidates(r->slip, r->nSlip, lo, hi, r->inclangl, r->nInclangl, tol, pos, 20);
        const int nn = candidates(r->slip, r->nSlip, -hi, -lo, r->inclangl, r->nInclangl, tol, neg, 20);
        sortByLoad(pos, np, r->load);
        sortByLoad(neg, nn, r->load);
        const int add = (np > 1 ? np - 1 : 0) + (nn > 1 ? nn - 1 : 0);
        if (add > 0) {
            const int first = addPoints(r, p, add);
            if (first < 0) return;
            int i = first;
            for (const auto &list : {std::pair<int *, int>{pos, np}, std::pair<int *, int>{neg, nn}})
                for (int c = 0; c + 1 < list.second; c++, i++) {
                    const int a = list.first[c], b = list.first[c + 1];
                    for (int k = 0; k < NPart; k++)
                        if (p[k].on) (*p[k].arr)[i] = ((*p[k].arr)[a] + (*p[k].arr)[b]) * 0.5;
                }
        }
    }

    // 3. Camber stiffness: points near inclination +-1 deg (0.8 to 1.2 deg).
    if (r->inclKind != 0 || r->nInclangl == 0) return;
    parts(r, p);
    const double lo = 0.013962634015954637, hi = 0.020943951023931952;
    const double tol = 0.003490658503988659;
    int pos[10], neg[10];
    const int np = candidates(r->inclangl, r->nInclangl, lo, hi, r->slip, r->nSlip, tol, pos, 10);
    const int nn = candidates(r->inclangl, r->nInclangl, -hi, -lo, r->slip, r->nSlip, tol, neg, 10);
    sortByLoad(pos, np, r->load);
    sortByLoad(neg, nn, r->load);
    const int T = 3 * ((np > 1 ? np - 1 : 0) + (nn > 1 ? nn - 1 : 0));
    if (T == 0) {
        tireSendMsg(TireMsg_Warning,
                    "No camber +/-1 deg. measurements for \n   calculation of camber stiffness "
                    "found (%d).",
                    3 * (np + nn - 2));
        return;
    }
    const int first = addPoints(r, p, T + 2);
    if (first < 0) return;
    if (p[PIncl].on) {
        r->inclangl[first] = 0.017453292519943295;
        r->inclangl[first + 1] = -0.017453292519943295;
    }
    int i = first + 2;
    const int lerp[] = {PLoad, PIncl, PForce, PZtrq, PXtrq};
    for (const auto &list : {std::pair<int *, int>{pos, np}, std::pair<int *, int>{neg, nn}})
        for (int c = 0; c + 1 < list.second; c++)
            for (double w : {0.25, 0.5, 0.75}) {
                const int a = list.first[c], b = list.first[c + 1];
                for (int k : lerp)
                    if (p[k].on) {
                        double *v = *p[k].arr;
                        v[i] = v[a] + (v[b] - v[a]) * w;
                    }
                i++; // the slip of the new points stays 0
            }
}

// ---- axis systems ----

void TireData2C(const tModelPar *model, ForceMeasData *r, int first)
{
    if (r == nullptr || r->nInclangl != r->nForce || r->inclKind == 1 ||
        (r->frame != 2 && r->frame != 3))
        return;
    for (int i = first; i < r->nZtorque; i++) {
        const double s = std::sin(r->inclangl[i]), c = std::cos(r->inclangl[i]);
        if (r->frame == 3 && i < r->nXtorque) {
            r->Xtorque[i] = (r->force[i] * c + r->load[i] * s) * model->KROLRAD + r->Ztorque[i];
            r->XtorqueMin = std::fmin(r->XtorqueMin, r->Xtorque[i]);
            r->XtorqueMax = std::fmax(r->XtorqueMax, r->Xtorque[i]);
        }
        if (c != 0.0) r->Ztorque[i] /= c;
    }
    if (r->nZtorque > 0) {
        r->ZtorqueMin = 1e10, r->ZtorqueMax = -1e10;
        for (int i = 0; i < r->nZtorque; i++) {
            r->ZtorqueMin = std::fmin(r->ZtorqueMin, r->Ztorque[i]);
            r->ZtorqueMax = std::fmax(r->ZtorqueMax, r->Ztorque[i]);
        }
    }
    for (int i = first; i < r->nForce; i++) {
        const double s = std::sin(r->inclangl[i]), c = std::cos(r->inclangl[i]);
        const double L = r->load[i], F = r->force[i];
        r->load[i] = L * c - F * s;
        r->force[i] = F * c + L * s;
        r->forceMin = std::fmin(r->forceMin, r->force[i]);
        r->forceMax = std::fmax(r->forceMax, r->force[i]);
    }
    r->loadMin = 1e10, r->loadMax = -1e10;
    for (int i = 0; i < r->nForce; i++) {
        r->loadMin = std::fmin(r->loadMin, r->load[i]);
        r->loadMax = std::fmax(r->loadMax, r->load[i]);
    }
}

void TireData2H(ForceMeasData *r)
{
    if (r == nullptr || r->nInclangl != r->nForce || r->inclKind == 1 || r->frame != 1) return;
    r->loadMin = 1e10, r->loadMax = -1e10;
    for (int i = 0; i < r->nForce; i++) {
        const double s = std::sin(r->inclangl[i]), c = std::cos(r->inclangl[i]);
        const double L = r->load[i], F = r->force[i];
        r->load[i] = L * c + F * s;
        r->force[i] = F * c - L * s;
        r->loadMin = std::fmin(r->loadMin, r->load[i]);
        r->loadMax = std::fmax(r->loadMax, r->load[i]);
        r->forceMin = std::fmin(r->forceMin, r->force[i]);
        r->forceMax = std::fmax(r->forceMax, r->force[i]);
    }
    r->ZtorqueMin = 1e10, r->ZtorqueMax = -1e10;
    for (int i = 0; i < r->nZtorque; i++) {
        const double c = std::cos(r->inclangl[i]);
        if (c != 0.0) r->Ztorque[i] *= c;
        r->ZtorqueMin = std::fmin(r->ZtorqueMin, r->Ztorque[i]);
        r->ZtorqueMax = std::fmax(r->ZtorqueMax, r->Ztorque[i]);
    }
}

void TireData2W(ForceMeasData *r)
{
    TireData2H(r);
}

// ---- curvature correction ----

void CurvTrsfCorr(const tModelPar *m, ForceMeasData *r)
{
    if (r == nullptr || r->nForce == 0) return;
    if (m->ZETRTO <= 0) {
        tireSendMsg(TireMsg_Error,
                    "CurvTrsfCorr: \n    ETRTO = Maximal wheel load too small: \n    ETRTO = %f\n",
                    m->ZETRTO);
        return;
    }
    const double Afy = m->CTSCOSFY + m->CTSCARFY * m->OVALLDIA * 0.5 * m->CURVTRSF;
    const double Amz = m->CTSCOSMZ + m->CTSCARMZ * m->OVALLDIA * 0.5 * m->CURVTRSF;
    for (int i = 0; i < r->nSlip; i++) {
        const double Qfy = r->load[i] * m->CTSCALFY / m->ZETRTO + Afy + 1;
        r->slip[i] /= Qfy;
        if (r->kind != 2) continue;
        const double Qmz = r->load[i] * m->CTSCALMZ / m->ZETRTO + Amz;
        if (r->nZtorque == r->nSlip) r->Ztorque[i] = (Qmz + 1) * r->Ztorque[i] / Qfy;
        if (r->nXtorque == r->nSlip) r->Xtorque[i] = (Qmz + 1) * r->Xtorque[i] / Qfy;
    }
}
