// The lights of the traffic-light controllers as the traffic and the sensors read them: a
// light's controller, the lights of all controllers with their programmes, those along a route
// at the stops they guard (through the path markers), and those on one link. Read at a test run's start; the lists are
// allocated for the caller. One thread per instance.
#include "road/objects/RoadControl.h"

#include "road/core/Road.h"
#include "road/core/RoadObject.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadPathMarker.h"
#include "road/objects/RoadSensorObject_Internal.h"

#include <cstdlib>

namespace {

const tRoadTrfLightPriv *lightOf(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Type == ROAD_OT_TRFLIGHT ? static_cast<const tRoadTrfLightPriv *>(e->Record) : nullptr;
}

// Appends one entry of a light of a controller at route s, the array grown to twice its room
// (cap, from 8) when full; false when memory runs out.
template <class L, class T>
bool append(L *list, int &cap, const tRoadCtrlTL *c, const tRoadTrfLightPriv *l, double sRoute)
{
    if (list->n >= cap) {
        const int n = cap > 0 ? 2 * cap : 8;
        void *a = roadMemRealloc(list->lights, n, sizeof(T));
        if (!a) return false;
        list->lights = static_cast<T *>(a);
        cap = n;
    }
    T &e = list->lights[list->n];
    e = T{};
    e.ctrlName = roadStrDup(c->name, "");
    e.startCondition = roadStrDup(c->startCondition, "");
    if (!e.ctrlName || !e.startCondition) {
        free(e.ctrlName), free(e.startCondition);
        return false;
    }
    e.ctrlObjId = c->objId;
    e.kind = l->kind;
    e.flag[0] = e.flag[1] = 1;
    e.initialPhase = c->initialPhase;
    e.sRoute = sRoute;
    e.x = l->h.xyz[0], e.y = l->h.xyz[1], e.z = l->h.xyz[2];
    if constexpr (sizeof(T) == sizeof(tRoadLinkTrfLightInfo)) e.dx = l->dir[0], e.dy = l->dir[1], e.dz = l->dir[2];
    for (int k = 0; k < ROAD_CTRL_nPHASES; k++) e.phase[k] = c->phase[k];
    list->n++;
    return true;
}

// Every light of a controller; false when memory runs out.
bool appendCtrl(tRoadTrfLightList *list, int &cap, const tRoadCtrlTL *c, double sRoute)
{
    for (int i = 0; i < c->capLights; i++)
        if (c->lights[i] && !append<tRoadTrfLightList, tRoadTrfLightInfo>(list, cap, c, c->lights[i], sRoute))
            return false;
    return true;
}

// The traffic-light stops met along a route: for each piece of its driving path the stops of
// kind 2 with a controller that the path markers put on the piece's path within its s range,
// each with its controller's lights at the stop's route s; false when memory runs out.
bool routeLights(tRoadInst *road, int routeObjId, tRoadTrfLightList *list, int &cap)
{
    const double Eps = 1e-9;
    const tRoadRoute *route = roadRouteOf(road, routeObjId);
    const tRoadDrvPath *dp = route ? route->drvPath : nullptr;
    for (int k = 0; dp && k < dp->count; k++) {
        const tRoadDrvPathElem &piece = dp->pieces[k];
        const tRoadPathPriv *path = piece.path ? roadPathPrivOfPub(piece.path) : nullptr;
        const auto *pm = path ? static_cast<const tRoadPM *>(path->pmList) : nullptr;
        for (int i = 0; pm && i < pm->count; i++) {
            const tRoadPMEntry &x = pm->entries[i];
            if (x.s < piece.sIn - Eps || x.s > piece.sOut + Eps) continue;
            const tRoadMarkerPriv *m = roadMarkerOf(roadGetObjEntry(road, x.markerObjId));
            if (!m || m->type != ROAD_OT_MARKER_DRVSTOP || !m->params) continue;
            const auto *p = static_cast<const tRoadMarkerStopParams *>(m->params);
            const tRoadCtrlTL *c = p->stopKind == 2 ? roadCtrlTLOf(road, p->ctrlObjId) : nullptr;
            if (c && !appendCtrl(list, cap, c, piece.sStartRoute + x.s - piece.sIn)) return false;
        }
    }
    return true;
}

template <class L> void freeList(L *list)
{
    for (int i = 0; list && i < list->n; i++) free(list->lights[i].ctrlName), free(list->lights[i].startCondition);
    if (list) free(list->lights), list->lights = nullptr, list->n = 0;
}

} // namespace

int RoadGetTrfLightCtrl(tRoadInst *road, int lightId)
{
    const tRoadTrfLightPriv *l = lightOf(road, lightId);
    return l ? l->ctrlId : -1;
}

int RoadGetAllTrfLights(tRoadInst *road, int routeObjId, tRoadTrfLightList *list)
{
    if (!road) return ROAD_ERR_ROAD;
    if (!list) return ROAD_ERR_ARGUMENT;
    RoadFreeTrfLightList(list);
    bool ok = true;
    int cap = 0;
    if (routeObjId >= 0) {
        if (RoadGetObjectType(road, routeObjId) != ROAD_OT_ROUTE) return -21;
        ok = routeLights(road, routeObjId, list, cap);
    } else {
        for (int i = 0; ok && i < road->TrfLightCtrlSlots.Cap; i++)
            if (const tRoadCtrlTL *c = road->TrfLightCtrlSlots.Slot[i]) ok = appendCtrl(list, cap, c, 0);
    }
    if (!ok) {
        RoadFreeTrfLightList(list);
        return ROAD_ERR_MEMORY;
    }
    return list->n;
}

int RoadGetAllLinkTrfLights(tRoadInst *road, int linkIdx, tRoadLinkTrfLightList *list)
{
    if (!road) return ROAD_ERR_ROAD;
    if (linkIdx < 0 || linkIdx >= road->LinkSlots.Cap || !road->LinkSlots.Slot[linkIdx] || !list) return -1;
    const tRoadLinkRec *link = road->LinkSlots.Slot[linkIdx];
    const tRoadRefLinePriv *line = roadRefLineGet(road, link->objId);
    if (!line || !line->itemLists) return 0;
    RoadFreeLinkTrfLightList(list);
    int cap = 0;
    const tRoadItemList &l = line->itemLists[4];
    for (int i = 0; i < l.nItems; i++) {
        const tRoadTrfLightPriv *light = lightOf(road, l.Item[i]->ObjId);
        const tRoadCtrlTL *c = light ? roadCtrlTLOf(road, light->ctrlId) : nullptr;
        if (c && !append<tRoadLinkTrfLightList, tRoadLinkTrfLightInfo>(list, cap, c, light, 0)) {
            RoadFreeLinkTrfLightList(list);
            return ROAD_ERR_MEMORY;
        }
    }
    return list->n;
}

void RoadFreeTrfLightList(tRoadTrfLightList *list)
{
    freeList(list);
}

void RoadFreeLinkTrfLightList(tRoadLinkTrfLightList *list)
{
    freeList(list);
}
