// Road library, reference lines: the line records of the four owners (link, junction, custom
// path, the road itself), their public record, deletion through the owner, the item lists, the
// update that places junction nodes, recomputes the segment chain, start and end data and
// heights, the pieces' lateral ranges from the carriageway borders, and the segment and
// spatial indexes the position queries use. One thread per instance; nothing here runs per
// cycle.
#include "road/geometry/RoadRefLine.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadTools.h"
#include "road/geometry/RoadRefLine_Internal.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

// The table is zeroed until something fills it, so each use tests its pointer first. MarkersDelete
// and LinkRefLineUpdated are simply skipped when null, while a null RefObjNode, ProfileUpdate or
// ProfileEnds makes the update of a line that needs it fail with -1.
tRoadRefLineServices RoadRefLine_Services = {};

namespace {

// Serves as the tolerance both for positions in metres and for direction products without a unit,
// so changing it shifts the closed-line test, the zero-length test and the moved-centre test
// together.
const double Eps = 1e-9;

// The type test must come before the cast because Record is untyped. A null entry or one of
// another type gives null, which lets callers pass the result of a failed lookup straight in.
tRoadRefLinePriv *lineOf(const tRoadObjEntry *e)
{
    return e && e->Type == ROAD_OT_REFLINE ? static_cast<tRoadRefLinePriv *>(e->Record) : nullptr;
}

const tRoadKind *kindOf(int type)
{
    return roadKindGet(type);
}

// The types a junction line's startRefId and endRefId may name. The rule is applied when a line is
// added and again at each update of a node that has a reference.
bool isRefObjType(int type)
{
    return type == ROAD_OT_JUNCTIONARM || type == ROAD_OT_ARP || type == ROAD_OT_LANEPATH ||
           type == ROAD_OT_USERPATH;
}

// Record to line: junction lines keep their reference objects and take nodes without one
// relative to the junction centre.
void cpRoadRefLine2RefLine(tRoadInst *road, const tRoadRefLine *rec, tRoadRefLinePriv *line)
{
    // The centre stays zero for lines of the other kinds, so the additions below leave their
    // coordinates as given. For a junction line the owner's id must already be in ownerId[0],
    // since the centre is looked up through it.
    double c[3] = {0, 0, 0};
    const bool junction = line->kind == ROAD_RL_JUNCTION;
    if (junction) {
        roadRefLineJunctionCentre(road, line, c);
        line->startArmOffset = rec->startArmOffset;
        line->endArmOffset = rec->endArmOffset;
        line->startRefId = rec->startRefId;
        line->endRefId = rec->endRefId;
    } else {
        line->startArmOffset = line->endArmOffset = 0;
        line->startRefId = line->endRefId = -1;
    }
    for (int j = 0; j < 3; j++) {
        // Each end is tested by itself, so one node may be relative to the centre while the other
        // is taken as absolute. With the centre at (100, 50, 0), a record start of (5, 0, 0)
        // without a reference is stored as (105, 50, 0). RoadGetRefLine subtracts the centre under
        // the same condition, and the two must stay in step.
        line->start[j] = rec->start[j] + (junction && rec->startRefId == -1 ? c[j] : 0);
        line->end[j] = rec->end[j] + (junction && rec->endRefId == -1 ? c[j] : 0);
    }
    roadHeading2Dir(rec->startHeading, line->startDir);
    roadHeading2Dir(rec->endHeading, line->endDir);
    roadNormalize2(line->startDir);
    roadNormalize2(line->endDir);
}

// A new record of a kind with its first four segment slots; NULL when memory runs out.
tRoadRefLinePriv *newLine(int kind)
{
    auto *line = static_cast<tRoadRefLinePriv *>(roadMemCalloc(1, sizeof(tRoadRefLinePriv)));
    if (!line) return nullptr;
    line->kind = kind;
    // Zero could be taken for an object's id, so the ids that calloc has cleared are set to -1,
    // the value tested for "none" throughout.
    line->ownerId[0] = line->ownerId[1] = -1;
    line->startRefId = line->endRefId = -1;
    line->segSlots = static_cast<tRoadSegmentPriv **>(roadMemCalloc(4, sizeof(tRoadSegmentPriv *)));
    if (!line->segSlots) {
        free(line);
        return nullptr;
    }
    line->segCapacity = 4;
    return line;
}

// The item lists with their arrays (the items themselves belong to their kinds).
void freeItemLists(tRoadRefLinePriv *line)
{
    // The outer array may never have been made, as it is created on first use, hence the test in
    // the loop condition.
    for (int i = 0; line->itemLists && i < ROAD_RL_nItemLists; i++) free(line->itemLists[i].Item);
    free(line->itemLists);
    line->itemLists = nullptr;
}

// Releases only the record and its own arrays. Segments, items and the object entry must be dealt
// with beforehand, as roadDeleteRefLine does, or, as in registerLine, must not exist yet.
void freeLine(tRoadRefLinePriv *line)
{
    roadRefLineDropIndex(line);
    free(line->segIdx);
    free(line->segSlots);
    free(line->bbElem);
    freeItemLists(line);
    free(line);
}

// Registers a new line below parentId; its id, or -1 with the owner's messages (record freed).
int registerLine(tRoadInst *road, tRoadRefLinePriv *line, int parentId, const tRoadRefLine *rec,
                 int wantedId, unsigned flags, const char *what)
{
    // The record is handed to the object tree before it is filled, because the id comes from
    // there. On failure the record is freed here, so the caller must not touch line again after
    // -1.
    const int id = roadAddObject(road, parentId, ROAD_OT_REFLINE, line, wantedId);
    if (id < 0) {
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "%s - creating object failed ", what);
        freeLine(line);
        return -1;
    }
    line->id = id;
    // Without a record the line keeps its calloc zeros for positions and directions.
    if (rec) cpRoadRefLine2RefLine(road, rec, line);
    line->flags = flags;
    return id;
}

