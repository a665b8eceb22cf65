// Smart traffic generator, the range as the ego moves: tracking of the ego along its route, the
// request of a range update or of a new range after a route change, and on the simulation
// thread the application of the result (the new range, its distances, the swarm objects left
// outside removed). Simulation thread; allocates nothing.
#include "traffic/TrafficSmartGen.h"
#include "traffic/TrafficSmartGen_Internal.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadRoute.h"
#include "vehicle/records/DriverRecords.h"
#include "traffic/Traffic_Internal.h"
#include "traffic/TrafficUtil_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// What the route-change observer was told last.
struct {
    int changed;      // a change is waiting for the next step
    int routeObjId;   // the new route
    double pos[2];    // the ego's s and t on it [m]
} RouteChange;

int detectRouteChange(void *, int routeObjId, const double *pos)
{
    RouteChange.changed = 1;
    RouteChange.routeObjId = routeObjId;
    RouteChange.pos[0] = pos != nullptr ? pos[0] : 0;
    RouteChange.pos[1] = pos != nullptr ? pos[1] : 0;
    return 0;
}

bool listed(const int *lanes, int path)
{
    for (int k = 0; k < SGLanes_Max && lanes[k] >= 0; k++)
        if (lanes[k] == path) return true;
    return false;
}

// Moves the objects of the preparation list for which out(pair) holds into the bin list, their
// visible slots freed first: nothing may point to a record that will be freed.
template <class Out> void removeWhere(tSmartGenGlob *gen, Out out)
{
    tTrafficData &d = Traffic_Data;
    int k = 0;
    for (int i = 0; i < d.nPrep; i++) {
        const tTrfObjPair q = d.PrepList[i];
        if (gen->nBin < gen->nObjsMax && out(q)) {
            const int slot = q.Pub->TrfId;
            if (slot >= d.nObjManeuver && slot < d.nObjMax && d.PublicList[slot].Pub == q.Pub) p_ResetObjListCov(slot);
            gen->binList[gen->nBin++] = q;
            continue;
        }
        d.PrepList[k++] = q;
    }
    for (int i = k; i < d.nPrep; i++) d.PrepList[i] = {};
    d.nPrep = k;
    while (d.nObj > d.nObjManeuver && d.PublicList[d.nObj - 1].Pub == nullptr) d.nObj--;
}

// Removes the swarm objects outside the range from the preparation list into the bin list, and
// with DisableUserSrcObj the user-source objects that left it: an object the range has held is
// marked, and once outside again (no longer waiting at its source) it goes. One that never was
// inside stays (it may still be on its way into the range).
void removeOutside(tSmartGenGlob *gen)
{
    removeWhere(gen, [gen](const tTrfObjPair &q) {
        const int kind = q.Pub->OriginMark;
        // A swarm object waiting at a border goes with its slot (the border moved or went).
        if (kind == SGKind_Swarm && IsWaitingSrcObj(q.Priv)) return smartGen_BorderSlotOf(gen, q.Pub->ObjId) < 0;
        if (kind == SGKind_Swarm) {
            // Inside again it belongs to no sink; outside it stays while the sink it is parked in
            // stays (its border where it was), else it goes.
            if (smartGen_ObjInRange(gen, q.Pub, q.Priv)) {
                smartGen_BorderSinkRelease(gen, q.Pub);
                return false;
            }
            return smartGen_BorderSinkOf(gen, q.Pub) < 0;
        }
        if (kind != SGKind_Source || !gen->considerKind[SGKind_Source]) return false;
        if (smartGen_ObjInRange(gen, q.Pub, q.Priv)) {
            q.Priv->BeenInOLR = 1;
            return false;
        }
        if (!q.Priv->BeenInOLR || IsWaitingSrcObj(q.Priv)) return false;
        if (trfUtil::logOn()) Log("%.3fs Traffic Object %s: removed because outside of OLR\n", SimCore.Time, q.Pub->Name);
        return true;
    });
}

bool isDisabled(const tSmartGenGlob *gen, const tTrafficObj *pub)
{
    for (int i = 0; i < gen->nDisabled; i++)
        if (gen->disabledList[i].Pub == pub) return true;
    return false;
}

