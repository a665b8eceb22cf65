// Trailers of traffic objects. A semitrailer is not driven by maneuvers: each object step its
// model moves it behind the rear hitch of the object towing it. Driving forward the trailer axle
// has planar yaw and side-slip dynamics and a lateral coupling force at the hitch, which the
// towing object feels as F_ky; standing, reversing and right after placement the trailer hangs
// kinematically at the hitch. The articulation angle never exceeds its limit.
#include "traffic/TrafficTrailer.h"

#include "core/num/Vec3.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "driver/env/RouteUtils_DynPath.h"
#include "driver/env/TrafficObj.h"
#include "driver/startpos/StartPosition_Traffic.h"
#include "infofile/Info.h"
#include "road/eval/RoadEval.h"
#include "traffic/TrafficMan.h"
#include "traffic/TrafficMotion.h"
#include "traffic/TrafficRoadPos.h"
#include "traffic/TrafficUtil_Internal.h"
#include "traffic/Traffic_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr double TwoPi = 2 * M_PI;

using trfUtil::cross;
using trfUtil::dot;
using trfUtil::logOn;
using trfUtil::unit;
// Angle into [-pi, pi].
double wrap(double a)
{
    a = std::fmod(a, TwoPi);
    if (a > M_PI) a -= TwoPi;
    if (a < -M_PI) a += TwoPi;
    return a;
}

double stepTime(const tTrafficMotion &m)
{
    return m.StepTime > 0 ? m.StepTime : SimCore.DeltaT;
}

// Road normal of the object's last accepted evaluation; upright before any.
void roadNormal(const tTrafficObjPriv &p, double n[3])
{
    for (int i = 0; i < 3; i++) n[i] = p.RoadFr[3 * i + 2];
    if (unit(n) == 0.0) n[0] = n[1] = 0.0, n[2] = 1.0;
}

// The body normal of the motion record; the road normal when it has none yet.
void bodyNormal(const tTrafficMotion &m, const double n[3], double z[3])
{
    std::memcpy(z, m.Normal, 3 * sizeof(double));
    if (unit(z) == 0.0) std::memcpy(z, n, 3 * sizeof(double));
}

// The direction of yaw psi in the plane normal to z.
void yawDir(const double z[3], double psi, double d[3])
{
    const double h[3] = {std::cos(psi), std::sin(psi), 0.0};
    double y[3];
    cross(y, z, h);
    cross(d, y, z);
    unit(d);
}

// Takes the trailer out and releases its towing object from the coupling force.
void disable(tTrafficObj *obj, tTrafficObjPriv *priv, tTrafficTrailerModel &tm, tTrafficMotion *lm)
{
    TrafficObj_Deactivate(obj, priv, 1);
    tm.Active = 0;
    tm.F = 0.0;
    if (lm != nullptr) lm->F_ky = 0.0;
}

void unstable(tTrafficObj *obj, tTrafficObjPriv *priv, tTrafficTrailerModel &tm, tTrafficMotion *lm,
              const char *lead)
{
    Log("Traffic Object %s and Traffic Object %s: Trailer model unstable. Trailer will be "
        "disabled\n",
        lead, obj->Name);
    disable(obj, priv, tm, lm);
}

