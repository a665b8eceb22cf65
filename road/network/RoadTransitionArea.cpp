// Road transition areas: the four-cornered strip between a link end and the surface of an Area
// or Virtual junction, over which the height is blended from the link's into the junction's:
// its derived parameters, outline, inversion from x/y to (u, v), height blend and validity.
// One thread per instance; the inversion and the blend allocate nothing.
#include "road/network/RoadJunction.h"

#include "road/core/Road.h"
#include "road/network/RoadEvalJunction.h"
#include "road/geometry/RoadGeometry.h"
#include "road/network/RoadJunction_Internal.h"
#include "road/geometry/RoadPolynom.h"

#include <cmath>
#include <cstdlib>

using namespace roadJunc;

namespace {

void sub2(const double a[3], const double b[3], double out[2])
{
    out[0] = a[0] - b[0], out[1] = a[1] - b[1];
}

// The tolerance is absolute, so the same Eps applies to lengths, to cross products and to the
// unit-free v.
bool near0(double v)
{
    return std::fabs(v) <= Eps;
}

void addNode(tRoadPolyline *pl, const double p[3], double u, uint32_t flags)
{
    const tRoadPolylineNode n{p[0], p[1], p[2], u, flags};
    roadPolylineAddNode(pl, &n);
}

void copyNode(tRoadPolyline *pl, const tRoadPolylineNode &n)
{
    roadPolylineAddNode(pl, &n);
}

} // namespace

// Gives the area four zeroed, empty parts. nParts follows the allocation, so after a failure it is
// 0 and loops over the parts do nothing.
int roadTransitionAreaAllocOutline(tRoadTransitionArea *ta)
{
    ta->outline.parts = static_cast<tRoadPolyline *>(roadMemCalloc(4, sizeof(tRoadPolyline)));
    ta->outline.nParts = ta->outline.parts ? 4 : 0;
    return ta->outline.parts ? 0 : -1;
}

void roadTransitionAreaFreeOutline(tRoadTransitionArea *ta)
{
    roadClearOutline(&ta->outline);
}

// Empties the four parts but keeps their array, so the outline can be refilled without a new
// allocation. Assigning an empty polyline also drops the freed node pointer.
void roadTransitionAreaResetOutline(tRoadTransitionArea *ta)
{
    for (int i = 0; ta->outline.parts && i < ta->outline.nParts; i++) {
        free(ta->outline.parts[i].nodes);
        ta->outline.parts[i] = tRoadPolyline{};
    }
}

// Derives from the corners p0 to p3 what the inversion reads, so it must run again after a corner
// moves and before roadTransitionAreaSetEval. It also clears the invalid bit, which only
// roadTransitionAreaIsInvalid sets again.
void roadTransitionAreaCompleteParams(tRoadTransitionArea *ta)
{
    sub2(ta->p1, ta->p0, ta->e01);
    sub2(ta->p2, ta->p3, ta->e32);
    sub2(ta->p3, ta->p0, ta->e03);
    sub2(ta->p2, ta->p1, ta->e12);
    ta->len01 = std::hypot(ta->e01[0], ta->e01[1]);
    ta->len32 = std::hypot(ta->e32[0], ta->e32[1]);
    ta->len03 = std::hypot(ta->e03[0], ta->e03[1]);
    ta->len12 = std::hypot(ta->e12[0], ta->e12[1]);
    for (int k = 0; k < 2; k++) {
        // The strip is the bilinear patch P(u, v) = p0 + u·d01 + v·d03 + u·v·twist; twist is zero
        // for a parallelogram. At u = v = 1 the sum gives p2.
        ta->twist[k] = ta->p0[k] - ta->p1[k] + ta->p2[k] - ta->p3[k];
        ta->d01[k] = ta->e01[k];
        ta->d03[k] = ta->e03[k];
    }
    // Twice the v² coefficient of the inversion's quadratic.
    ta->qa2 = 2 * cross2(ta->twist, ta->d03);
    const double c = cross2(ta->d01, ta->d03);
    ta->qc0 = c * c;
    ta->flags &= ~1;
}

