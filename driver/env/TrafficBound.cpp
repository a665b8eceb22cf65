// Bounds of the entities (ego vehicle, trailers, traffic objects): the flat box placed every
// cycle by the pose, its look-up by object id, its points on road paths (cached between
// queries), the faces a sensor sees of it, and the collision test of two boxes.
// Simulation thread; made at test-run start, updates, queries and look-ups allocate nothing.
#include "driver/env/TrafficObj.h"

#include "core/num/ObjectId.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "road/core/RoadObject.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadPath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The footprint of a box in the x-y plane: centre and the two half-edge vectors.
struct Footprint {
    double c[2];  // centre [m]
    double hx[2]; // half the length along the box's x axis [m]
    double hy[2]; // half the width along its y axis [m]
};

Footprint footprint(const tBound &b)
{
    const double l2 = 0.5 * b.Length, w2 = 0.5 * b.Width;
    return {{b.RefPos[0] + l2 * b.ex[0], b.RefPos[1] + l2 * b.ex[1]},
            {l2 * b.ex[0], l2 * b.ex[1]},
            {w2 * b.ey[0], w2 * b.ey[1]}};
}

// Do the footprints' projections on the axis n overlap by more than touching?
bool overlapAlong(const Footprint &a, const Footprint &b, const double n[2])
{
    const auto proj = [n](const double v[2]) { return v[0] * n[0] + v[1] * n[1]; };
    const double ra = std::abs(proj(a.hx)) + std::abs(proj(a.hy));
    const double rb = std::abs(proj(b.hx)) + std::abs(proj(b.hy));
    const double d[2] = {b.c[0] - a.c[0], b.c[1] - a.c[1]};
    return std::abs(proj(d)) < ra + rb;
}

// The parent of an object when it is of the type, else -1.
int parentOfType(tRoadInst *road, int id, int type)
{
    int t = -1;
    const int parent = RoadGetParentObjectId(road, id, &t);
    return parent >= 0 && t == type ? parent : -1;
}

// The lane of a lane path whose lane lies in a lane section, else -1; ls gets that section.
int laneOfLanePath(tRoadInst *road, const tRoadPath &path, int *ls)
{
    *ls = -1;
    if (path.kind != ROAD_OT_LANEPATH) return -1;
    const int lane = parentOfType(road, path.objId, ROAD_OT_LANE);
    if (lane < 0) return -1;
    *ls = parentOfType(road, lane, ROAD_OT_LANESECTION);
    return *ls >= 0 ? lane : -1;
}

// The link a Virtual junction lies on: the one link that two of its arms join, -1 none.
int mainLinkOfVirtual(tRoadInst *road, int junc)
{
    tRoadJunctionInfo info{};
    if (RoadGetJuncInfo(road, junc, &info) != 0) return -1;
    const int n = std::min(info.nArms, static_cast<int>(ROAD_JUNC_nArmsMax));
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            if (info.linkIds[i] >= 0 && info.linkIds[i] == info.linkIds[j]) return info.linkIds[i];
    return -1;
}

// Does the evaluated point (cache c) lie on the path? On the junction of a junction path (for a
// Virtual junction also off junctions on the link it lies on), on the link of a link path and,
// for a lane path, in its lane section; a path carried by anything else always matches.
bool pointOnPath(tRoadInst *road, const tBoundPntCache &c, const tRoadPath &path)
{
    const int root = path.rootObjId;
    const int rootType = RoadGetObjectType(road, root);
    if (rootType == ROAD_OT_JUNCTION) {
        if (c.OnJunction) return c.JuncObjId == root;
        if (RoadJunctionGetType(road, root) != RJT_Virtual) return false;
        return c.LinkObjId >= 0 && c.LinkObjId == mainLinkOfVirtual(road, root);
    }
    if (rootType == ROAD_OT_LINK) {
        if (c.OnJunction || c.LinkObjId != root) return false;
        int ls = -1;
        if (laneOfLanePath(road, path, &ls) < 0) return true;
        return c.LSObjId == ls;
    }
    return true;
}

