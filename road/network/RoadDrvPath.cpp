// Road driving paths: the chain of paths of a route as a piece array; adding and removing paths,
// the update that places each piece on its path by the in/out lists (cutting the chain where a
// piece does not continue the one before), route s to path s, and the removal of a deleted path
// from every route, which splits routes. One thread per instance; the route s look-ups allocate
// nothing.
#include "road/network/RoadDrvPath.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Holds a route's chain as a growing array of pieces that point into path records owned elsewhere.
// Edits only change which paths are in the array and queue the route and its driving path; the
// update then fills in each piece's entry, exit, lengths and start positions. The s look-ups read
// those results, so they need an update after each edit. Deleting a path cuts it out of each chain
// by splitting the route there and dropping the first piece of the rest. Eps is the tolerance for
// lengths and positions throughout.
constexpr double Eps = 1e-9;

tRoadDrvPath *rec(const tRoadObjEntry *e)
{
    return e && e->Type == ROAD_OT_DRVPATH ? static_cast<tRoadDrvPath *>(e->Record) : nullptr;
}

// Custom paths are left out: a piece points to the public part of a path record, which they do not
// have.
bool isLUC(int type)
{
    return type == ROAD_OT_LANEPATH || type == ROAD_OT_USERPATH || type == ROAD_OT_CONPATH;
}

// Queues the route and its driving path.
void queue(tRoadInst *road, const tRoadDrvPath *dp)
{
    roadUpdateSet(road, dp->routeObjId);
    roadUpdateSet(road, dp->objId);
}

// The path check shared by the public appends: the driving path (type 1001) and any path id,
// then the path's type. 0, -7, or -1.
int checkAppend(tRoadInst *road, int drvPathId, int pathId)
{
    const char *msg = "Adding path to driving path";
    if (roadCheckObjId(road, msg, drvPathId, ROAD_OT_DRVPATH) != 0 || roadCheckObjId(road, msg, pathId, -1) != 0)
        return ROAD_ERR_OBJID;
    const int t = RoadGetObjectType(road, pathId);
    if (!isLUC(t)) return roadLog(road, -1, ROAD_MSG_ERROR, "%s - invalid path object type '%d'", msg, t);
    return 0;
}

} // namespace

tRoadDrvPath *roadDrvPathOf(tRoadInst *road, int id)
{
    return rec(roadGetObjEntry(road, id));
}

// Doubles the capacity from 4 until n fits: with 4 places and n = 9 it becomes 16. The array may
// move, so pointers to pieces are stale after a successful call. On failure the old array and cap
// stay as they were.
int roadDrvPathReserve(tRoadDrvPath *dp, int n)
{
    if (n <= dp->cap) return 0;
    int cap = dp->cap ? dp->cap : 4;
    while (cap < n) cap *= 2;
    auto *a = static_cast<tRoadDrvPathElem *>(realloc(dp->pieces, size_t(cap) * sizeof(tRoadDrvPathElem)));
    if (!a) return ROAD_ERR_MEMORY;
    memset(a + dp->cap, 0, size_t(cap - dp->cap) * sizeof(tRoadDrvPathElem));
    dp->pieces = a;
    dp->cap = cap;
    return 0;
}

// Frees the array but not the paths, which the pieces only point to. The totals keep their old
// values until the next update.
void roadDrvPathClear(tRoadDrvPath *dp)
{
    free(dp->pieces);
    dp->pieces = nullptr;
    dp->count = dp->cap = 0;
}

