// Tracking and follow-trajectory steps of traffic objects: their starts and evaluations, called
// from the longitudinal and lateral step switches once per object step. Tracking keeps a set
// distance or lateral offset to a reference entity; a trajectory sets the point target of the
// position update. Simulation thread; nothing here allocates.
#include "traffic/TrafficSteps.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "driver/env/TrafficObj.h"
#include "driver/maneuver/ManFollowTraj.h"
#include "driver/maneuver/ManUtils.h"
#include "driver/startpos/PositionUtils.h"
#include "traffic/TrafficMan.h"
#include "traffic/TrafficUtil_Internal.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

double stepTime(const tTrafficMotion &m)
{
    return m.StepTime > 0 ? m.StepTime : SimCore.DeltaT;
}

using trfUtil::msgLog;
using trfUtil::ObjName; // the object's name in the messages of the maneuver utilities
using trfUtil::objNo;

// The object's longitudinal axis, Fr0 (first column of the rotation, row by row).
void heading(const tTrafficObj &pub, double ex[3])
{
    ex[0] = pub.RotMat[0];
    ex[1] = pub.RotMat[3];
    ex[2] = pub.RotMat[6];
}

// The jump onto the trajectory's start: the pose of the start row (any position kind, computed
// here into Fr0) and the trajectory's start speed as the request of the teleport. The request
// names the object's routing kind and path mode but no route: the placement takes the route on
// from the object's present one. 0, or -1 when the pose cannot be computed or the object not be
// placed.
int jumpToTrajStart(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step,
                    const tManFolTrjStartRes &res, int mode)
{
    tTrafficTeleport *req = step->Lat.FolTrajTeleport;
    if (req == nullptr) return -1;
    tPositionDesc pos = res.TeleportPos;
    tOrientationDesc orient = res.TeleportOrient;
    pos.Orient = &orient;
    tRoadEval *hdl = nullptr; // the trajectory's positions are global or relative to an entity
    double xyz[3], rot[9];
    if (Position_Calc(Env.Road, &hdl, &pos, xyz, rot, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr) < 0)
        return -1;
    *req = tTrafficTeleport{};
    req->Requested = 1;
    for (int i = 0; i < 3; ++i) req->Pos[i] = xyz[i];
    req->Yaw = std::atan2(rot[3], rot[0]);
    req->RoutingKind = priv->Routing.Kind;
    req->PathMode = priv->RoutingRE.DynPathMode;
    req->RouteObjId = -1;
    req->StartVel = res.TeleportVel;
    return longDyn_CalcStart_Teleport(pub, priv, step, req, mode, 1) < 0 ? -1 : 0;
}

} // namespace

int trafficObj_StartStepLong_Follow(tTrafficObj *, tTrafficObjPriv *, tTrafficManStep *step, int)
{
    if (step->LongKind != TrfLong_Tracking) return 0; // a trajectory starts with its lateral step
    return ManUtils_Tracking_CalcStart(step->Long.Tracking) < 0 ? -1 : 0;
}

int trafficObj_CalcStepLong_Follow(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step,
                                   int)
{
    if (step->LongKind != TrfLong_Tracking) return 0; // the lateral step sets the targets
    tTrafficMotion &m = *priv->Motion;
    const ObjName name(*pub);
    double v = 0.0, a = 0.0;
    if (ManUtils_LongTracking_Calc(step->Long.Tracking, name.s, priv->PathVel, m.LongAccBase,
                                   pub->RotMat, stepTime(m), &step->EndFlag, &v, &a, msgLog) < 0)
        return -1;
    m.LongVelBase = v;
    return 0;
}

