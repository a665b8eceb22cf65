// Traffic barriers and road markings, what the two line kinds share: their record built from the
// public records and handed back, the update that resolves the run on its reference line (a
// straight range or a point list turned into a polyline or spline), their track lists, reversal,
// deletion and their kind records. One thread per instance; not per cycle.
#include "road/objects/RoadSensorObject_Internal.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadMaterial.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadTools.h"
#include "road/core/RoadUpdate.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSpline.h"
#include "road/network/RoadLaneTopology.h"
#include "road/objects/RoadCTL.h"
#include "road/objects/RoadTrack.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

const char *kindName(int type)
{
    return type == ROAD_OT_TRFBARRIER ? "Traffic barrier" : "Road marking";
}

// Null when the carrier is gone or is not a reference line; callers have to handle both cases.
tRoadRefLinePriv *lineOf(tRoadInst *road, const tRoadSOLinePriv *l)
{
    tRoadObjEntry *c = roadGetObjEntry(road, l->h.carrierId);
    return c && c->Type == ROAD_OT_REFLINE ? static_cast<tRoadRefLinePriv *>(c->Record) : nullptr;
}

bool dependsOnLane(tRoadInst *road, int onId)
{
    const tRoadObjEntry *on = onId >= 0 ? roadGetObjEntry(road, onId) : nullptr;
    return on && on->Type == ROAD_OT_LANE;
}

// On a lane only the side of a lateral reference counts.
int latRefFor(tRoadInst *road, int onId, int latRef)
{
    // On a lane, -3 becomes -1 and 4 becomes 1, while the reference-line value becomes 0. Off a
    // lane the value passes through unchanged.
    if (!dependsOnLane(road, onId) || latRef == 0) return latRef;
    if (latRef == ROAD_LATREF_REFLINE) return 0;
    return latRef < 0 ? -1 : 1;
}

// The run's geometry of the last update: the spline of mode LK_Spline, else the x/y points.
void freeGeometry(tRoadSOLinePriv *l)
{
    // Must run before new geometry is built, since updatePointList overwrites both pointers
    // without freeing them. The given points are not touched.
    Spline2DDelete(&l->spline);
    free(l->xyPoints);
    l->xyPoints = nullptr;
}

// Takes the new points (count and copy) after the checks passed; false without memory.
bool takePoints(tRoadSOLinePriv *l, int n, const double *pts)
{
    // With an unchanged count the arrays are reused. Otherwise the count is cleared together with
    // them, so a failed allocation leaves an empty list rather than a count without points.
    if (n != l->nPoints) {
        free(l->points), free(l->stPoints);
        l->points = l->stPoints = nullptr;
        l->nPoints = 0;
    }
    if (n <= 0) return true;
    if (!l->points) l->points = static_cast<double *>(calloc(2 * size_t(n), sizeof(double)));
    // Only the space is reserved here; updatePointList fills in the resolved s and t at each
    // update.
    if (!l->stPoints) l->stPoints = static_cast<double *>(calloc(2 * size_t(n), sizeof(double)));
    if (!l->points || !l->stPoints) {
        free(l->points), free(l->stPoints);
        l->points = l->stPoints = nullptr;
        return false;
    }
    std::memcpy(l->points, pts, 2 * size_t(n) * sizeof(double));
    l->nPoints = n;
    return true;
}

// Null means no points as well as no memory; callers tell the two apart by the count they passed.
double *copyPoints(int n, const double *pts)
{
    if (n <= 0 || !pts) return nullptr;
    auto *p = static_cast<double *>(malloc(2 * size_t(n) * sizeof(double)));
    if (p) std::memcpy(p, pts, 2 * size_t(n) * sizeof(double));
    return p;
}

void barrierDefaults(int kind, double *w, double *h)
{
    // Starting from the given values means that a kind without defaults keeps what it was given.
    double dw = *w, dh = *h;
    switch (kind) {
    case 1: case 2: dw = 0.155, dh = 0.75; break;
    case 3: dw = 0.155, dh = 1.05; break;
    case 4: case 5: dw = 0.82, dh = 1.07; break;
    case 6: case 7: dw = 0, dh = 5.0; break;
    default: break;
    }
    // The negated test also catches a value that is not a number. Kind 3 with width 0 and height
    // 1.2 ends up 0.155 wide and still 1.2 high, as each size is replaced on its own.
    if (!(*w > 0)) *w = dw;
    if (!(*h > 0)) *h = dh;
}

