// The longitudinal and lateral steps of a traffic object: their starts (profiles, transitions,
// targets) and their evaluation in every object step, the road-coordinate controller and the
// superimposed sinus. The steps command velocities only: the base longitudinal velocity (path
// speed) and the base lateral velocity (rate of change of tRoad); the position update turns
// them into a pose. Simulation thread; nothing here allocates.
#include "traffic/TrafficSteps.h"

#include "core/num/MathUtils.h"
#include "core/num/Vec3.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/RouteUtils_Check.h"
#include "driver/env/RouteUtils_DynPath.h"
#include "driver/env/RouteUtils_LaneChange.h"
#include "driver/env/TrafficObj.h"
#include "driver/maneuver/ManUtils.h"
#include "vehicle/records/DriverRecords.h"
#include "driver/startpos/PositionUtils.h"
#include "driver/startpos/StartPosition_Traffic.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "traffic/AutoDrv.h"
#include "traffic/TrafficIFF.h"
#include "traffic/TrafficMan.h"
#include "traffic/TrafficMotion.h"
#include "traffic/TrafficRoadPos.h"
#include "traffic/TrafficTrailer.h"
#include "traffic/TrafficUtil_Internal.h"
#include "traffic/Traffic_AutoWalk.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr double Pi = 3.14159265358979323846;

// An object may run on its own step time; zero or a negative value means it has none, and the base
// cycle SimCore.DeltaT applies. Starts and evaluations both take their dt from here, so that the
// rates a start prepares fit the steps that later integrate them.
double stepTime(const tTrafficMotion &m)
{
    return m.StepTime > 0 ? m.StepTime : SimCore.DeltaT;
}

using num::sgnPos;

// Time limits and distance limits need different handling in the profiles. Over time, a shape can
// take the present acceleration as its start slope and be differentiated directly; over distance,
// the slope would be per metre, so the starts pass zero slopes and the lateral evaluation
// differentiates positions numerically.
bool isTimeLimit(int kind)
{
    return kind == TrfLimit_t || kind == TrfLimit_tAbs;
}

// A road distance ahead: a target behind the object on a closed route lies one loop ahead.
double aheadOnRoute(const tTrafficObj &pub, double ds)
{
    // On a closed route of 1000 m, an object at s = 950 with its target at s = 50 gets ds = -900 +
    // 1000 = 100 m. On an open route the loop length is 0, so a target behind the object stays
    // negative.
    return ds < 0 ? ds + trafficObj_LoopLength(&pub) : ds;
}

// Length of a step in its limit's unit: time for t and t_abs, distance for s and s_abs.
double stepLength(const tTrafficObj &pub, const tTrafficObjPriv &priv, const tTrafficManStep &s)
{
    switch (s.LimitKind) {
    case TrfLimit_t:
    case TrfLimit_s: return s.LimitValue;
    // Absolute limits become remaining lengths here: a limit at 20 s of object time, started at 12
    // s, gives 8 s. The value is negative when that time has already passed. A step without a
    // limit gets 0 from the default branch.
    case TrfLimit_tAbs: return s.LimitValue - priv.ObjTime;
    case TrfLimit_sAbs: return aheadOnRoute(pub, s.LimitValue - pub.sRoad);
    default: return 0.0;
    }
}

// A shape as the maneuver utilities keep it, from and back into the motion record.
tManDynShape loadShape(int kind, double T, const double k[6])
{
    tManDynShape sh{};
    sh.Kind = kind;
    sh.T = T;
    for (int i = 0; i < 6; ++i) sh.k[i] = k[i];
    return sh;
}
void storeShape(const tManDynShape &sh, int *kind, double *T, double k[6])
{
    *kind = sh.Kind;
    *T = sh.T;
    for (int i = 0; i < 6; ++i) k[i] = sh.k[i];
}

using trfUtil::msgLog;
using trfUtil::ObjName;
using trfUtil::objNo;

// ---- longitudinal ----

int startVelTransition(tTrafficObj &pub, tTrafficObjPriv &priv, tTrafficManStep &s)
{
    tTrafficMotion &m = *priv.Motion;
    auto &L = s.Long;
    // A target relative to a reference entity is resolved once and frozen into TargetVel, so the
    // rest of the start treats it like an absolute speed. A continuous reference is left alone
    // here, because calcVelTransition asks for its target again in each step.
    if (L.RefFlag && !L.RefContinuous) {
        const ObjName name(pub);
        double target = 0.0;
        if (ManUtils_GetRelativeTargetSpeed(L.RefId, L.RefValueMode, L.RefValue, name.s, &target,
                                            msgLog) < 0)
            return -1;
        L.TargetVel = target;
    }
    const double dt = stepTime(m);
    // The offset applies only while the step time still exceeds the simulation time by more than
    // half a cycle, that is at the very start of the simulation. With both step time and DeltaT at
    // 0.001 s, time 0 gives an offset of 0.001 s, while time 0.001 s gives 0 because 0.001 is not
    // above 0.0015.
    m.LongStep.TimeOffset = dt > SimCore.Time + 0.5 * SimCore.DeltaT ? dt : 0.0;

    const double v0 = m.LongVelBase;
    const double u = v0 + L.TargetVel;
    const double len = stepLength(pub, priv, s);
    if (L.ConstAcc) {
        // The constant acceleration that reaches the target over the distance at the mean speed.
        const bool distLimit = s.LimitKind == TrfLimit_s || s.LimitKind == TrfLimit_sAbs;
        // u is the sum of start and target speed, so u / 2 is the mean speed and q the travel
        // time. From 10 to 20 m/s over 150 m the mean is 15 m/s, q is 10 s and the rate 1 m/s². A
        // speed sum of zero would divide by zero, so q and the rate stay 0 then.
        const double q = distLimit && u != 0.0 ? len / (u / 2) : 0.0;
        L.Rate = q != 0.0 ? (L.TargetVel - v0) / std::fabs(q) : 0.0;
        if (s.LimitKind == TrfLimit_sAbs) {
            // Over an absolute s the speed is later derived from v² = v0² + 2 a s, which needs the
            // start speed kept. The route controller is seeded as well: no integral, no old error,
            // present positions as references, and a length ratio whose sign already matches
            // acceleration or braking.
            m.LongStep.ConstAccStartVel = v0;
            m.sCtrl.fac_I = m.sCtrl.x_diff = 0.0;
            m.sCtrl.fac_vst = L.Rate < 0 ? -1.0 : 1.0;
            m.sCtrl.sLast = pub.sRoad;
            m.sCtrl.DistLast = pub.Distance;
        }
    } else if (!L.RateFlag) {
        tManDynShape sh{};
        sh.Kind = L.Shape;
        const double slope = isTimeLimit(s.LimitKind) ? m.LongAccBase : 0.0;
        ManUtils_dynShape_CalcStart(&sh, len, v0, L.TargetVel, slope, 0.0, 0.0);
        storeShape(sh, &m.LongStep.ShapeKind, &m.LongStep.ShapeT, m.LongStep.Shape);
        // In the shaped case Rate is no acceleration but a direction mark: 1 for speeding up, -1
        // for slowing down, 0 within 0.001 m/s of the target. The end test in calcVelTransition
        // skips a Rate of 0, so a transition that has nothing to change is not ended there for
        // having reached its target.
        L.Rate = L.TargetVel > v0 + 0.001 ? 1.0 : L.TargetVel < v0 - 0.001 ? -1.0 : 0.0;
    } else if (!L.NoTarget) {
        // The rate may be given without regard to its sign, which is set here so that the speed
        // moves towards the target. With the wrong sign the end test would compare against the
        // wrong side. When both speeds are equal the sign stays as given.
        if (v0 < L.TargetVel) L.Rate = std::fabs(L.Rate);
        else if (v0 > L.TargetVel) L.Rate = -std::fabs(L.Rate);
    }
    return 0;
}

// Writes the exact target into v, which removes the overshoot of the last step. A step shape is
// finished at once: it is marked Done and its speed goes to HeldVel, because
// trafficObj_CalcStepLong takes the speed of a done step from there on the road. The other
// transitions raise EndFlag instead.
void endVelTransition(tTrafficMotion &m, tTrafficManStep &s, double &v)
{
    v = s.Long.TargetVel;
    if (s.Long.Shape == TrfShape_Step && !s.Long.RateFlag && !s.Long.ConstAcc) {
        s.Done = 1;
        m.HeldVel = v;
    } else {
        s.EndFlag = 1;
    }
}

// Advances LongVelBase by one of four ways, tested in this order: continuous reference speed,
// constant acceleration over an absolute s, plain rate, stored shape. The order matters, because
// the s_abs case also has ConstAcc set and would otherwise fall into the plain rate branch,
// without the route controller.
int calcVelTransition(tTrafficObj &pub, tTrafficObjPriv &priv, tTrafficManStep &s)
{
    tTrafficMotion &m = *priv.Motion;
    auto &L = s.Long;
    const double dt = stepTime(m);
    double &v = m.LongVelBase;
    if (L.RefContinuous && L.RelCont != nullptr) {
        double vt = 0.0, at = 0.0;
        if (ManUtils_RelativeContTargetSpeed_Calc(L.RelCont, dt, v, &vt, &at) < 0) return -1;
        v = vt;
        return 0;
    }
    if (L.ConstAcc && s.LimitKind == TrfLimit_sAbs) {
        // The expected speed at the present progress follows from v² = v0² + 2 a s: a start at 10
        // m/s with 1 m/s² gives sqrt(100 + 300) = 20 m/s after 150 m. When braking the sum can
        // drop below zero, so it is clamped before the root.
        const double vsq = 2 * L.Rate * m.LongProgress[2] +
                           m.LongStep.ConstAccStartVel * m.LongStep.ConstAccStartVel;
        const double vca = std::sqrt(vsq > 0 ? vsq : 0.0);
        m.sCtrl.v_trg = vca;
        // The rate enters as a magnitude and the controller factor carries the sign, about 1 when
        // accelerating and -1 when braking. The speed error vca - v makes the factor larger or
        // smaller, so v is pulled back to the speed that belongs to the road position.
        v += dt * std::fabs(L.Rate) * Get_fac_sRouteCtrl(&pub, &priv, vca - v, 1, L.Rate < 0);
        if ((L.Rate >= 0 && v > L.TargetVel) || (L.Rate < 0 && v < L.TargetVel))
            endVelTransition(m, s, v);
        return 0;
    }
    if (L.RateFlag || L.ConstAcc) {
        v += L.Rate * dt;
        // Without a target there is nothing to compare with, so the rate keeps acting and this
        // function sets no end mark. The return has to come before the test below, which would
        // otherwise stop the step at whatever TargetVel holds.
        if (L.NoTarget) return 0;
        if ((L.Rate >= 0 && v > L.TargetVel) || (L.Rate < 0 && v < L.TargetVel)) {
            endVelTransition(m, s, v);
            return 0;
        }
    } else {
        double b = 0.0;
        // The abscissa b depends on the limit: elapsed time, or the distance since the start moved
        // on by this step's own travel at the old speed. It has to be in the same unit as the
        // length handed to ManUtils_dynShape_CalcStart, or the shape would be read at the wrong
        // place.
        if (isTimeLimit(s.LimitKind)) b = m.LongProgress[0] + m.LongStep.TimeOffset;
        else if (s.LimitKind == TrfLimit_s) b = v * dt + m.LongProgress[1];
        else if (s.LimitKind == TrfLimit_sAbs) b = v * dt + m.LongProgress[2];
        const tManDynShape sh = loadShape(m.LongStep.ShapeKind, m.LongStep.ShapeT, m.LongStep.Shape);
        v = ManUtils_dynShape_Calc(&sh, b, 0);
    }
    if (!L.ConstAcc && std::fabs(L.Rate) >= 1e-9 && std::fabs(L.TargetVel - v) < 1e-9)
        endVelTransition(m, s, v);
    return 0;
}

