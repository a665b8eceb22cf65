// Driver-model library: the actuator laws of a start from standstill, driven by the states of
// the starting logic. The clutch is pressed while the driver waits and let in while the engine is
// held near its start speed (in the gear shifting); the pedal command holds the brake while
// waiting and feeds the accelerator while the engine rises (in the pedal controller).
// Cycle thread; nothing here allocates.
#include "driver/qordrv/qordriver_Internal.h"

#include "core/num/Vec3.h"

#include <algorithm>
#include <cmath>

namespace {

// The clutch is pressed down as in a shift; a start's engagement law begins from where it is.
void press(tQORDrv *d)
{
    qorDrv_LongPressClutch(d);
    tQORDrvLong &L = d->Long;
    L.ClutchInt = L.ClutchIntAcc = L.Clutch;
}

// The clutch is let out without clutch work: towards -1 with 1.5 s, within [0, 1].
void release(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    double x = qorDrv_LowPass2(&L.ClutchTP, -1, d->dt, 1.5, d->Accepted);
    L.Clutch = std::clamp(x, 0.0, 1.0);
    L.ClutchInt = L.ClutchIntAcc = L.Clutch;
}

// The release factor fades to 0 with 0.5 s, continuing from its present (trial) states; a
// repeated step starts again from the committed ones.
void fade(tQORDrvLong &L, double dt)
{
    if (L.kpsvf <= 0) return;
    tQORDrvTP f = L.kpsvfTP;
    f.y1Prev = f.y1;
    f.y2Prev = f.y2;
    L.kpsvf = qorDrv_LowPass2(&f, 0, dt, 0.5, 0);
    L.kpsvfTP.y1 = f.y1;
    L.kpsvfTP.y2 = f.y2;
}

// The engagement law of start state 2 from shift state 3 on: the clutch is let in at a rate
// that follows the engine's rise and fall, slower as the target speed comes near, and pressed
// again before the engine falls below idle.
void engagementLaw(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    const double dt = d->dt, n = d->Dr.nEngine, nI = P.DecShift.nEngineIdle;
    const double amp = P.Long.ClutchAmp;
    const int acc = d->Accepted, state = L.DecShiftState;
    double b, k;
    if (state == DecClutchIn) {
        double r = n - L.StartnEngine;
        if (L.StartnEngine >= 1) r /= L.StartnEngine;
        L.kpsvm = qorDrv_LowPass2(&L.kpsvmTP, std::max(0.5, r), dt, 0.1, acc);
        double a = fabs(L.vnEngine);
        if (L.vnEngine < 0) b = a <= 100 ? -L.kpsvm * (1 - a / 50) : L.kpsvm;
        else b = a <= 100 ? -L.kpsvm * (1 + a / 50) : -3 * L.kpsvm;
        k = std::clamp(1 - (1.1 * nI - n), 0.0, 1.0);
    } else {
        b = 0;
        k = nI < 1 ? L.dnEngineGoal : L.dnEngineGoal / nI;
    }
    L.kpsvf = qorDrv_LowPass2(&L.kpsvfTP, k, dt, 2, acc);

    // the speed the vehicle will have at the look-ahead against the speed wanted there
    // the pedal of the last step: a repeat finds the trial's in c, the committed one in c_prev
    const double c = d->Accepted ? L.c : L.c_prev;
    double vp = L.vx_l + L.tPreviewDDC * L.ax_l;
    if (vp >= L.vPro) {
        double e = vp - L.vPro;
        if (L.nEngineVact > nI) {
            if (b < 0) b -= std::max(0.0, c) * e;
        } else {
            b += c >= 0 ? 2 * e * (1 - c) : 2 * e;
        }
        if (b < 0) fade(L, dt);
    } else {
        double s = n - L.nEngineVact;
        if (n >= 1) s /= n;
        b -= std::max(0.0, s) * L.kpsvf;
    }
    b *= amp;

    // guards of the engine speed; q below 0.9: the clutch slips
    const double q = L.nEngineVact / std::max(n, nI);
    if (state == DecClutchIn) {
        double m = (L.StartnEngine + nI) / 2;
        if (n < m && (q < 0.9 || n < 1.1 * nI)) {
            b += 2 * amp * (m - n) / m;
            if (b < 0) fade(L, dt);
        }
        if (n < 1.05 * nI) {
            b = std::max(b, (1.05 * nI - n) / (1.05 * nI));
            if (b < 0) fade(L, dt);
        }
    }
    if (n < 0.95 * nI) {
        b = std::max(b, 10 * (0.95 * nI - n) / (0.95 * nI));
        if (b < 0) fade(L, dt);
    }
    if (L.Clutch > L.ClutchStart && b > 0) {
        // pressing again beyond where the engagement began: ever more gently
        b *= std::max(0.01, 1 - 10 * (L.Clutch - L.ClutchStart));
        fade(L, dt);
    }

    double delta;
    if (q < 0.9 && c < -0.02) {
        delta = L.DriveMode == DriveDecel ? dt : 0.1 * dt; // the driver brakes: the clutch goes down
        fade(L, dt);
    } else if (q < 0.9 && c < -0.01) {
        delta = (-c - 0.01) * 10 * dt;
        fade(L, dt);
    } else {
        delta = b * dt;
    }
    if (acc) L.ClutchIntAcc = L.ClutchInt;
    L.ClutchInt = std::clamp(L.ClutchIntAcc + delta, 0.0, 1.0);
    L.Clutch = std::clamp(qorDrv_LowPass2(&L.ClutchTP, L.ClutchInt, dt, 0.001, acc), 0.0, 1.0);
}

// The waiting rule of start state 1: the brake level of the preparation fades out as the
// vehicle stands, a creeping vehicle is braked a little more, a stop order keeps braking.
void waitingLaw(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const double dt = d->dt, v = L.vx_l;
    const double cCtrl = L.c; // what the controller asks for
    double u = std::min(1.0, v - 0.1);
    double T = std::clamp(10 * u, 0.25, 10.0);
    // from the step's kept start (taken back on a repeat), so that a repeat gives its command
    double y = std::max(0.0, qorDrv_LowPass2(&L.StartFilter, u, dt, T, 1));
    double ofs = L.StartThrottleOfs, base = L.StartThrottleBase;
    // A start prepared while the vehicle still rolls towards a stop (the clutch pressed at low
    // engine speed as the speed wish fell) would hold the brake of that moment, often none, and
    // the vehicle coast on. Until it is down to the minimum speed the brake held grows with
    // what the controller asks, as if the start had been prepared then.
    if (v > d->Prm.Vel.MinimumSpeed && cCtrl < ofs) ofs = std::max(-1.0, cCtrl);
    if (v < d->Prm.Knowl.Long.vIdle && (v > 0.1 * num::Kmh2Ms || L.c_prev > -0.1)) {
        if (L.DriveMode == DriveDecel) {
            ofs += 0.1 * dt;
            y = 0;
            base = L.c;
        } else {
            base -= 0.5 * v * dt;
        }
        base = std::max(-1.0, base);
    }
    L.StartThrottleOfs = ofs;
    L.StartThrottleBase = base;
    double c = std::max(y * ofs + base, L.c_prev - dt);
    double H = L.cMax > 0 ? L.cMax : 1;
    if (d->ManualShift && L.Clutch > 0.01) c = std::clamp(c, -H, 0.0);
    if (ofs < -1e-6 && c < ofs) c = ofs;
    L.c = c;
    QORDrv_LongDynDerivsControl(drv, -1);
}

// The holding rule of start state 1 after the reaction time: the brake is held and follows a
// creeping vehicle.
void holdingLaw(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const double dt = d->dt, v = L.vx_l;
    if (L.DevVelPro > 0 && L.c > -0.1) L.c = std::max(-0.1, L.c_prev - L.DevVelPro * dt);
    if (L.WaitFlag > WaitNotReady && d->DriveDir * L.ax_l > 0) L.c -= v * dt;
    if (L.c < -0.1) {
        if (v < 0.005 * num::Kmh2Ms) L.c = L.c_prev + v * dt;
        else if (v < 0.01 * num::Kmh2Ms) L.c = L.c_prev;
        else if (v < 0.1 * num::Kmh2Ms) L.c = L.c_prev - 10 * v * dt;
    }
    QORDrv_LongDynDerivsControl(drv, -1);
}

// The start throttle of start state 2: the accelerator rate drives the engine towards the
// look-ahead speed, held through the engine's dead time.
void startThrottle(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    const double dt = d->dt, ta = d->tLastAcc;
    if (P.Knowl.Long.StartRpmOffset < 1 && L.Clutch > 0.99) {
        L.c = std::min(L.c, 0.0);
    } else {
        double g = L.StartGain = qorDrv_LowPass2(&L.StartGainTP, 1, dt, 0.1, 1);
        double np = d->Dr.nEngine + P.Knowl.Long.tPreStart * L.vnEngine;
        double r = (L.nEnginePro - np) * g / std::max(0.1, L.nEnginePro);
        if (L.AccBrakeControl < 0) r = std::min(r, -0.1);
        const double dead = P.Knowl.Long.tPreEngDead, e = ta - L.tStartDead;
        double T;
        if (e < dead && L.c_prev > 0.1) {
            r = 0;
            T = 0.1;
        } else if (L.c_prev < 0.1) {
            L.tStartDead = ta;
            T = 0.01;
        } else {
            T = e < 1.5 * dead ? 0.1 : 0.01;
        }
        if (dead > 0.05) r *= L.constp;
        L.StartRate = qorDrv_LowPass2(&L.StartRateTP, r, dt, T, 1);
        double H = L.cMax > 0 ? L.cMax : 1;
        L.c = std::clamp(L.c_prev + dt * L.StartRate, 0.0, H);
    }
    QORDrv_LongDynDerivsControl(drv, 0);
}

} // namespace

