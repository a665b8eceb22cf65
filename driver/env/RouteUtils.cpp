// Route list: the routes of the road read once per test run, so that the many per-cycle
// questions about a route's paths, length and loop are answered from plain arrays.
#include "driver/env/RouteUtils.h"

#include "core/rt/Log.h"
#include "vehicle/records/DriverRecords.h"
#include "road/Road.h"
#include "road/network/RoadDrvPath.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Builds one table entry per route of the loaded road and answers the later route questions from
// it. Preparation drops the old list, then fills each entry with its length, paths, loop start,
// links and junctions, and a failure anywhere discards the whole list. The lookup by object id
// yields a pointer into this shared table, which the getters take and which is valid only until
// the list is deleted or prepared again. The getters accept NULL, so a failed lookup can be passed
// straight on.
tRU_RouteList RouteList = {0, 0, nullptr}; // the country code 0 until a road sets it

namespace {

// The counts stay as they are, so an entry must not be read after this; the caller releases the
// table right behind it.
void freeEntry(tRU_RouteInfo &ri)
{
    free(ri.Paths);
    free(ri.Links);
    free(ri.JuncObjIds);
    ri.Paths = nullptr, ri.Links = nullptr, ri.JuncObjIds = nullptr;
}

// The route's paths from its driving path; 0 or the route failure code.
int readPaths(tRoadInst *road, tRU_RouteInfo &ri)
{
    const int dp = RoadRouteGetDrvPathObjId(road, ri.RouteObjId);
    int *ids = nullptr;
    double *sIn = nullptr, *sOut = nullptr;
    const int n = dp < 0 ? -1 : RoadDrvPathGetPathList(road, dp, &ids, &sIn, &sOut);
    // Holds references to the three arrays, so every return below frees them. With no driving path
    // they are still NULL, which free accepts.
    struct Free {
        int *&i;
        double *&a, *&b;
        ~Free() { free(i), free(a), free(b); }
    } release{ids, sIn, sOut};
    if (n < 1) return -10;
    ri.Paths = static_cast<tRU_RoutePath *>(calloc(n, sizeof(tRU_RoutePath)));
    if (!ri.Paths) return -10;
    // Set only once the array exists, so the count never promises entries that are not there.
    ri.nPaths = n;
    double start = 0;
    for (int j = 0; j < n; j++) {
        tRU_RoutePath &p = ri.Paths[j];
        p.PathObjId = ids[j];
        // A lane path's parent is its lane: whether it runs through a junction is told by the
        // object that carries it.
        const tRoadPath *rp = RoadGetRoadPathByObjId(road, ids[j]);
        p.IsJunction = rp && RoadGetObjectType(road, rp->rootObjId) == ROAD_OT_JUNCTION;
        if (p.IsJunction) {
            p.LenRef = rp ? rp->lengthRef : 0.0;
            p.Length = rp ? rp->length : 0.0;
        } else {
            // A link path counts only with the part the route uses, in either direction: entering
            // at 80 and leaving at 20 gives 60.
            p.LenRef = p.Length = std::fabs(sOut[j] - sIn[j]);
        }
        // Start sums the lengths along the route, not the reference lengths: lengths 100 and 50
        // put the third path at 150.
        p.Start = start;
        start += p.Length;
    }
    return 0;
}

// The route's links and junctions; 0 or the route failure code.
int readLinksAndJuncs(tRoadInst *road, tRU_RouteInfo &ri)
{
    const int nLinks = RoadRouteGetLinkCount(road, ri.RouteId);
    if (nLinks < 0) return -7;
    if (nLinks > 0) {
        tRoadRouteLink *list = nullptr;
        const int n = RoadRouteGetLinkList(road, ri.RouteId, &list);
        if (n < 0) return -5;
        // Sized by the count the list call returned, not by the earlier link count, which only
        // decides whether to ask.
        ri.Links = n > 0 ? static_cast<tRU_RouteLink *>(calloc(n, sizeof(tRU_RouteLink))) : nullptr;
        if (n > 0 && !ri.Links) {
            free(list);
            return -6;
        }
        for (int k = 0; k < n; k++)
            ri.Links[k] = {list[k].linkInfo.LinkId, list[k].direction != 0, list[k].sStart,
                           list[k].sEnd};
        ri.nLinks = n;
        free(list);
    }
    const int nJuncs = RoadRouteGetJuncCount(road, ri.RouteId);
    if (nJuncs > 0) {
        tRoadRouteJunc *list = nullptr;
        const int n = RoadRouteGetJuncList(road, ri.RouteId, &list);
        if (n < 0) return -8;
        ri.JuncObjIds = n > 0 ? static_cast<int *>(calloc(n, sizeof(int))) : nullptr;
        if (n > 0 && !ri.JuncObjIds) {
            free(list);
            return -9;
        }
        for (int k = 0; k < n; k++) ri.JuncObjIds[k] = list[k].juncObjId;
        ri.nJuncs = n;
        free(list);
    }
    return 0;
}

// One route's entry; 0 or the route failure code.
int readRoute(tRoadInst *road, tRU_RouteInfo &ri)
{
    ri.Length = RoadRouteGetLength(road, ri.RouteId);
    // Written as a negation so that a NaN length is rejected along with zero and negative ones.
    if (!(ri.Length > 0)) return -4;
    ri.RouteKind = ROAD_OT_DRVPATH; // routes over pathways are not made by this road library
    // Must come before the loop search, which compares the Start values filled here.
    if (const int rv = readPaths(road, ri)) return rv;
    double loopStart = 0, loopLength = 0;
    const int closed = RoadRouteClosed(road, ri.RouteId, &loopStart, &loopLength);
    if (closed < 0) return -11;
    ri.Closed = closed > 0;
    ri.LoopStartIdx = 0;
    if (ri.Closed)
        for (int j = 0; j < ri.nPaths; j++)
            if (std::fabs(ri.Paths[j].Start - loopStart) <= 0.01) {
                ri.LoopStartIdx = j;
                break;
            }
    return readLinksAndJuncs(road, ri);
}

// The position in the table is the returned number, so the order must match the codes documented
// for Country; "GBR" gives 2. NULL or an unlisted code gives -1.
int countryCode(const char *c)
{
    static const char *const Codes[] = {"DEU", "FRA", "GBR", "JPN", "USA"};
    for (int i = 0; c && i < 5; i++)
        if (std::strcmp(c, Codes[i]) == 0) return i;
    return -1;
}

} // namespace

