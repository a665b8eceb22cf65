// Traffic swarm generator: lane templates and temporary routes. Walking a link along its lanes
// both ways, one template per lane collects the lane and connector paths that traffic passes,
// follows lane changes, hands density over where connectors end and splits it where they branch
// off; a closed template becomes temporary routes of the road (into each junction path at its
// end) entered into the link input. The caller's thread; allocates in proportion to the lanes.
#include "road/traffic/TrafficSD_Internal.h"

#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadObject.h"
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

void logErr(tRoadInst *road, const char *text)
{
    roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "%s", text);
}

// A negative or unknown id gives false, so callers can pass the -1 of a failed look-up straight
// in.
bool isType(tRoadInst *road, int id, int type)
{
    const tRoadObjEntry *e = id >= 0 ? roadGetObjEntry(road, id) : nullptr;
    return e && e->Type == type;
}

bool roadLike(int type)
{
    return type == 0 || type == 17 || type == 18;
}

// Position on a path at a link position, -1 when the path does not hold it.
double pathS(tRoadInst *road, int pathId, double sLink)
{
    double s = -1;
    if (roadPathSRef2SPath(road, pathId, sLink, 0, &s) != 0) return -1;
    return s;
}

// The driving side's lanes of a lane list.
const tRoadLaneListExtEntry *drivingLanes(tRoadInst *road, const tRoadLaneListExt &l, int *n)
{
    // Path mode -1 selects the right-hand list. The count is capped because callers use the lane
    // index directly in template arrays of TrafficSD_nLaneMax elements.
    const bool right = RoadGetPathMode(road) == -1;
    *n = std::min(right ? l.nRight : l.nLeft, int(TrafficSD_nLaneMax));
    return right ? l.Right : l.Left;
}

// Whether a path ends in a non-drivable section.
bool endsClosed(const tRoadPath *p)
{
    // Each width switch toggles between drivable and closed, so the parity gives the state at the
    // end. A path that starts drivable ends closed after 1 switch and open after 2; one that
    // starts closed ends closed after 2. Without a switch the answer is false whatever the start
    // state.
    return p->nWidthSwitch > 0 && (p->nWidthSwitch % 2) == p->widthOkAtStart;
}

bool isSuccessor(const tRoadPath *prev, int id)
{
    for (int k = 0; prev && k < prev->outList.count; k++)
        if (prev->outList.entries[k].path && prev->outList.entries[k].path->objId == id) return true;
    return false;
}

// Density that holds at the current end of the template; -1 stands for an empty vector, so callers
// that calculate with it have to catch the negative value.
double lastRho(const tTrafficSDLaneTmp &t)
{
    return t.Rho.empty() ? -1 : t.Rho.back().rho;
}

} // namespace

// ---- lane queries ----

int tsd_GetLaneInfo4sLink(tRoadInst *road, tRoadEvalHdl eval, int linkObjId, double sLink, int dir, tRoadLaneListExt *lanes)
{
    // Goes from the link position to a point in space: the lane topology gives the lateral offset,
    // the link geometry gives position and tangent there, and the lane evaluation lists the lanes
    // around that point. Any failure returns a negative code, and lanes is not to be used then.
    if (!isType(road, linkObjId, ROAD_OT_LINK)) return -1;
    double off = 0, doff = 0;
    if (roadLaneTopologyGetLatOff(road, linkObjId, sLink, &off, &doff) != 0) return -2;
    const tRoadObjGeoEvalIn q{linkObjId, 1, sLink, off, 0, 0, 0};
    tRoadObjGeoEvalRes r;
    if (RoadLinkGeoEval(eval, nullptr, &q, &r) != 0) {
        roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Failed to eval link geo for st=%g %g on linkObjId=%d", sLink, off,
                linkObjId);
        return -3;
    }
    // The tangent is turned round for dir -1, so the lanes are listed as a driver travelling
    // against the link meets them. That lets the rest of the walk treat both directions alike,
    // with lane index 0 counted from the same side of the driver.
    const tRoadGeoEvalIn g{r.xyz[0], r.xyz[1], r.xyz[2], dir * r.suv[0], dir * r.suv[1]};
    if (RoadLaneEvalExt(eval, nullptr, &g, lanes) != 0) {
        logErr(road, "TrafficSD: Failed to eval lane");
        return -4;
    }
    return 0;
}

// Passes on the result code of the section query and drops the section bounds, which the lane
// check does not need.
int tsd_GetPathDriveSecChecked(tRoadInst *road, int pathObjId, double s)
{
    double a, b;
    return tsd_GetPathDriveSec(road, pathObjId, s, &a, &b);
}

// Finds which lane index and walking direction belong to a lane path. The forward lanes are
// searched at sStart and the backward lanes at sEnd, because those are the positions where the two
// walks begin; the index found is thus valid for the first step of the matching walk. laneIdx and
// dir are written on success alone.
int tsd_Get_LaneIdx_InDirLink_ByObjId(tRoadInst *road, tRoadEvalHdl eval, int linkObjId, double sStart, double sEnd,
                                      int lanePathObjId, double sOnPath, int *laneIdx, int *dir)
{
    for (int pass = 0; pass < 2; pass++) {
        const int d = pass == 0 ? 1 : -1;
        tRoadLaneListExt l;
        if (tsd_GetLaneInfo4sLink(road, eval, linkObjId, pass == 0 ? sStart : sEnd, d, &l) < 0) return pass == 0 ? -1 : -3;
        int n;
        const tRoadLaneListExtEntry *e = drivingLanes(road, l, &n);
        for (int i = 0; i < n; i++) {
            if (RoadLaneGetLanePathObjId(road, e[i].LaneObjId) != lanePathObjId) continue;
            const bool ok = roadLike(e[i].Type) &&
                            (e[i].Width > 2.800000001 || tsd_GetPathDriveSecChecked(road, lanePathObjId, sOnPath) > 0);
            // A path that is found on an unsuitable lane ends the search with an error; the other
            // direction is not tried. A narrow lane still passes if the drive-section query at
            // sOnPath returns a positive value.
            if (!ok) {
                roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr,
                        "TrafficSD: Can't get lane Id on lanepath (objId=%d) if type and width are not suitable", lanePathObjId);
                return pass == 0 ? -2 : -4;
            }
            *laneIdx = i;
            *dir = d;
            return 0;
        }
    }
    roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Lanepath (objId=%d) not found at link start or end position",
            lanePathObjId);
    return -5;
}

