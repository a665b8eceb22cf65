// OpenCRG height look-up of the point query: position to (u, v), cell search from the remembered
// cell, the four interpolation modes, the fade over the transition bands, the data mode's
// combination with the road height and the gradient in x/y. Per cycle; nothing here allocates.
#include "road/eval/RoadOpenCRGEval.h"

#include "road/core/RoadObject.h"
#include "road/eval/RoadEval_Internal.h"
#include "road/geometry/RoadInterpolation.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadNode1D.h"
#include "road/objects/RoadBump.h"
#include "road/objects/RoadOpenCRGFile.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double Eps = 1e-9;

// Elevation of the file's reference column at s (metres along the placed line) from the
// centre line's profile: the end values beyond its ends, 0 without one.
double profileAt(const tRoadOpenCRGPriv *c, double s)
{
    const tRoadNodeList *l = c->profile;
    if (!l || l->nElem <= 0) return 0;
    const tRoadNode1DPriv *first = roadNode1DAt(l, 0), *last = roadNode1DAt(l, l->nElem - 1);
    if (s <= first->s + Eps) return first->p.a;
    if (s >= last->s - Eps) return last->p.a;
    double v = 0;
    return roadCalcNode1DList(l, s, &v, nullptr) < 0 ? 0 : v;
}

// Region, index and fraction along one axis; false outside the grid and its bands.
struct tAxis {
    int region; // -1 before, 0 on the grid, +1 after
    int i;      // cell (on the grid), the edge node in a band
    double f;   // local fraction: 0 .. 1 over the cell, 0 at a band's outer end .. 1 at its far end
    double size; // divisor of the fraction [m]
};

bool locate(double x, const double *axis, int count, double before, double after, double scale, int *hint,
            tAxis &a)
{
    const double x0 = axis[0], x1 = axis[count - 1];
    if (x < x0 - Eps) {
        if (x < x0 - before - Eps || before <= Eps) return false;
        a.region = -1, a.i = 0, a.size = before;
        a.f = (x + before - x0) / before;
        return true;
    }
    if (x > x1 + Eps) {
        if (x > x1 + after + Eps || after <= Eps) return false;
        a.region = 1, a.i = count - 1, a.size = after;
        a.f = (x - x1) / after;
        return true;
    }
    int i = openCRG_GetIndex(x, axis, count, hint);
    if (i < 0) return false;
    if (i >= count - 1) i = count - 2;
    a.region = 0, a.i = i;
    const double d = axis[i + 1] - axis[i];
    a.f = std::clamp((x - axis[i]) / d, 0.0, 1.0);
    a.size = d * scale;
    return true;
}

// The two grid indices that stand for the cell's low and high corner in a mode (bilinear and
// bicubic: i and i + 1; lower node: both i; upper node: both i + 1).
void corners(int mode, int i, int count, int out[2])
{
    if (mode == 2)
        out[0] = out[1] = std::min(std::max(i, 0), count - 2);
    else if (mode == 3)
        out[0] = out[1] = std::min(std::max(i, 0) + 1, count - 1);
    else
        out[0] = i, out[1] = i + 1;
}

// The file's value at a node of the grid.
double raw(const tRoadCRGFile *f, int i, int j)
{
    return roadOpenCRGFileZ(f, i, j);
}

// The 4×4 values of the rows ri and columns cj.
template <class T> void gather(const T *grid, int nV, const int ri[4], const int cj[4], double G[16])
{
    for (int r = 0; r < 4; r++) {
        const T *row = grid + size_t(ri[r]) * size_t(nV);
        for (int k = 0; k < 4; k++) G[4 * r + k] = row[cj[k]];
    }
}

} // namespace

int openCRG_GetIndex(double x, const double *a, int count, int *index)
{
    if (!a || count < 1) return -1;
    if (std::fabs(x - a[0]) <= Eps) return *index = 0;
    if (std::fabs(x - a[count - 1]) <= Eps) return *index = count - 1;
    const auto in = [&](int k) { return k >= 0 && k < count - 1 && x >= a[k] - Eps && x < a[k + 1] - Eps; };
    const int k0 = *index;
    for (int k : {k0, k0 + 1, k0 - 1})
        if (in(k)) return *index = k;
    int lo = 0, hi = count - 2;
    while (lo <= hi) {
        const int m = (lo + hi) / 2;
        if (x < a[m] - Eps)
            hi = m - 1;
        else if (x >= a[m + 1] - Eps)
            lo = m + 1;
        else
            return *index = m;
    }
    return -1;
}

