// Road evaluation of bumps: after a point query has the road surface of a link (or of a
// junction: the bumps of each of its lines, at the point's foot on that line), the bumps of the
// combination at the point's s add their heights, gradients and curvatures, and set the
// friction (beams, cones, friction stripes, meshes, lateral and road-side raised profiles,
// waves, and OpenCRG patches through their module). One thread per handle; nothing here
// allocates or logs.
#include "road/eval/RoadEval_Internal.h"

#include "road/core/Road.h"
#include "road/core/RoadMemory.h"
#include "road/eval/RoadOpenCRGEval.h"
#include "road/geometry/RoadInterpolation.h"
#include "road/geometry/RoadPolyline.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLink.h"
#include "road/objects/RoadBump.h"

#include <algorithm>
#include <cmath>

namespace {

const double Eps = 1e-9;

int maskBit(int type)
{
    switch (type) {
    case 200: return ROAD_BUMP_BEAM;
    case 201: return ROAD_BUMP_CONE;
    case 202: return ROAD_BUMP_FRICTION;
    case 203: return ROAD_BUMP_MESH;
    case 204: return ROAD_BUMP_LATPROFILE;
    case 205: return ROAD_BUMP_RAISEDPROFILE;
    case 206: return ROAD_BUMP_WAVE;
    default: return ROAD_BUMP_CRG;
    }
}

bool acts(const tRoadEval *h, const tRoadBumpObj *b)
{
    return (h->bumpMask & ROAD_BUMP_ALL) || (h->bumpMask & maskBit(b->type));
}

bool slopesWanted(const tRoadEval *h)
{
    return h->wantGrad || (h->evalFlags & ROAD_EVAL_CURVZ);
}

// The point in a bump's own frame: x/y offsets from its origin for x/y shapes, else s/t offsets.
void local(const tRoadEval *h, const tRoadBumpObj *b, int xyShape, double c, double sn, const double st[2],
           double *along, double *across)
{
    const double dx = xyShape ? h->pos[0] - b->pos[0] : st[0] - b->sRef;
    const double dy = xyShape ? h->pos[1] - b->pos[1] : st[1] - b->tRef;
    *along = c * dx + sn * dy;
    *across = c * dy - sn * dx;
}

// A gradient given in a frame (x/y, or s/t along the line) added to the handle's.
void addGradient(tRoadEval *h, bool xyFrame, double g0, double g1)
{
    const double tx = h->tang[0], ty = h->tang[1];
    if (xyFrame) {
        h->dzdx += g0, h->dzdy += g1;
        h->dzds += tx * g0 + ty * g1, h->dzdt += tx * g1 - ty * g0;
    } else {
        h->dzds += g0, h->dzdt += g1;
        h->dzdx += tx * g0 - ty * g1, h->dzdy += ty * g0 + tx * g1;
    }
}

// How fast a lane border of the handle's link moves across its line (t per metre of s).
double borderSlope(const tRoadEval *h, int border)
{
    const tRoadLaneTopoPos &p = h->link.pos;
    return p.piece ? roadCubicPolyDeriv(p.piece->border[border], p.x) : 0;
}

// A gradient along and across a lane border (road-side profiles run along it) whose t changes
// by d per metre of s, turned into the line's s/t frame by the border's direction.
void addBorderGradient(tRoadEval *h, double d, double gAlong, double gAcross)
{
    const double n = std::sqrt(1 + d * d), c = 1 / n, sn = d / n;
    addGradient(h, false, c * gAlong - sn * gAcross, sn * gAlong + c * gAcross);
}

// A gradient along and across the bump's axis, turned into the frame by the bump's angle.
void addAxisGradient(tRoadEval *h, bool xyFrame, double c, double sn, double gAlong, double gAcross)
{
    addGradient(h, xyFrame, c * gAlong - sn * gAcross, sn * gAlong + c * gAcross);
}

void beam(tRoadEval *h, const tRoadBumpObj *b, const double st[2])
{
    const tRoadBumpBeamK &k = b->k.beam;
    double a, c;
    local(h, b, k.xyShape, k.c, k.sn, st, &a, &c);
    if (!(a > 0 && a < k.length && std::fabs(c) < k.halfWidth)) return;
    double g = 0;
    if (a < k.upEnd) {
        h->pos[2] += k.upSlope * a, g = k.upSlope;
    } else if (a <= k.plateauEnd) {
        h->pos[2] += k.height;
    } else {
        h->pos[2] += k.downSlope * (a - k.length), g = k.downSlope;
    }
    if (slopesWanted(h)) addAxisGradient(h, k.xyShape, k.c, k.sn, g, 0);
    if (k.friction > 0) h->friction = k.friction;
}

void cone(tRoadEval *h, const tRoadBumpObj *b, const double st[2])
{
    const tRoadBumpConeK &k = b->k.cone;
    double a, c;
    local(h, b, k.xyShape, k.c, k.sn, st, &a, &c);
    const double a0 = k.a0, b0 = k.b0, a1 = k.a1, b1 = k.b1;
    if (b0 * b0 * a * a + a0 * a0 * c * c >= a0 * a0 * b0 * b0) return;
    if (k.friction > 0) h->friction = k.friction;
    if (b1 * b1 * a * a + a1 * a1 * c * c <= a1 * a1 * b1 * b1) {
        h->pos[2] += k.height;
        return;
    }
    // Between the top and the base ellipse the height falls linearly along each ray.
    const double r = std::hypot(a, c);
    const double D1 = std::sqrt(b1 * b1 * a * a + a1 * a1 * c * c), D0 = std::sqrt(b0 * b0 * a * a + a0 * a0 * c * c);
    const double rt = a1 * b1 * r / D1, rb = a0 * b0 * r / D0;
    const double N = r - rt, M = rb - rt;
    h->pos[2] += k.height * (1 - N / M);
    if (!slopesWanted(h)) return;
    const double dr[2] = {a / r, c / r};
    const double dD1[2] = {b1 * b1 * a / D1, a1 * a1 * c / D1}, dD0[2] = {b0 * b0 * a / D0, a0 * a0 * c / D0};
    double g[2];
    for (int i = 0; i < 2; i++) {
        const double drt = a1 * b1 * (dr[i] * D1 - r * dD1[i]) / (D1 * D1);
        const double drb = a0 * b0 * (dr[i] * D0 - r * dD0[i]) / (D0 * D0);
        const double dN = dr[i] - drt, dM = drb - drt;
        g[i] = -k.height * (dN * M - N * dM) / (M * M);
    }
    addAxisGradient(h, k.xyShape, k.c, k.sn, g[0], g[1]);
}

// The cell of x on an axis of n + 1 ascending positions: -1 before the first, n - 1 and beyond
// at the last; false when not found.
bool meshIndex(const double *axis, int n, double x, int *idx)
{
    if (x < axis[0]) return *idx = -1, true;
    if (x >= axis[n]) return *idx = n - 1, true;
    int lo = 0, hi = n - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (x < axis[mid])
            hi = mid - 1;
        else if (x >= axis[mid + 1])
            lo = mid + 1;
        else
            return *idx = mid, true;
    }
    *idx = -1;
    return false;
}

