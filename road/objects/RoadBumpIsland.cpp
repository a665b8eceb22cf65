// Free raised profiles (traffic islands and other outlines of their own): the outline built from
// the reference line or from points, its clearance, the width it allows, the inner polygon of
// the raised area with its own surface, the road's island box list, and the heights of the
// band and of the inner area. The build runs while a road is built or finished; the heights are
// read per cycle and allocate nothing.
#include "road/objects/RoadBump.h"

#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadObject.h"
#include "road/core/RoadUpdate.h"
#include "road/geometry/RoadGeometry.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSpline.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadSupportPoint1D.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace {

const double Eps = 1e-9;

// Proper crossing of the segments ab and cd (touching ends do not count).
bool segmentsCross(const double a[2], const double b[2], const double c[2], const double d[2])
{
    const auto orient = [](const double p[2], const double q[2], const double r[2]) {
        return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
    };
    const double o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
    return ((o1 > 1e-12 && o2 < -1e-12) || (o1 < -1e-12 && o2 > 1e-12)) &&
           ((o3 > 1e-12 && o4 < -1e-12) || (o3 < -1e-12 && o4 > 1e-12));
}

// Whether the closed (or open) chain of n points (x/y at stride) crosses itself.
bool selfCrossing(int n, const double *xy, size_t stride, bool closed)
{
    const int segs = closed ? n : n - 1;
    const auto P = [&](int i) { return xy + size_t((i % n + n) % n) * stride; };
    for (int i = 0; i < segs; i++)
        for (int j = i + 2; j < segs; j++) {
            if (closed && i == 0 && j == segs - 1) continue; // neighbours across the closing node
            if (segmentsCross(P(i), P(i + 1), P(j), P(j + 1))) return true;
        }
    return false;
}

// Samples of the closed spline through the points (s/t pairs), the first again at the end: the
// step follows the curve's bend (a chord strays about 2.5 mm from it), at most half a metre and
// no longer than the piece it starts in, a quarter metre first; the end taken as in the
// samples along a line. False when the spline cannot be built.
bool closedCurve(const std::vector<double> &pts, std::vector<double> &out, double *length)
{
    out.clear();
    tRoadSpline2D *sp = Spline2DNewClosed(int(pts.size() / 2), pts.data());
    if (!sp) return false;
    const double len = *length = Spline2DLength(sp);
    const auto stepAt = [sp](double u) {
        double xy[2], dir[2], kappa = 0;
        const int i = calcSpline2Dline_2(sp, u, xy, dir, 1, &kappa);
        double step = 0.5;
        if (i >= 0) step = std::min(step, sp->s[i + 1] - sp->s[i]);
        if (i >= 0 && std::fabs(kappa) > Eps) step = std::min(step, std::sqrt(0.02 / std::fabs(kappa)));
        return step;
    };
    bool ok = true;
    for (double u = 0;;) {
        double xy[2];
        ok = ok && Spline2DCalc(sp, u, xy, nullptr) >= 0;
        out.push_back(xy[0]), out.push_back(xy[1]);
        if (!ok || u >= len) break;
        const double step = u == 0 ? std::min(0.25, stepAt(u)) : stepAt(u);
        u = u + step > len - 0.5 * step ? len : u + step;
    }
    Spline2DDelete(&sp);
    return ok;
}

const tRoadRefLinePriv *lineOf(tRoadInst *road, const tRoadBumpObj *b)
{
    const tRoadObjEntry *le = roadGetObjEntry(road, b->refLineObjId);
    return le && le->Type == ROAD_OT_REFLINE ? static_cast<const tRoadRefLinePriv *>(le->Record) : nullptr;
}

// Lateral position of the profile's lateral reference at s on its line (0 for the line itself
// or without a lane topology); false when the lane topology cannot answer.
bool latRefAt(tRoadInst *road, const tRoadRefLinePriv *line, const tRoadBumpObj *b, double s, double *t)
{
    *t = 0;
    if (b->latRef == ROAD_LATREF_REFLINE || line->kind != ROAD_RL_LINK) return true;
    double w, dw, dt;
    return roadLaneTopologyGetLatRefWT(road, line->ownerId[0], s, b->latRef, &w, &dw, t, &dt) == 0;
}

