// The start of a traffic object on the road: the start record of the start-position computation
// taken over into the object, the placement at the test-run start (with a start computed again
// when the object's start values moved), the adaptation to a first maneuver that starts from
// file input, and the re-entry onto the road after a teleport or free motion. Simulation
// thread; the placement runs once per object at test-run start, the re-entry per jump.
#include "traffic/TrafficRoadPos.h"

#include "core/num/MathUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "driver/startpos/PositionUtils.h"
#include "driver/startpos/StartPosition_Traffic.h"
#include "road/eval/RoadEval.h"
#include "traffic/TrafficIFF.h"
#include "road/network/RoadRoute.h"
#include "traffic/Traffic.h"
#include "traffic/TrafficMan.h"
#include "traffic/TrafficMotion.h"
#include "traffic/TrafficTrailer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double StartTol = 1e-6; // start values closer to the record need no new start [m, rad]
constexpr int TowingRecLen = 17; // values of a towing object for a trailer's start

// dst = src; the two may be the same vector (the jump hands the motion record's own axes in).
void copy3(double dst[3], const double src[3]) { std::memmove(dst, src, 3 * sizeof(double)); }

// Roll, pitch, yaw of the row-major rotation M = Rz Ry Rx.
void anglesOf(const double M[9], double r[3])
{
    const double rz = std::atan2(M[3], M[0]);
    const double cz = std::cos(rz), sz = std::sin(rz);
    const double ry = std::atan2(-M[6], M[0] * cz + M[3] * sz);
    const double cy = std::cos(ry), sy = std::sin(ry);
    r[0] = std::atan2((M[1] * cz + M[4] * sz) * sy + M[7] * cy, (M[2] * cz + M[5] * sz) * sy + M[8] * cy);
    r[1] = ry;
    r[2] = rz;
}

// The envelope in Fr0 and the geographic position for the present pose.
void poseOutputs(tTrafficObj *obj)
{
    if (obj->EnvelopeGlobal != nullptr && obj->Envelope.Areas != nullptr)
        Envelope_Calc(&obj->Envelope, obj->EnvelopeGlobal, obj->RotMat, obj->t_0);
    if (traffic.GCSActive) GCS_ConvFr0toGCS(obj->t_0, obj->GCS);
}

// The pose samples of the under-sampling's publishing (roll, pitch, yaw, t, v_0, a_0, v_1, a_1,
// rxv, ryv, rzv, omega_0), both set to the present pose.
void fillUnderSampling(const tTrafficObj *obj, tTrafficObjPriv *priv)
{
    double *c = priv->US.Cur;
    copy3(c, obj->r_zyx);
    copy3(c + 3, obj->t_0);
    copy3(c + 6, obj->v_0);
    copy3(c + 9, obj->a_0);
    copy3(c + 12, obj->v_1);
    copy3(c + 15, obj->a_1);
    c[18] = obj->rxv, c[19] = obj->ryv, c[20] = obj->rzv;
    copy3(c + 21, obj->omega_0);
    std::memcpy(priv->US.Prev, c, sizeof priv->US.Prev);
}

// The towing object of a trailer as the start positions take it (tTrfAdjustReq::Lead): false
// when obj is no trailer or its towing object has no motion record.
bool towingRecord(const tTrafficObj *obj, const tTrafficObjPriv *priv, double out[TowingRecLen])
{
    const tTrafficObj *lead = obj->Towing;
    const tTrafficObjPriv *lp = priv->Motion != nullptr ? priv->Motion->LeaderPriv : nullptr;
    if (lead == nullptr || lp == nullptr || lp->Motion == nullptr) return false;
    const tTrafficMotion &m = *lp->Motion;
    copy3(out, m.CoM_0);
    for (int i = 0; i < 3; i++) {
        out[3 + i] = lead->RotMat[3 * i];     // x-axis
        out[6 + i] = lead->RotMat[3 * i + 2]; // z-axis
    }
    out[9] = m.Model.CoM2RearHitch;
    out[10] = m.Model.RearHitchZ;
    out[11] = lp->zCoM;
    out[12] = lead->StartS;
    out[13] = lead->StartT;
    copy3(out + 14, lead->StartOrient);
    return true;
}

