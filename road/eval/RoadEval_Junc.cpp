// Road evaluation on junctions: the handle's update on a Standard junction (the patch that holds
// the point, its height, gradient and curvatures), on an Area junction (its own surface or the
// transition area of an arm) and on a Virtual junction (an arm's transition area, or the link it
// lies on); points just outside a junction are projected onto its border. Also the junction
// areas that a link position falls into, and the junctions' share of the boxes and the grid.
// Junction links are not evaluated yet (their queries answer not found). One thread per handle;
// nothing here allocates except the box build, which runs at the finish.
#include "road/eval/RoadEval.h"

#include "road/core/Road.h"
#include "road/network/RoadEvalJunction.h"
#include "road/eval/RoadEval_Internal.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/eval/RoadLookUp.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadObject.h"
#include "road/geometry/RoadPolyline.h"
#include "road/geometry/RoadRefLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

const double Eps = 1e-9;
const int NoMemory = -4;

const tRoadJunctionArmPriv *ringNext(const tRoadJunctionRec *j, const tRoadJunctionArmPriv *a)
{
    return a == j->lastArm ? nullptr : a->next;
}

int armIndexOf(const tRoadJunctionRec *j, const tRoadJunctionArmPriv *a)
{
    for (int i = 0; a && j->arms && i < j->nArms; i++)
        if (j->arms[i] == a) return i;
    return -1;
}

// The patch an arm stands for: the main patch for both main arms, else the arm's own.
const tRoadBPM *armPatch(const tRoadJunctionRec *j, const tRoadJunctionArmPriv *a)
{
    if (!a) return nullptr;
    return a == j->mainArm1 || a == j->mainArm2 ? &j->mainPatch : a->bpm;
}

double length(const double v[3], int n)
{
    double q = 0;
    for (int i = 0; i < n; i++) q += v[i] * v[i];
    return std::sqrt(q);
}

// A length of at most 1e-9 is used as it is.
double unitFactor(double l)
{
    return l > Eps ? 1.0 / l : 1.0;
}

// The slots of a Standard junction in the order the patch search visits them: 0 the main patch,
// 1 + i the patch of arm i.
const tRoadBPM *slotPatch(const tRoadJunctionRec *j, int slot)
{
    if (slot == 0) return &j->mainPatch;
    const tRoadJunctionArmPriv *a = j->arms ? j->arms[slot - 1] : nullptr;
    return a ? a->bpm : nullptr;
}

// The covers of the junction's patches at the cell of the lattice that holds xy, or NULL (no
// lattice, xy outside it, or a tolerance wider than its classes hold for).
const unsigned char *patchCellAt(const tRoadJunctionRec *j, const double xy[2], double tol)
{
    const tRoadJuncPatchCells *c = j->patchCells;
    if (!c || tol > c->tol) return nullptr;
    const double fx = (xy[0] - c->x0) * c->inv, fy = (xy[1] - c->y0) * c->inv;
    if (!(fx >= 0 && fy >= 0 && fx < c->nx && fy < c->ny)) return nullptr;
    return c->cover + (int(fy) * c->nx + int(fx)) * c->nSlots;
}

// Classifies the cells of a lattice over the junction's box (widened a little) for its patches;
// no lattice when memory runs out (the search then tests every patch).
void buildPatchCells(tRoadInst *road, tRoadJunctionRec *j, const double box[6])
{
    free(j->patchCells);
    j->patchCells = nullptr;
    const int nSlots = 1 + (j->arms ? j->nArms : 0), Across = 20;
    const double m = 1e-3, x0 = box[0] - m, y0 = box[1] - m;
    const double size = std::max(std::max(box[3] - box[0], box[4] - box[1]) + 2 * m, 1e-3) / Across;
    const int nx = std::clamp(int(std::ceil((box[3] + m - x0) / size)), 1, Across);
    const int ny = std::clamp(int(std::ceil((box[4] + m - y0) / size)), 1, Across);
    const size_t bytes = sizeof(tRoadJuncPatchCells) + nSlots * sizeof(const tRoadBPM *) + size_t(nx) * ny * nSlots;
    auto *c = static_cast<tRoadJuncPatchCells *>(roadMemAlloc(1, int(bytes)));
    if (!c) return;
    c->x0 = x0, c->y0 = y0, c->inv = 1 / size;
    c->nx = nx, c->ny = ny, c->nSlots = nSlots;
    c->tol = road->JuncEPS;
    c->patch = reinterpret_cast<const tRoadBPM **>(c + 1);
    c->cover = reinterpret_cast<unsigned char *>(c->patch + nSlots);
    for (int k = 0; k < nSlots; k++) {
        c->patch[k] = slotPatch(j, k);
        roadBPMCoverOfCells(c->patch[k], c->tol, x0, y0, size, nx, ny, c->cover + k, nSlots);
    }
    j->patchCells = c;
}

