// Conversion of older road files, the junction entries: before version 11 a link could reach
// into its junction up to its entry; now a link ends where the junction begins. Markers near
// the entries are kept on the link, the arms' lengths on the links become 0. Reader's thread,
// once per read.
#include "road/file/RoadFileConvert.h"

#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadObject.h"
#include "road/core/RoadUpdate.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLink.h"
#include "road/objects/RoadMarker.h"

#include <cmath>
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

// The link cut at its entries, what stood beyond moved onto the junction. The cut needs the
// link split of the network, which this library does not have yet: -1 (the link stays as
// read, reported by the caller).
int cutAtEntries(tRoadInst *, int, bool, bool)
{
    return -1;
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