// Pose of the trailer hanging at the hitch H with yaw psi: the axle point on the axle's routing,
// the body axes from hitch to axle, the centre of mass, and the axes rebuilt along the motion.
// vel receives the unit direction of motion (the velocity's direction), B the body frame
// (row-major, columns x, y, z): its x-axis runs from the axle's road contact to the hitch, so
// the king pin, b ahead of the centre of mass along it at the hitch height, is the hitch itself.
void hangAt(tTrafficObjPriv &T, tTrafficTrailerModel &tm, const double H[3], double psi,
            const double n[3], double vel[3], double B[9])
{
    tTrafficMotion &m = *T.Motion;
    double z[3], d[3];
    bodyNormal(m, n, z);
    yawDir(z, psi, d);
    const double hz = tm.HitchZ, ab = tm.a + tm.b;
    double P[3];
    for (int i = 0; i < 3; i++) P[i] = H[i] - ab * d[i] - hz * z[i];
    tTrafficRoadEvalIn in{0.0, 0.0, P[0], P[1], P[2]};
    tTrafficRoadEvalRes res{};
    if (Traffic_RoadEval(&tm.Axle, TrfRE_InXYZ, 1, &in, &res) == 0)
        std::memcpy(P, res.xyz, sizeof P);
    double x[3], y[3], zz[3];
    for (int i = 0; i < 3; i++) x[i] = H[i] - hz * z[i] - P[i];
    if (unit(x) == 0.0) std::memcpy(x, d, sizeof x);
    cross(y, n, x);
    unit(y);
    cross(zz, x, y);
    double C[3];
    for (int i = 0; i < 3; i++) {
        C[i] = H[i] - tm.b * x[i] + (T.zCoM - hz) * zz[i];
        B[3 * i] = x[i], B[3 * i + 1] = y[i], B[3 * i + 2] = zz[i];
    }
    std::memcpy(tm.Body, B, sizeof tm.Body);
    double u[3];
    for (int i = 0; i < 3; i++) u[i] = C[i] - m.CoM_0[i];
    // Only the motion along the road counts: a height step of the road under the axle would
    // otherwise tip the body over.
    const double un = dot(u, n);
    for (int i = 0; i < 3; i++) u[i] -= un * n[i];
    if (dot(u, u) > 1e-6) {
        unit(u);
    } else {
        yawDir(n, m.CourseAng, u);
    }
    std::memcpy(vel, u, sizeof u);
    // The body keeps facing forward when it moves backwards.
    if (dot(u, x) < 0)
        for (double &c : u) c = -c;
    std::memcpy(m.CoM_0_prev, m.CoM_0, sizeof C);
    std::memcpy(m.CoM_0, C, sizeof C);
    std::memcpy(m.Heading, u, sizeof u);
    cross(m.Lateral, n, u);
    unit(m.Lateral);
    cross(m.Normal, u, m.Lateral);
    std::memcpy(tm.Pos, C, sizeof C);
    std::memcpy(tm.Hitch, H, 3 * sizeof(double));
}

// The towing object's body as the trailer hangs on it: its axes x, y and z (columns of the
// row-major R) and its rear hitch H in Fr0 on them. A semitrailer towing the next trailer of a
// chain is the body its model hung at its own hitch; other objects carry their course axes in
// the motion record.
void towingBody(const tTrafficObj &L, const tTrafficObjPriv &lp, double R[9], double H[3])
{
    const tTrafficMotion &lm = *lp.Motion;
    if (L.MotionKind == TrfMotion_SemiTrailer && lm.Trailer != nullptr) {
        std::memcpy(R, lm.Trailer->Body, 9 * sizeof(double));
    } else {
        for (int i = 0; i < 3; i++)
            R[3 * i] = lm.Heading[i], R[3 * i + 1] = lm.Lateral[i], R[3 * i + 2] = lm.Normal[i];
    }
    const double lh = lm.Model.CoM2RearHitch, dz = lm.Model.RearHitchZ - lp.zCoM;
    for (int i = 0; i < 3; i++) H[i] = lm.CoM_0[i] - lh * R[3 * i] + dz * R[3 * i + 2];
}

// Yaw and yaw rate of the towing object: its single-track state where it drives by one (the
// vehicle kinds and trailers), else the yaw of its body R and its turn rate.
void towingYaw(const tTrafficObj &L, const tTrafficMotion &lm, const double R[9], double *yaw,
               double *rate)
{
    const int k = L.MotionKind;
    if (k == TrfMotion_4Wheel || k == TrfMotion_2Wheel || k == TrfMotion_SemiTrailer) {
        *yaw = lm.YawST, *rate = lm.YawRateST;
    } else {
        *yaw = std::atan2(R[3], R[0]), *rate = L.rzv;
    }
}

// Sets the trailer's single-track state to the hitch-bound yaw psi and yaw rate r.
void hangState(tTrafficMotion &m, tTrafficTrailerModel &tm, double psi, double r,
               tTrafficMotion &lm)
{
    tm.Psi = psi;
    tm.r = r;
    tm.Beta = 0.0;
    tm.F = 0.0;
    lm.F_ky = 0.0;
    m.YawST = psi;
    m.YawRateST = r;
    m.CourseAng = psi;
    m.BetaAng = 0.0;
}

