// Driver-model library: race optimisation. How much of the tyres' grip the vehicle uses becomes a
// correction factor on the speed profile; with race adaption the per-class acceleration limits
// follow what the vehicle reaches and the acceleration splines are fitted anew from time to time.
// Driver's thread (the fit runs as a worker task); nothing here allocates per cycle.
#include "driver/qordrv/qordriver_Internal.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double Deg30 = 0.52359876;
constexpr double Deg60 = 1.04719752;
constexpr double Combined = 0.78539814; // neither acceleration ratio decides

// Combined slip of one wheel and its direction in the (longitudinal, lateral) slip plane.
void combinedSlip(double kappa, double alpha, double &s, double &phi)
{
    double sx = kappa * cos(alpha), sy = sin(alpha);
    s = std::min(1.0, sqrt(sx * sx + sy * sy));
    phi = atan2(sy, sx);
}

// The direction of the present acceleration in the g-g diagram, 0 longitudinal .. pi/2 lateral.
double situationAngle(double ax, double ay, double axA, double axB, double ayMax)
{
    double rx = fabs(ax) / std::max(1e-10, ax < 0 ? axB : axA);
    double ry = fabs(ay) / std::max(1e-10, ayMax);
    if (rx <= 1 && ry <= 1 && rx < 0.3 && ry > 0.6) return asin(ry);
    if (rx <= 1 && ry <= 1 && rx > 0.6 && ry < 0.3) return acos(rx);
    if (rx > 1 && ry < 0.3) return 0;
    if (rx < 0.3 && ry > 1) return M_PI / 2;
    return Combined;
}

double lin(tQORDrvSpline *tab, double v, double dflt)
{
    double y = dflt, slope = 0;
    QORDrv_LinIntEval(tab, v, &y, &slope);
    return y;
}

// Filter time constant of the adaption's acceleration filters for a relative level q.
double adaptT(double q)
{
    if (q < 0.1) return 0.05;
    return q <= 1 ? 0.5 * q : 0.5;
}

// A class limit blended towards a measured value; class 1 speaks for class 0 as well.
void blend(double *tab, int k, double w, double value)
{
    tab[k] = (1 - w) * tab[k] + w * value;
    if (k == 1) tab[0] = tab[1];
}

// The limit of the present and the previous class moved by dv.
void shift(double *tab, int k, int kPrev, double dv)
{
    tab[k] += dv;
    if (kPrev != k) tab[kPrev] += dv;
}

} // namespace

void qorDrv_RaceOptInit(tQORDrv *d)
{
    auto &R = d->Race;
    const double rate = d->Prm.Adapt.RaceLearnRate;
    R = {};
    // how fast a limit follows a sample, how far one step of the correction moves it, and how
    // close to pure longitudinal or lateral driving a limit is still raised
    R.Weight = std::clamp(0.02 * rate, 0.0, 1.0);
    R.Step = std::clamp(0.1 * rate, 0.0, 1.0);
    R.AngleMargin = std::clamp(0.26179938 * rate, 0.0, Deg30);
    QORDrv_TPInit(&R.SlipRateTP, 0);
    QORDrv_TPInit(&R.FactorTP, 0);
    d->SpeedFactor = 0;
    d->Long.GGDirAngle = Combined;
}

void qorDrv_RaceOptStepStart(tQORDrv *d)
{
    const tQORDrvParam &P = d->Prm;
    if (!P.Long.DrivMaxSpeed && !P.Adapt.MaxSpeed) return;
    auto &R = d->Race;
    auto &K = R.Kept;
    const int acc = d->Accepted;
    qorDrv_StepStart<tQORDrv::tQORDrvRaceStep>(acc, R, K.Step);
    qorDrv_StepStart(acc, d->Long.GGDirAngle, K.GGDirAngle);
    qorDrv_StepStart(acc, d->SpeedFactor, K.SpeedFactor);
    qorDrv_StepStart(acc, d->RaceOptAcc, K.RaceOptAcc);
    qorDrv_StepStart(acc, R.tAero, K.tAero);
    if (acc) K.tAeroReset = 0;
}

