// Road links: the link table of the road instance, creating a link with its reference line,
// lane topology and z profiles, its update (sections re-sorted, lateral offset, node t-offsets
// and node positions), deletion and reversal, the evaluation of points on it (x/y/z, normal,
// borders, properties, edges) and the public link API. One thread per instance; the
// evaluations allocate nothing.
#include "road/network/RoadLink.h"

#include "core/num/Vec3.h"
#include "road/core/RoadMaterial.h"
#include "road/core/Road.h"
#include "road/network/RoadConPath.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLateralOffset.h"
#include "road/network/RoadPathNode.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadRoute.h"
#include "road/network/RoadSupportPoint1D.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2D.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"
#include "road/network/RoadNode1D.h"
#include "road/core/RoadList.h"
#include "road/core/RoadTools.h"
#include "road/network/RoadUserPath.h"
#include "road/core/RoadVis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Builds a link with its line, topology and profiles, brings it up to date, answers queries on it
// and takes it apart again. A link is found by object id through roadLinkOf or by index in
// road->LinkSlots, so both are maintained together. roadLinkCalcXY takes the plan position from
// the reference line, roadLinkCalcZ the height from the evaluated profiles, and further queries
// combine these with border offsets from the lane topology. Setters store values and mark objects
// for the next update. Bump, marker and surface work goes through this services table, whose
// entries may be null and are tested before use.
tRoadLinkServices RoadLink_Services = {};

namespace {

const double Eps = 1e-9;
using num::Rad2Deg;

// Accepts a null link and a link without topology, so callers can pass the result of roadLinkOf
// straight in and test just the line.
tRoadRefLinePriv *lineOf(const tRoadLinkRec *link)
{
    return link && link->lt ? link->lt->refLine : nullptr;
}

// Degrees in the range 0 to 360: atan2 gives -90 for the direction (0, -1), which becomes 270.
double heading(double dx, double dy)
{
    double h = std::fmod(std::atan2(dy, dx) * Rad2Deg, 360.0);
    return h < 0 ? h + 360.0 : h;
}

void normalise3(double v[3])
{
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A vector no longer than Eps is scaled by its own tiny length and not by the inverse, so it
    // stays close to zero and no division by zero occurs.
    const double f = n > Eps ? 1.0 / n : n;
    v[0] *= f, v[1] *= f, v[2] *= f;
}

// Unit surface normal from the reference direction and the two slopes.
void surfaceNormal(const double dir[2], double dzds, double dzdt, double n[3])
{
    // Cross product of the tangent along s, (dir, dzds), and the one along t, (-dir[1], dir[0],
    // dzdt). Its z part is 1 because dir has unit length, so the normal points upwards. For dir
    // (1, 0) and a climb of 0.1 it is (-0.1, 0, 1) before scaling.
    n[0] = dir[1] * dzdt - dir[0] * dzds;
    n[1] = -dir[1] * dzds - dir[0] * dzdt;
    n[2] = 1;
    normalise3(n);
}

int checkLink(tRoadInst *road, const char *msg, int id)
{
    return roadCheckObjId(road, msg, id, ROAD_OT_LINK);
}

// The profiles and lateral offset of a link are freed with it; the entries go first.
void deleteProfiles(tRoadInst *road, tRoadLinkRec *link)
{
    // The profile structs are part of the link record, so their contents and table entries are
    // removed but not the structs. Setting objId to -1 keeps a second call from deleting an object
    // twice.
    for (tRoadZProfilePriv &zp : link->zp) {
        roadDeleteZP(road, &zp);
        if (zp.objId >= 0) roadDeleteObject(road, zp.objId);
        zp.objId = -1;
    }
}

// The link's visualisation settings are mirrored: its own, or the road's defaults when they
// differ between left and right.
void reverseVisualization(tRoadInst *road, tRoadLinkRec *link)
{
    if (link->vis) {
        std::swap(link->vis->RoadsideWidth[0], link->vis->RoadsideWidth[1]);
        std::swap(link->vis->RoadsideSlope[0], link->vis->RoadsideSlope[1]);
        return;
    }
    const tRoadVisRec *d = road->Vis;
    // If the road's defaults are the same on both sides, the reversed link looks right with them
    // and needs no settings of its own.
    if (!d || (d->RoadsideWidth[0] == d->RoadsideWidth[1] && d->RoadsideSlope[0] == d->RoadsideSlope[1])) return;
    tRoadVisSettings v{};
    if (RoadGetVisualization(road, -1, &v) != 0) return;
    std::swap(v.RoadsideWidth[0], v.RoadsideWidth[1]);
    std::swap(v.RoadsideSlope[0], v.RoadsideSlope[1]);
    // From here on the link has settings of its own, with left and right exchanged, and no longer
    // follows the road's defaults. The queried copy v is released whether or not the allocation
    // worked.
    link->vis = roadNewVisualization();
    if (link->vis) RoadSetVisualization(road, link->objId, &v);
    RoadFreeVisualization(&v);
}

// Declared ahead because ownLink compares against its address, while its body, at the end, needs
// ownLink and roadUpdateLink.
int linkUpdateHook(tRoadInst *road, tRoadObjEntry *e, int phase);

// The link record of an entry: NULL for another type, or for a link of another kind (a stand-in).
tRoadLinkRec *ownLink(const tRoadObjEntry *e)
{
    // The type alone does not prove that Record is a tRoadLinkRec, since another kind can be
    // registered for links. The registered Update hook tells the two apart, so the cast is made
    // when it is the one defined here.
    return e && e->Type == ROAD_OT_LINK && roadKindGet(ROAD_OT_LINK)->Update == linkUpdateHook
               ? static_cast<tRoadLinkRec *>(e->Record)
               : nullptr;
}

} // namespace

// ---- records ----

tRoadLinkRec *roadLinkOf(tRoadInst *road, int id)
{
    return ownLink(roadGetObjEntry(road, id));
}

// Returns -1 and not 0 without a reference line, so that callers can tell a link without a line
// from a line of length zero.
double roadLinkGetLength(const tRoadLinkRec *link)
{
    const tRoadRefLinePriv *line = lineOf(link);
    return line ? line->length : -1.0;
}

int roadLinkGetObjId(const tRoadLinkRec *link)
{
    return link ? link->objId : -1;
}

int roadLinkGetRefLineId(const tRoadLinkRec *link)
{
    return link && link->lt ? link->lt->refLineId : -1;
}

// Returns 0 if the id names a link of this kind and 1 if not, which is the reverse of a yes/no
// test.
int roadLinkError(tRoadInst *road, int id)
{
    return roadLinkOf(road, id) ? 0 : 1;
}

void roadLinkSetJuncUpdate(tRoadInst *road, tRoadLinkRec *link)
{
    // A node without a junction holds -1. The table is asked as well, because the id may outlast
    // the junction object.
    for (const tRoadLinkNode &n : link->node)
        if (n.juncId >= 0 && roadGetObjEntry(road, n.juncId)) roadUpdateSet(road, n.juncId);
}

// ---- creation and deletion ----

int roadAddLink(tRoadInst *road, const tRoadLink *rec, int refLineId, int id)
{
    // Builds a link in steps and undoes them in reverse order on failure, so that neither the
    // object table nor the slot table keeps a pointer to freed memory. The lane topology starts
    // without sections, and roadUpdateLink returns -71 until there is one.
    if (!road || !rec) return -1;
    auto *link = static_cast<tRoadLinkRec *>(roadMemCalloc(1, sizeof(tRoadLinkRec)));
    auto *lt = link ? static_cast<tRoadLaneTopology *>(roadMemCalloc(1, sizeof(tRoadLaneTopology))) : nullptr;
    // A null lt covers both failed allocations, as the topology is not requested when the link
    // failed; free(nullptr) does nothing.
    if (!lt) {
        free(link);
        return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding link - memory allocation failed"), -1;
    }
    const int got = roadAddObject(road, -1, ROAD_OT_LINK, link, id);
    if (got < 0) {
        free(lt);
        free(link);
        return roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR, "Adding link - creating object failed"), -1;
    }
    link->objId = got;
    link->lt = lt;
    lt->ownerId = got;
    lt->link = link;
    lt->refLineId = -1;
    // Zero would pass the objId >= 0 tests for an existing profile object, so the zeroed memory
    // has to be corrected to -1.
    for (tRoadZProfilePriv &zp : link->zp) zp.objId = -1;
    const int slot = roadSlotsAdd(road->LinkSlots, link);
    if (slot < 0) {
        roadDeleteObject(road, got);
        free(lt);
        free(link);
        return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding link - memory allocation failed"), -1;
    }
    link->linkIdx = slot;
    // The line is built from the link's end points and headings. Both reference ids are set to -1
    // because 0 would count as an id and attach the line to a point.
    tRoadRefLine rl{};
    std::memcpy(rl.start, rec->start, sizeof rl.start);
    std::memcpy(rl.end, rec->end, sizeof rl.end);
    rl.startHeading = rec->startHeading;
    rl.endHeading = rec->endHeading;
    rl.startRefId = rl.endRefId = -1;
    const int lineId = roadAddLinkRefLine(road, got, &rl, refLineId, 0);
    const tRoadObjEntry *le = lineId >= 0 ? roadGetObjEntry(road, lineId) : nullptr;
    // The line could not be made, so the slot and the object are taken back before the two records
    // are freed.
    if (!le) {
        roadSlotsRemove(road->LinkSlots, link);
        roadDeleteObject(road, got);
        free(lt);
        free(link);
        return -1;
    }
    auto *line = static_cast<tRoadRefLinePriv *>(le->Record);
    lt->refLine = line;
    lt->refLineId = lineId;
    link->friction = rec->friction;
    link->speedType = rec->speedType;
    link->rowCtrlId = -1;
    for (int k = 0; k < 2; k++) {
        tRoadLinkNode &n = link->node[k];
        n.juncId = n.armId = -1;
        // pos and dir point into the line's record and are not copies, so the nodes follow when
        // RoadSetLink or an update changes the line. They are valid as long as the line exists. z
        // and s are plain values and have to be refreshed separately.
        n.pos = k == 0 ? line->start : line->end;
        n.dir = k == 0 ? line->startDir : line->endDir;
        n.z = k == 0 ? line->start[2] : line->end[2];
        n.s = k == 0 ? 0 : line->length;
    }
    for (tRoadZProfilePriv &zp : link->zp) {
        // Unset gradients are distinct from gradients of 0. The node lists are set up even if no
        // profile object follows, since queries and deletion go through them regardless.
        zp.startGradient = zp.endGradient = ROAD_UNSET_VALUE;
        roadNode1DListInit(&zp.nodes, -1);
        roadNode1DListInit(&zp.evaluated, -1);
    }
    // The elevation profile takes the z of the two end points as its boundary values. Slope and
    // camber keep 0 from the zeroed memory.
    link->zp[0].startValue = rec->start[2];
    link->zp[0].endValue = rec->end[2];
    // In bulk mode the three profile objects are not created here and their objId stays -1. Index
    // and object type run in parallel: 0 elevation, 1 slope, 2 camber.
    if (!(road->Mode & ROAD_MODE_BULK))
        for (int i = 0; i < 3; i++) roadInitZP(road, &link->zp[i], got, i, ROAD_OT_ELEVATION + i, -1);
    link->bumpCombN = link->markerCombN = 7;
    roadUpdateSetDependenciesAdd(road, got);
    return got;
}

