// Road routes: the route table of a road (route id = slot), creation, names and deletion, the
// update that derives link elements, counts, length and closed loop from the driving path, the
// split at a path, and the queries by route id, by object id and for the whole road. One thread
// per instance; the queries allocate nothing except the id arrays they hand out.
#include "road/network/RoadRoute.h"

#include "road/core/Road.h"
#include "road/network/RoadConPath.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadUserPath.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Tolerance for deciding that a path ends exactly at a joint, that a piece touches a link's end,
// or that it is as long as its link.
constexpr double Eps = 1e-9;

// The type test comes before the cast, so an unknown id or an object of another type turns into a
// null route. The lookups by object id and the kind callbacks below rely on this.
tRoadRoute *rec(const tRoadObjEntry *e)
{
    return e && e->Type == ROAD_OT_ROUTE ? static_cast<tRoadRoute *>(e->Record) : nullptr;
}

// Walks the whole capacity and not just nElem, since each element owns its junction record. This
// works because unused elements are kept zeroed, and free accepts null.
void freeElems(tRoadRoute *r)
{
    for (int i = 0; i < r->elemCap; i++) free(r->elems ? r->elems[i].junc : nullptr);
    free(r->elems);
    r->elems = nullptr;
    r->nElem = r->elemCap = 0;
}

// The object that carries a path's line (link, junction link or junction) and the path's s
// range on that line in path direction.
int carrierOf(tRoadInst *road, const tRoadPath *p, double *s0, double *s1)
{
    roadPathGetRootObjIdAndRangeOnRef(road, p->objId, s0, s1);
    const tRoadObjEntry *e = roadGetObjEntry(road, p->objId);
    if (!e) return -1;
    switch (p->kind) {
    // A lane path sits three levels below its carrier, the other two kinds directly below it. The
    // result -1 makes roadUpdateRoute give up.
    case ROAD_OT_LANEPATH: return e->Parent && e->Parent->Parent && e->Parent->Parent->Parent ? e->Parent->Parent->Parent->Id : -1;
    case ROAD_OT_CONPATH:
    case ROAD_OT_USERPATH: return e->Parent ? e->Parent->Id : -1;
    default: return -1;
    }
}

// Opens element count + 1 (capacity doubling); NULL when memory runs out.
tRoadRouteLinkElem *newElem(tRoadRoute *r)
{
    // Grows while one element is still spare: with capacity 2 the first call returns element 0,
    // and the second grows to 4 before returning element 1.
    if (r->nElem + 1 >= r->elemCap) {
        const int cap = r->elemCap ? 2 * r->elemCap : 2;
        auto *a = static_cast<tRoadRouteLinkElem *>(realloc(r->elems, size_t(cap) * sizeof(tRoadRouteLinkElem)));
        if (!a) return nullptr;
        // realloc leaves the added part undefined, but freeElems and roadUpdateRoute free the junc
        // pointer of every element up to the capacity, so it has to start as null.
        memset(a + r->elemCap, 0, size_t(cap - r->elemCap) * sizeof(tRoadRouteLinkElem));
        r->elems = a;
        r->elemCap = cap;
    }
    return &r->elems[r->nElem++];
}

