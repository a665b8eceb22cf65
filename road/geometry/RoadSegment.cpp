// Road library, segments: adding segments to a line's chain by the rules of its kind, deleting,
// setting and reading them, the common part of their curve update (the first point from the
// segment before, then the kind), start to end, cuts, conversion to point lists, copies and the
// public segment API. The kinds' own operations are dispatched with a plain switch. One thread
// per instance; nothing here runs per cycle.
#include "road/geometry/RoadSegment.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/geometry/RoadDigitised.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment_Kinds.h"
#include "road/geometry/RoadSpline.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Tolerance for flags kept as doubles in params (the coordinate mode in params[2], the terminating
// mark in params[5]) and the shortest length that still counts as a laid-out segment.
const double Eps = 1e-9;
// Null for a missing entry or one of another type, so a lookup result can be passed in directly
// and only the returned pointer needs testing. The same holds for segOf.
tRoadRefLinePriv *lineOf(const tRoadObjEntry *e)
{
    return e && e->Type == ROAD_OT_REFLINE ? static_cast<tRoadRefLinePriv *>(e->Record) : nullptr;
}

tRoadSegmentPriv *segOf(const tRoadObjEntry *e)
{
    return e && e->Type == ROAD_OT_SEGMENT ? static_cast<tRoadSegmentPriv *>(e->Record) : nullptr;
}

// params[2] of a point list holds its coordinate mode: 0 for points relative to the segment's own
// object, 1 for absolute ones. A relative list starts at (0, 0) and its points depend on the
// segment itself, so its stored coordinates can't be exchanged with those of a neighbour.
bool isRelativePointList(const tRoadSegmentPriv *seg)
{
    return seg->kind == RST_PointList && std::fabs(seg->params[2]) <= Eps;
}

// ---- the kinds' operations ----

int paramsError(tRoadInst *road, tRoadSegment *rec, const char *prefix, tRoadRefLinePriv *line)
{
    // Nonzero refuses the record. Both adding and setting call this before they create or
    // overwrite a segment. Point lists are also checked against the line's kind, and File and
    // Connect against the line itself, because what they may hold depends on where they sit.
    switch (rec->kind) {
    case RST_Straight: return segmentStraightParamsError(road, rec, prefix);
    case RST_TurnLeft:
    case RST_TurnRight: return segmentTurnParamsError(road, rec, prefix);
    case RST_ClothLeft:
    case RST_ClothRight: return segmentClothParamsError(road, rec, prefix);
    case RST_PointList: return segmentPointListParamsError(road, rec, line->kind, prefix);
    case RST_File: return segmentFileParamsError(road, rec, prefix, line);
    case RST_Connect: return segmentConnectParamsError(road, rec, prefix, line);
    default: // Polynom and anything unknown
        roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR, "%s unsupported segment type '%d'", prefix,
                rec->kind);
        return 1;
    }
}

// adding is 1 for a segment still being built, which is not in the chain yet, and 0 when an
// existing one is overwritten. Only the File kind is told the difference.
int cpyRoadSeg2Seg(tRoadInst *road, const tRoadSegment *rec, tRoadSegmentPriv *seg, int adding)
{
    switch (rec->kind) {
    case RST_Straight: return segmentStraightCpyRoadSeg2Seg(road, rec, seg);
    case RST_TurnLeft:
    case RST_TurnRight: return segmentTurnCpyRoadSeg2Seg(road, rec, seg);
    case RST_ClothLeft:
    case RST_ClothRight: return segmentClothCpyRoadSeg2Seg(road, rec, seg);
    case RST_PointList: return segmentPointListCpyRoadSeg2Seg(road, rec, seg);
    case RST_File: return segmentFileCpyRoadSeg2Seg(road, rec, seg, adding);
    case RST_Connect: return segmentConnectCpyRoadSeg2Seg(road, rec, seg);
    default: return ROAD_ERR_PARENT;
    }
}

// The way back, from segment to public record. The record can own a file name afterwards, so
// whoever fills one releases it with RoadFreeSegmentContent, as roadSegmentCpy does.
int cpySeg2RoadSeg(tRoadInst *road, const tRoadSegmentPriv *seg, tRoadSegment *rec)
{
    switch (seg->kind) {
    case RST_Straight: return segmentStraightCpySeg2RoadSeg(road, seg, rec);
    case RST_TurnLeft:
    case RST_TurnRight: return segmentTurnCpySeg2RoadSeg(road, seg, rec);
    case RST_ClothLeft:
    case RST_ClothRight: return segmentClothCpySeg2RoadSeg(road, seg, rec);
    case RST_PointList: return segmentPointListCpySeg2RoadSeg(road, seg, rec);
    case RST_File: return segmentFileCpySeg2RoadSeg(road, seg, rec);
    case RST_Connect: return segmentConnectCpySeg2RoadSeg(road, seg, rec);
    default: return ROAD_ERR_PARENT;
    }
}

// Takes the segment out of the line's chain (and its curve out of the curves' chain).
void unlink(tRoadRefLinePriv *line, tRoadSegmentPriv *seg)
{
    // Only the links change here. The slot and segCount are left alone until freeSlot, so a delete
    // needs both calls, with this one first while the neighbours are still reachable through seg.
    if (seg->prev) seg->prev->next = seg->next;
    if (seg->next) seg->next->prev = seg->prev;
    if (line->firstSeg == seg) line->firstSeg = seg->next;
    if (line->lastSeg == seg) line->lastSeg = seg->prev;
    // The curves form a chain parallel to the segments. Leaving this curve linked would let a
    // neighbour's curve point to one that is about to be deleted.
    tRoadSupportPoint2DCurvePriv *c = seg->curve;
    if (c) {
        if (c->prev) c->prev->next = c->next;
        if (c->next) c->next->prev = c->prev;
        c->prev = c->next = nullptr;
    }
    seg->prev = seg->next = nullptr;
}

// Links the segment in front of before (NULL: at the end).
void linkBefore(tRoadRefLinePriv *line, tRoadSegmentPriv *seg, tRoadSegmentPriv *before)
{
    if (!before) {
        seg->prev = line->lastSeg;
        seg->next = nullptr;
        if (line->lastSeg) line->lastSeg->next = seg;
        line->lastSeg = seg;
        if (!line->firstSeg) line->firstSeg = seg;
    } else {
        // With a chain A, B and X put before B: X gets next B and prev A, then A's next and B's
        // prev become X. before->prev has to be read before it is overwritten. If B was first, X
        // takes over firstSeg; lastSeg can't change in this branch.
        seg->next = before;
        seg->prev = before->prev;
        if (before->prev) before->prev->next = seg;
        before->prev = seg;
        if (line->firstSeg == before) line->firstSeg = seg;
    }
    // The curve's neighbours are read from the segment links just set, so this part has to come
    // second. A neighbouring segment without a curve leaves a null link on that side.
    tRoadSupportPoint2DCurvePriv *c = seg->curve;
    if (c) {
        c->prev = seg->prev ? seg->prev->curve : nullptr;
        c->next = seg->next ? seg->next->curve : nullptr;
        if (c->prev) c->prev->next = c;
        if (c->next) c->next->prev = c;
    }
}

