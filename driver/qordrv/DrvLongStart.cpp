// Driver-model library: the starting logic of a start from standstill. The driver prepares the
// start (brake held, clutch pressed, start gear chosen), waits its reaction time and until driving
// is allowed, takes the start gear through neutral, lets the start laws raise the engine and let
// the clutch in, and hands over to the controller once the vehicle rolls. It keeps the
// engine-speed predictions of the start and the gear shifting, the gear in use (a change of
// direction stops the vehicle first), neutral at long stops and the hold of the profile look-up
// at the driving position. Cycle thread; nothing here allocates.
#include "driver/qordrv/qordriver_Internal.h"

#include "core/num/Vec3.h"

#include <algorithm>
#include <cmath>

namespace {

double fwdRatio(const tQORDrvParam &P, int g) { return P.iFGear[std::clamp(g, 1, 32)]; }
double revRatio(const tQORDrvParam &P, int g) { return P.iBGear[std::clamp(g, 1, 32)]; }

// The vehicle still rolls the wrong way: the maneuver turns into a stop before the gear changes.
void stopFirst(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    L.vTarget = 0;
    L.DriveMode = DriveDecel;
    L.Devax = L.ax_l + d->Decel;
}

// The search of the driving position on the speed profile: the profile look-up is held from
// where the profile reaches the start speed, unless it falls again before.
void searchDrivingPosition(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    d->sClamp = d->AS.sact0;
    if (!d->Road) return;
    int idx = L.iPro;
    double vHere = QORDrv_SDVGetVel(&d->Dr, d->Road, d->AS.sact0, &idx, 0);
    const int *flags = d->Road->PointFlags;
    if ((flags && idx >= 0 && (flags[idx] & 1)) || vHere >= L.vStart) return;
    double vPrev = vHere, s = d->sClamp;
    while (s < d->Road->sLapEnd) {
        double v = QORDrv_SDVGetVel(&d->Dr, d->Road, s, &idx, 0);
        L.vPro = v;
        if (v > vHere && v < vPrev - 1e-6) break;
        d->sClamp = s + 1;
        if (v >= L.vStart) break;
        vPrev = v;
        s = d->sClamp;
    }
}

// The waiting sequence of start state 1, by its numbered steps: classification (1), reaction
// time (2), ready states (3 to 9) and the moves from the driving position to the start gear (10).
void waitSequence(tQORDrvDr *drv, bool movedIn, int g0)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    const double vMin = P.Vel.MinimumSpeed, v = L.vx_l, ta = d->tLastAcc;
    const bool shifting = d->ManualShift != 0;
    const int mode = L.DriveMode;
    bool moved = movedIn;
    // the steps of the sequence, numbered as they are described above
    enum Step {
        StepReaction = 2,     // the driver's reaction time
        StepMoved = 3,        // whether the waiting state moved in this step
        StepReady = 4,        // ready: an acceleration order, or whether it moved
        StepNeutralCheck = 5, // whether the gear goes to neutral first
        StepNoAccel = 6,      // an acceleration order asks for none: standing
        StepTimer = 7,        // the start timer
        StepSettle = 8,       // the engine settles or the driver has waited long enough
        StepProceed = 9,      // on, as the waiting state allows
        StepStartGear = 10,   // from the driving position to the start gear
    } next;

    if (shifting && L.Clutch > 0.99) QORDrv_LongDynStart_ChooseGear(drv);
    // 1: classification
    if (mode != DriveDecel) {
        if (L.WaitFlag == WaitNone) {
            L.WaitFlag = v <= vMin ? 2 : 1;
            moved = true;
        } else if (L.WaitFlag == WaitNotReady) {
            if (v <= L.vPro - 5 * num::Kmh2Ms || (vMin <= L.vactTarget && L.vactTarget < L.vTarget) ||
                v <= vMin)
                L.WaitFlag = WaitStanding;
            moved = true;
        }
    } else if (L.WaitFlag <= WaitNotReady) {
        if (v > vMin) {
            L.WaitFlag = WaitNotReady;
            moved = true;
        } else if (L.WaitFlag == WaitNotReady) {
            L.WaitFlag = WaitStanding;
            moved = true;
        }
    }
    next = L.WaitFlag >= WaitReady ? StepReady
                                   : (L.WaitFlag == WaitStanding ? StepReaction : StepReady);

