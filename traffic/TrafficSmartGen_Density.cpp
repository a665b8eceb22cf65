// Smart traffic generator, densities by road priority carried along the ego route: per passage
// of the route over a link the density and car ratio its lanes begin with, taken on from the
// passage before across lane sections and Direct junctions and begun afresh with the defaults
// after any other junction; and the mean values of a stretch for the generation there.
// Preparation side, with every operating-range recalculation; allocates the item list.
#include "traffic/TrafficSmartGen_Internal.h"

#include "road/core/RoadMemory.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/traffic/TrafficSD.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double STol = 1e-9; // positions closer than this are the same [m]

bool isDirectJunction(tRoadInst *road, int junc)
{
    tRoadJunction rec{};
    const bool direct = RoadGetJunction(road, junc, &rec) == 0 && rec.type == RJT_Direct;
    RoadFreeObjectContent(road, ROAD_OT_JUNCTION, &rec);
    return direct;
}

// The junction the route meets at the end of its passage over link in direction dir; -1 none.
int junctionAhead(tRoadInst *road, int link, int dir)
{
    tRoadLinkInfo li{};
    return RoadGetLinkInfo(road, link, &li) == 0 ? li.JuncId[dir > 0 ? 1 : 0] : -1;
}

// Whether the lane path `to` is the path `from` or follows it, directly or through one path
// between them (the path of a junction's lane).
bool continuesInto(tRoadInst *road, int from, int to)
{
    if (from == to) return true;
    const tRoadPath *p = RoadGetRoadPathByObjId(road, from);
    for (int i = 0; p != nullptr && i < p->outList.count; i++) {
        const tRoadPath *q = p->outList.entries[i].path;
        if (q == nullptr) continue;
        if (q->objId == to) return true;
        for (int k = 0; k < q->outList.count; k++)
            if (q->outList.entries[k].path != nullptr && q->outList.entries[k].path->objId == to) return true;
    }
    return false;
}

int laneCount(const int lanes[SGLanes_Max])
{
    int n = 0;
    while (n < SGLanes_Max && lanes[n] >= 0) n++;
    return n;
}

// Asks the area density of link between s0 and s1 (either order) for the lanes seeded with rho and
// ratio; per lane its path at the end, density and car ratio there and means over the area
// (n of them). 0, -1 when the query fails.
struct AreaLane {
    int first, last;
    double rhoLast, ratioLast, rhoMean, ratioMean;
};
int areaQuery(tRoadInst *road, int link, double s0, double s1, int nLanes, const int *lanes, const double *rho,
              const double *ratio, AreaLane out[SGLanes_Max], int *n)
{
    *n = 0;
    tTrafficSDAreaPath paths[SGLanes_Max];
    int m = 0;
    for (int k = 0; k < nLanes && m < SGLanes_Max; k++)
        if (lanes[k] >= 0) paths[m++] = {lanes[k], rho[k], ratio[k]};
    if (m == 0) return 0;
    tTrafficSDAreaDens req{link, std::min(s0, s1), std::max(s0, s1), m, paths, 0, nullptr};
    if (TrafficSD_Get_AreaDensity(road, &req) < 0) return -1;
    for (int r = 0; r < req.nRes && *n < SGLanes_Max; r++) {
        const tTrafficSDLaneDens &d = req.Res[r];
        out[(*n)++] = {d.PathObjId, d.PathObjIdLast, d.rhoLast, d.ratioCarLast, d.rhoMean, d.ratioCarMean};
    }
    std::free(req.Res);
    return 0;
}

// The values of the lanes `lanes` from those of the lanes before them (end paths prev): the lane
// that is or continues into it, else the defaults.
void carryOver(tRoadInst *road, const AreaLane *prev, int nPrev, int nLanes, const int *lanes, double rhoDef,
               double ratioDef, double *rho, double *ratio)
{
    for (int k = 0; k < nLanes; k++) {
        rho[k] = rhoDef;
        ratio[k] = ratioDef;
        for (int i = 0; i < nPrev; i++)
            if (continuesInto(road, prev[i].last, lanes[k])) {
                rho[k] = prev[i].rhoLast;
                ratio[k] = prev[i].ratioLast;
                break;
            }
    }
}

bool grow(tGenRouteDensList *list)
{
    if (list->n < list->cap) return true;
    const int cap = list->cap > 0 ? 2 * list->cap : 10;
    auto *items = static_cast<tGenRouteDens *>(std::realloc(list->items, sizeof(tGenRouteDens) * size_t(cap)));
    if (items == nullptr) return false;
    list->items = items;
    list->cap = cap;
    return true;
}

} // namespace