// Queues the line together with its dependencies, used for new lines; RoadSetRefLine queues just
// the line itself.
void enter(tRoadInst *road, int id)
{
    roadUpdateSetDependenciesAdd(road, id);
    roadUpdateSet(road, id);
}

// A negative id or one whose object has already gone is passed over, so the caller need not know
// whether the profile was ever made or was deleted earlier.
void deleteOwnedProfile(tRoadInst *road, int id)
{
    if (id < 0 || !roadGetObjEntry(road, id)) return;
    RoadDeleteObject(road, id);
}

} // namespace

// ---- small helpers ----

int roadRefLinePhase(const tRoadRefLinePriv *line)
{
    switch (line->kind) {
    case ROAD_RL_LINK: return 2;
    case ROAD_RL_JUNCTION: return 9;
    case ROAD_RL_PATH: return 12;
    default: return 1;
    }
}

// Gives degrees in [0, 360), counter-clockwise from the x axis. A direction with both components
// within Eps has no angle and yields 0.
double roadDir2Heading(double dx, double dy)
{
    if (std::fabs(dx) <= Eps && std::fabs(dy) <= Eps) return 0;
    double a = std::atan2(dy, dx) * 180 / M_PI;
    // atan2 gives -180 to 180, so the lower half is turned up: (0, -1) gives -90 and becomes 360 -
    // 90 = 270.
    if (a < 0) a = 360 - std::fmod(-a, 360.0);
    // A tiny negative angle such as -1e-15 rounds to exactly 360 in the line above; this brings it
    // back to 0 and keeps the range half open.
    return a >= 360 ? 0 : a;
}

// The inverse of roadDir2Heading for unit directions: 90 degrees gives (0, 1) up to rounding. An
// undefined heading is passed on as ROAD_UNDEF in both components rather than run through cos and
// sin.
void roadHeading2Dir(double heading, double dir[2])
{
    if (roadIsUndef(heading)) {
        dir[0] = dir[1] = ROAD_UNDEF;
        return;
    }
    const double h = heading * M_PI / 180;
    dir[0] = std::cos(h);
    dir[1] = std::sin(h);
}

void roadNormalize2(double v[2])
{
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    // For a vector no longer than Eps the factor is its own length instead of the reciprocal,
    // which avoids a division by zero; a zero vector stays zero, so the result is not a unit
    // vector in every case.
    const double f = len > Eps ? 1 / len : len;
    v[0] *= f;
    v[1] *= f;
}

// ---- records ----

tRoadRefLinePriv *roadRefLineOfEntry(tRoadInst *road, const tRoadObjEntry *e)
{
    for (; e; e = e->Parent) {
        if (e->Type == ROAD_OT_REFLINE) return lineOf(e);
        if (e->Type == ROAD_OT_LINK || e->Type == ROAD_OT_JUNCTIONLINK || e->Type == ROAD_OT_CUSTOMPATH) {
            const tRoadKind *k = kindOf(e->Type);
            return k->RefLine ? lineOf(k->RefLine(road, e)) : nullptr;
        }
    }
    return nullptr;
}

tRoadRefLinePriv *roadRefLineGet(tRoadInst *road, int id)
{
    return roadRefLineOfEntry(road, roadGetObjEntry(road, id));
}

// Compares x and y only; ends that meet in plan at different heights still count as closed.
int roadRefLineIsClosed(const tRoadRefLinePriv *line)
{
    return std::fabs(line->start[0] - line->end[0]) <= Eps && std::fabs(line->start[1] - line->end[1]) <= Eps;
}

// The centre is cleared before anything can fail, so callers that ignore the result work with (0,
// 0, 0) instead of stale values. Several callers here rely on that.
int roadRefLineJunctionCentre(tRoadInst *road, const tRoadRefLinePriv *line, double c[3])
{
    c[0] = c[1] = c[2] = 0;
    tRoadObjEntry *j = line ? roadGetObjEntry(road, line->ownerId[0]) : nullptr;
    if (!j || j->Type != ROAD_OT_JUNCTION) return -1;
    tRoadJuncInfo info{};
    const tRoadKind *k = kindOf(ROAD_OT_JUNCTION);
    if (!k->GetInfo || k->GetInfo(road, j, &info) != 0) return -1;
    for (int i = 0; i < 3; i++) c[i] = info.Center[i];
    return 0;
}

void roadRefLineSetFlag(tRoadInst *road, int id, int on, unsigned bits)
{
    tRoadRefLinePriv *line = lineOf(roadGetObjEntry(road, id));
    if (!line) return;
    if (on)
        line->flags |= bits;
    else
        line->flags &= ~bits;
}

tRoadItemList *roadRefLineGetItemList(tRoadObjEntry *entry, int category)
{
    if (!entry || category < 0 || category >= ROAD_RL_nItemLists) return nullptr;
    // A mount stands for the object it is mounted on, so its items are kept in the lists of the
    // parent line.
    if (entry->Type == ROAD_OT_MOUNT) entry = entry->Parent;
    tRoadRefLinePriv *line = lineOf(entry);
    if (!line) return nullptr;
    // The whole set of lists is allocated at the first request, so a line without items carries
    // just a null pointer. Code that reads itemLists directly has to test for that.
    if (!line->itemLists) {
        line->itemLists = static_cast<tRoadItemList *>(roadMemCalloc(ROAD_RL_nItemLists, sizeof(tRoadItemList)));
        if (!line->itemLists) return nullptr;
    }
    return &line->itemLists[category];
}

int roadRefLineGetItemCount(const tRoadRefLinePriv *line)
{
    int n = 0;
    for (int i = 0; line && line->itemLists && i < ROAD_RL_nItemLists; i++) n += line->itemLists[i].nItems;
    return n;
}

