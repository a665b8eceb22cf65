// Conversion of older road files, the junction entries: before version 11 a link could reach
// into its junction up to its entry; now a link ends where the junction begins. Markers near
// the entries are kept on the link, the arms' lengths on the links become 0. Reader's thread,
// once per read.
#include "road/file/RoadFileConvert.h"

#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadMaterial.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadObject.h"
#include "road/core/RoadUpdate.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadSupportPoint1D.h"
#include "road/file/RoadSplit.h"
#include "road/objects/RoadBump.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadSensorObject.h"
#include "road/objects/RoadSensorObject_Internal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr double Eps = 1e-9;
constexpr double Offset = 1e-5; // how far inside the link a marker at an entry is kept [m]

// A marker's start or end at or beyond an entry moves just inside the link, on the object it
// depends on (reference 0); where that cannot be expressed, relative to the link's end.
void keepMarkerOnLink(tRoadInst *road, int id, double sRef, bool atStart, double *s, int *lonRef)
{
    const tRoadMarkerPriv *m = roadMarkerOf(roadGetObjEntry(road, id));
    double on = 0;
    const double target = atStart ? sRef + Offset : sRef - Offset;
    if (m && roadGetSOnDependForSOnRef(road, target, RLR_Node0, m->dependsOnObjId, &on) == 0) {
        *s = on, *lonRef = RLR_Node0;
    } else {
        *s = Offset, *lonRef = atStart ? RLR_LinkNode0 : RLR_LinkNode1;
    }
}

void moveMarkersInside(tRoadInst *road, tRoadRefLinePriv *line, double s0, double s1, bool at0, bool at1)
{
    tRoadObjEntry *le = roadGetObjEntry(road, line->id);
    const tRoadItemList *list = le ? roadRefLineGetItemList(le, ROAD_RL_ITEMS_MARKERS) : nullptr;
    if (!list) return;
    std::vector<int> ids;
    for (int i = 0; i < list->nItems; i++) ids.push_back(list->Item[i]->ObjId);
    for (int id : ids) {
        const tRoadMarkerPriv *m = roadMarkerOf(roadGetObjEntry(road, id));
        if (!m) continue;
        const double a = m->item.s, b = m->item.sEnd;
        const bool aIn0 = at0 && a <= s0 + Eps, bIn0 = at0 && b <= s0 + Eps;
        const bool aIn1 = at1 && a >= s1 - Eps, bIn1 = at1 && b >= s1 - Eps;
        if (!aIn0 && !bIn0 && !aIn1 && !bIn1) continue;
        tRoadMarker rec{};
        if (RoadGetMarker(road, id, &rec) != 0) continue;
        // Every kind's record starts with s; the second position follows where the kind has one.
        double &s = rec.DrvSpeed.s;
        int *lonRef = nullptr;
        double *s2 = nullptr;
        int *lonRef2 = nullptr;
        switch (m->type) {
        case ROAD_OT_MARKER_DRVSPEED:
            lonRef = &rec.DrvSpeed.lonRef, s2 = &rec.DrvSpeed.s2, lonRef2 = &rec.DrvSpeed.lonRef2;
            break;
        case ROAD_OT_MARKER_ENVWIND:
            lonRef = &rec.EnvWind.lonRef, s2 = &rec.EnvWind.s2, lonRef2 = &rec.EnvWind.lonRef2;
            break;
        case ROAD_OT_MARKER_USER:
            lonRef = &rec.User.lonRef, s2 = &rec.User.s2, lonRef2 = &rec.User.lonRef2;
            break;
        case ROAD_OT_MARKER_DRVSTOP: lonRef = &rec.DrvStop.lonRef; break;
        case ROAD_OT_MARKER_DRVPYLON: lonRef = &rec.DrvPylon.lonRef; break;
        case ROAD_OT_MARKER_DRIVMANTRIGGER: lonRef = &rec.DrivManTrigger.lonRef; break;
        default: lonRef = &rec.DrivManCmd.lonRef; break;
        }
        if (aIn0) keepMarkerOnLink(road, id, s0, true, &s, lonRef);
        if (aIn1) keepMarkerOnLink(road, id, s1, false, &s, lonRef);
        if (s2 && bIn0) keepMarkerOnLink(road, id, s0, true, s2, lonRef2);
        if (s2 && bIn1) keepMarkerOnLink(road, id, s1, false, s2, lonRef2);
        if (!s2 || (!bIn0 && !bIn1)) {
            // A point marker's second position follows its first.
            if (s2 && std::fabs(b - a) <= Eps) *s2 = s, *lonRef2 = *lonRef;
        }
        RoadSetMarker(road, id, &rec);
        RoadFreeObjectContent(road, m->type, &rec);
    }
    roadUpdate(road, ROAD_nUpdPhases);
}

