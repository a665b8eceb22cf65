// Longitudinal control of the autonomous driver: the vehicle's acceleration limits from power,
// friction and resistance, the curve speed from the electronic horizon with its distance filter
// and PI control, and the friction circle and second-order lag on the target. AutoDrv_Calc_Long
// gathers what the object, the road and the traffic show into one input record; the step that
// computes from it reads no global. Simulation thread; nothing here allocates.
#include "traffic/AutoDrv.h"

#include "core/num/ObjectId.h"
#include "core/num/Vec3.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "driver/maneuver/Lights.h"
#include "vehicle/records/DriverRecords.h"
#include "road/core/Road.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadPath.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadPathMarker.h"
#include "traffic/AutoDrvMerge.h"
#include "traffic/EHorizon.h"
#include "traffic/TrafficMan.h"
#include "traffic/TrafficSmartGen_Internal.h"
#include "traffic/Traffic_AutoJunction.h"
#include "traffic/TrfLight.h"

#include <algorithm>
#include <cmath>

void LongVhclDyn_CalcAxLim(tAutoDrvLVD *lvd, double v, double slope, double fric, double *axMax,
                           double *axMin, double *axDrag)
{
    const double G = lvd->Weight;
    const double m1 = lvd->InvMass;
    const double sinS = std::sin(slope), cosS = std::cos(slope);
    const double resist = lvd->c0 + lvd->c1 * v + lvd->c2 * v * v;
    const double drive = std::fmin(lvd->Pmax / std::fmax(std::fabs(v), 0.1), lvd->FricUse * G * cosS * fric);
    *axDrag = -(sinS * G + resist) * m1;
    *axMax = (drive - sinS * G - lvd->cP * v * v) * m1;
    *axMin = (-G * cosS * fric - sinS * G - resist) * m1;
}

namespace {

// The curve target of Curve_CalcVelTgt for an object at speed v [m/s] and lateral position
// tRoad [m], its front frontDist ahead of the preview's origin, of class objClass with the
// smallest turning radius rMin [m] (0 unknown).
double curveTarget(tAutoDrv *ad, const tEHorizonIO *io, double v, double tRoad, double frontDist,
                   int objClass, double rMin, double fric, double dt, double *curv0)
{
    tAutoDrvCPV &c = ad->CPV;
    c.AccMax = ad->AccMax;
    *curv0 = 0;
    const int n = io->nPnt;
    if (v < 0.001 || n <= 0) return -1;

    const double aLat = std::fmin(ad->AccLatMax, 0.995 * AutoDrv_g * fric);
    const double vDes = ad->DesrSpd;
    *curv0 = io->Pnt[0]->Curv;

    const double kappaMin = vDes > 0 ? 0.8 * aLat / (vDes * vDes) : HUGE_VAL;
    const double b = c.DecMax09;
    const double a0 = objClass > TrfClass_Car ? 0.1 : 1.0;
    double v2 = 120.0 * 120.0;
    for (int i = 0; i < n; i++) {
        const double d = io->Pnt[i]->ds - frontDist;
        // Curvature smoothed over the neighbours (from the raw values); the ends keep theirs.
        double k = io->Pnt[i]->Curv;
        if (n >= 3 && i >= 1 && i <= n - 2)
            k = 0.25 * io->Pnt[i - 1]->Curv + 0.5 * k + 0.25 * io->Pnt[i + 1]->Curv;
        if (d < 1 || std::fabs(k) < kappaMin) continue;
        const double R = std::fabs(1 / k - tRoad);
        double a = aLat;
        // Near the smallest turning radius only a crawl is possible.
        if (rMin >= 1e-6 && R < rMin + 5) a = R <= rMin ? a0 : a0 + (R - rMin) * (aLat - a0) / 5;
        const double f = R < 10 ? 1 : R > 100 ? 0 : (100 - R) / 90;
        const double dd = std::fmax(0.0, d - std::fabs(2 / b) * v * f);
        v2 = std::fmin(v2, 2 * std::fabs(b) * dd + a * R);
    }
    double vT = std::sqrt(v2);
    // The target rises no faster than 1.5 times the driver's acceleration over the time base.
    if (vT < ad->DesrSpd && dt > 0) vT = std::fmin(vT, c.vTrgRaw + 1.5 * c.AccMax * dt);
    return std::clamp(vT, c.vMin, 120.0);
}

} // namespace

