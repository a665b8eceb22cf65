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
#include "road/network/RoadLink.h"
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
constexpr double Tol = 0.001;   // distances closer than this count as reached [m]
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

bool grow(tTrafficSwarmOLR *olr, int need)
{
    if (need <= olr->cap) return true;
    int cap = olr->cap > 0 ? olr->cap : 20;
    while (cap < need) cap *= 2;
    auto *ls = static_cast<tGenLaneSection *>(std::realloc(olr->ls, sizeof(tGenLaneSection) * static_cast<size_t>(cap)));
    if (ls == nullptr) return false;
    olr->ls = ls;
    olr->cap = cap;
    return true;
}

// Appends (ahead) or prepends (behind) the lane section ls of passage p, the k-th of its link;
// a route section (onRoute) joins the route's part of the list. nullptr without memory.
tGenLaneSection *addSection(tRoadInst *road, tTrafficSwarmOLR *olr, const Passage &p, int ls, int k, double s0,
                            double s1, int sideAlong, bool front, bool onRoute)
{
    if (!grow(olr, olr->n + 1)) return nullptr;
    if (front) {
        std::memmove(olr->ls + 1, olr->ls, sizeof(tGenLaneSection) * static_cast<size_t>(olr->n));
        if (olr->iEgo >= 0) olr->iEgo++;
    }
    tGenLaneSection *g = front ? olr->ls : olr->ls + olr->n;
    olr->n++;
    if (onRoute) olr->nRoute++;
    *g = {};
    g->used = g->valid = 1;
    g->linkObjId = p.link;
    g->lsObjId = ls;
    g->sStart = s0;
    g->sEnd = s1;
    g->dir = p.dir;
    g->iPass = -1;
    g->iLs = k;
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

// The passages of a route in driving order.
std::vector<Passage> routePassages(tRoadInst *road, int routeObjId)
{
    tRoadRouteLink *links = nullptr;
    const int nLinks = RoadRouteObjGetLinkList(road, routeObjId, &links);
    std::vector<Passage> route;
    for (int i = 0; i < nLinks; i++)
        route.push_back({links[i].linkInfo.LinkId, links[i].direction ? 1 : -1, links[i].sStart, links[i].linkInfo.Length});
    std::free(links);
    return route;
}

// The passage that holds route s sRoute and the link s there; -1 none (beyond the route). On a
// junction between two passages the ego counts at the entry of the next one: the range grows
// from there, a junction covering no distance.
int locate(const std::vector<Passage> &route, double sRoute, double *sLink)
{
    for (int i = 0; i < static_cast<int>(route.size()); i++) {
        const Passage &p = route[static_cast<size_t>(i)];
        const double d = sRoute - p.sRoute0;
        if (d < -1e-9) {
            *sLink = p.dir > 0 ? 0 : p.length;
            return i;
        }
        if (d > p.length + 1e-9) continue;
        *sLink = p.dir > 0 ? d : p.length - d;
        return i;
    }
    return -1;
}

// Walks the range along the route from its end in direction walk (1 ahead, -1 behind) until
// covered reaches target: the end section's border moves over the rest of the section by the
// 25 m rule, then the route's next section is entered at its near end. 0 reached, 1 at the
// route's end, 2 where the road gives no lane section, -1 without memory.
int walkRoute(tRoadInst *road, const std::vector<Passage> &route, tTrafficSwarmOLR *olr, int walk, double &covered,
              double target, int sideAlong)
{
    while (covered < target - Tol) {
        tGenLaneSection &g = walk > 0 ? olr->ls[olr->nRoute - 1] : olr->ls[0];
        const bool up = walk * g.dir > 0; // the walk runs towards higher s here
        double &border = walk > 0 ? g.sAhead : g.sBehind;
        const double rest = up ? g.sEnd - border : border - g.sStart;
        if (rest > Tol) {
            const double d = extent(rest, target - covered);
            border = up ? border + d : border - d;
            covered += d;
            continue;
        }
        int iPass = g.iPass;
        const Passage &p = route[static_cast<size_t>(iPass)];
        std::vector<double> st;
        int *ids = nullptr;
        int n = sections(road, p.link, p.length, &ids, st);
        int next = g.iLs + walk * p.dir; // the next section of this link in the walk's direction
        const Passage *q = &p;
        if (next < 0 || next >= n) {
            std::free(ids);
            ids = nullptr;
            iPass += walk;
            if (iPass < 0 || iPass >= static_cast<int>(route.size())) return 1;
            q = &route[static_cast<size_t>(iPass)];
            n = sections(road, q->link, q->length, &ids, st);
            if (n <= 0) {
                std::free(ids);
                return 2;
            }
            next = walk * q->dir > 0 ? 0 : n - 1;
        }
        const double ls0 = st[static_cast<size_t>(next)], ls1 = st[static_cast<size_t>(next + 1)];
        tGenLaneSection *h = addSection(road, olr, *q, ids[next], next, ls0, ls1, sideAlong, walk < 0, true);
        std::free(ids);
        if (h == nullptr) return -1;
        h->iPass = iPass;
        h->sBehind = h->sAhead = walk * q->dir > 0 ? ls0 : ls1; // entered at its near end
    }
    return 0;
}

// The junction at node (0 start, 1 end) of a link; -1 none.
int linkJunction(tRoadInst *road, int link, int node)
{
    tRoadLinkInfo li{};
    return RoadGetLinkInfo(road, link, &li) == 0 ? li.JuncId[node] : -1;
}

bool isVirtual(tRoadInst *road, int junc)
{
    tRoadJunction rec{};
    const bool virt = RoadGetJunction(road, junc, &rec) == 0 && rec.type == RJT_Virtual;
    RoadFreeObjectContent(road, ROAD_OT_JUNCTION, &rec);
    return virt;
}

// A junction of the range with the links by which the range reaches it.
struct Junc {
    int id;
    int level;   // 0 on the route, 2, 4, ... on the branches
    double dist; // distance along the branches from the route at which it was reached [m]
    std::vector<int> from;
};

Junc &juncEntry(std::vector<Junc> &juncs, int id, int level, double dist)
{
    for (Junc &j : juncs)
        if (j.id == id) {
            j.dist = std::min(j.dist, dist);
            return j;
        }
    juncs.push_back({id, level, dist, {}});
    return juncs.back();
}

bool linkInRange(const tTrafficSwarmOLR *olr, int link)
{
    for (int i = 0; i < olr->n; i++)
        if (olr->ls[i].linkObjId == link) return true;
    return false;
}

// Follows a branch link from its node at the junction in direction dir (1: the link's start is
// at the junction) from distance covered to target, section after section by the 25 m rule.
// The index of its last section in olr (-1 none, -2 without memory); *end: the link's far end
// was reached.
int followBranch(tRoadInst *road, tTrafficSwarmOLR *olr, int link, double length, int dir, int level, double &covered,
                 double target, int sideAlong, bool *end)
{
    *end = false;
    std::vector<double> st;
    int *ids = nullptr;
    const int n = sections(road, link, length, &ids, st);
    int last = -1;
    for (int k = dir > 0 ? 0 : n - 1; covered < target - Tol; k += dir) {
        if (k < 0 || k >= n) {
            *end = true;
            break;
        }
        const double ls0 = st[static_cast<size_t>(k)], ls1 = st[static_cast<size_t>(k + 1)];
        tGenLaneSection *g = addSection(road, olr, {link, dir, 0, length}, ids[k], k, ls0, ls1, sideAlong, false, false);
        if (g == nullptr) {
            std::free(ids);
            return -2;
        }
        last = olr->n - 1;
        g->level = level;
        const double rest = ls1 - ls0, d = extent(rest, target - covered);
        g->sBehind = dir > 0 ? ls0 : ls1;
        g->sAhead = dir > 0 ? ls0 + d : ls1 - d;
        covered += d;
        if (d < rest - Tol) break;
        if (k + dir < 0 || k + dir >= n) *end = true;
    }
    std::free(ids);
    return last;
}

// The branches off the route: from every junction of the route in the range (and the ones after
// its ends), the links not driven by the route, maxPreview along them and maxLevel deep; their
// outer borders are sources of the traffic towards the route. The route's end at a junction
// with branches is no source: its traffic enters from theirs. 0, -1 without memory.
int addBranches(tRoadInst *road, tTrafficSwarmOLR *olr, int sideAlong, bool *endJunc)
{
    endJunc[0] = endJunc[1] = false;
    std::vector<Junc> juncs;
    for (int i = 0; i + 1 < olr->nRoute; i++) {
        const tGenLaneSection &a = olr->ls[i], &b = olr->ls[i + 1];
        if (a.iPass == b.iPass) continue;
        const int id = linkJunction(road, a.linkObjId, a.dir > 0 ? 1 : 0);
        if (id < 0) continue;
        Junc &j = juncEntry(juncs, id, 0, 0);
        j.from.push_back(a.linkObjId);
        j.from.push_back(b.linkObjId);
    }
    // After the route's ends: index 0 behind, 1 ahead.
    const int ends[2] = {olr->endBehind, olr->endAhead};
    int endId[2] = {-1, -1};
    for (int e = 0; e < 2; e++) {
        const tGenLaneSection &g = e ? olr->ls[olr->nRoute - 1] : olr->ls[0];
        if (!ends[e]) continue;
        const int node = (g.dir > 0) == (e == 1) ? 1 : 0;
        endId[e] = linkJunction(road, g.linkObjId, node);
        if (endId[e] < 0 || isVirtual(road, endId[e])) {
            endId[e] = -1;
            continue;
        }
        juncEntry(juncs, endId[e], 0, 0).from.push_back(g.linkObjId);
    }
    const int maxLevel = olr->branches.maxLevel;
    const double target = olr->branches.maxPreview;
    // A junction of a level is found from one of the level before: the walk ends with the
    // road's junctions, however deep maxLevel reaches.
    const auto atLevel = [&juncs](int level) {
        return std::any_of(juncs.begin(), juncs.end(),
                           [level](const Junc &j) { return j.level == level; });
    };
    for (int level = 0; level < maxLevel && atLevel(level); level += 2)
        for (size_t j = 0; j < juncs.size(); j++) {
            if (juncs[j].level != level) continue;
            tRoadJunctionInfo ji{};
            if (RoadGetJuncInfo(road, juncs[j].id, &ji) != 0) continue;
            for (int a = 0; a < ji.nArms && a < ROAD_JUNC_nArmsMax; a++) {
                const int link = ji.linkIds[a];
                const std::vector<int> &from = juncs[j].from;
                if (link < 0 || std::find(from.begin(), from.end(), link) != from.end() || linkInRange(olr, link))
                    continue;
                tRoadLinkInfo li{};
                if (RoadGetLinkInfo(road, link, &li) != 0) continue;
                const int node = li.JuncId[0] == juncs[j].id ? 0 : 1;
                const int dir = node == 0 ? 1 : -1; // away from the junction
                double covered = std::max(0.0, juncs[j].dist);
                bool end = false;
                const int last = followBranch(road, olr, link, li.Length, dir, level + 1, covered, target, sideAlong, &end);
                if (last == -2) return -1;
                if (last < 0) continue;
                for (int e = 0; e < 2; e++)
                    if (juncs[j].id == endId[e]) endJunc[e] = true;
                const int far = li.JuncId[1 - node];
                if (end && level + 2 < maxLevel && far >= 0 && !isVirtual(road, far)) {
                    juncEntry(juncs, far, level + 2, covered).from.push_back(link);
                    continue; // its own branches carry the traffic on
                }
                // The traffic towards the junction enters at the outer border.
                tGenLaneSection &g = olr->ls[last];
                tGenBlock &in = dir > 0 ? g.upper : g.lower;
                in.active = in.isNew = 1;
                in.s = g.sAhead;
            }
        }
    return 0;
}

// The junctions at the ends of the route sections that end their links in the route's
// direction: where the ego tracking finds a junction of the chain.
void markJunctions(tRoadInst *road, tTrafficSwarmOLR *olr)
{
    for (int i = 0; i < olr->nRoute; i++) {
        tGenLaneSection &g = olr->ls[i];
        int *ids = nullptr;
        const int n = RoadGetLaneSectionObjIds(road, g.linkObjId, &ids);
        std::free(ids);
        const bool first = g.iLs == 0, last = g.iLs == n - 1;
        g.juncBehind = (g.dir > 0 ? first : last) ? linkJunction(road, g.linkObjId, g.dir > 0 ? 0 : 1) : -1;
        g.juncAhead = (g.dir > 0 ? last : first) ? linkJunction(road, g.linkObjId, g.dir > 0 ? 1 : 0) : -1;
    }
    for (int i = olr->nRoute; i < olr->n; i++) olr->ls[i].juncBehind = olr->ls[i].juncAhead = -1;
}

// The sources of a range whose route part is complete, then its branches.
int finishRange(tRoadInst *road, tTrafficSwarmOLR *olr, int sideAlong)
{
    markJunctions(road, olr);
    bool endJunc[2] = {false, false};
    if (olr->branches.on && olr->branches.maxLevel > 0 && addBranches(road, olr, sideAlong, endJunc) < 0) return -1;
    // The ends are sources: behind, traffic along the route enters; ahead, the oncoming traffic.
    tGenLaneSection &back = olr->ls[0], &front = olr->ls[olr->nRoute - 1];
    if (!endJunc[0]) {
        tGenBlock &bIn = back.dir > 0 ? back.lower : back.upper;
        bIn.active = bIn.isNew = 1;
        bIn.s = back.sBehind;
    }
    if (!endJunc[1]) {
        tGenBlock &fIn = front.dir > 0 ? front.upper : front.lower;
        fIn.active = fIn.isNew = 1;
        fIn.s = front.sAhead;
    }
    return 0;
}

bool routeOverVirtual(tRoadInst *road, int routeObjId)
{
    tRoadRouteJunc *juncs = nullptr;
    const int nJunc = RoadRouteObjGetJuncList(road, routeObjId, &juncs);
    bool virt = false;
    for (int i = 0; i < nJunc && !virt; i++) virt = isVirtual(road, juncs[i].juncObjId);
    std::free(juncs);
    return virt;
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

void Traffic_OLR_SetBranches(tTrafficSwarmOLR *olr, const tSmartGenGlob *gen)
{
    olr->branches.on = gen->offRoute;
    olr->branches.maxLevel = gen->offRouteMaxLinks;
    olr->branches.maxPreview = gen->offRouteMaxPreview;
}

void Delete_TrafficSwarm_OLR(tTrafficSwarmOLR *olr)
{
    const tOLRBranchCfg branches = olr->branches;
    std::free(olr->ls);
    Delete_RouteDensList(&olr->dens);
    *olr = {};
    olr->iEgo = -1;
    olr->branches = branches;
}

int Traffic_OLR_Build(tRoadInst *road, int routeObjId, double sRoute, double aheadMax, double behindMin,
                      int sideAlong, int logClass, tTrafficSwarmOLR *olr)
{
    Delete_TrafficSwarm_OLR(olr);
    const unsigned cls = static_cast<unsigned>(logClass);
    if (routeOverVirtual(road, routeObjId)) {
        LogErrF(cls, "%sEgo vehicle route over virtual junction not supported", SwarmPre);
        return -1;
    }
    const std::vector<Passage> route = routePassages(road, routeObjId);
    double sEgo = 0;
    const int ip = locate(route, sRoute, &sEgo);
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
    tGenLaneSection *g = addSection(road, olr, pe, ids[k], k, s0, s1, sideAlong, false, true);
    std::free(ids);
    if (g == nullptr) {
        LogErrF(cls, "%sFailed to allocate memory", SwarmPre);
        return -1;
    }
    olr->iEgo = 0;
    g->iPass = ip;
    // The ego's own section grows from the ego in both directions by the same rule as the walk.
    g->sAhead = g->sBehind = sEgo;
    for (int walk : {1, -1}) {
        const int rc = walkRoute(road, route, olr, walk, walk > 0 ? olr->coveredAhead : olr->coveredBehind,
                                 walk > 0 ? aheadMax : behindMin, sideAlong);
        if (rc < 0) {
            LogErrF(cls, "%sFailed to allocate memory", SwarmPre);
            return -1;
        }
        if (rc == 1) (walk > 0 ? olr->endAhead : olr->endBehind) = 1;
    }
    if (finishRange(road, olr, sideAlong) < 0) {
        LogErrF(cls, "%sFailed to allocate memory", SwarmPre);
        return -1;
    }
    return 0;
}

int Traffic_OLR_Update(tRoadInst *road, int routeObjId, double sRoute, double aheadMin, double aheadMax,
                       double behindMin, double behindMax, int sideAlong, int logClass,
                       const tTrafficSwarmOLR *cur, tTrafficSwarmOLR *out)
{
    const unsigned cls = static_cast<unsigned>(logClass);
    const std::vector<Passage> route = routePassages(road, routeObjId);
    double sEgo = 0;
    const int ip = locate(route, sRoute, &sEgo);
    int ie = -1;
    for (int i = 0; ip >= 0 && i < cur->nRoute && ie < 0; i++) {
        const tGenLaneSection &g = cur->ls[i];
        if (g.iPass == ip && sEgo >= std::min(g.sBehind, g.sAhead) - 1e-9 && sEgo <= std::max(g.sBehind, g.sAhead) + 1e-9)
            ie = i;
    }
    // The ego left the range (or the route changed under it): a new range around it.
    if (ie < 0) return Traffic_OLR_Build(road, routeObjId, sRoute, aheadMax, behindMin, sideAlong, logClass, out);

    Delete_TrafficSwarm_OLR(out);
    if (!grow(out, cur->nRoute)) {
        LogErrF(cls, "%sFailed to allocate memory", SwarmPre);
        return -1;
    }
    // The route's sections as they are; the borders and the branches are set anew.
    std::memcpy(out->ls, cur->ls, sizeof(tGenLaneSection) * static_cast<size_t>(cur->nRoute));
    out->n = out->nRoute = cur->nRoute;
    out->iEgo = ie;
    out->endAhead = cur->endAhead;
    out->endBehind = cur->endBehind;
    for (int i = 0; i < out->n; i++)
        for (tGenBlock *b : {&out->ls[i].lower, &out->ls[i].upper}) b->active = b->isNew = 0, b->s = 0;
    auto span = [](const tGenLaneSection &g) { return std::abs(g.sAhead - g.sBehind); };
    const tGenLaneSection &e = out->ls[ie];
    double ahead = e.dir > 0 ? e.sAhead - sEgo : sEgo - e.sAhead;
    double behind = e.dir > 0 ? sEgo - e.sBehind : e.sBehind - sEgo;
    for (int i = 0; i < out->nRoute; i++)
        if (i != ie) (i > ie ? ahead : behind) += span(out->ls[i]);

    // Trimming behind: sections go whole, the last one is cut when more than 25 m of it stay;
    // the ego's own section is only ever cut.
    if (behind > behindMax) {
        double excess = behind - behindMin;
        while (excess > Tol) {
            tGenLaneSection &g = out->ls[0];
            const bool ego = out->iEgo == 0;
            const double sp = ego ? (g.dir > 0 ? sEgo - g.sBehind : g.sBehind - sEgo) : span(g);
            // Cut to the ego or beyond it, nothing of the range would lie behind the ego.
            if (ego && sp <= excess + Tol) {
                LogErrF(cls, "%sError in OLR reduction", SwarmPre);
                Delete_TrafficSwarm_OLR(out);
                return -1;
            }
            if (ego || sp > excess + MinCut) {
                g.sBehind = g.dir > 0 ? g.sBehind + excess : g.sBehind - excess;
                behind -= excess;
                break;
            }
            std::memmove(out->ls, out->ls + 1, sizeof(tGenLaneSection) * static_cast<size_t>(out->n - 1));
            out->n--;
            out->nRoute--;
            out->iEgo--;
            behind -= sp;
            excess -= sp;
        }
        out->endBehind = 0;
    }
    out->coveredAhead = ahead;
    out->coveredBehind = behind;
    // Extension ahead, short of the route's end.
    if (!out->endAhead && ahead < aheadMin) {
        const int rc = walkRoute(road, route, out, 1, out->coveredAhead, aheadMax, sideAlong);
        if (rc < 0) {
            LogErrF(cls, "%sFailed to allocate memory", SwarmPre);
            return -1;
        }
        if (rc == 1) out->endAhead = 1;
    }
    if (finishRange(road, out, sideAlong) < 0) {
        LogErrF(cls, "%sFailed to allocate memory", SwarmPre);
        return -1;
    }
    // A border where it was before is no new source.
    for (int i = 0; i < out->n; i++)
        for (int b = 0; b < 2; b++) {
            tGenBlock &nb = b ? out->ls[i].upper : out->ls[i].lower;
            if (!nb.active) continue;
            for (int k = 0; k < cur->n; k++) {
                const tGenBlock &ob = b ? cur->ls[k].upper : cur->ls[k].lower;
                if (cur->ls[k].lsObjId == out->ls[i].lsObjId && ob.active && std::abs(ob.s - nb.s) < Tol) nb.isNew = 0;
            }
        }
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