    for (;;) {
        switch (next) {
        case StepReaction: // the driver's reaction time; at least 0.1 s even for an instant start
            if (ta - L.tStartBegin < std::max(0.1, P.Long.tStart)) {
                L.WaitFlag = WaitNotReady;
                next = StepNeutralCheck;
            } else if (L.WaitFlag <= WaitNotReady) {
                next = StepReady;
            } else if (shifting && L.GearNo == 0 && L.Clutch < 0.99 &&
                       d->Dr.StopTask <= StopWaiting && L.NeutralState != NeutralIn) {
                L.WaitFlag = WaitNotReady; // the clutch is pressed first
                next = StepNeutralCheck;
            } else if (d->Dr.Task_lod >= LodBehind && d->Dr.Task_lod <= LodDecelEmergency) {
                L.WaitFlag = WaitNotReady; // following or standing behind a target
                next = StepNeutralCheck;
            } else if (d->Dr.WaitFlag) {
                next = StepMoved;
            } else {
                L.WaitFlag = WaitReady; // ready: waiting for the engine, the order or the traffic
                if (mode == DriveAccel)
                    next = d->Accel <= 0 ? StepNoAccel : StepNeutralCheck;
                else
                    next = L.DecShiftState == DecToNeutral ? StepSettle : StepTimer;
            }
            break;
        case StepMoved:
            next = moved ? StepNeutralCheck : StepProceed;
            break;
        case StepReady:
            if (L.WaitFlag == WaitReady) {
                if (mode == DriveAccel)
                    next = d->Accel <= 0 ? StepNoAccel : StepMoved;
                else
                    next = moved ? StepNeutralCheck : StepSettle;
            } else {
                next = StepMoved;
            }
            break;
        case StepNeutralCheck:
            next = L.DecShiftState == DecToNeutral ? StepProceed : StepTimer;
            break;
        case StepNoAccel:
            L.WaitFlag = WaitStanding;
            if (L.DecShiftState == DecToNeutral) return; // neutral at stops follows
            next = StepTimer;
            break;
        case StepTimer:
            L.tShift = ta + (L.c_prev < -0.01 ? L.Sw.tg : 0);
            next = StepProceed;
            break;
        case StepSettle: // the engine settled, or the driver has waited long enough
            if ((fabs(L.vnEngine) < 50 || ta - L.tShift > L.StartWindow) && mode != DriveDecel) {
                if (L.ControlMode == LongCtrlProfile) {
                    L.vOffset = 0;
                    QORDrv_TPInit(&L.vOffsetTP, 0);
                    if (mode == DriveOwn || mode == DriveSpeed) searchDrivingPosition(d);
                }
                L.WaitFlag = WaitPosition;
            }
            next = StepStartGear;
            break;
        case StepProceed:
            if (L.WaitFlag <= WaitStanding) return;
            next = L.WaitFlag == WaitReady ? StepSettle : StepStartGear;
            break;
        case StepStartGear: // from the driving position to the start gear
            if (shifting) QORDrv_LongDynStart_ChooseGear(drv);
            if (L.WaitFlag == WaitPosition) {
                if (L.ControlMode == LongCtrlProfile && d->Road &&
                    d->sClamp > d->Road->sLapEnd - 1) {
                    QORDrv_ThrowEx(100, "Car close to end of course, not enough road information "
                                        "available. Control problems are possible.");
                    QORDrv_ThrowEx(10, "Function: QORDrv_LongDynStartingLogic (t=%f, s=%f).", d->t,
                                   d->AS.sact0);
                }
                if (L.vPro > vMin)
                    L.WaitFlag = WaitGear;
                else if (L.ControlMode == LongCtrlProfile)
                    L.WaitFlag = WaitReady;
            }
            if (L.WaitFlag == WaitGear && L.SelectorChange == SelectorNone &&
                (!shifting || L.GearRequest != 0)) {
                if (!shifting || L.NeutralState != NeutralIn) {
                    L.WaitFlag = WaitGearIn;
                    L.DecShiftState = DecClutchDown;
                } else {
                    L.GearNo = L.GearNoTrgt = 0;
                    L.DecShiftState = DecToNeutral;
                    if (L.Clutch > 0.99) {
                        L.WaitFlag = WaitOutNeutral;
                        L.tShift = ta;
                    }
                }
            }
            if (L.WaitFlag == WaitOutNeutral) {
                double tSw = P.DecShift.tSwitchGear;
                if (d->t < L.tShift + 0.25 * tSw) {
                    L.GearNo = L.GearNoTrgt = 0;
                    L.DecShiftState = DecToNeutral;
                } else if (d->t > L.tShift + 0.5 * tSw) {
                    L.WaitFlag = WaitGearIn;
                    L.DecShiftState = DecClutchDown;
                }
            }
            if (L.WaitFlag == WaitGearIn) {
                if (shifting && g0 != L.GearNoTrgt) {
                    L.GearNo = L.GearNoTrgt; // the gear change shows in the next step
                } else {
                    L.WaitFlag = WaitNone;
                    if (!shifting || L.ManualMode) {
                        L.DecShiftStart = StartNoClutch;
                        L.DecShiftState = DecClutchIn;
                    } else {
                        L.DecShiftStart = StartEngaging;
                        QORDrv_TPInit(&L.StartGainTP, 0.001);
                        L.StartGain = 0.001;
                        QORDrv_TPInit(&L.StartRateTP, 0);
                        L.StartRate = 0;
                        L.tStartDead = ta;
                    }
                    L.NeutralState = NeutralNone;
                    L.ReInitPending = 1;
                    QORDrv_LongDynReInitControl(drv, 1);
                }
            }
            if (shifting) L.GearNo = L.GearNoTrgt;
            return;
        }
    }
}