// Enters seg into the line's slot array; its slot or -4.
int takeSlot(tRoadRefLinePriv *line, tRoadSegmentPriv *seg)
{
    // A slot freed by an earlier delete is used again first, so slot order says nothing about the
    // order along the line. Walk firstSeg and next when the order matters.
    for (int i = 0; i < line->segCapacity; i++)
        if (!line->segSlots[i]) {
            line->segSlots[i] = seg;
            line->segCount++;
            return seg->slot = i;
        }
    // Capacity goes 0, 4, 8, 16 and so on. The old capacity is the index of the first new slot, so
    // with four full slots the fifth segment gets slot 4. The search above takes null as free,
    // which means the added slots have to be zeroed.
    const int cap = line->segCapacity > 0 ? 2 * line->segCapacity : 4;
    void *a = roadMemRecalloc(line->segSlots, line->segCapacity, cap, sizeof(tRoadSegmentPriv *));
    if (!a) return ROAD_ERR_MEMORY;
    line->segSlots = static_cast<tRoadSegmentPriv **>(a);
    const int i = line->segCapacity;
    line->segCapacity = cap;
    line->segSlots[i] = seg;
    line->segCount++;
    return seg->slot = i;
}

void freeSlot(tRoadRefLinePriv *line, tRoadSegmentPriv *seg)
{
    // The slot is released only if it really holds this segment, so segCount drops once at most,
    // even if the call is repeated before the segment is freed.
    if (seg->slot >= 0 && seg->slot < line->segCapacity && line->segSlots[seg->slot] == seg) {
        line->segSlots[seg->slot] = nullptr;
        line->segCount--;
    }
}

tRoadSegmentPriv *findConnect(const tRoadRefLinePriv *line)
{
    // A segment being added is not linked yet, so this finds only a Connect that was on the line
    // before.
    for (tRoadSegmentPriv *s = line->firstSeg; s; s = s->next)
        if (s->kind == RST_Connect) return s;
    return nullptr;
}

// The line's File flag from its chain (without the segment skip).
void recomputeFileFlag(tRoadRefLinePriv *line, const tRoadSegmentPriv *skip)
{
    // The flag is cleared and built up again because another File segment may remain on the line.
    // skip is for a segment that is losing its file while it is still linked with kind RST_File;
    // it would otherwise keep the flag set.
    line->flags &= ~unsigned(ROAD_RL_HASFILE);
    for (const tRoadSegmentPriv *s = line->firstSeg; s; s = s->next)
        if (s != skip && s->kind == RST_File) line->flags |= ROAD_RL_HASFILE;
}

// Deletes a segment that is being built (curve, object, slot).
void undoAdd(tRoadInst *road, tRoadRefLinePriv *line, tRoadSegmentPriv *seg)
{
    // Works at each stage of an add after the slot was taken: a missing curve or file is passed
    // over, and id -1 means that no object exists yet. The segment was not linked, so the chain
    // needs no repair. The memory goes last because the calls above still use it.
    if (seg->curve) roadDeleteSupportPoint2DCurve(road, seg->curve);
    if (seg->fileParams) deleteFileParams(road, line, seg);
    if (seg->id >= 0) roadDeleteObject(road, seg->id);
    freeSlot(line, seg);
    free(seg);
}

// Sets up the first point of the curve at the end of the segment before (or the line start).
int setUpFirstPoint(tRoadInst *road, tRoadRefLinePriv *line, tRoadSegmentPriv *seg)
{
    tRoadSupportPoint2DCurvePriv *c = seg->curve;
    // The curve must already have a point. roadAddSegment makes one in the cases where the points
    // are not supplied separately.
    if (!c || roadSP2DCount(c) < 1) return -1;
    tRoadSupportPoint2DPriv *first = roadSP2DPoint(c, 0);
    tRoadObjEntry *junc = line->kind == ROAD_RL_JUNCTION ? segmentJunction(road, seg) : nullptr;
    double centre[3] = {0, 0, 0};
    if (junc) roadRefLineJunctionCentre(road, line, centre);
    // Segments before this one whose object is not valid are passed over, so the curve joins on to
    // the nearest valid one. If there is none, or its curve has no points, P stays null and the
    // line's own start is used.
    const tRoadSegmentPriv *prev = seg->prev;
    while (prev && !roadObjIdIsValid(road, prev->id)) prev = prev->prev;
    const tRoadSupportPoint2DPriv *P = nullptr;
    if (prev && prev->curve && roadSP2DCount(prev->curve) > 0)
        P = roadSP2DPoint(prev->curve, roadSP2DCount(prev->curve) - 1);
    double pos[2], dir[2];
    int on;
    if (P) {
        // The a and b coefficients are position and derivative at the point in road coordinates,
        // whatever object x and y are stored against. That is why the join is taken from them and
        // not from the stored x and y.
        pos[0] = P->xCoef.a, pos[1] = P->yCoef.a;
        dir[0] = P->xCoef.b, dir[1] = P->yCoef.b;
    } else {
        pos[0] = line->start[0], pos[1] = line->start[1];
        dir[0] = line->startDir[0], dir[1] = line->startDir[1];
    }
    roadNormalize2(dir);
    // The stored values of the previous end point, with their dependency, can be taken over as
    // they stand only if neither segment is a relative point list. Such a list's values are
    // measured from its own object and would mean another place here.
    if (P && !isRelativePointList(seg) && !isRelativePointList(prev)) {
        first->x = P->x, first->y = P->y, first->s = P->s, first->t = P->t;
        first->lonRef = P->lonRef, first->latRef = P->latRef;
        first->heading = P->heading;
        on = P->dependsOn;
    } else {
        if (isRelativePointList(seg)) {
            first->x = first->y = 0;
            on = seg->id;
        } else if (junc) {
            // Points on a junction's line are stored as offsets from its centre. With the centre
            // at (100, 50) and a start at (110, 55), x and y become 10 and 5, while the
            // coefficients below keep 110 and 55.
            first->x = pos[0] - centre[0], first->y = pos[1] - centre[1];
            on = junc->Id;
        } else {
            first->x = pos[0], first->y = pos[1];
            on = -1;
        }
        first->s = first->t = 0;
        first->lonRef = RLR_Node0;
        first->latRef = ROAD_LATREF_REFLINE;
        first->heading = roadDir2Heading(dir[0], dir[1]);
    }
    first->sCurve = ROAD_UNDEF;
    // The kinds start from these coefficients: the position in road coordinates and a direction of
    // unit length. The higher terms are zero until the curve itself is updated.
    first->xCoef = {pos[0], dir[0], 0, 0};
    first->yCoef = {pos[1], dir[1], 0, 0};
    roadSupportPoint2DDropEnd(first); // laid again with the line
    roadSupportPoint2DSetDependsOnObject(road, first, on);
    seg->startPos[0] = pos[0], seg->startPos[1] = pos[1];
    seg->startDir[0] = dir[0], seg->startDir[1] = dir[1];
    return 0;
}