// A route is closed when its last path leads back onto one of its own pieces. The results are
// reset first, so a route that was closed before and no longer is ends up with loopEntry -1.
void detectLoop(tRoadInst *road, tRoadRoute *r)
{
    r->loopEntry = -1;
    r->loopStart = r->loopLength = 0;
    const tRoadDrvPath *dp = r->drvPath;
    if (!dp || dp->count == 0 || !roadObjIdIsValid(road, dp->objId)) return;
    const tRoadPath *L = dp->pieces[dp->count - 1].path;
    if (L->outList.count == 0) return;
    // The search runs backwards, so the latest matching piece becomes the entry. It begins with
    // the last piece itself, so a path that leads into itself is found as a loop of one piece.
    for (int i = dp->count - 1; i >= 0; i--) {
        const tRoadPath *P = dp->pieces[i].path;
        double s;
        // The connection has to be listed on both sides: P as an exit at the very end of L, and L
        // among the entries of P. An exit part of the way along L does not close the route.
        if (roadPathInRoadPathIOList(road, P->objId, &L->outList, &s) < 0 || std::fabs(s - L->length) > Eps) continue;
        if (roadPathInRoadPathIOList(road, L->objId, &P->inList, nullptr) < 0) continue;
        r->loopEntry = i;
        break;
    }
    if (r->loopEntry < 0) return;
    // Pieces before the entry form the run-in, the rest the loop. Lengths 100, 50, 60 and 40 with
    // entry 1 give loopStart 100 and loopLength 150.
    for (int i = 0; i < dp->count; i++) (i < r->loopEntry ? r->loopStart : r->loopLength) += dp->pieces[i].lenRef;
    roadLog(road, 0, ROAD_MSG_DEBUG, "Route %s %s start at %d (%d) %f looplength %f route length %f",
            r->name ? r->name : "", "contains Loop", r->loopEntry, dp->count, r->loopStart, r->loopLength,
            dp->totalLengthRef);
}

} // namespace

tRoadRoute *roadRouteOf(tRoadInst *road, int objId)
{
    return rec(roadGetObjEntry(road, objId));
}

tRoadRoute *roadRouteById(tRoadInst *road, int routeId)
{
    // The id is compared with Cap and not with n, because free slots can lie between used ones; a
    // free slot returns null as well.
    if (!road || road->RouteSlots.n == 0 || routeId < 0 || routeId >= road->RouteSlots.Cap) return nullptr;
    return road->RouteSlots.Slot[routeId];
}

// ---- creation, deletion, names ----

int roadAddRoute(tRoadInst *road, int id)
{
    if (!road) return -1;
    auto *r = static_cast<tRoadRoute *>(calloc(1, sizeof(tRoadRoute)));
    if (!r) return -1;
    const int got = roadAddObject(road, -1, ROAD_OT_ROUTE, r, id);
    if (got < 0) {
        free(r);
        return -1;
    }
    // If no slot is to be had, the object entry has to go before the record is freed, as it points
    // to that record.
    const int slot = roadSlotsAdd(road->RouteSlots, r);
    if (slot < 0) {
        roadDeleteObject(road, got);
        free(r);
        return -1;
    }
    r->routeId = slot;
    r->objId = got;
    // calloc left 0 here, which closed() would read as a loop starting at the first piece; -1
    // means open.
    r->loopEntry = -1;
    roadUpdateSetDependenciesAdd(road, got);
    roadUpdateSet(road, got);
    return got;
}

int RoadAddRoute(tRoadInst *road)
{
    return roadAddRoute(road, -1);
}

// The route owns its driving path, elements, name and the other buffers freed here. An id that is
// no route is ignored, so callers need not check it first.
void RoadDeleteRoute(tRoadInst *road, int objId)
{
    tRoadRoute *r = roadRouteOf(road, objId);
    if (!r) return;
    if (r->drvPath) {
        // The driving path's object is removed while its record still exists, since the id is read
        // from that record.
        roadDeleteObject(road, r->drvPath->objId);
        roadDrvPathClear(r->drvPath);
        free(r->drvPath);
        r->drvPath = nullptr;
    }
    free(r->pathway);
    free(r->bbox);
    // The object table and the slot table both refer to r, so both entries are removed before the
    // record is freed.
    roadDeleteObject(road, objId);
    roadSlotsRemove(road->RouteSlots, r);
    freeElems(r);
    free(r->name);
    free(r);
}