// Inverts the bilinear patch: v comes first, from an equation with u eliminated, then u from the x
// or y component. Returns -1 without touching out if no finite solution is found. u is not limited
// to 0..1, so a point beside the strip can still succeed.
int roadTransitionAreaSetEval(const tRoadTransitionArea *ta, const double xy[2], tRoadTransEval *out)
{
    const double r[2] = {xy[0] - ta->p0[0], xy[1] - ta->p0[1]};
    const double *tw = ta->twist, *d01 = ta->d01, *d03 = ta->d03;
    double u = 0, v = 0, t;
    bool haveU = false;
    // The two side edges fix u directly, which spares them the divisions further down.
    if (roadXYOnLine(xy, ta->p0, ta->e03, &t)) {
        u = 0, v = t, haveU = true;
    } else if (roadXYOnLine(xy, ta->p1, ta->e12, &t)) {
        u = 1, v = t, haveU = true;
    } else {
        const double c01x03 = cross2(d01, d03);
        const bool zeroLength = std::fabs(ta->length - 1e-6) <= Eps || ta->length < 9.99e-7;
        // Crossing r - v·d03 with d01 + v·twist eliminates u and leaves (twist × d03)·v² + (r ×
        // twist + d01 × d03)·v + r × d01 = 0. Example: corners (0,0), (4,0), (6,10), (0,10) and xy
        // (2.5,5) give qa2 = 40, b = 30, D = 2500, hence v = (-30 + 50) / 40 = 0.5.
        if (std::fabs(ta->qa2) > Eps) {
            const double b = cross2(r, tw) + c01x03;
            const double D = b * b - 2 * ta->qa2 * cross2(r, d01);
            if (D < -Eps) return -1;
            // A slightly negative D from rounding counts as 0. With d01 × d03 positive, this root
            // is the one that gives v = 0 at p0.
            v = (-b + std::sqrt(D > 0 ? D : 0)) / ta->qa2;
        } else {
            // Linear in v: (d01 × d03 + r × twist)·v = d01 × r; component forms where that
            // factor vanishes.
            const double den = c01x03 + cross2(r, tw);
            if (!near0(den)) {
                v = cross2(d01, r) / den;
            } else if (near0(tw[0]) && !near0(d03[0]) && near0(d01[0])) {
                v = r[0] / d03[0];
            } else if (near0(tw[1]) && near0(d01[1]) && !near0(d03[1])) {
                v = r[1] / d03[1];
            } else if (zeroLength) {
                // A strip without length has no usable v, so the point is placed on the link end
                // by its distance from p0.
                v = 0, u = std::hypot(r[0], r[1]) / ta->len01, haveU = true;
            } else {
                return -1;
            }
        }
        // Only a v solved above is checked against 0..1; a v taken from an edge is used as it is.
        if (!haveU) {
            if (v < -Eps || v > 1.000000001) return -1;
            if (near0(v)) {
                // On the end edges u is a distance ratio. If the edge has no length, the result is
                // not finite and is rejected below.
                u = std::hypot(r[0], r[1]) / ta->len01;
            } else if (near0(v - 1)) {
                u = std::hypot(xy[0] - ta->p3[0], xy[1] - ta->p3[1]) / ta->len32;
            } else {
                // The y component gives u unless it vanishes, as it does for a strip along y; then
                // x is used. In the example above ny = 0, so u = 2.5 / (4 + 2·0.5) = 0.5.
                const double ny = r[1] - d03[1] * v, dy = d01[1] + tw[1] * v;
                if (!near0(ny) && !near0(dy)) {
                    u = ny / dy;
                } else {
                    const double nx = r[0] - d03[0] * v, dx = d01[0] + tw[0] * v;
                    if (near0(nx) || near0(dx)) return -1;
                    u = nx / dx;
                }
            }
            if (!std::isfinite(u)) return -1;
        }
    }
    if (!std::isfinite(v) || !std::isfinite(u)) return -1;
    out->u = u, out->v = v;
    // C and E are the points with this u on the link end and on the junction side. The height is
    // blended along the straight line from C to E.
    for (int k = 0; k < 2; k++) {
        out->C[k] = ta->p0[k] + u * ta->e01[k];
        out->E[k] = ta->p3[k] + u * ta->e32[k];
        out->EC[k] = out->E[k] - out->C[k];
    }
    out->L = std::hypot(out->EC[0], out->EC[1]);
    out->n[0] = out->EC[0], out->n[1] = out->EC[1];
    unit2(out->n);
    // m points across the strip at this v, from the p0-p3 side to the p1-p2 side. It need not be
    // perpendicular to n.
    for (int k = 0; k < 2; k++) out->m[k] = (ta->p1[k] + v * ta->e12[k]) - (ta->p0[k] + v * ta->e03[k]);
    unit2(out->m);
    return 0;
}

