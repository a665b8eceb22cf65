// Road lanes: adding a lane to a side of a lane section (checked: side, count, widths, the
// roadside lane only outermost), its width nodes and aligned reference points, changing and
// deleting lanes, and the lane queries of the public API (width and centre at s, points, the
// relative position of a point, siblings, corner points). One thread per instance; the width
// and centre queries allocate nothing.
#include "road/network/RoadLane.h"

#include "road/core/RoadMaterial.h"
#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLateralOffset.h"
#include "road/network/RoadLink.h"
#include "road/geometry/RoadRefLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// One tolerance for widths, positions along s and coordinates alike: a width of -1e-10 passes as
// zero, while -0.01 counts as negative.
const double Eps = 1e-9;

// True when, of the four bits in the mask, only 0x4 is set; other bits do not matter. Mode 0x4 and
// 0x6 give true, 0x5 gives false.
bool editorOnly(const tRoadInst *road)
{
    return (road->Mode & 0xa0005) == 0x4;
}

// While this holds, roadLaneSectionAddLane makes neither aligned reference points nor a default
// lane path for a new lane.
bool readingFile(const tRoadInst *road)
{
    return road->Mode & ROAD_MODE_BULK;
}

bool isRoadside(const tRoadLanePriv *l)
{
    return l && l->kind == ROAD_LANE_ROADSIDE;
}

// A width node from a public record, as a lane keeps it: a set gradient (0 when unset; none for
// the constant kinds).
tRoadNode1DPriv widthNode(const tRoadNode1D &r)
{
    tRoadNode1DPriv n = roadNode1DFromRecord(r, -1);
    // A cubic keeps what the conversion gave it. The constant kinds are forced to slope 0 whatever
    // the record says, and the remaining kinds take the linear coefficient p.b as their gradient.
    if (r.kind != RNI_Cubic) n.gradient = r.kind == RNI_Constant || r.kind == RNI_ConstantNext ? 0 : n.p.b;
    return n;
}

// Restores the rule that a lane's index equals its place in ls->lanes[side], 0 being the
// innermost. It must run after each insertion or removal, because the lane queries use the index
// to pick the lane's entry in a piece.
void reindex(tRoadLaneSectionPriv *ls, int side)
{
    for (int i = 0; i < ls->nLanes[side]; i++) ls->lanes[side][i]->index = i;
}

} // namespace

// Gives NULL for an unknown id and also for an object of another type, so the cast is reached only
// for lanes. The public functions call roadCheckObjId first and then use the result without a
// further test.
tRoadLanePriv *roadLaneOf(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Type == ROAD_OT_LANE ? static_cast<tRoadLanePriv *>(e->Record) : nullptr;
}

// A lane keeps its section's id, not a pointer, so the section is looked up on each call and may
// come back NULL.
tRoadLaneSectionPriv *roadLaneGetSection(tRoadInst *road, const tRoadLanePriv *lane)
{
    return lane ? roadLaneSectionOf(road, lane->lsId) : nullptr;
}

// A lane is as long as its section; -1 tells that the section was not found, which keeps it apart
// from a real length of 0.
double roadLaneGetLength(tRoadInst *road, const tRoadLanePriv *lane)
{
    const tRoadLaneSectionPriv *ls = roadLaneGetSection(road, lane);
    return ls ? ls->length : -1.0;
}

// Shared by adding and changing a lane. It checks nothing, so callers must have refused negative
// widths and forbidden kinds before, and it sets only this lane's index without shifting the
// others.
void roadLaneSectionSetLane(tRoadInst *road, tRoadLaneSectionPriv *ls, int index, const tRoadLane *rec,
                            tRoadLanePriv *lane)
{
    lane->startWidth = rec->startWidth;
    lane->endWidth = rec->endWidth;
    lane->kind = rec->kind;
    std::memcpy(lane->attr, rec->attr, sizeof lane->attr);
    lane->widthKind = rec->widthKind;
    lane->index = index;
    lane->lsId = ls->objId;
    // In this mode the scalar fields above are still taken over, but the lane's width nodes stay
    // as they were.
    if (editorOnly(road)) return;
    // The record replaces the whole node list: a record without widths leaves the lane with none,
    // and nodes added earlier by roadAddLaneWidth go too.
    roadListDeleteElementListDepr(road, &lane->widths);
    for (int i = 0; i < rec->nWidths && rec->widths; i++) {
        const tRoadNode1DPriv n = widthNode(rec->widths[i]);
        roadNode1DListAppend(road, &lane->widths, &n, -1);
    }
}

