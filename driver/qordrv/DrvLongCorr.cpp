// Driver-model library: the speed correction of the longitudinal driver. The target speed of the
// preview point becomes the target acceleration axPro and the acceleration deviation Devax that
// the pedal controller removes. A human driver tolerates a small speed deviation (Long.DevMax per
// second of preview) and reacts to a larger one only after a reaction time; a commanded speed is
// approached along ramps; the target is held to what the acceleration limit reaches; wheel slip
// above the limit table scales the target acceleration down (slip reduction); in race driving
// the race optimisation sets the direction in the g-g diagram; the rally driver drives for a
// drift's sideslip in curves; the drive-cycle band keeps a cycle driver at the edges of its
// tolerance. Off course or at the sideslip limit the driver slows down by a speed offset. The
// gear shifting's look-ahead, which follows the correction in the cycle, is DrvLongShift's.
// Its state is one record (tQORDrvSpeedCorr) that the longitudinal step takes back on a repeat:
// every evaluation runs the whole correction from it, filters included. Cycle thread; nothing
// here allocates.
#include "driver/qordrv/qordriver_Internal.h"

#include <algorithm>
#include <cmath>

namespace {

// Acceleration limits of this cycle from the vehicle's characteristics.
void limits(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    double v = fabs(L.vx_l);
    L.axAlimit = P.Acc.axMax;
    L.axBlimit = P.Acc.axMin;
    if (d->Lite.LongMode == LongCtrlProfile) {
        int h = 0;
        if (d->SpAxAcc) L.axAmax = std::max(1e-10, QORDrv_SpEvalY(d->SpAxAcc, nullptr, v, &h));
        h = 0;
        if (d->SpAxDec)
            L.axBmax = std::max(1e-10, fabs(QORDrv_SpEvalY(d->SpAxDec, nullptr, v, &h)));
        h = 0;
        if (d->SpAy)
            L.aymax = std::max(1e-10, QORDrv_SpEvalY(d->SpAy, nullptr, fabs(d->Lat.CurvDDC), &h));
        L.axAlimit = L.axAmax;
        L.axBlimit = -L.axBmax;
    } else if (L.DecShiftStart == StartNone) {
        // the lite driver learns its limits from what the vehicle shows
        L.axAmax = std::max(L.axAmax, L.ax_l);
        L.axBmax = std::max(L.axBmax, -L.ax_l);
        L.aymax = std::max(L.aymax, fabs(d->Dr.ay));
    }
    if (L.ControlMode == LongCtrlFuncCourse || L.ControlMode == LongCtrlFuncTime) {
        double a = std::max(L.axAmax, L.VelFunc.ax);
        L.axAmax = L.axBmax = std::max(0.5, (1 - 0.01 * d->dt) * a);
    }
    // the user's speed-dependent tables, when knowledge is kept: what full throttle and full
    // brake give at this speed
    if (P.Learn.Remember && L.SpAxAlimit && L.SpAxBlimit) {
        int h = 0;
        L.axFullThrottle = std::max(1e-10, fabs(QORDrv_SpEvalY(L.SpAxAlimit, nullptr, v, &h)));
        h = 0;
        L.axFullBrake = std::max(1e-10, fabs(QORDrv_SpEvalY(L.SpAxBlimit, nullptr, v, &h)));
        if (P.Acc.UseVelDepend) {
            L.axAlimit = L.axFullThrottle;
            L.axBlimit = -L.axFullBrake;
        }
    }
    L.axAmaxPeak = std::max(L.axAmaxPeak, L.axAmax);
    L.axBmaxPeak = std::max(L.axBmaxPeak, L.axBmax);
}

// Drive-cycle band: a cycle driver keeps to the lower edge of its tolerance band while it
// accelerates or cruises and to the upper edge while it brakes, so that it neither overshoots nor
// brakes needlessly; the band narrows towards standstill and is re-entered after an upshift.
void driveCycleBand(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    if (P.Long.DriveCycle.Coef <= 0) return;
    L.DriveCycle_Tol_corr = P.Long.DriveCycle.Tol / std::max(0.001, cos(atan(L.aPro)));
    double tol = L.DriveCycle_Tol_corr;
    double o = L.axPro >= -0.1 ? -tol : L.axPro <= -0.5 ? tol : -5 * (L.axPro + 0.3) * tol;
    double vIdle = P.Knowl.Long.vIdle;
    double k = vIdle < 1 ? d->vact : d->vact / vIdle;
    if (k < 0) o = 0;
    else if (k <= 1) o *= k;
    o = std::min(o, L.vCurvMargin > 0 ? L.vCurvMargin : 0.0);
    if (L.ShiftDir == 1 && L.ShiftCount > 0) {
        QORDrv_TPInit(&L.DriveCycleTP, 0);
        L.DriveCycleOffset = 0;
    } else {
        L.DriveCycleOffset = qorDrv_LowPass2(&L.DriveCycleTP, o, d->dt, 0.5, 1);
    }
    L.vPro += L.DriveCycleOffset;
    L.DevVelPro -= L.DriveCycleOffset;
}

// The reaction time of a deviation that must be answered: the lateral deviation shortens it.
void startReaction(tQORDrv *d, double lim)
{
    tQORDrvLong &L = d->Long;
    if (L.Reaction != LongReactNone) return;
    L.Reaction = LongReactRunning;
    L.Concentration = LongRelaxed;
    L.tReaction = d->t;
    L.dtReaction = d->Prm.Long.tReact;
    if (fabs(d->Lat.dy) > lim) L.dtReaction = (2 * lim - fabs(L.dv)) * d->Prm.Long.tReact;
}

// Tolerated speed deviation DevLimit and its offset DevOffset on the target speed.
void tolerance(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    double t = d->t, dt = d->dt;
    if (P.Long.DevMax <= 0.001) {
        L.Reaction = LongReactNone;
        L.Concentration = LongToleranceOff;
        L.DevLimit = 0;
        L.DevOffset = 0;
        QORDrv_TPInit(&L.DevOffsetTP, 0);
        return;
    }
    double lim = P.Long.DevMax * L.tPreviewDDC;
    if (fabs(L.dv) > lim) lim = std::max(0.0, 2 * lim - fabs(L.dv));
    double A = fabs(L.DevVelPro);
    if ((A > lim && L.Concentration == LongRelaxed && L.Reaction <= LongReactNone) ||
        L.vPro < 2 * P.Knowl.Long.vIdle + lim) {
        L.Concentration = LongConcentrating;
        if (L.Reaction != LongReacted) startReaction(d, lim);
    } else if (L.Reaction == LongReacted && L.Concentration == LongRelaxed) {
        L.Reaction = LongReactNone;
    } else if (L.Concentration == LongConcentrating) {
        startReaction(d, lim);
    }
    if (L.Reaction == LongReactRunning && t - L.tReaction > L.dtReaction) {
        L.Reaction = LongReacted;
        L.Concentration = LongConcentrating;
    }

    if (fabs(L.vDevVelPro) > 1 || A > 0.75 * lim) L.tConcentration = t;
    // A concentrating driver relaxes after half a second without a demanding deviation.
    if (L.Concentration != LongRelaxed && t - L.tConcentration > 0.5) {
        L.Concentration = LongRelaxed;
        L.tConcentration = t;
    }
    L.DevLimit = L.Reaction == LongReactRunning ? A : lim;
    if (L.Concentration == LongRelaxed && t - L.tConcentration > 4)
        L.DevOffset = qorDrv_LowPass2(&L.DevOffsetTP, fabs(L.vaxPro) <= 0.1 ? L.DevLimit : 0, dt,
                                      1, 1);
    else
        L.DevOffset = qorDrv_LowPass2(&L.DevOffsetTP, 0, dt, 20, 1);
}

// Target speed: the commanded speed's ramps while it limits the profile, else the profile with
// the tolerated offset; then no more than the acceleration limit reaches within the preview.
void targetSpeed(tQORDrv *d, double hostOffset)
{
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    double v = L.vx_l, tp = L.tPreview_corr;
    L.vTarget = L.vPro;
    if (qorDrv_Learning(d) || d->Lite.LongMode != LongCtrlProfile) return;

    if (L.SpeedLimitFlag && (L.DriveMode == DriveSpeed || L.DriveMode == DriveReverse)) {
        double r = d->vTargetRL, S = L.Speed;
        if (L.DriveMode == DriveSpeed) {
            if (S <= r) L.vTarget = std::max(S, r - (L.Accel_active ? L.Decel : L.axBmax) * tp);
            else L.vTarget = std::min(S, r + (L.Accel_active ? L.Accel : L.axAmax) * tp);
        } else {
            double a = L.Accel;
            if (S > r) L.vTarget = std::min(S, r + a * tp);
            else if (S < r) L.vTarget = std::max(S, r - a * tp);
            else L.vTarget = S;
            if (L.vPro < L.vTarget) L.vTarget = L.vPro;
        }
    } else {
        L.vTarget = L.DevVelPro < 0 ? L.vPro - fabs(L.DevOffset) : L.vPro + fabs(L.DevOffset);
    }

    bool race = P.Long.DrivMaxSpeed || P.Adapt.MaxSpeed;
    if (race || v >= L.vTarget || L.vTarget <= P.Vel.MinimumSpeed) {
        if (L.axControlled && L.DecShiftStart == StartNone) L.axControlled = 0;
        return;
    }
    double a = L.DriveMode == DriveReverse ? fabs(d->Accel) : L.axAmax;
    double vLim = L.tPreviewDDC * a + v - (L.SDVOffset + hostOffset);
    if ((L.DriveMode == DriveOwn || L.DriveMode == DriveSpeed) && L.vTarget > vLim) L.axControlled = 1;
    if (L.axControlled && L.vTarget > vLim) {
        L.vTarget = vLim;
        L.dv = 0;
        L.DevVelPro = (L.ax_l - a) * L.tPreviewDDC;
    } else if (L.DecShiftStart == StartNone) {
        L.axControlled = 0;
    }
}

} // namespace

