// Driving maneuvers, lateral step SteerControl ("Follow Course"): a path-following steering
// controller of the maneuver layer that steers the ego vehicle along its route without a driver
// model, and the re-binding of a step's road handle to the current ego route that every lateral
// step on the route shares. Set-up in the start thread; the cycle allocates nothing.
#include "driver/maneuver/DrivMan.h"

#include "core/num/Vec3.h"
#include "core/num/VecMath.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Env.h"
#include "driver/manctrl/ManText.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "infofile/Info.h"
#include "road/eval/RoadEval.h"
#include "vehicle/Vehicle.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double vStand = 0.1 / 3.6;   // below it the vehicle stands [m/s]
constexpr double vLow = 5.556;         // up to it the feed-forward is kinematic [m/s]
constexpr double vHigh = 8.333;        // from it on it takes the self-steering gradient [m/s]
constexpr double vDistMin = 5 / 3.6;   // lowest speed of the deviation gains [m/s]
constexpr double vYawMin = 6.944;      // lowest speed of the yaw-gain scaling [m/s]
constexpr double RatioPrior = 15;      // steering ratio before anything is measured
constexpr double tFilt = 0.2;          // time constant of the estimates' filters [s]
const char *const MsgEval = "DrivMan Follow Course:";

double wrapPi(double a)
{
    return std::remainder(a, 2 * Pi);
}

using num::sgnPos;

int nWheels()
{
    return std::clamp(Vehicle.Cfg.nWheels, 4, (int)Vehicle_nWheelMax);
}

// Cornering stiffness of the axles from the wheels' sums: front by tire numbers 0, 1 (and 6, 7
// with two front axles), rear 2, 3 and the further rear axles.
void axleStiffness(const tDMLatCCtrl &c, double *sf, double *sr)
{
    const int n = nWheels();
    auto k = [&](int i) { return c.WhlSumSq[i] > 0 ? c.WhlSumProd[i] / c.WhlSumSq[i] : 0.0; };
    *sf = k(0) + k(1) + (n > 7 ? k(6) + k(7) : 0);
    *sr = k(2) + k(3) + (n > 5 ? k(4) + k(5) : 0) + (n > 9 ? k(8) + k(9) : 0) +
          (n > 11 ? k(10) + k(11) : 0);
}

// Self-steering gradient of the axle stiffnesses; the last estimate where an axle has none
// (no load and no slip yet), which would divide by zero.
double selfSteer(const tDMLatCCtrl &c, double last)
{
    double sf, sr;
    axleStiffness(c, &sf, &sr);
    const tVhclCfg &cfg = Vehicle.Cfg;
    const double lf = std::fabs(cfg.lf), lr = std::fabs(cfg.lr), l = lf + lr;
    if (!(sf > 0 && sr > 0) || !(l > 0)) return last;
    return cfg.Mass / l * (lr * sr - lf * sf) / (sr * sf);
}

// Mean steering angle of the front wheels (both front axles of a vehicle with more than 7
// wheels, which the record stores first).
double frontWheelAngle()
{
    const tVehicleWheel *w = Vehicle.WheelRec;
    if (nWheels() > 7) return (w[0].r[2] + w[1].r[2] + w[2].r[2] + w[3].r[2]) / 4;
    return (w[0].r[2] + w[1].r[2]) / 2;
}

const tVehicleWheel &wheel(int i)
{
    return Vehicle.Wheel[i] ? *Vehicle.Wheel[i] : Vehicle.WheelRec[i];
}

// A key under "DrivMan.SteerControl."; a value that is no number (or below lo) is logged with
// its key and clears ok.
double setting(tInfo *inf, const char *name, double def, bool &ok, double lo = -DBL_MAX)
{
    double v;
    if (!dm_GetNum(inf, (std::string("DrivMan.SteerControl.") + name).c_str(), def, lo, &v))
        ok = false;
    return v;
}

// Curvature filter 1/(1 + sT)^2, discretised by Tustin, with T = 1/v (1 s at or below 1 m/s).
double filterCurvature(tDMLatCCtrl &c, double x, double v, double dt)
{
    const double T = v > 1 ? 1 / v : 1.0, a = T, g = 4 * T * T, eta = 8 * T * T, d2 = dt * dt;
    const double y = (d2 * (x + 2 * c.Curv1 + c.Curv2) - (2 * d2 - eta) * c.CurvY1 -
                      (d2 - 4 * a * dt + g) * c.CurvY2) /
                     (d2 + 4 * a * dt + g);
    c.Curv = x;
    c.Curv2 = c.Curv1;
    c.Curv1 = x;
    c.CurvY2 = c.CurvY1;
    c.CurvY1 = y;
    c.CurvY = y;
    return y;
}

double asinClamped(double x)
{
    return std::asin(std::clamp(x, -1.0, 1.0));
}

} // namespace

