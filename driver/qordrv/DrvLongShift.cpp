// Driver-model library: shifting a manual gearbox like a person. The driver looks ahead on its
// speed profile by about one shift duration: a bend or a braking point ahead lets it shift down
// before it brakes, a faster profile ahead or a floored accelerator drops gears (kickdown). It
// shifts up at the engine-speed maximum of the gear, or early while cruising, and down at the
// minimum while slowing; a gear the host asks for is shifted to. The shift presses the clutch
// along a cosine, moves the lever through neutral at the gear-change time and lets the clutch in
// again, holding it at idle when the engine would stall; the accelerator fades out as the clutch
// goes down and matches the engine speed to the new gear while it comes back. The start gear,
// its search in motion and the clutch of a start are the starting logic's (DrvLongStart,
// DrvLongStartLaws). Cycle thread; nothing here allocates.
#include "driver/qordrv/qordriver_Internal.h"

#include "core/num/Vec3.h"

#include <algorithm>
#include <cmath>

namespace {

double cosRamp(double x) { return 0.5 * (1 - cos(M_PI * std::clamp(x, 0.0, 1.0))); }

bool raceDriving(const tQORDrvParam &P) { return P.Long.DrivMaxSpeed || P.Adapt.MaxSpeed; }

// Largest longitudinal slip the driver accepts at the current speed (none known: unlimited).
double slipLimit(tQORDrvLong &L)
{
    if (!L.SlipMaxTab) return 1e9;
    double s = 0, slope = 0;
    QORDrv_LinIntEval(L.SlipMaxTab, L.vx_l, &s, &slope);
    return s;
}

// A gear the host asks for, on accepted steps: shifted to through the usual sequence, at once
// while a start holds the clutch down, or prepared as the starting gear from neutral.
void hostRequest(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    int req = L.GearRequest;
    if (req == L.GearRequest_old) return;
    L.GearRequest_old = req;
    if (req < 0) return;
    if (req == L.GearNo) {
        L.ShiftDir = 0;
        return;
    }
    double dtSw = d->Prm.Long.dtSwitchGear;
    if (L.DecShiftStart == StartWaiting || L.DecShiftStart == StartEngaging) {
        if (L.GearNo == 0 && L.Clutch < 0.99) {
            QORDrv_LongDynStart_01(&d->Dr);
            L.DecShiftState = DecToNeutral;
            L.tShift = d->tLastAcc - (dtSw < 0 ? dtSw : 0);
        } else if (L.Clutch <= 0.9) {
            // the shift is timed from now, as any other: with the clock of an earlier shift the
            // sequence would end at once without the gear
            L.tShift = d->tLastAcc;
            L.ShiftDir = 1;
            L.ShiftCount = req - L.GearNo;
        } else {
            L.GearNo = L.GearNoTrgt = req;
            if (req == 0) {
                L.DecShiftState = DecNeutral;
                L.NeutralState = NeutralDecide;
                if (L.DecShiftStart == StartEngaging) L.DecShiftStart = StartWaiting;
            }
        }
        return;
    }
    L.tShift = d->tLastAcc;
    L.ShiftDir = 1;
    if (req == 0) {
        L.GearNoTrgt = 0;
        L.NeutralState = NeutralDecide;
        L.DecShiftState = DecNeutral;
        QORDrv_Set_tSwitchGear(&d->Dr);
    } else {
        L.ShiftCount = req - L.GearNo; // signed: the sequence goes to GearNo + count
        L.DecShiftState = DecIdle;
    }
    if (L.ShiftPhase == LeverGearIn) L.ShiftPhase = LeverNewGear;
}

// Gear decisions of an accepted step without a pending request.
void decide(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    double n = d->Dr.nEngine, now = d->tLastAcc, tSw = P.DecShift.tSwitchGear;
    int g = L.GearNo;
    if (g < 1 || g > 32) return;
    const int nF = std::min(P.nFGears, 32);
    const auto &lim = P.DecShift.nEngine.Limits;
    const auto &sh = P.DecShift.nEngine.Shift;
    const double *iF = P.iFGear;
    const bool truck = P.Knowl.Vhcl.Class == VhclTruck && !qorDrv_Learning(d);
    auto shift = [&](int dir, int count) {
        L.ShiftDir = dir;
        L.ShiftCount = count;
        L.tShift = now;
    };

    // kickdown: gears down while the engine speed carried down stays below the gear's
    // downshift speed for accelerating
    if (!raceDriving(P) && now - L.tShift > 2 * tSw + P.Vel.dtMinAccelDecel &&
        ((L.DecShift.axPro > 1 && L.DecShift.dvPro < 0) || L.c > 0.99) && g > 2) {
        double nn = n;
        int count = 0;
        for (int h = g; h > 2; h--) {
            nn *= iF[h - 1] / iF[h];
            if (nn >= sh.Down[g]) break;
            count++;
        }
        if (count > 0) shift(-1, count);
    }
    // upshift while cruising on a light accelerator
    if (L.c > 0 && L.c < 0.5 && fabs(L.cV) < 0.01 && d->t - L.tAccBrakeChange > 2 && L.ax_l < 1 &&
        L.axPro > -0.1 && L.axPro < 0.5 && L.DecShift.axPro > -0.1 && L.DecShift.axPro < 0.5 &&
        L.DevVelPro > -0.5 && g < nF && n * iF[g + 1] / iF[g] > sh.Up[g])
        shift(1, 1);
    // upshift at the engine-speed maximum (a truck skips the gears that would still pull)
    bool rallySlip = P.Long.Rally.Active && L.SlipOuter > 2 * slipLimit(L);
    if (g < nF && L.c >= -0.01 && L.DecShift.axPro > -0.001 && (n >= lim.Max[g] || rallySlip) &&
        now - L.tDecision > 0.5) {
        int count = 1;
        if (truck) {
            count = 0;
            double nn = n;
            for (int h = g; h < nF; h++) {
                nn *= iF[h + 1] / iF[h];
                if (nn <= lim.Min[h]) break;
                count++;
            }
            if (count > 1) count--;
            count = std::max(count, 1);
        }
        shift(1, count);
    }
    // downshift at the engine-speed minimum while slowing, or before a slower stretch ahead
    if (g >= 2) {
        int stopTask = d->Dr.StopTask;
        double idle = P.DecShift.nEngineIdle;
        double low = g == 2 && stopTask == StopBraking && L.c <= 0 ? idle : lim.Min[g];
        bool due = L.SlipOuter < 2 * slipLimit(L) ? (n <= low || n <= idle) : n <= idle;
        if (due && now - L.tShift > 0.1 + 2 * tSw &&
            (qorDrv_Learning(d) || L.ax_l < 0 || L.DecShift.axPro < 0)) {
            int count = 1;
            if (truck || L.ClutchStopState) {
                count = 0;
                double nn = n;
                for (int h = g; h > 1; h--) {
                    nn *= iF[h - 1] / iF[h];
                    if (nn >= lim.Max[h - 1]) break;
                    count++;
                }
                if (count > 1) count--;
                count = std::max(count, 1);
            }
            shift(-1, count);
        }
    }
}

// A downshift decided on the brake waits with the clutch down until the brake is let off, then
// goes to the highest gear whose engine speed, and that of every gear below it, stays above
// its minimum.
void holdDownshiftWhileBraking(tQORDrv *d, int dirBefore)
{
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    if (dirBefore == 0 && L.ShiftDir < 0 && L.c < -0.02) L.DownshiftHold = 1;
    if (!L.DownshiftHold) return;
    if (L.c <= -0.02) {
        L.tShift = std::max(L.tShift, d->tLastAcc - 0.99 * L.SwDown.tg);
        return;
    }
    L.DownshiftHold = 0;
    L.ShiftCount = 0;
    const int g = std::clamp(L.GearNo, 1, 32);
    const double *iF = P.iFGear;
    const auto &lim = P.DecShift.nEngine.Limits;
    int target = 1;
    for (int k = g - 1; k >= 1; k--) {
        bool all = true;
        for (int h = 1; h <= k && all; h++) all = iF[h] * L.nEngineVact / iF[g] > lim.Min[h];
        if (all) {
            target = k;
            break;
        }
    }
    L.GearNoTrgt = target;
}

// Clutch coming back (T2 < e <= T4): let in along the cosine, or held at idle while the engine
// would stall. ClutchHold stays set across cycles while the hold runs.
void engage(tQORDrv *d, double e)
{
    tQORDrvLong &L = d->Long;
    const tQORDrvShiftTimes &S = L.Sw;
    const double idle = d->Prm.DecShift.nEngineIdle, n = d->Dr.nEngine, dt = d->dt;
    const bool up = L.ShiftDir > 0;
    enum { Decide, Choose, Release, Hold } rule = Decide;
    if (L.ClutchHold) {
        if (n > 1.2 * idle) {
            L.ClutchHold = 0;
            rule = Decide;
        } else if (L.c < 0) {
            rule = Choose;
        } else if (L.GearNo <= 1) {
            rule = Decide;
        } else {
            L.GearNo = L.GearNoTrgt = 1;
            rule = L.c > 0 || up ? Release : Hold;
        }
    }
    if (rule == Decide) rule = L.c > 0 ? Release : Choose;
    if (rule == Choose)
        rule = L.GearNo > 2 || up || (n > 0.95 * idle && !L.ClutchHold) ? Release : Hold;
    // Whatever the gear: a clutch let in where the wheels would turn the engine below 90 % of
    // idle through the new gear stalls it (the engine idling freely behind the pressed clutch
    // does not show it); held, the next step takes first gear.
    if (rule == Release && !up && L.nEngineVact < 0.9 * idle) rule = Hold;
    double value;
    if (rule == Release) {
        value = std::max(0.0, 1 - cosRamp((e - S.t2) / (S.T - S.t2)));
    } else {
        // the shift clock stands still (moves back while the engine is below idle); moved on
        // accepted steps only, so that a repeated step sees the same clock
        L.ClutchHold = 1;
        if (d->Accepted) {
            if (n < idle) {
                L.Clutch += 5 * dt;
                L.tShift = std::max(d->t - S.t2 - dt, L.tShift - 5 * dt) + dt;
            } else {
                L.tShift += dt;
            }
        }
        value = L.Clutch;
    }
    L.Clutch = std::clamp(value, 0.0, 1.0);
}

// The clutch at low engine speed, outside a shift and a start: in first gear with the look-ahead
// speed below idle, or with the engine already below 90 % of it, the driver presses the clutch
// and keeps off the accelerator; braking, it presses the clutch as soon as the engine would fall
// below that within 0.2 s. When neither holds any more, a pressed clutch comes back.
void clutchAtLowEngineSpeed(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    // With the clutch down the engine idles freely and says nothing of what it would turn once
    // the clutch is in: the driver judges by the speed the wheels impose through the gear, or
    // the clutch would come up, pull the engine under idle and go down again, cycle after cycle.
    const double idle = d->Prm.DecShift.nEngineIdle, dt = d->dt;
    const double n = L.Clutch > 0 ? L.nEngineVact : d->Dr.nEngine;
    const int acc = d->Accepted;
    if (acc) L.ClutchLowModeAcc = L.ClutchLowMode;
    const bool stall = (L.GearNo == 1 && L.nEngineVactPro < idle) || n < 0.9 * idle;
    const bool braking = L.c < -0.1 && (n + 0.2 * L.vnEngine < 0.9 * idle || L.nEnginePro < 0.9 * idle);
    const int mode = stall || braking
                         ? ClutchLowPressed
                         : (L.Clutch > 0 || L.ClutchLowModeAcc == ClutchLowLetOut ? ClutchLowLetOut
                                                                                  : ClutchLowOff);
    L.ClutchLowMode = mode;
    if (mode == ClutchLowOff) {
        if (L.c > -0.01) L.ClutchStopState = 0;
        return;
    }
    // Pressing and letting out each start from the clutch as it is (a repeated step finds the
    // committed one); the filter's committed states are left alone, so that a repeat that
    // changes over does not move them.
    tQORDrvTP &f = L.ClutchTP;
    if (acc) {
        f.y1Prev = f.y1;
        f.y2Prev = f.y2;
    }
    tQORDrvTP from = f;
    if (mode != L.ClutchLowModeAcc) QORDrv_TPInit(&from, L.Clutch);
    double x = qorDrv_LowPass2(&from, mode == ClutchLowPressed ? 1.25 : -0.1, dt,
                               mode == ClutchLowPressed ? 0.2 : 0.25, 0);
    f.y1 = from.y1;
    f.y2 = from.y2;
    if (mode == ClutchLowPressed) {
        L.Clutch = std::clamp(std::max(x, L.Clutch), 0.0, 1.0);
        L.ClutchStopState = 1;
        if (stall) L.NoGas = 1;
    } else {
        L.Clutch = std::clamp(x, 0.0, 1.0);
        if (L.Clutch <= 0) L.ClutchLowMode = ClutchLowOff;
    }
    if (L.c > -0.01) L.ClutchStopState = 0;
}

} // namespace