// The preview time of a side sets how far ahead on the speed profile the controller looks and
// how hard it chases it. Once per test profile the largest deviations ahead of the profile
// (faster than it while accelerating, slower while braking) and behind it, with the pedal on the
// profile's side in the watched stretch of its transition, decide when the stretch is passed:
// within 1 % of the second gear's three-quarter speed the profile needs no correction. Otherwise
// the first change of a side shortens the preview time by a tenth of the side's scaling when the
// vehicle ran ahead and lengthens it when it fell behind; later changes keep the direction while
// the deviation shrinks, and turn back with half the step once it grows or changes sides, so
// that the iteration closes in on the time with the smallest deviation whichever way the vehicle
// answers. The change runs at 0.05 s per second; the learning procedure counts the decisions
// (flag and signed count).
void QORDrv_LongDynLearntPre(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    tQORDrvLearnLong &S = d->LearnLong;
    tQORDrvParam &P = d->Prm;
    const int ph = d->LearnPhase;
    if (!P.Adapt.ControllerDyn) return;
    // a repeated step starts from the adaption and the preview times as the last accepted step
    // found them, and decides and moves again from there; every accepted step of a learning run
    // keeps them, so that a repeat finds its own step's start also as a phase begins
    tQORDrvLearnLongPreKept &K = S.PreKept;
    if (d->Accepted)
        K = {S, {L.tPreviewAcc, L.tPreviewBra}, {P.Knowl.Long.tPreviewAcc, P.Knowl.Long.tPreviewBra},
             {L.tPreCorrScale[0], L.tPreCorrScale[1]}, L.tPreviewABMin, L.tPreviewABRange, L.tPreviewABSign};
    if (ph != LPhaseTPreviewAcc && ph != LPhaseTPreviewBra) return;
    if (!d->Accepted) {
        static_cast<tQORDrvLearnLongPre &>(S) = K.Learn;
        L.tPreviewAcc = K.tPreview[0];
        L.tPreviewBra = K.tPreview[1];
        P.Knowl.Long.tPreviewAcc = K.Knowl[0];
        P.Knowl.Long.tPreviewBra = K.Knowl[1];
        L.tPreCorrScale[0] = K.Scale[0];
        L.tPreCorrScale[1] = K.Scale[1];
        L.tPreviewABMin = K.ABMin;
        L.tPreviewABRange = K.ABRange;
        L.tPreviewABSign = K.ABSign;
    }
    double *pv[2] = {&L.tPreviewAcc, &L.tPreviewBra};
    double *kv[2] = {&P.Knowl.Long.tPreviewAcc, &P.Knowl.Long.tPreviewBra};
    bool moved = false;
    for (int k = 0; k < 2; k++) {
        double &p = *pv[k], target = S.PreTarget[k];
        if (target <= 0) continue;
        const double step = 0.05 * d->dt;
        p = fabs(target - p) <= step ? target : p + (target > p ? step : -step);
        if (p == target) S.PreTarget[k] = 0;
        *kv[k] = p;
        moved = true;
    }
    if (moved) {
        L.tPreviewABMin = std::min(L.tPreviewAcc, L.tPreviewBra);
        L.tPreviewABRange = fabs(L.tPreviewAcc - L.tPreviewBra);
        L.tPreviewABSign = L.tPreviewAcc < L.tPreviewBra ? -1 : 1;
    }

    const bool accel = ph == LPhaseTPreviewAcc;
    // the sign of dv (speed minus target) of a vehicle ahead of the profile
    const int side = accel ? 0 : 1, ahead = accel ? 1 : -1;
    if (S.PreRunPhase != ph || S.PreRunStart != d->Learn.tPhaseStart) {
        S.PreRunPhase = ph;
        S.PreRunStart = d->Learn.tPhaseStart;
        S.PreDecided = 0;
        S.PreDv0 = L.dv * ahead > 0 ? L.dv : 0;
        S.PreAhead = S.PreBehind = 0;
    }
    const double s = d->sLearnSDV;
    if (S.PreDecided || s <= S.sDevCheckStart_Max) return;
    if (s < S.sDevCheckStop) {
        if (accel ? L.c > 0.01 : L.c < -0.01) {
            const double dev = (L.dv - S.PreDv0) * ahead;
            S.PreAhead = std::max(S.PreAhead, dev);
            S.PreBehind = std::max(S.PreBehind, -dev);
        }
        return;
    }
    S.PreDecided = 1;
    const double dev = S.PreAhead >= S.PreBehind ? S.PreAhead : -S.PreBehind; // > 0: ahead
    if (fabs(dev) <= 0.01 * P.Knowl.Learn.vG2nEng075) return;
    double &p = *pv[side], &scale = L.tPreCorrScale[side];
    if (scale <= 0) scale = 1;
    int dir = S.PreDir[side];
    const double last = S.PreLastDev[side];
    if (dir == 0) {
        dir = dev > 0 ? -1 : 1;
    } else if (dev * last < 0 || fabs(dev) > fabs(last)) {
        dir = -dir;
        scale *= 0.5;
    }
    const double from = S.PreTarget[side] > 0 ? S.PreTarget[side] : p;
    const double to = std::clamp(from * (1 + 0.1 * scale * dir), 0.4, 2.9);
    if (to == from) return; // at the end of its range
    S.PreTarget[side] = to;
    S.PreDir[side] = dir;
    S.PreLastDev[side] = dev;
    S.CorrFlag = dir;
    (accel ? S.nCorrAcc : S.nCorrBra) += dir;
    if (d->Accepted && P.OperatingMode == QORDrv_OpVerbose) { // said once, by the accepted step
        static const char *const text[2][2] = {
            {"QORDrv_LongDynLearntPre: Acc: ---- t=%f, tPreviewNew=%f, tPreviewAcc=%f, tPreviewDDC=%f | vx_l=%f, DevVel=%f\n",
             "QORDrv_LongDynLearntPre: Acc: ++++ t=%f, tPreviewNew=%f, tPreviewAcc=%f, tPreviewDDC=%f | vx_l=%f, DevVel=%f\n"},
            {"QORDrv_LongDynLearntPre: Bra: ---- t=%f, tPreviewNew=%f, tPreviewBra=%f, tPreviewDDC=%f | vx_l=%f, DevVel=%f\n",
             "QORDrv_LongDynLearntPre: Bra: ++++ t=%f, tPreviewNew=%f, tPreviewBra=%f, tPreviewDDC=%f | vx_l=%f, DevVel=%f\n"}};
        QORDrv_ThrowEx(10, text[side][dir > 0], d->t, to, p, L.tPreviewDDC, L.vx_l, dev);
    }
}