// Does the insertion itself, without the checks of roadAddLane. Everything that can fail and end
// the call comes before the section's lane count changes, so a failure returns -1 with the side's
// lanes and indices as they were.
int roadLaneSectionAddLane(tRoadInst *road, tRoadLaneSectionPriv *ls, int index, int side, const tRoadLane *rec, int id)
{
    auto *lane = static_cast<tRoadLanePriv *>(roadMemCalloc(1, sizeof(tRoadLanePriv)));
    if (!lane) return -1;
    // Room for one more pointer is made before the object is registered. If registration then
    // fails, the array is merely larger than needed, since nLanes still holds the old count.
    void *a = roadMemRealloc(ls->lanes[side], ls->nLanes[side] + 1, sizeof(tRoadLanePriv *));
    if (!a) {
        free(lane);
        return -1;
    }
    ls->lanes[side] = static_cast<tRoadLanePriv **>(a);
    const int got = roadAddObject(road, ls->objId, ROAD_OT_LANE, lane, id);
    if (got < 0) {
        free(lane);
        return -1;
    }
    // An index equal to the current count appends at the outer border, and larger values are cut
    // to it. With 3 lanes and index 1, the move below shifts the two pointers at 1 and 2 to 2 and
    // 3.
    index = std::clamp(index, 0, ls->nLanes[side]);
    std::memmove(&ls->lanes[side][index + 1], &ls->lanes[side][index],
                 size_t(ls->nLanes[side] - index) * sizeof(tRoadLanePriv *));
    ls->lanes[side][index] = lane;
    ls->nLanes[side]++;
    lane->objId = got;
    lane->side = side;
    // The zeroed allocation would leave 0 here, and other code takes any id from 0 up as an
    // existing lane path, so "no path" has to be set explicitly.
    lane->lanePathId = -1;
    // The list must be initialised with the new id before the next call, which empties and refills
    // it.
    roadNode1DListInit(&lane->widths, got);
    roadLaneSectionSetLane(road, ls, index, rec, lane);
    reindex(ls, side);
    // Reference points need the lane to be registered and indexed, so they come after both. A
    // roadside lane gets neither these points nor a default path.
    if (!isRoadside(lane) && !readingFile(road)) roadLaneAddARPs(road, lane);
    roadUpdateSetDependenciesAdd(road, got);
    roadUpdateSet(road, got);
    if (!isRoadside(lane) && !readingFile(road)) roadAddDefaultLanePath(road, got);
    return got;
}

// Checks the request, picks the index and leaves the insertion to roadLaneSectionAddLane. Without
// a neighbour the lane goes to the outer end of the side, but inside an existing roadside lane.
int roadAddLane(tRoadInst *road, int lsId, int side, const tRoadLane *rec, int neighbourId, int id)
{
    if (!rec || roadCheckObjId(road, "adding lane", lsId, ROAD_OT_LANESECTION) != 0) return -1;
    tRoadLaneSectionPriv *ls = roadLaneSectionOf(road, lsId);
    if (side != 0 && side != 1)
        return roadLog(road, -25, ROAD_MSG_ERROR, "Adding lane failed (object %h) - invalid side '%d'", lsId, side), -1;
    // The limit counts all lanes of the side, the roadside lane included.
    if (ls->nLanes[side] >= ROAD_LANE_MAX)
        return roadLog(road, -25, ROAD_MSG_ERROR, "Adding lane failed (object %h) - max number of %d lanes reached", lsId,
                       int(ROAD_LANE_MAX)),
               -1;
    // A negative width, at the ends or at a width node, makes no lane.
    bool negative = rec->startWidth < -Eps || rec->endWidth < -Eps;
    for (int i = 0; i < rec->nWidths && rec->widths; i++) negative = negative || rec->widths[i].value < -Eps;
    if (negative) return roadLog(road, -10, ROAD_MSG_ERROR, "Adding lane - negative width definition is not allowed"), -1;
    for (int i = 0; i < rec->nWidths && rec->widths; i++)
        if (rec->widths[i].s < -Eps)
            return roadLog(road, -10, ROAD_MSG_ERROR, "Adding lane - negative s definition is not allowed"), -1;
    const int n = ls->nLanes[side];
    tRoadLanePriv *outer = n ? ls->lanes[side][n - 1] : nullptr;
    // A second roadside lane is not an error: the existing one's id is returned, and the widths
    // and attributes in rec are not applied to it.
    if (rec->kind == ROAD_LANE_ROADSIDE && isRoadside(outer)) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Adding lane - lane of type 'roadside' already exists");
        return outer->objId;
    }
    int index = n;
    if (neighbourId >= 0) {
        if (roadCheckObjId(road, "adding lane", neighbourId, ROAD_OT_LANE) != 0) return -1;
        const tRoadLanePriv *nb = roadLaneOf(road, neighbourId);
        // The neighbour must lie in the same section and on the same side, because its index has a
        // meaning only there.
        if (nb->lsId != lsId || nb->side != side) return -1;
        if (rec->kind == ROAD_LANE_ROADSIDE && nb->index != n - 1) {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Adding lane - lane of type 'roadside' can only be added at the outer border of the lane section");
            return -1;
        }
        // The new lane takes the neighbour's index and pushes it outwards. With lanes 0, 1, 2 and
        // neighbour 1, the new lane becomes 1 and the old 1 and 2 become 2 and 3.
        index = nb->index;
    } else if (rec->kind != ROAD_LANE_ROADSIDE && isRoadside(outer)) {
        // With 3 lanes the new one gets index 2 and the roadside lane moves to 3.
        index = n - 1; // the roadside lane stays the outermost
    }
    const int got = roadLaneSectionAddLane(road, ls, index, side, rec, id);
    if (got < 0) return roadLog(road, -25, ROAD_MSG_ERROR, "Adding lane failed (object %h)", lsId), -1;
    // The lane itself was marked by the insertion; the link or junction link that owns the section
    // is marked as well, since its cross-section has changed.
    roadUpdateSet(road, ls->ownerId);
    return got;
}

