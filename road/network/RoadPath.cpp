// Road paths: the record that lane, user and connector paths share, their in/out lists (who
// may be entered from whom, at which s), the accessors by object id and the dispatch of a path's
// deletion to its kind. One thread per instance; the accessors allocate nothing except the id
// arrays they hand out.
#include "road/network/RoadPath.h"

#include "road/core/Road.h"
#include "road/network/RoadConPath.h"
#include "road/network/RoadCustomPath.h"
#include "road/network/RoadDrvPath.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLink.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadRoute.h"
#include "road/network/RoadUserPath.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Tolerance for comparing both s positions and stored ratios, so that rounding noise at a boundary
// does not drop an entry or reject a ratio of 1.
constexpr double Eps = 1e-9;

// Holds for the types whose object record is, or begins with, tRoadPathPriv. Custom and driving
// paths fail it, so the accessors by id treat them as no path at all.
bool isLUC(int type)
{
    return type == ROAD_OT_LANEPATH || type == ROAD_OT_USERPATH || type == ROAD_OT_CONPATH;
}

} // namespace

// ---- records ----

tRoadPathPriv *roadPathPrivOf(tRoadInst *road, int id)
{
    // The type test must come before the cast: the entry's record is untyped, and the record of
    // another kind would be read as a path.
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Record && isLUC(e->Type) ? static_cast<tRoadPathPriv *>(e->Record) : nullptr;
}

// Steps back from the public part to the record around it. It holds only for a pointer to the pub
// member of a tRoadPathPriv; a tRoadPath copied elsewhere would give an address outside any
// record.
tRoadPathPriv *roadPathPrivOfPub(const tRoadPath *path)
{
    if (!path) return nullptr;
    const char *p = reinterpret_cast<const char *>(path) - offsetof(tRoadPathPriv, pub);
    return reinterpret_cast<tRoadPathPriv *>(const_cast<char *>(p));
}

tRoadLanePathPriv *roadLanePathOf(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Record && e->Type == ROAD_OT_LANEPATH ? static_cast<tRoadLanePathPriv *>(e->Record) : nullptr;
}

tRoadUserPathPriv *roadUserPathOf(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Record && e->Type == ROAD_OT_USERPATH ? static_cast<tRoadUserPathPriv *>(e->Record) : nullptr;
}

tRoadConPathPriv *roadConPathOf(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Record && e->Type == ROAD_OT_CONPATH ? static_cast<tRoadConPathPriv *>(e->Record) : nullptr;
}

// Reaches the lane through the parent entry of the path's object, not through the path record, so
// a path whose parent is missing or is no lane gives NULL.
tRoadLanePriv *roadLanePathLane(tRoadInst *road, const tRoadPathPriv *path)
{
    const tRoadObjEntry *e = path ? roadGetObjEntry(road, path->objId) : nullptr;
    return e && e->Type == ROAD_OT_LANEPATH && e->Parent && e->Parent->Type == ROAD_OT_LANE
               ? static_cast<tRoadLanePriv *>(e->Parent->Record)
               : nullptr;
}

tRoadLaneSectionPriv *roadLanePathLS(tRoadInst *road, const tRoadPathPriv *path)
{
    const tRoadLanePriv *lane = roadLanePathLane(road, path);
    return lane ? roadLaneSectionOf(road, lane->lsId) : nullptr;
}

const tRoadRefLinePriv *roadPathRefLineOf(const tRoadPathPriv *path)
{
    if (!path) return nullptr;
    // A carrier takes precedence; only a connector path without one falls back to its junction
    // line. The cast below relies on tRoadConPathPriv beginning with the shared path record.
    if (path->carrier) return path->carrier->refLine;
    if (path->pub.kind == ROAD_OT_CONPATH) return reinterpret_cast<const tRoadConPathPriv *>(path)->juncLine;
    return nullptr;
}

// Sets only the fields whose neutral value is not zero, besides id and kind. Lists, samples,
// carrier and width switches are left as they are, so the record has to come in zeroed, or
// roadPathFreePriv would later free stray pointers.
void roadPathInitPriv(tRoadPathPriv *path, int objId, int kind)
{
    path->objId = objId;
    path->pub.objId = objId;
    path->pub.kind = kind;
    path->pub.widthOkAtStart = -1;
    path->pub.dirOnRef = 1;
    // -1 means not given; roadPathStoredRatio passes it on to the readers as -1.
    path->trfDensity = path->trfCarRatio = -1;
}