// The patch of the junction that holds xy, from the handle's current patch, then the main patch,
// then the arms' patches in index order; the patch, (u, v), the arm index and the partials of x
// and y there written. 0 or -1.
// A patch whose boundary winds about xy is searched before one that xy only lies near the edge
// of, so that a point inside one patch costs no search on its neighbours. The handle's last
// (u, v) starts the patch it was found on; any other patch, and every patch of a fresh search,
// starts from its corners' start (next to the answer on a patch of straight edges).
int juncXY2UV(tRoadEval *h, tRoadJunctionRec *j, const double xy[2], bool fresh, const tRoadBPM **patch,
              double uv[2], int *arm, double jac[4])
{
    const tRoadBPM *cur = h->junc.j == j ? h->junc.patch : nullptr;
    const double last[2] = {h->junc.u, h->junc.v};
    const unsigned char *cell = patchCellAt(j, xy, h->juncTol);
    // A patch tried now (inside its boundary's control polygon) or later (only near an edge).
    struct tLater {
        const tRoadBPM *p;
        int arm; // -2: the main patch's arm by v
    } later[ROAD_JUNC_nArmsMax + 2];
    int nLater = 0;
    const auto found = [&](const tRoadBPM *p, int a) {
        *patch = p;
        *arm = a != -2 ? a : armIndexOf(j, uv[1] <= 0.5 ? j->mainArm1 : j->mainArm2);
        return true;
    };
    const auto attempt = [&](const tRoadBPM *p, int a) {
        const double *start = p == cur && !fresh ? last : nullptr;
        return roadBPMxy2uvCovered(p, h->juncMaxIter, h->juncTol, start, xy, uv, jac) == 0 && found(p, a);
    };
    // The cover from the point's cell where the cell decides it for all its points.
    const auto consider = [&](const tRoadBPM *p, int a) {
        const int slot = a == -2 ? 0 : a + 1;
        const int known = cell && slot < j->patchCells->nSlots && j->patchCells->patch[slot] == p ? cell[slot] : 3;
        const int k = known != 3 ? known : roadBPMCover(p, h->juncTol, xy);
        if (k == 2) return attempt(p, a);
        if (k == 1 && nLater < ROAD_JUNC_nArmsMax + 2) later[nLater++] = {p, a};
        return false;
    };
    if (cur && consider(cur, h->junc.arm)) return 0;
    const tRoadBPM *tried = cur;
    if (&j->mainPatch != cur) {
        if (consider(&j->mainPatch, -2)) return 0;
        tried = &j->mainPatch;
    }
    for (int i = 0; j->arms && i < j->nArms; i++) {
        const tRoadBPM *p = j->arms[i] ? j->arms[i]->bpm : nullptr;
        if (!p || p == tried || p == cur) continue;
        if (consider(p, i)) return 0;
        tried = p;
    }
    for (int k = 0; k < nLater; k++)
        if (attempt(later[k].p, later[k].arm)) return 0;
    return -1;
}