void qorDrv_LongDynEnginePro(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const int acc = d->Accepted;
    // by the shift state the step began with: a repeated step may find the state a trial moved on
    if (acc) L.DecShift.StateAcc = L.DecShiftState;
    const int state = L.DecShift.StateAcc;
    if (state == DecEngaging && L.DecShiftStart == StartNone)
        L.nEnginePro = qorDrv_LowPass2(&L.nEngineProTP, L.nEngineVact, d->dt, 0.5, acc);
    else if (state == DecClutchIn || L.DecShiftStart == StartEngaging)
        L.nEnginePro = qorDrv_LowPass2(&L.nEngineProTP, L.nEngineVactPro, d->dt, 0.5, acc);
    else
        L.nEnginePro = qorDrv_LowPass2(&L.nEngineProTP, L.nEngineVact, d->dt, 0.01, acc);
}

void qorDrv_LongDynStartClutch(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    switch (L.DecShiftStart) {
    case StartWaiting:
        if (L.DecShiftState == DecNeutral)
            release(d); // neutral at a stop: the foot rests
        else press(d);
        break;
    case StartEngaging:
        if (L.DecShiftState == DecClutchDown)
            press(d);
        else if (L.DecShiftState >= DecGearIn)
            engagementLaw(d);
        break;
    case StartClutchIn:
    case StartNoClutch:
    case StartNoClutchRun:
        release(d);
        break;
    default: break;
    }
}

