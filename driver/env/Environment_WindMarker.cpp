// Road wind markers: the wind that the markers of the road's paths set along stretches of road,
// evaluated every cycle at the aerodynamic reference point of the vehicle and of each trailer.
// Each entity has an evaluation handle of its own that follows the ego vehicle's route, so that
// the point is found from the route coordinate of the last cycle on.
#include "driver/env/Environment_Internal.h"

#include "core/rt/Log.h"
#include "driver/env/RouteUtils.h"
#include "vehicle/records/DriverRecords.h"
#include "road/core/Road.h"
#include "road/core/RoadObject.h"
#include "road/eval/RoadEval.h"
#include "road/objects/RoadMarker.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"
#include "road/objects/RoadPathMarker.h"

#include <cmath>
#include <cstdio>

namespace {

const char *const ChangeRouteWho = "Environment Wind Marker";

const char *nameOf(const tEnvWindMarker *m)
{
    const char *name = RoadEvalGetName(m->Eval);
    return name ? name : ChangeRouteWho;
}

// The path under the point and the point's coordinate on it; false when there is none.
bool pathAt(tEnvWindMarker *m, int *pathId, double *s)
{
    tRoadInst *road = Env.Road;
    const int route = DrivMan.Route.ObjId;
    if (route >= 0) {
        const tRoadRouteEvalIn in{m->sRoute, 0, m->Pos[0], m->Pos[1], m->Pos[2]};
        tRoadRouteEvalExtRes res;
        if (RoadRouteEvalExt(m->Eval, nullptr, 2, &in, &res) != 0 || !res.Path) return false;
        m->sRoute = res.s;
        *pathId = res.Path->objId;
        *s = RU_Route2DynPath_Get_sPath_noP(route, res.s);
        return *s >= 0;
    }
    const tRoadGeoEvalIn gin{m->Pos[0], m->Pos[1], m->Pos[2], 0, 0};
    tRoadGeoEvalExtRes g;
    if (RoadGeoEvalExt(m->Eval, nullptr, &gin, &g) != 0 || g.onJunction) return false;
    const int lanePath = g.LaneObjId >= 0 ? RoadLaneGetLanePathObjId(road, g.LaneObjId) : -1;
    if (lanePath < 0) return false;
    const tRoadPathGeoEvalIn pin{0, 0, m->Pos[0], m->Pos[1], m->Pos[2], lanePath, -1};
    tRoadPathGeoEvalRes p;
    if (RoadPathGeoEval(m->Eval, nullptr, 2, &pin, &p) != 0 || !p.onRoad) return false;
    *pathId = lanePath;
    *s = p.s;
    m->sRoute = -1;
    return true;
}

bool roadHasWindMarkers(tRoadInst *road)
{
    // The table's walk skips its empty pages: ids may reach far past the objects.
    int id = 0;
    for (const tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++)
        if (e->Type == ROAD_OT_MARKER_ENVWIND) return true;
    return false;
}

} // namespace

int Env_New_RoadWindMarker(tEnvWindMarker *m, const char *entity)
{
    char name[96];
    std::snprintf(name, sizeof name, "Environment Wind Marker for %s", entity);
    m->Eval = RoadNewRoadEval(Env.Road, 0, 0x200, name);
    if (!m->Eval) {
        LogErrF(EC_Init, "%s: failed to get road handle", name);
        return -1;
    }
    if (Env.StartRouteObjId >= 0 && RoadEvalSetRouteByObjId(m->Eval, Env.StartRouteObjId, 0) < 0) {
        LogErrF(EC_Init, "%s: failed to select route with ObjId %d", name, Env.StartRouteObjId);
        return -1;
    }
    m->Active = roadHasWindMarkers(Env.Road);
    const tRouteChangeObserver observer{m, env_RoadWindMarker_ChangeRoute};
    return DrivMan_RouteChangeObserver_New(&observer) < 0 ? -1 : 0;
}

void Env_Calc_RoadWindMarker(tEnvWindMarker *m)
{
    if (!m->Eval || !Env.Road || !m->Active) return;
    int path = -1;
    double s = 0;
    if (!pathAt(m, &path, &s)) {
        // Nothing tells where the point is: the last wind found is the best guess.
        if (!m->Warned)
            LogWarnF(EC_Sim, "%s: no road path found at (%g, %g, %g); the last marker wind stays",
                     nameOf(m), m->Pos[0], m->Pos[1], m->Pos[2]);
        m->Warned = 1;
        return;
    }
    // On a path the markers either set a wind at s or none.
    double w[3] = {0, 0, 0};
    if (RoadPathGetWind(Env.Road, path, s, w) != 0) w[0] = 0;
    m->Wind[0] = w[0] * std::cos(w[1]);
    m->Wind[1] = w[0] * std::sin(w[1]);
    m->Wind[2] = 0;
}

int env_RoadWindMarker_ChangeRoute(void *user, int routeObjId, const double *routePos)
{
    tEnvWindMarker *m = static_cast<tEnvWindMarker *>(user);
    if (!m) return -1;
    if (!m->Eval) return 0; // its test run is over: nothing to bind to the new route
    RoadResetRoadEval(m->Eval, Env.Road);
    if (routeObjId < 0) return 0;
    if (RoadEvalSetRouteByObjId(m->Eval, routeObjId, 0) < 0) {
        LogErrF(EC_Sim, "%s: failed to select route with ObjId %d", ChangeRouteWho, routeObjId);
        return -1;
    }
    m->sRoute = routePos ? routePos[0] : 0;
    return 0;
}

void env_RoadWindMarker_Delete(void)
{
    for (tEnvWindMarker &m : env.WindMarker) {
        RoadDeleteRoadEval(m.Eval);
        m.Eval = nullptr;
    }
}
