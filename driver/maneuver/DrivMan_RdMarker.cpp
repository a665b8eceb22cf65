// Driving maneuvers, road markers along the ego route: command, jump and trigger markers act on
// the maneuver layer when the vehicle front passes them; stop and speed markers give DM.StopTime,
// DM.StopDist and DM.SpeedLimit for a driver that considers them, the stops of a measured input
// file (virtual stop signs) counting as stop markers, and so do the stop lines of the traffic
// lights ahead (the traffic model's, reached through DrivMan_TrfLights). One handle per marker
// type walks the route marker by marker, wrapping to the route start lap by lap on a closed route.
// Set-up in the start thread; p_DM_RdMarkers_Calc in the cycle allocates nothing.
#include "driver/maneuver/DrivMan.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Env.h"
#include "driver/env/ExtInp.h"
#include "driver/maneuver/DrivManTrfLightIF.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "road/core/RoadMarkerType.h"
#include "road/eval/RoadMarkerEval.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadMarker.h"
#include "vehicle/Vehicle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// One marker type along the route.
struct tDMRdMarker {
    int Type;                // road marker type index
    char *Name;              // the type's name, owned
    tRoadMarkerEval *MEval;  // command, jump, trigger, stop; NULL: disabled on the route
    tRoadSpeedEval *SEval;   // speed; NULL: disabled on the route
    const void *Params;      // parameter block of the next marker (the road's)
    const tDMVirtStopSign *Virt; // stop handle: the next stop is this stop of the measured file
    int Lap;                     // lap of the next marker, -1 none
    double s;                    // route position of the next marker [m], 1e9 none
};

tDMTriggerPoint DM_TriggerPoint = {-1, 0, 0, 0, 0};