// The trailer's public pose: the body frame B of its hanging (see hangAt) as orientation, the
// reference point behind the centre of mass along it, the road position of the ground point
// (kept when the point is off the routing) and the speed.
void publish(tTrafficObj *obj, tTrafficObjPriv *priv, const double B[9])
{
    tTrafficMotion &m = *priv->Motion;
    double *R = obj->RotMat;
    std::memcpy(R, B, 9 * sizeof(double));
    obj->r_zyx[2] = std::atan2(R[3], R[0]);
    obj->r_zyx[1] = -std::asin(std::clamp(R[6], -1.0, 1.0));
    obj->r_zyx[0] = std::atan2(R[7], R[8]);
    for (int i = 0; i < 3; i++) obj->t_0[i] = m.CoM_0[i] - priv->Fr12CoM * R[3 * i];
    const double h = priv->zCoM;
    tTrafficRoadEvalIn in{obj->sRoad, 0.0, m.CoM_0[0] - h * m.Normal[0],
                          m.CoM_0[1] - h * m.Normal[1], m.CoM_0[2] - h * m.Normal[2]};
    tTrafficRoadEvalRes res{};
    if (Traffic_RoadEval(priv, TrfRE_InXYZ, 1, &in, &res) == 0) {
        trafficObj_GetInfFromRE(obj, priv, &res);
        m.CoM_sRoad = res.s;
        m.CoM_tRoad = res.t;
    }
    obj->LongVel = priv->PathVel;
    obj->Distance += std::fabs(m.StepDist);
}

} // namespace