void mesh(tRoadEval *h, const tRoadBumpObj *b, const double st[2])
{
    const tRoadBumpMeshK &k = b->k.mesh;
    const tRoadMeshData *m = k.mesh;
    if (!m) return;
    double a, c;
    local(h, b, k.xyShape, k.c, k.sn, st, &a, &c);
    const double u = k.uScale * a, v = k.vScale * c;
    if (!(u > 0 && u < m->uEnd && v > 0 && v < m->vEnd)) return;
    int i, j;
    if (!meshIndex(m->u, m->nu, u, &i) || !meshIndex(m->v, m->nv, v, &j)) return;
    // Heights at the nodes; the ends of the grid count as 0.
    auto zAt = [&](int p, int q) {
        return p < 0 || q < 0 || p >= m->nu || q >= m->nv ? 0.0 : double(m->z[p][q]) * k.zScale;
    };
    auto at = [](const double *axis, int p) { return p < 0 ? 0.0 : axis[p]; };
    const double u0 = at(m->u, i), v0 = at(m->v, j);
    const double hu = at(m->u, i + 1) - u0, hv = at(m->v, j + 1) - v0;
    const double fu = hu > Eps ? (u - u0) / hu : 0, fv = hv > Eps ? (v - v0) / hv : 0;
    double z, du = 0, dv = 0;
    if (k.interpolation == 1) {
        const double z00 = zAt(i, j), z10 = zAt(i + 1, j), z11 = zAt(i + 1, j + 1), z01 = zAt(i, j + 1);
        z = z00 * (1 - fu) * (1 - fv) + z10 * fu * (1 - fv) + z11 * fu * fv + z01 * (1 - fu) * fv;
        du = (z10 - z00) * (1 - fv) + (z11 - z01) * fv;
        dv = (z01 - z00) * (1 - fu) + (z11 - z10) * fu;
    } else if (k.interpolation == 2 || k.interpolation == 3) {
        z = zAt(i, j);
    } else {
        double G[16];
        for (int p = 0; p < 4; p++)
            for (int q = 0; q < 4; q++) G[4 * p + q] = zAt(i - 1 + p, j - 1 + q);
        z = roadBiCubicInterpolationAndSlope(fu, fv, G, &du, &dv);
    }
    h->pos[2] += z;
    if (slopesWanted(h)) addAxisGradient(h, k.xyShape, k.c, k.sn, hu > Eps ? du / hu : 0, hv > Eps ? dv / hv : 0);
    if (k.friction > 0) h->friction = k.friction;
}