int openCRG_Eval(const tRoadOpenCRGPriv *c, tRoadOpenCRGQuery *q, double *z, double slopes[2])
{
    const tRoadCRGFile *f = c ? c->file : nullptr;
    if (!f || !z || f->nU < 2 || f->nV < 2) return -1;
    tAxis au, av;
    if (!locate(q->u, f->uAxis.data(), f->nU, c->extStart, c->extEnd, c->uScale, &q->i, au) ||
        !locate(q->v, f->vAxis.data(), f->nV, c->marginRight, c->marginLeft, c->vScale, &q->j, av))
        return -1;
    q->uRegion = au.region, q->vRegion = av.region, q->fu = au.f, q->fv = av.f;

    // The base that every grid value rides on, by data mode.
    const double a = *z;
    double h;
    switch (c->dataMode) {
    case ROCRGDM_ReplaceByGrid: h = c->zOffset; break;
    case ROCRGDM_AddToRoad: h = a + c->zOffset; break;
    case ROCRGDM_AddRelToRoad: h = a + c->zOffset - c->zScale * profileAt(c, q->u * c->uScale); break;
    case ROCRGDM_Elevation: h = 0; break;
    default: h = -1; break;
    }
    const auto g = [&](int i, int j) {
        return roadOpenCRGFileZ(f, std::clamp(i, 0, f->nU - 1), std::clamp(j, 0, f->nV - 1)) * c->zScale + h;
    };

    double G[16], val, du = 0, dv = 0;
    const int mode = c->interpMode;
    if (au.region == 0 && av.region == 0) {
        // On the grid the interpolants are linear in the values: they run on the file's values,
        // scale and base come after.
        if (mode == 0) {
            int ri[4], cj[4];
            for (int k = 0; k < 4; k++) {
                ri[k] = std::clamp(au.i - 1 + k, 0, f->nU - 1);
                cj[k] = std::clamp(av.i - 1 + k, 0, f->nV - 1);
            }
            if (f->isDouble)
                gather(f->gridD.data(), f->nV, ri, cj, G);
            else
                gather(f->gridF.data(), f->nV, ri, cj, G);
            val = roadBiCubicInterpolationAndSlope(au.f, av.f, G, &du, &dv);
        } else if (mode == 1) {
            const double z00 = raw(f, au.i, av.i), z10 = raw(f, au.i + 1, av.i), z01 = raw(f, au.i, av.i + 1),
                         z11 = raw(f, au.i + 1, av.i + 1);
            val = z00 + (z10 - z00) * au.f + (z01 - z00) * av.f + (z11 - z10 - z01 + z00) * au.f * av.f;
            du = (z10 - z00) + (z11 - z10 - z01 + z00) * av.f;
            dv = (z01 - z00) + (z11 - z10 - z01 + z00) * au.f;
        } else {
            int iu[2], iv[2];
            corners(mode, au.i, f->nU, iu);
            corners(mode, av.i, f->nV, iv);
            val = raw(f, iu[0], iv[0]);
        }
        val = val * c->zScale + h;
        du *= c->zScale, dv *= c->zScale;
    } else {
        // A band: the edge values form the inner half of the 4×4 array, the base the outer
        // half; along a grid direction each corner value is taken twice.
        int iu[2], iv[2];
        corners(mode, au.i, f->nU, iu);
        corners(mode, av.i, f->nV, iv);
        const auto role = [](const tAxis &x, int k, const int idx[2], int &node) {
            if (x.region == 0) {
                node = idx[k / 2];
                return true;
            }
            node = x.i;
            return x.region < 0 ? k >= 2 : k < 2; // inner half: the grid side
        };
        for (int r = 0; r < 4; r++)
            for (int k = 0; k < 4; k++) {
                int ni, nj;
                const bool inU = role(au, r, iu, ni), inV = role(av, k, iv, nj);
                G[4 * r + k] = inU && inV ? g(ni, nj) : a;
            }
        val = roadBiCubicInterpolationAndSlope(au.f, av.f, G, &du, &dv);
    }
    if (!std::isfinite(val)) return -1;
    *z = val;
    if (slopes) {
        slopes[0] = au.size > 0 ? du / au.size : 0;
        slopes[1] = av.size > 0 ? dv / av.size : 0;
    }
    return 0;
}

