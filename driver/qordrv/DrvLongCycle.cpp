// Driver-model library: the longitudinal control cycle. The driver looks ahead to a preview
// point on its speed profile (or asks the host's velocity function), turns the speed it wants
// there into a target acceleration axPro within its acceleration limits, and hands the
// acceleration deviation Devax to the pedal controller, whose command becomes the accelerator
// and brake. Built so far: following a speed profile or an external velocity function; the
// commanded accelerations of the drive modes 2, 4 and 5, the speed tolerance with reaction time,
// the drive-cycle band, the preview-time ramps between the pedals, the gain adaptation, gear
// shifting, starting (but for the parking brake) and slip reduction are not part of the cycle yet. Cycle thread; nothing
// here allocates.
#include "driver/qordrv/qordriver_Internal.h"

#include <algorithm>
#include <cmath>

namespace {

// Target acceleration and deviation from the target speed at the preview point.
void speedCorr(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    double dt = d->dt, v = L.vx_l;
    int acc = d->Accepted;

    if (acc) {
        int h = 0;
        if (d->SpAxAcc) L.axAmax = std::max(1e-10, QORDrv_SpEvalY(d->SpAxAcc, nullptr, fabs(v), &h));
        h = 0;
        if (d->SpAxDec)
            L.axBmax = std::max(1e-10, fabs(QORDrv_SpEvalY(d->SpAxDec, nullptr, fabs(v), &h)));
        if (L.ControlMode == 2 || L.ControlMode == 3) {
            double a = std::max(L.axAmax, L.VelFunc.ax);
            L.axAmax = L.axBmax = std::max(0.5, (1 - 0.01 * dt) * a);
        }
    }
    double s0 = L.ControlMode == 2 ? L.sact2 : d->sAct;
    if (d->t > 0) {
        d->ClampFlag = 0;
        double aAct = 0;
        QORDrv_LongDynZuord(drv, &L.iAct, 0, s0, v, 1, &L.vactTarget, &aAct, &L.dv);
    }
    // The tolerated speed deviation with its reaction time is not built: the driver is always
    // attentive, as with Long.DevMax 0.
    L.DevLimit = 0;

    L.vTarget = L.vPro;
    bool race = P.Long.DrivMaxSpeed || P.Adapt.MaxSpeed;
    double offset = d->SpeedOffsetFilt;
    if (!race && v < L.vTarget && L.vTarget > P.Vel.MinimumSpeed) {
        // no more than the acceleration limit reaches within the preview time
        double a = L.DriveMode == 3 ? fabs(d->Accel) : L.axAmax;
        double vLim = L.tPreviewDDC * a + v - offset;
        if ((L.DriveMode == 0 || L.DriveMode == 1) && L.vTarget > vLim) L.axControlled = 1;
        if (L.axControlled && L.vTarget > vLim) {
            L.vTarget = vLim;
            L.dv = 0;
            L.DevVelPro = (L.ax_l - a) * L.tPreviewDDC;
        }
    }
    if (L.axControlled && L.vTarget <= L.tPreviewDDC * L.axAmax + v - offset &&
        L.DecShiftStart == 0)
        L.axControlled = 0;

    L.axPro = std::min(2 * L.axAmax, (offset + L.vTarget - v) / L.tPreview_corr);
    if (P.Long.axPro.PrioritizeGGLimits) L.axPro = std::clamp(L.axPro, -L.axBmax, L.axAmax);
    L.Devax = qorDrv_LowPass2(&L.DevaxTP, L.ax_l - L.axPro, dt, 0.01, acc);
    if (L.DriveMode == 3 || L.DriveMode == 5 || (L.DriveMode == 2 && L.StopDir == -1)) L.axPro = 0;
}

// Release: a parking brake above the filter's committed state (the host's or a start's) is taken
// over as it is, else it falls to 0 with 0.1 s.
void parkRelease(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    if (L.BrakePark > L.BrakeParkTP.y1Prev) QORDrv_TPInit(&L.BrakeParkTP, L.BrakePark);
    else L.BrakePark = qorDrv_LowPass2(&L.BrakeParkTP, 0, d->dt, 0.1, d->Accepted);
}

} // namespace