// ---- density elements ----

int Add_vecElm2LaneTmpList(tTrafficSDLaneTmp *t, double sLink, double rho, double q, int dir, int rhoAbs, int qAbs)
{
    // Elements must follow the walking direction: for dir 1 sLink may not fall, for dir -1 it may
    // not rise. An equal position is accepted, so several changes can be recorded at one spot, and
    // the later one then holds from there on.
    if (!t->Rho.empty() && (sLink - t->Rho.back().s) * dir < 0) return -1;
    double r = rho, c = q;
    if (!t->Rho.empty()) {
        const tTrafficSDRhoElm &last = t->Rho.back();
        // Without rhoAbs the value is a change to the density so far; with it the value replaces
        // that density. The first element is taken as given in both cases.
        if (!rhoAbs) r = rho + last.rho;
        // Car ratios mix in proportion to the densities: 0.2 at ratio 0.8 joined by 0.1 at ratio
        // 0.5 gives (0.05 + 0.16) / 0.3 = 0.7. The clamp keeps the divisor above zero.
        if (!qAbs) c = (q * rho + last.q * last.rho) / std::clamp(rho + last.rho, 1e-6, 2.0);
    }
    // The lower bound turns zero and negative values into 1e-6, so later divisions and weightings
    // find a positive density.
    t->Rho.push_back({sLink, std::clamp(r, 1e-6, 1.0), std::clamp(c, 1e-6, 1.0)});
    return 0;
}

// Logs the vector and its mean over the length. The mean is -1 for an empty vector, and the first
// element's density when that element lies at the template's end.
void tsd_LaneTmp_LogRho(tRoadInst *road, const tTrafficSDLaneTmp *t)
{
    double m = -1;
    if (!t->Rho.empty()) {
        double sum = 0;
        for (size_t k = 0; k < t->Rho.size(); k++) {
            const double s1 = k + 1 < t->Rho.size() ? t->Rho[k + 1].s : t->sLinkEnd;
            sum += std::fabs(s1 - t->Rho[k].s) * t->Rho[k].rho;
        }
        const double len = std::fabs(t->sLinkEnd - t->Rho[0].s);
        m = len > 0 ? sum / len : t->Rho[0].rho;
    }
    roadLog(road, 0, TrafficSD_MsgDebug, "  rho_cur vector: (rho mean=%g)", m);
    roadLog(road, 0, TrafficSD_MsgDebug, "   sLink_start=%g", t->sLinkStart);
    for (const tTrafficSDRhoElm &e : t->Rho) roadLog(road, 0, TrafficSD_MsgDebug, "    sLink=%g rho=%g", e.s, e.rho);
    roadLog(road, 0, TrafficSD_MsgDebug, "   sLink_end=%g", t->sLinkEnd);
}

// ---- entering routes into the link input ----

int CheckIfTempRouteWithLastPathOnJunc(tRoadInst *road, int routeObjId)
{
    // Returns 1 for a temporary route whose last path lies on a non-virtual junction, 0 for other
    // routes and objects, and -1 for a route without a last path. Callers compare with 1, so the
    // error counts as a no.
    if (!isType(road, routeObjId, ROAD_OT_ROUTE)) return 0;
    const tRoadPath *last = GetLastPathOnRoute(road, routeObjId);
    if (!last) return -1;
    const char *name = RoadRouteGetNameByObjId(road, routeObjId);
    const int kind = isType(road, last->rootObjId, ROAD_OT_JUNCTION) ? tsd_JunctionKind(road, last->rootObjId) : -1;
    // Temporary routes are recognised by their name alone. The prefix and its length of 10
    // characters must match what newTempRoute writes.
    return name && strncmp(name, "tempRoute=", 10) == 0 && kind >= 0 && kind != RJT_Virtual ? 1 : 0;
}

