// Driving maneuvers, longitudinal steps: reading a step (limits, end condition, label, its
// dynamics and commands), the step cycle with its end test, and the kinds that work the pedals
// themselves: Manual ramps and the VelControl speed controller with start-off clutch control and
// automatic shifting; the speed profile of a measurement file (VelExtInput) as the targets. The
// kinds that hand driving to a driver model (Driver, Stop, Backward, VelTransition, also with a
// target from a reference entity, the default speed control) are read and checked and hand
// their demands to it; the copy of the layer's pedals into the driver adapter's record is
// offered to user code (DM_Long_DM2Drv). Also the parts both sides share. Set-up in the start
// thread; the cycle allocates nothing.
#include "driver/maneuver/DrivMan.h"

#include "core/expr/UDF.h"
#include "core/num/ObjectId.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "driver/env/ExtInp.h"
#include "driver/manctrl/ManText.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "driver/maneuver/Driver.h"
#include "driver/maneuver/ManFollowTraj.h"
#include "driver/maneuver/VehicleControl.h"
#include "vehicle/Vehicle.h"

#include <cfloat>
#include <cstdarg>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

enum { ChGas, ChBrake, ChBrakeLever, ChBrakePark, ChClutch, ChGear };
const char *const ChNames[6] = {"Gas", "Brake", "BrakeLever", "BrakePark", "Clutch", "Gear"};

bool startsWord(const char *text, const char *word)
{
    const size_t n = std::strlen(word);
    return std::strncmp(text, word, n) == 0;
}

// word followed by the end of the text or white space
bool isWord(const char *text, const char *word, bool needSpace)
{
    const size_t n = std::strlen(word);
    if (std::strncmp(text, word, n) != 0) return false;
    const char c = text[n];
    return c == ' ' || c == '\t' || (!needSpace && c == '\0');
}

int gearbox()
{
    return Vehicle.Cfg.GearBoxKind;
}