void QORDrv_LongDynBrakePark(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    if (!d->Prm.DecShift.UseBrakePark) return;
    double dt = d->dt;
    int acc = d->Accepted;
    if (!d->ManualShift) {
        switch (L.ParkState) {
        case 0:
            if (L.vx_l < 0.1) L.ParkState = 1;
            else parkRelease(d);
            break;
        case 1:
            if (d->Gas > 0.01) L.ParkState = 2; // the accelerator of the last cycle
            if (d->t < 0.1) {
                QORDrv_TPInit(&L.BrakeParkTP, 1);
                L.BrakePark = 1;
            } else {
                L.BrakePark = qorDrv_LowPass2(&L.BrakeParkTP, 1, dt, 0.1, acc);
            }
            break;
        case 2:
            L.BrakePark = qorDrv_LowPass2(&L.BrakeParkTP, -0.1, dt, 0.2, acc);
            if (acc) L.BrakePark = qorDrv_LowPass2(&L.BrakeParkTP, -0.1, dt, 0.2, 1);
            if (L.BrakePark < 0.001) {
                L.BrakePark = 0;
                QORDrv_TPInit(&L.BrakeParkTP, 0);
                L.ParkState = 3;
            }
            break;
        default:
            if (L.vx_l > 0.1) L.ParkState = 0;
            parkRelease(d);
            break;
        }
    } else if ((L.DecShiftStart == 1 || L.DecShiftStart == 2) && L.DecShiftState != 5) {
        if (L.vx_l < 0.1) L.ParkState = 1;
        if (L.ParkState == 1) L.BrakePark = qorDrv_LowPass2(&L.BrakeParkTP, 1, dt, 0.1, acc);
    } else if (L.DecShiftStart == 2) {
        L.BrakePark = d->Clutch < 0.99 ? qorDrv_LowPass2(&L.BrakeParkTP, 0, dt, 0.2, acc)
                                       : qorDrv_LowPass2(&L.BrakeParkTP, L.BrakePark, dt, 0.1, acc);
        if (L.BrakePark > 1) L.BrakePark = 1;
        if (L.BrakePark < 0.01) {
            L.BrakePark = 0;
            L.ParkState = 0;
        }
    } else {
        L.ParkState = 0;
        parkRelease(d);
    }
    if (d->ManualShift && L.BrakePark < 0.01) L.BrakePark = 0;
    d->BrakePark = L.BrakePark;
}

void QORDrv_LongDynEval(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    double dt = d->dt;
    int acc = d->Accepted;
    // Until the action situation derives them, speed and acceleration along the course are the
    // vehicle's own.
    L.vx_l = d->Dr.vx;
    L.ax_l = d->Dr.ax;
    if (acc) {
        L.ControlModeAcc = L.ControlMode;
        L.sPreviewAcc = L.sPreview;
        L.DevaxAcc = L.Devax;
    }

    // preview point and target speed there
    double tPre = L.tPreviewDDC;
    L.tPreview_corr = tPre;
    L.dsPreview = qorDrv_LowPass2(&L.dsPreviewTP, std::max(0.5, L.vx_l * tPre), dt, 0.1, acc);
    if (L.DriveMode == 3)
        L.sPreview = std::min(L.sPreviewAcc, d->sAct - L.dsPreview);
    else
        L.sPreview = std::max(L.sPreviewAcc, (L.ControlMode == 2 ? L.sact2 : d->sAct) + L.dsPreview);
    L.vx_l_Pro = qorDrv_LowPass2(&L.vxProTP, std::max(0.0, L.ax_l * tPre + L.vx_l), dt,
                                 L.ShiftDir ? 1.0 : 0.05, acc);
    if (L.DriveMode < 2) d->ClampFlag = 1;
    QORDrv_LongDynZuord(drv, &L.iPro, tPre, L.sPreview, L.vx_l_Pro, 1, &L.vPro, &L.aPro,
                        &L.DevVelPro);

    speedCorr(drv);

    // lead of the deviation: the engine's and brake's lag are compensated
    double rate = (L.Devax - L.DevaxAcc) * d->rdt;
    bool calm = L.DecShiftStart != 0 || L.ShiftDir != 0 || L.AccBrakeChange != 0 || L.vx_l <= 1;
    L.vDevax = qorDrv_LowPass2(&L.vDevaxTP, calm ? 0 : rate, dt, 0.05, acc);
    if (L.Devax * L.vDevax < 0) L.Devax += std::clamp(L.tPreEBDyn * L.vDevax, -5.0, 5.0);
    L.DevaxFilt = qorDrv_LowPass2(&L.DevaxFiltTP, L.Devax, dt, 0.5, acc);

    if (d->ManualShift && !d->Dr.passive_long && d->t > 0.01) QORDrv_LongDynDecShift(drv);
    QORDrv_LongDynBrakePark(drv);
    QORDrv_LongDynPedalCtrl(drv);
    QORDrv_LongDynPedalOut(drv);
}
