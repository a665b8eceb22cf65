// Position computation over the road frames of links, lanes, routes and paths, with the
// orientation taken relative to the road frame, to the reference object's road frame or to Fr0,
// and the message routine of the start code.
#include "driver/startpos/PositionUtils.h"

#include "core/num/Vec3.h"
#include "driver/startpos/StartPosition.h"
#include "road/Road.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadRoute.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

// The caller's handles: the main one, the reference's and the intermediate one.
struct tPosHandles {
    tRoadEval *main, *ref, *aux;
};

char MsgBuf[2048]; // shared by the whole start code (not re-entrant)

using vec3::cross;

// The orientation with the heading h on the road of normal n: y = n x h, x = y x n.
void onRoad(const double h[3], const double n[3], double m[9])
{
    double x[3], y[3];
    cross(y, n, h);
    cross(x, y, n);
    for (int i = 0; i < 3; i++) m[3 * i] = x[i], m[3 * i + 1] = y[i], m[3 * i + 2] = n[i];
}

// The orientation of o in the basis b0, b1, b2 (columns of the basis in Fr0) with the road
// normal n; 0 or -1.
int orientation(const tOrientationDesc &o, const double b0[3], const double b1[3], const double b2[3],
                const double n[3], double m[9])
{
    double r[9];
    if (o.Type == 0 || o.Type == 1) {
        Position_RotMatZYX(o.YawOnly ? 0 : o.Roll, o.YawOnly ? 0 : o.Pitch, o.Yaw, r);
        const double *b[3] = {b0, b1, b2};
        double full[9];
        // Row i of the rotation dotted with basis vector j.
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                full[3 * i + j] = r[3 * i] * b[j][0] + r[3 * i + 1] * b[j][1] + r[3 * i + 2] * b[j][2];
        if (!o.YawOnly) {
            for (int k = 0; k < 9; k++) m[k] = full[k];
            return 0;
        }
        const double h[3] = {full[0], full[3], full[6]};
        onRoad(h, n, m);
        return 0;
    }
    if (o.Type == 2) {
        if (!o.YawOnly) {
            Position_RotMatZYX(o.Roll, o.Pitch, o.Yaw, m);
            return 0;
        }
        const double h[3] = {std::cos(o.Yaw), std::sin(o.Yaw), 0};
        onRoad(h, n, m);
        return 0;
    }
    return -1;
}


// ---- positions beyond the reference's link ----

// The reference-line length of a link or junction link; -1 for other ids.
double elementLength(tRoadInst *road, int id)
{
    if (const tRoadLinkRec *link = roadLinkOf(road, id)) return roadLinkGetLength(link);
    const tRoadJunctionLinkPriv *jl = roadJunctionLinkOf(road, id);
    return jl && jl->laneTopology && jl->laneTopology->refLine ? jl->laneTopology->refLine->length : -1;
}

int pathDir(const tRoadPath *p)
{
    return p->dirOnRef >= 0 ? 1 : -1;
}

// A position on a link or junction link, with the road path it was reached on (-1 none).
struct tElemPos {
    int el;
    double s, t;
    int lanePath;
};

