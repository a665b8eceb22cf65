// Lateral assistance "GenLatCtrl": lane departure warning and lane keeping as one kind of the
// vehicle-control chain. Owns its controller records; New and Delete run at the test-run start
// and end, Calc in the simulation thread, which allocates nothing and logs nothing.
#include "driver/maneuver/GenLatCtrl.h"

#include "core/dict/DataDict.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/maneuver/LatCtrlSensorIF.h"
#include "driver/maneuver/VehicleControl.h"
#include "vehicle/steer/Steering.h"
#include "vehicle/Vehicle.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr char Name[] = "VehicleControl GenLatCtrl";
constexpr int PrioColorCode = 10; // a priority line (a yellow construction-site marking)

tGenLatCtrl *refuse(const char *fmt, const char *arg = nullptr)
{
    LogErrF(EC_Init, fmt, Name, arg);
    return nullptr;
}

void setSwitch(tDDictEntry *e, int value)
{
    if (e != nullptr && e->SetFunc != nullptr) e->SetFunc(value, e->Var);
}

// The first priority line and the first other line of one side of the line sensor.
void findLines(const tGenLatCtrl &lc, int left, int n, tGenLatCtrlLine *prio, tGenLatCtrlLine *std)
{
    *prio = tGenLatCtrlLine{};
    *std = tGenLatCtrlLine{};
    tLatCtrlLine line;
    for (int k = 0; k < n && !(prio->exists && std->exists); k++) {
        if (LatCtrlIF_Line(lc.iLineSensor, left, k, &line) != 0) break;
        tGenLatCtrlLine *dst = line.ColorCode == PrioColorCode ? prio : std;
        if (dst->exists) continue;
        *dst = tGenLatCtrlLine{1, k, line.Width, line.y};
    }
}

// The lane pair used this cycle: the priority lines when asked for and both exist, else the
// standard lines; NULL when neither pair exists.
bool usedPair(const tGenLatCtrl &lc, const tGenLatCtrlLine **l, const tGenLatCtrlLine **r)
{
    if (lc.LKAS.UsePrioLines && lc.PrioL.exists && lc.PrioR.exists) {
        *l = &lc.PrioL;
        *r = &lc.PrioR;
        return true;
    }
    if (lc.StdL.exists && lc.StdR.exists) {
        *l = &lc.StdL;
        *r = &lc.StdR;
        return true;
    }
    return false;
}

bool widthAccepted(const tGenLatCtrl &lc, double w)
{
    return w >= lc.LKAS.LaneWidth_min && w <= lc.LKAS.LaneWidth_max;
}

// Lane boundaries from the line sensor; the distances keep their values without a valid pair.
void lanesByLines(tGenLatCtrl &lc)
{
    if (LatCtrlIF_LineCount(lc.iLineSensor, &lc.nLinesL, &lc.nLinesR) != 0)
        lc.nLinesL = lc.nLinesR = 0;
    findLines(lc, 1, lc.nLinesL, &lc.PrioL, &lc.StdL);
    findLines(lc, 0, lc.nLinesR, &lc.PrioR, &lc.StdR);
    const tGenLatCtrlLine *l, *r;
    if (!usedPair(lc, &l, &r) || !widthAccepted(lc, l->y - r->y)) return;
    lc.ValidPairExists = 1;
    lc.DistToLeft = l->y;
    lc.DistToRight = -r->y;
    setSwitch(lc.LineIdxL, l->idx);
    setSwitch(lc.LineIdxR, r->idx);
    setSwitch(lc.LDSensorId, lc.iLineSensor);
}

// Lane boundaries from the road sensor's current lane.
void lanesByRoad(tGenLatCtrl &lc, const tLatCtrlRoad &road)
{
    if (road.LaneId < 0 || road.LaneType != 0 || !widthAccepted(lc, road.Width)) return;
    lc.ValidPairExists = 1;
    lc.DistToLeft = road.Width / 2 - road.DevDist;
    lc.DistToRight = road.Width / 2 + road.DevDist;
}

