// Road Area junctions: the free area between the arms, bounded by an outline of the arms'
// mouths and the borders sampled along their boundary lines, with transition areas at the
// arms and a height map (simple surface, OpenCRG or mesh) that can be fitted to the links
// around it or generated from them; the height-map records and the public height-map API.
// One thread per instance; nothing here runs per cycle.
#include "road/network/RoadJunction.h"

#include "road/core/Road.h"
#include "road/network/RoadEvalJunction.h"
#include "road/geometry/RoadGeometry.h"
#include "road/network/RoadHeightMap.h"
#include "road/network/RoadJunction_Internal.h"
#include "road/network/RoadLink.h"
#include "road/core/RoadMemory.h"
#include "road/geometry/RoadRefLine.h"
#include "road/core/RoadTools.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <vector>

using namespace roadJunc;

// ---- height-map records ----

void roadExtendedJunctionFreeHMContent(tRoadInst *road, tRoadJunctionPriv *j, int hmType)
{
    // For OpenCRG the surface is an object of its own, and the first int of crgSurface is its id.
    // It is deleted by that id, and only while the object table still holds it, so a surface that
    // has already gone is not deleted twice.
    if (hmType == ROAD_HM_CRG) {
        if (j->crgSurface) {
            const int id = *static_cast<int *>(j->crgSurface);
            if (id >= 0 && roadGetObjEntry(road, id)) RoadDeleteObject(road, id);
        }
        j->crgSurface = nullptr;
        free(j->crgEval);
        j->crgEval = nullptr;
    } else if (hmType == ROAD_HM_MESH && j->hmMesh) {
        roadDeleteMData(&j->hmMesh->mesh);
        free(j->hmMesh);
        j->hmMesh = nullptr;
    }
}

// The new grid is built before the old one is dropped. A failed allocation of the height-map
// record releases that new grid and returns, since nothing else owns it yet.
int roadExtendedJunctionSetMesh(tRoadInst *road, tRoadJunctionPriv *j, const tRoadJunctionMesh *m)
{
    // Both scales are inverted below, so a scale of zero or within Eps of it counts as broken,
    // just like missing arrays or an empty grid.
    const bool broken = !m->uSpacing || !m->vSpacing || !m->rows || m->nU < 1 || m->nV < 1 ||
                        std::fabs(m->scaleU) <= Eps || std::fabs(m->scaleV) <= Eps;
    tRoadMeshData *d = broken ? nullptr : roadCreateMeshDataStruct(road, m->nU, m->nV, m->uSpacing, m->vSpacing, m->rows);
    if (!d) {
        roadLog(road, ROAD_ERR_JUNCTION, ROAD_MSG_ERROR, "Junction height map error - invalid mesh height map parameters");
        // A broken record also costs the junction its previous mesh. After this error hmMesh is
        // NULL, not the last good one.
        roadExtendedJunctionFreeHMContent(road, j, ROAD_HM_MESH);
        return ROAD_ERR_JUNCTION;
    }
    if (!j->hmMesh) j->hmMesh = static_cast<tRoadJunctionMeshPriv *>(roadMemCalloc(1, sizeof(tRoadJunctionMeshPriv)));
    if (!j->hmMesh) {
        roadDeleteMData(&d);
        return ROAD_ERR_MEMORY;
    }
    roadDeleteMData(&j->hmMesh->mesh);
    tRoadJunctionMeshPriv &p = *j->hmMesh;
    p.originX = m->originX, p.originY = m->originY, p.z0 = m->z0;
    // The reciprocals are kept, and roadExtendedJunctionGetRoadHMContent inverts them again: a
    // scale of 2 is stored as 0.5 and is handed out as 2.
    p.invScaleU = 1 / m->scaleU, p.invScaleV = 1 / m->scaleV;
    p.zScale = m->zScale;
    p.mode = m->mode;
    p.mesh = d;
    // The mesh has no rotation of its own, so this turns the frame of the whole junction. The
    // cached cosAngle and sinAngle are not touched here.
    j->angle = m->angle;
    return 0;
}

// The type of out depends on hmType: seven doubles for the simple surface, a tRoadJunctionMesh for
// a mesh. For other types, or without a mesh, out is left as it was, so the caller has to
// initialise it.
void roadExtendedJunctionGetRoadHMContent(tRoadInst *, const tRoadJunctionPriv *j, int hmType, void *out)
{
    if (hmType == ROAD_HM_SIMPLE) {
        auto *p = static_cast<double *>(out);
        // The public order is angle, z0, c_u, c_v, c_uv, c_vv, c_uvv, while gridParam holds c_v,
        // c_vv, c_u, c_uv, c_uvv. That is why the indices run 2, 0, 3, 1, 4.
        p[0] = j->angle, p[1] = j->z;
        p[2] = j->gridParam[2], p[3] = j->gridParam[0], p[4] = j->gridParam[3], p[5] = j->gridParam[1];
        p[6] = j->gridParam[4];
        return;
    }
    if (hmType != ROAD_HM_MESH || !j->hmMesh || !j->hmMesh->mesh) return;
    auto *m = static_cast<tRoadJunctionMesh *>(out);
    const tRoadJunctionMeshPriv &p = *j->hmMesh;
    const tRoadMeshData &d = *p.mesh;
    m->originX = p.originX, m->originY = p.originY, m->z0 = p.z0;
    m->angle = j->angle;
    m->scaleU = 1 / p.invScaleU, m->scaleV = 1 / p.invScaleV;
    m->zScale = p.zScale;
    m->mode = p.mode;
    m->nU = d.nu, m->nV = d.nv;
    // The arrays are fresh copies that belong to the caller, so later changes of the junction's
    // mesh do not reach them. There is one spacing more than there are rows or columns.
    m->uSpacing = static_cast<double *>(roadMemCalloc(d.nu + 1, sizeof(double)));
    m->vSpacing = static_cast<double *>(roadMemCalloc(d.nv + 1, sizeof(double)));
    m->rows = static_cast<double **>(roadMemCalloc(d.nu > 0 ? d.nu : 1, sizeof(double *)));
    if (m->uSpacing) std::memcpy(m->uSpacing, d.du, sizeof(double) * size_t(d.nu + 1));
    if (m->vSpacing) std::memcpy(m->vSpacing, d.dv, sizeof(double) * size_t(d.nv + 1));
    for (int i = 0; m->rows && i < d.nu; i++) {
        m->rows[i] = static_cast<double *>(roadMemCalloc(d.nv > 0 ? d.nv : 1, sizeof(double)));
        for (int k = 0; m->rows[i] && k < d.nv; k++) m->rows[i][k] = d.z[i][k];
    }
}