// The lateral distance across a profile of width w, clamped by the tolerances at its edges;
// false when the point lies off it.
bool clampAcross(double *d, double w)
{
    if (*d > -1e-6 && *d < 9.99e-7) *d = 0;
    else if (*d < 0) return false;
    if (*d > w - 9.99e-7 && *d < w + 1e-6) *d = w;
    else if (*d > w) return false;
    return true;
}

void latProfile(tRoadEval *h, const tRoadBumpObj *b, const double st[2])
{
    const tRoadBumpLatPK &k = b->k.latp;
    // A profile free of the road sides stands beside junction lines; on the junction it does not act.
    if (k.n < 2 || (b->kind == RBT_LatProfile && h->curType == ROAD_OT_JUNCTION)) return;
    const tRoadLaneTopoPos &p = h->link.pos;
    double d = b->kind == RBT_LatProfileRSL   ? st[1] - p.tL
               : b->kind == RBT_LatProfileRSR ? p.tR - st[1]
               : k.side == 0                  ? st[1] - b->tStart
                                              : b->tEnd - st[1];
    if (!clampAcross(&d, k.t[k.n - 1])) return;
    const double local[2] = {st[0] - b->item.s, d};
    roadBumpLatP(h, b, local, k.side == 0 ? 1 : -1, b->kind == RBT_LatProfileRSR ? borderSlope(h, ROAD_BORDER_RIGHT) : 0);
}

void raisedProfile(tRoadEval *h, const tRoadBumpObj *b, const double st[2])
{
    if (b->kind != RBT_RaisedProfileRSL && b->kind != RBT_RaisedProfileRSR) return;
    const tRoadBumpRaisedPK &k = b->k.raisedp;
    const bool right = b->kind == RBT_RaisedProfileRSR;
    const tRoadLaneTopoPos &p = h->link.pos;
    double d = right ? p.tR - st[1] : st[1] - p.tL;
    // Beyond the widest the profile gets anywhere, the width at s need not be looked up.
    if (d <= -1e-6 || d >= k.totalWidth + 1e-6) return;
    const double s = st[0] - b->item.s;
    double w;
    if (roadRaisedProfileGetWidth(h->road, b, s, &w, nullptr) < 0) return;
    if (!clampAcross(&d, w + k.gutterWidth + k.curbWidth)) return;
    const double local[2] = {s, d};
    roadBumpRaisedP(h, b, local, nullptr, nullptr, right ? -1 : 1,
                    borderSlope(h, right ? ROAD_BORDER_RIGHT : ROAD_BORDER_LEFT));
}