// The engagement is over or given up: the controller takes the pedals again.
void clutchIn(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    L.DecShiftStart = StartClutchIn;
    L.DecShiftState = DecIdle;
    L.tShift = d->tLastAcc;
    L.kpsvf = 0;
    QORDrv_TPInit(&L.kpsvfTP, 0);
}

// The engagement begins: the clutch law starts from where the clutch and the engine are now.
void engagementBegins(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    L.DecShiftState = DecClutchIn;
    L.tShift = d->tLastAcc;
    L.kpsvf = L.kpsvm = 0;
    QORDrv_TPInit(&L.kpsvfTP, 0);
    QORDrv_TPInit(&L.kpsvmTP, 0);
    L.ClutchStart = L.Clutch;
    L.StartnEngine = d->Dr.nEngine;
}

// Engagement states of start state 2: the engine rises with the clutch pressed (shift state 1),
// stands at the start speed (3), and the clutch is let in (5).
// Returns true when the clutch is in and the end of the start follows.
bool engagement(tQORDrv *d, int state0)
{
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    const double n = d->Dr.nEngine, nIdle = P.DecShift.nEngineIdle, v = L.vx_l;
    const double ofs = P.Knowl.Long.StartRpmOffset;
    if (L.DecShiftState == DecClutchDown) {
        if (ofs < 1) {
            L.DecShiftState = DecGearIn;
        } else {
            if ((n < L.nEngineVactPro && L.vnEngine > 0.5 * L.dnEngineGoal) ||
                n > nIdle + 0.25 * ofs) {
                L.StartRevState = 1;
                L.tStartRev = d->t;
            }
            if (L.StartRevState == 1 && (n > L.dnEngineGoal || d->t - L.tStartRev > 0.25)) {
                L.DecShiftState = DecGearIn;
                L.StartRevState = 0;
            }
        }
    }
    bool begins = false;
    // already rolling: the clutch is let in as the vehicle accelerates the right way
    if (state0 == DecClutchDown && v > 0.5 * num::Kmh2Ms && L.vTarget < 0.5 * num::Kmh2Ms &&
        ((L.ax_l > 0.25 && d->DriveDir == 1) || (L.ax_l < 0.25 && d->DriveDir == -1)))
        begins = true;
    if (L.DecShiftState == DecGearIn && (L.vnEngine < -0.5 * L.dnEngineGoal - 1 || v > 0.5 * num::Kmh2Ms) &&
        L.Clutch < 0.99)
        begins = true;
    if (begins) engagementBegins(d);
    if (L.Clutch < 1e-6 && v > P.Knowl.Long.vIdle && n > 1.1 * nIdle) {
        clutchIn(d);
        return true;
    }
    return false;
}