int clampI(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// A gear or selector value of a ramp, cut toward zero and limited to lo .. hi: the limit comes
// before the conversion, so that no value is converted that an int cannot hold.
int clampGear(double v, int lo, int hi)
{
    if (!(v >= lo)) return lo;
    if (v > hi) return hi;
    return (int)v;
}

// The gears a Manual gear channel may name with this gear box: the gears of a manual box, the
// selector (-9 .. 1) and the manual-mode gears of an "AutoWithManual" box, else the selector.
void gearRange(int *lo, int *hi)
{
    const int gb = gearbox();
    *lo = gb == 1 ? -drivMan.nBGears : -9;
    *hi = gb == 1 || gb == 2 ? drivMan.nFGears : 1;
    if (gb == 2 && *hi < 1) *hi = 1;
}

std::string prefixOf(int man, int step)
{
    char b[64];
    snprintf(b, sizeof b, "Ego vehicle, Man %d, long. Step %d", man, step);
    return b;
}

// ---- reading ----

int readDriver(const tManTextSource &d, tDMLongStep *s, const char *dyn)
{
    const bool user = startsWord(dyn, "User");
    const char *rest = dyn + (user ? 10 : 6);
    int gm = 0, ga = 0;
    double v = 0, w[3];
    const bool manual = gearbox() == 1;
    // "[gm ga] [v]": the gears when two words or more are given, a speed alone else
    const int n = d.fields(rest, {&w[0], &w[1], &w[2]});
    if (n < 0) return -1;
    if (n >= 2) {
        // the same words again as gears: a speed behind them is the field read above
        std::string speed;
        if (d.fields(rest, {&gm, &ga}, &speed) < 0) return -1;
        s->DrvGear = manual ? gm : gearbox() == 2 ? ga : 0;
    } else {
        s->DrvGear = manual ? 1 : 0;
    }
    if (n == 1 || n == 3) {
        v = w[n - 1];
        s->Driver.v = v;
        s->Driver.vGiven = 1;
    }
    s->Driver.User = user;
    if (user) DrivMan.UserDriverActive = 1;
    return 0;
}

// One Manual channel "value t0 dt mode"; 0, or -1 after logging.
int readChannel(tInfo *inf, tDMLongStep *s, int ch, const char *prefix, int man, int stepNo)
{
    tDMManualCh &c = s->Manual[ch];
    c = tDMManualCh{};
    static double *const Fields[5] = {&DrivMan.Gas, &DrivMan.Brake, &DrivMan.BrakeLever,
                                      &DrivMan.BrakePark, &DrivMan.Clutch};
    c.Var = ch < ChGear ? Fields[ch] : nullptr;
    if (ch == ChBrakeLever && SimCore.VhclClass != VhclClass_MCycle) return 0;
    const std::string key = std::string(prefix) + ChNames[ch];
    const char *text = iGetStrOpt(inf, key.c_str(), "");
    if (*text == '\0') return 0;
    double value = 0, t0 = 0, dt = 0;
    char mode[32] = "";
    const std::string pre = prefixOf(man, stepNo);
    const int n = ManText_Fields(inf, key.c_str(), pre.c_str(), text, {&value, &t0, &dt, {mode, sizeof mode}});
    if (n < 0) return -1;
    if (n < 1) {
        LogErrF(EC_Init, "%s: Manual %s '%s' holds no value", pre.c_str(), ChNames[ch], text);
        return -1;
    }
    if (!dm_DynFinite(inf, key.c_str(), pre.c_str(), text)) return -1;
    if (ch == ChGear && std::strcmp(mode, "offset") != 0) {
        // The gear box is known: a gear it does not have is limited to its last one, as the
        // step would do at its start, and said so here, once.
        int lo, hi;
        gearRange(&lo, &hi);
        const int g = clampGear(value, lo, hi);
        if (value <= lo - 1 || value >= hi + 1) {
            LogWarnF(EC_Init,
                     "%s: Manual Gear %g beyond the gear box (%d .. %d), limited to %d, key "
                     "'%s', file '%s'",
                     pre.c_str(), value, lo, hi, g, key.c_str(), iGetFilename(inf));
            value = g;
        }
    }
    c.On = 1;
    c.Offset = std::strcmp(mode, "offset") == 0;
    c.t0 = t0;
    c.t1 = t0 + (dt > 0 ? dt : 0);
    c.Off = value;
    c.Trgt = value;
    return 0;
}

// The gear a speed-control step engages once at its target: the first word of its "Gear" key, a
// whole number within lo .. hi (0, none, when missing). The starting steps for an input file
// write the key in a Manual channel's form, "<gear> 1e38 0.0", so words after it are passed
// over. 0, or -1 refused by key and file (*gear = 0).
int velCtrlGear(tInfo *inf, const std::string &key, int lo, int hi, int *gear)
{
    *gear = 0;
    const char *text = iValueText(inf, key.c_str());
    const char *w = text + std::strspn(text, " \t");
    const std::string first(w, std::strcspn(w, " \t"));
    long g = 0;
    const int r = iTextWhole(first.c_str(), lo, hi, &g);
    if (r == -2)
        return iValueError(inf, key.c_str(), "Value '%s' is out of range (%d .. %d)", text, lo, hi);
    if (r < 0) return iValueError(inf, key.c_str(), "Value '%s' is no whole number", text);
    *gear = static_cast<int>(g);
    return 0;
}

int readVelControl(const tManTextSource &d, tInfo *inf, tDMLongStep *s, const char *dyn,
                   const char *prefix)
{
    double v, tol = 0, sens = 1;
    int end = 0, asm_ = 1, asa = 0;
    if (d.fields(dyn + 10, {&v, &tol, &sens, &end, &asm_, &asa}) < 1) return -1;
    auto &c = s->VelCtrl;
    c.Backward = v < 0;
    c.vTrgt = std::fabs(v) * num::Kmh2Ms;
    c.tol = (tol > 0 ? tol : 0) * num::Kmh2Ms;
    c.sens = sens < 0 ? 0 : sens > 1 ? 1 : sens;
    c.End = end;
    c.AutoShift = gearbox() == 1 ? asm_ : gearbox() == 2 ? asa : 0;
    s->DrvGear = c.AutoShift;
    int rc = 0;
    double sov;
    if (!dm_GetNum(inf, (std::string(prefix) + "StartOffVel").c_str(), 15 / 3.6, -DBL_MAX, &sov))
        rc = -1;
    c.StartOffVel = std::fabs(sov);
    c.StartOffGas = c.sens * c.StartOffVel;
    if (c.StartOffGas < 0.1) c.StartOffGas = 0.1;
    if (c.StartOffGas > 1) c.StartOffGas = 1;
    c.Gear = 0;
    // A gear to engage that the box does not have would be handed on to the power train.
    if ((c.AutoShift && gearbox() == 1) || gearbox() == 2) {
        const std::string gearKey = std::string(prefix) + "Gear";
        if (velCtrlGear(inf, gearKey, -drivMan.nBGears, drivMan.nFGears, &c.Gear) < 0) rc = -1;
    }
    const double *p = drivMan.LongDyn;
    c.tKeep = p[7];
    if (!dm_GetNum(inf, "Ctrl.LongDyn.LimitLow", p[4], -DBL_MAX, &c.LimitLow)) rc = -1;
    if (!dm_GetNum(inf, "Ctrl.LongDyn.LimitHigh", p[5], -DBL_MAX, &c.LimitHigh)) rc = -1;
    c.LimitLow = std::fmin(c.LimitLow, 1.0);
    c.LimitHigh = std::fmin(c.LimitHigh, 1.0);
    const double par[CtrlPar_Count] = {c.sens, p[1], p[2], p[3], c.tol, c.LimitLow, c.LimitHigh};
    Ctrl_Init(&c.Ctrl, CtrlType_PID, CtrlPar_Count, par);
    const double *q = drivMan.LongDynStart;
    const double parS[CtrlPar_Count] = {q[0], q[1], q[2], q[3], 0, q[4], q[5]};
    Ctrl_Init(&c.CtrlStart, CtrlType_PID, CtrlPar_Count, parS);
    return rc;
}

int readVelTransition(tInfo *inf, tDMLongStep *s, const char *dyn, const char *prefix,
                      const std::string &pre)
{
    auto &t = s->VelTrans;
    char refName[64] = "", refType[10] = "";
    int cont = 0;
    const std::string refKey = std::string(prefix) + "Reference";
    if (iEntryExists(inf, refKey.c_str())) {
        const char *txt = iGetStrOpt(inf, refKey.c_str(), "");
        const int nRef = ManText_Fields(inf, refKey.c_str(), pre.c_str(), txt,
                                        {{refName, sizeof refName}, {refType, sizeof refType}, &cont});
        if (nRef < 0) return -1;
        if (nRef < 2) {
            LogErrF(EC_Init, "%s: invalid number of reference parameters", pre.c_str());
            return -1;
        }
        if (std::strcmp(refType, "delta") != 0 && std::strcmp(refType, "factor") != 0) {
            LogErrF(EC_Init, "%s: unknown value type for relative speed target", pre.c_str());
            return -1;
        }
        t.Relative = 1;
        t.Factor = std::strcmp(refType, "factor") == 0;
    }
    const char *p = dyn + 13;
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '\0') {
        LogErrF(EC_Init, "%s: no parameters were specified for VelTransition", pre.c_str());
        return -1;
    }
    char vw[64] = "", shape[64] = "";
    double r = 1, v = 0;
    const int n = ManText_Fields(inf, (std::string(prefix) + "Dyn").c_str(), pre.c_str(), p,
                                 {{vw, sizeof vw}, {shape, sizeof shape}, &r});
    if (n < 0) return -1;
    if (iTextNumber(vw, &v) != 1 || !std::isfinite(v)) {
        LogErrF(EC_Init,
                "%s: has invalid target velocity value or factor/deviation from reference object "
                "speed",
                pre.c_str());
        return -1;
    }
    if (n >= 2 && std::strcmp(shape, "rate") == 0) {
        t.RateMode = 1;
        t.Rate = std::fabs(n >= 3 ? r : 1.0);
    } else if (ManUtils_GetDynShape(n >= 2 ? shape : nullptr, &t.Shape.Kind) < 0) {
        LogErrF(EC_Init, "%s unknown DynamicsShape '%s' in maneuver %d, step %d", "VelTransition",
                shape, s->ManNo, s->StepNo);
        return -1;
    }
    if (t.Relative) {
        t.RelValue = t.Factor ? v : v * num::Kmh2Ms;
        if (cont == 0)
            return ManUtils_GetReferenceEntityIdByName(refName, pre.c_str(), &t.RefId, 1);
        if (!t.RateMode) {
            LogErrF(EC_Init,
                    "%s: continuous relative speed target only available in combination with "
                    "transition 'rate'",
                    pre.c_str());
            return -1;
        }
        t.Cont = ManUtils_RelativeContTargetSpeed_New(refName, t.Factor, t.RelValue, t.Rate,
                                                      pre.c_str(), DM_logErrSim, 1);
        return t.Cont != nullptr ? 0 : -1;
    }
    t.v = v * num::Kmh2Ms;
    if (t.v < 0) {
        LogWarnF(EC_Init,
                 "Speed transition does not support negative velocities (v=%.2fkm/h). Target "
                 "velocity is set to zero.",
                 v);
        t.v = 0;
    }
    return 0;
}

// "VelExtInput [restart [gm ga]]": the speed channel of a measurement file replayed against the
// time; 0 or -1 (logged).
int readVelExtInput(const tManTextSource &d, tDMLongStep *s, const char *dyn)
{
    if (!ExtInp_File_ChannelExist(ExtInpCh_Velocity)) {
        LogErrF(EC_Init,
                "Man %d: For using the pedal position or steering wheel as direct inputs from "
                "'Input from File', please select 'Manual' or 'QORDriver' as maneuver step "
                "instead of velocity profile",
                s->ManNo);
        return -1;
    }
    if (ExtInp_File_RefCh != ExtInpCh_Time) {
        LogErrF(EC_Init, "Man %d: Velocity profile only supported with time as reference channel",
                s->ManNo);
        return -1;
    }
    int restart = 0, gm = 0, ga = 0;
    const int n = d.fields(dyn + 11, {&restart, &gm, &ga});
    if (n < 0) return -1;
    s->VelExt.Restart = n >= 1 ? restart : 0;
    s->DrvGear = n == 3 ? (gearbox() == 1 ? gm : gearbox() == 2 ? ga : 0) : 0;
    s->ExtInpMode = 3;
    return 0;
}