// The start record's pose into the object after a new start.
void takeStartPose(tTrafficObj *obj, tTrafficObjPriv *priv, const tTrfObjStartRec *rec)
{
    obj->StartS = rec->StartS;
    obj->StartT = rec->StartT;
    copy3(obj->t_0, rec->Fr1Pos);
    std::memcpy(obj->RotMat, rec->GlobRotMat, sizeof obj->RotMat);
    std::memcpy(priv->RoadFr, rec->RoadRotMat, sizeof priv->RoadFr);
}

// The first step of maneuver iMan in one direction, NULL without one.
tTrafficManStep *firstStep(const tTrafficMotion &m, int iMan, bool lat)
{
    if (iMan < 0 || iMan >= m.nMan || m.Man == nullptr) return nullptr;
    const tTrafficMan &man = m.Man[iMan];
    if (lat) return man.nLatSteps > 0 ? man.LatSteps : nullptr;
    return man.nLongSteps > 0 ? man.LongSteps : nullptr;
}

// The start pose from a first maneuver replaying road coordinates, into the public start values
// (the start is then adapted from them): true when it gave one.
bool iffStartPose(tTrafficObj *obj, tTrafficObjPriv *priv, const tTrfObjStartRec &base,
                  const tTrafficManStep *ls, const tTrafficManStep *lt)
{
    tTrfObjStartRec r = base;
    if (!trafficObj_EvalIFFManeuverStepStart(&r, priv, ls, lt)) return false;
    obj->StartS = r.StartS;
    obj->StartT = r.StartT;
    obj->StartOrient[2] = r.StartRot[2];
    return true;
}

// The path list ahead of an object on a route, as in the cycle: 0 (also without a route), -1
// when the route cannot be evaluated forward.
int routePathsAhead(tTrafficObj *obj, tTrafficObjPriv *priv)
{
    // Without a route (a static object placed on a link, say) there are no paths ahead to take;
    // a route the route utilities do not know fails the start.
    if (priv->Route2DynPath == nullptr || priv->Routing.RouteObjId < 0) return 0;
    return trafficObj_Route2DynPathCalc(obj, priv);
}

// Clears the bound points' road and path caches, so that their first query evaluates them.
void boundInitPaths(tBound *b)
{
    for (int k = 0; k < 6; k++) {
        tBoundPntCache &c = b->Cache[k];
        c.Valid = c.nPath = c.OnRoad = c.OnJunction = 0;
        c.LaneObjId = c.LSObjId = c.LinkObjId = c.JuncObjId = -1;
        c.Time = c.Dist = 0.0;
    }
}

} // namespace

void trafficObj_SaveStartPos(tTrafficObj *obj, tTrafficObjPriv *priv, const tTrfObjStartRec *rec)
{
    obj->StartS = rec->StartS;
    obj->StartT = rec->StartT;
    obj->RouteObjId = rec->RouteObjId;
    copy3(obj->StartOrient, rec->StartRot);
    std::memcpy(obj->RotMat, rec->GlobRotMat, sizeof obj->RotMat);
    copy3(obj->t_0, rec->Fr1Pos);
    std::memcpy(priv->RoadFr, rec->RoadRotMat, sizeof priv->RoadFr);
    for (int i = 0; i < 3; i++) priv->Routing.RouteDir[i] = rec->RoadRotMat[3 * i];

    auto &rt = priv->Routing;
    auto &re = priv->RoutingRE;
    rt.Kind = rec->RoutingKind;
    re.RoutingObjId = rt.RouteObjId = rec->RouteObjId;
    re.DynPathMode = rec->ContMode;
    re.ModeFlag = rec->ContMode == 1 ? 1 : 0;
    const int n = std::clamp(rec->nPaths, 0, static_cast<int>(TrfDynPath_nMax));
    rt.nDynPath = n;
    for (int k = 0; k < n; k++) {
        rt.DynPathObjId[k] = rec->PathObjId[k];
        re.DynPathLenRef[k] = rec->PathValues[k];
        re.DynPathLen[k] = rec->PathValues[StartPos_nPathMax + k];
    }
    if (tTrafficMotion *m = priv->Motion) {
        copy3(m->CoM_0, rec->CoMPos);
        if (m->Trailer != nullptr) trafficObj_TrailerTakeRouting(m->Trailer, priv);
    }
}