void QORDrv_LongDynOptimize(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    auto &R = d->Race;
    const tQORDrvParam &P = d->Prm;
    const int acc = d->Accepted;
    const double dt = d->dt, v = std::max(0.0, d->vact);
    const double ax = d->AS.ax_l, ay = d->AS.ay_l;

    // Every evaluation computes from the state of the last accepted step (a repeat's taken back
    // as the longitudinal step started), its filters committing their start, with the pedal of
    // the last accepted step.
    const double cLast = qorDrv_cLast(L, acc);
    const double s2Before = R.s2;

    // 1: the driving situation, and whether the power train lets the vehicle run steadily
    L.GGDirAngle = situationAngle(ax, ay, L.axAmax, L.axBmax, L.aymax);
    R.Steady = d->Lat.OffCourse == OffCourseNone && L.DecShiftState == DecIdle && L.ShiftPhase == LeverIdle &&
               d->t - L.tShift > L.Sw.T;

    // 2: utilisation of the outer wheels against the slip limits at this speed
    const int fo = ay < 0 ? 0 : 1, ro = ay < 0 ? 2 : 3;
    double sf, pf, sr, pr;
    combinedSlip(drv->Slip[fo], drv->Alpha[fo], sf, pf);
    combinedSlip(drv->Slip[ro], drv->Alpha[ro], sr, pr);
    double phi1 = pf, phi2 = pr;
    R.s1 = sf;
    R.s2 = sr;
    if (sr > sf) {
        std::swap(R.s1, R.s2);
        std::swap(phi1, phi2);
    }
    const double w = std::clamp(0.667 * P.Adapt.RaceLearnRate, 0.0, 1.0);
    const double s = (1 - w) * R.s1 + w * R.s2, phi = (1 - w) * phi1 + w * phi2;
    R.Limit = fabs(cos(phi)) * lin(L.SlipMaxTab, v, 0.1) +
              fabs(sin(phi)) * sin(lin(L.SideSlipMaxTab, v, 0.1));
    d->RaceOptVal = s - R.Limit;
    if (fabs(cLast) < 0.99) d->RaceOptAcc += d->RaceOptVal * dt;

    // 3: how fast the smaller slip moves
    const double r = fabs(R.s2 - s2Before) / dt;
    const double fPrev = qorDrv_TPOut(&R.SlipRateTP);
    R.SlipRate = qorDrv_TP(&R.SlipRateTP, r, dt, r > fPrev ? 0.25 : 1, 1);

    // 4: the correction factor on the speed profile; nothing at full throttle, while the power
    // train is busy, while the slip moves fast or in combined driving
    const double prev = qorDrv_TPOut(&R.FactorTP);
    double target = 0;
    const double th = L.GGDirAngle;
    if (cLast < 0.999 && R.Steady && R.SlipRate < 0.1 && !(th > Deg30 && th < Deg60))
        target = std::clamp(-d->RaceOptVal, -0.1, 0.1);
    R.FactorTarget = target;
    d->SpeedFactor = qorDrv_TP(&R.FactorTP, target, dt, fabs(target) <= fabs(prev) ? 0.25 : 1, 1);
    R.FactorRate = std::clamp((d->SpeedFactor - prev) / dt, -0.01, 0.01);

    // 5: race adaption: the class limits sampled, the splines fitted again now and then
    auto &W = d->Learn;
    // the time since the last fit counts a step once; a fit an evaluation of the step began
    // stands for its repeats, and so does the restart of the time. A repeat samples the limits
    // again, from the classes as the step began (qorDrv_AeroStepStart), and decides the fit as
    // the accepted step does.
    R.tAero = R.Kept.tAeroReset ? 0 : R.tAero + dt;
    if (!P.Adapt.MaxSpeed) return;
    if (R.Steady && qorDrv_FlagGet(&W.AeroState) == WorkIdle) {
        LearnAeroIdent(drv);
        if (R.tAero > 10 && fabs(d->SpeedFactor) > 0.025) R.tAero = std::max(R.tAero, 61.0);
        const bool calm = fabs(ay) < 0.25 * L.aymax && fabs(d->AS.jy) < 0.5 && ax > -1;
        if (R.tAero > 60 && calm) {
            R.tAero = 0;
            R.Kept.tAeroReset = 1;
            qorDrv_LearnAeroStart(d);
        }
    }
    // 6: new splines swapped in, then the speed profile planned on them
    if (qorDrv_FlagGet(&W.AeroState) == WorkDone) {
        QORDrv_LearnAero_Fin(drv);
        R.Regen = 1;
        qorDrv_LearnTaskStart(d, QORDrv_Learn_GenSDV, &d->TaskState, qorDrv_LearnGenSDV_Take);
    }
    if (R.Regen && qorDrv_FlagGet(&d->TaskState) == WorkDone) {
        QORDrv_Learn_GenSDV_Fin(drv);
        R.Regen = 0;
    }
}