// The junction's own contour along the boundary line of one of its arms: an Area junction samples
// its border along that line, each node at its s there. The nodes between s0 and s1 (x, y, z,
// the ends interpolated) with their s, t (0: on the line); false when the line is no such
// boundary or its contour does not run along it over [s0, s1].
bool contourAlong(tRoadInst *road, const tRoadRefLinePriv *line, int lineId, double s0, double s1,
                  std::vector<double> &xyz, std::vector<double> &st)
{
    if (line->kind != ROAD_RL_JUNCTION) return false;
    const tRoadJunctionPriv *j = roadJunctionOf(road, line->ownerId[0]);
    if (!j || j->type != RJT_Extended) return false;
    const tRoadJunctionArmPriv *arm = nullptr;
    for (const tRoadJunctionArmPriv *a = j->firstArm; a && !arm; a = a == j->lastArm ? nullptr : a->next)
        if (a->bndRefLineId == lineId) arm = a;
    const tRoadPolyline *pl = arm ? roadJunctionGetJArmPolyline(j, arm) : nullptr;
    if (!pl || pl->count < 2) return false;
    const tRoadPolylineNode *nd = pl->nodes;
    for (int i = 1; i < pl->count; i++)
        if (nd[i].u < nd[i - 1].u - Eps) return false;
    if (nd[0].u > s0 + Eps || nd[pl->count - 1].u < s1 - Eps) return false;
    xyz.clear(), st.clear();
    const auto add = [&](double x, double y, double z, double s) {
        // Nodes on one spot (a border of no length between two nodes) count once.
        if (!xyz.empty() && std::hypot(x - xyz[xyz.size() - 3], y - xyz[xyz.size() - 2]) <= 1e-6) return;
        xyz.push_back(x), xyz.push_back(y), xyz.push_back(z), st.push_back(s), st.push_back(0);
    };
    const auto at = [&](double s) {
        int i = 0;
        while (i + 2 < pl->count && nd[i + 1].u < s) i++;
        const double du = nd[i + 1].u - nd[i].u, f = du > Eps ? std::clamp((s - nd[i].u) / du, 0.0, 1.0) : 0;
        add(nd[i].x + f * (nd[i + 1].x - nd[i].x), nd[i].y + f * (nd[i + 1].y - nd[i].y),
            nd[i].z + f * (nd[i + 1].z - nd[i].z), s);
    };
    at(s0);
    for (int i = 0; i < pl->count; i++)
        if (nd[i].u > s0 + 1e-6 && nd[i].u < s1 - 1e-6) add(nd[i].x, nd[i].y, nd[i].z, nd[i].u);
    at(s1);
    return xyz.size() >= 6;
}

// The lateral direction (left of the outline) at an end node that meets a neighbouring link's
// border: the bisector of the corner between that border and the outline's end segment, as if the
// outline went on along the border. The border runs along dir (in the outline's direction) through
// the node; false when the corner has no bisector.
bool borderBisector(const tRoadPolygonalRefLineNode &node, const tRoadPolygonalRefLineNode &other, const double dir[2],
                    bool atStart, double out[2])
{
    const double n[2] = {node.x, node.y}, o[2] = {other.x, other.y};
    const double len = std::hypot(dir[0], dir[1]);
    if (!(len > Eps)) return false;
    const double b[2] = {node.x + (atStart ? -1 : 1) * dir[0] / len, node.y + (atStart ? -1 : 1) * dir[1] / len};
    double scale;
    return (atStart ? roadCalcBisetrix(b, n, o, out, &scale, nullptr) : roadCalcBisetrix(o, n, b, out, &scale, nullptr)) >= 0;
}

} // namespace