int latDyn_CalcStart_FollowTraj(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step,
                                int *mode)
{
    tTrafficMotion &m = *priv->Motion;
    tManFollowTraj *ft = step->Lat.FollowTraj;
    if (ft == nullptr) return -1;
    const int M = *mode;
    Man_FollowTraj_SetTime(ft, 0.0);

    tManFolTrjStartState st{};
    std::snprintf(st.Name, sizeof st.Name, "%s", ObjName(*pub).s);
    st.ManNo = m.LatManIdx;
    st.StepNo = m.LatStepIdx;
    st.OwnId = pub->TrfId;
    st.v =
        M == TrfRoadEval_FolTrajSingleTrack ? m.LongVelBase * std::cos(m.BetaAng) : m.LongVelBase;
    st.a = m.LongAccBase;
    st.yaw = pub->r_zyx[2];
    // The control point: the centre of mass for point targets there, else the rear axle (a
    // little further back when a vehicle reverses without yaw target).
    double off[3] = {priv->Fr12CoM, 0.0, 0.0};
    if (M != TrfRoadEval_FolTraj && M != TrfRoadEval_FolTrajGlobal) {
        off[0] -= priv->AxleDistRear;
        if (st.v < 0 && !m.YawTrgOn && pub->MotionKind != TrfMotion_Course &&
            pub->MotionKind != TrfMotion_Pedestrian)
            off[0] -= 0.05;
    }
    double ex[3];
    heading(*pub, ex);
    st.x = pub->t_0[0] + off[0] * ex[0];
    st.y = pub->t_0[1] + off[0] * ex[1];
    st.OwnRec = off;

    tManFolTrjStartRes res{};
    if (Man_FollowTraj_Start(ft, &st, &res) < 0) return -1;
    if (res.Teleport && jumpToTrajStart(pub, priv, step, res, M) < 0) return -1;
    if (res.Terminated) {
        Log("Traffic object %d: maneuver %d step %d was terminated immediately,\nbecause the "
            "global time entries are in the past or the vehicle was\nalready at the end of the "
            "trajectory.\n",
            objNo(*pub), m.LatManIdx, m.LatStepIdx);
        step->Done = step->EndFlag = 1;
        *mode = 0;
        if (!res.Teleport) m.LongVelBase = m.HeldVel;
        return 0;
    }
    m.PathFollowKind = InitPathST(&m, 0, M);
    return 0;
}

int trafficObj_StartStepLat_Follow(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step,
                                   int *mode)
{
    if (step->LatKind == TrfLat_Tracking)
        return ManUtils_Tracking_CalcStart(step->Lat.Tracking) < 0 ? -1 : 0;
    return latDyn_CalcStart_FollowTraj(pub, priv, step, mode);
}

int trafficObj_CalcStepLat_Follow(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step,
                                  int mode)
{
    tTrafficMotion &m = *priv->Motion;
    const double dt = stepTime(m);
    if (step->LatKind == TrfLat_Tracking) {
        const ObjName name(*pub);
        double shift = 0.0, w = 0.0;
        if (ManUtils_LatTracking_Calc(step->Lat.Tracking, name.s, priv->PathLatVel, pub->tRoad,
                                      m.CoM_tRoad, priv->RoadFr, dt, &step->EndFlag, &shift, &w,
                                      msgLog) < 0)
            return -1;
        m.LatVelBase = w;
        return 0;
    }
    // Follow trajectory: the target point at the object's progress along the trajectory.
    tManFolTrjCourse c{};
    c.f[0] = m.LatProgress[0];
    c.f[1] = m.LatProgress[1];
    c.f[2] = mode == TrfRoadEval_FolTrajSingleTrack ? m.LongVelBase * std::cos(m.BetaAng)
                                                    : m.LongVelBase;
    c.f[3] = dt;
    if (Man_FollowTraj_CalcTrgCoursePos(step->Lat.FollowTraj, &c) < 0) return -1;
    auto &p = m.PathST;
    const bool first = m.LatProgress[0] < 0.5 * dt; // the step's first evaluation
    m.xy_trg_prev[0] = first ? c.f[4] : p.xy_trg[0];
    m.xy_trg_prev[1] = first ? c.f[5] : p.xy_trg[1];
    p.xy_trg[0] = c.f[4];
    p.xy_trg[1] = c.f[5];
    if (c.f[6] != 0.0) step->EndFlag = 1;
    return 0;
}