// The profile of s and s_abs: a quintic in time covering the distance with the end velocity.
void startDistProfile(tTrafficObj &pub, tTrafficObjPriv &priv, tTrafficManStep &s)
{
    tTrafficMotion &m = *priv.Motion;
    // For s_abs the distance is what remains to the target coordinate, with a target behind the
    // object moved one loop ahead on a closed route. For s it is taken as given.
    const double S =
        s.LongKind == TrfLong_sAbs ? aheadOnRoute(pub, s.Long.Dist - pub.sRoad) : s.Long.Dist;
    const double T = stepLength(pub, priv, s);
    tManPol5 pol{};
    if (std::fabs(T) < 1e-9 && std::fabs(S) < 1e-9) {
        // With neither time nor distance to cover there is no polynomial to solve for. Setting the
        // coefficient at index 4, the linear term, makes the derivative constant, so Calc_Pol5Vel
        // returns the present speed at any time.
        pol.b[4] = m.LongVelBase; // keeps the velocity
    } else {
        Get_Pol5Vel(m.LongVelBase, s.Long.EndVel, m.LongAccBase, T, S, &pol);
    }
    for (int i = 0; i < 6; ++i) m.LongStep.Pol5[i] = pol.b[i];
}

void logLongRefusal(const tTrafficObj &pub, const tTrafficMotion &m, const char *what)
{
    LogWarnF(EC_Sim, "Traffic object %d: Longitudinal step %d in maneuver %d not supported in "
                     "combination with %s",
             objNo(pub), m.LongStepIdx, m.LongManIdx, what);
}
void logLatRefusal(const tTrafficObj &pub, const tTrafficMotion &m, const char *what)
{
    LogWarnF(EC_Sim, "Traffic object %d: Lateral step %d in maneuver %d not supported in "
                     "combination with %s",
             objNo(pub), m.LatStepIdx, m.LatManIdx, what);
}


// ---- road position for the step starts ----

// Messages of steps are not written for the objects of the traffic generator.
bool quiet(const tTrafficObj &pub)
{
    return pub.OriginMark != 0;
}

using vec3::dot;

// The ground point below the centre of mass, along the object's vertical axis.
void groundPoint(const tTrafficObj &pub, const tTrafficObjPriv &priv, double p[3])
{
    const tTrafficMotion &m = *priv.Motion;
    // RotMat is row-major, so the elements 2, 5 and 8 form its third column, the object's vertical
    // axis in global coordinates. Going down that axis by zCoM keeps the point under the object
    // when it is pitched or rolled, which subtracting from z alone would not.
    for (int i = 0; i < 3; ++i) p[i] = m.CoM_0[i] - priv.zCoM * pub.RotMat[3 * i + 2];
}

// The ground point on the object's routing (s as the hint), with link and junction data.
int evalGround(const tTrafficObj &pub, const tTrafficObjPriv &priv, double sHint,
               tTrafficRoadEvalRes *res)
{
    double p[3];
    groundPoint(pub, priv, p);
    const tTrafficRoadEvalIn in{sHint, 0.0, p[0], p[1], p[2]};
    return Traffic_RoadEval(&priv, TrfRE_InXYZ, 1, &in, res);
}

// The ground point on a route or a road-path list with the lanes there, as the lane choices ask
// for them. 0, or the road library's code (-1 without handle or for other routings).
int evalLanes(const tTrafficObj &pub, const tTrafficObjPriv &priv, tRoadRouteEvalExtRes *res)
{
    *res = tRoadRouteEvalExtRes{};
    tRoadEval *h = priv.RoutingRE.RoadEval;
    if (h == nullptr || Env.Road == nullptr) return -1;
    double p[3];
    groundPoint(pub, priv, p);
    const auto &rt = priv.Routing;
    if (rt.Kind == TrfRouting_Route) {
        const tRoadRouteEvalIn in{pub.sRoad, 0.0, p[0], p[1], p[2]};
        return RoadRouteEvalExt(h, nullptr, 1, &in, res);
    }
    if (rt.Kind != TrfRouting_DynPath || rt.nDynPath <= 0) return -1;
    int rv = -1;
    // Tries the path list in pairs until an evaluation succeeds: entry 0 with entry 1 as its
    // continuation, then entry 2 with entry 3. A missing continuation is passed as -1, so a list
    // of three gives the pairs (0, 1) and (2, -1). If both fail, the code of the last attempt is
    // returned.
    for (int k = 0; k < rt.nDynPath && k < 3 && rv != 0; k += 2) {
        const int next = k + 1 < rt.nDynPath ? rt.DynPathObjId[k + 1] : -1;
        const tRoadPathGeoEvalIn in{pub.sRoad, 0.0, p[0], p[1], p[2], rt.DynPathObjId[k], next};
        tRoadPathGeoEvalRes r{};
        rv = RoadPathGeoEval(h, nullptr, 1, &in, &r);
        if (rv != 0) continue;
        // Copied field by field because the path evaluation has its own result type. Callers thus
        // get the same record for a route and for a path list. Fields not copied here keep the
        // zeros set at the top.
        std::memcpy(res->xyz, r.xyz, sizeof res->xyz);
        std::memcpy(res->nuv, r.nuv, sizeof res->nuv);
        std::memcpy(res->suv, r.suv, sizeof res->suv);
        std::memcpy(res->tuv, r.tuv, sizeof res->tuv);
        res->s = r.s;
        res->t = r.t;
        res->tPathOff = r.tPathOff;
        res->s2End = r.s2End;
        res->s2Start = r.s2Start;
        res->onRoad = r.onRoad;
        res->Lanes = r.Lanes;
        res->onJunction = r.onJuncLink;
        res->LinkObjId = r.LinkObjId;
        res->JuncObjId = r.JuncObjId;
        res->nextJuncObjId = r.nextJuncObjId;
        res->Path = r.Path;
    }
    return rv;
}

// The object on a routing it has just taken: road coordinates, link, path and frame from res.
void takeRoadPos(tTrafficObj &pub, tTrafficObjPriv &priv, tTrafficRoadEvalRes &res)
{
    pub.sRoad = res.s; // coordinates of another routing: no jump to reject
    trafficObj_GetInfFromRE(&pub, &priv, &res);
    pub.tRoad = res.t;
}

void warnLaneChange(const tTrafficObj &pub, int code)
{
    if (quiet(pub)) return;
    LogWarnF(EC_Sim, "Traffic object %d: maneuver 'LaneChange' at time=%gs ignored (rv=%d)\n",
             objNo(pub), SimCore.Time, code);
}

// ---- teleport ----

// A jump: where to (with its orientation and the reference entity of a relative target), the
// routing after it and the speed (-99999: the present one).
struct TeleportReq {
    tPositionDesc Desc;
    tOrientationDesc Orient;
    const char *RefName;
    int RoutingKind, PathMode, RouteObjId, RouteId, nPath;
    int PathObjId[TrfDynPath_nMax];
    double StartVel;
};

// The road handle of the queries beside the object's routing (teleport positions, reference
// entities, the road's own coordinates): one for all objects, since they run one after the other
// on the simulation thread; bound afresh to the present road each time, so that the routing's
// own handle keeps its binding.
tRoadEval *auxEval()
{
    static tRoadEval *h = nullptr;
    if (Env.Road == nullptr) return nullptr;
    if (h == nullptr) h = RoadNewRoadEval(Env.Road, 0, ROAD_EVAL_ALL, "TrafficTeleport");
    else RoadResetRoadEval(h, Env.Road);
    return h;
}

// These kinds describe a position by way of another entity. teleport has to resolve them with
// ManeuverUtils_GetReferenceEntityParam before a position can be calculated from the description.
bool relativeKind(int k)
{
    return k == PosKind_RelativeGlobal || k == PosKind_RelativeObject || k == PosKind_RelativeLink ||
           k == PosKind_RelativeLane || k == PosKind_RelativeRoute || k == PosKind_RelativePath;
}

// Roll, pitch and yaw of R = Rz Ry Rx (row-major).
void anglesOf(const double M[9], double r[3])
{
    // For Rz Ry Rx the first column is (cos p cos y, cos p sin y, -sin p), so yaw comes from its
    // first two elements. Projecting them on the yaw direction gives cos p without a sign doubt,
    // and pitch lands within ±90 degrees. A pure yaw of 90 degrees has M[0] = 0 and M[3] = 1,
    // which gives yaw π/2 and pitch 0.
    r[2] = std::atan2(M[3], M[0]);
    const double cz = std::cos(r[2]), sz = std::sin(r[2]);
    r[1] = std::atan2(-M[6], M[0] * cz + M[3] * sz);
    r[0] = std::atan2(M[7], M[8]);
}

void fillRouting(const TeleportReq &q, tStartPosRouting &r)
{
    r = tStartPosRouting{};
    r.Kind = q.RoutingKind;
    r.RouteId = q.RouteId;
    r.RouteObjId = q.RouteObjId;
    r.ContMode = q.PathMode;
    r.nPaths = q.nPath < StartPos_nPathMax ? q.nPath : StartPos_nPathMax;
    for (int k = 0; k < r.nPaths; ++k) r.PathObjId[k] = q.PathObjId[k];
}

// Reports the failed jump, except for objects of the traffic generator, and returns -1 so that
// callers can pass the result straight on. It changes nothing in the object itself; the caller has
// to act on the code.
int teleportFailed(const tTrafficObj &pub)
{
    if (!quiet(pub))
        LogWarnF(EC_Sim, "Can't get teleport position of traffic object %d, object is deactivated",
                 objNo(pub));
    return -1;
}