void storePos(tRoadInst *road, tRoadSOLinePriv *l, double s0, double s1, double t, const int lonRef[2], int latRef)
{
    l->h.sGiven[0] = s0, l->h.sGiven[1] = s1;
    l->h.tGiven = t;
    l->h.lonRef[0] = lonRef[0], l->h.lonRef[1] = lonRef[1];
    // Needs dependsOnId to be set already, which is why roadDefSOLine fills the head before it
    // copies the record.
    l->h.latRef = latRefFor(road, l->h.dependsOnId, latRef);
}

tRoadTrackLine trackLineOf(const tRoadSOLinePriv *l)
{
    // Carries the lateral position as given; the track functions receive it together with its
    // references.
    return tRoadTrackLine{l->h.tGiven, l->h.latRef, l->h.dependsOnId};
}

// The (s, t) points of the list on the reference line and their geometry; 0, -1 (warned), -4.
int updatePointList(tRoadInst *road, tRoadSOLinePriv *l, tRoadRefLinePriv *line, double *tMin, double *tMax,
                    double start[2], double end[2])
{
    const int type = l->h.type;
    const char *name = kindName(type);
    const int id = l->h.objId;
    *tMin = 1e9, *tMax = -1e9;
    // The limits start out crossed, so the first point replaces both of them.
    double sMin = 1e9, sMax = -1e9;
    tRoadObjEntry *rl = roadGetObjEntry(road, line->id);
    // The first longitudinal reference gives the origin, and the s of every point counts from
    // there. With an origin of 20, a point at 5 lies at s = 25.
    const double sBase = roadGetSOnRefLine(road, type, rl, l->h.dependsOnId, l->h.sGiven[0], l->h.lonRef[0], 0, 0);
    if (sBase < 0) return -1;
    const bool lanes = roadLaneTopologyGet(road, line->id, nullptr, nullptr) != nullptr;
    // The lateral position is 0 here so that the track lookup returns only the offset of the
    // reference; tGiven is added separately below.
    const tRoadTrackLine ref{0, l->h.latRef, l->h.dependsOnId};
    for (int i = 0; i < l->nPoints; i++) {
        double s = l->points[2 * i] + sBase;
        // One point outside the line rejects the whole list. The tolerance lets points pass that
        // miss an end only by rounding.
        if (s < -1e-9 || s > line->length + 1e-9)
            return roadLog(road, -2, ROAD_MSG_WARNING, "%s %h ignored - invalid point list definition at s=%g", name,
                           id, l->points[2 * i]),
                   -1;
        // Points on an end are moved just inside it: on a line of length 100, s = 100 becomes
        // 99.9999999. Later lookups at these points then never fall exactly on, or past, an end.
        if (s < 1e-9) s = 1e-7;
        if (s > line->length - 1e-9) s = line->length - 1e-7;
        // Looked up at each point's own s, because the reference may shift sideways along the
        // line.
        const double off = lanes ? roadGetTrackT(road, line, s, &ref, nullptr, nullptr) : 0;
        const double t = l->h.tGiven + l->points[2 * i + 1] + off;
        l->stPoints[2 * i] = s, l->stPoints[2 * i + 1] = t;
        *tMin = std::fmin(*tMin, t), *tMax = std::fmax(*tMax, t);
        sMin = std::fmin(sMin, s), sMax = std::fmax(sMax, s);
    }
    // The points need not be in order of s, so the range is taken from the extremes and not from
    // the first and last point.
    l->h.item.s = sMin, l->h.item.sEnd = sMax;
    if (l->mode == LK_Spline) {
        // The spline runs through (s, t) pairs, not x and y; roadCreateSensorObjTrajectory turns
        // it into a global curve.
        l->spline = Spline2DNew(l->nPoints, l->stPoints, ROAD_SPLINE_NATURAL, 5, nullptr, nullptr, nullptr);
        // A spline that could not be built counts as length 0, so it gets the same warning and
        // return as one that is too short.
        const double len = l->spline ? Spline2DLength(l->spline) : 0;
        if (len < 0.000999999)
            return roadLog(road, -2, ROAD_MSG_WARNING, "%s %h ignored - invalid length (<1mm)", name, id), -1;
        double dir[2];
        // Start and end are the curve's s and t at its two ends; the directions are not used.
        Spline2DCalc(l->spline, 0, start, dir);
        Spline2DCalc(l->spline, len, end, dir);
        return 0;
    }
    l->xyPoints = static_cast<double *>(malloc(2 * size_t(l->nPoints) * sizeof(double)));
    if (!l->xyPoints) return ROAD_ERR_MEMORY;
    for (int i = 0; i < l->nPoints; i++) {
        if (roadRefLineST2XY(road, line, &l->stPoints[2 * i], &l->xyPoints[2 * i], nullptr, 0) != 0) return -1;
        // Distances are measured in x and y, as points that differ in s and t can still nearly
        // coincide on the ground. One pair closer than 1 mm rejects the list.
        if (i > 0 && std::hypot(l->xyPoints[2 * i] - l->xyPoints[2 * i - 2],
                                l->xyPoints[2 * i + 1] - l->xyPoints[2 * i - 1]) < 0.000999999)
            return roadLog(road, -2, ROAD_MSG_WARNING, "%s %h ignored - invalid min. dist between points (<1mm))",
                           name, id),
                   -1;
    }
    // The ends follow the order of the list, so the start may have the larger s.
    start[0] = l->stPoints[0], start[1] = l->stPoints[1];
    end[0] = l->stPoints[2 * l->nPoints - 2], end[1] = l->stPoints[2 * l->nPoints - 1];
    return 0;
}