void trafficObj_AssignStartPosIF(const tTrafficObj *obj, const tTrafficObjPriv *priv, tTrfAdjustReq *ifc,
                                 tTrfObjStartRec *rec, tStartPosRouting *routing, const double *towing)
{
    const auto &rt = priv->Routing;
    const auto &re = priv->RoutingRE;
    *routing = tStartPosRouting{};
    routing->Kind = rt.Kind;
    routing->RouteId = rt.RouteObjId >= 0 && Env.Road != nullptr ? RoadRouteObjIdGetRouteId(Env.Road, rt.RouteObjId) : -1;
    routing->RouteObjId = rt.RouteObjId;
    routing->ContMode = re.DynPathMode;
    routing->nPaths = std::clamp(rt.nDynPath, 0, static_cast<int>(StartPos_nPathMax));
    for (int k = 0; k < routing->nPaths; k++) {
        routing->PathObjId[k] = rt.DynPathObjId[k];
        routing->PathEnd[k] = re.DynPathLenRef[k];
        routing->PathLen[k] = re.DynPathLen[k];
    }

    *ifc = tTrfAdjustReq{};
    ifc->Routing = routing;
    switch (rt.Kind) {
    case TrfRouting_Route:
    case TrfRouting_DynPath: ifc->EvalHdl = re.RoadEval; break;
    case TrfRouting_CustomPath: ifc->EvalHdl = re.PathCurveEval; break;
    default: ifc->EvalHdl = nullptr; break; // a route with pathway has no evaluator of its own
    }
    ifc->S = obj->StartS;
    ifc->T = obj->StartT;
    copy3(ifc->Rot, obj->StartOrient);
    // The turn in the road frame follows the start angles, also when they were changed.
    Position_RotMatZYX(obj->StartOrient[0], obj->StartOrient[1], obj->StartOrient[2], ifc->RotMat);
    ifc->Lead = towing;
    ifc->MotionKind = obj->MotionKind;
    ifc->ObjClass = priv->ObjectClass;
    ifc->Number = obj->TrfId;
    ifc->FrameHeight = priv->zCoM;
    ifc->Fr12CoM = priv->Fr12CoM;
    if (obj->MotionKind == TrfMotion_SemiTrailer) {
        // A semitrailer hangs at its towing object's hitch by its king pin, its axle behind it.
        ifc->CoM2RearAxleSemi = priv->SemiTrailerAxleDist;
        if (const tTrafficMotion *m = priv->Motion; m != nullptr && m->Trailer != nullptr) {
            ifc->CoM2FrontHitch = m->Trailer->b;
            ifc->FrontHitchZ = m->Trailer->HitchZ;
        }
    }
    if (obj->OriginMark != 0) {
        ifc->LogErrF = ifc->LogWarnF = nullptr; // generated objects start silently
    } else if (SimCore.State == SCState_Simulate) {
        ifc->LogErrF = ifc->LogWarnF = trfStartPosLogSim; // a failing start cannot end the run
    } else {
        ifc->LogErrF = TrfStartPosLogErr;
        ifc->LogWarnF = TrfStartPosLogWarn;
    }
    ifc->RandomIndex = StartPos_GetIndexFromCDF;
    ifc->Out = rec;
}