// The result is 0 even when the entry is no line or has no lists, as there is nothing to sort
// then.
int roadUpdateReflineItemList(tRoadInst *, tRoadObjEntry *entry)
{
    tRoadRefLinePriv *line = lineOf(entry);
    for (int i = 0; line && line->itemLists && i < ROAD_RL_nItemLists; i++)
        roadItemListResortItems(&line->itemLists[i]);
    return 0;
}

// ---- construction ----

int roadAddRefLine(tRoadInst *road, int parentId, const tRoadRefLine *rec, int wantedId,
                   unsigned flags)
{
    if (!road) return -1;
    if (parentId < 0) {
        const char *what = "Adding global reference line";
        tRoadRefLinePriv *line = newLine(ROAD_RL_GLOBAL);
        if (!line) {
            roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "%s - memory allocation failed", what);
            return -1;
        }
        const int id = registerLine(road, line, -1, rec, wantedId, flags, what);
        if (id < 0) return -1;
        const int slot = roadSlotsAdd(road->GlobalRefLineSlots, line);
        if (slot < 0) {
            roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "%s - memory allocation failed", what);
            // The line is already registered here, so its entry is removed before the record is
            // freed; in the other order the entry would point to released memory.
            roadDeleteObject(road, id);
            freeLine(line);
            return -1;
        }
        line->slot = slot;
        enter(road, id);
        return id;
    }
    const char *what = "Adding junction reference line";
    if (roadCheckObjId(road, what, parentId, ROAD_OT_JUNCTION) != 0) return -1;
    tRoadObjEntry *junc = roadGetObjEntry(road, parentId);
    const tRoadKind *jk = kindOf(ROAD_OT_JUNCTION);
    // Sub-kind 3 is the junction type named in the message; it takes no lines of this sort, and
    // nothing has been allocated at this point.
    if (jk->SubKind && jk->SubKind(junc) == 3) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Adding reference line to junction of type RJT_Direct is not allowed");
        return -1;
    }
    // Either of these mode bits turns off the test of the reference objects and also the
    // registering of dependencies on them further down.
    const bool checkRefs = !(road->Mode & 0x80001);
    // Both references are tested before the record is allocated, so a refusal needs no clean-up. A
    // reference of -1 is allowed and means a node placed relative to the centre.
    if (checkRefs && rec)
        for (int ref : {rec->startRefId, rec->endRefId}) {
            const tRoadObjEntry *r = ref == -1 ? nullptr : roadGetObjEntry(road, ref);
            if (ref != -1 && (!r || !isRefObjType(r->Type))) {
                roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                        "Adding reference line to junction %h - invalid reference line %h", parentId, ref);
                return -1;
            }
        }
    tRoadRefLinePriv *line = newLine(ROAD_RL_JUNCTION);
    if (!line) {
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "%s - memory allocation failed", what);
        return -1;
    }
    // Has to be set before registerLine, which converts the record and needs the owner to find the
    // junction centre.
    line->ownerId[0] = parentId;
    // The slot is the number of lines the junction already has, counted before the new one joins
    // its children: with two present the new line gets slot 2.
    int slot = 0;
    for (int i = 0; i < junc->Children.Cap; i++)
        if (junc->Children.Entry[i] && junc->Children.Entry[i]->Type == ROAD_OT_REFLINE) slot++;
    const int id = registerLine(road, line, parentId, rec, wantedId, flags, what);
    if (id < 0) return -1;
    line->slot = slot;
    double c[3];
    roadRefLineJunctionCentre(road, line, c);
    // Remembers the centre the nodes were placed with. The next update compares it with the
    // current one and moves the nodes by the difference.
    line->junctionCentre[0] = c[0], line->junctionCentre[1] = c[1];
    if (checkRefs)
        for (int ref : {line->startRefId, line->endRefId})
            if (ref >= 0) roadObjectSetDependencies(road, ref, id);
    enter(road, id);
    return id;
}

namespace {

// A line of kind owned by ownerId (its parent); its id or -1.
int addOwnedLine(tRoadInst *road, int kind, int ownerId, const tRoadRefLine *rec, int wantedId,
                 unsigned flags, const char *what)
{
    tRoadRefLinePriv *line = newLine(kind);
    if (!line) {
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "%s - memory allocation failed", what);
        return -1;
    }
    // The owner is recorded before registration, since deletion and the update of a link's line
    // find the owner through ownerId[0].
    line->ownerId[0] = ownerId;
    const int id = registerLine(road, line, ownerId, rec, wantedId, flags, what);
    if (id < 0) return -1;
    enter(road, id);
    return id;
}

} // namespace

int roadAddLinkRefLine(tRoadInst *road, int linkId, const tRoadRefLine *rec, int wantedId,
                       unsigned flags)
{
    return addOwnedLine(road, ROAD_RL_LINK, linkId, rec, wantedId, flags, "Adding link reference line");
}

int roadAddPathRefLine(tRoadInst *road, int pathId, const tRoadRefLine *rec, int wantedId,
                       unsigned flags)
{
    return addOwnedLine(road, ROAD_RL_PATH, pathId, rec, wantedId, flags, "Adding path reference line");
}

// ---- deletion ----

int roadRefLineIsDeletableByAPI(tRoadInst *road, const tRoadRefLinePriv *line)
{
    // Only a junction line that has no second owner in ownerId[1] can be refused, and then only
    // while other objects depend on it. For the other kinds RoadDeleteRefLine goes through the
    // owner or deletes directly.
    if (line->kind != ROAD_RL_JUNCTION || line->ownerId[1] >= 0) return 1;
    const tRoadObjEntry *e = roadGetObjEntry(road, line->id);
    return e && e->Dependents.nUsed > 0 ? 0 : 1;
}