// File segments reaching over an entry become point lists: the part beyond is cut away.
int convertFileSegments(tRoadInst *road, tRoadRefLinePriv *line, double s0, double s1)
{
    std::vector<int> ids;
    for (int i = 0; i < line->nSegIdx; i++) {
        const tRoadRefLineSegIdx &x = line->segIdx[i];
        if (x.seg && x.seg->kind == RST_File && (x.sStart <= s0 + Eps || x.sEnd >= s1 - Eps))
            ids.push_back(x.seg->id);
    }
    for (int id : ids) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "File segment %h has been converted to a pointlist segment for compatibility reasons!\n"
                "Any section of the link beyond any junction entry has been removed",
                id);
        if (RoadConvertFileSegment(road, id) != 0) return -1;
        roadUpdate(road, ROAD_nUpdPhases);
    }
    return 0;
}

// ---- the cut at the end of a link ----

// The items on a line, by list (bumps, markers, sensor objects ...).
int itemCount(tRoadInst *road, const tRoadRefLinePriv *line)
{
    tRoadObjEntry *le = roadGetObjEntry(road, line->id);
    int n = 0;
    for (int k = 0; le && k < ROAD_RL_nItemLists; k++)
        if (const tRoadItemList *l = roadRefLineGetItemList(le, k)) n += l->nItems;
    return n;
}

// A junction line with the geometry of the cut-off line: its nodes relative to the junction's
// centre, its segments copied (a File segment, and a point list, become a Connect segment that
// joins the chain to the line's end). Its id, or -1 (nothing left behind).
int junctionLineLike(tRoadInst *road, const tRoadJunctionRec *j, const tRoadRefLinePriv *cut)
{
    tRoadRefLine rec{};
    if (RoadGetRefLine(road, cut->id, &rec) != 0) return -1;
    for (int k = 0; k < 2; k++) rec.start[k] = cut->start[k] - (k ? j->y : j->x), rec.end[k] = cut->end[k] - (k ? j->y : j->x);
    rec.start[2] = cut->start[2], rec.end[2] = cut->end[2];
    rec.startRefId = rec.endRefId = -1;
    rec.startArmOffset = rec.endArmOffset = 0;
    const int id = RoadAddRefLine(road, j->objId, &rec);
    if (id < 0) return -1;
    for (int i = 0; i < cut->nSegIdx; i++) {
        const tRoadSegmentPriv *seg = cut->segIdx[i].seg;
        tRoadSegment sr{};
        if (!seg || RoadGetSegment(road, seg->id, &sr) != 0) {
            RoadDeleteRefLine(road, id);
            return -1;
        }
        if (sr.kind == RST_File || sr.kind == RST_PointList) sr = tRoadSegment{}, sr.kind = RST_Connect;
        if (RoadAddSegment(road, id, &sr, -1) < 0) {
            RoadDeleteRefLine(road, id);
            return -1;
        }
    }
    roadUpdateSet(road, id);
    roadUpdate(road, ROAD_nUpdPhases);
    return id;
}

// The materials of the slots copied from one object to another.
void copyMaterials(tRoadInst *road, int from, int to, int nSlots)
{
    for (int k = 0; k < nSlots; k++) {
        tRoadMaterial m{};
        if (RoadObjectGetMaterial(road, from, k, &m) != 0) continue;
        RoadObjectSetMaterial(road, to, k, &m);
        free(m.name);
    }
}

// Where a roadside or surface object lies, in its kind's record: NULL members the kind has not.
struct tPlace {
    double *s0 = nullptr, *s1 = nullptr, *t = nullptr, *angle = nullptr;
    int *lonRef0 = nullptr, *lonRef1 = nullptr, *latRef = nullptr;
};