tTrafficRoadEvalRes *getInfoFromStartPosRoadEval(tTrafficRoadEvalRes *res, const tRoadRouteEvalExtRes *src,
                                                 int kind)
{
    copy3(res->xyz, src->xyz);
    copy3(res->nuv, src->nuv);
    copy3(res->suv, src->suv);
    copy3(res->tuv, src->tuv);
    res->s = src->s;
    res->t = src->t;
    res->tOff = src->tPathOff;
    res->Width[0] = src->Width[0];
    res->Width[1] = src->Width[1];
    res->s2nextJunc = src->s2End;
    res->s2lastJunc = src->s2Start;
    res->onJunction = src->onJunction;
    res->LinkObjId = src->LinkObjId;
    res->JuncObjId = src->JuncObjId;
    res->nextJuncObjId = src->nextJuncObjId;
    res->onRoad = src->onRoad;
    res->CurveXY = src->CurveXY;
    res->Lanes = src->Lanes;
    switch (kind) {
    case TrfRouting_Route:
    case TrfRouting_DynPath:
        res->Path = src->Path;
        res->CustomPath = nullptr;
        break;
    case TrfRouting_RoutePathway:
    case TrfRouting_CustomPath:
        // The start positions hold road paths only; the custom path under the point is the one
        // the evaluation on the routing found.
        res->Path = nullptr;
        break;
    default: res->Path = nullptr, res->CustomPath = nullptr; break;
    }
    return res;
}

// A semitrailer's model at its start: on, at the record's centre of mass and king pin with yaw
// rz, its articulation angle against the towing object in (-pi, pi]; the towing object's speed
// becomes its start speed (with a reference record: its path speed).
static void startTrailer(tTrafficObj *obj, tTrafficObjPriv *priv, const tTrafficObj *ref,
                         const tTrfObjStartRec *rec, double rz)
{
    tTrafficTrailerModel &tm = *priv->Motion->Trailer;
    tm.Active = 1;
    copy3(tm.Pos, rec->CoMPos);
    copy3(tm.Hitch, rec->CoMPos + 3);
    std::memcpy(tm.Body, obj->RotMat, sizeof tm.Body); // the next trailer of a chain hangs on it
    tm.Psi = rz;
    tm.r = tm.Beta = tm.F = 0.0;
    priv->Motion->YawST = rz;
    const tTrafficObj *lead = obj->Towing;
    if (lead == nullptr) return;
    if (ref == nullptr)
        obj->StartVelocity = lead->LongVel;
    else
        priv->PathVel = lead->LongVel;
    double phi = rz - lead->r_zyx[2];
    if (phi > M_PI) phi -= 2 * M_PI;
    if (phi <= -M_PI) phi += 2 * M_PI;
    tm.Phi = phi;
}

