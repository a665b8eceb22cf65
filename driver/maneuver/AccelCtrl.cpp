// Acceleration control "AccelCtrl": the shared record, its request sources (the adaptive cruise
// control, direct variable access, a user function) and the PI law from the desired acceleration
// to the pedals, which the emergency brake uses too. Owns AccelCtrl and the law's integrator.
// Simulation thread (set-up in the start thread); nothing here allocates per cycle.
#include "driver/maneuver/AccelCtrl.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/maneuver/LongCtrlKin.h"
#include "driver/maneuver/LongCtrlSensorIF.h"
#include "driver/maneuver/VehicleControl.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/Vehicle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

tAccelCtrl AccelCtrl{};

namespace {

double c_i = 0;                                  // integrator of the pedal law
void (*User_DesrAccelFunc)(double dt) = nullptr; // the user's request source
bool BeyondAxMin = false; // the target needs more braking than AxMin gives (warned once)

// Below this set speed at the start the cruise control keeps 100 km/h instead.
constexpr double StartSpdMin = 10 / 3.6;
constexpr double SpdDefault = 100 / 3.6;
// The least the cruise control asks for without a target [m/s^2].
constexpr double AxMinFree = -0.35;
// Below this the target's acceleration counts as braking [m/s^2].
constexpr double LeadBraking = -0.1;

void *kindNew(tInfo *inf, const char *kindKey)
{
    return AccelCtrl_New(inf, kindKey);
}
int kindCalc(void *h, double dt)
{
    return AccelCtrl_Calc(h, dt);
}
void kindDelete(void *h)
{
    AccelCtrl_Delete(h);
}

// What the kinematics ask of the car behind its target (ds, dv of the sensor, the car at v): the
// deceleration that keeps it no nearer than DistMin to where the target stands or to the target
// at its speed, the target braking on as it brakes now (an accelerating one counted as keeping
// its speed); nearer than twice DistMin it keeps half the gap it has [m/s^2], 0 none.
double kinematicNeed(const tAccelCtrl &a, const tLongCtrlRelvTgt &tgt, double v)
{
    if (tgt.ds_p <= 0) return 0;
    tLongCtrlTrfObj obj{};
    const double aL =
        LongCtrlSensors_TrfObj(tgt.ObjId, &obj) == 0 && obj.LongAcc < LeadBraking ? obj.LongAcc : 0;
    const tLongCtrlKin k{std::max(tgt.ds_p - a.ACC_DistMin, 0.5 * tgt.ds_p), v,
                         std::max(v + tgt.dv_p, 0.0), aL};
    return longCtrlKin_DecelNeeded(&k);
}

// A number of the slot's parameters: a finite value within lo .. hi, else false (refused by its
// key, the default kept).
bool num(tInfo *inf, const char *key, double def, double lo, double *v, double hi = HUGE_VAL)
{
    return iGetNumIn(inf, key, def, lo, hi, v) >= 0;
}

// A gain that divides must be a positive number; false (logged by its key) when it is not.
bool divisorOk(tInfo *inf, const char *key, double def, double *v)
{
    if (!num(inf, key, def, 0, v)) return false;
    if (*v != 0) return true;
    iValueError(inf, key, "AccelCtrl.ACC: '%s' divides and must not be 0", key);
    return false;
}

} // namespace

// ---- the pedal law ----

void accelCtrl_PedalLaw(double aDes, double p, double i, double dt, double uMax, double *ci)
{
    const double e = aDes - Vehicle.PoI.ax_1;
    const double P = p * e;
    double u = *ci + i * e * dt + P;
    if (u > uMax)
        u = uMax;
    else if (u < -1)
        u = -1;
    *ci = u - P; // at a limit the integrator stops there
    tVehicleControl &vc = VehicleControl;
    vc.Gas = u >= 0 ? u : 0;
    vc.Brake = u >= 0 ? 0 : -u;
}

// ---- request sources ----

void Set_UserDesrAccelFunc(void (*func)(double dt))
{
    User_DesrAccelFunc = func;
}

