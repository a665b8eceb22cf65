// Autonomous walking: the AutoWalk step's keys and records, and the walking speed of each object
// step from the target, the speed limits, red traffic lights and stop markers ahead and a
// filtered random acceleration. Set-up (start thread) allocates; p_Traffic_AutoWalk_Calc
// (simulation thread) allocates nothing and logs nothing.
#include "traffic/Traffic_AutoWalk.h"

#include "core/dict/DataDict.h"
#include "core/num/MathUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/TrafficObj.h"
#include "driver/manctrl/ManText.h"
#include "driver/startpos/StartPosition_Traffic.h"
#include "road/eval/RoadMarkerEval.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadPathMarker.h"
#include "traffic/TrafficRead_Internal.h"
#include "traffic/TrfLight.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr double PreviewMin = 2.0;  // least look-ahead [m]
constexpr double SDAccMax = 0.15;   // largest deviation of the random acceleration [m/s^2]
constexpr int TrfLightStops = 1 << 2; // drive stops of the traffic-light kind (2)
constexpr int nPathMax = 10;          // paths of a list the queries walk

tTrafficAutoWalk AutoWalkDummy; // what the quantities read for an object without walking

bool onRoute(const tTrfStopPos &p)
{
    return p.Kind == TrfRouting_Route || p.Kind == TrfRouting_RoutePathway;
}

// The path list ended by -1, at most nPathMax paths.
void pathList(const tTrfStopPos &p, int ids[nPathMax + 1])
{
    const int n = std::max(0, std::min(p.nPath, nPathMax));
    for (int k = 0; k < n; k++) ids[k] = p.PathObjId[k];
    ids[n] = -1;
}

// Distance in which the controller brings v down to vLim (a: AccMax, k: PCtrlSpd): none when not
// faster, the exponential approach while its deceleration stays below a, else a constant a
// until the controller takes over at vLim + a/k.
double brakingDistance(double v, double vLim, double a, double k)
{
    if (vLim >= v) return 0;
    if (!(k > 0)) return HUGE_VAL; // no controller: the limit holds from any distance
    if (vLim - v >= -a / k) return (vLim * vLim - v * v) / ((vLim - v) * k);
    const double w = vLim + a / k;
    return (w * w - vLim * vLim) / a + (v * v - w * w) / (2 * a);
}

// The target speed after the limits ahead (up to three).
double targetSpeed(const tTrafficAutoWalkStep &st, const tTrafficAutoWalk &w, double v,
                   const tTrfStopPos &p, double front)
{
    double lim[3], dist[3];
    int n = 0;
    if (onRoute(p)) {
        tRoadRouteSpeed out[3];
        n = w.SpeedEval != nullptr ? RoadRouteGetSpeed(w.SpeedEval, p.s, out) : 0;
        double loopStart = 0, loop = 0;
        const bool closed = n > 1 && RoadRouteObjClosed(Env.Road, p.RouteObjId, &loopStart, &loop) == 1;
        for (int i = 0; i < n && i < 3; i++) {
            lim[i] = out[i].speed;
            dist[i] = out[i].s - front - p.s;
            if (i > 0 && dist[i] < 0 && closed) dist[i] += loop;
        }
    } else {
        int ids[nPathMax + 1];
        pathList(p, ids);
        const tRoadPathQuery q{ids, p.s, w.Preview + front};
        tRoadSpeedPoint out[3];
        n = ids[0] >= 0 && Env.Road != nullptr ? RoadPathGetSpeed(Env.Road, &q, out) : -1;
        for (int i = 0; i < n && i < 3; i++) lim[i] = out[i].value, dist[i] = out[i].dist - front;
    }
    double target = st.TargetVel;
    for (int i = 0; i < n && i < 3; i++) {
        if (!(lim[i] > 0) || lim[i] > st.TargetVel) continue;
        if (dist[i] <= brakingDistance(v, lim[i], st.AccMax, st.PCtrlSpd)) target = std::min(target, lim[i]);
    }
    return target;
}