void trafficObj_CalcTrailerModel(tTrafficObj *obj, tTrafficObjPriv *priv)
{
    if (obj == nullptr || priv == nullptr || priv->Motion == nullptr ||
        priv->Motion->Trailer == nullptr)
        return;
    tTrafficMotion &m = *priv->Motion;
    tTrafficTrailerModel &tm = *m.Trailer;
    tTrafficObjPriv *lp = m.LeaderPriv;
    tTrafficObj *L = obj->Towing;
    if (lp == nullptr || lp->Motion == nullptr || L == nullptr) return;
    tTrafficMotion &lm = *lp->Motion;
    const double dt = stepTime(m);
    if (dt <= 0.0) return;

    if (L->State == TrfState_Inactive) {
        if (logOn()) Log("%.3fs Traffic Object %s: lead vehicle hidden\n", SimCore.Time, obj->Name);
        disable(obj, priv, tm, &lm);
        return;
    }
    if (tm.Skip) {
        tm.Skip = 0;
        return;
    }

    const int wasActive = tm.Active;
    double vL = std::fabs(lp->PathVel);
    {
        const double along = dot(lm.CoM_v_0, lm.Heading);
        if (along < 0 || (along == 0.0 && lp->PathVel < 0)) vL = -vL;
    }
    double vT = priv->PathVel;
    bool dynamics = false;
    if (tm.Phase == TrfTrailerPhase_Placed) {
        tm.Phase = TrfTrailerPhase_FirstStep;
        if (!wasActive) return;
    } else {
        if (tm.Phase == TrfTrailerPhase_FirstStep) vT = vL, tm.Phase = TrfTrailerPhase_Running;
        if (std::fabs(vL) < 0.001) {
            std::memcpy(tm.Pos, m.CoM_0, sizeof tm.Pos);
            if (!wasActive) return;
        } else {
            tm.Active = 1;
            if (std::fabs(vT) < 0.001) tm.r = tm.Beta = m.BetaAng = 0.0;
            dynamics = vT > 0;
        }
    }

    // Yaw and side-slip dynamics of the axle, implicit over the step.
    if (dynamics) {
        const double v = vT, mass = m.Model.Mass, J = m.Model.I[2], C = tm.C, a = tm.a;
        double Fr = 0.0, lr = 0.0;
        if (m.TrailerPriv != nullptr && m.TrailerPriv->Motion != nullptr &&
            m.TrailerPriv->Motion->Trailer != nullptr) {
            Fr = m.TrailerPriv->Motion->Trailer->F;
            lr = m.Model.CoM2RearHitch;
        }
        const double mv = mass * v, D1 = dt * dt * C * a * mv, D2 = C * dt, D3 = a * a * C * dt;
        const double D4 = (D2 + mv) * J, k = 1.0 / (D3 * mass + D1 + D4);
        const double bs = tm.Beta + dt * (tm.F - Fr) / mv;
        const double rs = tm.r + dt * (tm.F * tm.b + Fr * lr) / J;
        tm.r = k * (D4 * rs + D2 * a * mv * bs);
        tm.Psi += k * (D1 * bs + D4 * dt * rs);
        tm.Beta = k * (a * C - mv * v) * dt * J * rs / v + k * (v * J + D3) * mass * bs;
        if (std::fabs(tm.r) >= TwoPi) {
            if (logOn())
                Log("%.3fs Traffic Object %s and Traffic Object %s: trailer model: yaw rate too "
                    "great\n",
                    SimCore.Time, L->Name, obj->Name);
            unstable(obj, priv, tm, &lm, L->Name);
            return;
        }
    }

    double n[3], z[3];
    roadNormal(*priv, n);
    bodyNormal(m, n, z);
    if (dot(n, z) < 0.1) {
        if (logOn())
            Log("%.3fs Traffic Object %s and Traffic Object %s: trailer model: relative pitch "
                "angle too great\n",
                SimCore.Time, L->Name, obj->Name);
        unstable(obj, priv, tm, &lm, L->Name);
        return;
    }
    // The towing object's rear hitch on its body, with the body's axes x, y and z.
    const double lh = lm.Model.CoM2RearHitch;
    double RL[9], H[3];
    towingBody(*L, *lp, RL, H);
    const double xL[3] = {RL[0], RL[3], RL[6]}, yL[3] = {RL[1], RL[4], RL[7]},
                 zL[3] = {RL[2], RL[5], RL[8]};
    const double phi = wrap(tm.Phi), phiMax = tm.ArticulationAngle_max * num::Deg2RadShort;
    double yawL, rL;
    towingYaw(*L, lm, RL, &yawL, &rL);
    const double C0[3] = {m.CoM_0[0], m.CoM_0[1], m.CoM_0[2]};
    double vel[3], B[9];

    if (vT <= 0 || tm.Phase != TrfTrailerPhase_Running ||
        (!wasActive && vT > 0 && std::fabs(phi) > phiMax)) {
        hangState(m, tm, yawL + std::clamp(phi, -phiMax, phiMax), rL, lm);
        hangAt(*priv, tm, H, tm.Psi, n, vel, B);
    } else {
        const bool limited = std::fabs(phi) > phiMax;
        if (limited)
            hangState(m, tm, yawL - std::clamp(wrap(yawL - tm.Psi), -phiMax, phiMax), rL, lm);
        m.CourseAng = tm.Psi + tm.Beta;
        // The centre of mass travels along its course, yaw plus side slip: moved along the yaw
        // alone it would track like an axle, and the trailer would cut into a bend as if its
        // axle sat under the centre of mass.
        double xPsi[3];
        yawDir(n, m.CourseAng, xPsi);
        double c = dot(xL, xPsi);
        // A trailer almost across its towing object would run away with the hitch's travel.
        if (std::fabs(c) < 0.3) c = std::copysign(0.3, c);
        double dH[3];
        for (int i = 0; i < 3; i++) dH[i] = H[i] - tm.Hitch[i];
        const double s = dot(dH, xL) / c;
        double d[3];
        yawDir(z, tm.Psi, d);
        const double hz = tm.HitchZ - priv->zCoM;
        for (int i = 0; i < 3; i++) {
            tm.Pos[i] += s * xPsi[i];
            tm.Hitch[i] = tm.Pos[i] + tm.b * d[i] + hz * z[i];
        }
        // Coupling force from the hitch offset and the hitch speeds across the towing object.
        double wL[3], armL[3], vHL[3], wT[3], armT[3], vHT[3], e[3], dv[3];
        for (int i = 0; i < 3; i++) {
            wL[i] = rL * zL[i], armL[i] = -lh * xL[i];
            wT[i] = tm.r * n[i], armT[i] = tm.b * d[i];
        }
        cross(vHL, wL, armL);
        cross(vHT, wT, armT);
        for (int i = 0; i < 3; i++) {
            vHL[i] += lm.CoM_v_0[i];
            vHT[i] += s / dt * xPsi[i];
            e[i] = H[i] - tm.Hitch[i];
            dv[i] = vHL[i] - vHT[i];
        }
        tm.F = tm.C_coupling * dot(e, yL) + tm.D_coupling * dot(dv, yL);
        lm.F_ky = tm.F;
        double psiT = tm.Psi;
        if (!limited) {
            // The body points from its centre of mass to the towing hitch.
            double w[3];
            for (int i = 0; i < 3; i++) w[i] = H[i] - (tm.Pos[i] + hz * z[i]);
            const double wx = w[0], wy = w[1], dx = d[0], dy = d[1];
            const double nw = std::hypot(wx, wy), nd = std::hypot(dx, dy);
            if (nw > 0 && nd > 0) {
                const double ang =
                    std::acos(std::clamp((wx * dx + wy * dy) / (nw * nd), -1.0, 1.0));
                psiT += dx * wy - dy * wx >= 0 ? ang : -ang;
            }
            m.YawST = psiT;
            m.YawRateST = tm.r;
            m.BetaAng = tm.Psi + tm.Beta - psiT;
        }
        hangAt(*priv, tm, H, psiT, n, vel, B);
    }

    // The trailer never runs faster than its towing object, nor against its direction.
    double step[3];
    for (int i = 0; i < 3; i++) step[i] = m.CoM_0[i] - C0[i];
    const double dist = dot(step, vel);
    const double vModel = std::copysign(std::fabs(dist) / dt, vL);
    if (vL >= -0.001)
        vT = vL <= 0.001 || vModel < 0 ? 0.0 : std::min(vL, vModel);
    else
        vT = vModel > 0 ? 0.0 : std::max(vL, vModel);
    const double av = std::fabs(vT);
    priv->PathVel = vT;
    m.CoM_v = av;
    for (int i = 0; i < 3; i++) m.CoM_v_0[i] = vel[i] * av;
    m.StepDist = dist;
    m.StepLatVel = lm.StepLatVel;
    tm.Phi = wrap(m.YawST - yawL);
    if (av < 0.001) tm.Active = 0;
    if (vT < 0.001) tm.F = 0.0, lm.F_ky = 0.0;
    publish(obj, priv, B);
}

