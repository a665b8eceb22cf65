// The start pose of one traffic object: its start position read (or given) and placed on its
// routing, the reference-point rules, a semitrailer put behind the object that pulls it, roll and
// pitch limited and the road coordinates moved from the frame origin to the centre of mass.
// Test-run start thread (and a teleport in the cycle); the handles it makes live for the call.
#include "driver/startpos/StartPosition_Traffic.h"

#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Fills one tStartPosTrfObj record with road coordinates, rotation and, for an object with a
// trailer, the rear hitch. trafficObj_GetStartPosition picks the way: a semitrailer is derived
// from its Lead record, other objects from parameter keys or, without those, from a given
// description. Route and path kinds go through routeAndPathKinds, the rest through
// trafficObj_GetExactStartPos_CoM. The helpers share the call's arguments in Ctx and write
// straight into the record, so a failure can leave it half filled. A lead has to be finished
// before its semitrailer, which reads the lead's StartS, yaw and hitch.
constexpr double Limit = 20 * num::Deg2RadShort;

// A missing file handle, a missing key and an unknown text all come out as Fr1 without a message.
// The comparison is case-sensitive, so "com" gives Fr1 as well.
int refPointOf(tInfo *inf, const char *prefix, const char *key)
{
    const char *v = inf ? iGetStrOpt(inf, trafficSPKey(prefix, key), nullptr) : nullptr;
    if (!v) return StartPosRef_Fr1;
    if (strcmp(v, "CoM") == 0) return StartPosRef_CoM;
    if (strcmp(v, "RearAxle") == 0) return StartPosRef_RearAxle;
    return StartPosRef_Fr1;
}

// Relies on the enumeration keeping the route and path kinds side by side between these two. A
// kind inserted among them would be sent to routeAndPathKinds, whose switch rejects what it does
// not list.
bool routeOrPath(int k) { return k >= PosKind_Route && k <= PosKind_RelativePath; }

// The axes T, L and N become the columns of a row-major matrix, so m[0], m[3] and m[6] hold T.
// relToRoad counts on this layout.
void frameMatrix(const tStartPosFrame &f, double m[9])
{
    for (int i = 0; i < 3; i++) m[3 * i] = f.T[i], m[3 * i + 1] = f.L[i], m[3 * i + 2] = f.N[i];
}

// R_road^T R
void relToRoad(const double road[9], const double obj[9], double rel[9])
{
    // Element (i, j) is the dot product of column i of the road matrix with column j of the
    // object's. An object aligned with an orthonormal road frame therefore gives the identity,
    // that is roll, pitch and yaw 0.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            rel[3 * i + j] = road[i] * obj[j] + road[3 + i] * obj[3 + j] + road[6 + i] * obj[6 + j];
}

// Borrowed pointers only. label points into a stack buffer of trafficObj_GetStartPosition, so a
// Ctx must not outlive that call.
struct Ctx {
    tRoadInst *road;
    tStartPosTrfObj *rec;
    tStartPosLogFunc err, warn;
    tStartPosCDFFunc cdf;
    int *randomFlag;
    const tStartPosRouting *prev;
    const char *label;
};

// Direct placement: the position's s and t, the orientation relative to the road (or the
// pose's rotation turned into the road frame there).
int placeDirect(Ctx &c, const tPositionDesc &desc, tRoadEvalHdl h)
{
    tStartPosTrfObj &r = *c.rec;
    r.StartS = desc.s, r.StartT = desc.t;
    const tOrientationDesc *o = desc.Orient;
    // With type 0 the angles already count relative to the road and are taken as they are; no
    // orientation at all means zeros, an object aligned with the road. No road evaluation is
    // needed in either case.
    if (!o || o->Type == 0) {
        r.StartRot[0] = o ? o->Roll : 0, r.StartRot[1] = o ? o->Pitch : 0, r.StartRot[2] = o ? o->Yaw : 0;
        Position_RotMatZYX(r.StartRot[0], r.StartRot[1], r.StartRot[2], r.StartRotMat);
        return 0;
    }
    double rot[9], st[2];
    tStartPosFrame f;
    // Position_Calc takes the handle by address, so it gets a copy and h is unchanged for the
    // frame call that follows.
    tRoadEvalHdl hh = h;
    const bool route = desc.Kind == PosKind_Route;
    if (Position_Calc(c.road, &hh, &desc, nullptr, rot, nullptr, nullptr, c.err, st, nullptr, nullptr) != 0 ||
        (route ? startPos_RouteFrame(h, c.road, desc.s, desc.t, &f) : startPos_PathFrame(h, c.road, desc.ObjId, desc.s, desc.t, &f)) != 0) {
        TrfStartPosLogF(c.err, "%s: Failed to get start position orientation", c.label);
        return -1;
    }
    double fr[9];
    frameMatrix(f, fr);
    // The angles are drawn from the relative matrix, so StartRot and StartRotMat describe the same
    // rotation and StartRot[2] is the yaw against the road, as the hitch and the final shift
    // expect.
    relToRoad(fr, rot, r.StartRotMat);
    startPos_RotMat2Angles(r.StartRotMat, r.StartRot);
    return 0;
}

