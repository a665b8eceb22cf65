// Driver-model library: the pedal controller. An integrating law with a short dead time turns
// the acceleration deviation Devax into a controller output CU; a foot model with pedal travel,
// speed and acceleration limits turns CU into the one pedal command c (positive accelerator,
// negative brake), holding the pedal at 0 while the foot changes pedals. The controller is pulled
// onto the pedal whenever a foot limit ends, so it never winds up. Overrides then shape the
// command: an outside pedal limit, a forbidden accelerator, a selector change, the gear shift's
// rules, engine-drag braking, a trailer being stabilised and the parking brake. Once a step the
// values of the last accepted step move into the ones before; from there every evaluation runs
// the controller from its state as the accepted step kept it (tQORDrvPedalCtrl), so that a
// repeat gives what one accepted step gives. Cycle thread; nothing here allocates: the
// histories are fixed rings.
#include "driver/qordrv/qordriver_Internal.h"

#include "core/num/Vec3.h"

#include <algorithm>
#include <cmath>

double qorDrv_LowPass2(tQORDrvTP *f, double x, double dt, double T, int accepted)
{
    if (accepted) {
        f->y1Prev = f->y1;
        f->y2Prev = f->y2;
    }
    if (T <= 0) {
        f->y1 = f->y2 = x;
        return x;
    }
    f->y1 = f->y1Prev + (x - f->y1Prev) * dt / (T + dt);
    f->y2 = f->y2Prev + (f->y1 - f->y2Prev) * dt / (0.5 * T + dt);
    return 2 * f->y1 - f->y2;
}