int roadRaisedProfileCheckLinks(tRoadInst *road, const tRoadRefLinePriv *line, const double st[2], double xyz[3])
{
    if (!line || line->kind != ROAD_RL_JUNCTION) return -1;
    const tRoadJunctionPriv *j = roadJunctionOf(road, line->ownerId[0]);
    double xy[2];
    if (!j || roadRefLineST2XY(road, line, st, xy, nullptr, 0) != 0) return -1;
    for (const tRoadJunctionArmPriv *a = j->firstArm; a; a = a == j->lastArm ? nullptr : a->next) {
        const tRoadLinkRec *l = a->linkId >= 0 ? roadLinkOf(road, a->linkId) : nullptr;
        double lst[2] = {0, 0}, p[3], d[2], tl, tr;
        if (!l || roadLinkEvalXY(road, l, xy, lst, p, d, nullptr, nullptr) != 0 ||
            roadLaneTopologyGetLRBorderT(road, a->linkId, lst[0], &tl, nullptr, &tr, nullptr) != 0)
            continue;
        // On the link's carriageway (its outer borders themselves belong to the junction's edge).
        if (lst[1] > tr && lst[1] < tl) {
            xyz[0] = xy[0], xyz[1] = xy[1], xyz[2] = p[2];
            return 0;
        }
    }
    return -1;
}

void roadRaisedProfileFreeOutline(tRoadBumpObj *b)
{
    tRoadBumpRaisedPK &k = b->k.raisedp;
    free(k.outline.nodes);
    k.outline = {};
    free(k.inner.nodes);
    k.inner = {};
}