namespace {

constexpr double NoMarker = 1e9;
constexpr double SearchStep = 0.001; // markers closer to the last one than this are the same
constexpr double StopReach = 2.0;    // [m] the vehicle is at a stop marker within this
constexpr double StopSpeed = 0.5;    // [m/s] the vehicle stands below this
constexpr double StopOver = -0.002;  // [s] remaining stop time that counts as over
constexpr double NoStop = -1;        // DM.StopDist and DM.StopTime when there is no stop
constexpr double LightBehind = 1.0;  // [m] lights are sought from this far behind the front
constexpr double LightBeyond = 1.0;  // [m] and the light after one from this far beyond it
constexpr double LightStand = 3.0;   // [m/s] below this, at a light, its stop's time counts

enum { StopApproach = 0, StopAtMarker = 1, StopStanding = 2 };

struct {
    tDMRdMarker *Cmd, *Jump, *Trigger, *Speed, *Stop;
    double PreviewDist; // [m]
    double StopEnd;     // end time of the current stop [s], -1 none
    int StopPhase;
} rm = {nullptr, nullptr, nullptr, nullptr, nullptr, 200, -1, StopApproach};

bool lapsOn()
{
    return drivMan.DriveLaps && DrivMan.Route.Closed;
}

bool debug()
{
    return (drivMan.DebugMode & DMDebug_RoadMarker) != 0;
}

// Whether the stop handle takes a marker of this kind: a stop, or a give-way with the setting.
bool stopKindTaken(const tRoadMarkerInfo &info)
{
    const auto *p = static_cast<const tRoadMarkerStopParams *>(info.params);
    if (p == nullptr) return false;
    return p->stopKind == 0 || (p->stopKind == 1 && drivMan.ConsiderGiveWayAsStopMarker);
}

struct tFound {
    double s;
    const void *Params;
    const tDMVirtStopSign *Virt;
};

// The nearest stop of the measured input file from s0 on; they stand out of use while the
// inputs of that file are stopped.
const tDMVirtStopSign *virtStopFrom(double s0)
{
    if (DrivMan.InputMode == ExtInpMode_Stop) return nullptr;
    const tDMVirtStopSign *best = nullptr;
    for (const tDMVirtStopSign &v : drivMan.VirtStop)
        if (v.s >= s0 && (best == nullptr || v.s < best->s)) best = &v;
    return best;
}

// The first marker of the handle's type from s0 on, the stop handle's kind rule applied. For the
// stop handle a stop of the measured file goes first, unless the file's settings consider the
// road's signs and a route marker comes before it.
bool findFrom(tDMRdMarker *h, double s0, tFound *out)
{
    tRoadMarkerInfo info;
    int rc = 0;
    if (h->MEval != nullptr) {
        rc = RoadRouteFindMarker(h->MEval, s0, NoMarker, &info);
        if (h == rm.Stop)
            while (rc > 0 && !stopKindTaken(info)) rc = RoadRouteNextMarker(h->MEval, &info);
    }
    const bool road = rc > 0;
    if (road) *out = {info.s, info.params, nullptr};
    if (h == rm.Stop) {
        const tDMVirtStopSign *v = virtStopFrom(s0);
        if (v != nullptr && !(road && !drivMan.IgnoreRouteMarkers && info.s < v->s)) {
            *out = {v->s, nullptr, v};
            return true;
        }
    }
    return road;
}

// The stops of the measured file go in or out of use with the input mode; the search for the
// next stop then starts again from the front.
void virtStopsInUse(tDMRdMarker *h, double front)
{
    if (drivMan.VirtStop.empty()) return;
    const int use = DrivMan.InputMode != ExtInpMode_Stop;
    if (use == drivMan.VirtStopInUse) return;
    drivMan.VirtStopInUse = use;
    h->s = front;
    h->Lap = lapsOn() ? drivMan.LapNo : 0;
    RM_Route_Next(h);
    rm.StopPhase = StopApproach;
    rm.StopEnd = -1;
}

// Route position of the next marker seen from the current lap.
double markerPos(const tDMRdMarker *h)
{
    return h->Lap != drivMan.LapNo ? h->s + drivMan.LapLength : h->s;
}

bool due(const tDMRdMarker *h, double front)
{
    return h != nullptr && h->Lap >= 0 && h->Lap == drivMan.LapNo && front >= h->s;
}

const char *textOf(const tDMRdMarker *h)
{
    const char *const *p = static_cast<const char *const *>(h->Params);
    return p != nullptr && *p != nullptr ? *p : "";
}

void deleteHandle(tDMRdMarker *&h)
{
    if (h == nullptr) return;
    RoadRouteDeleteMarkerEval(h->MEval);
    RoadRouteDeleteSpeedEval(h->SEval);
    std::free(h->Name);
    delete h;
    h = nullptr;
}

// The stop marker ahead: DM.StopTime and DM.StopDist by the stop phase.
void stopMarkers(double front)
{
    tDMRdMarker *h = rm.Stop;
    tDrivMan &dm = DrivMan;
    virtStopsInUse(h, front);
    if (h->Lap < 0) {
        dm.StopTime = dm.StopDist = -1;
        return;
    }
    const double time = SimCore.Time;
    for (bool more = true; more && h->Lap >= 0;) {
        more = false;
        const double m = markerPos(h);
        const double left = rm.StopEnd - time;
        dm.StopTime = left < StopOver ? -1 : left;
        dm.StopDist = m - front;
        switch (rm.StopPhase) {
        case StopApproach:
            if (front < m - StopReach) break;
            rm.StopPhase = StopAtMarker;
            [[fallthrough]];
        case StopAtMarker:
            if (front > m + StopReach) {
                if (debug()) Log("%s StopMarker ignored, look for next\n", h->Name);
                RM_Route_Next(h);
                rm.StopPhase = StopApproach;
                more = true;
            } else if (std::fabs(Vehicle.PoI.vx_1) < StopSpeed) {
                if (debug()) Log("%s Stopped at StopMarker, dist=%g m\n", h->Name, m - front);
                const auto *p = static_cast<const tRoadMarkerStopParams *>(h->Params);
                double duration = 0;
                if (h->Virt != nullptr && h->Virt->Kind == 0) duration = h->Virt->Duration;
                else if (p != nullptr && p->stopKind == 0) duration = p->value;
                dm.StopTime = duration;
                rm.StopEnd = time + duration;
                rm.StopPhase = StopStanding;
            }
            break;
        case StopStanding:
            if (left < StopOver) {
                if (debug()) Log("%s Stop time over, look for next marker\n", h->Name);
                RM_Route_Next(h);
                rm.StopPhase = StopApproach;
                rm.StopEnd = -1;
                more = true;
            }
            break;
        }
    }
    if (h->Lap < 0 || dm.StopDist > rm.PreviewDist) dm.StopTime = dm.StopDist = -1;
}

// How long a light lets a vehicle that stands at it wait: the time left in its stop phase, no
// time when its stop is about to end, unknown (-1) else.
double lightStopTime(const tDMTrfLightAhead &l)
{
    if (l.State == DMTrfLight_Stop) return std::max(l.tRemain, 0.0);
    if (l.State == DMTrfLight_StopEnds) return 0;
    return NoStop;
}

// The traffic light ahead as a stop: the next light on the route from 1 m behind the front, or,
// when that one shows go and lies within the preview distance, the one after it. A light that
// asks for a stop within the preview distance gives DM.StopDist from the front to its stop line
// unless a stop marker lies nearer; standing at it (within 2 m, slower than 3 m/s) DM.StopTime
// says how long it lets the vehicle wait. Nothing while a measured file is replayed whose stops
// stand for the route's own.
void trafficLights(double front)
{
    tDrivMan &dm = DrivMan;
    if (dm.InputMode == ExtInpMode_Replay && drivMan.IgnoreRouteMarkers) return;
    if (dm.Route.ObjId < 0) return;
    // The lights answer nothing from route position 0 or before: within the route's first
    // metre they are sought from 1 mm on.
    const double p = std::max(front - LightBehind, SearchStep);
    tDMTrfLightAhead light{};
    if (!DrivManTrfLights_NextOnRoute(dm.Route.ObjId, p, &light)) return;
    double d = light.Dist; // from p
    if (light.State == DMTrfLight_Go) {
        if (!(d < rm.PreviewDist)) return;
        tDMTrfLightAhead after{};
        const double q = DM_Check_sRoute(p + d + LightBeyond);
        if (!DrivManTrfLights_NextOnRoute(dm.Route.ObjId, q, &after)) return;
        d += LightBeyond + after.Dist;
        light = after;
    }
    if (light.State < DMTrfLight_Amber || !(d < rm.PreviewDist)) return;
    d += p - front; // from the front
    // Standing at the stop line of a light that is not amber, its time counts.
    const bool standing =
        std::fabs(d) < StopReach && light.State != DMTrfLight_Amber && Vehicle.v < LightStand;
    if (dm.StopDist != NoStop && dm.StopDist <= d) return; // a stop marker comes first
    dm.StopDist = d;
    if (standing) dm.StopTime = lightStopTime(light);
}

} // namespace