// Beyond the end of the reference's link the position follows the reference's route: the route
// point ds ahead (or behind) of the reference, on its link or junction link, t turned over where
// that element runs the other way. dirFlag: 1 when ds counts along the reference's link.
int beyondOnRoute(tRoadEval *h, tRoadInst *road, const tPositionDesc &p, double ds, double tRef, double dt,
                  int dirFlag, tElemPos *out)
{
    if (!h || RoadEvalSetRouteByObjId(h, p.RefRouteObjId, 0) != 0) return -1;
    tRoadRouteEvalIn in{0, 0, p.Pos[0], p.Pos[1], p.Pos[2]};
    tRoadRouteEvalExtRes r0, r1;
    if (RoadRouteEvalExt(h, nullptr, 1, &in, &r0) != 0 || !r0.Path) return -1;
    const int d0 = pathDir(r0.Path);
    const bool ahead = d0 == 1 ? dirFlag == 1 : dirFlag == 0;
    in = {r0.s + (ahead ? ds : -ds), 0, 0, 0, 0};
    if (RoadRouteEvalExt(h, nullptr, 0, &in, &r1) != 0 || !r1.Path) return -1;
    int along = 1;
    const int el = r1.LinkObjId >= 0 ? r1.LinkObjId : roadPathGetJunctionLink(road, r1.Path->objId, &along);
    if (el < 0) return -1;
    // The element's s: the reference s of the route's path at the point.
    const tRoadPathGeoEvalIn pin{0, 0, r1.xyz[0], r1.xyz[1], r1.xyz[2], r1.Path->objId, -1};
    tRoadPathGeoEvalRes pr;
    double sEl;
    if (RoadPathGeoEval(h, nullptr, 1, &pin, &pr) != 0 ||
        roadPathSPath2SRef(road, r1.Path->objId, pr.s, 0, &sEl, nullptr) != 0)
        return -1;
    out->el = el;
    out->s = sEl;
    out->t = pathDir(r1.Path) == d0 ? tRef + dt : -(tRef + dt);
    out->lanePath = r1.Path->objId;
    return 0;
}

// The next of the reference's dynamic paths from index k on whose carrier is accepted; -1 none.
template <class Accept>
int nextRefPath(tRoadInst *road, const tPositionDesc &p, int k, Accept accept)
{
    for (int i = k; i < p.nRefPaths; i++) {
        const tRoadPath *P = RoadGetRoadPathByObjId(road, p.RefPathObjId[i]);
        if (P && accept(P)) return i;
    }
    return -1;
}

// (s, t) beyond an end of an element of length lenFrom carried onto the next element (length
// lenTo) that path P runs on from that end: along P's direction from its start, against it from
// its end; t turns over where the two run opposite ways.
void carryOver(const tRoadPath *P, double lenFrom, double lenTo, double &s, double &t)
{
    const bool beyondEnd = s > lenFrom;
    if (pathDir(P) == 1) {
        if (beyondEnd) s -= lenFrom;
        else s = -s, t = -t;
    } else {
        if (beyondEnd) s = lenTo + lenFrom - s, t = -t;
        else s += lenTo;
    }
}

// Beyond the end of the reference's link the position follows the reference's dynamic paths
// over the junctions at the link ends: (s, t) of the link at hand carried into the
// coordinates of the next link or junction link they run on.
int beyondOnPaths(tRoadInst *road, const tPositionDesc &p, int link, double s, double t, tElemPos *out)
{
    if (p.nRefPaths <= 0 || !p.RefPathObjId) return -1;
    int L = link, k = 0, last = -1;
    double lenL = elementLength(road, L);
    // Onto the link after junction J that one of the paths runs on, other than L.
    auto toLink = [&](int J, double len) {
        const int i = nextRefPath(road, p, k, [&](const tRoadPath *P) {
            const tRoadLinkRec *l = roadLinkOf(road, P->rootObjId);
            return l && P->rootObjId != L && (l->node[0].juncId == J || l->node[1].juncId == J);
        });
        if (i < 0) return -1;
        const tRoadPath *P = RoadGetRoadPathByObjId(road, p.RefPathObjId[i]);
        const double lenN = elementLength(road, P->rootObjId);
        carryOver(P, len, lenN, s, t);
        L = P->rootObjId, lenL = lenN, k = i, last = P->objId;
        return 0;
    };
    for (int step = 0; step <= 2 * p.nRefPaths + 1; step++) {
        if (lenL < 0) return -1;
        if (s >= 0 && s <= lenL) {
            *out = {L, s, t, last};
            return 0;
        }
        const tRoadLinkRec *l = roadLinkOf(road, L);
        const int J = l ? l->node[s > lenL ? 1 : 0].juncId : -1;
        const tRoadJunctionPriv *jr = J >= 0 ? roadJunctionOf(road, J) : nullptr;
        if (!jr) return -1;
        if (jr->type == RJT_Direct) {
            if (toLink(J, lenL) != 0) return -1;
            continue;
        }
        // Over the junction on the junction link of the path that crosses it.
        const int i = nextRefPath(road, p, k, [&](const tRoadPath *P) { return P->rootObjId == J; });
        if (i < 0) return -1;
        const tRoadPath *P = RoadGetRoadPathByObjId(road, p.RefPathObjId[i]);
        int along = 1;
        const int JL = roadPathGetJunctionLink(road, P->objId, &along);
        const double lenJ = JL >= 0 ? elementLength(road, JL) : -1;
        if (lenJ < 0) return -1;
        carryOver(P, lenL, lenJ, s, t);
        k = i, last = P->objId;
        if (s >= 0 && s < lenJ) {
            *out = {JL, s, t, last};
            return 0;
        }
        if (toLink(J, lenJ) != 0) return -1;
    }
    return -1;
}

