// The chain of road paths ahead of an object without a route: the paths it has left go to its
// history, and the chain grows at its end by weighted random choice among the successors, with
// side branches on a link under the rules of the routing mode and the cut rules of routes.
#include "driver/env/RouteUtils.h"

#include "vehicle/records/DriverRecords.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr double EndTol = 1e-6;       // a branch coordinate this close to a path end is that end
constexpr double MinPreview = 200;    // [m]
constexpr double SideReach = 100;     // [m] how far past a side branch a dead end is looked for
constexpr int MaxOrdinary = 100, MaxSide = 99;

bool inside(const tRoadPath *p, double x)
{
    return x >= EndTol && x <= p->lengthRef - EndTol;
}

bool onLink(tRoadInst *road, const tRoadPath *p)
{
    return RoadGetObjectType(road, p->rootObjId) == ROAD_OT_LINK;
}

bool onVirtualJunc(tRoadInst *road, const tRoadPath *p)
{
    if (RoadGetObjectType(road, p->rootObjId) != ROAD_OT_JUNCTION) return false;
    const tRoadJunctionPriv *j = roadJunctionOf(road, p->rootObjId);
    return j && j->type == RJT_Virtual;
}

// Where path p is entered from prev, -1 when not listed or at one of p's ends.
double entryFrom(const tRoadPath *p, int prevId)
{
    for (int i = 0; i < p->inList.count; i++) {
        const tRoadPathIOEntry &e = p->inList.entries[i];
        if (e.path && e.path->objId == prevId) return inside(p, e.s) ? e.s : -1.0;
    }
    return -1.0;
}

// One group of candidates with the running sum of their weights, as the draw wants it.
struct Group {
    int n = 0;
    const tRoadPath *path[MaxOrdinary];
    double x[MaxOrdinary];
    double cdf[MaxOrdinary + 1]; // one more for the stay option
    void add(const tRoadPath *p, double at, double w)
    {
        path[n] = p, x[n] = at;
        cdf[n] = (n > 0 ? cdf[n - 1] : 0.0) + w;
        n++;
    }
};

// An index of the group drawn by its weights (one entry: no draw); k entries taken part.
int draw(Group &g, int k, uint32_t *state)
{
    const int i = RU_GetIndexFromCDF(g.cdf, k, state);
    return i < 0 ? 0 : i;
}

// The first side branch with the largest branch coordinate.
int lastSide(const Group &g)
{
    int best = 0;
    for (int i = 1; i < g.n; i++)
        if (g.x[i] > g.x[best]) best = i;
    return best;
}

// Moves the first f chain paths into the history, the most recent first.
void dropPassed(tRU_DynPathUpdate *r, int f)
{
    if (r->HistMax > 0 && r->HistPath && r->HistLen && r->HistExit) {
        const int keep = std::clamp(std::min(r->nHist, r->HistMax - f), 0, r->HistMax);
        if (keep > 0 && f < r->HistMax) {
            std::memmove(r->HistPath + f, r->HistPath, keep * sizeof(int));
            std::memmove(r->HistLen + f, r->HistLen, keep * sizeof(double));
            std::memmove(r->HistExit + f, r->HistExit, keep * sizeof(double));
        }
        const int put = std::min(f, r->HistMax);
        for (int i = 0; i < put; i++) {
            const int k = f - 1 - i;
            r->HistPath[i] = r->Paths[k], r->HistLen[i] = r->Len[k], r->HistExit[i] = r->Exit[k];
        }
        r->nHist = std::min(std::max(r->nHist, 0) + f, r->HistMax);
    }
    const int left = std::max(r->nPaths - f, 0);
    std::memmove(r->Paths, r->Paths + f, left * sizeof(int));
    std::memmove(r->Len, r->Len + f, left * sizeof(double));
    std::memmove(r->Exit, r->Exit + f, left * sizeof(double));
    r->nPaths = left;
}

// The cut test of route windows on the chain, with the object's cut settings.
bool cut(const tRU_DynPathUpdate *r)
{
    const tRoutingExtendParam *c = r->Routing;
    tRU_Route2DynPath h{};
    h.nJunctionMax = c->nJunctionMax;
    h.DistAfterFirstJunc = c->distAfterFirstJunc;
    h.CornerView = c->ConsiderAngle > 0;
    h.CornerViewDistBefore = c->distBeforeJunc;
    h.CornerViewDistAfter = c->distAfterJunc;
    return RU_DynPath_CutAfterJunc(&h, r->nPaths, r->Paths, r->s) == 1;
}

