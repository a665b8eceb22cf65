// Where a traffic object is on its routing: one evaluation per routing kind, the take-over of a
// result into the object, the dynamic path list and closed routes, and the global motion
// quantities derived from the pose. Simulation thread; nothing here allocates.
#include "traffic/TrafficRoadPos.h"

#include "core/num/MathUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils_DynPath.h"
#include "driver/env/RouteUtils_Update.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadCustomPath.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "traffic/TrafficLanes.h"
#include "traffic/TrafficUtil_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

using trfUtil::cross;
using trfUtil::dot;
using trfUtil::logOn;
using trfUtil::unit;


// The query result types share these member names but no base, hence the template. Sizes are taken
// from the destination arrays. Junction, link, path and lane members are left to the caller, since
// not every result type carries them.
template <class R>
void copyGeo(const R &r, tTrafficRoadEvalRes *res)
{
    std::memcpy(res->xyz, r.xyz, sizeof res->xyz);
    std::memcpy(res->nuv, r.nuv, sizeof res->nuv);
    std::memcpy(res->suv, r.suv, sizeof res->suv);
    std::memcpy(res->tuv, r.tuv, sizeof res->tuv);
    res->s = r.s;
    res->t = r.t;
    res->CurveXY = r.CurveXY;
    res->onRoad = r.onRoad;
    res->muFric = r.muFric;
}

// Closed route: s on the loop; open or unknown: as it is.
double wrapOnLoop(int routeObjId, double s)
{
    double s0 = 0.0, len = 0.0;
    // The test for len <= 0 also keeps the loop below finite, as it subtracts len until s fits.
    if (RoadRouteObjClosed(Env.Road, routeObjId, &s0, &len) <= 0 || len <= 0.0) return s;
    // The limit is the whole route length, while the step back is only the loop length. With a
    // route of 1000 and a loop of 800, s = 1050 becomes 250 and s = 2700 becomes 300. Negative s
    // is not wrapped.
    const double routeLen = RoadRouteObjGetLength(Env.Road, routeObjId);
    while (s > routeLen) s -= len;
    return s;
}

// Returns -1 without an evaluation handle, otherwise the result of the query. res is written only
// on 0, so on a failure it keeps what the caller put there.
int evalRoute(const tTrafficObjPriv *priv, int inKind, int ext, const tTrafficRoadEvalIn *in,
              tTrafficRoadEvalRes *res)
{
    const auto &rt = priv->RoutingRE;
    if (rt.RoadEval == nullptr) return -1;
    tRoadRouteEvalIn rin{in->s, in->t, in->x, in->y, in->z};
    // Only a query by s and t needs s on the loop. For a query by position s goes along unchanged.
    if (inKind == TrfRE_InST) rin.s = wrapOnLoop(priv->Routing.RouteObjId, rin.s);
    const int mode = inKind == TrfRE_InST ? 0 : 1;
    int rv;
    // The plain query yields geometry only. Junction, link, path and lane members then keep the
    // cleared values set by Traffic_RoadEval.
    if (ext) {
        tRoadRouteEvalExtRes r{};
        rv = RoadRouteEvalExt(rt.RoadEval, nullptr, mode, &rin, &r);
        if (rv == 0) {
            copyGeo(r, res);
            res->tOff = r.tPathOff;
            res->s2nextJunc = r.s2End;
            res->s2lastJunc = r.s2Start;
            res->onJunction = r.onJunction;
            res->LinkObjId = r.LinkObjId;
            res->JuncObjId = r.JuncObjId;
            res->nextJuncObjId = r.nextJuncObjId;
            res->Path = r.Path;
            res->Lanes = r.Lanes;
        }
    } else {
        tRoadRouteEvalRes r{};
        rv = RoadRouteEval(rt.RoadEval, nullptr, mode, &rin, &r);
        if (rv == 0) copyGeo(r, res);
    }
    if (rv != 0 && logOn())
        Log(ext ? "\nTraffic RoadRouteEvalExt failed: Error=%d with: RouteObjId=%d  xyz=%g %g %g  st=%g %g\n"
                : "\nTraffic RoadRouteEval failed: Error=%d with: RouteObjId=%d  xyz=%g %g %g  st=%g %g\n",
            rv, priv->Routing.RouteObjId, in->x, in->y, in->z, in->s, in->t);
    return rv;
}

// k must be below nDynPath; callers check that. The id of the following path goes along with the
// query, or -1 for the last path in the list. *r is cleared first, so a second try after a failure
// starts without remains of the first.
int pathGeoEval(const tTrafficObjPriv *priv, int k, int inKind, const tTrafficRoadEvalIn *in,
                tRoadPathGeoEvalRes *r)
{
    const auto &rt = priv->Routing;
    const int next = k + 1 < rt.nDynPath ? rt.DynPathObjId[k + 1] : -1;
    const tRoadPathGeoEvalIn pin{in->s, in->t, in->x, in->y, in->z, rt.DynPathObjId[k], next};
    *r = tRoadPathGeoEvalRes{};
    const int rv = RoadPathGeoEval(priv->RoutingRE.RoadEval, nullptr, inKind == TrfRE_InST ? 0 : 1, &pin, r);
    if (rv != 0 && logOn())
        Log("\nTraffic RoadPathGeoEval failed: Error=%d with: RIT_ST=%d pathObjId=%d %d  xyz=%g %g %g  st=%g %g\n",
            rv, inKind == TrfRE_InST ? 1 : 0, pin.pathObjId, pin.nextPathObjId, in->x, in->y, in->z, in->s,
            in->t);
    return rv;
}

int evalDynPath(const tTrafficObjPriv *priv, int inKind, const tTrafficRoadEvalIn *in, tTrafficRoadEvalRes *res)
{
    const auto &rt = priv->Routing;
    // An empty list fails here, before index 0 is read.
    if (priv->RoutingRE.RoadEval == nullptr || rt.nDynPath <= 0) return -1;
    tRoadPathGeoEvalRes r{};
    int rv = pathGeoEval(priv, 0, inKind, in, &r);
    // A point beyond the first path lies on the second; the third is tried for a failure since
    // the second may be a short junction path the point has already crossed.
    if (rv != 0 && rt.nDynPath > 2) rv = pathGeoEval(priv, 2, inKind, in, &r);
    if (rv != 0) return rv;
    // From here on the winning result is taken over as a whole. Nothing is written to res when
    // both tries fail, so it stays cleared.
    copyGeo(r, res);
    res->tOff = r.tPathOff;
    res->s2nextJunc = r.s2End;
    res->s2lastJunc = r.s2Start;
    res->onJunction = r.onJuncLink;
    res->LinkObjId = r.LinkObjId;
    res->JuncObjId = r.JuncObjId;
    res->nextJuncObjId = r.nextJuncObjId;
    res->Path = r.Path;
    res->Lanes = r.Lanes;
    return 0;
}