// Chooses routes by the link of their first element alone: a route that only crosses the link
// later stays, and so does one without elements.
int roadRouteDeleteInvalidRoutes(tRoadInst *road, const tRoadLinkRec *link)
{
    for (int i = 0; road && link && i < road->RouteSlots.Cap; i++) {
        tRoadRoute *r = road->RouteSlots.Slot[i];
        // Deleting empties slots during the walk, which is why each slot is read afresh and tested
        // for null.
        if (r && r->nElem > 0 && r->elems[0].link == link) RoadDeleteRoute(road, r->objId);
    }
    return 0;
}

// Returns -1 if a different route has exactly this name, with upper and lower case distinct. The
// route passed in is left out, so giving a route its present name again succeeds.
int roadCheckRouteName(tRoadInst *road, const tRoadRoute *route, const char *name, int *objId)
{
    for (int i = 0; road && name && i < road->RouteSlots.Cap; i++) {
        const tRoadRoute *r = road->RouteSlots.Slot[i];
        if (r && r != route && r->name && strcmp(r->name, name) == 0) {
            if (objId) *objId = r->objId;
            return -1;
        }
    }
    return 0;
}

namespace {

// The new name is copied before the old one is freed. A failure therefore leaves the old name in
// place, and passing the route's own name pointer works too.
int setName(tRoadInst *road, tRoadRoute *r, const char *name)
{
    int other = -1;
    if (roadCheckRouteName(road, r, name, &other) != 0)
        return roadLog(road, -1, ROAD_MSG_ERROR, "Setting route name failed - '%s' already in use by route %h", name, other);
    char *copy = roadStrDup(name, nullptr);
    if (!copy) return ROAD_ERR_MEMORY;
    free(r->name);
    r->name = copy;
    return 0;
}

} // namespace

// Differs from RoadRouteObjSetName only in the lookup: here the slot number, there the object id.
int RoadRouteSetName(tRoadInst *road, int routeId, const char *name)
{
    if (!road) return ROAD_ERR_ROAD;
    tRoadRoute *r = roadRouteById(road, routeId);
    if (!r || !name) return -1;
    return setName(road, r, name);
}

int RoadRouteObjSetName(tRoadInst *road, int objId, const char *name)
{
    if (!road) return ROAD_ERR_ROAD;
    tRoadRoute *r = roadRouteOf(road, objId);
    if (!r || !name) return -1;
    return setName(road, r, name);
}

// ---- update ----

