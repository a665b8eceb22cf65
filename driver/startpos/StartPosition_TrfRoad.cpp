// A traffic object's pose on the road at the start: its routing evaluated whatever kind it is,
// the global pose from the road coordinates and road-relative angles of its start, the king pin
// of a semitrailer at its lead's hitch, parked vehicles set down on their wheels; and the trailer
// named by an object. Test-run start thread (and the single-object services in the cycle).
#include "driver/startpos/StartPosition_Traffic.h"

#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using vec3::cross;

using vec3::dot;

// Leaves v as it is and returns false for a zero or undefined length, so callers can put in a
// default direction.
bool normalise(double v[3])
{
    const double n = std::sqrt(dot(v, v));
    if (!(n > 0)) return false;
    v[0] /= n, v[1] /= n, v[2] /= n;
    return true;
}

// a + k b
void axpy(const double a[3], double k, const double b[3], double out[3])
{
    // Works component by component, so out may be the same array as a; the king pin computation
    // relies on this.
    for (int i = 0; i < 3; i++) out[i] = a[i] + k * b[i];
}

// m = columns x, y, z (row-major storage).
void fromColumns(const double x[3], const double y[3], const double z[3], double m[9])
{
    for (int i = 0; i < 3; i++) m[3 * i] = x[i], m[3 * i + 1] = y[i], m[3 * i + 2] = z[i];
}

// Takes axis j back out of a matrix stored as in fromColumns.
void column(const double m[9], int j, double v[3])
{
    for (int i = 0; i < 3; i++) v[i] = m[3 * i + j];
}

// c must be a different array from a and b, since their elements are still read while c is being
// written.
void mul(const double a[9], const double b[9], double c[9])
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) c[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
}

// a^T * b
void tMul(const double a[9], const double b[9], double c[9])
{
    // For a rotation matrix the transpose is the inverse, so this expresses b in the frame of a.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) c[3 * i + j] = a[i] * b[j] + a[3 + i] * b[3 + j] + a[6 + i] * b[6 + j];
}

// The axes of a frame one after another (x, y, z, each as x, y, z).
void axesOf(const double m[9], double axes[9])
{
    for (int j = 0; j < 3; j++) column(m, j, &axes[3 * j]);
}

// A template, because the route, path and curve results are separate types that share these
// fields.
template <class R> void copyCommon(const R &r, tRoadRouteEvalExtRes *out)
{
    for (int i = 0; i < 3; i++) out->xyz[i] = r.xyz[i], out->nuv[i] = r.nuv[i], out->suv[i] = r.suv[i], out->tuv[i] = r.tuv[i];
    out->s = r.s, out->t = r.t;
}

void fromPath(const tRoadPathGeoEvalRes &r, tRoadRouteEvalExtRes *out)
{
    copyCommon(r, out);
    out->CurveXY = r.CurveXY;
    out->Width[0] = r.Width[0], out->Width[1] = r.Width[1];
    out->LongSlope = r.LongSlope, out->LatSlope = r.LatSlope, out->CurveZ = r.CurveZ, out->muFric = r.muFric;
    out->tPathOff = r.tPathOff, out->s2End = r.s2End, out->s2Start = r.s2Start;
    out->onRoad = r.onRoad;
    out->Lanes = r.Lanes;
    out->onJunction = r.onJuncLink;
    out->LinkObjId = r.LinkObjId, out->JuncObjId = r.JuncObjId, out->nextJuncObjId = r.nextJuncObjId;
    out->Path = r.Path;
}

// q holds s, t, x, y, z: callers fill s and t for mode 0 and the point for mode 1. next is -1 when
// no path follows. res is written only on success, so a failed try leaves it ready for another
// path.
int evalPath(tRoadEvalHdl h, int mode, const double q[5], int path, int next, tRoadRouteEvalExtRes *res)
{
    const tRoadPathGeoEvalIn in{q[0], q[1], q[2], q[3], q[4], path, next};
    tRoadPathGeoEvalRes r;
    const int rc = RoadPathGeoEval(h, nullptr, mode, &in, &r);
    if (rc == 0) fromPath(r, res);
    return rc;
}

