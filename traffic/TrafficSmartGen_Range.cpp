// Smart traffic generator, the range as the ego moves: tracking of the ego along its route, the
// request of a range update, and on the simulation thread the application of an update's
// result (the new range, its distances, the swarm objects left outside removed). Simulation
// thread; allocates nothing.
#include "traffic/TrafficSmartGen_Internal.h"

#include "driver/env/Environment.h"
#include "road/network/RoadLink.h"
#include "traffic/Traffic_Internal.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

bool listed(const int *lanes, int path)
{
    for (int k = 0; k < SGLanes_Max && lanes[k] >= 0; k++)
        if (lanes[k] == path) return true;
    return false;
}

// Removes the swarm objects outside the range from the preparation list into the bin list.
void removeOutside(tSmartGenGlob *gen)
{
    tTrafficData &d = Traffic_Data;
    int k = 0;
    for (int i = 0; i < d.nPrep; i++) {
        const tTrfObjPair q = d.PrepList[i];
        if (q.Pub->OriginMark == SGKind_Swarm && gen->nBin < gen->nObjsMax && !smartGen_ObjInRange(gen, q.Pub, q.Priv)) {
            gen->binList[gen->nBin++] = q;
            continue;
        }
        d.PrepList[k++] = q;
    }
    for (int i = k; i < d.nPrep; i++) d.PrepList[i] = {};
    d.nPrep = k;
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

void smartGen_TrackEgo(tSmartGenGlob *gen, double sRoute, double v)
{
    const double ds = sRoute - gen->lastS;
    gen->lastS = sRoute;
    gen->coveredAhead -= ds;
    gen->coveredBehind += ds;
    if (gen->olrRequested || gen->olr == nullptr) return;
    double aheadMin, aheadMax, behindMin, behindMax;
    getOLRPreviewDistance(gen, v, &aheadMin, &aheadMax, &behindMin, &behindMax);
    if ((aheadMin > gen->coveredAhead && !gen->olr->endAhead) || gen->coveredBehind > behindMax) {
        gen->olrRequested = 1;
        gen->prepS = sRoute;
        gen->prepV = v;
        gen->prepAheadMax = aheadMax;
        gen->prepBehindMin = behindMin;
        smartGen_QueueTask(gen, SGTask_UpdOLR);
    }
}

void smartGen_ApplyTask(tSmartGenGlob *gen, int task)
{
    if (task == SGTask_UpdOLR && gen->olrNew != nullptr && gen->olrNew->n > 0) {
        std::swap(gen->olr, gen->olrNew);
        Delete_TrafficSwarm_OLR(gen->olrNew);
        const double moved = gen->lastS - gen->prepS;
        gen->coveredAhead = gen->olr->coveredAhead - moved;
        gen->coveredBehind = gen->olr->coveredBehind + moved;
        removeOutside(gen);
    }
    if (task == SGTask_UpdOLR) gen->olrRequested = 0;
    p_UpdateTrafficList();
}
