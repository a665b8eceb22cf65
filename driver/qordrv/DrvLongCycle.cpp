// Driver-model library: the longitudinal control cycle. The driver looks ahead to a preview
// point on its speed profile (or asks the host's velocity function), turns the speed it wants
// there into a target acceleration axPro within its acceleration limits, and hands the
// acceleration deviation Devax to the pedal controller, whose command becomes the accelerator
// and brake. The preview time moves between its accelerating and braking value with the pedal
// side, a commanded acceleration or deceleration replaces the profile, a cycle driver looks
// further ahead while it keeps within its band, the rally driver brakes with the left foot; it
// starts from rest (DrvLongStart, DrvLongStartLaws); the speed correction is DrvLongCorr's, and
// operating mode 1004 records the g-g exponent the driver uses. Cycle thread; nothing here
// allocates.
#include "driver/qordrv/qordriver_Internal.h"

#include "core/num/Vec3.h"

#include <algorithm>
#include <cmath>

namespace {

// Release: a parking brake above the filter's committed state (the host's or a start's) is taken
// over as it is, else it falls to 0 with 0.1 s.
void parkRelease(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    if (L.Park.Brake > L.BrakeParkTP.y1Prev) QORDrv_TPInit(&L.BrakeParkTP, L.Park.Brake);
    else L.Park.Brake = qorDrv_LowPass2(&L.BrakeParkTP, 0, d->dt, 0.1, d->Accepted);
}

} // namespace

void QORDrv_LongDynBrakePark(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    if (!d->Prm.DecShift.UseBrakePark) return;
    double dt = d->dt;
    int acc = d->Accepted;
    // a repeated step starts from the state of the last accepted step, not from the trial's
    qorDrv_StepStart(acc, L.Park, L.ParkAcc);
    if (!d->ManualShift) {
        switch (L.Park.State) {
        case ParkReleased:
            if (L.vx_l < 0.1) L.Park.State = ParkHolding;
            else parkRelease(d);
            break;
        case ParkHolding:
            if (d->Gas > 0.01) L.Park.State = ParkReleasing; // the accelerator of the last cycle
            if (d->t < 0.1) {
                QORDrv_TPInit(&L.BrakeParkTP, 1);
                L.Park.Brake = 1;
            } else {
                L.Park.Brake = qorDrv_LowPass2(&L.BrakeParkTP, 1, dt, 0.1, acc);
            }
            break;
        case ParkReleasing:
            L.Park.Brake = qorDrv_LowPass2(&L.BrakeParkTP, -0.1, dt, 0.2, acc);
            if (acc) L.Park.Brake = qorDrv_LowPass2(&L.BrakeParkTP, -0.1, dt, 0.2, 1);
            if (L.Park.Brake < 0.001) {
                L.Park.Brake = 0;
                QORDrv_TPInit(&L.BrakeParkTP, 0);
                L.Park.State = ParkUntilMoving;
            }
            break;
        default:
            if (L.vx_l > 0.1) L.Park.State = ParkReleased;
            parkRelease(d);
            break;
        }
    } else if ((L.DecShiftStart == StartWaiting || L.DecShiftStart == StartEngaging) &&
               L.DecShiftState != DecClutchIn) {
        if (L.vx_l < 0.1) L.Park.State = ParkHolding;
        if (L.Park.State == ParkHolding) L.Park.Brake = qorDrv_LowPass2(&L.BrakeParkTP, 1, dt, 0.1, acc);
    } else if (L.DecShiftStart == StartEngaging) {
        L.Park.Brake = d->Clutch < 0.99 ? qorDrv_LowPass2(&L.BrakeParkTP, 0, dt, 0.2, acc)
                                       : qorDrv_LowPass2(&L.BrakeParkTP, L.Park.Brake, dt, 0.1, acc);
        if (L.Park.Brake > 1) L.Park.Brake = 1;
        if (L.Park.Brake < 0.01) {
            L.Park.Brake = 0;
            L.Park.State = ParkReleased;
        }
    } else {
        L.Park.State = ParkReleased;
        parkRelease(d);
    }
    if (d->ManualShift && L.Park.Brake < 0.01) L.Park.Brake = 0;
    d->BrakePark = L.Park.Brake;
}