// The position beyond the reference's link, along its routing; 0 or -1 after the message.
int beyondLink(tRoadEval *h, tRoadInst *road, const tPositionDesc &p, int link, double s, double t, double ds, double tRef,
               double dt, int dirFlag, bool lane, tPositionLogFunc logFn, tElemPos *out)
{
    const int rv = p.RefRouteObjId >= 0 ? beyondOnRoute(h, road, p, ds, tRef, dt, dirFlag, out)
                                        : beyondOnPaths(road, p, link, s, t, out);
    if (rv != 0)
        TrfStartPosLogF(logFn, "Invalid relative %s position outside the routing of the reference object\n",
                        lane ? "lane" : "link");
    return rv;
}

// The lane under a point and what the point query says of it; 0 or -1.
int refOnRoad(tRoadEval *h, const double xyz[3], double yaw, tRoadGeoEvalExtRes *g)
{
    const tRoadGeoEvalIn in{xyz[0], xyz[1], xyz[2], std::cos(yaw), std::sin(yaw)};
    return h && RoadGeoEvalExt(h, nullptr, &in, g) == 0 ? 0 : -1;
}

// A lane path at a point (mode 2, from x/y); 0 or -1.
int lanePathAt(tRoadEval *h, int lanePath, const double xyz[3], tRoadPathGeoEvalRes *r)
{
    const tRoadPathGeoEvalIn in{0, 0, xyz[0], xyz[1], xyz[2], lanePath, -1};
    return h && RoadPathGeoEval(h, nullptr, 2, &in, r) == 0 ? 0 : -1;
}

// RelativeLink: (s, t) of the reference on its link moved by ds, dt, onto the links beyond along
// the reference's routing; f the frame there, ref the reference link's frame at the reference.
int relativeLink(const tPosHandles &H, tRoadInst *road, const tPositionDesc &p, tPositionLogFunc logFn,
                 tStartPosFrame *f, tStartPosFrame *ref, int *objId, double st[2])
{
    tRoadGeoEvalExtRes g;
    if (refOnRoad(H.ref, p.Pos, 0, &g) != 0 || (!g.onJunction && g.LinkObjId < 0)) {
        TrfStartPosLogF(logFn, "Invalid position of reference entity on road\n");
        return -1;
    }
    if (g.onJunction) {
        TrfStartPosLogF(logFn, "Invalid position of reference entity on junction for relative link position\n");
        return -1;
    }
    tElemPos e{g.LinkObjId, g.s + p.Delta[0], g.t + p.Delta[1], -1};
    if (startPos_LinkFrame(H.main, road, e.el, e.s, e.t, f) != 0) {
        if (beyondLink(H.main, road, p, g.LinkObjId, e.s, e.t, p.Delta[0], g.t, p.Delta[1], 1, false, logFn, &e) != 0)
            return -1;
        if (startPos_LinkFrame(H.main, road, e.el, e.s, e.t, f) != 0) {
            TrfStartPosLogF(logFn, "Invalid relative link position outside the routing of the reference object\n");
            return -1;
        }
    }
    *objId = e.el;
    st[0] = e.s, st[1] = e.t;
    if (p.Orient && p.Orient->Type != 0 && startPos_LinkFrame(H.main, road, g.LinkObjId, g.s, 0, ref) != 0) {
        TrfStartPosLogF(logFn, "Could not evaluate orientation of road for relative link position\n");
        return -1;
    }
    return 0;
}