void qorDrv_LongDynStartPedal(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const int start = L.DecShiftStart, stopTask = d->Dr.StopTask;
    // every evaluation runs the laws from the step's kept start, whichever branch the step before
    // took: a rejected step that held the accelerator (clutch closed) or waited leaves no trace
    qorDrv_StepStart<tQORDrvStartPedal>(d->Accepted, L, L.StartPedalKept);
    if (start == StartWaiting) {
        L.ReInitPending = 1;
        if (d->Dr.Task_lod < LodDecelGap && stopTask == StopNone &&
            (L.StartThrottleOfs > -1e-6 || d->tLastAcc - L.tShift < d->Prm.Long.tStart))
            waitingLaw(drv);
        else if (stopTask == StopBraking) QORDrv_LongDynDerivsControl(drv, -1);
        else holdingLaw(drv);
    } else if (start == StartEngaging && L.DecShiftState != DecClutchIn) {
        if (stopTask == StopNone || stopTask > StopWaiting) startThrottle(drv);
        return;
    } else if (start == StartEngaging) {
        if (L.axPro > 0 && L.vx_l < 0.5 && L.c < 0) {
            L.c = 0;
            QORDrv_LongDynDerivsControl(drv, 0);
        }
    } else if (start != StartNoClutch) {
        return;
    }
    // The clutch engages: the controller starts again from the pedal. The re-initialisation
    // itself waits for the next accepted step: done now, it would move the committed states
    // under a repeat of this step, which then gave another pedal than this evaluation.
    if (d->Accepted && L.DecShiftState == DecClutchIn && L.ReInitPending == 1) {
        L.ReInitPending = 0;
        if (L.c > 0) L.StartReInitDue = 1;
    }
}

void qorDrv_LongDynStartReInit(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    // done once an accepted step has kept its start, before its law: a repeat starts from it
    // re-initialised and has nothing to redo
    if (!d->Accepted || !L.StartReInitDue) return;
    L.StartReInitDue = 0;
    QORDrv_LongDynReInitControl(drv, 0);
}