// Creates the route's one driving path. A route has either a pathway or a driving path, so either
// of them already being there is refused.
int roadAddDrvPath(tRoadInst *road, int routeObjId, int id)
{
    tRoadRoute *route = roadRouteOf(road, routeObjId);
    if (!route) return -1;
    const char *msg = "Adding driving path to route";
    if (route->pathway) return roadLog(road, -1, ROAD_MSG_ERROR, "%s - route has already a pathway definition", msg);
    if (route->drvPath) return roadLog(road, -1, ROAD_MSG_ERROR, "%s - driving path already exists", msg);
    auto *dp = static_cast<tRoadDrvPath *>(calloc(1, sizeof(tRoadDrvPath)));
    if (!dp) {
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "%s - failed to allocate memory", msg);
        return -1;
    }
    const int got = roadAddObject(road, routeObjId, ROAD_OT_DRVPATH, dp, id);
    if (got < 0) {
        // No entry took the record over, so it is freed here.
        free(dp);
        return -1;
    }
    dp->objId = got;
    dp->routeObjId = routeObjId;
    route->drvPath = dp;
    roadUpdateSetDependenciesAdd(road, got);
    queue(road, dp);
    return got;
}

int RoadAddDrvPath(tRoadInst *road, int routeObjId)
{
    if (const int rc = roadCheckObjId(road, "Adding driving path to route", routeObjId, ROAD_OT_ROUTE); rc != 0)
        return rc;
    return roadAddDrvPath(road, routeObjId, -1);
}

int RoadRouteAddDrvPath(tRoadInst *road, int routeObjId)
{
    // The same check as RoadAddDrvPath: another id must not reach another object's record.
    return RoadAddDrvPath(road, routeObjId);
}

int RoadDeleteDrvPath(tRoadInst *road, int id)
{
    // A driving path goes with its route; this only tells whether the id names one.
    return roadCheckObjId(road, "Deleting driving path", id, ROAD_OT_DRVPATH);
}

int RoadRouteRemoveDrvPath(tRoadInst *, int)
{
    return 0;
}

int roadDeleteDrvPath(tRoadInst *, int)
{
    return 0;
}

// Puts a path at the end of the chain or at its start. If the array cannot grow, the whole chain
// is dropped, not just the new path.
int roadDrvPathAddPath(tRoadInst *road, tRoadDrvPath *dp, int pathId, int atEnd)
{
    tRoadPathPriv *p = roadPathPrivOf(road, pathId);
    if (!dp || !p) return -1;
    if (roadDrvPathReserve(dp, dp->count + 1) != 0) {
        roadDrvPathClear(dp);
        return ROAD_ERR_MEMORY;
    }
    // Makes room at the front: adding C to A, B gives C, A, B. memmove is needed because source
    // and target overlap.
    if (!atEnd) memmove(dp->pieces + 1, dp->pieces, size_t(dp->count) * sizeof(tRoadDrvPathElem));
    tRoadDrvPathElem &x = dp->pieces[atEnd ? dp->count : 0];
    // After the shift this place still holds a copy of the old first piece, so it is reset before
    // the path is set. Its positions stay 0 until the update.
    x = tRoadDrvPathElem{};
    // Points into the path's own record, so the path must leave the chains before that record is
    // freed.
    x.path = &p->pub;
    dp->count++;
    queue(road, dp);
    return 0;
}

int RoadDrvPathAddPath(tRoadInst *road, int drvPathId, int pathId, int atEnd)
{
    if (const int rc = checkAppend(road, drvPathId, pathId); rc != 0) return rc;
    return roadDrvPathAddPath(road, roadDrvPathOf(road, drvPathId), pathId, atEnd);
}

int RoadAddPath2DrvPath(tRoadInst *road, int drvPathId, int pathId)
{
    // Only lane, user and connector paths have a path record to chain.
    if (const int rc = checkAppend(road, drvPathId, pathId); rc != 0) return rc;
    tRoadDrvPath *dp = roadDrvPathOf(road, drvPathId);
    if (roadDrvPathReserve(dp, dp->count + 1) != 0) {
        // The chain is emptied here too, but the array stays allocated for later use.
        dp->count = 0;
        return ROAD_ERR_MEMORY;
    }
    dp->pieces[dp->count] = tRoadDrvPathElem{};
    dp->pieces[dp->count].path = &roadPathPrivOf(road, pathId)->pub;
    dp->count++;
    queue(road, dp);
    return 0;
}