// RelativeLane: the lane LaneStep lanes to the left of the reference's at the reference's s
// moved by ds, with the lateral offset dt there; f the frame at the position, ref the reference
// lane path's frame at the reference.
int relativeLane(const tPosHandles &H, tRoadInst *road, const tPositionDesc &p, tPositionLogFunc logFn,
                 tStartPosFrame *f, tStartPosFrame *ref, int *objId, double st[2])
{
    tRoadGeoEvalExtRes g;
    if (refOnRoad(H.ref, p.Pos, p.RefRot[2], &g) != 0 || (!g.onJunction && g.LinkObjId < 0)) {
        TrfStartPosLogF(logFn, "Invalid position of reference entity on road\n");
        return -1;
    }
    if (g.onJunction) {
        TrfStartPosLogF(logFn, "Invalid position of reference entity on junction for relative lane position\n");
        return -1;
    }
    const int refLP = g.LaneObjId >= 0 ? RoadLaneGetLanePathObjId(road, g.LaneObjId) : -1;
    if (refLP < 0) {
        TrfStartPosLogF(logFn, "Could not determine lane path of lane with object id %d\n", g.LaneObjId);
        return -1;
    }
    tRoadPathGeoEvalRes rp, sp;
    if (lanePathAt(H.ref, refLP, p.Pos, &rp) != 0) {
        TrfStartPosLogF(logFn, "Invalid position of reference entity on lane path with object id %d\n", refLP);
        return -1;
    }
    // The shifted point near the reference line on the reference's side, so that it finds the
    // lane path of the reference's side there.
    const bool alongLink = g.HeadingSign == 1;
    const double ds = p.Delta[0];
    tElemPos e{g.LinkObjId, g.s + (alongLink || p.UseRefLineDir ? ds : -ds), g.t / 100, -1};
    tStartPosFrame sf;
    if (startPos_LinkFrame(H.aux, road, e.el, e.s, e.t, &sf) != 0) {
        const int flag = alongLink ? 1 : p.UseRefLineDir != 0;
        if (beyondLink(H.aux, road, p, g.LinkObjId, e.s, e.t, ds, e.t, 0, flag, true, nullptr, &e) != 0 ||
            startPos_LinkFrame(H.aux, road, e.el, e.s, e.t, &sf) != 0) {
            TrfStartPosLogF(logFn, "Could not determine reference position for relative lane position\n");
            return -1;
        }
    }
    int shiftedLP = e.lanePath;
    if (shiftedLP < 0) {
        tRoadGeoEvalExtRes gs;
        if (refOnRoad(H.aux, sf.Pos, 0, &gs) != 0) {
            TrfStartPosLogF(logFn, "Could not determine reference lane for relative lane position\n");
            return -1;
        }
        shiftedLP = gs.LaneObjId >= 0 ? RoadLaneGetLanePathObjId(road, gs.LaneObjId) : -1;
        if (shiftedLP < 0) {
            TrfStartPosLogF(logFn, "Could not determine lane path of reference lane for relative lane position\n");
            return -1;
        }
    }
    if (lanePathAt(H.aux, shiftedLP, sf.Pos, &sp) != 0) {
        TrfStartPosLogF(logFn, "Could not evaluate reference lane path for relative lane position\n");
        return -1;
    }
    // Lanes across the road at the shifted point, numbered from the outermost right one (0) to
    // the left in the shifted lane path's direction of travel.
    const tRoadLaneListExt &L = sp.Lanes;
    const int R = L.nRight, Q = L.nLeft;
    const int i = rp.Lanes.iAct;
    const bool refRight = rp.Lanes.ActIsRight != 0;
    const int gRef = refRight ? R - 1 - i : R + i;
    const tRoadPath *refPath = RoadGetRoadPathByObjId(road, refLP);
    const bool against = p.UseRefLineDir && refPath && pathDir(refPath) == -1;
    const int gT = against ? gRef - p.LaneStep : gRef + p.LaneStep;
    if (i < 0 || gT < 0 || gT > Q + R - 1) {
        TrfStartPosLogF(logFn, "Invalid delta lane value for relative lane position, determined lane id %d is not available\n", gT);
        return -1;
    }
    const bool tgtRight = gT < R;
    const int lane = tgtRight ? L.Right[R - 1 - gT].LaneObjId : L.Left[gT - R].LaneObjId;
    const int tgtLP = lane >= 0 ? RoadLaneGetLanePathObjId(road, lane) : -1;
    if (tgtLP < 0) {
        TrfStartPosLogF(logFn, "Could not determine lane path for relative lane position (lane object id %d)\n", lane);
        return -1;
    }
    double s = sp.s, t = p.Delta[1];
    if (tgtRight != refRight) {
        const tRoadPath *tp = RoadGetRoadPathByObjId(road, tgtLP);
        s = (tp ? tp->length : 0) - sp.s;
        if (p.NegateT) t = -t;
    }
    if (startPos_PathFrame(H.main, road, tgtLP, s, t, f) != 0) {
        TrfStartPosLogF(logFn, "Invalid relative lane position on lane path with object id %d at s=%g m, t=%g m\n",
                        tgtLP, s, t);
        return -1;
    }
    *objId = lane;
    st[0] = s, st[1] = t;
    if (p.Orient && p.Orient->Type != 0 && startPos_PathFrame(H.ref, road, refLP, rp.s, rp.t, ref) != 0) return -1;
    return 0;
}