// Takes the lane apart from the outside in: path, reference points and width nodes, then its place
// in the section, then its object entry, material and memory. It does not refuse a roadside lane
// and marks nothing for update; both are left to the caller.
void roadLaneSectionDeleteLane(tRoadInst *road, tRoadLaneSectionPriv *ls, tRoadLanePriv *lane)
{
    if (!ls || !lane) return;
    if (lane->lanePathId >= 0) roadDeleteLanePath(road, lane->lanePathId);
    roadLaneDeleteARPs(road, lane);
    roadListDeleteElementListDepr(road, &lane->widths);
    const int side = lane->side;
    for (int i = 0; i < ls->nLanes[side]; i++)
        if (ls->lanes[side][i] == lane) {
            std::memmove(&ls->lanes[side][i], &ls->lanes[side][i + 1],
                         size_t(ls->nLanes[side] - i - 1) * sizeof(tRoadLanePriv *));
            ls->nLanes[side]--;
            break;
        }
    reindex(ls, side);
    // The id is read from the lane here, so the memory may be freed only after this call.
    roadDeleteObject(road, lane->objId);
    roadDeleteMaterial(road, &lane->material);
    free(lane);
}

// Removes roadside lanes too, which RoadDeleteLane refuses.
void deleteLSAllLanes(tRoadInst *road, tRoadLaneSectionPriv *ls)
{
    // Deleting from the outermost lane inwards means no pointers have to be shifted. The loop ends
    // because each deletion lowers nLanes.
    for (int side = 0; side < 2; side++) {
        while (ls->nLanes[side] > 0) roadLaneSectionDeleteLane(road, ls, ls->lanes[side][ls->nLanes[side] - 1]);
        free(ls->lanes[side]);
        ls->lanes[side] = nullptr;
    }
}

// Can be called repeatedly: an existing outer roadside lane is returned by id, otherwise one of
// width 1 is added without a neighbour, which puts it at the outer end.
int roadLaneSectionEnsureOuterLaneIsRoadSide(tRoadInst *road, int lsId, int side)
{
    tRoadLaneSectionPriv *ls = roadLaneSectionOf(road, lsId);
    if (!ls || (side != 0 && side != 1)) return -1;
    const int n = ls->nLanes[side];
    if (n && isRoadside(ls->lanes[side][n - 1])) return ls->lanes[side][n - 1]->objId;
    tRoadLane rec{1.0, 1.0, 0, ROAD_LANE_ROADSIDE, {0, 0, 0}, 0, nullptr};
    return roadAddLane(road, lsId, side, &rec, -1, -1);
}

int roadAddLaneWidth(tRoadInst *road, int laneId, tRoadNode1D *rec, int dependsOnId, int id)
{
    if (roadCheckObjId(road, "adding width to lane", laneId, ROAD_OT_LANE) != 0 || !rec) return -1;
    tRoadLanePriv *lane = roadLaneOf(road, laneId);
    if (!roadLaneSectionOf(road, lane->lsId)) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Adding lane width (object %d) - lane section (object %d) does not exist", laneId, lane->lsId);
        return -1;
    }
    if (roadCheckObjId(road, "adding lane width", lane->lsId, ROAD_OT_LANESECTION) != 0) return -1;
    tRoadLaneSectionPriv *ls = roadLaneSectionOf(road, lane->lsId);
    // The range check below reads ls->length, so a section with a pending update has its owner
    // resorted first.
    if (roadUpdateObjectNeedsUpdate(road, ls->objId)) roadLaneTopologyResort(road, ls->ownerId);
    if (rec->lonRef != RLR_Node0 && rec->lonRef != RLR_Node1) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Adding lane width (object %h) - invalid longitudinal reference '%d'",
                laneId, rec->lonRef);
        return -1;
    }
    // The position is tested only for a node that depends on the section itself. In a section of
    // length 50, s = 50 is accepted and s = 50.1 refused.
    if (dependsOnId == ls->objId && (rec->s < -Eps || rec->s > ls->length + Eps)) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Adding lane width (object %h) -  s=%f not in lane section range [%g %g]",
                laneId, rec->s, 0.0, ls->length);
        return -1;
    }
    if (roadNode1DRefuseNegativeWidth(road, "Adding lane width", laneId, *rec)) return -1;
    tRoadNode1DPriv n = widthNode(*rec);
    // Set before the append, so that the node enters the list with its dependency already in
    // place.
    n.dependsOn = dependsOnId;
    const int i = roadNode1DListAppend(road, &lane->widths, &n, id);
    if (i < 0) return -1;
    // The append returns a position in the list, not an object id, so the id is read back from the
    // stored node.
    const int nodeId = roadNode1DAt(&lane->widths, i)->objId;
    roadUpdateSet(road, nodeId);
    return nodeId;
}