// Releases what the link record owns apart from the topology and the line. Pointers and counts are
// reset afterwards, so the link can be used again or freed. The record itself stays.
void roadLinkFreeOwnParts(tRoadInst *road, tRoadLinkRec *link)
{
    // Memory handed out by another module goes back through its hook. The hook is given the
    // element count, so the count is cleared after the call.
    if (RoadLink_Services.FreeBumpComb)
        RoadLink_Services.FreeBumpComb(link->bumpComb, link->nBumpComb);
    else
        free(link->bumpComb);
    link->nBumpComb = 0;
    if (RoadLink_Services.FreeMarkerComb)
        RoadLink_Services.FreeMarkerComb(link->markerComb, link->nMarkerComb);
    else
        free(link->markerComb);
    link->bumpComb = link->markerComb = nullptr;
    link->nMarkerComb = 0;
    deleteProfiles(road, link);
    roadDeleteVisualization(&link->vis);
    free(link->bboxList);
    free(link->virJunc);
    free(link->crg);
    link->bboxList = nullptr, link->nBBox = link->bboxCap = 0;
    link->virJunc = nullptr, link->nVirJunc = link->virJuncCap = 0;
    link->crg = nullptr, link->nCRG = 0;
    roadDeleteMaterial(road, &link->material);
}

// Takes the link apart from the dependent objects inwards: controller, surfaces and junction parts
// first, then routes and paths, the lane sections, the offset, the line and finally the link's own
// entry. The earlier steps are passed a link whose topology and line still exist. A null link is
// ignored.
void roadDeleteLink(tRoadInst *road, tRoadLinkRec *link)
{
    if (!link) return;
    // Its right-of-way controller goes with it (releasing its stops).
    if (link->rowCtrlId >= 0 && roadGetObjEntry(road, link->rowCtrlId)) RoadDeleteObject(road, link->rowCtrlId);
    // Cleared so that the steps below do not find the id of a controller that is gone.
    link->rowCtrlId = -1;
    if (RoadLink_Services.SurfacesDelete) RoadLink_Services.SurfacesDelete(road, link);
    roadLinkDeleteJunctionParts(road, link);
    roadLinkFreeOwnParts(road, link);
    tRoadLaneTopology *lt = link->lt;
    if (lt) {
        // Routes that start here, then the paths that lie on the link.
        roadRouteDeleteInvalidRoutes(road, link);
        // The entries are untyped pointers whose first int is read as the object id, so that id
        // has to stay the first member of the path records. Null entries are passed over.
        for (int i = 0; i < lt->nConPaths; i++)
            if (lt->conPaths[i]) roadDeleteConPath(road, *static_cast<const int *>(lt->conPaths[i]));
        // Same reading of the id from the first int as for the connection paths above.
        for (int i = 0; i < lt->nUserPaths; i++)
            if (lt->userPaths[i]) roadDeleteUserPath(road, *static_cast<const int *>(lt->userPaths[i]));
        while (lt->last) roadDeleteLaneSection(road, lt->last);
        // These arrays hold pointers and not the objects, so they can go once the paths and
        // sections have been deleted.
        free(lt->slots);
        free(lt->conPaths);
        free(lt->userPaths);
        // The record is deleted directly and not through RoadDeleteLateralOffset, which would mark
        // this link for an update while it is being removed.
        if (lt->latOff) roadDeleteLatOffRec(road, lt->latOff);
        lt->latOff = nullptr;
        if (lt->refLine) roadDeleteRefLine(road, lt->refLine);
        lt->refLine = nullptr;
    }
    roadDeleteObject(road, link->objId);
    // The slot must be emptied before the free, or the next walk over LinkSlots would read a freed
    // link.
    roadSlotsRemove(road->LinkSlots, link, link->linkIdx);
    free(lt);
    free(link);
}

// ---- update ----

int roadUpdateLink(tRoadInst *road, tRoadLinkRec *link)
{
    // Brings the link up to date after its reference line. Without a line or a lane section it
    // logs a debug message and returns -71. The line's length has to be current, because the
    // offset nodes and node positions are derived from it.
    tRoadLaneTopology *lt = link->lt;
    if (!lt || !lt->refLine || !lt->first)
        return roadLog(road, 0, ROAD_MSG_DEBUG, "Link update - no reference line or lane section defined"), -71;
    // A link that is not in its own slot is passed over with result 0, which also keeps a stale
    // index from being used as an array index.
    if (link->linkIdx < 0 || link->linkIdx >= road->LinkSlots.Cap || road->LinkSlots.Slot[link->linkIdx] != link)
        return 0;
    // Sections are put in order first, since the steps below take the topology as it stands.
    roadLaneTopologyResort(road, link->objId);
    const double L = lt->refLine->length;
    // An offset without nodes has nothing to sort or evaluate. Otherwise the nodes are resorted
    // against the length L and then evaluated over 0 to L.
    if (lt->latOff && lt->latOff->nodes.nElem > 0) {
        tRoadNodeList *l = &lt->latOff->nodes;
        roadResortNode1DList(road, roadGetObjEntry(road, lt->refLineId), l, L);
        roadUpdateNode1DList(road, l, RNI_Smooth, 0, 0, 0, ROAD_UNSET_VALUE, 0, L, 0, ROAD_UNSET_VALUE, 0);
        // An empty list without storage after the update means that memory ran out, because the
        // list was seen to hold nodes just before.
        if (l->nElem == 0 && l->Cap == 0 && !l->Elem) return ROAD_ERR_MEMORY;
        if (tRoadObjEntry *oe = roadGetObjEntry(road, lt->latOff->objId)) roadUpdateObjectUpdated(road, oe);
    }
    roadLinkNodeUpdateTOff(road, link);
    // Puts the link nodes at the ends of the line, so a link of 120 m gets s = 0 and s = 120. With
    // the tested mode bit set they keep the positions they have. updateLinkNodeSByLength runs in
    // both cases.
    if (!(road->Mode & 0x20000000)) {
        link->node[0].s = 0;
        link->node[1].s = L;
    }
    updateLinkNodeSByLength(road, link);
    if (tRoadObjEntry *e = roadGetObjEntry(road, link->objId)) roadUpdateObjectUpdated(road, e);
    return 0;
}

// ---- evaluation ----

int roadLinkCalcXY(const tRoadLinkRec *link, double s, double t, double xy[2], double dir[2])
{
    // Steps t metres along the left normal (-d[1], d[0]) of the reference line. For direction (0,
    // 1) and t = 2 the point moves by (-2, 0). The direction returned is that of the reference
    // line and does not depend on t.
    const tRoadRefLinePriv *line = lineOf(link);
    double p[2], d[2];
    if (!line || roadRefLineS2XY(line, s, p, d) != 0) return -1;
    if (xy) xy[0] = p[0] - t * d[1], xy[1] = p[1] + t * d[0];
    if (dir) dir[0] = d[0], dir[1] = d[1];
    return 0;
}

// Converts a slope per metre of reference line into one per metre at offset t. In a left bend with
// kappa = 0.01 the path at t = 20 is shorter, 1 - 0.2 = 0.8, so the factor is 1.25; at t = -25 it
// is 0.8. At or beyond the centre of curvature the factor is 1.
double roadRefScale(double kappa, double t)
{
    const double a = 1 - kappa * t;
    return a > Eps ? 1 / a : 1;
}