void trafficObj_ResetTrailerChain(tTrafficObjPriv *priv)
{
    for (int k = 0; priv != nullptr && priv->Motion != nullptr && k < 64; k++) {
        tTrafficObjPriv *t = priv->Motion->TrailerPriv;
        if (t == nullptr || t->Motion == nullptr || t->Motion->Trailer == nullptr) return;
        t->Motion->Trailer->Phase = TrfTrailerPhase_Placed;
        priv = t;
    }
}

tTrafficTrailerModel *trafficObj_NewTrailerModel(tTrafficMotion *m)
{
    if (m == nullptr) return nullptr;
    if (m->Trailer == nullptr) {
        m->Trailer = new (std::nothrow) tTrafficTrailerModel{};
        if (m->Trailer == nullptr) return nullptr;
        m->Trailer->Axle.Routing.RouteObjId = m->Trailer->Axle.RoutingRE.RoutingObjId = -1;
        m->Trailer->ArticulationAngle_max = 60;
        m->Trailer->Visible = 1;
    }
    return m->Trailer;
}

tTrafficObjPriv *trafficObj_UpdateDynPathTrailer(tTrafficObjPriv *priv)
{
    if (priv == nullptr || priv->Motion == nullptr) return nullptr;
    tTrafficMotion &m = *priv->Motion;
    if (m.Trailer == nullptr || m.LeaderPriv == nullptr) return nullptr;
    trafficObj_UpdateDynPathToLeadRoute(priv, m.LeaderPriv);
    return trafficObj_UpdateDynPathToLeadRoute(&m.Trailer->Axle, priv);
}

void trafficObj_TrailerTakeRouting(tTrafficTrailerModel *tm, const tTrafficObjPriv *priv)
{
    if (tm == nullptr || priv == nullptr) return;
    tTrafficObjPriv &a = tm->Axle;
    a.Routing = priv->Routing;
    a.RoutingRE.RoutingObjId = priv->RoutingRE.RoutingObjId;
    a.RoutingRE.DynPathMode = priv->RoutingRE.DynPathMode;
    a.RoutingRE.ModeFlag = priv->RoutingRE.ModeFlag;
    std::memcpy(a.RoutingRE.DynPathLen, priv->RoutingRE.DynPathLen, sizeof a.RoutingRE.DynPathLen);
    std::memcpy(a.RoutingRE.DynPathLenRef, priv->RoutingRE.DynPathLenRef,
                sizeof a.RoutingRE.DynPathLenRef);
}

void trafficObj_DeleteTrailerModel(tTrafficMotion *m)
{
    if (m == nullptr || m->Trailer == nullptr) return;
    RoadDeleteRoadEval(m->Trailer->Axle.RoutingRE.RoadEval);
    RoadDeleteRoadPathCurveEval(m->Trailer->Axle.RoutingRE.PathCurveEval);
    delete m->Trailer;
    m->Trailer = nullptr;
}

