// Smart traffic generator, operating range: how far the range reaches ahead of and behind the
// ego for its speed, and the lane sections it covers along the ego route with its borders and
// sources. Preparation side (worker over the road copy) or simulation thread at the start; the
// build allocates, the preview distances and the inside test do not.
#include "traffic/TrafficSmartGen_Internal.h"

#include "core/rt/Log.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadRoute.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

void getOLRPreviewDistance(const tSmartGenGlob *gen, double v, double *aheadMin, double *aheadMax,
                           double *behindMin, double *behindMax)
{
    const double *p = gen->preview;
    if (gen->olrMode == SGOLR_Time) {
        // The time preview takes the speed in km/h; the distance preview is its floor.
        const double kmh = 3.6 * v;
        *aheadMin = *behindMin = std::max(p[0] * kmh, p[1]);
        *aheadMax = *behindMax = std::max(p[0] * kmh * p[2], p[1] * p[3]);
        return;
    }
    // Distance modes: p[0] at rest, p[1] at 40 m/s, linear between, offset p[2] toward ahead.
    double d = p[0] + v * (p[1] - p[0]) / 40.0;
    d = d < p[0] ? p[0] : std::min(d, p[1]);
    *aheadMin = std::max(25.0, d + p[2]);
    *aheadMax = std::max(50.0, d * p[3] + p[2]);
    *behindMin = std::max(25.0, d - p[2]);
    *behindMax = std::max(50.0, d * p[3] - p[2]);
    *aheadMax = std::max(*aheadMax, *aheadMin + 25.0);
    *behindMax = std::max(*behindMax, *behindMin + 25.0);
}

namespace {

constexpr double MinCut = 25.0; // a section is cut only with this much on both sides [m]
constexpr const char *SwarmPre = "Smart Traffic Generator (Traffic Swarm): ";

// One route passage over a link with its lane sections.
struct Passage {
    int link;
    int dir;          // 1 along, -1 against
    double sRoute0;   // route s at the link's start (along) or end (against) [m]
    double length;    // link length [m]
};

// The drivable lane paths of one side of a lane section, -1 after the last.
void lanePaths(tRoadInst *road, int ls, int side, int out[SGLanes_Max])
{
    for (int k = 0; k < SGLanes_Max; k++) out[k] = -1;
    smartGen_SideLanePaths(road, ls, side, out);
}

bool grow(tTrafficSwarmOLR *olr)
{
    if (olr->n < olr->cap) return true;
    const int cap = olr->cap > 0 ? 2 * olr->cap : 20;
    auto *ls = static_cast<tGenLaneSection *>(std::realloc(olr->ls, sizeof(tGenLaneSection) * static_cast<size_t>(cap)));
    if (ls == nullptr) return false;
    olr->ls = ls;
    olr->cap = cap;
    return true;
}

// Appends (ahead) or prepends (behind) the lane section ls of passage p; nullptr without memory.
tGenLaneSection *addSection(tRoadInst *road, tTrafficSwarmOLR *olr, const Passage &p, int ls, double s0, double s1,
                            int sideAlong, bool front)
{
    if (!grow(olr)) return nullptr;
    if (front) {
        std::memmove(olr->ls + 1, olr->ls, sizeof(tGenLaneSection) * static_cast<size_t>(olr->n));
        if (olr->iEgo >= 0) olr->iEgo++;
    }
    tGenLaneSection *g = front ? olr->ls : olr->ls + olr->n;
    olr->n++;
    *g = {};
    g->used = g->valid = 1;
    g->linkObjId = p.link;
    g->lsObjId = ls;
    g->sStart = s0;
    g->sEnd = s1;
    g->dir = p.dir;
    lanePaths(road, ls, sideAlong, g->lower.lanes);
    lanePaths(road, ls, 1 - sideAlong, g->upper.lanes);
    std::memcpy(g->lower.otherLanes, g->upper.lanes, sizeof g->lower.otherLanes);
    std::memcpy(g->upper.otherLanes, g->lower.lanes, sizeof g->upper.otherLanes);
    return g;
}

// The lane sections of a link with their start and end s; the caller frees *ids.
int sections(tRoadInst *road, int link, double length, int **ids, std::vector<double> &start)
{
    const int n = RoadGetLaneSectionObjIds(road, link, ids);
    start.assign(static_cast<size_t>(n > 0 ? n + 1 : 1), length);
    for (int i = 0; i < n; i++) start[static_cast<size_t>(i)] = RoadGetLSStart(road, (*ids)[i]);
    return n;
}

// How far a walk moves into the rest `rest` of a section for the missing distance `miss`: the
// whole rest unless at least 25 m would remain beyond the border.
double extent(double rest, double miss)
{
    return miss < rest - MinCut ? std::max(miss, MinCut) : rest;
}

} // namespace