// Fills only the empty slots, so points already there keep their ids. It stops at the first
// failure and leaves the points made so far.
int roadLaneAddARPs(tRoadInst *road, tRoadLanePriv *lane)
{
    for (int k = 0; k < ROAD_nARPs; k++)
        if (!lane->arp[k] && roadAddARP(road, lane->objId, k, -1) < 0) return -1;
    return 0;
}

void roadLaneDeleteARPs(tRoadInst *road, tRoadLanePriv *lane)
{
    // The loop variable is a reference so that roadDeleteARP gets the address of the lane's own
    // slot and not that of a copy.
    for (tRoadARP *&a : lane->arp) roadDeleteARP(road, &a);
}

// Turns the six points round with the lane: slots 0 to 2 lie at the section start and 3 to 5 at
// its end, so 0 swaps with 5, 1 with 4 and 2 with 3.
void roadLaneReverseARPs(tRoadInst *, tRoadLanePriv *lane)
{
    // Only half the slots are walked; going on to 5 would swap each pair back.
    for (int k = 0; k < 3; k++) std::swap(lane->arp[k], lane->arp[5 - k]);
    // A point's kind must equal its slot number, which the swap has just changed.
    for (int k = 0; k < ROAD_nARPs; k++)
        if (lane->arp[k]) lane->arp[k]->kind = k;
}

// ---- lane queries ----

namespace {

// Finds the lane's polynomials at s, measured from the section start, and the argument x to
// evaluate them with. The pointer leads into the section's piece, so the caller does not free it.
// x may be used only if the result is not NULL.
const tRoadLanePieceEntry *laneEntryIn(const tRoadLaneSectionPriv *ls, const tRoadLanePriv *lane, double s, double *x)
{
    // A section of no length has no usable cross-section, so the queries fail here.
    if (!ls || std::fabs(ls->length) <= Eps) return nullptr;
    const tRoadLanePiece *p = roadLaneSectionGetLaneSub(ls, s, x);
    if (!p) return nullptr;
    const int n = lane->side == ROAD_SIDE_LEFT ? p->nLeft : p->nRight;
    // The index is checked against the piece's own lane count, not the section's, because the
    // piece's array is what gets read.
    if (lane->index < 0 || lane->index >= n) return nullptr;
    return &(lane->side == ROAD_SIDE_LEFT ? p->left : p->right)[lane->index];
}

const tRoadLanePieceEntry *laneEntry(tRoadInst *road, const tRoadLanePriv *lane, double s, double *x)
{
    return laneEntryIn(roadLaneGetSection(road, lane), lane, s, x);
}

} // namespace

// For callers that already hold the section and so save the look-up by id. Width w, centre t and
// slope dt of the centre are each optional, and on -1 none is written.
int roadLaneSectionGetWT(const tRoadLaneSectionPriv *ls, const tRoadLanePriv *lane, double s, double *w, double *t,
                         double *dt)
{
    double x;
    const tRoadLanePieceEntry *en = lane ? laneEntryIn(ls, lane, s, &x) : nullptr;
    if (!en) return -1;
    if (w) *w = roadCubicPolyCalc(en->w, x);
    if (t) *t = roadCubicPolyCalc(en->t, x);
    if (dt) *dt = roadCubicPolyDeriv(en->t, x);
    return 0;
}

// The same query, with the section looked up from the lane.
int roadLaneGetWT(tRoadInst *road, const tRoadLanePriv *lane, double s, double *w, double *t, double *dt)
{
    double x;
    const tRoadLanePieceEntry *en = laneEntry(road, lane, s, &x);
    if (!en) return -1;
    if (w) *w = roadCubicPolyCalc(en->w, x);
    if (t) *t = roadCubicPolyCalc(en->t, x);
    if (dt) *dt = roadCubicPolyDeriv(en->t, x);
    return 0;
}

