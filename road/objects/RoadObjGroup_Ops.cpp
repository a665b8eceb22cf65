// Object groups: the operations on all elements of a group at once: turning and moving the root
// elements rigidly (links with their heights, junctions with their lines and height maps,
// global reference lines, background images), cutting the links and junctions loose from the
// network outside the group, and deleting every element. One thread per instance; nothing here
// runs per cycle.
#include "road/objects/RoadObjGroup.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"
#include "road/network/RoadConnect.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadNode1D.h"
#include "road/objects/RoadBgImage.h"
#include "road/objects/RoadOpenCRG.h"

#include <cmath>
#include <vector>

namespace {

const double Eps = 1e-9;

// The rigid motion: p' = R·(p − pivot) + pivot + shift in x/y; z' = z + dz where a point has one.
struct tMotion {
    double px, py;   // pivot
    double s, c;     // sine and cosine of the angle
    double dx, dy, dz;
    double angleDeg;
};

void rotate(const tMotion &m, double v[2])
{
    const double x = v[0], y = v[1];
    v[0] = m.c * x - m.s * y;
    v[1] = m.s * x + m.c * y;
}

void move2D(const tMotion &m, double p[2])
{
    double d[2] = {p[0] - m.px, p[1] - m.py};
    rotate(m, d);
    p[0] = d[0] + m.px + m.dx;
    p[1] = d[1] + m.py + m.dy;
}

void move3D(const tMotion &m, double p[3])
{
    move2D(m, p);
    p[2] += m.dz;
}

double turnDeg(double a, double by)
{
    double r = std::fmod(a + by, 360.0);
    return r < 0 ? r + 360 : r;
}

// Raises the values of a node list by dz (unset values stay unset).
void raiseNodes(tRoadNodeList &l, double dz)
{
    for (int i = 0; i < l.nElem; i++)
        if (tRoadNode1DPriv *n = roadNode1DAt(&l, i); !roadIsUnset(n->value)) n->value += dz;
}

int transformLine(tRoadInst *road, tRoadRefLinePriv *line, const tMotion &m)
{
    switch (line->kind) {
    case ROAD_RL_JUNCTION:
        // An end bound to an arm follows the arm.
        if (line->startRefId == -1) move2D(m, line->start);
        if (line->endRefId == -1) move2D(m, line->end);
        break;
    case ROAD_RL_LINK:
        move3D(m, line->start);
        move3D(m, line->end);
        break;
    default:
        move2D(m, line->start);
        move2D(m, line->end);
        break;
    }
    rotate(m, line->startDir);
    rotate(m, line->endDir);
    for (tRoadSegmentPriv *seg = line->firstSeg; seg; seg = seg == line->lastSeg ? nullptr : seg->next) {
        if (seg->kind != RST_PointList) continue;
        // Absolute points move with the line; points relative to the segment start (or, on a
        // junction's line, to the junction centre) only turn.
        const bool moves = std::fabs(seg->params[2]) > Eps && line->kind != ROAD_RL_JUNCTION;
        for (int i = 0; i < roadSP2DCount(seg->curve); i++) {
            tRoadSupportPoint2DPriv *p = roadSP2DPoint(seg->curve, i);
            double xy[2] = {p->x, p->y};
            if (moves)
                move2D(m, xy);
            else
                rotate(m, xy);
            p->x = xy[0], p->y = xy[1];
        }
        rotate(m, seg->params);
    }
    return roadUpdateSet(road, line->id);
}

// An OpenCRG surface placed in global coordinates moves by the displacement of the node of its
// placement line that carries the file's first point (its placement has no angle: a turn moves
// that point, the grid keeps its heading). One placed about its junction's centre also turns:
// its offset from the new centre and its angle follow. One placed along its link's line follows
// the line by itself. Heights that replace the road's by their own rise by the lift; those added
// to the road's rise with it.
void moveSurface(tRoadInst *road, tRoadOpenCRGPriv *p, const tMotion &m, const tRoadJunctionPriv *about)
{
    if (!p || p->iFirst < 0 || p->iFirst >= p->line.count) return;
    const tRoadPolygonalRefLineNode &n = p->line.nodes[p->iFirst];
    double q[3] = {n.x, n.y, n.z};
    if (p->csMode == ROCRGCS_Global) {
        move3D(m, q);
        p->x += q[0] - n.x, p->y += q[1] - n.y;
    } else if (about) {
        move2D(m, q);
        p->x = q[0] - about->x, p->y = q[1] - about->y;
        p->angle = std::fmod(p->angle + m.angleDeg * M_PI / 180, 2 * M_PI);
        if (p->angle < 0) p->angle += 2 * M_PI;
    } else if (p->dataMode != ROCRGDM_ReplaceByGrid) {
        return; // placed along its link's line and on its heights: it follows both
    }
    // Heights added to the road's rise with the road already.
    if (p->dataMode == ROCRGDM_ReplaceByGrid) p->zOffset += m.dz;
    roadUpdateSet(road, p->objId);
}

void transformLink(tRoadInst *road, tRoadLinkRec *link, const tMotion &m)
{
    tRoadZProfilePriv &el = link->zp[0];
    if (el.objId >= 0) {
        // Heights above the line's start follow the start; absolute ones are raised.
        if (el.absolute) raiseNodes(el.nodes, m.dz);
        roadUpdateSet(road, el.objId);
    }
    el.startValue += m.dz;
    el.endValue += m.dz;
    for (tRoadLinkNode &n : link->node) n.z += m.dz;
    for (int i = 0; i < link->nCRG; i++) moveSurface(road, static_cast<tRoadOpenCRGPriv *>(link->crg[i]), m, nullptr);
    if (tRoadRefLinePriv *line = roadRefLineGet(road, link->objId)) transformLine(road, line, m);
    roadUpdateSet(road, link->objId);
}

void transformJunction(tRoadInst *road, tRoadJunctionPriv *j, const tMotion &m)
{
    double c[3] = {j->x, j->y, j->z};
    move3D(m, c);
    j->x = c[0], j->y = c[1], j->z = c[2];
    j->angle = turnDeg(j->angle, m.angleDeg);
    j->cosAngle = std::cos(j->angle * M_PI / 180);
    j->sinAngle = std::sin(j->angle * M_PI / 180);
    if (j->type == RJT_Extended && j->crgSurface)
        moveSurface(road, roadOpenCRGGet(road, *static_cast<const int *>(j->crgSurface)), m, j);
    // The height map's reference point is kept as an offset from the centre: it turns with it.
    if (j->hmMesh) {
        double o[2] = {j->hmMesh->originX, j->hmMesh->originY};
        rotate(m, o);
        j->hmMesh->originX = o[0], j->hmMesh->originY = o[1];
    }
    tRoadObjEntry *je = roadGetObjEntry(road, j->objId);
    for (int i = 0; je && i < je->Children.Cap; i++) {
        tRoadObjEntry *ce = je->Children.Entry[i];
        if (!ce || ce->Type != ROAD_OT_REFLINE) continue;
        auto *line = static_cast<tRoadRefLinePriv *>(ce->Record);
        if (!line || line->kind != ROAD_RL_JUNCTION) continue;
        transformLine(road, line, m);
        // Its free ends moved already: the update must not move them by the centre's shift again.
        line->junctionCentre[0] = j->x, line->junctionCentre[1] = j->y;
    }
    roadUpdateSet(road, j->objId);
}

void transformGlobalLine(tRoadInst *road, tRoadRefLinePriv *line, const tMotion &m)
{
    if (tRoadNode1DProfilePriv *p = roadNode1DProfileOf(roadGetObjEntry(road, line->ownerId[0]))) {
        raiseNodes(p->nodes, m.dz);
        if (!roadIsUnset(p->startValue)) p->startValue += m.dz;
        if (!roadIsUnset(p->endValue)) p->endValue += m.dz;
        roadUpdateSet(road, p->objId);
    }
    transformLine(road, line, m);
}

void transformImage(tRoadInst *road, tRoadBgImageObj *img, const tMotion &m)
{
    double p[2] = {img->p.x, img->p.y};
    move2D(m, p);
    img->p.x = p[0], img->p.y = p[1];
    img->p.heading = turnDeg(img->p.heading, m.angleDeg);
    roadUpdateSet(road, img->objId);
}

// The element ids of a group as they are now (the walks below change the road).
std::vector<int> elements(const tRoadObjGroupPriv *g)
{
    return std::vector<int>(g->elem, g->elem + g->nElem);
}

// The group of a checked id, or -1 with the error for a free group.
tRoadObjGroupPriv *rootGroup(tRoadInst *road, int groupObjId, const char *what)
{
    tRoadObjGroupPriv *g = roadObjGroupOf(roadGetObjEntry(road, groupObjId));
    if (g->kind != ROAD_OBJGROUP_ROOT) {
        roadLog(road, -1, ROAD_MSG_ERROR, "%s - object group has wrong type", what);
        return nullptr;
    }
    return g;
}

} // namespace

