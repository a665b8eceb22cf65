// Hydro mount: at set-up a linear fluid-mount model is identified per measured amplitude by
// weighted least squares; every cycle the amplitude is estimated from short spectra of the
// recent deflections, the fluid states are integrated and the force returned. Owns every
// tHydromount and the spectral set-up they share. Simulation thread; the cycle allocates nothing.
#include "vehicle/body/Hydromount.h"

#include "core/num/LM.h"
#include "core/num/Solver.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/body/Hydromount_Internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

tHydromountFT hydromountFT;
int hydromountFT_set;
int hydromountOSRate;
int hydromountCount;

namespace {

constexpr double AmpTol = 1e-5;         // amplitudes closer than this form one group [m]
constexpr double NoLeak = 1e12;         // decoupler damping that stands for no leak [N s/m]
constexpr double StiffenStart = 1.5;    // outside weight of the first fit
constexpr double WeightInside = 12;     // weight of the points between the stiffness extremes
const char *const Name = "Hydromount";

// ceil of a quotient meant to be whole when it is: the last bits of rounding do not count.
int ceilTol(double x)
{
    return (int)std::ceil(x - 1e-9 * std::max(1.0, std::fabs(x)));
}

// ---- identification ----

// The data of one amplitude group, derived per point.
struct tGroup {
    int n;
    std::vector<double> om, K, phi, Kr, Ki; // [rad/s], [N/m], [rad], K cos phi, K sin phi
    double Kfirst;                          // stiffness of the group's first row [N/m]
};

// Coefficients of K(s) = (K0 + b1 s + b2 s^2 + b3 s^3) / (1 + a1 s + a2 s^2).
struct tCoeff {
    double b3, b2, b1, K0, a2, a1;
};

// Normal equations of a small weighted least-squares problem.
template <int N>
struct tLsq {
    double AtA[N * N] = {};
    double Atr[N] = {};

    // One row times its weight, so that its square counts with w^2.
    void add(const double (&row)[N], double r, double w)
    {
        for (int j = 0; j < N; j++) {
            for (int k = 0; k < N; k++) AtA[j * N + k] += w * row[j] * w * row[k];
            Atr[j] += w * row[j] * w * r;
        }
    }