// The kinds that move onto the junction line with their places; false for the others.
bool placeOf(int type, tRoadSensorObj &r, tPlace &p)
{
    switch (type) {
    case ROAD_OT_GEOMETRY:
        p = {&r.Geometry.s0, &r.Geometry.s1, &r.Geometry.t, &r.Geometry.heading, &r.Geometry.lonRef0,
             &r.Geometry.lonRef1, &r.Geometry.latRef};
        return true;
    case ROAD_OT_TREESTRIP:
        p = {&r.TreeStrip.s0, &r.TreeStrip.s1, &r.TreeStrip.t, nullptr, &r.TreeStrip.lonRef0,
             &r.TreeStrip.lonRef1, &r.TreeStrip.latRef};
        return true;
    case ROAD_OT_SIGNPLATE:
        p = {&r.SignPlate.s, nullptr, &r.SignPlate.t, &r.SignPlate.heading, &r.SignPlate.lonRef, nullptr,
             &r.SignPlate.latRef};
        return true;
    case ROAD_OT_ROADPAINTING:
        p = {&r.RoadPainting.s, nullptr, &r.RoadPainting.t, &r.RoadPainting.heading, &r.RoadPainting.lonRef,
             nullptr, &r.RoadPainting.latRef};
        return true;
    case ROAD_OT_ROADSURFACE:
        p = {&r.RoadSurface.s0, &r.RoadSurface.s1, &r.RoadSurface.t, &r.RoadSurface.angle,
             &r.RoadSurface.lonRef0, &r.RoadSurface.lonRef1, &r.RoadSurface.latRef};
        return true;
    case ROAD_OT_ROADMARKING:
        p = {&r.RoadMarking.s0, &r.RoadMarking.s1, &r.RoadMarking.t, nullptr, &r.RoadMarking.lonRef[0],
             &r.RoadMarking.lonRef[1], &r.RoadMarking.latRef};
        return true;
    default: return false;
    }
}

// A roadside or surface object of the cut-off line (its item there: the resolved s range),
// added anew at its place on the junction line with the line as its lateral reference, its
// angle less the turn between the lines; 0 or -1 (a kind that does not move, or one placed by a
// lane, which the junction line has not).
int moveSensorObject(tRoadInst *road, const tRoadItem *it, const tRoadRefLinePriv *from, const tRoadRefLinePriv *to)
{
    const int type = RoadGetObjectType(road, it->ObjId);
    tRoadSensorObj rec{};
    tPlace p;
    if (!placeOf(type, rec, p) || RoadGetSensorObject(road, it->ObjId, &rec) != 0) return -1;
    int rc = -1;
    double st0[2] = {it->s, 0}, st1[2] = {it->sEnd, 0}, a0 = 0, a1 = 0;
    if (placeOf(type, rec, p) && *p.latRef == 100) {
        st0[1] = st1[1] = *p.t;
        if (roadRefLineST2RefLineST(road, from, st0, to, &a0) == 0 &&
            (!p.s1 || roadRefLineST2RefLineST(road, from, st1, to, &a1) == 0)) {
            *p.s0 = st0[0], *p.t = st0[1], *p.lonRef0 = RLR_Node0;
            if (p.s1) *p.s1 = st1[0], *p.lonRef1 = RLR_Node0;
            if (p.angle) *p.angle -= a0 * 180 / M_PI; // the turn from the old line to the new
            const int id = roadAddSensorObject(road, to->id, type, &rec, -1);
            if (id >= 0) {
                RoadSetObjectTag(road, id, RoadGetObjectTag(road, it->ObjId));
                copyMaterials(road, it->ObjId, id, 4);
                rc = 0;
            }
        }
    }
    RoadFreeObjectContent(road, type, &rec);
    return rc;
}