void QORDrv_LongDynShiftInitCont(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    auto &D = L.DecShift;
    L.nEnginePro = d->Prm.DecShift.nEngineIdle;
    QORDrv_TPInit(&L.nEngineProTP, L.nEnginePro);
    D.nEngineAcc = D.nEngineCur = d->Dr.nEngine;
    D.tPreview = D.tPro = D.sPreview = D.vPro = D.axPro = D.dvPro = 0;
    D.iPro = 0;
    D.StateAcc = 0;
    L.GearRequest = L.GearRequest_old = -99;
    L.RevMatchState = RevMatching;
    L.RevMatchRate = 0;
    QORDrv_TPInit(&L.RevMatchTP, 0);
    L.ClutchHold = L.NoGas = L.FullThrottle = L.ClutchStopState = 0;
    L.DecelActive = 0;
    L.DownshiftHold = 0;
    L.ClutchLowMode = L.ClutchLowModeAcc = ClutchLowOff;
    // no side slip until the lateral control measures one
    d->Lat.SSLimit = -1;
}

void QORDrv_LongDynShiftLookAhead(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    auto &D = L.DecShift;
    // about one shift ahead: a shift decided now is over when the car gets there
    D.tPreview = L.tPreviewDDC;
    double tPro = D.tPreview;
    if (L.DecShiftStart == StartNone)
        tPro = std::max(tPro, P.DecShift.tSwitchGear);
    else if (d->ManualShift && (L.Clutch > 0.95 || L.GearNo == 0)) tPro += P.DecShift.tSwitchGear;
    tPro = std::max(tPro, 0.01);
    D.tPro = tPro;
    double ahead = std::max(P.Knowl.Long.vIdle, L.vx_l) * tPro;
    D.sPreview = L.DriveMode == DriveReverse
                     ? d->sAct - ahead
                     : (L.ControlMode == LongCtrlFuncCourse ? L.sact2 : d->sAct) + ahead;
    if (L.ControlMode == LongCtrlAccel) {
        D.axPro = L.axPro;
        D.vPro = std::max(0.0, D.axPro * tPro + L.vx_l);
        D.dvPro = L.vx_l - D.vPro;
        return;
    }
    if (L.DriveMode < DriveDecel) d->ClampFlag = 1;
    QORDrv_LongDynZuord(drv, &D.iPro, tPro, D.sPreview, L.vx_l, 1, &D.vPro, &D.axPro, &D.dvPro);
    if (L.ControlMode == LongCtrlProfile) {
        // only as far as the driver's acceleration limits carry it
        if (L.vx_l < D.vPro)
            D.vPro = std::min(D.vPro, std::max(2.6 * num::Kmh2Ms, L.vx_l + L.axAmax * tPro));
        else
            D.vPro = std::max(D.vPro, std::max(0.0, L.vx_l - L.axBmax * tPro));
        D.axPro = (D.vPro - L.vx_l) / tPro;
    }
}

