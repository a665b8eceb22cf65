// Driver-model library: shifting a manual gearbox like a person. Up at the engine-speed maximum
// of the gear, down at its minimum while slowing; the shift presses the clutch along a cosine,
// moves the lever through neutral at the gear-change time and lets the clutch in again, while
// the accelerator fades out as the clutch goes down. Built so far: these decisions and the shift
// sequence; kickdown, the upshift at constant speed, the host's gear requests, rev matching and
// holding the clutch at low engine speed are not yet. The start gear, its search in motion and
// the clutch of a start are the starting logic's (DrvLongStart, DrvLongStartLaws). Cycle
// thread; nothing here allocates.
#include "driver/qordrv/qordriver_Internal.h"

#include <algorithm>
#include <cmath>

namespace {

// The clutch is pressed down: towards 1.25 with 0.2 s, never back, within [0, 1].
void pressClutch(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    double x = qorDrv_LowPass2(&L.ClutchTP, 1.25, d->dt, 0.2, d->Accepted);
    L.Clutch = std::clamp(std::max(x, L.Clutch), 0.0, 1.0);
}

double cosRamp(double x) { return 0.5 * (1 - cos(M_PI * std::clamp(x, 0.0, 1.0))); }

void decide(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    double n = d->Dr.nEngine, now = d->tLastAcc;
    int g = L.GearNo;
    if (g < 1 || g > 32) return;
    const auto &lim = P.DecShift.nEngine.Limits;
    if (g < P.nFGears && L.c >= -0.01 && L.axPro > -0.001 && n >= lim.Max[g]) {
        if (now - L.tDecision <= 0.5) return; // a second decision so soon is dropped
        L.ShiftDir = 1;
        L.ShiftCount = 1;
        L.tShift = now;
        return;
    }
    double idle = P.DecShift.nEngineIdle;
    if (g >= 2 && (n <= lim.Min[g] || n <= idle) &&
        now - L.tShift > 0.1 + 2 * P.DecShift.tSwitchGear && (L.ax_l < 0 || L.axPro < 0)) {
        L.ShiftDir = -1;
        L.ShiftCount = 1;
        L.tShift = now;
    }
}

} // namespace

void QORDrv_LongDynDecShift(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    int acc = d->Accepted;
    // the clutch of a start from rest (DrvLongStartLaws)
    qorDrv_LongDynEnginePro(drv);
    qorDrv_LongDynStartClutch(drv);
    // With the reverse gear in, the clutch is the start's: pressed for good it would never let
    // the vehicle drive backwards.
    bool reverseIn = L.GearNo < 0 && L.DriveMode != 2;
    if (!reverseIn &&
        (L.DriveMode == 3 || L.DriveMode == 5 || (L.DriveMode == 2 && L.StopDir == -1))) {
        pressClutch(d);
        return;
    }
    if (acc && L.ShiftDir == 0 && L.DecShiftStart == 0 && L.StartGearSearch == 1)
        qorDrv_LongDynStartGearSearch(drv);
    if (acc && L.ShiftDir == 0 && L.DecShiftStart == 0) decide(d);

    if (L.ShiftDir != 0 && L.DecShiftState == 0 && acc) {
        L.cShiftStart = L.c;
        L.tShiftStart = d->t;
        QORDrv_Set_tSwitchGear(drv);
        int target = L.ShiftDir > 0 ? std::min(L.GearNo + L.ShiftCount, P.nFGears)
                                    : L.GearNo - L.ShiftCount;
        L.GearNoTrgt = std::max(1, target);
        if (L.ShiftDir > 0) L.cShiftLimit = L.c;
        L.DecShiftState = 1;
    } else if (L.DecShiftState == 1 && acc && L.ShiftDir != 0) { // not a start's state 1
        L.DecShiftState = 2;
    }
    if (L.ShiftDir == 0 || L.DecShiftState == 0) return;

    const tQORDrvShiftTimes &S = L.Sw;
    double e = d->tLastAcc - L.tShift;
    if (P.Long.dtSwitchGear < 0) e -= P.Long.dtSwitchGear;
    if (e < 0) {
        L.Clutch = std::max(0.0, L.Clutch);
    } else if (e <= S.t1) {
        L.Clutch = std::max(L.Clutch, std::min(1.0, cosRamp(e / S.t1)));
    } else if (e <= S.t2) {
        L.Clutch = 1;
        if (L.ShiftPhase == 0) L.ShiftPhase = 2;
        if (acc && e >= S.tg && L.GearNo != L.GearNoTrgt) {
            L.ShiftPhase = 3;
            L.GearNo = L.GearNoTrgt;
        }
        if (L.ShiftPhase == 3 && L.GearNo == L.GearNoTrgt) {
            L.ShiftPhase = 1;
            L.DecShiftState = 3;
        }
    } else if (e <= S.T) {
        if (L.ShiftPhase != 0 || L.DecShiftState < 4) {
            L.ShiftPhase = 0;
            L.DecShiftState = 4;
        }
        L.Clutch = std::clamp(1 - cosRamp((e - S.t2) / (S.T - S.t2)), 0.0, 1.0);
    } else {
        L.Clutch = 0;
        if (acc) {
            if (L.DecShiftState == 4) {
                L.DecShiftState = 5;
            } else {
                L.ShiftDir = 0;
                L.DecShiftState = 0;
                L.tDecision = d->tLastAcc;
                if (L.StartGearSearch == 1) L.StartGearSearch = 2;
            }
        }
    }
    QORDrv_TPInit(&L.ClutchTP, L.Clutch);
}

void QORDrv_LongDynShiftPedal(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    if (L.DecShiftStart != 0 || L.ShiftDir == 0 || L.DecShiftState < 1 || L.DecShiftState > 3) {
        L.cFadeStart = -99;
        return;
    }
    if (L.c <= 1e-6) return;
    // the accelerator is let off within half the clutch's pressing time
    double dd = d->t - L.tShiftStart;
    if (d->Prm.Long.dtSwitchGear > 0) dd -= d->Prm.Long.dtSwitchGear;
    double T = 0.5 * L.Sw.t1;
    if (T <= 0.02 || dd <= d->dt || L.cFadeStart < 0) L.cFadeStart = L.c;
    L.c = dd >= T ? 0 : L.cFadeStart * std::max(0.0, 1 - cosRamp(dd / T));
    QORDrv_LongDynDerivsControl(drv, 0);
}