// The distance to the nearest traffic light ahead that shows stop (of the first three), -1 none.
double redLightAhead(const tTrafficAutoWalk &w, const tTrfStopPos &p, double front)
{
    int light[3];
    double dist[3];
    int n = 0;
    const double reach = w.Preview + front;
    if (onRoute(p)) {
        double loopStart = 0, loop = 0;
        const bool closed = RoadRouteObjClosed(Env.Road, p.RouteObjId, &loopStart, &loop) == 1;
        double sum = 0, q = p.s;
        while (n < 3) {
            double d = -1;
            const int i = TrfLight_GetDist2NextObj(p.RouteObjId, q, &d);
            if (i < 0 || !(d + sum < reach)) break;
            light[n] = i, dist[n++] = d + sum - front;
            sum += d + 0.1;
            q = p.s + sum;
            if (closed && q > loopStart + loop) q -= loop;
        }
    } else {
        int ids[nPathMax + 1];
        pathList(p, ids);
        const tRoadPathStopQuery q{ids, TrfLightStops, p.s, reach};
        tRoadDrvStopInfo out[3];
        const int m = ids[0] >= 0 && Env.Road != nullptr ? RoadPathGetDrvStops(Env.Road, &q, out) : 0;
        for (int k = 0; k < m && k < 3; k++) {
            const int i = TrfLight_Object_LookupByObjId(out[k].ctrlObjId);
            if (i >= 0) light[n] = i, dist[n++] = out[k].dist - front;
        }
    }
    for (int k = 0; k < n; k++)
        if (TrfLight.Obj[light[k]].State == TrfLightPhase_Stop) return dist[k];
    return -1;
}

tTrafficAutoWalkStep *fail(int log, tTrafficAutoWalkStep *step, const char *fmt, const char *name)
{
    if (log) LogErrF(EC_Init, fmt, name);
    p_Traffic_AutoWalk_Delete(step, nullptr);
    return nullptr;
}

} // namespace

tTrafficAutoWalk *p_Traffic_AutoWalk_Allocate(const char *name, int log)
{
    auto *w = static_cast<tTrafficAutoWalk *>(std::calloc(1, sizeof(tTrafficAutoWalk)));
    if (w == nullptr && log) LogErrF(EC_Init, "%s: Failed to allocate autonomous walking struct (1)", name);
    return w;
}

