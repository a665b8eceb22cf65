// Road evaluation of single objects: junction and arm coordinates of a global point, junction
// heights at x/y, and the quick position on a link or reference line. One thread per instance;
// nothing here allocates.
#include "road/eval/RoadEvalObject.h"

#include "road/core/Road.h"
#include "road/eval/RoadEval_Internal.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadEvalJunction.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadNode1D.h"
#include "road/objects/RoadBump.h"
#include "road/core/RoadMemory.h"

#include <algorithm>
#include <cmath>

namespace {

// The unit normal of a surface with gradient (gx, gy).
void gradientNormal(double gx, double gy, double n[3])
{
    const double len = std::sqrt(gx * gx + gy * gy + 1);
    n[0] = -gx / len, n[1] = -gy / len, n[2] = 1 / len;
}

int standardXY2UV(tRoadInst *road, const tRoadJunctionPriv *j, const double xy[2], double uv[2])
{
    const double start[2] = {0.5, 0.5};
    if (j->mainArm1 && roadBPMxy2uv(&j->mainPatch, road->JuncMaxIter, road->JuncEPS, start, xy, uv) == 0)
        return j->mainArm1->objId;
    for (const tRoadJunctionArmPriv *a = j->firstArm; a; a = a == j->lastArm ? nullptr : a->next)
        if (a->bpm && roadBPMxy2uv(a->bpm, road->JuncMaxIter, road->JuncEPS, start, xy, uv) == 0) return a->objId;
    return -1;
}

} // namespace