// Neutral at stops, after the waiting sequence: the gear goes out once the stop lasts.
void neutralAtStop(tQORDrv *d, int g0)
{
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    if (L.NeutralState == NeutralGoing) {
        L.GearNo = L.GearNoTrgt = 0;
        L.DecShiftState = DecToNeutral;
        if (d->t > L.tShift + P.DecShift.tSwitchGear && g0 == 0) {
            L.DecShiftState = DecNeutral;
            L.NeutralState = NeutralIn;
        }
    } else if (L.NeutralState == NeutralNone && P.DecShift.tSSNeutralGear >= 0 &&
               L.WaitFlag >= WaitStanding && L.WaitFlag <= WaitPosition &&
               d->t > L.tShift + L.Sw.tg) {
        L.NeutralState = NeutralDecide;
    }
}

// Ends of the start: after the clutch is in (3), and without clutch (4, 5).
void startEnd(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const double ta = d->tLastAcc, nIdle = d->Prm.DecShift.nEngineIdle, n = d->Dr.nEngine;
    if (L.DecShiftStart == StartClutchIn) {
        if ((ta - L.tShift > 2 || L.ShiftDir > 0 || n < 1.1 * nIdle) &&
            (L.vnEngine > 0 || L.nEngineVact > 1.1 * nIdle || L.vStart > L.vTarget)) {
            L.DecShiftStart = StartNone;
            L.tShift = ta;
            QORDrv_LongDynReInitControl(drv, 1);
        }
    } else if (L.DecShiftStart == StartNoClutch && L.ReInitPending == 0) {
        L.DecShiftStart = StartNoClutchRun;
        L.DecShiftState = DecIdle;
        L.tShift = ta;
    } else if (L.DecShiftStart == StartNoClutchRun && ta - L.tShift > 1 && L.vx_l > L.vStart) {
        L.DecShiftStart = StartNone;
        L.StartRevState = 0;
        L.tShift = ta;
    }
}

