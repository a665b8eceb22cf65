// Road junction arm boundary scan: the polyline of the carriageway border between one arm and
// the next arm of the ring, for the road-boundary curves of paths and routes: along the patch
// sides of a Standard junction (continued across the patches they attach to), the border parts
// of Area and Virtual junctions. One thread per instance; the result belongs to the caller.
#include "road/network/RoadJunction.h"

#include "road/core/Road.h"
#include "road/network/RoadEvalJunction.h"
#include "road/network/RoadJunction_Internal.h"

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace roadJunc;

namespace {

struct tPoint {
    double x, y, z;
};

// False when the evaluation fails, in which case p is left untouched.
bool evalArm(tRoadInst *road, const tRoadJunctionArmPriv *a, double u, double v, tPoint *p)
{
    const double uv[2] = {u, v};
    double xyz[3];
    if (RoadJunctionArmGeoEval(road, a->objId, uv, xyz, nullptr) != 0) return false;
    *p = {xyz[0], xyz[1], xyz[2]};
    return true;
}

// Appends the side at constant u from v = 0 to v = 1 in steps of 0.1, so at most 11 points. Points
// that cannot be evaluated are skipped, which is why callers check for an empty result before
// using back().
void sampleSide(tRoadInst *road, const tRoadJunctionArmPriv *a, double u, std::vector<tPoint> &out)
{
    for (int i = 0; i <= 10; i++) {
        tPoint p;
        if (evalArm(road, a, u, i * 0.1, &p)) out.push_back(p);
    }
}

// Grid bounds of v on the 0.1 raster.
void gridBounds(double v, double *lower, double *upper)
{
    if (v <= 0) {
        *lower = *upper = 0;
        return;
    }
    // For v = 0.25 the sum stops at 0.3 with prev at 0.2, giving the bounds 0.2 and 0.3.
    double prev = 0, sum = 0;
    while (sum < v) prev = sum, sum += 0.1;
    *upper = std::fmin(sum, 1.0);
    *lower = std::fmax(prev, 0.0);
    // A v on the raster gets equal bounds, which callers must expect before dividing by their
    // distance.
    if (std::fabs(sum - v) <= Eps) *lower = *upper;
}

// The continuation of the point at the end of the current arm's inner edge onto the patch it
// attaches to; 0 with the attached arm, its u and the grid bounds, the point adjusted.
int continueOnto(tRoadInst *road, const tRoadJunctionArmPriv *cur, bool forward, tPoint *last,
                 const tRoadJunctionArmPriv **next, double *u, double *lo, double *hi)
{
    int nb = -1;
    double uv[2];
    // The inner edge is v = 1, where sampleSide ends. A forward scan runs along u = 1 and leaves
    // the edge at that corner, a reversed one at u = 0.
    if (RoadJunctionArmUOnBezV1ToJunctionArmUV(road, cur->objId, forward ? 1 : 0, &nb, uv) != 0) return -1;
    const tRoadJunctionArmPriv *att = roadJunctionArmOf(road, nb);
    if (!att) return -1;
    gridBounds(uv[1], lo, hi);
    tPoint a, b;
    if (!evalArm(road, att, uv[0], *lo, &a) || !evalArm(road, att, uv[0], *hi, &b)) return -1;
    // The end point moves onto the straight line between the two raster points, so it lies on the
    // attached patch's sampled polyline rather than on its exact surface. With v = 0.25 between
    // 0.2 and 0.3, f is 0.5. The point is written only after both evaluations succeed, so a
    // failure leaves it as it was.
    const double f = *hi - *lo > Eps ? (uv[1] - *lo) / (*hi - *lo) : 0;
    *last = {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)};
    *next = att;
    *u = uv[0];
    return 0;
}

// Copies the points into a newly allocated node array. No points gives count 0 and null nodes,
// still with return value 0. A negative juncId leaves the junction fields of out as the caller set
// them.
int fill(const std::vector<tPoint> &pts, tRoadScanPolyline *out, int juncId)
{
    out->count = 0;
    out->nodes = nullptr;
    if (!pts.empty()) {
        out->nodes = static_cast<tRoadScanNode *>(roadMemCalloc(int(pts.size()), sizeof(tRoadScanNode)));
        if (!out->nodes) return -1;
        for (size_t i = 0; i < pts.size(); i++) out->nodes[i] = {pts[i].x, pts[i].y, pts[i].z, -1, -1};
        out->count = int(pts.size());
    }
    if (juncId >= 0) out->juncId = juncId, out->reserved = -1;
    return 0;
}

