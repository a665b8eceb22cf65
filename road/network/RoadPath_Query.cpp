// Road path enumeration and link queries: which paths exist on a link, a junction or the whole
// road, where a path lies on its link, how far a point on a path is from the link's ends, and
// which junction a path runs into. One thread per instance; the id arrays are allocated for the
// caller.
#include "road/network/RoadPath.h"

#include "road/core/Road.h"
#include "road/network/RoadCustomPath.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/geometry/RoadRefLine.h"

#include <cmath>
#include <cstdlib>

namespace {

// Two s values closer than this count as equal, so a path that reaches its link's end except for
// rounding shows no gap there.
constexpr double Eps = 1e-9;

// A kind that is no path gives 0, which RoadGetPathObjIds answers with an empty result and no
// error.
int kindFlag(int kind)
{
    switch (kind) {
    case ROAD_OT_LANEPATH: return ROAD_PATHSEL_LANE;
    case ROAD_OT_USERPATH: return ROAD_PATHSEL_USER;
    case ROAD_OT_CONPATH: return ROAD_PATHSEL_CON;
    case ROAD_OT_CUSTOMPATH: return ROAD_PATHSEL_CUSTOM;
    case -1: return 15;
    default: return 0;
    }
}

// Grows the array from n to n + l.n ints and returns how many were added, or ROAD_ERR_MEMORY. With
// n = 3 and two new ids, they land in slots 3 and 4. The caller's pointer changes only after
// realloc has succeeded, so on failure it still refers to the old block.
int appendIds(const tRoadIdList &l, int n, int **ids)
{
    // An empty list leaves the caller's array as it is, which also keeps a size of zero away from
    // realloc.
    if (l.n == 0) return 0;
    int *a = static_cast<int *>(realloc(n > 0 ? *ids : nullptr, size_t(n + l.n) * sizeof(int)));
    if (!a) return ROAD_ERR_MEMORY;
    for (int i = 0; i < l.n; i++) a[n + i] = l.Ids[i];
    *ids = a;
    return l.n;
}

} // namespace

// Appends behind the n ids already gathered and returns the number added, not the new total, so a
// caller that loops has to sum the results itself.
int pathGetObjIdsFromLaneTopology(const tRoadLaneTopology *lt, int flags, int n, int **ids)
{
    if (!lt) return 0;
    tRoadIdList l{};
    // The cast takes the first int of the record as its object id, so the id has to stay the first
    // member of these path records.
    if (flags & ROAD_PATHSEL_CON)
        for (int i = 0; i < lt->nConPaths; i++)
            if (lt->conPaths[i]) roadIdListAdd(&l, *static_cast<const int *>(lt->conPaths[i]));
    if (flags & ROAD_PATHSEL_USER)
        for (int i = 0; i < lt->nUserPaths; i++)
            if (lt->userPaths[i]) roadIdListAdd(&l, *static_cast<const int *>(lt->userPaths[i]));
    // A negative lanePathId marks a lane without a path.
    if (flags & ROAD_PATHSEL_LANE)
        for (const tRoadLaneSectionPriv *ls = lt->first; ls; ls = ls->next)
            for (int side = 0; side < 2; side++)
                for (int i = 0; i < ls->nLanes[side]; i++)
                    if (ls->lanes[side][i]->lanePathId >= 0) roadIdListAdd(&l, ls->lanes[side][i]->lanePathId);
    const int rc = appendIds(l, n, ids);
    roadIdListFree(&l);
    return rc;
}

int roadPathGetObjIdsFromLink(tRoadInst *, const tRoadLinkRec *link, int flags, int **ids)
{
    *ids = nullptr;
    return link ? pathGetObjIdsFromLaneTopology(link->lt, flags, 0, ids) : 0;
}