// Frees what hangs on the record, not the record itself. Neighbours still hold pointers to this
// path, so roadRemovePathFromOtherRoadPathIOLists has to run earlier: it finds them through the
// two lists emptied here.
void roadPathFreePriv(tRoadPathPriv *path)
{
    cleanUpPathIOList(&path->pub.inList);
    cleanUpPathIOList(&path->pub.outList);
    free(path->pub.widthSwitchS);
    path->pub.widthSwitchS = nullptr;
    path->pub.nWidthSwitch = 0;
    deleteSupP2DList(&path->samples);
}

// Hooks that start out empty and are shared by all instances; until ReleaseMarkers is set,
// releasing markers does nothing.
tRoadPathServices RoadPath_Services = {};

void roadPathReleaseMarkers(tRoadInst *road, tRoadPathPriv *path)
{
    if (RoadPath_Services.ReleaseMarkers) RoadPath_Services.ReleaseMarkers(road, path);
}

// Returns a ratio in 0 to 1 unchanged and -1 for everything else, NaN included. Values within the
// tolerance are not clamped: 1.0000000005 comes back as it is, 1.01 as -1.
double roadPathStoredRatio(double v)
{
    return v >= -Eps && v <= 1 + Eps ? v : -1;
}

// The valid mark is set only after the update mark, and valid = 0 merely leaves it out; nothing
// here marks the entry invalid.
void roadPathSetUpdated(tRoadInst *road, tRoadObjEntry *e, int valid)
{
    roadUpdateObjectUpdated(road, e);
    if (valid) roadObjectSetValid(e);
}

// ---- the read-only view ----

// One look-up: of the object checks (present, a record, a known kind, a kind's own check) the
// path kinds need only the first two, which roadPathPrivOf makes (no path kind has a check of
// its own, and a path's entry is never above the table's highest used id).
tRoadPath *RoadGetRoadPathByObjId(tRoadInst *road, int id)
{
    tRoadPathPriv *p = roadPathPrivOf(road, id);
    return p ? &p->pub : nullptr;
}

tRoadPath *roadPathGetRoadPath(tRoadInst *road, int id)
{
    return RoadGetRoadPathByObjId(road, id);
}

tRoadPath *roadPathGetRoadPathByObjId(tRoadInst *road, int id)
{
    tRoadPathPriv *p = roadPathPrivOf(road, id);
    return p ? &p->pub : nullptr;
}

// Hands out the path's own list, not a copy: side 0 is the in list, 1 the out list. Its entries
// array moves or is freed when entries are added or removed, so keep no pointer into it across
// such calls.
tRoadPathIOList *roadPathGetRoadPathIOList(tRoadInst *road, int id, int side)
{
    tRoadPathPriv *p = roadPathPrivOf(road, id);
    if (!p || (side != 0 && side != 1)) return nullptr;
    return side == 0 ? &p->pub.inList : &p->pub.outList;
}

namespace {

// The entries of list passing keep(s) as two new arrays; their number.
template <class Keep>
int copyEntries(const tRoadPathIOList &l, Keep keep, int **ids, double **sv)
{
    // Both results are cleared first, so that the caller may free them whatever is returned,
    // including 0 for no match and the memory error.
    if (ids) *ids = nullptr;
    if (sv) *sv = nullptr;
    int n = 0;
    // A first pass counts the matches to size the arrays exactly; the second pass must use the
    // same test, or it would write past their ends.
    for (int i = 0; i < l.count; i++) n += keep(l.entries[i].s);
    if (n == 0) return 0;
    int *a = static_cast<int *>(malloc(size_t(n) * sizeof(int)));
    double *b = static_cast<double *>(malloc(size_t(n) * sizeof(double)));
    if (!a || !b) {
        free(a);
        free(b);
        return ROAD_ERR_MEMORY;
    }
    n = 0;
    for (int i = 0; i < l.count; i++)
        if (keep(l.entries[i].s)) a[n] = l.entries[i].path->objId, b[n++] = l.entries[i].s;
    // Both arrays are allocated in any case; one the caller did not ask for is released here, the
    // other becomes the caller's to free.
    if (ids)
        *ids = a;
    else
        free(a);
    if (sv)
        *sv = b;
    else
        free(b);
    return n;
}

} // namespace

// The paths that can be entered from this one at s or later. -1 means that the id has no object, 0
// also that the object is not a lane, user or connector path. With s = 20, entries at 5, 20 and 35
// give those at 20 and 35.
int roadPathGetRoadPathOutObjIds(tRoadInst *road, int id, double s, int **ids, double **sv)
{
    if (ids) *ids = nullptr;
    if (sv) *sv = nullptr;
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e) return -1;
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    if (!p) return 0;
    return copyEntries(p->pub.outList, [s](double x) { return x >= s - Eps; }, ids, sv);
}