// The entry of a path evaluation at the cached position of the point; 0, or -1 when the
// evaluation fails or finds no path.
int evalOnPath(tRoadInst *road, tRoadEvalHdl re, const tBoundPntCache &c, int path1, int path2,
               tBoundPathEntry *e)
{
    tRoadPathGeoEvalIn in{};
    in.x = c.Pos[0];
    in.y = c.Pos[1];
    in.z = c.Pos[2];
    in.pathObjId = path1;
    in.nextPathObjId = path2;
    tRoadPathGeoEvalRes res{};
    if (RoadPathGeoEval(re, nullptr, 2, &in, &res) != 0 || res.Path == nullptr) return -1;
    const tRoadPath &path = *res.Path;
    *e = {};
    e->PathObjId = path.objId;
    e->PathKind = RoadGetObjectType(road, path.objId);
    int ls = -1;
    e->LaneObjId = laneOfLanePath(road, path, &ls);
    e->Res[0] = res.onRoad;
    e->Res[1] = res.onJuncLink;
    e->tOff = res.tPathOff;
    e->s = res.s;
    e->t = res.t;
    e->sExtrapol = res.s;
    e->Length = path.length;
    e->DirOnRef = path.dirOnRef;
    if (res.suv[0] != 0 || res.suv[1] != 0 || res.suv[2] != 0) {
        for (int k = 0; k < 3; k++) {
            e->sDir[k] = res.suv[k];
            e->tDir[k] = res.tuv[k];
        }
    } else {
        // no tangent in the result: the reference line's, in the path's driving direction
        double suv[3][3];
        if (RoadObjIdGetRefLineSUV(road, path.objId, res.s, suv) != 0) return -1;
        for (int k = 0; k < 3; k++) e->sDir[k] = path.dirOnRef * suv[0][k];
        e->tDir[0] = -e->sDir[1];
        e->tDir[1] = e->sDir[0];
        e->tDir[2] = 0;
    }
    e->nLanes[0] = std::min(res.Lanes.nLeft, static_cast<int>(Bound_nLanesMax));
    e->nLanes[1] = std::min(res.Lanes.nRight, static_cast<int>(Bound_nLanesMax));
    for (int i = 0; i < e->nLanes[0]; i++)
        e->Lanes[0][i] = {res.Lanes.Left[i].LaneObjId, res.Lanes.Left[i].tMidLane};
    for (int i = 0; i < e->nLanes[1]; i++)
        e->Lanes[1][i] = {res.Lanes.Right[i].LaneObjId, res.Lanes.Right[i].tMidLane};
    return 0;
}

// The position on lane path B derived from the stored entry of lane path A, whose lane list
// (0 left, 1 right) holds B's lane at index k: no evaluation needed.
void byNeighbourLane(const tBoundPathEntry &a, const tRoadPath &b, int list, int k,
                     tBoundPathEntry *out)
{
    const bool sameWay = a.DirOnRef == b.dirOnRef;
    const double t = a.t + a.tOff - a.Lanes[list][k].tMidLane;
    *out = {};
    out->PathObjId = b.objId;
    out->PathKind = ROAD_OT_LANEPATH;
    out->LaneObjId = a.LaneObjId;
    out->Res[0] = 1;
    out->Res[1] = 0;
    out->s = sameWay ? a.s : a.Length - a.s;
    out->t = sameWay ? t : -t;
    out->sExtrapol = out->s;
    out->Length = b.length;
    out->DirOnRef = b.dirOnRef;
    for (int i = 0; i < 3; i++) {
        out->sDir[i] = sameWay ? a.sDir[i] : -a.sDir[i];
        out->tDir[i] = sameWay ? a.tDir[i] : -a.tDir[i];
    }
}

} // namespace

// ---- bounds ----