// Height is e + sl * t + c * t * t from the elevation, slope and camber at s. With e = 10, sl =
// 0.02, c = 0.001 and t = 5 that gives z = 10.125 and dzdt = 0.03. The evaluated lists are read,
// so the profiles must have been updated.
int roadLinkCalcZ(const tRoadLinkRec *link, double s, double t, double *z, double *dzds, double *dzdt)
{
    if (!link) return -1;
    // Values used for an empty profile: the height of the start node, and no slope or camber.
    double e = link->node[0].z, de = 0, sl = 0, dsl = 0, c = 0, dc = 0;
    const tRoadNodeList &el = link->zp[0].evaluated, &sp = link->zp[1].evaluated, &cp = link->zp[2].evaluated;
    if (el.nElem > 0 && roadCalcNode1DList(&el, s, &e, &de) < 0) return -1;
    if (sp.nElem > 0 && roadCalcNode1DList(&sp, s, &sl, &dsl) < 0) return -1;
    if (cp.nElem > 0 && roadCalcNode1DList(&cp, s, &c, &dc) < 0) return -1;
    if (z) *z = e + sl * t + c * t * t;
    if (dzds) {
        // On the reference line the factor is 1 whatever the curvature, so the curvature is not
        // looked up for t = 0. If the lookup fails, the line is treated as straight and the call
        // still succeeds.
        double kappa = 0;
        if (t != 0 && roadRefLineGetCurvature(nullptr, lineOf(link), s, &kappa) != 0) kappa = 0;
        *dzds = (de + dsl * t + dc * t * t) * roadRefScale(kappa, t);
    }
    if (dzdt) *dzdt = sl + 2 * c * t;
    return 0;
}

// Evaluates plan position and height in one go; outputs passed as null are skipped. Both parts are
// computed before anything is written, so the outputs stay unchanged on failure.
int roadLinkEvalST(const tRoadLinkRec *link, const double st[2], double xyz[3], double dir[2], double normal[3])
{
    double xy[2], d[2], z, dzds, dzdt;
    if (roadLinkCalcXY(link, st[0], st[1], xy, d) != 0 || roadLinkCalcZ(link, st[0], st[1], &z, &dzds, &dzdt) != 0)
        return -1;
    if (xyz) xyz[0] = xy[0], xyz[1] = xy[1], xyz[2] = z;
    if (dir) dir[0] = d[0], dir[1] = d[1];
    if (normal) surfaceNormal(d, dzds, dzdt, normal);
    return 0;
}

int roadLinkCalcXYZ(tRoadInst *road, int linkIdx, double s, double t, double xyz[3], double normal[3])
{
    // linkIdx is a slot index and not an object id. NaN and infinite coordinates are refused
    // before they reach the list searches. An empty slot gives a null link, which the evaluation
    // answers with -1.
    if (!road || !std::isfinite(s) || !std::isfinite(t) || linkIdx < 0 || linkIdx >= road->LinkSlots.Cap) return -1;
    const double st[2] = {s, t};
    return roadLinkEvalST(road->LinkSlots.Slot[linkIdx], st, xyz, nullptr, normal);
}

// Finds s and t for a point and evaluates the link there. On entry st[0] is the starting value for
// the search, so a good guess from a previous call should be left in it; a negative or NaN value
// is replaced by 0.
int roadLinkEvalXY(tRoadInst *road, const tRoadLinkRec *link, const double xy[2], double st[2], double xyz[3],
                   double dir[2], double normal[3], double dz[2])
{
    const tRoadRefLinePriv *line = lineOf(link);
    if (!line) return -1;
    const double s0 = st[0] > 0 ? st[0] : 0;
    if (roadRefLineXY2ST(road, line, xy, st, 0.0, 15, 1e-6, &s0, nullptr, nullptr, nullptr, nullptr) != 0) return -1;
    // Without xyz or dir the call ends with s and t. normal and dz are then not written even if
    // they were passed.
    if (!xyz || !dir) return 0;
    double d[2], z, dzds, dzdt, p[2];
    if (roadLinkCalcXY(link, st[0], st[1], p, d) != 0 || roadLinkCalcZ(link, st[0], st[1], &z, &dzds, &dzdt) != 0)
        return -1;
    xyz[0] = p[0], xyz[1] = p[1], xyz[2] = z;
    dir[0] = d[0], dir[1] = d[1];
    if (normal) surfaceNormal(d, dzds, dzdt, normal);
    if (dz) dz[0] = dzds, dz[1] = dzdt;
    return 0;
}

// Fills the whole property record at (s, t). A null link is caught by the position step, before
// link data is used.
int roadLinkGetProperty(tRoadInst *, const tRoadLinkRec *link, double s, double t, tRoadLinkProperty *out)
{
    double xy[2], d[2], z, dzds, dzdt;
    if (!out || roadLinkCalcXY(link, s, t, xy, d) != 0 || roadLinkCalcZ(link, s, t, &z, &dzds, &dzdt) != 0) return -1;
    out->s = s, out->t = t, out->dzds = dzds, out->dzdt = dzdt;
    out->x = xy[0], out->y = xy[1], out->z = z;
    // The tangent includes the climb and is scaled to length 1, while dir stays the horizontal
    // direction of the reference line.
    out->tangent[0] = d[0], out->tangent[1] = d[1], out->tangent[2] = dzds;
    normalise3(out->tangent);
    out->dir[0] = d[0], out->dir[1] = d[1];
    surfaceNormal(d, dzds, dzdt, out->normal);
    return 0;
}

int roadLinkGetEdgeProperty(tRoadInst *road, const tRoadLinkRec *link, double s, int border, tRoadLinkProperty *out)
{
    double t, dt;
    if (!link || roadLaneTopologyGetBorderT(road, link->objId, s, border, &t, &dt) != 0) return -1;
    if (roadLinkGetProperty(road, link, s, t, out) != 0) return -1;
    // A border that drifts sideways does not run parallel to the reference line, so the direction
    // is turned by atan(dt): dt = 0.1 turns it by about 5.7 degrees to the left. Below Eps the
    // values from roadLinkGetProperty stand.
    if (std::fabs(dt) > Eps) {
        const double a = std::atan2(dt, 1.0), c = std::cos(a), sn = std::sin(a);
        const double d0 = out->dir[0], d1 = out->dir[1];
        double d[2] = {c * d0 - sn * d1, sn * d0 + c * d1};
        const double n = std::hypot(d[0], d[1]);
        if (n > Eps) d[0] /= n, d[1] /= n;
        out->dir[0] = d[0], out->dir[1] = d[1];
        // Rebuilt from the turned direction, since the tangent set by roadLinkGetProperty followed
        // the reference line. The normal is not changed.
        out->tangent[0] = d[0], out->tangent[1] = d[1], out->tangent[2] = out->dzds;
        normalise3(out->tangent);
    }
    return 0;
}

// Position on a border by link id. The direction is that of the reference line, laid flat; callers
// that need the border's own direction get it from roadLinkGetBoundary.
int roadLinkGetBorderXYZ(tRoadInst *road, int linkId, double s, int border, double xyz[3], double dir[3])
{
    const tRoadLinkRec *link = roadLinkOf(road, linkId);
    double t, xy[2], d[2];
    if (!link || roadLaneTopologyGetBorderT(road, linkId, s, border, &t, nullptr) != 0 ||
        roadLinkCalcXY(link, s, t, xy, d) != 0)
        return -1;
    // A profile that cannot be evaluated gives height 0 and not a failure, so the plan position is
    // still returned.
    double z = 0;
    if (roadLinkCalcZ(link, s, t, &z, nullptr, nullptr) != 0) z = 0;
    if (xyz) xyz[0] = xy[0], xyz[1] = xy[1], xyz[2] = z;
    if (dir) dir[0] = d[0], dir[1] = d[1], dir[2] = 0;
    return 0;
}

void roadLinkGetStretch(tRoadInst *road, const tRoadLinkRec *link, double s, tRoadLinkStretch *out)
{
    *out = tRoadLinkStretch{nullptr, -1, nullptr, {-1, -1, -1}, 0};
    // Finds the pieces that hold s: line segment, curve piece, lane piece and profile nodes. If
    // there is no segment or no curve, the defaults stay: null pointers, -1 and not linear.
    const tRoadRefLinePriv *line = lineOf(link);
    const tRoadSegmentPriv *g = line ? roadRefLineGetSeg(line, s) : nullptr;
    if (!g || !g->curve) return;
    out->seg = g;
    // The curve's points are looked up by distance from the start of the segment, not of the line:
    // for a segment starting at 100, s = 130 is searched as 30.
    out->curvePiece = roadListGetId(&g->curve->points, s - g->sStart, -1);
    const tRoadLanePiece *lp = nullptr;
    if (roadLaneTopologyGetLSAndLaneSub(road, link->objId, s, nullptr, nullptr, nullptr, &lp) == 0) out->lanePiece = lp;
    bool constZ = true;
    for (int k = 0; k < 3; k++) {
        const tRoadNodeList &l = link->zp[k].evaluated;
        if (l.nElem == 0) continue;
        const int i = l.Kind == 5 ? roadListGetIdDepr(&l, s, -1, nullptr) : -2;
        // Three cases stay distinguishable: -1 for an empty profile, -2 for a profile in which no
        // node was found, and an index of 0 or more for a usable node. An empty profile counts as
        // constant.
        out->zNode[k] = i < 0 ? -2 : i;
        const tRoadCubicPoly *p = i >= 0 ? &roadNode1DAt(&l, i)->p : nullptr;
        constZ = constZ && p && p->b == 0 && p->c == 0 && p->d == 0;
    }
    // Without a curve piece or lane piece there is nothing to test, and with a changing height the
    // stretch is not linear, so the flag keeps its 0.
    if (out->curvePiece < 0 || !lp || !constZ) return;
    const tRoadSupportPoint2DPriv *c = roadSP2DPoint(g->curve, out->curvePiece);
    // Checks a cubic for being straight (c and d zero), or constant if b has to be zero too. The
    // comparison with 0 is exact, so a tiny coefficient already makes the stretch count as not
    // linear.
    auto flat = [](const tRoadCubicPoly &p, bool constant) {
        return p.c == 0 && p.d == 0 && (!constant || p.b == 0);
    };
    // Linear means that the plan curve is straight and both outer borders run at constant t.
    // Together with the constant height this makes the stretch a flat strip.
    out->linear = flat(c->xCoef, false) && flat(c->yCoef, false) && flat(lp->border[ROAD_BORDER_LEFT_RS], true) &&
                  flat(lp->border[ROAD_BORDER_RIGHT_RS], true);
}