int roadUpdateRoute(tRoadInst *road, int objId)
{
    tRoadRoute *r = roadRouteOf(road, objId);
    // Without pieces there is nothing to derive, and the results of an earlier update stay
    // untouched.
    if (!r || !r->drvPath || r->drvPath->count == 0) return -21;
    tRoadDrvPath *dp = r->drvPath;
    // The driving path comes first, because the loop and all lengths below are summed from its
    // pieces.
    if (roadUpdateDrvPath(road, dp->objId) != 0) {
        // The mode decides only whether the warning is logged; the result is -21 either way.
        if ((road->Mode & 0xA0005) == 0x4)
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Update route '%s' (%d) - failed to update route paths",
                    r->name ? r->name : "", r->objId);
        return -21;
    }
    detectLoop(road, r);
    // The element array is reused from one update to the next. Its junction records are freed
    // first, since the loop below overwrites or tests these pointers.
    for (int i = 0; i < r->elemCap; i++) {
        free(r->elems[i].junc);
        r->elems[i].junc = nullptr;
    }
    if (!r->elems) {
        r->elems = static_cast<tRoadRouteLinkElem *>(calloc(2, sizeof(tRoadRouteLinkElem)));
        if (!r->elems) return ROAD_ERR_MEMORY;
        r->elemCap = 2;
    }
    r->length = 0;
    r->nElem = r->nLinks = r->nJuncs = 0;
    // A route that begins inside a junction writes to element 0 before any element has been
    // opened, so it needs a defined start.
    r->elems[0] = tRoadRouteLinkElem{0, 0, 0, nullptr, 1, -1, -1, nullptr};
    // Carrier and end position of the piece before; they decide whether the next piece continues
    // its link element or opens a new one.
    int prevRoot = -1;
    double prevEnd = 0;
    // Link pieces open or extend an element, and junction pieces add their length to the element
    // of the link before. Link 100, junction 20 and link 80 give two elements with lengths 120 and
    // 80; the second starts at s = 120, the junction offset is 100, and the route is 200 long.
    for (int i = 0; i < dp->count; i++) {
        const tRoadDrvPathElem &x = dp->pieces[i];
        const tRoadPath *p = x.path;
        // An invalid path ends the route here: the pieces before it still count, the ones after it
        // do not.
        if (!roadObjIdIsValid(road, p->objId)) break;
        double s0 = 0, s1 = 0;
        const int root = carrierOf(road, p, &s0, &s1);
        if (root < 0) return -1;
        tRoadLinkRec *link = roadLinkOf(road, root);
        tRoadRouteLinkElem *cur = r->nElem > 0 ? &r->elems[r->nElem - 1] : &r->elems[0];
        const int rootType = RoadGetObjectType(road, root);
        if (rootType == ROAD_OT_JUNCTIONLINK || rootType == ROAD_OT_JUNCTION) {
            // Through a junction: the link the route comes from, and where the junction begins.
            int entry = -1, juncId = -1;
            if (rootType == ROAD_OT_JUNCTIONLINK) {
                const tRoadJunctionLinkPriv *jl = roadJunctionLinkOf(road, root);
                // A path against the junction link's direction enters from the link at its end, so
                // the two ids swap roles.
                entry = jl ? (p->dirOnRef == 1 ? jl->startLinkId : jl->endLinkId) : -1;
                juncId = jl ? jl->juncObjId : -1;
            } else {
                const tRoadConPathPriv *c = roadConPathOf(road, p->objId);
                // A connection path has no link ids of its own to read here, so the entry link is
                // the carrier of the path it starts from.
                entry = c ? roadPathGetRootObjIdAndRangeOnRef(road, c->startPathObjId, nullptr, nullptr) : -1;
                juncId = root;
            }
            tRoadLinkRec *entryLink = roadLinkOf(road, entry);
            if (!entryLink) return -1;
            // Several pieces in a row can lie in the same junction. The first creates the record
            // and counts the junction; the others find it and add only length. The offset is the
            // element's length so far, which is where the link part ends.
            if (!cur->junc) {
                cur->junc = static_cast<tRoadRouteJuncRef *>(calloc(1, sizeof(tRoadRouteJuncRef)));
                if (!cur->junc) return ROAD_ERR_MEMORY;
                cur->junc->offset = cur->length;
                cur->junc->junction = roadJunctionOf(road, juncId);
                cur->junc->juncObjId = juncId;
                r->nJuncs++;
            }
            // A route starting in a junction takes the entry link as its first link, though none
            // of it is driven. Junction 20 then link 80 gives two links and one junction, with the
            // second element at s = 20.
            if (i == 0 && !cur->link) {
                cur->link = entryLink;
                cur->direction = p->dirOnRef;
                r->nElem = r->nLinks = 1;
            }
        } else if (link) {
            const double lStart = p->dirOnRef == 1 ? link->node[0].s : link->node[1].s;
            const double lOther = p->dirOnRef == 1 ? link->node[1].s : link->node[0].s;
            // Detects a further lap on the same link. On a link from 0 to 100, pieces 0 to 40 and
            // 40 to 100 share an element, but a following piece from 0 opens a new one.
            const bool again = root == prevRoot && std::fabs(s0 - lStart) <= Eps && std::fabs(prevEnd - lOther) <= Eps;
            if (i == 0 || root != prevRoot || again) {
                const tRoadRouteLinkElem *prev = r->nElem > 0 ? &r->elems[r->nElem - 1] : nullptr;
                // These values are copied out before newElem, since its realloc may move the array
                // and leave prev dangling.
                const bool prevHasJunc = prev && prev->junc;
                const tRoadLinkRec *prevLink = prev ? prev->link : nullptr;
                const int prevDir = prev ? prev->direction : 1;
                const double s = prev ? prev->s + prev->length : 0;
                tRoadRouteLinkElem *el = newElem(r);
                if (!el) return ROAD_ERR_MEMORY;
                r->nLinks++;
                // Link to link: a Direct junction between them counts, a joint (a split
                // link's two parts, no junction) does not.
                if (r->nElem > 1 && !prevHasJunc && link->node[p->dirOnRef == 1 ? 0 : 1].juncId >= 0)
                    r->nJuncs++;
                *el = tRoadRouteLinkElem{s, 0, 0, link, p->dirOnRef, -1, -1, nullptr};
                // The arm is the one at the end where the previous link was left: node 1 when
                // driven along it, node 0 otherwise. The first element keeps -1.
                if (prevLink) el->entryArm = prevLink->node[prevDir == 1 ? 1 : 0].armId;
                cur = el;
            }
        }
        // The length on the reference line and the length of the path itself are summed
        // separately; the route's length uses the former.
        cur->length += x.lenRef;
        cur->lengthPath += x.lenPath;
        r->length += x.lenRef;
        prevRoot = root;
        // A piece as long as the element's link completes it. Forgetting the carrier makes the
        // next piece open a new element even on the same link.
        if (cur->link && std::fabs(x.lenPath - roadLinkGetLength(cur->link)) <= Eps) prevRoot = -1;
        prevEnd = s1;
    }
    // Reached, for example, when the very first path is no longer valid.
    if (r->nElem == 0) {
        freeElems(r);
        return -21;
    }
    // A sum that is infinite or not a number is replaced by 0, so the length queries cannot return
    // it.
    if (!std::isfinite(r->length)) {
        r->length = 0;
        return -1;
    }
    r->finished = 1;
    return 0;
}

