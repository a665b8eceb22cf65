// The power-train model check: the test run's power train on a virtual roller. The check
// starts it, drives it at full load against a speed-holding brake along a ramp of target
// speeds and writes the drive force and power at each speed, one result file per driving
// mode and direction; tires and road are a one-mass roller model of its own. What it needs of
// the vehicle operator, vehicle control and the vehicle module it reaches through
// PowerTrain_MCHooks. Test-run start thread; afterwards the public power-train record is as
// the check found it.
#include "core/num/Vec3.h"
#include "vehicle/pt/frame/PowerTrain.h"

#include "core/dict/OutQuantLog.h"
#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/VKThread.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/pt/arch/PT_Control.h"
#include "vehicle/pt/arch/PT_XWD.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"
#include "vehicle/records/VhclPart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// Hooks may be left null. Most are then skipped or replaced by a default, but without CreateFile
// no result can be written and Calc_PT fails.
tPTModelCheckHooks PowerTrain_MCHooks;

namespace {

// Settings and running state shared by the helpers below. DoMC_PowerTrain resets the record and
// reads the options once; Calc_PT resets the speed and brake parts for its runs.
struct tPowerTrainMC {
    std::string OutFName;
    char End;
    double dt, dVel, dVelAtEnd, I_Trq, P_Trq;
    // Integral part of the speed-holding brake, per wheel; cleared at each target speed and while
    // a clutch slips.
    double BrakeI[PT_nWheelMax];
    double eps_vel, eps_acc, Trq_Brake, slope_Gas, T_limit, Pwr_charge, Pwr_drive_min;
    // ShiftState runs 0 engaging, 1 driving in gear, 2 opening the clutch, 3 waiting for the new
    // gear, then back to 0.
    int ShiftState, GearTrg;
    double ClRelease;
    // The three output quantities are registered by address, so they must live here rather than in
    // Calc_PT's locals.
    double vVehicle, Frc_drive, Pwr_drive;
    double q_Slip[PT_nWheelMax], Slip_last[PT_nWheelMax];
    // Signed speed of the one-mass vehicle in m/s, negative in reverse; target speeds are
    // magnitudes.
    double vx;
    double Brake[PT_nWheelMax]; // brake torque per wheel [Nm]
};
tPowerTrainMC MC;

int nWheels()
{
    // The clamp keeps the wheel loops inside the PT_nWheelMax arrays.
    return std::clamp(PowerTrain_Vehicle.nWheels, 0, PT_nWheelMax);
}

double radius(int i)
{
    const double *r = PowerTrain_Vehicle.WheelRadius;
    return r != nullptr && r[i] > 0 ? r[i] : powerTrain.CfgIF.WheelRadius;
}

double totalMass()
{
    // Without the hook the mass is 0, and roller then returns without moving the vehicle.
    return PowerTrain_Vehicle.TotalMass != nullptr ? PowerTrain_Vehicle.TotalMass() : 0.0;
}

// The check stands in for tires and brake: it writes the vehicle's wheel records itself.
void setWheel(int i, double trqT2W, double trqBrake)
{
    const tPTVehicleWheel &w = PowerTrain_Vehicle.Wheel[i];
    if (w.Trq_T2W != nullptr) *w.Trq_T2W = trqT2W;
    if (w.Trq_Brake != nullptr) *const_cast<double *>(w.Trq_Brake) = trqBrake;
    // This copy is what roller writes back with its new tire torque and what the drive power is
    // calculated from, so the brake must be set through this function.
    MC.Brake[i] = trqBrake;
}
double wheelRotv(int i)
{
    const tPTVehicleWheel &w = PowerTrain_Vehicle.Wheel[i];
    return w.rotv != nullptr ? *w.rotv : PowerTrain.IF.WheelOut[i].rotv;
}

bool manualBox()
{
    return powerTrain.CfgIF.GBKind == GBKind_Manual;
}

// Up- and down-shift engine speeds of gear g (the maneuver layer's; where it gives none, 90 %
// of the engine's maximum speed and 1.2 times its idle speed).
double upSpeed(int g)
{
    // Gears outside the table count as not given: with a maximum of 600 rad/s the up-shift speed
    // is then 540 rad/s.
    const double v = g >= 1 && g <= PT_nGearMax ? DrivManShift.Up[g] : 0;
    return v > 0 ? v : 0.9 * powerTrain.CfgIF.Engine_rotv_max;
}
double downSpeed(int g)
{
    const double v = g >= 1 && g <= PT_nGearMax ? DrivManShift.Down[g] : 0;
    return v > 0 ? v : 1.2 * powerTrain.CfgIF.Engine_rotv_idle;
}

void step(double dt)
{
    tPTModelCheckHooks &h = PowerTrain_MCHooks;
    // Operator and vehicle control go first so that the power train sees their requests in the
    // same step.
    if (h.OperatorCalc != nullptr) h.OperatorCalc(dt);
    if (h.VehicleControlCalc != nullptr) h.VehicleControlCalc(dt);
    PowerTrain_Calc(dt);
    VKTh_Yield();
}

// Steps until the operation state is reached; false after T_limit.
bool reachState(int state)
{
    DrivMan.OperatorActive = 1;
    DrivMan.OperationState_trg = static_cast<unsigned>(state);
    // Returns at once without a step if the state is already reached. The limit counts simulated
    // time: 30 s at 0.001 s are about 30000 steps.
    for (double t = 0; PowerTrain.IF.OperationState != state; t += MC.dt) {
        if (t > MC.T_limit) return false;
        step(MC.dt);
    }
    return true;
}

// The shift robot of manual gear boxes, on the maneuver layer's clutch, gas and gear.
void shiftRobot(double dt)
{
    // The references write straight into the maneuver record. A clutch value of 1 is pressed and 0
    // fully engaged; q is the slowly released part of it.
    double &cl = DrivMan.Clutch, &g = DrivMan.Gas, &q = MC.ClRelease;
    const int n = DrivMan.GearNo;
    const double we = PowerTrain.IF.Engine_rotv;
    const tPTClutchIF &c = PowerTrain.Clutch[0];
    const double dw = c.rotv_in - c.rotv_out;
    const int an = std::abs(n);
    switch (MC.ShiftState) {
    case 0: {
        g += 0.5 * dt;
        double base = 0;
        // An engine falling below idle gets the clutch pressed again to keep it from stalling.
        // Once the slip is at most 10.47 rad/s (100 rpm) the clutch is closed quickly, by 0.015
        // per 1 ms step.
        if (we < powerTrain.CfgIF.Engine_rotv_idle) {
            q += 10 * dt;
        } else if (dw <= 10.4719755) {
            q -= 15 * dt;
            if (an >= 2) base = -dw * 0.002;
        } else if (an == 1) {
            q -= (c.Trq_in - c.Trq_out) * 0.0002;
        } else if (an >= 2) {
            // In higher gears the slip itself pushes the clutch closed: 20 rad/s gives a base of
            // -0.4, so q = 0.9 results in a clutch position of 0.5.
            base = -dw * 0.02;
            q -= dw * 4e-5;
        }
        q = std::clamp(q, 0.0, 1.0);
        cl = std::clamp(base + q, 0.0, 1.0);
        if (cl == 0 && g >= 0.1) {
            q = 0;
            MC.ShiftState = 1;
        }
        break;
    }
    case 1: {
        g += dt;
        const int nG = n >= 0 ? powerTrain.CfgIF.nFGears : powerTrain.CfgIF.nBGears;
        // Reverse gears are negative, so stepping by s moves away from neutral when shifting up:
        // from -1 to -2. Gear 1 or -1 is not shifted down, as that needs a magnitude of at least
        // 2.
        const int s = n >= 0 ? 1 : -1;
        int t = n;
        if (an >= 2 && we < downSpeed(an))
            t = n - s;
        else if (an < nG && we > upSpeed(an))
            t = n + s;
        if (t != n) {
            MC.GearTrg = t;
            MC.ShiftState = 2;
        }
        break;
    }
    case 2:
        // Both ramps take 0.5 s over the full range. The gear changes only after both have
        // arrived, so the engine is unloaded and the clutch open.
        cl += 2 * dt;
        g -= 2 * dt;
        if (cl >= 0.999 && g <= 0.001) {
            MC.ShiftState = 3;
            g = 0;
            q = 1;
            cl = 1;
        }
        break;
    default:
        // The request is repeated until the power train reports the gear; state 0 then starts from
        // a fully pressed clutch and no gas.
        DrivMan.GearNo = MC.GearTrg;
        if (PowerTrain.IF.GearNo == MC.GearTrg) MC.ShiftState = 0;
        break;
    }
    g = std::clamp(g, 0.0, 1.0);
    cl = std::clamp(cl, 0.0, 1.0);
}

// The roller: each wheel's tire force from its slip against the one-mass vehicle.
void roller(double dt)
{
    const int n = nWheels();
    const double m = totalMass();
    if (m <= 0 || n == 0) return;
    double F = 0;
    for (int i = 0; i < n; i++) {
        const double r = radius(i), w = wheelRotv(i);
        const double u = w * r - MC.vx, avx = std::fabs(MC.vx);
        double slip;
        // At speed the slip is the usual ratio: a wheel at 10.2 m/s on a vehicle at 10 m/s has
        // 0.02. Near standstill this would divide by zero, so an integrated slip takes over.
        if (avx > 0.25) {
            slip = u / avx;
            MC.q_Slip[i] = 0;
        } else {
            const double q = u * dt * 0.01 + MC.q_Slip[i];
            // The weight a rises from 0 at 0.25 m/s to 1 at standstill. At 0.25 m/s both formulas
            // give four times the slip speed, so there is no jump.
            const double a = (0.25 - avx) * 4;
            slip = u * (1 - a) * 4 + a * q;
            MC.q_Slip[i] = q;
        }
        // A first-order lag keeps the stiff tire force from oscillating; its time constant is
        // 0.025 s up to 2 m/s and 0.005 s at 10 m/s. With dt in the denominator the factor stays
        // below 1.
        MC.Slip_last[i] += (slip - MC.Slip_last[i]) * dt / (0.05 / std::max(avx, 2.0) + dt);
        const double s = MC.Slip_last[i];
        // The wheel carries an equal share of the weight, and the force saturates towards 0.9 of
        // it. A slip of 0.02 gives 1 - exp(-0.66), about 0.48, and so roughly 0.43 of the wheel
        // load.
        const double Fi =
            (s < 0 ? -1 : 1) * (m * 9.806 / n) * 0.9 * (1 - std::exp(-33 * std::fabs(s))) -
            0.1 * std::fabs(s);
        // The road's reaction acts on the wheel against the drive force; the brake torque is kept
        // as last set.
        setWheel(i, -Fi * r, MC.Brake[i]);
        F += Fi;
    }
    // The speed moves only after the loop, so that all wheels see the same vehicle speed within a
    // step.
    MC.vx += F / m * dt;
}

// A clutch is slipping: clutch 0 (or the gear box's own clutches).
bool busy(int mode)
{
    auto gbBusy = [](int k) {
        const int kind = powerTrain.GearBox[k].CfgIF.ClKind;
        return (kind == ClKind_Friction || kind == ClKind_DualFriction) &&
               PowerTrain.GearBox.IF[k].ClutchIn.Pos >= 0.0001;
    };
    const int nGB = std::clamp(powerTrain.TransmCU.CfgIF.nGearbox, 0, PT_nCompMax);
    // Mode 4 looks at the gear boxes' own clutches and ignores clutch 0. In other modes a friction
    // clutch 0 decides, a converter never counts as slipping, and other kinds leave it to gear box
    // 0.
    if (mode == 4) {
        for (int k = 0; k < nGB; k++)
            if (gbBusy(k)) return true;
        return false;
    }
    const int c0 = powerTrain.Clutch[0].CfgIF.ClKind;
    if (c0 == ClKind_Friction) return PowerTrain.Clutch[0].Pos >= 0.0001;
    if (c0 != ClKind_Converter) return gbBusy(0);
    return false;
}

// One refill of a battery whose state of charge fell below 1.1 times its minimum; false when
// it took longer than T_limit.
bool refill(int level)
{
    tPTBCUBatt &b = level == 0 ? PowerTrain.BatteryCU.BattLV : PowerTrain.BatteryCU.BattHV;
    const tPTBatteryCfg &c =
        level == 0 ? powerTrain.BatteryCU.CfgIF.BattLV : powerTrain.BatteryCU.CfgIF.BattHV;
    // A level without a usable maximum charge needs no refill. With a minimum of 20 the refill
    // starts below 22 and runs up to the maximum.
    if (!(c.SOC_max > 0) || b.SOC >= 1.1 * c.SOC_min) return true;
    const double saved = PowerTrain.Pwr_aux[level];
    // Negative consumption charges the battery through PowerSupply_Calc's sum. The former value is
    // put back on a timeout too.
    PowerTrain.Pwr_aux[level] = -std::fabs(MC.Pwr_charge);
    bool ok = true;
    for (double t = 0; b.SOC < c.SOC_max; t += MC.dt) {
        if (t > MC.T_limit) {
            ok = false;
            break;
        }
        PowerTrain_Calc(MC.dt);
    }
    PowerTrain.Pwr_aux[level] = saved;
    // Two more seconds at the normal auxiliary load let the power train settle before the next
    // speed.
    for (double t = 0; t < 2; t += MC.dt) PowerTrain_Calc(MC.dt);
    return ok;
}

// Neutral: a manual box's gear 0 with the clutch pressed, an automatic's selector in N.
void toNeutral(bool manual)
{
    if (manual) {
        DrivMan.GearNo = 0;
        MC.ClRelease = 1;
        DrivMan.Clutch = 1;
    } else {
        DrivMan.SelectorCtrl = 0;
    }
}

// One driving mode in one direction, written to one file. It returns -1 only when the output
// cannot be set up; a ramp that ends early still rolls out and returns 0, so the next run goes
// ahead.
int Calc_PT(int mode, int dir, double v0)
{
    tPTModelCheckHooks &h = PowerTrain_MCHooks;
    const int n = nWheels();
    if (OutQuant_Init() != 0) return -1;
    auto fail = [&]() {
        OutQuant_End();
        return -1;
    };
    if (h.AppendTRInfo != nullptr) h.AppendTRInfo();
    OutQuant_AppendLine("Vehicle.MassTotal =  %g",
                        totalMass() + (h.TrailerMass != nullptr ? h.TrailerMass() : 0.0));
    if (OutQuant_AddDbl(nullptr, "vVehicle", "km/h", &MC.vVehicle) != 0 ||
        OutQuant_AddDbl(nullptr, "Frc_drive", "N", &MC.Frc_drive) != 0 ||
        OutQuant_AddDbl(nullptr, "Pwr_drive", "kW", &MC.Pwr_drive) != 0)
        return fail();
    const char *modeName = mode == 4 ? "Elec" : mode == 7 ? "Boost" : "Engine";
    char name[256];
    // With the default name, engine mode forwards gives "PowerTrain_Engine_for".
    std::snprintf(name, sizeof name, dir == 1 ? "%s_%s_for" : "%s_%s_back", MC.OutFName.c_str(),
                  modeName);
    if (h.CreateFile == nullptr || h.CreateFile(name) != 0) return fail();
    const bool manual = manualBox();
    if (manual) {
        MC.ShiftState = 0;
        MC.ClRelease = 1;
        DrivMan.Clutch = 1;
        DrivMan.GearNo = dir;
    } else {
        DrivMan.SelectorCtrl = dir;
    }
    double s = dir * MC.dVel;
    // Pins the strategy mode for this run; it is released in the roll-out and again by
    // DoMC_PowerTrain's finish.
    ptControl.StrategyMode_trg_SetManual = 1;
    ptControl.StrategyMode_trg = mode;
    MC.End = 0;
    double v = std::fabs(v0);
    MC.vx = 0;
    // The target is a positive magnitude in both directions and the ramp ends at 125 m/s at the
    // latest. Vehicle speed carries over from one target to the next, while brake and integrators
    // start from zero.
    while (v < 125) {
        for (int i = 0; i < n; i++) {
            MC.BrakeI[i] = 0;
            setWheel(i, 0, 0);
        }
        if (PowerTrain_Vehicle.Trq_DriveSrc_trg != nullptr)
            for (int k = 0; k < PT_nCompMax; k++)
                const_cast<double *>(PowerTrain_Vehicle.Trq_DriveSrc_trg)[k] = PT_NotSet;
        bool leave = false, record = true, braking = false;
        double t = 0;
        for (;;) {
            double w0[PT_nWheelMax];
            // Wheel speeds before the step, needed for the acceleration test at the end of the
            // loop.
            for (int i = 0; i < n; i++) w0[i] = wheelRotv(i);
            if (manual)
                shiftRobot(MC.dt);
            else
                DrivMan.Gas = std::min(1.0, DrivMan.Gas + MC.slope_Gas * MC.dt);
            if (h.VehicleControlCalc != nullptr) h.VehicleControlCalc(MC.dt);
            PowerTrain_Calc(MC.dt);
            VKTh_Yield();
            t += MC.dt;
            if (t > MC.T_limit) {
                // The first timeout means the target is too fast: the ramp goes back one step and
                // continues in finer ones. With 1 km/h and 0.05 km/h steps, a missed 100 km/h is
                // followed by 99.05 km/h. A second timeout ends the run.
                if (MC.End) {
                    leave = true;
                    break;
                }
                v -= std::fabs(s);
                s = (s < 0 ? -1 : 1) * MC.dVelAtEnd;
                MC.End = 1;
                record = false;
                break;
            }
            // The power train has 10 s to take up the requested mode; if it is in another one
            // after that, the points would belong to the wrong file.
            if (t > 10 && ptControl.StrategyMode != mode) {
                leave = true;
                break;
            }
            roller(MC.dt);
            const bool isBusy = busy(mode);
            // While a clutch slips the brake is taken off and its integrator cleared, so the
            // vehicle can pull away and no old brake torque remains afterwards.
            if (isBusy)
                for (int i = 0; i < n; i++) {
                    MC.BrakeI[i] = 0;
                    setWheel(i, *PowerTrain_Vehicle.Wheel[i].Trq_T2W, 0);
                }
            // The brake holds the speed from the moment the vehicle first exceeds it; a brake
            // only brakes (a negative sum would drive the wheel).
            braking = braking || std::fabs(MC.vx) > v;
            if (braking)
                for (int i = 0; i < n; i++) {
                    // A PI controller on wheel speed. Positive errors are capped at 1 km/h in the
                    // integral, so with I_Trq = 50 it grows by at most 13.9 Nm per step; negative
                    // errors are not capped, so the brake lets go faster than it builds up.
                    const double e = std::fabs(wheelRotv(i) * radius(i)) - v;
                    MC.BrakeI[i] += std::min(e, num::Kmh2Ms) * MC.I_Trq;
                    const tPTVehicleWheel &w = PowerTrain_Vehicle.Wheel[i];
                    const double B = std::max(0.0, MC.BrakeI[i] + std::min(e * MC.P_Trq, MC.P_Trq));
                    setWheel(i, w.Trq_T2W != nullptr ? *w.Trq_T2W : 0, B);
                }
            // A point counts once there is full gas, no slipping clutch, the target speed within
            // eps_vel and practically no wheel acceleration.
            bool steady =
                DrivMan.Gas >= 0.999 && !isBusy && std::fabs(std::fabs(MC.vx) - v) < MC.eps_vel;
            for (int i = 0; i < n && steady; i++)
                steady = std::fabs(wheelRotv(i) - w0[i]) / MC.dt < MC.eps_acc;
            if (steady) break;
        }
        if (leave) break;
        if (record) {
            double P = 0;
            // In the steady state the brake absorbs what the drive delivers, so its power is the
            // drive power: 50 kW at 25 m/s is a force of 2000 N. The start speeds keep v above
            // zero.
            for (int i = 0; i < n; i++) P += wheelRotv(i) * MC.Brake[i];
            MC.vVehicle = v;
            MC.Pwr_drive = std::fabs(P);
            MC.Frc_drive = MC.Pwr_drive / v;
            OutQuant_PutVec();
        }
        // Recharging between points keeps a drained battery from lowering the next one. If it
        // takes too long the ramp ends, but the roll-out below still runs.
        if (!refill(0) || !refill(1)) break;
        if (record && MC.Pwr_drive < MC.Pwr_drive_min) break;
        v += std::fabs(s);
    }
    // Roll-out.
    DrivMan.Gas = 0;
    // Modes from 5 up roll out in neutral; in mode 4 the drive stays engaged until the vehicle
    // stands.
    if (mode >= 5) toNeutral(manual);
    ptControl.StrategyMode_trg_SetManual = 0;
    // Setting the copy is enough, since roller applies it to the wheels at each step.
    for (int i = 0; i < n; i++) MC.Brake[i] = MC.Trq_Brake;
    for (double t = 0; std::fabs(MC.vx) > MC.eps_vel && t < MC.T_limit; t += MC.dt) {
        if (h.VehicleControlCalc != nullptr) h.VehicleControlCalc(MC.dt);
        PowerTrain_Calc(MC.dt);
        VKTh_Yield();
        roller(MC.dt);
    }
    for (int i = 0; i < n; i++) setWheel(i, 0, 0);
    toNeutral(manual);
    OutQuant_End();
    return 0;
}

bool encrypted()
{
    return VH.VhclPart_IsEncrypted != nullptr && VH.VhclPart_IsEncrypted(VhclPart_PowerTrain) != 0;
}

void logEncrypted()
{
    LogErrF(EC_General, "ModelCheck %s: Not possible because of encrypted %s parameters",
            "PowerTrain", "vehicle");
}

// The record the check changes; kept apart from the stack (it is large).
tPowerTrain Saved;

} // namespace