int roadRaisedProfileUpdateOutline(tRoadInst *road, tRoadBumpObj *b, tRoadObjEntry *e, const double st0[2],
                                   const double st1[2])
{
    tRoadBumpRaisedPK &k = b->k.raisedp;
    const int id = b->item.ObjId;
    const tRoadRefLinePriv *line = lineOf(road, b);
    roadRaisedProfileFreeOutline(b);
    if (!line) return -1;
    auto warn = [&](const char *msg, auto... args) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, msg, id, args...);
        roadRaisedProfileFreeOutline(b);
        return -1;
    };

    // The outline's points in s/t (or, along a junction's contour, already in 3D).
    std::vector<double> st, xyz3;
    bool closed = false;
    if (k.mode == 0 && st1[0] - st0[0] > Eps && contourAlong(road, line, b->refLineObjId, st0[0], st1[0], xyz3, st)) {
        // The junction's surface ends at its own contour: the profile stands on it.
    } else if (k.mode == 0) {
        if (st1[0] - st0[0] <= Eps) return warn("Raised profile %h ignored - invalid definition");
        // On a junction's line with lanes the lateral reference follows them at every sample.
        const bool lanes = line->kind == ROAD_RL_JUNCTION && b->latRef != ROAD_LATREF_REFLINE && line->ownerId[1] >= 0;
        for (double s = st0[0];; ) {
            double t = st0[1], w, dw, tr, dt;
            if (lanes && roadLaneTopologyGetLatRefWT(road, line->ownerId[1], s, b->latRef, &w, &dw, &tr, &dt) == 0)
                t = tr + b->t;
            st.push_back(s), st.push_back(t);
            if (s >= st1[0] - Eps) break;
            double kappa = 0, step = 0.5;
            if (roadRefLineGetCurvature(road, line, s, &kappa) == 0 && std::fabs(kappa) > Eps)
                step = std::min(0.5, std::sqrt(0.02 / std::fabs(kappa)));
            s = s + step > st1[0] - 0.5 * step ? st1[0] : s + step;
        }
    } else {
        std::vector<double> pts;
        for (int i = 0; i < k.nPoints; i++) {
            const double s = st0[0] + k.points[2 * i];
            double tr;
            if (!latRefAt(road, line, b, s, &tr)) return -1;
            if (s < -Eps || s > line->length + Eps)
                return warn("Raised profile %h ignored - invalid point list definition at s=%f", k.points[2 * i]);
            pts.push_back(s), pts.push_back(tr + b->t + k.points[2 * i + 1]);
        }
        if (k.mode == 2) {
            // The spline's length is the sum of its chords. Points all on one spot close no curve;
            // two neighbours on one spot leave it without a direction there.
            double len = 0;
            for (size_t i = 0; i < pts.size() / 2; i++)
                len += std::hypot(pts[(2 * i + 2) % pts.size()] - pts[2 * i], pts[(2 * i + 3) % pts.size()] - pts[2 * i + 1]);
            if (len < 0.001) return warn("Raised profile %h ignored - invalid length (<1mm)", len);
            if (!closedCurve(pts, st, &len)) {
                roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_WARNING, "Raised profile %h ignored - invalid point list definition", id);
                roadRaisedProfileFreeOutline(b);
                return -1;
            }
            closed = true;
        } else {
            // Open outlines: points every 0.5 m along each segment, then the last point.
            for (size_t i = 0; i + 1 < pts.size() / 2; i++) {
                const double *a = &pts[2 * i], *c = &pts[2 * i + 2];
                const double d = std::hypot(c[0] - a[0], c[1] - a[1]);
                if (d < 0.001) return warn("Raised profile %h ignored - invalid min. dist between points (<1mm)", d);
                int n = int(2 * d + 1);
                if (std::fabs((n - 1) * 0.5 - d) <= Eps) n = int(2 * (d - 0.25) + 1);
                for (int j = 0; j < n; j++) {
                    const double f = std::min(0.5 * j, d) / d;
                    st.push_back(a[0] + f * (c[0] - a[0])), st.push_back(a[1] + f * (c[1] - a[1]));
                }
            }
            st.push_back(pts[pts.size() - 2]), st.push_back(pts.back());
        }
    }

    // Placed in 3D on the line.
    const int n = int(st.size() / 2);
    for (int i = 0; i < n; i++) {
        double xyz[3], tangent[3];
        if (!xyz3.empty()) {
            xyz[0] = xyz3[size_t(3 * i)], xyz[1] = xyz3[size_t(3 * i + 1)], xyz[2] = xyz3[size_t(3 * i + 2)];
        } else if (roadRefLineObjectCalc3D(road, e, &st[size_t(2 * i)], xyz, tangent, nullptr, nullptr) != 0 &&
                   roadRaisedProfileCheckLinks(road, line, &st[size_t(2 * i)], xyz) != 0) {
            // Off the junction's surface a point of a junction line may still lie on one of its links.
            xyz[0] = NAN;
        }
        if (std::isnan(xyz[0]) || roadPolygonalRefLineAddNode(&k.outline, xyz) < 0) {
            roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_WARNING, "Raised profile %h ignored - invalid point list definition",
                    id);
            roadRaisedProfileFreeOutline(b);
            return -1;
        }
    }
    if (closed && k.outline.count > 1) {
        // The closing node lies exactly on the first.
        tRoadPolygonalRefLineNode &last = k.outline.nodes[k.outline.count - 1];
        last.x = k.outline.nodes[0].x, last.y = k.outline.nodes[0].y, last.z = k.outline.nodes[0].z;
    }
    // Along the line the ends stand across it.
    double n0[2], n1[2], d[2];
    const double *startDir = nullptr, *endDir = nullptr;
    if (k.mode == 0 && roadRefLineGetSUV(road, line, st0[0], d) == 0) n0[0] = -d[1], n0[1] = d[0], startDir = n0;
    if (k.mode == 0 && roadRefLineGetSUV(road, line, st1[0], d) == 0) n1[0] = -d[1], n1[1] = d[0], endDir = n1;
    if (!xyz3.empty() && k.outline.count >= 2) {
        // On a junction's contour an end that meets a link's border stands across the corner
        // between that border and the contour (the line's own normal there when the contour
        // leaves the border tangentially); an end inside the contour across the line.
        const tRoadPolygonalRefLineNode *on = k.outline.nodes;
        const int last = k.outline.count - 1;
        if (st0[0] <= 1e-6 && borderBisector(on[0], on[1], line->startDir, true, n0)) startDir = n0;
        if (st1[0] >= line->length - 1e-6 && borderBisector(on[last], on[last - 1], line->endDir, false, n1)) endDir = n1;
    }
    if (roadPolygonalRefLineUpdate(&k.outline, 0, startDir, endDir) != 0) {
        // Points on one spot or an outline that turns back on itself have no bisectors.
        roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_WARNING, "Raised profile %h ignored - invalid point list definition", id);
        roadRaisedProfileFreeOutline(b);
        return -1;
    }
    const tRoadPolygonalRefLineNode *nd = k.outline.nodes;
    const int nn = k.outline.count;
    if (selfCrossing(closed ? nn - 1 : nn, &nd[0].x, sizeof(tRoadPolygonalRefLineNode) / sizeof(double), closed)) {
        roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "Raised profile %h - invalid contour, no self intersection allowed",
                id);
        roadRaisedProfileFreeOutline(b);
        return -1;
    }
    // The clearance: where the bisectors of two nodes meet on the raised side. The crossing gives
    // the parameter along the first bisector and the negated one along the second: both bisectors
    // reach the crossing forwards (left of the outline, side 0) for l1 > 0 and l2 < 0.
    k.clearance = 100000.0;
    for (int i = 0; i < nn; i++)
        for (int j = 0; j < i; j++) {
            const double pi[2] = {nd[i].x, nd[i].y}, di[2] = {nd[i].bx, nd[i].by};
            const double pj[2] = {nd[j].x, nd[j].y}, dj[2] = {nd[j].bx, nd[j].by};
            double at[2], l1, l2;
            if (roadStraightLineIntersection2(pi, di, pj, dj, at, &l1, &l2) != ROAD_LINES_CROSS) continue;
            const bool raised = k.side == 0 ? (l1 > 0 && l2 < 0) : (l1 < 0 && l2 > 0);
            if (raised && std::fabs(l1) < k.clearance && std::fabs(l2) < k.clearance)
                k.clearance = std::min(k.clearance, 0.5 * (std::fabs(l1) + std::fabs(l2)));
        }
    k.length = k.outline.length;
    double sMin = 1e300, sMax = -1e300, tMin = 1e300, tMax = -1e300;
    for (int i = 0; i < n; i++) {
        sMin = std::min(sMin, st[size_t(2 * i)]), sMax = std::max(sMax, st[size_t(2 * i)]);
        tMin = std::min(tMin, st[size_t(2 * i + 1)]), tMax = std::max(tMax, st[size_t(2 * i + 1)]);
    }
    b->item.s = sMin, b->item.sEnd = sMax, b->tStart = tMin, b->tEnd = tMax;
    return 0;
}