namespace {

void decShift(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    int acc = d->Accepted;
    auto &D = L.DecShift;
    const double clutchOut = L.Clutch; // what the host was last given
    if (acc) L.ClutchLowRun = 0;
    if (acc) D.nEngineAcc = D.nEngineCur;
    D.nEngineCur = d->Dr.nEngine;

    // the clutch of a start from rest (DrvLongStartLaws)
    qorDrv_LongDynEnginePro(drv);
    qorDrv_LongDynStartClutch(drv);
    // With the reverse gear in, the clutch is the start's: pressed for good it would never let
    // the vehicle drive backwards.
    bool reverseIn = L.GearNo < 0 && L.DriveMode != DriveDecel;
    if (!reverseIn &&
        (L.DriveMode == DriveReverse || L.DriveMode == DriveAccelReverse ||
         (L.DriveMode == DriveDecel && L.StopDir == -1))) {
        qorDrv_LongPressClutch(d);
        return;
    }
    if (acc) hostRequest(d);
    if (acc) L.NoGas = 0;
    // the gear decisions, the search of a start in motion among them, wait while the host asks
    // for a gear
    const bool decisions = acc && L.ShiftDir == 0 && L.GearRequest < 0 &&
                           !(L.GearNo == 0 && L.GearNoTrgt != 0) && d->Lat.SSLimit < -0.1 &&
                           d->AS.WheelContact.State <= ContactGround;
    if (decisions && L.DecShiftStart == StartNone && L.StartGearSearch == SearchRunning)
        qorDrv_LongDynStartGearSearch(drv);
    const int dirBefore = L.ShiftDir;
    if (decisions && L.ShiftDir == 0 &&
        (L.DecShiftStart == StartNone || L.DecShiftStart == StartClutchIn))
        decide(d);
    if (acc && P.OperatingMode == QORDrv_OpHoldDownshift) holdDownshiftWhileBraking(d, dirBefore);

    if (L.ShiftDir != 0 && L.DecShiftState == DecIdle && acc) {
        L.cShiftStart = L.c;
        L.tShiftStart = d->t;
        QORDrv_Set_tSwitchGear(drv);
        int target = L.ShiftDir > 0 ? std::min(L.GearNo + L.ShiftCount, P.nFGears)
                                    : L.GearNo - L.ShiftCount;
        L.GearNoTrgt = std::max(1, target);
        if (L.ShiftDir > 0) L.cShiftLimit = L.c;
        L.DecShiftState = DecClutchDown;
        if (P.GearBoxKind != GearBoxManual) {
            // an automatic box changes at once, without the clutch
            L.GearNo = L.GearNoTrgt;
            L.ShiftDir = 0;
            L.DecShiftState = DecIdle;
            L.tDecision = d->tLastAcc;
            return;
        }
    } else if (L.DecShiftState == DecClutchDown && acc &&
               L.ShiftDir != 0) { // not a start's state 1
        L.DecShiftState = DecClutchHeld;
    }
    if (L.ShiftDir == 0 || L.DecShiftState == DecIdle) {
        if (L.ShiftDir == 0) L.RevMatchState = RevMatching;
        if (L.ShiftDir == 0 && L.DecShiftStart == StartNone) {
            // A repeated step after an accepted one that ended a shift finds the shift over: it
            // gives the clutch that evaluation gave, as the low-speed rule did not run there.
            if (acc || L.ClutchLowRun) {
                L.ClutchLowRun = acc ? 1 : L.ClutchLowRun;
                clutchAtLowEngineSpeed(d);
            } else {
                L.Clutch = L.ClutchEndAcc;
                L.ClutchLowMode = ClutchLowOff;
            }
        } else {
            L.ClutchLowMode = ClutchLowOff;
        }
        return;
    }
    L.ClutchLowMode = ClutchLowOff;

    const tQORDrvShiftTimes &S = L.Sw;
    double e = d->tLastAcc - L.tShift;
    if (P.Long.dtSwitchGear < 0 && L.DecShiftStart == StartNone) e -= P.Long.dtSwitchGear;
    if (e < 0) {
        L.Clutch = std::max(0.0, L.Clutch);
    } else if (e <= S.t1) {
        L.Clutch = std::max(L.Clutch, std::min(1.0, cosRamp(e / S.t1)));
    } else if (e <= S.t2) {
        L.Clutch = 1;
        if (L.ShiftPhase == LeverIdle) L.ShiftPhase = LeverNeutral;
        if (acc && e >= S.tg && L.GearNo != L.GearNoTrgt) {
            L.ShiftPhase = LeverNewGear;
            L.GearNo = L.GearNoTrgt;
        }
        if (L.ShiftPhase == LeverNewGear && L.GearNo == L.GearNoTrgt) {
            L.ShiftPhase = LeverGearIn;
            if (L.DecShiftState < DecEngaging) L.DecShiftState = DecGearIn;
        }
    } else if (e <= S.T) {
        if (L.DecShiftState < DecEngaging) {
            L.ShiftPhase = LeverIdle;
            L.DecShiftState = DecEngaging;
        }
        int stopTask = d->Dr.StopTask;
        bool dragStop = stopTask == StopBraking && L.ShiftDir < 0 && L.c <= 0 &&
                        (L.GearNo <= 1 || (L.GearNo == 2 && P.Long.DragTorqueBraking < 0.01));
        if (L.DecShiftState > DecClutchIn || dragStop)
            L.Clutch = 1;
        else engage(d, e);
    } else {
        L.ClutchHold = 0;
        L.Clutch = 0;
        if (acc) {
            if (L.DecShiftState == DecEngaging) {
                L.DecShiftState = DecClutchIn;
            } else {
                L.ShiftDir = 0;
                L.DecShiftState = DecIdle;
                L.tDecision = d->tLastAcc;
                if (L.StartGearSearch == SearchRunning) L.StartGearSearch = SearchDone;
            }
        }
    }
    // a host that does not follow the clutch out of a selected gear ends the shift
    if (L.ShiftPhase == LeverNewGear && d->Dr.ClutchIn < 0.9 * clutchOut) {
        L.ShiftPhase = LeverIdle;
        L.ShiftDir = 0;
        L.GearNoTrgt = L.GearNo;
        L.Clutch = d->Dr.ClutchIn;
    }
    QORDrv_TPInit(&L.ClutchTP, L.Clutch);
}

} // namespace