// An empty chain counts as success and queues nothing. Removing the last piece also frees the
// array; the driving path itself remains.
int roadDrvPathRemovePath(tRoadInst *road, tRoadDrvPath *dp, int atEnd)
{
    if (!dp || dp->count == 0) return 0;
    // The count - 1 pieces behind the first move up by one; at the end, lowering the count is
    // enough.
    if (!atEnd) memmove(dp->pieces, dp->pieces + 1, size_t(dp->count - 1) * sizeof(tRoadDrvPathElem));
    if (--dp->count == 0) roadDrvPathClear(dp);
    queue(road, dp);
    return 0;
}

int RoadDrvPathRemovePath(tRoadInst *road, int drvPathId, int atEnd)
{
    if (roadCheckObjId(road, "Removing path from driving path", drvPathId, ROAD_OT_DRVPATH) != 0) return ROAD_ERR_OBJID;
    return roadDrvPathRemovePath(road, roadDrvPathOf(road, drvPathId), atEnd);
}

// Joins another chain's pieces to this one. pieces must not point into dp's own array, since
// reserving may move it.
int roadDrvPathAppendPathList(tRoadInst *road, tRoadDrvPath *dp, const tRoadDrvPathElem *pieces, int n)
{
    if (!dp || n < 0 || roadDrvPathReserve(dp, dp->count + n) != 0) return -1;
    for (int i = 0; i < dp->count; i++) {
        tRoadPath *p = dp->pieces[i].path;
        // Only the path is kept. Positions computed for the shorter chain, or for the chain the
        // new pieces come from, do not apply to the joined one.
        dp->pieces[i] = tRoadDrvPathElem{};
        dp->pieces[i].path = p;
    }
    for (int i = 0; i < n; i++) {
        dp->pieces[dp->count] = tRoadDrvPathElem{};
        dp->pieces[dp->count++].path = pieces[i].path;
    }
    queue(road, dp);
    return 0;
}

// Builds a list in which sStartPath serves as the sort key, not as a position. A path is listed
// once; a second call only rewrites its key. The list belongs to the caller and starts as null
// with *n = 0.
int roadDrvPathAddPathToPathList(tRoadInst *road, int pathId, double key, tRoadDrvPathElem **pieces, int *n)
{
    tRoadPathPriv *p = roadPathPrivOf(road, pathId);
    if (!p || !pieces || !n) return -1;
    for (int i = 0; i < *n; i++)
        if ((*pieces)[i].path == &p->pub) {
            (*pieces)[i].sStartPath = key;
            return 0;
        }
    // The result goes to a separate pointer, so if it fails the caller's list stays intact and can
    // still be freed.
    auto *a = static_cast<tRoadDrvPathElem *>(realloc(*pieces, size_t(*n + 1) * sizeof(tRoadDrvPathElem)));
    if (!a) return ROAD_ERR_MEMORY;
    // Finds the first key that is not smaller, so a new piece goes before those with an equal key:
    // 5 added to 2, 5, 7 lands at index 1.
    int at = 0;
    while (at < *n && a[at].sStartPath < key) at++;
    memmove(a + at + 1, a + at, size_t(*n - at) * sizeof(tRoadDrvPathElem));
    a[at] = tRoadDrvPathElem{};
    a[at].sStartPath = key;
    a[at].path = &p->pub;
    *pieces = a;
    (*n)++;
    return 0;
}

// Returns the number of pieces and up to three arrays of that length, which the caller frees. An
// empty chain gives 0 and null arrays. The s values are those of the last update.
int RoadDrvPathGetPathList(tRoadInst *road, int drvPathId, int **ids, double **sIn, double **sOut)
{
    if (ids) *ids = nullptr;
    if (sIn) *sIn = nullptr;
    if (sOut) *sOut = nullptr;
    if (roadCheckObjId(road, "Getting driving path list", drvPathId, ROAD_OT_DRVPATH) != 0) return ROAD_ERR_OBJID;
    const tRoadDrvPath *dp = roadDrvPathOf(road, drvPathId);
    const int n = dp->count;
    if (n == 0) return 0;
    int *a = static_cast<int *>(malloc(size_t(n) * sizeof(int)));
    double *b = static_cast<double *>(malloc(size_t(n) * sizeof(double)));
    double *c = static_cast<double *>(malloc(size_t(n) * sizeof(double)));
    if (!a || !b || !c) {
        // Some of the three may have been allocated; free accepts null for the others.
        free(a), free(b), free(c);
        return ROAD_ERR_MEMORY;
    }
    for (int i = 0; i < n; i++) a[i] = dp->pieces[i].path->objId, b[i] = dp->pieces[i].sIn, c[i] = dp->pieces[i].sOut;
    // Each array goes either to the caller or back to the heap, so passing null for an unwanted
    // one leaks nothing.
    ids ? void(*ids = a) : free(a);
    sIn ? void(*sIn = b) : free(b);
    sOut ? void(*sOut = c) : free(c);
    return n;
}