// Whether a long stop has time for neutral: with a velocity function over the preview time the
// driver looks ahead how long the vehicle stands; otherwise a stop without stop task, or a timed
// stop longer than the neutral time, does.
void neutralDecision(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const double tSS = d->Prm.DecShift.tSSNeutralGear, tSw = d->Prm.DecShift.tSwitchGear;
    if (L.ControlMode != LongCtrlFuncTime) {
        if (d->Dr.StopTask == StopNone || (d->Dr.StopTask == StopWaiting && d->Dr.StopTime > tSS))
            L.NeutralState = NeutralGoing;
        return;
    }
    if (L.DriveMode == DriveOwn || L.DriveMode == DriveSpeed) d->ClampFlag = 1;
    int state = L.iPro;
    double v = 0, a = 0, dev = 0;
    auto lookUp = [&](double tau) {
        QORDrv_LongDynZuord(drv, &state, tau, L.sPreview, L.vx_l, 1, &v, &a, &dev);
        return v;
    };
    lookUp(0);
    int tau0 = 0;
    while (v > 0.5 && tau0 < 21) lookUp(tau0++);
    const double W = 2 * tSw + tSS, h = std::clamp(tSS / 5, 0.1, 5.0);
    if (W < 0) {
        L.NeutralState = NeutralGoing;
        return;
    }
    double vMax = -1e30;
    for (double x = 0; x <= W; x += h) {
        vMax = std::max(vMax, lookUp(tau0 + x));
        if (vMax >= 0.5) {
            L.NeutralState = NeutralNoTime;
            return;
        }
    }
    L.NeutralState = NeutralGoing;
}

// The start sequence of an accepted step: the fall-backs of the engagement, the waiting sequence,
// neutral at stops and the hand-over, the engagement states and the ends of the start.
void sequence(tQORDrvDr *drv, int g0)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    const double vMin = P.Vel.MinimumSpeed, v = L.vx_l, nIdle = P.DecShift.nEngineIdle;
    const bool shifting = d->ManualShift != 0;
    const int state0 = L.DecShiftState;
    bool moved = false;
    enum { Wait, Engage, End } next = Wait;
    if (L.DecShiftStart == StartEngaging) {
        next = Engage;
        if (L.DriveMode == DriveDecel && (v <= vMin || d->Dr.Task_lod >= LodStandStill)) {
            // it has to stop again: back to waiting, the brake held
            QORDrv_LongDynStart_01(drv);
            L.WaitFlag = WaitStanding;
            L.StartThrottleOfs = -2e-6;
            moved = true;
            next = Wait;
        } else if (L.vPro < vMin && L.DecShiftState == DecClutchIn) {
            clutchIn(d); // the profile no longer asks for the start speed
            L.kpsvm = 0;
            QORDrv_TPInit(&L.kpsvmTP, 0);
            next = End;
        } else if (v > L.vTarget && L.axPro < 0 && d->Dr.nEngine < 0.99 * nIdle) {
            QORDrv_LongDynStart_01(drv); // the engine is about to stall
            L.WaitFlag = WaitStanding;
            moved = true;
            next = Wait;
        }
    }
    if (next == Wait) {
        if (L.DecShiftStart == StartWaiting) waitSequence(drv, moved, g0);
        neutralAtStop(d, g0);
        const int mode = L.DriveMode;
        if (shifting && mode != DriveDecel && !(mode == DriveAccel && d->Accel <= 0) &&
            ((L.vStart < v && v < L.vTarget) || v > 2 * L.vStart)) {
            // rolling fast enough already: the controller takes over
            if (L.DecShiftStart == StartWaiting && L.ax_l < -0.1) {
                L.WaitFlag = WaitReady;
                return;
            }
            L.DecShiftStart = StartClutchIn;
            // a gear shift the controller began after an earlier hand-over runs on (its state
            // set back to 0 started it again from the gear it was changing into)
            if (L.ShiftDir == 0) L.DecShiftState = DecIdle;
            next = End;
        } else {
            next = L.DecShiftStart == StartEngaging ? Engage : End;
        }
    }
    if (next == Engage) engagement(d, state0);
    startEnd(drv);
}

