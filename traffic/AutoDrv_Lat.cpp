// Lateral control of the autonomous driver: the state machine that carries out the lane-change
// model's requests as quintic lateral movements (within the routing, or onto the target lane's
// own path and back to the route), and the routing kept from before a change. Simulation
// thread; the routing record and its handles are made at test-run start, the step allocates
// nothing.
#include "traffic/AutoDrv.h"

#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils_DynPath.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "road/core/Road.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadPath.h"
#include "traffic/TrafficMan.h"
#include "traffic/TrafficRoadPos.h"
#include "traffic/TrafficSteps.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

static_assert(sizeof(tAutoDrvLatPath::PathObjId) / sizeof(int) == TrfDynPath_nMax,
              "a routing before a change holds a whole path list");

namespace {

constexpr double kPreviewRaised = -99999.0; // the route utilities raise it to 200 m
constexpr int kLanePath = 1003;   // road object type of a lane's path

tAutoDrvLatPath pathOf(const tTrafficObjPriv *p)
{
    tAutoDrvLatPath r{};
    r.Kind = p->Routing.Kind;
    r.PathMode = p->RoutingRE.DynPathMode;
    r.RouteObjId = p->Routing.RouteObjId;
    r.nPath = std::clamp(p->Routing.nDynPath, 0, static_cast<int>(TrfDynPath_nMax));
    for (int k = 0; k < r.nPath; k++) r.PathObjId[k] = p->Routing.DynPathObjId[k];
    return r;
}

bool samePath(const tAutoDrvLatPath &a, const tAutoDrvLatPath &b)
{
    if (a.Kind != b.Kind || a.RouteObjId != b.RouteObjId || a.nPath != b.nPath) return false;
    return std::equal(a.PathObjId, a.PathObjId + a.nPath, b.PathObjId);
}

// Back onto a routing, as a routing change of the maneuvers does: 0, else the change was refused.
int pathChange(tTrafficObj *pub, tTrafficObjPriv *priv, const tAutoDrvLatPath &to)
{
    if (samePath(pathOf(priv), to)) return 0; // nothing to change
    tTrafficManStep step{};
    auto &L = step.Lat;
    L.RoutingKind = to.Kind;
    L.PathMode = to.PathMode;
    L.RouteObjId = L.RouteId = to.RouteObjId;
    L.nPath = to.nPath;
    std::copy(to.PathObjId, to.PathObjId + to.nPath, L.PathObjId);
    return LatDyn_PathChange(pub, priv, &step, 0, 0, 0);
}

// The lateral target of the lane target (1 left, -1 right, 0 the own lane); newPath moves the
// object onto that lane's path. 0 with *y; else the lane was not found or refused.
int laneTarget(tTrafficObj *pub, tTrafficObjPriv *priv, int target, int newPath, double *y)
{
    tTrafficManStep step{};
    auto &L = step.Lat;
    L.Relative = 1;
    L.Side = target < 0 ? 1 : 0;
    L.nLanes = std::abs(target);
    L.NewPath = newPath;
    L.LaneOffset = 0;
    return LatDyn_LaneChange_Get_y(pub, priv, &step, 0, y);
}

bool validLanePath(const tTrafficObj *pub, const tTrafficObjPriv *priv)
{
    if (Env.Road == nullptr || priv->Routing.nDynPath <= 0) return false;
    const tRoadPath *p = RoadGetRoadPathByObjId(Env.Road, priv->Routing.DynPathObjId[0]);
    return p != nullptr && p->kind == kLanePath && pub->sRoad >= 0 && pub->sRoad <= p->length;
}

void startMovement(tTrafficMotion *m, tAutoDrv *ad, double dy)
{
    if (m != nullptr) m->LaneChangeIndicator = dy >= 0 ? 1 : -1;
    ad->Change.Time = 0;
    ad->LatState = AutoDrvLat_Moving;
    Get_Pol5Vel(m != nullptr ? m->LatVelBase : 0, 0, m != nullptr ? m->LatAccBase : 0, ad->Change.T,
                dy, &ad->Change.Pol);
}

void clearIndicator(tTrafficMotion *m)
{
    if (m != nullptr) m->LaneChangeIndicator = 0;
}

// A request taken in the idle states.
bool accepted(int state, const tAutoDrvLatReq &q)
{
    if (state == AutoDrvLat_OnLane)
        return !(q.Mode != AutoDrvLatMode_Routing && (q.Target == AutoDrvLatTarget_OwnLane ||
                                                      q.Target == AutoDrvLatTarget_BackToRoute));
    if (state == AutoDrvLat_OnRoute)
        return (q.Mode == AutoDrvLatMode_Routing && q.Target != AutoDrvLatTarget_OwnLane) ||
               (q.Mode == AutoDrvLatMode_LanePath && q.Target != AutoDrvLatTarget_BackToRoute);
    return false;
}

// A change onto a lane beside is not begun on a junction nor once the front has reached one
// (an object pulling off a give-way line at a crossing): the lanes of the link end there, the
// movement would run across the crossing, away from the path that the vehicles there and their
// junction model expect it on. Going back to the own lane or the route stays allowed everywhere.
bool onJunctionAhead(const tTrafficObj *pub, const tTrafficObjPriv *priv, const tAutoDrvLatReq &q)
{
    if (q.Target == AutoDrvLatTarget_OwnLane || q.Target == AutoDrvLatTarget_BackToRoute) return false;
    return pub->onJunction || (pub->nextJuncObjId >= 0 && pub->s2nextJunc < priv->CoM2Front);
}

// State 2: where the change goes, and whether a movement is needed at all.
void startChange(tTrafficObj *pub, tTrafficObjPriv *priv, tAutoDrv *ad)
{
    tTrafficMotion *m = priv->Motion;
    double dy = 0;
    bool failed = false, done = false;
    if (ad->Change.Mode == AutoDrvLatMode_LanePath) {
        double y = 0;
        failed = laneTarget(pub, priv, ad->Change.Target, 1, &y) != 0;
        if (!failed) {
            priv->RoutingRE.DynPathMode = 2;
            priv->RoutingRE.PathIdx = 0;
            trafficObj_UpdateDynPath(pub, priv, kPreviewRaised);
            dy = y - pub->tRoad;
        }
    } else {
        if (ad->Change.SavedState != AutoDrvLat_OnRoute) {
            failed = pathChange(pub, priv, ad->PathBefore) != 0;
            done = !failed && ad->Change.Target == AutoDrvLatTarget_OwnLane;
        }
        if (!failed && !done) {
            if (ad->Change.Target == AutoDrvLatTarget_BackToRoute) {
                dy = -pub->tRoad;
            } else {
                double y = 0;
                failed = laneTarget(pub, priv, ad->Change.Target, 0, &y) != 0;
                dy = y - pub->tRoad;
            }
        }
    }
    ad->LatRetState =
        ad->Change.Mode == AutoDrvLatMode_LanePath ? AutoDrvLat_OnLane : AutoDrvLat_OnRoute;
    if (failed) {
        ad->LatState = AutoDrvLat_Failed;
        return;
    }
    const bool move =
        !done && (ad->Change.Target == AutoDrvLatTarget_BackToRoute ? std::fabs(dy) >= 1e-6
                  : ad->Change.Target == AutoDrvLatTarget_OwnLane   ? std::fabs(dy) >= 0.5
                                                                    : true);
    if (move) startMovement(m, ad, dy);
    else ad->LatState = AutoDrvLat_Done;
}

// The state machine of one computation step of length dt: the lateral velocity.
double latStep(tTrafficObj *pub, tTrafficObjPriv *priv, tAutoDrv *ad, int e, double dt)
{
    tTrafficMotion *m = priv->Motion;
    const tAutoDrvLatReq &q = ad->LatReq;
    double w = 0;
    switch (ad->LatState) {
    case AutoDrvLat_OnRoute:
    case AutoDrvLat_OnLane:
        if (e != 0 || !ad->LatReq.New) break;
        ad->LatReq.New = 0;
        if (!accepted(ad->LatState, q)) break;
        if (onJunctionAhead(pub, priv, q)) {
            // refused: the model hears of it as of a failed change and starts its count anew
            ad->Change.SavedState = ad->LatState;
            ad->LatState = AutoDrvLat_Failed;
            break;
        }
        if (ad->LatState == AutoDrvLat_OnRoute) {
            if (ad->OrigRoute != nullptr) autoDrv_CopyRouting(ad->OrigRoute, priv, 0);
            ad->PathBefore = pathOf(priv);
        }
        ad->Change = tAutoDrvLatChange{};
        ad->Change.SavedState = ad->LatState;
        ad->Change.Target = q.Target;
        ad->Change.Mode = q.Mode;
        ad->Change.T = q.Duration;
        ad->Change.RoadStart = pub->tRoad;
        ad->Change.PathStart = pathOf(priv);
        ad->LatState = AutoDrvLat_Start;
        break;
    case AutoDrvLat_Start:
        startChange(pub, priv, ad);
        break;
    case AutoDrvLat_Moving:
    case AutoDrvLat_MovingBack:
        if (ad->LatState == AutoDrvLat_Moving &&
            (e < 0 || q.Mode != ad->Change.Mode || q.Target != ad->Change.Target)) {
            // Called off: back to where the change began, in the time already spent.
            ad->LatState = AutoDrvLat_MovingBack;
            ad->LatRetState = ad->Change.SavedState;
            ad->Change.T = ad->Change.Time;
            ad->Change.Time = 0;
            pathChange(pub, priv, ad->Change.PathStart);
            Get_Pol5Vel(m != nullptr ? m->LatVelBase : 0, 0, m != nullptr ? m->LatAccBase : 0,
                        ad->Change.T, ad->Change.RoadStart - pub->tRoad, &ad->Change.Pol);
        }
        ad->Change.Time += dt;
        if (ad->Change.Time >= ad->Change.T) {
            ad->LatState = AutoDrvLat_Done;
        } else {
            w = Calc_Pol5Vel(&ad->Change.Pol, ad->Change.Time);
        }
        if (ad->LatState == AutoDrvLat_MovingBack) clearIndicator(m);
        break;
    case AutoDrvLat_Done:
        ad->LatState = ad->LatRetState;
        clearIndicator(m);
        break;
    case AutoDrvLat_Failed:
    default:
        ad->LatState = ad->Change.SavedState;
        clearIndicator(m);
        break;
    }
    return w;
}

} // namespace