namespace {


// Smoothing factor of the gain: a calm foot at speed, full gain when far off the target.
double smoothingInput(const tQORDrv *d)
{
    const tQORDrvLong &L = d->Long;
    const auto &P = d->Prm.Long;
    if (L.ShiftDir != 0) return std::clamp(L.DriverTypeAcc + 10 * d->dt, 0.0, 1.0);
    double k = 1;
    if (L.SmoothCoefEff > 0) {
        double k1 = std::max(0.5, 1 - fabs(L.cASmooth) / (0.5 * P.ActuatorAccMax));
        double f = L.cVSmooth * L.cVSmooth + 1.01 - L.SmoothCoefEff;
        if (f <= 1) k1 *= f;
        double s = std::clamp((2 * d->vact - 10) / 5, 0.0, 1.0);
        double k2 = (1 - s) + s * k1;
        double dd = std::clamp(3 - L.DevVelPro, 0.0, 1.0);
        k = (1 - dd) + dd * k2;
    }
    if (P.SmoothThrottleLimit < 1) {
        double y = (P.SmoothThrottleLimit - 1.5 * L.cSmooth) / std::max(0.001, P.SmoothThrottleLimit);
        double f = std::max(0.0, 1 + 2.5 * y);
        if (y < 0 && L.Devax < 0 && f <= 1) k *= f;
    }
    return std::clamp(k, 0.0, 1.0);
}

// Moves the controller onto the pedal when a foot limit ends.
void shiftOntoPedal(tQORDrvLong &L, double dt)
{
    double o = (L.c_prev - L.CU_prev) + (L.cV_prev - L.vCU_prev) * dt;
    QORDrv_TPOffset(&L.CUFilter, o);
    QORDrv_RBufOffset(&L.CUHistory, o);
    L.CU += o;
    L.CU_prev += o;
}

void footModel(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    double dt = d->dt, A = d->Prm.Long.ActuatorAccMax, V = L.PedalVelAcc;
    if (fabs(L.aCU) <= A) {
        if (L.cLimitState == PedalLimitSpeed || L.cLimitState == PedalLimitAccel) {
            L.cLimitState = PedalLimitNone;
            shiftOntoPedal(L, dt);
        }
        L.cV = L.cV_prev + L.aCU * dt;
    } else {
        L.cLimitState = PedalLimitAccel;
        L.cA = A * num::sgnPos(L.aCU);
        L.cV = L.cV_prev + L.cA * dt;
    }
    if (fabs(L.cV) > V) L.cLimitState = PedalLimitSpeed;
    if (L.cLimitState == PedalLimitSpeed) {
        L.cV = V * num::sgnPos(L.cV);
        L.cA = 0;
    }
    L.c = L.c_prev + L.cV * dt;

    if (L.cLimitState == PedalLimitSpeed || L.cLimitState == PedalLimitAccel) {
        QORDrv_TPInit(&L.cCorrTTP, 10);
        QORDrv_TPInit(&L.cCorrTP, 0);
        L.cCorrT = 10;
        L.cCorr = 0;
    } else {
        // the pedal drifts back onto the controller's rate
        double r = 10 * fabs(L.cA) / A;
        L.cCorrT = qorDrv_LowPass2(&L.cCorrTTP, std::max(1.0, r), dt, 0.01 * std::max(1.0, r), 1);
        double e = (L.cV_prev - L.vCU_prev) + (L.cA_prev - L.aCU_prev) * 100 * dt;
        if (fabs(e) < 1e-8) e = 0;
        L.cCorr = qorDrv_LowPass2(&L.cCorrTP, e, dt, L.cCorrT, 1);
        L.c -= L.cCorr * dt;
    }
    L.cV = (L.c - L.c_prev) / dt;
    L.cA = (L.cV - L.cV_prev) / dt;
    if (fabs(L.cA) > A) {
        L.cA = A * num::sgnPos(L.cA);
        L.cV = L.cV_prev + L.cA * dt;
        L.c = L.c_prev + L.cV * dt;
    }
    if (fabs(L.c) >= 1)
        L.cLimitState = PedalLimitTravel;
    else if (L.cLimitState == PedalLimitTravel)
        L.cLimitState = PedalLimitNone;
    if (L.cLimitState == PedalLimitTravel) {
        L.c = num::sgnPos(L.c);
        L.cV = L.cA = 0;
    }
}

// The foot leaves one pedal and reaches the other: the command is held at 0 meanwhile.
void pedalChange(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const auto &P = d->Prm.Long;
    if (L.DecShiftStart == StartEngaging || L.ShiftNoBrake) {
        L.cExcursion = 0;
    } else {
        const bool starts = !L.AccBrakeChange && L.cExcursion > 0.01 &&
                            d->t - L.tAccBrakeChange > P.dtAccBrake + 0.01 &&
                            fabs(L.c) > 1e-6 && fabs(L.c_prev2) > 1e-6 && L.c_prev2 * L.c < 0;
        if (starts) {
            L.tAccBrakeChange = d->tLastAcc;
            if (L.c <= 0) {
                L.AccBrakeChange = -1;
                // a fast foot reaches the brake sooner
                if (P.dtAccBrakeKind == 0)
                    L.tAccBrakeChange -= fabs(L.cV) / std::max(1.0, L.PedalVelLimit) * P.dtAccBrake;
            } else {
                L.AccBrakeChange = 1;
            }
        }
        // The pedal's excursion counts while a start is prepared or runs without the clutch
        // too: a foot that leaves the accelerator there (the gas taken away as a creep on the
        // clutch turns into a stop) would otherwise sweep on into the brake at full pedal
        // speed, without the change, and stab it.
        if (!starts) L.cExcursion = std::max(L.cExcursion, fabs(L.c));
    }
    if (!L.AccBrakeChange) return;
    L.c = L.cV = L.cA = 0;
    L.c_prev = L.cV_prev = L.cA_prev = 0;
}

// An outside pedal limit (a driver-assistance function's), taken with its delay and followed at
// a limited rate: the accelerator stays below it.
void outsideLimit(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    auto valid = [](double x) { return x >= -1 && x <= 1; };
    const double t = d->t, dt = d->dt, T = L.ADAS_LD_T;
    if (!valid(L.ADAS_LD_Coef) && !valid(L.ADASDelayed)) {
        L.ADASPedal = L.c;
        return;
    }
    double w = t <= T || T >= 10 || t - T < L.tADASStart ? -99
                                                         : QORDrv_RBufGet(&L.ADASHistory, t - T, RBufNext);
    L.ADASDelayed = w;
    if (!valid(w)) {
        L.ADASPedal = L.c;
        return;
    }
    double R = T < 0.2 ? 5 : 1 / T;
    double r = std::max(1.0, std::min(R, L.PedalVelAcc)) * dt;
    // moved from its value of the last accepted step (the pedal controller's record)
    if (!L.AccBrakeChange) {
        if (w + r < L.ADASPedal) L.ADASPedal -= r;
        else if (w - r > L.ADASPedal) L.ADASPedal += r;
        if (fabs(w) < r) L.ADASPedal = 0;
    }
    if (L.c > L.ADASPedal) {
        L.c = L.ADASPedal;
        L.cV = (L.c - L.c_prev) * d->rdt;
        L.cA = (L.cV - L.cV_prev) * d->rdt;
    }
}

// The selector moves while the brake holds the car: the foot goes to half brake, stays there,
// and comes back to the resting pedal, where the controller takes up again. The states and their
// timer move from the last accepted step's (the pedal controller's record).
void selectorChange(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const double t = d->t, dt = d->dt, V = L.PedalVelAcc;
    switch (L.SelectorChange) {
    case SelectorToHalfBrake:
        if (L.c > -0.5) L.c = std::max(-0.5, L.c_prev - 0.1 * V * dt);
        if (L.c >= -0.5 - 0.5 * V * dt && L.c < -0.5) L.c = -0.5;
        if (L.c > -0.49) L.tSelectorChange = t;
        else if (t - L.tSelectorChange > 0.5)
            L.SelectorChange = SelectorHalfBrake;
        break;
    case SelectorHalfBrake:
    case SelectorMoved:
        L.c = -0.5;
        if (L.SelectorChange == SelectorMoved && t - L.tSelectorChange > 0.5)
            L.SelectorChange = SelectorBack;
        break;
    case SelectorBack:
        if (L.c < 0) L.c = L.c_prev + 0.1 * V * dt;
        if (L.c >= 0) {
            QORDrv_LongDynReInitControl(drv, 0);
            L.SelectorChange = SelectorDone;
        }
        break;
    default: return;
    }
    QORDrv_LongDynDerivsControl(drv, 0);
}

// The end of a pedal change, before the law: the controller restarts from the resting pedal.
void pedalChangeEnd(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    if (!L.AccBrakeChange || d->t - L.tAccBrakeChange < d->Prm.Long.dtAccBrake) return;
    L.AccBrakeChange = 0;
    L.cExcursion = 0;
    QORDrv_LongDynReInitControl(drv, 1);
}

// The accelerator is let off while the clutch is pressed: slowly when the driver declutches for
// neutral, fast with the clutch down, and then not used again until the clutch is nearly back.
// Its state moves from the last accepted step's, so a repeated step moves it once.
void gasRelease(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    qorDrv_StepStart(d->Accepted, L.GasRelease, L.GasReleaseAcc);
    const double t = d->t, dt = d->dt;
    if (L.GasRelease.State == GasHeld && d->ManualShift && L.DecShiftStart <= StartWaiting &&
        L.StartGearSearch == SearchNone && L.c_prev > 0.0001) {
        if (L.Clutch > 0.99) L.GasRelease.State = GasReleaseFast;
        else if (L.GearNoTrgt == 0) L.GasRelease.State = GasReleaseSlow;
        if (L.GasRelease.State) L.GasRelease.t = d->tLastAcc;
    }
    switch (L.GasRelease.State) {
    case GasReleaseSlow:
        if (L.c_prev > 1e-6) L.GasRelease.t = t;
        L.c = std::max(0.0, L.c_prev - 5 * dt);
        if (L.c < 1e-6 && t - L.GasRelease.t > 0.1) L.GasRelease.State = GasHeld;
        QORDrv_LongDynDerivsControl(drv, 1);
        break;
    case GasReleaseFast:
        if (t - L.GasRelease.t > 10 * dt) L.GasRelease.State = GasWaitClutch;
        L.c = std::max(0.0, L.c_prev - 100 * dt);
        QORDrv_LongDynDerivsControl(drv, 1);
        break;
    case GasWaitClutch:
        if (L.Clutch < 0.1) L.GasRelease.State = GasHeld;
        break;
    default: break;
    }
}

} // namespace