// The gear in use with the gear shifting, and the change of direction through a stop.
// Returns false when the cycle of the starting logic ends here (neutral, clutch not down yet).
bool gearInUse(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    const double vMin = P.Vel.MinimumSpeed;
    const int mode = L.DriveMode, g = L.GearNo;
    const bool forwardMoving = d->DriveDir == 1 && L.vx_l > vMin;
    if (L.DecShiftState == DecNeutral || L.DecShiftState == DecToNeutral) {
        L.iGearCur = d->DriveDir == 1 ? fwdRatio(P, 1) : -revRatio(P, 1);
        return true;
    }
    const bool reverse = mode == DriveReverse || mode == DriveAccelReverse ||
                         (mode == DriveDecel && L.StopDir == -1 && g <= 0);
    if (g > 0 && !reverse) {
        if (L.DecShiftStart != StartNone && L.GearRequest <= 0 && g != L.GearNoTrgt) {
            if (L.GearNoTrgt < 0) L.GearNoTrgt = L.GearNo;
            else L.GearNo = L.GearNoTrgt;
        }
        L.iGearCur = fwdRatio(P, L.GearNo);
    } else if (g > 0) {
        if (forwardMoving) {
            stopFirst(d);
            L.iGearCur = fwdRatio(P, g);
        } else {
            L.GearNo = L.GearNoTrgt = -1;
            L.iGearCur = -revRatio(P, 1);
            if (!L.ManualMode) QORDrv_LongDynStart_01(drv);
        }
    } else if (g < 0) {
        if (forwardMoving) stopFirst(d);
        L.iGearCur = -revRatio(P, -g);
    } else if (L.ManualMode) {
        if (reverse) {
            if (forwardMoving) {
                stopFirst(d);
            } else {
                L.GearNo = L.GearNoTrgt = -1;
                L.iGearCur = -revRatio(P, 1);
            }
        } else {
            QORDrv_LongDynStart_ChooseGear(drv);
            QORDrv_LongDynStart_01(drv);
        }
    } else if (L.DecShiftStart == StartNone && L.GearNoTrgt == 0 &&
               d->vact > 2 * P.Knowl.Long.vIdle) {
        // Rolling in neutral with no start running (a neutral the host asked for has ended): the
        // gear is searched by a shift, as at a start in motion at the beginning of the run. A
        // start from rest would put first gear in at any speed and over-rev the engine.
        if (d->Accepted && (L.StartGearSearch == SearchNone || L.StartGearSearch == SearchDone))
            L.StartGearSearch = d->Dr.passive_long ? SearchPassive : SearchRunning;
        return false;
    } else {
        // In neutral the driver first presses the clutch. A vehicle standing (or rolling) in
        // neutral with no start running would wait for that for ever: a start is prepared, and
        // its clutch law presses the clutch.
        if (L.Clutch < 1) {
            if (d->Accepted && L.DecShiftStart == StartNone) QORDrv_LongDynStart_01(drv);
            return false;
        }
        if (L.GearNoTrgt != 0) {
            L.iGearCur = fwdRatio(P, L.GearNoTrgt);
            QORDrv_LongDynStart_ChooseGear(drv);
            QORDrv_LongDynStart_01(drv);
            return false;
        }
        QORDrv_LongDynStart_ChooseGear(drv);
    }
    return true;
}

// The start states within the longitudinal state, as one record.
tQORDrvStartStep &startStep(tQORDrvLong &L) { return L; }

} // namespace

void qorDrv_LongDynStartKeep(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const int acc = d->Accepted;
    qorDrv_StepStart(acc, startStep(L), L.StepBegin);
    qorDrv_StepStart<tQORDrvStartPedal>(acc, L, L.StartPedalBegin);
    // the longitudinal step's copy is of this step too, should no evaluation before a repeat
    // have reached the longitudinal step
    if (acc) L.EvalBegin = L.StepBegin;
}

void qorDrv_LongDynStartStepBegin(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    qorDrv_StepStart(d->Accepted, startStep(L), L.EvalBegin);
}

void qorDrv_LongDynStartStepEnd(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    if (d->Accepted) d->Long.StepEnd = startStep(d->Long);
}