void queueDisabled(tSmartGenGlob *gen, tTrafficObj *pub, tTrafficObjPriv *priv)
{
    if (gen == nullptr || gen->disabledList == nullptr || pub == nullptr || priv == nullptr) return;
    if (isDisabled(gen, pub) || gen->nDisabled >= gen->nObjsMax) return;
    gen->disabledList[gen->nDisabled++] = {pub, priv};
    smartGen_BorderSinkRelease(gen, pub);
    // Still waiting at its source, it frees the source's lane for the next one.
    if (IsWaitingSrcObj(priv)) smartGen_SourceDropWaiting(gen, pub->ObjId);
    priv->Deactivated = 1; // the covering range hands it no slot again
    tTrafficData &d = Traffic_Data;
    const int slot = pub->TrfId;
    if (slot >= d.nObjManeuver && slot < d.nObjMax && d.PublicList[slot].Pub == pub) p_ResetObjListCov(slot);
    while (d.nObj > d.nObjManeuver && d.PublicList[d.nObj - 1].Pub == nullptr) d.nObj--;
}

} // namespace

int smartGen_ObjInRange(const tSmartGenGlob *gen, const tTrafficObj *pub, const tTrafficObjPriv *priv)
{
    // Junctions of the range are not listed: an object on one is kept until it leaves it.
    if (pub->onJunction) return 1;
    if (pub->LinkObjId < 0 || priv->Routing.nDynPath < 1 || gen->olr == nullptr) return 0;
    const int path = priv->Routing.DynPathObjId[0];
    const tTrafficSwarmOLR *olr = gen->olr;
    for (int i = 0; i < olr->n; i++) {
        const tGenLaneSection &g = olr->ls[i];
        if (g.linkObjId != pub->LinkObjId) continue;
        const bool along = listed(g.lower.lanes, path);
        if (!along && !listed(g.upper.lanes, path)) continue;
        // A lane path runs with its direction: along the reference line its s is the link s.
        const double s = along ? pub->sRoad : RoadGetLinkLength(Env.Road, g.linkObjId) - pub->sRoad;
        if (findLaneSection(olr, g.lsObjId, s) == 0) return 1;
    }
    return 0;
}

void trafficObj_QueueDisabledObject(tTrafficObj *pub, tTrafficObjPriv *priv)
{
    queueDisabled(Traffic_SmartGen_Get(), pub, priv);
}

void smartGen_RemoveDisabled(tSmartGenGlob *gen, int idle)
{
    if (gen->disabledList == nullptr) return;
    // The deactivation and the sinks queue the objects (once each, the list holds every object).
    if (!idle || gen->nDisabled == 0) return;
    removeWhere(gen, [gen](const tTrfObjPair &q) { return isDisabled(gen, q.Pub); });
    std::memset(gen->disabledList, 0, sizeof(tTrfObjPair) * static_cast<size_t>(gen->nDisabled));
    gen->nDisabled = 0;
    p_UpdateTrafficList();
}

int smartGen_ObserveRouteChange(void)
{
    RouteChange = {};
    const tRouteChangeObserver obs{nullptr, detectRouteChange};
    if (DrivMan_RouteChangeObserver_New(&obs) < 0) {
        LogErrF(EC_Init, "Smart Traffic Generator (Traffic Swarm): Failed to create observer for ego route change");
        return -1;
    }
    return 0;
}

int smartGen_PrepTask(tSmartGenGlob *gen, int task)
{
    if (task == SGTask_GenObj) smartGen_PrepGenObj(gen);
    // The borders' empty lanes go to the filling task; without any it has nothing to do.
    if (task == SGTask_FillEmptySrc) return smartGen_BorderPrep(gen) > 0 ? 0 : 1;
    // Clearing runs here, at once: the density fell to zero.
    if (task == SGTask_ClearSrc && gen->clearSwarm) {
        smartGen_ClearBorders(gen);
        gen->clearSwarm = 0;
    }
    // A range task fills its new stretches with the lights and the test run's objects as they
    // are now (the task reads the copies while it runs).
    if (task == SGTask_UpdOLR || task == SGTask_RouteChange) smartGen_InputsCopy(gen);
    if (task != SGTask_RouteChange) return 0;
    // The new range is built on the new route at the reported position; without a valid route
    // or position there the change cannot start (it would work on the old route's data).
    const double len = RoadRouteObjGetLength(gen->road, gen->prepRoute);
    if (RoadRouteIsValid(gen->road, gen->prepRoute) != 1 || len <= 0 || gen->prepS < -1e-9 || gen->prepS > len + 1e-9) {
        LogErrF(EC_Sim, "Smart Traffic Generator (Traffic Swarm): Error during route change");
        return -1;
    }
    // The tracking follows the new route from the reported position once the new range is there.
    smartGen_EgoTrackRoute(gen, Env.Road, gen->prepRoute, gen->prepS);
    return 0;
}