// A Tracking step of the ego vehicle: its tracking record from the step keys (maximum speed in
// km/h); 0 or -1 (logged).
int readTracking(tInfo *inf, tDMLongStep *s, const char *prefix, const std::string &pre)
{
    auto &k = s->Tracking;
    std::snprintf(k.Prefix, sizeof k.Prefix, "%s", pre.c_str());
    k.Track = ManUtils_LongTracking_New(inf, prefix, k.Prefix, ObjId_Offset[ObjIdType_Vehicle],
                                        num::Kmh2Ms);
    if (k.Track == nullptr) return -1;
    s->DrvGear = gearbox() == 1;
    return 0;
}

// The kind of a Dyn text; kind stays 0 when nothing fits or its checks fail.
int readDyn(tInfo *inf, tDMLongStep *s, const char *dyn, const char *prefix)
{
    const std::string pre = prefixOf(s->ManNo, s->StepNo);
    const bool manual = gearbox() == 1;
    int kind = DMLong_None;
    const tManTextSource d{inf, std::string(prefix) + "Dyn", pre};
    if (startsWord(dyn, "Driver") || startsWord(dyn, "UserDriver")) {
        if (readDriver(d, s, dyn) == 0) kind = DMLong_Driver;
    } else if (startsWord(dyn, "VelTransition")) {
        if (readVelTransition(inf, s, dyn, prefix, pre) == 0) kind = DMLong_VelTransition;
    } else if (startsWord(dyn, "VelExtInput")) {
        if (readVelExtInput(d, s, dyn) == 0) kind = DMLong_VelExtInput;
    } else if (startsWord(dyn, "Stop")) {
        double a = 0, dist = 0;
        if (d.fields(dyn + 4, {&a, &dist}) >= 0) {
            s->Stop.a = a == 0 ? 0.01 : a;
            s->Stop.s = dist;
            s->DrvGear = manual;
            kind = DMLong_Stop;
        }
    } else if (startsWord(dyn, "Backward")) {
        double a = 0, v = 0;
        if (d.fields(dyn + 8, {&a, &v}) >= 0) {
            s->Backward.a = a;
            s->Backward.v = v;
            s->DrvGear = manual;
            kind = DMLong_Backward;
        }
    } else if (isWord(dyn, "Manual", false)) {
        int rc = 0;
        for (int ch = 0; ch < 6; ch++)
            if (readChannel(inf, s, ch, prefix, s->ManNo, s->StepNo) < 0) rc = -1;
        if (rc == 0) kind = DMLong_Manual;
    } else if (isWord(dyn, "VelControl", true)) {
        if (readVelControl(d, inf, s, dyn, prefix) == 0) kind = DMLong_VelControl;
    } else if (*dyn == '\0' || *dyn == ' ') {
        kind = DMLong_Default;
    } else if (startsWord(dyn, "FollowTraj")) {
        // the lateral step of the same index makes the trajectory and hands it over
        const int man = s->ManNo;
        if (man >= 0 && man < (int)drivMan.Man.size() && drivMan.Man[man].Combined) {
            kind = DMLong_FollowTraj;
            s->DrvGear = manual; // the trajectory may stop and reverse: the driver shifts
        } else {
            LogErrF(EC_Sim,
                    "Ego vehicle, Man. %d, long. Step %d: Follow trajectory with TimeChannel only "
                    "supported for combined steps.",
                    man, s->StepNo);
        }
    } else if (startsWord(dyn, "Tracking")) {
        if (readTracking(inf, s, prefix, pre) == 0) kind = DMLong_Tracking;
    }
    if (DM_Long_NeedsDriver(kind)) drivMan.DrvLongFull = 1;
    return kind;
}

// ---- the kinds in the cycle ----

void manualStart(tDMLongStep *s)
{
    tDrivMan &dm = DrivMan;
    const int gb = gearbox();
    for (int ch = 0; ch < ChGear; ch++) {
        tDMManualCh &c = s->Manual[ch];
        if (!c.On) continue;
        if (ch == ChClutch && gb != 1) {
            c.On = 0;
            continue;
        }
        c.Start = *c.Var;
        c.Trgt = c.Offset ? c.Start + c.Off : c.Off;
    }
    tDMManualCh &g = s->Manual[ChGear];
    const int nF = drivMan.nFGears, nB = drivMan.nBGears;
    if (g.On) {
        g.ManMode = 0;
        if (gb == 1) {
            g.Start = dm.GearNo;
            g.Trgt = clampGear(g.Offset ? g.Start + g.Off : g.Off, -nB, nF);
        } else {
            const int sel = dm.SelectorCtrl < -9 ? -9 : dm.SelectorCtrl > 0 ? 1 : dm.SelectorCtrl;
            g.Start = sel;
            const int trgt = clampGear(g.Offset ? g.Start + g.Off : g.Off, -9, INT_MAX);
            if (gb == 2 && sel == 1 && trgt > 1) {
                g.ManMode = 1;
                g.Start = Vehicle.GearNo;
                g.Trgt = clampI(trgt, 2, nF);
            } else {
                g.Trgt = clampI(trgt, -9, 1);
            }
        }
    } else if (gb == 2 && dm.SelectorCtrl == 2) {
        dm.SelectorCtrl = 1;
        dm.GearNo = 0;
    }
}

// The linear ramp of a channel at step time t.
double ramp(const tDMManualCh &c, double t)
{
    if (t < c.t0) return c.Start;
    if (t >= c.t1) return c.Trgt;
    return c.Start + (t - c.t0) * (c.Trgt - c.Start) / (c.t1 - c.t0);
}

void manualCalc(tDMLongStep *s)
{
    tDrivMan &dm = DrivMan;
    const double t = s->Time;
    for (int ch = 0; ch < ChGear; ch++)
        if (s->Manual[ch].On) *s->Manual[ch].Var = ramp(s->Manual[ch], t);
    const tDMManualCh &g = s->Manual[ChGear];
    if (!g.On) return;
    if (gearbox() == 1) {
        if (t >= g.t1) {
            dm.GearNo = (int)g.Trgt;
            dm.Shifting = 0;
        } else if (t < g.t0) {
            dm.GearNo = (int)g.Start;
        } else {
            dm.Shifting = 1;
            const double f = g.t1 > g.t0 ? (t - g.t0) / (g.t1 - g.t0) : 1.0;
            dm.GearNo = f < 0.25 ? (int)g.Start : f < 0.75 ? 0 : (int)((f - 0.75) * 4 * g.Trgt);
        }
    } else if (g.ManMode) {
        if (t < g.t0) {
            dm.SelectorCtrl = 1;
        } else {
            dm.SelectorCtrl = 2;
            dm.GearNo = (int)ramp(g, t);
        }
    } else {
        dm.SelectorCtrl = (int)ramp(g, t);
    }
}

// The target reached at time now: the gear to engage there is asked for.
void velCtrlReached(tDMLongStep *s, double now)
{
    auto &c = s->VelCtrl;
    c.Reached = 1;
    c.tReached = now;
    if (c.Gear != 0 && c.GearState == 0 && Vehicle.GearNo != c.Gear) c.GearState = 1;
}

