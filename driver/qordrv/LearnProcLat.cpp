// Driver-model library: the steering half of a learning run (ramp steering to the lateral limit,
// steering step, dynamics check, preview tuning on test roads) and the watch for critical
// situations with the recovery from them. Driver's thread; nothing here allocates per cycle
// (test roads and courses are worker tasks).
#include "driver/qordrv/qordriver_Internal.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double Deg5 = 0.08726646;
constexpr double Deg10 = 0.17453292;
constexpr double Deg20 = 0.34906584;
constexpr double Deg45 = 0.78539814;
constexpr double ToDeg = 57.29577951;

bool verbose(const tQORDrv *d) { return d->Prm.OperatingMode == 1001; }

double cosRise(double x) { return (1 - cos(M_PI * x)) / 2; } // 0 at x = 0, 1 at x = 1
double cosFall(double x) { return (1 + cos(M_PI * x)) / 2; } // 1 at x = 0, 0 at x = 1

int clampGear(int g) { return std::clamp(g, 0, 33); }

// ---- critical situations ----

// The steer-back's gain law against lateral acceleration with reference ref: full gain below
// half the reference, less the closer to it.
double ayGain(double &gain, tQORDrvTP *tp, double ay, double ref, double dt, int acc)
{
    const double x = (fabs(ay) / ref - 0.5) * 4;
    double c = x <= 0.9 ? 1 - x : 0.1;
    if (x < 0 || c > 0.999) gain = qorDrv_TP(tp, 1, dt, 1, acc);
    else gain = qorDrv_TP(tp, std::min(qorDrv_TPOutAcc(tp, acc), c), dt, 0.25, acc);
    return gain;
}

// A critical situation found: declutch and lift from the present gas on.
void critFound(tQORDrv *d, const char *fmt)
{
    auto &W = d->Learn;
    W.kritflag = 1;
    W.tPhaseStart = d->t;
    d->CritSit.GasMem = d->Gas;
    if (verbose(d)) QORDrv_ThrowEx(10, fmt, d->t);
}

// Detection on an accepted step: skidding, too slow for the gear, stalling, lifting wheels, roll.
// a: lateral acceleration in the heading frame.
bool critDetect(tQORDrv *d, double a)
{
    const tQORDrvDr &in = d->Dr;
    const tQORDrvParam &P = d->Prm;
    const int g = clampGear(d->Learn.Gear);
    const double u = in.vx * cos(in.yaw) + in.vy * sin(in.yaw), ru = in.vyaw * u;
    const double ref = std::max(1.0, fabs(P.Knowl.Learn.ayMax[g]));
    const bool skid = fabs(a - ru) / ref > 1 && ru * a > 0 && fabs(d->AS.SideSlipAng) > Deg5;
    const bool slow = u < 0.5 * P.Knowl.Learn.vnEng05[g];
    const bool stall = P.GearBoxKind <= 1 && in.nEngine < 1.1 * P.Knowl.Learn.nEngineIdle;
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
    if (!d->Accepted || fabs(d->StWhl[0]) >= 0.001 || fabs(a) >= 2) return;
    W.kritflag = 2;
    C.BrakeMem = 0;
    C.Gear = C.GearTrgt = (int)d->GearNo;
    C.AyGain = 1;
    QORDrv_TPInit(&C.AyGainTP, 1);
    QORDrv_LodyReInit(&d->Dr, 0);
    W.tPhaseStart = d->t - 2;
    C.ClutchMem = 1;
    C.GasMem = 0;
    QORDrv_nEngineMinMaxSet(&d->Dr, -1);
    if (d->LearnPhase == 420) C.vRecover = d->Prm.Knowl.Learn.vnEng05[3];
    if (verbose(d)) QORDrv_ThrowEx(10, "QORDrv_LearnProcCritSit (t=%f): kritflag = 2\n", d->t);
}

// The gear the vehicle can be held in: the highest learned gear below the vehicle speed.
int recoveryGear(const tQORDrv *d)
{
    const int N = std::clamp(d->Learn.nGears, 1, 32);
    int g = 1;
    for (int i = 1; i <= N; i++)
        if (d->Prm.Knowl.Learn.vnEng05[i] < d->vact) g = i;
    return g;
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
    d->Long.ControlMode = 0;
    W.LPhaseStep = 3;
    W.kritflag = 0;
    W.tPhaseStart = d->t;
    C.GasMem = d->Gas;
    const int g = clampGear(W.Gear);
    if (g <= 2) {
        d->LearnLat.RampAmp = d->Prm.Lat.StWhlAngleMax;
    } else if (d->Prm.Info.ayMax.StWhlA[g - 1] > 1) {
        d->LearnLat.RampAmp = d->Prm.Info.ayMax.StWhlA[g - 1];
    } else if (verbose(d)) {
        QORDrv_ThrowEx(10, "QORDrv_LearnProcCritSit (t=%f): StWhlA_ayMax[%d] = %f (<1)\n", d->t,
                       g - 1, d->Prm.Info.ayMax.StWhlA[g - 1]);
    }
    if (verbose(d)) QORDrv_ThrowEx(10, "QORDrv_LearnProcCritSit (t=%f): kritflag = 0\n", d->t);
}