void DesrAccelFunc_ACC(double)
{
    tAccelCtrl &a = AccelCtrl;
    tLongCtrlRelvTgt tgt;
    LongCtrlSensors_RelvTgt(a.ObjSensorIdx, &tgt);
    const double ds = tgt.ds_p, dv = tgt.dv_p, v = Vehicle.v;

    if (DrivMan.Brake > a.ACC_BrakeThreshold) a.ACC_IsActive = 0;
    a.ACC_Time2Collision = dv < 0 ? -ds / dv : 0;
    if (!a.ACC_IsActive) {
        a.ACC_DesiredSpd = v; // an activation holds the speed of that moment
        a.ACC_DesiredAx = a.DesiredAx = AccelCtrl_NoRequest;
        return;
    }
    const double axSpd = (a.ACC_DesiredSpd - v) / a.ACC_SpdCtrl_kv;
    double ax;
    if (tgt.dtct) {
        a.ACC_DesiredDist = std::max(a.ACC_DesiredTGap * (v + dv), a.ACC_DistMin);
        const double axDist = (ds - a.ACC_DesiredDist) / a.ACC_DistCtrl_kd + dv / a.ACC_DistCtrl_kv;
        // The distance law follows the target's speed of the moment: behind a braking target
        // it asks too little too late. The kinematics ask what its braking needs.
        const double need = kinematicNeed(a, tgt, v);
        const double axKin = need > 0 ? -need : a.ACC_AxMax;
        ax = std::max(a.ACC_AxMin, std::min({a.ACC_AxMax, axSpd, axDist, axKin}));
        if (axKin < a.ACC_AxMin && !BeyondAxMin)
            LogWarnF(EC_Sim,
                     "AccelCtrl.ACC: at t=%.3f s the target %.1f m ahead needs %.2f m/s^2 of "
                     "braking, more than AxMin (%g m/s^2) allows: the driver must brake",
                     SimCore.Time, ds, need, a.ACC_AxMin);
        BeyondAxMin = axKin < a.ACC_AxMin;
    } else {
        ax = std::max(AxMinFree, std::min(a.ACC_AxMax, axSpd));
    }
    a.ACC_DesiredAx = a.DesiredAx = ax;
}

// ---- the kind ----

void *AccelCtrl_New(tInfo *inf, const char *)
{
    tAccelCtrl &a = AccelCtrl;
    c_i = 0;
    BeyondAxMin = false;
    a = tAccelCtrl{};
    a.DesiredAx = AccelCtrl_NoRequest;

    // Every setting is read and checked, so that each bad one is named, not only the first.
    bool ok = num(inf, "AccelCtrl.p", 0.001, -HUGE_VAL, &a.p);
    ok = num(inf, "AccelCtrl.i", 1, -HUGE_VAL, &a.i) && ok;
    const char *func = iGetStrOpt(inf, "AccelCtrl.DesrAccelFunc", "ACC");
    if (std::strcmp(func, "ACC") == 0) {
        a.DesrAccelFunc = DesrAccelFunc_ACC;
    } else if (std::strcmp(func, "DVA") == 0) {
        a.DesrAccelFunc = nullptr;
    } else if (std::strcmp(func, "User") == 0) {
        a.DesrAccelFunc = User_DesrAccelFunc;
    } else {
        iValueError(inf, "AccelCtrl.DesrAccelFunc",
                    "AccelCtrl: no supported function '%s' for ax calculation", func);
        return nullptr;
    }
    int active = 1;
    ok = iGetIntIn(inf, "AccelCtrl.ACC.IsActive", 1, 0, 1, &active) >= 0 && ok;
    a.ACC_IsActive = (char)active;
    // A threshold below 0 would switch the cruise control off in the first cycle.
    ok = num(inf, "AccelCtrl.ACC.BrakeThreshold", 0.2, 0, &a.ACC_BrakeThreshold) && ok;
    ok = num(inf, "AccelCtrl.ACC.DesrTGap", 1.8, 0, &a.ACC_DesiredTGap) && ok;
    const double v0 = DrivMan.Start.Velocity;
    ok = num(inf, "AccelCtrl.ACC.DesrSpd", v0 > StartSpdMin ? v0 : SpdDefault, 0,
             &a.ACC_DesiredSpd) &&
         ok;
    // The three gains divide in the cruise control's laws: a 0 would make its demand infinite,
    // one below 0 would turn it against the target.
    ok = divisorOk(inf, "AccelCtrl.ACC.DistCtrl.kd", 36, &a.ACC_DistCtrl_kd) && ok;
    ok = divisorOk(inf, "AccelCtrl.ACC.DistCtrl.kv", 2, &a.ACC_DistCtrl_kv) && ok;
    ok = divisorOk(inf, "AccelCtrl.ACC.SpdCtrl.kv", 13, &a.ACC_SpdCtrl_kv) && ok;
    ok = num(inf, "AccelCtrl.ACC.AxMin", -2.5, -HUGE_VAL, &a.ACC_AxMin) && ok;
    ok = num(inf, "AccelCtrl.ACC.AxMax", 1, -HUGE_VAL, &a.ACC_AxMax) && ok;
    if (ok && a.ACC_AxMin > a.ACC_AxMax) {
        iValueError(inf, "AccelCtrl.ACC.AxMin",
                    "AccelCtrl.ACC: AxMin %g m/s^2 is above AxMax %g m/s^2", a.ACC_AxMin,
                    a.ACC_AxMax);
        ok = false;
    }
    ok = num(inf, "AccelCtrl.ACC.DistMin", 20, 0, &a.ACC_DistMin) && ok;
    const char *sensor = iGetStrOpt(inf, "AccelCtrl.ACC.RefObjectSensorName", "Vhcl.RadarL");
    a.ObjSensorIdx = LongCtrlSensors_FindObjectSensor(sensor);
    if (a.ObjSensorIdx < 0) {
        iValueError(inf, "AccelCtrl.ACC.RefObjectSensorName",
                    "%s: no ObjectSensor found with the name '%s'", "AccelCtrl.ACC", sensor);
        return nullptr;
    }
    return ok ? &a : nullptr;
}