// Point on a border including an edge bump, if there is one. The result tells the two cases apart,
// 3 with a bump and 4 without, so success is a positive number here and not 0.
int roadLinkGetBoundary(tRoadInst *road, int linkId, double s, int border, double *t, double xyz[3], double dir[3])
{
    const tRoadLinkRec *link = roadLinkOf(road, linkId);
    double tb, dt, p[3], d[2];
    if (!link || roadLaneTopologyGetBorderT(road, linkId, s, border, &tb, &dt) != 0) return -1;
    const double st[2] = {s, tb};
    if (roadLinkEvalST(link, st, p, d, nullptr) != 0) return -1;
    // Edge bumps (road-side raised and lateral profiles) widen the boundary by their outer width
    // and raise it by their outer height.
    double w = 0, h = 0;
    const bool edge = RoadLink_Services.EdgeBump && lineOf(link) &&
                      RoadLink_Services.EdgeBump(road, lineOf(link), s, border, &w, &h) == 0;
    // w is added to t with its sign, so a positive width moves the point to the left: t = 4 and w
    // = 0.3 give 4.3. The plan position is moved by the same amount along the left normal, which
    // keeps t and xyz consistent.
    if (edge) p[0] -= w * d[1], p[1] += w * d[0], p[2] += h;
    if (t) *t = edge ? tb + w : tb;
    if (xyz) xyz[0] = p[0], xyz[1] = p[1], xyz[2] = p[2];
    if (dir) {
        // The direction is turned by the border's lateral slope; a slope of the bump width does
        // not enter.
        const double a = std::atan2(dt, 1.0), c = std::cos(a), sn = std::sin(a);
        dir[0] = c * d[0] - sn * d[1], dir[1] = sn * d[0] + c * d[1], dir[2] = 0;
    }
    return edge ? 3 : 4;
}

// Reference line and both road edges at s in plan. The heights are set to 0 and not taken from the
// profiles, and dir is the direction of the reference line.
int roadLinkGetRLAndRoadEdges(tRoadInst *road, int linkId, double s, double rl[3], double left[3], double right[3],
                              double dir[3])
{
    const tRoadLinkRec *link = roadLinkOf(road, linkId);
    double tl, tr, d[2];
    if (!link || roadLaneTopologyGetLRBorderT(road, linkId, s, &tl, nullptr, &tr, nullptr) != 0) return -1;
    double p[2], a[2], b[2];
    if (roadLinkCalcXY(link, s, 0, p, d) != 0 || roadLinkCalcXY(link, s, tl, a, nullptr) != 0 ||
        roadLinkCalcXY(link, s, tr, b, nullptr) != 0)
        return -1;
    if (rl) rl[0] = p[0], rl[1] = p[1], rl[2] = 0;
    if (left) left[0] = a[0], left[1] = a[1], left[2] = 0;
    if (right) right[0] = b[0], right[1] = b[1], right[2] = 0;
    if (dir) dir[0] = d[0], dir[1] = d[1], dir[2] = 0;
    return 0;
}

// The three lines share the direction of the reference line, also where a border widens or
// narrows, so they are parallel to each other.
int roadLinkGetStraightLines(tRoadInst *road, int linkId, double s, tRoadLinkLine *left, tRoadLinkLine *rl,
                             tRoadLinkLine *right)
{
    double p[3], a[3], b[3], d[3];
    if (roadLinkGetRLAndRoadEdges(road, linkId, s, p, a, b, d) != 0) return -1;
    for (int k = 0; k < 3; k++) {
        if (left) left->p[k] = a[k], left->d[k] = d[k];
        if (rl) rl->p[k] = p[k], rl->d[k] = d[k];
        if (right) right->p[k] = b[k], right->d[k] = d[k];
    }
    return 0;
}

// Searches the s at which a border crosses a line through point. On entry st holds the starting
// position. tol is both input and output: it brings the tolerance in and returns the remaining
// signed distance, so it has to be set again before another call. On failure st gets its old
// values back.
int roadLinkGetSTAtLineBorderIntersection(tRoadInst *road, const tRoadLinkRec *link, int border, const double point[2],
                                          double angle, double st[2], double *tol)
{
    const tRoadRefLinePriv *line = lineOf(link);
    if (!line || !st) return -1;
    // A null or zero tolerance means 1e-4.
    const double eps = tol && std::fabs(*tol) > Eps ? *tol : 1e-4;
    const double s0 = st[0], t0 = st[1];
    double t, dt, d[2], at[2];
    if (roadLaneTopologyGetBorderT(road, link->objId, s0, border, &t, &dt) != 0 ||
        roadRefLineS2XY(line, s0, at, d) != 0)
        return -1;
    const double phi = std::fabs(d[0]) > Eps || std::fabs(d[1]) > Eps ? angle + std::atan2(d[1], d[0]) : angle;
    // The angle is measured from the left normal of the reference line: at angle 0 on a line
    // heading along x, dirLine is (0, 1).
    const double dirLine[2] = {-std::sin(phi), std::cos(phi)};
    const double sign = border == ROAD_BORDER_LEFT ? 1.0 : -1.0;
    const double den = std::sin(angle) * dt + std::cos(angle);
    // Estimated distance along the line to the border, with the border taken as straight near s0.
    // If line and border are nearly parallel the estimate is dropped and the search starts from
    // point itself.
    const double dist = std::fabs(den) > Eps ? sign * t / den : 0;
    const double guess[2] = {point[0] + dist * dirLine[0], point[1] + dist * dirLine[1]};
    double cur[2] = {s0, t0};
    // The projection of the guess is just a better starting value, so if it fails the search goes
    // on from the caller's s and t.
    if (roadRefLineXY2ST(road, line, guess, cur, 2 * std::fabs(t), 15, 1e-6, &s0, nullptr, nullptr, nullptr, nullptr) != 0)
        cur[0] = s0, cur[1] = t0;
    // Takes the border point at the current s, measures its signed distance to the line and moves
    // s by that distance. The steps shrink as the border point nears the line; after 31 tries, or
    // when an evaluation fails, the search gives up.
    for (int it = 0; it < 31; it++) {
        double tb, xy[2];
        if (roadLaneTopologyGetBorderT(road, link->objId, cur[0], border, &tb, nullptr) != 0 ||
            roadLinkCalcXY(link, cur[0], tb, xy, nullptr) != 0)
            break;
        double off;
        if (roadGetXYDistToLine(xy, point, dirLine, &off) != 0) break;
        if (std::fabs(off) < eps) {
            st[0] = cur[0], st[1] = tb;
            if (tol) *tol = off;
            return 0;
        }
        cur[0] += off;
    }
    st[0] = s0, st[1] = t0;
    return -1;
}

// Section at a longitudinal reference: 0 the first, 1 the last, 2 the one at link node 0 and 3 the
// one at link node 1. The link nodes need not lie at the ends of the line, so 2 and 3 can differ
// from 0 and 1.
tRoadLaneSectionPriv *roadLinkGetLaneSectionAtLonR(tRoadInst *road, int linkId, int lonRef)
{
    const tRoadLinkRec *link = roadLinkOf(road, linkId);
    const tRoadLaneTopology *lt = link ? link->lt : nullptr;
    if (!lt || !lt->first) return nullptr;
    switch (lonRef) {
    case 0: return lt->first;
    case 1: return lt->last;
    case 2: {
        const double s = link->node[0].s;
        // On a joint between two sections node 0 takes the one that starts there. With sections 0
        // to 50 and 50 to 100, s = 50 gives the second.
        for (tRoadLaneSectionPriv *ls = lt->first; ls; ls = ls->next)
            if (ls->s <= s + Eps && s < ls->s + ls->length - Eps) return ls;
        return nullptr;
    }
    case 3: {
        const double s = link->node[1].s;
        // The mirrored rule for node 1, which takes the section that ends there: s = 50 gives the
        // first of the two sections. Both choices lie on the inside of the link as seen from the
        // node.
        for (tRoadLaneSectionPriv *ls = lt->last; ls; ls = ls->prev)
            if (ls->s < s - Eps && s <= ls->s + ls->length + Eps) return ls;
        return nullptr;
    }
    default: return nullptr;
    }
}

namespace {

// Heading and the values and gradients of the three profiles, as the two queries hand them out.
struct tAngleAndZP {
    double h, z, dz, s, ds, c, dc;
    // Writes just the outputs that were asked for, and returns 0 so that callers can end with it.
    int put(double *hdg, double *z_, double *dz_, double *s_, double *ds_, double *c_, double *dc_) const
    {
        if (hdg) *hdg = h;
        if (z_) *z_ = z;
        if (dz_) *dz_ = dz;
        if (s_) *s_ = s;
        if (ds_) *ds_ = ds;
        if (c_) *c_ = c;
        if (dc_) *dc_ = dc;
        return 0;
    }
};

} // namespace