double Curve_CalcVelTgt(const tTrafficObj *pub, const tTrafficObjPriv *priv, tAutoDrv *ad,
                        const tEHorizonIO *io, double fric, double dt, double *curv0)
{
    // The horizon measures from the sRoad point (centre of mass).
    const double rMin = priv->Motion != nullptr ? priv->Motion->Model.RTurnMin : 0;
    return curveTarget(ad, io, pub->LongVel, pub->tRoad, priv->CoM2Front, priv->ObjectClass, rMin,
                       fric, dt, curv0);
}

double autoDrv_CurveCtrl(tAutoDrv *ad, double raw, double distance, double v, double dt)
{
    tAutoDrvCPV &c = ad->CPV;
    double U = AutoDrv_NoLimit;
    if (raw > 0) {
        c.vTrgRaw = raw;
        const double ds = distance - c.DistLast;
        c.vTrgFilt += (raw - c.vTrgFilt) * ds / (c.sBuildUp + ds);
        c.vTrg = c.vTrgFilt;
        const double dv = c.vTrgFilt - v;
        const double D = c.DecMax, A = c.AccMax;
        double a;
        if (std::fabs(dv) >= 1.388) {
            c.Integ = 0;
            a = c.PCtrlSpd * dv;
        } else {
            c.Integ += dv;
            a = c.ICtrlSpd * c.Integ * dt + c.PCtrlSpd * dv;
            if (a > A || a < D) c.Integ -= dv; // no wind-up against the limits
        }
        a = a < D ? D : std::fmin(a, A);
        c.AxTgt = a;
        U = std::fmin(a, AutoDrv_NoLimit);
    } else {
        c.vTrgFilt = c.vTrgRaw = 120;
        c.AxTgt = 0;
        c.Integ = 0;
    }
    c.DistLast = distance;
    return U;
}

double autoDrv_LimitAndLag(tAutoDrv *ad, double target, double v, double slope, double fric,
                           double ay, double dt)
{
    tAutoDrvLVD &l = ad->LVD;
    LongVhclDyn_CalcAxLim(&l, v, slope, fric, &l.AxMax, &l.AxMin, &l.AxDrag);
    // What the tyres leave for the longitudinal direction beside the lateral acceleration.
    const double gMu = AutoDrv_g * fric;
    const double a = std::clamp(ay, -gMu, gMu);
    l.AxMax = std::fmin(l.AxMax, std::sqrt(gMu * gMu - a * a));
    const double u = std::clamp(target, l.AxMin, std::fmax(l.AxMin, l.AxMax));
    const double x = l.AxFilt;
    const double T1 = l.PT2_t1, T2 = l.PT2_t2;
    l.AxFilt = x + dt * l.AxFiltDot;
    l.AxFiltDot += dt / (T1 * T2 + dt) * (u - x - (T1 + T2) * l.AxFiltDot);
    return l.AxFilt;
}

double autoDrv_Slope(const tTrafficObjPriv *priv)
{
    return priv->SlopeAng;
}

double autoDrv_Fric(const tTrafficObjPriv *priv)
{
    const tTrafficMotion *m = priv->Motion;
    return m != nullptr && m->RoadFric > 0 ? m->RoadFric : 1.0; // no road seen yet: a dry road
}

namespace {

constexpr int TrafficObjIdBase = ObjId_TrafficBase; // object ids of traffic objects start here

// The object's front ahead of its sRoad point (its centre of mass), where the horizon and the
// objects by lane measure from.
double frontDist(const tTrafficObjPriv *priv)
{
    return priv->CoM2Front;
}

// The speed limit by object class on the object's link (or junction), when one applies.
void classLimitIn(const tTrafficObj *pub, const tTrafficObjPriv *priv, const tAutoDrv *ad,
                  tAutoDrvLongIn *in)
{
    in->ClassLimitOn = ad->VelLim4ObjClass && priv->ObjectClass > TrfClass_Car &&
                       ad->Country != AutoDrvCountry_None && ad->Country != AutoDrvCountry_JPN &&
                       Env.Road != nullptr;
    if (!in->ClassLimitOn) return;
    const int id = pub->onJunction ? pub->JuncObjId : pub->LinkObjId;
    const int type = id >= 0 ? RoadGetSpeedType(Env.Road, id) : -1;
    in->ClassLimit = autoDrv_ClassSpeedLimit(ad->Country, type, priv->ObjectClass, ad->TotalMass,
                                             pub->Towed != nullptr);
}

// Whether the object's active longitudinal step is an autonomous one.
bool drivesAutonomously(const tTrafficObjPriv *p)
{
    const tTrafficMotion *m = p != nullptr ? p->Motion : nullptr;
    if (m == nullptr || m->LongManIdx < 0 || m->LongManIdx >= m->nMan) return false;
    const tTrafficMan &man = m->Man[m->LongManIdx];
    return m->LongStepIdx >= 0 && m->LongStepIdx < man.nLongSteps &&
           man.LongSteps[m->LongStepIdx].LongKind == TrfLong_Auto;
}

} // namespace