int trafficObj_DefaultTowingHitch(tTrafficObj *towing, tTrafficObjPriv *lp, double frontHitchZ,
                                  int verbose)
{
    if (towing == nullptr || lp == nullptr || lp->Motion == nullptr) return 0;
    auto &LM = lp->Motion->Model;
    if (LM.RearHitchZ > 0) return 0;
    LM.CoM2RearHitch = lp->Fr12CoM + 0.1;
    LM.RearHitchZ = frontHitchZ;
    if (!LM.AnimateHitch || towing->OriginMark != 0) return 0;
    int n = 0;
    const tTrafficGeoObj *pool = Traffic_GetGeoObjs(&n);
    if (towing->AnimCatId < 0 || towing->AnimCatId >= n) return 0;
    // A copy: the pool may move when it grows (the file name is a block of its own).
    const tTrafficGeoObj g = pool[towing->AnimCatId];
    const double lwh[3] = {g.Length, g.Width, g.Height};
    const double hitch[2] = {lp->Fr12CoM - LM.CoM2RearHitch, LM.RearHitchZ};
    const int cat = Traffic_AddGeoObj(g.FName, g.MotionKind, g.ObjectKind, g.ObjectClass, g.Color,
                                      lwh, g.zOff, g.Fr12CoM, hitch, g.Fr12Obj, verbose);
    if (cat < 0) return -1;
    towing->AnimCatId = cat;
    return 0;
}

namespace {

// The trailer's position in its chain: its own records with its towing object's, or false.
struct ChainLink {
    tTrafficObj *L, *T;
    tTrafficObjPriv *Lp, *Tp;
};
bool nextLink(tTrafficObj *L, tTrafficObjPriv *Lp, ChainLink &c)
{
    if (L == nullptr || Lp == nullptr || Lp->Motion == nullptr) return false;
    tTrafficObjPriv *Tp = Lp->Motion->TrailerPriv;
    tTrafficObj *T = L->Towed;
    if (T == nullptr || Tp == nullptr || Tp->Motion == nullptr || Tp->Motion->Trailer == nullptr)
        return false;
    c = {L, T, Lp, Tp};
    return true;
}

// A chain can never be longer than the objects there are; this bounds a miswired loop.
constexpr int ChainMax = 64;

void lostRouting(const ChainLink &c)
{
    TrafficObj_Deactivate(c.T, c.Tp, 1);
    c.Tp->Motion->Trailer->Active = 0;
    c.Tp->Motion->Trailer->F = 0.0;
    c.Lp->Motion->F_ky = 0.0;
}

} // namespace

void AdaptTrailerPath(tTrafficObj *pub, tTrafficObjPriv *priv, int prepend)
{
    ChainLink c{};
    tTrafficObj *L = pub;
    tTrafficObjPriv *Lp = priv;
    for (int k = 0; k < ChainMax && nextLink(L, Lp, c); k++, L = c.T, Lp = c.Tp) {
        tTrafficTrailerModel &tm = *c.Tp->Motion->Trailer;
        tRoadInst *road = Env.Road;
        const int kind = c.Lp->Routing.Kind;
        if (CopyObjRoute(c.Tp, c.Lp, road, c.T->Name) != 0) {
            lostRouting(c);
            return;
        }
        if (kind == TrfRouting_Route && c.Tp->Route2DynPath != nullptr)
            RU_Route2DynPath_ChangeRoute(c.Tp->Route2DynPath, c.Lp->Routing.RouteObjId);
        double s1 = c.Lp->RoutingRE.s - c.Lp->Motion->Model.CoM2RearHitch - tm.b;
        auto &rt = c.Tp->Routing;
        auto &re = c.Tp->RoutingRE;
        // A trailer behind the first path of its towing object's list needs the paths before it.
        if (kind == TrfRouting_DynPath && prepend && s1 < 0)
            trafficObj_PrependPredecessorPaths(road, rt.DynPathObjId, re.DynPathLen,
                                               re.DynPathLenRef, &rt.nDynPath, &s1);
        trafficObj_TrailerTakeRouting(&tm, c.Tp);
        if (kind == TrfRouting_Route && road != nullptr && tm.Axle.RoutingRE.RoadEval != nullptr &&
            trafficObj_BindRoute(tm.Axle.RoutingRE.RoadEval, road, rt.RouteObjId) != 0) {
            if (logOn())
                Log("%.3fs Traffic Object %s: trailer road eval set route failed\nRouteObjId: %d, "
                    "UsePath: 1\n",
                    SimCore.Time, c.T->Name, rt.RouteObjId);
            lostRouting(c);
            return;
        }
        double s2 = s1 - tm.a;
        if (kind == TrfRouting_DynPath && prepend && s2 < 0) {
            auto &ar = tm.Axle.Routing;
            auto &ae = tm.Axle.RoutingRE;
            trafficObj_PrependPredecessorPaths(road, ar.DynPathObjId, ae.DynPathLen,
                                               ae.DynPathLenRef, &ar.nDynPath, &s2);
        }
        if (!prepend) continue;
        const tTrafficMotion &m = *c.Tp->Motion;
        const double h = c.Tp->zCoM;
        tTrafficRoadEvalIn in{c.T->sRoad, 0.0, m.CoM_0[0] - h * m.Normal[0],
                              m.CoM_0[1] - h * m.Normal[1], m.CoM_0[2] - h * m.Normal[2]};
        tTrafficRoadEvalRes res{};
        if (Traffic_RoadEval(c.Tp, TrfRE_InXYZ, 0, &in, &res) != 0) return;
        re.s = res.s;
        re.t = res.t;
        c.T->sRoad = res.s;
    }
}