// Enters a lane path or temporary route with the template's mean density and car ratio, scaled by
// w for the density. A template shorter than 10 m or without paths adds nothing and still returns
// 0. -1 means that the list could not grow.
int AddRouteToInLinkList(tRoadInst *road, tTrafficSDLinkIn *li, const tTrafficSDLaneTmp *t, int objId, double w)
{
    const double len = std::fabs(t->sLinkEnd - t->sLinkStart);
    if (len < 10 || t->Paths.empty()) return 0;
    // These negative values go into the entry when the template has no density elements.
    double d = -w, r = -1;
    if (!t->Rho.empty()) {
        // Each element holds until the next one, the last until sLinkEnd. Density 0.2 from 0 m and
        // 0.4 from 30 m, with the end at 100 m, give (6 + 28) / 100 = 0.34. The absolute lengths
        // make this work for both walking directions. The car ratio is averaged over the length
        // too, not over the vehicles.
        double sd = 0, sq = 0;
        for (size_t k = 0; k < t->Rho.size(); k++) {
            const double s1 = k + 1 < t->Rho.size() ? t->Rho[k + 1].s : t->sLinkEnd;
            sd += std::fabs(s1 - t->Rho[k].s) * t->Rho[k].rho;
            sq += std::fabs(s1 - t->Rho[k].s) * t->Rho[k].q;
        }
        // The mean counts from the first density element, which need not lie at sLinkStart. With
        // no length left, the first element's values are used.
        const double span = std::fabs(t->sLinkEnd - t->Rho[0].s);
        d = span > 0 ? w * sd / span : w * t->Rho[0].rho;
        r = span > 0 ? sq / span : t->Rho[0].q;
    }
    const int first = t->Paths[0];
    const bool isRoute = isType(road, objId, ROAD_OT_ROUTE);
    const bool onJunc = CheckIfTempRouteWithLastPathOnJunc(road, objId) == 1;
    for (int k = 0; k < li->nRoute; k++) {
        tTrafficSDRouteIn &e = li->Route[k];
        // The entry is matched by the lane path on which the template starts. A route takes over
        // that entry including its ObjId, so when a template yields several junction routes, the
        // first replaces the lane path and the next ones no longer find it and are appended,
        // unless the path was listed more than once.
        if (e.ObjId != first) continue;
        if (isRoute) {
            e.Kind = TrafficSD_Kind_Route;
            e.ObjId = objId;
            roadLog(road, 0, TrafficSD_MsgDebug, "TrafficSD: Replace temp. route in list (routeObjId=%d for lanepathObjId=%d)\n", objId, first);
        } else {
            roadLog(road, 0, TrafficSD_MsgDebug, "TrafficSD: Leave path in list (lanepathObjId=%d)\n", first);
        }
        e.rho = d;
        e.ratioCar = r;
        // The stretch is the overlap of the caller's bounds and the template, where 0 or less
        // means no bound. With no bounds, b0 = 20 and len = 300 the entry runs from 20 to 320 m;
        // with a caller's end of 250 it stops at 250.
        e.sStart = e.sStart <= 0 ? t->b0 : std::max(e.sStart, t->b0);
        if (e.sEnd <= 0) {
            // A route that runs into a junction path keeps its open end; a bound of start plus len
            // would cut off the junction path, which lies beyond the template's length.
            if (!(isRoute && onJunc)) e.sEnd = e.sStart + len;
        } else {
            e.sEnd = std::min(e.sStart + len, e.sEnd);
        }
        return 0;
    }
    // The list pointer is replaced only after success, so the old list stays intact on failure.
    // Growing can move the entries, and references or pointers into the list taken earlier are
    // invalid afterwards.
    auto *grown = static_cast<tTrafficSDRouteIn *>(roadMemRealloc(li->Route, li->nRoute + 1, sizeof(tTrafficSDRouteIn)));
    if (!grown) return -1;
    li->Route = grown;
    tTrafficSDRouteIn &e = li->Route[li->nRoute++];
    e.Kind = isRoute ? TrafficSD_Kind_Route : TrafficSD_Kind_LanePath;
    e.ObjId = objId;
    e.rho = d;
    e.ratioCar = r;
    e.sStart = t->b0;
    e.sEnd = isRoute && onJunc ? -1 : t->b0 + len;
    roadLog(road, 0, TrafficSD_MsgDebug, "");
    roadLog(road, 0, TrafficSD_MsgDebug,
            isRoute ? "TrafficSD: Add new temp. route in list (routeObjId=%d for lanepathObjId=%d)"
                    : "TrafficSD: Add new path=%d in list (lanepathObjId=%d)",
            objId, first);
    return 0;
}

// ---- closing a template ----

namespace {

// A temporary route of the template's paths, then junction path jp (-1 none); its object id or -1.
int newTempRoute(tRoadInst *road, const tTrafficSDLaneTmp *t, int jp)
{
    // Builds in a fixed order: the route, its name, one driving path, the template's paths in
    // driving order, the junction path, and last the two finishing calls that complete the route
    // once its paths are known.
    const int r = RoadAddRoute(road);
    if (r < 0) {
        if (jp < 0)
            roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Failed to generate new route starting on lanepath (ObjId=%d)", t->Paths[0]);
        else
            roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr,
                    "TrafficSD: Failed to generate new route starting on lanepath (ObjId=%d) and ending on junction path (ObjId=%d)",
                    t->Paths[0], jp);
        return -1;
    }
    char name[64];
    const int rid = RoadRouteObjIdGetRouteId(road, r);
    if (jp < 0) snprintf(name, sizeof name, "tempRoute=%d", rid);
    else snprintf(name, sizeof name, "tempRoute=%d_JuncPath=%d", rid, jp);
    if (RoadRouteObjSetName(road, r, name) != 0) {
        roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Failed to set the route name of new route (routeObjId=%d)", r);
        return -1;
    }
    const int dp = RoadRouteAddDrvPath(road, r);
    if (dp < 0) {
        roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Failed to generate driving path on route (routeObjId=%d)", r);
        return -1;
    }
    for (int p : t->Paths)
        if (RoadAddPath2DrvPath(road, dp, p) != 0) {
            roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Failed to add lanepath (ObjId=%d) to driving path", p);
            return -1;
        }
    // The junction path has to be added last, because CheckIfTempRouteWithLastPathOnJunc looks at
    // the last path of the route to decide whether its end stays open.
    if (jp >= 0 && RoadAddPath2DrvPath(road, dp, jp) != 0) {
        roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Failed to add junction path (ObjId=%d) to driving path", jp);
        return -1;
    }
    if (RoadRouteFinish(road, r) != 0 || roadBuilderFinishRoute(road, r) != 0) {
        roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Failed to finish the new route (routeObjId=%d)", r);
        return -1;
    }
    char line[TrafficSD_MsgLen];
    snprintf(line, sizeof line, "TrafficSD: New temp. route added in the road (routeObjId=%d, '%s'): PathList:", r, name);
    // The 16 bytes held back leave room for the junction path's id: brackets, blank and up to 10
    // digits take 13 characters plus the terminator.
    tsd_AppendIds(line, sizeof line - 16, t->Paths.data(), int(t->Paths.size()));
    if (jp >= 0) {
        const size_t n = strlen(line);
        snprintf(line + n, sizeof line - n, " (%d)", jp);
    }
    roadLog(road, 0, TrafficSD_MsgDebug, "");
    roadLog(road, 0, TrafficSD_MsgDebug, "%s", line);
    return r;
}

} // namespace