namespace {

// Frees the arrays but not the record itself, so it also serves a record on the stack, as in the
// mesh fit. nU must still be the count the rows were allocated with. Rows that are NULL do no
// harm, so a half-built record can be passed.
void freeMeshRecord(tRoadJunctionMesh *m)
{
    if (!m) return;
    for (int i = 0; m->rows && i < m->nU; i++) free(m->rows[i]);
    free(m->rows);
    free(m->uSpacing);
    free(m->vSpacing);
    m->rows = nullptr, m->uSpacing = m->vSpacing = nullptr;
}

} // namespace

// dst is overwritten without freeing what it points to, so it must not own any arrays on entry. A
// NULL src gives an all-zero record, and OpenCRG content is not copied here.
void roadExtendedJunctionCopyHeightMapContent(const void *src, void *dst, int hmType)
{
    if (hmType == ROAD_HM_SIMPLE) {
        if (src)
            std::memcpy(dst, src, 7 * sizeof(double));
        else
            std::memset(dst, 0, 7 * sizeof(double));
        return;
    }
    if (hmType != ROAD_HM_MESH) return;
    auto *d = static_cast<tRoadJunctionMesh *>(dst);
    if (!src) {
        *d = tRoadJunctionMesh{};
        return;
    }
    const auto *s = static_cast<const tRoadJunctionMesh *>(src);
    *d = *s;
    // The plain assignment above left dst sharing the arrays of src. From here each pointer is
    // replaced by a copy, so that both records can be freed independently.
    d->uSpacing = static_cast<double *>(roadMemCalloc(s->nU + 1, sizeof(double)));
    d->vSpacing = static_cast<double *>(roadMemCalloc(s->nV + 1, sizeof(double)));
    d->rows = static_cast<double **>(roadMemCalloc(s->nU > 0 ? s->nU : 1, sizeof(double *)));
    if (d->uSpacing && s->uSpacing) std::memcpy(d->uSpacing, s->uSpacing, sizeof(double) * size_t(s->nU + 1));
    if (d->vSpacing && s->vSpacing) std::memcpy(d->vSpacing, s->vSpacing, sizeof(double) * size_t(s->nV + 1));
    for (int i = 0; d->rows && s->rows && i < s->nU; i++) {
        d->rows[i] = static_cast<double *>(roadMemCalloc(s->nV > 0 ? s->nV : 1, sizeof(double)));
        if (d->rows[i] && s->rows[i]) std::memcpy(d->rows[i], s->rows[i], sizeof(double) * size_t(s->nV));
    }
}

// The pointers are cleared as they are freed, so a second call on the same record does nothing.
// The record itself stays with the caller.
void roadJunctionFreeHMRecord(tRoadJunction *rec)
{
    if (!rec) return;
    free(rec->hmParam);
    rec->hmParam = nullptr;
    freeMeshRecord(rec->hmMesh);
    free(rec->hmMesh);
    rec->hmMesh = nullptr;
}

// ---- the outline ----

void roadExtendedJunctionBorderSplit(double L, double a, double b, double *h, double *s1, double *s2)
{
    // The step is 0.2 m or slightly more on longer borders: L = 10 gives n = 50 and h = 0.2. Short
    // ones get four steps, L = 0.4 gives h = 0.1. The minimum of four guarantees L >= 4h, which
    // the fallbacks below need to place s1 and s2 at h and 3h.
    const double n = std::max(4.0, std::trunc(5 * L));
    *h = L / n;
    const double H = *h, S = a + b + 2 * H;
    // Both transitions fit with at least two steps of free border between them, so they keep their
    // lengths. With L = 10, a = 2, b = 3 the split is s1 = 2, s2 = 7.
    if (S - L <= Eps) {
        *s1 = a, *s2 = L - b;
        return;
    }
    // Otherwise both are shrunk in proportion. With L = 10, a = 8, b = 6, h = 0.2 the sum S is
    // 14.4, which gives a2 = 5.42 and e = 4.03, so s1 = 5.42 and s2 = 5.97.
    const double a2 = (a - H) * L / S, e = (b - H) * L / S;
    // A first transition that shrinks to a step or less is set to exactly one step. s2 then stays
    // at 3h or beyond, which keeps two steps between the marks. The last branch does the same from
    // the other end.
    if (a2 - H <= Eps) {
        *s1 = H;
        *s2 = L - e - 3 * H > Eps ? L - e : 3 * H;
    } else if (e - H > Eps) {
        *s1 = a2, *s2 = L - e;
        // The scaled marks are 4·h·L/S apart, which is less than two steps once S exceeds 2L. The
        // missing length d is then taken half from each side, so the gap becomes exactly 2h.
        const double d = a2 + 2 * H - *s2;
        if (d > Eps) *s1 = a2 - d / 2, *s2 = L - e + d / 2;
    } else {
        *s2 = L - H;
        *s1 = L - 3 * H - a2 > Eps ? a2 : L - 3 * H;
    }
}