int dm_RouteEval_ChangeRoute(tRoadEvalHdl h, const char *msgPrefix, const char *what)
{
    const int route = DrivMan.Route.ObjId;
    if (h == nullptr || route < 0) {
        LogErrF(EC_Sim, "%s: %s works only on route.", msgPrefix, what);
        return -1;
    }
    if (RoadEvalGetRouteObjId(h) == route) return 0;
    RoadResetRoadEval(h, Env.Road);
    if (RoadEvalSetRouteByObjId(h, route, 1) != 0) {
        LogErrF(EC_Sim, "%s: failed to select route %d", msgPrefix, route);
        return -1;
    }
    return 0;
}

int dm_Lat_NewRoadEval(tDMLatStep *s, const char *name, int mode, int flags, int routeOpt)
{
    s->RoadEval = RoadNewRoadEval(Env.Road, mode, flags, name);
    if (s->RoadEval == nullptr) {
        LogErrF(EC_Init, "%s: failed to get road handle", name);
        return -1;
    }
    const int route = DrivMan.Route.ObjId;
    if (route >= 0 && RoadEvalSetRouteByObjId(s->RoadEval, route, routeOpt) != 0) {
        LogErrF(EC_Init, "%s: failed to select route %d", name, route);
        return -1;
    }
    return 0;
}

int dm_Lat_CCtrl_Init(tInfo *inf, tDMLatStep *s, const char *args, const char *key, const char *pre)
{
    tDMLatCCtrl &c = s->CCtrl;
    c = tDMLatCCtrl{};
    double tol = 0, factor = 1;
    if (ManText_Fields(inf, key, pre, args, {&tol, &factor}) < 0) return -1;
    c.Tol = std::fabs(tol);
    c.Factor = factor;
    c.LimitLow = drivMan.LatDyn[4];
    c.LimitHigh = drivMan.LatDyn[5];
    bool ok = true;
    double rate;
    ok = dm_GetNum(inf, "Driver.Lat.StWhlAngleVelMax", 500, 0, &rate) && ok;
    c.RateMax = rate * num::Deg2RadShort;
    int ff = 1;
    ok = dm_GetInt(inf, "DrivMan.SteerControl.WithFeedForward", 1, INT_MIN, INT_MAX, &ff) && ok;
    c.WithFF = ff != 0;
    c.TrqMax = setting(inf, "StWhlTrqMax", 10, ok, 0); // a bound: a negative one is refused
    c.StWhlAngP = setting(inf, "StWhlAng.Prop", 10, ok);
    c.StWhlAngI = setting(inf, "StWhlAng.Int", 5, ok);
    c.StWhlAngD = setting(inf, "StWhlAng.Deriv", 1, ok);
    c.StWhlTrqP = setting(inf, "StWhlTrq.Prop", 2, ok);
    c.StWhlTrqI = setting(inf, "StWhlTrq.Int", 0.5, ok);
    c.StWhlTrqD = setting(inf, "StWhlTrq.Deriv", 0.3, ok);
    c.DevDistPropVel = setting(inf, "DevDist.Prop.Vel", 21, ok);
    c.DevDistPropConst = setting(inf, "DevDist.Prop.Const", 0.5, ok);
    c.DevDistDerivVel = setting(inf, "DevDist.Deriv.Vel", 3, ok);
    c.DevDistDerivConst = setting(inf, "DevDist.Deriv.Const", 0.5, ok);
    c.DevAngP = setting(inf, "DevAng.Prop", 0.3, ok);
    c.DevAngI = setting(inf, "DevAng.Int", 0.14, ok);
    c.DevAngD = setting(inf, "DevAng.Deriv", 0.02, ok);

    if (!ok) return -1;

    return dm_Lat_NewRoadEval(s, "SteerControl", 1, ROAD_EVAL_TANGENT | ROAD_EVAL_CURVXY, 1);
}