namespace {

// Speed offset of a driver off its course or at the sideslip limit: while it still presses the
// accelerator the offset keeps falling (the driver slows down until it lets go), the brake takes
// it back; on course at low speed it is cleared.
void speedOffset(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    const tQORDrvLat &T = d->Lat;
    bool lite = d->Lite.LongMode != LongCtrlProfile;
    int off = T.OffCourse, side = T.iLimitSideSlip;
    double o = L.vOffset;
    bool changed = false;
    if (L.vx_l > 5 && (off == OffCourseOut || off == OffCourseDetected)) {
        if (!lite) {
            o = L.vOffset - d->Gas;
            changed = true;
        }
    } else if (L.vx_l > 5 && side != SideSlipNone && !lite) {
        o = L.vOffset - (side < SideSlipHold ? 2 : 10) * d->Gas;
        changed = true;
    } else if (L.vx_l > 5 && off == OffCourseBack) {
        if (d->Gas < 0.5) L.vOffset = o = 0;
    } else if (off == OffCourseNone && side == SideSlipNone && fabs(L.vOffset) > 1e-5) {
        L.vOffset = o = 0;
    }
    if (changed) {
        L.vOffset = o;
        bool raise;
        if (T.LimitState == LimitAngle) {
            raise = d->Brake >= 0.1;
            L.vOffsetT = raise ? 1 : 0.5;
        } else {
            raise = d->Brake > 0;
            L.vOffsetT = raise ? 0.5 : 2;
        }
        if (raise && o < 0) o += d->Brake;
    }
    L.vOffset = qorDrv_LowPass2(&L.vOffsetTP, o, d->dt, L.vOffsetT, 1);
}

// The slip magnitude of an axle: that of its more loaded wheel, which carries the drive force
// (first index left, second right; equal loads take the right wheel).
double axleSlip(const tQORDrv *d, int l, int r)
{
    return d->Dr.FzC[l] <= d->Dr.FzC[r] ? d->SlipAbs[r] : d->SlipAbs[l];
}

// Slip reduction: the target acceleration shrinks with the slip above the limit table.
void slipReduction(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    bool off = P.Long.TractionControl != 1 || L.axPro <= 0 || d->Lite.LongMode != LongCtrlProfile ||
               L.DecShiftStart == StartWaiting || L.DecShiftStart == StartEngaging || L.c <= 0.05;
    // its messages are said by an accepted step; a repeat decides again from the step's start
    const int acc = d->Accepted;
    if (off) {
        if (L.ASRActive && acc)
            QORDrv_ThrowEx(100, "Slip reduction (ASR) deactived (t=%.3f s=%.3f).(II)", d->t,
                           d->sAct);
        L.ASRActive = 0;
        L.ASRFactor = 0;
        return;
    }
    double front = axleSlip(d, 0, 1), rear = axleSlip(d, 2, 3);
    int kind = P.Knowl.Vhcl.DrivelineKind;
    double s = !P.Learn.Remember || (kind != DrivelineFWD && kind != DrivelineRWD) ? std::max(front, rear)
               : kind == DrivelineFWD                                             ? front
                                                                                  : rear;
    double sMax = 0, slope = 0;
    QORDrv_LinIntEval(L.SlipMaxTab, L.vx_l, &sMax, &slope);
    L.ASRFactor = sMax > 0 ? std::clamp((s - sMax) / sMax, 0.0, 5.0) : 0;
    if (d->t - L.tASR > 5) {
        if (!L.ASRActive && L.ASRFactor > 0.01) {
            L.ASRActive = 1;
            L.tASR = d->t;
            if (acc)
                QORDrv_ThrowEx(100, "Slip reduction (ASR) active (t=%.3f s=%.3f slip_krit=%.3f%%, "
                                "SlipxMax=%.3f%%), throttle will be reduced.",
                           d->t, d->sAct, 100 * s, 100 * sMax);
        } else if (L.ASRActive && L.ASRFactor < 1e-5) {
            L.ASRActive = 0;
            if (acc)
                QORDrv_ThrowEx(100, "Slip reduction (ASR) deactived (t=%.3f s=%.3f slip_krit=%.3f%%, "
                                "SlipxMax=%.3f%%).(I)",
                           d->t, d->sAct, 100 * s, 100 * sMax);
        }
    }
    L.axPro *= std::max(0.0, 1 - 0.2 * L.ASRFactor);
}

// The end of a rally phase: the lateral preview returns to its knowledge value at 0.25 s/s. A
// repeated step runs it as its accepted step does: the lateral control has taken its preview
// time back to the last accepted step's as the step began.
void rallyEnd(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    if (L.RallyState == RallyOff) return;
    L.RallyState = RallyEnding;
    double k = d->Prm.Knowl.Lat.tPreview;
    d->Lat.tPreview = std::max(k, d->Lat.tPreview - 0.25 * d->dt);
    if (d->Lat.tPreview <= k) L.RallyState = RallyOff;
}

// Rally mode: in a curve the rally driver drives for the sideslip of a drift, accelerating the
// rear-driven car while it slides too little and lifting while it slides too much.
void rallyMode(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    if (!P.Long.Rally.Active) {
        rallyEnd(d);
        return;
    }
    double kappa = d->Road && d->Road->nPoints > 1 ? QORDrv_SDCGetCurv(d->Road, &L.iRally, d->sAct, 0) : 0;
    // On a straight the phase ends, unless the drift is still being caught (RallyHoldSlip and
    // above); an ending phase goes on ending rather than starting the drift again.
    if (fabs(kappa) < 0.01 && (L.RallyState < RallyHoldSlip || L.RallyState == RallyEnding)) {
        L.RallyMode = RallyModeStraight;
        rallyEnd(d);
        return;
    }
    if (fabs(kappa) > 0.01 && (L.RallyMode == RallyModeStraight || L.RallyState == RallyOff)) {
        L.RallyMode = RallyModeCurve;
        L.RallyState = RallyEnter;
        d->Lat.tPreview = P.Knowl.Lat.tPreview + 0.5;
    }
    const double c = qorDrv_cLast(L, d->Accepted);
    double beta = d->Lat.CurvDDC >= 0 ? -d->AS.SideSlipAngPro : d->AS.SideSlipAngPro;
    double r = beta / std::max(1e-6, L.RallySideSlipMax) - 1;
    double a;
    if (fabs(d->Lat.dy) > 5) {
        L.RallyState = c > 0.05 ? RallyOffCourseGas : RallyOffCourse;
        a = c > 0.05 ? -0.5 : 0;
    } else if (r < -0.75) {
        // too little sideslip: off the brake, then on the accelerator
        if (L.RallyState < RallyBrakeReleased) {
            L.RallyState = RallyBrakeOff;
            if (d->Brake > 0) L.RallyBrake = d->Brake - 10 * d->dt;
            if (L.RallyBrake <= 0) L.RallyState = RallyBrakeReleased;
        } else {
            L.RallyState = RallyLowSlip;
        }
        a = -r;
    } else if (r < 0) {
        L.RallyState = RallyBuildSlip;
        a = -0.75 - 2 * r;
    } else if (r < 0.25) {
        L.RallyState = RallyHoldSlip;
        a = -0.75 - 4 * r;
    } else if (c <= 0.05) {
        L.RallyState = RallyHighSlipOff;
        return; // off the accelerator already: the target acceleration as it is
    } else {
        L.RallyState = RallyHighSlip;
        a = 5 * (0.25 - r) - 1.75;
    }
    if (a > 0) {
        // the rear wheels spinning: less, or lift
        const double *s = d->Dr.Slip;
        double m = std::max(s[2], s[3]), g = 2.5 * m - 0.5;
        if (g >= 0) a *= g <= 1.5 ? 1 - g : -0.5;
        if (L.ax_l < 0) a = std::max(L.ax_l, a);
    }
    L.axPro = std::clamp(a, -10.0, 10.0);
    L.vTarget = L.vPro = std::max(0.0, L.axPro * L.tPreviewDDC + L.vx_l);
}

} // namespace

