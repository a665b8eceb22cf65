// Motion integration of maneuver-driven objects and free motion: one object step moves the
// centre of mass along the road or the object's course, takes the new road position over and
// derives accelerations, lateral dynamics, orientation and the reference point. Called by the
// maneuver execution and the object cycle on the simulation thread; nothing here allocates.
#include "traffic/TrafficMotion.h"

#include "core/num/Vec3.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "driver/maneuver/Lights.h"
#include "vehicle/records/DriverRecords.h"
#include "road/core/RoadObject.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadPath.h"
#include "traffic/TrafficIFF.h"
#include "traffic/TrafficMan.h"
#include "traffic/TrafficRoadPos.h"
#include "traffic/TrafficTrailer.h"
#include "traffic/TrafficUtil_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using trfUtil::cross;
using trfUtil::dot;
using trfUtil::logOn;
using trfUtil::unit;

constexpr double G = 9.806;                  // gravity of the roll and pitch models [m/s^2]
constexpr double Unwrap = 5.654866776461628; // 0.9 x 2 pi: a larger angle jump is a wrap [rad]
constexpr double TwoPi = 2 * M_PI;

using num::sgnPos;

// Object step time: the under-sampled interval, else the cycle.
double stepTime(const tTrafficMotion &m)
{
    return m.StepTime > 0 ? m.StepTime : SimCore.DeltaT;
}

// Road frame column k of the last accepted evaluation (0 tangent, 1 lateral, 2 normal).
void roadCol(const tTrafficObjPriv &priv, int k, double v[3])
{
    for (int i = 0; i < 3; i++) v[i] = priv.RoadFr[3 * i + k];
}

// Frame with normal z whose x lies in the road plane at the horizontal angle a.
void planeFrame(const double z[3], double a, double x[3], double y[3])
{
    const double h[3] = {std::cos(a), std::sin(a), 0.0};
    cross(y, z, h);
    unit(y);
    cross(x, y, z);
}

// Takes the object out after a failed evaluation on its routing.
void leftRoute(tTrafficObj *obj, tTrafficObjPriv *priv)
{
    if (logOn()) Log("%.3fs Traffic Object %s: left route\n", SimCore.Time, obj->Name);
    TrafficObj_Deactivate(obj, priv, 1);
}

// The ground point q on the routing (hint sRoad), extended; 0 or the evaluation's code.
int evalGround(const tTrafficObj *obj, const tTrafficObjPriv *priv, const double q[3],
               tTrafficRoadEvalRes *res)
{
    const tTrafficRoadEvalIn in{obj->sRoad, 0.0, q[0], q[1], q[2]};
    return Traffic_RoadEval(priv, TrfRE_InXYZ, 1, &in, res);
}

// Mode 5: the commanded lateral position is the routing's t of the global target point.
// 0, -1 when the point is off the routing (object deactivated).
int targetPointLateral(tTrafficObj *obj, tTrafficObjPriv *priv, double dt)
{
    tTrafficMotion &m = *priv->Motion;
    const tTrafficRoadEvalIn in{obj->sRoad, 0.0, m.PathST.xy_trg[0], m.PathST.xy_trg[1],
                                m.CoM_0[2] - priv->zCoM};
    tTrafficRoadEvalRes res;
    if (Traffic_RoadEval(priv, TrfRE_InXYZ, 1, &in, &res) != 0) {
        trafficObj_EndOfRoadTest(obj, priv, &res, dt);
        if (logOn())
            Log("%.3fs Traffic Object %s: Road Eval XY_S for follow trajectory target position "
                "failed\n",
                SimCore.Time, obj->Name);
        TrafficObj_Deactivate(obj, priv, 1);
        return -1;
    }
    priv->PathLatVel = (res.t - obj->tRoad) / dt;
    obj->tRoad = res.t;
    return 0;
}