// Unlike roadLaneGetWT, the derivative returned here is that of the width, not of the lane centre.
int roadLaneGetW(tRoadInst *road, const tRoadLanePriv *lane, double s, double *w, double *dw)
{
    double x;
    const tRoadLanePieceEntry *en = laneEntry(road, lane, s, &x);
    if (!en) return -1;
    if (w) *w = roadCubicPolyCalc(en->w, x);
    if (dw) *dw = roadCubicPolyDeriv(en->w, x);
    return 0;
}

// Point and direction of the lane centre at s, which counts from the section start, while st[0] is
// returned along the owner. All outputs are optional and are written only once every step has
// succeeded.
int roadLaneGetXY(tRoadInst *road, const tRoadLanePriv *lane, double s, double st[2], double xy[2], double dir[2])
{
    const tRoadLaneSectionPriv *ls = roadLaneGetSection(road, lane);
    tRoadLaneTopology *lt = ls ? roadLaneTopologyGet(road, ls->objId, nullptr, nullptr) : nullptr;
    double t, dt;
    if (!lt || !lt->refLine || roadLaneGetWT(road, lane, s, nullptr, &t, &dt) != 0) return -1;
    // In a section starting at 100, s = 20 becomes 120 on the reference line.
    const double p[2] = {ls->s + s, t};
    double q[2], d[2];
    if (roadRefLineST2XY(road, lt->refLine, p, q, d, 0) != 0) return -1;
    if (st) st[0] = p[0], st[1] = p[1];
    if (xy) xy[0] = q[0], xy[1] = q[1];
    if (dir) {
        // The centre drifts sideways by dt per unit of s, so the reference line's direction is
        // turned by atan(dt). For dt = 0.1 and d = (1, 0) the result is about (0.995, 0.0995).
        const double a = std::atan2(dt, 1.0), c = std::cos(a), sn = std::sin(a);
        dir[0] = c * d[0] - sn * d[1];
        dir[1] = sn * d[0] + c * d[1];
    }
    return 0;
}

// ---- public API of lanes ----

int RoadAddLane(tRoadInst *road, int lsId, int side, const tRoadLane *rec, int neighbourId)
{
    return road ? roadAddLane(road, lsId, side, rec, neighbourId, -1) : -1;
}

// Fills a public record from the lane. With rec NULL only the side is read. The widths array is
// allocated here and belongs to the caller; a pointer already in rec->widths is overwritten, not
// freed.
int RoadGetLane(tRoadInst *road, int id, tRoadLane *rec, int *side)
{
    if (roadCheckObjId(road, "getting lane", id, ROAD_OT_LANE) != 0) return ROAD_ERR_OBJID;
    const tRoadLanePriv *lane = roadLaneOf(road, id);
    if (side) *side = lane->side;
    if (!rec) return 0;
    rec->startWidth = lane->startWidth;
    rec->endWidth = lane->endWidth;
    rec->widthKind = lane->widthKind;
    rec->kind = lane->kind;
    std::memcpy(rec->attr, lane->attr, sizeof rec->attr);
    rec->nWidths = 0;
    rec->widths = nullptr;
    int n = 0;
    // Nodes marked ROAD_NODE_AUTO are not reported. They are counted out first so that the array
    // has exactly the size the second loop fills.
    for (int i = 0; i < lane->widths.nElem; i++) n += roadNode1DAt(&lane->widths, i)->dependsOn != ROAD_NODE_AUTO;
    if (n == 0) return 0;
    rec->widths = static_cast<tRoadNode1D *>(roadMemCalloc(n, sizeof(tRoadNode1D)));
    if (!rec->widths) return ROAD_ERR_MEMORY;
    for (int i = 0; i < lane->widths.nElem; i++) {
        const tRoadNode1DPriv *w = roadNode1DAt(&lane->widths, i);
        if (w->dependsOn == ROAD_NODE_AUTO) continue;
        tRoadNode1D &r = rec->widths[rec->nWidths++];
        // s is the position as it was given, and p2 and p3 stay unset except for a cubic, whose
        // four coefficients are written by the next line.
        r = {w->sGiven, w->value, w->gradient, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, w->lonRef, w->kind};
        if (w->kind == RNI_Cubic) r.value = w->p.a, r.gradient = w->p.b, r.p2 = w->p.c, r.p3 = w->p.d;
    }
    return 0;
}