// The rear hitch on the road behind a placement on object id at st with yaw.
int placeHitch(Ctx &c, int kind, int id, const double st0[2], const double rpy[3])
{
    tStartPosTrfObj &r = *c.rec;
    double st[2];
    r.RearHitchDir = 1;
    // StartS still belongs to the frame origin here; the move to the centre of mass comes last.
    // Seen from the origin, the centre of mass is Fr12CoM ahead and the hitch CoM2RearHitch behind
    // that: with 2 m and 3 m the offset is -1, one metre behind the placement.
    if (goToPosRearST(c.road, st, &r.RearHitchObjId, &r.RearHitchDir, r.Fr12CoM - r.CoM2RearHitch, kind, id, st0, rpy) != 0) {
        TrfStartPosLogF(c.err, "%s: Failed to get hitch position ", c.label);
        return -1;
    }
    r.RearHitchS = st[0], r.RearHitchT = st[1];
    return 0;
}

// Placement through the route check: the position on the road, then its road coordinates on the
// routing; the rear hitch in between.
int placeChecked(Ctx &c, const tPositionDesc &desc, bool hitch)
{
    tTrfStartRes res{};
    if (trafficObj_GetStartPos_CheckRoute(c.road, c.rec, &desc, c.label, c.err, c.warn, c.cdf, c.randomFlag, c.prev, &res) != 0)
        return -1;
    if (hitch && c.rec->HasTrailer) {
        double rpy[3];
        // The yaw relative to the road at the placement.
        tStartPosFrame f;
        // Element and coordinates are those the check returned in res, not those asked for in
        // desc.
        const int id = res.ObjId;
        const bool route = desc.Kind == PosKind_Route || desc.Kind == PosKind_RelativeRoute;
        // ok holds a return code, 0 for success. Without a frame the angles of res.Rot itself are
        // used further down and the hitch is still placed.
        int ok = route ? startPos_RouteFrame(c.road, id, 1, res.st[0], res.st[1], &f)
                       : startPos_PathFrame(c.road, id, res.st[0], res.st[1], &f);
        double rel[9], fr[9];
        if (ok == 0) {
            frameMatrix(f, fr);
            relToRoad(fr, res.Rot, rel);
            startPos_RotMat2Angles(rel, rpy);
        } else {
            startPos_RotMat2Angles(res.Rot, rpy);
        }
        if (placeHitch(c, desc.Kind, id, res.st, rpy) != 0) return -1;
    }
    return trafficObj_GetStartPosInSt(c.road, c.rec, c.label, c.err, res.Pos, res.Rot, res.ObjId);
}