// The mirror of the out query: it keeps entries at or before s. With s = 20, entries at 5, 20 and
// 35 give those at 5 and 20.
int roadPathGetRoadPathInObjIds(tRoadInst *road, int id, double s, int **ids, double **sv)
{
    if (ids) *ids = nullptr;
    if (sv) *sv = nullptr;
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e) return -1;
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    if (!p) return 0;
    return copyEntries(p->pub.inList, [s](double x) { return x <= s + Eps; }, ids, sv);
}

int RoadPathGetPossibleOutPaths(tRoadInst *road, int id, int **ids, double **sv)
{
    const char *msg = "Getting possible out paths";
    // When this check fails, ids and sv are not written; the caller may read them only if the
    // result is not negative.
    if (const int rc = roadCheckObjId(road, msg, id, -1); rc != 0) return rc;
    const int n = roadPathGetRoadPathOutObjIds(road, id, 0, ids, sv);
    if (n < 0) roadLog(road, n, ROAD_MSG_ERROR, "%s - failed", msg);
    return n;
}

int RoadPathGetPossibleInPaths(tRoadInst *road, int id, int **ids, double **sv)
{
    const char *msg = "Getting possible in paths";
    if (const int rc = roadCheckObjId(road, msg, id, -1); rc != 0) return rc;
    // The bound 1e9 lies beyond any road length, so no in entry is filtered out, as 0 does for the
    // out list.
    const int n = roadPathGetRoadPathInObjIds(road, id, 1e9, ids, sv);
    if (n < 0) roadLog(road, n, ROAD_MSG_ERROR, "%s - failed", msg);
    return n;
}

// ---- in/out lists ----

int roadAddPathToRoadPathIOList(tRoadInst *road, int id, double s, tRoadPathIOList *list)
{
    tRoadPathPriv *p = roadPathPrivOf(road, id);
    if (!p || !list) return -1;
    // A path appears once per list: adding it again only replaces its s, and the entry keeps its
    // place in the array.
    for (int i = 0; i < list->count; i++)
        if (list->entries[i].path == &p->pub) {
            list->entries[i].s = s;
            return 0;
        }
    auto *a = static_cast<tRoadPathIOEntry *>(realloc(list->entries, size_t(list->count + 1) * sizeof(tRoadPathIOEntry)));
    if (!a) return ROAD_ERR_MEMORY;
    // Stored at once, because realloc may have moved the array and freed the old one. On failure
    // above, the list still owns its old, unchanged array.
    list->entries = a;
    int at = 0;
    while (at < list->count && a[at].s < s - Eps) at++;
    // The new entry goes before the first one whose s is not smaller, hence ahead of equal ones.
    // For entries at 0, 10 and 20 and s = 10, at is 1 and the last two move up by one.
    memmove(&a[at + 1], &a[at], size_t(list->count - at) * sizeof(tRoadPathIOEntry));
    a[at] = {&p->pub, s};
    list->count++;
    return 0;
}

namespace {

// Removes the entries for which drop(entry) holds; the array shrinks (freed at 0).
template <class Drop>
void removeIf(tRoadPathIOList *list, Drop drop)
{
    int n = 0;
    // Compacts in place: n never passes i, so no entry is overwritten before it was tested, and
    // the order of the kept ones stays.
    for (int i = 0; i < list->count; i++)
        if (!drop(list->entries[i])) list->entries[n++] = list->entries[i];
    if (n == list->count) return;
    list->count = n;
    // Size 0 is handled apart, since realloc to 0 bytes is not portable. If shrinking fails, the
    // old larger block stays in use and the count is already right.
    if (n == 0) {
        free(list->entries);
        list->entries = nullptr;
    } else if (void *a = realloc(list->entries, size_t(n) * sizeof(tRoadPathIOEntry))) {
        list->entries = static_cast<tRoadPathIOEntry *>(a);
    }
}

} // namespace

int roadRemovePathFromRoadPathIOList(tRoadInst *road, int id, tRoadPathIOList *list)
{
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    if (!list || !p || !list->entries) return -1;
    removeIf(list, [p](const tRoadPathIOEntry &x) { return x.path == &p->pub; });
    return 0;
}