tBound *Bound_New(int objId, tRoadInst *road, double rearOffset, double length, double width,
                  double height, double radius, double frontDist, double fr12CoM, const char *name,
                  int log)
{
    if (name == nullptr) name = "";
    auto *b = static_cast<tBound *>(std::calloc(1, sizeof(tBound)));
    if (b == nullptr) {
        if (log) LogErrF(EC_Init, "%s: failed to allocate memory for boundary info", name);
        return nullptr;
    }
    b->ObjId = objId;
    b->nPoints = length < 6.0 ? 4 : 6;
    b->Length = length;
    b->Width = width;
    b->Height = height;
    b->RearOffset = rearOffset;
    b->Radius = radius;
    b->FrontDist = frontDist;
    b->Fr12CoM = fr12CoM;
    b->Road = road;
    b->nPathMax =
        SimCore.TestRunInf != nullptr
            ? std::max(1, iGetIntOpt(SimCore.TestRunInf, "Traffic.BoundPntOnPath.nPathMax", 10))
            : 10;
    for (int i = 0; i < 6; i++) {
        if (road != nullptr) {
            b->Pnt[i].RE = RoadNewRoadEval(road, 0, 0x606, nullptr);
            if (b->Pnt[i].RE == nullptr) {
                if (log) LogErrF(EC_Init, "%s: failed to get road handle for boundary info", name);
                Bound_Delete(b);
                return nullptr;
            }
        }
        b->Cache[i].Path =
            static_cast<tBoundPathEntry *>(std::calloc(b->nPathMax, sizeof(tBoundPathEntry)));
        if (b->Cache[i].Path == nullptr) {
            if (log)
                LogErrF(EC_Init, "%s: failed to allocate memory for bound point info on paths",
                        name);
            Bound_Delete(b);
            return nullptr;
        }
    }
    Bound_Generation++;
    return b;
}

unsigned long Bound_Generation;

void Bound_Delete(tBound *bound)
{
    if (bound == nullptr) return;
    Bound_Generation++;
    for (int i = 0; i < 6; i++) {
        RoadDeleteRoadEval(bound->Pnt[i].RE);
        std::free(bound->Cache[i].Path);
    }
    std::free(bound);
}

void Bound_Calc(tBound *b, const double t[3], const double v0[3], const double rot[9],
                const double roadDir[2], const double omega0[3], double speed)
{
    if (b == nullptr) return;
    if (SimCore.State == SCState_Simulate && std::abs(speed) < 0.01) {
        // A standing entity keeps its points, even while it turns in place.
        std::memset(b->Vel, 0, sizeof b->Vel);
        for (auto &p : b->Pnt) std::memset(p.Vel, 0, sizeof p.Vel);
        return;
    }
    Bound_Generation++;
    for (int k = 0; k < 3; k++) {
        b->ex[k] = rot[3 * k];
        b->ey[k] = rot[3 * k + 1];
    }
    const double w2 = 0.5 * b->Width;
    for (int k = 0; k < 3; k++) {
        const double ref = t[k] + b->RearOffset * b->ex[k];
        b->RefPos[k] = ref;
        b->Pnt[0].Pos[k] = ref - w2 * b->ey[k];
        b->Pnt[1].Pos[k] = ref + w2 * b->ey[k];
        b->Pnt[2].Pos[k] = b->Pnt[1].Pos[k] + b->Length * b->ex[k];
        b->Pnt[3].Pos[k] = b->Pnt[0].Pos[k] + b->Length * b->ex[k];
        b->Pnt[4].Pos[k] = 0.5 * (b->Pnt[1].Pos[k] + b->Pnt[2].Pos[k]);
        b->Pnt[5].Pos[k] = 0.5 * (b->Pnt[0].Pos[k] + b->Pnt[3].Pos[k]);
        b->Vel[k] = v0[k];
    }
    b->Speed = speed;
    b->RoadDir[0] = roadDir[0];
    b->RoadDir[1] = roadDir[1];
    for (int i = 0; i < b->nPoints; i++) {
        tBoundPoint &p = b->Pnt[i];
        const double r[3] = {p.Pos[0] - b->RefPos[0], p.Pos[1] - b->RefPos[1],
                             p.Pos[2] - b->RefPos[2]};
        p.Vel[0] = v0[0] + omega0[1] * r[2] - omega0[2] * r[1];
        p.Vel[1] = v0[1] + omega0[2] * r[0] - omega0[0] * r[2];
        p.Vel[2] = v0[2] + omega0[0] * r[1] - omega0[1] * r[0];
    }
}

