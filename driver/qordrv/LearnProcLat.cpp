// Driver-model library: the steering half of a learning run (ramp steering to the lateral limit,
// steering step, dynamics check, preview tuning on test roads) and the watch for critical
// situations with the recovery from them. Driver's thread; nothing here allocates per cycle
// (test roads and courses are worker tasks).
#include "driver/qordrv/qordriver_Internal.h"

#include "core/num/Vec3.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double Deg5 = 0.08726646;
constexpr double Deg10 = 0.17453292;
constexpr double Deg20 = 0.34906584;
constexpr double Deg45 = 0.78539814;

bool verbose(const tQORDrv *d) { return d->Prm.OperatingMode == QORDrv_OpVerbose; }

double cosRise(double x) { return (1 - cos(M_PI * x)) / 2; } // 0 at x = 0, 1 at x = 1
double cosFall(double x) { return (1 + cos(M_PI * x)) / 2; } // 1 at x = 0, 0 at x = 1

// A gear as an index of the per-gear tables (forward gears 1 to 32).
int clampGear(int g) { return std::clamp(g, 0, 32); }

// ---- critical situations ----

// The restart's gain law against lateral acceleration with reference ref: full gain below
// half the reference, less the closer to it. Its filter is a part of the watch's kept record,
// taken back on a repeat: every evaluation moves it on from the step's start.
double ayGain(double &gain, tQORDrvTP *tp, double ay, double ref, double dt)
{
    const double x = (fabs(ay) / ref - 0.5) * 4;
    double c = x <= 0.9 ? 1 - x : 0.1;
    if (x < 0 || c > 0.999) gain = qorDrv_TP(tp, 1, dt, 1, 1);
    else gain = qorDrv_TP(tp, std::min(qorDrv_TPOutAcc(tp, 1), c), dt, 0.25, 1);
    return gain;
}

// A critical situation found: declutch and lift from the present gas on.
void critFound(tQORDrv *d, const char *fmt)
{
    auto &W = d->Learn;
    W.kritflag = CritFound;
    W.tPhaseStart = d->t;
    d->CritSit.GasMem = d->Gas;
    d->LearnLat.AngleCrit = fabs(d->StWhl[0]);
    if (d->Accepted && verbose(d)) QORDrv_ThrowEx(10, fmt, d->t);
}

// Detection on every evaluation, a repeat's from the state its step began with: skidding, too
// slow for the gear, stalling, lifting wheels, roll. a: lateral acceleration in the heading frame.
bool critDetect(tQORDrv *d, double a)
{
    const tQORDrvDr &in = d->Dr;
    const tQORDrvParam &P = d->Prm;
    const int g = clampGear(d->Learn.Gear);
    const double u = in.vx * cos(in.yaw) + in.vy * sin(in.yaw), ru = in.vyaw * u;
    const double ref = std::max(1.0, fabs(P.Knowl.Learn.ayMax[g]));
    const bool skid = fabs(a - ru) / ref > 1 && ru * a > 0 && fabs(d->AS.SideSlipAng) > Deg5;
    const bool slow = u < 0.5 * P.Knowl.Learn.vnEng05[g];
    const bool stall = P.GearBoxKind <= GearBoxManual && in.nEngine < 1.1 * P.Knowl.Learn.nEngineIdle;
    if (skid || slow || stall) {
        critFound(d, "QORDrv_LearnProcCritSit (t=%f): kritflag = 1\n");
        return true;
    }
    const double *Fz = in.FzC;
    bool lift = (a > 1 && Fz[0] + Fz[2] < 100) || (a < -1 && Fz[1] + Fz[3] < 100);
    if (!lift) lift = fabs(in.roll) > Deg20;
    if (lift) {
        critFound(d, "QORDrv_LearnProcCritSit (t=%f, roll): kritflag = 1\n");
        return true;
    }
    return false;
}

// The gear the vehicle can be held in: the highest learned gear below the vehicle speed.
int recoveryGear(const tQORDrv *d)
{
    const int N = std::clamp(d->Prm.Adapt.nFGears, 1, 32);
    int g = 1;
    for (int i = 1; i <= N; i++)
        if (d->Prm.Knowl.Learn.vnEng05[i] < d->vact) g = i;
    return g;
}

// Declutched and off the gas until the vehicle runs straight; then the recovery begins.
void critDeclutch(tQORDrv *d, double a)
{
    auto &W = d->Learn;
    auto &C = d->CritSit;
    const double dt = d->t - W.tPhaseStart;
    if (dt < 0.2) {
        d->Clutch = dt < 0.1 ? cosRise(dt / 0.1) : 1;
        d->Gas = C.GasMem * cosFall(dt / 0.2);
        d->Brake = 0;
        return;
    }
    d->Clutch = 1;
    d->Gas = d->Brake = 0;
    if (fabs(d->StWhl[0]) >= 0.001 || fabs(a) >= 2) return;
    W.kritflag = CritRecovery;
    C.BrakeMem = 0;
    // the band to brake into is the one of the speed the recovery starts from: taken afresh in
    // every cycle it would sink with the speed, and the braking would never reach it
    C.Gear = (int)d->GearNo;
    C.GearTrgt = recoveryGear(d);
    C.AyGain = 1;
    QORDrv_TPInit(&C.AyGainTP, 1);
    QORDrv_LodyReInit(&d->Dr, 0);
    W.tPhaseStart = d->t - 2;
    C.ClutchMem = 1;
    C.GasMem = 0;
    QORDrv_nEngineMinMaxSet(&d->Dr, -1);
    if (d->LearnPhase == LPhaseOLSVMax) C.vRecover = d->Prm.Knowl.Learn.vnEng05[3];
    if (d->Accepted && verbose(d))
        QORDrv_ThrowEx(10, "QORDrv_LearnProcCritSit (t=%f): kritflag = 2\n", d->t);
}