// ---- one marker type ----

tDMRdMarker *RM_New(int type, int routeId)
{
    const char *name = RoadGetMarkerName(Env.Road, type);
    if (name == nullptr) {
        LogErrF(EC_General, "DrivMan: Unknown marker type %d", type);
        return nullptr;
    }
    tDMRdMarker *h = new (std::nothrow) tDMRdMarker{type, strdup(name), nullptr, nullptr, nullptr,
                                                    nullptr, -1, NoMarker};
    if (h == nullptr || h->Name == nullptr) {
        LogErrF(EC_Init, "DrivMan: failed to allocate marker for '%s'", name);
        if (h != nullptr) delete h;
        return nullptr;
    }
    if (routeId >= 0) {
        if (type == ROAD_MARKER_DRVSPEED)
            h->SEval = RoadRouteObjGetSpeedEval(Env.Road, routeId, 50, h->Name);
        else
            h->MEval = RoadRouteObjGetMarkerEval(Env.Road, routeId, 1 << type);
        if (h->SEval == nullptr && h->MEval == nullptr)
            LogWarnF(EC_Init, "DrivMan: Failed to get road handle for marker '%s', disabled on route.",
                     h->Name);
    }
    return h;
}

int RM_Init(int routeId, double s, tDMRdMarker *h)
{
    if (routeId >= 0) {
        int rc = 0;
        if (h->SEval != nullptr) rc = RoadRouteResetSpeedEval(h->SEval, routeId, 50);
        if (h->MEval != nullptr) rc = RoadRouteResetMarkerEval(h->MEval, Env.Road, routeId, 1 << h->Type);
        if (rc < 0) {
            LogErrF(EC_Init, "DrivMan: failed to reset road handle for marker '%s'", h->Name);
            return -1;
        }
    }
    h->s = s;
    h->Lap = 0;
    return RM_Route_Next(h);
}

