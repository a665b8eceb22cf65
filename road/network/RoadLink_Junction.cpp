// Road links at junctions: what a link's nodes take from the junctions they are fastened to
// (the lateral shift near a Direct junction, the node positions left by the arms), the list of
// Virtual junctions that lie on a link, and what the link's deletion and reversal do to its
// junctions. One thread per instance; nothing here runs per cycle.
#include "road/network/RoadLink.h"

#include "road/core/Road.h"
#include "road/network/RoadConnect.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunction_Internal.h"
#include "road/network/RoadLaneTopology.h"
#include "road/geometry/RoadPolynom.h"
#include "road/geometry/RoadRefLine.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

using namespace roadJunc;

// ---- node offsets and positions ----

int roadLinkNodeUpdateTOff(tRoadInst *road, tRoadLinkRec *link)
{
    const double L = roadLinkGetLength(link);
    double a;
    // The shift runs out over 25 m on links longer than 50 m. On shorter links it gets up to the
    // full length while at most one node is shifted, and half when both are, so that the two
    // stretches meet in the middle: L = 40 gives 25 or 20, L = 10 gives 10 or 5. The tOff values
    // tested are those left by the previous call, because the loop below overwrites them.
    if (L > 50)
        a = 25;
    else if (std::fabs(link->node[0].tOff.a) <= Eps || std::fabs(link->node[1].tOff.a) <= Eps)
        a = L < 25 ? L : 25;
    else
        a = 0.5 * L;
    const tRoadRefLinePriv *line = roadRefLineGet(road, roadLinkGetRefLineId(link));
    for (int k = 0; k < 2; k++) {
        tRoadLinkNode &n = link->node[k];
        const tRoadJunctionPriv *j = n.juncId >= 0 ? roadJunctionOf(road, n.juncId) : nullptr;
        double cross[2], dir[2], dl[2];
        // A node without a usable Direct junction is reset, so a shift from an earlier connection
        // does not linger.
        if (!j || j->type != RJT_Direct || !line || a <= Eps ||
            roadDirectJunctionCheckConnection(road, j, line, k, cross, dir, dl) != 0) {
            n.tOff = {0, 0, 0, 0};
            n.tOffLength = 0;
            continue;
        }
        tRoadCubicPoly c;
        // The cubic falls from dl[1] to 0 with flat ends, first over a unit length, then stretched
        // to a. With dl[1] = 2 and a = 25 it is 1 at 12.5 m.
        roadGet1DCPCoeff(dl[1], 0, 0, 0, &c);
        RoadScalePolynom(a, 1, &c, &c);
        n.tOff = c;
        const tRoadJunctionArmPriv *arm = roadJunctionArmOf(road, n.armId);
        n.tOffLength = arm && (arm->armFlags & ROAD_ARM_DIRECTFREE) ? 0 : a;
    }
    return 0;
}

namespace {

const tRoadJunctionArmPriv *nodeArm(tRoadInst *road, const tRoadLinkNode &n)
{
    return n.armId >= 0 && roadJunctionArmError(road, n.armId) == 0 ? roadJunctionArmOf(road, n.armId) : nullptr;
}

} // namespace

// Greatest distance an arm at one node may reach into the link before it meets the far node's arm.
// startNode nonzero means the arm sits at the start, so node 1 is the far one. With L = 100 and a
// far arm of 30 the answer is 69; a far junction of Direct or unknown kind takes nothing off,
// giving 100.
double roadLinkGetMaxJEntryDist(tRoadInst *road, const tRoadLinkRec *link, int startNode)
{
    const double L = roadLinkGetLength(link);
    const tRoadLinkNode &other = link->node[startNode ? 1 : 0];
    if (other.juncId < 0) return 0.99 * L;
    const int kind = roadJunctionGetRJT(road, other.juncId);
    if (kind == RJT_Direct || kind == RJT_Unknown) return L;
    const tRoadJunctionArmPriv *a = nodeArm(road, other);
    return a ? 0.99 * L - a->lengthOnLink : 0.99 * L;
}

