// Driver-model library: the longitudinal driver's set-up for a run (knowledge defaults, preview
// times, acceleration characteristics, tables, shift times, the planned speed profile), the
// controller reset and the per-cycle services: target look-up, the pedal controller's gain, drive
// direction, preview time from the mass, shift times, the pedal's rate limiting. The set-up runs
// in the host's thread at QORDrv_Init and allocates; the per-cycle services allocate nothing.
#include "driver/qordrv/qordriver_Internal.h"

#include "core/num/Vec3.h"

#include <algorithm>
#include <cmath>

namespace {

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

// A basic-learning correction: the report with the old and the new value.
void correction(tQORDrv *d, const char *head, const char *oldLine, const char *newLine,
                double oldV, double newV)
{
    QORDrv_ThrowEx(100, "%s", head);
    QORDrv_ThrowEx(10, oldLine, oldV);
    if (newLine) QORDrv_ThrowEx(10, newLine, newV);
    QORDRV_FN("QORDrv_LongDynInit");
    qorDrv_SetErr(d, 100);
}

void report(tQORDrv *d, int code, const char *text)
{
    QORDrv_ThrowEx(code, "%s", text);
    QORDRV_FN("QORDrv_LongDynInit");
    qorDrv_SetErr(d, code);
}

// The driver declutches and shifts itself.
bool driverShifts(const tQORDrv *d)
{
    const tQORDrvParam &P = d->Prm;
    return P.GearBoxKind == GearBoxManual || (P.GearBoxKind == GearBoxAutoManual && !qorDrv_Learning(d));
}

tQORDrvShiftTimes shiftSet(double T, double a, double k)
{
    tQORDrvShiftTimes s;
    s.t1 = a <= 0 ? 0.4 * T * (1 + a) : 0.4 * T * (1 + 1.5 * a);
    s.t2 = a <= 0 ? 0.6 * T * (1 + a) : 0.6 * T * (1 + a * 2 / 3);
    double half = 0.5 * T * (1 + a);
    s.tg = k <= 0 ? s.t1 + (half - s.t1) * (k + 1) : s.t2 - (s.t2 - half) * (1 - k);
    s.T = T;
    return s;
}

void freeSp(tQORDrvSpline *&sp)
{
    QORDrv_SpDelete(sp);
    sp = nullptr;
}

void freeTab(tQORDrvSpline *&tab)
{
    QORDrv_LinIntDelete(tab);
    tab = nullptr;
}

// A linear table of (x, y) sorted by x; the previous table is freed first.
void rebuildTable(tQORDrvSpline *&tab, int n, const double *x, const double *y)
{
    freeTab(tab);
    if (n < 1) return;
    double xs[64], ys[64];
    n = std::min(n, 64);
    std::copy(x, x + n, xs);
    std::copy(y, y + n, ys);
    QORDrv_SortData(xs, ys, n);
    tab = QORDrv_LinIntGen(n, xs, ys);
}

// The acceleration characteristics from the map in use (step 15 of the set-up).
void characteristics(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    int n = L.nMap;
    freeSp(d->SpAxAcc);
    freeSp(d->SpAxDec);
    freeSp(L.SpAyVx);
    freeSp(d->SpAy);
    if (!(d->SpAxAcc = QORDrv_SpGen(n, L.MapV, L.MapAx, 0)))
        report(d, 302, "Can't generate axAccel-characteristic.");
    if (!(d->SpAxDec = QORDrv_SpGen(n, L.MapV, L.MapAxMin, 0)))
        report(d, 304, "Can't generate axBrake-characteristic.");
    if (!(L.SpAyVx = QORDrv_SpGen(n, L.MapV, L.MapAy, 0)))
        report(d, 307, "Can't generate ay-characteristic (Spay_vx).");
    // Below 1 m/s the curvature of a row would be huge; the row's acceleration stands for it.
    double k[50], a[50];
    for (int i = 0; i < n; i++) {
        double v2 = L.MapV[i] * L.MapV[i];
        k[i] = v2 < 1 ? L.MapAy[i] : L.MapAy[i] / v2;
        a[i] = L.MapAy[i];
    }
    QORDrv_SortData(k, a, n);
    if (!(d->SpAy = QORDrv_SpGen(n, k, a, 0))) report(d, 306, "Can't generate ay-characteristic.");
}

// While the engine or the brake has not answered yet (its dead time), the driver does not push
// the pedal further: the gain is held low from the pedal's onset until the dead time passed or
// the acceleration arrived; afterwards a large deviation the wrong way lowers it once more.
void deadTimes(tQORDrv *d, double &k, double &Tg, bool &restart)
{
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    const auto &in = L.GainIn;
    if (qorDrv_Learning(d) && d->LearnPhase <= LPhaseG2nEng05BPKp01) return;
    for (int i = 0; i < 2; i++) {
        int side = i == 0 ? 1 : -1;
        double dead = i == 0 ? P.Knowl.Long.tPreEngDead : P.Knowl.Long.tPreBraDead;
        int &st = L.DeadState[i];
        if (dead <= 0.05) {
            st = DeadNone;
            continue;
        }
        bool starting = L.DecShiftStart >= StartWaiting && L.DecShiftStart <= StartClutchIn;
        double Lm = i == 0 ? std::max(starting ? 0.1 : 0.25, 0.5 - dead) : std::max(0.1, 0.5 - dead);
        bool on = side * in.c > 0, other = side * in.c < 0;
        bool axOn = side * in.axPro > 0.1;
        // the phases move from the pedal of the last two accepted steps, on every evaluation
        // from the step's kept start
        bool wasOn = side * in.cPrev > 0;
        if (st == DeadNone && on && !wasOn && axOn && (i == 1 || L.ShiftDir == 0)) {
            st = DeadOnset;
            L.tDeadStart[i] = d->tLastAcc;
        } else if (st == DeadOnset) {
            bool arrived = i == 0 ? L.ax_l > L.axAmax : L.ax_l < -L.axBmax;
            if (other)
                st = DeadNone;
            else if (arrived || d->t - L.tDeadStart[i] > dead)
                st = DeadPassed;
        } else if (st == DeadPassed && !on) {
            st = DeadNone;
        }
        if (st == DeadOnset && axOn) {
            k = std::min(k, Lm);
            restart = true;
        } else if (st == DeadPassed) {
            double f = in.DevaxFilt;
            bool wrong = i == 0 ? in.c > 0.05 && f < -1 && axOn : in.c < -0.05 && f > 0 && axOn;
            if (wrong) {
                k = Lm + 0.05 - std::min(Lm, 0.1 * (i == 0 ? fabs(f + 1) : f));
                Tg = 0.001;
            }
        }
    }
}

} // namespace