int RM_Route_Next(tDMRdMarker *h)
{
    tFound next{};
    bool found = findFrom(h, h->s + SearchStep, &next);
    if (!found && h->Lap >= 0 && lapsOn()) {
        h->Lap++;
        found = findFrom(h, drivMan.RouteStart - SearchStep, &next);
    }
    if (!found) {
        h->Lap = -1;
        h->s = NoMarker;
        h->Params = nullptr;
        h->Virt = nullptr;
        return 0;
    }
    h->s = next.s;
    h->Params = next.Params;
    h->Virt = next.Virt;
    if (h->Lap < 0) h->Lap = 0;
    return 1;
}

// ---- the markers of the maneuver layer ----

int p_DM_RdMarkers_New(tInfo *tr, int routeId)
{
    p_DM_RdMarkers_Delete();
    if (routeId < 0 && Env.Road != nullptr) routeId = RoadRouteIdGetRouteObjId(Env.Road, 0);
    if (routeId < 0 || Env.Road == nullptr) {
        if (debug()) Log("%s: road markers on route disabled (no route found)\n", "DrivMan");
        return 0;
    }
    rm.Cmd = RM_New(ROAD_MARKER_DRIVMANCMD, routeId);
    rm.Jump = RM_New(ROAD_MARKER_DRIVMANJUMP, routeId);
    rm.Trigger = RM_New(ROAD_MARKER_DRIVMANTRIGGER, routeId);
    rm.PreviewDist = 200;
    if (!dm_GetNum(tr, "DrivMan.StopMarker.PreviewDist", 200, 0, &rm.PreviewDist)) return -1;
    const int flags = drivMan.ConsiderFlags;
    if (flags & DMConsider_StopMarker) rm.Stop = RM_New(ROAD_MARKER_DRVSTOP, routeId);
    if (flags & DMConsider_SpeedLimit) rm.Speed = RM_New(ROAD_MARKER_DRVSPEED, routeId);
    return 0;
}

int p_DM_RdMarkers_Init(int routeId, double s, double front)
{
    tDMTriggerPoint &tp = DM_TriggerPoint;
    tp.Id = -1;
    tp.Time = tp.Dist = tp.tReset = tp.DistReset = 0;
    DrivMan.StopTime = DrivMan.StopDist = -1;
    rm.StopPhase = StopApproach;
    rm.StopEnd = -1;
    // The search below takes the measured stops by the same rule; a later switch of the input
    // mode is seen against this.
    drivMan.VirtStopInUse = !drivMan.VirtStop.empty() && DrivMan.InputMode != ExtInpMode_Stop;
    int rc = 0;
    for (tDMRdMarker *h : {rm.Cmd, rm.Jump, rm.Trigger, rm.Speed, rm.Stop})
        if (h != nullptr && RM_Init(routeId, s, h) < 0) rc = -1;
    if (rm.Stop != nullptr && rm.Stop->Lap >= 0) {
        const double d = markerPos(rm.Stop) - front;
        if (d <= rm.PreviewDist) DrivMan.StopDist = d;
    }
    return rc;
}