// The recovery, by the time since its start (moved forward to skip waiting): brake down to a
// speed a gear can hold, first gear, restart on a ramp, regain the speed.
void critRecover(tQORDrv *d)
{
    auto &W = d->Learn;
    auto &C = d->CritSit;
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    const int acc = d->Accepted;
    const double t = d->t, dt = t - W.tPhaseStart, v = d->vact;
    const bool forward = L.DriveDir >= 0;

    if (d->Gas > 0 && dt - 2 < 0.5) {
        d->Gas = C.GasMem * (1 + cos(2 * M_PI * (dt - 2))) / 2;
    } else {
        d->Gas = 0;
        C.GasMem = 0;
    }
    const int g = recoveryGear(d);
    const double vHold = P.Knowl.Learn.vnEng05[g];
    const double aStart = P.Knowl.Learn.axAccG2 * C.AccFactor;

    if (dt < 4) {
        commandGears(d, C.Gear, g);
        d->Clutch = C.ClutchMem;
        d->Brake = C.BrakeMem = cosRise((dt - 2) / 2);
        if (acc && d->Brake > 0.5 && v < vHold && forward) W.tPhaseStart = t - 4.001;
    } else if (dt < 12) {
        commandGears(d, C.GearTrgt, C.GearTrgt);
        d->Clutch = C.ClutchMem;
        d->Brake = C.BrakeMem;
        if (acc && ((v < vHold && forward) || v < 0.2777778)) W.tPhaseStart = t - 12.001;
    } else if (dt < 12.25) {
        commandGears(d, 1, 1);
        d->Clutch = C.ClutchMem;
        d->Brake = C.BrakeMem * (1 + cos(4 * M_PI * (dt - 12))) / 2;
    } else if (dt < 15) {
        d->Brake = 0;
        if (!acc) return;
        L.ControlMode = 1;
        double *ramp = d->Lite.RampLong;
        ramp[0] = t + 1000;
        ramp[1] = aStart;
        ramp[2] = t + 1012;
        ramp[3] = 0;
        W.tPhaseStart = t - 15.5;
        d->sAct = C.sStart;
        if (g == 1 && v < 1.2 * P.Knowl.Long.vIdle) {
            QORDrv_LongDynStart_01(&d->Dr);
            QORDrv_LongDynStart_ChooseGear(&d->Dr);
        }
    } else if (L.DriveDir == -1 && v > 0.1 && dt < 25.5) {
        const double step = 10 * d->dt;
        d->Brake = std::clamp(0.25, d->Brake - step, d->Brake + step);
    } else {
        W.tPhaseStart = 0;
        ayGain(C.AyGain, &C.AyGainTP, d->Dr.ay, 4, d->dt, acc);
        d->Lite.RampLong[1] = (v >= C.vRecover ? 0 : aStart) * C.AyGain;
        QORDrv_LongDynEval(&d->Dr);
        const int sb = W.SteerBack;
        if (acc && L.DecShiftStart == 0 && L.DecShiftState == 0 && (sb == 0 || sb == 99) &&
            v > C.vRecover && fabs(d->AS.ax_l) < C.axStatic + 0.1)
            critEnd(d);
    }
}

} // namespace

void QORDrv_LearnProcCritSit(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    auto &W = d->Learn;
    const tQORDrvDr &in = d->Dr;
    // lateral acceleration across the heading, from the global vectors
    const double a = in.ay * cos(in.yaw) - in.ax * sin(in.yaw);
    if (d->Accepted && W.kritflag == 0 && !critDetect(d, a)) return;

    if (fabs(in.roll) > Deg45 && d->LearnPhase != 999) {
        d->LearnPhase = 999;
        d->CritSit.RollOver = 1;
        QORDrv_ThrowEx(400, "LearnProc (t=%f, roll angle > 45deg (%f)): procedure will be stopped "
                            "-> QORDrv_LPhase_FIN\n", d->t, in.roll * ToDeg);
        qorDrv_SetErr(d, 400);
    }
    if (W.kritflag == 1) critDeclutch(d, a);
    else if (W.kritflag == 2) critRecover(d);
}