int routeAndPathKinds(Ctx &c, tPositionDesc &desc, void **evalSlot)
{
    tStartPosTrfObj &r = *c.rec;
    const tStartPosRouting &rt = r.Routing;
    const int k = desc.Kind;
    // The caller's handle when it gives one (a teleport in the cycle makes none), else one for the call.
    std::optional<tStartPosRoadEval> own;
    // own is declared outside the condition so that a handle made here lasts until the function
    // returns, on the error paths too. The caller's handle is used but stays the caller's.
    if (!(evalSlot && *evalSlot)) own.emplace(c.road);
    tRoadEvalHdl h = own ? own->h : static_cast<tRoadEvalHdl>(*evalSlot);
    // A handle made for this call would be a fresh one without any custom path on it, so this kind
    // insists on the caller's.
    if (k == PosKind_RouteCurve && !(evalSlot && *evalSlot)) {
        TrfStartPosLogF(c.err, "%s: Routes with custom paths cannot be evaluated without an evaluation handle\n", c.label);
        return -1;
    }
    if (!h) return -1;
    // The two curve kinds are left out: no rear hitch is computed for them, even when the object
    // has a trailer.
    const bool hitchKind = k == PosKind_Route || k == PosKind_RelativeRoute || k == PosKind_Path || k == PosKind_RelativePath;
    auto direct = [&]() {
        if (placeDirect(c, desc, h) != 0) return -1;
        if (hitchKind && r.HasTrailer) {
            const double st0[2] = {r.StartS, r.StartT};
            return placeHitch(c, k, desc.ObjId, st0, r.StartRot);
        }
        return 0;
    };
    auto onRoute = [&](int routeObjId) {
        // The caller's handle may still carry an earlier evaluation, so it is reset before the
        // route is set.
        RoadResetRoadEval(h, c.road);
        if (RoadEvalSetRouteByObjId(h, routeObjId, 1) != 0) {
            TrfStartPosLogF(c.err, "Could not set route with object id %d\n", routeObjId);
            return -1;
        }
        // Replaces a negative id by the route really used; placeDirect and placeHitch read it from
        // desc.
        desc.ObjId = routeObjId;
        return direct();
    };
    auto onPathList = [&]() {
        // The check gets the routing for writing, so the first path is read from the list only
        // afterwards.
        if (TrafficObj_CheckForNewRoute(c.road, &r.Routing, &desc, c.label, c.err, c.warn, c.cdf, c.randomFlag, c.prev,
                                        nullptr) != 0)
            return -1;
        if (desc.ObjId < 0) desc.ObjId = r.Routing.PathObjId[0];
        return direct();
    };
    // A negative ObjId stands for the object's own routing. What lies on that routing is placed
    // directly, anything else goes through the route check. The routing kinds pair up with the
    // position kinds as 0 Route, 1 RouteCurve, 2 Path and 3 PathCurve; for example a Path position
    // on a routing of kind 3 that names an ObjId is checked.
    switch (k) {
    case PosKind_Route:
        if (desc.ObjId < 0) {
            if (rt.RouteObjId < 0) {
                TrfStartPosLogF(c.err, "%s: Invalid route position\n", c.label);
                return -1;
            }
            return onRoute(rt.RouteObjId);
        }
        if (desc.ObjId == rt.RouteObjId && rt.Kind == 0) return onRoute(desc.ObjId);
        return placeChecked(c, desc, true);
    case PosKind_RelativeRoute:
    case PosKind_RelativePath:
        return placeChecked(c, desc, true);
    case PosKind_Path:
    case PosKind_PathCurve:
        if (desc.ObjId < 0 || rt.Kind == (k == PosKind_Path ? 2 : 3)) {
            if (desc.ObjId < 0 && rt.nPaths <= 0) {
                TrfStartPosLogF(c.err, "%s: Invalid path position\n", c.label);
                return -1;
            }
            return onPathList();
        }
        return placeChecked(c, desc, k == PosKind_Path);
    case PosKind_RouteCurve:
        if (desc.ObjId < 0 && rt.RouteObjId < 0) {
            TrfStartPosLogF(c.err, "%s: Invalid route position\n", c.label);
            return -1;
        }
        // onRoute is not used here: it would reset the caller's handle and put the plain route on
        // it in place of what the handle holds.
        if (desc.ObjId < 0 || (desc.ObjId == rt.RouteObjId && rt.Kind == 1)) return placeDirect(c, desc, h);
        return placeChecked(c, desc, false);
    default:
        return -1;
    }
}