void QORDrv_LongDynDecShift(tQORDrvDr *drv)
{
    decShift(drv);
    tQORDrv *d = qorDrv(drv);
    if (d->Accepted) d->Long.ClutchEndAcc = d->Long.Clutch;
}

namespace {

// No brake around a shift made on the accelerator: the foot stays off the brake pedal through
// the shift and a little after, until the car is to slow down or the accelerator is back; then
// the controller restarts from the pedal. The rule's state is the pedal controller's, taken
// back on a repeat, which decides again as its accepted step does.
void noBrakeAroundShift(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    const double tSw = P.DecShift.tSwitchGear;
    if (!raceDriving(P) && d->ManualShift) {
        int before = L.ShiftNoBrake;
        if (L.ShiftDir < 0) {
            L.ShiftNoBrake = 0;
        } else if (L.ShiftDir > 0) {
            if (L.cShiftStart > 0) L.ShiftNoBrake = 1;
        } else if (L.ShiftNoBrake) {
            bool hold = d->t - L.tShift <= std::min(0.1, tSw / 2) + tSw && d->t >= tSw + 0.2;
            if (!hold && (L.axPro < 0 || ((L.ax_l < 0 || L.ax_l < 1.1 * L.axAmax) &&
                                          (L.c > 0.01 || d->Dr.StopTask != StopNone))))
                L.ShiftNoBrake = 0;
        }
        if (before && !L.ShiftNoBrake) QORDrv_LongDynReInitControl(drv, 1);
    }
    if (L.ShiftNoBrake) {
        L.c = std::clamp(L.c, 0.0, 1.0);
        L.cV = (L.c - L.c_prev) * d->rdt;
        L.cA = (L.cV - L.cV_prev) * d->rdt;
    }
}

} // namespace

