// Driver-model library: the longitudinal learning of a vehicle whose gear the driver does not
// shift (no gearbox, an automatic box, an automatic box with a manual mode). It runs the phase
// machine of the procedure with gear shifting (LearnProcLong) without clutch and gear lever:
// a drive-off instead of the idle test in gear, one full-throttle run, five speed bands in place
// of the gears for the constant-speed runs, and its own recovery from critical situations.
#include "driver/qordrv/qordriver_Internal.h"

#include "core/num/Vec3.h"

#include <algorithm>
#include <cmath>

using namespace qorLearnLong;

namespace {

// Lateral acceleration and longitudinal speed in the vehicle frame.
void vehicleFrame(const Cx &c, double &u, double &ay)
{
    const tQORDrvDr &in = c.d->Dr;
    const double cp = cos(in.yaw), sp = sin(in.yaw);
    u = in.vx * cp + in.vy * sp;
    ay = in.ay * cp - in.ax * sp;
}

double slipGain(const Cx &c) { return c.S.SlipGainSum > 0 ? c.S.SlipGainSum : 1; }

void setKrit(Cx &c, const char *text)
{
    tQORDrv *d = c.d;
    d->Learn.kritflag = CritFound;
    d->Learn.tPhaseStart = d->Learn.tLatStart = c.t;
    c.S.GasMem = d->Gas;
    d->LearnLat.RampAmp = c.P.Lat.StWhlAngleMax;
    if (c.acc && verbose(c)) QORDrv_ThrowEx(10, text, c.t);
}

// The critical-situation test of a constant-speed run: skidding, too slow, engine near stall,
// wheels lifting or the body rolling. Every evaluation tests, a repeat from the watch's state its
// step began with (LearnCritKept, taken back as the learning's step starts).
void critTest(Cx &c)
{
    tQORDrv *d = c.d;
    const tQORDrvDr &in = d->Dr;
    auto &KL = c.P.Knowl.Learn;
    const int g = std::clamp(d->Learn.Gear, 1, 32);
    double u, ay;
    vehicleFrame(c, u, ay);
    const double yh = in.vyaw * u, R = std::max(1.0, fabs(KL.ayMax[g]));
    if ((fabs(ay - yh) / R > 1 && yh * ay > 0) || u < 0.5 * KL.vnEng05[g] ||
        (!c.S.NoEngineSpeed && c.n <= 1.1 * KL.nEngineIdle)) {
        setKrit(c, "QORDrv_LearnProcCritSit_NoDShift (t=%f): kritflag = 1\n");
    } else if ((ay > 1 && in.FzC[0] + in.FzC[2] < 100) || (ay < -1 && in.FzC[1] + in.FzC[3] < 100) ||
               fabs(in.roll) > 0.34906584) {
        setKrit(c, "QORDrv_LearnProcCritSit (t=%f, roll): kritflag = 1\n");
    }
}

// Recovery: lift off until the steering is straight, brake to the band below, drive on. Every
// evaluation moves it, a repeat from the state its step began with; messages stay with a step's
// first evaluation.
void recover(Cx &c)
{
    tQORDrv *d = c.d;
    auto &S = c.S;
    auto &W = d->Learn;
    tQORDrvLong &L = c.L;
    auto &KL = c.P.Knowl.Learn;
    double u, ay;
    vehicleFrame(c, u, ay);
    double tau = c.t - W.tPhaseStart;
    if (W.kritflag == CritFound) {
        d->Brake = 0;
        d->Gas = ramp(S.GasMem, 0, tau, 0.2);
        if (tau >= 0.2 && fabs(d->StWhl[0]) < 0.001 && fabs(ay) < 2) {
            W.kritflag = CritRecovery;
            // the band to brake to: the highest one below the speed the recovery begins at (taken
            // anew every cycle it would always lie below the falling speed and never be reached)
            int k = 1;
            for (int i = 1; i <= 5; i++)
                if (KL.vnEng05[i] < c.v) k = i;
            S.vBand = KL.vnEng05[k];
            d->Gas = d->Brake = S.GasMem = S.BrakeMem = 0;
            W.tPhaseStart = c.t - 2;
            QORDrv_LodyReInit(&d->Dr, 0);
            if (c.acc && verbose(c))
                QORDrv_ThrowEx(10, "QORDrv_LearnProcCritSit_NoDShift (t=%f): kritflag = 2\n", c.t);
        }
        return;
    }
    if (d->Gas > 0) d->Gas = ramp(S.GasMem, 0, tau - 2, 0.5);
    const double vb = S.vBand;
    const bool forward = L.DriveDir == 1;
    if (tau < 4) {
        d->Brake = S.BrakeMem = ramp(0, 1, tau - 2, 2);
        if (d->Brake > 0.5 && c.vog < vb && forward) W.tPhaseStart = c.t - 4;
    } else if (tau < 12) {
        d->Brake = S.BrakeMem;
        if ((c.vog < vb && forward) || c.vog < 1 * num::Kmh2Ms) W.tPhaseStart = c.t - 12;
    } else if (tau < 12.25) {
        d->Brake = ramp(S.BrakeMem, 0, tau - 12, 0.25);
    } else if (tau < 15) {
        d->Brake = 0;
        setRamp(d, c.t + 1000, KL.axAccG2 * slipGain(c), c.t + 1012, 0);
        W.tPhaseStart = c.t - 15.5;
    } else if (L.DriveDir == -1 && c.vog > 0.1 && tau < 25.5) {
        // rolling backwards: the brake towards a quarter at 10 per second
        d->Brake += std::clamp(0.25 - d->Brake, -10 * c.dt, 10 * c.dt);
    } else {
        // past the backward-rolling stage for good (the time since stays at 25.5 s or more)
        W.tPhaseStart = std::min(0.0, c.t - 25.5);
        const double vp = profileSpeed(c);
        double a = c.vog < vp ? KL.axAccG2 * slipGain(c) : 0;
        // less drive while the lateral acceleration is high
        double x = (fabs(ay) / 4 - 0.5) * 4;
        if (x < 0 || 1 - x > 0.999) {
            S.LatGain = filt(c, &S.LatGainTP, 1, 1, 0.5);
        } else {
            double target = x <= 0.9 ? 1 - x : 0.1;
            S.LatGain = filt(c, &S.LatGainTP, std::min(qorDrv_TPOutAcc(&S.LatGainTP, c.acc), target),
                             0.25, 0.125);
        }
        d->Lite.RampLong[1] = a * S.LatGain;
        longEval(c);
        if (L.DecShiftStart == StartNone && L.ShiftDir == 0 &&
            (W.SteerBack == SteerBackStart || W.SteerBack == SteerBackDone) && c.vog > vp &&
            fabs(c.ax) < S.axLimitstat + 0.1) {
            L.ControlMode = LongCtrlProfile;
            W.LPhaseStep = LStepTestOver;
            W.kritflag = CritNone;
            W.tPhaseStart = c.t;
            S.GasMem = d->Gas;
            // the next ramp from the band below, when its angle is known
            const int g = std::clamp(W.Gear, 0, 32);
            const double a = g > 2 ? c.P.Info.ayMax.StWhlA[g - 1] : 0;
            if (g <= 2 || a > 1) d->LearnLat.RampAmp = g > 2 ? a : c.P.Lat.StWhlAngleMax;
            else if (c.acc && verbose(c))
                QORDrv_ThrowEx(10, "QORDrv_LearnProcCritSit_NoDShift (t=%f): StWhlA_ayMax[%d] = %f (<1)\n",
                               c.t, g - 1, a);
            if (c.acc && verbose(c))
                QORDrv_ThrowEx(10, "QORDrv_LearnProcCritSit_NoDShift (t=%f): kritflag = 0\n", c.t);
        }
    }
}

} // namespace