int transformRefLine(tRoadInst *road, tRoadRefLinePriv *line, const double pivot[2], double sinA, double cosA,
                     const double shift[3])
{
    if (!road || !line) return -1;
    const tMotion m{pivot[0], pivot[1], sinA, cosA, shift[0], shift[1], shift[2],
                    std::atan2(sinA, cosA) * 180 / M_PI};
    return transformLine(road, line, m);
}

int RoadObjGroupTransformElements(tRoadInst *road, int groupObjId, const double pivot[2], double angleDeg,
                                  const double shift[3])
{
    const char *what = "Transforming all elements of object group";
    const int rc = roadCheckObjId(road, what, groupObjId, ROAD_OT_OBJGROUP);
    if (rc != 0) return rc;
    const tRoadObjGroupPriv *g = rootGroup(road, groupObjId, what);
    if (!g) return -1;
    if (!pivot || !shift) return ROAD_ERR_ARGUMENT;
    const double a = angleDeg * M_PI / 180;
    const tMotion m{pivot[0], pivot[1], std::sin(a), std::cos(a), shift[0], shift[1], shift[2], angleDeg};
    std::vector<int> ids;
    try {
        ids = elements(g);
    } catch (...) { // memory exhausted: nothing moved
        return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "%s - memory allocation failed", what);
    }
    for (int id : ids)
        if (tRoadLinkRec *l = roadLinkOf(road, id)) transformLink(road, l, m);
    for (int id : ids)
        if (tRoadJunctionPriv *j = roadJunctionOf(road, id)) transformJunction(road, j, m);
    for (int id : ids) {
        const tRoadObjEntry *e = roadGetObjEntry(road, id);
        auto *line = e && e->Type == ROAD_OT_REFLINE ? static_cast<tRoadRefLinePriv *>(e->Record) : nullptr;
        if (line && line->kind == ROAD_RL_GLOBAL) transformGlobalLine(road, line, m);
    }
    for (int id : ids)
        if (tRoadBgImageObj *img = roadBgImageOf(roadGetObjEntry(road, id))) transformImage(road, img, m);
    return 0;
}