int QORDrv_DriveModeGetDir(int mode, int dir)
{
    if (mode == DriveReverse || mode == DriveAccelReverse) return -1;
    return mode == DriveDecel ? dir : 1;
}

double QORDrv_Init_tPreview(double m, double b)
{
    if (m <= 1000) return b;
    if (m <= 3500) return b + (m - 1000) * 0.4 / 2500;
    return b + 0.4 + (m - 3500) * 0.6 / 34500;
}

void QORDrv_Calc_tSwitchGear(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    const auto &S = d->Prm.DecShift;
    tQORDrvLong &L = d->Long;
    double T = S.tSwitchGear;
    // An unset downshift asymmetry takes the upshift one.
    double aDown = S.AsymClutchDown <= -99 ? S.AsymClutch : S.AsymClutchDown;
    L.SwUp = shiftSet(T, S.AsymClutch, S.AsymShift);
    L.SwDown = shiftSet(T, aDown, S.AsymShift);
    double Ts = std::min(T, 0.2);
    L.SwShort = {0.4 * Ts, 0.6 * Ts, 0.5 * Ts, Ts};
    L.Sw = L.SwUp;
}

void QORDrv_Set_tSwitchGear(tQORDrvDr *drv)
{
    tQORDrvLong &L = qorDrv(drv)->Long;
    if (L.StartGearSearch == SearchRunning)
        L.Sw = L.SwShort;
    else L.Sw = L.ShiftDir < 0 ? L.SwDown : L.SwUp;
    L.ShiftInstant = L.Sw.T <= 0.01;
}

double QORDrv_LongDynDerivsControl(tQORDrvDr *drv, int side)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    double V = L.PedalVelLimit;
    L.cV = std::clamp((L.c - L.c_prev) * d->rdt, -V, V);
    double A = d->Prm.Long.ActuatorAccMax;
    L.cA = std::clamp((L.cV - L.cV_prev) * d->rdt, -A, A);
    double p = L.c_prev + L.cV * d->dt;
    double H = L.cMax;
    if (side == 1)
        L.c = L.c_prev < 0 ? std::min(H, std::max(L.c_prev, p)) : std::min(H, std::max(0.0, p));
    else if (side == -1)
        L.c = L.c_prev > 0 ? std::min(L.c_prev, std::max(-H, p)) : std::min(0.0, std::max(-H, p));
    else
        L.c = std::min(H, std::max(-H, p));
    return p;
}

namespace {

// A pedal that jitters on the side the target asks for is dosed with less gain: the weight
// follows the pedal's activity (its distance from a 2.5 ms filtered copy of itself, filtered over
// 0.5 s), once the pedal has kept to that side outside a shift for more than 0.25 s; at full
// throttle at once. The stretch begins anew at every step that breaks it. Runs from the gain's
// kept start on every evaluation. Returns the factor on the gain, 0.1 .. 1.
double pedalActivityWeight(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    const auto &in = L.GainIn;
    double cf = qorDrv_LowPass2(&L.cActTP, in.c, d->dt, 0.0025, 1);
    // on the side the target asks for, the same side as the step before, outside a shift
    bool steady = L.ShiftDir == 0 && in.DecShiftState == DecIdle && in.axPro * in.c > 0 &&
                  in.c * L.cActPrev > 0;
    // the mark of this step: the stretch goes on, restarts, or counts as long passed
    double mark = steady ? L.tActMark : d->tLastAcc;
    if (in.c > 0.9) mark = std::min(mark, d->tLastAcc - 1);
    L.tActMark = mark;
    double m = steady && d->tLastAcc - mark > 0.25 ? 100 * fabs(in.c - cf) : 0;
    double w = qorDrv_LowPass2(&L.ActWeightTP, m, d->dt, 0.5, 1);
    return w > 0 ? std::max(0.1, 1 - w) : 1;
}

} // namespace