int kindUpdate(tRoadInst *road, tRoadRefLinePriv *line, tRoadSegmentPriv *seg)
{
    // The arcs and straights get the junction so that the points they set are stored relative to
    // its centre; it is null on other lines. Point list, File and Connect are handed the line
    // instead.
    tRoadObjEntry *junc = line->kind == ROAD_RL_JUNCTION ? segmentJunction(road, seg) : nullptr;
    switch (seg->kind) {
    case RST_Straight: return segmentStraightUpdateCurve(road, seg, junc);
    case RST_TurnLeft:
    case RST_TurnRight: return segmentTurnUpdateCurve(road, seg, junc);
    case RST_ClothLeft:
    case RST_ClothRight: return segmentClothUpdateCurve(road, seg, junc);
    case RST_PointList: return segmentPointListUpdateCurve(road, line, seg);
    case RST_File: return segmentFileUpdateCurve(road, line, seg);
    case RST_Connect: return segmentConnectUpdateCurve(road, line, seg);
    case RST_Polynom:
        return roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR,
                       "Failed to update curve of segment %h - unsupported segment type '%d'", seg->id,
                       seg->kind);
    default:
        return roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR,
                       "Failed to update curve of segment %h - unknown segment type '%d'", seg->id,
                       seg->kind);
    }
}

} // namespace

void roadSegmentAddPrefix(char *buf, int size, int kind, int lineId)
{
    // snprintf cuts a text that is too long to size and still ends it with a zero, so the prefix
    // stays a proper string.
    snprintf(buf, size_t(size), "Adding segment of type '%s' to reference line <ref=%d> -",
             RoadSegType2Str(kind), lineId);
}

// ---- helpers of the kinds ----

tRoadObjEntry *segmentJunction(tRoadInst *road, const tRoadSegmentPriv *seg)
{
    // Null means that points are stored in road coordinates. A junction's line whose first owner
    // can't be found, or is of another type, is treated that way too.
    const tRoadRefLinePriv *line = seg->line;
    if (!line || line->kind != ROAD_RL_JUNCTION) return nullptr;
    tRoadObjEntry *j = roadGetObjEntry(road, line->ownerId[0]);
    return j && j->Type == ROAD_OT_JUNCTION ? j : nullptr;
}

void segmentSetPoint(tRoadInst *road, tRoadSegmentPriv *seg, int i, const double xy[2],
                     double heading, double sCurve, tRoadObjEntry *junction)
{
    // xy comes in road coordinates. The offset from the centre and the dependency on the junction
    // belong together: with only one of them set, the point would be placed wrongly by the amount
    // of the centre.
    tRoadSupportPoint2DPriv *p = roadSP2DPoint(seg->curve, i);
    double c[3] = {0, 0, 0};
    if (junction) roadRefLineJunctionCentre(road, seg->line, c);
    p->x = xy[0] - c[0], p->y = xy[1] - c[1];
    p->s = p->t = 0;
    p->lonRef = RLR_Node0;
    p->latRef = ROAD_LATREF_REFLINE;
    p->heading = heading;
    p->sCurve = sCurve;
    roadSupportPoint2DSetDependsOnObject(road, p, junction ? junction->Id : -1);
}

void segmentStartFromCurve(const tRoadSegmentPriv *seg, double pos[2], double dir[2])
{
    // Needs a curve with at least one point whose coefficients are already set, either by
    // setUpFirstPoint or, on a path line, by the curve's own update. The stored x and y won't do,
    // since they may be relative to an object.
    const tRoadSupportPoint2DPriv *p = roadSP2DPoint(seg->curve, 0);
    pos[0] = p->xCoef.a, pos[1] = p->yCoef.a;
    dir[0] = p->xCoef.b, dir[1] = p->yCoef.b;
    roadNormalize2(dir);
}

// ---- segments ----