// Closes a template: trims its densities, looks for junction paths that continue its last lane
// path, and enters the result into out. One route per junction path is made, a single plain route
// if there is none, or no route at all if the lane path alone says enough. The template is
// released on success; on failure it stays active.
int tsd_GenRouteFromLaneTmp(tRoadInst *road, tTrafficSDLinkIn *out, tTrafficSDLaneTmp *t)
{
    // The density vector ends where the template does.
    if (!t->Rho.empty()) {
        // A lane split may have moved sLinkEnd back to the point where a connector opened, so
        // elements recorded after that point are dropped here. If even the first one lies beyond
        // the end, the vector becomes empty.
        const int dir = t->sLinkEnd >= t->sLinkStart ? 1 : -1;
        while (t->Rho.size() > 1 && (t->Rho.back().s - t->sLinkEnd) * dir > 0) t->Rho.pop_back();
        if ((t->Rho.front().s - t->sLinkEnd) * dir > 0) t->Rho.clear();
    }
    // Just the two marks are cleared. Con has to survive, since connectors opened by this template
    // still hand their density over further along the link; Rho stays as well, and Paths is
    // emptied when the template starts again.
    const auto reset = [t] {
        t->Active = 0;
        t->Used = 0;
    };
    // Without an output list the walk serves to collect densities, and no route is created.
    if (!out) {
        reset();
        return 0;
    }
    if (t->Paths.empty()) return -1;
    const tRoadPath *X = RoadGetRoadPathByObjId(road, t->Paths.back());
    std::vector<int> jps;
    std::vector<double> wts;
    double W = 0;
    if (X && tsd_IsLanePathOnLink(road, X->objId)) {
        bool atEnd = false;
        // Junction paths are considered only if some successor leaves X at its very end, within
        // 1e-6 m.
        for (int k = 0; k < X->outList.count; k++) atEnd = atEnd || std::fabs(X->outList.entries[k].s - X->length) <= 1e-6;
        for (int k = 0; atEnd && k < X->outList.count; k++) {
            const tRoadPath *g = X->outList.entries[k].path;
            const int kind = g && isType(road, g->rootObjId, ROAD_OT_JUNCTION) ? tsd_JunctionKind(road, g->rootObjId) : -1;
            if (kind < 0 || kind == RJT_Virtual) continue;
            jps.push_back(g->objId);
            // Path densities serve as weights for splitting the traffic: 30 and 10 give shares of
            // 0.75 and 0.25. The floor of 1e-6 keeps W above zero, so paths without weight or
            // density share equally instead of causing a division by zero.
            wts.push_back(std::max(g->trfWeight > 0 ? RoadPathGetTrfDensity(road, g->objId) : 0.0, 1e-6));
            W += wts.back();
        }
    }
    // A single lane path that leads into no junction needs no temporary route; its own entry in
    // the list is updated, or added if it is not there.
    if (t->Paths.size() == 1 && tsd_IsLanePathOnLink(road, t->Paths[0]) && jps.empty()) {
        roadLog(road, 0, TrafficSD_MsgDebug, "TrafficSD: Lane path is used only (pathObjId=%d)", t->Paths[0]);
        tsd_LaneTmp_LogRho(road, t);
        if (AddRouteToInLinkList(road, out, t, t->Paths[0], 1.0) < 0) {
            roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Failed to update lane path info in input list (pathObjId=%d)", t->Paths[0]);
            return -1;
        }
        reset();
        return 0;
    }
    const size_t nRoutes = std::max<size_t>(1, jps.size());
    for (size_t k = 0; k < nRoutes; k++) {
        const int jp = jps.empty() ? -1 : jps[k];
        const int r = newTempRoute(road, t, jp);
        if (r < 0) return -1;
        tsd_LaneTmp_LogRho(road, t);
        // The weights of the junction routes add up to 1, so together they carry the template's
        // density.
        if (AddRouteToInLinkList(road, out, t, r, jps.empty() ? 1.0 : wts[k] / W) < 0) {
            roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Failed to add new route on lane (routeObjId=%d)", r);
            return -1;
        }
    }
    reset();
    return 0;
}

// ---- hand-over at a connector's end ----

int tsd_Check4OpenLaneTmp(tTrafficSDHdl *h, tTrafficSDLaneTmp *tmps, int i, int dir, double sLink, int nLanes,
                          const tRoadLaneListExtEntry *lanes)
{
    // Hands the density of a connector that ends at sLink to the lane it leads to, and marks that
    // lane as used. A lane with a higher index than i can start in the same step, because the
    // caller's loop has yet to reach it; a lower one has to wait for the next step.
    tRoadInst *road = h->road;
    tTrafficSDLaneTmp &T = tmps[i];
    for (size_t k = 0; k < T.Con.size(); k++) {
        // A copy, because the entry is erased below while its values are still those of this
        // hand-over.
        const tTrafficSDConEntry e = T.Con[k];
        if (std::fabs(e.sEnd - sLink) > 1e-6) continue;
        const tRoadPath *succ = e.Con->outList.count > 0 ? e.Con->outList.entries[0].path : nullptr;
        for (int j = 0; succ && j < nLanes; j++) {
            if (RoadLaneGetLanePathObjId(road, lanes[j].LaneObjId) != succ->objId) continue;
            tTrafficSDLaneTmp &Tj = tmps[j];
            Tj.Used = 1;
            int aR = 0, aQ = 0;
            // These are read before anything is appended, as the target template can be the same
            // one as T.
            const double given = T.Rho.empty() ? -1 : T.Rho.front().rho, givenQ = T.Rho.empty() ? -1 : T.Rho.front().q;
            const double rho = Check_rho_FromRoad(h, succ->objId, e.rho, given, &aR);
            const double q = Check_ratioCar_FromRoad(h, succ->objId, e.q, givenQ, &aQ);
            // A value taken from the road replaces the density of the target lane; otherwise the
            // connector's share is added to what the lane carries already.
            if (Add_vecElm2LaneTmpList(&Tj, sLink, rho, q, dir, aR, aQ) < 0) return -1;
            break;
        }
        // The connector is removed even when no lane matched its successor. Erasing shifts the
        // indices, so the loop ends here and a call deals with one connector at most.
        T.Con.erase(T.Con.begin() + long(k));
        return 0;
    }
    return 0;
}

// ---- one step of the walk ----