// Takes the path out of its neighbours' lists while leaving its own as they are. It finds
// neighbours only through those own lists, so links must be entered on both sides.
int roadRemovePathFromOtherRoadPathIOLists(tRoadInst *road, int id)
{
    tRoadPathPriv *p = roadPathPrivOf(road, id);
    if (!p) return -1;
    // Each loop edits the side opposite to the one it walks, so even a path that lists itself does
    // not shift the entries being walked.
    for (int i = 0; i < p->pub.inList.count; i++)
        removeIf(&p->pub.inList.entries[i].path->outList, [p](const tRoadPathIOEntry &x) { return x.path == &p->pub; });
    for (int i = 0; i < p->pub.outList.count; i++)
        removeIf(&p->pub.outList.entries[i].path->inList, [p](const tRoadPathIOEntry &x) { return x.path == &p->pub; });
    return 0;
}

// Also drops entries whose id no longer leads to a path record, whatever their type.
int roadRemovePathTypeFromRoadPathIOList(tRoadInst *road, int type, tRoadPathIOList *list)
{
    if (!list) return -1;
    removeIf(list, [&](const tRoadPathIOEntry &x) {
        return x.path->kind == type || !roadPathPrivOf(road, x.path->objId);
    });
    return 0;
}

int roadPathDeleteConPathsInRoadPathIOList(tRoadInst *road, tRoadPathIOList *list, int juncOnly)
{
    if (!list) return -1;
    // Each deletion changes the list: collect the ids first.
    int n = 0;
    int *ids = list->count ? static_cast<int *>(malloc(size_t(list->count) * sizeof(int))) : nullptr;
    if (list->count && !ids) return ROAD_ERR_MEMORY;
    for (int i = 0; i < list->count; i++) {
        const tRoadPath *q = list->entries[i].path;
        if (q->kind != ROAD_OT_CONPATH) continue;
        // With juncOnly set, connector paths whose root object is not a junction are kept.
        if (juncOnly && RoadGetObjectType(road, q->rootObjId) != ROAD_OT_JUNCTION) continue;
        ids[n++] = q->objId;
    }
    for (int i = 0; i < n; i++) roadDeleteConPath(road, ids[i]);
    free(ids);
    return 0;
}

// Entries are matched by the address of the path's public part. Returns the index, where 0 is a
// hit, or -1; s is written only on a hit.
int roadPathInRoadPathIOList(tRoadInst *road, int id, const tRoadPathIOList *list, double *s)
{
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    if (!p || !list || list->count == 0) return -1;
    for (int i = 0; i < list->count; i++)
        if (list->entries[i].path == &p->pub) {
            if (s) *s = list->entries[i].s;
            return i;
        }
    return -1;
}

int roadPathIsInRoadPathIOList(tRoadInst *road, int id, const tRoadPathIOList *list, double *s)
{
    return roadPathInRoadPathIOList(road, id, list, s) >= 0 ? 1 : 0;
}

// The s at which path a stands in the in or out list of path b; -1 when either is no path or a is
// not listed.
double roadPathGetSFromPathIOList(tRoadInst *road, int a, int b, int inList)
{
    const tRoadPathPriv *pb = roadPathPrivOf(road, b);
    if (!pb) return -1;
    double s = -1;
    return roadPathInRoadPathIOList(road, a, inList ? &pb->pub.inList : &pb->pub.outList, &s) >= 0 ? s : -1;
}

void cleanUpPathIOList(tRoadPathIOList *list)
{
    if (!list) return;
    free(list->entries);
    list->entries = nullptr;
    list->count = 0;
}

// ---- simple accessors ----

double RoadPathGetTrfDensity(tRoadInst *road, int id)
{
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    return p ? roadPathStoredRatio(p->trfDensity) : -1;
}

double RoadPathGetTrfCarRatio(tRoadInst *road, int id)
{
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    return p ? roadPathStoredRatio(p->trfCarRatio) : -1;
}

int RoadPathGetInLinkDir(tRoadInst *road, int id)
{
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    return p ? p->pub.dirOnRef : 0;
}

int roadPathGetDirOnRef(tRoadInst *road, int id)
{
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    return p ? p->pub.dirOnRef : 0;
}

// Unlike the plain direction getters, which return 0 for no path, this keeps failure apart from
// the direction: dir is left alone on -1, and a stored direction other than 1 is reported as -1.
int roadPathGetDirValidity(tRoadInst *road, int id, int *dir)
{
    const tRoadPathPriv *p = id == -1 ? nullptr : roadPathPrivOf(road, id);
    if (!p) return -1;
    if (dir) *dir = p->pub.dirOnRef == 1 ? 1 : -1;
    return 0;
}

double roadPathGetLength(tRoadInst *road, int id, int ref)
{
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    if (!p) return -1;
    return ref ? p->pub.lengthRef : p->pub.length;
}