int dm_Lat_CCtrl_CalcStart(tDMLatStep *s, double dt)
{
    char pre[64];
    snprintf(pre, sizeof pre, "Ego vehicle, Man %d, lat. Step %d", s->ManNo, s->StepNo);
    if (dm_RouteEval_ChangeRoute(s->RoadEval, pre, "Follow Course") < 0) return -1;
    tDMLatCCtrl &c = s->CCtrl;
    const tVhclCfg &cfg = Vehicle.Cfg;

    c.DevAngIdt = c.DevAngI * dt;
    c.DevAngDdt = c.DevAngD / dt;
    c.StWhlAngIdt = c.StWhlAngI * dt;
    c.StWhlAngDdt = c.StWhlAngD / dt;
    c.StWhlTrqIdt = c.StWhlTrqI * dt;
    c.StWhlTrqDdt = c.StWhlTrqD / dt;

    // The ratio's sums keep what earlier runs of the step measured, with the prior on top.
    c.RatioSumProd += RatioPrior;
    c.RatioSumSq += 1;
    c.RatioRaw = c.Ratio =
        RatioPrior + dt / (dt + tFilt) * (c.RatioSumProd / c.RatioSumSq - RatioPrior);

    // A prior cornering stiffness of 15 times each wheel's load.
    for (int i = 0; i < Vehicle_nWheelMax; i++) {
        const tVehicleWheel &w = wheel(i);
        c.WhlSumProd[i] = i < nWheels() ? 0.0015 * (w.Fz + w.FzTwin) : 0;
        c.WhlSumSq[i] = i < nWheels() ? 1e-4 : 0;
    }
    c.EGRaw = c.EG = selfSteer(c, 0);

    // The loops start from rest: what a former run of the step left would kick the wheel.
    c.ePrev = c.eInt = 0;
    c.xPrev = c.xInt = c.xFilt = 0;
    c.epsPrev = c.epsInt = c.eps = 0;
    c.Curv = c.Curv1 = c.Curv2 = c.CurvY1 = c.CurvY2 = c.CurvY = 0;

    // Preview points: the front axle driving forward, the rear axle backward (the vehicle
    // frame's origin at its rear end), at the wheel centres' heights.
    const double l = cfg.WheelBase;
    c.PrevFwd[0] = l + cfg.OverhangRear;
    c.PrevBwd[0] = cfg.OverhangRear;
    c.PrevFwd[1] = c.PrevBwd[1] = 0;
    c.PrevFwd[2] = (cfg.Wheel[0].pos[2] + cfg.Wheel[1].pos[2]) / 2;
    c.PrevBwd[2] = (cfg.Wheel[2].pos[2] + cfg.Wheel[3].pos[2]) / 2;
    return 0;
}