tTrafficAutoWalkStep *p_Traffic_AutoWalk_New(tInfo *inf, const char *prefix, const char *name, int log,
                                             tTrafficAutoWalk *walk, int routeObjId, int seed,
                                             double speedFactor)
{
    if (walk == nullptr) return nullptr;
    const int errors = GetInfoErrorCount();
    const std::string pre = prefix != nullptr ? prefix : "";
    // A value that is no finite number is refused here (logged, counted: the object fails).
    auto dbl = [&](const char *key, double def) {
        return trafficNumber(inf, (pre + key).c_str(), def);
    };
    // A value no walker has, refused by its key: the message, then -1 with nothing left.
    auto refuse = [&](tTrafficAutoWalkStep *s, const char *text, const char *key, double v) {
        if (log) iValueError(inf, (pre + key).c_str(), "%s: %s: %g", name, text, v);
        p_Traffic_AutoWalk_Delete(s, nullptr);
        return nullptr;
    };
    if (!walk->initialised) {
        tRoadInst *road = Env.Road;
        if (routeObjId < 0 && road != nullptr) {
            int *ids = nullptr;
            if (RoadRouteGetRouteObjIds(road, &ids) > 0) routeObjId = ids[0];
            std::free(ids);
        }
        walk->SideOffset = dbl("AutoWalk.SideOffset", 2);
        walk->MinSpeed = dbl("AutoWalk.MinSpeed", 0.25);
        walk->StandstillVel = dbl("AutoWalk.StandstillVel", 0.01);
        walk->PreviewDist = std::max(PreviewMin, dbl("AutoWalk.PreviewDist", 10));
        walk->PreviewMin = PreviewMin;
        walk->seed = static_cast<uint32_t>(seed);
        walk->SpeedEvalRouteObjId = -1;
        traffic_StopMarker_Reset(&walk->Stop);
        if (routeObjId >= 0 && road != nullptr) {
            RoadRouteDeleteSpeedEval(walk->SpeedEval);
            walk->SpeedEval = RoadRouteObjGetSpeedEval(road, routeObjId, walk->PreviewDist, name);
            walk->SpeedEvalRouteObjId = routeObjId;
            if (walk->SpeedEval == nullptr) {
                if (log) LogErrF(EC_Init, "%s: Failed to get speed eval handle for autonomous walking", name);
                return nullptr;
            }
        }
        walk->initialised = 1;
    }

    auto *step = static_cast<tTrafficAutoWalkStep *>(std::calloc(1, sizeof(tTrafficAutoWalkStep)));
    if (step == nullptr)
        return fail(log, nullptr, "%s: Failed to allocate autonomous walking struct (2)", name);
    const char *dyn = iGetStrOpt(inf, (pre + "Dyn").c_str(), "");
    // "AutoWalk <target speed>", the speed a number as a whole ("4kmh" is none)
    const std::vector<std::string> f = ManText_Words(dyn);
    double target = 0;
    if (f.size() != 2 || f[0] != "AutoWalk" || iTextNumber(f[1].c_str(), &target) != 1) {
        if (log)
            iValueError(inf, (pre + "Dyn").c_str(),
                        "%s: Invalid autonomous walking step parameters: '%s' is not 'AutoWalk "
                        "<target speed>'",
                        name, dyn != nullptr ? dyn : "");
        p_Traffic_AutoWalk_Delete(step, nullptr);
        return nullptr;
    }
    if (target < 0)
        return refuse(step, "Autonomous walking: negative value for target velocity not allowed",
                      "Dyn", target);
    step->TargetVel = target * speedFactor;
    step->AccMax = std::fabs(dbl("AutoWalk.AccMax", 6));
    step->DistStand = dbl("AutoWalk.DistStand", 0.2);
    if (step->DistStand < 0)
        return refuse(step, "Autonomous walking: negative value for DistStand not allowed",
                      "AutoWalk.DistStand", step->DistStand);
    step->PCtrlSpd = dbl("AutoWalk.PCtrlSpd", 2);
    if (step->PCtrlSpd < 0)
        return refuse(step, "Autonomous walking: negative value for PCtrlSpd not allowed",
                      "AutoWalk.PCtrlSpd", step->PCtrlSpd);
    step->SDAcc = std::min(SDAccMax, std::max(0.0, dbl("AutoWalk.SDAcc", 0.075)));
    // A key that held no number (refused where it was read) leaves no step.
    if (GetInfoErrorCount() != errors) {
        p_Traffic_AutoWalk_Delete(step, nullptr);
        return nullptr;
    }
    return step;
}

int p_Traffic_AutoWalk_New_dt(tTrafficAutoWalkStep *step, double dt)
{
    if (step == nullptr) return -1;
    if (step->SDAcc <= 0) return 0;
    WienerProc_Delete(step->Random);
    step->Random = WienerProc_New(dt, step->SDAcc);
    return step->Random != nullptr ? 0 : -1;
}

void p_Traffic_AutoWalk_DeclQuants(tTrafficAutoWalk *walk, const char *prefix, int useDummy)
{
    if (!SimCore_AddQuantsSelected("Traffic-AutoWalk")) return;
    tTrafficAutoWalk *w = walk == nullptr || useDummy ? &AutoWalkDummy : walk;
    tDDefault *df = DDefaultCreate("%sAutoWalk.", prefix != nullptr ? prefix : "");
    DDefDouble4(df, "dist2Stop", "m", &w->dist2Stop, DDictPlace_None);
    DDefDouble4(df, "curTargetVel", "m/s", &w->curTargetVel, DDictPlace_None);
    DDefaultDelete(df);
}