// Resolves the target first, writes the pose and motion state next and takes the new routing last.
// Failures up to the position calculation leave the object as it was. After that the pose has
// already changed, so a failure while finding the road again leaves the object at the new place
// with -1. With reset the longitudinal acceleration is cleared too.
int teleport(tTrafficObj &pub, tTrafficObjPriv &priv, TeleportReq &q, int mode, int reset)
{
    tTrafficMotion &m = *priv.Motion;
    // Desc holds a pointer to its orientation, and a request made from a step has Desc copied from
    // the step's target. Pointing it at the request's own Orient keeps the later changes to the
    // orientation inside this request.
    q.Desc.Orient = &q.Orient;
    // The point a follow-trajectory target names: the centre of mass, or the rear axle.
    const bool trajPoint = mode >= TrfRoadEval_FolTraj && mode <= TrfRoadEval_FolTrajGlobal;
    // The offset runs along the object's x axis from its reference point to the point the target
    // names. With Fr12CoM = 2.5 m and AxleDistRear = 1.5 m it is 2.5 m for the centre of mass and
    // 1.0 m for the rear axle. Other modes name the reference point itself and get 0.
    const double off = mode == TrfRoadEval_FolTrajSingleTrack ? priv.Fr12CoM - priv.AxleDistRear
                       : trajPoint                            ? priv.Fr12CoM
                                                              : 0.0;
    if (relativeKind(q.Desc.Kind)) {
        char text[40];
        std::snprintf(text, sizeof text, "Traffic object %d:", objNo(pub));
        const double own[3] = {off, 0.0, 0.0};
        if (ManeuverUtils_GetReferenceEntityParam(&q.Desc, q.RefName != nullptr ? q.RefName : "",
                                                  text, 0, pub.TrfId, trajPoint ? own : nullptr) < 0)
            return -1;
    }
    tRoadEval *h = auxEval();
    if (h == nullptr) return teleportFailed(pub);
    if (trajPoint) {
        const int k = q.Desc.Kind;
        if (k == PosKind_Route || k == PosKind_RelativeRoute) {
            // The position calculation needs the handle bound to the route on which the target is
            // described: the reference entity's route for a relative target, otherwise the route
            // named in the description, and as a last choice the route of the request.
            const int route = k == PosKind_RelativeRoute ? q.Desc.TargetObjId
                              : q.Desc.ObjId >= 0        ? q.Desc.ObjId
                                                         : q.RouteObjId;
            trafficObj_BindRoute(h, Env.Road, route);
        }
        double pos[3], rot[9];
        tRoadEval *hh = h;
        if (Position_Calc(Env.Road, &hh, &q.Desc, pos, rot, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr) != 0)
            return teleportFailed(pub);
        // Back from the target point to the reference point, then a plain global pose.
        for (int i = 0; i < 3; ++i) q.Desc.Pos[i] = pos[i] - off * rot[3 * i];
        double r[3];
        anglesOf(rot, r);
        // From here on the target is an ordinary global pose of the reference point, so the rest
        // of the function needs no case for trajectory points. The handle is reset afterwards
        // because it may still be bound to the target's route, which need not be the object's.
        q.Desc.Kind = PosKind_Global;
        q.Orient = tOrientationDesc{2, 0, r[0], r[1], r[2]};
        RoadResetRoadEval(h, Env.Road);
    }

    // The position calculation is given the routing before and after the jump. Both are built as
    // separate records, so that priv.Routing stays untouched until LatDyn_PathChange takes the new
    // routing near the end.
    tStartPosRouting routing, prev;
    fillRouting(q, routing);
    prev = tStartPosRouting{};
    prev.Kind = priv.Routing.Kind;
    prev.RouteObjId = priv.Routing.RouteObjId;
    prev.RouteId = Env.Road != nullptr && prev.RouteObjId >= 0
                       ? RoadRouteObjIdGetRouteId(Env.Road, prev.RouteObjId)
                       : -1;
    prev.ContMode = priv.RoutingRE.DynPathMode;
    prev.nPaths = priv.Routing.nDynPath;
    for (int k = 0; k < prev.nPaths && k < StartPos_nPathMax; ++k)
        prev.PathObjId[k] = priv.Routing.DynPathObjId[k];
    tTrfObjStartRec out{};
    void *slot = h;
    tTrfTeleportReq req{};
    req.PrevRouting = &prev;
    req.Routing = &routing;
    req.EvalHdl = h;
    req.EvalSlot = &slot;
    req.Target = &q.Desc;
    req.MotionKind = pub.MotionKind;
    req.ObjClass = priv.ObjectClass;
    req.Number = objNo(pub); // names it in the messages
    // Height of the object's centre over the ground: for a ball half its length, for other objects
    // half the height plus the vertical offset. A ball of 0.22 m gives 0.11 m.
    req.FrameHeight = pub.MotionKind == TrfMotion_Ball ? 0.5 * pub.Length : 0.5 * pub.Height + pub.zOff;
    req.Fr12CoM = priv.Fr12CoM;
    req.Out = &out;
    if (TrafficObj_CalcTeleportPosition(Env.Road, &req) != 0) return teleportFailed(pub);

    // The pose.
    std::memcpy(pub.t_0, out.Fr1Pos, sizeof pub.t_0);
    std::memcpy(pub.RotMat, out.GlobRotMat, sizeof pub.RotMat);
    anglesOf(pub.RotMat, pub.r_zyx);
    std::memcpy(m.CoM_0, out.CoMPos, sizeof m.CoM_0);
    for (int i = 0; i < 3; ++i) {
        // The columns of the rotation matrix are the body axes in global coordinates: x is the
        // heading, y the lateral and z the normal direction. They must be set before the road
        // position is initialised below, which receives all three.
        m.Heading[i] = pub.RotMat[3 * i];
        m.Lateral[i] = pub.RotMat[3 * i + 1];
        m.Normal[i] = pub.RotMat[3 * i + 2];
    }
    // -99999 marks a request without a speed, and the small tolerance absorbs rounding of that
    // mark. Other negative values, such as -5 for driving backwards, are used as they are.
    const double speed = q.StartVel <= -99999.0 + 1e-6 ? priv.PathVel : q.StartVel;
    // The road under the target (lanes, widths, curvature, junctions) as the teleport position
    // found it on the routing after the jump.
    tTrafficRoadEvalRes res{};
    getInfoFromStartPosRoadEval(&res, &out.RoadRes, q.RoutingKind);
    trafficObj_InitPosOnRoadAfterTeleportFreeMotion(&pub, &priv, &res, m.CoM_0, m.Heading,
                                                    m.Lateral, m.Normal, speed, pub.MotionKind);
    // The steps go on from the speed after the jump.
    pub.LongVel = priv.PathVel = m.LongVelBase = m.HeldVel = speed;

    // Motion state of the new pose.
    if (reset) m.LongAccBase = pub.LongAcc = 0.0;
    // Lateral motion, rotation rates and accelerations from before the jump have no meaning at the
    // new pose and are cleared regardless of reset. The longitudinal base acceleration is cleared
    // only with reset; the sideways jump of startLatTransition passes 0 there, so that its
    // longitudinal step keeps its acceleration.
    m.LatVelBase = m.LatVelSup = m.LatAccBase = 0.0;
    pub.LatVel = priv.PathLatVel = 0.0;
    m.StepLatVel = m.StepLatAcc = 0.0;
    pub.rxv = pub.ryv = pub.rzv = 0.0;
    for (int i = 0; i < 3; ++i) {
        pub.a_0[i] = pub.a_1[i] = pub.omega_0[i] = 0.0;
        pub.v_0[i] = m.CoM_v_0[i] = speed * m.Heading[i];
    }
    for (int i = 0; i < 3; ++i)
        pub.v_1[i] = pub.RotMat[i] * pub.v_0[0] + pub.RotMat[3 + i] * pub.v_0[1] +
                     pub.RotMat[6 + i] * pub.v_0[2];
    // The previous state is set equal to the new one. Otherwise a difference between two steps
    // would turn the jump into an enormous velocity or acceleration.
    std::memcpy(priv.PrevT0, pub.t_0, sizeof priv.PrevT0);
    std::memcpy(priv.PrevV0, pub.v_0, sizeof priv.PrevV0);
    trafficObj_AdaptTrailerPos(&pub, &priv, 0); // the trailers jump along, hung at the new hitch
    std::memcpy(priv.PrevR, pub.r_zyx, sizeof priv.PrevR);
    // The under-sampling publishes between the last two states: both are the new one.
    double *st = priv.US.Cur;
    // The under-sampling state is a flat array with fixed places: angles from 0, position 3,
    // global velocity 6, global acceleration 9, body velocity 12, body acceleration 15, the three
    // angle rates 18 to 20 and omega from 21. A change of this order has to be made wherever the
    // array is read as well.
    std::memcpy(st, pub.r_zyx, 3 * sizeof(double));
    std::memcpy(st + 3, pub.t_0, 3 * sizeof(double));
    std::memcpy(st + 6, pub.v_0, 3 * sizeof(double));
    std::memcpy(st + 9, pub.a_0, 3 * sizeof(double));
    std::memcpy(st + 12, pub.v_1, 3 * sizeof(double));
    std::memcpy(st + 15, pub.a_1, 3 * sizeof(double));
    st[18] = pub.rxv, st[19] = pub.ryv, st[20] = pub.rzv;
    std::memcpy(st + 21, pub.omega_0, 3 * sizeof(double));
    std::memcpy(priv.US.Prev, st, sizeof priv.US.Prev);
    m.DST = decltype(m.DST){};

    // The routing after the jump; when it is refused the object stays on its own.
    tTrafficManStep rc{};
    // The routing is handed over in a temporary lateral step, because LatDyn_PathChange reads it
    // from there. The step exists only for this call and is never started.
    rc.Lat.RoutingKind = q.RoutingKind;
    rc.Lat.PathMode = q.PathMode;
    rc.Lat.RouteObjId = q.RouteObjId;
    rc.Lat.RouteId = q.RouteId;
    rc.Lat.nPath = q.nPath;
    for (int k = 0; k < q.nPath && k < TrfDynPath_nMax; ++k) rc.Lat.PathObjId[k] = q.PathObjId[k];
    // Called without messages and without the checks for link and direction, since after a jump
    // the object need not be near its old road. A nonzero result means that the former routing was
    // kept, so the new pose has to be located on it again before sRoad and tRoad can be used.
    if (LatDyn_PathChange(&pub, &priv, &rc, 0, 0, mode) != 0) {
        tTrafficRoadEvalRes r;
        if (evalGround(pub, priv, 0.0, &r) != 0) return teleportFailed(pub);
        takeRoadPos(pub, priv, r);
    }
    tRoadEvalStat stat{};
    priv.nGSCalls = traffic.CalcGlobalSearchCalls && priv.RoutingRE.RoadEval != nullptr &&
                            RoadEvalGetStat(priv.RoutingRE.RoadEval, &stat) == 0
                        ? stat.nGlobalSearches
                        : 0;
    return 0;
}