int roadAddSegment(tRoadInst *road, int lineId, tRoadSegment *rec, int beforeId, int curveId,
                   int segId)
{
    // The refusals down to the allocation come before a slot or an object is taken, so a rejected
    // record needs no undoing. beforeId below 0 means the end of the line.
    if (roadCheckObjId(road, "adding segment", lineId, ROAD_OT_REFLINE) != 0 || !rec) return -1;
    tRoadRefLinePriv *line = lineOf(roadGetObjEntry(road, lineId));
    char prefix[160];
    roadSegmentAddPrefix(prefix, sizeof prefix, rec->kind, lineId);
    if (rec->kind < 0 || rec->kind >= RST_nKinds) return -1;
    if (paramsError(road, rec, prefix, line) != 0) return -1;
    // A path line holds a single segment, so one that already has a point list refuses another.
    if (line->kind == ROAD_RL_PATH && (rec->kind != RST_PointList || line->segCount > 0)) {
        roadLog(road, -1, ROAD_MSG_ERROR,
                "Adding segment to refline %h failed - only one segment of type 'RST_PointList' "
                "supported for path reflines",
                lineId);
        return -1;
    }
    if (rec->kind == RST_File && line->kind == ROAD_RL_JUNCTION) {
        roadLog(road, -1, ROAD_MSG_ERROR,
                "Adding segment to refline %h failed - type 'RST_File' not supported for junction "
                "reflines",
                lineId);
        return -1;
    }
    if (rec->kind == RST_File && line->kind == ROAD_RL_GLOBAL) {
        roadLog(road, -1, ROAD_MSG_ERROR,
                "Adding segment to refline %h failed - type 'RST_File' not supported for global "
                "reflines",
                lineId);
        return -1;
    }
    tRoadSegmentPriv *before = nullptr;
    if (beforeId >= 0) {
        before = segOf(roadGetObjEntry(road, beforeId));
        // The segment to insert before has to be on this very line; linking in front of a foreign
        // one would tie two chains together.
        if (!before || before->line != line) {
            roadLog(road, -1, ROAD_MSG_ERROR,
                    "Adding segment (object %h) - segment %h to insert before is not on the line",
                    lineId, beforeId);
            return -1;
        }
    }
    // A terminating Connect stays last.
    if (!before && rec->kind != RST_Connect && line->lastSeg && roadSegmentIsTerminatator(line->lastSeg))
        before = line->lastSeg;
    if (rec->kind == RST_Connect) {
        // A line keeps one Connect: a further one yields the id of the existing segment and
        // nothing is created. If that one is terminating (params[5] is 1) and the new record is
        // not, it becomes an ordinary Connect, and later segments can follow it. The reverse does
        // not apply: an existing 0 stays 0 when the record asks for 1.
        if (tRoadSegmentPriv *con = findConnect(line)) {
            if (con->params[5] == 1 && rec->p[5] != 1) con->params[5] = 0;
            return con->id;
        }
    }
    auto *seg = static_cast<tRoadSegmentPriv *>(roadMemCalloc(1, sizeof(tRoadSegmentPriv)));
    if (!seg || takeSlot(line, seg) < 0) {
        free(seg);
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding segment (object %h) - memory allocation failed",
                lineId);
        return -1;
    }
    // The zeroed memory would read as object 0. With -1 in place, undoAdd knows that there is no
    // object to delete.
    seg->id = -1;
    seg->line = line;
    seg->kind = rec->kind;
    // The kinds numbered up to RST_ClothRight take magnitudes only, so -20 becomes 20 and the side
    // of a bend has to come from the left or right kind. This changes the caller's record, which
    // is then the source for both copies below.
    if (rec->kind <= RST_ClothRight)
        for (double &p : rec->p) p = std::fabs(p);
    const int id = roadAddObject(road, lineId, ROAD_OT_SEGMENT, seg, segId);
    if (id < 0) {
        undoAdd(road, line, seg);
        roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR, "Adding segment (object %h) - creating object failed",
                lineId);
        return -1;
    }
    seg->id = id;
    // The first point's dependency follows the coordinate mode of the record (p2 of a list).
    for (int i = 0; i < 8; i++) seg->params[i] = rec->p[i];
    // The curve is created under the segment's object id and reaches the segment through
    // seg->curve. The pointer is tested as well as the id because everything after this goes
    // through it.
    const tRoadSupportPoint2DCurve crec{0, 0};
    const bool curveOk = roadAddSupportPoint2DCurve(road, id, &crec, curveId) >= 0 && seg->curve;
    // While the file's sections are read a curve's points come with its segment, except for a
    // Connect segment: a file holds none of its points, and the road makes its own Connect
    // segments then too (an arm's missing boundary line, made in the read's updates). Without
    // its first point such a segment could never be laid out.
    const bool given = (road->Mode & ROAD_MODE_BULK2) && rec->kind != RST_Connect;
    // Every other case gets its first point now, since setUpFirstPoint fails on an empty curve.
    // The exceptions are path lines, whose points place the whole curve, segments whose points are
    // read along with them, and point lists in bulk mode unless the top mode bit is set.
    const bool onePoint = !(line->kind == ROAD_RL_PATH || given ||
                            (rec->kind == RST_PointList && (road->Mode & ROAD_MODE_BULK) &&
                             !(road->Mode & 0x80000000u)));
    if (!curveOk || (onePoint && segmentAdjustSupportPoint2DCurve(road, seg, 1) != 0)) {
        roadLog(road, -1, ROAD_MSG_ERROR, "Adding segment (object %h) - creating curve failed", lineId);
        undoAdd(road, line, seg);
        return -1;
    }
    // The kind's own copy runs while the segment is still outside the chain, so a failure can be
    // undone without touching its neighbours.
    if (cpyRoadSeg2Seg(road, rec, seg, 1) != 0) {
        undoAdd(road, line, seg);
        // undoAdd corrects the flag only if the segment already had file data. This covers a File
        // segment that failed before it got any; seg is freed by now, so there is nothing to skip.
        if (rec->kind == RST_File) recomputeFileFlag(line, nullptr);
        return -1;
    }
    // A terminating Connect goes to the end of the line whatever beforeId says.
    if (roadSegmentIsTerminatator(seg)) before = nullptr;
    linkBefore(line, seg, before);
    // The new segment has no laid-out curve yet. It stays inactive until roadSegmentUpdateCurve
    // succeeds in the update that is requested here.
    seg->flags |= ROAD_SEG_INACTIVE;
    roadUpdateSetDependenciesAdd(road, id);
    roadUpdateSet(road, id);
    return id;
}

int roadDeleteSegment(tRoadInst *road, int segId)
{
    const int rc = roadCheckObjId(road, "Deleting segment", segId, ROAD_OT_SEGMENT);
    if (rc != 0) return rc;
    tRoadSegmentPriv *seg = segOf(roadGetObjEntry(road, segId));
    tRoadRefLinePriv *line = seg->line;
    roadRefLineDropIndex(line);
    // The segment leaves the chain first, so the File flag is worked out from the segments that
    // remain and no neighbour points to it while its parts are deleted. The curve and the object
    // go before the memory they belong to.
    unlink(line, seg);
    // No search for a second Connect is needed, as roadAddSegment gives back an existing one
    // instead of adding another.
    if (seg->kind == RST_Connect) line->flags &= ~unsigned(ROAD_RL_HASCONNECT);
    if (seg->fileParams) deleteFileParams(road, line, seg);
    if (seg->curve) roadDeleteSupportPoint2DCurve(road, seg->curve);
    roadDeleteObject(road, segId);
    freeSlot(line, seg);
    free(seg);
    // Only line may be used from here on, seg being freed. The line is laid again so that the
    // segments behind the gap move up to it.
    roadUpdateSet(road, line->id);
    return 0;
}

int roadSegmentUpdateCurve(tRoadInst *road, tRoadRefLinePriv *line, tRoadSegmentPriv *seg)
{
    tRoadObjEntry *e = roadGetObjEntry(road, seg->id);
    // The object counts as invalid until the curve has been laid. If a step below fails it stays
    // so, and setUpFirstPoint of the following segment then passes over it. The segments therefore
    // have to be updated in chain order.
    if (e) roadObjectSetInvalid(e);
    seg->flags &= ~ROAD_SEG_INACTIVE;
    seg->length = 0;
    // A path line's points fix its position themselves, so nothing is taken from a segment before;
    // its start is read back from the finished curve further down.
    if (line->kind != ROAD_RL_PATH && setUpFirstPoint(road, line, seg) != 0) {
        seg->flags |= ROAD_SEG_INACTIVE;
        return -1;
    }
    int rc = kindUpdate(road, line, seg);
    // This has to follow the kind's update, which sets the points. The end direction and the
    // length below are read from the result.
    if (rc == 0) rc = roadUpdateSupportPoint2DCurve(road, seg->curve);
    if (rc != 0) {
        roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR, "Failed to update curve of segment %h of type '%s'",
                seg->id, RoadSegType2Str(seg->kind));
        seg->flags |= ROAD_SEG_INACTIVE;
        return -1;
    }
    const tRoadSupportPoint2DCurvePriv *c = seg->curve;
    if (line->kind == ROAD_RL_PATH) segmentStartFromCurve(seg, seg->startPos, seg->startDir);
    const tRoadSupportPoint2DPriv *last = roadSP2DPoint(c, roadSP2DCount(c) - 1);
    // The derivative is stored as it is, not brought to unit length; toPointListParams does that
    // when it needs a direction.
    seg->endDir[0] = last->xCoef.b, seg->endDir[1] = last->yCoef.b;
    // The position of the last point along the curve is the segment's length: points at 0, 12.5
    // and 30 give 30.
    seg->length = last->s0;
    if (seg->length > Eps) {
        if (e) roadObjectSetValid(e);
        if (e) roadUpdateObjectUpdated(road, e);
        return 0;
    }
    // A curve of no length leaves the segment inactive. For a Connect that is an accepted result,
    // its object stays valid and 0 is returned; for the other kinds it is a failure.
    seg->flags |= ROAD_SEG_INACTIVE;
    if (seg->kind == RST_Connect) {
        if (e) roadObjectSetValid(e);
        return 0;
    }
    return -1;
}