// A beam, cone or mesh bump of the cut-off line, added anew at its place on the junction line
// with the line as its lateral reference and its angle less the turn between the lines; 0 or
// -1 (another kind, or one placed by a lane).
int moveBump(tRoadInst *road, const tRoadItem *it, const tRoadRefLinePriv *from, const tRoadRefLinePriv *to)
{
    const int type = RoadGetObjectType(road, it->ObjId);
    if (type != ROAD_OT_BUMP0 && type != ROAD_OT_BUMP0 + 1 && type != ROAD_OT_BUMP0 + 3) return -1;
    tRoadBump rec{};
    if (RoadGetBump(road, it->ObjId, &rec) != 0) return -1;
    double *bs, *bt, *angle;
    int *lonRef, *latRef;
    if (type == ROAD_OT_BUMP0)
        bs = &rec.Beam.s, bt = &rec.Beam.t, angle = &rec.Beam.angle, lonRef = &rec.Beam.lonRef, latRef = &rec.Beam.latRef;
    else if (type == ROAD_OT_BUMP0 + 1)
        bs = &rec.Cone.s, bt = &rec.Cone.t, angle = &rec.Cone.angle, lonRef = &rec.Cone.lonRef, latRef = &rec.Cone.latRef;
    else
        bs = &rec.Mesh.s, bt = &rec.Mesh.t, angle = &rec.Mesh.angle, lonRef = &rec.Mesh.lonRef, latRef = &rec.Mesh.latRef;
    int rc = -1;
    // Its anchor, not the start of what it covers.
    const double anchor = *lonRef == RLR_Node0 ? *bs : *lonRef == RLR_Node1 ? from->length - *bs : it->s;
    double st[2] = {anchor, *bt}, a = 0;
    if (*latRef == 100 && roadRefLineST2RefLineST(road, from, st, to, &a) == 0) {
        *bs = st[0], *bt = st[1], *lonRef = RLR_Node0;
        *angle -= a * 180 / M_PI;
        const int id = roadAddBump(road, to->id, type, &rec, -1);
        if (id >= 0) {
            RoadSetObjectTag(road, id, RoadGetObjectTag(road, it->ObjId));
            copyMaterials(road, it->ObjId, id, 1);
            rc = 0;
        }
    }
    RoadFreeObjectContent(road, type, &rec);
    return rc;
}

// The support-point profiles of one raised profile copied point by point onto another; 0 or -1.
int copyRaisedProfiles(tRoadInst *road, int from, int to)
{
    for (int slot = 0; slot < 3; slot++) {
        const int src = RoadBumpGetSupportPoint1DProfile(road, from, slot);
        if (src < 0) continue;
        tRoadSupportPoint1DProfile pr{};
        RoadGetSupportPoint1DProfile(road, src, &pr);
        const int dst = RoadAddSupportPoint1DProfile(road, to, slot, &pr);
        if (dst < 0) return -1;
        int *ids = nullptr;
        const int n = RoadSupportPoint1DProfileGetPointObjIds(road, src, &ids);
        int rc = 0;
        for (int i = 0; i < n && rc == 0; i++) {
            tRoadSupportPoint1D pt{};
            rc = RoadGetSupportPoint1D(road, ids[i], &pt, nullptr) == 0 && RoadAddSupportPoint1D(road, dst, &pt, -1) >= 0
                     ? 0
                     : -1;
        }
        free(ids);
        if (rc != 0) return -1;
    }
    return 0;
}

// An island through points (a raised profile of its own outline) of the cut-off line, added anew
// on the junction line with the line as its lateral reference: every outline point where it
// stood, its profiles and materials with it. 0, or -1 (another kind or form; nothing left behind).
int moveIsland(tRoadInst *road, const tRoadItem *it, const tRoadRefLinePriv *from, const tRoadRefLinePriv *to)
{
    const tRoadBumpObj *b = roadBumpOf(roadGetObjEntry(road, it->ObjId));
    if (!b || b->type != ROAD_OT_BUMP_RAISEDPROFILE || b->kind != RBT_RaisedProfile) return -1;
    tRoadBump rec{};
    if (RoadGetBump(road, it->ObjId, &rec) != 0) return -1;
    tRoadBumpRaisedProfile &r = rec.RaisedProfile;
    int rc = -1;
    if (r.mode != 0 && r.mode != 3 && r.points && r.nPoints > 0) {
        // Where the outline stood: its anchor and points in s/t of the old line.
        const double a = b->sRef;
        const auto latRefT = [&](double s) {
            double w, dw, t = 0, dt;
            if (b->latRef != ROAD_LATREF_REFLINE && from->kind == ROAD_RL_LINK)
                roadLaneTopologyGetLatRefWT(road, from->ownerId[0], s, b->latRef, &w, &dw, &t, &dt);
            return t;
        };
        std::vector<double> pts(size_t(2 * r.nPoints));
        double anchor[2] = {a, 0}, delta = 0;
        bool ok = roadRefLineST2RefLineST(road, from, anchor, to, &delta) == 0;
        for (int i = 0; ok && i < r.nPoints; i++) {
            const double s = a + r.points[2 * i];
            double st[2] = {s, latRefT(s) + b->t + r.points[2 * i + 1]};
            ok = roadRefLineST2RefLineST(road, from, st, to, nullptr) == 0;
            pts[size_t(2 * i)] = st[0] - anchor[0], pts[size_t(2 * i + 1)] = st[1];
        }
        if (ok) {
            const double length = r.s1 - r.s0;
            r.s0 = anchor[0], r.s1 = anchor[0] + (r.lonRef0 == r.lonRef1 ? length : 0);
            r.lonRef0 = r.lonRef1 = RLR_Node0;
            r.t = 0, r.latRef = ROAD_LATREF_REFLINE;
            double *own = r.points;
            r.points = pts.data();
            const int id = roadAddBump(road, to->id, ROAD_OT_BUMP_RAISEDPROFILE, &rec, -1);
            r.points = own;
            if (id >= 0 && copyRaisedProfiles(road, it->ObjId, id) == 0) {
                copyMaterials(road, it->ObjId, id, 4);
                RoadSetObjectTag(road, id, RoadGetObjectTag(road, it->ObjId));
                rc = 0;
            } else if (id >= 0) {
                RoadDeleteBump(road, id);
            }
        }
    }
    RoadFreeObjectContent(road, ROAD_OT_BUMP_RAISEDPROFILE, &rec);
    return rc;
}