// Same search order as evalDynPath, first path and then the third, but through the curve handle.
// The result carries no friction, lane or junction data: those members of res stay cleared, and
// trafficObj_TakeRoadInfo turns the zero friction into 1.0.
int evalCustomPath(const tTrafficObjPriv *priv, int inKind, const tTrafficRoadEvalIn *in,
                   tTrafficRoadEvalRes *res)
{
    const auto &rt = priv->Routing;
    if (priv->RoutingRE.PathCurveEval == nullptr || rt.nDynPath <= 0) return -1;
    tRoadPathCurveEvalRes r{};
    // Held outside the lambda and captured by reference, so that after the tries it names the path
    // evaluated last. The width query and the log below depend on that.
    int id = rt.DynPathObjId[0];
    auto eval = [&](int k) {
        id = rt.DynPathObjId[k];
        const tRoadPathCurveEvalIn cin{in->s, in->t, in->x, in->y, in->z, id};
        r = tRoadPathCurveEvalRes{};
        const int rv = RoadPathCurveEval(priv->RoutingRE.PathCurveEval, nullptr, inKind == TrfRE_InST ? 0 : 1,
                                         &cin, &r);
        if (rv != 0 && logOn())
            Log("\nTraffic RoadPathCurveEval failed: Error=%d with: RIT_ST=%d pathObjId=%d %d  xyz=%g %g %g  st=%g %g\n",
                rv, inKind == TrfRE_InST ? 1 : 0, id, k + 1 < rt.nDynPath ? rt.DynPathObjId[k + 1] : -1, in->x,
                in->y, in->z, in->s, in->t);
        return rv;
    };
    int rv = eval(0);
    if (rv != 0 && rt.nDynPath > 2) rv = eval(2);
    if (rv != 0) return rv;
    std::memcpy(res->xyz, r.xyz, sizeof res->xyz);
    std::memcpy(res->nuv, r.nuv, sizeof res->nuv);
    std::memcpy(res->suv, r.suv, sizeof res->suv);
    std::memcpy(res->tuv, r.tuv, sizeof res->tuv);
    res->s = r.s;
    res->t = r.t;
    res->CurveXY = r.CurveXY;
    res->onRoad = 1;
    res->CustomPath = r.Path;
    // Without a width both sides count as 0, and the test below then accepts only a point exactly
    // on the path line.
    if (RoadCustomPathGetWidth(Env.Road, id, r.s, res->Width) != 0) res->Width[0] = res->Width[1] = 0.0;
    // Width[0] bounds positive t, Width[1] negative t. With widths 1.5 and 1.0, t = 1.2 passes and
    // t = -1.2 is refused. On refusal res is already filled with onRoad at 1, so
    // trafficObj_EndOfRoadTest does not take a point beside the path for the end of the road.
    if ((r.t > 0 && r.t > res->Width[0]) || (r.t < 0 && -r.t > res->Width[1])) {
        if (logOn())
            Log("\nTraffic RoadPathCurveEval t position outside of path width: pathObjId=%d  xyz=%g %g %g  st=%g %g width=%g %g\n",
                id, in->x, in->y, in->z, r.s, r.t, res->Width[0], res->Width[1]);
        return -1;
    }
    return 0;
}


// The angle difference, unwrapped by 2 pi beyond +-1.8 pi.
double angDiff(double a, double b)
{
    // At most one turn is added or removed, which suits angles from successive steps. a = 3.1 and
    // b = -3.1 differ by 6.2, which becomes about -0.083; a difference of 4.0 stays as it is.
    double d = a - b;
    if (d > 5.654866776461628) d -= 2 * M_PI;
    else if (d < -5.654866776461628) d += 2 * M_PI;
    return d;
}

// A custom path (object type 1006); road paths have a curve view of another kind.
bool isCustomPath(int id)
{
    // Without a road, or for an id without a curve, the answer is no.
    const tRoadPathCurve *c = Env.Road != nullptr ? RoadGetRoadPathCurveByObjId(Env.Road, id) : nullptr;
    return c != nullptr && c->kind == 1006;
}

// Id of the path the object was last found on, or -1 before a path was taken over.
// trafficObj_TakeRoadInfo sets both pointers from one result, in which an evaluation fills only
// the one for its kind, so the order of the tests matters little.
int currentPathId(const tTrafficObjPriv *p)
{
    if (p->Routing.RoadPath != nullptr) return p->Routing.RoadPath->objId;
    if (p->RoutingRE.CurCustomPath != nullptr) return p->RoutingRE.CurCustomPath->objId;
    return -1;
}

} // namespace

// Optional hook. While it is null, trafficObj_TakeRoadInfo reports the lanes with id -1.
tTrafficLanesFunc Traffic_GetLanesActOnLeftRight3 = nullptr;

// Entry point for evaluating a routing of whichever kind. Returns 0 on success and nonzero on
// failure. Apart from a null res, the result is in a defined state even on failure, which
// trafficObj_EndOfRoadTest relies on when it reads onRoad after a failed query. ext matters for
// routes only; the path kinds return whatever they have.
int Traffic_RoadEval(const tTrafficObjPriv *priv, int inKind, int ext, const tTrafficRoadEvalIn *in,
                     tTrafficRoadEvalRes *res)
{
    if (res == nullptr) return -1;
    if (priv != nullptr && in != nullptr && Env.Road != nullptr && priv->Routing.Kind == TrfRouting_Route && ext) {
        // The route's extended query writes the whole lane list when it succeeds: the record is
        // cleared up to it, the list (two of its three kilobytes) only where the query fails.
        static_assert(std::is_trivially_copyable_v<tTrafficRoadEvalRes> &&
                      offsetof(tTrafficRoadEvalRes, Lanes) + sizeof res->Lanes == sizeof(tTrafficRoadEvalRes));
        // The raw clear is allowed because the type is trivially copyable, and it stops exactly at
        // the lane list because that is the last member. A member added behind Lanes breaks the
        // assertion above, not the result.
        std::memset(static_cast<void *>(res), 0, offsetof(tTrafficRoadEvalRes, Lanes));
        const int rv = evalRoute(priv, inKind, ext, in, res);
        // The list was left uncleared above, so on failure it would still hold whatever was in the
        // caller's memory.
        if (rv != 0) res->Lanes = tRoadLaneListExt{};
        return rv;
    }
    *res = tTrafficRoadEvalRes{};
    // Checked only after clearing, so these failures also leave an empty result.
    if (priv == nullptr || in == nullptr || Env.Road == nullptr) return -1;
    switch (priv->Routing.Kind) {
    case TrfRouting_Route: return evalRoute(priv, inKind, ext, in, res);
    case TrfRouting_DynPath: return evalDynPath(priv, inKind, in, res);
    case TrfRouting_CustomPath: return evalCustomPath(priv, inKind, in, res);
    default: return -1; // a route with pathway has no evaluation of its own
    }
}

// Copies one evaluation into the object and its private part. It does not touch sRoad or tRoad;
// those are left to the callers. With paths at 0 the current path pointers stay as they are, and
// so does the answer of currentPathId.
void trafficObj_TakeRoadInfo(tTrafficObj *obj, tTrafficObjPriv *priv, const tTrafficRoadEvalRes *res, int paths)
{
    priv->RoutingRE.s = res->s;
    priv->RoutingRE.t = res->t;
    // The road under the object for its driver's limits: the slope from the surface tangent
    // along the routing, turned round for an object heading against it.
    const double *u = res->suv;
    // suv = (0.995, 0, 0.0998) gives a slope of about 0.1 rad. An object heading the other way on
    // the same road gets -0.1, so that uphill is positive in its own direction.
    double slope = std::atan2(u[2], std::hypot(u[0], u[1]));
    if (priv->Motion != nullptr && priv->Motion->Heading[0] * u[0] + priv->Motion->Heading[1] * u[1] < 0)
        slope = -slope;
    priv->SlopeAng = slope;
    // A friction of zero or less stands for no value given, as on custom paths, and is replaced by
    // 1.0.
    if (priv->Motion != nullptr) priv->Motion->RoadFric = res->muFric > 0 ? res->muFric : 1.0;
    if (paths) {
        // Both pointers are overwritten even with null, so a change between road path and custom
        // path leaves no stale pointer behind.
        priv->Routing.RoadPath = priv->Routing.CurElemPath = res->Path;
        priv->RoutingRE.CurCustomPath = res->CustomPath;
    }
    obj->LinkObjId = res->LinkObjId;
    obj->onJunction = res->onJunction;
    obj->JuncObjId = res->JuncObjId;
    obj->nextJuncObjId = res->nextJuncObjId;
    obj->s2nextJunc = res->s2nextJunc;
    obj->s2lastJunc = res->s2lastJunc;
    auto &lane = obj->Lane;
    if (Traffic_GetLanesActOnLeftRight3 != nullptr)
        Traffic_GetLanesActOnLeftRight3(&res->Lanes, &lane.Act, &lane.OnLeft, &lane.OnRight);
    else
        for (tTrafficLane *l : {&lane.Act, &lane.OnLeft, &lane.OnRight}) *l = tTrafficLane{-1, 0, 0.0, 0.0, 0};
    obj->LaneId = lane.Act.LaneId >= 0 ? res->Lanes.LaneObjId : -1; // the road's id of that lane
    // Zero unless counting is switched on and the handle delivers its statistics.
    priv->nGSCalls = 0;
    if (traffic.CalcGlobalSearchCalls && priv->RoutingRE.RoadEval != nullptr) {
        tRoadEvalStat st{};
        if (RoadEvalGetStat(priv->RoutingRE.RoadEval, &st) == 0) priv->nGSCalls = st.nGlobalSearches;
    }
}

