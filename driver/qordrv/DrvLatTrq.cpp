// Driver-model library: torque steering of cars. The angle law's steering-wheel angle and
// velocity become a torque demand against the measured steering; the torque is held while the
// controller restarts, limited in value and rate, and while its rate is limited the controller's
// steering is pulled toward the measured one. A steering-torque request of the host pushes the
// steering and is taken back afterwards. Cycle thread; nothing allocated.
#include "driver/qordrv/qordriver_Internal.h"

#include <algorithm>
#include <cmath>

void qorDrv_TrqInit(tQORDrv *d)
{
    tQORDrvLat &L = d->Lat;
    L.TrqFlag = L.LimitsAcc.TrqFlag = TrqRestartOff;
    L.tTrqFlag = L.LimitsAcc.tTrqFlag = d->t;
    L.TrqSteer = L.TrqSteerAcc = {d->StWhlTrq, 0, 0, 0, 0};
    L.BlendW = 0;
    QORDrv_TPInit(&L.fBlend, 0);
    QORDrv_TPInit(&L.fTrqOff, 0);
}

tQORDrvDr *QORDrv_StWhlTorqueEval(tQORDrv *d)
{
    tQORDrvLat &L = d->Lat;
    const tQORDrvDr &in = d->Dr;
    const auto &P = d->Prm;
    const int c = d->Accepted;
    const double dt = d->dt, t = d->t;
    double *St = d->StWhl;
    // 1: a repeated step starts from the accepted one (the flag is restored with the lateral
    // control's discrete states, before the gain computation sets it)
    qorDrv_StepStart(c, L.TrqSteer, L.TrqSteerAcc);
    const double prev = L.TrqSteer.Out;
    // 2: demand from the angle and velocity differences
    double m = (100 * (St[0] - in.Steer[0]) * L.TrqAmpC + (St[1] - in.Steer[1]) * L.TrqAmpV) * L.TrqAmp *
               d->AS.tYawProRedFac;
    // 3: normal operation or the torque held during a restart
    double trq;
    if (L.TrqFlag <= TrqRestartOff) {
        L.TrqSteer.Offset = qorDrv_TP1(&L.fTrqOff, 0, dt, 0.5, c);
        trq = m - L.TrqSteer.Offset;
    } else {
        trq = prev;
        double vm = fabs(in.Steer[1]);
        if (L.TrqFlag == TrqRestartRaised) {
            L.TrqFlag = TrqRestartHold;
            L.tTrqFlag = t;
        } else if (L.TrqFlag == TrqRestartHold) {
            if (vm >= 1e-4) L.tTrqFlag = t;
            else if (t - L.tTrqFlag > 0.25) {
                L.TrqFlag = TrqRestartRelease;
                L.tTrqFlag = t;
            }
        } else if (L.TrqFlag == TrqRestartRelease) {
            if (vm < 0.002) trq = prev * (1 - dt);
            else if (t - L.tTrqFlag > 0.05) L.TrqFlag = TrqRestartHeld;
        }
        // the offset takes up the difference: no jump when normal operation resumes
        L.TrqSteer.Offset = m - trq;
        QORDrv_TPInit(&L.fTrqOff, L.TrqSteer.Offset);
    }
    // 4: limits of torque and rate
    const double tMax = P.Lat.StWhlTorqueMax, vMax = P.Lat.StWhlTorqueVelMax;
    trq = std::clamp(trq, -tMax, tMax);
    double v = (trq - prev) / dt, target = 0;
    if (fabs(v) > vMax) {
        target = std::min(0.8, fabs(v) / vMax - 1);
        v = std::clamp(v, -vMax, vMax);
    }
    L.BlendW = qorDrv_TP(&L.fBlend, target, dt, 0.25, c);
    // 5: the controller's steering toward the measured one
    const double w = L.BlendW;
    for (int i = 0; i < 3; i++) St[i] = (1 - w) * St[i] + w * in.Steer[i];
    // 6: the host's request pushes the steering, which is taken back afterwards
    const double req = d->SteerTrqDrv, comp = P.Lat.StTrqRequestCompCoef;
    if (fabs(req) > 0.01) {
        L.TrqSteer.ReqStep = req * P.Lat.StTrqRequestSensitivity * dt;
        St[0] += L.TrqSteer.ReqStep;
        L.TrqSteer.ReqAccum = L.TrqSteerAcc.ReqAccum + L.TrqSteer.ReqStep;
        if (L.TrqSteer.CompPhase == TrqCompOff) L.TrqSteer.CompPhase = TrqCompTaking;
    } else {
        L.TrqSteer.ReqStep = std::min(fabs(L.TrqSteerAcc.ReqStep) + 0.001 * dt, comp * dt);
    }
    if (L.TrqSteer.CompPhase > TrqCompOff) {
        double b = std::min(dt, 0.1 * fabs(L.TrqSteer.ReqStep));
        if (fabs(L.TrqSteer.ReqAccum) > b) {
            double dir = L.TrqSteer.ReqAccum > 0 ? 1 : -1;
            L.TrqSteer.ReqAccum -= dir * b;
            St[0] -= dir * b;
            if (fabs(L.TrqSteer.ReqAccum) > comp * b) L.TrqSteer.CompPhase = TrqCompGiving;
        } else if (L.TrqSteer.CompPhase == TrqCompGiving) {
            L.TrqSteer.ReqAccum = 0;
            L.TrqSteer.CompPhase = TrqCompOff;
        }
    }
    // 7
    L.TrqSteer.Out = prev + v * dt;
    d->StWhlTrq = L.TrqSteer.Out;
    return &d->Dr;
}