// The request of a teleport step from its longitudinal half; a route without id is the object's.
void teleportOfStep(const tTrafficObj &pub, const tTrafficObjPriv &priv, const tTrafficManStep &s,
                    TeleportReq &q)
{
    const auto &L = s.Long;
    q = TeleportReq{};
    if (L.Target != nullptr) {
        q.Desc = L.Target->Desc;
        q.Orient = L.Target->Orient;
        q.RefName = L.Target->RefName;
    }
    q.RoutingKind = L.RoutingKind;
    q.PathMode = L.PathMode;
    q.RouteObjId = L.RouteObjId;
    q.RouteId = L.RouteId;
    // A route target without an id means the route the object is on. The published id is preferred
    // and the routing's own is the fallback; RouteId is then looked up again so that both ids name
    // the same route.
    if (q.RoutingKind == TrfRouting_Route && q.RouteObjId < 0) {
        q.RouteObjId = pub.RouteObjId >= 0 ? pub.RouteObjId : priv.Routing.RouteObjId;
        q.RouteId = Env.Road != nullptr && q.RouteObjId >= 0
                        ? RoadRouteObjIdGetRouteId(Env.Road, q.RouteObjId)
                        : -1;
    }
    q.nPath = L.nPath < TrfDynPath_nMax ? L.nPath : TrfDynPath_nMax;
    for (int k = 0; k < q.nPath; ++k) q.PathObjId[k] = L.PathObjId[k];
    q.StartVel = L.StartVel;
}

// ---- random path following ----

// A new leg: a random target within the amplitude, reached at rest laterally after 5 to 30 s.
void followPathLeg(tTrafficObj &pub, tTrafficObjPriv &priv)
{
    tTrafficMotion &m = *priv.Motion;
    auto &f = m.FollowPath;
    // An object already within 1 mm of its path and with no amplitude has nothing to do, and a
    // negative amplitude switches the motion off for later calls too. With no amplitude but an
    // offset from the path, a leg is still planned and brings the object back to t = 0.
    if (f.Amp <= 0.001 && std::fabs(pub.tRoad) <= 0.001) {
        f.Amp = -1.0; // nothing to follow
        return;
    }
    if (f.Amp < 0.0) return;
    // The random state belongs to the object and is written back after both draws, so the sequence
    // of legs does not depend on other objects. The duration is drawn before the target; swapping
    // the two would change the motion for the same state.
    uint32_t rs = static_cast<uint32_t>(priv.RandomState);
    f.Elapsed = 0.0;
    f.Duration = RU_RANDRANGE(&rs, 5.0, 30.0);
    const double target = RU_RANDRANGE(&rs, -f.Amp, f.Amp);
    priv.RandomState = static_cast<int>(rs);
    tManPol5 pol{};
    // The polynomial starts with the present lateral velocity, so one leg joins the next without a
    // jump in velocity, and ends with none. At t = 0.2 m, a target of -0.3 m gives a distance of
    // -0.5 m over the leg.
    Get_Pol5Vel(m.LatVelBase, 0.0, 0.0, f.Duration, target - pub.tRoad, &pol);
    for (int i = 0; i < 6; ++i) f.Pol5[i] = pol.b[i];
}

// While a step follows the path list, the list is extended along the path.
void followPathList(tTrafficObjPriv &priv)
{
    if (priv.Routing.Kind != TrfRouting_DynPath) return;
    auto &re = priv.RoutingRE;
    // The mode is stored plus one so that 0 can mean nothing saved: mode 0 is kept as 1. It is
    // saved once, or a second call would store the mode set below in place of the original.
    // trafficObj_StartStepLat subtracts the one again when the next step starts.
    if (priv.Motion->DynPathModeSaved == 0) priv.Motion->DynPathModeSaved = re.DynPathMode + 1;
    re.DynPathMode = 1;
    re.PathIdx = 0;
}

} // namespace

// Returns 0 for no route, no road or an open route. Callers rely on this: adding 0 leaves a
// distance unchanged, and the wrap corrections test for a loop above 0 first.
double trafficObj_LoopLength(const tTrafficObj *pub)
{
    if (pub == nullptr || pub->RouteObjId < 0 || Env.Road == nullptr) return 0.0;
    double start = 0.0, len = 0.0;
    return RoadRouteObjClosed(Env.Road, pub->RouteObjId, &start, &len) == 1 && len > 0 ? len : 0.0;
}

namespace {

// The replayed value through the second-order filter of an IFF step: v follows the channel
// value with the derivative state x', v_new = v + x' dt, x' += ((value - v) - (T1 + T2) x') dt /
// (T1 T2 + dt).
double iffPT2(double v, double value, double &state, double t1, double t2, double dt)
{
    // The value moves with the old derivative and the derivative is updated afterwards. With t1 =
    // t2 = 0.1, dt = 0.01 and a jump from 0 to 1, the first step returns 0 and sets the derivative
    // to 0.01 / 0.02 = 0.5; the next returns 0.005. The added dt in the divisor keeps it above
    // zero when a time constant is 0.
    const double vNew = v + state * dt;
    state += ((value - v) - (t1 + t2) * state) * dt / (t1 * t2 + dt);
    return vNew;
}

// The channel of a role at the time of an IFF step: the step progress time (time base 1) or the
// object time, plus the offset. 0/1 as Traffic_IFF_ChEval, -1 without channel.
template <class T>
int iffEval(const tTrafficObjPriv &priv, int role, const T &f, double progress, double *value)
{
    const double t = (f.TimeBase == 1 ? progress : priv.ObjTime) + f.tOffset;
    return Traffic_IFF_RoleEval(priv.Motion, role, t, value);
}

// Where a walking object is: on its route at sRoad, or on its path list at the routing's s.
tTrfStopPos walkPos(const tTrafficObj &pub, const tTrafficObjPriv &priv)
{
    const auto &r = priv.Routing;
    const bool route = r.Kind == TrfRouting_Route || r.Kind == TrfRouting_RoutePathway;
    return tTrfStopPos{r.Kind, r.RouteObjId, r.nDynPath, r.DynPathObjId,
                       route ? pub.sRoad : priv.RoutingRE.s, route ? pub.tRoad : priv.RoutingRE.t};
}

// The channel of a role at the step's time offset (the start of its replay), -1 without channel.
int iffStartValue(const tTrafficMotion &m, int role, double offset, double *value)
{
    return Traffic_IFF_RoleEval(&m, role, offset, value) < 0 ? -1 : 0;
}

} // namespace

// Prepares a step once: LongStarted makes further calls return 0 at once, and it is set only after
// the start has succeeded. A refusal returns -1 and leaves the step unstarted. Most starts store
// their profile in the motion record, from which trafficObj_CalcStepLong then works.
int trafficObj_StartStepLong(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step,
                             int mode)
{
    if (step->LongStarted) return 0;
    tTrafficMotion &m = *priv->Motion;
    const int kind = step->LongKind;
    if (priv->Routing.Kind == TrfRouting_DynPath &&
        (kind == TrfLong_sAbs || kind == TrfLong_sAbsUser || kind == TrfLong_sAbsIFF ||
         step->LimitKind == TrfLimit_sAbs)) {
        logLongRefusal(*pub, m, "dynamic path");
        return -1;
    }
    const int routing = priv->Routing.Kind;
    if ((routing == TrfRouting_RoutePathway || routing == TrfRouting_CustomPath) &&
        (kind == TrfLong_Tracking || kind == TrfLong_FreeMotion || kind == TrfLong_Teleport)) {
        if (!quiet(*pub))
            logLongRefusal(*pub, m, routing == TrfRouting_CustomPath ? "custom path as routing"
                                                                     : "route with pathway as routing");
        return -1;
    }
    // Hands control back from the autonomous driver as soon as another kind of step begins. This
    // happens before the step's own start, so it also applies when that start is then refused.
    if (kind != TrfLong_Auto) AutoDrv_ResetMan(pub, priv);
    switch (kind) {
    case TrfLong_Auto:
        if (priv->AutoDrv == nullptr) return -1;
        priv->AutoDrv->DesrSpd = step->Long.AutoSpeed;
        priv->AutoDrv->StartDist = pub->Distance;
        break;
    case TrfLong_VelTransition:
        if (startVelTransition(*pub, *priv, *step) < 0) return -1;
        break;
    case TrfLong_s:
    case TrfLong_sAbs:
        startDistProfile(*pub, *priv, *step);
        // Three cases: path following modes set up their own controller, s_abs on the road seeds
        // the route controller with the present position, and a plain s on the road needs neither,
        // since it drives the polynomial's speed without feedback.
        if (mode != TrfRoadEval_RoadOnly) {
            InitPathST(&m, 0, mode);
        } else if (kind == TrfLong_sAbs) {
            m.sCtrl.x_diff = 0.0;
            m.sCtrl.fac_vst = 1.0;
            m.sCtrl.sLast = pub->sRoad;
            m.sCtrl.DistLast = pub->Distance;
        }
        m.sCtrl.s_trg = pub->sRoad;
        break;
    case TrfLong_sAbsUser:
        // The first evaluation differentiates against this position. Starting from the present
        // sRoad, a user value of 100.5 m against 100.4 m with dt = 0.01 s gives 10 m/s; a leftover
        // position from an earlier step would give a wild first speed.
        m.LongStep.Pos = pub->sRoad;
        if (mode != TrfRoadEval_RoadOnly) {
            InitPathST(&m, 0, mode);
            break;
        }
        m.sCtrl.fac_vst = 1.0;
        m.sCtrl.fac_I = m.sCtrl.x_diff = 0.0;
        m.sCtrl.sLast = pub->sRoad;
        m.sCtrl.DistLast = pub->Distance;
        break;
    case TrfLong_vIFF:
        if (m.IFF_Ch[TrfIFF_Vel] <= 0) return -1; // no file input for the object
        // The filter state is the derivative of the replayed value. For a speed channel that is
        // the present acceleration, and for the position channel below it is the present speed, so
        // the replay starts without a kink.
        step->LongIFF.PT2State = m.LongAccBase;
        break;
    case TrfLong_sAbsIFF: {
        auto &f = step->LongIFF;
        f.PT2State = m.LongVelBase;
        f.YawPT2State = 0.0;
        if (iffStartValue(m, TrfIFF_sRoad, f.tOffset, &f.Value) < 0) return -1;
        if (f.YawFlag && iffStartValue(m, TrfIFF_YawAng, f.tOffset, &f.Yaw) < 0) return -1;
        if (mode != TrfRoadEval_RoadOnly) {
            InitPathST(&m, f.YawFlag, mode);
            break;
        }
        m.sCtrl.x_diff = 0.0;
        m.sCtrl.fac_vst = 1.0;
        m.sCtrl.sLast = pub->sRoad;
        m.sCtrl.DistLast = pub->Distance;
        break;
    }
    case TrfLong_None:
    case TrfLong_a:
    case TrfLong_aUser:
    case TrfLong_vUser:
        break;
    case TrfLong_Tracking:
    case TrfLong_FollowTraj:
        if (trafficObj_StartStepLong_Follow(pub, priv, step, mode) < 0) return -1;
        break;
    case TrfLong_FreeMotion: {
        // Off the road: the steering and course states of the path following start afresh when
        // the object comes back.
        m.FreeMotion = 1;
        m.SteerAng = m.BetaAng = m.Roll_X = m.Pitch_X = 0.0;
        m.DST = decltype(m.DST){};
        trafficObj_ResetTrailerChain(priv); // the trailers hang at the hitch once it is back
        break;
    }
    case TrfLong_AutoWalk:
        if (step->AutoWalk == nullptr) return -1;
        p_Traffic_AutoWalk_CalcStart(step->AutoWalk, static_cast<tTrafficAutoWalk *>(m.AutoWalk));
        break;
    case TrfLong_Teleport: {
        TeleportReq q;
        teleportOfStep(*pub, *priv, *step, q);
        if (teleport(*pub, *priv, q, mode, 1) < 0) return -1;
        step->Done = 1; // the jump is the whole step
        break;
    }
    default:
        // Autonomous driving needs the autonomous driver of the object; without it the step
        // cannot run.
        return -1;
    }
    step->LongStarted = 1;
    return 0;
}