void velCtrlStart(tDMLongStep *s)
{
    auto &c = s->VelCtrl;
    tDrivMan &dm = DrivMan;
    const double vx = Vehicle.PoI.vx_1;
    const double v = c.Backward ? (vx <= 0 ? -vx : 0) : std::fmax(vx, 0);
    c.Reached = 0;
    const double band = dm_VelCtrl_Band(c.vTrgt);
    c.StartOff = 0;
    if (v < c.vTrgt + band) {
        c.Dir = 1;
        if (v < c.StartOffVel) {
            Ctrl_Reset(&c.CtrlStart);
            Ctrl_SetTarget(&c.CtrlStart, 20.943951);
            c.StartOff = 1;
        }
    } else {
        c.Dir = -1;
    }
    const int gb = gearbox();
    if (gb == 1) {
        if (c.Backward && dm.GearNo >= 0) dm.GearNo = -1;
        if (!c.Backward && dm.GearNo <= 0) dm.GearNo = 1;
    } else if (c.Backward) {
        dm.SelectorCtrl = -1;
    } else if (gb == 2 && c.AutoShift) {
        dm.GearNo = clampI(Vehicle.GearNo + drivMan.Shift.Trgt, 1, drivMan.nFGears);
        dm.SelectorCtrl = 2;
    } else {
        dm.SelectorCtrl = 1;
        dm.GearNo = 0;
    }
    // The run's first step from its start pedal: the vehicle holds its speed with it, so the law
    // starts from that pedal at no acceleration (the start's cycles held the vehicle, their
    // acceleration is none it drives), and a start at the target has reached it (the refit to a
    // fifth of the pedal that ends an approach would only lose speed).
    const bool startPedal = dm_StartPedal_Take(s);
    const double p = startPedal ? vx : vx + Vehicle.PoI.ax_1 * drivMan.LongDyn[6];
    Ctrl_SetTarget(&c.Ctrl, c.vTrgt);
    Ctrl_FitOut2(&c.Ctrl, c.Backward ? -p : p, dm.Gas, SimCore.DeltaT);
    if (startPedal && std::fabs(v - c.vTrgt) < band) velCtrlReached(s, SimCore.Time);
    drivMan.vTrgt = c.vTrgt;
    c.vTrgtSeen = c.vTrgt;
    c.rotvLast = Vehicle.Engine.rotv;
}

// The engine speed gear g would give at the vehicle's speed [rad/s].
double gearRotv(int g)
{
    const tVhclCfg &c = Vehicle.Cfg;
    const double r = c.WhlRadius > 0 ? c.WhlRadius : 0.3;
    return Vehicle.v / r * c.iDiff * drivMan.iFGear[g];
}

// Automatic shifting of a manual gear box: decide, then run the shift's phases.
void shiftManual(tDMLongStep *s)
{
    tDrivManData &d = drivMan;
    tDrivMan &dm = DrivMan;
    auto &sh = d.Shift;
    const double now = SimCore.Time;
    const double rotv = Vehicle.Engine.rotv;
    if (sh.Trgt == 0 && dm.GearNo != 0 && !dm.Shifting && dm.Clutch != 1 &&
        now - sh.tLast > d.AutoShift.dtDontShift && dm.GearNo >= 1 && dm.GearNo <= 42) {
        int trgt = 0;
        if (dm.GearNo > 1 && rotv < d.rotvDown[dm.GearNo])
            trgt = dm.GearNo - 1;
        else if (dm.GearNo < d.nFGears && rotv > d.rotvUp[dm.GearNo])
            trgt = dm.GearNo + 1;
        if (trgt != 0) {
            sh.Trgt = trgt;
            sh.tStart = sh.tLast = now;
            sh.Gas0 = dm.Gas;
            sh.GearChosen = 0;
            dm.Shifting = 1;
        }
    }
    if (sh.Trgt == 0) return;
    const double tau = now - sh.tStart, red = d.AutoShift.GasReduction;
    const double t1 = d.AutoShift.tDeclutch, t2 = d.AutoShift.tKeep, t3 = d.AutoShift.tEnclutch;
    if (tau < t1) {
        dm.Clutch = tau / t1;
        dm.Gas = (1 - tau * red / t1) * sh.Gas0;
    } else if (tau < t2) {
        dm.Gas = (1 - red) * sh.Gas0;
        if (!sh.GearChosen) {
            sh.GearChosen = 1;
            if (sh.Trgt < dm.GearNo)
                while (sh.Trgt > 1 && gearRotv(sh.Trgt) <= d.rotvDown[sh.Trgt]) sh.Trgt--;
        }
        dm.GearNo = sh.Trgt;
        dm.Clutch = 1;
    } else if (tau < t3) {
        dm.Clutch = 1 - (tau - t2) / (t3 - t2);
        dm.Gas = (1 - red * dm.Clutch) * sh.Gas0;
    } else {
        dm.Clutch = 0;
        dm.GearNo = sh.Trgt;
        dm.Shifting = 0;
        sh.Trgt = 0;
        sh.tLast = now;
        s->VelCtrl.StartOff = 0; // the end of a shift ends a start-off as well
    }
}

// The manual-mode gears of an "AutoWithManual" box while driving forward.
void shiftAutoWithManual()
{
    tDrivManData &d = drivMan;
    tDrivMan &dm = DrivMan;
    auto &sh = d.Shift;
    const double now = SimCore.Time;
    const int g = Vehicle.GearNo;
    const double rotv = Vehicle.Engine.rotv;
    if (sh.Trgt == 0 && now - sh.tLast > d.AutoShift.dtDontShift && g >= 1 && g <= 42) {
        if (g >= 2 && rotv < d.rotvDown[g])
            sh.Trgt = -1;
        else if (g < d.nFGears && rotv > d.rotvUp[g])
            sh.Trgt = 1;
    }
    dm.GearNo = clampI(g + sh.Trgt, 1, d.nFGears);
    dm.SelectorCtrl = 2;
    if (sh.Trgt != 0 && g == dm.GearNo) {
        sh.Trgt = 0;
        sh.tLast = now;
    }
}