// Course and pedestrian objects by road coordinates: the centre of mass moves sideways towards
// the commanded tRoad (at once, or with the yaw correction at most v sin 45 deg per step) and
// along the road with what is left of the path speed; the heading follows the motion.
void courseStep(tTrafficObj *obj, tTrafficObjPriv *priv, int mode, double dt)
{
    tTrafficMotion &m = *priv->Motion;
    auto &c = m.Course;
    const auto &M = m.Model;
    double v = priv->PathVel;
    const double w = priv->PathLatVel;
    double T[3], L[3], N[3];
    roadCol(*priv, 0, T);
    roadCol(*priv, 1, L);
    roadCol(*priv, 2, N);

    double e = (obj->tRoad - w * dt) - m.CoM_tRoad;
    if (!obj->onJunction && priv->Routing.RoadPath != nullptr && Env.Road != nullptr) {
        const bool list =
            priv->Routing.Kind == TrfRouting_DynPath || priv->Routing.Kind == TrfRouting_CustomPath;
        const int id = list ? priv->Routing.DynPathObjId[0] : priv->Routing.RouteObjId;
        double suv[3][3];
        if (RoadObjIdGetRefLineSUV(Env.Road, id, obj->sRoad, suv) == 0)
            e *= priv->Routing.RoadPath->dirOnRef * (suv[0][0] * L[1] - suv[0][1] * L[0]);
    }

    double delta = e;
    const double ds = m.StepDist; // distance of the previous step
    if (M.SmoothTRoad && ds > 1e-6 && (v >= 0 || mode != TrfRoadEval_FolTrajGlobal)) {
        const double k = m.RoadCurv;
        const double R = std::fabs(k) > 1e-6 ? 1.0 / k - obj->tRoad : std::copysign(1e9, k);
        const double T1 = M.PT2_t1, T2 = M.PT2_t2;
        const double yd = c.rz_corr_PCd;
        c.rz_corr_PCd =
            yd + ((obj->Length / 2 / R - c.rz_corr_PC) - (T1 + T2) * yd) * ds / (T1 * T2 + ds);
        c.rz_corr_PC += ds * yd;
        c.rz_corr_I = std::clamp(c.rz_corr_I + M.rzCtrl[1] * e * dt, -0.08726646, 0.08726646);
        double total =
            M.rzCtrl[0] * e + c.rz_corr_I + c.rz_corr_PC + (e - c.tRoad_corr) / dt * M.rzCtrl[2];
        total = std::clamp(total, -0.78539814, 0.78539814);
        c.tRoad_corr = e;
        if (std::fabs(v) < 1.0) total *= std::fabs(v);
        c.rz_corr = total;
        delta = v * std::sin(total) * dt;
    }

    // The road frame may lean: its lateral axis, seen from above, is shorter than one.
    double proj = T[0] * L[1] - T[1] * L[0];
    if (std::fabs(proj) < 1e-9) proj = 1.0;
    c.vLat = (delta + w * dt) / dt / proj;
    double vLat = c.vLat;
    if (std::fabs(c.vLat) <= std::fabs(v)) {
        c.vLong = sgnPos(v) * std::sqrt(v * v - c.vLat * c.vLat);
    } else {
        c.vLong = 0.0;
        if (priv->Routing.Kind == TrfRouting_RoutePathway ||
            priv->Routing.Kind == TrfRouting_CustomPath) {
            vLat = c.vLat = std::clamp(c.vLat, -std::fabs(v), std::fabs(v));
        } else {
            // Sideways faster than along the path: the object moves sideways only, at that speed.
            v = priv->PathVel = sgnPos(v) * std::fabs(c.vLat);
        }
    }
    if (mode == TrfRoadEval_FolTrajGlobal) {
        const double d[2] = {m.PathST.xy_trg[0] - m.xy_trg_prev[0],
                             m.PathST.xy_trg[1] - m.xy_trg_prev[1]};
        if (std::hypot(d[0], d[1]) > 1e-9) {
            c.vLong = std::copysign(c.vLong, d[0] * T[0] + d[1] * T[1]);
            m.FirstStep = 0;
        }
        m.xy_trg_prev[0] = m.PathST.xy_trg[0];
        m.xy_trg_prev[1] = m.PathST.xy_trg[1];
    }

    double d[3];
    for (int i = 0; i < 3; i++) {
        m.CoM_0[i] += (L[i] * vLat + T[i] * c.vLong) * dt;
        d[i] = m.CoM_0[i] - m.CoM_0_prev[i];
        m.CoM_v_0[i] = d[i] / dt;
    }
    m.StepDist = std::sqrt(dot(d, d));
    m.StepDistXY = std::hypot(d[0], d[1]);
    m.CoM_v = m.StepDist / dt;
    std::memcpy(m.CoM_0_prev, m.CoM_0, sizeof m.CoM_0_prev);

    const bool pathList = priv->Routing.Kind == TrfRouting_RoutePathway ||
                          priv->Routing.Kind == TrfRouting_CustomPath;
    const bool turn = pathList ? m.StepDistXY > std::max(m.PedHeadDist, 1e-6) : m.StepDist > 1e-6;
    if (turn) {
        double x[3] = {d[0], d[1], d[2]}, y[3];
        unit(x);
        if (v < 0 && obj->MotionKind == TrfMotion_Course)
            for (double &a : x) a = -a;
        cross(y, N, x);
        unit(y);
        cross(x, y, N);
        for (int i = 0; i < 3; i++) m.Heading[i] = x[i], m.Lateral[i] = y[i], m.Normal[i] = N[i];
    }
}