namespace {

void nodeAt(tRoadPolyline *pl, const double p[3], double u, uint32_t flags)
{
    const tRoadPolylineNode n{p[0], p[1], p[2], u, flags};
    roadPolylineAddNode(pl, &n);
}

void copy3(double d[3], const tRoadPolylineNode &n)
{
    d[0] = n.x, d[1] = n.y, d[2] = n.z;
}

// A point of the boundary line at s with the junction's own height.
bool borderPoint(tRoadInst *road, const tRoadJunctionPriv *j, const tRoadRefLinePriv *line, double s, double p[3])
{
    double xy[2];
    // On failure p is left untouched. On success the height falls back to the centre height when
    // the junction surface gives none at this point.
    if (roadRefLineS2XY(line, s, xy, nullptr) != 0) return false;
    p[0] = xy[0], p[1] = xy[1], p[2] = j->z;
    double z;
    if (roadCalcJArmJuncZ(road, j, xy, &z, nullptr) == 0) p[2] = z;
    return true;
}

} // namespace

// Walks the line from A's corner to N's corner in steps of h, but places nodes exactly at s1 and
// s2 and continues stepping from there. Both arms get corners from this one walk, so after it A
// lacks p0 and p3 until the border before it in the ring has been sampled too.
void roadExtendedJunctionSampleBorder(tRoadInst *road, tRoadJunctionPriv *j, tRoadJunctionArmPriv *A,
                                      tRoadJunctionArmPriv *N, const tRoadRefLinePriv *line, tRoadPolyline *pl)
{
    const double L = line->length;
    double h, s1, s2;
    roadExtendedJunctionBorderSplit(L, A->trans.length, N->trans.length, &h, &s1, &s2);
    double p[3];
    borderPoint(road, j, line, 0, p);
    // At the link end the height comes from A's link, not from the junction surface. Blending
    // these two heights is what the transition area is for. The last node does the same with N's
    // link.
    roadCalcJArmLinkZ(road, A, j, 1, &p[2], nullptr);
    nodeAt(pl, p, 0, ROAD_PLNODE_KEEP | ROAD_PLNODE_TRANS);
    std::memcpy(A->trans.p1, p, sizeof p);
    bool passed1 = false, passed2 = false;
    // m hands ROAD_PLNODE_KEEP to the one plain node that follows s1, and is cleared once used.
    // The split leaves two steps between s1 and s2, so there is such a node.
    uint32_t m = 0;
    double s = h;
    for (int guard = 0; guard < 100000; guard++) {
        double ns;
        uint32_t f;
        int role = 0; // 1: the s1 node, 2: the s2 node
        // The s1 test comes first and may step back. With h = 0.2 and s1 = 0.5 the nodes lie at 0,
        // 0.2, 0.4, then s = 0.6 is replaced by 0.5 and the walk goes on at 0.7. s2 is handled in
        // the same way.
        if (!passed1 && s >= s1 - Eps) {
            ns = s1, f = ROAD_PLNODE_KEEP | ROAD_PLNODE_TRANS, role = 1;
        } else if (passed2 || s < s2 - Eps) {
            ns = s, f = m, m = 0;
            if (!passed1) f |= ROAD_PLNODE_TRANS;
        } else {
            ns = s2, f = ROAD_PLNODE_KEEP, role = 2;
        }
        // A point that cannot be evaluated ends the walk early. The nodes so far remain, and the
        // end node is still added below because the last u is short of L.
        if (!borderPoint(road, j, line, ns, p)) break;
        if (role == 2) passed2 = true;
        // Nodes up to and including s1 and from s2 onwards carry ROAD_PLNODE_TRANS, those between
        // do not. roadExtendedJunctionGetUVBBoxWithTransitionArea stops at the first node without
        // the bit, so the marked runs must have no gaps.
        if (passed2) f |= ROAD_PLNODE_TRANS;
        nodeAt(pl, p, ns, f);
        if (role == 1) {
            std::memcpy(A->trans.p2, p, sizeof p);
            passed1 = true, m = ROAD_PLNODE_KEEP;
        }
        if (role == 2) std::memcpy(N->trans.p3, p, sizeof p);
        s = ns + h;
        // The end only counts after s2 has been placed, otherwise N would be left without its
        // corner p3.
        if (passed2 && L - s <= Eps) break;
    }
    tRoadPolylineNode *last = &pl->nodes[pl->count - 1];
    // If the last node already lies within Eps of the end, it is moved onto L instead of being
    // doubled. This happens when N's transition is so short that s2 practically is the end.
    if (std::fabs(last->u - L) > Eps) {
        borderPoint(road, j, line, L, p);
        nodeAt(pl, p, L, ROAD_PLNODE_KEEP | ROAD_PLNODE_TRANS);
        last = &pl->nodes[pl->count - 1];
    } else {
        last->u = L;
        last->flags |= ROAD_PLNODE_KEEP | ROAD_PLNODE_TRANS;
    }
    roadCalcJArmLinkZ(road, N, j, 0, &last->z, nullptr);
    copy3(N->trans.p0, *last);
}

