// Smart traffic generator, the ego along the range's chain: its point of interest evaluated on
// the ego route by a handle of the generator's own, the route section of the operating range
// that holds it, its link s there and the distances the range covers ahead of and behind it.
// Simulation thread; the cycle allocates nothing.
#include "traffic/TrafficSmartGen_Internal.h"

#include "core/rt/Log.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadRoute.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char *SwarmMsg = "Smart Traffic Generator (Traffic Swarm)";
constexpr double FailTolerance = 10.0; // driven distance a failing evaluation is borne for [m]
constexpr double Tol = 0.001;          // distances closer than this count as reached [m]

int evalAt(tRoadEvalHdl h, double s, const double poi[3], tRoadRouteEvalExtRes *res)
{
    const tRoadRouteEvalIn in{s, 0.0, poi[0], poi[1], poi[2]};
    return RoadRouteEvalExt(h, "Smart Traffic Generator: ", 2, &in, res);
}

// The entry end of route section g on its link (its start s along the reference line).
double entryS(const tGenLaneSection &g)
{
    return g.dir > 0 ? g.sStart : g.sEnd;
}

// Element i holds the ego as tr saw it: its lane section, or the junction it borders on a
// passage boundary, the range reaching that junction there (its border at the link's end).
// *sLink the ego's link s on it.
bool holds(const tTrafficSwarmOLR *olr, int i, const tSmartGenEgoTrack *tr, double *sLink)
{
    const tGenLaneSection &g = olr->ls[i];
    if (!tr->onJunction) {
        if (g.lsObjId != tr->lsObjId) return false;
        // Along the reference line the link s is the distance from the link's start behind.
        *sLink = g.dir > 0 ? tr->toStart : tr->toEnd;
        return true;
    }
    const int J = tr->juncObjId;
    // Entered from the junction: the ego counts at the entry of the section ahead of it.
    const bool entered = i == 0 || olr->ls[i - 1].iPass != g.iPass;
    if (entered && g.juncBehind == J && std::abs(g.sBehind - entryS(g)) < Tol) {
        *sLink = entryS(g);
        return true;
    }
    // Left onto the junction, with no section beyond it in the range: at the section's end.
    const bool left = i + 1 == olr->nRoute;
    const double exit = g.dir > 0 ? g.sEnd : g.sStart;
    if (left && g.juncAhead == J && std::abs(g.sAhead - exit) < Tol) {
        *sLink = exit;
        return true;
    }
    return false;
}

} // namespace

void smartGen_Covered(const tTrafficSwarmOLR *olr, int iEl, double sLink, double *ahead, double *behind)
{
    *ahead = *behind = 0;
    if (olr == nullptr || iEl < 0 || iEl >= olr->nRoute) return;
    const tGenLaneSection &e = olr->ls[iEl];
    *ahead = e.dir > 0 ? e.sAhead - sLink : sLink - e.sAhead;
    *behind = e.dir > 0 ? sLink - e.sBehind : e.sBehind - sLink;
    for (int i = 0; i < olr->nRoute; i++) {
        if (i == iEl) continue;
        (i > iEl ? *ahead : *behind) += std::abs(olr->ls[i].sAhead - olr->ls[i].sBehind);
    }
}

int smartGen_EgoElement(const tTrafficSwarmOLR *olr, const tSmartGenEgoTrack *tr, int from, double *sLink)
{
    if (olr == nullptr || olr->nRoute <= 0) return -1;
    const int n = olr->nRoute;
    from = std::clamp(from, 0, n - 1);
    // Ahead first: on a route that passes a lane section twice the ego drives on to the next.
    for (int i = from; i < n; i++)
        if (holds(olr, i, tr, sLink)) return i;
    for (int i = from - 1; i >= 0; i--)
        if (holds(olr, i, tr, sLink)) return i;
    return -1;
}

int smartGen_EgoTrackNew(tSmartGenGlob *gen, tRoadInst *road, int routeObjId, double sRoute)
{
    tSmartGenEgoTrack &tr = gen->track;
    tr = {};
    tr.iEl = -1;
    tr.lsObjId = tr.juncObjId = -1;
    tr.eval = RoadNewRoadEval(road, 0, ROAD_EVAL_LANES, "Traffic Source Sink");
    if (tr.eval == nullptr) {
        LogErrF(EC_Init, "%s: Failed to allocate memory", SwarmMsg);
        return -1;
    }
    if (RoadEvalSetRouteByObjId(tr.eval, routeObjId, 0) != 0) {
        LogErrF(EC_Init, "%s: Invalid route parameter", SwarmMsg);
        return -1;
    }
    tr.route = routeObjId;
    tr.fresh = 1;
    gen->lastS = tr.sPrev = sRoute;
    return 0;
}