// Heading and profile values at an end of the link, seen from that node into the link. At node 1
// the heading is therefore turned by 180 degrees, and a climb of 0.03 towards the end is reported
// as -0.03.
int roadLinkGetAngleAndZPAtLinkNode(tRoadInst *road, int linkId, int node, double *hdg, double *z, double *dz,
                                    double *slope, double *dslope, double *camber, double *dcamber)
{
    const tRoadLinkRec *link = roadLinkOf(road, linkId);
    if (!link) return -1;
    // The values already in z, slope and camber serve as fallback for a profile without nodes, so
    // callers have to initialise them. The gradients start as unset and stay so if the node has
    // none.
    double vz = z ? *z : 0, vdz = ROAD_UNSET_VALUE, vs = slope ? *slope : 0, vds = ROAD_UNSET_VALUE;
    double vc = camber ? *camber : 0, vdc = ROAD_UNSET_VALUE;
    const auto nodeOf = [&](int i) {
        const tRoadNodeList &l = link->zp[i].evaluated;
        return l.nElem ? roadNode1DAt(&l, node == 0 ? 0 : l.nElem - 1) : nullptr;
    };
    const double L = roadLinkGetLength(link);
    if (const tRoadNode1DPriv *e = nodeOf(0)) {
        // The elevation value is taken over only if the first or last node really lies at the end
        // of the link. Otherwise the caller's z stands, which RoadLinkGetAngleAndZP uses to pass
        // in its own value.
        if (std::fabs(e->s - (node == 0 ? 0 : L)) <= Eps) vz = e->value;
        if (!roadIsUnset(e->gradient)) vdz = e->gradient;
    }
    if (const tRoadNode1DPriv *e = nodeOf(1)) {
        vs = e->value;
        if (!roadIsUnset(e->gradient)) vds = e->gradient;
    }
    if (const tRoadNode1DPriv *e = nodeOf(2)) {
        vc = e->value;
        if (!roadIsUnset(e->gradient)) vdc = e->gradient;
    }
    const tRoadLinkNode &n = link->node[node == 0 ? 0 : 1];
    double h = n.dir ? heading(n.dir[0], n.dir[1]) : 0;
    if (node != 0) {
        // An unset gradient is a marker and not a number, so its sign must stay as it is, or
        // roadIsUnset might not recognise it.
        if (!roadIsUnset(vdz)) vdz = -vdz;
        vs = -vs;
        if (!roadIsUnset(vds)) vds = -vds;
        if (!roadIsUnset(vdc)) vdc = -vdc;
        h = n.dir ? heading(-n.dir[0], -n.dir[1]) : 0;
    }
    return tAngleAndZP{h, vz, vdz, vs, vds, vc, vdc}.put(hdg, z, dz, slope, dslope, camber, dcamber);
}

// ---- successor rules shared by the link line and the z profiles ----

void roadLinkAddPathSuccessors(tRoadInst *road, const tRoadLinkRec *link, tRoadUpdList *l)
{
    // Enters what has to follow the link: lane paths of its sections, junctions at its nodes and
    // Virtual junctions on it. The ids are checked against the object table first, so a stale id
    // does not get into the list.
    for (const tRoadLaneSectionPriv *ls = link->lt ? link->lt->first : nullptr; ls; ls = ls->next)
        for (int side = 0; side < 2; side++)
            for (int i = 0; i < ls->nLanes[side]; i++)
                if (int p = ls->lanes[side][i]->lanePathId; p >= 0 && roadGetObjEntry(road, p)) roadUpdListInsert(l, p, 8);
    for (const tRoadLinkNode &n : link->node)
        if (n.juncId >= 0 && roadGetObjEntry(road, n.juncId)) roadUpdListInsert(l, n.juncId, 8);
    for (int i = 0; i < link->nVirJunc; i++)
        if (const int j = roadLinkVirJuncId(link, i); j >= 0 && roadGetObjEntry(road, j)) roadUpdListInsert(l, j, 8);
}

void roadLinkAddItemSuccessors(tRoadInst *road, const tRoadLinkRec *link, tRoadUpdList *l)
{
    // Enters the objects placed on the reference line. Those of the first item list get rank 7,
    // the others 15. Null entries and objects that are gone are passed over.
    const tRoadRefLinePriv *line = lineOf(link);
    if (!line || !line->itemLists) return;
    for (int c = 0; c < ROAD_RL_nItemLists; c++) {
        const tRoadItemList &items = line->itemLists[c];
        for (int i = 0; i < items.nItems; i++)
            if (items.Item[i] && roadGetObjEntry(road, items.Item[i]->ObjId))
                roadUpdListInsert(l, items.Item[i]->ObjId, c == 0 ? 7 : 15);
    }
}

// ---- reversing ----

int RoadLinkReverse(tRoadInst *road, int id)
{
    // Turns the link round so that its end becomes its start. Stored positions are mirrored over
    // the length, left and right change places, and the affected objects are marked and updated
    // before the return, so the caller sees the finished result.
    if (checkLink(road, "reverse link", id) != 0) return ROAD_ERR_OBJID;
    tRoadLinkRec *link = roadLinkOf(road, id);
    // Comes first, while the node data and the line still have their old orientation.
    roadLinkReverseJunctionParts(road, link);
    std::swap(link->node[0].juncId, link->node[1].juncId);
    std::swap(link->node[0].armId, link->node[1].armId);
    // The offsets change ends and, because left becomes right, also sign: 0.5 and -0.2 become 0.2
    // and -0.5.
    std::swap(link->node[0].tOff.a, link->node[1].tOff.a);
    link->node[0].tOff.a = -link->node[0].tOff.a;
    link->node[1].tOff.a = -link->node[1].tOff.a;
    link->node[0].s = 0;
    reverseVisualization(road, link);
    tRoadRefLinePriv *line = lineOf(link);
    // The line turns before its markers and bumps, whose hooks are therefore given a line that is
    // already reversed.
    if (line) roadRefLineReverse(road, line);
    if (line && RoadLink_Services.MarkersReverse) RoadLink_Services.MarkersReverse(road, line);
    if (line && RoadLink_Services.BumpsReverse) RoadLink_Services.BumpsReverse(road, line);
    const double L = roadLinkGetLength(link);
    roadLaneTopologyReverseLaneSections(road, id);
    roadUserPathRevertAllOnLink(road, link);
    // Offset nodes are mirrored over the length, as are the profile nodes below, so both use the
    // same L.
    if (link->lt && link->lt->latOff) roadReverseNode1DList(road, &link->lt->latOff->nodes, L);
    for (tRoadZProfilePriv &zp : link->zp) {
        roadReverseZProfile(road, &zp, L);
        if (zp.objId >= 0) roadUpdateSet(road, zp.objId);
    }
    // The roadside objects on the line keep their place in the world.
    if (line && RoadRefLine_Services.ItemsReverse) RoadRefLine_Services.ItemsReverse(road, line);
    // 2D support points of global lines placed relative to this link turn with it.
    int oid = 0;
    // The points belong to other lines and the link has no list of them, so the whole object table
    // is searched. The increment moves past the entry just handled.
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &oid)); oid++) {
        if (e->Type != ROAD_OT_SUPPORTPOINT2D || !e->Record) continue;
        auto *p = static_cast<tRoadSupportPoint2DPriv *>(e->Record);
        if (p->dependsOn != id) continue;
        // Start and end references change places. The table covers values 0 to 3, hence the range
        // test; other references are kept.
        static const int Swapped[4] = {RLR_Node1, RLR_Node0, RLR_LinkNode1, RLR_LinkNode0};
        if (p->lonRef >= 0 && p->lonRef <= 3) p->lonRef = Swapped[p->lonRef];
        // A lateral reference changes sides by changing sign. The reference line itself has no
        // side and is left out.
        if (p->latRef != ROAD_LATREF_REFLINE) p->latRef = -p->latRef;
        p->t = -p->t;
        // Turns the heading by 180 degrees and stays within 0 to 360: 90 becomes 270 and 200
        // becomes 20. The limit lies just below 180 so that 180, even with a rounding error, gives
        // about 0 and not 360.
        if (!roadIsUnset(p->heading)) p->heading = p->heading < 179.999999999 ? p->heading + 180 : p->heading - 180;
        roadUpdateSet(road, e->Id);
    }
    for (const tRoadLaneSectionPriv *ls = link->lt ? link->lt->first : nullptr; ls; ls = ls->next)
        roadUpdateSet(road, ls->objId);
    roadUpdateSet(road, link->lt ? link->lt->refLineId : -1);
    // Runs the updates marked above, so that queries after the return do not mix old and new
    // orientation.
    roadUpdate(road, 20);
    return 0;
}

// ---- public API ----

int RoadAddLink(tRoadInst *road, const tRoadLink *rec)
{
    // The two -1 ask for a new reference line and a new link id, where linkAdd passes in given
    // ones.
    return road ? roadAddLink(road, rec, -1, -1) : -1;
}

int RoadGetLink(tRoadInst *road, int id, tRoadLink *rec)
{
    if (checkLink(road, "getting link", id) != 0) return ROAD_ERR_OBJID;
    const tRoadLinkRec *link = roadLinkOf(road, id);
    const tRoadRefLinePriv *line = lineOf(link);
    // A link of another kind passes the type check but gives a null link and with it a null line.
    // The test has to come before link->friction is read.
    if (!rec || !line) return -1;
    std::memcpy(rec->start, line->start, sizeof rec->start);
    std::memcpy(rec->end, line->end, sizeof rec->end);
    // Headings are rebuilt from the direction vectors, so a value set as -90 is returned as 270.
    rec->startHeading = heading(line->startDir[0], line->startDir[1]);
    rec->endHeading = heading(line->endDir[0], line->endDir[1]);
    rec->friction = link->friction;
    rec->speedType = link->speedType;
    return 0;
}

