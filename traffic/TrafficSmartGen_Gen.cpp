// Smart traffic generator, generation in a stretch of road: the lane paths of the operating
// range handed to the traffic swarm generator, its sampled descriptions made into objects of the
// preparation list. Preparation side; allocates per request.
#include "traffic/TrafficSmartGen_Internal.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "road/traffic/TrafficSD.h"
#include "traffic/Traffic_Internal.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

int smartGen_FillRange(tSmartGenGlob *gen, int phase, double egoS, double egoVel)
{
    tTrafficSwarmOLR *olr = gen->olr;
    tCreationCfg *cfg = gen->swarmCreation;
    if (olr == nullptr || cfg == nullptr || cfg->sd == nullptr) return 0;
    const double rho = gen->densityPrep;
    if (!(rho > 1e-9 || std::abs(rho + 1) < 1e-9)) return 0;
    // Lane paths of both directions of each stretch; the records stay until the call returns.
    std::vector<tTrafficSDRouteIn> routes;
    std::vector<tTrafficSDLinkIn> links;
    std::vector<size_t> first;
    for (int i = 0; i < olr->n; i++) {
        const tGenLaneSection &g = olr->ls[i];
        const double lo = std::min(g.sBehind, g.sAhead), hi = std::max(g.sBehind, g.sAhead);
        if (hi - lo <= gen->fillLinkMinLength) continue;
        first.push_back(routes.size());
        for (const tGenBlock *b : {&g.lower, &g.upper})
            for (int k = 0; k < SGLanes_Max && b->lanes[k] >= 0; k++)
                routes.push_back({TrafficSD_Kind_LanePath, b->lanes[k], rho, gen->carRatio, 0, 0});
        // An sLink bound of 0 means unbounded to the link's start: the same stretch.
        links.push_back({g.linkObjId, lo, hi, static_cast<int>(routes.size() - first.back()), nullptr});
    }
    if (links.empty()) return 0;
    for (size_t i = 0; i < links.size(); i++) links[i].Route = routes.data() + first[i];
    tTrafficSDArea area{};
    area.nLink = static_cast<int>(links.size());
    area.Link = links.data();
    tTrafficSDEgo ego{};
    ego.RouteObjId = phase == 0 ? gen->egoRouteObjId : -1;
    ego.sRoute = phase == 0 ? egoS : -1;
    ego.ExtAhead = 0;
    ego.Vel = egoVel * 3.6;
    if (TrafficSD_Gen_Area(cfg->sd, &area, phase == 0 && gen->egoRouteObjId >= 0 ? &ego : nullptr) < 0) {
        std::free(area.Obj);
        if (simCore.LogFlags[SCLog_Traffic])
            Log("SmartTrf: Failed to distribute traffic objects on link %d, s=%.2f .. %.2f \n", links[0].LinkObjId,
                links[0].sStart, links[0].sEnd);
        return -1;
    }
    int made = 0;
    const int room = p_Traffic_Data_SmartGen_nPrepListMax() - p_Traffic_Data_SmartGen_nPrepList();
    int n = area.nObj;
    if (n >= room && !gen->listFullWarned) {
        gen->listFullWarned = 1;
        LogWarnF(static_cast<unsigned>(phase + 1),
                 "Smart Traffic Generator: Traffic object list full. Increase number of maximum internal traffic objects.");
    }
    n = std::min(n, room);
    for (int i = 0; i < n; i++) {
        tTrafficSDObjIn &d = area.Obj[i];
        d.Gap = -99999.0; // no departure distance: the objects drive at once
        tSmartGenNewObj o{};
        const int index = Traffic_Data.nObjManeuver + gen->nCreated;
        const int rc = trafficObj_New(SGKind_Swarm, cfg, gen->behavior, gen->road, phase, &d, index, -1, &o, 0, -99999.0);
        if (rc < 0 || p_Traffic_Data_SmartGen_AddToPrepList(o.pub, o.priv) < 0) {
            if (o.pub != nullptr) trafficObj_Delete(o.pub, o.priv, 0);
            std::free(o.pub);
            std::free(o.priv);
            if (rc == 0) break; // the list is full
            continue;
        }
        gen->nCreated++;
        made++;
    }
    std::free(area.Obj);
    return made;
}