// A point of a custom path from its curve s and t, with the curve's frame on the road surface
// under it (tangent along the curve, normal of the surface, lateral to the left); the curve s
// and t found in st. The path curves are evaluated on a handle of their own, which the call
// makes on the road and frees again: only this kind, a start position, pays for it.
int pathCurveFrame(tRoadInst *road, int pathObjId, double s, double t, tStartPosFrame *f,
                   double st[2])
{
    tRoadPathCurveEvalHdl pc = road ? RoadNewRoadPathCurveEval(road, 0, "PathCurve") : nullptr;
    if (!pc) return -1;
    const tRoadPathCurveEvalIn in{s, t, 0, 0, 0, pathObjId};
    tRoadPathCurveEvalRes r;
    const int rv = RoadPathCurveEval(pc, nullptr, 0, &in, &r);
    RoadDeleteRoadPathCurveEval(pc);
    if (rv != 0) return -1;
    for (int i = 0; i < 3; i++) f->Pos[i] = r.xyz[i], f->N[i] = r.nuv[i], f->T[i] = r.suv[i];
    // The lateral axis at right angles to tangent and normal, the tangent then in the surface.
    cross(f->L, f->N, f->T);
    const double n = std::sqrt(f->L[0] * f->L[0] + f->L[1] * f->L[1] + f->L[2] * f->L[2]);
    if (n <= 1e-12) return -1;
    for (double &v : f->L) v /= n;
    cross(f->T, f->L, f->N);
    f->PathObjId = pathObjId;
    f->LinkObjId = -1;
    st[0] = r.s, st[1] = r.t;
    return 0;
}

} // namespace

void Position_RotMatZYX(double roll, double pitch, double yaw, double m[9])
{
    const double cr = std::cos(roll), sr = std::sin(roll), cp = std::cos(pitch), sp = std::sin(pitch);
    const double cy = std::cos(yaw), sy = std::sin(yaw);
    m[0] = cy * cp, m[1] = cy * sp * sr - sy * cr, m[2] = cy * sp * cr + sy * sr;
    m[3] = sy * cp, m[4] = sy * sp * sr + cy * cr, m[5] = sy * sp * cr - cy * sr;
    m[6] = -sp, m[7] = cp * sr, m[8] = cp * cr;
}

void TrfStartPosLogF(tPositionLogFunc fn, const char *fmt, ...)
{
    if (!fn) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(MsgBuf, sizeof MsgBuf, fmt, ap);
    va_end(ap);
    fn(MsgBuf);
}