void smartGen_TrackEgo(tSmartGenGlob *gen, double sRoute, double v)
{
    if (gen->olr == nullptr) return;
    double aheadMin, aheadMax, behindMin, behindMax;
    getOLRPreviewDistance(gen, v, &aheadMin, &aheadMax, &behindMin, &behindMax);
    // A lap of a closed route left the chain behind: the range is built anew where the ego is,
    // as after a route change onto the same route.
    if (gen->track.lapRebuild && !RouteChange.changed) {
        RouteChange.changed = 1;
        RouteChange.routeObjId = gen->egoRouteObjId;
        RouteChange.pos[0] = sRoute;
        RouteChange.pos[1] = 0;
    }
    gen->track.lapRebuild = 0;
    if (RouteChange.changed) {
        // The route change discards every other pending task and builds the range anew.
        RouteChange.changed = 0;
        gen->olrRequested = 1;
        gen->prepRoute = RouteChange.routeObjId;
        gen->prepS = RouteChange.pos[0];
        gen->prepV = v;
        gen->prepAheadMax = aheadMax;
        gen->prepBehindMin = behindMin;
        gen->prepAheadMin = aheadMin;
        gen->prepBehindMax = behindMax;
        smartGen_QueueTask(gen, SGTask_RouteChange);
        return;
    }
    if (gen->olrRequested) return;
    if ((aheadMin > gen->coveredAhead && !gen->olr->endAhead) || gen->coveredBehind > behindMax) {
        gen->olrRequested = 1;
        gen->prepRoute = gen->egoRouteObjId;
        gen->prepS = sRoute;
        gen->prepV = v;
        gen->prepAheadMax = aheadMax;
        gen->prepBehindMin = behindMin;
        gen->prepAheadMin = aheadMin;
        gen->prepBehindMax = behindMax;
        smartGen_QueueTask(gen, SGTask_UpdOLR);
    }
}

void smartGen_ApplyTask(tSmartGenGlob *gen, int task)
{
    const bool range = task == SGTask_UpdOLR || task == SGTask_RouteChange;
    if (range && gen->olrNew != nullptr && gen->olrNew->n > 0) {
        gen->egoRouteObjId = gen->prepRoute;
        std::swap(gen->olr, gen->olrNew);
        Delete_TrafficSwarm_OLR(gen->olrNew);
        // The ego in the new chain, where the tracking saw it last; after a route change the
        // tracking finds it at its next cycle.
        tSmartGenEgoTrack &tr = gen->track;
        double sLink = 0;
        const int iEl = tr.fresh ? -1 : smartGen_EgoElement(gen->olr, &tr, gen->olr->iEgo, &sLink);
        if (iEl >= 0) {
            tr.iEl = iEl;
            tr.sLink = sLink;
            smartGen_Covered(gen->olr, iEl, sLink, &gen->coveredAhead, &gen->coveredBehind);
        } else {
            const double moved = gen->lastS - gen->prepS;
            tr.iEl = gen->olr->iEgo;
            gen->coveredAhead = gen->olr->coveredAhead - moved;
            gen->coveredBehind = gen->olr->coveredBehind + moved;
        }
        smartGen_MakeObjects(gen, 1);
        smartGen_BorderSync(gen);
        smartGen_BorderSinkSync(gen);
        removeOutside(gen);
        smartGen_SrcSinkInRange(gen, 3);
        // Traffic enters at the new borders.
        if (gen->densityPrep > 1e-9 || std::abs(gen->densityPrep + 1) < 1e-9) smartGen_QueueTask(gen, SGTask_FillEmptySrc);
    }
    if (task == SGTask_FillEmptySrc) smartGen_MakeBorderObjs(gen);
    if (task == SGTask_GenObj) smartGen_MakeSourceObjs(gen, SimCore.Time);
    if (range) gen->olrRequested = 0;
    gen->nDescs = 0; // a failed update's descriptions go
    p_UpdateTrafficList();
}