tBound *Bound_GetHandleByObjId(int objId)
{
    int kind = -1;
    const int no = ObjId_GetTypeId(objId, &kind);
    if (no < 0) return nullptr;
    switch (kind) {
    case ObjIdType_Vehicle:
        return traffic.Ego.Bound;
    case ObjIdType_Trailer:
        return no < static_cast<int>(sizeof traffic.Trailer / sizeof traffic.Trailer[0])
                   ? traffic.Trailer[no].Bound
                   : nullptr;
    case ObjIdType_Traffic: {
        const tTrafficObjPriv *priv = p_Traffic_GetByInternalIndex_p(no);
        return priv == nullptr || IsWaitingSrcObj(priv) ? nullptr : priv->Bound;
    }
    default:
        return nullptr;
    }
}

// Two convex footprints overlap unless one of their edge normals separates them; a box's
// corners alone miss two boxes crossing like an X, where no corner lies inside the other.
tBound *Bound_GetInfoHandleByObjId(int objId)
{
    return Bound_GetHandleByObjId(objId);
}

int Bound_GetInfoByObjId(tBound *out)
{
    if (out == nullptr) return -1;
    const tBound *b = Bound_GetHandleByObjId(out->ObjId);
    if (b == nullptr) return -1;
    std::memcpy(static_cast<void *>(out), b, offsetof(tBound, Cache));
    return 0;
}

// ---- bound points on paths ----

