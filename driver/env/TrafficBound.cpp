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
    b->nPathMax = SimCore.TestRunInf != nullptr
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
        b->Cache[i].Path = static_cast<tBoundPathEntry *>(std::calloc(b->nPathMax, sizeof(tBoundPathEntry)));
        if (b->Cache[i].Path == nullptr) {
            if (log) LogErrF(EC_Init, "%s: failed to allocate memory for bound point info on paths", name);
            Bound_Delete(b);
            return nullptr;
        }
    }
    return b;
}

void Bound_Delete(tBound *bound)
{
    if (bound == nullptr) return;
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
        const double r[3] = {p.Pos[0] - b->RefPos[0], p.Pos[1] - b->RefPos[1], p.Pos[2] - b->RefPos[2]};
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

// ---- edge detection ----

tBoundEdgeDetect *Bound_EdgeDetect_New(const char *prefix)
{
    auto *opt = static_cast<tBoundEdgeDetect *>(std::calloc(1, sizeof(tBoundEdgeDetect)));
    if (opt == nullptr) return nullptr;
    char key[160];
    const auto read = [&](const char *name, double def) {
        std::snprintf(key, sizeof key, "%s.EdgeDetectOpt.%s", prefix != nullptr ? prefix : "", name);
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
    const double axes[4][2] = {{-fa.hx[1], fa.hx[0]}, {-fa.hy[1], fa.hy[0]},
                               {-fb.hx[1], fb.hx[0]}, {-fb.hy[1], fb.hy[0]}};
    for (const auto &n : axes)
        if ((n[0] != 0 || n[1] != 0) && !overlapAlong(fa, fb, n)) return 0;
    return 1;
}