// A wheel's strip, from (half width - tw) to half width, meets the band of the line at dist.
bool stripMeetsLine(const tGenLatCtrl &lc, double dist, double lineWidth)
{
    const double hw = lc.halfWidth;
    return hw > dist - lineWidth / 2 - lc.LDW.dist_warn &&
           hw - lc.tw < dist + lineWidth / 2 + lc.LDW.dist_warn;
}

void ldw(tGenLatCtrl &lc)
{
    lc.LDW.IsReady = 1;
    const tGenLatCtrlLine *l, *r;
    if (!usedPair(lc, &l, &r)) return;
    lc.LDW.IsActive =
        stripMeetsLine(lc, lc.DistToLeft, l->Width) || stripMeetsLine(lc, lc.DistToRight, r->Width);
}

// The LKAS stops acting: its torque leaves the column at once (the steering would otherwise
// keep the last torque written, pulling the car while nothing controls it any more).
void release(tGenLatCtrl &lc)
{
    if (lc.LKAS.WasActive || lc.LKAS.AssistTrq != 0.0) {
        lc.LKAS.AssistTrq = lc.LKAS.AssistTrq_raw = 0.0;
        Steering.AssistTrqCol_Ext = 0.0;
    }
    lc.LKAS.IsActive = lc.LKAS.WasActive = 0;
}

// The assist torque of one active cycle at speed v.
void lkas(tGenLatCtrl &lc, double v, double dt)
{
    auto &k = lc.LKAS;
    k.IsActive = 1;
    const double e = -lc.DevDist;
    k.eySum = k.WasActive ? std::clamp(k.eySum + e, -k.ey_int_max, k.ey_int_max) : 0.0;
    const double w = k.sigma_v_dbl * v + k.sigma_beta;
    const double u = k.kp * e + k.ki * k.eySum * dt + k.kd * (e - k.eyPrev) / dt;
    k.CurveXY_trg = (u / (k.sigma_beta2y * w) - lc.devAng) / w + lc.curve;
    k.AssistTrq_raw =
        std::clamp(k.CurveXY_trg * k.ay2Trq * v * v, -k.AssistTrq_max, k.AssistTrq_max);
    k.eyPrev = e;
    k.AssistTrq += dt / (k.t_filter + dt) * (k.AssistTrq_raw - k.AssistTrq);
    Steering.AssistTrqCol_Ext = k.AssistTrq;
    k.WasActive = 1;
}