void QORDrv_LongDynModifyConstp(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    double dt = d->dt, t = d->t;
    auto &in = L.GainIn;
    // Once a step, as it begins: the gains of the last accepted step become the ones before, and
    // the pedal controller, the gear shifting and the deviation's lead, which come later in the
    // cycle, give their values of the last accepted step. From here every evaluation starts
    // from the same state: an accepted step keeps it, a repeat takes it back, and the filters
    // commit their start on every evaluation.
    if (d->Accepted) {
        L.constp_prev2 = L.constp_prev;
        L.constp_prev = L.constp;
        in = {L.c, L.c_prev, L.Devax, L.DevaxFilt, L.axPro, L.cV, L.cShiftStart, L.cLimitState, L.DecShiftState};
        L.cActPrev = L.cActCur;
        L.cActCur = in.c;
    }
    qorDrv_StepStart<tQORDrvGain>(d->Accepted, L, L.GainKept);
    // the target acceleration is the evaluation's own, which the speed correction or the order
    // set just before: a repeat reads the one it took, not the one its rejected step took
    in.axPro = L.axPro;
    bool commanded = L.ControlMode == LongCtrlAccel || L.DriveMode == DriveDecel;
    bool passive = d->Dr.passive_long != 0;
    double dev = fabs(in.Devax), k;
    // the error limit falls toward 0, or rises toward the deviation while the gain grows
    tQORDrvTP toZero = L.DevLimitTP;
    bool active = (commanded || L.Concentration != LongRelaxed) && !passive;
    if (active) {
        double r = qorDrv_LowPass2(&toZero, 0, dt, 2.5, 1);
        double e = dev - r;
        if (e > 10) {
            k = std::max(0.25, L.constp_prev);
        } else {
            double A = in.c < 0 ? P.Long.BrakeAmp : P.Long.ThrottleAmp;
            k = A * std::max(0.5, e) +
                (in.cLimitState == PedalLimitNone ? A * 0.2 * std::min(5.0, fabs(L.dv)) : 0);
            k = std::min(1.0, k);
        }
    } else {
        QORDrv_TPInit(&toZero, std::min(9.5, dev));
        k = 0;
    }
    // the clutch coming in after a shift: the accelerator's gain grows with what is missing of
    // the pedal the shift began with, at once; on the brake it starts low
    bool clutchIn = in.DecShiftState == DecClutchIn && L.DecShiftStart == StartNone;
    if (clutchIn) {
        if (in.c >= 0 && in.c < in.cShiftStart) {
            k *= (in.cShiftStart - in.c) * 0.1 + 1;
        } else if (in.c < 0) {
            QORDrv_TPInit(&toZero, dev);
            k = std::min(0.25, k);
        } else {
            clutchIn = false;
        }
    }
    if (active && k > L.constp_prev) qorDrv_LowPass2(&L.DevLimitTP, dev, dt, 2.5, 1);
    else L.DevLimitTP = toZero;
    if (d->Lat.OffCourse == OffCourseOut || d->Lat.iLimitSideSlip != SideSlipNone) k = std::min(k, commanded ? 0.5 : 5.0);
    if (in.cLimitState == PedalLimitTravel) {
        k = std::min(k, dev >= 10 ? 5 / dev : 0.5);
    } else if (in.cLimitState == PedalLimitSpeed) {
        k = std::min(k, L.constp_prev);
    } else if (in.cLimitState == PedalLimitAccel) {
        L.tLimitWindow = t;
    }
    if (t - L.tLimitWindow >= 0.1 && t - L.tLimitWindow <= 0.5)
        k = std::min(k, std::min(L.constp_prev, commanded ? 5.0 : 1.0));
    // a brake stronger than at 60 km/h is dosed more gently
    if (!commanded && in.c < -0.001 && d->SpAxDec) {
        int h = 0;
        double a = QORDrv_SpEvalY(d->SpAxDec, nullptr, L.vx_l, &h);
        h = 0;
        double a60 = QORDrv_SpEvalY(d->SpAxDec, nullptr, 60 / num::Ms2Kmh, &h);
        if (fabs(a60) > 1e-10) k /= std::max(1.0, fabs(a / a60));
    }
    // time constant: fast after a change of the control mode, slow while the gain falls
    double fast = L.dtModeChange, slow = 5, Tg;
    bool falls = L.constp_prev2 > L.constp1;
    if (commanded) Tg = falls && L.ModeChange == 0 ? slow : fast;
    else if (!(falls && L.Concentration != LongRelaxed))
        Tg = fast;
    else Tg = L.DevVelPro != 0 ? slow : L.constpTg;
    if (in.cLimitState == PedalLimitTravel || (!commanded && passive)) Tg = fast;
    bool restart = false;
    deadTimes(d, k, Tg, restart);
    // the driven wheels just left the ground: nothing to push against
    if (d->AS.WheelContact.State == ContactLifting && in.cV >= 0) {
        k = 0;
        Tg = 0.001;
    }
    L.constpTg = Tg;
    double T1 = std::min(0.1, Tg);
    if (restart || clutchIn) QORDrv_TPInit(&L.constpTP, k);
    L.constp1 = clutchIn ? k : L.constp1 + (k - L.constp1) * dt / (T1 + dt);
    L.constp = qorDrv_LowPass2(&L.constpTP, k, dt, Tg, 1) * pedalActivityWeight(d);
}