// Accepts an evaluation as the object's new road position. Returns -1, with the object unchanged,
// if s jumped too far on an open route. For pedestrians it also rewrites the frame vectors in res,
// so a caller that needs the original surface normal has to copy it beforehand.
int trafficObj_GetInfFromRE(tTrafficObj *obj, tTrafficObjPriv *priv, tTrafficRoadEvalRes *res)
{
    const int routeObjId = priv->Routing.RouteObjId;
    if (routeObjId >= 0 && Env.Road != nullptr) {
        double s0 = 0.0, len = 0.0;
        // On a closed route s jumps by a loop length at the seam, so the jump test applies to open
        // routes only. Path lists have RouteObjId -1 and skip it as well.
        if (RoadRouteObjClosed(Env.Road, routeObjId, &s0, &len) <= 0) {
            const double routeLen = RoadRouteObjGetLength(Env.Road, routeObjId);
            // obj->sRoad must still be the value of the last step here. On an open route of 1000,
            // going from 990 to 10 is a jump of 980, more than 500, and is taken as the end of the
            // route.
            if (std::fabs(res->s - obj->sRoad) > 0.5 * routeLen) return -1;
        }
    }
    // Has to come before the upright frame for pedestrians below: the slope is computed from the
    // true, inclined tangent.
    trafficObj_TakeRoadInfo(obj, priv, res, 1);
    // tRoad stays the object's: the maneuver step decides whether it follows the road.
    obj->sRoad = res->s;
    // t is counted from the path, and tOff shifts it to the reference line of the road evaluation.
    obj->t2Ref = res->t + res->tOff;
    if (priv->Motion != nullptr) priv->Motion->CoM_tRoad = res->t;

    if (obj->MotionKind == TrfMotion_Pedestrian) {
        // Pedestrians stay upright on slopes: the frame is turned about the road's tangent.
        res->nuv[0] = res->nuv[1] = 0.0;
        res->nuv[2] = 1.0;
        // The order keeps the frame right-handed: first t = n x s, then s = t x n. With s =
        // (0.995, 0, 0.0998) and n upright, t becomes (0, 1, 0) and s becomes (1, 0, 0), so only
        // the direction in the ground plan is left.
        cross(res->tuv, res->nuv, res->suv);
        unit(res->tuv);
        cross(res->suv, res->tuv, res->nuv);
        unit(res->suv);
    }
    // The road axes form the columns of a matrix stored by rows, so RoadFr times a vector in road
    // axes gives the global vector.
    for (int i = 0; i < 3; i++) {
        priv->RoadFr[3 * i + 0] = res->suv[i];
        priv->RoadFr[3 * i + 1] = res->tuv[i];
        priv->RoadFr[3 * i + 2] = res->nuv[i];
        priv->Routing.RouteDir[i] = res->suv[i];
    }
    return 0;
}

// Replaces the routing by a list of paths and computes their lengths. Returns 0 for a valid or
// empty list and -1 for an unknown path or one that does not connect. On -1 the kind, count and
// ids are already replaced and the former list is not restored. msg switches the log output.
int trafficObj_SetDynPath(tTrafficObj *obj, tTrafficObjPriv *priv, int n, const int *ids, int mode, int kind,
                          int msg)
{
    const trfUtil::ObjName name(*obj);
    const char *who = name.s;
    if (n > TrfDynPath_nMax) {
        n = TrfDynPath_nMax;
        if (msg)
            LogWarnF(EC_Init, "%s: Maximum number of dynamic paths exceeded. Value is limited to %d paths.", who,
                     TrfDynPath_nMax);
    }
    if (n < 0) n = 0;
    auto &rt = priv->Routing;
    auto &re = priv->RoutingRE;
    rt.Kind = kind;
    // A path list has no route. The -1 in all three places makes trafficObj_GetInfFromRE skip its
    // jump test and sMan_ConsiderCircuit return at once when given this id.
    re.RoutingObjId = rt.RouteObjId = obj->RouteObjId = -1;
    re.DynPathMode = mode;
    rt.nDynPath = n;
    if (n == 0) return 0;
    // One custom path turns the whole list into a custom one. This pass must be complete before
    // the check below, which needs the final kind: a list mixing custom and road paths then fails
    // on the road path.
    for (int j = 0; j < n; j++) {
        rt.DynPathObjId[j] = ids[j];
        if (isCustomPath(ids[j])) {
            rt.Kind = TrfRouting_CustomPath;
            re.DynPathMode = 0; // custom paths are never extended ahead
        }
    }
    for (int j = 0; j < n; j++) {
        const bool ok = Env.Road != nullptr &&
                        (rt.Kind == TrfRouting_CustomPath ? isCustomPath(ids[j])
                                                          : RoadGetRoadPathByObjId(Env.Road, ids[j]) != nullptr);
        if (!ok) {
            if (msg)
                LogErrF(EC_Sim, rt.Kind == TrfRouting_CustomPath ? "%s: Invalid dynamic path object Id %d\n"
                                                                 : "%s: Invalid dynamic path object Id %d",
                        who, ids[j]);
            return -1;
        }
    }
    // The length of a path depends on where it is entered and left, so both neighbours go into the
    // query; -1 marks the missing neighbour at either end of the list.
    for (int j = 0; j < n; j++) {
        const int prev = j > 0 ? ids[j - 1] : -1, next = j + 1 < n ? ids[j + 1] : -1;
        double sIn = 0.0, sOut = 0.0, len = 0.0;
        const int rv = rt.Kind == TrfRouting_CustomPath ? RU_DynPathCurve_GetLen(ids[j], prev, next, &sIn, &sOut, &len)
                                                        : RU_DynPath_GetLenRef(ids[j], prev, next, &sIn, &sOut, &len);
        if (rv != 0) {
            if (msg) LogErrF(EC_Sim, "%s: Invalid subsequent dynamic path object Id %d", who, next);
            return -1;
        }
        // ids, lengths and exit positions are parallel arrays. Code that shifts or extends one of
        // them has to do the same to the other two.
        re.DynPathLen[j] = len;
        re.DynPathLenRef[j] = sOut;
    }
    return 0;
}

// Brings the path list of own in line with that of lead: paths already passed are dropped at the
// front, and what lead holds beyond own's last path is appended. With own = 10, 11, 12 on path 11
// and lead = 11, 12, 13, 14, own becomes 11, 12, 13, 14. Returns own.
tTrafficObjPriv *trafficObj_UpdateDynPathToLeadRoute(tTrafficObjPriv *own, const tTrafficObjPriv *lead)
{
    auto &o = own->Routing;
    auto &oe = own->RoutingRE;
    const int cur = currentPathId(own);
    if (cur >= 0) {
        int e = -1;
        for (int k = 0; k < o.nDynPath; k++)
            if (o.DynPathObjId[k] == cur) { e = k; break; }
        // Index 0 means nothing has been passed, and -1 that the current path is not in the list;
        // both leave the list alone.
        if (e >= 1) {
            // The ranges overlap, which std::copy permits because the destination starts before
            // the source.
            std::copy(o.DynPathObjId + e, o.DynPathObjId + o.nDynPath, o.DynPathObjId);
            std::copy(oe.DynPathLen + e, oe.DynPathLen + o.nDynPath, oe.DynPathLen);
            std::copy(oe.DynPathLenRef + e, oe.DynPathLenRef + o.nDynPath, oe.DynPathLenRef);
            o.nDynPath -= e;
        }
    }
    const auto &l = lead->Routing;
    // Start of the copy in the lead's list. It stays 0 when own's list is empty or its last path
    // is not found there, and the lead's list is then copied from its beginning.
    int c = 0;
    if (o.nDynPath >= 1) {
        const int last = o.DynPathObjId[o.nDynPath - 1];
        for (int k = 0; k < l.nDynPath; k++)
            if (l.DynPathObjId[k] == last) { c = k + 1; break; }
    }
    // Stops at the capacity of the arrays; the rest of the lead's list is left out.
    for (; c < l.nDynPath && o.nDynPath < TrfDynPath_nMax; c++, o.nDynPath++) {
        o.DynPathObjId[o.nDynPath] = l.DynPathObjId[c];
        oe.DynPathLen[o.nDynPath] = lead->RoutingRE.DynPathLen[c];
        oe.DynPathLenRef[o.nDynPath] = lead->RoutingRE.DynPathLenRef[c];
    }
    return own;
}

