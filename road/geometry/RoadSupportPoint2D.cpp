// Road library: 2D support points: adding, reading, changing and deleting the points of a
// segment's curve, their absolute position and height through what they depend on, and the
// queries on one cubic piece (foot point, direction, curvature, offset curvature). One thread
// per instance; the piece queries allocate nothing.
#include "road/geometry/RoadSupportPoint2D.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/geometry/RoadPolyline.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// One absolute tolerance serves metres, degrees and unnormalised normal components alike, so a
// test against Eps means "zero but for rounding", not a geometric accuracy.
const double Eps = 1e-9;

tRoadSupportPoint2DCurvePriv *curveOf(const tRoadObjEntry *e)
{
    return e && e->Type == ROAD_OT_SP2DCURVE ? static_cast<tRoadSupportPoint2DCurvePriv *>(e->Record)
                                             : nullptr;
}

// Copies the public fields and nothing else: the id, the dependency, the list key and the cubics
// stay as they are. A changed point therefore keeps its place and its old piece until the curve is
// updated.
void copyIn(tRoadSupportPoint2DPriv *p, const tRoadSupportPoint2D *rec)
{
    p->x = rec->x;
    p->y = rec->y;
    p->s = rec->s;
    p->t = rec->t;
    p->lonRef = rec->lonRef;
    p->latRef = rec->latRef;
    p->heading = rec->heading;
    p->sCurve = rec->sCurve;
}

// Offset s of a point on the reference line of what it depends on must lie within the line.
int checkOffset(tRoadInst *road, const char *op, double s, int dependsOnId)
{
    // A point without a dependency, or one whose dependency has no reference line, has no range to
    // keep. On a line of length 100 an offset of 100.0000000005 still passes, while 100.1 is
    // refused. A NaN offset fails both comparisons and is refused too.
    if (dependsOnId < 0) return 0;
    const tRoadRefLinePriv *line = roadRefLineGet(road, dependsOnId);
    if (!line || (s >= -Eps && s - line->length <= Eps)) return 0;
    return roadLog(road, ROAD_ERR_DEPENDENCY, ROAD_MSG_ERROR,
                   "%s two-dimensional support point - offset %g not in range [0.0..%g] of "
                   "reference object %h",
                   op, s, line->length, dependsOnId);
}

// The key under which a new point enters a list at index.
double provisionalKey(const tRoadSupportPoint2DCurvePriv *c, int index)
{
    // The key only has to sort the point into the right place; the curve update later replaces it
    // by a position along the curve. With points at 0, 20 and 50, index 0 gives -10, index 1 gives
    // 10 (midway between 0 and 20), and index -1 or 3 gives 60.
    const int n = roadSP2DCount(c);
    if (n == 0) return 0;
    if (index == 0) return roadSP2DPoint(c, 0)->s0 - 10;
    if (index < 0 || index >= n) return roadSP2DPoint(c, n - 1)->s1 + 10;
    const tRoadSupportPoint2DPriv *before = roadSP2DPoint(c, index - 1);
    return 0.5 * (before->s0 + before->s1);
}

// (s, t) of a point on the reference line of the link or junction link it depends on.
int onLineST(tRoadInst *road, const tRoadSupportPoint2DPriv *p, const tRoadObjEntry *on, double st[2])
{
    // s must be converted first, because the lateral conversion below is made at the converted
    // station st[0]. A negative result counts as failure, so callers must not use st after -1.
    st[0] = RoadObjectConvertS(road, on->Id, p->s, p->lonRef, RLR_Node0);
    if (st[0] < 0) return -1;
    st[1] = p->t;
    if (p->latRef != ROAD_LATREF_REFLINE &&
        RoadObjectConvertT(road, on->Id, st[0], p->latRef, ROAD_LATREF_REFLINE, &st[1]) != 0)
        return -1;
    return 0;
}

} // namespace

int roadIsUndef(double v)
{
    // A NaN compares false here and so counts as a defined value.
    return std::fabs(v - ROAD_UNDEF) <= Eps;
}

// ---- points ----