namespace {

// (du, dv slopes) with the u and v directions => (dz/dx, dz/dy), replacing or adding.
void getDZDXY(const tRoadOpenCRGQuery *q, int replace, const double slopes[2], double *gradient)
{
    if (!gradient) return;
    const double *U = q->uDir, *V = q->vDir;
    const double det = U[0] * V[1] - U[1] * V[0];
    if (std::fabs(det) < 1e-12) return;
    const double gx = (slopes[0] * V[1] - slopes[1] * U[1]) / det;
    const double gy = (U[0] * slopes[1] - V[0] * slopes[0]) / det;
    if (replace)
        gradient[0] = gx, gradient[1] = gy;
    else
        gradient[0] += gx, gradient[1] += gy;
}

void prepare(tRoadOpenCRGQuery *q, int objId)
{
    if (q->objId != objId) roadOpenCRGQueryClear(q, objId);
}

int finish(const tRoadOpenCRGPriv *c, tRoadOpenCRGQuery *q, double *z, double *gradient)
{
    double zz = *z, sl[2] = {0, 0};
    const int rc = openCRG_Eval(c, q, &zz, gradient ? sl : nullptr);
    if (rc != 0) return rc;
    *z = q->z = zz;
    getDZDXY(q, c->dataMode == ROCRGDM_ReplaceByGrid, sl, gradient);
    return 0;
}

} // namespace

int openCRG_xy2uv(const tRoadOpenCRGPriv *c, tRoadOpenCRGQuery *q)
{
    const tRoadCRGFile *f = c->file;
    if (c->line.count < 2) return -1;
    const double half = f->vMaxAbs * c->vScale + std::max(c->marginRight, c->marginLeft);
    const double xy[2] = {q->x, q->y};
    double st[2];
    if (q->hint < 0) q->hint = 0;
    if (roadPolygonalRefLineXYZ2ST(&c->line, &q->hint, xy, half, st, q->uDir, q->vDir) != 0) return -1;
    q->s = st[0], q->t = st[1];
    const double s0 = c->line.nodes[c->iFirst].s, s1 = c->line.nodes[c->iLast].s, s = st[0], t = st[1];
    const double u0 = 0, u1 = f->uRange;
    if (std::fabs(s - s0) <= Eps) q->u = u0;
    else if (std::fabs(s - s1) <= Eps) q->u = u1;
    else if (s < s0) q->u = u0 - (s0 - s);
    else if (s > s1) q->u = u1 + (s - s1);
    else q->u = (s - s0) * c->uPerS / c->uScale;
    const double v0 = f->vFirst * c->vScale, v1 = f->vLast * c->vScale;
    if (std::fabs(t - v0) <= Eps) q->v = f->vFirst;
    else if (std::fabs(t - v1) <= Eps) q->v = f->vLast;
    else if (t < v0) q->v = f->vFirst + (t - v0);
    else if (t > v1) q->v = f->vLast + (t - v1);
    else q->v = t / c->vScale;
    return 0;
}

int roadOpenCRGxy2z(tRoadInst *, tRoadOpenCRGQuery *q, const tRoadOpenCRGPriv *c, const double xy[2], double *z,
                    double *gradient)
{
    if (!q || !c || !c->file || !xy || !z) return -1;
    if (c->dataMode == ROCRGDM_UseCenterlineOnly || c->dataMode == ROCRGDM_Elevation) return -1;
    prepare(q, c->objId);
    q->x = xy[0], q->y = xy[1];
    if (openCRG_xy2uv(c, q) != 0) return 1;
    return finish(c, q, z, gradient);
}

bool roadBumpOpenCRGAreaHolds(const tRoadBumpObj *b, const double xy[2])
{
    // The area: a rectangle about the anchor along the patch heading, its edges counted.
    const tRoadBumpCRGK &k = b->k.crg;
    const double dx = xy[0] - b->pos[0], dy = xy[1] - b->pos[1];
    const double ch = std::cos(k.heading), sh = std::sin(k.heading);
    const double along = ch * dx + sh * dy, across = ch * dy - sh * dx;
    return std::fabs(along) <= 0.5 * k.areaLength + Eps && std::fabs(across) <= 0.5 * k.areaWidth + Eps;
}

int roadBumpOpenCRGxy2z(tRoadInst *, tRoadOpenCRGQuery *q, const tRoadBumpObj *b, int onCRG, const double xy[2],
                        double *z, double *gradient, double *friction)
{
    if (!q || !b || !xy || !z) return -1;
    const tRoadBumpCRGK &k = b->k.crg;
    const auto *c = static_cast<const tRoadOpenCRGPriv *>(k.eval);
    if (!c || !c->file) return -1;
    if (!roadBumpOpenCRGAreaHolds(b, xy)) return 0;
    if (c->dataMode == ROCRGDM_UseCenterlineOnly || c->dataMode == ROCRGDM_Elevation) return -1;
    prepare(q, c->objId);
    q->x = xy[0], q->y = xy[1];
    // Beside the placed grid the patch has nothing to say; the road stays.
    if (openCRG_xy2uv(c, q) != 0) return 0;
    double zz = 0, sl[2] = {0, 0};
    if (openCRG_Eval(c, q, &zz, gradient ? sl : nullptr) != 0) return 0;
    q->z = zz;
    // Over a surface of the link that answered here, an add-on patch adds to it whatever its mode.
    const bool replace = c->dataMode == ROCRGDM_ReplaceByGrid && !(onCRG && k.addOnCRG);
    *z = replace ? zz : *z + zz;
    getDZDXY(q, replace, sl, gradient);
    if (friction && k.friction > 1e-9) *friction = k.friction;
    return 0;
}

