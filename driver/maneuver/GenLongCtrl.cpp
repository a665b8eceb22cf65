// Emergency braking and forward collision warning "GenLongCtrl": time to collision, time to
// brake and the deceleration needed from the relevant target of an object sensor and the traffic
// object behind it, the brake's trigger and release, the warning level. Owns the instances and
// the integrator of their pedal law. Simulation thread (set-up in the start thread); nothing here
// allocates per cycle.
#include "driver/maneuver/GenLongCtrl.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/maneuver/AccelCtrl.h"
#include "driver/maneuver/LongCtrlKin.h"
#include "driver/maneuver/LongCtrlSensorIF.h"
#include "driver/maneuver/VehicleControl.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/Vehicle.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace {

double c_i = 0; // integrator of the pedal law, one for all instances

const char *const Prefix = "VehicleControl GenLongCtrl";
constexpr double ReleaseMoving = 0.25; // time of negative Decel_req that releases while moving [s]
constexpr double VelStand = 0.2;       // below it the car stands for the release [m/s]
constexpr double VelMoving = 0.1;      // above it the times are computed [m/s]
constexpr double AccConst = 0.1;       // target accelerations below it count as constant [m/s^2]

void *kindNew(tInfo *inf, const char *kindKey)
{
    return GenLongCtrl_New(inf, kindKey);
}
int kindCalc(void *h, double dt)
{
    return GenLongCtrl_Calc(static_cast<tGenLongCtrl *>(h), dt);
}
void kindDelete(void *h)
{
    GenLongCtrl_Delete(static_cast<tGenLongCtrl *>(h));
}
void kindDeclQuants(void *h)
{
    GenLongCtrl_DeclQuants(static_cast<tGenLongCtrl *>(h));
}

// Time to collision, time to brake and Decel_req of the target at the gap dDist, at the
// relative speed dv (negative: closing), accelerating at a (0 for one that keeps its speed). The
// times and Decel_req stay -1 when the car, keeping its speed, never reaches it.
//
// Time2Brake is the time to collision at which braking must begin: braking at Decel_max after
// the delay tau_B just avoids the contact once the time to collision falls to it. For a target
// that keeps its speed this is tau_B - dv/(2 Decel_max). A braking target brakes until it stands
// and an accelerating one goes on accelerating: the latest start of braking comes from their
// motions, not from the change of the closing speed, which the own braking changes too (behind
// a braking car the brake released itself once it had slowed the closing down, and triggered
// again), nor from Decel_max + a, which has no sign for a target that brakes harder.
void closingTimes(tGenLongCtrl &g, double dv, double a)
{
    if (a == 0) {
        if (dv >= 0) return;
        g.Decel_req = dv * dv / (2 * g.dDist);
        g.Time2Collision = -g.dDist / dv;
        g.Time2Brake = g.tau_B - dv / (2 * g.Decel_max);
        return;
    }
    const tLongCtrlKin k{g.dDist, Vehicle.v, std::max(Vehicle.v + dv, 0.0), a};
    const double ttc = longCtrlKin_TimeToContact(&k);
    if (ttc < 0) return;
    const double need = longCtrlKin_DecelNeeded(&k);
    g.Decel_req = need > 0 ? need : -1;
    g.Time2Collision = ttc;
    g.Time2Brake = ttc - (longCtrlKin_LatestBrake(&k, g.Decel_max, ttc) - g.tau_B);
}

// Steps 2 and 3 of the cycle: the target and the times.
void evalTarget(tGenLongCtrl &g)
{
    g.Decel_req = g.Time2Collision = g.Time2Brake = -1;
    tLongCtrlRelvTgt tgt;
    LongCtrlSensors_RelvTgt(g.ObjSensorIdx, &tgt);
    const int oldId = g.Target.ObjId;
    g.Target.ObjId = tgt.ObjId;
    tLongCtrlTrfObj obj;
    if (LongCtrlSensors_TrfObj(g.Target.ObjId, &obj) != 0) return;

    const double dv = tgt.dv_p;
    g.Target.Vel = obj.LongVel;
    g.Target.Decel = -obj.LongAcc;
    g.dDist = tgt.ds_p - g.FrontOffset;
    g.dVel = -dv;
    if (g.Target.ObjId == oldId) {
        const double dt = tgt.TimeStamp - g.TimeStamp_prev;
        if (dt > 0) g.dDecel = (g.dVel - g.dVel_prev) / dt;
    } else {
        g.dDecel = 0;
    }
    g.dVel_prev = g.dVel;
    g.TimeStamp_prev = tgt.TimeStamp;

    // Inside dist_min the brake acts at once, but only while the target is closed upon, brakes
    // or stands: a target whose speed the car has reached (the gap opening) and that drives on
    // needs no braking, and held on to the stop the car would stand in the lane while the
    // target drives away.
    if (g.dDist < g.dist_min) {
        if (dv < 0 || obj.LongAcc <= -AccConst || obj.LongVel < VelStand)
            g.Time2Brake = 0, g.Time2Collision = -1, g.Decel_req = g.Decel_max;
    } else if (Vehicle.v > VelMoving && g.dDist > 0) {
        closingTimes(g, dv, std::fabs(obj.LongAcc) < AccConst ? 0 : obj.LongAcc);
    }
}