int RoadSetLink(tRoadInst *road, int id, const tRoadLink *rec)
{
    // Changes the end points, headings, friction and speed type of an existing link. Lane sections
    // and profile nodes are not touched.
    if (checkLink(road, "setting link", id) != 0) return ROAD_ERR_OBJID;
    tRoadLinkRec *link = roadLinkOf(road, id);
    tRoadRefLinePriv *line = lineOf(link);
    if (!rec || !line) return -1;
    std::memcpy(line->start, rec->start, sizeof line->start);
    std::memcpy(line->end, rec->end, sizeof line->end);
    // Input is in degrees, while the line stores unit vectors. The link nodes point to these
    // arrays and see the new directions at once.
    const double h0 = rec->startHeading * M_PI / 180, h1 = rec->endHeading * M_PI / 180;
    line->startDir[0] = std::cos(h0), line->startDir[1] = std::sin(h0);
    line->endDir[0] = std::cos(h1), line->endDir[1] = std::sin(h1);
    link->friction = rec->friction;
    link->speedType = rec->speedType;
    // The z values are kept a second time as boundary values of the elevation profile, as in
    // roadAddLink; without this the profile would keep the old heights.
    link->zp[0].startValue = rec->start[2];
    link->zp[0].endValue = rec->end[2];
    // Marking the line is enough, because linkPredecessors orders the link after its line.
    roadUpdateSet(road, link->lt->refLineId);
    return 0;
}

void RoadDeleteLink(tRoadInst *road, int id)
{
    if (checkLink(road, "deleting link", id) != 0) return;
    roadDeleteLink(road, roadLinkOf(road, id));
}

int RoadGetLinkCount(tRoadInst *road)
{
    return road ? road->LinkSlots.n : -1;
}

// Returns the number of links and an array that the caller has to free. With ids null just the
// number is returned. A road without links gives -1 and not 0.
int RoadGetLinkObjIds(tRoadInst *road, int **ids)
{
    if (ids) *ids = nullptr;
    if (!road || road->LinkSlots.n == 0) return -1;
    int *a = static_cast<int *>(roadMemCalloc(road->LinkSlots.n, sizeof(int)));
    if (!a) return ROAD_ERR_MEMORY;
    int n = 0;
    // Deleted links can leave empty slots, so the loop covers the capacity while the array is
    // sized by the number of links.
    for (int i = 0; i < road->LinkSlots.Cap; i++)
        if (road->LinkSlots.Slot[i]) a[n++] = road->LinkSlots.Slot[i]->objId;
    if (ids)
        *ids = a;
    else
        free(a);
    return n;
}

// The reverse of RoadLinkObjIdGetLinkId: from slot index to object id. An index out of range and
// an empty slot both give -1.
int RoadLinkIdGetLinkObjId(tRoadInst *road, int linkIdx)
{
    if (!road || linkIdx < 0 || linkIdx >= road->LinkSlots.Cap || !road->LinkSlots.Slot[linkIdx]) return -1;
    return road->LinkSlots.Slot[linkIdx]->objId;
}

int RoadLinkObjIdGetLinkId(tRoadInst *road, int id)
{
    // A link of this library's kind passes every object check: the check runs for the others
    // only, for its message.
    if (const tRoadLinkRec *link = roadLinkOf(road, id)) return link->linkIdx;
    checkLink(road, "getting link id", id);
    return ROAD_ERR_OBJID;
}

int RoadGetLinkRefLineObjId(tRoadInst *road, int id)
{
    if (checkLink(road, "getting link reference line objId", id) != 0) return -1;
    return roadLinkGetRefLineId(roadLinkOf(road, id));
}

int RoadLinkIdGetRefLineObjId(tRoadInst *road, int linkIdx)
{
    const int id = RoadLinkIdGetLinkObjId(road, linkIdx);
    return id < 0 ? -1 : roadLinkGetRefLineId(roadLinkOf(road, id));
}

int RoadGetLinkInfo(tRoadInst *road, int id, tRoadLinkInfo *info)
{
    const tRoadLinkRec *link = roadLinkOf(road, id);
    if (!road || !link || !info) return -12;
    // LinkId receives the object id that was passed in, not the slot index that other calls name
    // link id.
    info->LinkId = id;
    for (int k = 0; k < 2; k++) info->JuncId[k] = link->node[k].juncId, info->ArmId[k] = link->node[k].armId;
    info->SpeedType = link->speedType;
    info->Length = roadLinkGetLength(link);
    return 0;
}

int RoadGetLinkNode(tRoadInst *road, int id, const double xy[2], int *node, double *distance)
{
    if (checkLink(road, "getting link node", id) != 0) return ROAD_ERR_OBJID;
    return RoadLaneTopologyGetNode(road, id, xy, node, distance);
}

double RoadGetLinkLength(tRoadInst *road, int id)
{
    if (checkLink(road, "getting link length", id) != 0) return -1;
    return roadLinkGetLength(roadLinkOf(road, id));
}

double RoadGetLinkHeading(tRoadInst *road, int id, double s)
{
    if (checkLink(road, "getting link heading", id) != 0) return -1;
    return RoadLaneTopologyGetHeading(road, id, s);
}

double RoadGetLinkWidth(tRoadInst *road, int id, double s, int side)
{
    if (checkLink(road, "getting link width", id) != 0) return -1;
    return RoadLaneTopologyGetWidth(road, id, s, side);
}

double RoadGetLinkRoadsideWidth(tRoadInst *road, int id, double s, int side)
{
    if (checkLink(road, "getting link margin width", id) != 0) return -1;
    return RoadLaneTopologyGetRoadsideWidth(road, id, s, side);
}

int RoadGetLinkT(tRoadInst *road, int id, double s, int border, int mode, double *t)
{
    if (checkLink(road, "RoadLinkGetT ", id) != 0) return -1;
    return RoadLaneTopologyGetT(road, id, s, border, mode, t);
}

int RoadGetLinkBorderT(tRoadInst *road, int id, double s, int border, double *t)
{
    if (checkLink(road, "getting border t of link", id) != 0) return -1;
    return RoadLaneTopologyGetBorderT(road, id, s, border, t);
}

int RoadLinkGetLaneBorders(tRoadInst *road, int id, double s, double **borders)
{
    if (!road) return -1;
    if (checkLink(road, "getting lane borders", id) != 0) return ROAD_ERR_OBJID;
    return RoadLaneTopologyGetLaneBorders(road, id, s, borders);
}

int RoadGetLinkST(tRoadInst *road, int id, double margin, const double xy[2], double st[2])
{
    if (checkLink(road, "Getting link st", id) != 0) return ROAD_ERR_OBJID;
    return RoadLaneTopologyGetST(road, id, margin, xy, st);
}

int RoadGetLinkSTExt(tRoadInst *road, int id, double margin, double snap, double xy[2], double st[2], double *s,
                     int *lonRef)
{
    if (checkLink(road, "Getting link st", id) != 0) return ROAD_ERR_OBJID;
    return RoadLaneTopologyGetSTExt(road, id, margin, snap, xy, st, s, lonRef);
}

int RoadGetLinkLSObjId(tRoadInst *road, int id, double s)
{
    if (checkLink(road, "getting link ls objid", id) != 0) return -1;
    const tRoadLaneTopology *lt = roadLinkOf(road, id)->lt;
    if (!lt || !lt->first) return -1;
    return std::fabs(s) <= Eps || lt->first == lt->last ? lt->first->objId : -1;
}

namespace {

// Index 0 is elevation, 1 slope and 2 camber. The result is also -1 for a link added in bulk mode
// whose profile objects were not created.
int profileObjId(tRoadInst *road, int id, const char *msg, int i)
{
    if (checkLink(road, msg, id) != 0) return -1;
    return roadLinkOf(road, id)->zp[i].objId;
}

} // namespace

int RoadGetLinkElevationObjId(tRoadInst *road, int id)
{
    return profileObjId(road, id, "getting link elevation objId", 0);
}

int RoadGetLinkSlopeObjId(tRoadInst *road, int id)
{
    return profileObjId(road, id, "getting link slope objId", 1);
}

int RoadGetLinkCamberObjId(tRoadInst *road, int id)
{
    return profileObjId(road, id, "getting link camber objId", 2);
}