int tsd_UpdateLaneTmpListOnLinkPos(tTrafficSDHdl *h, tRoadEvalHdl eval, tTrafficSDLinkIn *out, tTrafficSDLaneTmp *tmps,
                                   int linkObjId, double sLink, int dir, double *step)
{
    // Moves all lane templates of one direction to sLink and works out how far the walk may go
    // before something changes: the end of the first lane's path, the end of an open connector or
    // the opening of the next one. Negative results stop the walk.
    tRoadInst *road = h->road;
    *step = 5.0 * dir;
    tRoadLaneListExt lanes;
    if (tsd_GetLaneInfo4sLink(road, eval, linkObjId, sLink, dir, &lanes) < 0) return -1;
    int nLanes = 0;
    const tRoadLaneListExtEntry *L = drivingLanes(road, lanes, &nLanes);
    const int p0 = nLanes > 0 ? RoadLaneGetLanePathObjId(road, L[0].LaneObjId) : -1;
    const tRoadPath *P0 = p0 >= 0 ? RoadGetRoadPathByObjId(road, p0) : nullptr;
    if (!P0) return -2;
    // Link position 1e-6 m short of the end of the first lane's path, so that the next stop still
    // lies on that path. Walking forward at sLink 100 with 2 m of path left, the candidate is just
    // below 102.
    double c = sLink + (P0->length - 1e-6 - pathS(road, p0, sLink)) * dir;
    roadLog(road, 0, TrafficSD_MsgDebug, " sLink=%g InLinkDir=%d nLanes=%d:", sLink, dir, nLanes);
    const auto nearer = [&](double x) {
        // Keeps whichever position comes first in walking direction: for dir -1 a candidate at 90
        // wins over one at 80.
        if ((x - c) * dir < 0) c = x;
    };
    for (int i = 0; i < nLanes; i++) {
        tTrafficSDLaneTmp &T = tmps[i];
        // Connectors whose end lies more than 2e-6 m behind are dropped; a hand-over needs the end
        // within 1e-6 m of the current position.
        T.Con.erase(std::remove_if(T.Con.begin(), T.Con.end(),
                                   [&](const tTrafficSDConEntry &e) { return (sLink - e.sEnd) * dir > 2e-6; }),
                    T.Con.end());
        // This comes before the test for use, because a template that is already closed can still
        // hold connectors whose density has to reach another lane.
        if (tsd_Check4OpenLaneTmp(h, tmps, i, dir, sLink, nLanes, L) < 0) return -4;
        for (const tTrafficSDConEntry &e : T.Con) nearer(e.sEnd);
        if (!T.Used) continue;
        const int pid = RoadLaneGetLanePathObjId(road, L[i].LaneObjId);
        const tRoadPath *P = pid >= 0 ? RoadGetRoadPathByObjId(road, pid) : nullptr;
        if (!P) {
            if (!T.Active) {
                T.Used = 0;
                return 0;
            }
            roadLog(road, 0, TrafficSD_MsgDebug, "Generate route from laneIdx=%d InLinkDir=%d: no valid lane", i, dir);
            return tsd_GenRouteFromLaneTmp(road, out, &T) < 0 ? -5 : 0;
        }
        const double b = pathS(road, pid, sLink);
        const double w = L[i].Width, off = L[i].tMidLane;
        if (!T.Active) {
            // A marked lane starts when it is of a road type, wide enough and without open
            // connectors. Until then it stays marked and is tested again at the next step, with
            // its density elements waiting in Rho.
            if (roadLike(L[i].Type) && w > 2.800000001 && T.Con.empty()) {
                T.Active = 1;
                T.Paths.clear();
                T.LaneObjId = L[i].LaneObjId;
                T.b0 = b;
                T.sLinkStart = T.sLinkEnd = sLink;
                T.Width = w;
                T.Off = off;
                roadLog(road, 0, TrafficSD_MsgDebug, "");
                roadLog(road, 0, TrafficSD_MsgDebug, "TrafficSD: Starting new temp. route on lane %d (laneObjId=%d)", i, L[i].LaneObjId);
                T.Paths.push_back(pid);
            }
            continue;
        }
        roadLog(road, 0, TrafficSD_MsgDebug, "  active laneIdx=%d laneObjId=%d width=%g roadtypeIsRoad=%d rho_cur=%g", i,
                L[i].LaneObjId, w, int(roadLike(L[i].Type)), lastRho(T));
        // The end follows the walk, so a template closed at any point below is complete up to this
        // position. Some branches move it afterwards.
        T.sLinkEnd = sLink;
        bool close = false, roadDens = false;
        // Another lane now has this index. If its path follows the previous one, the template just
        // goes on; if width or offset jumped by more than 0.5 m, the lanes have split and a
        // connector may lead to the new lane; in the remaining case the template is closed.
        if (L[i].LaneObjId != T.LaneObjId) {
            const int prevPath = T.Paths.back();
            if (isSuccessor(RoadGetRoadPathByObjId(road, prevPath), pid)) {
                T.LaneObjId = L[i].LaneObjId;
                T.Paths.push_back(pid);
                roadDens = true;
            } else if (std::fabs(w - T.Width) > 0.5 || std::fabs(off - T.Off) > 0.5) {
                roadLog(road, 0, TrafficSD_MsgDebug, " Detecting lane split on LaneTmp=%d at sLink=%g laneObjId: %d (new) %d (prev) with nConPath=%d",
                        i, sLink, L[i].LaneObjId, T.LaneObjId, int(T.Con.size()));
                bool taken = false;
                for (size_t k = 0; k < T.Con.size() && !taken; k++) {
                    const tTrafficSDConEntry e = T.Con[k];
                    if (e.Con->outList.count != 1) continue;
                    // The connector leads to the lane that now has this index, so the template
                    // follows it: connector path and lane path are appended in driving order.
                    if (e.Con->outList.entries[0].path->objId != pid) continue;
                    T.Paths.push_back(e.Con->objId);
                    T.Paths.push_back(pid);
                    T.LaneObjId = L[i].LaneObjId;
                    // The connector's density becomes absolute from here on. The 0.1 m puts the
                    // element behind the one recorded where the newest connector opened, which
                    // keeps the vector in walking order.
                    if (Add_vecElm2LaneTmpList(&T, T.Con.back().sOpen + 0.1 * dir, e.rho, e.q, dir, 1, 1) < 0) return -7;
                    T.Con.erase(T.Con.begin() + long(k));
                    taken = true;
                    roadDens = true;
                }
                if (!taken) {
                    if (!T.Con.empty()) {
                        // No connector leads to the new lane. The template then finishes on the
                        // newest connector, and its link stretch is cut back to where that
                        // connector opened.
                        T.Paths.push_back(T.Con.back().Con->objId);
                        T.sLinkEnd = T.Con.back().sOpen;
                    }
                    close = true;
                    roadDens = true;
                }
            } else {
                close = true;
                roadDens = true;
            }
        }
        if (roadDens) {
            int aR = 0, aQ = 0;
            const double rho = Check_rho_FromRoad(h, pid, lastRho(T), T.Rho.empty() ? -1 : T.Rho.front().rho, &aR);
            const double q = Check_ratioCar_FromRoad(h, pid, T.Rho.empty() ? -1 : T.Rho.back().q,
                                                     T.Rho.empty() ? -1 : T.Rho.front().q, &aQ);
            // On a new path an element is added only when the road supplies the density or the car
            // ratio. Otherwise the last element simply keeps holding.
            if ((aR || aQ) && Add_vecElm2LaneTmpList(&T, sLink, rho, q, dir, aR, aQ) < 0) return -9;
        }
        // Starting needs slightly more than 2.8 m and closing slightly less, so a lane of exactly
        // 2.8 m neither starts a template nor ends a running one.
        if (close || w < 2.7999999989999997) {
            roadLog(road, 0, TrafficSD_MsgDebug, "Generate route from laneIdx=%d InLinkDir=%d: lane width changes or merging", i, dir);
            if (tsd_GenRouteFromLaneTmp(road, out, &T) < 0) return -10;
        }
        // As one call handles a single connector, this second one can hand over another that ends
        // at the same position. Templates closed just above pass through here too.
        if (tsd_Check4OpenLaneTmp(h, tmps, i, dir, sLink, nLanes, L) < 0) return -11;
        for (const tTrafficSDConEntry &e : T.Con) nearer(e.sEnd);
        if (T.Active) {
            const int nSucc = P->outList.count;
            int nEnd = 0;
            // Successors at the path's very end are counted apart, since they continue the lane
            // and do not branch off along it.
            for (int k = 0; k < nSucc; k++) nEnd += std::fabs(P->outList.entries[k].s - P->length) <= 1e-6;
            for (int k = 0; k < nSucc; k++) {
                const tRoadPath *G = P->outList.entries[k].path;
                const double F = P->outList.entries[k].s;
                // Lane paths, junction paths and successors already passed are left out; what
                // remains are connectors on a link from the current position onwards.
                if (!G || G->kind == ROAD_OT_LANEPATH || !isType(road, G->rootObjId, ROAD_OT_LINK) || F < b - 1e-6) continue;
                if (G->outList.count != 1) {
                    roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Failed to find next lane path on connector path (ObjId=%d)", G->objId);
                    return -12;
                }
                // A connector still ahead only limits the step, so that the walk stops at its
                // start and opens it there. Leaving the loop relies on the successors being
                // ordered by position.
                if (std::fabs(F - b) >= 1e-6) {
                    nearer(sLink + (F - b) * dir);
                    break;
                }
                // Index of the last successor that branches off before the path's end: with 3
                // successors, one of them at the end, this is k = 1. It too relies on the order of
                // the list.
                const bool lastCon = nSucc - nEnd - 1 == k;
                const bool laneEnds = lastCon && endsClosed(P);
                double share;
                // Checks whether the last branch takes all remaining traffic: each successor has
                // to be a connector with a single lane path behind it, and at least two of those
                // must belong to another root object than this lane.
                bool allLeave = lastCon && !endsClosed(P) && tsd_IsLanePathOnLink(road, P->objId);
                int offLink = 0;
                for (int m = 0; allLeave && m < nSucc; m++) {
                    const tRoadPath *x = P->outList.entries[m].path;
                    if (!x || x->kind != ROAD_OT_CONPATH || x->outList.count != 1 || !x->outList.entries[0].path ||
                        x->outList.entries[0].path->kind != ROAD_OT_LANEPATH)
                        allLeave = false;
                    else offLink += x->outList.entries[0].path->rootObjId != P->rootObjId;
                }
                if (laneEnds || (allLeave && offLink >= 2)) {
                    share = 1;
                } else {
                    const double dG = std::max(RoadPathGetTrfDensity(road, G->objId), 1e-6);
                    const double dP = std::max(RoadPathGetTrfDensity(road, P->objId), 1e-6);
                    // Otherwise the traffic divides by the road densities of connector and lane:
                    // 10 on the connector and 30 on the lane give a share of 0.25. If the road has
                    // neither, the floors make it 0.5.
                    share = dG / (dP + dG);
                }
                // Computed before the lane's own element is added below, which would change what
                // lastRho returns. An empty vector counts as density 0, with a car ratio of 0.8.
                const double rhoCon = share * std::max(lastRho(T), 0.0);
                const double qCon = T.Rho.empty() ? 0.8 : T.Rho.back().q;
                // The connector's length is taken as the distance it covers along the link.
                const double sEnd = sLink + G->length * dir;
                bool known = false;
                for (const tTrafficSDConEntry &e : T.Con) known = known || e.Con == G;
                if (!known) T.Con.push_back({G, b, sLink, sEnd, rhoCon, qCon});
                roadLog(road, 0, TrafficSD_MsgDebug, " Adding conpath=%d on LaneTmp=%d at sLink=%g sLink_end_ConPath=%g (rho=%g)", G->objId,
                        i, sLink, sEnd, share);
                int aR = 0;
                const double own = Check_rho_FromRoad(h, P->objId, -1, -1, &aR);
                // The lane's own density from the road is used as an absolute value only if the
                // road really holds one for this path, that is, one that is not negative.
                const bool absRho = aR && RoadPathGetTrfDensity(road, P->objId) >= 0;
                if (Add_vecElm2LaneTmpList(&T, sLink, absRho ? own : -share, qCon, dir, absRho, 0) < 0) return -14;
                if (laneEnds) {
                    roadLog(road, 0, TrafficSD_MsgDebug, " Lane is ending on LaneTmp=%d with ConPath=%d sLink_end_ConPath=%g", i, G->objId, sEnd);
                    // The lane closes after this last connector, so the template ends at the
                    // connector's far end. The connector stays in Con, and its density is still
                    // handed to the next lane when the walk gets there.
                    T.Paths.push_back(G->objId);
                    T.sLinkEnd = sEnd;
                    roadLog(road, 0, TrafficSD_MsgDebug, "Generate route from laneIdx=%d InLinkDir=%d: lane path is ending", i, dir);
                    if (tsd_GenRouteFromLaneTmp(road, out, &T) < 0) return -16;
                    // The template is no longer active, so its remaining successors must not be
                    // opened.
                    break;
                }
            }
        }
        // Kept for the comparison at the next step, which tells a lane split from a mere change of
        // the lane object.
        T.Width = w;
        T.Off = off;
    }
    double d = c - sLink;
    // At most 5 m, so that changes of width are noticed, and at least 2e-6 m. That minimum carries
    // the walk over a path end: the stop lies 1e-6 m before it, and the next position 1e-6 m
    // behind it. It also guarantees progress.
    if (dir > 0) d = std::clamp(d, 2e-6, 5.0);
    else d = std::clamp(d, -5.0, -2e-6);
    *step = d;
    return 0;
}