void release(tGenLongCtrl &g)
{
    g.AEB_IsActive = 0, g.Decel_trg = -1, g.AEB_Timer = 0;
    c_i = VehicleControl.Gas;
    VehicleControl_HoldPedals(&g, 0);
}

// Step 4: trigger, release and braking. While it brakes the emergency brake holds the pedals for
// the chain (the cruise control then holds its own law), and it never gives gas.
void emergencyBrake(tGenLongCtrl &g, double dt)
{
    if (!g.AEB_SwitchedOn || g.Target.ObjId == -1) {
        g.AEB_IsActive = 0, g.Decel_trg = -1;
        c_i = VehicleControl.Gas;
        VehicleControl_HoldPedals(&g, 0);
        return;
    }
    if (g.Time2Brake > g.Time2Collision && !g.AEB_IsActive) {
        g.AEB_IsActive = 1, g.AEB_Timer = 0, g.Decel_trg = g.Decel_max;
        VehicleControl_HoldPedals(&g, 1);
    }
    if (g.AEB_IsActive) {
        if (Vehicle.v < VelStand) {
            g.AEB_Timer += dt;
            if (g.AEB_Timer > g.t_wait && g.Time2Collision >= g.Time2Brake) return release(g);
        } else if (g.Decel_req < 0) {
            g.AEB_Timer += dt;
            if (g.AEB_Timer > ReleaseMoving) return release(g);
        }
    }
    if (g.Decel_trg < 0)
        c_i = VehicleControl.Gas;
    else
        accelCtrl_PedalLaw(-g.Decel_trg, g.p, g.i, dt, 0, &c_i);
}

// Step 5. Only a closing target (a time to brake of 0 or more) warns: without one the times
// read -1 and would give level 2 to every car ahead that does not come nearer.
void collisionWarning(tGenLongCtrl &g)
{
    g.WarnLevel = 0;
    if (!g.FCW_SwitchedOn || g.Target.ObjId == -1 || g.Time2Brake < 0) return;
    if (g.Time2Brake + g.tau_warnLevel2 > g.Time2Collision)
        g.WarnLevel = 2;
    else if (g.Time2Brake + g.tau_warnLevel1 > g.Time2Collision)
        g.WarnLevel = 1;
}

} // namespace

tGenLongCtrl *GenLongCtrl_New(tInfo *inf, const char *)
{
    tGenLongCtrl *s = new (std::nothrow) tGenLongCtrl{};
    if (s == nullptr) {
        LogErrF(EC_Init, "%s: out of memory", Prefix);
        return nullptr;
    }
    tGenLongCtrl &g = *s;
    c_i = 0;
    g.AEB_IsActive = 0, g.Decel_trg = -1;
    g.Target.ObjId = -1;
    g.Decel_req = g.Time2Collision = g.Time2Brake = -1;

    // Every setting is read and checked, so that each bad one is named: the times and distances
    // are no less than 0, every number finite.
    const auto num = [inf](const char *key, double def, double lo, double *v) {
        return iGetNumIn(inf, key, def, lo, HUGE_VAL, v) >= 0;
    };
    bool ok = iGetIntIn(inf, "AEB.SwitchedOn", 1, INT_MIN, INT_MAX, &g.AEB_SwitchedOn) >= 0;
    ok = num("AEB.t_wait", 5, 0, &g.t_wait) && ok;
    ok = num("AEB.tau_B", 0.2, 0, &g.tau_B) && ok;
    ok = num("AEB.dist_min", 5, 0, &g.dist_min) && ok;
    ok = num("AEB.p", 0.001, -HUGE_VAL, &g.p) && ok;
    ok = num("AEB.i", 3, -HUGE_VAL, &g.i) && ok;
    ok = num("AEB.Decel_max", 6, -HUGE_VAL, &g.Decel_max) && ok;
    g.Decel_max = std::fabs(g.Decel_max);
    const char *sensor = iGetStrOpt(inf, "AEB.RefObjectSensorName", "FrontRadar");
    g.ObjSensorIdx = LongCtrlSensors_FindObjectSensor(sensor);
    if (g.ObjSensorIdx < 0) {
        iValueError(inf, "AEB.RefObjectSensorName", "%s: no ObjectSensor found with the name '%s'",
                    Prefix, sensor);
        delete s;
        return nullptr;
    }
    // Decel_max divides in the time to brake; 0 would make it infinite and brake at once.
    if (ok && g.Decel_max == 0) {
        iValueError(inf, "AEB.Decel_max", "%s: 'AEB.Decel_max' divides and must not be 0", Prefix);
        ok = false;
    }
    double pos[3] = {0, 0, 0};
    LongCtrlSensors_MountPos(g.ObjSensorIdx, pos);
    g.FrontOffset = Vehicle.Cfg.OuterSkin[3] - pos[0];

    ok = iGetIntIn(inf, "FCW.SwitchedOn", 1, INT_MIN, INT_MAX, &g.FCW_SwitchedOn) >= 0 && ok;
    ok = num("FCW.tau_warnLevel1", 2, 0, &g.tau_warnLevel1) && ok;
    ok = num("FCW.tau_warnLevel2", 1, 0, &g.tau_warnLevel2) && ok;
    // Level 2 is tested first: with its lead above level 1's, level 1 never shows.
    if (ok && g.tau_warnLevel2 > g.tau_warnLevel1)
        iValueWarn(inf, "FCW.tau_warnLevel2",
                   "%s: FCW.tau_warnLevel2 %g s is above FCW.tau_warnLevel1 %g s: the warning "
                   "goes to level 2 at once, level 1 never shows",
                   Prefix, g.tau_warnLevel2, g.tau_warnLevel1);
    if (!ok) {
        delete s;
        return nullptr;
    }
    return s;
}