int React2Collision(const tTrafficObj *pub, const tAutoDrv *ad, const tBound *own, double *limit)
{
    const int id = ad->CollisionWithObjId;
    const tTrafficObj *o = id >= TrafficObjIdBase ? Traffic_GetByObjId(id) : nullptr;
    return autoDrv_CollisionReaction(pub, o, o != nullptr ? p_Traffic_GetByObjId_p(id) : nullptr,
                                     ad, own, limit);
}

int autoDrv_CollisionReaction(const tTrafficObj *pub, const tTrafficObj *o,
                              const tTrafficObjPriv *op, const tAutoDrv *ad, const tBound *own,
                              double *limit)
{
    if (o != nullptr) {
        // Heading of each from its rotation matrix's first column.
        const double cosAng = o->RotMat[0] * pub->RotMat[0] + o->RotMat[3] * pub->RotMat[3] +
                              o->RotMat[6] * pub->RotMat[6];
        if (cosAng < 0.7) return AutoDrvReact_Evaluate;
        if (drivesAutonomously(op)) {
            const tBound *ob = op != nullptr ? op->Bound : nullptr;
            bool ahead = false;
            if (ob != nullptr && own != nullptr) {
                double dot = 0;
                for (int k = 0; k < 3; k++) dot += (ob->RefPos[k] - own->RefPos[k]) * pub->RotMat[3 * k];
                ahead = dot > 0;
            }
            // Two autonomous objects in each other: the long one, or the one in front, goes on.
            if (pub->Length > 6 || (o->Length <= 6 && !ahead)) return AutoDrvReact_Ignore;
            *limit = ad->DecComf;
            return AutoDrvReact_Brake;
        }
        if (std::fabs(o->LongVel) < 1) return AutoDrvReact_Ignore;
    }
    *limit = ad->DecComf;
    return AutoDrvReact_Brake;
}