// The junction becomes the handle's object with the patch (may be none) at (u, v); x and y of
// the position are the query's. On a patch, calcBPMZ gives height and direction.
void juncSimpleSetRE(tRoadEval *h, tRoadJunctionRec *j, const tRoadBPM *patch, const double xy[2], double z,
                     const double uv[2], int arm)
{
    h->junc.u = uv[0], h->junc.v = uv[1];
    h->pos[0] = xy[0], h->pos[1] = xy[1], h->pos[2] = z;
    h->junc.patch = patch;
    if (patch == &j->mainPatch) arm = armIndexOf(j, uv[1] < 0.5 ? j->mainArm1 : j->mainArm2);
    h->junc.j = j;
    h->junc.arm = arm;
    h->friction = j->friction;
    h->curType = ROAD_OT_JUNCTION;
    roadREClearLink(h);
}

// Height, gradient, curvatures, rotation and the direction of v at the handle's patch and (u, v),
// from one evaluation of the patch. Without curvatures the partials of x and y come from the
// inversion that found (u, v) (jac: Xu, Xv, Yu, Yv), and only z is evaluated.
void calcBPMZ(tRoadEval *h, const double jac[4])
{
    const tRoadBPM *p = h->junc.patch;
    const double u = h->junc.u, v = h->junc.v;
    const bool curv = h->evalFlags & ROAD_EVAL_CURVZ;
    double xyz[3], pu[3], pv[3], puu[3], pvv[3];
    if (curv) {
        roadCalcBPMFull(p, u, v, xyz, pu, pv, puu, pvv);
    } else {
        double z[3];
        roadCalcBPMHeight(p, u, v, z);
        xyz[2] = z[0];
        pu[0] = jac[0], pu[1] = jac[2], pu[2] = z[1];
        pv[0] = jac[1], pv[1] = jac[3], pv[2] = z[2];
    }
    const double lt = std::sqrt(pv[0] * pv[0] + pv[1] * pv[1]);
    h->tang[0] = lt > Eps ? pv[0] / lt : pv[0], h->tang[1] = lt > Eps ? pv[1] / lt : pv[1], h->tang[2] = 0;
    h->pos[2] = xyz[2];
    if (!h->wantGrad && !curv) return;
    double g[2];
    if (roadBPMGradient(pu, pv, g) == 0) h->dzdx = g[0], h->dzdy = g[1];
    if (!curv) return;
    const double c[3] = {pu[1] * pv[2] - pu[2] * pv[1], pu[2] * pv[0] - pu[0] * pv[2], pu[0] * pv[1] - pu[1] * pv[0]};
    const double n = length(c, 3);
    const double zv = pv[2] * unitFactor(length(pv, 3)), zu = pu[2] * unitFactor(length(pu, 3));
    h->curvS = pvv[2] * unitFactor(length(pvv, 3)) * unitFactor(n * std::pow(1 + zv * zv, 1.5));
    h->curvT = puu[2] * unitFactor(length(puu, 3)) * unitFactor(n * std::pow(1 + zu * zu, 1.5));
    const double l2 = std::hypot(pv[0], pv[1]);
    h->junc.rot = l2 > Eps ? std::atan2(pv[1] / l2, pv[0] / l2) : 0.0;
}

// The area of one junction that holds xy: an arm's transition outline (in ring order; a Virtual
// junction tries only its first arm), then the junction's own outline. Sets the area object id
// and the on-junction and on-road codes; 0, or -1 when nothing holds xy.
int juncSetOnVirJuncFlag(tRoadEval *h, const tRoadJunctionRec *j, const double xy[2])
{
    h->areaObjId = -1;
    for (const tRoadJunctionArmPriv *a = j->firstArm; a; a = ringNext(j, a)) {
        if (a->trans.outline.nParts > 0 && roadXYWithinOutline(&a->trans.outline, xy)) {
            h->areaObjId = a->objId;
            h->onJunction = ROAD_RE_AREA_ARM;
            h->onRoad = 1;
            return 0;
        }
        if (j->type == RJT_Virtual) break;
    }
    if (j->outline && roadXYWithinOutline(j->outline, xy)) {
        h->areaObjId = j->objId;
        h->onJunction = ROAD_RE_AREA_JUNCTION;
        h->onRoad = 1;
        return 0;
    }
    return -1;
}