// 4Wheel and 2Wheel by road coordinates: the centre of mass moves along its course, a marker
// ahead of it on the body is put on the road and the steering controller aims it at the
// commanded tRoad.
// 0, -1 when the marker left the routing (object deactivated).
int dynamicSingleTrackStep(tTrafficObj *obj, tTrafficObjPriv *priv, int mode, bool waiting,
                           double dt)
{
    tTrafficMotion &m = *priv->Motion;
    const double v = priv->PathVel, h = priv->zCoM;
    double x[3], y[3], z[3];
    roadCol(*priv, 2, z);
    planeFrame(z, m.CourseAng, x, y);
    for (int i = 0; i < 3; i++) m.Heading[i] = x[i], m.Lateral[i] = y[i], m.Normal[i] = z[i];

    if (!waiting) {
        for (int i = 0; i < 3; i++) {
            m.CoM_0[i] += x[i] * v * dt;
            m.CoM_v_0[i] = x[i] * v;
        }
        m.CoM_v = std::fabs(v);
        m.StepDist = std::fabs(v) * dt;
        m.StepDistXY = m.StepDist * std::hypot(x[0], x[1]);
        std::memcpy(m.CoM_0_prev, m.CoM_0, sizeof m.CoM_0_prev);
    }

    // The marker sits on the body, ahead along the yaw of the single-track model. On the
    // course axis instead it would swing with the side slip, which answers a steering change
    // within the same step: the steering's derivative part would feed back on itself and the
    // angle alternate at its rate limit from step to step at any step time.
    const double Lm = mode == TrfRoadEval_FolTrajGlobal ? 0.0
                      : v < 0                           ? m.Model.MarBackw
                                                        : m.Model.MarForw;
    double body[3], bodyY[3], ground[3];
    planeFrame(z, m.YawST, body, bodyY);
    for (int i = 0; i < 3; i++) ground[i] = m.CoM_0[i] - h * z[i] + Lm * body[i];
    const tTrafficRoadEvalIn in{m.Marker_sRoad, 0.0, ground[0], ground[1], ground[2]};
    tTrafficRoadEvalRes res;
    // The marker keeps a handle of its own so that it does not move the routing's search hint.
    tRoadEval *own = priv->RoutingRE.RoadEval;
    if (m.MarkerRE != nullptr) priv->RoutingRE.RoadEval = m.MarkerRE;
    const int rv = Traffic_RoadEval(priv, TrfRE_InXYZ, 0, &in, &res);
    priv->RoutingRE.RoadEval = own;
    if (rv != 0) {
        trafficObj_EndOfRoadTest(obj, priv, &res, dt);
        if (logOn()) Log("Traffic Road Eval XY_S for Marker failed\n");
        leftRoute(obj, priv);
        return -1;
    }
    m.Marker_sRoad = res.s;
    m.Marker_tRoad = res.t;
    double target[3];
    if (mode == TrfRoadEval_FolTrajGlobal) {
        target[0] = m.PathST.xy_trg[0];
        target[1] = m.PathST.xy_trg[1];
        target[2] = res.xyz[2];
    } else {
        for (int i = 0; i < 3; i++) target[i] = res.xyz[i] + (obj->tRoad - res.t) * res.tuv[i];
    }
    if (!waiting) {
        if (trafficObj_Calc_DSTSteerAng(priv, ground, target, Lm) < 0) {
            leftRoute(obj, priv);
            return -1;
        }
        m.SteerAng = m.DST.SteerAng;
    }
    return 0;
}