int bound_GetPntInfo_REonPath(tBoundPntInfo *q, const tTrafficObjPriv *priv)
{
    if (q == nullptr || q->ObjId < 0 || q->PathObjId1 < 0 || q->iPnt < 0 || q->iPnt > 5 ||
        !(q->ReEvalDist > 0))
        return -1;
    tBound *b = priv != nullptr ? priv->Bound : Bound_GetHandleByObjId(q->ObjId);
    if (b == nullptr || b->Road == nullptr) return -1;
    tRoadInst *road = b->Road;
    const tBoundPoint &p = b->Pnt[q->iPnt];
    tBoundPntCache &c = b->Cache[q->iPnt];

    // The road under the point: kept while it moved little and, when moving, for a second.
    if (c.Valid) {
        double moved2 = 0, speed2 = 0;
        for (int k = 0; k < 3; k++) {
            moved2 += (p.Pos[k] - c.Pos[k]) * (p.Pos[k] - c.Pos[k]);
            speed2 += p.Vel[k] * p.Vel[k];
        }
        const bool keep = moved2 <= q->ReEvalDist * q->ReEvalDist &&
                          (speed2 <= 1e-6 || SimCore.Time - c.Time <= 1.0);
        if (!keep) {
            c.Valid = 0;
            c.nPath = 0;
        }
    }
    if (!c.Valid) {
        const tRoadGeoEvalIn in{p.Pos[0], p.Pos[1], p.Pos[2], b->RoadDir[0], b->RoadDir[1]};
        tRoadGeoEvalExtRes res{};
        if (RoadGeoEvalExt(p.RE, nullptr, &in, &res) != 0) return -1;
        c.Time = SimCore.Time;
        for (int k = 0; k < 3; k++) c.Pos[k] = p.Pos[k];
        c.nPath = 0;
        c.OnRoad = res.onRoad;
        c.OnJunction = res.onJunction;
        c.LaneObjId = res.LaneObjId;
        c.LSObjId = !res.onJunction && res.LaneObjId >= 0
                        ? parentOfType(road, res.LaneObjId, ROAD_OT_LANESECTION)
                        : -1;
        c.LinkObjId = res.LinkObjId;
        c.JuncObjId = res.JuncObjId;
        c.Dist = res.s2nextJunc;
        c.Valid = 1;
    }
    if (c.OnRoad != 1) return -1;

    const int ids[2] = {q->PathObjId1, q->PathObjId2};
    const tRoadPath *paths[2] = {RoadGetRoadPathByObjId(road, ids[0]),
                                 ids[1] >= 0 ? RoadGetRoadPathByObjId(road, ids[1]) : nullptr};
    if (!(paths[0] != nullptr && pointOnPath(road, c, *paths[0])) &&
        !(paths[1] != nullptr && pointOnPath(road, c, *paths[1])))
        return -1;

    // An entry of one of the paths, else one derived from a neighbouring lane's, else a new
    // evaluation (kept while there is room).
    const tBoundPathEntry *e = nullptr;
    for (int i = 0; i < c.nPath && e == nullptr; i++)
        if (c.Path[i].PathObjId == ids[0] || (ids[1] >= 0 && c.Path[i].PathObjId == ids[1]))
            e = &c.Path[i];
    tBoundPathEntry derived;
    int ls = -1;
    if (e == nullptr && paths[0] != nullptr && laneOfLanePath(road, *paths[0], &ls) >= 0) {
        for (int j = 0; j < 2 && e == nullptr; j++) {
            const tRoadPath *target = paths[j];
            const int lane = target != nullptr ? laneOfLanePath(road, *target, &ls) : -1;
            if (lane < 0) continue;
            for (int i = 0; i < c.nPath && e == nullptr; i++) {
                const tBoundPathEntry &a = c.Path[i];
                if (a.PathKind != ROAD_OT_LANEPATH || a.LaneObjId < 0) continue;
                for (int list = 1; list >= 0 && e == nullptr; list--)
                    for (int k = 0; k < a.nLanes[list]; k++)
                        if (a.Lanes[list][k].LaneObjId == lane) {
                            byNeighbourLane(a, *target, list, k, &derived);
                            e = &derived;
                            break;
                        }
            }
        }
    }
    if (e == nullptr) {
        tBoundPathEntry *slot = c.nPath < b->nPathMax ? &c.Path[c.nPath] : &derived;
        if (evalOnPath(road, p.RE, c, ids[0], ids[1], slot) != 0) return -1;
        if (slot != &derived) c.nPath++;
        e = slot;
    }

    q->PathObjId = e->PathObjId;
    q->PathKind = e->PathKind;
    q->LaneObjId = e->LaneObjId;
    q->Res[0] = e->Res[0];
    q->Res[1] = e->Res[1];
    q->s = e->s;
    q->t = e->t;
    q->sExtrapol = e->sExtrapol;
    for (int k = 0; k < 3; k++) {
        q->sDir[k] = e->sDir[k];
        q->tDir[k] = e->tDir[k];
    }
    // On along the path by the way the point has gone since the evaluation: the point's pose of
    // this cycle, also for a point that has come to rest since (its velocity, now 0, would leave
    // it where it was evaluated) or that moved at other speeds in between.
    const double moved = (p.Pos[0] - c.Pos[0]) * e->sDir[0] + (p.Pos[1] - c.Pos[1]) * e->sDir[1] +
                         (p.Pos[2] - c.Pos[2]) * e->sDir[2];
    if (moved != 0) q->s = q->sExtrapol = std::clamp(e->s + moved, 0.0, std::max(0.0, e->Length));
    return 0;
}

int Bound_GetPntInfo_REonPath(tBoundPntInfo *q)
{
    return bound_GetPntInfo_REonPath(q, nullptr);
}

// ---- edge detection ----

tBoundEdgeDetect *Bound_EdgeDetect_New(const char *prefix)
{
    auto *opt = static_cast<tBoundEdgeDetect *>(std::calloc(1, sizeof(tBoundEdgeDetect)));
    if (opt == nullptr) return nullptr;
    char key[160];
    const auto read = [&](const char *name, double def) {
        std::snprintf(key, sizeof key, "%s.EdgeDetectOpt.%s", prefix != nullptr ? prefix : "",
                      name);
        if (SimCore.SimParam != nullptr) def = iGetDblOpt(SimCore.SimParam, key, def);
        if (SimCore.TestRunInf != nullptr) def = iGetDblOpt(SimCore.TestRunInf, key, def);
        return def;
    };
    opt->Active = static_cast<int>(read("Active", 1));
    const double aspect = read("AspectAngle", 20) * M_PI / 180;
    const double ratio = read("Dim2DistRatio", 0.05);
    opt->Dim2DistRatio2 = ratio * ratio;
    opt->TanAspect = std::tan(aspect);
    opt->TanAspect90 = std::tan(0.5 * M_PI - aspect);
    return opt;
}

