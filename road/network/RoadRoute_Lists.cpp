// Road route link and junction lists: a route handed out as the links it runs on (direction,
// route s range, link information) and the junctions it passes (arms, entry and exit), derived
// from the pieces of its driving path each time they are asked for; and the routes that run
// over a link. What a junction is (its kind, its arms) the junction kind tells through its kind
// record. One thread per instance; the lists are allocated for the caller.
#include "road/network/RoadRoute.h"

#include "road/core/Road.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadJunction.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/geometry/RoadRefLine.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr double Eps = 1e-9;
constexpr int JuncDirect = 3; // junction kind of a straight cut between links

// The route of an id, and its driving path; NULL for the list queries' -21.
const tRoadDrvPath *drvPathOf(const tRoadRoute *r)
{
    return r ? r->drvPath : nullptr;
}

int linkList(tRoadInst *road, const tRoadRoute *r, tRoadRouteLink **list)
{
    const tRoadDrvPath *dp = drvPathOf(r);
    if (!dp) return -21;
    auto *a = static_cast<tRoadRouteLink *>(calloc(size_t(dp->count > 0 ? dp->count : 1), sizeof(tRoadRouteLink)));
    if (!a) return ROAD_ERR_MEMORY;
    int n = 0;
    for (int i = 0; i < dp->count;) {
        const tRoadDrvPathElem &first = dp->pieces[i];
        const tRoadLinkRec *link = roadLinkOf(road, first.path->rootObjId);
        if (!link) {
            i++;
            continue;
        }
        tRoadRouteLink &x = a[n++];
        x.direction = first.path->dirOnRef == 1;
        x.sStart = x.sEnd = first.sStartRoute;
        int j = i;
        for (; j < dp->count && dp->pieces[j].path->rootObjId == first.path->rootObjId; j++) x.sEnd += dp->pieces[j].lenRef;
        const tRoadDrvPathElem &last = dp->pieces[j - 1];
        const double l0 = link->node[0].s, l1 = link->node[1].s;
        if (first.path->dirOnRef == 1) {
            if (first.sRefIn - l0 > Eps) x.sStart = l0 - first.sRefIn;
            if (l1 - last.sRefOut > Eps) x.sEnd = last.sRefOut - l1;
        } else {
            if (l1 - first.sRefIn > Eps) x.sStart = first.sRefIn - l1;
            if (last.sRefOut - l0 > Eps) x.sEnd = l0 - last.sRefOut;
        }
        RoadGetLinkInfo(road, link->objId, &x.linkInfo);
        i = j;
    }
    *list = a;
    return n;
}

int juncKind(tRoadInst *road, int juncId)
{
    const tRoadJunctionPriv *j = roadJunctionOf(road, juncId);
    return j ? j->type : -1;
}

// The junction and its arms in ring order from its first arm (at most 16).
void fillPassage(tRoadInst *road, int juncId, tRoadRouteJunc *x)
{
    *x = tRoadRouteJunc{};
    x->juncObjId = juncId;
    x->entryArm = x->exitArm = x->entryLink = x->exitLink = -1;
    const tRoadJunctionPriv *j = roadJunctionOf(road, juncId);
    for (const tRoadJunctionArmPriv *a = j ? j->firstArm : nullptr; a && x->nArms < ROAD_JUNC_MAXARMS;
         a = a == j->lastArm ? nullptr : a->next) {
        x->armObjId[x->nArms] = a->objId;
        x->linkObjId[x->nArms] = a->linkId;
        x->armAngle[x->nArms] = a->angle;
        x->nArms++;
    }
}

// Object id and connected link of an arm; -1 each when none.
void armAndLink(tRoadInst *road, int armId, int *arm, int *link)
{
    const tRoadJunctionArmPriv *a = armId >= 0 ? roadJunctionArmOf(road, armId) : nullptr;
    *arm = a ? a->objId : -1;
    *link = a ? a->linkId : -1;
}