// ---- the routing before a change ----

int autoDrv_NewOrigRoute(tAutoDrv *ad, int routeObjId, const char *name)
{
    if (ad->OrigRoute == nullptr) ad->OrigRoute = new (std::nothrow) tTrafficObjPriv{};
    tTrafficObjPriv *o = ad->OrigRoute;
    if (o == nullptr) return -1;
    o->Routing.RouteObjId = o->RoutingRE.RoutingObjId = -1;
    if (Env.Road != nullptr && o->RoutingRE.RoadEval == nullptr)
        o->RoutingRE.RoadEval = RoadNewRoadEval(Env.Road, 1, 0x227, name); // as the object's own
    if (o->Route2DynPath == nullptr) o->Route2DynPath = RU_Route2DynPath_Create(routeObjId, TrfDynPath_nMax);
    return (Env.Road != nullptr && o->RoutingRE.RoadEval == nullptr) || o->Route2DynPath == nullptr ? -1 : 0;
}

void autoDrv_DeleteOrigRoute(tAutoDrv *ad)
{
    if (ad == nullptr || ad->OrigRoute == nullptr) return;
    RoadDeleteRoadEval(ad->OrigRoute->RoutingRE.RoadEval);
    RU_Route2DynPath_Delete(ad->OrigRoute->Route2DynPath);
    delete ad->OrigRoute;
    ad->OrigRoute = nullptr;
}