namespace {

// Handles two arms whose mouths touch, so that there is no line to sample. The border becomes
// three nodes with the nominal positions 0, 0.2 and 0.4: A's corner, a point inside the junction,
// N's corner.
void zeroBorder(tRoadInst *road, tRoadJunctionPriv *j, tRoadJunctionArmPriv *A, tRoadJunctionArmPriv *N,
                const tRoadRefLinePriv *line, tRoadPolyline *pl)
{
    double pa[3], pn[3], da[2], dn[2];
    roadJunctionArmGetXYZSUV(road, A->objId, 0, pa, da);
    roadJunctionArmGetXYZSUV(road, N->objId, 0, pn, dn);
    // The sum of both arm directions points into the junction between the two links. For (1, 0)
    // and (0, 1) the unit vector is (0.71, 0.71), so the middle node lies 0.14 m in x and in y
    // from the midpoint of the arms.
    double d[2] = {da[0] + dn[0], da[1] + dn[1]};
    unit2(d);
    const uint32_t f = ROAD_PLNODE_KEEP | ROAD_PLNODE_ZEROBORDER;
    double p[3] = {line->start[0], line->start[1], line->start[2]};
    roadCalcJArmLinkZ(road, A, j, 1, &p[2], nullptr);
    nodeAt(pl, p, 0, f);
    const double mid[2] = {0.5 * (pa[0] + pn[0]) + 0.2 * d[0], 0.5 * (pa[1] + pn[1]) + 0.2 * d[1]};
    double q[3] = {mid[0], mid[1], j->z};
    roadCalcJArmJuncZ(road, j, mid, &q[2], nullptr);
    nodeAt(pl, q, 0.2, f);
    double e[3] = {line->end[0], line->end[1], line->end[2]};
    roadCalcJArmLinkZ(road, N, j, 0, &e[2], nullptr);
    nodeAt(pl, e, 0.4, f);
    std::memcpy(A->trans.p1, p, sizeof p);
    // The middle node serves both arms as their junction-side corner, p2 of A and p3 of N, so the
    // two transition areas meet there.
    std::memcpy(A->trans.p2, q, sizeof q);
    std::memcpy(N->trans.p0, e, sizeof e);
    std::memcpy(N->trans.p3, q, sizeof q);
}

// Turns a world point into the junction frame, relative to the centre. At an angle of 90 degrees a
// point 1 m above the centre in y gets u = 1, v = 0. It relies on cosAngle and sinAngle matching
// the current angle.
void uvOf(const tRoadJunctionPriv *j, double x, double y, double uv[2])
{
    const double dx = x - j->x, dy = y - j->y;
    uv[0] = dx * j->cosAngle + dy * j->sinAngle;
    uv[1] = -dx * j->sinAngle + dy * j->cosAngle;
}

// The margin of Eps keeps points on the edge inside the box and gives even a single point a box of
// positive size.
void widen(double box[4], const double uv[2])
{
    box[0] = std::min(box[0], uv[0] - Eps), box[1] = std::min(box[1], uv[1] - Eps);
    box[2] = std::max(box[2], uv[0] + Eps), box[3] = std::max(box[3], uv[1] + Eps);
}

// The u/v box of the outline in the junction frame.
void computeUVBox(tRoadJunctionPriv *j)
{
    // The box starts inverted so that the first node sets all four limits. Without outline nodes
    // it stays inverted, with the minimum above the maximum.
    double box[4] = {1e9, 1e9, -1e9, -1e9};
    for (int i = 0; j->outline && i < j->outline->nParts; i++)
        for (int k = 0; k < j->outline->parts[i].count; k++) {
            const tRoadPolylineNode &n = j->outline->parts[i].nodes[k];
            double uv[2];
            uvOf(j, n.x, n.y, uv);
            widen(box, uv);
        }
    std::memcpy(j->uvBox, box, sizeof box);
}

} // namespace

// Collects the parts of the junction outline and of the arms' transition outlines and has their
// heights set in one call. The list holds plain pointers into the outlines, so it must not outlive
// this call.
void extJuncOutlineGetZ(tRoadInst *road, tRoadJunctionPriv *j)
{
    std::vector<tRoadPolyline *> parts;
    for (int i = 0; j->outline && i < j->outline->nParts; i++) parts.push_back(&j->outline->parts[i]);
    for (tRoadJunctionArmPriv *a = j->firstArm; a; a = ringNext(j, a))
        for (int i = 0; i < a->trans.outline.nParts; i++) parts.push_back(&a->trans.outline.parts[i]);
    setOutlineHeights(road, j, parts.data(), int(parts.size()));
}

// The order matters: arms are sorted and positioned first, then borders are sampled, which yields
// the transition corners, then mouths are built from those corners. Heights, reduction, transition
// outlines and the box follow.
int roadExtendedJunctionUpdate(tRoadInst *road, tRoadJunctionPriv *j)
{
    tRoadObjEntry *e = beginKindUpdate(road, j);
    if (!e) return -1;
    if (roadJunctionCheckBoundaryRefLines(road, j) != 0 || roadJunctionResortArms(road, j) != 0) return -1;
    roadJunctionArmsUpdateXYZSUV(road, j);
    // A junction still being built is no error. Without a valid first arm, a second arm and two
    // different main arms it returns 0 before any outline is made.
    if (!armIsValid(road, j->firstArm) || j->firstArm == j->lastArm || !j->mainArm1 || !j->mainArm2 ||
        j->mainArm1 == j->mainArm2)
        return 0;
    if (roadJunctionUpdateBoundaryReflines(road, j) != 0) return -1;
    if (!j->outline) j->outline = static_cast<tRoadOutline *>(roadMemCalloc(1, sizeof(tRoadOutline)));
    if (!j->outline) return ROAD_ERR_MEMORY;
    roadClearOutline(j->outline);
    const int n = ringCount(j);
    // Each arm in ring order owns two parts, the mouth at 2k and the border to the next arm at 2k
    // + 1. The third arm thus has parts 4 and 5. Other code finds them through mouthIdx and
    // borderIdx.
    j->outline->parts = static_cast<tRoadPolyline *>(roadMemCalloc(2 * n, sizeof(tRoadPolyline)));
    if (!j->outline->parts) return ROAD_ERR_MEMORY;
    j->outline->nParts = 2 * n;
    int k = 0;
    for (tRoadJunctionArmPriv *A = j->firstArm; A && k < n; A = ringNext(j, A), k++) {
        tRoadJunctionArmPriv *N = A->next;
        const tRoadRefLinePriv *line = armBndLine(road, A);
        tRoadPolyline *pl = &j->outline->parts[2 * k + 1];
        A->borderIdx = 2 * k + 1;
        if (!line || !N) continue;
        if (line->length > Eps)
            roadExtendedJunctionSampleBorder(road, j, A, N, line, pl);
        else
            zeroBorder(road, j, A, N, line, pl);
    }
    // The mouths need a second round: an arm's p0 comes from the border of its predecessor, which
    // for the first arm is the last border of the ring.
    k = 0;
    for (tRoadJunctionArmPriv *A = j->firstArm; A && k < n; A = ringNext(j, A), k++) {
        roadTransitionAreaCompleteParams(&A->trans);
        A->mouthIdx = 2 * k;
        nodeAt(&j->outline->parts[2 * k], A->trans.p0, -1, ROAD_PLNODE_KEEP);
        nodeAt(&j->outline->parts[2 * k], A->trans.p1, -1, ROAD_PLNODE_KEEP);
    }
    j->outline->nParts = 2 * k;
    for (tRoadJunctionArmPriv *A = j->firstArm; A; A = ringNext(j, A)) roadTransitionAreaCompleteParams(&A->trans);
    extJuncOutlineGetZ(road, j);
    // Only the odd parts, the borders, are thinned out. A mouth has just its two corner nodes.
    for (int i = 1; i < j->outline->nParts; i += 2) roadPolylineReduce(&j->outline->parts[i], 0.01);
    for (tRoadJunctionArmPriv *A = j->firstArm; A; A = ringNext(j, A))
        if (roadJunctionArmTransitionAreaUpdateOutline(road, A) != 0) return -1;
    // Heights are set again because the transition outlines have been updated since the first
    // pass.
    extJuncOutlineGetZ(road, j);
    computeUVBox(j);
    finishOutlineUpdate(road, j, e);
    return 0;
}