void commandGears(tQORDrv *d, int gear, int trgt)
{
    auto &C = d->CritSit;
    C.Gear = gear;
    C.GearTrgt = trgt;
    d->GearNo = d->Long.GearNo = gear;
    d->GearNoTrgt = d->Long.GearNoTrgt = trgt;
}

// Learning goes on: the next ramp's amplitude from the gear below.
void critEnd(tQORDrv *d)
{
    auto &W = d->Learn;
    auto &C = d->CritSit;
    d->Long.ControlMode = LongCtrlProfile;
    W.LPhaseStep = LStepTestOver;
    W.kritflag = CritNone;
    W.tPhaseStart = d->t;
    C.GasMem = d->Gas;
    const int g = clampGear(W.Gear);
    if (g <= 2) {
        d->LearnLat.RampAmp = d->Prm.Lat.StWhlAngleMax;
    } else if (d->Prm.Info.ayMax.StWhlA[g - 1] > 1) {
        d->LearnLat.RampAmp = d->Prm.Info.ayMax.StWhlA[g - 1];
    } else if (d->Accepted && verbose(d)) {
        QORDrv_ThrowEx(10, "QORDrv_LearnProcCritSit (t=%f): StWhlA_ayMax[%d] = %f (<1)\n", d->t,
                       g - 1, d->Prm.Info.ayMax.StWhlA[g - 1]);
    }
    if (d->Accepted && verbose(d))
        QORDrv_ThrowEx(10, "QORDrv_LearnProcCritSit (t=%f): kritflag = 0\n", d->t);
}

// The recovery, by the time since its start (moved forward to skip waiting): brake down to a
// speed a gear can hold, first gear, restart on a ramp, regain the speed. Every evaluation moves
// it, a repeat from the state its step began with.
void critRecover(tQORDrv *d)
{
    auto &W = d->Learn;
    auto &C = d->CritSit;
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    const double t = d->t, dt = t - W.tPhaseStart, v = d->vact;
    const bool forward = L.DriveDir >= 0;

    if (d->Gas > 0 && dt - 2 < 0.5) {
        d->Gas = C.GasMem * (1 + cos(2 * M_PI * (dt - 2))) / 2;
    } else {
        d->Gas = 0;
        C.GasMem = 0;
    }
    const int g = clampGear(C.GearTrgt);
    const double vHold = P.Knowl.Learn.vnEng05[g];
    const double aStart = P.Knowl.Learn.axAccG2 * C.AccFactor;

    if (dt < 4) {
        commandGears(d, C.Gear, C.GearTrgt);
        d->Clutch = C.ClutchMem;
        d->Brake = C.BrakeMem = cosRise((dt - 2) / 2);
        if (d->Brake > 0.5 && v < vHold && forward) W.tPhaseStart = t - 4.001;
    } else if (dt < 12) {
        commandGears(d, C.GearTrgt, C.GearTrgt);
        d->Clutch = C.ClutchMem;
        d->Brake = C.BrakeMem;
        if ((v < vHold && forward) || v < 0.2777778) W.tPhaseStart = t - 12.001;
    } else if (dt < 12.25) {
        commandGears(d, 1, 1);
        d->Clutch = C.ClutchMem;
        d->Brake = C.BrakeMem * (1 + cos(4 * M_PI * (dt - 12))) / 2;
    } else if (dt < 15) {
        d->Brake = 0;
        L.ControlMode = LongCtrlAccel;
        double *ramp = d->Lite.RampLong;
        ramp[0] = t + 1000;
        ramp[1] = aStart;
        ramp[2] = t + 1012;
        ramp[3] = 0;
        W.tPhaseStart = t - 15.5;
        d->sAct = C.sStart;
        if (recoveryGear(d) == 1 && v < 1.2 * P.Knowl.Long.vIdle) {
            QORDrv_LongDynStart_01(&d->Dr);
            QORDrv_LongDynStart_ChooseGear(&d->Dr);
        }
    } else if (L.DriveDir == -1 && v > 0.1 && dt < 25.5) {
        const double step = 10 * d->dt;
        d->Brake = std::clamp(0.25, d->Brake - step, d->Brake + step);
    } else {
        // early in a run a start time of 0 would put the time line back into the braking
        // stages; the start is kept at least the reversing stage's end in the past
        W.tPhaseStart = std::min(0.0, t - 25.5);
        ayGain(C.AyGain, &C.AyGainTP, d->Dr.ay, 4, d->dt);
        d->Lite.RampLong[1] = (v >= C.vRecover ? 0 : aStart) * C.AyGain;
        QORDrv_LongDynEval(&d->Dr);
        const int sb = W.SteerBack;
        if (L.DecShiftStart == StartNone && L.DecShiftState == DecIdle &&
            (sb == SteerBackStart || sb == SteerBackDone) && v > C.vRecover &&
            fabs(d->AS.ax_l) < C.axStatic + 0.1)
            critEnd(d);
    }
}

// ---- lateral learning ----

constexpr double Deg25 = 0.43633230;
constexpr double Eps = 1e-9; // a time reached within rounding counts as reached
constexpr double Vel500 = 8.726646; // 500 deg/s [rad/s]
constexpr double Vel250 = 4.363323; // 250 deg/s [rad/s]
constexpr const char *FnTyawpro = "Function: QORDrv_LearnProcLat, Phase: QORDrv_LPhase_tyawpro";
constexpr const char *FnTdyn = "Function: QORDrv_LearnProcLat, Phase: QORDrv_LPhase_tdynCheck";

