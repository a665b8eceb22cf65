// Driving maneuvers, lateral step RoutingChange: reading the change of the ego route to
// another route, and the change itself once the driver model's course runs on the new route
// (DrivMan's route, laps and road positions, then every route-change observer). The driver
// model plans and switches the course; without it the step does nothing. Set-up in the start
// thread; the change runs in the cycle and allocates nothing.
#include "driver/maneuver/DrivMan.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Env.h"
#include "driver/manctrl/ManText.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "driver/maneuver/Driver.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadRoute.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

int dm_Lat_RoutingChange_Init(tInfo *inf, tDMLatStep *s, const char *prefix)
{
    tDMLatRouteChg &k = s->RouteChg;
    k = tDMLatRouteChg{};
    char pre[64];
    snprintf(pre, sizeof pre, "Ego vehicle, Man %d, lat. Step %d", s->ManNo, s->StepNo);
    const std::string p = prefix ? prefix : "";

    const std::string type = iGetStrOpt(inf, (p + "Routing.Type").c_str(), "");
    if (type != "Route") {
        if (type == "Off" || type == "Lane" || type == "Path")
            LogErrF(EC_Init, "%s: routing type '%s' currently not supported", pre, type.c_str());
        else
            LogErrF(EC_Init, "%s: unknown routing type '%s'", pre, type.c_str());
        return -1;
    }
    if (!dm_GetInt(inf, (p + "Routing.ObjId").c_str(), -1, INT_MIN, INT_MAX, &k.RouteObjId))
        return -1;
    if (Env.Road == nullptr || RoadRouteObjIdGetRouteId(Env.Road, k.RouteObjId) < 0) {
        LogErrF(EC_Init, "%s: Invalid Route ObjId %d", pre, k.RouteObjId);
        return -1;
    }
    s->RoadEval = RoadNewRoadEval(Env.Road, 0, ROAD_EVAL_TANGENT | ROAD_EVAL_LANES, "RouteChange");
    if (s->RoadEval == nullptr) {
        LogErrF(EC_Init, "%s: failed to get road handle", pre);
        return -1;
    }
    if (RoadEvalSetRouteByObjId(s->RoadEval, k.RouteObjId, 1) != 0) {
        LogErrF(EC_Sim, "%s: failed to select route %d", pre, k.RouteObjId);
        return -1;
    }

    double ms;
    if (!dm_GetNum(inf, (p + "tSync").c_str(), 100, 0, &ms)) return -1;
    k.tSync = ms / 1000;
    if (k.tSync >= s->TimeLimit) {
        const double dt = SimCore.DeltaT;
        LogWarnF(EC_Init,
                 "%s: sync. time (%.3fs) has to be smaller than time limit of maneuver step "
                 "(%.3fs),will be reduced by dt=%.3fs.",
                 pre, k.tSync, s->TimeLimit, dt);
        k.tSync = s->TimeLimit - dt;
    }

    const std::string off = iGetStrOpt(inf, (p + "Offset").c_str(), "");
    char word[32] = "";
    double o = 0;
    const int n = ManText_Fields(inf, (p + "Offset").c_str(), pre, off.c_str(), {{word, sizeof word}, &o});
    if (n < 0) return -1;
    if (n < 1) {
        k.OffsetMode = 2;
        k.Offset = 0;
        return 0;
    }
    if (ManUtils_GetDynShape(word, &k.Shape.Kind) < 0) {
        LogErrF(EC_Init, "%s: unknown DynamicsShape '%s'", pre, word);
        return -1;
    }
    if (!std::isfinite(o)) {
        LogErrF(EC_Init, "%s: offset '%s' is not a finite number", pre, off.c_str());
        return -1;
    }
    k.OffsetMode = 3;
    k.Offset = o;
    return 0;
}

namespace {

// The vehicle's point of interest on the step's target route: 0 with (s, t), else the
// evaluation's code. The route's tangent there goes to suv when asked for.
int poiOnTarget(const tDMLatStep *s, double st[2], double *suv = nullptr)
{
    const double *p = Vehicle.PoI.t;
    const tRoadRouteEvalIn in{0, 0, p[0], p[1], p[2]};
    tRoadRouteEvalExtRes res;
    const int rc = RoadRouteEvalExt(s->RoadEval, nullptr, 1, &in, &res);
    if (rc != 0) return rc < 0 ? rc : -1;
    st[0] = res.s;
    st[1] = res.t;
    if (suv) std::memcpy(suv, res.suv, sizeof res.suv);
    return 0;
}

// The state of a start that may change the route: -1 ignored (warned), 0 the change can begin.
int startCheck(tDMLatStep *s, const char *pre, double st[2])
{
    tDMLatRouteChg &k = s->RouteChg;
    if (DrivMan.Route.ObjId == k.RouteObjId) {
        LogWarnF(EC_Sim, "%s: route with ObjId %d already active, no route change necessary.", pre,
                 k.RouteObjId);
        return -1;
    }
    double suv[3];
    if (poiOnTarget(s, st, suv) != 0) {
        const double *p = Vehicle.PoI.t;
        LogWarnF(EC_Sim,
                 "%s: failed to get position on route with ObjId %d (xyz = %.3f %.3f %.3f).\n"
                 "Route change will be ignored.",
                 pre, k.RouteObjId, p[0], p[1], p[2]);
        return -1;
    }
    const double(&R)[3][3] = Vehicle.Fr1.Tr2Fr0; // its first column: the vehicle's x axis
    if (R[0][0] * suv[0] + R[1][0] * suv[1] + R[2][0] * suv[2] < 0) {
        LogWarnF(EC_Sim,
                 "%s: route with ObjId %d is oriented against vehicle direction.\n"
                 "Route change will be ignored.",
                 pre, k.RouteObjId);
        return -1;
    }
    return 0;
}

// The driver model chooses the lanes itself (reacting to traffic) and the step sets no offset:
// then the offset on the new route goes over to it as whole lanes of its active path.
bool ownLanes(const tDMLatRouteChg &k) { return k.OffsetMode == 2 && d_vision->Trf_Consider; }

void prefixOf(const tDMLatStep *s, char (&pre)[64])
{
    snprintf(pre, sizeof pre, "Ego vehicle, Man %d, lat. Step %d", s->ManNo, s->StepNo);
}

} // namespace