// The result is all or nothing: one empty part or a failed allocation frees what was copied and
// returns -1. On success the caller owns the copied nodes.
int roadExtendedJunctionGetOutline(tRoadInst *road, tRoadJunctionPriv *j, tRoadRoadOutline *out)
{
    if (!j->outline || j->outline->nParts <= 0 || !out) return -1;
    *out = tRoadRoadOutline{};
    out->parts = static_cast<tRoadRoadPolyline *>(roadMemCalloc(j->outline->nParts, sizeof(tRoadRoadPolyline)));
    if (!out->parts) return -1;
    out->nParts = j->outline->nParts;
    int k = 0;
    for (const tRoadJunctionArmPriv *A = j->firstArm; A && 2 * k + 1 < out->nParts; A = ringNext(j, A), k++) {
        for (int part : {2 * k, 2 * k + 1}) {
            const tRoadPolyline &src = j->outline->parts[part];
            tRoadRoadPolyline &dst = out->parts[part];
            if (src.count <= 0) {
                roadFreeRoadOutline(out);
                return -1;
            }
            dst.nodes = static_cast<tRoadRoadPolylineNode *>(roadMemCalloc(src.count, sizeof(tRoadRoadPolylineNode)));
            if (!dst.nodes) {
                roadFreeRoadOutline(out);
                return -1;
            }
            dst.count = src.count;
            const bool mouth = part == 2 * k;
            dst.ref[0] = A->objId, dst.ref[1] = mouth ? A->linkId : -1;
            for (int i = 0; i < src.count; i++) {
                const tRoadPolylineNode &s = src.nodes[i];
                int64_t ref = refPair(-1, -1);
                // The side of the pair tells which end of the mouth a node is: the first node
                // carries the link id in the first place, the second node in the second place.
                // Border nodes carry -1 in both.
                if (mouth) ref = i == 0 ? refPair(A->linkId, -1) : refPair(-1, A->linkId);
                dst.nodes[i] = {s.x, s.y, s.z, ref};
            }
        }
    }
    (void)road;
    return 0;
}

// Not a plain getter: it recomputes the box from the current outline and frame and also stores it
// in the junction. The mesh fit needs this after it has turned the frame.
void roadExtendedJunctionGetUVBBox(tRoadInst *, tRoadJunctionPriv *j, double box[4])
{
    computeUVBox(j);
    std::memcpy(box, j->uvBox, sizeof j->uvBox);
}

// Extends the outline box by the transition areas. For each border node in an area it takes in the
// node and the point on the junction edge with the same u, so the box also covers surface
// positions that blending may look up.
int roadExtendedJunctionGetUVBBoxWithTransitionArea(tRoadInst *road, tRoadJunctionPriv *j, double box[4])
{
    roadExtendedJunctionGetUVBBox(road, j, box);
    int rc = 0;
    for (const tRoadJunctionArmPriv *a = j->firstArm; a; a = ringNext(j, a)) {
        const tRoadOutline &o = a->trans.outline;
        if (o.nParts < 4) continue;
        const auto take = [&](const tRoadPolylineNode &n) {
            const double xy[2] = {n.x, n.y};
            tRoadTransEval ev;
            // A node that cannot be evaluated is left out and makes the result -1, but the
            // remaining nodes still widen the box. The comma expression sets rc and then returns
            // nothing from the lambda.
            if (roadTransitionAreaSetEval(&a->trans, xy, &ev) != 0) return rc = -1, void();
            double uv[2];
            uvOf(j, n.x, n.y, uv);
            widen(box, uv);
            uvOf(j, ev.E[0], ev.E[1], uv);
            widen(box, uv);
        };
        const tRoadPolyline &p1 = o.parts[1], &p3 = o.parts[3];
        // On the arm's own border the transition nodes come first, on the previous border they
        // come last, so that one is walked backwards. Each walk ends at the first node outside the
        // area.
        for (int i = 0; i < p1.count && (p1.nodes[i].flags & ROAD_PLNODE_TRANS); i++) take(p1.nodes[i]);
        for (int i = p3.count - 1; i >= 0 && (p3.nodes[i].flags & ROAD_PLNODE_TRANS); i--) take(p3.nodes[i]);
    }
    return rc;
}