// All checks come before the first change, so a refused record leaves the lane untouched. The
// record's width nodes replace the old ones as a whole.
int RoadSetLane(tRoadInst *road, int id, const tRoadLane *rec)
{
    if (roadCheckObjId(road, "setting lane", id, ROAD_OT_LANE) != 0) return ROAD_ERR_OBJID;
    if (!rec) return -1;
    tRoadLanePriv *lane = roadLaneOf(road, id);
    tRoadLaneSectionPriv *ls = roadLaneGetSection(road, lane);
    if (!ls) return -1;
    const bool outermost = lane->index == ls->nLanes[lane->side] - 1;
    // Keeps the outer roadside lane a roadside lane; its widths and attributes may still be
    // changed.
    if (outermost && isRoadside(lane) && rec->kind != ROAD_LANE_ROADSIDE)
        return roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Setting lane - type of outer lane can not be changed"), -25;
    // Only the outermost lane of a side may become the roadside lane, otherwise normal lanes would
    // lie outside it.
    if (!isRoadside(lane) && rec->kind == ROAD_LANE_ROADSIDE && (!outermost || isRoadside(lane)))
        return roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                       "Setting lane - type change to 'roadside' not allowed for this lane"),
               -25;
    bool negative = rec->startWidth < -Eps || rec->endWidth < -Eps;
    for (int i = 0; i < rec->nWidths && rec->widths; i++) negative = negative || rec->widths[i].value < -Eps;
    if (negative) return roadLog(road, -10, ROAD_MSG_ERROR, "Setting lane - negative width definition is not allowed");
    roadLaneSectionSetLane(road, ls, lane->index, rec, lane);
    // The lane path is an object of its own, so it is marked separately when the lane it belongs
    // to changes.
    if (lane->lanePathId >= 0) roadUpdateSet(road, lane->lanePathId);
    roadUpdateSet(road, id);
    return 0;
}

int RoadDeleteLane(tRoadInst *road, int id)
{
    const int rc = roadCheckObjId(road, nullptr, id, ROAD_OT_LANE);
    if (rc != 0) return rc;
    tRoadLanePriv *lane = roadLaneOf(road, id);
    if (isRoadside(lane))
        return roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Deleting lane - roadside lane can not be deleted");
    tRoadLaneSectionPriv *ls = roadLaneGetSection(road, lane);
    roadLaneSectionDeleteLane(road, ls, lane);
    // The lane and its id are gone by now, so the section is marked instead.
    if (ls) roadUpdateSet(road, ls->objId);
    return 0;
}

// Returns the count, with the ids innermost first and the roadside lane included. The caller frees
// the array; an empty side gives 0 and NULL. With ids NULL the call just counts.
int RoadGetLaneObjIds(tRoadInst *road, int lsId, int side, int **ids)
{
    if (roadCheckObjId(road, "getting lane objIds", lsId, ROAD_OT_LANESECTION) != 0) return ROAD_ERR_OBJID;
    if (ids) *ids = nullptr;
    if (side != 0 && side != 1)
        return roadLog(road, -25, ROAD_MSG_ERROR, "Getting lane object ids - invalid value for side '%d'", side);
    const tRoadLaneSectionPriv *ls = roadLaneSectionOf(road, lsId);
    const int n = ls->nLanes[side];
    if (n == 0) return 0;
    int *a = static_cast<int *>(roadMemCalloc(n, sizeof(int)));
    if (!a) return ROAD_ERR_MEMORY;
    for (int i = 0; i < n; i++) a[i] = ls->lanes[side][i]->objId;
    if (ids)
        *ids = a;
    else
        free(a);
    return n;
}

// Only the sign of direction counts: positive steps one lane outwards, negative one inwards. It
// stays on its side, so going inwards from lane 0 gives -1 and not the first lane opposite.
int RoadLaneGetSibling(tRoadInst *road, int id, int direction)
{
    if (roadCheckObjId(road, "getting lane sibling", id, ROAD_OT_LANE) != 0) return -1;
    const tRoadLanePriv *lane = roadLaneOf(road, id);
    const tRoadLaneSectionPriv *ls = roadLaneGetSection(road, lane);
    const int i = lane->index + (direction > 0 ? 1 : direction < 0 ? -1 : 0);
    if (!ls || direction == 0 || i < 0 || i >= ls->nLanes[lane->side]) return -1;
    return ls->lanes[lane->side][i]->objId;
}

int RoadGetLaneType(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "get lane type", id, ROAD_OT_LANE) != 0) return -1;
    return roadLaneOf(road, id)->kind;
}

// The start is measured along the owner, whereas RoadGetLaneTW expects s from the section start.
double RoadGetLaneStart(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "get lane start", id, ROAD_OT_LANE) != 0) return -1;
    const tRoadLaneSectionPriv *ls = roadLaneGetSection(road, roadLaneOf(road, id));
    return ls ? ls->s : -1;
}

double RoadGetLaneLength(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "get lane length", id, ROAD_OT_LANE) != 0) return -1;
    return roadLaneGetLength(road, roadLaneOf(road, id));
}

int RoadGetLaneTW(tRoadInst *road, int id, double s, double *t, double *width)
{
    if (roadCheckObjId(road, "get lane tw", id, ROAD_OT_LANE) != 0) return ROAD_ERR_OBJID;
    return roadLaneGetWT(road, roadLaneOf(road, id), s, width, t, nullptr);
}