int roadAddSupportPoint2D(tRoadInst *road, int curveId, const tRoadSupportPoint2D *rec, int index,
                          int dependsOnId, int objId)
{
    const char *msg = "Adding two-dimensional support point";
    // The checks that need no memory come first. Once the object is registered, each later failure
    // has to take back both the object and the record, since the record is still owned here until
    // the function succeeds.
    if (roadCheckObjId(road, msg, curveId, ROAD_OT_SP2DCURVE) != 0 || !rec) return -1;
    tRoadObjEntry *ce = roadGetObjEntry(road, curveId);
    if (!ce->Parent) return -1;
    if (roadCheckDependsOnObjId(road, msg, ROAD_OT_SUPPORTPOINT2D, ce, dependsOnId) != 0) return -1;
    auto *p = static_cast<tRoadSupportPoint2DPriv *>(roadMemCalloc(1, sizeof(tRoadSupportPoint2DPriv)));
    if (!p) {
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "%s - memory allocation failed", msg);
        return -1;
    }
    p->dependsOn = dependsOnId;
    // The zeroed record has endFor 0 and length 0, which the foot-point search would read as an
    // end already laid, at the origin and without a normal. Setting endFor to -1 rules that out.
    roadSupportPoint2DDropEnd(p);
    const int id = roadAddObject(road, curveId, ROAD_OT_SUPPORTPOINT2D, p, objId);
    if (id < 0) {
        free(p);
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "%s - failed to add object", msg);
        return -1;
    }
    p->id = id;
    if (checkOffset(road, "Adding", rec->s, dependsOnId) != 0) {
        roadDeleteObject(road, id);
        free(p);
        return -1;
    }
    copyIn(p, rec);
    tRoadSupportPoint2DCurvePriv *c = curveOf(ce);
    // The key is computed before the insertion because it is derived from the neighbours as they
    // stand without the new point.
    const double key = provisionalKey(c, index);
    if (roadListAddElement(&c->points, reinterpret_cast<tRoadListElem *>(p), key) < 0) {
        roadDeleteObject(road, id);
        free(p);
        roadLog(road, -1, ROAD_MSG_ERROR, "%s - adding element to list failed", msg);
        return -1;
    }
    // The dependency is linked only now that the point sits in its list, so none of the failure
    // paths above has a link to undo.
    if (dependsOnId >= 0) roadObjectSetDependencies(road, dependsOnId, id);
    roadUpdateSetDependenciesAdd(road, id);
    roadUpdateSet(road, id);
    return id;
}

void roadDeleteSupportPoint2D(tRoadInst *road, tRoadSupportPoint2DPriv *point)
{
    if (!point) return;
    tRoadObjEntry *e = roadGetObjEntry(road, point->id);
    // An entry whose parent is not a curve skips the list work; the record is still freed below.
    // The casts to tRoadListElem mean that the leading fields of the point record must keep the
    // layout of a list element.
    if (tRoadSupportPoint2DCurvePriv *c = e ? curveOf(e->Parent) : nullptr) {
        const int i = roadListGetIdByPtr(&c->points, reinterpret_cast<tRoadListElem *>(point));
        roadListRemoveElementById(&c->points, i);
        // The predecessor now ends where the removed point's successor starts.
        if (i > 0 && i - 1 < c->points.nElem) {
            tRoadListElem *prev = c->points.Elem[i - 1];
            // After the removal index i names the former successor. With points at 0, 20 and 50,
            // removing the middle one makes the first end at 50 with length 50; removing the last
            // one makes its predecessor end at its own position with length 0.
            prev->sEnd = i < c->points.nElem ? c->points.Elem[i]->s : prev->s;
            prev->Length = prev->sEnd - prev->s;
        }
    }
    // The object is deleted only while its entry still refers to this very record. The memory goes
    // in either case, so the caller must drop its pointer.
    if (e && e->Record == point) roadDeleteObject(road, point->id);
    free(point);
}