// ---- fitting ----

namespace {

// Fits the plane z = x0 + x1·u + x2·v to n rows of (1, u, v) with heights b. Heights 1, 2 and 1 at
// (0, 0), (10, 0) and (0, 10) give z = 1, c_u = 0.1, c_v = 0. The junction is queued, so dependent
// data follows with the next road update.
int planeFit(tRoadInst *road, tRoadJunctionPriv *j, int n, const double *A, const double *b)
{
    double x[3] = {0, 0, 0};
    if (n < 1 || linSolveSORWithNoGuess(n, 3, A, b, x, 1.0) < 0) return -1;
    j->z = x[0];
    j->gridParam[2] = x[1]; // c_u
    j->gridParam[0] = x[2]; // c_v
    queue(road, j);
    return 0;
}

} // namespace

int roadFitExtendedJunctionSimpleHM2ConnectedLinks(tRoadInst *road, tRoadJunctionPriv *j)
{
    double A[3 * ROAD_JUNC_nArmsMax], b[ROAD_JUNC_nArmsMax];
    int n = 0;
    const unsigned keep = ROAD_ARM_KEEPELEV | ROAD_ARM_KEEPSLOPE | ROAD_ARM_KEEPCAMBER;
    for (tRoadJunctionArmPriv *a = j->firstArm; a && n < ROAD_JUNC_nArmsMax; a = ringNext(j, a)) {
        tRoadLinkRec *l = armLink(road, a);
        if (!l) continue;
        const int flags = a->armFlags;
        // With the keep bits set the link uses its own elevation, slope and camber at the
        // junction. Otherwise the height read here could come from the very surface being fitted.
        a->armFlags |= int(keep);
        roadUpdateSet(road, l->objId);
        // The update has to run before the height is read, so that the link's profiles reflect the
        // changed bits.
        roadUpdate(road, 6);
        double xyz[3];
        const int rc = roadLinkCalcXYZ(road, l->linkIdx, armNodeS(road, a), 0, xyz, nullptr);
        // The user's bits return before the result is checked, and the link is marked again. A
        // later update, here or after the loop, brings it back to its normal state.
        a->armFlags = flags;
        roadUpdateSet(road, l->objId);
        if (rc != 0) {
            roadUpdate(road, 6);
            return -1;
        }
        double uv[2];
        uvOf(j, xyz[0], xyz[1], uv);
        A[3 * n] = 1, A[3 * n + 1] = uv[0], A[3 * n + 2] = uv[1];
        b[n++] = xyz[2];
    }
    roadUpdate(road, 6);
    return n == 0 ? -1 : planeFit(road, j, n, A, b);
}

// samples holds n triples x, y, z in world coordinates. They are turned into the junction frame,
// so the fitted slopes are along u and v. Just Area junctions with a simple surface are accepted.
int RoadJunctionFitHM2Samples(tRoadInst *road, int id, int n, const double *samples)
{
    if (roadCheckObjId(road, "Fitting height map of junction", id, ROAD_OT_JUNCTION) != 0) return -1;
    tRoadJunctionPriv *j = roadJunctionOf(road, id);
    if (!j || j->type != RJT_Extended || j->hmType != ROAD_HM_SIMPLE)
        return roadLog(road, -1, ROAD_MSG_ERROR, "Fitting height map of junction - only for extended junctions with simple height map");
    if (n < 1 || !samples) return roadLog(road, -1, ROAD_MSG_ERROR, "Fitting height map of junction - not enough sample points");
    double *A = static_cast<double *>(roadMemCalloc(3 * n, sizeof(double)));
    double *b = static_cast<double *>(roadMemCalloc(n, sizeof(double)));
    int rc = -1;
    if (A && b) {
        for (int i = 0; i < n; i++) {
            double uv[2];
            uvOf(j, samples[3 * i], samples[3 * i + 1], uv);
            A[3 * i] = 1, A[3 * i + 1] = uv[0], A[3 * i + 2] = uv[1];
            b[i] = samples[3 * i + 2];
        }
        rc = planeFit(road, j, n, A, b);
    }
    free(A);
    free(b);
    return rc;
}