int weakSide(const tQORDrv *d) { return d->Prm.Adapt.WeakSide < 0 ? -1 : 1; }

bool roadBusy(const tQORDrv *d)
{
    return d->Learn.RoadTask != WorkIdle || d->Learn.CourseTask != WorkIdle;
}

void zeroSteer(tQORDrv *d)
{
    d->StWhl[0] = d->StWhl[1] = d->StWhl[2] = 0;
}

// A remaining angle dies away (keeping its sign); a tiny one is set to 0.
void decay(tQORDrv *d)
{
    double &a = d->StWhl[0];
    a = fabs(a) > 1e-6 ? a * (1 - 0.5 * d->dt) : 0;
}

// The steer-back maneuver of the ramp and step phases: started when asked, continued until done.
// true while it steers (the output written, with the weak-side sign).
bool steerBack(tQORDrv *d, bool start, double amplitude)
{
    auto &W = d->Learn;
    const bool running = W.SteerBack >= SteerBackIn && W.SteerBack <= SteerBackWait;
    if (!running && !(start && W.SteerBack == SteerBackStart)) return false;
    d->StWhl[0] = weakSide(d) * QORDrv_SteerBackToX(&d->Dr, amplitude);
    return true;
}

// The amplitude of the steer-back in gear g: half the ramp angle reached, scaled to the next gear.
double steerBackAmp(const tQORDrv *d, int g)
{
    const tQORDrvParam &P = d->Prm;
    const double *vn = P.Knowl.Learn.vnEng05;
    const double f = g <= P.nFGears && g + 1 <= 32 && vn[g + 1] > 1 ? vn[g] / vn[g + 1] : 1;
    return std::max(Deg10, 0.5 * P.Info.ayMax.StWhlA[g] * f);
}

// A sample of the ramp: the angle reached, the jerk, the lateral acceleration maximum while the
// acceleration still rises, the slip angles at the limit; it stops the ramp once the
// acceleration saturates. Every evaluation samples, a repeat from what its step began with
// (LearnManeuverKept); so does the identification of the acceleration limits, with its own
// sample timer and kept sample (qorDrv_AeroStepStart).
void rampSample(tQORDrv *d, int i, double angle, double T)
{
    auto &S = d->LearnLat;
    auto &W = d->Learn;
    tQORDrvParam &P = d->Prm;
    const tQORDrvDr &in = d->Dr;
    const double t = d->t, ay = d->AS.ay_l;
    if (qorDrv_FlagGet(&W.AeroState) == WorkIdle) LearnAeroIdent(&d->Dr);
    P.Info.ayMax.StWhlA[i] = angle;
    S.jyF = qorDrv_TP(&S.jyTP, d->AS.jy, d->dt, 0.5, 1) * weakSide(d);
    if (angle <= Deg10) {
        S.tLastMax = t;
        return;
    }
    if (S.jyF > S.jyFMax) {
        S.jyFMax = S.jyF;
        if (W.Gear == P.Knowl.Learn.G3GearNo) S.StepAmp = angle / 4;
    }
    const double *al = in.Alpha;
    const double alphaMin = std::min({fabs(al[0]), fabs(al[1]), fabs(al[2]), fabs(al[3]), 999.0});
    const bool skip = alphaMin > Deg25;
    const double *Fz = in.FzC;
    if (P.Knowl.Vhcl.Class == VhclTruck && std::min({Fz[0], Fz[1], Fz[2], Fz[3], 9999.0}) < 100)
        S.tLastMax = t - 99;
    const bool measure = !skip && t < S.tLastMax + 2 && S.jyF > P.Adapt.JerkYRed * S.jyFMax;
    if (measure) {
        double &ayMax = P.Knowl.Learn.ayMax[i];
        if (fabs(ay) > ayMax) {
            ayMax = fabs(ay);
            S.tLastMax = t;
        }
        if (d->LearnPhase == LPhaseOLSVConst) S.vyawMax[i] = std::max(S.vyawMax[i], fabs(in.vyaw));
        // the outer side of the curve: right in a left turn
        const bool left = ay > 0;
        const double rear = fabs(al[left ? 3 : 2]), front = fabs(al[left ? 1 : 0]);
        if (rear > S.AlphaRear[i]) {
            S.AlphaRear[i] = rear;
            S.SinAlphaRear[i] = sin(rear);
            S.vAlphaRear[i] = d->vact;
            S.SinAlphaRearMax = std::max(S.SinAlphaRearMax, S.SinAlphaRear[i]);
        }
        P.Knowl.Lat.LimitSideSlip = std::max(P.Knowl.Lat.LimitSideSlip, 1.5 * front);
    } else if (t - S.tLastMax > 1.5 || P.Adapt.JerkYRed != 0) {
        W.tLatStart = t - (T + 2.25);
    }
}