int roadPathGetRootObjIdAndRangeOnRef(tRoadInst *road, int id, double *sStart, double *sEnd)
{
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    if (!p) return -1;
    double a = p->sRefStart, b = p->sRefEnd;
    // A user path takes its range from its nodes instead of the stored fields. Against the
    // reference direction the ends are swapped, so a node range of 10 to 50 is returned as start
    // 50 and end 10.
    if (p->pub.kind == ROAD_OT_USERPATH) {
        const auto *u = reinterpret_cast<const tRoadUserPathPriv *>(p);
        roadUserPathNodeRange(u, &a, &b);
        if (p->pub.dirOnRef == -1) std::swap(a, b);
    }
    if (sStart) *sStart = a;
    if (sEnd) *sEnd = b;
    return p->pub.rootObjId;
}

// own matters only for a connector path without carrier: it picks the path's own line instead of
// the junction line. along is written for every path found, even if the line returned is NULL.
const tRoadRefLinePriv *roadPathGetRefLine(tRoadInst *road, int id, int own, int *along)
{
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    if (!p) return nullptr;
    if (along) *along = p->pub.dirOnRef == 1;
    if (p->carrier) return p->carrier->refLine;
    // The cast is made before the kind is known, but c is read only for connector paths.
    const auto *c = reinterpret_cast<const tRoadConPathPriv *>(p);
    return p->pub.kind == ROAD_OT_CONPATH ? (own ? c->ownLine : c->juncLine) : nullptr;
}

tRoadLinkRec *roadPathGetLink(tRoadInst *road, int id, int *along)
{
    const tRoadRefLinePriv *line = roadPathGetRefLine(road, id, 0, along);
    // The first owner id of a line names a link only when the line is of link kind, so the kind is
    // tested first.
    return line && line->kind == ROAD_RL_LINK ? roadLinkOf(road, line->ownerId[0]) : nullptr;
}

// along is also written when the carrier belongs to something other than a junction link and -1 is
// returned.
int roadPathGetJunctionLink(tRoadInst *road, int id, int *along)
{
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    if (!p || !p->carrier) return -1;
    if (along) *along = p->pub.dirOnRef == 1;
    return RoadGetObjectType(road, p->carrier->ownerId) == ROAD_OT_JUNCTIONLINK ? p->carrier->ownerId : -1;
}

const tRoadPathSampleList *roadPathGetSupP2DList(tRoadInst *road, int id)
{
    tRoadPathPriv *p = roadPathPrivOf(road, id);
    if (!p) return nullptr;
    // Sampled on the first ask after the path's last update: a piece every 2 m would cost a long
    // road's every lane and connector path about 40 kB per kilometre whether or not anyone reads it.
    if (p->samples.n == 0) samplePath(road, id, &p->samples);
    return &p->samples;
}

void deleteSupP2DList(tRoadPathSampleList *list)
{
    if (!list) return;
    free(list->pieces);
    list->pieces = nullptr;
    list->n = 0;
}

// The only deletion here that also covers custom paths; objects of other types and unknown ids are
// passed over silently.
void roadDeletePath(tRoadInst *road, int id)
{
    switch (RoadGetObjectType(road, id)) {
    case ROAD_OT_LANEPATH: roadDeleteLanePath(road, id); break;
    case ROAD_OT_USERPATH: roadDeleteUserPath(road, id); break;
    case ROAD_OT_CONPATH: roadDeleteConPath(road, id); break;
    case ROAD_OT_CUSTOMPATH: roadDeleteCustomPath(road, id); break;
    default: break;
    }
}

// Returns string literals, which the caller must not free; unknown types get a text too, never
// NULL.
const char *pathType2Str(int type)
{
    switch (type) {
    case ROAD_OT_DRVPATH: return "drvpath";
    case ROAD_OT_PATHWAY: return "pathway";
    case ROAD_OT_LANEPATH: return "lanepath";
    case ROAD_OT_USERPATH: return "userpath";
    case ROAD_OT_CONPATH: return "conpath";
    case ROAD_OT_CUSTOMPATH: return "custompath";
    default: return "unknown path type";
    }
}

// ---- kinds ----

void roadPathRegisterKinds(void)
{
    // A further kind whose record begins with tRoadPathPriv needs its type in isLUC as well, or
    // the accessors by id will not find its paths.
    roadLanePathRegisterKind();
    roadUserPathRegisterKind();
    roadConPathRegisterKind();
    roadCustomPathRegisterKind();
    roadDrvPathRegisterKind();
    roadRouteRegisterKind();
}
