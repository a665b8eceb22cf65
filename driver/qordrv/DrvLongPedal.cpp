// Driver-model library: the pedal controller. An integrating law with a short dead time turns
// the acceleration deviation Devax into a controller output CU; a foot model with pedal travel,
// speed and acceleration limits turns CU into the one pedal command c (positive accelerator,
// negative brake), holding the pedal at 0 while the foot changes pedals. The controller is pulled
// onto the pedal whenever a foot limit ends, so it never winds up. Cycle thread; nothing here
// allocates: the histories are fixed rings.
#include "driver/qordrv/qordriver_Internal.h"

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

double sgn(double x) { return x < 0 ? -1 : 1; }

// Smoothing factor of the gain: a calm foot at speed, full gain when far off the target.
double smoothingInput(const tQORDrv *d, double cAAcc, double driverTypeAcc)
{
    const tQORDrvLong &L = d->Long;
    const auto &P = d->Prm.Long;
    if (L.ShiftDir != 0 || !d->Accepted) return std::clamp(driverTypeAcc + 10 * d->dt, 0.0, 1.0);
    double k = 1;
    if (L.SmoothCoefEff > 0) {
        double k1 = std::max(0.5, 1 - fabs(cAAcc) / (0.5 * P.ActuatorAccMax));
        double f = L.cV_prev * L.cV_prev + 1.01 - L.SmoothCoefEff;
        if (f <= 1) k1 *= f;
        double s = std::clamp((2 * d->vact - 10) / 5, 0.0, 1.0);
        double k2 = (1 - s) + s * k1;
        double dd = std::clamp(3 - L.DevVelPro, 0.0, 1.0);
        k = (1 - dd) + dd * k2;
    }
    if (P.SmoothThrottleLimit < 1) {
        double y = (P.SmoothThrottleLimit - 1.5 * L.c_prev) / std::max(0.001, P.SmoothThrottleLimit);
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
    int acc = d->Accepted;
    if (acc) {
        if (fabs(L.aCU) <= A) {
            if (L.cLimitState == 2 || L.cLimitState == 3) {
                L.cLimitState = 0;
                shiftOntoPedal(L, dt);
            }
            L.cV = L.cV_prev + L.aCU * dt;
        } else {
            L.cLimitState = 3;
            L.cA = A * sgn(L.aCU);
            L.cV = L.cV_prev + L.cA * dt;
        }
    } else if (L.cLimitState == 3) {
        L.cA = A * sgn(L.aCU);
        L.cV = L.cV_prev + L.cA * dt;
    } else {
        L.cV = L.cV_prev + L.aCU * dt;
    }
    if (acc && fabs(L.cV) > V) L.cLimitState = 2;
    if (L.cLimitState == 2) {
        L.cV = V * sgn(L.cV);
        L.cA = 0;
    }
    L.c = L.c_prev + L.cV * dt;

    if (L.cLimitState == 2 || L.cLimitState == 3) {
        QORDrv_TPInit(&L.cCorrTTP, 10);
        QORDrv_TPInit(&L.cCorrTP, 0);
        L.cCorrT = 10;
        L.cCorr = 0;
    } else {
        // the pedal drifts back onto the controller's rate
        double r = 10 * fabs(L.cA) / A;
        L.cCorrT = qorDrv_LowPass2(&L.cCorrTTP, std::max(1.0, r), dt, 0.01 * std::max(1.0, r), acc);
        double e = (L.cV_prev - L.vCU_prev) + (L.cA_prev - L.aCU_prev) * 100 * dt;
        if (fabs(e) < 1e-8) e = 0;
        L.cCorr = qorDrv_LowPass2(&L.cCorrTP, e, dt, L.cCorrT, acc);
        L.c -= L.cCorr * dt;
    }
    L.cV = (L.c - L.c_prev) / dt;
    L.cA = (L.cV - L.cV_prev) / dt;
    if (fabs(L.cA) > A) {
        L.cA = A * sgn(L.cA);
        L.cV = L.cV_prev + L.cA * dt;
        L.c = L.c_prev + L.cV * dt;
    }
    if (acc) {
        if (fabs(L.c) >= 1) L.cLimitState = 1;
        else if (L.cLimitState == 1) L.cLimitState = 0;
    }
    if (L.cLimitState == 1) {
        L.c = sgn(L.c);
        L.cV = L.cA = 0;
    }
}

// The foot leaves one pedal and reaches the other: the command is held at 0 meanwhile.
void pedalChange(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const auto &P = d->Prm.Long;
    if (d->Accepted) {
        if (L.DecShiftStart == 2 || L.ShiftNoBrake) {
            L.cExcursion = 0;
        } else {
            if (!L.AccBrakeChange && L.cExcursion > 0.01 &&
                d->t - L.tAccBrakeChange > P.dtAccBrake + 0.01 && fabs(L.c) > 1e-6 &&
                fabs(L.c_prev2) > 1e-6 && L.c_prev2 * L.c < 0) {
                L.tAccBrakeChange = d->tLastAcc;
                if (L.c <= 0) {
                    L.AccBrakeChange = -1;
                    // a fast foot reaches the brake sooner
                    if (P.dtAccBrakeKind == 0)
                        L.tAccBrakeChange -=
                            fabs(L.cV) / std::max(1.0, L.PedalVelLimit) * P.dtAccBrake;
                } else {
                    L.AccBrakeChange = 1;
                }
            }
            if (L.DecShiftStart == 0) L.cExcursion = std::max(L.cExcursion, fabs(L.c));
        }
    }
    if (!L.AccBrakeChange) return;
    L.c = L.cV = L.cA = 0;
    L.c_prev = L.cV_prev = L.cA_prev = 0;
}

// The end of a pedal change, at the start of an accepted step: the controller restarts from the
// resting pedal before it runs, so that every evaluation of the step starts from that state.
void pedalChangeEnd(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    if (!L.AccBrakeChange || d->t - L.tAccBrakeChange < d->Prm.Long.dtAccBrake) return;
    L.AccBrakeChange = 0;
    L.cExcursion = 0;
    QORDrv_LongDynReInitControl(drv, 1);
}

} // namespace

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
    int rc = QORDrv_RBufInit(&L.CUHistory, 201, d->tLastAcc, 0.01, L.CU);
    if (!rc) rc = QORDrv_RBufInit(&L.CUIntegralHistory, 202, d->tLastAcc, 0.01, L.CUIntegral);
    if (rc) qorDrv_SetErr(d, rc);
    QORDrv_TPInit(&L.cCorrTTP, 0);
    QORDrv_TPInit(&L.cCorrTP, L.cCorr);
    return rc;
}