void wave(tRoadEval *h, const tRoadBumpObj *b, const double st[2])
{
    const tRoadBumpWaveK &k = b->k.wave;
    const double ds = st[0] - b->sRef, dt = st[1] - b->tRef;
    if (ds < -Eps || ds > k.length + Eps || dt < -k.halfWidth - Eps || dt > k.halfWidth + Eps) return;
    const double phi = k.kx * ds + k.ky * dt;
    const double base = k.amplitude * (1 - std::cos(phi));
    const double bs = k.amplitude * std::sin(phi) * k.kx, bt = k.amplitude * std::sin(phi) * k.ky;
    const double bss = k.amplitude * std::cos(phi) * k.kx * k.kx, btt = k.amplitude * std::cos(phi) * k.ky * k.ky;
    // Tapers 0.5 (1 - cos(k d)) with d the distance from the edge, and their derivatives along
    // s or t (sign: how d grows with the coordinate).
    auto taper = [](double kk, double dist, double sign, double *d1, double *d2) {
        *d1 = 0.5 * kk * std::sin(kk * dist) * sign;
        *d2 = 0.5 * kk * kk * std::cos(kk * dist);
        return 0.5 * (1 - std::cos(kk * dist));
    };
    double fs = 1, fs1 = 0, fs2 = 0, ft = 1, ft1 = 0, ft2 = 0;
    if (ds < k.fadeStart)
        fs = taper(k.kStart, ds, 1, &fs1, &fs2);
    else if (ds > k.length - k.fadeEnd)
        fs = taper(k.kEnd, k.length - ds, -1, &fs1, &fs2);
    if (dt > 0 && dt > k.halfWidth - k.fadeLeft)
        ft = taper(k.kLeft, k.halfWidth - dt, -1, &ft1, &ft2);
    else if (dt < 0 && dt < k.fadeRight - k.halfWidth)
        ft = taper(k.kRight, k.halfWidth + dt, 1, &ft1, &ft2);
    h->pos[2] += base * fs * ft;
    if (slopesWanted(h)) {
        const double zs = (bs * fs + base * fs1) * ft, zt = (bt * ft + base * ft1) * fs;
        addGradient(h, false, zs, zt);
        if (h->evalFlags & ROAD_EVAL_CURVZ) {
            const double zss = (bss * fs + 2 * bs * fs1 + base * fs2) * ft;
            const double ztt = (btt * ft + 2 * bt * ft1 + base * ft2) * fs;
            h->curvS += zss / std::pow(1 + zs * zs, 1.5);
            h->curvT += ztt / std::pow(1 + zt * zt, 1.5);
        }
    }
    if (k.friction > 0) h->friction = k.friction;
}

void openCRG(tRoadEval *h, const tRoadBumpObj *b)
{
    double grad[2] = {h->dzdx, h->dzdy};
    const bool slopes = slopesWanted(h);
    if (roadBumpOpenCRGxy2z(h->road, &h->crgQuery[1], b, h->crgHit, h->pos, &h->pos[2], slopes ? grad : nullptr,
                            &h->friction) != 0)
        return;
    if (slopes) h->dzdx = grad[0], h->dzdy = grad[1];
}