// True when b comes after a in the first sequence that holds both arms; false when neither
// sequence holds both.
bool laterInSequence(const tRoadJunctionPriv *j, const tRoadJunctionArmPriv *a, const tRoadJunctionArmPriv *b)
{
    for (int s = 0; s < 2; s++) {
        const int n = s == 0 ? j->nSeq1 : j->nSeq2;
        tRoadJunctionArmPriv *const *q = s == 0 ? j->seq1 : j->seq2;
        int ia = -1, ib = -1;
        for (int i = 0; i < n; i++) {
            if (q[i] == a) ia = i;
            if (q[i] == b) ib = i;
        }
        if (ia >= 0 && ib >= 0) return ib > ia;
    }
    return false;
}

} // namespace

// Walks from the outer end of one arm inward, hopping from patch to patch until it reaches the
// target corner. The result must run from A to B, so a walk that starts at B is marked reversed
// and turned round at the end. A main arm's corner is expressed on the patch of m1, with v = 0 for
// m1 and v = 1 for m2.
int scanSimpleJunctionArmBoundary(tRoadInst *road, tRoadJunctionPriv *j, tRoadJunctionArmPriv *A, tRoadScanPolyline *out)
{
    tRoadJunctionArmPriv *B = A->next, *m1 = j->mainArm1, *m2 = j->mainArm2;
    if (!B) return -1;
    const bool aMain = A == m1 || A == m2, bMain = B == m1 || B == m2;
    const tRoadJunctionArmPriv *start;
    double u0, tu, tv;
    const tRoadJunctionArmPriv *targetArm;
    bool reversed;
    if (A == m1 && B == m2) {
        start = m1, u0 = 1, reversed = false, targetArm = m1, tu = 1, tv = 1;
    } else if (A == m2 && B == m1) {
        start = m1, u0 = 0, reversed = true, targetArm = m1, tu = 0, tv = 1;
    } else if (aMain && !bMain) {
        start = B, u0 = 0, reversed = true, targetArm = m1, tu = A == m1 ? 1 : 0, tv = A == m1 ? 0 : 1;
    } else if (!aMain && bMain) {
        start = A, u0 = 1, reversed = false, targetArm = m1, tu = B == m2 ? 1 : 0, tv = B == m2 ? 1 : 0;
    } else if (laterInSequence(j, A, B)) {
        // With two side arms the walk starts at the one later in the sequence and aims at the
        // outer corner (v = 0) of the earlier one.
        start = B, u0 = 0, reversed = true, targetArm = A, tu = 1, tv = 0;
    } else {
        start = A, u0 = 1, reversed = false, targetArm = B, tu = 0, tv = 0;
    }
    tPoint target;
    if (!evalArm(road, targetArm, tu, tv, &target)) return -1;
    std::vector<tPoint> pts;
    sampleSide(road, start, u0, pts);
    if (pts.empty()) return -1;
    const tRoadJunctionArmPriv *cur = start;
    double lastU = u0;
    // The guard bounds the number of hops, so arms attached in a circle cannot loop forever.
    for (int guard = 0; guard < 2 * ROAD_JUNC_nArmsMax; guard++) {
        const tPoint &l = pts.back();
        // The target counts as reached within 0.001 in plan; height is ignored.
        if ((l.x - target.x) * (l.x - target.x) + (l.y - target.y) * (l.y - target.y) <= 1.0000000000000002e-6) break;
        const tRoadJunctionArmPriv *att;
        double u, lo, hi;
        // A main patch ends the walk, and so does a failed continuation; the points gathered so
        // far are then still returned as a success.
        if (cur == m1 || cur == m2 || continueOnto(road, cur, !reversed, &pts.back(), &att, &u, &lo, &hi) != 0) break;
        double side;
        if (att == m1)
            side = 1;
        else if (att == m2)
            side = 0;
        else if (att == cur->next)
            side = 0;
        else if (att == cur->prev)
            side = 1;
        else
            return -1;
        // The same side value means the walk keeps going inward, from hi up to v = 1, and may hop
        // again. A different one means it turns outward, from lo down to v = 0. Example: going
        // forward from A at u = 1 onto the next arm gives side 0, so v falls to that arm's outer
        // end.
        if (std::fabs(side - lastU) <= Eps) {
            for (double v = hi; v <= 1 + Eps; v += 0.1) {
                tPoint p;
                if (evalArm(road, att, side, v, &p)) pts.push_back(p);
            }
        } else {
            for (double v = lo; v >= -Eps; v -= 0.1) {
                tPoint p;
                if (evalArm(road, att, side, v, &p)) pts.push_back(p);
            }
        }
        cur = att;
        lastU = side;
    }
    if (reversed) std::vector<tPoint>(pts.rbegin(), pts.rend()).swap(pts);
    return fill(pts, out, j->objId);
}