    // x = (AtA)^-1 Atr; -1 when the normal matrix is singular. The unknowns are scaled to unit
    // diagonal first: they span many decades (s^3 against s coefficients), which the inverse
    // would otherwise pay for in digits.
    int solve(double (&x)[N]) const
    {
        double a[N * N], inv[N * N], d[N];
        int perm[N];
        for (int j = 0; j < N; j++) d[j] = AtA[j * N + j] > 0 ? 1 / std::sqrt(AtA[j * N + j]) : 1;
        for (int j = 0; j < N; j++)
            for (int k = 0; k < N; k++) a[j * N + k] = d[j] * AtA[j * N + k] * d[k];
        if (m_gaujor_inv2(N, a, inv, perm) != 0) return -1;
        for (int j = 0; j < N; j++) {
            double s = 0;
            for (int k = 0; k < N; k++) s += inv[j * N + k] * d[k] * Atr[k];
            x[j] = d[j] * s;
            if (!std::isfinite(x[j])) return -1;
        }
        return 0;
    }
};

// Weights of the points: wIn between the stiffness extremes, outside 1 below the loss-angle
// minimum after its maximum (six points or more), else wOut; normalised to sum 1.
void calcLSQWeights(const tGroup &g, double wIn, double wOut, std::vector<double> &w)
{
    const int n = g.n;
    int iKmax = 0, iKmin = 0, iPmax = 0;
    for (int i = 1; i < n; i++) {
        if (g.K[i] > g.K[iKmax]) iKmax = i;
        if (g.K[i] < g.K[iKmin]) iKmin = i;
        if (g.phi[i] > g.phi[iPmax]) iPmax = i;
    }
    int iPmin = -1;
    if (n >= 6) {
        for (int i = iPmax + 1; i <= n - 6; i++)
            if (iPmin < 0 || g.phi[i] < g.phi[iPmin]) iPmin = i;
        if (iPmin < 0) iPmin = n - 5;
    }
    w.assign(n, 0.0);
    double sum = 0;
    for (int i = 0; i < n; i++) {
        if (iKmin <= i && i <= iKmax)
            w[i] = wIn;
        else
            w[i] = n >= 6 && i < iPmin ? 1 : wOut;
        sum += w[i];
    }
    for (double &wi : w) wi /= sum;
}

// The five coefficients with K0 fixed to the first row's stiffness; -1 on a singular system.
int fitCoeff(const tGroup &g, const std::vector<double> &w, tCoeff &c)
{
    tLsq<5> l;
    for (int i = 0; i < g.n; i++) {
        const double om = g.om[i], Kr = g.Kr[i], Ki = g.Ki[i];
        l.add({-om * om * om, 0, om, om * om * Ki, -om * Kr}, Ki, w[i]);
        l.add({0, -om * om, 0, om * om * Kr, om * Ki}, Kr - g.Kfirst, w[i]);
    }
    double x[5];
    if (l.solve(x) != 0) return -1;
    c = {x[0], x[1], x[2], g.Kfirst, x[3], x[4]};
    return 0;
}

// Residuals of the record at point i: real and imaginary part of the fitted equation.
void residual(const tGroup &g, const tCoeff &c, int i, double &R, double &I)
{
    const double om = g.om[i], Kr = g.Kr[i], Ki = g.Ki[i];
    R = c.K0 - c.b2 * om * om + Kr * c.a2 * om * om + Ki * c.a1 * om - Kr;
    I = c.b1 * om - c.b3 * om * om * om + Ki * c.a2 * om * om - Kr * c.a1 * om - Ki;
}

double evalApproxErr(const tGroup &g, const std::vector<double> &w, const tCoeff &c)
{
    double e = 0;
    for (int i = 0; i < g.n; i++) {
        double R, I;
        residual(g, c, i, R, I);
        e += w[i] * w[i] * (R * R + I * I);
    }
    return e;
}

enum { DecouplColumn = 0, DecouplFittedColumn = 2, DecouplQuasiStatic = 4 };

// Decoupler damping: the leak conductance 1/P5 at which the relative squared residual of the
// record grows by 1 %. Without a residual (or without any effect of the leak) there is no
// measure for the leak, and no leak is taken.
double evalBDecoupl(int type, const tGroup &g, const tCoeff &c, const float *P)
{
    double T = 0, p = 0, q = 0;
    for (int i = 0; i < g.n; i++) {
        const double om = g.om[i], Kr = g.Kr[i], Ki = g.Ki[i];
        double R, I, o, m;
        residual(g, c, i, R, I);
        if (type == DecouplQuasiStatic) {
            o = (P[0] - Kr) * P[4];
            m = (P[1] * om - Ki) * P[4];
        } else {
            o = P[3] * Ki * om - P[1] * P[3] * om * om + (P[0] - Kr) * P[4];
            m = (P[0] * P[3] + P[1] * P[4] - Kr * P[3]) * om - Ki * P[4];
        }
        T += R * R + I * I;
        p += 2 * (R * o + I * m);
        q += o * o + m * m;
    }
    if (!(T > 0) || !(q > 0)) return NoLeak;
    p /= T;
    q /= T;
    const double lambda = (std::sqrt(p * p + 0.04 * q) - p) / (2 * q);
    const double b = 1 / lambda;
    return std::isfinite(b) && b > 0 ? std::min(b, NoLeak) : NoLeak;
}

// Chamber stiffness of the forms without leak, from a repeated five-coefficient fit.
bool chamberNoLeak(const tGroup &g, const std::vector<double> &w, tCoeff &c, float *P)
{
    if (fitCoeff(g, w, c) != 0) return false;
    double S2 = 0, S4 = 0;
    for (int i = 0; i < g.n; i++) {
        S2 += g.om[i] * g.om[i];
        S4 += g.om[i] * g.om[i] * g.om[i] * g.om[i];
    }
    P[0] = (float)c.K0;
    P[1] = (float)(c.b3 / c.a2);
    P[2] = (float)((c.a1 * S2 * (c.b1 - P[1] - c.a1 * P[0]) +
                    c.a2 * S4 * (c.b2 - c.a1 * P[1] - c.a2 * P[0])) /
                   (c.a1 * c.a1 * S2 + c.a2 * c.a2 * S4));
    P[4] = (float)(c.a1 * P[2]);
    P[3] = (float)(c.a2 * P[2]);
    return true;
}

bool nonNeg(float a, float b, float c)
{
    return a >= 0 && b >= 0 && c >= 0;
}

// Form without leak: accepted when P2, P3, P4 >= 0.
bool formNoLeak(const tGroup &g, const std::vector<double> &w, tCoeff &c, float *P)
{
    if (!chamberNoLeak(g, w, c, P) || !nonNeg(P[2], P[3], P[4])) return false;
    P[5] = (float)evalBDecoupl(DecouplColumn, g, c, P);
    return true;
}

// Form without leak with a fitted column; falls back to the form without leak.
bool formNoLeakFittedColumn(const tGroup &g, const std::vector<double> &w, tCoeff &c, float *P)
{
    if (chamberNoLeak(g, w, c, P)) {
        const double P0 = P[0], P1 = P[1], P2 = P[2];
        tLsq<2> l;
        for (int i = 0; i < g.n; i++) {
            const double om = g.om[i], Kr = g.Kr[i], Ki = g.Ki[i];
            l.add({om * om * Ki - P1 * om * om * om, om * (P0 + P2 - Kr)}, Ki - P1 * om, w[i]);
            l.add({om * om * (Kr - P0 - P2), om * Ki - P1 * om * om}, Kr - g.Kfirst, w[i]);
        }
        double x[2];
        if (l.solve(x) == 0) {
            P[4] = (float)(x[1] * P2);
            P[3] = (float)(x[0] * P2);
            c = {P1 * x[0], P1 * x[1] + x[0] * (P0 + P2), P1 + x[1] * (P0 + P2), P0, x[0], x[1]};
            if (nonNeg(P[2], P[3], P[4])) {
                P[5] = (float)evalBDecoupl(DecouplFittedColumn, g, c, P);
                return true;
            }
        }
    }
    return formNoLeak(g, w, c, P);
}

// Form without column damping (P4 = 0), keeping P0, P1, P2 of the full form; falls back to the
// forms without leak.
bool formNoColumnDamping(const tGroup &g, const std::vector<double> &w, tCoeff &c, float *P)
{
    const double P0 = P[0], P1 = P[1], P2 = P[2];
    tLsq<2> l;
    for (int i = 0; i < g.n; i++) {
        const double om = g.om[i], Kr = g.Kr[i], Ki = g.Ki[i];
        l.add({om * om * Ki - P1 * om * om * om, om * (P0 - Kr)}, Ki - P1 * om, w[i]);
        l.add({om * om * (Kr - P0 - P2), om * Ki - P1 * om * om}, Kr - g.Kfirst, w[i]);
    }
    double x[2];
    if (l.solve(x) != 0) return formNoLeak(g, w, c, P);
    P[4] = 0;
    P[3] = (float)(x[0] * P2);
    P[5] = (float)(x[0] * P2 / x[1]);
    c = {P1 * x[0], P1 * x[1] + x[0] * (P0 + P2), P1 + x[1] * P0, P0, x[0], x[1]};
    if (P[3] >= 0 && P[5] >= 0) return true;
    if (P[5] < 0) return formNoLeakFittedColumn(g, w, c, P);
    return formNoLeak(g, w, c, P);
}

// Quasi-static alternative with uniform weights: valid when P1, P2, P4 >= 0.
bool quasiStatic(const tGroup &g, const std::vector<double> &w, tCoeff &c, float *Q)
{
    tLsq<3> l;
    for (int i = 0; i < g.n; i++) {
        const double om = g.om[i], Kr = g.Kr[i], Ki = g.Ki[i];
        l.add({0, om, -om * Kr}, Ki, w[i]);
        l.add({-om * om, 0, om * Ki}, Kr - g.Kfirst, w[i]);
    }
    double x[3];
    if (l.solve(x) != 0) return false;
    c = {0, x[0], x[1], g.Kfirst, 0, x[2]};
    Q[0] = (float)g.Kfirst;
    Q[3] = 0;
    Q[1] = (float)(c.b2 / c.a1);
    Q[2] = (float)(c.b1 / c.a1 - Q[0] - Q[1] / c.a1);
    Q[4] = (float)(c.a1 * Q[2]);
    return Q[1] >= 0 && Q[2] >= 0 && Q[4] >= 0;
}

// State of the identification carried from group to group.
struct tIdent {
    double stiffen = StiffenStart;  // outside weight of the fit set
    bool prevTookQS = false;        // the previous group took the quasi-static alternative
    float lastQSP5 = (float)NoLeak; // decoupler damping of the last valid alternative
    double minP3 = INFINITY;        // smallest column mass counted for the threshold
};

// Identifies P0 ... P5 of one group into P; *qs 1 when it took the quasi-static form.
void identifyGroup(tHydromount *h, const tGroup &g, tIdent &id, float *P, int *qs)
{
    std::vector<double> wUni, wFit;
    calcLSQWeights(g, 1, 1, wUni);
    calcLSQWeights(g, WeightInside, id.stiffen, wFit);

    // Without a solvable fit the group stays a plain spring, the fluid part without stiffness.
    P[0] = (float)g.Kfirst;
    P[1] = 0;
    P[2] = 0;
    P[3] = 1;
    P[4] = 1;
    P[5] = (float)NoLeak;

    tCoeff c{};
    bool inertial = false, tried = false; // tried: some inertial form was computed
    double Ein = 0;
    if (fitCoeff(g, wFit, c) == 0) {
        float P1 = (float)(c.b3 / c.a2);
        bool fitted = true;
        while (P1 < 0) {
            if (id.stiffen > 50) {
                calcLSQWeights(g, WeightInside, StiffenStart, wFit);
                break;
            }
            id.stiffen += 1.0;
            calcLSQWeights(g, WeightInside, id.stiffen, wFit);
            if (fitCoeff(g, wFit, c) != 0) {
                fitted = false;
                break;
            }
            P1 = (float)(c.b3 / c.a2);
        }
        if (fitted) {
            tried = true;
            // Full form; every value in single precision as the later formulas read it.
            P[0] = (float)c.K0;
            P[1] = (float)(c.b3 / c.a2);
            P[2] = (float)(c.b2 / c.a2 - P[0] - c.a1 * c.b3 / (c.a2 * c.a2));
            const double alpha = (c.b1 - P[0] * c.a1 - P[1]) / P[2];
            const double beta = (c.a1 - alpha) / P[2];
            P[5] = (float)(c.a2 / beta);
            const double gamma = (P[5] / P[2] - alpha) / ((double)P[5] * P[5]);
            P[4] = (float)(1 / (P[2] * gamma) - P[5]);
            P[3] = (float)(beta / gamma);

            if (P[2] >= 0 && P[3] >= 0 && P[4] >= 0 && P[5] >= 0) {
                if (P[1] < 0)
                    LogWarnF(EC_General,
                             "%s: irregular mechanical parameter detected, please consider "
                             "entering more frequency datapoints",
                             Name);
                inertial = true;
            } else if (P[3] < 0) {
                inertial = false;
            } else if (P[4] < 0 && P[5] >= 0 && P[2] >= 0) {
                inertial = formNoColumnDamping(g, wFit, c, P);
            } else if (P[4] < 0) {
                inertial = formNoLeak(g, wFit, c, P);
            } else if (P[5] < 0 && P[2] >= 0) {
                inertial = formNoLeakFittedColumn(g, wFit, c, P);
            } else {
                inertial = formNoLeak(g, wFit, c, P);
            }
            if (inertial) Ein = evalApproxErr(g, wFit, c);
        }
    }

    float Q[Hydromount_nParam];
    tCoeff cq{};
    const bool qsValid = quasiStatic(g, wUni, cq, Q);
    double Eq = 0;
    if (qsValid) {
        Eq = evalApproxErr(g, wUni, cq);
        Q[5] = (float)evalBDecoupl(DecouplQuasiStatic, g, cq, Q);
    }

    *qs = 0;
    bool countP3 = false;
    if (inertial && (!qsValid || Eq > Ein)) {
        h->QSOnly = 0;
        countP3 = true;
    } else if (qsValid) {
        std::copy(Q, Q + Hydromount_nParam, P);
        h->NoQS = 0;
        id.lastQSP5 = Q[5];
        *qs = 1;
    } else {
        LogWarnF(EC_Init, "%s: inplausible input data detected", Name);
        if (id.prevTookQS) {
            Q[5] = id.lastQSP5;
            std::copy(Q, Q + Hydromount_nParam, P);
            *qs = 1;
        } else {
            countP3 = tried; // the stand-in spring's column counts for nothing
        }
    }
    id.prevTookQS = *qs != 0;

    // Values left after implausible data may hold a negative chamber stiffness, column mass or
    // damping (or no number), with which the fluid states would grow without bound: such a
    // group keeps only its rubber part, the fluid part without stiffness. (A negative rubber
    // damping acts on the force alone and is kept, as the irregular full form is.)
    bool usable = P[5] > 0 && (*qs ? P[4] > 0 : P[3] > 0);
    for (int k = 0; k < Hydromount_nParam; k++)
        usable = usable && std::isfinite(P[k]) && (k == 1 || P[k] >= 0);
    if (!usable) {
        P[0] = (float)g.Kfirst;
        P[1] = std::isfinite(P[1]) ? P[1] : 0;
        P[2] = 0;
        P[3] = *qs ? 0 : 1;
        P[4] = 1;
        P[5] = (float)NoLeak;
        countP3 = false;
    }
    if (countP3) id.minP3 = std::min(id.minP3, (double)P[3]);
}

// ---- spectral set-up ----

// Builds the shared set-up for cycle time dt; false when the table cannot be allocated.
bool buildFT(double dt)
{
    tHydromountFT &ft = hydromountFT;
    ft = tHydromountFT{};
    ft.dt = dt;
    ft.N1 = ceilTol(0.05 / dt);
    ft.nDFT = std::min(ceilTol(2 / (ft.N1 * dt)) + 1, Hydromount_nDFTSamplesMax);
    ft.T_dft = Hydromount_nDFTPeriod * ft.N1 * dt;
    ft.M = ceilTol(0.0078125 / dt);
    ft.nFFT = std::min(ceilTol(0.25 / (ft.M * dt)) + 1, Hydromount_nFFTSamplesMax);
    ft.T_fft = Hydromount_nFFT * ft.M * dt;
    ft.nRing = (ft.nDFT - 1) * ft.N1 + 1;
    ft.nBinSearch = ceilTol(50 * ft.T_fft);
    // Bins from 64 on mirror the lower ones (the samples are real): the search stops below.
    ft.binSearchEnd = std::min(ft.nBinSearch, Hydromount_nFFT / 2 - 1);
    ft.binFFTmin = (int)(4 * ft.T_fft);
    ft.binStart = ceilTol(0.3 * ft.T_dft);
    ft.binEnd = ceilTol(5 * ft.T_dft);
    ft.dfFFT = 1 / ft.T_fft;
    ft.dfDFT = 1 / ft.T_dft;
    for (int k = 0; k < ft.nFFT; k++) ft.wF[k] = 0.5 * (1 - std::cos(2 * M_PI * k / ft.nFFT));
    for (int k = 0; k < ft.nDFT; k++) ft.wD[k] = 0.5 * (1 - std::cos(2 * M_PI * k / ft.nDFT));
    for (int k = 0; k < Hydromount_nFFT; k++) {
        int r = 0;
        for (int b = 0; b < 7; b++) r |= ((k >> b) & 1) << (6 - b);
        ft.bitRev[k] = r;
    }
    for (int k = 0; k < Hydromount_nFFT / 2; k++) {
        ft.twRe[k] = std::cos(2 * M_PI * k / Hydromount_nFFT);
        ft.twIm[k] = -std::sin(2 * M_PI * k / Hydromount_nFFT);
    }
    const size_t n = (size_t)(ft.binEnd + 1) * ft.nDFT;
    ft.dftRe = (double *)malloc(n * sizeof(double));
    ft.dftIm = (double *)malloc(n * sizeof(double));
    if (ft.dftRe == nullptr || ft.dftIm == nullptr) return false;
    for (int k = 0; k <= ft.binEnd; k++)
        for (int i = 0; i < ft.nDFT; i++) {
            const double a =
                2 * M_PI * ((long)k * i % Hydromount_nDFTPeriod) / Hydromount_nDFTPeriod;
            ft.dftRe[k * ft.nDFT + i] = std::cos(a);
            ft.dftIm[k * ft.nDFT + i] = -std::sin(a);
        }
    hydromountFT_set = 1;
    return true;
}

void releaseFT()
{
    free(hydromountFT.dftRe);
    free(hydromountFT.dftIm);
    hydromountFT = tHydromountFT{};
    hydromountFT_set = 0;
    hydromountOSRate = 0;
}

// ---- set-up ----

enum { NewOk = 0, NewFailed = -1, NewNoMemory = -2 };

// Checks and converts the dynamic data in place; the first failed check is logged.
int checkDynamic(tHydromount *h, tInfo *inf, const char *key)
{
    const int n = h->nDyn;
    double *amp = h->Dyn, *f = h->Dyn + n, *K = h->Dyn + 2 * n, *phi = h->Dyn + 3 * n;
    const char *fail = nullptr;
    for (int i = 0; i < n && fail == nullptr; i++) {
        amp[i] *= 0.001;
        if (amp[i] < 0)
            fail = "Characteristic '%s' with negative amplitude";
        else if (i > 0 && amp[i] < amp[i - 1] - AmpTol)
            fail = "Characteristic '%s' with decreasing amplitude values";
        else if (f[i] < 0)
            fail = "Characteristic '%s' with negative frequency";
        else if (K[i] < 0)
            fail = "Characteristic '%s' with negative dynamic stiffness";
        else if (phi[i] < 0)
            fail = "Characteristic '%s' with negative phase angle";
        else if (phi[i] > 180)
            fail = "Characteristic '%s' with phase angle > 180°";
        else if (i > 0 && amp[i] <= amp[i - 1] + AmpTol && f[i] < f[i - 1])
            fail = "Characteristic '%s' with decreasing frequency values";
        K[i] *= 1000 * h->Amplify;
        phi[i] *= num::Deg2RadShort;
    }
    if (fail == nullptr) return NewOk;
    iFileError(inf, fail, key);
    return NewFailed;
}

int newSteps(tHydromount *h, tInfo *inf, const char *P, double F0)
{
    const std::string pre = std::string(P) + ".Hydromount";

    h->FPre = iGetDblOpt(inf, (pre + ".Static.Preload").c_str(), F0);

    if (hydromountOSRate == 0) {
        long r = iGetLongOpt(inf, "Eng.Frc.Hydromount.OSRate", 1);
        if (r < 1) {
            r = 1;
            Log("Eng.Frc.Hydromount.OSRate > 0 required. Value is set to %d\n", (int)r);
        }
        hydromountOSRate = (int)std::min(r, (long)INT_MAX);
    }

    const int nErr0 = GetInfoErrorCount();
    h->Amplify = iGetDbl(inf, (pre + ".Amplify").c_str());
    if (GetInfoErrorCount() != nErr0) return NewFailed;
    double thresholdFac = iGetDblOpt(inf, (pre + ".thresholdFac").c_str(), 0.1);
    if (!(thresholdFac >= 0 && thresholdFac <= 1)) {
        thresholdFac = 0.1;
        Log("%s: 0.0 <= thresholdFac <= 1.0 required. Value is set to %.2f\n", pre.c_str(),
            thresholdFac);
    }

    // Static characteristic.
    const std::string sKey = pre + ".Static.Data";
    int n = 0;
    float *st = iGetTableFlt2(inf, sKey.c_str(), 2, &n);
    if (st == nullptr || n < 1) {
        free(st);
        iFileError(inf, "Missing characteristic '%s'", sKey.c_str());
        return NewFailed;
    }
    for (int i = 0; i < n; i++) st[n + i] = (float)(st[n + i] * h->Amplify);
    h->Static = LMInit(st, st + n, n, LM_FORM_BREAKPOINTS);
    free(st);
    if (h->Static == nullptr) {
        iFileError(inf, "Can't initalize characteristic '%s'", sKey.c_str());
        return NewFailed;
    }
    if (LMEvalDerive(h->Static, 0) < 0) {
        iFileError(inf, "Characteristic '%s' with negative stiffness", sKey.c_str());
        return NewFailed;
    }
    h->xPre = LMEvalInv(h->Static, h->FPre);

    // Dynamic characteristic.
    const std::string dKey = pre + ".Dynamic.Data";
    h->Dyn = iGetTableOpt2(inf, dKey.c_str(), nullptr, 4, &h->nDyn);
    if (h->Dyn == nullptr || h->nDyn < 1) {
        iFileError(inf, "Missing characteristic '%s'", dKey.c_str());
        return NewFailed;
    }
    if (checkDynamic(h, inf, dKey.c_str()) != NewOk) return NewFailed;

    // Amplitude groups.
    const int nRow = h->nDyn;
    const double *amp = h->Dyn, *freq = h->Dyn + nRow, *K = h->Dyn + 2 * nRow,
                 *phi = h->Dyn + 3 * nRow;
    h->GrpFirst = (int *)calloc(nRow, sizeof(int));
    h->GrpCount = (int *)calloc(nRow, sizeof(int));
    h->GrpAmp = (double *)calloc(nRow, sizeof(double));
    h->GrpQS = (int *)calloc(nRow, sizeof(int));
    h->GrpP = (float *)calloc((size_t)nRow * Hydromount_nParam, sizeof(float));
    if (!h->GrpFirst || !h->GrpCount || !h->GrpAmp || !h->GrpQS || !h->GrpP) return NewNoMemory;
    for (int i = 0; i < nRow; i++) {
        if (i == 0 || amp[i] > amp[i - 1] + AmpTol) {
            h->GrpFirst[h->nGrp] = i;
            h->GrpAmp[h->nGrp] = amp[i];
            h->nGrp++;
        }
        h->GrpCount[h->nGrp - 1]++;
    }
    h->Amin = h->GrpAmp[0];
    h->Amax = h->GrpAmp[h->nGrp - 1];

    // Identification, group by group.
    tIdent id;
    for (int gi = 0; gi < h->nGrp; gi++) {
        tGroup g;
        const int i0 = h->GrpFirst[gi];
        g.n = h->GrpCount[gi];
        g.Kfirst = K[i0];
        for (int i = i0; i < i0 + g.n; i++) {
            g.om.push_back(2 * M_PI * freq[i]);
            g.K.push_back(K[i]);
            g.phi.push_back(phi[i]);
            g.Kr.push_back(K[i] * std::cos(phi[i]));
            g.Ki.push_back(K[i] * std::sin(phi[i]));
        }
        float *Pg = h->GrpP + gi * Hydromount_nParam;
        identifyGroup(h, g, id, Pg, &h->GrpQS[gi]);
    }
    h->QSThreshold = id.minP3 < INFINITY ? thresholdFac * id.minP3 : INFINITY;

    // Amplitude characteristics.
    std::vector<float> y(h->nGrp);
    for (int k = 0; k < Hydromount_nParam; k++) {
        for (int gi = 0; gi < h->nGrp; gi++) y[gi] = h->GrpP[gi * Hydromount_nParam + k];
        h->P[k] = LMInit2(h->GrpAmp, y.data(), h->nGrp, LM_FORM_BREAKPOINTS);
        if (h->P[k] == nullptr) return NewNoMemory;
    }

    if (!hydromountFT_set) {
        const double dt = SimCore.DeltaT;
        if (!(dt > 0)) {
            LogErrF(EC_Init, "%s: no cycle time for the amplitude estimate of '%s'", Name, P);
            return NewFailed;
        }
        if (!buildFT(dt)) return NewNoMemory;
    }

    h->Ring = (double *)calloc(hydromountFT.nRing, sizeof(double));
    if (h->Ring == nullptr) return NewNoMemory;
    return NewOk;
}

} // namespace