// The settings of the slot; NULL with the reason logged by its key and file when one is no
// number, lies outside what it may be or would make a divisor 0. Every setting is checked, so
// that each bad one is named.
tGenLatCtrl *readParams(tGenLatCtrl &lc, tInfo *inf, double vhclWidth)
{
    bool ok = true;
    const auto dbl = [inf, &ok](const char *key, double def, double lo = -HUGE_VAL) {
        double v = def;
        ok = iGetNumIn(inf, key, def, lo, HUGE_VAL, &v) >= 0 && ok;
        return v;
    };
    const auto flag = [inf, &ok](const char *key, int def) {
        int v = def;
        ok = iGetIntIn(inf, key, def, INT_MIN, INT_MAX, &v) >= 0 && ok;
        return v;
    };
    const auto refuseKey = [inf, &ok](const char *key, const char *what) {
        iValueError(inf, key, "%s: %s", Name, what);
        ok = false;
    };
    auto &k = lc.LKAS;
    k.SwitchedOn = flag("LKAS.SwitchedOn", 1);
    k.kp = dbl("LKAS.kp", 2);
    k.ki = dbl("LKAS.ki", 0.2);
    k.kd = dbl("LKAS.kd", 0);
    k.ey_int_max = dbl("LKAS.ey_int_max", 10);
    k.t_filter = dbl("LKAS.t_filter_AssistTrq", 0.003);
    k.sigma_v_dbl = dbl("LKAS.sigma_v_dbl", 0.5);
    k.sigma_beta = dbl("LKAS.sigma_beta", 6);
    k.sigma_beta2y = dbl("LKAS.sigma_beta2y", 4);
    k.ay2Trq = dbl("LKAS.ay2Trq", 2.05);
    // the torque's limits -max .. max: below 0 they would cross
    k.AssistTrq_max = dbl("LKAS.AssistTrq_max", 2, 0);
    k.Vel_min = dbl("LKAS.Vel_min", 55) * num::Kmh2Ms;
    k.LaneWidth_max = dbl("LKAS.LaneWidth_max", 7, 0);
    k.LaneWidth_min = dbl("LKAS.LaneWidth_min", std::max(vhclWidth + 0.1, 1.8), 0);
    if (ok && k.LaneWidth_min > k.LaneWidth_max) {
        iValueError(inf, "LKAS.LaneWidth_min",
                    "%s: LKAS.LaneWidth_min %g m is above LKAS.LaneWidth_max %g m: no lane would "
                    "ever count",
                    Name, k.LaneWidth_min, k.LaneWidth_max);
        ok = false;
    }
    lc.LDW.SwitchedOn = flag("LDW.SwitchedOn", 1);
    lc.LDW.Vel_min = dbl("LDW.Vel_min", 55) * num::Kmh2Ms;
    lc.LDW.dist_warn = dbl("LDW.dist_warn", 0.2, 0);
    if (!ok) return nullptr;
    // The law divides by sigma_beta2y * w and by w = sigma_v_dbl * v + sigma_beta at every
    // speed, and the filter by t_filter + dt: settings that can make one of them 0 are refused.
    if (k.sigma_beta2y == 0.0) refuseKey("LKAS.sigma_beta2y", "LKAS.sigma_beta2y must not be 0");
    if (!(k.sigma_beta > 0.0 && k.sigma_v_dbl >= 0.0))
        refuseKey(k.sigma_beta > 0.0 ? "LKAS.sigma_v_dbl" : "LKAS.sigma_beta",
               "LKAS.sigma_beta must be greater than 0 and LKAS.sigma_v_dbl not negative, else "
               "the preview term can be 0");
    if (!(k.t_filter >= 0.0))
        refuseKey("LKAS.t_filter_AssistTrq", "LKAS.t_filter_AssistTrq must not be negative");
    if (!(k.ey_int_max >= 0.0)) refuseKey("LKAS.ey_int_max", "LKAS.ey_int_max must not be negative");
    return ok ? &lc : nullptr;
}

// ---- the kind's slots ----

void *kindNew(tInfo *inf, const char *kindKey)
{
    return GenLatCtrl_New(inf, kindKey);
}
int kindCalc(void *h, double dt)
{
    return GenLatCtrl_Calc(static_cast<tGenLatCtrl *>(h), dt);
}
void kindDelete(void *h)
{
    GenLatCtrl_Delete(static_cast<tGenLatCtrl *>(h));
}
void kindDeclQuants(void *h)
{
    GenLatCtrl_DeclQuants(static_cast<tGenLatCtrl *>(h));
}

} // namespace