int roadRefLineDeleteCompleteRefLine(const tRoadRefLinePriv *line)
{
    return line->segCount == 1 ? 1 : 0;
}

// Deletes the items in lists 6, 5 and 0 that depend on objId, the lists in that order; items in
// the other lists are left alone.
int roadRefLineDeleteDependingObj(tRoadInst *road, tRoadRefLinePriv *line, int objId)
{
    if (!line->itemLists) return 0;
    for (int list : {6, 5, 0}) {
        tRoadItemList *l = &line->itemLists[list];
        for (int i = 0; i < l->nItems;) {
            // The count before the deletion shows whether the item really left the list. If it did
            // not, because it was kept or did not depend on objId, the index advances and the loop
            // still ends.
            const int item = l->Item[i]->ObjId, before = l->nItems;
            if (RoadObjectGetDependsOn(road, item) == objId) RoadDeleteObject(road, item);
            if (l->nItems == before) i++; // removed: the next one is at the same place
        }
    }
    return 0;
}

// Takes the line apart from the outside in: index, markers, items, segments, profiles, slot, entry
// and finally the record. Segments and items reach the line through its entry, so the entry has to
// outlive them. The pointer is dead on return.
void roadDeleteRefLine(tRoadInst *road, tRoadRefLinePriv *line)
{
    if (!line) return;
    roadRefLineDropIndex(line);
    // The items on the line go with it (each through its own kind).
    if (line->itemLists && RoadRefLine_Services.MarkersDelete)
        RoadRefLine_Services.MarkersDelete(road, &line->itemLists[1]);
    if (line->itemLists) {
        // The ids are gathered first because each deletion changes the lists being walked. Each id
        // is looked up again before its turn, since deleting one item may have taken another with
        // it.
        std::vector<int> items;
        for (int i = 0; i < ROAD_RL_nItemLists; i++)
            for (int j = 0; j < line->itemLists[i].nItems; j++) items.push_back(line->itemLists[i].Item[j]->ObjId);
        for (int id : items)
            if (roadGetObjEntry(road, id)) RoadDeleteObject(road, id);
        freeItemLists(line);
    }
    // Works on the head each time and counts on roadDeleteSegment to unlink it; seg must not be
    // read after that call.
    while (line->firstSeg) {
        tRoadSegmentPriv *seg = line->firstSeg;
        if (roadGetObjEntry(road, seg->id))
            roadDeleteSegment(road, seg->id);
        else
            line->firstSeg = seg->next; // not ours to free without its entry
    }
    // For a global line both ownerId fields hold ids of profiles it owns, unlike the other kinds,
    // where they name an owner. That is why the profiles are deleted for this kind alone.
    if (line->kind == ROAD_RL_GLOBAL) {
        deleteOwnedProfile(road, line->ownerId[0]);
        deleteOwnedProfile(road, line->ownerId[1]);
        roadSlotsRemove(road->GlobalRefLineSlots, line);
    }
    // The entry is removed only if it still holds this record, so an entry that was already
    // detached or whose id now serves another object is left alone.
    if (roadGetObjEntry(road, line->id) && roadGetObjEntry(road, line->id)->Record == line)
        roadDeleteObject(road, line->id);
    freeLine(line);
}

// ---- update ----

int updateReflineNode(tRoadInst *road, tRoadRefLinePriv *line, int node, double pair[2])
{
    pair[0] = 1e9, pair[1] = -1e9;
    if (line->kind != ROAD_RL_JUNCTION) return 0;
    double *pos = node == 0 ? line->start : line->end;
    double *dir = node == 0 ? line->startDir : line->endDir;
    // A reference, not a copy: setting ref to -1 below clears the id in the line itself.
    int &ref = node == 0 ? line->startRefId : line->endRefId;
    if (ref == -1) {
        if (line->flags & ROAD_RL_ARMBOUNDARY) return 0;
        if (line->flags & ROAD_RL_JUNCMOVED) {
            double c[3];
            roadRefLineJunctionCentre(road, line, c);
            // Shifts x and y by the centre's movement but takes the height from the centre as it
            // is. With the centre moved from x = 10 to x = 12, a node at x = 15 goes to 17.
            // junctionCentre must still hold the old centre here, so the caller replaces it only
            // after both nodes are done.
            pos[0] += c[0] - line->junctionCentre[0];
            pos[1] += c[1] - line->junctionCentre[1];
            pos[2] = c[2];
        }
        return 0;
    }
    tRoadObjEntry *r = roadGetObjEntry(road, ref);
    // This mode bit silences the messages only; the bad reference is dropped either way, and the
    // node keeps its last position.
    const bool quiet = road->Mode & 0x1000000;
    if (!r) {
        if (!quiet)
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Refline %h has invalid reference object %d",
                    line->id, ref);
        ref = -1;
        return 0;
    }
    if (!isRefObjType(r->Type)) {
        if (!quiet)
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Refline %h has invalid referenz object %d",
                    line->id, ref);
        ref = -1;
        return 0;
    }
    const tRoadRefLineServices &sv = RoadRefLine_Services;
    double p[3], d[2];
    // A service that is absent or fails stops the whole update with -1, before position or
    // direction is touched.
    if (!sv.RefObjNode || sv.RefObjNode(road, line, node, r, p, d) != 0) return -1;
    for (int j = 0; j < 3; j++) pos[j] = p[j];
    dir[0] = d[0], dir[1] = d[1];
    pair[0] = 2, pair[1] = -2;
    return 0;
}