void setJuncHeight(tRoadEval *h, double z, const double g[2], const double c[2])
{
    h->pos[2] = z;
    if (h->wantGrad || (h->evalFlags & ROAD_EVAL_CURVZ)) h->dzdx = g[0], h->dzdy = g[1];
    if (h->evalFlags & ROAD_EVAL_CURVZ) h->curvS = c[0], h->curvT = c[1];
}

// The junction, reached without a patch, as the handle's object at xy.
void juncAreaSetRE(tRoadEval *h, tRoadJunctionRec *j, const double xy[2], int arm)
{
    const double uv[2] = {0, 0};
    juncSimpleSetRE(h, j, nullptr, xy, h->pos[2], uv, arm);
    h->link.pos.idx = -1;
    h->junc.rot = j->angle * M_PI / 180.0;
}

int updateRHdlStandardJunc(tRoadEval *h, tRoadJunctionRec *j, const double xy[2])
{
    tRoadInst *road = h->road;
    // The patch of the arm through which a link position left its link starts the search.
    if (h->junc.j != j) h->junc.patch = nullptr;
    if (!h->junc.patch && h->link.link && h->link.end >= 0) {
        const tRoadLinkNode &node = h->link.link->node[h->link.end];
        if (node.juncId == j->objId && node.armId >= 0) {
            const tRoadJunctionArmPriv *a = roadJunctionArmOf(road, node.armId);
            h->junc.patch = armPatch(j, a);
            h->junc.arm = armIndexOf(j, a);
            h->junc.j = j;
        }
    }
    h->friction = j->friction;
    const tRoadBPM *patch = nullptr;
    double uv[2];
    int arm = -1;
    const bool fresh = h->junc.j != j;
    double jac[4];
    if (juncXY2UV(h, j, xy, fresh, &patch, uv, &arm, jac) == 0) {
        juncSimpleSetRE(h, j, patch, xy, 0, uv, arm);
        calcBPMZ(h, jac);
        h->onRoad = 1;
        return 0;
    }
    double p[2];
    if (roadJunctionGetBorderXY(road, j, nullptr, xy, p) == 0 && juncXY2UV(h, j, p, true, &patch, uv, &arm, jac) == 0) {
        juncSimpleSetRE(h, j, patch, xy, 0, uv, arm);
        calcBPMZ(h, jac);
        h->onRoad = 0;
        return 0;
    }
    if (h->junc.j == j) h->junc.patch = nullptr;
    return -1;
}

int updateRHdlAreaJunc(tRoadEval *h, tRoadJunctionRec *j, const double xy[2])
{
    tRoadInst *road = h->road;
    h->friction = j->friction;
    if (!roadObjIdIsValid(road, j->objId)) return -1;
    double z = 0, g[2] = {0, 0}, c[2] = {0, 0}, p[2];
    if (roadJunctionEvalXYWithTransArea(road, j, xy, &z, g, c) != 0 &&
        (roadJunctionGetBorderXY(road, j, nullptr, xy, p) != 0 ||
         roadJunctionEvalXYWithTransArea(road, j, p, &z, g, c) != 0)) {
        h->onRoad = 0;
        return -1;
    }
    juncAreaSetRE(h, j, xy, -1);
    setJuncHeight(h, z, g, c);
    h->onRoad = 1;
    return 0;
}