tGenLatCtrl *GenLatCtrl_New(tInfo *inf, const char *)
{
    if (Vehicle.ModelKind == VhclKind_Ext) return refuse("%s: user vehicle not supported");
    if (SimCore.VhclClass == VhclClass_MCycle) return refuse("%s: motorcycle not supported");
    const double width = std::fabs(Vehicle.Cfg.OuterSkin[1] - Vehicle.Cfg.OuterSkin[4]);
    if (!(width >= 0.1 && width <= 2.5))
        return refuse("%s: vehicle width must be 0...2.5, check Vehicle Outer Skin y data");

    auto *lc = new (std::nothrow) tGenLatCtrl{};
    if (lc == nullptr) return refuse("%s: out of memory");
    lc->halfWidth = width / 2;
    lc->tw = (Vehicle.Cfg.Wheel[1].NomWidth + Vehicle.Cfg.Wheel[2].NomWidth) / 2;
    if (readParams(*lc, inf, width) == nullptr) {
        delete lc;
        return nullptr;
    }

    const char *lineName = iGetStrOpt(inf, "LatCtrl.RefLineSensorName", "LN00");
    const char *roadName = iGetStrOpt(inf, "LatCtrl.RefRoadSensorName", "RP00");
    lc->iLineSensor = LatCtrlIF_LineSensorIndex(lineName);
    lc->iRoadSensor = LatCtrlIF_RoadSensorIndex(roadName);
    const char *fmt = nullptr, *arg = nullptr, *key = nullptr;
    if (lc->iLineSensor < 0) {
        fmt = "%s: no LineSensor found with the name '%s'";
        arg = lineName;
        key = "LatCtrl.RefLineSensorName";
    } else if (lc->iRoadSensor < 0) {
        fmt = "%s: no RoadSensor found with the name '%s'";
        arg = roadName;
        key = "LatCtrl.RefRoadSensorName";
    } else if (!LatCtrlIF_RoadPreviewAlongRoute(lc->iRoadSensor)) {
        fmt = "%s: Preview mode of RoadSensor '%s' must be 'Along Route Centerline'";
        arg = roadName;
        key = "LatCtrl.RefRoadSensorName";
    }
    if (fmt != nullptr) {
        delete lc;
        char text[160];
        std::snprintf(text, sizeof text, fmt, Name, arg);
        iValueError(inf, key, "%s", text);
        return nullptr;
    }

    const char *mode = iGetStrOpt(inf, "LatCtrl.LineDetectMode", "LineSensor");
    lc->LineDetectMode =
        std::strcmp(mode, "RoadSensor") == 0 ? GenLatCtrl_RoadSensor : GenLatCtrl_LineSensor;
    // Any other word is line-sensor mode: named, as it may be meant for the road sensor.
    if (std::strcmp(mode, "RoadSensor") != 0 && std::strcmp(mode, "LineSensor") != 0)
        iValueWarn(inf, "LatCtrl.LineDetectMode",
                   "%s: unknown line-detect mode '%s' (\"LineSensor\" or \"RoadSensor\"): "
                   "\"LineSensor\" is used",
                   Name, mode);
    lc->LineIdxL = DDictGetEntry("LDSwitches.LineIdxL");
    lc->LineIdxR = DDictGetEntry("LDSwitches.LineIdxR");
    lc->LDSensorId = DDictGetEntry("LDSwitches.LDSensorId");
    return lc;
}

// The chain runs before the sensors: the lines and lanes read here are the sensors' outputs of
// the previous cycle.
int GenLatCtrl_Calc(tGenLatCtrl *lc, double dt)
{
    if (SimCore.State != SCState_Simulate || !(dt >= 1e-9)) return 0;

    lc->ValidPairExists = 0;
    setSwitch(lc->LDSensorId, -1);
    setSwitch(lc->LineIdxL, 0);
    setSwitch(lc->LineIdxR, 0);

    tLatCtrlRoad road;
    if (LatCtrlIF_Road(lc->iRoadSensor, &road) != 0) {
        road = tLatCtrlRoad{};
        road.LaneId = -1;
    }
    const bool byLines = lc->LineDetectMode != GenLatCtrl_RoadSensor;
    if (byLines)
        lanesByLines(*lc);
    else
        lanesByRoad(*lc, road);

    lc->DevDist = (lc->DistToRight - lc->DistToLeft) / 2;
    lc->curve = road.CurveXY;
    lc->devAng = road.DevAng;
    lc->LDW.IsReady = lc->LDW.IsActive = 0;
    const double v = Vehicle.v;

    if (byLines && lc->LDW.SwitchedOn && v >= lc->LDW.Vel_min) {
        if (!lc->ValidPairExists) {
            release(*lc);
            return 0;
        }
        ldw(*lc);
    }

    if (!lc->LKAS.SwitchedOn || !lc->ValidPairExists) {
        release(*lc);
    } else if (v < lc->LKAS.Vel_min) {
        lc->LKAS.AssistTrq = 0.0;
        Steering.AssistTrqCol_Ext = 0.0;
        lc->LKAS.IsActive = lc->LKAS.WasActive = 0;
    } else {
        lkas(*lc, v, dt);
    }
    return 0;
}