namespace {

// The objects ahead from the objects-by-lane evaluation.
void objectsAhead(tTrafficObj *pub, tTrafficObjPriv *priv, tAutoDrv *ad, double *w)
{
    ad->dDist = -1;
    ad->nObj = 0;
    ad->TrgObjId = -1;
    *w = AutoDrv_NoLimit;
    tAutoDrvAhead a{};
    // Before a heeded light: the standstill gap this driver keeps behind the one ahead; an object
    // ahead without a follow model of its own (the ego, a maneuver-driven object) is taken to
    // keep the same.
    const bool light = ad->dDist2TL > 0;
    const double s0 =
        light ? std::fmax(0.0, traffic_Follow_Calc_dDist(pub, &ad->Follow, 1, 0, 0)) : 0;
    // An overlap ahead where others merge into the own path: those that have reached it count.
    int olItem = -1;
    const tTrafficPathOLElm *ol = nullptr;
    if (ad->ModeMask != 0 && priv->Routing.nDynPath > 0 && std::fabs(pub->tRoad) <= 2 && ad->CollisionWithObjId < 0)
        ol = autoDrvMerge_NextOwnOL(pub, priv, ad->range, &olItem);
    if (traffic_ObjByLane_Eval(pub, priv, ad, ol) >= 0) {
        int ids[3 * 10];
        const int n = traffic_ObjByLane_GetAllObjAhead(ad, ids, 30);
        for (int k = 0; k < n; k++) {
            // Every object on the road counts, whether it holds a visible slot or not: the slots
            // are what the user and the sensors see, not what is in the driver's way.
            const tTrafficObj *o = p_Traffic_GetVehicleByObjId(ids[k]);
            if (o == nullptr) continue;
            const tTrafficObjPriv *op = ids[k] >= TrafficObjIdBase ? p_Traffic_GetByObjId_p(ids[k]) : nullptr;
            const bool waiting = op != nullptr && op->WaitingSrcObj;
            // An object this one overlaps: brake out of it, or ignore it.
            auto react = [&]() -> int {
                if (waiting || ids[k] != ad->CollisionWithObjId) return AutoDrvReact_Evaluate;
                return React2Collision(pub, ad, priv->Bound, w);
            };
            int r = react();
            if (r == AutoDrvReact_Brake) break;
            if (r == AutoDrvReact_Ignore) continue;
            if (priv->Bound != nullptr) {
                const tBound *b = Bound_GetHandleByObjId(ids[k]);
                if (b != nullptr && TrafficObj_DetectIfCollision(priv->Bound, b)) {
                    ad->CollisionWithObjId = ids[k];
                    tTrafficObjPriv *other = ids[k] >= TrafficObjIdBase ? p_Traffic_GetByObjId_p(ids[k]) : nullptr;
                    if (other != nullptr && other->AutoDrv != nullptr) other->AutoDrv->CollisionWithObjId = pub->ObjId;
                }
            }
            tAutoDrvOLReach reach{-1, -1, -1};
            if (ol != nullptr) autoDrvMerge_HandOver(ids[k], ol, olItem, &reach);
            const double d = traffic_ObjByLane_GetDist2Obj(pub, ad, ids[k], o->v_0, &reach);
            r = react();
            if (r == AutoDrvReact_Brake) break;
            if (r == AutoDrvReact_Ignore) continue;
            const double s0Obj = light ? traffic_Follow_Calc_dDist_ByObjId(ids[k], 1, 0, 0) : 0;
            autoDrv_AheadAdd(ad, &a, ids[k], d, o->Length, s0Obj >= 0 ? s0Obj : s0);
        }
    }
    autoDrv_AheadFinish(ad, &a, s0);
    for (int k = 0; k < ad->nObj; k++) {
        const tTrafficObj *o = p_Traffic_GetVehicleByObjId(ad->Obj[k].ObjId);
        ad->Obj[k].Vel = o != nullptr ? o->LongVel : 0;
        ad->Obj[k].Acc = o != nullptr ? o->LongAcc : 0;
    }
}

// The drive stops ahead (not those of traffic lights): in->nStop -1 when none can be looked up.
void stopsIn(const tTrafficObj *pub, const tTrafficObjPriv *priv, const tAutoDrv *ad,
             tAutoDrvLongIn *in)
{
    constexpr int TrfLightStopKind = 2; // the road's stop kind of traffic lights: the lights' own
    const int mask = static_cast<int>(~(1u << TrfLightStopKind));
    tRoadDrvStopInfo out[3];
    int n = 0;
    int ids[TrfDynPath_nMax + 1];
    if (Env.Road == nullptr) {
        n = -1;
    } else if (priv->Routing.Kind == TrfRouting_DynPath) {
        const int np = std::min(priv->Routing.nDynPath, static_cast<int>(TrfDynPath_nMax));
        for (int k = 0; k < np; k++) ids[k] = priv->Routing.DynPathObjId[k];
        ids[np] = -1;
        const tRoadPathStopQuery q{ids, mask, pub->sRoad, ad->range + frontDist(priv)};
        n = np > 0 ? RoadPathGetDrvStops(Env.Road, &q, out) : -1;
    } else {
        ids[0] = priv->Routing.RouteObjId;
        const tRoadPathStopQuery q{ids, mask, pub->sRoad, ad->range + frontDist(priv)};
        n = ids[0] >= 0 ? RoadRouteGetDrvStops(Env.Road, &q, out) : -1;
    }
    in->nStop = n < 0 ? -1 : std::min(n, 3);
    for (int k = 0; k < in->nStop; k++) {
        tRoadMarkerInfo info{};
        const bool ok = RoadGetMarkerByMarkerObjId(Env.Road, out[k].markerObjId, &info) == 0 &&
                        info.params != nullptr;
        in->Stop[k] = {out[k].markerObjId, out[k].dist,
                       ok ? static_cast<const tRoadMarkerStopParams *>(info.params)->value : 0.0};
    }
}

// The stop to heed among the stops ahead.
void stopMarkers(tAutoDrv *ad, const tAutoDrvLongIn *in)
{
    if (in->nStop < 0) {
        ad->SM.Id = ad->SM.LastId = -1;
        ad->SM.dDist = ad->SM.sLast = -1;
        return;
    }
    const tAutoDrvStopIn sin{in->FrontDist,           in->v,   ad->StandstillVel, ad->DistPreview,
                             ad->ConsiderStopInRange, in->Time};
    autoDrv_StopMarkerStep(&ad->SM, in->Stop, in->nStop, &sin);
}

// Speed targets from the signs of the horizon and the class limit.
void speedTargets(tAutoDrv *ad, const tEHorizonIO &io, const tAutoDrvLongIn *in)
{
    ad->nSpeedTrg = 0;
    ad->VelSign_vTrg = -1;
    if (ad->ConsiderRoadElm & AutoDrvElm_SpeedSign) {
        int first = 0;
        if (io.nSpeedLim >= 2 && io.SpeedLim[1].ds - in->FrontDist < 0) first = 1;
        for (int k = first; k < io.nSpeedLim && ad->nSpeedTrg < 3; k++) {
            ad->SpeedTrg[ad->nSpeedTrg].Vel = io.SpeedLim[k].Speed;
            ad->SpeedTrg[ad->nSpeedTrg].Dist = io.SpeedLim[k].ds - in->FrontDist;
            ad->nSpeedTrg++;
        }
        if (ad->nSpeedTrg > 0 && ad->SpeedTrg[0].Vel > 0) ad->VelSign_vTrg = ad->SpeedTrg[0].Vel;
    }
    if (in->ClassLimitOn) autoDrv_MergeClassLimit(ad, in->ClassLimit);
}

// What the follow model gets from the driver this step.
void followHandOver(tAutoDrv *ad)
{
    tTrfFollowDrv &f = ad->Follow.Drv;
    f.DesrSpd = ad->DesrSpd;
    f.AxMax = ad->LVD.AxMax;
    f.AxDrag = ad->LVD.AxDrag;
    f.nObj = ad->nObj;
    for (int k = 0; k < ad->nObj; k++)
        f.Obj[k] = tTrfFollowObj{ad->Obj[k].ObjId, ad->Obj[k].Vel, ad->Obj[k].Acc, ad->Obj[k].Dist};
    f.nSpeedTrg = ad->nSpeedTrg;
    for (int k = 0; k < ad->nSpeedTrg; k++) f.SpeedTrg[k] = tTrfFollowSpeedTrg{ad->SpeedTrg[k].Vel, ad->SpeedTrg[k].Dist};
    f.TrfLightId = ad->TrfLightId;
    f.dDist2TL = ad->dDist2TL;
    f.StopMarkerId = ad->SM.Id;
    f.dDist2SM = ad->SM.dDist;
    f.JuncStopId = ad->JuncStopId;
    f.dDist2SL = ad->JuncDist2SL;
    f.JuncLeadActive = ad->JuncLeadActive;
    f.JuncLeadVel = ad->JuncLeadVel;
    f.JuncLeadDist = ad->JuncLeadDist;
}

} // namespace