// Sets the base longitudinal velocity for one object step and marks the step's end where the kind
// knows it. Except for a few kinds that return the result of a helper, it returns 0; -1 comes from
// those helpers or from a failing autonomous driver.
int trafficObj_CalcStepLong(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step,
                            int mode)
{
    tTrafficMotion &m = *priv->Motion;
    double &v = m.LongVelBase;
    if (step->Done || step->LongKind < TrfLong_Auto || step->LongKind > TrfLong_Teleport) {
        // A finished step or a kind outside the known range commands nothing new. On the road the
        // object then keeps the held speed; in the other modes the base velocity stays as it was.
        if (mode == TrfRoadEval_RoadOnly) v = m.HeldVel;
        return 0;
    }
    const double dt = stepTime(m);
    const double invDt = dt > 0 ? 1.0 / dt : 0.0;
    const int trfNo = pub->TrfId;
    switch (step->LongKind) {
    case TrfLong_Auto: {
        pub->LongVel = priv->PathVel;
        pub->LatVel = priv->PathLatVel;
        tAutoDrv *ad = priv->AutoDrv;
        if (ad == nullptr || AutoDrv_Calc_Long(pub, priv) < 0) return -1;
        const double a = ad->AxTgt, vOld = v;
        v += a * dt;
        // Creep to a stop and never reverse.
        if (v < 0.02 && std::fabs(a) < 0.004) {
            // Near standstill with almost no demand, the driver's acceleration is dropped and the
            // old speed falls by 0.004 m/s². From 0.02 m/s this takes 5 s to reach zero, and fmax
            // stops it there.
            v = std::fmax(0.0, vOld - 0.004 * dt);
            ad->AxTgt = 0;
        }
        if (v < 0) {
            v = 0;
            ad->AxTgt = 0;
        }
        break;
    }
    case TrfLong_a: v += step->Long.Acc * dt; break;
    case TrfLong_aUser:
        m.LongStep.Acc = User_TrfObjLongAccFunc != nullptr
                             ? User_TrfObjLongAccFunc(dt, trfNo, step, mode)
                             : pub->LongAcc;
        v += m.LongStep.Acc * dt;
        break;
    case TrfLong_VelTransition: return calcVelTransition(*pub, *priv, *step);
    case TrfLong_vUser:
        v = User_TrfObjLongVelFunc != nullptr ? User_TrfObjLongVelFunc(dt, trfNo, step, mode)
                                              : pub->LongVel;
        break;
    case TrfLong_s:
    case TrfLong_sAbs: {
        tManPol5 pol{};
        for (int i = 0; i < 6; ++i) pol.b[i] = m.LongStep.Pol5[i];
        const double vff = Calc_Pol5Vel(&pol, m.LongProgress[0]);
        v = vff;
        if (step->LongKind == TrfLong_s && mode == TrfRoadEval_RoadOnly) break;
        // The target before this step belongs to the same instant as pub->sRoad, so the control
        // error is formed with it. Using the target after the update would show a constant lag of
        // one step's travel.
        const double sBefore = m.sCtrl.s_trg;
        m.sCtrl.s_trg += vff * dt;
        const double loop = trafficObj_LoopLength(pub);
        if (loop > 0 && m.sCtrl.s_trg > RoadRouteObjGetLength(Env.Road, pub->RouteObjId))
            m.sCtrl.s_trg -= loop;
        if (step->LongKind == TrfLong_sAbs && mode == TrfRoadEval_RoadOnly) {
            double e = sBefore - pub->sRoad;
            // The shorter way round the loop is used. With a loop of 1000 m, a target at 5 and the
            // object at 995, the raw error of -990 becomes 10 m ahead. The sign is then turned for
            // backward motion, so that a positive error means lagging in the driving direction.
            if (loop > 0 && std::fabs(e) > loop / 2) e -= sgnPos(e) * loop;
            if (vff < 0) e = -e;
            v = Get_fac_sRouteCtrl(pub, priv, e, 0, 0) * vff;
        }
        break;
    }
    case TrfLong_sAbsUser: {
        const double sNew = User_TrfObjLongPosFunc != nullptr
                                ? User_TrfObjLongPosFunc(dt, trfNo, step, mode)
                                : pub->sRoad;
        const double sOld = m.LongStep.Pos;
        m.LongStep.Pos = sNew;
        const double e = sOld - pub->sRoad;
        v = (sNew - sOld) * invDt;
        m.sCtrl.s_trg = sNew;
        // The user positions give the feed-forward speed, and the controller scales it by the lag
        // of the object behind the previous target. Because the result is a product, a user
        // position that stands still gives speed 0 even with an error left.
        v = Get_fac_sRouteCtrl(pub, priv, sgnPos(v) * e, 0, 0) * v;
        break;
    }
    case TrfLong_vIFF: {
        auto &f = step->LongIFF;
        double value = v;
        const int r = iffEval(*priv, TrfIFF_Vel, f, m.LongProgress[0], &value);
        // Without a value from the channel the base velocity is left as it was and the step goes
        // on. A result of 1 sets EndFlag, while the value read with it is still used in this step.
        if (r < 0) break;
        step->EndFlag = r == 1;
        v = f.PT2 ? iffPT2(v, value, f.PT2State, f.T1, f.T2, dt) : value;
        break;
    }
    case TrfLong_sAbsIFF: {
        auto &f = step->LongIFF;
        double value = f.Value;
        const int r = iffEval(*priv, TrfIFF_sRoad, f, m.LongProgress[0], &value);
        if (r < 0) break;
        step->EndFlag = r == 1;
        const double sOld = f.Value;
        const double sNew = f.PT2 ? iffPT2(sOld, value, f.PT2State, f.T1, f.T2, dt) : value;
        f.Value = sNew;
        if (f.YawFlag) {
            double yaw = f.Yaw;
            if (iffEval(*priv, TrfIFF_YawAng, f, m.LongProgress[0], &yaw) >= 0)
                f.Yaw = f.PT2 ? iffPT2(f.Yaw, yaw, f.YawPT2State, f.T1, f.T2, dt) : yaw;
        }
        if (mode != TrfRoadEval_RoadOnly) {
            (mode == TrfRoadEval_PathCoM ? m.PathST.sRoad_trg_CoM : m.PathST.sRoad_trg_RA) = sNew;
            m.YawAng_trg = f.Yaw;
            break;
        }
        // Both differences pass through sMan_ConsiderCircuit before the division. On a closed
        // route the raw change from 999.9 to 0.1 would otherwise read as almost a whole lap
        // backwards within one step.
        double ds = sNew - sOld, e = sOld - pub->sRoad;
        sMan_ConsiderCircuit(pub->RouteObjId, nullptr, &ds, &e);
        v = ds * invDt;
        m.sCtrl.s_trg = sNew;
        v = Get_fac_sRouteCtrl(pub, priv, sgnPos(v) * e, 0, 0) * v;
        break;
    }
    case TrfLong_Tracking:
    case TrfLong_FollowTraj: return trafficObj_CalcStepLong_Follow(pub, priv, step, mode);
    case TrfLong_FreeMotion: return trafficObj_CalcPosWithFreeMotion(pub, priv, step);
    case TrfLong_AutoWalk: {
        const tTrfStopPos pos = walkPos(*pub, *priv);
        auto *walk = static_cast<tTrafficAutoWalk *>(m.AutoWalk);
        if (walk != nullptr && walk->SpeedEval != nullptr && walk->SpeedEvalRouteObjId != pos.RouteObjId)
            p_Traffic_AutoWalk_ResetRouteInfos(walk, &pos); // the object changed its route
        return p_Traffic_AutoWalk_Calc(step->AutoWalk, walk, &v, &pos, priv->CoM2Front, dt);
    }
    default: break;
    }
    return 0;
}

// Returns a factor for the commanded speed (mode 0) or for the acceleration magnitude (mode 1). It
// adds a filtered length ratio between path and road to a proportional, integral and differential
// part of the error e. The call changes the controller's state, so it must run once per object
// step; a second call would see no travel and distort the ratio.
double Get_fac_sRouteCtrl(tTrafficObj *pub, tTrafficObjPriv *priv, double e, int mode, int dir)
{
    tTrafficMotion &m = *priv->Motion;
    auto &c = m.sCtrl;
    const double sigma = dir ? -1.0 : 1.0;
    const double dt = stepTime(m);
    const double invDt = dt > 0 ? 1.0 / dt : 0.0;
    // Dividing by the speed makes the correction independent of it, because callers multiply the
    // factor by the speed again. At 20 m/s, an error of 1 m and a gain of 1 adds 0.05 to the
    // factor, that is 1 m/s. Below 1 m/s the divisor is left out to avoid huge factors.
    const double f = std::fabs(priv->PathVel) >= 1.0 && mode == 0 ? 1.0 / std::fabs(priv->PathVel)
                                                                   : 1.0;
    const double ePrev = c.x_diff;
    c.x_diff = e;
    // Without a route there is no road length to compare with, so the ratio is just the direction.
    // The references still move along, so that the first step on a new route does not see the
    // whole distance driven since.
    if (pub->RouteObjId < 0) {
        c.sLast = pub->sRoad;
        c.DistLast = pub->Distance;
        c.vstRate = 0.0;
        c.fac_vst = sigma;
    } else {
        double ds = std::fabs(pub->sRoad - c.sLast);
        const double loop = ds > 0 ? trafficObj_LoopLength(pub) : 0.0;
        // Crossing the start of a loop makes the raw difference almost a full lap: from 995 to 5
        // on a 1000 m loop it is 990, which becomes 10.
        if (loop > 0 && ds > loop / 2) ds = std::fabs(ds - loop);
        const double dD = pub->Distance - c.DistLast;
        c.sLast = pub->sRoad;
        c.DistLast = pub->Distance;
        if (ds > 1e-6 && dD > 1e-6) {
            double r = 0.0, h = ds;
            if (mode == 0) {
                // Driving 10.5 m of path for 10 m of road gives a ratio of 1.05, so the speed is
                // raised by 5 percent to keep to the schedule in s. Mode 1 uses the inverse ratio
                // and filters over the path distance instead. Travel below 1e-6 m would give an
                // undefined ratio, hence the test above.
                r = sigma * dD / ds;
            } else {
                r = sigma * ds / dD;
                h = dD;
            }
            // Second-order filter of the path-to-road length ratio over the step h.
            const double T1 = m.sRouteCtrl.PT2_s1, T2 = m.sRouteCtrl.PT2_s2;
            // The old ratio is kept because the rate update has to use the value from before the
            // step, as in iffPT2. Here the filter runs over distance, so its constants act as
            // lengths and a standing object does not change the ratio.
            const double vstOld = c.fac_vst;
            c.fac_vst += h * c.vstRate;
            c.vstRate += h / (T1 * T2 + h) * (r - vstOld - (T1 + T2) * c.vstRate);
        } else {
            c.vstRate = 0.0;
            c.fac_vst = sigma;
        }
    }
    c.fac_I += m.sRouteCtrl.I * e * dt * f;
    // The differential part needs the error of the last call, which is why ePrev is read before
    // x_diff is overwritten. With no error and a settled ratio the factor is just that ratio.
    c.fac = (e - ePrev) * invDt * m.sRouteCtrl.D * f + e * m.sRouteCtrl.P * f + c.fac_I + c.fac_vst;
    return c.fac;
}