void trafficObj_InitPosOnRoadStart(tTrafficObj *obj, tTrafficObjPriv *priv, const tTrafficObj *ref,
                                   const tTrafficRoadEvalRes *res, const tTrfObjStartRec *rec, int standstill)
{
    const tTrafficObj &src = ref != nullptr ? *ref : *obj;
    const double s0 = src.StartS, t0 = src.StartT;
    double v = src.StartVelocity;

    trafficObj_TakeRoadInfo(obj, priv, res, 1); // no jump check, no smoothing
    obj->t2Ref = t0 + res->tOff;
    anglesOf(obj->RotMat, obj->r_zyx);
    poseOutputs(obj);

    tTrafficMotion *m = priv->Motion;
    if (m == nullptr) return;
    const double *x = rec->FrameAxes, *y = rec->FrameAxes + 3, *z = rec->FrameAxes + 6;
    const double *com = rec->CoMPos;
    const double rz = obj->r_zyx[2];
    if (obj->MotionKind == TrfMotion_SemiTrailer && m->Trailer != nullptr) {
        startTrailer(obj, priv, ref, rec, rz);
        if (ref == nullptr) v = obj->StartVelocity;
    } else {
        m->MarkerDist = m->Model.MarForw;
        m->DST.Course = m->YawST = rz;
        for (int i = 0; i < 3; i++) m->MarkerPnt[i] = com[i] - priv->zCoM * z[i] + m->MarkerDist * x[i];
    }

    copy3(m->CoM_0, com);
    copy3(m->CoM_0_prev, com);
    m->CoM_sRoad = s0;
    m->CoM_tRoad = t0;
    copy3(m->Heading, x);
    copy3(m->Lateral, y);
    copy3(m->Normal, z);
    copy3(m->RoadDir, x);
    m->CourseAng = rz;
    double vel[3];
    for (int i = 0; i < 3; i++) vel[i] = x[i] * v;
    copy3(m->v0Start, vel);
    copy3(priv->PrevV0, vel);
    for (int i = 0; i < 3; i++) obj->v_0[i] = standstill ? 0.0 : vel[i];
    copy3(m->CoM_v_0, obj->v_0);
    const double *R = obj->RotMat;
    for (int i = 0; i < 3; i++) obj->v_1[i] = R[i] * obj->v_0[0] + R[3 + i] * obj->v_0[1] + R[6 + i] * obj->v_0[2];
    copy3(priv->PrevT0, obj->t_0);
    copy3(priv->PrevR, obj->r_zyx);
    m->FirstStep = 1;
    fillUnderSampling(obj, priv);

    if (obj->MotionKind == TrfMotion_Ball && m->Ball != nullptr) {
        Traffic_Ball_UpdateState(obj, priv, m->Ball);
        for (int i = 0; i < 3; i++) m->Ball->Vel[i] = m->Ball->VelPrev[i] = x[i] * v;
    }
}

int TrafficObj_GetPosOnRoad_Start(tTrafficObj *obj, tTrafficObjPriv *priv, tTrfObjStartRec *rec, int force,
                                  int *changed)
{
    if (changed != nullptr) *changed = 0;
    if (obj == nullptr || priv == nullptr || rec == nullptr) return -1;
    // A first maneuver replaying road coordinates gives the start pose.
    if (const tTrafficMotion *m = priv->Motion; m != nullptr && m->FirstManPlace >= 0) {
        const tTrafficManStep *ls = firstStep(*m, m->FirstManPlace, false);
        if (ls != nullptr) iffStartPose(obj, priv, *rec, ls, firstStep(*m, m->FirstManPlace, true));
    }

    bool moved = std::fabs(obj->StartS - rec->StartS) > StartTol || std::fabs(obj->StartT - rec->StartT) > StartTol;
    for (int i = 0; i < 3; i++) moved = moved || std::fabs(obj->StartOrient[i] - rec->StartRot[i]) > StartTol;
    if (moved || force) {
        if (changed != nullptr) *changed = 1;
        double towing[TowingRecLen];
        const double *lead = towingRecord(obj, priv, towing) ? towing : nullptr;
        tTrfAdjustReq ifc;
        tStartPosRouting routing;
        trafficObj_AssignStartPosIF(obj, priv, &ifc, rec, &routing, lead);
        if (TrafficObj_AdjustStartPosForFirstMan(Env.Road, &ifc) < 0) return -1;
        takeStartPose(obj, priv, rec);
    }

    // The evaluation binds the routing's handles to the start point; its values give way to the
    // start positions' own evaluation, so a start on a route with pathway (which has none) or
    // a point the routing does not hold still starts where the start positions put it.
    tTrafficRoadEvalIn in{obj->StartS, obj->StartT, 0.0, 0.0, 0.0};
    tTrafficRoadEvalRes res;
    const tTrafficTrailerModel *tm = priv->Motion != nullptr ? priv->Motion->Trailer : nullptr;
    if (obj->MotionKind == TrfMotion_SemiTrailer && tm != nullptr) {
        // A semitrailer's start is its axle's: the model's axle routing is bound there.
        const double psi = obj->StartOrient[2];
        in.s -= tm->a * std::cos(psi);
        in.t -= tm->a * std::sin(psi);
        (void)Traffic_RoadEval(&tm->Axle, TrfRE_InST, 1, &in, &res);
    } else {
        (void)Traffic_RoadEval(priv, TrfRE_InST, 1, &in, &res);
    }
    getInfoFromStartPosRoadEval(&res, &rec->RoadRes, priv->Routing.Kind);

    const int standstill = priv->Motion != nullptr && priv->Motion->StartCond != nullptr;
    trafficObj_InitPosOnRoadStart(obj, priv, nullptr, &res, rec, standstill);
    adaptFr1Routing(priv); // frame 1 starts where the start put the object
    return 0;
}

