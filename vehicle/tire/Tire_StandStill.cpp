// Standstill model of the slip-based tire kinds (see Tire_StandStill.h): its parameters from
// the tire file, and per cycle the slips of a standing or creeping wheel from two spring-damper
// states. New and Delete on the test-run start thread; the Calc functions run in the tire's
// cycle (or its job) and allocate nothing.
#include "vehicle/tire/Tire_StandStill.h"

#include "core/num/MathUtils.h"
#include "core/num/VecMath.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/tire/Tire.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Spring stiffness from the road's slope |n.t / n.z| in one direction: grad * slope - offset
// within min..max, times the factor c; the minimum on a normal that does not point up.
double stiffness(double nt, double nz, double kMin, double kMax, double grad, double offset,
                 double c)
{
    double k = kMin;
    if (nz > 0.0) k = std::min(std::max(std::fabs(nt / nz) * grad - offset, kMin), kMax);
    return k * c;
}

// A sign of v smoothed below vLim (odd cubic reaching +-1 at vLim with zero slope).
double smoothSign(double v, double vLim)
{
    const double av = std::fabs(v);
    if (av >= vLim) return v / av;
    const double u = av / vLim;
    return v / vLim * (1.5 * u - 0.5 * u * u * u);
}

// One step of a spring-damper state x against the slip speed v with Stribeck-like friction:
// the rate (limited to +-rateMax) and, through x and rate, the force damp * rate + k * x. With
// dF the force's derivative by v within the step (0 where the rate is at its limit). Only the
// share wind of the rate winds the spring up: the rest of the slip speed is taken by a contact
// that slides.
double stateStep(double &x, double &xp, double v, double vSign, double k, double damp,
                 double rateMax, double stribeckInv2, double dt, double *dF = nullptr,
                 double wind = 1.0, double *dr_dv = nullptr)
{
    const double sign = smoothSign(v, vSign);
    const double e = std::exp(-v * v * stribeckInv2);
    const double a = (sign / damp - k / damp * x);
    const double rRaw = a * (1.0 - e) + v * e;
    const double r = std::clamp(rRaw, -rateMax, rateMax);
    if (dF != nullptr || dr_dv != nullptr) {
        double dr = 0.0;
        if (r == rRaw) {
            const double av = std::fabs(v);
            const double u = av / vSign;
            const double dSign = av < vSign ? (3.0 * u - 2.0 * u * u * u) / vSign : 0.0;
            const double de = -2.0 * v * stribeckInv2 * e;
            dr = dSign / damp * (1.0 - e) - a * de + e + v * de;
        }
        if (dF != nullptr) *dF = (damp + k * wind * dt) * dr;
        if (dr_dv != nullptr) *dr_dv = dr;
    }
    xp = r;
    x += wind * r * dt;
    return damp * r + k * x;
}

} // namespace