void trafficObj_EndOfRoadTest(const tTrafficObj *obj, tTrafficObjPriv *priv, const tTrafficRoadEvalRes *res,
                              double dt)
{
    // These distances and the speed come from the last successful step, since a failed evaluation
    // does not reach the object. When driving backwards the end lies at the other side.
    const double ahead = obj->LongVel < 0 ? obj->s2lastJunc : obj->s2nextJunc;
    // At 20 m/s and a step of 0.01 s, two steps cover 0.4 m: the flag is set once less than that
    // remains. It is only ever set here, not cleared.
    if (res->onRoad == 0 && std::fabs(obj->LongVel) * dt * 2 > ahead) priv->EndOfRoad = 1;
}

namespace {


// The vehicle kinds: the centre of mass moves along its course with the path speed that keeps
// it at the road target; the steering controller turns the course towards the target.
int singleTrackStep(tTrafficObj *obj, tTrafficObjPriv *priv, tTrafficRoadEvalRes &res, double dt)
{
    tTrafficMotion *m = priv->Motion;
    const int kind = m->PathFollowKind;
    const bool atRear = kind == 1 || kind == 3;
    const double h = priv->zCoM, lr = priv->AxleDistRear;
    const double *P = res.xyz, *n = res.nuv;
    // There is no earlier road point in the first step. Using the current one makes the
    // displacement zero, and the speed is then taken from PathVel further below.
    if (m->FirstStep) std::memcpy(m->PrevRoadPt, P, sizeof m->PrevRoadPt);
    const double dP[3] = {P[0] - m->PrevRoadPt[0], P[1] - m->PrevRoadPt[1], P[2] - m->PrevRoadPt[2]};
    const double dPLen = std::sqrt(dot(dP, dP));

    // Course frame on the road plane.
    const double course[3] = {std::cos(m->CourseAng), std::sin(m->CourseAng), 0.0};
    double hd[3], lat[3];
    // lat = n x course and hd = lat x n put the heading into the road plane, keeping its direction
    // in the ground plan close to the course. On a flat road hd equals the course vector.
    cross(lat, n, course);
    unit(lat);
    cross(hd, lat, n);
    for (int i = 0; i < 3; i++) m->Heading[i] = hd[i], m->Lateral[i] = lat[i], m->Normal[i] = n[i];

    // Direction of the road target's motion, forward with respect to the heading.
    double u[3] = {m->RoadDir[0], m->RoadDir[1], m->RoadDir[2]};
    // A target that hardly moves has no usable direction, and dividing by dPLen could divide by
    // zero. The direction stored in the last step is kept instead.
    if (dPLen / dt > 0.001) for (int i = 0; i < 3; i++) u[i] = dP[i] / dPLen;
    if (dot(u, hd) < 0) for (double &x : u) x = -x;
    std::memcpy(m->RoadDir, u, sizeof m->RoadDir);
    double latU[3], uP[3];
    cross(latU, n, u);
    unit(latU);
    cross(uP, latU, n);
    // u was turned to agree with the heading, so the sense of travel is held in sigma: -1 when the
    // road point moves backwards. It has to be taken before a target yaw replaces uP.
    const double sigma = dot(dP, uP) < 0 ? -1.0 : 1.0;
    if (m->YawTrgOn) {
        const double w[3] = {std::cos(m->YawAng_trg), std::sin(m->YawAng_trg), 0.0};
        const double wn = dot(w, n);
        // Removing the part along the normal projects the wanted yaw direction onto the road
        // plane.
        for (int i = 0; i < 3; i++) uP[i] = w[i] - wn * n[i];
        unit(uP);
    }

    double Q[3], Cref[3];
    // First column of the rotation matrix, which is the body's x axis in global coordinates.
    const double bodyX[3] = {obj->RotMat[0], obj->RotMat[3], obj->RotMat[6]};
    for (int i = 0; i < 3; i++) {
        // Q is where the centre of mass should be, Cref the point that is compared with the road
        // target. When the rear axle is guided, Q lies lr ahead of the road point and Cref lies lr
        // behind the centre of mass.
        Q[i] = P[i] + h * n[i] + (atRear ? lr * uP[i] : 0.0);
        Cref[i] = m->CoM_0[i] - (atRear ? lr * bodyX[i] : 0.0);
    }
    double trgSpeed = dPLen / dt;
    if (atRear) {
        // RearAxle_0 still holds the last position here; it is overwritten only after the speed
        // has been formed.
        const double dRA[3] = {Cref[0] - m->RearAxle_0[0], Cref[1] - m->RearAxle_0[1], Cref[2] - m->RearAxle_0[2]};
        m->PathST.LongVel_RA = std::sqrt(dot(dRA, dRA)) / dt * (priv->PathVel < 0 ? -1.0 : 1.0);
        std::memcpy(m->RearAxle_0, Cref, sizeof m->RearAxle_0);
        // The centre of mass moves faster than the guided rear axle by 1 / cos of this angle: 0.1
        // rad gives a factor of about 1.005. Near 90 degrees the division is left out.
        const double cb = std::cos(m->BetaAng);
        if (std::fabs(cb) > 1e-6) trgSpeed /= cb;
    }

    // Position control: the distance the centre of mass lags behind last step's road point.
    const double lag[3] = {m->PrevRoadPt[0] - Cref[0], m->PrevRoadPt[1] - Cref[1], m->PrevRoadPt[2] - Cref[2]};
    // uP lies in the road plane, so the height of Cref above the road drops out of the product.
    // sigma makes the value positive for lagging behind in either sense of travel.
    m->sCtrl.x_diff = dot(lag, uP) * sigma;
    m->sCtrl.fac_I += m->sRouteCtrl.I * m->sCtrl.x_diff * dt;
    // A PI controller on a factor around 1, not on the speed itself. With P = 0.1, a lag of 0.5
    // and no integral part the factor is 1.05, so a target speed of 20 becomes 21.
    m->sCtrl.fac = 1.0 + m->sRouteCtrl.P * m->sCtrl.x_diff + m->sCtrl.fac_I;
    const double v = m->FirstStep ? priv->PathVel : m->sCtrl.fac * trgSpeed * sigma;

    for (int i = 0; i < 3; i++) {
        m->CoM_0[i] += hd[i] * v * dt;
        m->CoM_v_0[i] = hd[i] * v;
    }
    // trafficObj_Calc_DSTSteerAng reads StepDist for its fading and filters, so this has to be set
    // before that call. The same holds for PathVel below.
    m->StepDist = std::fabs(v) * dt;
    m->StepDistXY = m->StepDist * std::hypot(hd[0], hd[1]);

    double Lm = 0.0;
    // When reversing, the point to be steered lies behind the centre of mass. For the rear axle it
    // is 0.05 beyond the axle: with lr = 1.5, Lm is -1.55 and the sum lr + Lm, by which the
    // steering divides, is -0.05 and not zero.
    if (v < 0) Lm = !m->YawTrgOn && atRear ? -lr - 0.05 : m->Model.MarBackw;
    double ground[3], target[3];
    for (int i = 0; i < 3; i++) {
        // Actual and wanted point on the road surface, both shifted by Lm: one along the body
        // axis, the other along the target direction. The steering works on their sideways
        // distance.
        ground[i] = m->CoM_0[i] - h * n[i] + Lm * bodyX[i];
        target[i] = Q[i] - h * n[i] + Lm * uP[i];
    }
    priv->PathVel = v;
    trafficObj_Calc_DSTSteerAng(priv, ground, target, Lm);

    // The road under the new centre of mass.
    const double qz = m->CoM_0[2] - h;
    const tTrafficRoadEvalIn in{obj->sRoad, 0.0, m->CoM_0[0], m->CoM_0[1], qz};
    tTrafficRoadEvalRes r2;
    // The centre of mass left the target point when it was moved along its own heading, so the
    // road has to be evaluated again at its actual position.
    if (Traffic_RoadEval(priv, TrfRE_InXYZ, 1, &in, &r2) != 0) {
        trafficObj_EndOfRoadTest(obj, priv, &r2, dt);
        if (logOn()) Log("Traffic Road Eval ST in new CoM using XY_S failed\n");
        return -1;
    }
    const double tPrev = obj->tRoad;
    if (trafficObj_GetInfFromRE(obj, priv, &r2) != 0) {
        if (logOn()) Log("Traffic Route ended (ST)\n");
        return -1;
    }
    // For kind 0, tRoad is the input of the step and must not be overwritten by the measured
    // value. The other kinds follow the road: t going from 1.50 to 1.51 in 0.01 s gives a lateral
    // speed of 1.
    if (kind != 0) {
        priv->PathLatVel = (r2.t - tPrev) / dt;
        obj->tRoad = r2.t;
    }
    // Sets the height to that of the road plus h. With h = 0.5 and z = 10.50, qz is 10.00; a road
    // at 10.02 lifts the centre of mass to 10.52.
    m->CoM_0[2] += r2.xyz[2] - qz;
    std::memcpy(m->CoM_0_prev, m->CoM_0, sizeof m->CoM_0_prev);
    // The target point of this step is stored, not the road under the object: the next step needs
    // the target's own motion. A failed step returns earlier, so FirstStep then remains set.
    std::memcpy(m->PrevRoadPt, P, sizeof m->PrevRoadPt);
    m->FirstStep = 0;
    obj->Distance += m->StepDist;
    return 0;
}

// How far s on the routing of frame 1 f runs ahead of s on the object's routing: the length of
// the paths f holds before the object's first path (0 on a route, or when the lists start alike).
double fr1Lead(const tTrafficObjPriv *priv, const tTrafficObjPriv &f)
{
    const int kind = f.Routing.Kind;
    if ((kind != TrfRouting_DynPath && kind != TrfRouting_CustomPath) || priv->Routing.nDynPath <= 0) return 0.0;
    const int first = priv->Routing.DynPathObjId[0];
    double lead = 0.0;
    for (int k = 0; k < f.Routing.nDynPath; k++) {
        if (f.Routing.DynPathObjId[k] == first) return lead;
        // If f holds paths of length 40 and 60 before the object's first path, the lead is 100.
        // Should that path not be on f at all, the sum is dropped and 0 is returned.
        lead += f.RoutingRE.DynPathLen[k];
    }
    return 0.0;
}

// A point target the object's routing does not hold (behind the start of its path list, say)
// looked for on the routing of frame 1, which reaches further back: 0 with res filled, s counted
// on the object's routing (negative behind its start); -1 without that routing or off it too.
int targetOnFr1(const tTrafficObjPriv *priv, const tTrafficRoadEvalIn &in, tTrafficRoadEvalRes *res)
{
    const tTrafficMotion &m = *priv->Motion;
    if (!m.Fr1Flag || m.Fr1Routing == nullptr) return -1;
    const tTrafficObjPriv &f = *m.Fr1Routing;
    const double lead = fr1Lead(priv, f);
    tTrafficRoadEvalIn at = in;
    // s is shifted to f's origin for the query and shifted back afterwards. With a lead of 100, a
    // hit at 80 on f is reported as -20.
    at.s += lead;
    // A local result, so that a failure here leaves the one from the object's own routing in res.
    tTrafficRoadEvalRes r;
    if (Traffic_RoadEval(&f, TrfRE_InXYZ, 1, &at, &r) != 0) return -1;
    r.s -= lead;
    *res = r;
    return 0;
}

} // namespace