void accClassRace(tQORDrvDr *drv, double ay)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    auto &R = d->Race;
    const auto &W = d->Learn;
    const double dt = d->dt, ax = d->AS.ax_l, v = std::max(0.0, d->vact);
    if (L.nMap < 1) return;
    const int k = std::clamp(W.Class, 0, L.nMap - 1), kp = std::clamp(W.ClassPrev, 0, L.nMap - 1);

    // 1: filtered accelerations, the slower the closer to the limit and the lower the rate. The
    // filters run with the samples only, on whichever evaluation of a step samples: each commits
    // the last sample's output, which a repeat finds as the step began (a rejected step's sample
    // taken back with the maps, qorDrv_AeroStepStart)
    const double r = 1 - d->Prm.Adapt.RaceLearnRate;
    const double Tx = ax < 0 ? adaptT(fabs(ax / std::max(1e-10, L.axBmax)) * r) : 0.1;
    const double Ty = adaptT(fabs(ay / std::max(1e-10, L.aymax)) * r);
    R.ax_f = qorDrv_TP(&R.axTP, ax, dt, Tx, 1);
    R.ay_f = qorDrv_TP(&R.ayTP, ay, dt, Ty, 1);

    // 2: both in equivalent units of the acceleration ellipse
    double axe = 0, aye = 0;
    QORDrv_CalcAccEllipse(v, R.ax_f, R.ay_f, &axe, &aye, L.SpAyVx, d->SpAxAcc, d->SpAxDec,
                          d->GGExpAcc, d->GGExpDec);
    aye = fabs(aye);

    const double th = L.GGDirAngle, step = R.Step, w = R.Weight, f = d->SpeedFactor;
    const bool ssLimit = d->Lat.iLimitSideSlip != SideSlipNone;
    double *A = L.MapAx, *B = L.MapAxMin, *Y = L.MapAy;
    // 3: longitudinal driving
    if (th < Deg30) {
        if (axe > 0 && d->AS.jx <= 0 && L.c > 0.99) {
            if (ssLimit) shift(A, k, kp, -0.1 * step);
            else if (f < -0.01) shift(A, k, kp, f * step);
            else if (axe > A[k] && th < R.AngleMargin) blend(A, k, w, axe);
        } else if (axe < 0) {
            if (ssLimit) shift(B, k, kp, 0.1 * step);
            else if (f < -0.01) shift(B, k, kp, -f * step);
            else if (axe < B[k] && th < R.AngleMargin) blend(B, k, w, axe);
        }
    }
    // 4: lateral driving
    if (th > Deg60) {
        if (ssLimit) shift(Y, k, kp, -0.1 * step);
        else if (f < -0.01) shift(Y, k, kp, f * step);
        else if (th > 1.57079628 - R.AngleMargin && aye > Y[k]) blend(Y, k, w, aye);
    }
}