void QORDrv_LongDynPedalInitCont(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    double t0 = std::max(d->Prm.tStartActivity, d->t);
    L.ADAS_LD_Coef = L.ADASDelayed = -99;
    L.ADAS_LD_T = 0.5;
    L.ADASPedal = L.c;
    L.tADASSample = L.tADASStart = t0;
    int rc = QORDrv_RBufInit(&L.ADASHistory, 205, t0, 0.01, -99);
    if (rc) qorDrv_SetErr(d, rc);
    L.SelectorChange = SelectorNone;
    L.tSelectorChange = t0;
    L.GasRelease = L.GasReleaseAcc = {0, t0};
}

int QORDrv_LongDynReInitControl(tQORDrvDr *drv, int mode)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    L.c_prev2 = L.c_prev;
    L.cV_prev = L.cA_prev = L.cV = L.cA = 0;
    double x = L.CU;
    if (mode == 1) {
        L.vCU_prev = L.vCU = L.aCU_prev = L.aCU = L.cCorr = 0;
        L.CU_prev = L.CU = x = L.c_prev;
    }
    L.CUIntegral = L.CUIntegral_prev = L.c_prev;
    QORDrv_TPInit(&L.CUFilter, x);
    // The histories start anew: what a repeat of this step takes back of them is more than the
    // head the pedal controller keeps, so they are saved whole once a step (a rare event: at
    // the end of a pedal change, a start, a selector change).
    if (!L.HistoriesSaved) {
        L.CUHistorySaved = L.CUHistory;
        L.CUIntegralHistorySaved = L.CUIntegralHistory;
        L.HistoriesSaved = 1;
    }
    int rc = QORDrv_RBufInit(&L.CUHistory, 201, d->tLastAcc, 0.01, L.CU);
    if (!rc) rc = QORDrv_RBufInit(&L.CUIntegralHistory, 202, d->tLastAcc, 0.01, L.CUIntegral);
    if (rc) qorDrv_SetErr(d, rc);
    QORDrv_TPInit(&L.cCorrTTP, 0);
    QORDrv_TPInit(&L.cCorrTP, L.cCorr);
    return rc;
}