void QORDrv_LongDynStart_ChooseGear(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    const int state = L.DecShiftState, b = L.GearRequest, mode = L.DriveMode;
    auto setGear = [&](int g) {
        L.GearNo = L.GearNoTrgt = g;
        L.iGearCur = g > 0 ? fwdRatio(P, g) : (g < 0 ? -revRatio(P, -g) : fwdRatio(P, 1));
    };
    if (L.Clutch > 0.99 && b != 0 && b != -99 && state == DecToNeutral) {
        if (d->t > L.tShift + L.Sw.tg) {
            setGear(b);
            L.NeutralState = NeutralNone;
        } else {
            setGear(0);
        }
        return;
    }
    if (state > DecClutchIn) {
        setGear(0);
        return;
    }
    int g = 1;
    if (mode == DriveOwn && d->Dr.GearNoIn < 0) g = (int)d->Dr.GearNoIn;
    else if (mode == DriveReverse || mode == DriveAccelReverse || (mode == DriveDecel && L.StopDir == -1)) g = -1;
    if (g > 0 && P.Knowl.Vhcl.Class == VhclTruck && !qorDrv_Learning(d)) {
        // a truck starts in the highest gear that keeps the engine above its minimum
        double w = std::max(d->vact, 10 * num::Kmh2Ms) / L.rWheel * L.iDiff;
        const auto &nMin = P.DecShift.nEngine.Limits.Min;
        while (g < std::min(P.nFGears, 32) && w * P.iFGear[g] > nMin[g]) g++;
        if (g > 1) g--;
    }
    setGear(std::max(g, -32));
}

void qorDrv_LongDynStartGearSearch(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    const auto &nMin = P.DecShift.nEngine.Limits.Min;
    const int nG = std::min(P.nFGears, 32);
    const double w = d->vact / L.rWheel * L.iDiff;
    L.ShiftDir = 1;
    L.tShift = d->tLastAcc;
    int k = 0;
    while (k < nG && P.iFGear[k + 1] * w > nMin[k + 1]) k++;
    int count = k + 1;
    if (count > nG || P.iFGear[count] * w < nMin[count]) count--;
    if (count <= 1) {
        // first gear or none: no search shift, the start from neutral takes over
        L.ShiftCount = 0;
        L.ShiftDir = 0;
        L.StartGearSearch = SearchDone;
        return;
    }
    L.ShiftCount = count;
}

void QORDrv_LongDynStart_01(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    L.ShiftDir = 0;
    L.ShiftPhase = LeverIdle;
    L.DecShiftStart = StartWaiting;
    L.ClutchStopState = 0;
    L.tStartBegin = d->t;
    L.Sw = L.StartGearSearch == SearchRunning ? L.SwShort : L.SwUp;
    L.ShiftInstant = L.Sw.T <= 0.01;
    // the brake level held while waiting: what the driver brakes now
    double ofs = 0;
    if (L.c <= 0) ofs = L.Devax >= 0 ? L.c * (1 + L.Devax) : L.c;
    ofs = std::max(-1.0, ofs);
    if (L.NoGas) ofs = std::min(ofs, -2e-6);
    L.StartThrottleOfs = ofs;
    L.StartThrottleBase = 0;
    QORDrv_TPInit(&L.StartFilter, 1);
    L.axControlled = 1;
    L.ClutchStart = 99;
}