namespace {

int neighbours(tRoadInst *road, int drvPathId, int **ids, double **sv, bool out)
{
    const char *msg = out ? "Getting possible out paths" : "Getting possible in paths";
    if (ids) *ids = nullptr;
    if (sv) *sv = nullptr;
    if (roadCheckObjId(road, msg, drvPathId, ROAD_OT_DRVPATH) != 0) return ROAD_ERR_OBJID;
    const tRoadDrvPath *dp = roadDrvPathOf(road, drvPathId);
    if (dp->count == 0) return 0;
    // The chain can be extended behind its last piece or in front of its first, so only that one
    // path is asked for neighbours.
    const int id = dp->pieces[out ? dp->count - 1 : 0].path->objId;
    const int n = out ? roadPathGetRoadPathOutObjIds(road, id, 0, ids, sv) : roadPathGetRoadPathInObjIds(road, id, 1e9, ids, sv);
    if (n < 0) roadLog(road, n, ROAD_MSG_ERROR, "%s - failed", msg);
    return n;
}

} // namespace

int RoadDrvPathGetPossibleOutPaths(tRoadInst *road, int drvPathId, int **ids, double **sv)
{
    return neighbours(road, drvPathId, ids, sv, true);
}

int RoadDrvPathGetPossibleInPaths(tRoadInst *road, int drvPathId, int **ids, double **sv)
{
    return neighbours(road, drvPathId, ids, sv, false);
}

// Finds the piece at route position s, or -1 outside the chain. A joint belongs to the later
// piece: with lengths 10, 5 and 20, s = 10 gives index 1 and s = 35 gives index 2.
int roadDrvPathGetPathId(const tRoadDrvPath *dp, double s)
{
    if (!dp || dp->count == 0 || s < -Eps || s > dp->totalLengthRef + Eps) return -1;
    const tRoadDrvPathElem *x = dp->pieces;
    const int n = dp->count;
    // The first and last piece are tested directly; this also catches an s that lies within Eps
    // outside either end.
    if (s < x[0].lenRef - Eps) return 0;
    if (s >= x[n - 1].sStartRoute - Eps) return n - 1;
    int lo = 0, hi = n - 1;
    while (lo <= hi) {
        const int m = (lo + hi) / 2;
        if (s < x[m].sStartRoute - Eps)
            hi = m - 1;
        else if (x[m].sStartRoute + x[m].lenRef - s > Eps)
            return m;
        else
            lo = m + 1;
    }
    return -1;
}

const tRoadDrvPathElem *roadDrvPathGetPath(const tRoadDrvPath *dp, double s)
{
    const int i = roadDrvPathGetPathId(dp, s);
    return i >= 0 ? &dp->pieces[i] : nullptr;
}