int roadSegmentStart2End(tRoadInst *, const tRoadSegmentPriv *seg, double pos[2], double dir[2])
{
    // pos and dir are input and output at once. The end is worked out into p and d first, so the
    // caller's values are untouched if the kind reports an error. File and Connect segments can't
    // be computed this way and give -1.
    double p[2], d[2];
    int rc;
    switch (seg->kind) {
    case RST_Straight: rc = segmentStraightStart2End(seg, pos, dir, p, d); break;
    case RST_TurnLeft:
    case RST_TurnRight: rc = segmentTurnStart2End(seg, pos, dir, p, d); break;
    case RST_ClothLeft:
    case RST_ClothRight: rc = segmentClothStart2End(seg, pos, dir, p, d); break;
    case RST_PointList: rc = segmentPointListStart2End(seg, pos, dir, p, d); break;
    default: return -1;
    }
    if (rc != 0) return rc;
    pos[0] = p[0], pos[1] = p[1];
    dir[0] = d[0], dir[1] = d[1];
    return 0;
}

namespace {

int cut(tRoadInst *road, tRoadSegmentPriv *seg, double d, bool atEnd)
{
    // Cutting 10 from a segment with sStart 100 and length 50 leaves a length of 40 either way. At
    // the front sStart moves to 110, at the end it stays at 100.
    if (!atEnd) seg->sStart += d;
    seg->length -= d;
    double *p = seg->params;
    switch (seg->kind) {
    case RST_Straight: p[0] -= d; return 0;
    case RST_TurnLeft:
    // p[0] is the radius and p[1] the angle in degrees, so the cut length is turned into an angle.
    // With radius 100 and 50 cut off, 0.5 rad or about 28.65 degrees go, and a 90 degree turn
    // keeps about 61.35.
    case RST_TurnRight: p[1] -= d / p[0] * 180 / M_PI; return 0;
    case RST_ClothLeft:
    // A clothoid's parameters change together when it is shortened, so they are worked out again
    // from the old ones and written back to the same array.
    case RST_ClothRight: return segmentClothGetParams(nullptr, nullptr, p[0], p[1], p[2], d, atEnd, p);
    // The cut at the end is not given d. seg->length has already been reduced above, so that step
    // has to stay in front of the switch.
    case RST_PointList: return atEnd ? segmentPointListCutAtEnd(road, seg) : segmentPointListCutAtFront(road, seg, d);
    default: return -1;
    }
}

} // namespace

int roadSegmentCutAtFront(tRoadInst *road, tRoadSegmentPriv *seg, double d)
{
    return cut(road, seg, d, false);
}

int roadSegmentCutAtEnd(tRoadInst *road, tRoadSegmentPriv *seg, double d)
{
    return cut(road, seg, d, true);
}

int roadSegmentIsTerminatator(const tRoadSegmentPriv *seg)
{
    // Null is allowed and gives 0. A true result makes roadAddSegment place later segments in
    // front of this one.
    return seg && seg->kind == RST_Connect && std::fabs(seg->params[5] - 1) <= Eps;
}

int roadSegmentConvertSegment2PointList(tRoadInst *road, tRoadSegmentPriv *seg)
{
    if (seg->kind == RST_PointList) return 0;
    tRoadSupportPoint2DCurvePriv *c = seg->curve;
    // The direction stays along x if the curve has no points to take one from.
    double dir[2] = {1, 0};
    if (c && roadSP2DCount(c) > 0) {
        const tRoadSupportPoint2DPriv *last = roadSP2DPoint(c, roadSP2DCount(c) - 1);
        dir[0] = last->xCoef.b, dir[1] = last->yCoef.b;
        roadNormalize2(dir);
    }
    // The line's Connect flag and the file data depend on the old kind, so both are dealt with
    // before the kind is overwritten. The support points are left as they are and become the
    // points of the list.
    if (seg->kind == RST_Connect) seg->line->flags &= ~unsigned(ROAD_RL_HASCONNECT);
    if (seg->fileParams) deleteFileParams(road, seg->line, seg);
    for (double &p : seg->params) p = 0;
    seg->flags &= ~unsigned(ROAD_SEG_CONVERTED);
    seg->kind = RST_PointList;
    // The list is absolute, since the existing points were not stored against this segment.
    // params[0] and params[1] hold its end direction, and the 5 in params[4] has to match the
    // curve's paramMode below.
    seg->params[2] = 1;
    seg->params[4] = 5;
    seg->params[0] = dir[0], seg->params[1] = dir[1];
    if (c) {
        // Only the path flag is kept from the old curve. The points are marked as prescribed, so
        // that the course already laid is held.
        c->flags = (c->flags & ROAD_SP2D_PATH) | ROAD_SP2D_PRESCRIBED;
        c->smooth = 0;
        c->paramMode = 5;
    }
    roadUpdateSet(road, seg->line->id);
    return 0;
}

int segmentAdjustSupportPoint2DCurve(tRoadInst *road, tRoadSegmentPriv *seg, int n)
{
    tRoadSupportPoint2DCurvePriv *c = seg->curve;
    // Points are taken away from or added at the end, so those in front keep their values. With
    // four points and n = 1 only the first remains; with one point and n = 3 two default points
    // are added.
    if (!c) return -1;
    while (roadSP2DCount(c) > n) roadDeleteSupportPoint2D(road, roadSP2DPoint(c, roadSP2DCount(c) - 1));
    if (roadSP2DCount(c) >= n) return 0;
    const tRoadRefLinePriv *line = seg->line;
    // A new point depends on the same object that setUpFirstPoint and the kinds use: the segment
    // for a relative list, the junction on its line, otherwise nothing. params[2] has to be filled
    // in before this is called.
    int on = -1;
    if (line->kind != ROAD_RL_PATH) {
        if (isRelativePointList(seg))
            on = seg->id;
        else if (tRoadObjEntry *j = segmentJunction(road, seg))
            on = j->Id;
    }
    const tRoadSupportPoint2D def{0, 0, 0, 0, RLR_Node0, ROAD_LATREF_REFLINE, ROAD_UNDEF, ROAD_UNDEF};
    while (roadSP2DCount(c) < n) {
        // On an error the points added so far stay; roadAddSegment then deletes the whole curve in
        // undoAdd.
        const int rc = roadAddSupportPoint2D(road, c->id, &def, -1, on, -1);
        if (rc < 0) return rc;
    }
    return 0;
}