namespace {

// The cycle of the starting logic up to the start sequence, which it returns to run (false: the
// cycle ends before it).
bool startingLogicHead(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    const double t = d->t, dt = d->dt, v = L.vx_l, nIdle = P.DecShift.nEngineIdle;
    const double vIdle = P.Knowl.Long.vIdle, nEngine = d->Dr.nEngine;
    const bool shifting = d->ManualShift != 0;
    const int acc = d->Accepted;
    if (acc) L.nEngineAcc = L.nEngineCur; // the step before is committed
    L.nEngineCur = nEngine;
    // A repeated step starts from the clutch of the last accepted step, not from the trial's.
    if (acc) L.ClutchAcc = L.Clutch;
    else L.Clutch = L.ClutchAcc;

    if (!shifting) {
        if (acc && L.DecShiftStart == StartNone && v < std::min(2 * num::Kmh2Ms, vIdle))
            QORDrv_LongDynStart_01(drv);
        else L.vStart = vIdle;
    } else {
        // a start in motion at the beginning of the run: the gear is searched by a shift
        int &search = L.StartGearSearch;
        if (t < 0.01 && (search == SearchNone || search == SearchPassive) && d->vact > 2 * vIdle &&
            L.GearNo == 0) {
            search = d->Dr.passive_long ? SearchPassive : SearchRunning;
            return false;
        }
        if (search == SearchPassive) {
            if (d->Dr.passive_long) return false;
            search = SearchNone;
        }
        if (search == SearchRunning) return false;
        if (search == SearchDone && t > 2 * L.tDecision) search = SearchNone;

        if (!gearInUse(drv)) return false;

        // engine speeds the wheels impose through that gear, now and at the look-ahead speed
        double k = L.iDiff * L.iGearCur / L.rWheel;
        L.nEngineVact = qorDrv_LowPass2(&L.nEngineVactTP, v * k, dt, 0.01, acc);
        L.nClutchInOut = nEngine - L.nEngineVact;
        L.nEngineVactPro = L.DecShift.vPro * k; // at the gear shifting's look-ahead speed

        if (acc && L.DecShiftStart == StartNone) {
            double f = L.DriveMode == DriveDecel || d->Dr.DriveMode == DriveAccel ? 1.05 : 0.95;
            if (0.5 * vIdle > std::min(v, L.vTarget) &&
                (L.nEngineVact <= f * nIdle || (L.Clutch < 0.1 && nEngine <= f * nIdle) ||
                 L.NoGas == 1))
                QORDrv_LongDynStart_01(drv);
        }
        if (L.DecShiftStart != StartNone) {
            if (L.DecShiftState <= DecEngaging)
                L.nEngineVactPro = std::clamp(L.nEngineVactPro, 1.1 * L.dnEngineGoal, 2.5 * L.dnEngineGoal);
            int ga = std::clamp(std::abs(L.GearNo), 1, 32);
            L.nEngineVactPro = std::min(L.nEngineVactPro, P.DecShift.nEngine.Limits.Max[ga] > 0
                                                              ? P.DecShift.nEngine.Limits.Max[ga]
                                                              : L.nEngineVactPro);
            if (L.iGearCur != 0) L.vStart = L.rWheel * L.dnEngineGoal / L.iDiff / fabs(L.iGearCur);
            if (L.DecShiftStart == StartEngaging) L.vStart = std::min(L.vStart, 0.99 * L.vPro);
        }
    }

    // engine-speed rate, calm while a shift runs
    const double ta = d->tLastAcc, tSw = P.DecShift.tSwitchGear;
    double rate = 0;
    if (t > 0.01 && ((L.ShiftDir == 0 && ta - L.tShift > tSw + 0.1) || ta < tSw + 0.2 ||
                     L.DecShiftStart != StartNone))
        rate = (nEngine - L.nEngineAcc) * d->rdt;
    L.vnEngine = qorDrv_LowPass2(&L.vnEngineTP, rate, dt, 0.05, acc);
    return true;
}

} // namespace

void QORDrv_LongDynStartingLogic(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const int g0 = L.GearNo;
    bool go = startingLogicHead(drv);
    // from here on a repeated step sees what the accepted evaluation made of the step
    if (!d->Accepted) startStep(L) = L.StepEnd;
    if (!go) return;
    if (d->Accepted && L.DecShiftStart != StartNone) sequence(drv, g0);
    if (L.NeutralState == NeutralDecide) neutralDecision(drv);
    if (L.DecShiftStart == StartNone && d->AS.sact0 > d->sClamp) d->sClamp = -99;
}