// A curve result carries no road data, so onRoad is set to 1 here to keep it from counting as off
// the road. Path stays null, which fallBackToCentre also looks at.
int evalCurve(tRoadPathCurveEvalHdl h, int mode, const double q[5], int path, tRoadRouteEvalExtRes *res)
{
    const tRoadPathCurveEvalIn in{q[0], q[1], q[2], q[3], q[4], path};
    tRoadPathCurveEvalRes r;
    const int rc = RoadPathCurveEval(h, nullptr, mode, &in, &r);
    if (rc == 0) {
        copyCommon(r, res);
        res->CurveXY = r.CurveXY;
        res->onRoad = 1;
    }
    return rc;
}

// A point the evaluation could not give (or gave off the road beside a junction path, where the
// path's t says nothing) is taken at the centre and moved across by t.
bool fallBackToCentre(const tRoadRouteEvalExtRes &c) { return c.onJunction != 0 || !c.Path; }

const double Up[3] = {0, 0, 1};

} // namespace

// Evaluates one query on whatever the routing holds. *hdl has to suit the kind: a road evaluation
// handle for Kind 0 and 2, a path curve handle for Kind 3.
int startPos_traffic_RoadEval(const tStartPosRouting *routing, void **hdl, tRoadInst *road, int mode, int extended,
                              const double query[5], tRoadRouteEvalExtRes *res)
{
    if (!hdl || !*hdl || !routing || !query || !res) return -1;
    // Cleared first, so fields that a kind does not deliver read as zero or null.
    memset(res, 0, sizeof *res);
    double q[5] = {query[0], query[1], query[2], query[3], query[4]};
    const tRoadRouteEvalIn rin{q[0], q[1], q[2], q[3], q[4]};
    switch (routing->Kind) {
    case 0: {
        auto *h = static_cast<tRoadEvalHdl>(*hdl);
        tRoadRouteEvalIn in = rin;
        // The route is the one set on the handle, not routing->RouteObjId, so callers must set it
        // on the handle beforehand.
        const int routeObjId = RoadEvalGetRouteObjId(h);
        const double len = RoadRouteObjGetLength(road, routeObjId);
        // On a closed route s is brought back by whole lengths: with length 1000, s 2300 becomes
        // 300, while s 1000 stays. The test for len > 0 keeps the loop from running forever.
        if (mode == 0 && len > 0 && RoadRouteObjClosed(road, routeObjId, nullptr, nullptr) == 1)
            while (in.s > len) in.s -= len;
        // Only the extended form fills Path, Lanes and the link and junction ids for a route; a
        // caller that needs res.Path must ask for it.
        if (extended) return RoadRouteEvalExt(h, nullptr, mode, &in, res);
        tRoadRouteEvalRes r;
        const int rc = RoadRouteEval(h, nullptr, mode, &in, &r);
        if (rc == 0) {
            copyCommon(r, res);
            res->CurveXY = r.CurveXY, res->Width[0] = r.Width[0], res->Width[1] = r.Width[1];
            res->LongSlope = r.LongSlope, res->LatSlope = r.LatSlope, res->CurveZ = r.CurveZ, res->muFric = r.muFric;
            res->onRoad = r.onRoad;
        }
        return rc;
    }
    case 2: {
        auto *h = static_cast<tRoadEvalHdl>(*hdl);
        const int n = routing->nPaths;
        if (n <= 0) return -1;
        const int *p = routing->PathObjId;
        int rc;
        const tRoadPath *second = n > 1 ? RoadGetRoadPathByObjId(road, p[1]) : nullptr;
        // Once s reaches the end of the first path and the second belongs to a virtual junction,
        // the second path is evaluated directly. Otherwise the first is evaluated with the second
        // as its successor.
        if (second && mode == 0 && q[0] >= routing->PathLen[0] &&
            RoadGetObjectType(road, second->rootObjId) == ROAD_OT_JUNCTION &&
            RoadJunctionGetType(road, second->rootObjId) == RJT_Virtual)
            rc = evalPath(h, mode, q, p[1], n > 2 ? p[2] : -1, res);
        else
            rc = evalPath(h, mode, q, p[0], n > 1 ? p[1] : -1, res);
        // The third path is the last try. Success may therefore come from a path that is not at
        // the front, which is why callers shift the list to res.Path afterwards.
        if (rc != 0 && n > 2) rc = evalPath(h, mode, q, p[2], n > 3 ? p[3] : -1, res);
        return rc;
    }
    case 3: {
        auto *h = static_cast<tRoadPathCurveEvalHdl>(*hdl);
        const int n = routing->nPaths;
        if (n <= 0) return -1;
        int rc = evalCurve(h, mode, q, routing->PathObjId[0], res);
        if (rc != 0 && n > 2) rc = evalCurve(h, mode, q, routing->PathObjId[2], res);
        return rc;
    }
    default:
        // A route of type pathway has no evaluation in this road library: an empty answer.
        return 0;
    }
}