void QORDrv_LongDynZuord(tQORDrvDr *drv, int *state, double tPre, double s, double v,
                         int limitMode, double *vOut, double *aOut, double *devOut)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    tQORDrvVelFuncRec &F = L.VelFunc;
    double vo, ao;
    int mode = L.ControlMode;
    if (mode == LongCtrlProfile) {
        vo = QORDrv_SDVGetVel(drv, d->Road, s, state, 0);
        ao = QORDrv_SDVGetax(drv, d->Road, s, state, 0);
    } else if (mode == LongCtrlFuncCourse || mode == LongCtrlFuncTime) {
        int rv = -1;
        if (mode == LongCtrlFuncCourse) {
            // the host's function sees the laps driven, so that its coordinate runs on
            F.s = s + (d->Prm.Course.LapDriving ? d->Lat.LapOffset : 0);
            F.s_pre = s - L.sact2;
        } else {
            F.tpre = tPre;
        }
        // a missing function is an error of the host, as a failing one
        if (F.fn) rv = F.fn(F.data, &F, mode, s);
        if (rv < 0) {
            if (mode == LongCtrlFuncCourse)
                QORDrv_ThrowEx(400, "External Velocity Function GetVel returns error (rv=%d, "
                                    "s=%.3fm, s_pre=%.3fm).", rv, F.s, F.s_pre);
            else
                QORDrv_ThrowEx(400, "External Velocity Function GetVel returns error (rv=%d, "
                                    "tpre=%.3fs).", rv, F.tpre);
            QORDRV_FN("QORDrv_LongDynZuord");
            qorDrv_SetErr(d, 400);
            return;
        }
        vo = F.v;
        ao = F.ax;
    } else {
        QORDrv_ThrowEx(400, "Confusion in long. ControlMode (=%d).", mode);
        QORDRV_FN("QORDrv_LongDynZuord");
        qorDrv_SetErr(d, 400);
        return;
    }
    if (mode == LongCtrlProfile && !qorDrv_Learning(d) && limitMode != 0) {
        double h = fabs(limitMode == 1 ? L.Speed : d->Dr.Speed);
        if (L.DriveMode == DriveReverse) {
            vo = std::min(vo, h);
        } else if (L.DriveMode == DriveSpeed) {
            L.SpeedLimitFlag = vo > h;
            if (vo > h) {
                vo = h;
                ao = 0;
            }
        }
    }
    *vOut = vo;
    *aOut = ao;
    *devOut = v - vo;
}

void QORDrv_LongDynInitZuord(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    double v = d->AS.vx_l;
    L.tPreviewDDC_AB = L.tPreviewDDC = L.tPreviewDDCNext = L.tPreviewAcc;
    L.dsPreview = L.tPreviewAcc * v;
    QORDrv_TPInit(&L.dsPreviewTP, L.dsPreview);
    // a restart within a step (an order, a task, a new course) holds for its repeats too
    L.ProfileKept.dsPreviewTP = L.dsPreviewTP;
    L.sPreview = L.sPreviewAcc =
        (L.ControlMode == LongCtrlFuncCourse ? L.sact2 : d->sAct) + L.dsPreview;
    if (L.ControlMode != LongCtrlProfile) {
        L.PreviewPointKept = L;
        return;
    }
    double a;
    L.iAct = L.iPro = 0;
    QORDrv_LongDynZuord(drv, &L.iAct, 0, d->sAct, v, 1, &L.vactTarget, &a, &L.dv);
    QORDrv_LongDynZuord(drv, &L.iPro, L.tPreview_corr, L.sPreview, L.vx_l_Pro, 1, &L.vPro,
                        &L.aPro, &L.DevVelPro);
    L.PreviewPointKept = L;
    // the gear shifting's look-ahead point, so that its first decision has a target there
    auto &D = L.DecShift;
    D.iPro = 0;
    D.sPreview = d->sAct + std::max(d->Prm.Knowl.Long.vIdle, v) * D.tPro;
    QORDrv_LongDynZuord(drv, &D.iPro, D.tPro, D.sPreview, v, 1, &D.vPro, &D.axPro, &D.dvPro);
}