int velCtrlCalc(tDMLongStep *s, double dt)
{
    if (Vehicle.OperationState != 4) return 0;
    auto &c = s->VelCtrl;
    // While a model of the vehicle-control chain (the emergency brake) holds the pedals, the
    // speed law holds its state, as the cruise control does: integrating the error to a speed
    // it does not command would wind it up, and full gas would follow the release. The gears
    // and the clutch are looked after as ever. After the release the law takes over as at a new
    // target, from the speed and pedal it finds.
    const int held = VehicleControl_PedalsHeldByOther(nullptr);
    const bool released = c.Held && !held;
    c.Held = held;
    tDrivManData &d = drivMan;
    tDrivMan &dm = DrivMan;
    if (d.vTrgt != c.vTrgtSeen || released) { // a new target from outside, or a takeover
        c.vTrgt = std::fabs(d.vTrgt);
        velCtrlStart(s);
    }
    const double vx = Vehicle.PoI.vx_1, now = SimCore.Time;
    d.vdeltaTrgt = vx - c.vTrgt;
    double p = vx + Vehicle.PoI.ax_1 * d.LongDyn[6];
    p = c.Backward ? (p <= 0 ? -p : 0) : std::fmax(p, 0);
    if (!held) {
        const double u = Ctrl_Calc2(&c.Ctrl, dt, p);
        if (u >= 0) {
            dm.Gas = std::fmin(u, 1);
            dm.Brake = dm.BrakeLever = 0;
        } else {
            dm.Gas = 0;
            dm.Brake = dm.BrakeLever = std::fmin(-u, 1);
        }
    }
    dm.BrakePark = 0;

    if (c.AutoShift) {
        if (gearbox() == 1) {
            if (c.GearState != 4) shiftManual(s);
        } else if (gearbox() == 2 && !c.Backward && c.GearState == 0) {
            shiftAutoWithManual();
        }
    }

    const double rotv = Vehicle.Engine.rotv;
    if (c.StartOff && dm.Clutch != 0) {
        if (vx < c.StartOffVel) {
            dm.Gas = c.StartOffGas * (s->Time < 1 ? s->Time : 1);
            dm.Brake = dm.BrakeLever = 0;
            const double drop = dt > 0 ? -(rotv - c.rotvLast) / dt : 0;
            dm.Clutch = 1 - Ctrl_Calc2(&c.CtrlStart, dt, drop);
            dm.Shifting = 1;
        } else {
            c.StartOff = 0;
            dm.Shifting = 0;
        }
    } else {
        if (c.StartOff) { // the clutch is engaged: the start-off is over
            c.StartOff = 0;
            dm.Shifting = 0;
        }
        if (dm.Clutch > 0) dm.Clutch = std::fmax(dm.Clutch - dt / d.tClutchRelease, 0.0);
    }
    c.rotvLast = rotv;

    if (!held && !c.Reached && (c.Dir > 0 ? std::fabs(vx) > c.vTrgt : std::fabs(vx) < c.vTrgt)) {
        Ctrl_Reset(&c.Ctrl);
        Ctrl_FitOut2(&c.Ctrl, std::fabs(vx), dm.Gas > 0 ? 0.2 * dm.Gas : -0.2 * dm.Brake,
                     SimCore.DeltaT);
        velCtrlReached(s, now);
    }
    auto &sh = d.Shift;
    switch (c.GearState) {
    case 1:
        if (sh.Trgt == 0 && now - sh.tLast > d.AutoShift.dtDontShift) c.GearState = 2;
        break;
    case 2:
        if (gearbox() == 1) {
            sh.Trgt = c.Gear;
            sh.Gas0 = dm.Gas;
            sh.GearChosen = 0;
            dm.Shifting = 1;
        } else {
            dm.GearNo = c.Gear;
            dm.SelectorCtrl = 2;
        }
        sh.tStart = sh.tLast = now;
        c.GearState = 3;
        break;
    case 3:
        if (Vehicle.GearNo == c.Gear && sh.Trgt == 0) c.GearState = 4;
        break;
    default:
        break;
    }
    if (c.End && c.Reached && now - c.tReached >= c.tKeep && (c.GearState == 0 || c.GearState == 4))
        return 1;
    return 0;
}

// Start of a VelExtInput step: the file's time runs on from a VelExtInput step just before it
// unless this step restarts it (or runs again).
void velExtStart(tDMLongStep *s)
{
    const tDrivManData &d = drivMan;
    auto &e = s->VelExt;
    e.Eof = 0;
    e.tOffset = 0;
    e.sStart = Vehicle.Distance;
    const int pmi = d.Long.StepPrevMan;
    const tDMManeuver *pm = pmi >= 0 && pmi < d.nMan ? &d.Man[pmi] : nullptr;
    const tDMLongStep *prev =
        pm && d.Long.StepPrev >= 0 && d.Long.StepPrev < pm->nLong ? &pm->Long[d.Long.StepPrev] : nullptr;
    if (prev == s) {
        e.Restart = 1;
    } else if (!e.Restart && prev != nullptr && prev->Kind == DMLong_VelExtInput) {
        e.sStart = prev->VelExt.sStart;
        e.tOffset = prev->VelExt.tOffset - prev->Time;
    }
}

// One cycle of a VelExtInput step: the targets from the file at its time; 1 once the file's
// end was reached (the driver model that would follow the targets is not in the program).
int velExtCalc(tDMLongStep *s)
{
    tDrivManData &d = drivMan;
    auto &e = s->VelExt;
    const double t = s->Time - e.tOffset;
    double v, a, lo, hi, slope;
    if (ExtInp_File_CalcQuant(t, ExtInpCh_Velocity, &v, &a) == 2 && !e.Eof) {
        e.Eof = 1;
        e.tEnd = t;
    }
    d.vTrgt = v;
    d.axTrgt = a;
    d.vdeltaTrgt = Vehicle.PoI.vx_1 - v;
    d.vTrgtLo = ExtInp_File_CalcQuant(t, ExtInpCh_Velocity_LimitLo, &lo, &slope) == 1 ? -1 : lo;
    d.vTrgtHi = ExtInp_File_CalcQuant(t, ExtInpCh_Velocity_LimitHi, &hi, &slope) == 1 ? -1 : hi;
    return e.Eof;
}

// ---- hand-over to the driver model ----

bool driverPresent() { return DrivMan.DriverActive && driver.Drv != nullptr; }

bool limitSet(double v) { return std::fabs(v - DM_NoLimit) > 1e-9; }

// The driver model's pedals (and with the driver-gear flag its clutch and gears) into the
// maneuver layer, unless the layer made the driver's longitudinal part passive.
void drvToDM(int drvGear)
{
    if (!driverPresent() || Driver_GetPassiveLonFlag()) return;
    tDrivMan &d = DrivMan;
    d.Gas = driver.Gas;
    d.Brake = driver.Brake;
    d.BrakeLever = driver.BrakeLever;
    d.BrakePark = driver.BrakePark;
    const int box = gearbox();
    if (box == 1) {
        if (drvGear) {
            d.Clutch = driver.Clutch;
            d.GearNo = driver.GearNo;
            d.Shifting = (unsigned)std::max(driver.Shifting, 0);
            d.GearNo_Trgt = driver.GearNoTrgt;
        }
        return;
    }
    d.SelectorCtrl = driver.SelectorCtrl;
    d.GearNo = box == 2 && d.SelectorCtrl == 2 ? driver.GearNoTrgt : 0;
}

// Start of the default controller: it keeps the speed the car has as it takes over (the start
// speed when it is the run's first step), or the target a VelTransition that reached it or a
// default controller before it held. Without it the pedals stayed as the last step left them.
void defaultStart(tDMLongStep *s)
{
    const tDrivManData &d = drivMan;
    const int pmi = d.Long.StepPrevMan;
    const tDMManeuver *pm = pmi >= 0 && pmi < d.nMan ? &d.Man[pmi] : nullptr;
    const tDMLongStep *prev =
        pm && d.Long.StepPrev >= 0 && d.Long.StepPrev < pm->nLong ? &pm->Long[d.Long.StepPrev] : nullptr;
    double v = Vehicle.PoI.vx_1;
    if (prev == s)
        v = DrivMan.Start.Velocity;
    else if (prev != nullptr && prev->Kind == DMLong_VelTransition && prev->VelTrans.Reached)
        v = prev->VelTrans.v;
    else if (prev != nullptr && prev->Kind == DMLong_Default)
        v = prev->DefCtrl.vTrgt;
    if (v < -num::Kmh2Ms)
        LogWarnF(EC_Sim,
                 "Man %d, Step %d: Driving backwards with long. Default Controller not supported "
                 "(v=%.3fkm/h).\n",
                 d.Long.Man, d.Long.Step, v * num::Ms2Kmh);
    s->DefCtrl.vTrgt = std::max(v, 0.0);
    s->DefCtrl.sStart = Vehicle.Distance;
    drivMan.vTrgt = s->DefCtrl.vTrgt;
    drivMan.axTrgt = 0;
}