int DoMC_PowerTrain(tInfo *inf)
{
    tPTModelCheckHooks &h = PowerTrain_MCHooks;
    // Taken before the first step so that finish can restore the public record.
    Saved = PowerTrain;
    // Returns 1 if the check is switched off or does not apply, 0 if done or nothing to do, -1 on
    // failure. "PowerTrain.DoIt" takes precedence over "EngineTrq.DoIt", and without both the
    // check runs.
    const int doIt = iGetIntOpt(inf, "PowerTrain.DoIt", iGetIntOpt(inf, "EngineTrq.DoIt", 1));
    if (doIt != 1 || powerTrain.CfgIF.PTKind == PTKind_HEV_Any) return 1;
    if (encrypted()) {
        logEncrypted();
        return -1;
    }
    // A kind without a step, or one that leaves the wheels to the car ("Dummy"), has nothing
    // to put on the roller.
    if (powerTrain.Kind.Desc.Calc == nullptr || PowerTrain_DrivesWheels() == 0) {
        if (h.IncrProgress != nullptr) h.IncrProgress(10);
        return 0;
    }
    if (h.SetModelCheck != nullptr) h.SetModelCheck(1);
    // Every exit after SetModelCheck(1) goes through here, so the flag is taken back and the
    // record restored on failure too. The vehicle is deleted and progress reported only on
    // success.
    auto finish = [&](int rc) {
        ptControl.StrategyMode_trg_SetManual = 0;
        if (h.SetModelCheck != nullptr) h.SetModelCheck(0);
        PowerTrain = Saved;
        if (rc == 0) {
            if (h.DeleteVehicle != nullptr) h.DeleteVehicle();
            if (h.IncrProgress != nullptr) h.IncrProgress(10);
        }
        return rc;
    };
    const tPowerTrainCfgIF &c = powerTrain.CfgIF;
    // Start speeds put the engine 10 % above idle or the down-shift speed of gear 1. At 100 rad/s,
    // a 0.3 m radius and ratios 4 and 3 this gives 33 / 12 = 2.75 m/s; the lower limit is 5 km/h.
    const double w = std::max(c.Engine_rotv_idle, DrivManShift.Down[1]) * c.WheelRadius * 1.1;
    const double iD = c.DL_iDiff_mean != 0 ? c.DL_iDiff_mean : 1;
    const double iF = c.nFGears >= 1 && c.iFGear[1] != 0 ? c.iFGear[1] : 1;
    const double iB = c.nBGears >= 1 && c.iBGear[1] != 0 ? c.iBGear[1] : -1;
    const double vFor = std::max(std::fabs(w / (iF * iD)), 1.3888888888888888);
    const double vBack = -std::max(std::fabs(w / (iD * iB)), 1.3888888888888888);
    // Heavy vehicles get ten times the brake gains and twice the time limit as defaults; options
    // in the test run override both.
    const bool heavy = h.HeavyVehicle != nullptr
                           ? h.HeavyVehicle() != 0
                           : SimCore.VhclClass == VhclClass_Truck || totalMass() >= 3500;
    MC = tPowerTrainMC{};
    MC.OutFName = iGetStrOpt(inf, "PowerTrain.OutFName", "PowerTrain");
    MC.dt = iGetDblOpt(inf, "PowerTrain.dt", 0.001);
    MC.eps_vel = iGetDblOpt(inf, "PowerTrain.eps_vel", 0.001);
    MC.eps_acc = iGetDblOpt(inf, "PowerTrain.eps_acc", 1e-5);
    MC.Pwr_charge = iGetDblOpt(inf, "PowerTrain.Pwr_charge", 4000000);
    MC.slope_Gas = iGetDblOpt(inf, "PowerTrain.slope_Gas", 1);
    // Speed steps are given in km/h and kept in m/s, unlike eps_vel, which is taken as it is.
    MC.dVelAtEnd = iGetDblOpt(inf, "PowerTrain.dVelAtEnd", 0.05) * num::Kmh2Ms;
    MC.Pwr_drive_min = iGetDblOpt(inf, "PowerTrain.Pwr_drive_min", 500);
    MC.dVel = iGetDblOpt(inf, "PowerTrain.dVel", 1) * num::Kmh2Ms;
    MC.P_Trq = iGetDblOpt(inf, "PowerTrain.P_Trq", heavy ? 10000 : 1000);
    MC.I_Trq = iGetDblOpt(inf, "PowerTrain.I_Trq", heavy ? 500 : 50);
    MC.Trq_Brake = iGetDblOpt(inf, "PowerTrain.Trq_Brake", heavy ? 10000 : 1000);
    MC.T_limit = iGetDblOpt(inf, "PowerTrain.T_limit", heavy ? 60 : 30);
    // A state the power train can start from: a manual box in neutral with the clutch pressed,
    // an automatic in N, the brake held; no gas.
    if (manualBox()) {
        DrivMan.Clutch = 1;
        DrivMan.GearNo = 0;
    } else {
        DrivMan.SelectorCtrl = 0;
    }
    DrivMan.Gas = 0;
    DrivMan.Brake = 1;
    if (!reachState(OperState_Drive)) {
        LogErrF(EC_General, "ModelCheck PowerTrain failed: PT could not be started");
        return finish(-1);
    }
    DrivMan.Brake = DrivMan.BrakePark = DrivMan.Gas = 0;
    struct Run {
        int mode, dir;
        double v0;
    };
    std::vector<Run> runs;
    const double vE = 1.3888888888888888;
    // Each run is mode, direction and start speed. Kind 5 goes backwards in mode 4 instead of mode
    // 8, and kinds 6 and 8 run in mode 4 alone.
    switch (c.PTKind) {
    case 1:
        runs = {{8, 1, vFor}, {8, -1, vBack}, {7, 1, vFor}};
        break;
    case 2:
    case 4:
        runs = {{8, 1, vFor}, {8, -1, vBack}, {7, 1, vFor}, {4, 1, vE}};
        break;
    case 5:
        runs = {{8, 1, vFor}, {7, 1, vFor}, {4, 1, vE}, {4, -1, -vE}};
        break;
    case 6:
    case 8:
        runs = {{4, 1, vE}, {4, -1, -vE}};
        break;
    default:
        runs = {{8, 1, vFor}, {8, -1, vBack}};
        break;
    }
    for (const Run &r : runs)
        if (Calc_PT(r.mode, r.dir, r.v0) < 0) return finish(-1);
    if (!reachState(OperState_Absent)) {
        LogErrF(EC_General, "ModelCheck PowerTrain failed: PT could not be switched off");
        return finish(-1);
    }
    return finish(0);
}

