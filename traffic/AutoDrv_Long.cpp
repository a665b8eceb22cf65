// Longitudinal control of the autonomous driver: the vehicle's acceleration limits from power,
// friction and resistance, the curve speed from the electronic horizon with its distance filter
// and PI control, and the friction circle and second-order lag on the target. Simulation
// thread; nothing here allocates.
#include "traffic/AutoDrv.h"

#include "driver/env/TrafficObj.h"
#include "traffic/EHorizon.h"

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

double Curve_CalcVelTgt(const tTrafficObj *pub, const tTrafficObjPriv *priv, tAutoDrv *ad,
                        const tEHorizonIO *io, double fric, double dt, double *curv0)
{
    tAutoDrvCPV &c = ad->CPV;
    c.AccMax = ad->AccMax;
    *curv0 = 0;
    const int n = io->nPnt;
    if (pub->LongVel < 0.001 || n <= 0) return -1;

    const double aLat = std::fmin(ad->AccLatMax, 0.995 * AutoDrv_g * fric);
    const double vDes = ad->DesrSpd;
    *curv0 = io->Pnt[0]->Curv;

    const double frontDist = pub->Length;
    const double kappaMin = vDes > 0 ? 0.8 * aLat / (vDes * vDes) : HUGE_VAL;
    const double b = c.DecMax09;
    const double rMin = priv->Motion != nullptr ? priv->Motion->Model.RTurnMin : 0;
    const double a0 = priv->ObjectClass > TrfClass_Car ? 0.1 : 1.0;
    double v2 = 120.0 * 120.0;
    for (int i = 0; i < n; i++) {
        const double d = io->Pnt[i]->ds - frontDist;
        // Curvature smoothed over the neighbours (from the raw values); the ends keep theirs.
        double k = io->Pnt[i]->Curv;
        if (n >= 3 && i >= 1 && i <= n - 2)
            k = 0.25 * io->Pnt[i - 1]->Curv + 0.5 * k + 0.25 * io->Pnt[i + 1]->Curv;
        if (d < 1 || std::fabs(k) < kappaMin) continue;
        const double R = std::fabs(1 / k - pub->tRoad);
        double a = aLat;
        // Near the smallest turning radius only a crawl is possible.
        if (rMin >= 1e-6 && R < rMin + 5) a = R <= rMin ? a0 : a0 + (R - rMin) * (aLat - a0) / 5;
        const double f = R < 10 ? 1 : R > 100 ? 0 : (100 - R) / 90;
        const double dd = std::fmax(0.0, d - std::fabs(2 / b) * pub->LongVel * f);
        v2 = std::fmin(v2, 2 * std::fabs(b) * dd + a * R);
    }
    double vT = std::sqrt(v2);
    // The target rises no faster than 1.5 times the driver's acceleration over the time base.
    if (vT < ad->DesrSpd && dt > 0) vT = std::fmin(vT, c.vTrgRaw + 1.5 * c.AccMax * dt);
    return std::clamp(vT, c.vMin, 120.0);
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