int roadPathGetObjIds(tRoadInst *road, int flags, int **ids)
{
    *ids = nullptr;
    int n = 0;
    // Custom paths are kept in a slot table of the road and not in a lane topology, so the link
    // loop below would not find them.
    if (flags & ROAD_PATHSEL_CUSTOM) {
        tRoadIdList l{};
        for (int i = 0; i < road->CustomPathSlots.Cap; i++)
            if (road->CustomPathSlots.Slot[i]) roadIdListAdd(&l, *reinterpret_cast<const int *>(road->CustomPathSlots.Slot[i]));
        const int k = appendIds(l, n, ids);
        roadIdListFree(&l);
        if (k < 0) return k;
        n += k;
    }
    for (int i = 0; i < road->LinkSlots.Cap; i++)
        if (const tRoadLinkRec *link = road->LinkSlots.Slot[i]) {
            // Passing n as the offset puts each link's ids behind those before it: after 4 custom
            // paths and a first link with 3 paths, the second link writes from slot 7.
            const int k = pathGetObjIdsFromLaneTopology(link->lt, flags, n, ids);
            if (k < 0) return k;
            n += k;
        }
    return n;
}

int RoadGetPathObjIds(tRoadInst *road, int id, int kind, int **ids)
{
    // Cleared before the first check, so the caller never sees a stale pointer after an error.
    if (ids) *ids = nullptr;
    if (!road || !ids) return ROAD_ERR_ROAD;
    if (id == -1) {
        const int f = kindFlag(kind);
        return f ? roadPathGetObjIds(road, f, ids) : 0;
    }
    const char *msg = "Getting path objIds";
    if (const int rc = roadCheckObjId(road, msg, id, -1); rc != 0) return rc;
    const int t = RoadGetObjectType(road, id);
    if (t != ROAD_OT_LINK && t != ROAD_OT_JUNCTIONLINK)
        return roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR, "%s - invalid object type (object %h)", msg, id);
    const int n = roadLaneTopologyGetPathObjIds(road, id, kind, ids);
    // An empty or failed query hands out no array, so on this branch the caller has something to
    // free only when the result is positive.
    if (n <= 0) {
        free(*ids);
        *ids = nullptr;
        return n < 0 ? n : 0;
    }
    return n;
}

int RoadPathGetPathObjIdsFromParent(tRoadInst *road, int parentId, int flags, int **ids)
{
    if (ids) *ids = nullptr;
    if (!road) return ROAD_ERR_ROAD;
    if (parentId == -1) return ids ? roadPathGetObjIds(road, flags, ids) : ROAD_ERR_ARGUMENT;
    const char *msg = "Getting path objIds";
    if (const int rc = roadCheckObjId(road, msg, parentId, -1); rc != 0) return rc;
    // Tested after the parent id, so a bad parent is reported ahead of a missing output pointer.
    if (!ids) return ROAD_ERR_ARGUMENT;
    switch (RoadGetObjectType(road, parentId)) {
    case ROAD_OT_LINK: return roadPathGetObjIdsFromLink(road, roadLinkOf(road, parentId), flags, ids);
    case ROAD_OT_JUNCTION: {
        // The junction links are the junction's children with a lane topology.
        int n = 0;
        const tRoadObjEntry *j = roadGetObjEntry(road, parentId);
        for (int i = 0; i < j->Children.Cap; i++) {
            const tRoadObjEntry *c = j->Children.Entry[i];
            if (!c || c->Type != ROAD_OT_JUNCTIONLINK) continue;
            // The running count n keeps the ids of all junction links in one array, in child
            // order.
            const int k = pathGetObjIdsFromLaneTopology(roadLaneTopologyGet(road, c->Id, nullptr, nullptr), flags, n, ids);
            if (k < 0) return k;
            n += k;
        }
        return n;
    }
    default: return roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR, "%s - invalid parent object type (object %h)", msg, parentId);
    }
}