// A semitrailer behind the object that pulls it. Its StartS and StartT are those of its rear axle.
int semitrailer(Ctx &c, tInfo *inf, const tPositionDesc *given, const char *prefix)
{
    tStartPosTrfObj &r = *c.rec;
    const tStartPosTrfObj *L = r.Lead;
    if (!L) {
        TrfStartPosLogF(c.err, "%s: Leading object missing\n", c.label);
        return -1;
    }
    // The lead's record must be complete by now, so objects have to be started in pulling order. A
    // failed lead fails its trailer as well, and so on down the chain if the caller marks the
    // trailer Failed.
    if (L->Failed) {
        TrfStartPosLogF(c.err, "%s: Leading object's position could not be calculated\n", c.label);
        return -1;
    }
    const int k = L->StartKind;
    // The lead's kind replaces the trailer's own, and a further trailer behind this one finds it
    // here in turn.
    r.StartKind = k;
    double hitch[3] = {0, 0, 0};
    // For the kinds up to RelativeObject in the enumeration the lead's hitch is taken as a point
    // in the world. RefRot is handed on because the next trailer reads it from its own lead, which
    // is this record.
    if (k <= PosKind_RelativeObject) {
        memcpy(hitch, L->RearHitchPos, sizeof hitch);
        memcpy(r.RefRot, L->RefRot, sizeof r.RefRot);
    }
    tOrientationDesc o{};
    if (inf) {
        if (trafficObj_GetOrientation_Params(inf, k, &o, c.err, c.warn, c.label, prefix, 0) < 0) return -1;
    } else if (given && given->Orient) {
        // Only the angles are copied; the orientation type keeps its default.
        o.Roll = given->Orient->Roll, o.Pitch = given->Orient->Pitch, o.Yaw = given->Orient->Yaw;
    }
    // dF leads from the front hitch back to the rear axle, dR gives the rear hitch as seen from
    // the axle, positive ahead. With CoM2FrontHitch 4, CoM2RearAxleSemi 3 and CoM2RearHitch 4, dF
    // is 7 and dR is -1, a hitch 1 m behind the axle.
    const double yaw = o.Yaw, dF = r.CoM2FrontHitch + r.CoM2RearAxleSemi, dR = r.CoM2RearAxleSemi - r.CoM2RearHitch;
    tStartPosRoadEval own(c.road);
    if (!own.h) return -1;
    double axle[3];
    const double rpy[3] = {o.Roll, o.Pitch, yaw};
    auto ownHitchBy = [&](int kind, int id, const double st0[2]) {
        if (!r.HasTrailer) return 0;
        double st[2];
        // A direction of 0 in the lead's record counts as 1.
        r.RearHitchDir = L->RearHitchDir ? L->RearHitchDir : 1;
        if (goToPosRearST(c.road, st, &r.RearHitchObjId, &r.RearHitchDir, -dR, kind, id, st0, rpy) != 0) {
            TrfStartPosLogF(c.err, "%s: Failed to get hitch position ", c.label);
            return -1;
        }
        r.RearHitchS = st[0], r.RearHitchT = st[1];
        return 0;
    };
    // These kinds are worked out in world coordinates. A relative kind with orientation type 2
    // goes to the last branch instead, which follows the road element under the lead's hitch.
    if (k == PosKind_Global || ((k == PosKind_RelativeGlobal || k == PosKind_RelativeObject) && o.Type != 2)) {
        double R[9];
        if (k == PosKind_Global) {
            Position_RotMatZYX(o.Roll, o.Pitch, o.Yaw, R);
        } else {
            tPositionDesc d;
            d.Kind = PosKind_RelativeGlobal;
            d.Orient = &o;
            memcpy(d.Pos, hitch, sizeof hitch);
            memcpy(d.RefRot, L->RefRot, sizeof d.RefRot);
            // pos is dropped afterwards; the call is made for R, the orientation seen through the
            // lead's reference rotation.
            double pos[3];
            tRoadEvalHdl hh = own.h;
            if (Position_Calc(c.road, &hh, &d, pos, R, nullptr, nullptr, c.err, nullptr, nullptr, nullptr) != 0) {
                TrfStartPosLogF(c.err, "%s: Could not determine orientation", c.label);
                return -1;
            }
        }
        // R[0], R[3] and R[6] are the trailer's forward axis. With the hitch at x = 100, heading
        // along x, dF 7 and dR -1, the axle comes to 93 and the rear hitch to 92.
        for (int i = 0; i < 3; i++) {
            axle[i] = hitch[i] - R[3 * i] * dF;
            r.RearHitchPos[i] = axle[i] + R[3 * i] * dR;
        }
    } else if ((k == PosKind_Route && L->Routing.nPaths == 0 && r.Routing.nPaths == 0) ||
               (k == PosKind_Path && r.Routing.nPaths > 0)) {
        // Along the road: the lead's centre of mass back to its hitch, then to the trailer's axle.
        r.StartRot[0] = o.Roll, r.StartRot[1] = o.Pitch, r.StartRot[2] = yaw;
        const double leadYaw = L->StartRot[2];
        // StartS of a leading semitrailer is at its axle, so the axle's distance is taken off; for
        // other leads the finishing steps have moved it to the centre of mass. With StartS 50,
        // CoM2RearHitch 3, dF 7 and both yaws 0 the axle gets 50 - 3 - 7 = 40.
        const double dLead = L->CoM2RearHitch - (L->MotionKind == TrfMK_SemiTrailer ? L->CoM2RearAxleSemi : 0);
        // Each leg uses the yaw of the vehicle it belongs to and is laid out in s and t as if the
        // road were straight.
        r.StartS = L->StartS - dLead * std::cos(leadYaw) - dF * std::cos(yaw);
        r.StartT = L->StartT - dLead * std::sin(leadYaw) - dF * std::sin(yaw);
        // A negative s lies before the first path, so the list needs predecessors in front. The
        // list, its count and StartS are handed over together because they have to keep matching.
        if (k == PosKind_Path && r.StartS < 0) {
            tStartPosRouting &rt = r.Routing;
            if (!startPos_LookForPredecessorPaths(c.road, rt.PathObjId, rt.PathEnd, rt.PathLen, &rt.nPaths, StartPos_nPathMax,
                                                  &r.StartS, 0, L->HitchPathObjId, L->nHitchPaths)) {
                TrfStartPosLogF(c.err, "%s: Failed to get predecessor path ", c.label);
                return -1;
            }
        }
        // Read only now, like PathObjId[0] below: the search for predecessors may have changed
        // both.
        const double st0[2] = {r.StartS, r.StartT};
        return ownHitchBy(k == PosKind_Path ? PosKind_Path : PosKind_Route,
                          k == PosKind_Path ? r.Routing.PathObjId[0] : r.Routing.RouteObjId, st0);
    } else {
        // Back from the lead's hitch on the road element it lies on.
        const double hst[2] = {L->RearHitchS, L->RearHitchT};
        const int hid = L->RearHitchObjId;
        tStartPosFrame f;
        if (k == PosKind_Route || k == PosKind_RelativeRoute) {
            if (RoadEvalSetRouteByObjId(own.h, hid, 1) != 0) {
                TrfStartPosLogF(c.err, "%s: Invalid route object ID", c.label);
                return -1;
            }
            // The step back is again made straight in s and t, on the route under the lead's
            // hitch, not on the trailer's own.
            if (startPos_RouteFrame(own.h, c.road, hst[0] - dF * std::cos(yaw), hst[1] - dF * std::sin(yaw), &f) != 0) {
                TrfStartPosLogF(c.err, "%s: Outside road\n", c.label);
                return -1;
            }
        } else if (k == PosKind_RouteCurve || k == PosKind_PathCurve) {
            f = tStartPosFrame{};
        } else {
            const bool link = k == PosKind_Link || k == PosKind_RelativeLink;
            double st[2];
            int id, dir = L->RearHitchDir ? L->RearHitchDir : 1;
            // The way back can end on another element than the hitch's, so the frame below is
            // taken on the id returned here and not on hid.
            if (goToPosRearST(c.road, st, &id, &dir, -dF, k, hid, hst, rpy) != 0) {
                TrfStartPosLogF(c.err, link ? "%s: Failed to get axle position " : "%s: Failed to get hitch position ", c.label);
                return -1;
            }
            const int rc = link ? startPos_LinkFrame(own.h, c.road, id, st[0], st[1], &f)
                                : startPos_PathFrame(own.h, c.road, id, st[0], st[1], &f);
            if (rc != 0) {
                if (link) TrfStartPosLogF(c.err, "%s: Failed to get start position on road link %d", c.label, id);
                else if (k == PosKind_Lane || k == PosKind_RelativeLane)
                    TrfStartPosLogF(c.err, "%s: Failed to get start position on road lane path %d", c.label, id);
                else TrfStartPosLogF(c.err, "%s: Outside road\n", c.label);
                return -1;
            }
            r.RearHitchDir = dir;
            if (ownHitchBy(k, id, st) != 0) return -1;
        }
        // Only the world position of the axle is carried on; its s and t on the lead's element
        // mean nothing on the trailer's routing and are determined anew.
        memcpy(axle, f.Pos, sizeof axle);
    }
    // The axle point on the trailer's own routing.
    tStartPosRouting &rt = r.Routing;
    void *slot = own.h;
    // The handle may still hold the route of the lead's hitch from the branch above.
    RoadResetRoadEval(own.h, c.road);
    if (rt.RouteObjId >= 0 && RoadEvalSetRouteByObjId(own.h, rt.RouteObjId, 1) != 0) {
        TrfStartPosLogF(c.err, "%s: Invalid route object ID for start position ", c.label);
        return -1;
    }
    // The world coordinates follow two unused slots for s and t. The finishing steps fill the
    // first slot instead when they evaluate by road coordinates.
    const double q[5] = {0, 0, axle[0], axle[1], axle[2]};
    // An axle behind the first path misses the routing. Each miss adds predecessor paths and tries
    // again, ten evaluations at most. With a route, or a routing kind other than 2, there is
    // nothing to extend and the first miss ends in the error.
    for (int attempt = 0; attempt < 10; attempt++) {
        tRoadRouteEvalExtRes res;
        if (startPos_traffic_RoadEval(&rt, &slot, c.road, 1, 0, q, &res) == 0) {
            r.StartS = res.s, r.StartT = res.t;
            return 0;
        }
        double s = 0;
        if (rt.RouteObjId >= 0 || rt.Kind != 2 ||
            !startPos_LookForPredecessorPaths(c.road, rt.PathObjId, rt.PathEnd, rt.PathLen, &rt.nPaths,
                                              StartPos_nPathMax, &s, 1, nullptr, 0))
            break;
    }
    TrfStartPosLogF(c.err, "%s: Invalid start position: CoM not on route/dynamic path", c.label);
    return -1;
}

} // namespace