tTireTool *TireTool_New(tInfo *inf)
{
    auto *t = new (std::nothrow) tTireTool{};
    if (t == nullptr) return nullptr;
    auto get = [inf](const char *key, double def) {
        return inf != nullptr ? iGetDblOpt(inf, key, def) : def;
    };
    t->vMax = std::max(get("StandStill.vMax", 2.0), 0.001);
    t->vMaxLong = get("StandStill.vMaxLong", 0.5);
    t->vMaxLat = get("StandStill.vMaxLat", 0.25);
    t->cLong = std::max(get("StandStill.cLong", 0.01), 0.001);
    t->cSide = std::max(get("StandStill.cSide", 0.2), 0.001);
    t->StiffLong_min = get("StandStill.StiffLong_min", 55000.0);
    t->StiffLong_max = get("StandStill.StiffLong_max", 1.4e8);
    t->StiffLong_grad = get("StandStill.StiffLong_grad", 3e7);
    t->StiffLong_offset = get("StandStill.StiffLong_offset", 50000.0);
    t->StiffSide_min = get("StandStill.StiffSide_min", 125000.0);
    t->StiffSide_max = get("StandStill.StiffSide_max", 1400000.0);
    t->StiffSide_grad = get("StandStill.StiffSide_grad", 3000000.0);
    t->StiffSide_offset = get("StandStill.StiffSide_offset", 50000.0);
    t->DampLong = get("StandStill.DampLong", 10000.0);
    t->DampSide = get("StandStill.DampSide", 10000.0);
    t->StateVarLong_gradmax = get("StandStill.StateVarLong_gradmax", 0.15);
    t->StateVarSide_gradmax = get("StandStill.StateVarSide_gradmax", 1.0);
    const double forceSlip = get("StandStill.ForceSlip_grad", 125000.0);
    const double stribeck = get("StandStill.Vel_Stribeck", 10.0);

    const char *msg = nullptr;
    if (!(t->DampLong > 0.0) || !(t->DampSide > 0.0))
        msg = "Damping of the standstill model must be positive.";
    else if (!(forceSlip > 0.0))
        msg = "Force-slip gradient of the standstill model must be positive.";
    else if (!(stribeck > 0.0))
        msg = "Stribeck velocity of the standstill model must be positive.";
    if (msg != nullptr) {
        LogErrF(EC_Init, "%s", msg);
        delete t;
        return nullptr;
    }
    t->ForceSlip_grad_inv = 1.0 / forceSlip;
    t->Vel_Stribeck_inv2 = 1.0 / (stribeck * stribeck);
    // A speed limit of 0 or less switches its treatment off: its reciprocal is never used.
    t->vMax_inv = 1.0 / t->vMax;
    t->vMaxLong_inv = t->vMaxLong > 0.0 ? 1.0 / t->vMaxLong : 0.0;
    t->vMaxLat_inv = t->vMaxLat > 0.0 ? 1.0 / t->vMaxLat : 0.0;
    return t;
}