namespace qorLearnNoShift {

void idle(Cx &c)
{
    tQORDrv *d = c.d;
    auto &S = c.S;
    auto &W = d->Learn;
    tQORDrvLong &L = c.L;
    tQORDrvParam &P = c.P;
    if (L.GearNo != 1) gearState(c, 1, 1);
    double na = S.nEnginePrevSet ? (c.n - S.nEnginePrev) / c.dt : 0;
    S.nEngineAcc = filt(c, &S.FnEngAcc, na, 0.05, 0.025);
    if (c.acc) {
        S.nEnginePrev = c.n;
        S.nEnginePrevSet = 1;
    }
    if (c.t < 0.01 && d->Dr.SelectorCtrl == 0) {
        // the selector is not in a driving position yet: the start holds the brake
        L.DecShiftStart = StartWaiting;
        if (S.BrakeHold == BrakeHoldNone) {
            S.BrakeHold = BrakeHoldApplying;
            S.tBrakeHold = c.t;
        }
        return;
    }
    if (S.BrakeHold >= BrakeHoldApplying && S.BrakeHold <= BrakeHoldReleasing) {
        d->Gas = 0;
        const double r = 0.1 * P.Long.BrakeVelPush;
        switch (S.BrakeHold) {
        case BrakeHoldApplying:
            d->Brake = std::min(0.5, d->Brake + r * c.dt);
            if (d->Brake < 0.49) S.tBrakeHold = c.t;
            if (c.t - S.tBrakeHold >= 0.5) {
                S.BrakeHold = BrakeHoldReached;
                S.tBrakeHold = c.t;
            }
            break;
        case BrakeHoldReached:
            d->Brake = 0.5;
            S.BrakeHold = BrakeHoldHolding;
            break;
        case BrakeHoldHolding:
            d->Brake = 0.5;
            if (c.t - S.tBrakeHold >= 0.5) S.BrakeHold = BrakeHoldReleasing;
            break;
        default: // releasing
            d->Brake = std::max(0.0, d->Brake - r * c.dt);
            if (d->Brake <= 0) {
                d->Brake = 0;
                S.BrakeHold = BrakeHoldReleased;
            }
            break;
        }
        W.tPhaseStart = c.t;
        return;
    }
    if (c.dT < 0.5) {
        L.DecShiftStart = StartNone;
        d->Gas = S.GasMem = ramp(0, 0.5, c.dT, 0.5);
        P.Knowl.Long.ThrottlePfP = P.Knowl.Long.BrakePfP = 0;
        L.ThrottlePfP = L.BrakePfP = 0;
    } else if (c.dT < 10) {
        d->Brake = 0;
        d->Gas = S.GasMem;
        if (c.v >= 5 * num::Kmh2Ms) W.tPhaseStart = c.t - 10;
    } else if (c.dT < 10.5) {
        d->Brake = d->Gas = 0;
    } else {
        d->Gas = d->Brake = 0;
        L.ControlMode = LongCtrlProfile;
        S.GasMem = 0;
        QORDrv_TPInit(&S.FAx, 0);
        QORDrv_TPInit(&S.FDrag, 0);
        phase(c, LPhaseIdleFin);
    }
}

void idleFin(Cx &c)
{
    tQORDrv *d = c.d;
    auto &S = c.S;
    tQORDrvParam &P = c.P;
    auto &KL = P.Knowl.Learn;
    if (c.dT > 0.25) noiseBand(c);
    KL.nEngineIdle = filt(c, &S.FnEngine, c.n, 0.1, 0.05);
    if (!c.acc || c.dT <= 5) return;
    P.DecShift.nEngineIdle = KL.nEngineIdle;
    if (S.NoEngineSpeed) {
        P.Knowl.Long.vIdle = 15 * num::Kmh2Ms;
        QORDrv_ThrowEx(100, "Engine speed not available -> QORDrv_LPhase_Idle used approximation");
        QORDRV_FN("QORDrv_LearnProcLod_NoDShift, case QORDrv_LPhase_IdleFin");
        qorDrv_SetErr(d, 200);
    } else {
        P.Knowl.Long.vIdle = c.v;
    }
    if (P.Adapt.VehicleLimits) d->LearnLat.StepAmp = 0.17453292; // the yaw-time step: 10 deg
    if (verbose(c))
        QORDrv_ThrowEx(10, "LearnProc (t=%f): QORDrv_LPhase_IdleFin axLimitstat=%f\n", c.t, S.axLimitstat);
    phase(c, LPhaseIdleStandGpfp);
    c.L.ControlMode = LongCtrlProfile;
    S.GasMem = d->Gas;
    QORDrv_TPInit(&S.FAx, 0);
    QORDrv_TPInit(&S.FDrag, 0);
    P.DecShift.UseBrakePark = 0;
}

// Gas pedal free play with the engine coupled: the gas rises until the vehicle accelerates.
void gasFreePlay(Cx &c)
{
    tQORDrv *d = c.d;
    auto &S = c.S;
    auto &W = d->Learn;
    if (c.dT < 10 && c.ax < S.axLimitstat + 0.1) {
        d->Gas = S.GasMem = ramp(0, 0.5, c.dT, 10);
        d->Brake = 0;
        S.tMark2 = c.t;
        return;
    }
    const double tau = c.t - S.tMark2;
    if (tau < 0.5) {
        d->Gas = ramp(S.GasMem, 0, tau, 0.5);
        d->Brake = 0;
        S.tMark3 = c.t;
        W.tPhaseStart = c.t - 99;
        return;
    }
    if (c.t - S.tMark3 < 5) {
        d->Gas = d->Brake = 0;
        W.tPhaseStart = S.tMark2 = c.t - 99;
        return;
    }
    double p = 0.8 * (S.GasMem - 0.05);
    if (p <= 0.05) p = 0;
    c.P.Knowl.Long.ThrottlePfP = p;
    c.L.ThrottlePfP = 0.1 * p;
    c.L.ControlMode = LongCtrlProfile;
    S.GasMem = d->Gas;
    resetFilters(S, 0, 0, -99);
    phase(c, LPhaseIdleCheckBpfp);
}

// One full-throttle run without gear changes.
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
    // the acceleration limits on every evaluation, a repeat's from where its step began; the
    // rest on a step's first
    if (qorDrv_FlagGet(&W.AeroState) == WorkIdle) LearnAeroIdent(&d->Dr);
    if (!c.acc) return;
    if (c.n > KLo.nEngineMax) {
        KLo.nEngineMax = filt(c, &S.FnEngine, c.n, 0.1, 0.05);
        regrid(d);
        S.nEng05[1] = nG(c, 4);
    }
    if (50 * num::Kmh2Ms < c.v && c.v < 60 * num::Kmh2Ms) {
        KL.axAccG2 += c.ax;
        S.SlipGainSum += W.GasGain;
        S.nSamples++;
        for (int i = 0; i < 4; i++)
            if (in.FzC[i] > 100) S.SlipMax[i] = std::max(S.SlipMax[i], in.Slip[i]);
        if (c.ax > 1) cogSample(c);
    }
    KLo.vMax = std::max(KLo.vMax, c.v);
    const double axf = filt(c, &S.FAx, c.ax, 2, 1);
    if (!((overLimitSpeed(c) || axf < S.axLimitstat) && c.dT > 2)) return;
    S.GearEntry = -1;
    phase(c, LPhaseVmaxBrake);
    S.tMark2 = c.t - 99;
    S.GasMem = d->Gas;
    meanAccG2(c);
    KL.vG2nEng025 = 0.25 * KLo.vMax;
    KL.vG2nEng075 = KLo.vMax <= 100 * num::Kmh2Ms ? 0.66 * KLo.vMax : 0.4 * KLo.vMax;
    KL.axBravG2nEng05 = -9999;
    vehicleFromSlips(c);
    qorDrv_LearnAeroStart(d);
}