// The band of a free raised profile at x/y: the segment that owns the point (its offset line at
// the point's distance holds it between the two nodes' bisectors), the profile coordinate s and
// the signed distance t from the outline; false when no segment owns it within the band.
bool islandBand(tRoadInst *road, const tRoadBumpObj *b, const double xy[2], double *s, double *t, int *seg)
{
    const tRoadBumpRaisedPK &k = b->k.raisedp;
    const tRoadPolygonalRefLine &o = k.outline;
    const double sign = k.side == 0 ? 1 : -1, gc = k.gutterWidth + k.curbWidth;
    for (int i = 0; i + 1 < o.count; i++) {
        const tRoadPolygonalRefLineNode &a = o.nodes[i], &c = o.nodes[i + 1];
        if (a.segLength <= Eps) continue;
        const double ux = (c.x - a.x) / a.segLength, uy = (c.y - a.y) / a.segLength;
        const double tt = ux * (xy[1] - a.y) - uy * (xy[0] - a.x);
        double d = tt * sign;
        if (d <= -1e-6 || d >= k.totalWidth + 1e-6) continue;
        // The offset segment at distance tt runs from a + tt·k·b at node i to the same at i + 1.
        const double ax = a.x + tt * a.k * a.bx, ay = a.y + tt * a.k * a.by;
        const double cx = c.x + tt * c.k * c.bx, cy = c.y + tt * c.k * c.by;
        const double len = ux * (cx - ax) + uy * (cy - ay);
        if (len <= Eps) continue;
        const double f = (ux * (xy[0] - ax) + uy * (xy[1] - ay)) / len;
        if (f < -Eps || f > 1 + Eps) continue;
        const double sp = a.s + std::clamp(f, 0.0, 1.0) * a.segLength;
        double w;
        if (roadRaisedProfileGetWidth(road, b, std::clamp(sp, 0.0, k.length), &w, nullptr) < 0) continue;
        if (!clampAcross(&d, std::min(w + gc, k.totalWidth))) continue;
        *s = sp, *t = d, *seg = i;
        return true;
    }
    return false;
}

// Whether the island's line may answer for the handle's link or junction.
bool islandOnCurrent(tRoadEval *h, const tRoadBumpObj *b, const tRoadLinkRec *link, const tRoadJunctionRec *junc)
{
    const tRoadObjEntry *le = roadGetObjEntry(h->road, b->refLineObjId);
    const auto *line = le ? static_cast<const tRoadRefLinePriv *>(le->Record) : nullptr;
    if (!line) return false;
    const int owner = line->ownerId[0];
    if (h->startObjId >= 0 && owner != h->startObjId) return false;
    if (link) {
        if (line->kind == ROAD_RL_LINK) return owner == link->objId;
        if (line->kind == ROAD_RL_JUNCTION) return owner == link->node[0].juncId || owner == link->node[1].juncId;
        return false;
    }
    if (junc) return line->kind == ROAD_RL_JUNCTION && owner == junc->objId;
    return false;
}

} // namespace

void roadBumpLatP(tRoadEval *h, const tRoadBumpObj *b, const double local[2], double sign, double borderDT)
{
    double gs, gd;
    h->pos[2] += roadLatProfileCalcZ(b, local[0], local[1], &gs, &gd);
    if (!slopesWanted(h)) return;
    // A left road-side profile keeps the line's frame; a right one turns with its border.
    if (b->kind == RBT_LatProfileRSR)
        addBorderGradient(h, borderDT, gs, gd * sign);
    else
        addGradient(h, false, gs, gd * sign);
}

int roadBumpRaisedP(tRoadEval *h, const tRoadBumpObj *b, const double local[2], const double along[2],
                    const double across[2], double sign, double borderDT)
{
    double z, gs, gu;
    if (const int rc = roadRaisedProfilePatchZ(h->road, b, local[0], local[1], &z, &gs, &gu); rc != 0) return rc;
    h->pos[2] += z;
    if (!slopesWanted(h)) return 0;
    // The curb's face stands for a vertical slope: it gives no finite gradient.
    const double gt = std::fabs(gu) < 1e70 ? gu * sign : 0;
    if (b->kind == RBT_RaisedProfile) {
        h->dzdx += gs * along[0] + gt * across[0];
        h->dzdy += gs * along[1] + gt * across[1];
    } else {
        addBorderGradient(h, borderDT, gs, gt);
    }
    return 0;
}