// ---- lateral ----

namespace {

// The transition of a lateral step towards target (the offset for y, else the target tRoad).
int startLatTransition(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step, double target)
{
    tTrafficMotion &m = *priv->Motion;
    auto &L = step->Lat;
    // Profiles run in their own coordinate, from the start value t0 to t0 + delta. For y the
    // target is already the offset; for the others delta is the way from the present tRoad, for
    // example -3.7 for a target of -3.5 at t = 0.2.
    const double t0 = m.LatStart[3];
    const double delta = step->LatKind == TrfLat_y ? target : target - pub->tRoad;
    m.LatStep.EndValue = t0 + delta;

    if (L.Shape == TrfShape_Step) {
        // A step shape without a teleport record prepares no profile and returns. With one, the
        // object is moved at once and the step is done within its start.
        if (L.Teleport == nullptr) return 0;
        // The object jumps sideways at once: to the target on its own routing.
        const int routing = priv->Routing.Kind;
        if (routing == TrfRouting_RoutePathway || routing == TrfRouting_CustomPath) {
            if (!quiet(*pub))
                logLatRefusal(*pub, m, routing == TrfRouting_CustomPath ? "custom path as routing"
                                                                         : "route with pathway as routing");
            return -1;
        }
        // The point at the target on the object's own routing, so that its t counts as the
        // routing counts tRoad; the centre of mass goes there with the road's heading.
        const double tTrg = pub->tRoad + delta;
        tTrafficRoadEvalRes at;
        const tTrafficRoadEvalIn in{priv->RoutingRE.s, tTrg, 0.0, 0.0, 0.0};
        if (Traffic_RoadEval(priv, TrfRE_InST, 0, &in, &at) != 0) return teleportFailed(*pub);
        TeleportReq q{};
        q.RoutingKind = routing;
        q.PathMode = priv->RoutingRE.DynPathMode;
        q.RouteObjId = priv->Routing.RouteObjId;
        q.RouteId = Env.Road != nullptr && q.RouteObjId >= 0
                        ? RoadRouteObjIdGetRouteId(Env.Road, q.RouteObjId)
                        : -1;
        q.nPath = priv->Routing.nDynPath < 3 ? priv->Routing.nDynPath : 3;
        for (int k = 0; k < q.nPath; ++k) q.PathObjId[k] = priv->Routing.DynPathObjId[k];
        q.Desc.Kind = PosKind_Global;
        for (int i = 0; i < 3; ++i) q.Desc.Pos[i] = at.xyz[i];
        // The road's direction at the target point gives the yaw, so the object stands along the
        // road after the jump rather than at its former angle to it.
        q.Orient = tOrientationDesc{2, 0, 0.0, 0.0, std::atan2(at.suv[1], at.suv[0])};
        q.StartVel = m.LongVelBase;
        // The trajectory mode makes teleport treat the position as that of the centre of mass, and
        // the last argument keeps the longitudinal acceleration. tRoad is then set to the exact
        // target, replacing the value the jump found when it located the object again.
        if (teleport(*pub, *priv, q, TrfRoadEval_FolTraj, 0) < 0) return -1;
        pub->tRoad = tTrg;
        step->Done = 1;
        m.HeldVel = m.LongVelBase;
        L.Teleport->Done = 1;
        return 0;
    }

    double len = stepLength(*pub, *priv, *step);
    double dy0 = 0.0, dy1 = 0.0, ddy0 = 0.0;
    int durRc = 0;
    m.LatStep.Duration = 0.0;
    const bool useAccMax = L.LatAccMaxFlag && (step->LatKind == TrfLat_y ||
                                               step->LatKind == TrfLat_yAbs ||
                                               step->LatKind == TrfLat_LaneOffset);
    if (useAccMax) {
        // The path's own lateral acceleration is not known here; the margin refers to a
        // straight path.
        const double ay0 = 0.0;
        double T = 0.0;
        int raised = 0;
        durRc = GetManDuration(L.Shape, L.LatAccMinLimit, L.LatAccMax, delta, ay0, m.LatAccBase,
                               m.LatVelBase, L.EndLatVel, &T, &raised);
        m.LatStep.Duration = T;
        // With a limit on lateral acceleration the duration follows from the limit and replaces
        // the length given by the step. A duration of zero means there is nothing to move, so the
        // step ends at once.
        len = T;
        if (std::fabs(T) < 1e-9) step->EndFlag = 1;
        if (raised && simCore.LogFlags[SCLog_Traffic])
            Log("Traffic object %d: lateral step %d in maneuver %d LatAccMax was set to a_y0 + "
                "LatAccMinLimit = %f m/s^2\n",
                objNo(*pub), m.LatStepIdx, m.LatManIdx, ay0 + L.LatAccMinLimit);
    }
    if (isTimeLimit(step->LimitKind)) {
        // Over time, the shape takes on the present lateral velocity and acceleration and the
        // wanted end velocity. When the duration could only be found with the result code -2,
        // these conditions are dropped and the shape starts and ends at rest.
        dy0 = m.LatVelBase;
        dy1 = L.EndLatVel;
        ddy0 = m.LatAccBase;
        if (useAccMax && durRc == -2) {
            dy0 = dy1 = ddy0 = 0.0;
            if (simCore.LogFlags[SCLog_Traffic])
                Log("Traffic object %d, Man %d, lat. Step %d: boundary conditions of the "
                    "polynomial were set to zero\n",
                    objNo(*pub), m.LatManIdx, m.LatStepIdx);
        }
    } else {
        // Over distance, the evaluation differentiates positions, and this is the position its
        // first difference starts from.
        m.LatStep.Value = t0;
    }
    if (L.RateFlag) {
        m.LatStep.Value = t0;
        // The size of the rate is kept and its sign follows the way to go. With delta = 0 it
        // becomes positive, and the first evaluation then ends the step with zero velocity, since
        // the end value is already reached.
        L.Rate = std::fabs(L.Rate) * (delta < 0 ? -1.0 : 1.0);
    } else {
        tManDynShape sh{};
        sh.Kind = L.Shape;
        ManUtils_dynShape_CalcStart(&sh, len, t0, t0 + delta, dy0, dy1, ddy0);
        storeShape(sh, &m.LatStep.ShapeKind, &m.LatStep.ShapeT, m.LatStep.Shape);
    }
    // The indicator is set for sideways moves of more than 1 m, with the sign of the move; smaller
    // corrections leave it as it is.
    if (std::fabs(delta) > 1.0) m.StepIndicator = delta < 0 ? -1 : 1;
    return 0;
}

} // namespace

int trafficObj_StartLatTransition(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step)
{
    return startLatTransition(pub, priv, step, step->Lat.Target);
}

int trafficObj_StartLaneOffset(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step,
                               double *target)
{
    const auto &L = step->Lat;
    *target = L.Target;
    // Only a reference entity's lane needs the object's own position and lanes.
    if (!L.RefFlag) return 0;
    tRoadRouteEvalExtRes res;
    if (evalLanes(*pub, *priv, &res) != 0) return -1;
    const ObjName name(*pub);
    // Lane centres count from the reference line, the routing's t from its path.
    const int rv =
        ManUtils_GetRelativeTargetLaneOffset(L.RefId, L.Target, name.s, auxEval(), &res, res.tPathOff,
                                             target, quiet(*pub) ? nullptr : msgLog);
    if (rv < 0) {
        *target = pub->tRoad;
        return -1;
    }
    return 0;
}

// Finds the tRoad to steer to for a lane change. 0 means a target was found, 1 that the change is
// ignored, -1 an error. In the last two cases target is the present tRoad, so for 1
// trafficObj_StartStepLat still starts a transition, but one with no distance to cover. For a new
// path it also changes the object's routing.
int LatDyn_LaneChange_Get_y(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step, int msg,
                            double *target)
{
    const auto &L = step->Lat;
    *target = pub->tRoad;
    auto ignored = [&](int code, int rv) {
        if (msg) warnLaneChange(*pub, code);
        *target = pub->tRoad;
        return rv;
    };
    tRoadRouteEvalExtRes res;
    if (evalLanes(*pub, *priv, &res) != 0) return ignored(-1, -1);

    int absolute = !L.Relative, side = L.Side, index = L.LaneId;
    if (L.RefFlag) {
        const ObjName name(*pub);
        const int rv = ManUtils_GetRelativeTargetLane(L.RefId, L.RelLaneNo, name.s,
                                                      auxEval(), &res, &side, &index,
                                                      quiet(*pub) ? nullptr : msgLog);
        if (rv < 0) return ignored(0, 1);
        // The reference entity has already been turned into a concrete side and index, so from
        // here the lane is chosen like one given absolutely.
        absolute = 1;
    }
    tRU_LaneChangeTrgLane req{absolute,  L.LaneTypeRestrict, L.Side ? -L.nLanes : L.nLanes,
                              side,      index,              &res.Lanes,
                              pub->Width, nullptr};
    const int code = RU_LaneChange_GetTrgLane(&req);
    if (code != RU_TrgLane_Found) return ignored(code, code < 0 ? -1 : 1);
    if (req.trgLane == nullptr) return ignored(0, 1);
    // The lane centre counts from the reference line, the routing's t from its path.
    const double centre = req.trgLane->tMidLane - res.tPathOff;
    // On the present routing the target is the lane centre in the routing's own t: a centre at
    // -5.25 from the reference line and a path at -1.75 give -3.5, plus the wanted offset.
    if (!L.NewPath) {
        *target = centre + L.LaneOffset;
        return 0;
    }

    // "new": onto the target lane's own path when it runs the same way.
    const int pathId = RoadLaneGetLanePathObjId(Env.Road, req.trgLane->LaneObjId);
    const tRoadPath *path = pathId >= 0 ? RoadGetRoadPathByObjId(Env.Road, pathId) : nullptr;
    if (path == nullptr) return ignored(-6, -1);
    // A path that runs against the present one is not taken as routing. The object keeps its path
    // and moves to the centre of that lane.
    if (res.Path != nullptr && path->dirOnRef != res.Path->dirOnRef) {
        *target = centre;
        return 0;
    }
    // The whole private record is copied before the routing is touched, so that a failure in
    // switching or locating the object can go back to the former state.
    const tTrafficObjPriv saved = *priv;
    auto restore = [&](int c) {
        Set_RouteBack(pub, priv, &saved);
        return ignored(c, -1);
    };
    if (trafficObj_SetDynPath(pub, priv, 1, &pathId, 2, TrfRouting_DynPath, 0) != 0) return restore(-7);
    tTrafficRoadEvalRes r;
    if (evalGround(*pub, *priv, 0.0, &r) != 0) return restore(-8);
    // After this call tRoad counts from the new path, so the target is just the lane offset. An
    // object 3.5 m beside the new path with no offset then gets a transition of -3.5 m. The driver
    // and the trailers are adapted afterwards, when the new road position is already in place.
    takeRoadPos(*pub, *priv, r);
    AutoDrv_ChangePath(priv->AutoDrv, priv);
    adaptFr1Routing(priv);
    AdaptTrailerPath(pub, priv, 1);
    *target = L.LaneOffset;
    return 0;
}