// One failing route does not stop the others; the result is -21 if at least one failed. Routes
// without a driving path are skipped and do not count as failures.
int roadUpdateRoutes(tRoadInst *road)
{
    int rc = 0;
    for (int i = 0; i < road->RouteSlots.Cap; i++) {
        const tRoadRoute *r = road->RouteSlots.Slot[i];
        if (r && r->drvPath && roadUpdateRoute(road, r->objId) != 0) rc = -21;
    }
    return rc;
}

int RoadRouteUpdate(tRoadInst *road)
{
    if (!road) return ROAD_ERR_ROAD;
    return roadUpdateRoutes(road);
}

int roadRouteFinish(tRoadInst *road, tRoadRoute *r)
{
    // Cleared before the update, so that after a failure the count queries answer -21 and not with
    // old numbers.
    r->finished = 0;
    roadUpdate(road, 20);
    if (roadUpdateRoute(road, r->objId) != 0) return -21;
    r->finished = 1;
    return 0;
}

int RoadRouteFinish(tRoadInst *road, int objId)
{
    tRoadRoute *r = roadRouteOf(road, objId);
    return r ? roadRouteFinish(road, r) : -21;
}

// ---- splitting ----

int roadSplitRoute(tRoadInst *road, int objId, int pathId, double s, const char *msg)
{
    // Each format has to begin with %s, because msg is passed as its first argument. A null msg
    // suppresses the log, and the result is -1 whatever the code.
    const auto fail = [&](int code, const char *fmt, auto... args) {
        if (msg) roadLog(road, code, ROAD_MSG_ERROR, fmt, msg, args...);
        return -1;
    };
    const int t = RoadGetObjectType(road, pathId);
    if (t != ROAD_OT_LANEPATH && t != ROAD_OT_USERPATH && t != ROAD_OT_CONPATH)
        return fail(-1, "%s - invalid path object type '%d'", t);
    tRoadRoute *r = roadRouteOf(road, objId);
    if (!r || !r->drvPath) return fail(-1, "%s - missing driving path");
    tRoadDrvPath *dp = r->drvPath;
    const tRoadPath *p = &roadPathPrivOf(road, pathId)->pub;
    // A route can use the same path more than once, so s picks the occurrence whose start is
    // nearest. With starts at 100 and 400, s = 350 chooses the second, 50 away and not 250.
    int at = -1;
    for (int i = 0; i < dp->count; i++)
        if (dp->pieces[i].path == p && (at < 0 || std::fabs(dp->pieces[i].sStartRoute - s) <
                                                      std::fabs(dp->pieces[at].sStartRoute - s)))
            at = i;
    if (at < 0) return fail(-1, "%s - path (object %h) not in driving path of route (object %h)", pathId, objId);
    // Splitting at the first piece would leave the old route empty, so nothing is changed and its
    // own id is returned.
    if (at == 0) return objId;
    // The new route is built in full before the old one is cut, so a failure here can be undone by
    // deleting the new route alone.
    const int q = RoadAddRoute(road);
    const int qdp = q >= 0 ? roadAddDrvPath(road, q, -1) : -1;
    bool ok = qdp >= 0;
    tRoadDrvPath *nd = ok ? roadDrvPathOf(road, qdp) : nullptr;
    for (int i = at; ok && i < dp->count; i++) ok = roadDrvPathAddPath(road, nd, dp->pieces[i].path->objId, 1) == 0;
    if (!ok) {
        RoadDeleteRoute(road, q);
        return fail(-1, "%s - failed to create new route");
    }
    dp->count = at;
    // Shrinking is optional: if realloc fails, the old block and its capacity stay valid. The size
    // is never zero, as at is at least 1 here.
    if (void *a = realloc(dp->pieces, size_t(at) * sizeof(tRoadDrvPathElem))) {
        dp->pieces = static_cast<tRoadDrvPathElem *>(a);
        dp->cap = at;
    }
    char name[32];
    // The object id makes the name distinct in the usual case. If another route already has it,
    // setName refuses and the new route stays unnamed.
    snprintf(name, sizeof name, "Route_%d", q);
    RoadRouteObjSetName(road, q, name);
    // Both routes now have different pieces, but their elements, counts and lengths are not
    // rebuilt in this function.
    roadUpdateSet(road, dp->objId);
    roadUpdateSet(road, objId);
    roadUpdateSet(road, qdp);
    roadUpdateSet(road, q);
    return q;
}