int autoDrv_CopyRouting(tTrafficObjPriv *dst, const tTrafficObjPriv *src, int keepMode)
{
    const int mode = dst->RoutingRE.DynPathMode;
    dst->Routing = src->Routing;
    auto &d = dst->RoutingRE;
    const auto &r = src->RoutingRE;
    d.RoutingObjId = r.RoutingObjId;
    d.DynPathMode = keepMode ? mode : r.DynPathMode;
    d.ModeFlag = r.ModeFlag;
    d.PathIdx = r.PathIdx;
    std::copy(std::begin(r.DynPathLen), std::end(r.DynPathLen), d.DynPathLen);
    std::copy(std::begin(r.DynPathLenRef), std::end(r.DynPathLenRef), d.DynPathLenRef);
    d.s = r.s;
    d.t = r.t;
    d.CurCustomPath = r.CurCustomPath;
    // What the extension of a path list reads besides the routing.
    dst->PathVel = src->PathVel;
    dst->PathLatVel = src->PathLatVel;
    dst->CoM2Front = src->CoM2Front;
    dst->Fr12CoM = src->Fr12CoM;
    dst->RandomState = src->RandomState;
    if (d.RoadEval != nullptr && Env.Road != nullptr) RoadResetRoadEval(d.RoadEval, Env.Road);
    // The kept route is cut into paths as the object's own one is ("Routing.ExtendList").
    if (const tRU_Route2DynPath *own = src->Route2DynPath; own != nullptr && dst->Route2DynPath != nullptr) {
        const tTrfRoutingExtend ext{own->nJunctionMax, own->DistAfterFirstJunc, own->CornerView,
                                    own->CornerViewDistBefore, own->CornerViewDistAfter};
        RU_Route2DynPath_SetCfg_RoutingExtend(dst->Route2DynPath, &ext);
    }
    if (dst->Routing.Kind == TrfRouting_Route) {
        if (dst->Route2DynPath != nullptr) RU_Route2DynPath_ChangeRoute(dst->Route2DynPath, dst->Routing.RouteObjId);
        if (d.RoadEval != nullptr && Env.Road != nullptr &&
            trafficObj_BindRoute(d.RoadEval, Env.Road, dst->Routing.RouteObjId) != 0)
            return -1;
        return 0;
    }
    RU_Route2DynPath_DisableRoute(dst->Route2DynPath);
    return 0;
}