void trafficObj_AdaptPosForFirstMan(tTrafficObj *obj, tTrafficObjPriv *priv)
{
    tTrafficMotion *m = priv->Motion;
    if (m == nullptr || m->nMan <= 0 || m->LongManIdx >= m->nMan || m->LatManIdx >= m->nMan) return;
    m->FirstManPlace = m->LongManIdx >= 0 ? m->LongManIdx : m->LatManIdx;
    const tTrafficManStep *ls = firstStep(*m, m->LongManIdx, false);
    const tTrafficManStep *lt = firstStep(*m, m->LatManIdx, true);

    bool written = false;
    double v;
    if (ls != nullptr && ls->LongKind == TrfLong_sAbsIFF && traffic_IFF_StepStartValue(m, ls, 0, &v)) obj->StartS = v, written = true;
    if (ls != nullptr && ls->LongKind == TrfLong_vIFF && traffic_IFF_StepStartValue(m, ls, 0, &v))
        obj->StartVelocity = v, written = true;
    if (lt != nullptr && lt->LatKind == TrfLat_yAbsIFF && traffic_IFF_StepStartValue(m, lt, 1, &v)) obj->StartT = v, written = true;
    if (ls != nullptr && lt != nullptr) {
        tTrfObjStartRec start{};
        start.StartS = obj->StartS;
        start.StartT = obj->StartT;
        for (int i = 0; i < 3; i++) start.StartRot[i] = obj->StartOrient[i];
        written = iffStartPose(obj, priv, start, ls, lt) || written;
    }
    if (!written) return;

    tTrfObjStartRec rec{};
    double towing[TowingRecLen];
    const double *lead = towingRecord(obj, priv, towing) ? towing : nullptr;
    tTrfAdjustReq ifc;
    tStartPosRouting routing;
    trafficObj_AssignStartPosIF(obj, priv, &ifc, &rec, &routing, lead);
    if (TrafficObj_AdjustStartPosForFirstMan(Env.Road, &ifc) < 0) return; // stays where it is
    takeStartPose(obj, priv, &rec);
    tTrafficRoadEvalRes res{};
    getInfoFromStartPosRoadEval(&res, &rec.RoadRes, priv->Routing.Kind);
    trafficObj_InitPosOnRoadStart(obj, priv, nullptr, &res, &rec, 0);
    obj->sRoad = obj->StartS;
    obj->tRoad = obj->StartT;
    adaptFr1Routing(priv);
    trafficObj_AdaptTrailerPos(obj, priv, 1); // its trailers follow it to the new start
}