// Puts the object on another route or path list. Returns 0 when taken and 1 when refused, in which
// case the object stays on its former routing. With check the route must pass through the object's
// present link or junction and run in its direction; teleport leaves the check out.
int LatDyn_PathChange(tTrafficObj *pub, tTrafficObjPriv *priv, const tTrafficManStep *data, int msg,
                      int check, int mode)
{
    (void)mode; // the look-ahead of a marker point; objects here have none
    const auto &L = data->Lat;
    const tTrafficObjPriv saved = *priv;
    int code = 0;
    if (L.RoutingKind == TrfRouting_DynPath) {
        if (trafficObj_SetDynPath(pub, priv, L.nPath, L.PathObjId, L.PathMode, TrfRouting_DynPath, 0) != 0)
            code = -1;
    } else {
        if (check) {
            if (pub->onJunction == 1) {
                if (RU_CheckIfRouteOnJunc(L.RouteObjId, pub->JuncObjId) <= 0) code = -2;
            } else if (RU_CheckIfRouteOnLink(L.RouteObjId, pub->LinkObjId) <= 0) {
                code = -3;
            }
        }
        if (code == 0) {
            auto &rt = priv->Routing;
            rt.Kind = TrfRouting_Route;
            // The route id is kept in three places, which have to change together; the road
            // handles follow below. If one were left behind, s would be counted on one route and
            // evaluated on another.
            rt.RouteObjId = priv->RoutingRE.RoutingObjId = pub->RouteObjId = L.RouteObjId;
            rt.nDynPath = 0;
            if (priv->Route2DynPath != nullptr)
                RU_Route2DynPath_ChangeRoute(priv->Route2DynPath, L.RouteObjId);
            if (trafficObj_BindRoute(priv->RoutingRE.RoadEval, Env.Road, L.RouteObjId) != 0)
                code = -4;
            // The marker handle has its own binding and needs the new route as well. A failure
            // here undoes the change, even though the routing's own handle was bound successfully.
            if (code == 0 && priv->Motion != nullptr && priv->Motion->MarkerRE != nullptr &&
                trafficObj_BindRoute(priv->Motion->MarkerRE, Env.Road, L.RouteObjId) != 0)
                code = -4;
        }
    }
    tTrafficRoadEvalRes res;
    if (code == 0 && evalGround(*pub, *priv, 0.0, &res) != 0) code = -6;
    if (code == 0 && check) {
        // The first column of the rotation matrix is the object's forward axis. A negative product
        // with the road direction means that the object points more than 90 degrees away from it,
        // so the new routing would be driven against its direction.
        const double ex[3] = {pub->RotMat[0], pub->RotMat[3], pub->RotMat[6]};
        if (dot(res.suv, ex) < 0) code = -7;
    }
    if (code == 0) {
        takeRoadPos(*pub, *priv, res);
        AutoDrv_ChangePath(priv->AutoDrv, priv);
        adaptFr1Routing(priv);
        AdaptTrailerPath(pub, priv, 1);
        return 0;
    }
    // Codes -2 and -3 come from the check, before anything was changed, so there is nothing to
    // restore. The other codes arise after the routing was touched and need the saved copy.
    if (code != -2 && code != -3) Set_RouteBack(pub, priv, &saved);
    if (msg && !quiet(*pub))
        LogWarnF(EC_Sim, "Traffic object %d: maneuver 'Routing change' at time=%gs ignored (rv=%d)\n",
                 objNo(*pub), SimCore.Time, code);
    return 1;
}

int trafficObj_StartStepLat(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step,
                            int longKind, int longSupKind, int *mode)
{
    tTrafficMotion &m = *priv->Motion;
    // This test stands ahead of the LatStarted return, so a running trajectory step is checked
    // again with the longitudinal kind of the present call and fails if the two no longer fit
    // together.
    if (step->LatKind == TrfLat_FollowTraj) {
        const bool ok = (longKind == TrfLong_None || longKind == TrfLong_a ||
                         longKind == TrfLong_aUser || longKind == TrfLong_VelTransition ||
                         longKind == TrfLong_vUser || longKind == TrfLong_vIFF ||
                         longKind == TrfLong_FollowTraj) &&
                        longSupKind != TrfSup_Sinus;
        if (!ok) {
            Log("Traffic object %d: maneuver step combination in maneuever %d step %d not "
                "supported\n",
                objNo(*pub), m.LatManIdx, m.LatStepIdx);
            return -1;
        }
    }
    if (step->LatStarted) return 0;
    if (step->LatKind == TrfLat_Auto && longKind != TrfLong_Auto) {
        // Autonomous lateral driving needs the autonomous longitudinal one: the step is ignored.
        step->EndFlag = 1;
        step->LatStarted = 1;
        Log("Traffic object %d: Lateral step %d in maneuver %d only supported if both, "
            "longitudinal and lateral are autonom, lateral maneuver is ignored\n",
            objNo(*pub), m.LatStepIdx, m.LatManIdx);
        return 0;
    }
    const int routing = priv->Routing.Kind;
    if ((routing == TrfRouting_DynPath || routing == TrfRouting_CustomPath) &&
        (step->LatKind == TrfLat_yAbsUser || step->LatKind == TrfLat_yAbsIFF ||
         step->LimitKind == TrfLimit_sAbs)) {
        if (!quiet(*pub)) logLatRefusal(*pub, m, "dynamic path");
        return -1;
    }
    const int kind = step->LatKind;
    if ((routing == TrfRouting_RoutePathway || routing == TrfRouting_CustomPath) &&
        (kind == TrfLat_Auto || kind == TrfLat_LaneChange || kind == TrfLat_LaneOffset ||
         kind == TrfLat_RoutingChange || kind == TrfLat_FollowPath || kind == TrfLat_Tracking ||
         kind == TrfLat_FollowTraj)) {
        if (!quiet(*pub))
            logLatRefusal(*pub, m, routing == TrfRouting_CustomPath ? "custom path as routing"
                                                                     : "route with pathway as routing");
        return -1;
    }
    // A step that followed the path list gives the list its own extension back.
    if (routing == TrfRouting_DynPath && priv->RoutingRE.DynPathMode == 1 && m.DynPathModeSaved > 0) {
        priv->RoutingRE.DynPathMode = m.DynPathModeSaved - 1;
        m.DynPathModeSaved = 0;
    }
    switch (kind) {
    case TrfLat_y:
    case TrfLat_yAbs:
        if (trafficObj_StartLatTransition(pub, priv, step) < 0) return -1;
        break;
    case TrfLat_LaneOffset: {
        double target = 0.0;
        if (trafficObj_StartLaneOffset(pub, priv, step, &target) < 0) return -1;
        if (startLatTransition(pub, priv, step, target) < 0) return -1;
        break;
    }
    case TrfLat_LaneChange: {
        double target = pub->tRoad;
        if (LatDyn_LaneChange_Get_y(pub, priv, step, 1, &target) < 0) return -1;
        if (startLatTransition(pub, priv, step, target) < 0) return -1;
        break;
    }
    case TrfLat_RoutingChange: {
        const bool oneCycle = step->LimitKind == TrfLimit_t &&
                              step->LimitValue < 1.5 * SimCore.DeltaT && step->Lat.Shape != TrfShape_Step;
        // The routing change stands first in the condition, so it is carried out even for a step
        // of a single cycle, which then has no time for a lateral move. With DeltaT = 0.001 s this
        // covers limits below 0.0015 s. A refused change also ends the step as done instead of
        // failing the maneuver.
        if (LatDyn_PathChange(pub, priv, step, 1, 1, 0) != 0 || oneCycle) {
            step->Done = 1; // no lateral motion in this step
            break;
        }
        // tRoad already counts from the new routing here. Keeping the offset therefore means a
        // target equal to the present position and no lateral motion.
        const double target = step->Lat.KeepOffset ? pub->tRoad : step->Lat.Target;
        if (startLatTransition(pub, priv, step, target) < 0) return -1;
        break;
    }
    case TrfLat_Auto:
        if (priv->AutoDrv == nullptr) return -1;
        if (!step->EndFlag) followPathList(*priv); // the driver follows the path
        break;
    case TrfLat_FollowPath:
        followPathList(*priv);
        m.FollowPath.Amp = step->Lat.FollowPathAmp;
        followPathLeg(*pub, *priv);
        break;
    case TrfLat_yAbsUser: m.LatStep.UserValue = pub->tRoad; break;
    case TrfLat_yAbsIFF: {
        auto &f = step->LatIFF;
        f.PT2State = m.LatVelBase;
        if (iffStartValue(m, TrfIFF_tRoad, f.tOffset, &f.Value) < 0) return -1;
        // The lateral velocity comes from the difference to the previous value, so the first
        // evaluation must find the start value here and not a leftover one.
        f.Prev = f.Value;
        break;
    }
    case TrfLat_None:
    case TrfLat_FreeMotion:
    case TrfLat_Teleport: break;
    case TrfLat_Tracking:
    case TrfLat_FollowTraj:
        if (trafficObj_StartStepLat_Follow(pub, priv, step, mode) < 0) return -1;
        break;
    default:
        // Autonomous lateral driving and file channels need the autonomous driver and the file
        // input of the object.
        return -1;
    }
    step->LatStarted = 1;
    return 0;
}