bool roadOpenCRGBumpHidesSurface(const tRoadEval *h)
{
    const tRoadLinkRec *link = h->link.link;
    if (!link || link->nBumpComb <= 0 || !((h->bumpMask & (ROAD_BUMP_ALL | ROAD_BUMP_CRG)))) return false;
    const auto *comb = static_cast<const tRoadBumpComb *>(link->bumpComb);
    const int i = roadBumpCombFind(comb, link->nBumpComb, h->link.pos.s);
    if (i < 0 || !(comb[i].kindMask & (1 << RBT_OpenCRG))) return false;
    for (int e = 0; e < comb[i].n; e++) {
        const tRoadBumpObj *b = comb[i].entries[e].bump;
        if (b->type == ROAD_OT_BUMP_OPENCRG && !b->k.crg.addOnCRG && b->k.crg.eval && roadBumpOpenCRGAreaHolds(b, h->pos))
            return true;
    }
    return false;
}

namespace {

// The follow-mode mapping of s/t with the carrying line's unit tangent at s (the handle's link
// query has it already; a NULL tangent is looked up).
int stToZ(tRoadInst *road, tRoadOpenCRGQuery *q, const tRoadOpenCRGPriv *c, const double st[2], const double *tangent,
          double *z, double *gradient)
{
    if (!q || !c || !c->file || !st || !z) return -1;
    if (!c->refLine) return -122;
    const double s = st[0], t = st[1];
    if (s < c->sMin - Eps || s > c->sMax + Eps || t < c->tMin - Eps || t > c->tMax + Eps) return -1;
    if (c->csMode != ROCRGCS_Local || c->parentType != ROAD_OT_LINK || c->clMode != ROCRGCL_Follow) {
        double xy[2];
        if (roadRefLineST2XY(road, c->refLine, st, xy, nullptr, 0) != 0) return -1;
        const int rc = roadOpenCRGxy2z(road, q, c, xy, z, gradient);
        return rc == 0 ? 0 : -1;
    }
    prepare(q, c->objId);
    const tRoadCRGFile *f = c->file;
    const double o = c->sAnchor, L = f->uRange * c->uScale, u0 = 0, u1 = f->uRange;
    const double edgeR = c->tMin + c->marginRight, edgeL = c->tMax - c->marginLeft;
    const double v0 = f->vFirst, v1 = f->vLast;
    double dir[2] = {1, 0};
    if (tangent)
        dir[0] = tangent[0], dir[1] = tangent[1];
    else
        roadRefLineGetSUV(road, c->refLine, s, dir);
    if (std::fabs(c->angle) <= Eps) {
        q->u = s <= o ? u0 + (s - o) : s >= o + L ? u1 + (s - (o + L)) : u0 + (s - o) / c->uScale;
        q->v = t <= edgeR ? v0 + (t - edgeR) : t >= edgeL ? v1 + (t - edgeL) : (t - c->tAnchor) / c->vScale;
        q->uDir[0] = dir[0], q->uDir[1] = dir[1];
        q->vDir[0] = -dir[1], q->vDir[1] = dir[0];
    } else {
        // Backwards: s and t mirrored about the anchor; v counted from the left.
        const double eR = c->tMax - c->marginRight, eL = c->tMin + c->marginLeft;
        q->u = s >= o ? u0 + (o - s) : s <= o - L ? u1 + ((o - L) - s) : u0 + (o - s) / c->uScale;
        q->v = t >= eR ? v0 + (eR - t) : t <= eL ? v1 + (eL - t) : (c->tAnchor - t) / c->vScale;
        q->uDir[0] = -dir[0], q->uDir[1] = -dir[1];
        q->vDir[0] = dir[1], q->vDir[1] = -dir[0];
    }
    q->s = s, q->t = t;
    return finish(c, q, z, gradient);
}

} // namespace

int roadOpenCRGst2z(tRoadInst *road, tRoadOpenCRGQuery *q, const tRoadOpenCRGPriv *c, const double st[2], double *z,
                    double *gradient)
{
    return stToZ(road, q, c, st, nullptr, z, gradient);
}