// One motion step along the road: picks the target by PathFollowKind, evaluates it, then either
// runs the single-track step or places the object directly on the road point. Returns -1 without
// motion data, without a positive step time, or when the object is off its routing.
// trafficObj_CalcGlobalMotion later reads the PathVel set here.
int trafficObj_GetPosOnRoad_CoM_ST(tTrafficObj *obj, tTrafficObjPriv *priv)
{
    tTrafficMotion *m = priv->Motion;
    if (m == nullptr) return -1;
    const double dt = m->StepTime > 0 ? m->StepTime : 0.0;
    if (dt <= 0.0) return -1;
    const int kind = m->PathFollowKind;
    tTrafficRoadEvalIn in{};
    int inKind = TrfRE_InST;
    // Kind 0 guides the centre of mass by s at the object's own t, kind 1 the rear axle by s and
    // t. The remaining kinds give a point in the plane, for which the last s is passed along and z
    // stays 0.
    if (kind == 0) {
        in.s = m->PathST.sRoad_trg_CoM;
        in.t = obj->tRoad;
    } else if (kind == 1) {
        in.s = m->PathST.sRoad_trg_RA;
        in.t = m->PathST.tRoad_trg_RA;
    } else {
        inKind = TrfRE_InXYZ;
        in.s = obj->sRoad;
        in.x = m->PathST.xy_trg[0];
        in.y = m->PathST.xy_trg[1];
    }
    tTrafficRoadEvalRes res;
    // The end-of-road test below reads the object's own routing's result.
    if (Traffic_RoadEval(priv, inKind, 1, &in, &res) != 0 &&
        (inKind != TrfRE_InXYZ || targetOnFr1(priv, in, &res) != 0)) {
        // Off the routing and about to pass its end within two steps: the road has ended.
        trafficObj_EndOfRoadTest(obj, priv, &res, dt);
        if (logOn()) Log("Traffic Road Eval in GetPosOnRoad_CoM_ST failed\n");
        return -1;
    }

    if (obj->MotionKind != TrfMotion_Course && obj->MotionKind != TrfMotion_Pedestrian)
        return singleTrackStep(obj, priv, res, dt);

    // Course and pedestrian follow the road point directly.
    const bool ped = obj->MotionKind == TrfMotion_Pedestrian;
    // Copied because trafficObj_GetInfFromRE changes the frame in res for pedestrians further
    // down.
    double n[3] = {res.nuv[0], res.nuv[1], res.nuv[2]};
    if (ped) n[0] = n[1] = 0.0, n[2] = 1.0;
    const double h = priv->zCoM;
    // The object travels as its road point does. Where the surface's grade or cross slope
    // changes at a point the normal turns at once, and the centre of mass h above the road swings
    // with it within one step: its own difference would read that swing as speed and turn the
    // heading for the step. The last road point is the last centre of mass less h along the
    // normal it was placed with.
    double nPrev[3] = {m->Normal[0], m->Normal[1], m->Normal[2]};
    // A squared length below 0.25 cannot belong to a unit vector: no normal has been stored yet.
    // The current one then serves for both ends of the step.
    if (ped || dot(nPrev, nPrev) < 0.25) std::memcpy(nPrev, n, sizeof nPrev);
    double C[3], d[3];
    for (int i = 0; i < 3; i++) {
        C[i] = res.xyz[i] + h * n[i];
        // The velocity of the centre of mass keeps the swing with the normal; d, from which speed
        // and heading follow, is free of it.
        m->CoM_v_0[i] = (C[i] - m->CoM_0_prev[i]) / dt;
        d[i] = res.xyz[i] - (m->CoM_0_prev[i] - h * nPrev[i]);
    }
    m->StepDist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    m->StepDistXY = std::hypot(d[0], d[1]);
    double v = m->StepDist / dt;
    // Motion against the heading counts as reversing. Pedestrians are exempt, so they turn to face
    // their motion instead of walking backwards.
    if (!ped && d[0] * m->Heading[0] + d[1] * m->Heading[1] + d[2] * m->Heading[2] < 0) v = -v;
    if (m->StepDist / dt > 0.001) {
        // When reversing, d points to the rear; the sign turns it round so that the heading stays
        // at the front. Below the speed limit above, the last heading is kept.
        const double sign = v < 0 ? -1.0 : 1.0;
        double hd[3] = {sign * d[0], sign * d[1], sign * d[2]}, lat[3];
        unit(hd);
        cross(lat, n, hd);
        unit(lat);
        cross(hd, lat, n);
        for (int i = 0; i < 3; i++) m->Heading[i] = hd[i], m->Lateral[i] = lat[i], m->Normal[i] = n[i];
    }
    const double tPrev = obj->tRoad;
    if (trafficObj_GetInfFromRE(obj, priv, &res) != 0) {
        if (logOn()) Log("Traffic Route ended (Motion Kind Pedestrian or Course)\n");
        return -1;
    }
    if (kind != 0) {
        priv->PathLatVel = (res.t - tPrev) / dt;
        obj->tRoad = res.t;
    }
    for (int i = 0; i < 3; i++) {
        // Written only after the route has accepted the new position. If the route ended, the
        // stored centre of mass stays where it was.
        m->CoM_0[i] = m->CoM_0_prev[i] = C[i];
        if (kind == 1 || kind == 3) m->RearAxle_0[i] = C[i] - priv->AxleDistRear * m->Heading[i];
    }
    priv->PathVel = v;
    m->FirstStep = 0;
    obj->Distance += m->StepDist;
    return 0;
}