void trafficObj_InitPosOnRoadAfterTeleportFreeMotion(tTrafficObj *obj, tTrafficObjPriv *priv,
                                                     const tTrafficRoadEvalRes *res, const double com[3],
                                                     const double heading[3], const double lateral[3],
                                                     const double normal[3], double speed, int motionKind)
{
    trafficObj_TakeRoadInfo(obj, priv, res, 1); // no jump check, no smoothing
    obj->t2Ref = obj->tRoad + res->tOff;
    poseOutputs(obj);
    copy3(priv->Routing.RouteDir, res->suv);
    obj->LongVel = priv->PathVel = speed;

    tTrafficMotion *m = priv->Motion;
    const double rz = obj->r_zyx[2];
    if (m != nullptr) {
        copy3(m->CoM_0, com);
        copy3(m->CoM_0_prev, com);
        for (int i = 0; i < 3; i++) m->CoM_v_0[i] = heading[i] * speed;
        m->CoM_v = std::fabs(speed);
        copy3(m->Heading, heading);
        copy3(m->Lateral, lateral);
        copy3(m->Normal, normal);
        copy3(m->RoadDir, heading);
        m->StepDist = m->StepDistXY = 0.0;
        m->CoM_sRoad = obj->sRoad;
        m->CoM_tRoad = obj->tRoad;
        m->CourseAng = m->YawST = m->DST.Course = rz;

        // The steering marker: ahead of the centre of mass for the course-keeping kinds, under it
        // for the others; reversing, behind the rear axle when the step follows with it and sets
        // no yaw, else at the backward marker.
        const bool courseKind = motionKind == TrfMotion_Course || motionKind == TrfMotion_SemiTrailer;
        double L;
        if (speed >= 0) L = courseKind ? m->Model.MarForw : 0.0;
        else if (!courseKind && (m->PathFollowKind == 1 || m->PathFollowKind == 3) && !m->YawTrgOn)
            L = -priv->AxleDistRear - 0.05;
        else L = m->Model.MarBackw;
        m->MarkerDist = L;
        for (int i = 0; i < 3; i++) m->MarkerPnt[i] = com[i] - priv->zCoM * normal[i] + L * heading[i];
    }
    copy3(priv->PrevT0, obj->t_0);
    copy3(priv->PrevR, obj->r_zyx);
    for (int i = 0; i < 3; i++) priv->PrevV0[i] = heading[i] * speed;
}

int trfStartPosLogSim(const char *text)
{
    Log("%s", text);
    return 0;
}

int Traffic_PlaceOnRoad2(tInfo *run, tTrafficObj *obj, tTrafficObjPriv *priv, tTrfObjStartRec *rec, int flag,
                         int leader, int *out)
{
    (void)run;
    int changed = 0;
    const int rv = TrafficObj_GetPosOnRoad_Start(obj, priv, rec, flag != 0 || leader != 0, &changed);
    if (out != nullptr) *out = changed;
    if (rv < 0) return -1;
    obj->sRoad = obj->StartS;
    obj->tRoad = obj->StartT;

    tTrafficMotion *m = priv->Motion;
    const bool trailer = m != nullptr && m->Trailer != nullptr;
    const bool atOnce = m == nullptr || m->StartCond == nullptr;
    if (trailer || atOnce) {
        if (!trailer && m != nullptr) {
            m->LongManIdx = m->LatManIdx = m->LongStepIdx = m->LatStepIdx = TrfMan_NoneActive;
            m->LongAttrib = m->LatAttrib = 0;
        }
        obj->LongVel = priv->PathVel = obj->StartVelocity;
        if (m != nullptr) {
            m->LongVelBase = obj->StartVelocity;
            m->LongStart[2] = m->LatStart[2] = obj->sRoad;
            m->HeldVel = obj->LongVel;
        }
    }

    if (tBound *b = priv->Bound) {
        const double roadDir[2] = {priv->RoadFr[0], priv->RoadFr[3]};
        Bound_Calc(b, obj->t_0, obj->v_0, obj->RotMat, roadDir, obj->omega_0, obj->LongVel);
        boundInitPaths(b);
    }
    if (priv->Routing.Kind == TrfRouting_Route || priv->Routing.Kind == TrfRouting_RoutePathway)
        return routePathsAhead(obj, priv) < 0 ? -1 : 0;
    return 0;
}