// Sets s at the nodes from their arms' lengthOnLink, capped so that the two do not meet: two arms
// of 60 on a link of 100 are each cut to 39, giving s = 39 and 61. A node without a valid arm
// keeps its s.
void updateLinkNodeSByLength(tRoadInst *road, tRoadLinkRec *link)
{
    const double L = roadLinkGetLength(link);
    for (int k = 0; k < 2; k++) {
        tRoadLinkNode &n = link->node[k];
        const tRoadJunctionArmPriv *a = nodeArm(road, n);
        if (!a) continue;
        if (roadJunctionGetRJT(road, n.juncId) == RJT_Direct) {
            n.s = k == 0 ? 0 : L;
            continue;
        }
        const double e = a->lengthOnLink, m = roadLinkGetMaxJEntryDist(road, link, k == 0);
        const double d = m - e > Eps ? e : m;
        n.s = k == 0 ? d : L - d;
    }
}

double roadLinkGetSMaxFac(tRoadInst *road, const tRoadLinkRec *link, double factor)
{
    for (const tRoadLinkNode &n : link->node)
        if (n.juncId >= 0 && roadJunctionGetRJT(road, n.juncId) == RJT_Direct) return 0.99;
    return factor;
}

int roadLinkNodeJuncError(tRoadInst *road, const tRoadLinkNode *node)
{
    return node && roadJunctionError(road, node->juncId) == 0 && roadJunctionArmError(road, node->armId) == 0 ? 0 : 1;
}

// ---- Virtual junctions on a link ----

int roadLinkAddVirJunc(tRoadInst *road, int linkId, tRoadLinkVirJunc *rec)
{
    // The arms are reset to -1 on listing, so a caller that knows them must set them afterwards.
    // The list grows by one slot at a time and is left as it was when memory runs out.
    tRoadLinkRec *l = roadLinkOf(road, linkId);
    if (!l || !rec) return -1;
    if (l->nVirJunc >= l->virJuncCap) {
        void *a = roadMemRealloc(l->virJunc, l->virJuncCap + 1, sizeof(void *));
        if (!a) return ROAD_ERR_MEMORY;
        l->virJunc = static_cast<void **>(a);
        l->virJuncCap++;
    }
    const int i = l->nVirJunc++;
    l->virJunc[i] = rec;
    rec->linkObjId = linkId;
    rec->startArm = rec->endArm = -1;
    return i;
}

tRoadLinkVirJunc *roadLinkGetVirJunc(tRoadInst *road, int linkId, int juncId)
{
    tRoadLinkRec *l = roadLinkOf(road, linkId);
    if (!l) return nullptr;
    for (int i = 0; i < l->nVirJunc; i++) {
        auto *r = static_cast<tRoadLinkVirJunc *>(l->virJunc[i]);
        if (r && r->juncObjId == juncId) return r;
    }
    // Not listed yet: the junction's own record is listed now, unless it already belongs to
    // another link. This lookup can therefore change the link.
    tRoadJunctionPriv *j = roadJunctionOf(road, juncId);
    if (!j || !j->virJunc) return nullptr;
    if (j->virJunc->linkObjId >= 0 && j->virJunc->linkObjId != linkId) return nullptr; // on another link
    return roadLinkAddVirJunc(road, linkId, j->virJunc) >= 0 ? j->virJunc : nullptr;
}

void roadLinkDeleteVirJunc(tRoadInst *road, int linkId, tRoadLinkVirJunc *rec, int keep)
{
    if (tRoadLinkRec *l = roadLinkOf(road, linkId)) {
        int w = 0;
        for (int i = 0; i < l->nVirJunc; i++)
            if (l->virJunc[i] != rec) l->virJunc[w++] = l->virJunc[i];
        l->nVirJunc = w;
    }
    if (keep || !rec) return;
    // The junction's pointer is cleared before the record is freed, or it would point at freed
    // memory.
    if (tRoadJunctionPriv *j = roadJunctionOf(road, rec->juncObjId); j && j->virJunc == rec) j->virJunc = nullptr;
    free(rec);
}

int roadLinkVirJuncId(const tRoadLinkRec *link, int i)
{
    const auto *r = link && i >= 0 && i < link->nVirJunc ? static_cast<const tRoadLinkVirJunc *>(link->virJunc[i]) : nullptr;
    return r ? r->juncObjId : -1;
}

