// Road bridges, and what tunnels share with them: the definition on a link's reference line,
// the bridge's copies, the update that resolves the span, its width and the crossings of its
// skewed end lines with the carriageway's borders, and the records and id lists of both. One
// thread per instance; not per cycle.
#include "road/objects/RoadSensorObjectBridge.h"

#include "road/core/Road.h"
#include "road/core/RoadMaterial.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadTools.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/objects/RoadSensorObject_Internal.h"
#include "road/objects/RoadSensorObjectTunnel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// The tunnel's own field copies, which the two span copies below call when the head's type is
// ROAD_OT_TUNNEL. Both kinds share the private record tRoadSpanPriv; only their public records
// differ.
int roadCpRoadTunnel2Tunnel(tRoadSpanPriv *p, const tRoadSOTunnel *r);
int roadCpTunnel2RoadTunnel(const tRoadSpanPriv *p, tRoadSOTunnel *r);

namespace {

// Shortest run, in s, that still counts as a span.
const double Eps = 1e-9;

const char *nameOf(const tRoadSpanPriv *p)
{
    return p->h.type == ROAD_OT_BRIDGE ? "Bridge" : "Tunnel";
}

} // namespace

// The head's type must be set before the call, since it decides which public record rec is cast
// to. Only the definition is copied; run, width and crossings stay as they were until
// roadUpdateSpan.
int roadCpPublic2Span(tRoadInst *, tRoadSpanPriv *p, const void *rec)
{
    if (p->h.type == ROAD_OT_TUNNEL) return roadCpRoadTunnel2Tunnel(p, static_cast<const tRoadSOTunnel *>(rec));
    const auto *r = static_cast<const tRoadSOBridge *>(rec);
    p->h.sGiven[0] = r->s0, p->h.sGiven[1] = r->s1;
    p->h.lonRef[0] = r->lonRef0, p->h.lonRef[1] = r->lonRef1;
    p->margin[0] = r->margin[0], p->margin[1] = r->margin[1];
    p->reserved = r->reserved;
    // The public record holds skews in degrees, the private one in radians; roadCpSpan2Public
    // turns them back.
    p->skew[0] = roadSORad(r->skew[0]), p->skew[1] = roadSORad(r->skew[1]);
    for (int i = 0; i < 3; i++) p->reservedI[i] = r->reservedI[i];
    return 0;
}

int roadCpSpan2Public(tRoadInst *, const tRoadSpanPriv *p, void *rec)
{
    if (p->h.type == ROAD_OT_TUNNEL) return roadCpTunnel2RoadTunnel(p, static_cast<tRoadSOTunnel *>(rec));
    auto *r = static_cast<tRoadSOBridge *>(rec);
    *r = tRoadSOBridge{};
    // Hands back the positions as given, not the clamped run in h.item, so a record read and set
    // again keeps its definition.
    r->s0 = p->h.sGiven[0], r->s1 = p->h.sGiven[1];
    r->lonRef0 = p->h.lonRef[0], r->lonRef1 = p->h.lonRef[1];
    r->margin[0] = p->margin[0], r->margin[1] = p->margin[1];
    r->reserved = p->reserved;
    r->skew[0] = roadSODeg(p->skew[0]), r->skew[1] = roadSODeg(p->skew[1]);
    for (int i = 0; i < 3; i++) r->reservedI[i] = p->reservedI[i];
    return 0;
}

int roadDefSpan(tRoadInst *road, tRoadObjEntry *carrier, int dependsOnId, int type, const void *rec, int wantedId)
{
    // Only a link's reference line carries them.
    const tRoadRefLinePriv *line = roadRefLineOfEntry(road, carrier);
    if (!line || line->kind != ROAD_RL_LINK) return -1;
    auto *p = static_cast<tRoadSpanPriv *>(roadMemCalloc(1, sizeof(tRoadSpanPriv)));
    if (!p) return -1;
    // Must come before the copy, which reads the type from the head.
    roadSOHeadInit(&p->h, type, carrier->Id, dependsOnId);
    roadCpPublic2Span(road, p, rec);
    return roadSORegister(road, carrier, &p->h, p, true, wantedId, [](void *r) { free(r); });
}

void roadDeleteSpanRec(tRoadInst *road, tRoadSpanPriv *p)
{
    // A null record is accepted and does nothing. The steps below take the item, id and material
    // from p, so the record itself goes last.
    if (!p) return;
    roadSOItemListRemove(road, &p->h);
    roadDeleteObject(road, p->h.objId);
    roadDeleteMaterial(road, &p->material);
    free(p);
}

