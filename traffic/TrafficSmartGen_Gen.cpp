// Smart traffic generator, generation in a stretch of road: the lane paths of the operating
// range handed to the traffic swarm generator, its sampled descriptions made into objects of the
// preparation list. Preparation side; allocates per request.
#include "traffic/TrafficSmartGen_Internal.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "road/traffic/TrafficSD.h"
#include "traffic/Traffic_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// A stretch of a lane section of the range to fill.
struct Stretch {
    const tGenLaneSection *g;
    double lo, hi; // link s [m]
    int lane;      // the one lane path to fill, -1 all lanes of both directions
};

// Fills the stretches (of the range olr) with swarm objects; the number made, -1 when the swarm
// generator failed.
int fill(tSmartGenGlob *gen, tTrafficSwarmOLR *olr, int phase, const std::vector<Stretch> &todo, double egoS,
         double egoVel)
{
    tCreationCfg *cfg = gen->swarmCreation;
    if (cfg == nullptr || cfg->sd == nullptr) return 0;
    const double rho = gen->densityPrep;
    if (!(rho > 1e-9 || std::abs(rho + 1) < 1e-9)) return 0;
    // Lane paths of both directions of each stretch; the records stay until the call returns.
    std::vector<tTrafficSDRouteIn> routes;
    std::vector<tTrafficSDLinkIn> links;
    std::vector<size_t> first;
    // With road priorities propagated each lane takes the density and car ratio the road gives
    // it or carries along the ego route into it (kept with the range), and the swarm generator
    // takes them as given.
    const tGenRouteDensList *along = smartGen_RangeDensities(gen, olr);
    const bool propagated = along != nullptr;
    for (const Stretch &st : todo) {
        if (st.hi - st.lo <= gen->fillLinkMinLength) continue;
        first.push_back(routes.size());
        for (const tGenBlock *b : {&st.g->lower, &st.g->upper}) {
            double laneRho[SGLanes_Max], laneRatio[SGLanes_Max];
            int n = 0;
            while (n < SGLanes_Max && b->lanes[n] >= 0) n++;
            std::fill(laneRho, laneRho + n, rho);
            std::fill(laneRatio, laneRatio + n, gen->carRatio);
            if (propagated)
                getDensityInRange(gen->road, along, st.g->linkObjId, b == &st.g->lower ? 1 : -1, st.lo, st.hi, rho,
                                  gen->carRatio, n, b->lanes, laneRho, laneRatio);
            for (int k = 0; k < n; k++)
                if (st.lane < 0 || st.lane == b->lanes[k])
                    routes.push_back({TrafficSD_Kind_LanePath, b->lanes[k], laneRho[k], laneRatio[k], 0, 0});
        }
        // An sLink bound of 0 means unbounded to the link's start: the same stretch.
        links.push_back({st.g->linkObjId, st.lo, st.hi, static_cast<int>(routes.size() - first.back()), nullptr});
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
    if (propagated) TrafficSD_Set_RoadDensMode(cfg->sd, 0);
    const int rcArea = smartGen_GenArea(gen, cfg, phase, &area, phase == 0 && gen->egoRouteObjId >= 0 ? &ego : nullptr);
    if (propagated) TrafficSD_Set_RoadDensMode(cfg->sd, 2);
    if (rcArea < 0) {
        std::free(area.Obj);
        if (simCore.LogFlags[SCLog_Traffic])
            Log("SmartTrf: Failed to distribute traffic objects on link %d, s=%.2f .. %.2f \n", links[0].LinkObjId,
                links[0].sStart, links[0].sEnd);
        return -1;
    }
    // The descriptions wait; made into objects at once at the start, else when applied.
    tTrafficSDObjIn *all = static_cast<tTrafficSDObjIn *>(
        std::realloc(gen->descs, sizeof(tTrafficSDObjIn) * static_cast<size_t>(gen->nDescs + area.nObj + 1)));
    if (all == nullptr) {
        std::free(area.Obj);
        LogErrF(static_cast<unsigned>(phase + 1), "Smart Traffic Generator: Failed to allocate memory");
        return -1;
    }
    gen->descs = all;
    for (int i = 0; i < area.nObj; i++) {
        area.Obj[i].Gap = -99999.0; // no departure distance: the objects drive at once
        gen->descs[gen->nDescs++] = area.Obj[i];
    }
    std::free(area.Obj);
    return phase == 0 ? smartGen_MakeObjects(gen, phase) : area.nObj;
}

// A stretch [lo, hi] of section g keeps `space` clear at an end where a border source sits:
// its waiting objects stand there.
void keepSourceSpace(const tGenLaneSection &g, double space, double *lo, double *hi)
{
    if (g.lower.active && std::abs(g.lower.s - *lo) < 1e-6) *lo += space;
    if (g.upper.active && std::abs(g.upper.s - *hi) < 1e-6) *hi -= space;
}

} // namespace