int RU_PrepareRouteList(void)
{
    // Comes first, so a road without routes or a later failure cannot leave entries of the
    // previous road behind.
    RU_DeleteRouteList();
    tRoadInst *road = Env.Road;
    const int count = road ? RoadGetRouteCount(road) : 0;
    if (count == 0) return 0;
    int rv = 0, failedRoute = -1;
    if (count < 0) {
        rv = -1;
    } else if (!(RouteList.Routes = static_cast<tRU_RouteInfo *>(calloc(count, sizeof(tRU_RouteInfo))))) {
        rv = -2;
    } else {
        // Set before the entries are filled so that a failure midway frees them all; calloc left
        // the pointers of untouched entries NULL.
        RouteList.nRoutes = count;
        for (int i = 0; i < count && rv == 0; i++) {
            tRU_RouteInfo &ri = RouteList.Routes[i];
            // The table index doubles as the route id, and the lookup by object id depends on
            // that.
            ri.RouteId = i;
            ri.RouteObjId = RoadRouteIdGetRouteObjId(road, i);
            if (ri.RouteObjId < 0) {
                rv = -3;
                break;
            }
            // The object id is kept in a local because the entry is already gone when the message
            // is written.
            if ((rv = readRoute(road, ri)) != 0) failedRoute = ri.RouteObjId;
        }
    }
    if (rv != 0) {
        RU_DeleteRouteList();
        if (failedRoute >= 0)
            LogErrF(EC_Init, "RouteUtils: failed to prepare route list due to route with objID=%d (rv=%d)",
                    failedRoute, rv);
        else
            LogErrF(EC_Init, "RouteUtils: failed to prepare route list (rv=%d)", rv);
        return -1;
    }
    char *country = RoadGetCountry(road);
    RouteList.Country = countryCode(country);
    free(country);
    return 0;
}