void QORDrv_LongDynInit(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvParam &P = d->Prm;
    tQORDrvLong &L = d->Long;
    auto &K = P.Knowl.Long;
    if (!P.Long.Active) return;
    bool learning = qorDrv_Learning(d);
    bool basic = P.Adapt.ControllerDyn;
    bool race = P.Long.DrivMaxSpeed || P.Adapt.MaxSpeed;
    bool remember = P.Learn.Remember;
    bool learnLimits = P.Adapt.VehicleLimits;
    int cls = P.Knowl.Vhcl.Class;

    if (learning) {
        P.Long.SmoothCoef = 0;
        P.Long.DragTorqueBraking = 0;
        d->vRandomAmp = 0;
        P.Vel.Random.Amp = 0;
        P.Long.DriveCycle.Coef = 0;
        P.Long.DriveCycle.Tol = 0;
        P.Long.SmoothThrottleLimit = 1;
        P.Long.AccuracyCoef = 1;
        d->tRandomPeriod = 1;
    }

    // knowledge defaults: a motorcycle brakes with a longer look ahead
    auto unset = [](double v) { return v <= -9990; };
    if (unset(K.tPreviewAcc)) K.tPreviewAcc = 1.5;
    if (unset(K.tPreviewBra)) K.tPreviewBra = cls == VhclMCycle ? 0.6 : 1.0;
    if (unset(K.tPreEngDyn)) K.tPreEngDyn = cls == VhclMCycle ? 0.35 : 0.1;
    if (unset(K.tPreBraDyn)) K.tPreBraDyn = cls == VhclMCycle ? 0.1 : 0.05;

    if (basic) {
        L.tPreviewAcc = QORDrv_Init_tPreview(P.Knowl.Vhcl.Mass, 1.5);
        L.tPreviewBra = 0.75 * L.tPreviewAcc;
        K.tPreviewAcc = L.tPreviewAcc;
        K.tPreviewBra = L.tPreviewBra;
    } else {
        L.tPreviewAcc = K.tPreviewAcc;
        L.tPreviewBra = K.tPreviewBra;
    }
    L.tPreEngDyn = K.tPreEngDyn;
    L.tPreBraDyn = K.tPreBraDyn;

    L.SmoothCoefEff = pow(clamp01(P.Long.SmoothCoef), 0.2);
    double a = clamp01(P.Long.AccuracyCoef);
    L.AccuracyTime = P.Long.AccuracyCoef > 0.999 ? 99 : 50 * a * a * a * a + 2;
    L.RallySideSlipMax =
        std::max(0.01, (P.Long.Rally.SideSlipCoef + 0.5) * P.Knowl.Lat.LimitSideSlip);

    if (basic) {
        if (P.Long.dtAccBrake > 0.001) {
            correction(d, "Correction of duration of changing accel.-brake (longitudinal "
                          "controller): For basic learning it is set to zero",
                       "  Old duration of changing pedals = %.3f ",
                       "  New duration of changing pedals = %.3f ", P.Long.dtAccBrake, 0.001);
            P.Long.dtAccBrake = 0.001;
        }
        if (driverShifts(d) && P.DecShift.tSwitchGear > 0.5) {
            correction(d, "Correction of time for shifting (longitudinal controller): For basic "
                          "learning time for shifting is set to 0.5s",
                       "  Old time for shifting = %.3f ", "  New time for shifting = %.3f ",
                       P.DecShift.tSwitchGear, 0.5);
            P.DecShift.tSwitchGear = 0.5;
        }
        if (P.Long.DevMax != 0) {
            correction(d, "Correction of tolerated speed deviation (longitudinal controller): For "
                          "basic learning tolerated speed deviation is set to zero",
                       "  Old tolerated speed deviation = %.3f ",
                       "  New tolerated speed deviation = 0.0 ", P.Long.DevMax, 0);
            P.Long.DevMax = 0;
        }
        if (P.Long.tReact != 0) {
            correction(d, "Correction of reaction time (longitudinal controller): For basic "
                          "learning reaction time is set to zero",
                       "  Old reaction time = %.3f ", "  New reaction time = 0.0 ",
                       P.Long.tReact, 0);
            P.Long.tReact = 0;
        }
    }

    QORDrv_Calc_tSwitchGear(drv);

    if (learning) {
        P.Long.Rally.Active = 0;
        K.vIdle = (cls == VhclTruck ? 2 : 5) / num::Ms2Kmh;
    }

    L.rWheel = P.rWheel;
    if (fabs(P.rWheel) < 1e-20) {
        report(d, 400, "Knowl.Vehc.rWheel = 0, please check your input");
        L.rWheel = 0.3;
    }
    L.iDiff = P.iDiff;
    if (fabs(P.iDiff) < 1e-20) {
        report(d, 400, "Knowl.Vehc.iDiff = 0, please check your input");
        L.iDiff = 1;
    }

    if (race) P.Vel.CruisingSpeed = 1000 / num::Ms2Kmh;
    if (!remember) {
        K.tPreviewAcc = L.tPreviewAcc;
        K.tPreviewBra = L.tPreviewBra;
    }
    if (P.Long.Rally.Active && P.Knowl.Vhcl.DrivelineKind == DrivelineFWD)
        report(d, 400, "Rally driver only for rear driven cars available.");

    // engine-speed limits per gear, between the driver's shift limits and the knowledge
    auto &lim = P.DecShift.nEngine.Limits;
    auto &kLim = P.Knowl.nEngine.MaxSpeed;
    if (!remember || learnLimits) {
        std::copy(lim.Min, lim.Min + 33, kLim.Min);
        std::copy(lim.Max, lim.Max + 33, kLim.Max);
    } else if (race) {
        std::copy(kLim.Min, kLim.Min + 33, lim.Min);
        std::copy(kLim.Max, kLim.Max + 33, lim.Max);
        if (P.Long.Rally.Active)
            for (int g = 2; g <= std::min(P.nFGears, 32); g++)
                lim.Min[g] = 0.5 * (lim.Min[g] + lim.Min[1]);
    }

    // acceleration map: the knowledge's, or the flat default over 20 .. 510 km/h
    auto &map = P.Acc.VelDepend;
    double fA = std::max(0.01, P.Acc.Factor.Accel), fD = std::max(0.01, P.Acc.Factor.Decel);
    double fL = std::max(0.01, P.Acc.Factor.Lateral);
    if (remember && ((!learnLimits && !race) || learnLimits)) {
        int n = std::clamp(map.n, 0, 50);
        double ax[50], axMin[50];
        for (int i = 0; i < n; i++) {
            ax[i] = map.ax[i] * fA;
            axMin[i] = map.axMin[i] * fD;
        }
        freeSp(L.SpAxAlimit);
        freeSp(L.SpAxBlimit);
        if (!(L.SpAxAlimit = QORDrv_SpGen(n, map.v, ax, 0)))
            report(d, 302, "Can't generate axAlimit-characteristic.");
        if (!(L.SpAxBlimit = QORDrv_SpGen(n, map.v, axMin, 0)))
            report(d, 304, "Can't generate axBlimit-characteristic.");
    }
    if (remember && !learnLimits && (race || P.Acc.UseVelDepend)) {
        int n = std::clamp(map.n, 0, 50);
        if (n < 5) {
            QORDrv_ThrowEx(400, "Not enough points for long. acceleration map (nop = %d, min. 5).",
                           n);
            QORDRV_FN("QORDrv_LongDynInit");
            qorDrv_SetErr(d, 400);
        }
        L.nMap = n;
        for (int i = 0; i < n; i++) {
            double dd = map.axMin[i] * fD, ay = map.ay[i] * fL;
            L.MapV[i] = map.v[i];
            L.MapAx[i] = map.ax[i] * fA;
            L.MapAxMin[i] = P.Long.Rally.Active ? std::min(0.5 * dd, dd + 2) : dd;
            L.MapAy[i] = P.Long.Rally.Active ? std::max(0.5 * ay, ay - 2) : ay;
        }
    } else {
        L.nMap = 50;
        for (int i = 0; i < 50; i++) {
            L.MapV[i] = (20 + 10 * i) / num::Ms2Kmh;
            L.MapAx[i] = P.Acc.axMax;
            L.MapAxMin[i] = P.Acc.axMin;
            L.MapAy[i] = P.Acc.ayMax;
        }
        if (!remember || learnLimits) {
            map.n = 50;
            std::copy(L.MapV, L.MapV + 50, map.v);
            std::copy(L.MapAx, L.MapAx + 50, map.ax);
            std::copy(L.MapAxMin, L.MapAxMin + 50, map.axMin);
            std::copy(L.MapAy, L.MapAy + 50, map.ay);
        }
    }
    auto &slip = K.SlipMax;
    if (!remember) {
        L.SpeedCorrAcc[0] = 5;
        L.SpeedCorrAcc[1] = 10;
    }
    if (!remember || learnLimits) {
        slip.n = 2;
        slip.v[0] = 10 / num::Ms2Kmh;
        slip.v[1] = 20 / num::Ms2Kmh;
        slip.Slip[0] = slip.Slip[1] = 0.2;
        slip.SideSlip[0] = slip.SideSlip[1] = asin(0.2);
    }

    characteristics(d);
    if (P.OutAeroSp) {
        // the characteristics for the user to look at, named after the parameter file
        if (d->SpAxAcc && d->SpAxDec && L.SpAyVx) {
            tQORDrvSpline *sp[3] = {d->SpAxAcc, d->SpAxDec, L.SpAyVx};
            const char *const names[] = {"v", "axAacc", "axDec", "ay"};
            const char *const units[] = {"m/s", "m/s^2", "m/s^2", "m/s^2"};
            QORDrv_SpWrite(sp, 3, P.DrvFName, "vxAcc", 1000, names, units);
        }
        if (d->SpAy) {
            tQORDrvSpline *sp[1] = {d->SpAy};
            const char *const names[] = {"k", "ay"};
            const char *const units[] = {"1/m", "m/s^2"};
            QORDrv_SpWrite(sp, 1, P.DrvFName, "curv_ay", 1000, names, units);
        }
    }
    // the commanded acceleration of control mode 1 comes from the lite task's ramp
    d->Lite.RampFcnLong = QORDrv_CalcAccLite;
    d->Lite.RampDataLong = d->Lite.RampLong;
    if (d->ErrInd > 299) return;

    if (P.Vel.SpeedFromRoad != 1) {
        int n = std::clamp(P.Acc.GGExp.n, 0, 20);
        rebuildTable(d->GGExpAcc, n, P.Acc.GGExp.v, P.Acc.GGExp.Acc);
        rebuildTable(d->GGExpDec, n, P.Acc.GGExp.v, P.Acc.GGExp.Brake);
    }
    int ns = std::clamp(slip.n, 0, 32);
    for (int i = 0; i < ns; i++) {
        slip.v[i] = std::max(0.001, slip.v[i]);
        slip.Slip[i] = std::max(0.001, slip.Slip[i]);
    }
    rebuildTable(L.SlipMaxTab, ns, slip.v, slip.Slip);
    rebuildTable(L.SideSlipMaxTab, ns, slip.v, slip.SideSlip);
    qorDrv_RaceOptInit(d);

    // speed cells of the maximum-speed learning
    int n = L.nMap;
    L.vCell[0] = 1;
    for (int i = 1; i <= n - 2; i++) L.vCell[i] = 0.5 * (L.MapV[i] + L.MapV[i + 1]);
    if (n > 0) L.vCell[std::max(1, n - 1)] = L.MapV[n - 1] + 1000;

    L.ControlModeAcc = L.ControlMode;
    L.RallyMode = RallyModeOff;
    L.RallyState = RallyOff;
    L.RallyKept = L;
    L.iRally = 0;
    QORDrv_LongDynInitCont(drv);
    L.ThrottlePfP = 0.1 * K.ThrottlePfP;
    L.BrakePfP = 0.1 * K.BrakePfP;

    // A driver on its own course plans its speed profile now; the fresh one is driven.
    if (L.ControlMode == LongCtrlProfile && drv->LongDynActive) {
        tQORDrvSDVIF si;
        QORDrv_SetSDVIF(drv, &si);
        if (int rc = QORDrv_SDVInit(d->Road, &si)) qorDrv_SetErr(d, rc);
        QORDrv_SDVActivate(d->Road);
    }
}