int trafficObj_CalcStepLat(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step,
                           int mode)
{
    tTrafficMotion &m = *priv->Motion;
    double &w = m.LatVelBase;
    // Unlike the longitudinal side, which holds its speed, an ended lateral step commands zero
    // velocity, so the object keeps its tRoad. Returning early also keeps the profile from being
    // read beyond its end.
    if (step->EndFlag || step->Done || step->LatKind < TrfLat_Auto || step->LatKind > TrfLat_FollowTraj) {
        w = 0.0;
        return 0;
    }
    const double dt = stepTime(m);
    const double invDt = dt > 0 ? 1.0 / dt : 0.0;
    switch (step->LatKind) {
    case TrfLat_Auto:
        if (AutoDrv_Calc_Lat(pub, priv) < 0) return -1;
        w = priv->AutoDrv != nullptr ? priv->AutoDrv->LatVel : 0.0;
        break;
    case TrfLat_yAbsUser: {
        double y = pub->tRoad;
        if (User_TrfObjLatPosFunc != nullptr) y = User_TrfObjLatPosFunc(dt, pub->TrfId, step, mode);
        else pub->tRoad = m.LatStep.UserValue; // the position update adds w dt again
        // The velocity is the change between two user positions, so an error between the commanded
        // and the actual tRoad is not corrected here.
        w = (y - m.LatStep.UserValue) * invDt;
        m.LatStep.UserValue = y;
        break;
    }
    case TrfLat_yAbsIFF: {
        auto &f = step->LatIFF;
        double value = f.Value;
        const int r = iffEval(*priv, TrfIFF_tRoad, f, m.LatProgress[0], &value);
        if (r < 0) break;
        step->EndFlag = r == 1;
        f.Value = f.PT2 ? iffPT2(f.Value, value, f.PT2State, f.T1, f.T2, dt) : value;
        // In the rear axle mode the path following gets the position itself as its target, and the
        // base velocity stays 0 so that the motion is not counted twice.
        if (mode == TrfRoadEval_PathRearAxle) {
            w = 0.0;
            m.PathST.tRoad_trg_RA = f.Value;
        } else {
            w = (f.Value - f.Prev) * invDt;
            f.Prev = f.Value;
        }
        break;
    }
    case TrfLat_LaneChange:
    case TrfLat_RoutingChange:
    case TrfLat_LaneOffset:
    case TrfLat_y:
    case TrfLat_yAbs: {
        auto &L = step->Lat;
        auto &st = m.LatStep;
        if (L.RateFlag) {
            const double old = st.Value;
            w = L.Rate;
            st.Value += L.Rate * dt;
            if ((L.Rate > 0 && st.Value >= st.EndValue) || (L.Rate < 0 && st.Value <= st.EndValue)) {
                st.Value = st.EndValue;
                // The last step is shortened so that it ends exactly on the target. From 3.45 m at
                // 1 m/s with dt = 0.1 s the value would reach 3.55; with the end at 3.5 the
                // velocity becomes 0.5 m/s.
                w = (st.EndValue - old) * invDt;
                step->EndFlag = 1;
            }
        } else if (L.Shape != TrfShape_Step) {
            const tManDynShape sh = loadShape(st.ShapeKind, st.ShapeT, st.Shape);
            if (isTimeLimit(step->LimitKind)) {
                // The last argument selects the derivative, which over time is already the lateral
                // velocity. Over distance the shape's value is read instead and differentiated by
                // the step time, so the lateral motion stops when the object stands.
                w = ManUtils_dynShape_Calc(&sh, m.LatProgress[0], 1);
            } else {
                const double b = step->LimitKind == TrfLimit_sAbs ? m.LatProgress[2] : m.LatProgress[1];
                const double y = ManUtils_dynShape_Calc(&sh, b, 0);
                w = (y - st.Value) * invDt;
                st.Value = y;
            }
        }
        break;
    }
    case TrfLat_FollowPath: {
        auto &f = m.FollowPath;
        if (f.Amp < 0.0) {
            w = 0.0;
            break;
        }
        if (f.Elapsed > f.Duration) followPathLeg(*pub, *priv);
        // Starting a new leg can switch the motion off, so the amplitude is tested again before
        // the polynomial is used.
        if (f.Amp < 0.0) {
            w = 0.0;
            break;
        }
        // The legs run on while the object moves; below about 10 km/h the motion fades out.
        if (std::fabs(priv->PathVel) > 0.001) f.Elapsed += dt;
        tManPol5 pol{};
        for (int i = 0; i < 6; ++i) pol.b[i] = f.Pol5[i];
        w = Calc_Pol5Vel(&pol, f.Elapsed) * Fac4VelZero(priv->PathVel, 2.7778);
        break;
    }
    case TrfLat_Tracking:
    case TrfLat_FollowTraj: return trafficObj_CalcStepLat_Follow(pub, priv, step, mode);
    default: w = 0.0; break;
    }
    return 0;
}

// ---- superimposed sinus ----

int DynSup_CalcStart_Sinus(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step,
                           int isLong)
{
    // The sinus array holds its parameters first and from index 4 the three phases: a rise to the
    // amplitude within a quarter period, the cosine from there, and a run-out with zero slope at
    // the end. Each value is (1 - cos(w b)) amp + off, with b counted from the start of its phase.
    double *sn = isLong ? step->LongSin : step->LatSin;
    const double A = sn[TrfSin_Amp], T = sn[TrfSin_Period], om = sn[TrfSin_Omega];
    double *ph = sn + 4; // three phases of (end, angular frequency, offset, amplitude)
    auto set = [ph](int k, double end, double w, double off, double amp) {
        ph[4 * k] = end;
        ph[4 * k + 1] = w;
        ph[4 * k + 2] = off;
        ph[4 * k + 3] = amp;
    };
    sn[TrfSin_Prev] = 0.0;
    const double L = stepLength(*pub, *priv, *step);
    if (T <= 0.0 || om == 0.0 || !(L > 0.0)) {
        // A period of zero has no shape: the sinus adds nothing.
        for (int k = 0; k < 3; ++k) set(k, 0.0, 0.0, 0.0, 0.0);
        return 0;
    }
    const double B = L / T;
    const double f = B - std::trunc(B);
    set(0, T / 4, 2 * om, 0.0, A / 2);
    // Shorter than a quarter period there is no room for three phases. The first two get length
    // zero, so the evaluation falls through to the third at once, which spreads a single half wave
    // over the whole length.
    if (B < 0.25) {
        set(0, 0.0, 0.0, 0.0, 0.0);
        set(1, 0.0, 0.0, 0.0, 0.0);
        set(2, 0.0, Pi / L, 0.0, (1 - std::cos(2 * Pi * B)) * A / 2);
    } else if (f == 0.0) {
        set(1, L - T / 4, om, A, -A);
        set(2, 0.0, 2 * om, -A, A / 2);
    } else if (f == 0.5) {
        set(1, L - T / 4, om, A, -A);
        set(2, 0.0, 2 * om, A, -A / 2);
    } else if (f == 0.25) {
        set(1, L, om, A, -A);
        set(2, 0.0, 0.0, A, 0.0);
    } else {
        // k is the multiple of half a period at which the cosine has its last peak, and w the rest
        // after it. For B = 1.1, w = 0.35 and k = 0.5, so the peak is at -A. The run-out then
        // leads from there to A cos(2π 0.85), about 0.59 A.
        const double w = std::fmod(B - 0.25, 0.5);
        const double k = B - 0.25 - w;
        const double sg = k == std::trunc(k) ? 1.0 : -1.0;
        set(1, T / 4 + k * T, om, A, -A);
        set(2, 0.0, Pi / (w * T), sg * A, -sg * std::fabs((1 - std::cos(2 * Pi * w)) * A / 2));
    }
    return 0;
}

// Writes the velocity of the superimposed sinus into its own field, apart from the base velocity
// that the step itself commands. It depends on the phases and the cleared previous value from
// DynSup_CalcStart_Sinus, which has to run first.
int DynSup_Calc_Sinus(double invDt, tTrafficMotion *m, tTrafficManStep *step, int isLong)
{
    double *sn = isLong ? step->LongSin : step->LatSin;
    const double *prog = isLong ? m->LongProgress : m->LatProgress;
    double &vSup = isLong ? m->LongVelSup : m->LatVelSup;
    const double *ph = sn + 4;
    double b = 0.0;
    if (isTimeLimit(step->LimitKind)) b = prog[0];
    else if (step->LimitKind == TrfLimit_s) b = prog[1];
    else if (step->LimitKind == TrfLimit_sAbs) b = prog[2];
    int k = 0;
    // The stored phase ends count from the start of the step, while each phase needs its own time
    // from zero. So b is reduced first by the end of the first phase and then by the length of the
    // second. Phases of zero length are passed over at once.
    if (b >= ph[0]) {
        k = 1;
        b -= ph[0];
        if (b >= ph[4] - ph[0]) {
            b -= ph[4] - ph[0];
            k = 2;
        }
    }
    const double om = ph[4 * k + 1], off = ph[4 * k + 2], amp = ph[4 * k + 3];
    const double y = (1 - std::cos(om * b)) * amp + off;
    if (isTimeLimit(step->LimitKind)) {
        // Over time, the derivative of the shape is the velocity. Over distance, the change of the
        // value since the last step is divided by the step time, which also accounts for the
        // object's speed.
        vSup = std::sin(om * b) * amp * om;
    } else {
        vSup = (y - sn[TrfSin_Prev]) * invDt;
        sn[TrfSin_Prev] = y;
    }
    return 0;
}

// ---- path following set-up and teleport ----

int InitPathST(tTrafficMotion *m, int yawTarget, int mode)
{
    const int kind = mode == TrfRoadEval_PathCoM                                          ? 0
                     : (mode == TrfRoadEval_FolTraj || mode == TrfRoadEval_FolTrajGlobal) ? 2
                     : mode == TrfRoadEval_FolTrajSingleTrack                             ? 3
                                                                                          : 1;
    // Without a motion record just the kind for the mode is returned, so the function can also be
    // used as a plain mapping.
    if (m == nullptr) return kind;
    m->YawTrgOn = yawTarget;
    m->FirstStep = 1;
    m->sCtrl.fac_I = 0.0;
    m->PathFollowKind = kind;
    if (kind == 0 || kind == 2) {
        // Targets at the centre of mass: the road point moved along the course.
        m->RoadDir[0] = std::cos(m->CourseAng);
        m->RoadDir[1] = std::sin(m->CourseAng);
        m->RoadDir[2] = 0.0;
    } else {
        for (int i = 0; i < 3; ++i) m->RoadDir[i] = m->Heading[i];
    }
    return kind;
}

// Entry for a teleport given either by a step or by a direct request; the request wins when both
// are passed. A request has a position, a yaw and a routing without path list, while a step may
// name a relative target. The result is that of teleport, and the request is marked Done only on
// success.
int longDyn_CalcStart_Teleport(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step,
                               tTrafficTeleport *req, int mode, int reset)
{
    if (pub == nullptr || priv == nullptr || priv->Motion == nullptr) return -1;
    TeleportReq q{};
    if (req == nullptr) {
        if (step == nullptr) return -1;
        teleportOfStep(*pub, *priv, *step, q);
    } else {
        // A global pose with the request's routing and speed.
        q.Desc.Kind = PosKind_Global;
        for (int i = 0; i < 3; ++i) q.Desc.Pos[i] = req->Pos[i];
        q.Orient = tOrientationDesc{2, 1, 0.0, 0.0, req->Yaw};
        q.RoutingKind = req->RoutingKind;
        q.PathMode = req->PathMode;
        q.RouteObjId = req->RouteObjId;
        q.RouteId = Env.Road != nullptr && q.RouteObjId >= 0
                        ? RoadRouteObjIdGetRouteId(Env.Road, q.RouteObjId)
                        : -1;
        q.StartVel = req->StartVel;
    }
    const int rv = teleport(*pub, *priv, q, mode, reset);
    if (rv == 0 && req != nullptr) req->Done = 1;
    return rv;
}