void Bound_EdgeDetect_Delete(tBoundEdgeDetect *opt)
{
    std::free(opt);
}

int Bound_EdgeDetect_Eval(const tBoundEdgeDetect *opt, const double pos[3], const tBound *b,
                          int vis[6])
{
    for (int k = 0; k < 6; k++) vis[k] = 0;
    if (b == nullptr || pos == nullptr) return 0;
    // faces rear, left, front, right: the outer normal, and the corner the face plane runs
    // through; face f spans the corners f and f + 1 (the right face 3 and 0)
    const double n[4][3] = {{-b->ex[0], -b->ex[1], -b->ex[2]},
                            {b->ey[0], b->ey[1], b->ey[2]},
                            {b->ex[0], b->ex[1], b->ex[2]},
                            {-b->ey[0], -b->ey[1], -b->ey[2]}};
    const auto toSensor = [&](int corner, double r[3]) {
        for (int k = 0; k < 3; k++) r[k] = pos[k] - b->Pnt[corner].Pos[k];
    };
    const auto dot = [](const double u[3], const double v[3]) {
        return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    };
    bool visible[4];
    for (int f = 0; f < 4; f++) {
        double r[3];
        toSensor(f, r);
        visible[f] = dot(r, n[f]) >= 0; // in the plane counts as seen
        if (visible[f]) {
            vis[f]++;
            vis[(f + 1) % 4]++;
        }
    }
    if (b->nPoints == 6) {
        vis[4] = vis[1];
        vis[5] = vis[3];
        return 0;
    }
    if (opt == nullptr || !opt->Active) return 0;
    // the faces (a, b) at corner k: 0 (rear, right), 1 (left, rear), 2 (front, left),
    // 3 (right, front); the other corner of a face at k is the one that is not k
    static const int faceA[4] = {0, 1, 2, 3}, faceB[4] = {3, 0, 1, 2};
    const auto otherCorner = [](int face, int k) { return face == k ? (face + 1) % 4 : face; };
    for (int k = 0; k < 4; k++) {
        const int fa = faceA[k], fb = faceB[k];
        if (!visible[fa] || !visible[fb]) continue;
        double r[3];
        toSensor(k, r);
        const double den = dot(r, n[fa]), num = dot(r, n[fb]);
        if (den > 0 && num / den <= opt->TanAspect90) {
            if (num <= 0 || num / den < opt->TanAspect) {
                vis[otherCorner(fb, k)] = 0; // face b seen too flat
            } else {
                const double dim = std::max(b->Length, b->Width);
                if (dim * dim / dot(r, r) < opt->Dim2DistRatio2) vis[k] = 0; // too far for a corner
            }
        } else {
            vis[otherCorner(fa, k)] = 0; // face a seen too flat
        }
        break;
    }
    return 0;
}

int TrafficObj_DetectIfCollision(const tBound *a, const tBound *b)
{
    if (a == nullptr || b == nullptr) return 0;
    const Footprint fa = footprint(*a), fb = footprint(*b);
    const double axes[4][2] = {
        {-fa.hx[1], fa.hx[0]}, {-fa.hy[1], fa.hy[0]}, {-fb.hx[1], fb.hx[0]}, {-fb.hy[1], fb.hy[0]}};
    int nAxes = 0; // a box without length and width has no edge to part it by
    for (const auto &n : axes) {
        if (n[0] == 0 && n[1] == 0) continue;
        if (!overlapAlong(fa, fb, n)) return 0;
        nAxes++;
    }
    return nAxes > 0 ? 1 : 0; // two points never overlap
}
