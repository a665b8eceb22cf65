// Driver-model library: the lateral course offset of the reaction to traffic, moved towards the
// target the lateral tasks set at the speed of a lane change and filtered into SDCOffset_f, which
// the course queries and the lateral control add to the planned course; and the lane changes
// the route requires while a lateral task runs. Cycle thread, accepted steps; nothing here
// allocates.
#include "driver/qordrv/qordriver_Internal.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double Kmh = 1 / 3.6;
}

void qorDrv_CourseOffset(tQORDrv *d)
{
    tQORDrvTraffic &T = d->Trf;
    auto &R = d->ReCon;
    const int ph = d->Dr.Task_lat;
    const double v = fabs(d->AS.vx_l), dt = d->dt, rate = T.OffRate > 0 ? T.OffRate : 1;
    const double LO = std::max(0.0, T.LaneOffset);
    // 1: the length over which a lane change draws the offset over
    double Lr = T.sLCFast;
    if (ph == 16) Lr = std::min(0.8 * T.DeadEnd_s, T.sLaneChange);
    else if (ph == 14 || ph == 15 || ph < 8) Lr = T.sLaneChange;
    // 2: the step of this cycle, faster near a slow target
    double r = 1.2 * rate * LO * v * dt / std::max({1.0, v, Lr});
    const tQORDrvTrfTrg &tg = T.Trg[T.iCur];
    if (tg.Trg_Dtct && tg.dDist < T.sLCFast) {
        const double a = 1 + (25 * Kmh - T.vObs) / (25 * Kmh), b = 1 + (25 * Kmh - v) / (25 * Kmh);
        if (a > 0) r *= a;
        if (b > 0) r *= b;
    }
    // 3: towards the target, within one lane
    const double e = R.SDCOffset_trgt - R.SDCOffset;
    if (fabs(e) > 1e-6) R.SDCOffset += std::clamp(e, -r, r);
    R.SDCOffset = std::clamp(R.SDCOffset, 0.0, LO);
    // 4: the filter, slower near the lane's edges
    double k = 0;
    if (LO > 1) {
        const double out = R.SDCOffset_f, first = R.OffsetTP.y1;
        if (out > first) k = std::max(0.0, 1 - 4 * out / LO);
        else if (out < first) k = std::max(0.0, 4 * (1.25 * out / LO - 1));
        k *= k;
    }
    const double Tc = 1 / rate + k;
    R.SDCOffset_f = qorDrv_TP2(&R.OffsetTP, R.SDCOffset, dt, Tc, Tc / 2, 1);
}

namespace {

// The host's answer at course coordinate sq, asked from the vehicle at s.
int askRoute(tQORDrv *d, double sq, double *offset)
{
    double pos[3] = {0, 0, 0}, nx, ny;
    int idx = 0;
    QORDrv_SDCGetXY(d->Road, sq, &idx, &pos[0], &pos[1], &nx, &ny, 0);
    *offset = 0;
    return d->Road->DetectLC(sq - d->sAct, pos, offset);
}

double roadCoord(tQORDrv *d, double s)
{
    return d->Road->TabSDC2Road ? QORDrv_sSDC2sRoad_Eval(d->Road, 26, s) : s;
}

} // namespace

void qorDrv_RouteLaneChange(tQORDrv *d)
{
    tQORDrvTraffic &T = d->Trf;
    auto &R = d->ReCon;
    if (!d->Road || !d->Road->DetectLC) return;
    const int ph = d->Dr.Task_lat;
    const bool pending = T.sRouteLC >= 0;
    const bool active = (ph >= 1 && ph <= 4) || (ph >= 7 && ph <= 10) ||
                        (ph > 0 && (T.Out.LaneDiff != 0 || pending)) || R.nLane != 0;
    if (!active) return;
    const double s = d->sAct, sA = std::max(d->Lat.sPreview, pending ? T.sRouteLC : -1e300);
    int n1 = 0, nV = 0;
    double offA = 0, offV = 0;
    bool ahead = false, atVehicle = false;
    if (sA > T.sRouteLCChecked) {
        n1 = askRoute(d, sA, &offA);
        if (n1 == 0) {
            T.sRouteLCChecked = sA;
        } else {
            ahead = atVehicle = true;
            nV = askRoute(d, s, &offV);
            T.sRouteLCChecked = s;
        }
    } else if (s > T.sRouteLCChecked || pending) {
        atVehicle = true;
        nV = askRoute(d, s, &offV);
        T.sRouteLCChecked = s;
    }
    if ((n1 != 0 || nV != 0) && !pending) {
        QORDrv_ThrowEx(100, "Lane Change (%d) in Route detected at s=%.3fm.", ahead ? n1 : nV, roadCoord(d, sA));
        T.sRouteLC = sA;
        T.wRouteLC = T.LaneWidth;
        T.RouteLC_n = nV != 0 ? nV : n1;
        const double w = std::min(T.wRouteLC, T.LaneWidth);
        R.RouteLCOffset = ahead ? (offA + offV) / 2 : (offV - T.RouteLC_n * w) / 2;
        return;
    }
    if (!pending) return;
    if (atVehicle && nV == 0 && T.sRouteLC > s) {
        // the route no longer changes lane here
        T.RouteLC_n = 0;
        R.RouteLCOffset = offV / 2;
        T.sRouteLC = -1;
        return;
    }
    if (s >= T.sRouteLC) {
        const int n = T.RouteLC_n;
        const double w = std::min(T.wRouteLC, T.LaneWidth);
        if (n < 0 && n * w / 2 + R.RouteLCOffset > 0) {
            R.nLane += n;
            if (R.nLane < 0) {
                d->Dr.Task_lat = 0;
                QORDrv_ReCon_IniSDCOffset(&d->Dr, 0);
                R.nLane = 0;
            }
        } else if (n > 0 && n * w / 2 + R.RouteLCOffset < 0 && (ph > 0 || R.nLane > 0)) {
            R.nLane = std::max(0, R.nLane + n);
        }
        T.RouteLC_n = 0;
        R.RouteLCOffset = 0;
        T.sRouteLC = -1;
        QORDrv_ThrowEx(100, "Lane Change in Route finished at s=%.3fm.", roadCoord(d, s));
    }
}
