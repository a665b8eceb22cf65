// Driver-model library: the longitudinal learning procedure of a vehicle whose driver works the
// clutch and the gear lever itself. One phase machine: idle speed, drag, idle rolling speed and
// pedal free play; full throttle through the gears (maximum engine speed and speed, per-gear
// speeds and accelerations, power map, driveline kind, centre of gravity); pedal steps for the
// dead and response times; test profiles for the preview times; the constant-speed runs of the
// lateral limits and the yaw-time profiles; the end. The procedure without gear shifting runs
// the same machine with its own phases (LearnProcNoShift). A cycle allocates nothing; the worker
// tasks it starts (fits, power map, test profiles) run inline.
#include "driver/qordrv/qordriver_Internal.h"

#include "core/num/Vec3.h"

#include <algorithm>
#include <cmath>

namespace qorLearnLong {

double ramp(double a, double b, double tau, double T)
{
    if (tau >= T || T <= 0) return b;
    if (tau <= 0) return a;
    return a + (b - a) * (1 - cos(M_PI * tau / T)) / 2;
}

double filt(const Cx &c, tQORDrvTP *f, double x, double T1, double T2)
{
    return qorDrv_TP2(f, x, c.dt, T1, T2, c.acc);
}

// The text goes out as an argument of "%s", not as the format itself, because finished texts can
// hold percent signs: previewTimes passes one that reads "80% max. speed".
void warn(tQORDrv *d, int code, const char *fn, const char *text)
{
    QORDrv_ThrowEx(code, "%s", text);
    QORDRV_FN(fn);
    qorDrv_SetErr(d, code);
}

// A drag value of -99 marks that filter as not yet started. The signal it filters is a magnitude,
// so idleFin can take a negative output as the marker and begin from the first measured value
// instead of creeping up from a false start.
void resetFilters(tQORDrvLearnLong &S, double n, double ax, double drag)
{
    QORDrv_TPInit(&S.FnEngine, n);
    QORDrv_TPInit(&S.FAx, ax);
    QORDrv_TPInit(&S.FDrag, drag);
}

// Stores two (time, value) points and points the controller at this same array, so a later phase
// may change the demand in place, as g2nEng05 does through RampLong[1]. It also switches the
// controller to acceleration control; a phase that wants to follow a speed profile afterwards has
// to set LongCtrlProfile again.
void setRamp(tQORDrv *d, double t0, double y0, double t1, double y1)
{
    auto &Li = d->Lite;
    Li.RampLong[0] = t0;
    Li.RampLong[1] = y0;
    Li.RampLong[2] = t1;
    Li.RampLong[3] = y1;
    Li.RampFcnLong = QORDrv_CalcAccLite;
    Li.RampDataLong = Li.RampLong;
    d->Long.ControlMode = LongCtrlAccel;
}

// Runs the longitudinal controller for the phases that do not work the pedals directly. With gear
// shifting the controller's clutch position overwrites d->Clutch, so a phase that wants a clutch
// of its own has to set it after this call, as g2nEng05 does.
void longEval(const Cx &c)
{
    tQORDrv *d = c.d;
    // the longitudinal dynamics run along the learning course coordinate
    double s = d->sAct;
    // The vehicle's own course position is replaced just for the call and put back afterwards.
    // Leaving the learning coordinate in sAct would upset its other readers, such as constSpeed,
    // which stores it as the place where a recovery takes the course up.
    d->sAct = c.s;
    QORDrv_LongDynEval(&d->Dr);
    d->sAct = s;
    if (!c.ns) d->Clutch = c.L.Clutch;
}

double nG(const Cx &c, int k) { return qorDrv_LearnNGrid(c.d, k); }

// Places seven engine speeds at the eighths between idle and maximum, with point k stored at index
// k - 1. Idle 100 and maximum 500 give 150, 200, 250 and so on up to 450, so point 4 is the
// middle, 300. It has to run again whenever the learned maximum moves.
void regrid(tQORDrv *d)
{
    double lo = d->Prm.Knowl.Learn.nEngineIdle, hi = d->Prm.Knowl.Long.nEngineMax;
    for (int k = 1; k <= 7; k++) d->Learn.nGrid[k - 1] = lo + (hi - lo) * k / 8;
}

// 0 means the rear wheels do not slip, 1 that just the rear wheels do, 2 that both axles do. The
// rear is tested first, so a vehicle with no slip on either axle also gets 0. A front slip of
// 0.0002 with a rear slip of 0.04 gives 1.
int drivelineKind(double slipFront, double slipRear)
{
    if (slipRear < 0.001) return 0;
    return slipFront < 0.001 ? 1 : 2;
}

// Restarts the phase clock for the next cycle. The c.dT of the running cycle was computed before
// the phase ran and keeps its old value, so code after this call must not read it as the time in
// the new phase.
void phase(const Cx &c, int p)
{
    qorDrv_LearnSetPhase(c.d, p);
    c.d->Learn.tPhaseStart = c.t;
}

void wrongPhase(Cx &c)
{
    // A phase without a case drives nothing: said once, then the run ends with that status
    // instead of repeating the text every cycle while the vehicle rolls on undriven.
    tQORDrv *d = c.d;
    if (c.S.WrongPhaseReported) return;
    c.S.WrongPhaseReported = 1;
    if (d->Prm.OperatingMode == QORDrv_OpVerbose) QORDrv_ThrowEx(10, "LearnProc (t=%f): default\n", c.t);
    char text[64];
    snprintf(text, sizeof text, "Wrong phase in function %s", c.fn);
    warn(d, 200, c.fn, text);
    d->Stop = 1;
}

// ---- the phases ----

bool verbose(const Cx &c) { return c.P.OperatingMode == QORDrv_OpVerbose; }

void gearState(Cx &c, int g, int gt)
{
    c.L.GearNo = g;
    c.L.GearNoTrgt = gt;
}

// The per-gear arrays are used from index 1, and this clamp keeps the loops over them between 1
// and 32. vmaxInit also clears ayMax at N + 1, so that array has to reach index 33.
int learnGears(const Cx &c) { return std::clamp(c.P.Adapt.nFGears, 1, 32); }

int g2(const Cx &c) { return std::clamp(c.P.Knowl.Learn.G2GearNo, 1, 32); }

// Learn.Gear can be 0, as constSpeedInit sets it without gear shifting; the clamp turns that into
// gear 1 before it is used as an index.
int gearIx(const Cx &c) { return std::clamp(c.d->Learn.Gear, 1, 32); }

// The profile speed at the vehicle: the learning speed profile on the course coordinate.
double profileSpeed(const Cx &c) { return QORDrv_AnaFGetVel(&c.d->AnaF, c.s); }

void holdSpeed(Cx &c, double v)
{
    c.d->AnaF.Mode = AnaFConstant;
    c.d->AnaF.vIni = v;
}

// ---- test profiles ----

int profileTask(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    qorDrv_AnaFGenSp(d, d->AnaFIn); // the programme as the cycle handed it over
    // The flag is raised last because takeProfile treats WorkDone as leave to use the plan. Raised
    // before the generator returned, it would release a half-planned profile.
    qorDrv_FlagSet(&d->LearnLong.ProfileTask, WorkDone);
    return 0;
}

// The profile task plans on its own copy of the programme: the cycle goes on holding speeds.
void takeProgramme(tQORDrv *d) { d->AnaFIn = d->AnaF; }

// A test profile from v0 at the present position: v0 up to s0, v0 + dv from s1 to s2.
void startProfile(Cx &c, int kind, double v0, double dv, double s0, double s1, double s2)
{
    tQORDrvAnaF &f = c.d->AnaF;
    f.Mode = kind;
    f.dv = dv;
    f.vIni = v0;
    // The positions s0, s1 and s2 are absolute on the learning course, not distances from here, so
    // callers build them up from c.s. The transition runs from s0 to s1, and s90 lies at 90% of
    // it: 100 and 200 give 190.
    f.sSpBegin = f.sStart = c.s;
    f.sConstEnd = s0;
    f.sTransEnd = s1;
    f.sEnd = s2;
    f.EndReached = 0;
    c.S.s90 = s0 + 0.9 * (s1 - s0);
    // The programme has to be complete before this line, since takeProgramme copies AnaF as it
    // stands. A field set later would reach the cycle's copy but not the planned profile.
    qorDrv_LearnTaskStart(c.d, profileTask, &c.S.ProfileTask, takeProgramme);
}

// The generated profile becomes the one driven.
bool takeProfile(Cx &c)
{
    // Succeeds once per planned profile: the flag goes back to idle, which also permits the next
    // plan. A repeated step gets false and leaves the result in place, so callers can tie their
    // phase change to a true result without doing it twice.
    if (qorDrv_FlagGet(&c.S.ProfileTask) != WorkDone || !c.acc) return false;
    QORDrv_AnaFGenSpSDV_Fin(&c.d->Dr);
    c.S.ProfileTask = WorkIdle;
    return true;
}

// ---- idle phases ----

void idle(Cx &c)
{
    // Learns the idle speed in three stages: the clutch is pressed within 0.1 s, the engine speed
    // is filtered for at most 10 s while its rate of change is watched, and then the next phase is
    // chosen. The filtered speed is written on every pass of the second stage, so the last value
    // before the stage ends is the one that stays.
    tQORDrv *d = c.d;
    auto &S = c.S;
    auto &W = d->Learn;
    tQORDrvParam &P = c.P;
    // Until a step has been accepted there is no previous speed to take a difference from. The
    // filter then starts at the present speed and the acceleration counts as zero, which avoids a
    // large false jump.
    if (!S.nEnginePrevSet) QORDrv_TPInit(&S.FnEngine, c.n);
    double na = S.nEnginePrevSet ? (c.n - S.nEnginePrev) / c.dt : 0;
    S.nEngineAcc = filt(c, &S.FnEngAcc, na, 0.05, 0.025);
    // The previous speed moves on with accepted steps alone, so a repeated step takes its
    // difference from the same base.
    if (c.acc) {
        S.nEnginePrev = c.n;
        S.nEnginePrevSet = 1;
    }
    if (c.dT < 0.1) {
        // Taking the larger value keeps a clutch that is already pressed from being let in when
        // the ramp starts at 0.
        d->Clutch = std::max(d->Clutch, ramp(0, 1, c.dT, 0.1));
        return;
    }
    if (c.dT < 10) {
        d->Clutch = 1;
        double ni = filt(c, &S.FnEngine, c.n, 0.1, 0.05);
        P.Knowl.Learn.nEngineIdle = P.DecShift.nEngineIdle = ni;
        if (c.acc) {
            // tStable is the last moment at which the engine was still changing by 1 or more, or
            // the phase was younger than 0.5 s. More than 1 s of calm after it ends the wait
            // early, by moving the phase start 10 s back: at t = 4 the start becomes -6, and the
            // next cycle finds dT above 10.
            if (c.dT > 0.5 && fabs(S.nEngineAcc) < 1) {
                if (c.t - S.tStable > 1) W.tPhaseStart = c.t - 10; // ends in the next cycle
            } else {
                S.tStable = c.t;
            }
        }
        return;
    }
    W.kritflag = CritNone;
    setRamp(d, 100, 0, 12, 0);
    P.Adapt.nFGears = std::clamp(P.nFGears, 1, 32);
    P.tStartActivity = c.t;
    longEval(c);
    if (verbose(c))
        QORDrv_ThrowEx(10, "LearnProc (t=%f): QORDrv_LPhase_Idle Learn.nIdle=%f[rpm]\n", c.t,
                       P.Knowl.Learn.nEngineIdle * num::Rads2RpmShort);
    // With StartNone the clutch is let in again and the vehicle rolls in gear; otherwise the gas
    // pedal's free play is measured first, in gear 1. The stored free play is zeroed on that path
    // because gasFreePlay is about to determine it anew.
    if (c.L.DecShiftStart == StartNone) {
        phase(c, LPhaseIdleDrive);
        if (c.v > 20)
            warn(d, 200, "QORDrv_LearnProcLod",
                 "High initial vehicle speed leads to long simulation time for learning idle speed.");
    } else {
        phase(c, LPhaseIdleStandGpfp);
        P.Knowl.Long.ThrottlePfP = 0;
        gearState(c, 1, 1);
        c.L.ThrottlePfP = 0;
    }
    if (!P.Adapt.VehicleLimits && P.Learn.Remember) QORDrv_nEngineMinMaxSet(&d->Dr, -1);
}

// Drives with a demand of 1 until the controller's start state is back at StartNone on an accepted
// step. The gas in use at that moment is kept in GasMem, because idleFin fades it out from there;
// without it the pedal would jump.
void idleStand(Cx &c)
{
    setRamp(c.d, 100, 1, 12, 0);
    longEval(c);
    if (c.acc && c.t > 0 && c.L.DecShiftStart == StartNone) {
        c.S.GasMem = c.d->Gas;
        c.L.ControlMode = LongCtrlProfile;
        resetFilters(c.S, 0, 0, -99);
        phase(c, LPhaseIdleFin);
    }
}

// Lets the clutch in within 0.1 s and waits until 1 s has passed before the rolling measurement.
// It starts in gear 1 when the vehicle limits are to be learned and in gear 2 otherwise. GasMem is
// set to 0 as the gas was off throughout, so idleFin has nothing to fade.
void idleDrive(Cx &c)
{
    tQORDrv *d = c.d;
    d->Gas = d->Brake = 0;
    if (c.dT < 0.1) {
        d->Clutch = ramp(1, 0, c.dT, 0.1);
        if (c.P.Adapt.VehicleLimits) gearState(c, 1, 1);
        else gearState(c, 2, 2);
    } else if (c.dT < 1) {
        d->Clutch = 0;
    } else if (c.acc) {
        c.S.GasMem = 0;
        c.L.ControlMode = LongCtrlProfile;
        resetFilters(c.S, 0, 0, -99);
        phase(c, LPhaseIdleFin);
    }
}

// The noise band of the acceleration while rolling: filtered deviation from its own mean.
void noiseBand(Cx &c)
{
    // The result is the threshold by which later phases tell real acceleration from noise: the end
    // of full throttle, the brake's first bite and the settled test speed. The added 0.025 keeps
    // the band open on a perfectly smooth signal; a mean deviation of 0.04 gives 0.065.
    double axf = filt(c, &c.S.FAx, c.ax, 0.5, 0.25);
    double dv = filt(c, &c.S.FDevAx, fabs(c.ax - axf), 0.5, 0.25);
    c.S.axLimitstat = dv + 0.025;
}

// Lets the vehicle roll with the gas fading out and measures the noise band, the drag and finally
// the speed at which it rolls at idle. If no vehicle limits are to be learned and the right gear
// is already engaged, it leaves after 2 s for the approach to the pedal steps and skips the
// full-throttle runs.
void idleFin(Cx &c)
{
    tQORDrv *d = c.d;
    auto &S = c.S;
    tQORDrvParam &P = c.P;
    auto &KL = P.Knowl.Long;
    const double n0 = nG(c, 0);
    d->Gas = ramp(S.GasMem, 0, c.dT, 0.1);
    if (c.dT > 0.25) noiseBand(c);
    // The drag is sampled only well above idle, where the engine is still being pulled by the
    // vehicle. Closer to idle the engine would begin to drive and the deceleration would no longer
    // be drag alone.
    if (c.dT > 0.5 && c.n > 2 * n0) {
        if (qorDrv_TPOutAcc(&S.FDrag, c.acc) < 0) QORDrv_TPInit(&S.FDrag, fabs(c.ax));
        KL.axDragG1 = filt(c, &S.FDrag, fabs(c.ax), 2, 1);
    }
    if (!c.acc) return;
    if (c.dT > 2 && !P.Adapt.VehicleLimits && d->Learn.Gear == P.Knowl.Learn.G2GearNo) {
        // The approach ramp uses the stored second-gear acceleration as its size and the engine
        // speed for its direction: at or above the middle grid point it slows down, below it
        // speeds up.
        double a = P.Knowl.Learn.axAccG2;
        if (c.n >= nG(c, 4)) a = -a;
        phase(c, LPhaseG2nEng05);
        setRamp(d, c.t + 1000, a, 12, 0);
        P.DecShift.nEngine.Limits.Max[g2(c)] = 9999999;
        P.DecShift.UseBrakePark = 0;
        return;
    }
    // Rolling counts as settled after 10 s if the engine is within 10% of idle, or at once if it
    // drops more than 20% below. For an idle speed of 80 the two bounds are 88 and 64.
    if ((c.dT > 10 && c.n < 1.1 * n0) || c.n < 0.8 * n0) {
        KL.vIdle = c.v;
        QORDrv_TPInit(&S.FnEngine, c.n);
        QORDrv_TPInit(&S.FAx, 0);
        if (P.Adapt.VehicleLimits) d->LearnLat.StepAmp = 0.17453292; // the yaw-time step: 10 deg
        P.DecShift.UseBrakePark = 0;
        if (verbose(c)) {
            QORDrv_ThrowEx(10, "LearnProc (t=%f): QORDrv_LPhase_IdleFin Learn.vIdle=%f[km/h]\n", c.t,
                           KL.vIdle * num::Ms2Kmh);
            QORDrv_ThrowEx(10, "LearnProc (t=%f): QORDrv_LPhase_IdleFin axLimitstat=%f axDragG1 = %f\n",
                           c.t, S.axLimitstat, KL.axDragG1);
        }
        phase(c, LPhaseIdlePrepBpfp);
    }
}

// Gas pedal free play: the gas rises slowly with the clutch pressed until the engine answers.
void gasFreePlay(Cx &c)
{
    // The gas rises for up to 10 s, from 0 to 0.5, and stops when the engine runs 10% above idle.
    // tMark2 is refreshed throughout the rise, so it ends up holding the moment from which the 0.5
    // s fade is timed.
    tQORDrv *d = c.d;
    auto &S = c.S;
    if (c.dT < 10 && c.n < 1.1 * c.P.DecShift.nEngineIdle) {
        d->Gas = S.GasMem = ramp(0, 0.5, c.dT, 10);
        S.tMark2 = c.t;
        return;
    }
    double tau = c.t - S.tMark2;
    if (tau < 0.5) {
        d->Gas = ramp(S.GasMem, 0, tau, 0.5);
        // Makes dT about 99 s in the next cycle, which keeps the rising branch closed. Without it
        // the engine speed would fall below the threshold during the fade and the pedal would
        // start to rise again. The brake measurement uses the same means.
        d->Learn.tPhaseStart = c.t - 99;
        return;
    }
    // The pedal position at the first response lies beyond the true free play, so 0.05 is taken
    // off and 90% of the rest kept. A response at 0.25 gives 0.18, and the controller gets a tenth
    // of it, 0.018. A response at 0.06 gives 0.009, which is below 0.01 and counts as none.
    double p = 0.9 * (S.GasMem - 0.05);
    if (p <= 0.01) p = 0;
    c.L.ThrottlePfP = 0.1 * p;
    c.P.Knowl.Long.ThrottlePfP = p;
    c.L.ControlMode = LongCtrlProfile;
    S.GasMem = d->Gas;
    resetFilters(S, 0, 0, -99);
    phase(c, LPhaseIdleStand);
}

// Finds a gas position at which the vehicle rolls without gaining speed, so that the brake check
// has a steady background. The gas goes to 0.25, is held until 10 s have passed or 1.5 times the
// idle rolling speed is reached, and is then faded until the acceleration is no more than 0.1.
void prepBrakeFreePlay(Cx &c)
{
    tQORDrv *d = c.d;
    auto &S = c.S;
    const double vI = c.P.Knowl.Long.vIdle;
    if (c.dT < 1) {
        d->Brake = 0;
        S.tMark2 = c.t;
        d->Gas = S.GasMem = ramp(0, 0.25, c.dT, 1);
        return;
    }
    if (c.dT < 10 && c.v < 1.5 * vI) {
        d->Brake = 0;
        d->Gas = S.GasMem;
        S.tMark2 = c.t;
        return;
    }
    double tau = c.t - S.tMark2;
    if (tau < 10 && c.ax > 0.1) {
        d->Brake = 0;
        S.tMark3 = c.t;
        d->Gas = ramp(S.GasMem, 0, tau, 10);
        d->Learn.tPhaseStart = c.t - 99;
        return;
    }
    // tMark3 was renewed on each step of the fade, so this counts the time since the fade ended.
    // Until 2 s have passed the other branch keeps the gas found and sets tMark2 far back, so that
    // the fade does not resume if the acceleration rises above 0.1 again.
    if (c.t - S.tMark3 >= 2) {
        phase(c, LPhaseIdleCheckBpfp);
        c.P.Knowl.Long.BrakePfP = 0;
        c.L.BrakePfP = 0;
    } else {
        d->Brake = 0;
        S.GasMem = d->Gas;
        S.tMark2 = c.t - 99;
    }
}

// Brake pedal free play: the brake rises slowly until the vehicle decelerates beyond the noise.
void brakeFreePlay(Cx &c)
{
    tQORDrv *d = c.d;
    auto &S = c.S;
    tQORDrvParam &P = c.P;
    // The brake counts as biting when the deceleration exceeds the noise band by 0.1: a band of
    // 0.065 gives a limit of -0.165. The gas stays at the position found before, so a change in
    // acceleration can be put down to the brake.
    if (c.dT < 10 && c.ax > -(S.axLimitstat + 0.1)) {
        d->Brake = S.BrakeMem = ramp(0, 0.5, c.dT, 10);
        d->Gas = S.GasMem;
        S.tMark2 = c.t;
        return;
    }
    double tau = c.t - S.tMark2;
    if (tau < 0.5) {
        d->Gas = ramp(S.GasMem, 0, tau, 0.5);
        d->Brake = ramp(S.BrakeMem, 0, tau, 0.5);
        d->Learn.tPhaseStart = c.t - 99;
        return;
    }
    double p = 0.9 * (S.BrakeMem - 0.05);
    if (p <= 0.01) p = 0;
    c.L.BrakePfP = 0.1 * p;
    P.Knowl.Long.BrakePfP = p;
    c.L.ControlMode = LongCtrlProfile;
    S.BrakeMem = d->Brake;
    S.tMark2 = c.t - 99;
    // Without gear shifting no gear lever supplies the gear in use, so it is set here to the gear
    // in which the pedal steps are made.
    if (c.ns && !P.Adapt.VehicleLimits) {
        resetFilters(S, 0, 0, 0);
        d->Learn.Gear = P.Knowl.Learn.G2GearNo;
    } else if (!c.ns) {
        resetFilters(S, 0, 0, -99);
    }
    if (!P.Adapt.VehicleLimits) {
        double a = P.Knowl.Learn.axAccG2;
        if (c.ns && c.n >= nG(c, 4)) a = -a;
        phase(c, LPhaseG2nEng05);
        setRamp(d, c.t + 1000, a, 12, 0);
    } else {
        phase(c, LPhaseVmaxInit);
    }
}

// ---- maximum-velocity phases ----

void vmaxInit(Cx &c)
{
    // Brings the vehicle down to 1.5 times its idle rolling speed, fades the brake out and clears
    // what the full-throttle runs collect. tMark2 follows the clock while the speed is still too
    // high, so the 0.5 s fade begins when the speed has dropped.
    tQORDrv *d = c.d;
    auto &S = c.S;
    auto &W = d->Learn;
    tQORDrvParam &P = c.P;
    tQORDrvLong &L = c.L;
    const double vI = 1.5 * P.Knowl.Long.vIdle;
    d->Gas = 0;
    if (c.v > vI) {
        S.tMark2 = c.t;
        if (c.dT < 1) d->Brake = S.BrakeMem = ramp(0, 0.1, c.dT, 1);
        else d->Brake = S.BrakeMem;
        return;
    }
    double tau = c.t - S.tMark2;
    if (tau < 0.5) {
        d->Brake = ramp(S.BrakeMem, 0, tau, 0.5);
        return;
    }
    if (!c.ns) {
        L.ControlMode = LongCtrlProfile;
        S.BrakeMem = d->Brake;
        resetFilters(S, 0, 0, -99);
    } else {
        resetFilters(S, c.n, 0, 0);
        P.DecShift.nEngineIdle = P.Knowl.Learn.nEngineIdle;
    }
    phase(c, LPhaseVmax);
    // These start low because vmax moves them upwards from here. A maximum left over from an
    // earlier run would hide a lower one measured now.
    P.Knowl.Long.vMax = 0;
    P.Knowl.Long.nEngineMax = c.n;
    const int N = learnGears(c);
    auto &KL = P.Knowl.Learn;
    auto &E = P.Info.Engine;
    for (int g = 1; g <= N; g++) {
        KL.vnEng05[g] = KL.axAccMax[g] = 0;
        E.PwrMax.Pwr[g] = E.TrqMax.Trq[g] = 0;
        W.nmax[g] = W.nmin[g] = 0;
        P.Info.ayMax.StWhlA[g] = 0;
    }
    for (int g = 1; g <= N + 1; g++) KL.ayMax[g] = 0;
    W.AeroKind = AeroAccel;
    qorDrv_AeroClassesRestart(d, true);
    // axAccG2 and SlipGainSum serve as running sums during the full-throttle run, with nSamples as
    // their count. They become means in meanAccG2, and until then no code may read them as such.
    KL.axAccG2 = 0;
    S.SlipGainSum = 0;
    S.nSamples = 0;
    for (double &x : S.SlipMax) x = 0;
    S.CogSum = 0.5;
    S.CogCount = 0;
}

// The mean full-throttle acceleration of the second gear, weighted by the traction it kept.
void meanAccG2(Cx &c)
{
    // Turns the sums into means in place, so it must run once per set of samples; a second call
    // would divide again. Without samples it assumes 3.0 and full traction. The traction share
    // then lowers the result by a quarter of what is missing: a mean of 4.0 with a gain of 0.6
    // gives 4.0 * 0.9 = 3.6.
    auto &S = c.S;
    auto &KL = c.P.Knowl.Learn;
    if (S.nSamples < 1) {
        KL.axAccG2 = 3.0;
        S.SlipGainSum = 1.0;
    } else {
        KL.axAccG2 /= S.nSamples;
        S.SlipGainSum /= S.nSamples;
    }
    KL.axAccG2 *= 0.25 * S.SlipGainSum + 0.75;
}

// Centre-of-gravity height and driveline kind after the full-throttle runs.
void vehicleFromSlips(Cx &c)
{
    auto &S = c.S;
    auto &V = c.P.Knowl.Vhcl;
    // Wheels marked -99 were nearly off the ground during the run. They are set to 0 before the
    // averages are formed, since one such marker would pull its axle far below the 0.001 limit
    // whatever the other wheel showed.
    for (double &x : S.SlipMax)
        if (x <= -1) x = 0;
    // the power train's largest slip per wheel under full throttle: what the learning reports
    for (int i = 0; i < 4; i++) c.P.Info.PTSlipMax[i] = S.SlipMax[i];
    double front = (S.SlipMax[0] + S.SlipMax[1]) / 2, rear = (S.SlipMax[2] + S.SlipMax[3]) / 2;
    V.DrivelineKind = drivelineKind(front, rear);
    // the accumulator starts at 0.5 as the height of a vehicle without samples: the learned
    // height is the mean of the samples themselves
    if (S.CogCount > 0) V.hCOG = (S.CogSum - 0.5) / S.CogCount;
    if (verbose(c))
        QORDrv_ThrowEx(10, "LearnProc (t=%f): QORDrv_LPhase_VMAX_RT: slip_VA = %f slip_HA = %f "
                           "DrivelineKind = %d h_COG = %f\n",
                       c.t, front, rear, V.DrivelineKind, V.hCOG);
}

// One sample of the height of the centre of gravity from the load transfer under acceleration.
void cogSample(Cx &c)
{
    // Solves the moment balance for the height: the surplus of the rear axle's moment over the
    // front's, divided by mass times acceleration. With 7900 N on the rear, 6900 N on the front,
    // both lengths 1.5 m, 1500 kg and 2 m/s², it is 1500 / 3000 = 0.5 m.
    const tQORDrvDr &in = c.d->Dr;
    const auto &V = c.P.Knowl.Vhcl;
    if (V.Mass <= 0 || c.ax == 0) return;
    c.S.CogSum += ((in.FzC[2] + in.FzC[3]) * V.LenRear - (in.FzC[0] + in.FzC[1]) * V.LenFront) /
                  (V.Mass * c.ax);
    c.S.CogCount++;
}

// A limit of 0 or less means that no limit speed is set.
bool overLimitSpeed(const Cx &c)
{
    return c.P.Adapt.LimitSpeed > 0 && c.v > c.P.Adapt.LimitSpeed;
}

// Holds full throttle in the present gear until the filtered acceleration sinks into the noise
// band or the limit speed is passed, but for at least 2 s. Lower gears go on to vmaxRelease and
// come back through vmaxShift; the top gear goes on to the braking run. Records are kept on
// accepted steps alone, so a repeated step does not count a sample twice.
void vmax(Cx &c)
{
    tQORDrv *d = c.d;
    auto &S = c.S;
    auto &W = d->Learn;
    tQORDrvParam &P = c.P;
    auto &KL = P.Knowl.Learn;
    auto &KLo = P.Knowl.Long;
    const tQORDrvDr &in = d->Dr;
    d->Gas = c.dT < 0.1 ? ramp(0, 1, c.dT, 0.1) : 1;
    if (c.dT <= 0.5) return;
    // the acceleration limits on every evaluation, a repeat's from where its step began; the
    // rest on a step's first
    if (qorDrv_FlagGet(&W.AeroState) == WorkIdle) LearnAeroIdent(&d->Dr);
    if (!c.acc) return;
    const int g = gearIx(c), N = learnGears(c), G2 = g2(c);
    if (g == 1 && c.n > KLo.nEngineMax) {
        KLo.nEngineMax = filt(c, &S.FnEngine, c.n, 0.1, 0.05);
        regrid(d);
        for (int k = 1; k < G2; k++) S.nEng05[k] = nG(c, 4);
    }
    qorDrv_LearnPowerSample(d, g, c.n, c.ax);
    // Samples for the mean acceleration come from the band between grid points 6 and 7.
    // Acceleration, traction gain and count have to be added together, as meanAccG2 divides both
    // sums by the same count.
    if (g == G2 && nG(c, 6) < c.n && c.n < nG(c, 7)) {
        KL.axAccG2 += c.ax;
        S.SlipGainSum += W.GasGain;
        S.nSamples++;
    }
    // The top gear never passes through vmaxRelease, where the other gears get their middle speed.
    // Here the pair is overwritten until the engine passes grid point 4, which leaves the last
    // values below it.
    if (g == N && c.n < nG(c, 4)) {
        KL.vnEng05[g] = c.v;
        S.nEng05[g] = c.n;
    }
    KLo.vMax = std::max(KLo.vMax, c.v);
    if (c.ax > KL.axAccMax[g]) {
        KL.axAccMax[g] = c.ax;
        // Slip and height are sampled where the acceleration is strong enough to show them: in the
        // lower half of the gears, above 1 m/s², at a new maximum. With six gears that means gears
        // 1 to 3.
        if (g <= N / 2 && c.ax > 1) {
            for (int i = 0; i < 4; i++) {
                if (S.SlipMax[i] <= -1) continue;
                S.SlipMax[i] = std::max(S.SlipMax[i], in.Slip[i]);
                // A wheel carrying less than 10 N spins without telling anything about the
                // driveline. The marker -99 also shuts it out of all later samples of this run,
                // through the test at the top of the loop.
                if (in.FzC[i] < 10) S.SlipMax[i] = -99;
            }
            cogSample(c);
        }
    }
    double axf = filt(c, &S.FAx, c.ax, 0.5, 0.25);
    if (!((overLimitSpeed(c) || axf < S.axLimitstat) && c.dT > 2)) return;
    S.GearEntry = -1;
    S.tMark2 = c.t;
    S.GasMem = d->Gas;
    if (g == G2) {
        // If the gear ran out of acceleration before grid point 6, the point is moved down to
        // where it was passed: with point 2 at 200 and the engine at 400 it becomes 380.
        // vmaxRelease takes the three-quarter speed only above that point and would otherwise
        // record none.
        if (c.n < nG(c, 6)) W.nGrid[5] = nG(c, 2) + 0.9 * (c.n - nG(c, 2));
        meanAccG2(c);
    }
    if (g < N) {
        phase(c, LPhaseVmaxRT);
    } else {
        phase(c, LPhaseVmaxBrake);
        KL.axBravG2nEng05 = -9999;
        vehicleFromSlips(c);
        qorDrv_LearnAeroStart(d);
    }
    QORDrv_nEngineMinMaxSet(&d->Dr, -1);
}

// Ends a full-throttle run below the top gear: the throttle closes in 0.1 s, a light brake brings
// the engine down to grid point 3, and the brake fades before the shift. On the way down it
// records the gear's middle speed and the three-quarter speed, and it may move the second and
// third reference gears up.
void vmaxRelease(Cx &c)
{
    tQORDrv *d = c.d;
    auto &S = c.S;
    auto &W = d->Learn;
    tQORDrvParam &P = c.P;
    auto &KL = P.Knowl.Learn;
    const int g = gearIx(c), N = learnGears(c), G2 = g2(c);
    const double vI = P.Knowl.Long.vIdle;
    // Speed in multiples of the idle rolling speed. The minimum matters when that speed is below 1
    // m/s: at 9 m/s an idle rolling speed of 3 gives 3, while 0.5 gives 9 instead of 18.
    const double vr = vI > 0 ? std::min(c.v, c.v / vI) : c.v;
    if (c.dT < 0.1) {
        d->Gas = ramp(S.GasMem, 0, c.dT, 0.1);
        d->Brake = S.BrakeMem = S.BrakeMem2 = ramp(0, 0.25, c.dT, 0.1);
        S.tMark2 = c.t;
    } else if (c.n > nG(c, 3) && vr > 2) {
        d->Gas = 0;
        d->Brake = S.BrakeMem2 = S.BrakeMem;
        S.tMark2 = c.t;
    } else {
        double tau = c.t - S.tMark2;
        if (tau < 0.5) {
            d->Gas = 0;
            d->Brake = S.BrakeMem = ramp(S.BrakeMem2, 0, tau, 0.5);
            // Near the idle rolling speed the brake must go faster to keep the vehicle from
            // stalling. Moving the mark back makes the fade's clock run ahead: at vr = 1 it gains
            // 3 dt on top of the normal dt, so the fade runs four times as fast.
            if (vr < 2) S.tMark2 -= (4 - vr) * c.dt;
        } else {
            S.BrakeMem = d->Gas = d->Brake = 0;
            if (g == G2) {
                // In a fixed gear the road speed is proportional to the engine speed, so the
                // quarter speed follows from the three-quarter speed. With 20 m/s at point 6 = 400
                // and point 2 = 200 it is 10 m/s.
                KL.vG2nEng025 = KL.vG2nEng075 * nG(c, 2) / nG(c, 6);
                // If the quarter speed is below 30 km/h the next gear takes over the role of the
                // second gear. The condition g < N - 1 leaves room for a third reference gear
                // above it: g + 2 is then at most N.
                if (g < N - 1 && KL.vG2nEng025 < 30 / num::Ms2Kmh) {
                    // the next gear's mean starts afresh: its count and traction gains too, or
                    // the samples of this gear would divide the next one's sum
                    KL.axAccG2 = 0;
                    S.nSamples = 0;
                    S.SlipGainSum = 0;
                    KL.G2GearNo = g + 1;
                    if (KL.G3GearNo <= g + 1) KL.G3GearNo = g + 2;
                    if (verbose(c))
                        QORDrv_ThrowEx(10, "LearnProc (t=%f): QORDrv_LPhase_VMAX_RT: G2GearNo = %d\n",
                                       c.t, KL.G2GearNo);
                }
            }
            if (P.nFGears > 6 && g == KL.G3GearNo && g < N && KL.vnEng05[g] > 0.9 * KL.vG2nEng075) {
                KL.G3GearNo = g + 1;
                if (verbose(c))
                    QORDrv_ThrowEx(10, "LearnProc (t=%f): QORDrv_LPhase_VMAX_RT: G3GearNo = %d\n", c.t,
                                   KL.G3GearNo);
            }
            // the upshift waits until the power map task has been taken over
            if (c.acc && qorDrv_FlagGet(&W.PwrMapState) == WorkIdle) phase(c, LPhaseVmaxCG);
            W.tPhaseStart = c.t;
            S.GearEntry = g;
            S.GasMem = d->Gas;
        }
    }
    if (g == G2 && c.n > nG(c, 6)) KL.vG2nEng075 = c.v;
    // Overwritten on each pass while the engine is above the middle, so the values just before it
    // falls through grid point 4 remain. The last gear but one also fills in the top gear, as a
    // starting value until vmax measures that gear itself.
    if (c.n > nG(c, 4)) {
        S.nEng05[g] = c.n;
        KL.vnEng05[g] = c.v;
        if (g == N - 1) {
            S.nEng05[N] = c.n;
            KL.vnEng05[N] = c.v;
        }
    }
    // The power map is started once, after the first-gear run, when the maximum engine speed and
    // the grid are known. PwrMapReorg keeps the later gears from starting it again.
    if (g == 1 && W.PwrMapReorg == 0) {
        W.PwrMapReorg = 1;
        if (verbose(c)) {
            QORDrv_ThrowEx(10, "LearnProc (t=%f): QORDrv_LPhase_VMAX_RT:  power map 1st gear -> "
                               "CH_MaxInd= %d  \n", c.t, W.CH_MaxInd);
            qorDrv_LogPowerMapRows(d, W.CH_MaxInd);
        }
        qorDrv_LearnPowerMapStart(d);
    }
}

// The upshift by the clock: clutch pressed by 0.2 s, gear changed after 0.25 s, clutch let in
// between 0.3 and 0.5 s, and 1 s more for the driveline to settle before full throttle returns.
void vmaxShift(Cx &c)
{
    tQORDrv *d = c.d;
    tQORDrvLong &L = c.L;
    if (c.dT < 0.2) {
        d->Clutch = ramp(0, 1, c.dT, 0.2);
        // Raises the target just once per shift, as target and gear differ from then on. Without
        // the test the target would climb by one in every cycle of the ramp.
        if (L.GearNoTrgt == L.GearNo) L.GearNoTrgt = L.GearNo + 1;
    } else if (c.dT < 0.3) {
        d->Clutch = 1;
        // The lever moves only after the clutch has been fully pressed for a moment.
        if (c.dT > 0.25) L.GearNo = L.GearNoTrgt;
    } else if (c.dT < 0.5) {
        d->Clutch = ramp(1, 0, c.dT - 0.3, 0.2);
    } else {
        d->Clutch = 0;
        if (c.dT >= 1.5 && c.acc) phase(c, LPhaseVmax);
    }
}

// Brakes hard from top speed with the clutch pressed, to measure the deceleration and supply the
// driving-resistance fit with data. It ends at a low speed and then picks the gear that suits that
// speed.
void vmaxBrake(Cx &c)
{
    tQORDrv *d = c.d;
    auto &S = c.S;
    tQORDrvParam &P = c.P;
    auto &KL = P.Knowl.Learn;
    const double beta = fabs(fabs(d->AS.DrivDirAng) - fabs(d->Dr.yaw));
    const double bmax = P.Knowl.Lat.LimitSideSlip;
    if (c.dT < 0.1) {
        if (!c.ns) d->Clutch = 0;
        d->Brake = 0;
        d->Gas = ramp(S.GasMem, 0, c.dT, 0.1);
    } else if (c.dT < 0.2) {
        d->Gas = 0;
        d->Brake = S.BrakeMem = ramp(0, 1, c.dT - 0.1, 0.1);
        if (!c.ns) d->Clutch = ramp(0, 1, c.dT - 0.1, 0.1);
    } else {
        d->Gas = 0;
        if (!c.ns) d->Clutch = 1;
        // The pedal takes the value left by the last accepted step, which is then scaled by 1 -
        // (beta - bmax) * dt. An excess of 0.1 with dt = 0.01 gives a factor of 0.999. Inside the
        // limit the factor is above 1, so the brake builds up again, but not beyond full.
        d->Brake = S.BrakeMem;
        // the brake eases off while the vehicle slips sideways beyond its limit
        if (c.acc) S.BrakeMem = std::min(1.0, (1 - (beta - bmax) * c.dt) * S.BrakeMem);
    }
    if (qorDrv_FlagGet(&d->Learn.AeroState) == WorkIdle) LearnAeroIdent(&d->Dr); // as in vmax
    if (!c.acc) return;
    const double vI = P.Knowl.Long.vIdle, vM = P.Knowl.Long.vMax;
    if (c.ns) {
        // the strongest deceleration between the quarter and three quarter speeds, or above
        // 100 km/h the weakest
        if (KL.vG2nEng025 < c.v && c.v < KL.vG2nEng075)
            KL.axBravG2nEng05 = std::max(KL.axBravG2nEng05, c.ax);
        else if (c.v > 100 / num::Ms2Kmh)
            KL.axBravG2nEng05 = std::min(KL.axBravG2nEng05, c.ax);
    } else if (c.v > KL.vnEng05[g2(c)]) {
        // Overwritten while the speed is above the gear's middle speed, so the deceleration of the
        // last accepted step before that speed remains.
        KL.axBravG2nEng05 = c.ax;
    }
    // Whichever bound is reached first ends the braking. With an idle rolling speed of 3 m/s and a
    // top speed of 60 m/s the bounds are 4.5, 5.6 and 9 m/s, so braking stops at 9.
    if (c.v < 1.5 * vI || c.v < 20 / num::Ms2Kmh || c.v < 0.15 * vM) {
        S.vBrakeEnd = c.v;
        // Looks for the lowest gear whose middle speed lies above the present speed: with 6, 11
        // and 17 m/s and a speed of 9 it is gear 2. If none qualifies, gear 1 is used, as it is
        // without gear shifting.
        int k = 1;
        if (!c.ns) {
            const int G = std::clamp(P.nFGears, 1, 32);
            while (k < G && !(KL.vnEng05[k] > c.v)) k++;
            if (!(KL.vnEng05[k] > c.v)) k = 1;
        }
        gearState(c, k, k);
        phase(c, LPhaseVmaxBrakeFin);
    }
}

// Releases the brake and gives a little gas with the clutch still pressed, until the vehicle's
// acceleration has died down or a quarter of the speed is lost. Only then does the controller take
// over and the fit of the data from the braking run start.
void vmaxBrakeFin(Cx &c)
{
    tQORDrv *d = c.d;
    auto &S = c.S;
    if (c.dT < 0.05) {
        d->Brake = ramp(S.BrakeMem, 0, c.dT, 0.05);
        d->Gas = ramp(0, 0.1, c.dT, 0.05);
    } else {
        d->Gas = 0.1;
        d->Brake = 0;
    }
    if (!c.ns) d->Clutch = 1;
    if (!c.acc) return;
    if ((c.dT > 0.1 && d->AS.aAbs < 2) || c.v < 0.75 * S.vBrakeEnd) {
        phase(c, LPhaseG2nEng05);
        auto &Li = d->Lite;
        setRamp(d, c.t + 1000, c.P.Knowl.Learn.axAccG2, Li.RampLong[2], Li.RampLong[3]);
        qorDrv_LearnAeroStart(d);
        QORDrv_LodyReInit(&d->Dr, d->Gas);
        c.P.Long.tStart = 0;
        if (c.ns) qorLearnNoShift::bands(c);
    }
}

// ---- pedal steps ----

void g2nEng05(Cx &c)
{
    // Drives at a constant acceleration towards the speed at which the pedal steps are made, then
    // sets the demand to 0 and waits for the vehicle to settle. At the end it stores the present
    // acceleration and gas as the reference for gasStep, or goes straight to the constant-speed
    // runs if the controller dynamics are not to be learned.
    tQORDrv *d = c.d;
    auto &S = c.S;
    auto &W = d->Learn;
    tQORDrvParam &P = c.P;
    auto &KL = P.Knowl.Learn;
    longEval(c);
    // A reference into the ramp array: setting it to 0 changes the demand the controller reads,
    // and also tells the later cycles that the target speed has been reached.
    double &a = d->Lite.RampLong[1];
    if (!c.ns && c.L.DecShiftStart == StartNone && fabs(a) > 1 && c.dT < 0.05) d->Clutch = 0;
    if (!c.acc) return;
    const int g = gearIx(c), G2 = g2(c);
    if (c.ns) {
        if ((a > 0.001 && c.v > KL.vG2nEng025) || (a < -0.001 && c.v < KL.vG2nEng025)) {
            a = 0;
            W.tPhaseStart = c.t;
        }
    } else {
        if ((g < G2 && c.v > KL.vG2nEng025) || (g > G2 && c.v < KL.vG2nEng075))
            QORDrv_nEngineMinMaxSet(&d->Dr, G2);
        if (g == G2 && a > 0.001 && c.v > KL.vnEng05[G2] && c.L.ShiftDir == 0) {
            a = 0;
            W.tPhaseStart = c.t;
            QORDrv_nEngineMinMaxSet(&d->Dr, G2);
        } else if (g == G2 && a < -0.001 && c.v < KL.vnEng05[G2] && c.L.ShiftDir == 0) {
            a = 0;
            W.tPhaseStart = c.t;
        }
    }
    // Computed afresh because the lines above may have just restarted the phase clock; c.dT would
    // still show the time of the approach and could end the wait at once.
    double dT = c.t - W.tPhaseStart;
    if (!(fabs(a) < 1e-6 && (dT > 20 || (dT > 15 && c.ax < 0.01)))) return;
    S.tMark2 = W.tLatStart = c.t;
    S.axExtreme = S.axRef = S.axPrevStep = c.ax;
    c.L.ControlMode = LongCtrlProfile;
    // -999 tells gasStep that the step has not yet been seen at rest. gasStep sets it to -99 while
    // it times the dead time, and larger values are measured rates.
    S.RateMax = -999;
    S.GasMem = d->Gas;
    S.tEngResp = 0.01;
    d->LearnLat.dtMax = -99; // the lateral procedure has seen no time step yet
    if (P.Adapt.ControllerDyn) {
        phase(c, LPhaseG2nEng05GPSp01);
        if (c.ns) S.dtMax = -99;
    } else {
        phase(c, LPhaseOLSVConstInit);
        holdSpeed(c, c.v);
    }
}

// Limit and reports of a response time measured in a pedal step; the time as it stands.
double responseLimit(Cx &c, double &dead, double resp, const char *name, const char *phaseName)
{
    // Caps a response time at 0.25 s beyond the dead time and reports it. A dead time of 0.12 with
    // a response of 0.5 gives 0.37. A dead time below 0.05 counts as none and is zeroed in the
    // caller's own variable, as it comes in by reference.
    tQORDrv *d = c.d;
    double lim = dead < 0.05 ? 0.25 : dead + 0.25;
    if (dead < 0.05) dead = 0;
    char fnLine[128];
    snprintf(fnLine, sizeof fnLine, "%s, Phase: %s", c.fn, phaseName);
    if (resp >= lim) {
        QORDrv_ThrowEx(200, "Learnprocedure: problems with identification of Knowl.LongDyn.%s (2)",
                       name);
        QORDrv_ThrowEx(10, "value = %.3fs seems to be too big, typically it's smaller than %.3fs",
                       resp, lim);
        QORDrv_ThrowEx(10, "value will be set to %.3fs, please check the vehicle long. acceleration "
                           "at time %fs", lim, c.t);
        QORDRV_FN(fnLine);
        qorDrv_SetErr(d, 200);
        resp = lim;
    }
    // A step size above 0.011 s is too coarse for times this short. It is reported, but the
    // measured value is returned unchanged.
    if (c.S.dtMax > 0.011) {
        QORDrv_ThrowEx(200, "Learnprocedure: problems with identification of Knowl.LongDyn.%s", name);
        if (c.ns) {
            QORDrv_ThrowEx(10, "solver step size was bigger (%.3fs) than 0.011s, should be limited "
                               "to 0.01s.", c.S.dtMax);
            QORDrv_ThrowEx(10, "Function: I%s", fnLine);
        } else {
            QORDrv_ThrowEx(10, "solver step size was bigger (%fs) than 0.011s, should be limited to "
                               "0.01s.", c.S.dtMax);
            QORDRV_FN(fnLine);
        }
        qorDrv_SetErr(d, 200);
    }
    return resp;
}

// The response of the acceleration to a pedal step: dead time while it stays within the band,
// then the time of the fastest change.
void gasStep(Cx &c)
{
    // Adds up to 0.2 of gas within 0.025 s and watches the acceleration for 2 s. The time it stays
    // within 0.025 of the reference is the dead time; after that the moment of the steepest mean
    // rise becomes the response time.
    tQORDrv *d = c.d;
    auto &S = c.S;
    tQORDrvParam &P = c.P;
    auto &K = P.Knowl.Long;
    if (c.dT < 0.025) {
        d->Gas = S.GasStep = std::min(1.0, S.GasMem + 0.2 * (1 - cos(M_PI * c.dT / 0.025)) / 2);
    } else {
        d->Gas = S.GasStep;
        // After the step the gas decays by 10% per second. It starts from GasStepAcc, the value
        // saved at the start of the last accepted cycle, so repeating a step does not make it
        // decay twice.
        S.GasStep = (1 - 0.1 * c.dt) * S.GasStepAcc;
    }
    if (!c.ns) d->Clutch = 0;
    if (!c.acc) return;
    S.dtMax = std::max(S.dtMax, c.dt);
    const double tau = c.t - S.tMark2;
    // Compares the mean slope from the resting acceleration to now and keeps the time of the
    // largest. From 0.1, reaching 1.3 after 0.2 s gives 6, and 1.6 after 0.3 s gives about 5, so
    // the response time is 0.2 s. Values up to twice the reference still count as rest and move
    // the base.
    auto respond = [&] {
        if (tau <= 0.01 || fabs(c.ax) <= 2 * fabs(S.axRef)) {
            S.axPrevStep = c.ax;
        } else {
            double r = fabs(S.axPrevStep - c.ax) / tau;
            if (r > S.RateMax) {
                S.RateMax = r;
                S.tEngResp = tau;
            }
        }
    };
    if (fabs(c.ax - S.axRef) >= 0.025) {
        respond();
    } else if (S.RateMax == -999) {
        K.tPreEngDead = c.dT;
        S.axPrevStep = c.ax;
        S.RateMax = -99;
        S.tMark2 = c.t;
    } else if (S.RateMax == -99) {
        K.tPreEngDead = c.dT;
    } else {
        respond();
    }
    S.axExtreme = std::max(S.axExtreme, c.ax);
    if (c.dT <= 2) return;
    S.tEngResp = responseLimit(c, K.tPreEngDead, S.tEngResp, "tPreEngDyn",
                               "QORDrv_LPhase_G2nEng05_GPSp01");
    K.tPreEngDyn = c.L.tPreEngDyn = S.tEngResp;
    phase(c, LPhaseG2nEng05GPS0);
    S.dtMax = -99;
    // The first guess for the preview times comes from the vehicle's mass, with the braking one at
    // three quarters of the other. previewTimes then tests them on speed profiles.
    K.tPreviewAcc = c.L.tPreviewAcc = QORDrv_Init_tPreview(P.Knowl.Vhcl.Mass, 1.5);
    K.tPreviewBra = c.L.tPreviewBra = 0.75 * K.tPreviewAcc;
    if (verbose(c)) {
        QORDrv_ThrowEx(10, "LearnProc (t=%f): QORDrv_LPhase_G2nEng05_GPS0\n", c.t);
        QORDrv_ThrowEx(10, "QORDrv_LPhase_G2nEng05_GPS0 (t=%f): tPreviewAcc=%f tPreviewBra=%f \n", c.t,
                       K.tPreviewAcc, K.tPreviewBra);
    }
}

// Takes the gas off again and, with gear shifting, presses the clutch, so that the engine does not
// disturb the brake step. After 2 s the present acceleration becomes the new reference.
void gasStepOff(Cx &c)
{
    tQORDrv *d = c.d;
    auto &S = c.S;
    if (c.ns) {
        d->Gas = ramp(S.GasMem, 0, c.dT, 0.025);
    } else {
        d->Gas = ramp(S.GasStep, 0, c.dT, 0.1);
        d->Clutch = c.dT < 0.1 ? 0 : ramp(0, 1, c.dT - 0.1, 0.5);
    }
    if (!c.acc || c.dT <= 2) return;
    phase(c, LPhaseG2nEng05BPKp01);
    S.tMark2 = c.t;
    S.RateMax = -99;
    S.axExtreme = S.axRef = S.axPrevStep = c.ax;
    S.tBraResp = 0.01;
}

// The counterpart of gasStep for a brake step of 0.1. Here tMark2 moves along with each step
// inside the band, so tau counts from the moment the acceleration left it, while the response time
// itself is measured from the start of the step.
void brakeStep(Cx &c)
{
    tQORDrv *d = c.d;
    auto &S = c.S;
    auto &K = c.P.Knowl.Long;
    d->Gas = 0;
    if (!c.ns) d->Clutch = 1;
    if (c.dT < 0.025) {
        d->Brake = S.BrakeStep = ramp(0, 0.1, c.dT, 0.025);
    } else {
        d->Brake = S.BrakeStep;
        S.BrakeStep = (1 - 0.1 * c.dt) * S.BrakeStepAcc;
    }
    if (!c.acc) return;
    S.dtMax = std::max(S.dtMax, c.dt);
    double tau = c.t - S.tMark2;
    if (fabs(c.ax - S.axRef) >= 0.05) {
        if (tau <= 0.01 || fabs(c.ax) <= 2 * fabs(S.axRef)) {
            S.axPrevStep = c.ax;
        } else {
            double r = fabs(S.axPrevStep - c.ax) / tau;
            if (r > S.RateMax) {
                S.RateMax = r;
                S.tBraResp = c.dT;
            }
        }
    } else {
        S.tMark2 = c.t;
        tau = 0;
        K.tPreBraDead = c.dT;
        S.axPrevStep = c.ax;
    }
    S.axExtreme = std::min(S.axExtreme, c.ax);
    // Ends once the acceleration has been outside the band for more than 0.5 s without a break; a
    // return into the band starts the count again.
    if (tau <= 0.5) return;
    S.tBraResp = responseLimit(c, K.tPreBraDead, S.tBraResp, "tPreBraDyn",
                               "QORDrv_LPhase_G2nEng05_BPKp01");
    K.tPreBraDyn = c.L.tPreBraDyn = S.tBraResp;
    phase(c, LPhaseG2nEng05BPKm01);
    S.dtMax = -99;
}

// Preview-time test profile: hold v0 for d seconds, change by dv over the transition, hold.
void previewProfile(Cx &c, double v0, double dv, double T, double dev)
{
    // The speed is held for twice the sum of both preview times and the last deviation, and for at
    // least 2 s. Times of 0.6 and 0.45 with a deviation of 0.15 give 2.4 s, which is 48 m at 20
    // m/s. Deviations are judged in the second half of the transition, from the middle of s0 and
    // s1 up to s1.
    auto &S = c.S;
    double L = c.L.tPreviewAcc + c.L.tPreviewBra + fabs(dev);
    double dd = L >= 1 ? 2 * L : 2;
    double s0 = c.s + v0 * dd, s1 = s0 + T * v0, s2 = s1 + (v0 + dv) * dd;
    S.sDevCheckStop = s1;
    S.sDevCheckStart_Max = s0 + 0.5 * (s1 - s0);
    startProfile(c, AnaFSpline, v0, dv, s0, s1, s2);
}

// Goes back from the brake step to steady driving, and after 5 s has the first test profile
// planned. When that profile is ready, a later cycle resets the counters and deviations and enters
// the preview loop.
void brakeStepOff(Cx &c)
{
    tQORDrv *d = c.d;
    auto &S = c.S;
    tQORDrvLong &L = c.L;
    auto &KL = c.P.Knowl.Learn;
    if (c.ns) {
        d->Gas = ramp(0, S.GasMem, c.dT, 0.1);
        d->Brake = ramp(S.BrakeStep, 0, c.dT, 0.1);
    } else {
        d->Brake = ramp(S.BrakeStep, 0, c.dT, 0.5);
        d->Clutch = ramp(1, 0, c.dT, 2.5);
        d->Gas = ramp(0, S.GasMem, c.dT, 2.5);
    }
    if (!c.acc) return;
    if (takeProfile(c)) {
        S.nQuiet = S.CorrFlag = 0;
        // The controller receives the two response times as the smaller one, their difference and
        // a sign: 0.3 for the engine and 0.2 for the brake give 0.2, 0.1 and 1.
        L.tPreEBDynMin = std::min(S.tEngResp, S.tBraResp);
        L.tPreEBDynRange = fabs(S.tEngResp - S.tBraResp);
        L.tPreEBDynSign = S.tEngResp - S.tBraResp >= 0 ? 1 : -1;
        QORDrv_LodyReInit(&d->Dr, S.GasMem);
        QORDrv_TPInit(&S.FnEngine, 0);
        QORDrv_TPInit(&S.FnEngAcc, 0);
        S.nIter = 0;
        phase(c, LPhaseTPreviewAcc);
        S.DevVelAccMax = S.DevVelBraMax = 0;
        S.DevVelAccMaxLast = S.DevVelBraMaxLast = 9999;
        L.tPreCorrScale[0] = L.tPreCorrScale[1] = 1;
        for (int k = 0; k < 2; k++) {
            S.PreDir[k] = 0;
            S.PreLastDev[k] = S.PreTarget[k] = 0;
        }
        return;
    }
    if (qorDrv_FlagGet(&S.ProfileTask) != WorkIdle || c.dT <= 5) return;
    const double v0 = c.v, dv = KL.vG2nEng075 - c.v;
    const double aG2 = KL.axAccG2 != 0 ? KL.axAccG2 : 1;
    if (c.ns) {
        double ds = (dv * (M_PI / 0.75) / aG2) * c.v;
        double dd = L.tPreviewAcc >= 1 ? 2 * L.tPreviewAcc : 2;
        double s0 = c.s + v0 * dd, s1 = s0 + ds, s2 = s1 + (v0 + dv) * dd;
        S.sDevCheckStop = s1;
        startProfile(c, AnaFSpline, v0, dv, s0, s1, s2);
    } else {
        // the first profile leaves the start of the deviation window where it was
        double keep = S.sDevCheckStart_Max;
        previewProfile(c, v0, dv, dv * (M_PI / 0.66) / aG2, S.DevVelAccMax);
        S.sDevCheckStart_Max = keep;
    }
}

// ---- preview times ----

void previewTimes(Cx &c, bool accel)
{
    // Alternates accelerating and braking profiles to judge the preview times. While one profile
    // is being driven to its end the deviation is collected; at the end the opposite profile is
    // planned, and taking it over closes the books and changes the phase. The controller keeps
    // driving while the plan is made.
    tQORDrv *d = c.d;
    auto &S = c.S;
    tQORDrvLong &L = c.L;
    tQORDrvParam &P = c.P;
    auto &KL = P.Knowl.Learn;
    longEval(c);
    if (!c.acc) return;
    auto &W = d->Learn;
    if (d->AnaF.EndReached == 1) {
        d->AnaF.EndReached = 0;
        W.LPhaseStep = LStepProfileEnd;
    }
    if (qorDrv_FlagGet(&S.ProfileTask) == WorkIdle && W.LPhaseStep == LStepProfileEnd) {
        const double v0 = profileSpeed(c);
        double dv, T;
        if (accel) {
            // braking profile to the quarter speed of the second gear
            const double b = KL.axBravG2nEng05 != 0 ? KL.axBravG2nEng05 : -1;
            const double vMin = c.ns ? 20 / num::Ms2Kmh : 30 / num::Ms2Kmh;
            dv = KL.vG2nEng025 - v0;
            T = fabs(dv * (M_PI / 1.32) / b);
            // A transition shorter than twice the preview time would not test it, so the speed
            // change is enlarged instead. With a preview time of 0.9 s and b = -8 the change
            // becomes 1.8 / 2.38 * -8, about -6 m/s. A target that is then too slow is raised to
            // the minimum speed, and T is worked out again.
            if (T < 2 * L.tPreviewBra) {
                dv = (2 * L.tPreviewBra / (M_PI / 1.32)) * b;
                if (v0 + dv < vMin) {
                    char text[128];
                    snprintf(text, sizeof text, "Problems with generating speed profile. Destination "
                             "speed is too small (%.1f km/h) -> set to %d km/h", (v0 + dv) * num::Ms2Kmh,
                             c.ns ? 20 : 30);
                    char fn[96];
                    snprintf(fn, sizeof fn, "%s, case QORDrv_LPhase_tPreviewAcc", c.fn);
                    warn(d, 200, fn, text);
                    dv = vMin - v0;
                }
                T = fabs(dv * (M_PI / 1.32) / b);
            }
        } else {
            const double a = KL.axAccG2 != 0 ? KL.axAccG2 : 1, vTop = 0.8 * P.Knowl.Long.vMax;
            dv = KL.vG2nEng075 - v0;
            T = dv * (M_PI / 0.66) / a;
            if (T < 2 * L.tPreviewAcc) {
                dv = (2 * L.tPreviewAcc / (M_PI / 0.66)) * a;
                if (v0 + dv > vTop) {
                    char text[160];
                    snprintf(text, sizeof text, "Problems with generating speed profile. Destination "
                             "speed is too big (%.1f km/h) -> set to 80%% max. speed (%.1f km/h)",
                             (v0 + dv) * num::Ms2Kmh, vTop * num::Ms2Kmh);
                    char fn[96];
                    snprintf(fn, sizeof fn, "%s, case QORDrv_LPhase_tPreviewBra", c.fn);
                    warn(d, 200, fn, text);
                    dv = vTop - v0;
                }
                T = dv * (M_PI / 0.66) / a;
            }
        }
        if (verbose(c)) {
            if (accel)
                QORDrv_ThrowEx(10, "QORDrv_LPhase_tPreviewAcc (t=%f): DevVelAccMax=%f DevVelAccMaxLast=%f "
                                   "sDevCheckStart_Max=%f sDevCheckStop=%f \n",
                               c.t, S.DevVelAccMax, S.DevVelAccMaxLast, S.sDevCheckStart_Max,
                               S.sDevCheckStop);
            else
                QORDrv_ThrowEx(10, "QORDrv_LPhase_tPreviewBra (t=%f): DevVelBraMax=%f DevVelBraMaxLast=%f "
                                   "sDevCheckStart_Max=%f sDevCheckStop=%f \n",
                               c.t, S.DevVelBraMax, S.DevVelBraMaxLast, S.sDevCheckStart_Max,
                               S.sDevCheckStop);
        }
        previewProfile(c, v0, dv, T, accel ? S.DevVelBraMax : S.DevVelAccMax);
    }
    // Deviations of one sign count in each phase: negative ones while accelerating, positive ones
    // while braking. The maximum starts from 0, so a deviation the other way leaves it alone.
    if ((qorDrv_FlagGet(&S.ProfileTask) != WorkIdle || W.LPhaseStep != LStepProfileEnd) &&
        c.s > S.sDevCheckStart_Max && c.s < S.sDevCheckStop) {
        if (accel) S.DevVelAccMax = std::max(S.DevVelAccMax, -L.dv);
        else S.DevVelBraMax = std::max(S.DevVelBraMax, L.dv);
    }
    if (!takeProfile(c)) return;
    resetFilters(S, 0, 0, 0);
    double &mx = accel ? S.DevVelAccMax : S.DevVelBraMax;
    double &last = accel ? S.DevVelAccMaxLast : S.DevVelBraMaxLast;
    if (c.ns && !accel) last = mx;
    else if (S.nIter > 1) last = std::min(last, mx);
    mx = 0;
    if (c.ns && !accel) d->Learn.SteerBack = SteerBackStart;
    W.LPhaseStep = LStepDriving;
    W.tPhaseStart = c.t;
    int &count = accel ? S.nCorrAcc : S.nCorrBra;
    // A profile driven without a correction counts as quiet. After a correction it still counts if
    // the correction counter is at 0; a counter beyond 1 either way throws away the quiet profiles
    // so far, and exactly 1 leaves the count as it is.
    if (S.CorrFlag == 0) {
        S.nQuiet++;
    } else {
        S.CorrFlag = 0;
        if (count == 0) S.nQuiet++;
        else if (abs(count) > 1) S.nQuiet = count = 0;
    }
    if (accel) {
        phase(c, LPhaseTPreviewBra);
        return;
    }
    S.nIter++;
    // Both directions add to nQuiet, so two quiet pairs are enough to finish. The limit on nIter
    // ends the loop after 21 pairs if the corrections do not settle.
    if (S.nQuiet < 4 && S.nIter < 21) {
        phase(c, LPhaseTPreviewAcc);
        return;
    }
    W.tLatStart = c.t;
    d->LearnLat.dtMax = -99;
    if (P.Adapt.NoLaDy)
        phase(c, LPhaseFin);
    else if (P.Adapt.VehicleLimits)
        phase(c, LPhaseOLSVConstInit);
    else
        phase(c, LPhaseTYawProInit);
    if (c.ns) {
        W.Gear = P.Adapt.VehicleLimits ? 1 : KL.G3GearNo;
        QORDrv_LodyReInit(&d->Dr, L.c);
    }
}

// ---- constant-speed runs ----

void constSpeedInit(Cx &c)
{
    // Plans the way to the first constant test speed and, once the profile is ready, resets what
    // the lateral runs will measure. With gear shifting it also spreads the test speeds over the
    // gears, on the first pass and before the profile is planned.
    tQORDrv *d = c.d;
    auto &S = c.S;
    auto &W = d->Learn;
    tQORDrvParam &P = c.P;
    auto &KL = P.Knowl.Learn;
    if (!c.acc) return;
    const int g = gearIx(c), N = learnGears(c);
    const double aG2 = KL.axAccG2 != 0 ? KL.axAccG2 : 1;
    if (takeProfile(c)) {
        W.SteerBack = SteerBackDone;
        phase(c, LPhaseOLSVConst);
        W.tLatStart = c.t;
        // the ramp's watch of new lateral maxima starts now, its time steps unseen
        d->LearnLat.tLastMax = c.t;
        d->LearnLat.dtMax = -99;
        if (!c.ns) QORDrv_nEngineMinMaxSet(&d->Dr, g2(c));
        QORDrv_LodyReInit(&d->Dr, c.L.c);
        c.L.DecShiftState = DecIdle;
        W.AeroKind = AeroLateral;
        qorDrv_AeroClassesRestart(d, false);
        auto &T = P.Knowl.Long.SlipMax;
        for (int k = 0; k <= N && k < 34; k++) {
            T.v[k] = -99;
            T.SideSlip[k] = num::Deg2RadShort;
        }
        P.Knowl.Lat.LimitSideSlip = num::Deg2RadShort;
        d->LearnLat.RampAmp = P.Lat.StWhlAngleMax; // the ramp steering starts from the configured angle
        // without gear shifting the first test raises the band to 1
        if (c.ns) W.Gear = 0;
        return;
    }
    if (qorDrv_FlagGet(&S.ProfileTask) != WorkIdle) return;
    const double v0 = profileSpeed(c);
    double T;
    if (c.ns) {
        const double sg = S.SlipGainSum > 0 ? S.SlipGainSum : 1;
        T = fabs((KL.vnEng05[g] - v0) * (M_PI / 2) / (aG2 * sg));
    } else {
        const double r18 = nG(c, 1) / nG(c, 4), r78 = nG(c, 7) / nG(c, 4);
        // vnEng05 is borrowed as the list of test speeds during the runs. The learned middle
        // speeds are saved here, and runsOver puts them back.
        for (int k = 1; k <= N; k++) S.vnEng05Saved[k] = KL.vnEng05[k];
        KL.vnEng05[g] = std::max(50 / num::Ms2Kmh, KL.vnEng05[g] * r18);
        // Spaces the speeds evenly and stays two steps below top speed. From 15 m/s in gear 2 with
        // five gears and a top speed of 60 the step is 45 / 5 = 9, giving 15, 24, 33 and 42.
        const double step = (P.Knowl.Long.vMax - KL.vnEng05[g]) / (N - g + 2);
        for (int k = g + 1; k <= N; k++) {
            KL.vnEng05[k] = KL.vnEng05[k - 1] + step;
            if (verbose(c))
                QORDrv_ThrowEx(10, "LearnProc (t=%f): vnEng05[%d] = %f \n", c.t, k, KL.vnEng05[k] * num::Ms2Kmh);
        }
        // Keeps each test speed within what its gear can drive, between grid points 1 and 7. With
        // the grid from 150 to 450 and a middle of 300, that is 0.5 to 1.5 times the gear's saved
        // middle speed.
        for (int k = g; k <= N; k++) {
            const double lo = S.vnEng05Saved[k] * r18, hi = S.vnEng05Saved[k] * r78;
            if (KL.vnEng05[k] < lo) {
                KL.vnEng05[k] = lo;
                if (verbose(c))
                    QORDrv_ThrowEx(10, "LearnProc (t=%f): min corr. vnEng05[%d] = %f \n", c.t, k, lo * num::Ms2Kmh);
            } else if (KL.vnEng05[k] > hi) {
                KL.vnEng05[k] = hi;
                if (verbose(c))
                    QORDrv_ThrowEx(10, "LearnProc (t=%f): max corr. vnEng05[%d] = %f \n", c.t, k, hi * num::Ms2Kmh);
            }
        }
        T = fabs((KL.vnEng05[g] - v0) * (M_PI / 2) / aG2);
    }
    const double dv = KL.vnEng05[g] - v0;
    const double s0 = c.s + 2 * v0, s1 = s0 + T * v0, s2 = s1 + 10 * (v0 + dv);
    startProfile(c, AnaFSpline, v0, dv, s0, s1, s2);
}

// The runs are over: the lateral fit, then the yaw-time phases or the end.
void runsOver(Cx &c)
{
    tQORDrv *d = c.d;
    auto &W = d->Learn;
    W.LPhaseStep = LStepDriving;
    W.tLatStart = c.t;
    qorDrv_LearnAeroStart(d);
    phase(c, c.P.Adapt.ControllerDyn ? LPhaseTYawProInit : LPhaseFin);
    QORDrv_LodyReInit(&d->Dr, c.L.c);
    if (!c.ns) {
        const int N = learnGears(c);
        // Has to happen before the yaw-time phase plans its profile, because yawInit takes its
        // target speed from this array and would otherwise aim at a lateral test speed.
        for (int k = 1; k <= N; k++) c.P.Knowl.Learn.vnEng05[k] = c.S.vnEng05Saved[k];
    }
    lowGearsLateralLimit(c);
}

// The constant-speed runs start in the second gear: the gears below it are never steered to
// their limit, and their lateral limit would stay 0, as if the car could not corner in them.
// The tyres give the same grip at the lower speeds of those gears, so the lowest gear measured
// stands for them.
void lowGearsLateralLimit(Cx &c)
{
    // With 0 in gear 1 and 7.8 in gear 2, gear 1 also gets 7.8. If no gear has a measured limit,
    // the array stays as it is.
    auto &ay = c.P.Knowl.Learn.ayMax;
    const int N = std::min(learnGears(c), 33);
    int first = 1;
    while (first <= N && ay[first] <= 0) first++;
    if (first > N) return;
    for (int k = 1; k < first; k++) ay[k] = ay[first];
}

// Constant-speed runs with a gear shifting: the critical-situation handling of the lateral
// limits drives while its test runs.
void constSpeed(Cx &c, bool top)
{
    // Steps through one test per speed: drive the profile, let the speed settle at its end, run
    // the steering test, steer back, plan the next speed. With top set it does the last speed,
    // which has no successor, and goes on to runsOver.
    tQORDrv *d = c.d;
    auto &S = c.S;
    auto &W = d->Learn;
    auto &KL = c.P.Knowl.Learn;
    const int g = gearIx(c), N = learnGears(c);
    if (W.kritflag == CritNone && (top ? W.LPhaseStep < LStepTest : W.LPhaseStep != LStepTest)) {
        longEval(c);
        S.GasMem = d->Gas;
    }
    if (W.LPhaseStep == LStepTest || W.kritflag != CritNone) {
        // the critical-situation handling drives while the test runs; it regains the profile
        // speed with the second gear's acceleration, weighted by the traction it kept
        auto &C = d->CritSit;
        // Refreshed only while no critical situation is active, so the speed to regain stays the
        // one from before the vehicle got into trouble.
        if (W.kritflag == CritNone) C.vRecover = profileSpeed(c);
        C.AccFactor = S.SlipGainSum > 0 ? S.SlipGainSum : 1;
        C.axStatic = S.axLimitstat;
        QORDrv_LearnProcCritSit(&d->Dr);
    }
    if (W.kritflag != CritNone || d->LearnPhase == LPhaseFin) return;
    // the ramp's test over: the steer-back comes next
    auto toSteerBack = [&] {
        W.LPhaseStep = LStepSteerBack;
        W.SteerBack = SteerBackStart;
    };
    // at the profile's end: the ramp's test begins once the speed has settled, else the profile
    // runs on; a step of the watch, which a repeat takes back and makes again
    auto profileEnd = [&] {
        tQORDrvAnaF &f = d->AnaF;
        // If the speed is still off by more than 1 or the vehicle still accelerates, the profile
        // is lengthened by its end speed times one second and looked at again. A ramp test begun
        // earlier would mix acceleration into the lateral limit.
        if (fabs(c.L.dv) > 1 || c.ax > S.axLimitstat) {
            W.LPhaseStep = LStepDriving;
            f.sEnd += f.vIni + f.dv;
        } else {
            W.LPhaseStep = LStepTest;
            W.SteerBack = SteerBackStart;
            W.tPhaseStart = W.tLatStart = c.t;
            d->CritSit.sStart = d->sAct; // where the recovery's restart takes the course up
        }
    };
    if (!c.acc) {
        // the ramp's end, the watch's end and the decision at the profile's end are steps of the
        // watch, which a repeat takes back and makes again: it hands over to the steer-back or
        // begins the test as its accepted step does
        if (qorDrv_FlagGet(&S.ProfileTask) != WorkIdle) return;
        if (W.LPhaseStep == LStepTestOver) toSteerBack();
        else if (W.LPhaseStep == LStepProfileEnd) profileEnd();
        return;
    }
    if (d->AnaF.EndReached == 1 && W.LPhaseStep == LStepDriving) {
        d->AnaF.EndReached = 0;
        W.LPhaseStep = LStepProfileEnd;
    }
    if (!top && takeProfile(c)) {
        W.LPhaseStep = LStepDriving;
        W.SteerBack = SteerBackStart;
        W.tLatStart = c.t;
        W.tPhaseStart = c.t;
        if (g < N) {
            QORDrv_nEngineMinMaxSet(&d->Dr, g + 1);
            QORDrv_LodyReInit(&d->Dr, c.L.c);
            if (c.P.OperatingMode == QORDrv_OpVerbose)
                QORDrv_ThrowEx(10, "LearnProc (t=%f): QORDrv_LPhase_OLS_VConst Gear=%d\n", c.t, g);
        } else {
            QORDrv_nEngineMinMaxSet(&d->Dr, g);
            phase(c, LPhaseOLSVMax);
            QORDrv_LodyReInit(&d->Dr, c.L.c);
        }
        return;
    }
    if (qorDrv_FlagGet(&S.ProfileTask) != WorkIdle) return;
    if (W.LPhaseStep == LStepProfileEnd) {
        profileEnd();
    } else if (W.LPhaseStep == LStepTestOver) {
        toSteerBack();
    } else if (W.LPhaseStep == LStepSteerBack && W.SteerBack == SteerBackDone) {
        if (top) {
            runsOver(c);
            return;
        }
        W.LPhaseStep = LStepNext;
        W.SteerBack = SteerBackStart;
        d->LearnLat.dtMax = -99;
        // The next run needs a higher gear and a test speed no lower than the present one.
        // Otherwise the runs end here, as a profile to a lower speed would not add a new point.
        if (g < N && KL.vnEng05[g + 1] >= c.v) {
            const double dv = KL.vnEng05[g + 1] - c.v;
            const double aMax = KL.axAccMax[g] > 0 ? KL.axAccMax[g] : 1;
            const double sg = S.SlipGainSum > 0 ? S.SlipGainSum : 1;
            const double T = fabs(dv * (M_PI / 2) / (aMax * sg));
            const double s0 = c.s + 2 * c.v, s1 = s0 + T * c.v, s2 = s1 + 10 * (c.v + dv);
            startProfile(c, AnaFSpline, c.v, dv, s0, s1, s2);
        } else {
            runsOver(c);
        }
    }
}

// ---- yaw-time profiles and the end ----

void yawInit(Cx &c)
{
    // Plans the way to the speed of the yaw-time test. It waits for the driving-resistance fit
    // that runsOver may have started, so that both are not under way together.
    tQORDrv *d = c.d;
    auto &KL = c.P.Knowl.Learn;
    if (!c.acc) return;
    if (takeProfile(c)) {
        phase(c, LPhaseTYawProVConst);
        if (!c.ns) QORDrv_nEngineMinMaxSet(&d->Dr, KL.G3GearNo);
        QORDrv_LodyReInit(&d->Dr, c.L.c);
        return;
    }
    if (qorDrv_FlagGet(&c.S.ProfileTask) != WorkIdle ||
        qorDrv_FlagGet(&d->Learn.AeroState) != WorkIdle)
        return;
    const double v0 = c.ns ? c.v : std::max(1.5 * c.P.Knowl.Long.vIdle, c.v);
    const double dv = KL.vnEng05[std::clamp(c.ns ? KL.G2GearNo : KL.G3GearNo, 1, 32)] - v0;
    const double b = KL.axBravG2nEng05 != 0 ? KL.axBravG2nEng05 : -1;
    const double a = KL.axAccG2 != 0 ? KL.axAccG2 : 1;
    // The direction of the change decides between the braking and the accelerating reference.
    // Slowing down by 4 m/s with b = -8 takes 4 * 2π / 8, about 3.1 s; no change takes no time.
    const double T = dv < 0 ? fabs(dv * 2 * M_PI / b) : (dv > 0 ? fabs(dv * 2 * M_PI / a) : 0);
    const double s0 = c.s + 2 * v0, s1 = s0 + T * v0, s2 = s1 + 10 * (v0 + dv);
    startProfile(c, AnaFSpline, v0, dv, s0, s1, s2);
}

// The profile end reached: LPhaseStep 1 for the phases that wait for it.
void profileEnd(Cx &c)
{
    if (c.d->AnaF.EndReached == 1 && c.d->Learn.LPhaseStep == LStepDriving) {
        c.d->AnaF.EndReached = 0;
        c.d->Learn.LPhaseStep = LStepProfileEnd;
    }
}

// The steering step of the yaw-time phase starts from its first state with nothing measured.
void armYawTime(tQORDrv *d)
{
    auto &S = d->LearnLat;
    S.StepState = YawStepWait;
    S.tStep = d->t;
    S.TrqHeld = 0;
    S.gMax = S.vyawStepMax = S.ayStepMax = S.ayawMax = 0;
    S.tvyawStepMax = S.tayStepMax = 0;
    S.ayawFound = 0;
    S.dtMax = -99;
}

// Waits until the profile has ended and the steering is back, then checks the speed. If it is off
// by more than 1, the run goes on for about one more second and the check is repeated; otherwise
// the steering step is armed at the present profile speed.
void yawConst(Cx &c)
{
    tQORDrv *d = c.d;
    auto &W = d->Learn;
    longEval(c);
    if (!c.acc) return;
    profileEnd(c);
    if (W.LPhaseStep != LStepProfileEnd || W.SteerBack != SteerBackDone) return;
    tQORDrvAnaF &f = d->AnaF;
    if (fabs(c.L.dv) <= 1) {
        phase(c, LPhaseTYawPro);
        if (c.ns) W.Gear = 3;
        W.LPhaseStep = LStepTest;
        W.SteerBack = SteerBackStart;
        W.tLatStart = c.t;
        const double vp = profileSpeed(c);
        f.Mode = 2;
        f.vIni = vp;
        f.dv = 0;
        f.sSpBegin = f.sStart = c.s;
        // Room for 50 s at the held speed, 1000 m at 20 m/s, so that the steering step can finish
        // before the profile ends.
        f.sEnd = c.s + 50 * vp;
        f.EndReached = 0;
        QORDrv_LodyReInit(&d->Dr, c.L.c);
        armYawTime(d);
    } else {
        W.LPhaseStep = LStepDriving;
        f.sEnd += f.vIni;
    }
}

// The longitudinal dynamics of an accepted step; true once the profile driven has reached its
// end (step 1 of the phase from then on).
bool profileEnded(Cx &c)
{
    // The controller runs on repeated steps too, since its pedals are needed for every evaluation.
    // Noting the profile's end is left to accepted steps, because a repeat could take that end
    // back.
    longEval(c);
    if (!c.acc) return false;
    auto &W = c.d->Learn;
    if (c.d->AnaF.EndReached == 1) {
        c.d->AnaF.EndReached = 0;
        W.LPhaseStep = LStepProfileEnd;
    }
    return W.LPhaseStep == LStepProfileEnd;
}

void yawTime(Cx &c)
{
    tQORDrv *d = c.d;
    auto &W = d->Learn;
    if (!profileEnded(c)) return;
    phase(c, LPhaseTDynCheck);
    W.tLatStart = c.t;
    d->AnaF.sEnd = c.s + 500 * profileSpeed(c);
    QORDrv_LodyReInit(&d->Dr, c.L.c);
    c.S.nQuiet = c.S.CorrFlag = 0;
    // the dynamics check starts afresh: the online preview learning idle, the measure of
    // high-frequency steering from 10 deg down (it has to settle below 0.5 deg to pass), the
    // reductions from the times in use, nothing reported, the torque amplification from 1
    tQORDrvLat &L = d->Lat;
    auto &T = d->LearnLat;
    L.LearnState = L.PreLearnAcc.LearnState = PreLearnIdle; // a repeated step keeps it idle
    QORDrv_TPInit(&T.hfsInTP, 0);
    QORDrv_TPInit(&T.hfsTP, 0.17453292);
    T.hfs = 0.17453292;
    QORDrv_TPInit(&T.tYawProRedTP, L.tYawPro);
    QORDrv_TPInit(&T.tPreDynRedTP, L.tPreDyn);
    T.hfsReported = 0;
    L.TrqAmp = 1;
}

void dynCheck(Cx &c)
{
    if (!profileEnded(c)) return;
    auto &W = c.d->Learn;
    c.S.nIter = 0;
    phase(c, LPhaseCLS);
    W.tLatStart = c.t;
}

// The phase does not change here, so this runs again in each cycle that still finds LPhaseFin.
void finish(Cx &c)
{
    tQORDrv *d = c.d;
    qorDrv_SetErr(d, 328);
    c.P.Adapt.RaceLearnRate = 0.75;
    if (d->Road && d->Road->nPoints > 0) QORDrv_RoadDeleteInit(d->Road);
}

} // namespace qorLearnLong