int TireTool_Kin_Calc(tTireTool *t, tTireIF *tif, double dt)
{
    const double vx = tif->P_v0_W[0], vy = tif->P_v0_W[1];
    const double ax = std::fabs(vx), dv = tif->vBelt - vx;
    const double sx = vx < 0.0 ? -1.0 : 1.0; // d ax / d vx
    t->dt = dt;
    t->dFrcLat_dvy = t->dFrcLat_dx = 0.0;
    t->dvx = dt > 0.0 && t->hasLast ? vx - t->vxLast : 0.0;
    t->vxLast = vx;
    t->hasLast = 1;

    // Rolling above the standstill speed: the kinematic slips, Slp = vBelt / vx - 1 (vx > 0),
    // 1 - vBelt / vx (vx < 0), and Alpha = atan2(vy, ax).
    if (ax > t->vMax) {
        t->Mode = TireTool_Rolling;
        const double inv = 1.0 / ax;
        tif->Slp = dv * inv;
        tif->Alpha = VecMath_Atan(vy * inv);
        t->xLong = t->xLat = 0.0;
        t->dSlp_dvBelt = inv;
        t->dSlp_dvx = (vx < 0.0 ? tif->vBelt : -tif->vBelt) * inv * inv;
        return 0;
    }

    t->Mode = TireTool_StandStill;
    // Base slips. A wheel that rolls with the road (belt at least as fast as the contact point)
    // has ax dv / vMax^2: its slip, and with it the tire's slip stiffness, fades towards zero
    // speed, and the standstill springs below take over. A wheel slower than the road slides:
    // its slip is dv / D with D = max(ax, vMax^2 b / ax^2), falling from the rolling wheel's
    // vMax^2 / ax with its belt speed b down to ax itself, so that a locked wheel keeps its
    // slip -1 (its sliding friction). At ax = vMax every wheel has D = ax: dv / ax.
    // Near rest the sliding contact hands over to the springs. On any path of the slip from -1
    // to 0 the tire's force passes its peak, so a kind that can takes the share of its forces
    // at the sliding slip and at the springs' (SlideShare, SlpSlide, SlpStick; Slide and Stick
    // below). For a kind that evaluates its law once, Slp fades the sliding slip from vMaxLong
    // down (D at least vMaxLong^2 / ax; One): it passes the peak on its way, but slowly enough
    // in speed that a law of a tire's slip stiffness stays gentle for the body's step.
    double stick = 0.0, dStick_db = 0.0, dStick_dx = 0.0;
    double slide = 0.0, dSlide_db = 0.0, dSlide_dx = 0.0;
    double one = 0.0, dOne_db = 0.0, dOne_dx = 0.0;
    double w = 0.0, dw_db = 0.0, dw_dx = 0.0;
    if (ax > 0.0) {
        const double b = std::fabs(tif->vBelt), vMax2 = t->vMax * t->vMax;
        stick = slide = one = ax * dv / vMax2;
        dStick_db = dSlide_db = dOne_db = ax / vMax2;
        dStick_dx = dSlide_dx = dOne_dx = (sx * dv - ax) / vMax2;
        if (b < ax) {
            const double q = vMax2 * b / ax; // the sliding wheel's D is q / ax where that is more
            double D = ax, dD_db = 0.0, dD_dx = sx;
            if (q > ax * ax) {
                D = q / ax;
                dD_db = vMax2 * (tif->vBelt < 0.0 ? -1.0 : 1.0) / (ax * ax);
                dD_dx = -2.0 * D / ax * sx;
            }
            slide = dv / D;
            dSlide_db = (1.0 - slide * dD_db) / D;
            dSlide_dx = (-1.0 - slide * dD_dx) / D;
            // The contact slides by the share of its kinematic slip dv / ax that its slip keeps,
            // ax / D (1 for a locked wheel; a wheel that turns on the brake's spring at a tenth
            // of the road's speed stands on its springs), near rest times (|dv| / hand)^2.
            const double hand = std::min(t->vMax, SlideHandOver), adv = std::fabs(dv);
            const double u = adv < hand ? adv / hand : 1.0;
            const double du = adv < hand ? (dv < 0.0 ? -1.0 : 1.0) / hand : 0.0; // by vBelt
            const double kept = ax / D;
            w = kept * u * u;
            dw_db = -kept / D * dD_db * u * u + kept * 2.0 * u * du;
            dw_dx = (sx - kept * dD_dx) / D * u * u - kept * 2.0 * u * du;
            const double vLong2 = t->vMaxLong > 0.0 ? t->vMaxLong * t->vMaxLong : 0.0;
            if (vLong2 > D * ax) {
                D = vLong2 / ax;
                dD_db = 0.0;
                dD_dx = -D / ax * sx;
            }
            one = dv / D;
            dOne_db = (1.0 - one * dD_db) / D;
            dOne_dx = (-1.0 - one * dD_dx) / D;
        }
    }
    t->SlideShare = w;
    t->dSlideShare_dvBelt = dw_db;
    t->dSlideShare_dvx = dw_dx;
    const double *n = tif->Nev_0;

    if (ax < t->vMaxLong) {
        const double k = stiffness(n[0], n[2], t->StiffLong_min, t->StiffLong_max,
                                   t->StiffLong_grad, t->StiffLong_offset, t->cLong);
        if (dt <= 0.0) t->xLong = 0.0;
        double dF = 0.0;
        // A sliding contact does not wind its spring up (a locked wheel that slid to rest
        // would stand on a stretched spring and creep as it lets it go through the damper):
        // the spring takes the springs' share 1 - SlideShare of the slip speed.
        t->FrcLong = stateStep(t->xLong, t->xpLong, dv, 0.01, k, t->DampLong,
                               t->StateVarLong_gradmax, t->Vel_Stribeck_inv2, dt, &dF, 1.0 - w);
        const double wl = (t->vMaxLong - ax) * t->vMaxLong_inv;
        const double f = wl * t->FrcLong * t->ForceSlip_grad_inv;
        // (the spring's wind 1 - SlideShare moves with the speeds as well)
        const double dWind = -k * t->xpLong * dt;
        const double df_db = wl * (dF + dWind * dw_db) * t->ForceSlip_grad_inv;
        const double df_dx =
            (wl * (dWind * dw_dx - dF) - sx * t->vMaxLong_inv * t->FrcLong) * t->ForceSlip_grad_inv;
        stick += f, dStick_db += df_db, dStick_dx += df_dx;
        slide += f, dSlide_db += df_db, dSlide_dx += df_dx;
        one += f, dOne_db += df_db, dOne_dx += df_dx;
    }
    tif->Slp = one;
    t->dSlp_dvBelt = dOne_db;
    t->dSlp_dvx = dOne_dx;
    t->SlpSlide = slide;
    t->dSlpSlide_dvBelt = dSlide_db;
    t->dSlpSlide_dvx = dSlide_dx;
    t->SlpStick = stick;
    t->dSlpStick_dvBelt = dStick_db;
    t->dSlpStick_dvx = dStick_dx;

    if (!(ax <= t->vMaxLat) || !(t->vMaxLat > 0.0)) {
        tif->Alpha = ax > 0.0 ? VecMath_Atan(vy / ax) : std::atan2(vy, ax);
        return 0;
    }
    const double k = stiffness(n[1], n[2], t->StiffSide_min, t->StiffSide_max, t->StiffSide_grad,
                               t->StiffSide_offset, t->cSide);
    if (dt <= 0.0) t->xLat = 0.0;
    double dr = 0.0;
    t->FrcLat = stateStep(t->xLat, t->xpLat, vy, 0.1, k, t->DampSide, t->StateVarSide_gradmax,
                          t->Vel_Stribeck_inv2, dt, nullptr, 1.0, &dr);
    // The spring's share of a later move is the state's own (a contact that moves by dy
    // winds the spring by dy), the damper's that of the rate.
    t->dFrcLat_dvy = t->DampSide * dr;
    t->dFrcLat_dx = k;
    tif->Alpha = ax * t->vMaxLat_inv * VecMath_Atan(vy * t->vMaxLat_inv) +
                 t->FrcLat * (t->vMaxLat - ax) * t->vMaxLat_inv * t->ForceSlip_grad_inv;
    return 0;
}