// Start and end point with direction and height from their s/t on the line.
void placeEnds(tRoadInst *road, tRoadSOLinePriv *l, tRoadRefLinePriv *line, const double st0[2], const double st1[2])
{
    // The arrays pair each end with its position and direction, so both go through the same steps.
    const double *st[2] = {st0, st1};
    double *p[2] = {l->start, l->end};
    double *d[2] = {l->startDir, l->endDir};
    for (int k = 0; k < 2; k++) {
        // If the conversion fails, this end is skipped and the other one is still placed.
        // roadUpdateSOLine has set x and y to 0 beforehand.
        if (roadRefLineST2XY(road, line, st[k], p[k], d[k], 0) != 0) continue;
        double z = 0;
        if (roadRefLineCalcZ(road, line, st[k], &z, nullptr, nullptr) == 0) p[k][2] = z;
    }
    // The start point also serves as the object's position in its head.
    for (int j = 0; j < 3; j++) l->h.xyz[j] = l->start[j];
}

} // namespace

// Accepts both line kinds, since they share one private record; other ids give null.
tRoadSOLinePriv *roadSOLineOf(tRoadInst *road, int id)
{
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && (e->Type == ROAD_OT_TRFBARRIER || e->Type == ROAD_OT_ROADMARKING)
               ? static_cast<tRoadSOLinePriv *>(e->Record)
               : nullptr;
}

// ---- copies ----

int roadCpRoadTrfBarrier2TrfBarrier(tRoadInst *road, tRoadSOLinePriv *b, const tRoadSOTrfBarrier *rec)
{
    // The checks come before the first change, so a refused record leaves the barrier as it was.
    if (rec->nPoints > 0 && !rec->points) return -19;
    // A spline needs at least three points, which also rules out a spline without a list.
    if (rec->mode == LK_Spline && rec->nPoints <= 2) return -19;
    if (rec->mode == LK_PointList) return -19;
    // The geometry belongs to the old definition; the next update builds it again.
    freeGeometry(b);
    storePos(road, b, rec->s0, rec->s1, rec->t, rec->lonRef, rec->latRef);
    double w = rec->width, h = rec->height;
    barrierDefaults(rec->kind, &w, &h);
    b->param[0] = w, b->param[1] = h;
    // A post distance of 0.1 or less, zero and negative values included, is replaced by 3.0, so
    // the stored distance is above 0.1.
    b->param[2] = rec->postDist <= 0.1 ? 3.0 : rec->postDist;
    b->param[3] = 0;
    b->sensorValue = rec->sensorValue;
    b->kind = rec->kind;
    b->postKind = rec->postKind;
    b->mode = rec->mode;
    // The record's two pairs are stored one after the other in a single array; the copy back
    // splits them the same way.
    b->further[0] = rec->further1[0], b->further[1] = rec->further1[1];
    b->further[2] = rec->further2[0], b->further[3] = rec->further2[1];
    b->colour = rec->colour;
    return takePoints(b, rec->nPoints, rec->points) ? 0 : ROAD_ERR_MEMORY;
}