namespace {

// A junction line between two arms whose nodes nearly meet gets a point 2 m out along the
// bisector of its end directions, so that it can turn back.
void intermediatePoint(tRoadInst *road, tRoadRefLinePriv *line)
{
    const tRoadObjEntry *a = roadGetObjEntry(road, line->startRefId), *b = roadGetObjEntry(road, line->endRefId);
    if (!a || !b || a->Type != ROAD_OT_JUNCTIONARM || b->Type != ROAD_OT_JUNCTIONARM || line->ownerId[1] >= 0)
        return;
    const double dx = line->end[0] - line->start[0], dy = line->end[1] - line->start[1];
    // Squares are compared to save the root: nodes more than 15 mm apart in plan need no extra
    // point. Height plays no part.
    if (dx * dx + dy * dy > 0.015 * 0.015) return;
    // The first point list on the line is reused, so repeated updates move the same point instead
    // of adding a segment each time.
    tRoadSegmentPriv *pl = nullptr;
    for (tRoadSegmentPriv *s = line->firstSeg; s && !pl; s = s->next)
        if (s->kind == RST_PointList) pl = s;
    if (!pl) {
        tRoadSegment rec{};
        rec.kind = RST_PointList;
        rec.p[0] = 1, rec.p[2] = 1;
        // The new segment is put before the present first one, so the line starts with the point
        // and then runs on to its end.
        const int before = line->firstSeg ? line->firstSeg->id : -1;
        const int id = roadAddSegment(road, line->id, &rec, before, -1, -1);
        if (id < 0) return;
        pl = static_cast<tRoadSegmentPriv *>(roadGetObjEntry(road, id)->Record);
        // The point starts at zero and serves as a place holder; its real coordinates are written
        // below, for new and reused lists alike.
        const tRoadSupportPoint2D p{0, 0, 0, 0, RLR_Node0, ROAD_LATREF_REFLINE, ROAD_UNDEF, ROAD_UNDEF};
        if (!pl->curve || roadAddSupportPoint2D(road, pl->curve->id, &p, -1, line->ownerId[0], -1) < 0) return;
    }
    double e[2] = {line->endDir[0], line->endDir[1]};
    const double dot = line->startDir[0] * e[0] + line->startDir[1] * e[1];
    // If the end direction does not point to the same side as the start direction it is reversed,
    // so that the sum cannot cancel. Start (1, 0) and end (-1, 0) give e = (1, 0) and m = (1, 0),
    // which puts the point 2 m out along x.
    if (!(dot > Eps)) e[0] = -e[0], e[1] = -e[1];
    double m[2] = {line->startDir[0] + e[0], line->startDir[1] + e[1]};
    roadNormalize2(m);
    if (!pl->curve || roadSP2DCount(pl->curve) < 1) return;
    tRoadSupportPoint2DPriv *last = roadSP2DPoint(pl->curve, roadSP2DCount(pl->curve) - 1);
    double c[3];
    roadRefLineJunctionCentre(road, line, c);
    // The point is stored relative to the junction centre, while start is absolute, hence the
    // subtraction.
    last->x = line->start[0] + 2 * m[0] - c[0];
    last->y = line->start[1] + 2 * m[1] - c[1];
    // The sign tells which way the end direction is turned from the start direction, and the
    // direction at the point is the normal of m on the matching side. For start (1, 0) and end (0,
    // 1), cross is 1 and m is (0.71, -0.71), so the parameters become (0.71, 0.71). Parallel
    // directions take the right-hand normal.
    const double cross = line->startDir[0] * line->endDir[1] - line->startDir[1] * line->endDir[0];
    if (cross > Eps)
        pl->params[0] = -m[1], pl->params[1] = m[0];
    else
        pl->params[0] = m[1], pl->params[1] = -m[0];
}

// Null for lines of other kinds and when the owner is gone or is no link, so callers need just one
// test to know whether a link is affected.
tRoadObjEntry *ownerLink(tRoadInst *road, const tRoadRefLinePriv *line)
{
    tRoadObjEntry *l = line->kind == ROAD_RL_LINK ? roadGetObjEntry(road, line->ownerId[0]) : nullptr;
    return l && l->Type == ROAD_OT_LINK ? l : nullptr;
}

// A link whose line cannot be laid out (of length zero, or longer than a road holds) goes with it.
void deleteOwnerLink(tRoadInst *road, const tRoadObjEntry *link)
{
    const tRoadKind *k = kindOf(ROAD_OT_LINK);
    if (k->Delete) k->Delete(road, link->Id);
}

} // namespace