int calc_DensityAlongRoute(tRoadInst *road, const tTrafficSwarmOLR *olr, int linkObjId, double rho, double ratio,
                           tGenRouteDensList *list)
{
    list->n = 0;
    int i = 0;
    for (int k = 0; k < olr->nRoute; k++)
        if (olr->ls[k].linkObjId == linkObjId) {
            i = k;
            break;
        }
    int rc = 0;
    while (i < olr->nRoute) {
        // one passage: the sections of one route pass over the link
        int j = i;
        while (j + 1 < olr->nRoute && olr->ls[j + 1].iPass == olr->ls[i].iPass) j++;
        const tGenLaneSection &a = olr->ls[i], &b = olr->ls[j];
        tGenRouteDens it{};
        it.linkObjId = a.linkObjId;
        it.lsObjId = a.lsObjId;
        it.dir = a.dir > 0 ? 1 : -1;
        it.s = a.sBehind;
        it.sEnd = b.sAhead;
        const int *lanes = it.dir > 0 ? a.lower.lanes : a.upper.lanes;
        std::fill(std::begin(it.lanes), std::end(it.lanes), -1);
        std::copy(lanes, lanes + laneCount(lanes), it.lanes);
        const int nLanes = laneCount(it.lanes);
        std::fill(it.rho, it.rho + SGLanes_Max, rho);
        std::fill(it.ratioCar, it.ratioCar + SGLanes_Max, ratio);
        if (list->n > 0) {
            // The traffic of the passage before drives on into this one over a lane section's
            // border or a Direct junction; a junction of another kind mixes the traffic of its
            // arms, and the lanes begin with the defaults.
            const tGenRouteDens &p = list->items[list->n - 1];
            const int junc = p.linkObjId == it.linkObjId ? -1 : junctionAhead(road, p.linkObjId, p.dir);
            if (p.linkObjId == it.linkObjId || (junc >= 0 && isDirectJunction(road, junc))) {
                AreaLane end[SGLanes_Max];
                int nEnd = 0;
                if (areaQuery(road, p.linkObjId, p.s, p.sEnd, laneCount(p.lanes), p.lanes, p.rho, p.ratioCar, end,
                              &nEnd) < 0)
                    rc = -1;
                carryOver(road, end, nEnd, nLanes, it.lanes, rho, ratio, it.rho, it.ratioCar);
            }
        }
        if (!grow(list)) {
            std::free(list->items);
            *list = {};
            return -1;
        }
        it.used = 1;
        list->items[list->n++] = it;
        i = j + 1;
    }
    return rc;
}

int getDensityInRange(tRoadInst *road, const tGenRouteDensList *list, int linkObjId, int dir, double sStart,
                      double sEnd, double rho, double ratio, int nLanes, const int *lanes, double *rhoOut,
                      double *ratioOut)
{
    nLanes = std::clamp(nLanes, 0, static_cast<int>(SGLanes_Max));
    std::fill(rhoOut, rhoOut + nLanes, rho);
    std::fill(ratioOut, ratioOut + nLanes, ratio);
    dir = dir > 0 ? 1 : -1;
    const double from = dir > 0 ? std::min(sStart, sEnd) : std::max(sStart, sEnd);
    // the item whose stretch holds the range's start in the direction of travel
    const tGenRouteDens *it = nullptr;
    for (int k = 0; list != nullptr && k < list->n && it == nullptr; k++) {
        const tGenRouteDens &c = list->items[k];
        if (c.used && c.linkObjId == linkObjId && c.dir == dir && dir * (from - c.s) > -STol &&
            dir * (c.sEnd - from) > -STol)
            it = &c;
    }
    double seedRho[SGLanes_Max], seedRatio[SGLanes_Max];
    std::fill(seedRho, seedRho + nLanes, rho);
    std::fill(seedRatio, seedRatio + nLanes, ratio);
    if (it != nullptr) {
        AreaLane start[SGLanes_Max];
        int nStart = 0;
        if (std::fabs(it->s - from) < STol) {
            for (int k = 0; k < laneCount(it->lanes); k++)
                start[nStart++] = {it->lanes[k], it->lanes[k], it->rho[k], it->ratioCar[k], it->rho[k], it->ratioCar[k]};
        } else if (areaQuery(road, linkObjId, it->s, from, laneCount(it->lanes), it->lanes, it->rho, it->ratioCar,
                             start, &nStart) < 0) {
            return -1;
        }
        carryOver(road, start, nStart, nLanes, lanes, rho, ratio, seedRho, seedRatio);
    }
    AreaLane res[SGLanes_Max];
    int nRes = 0;
    if (areaQuery(road, linkObjId, sStart, sEnd, nLanes, lanes, seedRho, seedRatio, res, &nRes) < 0) return -1;
    for (int k = 0; k < nLanes; k++)
        for (int r = 0; r < nRes; r++)
            if (res[r].first == lanes[k]) {
                rhoOut[k] = res[r].rhoMean;
                ratioOut[k] = res[r].ratioMean;
                break;
            }
    return 0;
}

void Delete_RouteDensList(tGenRouteDensList *list)
{
    std::free(list->items);
    *list = {};
}

const tGenRouteDensList *smartGen_RangeDensities(tSmartGenGlob *gen, tTrafficSwarmOLR *olr)
{
    const tCreationCfg *cfg = gen->swarmCreation;
    if (cfg == nullptr || cfg->roadDensMode != 2 || olr == nullptr) return nullptr;
    const double rho = gen->densityPrep, ratio = gen->carRatio;
    // The first passage and those after a mixing junction begin with the defaults: a density
    // changed since the range was made needs them carried anew.
    if (!olr->densSet || olr->densRho != rho || olr->densRatio != ratio) {
        calc_DensityAlongRoute(gen->road, olr, -1, rho, ratio, &olr->dens);
        olr->densSet = 1;
        olr->densRho = rho;
        olr->densRatio = ratio;
    }
    return &olr->dens;
}