// The road under the moved centre of mass taken over; 0, -1 when it left the routing or the
// result jumps (object deactivated).
int takeRoadOver(tTrafficObj *obj, tTrafficObjPriv *priv, bool waiting, double dt)
{
    tTrafficMotion &m = *priv->Motion;
    if (!waiting) obj->Distance += m.StepDist;
    const double h = priv->zCoM;
    double z[3];
    std::memcpy(z, m.Normal, sizeof z);
    if (dot(z, z) < 0.25) roadCol(*priv, 2, z); // no axes yet: the road's normal
    const double q[3] = {m.CoM_0[0] - h * z[0], m.CoM_0[1] - h * z[1], m.CoM_0[2] - h * z[2]};
    tTrafficRoadEvalRes res;
    int rv = evalGround(obj, priv, q, &res);
    if (rv != 0 && priv->Routing.Kind == TrfRouting_DynPath && obj->sRoad < priv->Fr12CoM) {
        // Just past the start of a path its list has already dropped the one before, but the
        // ground point can fall back behind that start: at a crest where two links meet the
        // road's normal turns in one step, and the point under the centre of mass along it
        // moves back by some centimetres. The body still stands on the path before: it is put
        // back in front of the list and the point tried again.
        double back = obj->sRoad - priv->Fr12CoM;
        trafficObj_PrependPredecessorPaths(Env.Road, priv->Routing.DynPathObjId, priv->RoutingRE.DynPathLen,
                                           priv->RoutingRE.DynPathLenRef, &priv->Routing.nDynPath, &back);
        if (back >= 0) rv = evalGround(obj, priv, q, &res);
    }
    if (rv != 0) {
        trafficObj_EndOfRoadTest(obj, priv, &res, dt);
        if (logOn()) Log("Traffic Road Eval XY_S for CoM failed\n");
        leftRoute(obj, priv);
        return -1;
    }
    if (trafficObj_GetInfFromRE(obj, priv, &res) != 0) {
        if (logOn()) Log("Traffic Route ended (XYZ)\n");
        TrafficObj_Deactivate(obj, priv, 1);
        return -1;
    }
    m.RoadCurv = res.CurveXY;
    if (m.TrailerPriv == nullptr && m.LeaderPriv == nullptr) m.CoM_0[2] += res.xyz[2] - q[2];
    return 0;
}

// Frame 1 of an object that keeps a routing of its own for it (tracking, follow trajectory):
// the point Fr12CoM behind the centre of mass along the heading located on that routing, its s
// the hint. A point that cannot be located leaves that routing as it was.
void locateFr1(const tTrafficObjPriv *priv)
{
    const tTrafficMotion &m = *priv->Motion;
    if (!m.Fr1Flag || m.Fr1Routing == nullptr) return;
    tTrafficObjPriv &f = *m.Fr1Routing;
    double p[3];
    for (int i = 0; i < 3; i++) p[i] = m.CoM_0[i] - priv->Fr12CoM * m.Heading[i];
    const tTrafficRoadEvalIn in{f.RoutingRE.s, 0.0, p[0], p[1], p[2]};
    tTrafficRoadEvalRes res;
    if (Traffic_RoadEval(&f, TrfRE_InXYZ, 1, &in, &res) != 0) return;
    f.RoutingRE.s = res.s;
    f.RoutingRE.t = res.t;
    f.Routing.RoadPath = f.Routing.CurElemPath = res.Path;
    f.RoutingRE.CurCustomPath = res.CustomPath;
}

// One implicit Euler step of I x'' = f - c x - d x' for the body angle x with rate xd.
void bodyAngleStep(double I, double f, double c, double d, double dt, double *x, double *xd)
{
    if (I <= 0.0) return;
    const double u = *xd + dt * f / I;
    *xd = (I * u - dt * c * *x) / (dt * dt * c + dt * d + I);
    *x += dt * *xd;
}