int junctionObjectXY2UV(tRoadInst *road, int junctionObjId, const double xy[2], double uv[2])
{
    const tRoadJunctionPriv *j = roadJunctionOf(road, junctionObjId);
    if (!j || !xy || !uv) return -1;
    switch (j->type) {
    case RJT_Extended: {
        if (j->hmType > ROAD_HM_MESH) return -1;
        const double dx = xy[0] - j->x, dy = xy[1] - j->y;
        uv[0] = dx * j->cosAngle + dy * j->sinAngle;
        uv[1] = -dx * j->sinAngle + dy * j->cosAngle;
        return junctionObjId;
    }
    case RJT_Virtual: {
        const int main = j->virJunc ? j->virJunc->linkObjId : -1;
        const tRoadRefLinePriv *line = main >= 0 ? roadRefLineGet(road, main) : nullptr;
        double st[2];
        if (!line || roadRefLineXY2ST(road, line, xy, st, -1, 15, 1e-6, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
            return -1;
        uv[0] = st[0], uv[1] = st[1];
        return junctionObjId;
    }
    case RJT_Simple: return standardXY2UV(road, j, xy, uv);
    default: return -1;
    }
}

int RoadObjectXY2UV(tRoadInst *road, int objId, const double xy[2], double uv[2])
{
    const char *what = "Object global xy to local uv";
    if (roadCheckObjId(road, what, objId, -1) != 0) return -1;
    if (!xy || !uv) return -1;
    const tRoadObjEntry *e = roadGetObjEntry(road, objId);
    switch (e->Type) {
    case ROAD_OT_JUNCTION: return junctionObjectXY2UV(road, objId, xy, uv);
    case ROAD_OT_JUNCTIONARM: {
        const tRoadJunctionArmPriv *arm = roadJunctionArmOf(road, objId);
        const tRoadJunctionPriv *j = arm ? roadJunctionOfArm(road, arm) : nullptr;
        if (!j) return -1;
        if (j->type == RJT_Simple) {
            const bool main = arm == j->mainArm1 || arm == j->mainArm2;
            const tRoadBPM *patch = main ? &j->mainPatch : arm->bpm;
            const double start[2] = {0.5, 0.5};
            if (!patch || roadBPMxy2uv(patch, road->JuncMaxIter, road->JuncEPS, start, xy, uv) != 0) return -1;
            return objId;
        }
        if (j->type == RJT_Extended || j->type == RJT_Virtual) return junctionObjectXY2UV(road, j->objId, xy, uv);
        return -1;
    }
    default: return roadLog(road, -1, ROAD_MSG_ERROR, "%s: object type not supported", what);
    }
}

int RoadObjectXY2Z(tRoadInst *road, int objId, const double xy[2], double *z, double normal[3])
{
    const char *what = "Object global xy to z";
    if (const int rc = roadCheckObjId(road, what, objId, -1); rc != 0) return rc;
    if (!xy || !z) return -1;
    const tRoadObjEntry *e = roadGetObjEntry(road, objId);
    switch (e->Type) {
    case ROAD_OT_JUNCTION: {
        double g[2] = {0, 0}, h = 0;
        // A Standard junction's surface is its patches; Area and Virtual junctions blend their
        // own surface into the arms' transition areas.
        tRoadJunctionPriv *j = roadJunctionOf(road, objId);
        const int rc = j->type == RJT_Simple ? roadJunctionCalcZ(road, j, xy, &h, g)
                                             : roadJunctionEvalXYWithTransArea(road, j, xy, &h, g, nullptr);
        if (rc != 0) return rc;
        *z = h;
        if (normal) gradientNormal(g[0], g[1], normal);
        return 0;
    }
    case ROAD_OT_JUNCTIONARM:
        return -1;
    case ROAD_OT_BUMP_RAISEDPROFILE: {
        // Only a traffic island has a surface of its own: its band and its inner area; off both
        // (or without an inner area there) it has no height to give.
        const tRoadBumpObj *b = roadBumpOf(e);
        if (!b || b->kind != RBT_RaisedProfile || !roadObjIdIsValid(road, objId)) return -1;
        double g[2] = {0, 0}, h = 0;
        if (roadIslandXY2Z(road, b, xy, &h, normal ? g : nullptr, true) <= 0) return -1;
        *z = h;
        if (normal) gradientNormal(g[0], g[1], normal);
        return 0;
    }
    default:
        if (roadObjTypeIsBump(e->Type)) return -1;
        return roadLog(road, -1, ROAD_MSG_ERROR, "%s: object type not supported", what);
    }
}

int roadRefLineGetSimpleXYZ(tRoadInst *road, const tRoadRefLinePriv *line, double s, double t, double xyz[3],
                            double normal[3], double tangent[3])
{
    double xy[2], dir[2];
    if (!line || roadRefLineS2XY(line, s, xy, dir) != 0) return -1;
    const double len = std::hypot(dir[0], dir[1]);
    const double tx = len > 0 ? dir[0] / len : 1, ty = len > 0 ? dir[1] / len : 0;
    xy[0] -= t * ty, xy[1] += t * tx;
    double z = 0, m = 0;
    bool known = true, profile = false;
    switch (line->kind) {
    case ROAD_RL_PATH: break;
    case ROAD_RL_GLOBAL:
        if (const tRoadNode1DProfilePriv *p = roadNode1DProfileOf(roadGetObjEntry(road, line->ownerId[0]));
            p && p->nodes.nElem > 0) {
            if (roadCalcNode1DList(&p->nodes, s, &z, &m) < 0) return -1;
            profile = true;
        }
        break;
    case ROAD_RL_JUNCTION:
        if (const tRoadJunctionPriv *j = roadJunctionOf(road, line->ownerId[0])) z = j->z;
        break;
    case ROAD_RL_LINK: {
        const tRoadLinkRec *link = roadLinkOf(road, line->ownerId[0]);
        if (link && link->zp[0].evaluated.nElem > 0) {
            if (roadCalcNode1DList(&link->zp[0].evaluated, s, &z, &m) < 0) return -1;
            profile = true;
        } else {
            z = line->start[2];
        }
        break;
    }
    default: known = false; break;
    }
    if (xyz) {
        xyz[0] = xy[0], xyz[1] = xy[1];
        if (known) xyz[2] = z;
    }
    if (normal && known) {
        if (profile)
            gradientNormal(tx * m, ty * m, normal);
        else
            normal[0] = normal[1] = 0, normal[2] = 1;
    }
    if (tangent) tangent[0] = tx, tangent[1] = ty, tangent[2] = 0;
    return 0;
}

int roadLinkGetSimpleXYZ(tRoadInst *road, const tRoadLinkRec *link, double s, double t, double xyz[3],
                         double normal[3], double tangent[3])
{
    if (!link) return -1;
    return roadRefLineGetSimpleXYZ(road, roadRefLineGet(road, link->objId), s, t, xyz, normal, tangent);
}

// ---- bumps ----

int bumpUV2XY(tRoadInst *road, const tRoadBumpObj *b, int xyPlaced, double c, double sn, const double local[2],
              double xy[2])
{
    const double d0 = local[0] * c - local[1] * sn, d1 = local[0] * sn + local[1] * c;
    if (xyPlaced) {
        xy[0] = b->pos[0] + d0, xy[1] = b->pos[1] + d1;
        return 0;
    }
    const double st[2] = {b->sRef + d0, b->tRef + d1};
    return roadRefLineST2XY(road, roadRefLineGet(road, b->refLineObjId), st, xy, nullptr, 0) == 0 ? 0 : -1;
}

namespace {

// The bump-only start of a profile: the point on a flat road of height 0, the line's direction.
void flatStart(tRoadEval *h, const double xy[2], const double dir[2])
{
    h->pos[0] = xy[0], h->pos[1] = xy[1], h->pos[2] = 0;
    h->dzdx = h->dzdy = h->dzds = h->dzdt = 0;
    h->curvS = h->curvT = 0;
    h->areaObjId = -1;
    h->status &= ~0x3;
    h->tang[0] = dir[0], h->tang[1] = dir[1], h->tang[2] = 0;
}

// The road at x/y with the handle's bumps; false when the point is not on it.
bool roadAt(tRoadEval *h, const double xy[2])
{
    const tRoadGeoEvalIn q{xy[0], xy[1], 0, 0, 0};
    tRoadGeoEvalRes r{};
    return RoadGeoEval(h, nullptr, &q, &r) == 0;
}

// The line's unit direction at s.
bool unitDir(tRoadInst *road, const tRoadRefLinePriv *line, double s, double dir[2])
{
    if (roadRefLineGetSUV(road, line, s, dir) != 0) return false;
    const double n = std::hypot(dir[0], dir[1]);
    if (n <= 1e-12) return false;
    dir[0] /= n, dir[1] /= n;
    return true;
}

// A lateral profile at (u along its s range, v across its width): from the point at the road
// border (or the profile's own t away from link lines) the profile reaches out to its side.
int latProfileUV(tRoadEval *h, const tRoadBumpObj *b, const tRoadBumpEvalIn *in)
{
    tRoadInst *road = h->road;
    const tRoadBumpLatPK &k = b->k.latp;
    const tRoadRefLinePriv *line = roadRefLineGet(road, b->refLineObjId);
    if (!line || k.n < 2) return -1;
    const double len = b->item.sEnd - b->item.s, width = k.t[k.n - 1];
    const double s = b->sRef + in->u * len, sign = b->latRef < 1 ? -1 : 1;
    double t = b->tRef, dT = 0, xy[2], dir[2];
    if (line->kind == ROAD_RL_LINK &&
        roadLaneTopologyGetBorderT(road, line->ownerId[0], s, sign < 0 ? ROAD_BORDER_RIGHT : ROAD_BORDER_LEFT, &t,
                                   &dT) != 0)
        return -1;
    const double st[2] = {s, t};
    if (roadRefLineST2XY(road, line, st, xy, nullptr, 0) != 0 || !unitDir(road, line, s, dir)) return -1;
    if (in->bumpOnly) {
        flatStart(h, xy, dir);
    } else {
        // The road at the border without the profiles that begin there: their own slope at the
        // border would count twice.
        const int mask = h->bumpMask;
        h->bumpMask = ROAD_BUMP_FRICTION | ROAD_BUMP_BEAM | ROAD_BUMP_WAVE | ROAD_BUMP_CONE | ROAD_BUMP_CRG | ROAD_BUMP_MESH;
        const bool on = roadAt(h, xy);
        h->bumpMask = mask;
        if (!on) return -120;
    }
    const double d = in->v * width, local[2] = {in->u * len, d};
    roadBumpLatP(h, b, local, sign, dT);
    h->pos[0] -= sign * d * dir[1], h->pos[1] += sign * d * dir[0];
    return 0;
}

// A raised profile at (u along its length, v across its width at that s): a free one from its
// outline, a road-side one from the road border.
int raisedProfileUV(tRoadEval *h, const tRoadBumpObj *b, const tRoadBumpEvalIn *in)
{
    tRoadInst *road = h->road;
    const tRoadBumpRaisedPK &k = b->k.raisedp;
    const tRoadRefLinePriv *line = roadRefLineGet(road, b->refLineObjId);
    if (!line) return -1;
    const double s = in->u * k.length;
    double w;
    if (roadRaisedProfileGetWidth(road, b, s, &w, nullptr) < 0) return -120;
    const double d = std::min(in->v * (w + k.gutterWidth + k.curbWidth), k.totalWidth);
    const double sign = k.side == 1 ? -1 : 1;
    const double local[2] = {s, d};
    if (b->kind == RBT_RaisedProfile) {
        const tRoadPolygonalRefLine &o = k.outline;
        if (o.count < 2) return -1;
        // The segment that holds s: the last one at the end, else the first that reaches s.
        int i = o.count - 2;
        if (std::fabs(in->u - 1) > 1e-9)
            for (int j = 0; j + 1 < o.count; j++)
                if (o.nodes[j + 1].s >= s) {
                    i = j;
                    break;
                }
        const tRoadPolygonalRefLineNode &a = o.nodes[i], &c = o.nodes[i + 1];
        if (a.segLength <= 1e-12) return -1;
        const double f = (s - a.s) / a.segLength;
        const double ux = (c.x - a.x) / a.segLength, uy = (c.y - a.y) / a.segLength;
        const double bx = (1 - f) * a.bx + f * c.bx, by = (1 - f) * a.by + f * c.by;
        const double cross = ux * by - uy * bx;
        if (std::fabs(cross) <= 1e-12) return -1;
        // Out along the bisector so far that the distance square to the segment is d.
        const double xy[2] = {a.x + f * (c.x - a.x) + d * sign / cross * bx, a.y + f * (c.y - a.y) + d * sign / cross * by};
        const double dir[2] = {ux, uy}, left[2] = {-uy, ux};
        flatStart(h, xy, dir);
        if (!in->bumpOnly) {
            const double slope = (c.z - a.z) / a.segLength;
            h->pos[2] = a.z + f * (c.z - a.z), h->dzdx = slope * ux, h->dzdy = slope * uy;
        }
        roadBumpRaisedP(h, b, local, dir, left, sign, 0);
        return 0;
    }
    if (line->kind != ROAD_RL_LINK) return -1;
    const bool right = b->kind == RBT_RaisedProfileRSR;
    const double sl = b->sRef + s;
    double t, dT, xy[2], dir[2];
    if (roadLaneTopologyGetBorderT(road, line->ownerId[0], sl, right ? ROAD_BORDER_RIGHT : ROAD_BORDER_LEFT, &t, &dT) != 0)
        return -1;
    const double st[2] = {sl, t};
    if (roadRefLineST2XY(road, line, st, xy, nullptr, 0) != 0 || !unitDir(road, line, sl, dir)) return -1;
    if (in->bumpOnly) {
        flatStart(h, xy, dir);
    } else {
        // The road at the border with only the surfaces that lie over it (waves, OpenCRG patches).
        const int mask = h->bumpMask;
        h->bumpMask = ROAD_BUMP_WAVE | ROAD_BUMP_CRG;
        if (!roadAt(h, xy)) return -120;
        h->bumpMask = mask;
    }
    h->pos[0] -= sign * d * dir[1], h->pos[1] += sign * d * dir[0];
    roadBumpRaisedP(h, b, local, nullptr, nullptr, sign, dT);
    return 0;
}

} // namespace

int RoadBumpEval(tRoadEvalHdl h, const tRoadBumpEvalIn *in, tRoadBumpEvalRes *res)
{
    if (!h) return -111;
    tRoadInst *road = h->road;
    if (!road) return ROAD_ERR_ROAD;
    if (!in || !res) return -1;
    if (roadCheckObjId(road, "evaluate bump", in->bumpObjId, -1) != 0) return ROAD_ERR_OBJID;
    const tRoadBumpObj *b = roadBumpOf(roadGetObjEntry(road, in->bumpObjId));
    if (!b) return roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR, "evaluate bump - object %d is not a bump", in->bumpObjId);
    if (!road->Valid) return -6;
    if (!roadObjIdIsValid(road, in->bumpObjId)) return ROAD_ERR_BUMP_PARAMS;
    // A flat road of height 0 without the link's profiles, or the road with all its bumps.
    h->bumpMask = in->bumpOnly ? ROAD_BUMP_NO_ELEVATION | ROAD_BUMP_NO_SLOPE | ROAD_BUMP_NO_CAMBER : ROAD_BUMP_ALL;
    const double u = in->u, v = in->v;
    double local[2], xy[2];
    int bit = 0, placed = -1;
    switch (b->type) {
    case ROAD_OT_BUMP_BEAM: {
        const tRoadBumpBeamK &k = b->k.beam;
        local[0] = u * k.length, local[1] = (2 * v - 1) * k.halfWidth;
        placed = bumpUV2XY(road, b, k.xyShape, k.c, k.sn, local, xy), bit = ROAD_BUMP_BEAM;
        break;
    }
    case ROAD_OT_BUMP_CONE: {
        const tRoadBumpConeK &k = b->k.cone;
        const double th = 2 * M_PI * u;
        local[0] = v * (k.a0 * std::cos(th) - k.b0 * std::sin(th));
        local[1] = v * (k.a0 * std::sin(th) + k.b0 * std::cos(th));
        placed = bumpUV2XY(road, b, k.xyShape, k.c, k.sn, local, xy), bit = ROAD_BUMP_CONE;
        break;
    }
    case ROAD_OT_BUMP_FRICTION: {
        const tRoadBumpFrictionK &k = b->k.fric;
        local[0] = u * k.length, local[1] = v * k.width;
        placed = bumpUV2XY(road, b, k.xyShape, k.c, k.sn, local, xy), bit = ROAD_BUMP_FRICTION;
        break;
    }
    case ROAD_OT_BUMP_MESH: {
        const tRoadBumpMeshK &k = b->k.mesh;
        if (!k.mesh) return -1;
        // The grid's extent in metres (its axes count in the scaled units).
        local[0] = u * k.mesh->uEnd / k.uScale, local[1] = v * k.mesh->vEnd / k.vScale;
        placed = bumpUV2XY(road, b, k.xyShape, k.c, k.sn, local, xy), bit = ROAD_BUMP_MESH;
        break;
    }
    case ROAD_OT_BUMP_WAVE: {
        const tRoadBumpWaveK &k = b->k.wave;
        const double st[2] = {b->sRef + u * k.length, b->tRef + (2 * v - 1) * k.halfWidth};
        placed = roadRefLineST2XY(road, roadRefLineGet(road, b->refLineObjId), st, xy, nullptr, 0) == 0 ? 0 : -1;
        bit = ROAD_BUMP_WAVE;
        break;
    }
    case ROAD_OT_BUMP_LATPROFILE:
    case ROAD_OT_BUMP_RAISEDPROFILE: {
        const int rc = b->type == ROAD_OT_BUMP_LATPROFILE ? latProfileUV(h, b, in) : raisedProfileUV(h, b, in);
        if (rc != 0) return rc;
        res->x = h->pos[0], res->y = h->pos[1], res->z = h->pos[2];
        if (h->evalFlags & 0x1) {
            double n[3];
            gradientNormal(h->dzdx, h->dzdy, n);
            res->nx = n[0], res->ny = n[1], res->nz = n[2];
        }
        return 0;
    }
    default: return -1; // OpenCRG patches
    }
    if (placed != 0) return -1;
    h->bumpMask |= bit;
    const tRoadGeoEvalIn q{xy[0], xy[1], 0, 0, 0};
    tRoadGeoEvalRes r{};
    if (RoadGeoEval(h, nullptr, &q, &r) != 0) return -120;
    double base = 0;
    if (in->bumpOnly) {
        // Without its profiles the road still lies at its start height: the bump's own height is
        // what it adds to that flat road.
        h->bumpMask &= ~bit;
        tRoadGeoEvalRes flat{};
        const int rc = RoadGeoEval(h, nullptr, &q, &flat);
        h->bumpMask |= bit;
        if (rc != 0) return -120;
        base = flat.xyz[2];
    }
    res->x = r.xyz[0], res->y = r.xyz[1], res->z = r.xyz[2] - base;
    // The point query's own normal: that of the surface with the bump on it.
    if (h->evalFlags & 0x1) res->nx = r.nuv[0], res->ny = r.nuv[1], res->nz = r.nuv[2];
    return 0;
}