// The course change is the driver model's: without one the step leaves the route as it is.
// With it, a change that cannot take place (the route is the ego route already, the vehicle has
// no position on it, the route runs against the vehicle, or the driver model cannot plan there)
// is ignored with a warning; else the driver model plans its course on the new route and the
// change is pending until that course runs.
int dm_Lat_RoutingChange_CalcStart(tDMLatStep *s)
{
    if (!DrivMan.DriverActive) return 0;
    tDMLatRouteChg &k = s->RouteChg;
    char pre[64];
    prefixOf(s, pre);
    double st[2] = {0, 0};
    k.State = startCheck(s, pre, st);
    if (k.State == 0) {
        const int rc = p_Driver_CourseChange_Init(k.RouteObjId, st, k.tSync);
        if (rc < 0) {
            LogErrF(EC_Sim, "%s: failed to start generation of new course", pre);
            return -1;
        }
        if (rc == 0) {
            // the offset holds still until the course on the new route takes over
            drivMan.LatOffStart = drivMan.LatOffTrgt = drivMan.LatOff;
        } else {
            LogWarnF(EC_Sim, "%s: route change to route with ObjId %d not possible.", pre,
                     k.RouteObjId);
            k.State = -1;
        }
    }
    // the driver's lateral task starts afresh whatever became of the change
    return Driver_Lat_CalcStart() >= 300 ? -1 : 0;
}

// While the change is pending: the driver model is asked each cycle to switch its course with
// the vehicle's place on the new route; once it has, the ego route follows.
int dm_Lat_RoutingChange_Calc(tDMLatStep *s, double)
{
    tDMLatRouteChg &k = s->RouteChg;
    if (!DrivMan.DriverActive) return 0;
    if (k.State == 1 && k.OffsetMode == 3) {
        // the offset moves along its transition from the moment of the change
        const bool byDist = std::fabs(s->DistLimit - DM_NoLimit) > 1e-9;
        drivMan.LatOff = ManUtils_dynShape_Calc(&k.Shape, (byDist ? s->Dist : s->Time) - k.xChange, 0);
    }
    if (k.State != 0) return 0;
    double st[2];
    if (const int rc = poiOnTarget(s, st); rc != 0) {
        char pre[64];
        prefixOf(s, pre);
        LogErrF(EC_Sim, "%s: failed to get position on new route (ObjId %d).", pre, k.RouteObjId);
        return rc;
    }
    const int rc = p_Driver_CourseChange_Execute(st, ownLanes(k) ? 0 : 1);
    if (rc <= 0) return rc;
    // with an offset the driver follows the maneuver layer's offset, which the cycle hands it
    return dm_Lat_RoutingChange_Switch(s, st[0], st[1]);
}

int dm_Lat_RoutingChange_Switch(tDMLatStep *s, double sNew, double tNew)
{
    tDMLatRouteChg &k = s->RouteChg;
    tDrivManData &d = drivMan;
    k.State = 1;
    if (k.OffsetMode == 3) {
        d.LatOffStart = d.LatOff = tNew;
        d.LatOffTrgt = k.Offset;
        const bool byDist = std::fabs(s->DistLimit - DM_NoLimit) > 1e-9;
        k.xChange = byDist ? s->Dist : s->Time;
        const double rest = byDist ? s->DistLimit - s->Dist : s->TimeLimit - s->Time;
        ManUtils_dynShape_CalcStart(&k.Shape, std::fmax(rest, 0.0), tNew, k.Offset, 0, 0, 0);
    } else if (!ownLanes(k)) {
        d.LatOffStart = d.LatOff = d.LatOffTrgt = tNew; // keeps its place on the new route
    }
    // s is that of the vehicle frame's origin (its rear end): the road positions count from the
    // front axle
    DM_VhclsRoadFrontRear_Calc(sNew + Vehicle.Cfg.OverhangRear + Vehicle.Cfg.WheelBase);
    DrivMan.Route.ObjId = k.RouteObjId;
    DrivMan.Route.Length = RoadRouteObjGetLength(Env.Road, k.RouteObjId);
    p_DM_Lap_Init(k.RouteObjId);
    DrivMan.Route.Closed = RoadRouteObjClosed(Env.Road, k.RouteObjId, nullptr, nullptr) == 1;
    // The road markers from the front on, along the new route.
    const double front = DM_VhclsRoadFront_Get();
    if (p_DM_RdMarkers_Init(k.RouteObjId, front - 0.001, front) < 0) return -1;
    const double pos[2] = {sNew, tNew};
    return p_DM_RouteChangeObserver_Notify(k.RouteObjId, pos);
}