// Lays the whole line out anew: nodes first, then the segments in order, then length, index and
// heights. It can delete the owning link, or the line's only segment, and still return 0, so a
// caller must look the line up again by id before using it.
int roadUpdateRefLine(tRoadInst *road, tRoadRefLinePriv *line)
{
    tRoadObjEntry *e = roadGetObjEntry(road, line->id);
    // The index describes the old layout and is dropped before the early returns, so that a failed
    // update cannot leave it in use.
    roadRefLineDropIndex(line);
    // Clears bits 31, 29 and 28 and keeps the rest; what the segments contain is then found afresh
    // in the loop below.
    line->flags &= 0x4fffffffu;
    for (const tRoadSegmentPriv *s = line->firstSeg; s; s = s->next) {
        if (s->kind == RST_File) line->flags |= ROAD_RL_HASFILE;
        if (s->kind == RST_Connect) line->flags |= ROAD_RL_HASCONNECT;
    }
    double centre[3] = {0, 0, 0};
    if (line->kind == ROAD_RL_JUNCTION) {
        roadRefLineJunctionCentre(road, line, centre);
        if (std::fabs(centre[0] - line->junctionCentre[0]) > Eps ||
            std::fabs(centre[1] - line->junctionCentre[1]) > Eps)
            line->flags |= ROAD_RL_JUNCMOVED;
        if (line->segCount == 0) {
            // In bulk mode a junction line with both references and no segment gets a Connect
            // segment and is updated from the top. The second pass has to find that segment
            // counted, or it would come here again.
            if ((road->Mode & ROAD_MODE_BULK) && line->startRefId >= 0 && line->endRefId >= 0 &&
                roadRefLineAddConnectSeg(road, line->id) == 0)
                return roadUpdateRefLine(road, line);
            return -1;
        }
    } else if (line->segCount == 0) {
        return -1;
    }
    double pair[2];
    if (updateReflineNode(road, line, 0, pair) != 0 || updateReflineNode(road, line, 1, pair) != 0) return -1;
    if (line->kind == ROAD_RL_JUNCTION) {
        // Needs the start, end and directions just placed by updateReflineNode, and must precede
        // the segment loop so that an added point is laid out in this same pass.
        intermediatePoint(road, line);
        // Marks the movement as applied; otherwise the next update would shift the nodes a second
        // time.
        line->junctionCentre[0] = centre[0], line->junctionCentre[1] = centre[1];
    }
    if (line->segCount == 1 && roadSegmentIsTerminatator(line->firstSeg) && !(road->Mode & ROAD_MODE_BULK)) {
        // A terminator alone gives no curve. The update ends at once after the deletion, without
        // reading line or segment again.
        RoadDeleteSegment(road, line->firstSeg->id);
        return 0;
    }
    double s = 0;
    bool connect = false;
    for (tRoadSegmentPriv *seg = line->firstSeg; seg; seg = seg->next) {
        // Written before the curve is computed, even for an ignored segment. Lengths of 10 and 25
        // give starts of 0, 10 and 35.
        seg->sStart = s;
        if (seg->kind == RST_Connect) {
            if (connect) {
                roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR,
                        "Updating curve of segment %h - additional segment of type '%s' is ignored", seg->id,
                        RoadSegType2Str(seg->kind));
                // Only the first Connect segment counts. Later ones stay in the chain but are
                // inactive with length 0, so the segments behind them start at the same s.
                seg->flags |= ROAD_SEG_INACTIVE;
                seg->length = 0;
                continue;
            }
            connect = true;
        }
        roadSegmentUpdateCurve(road, line, seg);
        s += seg->length;
    }
    // A line that runs out of the numbers a road holds would be written as a file no reader
    // takes back (and would overflow the grids laid along it).
    bool outside = false;
    for (const tRoadSegmentPriv *seg = line->firstSeg; seg && !outside; seg = seg->next)
        for (int i = 0; seg->curve && i < roadSP2DCount(seg->curve) && !outside; i++) {
            const tRoadSupportPoint2DPriv *p = roadSP2DPoint(seg->curve, i);
            // The constant terms are the position at the start of each piece, so this tests the
            // support points, not the course of the curve between them.
            outside = !roadNumberFits(p->xCoef.a) || !roadNumberFits(p->yCoef.a);
        }
    // Written as a negated comparison so that a length that is not a number is caught too; s >
    // ROAD_RL_LENGTH_MAX would be false for it.
    if (!(s <= ROAD_RL_LENGTH_MAX) || outside) {
        // As a link line of zero length, a link line of such a length takes its link with it.
        tRoadObjEntry *link = ownerLink(road, line);
        if (outside)
            roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR,
                    "Updating reference line %h - it runs beyond 1e9 m of the origin%s", line->id,
                    link ? "; its link is deleted" : "");
        else
            roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR,
                    "Updating reference line %h - length %g m beyond the longest a road holds (%g m)%s", line->id, s,
                    ROAD_RL_LENGTH_MAX, link ? "; its link is deleted" : "");
        if (!link) return -1;
        // The messages come first because they read line->id. After this call the line may be gone
        // with its link, so nothing of it is used again.
        deleteOwnerLink(road, link);
        return 0;
    }
    const tRoadSupportPoint2DCurvePriv *firstC = line->firstSeg ? line->firstSeg->curve : nullptr;
    const tRoadSupportPoint2DCurvePriv *lastC = line->lastSeg ? line->lastSeg->curve : nullptr;
    if (line->kind == ROAD_RL_PATH && roadSP2DCount(lastC) > 1 && roadSP2DCount(firstC) > 0) {
        const tRoadSupportPoint2DPriv *p = roadSP2DPoint(firstC, 0);
        // At t = 0 a piece's cubic has the value a and the derivative b, so these coefficients
        // give position and direction directly. A path's start follows from its curve and is not
        // an input.
        line->start[0] = p->xCoef.a, line->start[1] = p->yCoef.a;
        line->startDir[0] = p->xCoef.b, line->startDir[1] = p->yCoef.b;
        roadNormalize2(line->startDir);
    }
    // The end is read back from the last support point only when no Connect segment is present;
    // with one, the end that was given or placed stays as it is. Bulk mode also leaves it alone.
    if (!(line->flags & ROAD_RL_HASCONNECT) && !(road->Mode & ROAD_MODE_BULK) && roadSP2DCount(lastC) > 1) {
        const tRoadSupportPoint2DPriv *p = roadSP2DPoint(lastC, roadSP2DCount(lastC) - 1);
        line->end[0] = p->xCoef.a, line->end[1] = p->yCoef.a;
        line->endDir[0] = p->xCoef.b, line->endDir[1] = p->yCoef.b;
        roadNormalize2(line->endDir);
    }
    line->length = s;
    // Comes after the segments' starts and the total length are set, since the index is built from
    // the finished layout.
    roadRefLineBuildIndex(road, line);
    const tRoadRefLineServices &sv = RoadRefLine_Services;
    switch (line->kind) {
    case ROAD_RL_LINK:
        if (tRoadObjEntry *link = ownerLink(road, line); link && sv.LinkRefLineUpdated)
            sv.LinkRefLineUpdated(road, link, line);
        break;
    case ROAD_RL_PATH:
        // Paths carry no heights of their own here, so both ends are put at zero.
        line->start[2] = line->end[2] = 0;
        break;
    case ROAD_RL_GLOBAL: {
        // A global line needs its elevation profile, the first of its two owned ids: it is updated
        // first and then gives the heights of both ends. Without it the update fails, though
        // length and index are already the new ones.
        tRoadObjEntry *profile = roadGetObjEntry(road, line->ownerId[0]);
        if (!profile) {
            roadLog(road, 0, ROAD_MSG_WARNING, "RefLine update - No elevation profile defined");
            return -1;
        }
        double z0, z1;
        if (!sv.ProfileUpdate || sv.ProfileUpdate(road, profile) != 0 || !sv.ProfileEnds ||
            sv.ProfileEnds(road, profile, &z0, &z1) != 0) {
            roadLog(road, 0, ROAD_MSG_WARNING, "RefLine update - Failed to update elevation profile");
            return -1;
        }
        line->start[2] = z0, line->end[2] = z1;
        break;
    }
    default:
        break;
    }
    if (e) roadUpdateObjectUpdated(road, e);
    if (line->length <= Eps) {
        tRoadObjEntry *link = ownerLink(road, line);
        // Only a link line is deleted for having no length; any other line stays, with a debug
        // message.
        if (link && line->segCount > 0) {
            roadLog(road, 0, ROAD_MSG_WARNING,
                    "Link refLine update - link %d deleted because reference line length is zero", link->Id);
            deleteOwnerLink(road, link);
            return 0;
        }
        roadLog(road, 0, ROAD_MSG_DEBUG, "RefLine update - reference line (object %h) length is zero", line->id);
    }
    return 0;
}