namespace {

constexpr double Deg60 = 1.0471975;

// Step 1: a change into control mode 1 is held 0.1 s with a quarter of the compensation times,
// a change out of it 1 s with the full ones; tPreEBDyn ramps into the new band.
void modeChangeHold(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    double t = d->t;
    int prev = L.ControlModeAcc;
    if (L.ControlMode != prev && (L.ControlMode == LongCtrlAccel || prev == LongCtrlAccel)) {
        bool into = L.ControlMode == LongCtrlAccel;
        double f = into ? 0.25 : 1;
        double e = f * L.tPreEngDyn, b = f * L.tPreBraDyn;
        L.ModeChange = 1;
        L.tModeChange = t;
        L.dtModeChange = into ? 0.1 : 1.0;
        L.tPreEBDynMin = std::min(e, b);
        L.tPreEBDynRange = fabs(e - b);
        L.tPreEBDynSign = e - b >= 0 ? 1 : -1;
        if (L.AccBrakeSide == 1 || L.AccBrakeSide == -1) L.tPreEBDynDir = L.AccBrakeSide;
        if (L.tPreEBDynMin >= L.tPreEBDyn) L.tPreEBDynDir = 1;
        else if (L.tPreEBDyn >= L.tPreEBDynMin + L.tPreEBDynRange) L.tPreEBDynDir = -1;
        L.tPreEBDynStart = t;
    }
    if (L.ModeChange == 1 && t - L.tModeChange > L.dtModeChange) L.ModeChange = 0;
    L.ControlModeAcc = L.ControlMode;
}

// Step 2a: preview point on the profile (or the velocity function) and the target there.
void profileTarget(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    double dt = d->dt;
    // its state was taken back as the step began: the filters commit their start on every
    // evaluation
    const int acc = 1;
    bool race = P.Long.DrivMaxSpeed || P.Adapt.MaxSpeed;
    double tPre = L.tPreviewDDC;
    // cornering at the limit: the driver looks further ahead
    if (race && L.GGDirAngle >= Deg60) tPre = L.tPreviewDDC * (1 + 0.5 * (L.GGDirAngle - Deg60));
    L.tPreview_corr = tPre;
    L.dsPreview = qorDrv_LowPass2(&L.dsPreviewTP, std::max(0.5, L.vx_l * tPre), dt, 0.1, acc);
    if (L.DriveMode == DriveReverse)
        L.sPreview = std::min(L.sPreviewAcc, d->sAct - L.dsPreview);
    else
        L.sPreview = std::max(
            L.sPreviewAcc, (L.ControlMode == LongCtrlFuncCourse ? L.sact2 : d->sAct) + L.dsPreview);
    L.vx_l_Pro = qorDrv_LowPass2(&L.vxProTP, std::max(0.0, L.ax_l * tPre + L.vx_l), dt,
                                 L.ShiftDir ? 1.0 : 0.05, acc);
    if (L.DriveMode < DriveDecel) d->ClampFlag = 1;
    QORDrv_LongDynZuord(&d->Dr, &L.iPro, tPre, L.sPreview, L.vx_l_Pro, 1, &L.vPro, &L.aPro,
                        &L.DevVelPro);

    // jerk measure of the target acceleration
    double x = 0, T = 0.25;
    const double c = qorDrv_cLast(L, d->Accepted);
    bool calm = race || qorDrv_Learning(d) || d->t <= 0.1 || c <= -0.5 || c >= 0.9 ||
                L.DecShiftStart == StartWaiting || L.DecShiftStart == StartEngaging ||
                L.ShiftDir != 0;
    if (!calm) {
        double a = std::max(1e-10, L.AccBrakeSide == 1 ? L.axAmax : L.axBmax);
        double j = fabs(L.aPro - L.aProAcc) * d->rdt / std::max(1.0, L.vx_l) *
                   std::min(1.0, fabs(L.DevVelPro)) * std::max(0.0, (a - fabs(L.aPro)) / a);
        if (!(j > L.jerk_axPro || j < 1e-6)) {
            x = j;
            T = 5;
        }
    }
    L.jerk_axPro = qorDrv_LowPass2(&L.jerkTP, x, dt, T, acc);
    L.aProAcc = L.aPro;
}

// The acceleration function slot: the lite driver's ramp over the time of the last accepted step.
double slotAcceleration(const tQORDrv *d)
{
    if (!d->Lite.RampFcnLong || !d->Lite.RampDataLong) return 0;
    return d->Lite.RampFcnLong(d->Lite.RampDataLong, d->tLastAcc);
}

// Step 2b: a commanded acceleration or deceleration is the target; false when the speed
// correction governs instead (a commanded deceleration gentler than the profile).
bool commandedTarget(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    if (L.DriveMode == DriveDecel) L.axPro = -L.Decel;
    else if (L.DriveMode == DriveAccel || L.DriveMode == DriveAccelReverse) L.axPro = L.Accel;
    else L.axPro = slotAcceleration(d);
    if (P.Long.axPro.PrioritizeGGLimits) {
        // the limits at this evaluation's speed (a repeat starts from the speed correction's
        // record, which holds them, and finds them as its accepted step does)
        L.axAlimit = P.Acc.axMax;
        L.axBlimit = P.Acc.axMin;
        double v = fabs(L.vx_l);
        int h = 0;
        if (d->Lite.LongMode == LongCtrlProfile && d->SpAxAcc) L.axAlimit = QORDrv_SpEvalY(d->SpAxAcc, nullptr, v, &h);
        h = 0;
        if (d->Lite.LongMode == LongCtrlProfile && d->SpAxDec) L.axBlimit = QORDrv_SpEvalY(d->SpAxDec, nullptr, v, &h);
        if (P.Learn.Remember && P.Acc.UseVelDepend && L.SpAxAlimit && L.SpAxBlimit) {
            h = 0;
            L.axAlimit = QORDrv_SpEvalY(L.SpAxAlimit, nullptr, v, &h);
            h = 0;
            L.axBlimit = QORDrv_SpEvalY(L.SpAxBlimit, nullptr, v, &h);
        }
        L.axAlimit = std::max(1e-10, fabs(L.axAlimit));
        L.axBlimit = -std::max(1e-10, fabs(L.axBlimit));
        L.axPro = std::clamp(L.axPro, L.axBlimit, L.axAlimit);
    }
    L.vTarget = std::max(0.0, L.tPreviewDDC * L.axPro + L.vx_l);
    // a gentler commanded deceleration than the profile's leaves it to the speed correction,
    // which adapts the gain itself
    if (L.DriveMode == DriveDecel && L.vPro <= L.vTarget && L.ControlMode != LongCtrlAccel)
        return false;
    QORDrv_LongDynModifyConstp(&d->Dr);
    if (L.DriveMode == DriveDecel) {
        L.dv = 0;
        L.DecelActive = 1;
        L.Devax = L.ax_l - L.axPro;
        L.vPro = L.vTarget;
        L.DevVelPro = std::max(0.0, L.tPreviewDDC * L.Devax);
    } else {
        L.vPro = L.vTarget;
        L.Devax = std::clamp(L.ax_l - L.axPro, -20.0, 20.0);
    }
    return true;
}

// A change of the pedal side: the preview and compensation times ramp towards that side's.
void sideChange(tQORDrvLong &L, double t, int side)
{
    L.tAccBrakeSwitch = L.tPreEBDynStart = t;
    L.AccBrakeDir = L.tPreEBDynDir = L.AccBrakeSide = side;
    L.AccBrakeRequest = 0;
}

// Step 3.7: a cycle driver that keeps well within its band looks further ahead.
void driveCyclePreview(tQORDrv *d, double &tp)
{
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    double dt = d->dt;
    double tPre2 = (tp + L.DriveCycle_tPre) / 2;
    double s = (L.ControlMode == LongCtrlFuncCourse ? L.sact2 : d->sAct) + L.vx_l * tPre2;
    if (L.DriveMode < DriveDecel) d->ClampFlag = 1;
    double v2 = 0, a2 = 0, d2 = 0;
    QORDrv_LongDynZuord(&d->Dr, &L.iDC, tPre2, s, std::max(0.0, L.ax_l * tPre2 + L.vx_l), 1, &v2,
                        &a2, &d2);
    double tol = L.DriveCycle_Tol_corr;
    double m = 0.333 * (fabs(L.dv) + fabs(d2) + fabs(L.DevVelPro));
    for (double x : {fabs(L.dv), fabs(d2), fabs(L.DevVelPro)})
        if (x > tol && x >= m) m = x;
    double r = m / std::max(0.001, tol);
    r *= r;
    if (r < 1) L.DriveCycleCorr = std::min(2.0, L.DriveCycleCorr + (1 - r) * P.Long.DriveCycle.Coef * dt);
    else L.DriveCycleCorr = std::max(0.0, L.DriveCycleCorr - 2 * (r - 1) * dt);
    if (L.vCurvMargin <= 0) L.DriveCycleCorr = 0;
    double vIdle = P.Knowl.Long.vIdle;
    double q = vIdle < 1 ? d->vact : d->vact / vIdle;
    double k = std::clamp(q, 0.0, 1.0);
    if (q <= 1) L.DriveCycleCorr *= k;
    L.DriveCycle_tPre = qorDrv_LowPass2(&L.DriveCycle_tPreTP, L.DriveCycleCorr, dt, 0.5 * k, 1);
    tp += L.DriveCycle_tPre;
}

// Step 3: the preview times, moved from the last accepted step's; the preview time found is the
// next step's, so that a repeat of this step looks ahead as the step itself did.
void previewTimes(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    double t = d->t, dt = d->dt, c = L.c;
    double tEBOld = L.tPreEBDyn;
    bool nearAcc = fabs(L.tPreviewDDC_AB - L.tPreviewAcc) > 0.001;
    bool nearBra = fabs(L.tPreviewDDC_AB - L.tPreviewBra) > 0.001;
    if (d->Dr.passive_long == 1) {
        if (c > 0.025 && nearAcc) sideChange(L, t, 1);
        else if (c < -0.025 && nearBra) sideChange(L, t, -1);
    } else {
        if ((L.axPro > 0 && (L.axPro_old <= 0 || d->vact < P.Knowl.Long.vIdle)) ||
            (c > 0.025 && L.AccBrakeSide == -1))
            L.AccBrakeRequest = 1;
        if (L.AccBrakeRequest != 0 && L.axPro > 0.1) sideChange(L, t, 1);
        if ((L.axPro < 0 && L.axPro_old >= 0) || (c < -0.025 && L.AccBrakeSide == 1))
            L.AccBrakeRequest = -1;
        if (L.AccBrakeRequest != 0 && L.axPro < -0.1) sideChange(L, t, -1);
        if (L.AccBrakeDir == 0 && t - L.tAccBrakeSwitch > 2 * L.tPreviewDDC_AB) {
            if (c > 0.025 && nearAcc) sideChange(L, t, 1);
            else if (c < -0.025 && nearBra) sideChange(L, t, -1);
        }
    }

    // ramps: stopped once the pedal is on the side they run to
    bool stepAB = L.AccBrakeDir != 0;
    if (t - L.tAccBrakeSwitch > L.tPreviewABRange) {
        if ((L.AccBrakeDir == 1 && c > 0.01) || (L.AccBrakeDir == -1 && c < -0.01)) {
            L.AccBrakeDir = 0;
            stepAB = false;
        }
    }
    if (t - L.tPreEBDynStart > L.tPreEBDynRange) {
        if ((L.tPreEBDynDir == 1 && c > 0.01) || (L.tPreEBDynDir == -1 && c < -0.01))
            L.tPreEBDynDir = 0;
    }
    if (stepAB) {
        double lo = L.tPreviewABMin, hi = L.tPreviewABMin + L.tPreviewABRange;
        L.tPreviewDDC_AB += L.AccBrakeDir * L.tPreviewABSign * dt;
        if (L.tPreviewDDC_AB <= lo || L.tPreviewDDC_AB >= hi) {
            L.tPreviewDDC_AB = std::clamp(L.tPreviewDDC_AB, lo, hi);
            L.AccBrakeDir = 0;
        }
    }
    double tp = L.tPreviewDDC_AB / std::min(2.0, 1 + 5 * L.jerk_axPro);

    // a start from rest looks further ahead while the car is slower than idle
    double vIdle = P.Knowl.Long.vIdle, v = fabs(L.vx_l);
    if (d->ManualShift &&
        (L.DecShiftStart > StartWaiting ||
         (L.DecShiftStart == StartWaiting && L.WaitFlag > WaitReady)) &&
        v < vIdle)
        tp = std::min(2 * L.tPreviewAcc, tp + 2 * (vIdle - v));

    if (P.Long.DriveCycle.Coef > 0 && L.ControlMode != LongCtrlAccel) driveCyclePreview(d, tp);
    L.tPreviewDDCNext = tp;

    if (L.tPreEBDynDir != 0) {
        double lo = L.tPreEBDynMin, hi = L.tPreEBDynMin + L.tPreEBDynRange;
        int dir = L.tPreEBDynDir * L.tPreEBDynSign;
        L.tPreEBDyn = tEBOld + dir * dt;
        if (dir < 0 && L.tPreEBDyn <= lo) {
            L.tPreEBDyn = lo;
            L.tPreEBDynDir = 0;
        } else if (dir > 0 && L.tPreEBDyn >= hi) {
            L.tPreEBDyn = hi;
            L.tPreEBDynDir = 0;
        }
    }
    L.axPro_old = L.axPro;
}

// Step 9: the rally driver brakes the front wheels with the left foot while the rear ones drive.
void rallyBrake(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    if (!(P.Long.Rally.Active == 1 && P.Knowl.Vhcl.DrivelineKind == DrivelineRWD &&
          L.DecShiftStart == StartNone)) {
        L.RallyBrake = 0;
        return;
    }
    const double *s = d->Dr.Slip;
    double sf = 0.5 * (s[0] + s[1]), sr = 0.5 * (s[2] + s[3]);
    double dd = sf - std::max(0.0, sr - 1) + std::min(0.0, sr) + 0.01 * P.Long.Rally.BrakeSlipCoef;
    double rho = d->AS.SideSlipVelPeak;
    if (rho < 0.02) dd *= std::max(0.0, 100 * (rho - 0.01));
    // integrated from the value the step began with (the rally record's, taken back on a repeat)
    double b = L.RallyBrake + dd * d->dt + std::min(0.0, L.ax_l + 0.01) * d->dt;
    L.RallyBrake = std::clamp(b, 0.0, 1.0);
    d->Brake = L.RallyBrake;
}

double splineAt(const tQORDrvSpline *sp, double x)
{
    int h = 0;
    return sp ? fabs(QORDrv_SpEvalY(sp, nullptr, x, &h)) : 0;
}

// Step 10, operating mode 1004: the g-g exponent the driver uses, and the peaks of it reported.
void ggExpLearning(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    double dt = d->dt, t = d->t;
    int acc = d->Accepted;
    double latLim = std::max(1e-10, splineAt(d->SpAy, fabs(d->Lat.CurvDDC)));
    double v = fabs(L.vx_l);
    double lonLim = splineAt(L.ax_l < 0 ? d->SpAxDec : d->SpAxAcc, v);
    lonLim = std::max(1e-10, std::max(lonLim, latLim));
    double g = QORDrv_GetGGExpEllipse(L.ax_l, d->AS.ay_l, lonLim, std::max(1e-10, L.aymax));
    // a repeated step starts from the learning as the last accepted step began it (its filters
    // with it, so they run as on the accepted step) and records the peak again from there
    qorDrv_StepStart<tQORDrvGGLearn>(acc, L, L.GGKept);
    double prev = L.GGExp;
    if (g >= -0.75) {
        QORDrv_TPInit(&L.GGExpTP, 0);
        L.GGExp = 0;
    } else {
        L.GGExp = qorDrv_LowPass2(&L.GGExpTP, g, dt, 0.025, 1);
    }
    double G = fabs(L.GGExp), ID = fabs(L.GGExpLearnID);
    if (fabs(prev) > 0.1 && ID > 0.1 && G > ID) {
        double rate = qorDrv_LowPass2(&L.GGRateTP, std::max(0.0, (G - fabs(prev)) / dt), dt, 0.1, 1);
        if (rate > L.GGRateMax) {
            L.GGRateMax = rate;
            L.GGRec = L.GGExp;
            L.vGGRec = L.vx_l;
            L.tGGRec = t;
        }
        L.GGExpLearnID = L.GGExp;
    } else {
        QORDrv_TPInit(&L.GGRateTP, 0);
        L.GGRateMax = 0;
        if (ID < G) {
            L.GGExpLearnID = L.GGExp;
        } else if (G <= 0.1 || fabs(d->StWhl[0]) <= 0.1) {
            L.GGExpLearnID = 0;
        } else if (L.GGExpLearnID <= 990) {
            if (acc) // said once, by the accepted step
                QORDrv_ThrowEx(10, "GGExpLearn (t=%f): Vel=%f GGExpLearnID=%f\n", L.tGGRec,
                               L.vGGRec * num::Ms2Kmh, L.GGRec);
            L.GGExpLearnID = 999;
        }
    }
    if (acc && G > 0.1 && d->AS.jy * L.jyStored < 0)
        QORDrv_ThrowEx(10, "GGExpLearn ay_max (t=%f): Vel=%f GGExpLearnID=%f\n", t, L.vx_l * num::Ms2Kmh,
                       L.GGExp);
    L.jyStored = d->AS.jy;
}

} // namespace

