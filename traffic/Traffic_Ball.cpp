// The ball of a traffic object: a rigid sphere on the road surface under gravity, a penetration
// contact with damping and friction, rolling resistance and air drag, advanced by one
// semi-implicit Euler step per object cycle. Set-up on the start thread (it makes the ball's
// road handle); the step runs on the simulation thread and allocates nothing.
#include "traffic/TrafficMotion.h"

#include "core/rt/InfoUtils.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "road/eval/RoadEval.h"
#include "road/eval/RoadLookUp.h"
#include "traffic/TrafficUtil_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using trfUtil::cross;
using trfUtil::dot;
using trfUtil::norm;

constexpr double Gravity = 9.806; // [m/s^2]

// A ball parameter: the template's key over the default, the test run's key of the object over
// both.
double ballParam(tInfo *testRun, tInfo *tmpl, int index, const char *key, double def)
{
    const double v = tmpl != nullptr ? iGetDblOpt(tmpl, key, def) : def;
    if (testRun == nullptr) return v;
    char k[128];
    std::snprintf(k, sizeof k, "Traffic.%d.Template.%s", index, key);
    return iGetDblOpt(testRun, k, v);
}

// The surface point and normal under xyz; 0, or -1 when the road has no answer.
int surface(tRoadEval *h, const double xyz[3], double point[3], double normal[3])
{
    const tRoadGeoEvalIn in{xyz[0], xyz[1], xyz[2], 0, 0};
    tRoadGeoEvalRes res;
    if (RoadGeoEval(h, nullptr, &in, &res) != 0) return -1;
    for (int k = 0; k < 3; k++) {
        point[k] = res.xyz[k];
        normal[k] = res.nuv[k];
    }
    return 0;
}

// Force and torque of the contact with the surface (both zero without contact); -1 when a road
// query fails.
int contact(tTrafficBall &b, double F[3], double T[3])
{
    double S[3], n[3], n2[3];
    if (surface(b.RoadEval, b.Pos, S, n) < 0) return -1;
    double P[3];
    for (int k = 0; k < 3; k++) P[k] = b.Pos[k] - b.r * n[k];
    if (surface(b.RoadEval, P, S, n2) < 0) return -1;
    const double PS[3] = {P[0] - S[0], P[1] - S[1], P[2] - S[2]};
    const double pen = std::max(-b.pmax, dot(PS, n2));
    for (int k = 0; k < 3; k++) F[k] = T[k] = 0.0;
    if (pen >= 0.0) return 0;

    const double l[3] = {-b.r * n[0], -b.r * n[1], -b.r * n[2]};
    double wl[3];
    cross(wl, b.Omega, l);
    const double vc[3] = {b.Vel[0] + wl[0], b.Vel[1] + wl[1], b.Vel[2] + wl[2]};
    const double vn = dot(vc, n2);
    const double vt[3] = {vc[0] - vn * n2[0], vc[1] - vn * n2[1], vc[2] - vn * n2[2]};
    const double vtAbs = norm(vt);
    const double Fn = std::max(0.0, (b.c_n - b.d_n * vn) * std::pow(-pen, b.e_n));
    const double f = vtAbs > 1e-15 ? std::min(b.mu * Fn, b.mu_d * vtAbs) : 0.0;
    for (int k = 0; k < 3; k++) F[k] = Fn * n2[k] - (vtAbs > 1e-15 ? f * vt[k] / vtAbs : 0.0);
    cross(T, l, F);
    if (F[2] > 0.0)
        for (int k = 0; k < 3; k++) T[k] -= b.d_roll * b.Omega[k];
    return 0;
}

// R = Rz(yaw) Ry(pitch) Rx(roll), row-major.
void rotMat(const double a[3], double R[9])
{
    const double cr = std::cos(a[0]), sr = std::sin(a[0]);
    const double cp = std::cos(a[1]), sp = std::sin(a[1]);
    const double cy = std::cos(a[2]), sy = std::sin(a[2]);
    R[0] = cy * cp; R[1] = cy * sp * sr - sy * cr; R[2] = cy * sp * cr + sy * sr;
    R[3] = sy * cp; R[4] = sy * sp * sr + cy * cr; R[5] = sy * sp * cr - cy * sr;
    R[6] = -sp;     R[7] = cp * sr;                R[8] = cp * cr;
}

} // namespace