int roadRaisedProfileUpdateInner(tRoadInst *road, tRoadBumpObj *b)
{
    tRoadBumpRaisedPK &k = b->k.raisedp;
    const int id = b->item.ObjId;
    const tRoadPolygonalRefLineNode *nd = k.outline.nodes;
    const int nn = k.outline.count;
    double W = k.totalWidth;
    // The width the bisectors allow.
    double dMax = 0;
    bool reduced = false;
    for (int i = 0; i + 1 < nn; i++) {
        const double dx = nd[i + 1].x - nd[i].x, dy = nd[i + 1].y - nd[i].y, l = std::hypot(dx, dy);
        if (l <= Eps) continue;
        const double dot = (dx * nd[i].bx + dy * nd[i].by) / l, c = dot * dot;
        if (c >= 1 - 1e-12) continue;
        if (std::sqrt(W * W / (1 - c)) > k.clearance + Eps) {
            const double w = std::min(W, std::sqrt(k.clearance * k.clearance * (1 - c)));
            reduced = reduced || w < W - Eps;
            W = w;
        }
    }
    for (int i = 0; i + 1 < nn; i++) {
        const double dx = nd[i + 1].x - nd[i].x, dy = nd[i + 1].y - nd[i].y, l = std::hypot(dx, dy);
        if (l <= Eps) continue;
        const double dot = (dx * nd[i].bx + dy * nd[i].by) / l, c = std::min(dot * dot, 1 - 1e-12);
        dMax = std::max(dMax, std::sqrt(W * W / (1 - c)));
    }
    k.clearance = dMax + 0.01;
    if (reduced) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Raised profile %h - total width limited to %f", id, W);
        if (W < 0.009999999) {
            roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "Raised profile %h - total width too small", id);
            return -1;
        }
    }
    k.totalWidth = W;
    // The inner polygon: each node moved across to the far edge of the raised area.
    const double sigma = k.side == 0 ? 1 : -1, gc = k.gutterWidth + k.curbWidth;
    free(k.inner.nodes);
    k.inner = {};
    k.inner.nodes = static_cast<tRoadPolylineNode *>(calloc(size_t(std::max(nn, 1)), sizeof(tRoadPolylineNode)));
    if (!k.inner.nodes) return -1;
    const int nInner = k.outline.closed ? nn - 1 : nn;
    for (int i = 0; i < nInner; i++) {
        const double s = std::clamp(nd[i].s, 0.0, k.length);
        double wd, hi, ho;
        if (roadRaisedProfileGetWidth(road, b, s, &wd, nullptr) < 0 || roadRaisedProfileGetHeight(road, b, s, 0, &hi, nullptr) < 0 ||
            roadRaisedProfileGetHeight(road, b, s, 1, &ho, nullptr) < 0)
            return -1;
        const double w = std::min(W, gc + wd);
        const double f = wd > Eps ? std::min(W - gc, wd) / wd : 0;
        tRoadPolylineNode &p = k.inner.nodes[i];
        p.x = nd[i].x + sigma * w * nd[i].k * nd[i].bx;
        p.y = nd[i].y + sigma * w * nd[i].k * nd[i].by;
        p.z = nd[i].z + hi + f * (ho - hi);
    }
    k.inner.count = nInner;
    if (k.innerArea && selfCrossing(nInner, &k.inner.nodes[0].x, sizeof(tRoadPolylineNode) / sizeof(double), true)) {
        k.innerArea = 0;
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Raised profile %h - polyline of inner area intersects itself", id);
    }
    if (k.innerArea) {
        double a = 0, cx = 0, cy = 0;
        for (int i = 0; i < nInner; i++) {
            const tRoadPolylineNode &p = k.inner.nodes[i], &q = k.inner.nodes[(i + 1) % nInner];
            const double cr = p.x * q.y - q.x * p.y;
            a += cr, cx += (p.x + q.x) * cr, cy += (p.y + q.y) * cr;
        }
        a *= 0.5;
        k.innerSigned = a;
        k.centroid[0] = std::fabs(a) > 0 ? cx / (6 * a) : NAN;
        k.centroid[1] = std::fabs(a) > 0 ? cy / (6 * a) : NAN;
        if ((a < 0 && k.side == 0) || (a > 0 && k.side != 0)) {
            k.innerArea = 0;
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Raised profile %h - No inner area possible. Try to mirror raised profile", id);
        }
    }
    // The box of the outline and of its raised side.
    double *bx = k.box;
    bx[0] = bx[1] = bx[2] = 1e300, bx[3] = bx[4] = bx[5] = -1e300;
    const auto grow = [bx](double x, double y, double z) {
        bx[0] = std::min(bx[0], x), bx[1] = std::min(bx[1], y), bx[2] = std::min(bx[2], z);
        bx[3] = std::max(bx[3], x), bx[4] = std::max(bx[4], y), bx[5] = std::max(bx[5], z);
    };
    for (int i = 0; i < nn; i++) {
        grow(nd[i].x, nd[i].y, nd[i].z);
        grow(nd[i].x + sigma * W * nd[i].k * nd[i].bx, nd[i].y + sigma * W * nd[i].k * nd[i].by, nd[i].z + k.maxHeight);
    }
    for (int i = 0; i < k.inner.count; i++) grow(k.inner.nodes[i].x, k.inner.nodes[i].y, k.inner.nodes[i].z);
    return 0;
}