// ---- walking a link ----

int tsd_Generate_LaneTmpListByInput(tTrafficSDHdl *h, const tTrafficSDLinkIn *li, tTrafficSDLinkIn *out, double sStart,
                                    double sEnd, tTrafficSDLaneTmp *fwd, tTrafficSDLaneTmp *bwd)
{
    // Places the input densities on the lanes, walks the link forward and backward as needed, and
    // closes what is still open at the end. li and out may be the same object; with out null the
    // templates are left for the caller to read. fwd and bwd must each hold TrafficSD_nLaneMax
    // fresh templates.
    tRoadInst *road = h->road;
    if (!li || !isType(road, li->LinkObjId, ROAD_OT_LINK)) {
        logErr(road, "TrafficSD: No valid link input object Id");
        return -1;
    }
    if (li->nRoute <= 0 || !li->Route) {
        logErr(road, "TrafficSD: No valid input path list");
        return -2;
    }
    bool any = false;
    for (int k = 0; k < li->nRoute; k++) {
        if (li->Route[k].Kind != TrafficSD_Kind_LanePath) continue;
        if (!tsd_IsLanePathOnLink(road, li->Route[k].ObjId)) {
            logErr(road, "TrafficSD: No valid lane path input object Id");
            return -3;
        }
        any = true;
    }
    // Link inputs that name no lane path need no templates and count as success.
    if (!any) return 0;
    tRoadEvalHdl eval = RoadNewRoadEval(road, 1, 514, "laneTmp");
    if (!eval) {
        logErr(road, "TrafficSD: Failed to allocate road handle for link information");
        return -4;
    }
    int rc = 0;
    bool anyFwd = false, anyBwd = false;
    // The entries are read by value: closing a template may grow out's list.
    const int nIn = li->nRoute;
    for (int k = 0; rc == 0 && k < nIn; k++) {
        const tTrafficSDRouteIn e = li->Route[k];
        if (e.Kind != TrafficSD_Kind_LanePath) continue;
        roadLog(road, 0, TrafficSD_MsgDebug, "");
        roadLog(road, 0, TrafficSD_MsgDebug, "TrafficSD: Identifying internal route on link (ObjId=%d) between sLink: %g...%g for lanepathObjId=%d",
                li->LinkObjId, sStart, sEnd, e.ObjId);
        int idx = -1, dir = 0;
        if (tsd_Get_LaneIdx_InDirLink_ByObjId(road, eval, li->LinkObjId, sStart, sEnd, e.ObjId, std::max(e.sStart, 0.0), &idx, &dir) < 0) {
            rc = -5;
            break;
        }
        // Lane indices count per direction, hence the two separate arrays.
        tTrafficSDLaneTmp &T = dir > 0 ? fwd[idx] : bwd[idx];
        T.Used = 1;
        int aR = 0, aQ = 0;
        const double rho = Check_rho_FromRoad(h, e.ObjId, e.rho, e.rho, &aR);
        const double q = Check_ratioCar_FromRoad(h, e.ObjId, e.ratioCar, e.ratioCar, &aQ);
        // The first element lies where the walk of that direction begins. A path that is listed
        // twice adds to the same template, unless the road's value replaces it.
        if (Add_vecElm2LaneTmpList(&T, dir > 0 ? sStart : sEnd, rho, q, dir, aR, aQ) < 0) rc = dir > 0 ? -6 : -7;
        (dir > 0 ? anyFwd : anyBwd) = true;
    }
    double step = 0;
    // step is at least 2e-6 m in walking direction after a successful call, so both loops come to
    // an end. In the backward loop it is negative, and sStart itself is still visited.
    for (double s = sStart; rc == 0 && anyFwd && s < sEnd; s += step)
        if (tsd_UpdateLaneTmpListOnLinkPos(h, eval, out, fwd, li->LinkObjId, s, 1, &step) < 0) rc = -8;
    for (double s = sEnd; rc == 0 && anyBwd && s >= sStart; s += step)
        if (tsd_UpdateLaneTmpListOnLinkPos(h, eval, out, bwd, li->LinkObjId, s, -1, &step) < 0) rc = -9;
    // Templates still active have reached the end of the area; their sLinkEnd is the last position
    // that the walk visited. They are closed only if there is a list to enter them into.
    for (int i = 0; rc == 0 && out && i < TrafficSD_nLaneMax; i++) {
        if (fwd[i].Active) {
            roadLog(road, 0, TrafficSD_MsgDebug, "Generate route from laneIdx=%d InLinkDir=1: link is ending", i);
            if (tsd_GenRouteFromLaneTmp(road, out, &fwd[i]) < 0) rc = -10;
        }
        if (rc == 0 && bwd[i].Active) {
            roadLog(road, 0, TrafficSD_MsgDebug, "Generate route from laneIdx=%d InLinkDir=-1: link is ending", i);
            if (tsd_GenRouteFromLaneTmp(road, out, &bwd[i]) < 0) rc = -11;
        }
    }
    RoadDeleteRoadEval(eval);
    return rc;
}