int RoadSplitRoute(tRoadInst *road, int objId, int pathId, double s)
{
    if (!road || roadCheckObjId(road, nullptr, objId, ROAD_OT_ROUTE) != 0 ||
        roadCheckObjId(road, nullptr, pathId, -1) != 0)
        return -1;
    return roadSplitRoute(road, objId, pathId, s, "Split route");
}

// ---- queries by route id ----

namespace {

// The route of a route id for the id queries: NULL (the caller answers -21) for a NULL road, no
// table, no routes, an id outside the table or a free slot.
tRoadRoute *byId(tRoadInst *road, int routeId)
{
    return roadRouteById(road, routeId);
}

} // namespace

// Unlike the count queries this does not test finished, so a new route that was never updated
// answers 0.
double RoadRouteGetLength(tRoadInst *road, int routeId)
{
    const tRoadRoute *r = byId(road, routeId);
    return r ? r->length : -21.0;
}

int RoadRouteGetLinkCount(tRoadInst *road, int routeId)
{
    const tRoadRoute *r = byId(road, routeId);
    // The counts are handed out only once an update has succeeded; until then the answer is the
    // same as for an unknown id.
    return r && r->finished ? r->nLinks : -21;
}

int RoadRouteGetNumOfLinks(tRoadInst *road, int routeId)
{
    return RoadRouteGetLinkCount(road, routeId);
}

int RoadRouteGetJuncCount(tRoadInst *road, int routeId)
{
    const tRoadRoute *r = byId(road, routeId);
    return r && r->finished ? r->nJuncs : -21;
}