// Computes the steering angle that brings ground onto target: a PID part on the sideways deviation
// plus pilot parts from the course of the target. PathVel, StepDist, StepTime, Normal and Heading
// of the motion must already belong to the current step. All memory between calls is in m->DST.
int trafficObj_Calc_DSTSteerAng(tTrafficObjPriv *priv, const double ground[3], const double target[3],
                                double lookAhead)
{
    tTrafficMotion *m = priv->Motion;
    if (m == nullptr) return 0;
    auto &c = m->DST;
    const auto &sc = m->Model.SteerCtrl;
    const double v = priv->PathVel, av = std::fabs(v);
    const double dt = m->StepTime;
    // At standstill all error memory is cleared, so nothing accumulated before a stop acts when
    // the object moves off again. The target is still recorded so that its next motion has a
    // starting point.
    if (av < 0.001 || dt <= 0.0) {
        c.SteerAng = c.SteerAng_I = 0.0;
        c.ePrev = c.eRawPrev = c.eOff = 0.0;
        std::memcpy(c.TrgPrev, target, sizeof c.TrgPrev);
        c.HaveTrgPrev = 1;
        return 0;
    }
    // Direction of the target's motion; the heading until the target has moved.
    double d[3] = {m->Heading[0], m->Heading[1], m->Heading[2]};
    if (c.HaveTrgPrev) {
        const double dd[3] = {target[0] - c.TrgPrev[0], target[1] - c.TrgPrev[1], target[2] - c.TrgPrev[2]};
        if (dd[0] * dd[0] + dd[1] * dd[1] + dd[2] * dd[2] > 1e-18) std::memcpy(d, dd, sizeof d);
        if (v < 0) for (double &x : d) x = -x;
    }
    unit(d);
    std::memcpy(c.TrgPrev, target, sizeof c.TrgPrev);
    c.HaveTrgPrev = 1;
    double nd[3];
    cross(nd, m->Normal, d);
    // The deviation along n x d, positive with the target on the left. On a flat road with d = (1,
    // 0, 0), a target 0.3 to the left gives 0.3.
    const double eRaw = nd[0] * (target[0] - ground[0]) + nd[1] * (target[1] - ground[1]) +
                        nd[2] * (target[2] - ground[2]);

    // A sudden deviation (a new target) is taken as an offset that fades out over distance, so
    // the object steers onto the new line smoothly instead of with a jump.
    const double D = m->StepDist;
    // A jump from 0 to 3.0 with steps of 0.5 sets the offset to 3.0, which fades at once to 2.4,
    // so the controller sees 0.6. In the next step the offset is 1.92 and the error 1.08. Changes
    // up to 0.02 per step pass without a new offset.
    double off = std::fabs(eRaw - c.eRawPrev) <= 0.02 ? c.eOff : eRaw;
    off -= off * D / (D + 2.0);
    c.eOff = off;
    c.eRawPrev = eRaw;
    const double e = eRaw - off;

    const double f = Fac4VelZero(av - 0.001, sc.VelLimStr2ST);
    // The integral is held within the steering range, so a long deviation cannot build up more
    // than the wheels can give.
    c.SteerAng_I = std::clamp(c.SteerAng_I + e * dt * sc.i, -sc.AngMax, sc.AngMax) * f;
    const double pid = (c.SteerAng_I + sc.p * e + sc.d * (e - c.ePrev) / dt) * f;
    c.ePrev = e;

    const double l = m->Model.Wheelbase, lr = priv->AxleDistRear, lf = priv->AxleDistFront;
    // A changed look-ahead distance, as on switching between forward and reverse, moves the target
    // point. The step between old and new point says nothing about the course, so the pilot parts
    // are reset for that call.
    if (sc.PilotOn && std::fabs(lookAhead - c.LookAheadPrev) <= 0.001) {
        // CourseOff collects whole turns and keeps the course continuous. With a stored course of
        // 3.1 and a new angle of -3.1, the difference of -6.2 adds 2 pi and the course goes on at
        // about 3.183. Without this the rate below would show a huge spike.
        double course = std::atan2(d[1], d[0]) + c.CourseOff;
        if (course - c.Course > 1.8 * M_PI) c.CourseOff -= 2 * M_PI, course -= 2 * M_PI;
        else if (course - c.Course < -1.8 * M_PI) c.CourseOff += 2 * M_PI, course += 2 * M_PI;
        // Steering angle proportional to the angle still missing between yaw and course. With l =
        // 2.8, lr = 1.4, no look-ahead and 0.01 rad missing, it is 0.02 rad.
        const double aim = lr + lookAhead != 0.0 ? l * (course - m->YawST) / (lr + lookAhead) : 0.0;
        // A first-order filter over distance travelled, not time: a step of 0.5 takes over 98
        // percent of the change, one of 0.001 only about 9 percent.
        c.SteerAng_CAng = (c.SteerAng_CAng + (aim - c.SteerAng_CAng) * D / (D + 0.01)) * f;
        const double rate = (course - c.Course) / dt;
        if (av >= 2.7778) {
            const double s1 = sc.PT2_s1, s2 = sc.PT2_s2;
            // A second-order filter over distance smooths the course rate. r is advanced with the
            // old rd, and at rest r equals rate with rd at zero. Having D in the denominator
            // bounds the gain for long steps.
            const double rNew = c.r + D * c.rd;
            c.rd += ((rate - c.r) - (s1 + s2) * c.rd) * D / (s1 * s2 + D);
            c.r = rNew;
            const double Cf = m->Model.Cf, Cr = m->Model.Cr;
            const double den = v * l * Cf * Cr;
            // Steady-state steering angle of the linear single-track model for yaw rate r. If Cr *
            // lr equals Cf * lf, the mass term vanishes and l * r / v remains: 2.8 * 0.2 / 20 =
            // 0.028 rad.
            c.SteerAng_PC = den != 0.0 ? (l * l * Cf * Cr + m->Model.Mass * v * v * (Cr * lr - Cf * lf)) * c.r / den : 0.0;
            const double g = Fac4VelZero(av - 2.7778, 2.7778);
            // The two pilot parts get the complementary weights g and 1 - g, so one takes over
            // from the other without both acting in full.
            c.SteerAng_PC *= g;
            c.SteerAng_CAng *= 1.0 - g;
        } else {
            // At low speed, where the formula above would divide by a small v, only the angle part
            // is used. r follows the rate directly, so the filter starts from a fitting value once
            // the speed is reached.
            c.SteerAng_PC = c.rd = 0.0;
            c.r = rate;
        }
        c.Course = course;
    } else {
        // The course is still recorded, so the next call can unwrap and differentiate against it.
        c.SteerAng_CAng = c.SteerAng_PC = c.r = c.rd = 0.0;
        c.Course = std::atan2(d[1], d[0]) + c.CourseOff;
    }
    c.LookAheadPrev = lookAhead;

    double a = std::clamp(pid + c.SteerAng_PC + c.SteerAng_CAng, -sc.AngMax, sc.AngMax);
    // The rate limit comes after the range limit and works from the last angle: at 0.5 rad/s and a
    // step of 0.01 s, the angle changes by at most 0.005. SteerVel is thus the rate actually
    // carried out.
    a = std::clamp(a, c.SteerAng - sc.AngVelMax * dt, c.SteerAng + sc.AngVelMax * dt);
    c.SteerVel = (a - c.SteerAng) / dt;
    c.SteerAng = a;
    return 0;
}