int Traffic_Ball_New(tInfo *testRun, tInfo *tmpl, tTrafficObj *obj, tTrafficObjPriv *,
                     tTrafficBall *ball)
{
    if (obj == nullptr || ball == nullptr || Env.Road == nullptr) return -1;
    Traffic_Ball_Delete(ball);
    const int i = obj->TrfId;
    const double mass = ballParam(testRun, tmpl, i, "Motion.mass", 0.43);
    double bbMin[3], bbMax[3];
    RoadGetBoundingBox(Env.Road, bbMin, bbMax);

    tTrafficBall &b = *ball;
    b.zLow = bbMin[2] - 10.0;
    b.r = 0.5 * obj->Length;
    b.invMass = mass > 0 ? 1.0 / mass : 0.0;
    const double inertia = 2.0 / 3.0 * mass * b.r * b.r;
    b.invInertia = inertia > 0 ? 1.0 / inertia : 0.0;
    b.c_n = ballParam(testRun, tmpl, i, "Ball.c_n", 70000.0);
    b.d_n = ballParam(testRun, tmpl, i, "Ball.d_n", 20000.0);
    b.e_n = ballParam(testRun, tmpl, i, "Ball.e_n", 1.5);
    b.mu = ballParam(testRun, tmpl, i, "Ball.mu", 1.0);
    b.mu_d = ballParam(testRun, tmpl, i, "Ball.mu_d", 1e15);
    b.pmax = ballParam(testRun, tmpl, i, "Ball.pmax", 0.05);
    b.d_roll = ballParam(testRun, tmpl, i, "Ball.d_roll", 0.005);
    b.DragFac = 0.5 * Env.AirDensity * M_PI * b.r * b.r;
    b.RoadEval = RoadNewRoadEval(Env.Road, 0, ROAD_EVAL_NORMAL, obj->Name);
    return b.RoadEval != nullptr ? 0 : -1;
}

void Traffic_Ball_Delete(tTrafficBall *ball)
{
    if (ball == nullptr) return;
    RoadDeleteRoadEval(ball->RoadEval);
    *ball = {};
}

void Traffic_Ball_UpdateState(const tTrafficObj *obj, const tTrafficObjPriv *priv, tTrafficBall *ball)
{
    if (obj == nullptr || priv == nullptr || priv->Motion == nullptr || ball == nullptr) return;
    const double yaw = obj->r_zyx[2];
    const double dir[3] = {std::cos(yaw), std::sin(yaw), 0.0};
    for (int k = 0; k < 3; k++) {
        ball->Pos[k] = priv->Motion->CoM_0[k];
        ball->Ang[k] = obj->r_zyx[k];
        ball->Vel[k] = ball->VelPrev[k] = obj->StartVelocity * dir[k];
        ball->Omega[k] = ball->AngVel[k] = ball->Acc[k] = ball->OmegaAcc[k] = 0.0;
        ball->Frc[k] = ball->Trq[k] = 0.0;
    }
}

int Traffic_Ball_Calc(tTrafficObj *obj, tTrafficObjPriv *priv, double dt)
{
    if (obj == nullptr || priv == nullptr || priv->Motion == nullptr || priv->Motion->Ball == nullptr)
        return -1;
    tTrafficMotion &m = *priv->Motion;
    tTrafficBall &b = *m.Ball;

    // Euler-angle rates from the angular velocity; near pitch +-90 deg the secant is capped.
    const double yaw = b.Ang[2], pitch = b.Ang[1];
    const double cosP = std::cos(pitch);
    const double secP = std::abs(cosP) <= 1e-15 ? 1e15 : 1.0 / cosP;
    const double tanP = std::sin(pitch) * secP;

    double F[3], T[3];
    if (contact(b, F, T) < 0) return -1;
    const double vAbs = norm(b.Vel);
    for (int k = 0; k < 3; k++) F[k] -= b.DragFac * vAbs * b.Vel[k];

    for (int k = 0; k < 3; k++) {
        b.Frc[k] = F[k];
        b.Trq[k] = T[k];
        b.Acc[k] = F[k] * b.invMass - (k == 2 ? Gravity : 0.0);
        b.OmegaAcc[k] = T[k] * b.invInertia;
        b.Vel[k] += b.Acc[k] * dt;
        b.Omega[k] += b.OmegaAcc[k] * dt;
    }
    const double cy = std::cos(yaw), sy = std::sin(yaw);
    const double wxy = cy * b.Omega[0] + sy * b.Omega[1];
    b.AngVel[0] = wxy * secP;
    b.AngVel[1] = -sy * b.Omega[0] + cy * b.Omega[1];
    b.AngVel[2] = b.Omega[2] + wxy * tanP;
    for (int k = 0; k < 3; k++) {
        b.Pos[k] += b.Vel[k] * dt;
        b.Ang[k] += b.AngVel[k] * dt;
        b.VelPrev[k] = b.Vel[k];
    }

    // The object takes the ball's pose; its reference point is the rear of the ball.
    for (int k = 0; k < 3; k++) {
        m.CoM_v_0[k] = b.Vel[k];
        m.CoM_0[k] = b.Pos[k];
        obj->r_zyx[k] = b.Ang[k];
    }
    priv->PathVel = norm(b.Vel);
    rotMat(obj->r_zyx, obj->RotMat);
    for (int k = 0; k < 3; k++) obj->t_0[k] = b.Pos[k] - b.r * obj->RotMat[3 * k];
    return b.Pos[2] < b.zLow ? -1 : 0;
}