// Converts a route position to a position on the path it falls on, and returns the piece's index,
// which can be the hint for the next call. out may be null if only the index is wanted.
int roadDrvPathSRef2PathS(tRoadInst *road, int pathScale, int hint, const tRoadDrvPath *dp, double s, double *out)
{
    if (!dp || dp->count == 0) return -1;
    int i = hint;
    // The hint is taken if s lies in its piece, both ends included, which saves the search. At a
    // joint the hinted piece therefore wins, where the search would pick the later one.
    if (i < 0 || i >= dp->count || s < dp->pieces[i].sStartRoute - Eps ||
        s > dp->pieces[i].sStartRoute + dp->pieces[i].lenRef + Eps)
        i = roadDrvPathGetPathId(dp, s);
    if (i < 0) return -1;
    const tRoadDrvPathElem &x = dp->pieces[i];
    double s0;
    if (roadPathSRef2SPath(road, x.path->objId, x.sRefIn, 0, &s0) != 0) return -1;
    // Scales the distance into the piece from route length to path length and adds the path s of
    // the entry. With start 100, lenRef 50, lenPath 100 and s0 = 10, s = 125 gives 25 * 2 + 10 =
    // 60. A piece without route length gives s0, which avoids dividing by zero.
    double r = x.lenRef > Eps ? (s - x.sStartRoute) * x.lenPath / x.lenRef + s0 : s0;
    // With pathScale 0 the result is scaled back to reference-line length: the 60 above becomes
    // 30.
    if (!pathScale && x.lenPath > Eps) r *= x.lenRef / x.lenPath;
    if (out) *out = r;
    return i;
}

// Walks the chain once from the front, since each piece starts where the totals of those before it
// end. Returning early leaves the driving path invalid.
int roadUpdateDrvPath(tRoadInst *road, int id)
{
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    tRoadDrvPath *dp = rec(e);
    if (!dp) return -1;
    roadObjectSetInvalid(e);
    dp->totalLength = dp->totalLengthRef = 0;
    for (int i = 0; i < dp->count; i++) {
        tRoadDrvPathElem &x = dp->pieces[i];
        const tRoadObjEntry *pe = roadGetObjEntry(road, x.path->objId);
        if (!pe || !pe->Parent) return -1;
        x.sStartPath = dp->totalLength;
        x.sStartRoute = dp->totalLengthRef;
        const tRoadPath *prev = i > 0 ? dp->pieces[i - 1].path : nullptr;
        const tRoadPath *next = i + 1 < dp->count ? dp->pieces[i + 1].path : nullptr;
        int cut = -1;
        // The whole path is assumed first; a neighbour found in the in or out list then replaces
        // the matching end.
        x.sIn = 0;
        x.sOut = x.path->length;
        if (prev && roadPathInRoadPathIOList(road, prev->objId, &x.path->inList, &x.sIn) < 0) {
            x.sIn = 0;
            cut = i;
        }
        // Here the piece itself stays and the cut falls behind it. In a chain A, B, C where B does
        // not lead to C, B sets cut to 2, which leaves A and B.
        if (cut < 0 && next && roadPathInRoadPathIOList(road, next->objId, &x.path->outList, &x.sOut) < 0) {
            x.sOut = x.path->length;
            cut = i + 1;
        }
        x.lenPath = std::fabs(x.sOut - x.sIn);
        // A piece left where it is entered adds no route length. It takes over its predecessor's
        // reference positions, or 0 if it is the first.
        if (x.lenPath <= Eps) {
            x.sRefIn = i > 0 ? dp->pieces[i - 1].sRefIn : 0;
            x.sRefOut = i > 0 ? dp->pieces[i - 1].sRefOut : 0;
            x.lenRef = 0;
            dp->totalLength += x.lenPath;
            continue;
        }
        roadPathSPath2SRef(road, x.path->objId, x.sIn, 0, &x.sRefIn, nullptr);
        roadPathSPath2SRef(road, x.path->objId, x.sOut, 0, &x.sRefOut, nullptr);
        // Entry and exit can come in either order along the reference line: from 40 to 10 the
        // length is 30.
        x.lenRef = std::fabs(x.sRefOut - x.sRefIn);
        // A piece that does not continue its predecessor goes with everything behind it, and
        // counts for nothing.
        if (cut != i) {
            dp->totalLength += x.lenPath;
            dp->totalLengthRef += x.lenRef;
        }
        // In bulk mode the chain is kept whole, even where two pieces do not connect.
        if (cut < 0 || (road->Mode & ROAD_MODE_BULK)) continue;
        const tRoadRoute *route = roadRouteOf(road, dp->routeObjId);
        // Only the message depends on edit mode; the cut below is made without it too.
        if (route && (road->Mode & ROAD_MODE_EDIT))
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Update route '%s' (%d) - removed all paths after %s %h from driving path beginning with %s %h",
                    route->name ? route->name : "", route->objId, pathType2Str(x.path->kind), x.path->objId,
                    next ? pathType2Str(next->kind) : "path", next ? next->objId : -1);
        // Lowering the count drops the tail and also ends the loop, as no index behind the cut is
        // reached any more.
        dp->count = cut;
        if (cut == 0) roadDrvPathClear(dp);
        roadDirtyObjListAdd(road, dp->routeObjId, ROAD_DIRTY_CHANGED);
    }
    roadUpdateObjectUpdated(road, e);
    roadObjectSetValid(e);
    return 0;
}