// limits[0] is the border on side 1 and limits[1] the one on side -1, both at s along the whole
// line. Lines other than link lines give -1; when the second border fails, limits[0] may already
// be written.
int roadRefLineGetLatLimits(tRoadInst *road, const tRoadRefLinePriv *line, double s, double limits[2])
{
    tRoadObjEntry *owner = roadRefLineLaneOwner(road, line);
    if (!owner || line->kind != ROAD_RL_LINK) return -1;
    return roadRefLineBorder(road, owner, s, 1, &limits[0]) == 0 &&
                   roadRefLineBorder(road, owner, s, -1, &limits[1]) == 0
               ? 0
               : -1;
}

// Gives each piece the widest range of the borders at its two ends, so a value is written only
// when the next support point is reached. The last point of the line starts no piece and keeps its
// range. Needs sStart and s0 from a finished roadUpdateRefLine.
int roadUpdateRefLineT(tRoadInst *road, tRoadRefLinePriv *line)
{
    tRoadObjEntry *owner = roadRefLineLaneOwner(road, line);
    if (!owner) return -1;
    double prevL = 0, prevR = 0;
    tRoadSupportPoint2DPriv *prev = nullptr;
    for (tRoadSegmentPriv *seg = line->firstSeg; seg; seg = seg->next) {
        const tRoadSupportPoint2DCurvePriv *c = seg->curve;
        for (int i = 0; i < roadSP2DCount(c); i++) {
            tRoadSupportPoint2DPriv *p = roadSP2DPoint(c, i);
            double l, r;
            const double s = seg->sStart + p->s0;
            if (roadRefLineBorder(road, owner, s, 1, &l) != 0 || roadRefLineBorder(road, owner, s, -1, &r) != 0)
                return -1;
            if (prev) {
                // Borders of 3.5 and 4.0 at the ends give tMax 4.0, and -3.5 and -3.0 give tMin
                // -3.5. The borders are not sampled between the ends. prev lives on across
                // segments, so the last point of one is paired with the first of the next.
                prev->tMax = std::fmax(prevL, l);
                prev->tMin = std::fmin(prevR, r);
            }
            prev = p, prevL = l, prevR = r;
        }
    }
    return 0;
}

// ---- public API ----

int RoadAddRefLine(tRoadInst *road, int parentId, const tRoadRefLine *rec)
{
    return roadAddRefLine(road, parentId, rec, -1, 0);
}

int RoadGetRefLine(tRoadInst *road, int id, tRoadRefLine *rec)
{
    const int rc = roadCheckObjId(road, "getting reference line", id, ROAD_OT_REFLINE);
    if (rc != 0) return rc;
    const tRoadRefLinePriv *line = lineOf(roadGetObjEntry(road, id));
    // A null rec is accepted and makes the call a mere test of the id.
    if (!rec) return 0;
    double c[3] = {0, 0, 0};
    const bool junction = line->kind == ROAD_RL_JUNCTION;
    if (junction) roadRefLineJunctionCentre(road, line, c);
    for (int j = 0; j < 3; j++) {
        // Undoes the shift made when the record was taken in, so what is read here can be given
        // back to RoadSetRefLine without moving the nodes.
        rec->start[j] = line->start[j] - (junction && line->startRefId == -1 ? c[j] : 0);
        rec->end[j] = line->end[j] - (junction && line->endRefId == -1 ? c[j] : 0);
    }
    rec->startHeading = roadDir2Heading(line->startDir[0], line->startDir[1]);
    rec->endHeading = roadDir2Heading(line->endDir[0], line->endDir[1]);
    rec->startArmOffset = line->startArmOffset;
    rec->endArmOffset = line->endArmOffset;
    rec->startRefId = line->startRefId;
    rec->endRefId = line->endRefId;
    return 0;
}

// Only stores the new values and queues the line; length, segments and index stay those of the old
// layout until the update runs.
int RoadSetRefLine(tRoadInst *road, int id, const tRoadRefLine *rec)
{
    const int rc = roadCheckObjId(road, "setting reference line", id, ROAD_OT_REFLINE);
    if (rc != 0) return rc;
    if (!rec) return ROAD_ERR_FAILED;
    tRoadRefLinePriv *line = lineOf(roadGetObjEntry(road, id));
    cpRoadRefLine2RefLine(road, rec, line);
    roadUpdateSet(road, id);
    return 0;
}