// Turns the lane paths of a link input into temporary routes in the same input. Bounds of 0 or
// less fall back to the whole link. The templates live for this one call, and a failed allocation
// in their vectors is turned into the error result instead of leaving as an exception.
int tsd_GenerateRoutesOnLanes(tTrafficSDHdl *h, const tTrafficSDSLink *sl, tTrafficSDLinkIn *li)
{
    try {
        tTrafficSDLaneTmp fwd[TrafficSD_nLaneMax], bwd[TrafficSD_nLaneMax];
        const double s0 = sl->sStart > 0 ? sl->sStart : 0, s1 = sl->sEnd > 0 ? sl->sEnd : sl->len;
        return tsd_Generate_LaneTmpListByInput(h, li, li, s0, s1, fwd, bwd) < 0 ? -1 : 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

// ---- area density ----

int TrafficSD_Get_AreaDensity(tRoadInst *road, tTrafficSDAreaDens *req)
{
    // Reports the densities per lane at the end of an area, without creating routes. It uses the
    // same walk as the generation, with a temporary handle that carries just the road and the
    // density mode.
    if (!req || req->LinkObjId < 0 || !isType(road, req->LinkObjId, ROAD_OT_LINK)) {
        logErr(road, "TrafficSD: No valid link input object Id");
        return -1;
    }
    // The previous result is released here, so Res must be null or come from an earlier call. An
    // invalid link id returns before this and leaves the old result in place.
    free(req->Res);
    req->Res = nullptr;
    req->nRes = 0;
    if (req->nPath <= 0 || !req->Path) {
        logErr(road, "TrafficSD: No valid input path list");
        return -2;
    }
    for (int k = 0; k < req->nPath; k++)
        if (req->Path[k].PathObjId < 0 || !tsd_IsLanePathOnLink(road, req->Path[k].PathObjId)) {
            logErr(road, "TrafficSD: No valid lane path input object Id");
            return -3;
        }
    tTrafficSDHdl h{};
    h.road = road;
    h.RoadDensMode = TrafficSD_DensRoadProp;
    auto *routes = static_cast<tTrafficSDRouteIn *>(roadMemCalloc(req->nPath, sizeof(tTrafficSDRouteIn)));
    if (!routes) return -5;
    for (int k = 0; k < req->nPath; k++)
        routes[k] = {TrafficSD_Kind_LanePath, req->Path[k].PathObjId, req->Path[k].rho, req->Path[k].ratioCar, 0, 0};
    tTrafficSDLinkIn li{req->LinkObjId, req->sStart, req->sEnd, req->nPath, routes};
    tTrafficSDSLink sl{};
    int rc = 0;
    if (tsd_PrepareSLink(road, &sl, &li) < 0) {
        roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Failed to get link info (linkObjId=%d)", req->LinkObjId);
        // From here on errors are carried in rc and skip the later steps, so that the common
        // clean-up at the end is reached.
        rc = -4;
    }
    try {
        tTrafficSDLaneTmp fwd[TrafficSD_nLaneMax], bwd[TrafficSD_nLaneMax];
        const double s0 = sl.sStart > 0 ? sl.sStart : 0, s1 = sl.sEnd > 0 ? sl.sEnd : sl.len;
        if (rc == 0 && tsd_Generate_LaneTmpListByInput(&h, &li, nullptr, s0, s1, fwd, bwd) < 0) rc = -6;
        int n = 0;
        // This condition must stay the same as the one in the filling loop below, which writes to
        // Res without checking the bound. With no matching lane the result is empty and the call
        // succeeds.
        for (int i = 0; rc == 0 && i < TrafficSD_nLaneMax; i++) n += (fwd[i].Used && !fwd[i].Rho.empty()) + (bwd[i].Used && !bwd[i].Rho.empty());
        if (rc == 0 && n > 0) {
            req->Res = static_cast<tTrafficSDLaneDens *>(roadMemCalloc(n, sizeof(tTrafficSDLaneDens)));
            if (!req->Res) rc = -7;
        }
        for (int d = 0; rc == 0 && d < 2; d++) {
            tTrafficSDLaneTmp *tmps = d == 0 ? fwd : bwd;
            for (int i = 0; i < TrafficSD_nLaneMax; i++) {
                const tTrafficSDLaneTmp &T = tmps[i];
                if (!T.Used || T.Rho.empty()) continue;
                tTrafficSDLaneDens &r = req->Res[req->nRes++];
                r.PathObjId = T.Paths.empty() ? -1 : T.Paths[0];
                r.PathObjIdLast = T.Paths.empty() ? -1 : T.Paths.back();
                r.Dir = d == 0 ? 1 : -1;
                r.iLane = i;
                r.rhoLast = T.Rho.back().rho;
                r.ratioCarLast = T.Rho.back().q;
                // An active template ends where the walk last stood. One that is marked but not
                // running is taken to the end of the area in its own direction: s1 forward, s0
                // backward.
                const double sN = T.Active ? T.sLinkEnd : (d == 0 ? s1 : s0);
                double sr = 0, sq = 0;
                for (size_t k = 0; k < T.Rho.size(); k++) {
                    const double sk1 = k + 1 < T.Rho.size() ? T.Rho[k + 1].s : sN;
                    sr += std::fabs(sk1 - T.Rho[k].s) * T.Rho[k].rho;
                    sq += std::fabs(sk1 - T.Rho[k].s) * T.Rho[k].q;
                }
                const double span = std::fabs(sN - T.Rho[0].s);
                // If the only stretch has no length, there is nothing to average and the last
                // values stand in for the means.
                r.rhoMean = span > 0 ? sr / span : r.rhoLast;
                r.ratioCarMean = span > 0 ? sq / span : r.ratioCarLast;
            }
        }
    } catch (const std::bad_alloc &) {
        rc = -5;
    }
    free(routes);
    // After an error the caller gets no partial list; the entries filled so far are released.
    if (rc < 0) {
        free(req->Res);
        req->Res = nullptr;
        req->nRes = 0;
    }
    return rc;
}