int GenLongCtrl_Calc(tGenLongCtrl *state, double dt)
{
    if (SimCore.State != SCState_Simulate || dt < 1e-9) return 0;
    tGenLongCtrl &g = *state;
    evalTarget(g);
    emergencyBrake(g, dt);
    collisionWarning(g);
    return 0;
}

void GenLongCtrl_DeclQuants(tGenLongCtrl *state)
{
    if (state == nullptr) return;
    tGenLongCtrl &g = *state;
    tDDefault *df = DDefaultCreate("LongCtrl.AEB.");
    DDefStates(DDefInt(df, "SwitchedOn", "", &g.AEB_SwitchedOn, DDictPlace_IO_In), 2, 0);
    DDefStates(DDefInt(df, "IsActive", "", &g.AEB_IsActive, DDictPlace_None), 2, 0);
    DDefInt(df, "Target.ObjId", "", &g.Target.ObjId, DDictPlace_IO_In);
    DDefDouble4(df, "Target.Vel", "m/s", &g.Target.Vel, DDictPlace_None);
    DDefDouble4(df, "Target.Decel", "m/s^2", &g.Target.Decel, DDictPlace_None);
    DDefDouble4(df, "dDist", "m", &g.dDist, DDictPlace_None);
    DDefDouble4(df, "dVel", "m/s", &g.dVel, DDictPlace_None);
    DDefDouble4(df, "dDecel", "m/s^2", &g.dDecel, DDictPlace_None);
    DDefDouble4(df, "Decel_req", "m/s^2", &g.Decel_req, DDictPlace_None);
    DDefDouble4(df, "Time2Collision", "s", &g.Time2Collision, DDictPlace_None);
    DDefDouble4(df, "Time2Brake", "s", &g.Time2Brake, DDictPlace_None);
    DDefDouble4(df, "Decel_trg", "m/s^2", &g.Decel_trg, DDictPlace_None);
    DDefPrefix(df, "LongCtrl.FCW.");
    DDefStates(DDefInt(df, "SwitchedOn", "", &g.FCW_SwitchedOn, DDictPlace_IO_In), 2, 0);
    DDefStates(DDefInt(df, "WarnLevel", "", &g.WarnLevel, DDictPlace_None), 4, 0);
    DDefaultDelete(df);
}

void GenLongCtrl_Delete(tGenLongCtrl *state)
{
    if (state == nullptr) return;
    VehicleControl_HoldPedals(state, 0);
    // The dictionary keeps its entries: they must not point into the freed record (the switches
    // are written from outside, in a later test run too).
    DDictUndefWithin(state, sizeof *state);
    delete state;
}

int VC_Register_GenLongCtrl(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(kindNew);
    d.Calc = Model_Op(kindCalc);
    d.Delete = Model_Op(kindDelete);
    d.DeclQuants = kindDeclQuants;
    // The vehicle registers its kinds at every start of its models: once is enough.
    return Model_RegisterQOROnce(ModelClass_VehicleControl, "GenLongCtrl", &d);
}