// Heading and profile values at s. Within Eps of either end the values come from the link node, so
// at s = L they look back along the link: on a straight link with heading 90 the result is 90 at
// mid length and 270 at the end.
int RoadLinkGetAngleAndZP(tRoadInst *road, int id, double s, double *hdg, double *z, double *dz, double *slope,
                          double *dslope, double *camber, double *dcamber)
{
    if (checkLink(road, "Getting angle and zprofile of link", id) != 0) return ROAD_ERR_OBJID;
    const tRoadLinkRec *link = roadLinkOf(road, id);
    const double L = roadLinkGetLength(link);
    tAngleAndZP v{0, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
    if (std::fabs(s) <= Eps || std::fabs(s - L) <= Eps) {
        const int node = std::fabs(s) <= Eps ? 0 : 1;
        const tRoadNodeList &el = link->zp[0].evaluated;
        // Fallback height for an elevation node that does not lie at the end of the link: its
        // constant term is passed in and is replaced if the node does lie there.
        if (el.nElem) v.z = roadNode1DAt(&el, node == 0 ? 0 : el.nElem - 1)->p.a;
        roadLinkGetAngleAndZPAtLinkNode(road, id, node, &v.h, &v.z, &v.dz, &v.s, &v.ds, &v.c, &v.dc);
    } else {
        // Between the ends the three profiles are evaluated along increasing s; if one fails,
        // nothing is written to the outputs.
        if (roadLinkCalcZProfile(link, s, ROAD_OT_ELEVATION, &v.z, &v.dz) < 0 ||
            roadLinkCalcZProfile(link, s, ROAD_OT_SLOPE, &v.s, &v.ds) < 0 ||
            roadLinkCalcZProfile(link, s, ROAD_OT_CAMBER, &v.c, &v.dc) < 0)
            return roadLog(road, -12, ROAD_MSG_ERROR, "Getting angle and zprofile of link %h at s=%g failed", id, s);
        v.h = RoadLaneTopologyGetHeading(road, id, s);
    }
    return v.put(hdg, z, dz, slope, dslope, camber, dcamber);
}

// ---- kinds ----

namespace {

// Short name used by the hooks below. It gives null for links of another kind, which each hook has
// to answer with its own default.
tRoadLinkRec *rec(const tRoadObjEntry *e)
{
    return ownLink(e);
}

int linkAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    return roadAddLink(road, static_cast<const tRoadLink *>(a->Record), a->RelatedId, a->Id);
}
int linkGet(tRoadInst *road, int id, void *record, void *)
{
    return RoadGetLink(road, id, static_cast<tRoadLink *>(record));
}
int linkSet(tRoadInst *road, int id, void *record, int)
{
    return RoadSetLink(road, id, static_cast<const tRoadLink *>(record));
}
int linkDelete(tRoadInst *road, int id)
{
    RoadDeleteLink(road, id);
    return 0;
}
void linkDeleteAll(tRoadInst *road)
{
    // Walks the slots, which hold their places while links are removed, and deletes the links that
    // are left.
    for (int i = 0; i < road->LinkSlots.Cap; i++)
        if (road->LinkSlots.Slot[i]) roadDeleteLink(road, road->LinkSlots.Slot[i]);
}
int linkInternalId(tRoadInst *, const tRoadObjEntry *e)
{
    return rec(e) ? rec(e)->linkIdx : -1;
}
int linkInfo(tRoadInst *road, const tRoadObjEntry *e, void *info)
{
    return RoadGetLinkInfo(road, e->Id, static_cast<tRoadLinkInfo *>(info));
}
int linkCtrlRoW(tRoadInst *, const tRoadObjEntry *e)
{
    return rec(e) ? rec(e)->rowCtrlId : -1;
}
int linkGetFlags(tRoadInst *, const tRoadObjEntry *e, unsigned *flags)
{
    if (!rec(e)) return -1;
    *flags = rec(e)->flags;
    return 0;
}
int linkSetFlags(tRoadInst *, tRoadObjEntry *e, int on, unsigned mask)
{
    tRoadLinkRec *link = rec(e);
    if (!link) return -1;
    // Changes the bits in mask and keeps the others: flags 6 with mask 2 switched off become 4.
    link->flags = on ? link->flags | mask : link->flags & ~mask;
    return 0;
}
int linkGetSpeedType(const tRoadObjEntry *e)
{
    return rec(e) ? rec(e)->speedType : ROAD_SPEED_UNDEFINED;
}
int linkSetSpeedType(tRoadObjEntry *e, int speedType)
{
    if (!rec(e)) return -1;
    rec(e)->speedType = speedType;
    return 0;
}
tRoadVisRec **linkVis(tRoadObjEntry *e)
{
    // Hands out the address of the pointer, so the caller can create settings for a link that has
    // none yet.
    return rec(e) ? &rec(e)->vis : nullptr;
}
tRoadObjEntry *linkRefLine(tRoadInst *road, const tRoadObjEntry *e)
{
    return roadGetObjEntry(road, roadLinkGetRefLineId(rec(e)));
}
// The link runs from 0 to its length in the direction of the line, hence d = 1. The positions of
// the link nodes are reported separately, as they can lie inside that range.
int linkLonRange(tRoadInst *, const tRoadObjEntry *e, tRoadLonRange *r)
{
    const tRoadLinkRec *link = rec(e);
    if (!link || !lineOf(link)) return -1;
    const double L = roadLinkGetLength(link);
    r->a = 0, r->b = L, r->d = 1, r->Length = L;
    r->LinkNodes = 1, r->s0 = link->node[0].s, r->s1 = link->node[1].s;
    r->LineLength = L;
    return 0;
}
int linkLatRef(tRoadInst *road, const tRoadObjEntry *e, double s, int latRef, double *t, double *width)
{
    // The topology's error codes are reduced to -1; width comes back together with t.
    return roadLaneTopologyGetLatRefWT(road, e->Id, s, latRef, width, nullptr, t, nullptr) == 0 ? 0 : -1;
}
// Collects the line, profiles, lane sections and offset. A negative id means that the part does
// not exist and counts as success. After the first failed insertion ok stays false, and the
// remaining ids are not added.
int linkChildIds(tRoadInst *, tRoadObjEntry *e, tRoadIdList *ids)
{
    const tRoadLinkRec *link = rec(e);
    if (!link) return 0;
    const auto add = [&](int id) { return id < 0 || roadIdListAdd(ids, id) == 0; };
    bool ok = add(roadLinkGetRefLineId(link));
    for (const tRoadZProfilePriv &zp : link->zp) ok = ok && add(zp.objId);
    for (const tRoadLaneSectionPriv *ls = link->lt ? link->lt->first : nullptr; ls; ls = ls->next) ok = ok && add(ls->objId);
    if (link->lt && link->lt->latOff) ok = ok && add(link->lt->latOff->objId);
    return ok ? 0 : ROAD_ERR_MEMORY;
}
// After a link (phase 3): its lane sections.
int linkSuccessors(tRoadInst *, tRoadObjEntry *e)
{
    // The sections take over data that the link update has just prepared, so they follow it. A
    // link without topology gives an empty list and not an error.
    const tRoadLinkRec *link = rec(e);
    tRoadUpdList *l = roadUpdateSuccList(e, 3);
    if (!l) return ROAD_ERR_MEMORY;
    for (const tRoadLaneSectionPriv *ls = link && link->lt ? link->lt->first : nullptr; ls; ls = ls->next)
        roadUpdListInsert(l, ls->objId, 4);
    return 0;
}
// Before a link: its reference line (its lateral offset follows by the core's rule).
int linkPredecessors(tRoadInst *, const tRoadObjEntry *e, tRoadUpdList *lists)
{
    // roadUpdateLink reads the length and ends of the line, so the line has to be finished before
    // it.
    const int line = roadLinkGetRefLineId(rec(e));
    if (line >= 0) roadUpdListInsert(&lists[3], line, 2);
    return 0;
}
int linkRefreshAlso(tRoadInst *, const tRoadObjEntry *e, tRoadIdList *ids)
{
    // The profiles are objects of their own, so refreshing a link has to name them explicitly.
    if (const tRoadLinkRec *link = rec(e))
        for (const tRoadZProfilePriv &zp : link->zp)
            if (zp.objId >= 0) roadIdListAdd(ids, zp.objId);
    return 0;
}
// The junctions at its nodes and the Virtual junctions on it.
int linkRefreshNeighbours(tRoadInst *road, const tRoadObjEntry *e, tRoadIdList *ids)
{
    const tRoadLinkRec *link = rec(e);
    if (!link) return 0;
    for (const tRoadLinkNode &n : link->node)
        if (n.juncId >= 0 && roadGetObjEntry(road, n.juncId)) roadIdListAdd(ids, n.juncId);
    for (int i = 0; i < link->nVirJunc; i++)
        if (const int j = roadLinkVirJuncId(link, i); j >= 0 && roadGetObjEntry(road, j)) roadIdListAdd(ids, j);
    return 0;
}
// f is a fraction of the length: on a link of 200 m, f = 0.5 gives the point at s = 100 on the
// reference line.
int linkXY(tRoadInst *, tRoadObjEntry *e, double f, double xy[2])
{
    const tRoadLinkRec *link = rec(e);
    return roadLinkCalcXY(link, f * roadLinkGetLength(link), 0, xy, nullptr);
}
int linkRange(tRoadInst *, tRoadObjEntry *e, int, double *s0, double *s1)
{
    // The range runs between the link nodes and not over the whole line, unlike a and b in
    // linkLonRange.
    const tRoadLinkRec *link = rec(e);
    if (!link) return -1;
    if (s0) *s0 = link->node[0].s;
    if (s1) *s1 = link->node[1].s;
    return 0;
}

// ---- what the reference lines ask of links and global lines' profiles ----

int svcLinkCalcZ(tRoadInst *, tRoadObjEntry *link, double s, double t, double *z, double *dzds, double *dzdt)
{
    return roadLinkCalcZ(rec(link), s, t, z, dzds, dzdt);
}
// Lets the link nodes follow the ends of a changed line. A node that belongs to a junction arm
// keeps its s.
void svcLinkRefLineUpdated(tRoadInst *, tRoadObjEntry *e, tRoadRefLinePriv *line)
{
    tRoadLinkRec *link = rec(e);
    if (!link) return;
    if (link->node[0].armId < 0) link->node[0].s = 0;
    if (link->node[1].armId < 0) link->node[1].s = line->length;
}
tRoadNode1DProfilePriv *nodeProfile(const tRoadObjEntry *e)
{
    return roadNode1DProfileOf(e);
}
int svcProfileUpdate(tRoadInst *road, tRoadObjEntry *profile)
{
    return roadUpdateNode1DProfile(road, nodeProfile(profile));
}
// The list evaluation reports success with 0 or a positive number, which is reduced to 0 here. A
// missing profile counts as failure.
int svcProfileCalc(tRoadInst *, tRoadObjEntry *profile, double s, double *z, double *dzds)
{
    const tRoadNode1DProfilePriv *p = nodeProfile(profile);
    return p && roadCalcNode1DList(&p->nodes, s, z, dzds) >= 0 ? 0 : -1;
}
int svcProfileEnds(tRoadInst *, tRoadObjEntry *profile, double *zFirst, double *zLast)
{
    const tRoadNode1DProfilePriv *p = nodeProfile(profile);
    if (!p || p->nodes.nElem == 0) return -1;
    // p.a is the height at the node itself, so the evaluated coefficients are read and the profile
    // must have been updated before.
    if (zFirst) *zFirst = roadNode1DAt(&p->nodes, 0)->p.a;
    if (zLast) *zLast = roadNode1DAt(&p->nodes, p->nodes.nElem - 1)->p.a;
    return 0;
}
// Shifts the given positions after one end of the line has moved by ds, with each node's
// longitudinal reference deciding how it moves. Automatic nodes are left out, as they do not come
// from the user. Global line profiles and link profiles share this.
void moveNodes(tRoadNodeList *l, double ds, int node)
{
    for (int i = 0; i < l->nElem; i++) {
        tRoadNode1DPriv *n = roadNode1DAt(l, i);
        if (n->dependsOn != ROAD_NODE_AUTO) n->sGiven = roadRefLineMovedEnd(n->sGiven, n->lonRef, ds, node);
    }
}
void svcProfileAdjust(tRoadInst *road, tRoadObjEntry *profile, double ds, int node)
{
    if (tRoadNode1DProfilePriv *p = nodeProfile(profile)) {
        moveNodes(&p->nodes, ds, node);
        roadUpdateSet(road, profile->Id);
    }
}
void svcProfileReverse(tRoadInst *road, tRoadObjEntry *profile)
{
    roadReverseNode1DProfile(road, nodeProfile(profile));
}
// Adapts sections and profiles when an end of the line moves. s counts from the start, so a change
// at node 1 leaves the section starts alone, while one at node 0 shifts them: with ds = -10,
// sections at 0 and 50 move to 0 and 40.
void svcLinkAdjustObjects(tRoadInst *road, tRoadObjEntry *e, double ds, int node)
{
    tRoadLinkRec *link = rec(e);
    if (!link || !link->lt) return;
    if (node == 0) {
        for (tRoadLaneSectionPriv *ls = link->lt->first; ls; ls = ls->next) {
            ls->s += ds;
            // A section whose start falls off the shortened line is held at 0, which also removes
            // rounding errors around 0.
            if (ls->s <= Eps) ls->s = 0;
        }
        roadUpdateSet(road, link->objId);
    }
    for (tRoadZProfilePriv &zp : link->zp) {
        moveNodes(&zp.nodes, ds, node);
        if (zp.objId >= 0) roadUpdateSet(road, zp.objId);
    }
}

// The lane section that holds the changed end of a link line and the shift of what depends on it.
void svcLaneSectionShift(tRoadInst *, tRoadObjEntry *e, double ds, int node, int *lsId, double *lsShift)
{
    *lsId = -1;
    *lsShift = 0;
    const tRoadLinkRec *link = rec(e);
    const tRoadLaneTopology *lt = link ? link->lt : nullptr;
    if (!lt || !lt->first) return;
    // When the line grows or stays the same, the outermost section at that end takes the whole
    // change.
    if (ds >= -Eps) {
        *lsId = (node == 0 ? lt->first : lt->last)->objId;
        *lsShift = ds;
        return;
    }
    const double L = roadLaneTopologyLength(lt);
    // When the line shrinks, s is the cut measured on the old length. With sections 0 to 60 and 60
    // to 100 and ds = -50 at node 1, the cut is at 50 in the first section, and its shift is 50 -
    // 60 = -10. At node 0 with ds = -70 it is at 70 in the second, and the shift is 60 - 70 = -10.
    const double s = node == 1 ? L + ds : -ds;
    const tRoadLaneSectionPriv *ls = roadLaneTopologyLSAt(lt, s, nullptr);
    if (!ls) return;
    *lsId = ls->objId;
    *lsShift = node == 1 ? s - (ls->s + ls->length) : ls->s - s;
}

// The slots of a global line's profiles: its elevation profile (node profile) and its 1D
// support-point profile.
tRoadRefLinePriv *globalLine(tRoadObjEntry *e)
{
    // Profiles of this sort are kept on global lines; the line of a link gives null, since its
    // profiles belong to the link.
    auto *line = e && e->Type == ROAD_OT_REFLINE ? static_cast<tRoadRefLinePriv *>(e->Record) : nullptr;
    return line && line->kind == ROAD_RL_GLOBAL ? line : nullptr;
}
int *globalNodeProfileSlot(tRoadInst *, tRoadObjEntry *e)
{
    tRoadRefLinePriv *line = globalLine(e);
    return line ? &line->ownerId[0] : nullptr;
}
int *globalSupportPointProfileSlot(tRoadInst *, tRoadObjEntry *e, int slot)
{
    tRoadRefLinePriv *line = globalLine(e);
    // A line has one support-point profile, so slot numbers other than 0 give null.
    return line && slot == 0 ? &line->ownerId[1] : nullptr;
}
double lineLength(tRoadInst *, tRoadObjEntry *e)
{
    const auto *line = e && e->Type == ROAD_OT_REFLINE ? static_cast<const tRoadRefLinePriv *>(e->Record) : nullptr;
    return line ? line->length : -1;
}

tRoadMaterialPriv **linkMaterial(tRoadObjEntry *e, int)
{
    return &static_cast<tRoadLinkRec *>(e->Record)->material;
}

} // namespace