int updateRHdlVirtualJunc(tRoadEval *h, tRoadJunctionRec *j, const tRoadGeoEvalIn *in, int mode, int linkAllowed)
{
    tRoadInst *road = h->road;
    if ((mode & 1) || !roadObjIdIsValid(road, j->objId)) return -1;
    const double xy[2] = {in->x, in->y};
    double p[2] = {xy[0], xy[1]};
    bool projected = false;
    if (h->onJunction == ROAD_RE_AREA_NONE || h->areaObjId == -1) {
        if (juncSetOnVirJuncFlag(h, j, xy) != 0 && roadJunctionGetBorderXY(road, j, nullptr, xy, p) == 0) {
            juncSetOnVirJuncFlag(h, j, p);
            projected = true;
        }
    }
    if (h->onJunction == ROAD_RE_AREA_ARM && h->areaObjId != -1) {
        double z = 0, g[2] = {0, 0}, c[2] = {0, 0};
        if (const int rc = roadTransitionAreaEvalXY(road, j, h->areaObjId, p, &z, g, c); rc != 0) return rc;
        juncAreaSetRE(h, j, xy, armIndexOf(j, roadJunctionArmOf(road, h->areaObjId)));
        setJuncHeight(h, z, g, c);
        if (projected) h->status |= ROAD_RE_NO_GLOBAL | ROAD_RE_IN_GLOBAL;
    } else {
        tRoadLinkRec *link = linkAllowed && j->virJunc ? roadLinkOf(road, j->virJunc->linkObjId) : nullptr;
        if (!link) return -1;
        roadResetLinkRE(h, link);
        tRoadGeoEvalIn q = *in;
        q.x = p[0], q.y = p[1];
        int rc = roadUpdateRHdlLink(h, &q, 0, !projected);
        if (rc != 0 && !projected) {
            if (roadJunctionGetBorderXY(road, j, nullptr, xy, p) != 0) return rc;
            juncSetOnVirJuncFlag(h, j, p);
            q.x = p[0], q.y = p[1];
            if ((rc = roadUpdateRHdlLink(h, &q, 0, 0)) != 0) return rc;
            projected = true;
        }
        if (projected) {
            const double z = h->pos[2];
            if (updateLinkSTAndLaneTopoXY(h, xy, 0) != 0) return -1;
            h->pos[2] = z;
            h->status |= ROAD_RE_NO_GLOBAL | ROAD_RE_IN_GLOBAL;
        }
        h->junc.arm = -1;
        h->curType = ROAD_OT_LINK;
    }
    h->onRoad = 1;
    h->junc.u = 0;
    h->junc.patch = nullptr;
    h->junc.j = j;
    h->junc.rot = j->angle * M_PI / 180.0;
    h->friction = j->friction;
    return 0;
}

// The box of one junction: the control points of its patches (a Bezier patch lies inside their
// hull), the nodes of its outline and of its arms' transition outlines, and its centre.
void junctionBox(const tRoadJunctionRec *j, double *box)
{
    roadResetBB(box);
    roadAddxyz2BB(box, j->x, j->y, j->z);
    auto addPatch = [box](const tRoadBPM *p) {
        if (!p || p->valid == 0) return;
        const double(*const rows[])[4] = {p->side0, p->side1, p->mouth, p->inner, p->interior};
        for (const auto *r : rows)
            for (int k = 0; k < 4; k++) roadAddxyz2BB(box, r[0][k], r[1][k], r[2][k]);
    };
    auto addOutline = [box](const tRoadOutline *o) {
        for (int i = 0; o && i < o->nParts; i++)
            for (int k = 0; k < o->parts[i].count; k++) {
                const tRoadPolylineNode &n = o->parts[i].nodes[k];
                roadAddxyz2BB(box, n.x, n.y, n.z);
            }
    };
    if (j->type == RJT_Simple) addPatch(&j->mainPatch);
    for (int i = 0; j->arms && i < j->nArms; i++) {
        if (!j->arms[i]) continue;
        if (j->type == RJT_Simple) addPatch(j->arms[i]->bpm);
        addOutline(&j->arms[i]->trans.outline);
    }
    addOutline(j->outline);
}

bool evaluated(const tRoadJunctionRec *j)
{
    return j && j->type != RJT_Direct;
}

} // namespace

// ---- what the evaluation reads of a junction ----

tRoadJunctionRec *roadJunctionEvalOf(tRoadInst *road, int juncId)
{
    return juncId < 0 ? nullptr : roadJunctionOf(road, juncId);
}

int roadJunctionEvalKind(const tRoadJunctionRec *j)
{
    return j ? j->type : -1;
}