namespace {

// The histories as the pedal controller's record: an accepted step keeps their heads (and, where
// a re-initialisation of the step before saved them whole, forgets that copy), a repeat takes
// them back, whole first where a re-initialisation after the start overwrote them.
void historiesStepStart(tQORDrvLong &L, int acc)
{
    if (acc) {
        L.HistoriesSaved = 0;
    } else if (L.HistoriesSaved) {
        L.CUHistory = L.CUHistorySaved;
        L.CUIntegralHistory = L.CUIntegralHistorySaved;
        L.HistoriesSaved = 0;
    }
    qorDrv_RBufStepStart(acc, &L.CUHistory, &L.CUHistoryKept);
    qorDrv_RBufStepStart(acc, &L.CUIntegralHistory, &L.CUIntegralHistoryKept);
    qorDrv_RBufStepStart(acc, &L.ADASHistory, &L.ADASHistoryKept);
}

} // namespace

void QORDrv_LongDynPedalCtrl(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const auto &P = d->Prm.Long;
    double dt = d->dt;
    int acc = d->Accepted;

    // The dead time is the step when the step is longer than 10 ms.
    L.tDelay = std::max(dt, 0.01);

    // Once a step, as it begins: the values of the last accepted step become the ones before,
    // the controller's histories take their sample, and a start's re-initialisation restarts
    // the controller.
    if (acc) {
        L.DriverTypeAcc = L.DriverType;
        L.PedalVelAcc = L.PedalVelLimit;
        L.cASmooth = L.cA;
        L.cVSmooth = L.cV_prev;
        L.cSmooth = L.c_prev;
        if (d->tLastAcc - QORDrv_RBufGetLastArg(&L.CUHistory) > 0.001 * L.tDelay)
            QORDrv_RBufAppend(&L.CUHistory, d->tLastAcc, L.CU);
        if (d->tLastAcc - QORDrv_RBufGetLastArg(&L.CUIntegralHistory) > 0.001 * L.tDelay)
            QORDrv_RBufAppend(&L.CUIntegralHistory, d->tLastAcc, L.CUIntegral);
        L.aCU_prev = L.aCU;
        L.CU_prev = L.CU;
        L.vCU_prev = L.vCU;
        L.CUIntegral_prev = L.CUIntegral;
        L.cA_prev = L.cA;
        L.c_prev2 = L.c_prev;
        L.c_prev = L.c;
        L.cV_prev = L.cV;
    }
    qorDrv_LongDynStartReInit(drv);
    // From here every evaluation starts from the same state: an accepted step keeps it, a
    // repeat takes it back.
    qorDrv_StepStart<tQORDrvPedalCtrl>(acc, L, L.PedalKept);
    historiesStepStart(L, acc);
    if (d->t - L.tADASSample >= 0.01 - 1e-9) {
        QORDrv_RBufAppend(&L.ADASHistory, d->t, L.ADAS_LD_Coef);
        L.tADASSample = d->t;
    }
    pedalChangeEnd(drv);

    L.DriverType = qorDrv_LowPass2(&L.DriverTypeTP, smoothingInput(d), dt, 1, 1);

    // integrating law with dead time: CU integrates -constp DriverType Devax
    double tD = L.tDelay;
    L.AccBrakeControl = -L.constp * L.Devax * L.DriverType * tD;
    L.CUIntegral = L.CUIntegral_prev + dt * L.AccBrakeControl;
    L.AccBrakeControl = (L.CUIntegral - QORDrv_RBufGet(&L.CUIntegralHistory, d->t - tD, RBufCubic)) / tD;
    L.CU = L.AccBrakeControl + QORDrv_RBufGet(&L.CUHistory, d->t - tD, RBufCubic);
    L.CU = QORDrv_TPOPVEval(&L.CUFilter, L.CU, dt, 0.1, 1);
    // The inaccurate driver lets the pedal sag: the output relaxes towards 0 over the
    // accuracy's time, on top of the law (which still integrates the deviation), at speed only.
    if (L.DecShiftStart == StartNone && P.AccuracyCoef < 0.999 && L.vx_l > 5) {
        double k = std::clamp((2 * L.vx_l - 10) / 5, 0.0, 1.0);
        double Ts = (k * L.AccuracyTime + (1 - k) * 99) / std::max(0.001, L.DriverType);
        L.CU *= Ts / (Ts + dt);
    }

    L.vCU = (L.CU - L.CU_prev) / dt;
    L.aCU = (L.vCU - L.vCU_prev) / dt;
    L.cA = L.aCU;

    footModel(d);
    // the brake held while waiting, the accelerator of a start (DrvLongStartLaws)
    qorDrv_LongDynStartPedal(drv);

    outsideLimit(drv);
    // the gear shifting forbids the accelerator
    if (L.NoGas && L.c > 0) {
        L.c = 0;
        L.cV = (L.c - L.c_prev) * d->rdt;
        L.cA = (L.cV - L.cV_prev) * d->rdt;
    }
    selectorChange(drv);
    QORDrv_LongDynShiftPedal(drv);

    // pedal speed limit by pedal and direction, for the next cycle's foot
    double vLim = L.c > 0 ? (L.cV > 0 ? P.ThrottleVelPush : P.ThrottleVelRelease)
                          : (L.cV <= 0 ? P.BrakeVelPush : P.BrakeVelRelease);
    L.PedalVelLimit = qorDrv_LowPass2(&L.PedalVelTP, vLim, dt, 0.05, 1);

    pedalChange(drv);
    // Engine-drag braking: a gentle commanded stop is made with the engine in gear, the
    // accelerator let off at 1 per second and the brake not used.
    if (P.DragTorqueBraking > 0.01 && L.Decel < 1.5 * d->Prm.Knowl.Long.axDragG1 &&
        d->Dr.StopTask == StopBraking && L.DecelActive == 1 && L.c < 0.1)
        L.c = std::max(0.0, L.c_prev - dt);
    // a trailer being stabilised: off the accelerator
    if (d->Lat.TrailerStab == TrailerStabActive && L.c > 0) L.c = std::max(0.0, L.c_prev - dt);
    // parked: the parking brake holds, the service brake is released
    if (L.Park.State == ParkHolding && L.c < 0 && L.WaitFlag < WaitPosition &&
        L.SelectorChange == SelectorNone) {
        L.c = 0;
        QORDrv_LongDynDerivsControl(drv, -1);
    }
    gasRelease(drv);
    QORDrv_LongDynDerivsControl(drv, 0);
}

void QORDrv_LongDynPedalOut(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    const tQORDrvLong &L = d->Long;
    const int mode = d->Prm.OperatingMode;
    double c = L.c;
    d->Gas = c > 0 ? c : 0;
    d->Brake = d->BrakeLever = c < 0 ? -c : 0;
    // operating modes 2301 .. 2303: the pedal that asks for the target acceleration by the
    // vehicle's full-throttle and full-brake values instead of the controller's (2301 the
    // accelerator, 2302 the brake, 2303 both); the brake softer below 10 km/h
    if (c > 0 && (mode == QORDrv_OpPedalAccel || mode == QORDrv_OpPedalBoth) && L.ShiftDir == 0)
        d->Gas = std::clamp(L.axPro / L.axFullThrottle, 0.0, 1.0);
    if (c < 0 && (mode == QORDrv_OpPedalBrake || mode == QORDrv_OpPedalBoth))
        d->Brake = d->BrakeLever = std::min(1.0, std::max(0.1, L.vx_l / 2.78)) *
                                   std::clamp(-L.axPro / L.axFullBrake, 0.0, 1.0);
}