// A mount of the cut-off line added anew on the junction line where it stood, with the line as
// its lateral reference (one placed by no lane border and not by the line turned round, its parts'
// sides exchanged) and its signs and lights hung on it again, those placed by a lane border
// now by the line where they hung. 0, or -1 (not a mount). A part that cannot be hung again is
// named.
int moveMount(tRoadInst *road, const tRoadItem *it, const tRoadRefLinePriv *from, const tRoadRefLinePriv *to,
              const char *prefix)
{
    const tRoadMountPriv *m = RoadGetObjectType(road, it->ObjId) == ROAD_OT_MOUNT ? roadMountOf(road, it->ObjId) : nullptr;
    tRoadSensorObj rec{};
    if (!m || RoadGetSensorObject(road, it->ObjId, &rec) != 0) return -1;
    tRoadSOMount &r = rec.Mount;
    double st[2] = {m->h.st[0], m->h.st[1]}, delta = 0;
    const bool located = roadRefLineST2RefLineST(road, from, st, to, &delta) == 0;
    const bool turned = r.latRef != ROAD_LATREF_REFLINE && !(std::abs(r.latRef) >= 1 && std::abs(r.latRef) <= 32);
    if (located) {
        r.yaw -= delta * 180 / M_PI;
    } else {
        st[0] = it->s, st[1] = 0; // where its s lies on the new line, on the line itself
        r.yaw = 0;
    }
    if (turned) r.yaw += 180;
    r.s = st[0], r.t = st[1], r.lonRef = RLR_Node0, r.latRef = ROAD_LATREF_REFLINE;
    const int id = roadAddSensorObject(road, to->id, ROAD_OT_MOUNT, &rec, -1);
    RoadFreeObjectContent(road, ROAD_OT_MOUNT, &rec);
    if (id < 0) return -1;
    RoadSetObjectTag(road, id, RoadGetObjectTag(road, it->ObjId));
    copyMaterials(road, it->ObjId, id, 4);
    int *parts = nullptr;
    const int n = RoadGetMountPartObjIds(road, it->ObjId, &parts);
    for (int i = 0; i < n; i++) {
        const int type = RoadGetObjectType(road, parts[i]);
        tRoadSensorObj part{};
        if ((type != ROAD_OT_TRFSIGN && type != ROAD_OT_TRFLIGHT) || RoadGetSensorObject(road, parts[i], &part) != 0) {
            roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "%s - failed to handle mount part on mount %h", prefix,
                    it->ObjId);
            continue;
        }
        int &latRef = type == ROAD_OT_TRFSIGN ? part.TrfSign.latRef : part.TrfLight.latRef;
        double &lat = type == ROAD_OT_TRFSIGN ? part.TrfSign.latPos : part.TrfLight.latPos;
        const int orient = (type == ROAD_OT_TRFSIGN ? part.TrfSign.orientation : part.TrfLight.orientation) > 0 ? 1 : -1;
        // A part placed by a lane border: the junction line has none, so it is placed by the
        // line, where it hung (a gantry measures it across, so by the border's t on the old
        // line, along its span turned by the mount's yaw).
        if (latRef != ROAD_LATREF_REFLINE && latRef != 98 && latRef != 99 && std::abs(latRef) <= 32) {
            if (m->kind >= ROAD_MOUNT_GANTRY6 && m->kind <= ROAD_MOUNT_GANTRY9) {
                double t = 0;
                if (roadLaneTopologyGetLatRefWT(road, from->id, m->h.st[0], latRef, nullptr, nullptr, &t, nullptr) == 0) {
                    const int turn = orient * m->side;
                    const double f = m->h.latRef <= 0 ? turn : -turn;
                    const double c = std::fabs(m->yaw) < Eps ? 1 : std::cos(m->yaw);
                    lat += t * f / c;
                }
            }
            latRef = ROAD_LATREF_REFLINE;
        }
        const bool ok = latRef == ROAD_LATREF_REFLINE || latRef == 98 || latRef == 99;
        if (ok && turned && latRef != ROAD_LATREF_REFLINE) latRef = latRef == 98 ? 99 : 98;
        const int got = ok ? roadAddSensorObject(road, id, type, &part, -1) : -1;
        if (got >= 0) {
            RoadSetObjectTag(road, got, RoadGetObjectTag(road, parts[i]));
            copyMaterials(road, parts[i], got, 4);
        } else {
            roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "%s - failed to handle mount part on mount %h", prefix,
                    it->ObjId);
        }
        RoadFreeObjectContent(road, type, &part);
    }
    free(parts);
    return 0;
}