// Marks the id valid only when everything is resolved. A failure at the end lines comes after
// width and run are stored, so those may already be new when -1 is returned.
int roadUpdateSpan(tRoadInst *road, tRoadSpanPriv *p)
{
    double start[2], end[2];
    const tRoadRefLinePriv *line = roadRefLineOfEntry(road, roadGetObjEntry(road, p->h.carrierId));
    const tRoadLinkRec *link = line ? roadLinkOf(road, line->ownerId[0]) : nullptr;
    // Besides unresolved positions this refuses an empty or reversed run: start 50 with end 50 or
    // 40 is ignored with a warning.
    if (!link || roadSOResolveRun(road, &p->h, start, end) != 0 || start[0] >= end[0] - Eps) {
        roadLog(road, -2, ROAD_MSG_WARNING, "%s %h ignored - invalid definition", nameOf(p), p->h.objId);
        return -1;
    }
    // The wider carriageway at its two ends, with the margins.
    double wMax = 0;
    // Only the two ends are sampled, at their unclamped s; a failed border query adds nothing.
    // Borders 5 and -5 at the start and 7 and -5 at the end give 12; with margins of 1 each the
    // width is 14.
    for (double s : {start[0], end[0]}) {
        double tl, dtl, tr, dtr;
        if (roadLaneTopologyGetLRBorderT(road, p->h.carrierId, s, &tl, &dtl, &tr, &dtr) == 0)
            wMax = std::max(wMax, tl - tr);
    }
    p->width = p->margin[0] + p->margin[1] + wMax;
    // Keeps the run between the link's nodes: with nodes at s 20 and 480, a run of 10 to 500
    // becomes 20 to 480. The clamp needs node 0 to lie no further along than node 1.
    const double s0 = std::clamp(start[0], link->node[0].s, link->node[1].s);
    const double s1 = std::clamp(end[0], link->node[0].s, link->node[1].s);
    p->h.item.s = s0, p->h.item.sEnd = s1;
    // The end lines through the line's points at s0 and s1, each turned by its skew from the
    // line's normal; their crossings with the left (0) and right (1) border.
    const bool bridge = p->h.type == ROAD_OT_BRIDGE;
    // Here end is an index, 0 or 1, that hides the array of the same name; the array's values are
    // already in s0 and s1.
    for (int end = 0; end < 2; end++) {
        const double sAt = end ? s1 : s0;
        const double st0[2] = {sAt, 0};
        double xy[2], dir[2];
        if (roadRefLineST2XY(road, line, st0, xy, dir, 0) != 0) {
            roadLog(road, -2, ROAD_MSG_WARNING, "%s %h ignored - invalid definition", nameOf(p), p->h.objId);
            return -1;
        }
        // The object's position is the start point on the reference line; only x and y are set
        // here.
        if (end == 0) p->h.xyz[0] = xy[0], p->h.xyz[1] = xy[1];
        for (int border = 0; border < 2; border++) {
            double st[2] = {sAt, 0}, tol = 0;
            // Stays -1 when the end line does not meet the border.
            double s = -1;
            if (roadLinkGetSTAtLineBorderIntersection(road, link, border, xy, p->skew[end], st, &tol) == 0)
                s = st[0];
            // Brings a bridge's crossing into the line's range, which also turns a -1 into 0; a
            // tunnel keeps the -1.
            if (bridge) s = std::clamp(s, 0.0, line->length);
            // Order: start left, start right, end left, end right.
            p->sCross[2 * end + border] = s;
        }
    }
    roadObjIdSetValid(road, p->h.objId);
    return 0;
}

// Returns the results of the last update, not the definition. It also returns 0 for a span that is
// not valid, so callers must look at rec->valid before using the numbers.
int RoadGetSpanObj(tRoadInst *road, int id, tRoadSpanObj *rec)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e || !rec || (e->Type != ROAD_OT_BRIDGE && e->Type != ROAD_OT_TUNNEL)) return ROAD_ERR_OBJID;
    const auto *p = static_cast<const tRoadSpanPriv *>(e->Record);
    *rec = tRoadSpanObj{};
    rec->s0 = p->h.item.s, rec->s1 = p->h.item.sEnd;
    rec->width = p->width;
    for (int i = 0; i < 4; i++) rec->sCross[i] = p->sCross[i];
    rec->valid = roadObjIdIsValid(road, id);
    return 0;
}

namespace {

int spanIds(tRoadInst *road, int objId, int type, const char *what, int **ids)
{
    if (!ids) return -1;
    *ids = nullptr;
    // From here on *ids is null unless ids are found, so the caller can free it after any result.
    if (const int rc = roadCheckObjId(road, nullptr, objId, -1); rc != 0) return rc;
    const int parentType = RoadGetObjectType(road, objId);
    if (parentType != ROAD_OT_LINK && parentType != ROAD_OT_REFLINE)
        return roadLog(road, -1, ROAD_MSG_ERROR, "Getting %s object ids - invalid parent type '%d'", what, parentType),
               -1;
    tRoadRefLinePriv *line = roadRefLineGet(road, objId);
    // The list is looked up by the line's own id, because objId may be the link's.
    const tRoadItemList *l = line ? roadRefLineGetItemList(roadGetObjEntry(road, line->id), roadSensorObjItemList(type))
                                  : nullptr;
    std::vector<int> v;
    // A missing line or list skips the loop and ends as 0. Ids not marked valid are left out:
    // three items with one invalid give 2.
    for (int i = 0; l && i < l->nItems; i++)
        if (roadObjIdIsValid(road, l->Item[i]->ObjId)) v.push_back(l->Item[i]->ObjId);
    if (v.empty()) return 0;
    *ids = static_cast<int *>(malloc(v.size() * sizeof(int)));
    if (!*ids) return ROAD_ERR_MEMORY;
    std::copy(v.begin(), v.end(), *ids);
    return int(v.size());
}

} // namespace

int RoadGetBridgeObjIds(tRoadInst *road, int objId, int **ids)
{
    return spanIds(road, objId, ROAD_OT_BRIDGE, "bridge", ids);
}

int RoadGetTunnelObjIds(tRoadInst *road, int objId, int **ids)
{
    return spanIds(road, objId, ROAD_OT_TUNNEL, "tunnel", ids);
}