// Takes each occurrence of the path out of one route. For A, P, B, P, C the first split leaves A
// and yields P, B, P, C; its first piece is dropped, and the next round splits B, P, C. The routes
// A, B and C remain.
int removePathFromDrvPath(tRoadInst *road, int pathId, int routeObjId, const char *msg)
{
    if (routeObjId == -1) return -1;
    int R = routeObjId;
    for (;;) {
        // A negative result means there is nothing more to split at this path. Otherwise the chain
        // of Q is taken to begin with it, which is why one piece is removed from its front.
        const int Q = roadSplitRoute(road, R, pathId, 0, nullptr);
        if (Q < 0) break;
        tRoadRoute *q = roadRouteOf(road, Q);
        tRoadDrvPath *dp = q ? q->drvPath : nullptr;
        bool deleted = false;
        if (!dp || dp->count == 0) {
            RoadDeleteRoute(road, Q);
            deleted = true;
        } else {
            roadDrvPathRemovePath(road, dp, 0);
            if (dp->count == 0) {
                // Nothing followed the path, so the rest would be a route without pieces and is
                // deleted.
                RoadDeleteRoute(road, Q);
                deleted = true;
            } else {
                queue(road, dp);
            }
        }
        if (msg) {
            if (deleted)
                roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "%s - removed path %d from the end of route %h", msg,
                        pathId, R);
            else if (Q == R)
                roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "%s - removed path %d from the start of route %h", msg,
                        pathId, R);
            else
                roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                        "%s - removed path %d from route %h and created new route %h", msg, pathId, R, Q);
        }
        // A deleted route had nothing behind the path, so no further occurrence can follow.
        if (deleted) break;
        // Goes on with the part behind the removed path, which may contain it again.
        R = Q;
    }
    return 0;
}

// Has to run while the path's record still exists, because the pieces point into it. A road
// without a route table gives -1.
int removePathFromAllDrvPaths(tRoadInst *road, int pathId, const char *msg)
{
    if (!road || road->RouteSlots.Cap == 0) return -1;
    // Splits add routes: walk the table by object id as it stands after each route.
    int *ids = nullptr;
    const int n = RoadRouteGetRouteObjIds(road, &ids);
    for (int i = 0; i < n; i++) {
        // Looked up anew for each id, as a route may be gone by the time its turn comes. Routes
        // created by a split are not in ids, but the loop in removePathFromDrvPath has already
        // followed them.
        const tRoadRoute *r = roadRouteOf(road, ids[i]);
        if (r && r->drvPath) removePathFromDrvPath(road, pathId, ids[i], msg);
    }
    free(ids);
    return 0;
}

// ---- kind ----

namespace {

// The parent id names the route; RoadAddDrvPath checks that it really is one.
int dpAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    return RoadAddDrvPath(road, a->ParentId);
}
int dpDelete(tRoadInst *road, int id)
{
    return RoadDeleteDrvPath(road, id);
}

} // namespace

void roadDrvPathRegisterKind(void)
{
    // Only adding and deleting are set; the kind's other hooks stay null.
    tRoadKind k{};
    k.Add = dpAdd;
    k.Delete = dpDelete;
    roadKindRegisterDefault(ROAD_OT_DRVPATH, &k);
}