// Rotation matrix Rz(yaw) Ry(pitch) Rx(roll), row-major.
void rotZYX(const double r[3], double R[9])
{
    const double cx = std::cos(r[0]), sx = std::sin(r[0]), cy = std::cos(r[1]), sy = std::sin(r[1]);
    const double cz = std::cos(r[2]), sz = std::sin(r[2]);
    R[0] = cy * cz, R[1] = sx * sy * cz - cx * sz, R[2] = cx * sy * cz + sx * sz;
    R[3] = cy * sz, R[4] = sx * sy * sz + cx * cz, R[5] = cx * sy * sz - sx * cz;
    R[6] = -sy, R[7] = sx * cy, R[8] = cx * cy;
}

// The rotation matrix from the object frame (columns X, Y, Z) turned by pitch about its y and
// roll about its x axis; the Euler angles unwrapped against the last ones and, with the angle
// smoothing, low-passed over distance.
void orientation(tTrafficObj *obj, tTrafficMotion &m, const double X[3], const double Y[3],
                 const double Z[3], double roll, double pitch)
{
    double F[9];
    for (int i = 0; i < 3; i++) F[3 * i] = X[i], F[3 * i + 1] = Y[i], F[3 * i + 2] = Z[i];
    double *R = obj->RotMat;
    if (roll == 0.0 && pitch == 0.0) {
        std::memcpy(R, F, sizeof F);
    } else {
        const double rp[3] = {roll, pitch, 0.0};
        double B[9];
        rotZYX(rp, B); // Ry(pitch) Rx(roll)
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                R[3 * i + j] = F[3 * i] * B[j] + F[3 * i + 1] * B[3 + j] + F[3 * i + 2] * B[6 + j];
    }
    const double yaw = std::atan2(R[3], R[0]);
    const double sz = std::sin(yaw), cz = std::cos(yaw);
    const double ang[3] = {std::atan2(sz * R[2] - cz * R[5], cz * R[4] - sz * R[1]),
                           std::atan2(-R[6], R[3] * sz + R[0] * cz), yaw};
    double r[3];
    for (int k = 0; k < 3; k++) {
        const double jump = ang[k] - m.rRaw[k];
        if (jump > Unwrap)
            m.rOff[k] -= TwoPi;
        else if (jump < -Unwrap)
            m.rOff[k] += TwoPi;
        m.rRaw[k] = ang[k];
        r[k] = ang[k] + m.rOff[k];
    }
    if (m.Model.SmoothRotAng && m.Model.SmoothRotAngInvS > 0.0) {
        const double ds = m.StepDist * m.Model.SmoothRotAngInvS;
        const double k = ds / (1.0 + ds);
        for (int i = 0; i < 3; i++) obj->r_zyx[i] += (r[i] - obj->r_zyx[i]) * k;
        rotZYX(obj->r_zyx, R);
    } else {
        std::memcpy(obj->r_zyx, r, sizeof r);
    }
}

} // namespace

void trafficObj_CalcSingleTrack(tTrafficMotion *mp, const tTrafficObjPriv *pp, double v, double dt)
{
    tTrafficMotion &m = *mp;
    const tTrafficObjPriv &priv = *pp;
    const auto &M = m.Model;
    const double Cf = M.Cf, Cr = M.Cr, lf = priv.AxleDistFront, lr = priv.AxleDistRear;
    const double l = lf + lr, mass = M.Mass, Izz = M.I[2], lh = M.CoM2RearHitch;
    const double s = v < 0 ? -1.0 : 1.0, F = m.F_ky, delta = m.SteerAng;
    const double b0 = m.BetaAng, r0 = m.YawRateST;
    const double Q = Cf * lf * lf + Cr * lr * lr;
    // a11 beta + a12 r = b1, a21 beta + a22 r = b2; a12 and a22 carry a factor 1/v, taken out.
    const double a11 = mass * v + s * dt * (Cf + Cr);
    const double a12v = s * dt * ((Cf * lf - Cr * lr) + mass * v * v);
    const double a21 = s * dt * (lf * Cf - lr * Cr);
    const double a22v = Izz * v + s * dt * Q;
    const double b1 = mass * v * b0 + s * dt * (Cf * delta - F);
    const double b2 = Izz * r0 + s * dt * (lf * Cf * delta + lh * F);
    const double det = Izz * mass * v * v + s * dt * Izz * v * (Cf + Cr) +
                       dt * dt * Cf * Cr * l * l + dt * dt * mass * v * v * (Cr * lr - Cf * lf) +
                       s * dt * mass * v * Q;
    if (det == 0.0) return;
    m.BetaAng = (b1 * a22v - a12v * b2) / det;
    m.YawRateST = v * (a11 * b2 - a21 * b1) / det;
    m.YawST += dt * m.YawRateST;
    m.CourseAng = m.YawST + m.BetaAng;
}