int roadSupportPoint2DSetDependsOnObject(tRoadInst *road, tRoadSupportPoint2DPriv *point,
                                         int dependsOnId)
{
    // Returning 1 here queues nothing. A caller that changed other fields of the point has to
    // queue the update itself, as RoadSetSupportPoint2D does.
    if (point->dependsOn == dependsOnId) return 1;
    roadUpdateSetDependenciesDelete(road, point->id);
    if (point->dependsOn >= 0) {
        // The link is kept on both sides: the point lists what it depends on, and that object
        // lists its dependents. Both entries have to go, or one side would keep naming an object
        // that no longer names it.
        tRoadObjEntry *on = roadGetObjEntry(road, point->dependsOn), *e = roadGetObjEntry(road, point->id);
        if (on && e) {
            roadObjectRemoveFromObjList(road, on, &e->DependsOn);
            roadObjectRemoveFromObjList(road, e, &on->Dependents);
        }
    }
    point->dependsOn = dependsOnId;
    if (dependsOnId >= 0) roadObjectSetDependencies(road, dependsOnId, point->id);
    roadUpdateSetDependenciesAdd(road, point->id);
    roadUpdateSet(road, point->id);
    return 0;
}

int roadSupportPoint2DGetGlobalPosition(tRoadInst *road, const tRoadSupportPoint2DPriv *p,
                                        double xy[2], double dir[2])
{
    double d[2];
    // This direction holds for independent points and for points on a junction or segment, whose
    // frames are shifted but not turned. Links and junction links replace it below.
    roadHeading2Dir(p->heading, d);
    if (p->dependsOn < 0) {
        xy[0] = p->x, xy[1] = p->y;
        if (dir) dir[0] = d[0], dir[1] = d[1];
        return 0;
    }
    tRoadObjEntry *on = roadGetObjEntry(road, p->dependsOn);
    if (!on) return -1;
    switch (on->Type) {
    case ROAD_OT_JUNCTION: {
        tRoadJuncInfo info{};
        const tRoadKind *k = roadKindGet(ROAD_OT_JUNCTION);
        if (!k->GetInfo || k->GetInfo(road, on, &info) != 0) return -1;
        // Only the centre is added: x = 5 on a junction centred at x = 100 gives 105.
        xy[0] = p->x + info.Center[0], xy[1] = p->y + info.Center[1];
        if (dir) dir[0] = d[0], dir[1] = d[1];
        return 0;
    }
    case ROAD_OT_SEGMENT: {
        const auto *seg = static_cast<const tRoadSegmentPriv *>(on->Record);
        xy[0] = p->x + seg->startPos[0], xy[1] = p->y + seg->startPos[1];
        if (dir) dir[0] = d[0], dir[1] = d[1];
        return 0;
    }
    case ROAD_OT_LINK:
    case ROAD_OT_JUNCTIONLINK: {
        const tRoadRefLinePriv *line = roadRefLineOfEntry(road, on);
        double lineDir[2], st[2];
        // The order of the conditions matters: onLineST fills st, which the conversion to x/y then
        // reads, and the direction of the line at that place comes out in lineDir.
        if (!line || onLineST(road, p, on, st) != 0 || roadRefLineST2XY(road, line, st, xy, lineDir, 0) != 0)
            return -1;
        if (dir) {
            // An undefined heading has to be caught before the sum. Otherwise -999 plus a line
            // heading of 90 would give -909, which no longer reads as undefined and would pass for
            // a real direction.
            if (roadIsUndef(p->heading))
                dir[0] = dir[1] = ROAD_UNDEF;
            else
                roadHeading2Dir(p->heading + roadDir2Heading(lineDir[0], lineDir[1]), dir);
        }
        return 0;
    }
    // Other dependency types give no position. During a curve update collect() deletes a point for
    // which this function fails.
    default:
        return -1;
    }
}

