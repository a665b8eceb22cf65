// Driver-model library: the motorcycle rider. The rider turns the lateral-acceleration error
// into a steering-torque rate toward a roll target, integrates it through the delay-based law
// of the angle steering (the earlier torque and integrator read from their histories) and leans
// with the torque by the rider roll type. Cycle thread; nothing allocated.
#include "driver/qordrv/qordriver_Internal.h"

#include "core/num/Vec3.h"

#include <algorithm>
#include <cmath>

namespace {

} // namespace

void qorDrv_MCInit(tQORDrv *d, double t0)
{
    tQORDrvLat &L = d->Lat;
    L.MC_stab = 1;
    L.MC_constp = L.StWhlTorqueControl = 0;
    static_cast<tQORDrvLatRider &>(L) = tQORDrvLatRider{};
    L.RiderAcc = tQORDrvLatRider{};
    QORDrv_RBufInit(&L.HistTrq, 203, t0, 0.01, 0);
    QORDrv_RBufInit(&L.HistTrqInt, 204, t0, 0.01, 0);
    for (tQORDrvTP *f : {&L.fMCMean, &L.fMCStab, &L.fTrq, &L.fRoll}) QORDrv_TPInit(f, 0);
}

void QORDrv_MC_Eval(tQORDrv *d)
{
    tQORDrvLat &L = d->Lat;
    const tQORDrvActSit &A = d->AS;
    const tQORDrvDr &in = d->Dr;
    const auto &P = d->Prm;
    const int c = d->Accepted;
    const double dt = d->dt, t = d->t, dly = 0.01; // the angle law, which updates the delay, does not run
    // 1: the rider as the last accepted step left him (the roll as the host was given it), and
    // the histories, one sample per accepted step at least a thousandth of the delay apart
    L.Roll[0] = d->RollRider[0];
    L.Roll[1] = d->RollRider[1];
    qorDrv_StepStart<tQORDrvLatRider>(c, L, L.RiderAcc);
    if (c) {
        double tA = d->tLastAcc;
        if (tA - QORDrv_RBufGetLastArg(&L.HistTrq) > dly / 1000) {
            QORDrv_RBufAppend(&L.HistTrq, tA, L.Trq);
            QORDrv_RBufAppend(&L.HistTrqInt, tA, L.TrqInt);
        }
    }
    // 2: stabilisation from the error's spread about its mean
    double m = qorDrv_TP(&L.fMCMean, L.Devay, dt, 0.5, c);
    double x = fabs(0.1 * (L.Devay - m));
    double s = std::max(0.0, 2 * (2 - L.tPreCorrCurvAve)) * (x > 0.5 ? 0.5 : 1 - x) * L.TrqAmpC;
    bool rising = s > (c ? L.fMCStab.y1 : L.fMCStab.y1Prev);
    double st = qorDrv_TP2(&L.fMCStab, s, dt, rising ? 2 : 1, rising ? 1 : 0.5, c);
    L.MC_stab = 1 + st;
    // 3: roll target; with the front wheel lifting, the measured steering takes over
    double phi = A.vx_l > 2 ? atan2(std::clamp(L.Devay, -10.0, 10.0), 9.81) : 0;
    double p = in.FzC[0];
    if (p < 100) phi = phi * p / 100 - (100 - p) / 100 * in.Steer[0];
    // 4: torque
    L.MC_constp = L.TrqAmp * 5 / std::max(5.0, A.vx_l);
    L.StWhlTorqueControl = (L.MC_stab - 1) * L.TrqAmpV * phi +
                           (3 * phi - 2 * in.vroll - in.aroll) * L.MC_constp * L.MC_stab;
    L.TrqInt += L.StWhlTorqueControl * dt;
    double trq = (L.TrqInt - QORDrv_RBufGet(&L.HistTrqInt, t - dly, RBufLinear)) / dly + QORDrv_RBufGet(&L.HistTrq, t - dly, RBufLinear);
    trq = std::clamp(QORDrv_TPOPVEval(&L.fTrq, trq, dt, 0.1, c), -100.0, 100.0);
    d->StWhlTrq = L.Trq = trq;
    // 5: the rider leans with the torque, not beyond 60 deg and not below 2.5 m/s
    double w = std::min(1.0, (60 * num::Deg2Rad - fabs(L.Roll[0])) / (30 * num::Deg2Rad));
    w *= A.vx_l < 2.5 ? 0 : std::min(1.0, 0.1 * (A.vx_l - 2.5));
    double k = w * L.MC_constp * P.Lat.RiderRollAmplify, target, T;
    switch (P.Lat.RiderRollType) {
    case 0: target = 0, T = 1; break;
    case 1: target = k * 0.01 * trq, T = 0.5; break;
    case 2: target = k * L.StWhlTorqueControl, T = 2; break;
    case 3: target = k * (0.005 * trq + 0.5 * L.StWhlTorqueControl), T = 1; break;
    default: return; // refused at set-up: a driver with another type never evaluates
    }
    double roll = qorDrv_TP(&L.fRoll, target, dt, T, c);
    double rate = (roll - L.Roll[0]) / dt;
    d->RollRider[0] = roll;
    d->RollRider[1] = rate;
    d->RollRider[2] = (rate - L.Roll[1]) / dt;
}