// The start of a kind the driver model serves: its own drive (Driver, Stop, Backward) or a
// light task that follows the step's speed.
int driverStart(tDMLongStep *s, double dt)
{
    switch (s->Kind) {
    case DMLong_Driver:
    case DMLong_Stop:
    case DMLong_Backward:
        drivMan.vTrgt = drivMan.vdeltaTrgt = 0;
        Driver_Long_CalcStart(s->DrvGear);
        return 0;
    case DMLong_VelTransition: {
        auto &t = s->VelTrans;
        if (t.Relative && t.Cont == nullptr) {
            // the target taken once from the reference entity's speed as the step starts
            char pre[64];
            std::snprintf(pre, sizeof pre, "Ego vehicle, Man %d, long. Step %d", s->ManNo,
                          s->StepNo);
            if (ManUtils_GetRelativeTargetSpeed(t.RefId, t.Factor, t.RelValue, pre, &t.v,
                                                DM_logErrSim) < 0)
                return -1;
            if (t.v < 0) {
                LogWarnF(EC_Sim,
                         "%s: Speed transition does not support negative velocities "
                         "(v=%.2fkm/h). Target velocity is set to zero.",
                         pre, t.v / num::Kmh2Ms);
                t.v = 0;
            }
        }
        t.vStart = Vehicle.PoI.vx_1;
        if (t.Cont != nullptr) {
            // the target follows the reference every cycle, from where the vehicle is
            t.Rate = std::fabs(t.Rate);
            t.Reached = 0;
            t.tReached = 1e38;
            t.sStart = Vehicle.Distance;
            drivMan.vTrgt = t.vStart;
            drivMan.axTrgt = 0;
            break;
        }
        if (t.RateMode) {
            t.Rate = t.v < t.vStart ? -std::fabs(t.Rate) : std::fabs(t.Rate);
        } else {
            const double T = limitSet(s->DistLimit) ? s->DistLimit
                             : limitSet(s->TimeLimit) ? s->TimeLimit
                                                      : 0;
            ManUtils_dynShape_CalcStart(&t.Shape, T, t.vStart, t.v, 0, 0, 0);
        }
        t.Reached = 0;
        t.tReached = 1e38;
        t.sStart = Vehicle.Distance;
        drivMan.vTrgt = t.RateMode ? t.v : t.vStart;
        drivMan.axTrgt = 0;
        break;
    }
    case DMLong_VelExtInput:
    case DMLong_Tracking:
    case DMLong_FollowTraj:
        break;
    case DMLong_Default:
        defaultStart(s);
        break;
    default:
        return 0;
    }
    return Driver_LiteLong_CalcStart(s, dt);
}

// A speed transition with the driver model: the layer's target speed follows the shape (or is
// the target at a rate), the pedals come from the driver; 1 when a rate transition arrived.
int velTransCalc(tDMLongStep *s, double dt)
{
    auto &t = s->VelTrans;
    const double v = Vehicle.PoI.vx_1;
    int r = 0;
    if (t.Cont != nullptr) {
        double vT = 0, aT = 0;
        if (ManUtils_RelativeContTargetSpeed_Calc(t.Cont, dt, drivMan.vTrgt, &vT, &aT) < 0)
            return -1;
        drivMan.vTrgt = vT;
        drivMan.axTrgt = aT;
    } else if (t.RateMode) {
        drivMan.vTrgt = t.v;
        drivMan.axTrgt = t.Rate;
        if ((t.Rate > 0 && v >= t.v) || (t.Rate < 0 && v <= t.v)) {
            if (!t.Reached) t.tReached = SimCore.Time;
            t.Reached = 1;
            r = 1;
        }
    } else {
        const bool byDist = limitSet(s->DistLimit);
        const double x = byDist ? s->Dist : limitSet(s->TimeLimit) ? s->Time : 0;
        drivMan.vTrgt = ManUtils_dynShape_Calc(&t.Shape, x, 0);
        const double slope = ManUtils_dynShape_Calc(&t.Shape, x, 1);
        drivMan.axTrgt = byDist ? slope * std::max(v, 0.0) : slope;
        t.Reached = t.v < t.vStart ? v <= t.v : v >= t.v;
    }
    drivMan.vdeltaTrgt = v - drivMan.vTrgt;
    drvToDM(s->DrvGear);
    return r;
}

// The tracking law at the vehicle's speed and acceleration over dt: target speed and
// acceleration; 0, or -1 (reported).
int trackingLaw(tDMLongStep *s, double dt, double *v, double *a)
{
    auto &k = s->Tracking;
    return ManUtils_LongTracking_Calc(k.Track, k.Prefix, Vehicle.PoI.vx_1, Vehicle.PoI.ax_1,
                                      &Vehicle.Fr1.Tr2Fr0[0][0], dt, &k.End, v, a, DM_logErrSim);
}

// One cycle of a Tracking step: the target speed from the law; 1 once the target was reached
// (when the step asks for it), -1 on failure.
int trackingCalc(tDMLongStep *s, double dt)
{
    double v, a;
    if (trackingLaw(s, dt, &v, &a) < 0) return -1;
    drivMan.vTrgt = v;
    drivMan.axTrgt = a;
    drivMan.vdeltaTrgt = Vehicle.PoI.vx_1 - v;
    return s->Tracking.End ? 1 : 0;
}

// One cycle of a FollowTraj step: the trajectory's target speed at the step time, its
// longitudinal deviation, and its end; 1 at the end, -1 on failure.
int followTrajCalc(tDMLongStep *s)
{
    tManFollowTraj *ft = s->FollowTraj.Traj;
    if (ft == nullptr) return -1;
    if (s->Time > 0) { // not in the start cycle
        Man_FollowTraj_SetTime(ft, s->Time);
        Man_FollowTraj_SetVehAccAndVel(ft, Vehicle.PoI.ax_1, Vehicle.PoI.vx_1);
        Man_FollowTraj_StopWheelAlignment(ft, driver.Drv->SteerAngWhl);
        tManFolTrjLong lng{};
        if (Man_FollowTraj_CalcLongDyn(ft, &lng) < 0) return -1;
        drivMan.vTrgt = lng.TrgVel;
        drivMan.axTrgt = lng.TrgAcc;
        drivMan.vdeltaTrgt = Vehicle.PoI.vx_1 - lng.TrgVel;
        if (Man_FollowTraj_GetLongDev(ft, &drivMan.sDelta) < 0) return -1;
    }
    int over = 0;
    if (Man_FollowTraj_IsOver(ft, &over) < 0) return -1;
    return over ? 1 : 0;
}