int PowerTrain_ModelCheck_BeforePre(tInfo *inf)
{
    if (iGetIntOpt(inf, "VehicleChar_BeforePre.DoIt", 0) == 1) {
        if (encrypted()) {
            logEncrypted();
            return -1;
        }
        // The kind's own check is optional and runs before the roller check; its failure stops
        // both.
        auto mc = Model_OpAs<tKindModelCheck>(powerTrain.Kind.Desc.ModelCheck);
        if (mc != nullptr && mc(powerTrain.Kind.Handle, inf) < 0) return -1;
    }
    // A result of 1, meaning the check was not wanted, counts as success for the caller.
    return DoMC_PowerTrain(inf) < 0 ? -1 : 0;
}

int PowerTrain_Engine_Present(void)
{
    return powerTrain.Engine.K.Desc.Calc != nullptr ? 1 : 0;
}

int PowerTrain_Engine_Calc(double dt)
{
    return Engine_Calc(dt, 0);
}

void PowerTrain_Engine_DeclQuants(void)
{
    const tPTEngineSlot &s = powerTrain.Engine;
    if (s.K.Desc.DeclQuants != nullptr) s.K.Desc.DeclQuants(s.K.Handle);
}

void PowerTrain_Engine_GetState(tPTEngineSlotState *st)
{
    // Covers the slot's tank and shaft values, the same three that PowerTrain_Engine_SetState
    // writes back. State held behind the kind's handle is not included.
    const tPTEngineSlot &s = powerTrain.Engine;
    *st = {s.TankFuel, s.TrqShaft_out, s.InertShaft_out};
}

void PowerTrain_Engine_SetState(const tPTEngineSlotState *st)
{
    tPTEngineSlot &s = powerTrain.Engine;
    s.TankFuel = st->TankFuel;
    s.TrqShaft_out = st->TrqShaft_out;
    s.InertShaft_out = st->InertShaft_out;
}