// Phases 400 to 420: steer-back first, then the slow cosine ramp to the lateral limit, hold,
// back to 0; while a critical situation is handled the angle goes back to 0.
void rampPhase(tQORDrv *d)
{
    auto &W = d->Learn;
    auto &S = d->LearnLat;
    tQORDrvParam &P = d->Prm;
    const int phase = d->LearnPhase, acc = d->Accepted;
    const int i = clampGear(phase == LPhaseOLSVMax ? W.Gear + 1 : W.Gear);
    const double t = d->t;
    if (phase != LPhaseOLSVConstInit) {
        const bool start = (W.LPhaseStep == LStepSteerBack && W.kritflag != CritFound) ||
                           (W.LPhaseStep != LStepSteerBack && W.kritflag == CritRecovery);
        if (steerBack(d, start, steerBackAmp(d, i))) return;
    }
    if (W.LPhaseStep == LStepTest && W.kritflag == CritNone) {
        d->LatControlMode = LatFollowCourse;
        const double A = S.RampAmp, T = d->tExcitLat > 0 ? d->tExcitLat : 25;
        const double dd = t - W.tLatStart, held = P.Info.ayMax.StWhlA[i];
        const double Tb = held / Vel250 * M_PI / 2;
        double angle = 0;
        if (dd < T) {
            angle = A * cosRise(dd / T);
            rampSample(d, i, angle, T);
        } else if (dd < T + 2.5) {
            angle = held;
        } else if (dd < T + 2.5 + Tb) {
            angle = held * cosFall((dd - T - 2.5) / Tb);
        } else if (dd >= T + 10) {
            // the ramp's end is the watch's step: a repeat, which took it back, ends it again
            W.LPhaseStep = LStepTestOver;
            if (held > 1) S.RampAmp = held;
            else if (acc && verbose(d))
                QORDrv_ThrowEx(10, "QORDrv_LearnProcLat (t=%f): StWhlA_ayMax[%d] = %f (<1)\n", t, i,
                               held);
        }
        d->StWhl[0] = weakSide(d) * angle;
        return;
    }
    // a critical situation: the angle goes back to 0 at 500 deg/s from where the ramp was (never
    // up to the ramp's amplitude first)
    const double A = S.AngleCrit, Tk = A / Vel500 * M_PI / 2, dk = t - W.tPhaseStart;
    if (W.kritflag == CritFound && Tk > 0 && dk >= 0 && d->StWhl[0] != 0)
        d->StWhl[0] = weakSide(d) * A * cosFall(std::min(dk, Tk) / Tk);
    else decay(d);
}

// Phases 500 and 510: only the steer-back before the steering step.
void yawProPrepare(tQORDrv *d)
{
    auto &W = d->Learn;
    const bool start = (W.LPhaseStep < LStepTest && W.kritflag != CritFound) ||
                       (W.LPhaseStep >= LStepTest && W.kritflag == CritRecovery);
    const int next = clampGear(W.Gear + 1);
    if (start && W.SteerBack == SteerBackStart) d->LearnLat.StepState = YawStepWait;
    steerBack(d, start, 0.5 * d->Prm.Info.ayMax.StWhlA[next]);
}

// A warning of the step's evaluation: its first line, its details, the phase.
// Said by a step's first evaluation; its repeat, which evaluates again, says nothing twice.
void stepWarn(tQORDrv *d, const char *head, const char *l1, double v1, const char *l2, double v2)
{
    if (d->Accepted) {
        QORDrv_ThrowEx(200, "%s", head);
        QORDrv_ThrowEx(10, l1, v1);
        if (l2) QORDrv_ThrowEx(10, l2, v2);
        QORDrv_ThrowEx(10, "%s", FnTyawpro);
    }
    qorDrv_SetErr(d, 100);
}

// What the step showed: the preview time from the yaw-rate peak, each value within its bounds.
void stepEvaluate(tQORDrv *d)
{
    auto &S = d->LearnLat;
    tQORDrvLat &L = d->Lat;
    auto &K = d->Prm.Knowl.Lat;
    const double t = d->t;
    L.tPreview = S.tvyawStepMax + L.tYawPro;
    if (L.tPreview < 0.3) {
        stepWarn(d, "Learnprocedure: problems with identification of Knowl.LatDyn.tPreview (1)",
                 "value = %fs seems to be too small, typically it's bigger than 0.3s", L.tPreview,
                 "value will be set to 0.3s, please check the vehicle lat. acceleration before time %fs", t);
        L.tPreview = 0.3;
    } else if (L.tPreview > 3) {
        stepWarn(d, "Learnprocedure: problems with identification of Knowl.LatDyn.tPreview (2)",
                 "value = %fs seems to be too big, typically it's smaller than 3s", L.tPreview,
                 "value will be kept, please check the vehicle lat. acceleration before time %fs", t);
    }
    if (L.tYawPro < 0.01) {
        stepWarn(d, "Learnprocedure: problems with identification of Knowl.LatDyn.tYawPro (1)",
                 "value = %fs seems to be too small, typically it's bigger than 0.01s", L.tYawPro,
                 "value will be set to 0.01, please check the vehicle yaw acceleration before time %fs", t);
        L.tYawPro = 0.01;
    } else if (L.tYawPro > 0.2) {
        stepWarn(d, "Learnprocedure: problems with identification of Knowl.LatDyn.tYawPro (2)",
                 "value = %fs seems to be too big, typically it's smaller than 0.2s", L.tYawPro,
                 "value will be set to 0.2, please check the vehicle yaw acceleration before time %fs", t);
        L.tYawPro = 0.2;
    }
    if (L.tPreDyn < 0.02) {
        stepWarn(d, "Learnprocedure: problems with identification of Knowl.LatDyn.tPreDyn (1)",
                 "value = %fs seems to be too small, typically it's bigger than 0.02s", L.tPreDyn,
                 "value will be set to 0.02s, please check the vehicle yaw acceleration before time %fs", t);
        L.tPreDyn = 0.02;
    } else if (L.tPreDyn > 0.25) {
        stepWarn(d, "Learnprocedure: problems with identification of Knowl.LatDyn.tPreDyn (2)",
                 "value = %fs seems to be too big, typically it's smaller than 0.25s", L.tPreDyn,
                 "value will be set to 0.25, please check the vehicle yaw acceleration before time %fs", t);
        L.tPreDyn = 0.25;
    }
    if (S.dtMax > 0.011) {
        stepWarn(d, "Learnprocedure: problems with identification of Knowl.LatDyn.tPreDyn and .tYawPro",
                 "solver step size was bigger (%fs) than 0.011s, should be limited to 0.01s.", S.dtMax,
                 nullptr, 0);
    }
    d->LatControlMode = LatFollowCourse;
    S.dtMax = -99;
    K.tPreDyn = L.tPreDyn;
    K.tPreview = L.tPreview;
    K.tYawPro = L.tYawPro;
    // what the yaw response was identified from: its yaw-acceleration peak and the wheel angle
    auto &I = d->Prm.Info.tYawPro;
    I.YawAcc = S.ayawMax;
    I.StWhlA = S.StWhlAStepMax;
}