// Hands back the stored values, so defaults applied for width, height and post distance show up in
// the record. The points are a copy, to be released with roadFreeSOLineContent.
int roadCpTrfBarrier2RoadTrfBarrier(tRoadInst *, const tRoadSOLinePriv *b, tRoadSOTrfBarrier *rec)
{
    *rec = tRoadSOTrfBarrier{};
    rec->s0 = b->h.sGiven[0], rec->s1 = b->h.sGiven[1];
    rec->t = b->h.tGiven;
    rec->width = b->param[0], rec->height = b->param[1], rec->postDist = b->param[2];
    rec->sensorValue = b->sensorValue;
    rec->lonRef[0] = b->h.lonRef[0], rec->lonRef[1] = b->h.lonRef[1];
    rec->latRef = b->h.latRef;
    rec->kind = b->kind;
    rec->postKind = b->postKind;
    rec->mode = b->mode;
    rec->further1[0] = b->further[0], rec->further1[1] = b->further[1];
    rec->further2[0] = b->further[2], rec->further2[1] = b->further[3];
    rec->colour = b->colour;
    rec->points = copyPoints(b->nPoints, b->points);
    // The count follows the copy, so after a memory error the record does not claim points it
    // lacks.
    rec->nPoints = rec->points ? b->nPoints : 0;
    return b->nPoints > 0 && !rec->points ? ROAD_ERR_MEMORY : 0;
}

int roadCpRoadRoadMarking2RoadMarking(tRoadInst *road, tRoadSOLinePriv *m, const tRoadSORoadMarking *rec)
{
    if (rec->nPoints > 0 && !rec->points) return -19;
    // The type is refused in every mode, but reported only in editor mode.
    if (rec->lineType < 1 || rec->lineType > 12) {
        if (road->Mode & ROAD_MODE_EDIT)
            roadLog(road, -19, ROAD_MSG_ERROR, "Adding/setting road marking - invalid line type '%d'", rec->lineType);
        return -19;
    }
    if (rec->mode == LK_Spline && rec->nPoints <= 2) return -19;
    // A point list needs at least two points to form a line, one fewer than a spline.
    if (rec->mode == LK_PointList && rec->nPoints <= 1) return -19;
    freeGeometry(m);
    storePos(road, m, rec->s0, rec->s1, rec->t, rec->lonRef, rec->latRef);
    for (int j = 0; j < 4; j++) m->param[j] = rec->param[j];
    // For these line types the last two parameters are overwritten with the first, whatever the
    // record says.
    if (roadSOLineParamsFollowWidth(rec->lineType)) m->param[2] = m->param[3] = rec->param[0];
    m->sensorValue = rec->sensorValue;
    m->kind = rec->lineType;
    m->mode = rec->mode;
    m->further[0] = rec->further[0], m->further[1] = rec->further[1];
    m->colour = rec->colour;
    return takePoints(m, rec->nPoints, rec->points) ? 0 : ROAD_ERR_MEMORY;
}

// Parameters come back as stored, including those overwritten for the line type. As with barriers,
// the caller owns the copied points.
int roadCpRoadMarking2RoadRoadMarking(tRoadInst *, const tRoadSOLinePriv *m, tRoadSORoadMarking *rec)
{
    *rec = tRoadSORoadMarking{};
    rec->s0 = m->h.sGiven[0], rec->s1 = m->h.sGiven[1];
    rec->t = m->h.tGiven;
    for (int j = 0; j < 4; j++) rec->param[j] = m->param[j];
    rec->sensorValue = m->sensorValue;
    rec->lonRef[0] = m->h.lonRef[0], rec->lonRef[1] = m->h.lonRef[1];
    rec->latRef = m->h.latRef;
    rec->lineType = m->kind;
    rec->mode = m->mode;
    rec->further[0] = m->further[0], rec->further[1] = m->further[1];
    rec->colour = m->colour;
    rec->points = copyPoints(m->nPoints, m->points);
    rec->nPoints = rec->points ? m->nPoints : 0;
    return m->nPoints > 0 && !rec->points ? ROAD_ERR_MEMORY : 0;
}