int juncList(tRoadInst *road, const tRoadRoute *r, tRoadRouteJunc **list)
{
    const tRoadDrvPath *dp = drvPathOf(r);
    if (!dp) return -21;
    auto *a = static_cast<tRoadRouteJunc *>(calloc(size_t(dp->count > 0 ? dp->count : 1), sizeof(tRoadRouteJunc)));
    if (!a) return ROAD_ERR_MEMORY;
    int n = 0, prevLink = -1, curLink = -1, entryArm = -1, exitArm = -1;
    for (int i = 0; i < dp->count; i++) {
        const tRoadPath *p = dp->pieces[i].path;
        const int root = p->rootObjId;
        if (RoadGetObjectType(road, root) == ROAD_OT_JUNCTION) {
            tRoadRouteJunc &x = a[n++];
            fillPassage(road, root, &x);
            // A path on a junction link: the arms at its line's ends; otherwise as found.
            const tRoadRefLinePriv *line = roadPathGetRefLine(road, p->objId, 0, nullptr);
            const bool onJL = line && line->kind == ROAD_RL_JUNCTION && line->ownerId[1] >= 0;
            if (onJL) {
                const bool fwd = p->dirOnRef == 1;
                if (i > 0) armAndLink(road, fwd ? line->startRefId : line->endRefId, &x.entryArm, &x.entryLink);
                if (i + 1 < dp->count) armAndLink(road, fwd ? line->endRefId : line->startRefId, &x.exitArm, &x.exitLink);
            } else {
                x.entryArm = entryArm, x.exitArm = exitArm;
                x.entryLink = prevLink, x.exitLink = curLink;
            }
            continue;
        }
        const tRoadLinkRec *link = roadLinkOf(road, root);
        if (!link || root == curLink) continue;
        if (i > 0) {
            const tRoadLinkNode &entered = link->node[p->dirOnRef == 1 ? 0 : 1];
            exitArm = entered.armId;
            const tRoadLinkRec *prev = roadLinkOf(road, curLink);
            const tRoadPath *pp = dp->pieces[i - 1].path;
            entryArm = prev ? prev->node[pp->dirOnRef == 1 ? 1 : 0].armId : -1;
            prevLink = curLink;
            curLink = root;
            if (juncKind(road, entered.juncId) == JuncDirect) {
                tRoadRouteJunc &x = a[n++];
                fillPassage(road, entered.juncId, &x);
                x.entryArm = entryArm, x.exitArm = exitArm;
                x.entryLink = prevLink, x.exitLink = curLink;
            }
        } else {
            prevLink = curLink;
            curLink = root;
        }
    }
    *list = a;
    return n;
}

} // namespace

int RoadRouteGetLinkList(tRoadInst *road, int routeId, tRoadRouteLink **list)
{
    if (!road) return ROAD_ERR_ROAD;
    if (!list) return -21;
    *list = nullptr;
    return linkList(road, roadRouteById(road, routeId), list);
}

int RoadRouteObjGetLinkList(tRoadInst *road, int objId, tRoadRouteLink **list)
{
    if (!road) return ROAD_ERR_ROAD;
    if (!list) return -21;
    *list = nullptr;
    return linkList(road, roadRouteOf(road, objId), list);
}

int RoadRouteGetJuncList(tRoadInst *road, int routeId, tRoadRouteJunc **list)
{
    if (!road) return ROAD_ERR_ROAD;
    if (!list) return -21;
    *list = nullptr;
    return juncList(road, roadRouteById(road, routeId), list);
}

int RoadRouteObjGetJuncList(tRoadInst *road, int objId, tRoadRouteJunc **list)
{
    if (!road) return ROAD_ERR_ROAD;
    if (!list) return -21;
    *list = nullptr;
    return juncList(road, roadRouteOf(road, objId), list);
}

int RoadGetRouteObjIds(tRoadInst *road, int linkObjId, int **ids)
{
    if (ids) *ids = nullptr;
    if (roadCheckObjId(road, "Getting route link objIds", linkObjId, ROAD_OT_LINK) != 0) return ROAD_ERR_OBJID;
    if (road->RouteSlots.n == 0) return -21;
    int n = 0, cap = 5;
    int *a = static_cast<int *>(malloc(size_t(cap) * sizeof(int)));
    if (!a) return ROAD_ERR_MEMORY;
    for (int i = 0; i < road->RouteSlots.Cap; i++) {
        const tRoadRoute *r = road->RouteSlots.Slot[i];
        if (!r || !r->drvPath) continue;
        bool uses = false;
        for (int k = 0; !uses && k < r->drvPath->count; k++) uses = r->drvPath->pieces[k].path->rootObjId == linkObjId;
        if (!uses) continue;
        if (n == cap) {
            cap *= 2;
            int *b = static_cast<int *>(realloc(a, size_t(cap) * sizeof(int)));
            if (!b) {
                free(a);
                return ROAD_ERR_MEMORY;
            }
            a = b;
        }
        a[n++] = r->objId;
    }
    if (n == 0) {
        free(a);
        return 0;
    }
    if (int *b = static_cast<int *>(realloc(a, size_t(n) * sizeof(int)))) a = b;
    if (ids)
        *ids = a;
    else
        free(a);
    return n;
}