int roadRefLineAddConnectSeg(tRoadInst *road, int lineId)
{
    // All parameters are zero, so the Connect is not terminating and later segments can follow it.
    // If the line has a Connect already and the record is accepted, that one is used and loses its
    // terminating mark; the result is still 0.
    tRoadSegment rec{};
    rec.kind = RST_Connect;
    return roadAddSegment(road, lineId, &rec, -1, -1, -1) >= 0 ? 0 : -1;
}

int roadSegmentCpy(tRoadInst *road, const tRoadSegmentPriv *seg, int dstLineId)
{
    tRoadSegment rec{};
    if (cpySeg2RoadSeg(road, seg, &rec) != 0) return -1;
    // Cleared first, so that a failed copy does not leave the id of an earlier one behind. The new
    // id is entered once the segment exists. If the target line already had a Connect, a copied
    // Connect is mapped to that one.
    roadObjectSetCpyId(road, seg->id, -1);
    const int id = roadAddSegment(road, dstLineId, &rec, -1, -1, -1);
    // The record's file name is released whether or not the segment could be added, so this stands
    // before the test of id.
    RoadFreeSegmentContent(&rec);
    if (id < 0) return -1;
    roadObjectSetCpyId(road, seg->id, id);
    tRoadSegmentPriv *copy = segOf(roadGetObjEntry(road, id));
    // A point list's course lies in its support points and not in the record, so they are copied
    // from curve to curve. For the other kinds the update works the points out again.
    if (seg->kind == RST_PointList && copy && copy->curve && seg->curve)
        roadSupportPoint2DCurveCpy(road, seg->curve, copy->curve);
    return id;
}

int objGroupContainsFile(tRoadInst *road, int groupId, int test)
{
    if (!road) return 0;
    // A negative groupId searches the whole road. test selects what counts: 0 any file, 1 a file
    // of type 1 or 3, 2 a File segment with params[0] equal to 1.
    const tRoadObjEntry *group = groupId >= 0 ? roadGetObjEntry(road, groupId) : nullptr;
    int id = 0;
    // The table moves id on to the entry it returns, and id++ steps past it, so the walk ends when
    // no further entry is found.
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) {
        const tRoadRefLinePriv *line = lineOf(e);
        if (!line || (line->kind != ROAD_RL_LINK && line->kind != ROAD_RL_JUNCTION)) continue;
        // The flag saves a walk over lines without files, and test 0 relies on it alone. It
        // therefore has to be kept right whenever a File segment comes, goes or is converted.
        if (!(line->flags & ROAD_RL_HASFILE)) continue;
        // Membership is read from the line's parent, such as its link, and not from the line.
        if (group && (!e->Parent || !roadObjectIsInObjList(road, group, &e->Parent->Groups))) continue;
        if (test == 0) return 1;
        for (const tRoadSegmentPriv *s = line->firstSeg; s; s = s->next) {
            if (s->kind != RST_File || !s->fileParams) continue;
            const int ft = s->fileParams->fileType;
            if (test == 1 && (ft == 1 || ft == 3)) return 1;
            if (test == 2 && s->params[0] == 1) return 1;
        }
    }
    return 0;
}

int roadSegmentRoadContainsFile(tRoadInst *road, int test)
{
    return objGroupContainsFile(road, -1, test);
}

void deleteFileParams(tRoadInst *road, tRoadRefLinePriv *line, tRoadSegmentPriv *seg)
{
    tRoadSegmentFileDesc *d = seg->fileParams;
    // The pointer is cleared before the data are freed, so the segment holds no stale reference.
    // The segment may still be in the chain as a File at this point, which is why the flag is
    // worked out without it.
    seg->fileParams = nullptr;
    recomputeFileFlag(line, seg);
    if (!d) return;
    // The segment's own OpenCRG surface goes with it.
    if (d->crg && d->crgObjId >= 0 && RoadRefLine_Services.FileSegmentCRGRelease)
        RoadRefLine_Services.FileSegmentCRGRelease(road, d->crgObjId);
    free(d->fileName);
    free(d);
}

// ---- public API ----

int RoadAddSegment(tRoadInst *road, int objId, tRoadSegment *rec, int beforeId)
{
    // Objects of any type pass this check; the type is sorted out below. A link or a custom path
    // stands for its own reference line, so the caller need not know that line's id.
    if (roadCheckObjId(road, "Adding segment", objId, -1) != 0) return -1;
    const tRoadObjEntry *e = roadGetObjEntry(road, objId);
    int lineId = -1;
    if (e->Type == ROAD_OT_REFLINE) {
        lineId = objId;
    } else if (e->Type == ROAD_OT_LINK || e->Type == ROAD_OT_CUSTOMPATH) {
        const tRoadRefLinePriv *line = roadRefLineOfEntry(road, e);
        lineId = line ? line->id : -1;
    }
    if (lineId < 0) {
        roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR, "Adding segment (object %h) - invalid object type",
                objId);
        return -1;
    }
    return roadAddSegment(road, lineId, rec, beforeId, -1, -1);
}

int RoadGetSegment(tRoadInst *road, int id, tRoadSegment *rec)
{
    const int rc = roadCheckObjId(road, "Getting segment", id, ROAD_OT_SEGMENT);
    if (rc != 0) return rc;
    const tRoadSegmentPriv *seg = segOf(roadGetObjEntry(road, id));
    // Kinds that can't be expressed as a record are refused before rec is looked at. A call with a
    // null rec therefore just tells whether the segment can be read.
    if (seg->kind == RST_Polynom || seg->kind < 0 || seg->kind >= RST_nKinds) return ROAD_ERR_PARENT;
    if (!rec) return 0;
    return cpySeg2RoadSeg(road, seg, rec);
}