// Measurements of the step on every evaluation, a repeat's from what its step began with:
// yaw-rate gradient or peak (tPreDyn), the largest lateral acceleration and yaw rate, the
// yaw-acceleration peak (tYawPro).
void stepMeasure(tQORDrv *d, int state, double Tr)
{
    auto &S = d->LearnLat;
    tQORDrvLat &L = d->Lat;
    const tQORDrvDr &in = d->Dr;
    const double t = d->t, dd = t - d->Learn.tLatStart, ws = weakSide(d);
    const bool angleSteps = state == YawStepAngleRise || state == YawStepAngleFall,
               torqueSteps = state >= YawStepTrqRise && state <= YawStepTrqSettle;
    if (angleSteps && dd < 3 && t > S.tRef) {
        const double g = fabs(in.vyaw - S.vyawRef) / (t - S.tRef);
        if (g > S.gMax) {
            S.gMax = g;
            L.tPreDyn = t - S.tRef;
        }
    }
    if (state >= YawStepTrqFree && state <= YawStepTrqSettle) {
        if (fabs(in.vyaw) > S.gMax) {
            S.gMax = fabs(in.vyaw);
            L.tPreDyn = t - S.tRef;
        } else {
            S.gMax = 1e10; // the peak has passed
        }
    }
    if (!angleSteps && !torqueSteps) return;
    S.StWhlAStepMax = std::max(S.StWhlAStepMax, std::fabs(in.StWhlAngleIn));
    if (d->AS.ay_l * ws > S.ayStepMax) {
        S.ayStepMax = d->AS.ay_l * ws;
        S.tayStepMax = dd;
    }
    if (in.vyaw * ws > S.vyawStepMax) {
        S.vyawStepMax = in.vyaw * ws;
        S.tvyawStepMax = dd;
    }
    if (!S.ayawFound && dd > 0.015 && dd < 0.5) {
        S.dtMax = std::max(S.dtMax, d->dt);
        if (in.ayaw * ws > S.ayawMax) {
            S.ayawMax = in.ayaw * ws;
            L.tYawPro = dd - Tr / 2;
        } else {
            S.ayawFound = 1;
        }
    }
}

// A new step state from now on.
void stepTo(tQORDrv *d, int state)
{
    d->LearnLat.StepState = state;
    d->LearnLat.tStep = d->t;
}

// Phase 520: the steering step (angle or torque) that shows the yaw response; then the
// evaluation and a straight test road. Every evaluation measures and moves the step on, a
// repeat from the state and start time its step began with.
void steeringStep(tQORDrv *d)
{
    auto &W = d->Learn;
    auto &S = d->LearnLat;
    const tQORDrvDr &in = d->Dr;
    const bool torque = d->Prm.Lat.SteerByTorque != 0;
    const double t = d->t, dd = t - W.tLatStart, ds = t - S.tStep, A = S.StepAmp;
    const double Tr = torque ? 0.02 : A / Vel500 * M_PI / 2;
    const double tPrev = t - d->dt; // time of the previous step
    double angle = 0, trq = 0;
    if (W.LPhaseStep != LStepTest) {
        d->StWhl[0] = 0;
        d->StWhlTrq = 0;
        return;
    }
    const int state = S.StepState;
    stepMeasure(d, state, Tr);
    switch (state) {
    case YawStepWait:
        if (dd >= 1 - Eps) {
            S.TrqHeld = 0;
            W.tLatStart = t;
            S.tRef = tPrev;
            S.vyawRef = in.vyaw; // the gradient counts from the yaw rate the step starts from
            S.gMax = S.vyawStepMax = S.ayStepMax = S.ayawMax = S.StWhlAStepMax = 0;
            S.ayawFound = 0;
            stepTo(d, torque ? YawStepTrqRise : YawStepAngleRise);
        }
        break;
    case YawStepAngleRise:
        angle = Tr > 0 ? A * cosRise(std::min(dd, Tr) / Tr) : A;
        if (dd >= Tr - Eps) stepTo(d, YawStepAngleFall);
        break;
    case YawStepAngleFall:
        angle = dd - Tr < 3 ? A * cosFall((dd - Tr) / 3) : 0;
        if (dd >= 3 - Eps) {
            W.tLatStart = t;
            S.vyawRef = in.vyaw;
            stepTo(d, YawStepSettle);
        }
        break;
    case YawStepSettle:
        if (dd >= 5 - Eps) {
            W.tLatStart = t;
            stepTo(d, YawStepRoadWait);
        }
        break;
    case YawStepRoadWait:
        if (!roadBusy(d)) {
            W.tLatStart = t;
            stepTo(d, YawStepEvaluate);
        }
        break;
    case YawStepEvaluate:
        stepEvaluate(d);
        W.tLatStart = t;
        stepTo(d, YawStepNewRoad);
        qorDrv_LearnNewRoad(d, 0);
        break;
    case YawStepNewRoad:
        qorDrv_LearnNewRoad(d, 0);
        break;
    case YawStepTrqRise:
        trq = 5 * cosRise(std::min(dd, 0.02) / 0.02) + (Vel500 - in.Steer[1]);
        if ((fabs(in.Steer[1]) > Vel500 || fabs(in.Steer[0]) > A)) {
            S.TrqHeld = trq;
            stepTo(d, YawStepTrqHold);
        }
        break;
    case YawStepTrqHold:
        trq = S.TrqHeld;
        if ((fabs(in.Steer[0]) > A || fabs(in.Steer[1]) > Vel500))
            stepTo(d, YawStepTrqRelease);
        break;
    case YawStepTrqRelease:
        trq = S.TrqHeld * cos(M_PI * std::min(ds, 0.01) / 0.01);
        if (ds >= 0.01 - Eps) {
            S.gMax = 0;
            S.TrqHeld = trq;
            S.tRef = tPrev;
            S.vyawRef = in.vyaw;
            stepTo(d, YawStepTrqFree);
        }
        break;
    case YawStepTrqFree:
        trq = S.TrqHeld;
        if (in.Steer[0] * in.Steer[1] < 0) stepTo(d, YawStepTrqBack);
        break;
    case YawStepTrqBack:
        trq = S.TrqHeld * cosFall(std::min(ds, 0.01) / 0.01);
        if (ds >= 0.01 - Eps) stepTo(d, YawStepTrqSettle);
        break;
    case YawStepTrqSettle:
        if (ds >= 3 - Eps) stepTo(d, YawStepRoadWait);
        break;
    default:
        // a broken maneuver cannot be learned on: said once, and learning ends
        if (d->LearnPhase != LPhaseFin) {
            QORDrv_ThrowEx(100, "Learnprocedure: problems with manoever definition!!!");
            QORDrv_ThrowEx(10, "%s", FnTyawpro);
            qorDrv_SetErr(d, 200);
            d->LearnPhase = LPhaseFin;
            d->CritSit.Aborted = 1;
        }
        break;
    }
    const double ws = weakSide(d);
    d->StWhl[0] = ws * angle;
    d->StWhlTrq = ws * trq;
}