// One path appended to the chain; false when nothing is to be appended.
bool extendOnce(tRU_DynPathUpdate *r, double *remaining)
{
    tRoadInst *road = Env.Road;
    const int n = r->nPaths;
    const tRoadPath *L = RoadGetRoadPathByObjId(road, r->Paths[n - 1]);
    if (!L) return false;
    const bool lOnLink = onLink(road, L);
    if (r->Routing && cut(r)) return false;
    if (L->outList.count == 0) return false;
    const double e = n > 1 ? entryFrom(L, r->Paths[n - 2]) : -1.0;

    Group ord, side;
    double xSide = 0;
    for (int i = 0; i < L->outList.count; i++) {
        const tRoadPathIOEntry &o = L->outList.entries[i];
        const tRoadPath *P = o.path;
        if (!P || !(P->trfWeight > 0)) continue;
        if (inside(L, o.s) && ((n == 1 && r->s + r->Margin > o.s) || (e >= 0 && e > o.s))) continue;
        if (r->SkipVirtualJunc == 1 && onVirtualJunc(road, P)) continue;
        if (lOnLink && P->kind != ROAD_OT_LANEPATH && onLink(road, P)) {
            if (r->Stay || side.n >= MaxSide) continue;
            side.add(P, o.s, P->trfWeight);
            xSide = std::max(xSide, o.s);
        } else if (ord.n < MaxOrdinary) {
            ord.add(P, o.s, P->trfWeight);
        }
    }
    if (ord.n == 0 && side.n == 0) return false;

    bool noJunctionAhead = false, chainEnds = false;
    if (lOnLink) {
        tRoadLinkInfo li{};
        noJunctionAhead = RoadGetLinkInfo(road, L->rootObjId, &li) == 0 && li.JuncId[1] < 0;
        chainEnds = RU_CheckIfPathEndNonDriveSec(L->objId, nullptr) == 1 ||
                    (ord.n == 0 && RU_GetNumSubseqPathAtEnd(L) > 0);
        if (!chainEnds && xSide > 0)
            chainEnds = RU_CheckIfPathEndSucForRange(L->objId, SideReach - (L->lengthRef - xSide)) == 1;
    }

    const tRoadPath *pick = nullptr;
    double at = 0;
    auto take = [&](const Group &g, int i) { pick = g.path[i], at = g.x[i]; };
    if (r->Mode == 2) {
        if (ord.n > 0) take(ord, draw(ord, ord.n, &r->RandState));
        if (chainEnds && side.n > 0) take(side, lastSide(side));
    } else if (side.n == 0) {
        if (ord.n > 0) take(ord, draw(ord, ord.n, &r->RandState));
    } else if (!chainEnds &&
               (ord.n > 0 || (noJunctionAhead && L->lengthRef - xSide > SideReach))) {
        // Staying on the chain is one more option, weighted like the path itself.
        side.cdf[side.n] = side.cdf[side.n - 1] + L->trfWeight;
        const int i = draw(side, side.n + 1, &r->RandState);
        if (i < side.n) {
            take(side, i);
        } else {
            r->Stay = 1;
            if (ord.n > 0) take(ord, draw(ord, ord.n, &r->RandState));
        }
    } else {
        take(side, draw(side, side.n, &r->RandState));
    }
    if (!pick) return false;

    // A branch inside L ends L's part of the chain there.
    if (inside(L, at)) {
        double exit = 0, len = 0;
        if (RU_DynPath_GetLenRef(L->objId, n > 1 ? r->Paths[n - 2] : -1, pick->objId, nullptr, &exit,
                                 &len) == 0) {
            *remaining += exit - r->Exit[n - 1];
            r->Exit[n - 1] = exit;
            r->Len[n - 1] = len;
        }
    }
    double exit = 0, len = 0;
    if (RU_DynPath_GetLenRef(pick->objId, L->objId, -1, nullptr, &exit, &len) != 0) return false;
    r->Paths[n] = pick->objId;
    r->Len[n] = len;
    r->Exit[n] = exit;
    r->nPaths = n + 1;
    r->Stay = 0;
    *remaining += len;
    return true;
}

} // namespace

int RU_UpdateDynPath(tRU_DynPathUpdate *r)
{
    if (!r || r->nPaths <= 0 || !r->Paths || !r->Len || !r->Exit) return -1;
    const double preview = std::max(r->Preview, MinPreview);

    double remaining = 0;
    if (r->CurPathObjId < 0 || r->CurPathObjId == r->Paths[0]) {
        remaining = r->Exit[0] - r->s;
        for (int k = 1; k < r->nPaths; k++) remaining += r->Len[k];
    } else {
        // The object has moved on to a later path (or off the chain: all of it is passed).
        int f = 1;
        while (f < r->nPaths && r->Paths[f] != r->CurPathObjId) f++;
        dropPassed(r, std::clamp(f, 0, std::max(r->nPathsMax - 1, 0)));
        for (int k = 0; k < r->nPaths; k++) remaining += r->Len[k];
    }

    if (r->Mode == 0 || !Env.Road) return 0;
    const int cap = std::min(r->nPathsMax, int(RU_DynPathUpdMax));
    while (r->nPaths > 0 && r->nPaths < cap && remaining < preview)
        if (!extendOnce(r, &remaining)) break;
    return 0;
}
