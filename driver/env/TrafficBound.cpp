// Bounds of the entities (ego vehicle, trailers, traffic objects): the flat box placed every
// cycle by the pose, its look-up by object id and the collision test of two boxes.
// Simulation thread; made at test-run start, updates and look-ups allocate nothing.
#include "driver/env/TrafficObj.h"

#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"

#include <cmath>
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

tBound *Bound_New(int objId, double rearOffset, double length, double width, double height,
                  double radius, double frontDist, double fr12CoM, const char *name, int log)
{
    auto *b = static_cast<tBound *>(std::calloc(1, sizeof(tBound)));
    if (b == nullptr) {
        if (log) LogErrF(EC_Init, "%s: failed to allocate memory for boundary info", name ? name : "");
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
    return b;
}

void Bound_Delete(tBound *bound)
{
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