// While a test road is generated or taken over: the angle as it was, no steering motion.
void freezeOnRoad(tQORDrv *d, int curve)
{
    d->StWhl[0] = d->LearnLat.StWhlPrev[0];
    d->StWhl[1] = d->StWhl[2] = 0;
    qorDrv_LearnNewRoad(d, curve);
}

// Phase 560: the lateral dynamics on curved test roads; high-frequency steering reduces the
// yaw-response and compensation times, torque steering finds its amplification.
void dynCheck(tQORDrv *d)
{
    auto &W = d->Learn;
    auto &S = d->LearnLat;
    tQORDrvLat &L = d->Lat;
    auto &K = d->Prm.Knowl.Lat;
    const int acc = d->Accepted;
    const double t = d->t, dt = d->dt;
    if (roadBusy(d)) {
        freezeOnRoad(d, 1);
        return;
    }
    QORDrv_LatDynEval(d);
    // a repeat samples again from where its accepted step began (the learning state was taken
    // back as the step started); a new road asked of the worker stays asked
    const bool torque = d->Prm.Lat.SteerByTorque != 0;
    const double x = torque ? S.TrqPrev : S.StWhlPrev[0];
    const double inner = torque ? qorDrv_TP(&S.hfsInTP, x, dt, 0.05, 1) : qorDrv_TP(&S.hfsInTP, x, dt, 0.5, 1);
    S.hfs = qorDrv_TP(&S.hfsTP, fabs(x - inner), dt, 0.5, 1);
    S.StWhlPrev[0] = d->StWhl[0];
    S.TrqPrev = d->StWhlTrq;
    const bool pastEnd = d->sAct > W.sRoadEnd;
    if (!torque) {
        if (t - W.tLatStart < 2.5) return;
        if (S.hfs < 0.008726646 || pastEnd) {
            qorDrv_LearnNewRoad(d, 1);
            return;
        }
        if (!S.hfsReported) {
            S.hfsReported = 1;
            if (acc) { // said once, by the accepted step
                QORDrv_ThrowEx(200, "Learn procedure (t=%gs):", t);
            QORDrv_ThrowEx(10, "High frequency in steering identified (hfs = %gdeg).", S.hfs * num::Rad2DegShort);
            QORDrv_ThrowEx(10, "Knowl.LatDyn.tYawPro (%gs) and .tPreDyn (%gs) will be reduced.",
                           L.tYawPro, L.tPreDyn);
                QORDrv_ThrowEx(10, "%s", FnTdyn);
            }
            qorDrv_SetErr(d, 200);
        }
        L.tYawPro = K.tYawPro = qorDrv_TP2(&S.tYawProRedTP, 0.0001, dt, 10, 5, 1);
        L.tPreDyn = K.tPreDyn = qorDrv_TP2(&S.tPreDynRedTP, 0.0001, dt, 10, 5, 1);
        return;
    }
    if (t - W.tLatStart >= 1) {
        W.tLatStart = t;
        double &k = L.TrqAmp;
        if (k < 1.1 && S.hfs > 0.25) k /= 2;
        else if (S.hfs > 0.25 || k + 1 > 100) {
            k = (k + 1) / 4;
            if (!S.hfsReported) {
                S.hfsReported = 1;
                if (acc) { // said once, by the accepted step
                    QORDrv_ThrowEx(100, "Learn procedure (t=%gs):", t);
                    QORDrv_ThrowEx(10, "Steering torque amplification identified (hfs = %g, StWhlTorqueAmplify = %g).",
                                   S.hfs, k);
                    QORDrv_ThrowEx(10, "%s", FnTdyn);
                }
                qorDrv_SetErr(d, 200);
            }
            qorDrv_LearnNewRoad(d, 1);
            return;
        } else {
            k += 1;
        }
    }
    if (pastEnd) qorDrv_LearnNewRoad(d, 1);
}