// Projects the point onto the reference line within the lane's section and relates its t to the
// lane there: 0 at the centre, -1 at the inner border, 1 at the outer, and beyond that outside the
// lane.
int RoadLaneGetRelLatPosOfXY(tRoadInst *road, int id, const double xy[2], double *width, double *relative)
{
    if (roadCheckObjId(road, "getting lane", id, ROAD_OT_LANE) != 0) return -1;
    const tRoadLanePriv *lane = roadLaneOf(road, id);
    const tRoadLaneSectionPriv *ls = roadLaneGetSection(road, lane);
    tRoadLaneTopology *lt = ls ? roadLaneTopologyGet(road, ls->objId, nullptr, nullptr) : nullptr;
    if (!lt || !lt->refLine || !xy) return -1;
    // The projection starts at the middle of the section and is given the section's ends as
    // limits, so that the result refers to this lane's stretch of the owner.
    const double sMin = ls->s, sMax = ls->s + ls->length, sStart = ls->s + 0.5 * ls->length;
    double st[2] = {sStart, 0};
    if (roadRefLineXY2ST(road, lt->refLine, xy, st, 0.0, 15, 1e-6, &sStart, &sMin, &sMax, nullptr, nullptr) != 0)
        return -1;
    // Changes to s from the section start, as roadLaneGetWT expects; the clamp absorbs rounding at
    // the ends.
    const double s = std::clamp(st[0] - ls->s, 0.0, ls->length);
    double w, tc;
    if (roadLaneGetWT(road, lane, s, &w, &tc, nullptr) != 0) return -1;
    if (width) *width = w;
    if (relative)
        *relative = std::fabs(w) <= Eps ? 0 : lane->side == ROAD_SIDE_LEFT ? 2 * (st[1] - tc) / w : 2 * (tc - st[1]) / w;
    return 0;
}

// Positions 0 to 2 are at the start of the lane and 3 to 5 at its end. A lane may have no point
// there, a roadside lane for one.
int RoadLaneGetARP(tRoadInst *road, int id, int position)
{
    if (roadCheckObjId(road, "get lane arp", id, ROAD_OT_LANE) != 0) return -1;
    if (position < 0 || position > 5) return roadLog(road, -1, ROAD_MSG_ERROR, "Get lane ARP - invalid ARP position %d", position);
    const tRoadARP *a = roadLaneOf(road, id)->arp[position];
    if (!a) return roadLog(road, -1, ROAD_MSG_ERROR, "Get lane ARP - not available");
    return a->objId;
}

// Collects the reference points that coincide with the given one, in the lane's own section and in
// the one that adjoins at that end. The return value is the count, and the caller frees the array.
int RoadLaneGetCornerARPs(tRoadInst *road, int id, int position, int **ids)
{
    if (roadCheckObjId(road, "Get lane corner ARPs", id, ROAD_OT_LANE) != 0) return ROAD_ERR_OBJID;
    if (ids) *ids = nullptr;
    const tRoadLanePriv *lane = roadLaneOf(road, id);
    if (position < 0 || position > 5 || !lane->arp[position]) return 0;
    const tRoadARP *me = lane->arp[position];
    const tRoadLaneSectionPriv *ls = roadLaneGetSection(road, lane);
    const bool atStart = position <= 2;
    const tRoadLaneSectionPriv *other = ls ? (atStart ? ls->prev : ls->next) : nullptr;
    int n = 0, cap = 2;
    int *a = static_cast<int *>(roadMemCalloc(cap, sizeof(int)));
    if (!a) return ROAD_ERR_MEMORY;
    // Tests the three slots from k0 on for each lane of both sides, and accepts a point only if x
    // and y each agree within Eps. A NULL section is skipped, as at the first or last section.
    const auto scan = [&](const tRoadLaneSectionPriv *sec, int k0) {
        for (int side = 0; sec && side < 2; side++)
            for (int i = 0; i < sec->nLanes[side]; i++) {
                const tRoadLanePriv *l = sec->lanes[side][i];
                if (isRoadside(l)) continue;
                for (int k = k0; k < k0 + 3; k++) {
                    const tRoadARP *p = l->arp[k];
                    if (!p || std::fabs(p->x - me->x) > Eps || std::fabs(p->y - me->y) > Eps) continue;
                    // The capacity doubles when full: 2, 4, 8 and so on.
                    if (n == cap) {
                        void *b = roadMemRealloc(a, cap * 2, sizeof(int));
                        if (!b) return;
                        a = static_cast<int *>(b);
                        cap *= 2;
                    }
                    a[n++] = p->objId;
                }
            }
    };
    // Its own section is searched at the same end, so the queried point is itself found. In the
    // adjoining section the opposite end is the one that touches: for position 4, slots 3 to 5
    // here and 0 to 2 of the next section.
    scan(ls, atStart ? 0 : 3);
    scan(other, atStart ? 3 : 0);
    if (ids && n)
        *ids = a;
    else
        free(a);
    return n;
}