void p_Traffic_AutoWalk_ResetRouteInfos(tTrafficAutoWalk *walk, const tTrfStopPos *pos)
{
    if (walk == nullptr || pos == nullptr || !onRoute(*pos) || walk->SpeedEval == nullptr) return;
    if (RoadRouteResetSpeedEval(walk->SpeedEval, pos->RouteObjId, walk->PreviewDist) == 0)
        walk->SpeedEvalRouteObjId = pos->RouteObjId;
}

int p_Traffic_AutoWalk_CalcStart(tTrafficAutoWalkStep *step, tTrafficAutoWalk *walk)
{
    if (step != nullptr && step->Random != nullptr) WienerProc_Reset(step->Random);
    if (walk != nullptr) traffic_StopMarker_Reset(&walk->Stop);
    return 0;
}

int p_Traffic_AutoWalk_Calc(tTrafficAutoWalkStep *step, tTrafficAutoWalk *walk, double *speed,
                            const tTrfStopPos *pos, double frontOffset, double dt)
{
    if (step == nullptr || walk == nullptr || speed == nullptr || pos == nullptr) return 0;
    const double v = *speed;
    if (std::fabs(pos->t) > walk->SideOffset || v < 0) return 0;
    tTrafficAutoWalk &w = *walk;
    const tTrafficAutoWalkStep &st = *step;

    w.dist2Stop = -1;
    w.Preview = std::max(w.PreviewMin, st.AccMax > 0 ? v * v / st.AccMax : w.PreviewMin);
    w.curTargetVel = targetSpeed(st, w, v, *pos, frontOffset);
    w.dist2Stop = redLightAhead(w, *pos, frontOffset);

    w.Stop.Id = -1, w.Stop.dDist = -1;
    const tTrfStopMarkerIn in{pos, &w.Stop, w.Preview, frontOffset, v, w.StandstillVel, w.Preview,
                              st.DistStand + 0.5};
    p_Traffic_AutoDrv_StopMarkerEval(&in);
    if (w.Stop.Id >= 0 && w.Stop.dDist >= 0)
        w.dist2Stop = w.dist2Stop >= 0 ? std::min(w.dist2Stop, w.Stop.dDist) : w.Stop.dDist;

    double a = (w.curTargetVel - v) * st.PCtrlSpd;
    if (w.dist2Stop >= 0 && w.dist2Stop < 2 * st.DistStand + 0.5 * v * v / st.AccMax) {
        // The deceleration that stands the object DistStand before the stop; from there on (and
        // past it) there is no distance left: full deceleration.
        const double room = w.dist2Stop - st.DistStand;
        const double aStop = room > 0 ? -0.5 * v * v / room : -st.AccMax;
        a = std::min(a, aStop);
    }
    a = std::min(st.AccMax, std::max(-st.AccMax, a));

    double variation = 0;
    if (st.SDAcc > 0 && st.Random != nullptr) {
        const double r = v >= w.MinSpeed ? 1.0 : v >= 0.001 ? v / w.MinSpeed : 0.0;
        if (r > 0) variation = st.SDAcc * r * WienerProc_Calc(st.Random, dt, RU_NORM_abs(&w.seed, 0, 1));
    }
    *speed = std::max(0.0, v + (a + variation) * dt);
    return 0;
}

void p_Traffic_AutoWalk_Delete(tTrafficAutoWalkStep *step, tTrafficAutoWalk *walk)
{
    if (step != nullptr) {
        WienerProc_Delete(step->Random);
        std::free(step);
    }
    if (walk != nullptr) {
        RoadRouteDeleteSpeedEval(walk->SpeedEval);
        std::free(walk);
    }
}
