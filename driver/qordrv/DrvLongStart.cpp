// Driver-model library: the starting logic of a start from standstill. The driver prepares the
// start (brake held, start state 1), waits its reaction time and until driving is allowed, and
// keeps the engine-speed predictions that the start and the gear shifting use. Built so far:
// preparation, start trigger, engine-speed predictions and rate, the waiting sequence and the
// start without clutch; the start gear choice, neutral at stops, the clutch engagement and the
// pedal laws of the start are not part of it yet, so the cycle does not call it.
// Cycle thread; nothing here allocates.
#include "driver/qordrv/qordriver_Internal.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double Kmh = 1 / 3.6;

// The waiting sequence of start state 1, by its numbered steps: classification (1), reaction
// time (2), ready states (3 to 9) and the moves from the driving position to the start gear (10).
// The gear choice of the gear shifting and the search of the driving position on the speed
// profile are not part of it yet.
void waitSequence(tQORDrvDr *drv, bool movedIn)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    const double vMin = P.Vel.MinimumSpeed, v = L.vx_l, ta = d->tLastAcc;
    const bool shifting = d->ManualShift != 0;
    const int mode = L.DriveMode;
    const int g0 = L.GearNo;
    bool moved = movedIn;
    int next;

    // 1: classification
    if (mode != 2) {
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
    next = L.WaitFlag >= 3 ? 4 : (L.WaitFlag == 2 ? 2 : 4);

    for (;;) {
        switch (next) {
        case 2: // the driver's reaction time; at least 0.1 s even for an instant start
            if (ta - L.tStartBegin < std::max(0.1, P.Long.tStart)) {
                L.WaitFlag = 1;
                next = 5;
            } else if (L.WaitFlag <= 1) {
                next = 4;
            } else if (shifting && L.GearNo == 0 && L.Clutch < 0.99 && d->Dr.StopTask <= 3 &&
                       L.NeutralState != 3) {
                L.WaitFlag = 1; // the clutch is pressed first
                next = 5;
            } else if (d->Dr.Task_lod >= 12 && d->Dr.Task_lod <= 25) {
                L.WaitFlag = 1; // following or standing behind a target
                next = 5;
            } else if (d->Dr.WaitFlag) {
                next = 3;
            } else {
                L.WaitFlag = 3; // ready: waiting for the engine, the order or the traffic
                if (mode == 4) next = d->Accel <= 0 ? 6 : 5;
                else next = L.DecShiftState == 7 ? 8 : 7;
            }
            break;
        case 3: next = moved ? 5 : 9; break;
        case 4:
            if (L.WaitFlag == 3) {
                if (mode == 4) next = d->Accel <= 0 ? 6 : 3;
                else next = moved ? 5 : 8;
            } else {
                next = 3;
            }
            break;
        case 5: next = L.DecShiftState == 7 ? 9 : 7; break;
        case 6:
            L.WaitFlag = 2;
            if (L.DecShiftState == 7) return; // neutral at stops follows
            next = 7;
            break;
        case 7:
            L.tShift = ta + (L.c_prev < -0.01 ? L.Sw.tg : 0);
            next = 9;
            break;
        case 8: // the engine settled, or the driver has waited long enough
            if ((fabs(L.vnEngine) < 50 || ta - L.tShift > L.StartWindow) && mode != 2)
                L.WaitFlag = 4;
            next = 10;
            break;
        case 9:
            if (L.WaitFlag <= 2) return;
            next = L.WaitFlag == 3 ? 8 : 10;
            break;
        default: // 10: from the driving position to the start gear
            if (L.WaitFlag == 4) {
                if (L.ControlMode == 0 && d->Road && d->sClamp > d->Road->sLapEnd - 1) {
                    QORDrv_ThrowEx(100, "Car close to end of course, not enough road information "
                                        "available. Control problems are possible.");
                    QORDrv_ThrowEx(10, "Function: QORDrv_LongDynStartingLogic (t=%f, s=%f).", d->t,
                                   d->AS.sact0);
                }
                if (L.vPro > vMin) L.WaitFlag = 5;
                else if (L.ControlMode == 0) L.WaitFlag = 3;
            }
            if (L.WaitFlag == 5 && L.SelectorChange == 0 && (!shifting || L.GearRequest != 0)) {
                if (!shifting || L.NeutralState != 3) {
                    L.WaitFlag = 7;
                    L.DecShiftState = 1;
                } else {
                    L.GearNo = L.GearNoTrgt = 0;
                    L.DecShiftState = 7;
                    if (L.Clutch > 0.99) {
                        L.WaitFlag = 6;
                        L.tShift = ta;
                    }
                }
            }
            if (L.WaitFlag == 6) {
                double tSw = P.DecShift.tSwitchGear;
                if (d->t < L.tShift + 0.25 * tSw) {
                    L.GearNo = L.GearNoTrgt = 0;
                    L.DecShiftState = 7;
                } else if (d->t > L.tShift + 0.5 * tSw) {
                    L.WaitFlag = 7;
                    L.DecShiftState = 1;
                }
            }
            if (L.WaitFlag == 7) {
                if (shifting && g0 != L.GearNoTrgt) {
                    L.GearNo = L.GearNoTrgt; // the gear change shows in the next step
                } else {
                    L.WaitFlag = 0;
                    if (!shifting || L.ManualMode) {
                        L.DecShiftStart = 4;
                        L.DecShiftState = 5;
                    } else {
                        L.DecShiftStart = 2; // the clutch engagement is not built yet
                    }
                    L.NeutralState = 0;
                    L.ReInitPending = 1;
                    QORDrv_LongDynReInitControl(drv, 1);
                }
            }
            if (shifting) L.GearNo = L.GearNoTrgt;
            return;
        }
    }
}

// End of a start without clutch: once the controller is re-initialised, and once the vehicle
// rolls at the start speed a second later.
void startEnd(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    const double ta = d->tLastAcc;
    if (L.DecShiftStart == 4 && L.ReInitPending == 0) {
        L.DecShiftStart = 5;
        L.DecShiftState = 0;
        L.tShift = ta;
    } else if (L.DecShiftStart == 5 && ta - L.tShift > 1 && L.vx_l > L.vStart) {
        L.DecShiftStart = 0;
        L.tShift = ta;
    }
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

    if (!acc) return;
    if (L.DecShiftStart == 1) waitSequence(drv, false);
    startEnd(d);
    // The pedal laws of the start, later in the cycle, re-initialise the controller; until they
    // are built, the pending re-initialisation ends with this step.
    if (L.DecShiftStart == 4 && L.DecShiftState == 5) L.ReInitPending = 0;
    if (L.DecShiftStart == 0 && d->AS.sact0 > d->sClamp) d->sClamp = -99;
}