// The kind's start action; the operator's work defers the pedal kinds' starts.
int kindStart(tDMLongStep *s, double dt = 0)
{
    if (s->Kind == DMLong_VelExtInput) velExtStart(s);
    if (s->Kind == DMLong_Tracking) {
        // the side to keep is decided again from the first measurement
        if (ManUtils_Tracking_CalcStart(s->Tracking.Track) < 0) return -1;
        s->Tracking.End = 0;
    }
    if (driverPresent() && driverStart(s, dt) < 0) return -1;
    if (s->Kind == DMLong_Manual || s->Kind == DMLong_VelControl) {
        if (DM_OperatorHolds()) return 0;
        if (s->Kind == DMLong_Manual)
            manualStart(s);
        else {
            s->VelCtrl.GearState = 0; // a step run again shifts again
            velCtrlStart(s);
        }
    }
    s->StartDone = 1;
    return 0;
}

// One step calculation: 0 go on, 1 the kind's end, negative failure.
int calcStep(tDMLongStep *s, double dt)
{
    switch (s->Kind) {
    case DMLong_Driver:
    case DMLong_Stop:
    case DMLong_Backward:
        if (driverPresent() && ((driver.DebugGroups & 1) || driver.Debug)) {
            driver.SDVIdx = 0;
            QORDrv_GetSDV(driver.Drv, 0.0, &driver.SDVIdx, &driver.SDV_v);
        }
        drvToDM(s->DrvGear);
        return 0;
    case DMLong_VelTransition:
        return driverPresent() ? velTransCalc(s, dt) : 0;
    case DMLong_Default:
        if (!driverPresent()) return 0;
        drivMan.vTrgt = s->DefCtrl.vTrgt;
        drivMan.axTrgt = 0;
        drivMan.vdeltaTrgt = Vehicle.PoI.vx_1 - s->DefCtrl.vTrgt;
        drvToDM(s->DrvGear);
        return 0;
    case DMLong_VelExtInput: {
        const int r = velExtCalc(s);
        drvToDM(s->DrvGear);
        return r;
    }
    case DMLong_Tracking: {
        const int r = trackingCalc(s, dt);
        drvToDM(s->DrvGear);
        return r;
    }
    case DMLong_FollowTraj:
        if (!driverPresent()) return 0;
        drvToDM(s->DrvGear);
        return followTrajCalc(s);
    default:
        break;
    }
    if (s->Kind != DMLong_Manual && s->Kind != DMLong_VelControl) return 0;
    if (DM_OperatorHolds()) return 0;
    if (!s->StartDone && kindStart(s) < 0) return -1;
    if (s->Kind == DMLong_Manual) {
        manualCalc(s);
        return 0;
    }
    return velCtrlCalc(s, dt);
}

} // namespace

// ---- shared by both sides ----

int dm_Step_InitCommon(tInfo *inf, tDMStep *s, int man, int stepNo, const char *prefix, int kind)
{
    std::string p = prefix ? prefix : "";
    int rc = 0;
    s->StepNo = stepNo;
    s->ManNo = man;
    // A limit below 0, or one that is no number (NaN would never be reached), is refused; 0
    // ends the step in its first cycle.
    if (!dm_GetNum(inf, (p + "TimeLimit").c_str(), DM_NoLimit, 0, &s->TimeLimit)) rc = -1;
    if (!dm_GetNum(inf, (p + "DistLimit").c_str(), DM_NoLimit, 0, &s->DistLimit)) rc = -1;
    if (!dm_GetInt(inf, (p + "Attrib").c_str(), 0, INT_MIN, INT_MAX, &s->Attrib)) rc = -1;
    const char *ec = iGetStrOpt(inf, (p + "EndCond").c_str(), "");
    if (*ec) {
        char name[64];
        snprintf(name, sizeof name, "Man %d, Step %d, end condition", man, stepNo);
        if (UDF_Compile(&s->EndCond, ec, name) < 0) {
            UDF_Free(s->EndCond);
            s->EndCond = nullptr;
            rc = -1;
        }
    }
    const char *label = iGetStrOpt(inf, (p + "Label").c_str(), "");
    if (*label) {
        if (DM_CheckLabel(label) < 0) return -2;
        if (man >= 0 && man < (int)drivMan.Man.size() &&
            DM_LabelExists(drivMan.Man[man], stepNo, label, kind)) {
            LogErrF(EC_Init, "Label '%s' already exists in Maneuver %d", label, man);
            return -2;
        }
        s->Labels = DM_AddLabel(s->Labels, &s->nLabels, label, man, stepNo, kind);
    }
    return rc;
}

int dm_Step_InitCmds(tInfo *inf, tDMStep *s, int man, int stepNo, const char *prefix)
{
    const char **lines = iGetTxtOpt(inf, (std::string(prefix ? prefix : "") + "Cmds").c_str());
    if (lines == nullptr) return 0;
    const int err0 = DM_ErrCount();
    int count = 0;
    s->Cmds = p_DM_TaskCmd_New_Txt(&count, man, stepNo, lines);
    s->nCmds = s->Cmds ? count : 0;
    std::free(lines);
    int flag = 0;
    p_DM_TaskCmd_SetExtInp(s->nCmds, s->Cmds, &flag);
    if (flag && s->ExtInpMode == 0) s->ExtInpMode = 1;
    return DM_ErrCount() != err0 ? -1 : 0;
}

bool dm_Step_GoesOn(tDMStep *s, double dt, int r)
{
    if (r != 0) return false;
    if (s->Time + 1.5 * dt >= s->TimeLimit) return false;
    if (s->Dist >= s->DistLimit) return false;
    if (s->EndCond != nullptr) {
        double v = 0;
        if (UDF_Eval(s->EndCond, &v) == 0 && v != 0) return false;
    }
    return true;
}

void dm_Step_Delete(tDMStep *s)
{
    p_DM_TaskCmd_Delete(s->Cmds, s->nCmds);
    s->Cmds = nullptr;
    s->nCmds = 0;
    UDF_Free(s->EndCond);
    s->EndCond = nullptr;
    std::free(s->Labels);
    s->Labels = nullptr;
    s->nLabels = 0;
}

int DM_OperatorHolds(void)
{
    return DrivMan.OperatorActive && !VhclOperator_Finished();
}

// ---- longitudinal steps ----

void DM_Long_Clear(tDMLongStep *s)
{
    *s = tDMLongStep{};
    s->StepNo = s->ManNo = -1;
    s->TimeLimit = s->DistLimit = DM_NoLimit;
}

tDMLongStep *DM_Long_New(int man, int n)
{
    tDMLongStep *a = new (std::nothrow) tDMLongStep[n > 0 ? n : 1];
    if (a == nullptr) {
        LogErrF(EC_Init, "Man %d: failed to allocate memory for longitudinal maneuver steps", man);
        return nullptr;
    }
    for (int i = 0; i < n; i++) DM_Long_Clear(&a[i]);
    return a;
}

namespace {

int longInit(tInfo *inf, tDMLongStep *s, int man, int stepNo, const char *prefix)
{
    int rc = dm_Step_InitCommon(inf, s, man, stepNo, prefix, 0);
    if (rc == -2) return -1; // a bad label ends the reading of the step
    const std::string dynKey = std::string(prefix) + "Dyn";
    const std::string dyn = iGetStrOpt(inf, dynKey.c_str(), "");
    const int err0 = DM_ErrCount();
    s->Kind = readDyn(inf, s, dyn.c_str(), prefix);
    if (s->Kind != DMLong_None &&
        !dm_DynFinite(inf, dynKey.c_str(), prefixOf(man, stepNo).c_str(), dyn.c_str()))
        s->Kind = DMLong_None;
    if (s->Kind == DMLong_None) {
        if (DM_ErrCount() == err0)
            LogErrF(EC_Init, "Man %d, Step %d: Unknown LongDyn '%s'", man, stepNo, dyn.c_str());
        rc = -1;
    }
    if (dm_Step_InitCmds(inf, s, man, stepNo, prefix) < 0) rc = -1;
    return rc;
}

} // namespace

