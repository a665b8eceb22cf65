// Driver-model library: the longitudinal control cycle. The driver looks ahead to a preview
// point on its speed profile (or asks the host's velocity function), turns the speed it wants
// there into a target acceleration axPro within its acceleration limits, and hands the
// acceleration deviation Devax to the pedal controller, whose command becomes the accelerator
// and brake. Built so far: following a speed profile or an external velocity function, and
// starting from rest (DrvLongStart, DrvLongStartLaws); the commanded accelerations of the drive
// modes 2, 4 and 5, the preview-time ramps between the pedals and the gain adaptation are not
// part of the cycle yet; the speed correction is DrvLongCorr's. Cycle thread; nothing here
// allocates.
#include "driver/qordrv/qordriver_Internal.h"

#include <algorithm>
#include <cmath>

namespace {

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
    // a repeated step starts from the state of the last accepted step, not from the trial's
    if (acc) {
        L.ParkStateAcc = L.ParkState;
        L.BrakeParkAcc = L.BrakePark;
    } else {
        L.ParkState = L.ParkStateAcc;
        L.BrakePark = L.BrakeParkAcc;
    }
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
    qorDrv_LongDynStartStepBegin(drv);
    // speed and acceleration in the driving direction, from the action situation
    L.vx_l = d->AS.vx_l;
    L.ax_l = d->AS.ax_l;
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

    QORDrv_LongDynSpeedCorr(drv);
    // what the gear shifting sees ahead: a bend or a braking point one shift away
    QORDrv_LongDynShiftLookAhead(drv);

    // lead of the deviation: the engine's and brake's lag are compensated
    double rate = (L.Devax - L.DevaxAcc) * d->rdt;
    bool calm = L.DecShiftStart != 0 || L.ShiftDir != 0 || L.AccBrakeChange != 0 || L.vx_l <= 1;
    L.vDevax = qorDrv_LowPass2(&L.vDevaxTP, calm ? 0 : rate, dt, 0.05, acc);
    if (L.Devax * L.vDevax < 0) L.Devax += std::clamp(L.tPreEBDyn * L.vDevax, -5.0, 5.0);
    L.DevaxFilt = qorDrv_LowPass2(&L.DevaxFiltTP, L.Devax, dt, 0.5, acc);

    // starting from rest, before the gear shifting
    QORDrv_LongDynStartingLogic(drv);
    if (d->ManualShift && !d->Dr.passive_long && d->t > 0.01) QORDrv_LongDynDecShift(drv);
    QORDrv_LongDynBrakePark(drv);
    QORDrv_LongDynPedalCtrl(drv);
    QORDrv_LongDynPedalOut(drv);
    qorDrv_LongDynStartStepEnd(drv);
}