int roadRaisedProfileInnerAreaXY2Z(tRoadInst *road, const tRoadBumpObj *b, const double xy[2], double *z,
                                   double gradient[2])
{
    const tRoadBumpRaisedPK &k = b->k.raisedp;
    if (b->kind != RBT_RaisedProfile || !k.innerArea) return -1;
    const auto height = [&](double x, double y) {
        // Inverse-distance weighting of the inner polygon's heights.
        double sw = 0, sz = 0, base = NAN;
        for (int i = 0; i < k.inner.count; i++) {
            const tRoadPolylineNode &p = k.inner.nodes[i];
            const double d2 = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y);
            if (d2 <= 1e-9) {
                base = p.z + k.zOffset, sw = 0;
                break;
            }
            sw += 1 / d2, sz += p.z / d2;
        }
        if (sw > 0) base = sz / sw + k.zOffset;
        const tRoadPolygonalRefLine &o = k.outline;
        if (o.count < 2) return base;
        // The band's far edge blends into it over half a metre.
        int best = -1;
        double bs = 0, bt = 1e300;
        for (int i = 0; i + 1 < o.count; i++) {
            const tRoadPolygonalRefLineNode &a = o.nodes[i], &c = o.nodes[i + 1];
            if (a.segLength <= Eps) continue;
            const double ux = (c.x - a.x) / a.segLength, uy = (c.y - a.y) / a.segLength;
            const double t = ux * (y - a.y) - uy * (x - a.x);
            const double along = ux * (x - a.x) + uy * (y - a.y);
            if (along < -Eps || along > a.segLength + Eps || std::fabs(t) > std::fabs(bt) || std::fabs(t) > 2.0 + k.totalWidth)
                continue;
            if (std::fabs(t) == std::fabs(bt)) continue;
            best = i, bs = a.s + std::clamp(along, 0.0, a.segLength), bt = t;
        }
        if (best < 0) return base;
        const tRoadPolygonalRefLineNode &a = o.nodes[best], &c = o.nodes[best + 1];
        const double s = std::clamp(bs, 0.0, k.length), d = std::fabs(bt);
        double wd = 0;
        if (roadRaisedProfileGetWidth(road, b, s, &wd, nullptr) < 0) return base;
        const double f = std::min(k.gutterWidth + k.curbWidth + wd, k.totalWidth);
        const double zo = a.z + (c.z - a.z) * (bs - a.s) / a.segLength;
        double zc = 0;
        const double su[2] = {s, d < f - Eps ? f : d};
        if (roadRaisedProfileCalcZ(road, b, su, &zc, 1, nullptr, nullptr) != 0) return base;
        if (d < f - Eps) return zo + zc + k.zOffset;
        const double e = d - f;
        if (e >= 0.5) return base;
        const double g = 0.5 * (1 + std::cos(2 * M_PI * e));
        return base * (1 - g) + (zo + zc + k.zOffset) * g;
    };
    const double zz = height(xy[0], xy[1]);
    if (!std::isfinite(zz)) return -1;
    *z = zz;
    if (gradient) {
        gradient[0] = (height(xy[0] + 0.05, xy[1]) - height(xy[0] - 0.05, xy[1])) / 0.1;
        gradient[1] = (height(xy[0], xy[1] + 0.05) - height(xy[0], xy[1] - 0.05)) / 0.1;
    }
    return 0;
}

// ---- the road's island box list ----

tRoadBumpObj *roadBumpOfIslandItem(const tRoadBBoxItem *item)
{
    return item ? reinterpret_cast<tRoadBumpObj *>(reinterpret_cast<char *>(const_cast<tRoadBBoxItem *>(item)) -
                                                   offsetof(tRoadBumpObj, k.raisedp.boxItem))
                : nullptr;
}

void roadClearIslandBoxes(tRoadInst *road)
{
    roadXYBBoxListFree(&road->RaisedPBoxes);
    road->RaisedPBoxes = {};
}

int roadBuildIslandBoxes(tRoadInst *road)
{
    roadClearIslandBoxes(road);
    // The table's walk skips its empty pages: ids may reach far past the objects.
    int id = 0;
    for (const tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) {
        if (e->Type != ROAD_OT_BUMP_RAISEDPROFILE || !roadObjIdIsValid(road, id)) continue;
        tRoadBumpObj *b = roadBumpOf(e);
        if (!b || b->kind != RBT_RaisedProfile || b->k.raisedp.outline.count < 2) continue;
        if (roadXYBBoxListAddItem(&road->RaisedPBoxes, b->k.raisedp.box, &b->k.raisedp.boxItem) != 0) return -1;
    }
    return 0;
}