void QORDrv_LongDynShiftPedal(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    // every evaluation runs the fade and the rev matching from the step's kept start
    qorDrv_StepStart<tQORDrvShiftPedal>(d->Accepted, L, L.ShiftPedalKept);
    noBrakeAroundShift(drv);
    if (L.DecShiftStart != StartNone || L.ShiftDir == 0) {
        L.cFadeStart = -99;
        if (L.ShiftDir == 0) {
            L.RevMatchState = RevMatching;
            L.FullThrottle = L.c > 0.99;
        }
        return;
    }
    const bool fade = L.DecShiftState >= DecClutchDown && L.DecShiftState <= DecGearIn;
    if (!fade) L.cFadeStart = -99;
    if (L.c <= 1e-6 || d->Dr.StopTask != StopNone) return;
    if (fade) {
        // the accelerator is let off within half the clutch's pressing time
        double dd = d->t - L.tShiftStart;
        if (P.Long.dtSwitchGear > 0) dd -= P.Long.dtSwitchGear;
        double T = 0.5 * L.Sw.t1;
        if (T <= 0.02 || dd <= d->dt || L.cFadeStart < 0) L.cFadeStart = L.c;
        L.c = dd >= T ? 0 : L.cFadeStart * std::max(0.0, 1 - cosRamp(dd / T));
        L.RevMatchRate = 0.001;
        QORDrv_TPInit(&L.RevMatchTP, L.RevMatchRate);
        QORDrv_LongDynDerivsControl(drv, 0);
        return;
    }
    if (L.DecShiftState != DecEngaging) return;

    // rev matching while the clutch comes back: the accelerator brings the engine speed to what
    // the new gear will turn it at
    const double dead = P.Knowl.Long.tPreEngDead, nPro = L.nEnginePro;
    if (L.RevMatchState == RevMatching && L.nClutchInOut <= 10)
        L.RevMatchState = RevMatched;
    bool run =
        L.RevMatchState == RevMatching || L.nClutchInOut < -10 || (L.Clutch > 0.5 && dead > 0.05);
    if (!run) return;
    const double n = d->Dr.nEngine, dt = d->dt;
    double np = n + (n - L.DecShift.nEngineAcc) * d->rdt * L.tPreEngDyn;
    bool up = L.ShiftDir > 0;
    double g = L.cV_prev <= 0 ? 0.1 : !up ? 1 : (dead > 0.05 ? (1 - L.Clutch) * 20 : 20);
    if (dead > 0.05) g *= L.constp;
    double rate = (nPro - np) * g / std::max(0.1, nPro);
    L.RevMatchRate = qorDrv_LowPass2(&L.RevMatchTP, rate, dt, 0.05, 1);
    L.c = std::min(1.0, std::max(0.0, L.c_prev + dt * L.RevMatchRate));
    if (dead > 0.05) {
        double v = dead > 0.2 ? 0 : (0.2 - dead) / 0.2;
        L.c = L.c * v + std::min(L.c, L.cShiftLimit) * (1 - v);
    }
    QORDrv_LongDynDerivsControl(drv, 1);
}

// The clutch is pressed down: towards 1.25 with 0.2 s, never back, within [0, 1].
void qorDrv_LongPressClutch(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    double x = qorDrv_LowPass2(&L.ClutchTP, 1.25, d->dt, 0.2, d->Accepted);
    L.Clutch = std::clamp(std::max(x, L.Clutch), 0.0, 1.0);
}