bool autoDrv_LongComputes(const tAutoDrv *ad, double dt)
{
    return ad->UpdPeriod <= 0 || !(ad->UpdElapsed + dt < ad->UpdPeriod - 1e-6);
}

double autoDrv_LongRange(const tAutoDrv *ad, double v, double followDist, int trgExists)
{
    // Look ahead as far as braking to standstill and the follow distance need.
    const double vv = std::fabs(v);
    double need = std::fmax(v * v / (2 * std::fabs(ad->DecMax)) + 2 * vv,
                            v * v / (2 * 0.9 * std::fabs(ad->CPV.DecMax)) + 2 * vv);
    need = std::fmax(need, followDist);
    if (trgExists) need = std::fmax(need, ad->dDist + 5);
    return std::clamp(need, ad->DistPreviewMin, std::fmax(ad->DistPreviewMin, ad->DistPreview));
}

int autoDrv_LongStep(tAutoDrv *ad, const tAutoDrvLongIn *in, tAutoDrvLongOut *out, double dt)
{
    const double v = in->v;

    // Between two computations of a driver with an update rate the target ramps linearly.
    double target;
    bool compute = true;
    double dtModel = dt;
    if (ad->UpdPeriod > 0) {
        ad->UpdElapsed += dt;
        if (ad->UpdElapsed < ad->UpdPeriod - 1e-6) {
            compute = false;
        } else {
            dtModel = ad->UpdElapsed;
            ad->UpdElapsed = 0;
        }
    }
    if (!compute) {
        target = ad->AxStart + ad->AxSlope * ad->UpdElapsed;
    } else {
        if (!in->HorizonOk || in->Horizon == nullptr) {
            ad->AxTgt = out->AxTgt = 0;
            out->BrakeLight = 0;
            return -1;
        }
        double curv0 = 0;
        const double raw = curveTarget(ad, in->Horizon, v, in->tRoad, in->FrontDist, in->ObjClass,
                                       in->RTurnMin, in->Fric, dtModel, &curv0);
        ad->CPV.Curv0 = curv0;
        const double U = autoDrv_CurveCtrl(ad, raw, in->Distance, v, dtModel);
        if (ad->ConsiderRoadElm & AutoDrvElm_StopMarker) stopMarkers(ad, in);
        speedTargets(ad, *in->Horizon, in);
        followHandOver(ad);
        const double limit = std::fmin(std::fmin(U, in->ObjLimit), in->MergeLimit);
        const double a =
            traffic_Follow_Calc_AxFor(&ad->Follow, v, in->Acc, in->Waiting, dtModel, limit);
        if (ad->UpdPeriod > 0) {
            // The new value is reached at the end of the next period.
            target = ad->AxLast;
            ad->AxStart = ad->AxLast;
            ad->AxSlope = (a - ad->AxLast) / ad->UpdPeriod;
            ad->AxLast = a;
        } else {
            target = a;
            ad->AxLast = a;
        }
    }

    ad->AxTgt = autoDrv_LimitAndLag(ad, target, v, in->Slope, in->Fric, in->ay, dt);
    out->AxTgt = ad->AxTgt;
    out->BrakeLight = ad->AxTgt < ad->LVD.AxDrag || (ad->AxTgt < 0 && v < 1.3888888888888888);
    return 0;
}

