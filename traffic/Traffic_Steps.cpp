// The longitudinal and lateral steps of a traffic object: their starts (profiles, transitions,
// targets) and their evaluation in every object step, the road-coordinate controller and the
// superimposed sinus. The steps command velocities only: the base longitudinal velocity (path
// speed) and the base lateral velocity (rate of change of tRoad); the position update turns
// them into a pose. Simulation thread; nothing here allocates.
#include "traffic/TrafficSteps.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "driver/maneuver/ManUtils.h"
#include "driver/records/DriverRecords.h"
#include "road/network/RoadRoute.h"
#include "traffic/TrafficMan.h"
#include "traffic/TrafficMotion.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr double Pi = 3.14159265358979323846;

double stepTime(const tTrafficMotion &m)
{
    return m.StepTime > 0 ? m.StepTime : SimCore.DeltaT;
}

double sign(double x)
{
    return x < 0 ? -1.0 : 1.0;
}

bool isTimeLimit(int kind)
{
    return kind == TrfLimit_t || kind == TrfLimit_tAbs;
}

// A road distance ahead: a target behind the object on a closed route lies one loop ahead.
double aheadOnRoute(const tTrafficObj &pub, double ds)
{
    return ds < 0 ? ds + trafficObj_LoopLength(&pub) : ds;
}