int Position_Calc(tRoadInst *road, tRoadEval **hdlRef, const tPositionDesc *desc, double pos[3], double rot[9],
                  tRoadEval *refHdl, tRoadEval *auxHdl, tPositionLogFunc logFn, double st[2], int *objId,
                  double rel[9])
{
    if (!desc) return -1;
    const tPositionDesc &p = *desc;
    tRoadEval *const h = hdlRef ? *hdlRef : nullptr;
    const tPosHandles H{h, refHdl ? refHdl : h, auxHdl ? auxHdl : h};
    // Every road kind evaluates on the caller's handle.
    if (p.Kind >= PosKind_Link && p.Kind <= PosKind_RelativePath && !h) return -1;
    static const double EX[3] = {1, 0, 0}, EY[3] = {0, 1, 0}, EZ[3] = {0, 0, 1};
    double x[3];
    const double *b0 = EX, *b1 = EY, *b2 = EZ;
    double refRot[9], cols[3][3];
    tStartPosFrame f{}, ref{};
    bool onRoadKind = true;
    int id = p.ObjId;
    double sOut = p.s, tOut = p.t;
    switch (p.Kind) {
    case PosKind_Global:
    case PosKind_RelativeGlobal:
    case PosKind_RelativeObject: {
        onRoadKind = false;
        Position_RotMatZYX(p.RefRot[0], p.RefRot[1], p.RefRot[2], refRot);
        for (int i = 0; i < 3; i++) x[i] = p.Pos[i];
        if (p.Kind == PosKind_RelativeGlobal) {
            for (int i = 0; i < 3; i++) x[i] += p.Delta[i];
        } else if (p.Kind == PosKind_RelativeObject) {
            double d[3];
            for (int i = 0; i < 3; i++) d[i] = p.Offset[i] + p.Delta[i];
            for (int i = 0; i < 3; i++) x[i] += refRot[3 * i] * d[0] + refRot[3 * i + 1] * d[1] + refRot[3 * i + 2] * d[2];
        }
        if (p.Kind != PosKind_Global) {
            for (int j = 0; j < 3; j++)
                for (int i = 0; i < 3; i++) cols[j][i] = refRot[3 * i + j];
            b0 = cols[0], b1 = cols[1], b2 = cols[2];
        }
        f.N[2] = 1;
        if (p.Orient && p.Orient->YawOnly && rot) {
            if (!h) return -1;
            static const char *const Msg[] = {"global", "relative global", "relative object"};
            int link = -1, junc = -1;
            double lst[2];
            tStartPosFrame g;
            const bool ok = road && startPos_PointOnRoad(h, x, &link, lst, &junc) == 0 && link >= 0 &&
                            startPos_LinkFrame(h, road, link, lst[0], lst[1], &g) == 0;
            if (!ok) {
                TrfStartPosLogF(logFn, "Could not evaluate orientation of road at %s position\n", Msg[p.Kind]);
                return -1;
            }
            for (int i = 0; i < 3; i++) f.N[i] = g.N[i];
        }
        break;
    }
    case PosKind_Link:
        if (startPos_LinkFrame(h, road, p.ObjId, p.s, p.t, &f) != 0) {
            TrfStartPosLogF(logFn, "Invalid link position on link with object id %d\n", p.ObjId);
            return -1;
        }
        break;
    case PosKind_Lane: {
        const int lp = road ? RoadLaneGetLanePathObjId(road, p.ObjId) : -1;
        if (lp < 0) {
            TrfStartPosLogF(logFn, "Could not determine lane path of lane with object id %d\n", p.ObjId);
            return -1;
        }
        if (startPos_PathFrame(h, road, lp, p.s, p.t, &f) != 0) {
            TrfStartPosLogF(logFn, "Invalid lane position on lane with object id %d\n", p.ObjId);
            return -1;
        }
        break;
    }
    case PosKind_Route:
        if (startPos_RouteFrame(h, road, p.s, p.t, &f) != 0) {
            TrfStartPosLogF(logFn, "Invalid position on route with object id %d\n", p.ObjId);
            return -1;
        }
        break;
    case PosKind_Path:
        if (startPos_PathFrame(h, road, p.ObjId, p.s, p.t, &f) != 0) {
            TrfStartPosLogF(logFn, "Invalid path position on path with object id %d\n", p.ObjId);
            return -1;
        }
        break;
    case PosKind_RelativeLink:
    case PosKind_RelativeLane: {
        if (!road) return -1;
        double rst[2];
        const int rv = p.Kind == PosKind_RelativeLink ? relativeLink(H, road, p, logFn, &f, &ref, &id, rst)
                                                      : relativeLane(H, road, p, logFn, &f, &ref, &id, rst);
        if (rv != 0) return -1;
        sOut = rst[0], tOut = rst[1];
        break;
    }
    case PosKind_RouteCurve:
        // Routes over custom paths have no evaluation: a cleared result.
        sOut = tOut = 0;
        break;
    case PosKind_PathCurve: {
        double cst[2];
        if (pathCurveFrame(road, p.ObjId, p.s, p.t, &f, cst) != 0) {
            TrfStartPosLogF(logFn, "Invalid path position on path with object id %d\n", p.ObjId);
            return -1;
        }
        sOut = cst[0], tOut = cst[1];
        break;
    }
    case PosKind_RelativeRoute:
    case PosKind_RelativePath: {
        const bool route = p.Kind == PosKind_RelativeRoute;
        const char *what = route ? "route" : "path";
        id = p.TargetObjId;
        double sr, tr;
        const int located = route ? startPos_RouteLocate(h, p.Pos, 0, &sr, &tr)
                                  : startPos_PathLocate(h, road, id, p.Pos, &sr, &tr);
        if (located != 0 || (route ? startPos_RouteFrame(h, road, sr, tr, &ref) : startPos_PathFrame(h, road, id, sr, tr, &ref)) != 0) {
            TrfStartPosLogF(logFn, "Invalid position of reference entity on %s with object id %d\n", what, id);
            return -1;
        }
        double s = sr + p.Delta[0];
        const double t = tr + p.Delta[1];
        if (route) {
            const double len = RoadRouteObjGetLength(road, id);
            double loopStart = 0, loopLength = 0;
            if ((s < 0 || s > len) && RoadRouteObjClosed(road, id, &loopStart, &loopLength) == 1) {
                if (s > len) s -= loopLength;
                else if (std::fabs(loopStart) < 1e-9) s += len;
            }
        }
        if ((route ? startPos_RouteFrame(h, road, s, t, &f) : startPos_PathFrame(h, road, id, s, t, &f)) != 0) {
            TrfStartPosLogF(logFn, "Invalid relative %s position on %s with object id %d\n", what, what, id);
            return -1;
        }
        sOut = s, tOut = t;
        break;
    }
    default:
        TrfStartPosLogF(logFn, "Position kind %d is not available\n", p.Kind);
        return -1;
    }
    if (onRoadKind) {
        for (int i = 0; i < 3; i++) x[i] = f.Pos[i];
        // The road frame at the position, or at the reference for a RelativeRef orientation.
        const bool atRef = p.Kind == PosKind_RelativeRoute || p.Kind == PosKind_RelativePath ||
                           p.Kind == PosKind_RelativeLink || p.Kind == PosKind_RelativeLane;
        const tStartPosFrame &basis = p.Orient && p.Orient->Type != 0 && p.Orient->Type != 2 && atRef ? ref : f;
        b0 = basis.T, b1 = basis.L, b2 = basis.N;
        if (st) st[0] = sOut, st[1] = tOut;
        if (objId) *objId = id;
    }
    if (pos)
        for (int i = 0; i < 3; i++) pos[i] = x[i];
    if (p.Orient && (rot || rel)) {
        double m[9];
        if (orientation(*p.Orient, b0, b1, b2, f.N, m) != 0) return -1;
        if (rel && onRoadKind)
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++)
                    rel[3 * i + j] = m[3 * i] * f.T[j] + m[3 * i + 1] * f.L[j] + m[3 * i + 2] * f.N[j];
        if (rot)
            for (int k = 0; k < 9; k++) rot[k] = m[k];
    }
    return 0;
}