void p_DM_RdMarkers_Calc(double front)
{
    const double time = SimCore.Time;
    if (due(rm.Cmd, front)) {
        const char *text = textOf(rm.Cmd);
        if (debug()) Log("%s %.3fm %s\n", rm.Cmd->Name, front, text);
        p_DM_RdMarkerCmd_Handle(text);
        RM_Route_Next(rm.Cmd);
    }
    if (due(rm.Jump, front)) {
        const char *text = textOf(rm.Jump);
        if (debug()) Log("%s %.3fm: %s\n", rm.Jump->Name, front, text);
        DrivMan_JumpStr(text);
        RM_Route_Next(rm.Jump);
    }
    if (due(rm.Trigger, front)) {
        tDMTriggerPoint &tp = DM_TriggerPoint;
        const auto *p = static_cast<const tRoadMarkerTriggerParams *>(rm.Trigger->Params);
        // The block holds the flags first, then the id.
        const int flags = p != nullptr ? p->trigger2 : 0, id = p != nullptr ? p->trigger1 : 0;
        const bool take = (flags & 2) != 0, reset = (flags & 1) != 0;
        tp.Id = id;
        if (take) {
            tp.Time = time - tp.tReset;
            tp.Dist = Vehicle.Distance - tp.DistReset;
            if (DrivMan_SimCore.ZidSend_TriggerPoint) {
                char text[16];
                snprintf(text, sizeof text, "%d", id);
                DrivMan_SimCore.ZidSend_TriggerPoint(text, front, tp.Time, tp.Dist);
            }
        }
        if (reset) {
            tp.tReset = time;
            tp.DistReset = Vehicle.Distance;
        }
        if (debug())
            Log("%s %.3fm/%.3fs: Id=%d Time=%.3f Dist=%.3f%s%s\n", rm.Trigger->Name, front, time,
                id, tp.Time, tp.Dist, take ? " take" : "", reset ? " reset" : "");
        RM_Route_Next(rm.Trigger);
    }
    // Stop markers, speed limits, traffic lights: only for a driver that considers them. The
    // lights' stop is found afresh every cycle, also without stop markers: one left from the
    // last cycle would hold the vehicle at a light gone green.
    const int flags = drivMan.ConsiderFlags;
    if ((flags & DMConsider_StopMarker) && rm.Stop != nullptr) stopMarkers(front);
    else if (flags & DMConsider_TrfLight) DrivMan.StopTime = DrivMan.StopDist = NoStop;
    DrivMan.SpeedLimit = -1;
    if ((flags & DMConsider_SpeedLimit) && rm.Speed != nullptr) {
        tRoadRouteSpeed out[3];
        if (RoadRouteGetSpeed(rm.Speed->SEval, front, out) > 0 && out[0].speed > 0)
            DrivMan.SpeedLimit = out[0].speed;
    }
    if (flags & DMConsider_TrfLight) trafficLights(front);
}

void p_DM_RdMarkers_Delete(void)
{
    for (tDMRdMarker **h : {&rm.Cmd, &rm.Jump, &rm.Trigger, &rm.Speed, &rm.Stop}) deleteHandle(*h);
}

void p_DM_RdMarkers_DeclQuants(void)
{
    tDMTriggerPoint &tp = DM_TriggerPoint;
    tDDefault *df = DDefaultCreate("DM.TriggerPoint.");
    DDefDouble(df, "Time", "s", &tp.Time, DDictPlace_None);
    DDefDouble(df, "Dist", "m", &tp.Dist, DDictPlace_None);
    DDefInt(df, "Id", "", &tp.Id, DDictPlace_None);
    DDefaultDelete(df);
}

int p_DM_RdMarkers_GetTriggerPoint(void)
{
    return rm.Trigger != nullptr ? rm.Trigger->Lap : -1;
}