// Frees what the copies above allocated, but not the record itself. Clearing the pointer and the
// count makes a second call harmless.
void roadFreeSOLineContent(int type, void *rec)
{
    if (!rec) return;
    if (type == ROAD_OT_TRFBARRIER) {
        auto *b = static_cast<tRoadSOTrfBarrier *>(rec);
        free(b->points);
        b->points = nullptr, b->nPoints = 0;
    } else if (type == ROAD_OT_ROADMARKING) {
        auto *m = static_cast<tRoadSORoadMarking *>(rec);
        free(m->points);
        m->points = nullptr, m->nPoints = 0;
    }
}

// ---- definition and deletion ----

int roadDefSOLine(tRoadInst *road, tRoadObjEntry *carrier, int dependsOnId, int type, const void *rec, int wantedId)
{
    // Zeroed memory lets the copy free old points and geometry without special treatment of a new
    // record.
    auto *l = static_cast<tRoadSOLinePriv *>(roadMemCalloc(1, sizeof(tRoadSOLinePriv)));
    if (!l) return -1;
    // Has to come before the copy, which reads dependsOnId to adapt the lateral reference.
    roadSOHeadInit(&l->h, type, carrier->Id, dependsOnId);
    const int rc = type == ROAD_OT_TRFBARRIER
                       ? roadCpRoadTrfBarrier2TrfBarrier(road, l, static_cast<const tRoadSOTrfBarrier *>(rec))
                       : roadCpRoadRoadMarking2RoadMarking(road, l, static_cast<const tRoadSORoadMarking *>(rec));
    const int nMat = type == ROAD_OT_TRFBARRIER ? 2 : 1;
    bool ok = rc == 0;
    // A barrier gets two materials and a marking one; the loop stops at the first that cannot be
    // made.
    for (int k = 0; ok && k < nMat; k++) ok = (l->mat[k] = roadAddMaterial()) != nullptr;
    const int id = ok ? roadAddObject(road, carrier->Id, type, l, wantedId) : -1;
    // Covers a refused record, a missing material and a failed registration alike. No entry owns
    // the record at this point, so its parts are freed directly.
    if (id < 0) {
        for (tRoadMaterialPriv *&m : l->mat) roadDeleteMaterial(road, &m);
        free(l->points), free(l->stPoints), free(l);
        return -1;
    }
    // The id must be stored before the next step, because roadDeleteSOLineRec uses it to remove
    // the entry if that step fails.
    l->h.objId = id;
    if (roadSOItemListAdd(road, carrier, &l->h) != 0) {
        roadDeleteSOLineRec(road, l);
        return -1;
    }
    return id;
}

void roadDeleteSOLineRec(tRoadInst *road, tRoadSOLinePriv *l)
{
    if (!l) return;
    // The track list holds pointers to the record's start and end points, so it has to go before
    // the record does.
    if (l->trj) roadDeleteTrajectoryList(road, &l->trj);
    for (tRoadMaterialPriv *&m : l->mat) roadDeleteMaterial(road, &m);
    freeGeometry(l);
    free(l->points), free(l->stPoints);
    roadSOItemListRemove(road, &l->h);
    // The entry goes first: taking it out of the update's lists still reads the record.
    const int id = l->h.objId;
    // The check allows for a record that has no entry in the road.
    if (id >= 0 && roadGetObjEntry(road, id)) roadDeleteObject(road, id);
    free(l);
}

// ---- update ----