int roadJunctionEvalObjId(const tRoadJunctionRec *j)
{
    return j ? j->objId : -1;
}

int roadJunctionEvalArmCount(const tRoadJunctionRec *j)
{
    return j ? j->nArms : 0;
}

int roadJunctionEvalArmIndex(tRoadInst *road, const tRoadJunctionRec *j, int armId)
{
    return j && armId >= 0 ? armIndexOf(j, roadJunctionArmOf(road, armId)) : -1;
}

int roadJunctionEvalArmLink(tRoadInst *, const tRoadJunctionRec *j, int armIndex)
{
    if (!j || !j->arms || armIndex < 0 || armIndex >= j->nArms || !j->arms[armIndex]) return -1;
    return j->arms[armIndex]->linkId;
}

int roadJunctionEvalIndex(const tRoadJunctionRec *j)
{
    return j ? j->juncIdx : -1;
}

void roadJunctionsCountPatches(tRoadInst *road)
{
    road->nJuncPatches = RoadGetBPMCount(road);
    road->nInvalidJuncPatches = RoadGetInvalidBPMCount(road);
}

void roadJunctionsCheckArms(tRoadInst *road)
{
    for (int i = 0; i < road->JuncSlots.Cap; i++) {
        const tRoadJunctionRec *j = road->JuncSlots.Slot[i];
        for (int k = 0; j && j->arms && k < j->nArms; k++)
            if (j->arms[k] && j->arms[k]->linkId < 0)
                roadLog(road, -1, 2, "Junction %d: arm %d is not connected to a link", j->objId, j->arms[k]->objId);
    }
}

// ---- the handle on a junction ----

int roadUpdateRHdlJunc(tRoadEval *h, tRoadJunctionRec *j, const tRoadGeoEvalIn *in, int mode, int)
{
    if (!j || (mode & 1)) return -1;
    const double xy[2] = {in->x, in->y};
    int rc;
    switch (j->type) {
    case RJT_Simple: rc = updateRHdlStandardJunc(h, j, xy); break;
    case RJT_Extended: rc = updateRHdlAreaJunc(h, j, xy); break;
    case RJT_Virtual: rc = updateRHdlVirtualJunc(h, j, in, mode, 1); break;
    default: return -1;
    }
    // On the junction's own surface its bumps follow (a link position had its link's).
    if (rc == 0 && h->curType == ROAD_OT_JUNCTION && h->junc.j == j) roadCalcJuncBumps(h, j);
    return rc;
}

int linkSetOnVirJuncFlag(tRoadEval *h, const double xy[2])
{
    h->areaObjId = -1;
    const tRoadLinkRec *link = h->link.link;
    if (!link || link->nVirJunc <= 0) return -1;
    for (int i = 0; i < link->nVirJunc; i++) {
        const auto *vj = static_cast<const tRoadLinkVirJunc *>(link->virJunc[i]);
        const tRoadJunctionRec *j = vj ? roadJunctionOf(h->road, vj->juncObjId) : nullptr;
        if (j && juncSetOnVirJuncFlag(h, j, xy) == 0) return 0;
    }
    return -1;
}

int roadLinkAreaContinue(tRoadEval *h, const tRoadGeoEvalIn *in, int mode)
{
    tRoadInst *road = h->road;
    const tRoadObjEntry *e = roadGetObjEntry(road, h->areaObjId);
    if (!e) return -1;
    if (h->onJunction == ROAD_RE_AREA_ARM) {
        if (e->Type != ROAD_OT_JUNCTIONARM) return -1;
        tRoadJunctionRec *j = roadJunctionOfArm(road, roadJunctionArmOf(road, h->areaObjId));
        return j ? updateRHdlVirtualJunc(h, j, in, mode, 0) : -1;
    }
    if (h->onJunction != ROAD_RE_AREA_JUNCTION || e->Type != ROAD_OT_JUNCTION) return -1;
    h->junc.j = roadJunctionOf(road, h->areaObjId);
    if (!h->junc.j) return -1;
    h->onRoad = 1;
    return 1;
}