int RoadEvalOrigRoute(const tTrafficObj *pub, const tTrafficObjPriv *priv, tAutoDrv *ad, const double xyz[3])
{
    tTrafficObjPriv *o = ad->OrigRoute;
    if (o == nullptr) return -1;
    const tTrafficRoadEvalIn in{o->RoutingRE.s, 0, xyz[0], xyz[1], xyz[2]};
    tTrafficRoadEvalRes res{};
    if (Traffic_RoadEval(o, TrfRE_InXYZ, 0, &in, &res) != 0 || !res.onRoad) return -1;
    o->RoutingRE.s = res.s;
    o->RoutingRE.t = res.t;
    ad->OrigRoute_t = res.t;
    if (res.Path != nullptr) o->Routing.RoadPath = res.Path;
    const double look = std::fmax(ad->LatPreviewLen, ad->range);
    if (o->Routing.Kind == TrfRouting_DynPath) {
        o->PathVel = priv->PathVel;
        trafficObj_UpdateDynPath(const_cast<tTrafficObj *>(pub), o, look);
        ad->PathBefore = pathOf(o);
    } else if (o->Routing.Kind == TrfRouting_Route && o->Route2DynPath != nullptr) {
        // From the route coordinate just found: the object's own s is on the lane's path now.
        tRU_DynPathOut out{};
        if (RU_Route2DynPath_EvalForw(o->Route2DynPath, pub->LongVel, std::fmax(200.0, look), res.s, &out) == 0 &&
            out.Count > 0) {
            o->Routing.nDynPath = std::min(out.Count, static_cast<int>(TrfDynPath_nMax));
            std::copy(out.PathObjId, out.PathObjId + o->Routing.nDynPath, o->Routing.DynPathObjId);
            ad->OrigRouteLen = out.Length;
        }
    }
    return 0;
}