int roadIslandXY2Z(tRoadInst *road, const tRoadBumpObj *b, const double xy[2], double *z, double gradient[2],
                   bool innerGradient)
{
    const tRoadBumpRaisedPK &k = b->k.raisedp;
    double s, t;
    int seg;
    if (islandBand(road, b, xy, &s, &t, &seg)) {
        // The outline's own height and climb, then the cross-section on its raised side.
        const tRoadPolygonalRefLineNode &a = k.outline.nodes[seg], &c = k.outline.nodes[seg + 1];
        const double f = std::clamp((s - a.s) / a.segLength, 0.0, 1.0), slope = (c.z - a.z) / a.segLength;
        const double ux = (c.x - a.x) / a.segLength, uy = (c.y - a.y) / a.segLength;
        double zz = a.z + f * (c.z - a.z), gx = slope * ux, gy = slope * uy, zc, gs, gu;
        if (t > 0 && roadRaisedProfilePatchZ(road, b, std::clamp(s, 0.0, k.length), t, &zc, &gs, &gu) == 0) {
            // Across, the distance grows to the raised side; the curb's face has no finite slope.
            const double gt = std::fabs(gu) < 1e70 ? gu * (k.side == 0 ? 1 : -1) : 0;
            zz += zc, gx += gs * ux - gt * uy, gy += gs * uy + gt * ux;
        }
        *z = zz;
        if (gradient) gradient[0] = gx, gradient[1] = gy;
        return 1;
    }
    if (k.innerArea && roadXYWithinPolyline(xy, 1, &k.inner)) {
        if (roadRaisedProfileInnerAreaXY2Z(road, b, xy, z, innerGradient ? gradient : nullptr) != 0) return -1;
        if (gradient && !innerGradient) gradient[0] = gradient[1] = 0;
        return 2;
    }
    return 0;
}

int roadCalcRaisedProfile(tRoadEval *h, const tRoadLinkRec *link, const tRoadJunctionRec *junc)
{
    const tRoadBBoxItemList &list = h->road->RaisedPBoxes;
    if (list.n <= 0) return -1;
    // The islands whose box begins before the point, in x and in y: the shorter run is walked.
    const int ix = roadGetXYBBoxListId(&list, h->pos, 0, 0), iy = roadGetXYBBoxListId(&list, h->pos, 0, 1);
    if (ix < 0 || iy < 0) return -1;
    tRoadBBoxItem *const *items = ix <= iy ? list.ByMinX : list.ByMinY;
    const int last = std::min(ix, iy);
    for (int i = 0; i <= last; i++) {
        const tRoadBumpObj *b = roadBumpOfIslandItem(items[i]);
        const double *bx = b->k.raisedp.box;
        if (h->pos[0] < bx[0] - Eps || h->pos[0] > bx[3] + Eps || h->pos[1] < bx[1] - Eps || h->pos[1] > bx[4] + Eps)
            continue;
        if (!roadObjIdIsValid(h->road, b->item.ObjId) || b->kind != RBT_RaisedProfile || !islandOnCurrent(h, b, link, junc))
            continue;
        double z, g[2];
        const int on = roadIslandXY2Z(h->road, b, h->pos, &z, slopesWanted(h) ? g : nullptr, false);
        if (on < 0) return -1;
        if (on == 0) continue;
        h->pos[2] = z;
        // The inner area lies flat for the point query.
        if (slopesWanted(h)) h->dzdx = on == 1 ? g[0] : 0, h->dzdy = on == 1 ? g[1] : 0;
        h->onRoad = 1;
        return 0;
    }
    return -1;
}