int roadJunctionEvalIsVirtualOn(const tRoadJunctionRec *j, const tRoadLinkRec *link)
{
    return j && link && j->type == RJT_Virtual && j->virJunc && j->virJunc->linkObjId == link->objId;
}

// ---- junction links (not evaluated yet) ----

int roadLinkSTAreaFallback(tRoadEval *h)
{
    const tRoadLinkRec *link = h->link.link;
    if (!link) return -1;
    // The point as placed by s/t (x/y set), at the junctions the link carries.
    const tRoadGeoEvalIn in{h->pos[0], h->pos[1], h->pos[2], 0, 0};
    tRoadJunctionRec *held = h->junc.j && h->junc.j->type == RJT_Virtual ? h->junc.j : nullptr;
    if (held && roadUpdateRHdlJunc(h, held, &in, 0, 0) == 0) return 0;
    for (int i = 0; i < link->nVirJunc; i++) {
        const auto *r = static_cast<const tRoadLinkVirJunc *>(link->virJunc[i]);
        tRoadJunctionRec *j = r ? roadJunctionOf(h->road, r->juncObjId) : nullptr;
        if (!j || j == held) continue;
        h->junc.j = j;
        if (roadUpdateRHdlJunc(h, j, &in, 0, 0) == 0) return 0;
    }
    return -1;
}

// The height and gradient at the handle's x/y on a junction link placed by s/t: the junction's
// surface there (its links' lanes only lead across it). 0, or -1 off the surface.
int roadJunctionLinkSTEval(tRoadEval *h)
{
    tRoadJunctionRec *j = h->junc.j;
    if (!j) return -1;
    double z = 0, g[2] = {0, 0};
    if (roadJunctionCalcZShared(h, j, h->pos, &z, g) != 0) return -1;
    h->pos[2] = z;
    h->dzdx = g[0], h->dzdy = g[1];
    h->dzds = g[0] * h->tang[0] + g[1] * h->tang[1];
    h->dzdt = -g[0] * h->tang[1] + g[1] * h->tang[0];
    h->friction = j->friction;
    h->onJunction = ROAD_RE_AREA_JUNCTION;
    h->onRoad = 1;
    return 0;
}

// Puts the junction block onto a junction link: its junction and its lane topology; 0, or -1
// for an id that names no junction link with lanes.
int roadResetJuncRELink(tRoadEval *h, int jlId)
{
    const tRoadJunctionLinkPriv *rec = roadJunctionLinkOf(h->road, jlId);
    tRoadJunctionRec *j = rec ? roadJunctionOf(h->road, rec->juncObjId) : nullptr;
    if (!j || !rec->laneTopology) return -1;
    if (h->junc.j != j || h->junc.pos.lt != rec->laneTopology) {
        roadREClearJunc(h);
        h->junc.j = j;
        h->junc.pos.lt = rec->laneTopology;
    }
    h->ltOwnerType = ROAD_OT_JUNCTIONLINK;
    return 0;
}

int roadJunctionLineGeoEval(tRoadEval *, const char *msg, const tRoadObjGeoEvalIn *in, const tRoadRefLinePriv *,
                            tRoadObjGeoEvalRes *)
{
    roadREReport(msg, "xy (%f %f) not found on refline %d", in->x, in->y, in->objId);
    return ROAD_ERR_NOT_FOUND;
}

// ---- boxes and the grid ----

int roadJunctionsCreateBB(tRoadInst *road, int *n)
{
    for (int i = 0; i < road->JuncSlots.Cap; i++) {
        tRoadJunctionRec *j = road->JuncSlots.Slot[i];
        if (!j) continue;
        j->nBBox = 0;
        if (!evaluated(j)) continue;
        if (!j->bboxList) {
            j->bboxList = roadMemAlloc(1, sizeof(tRoadBBElem));
            if (!j->bboxList) return NoMemory;
            j->bboxCap = 1;
        }
        auto *e = static_cast<tRoadBBElem *>(j->bboxList);
        *e = tRoadBBElem{};
        junctionBox(j, e->box);
        e->box[2] -= 1.0, e->box[5] += 1.0;
        e->kind = ROAD_BB_JUNCTION;
        e->owner = j;
        for (int k = 0; k < 6; k++) j->bbox[k] = e->box[k];
        if (j->type == RJT_Simple) buildPatchCells(road, j, e->box);
        for (int k = 0; k < 3; k++) {
            road->BBox[k] = std::fmin(road->BBox[k], e->box[k]);
            road->BBox[k + 3] = std::fmax(road->BBox[k + 3], e->box[k + 3]);
        }
        j->nBBox = 1;
        ++*n;
    }
    return 0;
}

