// Driver-model library: the starting logic of a start from standstill. The driver prepares the
// start (brake held, start state 1), waits its reaction time and until driving is allowed, and
// keeps the engine-speed predictions that the start and the gear shifting use. Built so far:
// preparation, start trigger, engine-speed predictions and rate, and the classification and
// reaction time of the waiting sequence; the later waiting states, the start gear taken through
// neutral and the clutch engagement are not part of it yet, so the cycle does not call it.
// Cycle thread; nothing here allocates.
#include "driver/qordrv/qordriver_Internal.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double Kmh = 1 / 3.6;

// The classification and reaction time of the waiting sequence (start state 1). Returns the
// moved mark: the vehicle was classified in this step.
bool waitReaction(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    const double vMin = P.Vel.MinimumSpeed, v = L.vx_l;
    bool moved = false;
    if (L.DriveMode != 2) {
        if (L.WaitFlag == 0) {
            L.WaitFlag = v <= vMin ? 2 : 1;
            moved = true;
        } else if (L.WaitFlag == 1) {
            if (v <= L.vPro - 5 * Kmh || (vMin <= L.vactTarget && L.vactTarget < L.vTarget) ||
                v <= vMin)
                L.WaitFlag = 2;
            moved = true;
        }
    } else if (L.WaitFlag <= 1) {
        if (v > vMin) {
            L.WaitFlag = 1;
            moved = true;
        } else if (L.WaitFlag == 1) {
            L.WaitFlag = 2;
            moved = true;
        }
    }
    if (L.WaitFlag != 2) return moved;
    // the driver's reaction time; at least 0.1 s even for an instant start
    if (d->tLastAcc - L.tStartBegin < std::max(0.1, P.Long.tStart)) {
        L.WaitFlag = 1;
        return moved;
    }
    if (d->ManualShift && L.GearNo == 0 && L.Clutch < 0.99 && d->Dr.StopTask <= 3 &&
        L.NeutralState != 3)
        L.WaitFlag = 1; // the clutch is pressed first
    else if (d->Dr.Task_lod >= 12 && d->Dr.Task_lod <= 25)
        L.WaitFlag = 1; // following or standing behind a target
    else if (!d->Dr.WaitFlag)
        L.WaitFlag = 3; // ready: waiting for the engine, the order or the traffic
    return moved;
}

} // namespace

void QORDrv_LongDynStart_01(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    L.ShiftDir = 0;
    L.ShiftPhase = 0;
    L.DecShiftStart = 1;
    L.ClutchStopState = 0;
    L.tStartBegin = d->t;
    L.Sw = L.StartGearSearch == 1 ? L.SwShort : L.SwUp;
    L.ShiftInstant = L.Sw.T <= 0.01;
    // the brake level held while waiting: what the driver brakes now
    double ofs = 0;
    if (L.c <= 0) ofs = L.Devax >= 0 ? L.c * (1 + L.Devax) : L.c;
    L.StartThrottleOfs = std::max(-1.0, ofs);
    L.StartThrottleBase = 0;
    QORDrv_TPInit(&L.StartFilter, 1);
    L.axControlled = 1;
    L.ClutchStart = 99;
}

void QORDrv_LongDynStartingLogic(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    const double t = d->t, dt = d->dt, v = L.vx_l, nIdle = P.DecShift.nEngineIdle;
    const double vIdle = P.Knowl.Long.vIdle, nEngine = d->Dr.nEngine;
    const int acc = d->Accepted;
    if (acc) L.nEngineAcc = L.nEngineCur; // the step before is committed
    L.nEngineCur = nEngine;

    if (!d->ManualShift) {
        if (acc && L.DecShiftStart == 0 && v < std::min(2 * Kmh, vIdle)) QORDrv_LongDynStart_01(drv);
        else L.vStart = vIdle;
    } else {
        // the gear in use; in neutral the driver first presses the clutch
        int g = L.GearNo;
        if (g > 0) L.iGearCur = P.iFGear[std::min(g, 32)];
        else if (g < 0) L.iGearCur = -P.iFGear[1]; // no reverse ratios yet: first gear's
        else if (L.Clutch < 1) return;
        else L.iGearCur = P.iFGear[std::clamp(L.GearNoTrgt, 1, 32)];

        // engine speeds the wheels impose through that gear, now and at the look-ahead speed
        double k = L.iDiff * L.iGearCur / L.rWheel;
        L.nEngineVact = qorDrv_LowPass2(&L.nEngineVactTP, v * k, dt, 0.01, acc);
        L.nClutchInOut = nEngine - L.nEngineVact;
        L.nEngineVactPro = L.vPro * k;

        if (acc && L.DecShiftStart == 0) {
            double f = L.DriveMode == 2 || d->Dr.DriveMode == 4 ? 1.05 : 0.95;
            if (0.5 * vIdle > std::min(v, L.vTarget) &&
                (L.nEngineVact <= f * nIdle || (L.Clutch < 0.1 && nEngine <= f * nIdle)))
                QORDrv_LongDynStart_01(drv);
        }
        if (L.DecShiftStart != 0) {
            if (L.DecShiftState <= 4)
                L.nEngineVactPro = std::clamp(L.nEngineVactPro, 1.1 * L.dnEngineGoal, 2.5 * L.dnEngineGoal);
            if (L.iGearCur != 0) L.vStart = L.rWheel * L.dnEngineGoal / L.iDiff / L.iGearCur;
            if (L.DecShiftStart == 2) L.vStart = std::min(L.vStart, 0.99 * L.vPro);
        }
    }

    // engine-speed rate, calm while a shift runs
    const double ta = d->tLastAcc, tSw = P.DecShift.tSwitchGear;
    double rate = 0;
    if (t > 0.01 && ((L.ShiftDir == 0 && ta - L.tShift > tSw + 0.1) || ta < tSw + 0.2 ||
                     L.DecShiftStart != 0))
        rate = (nEngine - L.nEngineAcc) * d->rdt;
    L.vnEngine = qorDrv_LowPass2(&L.vnEngineTP, rate, dt, 0.05, acc);

    if (acc && L.DecShiftStart == 1) waitReaction(d);
}