int RoadSetSegment(tRoadInst *road, int id, tRoadSegment *rec)
{
    const int rc = roadCheckObjId(road, "Setting segment", id, ROAD_OT_SEGMENT);
    if (rc != 0) return rc;
    if (!rec) return ROAD_ERR_FAILED;
    tRoadSegmentPriv *seg = segOf(roadGetObjEntry(road, id));
    char prefix[160];
    if (road->Mode & ROAD_MODE_REFFORM)
        snprintf(prefix, sizeof prefix, "Setting segment <ref=%d> of type '%s' -", id, RoadSegType2Str(rec->kind));
    else
        snprintf(prefix, sizeof prefix, "Setting segment %d of type '%s' -", id, RoadSegType2Str(rec->kind));
    if (rec->kind < 0 || rec->kind >= RST_nKinds) return ROAD_ERR_PARENT;
    // A Connect record set onto the line's own Connect segment is not a second one.
    const bool ownConnect = rec->kind == RST_Connect && seg->kind == RST_Connect;
    // The flag is taken away for the check, which could otherwise count the segment as a second
    // Connect. A refused record leaves the segment as it was, so the flag is put back.
    if (ownConnect) seg->line->flags &= ~unsigned(ROAD_RL_HASCONNECT);
    if (paramsError(road, rec, prefix, seg->line) != 0) {
        if (ownConnect) seg->line->flags |= ROAD_RL_HASCONNECT;
        return ROAD_ERR_PARENT;
    }
    // The copy below overwrites seg->kind, and the clean-up after it still needs the old one.
    const int oldKind = seg->kind;
    // A segment that stops being a File gives up its file data before the new kind is entered. One
    // that stays a File keeps them for the kind's own copy to deal with.
    if (oldKind == RST_File && rec->kind != RST_File) deleteFileParams(road, seg->line, seg);
    const int rcc = cpyRoadSeg2Seg(road, rec, seg, 0);
    if (oldKind == RST_Connect && seg->kind != RST_Connect) seg->line->flags &= ~unsigned(ROAD_RL_HASCONNECT);
    if (seg->kind == RST_File) {
        roadLog(road, 0, ROAD_MSG_DEBUG,
                "Set file seg: \n p[0] = %f (isAbs)\n  p[1] = %f (smoothXY)\n  p[2] = %f (smoothZ)\n  "
                "p[3] = %f (smoothQ)\n  p[4] = %f\n  p[5] = %f (zScale)\n  p[6] = %f\n  p[7] = %f",
                seg->params[0], seg->params[1], seg->params[2], seg->params[3], seg->params[4],
                seg->params[5], seg->params[6], seg->params[7]);
        roadLog(road, 0, ROAD_MSG_DEBUG, "fname %s",
                seg->fileParams && seg->fileParams->fileName ? seg->fileParams->fileName : "");
    }
    // The update is requested even if the copy reported an error, and that error is what the
    // caller gets back.
    roadUpdateSet(road, id);
    return rcc;
}

void RoadDeleteSegment(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "Deleting segment", id, ROAD_OT_SEGMENT) != 0) return;
    tRoadSegmentPriv *seg = segOf(roadGetObjEntry(road, id));
    tRoadRefLinePriv *line = seg->line;
    const char *refused = "Deleting segment - it is not allowed to delete this segment";
    // A Connect on a junction's line that has a second owner can be removed only when it is the
    // line's sole segment.
    if (seg->kind == RST_Connect && line->kind == ROAD_RL_JUNCTION && line->ownerId[1] >= 0 &&
        line->segCount >= 2) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "%s", refused);
        return;
    }
    if (roadRefLineIsDeletableByAPI(road, line)) {
        // The last segment takes its line with it, so no empty line is left. Once
        // RoadDeleteRefLine has run, neither line nor seg may be used.
        if (line->segCount == 1)
            RoadDeleteRefLine(road, line->id);
        else
            roadDeleteSegment(road, id);
        return;
    }
    // A line that may not be deleted must keep at least one segment, and its Connect. With two
    // straights on it, the first delete succeeds and the second ends in the warning.
    if (seg->kind != RST_Connect && line->segCount > 1) {
        roadDeleteSegment(road, id);
        return;
    }
    roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "%s", refused);
}

void RoadFreeSegmentContent(tRoadSegment *rec)
{
    if (!rec) return;
    // Only what the record points to is freed, not the record. With the pointer set to null a
    // second call does nothing.
    free(rec->fileName);
    rec->fileName = nullptr;
}

int RoadGetSegmentObjIds(tRoadInst *road, int id, int **ids)
{
    const int rc = roadCheckObjId(road, "getting segment objIds", id, -1);
    if (rc != 0) return ROAD_ERR_OBJID;
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    const tRoadRefLinePriv *line = nullptr;
    if (e->Type == ROAD_OT_REFLINE)
        line = lineOf(e);
    else if (e->Type == ROAD_OT_LINK)
        line = roadRefLineOfEntry(road, e);
    else
        return roadLog(road, -1, ROAD_MSG_ERROR, "Getting segment object ids - invalid parent type '%d'",
                       e->Type);
    // A line that never had a segment has no slot array and is reported as an error. One whose
    // segments were all deleted still has the array and gives 0 below, with *ids left untouched.
    if (!line || !line->segSlots)
        return roadLog(road, -1, ROAD_MSG_ERROR,
                       "Getting segment object ids - no segments defined on link %h", id);
    const int n = line->segCount;
    // With a null ids only the number is returned.
    if (n == 0 || !ids) return n;
    int *a = static_cast<int *>(roadMemAlloc(n, sizeof(int)));
    if (!a) return ROAD_ERR_MEMORY;
    int k = 0;
    // The ids come in order along the line, which the slots would not give. The test against n
    // keeps the writes inside the array, which belongs to the caller afterwards.
    for (const tRoadSegmentPriv *s = line->firstSeg; s && k < n; s = s->next) a[k++] = s->id;
    *ids = a;
    return k;
}

double RoadGetSegmentLength(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "getting segment length", id, ROAD_OT_SEGMENT) != 0) return -1.0;
    // The value of the last curve update. It is 0 for a segment whose curve could not be laid,
    // while -1 stands for a wrong id.
    return segOf(roadGetObjEntry(road, id))->length;
}

double RoadGetSegmentSOnRef(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "getting segment s on refline", id, ROAD_OT_SEGMENT) != 0) return -1.0;
    return segOf(roadGetObjEntry(road, id))->sStart;
}

int RoadGetPreviousSegment(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "getting previous segment", id, ROAD_OT_SEGMENT) != 0) return -1;
    const tRoadSegmentPriv *s = segOf(roadGetObjEntry(road, id));
    // -1 means either that this is the first segment or that the id was refused; only the log
    // tells them apart. RoadGetSuccessiveSegment does the same at the other end.
    return s->prev ? s->prev->id : -1;
}

int RoadGetSuccessiveSegment(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "getting succesive segment", id, ROAD_OT_SEGMENT) != 0) return -1;
    const tRoadSegmentPriv *s = segOf(roadGetObjEntry(road, id));
    return s->next ? s->next->id : -1;
}

int RoadSegmentGetSupportPoint2DCurve(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "Getting segment two-dimensional support point curve object id", id,
                       ROAD_OT_SEGMENT) != 0)
        return -1;
    const tRoadSegmentPriv *s = segOf(roadGetObjEntry(road, id));
    return s->curve ? s->curve->id : -1;
}

int RoadSegment2Spline2D(tRoadInst *road, int id, tRoadSpline2D **spline)
{
    if (roadCheckObjId(road, "convert segment to spline", id, ROAD_OT_SEGMENT) != 0) return ROAD_ERR_OBJID;
    if (!spline) return -1;
    *spline = nullptr;
    const tRoadSegmentPriv *s = segOf(roadGetObjEntry(road, id));
    const int n = roadSP2DCount(s->curve);
    // A spline needs at least two points; with fewer, *spline stays null and -1 is returned.
    tRoadSpline2D *sp = n >= 2 ? Spline2DNewExt(n, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr) : nullptr;
    if (!sp) return -1;
    for (int i = 0; i < n; i++) {
        const tRoadSupportPoint2DPriv *p = roadSP2DPoint(s->curve, i);
        // Each point becomes a knot at its position s0 along the segment and keeps its
        // coefficients, so the spline follows the curve as last laid. Its parameter starts at the
        // segment and not at the line.
        Spline2DSetCoefficients(sp, i, p->s0, &p->xCoef, &p->yCoef);
    }
    *spline = sp;
    return n;
}