// A line with an owner is deleted by deleting that owner, so removing the line of a link or path
// removes the link or path as well. Junction lines go this way only when ownerId[1] is set;
// otherwise they are deleted directly, unless other objects depend on them.
void RoadDeleteRefLine(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "deleting reference line", id, ROAD_OT_REFLINE) != 0) return;
    tRoadRefLinePriv *line = lineOf(roadGetObjEntry(road, id));
    int owner = -1;
    switch (line->kind) {
    case ROAD_RL_LINK:
    case ROAD_RL_PATH:
        owner = line->ownerId[0];
        break;
    case ROAD_RL_JUNCTION:
        if (line->ownerId[1] >= 0) {
            owner = line->ownerId[1];
        } else if (!roadRefLineIsDeletableByAPI(road, line)) {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Deleting reference line - it is not allowed to delete this reference line");
            return;
        }
        break;
    default:
        break;
    }
    const tRoadObjEntry *o = owner >= 0 ? roadGetObjEntry(road, owner) : nullptr;
    const tRoadKind *k = o ? kindOf(o->Type) : nullptr;
    // Also reached when the owner no longer exists or its kind has no Delete; the line is then
    // removed by itself.
    if (k && k->Delete)
        k->Delete(road, owner);
    else
        roadDeleteRefLine(road, line);
}

int RoadUpdateRefLine(tRoadInst *road, int id)
{
    const int rc = roadCheckObjId(road, "Update reference line", id, ROAD_OT_REFLINE);
    if (rc != 0) return rc;
    return roadUpdateRefLine(road, lineOf(roadGetObjEntry(road, id)));
}

// The length of the last layout: changes that are still queued do not show, and -1 means a bad id.
double RoadGetRefLineLength(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "getting refline length", id, ROAD_OT_REFLINE) != 0) return -1.0;
    return lineOf(roadGetObjEntry(road, id))->length;
}

int RoadRefLineGetFirstSegment(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "getting first refline segment", id, ROAD_OT_REFLINE) != 0) return -1;
    const tRoadRefLinePriv *line = lineOf(roadGetObjEntry(road, id));
    return line->firstSeg ? line->firstSeg->id : -1;
}

int RoadRefLineGetSegment(tRoadInst *road, int id, double s)
{
    if (roadCheckObjId(road, "getting refline segment at s", id, ROAD_OT_REFLINE) != 0) return -1;
    const tRoadSegmentPriv *seg = roadRefLineGetSeg(lineOf(roadGetObjEntry(road, id)), s);
    return seg ? seg->id : -1;
}

// ownerId[0] is a profile only for global lines; for the other kinds it names the owner, so they
// get -1.
int RoadGetRefLineNode1DProfile(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "getting refline node1D Profile", id, ROAD_OT_REFLINE) != 0) return -1;
    const tRoadRefLinePriv *line = lineOf(roadGetObjEntry(road, id));
    return line->kind == ROAD_RL_GLOBAL && roadGetObjEntry(road, line->ownerId[0]) ? line->ownerId[0] : -1;
}

// Finds the arm by asking each arm of the junction for its line and comparing records, as the line
// itself does not store its arm. Only junctions of sub-kind 0 and 1 are searched; -1 when no arm
// uses the line.
int RoadGetRefLineGetJunctionArm(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "getting refline junction arm", id, ROAD_OT_REFLINE) != 0) return -1;
    const tRoadRefLinePriv *line = lineOf(roadGetObjEntry(road, id));
    tRoadObjEntry *junc = line->kind == ROAD_RL_JUNCTION ? roadGetObjEntry(road, line->ownerId[0]) : nullptr;
    const tRoadKind *jk = kindOf(ROAD_OT_JUNCTION), *ak = kindOf(ROAD_OT_JUNCTIONARM);
    if (!junc || !jk->SubKind || (jk->SubKind(junc) != 0 && jk->SubKind(junc) != 1) || !ak->RefLine) return -1;
    for (int i = 0; i < junc->Children.Cap; i++) {
        tRoadObjEntry *arm = junc->Children.Entry[i];
        if (arm && arm->Type == ROAD_OT_JUNCTIONARM && lineOf(ak->RefLine(road, arm)) == line) return arm->Id;
    }
    return -1;
}

// With id -1 it lists the global lines, with a link its one line, and with a junction the lines
// directly below it; other types give -1. *ids is cleared first, so it is null after each of the
// error returns here.
int RoadGetRefLineObjIds(tRoadInst *road, int id, int **ids)
{
    if (!ids) return -1;
    *ids = nullptr;
    tRoadIdList list{};
    if (id == -1) {
        for (int i = 0; road && i < road->GlobalRefLineSlots.Cap; i++)
            if (const tRoadRefLinePriv *l = road->GlobalRefLineSlots.Slot[i]) roadIdListAdd(&list, l->id);
    } else {
        const int rc = roadCheckObjId(road, "getting reference line objIds", id, -1);
        if (rc != 0) return ROAD_ERR_OBJID;
        const tRoadObjEntry *e = roadGetObjEntry(road, id);
        if (e->Type == ROAD_OT_LINK) {
            if (const tRoadRefLinePriv *l = roadRefLineOfEntry(road, e)) roadIdListAdd(&list, l->id);
        } else if (e->Type == ROAD_OT_JUNCTION) {
            for (int i = 0; i < e->Children.Cap; i++)
                if (e->Children.Entry[i] && e->Children.Entry[i]->Type == ROAD_OT_REFLINE)
                    roadIdListAdd(&list, e->Children.Entry[i]->Id);
        } else {
            return -1;
        }
    }
    return roadIdListHandOut(&list, ids);
}