namespace {

constexpr int TowingRecLen = 17; // values of the towing-object record of a trailer's start

// Roll, pitch and yaw of the rotation M (row-major, M = Rz Ry Rx).
void anglesOf(const double M[9], double r[3])
{
    const double rz = std::atan2(M[3], M[0]);
    const double cz = std::cos(rz), sz = std::sin(rz);
    const double ry = std::atan2(-M[6], M[0] * cz + M[3] * sz);
    const double cy = std::cos(ry), sy = std::sin(ry);
    r[0] = std::atan2((M[1] * cz + M[4] * sz) * sy + M[7] * cy,
                      (M[2] * cz + M[5] * sz) * sy + M[8] * cy);
    r[1] = ry;
    r[2] = rz;
}

// The towing object as the start positions hang its trailer on it (the layout of the start
// request's lead): centre of mass, body axes x and z, rear-hitch distance and height,
// centre-of-mass height, then the place it starts from: initial, its start s, t and
// orientation; else where it stands, its s and the t of its centre of mass with its body's turn
// against its road frame.
void towingRecord(const tTrafficObj &L, const tTrafficObjPriv &lp, int initial,
                  double rec[TowingRecLen])
{
    const tTrafficMotion &lm = *lp.Motion;
    double R[9], H[3];
    towingBody(L, lp, R, H);
    for (int i = 0; i < 3; i++) {
        rec[i] = lm.CoM_0[i];
        rec[3 + i] = R[3 * i];
        rec[6 + i] = R[3 * i + 2];
    }
    rec[9] = lm.Model.CoM2RearHitch;
    rec[10] = lm.Model.RearHitchZ;
    rec[11] = lp.zCoM;
    if (initial) {
        rec[12] = L.StartS, rec[13] = L.StartT;
        for (int i = 0; i < 3; i++) rec[14 + i] = L.StartOrient[i];
        return;
    }
    rec[12] = L.sRoad, rec[13] = lm.CoM_tRoad;
    double M[9]; // the body in the road frame: road frame transposed times body
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            M[3 * i + j] =
                lp.RoadFr[i] * R[j] + lp.RoadFr[3 + i] * R[3 + j] + lp.RoadFr[6 + i] * R[6 + j];
    anglesOf(M, rec + 14);
}

// The routing the start positions computed for the trailer, into its routing and its axle's.
void takeStartRouting(tTrafficObjPriv &p, const tTrfObjStartRec &rec)
{
    auto &rt = p.Routing;
    auto &re = p.RoutingRE;
    rt.Kind = rec.RoutingKind;
    re.RoutingObjId = rt.RouteObjId = rec.RouteObjId;
    re.DynPathMode = rec.ContMode;
    re.ModeFlag = rec.ContMode == 1 ? 1 : 0;
    const int n = std::clamp(rec.nPaths, 0, static_cast<int>(TrfDynPath_nMax));
    rt.nDynPath = n;
    for (int k = 0; k < n; k++) {
        rt.DynPathObjId[k] = rec.PathObjId[k];
        re.DynPathLenRef[k] = rec.PathValues[k];
        re.DynPathLen[k] = rec.PathValues[StartPos_nPathMax + k];
    }
    trafficObj_TrailerTakeRouting(p.Motion->Trailer, &p);
}

// Where the start positions cannot place a trailer (off its routing, say), it still goes along:
// hung at the moved hitch with the articulation it had (within its limit), at its towing
// object's speed, located on its routing.
void hangAlong(const ChainLink &c)
{
    tTrafficMotion &m = *c.Tp->Motion;
    tTrafficMotion &lm = *c.Lp->Motion;
    tTrafficTrailerModel &tm = *m.Trailer;
    double n[3], RL[9], H[3], vel[3], B[9];
    roadNormal(*c.Tp, n);
    towingBody(*c.L, *c.Lp, RL, H);
    const double phiMax = tm.ArticulationAngle_max * num::Deg2RadShort;
    const double phi = std::clamp(wrap(tm.Phi), -phiMax, phiMax);
    double yawL, rL;
    towingYaw(*c.L, lm, RL, &yawL, &rL);
    hangState(m, tm, yawL + phi, rL, lm);
    std::memcpy(m.CoM_0, tm.Pos, sizeof tm.Pos); // no motion across the jump
    hangAt(*c.Tp, tm, H, tm.Psi, n, vel, B);
    std::memcpy(m.CoM_0_prev, m.CoM_0, sizeof m.CoM_0);
    AdaptTrailerPath(c.L, c.Lp, 1);
    if (c.T->State == TrfState_Inactive) return;
    c.Tp->PathVel = c.Lp->PathVel;
    for (int i = 0; i < 3; i++) m.CoM_v_0[i] = m.Heading[i] * c.Tp->PathVel;
    m.StepDist = 0.0;
    tm.Phi = phi;
    publish(c.T, c.Tp, B);
    std::memcpy(c.Tp->PrevT0, c.T->t_0, sizeof c.Tp->PrevT0);
}

} // namespace