void qorDrv_LongDynPreviewKeep(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    qorDrv_StepStart<tQORDrvPreviewPoint>(d->Accepted, d->Long, d->Long.PreviewPointKept);
}

void QORDrv_LongDynEval(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    double dt = d->dt;
    int acc = d->Accepted;
    qorDrv_LongDynStartStepBegin(drv);
    qorDrv_StepStart<tQORDrvRally>(acc, L, L.RallyKept);
    // the speed correction's state and the target acceleration as the last accepted step left
    // them, whichever target an earlier evaluation of this step took
    qorDrv_StepStart<tQORDrvSpeedCorr>(acc, L, L.CorrKept);
    // the hold after a mode change and the preview times' ramps likewise: a repeat moves them
    // again as its accepted step does
    qorDrv_StepStart<tQORDrvPreviewTimes>(acc, L, L.PreviewKept);
    // the preview point's filters and the jerk likewise, whichever control mode a rejected
    // evaluation took
    qorDrv_StepStart<tQORDrvProfileTarget>(acc, L, L.ProfileKept);
    // the race optimisation's state likewise: the profile look-ups read its factor and direction
    qorDrv_RaceOptStepStart(d);
    // speed and acceleration in the driving direction, from the action situation
    L.vx_l = d->AS.vx_l;
    L.ax_l = d->AS.ax_l;
    // the point as the step began, the lap's wrap of this evaluation and a restart of the
    // preview within the step (which holds for its repeats) included
    L.sPreviewAcc = L.sPreview;
    if (acc) {
        L.tPreviewDDC = L.tPreviewDDCNext;
        L.DevaxAcc = L.Devax;
        L.AccBrakeChangeAcc = L.AccBrakeChange;
    }
    modeChangeHold(d);

    // target: the profile, then a commanded acceleration or the speed correction
    if (L.ControlMode != LongCtrlAccel) profileTarget(d);
    bool commanded = L.ControlMode == LongCtrlAccel || L.DriveMode == DriveDecel ||
                     L.DriveMode == DriveAccel || L.DriveMode == DriveAccelReverse;
    if (!commanded || !commandedTarget(d)) {
        QORDrv_LongDynSpeedCorr(drv);
        L.DecelActive = 0;
    }

    // what the gear shifting sees ahead: a bend or a braking point one shift away
    QORDrv_LongDynShiftLookAhead(drv);

    previewTimes(d);

    // lead of the deviation: the engine's and brake's lag are compensated
    double rate = (L.Devax - L.DevaxAcc) * d->rdt;
    // the pedal change as the step began: a repeated step finds the one its accepted evaluation began
    bool calm =
        L.DecShiftStart != StartNone || L.ShiftDir != 0 || L.AccBrakeChangeAcc != 0 || L.vx_l <= 1;
    L.vDevax = qorDrv_LowPass2(&L.vDevaxTP, calm ? 0 : rate, dt, 0.05, acc);
    double T = L.ASRActive ? std::max(0.3, L.tPreEBDyn) : L.tPreEBDyn;
    if (L.Devax * L.vDevax < 0) L.Devax += std::clamp(T * L.vDevax, -5.0, 5.0);
    L.DevaxFilt = qorDrv_LowPass2(&L.DevaxFiltTP, L.Devax, dt, 0.5, acc);

    // starting from rest, before the gear shifting
    QORDrv_LongDynStartingLogic(drv);
    if (d->ManualShift && !d->Dr.passive_long && d->t > 0.01) QORDrv_LongDynDecShift(drv);
    QORDrv_LongDynBrakePark(drv);
    QORDrv_LongDynPedalCtrl(drv);
    QORDrv_LongDynPedalOut(drv);

    // margin to the speed the curve ahead allows
    double k = std::max(0.001, fabs(d->Lat.CurvDDCFilt));
    L.vCurvMargin = sqrt(1.1 * L.aymax / k) - L.vTarget;
    rallyBrake(d);
    if (d->Prm.OperatingMode == QORDrv_OpGGLearning) ggExpLearning(d);
    qorDrv_LongDynStartStepEnd(drv);
}