using namespace qorLearnLong;

// One cycle of the procedure: gather the inputs into c, advance the course coordinate, run the
// present phase, take over finished tasks and pass the gears on. The time in the phase is fixed
// when c is built, so a phase change inside the switch takes effect in the next cycle.
int qorDrv_LearnProcLong(tQORDrv *d, bool noShift)
{
    tQORDrvLearnLong &S = d->LearnLong;
    auto &W = d->Learn;
    tQORDrvDr &in = d->Dr;
    Cx c{d, S, d->Prm, d->Long, d->t, d->dt, d->t - W.tPhaseStart, d->vact, in.ax, in.nEngine,
         hypot(in.vx, in.vy), 0, d->Accepted, noShift,
         noShift ? "QORDrv_LearnProcLod_NoDShift" : "QORDrv_LearnProcLod_DecSHift"};
    // the learning course coordinate
    c.s = d->sLearnSDV = d->sLearnSDVAcc + c.vog * c.dt;
    // Distance and pedal values are saved on accepted steps, so a repeat starts from the same
    // base. From 100 m at 20 m/s a step of 0.01 s gives 100.2 m; repeated with 0.005 s it gives
    // 100.1 m, not 100.3.
    if (c.acc) {
        d->sLearnSDVAcc = d->sLearnSDV;
        S.GasStepAcc = S.GasStep;
        S.BrakeStepAcc = S.BrakeStep;
        S.BrakeGainAcc = W.BrakeGain;
    }
    // The gear being learned follows the lever just while driving and testing. In a critical
    // situation or a later step it stays put, so that results are filed under the gear in which
    // the test began.
    if (!noShift && W.kritflag == CritNone && W.LPhaseStep <= LStepTest) W.Gear = d->Long.GearNo;
    switch (d->LearnPhase) {
    case LPhaseIdle: noShift ? qorLearnNoShift::idle(c) : idle(c); break;
    case LPhaseIdleStand: noShift ? wrongPhase(c) : idleStand(c); break;
    case LPhaseIdleDrive: noShift ? wrongPhase(c) : idleDrive(c); break;
    case LPhaseIdleFin: noShift ? qorLearnNoShift::idleFin(c) : idleFin(c); break;
    case LPhaseIdleStandGpfp: noShift ? qorLearnNoShift::gasFreePlay(c) : gasFreePlay(c); break;
    case LPhaseIdlePrepBpfp: noShift ? wrongPhase(c) : prepBrakeFreePlay(c); break;
    case LPhaseIdleCheckBpfp: brakeFreePlay(c); break;
    case LPhaseVmaxInit: vmaxInit(c); break;
    case LPhaseVmax: noShift ? qorLearnNoShift::vmax(c) : vmax(c); break;
    case LPhaseVmaxRT: noShift ? wrongPhase(c) : vmaxRelease(c); break;
    case LPhaseVmaxCG: noShift ? wrongPhase(c) : vmaxShift(c); break;
    case LPhaseVmaxBrake: vmaxBrake(c); break;
    case LPhaseVmaxBrakeFin: vmaxBrakeFin(c); break;
    case LPhaseG2nEng05: g2nEng05(c); break;
    case LPhaseG2nEng05GPSp01: gasStep(c); break;
    case LPhaseG2nEng05GPS0: gasStepOff(c); break;
    case LPhaseG2nEng05BPKp01: brakeStep(c); break;
    case LPhaseG2nEng05BPKm01: brakeStepOff(c); break;
    case LPhaseTPreviewAcc: previewTimes(c, true); break;
    case LPhaseTPreviewBra: previewTimes(c, false); break;
    case LPhaseOLSVConstInit: constSpeedInit(c); break;
    case LPhaseOLSVConst: noShift ? qorLearnNoShift::constSpeed(c) : constSpeed(c, false); break;
    case LPhaseOLSVMax: noShift ? wrongPhase(c) : constSpeed(c, true); break;
    case LPhaseTYawProInit: yawInit(c); break;
    case LPhaseTYawProVConst: yawConst(c); break;
    case LPhaseTYawPro: yawTime(c); break;
    case LPhaseTDynCheck: dynCheck(c); break;
    case LPhaseCLS: longEval(c); break;
    case LPhaseFin: finish(c); break;
    default: wrongPhase(c); break;
    }
    // the common end: finished tasks taken over
    if (c.acc || noShift) {
        // Taking the fit over also clears its classes and moves on to the next kind of data,
        // stopping at AeroLateral. This comes after the phase, so a phase that waits for the idle
        // state sees it one cycle later.
        if (qorDrv_FlagGet(&W.AeroState) == WorkDone) {
            QORDrv_LearnAero_Fin(&in);
            qorDrv_AeroClassesRestart(d, false);
            W.AeroKind = std::min<int>(AeroLateral, W.AeroKind + 1);
        }
    }
    if (c.acc && !noShift && qorDrv_FlagGet(&W.PwrMapState) == WorkDone) W.PwrMapState = WorkIdle;
    // Runs after the switch because it needs the pedals the phase has just set. During the idle
    // phases up to LPhaseIdleFin it is left out.
    if (d->LearnPhase > LPhaseIdleFin) QORDrv_ASR_ABS(&in);
    if (!noShift) {
        d->GearNo = d->Long.GearNo;
        d->GearNoTrgt = d->Long.GearNoTrgt;
    }
    return 0;
}

int QORDrv_LearnProcLod_DecSHift(tQORDrvDr *drv)
{
    if (!drv) return 0;
    return qorDrv_LearnProcLong(qorDrv(drv), false);
}