void trafficObj_AdaptTrailerPos(tTrafficObj *pub, tTrafficObjPriv *priv, int initial)
{
    // After a jump the chain first takes the routing the towing object has now.
    if (!initial) AdaptTrailerPath(pub, priv, 0);
    ChainLink c{};
    tTrafficObj *L = pub;
    tTrafficObjPriv *Lp = priv;
    for (int k = 0; k < ChainMax && nextLink(L, Lp, c); k++, L = c.T, Lp = c.Tp) {
        if (c.T->State == TrfState_Inactive) return;
        tTrafficMotion &m = *c.Tp->Motion;
        tTrafficTrailerModel &tm = *m.Trailer;
        // The start positions hang the trailer at the towing hitch with its axle on the
        // routing behind it, as at a start.
        double lead[TowingRecLen];
        towingRecord(*c.L, *c.Lp, initial, lead);
        tTrfObjStartRec rec{};
        tTrfAdjustReq ifc;
        tStartPosRouting routing;
        trafficObj_AssignStartPosIF(c.T, c.Tp, &ifc, &rec, &routing, lead);
        if (Env.Road == nullptr || TrafficObj_AdjustStartPosForFirstMan(Env.Road, &ifc) < 0) {
            hangAlong(c);
        } else {
            takeStartRouting(*c.Tp, rec);
            std::memcpy(c.T->t_0, rec.Fr1Pos, sizeof c.T->t_0);
            std::memcpy(c.T->RotMat, rec.GlobRotMat, sizeof c.T->RotMat);
            std::memcpy(c.Tp->RoadFr, rec.RoadRotMat, sizeof c.Tp->RoadFr);
            tTrafficRoadEvalRes res{};
            getInfoFromStartPosRoadEval(&res, &rec.RoadRes, c.Tp->Routing.Kind);
            if (initial) {
                c.T->StartS = rec.StartS;
                c.T->StartT = rec.StartT;
                trafficObj_InitPosOnRoadStart(c.T, c.Tp, nullptr, &res, &rec, 0);
                c.T->LongVel = c.Tp->PathVel = c.T->StartVelocity;
            } else {
                // The trailer keeps its own start values; a copy carries the new ones.
                tTrafficObj ref = *c.T;
                ref.StartS = rec.StartS;
                ref.StartT = rec.StartT;
                ref.StartVelocity = c.L->LongVel;
                trafficObj_InitPosOnRoadStart(c.T, c.Tp, &ref, &res, &rec, 0);
                c.T->LongVel = c.Tp->PathVel;
            }
            c.T->sRoad = rec.StartS;
            c.T->tRoad = rec.StartT;
            m.StepDist = m.StepDistXY = 0.0;
        }
        if (c.T->State == TrfState_Inactive) return;
        // A jump leaves the trailer where it was put for the step that follows.
        if (!initial) tm.Skip = 1;
    }
}