int roadSupportPoint2DCalcZ(tRoadInst *road, const tRoadSupportPoint2DPriv *p, double *z)
{
    // An independent point has no road under it and hence no height; the same holds for a point on
    // a segment, which falls through to the junction test below and fails there.
    tRoadObjEntry *on = p->dependsOn >= 0 ? roadGetObjEntry(road, p->dependsOn) : nullptr;
    if (!on || !z) return -1;
    if (on->Type == ROAD_OT_LINK) {
        const tRoadRefLinePriv *line = roadRefLineOfEntry(road, on);
        double st[2];
        return line && onLineST(road, p, on, st) == 0 ? roadRefLineCalcZ(road, line, st, z, nullptr, nullptr) : -1;
    }
    // A junction link takes its height from the surface of the junction it belongs to, not from
    // its own reference line.
    tRoadObjEntry *junc = on->Type == ROAD_OT_JUNCTION ? on
                          : on->Type == ROAD_OT_JUNCTIONLINK ? on->Parent
                                                              : nullptr;
    if (!junc || junc->Type != ROAD_OT_JUNCTION) return -1;
    double xy[2];
    if (roadSupportPoint2DGetGlobalPosition(road, p, xy, nullptr) != 0) return -1;
    const tRoadRefLineServices &sv = RoadRefLine_Services;
    // Either service may be absent. The junction surface is asked first, and the border height is
    // used only when the surface gives no result.
    if (sv.JunctionCalcZ && sv.JunctionCalcZ(road, junc, xy, z, nullptr) == 0) return 0;
    double border[2];
    return sv.JunctionBorderZ && sv.JunctionBorderZ(road, junc, xy, border, z) == 0 ? 0 : -1;
}

// ---- one piece ----

void roadSupportPoint2DCalc(const tRoadSupportPoint2DPriv *p, double u, double t, double xy[2],
                            double dir[2])
{
    double d[2] = {roadCubicPolyDeriv(p->xCoef, u), roadCubicPolyDeriv(p->yCoef, u)};
    // With d as unit tangent the left normal is (-d[1], d[0]), so a positive t lies to the left.
    // For a tangent of (1, 0) and t = 2 the point moves by +2 in y.
    roadNormalize2(d);
    xy[0] = roadCubicPolyCalc(p->xCoef, u) - t * d[1];
    xy[1] = roadCubicPolyCalc(p->yCoef, u) + t * d[0];
    if (dir) dir[0] = d[0], dir[1] = d[1];
}

void roadSupportPoint2DLayEnd(tRoadSupportPoint2DPriv *p)
{
    const double L = p->length;
    p->endXY[0] = roadCubicPolyCalc(p->xCoef, L), p->endXY[1] = roadCubicPolyCalc(p->yCoef, L);
    // The normal is the quadratic in nxCoef and nyCoef evaluated at L and is not normalised. The
    // coefficients must therefore be final before the end is laid, and endFor records the length
    // it was laid for.
    p->endN[0] = p->nxCoef[0] + L * (p->nxCoef[1] + L * p->nxCoef[2]);
    p->endN[1] = p->nyCoef[0] + L * (p->nyCoef[1] + L * p->nyCoef[2]);
    p->endFor = L;
}

void roadSupportPoint2DDropEnd(tRoadSupportPoint2DPriv *p)
{
    p->endFor = -1;
}