namespace {

// What the step reads of the object itself.
tAutoDrvLongIn objectIn(const tTrafficObj *pub, const tTrafficObjPriv *priv)
{
    const tTrafficMotion *m = priv->Motion;
    tAutoDrvLongIn in{};
    in.v = pub->LongVel;
    in.Acc = pub->LongAcc;
    in.Distance = pub->Distance;
    in.tRoad = pub->tRoad;
    in.Slope = autoDrv_Slope(priv);
    in.Fric = autoDrv_Fric(priv);
    in.ay = m != nullptr ? m->ay : 0;
    in.FrontDist = frontDist(priv);
    in.ObjClass = priv->ObjectClass;
    in.RTurnMin = m != nullptr ? m->Model.RTurnMin : 0;
    in.Waiting = IsWaitingSrcObj(priv);
    in.Time = SimCore.Time;
    in.ObjLimit = in.MergeLimit = AutoDrv_NoLimit;
    return in;
}

// What the step reads of the world ahead: the horizon over the look-ahead, the light to heed,
// the drive stops, the class speed limit, the objects ahead (the follow targets and the limit
// of a collision), the turn indicator and merging. The horizon failing ends the look there.
void worldIn(tTrafficObj *pub, tTrafficObjPriv *priv, tAutoDrv *ad, tAutoDrvLongIn *in)
{
    const double v = in->v;
    const int trgExists =
        ad->TrgObjId >= TrafficObjIdBase && p_Traffic_GetVehicleByObjId(ad->TrgObjId) != nullptr;
    ad->range =
        autoDrv_LongRange(ad, v, traffic_Follow_Calc_dDist(pub, &ad->Follow, 1, v, v), trgExists);
    // Waiting at its source it looks as far as its departure distance, or 10 m beyond the object
    // it found last.
    if (in->Waiting) {
        const double w = trafficObj_SrcObjDepartDist(pub);
        const double seen = ad->nObj > 0 && ad->Obj[0].Dist >= 0 ? ad->Obj[0].Dist + 10 : -1;
        if (seen > 0 || w > 0) ad->range = seen > 0 ? seen : w;
    }

    tEHorizonIO &io = ad->EHio;
    autoDrv_HorizonIn(pub, priv, ad);
    in->Horizon = &io;
    in->HorizonOk = EHorizon_Eval(ad->EH, &io) >= 0;
    if (!in->HorizonOk) return;
    ad->EH_nRoadEval = ad->EH->nRoadEval;
    ad->EH_nP = io.nPnt;

    ad->dDist2TL = -1;
    ad->TrfLightId = -1;
    if ((ad->ConsiderRoadElm & AutoDrvElm_TrfLight) && io.nTrfLight > 0) {
        const int idx = io.TrfLight[0].Idx;
        const int state =
            idx >= 0 && idx < TrfLight.nObj ? static_cast<int>(TrfLight.Obj[idx].State) : 0;
        autoDrv_TrfLightEval(ad, idx, state, io.TrfLight[0].ds - frontDist(priv), v);
    }
    if (ad->ConsiderRoadElm & AutoDrvElm_StopMarker) stopsIn(pub, priv, ad, in);
    traffic_Junction_Calc(pub, priv, ad); // a failed road query leaves no junction result
    classLimitIn(pub, priv, ad, in);
    objectsAhead(pub, priv, ad, &in->ObjLimit);
    autoDrv_TurnIndicator(pub, priv, ad);
    in->MergeLimit = PathOverlap_CalcAx(pub, priv, ad); // may set the follow target
}

} // namespace