int trafficObj_PosUpdate(tTrafficObj *obj, tTrafficObjPriv *priv, int mode)
{
    if (obj == nullptr || priv == nullptr || priv->Motion == nullptr) return 0;
    // A semitrailer hangs at its towing object's hitch: its trailer model moves it.
    if (obj->MotionKind == TrfMotion_SemiTrailer) {
        trafficObj_CalcTrailerModel(obj, priv);
        return 0;
    }
    tTrafficMotion &m = *priv->Motion;
    const double dt = stepTime(m);
    if (dt <= 0.0) return 0;
    const int kind = obj->MotionKind;
    const bool waiting = IsWaitingSrcObj(priv) != 0;
    const bool vehicle = kind == TrfMotion_4Wheel || kind == TrfMotion_2Wheel;
    const bool course = kind == TrfMotion_Course || kind == TrfMotion_Pedestrian;

    if (mode == TrfRoadEval_FolTrajGlobal) {
        if (targetPointLateral(obj, priv, dt) < 0) return 0;
    } else {
        obj->tRoad += priv->PathLatVel * dt;
    }
    if (mode != TrfRoadEval_RoadOnly && mode != TrfRoadEval_FolTrajGlobal) {
        if (trafficObj_GetPosOnRoad_CoM_ST(obj, priv) != 0) {
            leftRoute(obj, priv);
            return 0;
        }
    } else {
        if (course)
            courseStep(obj, priv, mode, dt);
        else if (vehicle && dynamicSingleTrackStep(obj, priv, mode, waiting, dt) < 0)
            return 0;
        if (takeRoadOver(obj, priv, waiting, dt) < 0) return 0;
        locateFr1(priv);
    }

    // Accelerations from the speeds of the last step.
    const double v = priv->PathVel;
    m.StepLatAcc = (m.LatVelBase - m.LatVelBasePrev) / dt;
    obj->LongAcc = (v - m.PathVelPrev) / dt;
    m.StepLongAcc = (m.LongVelBase - m.LongVelBasePrev) / dt;
    m.PathVelPrev = v;
    m.LongVelBasePrev = m.LongVelBase;
    m.LatVelBasePrev = m.LatVelBase;
    trafficObj_UpdateStepLights(obj, priv);

    // Object frame: the course axes, upright for pedestrians, at the yaw angle for vehicles.
    double X[3], Y[3], Z[3];
    std::memcpy(X, m.Heading, sizeof X);
    std::memcpy(Y, m.Lateral, sizeof Y);
    std::memcpy(Z, m.Normal, sizeof Z);
    if (kind == TrfMotion_Pedestrian) {
        Z[0] = Z[1] = 0.0, Z[2] = 1.0;
        planeFrame(Z, std::atan2(m.Heading[1], m.Heading[0]), X, Y);
    } else {
        m.ay += (obj->rzv * v - m.ay) * dt / (dt + 0.5);
        if (std::fabs(obj->rzv) <= 1e-6) {
            m.Radius = 1e9;
            m.Curvature = 1e-9;
        } else {
            m.Radius = v / obj->rzv;
            m.Curvature = m.Radius != 0.0 ? 1.0 / m.Radius : 0.0;
        }
    }
    if (vehicle) {
        if (m.StepDist > 1e-6 && !waiting) trafficObj_CalcSingleTrack(&m, priv, v, dt);
        planeFrame(Z, m.YawST, X, Y);
    }

    // Roll and pitch of the body.
    const double h = priv->zCoM;
    const auto &M = m.Model;
    if (!waiting) {
        if (kind == TrfMotion_4Wheel) {
            if (M.C_roll > 0)
                bodyAngleStep(M.I[0], M.Mass * std::clamp(m.ay, -G, G) * h, M.C_roll, M.D_roll, dt,
                              &m.Roll_X, &m.RollVel);
            if (M.C_pitch > 0)
                bodyAngleStep(M.I[1], -M.Mass * std::clamp(obj->LongAcc, -G, G) * h, M.C_pitch,
                              M.D_pitch, dt, &m.Pitch_X, &m.PitchVel);
        } else if (kind == TrfMotion_2Wheel) {
            m.Roll_X = -std::atan(m.ay / G); // leaning into the curve
        }
    }
    const bool body = kind == TrfMotion_4Wheel || kind == TrfMotion_2Wheel;
    orientation(obj, m, X, Y, Z, body ? m.Roll_X : 0.0, body ? m.Pitch_X : 0.0);

    // Reference point behind the centre of mass; a leaning two-wheeler's centre of mass lowers.
    double P[3];
    std::memcpy(P, m.CoM_0, sizeof P);
    if (kind == TrfMotion_2Wheel)
        for (int i = 0; i < 3; i++) P[i] -= h * (1.0 - std::cos(m.Roll_X)) * Z[i];
    const double *R = obj->RotMat;
    for (int i = 0; i < 3; i++) obj->t_0[i] = P[i] - priv->Fr12CoM * R[3 * i];
    return 0;
}