namespace {

// Two side arms between the main arms that share halves of the same main-patch side.
int scanSharedSide(tRoadInst *road, tRoadJunctionPriv *j, tRoadJunctionArmPriv *A, tRoadScanPolyline *out)
{
    // Both sides are sampled from the outside in, A at u = 1 and B at u = 0, and are joined along
    // the main patch between their attachment points.
    tRoadJunctionArmPriv *B = A->next, *m1 = j->mainArm1;
    std::vector<tPoint> own, other;
    sampleSide(road, A, 1, own);
    sampleSide(road, B, 0, other);
    if (own.empty() || other.empty()) return -1;
    const tRoadJunctionArmPriv *attA, *attB;
    double uA, loA, hiA, uB, loB, hiB;
    if (continueOnto(road, A, true, &own.back(), &attA, &uA, &loA, &hiA) != 0 ||
        continueOnto(road, B, false, &other.back(), &attB, &uB, &loB, &hiB) != 0 ||
        (attA != j->mainArm1 && attA != j->mainArm2) || (attB != j->mainArm1 && attB != j->mainArm2)) {
        fill({}, out, -1);
        return -1;
    }
    // When A follows m1 in the ring, A attaches at the lower v of the main side and B at the
    // higher; otherwise it is the other way round. f and e are the raster points that bound the
    // gap between them from below and above.
    const bool ownLower = A->prev == m1;
    const double f = ownLower ? hiA : hiB, e = ownLower ? loB : loA;
    // At most one raster step apart, the two ends are joined directly, and one of them is dropped
    // if they coincide so that the point does not appear twice.
    if (e - f <= 0.1 + Eps) {
        const tPoint &a = own.back(), &b = other.back();
        if (std::hypot(a.x - b.x, a.y - b.y) <= 0.001) other.pop_back();
    } else {
        const double u = ownLower ? 1 : 0;
        std::vector<tPoint> mid;
        // For f = 0.3 and e = 0.6 this adds v = 0.3, 0.4, 0.5 and 0.6. Eps keeps the last point
        // despite rounding in the repeated addition.
        for (double v = f; v <= e + Eps; v += 0.1) {
            tPoint p;
            if (evalArm(road, m1, u, v, &p)) mid.push_back(p);
        }
        // The points were collected with rising v, but here A sits at the higher end, so they are
        // turned to run from A to B.
        if (!ownLower) std::vector<tPoint>(mid.rbegin(), mid.rend()).swap(mid);
        own.insert(own.end(), mid.begin(), mid.end());
    }
    // B was sampled inward, so it is appended backwards to finish at its outer end.
    own.insert(own.end(), other.rbegin(), other.rend());
    return fill(own, out, -1);
}

} // namespace

// On success the caller owns out->nodes. The previous content of out is overwritten without being
// freed, so release an earlier result before reusing the struct.
int RoadScanJunctionArmBoundary(tRoadInst *road, int armId, tRoadScanPolyline *out)
{
    if (roadCheckObjId(road, "Scan junction arm boundary", armId, ROAD_OT_JUNCTIONARM) != 0 || !out) return -1;
    *out = tRoadScanPolyline{0, nullptr, -1, -1};
    tRoadJunctionArmPriv *a = roadJunctionArmOf(road, armId);
    tRoadJunctionPriv *j = roadJunctionOfArm(road, a);
    if (!a || !j) return -1;
    switch (j->type) {
    case RJT_Extended: {
        const tRoadPolyline *pl = roadJunctionGetJArmPolyline(j, a);
        if (!pl) return -1;
        std::vector<tPoint> pts;
        for (int i = 0; i < pl->count; i++) pts.push_back({pl->nodes[i].x, pl->nodes[i].y, pl->nodes[i].z});
        return fill(pts, out, -1);
    }
    case RJT_Virtual: {
        if (!j->firstArm || !j->outline || j->outline->nParts < 4) return -1;
        // The arm after the first has no border part: the result is empty but valid.
        if (a == j->firstArm->next) return 0;
        // The first arm takes outline part 1 and the one before it part 3, hence the check for at
        // least four parts; other arms fail.
        const int part = a == j->firstArm ? 1 : a == j->firstArm->prev ? 3 : -1;
        if (part < 0) return -1;
        std::vector<tPoint> pts;
        const tRoadPolyline &pl = j->outline->parts[part];
        for (int i = 0; i < pl.count; i++) pts.push_back({pl.nodes[i].x, pl.nodes[i].y, pl.nodes[i].z});
        return fill(pts, out, -1);
    }
    case RJT_Simple: {
        const bool sideArm = a != j->mainArm1 && a != j->mainArm2;
        const bool nextSide = a->next && a->next != j->mainArm1 && a->next != j->mainArm2;
        // The shared-side scan applies only if both this arm and the next are side arms; pairs
        // with a main arm use the general walk even when the flag is set.
        if ((j->flags & ROAD_JUNC_SHAREDSIDE) && sideArm && nextSide) return scanSharedSide(road, j, a, out);
        const int rc = scanSimpleJunctionArmBoundary(road, j, a, out);
        if (rc != 0) {
            free(out->nodes);
            *out = tRoadScanPolyline{0, nullptr, -1, -1};
        }
        return rc;
    }
    default: return -1;
    }
}