namespace {

// The outputs are written only for a closed route; for an open one the caller's variables keep
// their values.
int closed(const tRoadRoute *r, double *loopStart, double *loopLength)
{
    if (r->loopEntry < 0) return 0;
    if (loopStart) *loopStart = r->loopStart;
    if (loopLength) *loopLength = r->loopLength;
    return 1;
}

} // namespace

int RoadRouteClosed(tRoadInst *road, int routeId, double *loopStart, double *loopLength)
{
    // Tested here and not through byId, because an unknown route id answers -1, while a record
    // without a registered route object answers -21.
    if (!road || routeId < 0 || routeId >= road->RouteSlots.Cap || !road->RouteSlots.Slot[routeId]) return -1;
    const tRoadRoute *r = road->RouteSlots.Slot[routeId];
    if (!roadRouteOf(road, r->objId)) return -21;
    return closed(r, loopStart, loopLength);
}

const char *RoadRouteGetNameById(tRoadInst *road, int routeId)
{
    const tRoadRoute *r = byId(road, routeId);
    // The pointer is the route's own string, so it is valid only until the route is renamed or
    // deleted. Null can mean an unnamed route as well as an unknown id.
    return r ? r->name : nullptr;
}

int RoadRouteIdGetRouteObjId(tRoadInst *road, int routeId)
{
    const tRoadRoute *r = byId(road, routeId);
    return r ? r->objId : -1;
}

// ---- queries by route object id ----

double RoadRouteObjGetLength(tRoadInst *road, int objId)
{
    const tRoadRoute *r = roadRouteOf(road, objId);
    return r ? r->length : -21.0;
}

int RoadRouteObjGetLinkCount(tRoadInst *road, int objId)
{
    const tRoadRoute *r = roadRouteOf(road, objId);
    return r && r->finished ? r->nLinks : -21;
}

int RoadRouteObjGetJuncCount(tRoadInst *road, int objId)
{
    const tRoadRoute *r = roadRouteOf(road, objId);
    return r && r->finished ? r->nJuncs : -21;
}

int RoadRouteObjClosed(tRoadInst *road, int objId, double *loopStart, double *loopLength)
{
    const tRoadRoute *r = roadRouteOf(road, objId);
    return r ? closed(r, loopStart, loopLength) : -21;
}

const char *RoadRouteGetNameByObjId(tRoadInst *road, int objId)
{
    const tRoadRoute *r = roadRouteOf(road, objId);
    return r ? r->name : nullptr;
}

int RoadRouteObjIdGetRouteId(tRoadInst *road, int objId)
{
    if (!road) return ROAD_ERR_ROAD;
    const tRoadRoute *r = roadRouteOf(road, objId);
    return r ? r->routeId : ROAD_ERR_OBJID;
}

int RoadRouteIsValid(tRoadInst *road, int objId)
{
    return roadRouteOf(road, objId) ? 1 : 0;
}

int RoadRouteGetDrvPathObjId(tRoadInst *road, int objId)
{
    if (roadCheckObjId(road, "route get drive path object ID", objId, ROAD_OT_ROUTE) != 0) return -1;
    const tRoadRoute *r = roadRouteOf(road, objId);
    // The check above has established that the id is a route, so r needs no null test. A route
    // without a driving path also answers -1.
    return r->drvPath ? r->drvPath->objId : -1;
}

int RoadRouteGetType(tRoadInst *road, int objId)
{
    if (roadCheckObjId(road, "Getting route type", objId, ROAD_OT_ROUTE) != 0) return -1;
    const tRoadRoute *r = roadRouteOf(road, objId);
    // The type follows from the data present, and a driving path takes precedence over a pathway.
    return r->drvPath ? ROAD_OT_DRVPATH : r->pathway ? ROAD_OT_PATHWAY : -1;
}

// ---- whole road ----

int RoadGetNumOfRoutes(tRoadInst *road)
{
    return road ? road->RouteSlots.n : -21;
}