void hydromount_FFT(const double *samples, int n, double *work)
{
    const tHydromountFT &ft = hydromountFT;
    double buf[2 * Hydromount_nFFT];
    double *re = buf, *im = buf + Hydromount_nFFT;
    for (int k = 0; k < Hydromount_nFFT; k++) re[k] = im[k] = 0;
    for (int k = 0; k < n; k++) re[ft.bitRev[k]] = samples[k];
    for (int len = 2; len <= Hydromount_nFFT; len <<= 1) {
        const int half = len / 2, step = Hydromount_nFFT / len;
        for (int s = 0; s < Hydromount_nFFT; s += len)
            for (int k = 0; k < half; k++) {
                const double wr = ft.twRe[k * step], wi = ft.twIm[k * step];
                const int a = s + k, b = a + half;
                const double tr = wr * re[b] - wi * im[b], ti = wr * im[b] + wi * re[b];
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
    }
    for (int k = 0; k < Hydromount_nFFT; k++) {
        work[2 * k] = re[k];
        work[2 * k + 1] = im[k];
    }
}

tHydromount *Hydromount_New(tInfo *inf, const char *P, double F0)
{
    tHydromount *h = (tHydromount *)calloc(1, sizeof(tHydromount));
    if (h == nullptr) {
        LogErrF(EC_Init, "%s: Memory allocation failed for component %s", Name, P);
        return nullptr;
    }
    hydromountCount++;
    h->QSOnly = 1;
    h->NoQS = 1;

    int rv;
    try {
        rv = newSteps(h, inf, P, F0);
    } catch (const std::bad_alloc &) {
        rv = NewNoMemory;
    }
    if (rv == NewOk) return h;
    if (rv == NewNoMemory)
        LogErrF(EC_Init, "%s: Memory allocation failed for component %s", Name, P);
    Hydromount_Delete(h);
    return nullptr;
}

double Hydromount_Calc(tHydromount *h, double x, double v, double dt)
{
    const tHydromountFT &ft = hydromountFT;
    const int nRing = ft.nRing;

    // Ring and running mean; the ring runs backwards, so i + k is k cycles ago.
    const int i = h->iRing;
    h->xMean += (x - h->Ring[i]) / nRing;
    h->Ring[i] = x;
    for (int k = 0; k < ft.nFFT; k++)
        h->FFTSamples[k] = 2 * ft.wF[k] * (h->Ring[(i + k * ft.M) % nRing] - h->xMean);
    for (int k = 0; k < ft.nDFT; k++)
        h->DFTSamples[k] = 2 * ft.wD[k] * (h->Ring[(i + k * ft.N1) % nRing] - h->xMean);
    h->iRing = i == 0 ? nRing - 1 : i - 1;

    // Amplitude: the fast spectrum's peak above 4 Hz, else the slow spectrum's from 0.3 Hz.
    hydromount_FFT(h->FFTSamples, ft.nFFT, h->FFTWork);
    double peak2 = -1;
    h->PeakBin = 0;
    for (int m = 1; m <= ft.binSearchEnd; m++) {
        const double re = h->FFTWork[2 * m], im = h->FFTWork[2 * m + 1];
        const double a2 = re * re + im * im;
        if (a2 > peak2) {
            peak2 = a2;
            h->PeakBin = m;
        }
    }
    h->Peak = peak2 > 0 ? std::sqrt(peak2) : 0;
    double A;
    if (h->PeakBin > ft.binFFTmin) {
        A = 2 * h->Peak / ft.nFFT;
    } else {
        double best2 = 0;
        for (int k = ft.binStart; k <= ft.binEnd; k++) {
            const double *cr = ft.dftRe + k * ft.nDFT, *ci = ft.dftIm + k * ft.nDFT;
            double re = 0, im = 0;
            for (int n = 0; n < ft.nDFT; n++) {
                re += h->DFTSamples[n] * cr[n];
                im += h->DFTSamples[n] * ci[n];
            }
            best2 = std::max(best2, re * re + im * im);
        }
        A = 2 * std::sqrt(best2) / ft.nDFT;
    }
    if (A >= h->Amax)
        A = h->Amax;
    else if (A <= h->Amin)
        A = h->Amin;
    h->A = A;

    // Fluid states, OSRate sub-steps with x held.
    const double P0 = LMEval(h->P[0], A), P1 = LMEval(h->P[1], A), P2 = LMEval(h->P[2], A);
    const double P3 = LMEval(h->P[3], A), P4 = LMEval(h->P[4], A), P5 = LMEval(h->P[5], A);
    const int nSub = hydromountOSRate;
    const double hs = nSub > 1 ? dt / nSub : dt;
    const bool qs = h->QSOnly || (!h->NoQS && P3 <= h->QSThreshold);
    for (int s = 0; s < nSub; s++) {
        if (qs)
            h->y = P2 * (x - h->z) / P4;
        else
            h->y += hs * (P2 * (x - h->z) - P4 * h->y) / P3;
        h->z += hs * (P2 * (x - h->z) / P5 + h->y);
    }

    h->FDyn = P2 * (h->z - x) - P0 * (x - h->xMean) - P1 * v;
    h->FStatic = LMEval(h->Static, h->xPre - h->xMean);
    h->F = h->FStatic + h->FDyn;
    return h->F;
}

void ResetHydromount(tHydromount *h)
{
    if (h == nullptr) return;
    h->iRing = 0;
    h->xMean = h->y = h->z = 0;
    if (h->Ring != nullptr) memset(h->Ring, 0, sizeof(double) * hydromountFT.nRing);
}

void Hydromount_Delete(tHydromount *h)
{
    if (h == nullptr) return;
    LMDelete(h->Static);
    for (tLinMap *m : h->P) LMDelete(m);
    free(h->Dyn);
    free(h->GrpFirst);
    free(h->GrpCount);
    free(h->GrpAmp);
    free(h->GrpQS);
    free(h->GrpP);
    free(h->Ring);
    free(h);
    if (--hydromountCount == 0) releaseFT();
}