// Cuts the link at its end entry s1: the part beyond goes, what stood on it moves onto a new
// line of the junction. 0, or -1 (a failed split or line).
int removeJunctionEntryAtNode1(tRoadInst *road, int linkId)
{
    tRoadLinkRec *l = roadLinkOf(road, linkId);
    if (!l) return -1;
    const double s1 = l->node[1].s;
    const int juncId = l->node[1].juncId, armId = l->node[1].armId;
    RoadSetMsgTypesToSuppress(road, ROAD_MSG_WARNING);
    const int cutId = roadSplitLink(road, linkId, s1, 0);
    RoadSetMsgTypesToSuppress(road, 0);
    if (cutId < 0) return -1;
    tRoadJunctionArm arm{};
    if (RoadGetJunctionArm(road, armId, &arm) == 0 && std::fabs(arm.lengthOnLink) > Eps) {
        arm.lengthOnLink = 0;
        RoadSetJunctionArm(road, armId, &arm);
    }
    roadUpdateSet(road, juncId);
    roadUpdate(road, ROAD_nUpdPhases);
    tRoadLinkRec *cut = roadLinkOf(road, cutId);
    const tRoadRefLinePriv *cutLine = cut ? roadRefLineGet(road, roadLinkGetRefLineId(cut)) : nullptr;
    const tRoadJunctionRec *j = roadJunctionOf(road, juncId);
    if (!cutLine || !j || itemCount(road, cutLine) == 0) {
        RoadDeleteLink(road, cutId);
        return 0;
    }
    const int lineId = junctionLineLike(road, j, cutLine);
    if (lineId < 0) {
        RoadDeleteLink(road, cutId);
        return -1;
    }
    const tRoadRefLinePriv *line = roadRefLineGet(road, lineId);
    char prefix[64];
    snprintf(prefix, sizeof prefix, "Setting junction entry to 0 at junction arm %d", roadJunctionArmOf(road, armId) ? roadJunctionArmOf(road, armId)->slot : -1);
    tRoadObjEntry *le = roadGetObjEntry(road, cutLine->id);
    std::vector<tRoadItem> items;
    for (int k = 0; le && k < ROAD_RL_nItemLists; k++)
        if (const tRoadItemList *list = roadRefLineGetItemList(le, k))
            for (int i = 0; i < list->nItems; i++) items.push_back(*list->Item[i]);
    for (const tRoadItem &it : items) {
        const int type = RoadGetObjectType(road, it.ObjId);
        if (type >= ROAD_OT_MARKER_DRVSPEED && type <= ROAD_OT_MARKER_USER) continue; // kept inside the link
        if (type == ROAD_OT_GUIDEPOST || type == ROAD_OT_TRFBARRIER || type == ROAD_OT_BRIDGE || type == ROAD_OT_TUNNEL)
            continue; // these go with the cut-off part
        if (type == ROAD_OT_TRFSIGN || type == ROAD_OT_TRFLIGHT) continue; // their mount takes them along
        if (moveSensorObject(road, &it, cutLine, line) == 0 || moveBump(road, &it, cutLine, line) == 0 ||
            moveIsland(road, &it, cutLine, line) == 0 || moveMount(road, &it, cutLine, line, prefix) == 0)
            continue;
        double xyz[3] = {0, 0, 0};
        const double st[2] = {it.s, 0};
        roadRefLineObjectEvalST(road, roadGetObjEntry(road, cutLine->id), st, xyz, nullptr, nullptr);
        roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "%s - failed to handle object of type %s at %v", prefix,
                RoadObjectType2Str(type), xyz);
    }
    RoadDeleteLink(road, cutId);
    return 0;
}