int RoadObjGroupDetachElements(tRoadInst *road, int groupObjId)
{
    const char *what = "Detach all elements of object group";
    const int rc = roadCheckObjId(road, what, groupObjId, ROAD_OT_OBJGROUP);
    if (rc != 0) return rc;
    const tRoadObjGroupPriv *g = rootGroup(road, groupObjId, what);
    if (!g) return -1;
    const auto inGroup = [&](int id) { return roadObjGroupIsElementByDef(road, groupObjId, id) == 1; };
    // The arms to let go of are gathered first: a disconnection changes the junction's ring.
    std::vector<int> ids, loose;
    try {
        ids = elements(g);
        for (int id : ids) {
            const tRoadJunctionPriv *j = roadJunctionOf(road, id);
            for (const tRoadJunctionArmPriv *a = j ? j->firstArm : nullptr; a; a = a == j->lastArm ? nullptr : a->next)
                if (a->linkId >= 0 && !inGroup(a->linkId)) loose.push_back(a->objId);
        }
    } catch (...) { // memory exhausted: nothing cut
        return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "%s - memory allocation failed", what);
    }
    for (int arm : loose) RoadJunctionArmDisconnectLink(road, arm);
    for (int id : ids) {
        const tRoadLinkRec *l = roadLinkOf(road, id);
        for (int k = 0; l && k < 2; k++) {
            const int arm = l->node[k].armId, junc = l->node[k].juncId;
            if (arm >= 0 && !inGroup(junc)) RoadJunctionArmDisconnectLink(road, arm);
        }
    }
    roadUpdate(road, 20);
    return 0;
}

int RoadObjGroupDeleteElements(tRoadInst *road, int groupObjId, int withMounts)
{
    const int rc = roadCheckObjId(road, "Deleting all elements of object group", groupObjId, ROAD_OT_OBJGROUP);
    if (rc != 0) return rc;
    const tRoadObjGroupPriv *g = roadObjGroupOf(roadGetObjEntry(road, groupObjId));
    for (int i = 0; i < g->nElem;) {
        const int id = g->elem[i];
        int parentType = -1;
        const int parent = withMounts ? RoadGetParentObjectId(road, id, &parentType) : -1;
        RoadDeleteObject(road, id);
        if (parent >= 0 && parentType == ROAD_OT_MOUNT) {
            const tRoadObjEntry *mount = roadGetObjEntry(road, parent);
            if (mount && mount->Children.nUsed == 0) RoadDeleteObject(road, parent);
        }
        // The deletion took the element out of the array (and maybe others): step on only when
        // the entry at this place stayed.
        if (i < g->nElem && g->elem[i] == id) i++;
    }
    return 0;
}