int roadUpdateSOLine(tRoadInst *road, tRoadSOLinePriv *l)
{
    tRoadObjEntry *e = roadGetObjEntry(road, l->h.objId);
    tRoadRefLinePriv *line = lineOf(road, l);
    if (!e) return -1;
    const char *name = kindName(l->h.type);
    const int id = l->h.objId;
    // Cleared up front, so that each early return leaves the object invalid.
    roadObjectSetInvalid(e);
    roadUpdateObjectUpdated(road, e);
    for (double *p : {l->start, l->end}) p[0] = p[1] = 0;
    // The old geometry goes even if the run now fails, so an invalid object keeps no shape from an
    // earlier update.
    freeGeometry(l);
    // The update starts from the values as given, not from the last result, and can therefore be
    // repeated whenever the line changes.
    const tRoadPosDef pos{l->h.sGiven[0], l->h.sGiven[1], l->h.tGiven, l->h.lonRef[0], l->h.lonRef[1], l->h.latRef};
    double st0[2] = {0, 0}, st1[2] = {0, 0};
    bool ok = line && roadObjectGetST(road, e, l->h.dependsOnId, &pos, 0, 0, st0, st1) == 0;
    if (ok) roadObjectWarnOutside(road, e, l->h.dependsOnId, l->h.sGiven[0], l->h.lonRef[0], st0[0], nullptr);
    if (!ok)
        roadLog(road, -2, ROAD_MSG_WARNING,
                roadObjReadKeyFormat(road, id, "%s %h ignored - invalid definition").c_str(), name,
                id);
    if (ok && l->nPoints > 0) {
        // With points in offset mode, the given s0 and s1 must still span at least 1 mm, in either
        // direction.
        if (l->mode == LK_Offset && std::fabs(st1[0] - st0[0]) < 0.001) {
            roadLog(road, -2, ROAD_MSG_WARNING,
                    roadObjReadKeyFormat(road, id, "%s %h ignored - invalid length (<1mm)").c_str(),
                    name, id);
            ok = false;
        } else {
            double tMin, tMax;
            ok = updatePointList(road, l, line, &tMin, &tMax, st0, st1) == 0;
            // The end is set onto the start, so that a rejected list still gets a defined
            // position.
            if (!ok) st1[0] = st0[0], st1[1] = st0[1];
        }
    } else if (ok) {
        // A run without points must go forwards: equal ends and a start behind the end are both
        // refused.
        if (st0[0] > st1[0] + 1e-9 || std::fabs(st0[0] - st1[0]) <= 1e-9) {
            roadLog(road, -2, ROAD_MSG_WARNING,
                    roadObjReadKeyFormat(road, id, "%s %h ignored - invalid definition").c_str(),
                    name, id);
            ok = false;
        } else if (l->mode == LK_Offset && st1[0] - st0[0] < 0.001) {
            roadLog(road, -2, ROAD_MSG_WARNING,
                    roadObjReadKeyFormat(road, id, "%s %h ignored - invalid length (<1mm)").c_str(),
                    name, id);
            ok = false;
        } else {
            l->h.item.s = st0[0], l->h.item.sEnd = st1[0];
        }
    }
    // Done for rejected runs too, as long as there is a line, so an invalid object still has a
    // position.
    if (line) placeEnds(road, l, line, st0, st1);
    if (!ok) return -1;
    // Only an accepted run replaces the stored s and t.
    l->h.st[0] = st0[0], l->h.st[1] = st0[1];
    l->tEnds[0] = st0[1], l->tEnds[1] = st1[1];
    roadObjectSetValid(e);
    // A list that already exists is rebuilt even when the mode does not ask for tracks, because it
    // describes the previous run.
    if ((road->Mode & ROAD_MODE_TRACKS) || l->trj) {
        // The tracks use a step of 0.5 and no heights. The object must be marked valid before this
        // call, and loses that mark again if it fails.
        if (roadCreateSensorObjTrajectory(road, id, 0.5, 0) != 0) {
            roadLog(road, -2, ROAD_MSG_WARNING,
                    roadObjReadKeyFormat(road, id, "%s %h ignored - invalid point list definitions")
                        .c_str(),
                    name, id);
            roadObjectSetInvalid(e);
            if (l->trj) roadDeleteTrajectoryList(road, &l->trj);
            return -1;
        }
    }
    return 0;
}

// ---- track list ----