void roadCalcBumpCombination(tRoadEval *h, const double st[2], const tRoadBumpComb *comb, int n)
{
    const int i = roadBumpCombFind(comb, n, st[0]);
    if (i < 0) return;
    const tRoadBumpComb &c = comb[i];
    // Friction stripes first: any other bump with a friction of its own overrides them.
    if ((h->evalFlags & ROAD_EVAL_BUMPS) && (h->bumpMask & (ROAD_BUMP_ALL | ROAD_BUMP_FRICTION)))
        for (int e = 0; e < c.n; e++) {
            const tRoadBumpObj *b = c.entries[e].bump;
            if (b->type != ROAD_OT_BUMP_FRICTION || st[0] < b->item.s || st[0] > b->item.sEnd) continue;
            const tRoadBumpFrictionK &k = b->k.fric;
            double a, x;
            local(h, b, k.xyShape, k.c, k.sn, st, &a, &x);
            if (a >= -Eps && a <= k.length + Eps && x >= -Eps && x <= k.width + Eps) h->friction = k.friction;
        }
    for (int e = 0; e < c.n; e++) {
        const tRoadBumpObj *b = c.entries[e].bump;
        if (!acts(h, b)) continue;
        switch (b->type) {
        case 200: beam(h, b, st); break;
        case 201: cone(h, b, st); break;
        case 203: mesh(h, b, st); break;
        case 204: latProfile(h, b, st); break;
        case 205: raisedProfile(h, b, st); break;
        case 206: wave(h, b, st); break;
        case 207: openCRG(h, b); break;
        default: break;
        }
    }
}

void roadCalcJuncBumps(tRoadEval *h, const tRoadJunctionRec *j)
{
    const auto *lines = static_cast<const tRoadJuncBumpLine *>(j->bumpCombs);
    const double tang[3] = {h->tang[0], h->tang[1], h->tang[2]};
    for (int i = 0; lines && i < j->nBumpCombs; i++) {
        const tRoadJuncBumpLine &l = lines[i];
        double st[2], d[2];
        if (roadRefLineXY2ST(h->road, l.line, h->pos, st, -1, 15, 1e-6, nullptr, nullptr, nullptr, nullptr, nullptr) != 0 ||
            roadRefLineGetSUV(h->road, l.line, st[0], d) != 0)
            continue;
        // The s/t gradients of this line's bumps turn with its own direction.
        h->tang[0] = d[0], h->tang[1] = d[1], h->tang[2] = 0;
        roadCalcBumpCombination(h, st, l.comb, l.n);
    }
    h->tang[0] = tang[0], h->tang[1] = tang[1], h->tang[2] = tang[2];
    if (h->bumpMask & (ROAD_BUMP_ALL | ROAD_BUMP_RAISEDPROFILE)) roadCalcRaisedProfile(h, nullptr, j);
}

void roadCalcBumps(tRoadEval *h)
{
    if (h->curType != ROAD_OT_LINK || !h->link.link) return;
    const tRoadLinkRec *link = h->link.link;
    const double st[2] = {h->link.pos.s, h->link.pos.t};
    if (link->nBumpComb > 0)
        roadCalcBumpCombination(h, st, static_cast<const tRoadBumpComb *>(link->bumpComb), link->nBumpComb);
    // The Virtual junctions on the link: their friction inside their outline, and their lines' bumps.
    for (int i = 0; link->virJunc && i < link->nVirJunc; i++) {
        const auto *vj = static_cast<const tRoadLinkVirJunc *>(link->virJunc[i]);
        const tRoadJunctionRec *j = vj ? roadJunctionOf(h->road, vj->juncObjId) : nullptr;
        if (!j) continue;
        if (j->outline && roadXYWithinOutline(j->outline, h->pos)) h->friction = j->friction;
        roadCalcJuncBumps(h, j);
    }
    if (h->bumpMask & (ROAD_BUMP_ALL | ROAD_BUMP_RAISEDPROFILE)) roadCalcRaisedProfile(h, link, nullptr);
}