int AutoDrv_Calc_Long(tTrafficObj *pub, tTrafficObjPriv *priv)
{
    tAutoDrv *ad = priv->AutoDrv;
    if (ad == nullptr) return -1;
    const tTrafficMotion *m = priv->Motion;
    const double dt = m != nullptr && m->StepTime > 0 ? m->StepTime : SimCore.DeltaT;
    tAutoDrvLongIn in = objectIn(pub, priv);
    if (autoDrv_LongComputes(ad, dt)) {
        worldIn(pub, priv, ad, &in);
        // A waiting source object departs once the road ahead is clear by its departure distance.
        if (in.Waiting) {
            int lead = -1;
            for (int k = 0; k < ad->nObj; k++)
                if (ad->Obj[k].Dist >= 0 && (lead < 0 || ad->Obj[k].Dist < ad->Obj[lead].Dist)) lead = k;
            in.Waiting = !trafficObj_SrcObjDepart(pub, priv, lead >= 0 ? ad->Obj[lead].Dist : -1,
                                                  lead >= 0 ? ad->Obj[lead].Vel : 0, in.Time, dt);
            if (!in.Waiting) in.v = pub->LongVel;
        }
    }
    tAutoDrvLongOut out{};
    const int rc = autoDrv_LongStep(ad, &in, &out, dt);
    if (rc == 0 && priv->Lights != nullptr)
        Lights_Set_LightElem_Brake(priv->Lights, out.BrakeLight);
    return rc;
}

// ---- turn indicator ----

void autoDrv_TurnIndicator(const tTrafficObj *pub, tTrafficObjPriv *priv, tAutoDrv *ad)
{
    tTrafficMotion *m = priv->Motion;
    if (priv->Lights == nullptr || m == nullptr) return;
    int &req = m->JuncIndicator;
    const double v = pub->LongVel;
    if (req == 0 && !pub->onJunction && pub->s2nextJunc < std::fmax(20.0, 0.7 * num::Ms2Kmh * v) &&
        Env.Road != nullptr) {
        const int n = std::min(priv->Routing.nDynPath, static_cast<int>(TrfDynPath_nMax));
        for (int k = 0; k < n; k++) {
            const tRoadPath *p = RoadGetRoadPathByObjId(Env.Road, priv->Routing.DynPathObjId[k]);
            if (p == nullptr || p->kind == 1005) break; // a connector ends the look
            if (RoadGetObjectType(Env.Road, p->rootObjId) != ROAD_OT_JUNCTION) continue;
            const double *d0 = p->dirStart, *d1 = p->dirEnd;
            if (d0[0] * d1[0] + d0[1] * d1[1] < 0.71) req = d0[0] * d1[1] - d0[1] * d1[0] > 0 ? 1 : -1;
            break;
        }
    }
    if (req == 1 || req == -1) {
        if (pub->onJunction) {
            ad->JuncReached = 1;
        } else if (ad->JuncReached && (pub->s2lastJunc > 5 || pub->s2nextJunc < 5)) {
            ad->JuncReached = 0; // rear distance 0: the reference point is the rear end
            req = 0;
        }
    } else {
        req = 0;
    }
}
