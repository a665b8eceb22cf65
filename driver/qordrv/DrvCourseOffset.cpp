// Driver-model library: the lateral course offset of the reaction to traffic, moved towards the
// target the lateral tasks set at the speed of a lane change and filtered into SDCOffset_f, which
// the course queries and the lateral control add to the planned course. Cycle thread, accepted
// steps; nothing here allocates.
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