int roadSupportPoint2DXY2STFrame(const tRoadSupportPoint2DPriv *p, int maxIter, double tol,
                                 const double margins[2], double u0, const double xy[2], double st[2],
                                 double dir[2], double *kappa)
{
    const tRoadCubicPoly &X = p->xCoef, &Y = p->yCoef;
    const double L = p->length;
    // xy on the normal line n through an end e of the piece: the search gives that end.
    auto onNormal = [xy](double ex, double ey, double nx, double ny) {
        // The cross product of n and (xy − e) vanishes when xy lies on the normal line, at any
        // distance and on either side. For e = (0, 0) and n = (0, 1), the point (0, 3) gives 0 and
        // matches, while (0.5, 3) gives 0.5 and does not.
        return std::fabs(nx * (xy[1] - ey) - ny * (xy[0] - ex)) <= Eps;
    };
    auto noNormal = [](double nx, double ny) { return std::fabs(nx) <= Eps && std::fabs(ny) <= Eps; };
    // The far end as laid with the piece, or from its cubics when they changed since.
    const bool laid = p->endFor == L;
    const double eN[2] = {laid ? p->endN[0] : p->nxCoef[0] + L * (p->nxCoef[1] + L * p->nxCoef[2]),
                          laid ? p->endN[1] : p->nyCoef[0] + L * (p->nyCoef[1] + L * p->nyCoef[2])};
    const double eXY[2] = {laid ? p->endXY[0] : roadCubicPolyCalc(X, L), laid ? p->endXY[1] : roadCubicPolyCalc(Y, L)};
    double u = std::clamp(u0, 0.0, L);
    int n = 1;
    bool atEnd = true;
    if (onNormal(X.a, Y.a, p->nxCoef[0], p->nyCoef[0])) {
        // A zero normal makes onNormal true for every xy, so the match means nothing and the
        // search has to fail. The start is tested before the far end and wins when xy lies on both
        // normals.
        if (noNormal(p->nxCoef[0], p->nyCoef[0])) return -1;
        u = 0;
    } else if (onNormal(eXY[0], eXY[1], eN[0], eN[1])) {
        if (noNormal(eN[0], eN[1])) return -1;
        u = L;
    } else {
        atEnd = false;
    }
    double px = roadCubicPolyCalc(X, u), py = roadCubicPolyCalc(Y, u);
    double dx = roadCubicPolyDeriv(X, u), dy = roadCubicPolyDeriv(Y, u);
    if (!atEnd) {
        // A start that already meets the tolerance ends the Newton search before its first
        // step (the search's own first test, here on the position and tangent the last step
        // needs anyway); otherwise the Newton steps on the quintic.
        if (tol - std::fabs((px - xy[0]) * dx + (py - xy[1]) * dy) > Eps) {
            // The normal is the tangent turned by 90 degrees, so a zero tangent here means the
            // same as noNormal on the normal itself. n keeps its value 1, which callers read as
            // success.
            if (noNormal(dx, dy)) return -1;
        } else {
            const tRoadCubicPoly piece[2] = {X, Y};
            n = road2DCPNewtonSteps(piece, L, maxIter, tol, u0, xy, &u);
            if (n < 0 || noNormal(p->nxCoef[0] + u * (p->nxCoef[1] + u * p->nxCoef[2]),
                                  p->nyCoef[0] + u * (p->nyCoef[1] + u * p->nyCoef[2])))
                return -1;
            px = roadCubicPolyCalc(X, u), py = roadCubicPolyCalc(Y, u);
            dx = roadCubicPolyDeriv(X, u), dy = roadCubicPolyDeriv(Y, u);
        }
    }
    // One more Newton step on (P(u) − xy)·P′(u) = 0 and the offset along the unit normal: both
    // then err by the square of the search tolerance instead of by the tolerance itself. The
    // position, tangent and bend at the new u follow from those at u to that order as well.
    const double ddx = roadCubicPolyDeriv2(X, u), ddy = roadCubicPolyDeriv2(Y, u);
    const double ex = px - xy[0], ey = py - xy[1];
    // This is the derivative of (P − xy)·P′, that is |P′|² + (P − xy)·P″. It nears zero when xy is
    // close to the centre of curvature; the step is then left at 0 instead of dividing by almost
    // nothing.
    const double df = dx * dx + dy * dy + ex * ddx + ey * ddy;
    double step = std::fabs(df) > Eps ? (ex * dx + ey * dy) / df : 0;
    // The step is recomputed as the movement that remains after clamping, because the lines below
    // extrapolate with it. With L = 10, u = 9.9 and a raw step of -0.3, u ends at 10 and the step
    // becomes -0.1.
    step = u - std::clamp(u - step, 0.0, L);
    const double d1[2] = {dx - step * ddx, dy - step * ddy};
    const double v2 = d1[0] * d1[0] + d1[1] * d1[1], len = std::sqrt(v2);
    const double f = len > Eps ? 1 / len : len;
    const double d[2] = {d1[0] * f, d1[1] * f};
    const double out[2] = {u - step, (xy[0] - px + step * dx) * -d[1] + (xy[1] - py + step * dy) * d[0]};
    // margins[0] widens the left limit and margins[1] the right one: with tMin -4, tMax 4 and
    // margins of 0.5 and 1, offsets from -5 to 4.5 pass. The test works on out, so a refused foot
    // point leaves st, dir and kappa untouched.
    if (margins && (out[1] < p->tMin - margins[1] - Eps || out[1] > p->tMax + margins[0] + Eps))
        return -2;
    st[0] = out[0], st[1] = out[1];
    if (dir) dir[0] = d[0], dir[1] = d[1];
    if (kappa) {
        // The third derivative of a cubic is the constant 6·d, so the second derivative at the
        // moved u is exact.
        const double d2[2] = {ddx - step * 6 * X.d, ddy - step * 6 * Y.d};
        *kappa = v2 > Eps ? (d1[0] * d2[1] - d1[1] * d2[0]) * (f * f * f) : 0;
    }
    return n;
}