void QORDrv_LongDynPedalCtrl(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const auto &P = d->Prm.Long;
    double dt = d->dt;
    int acc = d->Accepted;

    // Values of the last accepted step: on an accepted step the current ones, on a repeated
    // step the saved ones, so that a repeated step is computed from the same start.
    double cAAcc = acc ? L.cA : L.cA_prev;
    if (acc) {
        L.DriverTypeAcc = L.DriverType;
        L.PedalVelAcc = L.PedalVelLimit;
    }
    L.DriverType = qorDrv_LowPass2(&L.DriverTypeTP, smoothingInput(d, cAAcc, L.DriverTypeAcc), dt,
                                   1, acc);

    // The dead time is the step when the step is longer than 10 ms.
    L.tDelay = std::max(dt, 0.01);

    if (acc) {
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
    if (acc) pedalChangeEnd(drv);
    qorDrv_LongDynStartReInit(drv);

    // integrating law with dead time: CU integrates -constp DriverType Devax
    double tD = L.tDelay;
    L.AccBrakeControl = -L.constp * L.Devax * L.DriverType * tD;
    L.CUIntegral = L.CUIntegral_prev + dt * L.AccBrakeControl;
    L.AccBrakeControl = (L.CUIntegral - QORDrv_RBufGet(&L.CUIntegralHistory, d->t - tD, 1)) / tD;
    L.CU = L.AccBrakeControl + QORDrv_RBufGet(&L.CUHistory, d->t - tD, 1);
    L.CU = QORDrv_TPOPVEval(&L.CUFilter, L.CU, dt, 0.1, acc);

    L.vCU = (L.CU - L.CU_prev) / dt;
    L.aCU = (L.vCU - L.vCU_prev) / dt;
    L.cA = L.aCU;

    footModel(d);
    // the brake held while waiting, the accelerator of a start (DrvLongStartLaws)
    qorDrv_LongDynStartPedal(drv);

    // pedal speed limit by pedal and direction, for the next cycle's foot
    double vLim = L.c > 0 ? (L.cV > 0 ? P.ThrottleVelPush : P.ThrottleVelRelease)
                          : (L.cV <= 0 ? P.BrakeVelPush : P.BrakeVelRelease);
    L.PedalVelLimit = qorDrv_LowPass2(&L.PedalVelTP, vLim, dt, 0.05, acc);

    QORDrv_LongDynShiftPedal(drv);
    pedalChange(drv);
    // parked: the parking brake holds, the service brake is released
    if (L.ParkState == 1 && L.c < 0 && L.WaitFlag < 4 && !L.SelectorChange) {
        L.c = 0;
        QORDrv_LongDynDerivsControl(drv, -1);
    }
    QORDrv_LongDynDerivsControl(drv, 0);
}

void QORDrv_LongDynPedalOut(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    double c = d->Long.c;
    d->Gas = c > 0 ? c : 0;
    d->Brake = d->BrakeLever = c < 0 ? -c : 0;
}