// Registers the kinds that links are built of, then the link kind itself, and last the answers
// that reference lines need from links. It has to run before links are created, because ownLink
// recognises a link by the hook registered here.
void roadLinkRegisterKinds(void)
{
    roadNode1DRegisterKinds();
    roadSupportPoint1DRegisterKinds();
    roadZProfileRegisterKinds();
    roadLateralOffsetRegisterKinds();
    roadLaneRegisterKinds();
    roadPathNodeRegisterKinds();

    tRoadKind k{};
    k.RecordSize = sizeof(tRoadLink);
    k.Add = linkAdd;
    k.Get = linkGet;
    k.Set = linkSet;
    k.Delete = linkDelete;
    k.DeleteAll = linkDeleteAll;
    k.InternalId = linkInternalId;
    k.GetInfo = linkInfo;
    k.CtrlRoWObjId = linkCtrlRoW;
    k.GetFlags = linkGetFlags;
    k.SetFlags = linkSetFlags;
    k.GetSpeedType = linkGetSpeedType;
    k.SetSpeedType = linkSetSpeedType;
    k.VisHolder = linkVis;
    k.Material = linkMaterial;
    k.RefLine = linkRefLine;
    k.LonRange = linkLonRange;
    k.LatRefOffset = linkLatRef;
    // This hook is also the mark by which ownLink recognises its records. If it is replaced,
    // roadLinkOf returns null for links, and the functions here treat them as foreign.
    k.Update = linkUpdateHook;
    k.Successors = linkSuccessors;
    k.Predecessors = linkPredecessors;
    k.RefreshAlso = linkRefreshAlso;
    k.RefreshNeighbours = linkRefreshNeighbours;
    k.ChildIds = linkChildIds;
    k.XY = linkXY;
    k.Range = linkRange;
    roadKindRegisterDefault(ROAD_OT_LINK, &k);

    // Lets the profile code store profile ids in a global line and ask for its length without
    // knowing the line's record.
    const tRoadProfileCarrier lineCarrier = {globalNodeProfileSlot, globalSupportPointProfileSlot, lineLength};
    roadProfileRegisterCarrier(ROAD_OT_REFLINE, &lineCarrier);

    // What the reference lines ask of links and profiles, where no stand-in answers already.
    tRoadRefLineServices &svc = RoadRefLine_Services;
    // Writes an entry just when it is still empty, so functions installed earlier are kept and a
    // repeated registration changes nothing.
    const auto fill = [](auto &entry, auto fn) {
        if (!entry) entry = fn;
    };
    fill(svc.LinkCalcZ, svcLinkCalcZ);
    fill(svc.LinkRefLineUpdated, svcLinkRefLineUpdated);
    fill(svc.ProfileUpdate, svcProfileUpdate);
    fill(svc.ProfileCalc, svcProfileCalc);
    fill(svc.ProfileEnds, svcProfileEnds);
    fill(svc.LinkAdjustObjects, svcLinkAdjustObjects);
    fill(svc.LaneSectionShift, svcLaneSectionShift);
    fill(svc.ProfileAdjust, svcProfileAdjust);
    fill(svc.ProfileReverse, svcProfileReverse);
}

namespace {

// Entry point of the update core. A link of another kind gives -1, so roadUpdateLink, which reads
// its link without a null test, gets a valid record.
int linkUpdateHook(tRoadInst *road, tRoadObjEntry *e, int)
{
    tRoadLinkRec *link = ownLink(e);
    return link ? roadUpdateLink(road, link) : -1;
}

} // namespace