// Length of a step in its limit's unit: time for t and t_abs, distance for s and s_abs.
double stepLength(const tTrafficObj &pub, const tTrafficObjPriv &priv, const tTrafficManStep &s)
{
    switch (s.LimitKind) {
    case TrfLimit_t:
    case TrfLimit_s: return s.LimitValue;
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

int msgLog(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int msgLog(const char *fmt, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    Log("%s", buf);
    return 0;
}

// ---- longitudinal ----

int startVelTransition(tTrafficObj &pub, tTrafficObjPriv &priv, tTrafficManStep &s)
{
    tTrafficMotion &m = *priv.Motion;
    auto &L = s.Long;
    if (L.RefFlag && !L.RefContinuous) {
        char name[32];
        std::snprintf(name, sizeof name, "Traffic object %d", pub.TrfId);
        double target = 0.0;
        if (ManUtils_GetRelativeTargetSpeed(L.RefId, L.RefValueMode, L.RefValue, name, &target,
                                            msgLog) < 0)
            return -1;
        L.TargetVel = target;
    }
    const double dt = stepTime(m);
    m.LongStep.TimeOffset = dt > SimCore.Time + 0.5 * SimCore.DeltaT ? dt : 0.0;

    const double v0 = m.LongVelBase;
    const double u = v0 + L.TargetVel;
    const double len = stepLength(pub, priv, s);
    if (L.ConstAcc) {
        // The constant acceleration that reaches the target over the distance at the mean speed.
        const bool distLimit = s.LimitKind == TrfLimit_s || s.LimitKind == TrfLimit_sAbs;
        const double q = distLimit && u != 0.0 ? len / (u / 2) : 0.0;
        L.Rate = q != 0.0 ? (L.TargetVel - v0) / std::fabs(q) : 0.0;
        if (s.LimitKind == TrfLimit_sAbs) {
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
        L.Rate = L.TargetVel > v0 + 0.001 ? 1.0 : L.TargetVel < v0 - 0.001 ? -1.0 : 0.0;
    } else if (!L.NoTarget) {
        if (v0 < L.TargetVel) L.Rate = std::fabs(L.Rate);
        else if (v0 > L.TargetVel) L.Rate = -std::fabs(L.Rate);
    }
    return 0;
}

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
        const double vsq = 2 * L.Rate * m.LongProgress[2] +
                           m.LongStep.ConstAccStartVel * m.LongStep.ConstAccStartVel;
        const double vca = std::sqrt(vsq > 0 ? vsq : 0.0);
        m.sCtrl.v_trg = vca;
        v += dt * std::fabs(L.Rate) * Get_fac_sRouteCtrl(&pub, &priv, vca - v, 1, L.Rate < 0);
        if ((L.Rate >= 0 && v > L.TargetVel) || (L.Rate < 0 && v < L.TargetVel))
            endVelTransition(m, s, v);
        return 0;
    }
    if (L.RateFlag || L.ConstAcc) {
        v += L.Rate * dt;
        if (L.NoTarget) return 0;
        if ((L.Rate >= 0 && v > L.TargetVel) || (L.Rate < 0 && v < L.TargetVel)) {
            endVelTransition(m, s, v);
            return 0;
        }
    } else {
        double b = 0.0;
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
    const double S =
        s.LongKind == TrfLong_sAbs ? aheadOnRoute(pub, s.Long.Dist - pub.sRoad) : s.Long.Dist;
    const double T = stepLength(pub, priv, s);
    tManPol5 pol{};
    if (std::fabs(T) < 1e-9 && std::fabs(S) < 1e-9) {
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
             pub.TrfId, m.LongStepIdx, m.LongManIdx, what);
}
void logLatRefusal(const tTrafficObj &pub, const tTrafficMotion &m, const char *what)
{
    LogWarnF(EC_Sim, "Traffic object %d: Lateral step %d in maneuver %d not supported in "
                     "combination with %s",
             pub.TrfId, m.LatStepIdx, m.LatManIdx, what);
}

} // namespace

double trafficObj_LoopLength(const tTrafficObj *pub)
{
    if (pub == nullptr || pub->RouteObjId < 0 || Env.Road == nullptr) return 0.0;
    double start = 0.0, len = 0.0;
    return RoadRouteObjClosed(Env.Road, pub->RouteObjId, &start, &len) == 1 && len > 0 ? len : 0.0;
}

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
    switch (kind) {
    case TrfLong_VelTransition:
        if (startVelTransition(*pub, *priv, *step) < 0) return -1;
        break;
    case TrfLong_s:
    case TrfLong_sAbs:
        startDistProfile(*pub, *priv, *step);
        if (kind == TrfLong_sAbs) {
            m.sCtrl.x_diff = 0.0;
            m.sCtrl.fac_vst = 1.0;
            m.sCtrl.sLast = pub->sRoad;
            m.sCtrl.DistLast = pub->Distance;
        }
        m.sCtrl.s_trg = pub->sRoad;
        break;
    case TrfLong_sAbsUser:
        m.LongStep.Pos = pub->sRoad;
        m.sCtrl.fac_vst = 1.0;
        m.sCtrl.fac_I = m.sCtrl.x_diff = 0.0;
        m.sCtrl.sLast = pub->sRoad;
        m.sCtrl.DistLast = pub->Distance;
        break;
    case TrfLong_None:
    case TrfLong_a:
    case TrfLong_aUser:
    case TrfLong_vUser:
        break;
    case TrfLong_Tracking:
    case TrfLong_FollowTraj:
        if (trafficObj_StartStepLong_Follow(pub, priv, step, mode) < 0) return -1;
        break;
    default:
        // Autonomous driving, walking, file channels, tracking, trajectories, free motion and
        // teleports need the road and driver services of the object; without them the step
        // cannot run.
        return -1;
    }
    step->LongStarted = 1;
    return 0;
}

int trafficObj_CalcStepLong(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step,
                            int mode)
{
    tTrafficMotion &m = *priv->Motion;
    double &v = m.LongVelBase;
    if (step->Done || step->LongKind < TrfLong_Auto || step->LongKind > TrfLong_Teleport) {
        if (mode == 0) v = m.HeldVel;
        return 0;
    }
    const double dt = stepTime(m);
    const double invDt = dt > 0 ? 1.0 / dt : 0.0;
    const int trfNo = pub->TrfId;
    switch (step->LongKind) {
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
        if (step->LongKind == TrfLong_s && mode == 0) break;
        const double sBefore = m.sCtrl.s_trg;
        m.sCtrl.s_trg += vff * dt;
        const double loop = trafficObj_LoopLength(pub);
        if (loop > 0 && m.sCtrl.s_trg > RoadRouteObjGetLength(Env.Road, pub->RouteObjId))
            m.sCtrl.s_trg -= loop;
        if (step->LongKind == TrfLong_sAbs && mode == 0) {
            double e = sBefore - pub->sRoad;
            if (loop > 0 && std::fabs(e) > loop / 2) e -= sign(e) * loop;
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
        v = Get_fac_sRouteCtrl(pub, priv, sign(v) * e, 0, 0) * v;
        break;
    }
    case TrfLong_Tracking:
    case TrfLong_FollowTraj: return trafficObj_CalcStepLong_Follow(pub, priv, step, mode);
    default: break;
    }
    return 0;
}

double Get_fac_sRouteCtrl(tTrafficObj *pub, tTrafficObjPriv *priv, double e, int mode, int dir)
{
    tTrafficMotion &m = *priv->Motion;
    auto &c = m.sCtrl;
    const double sigma = dir ? -1.0 : 1.0;
    const double dt = stepTime(m);
    const double invDt = dt > 0 ? 1.0 / dt : 0.0;
    const double f = std::fabs(priv->PathVel) >= 1.0 && mode == 0 ? 1.0 / std::fabs(priv->PathVel)
                                                                   : 1.0;
    const double ePrev = c.x_diff;
    c.x_diff = e;
    if (pub->RouteObjId < 0) {
        c.sLast = pub->sRoad;
        c.DistLast = pub->Distance;
        c.vstRate = 0.0;
        c.fac_vst = sigma;
    } else {
        double ds = std::fabs(pub->sRoad - c.sLast);
        const double loop = ds > 0 ? trafficObj_LoopLength(pub) : 0.0;
        if (loop > 0 && ds > loop / 2) ds = std::fabs(ds - loop);
        const double dD = pub->Distance - c.DistLast;
        c.sLast = pub->sRoad;
        c.DistLast = pub->Distance;
        if (ds > 1e-6 && dD > 1e-6) {
            double r = 0.0, h = ds;
            if (mode == 0) {
                r = sigma * dD / ds;
            } else {
                r = sigma * ds / dD;
                h = dD;
            }
            // Second-order filter of the path-to-road length ratio over the step h.
            const double T1 = m.sRouteCtrl.PT2_s1, T2 = m.sRouteCtrl.PT2_s2;
            const double vstOld = c.fac_vst;
            c.fac_vst += h * c.vstRate;
            c.vstRate += h / (T1 * T2 + h) * (r - vstOld - (T1 + T2) * c.vstRate);
        } else {
            c.vstRate = 0.0;
            c.fac_vst = sigma;
        }
    }
    c.fac_I += m.sRouteCtrl.I * e * dt * f;
    c.fac = (e - ePrev) * invDt * m.sRouteCtrl.D * f + e * m.sRouteCtrl.P * f + c.fac_I + c.fac_vst;
    return c.fac;
}

// ---- lateral ----

int trafficObj_StartLatTransition(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step)
{
    tTrafficMotion &m = *priv->Motion;
    auto &L = step->Lat;
    const double t0 = m.LatStart[3];
    const double delta = step->LatKind == TrfLat_y ? L.Target : L.Target - pub->tRoad;
    m.LatStep.EndValue = t0 + delta;

    if (L.Shape == TrfShape_Step) {
        // A sideways jump is a teleport, which needs the road placement of the object.
        if (L.Teleport != nullptr && L.Teleport->Requested) return -1;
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
        len = T;
        if (std::fabs(T) < 1e-9) step->EndFlag = 1;
        if (raised && simCore.LogFlags[SCLog_Traffic])
            Log("Traffic object %d: lateral step %d in maneuver %d LatAccMax was set to a_y0 + "
                "LatAccMinLimit = %f m/s^2\n",
                pub->TrfId, m.LatStepIdx, m.LatManIdx, ay0 + L.LatAccMinLimit);
    }
    if (isTimeLimit(step->LimitKind)) {
        dy0 = m.LatVelBase;
        dy1 = L.EndLatVel;
        ddy0 = m.LatAccBase;
        if (useAccMax && durRc == -2) {
            dy0 = dy1 = ddy0 = 0.0;
            if (simCore.LogFlags[SCLog_Traffic])
                Log("Traffic object %d, Man %d, lat. Step %d: boundary conditions of the "
                    "polynomial were set to zero\n",
                    pub->TrfId, m.LatManIdx, m.LatStepIdx);
        }
    } else {
        m.LatStep.Value = t0;
    }
    if (L.RateFlag) {
        m.LatStep.Value = t0;
        L.Rate = std::fabs(L.Rate) * (delta < 0 ? -1.0 : 1.0);
    } else {
        tManDynShape sh{};
        sh.Kind = L.Shape;
        ManUtils_dynShape_CalcStart(&sh, len, t0, t0 + delta, dy0, dy1, ddy0);
        storeShape(sh, &m.LatStep.ShapeKind, &m.LatStep.ShapeT, m.LatStep.Shape);
    }
    if (std::fabs(delta) > 1.0) m.StepIndicator = delta < 0 ? -1 : 1;
    return 0;
}

int trafficObj_StartStepLat(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step,
                            int longKind, int longSupKind, int *mode)
{
    tTrafficMotion &m = *priv->Motion;
    (void)mode;
    if (step->LatKind == TrfLat_FollowTraj) {
        const bool ok = (longKind == TrfLong_None || longKind == TrfLong_a ||
                         longKind == TrfLong_aUser || longKind == TrfLong_VelTransition ||
                         longKind == TrfLong_vUser || longKind == TrfLong_vIFF ||
                         longKind == TrfLong_FollowTraj) &&
                        longSupKind != TrfSup_Sinus;
        if (!ok) {
            Log("Traffic object %d: maneuver step combination in maneuever %d step %d not "
                "supported\n",
                pub->TrfId, m.LatManIdx, m.LatStepIdx);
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
            pub->TrfId, m.LatStepIdx, m.LatManIdx);
        return 0;
    }
    const int routing = priv->Routing.Kind;
    if ((routing == TrfRouting_DynPath || routing == TrfRouting_CustomPath) &&
        (step->LatKind == TrfLat_yAbsUser || step->LatKind == TrfLat_yAbsIFF ||
         step->LimitKind == TrfLimit_sAbs)) {
        logLatRefusal(*pub, m, "dynamic path");
        return -1;
    }
    switch (step->LatKind) {
    case TrfLat_y:
    case TrfLat_yAbs:
        if (trafficObj_StartLatTransition(pub, priv, step) < 0) return -1;
        break;
    case TrfLat_LaneOffset:
        if (routing == TrfRouting_RoutePathway || routing == TrfRouting_CustomPath) {
            logLatRefusal(*pub, m, routing == TrfRouting_CustomPath ? "custom path as routing"
                                                                     : "route with pathway as routing");
            return -1;
        }
        // A lane offset relative to a reference entity needs that entity's lane.
        if (step->Lat.RefFlag) return -1;
        if (trafficObj_StartLatTransition(pub, priv, step) < 0) return -1;
        break;
    case TrfLat_yAbsUser: m.LatStep.UserValue = pub->tRoad; break;
    case TrfLat_None:
    case TrfLat_FreeMotion:
    case TrfLat_Teleport: break;
    case TrfLat_Tracking:
    case TrfLat_FollowTraj:
        if (trafficObj_StartStepLat_Follow(pub, priv, step, mode) < 0) return -1;
        break;
    default:
        // Autonomous, lane and routing changes, path following, tracking and trajectories need
        // the road and driver services of the object.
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
    if (step->EndFlag || step->Done || step->LatKind < TrfLat_Auto || step->LatKind > TrfLat_FollowTraj) {
        w = 0.0;
        return 0;
    }
    const double dt = stepTime(m);
    const double invDt = dt > 0 ? 1.0 / dt : 0.0;
    switch (step->LatKind) {
    case TrfLat_yAbsUser: {
        double y = pub->tRoad;
        if (User_TrfObjLatPosFunc != nullptr) y = User_TrfObjLatPosFunc(dt, pub->TrfId, step, mode);
        else pub->tRoad = m.LatStep.UserValue; // the position update adds w dt again
        w = (y - m.LatStep.UserValue) * invDt;
        m.LatStep.UserValue = y;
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
                w = (st.EndValue - old) * invDt;
                step->EndFlag = 1;
            }
        } else if (L.Shape != TrfShape_Step) {
            const tManDynShape sh = loadShape(st.ShapeKind, st.ShapeT, st.Shape);
            if (isTimeLimit(step->LimitKind)) {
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
        const double w = std::fmod(B - 0.25, 0.5);
        const double k = B - 0.25 - w;
        const double sg = k == std::trunc(k) ? 1.0 : -1.0;
        set(1, T / 4 + k * T, om, A, -A);
        set(2, 0.0, Pi / (w * T), sg * A, -sg * std::fabs((1 - std::cos(2 * Pi * w)) * A / 2));
    }
    return 0;
}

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
        vSup = std::sin(om * b) * amp * om;
    } else {
        vSup = (y - sn[TrfSin_Prev]) * invDt;
        sn[TrfSin_Prev] = y;
    }
    return 0;
}

// ---- path following set-up and teleport ----

int InitPathST(tTrafficMotion *, int, int mode)
{
    return mode == 1 ? 0 : (mode == 3 || mode == 5) ? 2 : mode == 4 ? 3 : 1;
}

int longDyn_CalcStart_Teleport(tTrafficObj *, tTrafficObjPriv *, tTrafficManStep *, tTrafficTeleport *,
                               int, int)
{
    return -1;
}