int AccelCtrl_Calc(void *handle, double dt)
{
    tAccelCtrl &a = *static_cast<tAccelCtrl *>(handle);
    if (SimCore.State != SCState_Simulate || AppStartInfo.ModelCheck != 0 ||
        AppStartInfo.AdaptionRun != 0)
        return 0;
    if (a.DesrAccelFunc != nullptr) a.DesrAccelFunc(dt);
    // While another model of the chain (the emergency brake) has the pedals, the law holds its
    // state: integrating the error to a deceleration it does not command would wind it up.
    if (VehicleControl_PedalsHeldByOther(&a)) return 0;
    if (a.DesiredAx == AccelCtrl_NoRequest)
        c_i = VehicleControl.Gas; // a takeover starts from the pedal as the chain has it
    else
        accelCtrl_PedalLaw(a.DesiredAx, a.p, a.i, dt, 1, &c_i);
    return 0;
}

void AccelCtrl_DeclQuants(void *handle)
{
    if (handle == nullptr) return;
    tAccelCtrl &a = *static_cast<tAccelCtrl *>(handle);
    tDDefault *df = DDefaultCreate("AccelCtrl.");
    DDefDouble4(df, "DesiredAx", "m/s^2", &a.DesiredAx, DDictPlace_DM);
    DDefStates(DDefChar(df, "ACC.IsActive", "", &a.ACC_IsActive, DDictPlace_DM), 2, 0);
    DDefDouble4(df, "ACC.DesiredSpd", "m/s", &a.ACC_DesiredSpd, DDictPlace_DM);
    DDefDouble4(df, "ACC.DesiredDist", "m", &a.ACC_DesiredDist, DDictPlace_None);
    DDefDouble4(df, "ACC.DesiredTGap", "s", &a.ACC_DesiredTGap, DDictPlace_DM);
    DDefDouble4(df, "ACC.DesiredAx", "m/s^2", &a.ACC_DesiredAx, DDictPlace_DM);
    DDefDouble4(df, "ACC.Time2Collision", "s", &a.ACC_Time2Collision, DDictPlace_None);
    DDefaultDelete(df);
}

void AccelCtrl_Delete(void *handle)
{
    if (handle == nullptr) return;
    tAccelCtrl &a = *static_cast<tAccelCtrl *>(handle);
    a = tAccelCtrl{};
    a.DesiredAx = AccelCtrl_NoRequest;
}

int VC_Register_AccelCtrl(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(kindNew);
    d.Calc = Model_Op(kindCalc);
    d.Delete = Model_Op(kindDelete);
    d.DeclQuants = AccelCtrl_DeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    // The vehicle registers its kinds at every start of its models: once is enough.
    return Model_RegisterQOROnce(ModelClass_VehicleControl, "AccelCtrl", &d);
}