void bands(Cx &c)
{
    auto &KL = c.P.Knowl.Learn;
    c.P.Adapt.nFGears = 5;
    c.d->Learn.Gear = 1;
    for (int i = 1; i <= 5; i++) {
        KL.vnEng05[i] = i * c.P.Knowl.Long.vMax / 6;
        KL.axAccMax[i] = 1;
    }
}

// Constant-speed runs in the five speed bands with the built-in critical-situation handling.
void constSpeed(Cx &c)
{
    tQORDrv *d = c.d;
    auto &S = c.S;
    auto &W = d->Learn;
    auto &KL = c.P.Knowl.Learn;
    constexpr int N = 5;
    if (W.LPhaseStep != LStepTest && W.kritflag == CritNone) {
        longEval(c);
        S.GasMem = d->Gas;
    }
    const double roll = d->Dr.roll;
    if ((W.kritflag != CritNone || W.LPhaseStep == LStepTest) && fabs(roll) > 0.78539814) {
        phase(c, LPhaseFin);
        // once a roll-over: a repeat that rolls over too stops again without saying it again
        if (!d->RollOverSaid)
            QORDrv_ThrowEx(400, "LearnProc (t=%f, roll angle > 45deg (%f)): procedure will be stopped -> "
                                "QORDrv_LPhase_FIN\n", c.t, roll * num::Rad2DegShort);
        d->RollOverSaid = 1;
        qorDrv_SetErr(d, 400);
        return;
    }
    if (W.kritflag != CritNone) {
        recover(c);
        return;
    }
    if (W.LPhaseStep == LStepTest) {
        critTest(c);
        if (W.kritflag != CritNone) return;
    }
    const int g = std::clamp(W.Gear, 0, N);
    // at the profile's end: the ramp's test begins in the next gear once the speed has settled,
    // else the profile runs on; a step of the watch, which a repeat takes back and makes again
    auto profileEnd = [&] {
        tQORDrvAnaF &f = d->AnaF;
        if (fabs(c.L.dv) > 1 || c.ax > S.axLimitstat) {
            W.LPhaseStep = LStepDriving;
            f.sEnd += f.vIni + f.dv;
        } else {
            W.LPhaseStep = LStepTest;
            W.SteerBack = SteerBackStart;
            W.tPhaseStart = W.tLatStart = c.t;
            W.Gear = g + 1;
        }
    };
    if (!c.acc) {
        // the ramp's end and the decision at the profile's end are steps of the watch, which a
        // repeat takes back and makes again: it hands over to the steer-back or begins the test
        // as its accepted step does
        if (qorDrv_FlagGet(&S.ProfileTask) != WorkIdle) return;
        if (W.LPhaseStep == LStepTestOver) {
            W.LPhaseStep = LStepSteerBack;
            W.SteerBack = SteerBackStart;
        } else if (W.LPhaseStep == LStepProfileEnd) {
            profileEnd();
        }
        return;
    }
    if (takeProfile(c)) {
        W.LPhaseStep = LStepDriving;
        W.tPhaseStart = W.tLatStart = c.t;
        QORDrv_LodyReInit(&d->Dr, c.L.c);
        if (verbose(c))
            QORDrv_ThrowEx(10, "LearnProc (t=%f): QORDrv_LPhase_OLS_VConst Gear=%d\n", c.t, W.Gear);
        return;
    }
    if (qorDrv_FlagGet(&S.ProfileTask) != WorkIdle) return;
    tQORDrvAnaF &f = d->AnaF;
    if (f.EndReached == 1 && W.LPhaseStep == LStepDriving) {
        f.EndReached = 0;
        W.LPhaseStep = LStepProfileEnd;
    }
    if (W.LPhaseStep == LStepProfileEnd) {
        profileEnd();
    } else if (W.LPhaseStep == LStepTestOver) {
        W.LPhaseStep = LStepSteerBack;
        W.SteerBack = SteerBackStart;
    } else if (W.LPhaseStep == LStepSteerBack && W.SteerBack == SteerBackDone) {
        W.LPhaseStep = LStepNext;
        W.SteerBack = SteerBackStart;
        d->LearnLat.dtMax = -99;
        if (g < N && KL.vnEng05[g + 1] >= c.v) {
            const double dv = KL.vnEng05[g + 1] - c.v;
            const double a = KL.axAccG2 != 0 ? KL.axAccG2 : 1;
            const double T = fabs(dv * (M_PI / 2) / (a * slipGain(c)));
            const double s0 = c.s + 2 * c.v, s1 = s0 + T * c.v, s2 = s1 + 10 * (c.v + dv);
            startProfile(c, 4, c.v, dv, s0, s1, s2);
        } else {
            W.Gear = std::max(0, g - 1);
            runsOver(c);
        }
    }
}

} // namespace qorLearnNoShift

int QORDrv_LearnProcLod_NoDShift(tQORDrvDr *drv)
{
    if (!drv) return 0;
    tQORDrv *d = qorDrv(drv);
    // a battery-electric power train has no engine speed of its own to learn idle from
    d->LearnLong.NoEngineSpeed = d->Prm.PTKind == 8;
    return qorDrv_LearnProcLong(d, true);
}