// Samples the surroundings with the links on their own profiles, grids and smooths the samples,
// and sets the result through the public setter. It runs road updates on the way, so it must not
// be called from within one.
int roadFitExtendedJunctionMeshHM2ConnectedLinks(tRoadInst *road, tRoadJunctionPriv *j)
{
    if (j->type != RJT_Extended) return -1;
    const int id = j->objId;
    j->angle = j->autoMeshAngle;
    // The frame is turned to the mesh heading first, so that the box computed later runs along the
    // grid axes.
    j->cosAngle = std::cos(j->angle * Deg2Rad), j->sinAngle = std::sin(j->angle * Deg2Rad);
    const unsigned keep = ROAD_ARM_KEEPELEV | ROAD_ARM_KEEPSLOPE | ROAD_ARM_KEEPCAMBER;
    int savedFlags[ROAD_JUNC_nArmsMax] = {};
    int neighbours[ROAD_JUNC_nArmsMax], neighbourAdapt[ROAD_JUNC_nArmsMax], nNeighbours = 0;
    for (int i = 0; i < j->armCapacity; i++) {
        tRoadJunctionArmPriv *a = j->arms[i];
        if (!a) continue;
        // The flags are saved by arm slot and are put back right after sampling, before the first
        // return.
        savedFlags[i] = a->armFlags;
        a->armFlags |= int(keep);
        const tRoadLinkRec *l = armLink(road, a);
        if (!l || a->linkNode < 0) continue;
        // The junction at the other end of the link is remembered together with its
        // ROAD_JUNC_MESHADAPT bit, since the updates below may touch it as well.
        const int other = l->node[a->linkNode == 1 ? 0 : 1].juncId;
        if (const tRoadJunctionPriv *o = roadJunctionOf(road, other)) {
            neighbours[nNeighbours] = other;
            neighbourAdapt[nNeighbours++] = o->flags & ROAD_JUNC_MESHADAPT;
        }
    }
    queue(road, j);
    roadUpdate(road, 9);
    tRoadHeightMapSample *samples = nullptr;
    const int nSamples = roadJunctionOf(road, id) == j ? roadSampleJunction(road, j, &samples) : 0;
    for (int i = 0; i < j->armCapacity; i++)
        if (j->arms[i]) j->arms[i]->armFlags = savedFlags[i];
    // Clears the bit only at neighbours that did not have it before. One that was already waiting
    // for a fit keeps its request, so two linked auto meshes do not keep triggering each other.
    const auto restoreNeighbours = [&] {
        for (int i = 0; i < nNeighbours; i++)
            if (tRoadJunctionPriv *o = roadJunctionOf(road, neighbours[i]); o && !neighbourAdapt[i])
                o->flags &= ~ROAD_JUNC_MESHADAPT;
    };
    if (nSamples <= 0) {
        free(samples);
        restoreNeighbours();
        return -1;
    }
    double box[4];
    int rc = roadExtendedJunctionGetUVBBoxWithTransitionArea(road, j, box);
    // The box is relative to the junction centre, the map wants it relative to the world origin
    // along the same turned axes. With angle 0, centre (100, 50) and a box from -10 to 10 both
    // ways this gives 90 to 110 and 40 to 60.
    const double ou = j->x * j->cosAngle + j->y * j->sinAngle, ov = -j->x * j->sinAngle + j->y * j->cosAngle;
    const double wbox[4] = {box[0] + ou, box[1] + ov, box[2] + ou, box[3] + ov};
    const double cell = j->autoMeshCellSize;
    tRoadHeightMap *map = roadCreateHeightMapFromSamples(cell, cell, j->autoMeshAngle, 0, nSamples, samples, wbox);
    free(samples);
    if (!map) {
        restoreNeighbours();
        return -1;
    }
    const int level = j->autoMeshSmoothing;
    // Levels 1, 2 and 3 mean 5, 20 and 35 passes, anything else none. Cells below 1 m get more
    // passes, as each one then reaches less far: level 2 with 0.5 m cells runs 40.
    int passes = level >= 1 && level <= 3 ? 15 * level - 10 : 0;
    if (cell < 0.999999999) passes = int(passes / cell);
    for (int i = 0; i < passes; i++) {
        tRoadHeightMap *next = roadHeightmapSmoothWithWeightedBoxFilter(map);
        if (!next) {
            roadDeleteHeightmap(&map);
            restoreNeighbours();
            return -1;
        }
        map = next;
    }
    // The record is read back so that friction, speed type and the other settings survive the set
    // below. Its old height-map blocks are released at once because a new mesh replaces them.
    tRoadJunction rec{};
    if (RoadGetJunction(road, id, &rec) != 0) {
        roadDeleteHeightmap(&map);
        restoreNeighbours();
        return -1;
    }
    roadJunctionFreeHMRecord(&rec);
    tRoadJunctionMesh mesh{};
    const double c = map->cosHeading, s = map->sinHeading;
    // The origin lies one cell before the map's first node in both directions, relative to the
    // centre; this goes with nU + 1 and nV + 1 spacings. For heading 0, x0 = 90, du = 1 and a
    // centre at x = 100 originX is -11.
    mesh.originX = map->x0 - map->du * c + map->dv * s - j->x;
    mesh.originY = map->y0 - map->du * s - map->dv * c - j->y;
    mesh.z0 = map->z0;
    mesh.angle = map->heading;
    mesh.scaleU = mesh.scaleV = 1;
    mesh.zScale = 1;
    mesh.mode = 0;
    mesh.nU = map->nu, mesh.nV = map->nv;
    mesh.uSpacing = static_cast<double *>(roadMemCalloc(map->nu + 1, sizeof(double)));
    mesh.vSpacing = static_cast<double *>(roadMemCalloc(map->nv + 1, sizeof(double)));
    mesh.rows = static_cast<double **>(roadMemCalloc(map->nu, sizeof(double *)));
    bool ok = mesh.uSpacing && mesh.vSpacing && mesh.rows;
    for (int i = 0; ok && i <= map->nu; i++) mesh.uSpacing[i] = map->du;
    for (int i = 0; ok && i <= map->nv; i++) mesh.vSpacing[i] = map->dv;
    for (int i = 0; ok && i < map->nu; i++) {
        mesh.rows[i] = static_cast<double *>(roadMemCalloc(map->nv, sizeof(double)));
        ok = mesh.rows[i] != nullptr;
        if (ok) std::memcpy(mesh.rows[i], map->z[i], sizeof(double) * size_t(map->nv));
    }
    roadDeleteHeightmap(&map);
    if (ok) {
        rec.type = RJT_Extended;
        rec.hmType = ROAD_HM_MESH;
        // rec now points to the local mesh, so roadJunctionFreeHMRecord must not be used on it any
        // more: it would free a record on the stack. The arrays are released through
        // freeMeshRecord instead.
        rec.hmMesh = &mesh;
        if (RoadSetJunction(road, id, &rec) != 0) rc = -1;
    } else {
        rc = -1;
    }
    freeMeshRecord(&mesh);
    restoreNeighbours();
    // The junction is looked up again by id, since setting it may have changed what the old
    // pointer refers to. The pending request is dropped because the mesh has just been fitted.
    if (tRoadJunctionPriv *now = roadJunctionOf(road, id); now && (now->flags & ROAD_JUNC_AUTOMESH))
        now->flags &= ~ROAD_JUNC_MESHADAPT;
    return rc;
}