void GenLatCtrl_DeclQuants(tGenLatCtrl *lc)
{
    if (lc == nullptr) return;
    tDDefault *df = DDefaultCreate("LatCtrl.LKAS.");
    auto state2 = [](tDDictEntry *e) { DDefStates(e, 2, 0); };
    state2(DDefInt(df, "SwitchedOn", "", &lc->LKAS.SwitchedOn, DDictPlace_IO_In));
    state2(DDefInt(df, "UsePrioLines", "", &lc->LKAS.UsePrioLines, DDictPlace_IO_In));
    state2(DDefInt(df, "IsActive", "", &lc->LKAS.IsActive, DDictPlace_None));
    DDefDouble4(df, "AssistTrq", "Nm", &lc->LKAS.AssistTrq, DDictPlace_None);
    DDefDouble4(df, "AssistTrq_raw", "Nm", &lc->LKAS.AssistTrq_raw, DDictPlace_None);
    DDefDouble4(df, "CurveXY_trg", "1/m", &lc->LKAS.CurveXY_trg, DDictPlace_None);
    DDefPrefix(df, "LatCtrl.LDW.");
    state2(DDefInt(df, "SwitchedOn", "", &lc->LDW.SwitchedOn, DDictPlace_IO_In));
    state2(DDefInt(df, "IsReady", "", &lc->LDW.IsReady, DDictPlace_None));
    state2(DDefInt(df, "IsActive", "", &lc->LDW.IsActive, DDictPlace_None));
    DDefPrefix(df, "LatCtrl.");
    state2(DDefInt(df, "LineDetectMode", "", &lc->LineDetectMode, DDictPlace_IO_In));
    DDefDouble4(df, "DistToLeft", "m", &lc->DistToLeft, DDictPlace_None);
    DDefDouble4(df, "DistToRight", "m", &lc->DistToRight, DDictPlace_None);
    DDefDouble4(df, "DevDist", "m", &lc->DevDist, DDictPlace_None);
    DDefPrefix(df, "LatCtrl.Lines.");
    state2(DDefInt(df, "PrioR.exists", "", &lc->PrioR.exists, DDictPlace_None));
    state2(DDefInt(df, "PrioL.exists", "", &lc->PrioL.exists, DDictPlace_None));
    state2(DDefInt(df, "StdR.exists", "", &lc->StdR.exists, DDictPlace_None));
    state2(DDefInt(df, "StdL.exists", "", &lc->StdL.exists, DDictPlace_None));
    state2(DDefInt(df, "ValidPairExists", "", &lc->ValidPairExists, DDictPlace_None));
    DDefaultDelete(df);
}

void GenLatCtrl_Delete(tGenLatCtrl *lc)
{
    if (lc == nullptr) return;
    // The dictionary keeps its entries: they must not point into the freed record.
    DDictUndefWithin(lc, sizeof *lc);
    delete lc;
}

int VC_Register_GenLatCtrl(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(kindNew);
    d.Calc = Model_Op(kindCalc);
    d.Delete = Model_Op(kindDelete);
    d.DeclQuants = kindDeclQuants;
    // The vehicle registers its kinds at every start of its models: once is enough.
    return Model_RegisterQOROnce(ModelClass_VehicleControl, "GenLatCtrl", &d);
}