int roadSupportPoint2DXY2ST(const tRoadSupportPoint2DPriv *p, int maxIter, double tol,
                            const double margins[2], double u0, const double xy[2], double st[2])
{
    return roadSupportPoint2DXY2STFrame(p, maxIter, tol, margins, u0, xy, st, nullptr, nullptr);
}

int roadSupportPoint2DGetSUV(const tRoadSupportPoint2DPriv *p, double u, double dir[2])
{
    dir[0] = roadCubicPolyDeriv(p->xCoef, u);
    dir[1] = roadCubicPolyDeriv(p->yCoef, u);
    roadNormalize2(dir);
    return 0;
}

int roadSupportPoint2DGetCurvature(const tRoadSupportPoint2DPriv *p, double u, double *kappa)
{
    *kappa = roadGet2DCurvature(&p->xCoef, &p->yCoef, u);
    return 0;
}

int roadSupportPoint2DGetCurvatureTOff(const tRoadSupportPoint2DPriv *p, double u,
                                       const double tc[4], double w, double *kappa)
{
    // The offset line is C = P + t·N. The lines below apply the product rule: C′ = P′ + N·t′ +
    // N′·t and C″ = P″ + N″·t + 2·N′·t′ + N·t″. No chain factor appears, so w has to advance at
    // the same rate as u.
    const double t = tc[0] + w * (tc[1] + w * (tc[2] + w * tc[3]));
    const double t1 = tc[1] + w * (2 * tc[2] + w * 3 * tc[3]);
    const double t2 = 2 * tc[2] + 6 * tc[3] * w;
    const double nx = p->nxCoef[0] + u * (p->nxCoef[1] + u * p->nxCoef[2]);
    const double ny = p->nyCoef[0] + u * (p->nyCoef[1] + u * p->nyCoef[2]);
    const double nx1 = p->nxCoef[1] + 2 * p->nxCoef[2] * u, ny1 = p->nyCoef[1] + 2 * p->nyCoef[2] * u;
    const double nx2 = 2 * p->nxCoef[2], ny2 = 2 * p->nyCoef[2];
    const double X1 = roadCubicPolyDeriv(p->xCoef, u) + nx * t1 + nx1 * t;
    const double Y1 = roadCubicPolyDeriv(p->yCoef, u) + ny * t1 + ny1 * t;
    const double X2 = roadCubicPolyDeriv2(p->xCoef, u) + nx2 * t + 2 * nx1 * t1 + nx * t2;
    const double Y2 = roadCubicPolyDeriv2(p->yCoef, u) + ny2 * t + 2 * ny1 * t1 + ny * t2;
    // A vanishing second derivative (straight line) and a vanishing speed both end here with kappa
    // unset. Otherwise, for a piece close to a left arc of radius 10 and a constant t of 2, the
    // result is close to 1/8 = 0.125.
    if ((std::fabs(X2) <= Eps && std::fabs(Y2) <= Eps) || (std::fabs(X1) <= Eps && std::fabs(Y1) <= Eps))
        return -1;
    *kappa = (X1 * Y2 - Y1 * X2) / std::pow(X1 * X1 + Y1 * Y1, 1.5);
    return 0;
}