void QORDrv_LongDynSpeedCorr(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    double dt = d->dt;
    int acc = d->Accepted;

    if (acc) {
        L.tPreviewAcc_old = L.tPreviewAcc;
        L.tPreviewBra_old = L.tPreviewBra;
    }
    L.SlipOuter = d->Dr.ay < 0 ? std::max(d->SlipAbs[0], d->SlipAbs[2])
                               : std::max(d->SlipAbs[1], d->SlipAbs[3]);
    limits(d);
    if (P.Long.DrivMaxSpeed || P.Adapt.MaxSpeed) QORDrv_LongDynOptimize(drv);

    if (d->t > 0) {
        d->ClampFlag = 0;
        double s0 = L.ControlMode == LongCtrlFuncCourse ? L.sact2 : d->sAct, aAct = 0;
        QORDrv_LongDynZuord(drv, &L.iAct, 0, s0, L.vx_l, 1, &L.vactTarget, &aAct, &L.dv);
    }

    driveCycleBand(d);

    // rates of the deviation and of the target acceleration between the steps the correction ran
    L.vaxPro = (L.axPro - L.axProAcc) * d->rdt;
    const double rawRate = (L.DevVelPro - L.DevVelProAcc) * d->rdt;
    L.axProAcc = L.axPro;
    L.DevVelProAcc = L.DevVelPro;
    L.vDevVelPro = qorDrv_LowPass2(&L.vDevVelProTP, rawRate, dt, 1, 1);

    tolerance(d);
    QORDrv_LongDynModifyConstp(drv);
    double hostOffset = d->SpeedOffsetFilt;
    targetSpeed(d, hostOffset);
    QORDrv_LongDynLearntPre(d);

    speedOffset(d);
    L.axPro = std::min(2 * L.axAmax, (hostOffset + L.vTarget + L.SDVOffset + L.vOffset - L.vx_l) /
                                         L.tPreview_corr);
    if (P.Long.axPro.PrioritizeGGLimits)
        L.axPro = std::clamp(L.axPro, -fabs(L.axBlimit), L.axAlimit);
    rallyMode(d);

    slipReduction(d);

    double dev = d->Dr.passive_long ? 0 : L.ax_l - L.axPro;
    L.Devax = qorDrv_LowPass2(&L.DevaxTP, dev, dt, 0.01, 1);
    if (L.DriveMode == DriveReverse || L.DriveMode == DriveAccelReverse ||
        (L.DriveMode == DriveDecel && L.StopDir == -1))
        L.axPro = 0;
}