void TireTool_AlphaSlopes(const tTireTool *tool, const tTireIF *tif, double *dAlpha_dvy,
                          double *dAlpha_dy)
{
    const double ax = std::fabs(tif->P_v0_W[0]), vy = tif->P_v0_W[1];
    const bool speeds =
        tool->Mode == TireTool_Rolling || !(ax <= tool->vMaxLat) || !(tool->vMaxLat > 0.0);
    *dAlpha_dvy = *dAlpha_dy = 0.0;
    if (speeds) {
        if (ax > 0.0) {
            const double r = vy / ax;
            *dAlpha_dvy = 1.0 / (ax * (1.0 + r * r));
        }
    } else if (tool->dFrcLat_dx > 0.0) {
        const double u = vy * tool->vMaxLat_inv;
        const double share = (tool->vMaxLat - ax) * tool->vMaxLat_inv * tool->ForceSlip_grad_inv;
        *dAlpha_dvy =
            ax * tool->vMaxLat_inv * tool->vMaxLat_inv / (1.0 + u * u) + share * tool->dFrcLat_dvy;
        *dAlpha_dy = share * tool->dFrcLat_dx;
    }
}

int TireTool_Forces_Calc(tTireTool *, tTireIF *tif)
{
    tif->Trq_W[1] *= Fac4VelZero(tif->vBelt, 0.01);
    return 0;
}

void TireTool_Delete(tTireTool *tool)
{
    delete tool;
}