int calcOpenCRG(tRoadEval *h, const tRoadOpenCRGPriv *c)
{
    if (!c || c->parentType != ROAD_OT_LINK || !c->file) return 0;
    if (c->dataMode != ROCRGDM_ReplaceByGrid && c->dataMode != ROCRGDM_AddToRoad &&
        c->dataMode != ROCRGDM_AddRelToRoad)
        return 0;
    double z = h->pos[2], grad[2] = {h->dzdx, h->dzdy};
    double *gp = h->wantGrad ? grad : nullptr;
    int rc;
    if (c->csMode == ROCRGCS_Local && c->clMode == ROCRGCL_Follow) {
        const double st[2] = {h->link.pos.s, h->link.pos.t};
        rc = stToZ(h->road, &h->crgQuery[0], c, st, h->tang, &z, gp);
    } else {
        const double s = h->link.pos.s, xy[2] = {h->pos[0], h->pos[1]};
        if (s < c->sMin - Eps || s > c->sMax + Eps || !roadXYWithinPolyline(xy, 1, &c->marginOutline)) return 0;
        rc = roadOpenCRGxy2z(h->road, &h->crgQuery[0], c, xy, &z, gp);
    }
    if (rc != 0) return 0;
    h->pos[2] = z;
    if (gp) h->dzdx = grad[0], h->dzdy = grad[1];
    return 1;
}

int roadOpenCRGLinkElevation(const tRoadLinkRec *link, double s, double e[3])
{
    for (int k = 0; link && k < link->nCRG; k++) {
        const auto *c = static_cast<const tRoadOpenCRGPriv *>(link->crg[k]);
        if (!c || (c->dataMode != ROCRGDM_UseCenterlineOnly && c->dataMode != ROCRGDM_Elevation)) continue;
        if (s < c->sMin - Eps || s > c->sMax + Eps || !c->profile || c->profile->nElem <= 0) continue;
        // Along the file's centre line: from the link's start (mode 1, the line is the file's),
        // or from the anchor forwards or backwards (mode 2, following the link).
        double x = s, dir = 1;
        if (c->dataMode == ROCRGDM_Elevation) {
            const bool back = std::fabs(c->angle - M_PI) <= Eps;
            dir = back ? -1 : 1;
            x = dir * (s - c->sAnchor);
        }
        const tRoadNodeList *l = c->profile;
        const int n = l->nElem;
        const tRoadNode1DPriv *first = roadNode1DAt(l, 0), *last = roadNode1DAt(l, n - 1);
        double v, d1 = 0, d2 = 0;
        if (x <= first->s + Eps) {
            v = first->p.a;
        } else if (x >= last->s - Eps || n < 2) {
            v = last->p.a;
        } else {
            int lo = 0, hi = n - 2;
            while (lo < hi) {
                const int m = (lo + hi + 1) / 2;
                if (roadNode1DAt(l, m)->s <= x) lo = m;
                else hi = m - 1;
            }
            const tRoadNode1DPriv *nd = roadNode1DAt(l, lo);
            v = roadCubicPolyCalc(nd->p, x - nd->s);
            d1 = roadCubicPolyDeriv(nd->p, x - nd->s) * dir;
            d2 = roadCubicPolyDeriv2(nd->p, x - nd->s);
        }
        e[0] = c->zOffset + c->zScale * v, e[1] = c->zScale * d1, e[2] = c->zScale * d2;
        return 1;
    }
    return 0;
}

int roadCalcLinkOpenCRG(tRoadEval *h)
{
    const tRoadLinkRec *link = h->link.link;
    if (!link || link->nCRG <= 0) return 0;
    const double s = h->link.pos.s;
    const int last = h->crgLastId[0];
    const tRoadOpenCRGPriv *lastCrg = nullptr;
    if (last != -1)
        for (int k = 0; k < link->nCRG && !lastCrg; k++) {
            const auto *c = static_cast<const tRoadOpenCRGPriv *>(link->crg[k]);
            if (c && c->objId == last) lastCrg = c;
        }
    if (lastCrg && calcOpenCRG(h, lastCrg)) return 1;
    for (int k = 0; k < link->nCRG; k++) {
        const auto *c = static_cast<const tRoadOpenCRGPriv *>(link->crg[k]);
        if (!c || c == lastCrg || s < c->sMin - Eps || s > c->sMax + Eps) continue;
        if (calcOpenCRG(h, c)) {
            h->crgLastId[0] = c->objId;
            return 1;
        }
    }
    return 0;
}