int smartGen_SectionAt(tRoadInst *road, int link, double s)
{
    int *ids = nullptr;
    const int n = RoadGetLaneSectionObjIds(road, link, &ids);
    int ls = n > 0 ? ids[0] : -1;
    for (int i = 1; i < n; i++)
        if (RoadGetLSStart(road, ids[i]) <= s + 1e-9) ls = ids[i];
    std::free(ids);
    return ls;
}

int smartGen_SideLanePaths(tRoadInst *road, int ls, int side, int out[SGLanes_Max])
{
    int *lanes = nullptr;
    const int n = RoadGetLaneObjIds(road, ls, side, &lanes);
    int k = 0;
    for (int i = 0; i < n && k < SGLanes_Max; i++) {
        const int p = RoadLaneGetLanePathObjId(road, lanes[i]);
        if (p >= 0) out[k++] = p;
    }
    std::free(lanes);
    return k;
}

void Delete_TrafficSwarm_OLR(tTrafficSwarmOLR *olr)
{
    std::free(olr->ls);
    *olr = {};
    olr->iEgo = -1;
}

int Traffic_OLR_Build(tRoadInst *road, int routeObjId, double sRoute, double aheadMax, double behindMin,
                      int sideAlong, int logClass, tTrafficSwarmOLR *olr)
{
    Delete_TrafficSwarm_OLR(olr);
    const unsigned cls = static_cast<unsigned>(logClass);
    tRoadRouteJunc *juncs = nullptr;
    const int nJunc = RoadRouteObjGetJuncList(road, routeObjId, &juncs);
    for (int i = 0; i < nJunc; i++) {
        tRoadJunction rec{};
        const bool virt = RoadGetJunction(road, juncs[i].juncObjId, &rec) == 0 && rec.type == RJT_Virtual;
        RoadFreeObjectContent(road, ROAD_OT_JUNCTION, &rec);
        if (virt) {
            std::free(juncs);
            LogErrF(cls, "%sEgo vehicle route over virtual junction not supported", SwarmPre);
            return -1;
        }
    }
    std::free(juncs);
    tRoadRouteLink *links = nullptr;
    const int nLinks = RoadRouteObjGetLinkList(road, routeObjId, &links);
    std::vector<Passage> route;
    for (int i = 0; i < nLinks; i++)
        route.push_back({links[i].linkInfo.LinkId, links[i].direction ? 1 : -1, links[i].sStart, links[i].linkInfo.Length});
    std::free(links);
    // The passage and link s of the ego.
    int ip = -1;
    double sEgo = 0;
    for (int i = 0; i < static_cast<int>(route.size()) && ip < 0; i++) {
        const Passage &p = route[static_cast<size_t>(i)];
        const double d = sRoute - p.sRoute0;
        if (d < -1e-9 || d > p.length + 1e-9) continue;
        ip = i;
        sEgo = p.dir > 0 ? d : p.length - d;
    }
    if (ip < 0) {
        LogErrF(cls, "%sNo start position of ego vehicle available", SwarmPre);
        return -1;
    }

    int *ids = nullptr;
    std::vector<double> start;
    const Passage &pe = route[static_cast<size_t>(ip)];
    const int nLs = sections(road, pe.link, pe.length, &ids, start);
    int k = 0;
    while (k + 1 < nLs && start[static_cast<size_t>(k + 1)] <= sEgo) k++;
    if (nLs <= 0) {
        std::free(ids);
        LogErrF(cls, "%sNo start position of ego vehicle available", SwarmPre);
        return -1;
    }
    const double s0 = start[static_cast<size_t>(k)], s1 = start[static_cast<size_t>(k + 1)];
    tGenLaneSection *g = addSection(road, olr, pe, ids[k], s0, s1, sideAlong, false);
    std::free(ids);
    if (g == nullptr) {
        LogErrF(cls, "%sFailed to allocate memory", SwarmPre);
        return -1;
    }
    olr->iEgo = 0;
    // The ego's own section: the border ahead and behind by the same rule as the walk.
    const double restAhead = pe.dir > 0 ? s1 - sEgo : sEgo - s0;
    const double restBehind = pe.dir > 0 ? sEgo - s0 : s1 - sEgo;
    const double a = extent(restAhead, aheadMax), b = extent(restBehind, behindMin);
    g->sAhead = pe.dir > 0 ? sEgo + a : sEgo - a;
    g->sBehind = pe.dir > 0 ? sEgo - b : sEgo + b;
    olr->coveredAhead = a;
    olr->coveredBehind = b;

    // Walks ahead (+1) and behind (-1) along the route, section by section.
    for (int walk : {1, -1}) {
        double &covered = walk > 0 ? olr->coveredAhead : olr->coveredBehind;
        const double target = walk > 0 ? aheadMax : behindMin;
        int iPass = ip, iLs = k;
        bool reachedRest = walk > 0 ? std::abs(a - restAhead) < 1e-9 : std::abs(b - restBehind) < 1e-9;
        while (covered < target - 0.001 && reachedRest) {
            const Passage &p = route[static_cast<size_t>(iPass)];
            std::vector<double> st;
            int *lsIds = nullptr;
            int n = sections(road, p.link, p.length, &lsIds, st);
            // The next section in the walk's direction on this link, or on the next passage.
            const int step = walk * p.dir; // +1: towards higher s on the link
            int next = iLs + step;
            const Passage *q = &p;
            if (next < 0 || next >= n) {
                std::free(lsIds);
                lsIds = nullptr;
                iPass += walk;
                if (iPass < 0 || iPass >= static_cast<int>(route.size())) {
                    (walk > 0 ? olr->endAhead : olr->endBehind) = 1;
                    break;
                }
                q = &route[static_cast<size_t>(iPass)];
                n = sections(road, q->link, q->length, &lsIds, st);
                if (n <= 0) {
                    std::free(lsIds);
                    break;
                }
                next = walk * q->dir > 0 ? 0 : n - 1;
            }
            iLs = next;
            const double ls0 = st[static_cast<size_t>(iLs)], ls1 = st[static_cast<size_t>(iLs + 1)];
            tGenLaneSection *h = addSection(road, olr, *q, lsIds[iLs], ls0, ls1, sideAlong, walk < 0);
            std::free(lsIds);
            if (h == nullptr) {
                LogErrF(cls, "%sFailed to allocate memory", SwarmPre);
                return -1;
            }
            // Entered at its near end in the walk's direction.
            const bool up = walk * q->dir > 0; // the walk runs towards higher s here
            const double rest = ls1 - ls0;
            const double d = extent(rest, target - covered);
            const double entry = up ? ls0 : ls1;
            const double border = up ? ls0 + d : ls1 - d;
            (walk > 0 ? h->sBehind : h->sAhead) = entry;
            (walk > 0 ? h->sAhead : h->sBehind) = border;
            covered += d;
            reachedRest = std::abs(d - rest) < 1e-9;
        }
    }
    // The ends are sources: behind, traffic along the route enters; ahead, the oncoming traffic.
    tGenLaneSection &back = olr->ls[0], &front = olr->ls[olr->n - 1];
    tGenBlock &bIn = back.dir > 0 ? back.lower : back.upper;
    bIn.active = bIn.isNew = 1;
    bIn.s = back.sBehind;
    tGenBlock &fIn = front.dir > 0 ? front.upper : front.lower;
    fIn.active = fIn.isNew = 1;
    fIn.s = front.sAhead;
    return 0;
}

int findLaneSection(const tTrafficSwarmOLR *olr, int lsObjId, double s)
{
    for (int i = 0; i < olr->n; i++) {
        const tGenLaneSection &g = olr->ls[i];
        if (g.lsObjId != lsObjId) continue;
        const double lo = std::min(g.sBehind, g.sAhead), hi = std::max(g.sBehind, g.sAhead);
        if (s >= lo - 1e-9 && s <= hi + 1e-9) return 0;
    }
    return -1;
}