int dm_Lat_CCtrl_Calc(tDMLatStep *s, double dt)
{
    if (s->RoadEval == nullptr) return 0;
    tDMLatCCtrl &c = s->CCtrl;
    const tVehicle &vh = Vehicle;
    const tVhclCfg &cfg = vh.Cfg;
    tDrivMan &dm = DrivMan;
    const double v = vh.v, vx = vh.PoI.vx_1, r = vh.YawRate;
    const double beta = vh.SideSlipAngle;
    const bool fwd = vx >= 0;
    const double lf = std::fabs(cfg.lf), lr = std::fabs(cfg.lr), l = lf + lr;

    // 1. the preview point on the route
    const double *p = fwd ? c.PrevFwd : c.PrevBwd;
    const tFrameMotion &fr = vh.Fr1;
    double P[3];
    for (int i = 0; i < 3; i++)
        P[i] = fr.t_0[i] + fr.Tr2Fr0[i][0] * p[0] + fr.Tr2Fr0[i][1] * p[1] + fr.Tr2Fr0[i][2] * p[2];
    const tRoadRouteEvalIn in{vh.sRoad, 0, P[0], P[1], P[2]};
    tRoadRouteEvalRes res;
    if (RoadRouteEval(s->RoadEval, MsgEval, 1, &in, &res) != 0) {
        LogErrF(EC_Sim, "%s Route evaluation failed.", MsgEval);
        return -1;
    }
    const double d = res.t, kappa = res.CurveXY;
    const double psiR = VecMath_Atan2(res.suv[1], res.suv[0]);

    // 2., 3. heading at the axle, its error and the lateral deviation rate
    double sb, cb;
    VecMath_SinCos(beta, &sb, &cb);
    const double psiA = wrapPi(fwd ? vh.Yaw + VecMath_Atan2(v * sb + lf * r, v * cb) : vh.Yaw);
    const double dPsi = wrapPi(psiA - psiR);
    const double sd = std::sin(dPsi);
    const double vd = fwd ? sd * std::sqrt(std::fmax(0.0, v * v + 2 * v * sb * lf * r + lf * r * lf * r))
                          : -sd * std::sqrt(std::fmax(0.0, v * v - 2 * v * sb * lr * r + lr * r * lr * r));

    // 4. cornering stiffness and self-steering gradient
    for (int i = 0; i < nWheels(); i++) {
        const tVehicleWheel &w = wheel(i);
        c.WhlSumProd[i] += std::fabs((w.Fy + w.FyTwin) * w.SideSlip);
        c.WhlSumSq[i] += w.SideSlip * w.SideSlip;
    }
    c.EGRaw = selfSteer(c, c.EGRaw);
    c.EG += dt / (dt + tFilt) * (c.EGRaw - c.EG);

    // 5. curvature feed-forward
    double dff = 0;
    if (c.WithFF) {
        double k = kappa;
        if (v >= vHigh && vx > 0) k -= lf * vh.YawAcc / (v * v);
        const double y = filterCurvature(c, k, v, dt);
        if (!fwd)
            dff = std::atan(l * y);
        else if (v < vLow)
            dff = asinClamped(l * y);
        else if (v < vHigh)
            dff = ((vHigh - v) * asinClamped(l * y) + (v - vLow) * (c.EG * v * v + l) * y) /
                  (vHigh - vLow);
        else
            dff = (c.EG * v * v + l) * y;
    }

    // 6., 7. gains of the cycle
    const double vD = std::fmax(v, vDistMin), deg = c.Factor * Pi / 180;
    c.KpDist = deg * (c.DevDistPropVel / vD + c.DevDistPropConst);
    c.KdDist = deg * (c.DevDistDerivVel / vD + c.DevDistDerivConst);
    const double eg = std::fabs(c.EG) >= 1e-4 ? std::fabs(c.EG) : 1e-4;
    const double vY = std::fmax(v, vYawMin), vch = std::sqrt(l / eg);
    const double g = vch / vY * (1 + vY * vY * eg / l) * c.Factor / 2 * (fwd ? 1.0 : 0.5);
    c.Kp = g * c.DevAngP;
    c.Ki = g * c.DevAngIdt;
    c.Kd = g * c.DevAngDdt;

    // 8. heading loop; the deviation counts only beyond the tolerance band
    double dev = 0;
    if (std::fabs(d) >= c.Tol) dev = c.KpDist * (d - c.Tol * sgnPos(d)) + c.KdDist * vd;
    const double e = fwd ? -dev - dPsi : dev - dPsi;
    double u = c.Kp * e + c.Ki * c.eInt + c.Kd * (e - c.ePrev);
    if (!fwd) u = -u;
    c.ePrev = e;
    if (v >= vStand) c.eInt += e;

    // 9. standing: the wheel stays where it is (a jump to 0 would pass the rate limit)
    const bool trq = s->SteerMode == 2;
    if (v < vStand) {
        if (trq) {
            dm.Steer.Trq = 0;
            dm.Steer.Ang = vh.Steer.Ang;
        } else {
            dm.Steer.AngAcc = -dm.Steer.AngVel / dt;
            dm.Steer.AngVel = 0;
            dm.Steer.Trq = vh.Steer.Trq;
        }
        return 0;
    }

    // 10. wheel-angle error and the steering ratio
    const double dw = frontWheelAngle();
    double x = u + dff - dw;
    if (!trq) {
        c.xFilt += dt / (dt + tFilt) * (x - c.xFilt);
        x = c.xFilt;
    }
    c.RatioSumProd += dw * dm.Steer.Ang;
    c.RatioSumSq += dw * dw;
    c.RatioRaw = c.RatioSumProd / c.RatioSumSq;
    c.Ratio += dt / (dt + tFilt) * (c.RatioRaw - c.Ratio);

    // 11. steering-wheel target
    const double sg = fwd ? 1.0 : 0.1;
    double th = sg * c.StWhlAngDdt * (x - c.xPrev) + sg * c.StWhlAngP * x + c.Ratio * (u + dff);
    c.xPrev = x;

    if (trq) {
        // 12. torque loop round the angle target
        th = std::fmax(c.LimitLow, std::fmin(th, c.LimitHigh));
        c.eps += dt / (dt + 2 * tFilt) * ((th - dm.Steer.Ang) - c.eps);
        double t = c.StWhlTrqP * c.eps + c.StWhlTrqIdt * c.epsInt + c.StWhlTrqDdt * (c.eps - c.epsPrev);
        if (std::fabs(t) <= c.TrqMax)
            c.epsInt += c.eps;
        else
            t = t < 0 ? -c.TrqMax : c.TrqMax;
        c.epsPrev = c.eps;
        dm.Steer.Trq = t;
        const double vel = (vh.Steer.Ang - dm.Steer.Ang) / dt;
        dm.Steer.AngAcc = (vel - dm.Steer.AngVel) / dt;
        dm.Steer.AngVel = vel;
        dm.Steer.Ang = vh.Steer.Ang;
        return 0;
    }

    // 13. angle mode: within the limits and the rate; no wind-up while limited
    const double lo = std::fmax(c.LimitLow, dm.Steer.Ang - c.RateMax * dt);
    const double hi = std::fmin(c.LimitHigh, dm.Steer.Ang + c.RateMax * dt);
    th += sg * c.StWhlAngIdt * c.xInt;
    if (th >= lo && th <= hi) c.xInt += x;
    th = std::fmax(lo, std::fmin(th, hi));
    const double vel = (th - dm.Steer.Ang) / dt;
    dm.Steer.AngAcc = (vel - dm.Steer.AngVel) / dt;
    dm.Steer.AngVel = vel;
    dm.Steer.Ang = th;
    dm.Steer.Trq = vh.Steer.Trq;
    return 0;
}