// Extends the path list ahead of the object through RU_UpdateDynPath. The three arrays are handed
// over as pointers and are worked on in place, while the count, random state and path index are
// copied back only on success.
void trafficObj_UpdateDynPath(tTrafficObj *obj, tTrafficObjPriv *priv, double preview)
{
    if (std::fabs(priv->PathVel) < 0.001) return; // a standing object needs nothing more ahead
    auto &rt = priv->Routing;
    auto &re = priv->RoutingRE;
    if (rt.nDynPath <= 0) return;
    tRU_DynPathUpdate req{};
    req.Margin = priv->CoM2Front;
    req.Preview = preview;
    // The swarm generator lays no traffic over virtual junctions: its objects keep off them.
    req.SkipVirtualJunc = obj != nullptr && obj->OriginMark != 0 ? 1 : 0;
    req.Mode = re.DynPathMode;
    // The path list grows by the cut rules of the route's window, the object's routing-extension
    // settings its route handle keeps; an object without the handle extends without them.
    tRoutingExtendParam cutRules{};
    // cutRules lives on this stack frame and req only points to it, so it must stay in scope until
    // the call below has returned.
    if (const tRU_Route2DynPath *h = priv->Route2DynPath; h != nullptr) {
        cutRules = {h->nJunctionMax, h->DistAfterFirstJunc, h->CornerView, h->CornerViewDistBefore,
                    h->CornerViewDistAfter};
        req.Routing = &cutRules;
    }
    req.CurPathObjId = rt.Kind == TrfRouting_DynPath || rt.Kind == TrfRouting_CustomPath ? currentPathId(priv) : -1;
    req.s = re.s;
    // The object's random state goes in and comes back advanced, so that its sequence continues
    // from call to call.
    req.RandState = static_cast<unsigned>(priv->RandomState);
    req.nPaths = rt.nDynPath;
    req.nPathsMax = TrfDynPath_nMax;
    req.Paths = rt.DynPathObjId;
    req.Len = re.DynPathLen;
    req.Exit = re.DynPathLenRef;
    req.Stay = re.PathIdx;
    if (RU_UpdateDynPath(&req) != 0) return;
    priv->RandomState = static_cast<int>(req.RandState);
    // Other code indexes the arrays by this count, so it is kept within their size.
    rt.nDynPath = std::clamp(req.nPaths, 0, static_cast<int>(TrfDynPath_nMax));
    re.PathIdx = req.Stay;
}

// Attaches an evaluation handle to a route. The handle is reset to the road first, then the route
// is set; the result is that of the latter, or -1 for a missing handle or road.
int trafficObj_BindRoute(tRoadEval *h, tRoadInst *road, int routeObjId)
{
    if (h == nullptr || road == nullptr) return -1;
    RoadResetRoadEval(h, road);
    return RoadEvalSetRouteByObjId(h, routeObjId, 1);
}

// Copies the routing, but not the position on it: s, t and the current path remain the business of
// the caller. With road null, a route is copied by id only and no handle is bound, which
// adaptFr1Routing uses because it borrows the handles.
int CopyObjRoute(tTrafficObjPriv *dst, const tTrafficObjPriv *src, tRoadInst *road, const char *name)
{
    auto &d = dst->Routing;
    const auto &r = src->Routing;
    d.Kind = r.Kind;
    d.RouteObjId = r.RouteObjId;
    dst->RoutingRE.RoutingObjId = src->RoutingRE.RoutingObjId;
    dst->RoutingRE.DynPathMode = src->RoutingRE.DynPathMode;
    dst->RoutingRE.ModeFlag = src->RoutingRE.ModeFlag;
    if (r.Kind == TrfRouting_DynPath || r.Kind == TrfRouting_CustomPath) {
        // Only the entries in use are copied, and the count is limited to the size of the arrays.
        d.nDynPath = std::clamp(r.nDynPath, 0, static_cast<int>(TrfDynPath_nMax));
        for (int k = 0; k < d.nDynPath; k++) {
            d.DynPathObjId[k] = r.DynPathObjId[k];
            dst->RoutingRE.DynPathLen[k] = src->RoutingRE.DynPathLen[k];
            dst->RoutingRE.DynPathLenRef[k] = src->RoutingRE.DynPathLenRef[k];
        }
        return 0;
    }
    // A list left from an earlier path routing must not survive the change to a route.
    d.nDynPath = 0;
    if (r.Kind != TrfRouting_Route || road == nullptr || dst->RoutingRE.RoadEval == nullptr) return 0;
    if (trafficObj_BindRoute(dst->RoutingRE.RoadEval, road, r.RouteObjId) != 0) {
        if (logOn() && name != nullptr)
            Log("%.3fs Traffic Object %s: trailer road eval set route failed\nRouteObjId: %d, UsePath: 1\n",
                SimCore.Time, name, r.RouteObjId);
        return -1;
    }
    return 0;
}

// Puts a saved routing back into the object. Path lists go through trafficObj_SetDynPath, without
// messages, so lengths are computed anew rather than copied. Routes restore their ids and rebind
// the evaluation handles.
int Set_RouteBack(tTrafficObj *obj, tTrafficObjPriv *priv, const tTrafficObjPriv *saved)
{
    const auto &r = saved->Routing;
    if (r.Kind == TrfRouting_DynPath || r.Kind == TrfRouting_CustomPath) {
        const int rv = trafficObj_SetDynPath(obj, priv, r.nDynPath, r.DynPathObjId, saved->RoutingRE.DynPathMode,
                                             r.Kind, 0);
        return rv;
    }
    priv->Routing.Kind = r.Kind;
    priv->RoutingRE.RoutingObjId = saved->RoutingRE.RoutingObjId;
    priv->Routing.RouteObjId = obj->RouteObjId = r.RouteObjId;
    priv->Routing.nDynPath = 0;
    // The handle that turns the route into paths has to follow the change, or it would go on
    // delivering paths of the replaced route.
    if (priv->Route2DynPath != nullptr)
        RU_Route2DynPath_ChangeRoute(priv->Route2DynPath, r.RouteObjId);
    if (r.Kind != TrfRouting_Route || priv->RoutingRE.RoadEval == nullptr) return 0;
    int rv = trafficObj_BindRoute(priv->RoutingRE.RoadEval, Env.Road, r.RouteObjId);
    if (priv->Motion != nullptr && priv->Motion->MarkerRE != nullptr)
        rv = trafficObj_BindRoute(priv->Motion->MarkerRE, Env.Road, r.RouteObjId);
    return rv;
}

// Creates the second routing for frame 1 and switches it on. A second call reuses the existing
// one. Returns -1 without motion data or memory; trafficObj_FreeFr1Routing releases it again.
int trafficObj_InitFr1Routing(tTrafficObjPriv *priv)
{
    tTrafficMotion *m = priv != nullptr ? priv->Motion : nullptr;
    if (m == nullptr) return -1;
    if (m->Fr1Routing == nullptr) m->Fr1Routing = new (std::nothrow) tTrafficObjPriv{};
    if (m->Fr1Routing == nullptr) return -1;
    // Negative ids mark that no route is set.
    m->Fr1Routing->Routing.RouteObjId = m->Fr1Routing->RoutingRE.RoutingObjId = -1;
    m->Fr1Flag = 1;
    return 0;
}