// The link cut at its entries (the start side by turning the link round before and after).
int cutAtEntries(tRoadInst *road, int linkId, bool at0, bool at1)
{
    tRoadLinkRec *l = roadLinkOf(road, linkId);
    if (!l) return -1;
    if (at0 && l->node[0].juncId >= 0) {
        RoadLinkReverse(road, linkId);
        roadUpdate(road, ROAD_nUpdPhases);
        const int rc = removeJunctionEntryAtNode1(road, linkId);
        RoadLinkReverse(road, linkId);
        roadUpdate(road, ROAD_nUpdPhases);
        if (rc != 0) return -1;
    }
    l = roadLinkOf(road, linkId);
    if (at1 && l && l->node[1].juncId >= 0 && removeJunctionEntryAtNode1(road, linkId) != 0) return -1;
    return 0;
}

} // namespace

void roadCompatRemoveJunctionEntries(tRoadInst *road)
{
    // Entries exist only at junctions: a road without any has nothing to cut.
    if (road->JuncSlots.n == 0) return;
    const unsigned keep = road->Mode & unsigned(ROAD_MODE_BULK | ROAD_MODE_EDIT);
    road->Mode &= ~keep;
    if (road->FileVersionMajor <= 9 && road->FileVersionMinor != 99) {
        for (int i = 0; i < road->LinkSlots.Cap; i++)
            if (const tRoadLinkRec *l = road->LinkSlots.Slot[i]) roadUpdateSet(road, roadLinkGetRefLineId(l));
        roadUpdate(road, 2);
    }
    std::vector<int> links;
    for (int i = 0; i < road->LinkSlots.Cap; i++)
        if (const tRoadLinkRec *l = road->LinkSlots.Slot[i]) links.push_back(l->objId);
    for (int id : links) {
        tRoadLinkRec *l = roadLinkOf(road, id);
        tRoadRefLinePriv *line = l ? roadRefLineGet(road, roadLinkGetRefLineId(l)) : nullptr;
        if (!line) continue;
        const double L = line->length, s0 = l->node[0].s, s1 = l->node[1].s;
        const bool at0 = std::fabs(s0) > Eps, at1 = std::fabs(s1 - L) > Eps;
        if (!at0 && !at1) continue;
        int rc = convertFileSegments(road, line, s0, s1);
        moveMarkersInside(road, line, s0, s1, at0, at1);
        if (rc == 0) rc = cutAtEntries(road, id, at0, at1);
        roadUpdateSet(road, line->id);
        if (rc != 0) roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "Failed to remove junction entries at link %h", id);
    }
    // The arms no longer reach into the links.
    for (int i = 0; i < road->JuncSlots.Cap; i++) {
        const tRoadJunctionRec *j = road->JuncSlots.Slot[i];
        if (!j || j->type == RJT_Virtual) continue;
        for (int k = 0; k < j->nArms; k++) {
            const tRoadJunctionArmPriv *a = j->arms ? j->arms[k] : nullptr;
            if (!a || a->linkId < 0 || std::fabs(a->lengthOnLink) <= Eps) continue;
            tRoadJunctionArm rec{};
            if (RoadGetJunctionArm(road, a->objId, &rec) != 0) continue;
            rec.lengthOnLink = 0;
            RoadSetJunctionArm(road, a->objId, &rec);
        }
    }
    roadUpdate(road, ROAD_nUpdPhases);
    road->Mode |= keep;
}