// ---- the lateral step ----

int traffic_LaneChange_Eval(tTrafficObj *pub, tTrafficObjPriv *priv, tAutoDrv *ad)
{
    if (ad->LC.Handle == nullptr) return 0; // without a model the driver never asks to change
    if (traffic_LaneChange_EvalModel(pub, priv, ad) < 0) return -1;
    const tTrfLaneChange &lc = ad->LC;
    tAutoDrvLatReq &q = ad->LatReq;
    const bool idle = ad->LatState == AutoDrvLat_OnRoute || ad->LatState == AutoDrvLat_OnLane;
    // What is asked while a change runs is no request for the time after it: a running change
    // is called off when the model asks for another one.
    if (!idle) q.New = 0;
    if (lc.Target == TrfLC_TrgNone) return 0; // nothing asked
    q.New = idle ? 1 : 0;
    q.Target = lc.Target;
    q.Mode = lc.Mode == TrfLC_MultiLane && lc.Target != TrfLC_TrgBackToRoute ? AutoDrvLatMode_LanePath
                                                                              : AutoDrvLatMode_Routing;
    if (lc.Duration != TrfLC_NotSet) q.Duration = lc.Duration;
    return 0;
}

int AutoDrv_Calc_Lat(tTrafficObj *pub, tTrafficObjPriv *priv)
{
    tAutoDrv *ad = priv->AutoDrv;
    if (ad == nullptr) return 0;
    tTrafficMotion *m = priv->Motion;
    const double dtObj = m != nullptr && m->StepTime > 0 ? m->StepTime : SimCore.DeltaT;
    double dt = dtObj;
    if (ad->UpdPeriod > 0) {
        ad->LatElapsed += dtObj;
        if (ad->LatElapsed < ad->UpdPeriod - 1e-6) {
            ad->LatVel = ad->LatElapsed * ad->LatVelSlope + ad->LatVelStart;
            return 0;
        }
        dt = ad->LatElapsed; // the movement runs on in the time of the period
        ad->LatElapsed = 0;
    }
    ad->LatVel = 0;
    if (priv->WaitingSrcObj) return 0;

    // On a lane's own path the routing before the change is kept evaluated beside it, at the
    // object's reference point, for the way back.
    const int mode = ad->LatState <= AutoDrvLat_OnLane ? ad->LatState : ad->LatRetState;
    if (mode == AutoDrvLat_OnLane && ad->OrigRoute != nullptr && m != nullptr) {
        double p[3];
        for (int k = 0; k < 3; k++) p[k] = m->CoM_0[k] - priv->Fr12CoM * m->Heading[k];
        if (RoadEvalOrigRoute(pub, priv, ad, p) < 0) {
            const bool retry = ad->OrigRoute->Routing.Kind == TrfRouting_DynPath && validLanePath(pub, priv);
            if (!retry || autoDrv_CopyRouting(ad->OrigRoute, priv, 1) < 0 || RoadEvalOrigRoute(pub, priv, ad, p) < 0)
                return -1;
        }
    }

    const int e = traffic_LaneChange_Eval(pub, priv, ad);
    const double w = latStep(pub, priv, ad, e, dt);
    if (ad->UpdPeriod > 0) {
        // The new value is reached at the end of the next period.
        ad->LatVel = ad->LatVelLast;
        ad->LatVelStart = ad->LatVelLast;
        ad->LatVelSlope = (w - ad->LatVelLast) / ad->UpdPeriod;
        ad->LatVelLast = w;
    } else {
        ad->LatVel = w;
    }
    return 0;
}