int trafficObj_LocateOnRoad(tTrafficObj *obj, tTrafficObjPriv *priv, const double q[3],
                            tTrafficRoadEvalRes *res)
{
    const int rv = evalGround(obj, priv, q, res);
    if (rv != 0) return rv;
    // The paths under the object are the free-motion step's to take (its caller's).
    trafficObj_TakeRoadInfo(obj, priv, res, 0);
    obj->sRoad = res->s;
    obj->tRoad = res->t;
    obj->t2Ref = res->t + res->tOff;
    if (priv->Motion != nullptr) priv->Motion->CoM_tRoad = res->t;
    return 0;
}

void trafficObj_UpdateStepLights(tTrafficObj *obj, tTrafficObjPriv *priv)
{
    const tTrafficMotion *m = priv->Motion;
    if (priv->Lights == nullptr || m == nullptr || m->nMan <= 0 || !m->Started) return;
    if (m->LongManIdx < 0 || m->LongManIdx >= m->nMan || m->Man[m->LongManIdx].nLongSteps <= 0)
        return;
    const double v = priv->PathVel;
    Lights_Set_LightElem_Reverse(priv->Lights, v < -0.1 ? 1 : 0);
    const tTrafficMan &man = m->Man[m->LongManIdx];
    const bool autoStep = m->LongStepIdx >= 0 && m->LongStepIdx < man.nLongSteps &&
                          man.LongSteps[m->LongStepIdx].LongKind == TrfLong_Auto;
    int brake = -1; // the autonomous driver sets it
    if (!autoStep) brake = (v > 0 && obj->LongAcc < -1.0) || (v < 0 && obj->LongAcc > 1.0) ? 1 : 0;
    if (std::fabs(v) < 0.1) brake = 1;
    if (brake >= 0) Lights_Set_LightElem_Brake(priv->Lights, brake);
}