void trafficObj_FreeFr1Routing(tTrafficMotion *m)
{
    if (m == nullptr) return;
    // The motion data own this routing. Pointer and flag are both cleared afterwards, because
    // adaptFr1Routing and targetOnFr1 test them before use.
    delete m->Fr1Routing;
    m->Fr1Routing = nullptr;
    m->Fr1Flag = 0;
}

// Extends a path list backwards until s, which is negative behind its start, lies on it. With s =
// -30 and predecessors of length 20 and 25, s becomes -10 and then 15, and the list grows by two.
// Ends early if there is no usable predecessor; s may then still be negative.
void trafficObj_PrependPredecessorPaths(tRoadInst *road, int *ids, double *len, double *lenRef,
                                        int *n, double *s)
{
    if (road == nullptr || ids == nullptr || len == nullptr || lenRef == nullptr || n == nullptr ||
        s == nullptr)
        return;
    // A path of no length would never bring s forward: it ends the search, as does a full round.
    for (int round = 0; *s < 0.0 && *n > 0 && round < TrfDynPath_nMax; ++round) {
        const tRoadPath *first = RoadGetRoadPathByObjId(road, ids[0]);
        if (first == nullptr) return;
        const tRoadPathIOEntry *e = nullptr;
        // The first incoming entry that has a path and whose s is no greater than the distance
        // still missing is chosen; the order of the list decides between several.
        for (int k = 0; k < first->inList.count && e == nullptr; ++k)
            if (first->inList.entries[k].path != nullptr &&
                first->inList.entries[k].s <= std::fabs(*s))
                e = &first->inList.entries[k];
        double sIn = 0.0, end = 0.0, l = 0.0;
        if (e == nullptr || RU_DynPath_GetLenRef(e->path->objId, -1, ids[0], &sIn, &end, &l) != 0 ||
            l <= 0.0)
            return;
        // With a full list the last path falls out to make room at the front.
        const int keep = std::min(*n, static_cast<int>(TrfDynPath_nMax) - 1);
        // Runs from the back so that no entry is overwritten before it has been moved.
        for (int k = keep; k > 0; --k) {
            ids[k] = ids[k - 1];
            len[k] = len[k - 1];
            lenRef[k] = lenRef[k - 1];
        }
        ids[0] = e->path->objId;
        len[0] = l;
        lenRef[0] = end;
        *n = keep + 1;
        *s += l;
    }
}

// Rebuilds the routing of frame 1 from the object's current one. Frame 1 lies Fr12CoM behind the
// centre of mass, possibly before the object's first path, so the list is extended backwards where
// needed. fr1Lead later finds the resulting offset from the lengths stored here.
void adaptFr1Routing(tTrafficObjPriv *priv)
{
    tTrafficMotion *m = priv != nullptr ? priv->Motion : nullptr;
    if (m == nullptr || !m->Fr1Flag || m->Fr1Routing == nullptr) return;
    tTrafficObjPriv &f = *m->Fr1Routing;
    CopyObjRoute(&f, priv, nullptr, nullptr);
    auto &rt = f.Routing;
    auto &re = f.RoutingRE;
    // Frame 1 is evaluated with the object's own handles, already bound to its route.
    re.RoadEval = priv->RoutingRE.RoadEval;
    re.PathCurveEval = priv->RoutingRE.PathCurveEval;
    rt.RoadPath = priv->Routing.RoadPath;
    re.CurCustomPath = priv->RoutingRE.CurCustomPath;
    re.PathIdx = priv->RoutingRE.PathIdx;
    f.Fr12CoM = priv->Fr12CoM;
    f.CoM2Front = priv->CoM2Front;
    // With the object at s = 2 and Fr12CoM = 5, frame 1 is at -3, which makes the search for
    // predecessors start.
    double s = priv->RoutingRE.s - priv->Fr12CoM;
    // Custom paths carry no predecessor lists: their list stays as the object's.
    if (rt.Kind == TrfRouting_DynPath)
        trafficObj_PrependPredecessorPaths(Env.Road, rt.DynPathObjId, re.DynPathLen,
                                           re.DynPathLenRef, &rt.nDynPath, &s);
    re.s = s;
    re.t = priv->RoutingRE.t;
}

// Adjusts a position and up to two distances for a closed route; on an open or unknown route they
// stay unchanged. Each pointer may be null.
void sMan_ConsiderCircuit(int routeObjId, double *s, double *d1, double *d2)
{
    if (routeObjId < 0 || Env.Road == nullptr) return;
    double s0 = 0.0, len = 0.0;
    // Without a positive length the loops below would not end.
    if (RoadRouteObjClosed(Env.Road, routeObjId, &s0, &len) <= 0 || len <= 0.0) return;
    if (s != nullptr)
        while (*s > s0 + len) *s -= len;
    // A distance is reduced to the shorter way round. On a loop of 800, 700 ahead becomes -100,
    // and -500 becomes 300.
    for (double *d : {d1, d2}) {
        if (d == nullptr) continue;
        while (std::fabs(*d) > 0.5 * len) *d -= std::copysign(len, *d);
    }
}

// Derives velocities, accelerations and rotation rates from the change of pose since the last
// call. The pose in t_0, r_zyx and RotMat must already be that of the current step.
void trafficObj_CalcGlobalMotion(tTrafficObj *obj, tTrafficObjPriv *priv, double dt)
{
    if (obj->State == TrfState_Inactive || dt <= 0.0) {
        for (double *v : {obj->v_0, obj->a_0, obj->v_1, obj->a_1, obj->omega_0}) v[0] = v[1] = v[2] = 0.0;
        obj->rxv = obj->ryv = obj->rzv = 0.0;
        return;
    }
    obj->LongVel = priv->PathVel;
    obj->LatVel = priv->PathLatVel;
    const double *R = obj->RotMat;
    for (int i = 0; i < 3; i++) {
        obj->v_0[i] = (obj->t_0[i] - priv->PrevT0[i]) / dt;
        // Uses the velocity formed in the line before, so position has to be differentiated first
        // within each axis.
        obj->a_0[i] = (obj->v_0[i] - priv->PrevV0[i]) / dt;
    }
    for (int i = 0; i < 3; i++) {
        // Multiplies by the transposed matrix, since RotMat turns body axes into global ones and
        // the reverse is needed here.
        obj->v_1[i] = R[i] * obj->v_0[0] + R[3 + i] * obj->v_0[1] + R[6 + i] * obj->v_0[2];
        obj->a_1[i] = R[i] * obj->a_0[0] + R[3 + i] * obj->a_0[1] + R[6 + i] * obj->a_0[2];
    }
    const double *r = obj->r_zyx;
    // The unwrapped difference avoids a spike when an angle passes from pi to -pi.
    obj->rxv = angDiff(r[0], priv->PrevR[0]) / dt;
    obj->ryv = angDiff(r[1], priv->PrevR[1]) / dt;
    obj->rzv = angDiff(r[2], priv->PrevR[2]) / dt;
    const double cy = std::cos(r[1]), sy = std::sin(r[1]), cz = std::cos(r[2]), sz = std::sin(r[2]);
    // Angle rates in z-y-x order are not yet a rotation vector: each one turns about an axis
    // already moved by the others. These lines sum them in global axes; with ry and rz at zero the
    // result equals the three rates.
    obj->omega_0[0] = cy * cz * obj->rxv - sz * obj->ryv;
    obj->omega_0[1] = sz * cy * obj->rxv + cz * obj->ryv;
    obj->omega_0[2] = -sy * obj->rxv + obj->rzv;
    // Stored last, as the differences above need the values of the previous call.
    std::memcpy(priv->PrevT0, obj->t_0, sizeof priv->PrevT0);
    std::memcpy(priv->PrevV0, obj->v_0, sizeof priv->PrevV0);
    std::memcpy(priv->PrevR, obj->r_zyx, sizeof priv->PrevR);
}