int roadCreateSensorObjTrajectory(tRoadInst *road, int id, double step, int withZ)
{
    // Builds or refills the object's track list from the result of the last update, in one of
    // three ways according to the mode. On most failures the list is dropped, so l->trj is null
    // afterwards.
    tRoadSOLinePriv *l = roadSOLineOf(road, id);
    tRoadRefLinePriv *line = l ? lineOf(road, l) : nullptr;
    if (!l || !line) return -1;
    // An existing list is refilled in place; only a new one gets its chain id set to -1.
    if (!l->trj) {
        l->trj = static_cast<tRoadTrjList *>(roadMemCalloc(1, sizeof(tRoadTrjList)));
        if (!l->trj) return ROAD_ERR_MEMORY;
        l->trj->chainId = -1;
    }
    tRoadTrjList *list = l->trj;
    list->kind = l->h.type == ROAD_OT_TRFBARRIER ? ROAD_TRJ_BARRIER : ROAD_TRJ_MARKING;
    // These point into the object's record and are not copies, so they follow later updates and
    // the list must not outlive the record.
    list->startPoint = l->start;
    list->endPoint = l->end;
    list->ownerId = id;
    list->withZ = withZ;
    // The box starts with just the two end points.
    for (int j = 0; j < 3; j++) {
        list->bbox[j] = std::fmin(l->start[j], l->end[j]);
        list->bbox[3 + j] = std::fmax(l->start[j], l->end[j]);
    }
    const tRoadTrackLine tl = trackLineOf(l);
    const double s0 = l->h.item.s, s1 = l->h.item.sEnd, z0 = l->start[2];
    int rc = -1;
    if (l->mode == LK_Offset) {
        // Where the line has a lane topology the track is built through it, otherwise along the
        // reference line alone.
        const bool lanes = roadLaneTopologyGet(road, line->id, nullptr, nullptr) != nullptr;
        rc = lanes ? createTrjLaneTopology(road, line, id, &tl, s0, s1, z0, step, withZ, list)
                   : createTrjRefLine(road, line, id, &tl, s0, s1, z0, step, withZ, list);
    } else if (l->mode == LK_PointList) {
        // Three values per point: the conversion fills in x and y, and z stays 0 unless heights
        // are wanted.
        auto *xyz = static_cast<double *>(malloc(3 * size_t(l->nPoints) * sizeof(double)));
        if (!xyz) return ROAD_ERR_MEMORY;
        for (int i = 0; i < l->nPoints; i++) {
            double *p = &xyz[3 * i];
            p[2] = 0;
            if (roadRefLineST2XY(road, line, &l->stPoints[2 * i], p, nullptr, 0) != 0) {
                free(xyz);
                return -1;
            }
            if (withZ) roadRefLineCalcZ(road, line, &l->stPoints[2 * i], &p[2], nullptr, nullptr);
        }
        // Gets the address of the object's pointer, since a failure there may free the list; the
        // local pointer must not be used after that.
        rc = createTrjXYZPolyline(l->nPoints, xyz, s0, s1, z0, &l->trj);
        free(xyz);
        if (!l->trj) return rc; // freed with its chain link by the polyline's failure
    } else if (l->mode == LK_Spline && l->spline) {
        tRoadSpline *zs = nullptr;
        // Converts the (s, t) spline into a global curve, with a second spline for the height only
        // when withZ is set.
        tRoadSpline2D *g = roadReflineSpline2GlobalSpline(road, line, l->spline, step, 0, withZ, withZ ? &zs : nullptr);
        if (g) {
            // A spline needs a single track, so tracks left over from an earlier build are emptied
            // and their pieces freed.
            for (int k = 1; k < list->trjCap; k++) {
                free(list->trj[k].pieces);
                list->trj[k] = tRoadTrj{};
            }
            // A list that was never filled has no array yet; one slot is enough here.
            if (list->trjCap < 1) {
                list->trj = static_cast<tRoadTrj *>(roadMemCalloc(1, sizeof(tRoadTrj)));
                list->trjCap = list->trj ? 1 : 0;
            }
            if (list->trj) {
                tRoadTrj &t = list->trj[0];
                t.sStart = s0, t.sEnd = s1, t.zStart = z0, t.dir = 1, t.offset = 0;
                rc = cpSpline2Trj(g, zs, &t, list);
                // Count and length are set from the outcome, so a failed conversion leaves an
                // empty list, which the check below removes.
                list->nTrj = rc == 0 ? 1 : 0;
                list->length = rc == 0 ? t.length : 0;
            }
            Spline2DDelete(&g);
            SplineDelete(&zs);
        }
    }
    // A list without tracks counts as a failure even if the builder reported success. Positive
    // codes are turned into -1, so callers see a negative value.
    if (rc != 0 || !l->trj || l->trj->nTrj == 0) {
        if (l->trj) roadDeleteTrajectoryList(road, &l->trj);
        return rc < 0 ? rc : -1;
    }
    return 0;
}

// ---- reversal ----