int DM_Long_Init(tInfo *inf, tDMLongStep *s, int man, int stepNo, const char *prefix)
{
    return dm_Step_ReadGuarded(man, stepNo, [&] { return longInit(inf, s, man, stepNo, prefix); });
}

int dm_Step_OutOfMemory(int man, int stepNo)
{
    LogErrF(EC_Init, "Man %d, Step %d: Out of memory reading the step", man, stepNo);
    return -1;
}

int DM_Long_Calc(tDMManeuver *m, double dt)
{
    tDMLongStep *s = &m->Long[drivMan.Long.Step];
    switch (s->State) {
    case 0:
        DrivMan.Long.StepStartTime = SimCore.Time;
        DrivMan.Long.StepStartDist = s->StartDist = Vehicle.Distance;
        s->Time = s->Dist = 0;
        s->StartDone = 0;
        // the driver model stays passive on this side unless the kind's start takes it
        if (driverPresent()) Driver_SetPassiveLonFlag();
        if (kindStart(s, dt) < 0) return -1;
        if (s->ExtInpMode > 1) DrivMan.InputMode = DM_Mode_ExtInp_DM2ExtInp(s->ExtInpMode);
        // a step that restarts the measurement replays it from its start again, from now
        if (s->ExtInpMode == 5) ExtInp_File_Restart(SimCore.Time);
        m->LongStatus = DMStat_Running;
        if (drivMan.CalcAtStart && calcStep(s, dt) < 0) return -1;
        s->State = 1;
        return 0;
    case 1: {
        if (m->LongStatus != DMStat_Running) return 0;
        s->Time += dt;
        s->Dist = Vehicle.Distance - s->StartDist;
        const int r = calcStep(s, dt);
        if (r < 0) return -1;
        if (!dm_Step_GoesOn(s, dt, r)) {
            s->State = 2;
            m->LongStatus = DMStat_Ended;
        }
        return 0;
    }
    default:
        m->LongStatus = DMStat_Ended;
        return 0;
    }
}

void DM_Long_Delete(tDMLongStep *s)
{
    dm_Step_Delete(s);
    ManUtils_RelativeContTargetSpeed_Delete(s->VelTrans.Cont);
    s->VelTrans.Cont = nullptr;
    ManUtils_Tracking_Delete(s->Tracking.Track);
    s->Tracking.Track = nullptr;
}

int dm_Long_Tracking_VelCalc(void *step, tQORDrvVelFcnRec *rec)
{
    auto *s = static_cast<tDMLongStep *>(step);
    if (s == nullptr || rec == nullptr) return -1;
    // the look-ahead asks what the law would give; only the cycle decides the step's end
    const int end = s->Tracking.End;
    double v, a;
    const int rc = trackingLaw(s, rec->tPre, &v, &a);
    s->Tracking.End = end;
    if (rc < 0) {
        rec->v = rec->a = 0;
        return -1;
    }
    rec->v = v;
    rec->a = a;
    return 0;
}

bool DM_Long_NeedsDriver(int kind)
{
    return kind == DMLong_Driver || kind == DMLong_Stop || kind == DMLong_Backward ||
           kind == DMLong_VelTransition || kind == DMLong_Default || kind == DMLong_VelExtInput ||
           kind == DMLong_Tracking || kind == DMLong_FollowTraj;
}

int DM_Long_DefaultManStep_New(tDMLongStep *s)
{
    DM_Long_Clear(s);
    s->StepNo = DrivMan_IdxNone;
    s->ManNo = -1;
    s->Kind = DMLong_Default;
    s->DrvGear = gearbox() == 1;
    drivMan.DrvLongFull = 1;
    return 0;
}

void DM_Long_Log(const tDMLongStep *s)
{
    auto lim = [](double v) { return v == DM_NoLimit ? -1.0 : v; };
    Log(".  Long StepNo %d: Time=%g Dist=%g ExtInp=%d\n", s->StepNo, lim(s->TimeLimit),
        lim(s->DistLimit), s->ExtInpMode);
    switch (s->Kind) {
    case DMLong_Driver: Log(".    Dyn: Driver\n"); break;
    case DMLong_VelExtInput: Log(".    Dyn: VelExtInput, restart=%d\n", s->VelExt.Restart); break;
    case DMLong_Stop: Log(".     Dyn: Stop\n"); break;
    case DMLong_Backward: Log(".     Dyn: Backward\n"); break;
    case DMLong_Manual:
        Log(".    Dyn: Manual\n");
        for (int ch = 0; ch < 6; ch++) {
            const tDMManualCh &c = s->Manual[ch];
            if (c.On)
                Log(".      %-12s val=%.3f t0=%.2f dt=%.2f %s\n", ChNames[ch], c.Off, c.t0,
                    c.t1 - c.t0, c.Offset ? "offset" : "abs");
        }
        break;
    case DMLong_VelControl:
        Log(".    Dyn: VelCtrl %.2fkm/h tol=%.2fkm/h sens=%g %s %s\n",
            s->VelCtrl.vTrgt * (s->VelCtrl.Backward ? -3.6 : 3.6), s->VelCtrl.tol * num::Ms2Kmh,
            s->VelCtrl.sens, s->VelCtrl.End ? "end" : "", s->VelCtrl.AutoShift ? "autoshift" : "");
        break;
    case DMLong_VelTransition: Log(".    Dyn: SpeedTransition, vel=%+.2fm/s\n", s->VelTrans.v); break;
    case DMLong_Default: Log(".    Dyn: DefaultCtrl\n"); break;
    case DMLong_Tracking: Log(".    Dyn: Tracking Long\n"); break;
    case DMLong_FollowTraj: {
        char shape[16] = "";
        Man_FollowTraj_GetShape(s->FollowTraj.Traj, shape);
        Log(".    Dyn: Follow trajectory Lat and Long, Shape: %s\n", shape);
        break;
    }
    default: break;
    }
    for (int i = 0; i < s->nCmds; i++)
        Log(".    Cmd %2d: [%7.3fs; %7.3fm] '%s'\n", i, s->Cmds[i].Time, s->Cmds[i].Dist,
            s->Cmds[i].Text.c_str());
}

void DM_Long_DM2Drv(int drvGear)
{
    const tDrivMan &d = DrivMan;
    driver.Gas = d.Gas;
    driver.Brake = d.Brake;
    driver.BrakeLever = d.BrakeLever;
    driver.BrakePark = d.BrakePark;
    const int box = gearbox();
    if (box == 1) {
        if (drvGear) {
            driver.Clutch = d.Clutch;
            driver.GearNo = d.GearNo;
            driver.Shifting = static_cast<int>(d.Shifting);
            driver.GearNoTrgt = d.GearNo_Trgt;
        }
        return;
    }
    driver.SelectorCtrl = d.SelectorCtrl;
    // in the manual mode of an automatic box the layer's gear is the driver's target gear
    if (box == 2 && d.SelectorCtrl == 2) driver.GearNoTrgt = d.GearNo;
}