void roadJunctionsCollectBB(tRoadInst *road, tRoadBBElem **list, int *n)
{
    for (int i = 0; i < road->JuncSlots.Cap; i++) {
        tRoadJunctionRec *j = road->JuncSlots.Slot[i];
        if (!j || j->nBBox <= 0 || !j->bboxList) continue;
        if (list) list[*n] = static_cast<tRoadBBElem *>(j->bboxList);
        ++*n;
    }
}

void roadLinkVirJuncBoxes(tRoadInst *road, const tRoadLinkRec *link, tRoadBBElem *elems, int n)
{
    const tRoadRefLinePriv *line = link->lt ? link->lt->refLine : nullptr;
    if (!line || n <= 0) return;
    // A point joins the piece of the link that holds its foot point's s (a piece's end belongs
    // to the next one); a point beyond the pieces, or without foot point, joins none.
    const auto addPoint = [&](const tRoadPolylineNode &p) {
        const double xy[2] = {p.x, p.y};
        double st[2];
        if (roadRefLineXY2ST(road, line, xy, st, -2.0, 10, 1e-5, nullptr, nullptr, nullptr, nullptr, nullptr) != 0) return;
        for (int lo = 0, hi = n - 1; lo <= hi;) {
            const int mid = (lo + hi) / 2;
            if (st[0] < elems[mid].s0 - Eps) {
                hi = mid - 1;
            } else if (st[0] >= elems[mid].s1 - Eps) {
                lo = mid + 1;
            } else {
                roadAddxyz2BB(elems[mid].box, p.x, p.y, p.z);
                return;
            }
        }
    };
    const auto addOutline = [&](const tRoadOutline *o) {
        for (int i = 0; o && i < o->nParts; i++)
            for (int k = 0; k < o->parts[i].count; k++) addPoint(o->parts[i].nodes[k]);
    };
    // The points of each junction's surface: its own area and its arms' transition areas.
    for (int i = 0; i < link->nVirJunc; i++) {
        const auto *r = static_cast<const tRoadLinkVirJunc *>(link->virJunc[i]);
        const tRoadJunctionRec *j = r ? roadJunctionOf(road, r->juncObjId) : nullptr;
        if (!j) continue;
        addOutline(j->outline);
        for (int k = 0; j->arms && k < j->armCapacity; k++)
            if (j->arms[k]) addOutline(&j->arms[k]->trans.outline);
    }
}

int roadJunctionsCentreZAt(tRoadInst *road, const double xy[2], double *z)
{
    for (int i = 0; i < road->JuncSlots.Cap; i++) {
        const tRoadJunctionRec *j = road->JuncSlots.Slot[i];
        if (j && roadJunctionZIsUsed(j) && std::fabs(j->x - xy[0]) <= Eps && std::fabs(j->y - xy[1]) <= Eps) {
            *z = j->z;
            return 0;
        }
    }
    return -1;
}

int roadJunctionsNearestCentreZ(tRoadInst *road, const double xy[2], double *z)
{
    double best = 1e300;
    for (int i = 0; i < road->JuncSlots.Cap; i++) {
        const tRoadJunctionRec *j = road->JuncSlots.Slot[i];
        if (!j) continue;
        const double d = std::hypot(j->x - xy[0], j->y - xy[1]);
        if (d < best) best = d, *z = j->z;
    }
    return best < 1e300 ? 0 : -1;
}