// ---- kind ----

namespace {

// For a lane the general arguments carry the side in AuxArg and the neighbour's id in ExtraArg.
int laneAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    return roadAddLane(road, a->ParentId, a->AuxArg, static_cast<const tRoadLane *>(a->Record), a->ExtraArg, a->Id);
}
// The extra output receives the side of the lane.
int laneGet(tRoadInst *road, int id, void *record, void *extra)
{
    return RoadGetLane(road, id, static_cast<tRoadLane *>(record), static_cast<int *>(extra));
}
int laneSet(tRoadInst *road, int id, void *record, int)
{
    return RoadSetLane(road, id, static_cast<const tRoadLane *>(record));
}
int laneDelete(tRoadInst *road, int id)
{
    return RoadDeleteLane(road, id);
}
// Works on the public tRoadLane that RoadGetLane fills, not on the stored tRoadLanePriv. It frees
// the widths array but not the record, and clearing the fields makes a second call harmless.
void laneFree(tRoadInst *, int, void *record)
{
    auto *r = static_cast<tRoadLane *>(record);
    free(r->widths);
    r->widths = nullptr;
    r->nWidths = 0;
}
// A lane reaches over its whole section, so the question is passed on to the lane section kind; -1
// if the section or that callback is absent.
int laneLonRange(tRoadInst *road, const tRoadObjEntry *e, tRoadLonRange *r)
{
    const auto *lane = static_cast<const tRoadLanePriv *>(e->Record);
    const tRoadObjEntry *ls = lane ? roadGetObjEntry(road, lane->lsId) : nullptr;
    const tRoadKind *k = roadKindGet(ROAD_OT_LANESECTION);
    return ls && k->LonRange ? k->LonRange(road, ls, r) : -1;
}
// Lists the width nodes first, then the reference points that exist. The lane path is not among
// them.
int laneChildIds(tRoadInst *, tRoadObjEntry *e, tRoadIdList *ids)
{
    const auto *lane = static_cast<const tRoadLanePriv *>(e->Record);
    for (int i = 0; lane && i < lane->widths.nElem; i++)
        if (roadIdListAdd(ids, roadNode1DAt(&lane->widths, i)->objId) != 0) return ROAD_ERR_MEMORY;
    for (int k = 0; lane && k < ROAD_nARPs; k++)
        if (lane->arp[k] && roadIdListAdd(ids, lane->arp[k]->objId) != 0) return ROAD_ERR_MEMORY;
    return 0;
}
int laneNode1DIds(tRoadInst *, tRoadObjEntry *e, tRoadIdList *ids)
{
    const auto *lane = static_cast<const tRoadLanePriv *>(e->Record);
    for (int i = 0; lane && i < lane->widths.nElem; i++)
        if (roadIdListAdd(ids, roadNode1DAt(&lane->widths, i)->objId) != 0) return ROAD_ERR_MEMORY;
    return 0;
}
// Here s runs along the owner and is reduced by the section start before the query.
int laneLatRef(tRoadInst *road, const tRoadObjEntry *e, double s, int latRef, double *t, double *width)
{
    const auto *lane = static_cast<const tRoadLanePriv *>(e->Record);
    const tRoadLaneSectionPriv *ls = roadLaneGetSection(road, lane);
    if (!ls) return -1;
    double w = 0, tc = 0;
    if (roadLaneGetWT(road, lane, s - ls->s, &w, &tc, nullptr) != 0) return -1;
    (void)latRef; // an object on a lane is placed from the lane's centre; its kind adds half the width
    *t = tc;
    if (width) *width = w;
    return 0;
}

// Hands out the address of the lane's material slot, so that a caller can also set a material
// where there is none. roadLaneSectionDeleteLane releases it.
tRoadMaterialPriv **laneMaterial(tRoadObjEntry *e, int)
{
    return &static_cast<tRoadLanePriv *>(e->Record)->material;
}

} // namespace

void roadLaneRegisterKinds(void)
{
    roadLaneSectionRegisterKind();
    // Zeroed first, so that callbacks not set below are NULL, which is what laneLonRange tests
    // for.
    tRoadKind k{};
    // The size is that of the public record which Get and Set exchange; the object entries
    // themselves hold a tRoadLanePriv.
    k.RecordSize = sizeof(tRoadLane);
    k.FreeContent = laneFree;
    k.Add = laneAdd;
    k.Get = laneGet;
    k.Set = laneSet;
    k.Delete = laneDelete;
    k.LonRange = laneLonRange;
    k.ChildIds = laneChildIds;
    k.Node1DIds = laneNode1DIds;
    k.LatRefOffset = laneLatRef;
    k.Material = laneMaterial;
    roadKindRegisterDefault(ROAD_OT_LANE, &k);
}