int trafficObj_CalcPosWithFreeMotion(tTrafficObj *obj, tTrafficObjPriv *priv, tTrafficManStep *step)
{
    if (obj == nullptr || priv == nullptr) return 0;
    tTrafficMotion *m = priv->Motion;
    const double dt = m != nullptr ? stepTime(*m) : SimCore.DeltaT;
    const double invDt = dt > 0 ? 1.0 / dt : 0.0;
    // A replay writes the recorded pose; channels past the end of the recording leave the pose
    // as the last written one and end the step.
    if (m != nullptr && (step == nullptr || step->Long.UseIFF)) {
        double time = priv->ObjTime;
        if (step != nullptr)
            time = step->Long.tOffset + (step->Long.Restart ? m->LongProgress[0] : priv->ObjTime);
        int endT = 0, endR = 0;
        for (int k = 0; k < 3; k++) {
            double v = 0.0;
            int r = Traffic_IFF_RoleEval(m, TrfIFF_FM_tx + k, time, &v);
            if (r == 0) obj->t_0[k] = v;
            if (r >= 0) endT = r;
            r = Traffic_IFF_RoleEval(m, TrfIFF_FM_rx + k, time, &v);
            if (r == 0) obj->r_zyx[k] = v;
            if (r >= 0) endR = r;
        }
        if (step != nullptr && (endT != 0 || endR != 0)) step->EndFlag = 1;
    }
    if (!traffic.FreeMotionLegacy) rotZYX(obj->r_zyx, obj->RotMat);

    const double *R = obj->RotMat, h = priv->zCoM;
    double com[3], q[3];
    for (int i = 0; i < 3; i++) {
        com[i] = obj->t_0[i] + priv->Fr12CoM * R[3 * i];
        q[i] = com[i] - h * R[3 * i + 2];
    }
    const bool ignoreRoad = step != nullptr && step->Long.IgnoreRoadPos;
    if (ignoreRoad && m != nullptr) m->StepLatVel = m->StepLatAcc = priv->PathLatVel = 0.0;
    tTrafficRoadEvalRes res;
    const double tPrev = m != nullptr ? m->CoM_tRoad : obj->tRoad;
    if (trafficObj_LocateOnRoad(obj, priv, q, &res) == 0) {
        if (step != nullptr && m != nullptr) {
            // Moving to the left is a positive lateral speed, as on the road-following path.
            if (!ignoreRoad) {
                const double w = (res.t - tPrev) * invDt;
                m->StepLatAcc = (w - m->StepLatVel) * invDt;
                m->StepLatVel = priv->PathLatVel = w;
            }
            priv->Routing.RoadPath = priv->Routing.CurElemPath = res.Path;
            priv->RoutingRE.CurCustomPath = res.CustomPath;
            for (int i = 0; i < 3; i++) priv->Routing.RouteDir[i] = res.suv[i];
        }
    } else {
        trafficObj_EndOfRoadTest(obj, priv, &res, dt);
        if (step != nullptr && !ignoreRoad) {
            if (logOn())
                Log("%.3fs Traffic Object %s: left route/path with FreeMotion maneuver step\n",
                    SimCore.Time, obj->Name);
            TrafficObj_Deactivate(obj, priv, 1);
            return 0;
        }
    }
    if (traffic.FreeMotionLegacy) rotZYX(obj->r_zyx, obj->RotMat);
    if (m == nullptr) return 0;

    double d[3];
    for (int i = 0; i < 3; i++) {
        d[i] = com[i] - m->CoM_0_prev[i];
        m->CoM_v_0[i] = d[i] * invDt;
    }
    std::memcpy(m->CoM_0, com, sizeof m->CoM_0);
    std::memcpy(m->CoM_0_prev, com, sizeof m->CoM_0_prev);
    m->StepDist = std::sqrt(dot(d, d));
    m->StepDistXY = std::hypot(d[0], d[1]);
    const double vPrev = priv->PathVel;
    m->CoM_v = priv->PathVel = m->StepDist * invDt;
    obj->Distance += m->StepDist;
    if (step == nullptr) return 0;

    const double v = priv->PathVel;
    m->StepLongVel = v;
    obj->LongAcc = m->StepLongAcc = (v - vPrev) * invDt;
    if (obj->MotionKind != TrfMotion_Pedestrian) {
        m->ay += (v * obj->rzv - m->ay) * dt / (dt + 0.5);
        if (std::fabs(obj->rzv) > 1e-6) {
            m->Radius = v / obj->rzv;
            m->Curvature = m->Radius != 0.0 ? 1.0 / m->Radius : 0.0;
        } else {
            m->Radius = 1e9;
            m->Curvature = 1e-9;
        }
    }
    for (int i = 0; i < 3; i++) {
        m->Heading[i] = R[3 * i];
        m->Lateral[i] = R[3 * i + 1];
        m->Normal[i] = R[3 * i + 2];
    }
    if (obj->Towed != nullptr) {
        m->YawRateST = obj->rzv;
        m->YawST = obj->r_zyx[2];
    }
    return 0;
}