int QORDrv_LongDynInitCont(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    tQORDrvParam &P = d->Prm;
    L.SSLimit = -1;
    L.Devax = L.dv = L.axPro = L.DevLimit = L.DevVelPro = 0;
    L.DriveDir = L.StopDir = 1;
    L.cMax = 1;
    L.aymax = 5;
    L.axAmax = L.axBmax = 1;
    L.axFullThrottle = 5;
    L.axFullBrake = 10;
    QORDrv_TPInit(&L.cActTP, L.c);
    QORDrv_TPInit(&L.ActWeightTP, 0);
    L.tActMark = d->t;
    L.cActCur = L.cActPrev = L.c;

    // preview: the accelerating side first
    double v = d->vact;
    L.AccBrakeSide = 1;
    L.tPreviewDDC_AB = L.tPreviewDDC = L.tPreviewDDCNext = L.tPreview_corr = L.tPreviewAcc;
    L.dsPreview = v * L.tPreviewDDC;
    L.sPreview = L.sPreviewAcc = d->sAct + L.dsPreview;
    L.vx_l_Pro = v;
    QORDrv_TPInit(&L.dsPreviewTP, L.dsPreview);
    QORDrv_TPInit(&L.vxProTP, v);
    QORDrv_TPInit(&L.DevaxTP, 0);
    QORDrv_TPInit(&L.vDevaxTP, 0);
    QORDrv_TPInit(&L.DevaxFiltTP, 0);
    // speed correction: attentive, no tolerance offset, slip reduction off
    L.Reaction = LongReactNone;
    L.Concentration = LongRelaxed;
    L.DevOffset = L.vDevVelPro = L.vaxPro = 0;
    L.tConcentration = L.tReaction = L.dtReaction = 0;
    L.DevVelProAcc = L.DevVelPro;
    L.axProAcc = L.axPro;
    QORDrv_TPInit(&L.vDevVelProTP, 0);
    QORDrv_TPInit(&L.DevOffsetTP, 0);
    L.ASRActive = 0;
    L.ASRFactor = 0;
    L.tASR = -1e9;
    L.vOffset = 0;
    L.vOffsetT = 2;
    QORDrv_TPInit(&L.vOffsetTP, 0);
    L.DriveCycleOffset = 0;
    QORDrv_TPInit(&L.DriveCycleTP, 0);
    L.DevaxAcc = L.vDevax = L.DevaxFilt = 0;
    L.axControlled = 0;
    L.iPro = L.iAct = 0;
    L.Speed = d->Dr.Speed; // until the reaction to traffic commands a speed: the host's
    L.tPreviewABMin = std::min(L.tPreviewAcc, L.tPreviewBra);
    L.tPreviewABRange = fabs(L.tPreviewAcc - L.tPreviewBra);
    L.tPreviewABSign = L.tPreviewAcc < L.tPreviewBra ? -1 : 1;
    L.tPreEBDyn = L.tPreEngDyn;
    L.tPreEBDynMin = std::min(L.tPreEngDyn, L.tPreBraDyn);
    L.tPreEBDynRange = fabs(L.tPreEngDyn - L.tPreBraDyn);
    L.tPreEBDynSign = L.tPreEngDyn < L.tPreBraDyn ? -1 : 1;

    // gain
    L.constp = L.constp_prev = L.constp_prev2 = L.constp1 = 0.5 * P.Long.ThrottleAmp;
    QORDrv_TPInit(&L.constpTP, L.constp);
    QORDrv_TPInit(&L.DevLimitTP, 0);
    L.constpTg = L.dtModeChange > 0 ? L.dtModeChange : 1;
    L.tLimitWindow = -99;
    L.DeadState[0] = L.DeadState[1] = DeadNone;
    L.GainIn = {L.c, L.c, 0, 0, 0, 0, L.c, 0, 0};

    // pedal: c keeps its value, the controller starts there
    L.CU = L.CU_prev = L.c_prev = L.c_prev2 = L.CUIntegral = L.CUIntegral_prev = L.c;
    L.cV = L.cA = L.cV_prev = L.cA_prev = L.vCU = L.aCU = L.vCU_prev = L.aCU_prev = 0;
    L.cCorr = 0;
    L.cCorrT = 1;
    QORDrv_TPInit(&L.cCorrTP, 0);
    QORDrv_TPInit(&L.cCorrTTP, 0);
    L.cLimitState = PedalLimitNone;
    L.AccBrakeChange = 0;
    L.cExcursion = 0;
    L.tAccBrakeChange = -99;
    L.DriverType = L.DriverTypeAcc = 1;
    QORDrv_TPInit(&L.DriverTypeTP, 1);
    L.tDelay = 0.01;
    L.PedalVelLimit = L.PedalVelAcc = P.Long.ThrottleVelPush;
    QORDrv_TPInit(&L.PedalVelTP, L.PedalVelLimit);
    QORDrv_TPInit(&L.CUFilter, L.CU);
    double t0 = std::max(P.tStartActivity, d->t);
    int rc = QORDrv_RBufInit(&L.CUHistory, 203, t0, 0.01, L.CU);
    if (!rc) rc = QORDrv_RBufInit(&L.CUIntegralHistory, 204, t0, 0.01, L.CUIntegral);
    if (rc) qorDrv_SetErr(d, rc);

    L.DecShiftStart = StartNone;
    // a wait cut short by the reset begins again, with its reaction time
    L.WaitFlag = WaitNone;
    L.NeutralState = NeutralNone;
    L.vStart = 1;
    L.StartWindow = std::max(60.0, P.Long.tStart);
    L.dnEngineGoal = P.DecShift.nEngineIdle + P.Knowl.Long.StartRpmOffset;
    L.ClutchStart = 99;
    L.ShiftDir = 0;
    L.Park.State = ParkReleased;
    L.Park.Brake = 0;
    L.GearNo = L.GearNoTrgt = (int)d->Dr.GearNo;
    L.DecShiftState = DecIdle;
    L.ShiftPhase = LeverIdle;
    L.ShiftCount = 0;
    L.tShift = L.tDecision = d->t;
    L.Clutch = 0;
    L.cFadeStart = -99;
    QORDrv_TPInit(&L.ClutchTP, 0);
    QORDrv_TPInit(&L.BrakeParkTP, 0);
    L.Sw = L.SwUp;
    L.ShiftInstant = L.Sw.T <= 0.01;
    // the cycle's ramps and holds: none running
    L.ModeChange = 0;
    L.tPreEBDynDir = L.AccBrakeDir = L.AccBrakeRequest = 0;
    L.tAccBrakeSwitch = L.tPreEBDynStart = L.tModeChange = d->t;
    L.axPro_old = L.aProAcc = L.jerk_axPro = 0;
    QORDrv_TPInit(&L.jerkTP, 0);
    L.DriveCycleCorr = L.DriveCycle_tPre = 0;
    QORDrv_TPInit(&L.DriveCycle_tPreTP, 0);
    L.iDC = 0;
    L.DecelActive = 0;
    L.RallyBrake = 0;
    L.RallyKept = L;
    L.GGExp = L.GGExpLearnID = L.GGRateMax = L.jyStored = 0;
    QORDrv_TPInit(&L.GGExpTP, 0);
    QORDrv_TPInit(&L.GGRateTP, 0);
    // look-ahead, requests and rev matching of the gear shifting; the pedal's overrides
    QORDrv_LongDynShiftInitCont(drv);
    QORDrv_LongDynPedalInitCont(drv);
    // Without a throttle delay of its own the driver waits out the engine's dead time.
    double dead = P.Knowl.Long.tPreEngDead;
    if (fabs(P.Long.dtSwitchGear) < 0.01 && dead > 0.05) {
        double old = P.Long.dtSwitchGear;
        P.Long.dtSwitchGear = -dead;
        QORDrv_ThrowEx(10, "\nLong.dtSwitchGear (%.3fs) correction with tPreEngDead (%.3fs) -> "
                           "new value = %.3fs", old, dead, P.Long.dtSwitchGear);
        QORDRV_FN("QORDrv_LongDynInitCont");
    }
    // a first step may be a repeat
    L.OrdersKept = L;
    L.GGKept = L;
    L.CorrKept = L;
    L.PreviewKept = L;
    L.PedalKept = L;
    L.GainKept = L;
    L.ShiftPedalKept = L;
    L.ProfileKept = L;
    L.PreviewPointKept = L;
    L.StepBegin = L.EvalBegin = L.StepEnd = L;
    L.StartPedalBegin = L.StartPedalKept = L;
    L.HistoriesSaved = 0;
    qorDrv_RBufStepStart(1, &L.CUHistory, &L.CUHistoryKept);
    qorDrv_RBufStepStart(1, &L.CUIntegralHistory, &L.CUIntegralHistoryKept);
    qorDrv_RBufStepStart(1, &L.ADASHistory, &L.ADASHistoryKept);
    return L.tPreEBDynSign;
}

void QORDrv_LongDynDelete(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    for (tQORDrvSpline **sp : {&d->SpAxAcc, &d->SpAxDec, &L.SpAyVx, &d->SpAy, &L.SpAxAlimit,
                               &L.SpAxBlimit})
        freeSp(*sp);
    for (tQORDrvSpline **tab : {&d->GGExpAcc, &d->GGExpDec, &L.SlipMaxTab, &L.SideSlipMaxTab})
        freeTab(*tab);
}