// Returns 0, or -1 on failure. inf takes precedence over given; a semitrailer uses either for its
// orientation only. For route and path kinds StartS and StartT end up at the centre of mass, for a
// semitrailer at its rear axle.
int trafficObj_GetStartPosition(tInfo *inf, tRoadInst *road, tStartPosTrfObj *rec, tStartPosLogFunc errF,
                                tStartPosLogFunc warnF, tStartPosLogFunc infoF, tStartPosCDFFunc cdf, int *randomFlag,
                                const tPositionDesc *given, const tStartPosRouting *prev, void **evalSlot,
                                void **curveSlot, tStartPosTrfObj *recs, int nRecs, const tStartPosVhclRes *ego,
                                int egoFailed, int trailerFailed, const tStartPosTrailerRes *trailers,
                                const tStartPosVhclGeom *egoGeom, const tStartPosTrailerGeom *trailerGeom)
{
    (void)curveSlot;
    if (!rec || !road) return -1;
    char prefix[32], label[32];
    trafficSPRecPrefix(rec, prefix, label);
    Ctx c{road, rec, errF, warnF, cdf, randomFlag, prev, label};
    tOrientationDesc orient{};
    tPositionDesc desc;
    desc.Kind = PosKind_Route;
    desc.Orient = &orient;
    int k;
    if (rec->MotionKind == TrfMK_SemiTrailer) {
        if (semitrailer(c, inf, given, prefix) != 0) return -1;
        // Not the lead's kind: whatever that was, StartS now lies on the trailer's routing, so
        // both range checks below have to run.
        k = PosKind_Route;
    } else if (inf) {
        const char *refName = nullptr;
        double *refSlot = nullptr;
        if (StartPos_GetPosition_Params(inf, road, rec, errF, warnF, infoF, &desc, label, prefix, &refName, &refSlot, 0,
                                        rec->MotionKind == TrfMK_Pedestrian) < 0)
            return -1;
        const int refRefPnt = refPointOf(inf, prefix, "StartPos.Reference.RefPnt");
        const int ownRefPnt = refPointOf(inf, prefix, "StartPos.RefPnt");
        // refSlot is set when the position refers to another entity, whose frame then completes
        // desc. Its rotation is kept in the record because a semitrailer reads RefRot from its
        // lead.
        if (refSlot) {
            tStartPosRefFrame frame;
            if (trafficObj_GetReferenceEntity_Params(refName, label, errF, &frame, &desc, recs, nRecs, ego, trailers,
                                                     egoFailed, trailerFailed, refRefPnt, egoGeom, trailerGeom) < 0)
                return -1;
            memcpy(rec->RefRot, desc.RefRot, sizeof rec->RefRot);
        }
        k = desc.Kind;
        if (routeOrPath(k)) {
            // The finishing steps shift these kinds by Fr12CoM unconditionally, which is right
            // only for a position that means the frame origin.
            if (refRefPnt != StartPosRef_Fr1 || ownRefPnt != StartPosRef_Fr1) {
                TrfStartPosLogF(errF, "%s: Reference point types CoM and RearAxle not available for start position types Route, RelativeRoute, Path and RelativePath\n", label);
                return -1;
            }
            if (routeAndPathKinds(c, desc, evalSlot) != 0) return -1;
        } else {
            if (ownRefPnt == StartPosRef_RearAxle &&
                (rec->ObjKind != TrfOK_Movable || (rec->MotionKind != TrfMK_4Wheel && rec->MotionKind != TrfMK_2Wheel &&
                                                   rec->MotionKind != TrfMK_SemiTrailer))) {
                TrfStartPosLogF(errF, "%s: Reference point type RearAxle for traffic objects only available for movable objects with motion kind 4Wheel, 2Wheel or SemiTrailer\n", label);
                return -1;
            }
            // The reference point is dealt with inside this call, so these kinds leave the
            // finishing steps before the shift to the centre of mass.
            if (trafficObj_GetExactStartPos_CoM(road, rec, &desc, label, errF, warnF, cdf, randomFlag, prev, ownRefPnt) < 0)
                return -1;
        }
    } else if (given) {
        desc = *given;
        // The copy gets the zero orientation, so what follows has a valid pointer and the caller's
        // description stays untouched.
        if (!desc.Orient) desc.Orient = &orient;
        k = desc.Kind;
        // A semitrailer behind this object takes its kind from here.
        rec->StartKind = k;
        if (routeOrPath(k)) {
            if (routeAndPathKinds(c, desc, evalSlot) != 0) return -1;
        } else if (trafficObj_GetExactStartPos_CoM(road, rec, &desc, label, errF, warnF, cdf, randomFlag, prev,
                                                   StartPosRef_Fr1) < 0) {
            return -1;
        }
    } else {
        return -1;
    }

    // Finishing steps.
    if (!inf && given && rec->EvalHdl && rec->Routing.Kind == 0) {
        auto *h = static_cast<tRoadEvalHdl>(rec->EvalHdl);
        RoadResetRoadEval(h, road);
        if (RoadEvalSetRouteByObjId(h, rec->Routing.RouteObjId, 1) != 0) return -1;
    }
    // A start beyond its route or path is named by the key that asks for it. An object read
    // under another number's keys (one the traffic generator made) has no key of the user's
    // there: its start is named by the values it was given.
    std::string where;
    if (inf && rec->KeyPrefix) {
        const std::string key = std::string(prefix) + "StartPos";
        where = ", generated start (" + std::string(iGetStrOpt(inf, key.c_str(), "")) + ") on path " +
                iGetStrOpt(inf, (key + ".ObjId").c_str(), "");
    } else if (inf) {
        const std::string key = std::string(prefix) + "StartPos";
        where = ", key '" + key + "' (" + iGetStrOpt(inf, key.c_str(), "") + "), file '" +
                iGetFilename(inf) + "'";
    }
    // First check, on the start as it was asked for and before the shift, so that a message can
    // name the key. The relative and curve kinds are checked only after the shift.
    if ((k == PosKind_Route || k == PosKind_Path) &&
        trafficObj_CheckForStartPosition(road, rec, &rec->StartS, label, where.c_str(), errF, cdf,
                                         randomFlag) < 0)
        return -1;
    const bool semi = rec->MotionKind == TrfMK_SemiTrailer;
    // A semitrailer skips the limits and the shift: its StartS is to stay at the rear axle.
    if (!semi) {
        if (rec->MotionKind == TrfMK_Ball) rec->StartRot[0] = 0;
        if (std::fabs(rec->StartRot[0]) > Limit) {
            TrfStartPosLogF(warnF, "%s: rx angle in CoM too high. Value is limited to %g deg.\n", label, 20.0);
            // The sign is kept, so -25 degrees becomes -20.
            rec->StartRot[0] = std::copysign(Limit, rec->StartRot[0]);
        }
        if (std::fabs(rec->StartRot[1]) > Limit) {
            TrfStartPosLogF(warnF, "%s: ry angle in CoM too high. Value is limited to %g deg.\n", label, 20.0);
            rec->StartRot[1] = std::copysign(Limit, rec->StartRot[1]);
        }
        // Rebuilt after the limits, otherwise the matrix would still hold the angles before them.
        Position_RotMatZYX(rec->StartRot[0], rec->StartRot[1], rec->StartRot[2], rec->StartRotMat);
        if (!routeOrPath(k)) return 0;
        const double rz = rec->StartRot[2], d = rec->Fr12CoM;
        if (k == PosKind_RouteCurve || k == PosKind_PathCurve) {
            // A start moved back beyond the beginning is held at 0: with StartS 1, an offset of 2
            // and a yaw of 180 degrees the sum is -1.
            rec->StartS = std::max(0.0, rec->StartS + d * std::cos(rz));
        } else {
            // The road coordinates count along the road: a heading off the reference line's
            // direction moves s by the part along the routing.
            double a = 0;
            // A first estimate without the angle a, used only as the place where the two
            // directions are compared.
            const double s1 = rec->StartS + d * std::cos(rz);
            const int refId = rec->Routing.Kind == 2 && rec->Routing.nPaths > 0 ? rec->Routing.PathObjId[0]
                                                                              : rec->Routing.RouteObjId;
            double suv[3][3];
            tRoadRouteEvalExtRes res;
            const double q[5] = {s1, 0, 0, 0, 0};
            // If the reference line or the routing cannot be evaluated there, a stays 0 and the
            // shift is the plain one.
            if (refId >= 0 && RoadObjIdGetRefLineSUV(road, refId, s1, suv) == 0 &&
                startPos_traffic_RoadEval(&rec->Routing, &rec->EvalHdl, road, 0, 1, q, &res) == 0 && res.Path) {
                // Cosine between the reference line and the routing in the horizontal plane, its
                // sign turned by the path's direction on the reference line.
                const double qd = res.Path->dirOnRef * (suv[0][0] * res.suv[0] + suv[0][1] * res.suv[1]);
                // Rounding can push the product slightly past 1, where acos would return NaN and
                // spoil StartS.
                a = std::acos(std::clamp(qd, -1.0, 1.0));
            }
            // Example with StartS 10, d 2 and rz 0: equal directions give a = 0 and 12, opposite
            // ones a = 180 degrees and 8.
            rec->StartS = std::max(0.0, rec->StartS + d * std::cos(rz + a));
        }
        // The lateral part uses the yaw alone and has no lower bound, since t may be negative.
        rec->StartT += d * std::sin(rz);
    } else if (!routeOrPath(k)) {
        return 0;
    }
    // Second check, because the shift can carry a start that passed the first one off its route or
    // path; the " (2)" tells the messages apart.
    return trafficObj_CheckForStartPosition(road, rec, &rec->StartS, label, " (2)", errF, cdf, randomFlag) < 0 ? -1 : 0;
}