void roadReverseSOLine(tRoadInst *road, tRoadSOLinePriv *l)
{
    // Left and right change places when the line turns round, so the offset and the side of its
    // reference change sign. The reference-line value has no side and stays.
    l->h.tGiven = -l->h.tGiven;
    if (l->h.latRef != ROAD_LATREF_REFLINE) l->h.latRef = -l->h.latRef;
    if (l->nPoints > 0) {
        // Only the first reference matters for a list, as its points count from that origin.
        l->h.lonRef[0] = roadReverseLonRef(l->h.lonRef[0]);
        // The loop runs over s and t alike: (5, 1.5) becomes (-5, -1.5). The order of the points
        // stays, so the marking still runs the same way on the ground and its type needs no
        // mirroring.
        for (int i = 0; i < 2 * l->nPoints; i++) l->points[i] = -l->points[i];
    } else {
        // Two equal references are turned over together. Two different ones can stay, because
        // swapping the distances already exchanges the roles of the ends.
        if (l->h.lonRef[0] == l->h.lonRef[1]) l->h.lonRef[0] = l->h.lonRef[1] = roadReverseLonRef(l->h.lonRef[0]);
        // The former end becomes the start: 10 and 30 turn into 30 and 10.
        std::swap(l->h.sGiven[0], l->h.sGiven[1]);
        if (l->h.type == ROAD_OT_ROADMARKING) {
            // Types 7 and 8 change places, as do 9 and 10; the others map to themselves.
            static const int mirror[13] = {0, 1, 2, 3, 4, 5, 6, 8, 7, 10, 9, 11, 12};
            if (l->kind >= 0 && l->kind <= 12) l->kind = mirror[l->kind];
        }
    }
    // The resolved range and the geometry are still the old ones here, so the object is marked for
    // an update.
    roadUpdateSet(road, l->h.objId);
}

// ---- kind records ----

namespace {

int lineUpdate(tRoadInst *road, tRoadObjEntry *e, int)
{
    // A run that cannot be placed stays in the road, invalid, with its warning.
    if (e->Record) roadUpdateSOLine(road, static_cast<tRoadSOLinePriv *>(e->Record));
    return 0;
}
// The latRef readers work on public records, as the cast shows, and give the reference before any
// adaptation to a lane.
int barrierLatRef(int, const void *record, int *latRef)
{
    *latRef = static_cast<const tRoadSOTrfBarrier *>(record)->latRef;
    return 0;
}
int markingLatRef(int, const void *record, int *latRef)
{
    *latRef = static_cast<const tRoadSORoadMarking *>(record)->latRef;
    return 0;
}
// A point list counts from its origin only.
int markingLonRefLimit(const tRoadObjEntry *e)
{
    const auto *m = static_cast<const tRoadSOLinePriv *>(e->Record);
    return m && m->nPoints > 0 ? 1 : 2;
}
void lineFree(tRoadInst *, int type, void *record)
{
    roadFreeSOLineContent(type, record);
}
tRoadMaterialPriv **lineMaterial(tRoadObjEntry *e, int slot)
{
    auto *l = static_cast<tRoadSOLinePriv *>(e->Record);
    const int n = e->Type == ROAD_OT_TRFBARRIER ? 2 : 1;
    // Returns the address of the slot, so that the caller can replace the material. A slot outside
    // the kind's range gives null.
    return l && slot >= 0 && slot < n ? &l->mat[slot] : nullptr;
}
// A marking's material goes along its chain when the chain takes it.
int markingSetMaterial(tRoadInst *road, tRoadObjEntry *e, int slot, const tRoadMaterial *mat)
{
    // Only slot 0 is offered to the chain; if the chain does not take it, the marking's own
    // material is set.
    if (slot == 0 && roadCTLSetRMMaterial(road, e->Id, mat) == 0) return 0;
    tRoadMaterialPriv **m = lineMaterial(e, slot);
    return m ? roadSetMaterial(road, mat, m) : -1;
}

} // namespace

// Fills in what both kinds share and then what differs. RecordSize is the size of the public
// record, not of the private one that both kinds use.
void roadSOLineKindFill(tRoadKind *k, int type)
{
    k->Update = lineUpdate;
    k->FreeContent = lineFree;
    k->Material = lineMaterial;
    if (type == ROAD_OT_TRFBARRIER) {
        k->RecordSize = sizeof(tRoadSOTrfBarrier);
        k->PublicLatRef = barrierLatRef;
    } else {
        k->RecordSize = sizeof(tRoadSORoadMarking);
        k->PublicLatRef = markingLatRef;
        // Only markings get a limit on their longitudinal references and a material setter of
        // their own; for barriers both fields are left as they were.
        k->LonRefLimit = markingLonRefLimit;
        k->SetMaterial = markingSetMaterial;
    }
}