int smartGen_MakeObjects(tSmartGenGlob *gen, int phase)
{
    tCreationCfg *cfg = gen->swarmCreation;
    int made = 0;
    const int room = p_Traffic_Data_SmartGen_nPrepListMax() - p_Traffic_Data_SmartGen_nPrepList();
    int n = gen->nDescs;
    if (n > 0 && n >= room && !gen->listFullWarned) {
        gen->listFullWarned = 1;
        LogWarnF(static_cast<unsigned>(phase + 1),
                 "Smart Traffic Generator: Traffic object list full. Increase number of maximum internal traffic objects.");
    }
    n = std::min(n, room);
    for (int i = 0; i < n && cfg != nullptr; i++) {
        tSmartGenNewObj o{};
        const int index = Traffic_Data.nObjManeuver + gen->nCreated;
        const int rc = smartGen_NewObj(gen, SGKind_Swarm, cfg, phase, &gen->descs[i], index, -1, &o, 0, -99999.0);
        if (rc == -2) break; // the list is full
        if (rc < 0) continue;
        gen->nCreated++;
        made++;
    }
    gen->nDescs = 0;
    return made;
}

int smartGen_FillRange(tSmartGenGlob *gen, int phase, double egoS, double egoVel)
{
    std::vector<Stretch> todo;
    for (int i = 0; gen->olr != nullptr && i < gen->olr->n; i++) {
        const tGenLaneSection &g = gen->olr->ls[i];
        double lo = std::min(g.sBehind, g.sAhead), hi = std::max(g.sBehind, g.sAhead);
        keepSourceSpace(g, gen->fillLinkSourceSpace, &lo, &hi);
        todo.push_back({&g, lo, hi, -1});
    }
    return fill(gen, gen->olr, phase, todo, egoS, egoVel);
}

int smartGen_FillNewStretches(tSmartGenGlob *gen, int phase)
{
    std::vector<Stretch> todo;
    const tTrafficSwarmOLR *now = gen->olr;
    tTrafficSwarmOLR *next = gen->olrNew;
    for (int i = 0; i < next->n; i++) {
        const tGenLaneSection &g = next->ls[i];
        double lo = std::min(g.sBehind, g.sAhead), hi = std::max(g.sBehind, g.sAhead);
        keepSourceSpace(g, gen->fillLinkSourceSpace, &lo, &hi);
        // What the current range covers of the same section is filled already.
        double olo = hi, ohi = hi;
        for (int k = 0; k < now->n; k++)
            if (now->ls[k].lsObjId == g.lsObjId) {
                olo = std::min(now->ls[k].sBehind, now->ls[k].sAhead);
                ohi = std::max(now->ls[k].sBehind, now->ls[k].sAhead);
            }
        if (olo >= hi || ohi <= lo) {
            todo.push_back({&g, lo, hi, -1});
            continue;
        }
        if (olo > lo) todo.push_back({&g, lo, olo, -1});
        if (ohi < hi) todo.push_back({&g, ohi, hi, -1});
    }
    return fill(gen, next, phase, todo, -1, 0);
}