int RoadJunctionFitSurf2ConnectedLinks(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "Fitting junc surface to connected links", id, ROAD_OT_JUNCTION) != 0) return -1;
    tRoadJunctionPriv *j = roadJunctionOf(road, id);
    if (!j || j->type != RJT_Extended)
        return roadLog(road, -1, ROAD_MSG_ERROR, "Fitting junc surface to connected links - invalid junction type");
    switch (j->hmType) {
    case ROAD_HM_SIMPLE: return roadFitExtendedJunctionSimpleHM2ConnectedLinks(road, j);
    case ROAD_HM_MESH: return roadFitExtendedJunctionMeshHM2ConnectedLinks(road, j);
    case ROAD_HM_CRG:
        return roadLog(road, -1, ROAD_MSG_WARNING, "Fitting junc surface to connected links - CRG height map type not supported");
    default:
        return roadLog(road, -1, ROAD_MSG_WARNING, "Fitting junc surface to connected links - height map type not supported");
    }
}

void roadExtendJunctionUnsetAllAutoMeshNeedsAdaptionFlags(tRoadInst *road)
{
    for (int i = 0; road && i < road->JuncSlots.Cap; i++)
        if (tRoadJunctionPriv *j = road->JuncSlots.Slot[i];
            j && j->type == RJT_Extended && j->hmType == ROAD_HM_MESH && (j->flags & ROAD_JUNC_AUTOMESH))
            j->flags &= ~ROAD_JUNC_MESHADAPT;
}

// Fits the auto meshes that ask for it, in slot order, each at most once per call. The closing
// reset also drops bits raised during the loop and those of failed fits, so these are not retried
// until the bit is set again.
void roadExtendedJunctionFitAutoMeshs2ConnectedLinks(tRoadInst *road)
{
    for (int i = 0; road && i < road->JuncSlots.Cap; i++) {
        const tRoadJunctionPriv *j = road->JuncSlots.Slot[i];
        if (j && j->type == RJT_Extended && j->hmType == ROAD_HM_MESH && (j->flags & ROAD_JUNC_AUTOMESH) &&
            (j->flags & ROAD_JUNC_MESHADAPT))
            RoadJunctionFitSurf2ConnectedLinks(road, j->objId);
    }
    roadExtendJunctionUnsetAllAutoMeshNeedsAdaptionFlags(road);
}

// ---- public getters and setters ----

int RoadJunctionGetHeightMapType(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "Getting junction height map type", id, ROAD_OT_JUNCTION) != 0) return -1;
    const tRoadJunctionPriv *j = roadJunctionOf(road, id);
    if (!j) return -1;
    // Other junction kinds give ROAD_HM_UNKNOWN, which keeps them apart from -1 for a bad id.
    return j->type == RJT_Extended ? j->hmType : ROAD_HM_UNKNOWN;
}

// Has three results: 1 set, 0 not set, and -1 for a bad id or a junction without a mesh height
// map, so the value must not be used as a plain truth value.
int RoadExtendedJunctionAutoMeshFlagIsSet(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "Getting junction auto mesh flag", id, ROAD_OT_JUNCTION) != 0) return -1;
    const tRoadJunctionPriv *j = roadJunctionOf(road, id);
    if (!j || j->type != RJT_Extended || j->hmType != ROAD_HM_MESH) return -1;
    return j->flags & ROAD_JUNC_AUTOMESH ? 1 : 0;
}

int RoadExtendedJunctionSetAutoMeshFlag(tRoadInst *road, int id, int flag)
{
    if (roadCheckObjId(road, "Setting junction auto mesh flag", id, ROAD_OT_JUNCTION) != 0) return -1;
    tRoadJunctionPriv *j = roadJunctionOf(road, id);
    if (!j) return -1;
    if (j->type == RJT_Extended && j->hmType == ROAD_HM_MESH) {
        // Switching the flag on also requests a fit, which
        // roadExtendedJunctionFitAutoMeshs2ConnectedLinks carries out. Switching it off withdraws
        // a pending one. Junctions without a mesh are left unchanged and still return 0.
        if (flag)
            j->flags |= ROAD_JUNC_AUTOMESH | ROAD_JUNC_MESHADAPT;
        else
            j->flags &= ~(ROAD_JUNC_AUTOMESH | ROAD_JUNC_MESHADAPT);
    }
    return 0;
}

int RoadExtendedJunctionGetAutoMeshParam(tRoadInst *road, int id, tRoadAutoMeshParam *p)
{
    if (roadCheckObjId(road, "Getting junction auto mesh parameters", id, ROAD_OT_JUNCTION) != 0) return -1;
    const tRoadJunctionPriv *j = roadJunctionOf(road, id);
    if (!j || !p) return -1;
    *p = {j->autoMeshAngle, j->autoMeshCellSize, j->autoMeshSmoothing};
    return 0;
}

int RoadExtendedJunctionSetAutoMeshParam(tRoadInst *road, int id, const tRoadAutoMeshParam *p)
{
    if (roadCheckObjId(road, "Setting junction auto mesh parameters", id, ROAD_OT_JUNCTION) != 0) return -1;
    tRoadJunctionPriv *j = roadJunctionOf(road, id);
    if (!j || !p) return -1;
    // The values are stored as given and the present mesh stays as it is. They take effect with
    // the next mesh fit, where a smoothing outside 1 to 3 means no smoothing.
    j->autoMeshAngle = p->angle, j->autoMeshCellSize = p->cellSize, j->autoMeshSmoothing = p->smoothing;
    return 0;
}