void smartGen_EgoTrackDelete(tSmartGenGlob *gen)
{
    RoadDeleteRoadEval(gen->track.eval);
    gen->track = {};
    gen->track.iEl = -1;
}

void smartGen_EgoTrackRoute(tSmartGenGlob *gen, tRoadInst *road, int routeObjId, double sRoute)
{
    tSmartGenEgoTrack &tr = gen->track;
    if (tr.eval == nullptr) return;
    RoadResetRoadEval(tr.eval, road);
    // A route the handle refuses leaves it without route: the next cycle reports it.
    RoadEvalSetRouteByObjId(tr.eval, routeObjId, 0);
    tr.route = routeObjId;
    tr.fresh = 1;
    tr.evalFailed = 0;
    tr.lapRebuild = 0;
    gen->lastS = tr.sPrev = sRoute;
}

int smartGen_EgoTrack(tSmartGenGlob *gen, tRoadInst *road, const tSmartGenEgoIn *in)
{
    tSmartGenEgoTrack &tr = gen->track;
    double loopStart = 0, loopLength = 0;
    const int closed = RoadRouteObjClosed(road, tr.route, &loopStart, &loopLength);
    const double len = RoadRouteObjGetLength(road, tr.route);
    if (tr.eval == nullptr || closed < 0 || !(len > 0)) {
        LogErrF(EC_Sim, "%s: Invalid route parameter", SwarmMsg);
        return -1;
    }
    if (tr.evalFailed && in->distance - tr.failDist > FailTolerance) {
        LogErrF(EC_Sim, "%s: Road evaluation error for too long", SwarmMsg);
        return -1;
    }
    const double sLast = gen->lastS;
    tRoadRouteEvalExtRes res{};
    int rc = evalAt(tr.eval, sLast, in->poi, &res);
    bool lap = false;
    if (rc == 0 && !tr.fresh && in->t >= 0.5 * in->dT && std::abs(res.s - sLast) > in->v * in->dT + 1) {
        // Past the end of a closed route the route s starts again; any other jump is a position
        // found from a wrong start: searched again from scratch, from just behind the last one.
        lap = closed == 1 && ((sLast > 0.75 * len && res.s < 0.25 * len) || (sLast < 0.25 * len && res.s > 0.75 * len));
        if (!lap) {
            RoadResetRoadEval(tr.eval, road);
            RoadEvalSetRouteByObjId(tr.eval, tr.route, 0);
            rc = evalAt(tr.eval, std::max(0.0, sLast - 1), in->poi, &res);
        }
    }
    if (rc != 0) {
        if (!tr.failWarned) LogWarnF(EC_Sim, "%s: Road evaluation failed at sRoute %.3f", SwarmMsg, sLast);
        tr.failWarned = 1;
        if (!tr.evalFailed) tr.failDist = in->distance;
        tr.evalFailed = 1;
        return 0;
    }
    tr.evalFailed = 0;
    tr.fresh = 0;
    tr.sPrev = sLast;
    gen->lastS = res.s;

    const tTrafficSwarmOLR *olr = gen->olr;
    if (olr == nullptr || olr->nRoute <= 0 || (!res.onJunction && res.LinkObjId < 0)) {
        LogErrF(EC_Sim, "%s: Current link/junction not available", SwarmMsg);
        return -1;
    }
    tr.onJunction = res.onJunction;
    tr.juncObjId = res.onJunction ? res.JuncObjId : -1;
    tr.lsObjId = res.onJunction ? -1 : res.Lanes.LSObjId;
    tr.toStart = res.s2Start;
    tr.toEnd = res.s2End;
    const int from = tr.iEl >= 0 ? tr.iEl : olr->iEgo;
    double sLink = 0;
    const int iEl = smartGen_EgoElement(olr, &tr, from, &sLink);
    if (iEl < 0) {
        // The range does not run on over the start of a closed route: a lap builds it anew.
        if (lap) {
            tr.lapRebuild = 1;
            return 0;
        }
        LogErrF(EC_Sim, "%s: Current %s not available", SwarmMsg, res.onJunction ? "junction" : "lane section");
        return -1;
    }
    tr.iEl = iEl;
    tr.sLink = sLink;
    smartGen_Covered(olr, iEl, sLink, &gen->coveredAhead, &gen->coveredBehind);
    return 0;
}