// Pointer and count are reset together, so a second call does nothing.
void RU_DeleteRouteList(void)
{
    for (int i = 0; RouteList.Routes && i < RouteList.nRoutes; i++) freeEntry(RouteList.Routes[i]);
    free(RouteList.Routes);
    RouteList.Routes = nullptr;
    RouteList.nRoutes = 0;
}

// The object type is checked first, so only route objects are translated to a route id, which then
// indexes the table directly.
const tRU_RouteInfo *RU_RouteInfoByObjID(int routeObjId)
{
    if (!RouteList.Routes || !Env.Road || RoadGetObjectType(Env.Road, routeObjId) != ROAD_OT_ROUTE)
        return nullptr;
    const int id = RoadRouteObjIdGetRouteId(Env.Road, routeObjId);
    return id >= 0 && id < RouteList.nRoutes ? &RouteList.Routes[id] : nullptr;
}

int RU_GetCountry(void)
{
    return RouteList.Country;
}

double RU_RouteInfo_Get_Length(const tRU_RouteInfo *ri)
{
    return ri ? ri->Length : 0.0;
}

int RU_RouteInfo_Get_nPath(const tRU_RouteInfo *ri)
{
    return ri ? ri->nPaths : 0;
}

int RU_RouteInfo_Get_IsClosedPath(const tRU_RouteInfo *ri)
{
    return ri ? ri->Closed : 0;
}

// An open route stores 0 as its loop start, which would look like a loop from the first path; -1
// keeps the two apart.
int RU_RouteInfo_Get_ClosedPathStartIndex(const tRU_RouteInfo *ri)
{
    return ri && ri->Closed ? ri->LoopStartIdx : -1;
}

// Walks the paths summing LenRef rather than reading Start, since the two can differ on junction
// paths. With reference lengths 100 and 50, s = 120 gives index 1 and ds = 20, s = 100 already
// belongs to index 1 with ds = 0, and s = 151 gives -1. On -1 neither ds nor index is written.
int RU_RouteInfo_Get_PathObjId(const tRU_RouteInfo *ri, double s, double *ds, int *index)
{
    if (!ri || ri->nPaths < 1) return -1;
    if (s < 0) {
        if (ds) *ds = s;
        if (index) *index = 0;
        return ri->Paths[0].PathObjId;
    }
    double end = 0;
    for (int j = 0; j < ri->nPaths; j++) {
        const double begin = end;
        end += ri->Paths[j].LenRef;
        // The second condition lets the exact end of the route, 150 in that case, still fall on
        // the last path with ds = 50.
        if (s < end || (j == ri->nPaths - 1 && s == end)) {
            if (ds) *ds = s - begin;
            if (index) *index = j;
            return ri->Paths[j].PathObjId;
        }
    }
    return -1;
}

int RU_RouteInfo_Get_PathObjIdByIndex(const tRU_RouteInfo *ri, int k)
{
    return ri && k >= 0 && k < ri->nPaths ? ri->Paths[k].PathObjId : -1;
}

int RU_RouteInfo_Get_GenericPathlist(const tRU_RouteInfo *ri, tRU_GenericPathList *out)
{
    if (!ri || !out) return -1;
    // Longer routes are cut to the fixed array: 120 paths yield the first 100, and the result is
    // still 0.
    out->nPaths = ri->nPaths < RU_GenericPathListMax ? ri->nPaths : RU_GenericPathListMax;
    out->Closed = ri->Closed;
    out->LoopStartIdx = ri->LoopStartIdx;
    for (int j = 0; j < out->nPaths; j++) out->PathObjId[j] = ri->Paths[j].PathObjId;
    return 0;
}