namespace {

// (dz/dx, dz/dy) of the surface with the slopes su along m and sv along n.
void gradientFromUV(const double m[2], const double n[2], double su, double sv, double out[2])
{
    const double a[3] = {m[0], m[1], su}, b[3] = {n[0], n[1], sv};
    const double N[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    roadNUV2DZDXY(N, out);
}

} // namespace

void roadTransitionAreaDZDUV2DZDXY(const tRoadTransEval *ev, const double dzduv[2], double out[2])
{
    gradientFromUV(ev->m, ev->n, dzduv[0], dzduv[1], out);
}

// The slope along a unit vector is its dot product with the gradient, so no right angle between m
// and n is needed.
void roadTransitionAreaDZDXY2DZDUV(const tRoadTransEval *ev, const double g[2], double out[2])
{
    out[0] = dot2(ev->m, g);
    out[1] = dot2(ev->n, g);
}

int roadTransitionAreaEvalXY(tRoadInst *road, tRoadJunctionPriv *j, int armId, const double xy[2], double *z,
                             double grad[2], double second[2])
{
    const tRoadJunctionArmPriv *a = roadJunctionArmOf(road, armId);
    if (!a || !j) return -1;
    // Set early so that a failure after this point still leaves the junction's own height in z,
    // along with the -1.
    if (z) *z = j->z;
    tRoadTransEval ev;
    if (roadTransitionAreaSetEval(&a->trans, xy, &ev) != 0) return -1;
    double z0, z1, g0[2] = {0, 0}, g1[2] = {0, 0};
    if (roadCalcJArmLinkZ(road, a, j, ev.u, &z0, g0) != 0 || roadCalcJArmJuncZ(road, j, ev.E, &z1, g1) != 0) return -1;
    tRoadCubicPoly c;
    // The slopes per metre are multiplied by L to fit a cubic over 0..1. The scaling then
    // stretches it to 0..L, so that w and the derivatives below are in metres.
    roadGet1DCPCoeff(z0, z1, ev.L * dot2(ev.n, g0), ev.L * dot2(ev.n, g1), &c);
    if (ev.L > Eps) RoadScalePolynom(ev.L, 1, &c, &c);
    const double w = ev.L * ev.v;
    if (z) *z = roadCubicPolyCalc(c, w);
    if (grad) {
        const double sv = roadCubicPolyDeriv(c, w);
        // The slope across the strip is blended linearly between both ends; the one along it comes
        // from the cubic.
        const double su = (1 - ev.v) * dot2(ev.m, g0) + ev.v * dot2(ev.m, g1);
        gradientFromUV(ev.m, ev.n, su, sv, grad);
    }
    if (grad && second) {
        const double k = roadCubicPolyDeriv2(c, w);
        second[0] = ev.n[0] * k, second[1] = ev.n[1] * k;
    }
    return 0;
}

// Tries the inversion on the transition nodes of both side edges, from the start of part 1 and
// backwards from the end of part 3, each up to the first unflagged node. The result is kept in
// flag bit 1; without an outline the area counts as valid.
int roadTransitionAreaIsInvalid(tRoadTransitionArea *ta)
{
    tRoadTransEval ev;
    const auto fails = [&](const tRoadPolylineNode &n) {
        const double xy[2] = {n.x, n.y};
        return roadTransitionAreaSetEval(ta, xy, &ev) != 0;
    };
    bool bad = false;
    if (ta->outline.parts && ta->outline.nParts >= 4) {
        const tRoadPolyline &p1 = ta->outline.parts[1], &p3 = ta->outline.parts[3];
        for (int i = 0; !bad && i < p1.count && (p1.nodes[i].flags & ROAD_PLNODE_TRANS); i++) bad = fails(p1.nodes[i]);
        for (int i = p3.count - 1; !bad && i > 0 && (p3.nodes[i].flags & ROAD_PLNODE_TRANS); i--) bad = fails(p3.nodes[i]);
    }
    if (bad) {
        ta->flags |= 1;
        return 1;
    }
    ta->flags &= ~1;
    return 0;
}

// Only reads what the last outline update stored, and logs each of the two causes that applies.
int roadJunctionArmTransitionAreaIsInvalid(tRoadInst *road, tRoadJunctionArmPriv *a, int log)
{
    const bool crosses = a->trans.outline.flags & ROAD_OUTLINE_CROSSES;
    const bool broken = a->trans.flags & 1;
    if (log && crosses)
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Invalid junction arm %h - outline of transition area is self intersecting",
                a->objId);
    if (log && broken)
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Invalid junction arm %h - transition area can not be evaluated",
                a->objId);
    return crosses || broken ? 1 : 0;
}