// Gaps at the link's ends are zero or negative. On a link from 0 to 100, a path along it from 10
// to 80 gets startGap -10 and endGap -20; driven from 80 to 10 it gets -20 and -10. When the path
// reaches the far end, endGap instead keeps the positive length covered on the reference line, 100
// for a full path.
int roadPathGetLinkInfo(tRoadInst *road, int id, tRoadPathLinkInfo *info)
{
    if (const int rc = roadCheckObjId(road, nullptr, id, -1); rc != 0) return rc;
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    if (!p || !info) return -1;
    const tRoadLinkRec *link = roadLinkOf(road, p->pub.rootObjId);
    if (!link) return -1;
    double a, b;
    roadPathGetRootObjIdAndRangeOnRef(road, id, &a, &b);
    const double S0 = link->node[0].s, S1 = link->node[1].s;
    *info = tRoadPathLinkInfo{};
    info->alongRef = p->pub.dirOnRef == 1;
    info->startGap = 0;
    info->endGap = std::fabs(b - a);
    if (p->pub.dirOnRef == 1) {
        if (a - S0 > Eps) info->startGap = S0 - a;
        if (S1 - b > Eps) info->endGap = b - S1;
    } else {
        if (S1 - a > Eps) info->startGap = a - S1;
        if (b - S0 > Eps) info->endGap = S0 - b;
    }
    RoadGetLinkInfo(road, link->objId, &info->linkInfo);
    return 0;
}

int RoadPathGetDistances(tRoadInst *road, int id, double s, double *back, double *ahead)
{
    // A path's own entry passes every object check; only an id that is no path is checked, for
    // its message and code.
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    if (!p) {
        const int rc = roadCheckObjId(road, "Getting path distances", id, -1);
        return rc != 0 ? rc : -22;
    }
    double sRef;
    if (roadPathSPath2SRef(road, id, s, 0, &sRef, nullptr) != 0) return -22;
    const tRoadLinkRec *link = nullptr;
    // A lane path does not hang directly below the link, so its link is found through the owner of
    // its lane section; the other kinds have it as their parent.
    if (p->pub.kind == ROAD_OT_LANEPATH) {
        const tRoadLaneSectionPriv *ls = roadLanePathLS(road, p);
        link = ls ? roadLinkOf(road, ls->ownerId) : nullptr;
    } else {
        link = roadLinkOf(road, RoadGetParentObjectId(road, id, nullptr));
    }
    double b, a;
    // Without a link only a connection path gets an answer, taken from its own length in place of
    // the link's node positions.
    if (!link) {
        if (p->pub.kind != ROAD_OT_CONPATH) return -1;
        const bool along = p->pub.dirOnRef == 1;
        b = along ? s : p->pub.length - s;
        a = along ? p->pub.length - s : s;
    } else {
        const double S0 = link->node[0].s, S1 = link->node[1].s;
        // Both distances follow the path's direction: on a link from 0 to 100 at sRef 30, a path
        // against the line has 70 behind it and 30 ahead.
        b = p->pub.dirOnRef == 1 ? sRef - S0 : S1 - sRef;
        a = p->pub.dirOnRef == 1 ? S1 - sRef : sRef - S0;
    }
    if (back) *back = b;
    if (ahead) *ahead = a;
    return 0;
}

int RoadPathGetNextJunction(tRoadInst *road, int id)
{
    const char *msg = "Getting next junction for path";
    if (const int rc = roadCheckObjId(road, msg, id, -1); rc != 0) return rc;
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    const tRoadRefLinePriv *line = p && p->carrier ? p->carrier->refLine : nullptr;
    // The owner id is looked up as a link only if the reference line is of the link kind;
    // otherwise the call ends in the warning below.
    const tRoadLinkRec *link = line && line->kind == ROAD_RL_LINK ? roadLinkOf(road, line->ownerId[0]) : nullptr;
    if (!link) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "%s - only for paths on a link", msg);
        return -1;
    }
    // A path along the reference line leaves the link at node 1, one against it at node 0.
    return link->node[p->pub.dirOnRef == 1 ? 1 : 0].juncId;
}