// ---- public API ----

int RoadAddSupportPoint2D(tRoadInst *road, int parentId, const tRoadSupportPoint2D *rec, int index,
                          int dependsOnId)
{
    const char *msg = "Adding two-dimensional support point";
    if (roadCheckObjId(road, msg, parentId, -1) != 0) return -1;
    const tRoadObjEntry *e = roadGetObjEntry(road, parentId);
    if (e->Type == ROAD_OT_SP2DCURVE)
        return roadAddSupportPoint2D(road, parentId, rec, index, dependsOnId, -1);
    if (e->Type == ROAD_OT_SEGMENT) {
        const auto *seg = static_cast<const tRoadSegmentPriv *>(e->Record);
        // A segment stands in for its curve only when it is a point list that already has one; any
        // other segment is refused with its type in the message.
        if (seg->kind == RST_PointList && seg->curve)
            return roadAddSupportPoint2D(road, seg->curve->id, rec, index, dependsOnId, -1);
        roadLog(road, -1, ROAD_MSG_ERROR, "%s - invalid parent object (segment %h of type '%s')", msg,
                parentId, RoadSegType2Str(seg->kind));
        return -1;
    }
    roadLog(road, -1, ROAD_MSG_ERROR, "%s - invalid parent object (object %h of type '%d')", msg,
            parentId, e->Type);
    return -1;
}

int RoadGetSupportPoint2D(tRoadInst *road, int id, tRoadSupportPoint2D *rec, int *dependsOnId)
{
    const int rc = roadCheckObjId(road, "Getting two-dimensional support point", id,
                                  ROAD_OT_SUPPORTPOINT2D);
    if (rc != 0) return rc;
    const auto *p = static_cast<const tRoadSupportPoint2DPriv *>(roadGetObjEntry(road, id)->Record);
    if (rec) *rec = tRoadSupportPoint2D{p->x, p->y, p->s, p->t, p->lonRef, p->latRef, p->heading, p->sCurve};
    if (dependsOnId) *dependsOnId = p->dependsOn;
    return 0;
}

int RoadSetSupportPoint2D(tRoadInst *road, int id, const tRoadSupportPoint2D *rec, int dependsOnId)
{
    const char *msg = "Setting two-dimensional support point";
    const int rc = roadCheckObjId(road, msg, id, ROAD_OT_SUPPORTPOINT2D);
    if (rc != 0) return rc;
    if (!rec) return ROAD_ERR_FAILED;
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    auto *p = static_cast<tRoadSupportPoint2DPriv *>(e->Record);
    // All checks stand before copyIn, so a refused call leaves the record and its dependency as
    // they were.
    if (roadCheckDependsOnObjId(road, msg, ROAD_OT_SUPPORTPOINT2D, e->Parent, dependsOnId) != 0)
        return ROAD_ERR_OBJID;
    const int off = checkOffset(road, "Setting", rec->s, dependsOnId);
    if (off != 0) return off;
    copyIn(p, rec);
    roadSupportPoint2DSetDependsOnObject(road, p, dependsOnId);
    // Needed even after the exchange above, which returns early when the dependency is the same,
    // for example when only x has changed.
    roadUpdateSet(road, id);
    return 0;
}

int RoadDeleteSupportPoint2D(tRoadInst *road, int id)
{
    const char *msg = "Deleting two-dimensional support point";
    const int rc = roadCheckObjId(road, msg, id, ROAD_OT_SUPPORTPOINT2D);
    if (rc != 0) return rc;
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e->Parent) return 0;
    // The curve's id is read now because the entry of the point is gone after the deletion.
    // roadDeleteSupportPoint2D queues no update itself, so the curve is queued here to close the
    // gap.
    const int curveId = e->Parent->Id;
    const int rcc = roadCheckObjId(road, msg, curveId, ROAD_OT_SP2DCURVE);
    if (rcc != 0) return rcc;
    roadDeleteSupportPoint2D(road, static_cast<tRoadSupportPoint2DPriv *>(e->Record));
    roadUpdateSet(road, curveId);
    return 0;
}