// Phase 600: the preview time grows while the vehicle stays close to the course in the bends of
// curved test roads; two roads without growth or 21 roads end learning.
void previewTuning(tQORDrv *d)
{
    auto &W = d->Learn;
    auto &S = d->LearnLat;
    tQORDrvLat &L = d->Lat;
    const double t = d->t;
    if (roadBusy(d)) {
        freezeOnRoad(d, 1);
        return;
    }
    QORDrv_LatDynEval(d);
    // the sample and the road's end as the accepted step takes them: a repeat starts from the
    // learning state its accepted step began with
    if (fabs(L.Curv) > 0.001 && L.dy * L.Curv > 0) S.dyMax = std::max(S.dyMax, fabs(L.dy));
    S.StWhlPrev[0] = d->StWhl[0];
    if (d->sAct <= W.sRoadEnd) return;
    const double tol = d->vact >= 25 ? 0.004 * d->vact : 0.1;
    const bool inc = S.dyMax < tol;
    if (inc) {
        L.tPreview = std::min(5.0, L.tPreview + std::max(0.025, tol - S.dyMax));
        d->Prm.Knowl.Lat.tPreview = L.tPreview;
        if (d->Accepted && verbose(d))
            QORDrv_ThrowEx(10, "QORDrv_LearnProcLat: +++ t=%f, tPreview=%f dy_max=%f\n", t, L.tPreview,
                           S.dyMax);
    }
    S.dyMax = 0;
    S.nNoInc = inc ? 0 : S.nNoInc + 1;
    S.nRoads++;
    if (S.nNoInc >= 2 || S.nRoads > 20) {
        d->LearnPhase = LPhaseFin;
        W.tLatStart = t;
        if (d->Accepted && verbose(d)) QORDrv_ThrowEx(10, "LearnProc (t=%f): QORDrv_LPhase_FIN\n", t);
    } else {
        qorDrv_LearnNewRoad(d, 1);
    }
}

// Whether a step that began with the kept record began under the critical-situation watch: in
// the constant-speed runs (with a gear shifting or without) while the ramp's test runs or a
// critical situation is handled, or at the profile's end, where the step may begin the test (a
// repeat decides that again, as its accepted step does). Outside it the phases' own changes of
// the step are made by a step's first evaluation only, and a repeat keeps them.
bool underWatch(const tQORDrv *d)
{
    const auto &K = d->LearnCritKept;
    const bool runs = K.LearnPhase == LPhaseOLSVConst || (d->ManualShift && K.LearnPhase == LPhaseOLSVMax);
    return runs && (K.Step.kritflag != CritNone || K.Step.LPhaseStep == LStepTest ||
                    K.Step.LPhaseStep == LStepProfileEnd);
}

// The watch's state as the learning's step starts: kept by an accepted step, taken back whole by
// a repeat of a step that began under the watch, which then detects, enters the recovery, moves
// it and restarts as the accepted step does; a rejected step's situation leaves no trace, nor
// does its restart (the control mode, the acceleration ramp and the course coordinate it set)
// where the repeat does not restart. The course coordinate is no evaluation's own here: the
// ramp steers without the lateral control, which alone maps the car onto the course, and the
// longitudinal learning runs on its own coordinate (sLearnSDV), so only a restart moves it.
void critStepStart(tQORDrv *d)
{
    auto &K = d->LearnCritKept;
    const int keep = d->Accepted;
    if (keep) {
        // the phase always, the rest where a repeat may take it back: in the runs the watch drives
        K.LearnPhase = d->LearnPhase;
        if (d->LearnPhase != LPhaseOLSVConst && d->LearnPhase != LPhaseOLSVMax) return;
    } else {
        if (!underWatch(d)) return;
        d->LearnPhase = K.LearnPhase;
    }
    tQORDrvLearnStepState &S = d->Learn;
    auto &N = d->LearnLong;
    qorDrv_StepStart(keep, S, K.Step);
    qorDrv_StepStart(keep, d->CritSit, K.CritSit);
    qorDrv_StepStart(keep, N.GasMem, K.GasMem);
    qorDrv_StepStart(keep, N.BrakeMem, K.BrakeMem);
    qorDrv_StepStart(keep, N.vBand, K.vBand);
    qorDrv_StepStart(keep, N.LatGain, K.LatGain);
    qorDrv_StepStart(keep, d->Long.ControlMode, K.ControlMode);
    for (int i = 0; i < 4; i++) qorDrv_StepStart(keep, d->Lite.RampLong[i], K.RampLong[i]);
    qorDrv_StepStart(keep, d->Lite.RampFcnLong, K.RampFcnLong);
    qorDrv_StepStart(keep, d->Lite.RampDataLong, K.RampDataLong);
    qorDrv_StepStart(keep, d->sAct, K.sAct);
    qorDrv_StepStart(keep, d->Learn.Gear, K.Gear);
    qorDrv_StepStart(keep, d->AnaF.sEnd, K.sEnd);
}

// Whether the phases of the ramp and of the steering step, with their steer-back, run their
// maneuver: every evaluation moves its start time, the steer-back and the samples. What the
// longitudinal learning moves of them it moves once a step, where the phase or its step changes.
bool maneuverRuns(int phase)
{
    return (phase >= LPhaseOLSVConstInit && phase <= LPhaseOLSVMax) ||
           (phase >= LPhaseTYawProInit && phase <= LPhaseTYawPro);
}