int RoadGetRouteCount(tRoadInst *road)
{
    return RoadGetNumOfRoutes(road);
}

int RoadRouteGetIdByName(tRoadInst *road, const char *name)
{
    if (!road) return ROAD_ERR_ROAD;
    if (!name || road->RouteSlots.n == 0) return -1;
    for (int i = 0; i < road->RouteSlots.Cap; i++) {
        const tRoadRoute *r = road->RouteSlots.Slot[i];
        // The slot index is the route id. Since setName refuses duplicates, the first match is the
        // only one.
        if (r && r->name && strcmp(r->name, name) == 0) return i;
    }
    return -1;
}

int RoadRouteGetObjIdByName(tRoadInst *road, const char *name)
{
    const int id = road ? RoadRouteGetIdByName(road, name) : -1;
    // A found id refers to an occupied slot, so the slot can be read without a further test.
    return id >= 0 ? road->RouteSlots.Slot[id]->objId : -1;
}

int RoadRouteGetRouteObjIds(tRoadInst *road, int **ids)
{
    if (!road) return ROAD_ERR_ROAD;
    if (ids) *ids = nullptr;
    if (road->RouteSlots.n == 0 || !road->RouteSlots.Slot) return -1;
    // Sized by the number of routes but filled by walking all slots, so n has to match the number
    // of occupied slots.
    int *a = static_cast<int *>(malloc(size_t(road->RouteSlots.n) * sizeof(int)));
    if (!a) return ROAD_ERR_MEMORY;
    int n = 0;
    for (int i = 0; i < road->RouteSlots.Cap; i++)
        if (road->RouteSlots.Slot[i]) a[n++] = road->RouteSlots.Slot[i]->objId;
    // With a null ids the array has no owner, so it is freed and the result is 0 even if routes
    // exist.
    if (n == 0 || !ids) {
        free(a);
        return 0;
    }
    *ids = a;
    return n;
}

// ---- kind ----

namespace {

int rtDelete(tRoadInst *road, int id)
{
    RoadDeleteRoute(road, id);
    return 0;
}
// Goes through RoadDeleteRoute for each route, so that the driving paths and their objects go too.
void rtDeleteAll(tRoadInst *road)
{
    for (int i = 0; i < road->RouteSlots.Cap; i++)
        if (tRoadRoute *r = road->RouteSlots.Slot[i]) RoadDeleteRoute(road, r->objId);
}
int rtInternalId(tRoadInst *, const tRoadObjEntry *e)
{
    const tRoadRoute *r = rec(e);
    return r ? r->routeId : -1;
}
// The driving path is the one child a route reports; a route without one adds nothing and returns
// 0.
int rtChildIds(tRoadInst *, tRoadObjEntry *e, tRoadIdList *ids)
{
    const tRoadRoute *r = rec(e);
    return r && r->drvPath ? roadIdListAdd(ids, r->drvPath->objId) : 0;
}

int taskPathIO(tRoadInst *road)
{
    return roadUpdatePathIOLists(road);
}
int taskRoutes(tRoadInst *road)
{
    return roadUpdateRoutes(road);
}

} // namespace

void roadRouteRegisterKind(void)
{
    // Zeroed first, so callbacks not set here are null.
    tRoadKind k{};
    k.Delete = rtDelete;
    k.DeleteAll = rtDeleteAll;
    k.InternalId = rtInternalId;
    k.ChildIds = rtChildIds;
    roadKindRegisterDefault(ROAD_OT_ROUTE, &k);
    // A task is entered only if its place is still empty, so one registered earlier stays in force
    // and repeated calls change nothing here.
    if (!Road_Services.Task[ROAD_TASK_PATHIOLISTS]) Road_Services.Task[ROAD_TASK_PATHIOLISTS] = taskPathIO;
    if (!Road_Services.Task[ROAD_TASK_ROUTES]) Road_Services.Task[ROAD_TASK_ROUTES] = taskRoutes;
}
