// Positions behind a traffic object at the start: road coordinates moved along the object's
// heading on a route, path, lane or link (into predecessor paths, through direct junctions), and
// a path list extended backwards until a negative path coordinate lies on it. Test-run start
// thread; reads the road only, reports nothing (the callers word the failures).
#include "driver/startpos/StartPosition_Traffic.h"

#include "road/core/RoadObject.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadPath.h"

#include <algorithm>
#include <cmath>

namespace {

// The first predecessor of path whose connection lies within reach of the start (|s| back),
// the hint's own when a hint is left.
const tRoadPath *predecessorOf(const tRoadPath *path, double reach, const int *hints, int *hint)
{
    const tRoadPath *first = nullptr;
    for (int i = 0; i < path->inList.count; i++) {
        const tRoadPathIOEntry &e = path->inList.entries[i];
        if (!e.path || e.s > reach) continue;
        if (!first) first = e.path;
        if (hints && *hint >= 0 && e.path->objId == hints[*hint]) {
            (*hint)--;
            return e.path;
        }
    }
    return first;
}

bool linkInfo(tRoadInst *road, int id, tRoadLinkInfo *info)
{
    return RoadGetObjectType(road, id) == ROAD_OT_LINK && RoadObjIdGetInfo(road, id, ROAD_OT_LINK, info) == 0;
}

// Walks s off the ends of a link through direct junctions onto the links beyond. The end left
// is the one s has passed (before 0: the start), whichever way the object faces on the link.
int walkLinks(tRoadInst *road, double *s, double *t, int *id, int *dir)
{
    tRoadLinkInfo li{};
    if (!linkInfo(road, *id, &li)) return -1;
    while (*s < 0 || *s > li.Length) {
        const int k = *s < 0 ? 1 : -1;
        const int juncId = k > 0 ? li.JuncId[0] : li.JuncId[1];
        const int armLeft = k > 0 ? li.ArmId[0] : li.ArmId[1];
        if (*s > li.Length) *s -= li.Length;
        tRoadJuncInfo ji{};
        if (juncId < 0 || RoadJunctionGetType(road, juncId) != RJT_Direct ||
            RoadObjIdGetInfo(road, juncId, ROAD_OT_JUNCTION, &ji) != 0)
            return -1;
        const double angleLeft = RoadGetJunctionArmAngle(road, armLeft);
        const tRoadJuncArmInfo *next = nullptr;
        for (int i = 0; i < ji.nArms && i < ROAD_JUNC_MAXARMS && !next; i++) {
            const tRoadJuncArmInfo &a = ji.Arm[i];
            if (a.ArmId >= 0 && a.ArmId != armLeft && std::fabs(RoadGetJunctionArmAngle(road, a.ArmId) - angleLeft) >= 1e-9)
                next = &a;
        }
        if (!next || !linkInfo(road, next->LinkId, &li)) return -1;
        *id = next->LinkId;
        if (li.ArmId[0] == next->ArmId) {
            if (k > 0) *s = -*s, *t = -*t, *dir = -*dir;
        } else if (li.ArmId[1] == next->ArmId && k < 0) {
            *s = li.Length - *s, *t = -*t, *dir = -*dir;
        } else if (k > 0) {
            *s += li.Length;
        }
    }
    return 0;
}

} // namespace

int startPos_LookForPredecessorPaths(tRoadInst *road, int *ids, double *ends, double *lens, int *count, int maxLen,
                                     double *s, int once, const int *hints, int nHints)
{
    if (!road || !ids || !count || !s || *count <= 0 || maxLen <= 0) return 0;
    const tRoadPath *cur = RoadGetRoadPathByObjId(road, ids[0]);
    if (!cur) return 0;
    if (once) *s = 0;
    int hint = hints ? nHints - 1 : -1;
    bool first = true;
    while (*s < 0 || (once && first)) {
        first = false;
        const tRoadPath *pred = predecessorOf(cur, std::fabs(*s), hints, &hint);
        if (!pred) return 0;
        double sEnd = 0, len = 0;
        if (startPos_DynPath_GetLenRef(road, pred->objId, -1, cur->objId, nullptr, &sEnd, &len) != 0) return 0;
        *s += sEnd;
        cur = pred;
        const int keep = std::min(*count, maxLen - 1);
        for (int i = keep; i > 0; i--) {
            ids[i] = ids[i - 1];
            if (ends) ends[i] = ends[i - 1];
            if (lens) lens[i] = lens[i - 1];
        }
        ids[0] = pred->objId;
        if (ends) ends[0] = sEnd;
        if (lens) lens[0] = len;
        *count = std::min(*count + 1, maxLen);
        if (once) return 1;
    }
    return 1;
}

int goToPosRearST(tRoadInst *road, double st[2], int *objIdOut, int *dir, double d, int kind, int objId,
                  const double st0[2], const double rot[3])
{
    if (!road || !st || !objIdOut || !dir || !st0 || !rot) return -1;
    const double c = std::cos(rot[2]), sn = std::sin(rot[2]);
    const bool link = kind == PosKind_Link || kind == PosKind_RelativeLink;
    if (!link) *dir = 1;
    st[0] = st0[0] + *dir * d * c;
    st[1] = st0[1] + *dir * d * sn;
    *objIdOut = objId;
    switch (kind) {
    case PosKind_Route:
    case PosKind_RelativeRoute:
        return st[0] < 0 ? -1 : 0;
    case PosKind_Path:
    case PosKind_RelativePath:
    case PosKind_Lane:
    case PosKind_RelativeLane: {
        if (st[0] >= 0) return 0;
        int id = objId, n = 1;
        const int ok = startPos_LookForPredecessorPaths(road, &id, nullptr, nullptr, &n, 1, &st[0], 0, nullptr, 0);
        *objIdOut = id;
        return ok ? 0 : -1;
    }
    case PosKind_Link:
    case PosKind_RelativeLink:
        return walkLinks(road, &st[0], &st[1], objIdOut, dir);
    default:
        return -1;
    }
}