// Rebuilds the ring p0-p1, side, p2-p3, side from the corners and the borders of the junction.
// roadTransitionAreaCompleteParams must have run before, because the closing check inverts points.
// On -1 after the reset the outline stays partly filled and the invalid bit is not updated.
int roadJunctionArmTransitionAreaUpdateOutline(tRoadInst *road, tRoadJunctionArmPriv *a)
{
    tRoadJunctionPriv *j = roadJunctionOfArm(road, a);
    tRoadTransitionArea &ta = a->trans;
    if (!j || !ta.outline.parts || ta.outline.nParts < 4) return -1;
    roadTransitionAreaResetOutline(&ta);
    tRoadPolyline *P = ta.outline.parts;
    addNode(&P[0], ta.p0, -1.0, 3);
    addNode(&P[0], ta.p1, -1.0, 3);
    addNode(&P[2], ta.p2, -1.0, 3);
    addNode(&P[2], ta.p3, -1.0, 3);
    const bool virt = j->type == RJT_Virtual;
    const tRoadPolyline *own = virt ? (j->outline && j->outline->nParts > 1 ? &j->outline->parts[1] : nullptr)
                                    : roadJunctionGetJArmPolyline(j, a);
    if (own) {
        // A zero border has no course of its own to copy, so the side becomes a straight line
        // between the corners.
        if (!virt && own->count == 3 && (own->nodes[0].flags & ROAD_PLNODE_ZEROBORDER)) {
            addNode(&P[1], ta.p1, -1.0, 3);
            addNode(&P[1], ta.p2, -1.0, 3);
        } else {
            // The arm's own border starts with its transition nodes; the first unflagged node ends
            // this side.
            for (int i = 0; i < own->count && (own->nodes[i].flags & ROAD_PLNODE_TRANS); i++) copyNode(&P[1], own->nodes[i]);
        }
    }
    if (P[1].count < 2) return -1;
    const tRoadPolyline *prev = nullptr;
    if (virt)
        prev = j->outline && j->outline->nParts > 3 ? &j->outline->parts[3] : nullptr;
    else if (a->prev)
        prev = roadJunctionGetJArmPolyline(j, a->prev);
    if (prev) {
        if (virt) {
            for (int i = 0; i < prev->count; i++)
                if (prev->nodes[i].flags & ROAD_PLNODE_TRANS) copyNode(&P[3], prev->nodes[i]);
        } else if (prev->count == 3 && (prev->nodes[0].flags & ROAD_PLNODE_ZEROBORDER)) {
            addNode(&P[3], ta.p3, -1.0, 3);
            addNode(&P[3], ta.p0, -1.0, 3);
        } else {
            // The flagged nodes at the start of the previous arm's border belong to that arm's own
            // area and are skipped; those after the gap form this side. With flags T T - - T T, i
            // stops at 2 and nodes 4 and 5 are copied.
            int i = 0;
            if (prev->count > 0 && (prev->nodes[0].flags & ROAD_PLNODE_TRANS))
                for (i = 1; i < prev->count && (prev->nodes[i].flags & ROAD_PLNODE_TRANS);) i++;
            for (; i < prev->count; i++)
                if (prev->nodes[i].flags & ROAD_PLNODE_TRANS) copyNode(&P[3], prev->nodes[i]);
        }
    }
    // Also reached with an empty side when the arm has no previous arm.
    if (P[3].count < 2) return -1;
    roadOutlineCheckSelfIntersection(&ta.outline);
    roadTransitionAreaIsInvalid(&ta);
    return 0;
}