int RoadGetLinkVirJuncObjIds(tRoadInst *road, int id, double s, int *ids)
{
    const tRoadLinkRec *l = roadLinkOf(road, id);
    if (!l) return ROAD_ERR_OBJID;
    int n = 0;
    // At most 9 ids are written, so ids needs room for 9; with ids NULL the junctions are just
    // counted.
    for (int i = 0; i < l->nVirJunc && n < 9; i++) {
        const auto *r = static_cast<const tRoadLinkVirJunc *>(l->virJunc[i]);
        if (r && r->sStart - Eps <= s && s <= r->sEnd + Eps) {
            if (ids) ids[n] = r->juncObjId;
            n++;
        }
    }
    return n;
}

int RoadGetLinkVirJunctions(tRoadInst *road, int id, tRoadLinkVirJuncInfo **info)
{
    if (roadCheckObjId(road, "get link virtual junctions", id, ROAD_OT_LINK) != 0) return ROAD_ERR_OBJID;
    if (!info) return -1;
    *info = nullptr;
    const tRoadLinkRec *l = roadLinkOf(road, id);
    if (!l) return ROAD_ERR_OBJID;
    if (l->nVirJunc == 0) return 0;
    // The array passes to the caller, who has to free it.
    auto *a = static_cast<tRoadLinkVirJuncInfo *>(roadMemCalloc(l->nVirJunc, sizeof(tRoadLinkVirJuncInfo)));
    if (!a) return ROAD_ERR_MEMORY;
    for (int i = 0; i < l->nVirJunc; i++) {
        const auto *r = static_cast<const tRoadLinkVirJunc *>(l->virJunc[i]);
        a[i] = {r->sStart, r->sEnd, r->juncObjId, r->side};
    }
    *info = a;
    return l->nVirJunc;
}

// ---- deletion and reversal ----

void roadLinkDeleteJunctionParts(tRoadInst *road, tRoadLinkRec *link)
{
    // The Virtual junctions on the link go with it; the arms at its nodes are released.
    while (link->nVirJunc > 0) {
        auto *r = static_cast<tRoadLinkVirJunc *>(link->virJunc[0]);
        tRoadJunctionPriv *j = r ? roadJunctionOf(road, r->juncObjId) : nullptr;
        if (j)
            roadDeleteJunction(road, &j);
        else
            roadLinkDeleteVirJunc(road, link->objId, r, 1);
        // The list must get shorter in each round or the loop would not end, so a record still in
        // front is taken off here. With keep set its address is compared but not followed, so it
        // may already have been freed.
        if (link->nVirJunc > 0 && link->virJunc[0] == r) roadLinkDeleteVirJunc(road, link->objId, r, 1);
    }
    for (int k = 0; k < 2; k++)
        if (link->node[k].juncId >= 0 && roadJunctionOf(road, link->node[k].juncId) && link->node[k].armId >= 0)
            RoadJunctionArmDisconnectLink(road, link->node[k].armId);
}

void roadLinkReverseJunctionParts(tRoadInst *road, tRoadLinkRec *link)
{
    // The arm at node k is told that it now sits at the other end, which assumes link->node still
    // has its order from before the reversal.
    for (int k = 0; k < 2; k++)
        if (tRoadJunctionArmPriv *a = link->node[k].armId >= 0 ? roadJunctionArmOf(road, link->node[k].armId) : nullptr)
            if (a->linkId == link->objId) a->linkNode = 1 - k;
    const double L = roadLinkGetLength(link);
    for (int i = 0; i < link->nVirJunc; i++) {
        auto *r = static_cast<tRoadLinkVirJunc *>(link->virJunc[i]);
        tRoadJunctionPriv *j = r ? roadJunctionOf(road, r->juncObjId) : nullptr;
        if (!j) continue;
        // For these arms lengthOnLink is a position along the link, so it is mirrored: 30 on a
        // link of 100 becomes 70.
        for (int id : {r->startArm, r->endArm})
            if (tRoadJunctionArmPriv *a = roadJunctionArmOf(road, id)) a->lengthOnLink = L - a->lengthOnLink;
        if (r->startLS != r->endLS) std::swap(r->startLS, r->endLS);
        roadUpdateRefreshDependenciesJunc(road, j->objId);
        roadUpdateSet(road, j->objId);
    }
}