namespace {

// The segment's parameters as an absolute point list ending in the direction its curve ends
// in, with the smoothing it had; the line marked for an update. Returns that smoothing.
double toPointListParams(tRoadInst *road, tRoadRefLinePriv *line, tRoadSegmentPriv *seg)
{
    roadUpdateSet(road, line->id);
    // endDir comes from the last curve update, so the segment has to be laid out when this is
    // called; both callers see to that.
    double dir[2] = {seg->endDir[0], seg->endDir[1]};
    roadNormalize2(dir);
    // A File keeps its smoothing in params[1] and a point list in params[3]. It has to be read
    // before the array is cleared, as params[1] then takes part of the end direction.
    const double smooth = seg->params[1];
    for (double &p : seg->params) p = 0;
    seg->kind = RST_PointList;
    seg->flags &= ~unsigned(ROAD_SEG_CONVERTED);
    seg->params[0] = dir[0], seg->params[1] = dir[1];
    seg->params[2] = 1;
    seg->params[3] = smooth;
    seg->params[4] = 5;
    return smooth;
}

// A File segment of an OpenCRG file as a point list: its curve already runs through the file's
// centre-line points at their u along the file, and keeps doing so (the positions stay
// prescribed). The surface that gave the course goes with the file; the file's heights are the
// surface's, so the link's profiles keep what they have.
int convertCRGFileSegment(tRoadInst *road, tRoadRefLinePriv *line, tRoadSegmentPriv *seg)
{
    // The points and the end direction are needed as laid, so an inactive segment gets one update
    // first. If it is still inactive, the conversion gives up with the segment unchanged.
    if (!roadSegmentIsActive(seg)) roadUpdate(road, 20);
    if (!roadSegmentIsActive(seg) || !seg->curve || roadSP2DCount(seg->curve) < 2) return -1;
    const double smooth = toPointListParams(road, line, seg);
    tRoadSupportPoint2DCurvePriv *c = seg->curve;
    c->smooth = smooth;
    c->paramMode = 5;
    // Last, because it frees the file data and releases the surface made for them. By now nothing
    // in the segment depends on them.
    deleteFileParams(road, line, seg);
    return 0;
}

} // namespace

int RoadConvertFileSegment(tRoadInst *road, int id)
{
    const char *msg = "Converting file segment";
    const int rc = roadCheckObjId(road, msg, id, ROAD_OT_SEGMENT);
    if (rc != 0) return ROAD_ERR_OBJID;
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    tRoadSegmentPriv *seg = segOf(e);
    tRoadRefLinePriv *line = lineOf(e->Parent);
    if (!line)
        return roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR, "%s - invalid parent object", msg);
    if (seg->kind != RST_File)
        return roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR, "%s - given segment is not of type 'File'",
                       msg);
    tRoadSegmentFileDesc *d = seg->fileParams;
    if (!d || !d->fileName || !*d->fileName)
        return roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR, "%s - invalid file name", msg);
    const auto *f = static_cast<const tRoadExtFile *>(d->extFile);
    // One of the two sources must be present: the points read from the file, or an OpenCRG
    // surface, which takes its own way below.
    if (!f && !d->crg)
        return roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR, "%s - unknown external file error",
                       msg);
    if (line->kind != ROAD_RL_LINK) return -1;
    if (d->crg) return convertCRGFileSegment(road, line, seg);
    const int n = f ? f->nPoints : 0;
    // At least two points are needed, as the end directions below are differences between
    // neighbouring points.
    if (n < 2 || !f->points) return -1;
    // The course and the profiles the conversion keeps are those of the computed line.
    if (!roadSegmentIsActive(seg)) roadUpdate(road, 20);
    if (!roadSegmentIsActive(seg)) return -1;

    // The file points' s as the curve through them lays it (its smoothing and end directions).
    const double *P = f->points;
    // P holds x and y in turn, so point i is at P[2 * i] and P[2 * i + 1]. With three points dA is
    // taken from points 0 and 1, and dB is (P[4] - P[2], P[5] - P[3]).
    double dA[2] = {P[2] - P[0], P[3] - P[1]};
    double dB[2] = {P[2 * (n - 1)] - P[2 * (n - 2)], P[2 * (n - 1) + 1] - P[2 * (n - 2) + 1]};
    roadNormalize2(dA);
    roadNormalize2(dB);
    // One s for each file point, in memory freed below. It uses the segment's smoothing and the
    // same mode 5 that the converted list gets, so the profiles and the new course are measured
    // alike.
    double *S = roadGetSParametrizationForXY(n, P, seg->params[1], 5, dA, dB);
    if (!S) return -1;
    tRoadObjEntry *link = line->ownerId[0] >= 0 ? roadGetObjEntry(road, line->ownerId[0]) : nullptr;
    int prc = 0;
    // The profiles are made while the segment is still a File and its data exist. An error stops
    // here, before the segment itself has been changed.
    if (link && RoadRefLine_Services.FileSegmentToProfiles)
        prc = RoadRefLine_Services.FileSegmentToProfiles(road, link, seg, S, n);
    free(S);
    if (prc < 0) return -1;

    // The same points as an absolute point list, ending in the direction the file ended in.
    const double smooth = toPointListParams(road, line, seg);
    if (tRoadSupportPoint2DCurvePriv *c = seg->curve) {
        c->flags = (c->flags & ROAD_SP2D_PATH) | ROAD_SP2D_PRESCRIBED;
        c->smooth = smooth;
        c->paramMode = 5;
    }
    deleteFileParams(road, line, seg);
    return 0;
}

int RoadConvertAllSegFile2SegPointList(tRoadInst *road)
{
    if (!road) return ROAD_ERR_ROAD;
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) {
        const tRoadRefLinePriv *line = lineOf(e);
        if (!line || line->kind != ROAD_RL_LINK) continue;
        for (const tRoadSegmentPriv *s = line->firstSeg; s;) {
            // Taken before the conversion and the update that follows it, so the walk does not
            // depend on what they do to s.
            const tRoadSegmentPriv *next = s->next;
            if (s->kind == RST_File) {
                // A segment that can't be converted stays a File and the others still get their
                // turn; the result is 0 either way. The update after each one lays the line again
                // before the next conversion reads it.
                RoadConvertFileSegment(road, s->id);
                roadUpdate(road, 6);
            }
            s = next;
        }
    }
    return 0;
}

int RoadSegmentObjGroupContainsFile(tRoadInst *road, int groupId, int test)
{
    // The id has to be checked here, because the search below takes a negative one to mean the
    // whole road.
    const int rc = roadCheckObjId(road, "Checking object group for file segments", groupId, ROAD_OT_OBJGROUP);
    if (rc != 0) return rc;
    return objGroupContainsFile(road, groupId, test);
}