// The maneuver's start time, steer-back and samples as the learning's step starts: kept by an
// accepted step, taken back by a repeat that goes on with the maneuver its step began (the same
// phase, step and critical situation, the watch's taken back first), which moves and samples
// again (the maneuver's own state, LearnLat, is taken back with the learning record). A repeat
// that finds the phase or its step changed by what runs once a step keeps what that change set.
void maneuverStepStart(tQORDrv *d)
{
    auto &K = d->LearnManeuverKept;
    auto &W = d->Learn;
    tQORDrvParam &P = d->Prm;
    const int keep = d->Accepted;
    if (keep) {
        // the phase always, the rest where a repeat may take it back
        K.Phase = d->LearnPhase;
        if (!maneuverRuns(K.Phase)) return;
        K.LPhaseStep = W.LPhaseStep;
        K.kritflag = W.kritflag;
        K.RampIx = clampGear(d->LearnPhase == LPhaseOLSVMax ? W.Gear + 1 : W.Gear);
    } else if (!maneuverRuns(K.Phase) || d->LearnPhase != K.Phase ||
               W.LPhaseStep != K.LPhaseStep || W.kritflag != K.kritflag) {
        return;
    }
    qorDrv_StepStart(keep, static_cast<tQORDrvLearnManeuver &>(W), K.Maneuver);
    qorDrv_StepStart(keep, P.Info.ayMax.StWhlA[K.RampIx], K.StWhlA);
    qorDrv_StepStart(keep, P.Knowl.Learn.ayMax[K.RampIx], K.ayMax);
    qorDrv_StepStart(keep, P.Knowl.Lat.LimitSideSlip, K.LimitSideSlip);
    qorDrv_StepStart(keep, d->Lat.tYawPro, K.tYawPro);
    qorDrv_StepStart(keep, d->Lat.tPreDyn, K.tPreDyn);
}

} // namespace

void QORDrv_LearnProcCritSit(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    auto &W = d->Learn;
    const tQORDrvDr &in = d->Dr;
    // lateral acceleration across the heading, from the global vectors
    const double a = in.ay * cos(in.yaw) - in.ax * sin(in.yaw);
    if (W.kritflag == CritNone && !critDetect(d, a)) return;

    if (fabs(in.roll) > Deg45 && d->LearnPhase != LPhaseFin) {
        d->LearnPhase = LPhaseFin;
        d->CritSit.Aborted = 1;
        // once a roll-over: a repeat that rolls over too stops again without saying it again
        if (!d->RollOverSaid)
            QORDrv_ThrowEx(400, "LearnProc (t=%f, roll angle > 45deg (%f)): procedure will be "
                                "stopped -> QORDrv_LPhase_FIN\n", d->t, in.roll * num::Rad2DegShort);
        d->RollOverSaid = 1;
        qorDrv_SetErr(d, 400);
    }
    if (W.kritflag == CritFound)
        critDeclutch(d, a);
    else if (W.kritflag == CritRecovery)
        critRecover(d);
}

int QORDrv_LearnProcLat(tQORDrv *d)
{
    auto &S = d->LearnLat;
    // the watch's state first: the phase and the step are read from here on
    critStepStart(d);
    maneuverStepStart(d);
    const int phase = d->LearnPhase;
    const bool own = (phase >= LPhaseOLSVConstInit && phase <= LPhaseOLSVMax) ||
                     (phase >= LPhaseTYawProInit && phase <= LPhaseTYawPro);
    if (d->Accepted && own) {
        std::copy(d->StWhl, d->StWhl + 3, S.StWhlPrev);
        S.TrqPrev = d->StWhlTrq;
    }
    // a repeated step starts from the learning state as the last accepted step began it (the
    // steering outputs it took over with it): its samples and decisions are taken again from
    // there, not from what a rejected step sampled
    qorDrv_StepStart(d->Accepted, d->LearnLat, d->LearnLatKept);
    switch (phase) {
    case LPhaseIdleFin:
        qorDrv_LearnHoldStraight(d, 0);
        return 0;
    case LPhaseVmax:
    case LPhaseVmaxRT:
    case LPhaseVmaxCG:
    case LPhaseVmaxBrake:
    case LPhaseVmaxBrakeFin:
    case LPhaseG2nEng05:
    case LPhaseG2nEng05GPSp01:
    case LPhaseG2nEng05GPS0:
    case LPhaseG2nEng05BPKp01:
    case LPhaseG2nEng05BPKm01:
    case LPhaseTPreviewAcc:
    case LPhaseTPreviewBra:
        qorDrv_LearnHoldStraight(d, 1);
        return 0;
    case LPhaseOLSVConstInit:
    case LPhaseOLSVConst:
    case LPhaseOLSVMax:
        rampPhase(d);
        break;
    case LPhaseTYawProInit:
    case LPhaseTYawProVConst:
        yawProPrepare(d);
        break;
    case LPhaseTYawPro:
        steeringStep(d);
        break;
    case LPhaseTDynCheck:
        dynCheck(d);
        return 0;
    case LPhaseCLS:
        previewTuning(d);
        return 0;
    default:
        zeroSteer(d);
        return 0;
    }
    // the angle made into a torque where the driver steers by torque; steering motion from the
    // outputs of this and the last accepted step
    if (phase != LPhaseTYawPro && d->Prm.Lat.SteerByTorque == 1) QORDrv_StWhlTorqueEval(d);
    d->StWhl[1] = (d->StWhl[0] - S.StWhlPrev[0]) * d->rdt;
    d->StWhl[2] = (d->StWhl[1] - S.StWhlPrev[1]) * d->rdt;
    return 0;
}