// Computes the pose in stages: road point and road frame, then the hitch for a semitrailer,
// upright pedestrians, parked vehicles on their wheels, and finally the stored results. A lead
// must have been placed before its semitrailer, whose king pin is built from the lead's CoMPos and
// axes.
int trafficObj_GetPosOnRoad_Start(tRoadInst *road, tStartPosTrfObj *o, tStartPosLogFunc errF, tStartPosLogFunc warnF)
{
    if (!o) return -1;
    const bool semi = o->MotionKind == TrfMK_SemiTrailer && o->Lead;
    const bool ped = o->MotionKind == TrfMK_Pedestrian;
    const int rk = o->Routing.Kind;
    void **hdl = &o->EvalHdl;
    const double h = o->FrameHeight;
    tRoadRouteEvalExtRes C, P;
    // qc asks for the centre (t = 0) at the start's s, qp for the start point itself.
    const double qc[5] = {o->StartS, 0, 0, 0, 0}, qp[5] = {o->StartS, o->StartT, 0, 0, 0};
    double pos[3], n[3], tang[3];

    if (semi && o->StartS < 0) {
        TrfStartPosLogF(errF, "Traffic object %d: Road position is outside of route/path\n", o->Index);
        return -1;
    }
    startPos_traffic_RoadEval(&o->Routing, hdl, road, 0, 1, qc, &C);
    if (ped) {
        C.nuv[0] = C.nuv[1] = 0, C.nuv[2] = 1;
        C.suv[2] = 0;
        normalise(C.suv);
    }
    const int rcP = startPos_traffic_RoadEval(&o->Routing, hdl, road, 0, 1, qp, &P);
    // Kind 1 gets an empty answer with onRoad 0, so unless the object is a semitrailer it must not
    // count as off the road.
    const bool off = (semi || rk == 0 || rk == 2) && !P.onRoad;
    const tRoadRouteEvalExtRes *last = &P;
    // This only gives the warning; the pose is still computed below.
    if (!semi && (rcP != 0 || off) && o->MovesAtStart)
        TrfStartPosLogF(warnF, "Moveable traffic object %d is deactivated since placed outside of the road\n", o->Index);
    bool vertical = ped;
    if (rcP != 0 || off) {
        // A failed evaluation uses the centre point moved by StartT with a vertical normal. A
        // point merely off the road does so on a junction or without a path, but keeps the
        // centre's normal; elsewhere its own result is good enough. A semitrailer off the road
        // always starts from the centre and is moved across only where fallBackToCentre holds.
        if (semi || rcP != 0 || fallBackToCentre(C)) {
            const bool moved = !semi || fallBackToCentre(C);
            axpy(C.xyz, moved ? o->StartT : 0, C.tuv, pos);
            for (int i = 0; i < 3; i++) n[i] = C.nuv[i], tang[i] = C.suv[i];
            if (semi || rcP != 0) vertical = true;
            // Remembers which evaluation the pose rests on, because that one is stored in RoadRes
            // at the end.
            last = &C;
        } else {
            for (int i = 0; i < 3; i++) pos[i] = P.xyz[i], n[i] = P.nuv[i], tang[i] = P.suv[i];
        }
    } else {
        for (int i = 0; i < 3; i++) pos[i] = P.xyz[i], n[i] = P.nuv[i], tang[i] = P.suv[i];
    }
    if (vertical) n[0] = n[1] = 0, n[2] = 1;
    // A zero normal, as an empty evaluation gives, becomes straight up.
    if (!normalise(n)) n[0] = n[1] = 0, n[2] = 1;

    // The road frame: the normal up, the tangent made perpendicular to it.
    double rx[3], ry[3];
    // Taking out the part along n leaves the tangent in the road plane. If nothing remains, the
    // global x axis is used, so the frame is valid even then.
    axpy(tang, -dot(tang, n), n, rx);
    if (!normalise(rx)) rx[0] = 1, rx[1] = rx[2] = 0;
    cross(ry, n, rx);
    fromColumns(rx, ry, n, o->RoadRotMat);
    axesOf(o->RoadRotMat, o->BaseAxes);
    // The start angles are the object's turn in the road frame (about the road normal, then its
    // lateral, then its tangent), so the object keeps to the surface whatever its yaw.
    mul(o->RoadRotMat, o->StartRotMat, o->GlobRotMat);
    double base[3];
    // pos lies on the road surface; base is the reference point of the object, FrameHeight above
    // it along the normal.
    axpy(pos, h, n, base);

    if (semi) {
        const tStartPosTrfObj *L = o->Lead;
        double kp[3], foot[3], x[3], y[3], z[3];
        // From the lead's centre of mass back to its hitch and then up or down to hitch height.
        // With CoM2RearHitch 2, RearHitchZ 1.2 and FrameHeight 0.9 the king pin is 2 behind and
        // 0.3 above the lead's CoMPos.
        axpy(L->CoMPos, -L->CoM2RearHitch, L->AxisX, kp);
        axpy(kp, L->RearHitchZ - L->FrameHeight, L->AxisZ, kp);
        memcpy(o->FrontHitchPos, kp, sizeof kp);
        // foot is the trailer's road point raised to king pin height. The long axis runs from
        // there to the king pin, so the trailer points at its lead whatever the road direction is.
        axpy(pos, o->FrontHitchZ, n, foot);
        for (int i = 0; i < 3; i++) x[i] = kp[i] - foot[i];
        if (!normalise(x)) memcpy(x, rx, sizeof x);
        cross(y, n, x);
        // x may be tilted against n, so their cross product is shorter than 1 and has to be
        // normalised before z is built from it.
        normalise(y);
        cross(z, x, y);
        fromColumns(x, y, z, o->GlobRotMat);
        // The position is worked back from the king pin, so the trailer meets the hitch exactly
        // even if its StartS is slightly out.
        axpy(kp, -o->CoM2FrontHitch, x, base);
        axpy(base, h - o->FrontHitchZ, z, base);
        // The pitch now follows from the hitch; clearing the angle keeps the wheel step below from
        // adding it again.
        o->StartRot[1] = 0;
    }

    if (ped && o->Movable && !o->Frozen) {
        // Upright: the vertical with the road's heading; the road-relative rotation follows.
        double x[3] = {rx[0], rx[1], 0}, y[3];
        if (!normalise(x)) x[0] = 1, x[1] = 0;
        cross(y, Up, x);
        fromColumns(x, y, Up, o->GlobRotMat);
        tMul(o->RoadRotMat, o->GlobRotMat, o->StartRotMat);
    }

    const double L = o->Length, W = o->Width;
    // Set down on the wheels only if the object is not free to move and its start is given on a
    // route or path. Overhangs longer than the vehicle would give a negative wheelbase and are
    // left out.
    if (o->ObjClass > TrfCls_Motorcycle && !(o->Movable && !o->Frozen) &&
        (o->StartKind == PosKind_Route || o->StartKind == PosKind_Path) && o->OverhangFront + o->OverhangRear <= L) {
        double x[3], y[3], z[3];
        column(o->GlobRotMat, 0, x), column(o->GlobRotMat, 1, y), column(o->GlobRotMat, 2, z);
        // A point of the wheel plane put on the road, kept where the road has none.
        auto onRoad = [&](double p[3]) {
            // s and t stay 0 here because mode 1 looks the point up by its coordinates.
            const double q[5] = {0, 0, p[0], p[1], p[2]};
            tRoadRouteEvalExtRes r;
            if (startPos_traffic_RoadEval(&o->Routing, hdl, road, 1, 1, q, &r) == 0 && r.onRoad)
                memcpy(p, r.xyz, 3 * sizeof(double));
        };
        double fl[3], fr[3], rl[3], rr[3], F[3], R[3];
        // Axle places are measured from the rear end. With length 4.5, overhangs 0.9 front and 0.8
        // rear, and Fr12CoM 2.3, the front axle is 1.3 ahead of base and the rear axle 1.5 behind
        // it.
        axpy(base, L - o->Fr12CoM - o->OverhangFront, x, fl);
        axpy(fl, -h, z, fl);
        axpy(fl, 0.5 * W, y, fl);
        axpy(base, o->OverhangRear - o->Fr12CoM, x, rl);
        axpy(rl, -h, z, rl);
        axpy(rl, 0.5 * W, y, rl);
        onRoad(rl);
        // The right wheel is set off from the left one after that has been put on the road, so the
        // order of these steps matters.
        axpy(rl, -W, y, rr);
        onRoad(rr);
        if (semi) {
            // The front of a semitrailer rests on the hitch, so its front point comes from the
            // king pin and not from the road.
            axpy(o->FrontHitchPos, -o->FrontHitchZ, z, F);
        } else {
            onRoad(fl);
            axpy(fl, -W, y, fr);
            onRoad(fr);
            for (int i = 0; i < 3; i++) F[i] = 0.5 * (fl[i] + fr[i]);
        }
        for (int i = 0; i < 3; i++) R[i] = 0.5 * (rl[i] + rr[i]);
        double cx[3], cy[3], cz[3];
        for (int i = 0; i < 3; i++) cx[i] = F[i] - R[i], cy[i] = rl[i] - rr[i];
        // If the axles or the rear wheels coincide, no frame can be formed and the pose found
        // above is kept.
        if (normalise(cx) && normalise(cy)) {
            cross(cz, cx, cy);
            normalise(cz);
            // The rear axle need not be square to the long axis, so the lateral is rebuilt from
            // the other two and cx keeps its direction.
            cross(cy, cz, cx);
            double B[9], rp[9];
            fromColumns(cx, cy, cz, B);
            axesOf(B, o->BaseAxes);
            // The wheel points were laid out with GlobRotMat and already carry the heading, so
            // only the first two start angles are applied on top.
            Position_RotMatZYX(o->StartRot[0], o->StartRot[1], 0, rp);
            mul(B, rp, o->GlobRotMat);
            // From the middle of the rear axle forward to the centre of mass, 1.5 in the example
            // above, then up by the frame height.
            axpy(R, o->Fr12CoM - o->OverhangRear, cx, base);
            axpy(base, h, cz, base);
        }
    }

    double x[3], z[3];
    column(o->GlobRotMat, 0, x), column(o->GlobRotMat, 2, z);
    // These fields are what a semitrailer behind this object reads to find its king pin.
    memcpy(o->CoMPos, base, sizeof base);
    memcpy(o->AxisX, x, sizeof x);
    memcpy(o->AxisZ, z, sizeof z);
    axesOf(o->GlobRotMat, o->FrameAxes);
    axpy(base, -o->Fr12CoM, x, o->Fr1Pos);
    o->RoadRes = *last;
    return 0;
}

// Returns the index of the trailer in recs, -1 when no trailer is named and -2 when the name does
// not lead to one.
int startPos_traffic_GetTrailerId(tInfo *inf, const tStartPosTrfObj *recs, int n, int nRecs, tStartPosLogFunc errF)
{
    char key[64];
    snprintf(key, sizeof key, "Traffic.%d.TrailerName", n);
    const char *name = inf ? iGetStrOpt(inf, key, nullptr) : nullptr;
    if (!name || !*name) return -1;
    for (int i = 0; recs && i < nRecs; i++)
        if (strcmp(recs[i].Name, name) == 0) {
            // The first record with the name decides: if it is of another class, the search stops
            // and the error below is given.
            if (recs[i].ObjClass == TrfCls_Trailer) return i;
            break;
        }
    TrfStartPosLogF(errF,
                    "Traffic object %d: Invalid trailer object '%s' (no traffic object of class "
                    "Trailer), key '%s', file '%s'\n",
                    n, name, key, iGetFilename(inf));
    return -2;
}
