// Driver-model library: the lateral tasks of the reaction to traffic, here the overtaking of the
// object followed: the decision with its refusal codes, the pull-out, the passing, the return
// and the aborts, with the course-offset target and the speed offset they set. Cycle thread,
// accepted steps, after the following controller; nothing here allocates.
#include "driver/qordrv/qordriver_Internal.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double Kmh = 1 / 3.6;

// "clear": no oncoming object, and the speed offsets decay.
void clearOffsets(tQORDrv *d)
{
    tQORDrvTraffic &T = d->Trf;
    double &S = d->Long.SDVOffset;
    S = T.dvOvertake = std::max(0.0, S - 0.5 * d->dt);
}

double offset(const tQORDrv *d) { return d->ReCon.SDCOffset_f; }
bool belowQuarter(const tQORDrv *d) { return offset(d) < 0.25 * d->Trf.LaneOffset; }

void endTask(tQORDrv *d)
{
    d->Dr.Task_lat = LatNone;
    d->ReCon.SDCOffset_trgt = 0;
    d->Trf.OffRate = 1;
}

// Back to the own lane; the task ends once there.
void returnToLane(tQORDrv *d, bool zeroDv)
{
    d->ReCon.SDCOffset_trgt = 0;
    d->Trf.OffRate = 1;
    if (offset(d) < 0.01) {
        d->Dr.Task_lat = LatNone;
        if (zeroDv) d->Trf.dvOvertake = 0;
    }
}

// The margin for meeting the oncoming object within the overtaking (refusal LatNoOncoming).
double oncomingMargin(const tQORDrv *d)
{
    const tQORDrvTraffic &T = d->Trf;
    const tQORDrvTrfTrg &onc = T.Trg[QORDrv_TrfONC];
    const double v = fabs(d->AS.vx_l);
    return (v + onc.dSpeed) * T.tOvertake + onc.dDist - T.sOvertake;
}

// The speed offset of the overtaking, after the phase transitions.
void updateDvOvertake(tQORDrv *d, const tQORDrvTrfTrg &tg)
{
    tQORDrvTraffic &T = d->Trf;
    const tQORDrvLong &L = d->Long;
    const int ph = d->Dr.Task_lat;
    const double v = fabs(d->AS.vx_l), dt = d->dt, kc = L.c;
    const double aA = fabs(L.axAmax), aB = fabs(L.axBmax);
    double &x = T.dvOvertake;
    if (ph == LatAbortReturn || ph == LatBackBehind || ph == LatExitWait || ph == LatExitReturn) return;
    if (ph == LatAbortBrake || ph == LatAbortBrakeFull) {
        x = 0;
        return;
    }
    if (ph == LatAbortRaised) {
        x = 9.99;
        return;
    }
    if (v > 20 * Kmh && offset(d) > 0.5 * T.LaneOffset) {
        x = std::min(T.dvOT, x + (1 - kc) * dt);
    } else if (v > 20 * Kmh && tg.Trg_Dtct && tg.dDist < d->Prm.Traffic.DistMin) {
        x = std::max(-20 * Kmh, x - aB * dt);
    } else if (x < 0) {
        x = std::min(0.0, x + aA * std::max({0.1, -10 * kc, kc}) * dt);
    } else {
        x = std::max(0.0, x - aB * std::max(0.1, kc) * dt);
    }
}

} // namespace

namespace {

// Planning speed of a lane change: the vehicle's, or during no longitudinal task the mean with
// the smaller predicted speed, plus the speed gain sought.
double planningSpeed(const tQORDrv *d)
{
    const tQORDrvLong &L = d->Long;
    const double v = fabs(d->AS.vx_l);
    return (L.Task_lod > LodNone ? v : (v + std::min(L.vPro, L.vx_l_Pro)) / 2) + d->Trf.dvOT;
}

} // namespace

void qorDrv_LaneChangeBasic(tQORDrv *d)
{
    tQORDrvTraffic &T = d->Trf;
    const double vr = std::max(25 * Kmh, planningSpeed(d));
    const double ay = std::max(1.0, d->Long.aymax);
    const double aLC = 0.2 * ay, aLCmax = 0.8 * ay, half = std::max(0.0, T.LaneOffset) / 2;
    // a half-cosine lateral motion over the lane offset with its peak acceleration at the limit
    T.tLaneChange = M_PI * sqrt(half / aLC);
    T.sLaneChange = T.tLaneChange * vr;
    T.tLCFast = M_PI * sqrt(half / aLCmax);
    T.sLCFast = T.tLCFast * vr;
}

void QORDrv_ReCon_T_LaneChange(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvTraffic &T = d->Trf;
    const tQORDrvLong &L = d->Long;
    const tQORDrvTrfTrg &tg = T.Trg[T.iCur];
    const double v = fabs(d->AS.vx_l);
    const double vp = planningSpeed(d);
    const double dv = vp - T.vObs, vr = std::max(25 * Kmh, vp);
    qorDrv_LaneChangeBasic(d);
    double tLC = T.tLaneChange;
    const double rate = d->Prm.Traffic.Overtake.Rate;
    if (rate <= 1) tLC *= 2 - rate;
    if (T.LaneOffset > 0.001) tLC = std::max(tLC, v >= 1 ? 2 * T.LaneOffset / v : 2 * T.LaneOffset);
    T.tLaneChange = tLC;
    const int ph = drv->Task_lat;
    double tO;
    if (dv <= 1) {
        tO = 2 * tLC;
        if (ph <= LatOutNoTarget) tO += std::min(tLC, std::max(0.0, -dv / std::max(0.5, L.axAmax)));
    } else {
        if (ph <= LatNone) tO = 2 * tLC;
        else tO = tg.dDist <= 0 ? 2 * tLC : std::min(tLC, tg.dDist / dv) + tLC;
        if (ph <= LatOutNoTarget) tO += std::min(tLC, std::max(0.0, tg.dLength / dv));
    }
    T.tOvertake = tO;
    T.sOvertake = tO * vr;
}

double QORDrv_ReCon_S_LaneChange(tQORDrvDr *drv, const tQORDrvTrfTrg *t)
{
    tQORDrv *d = qorDrv(drv);
    const tQORDrvLong &L = d->Long;
    const double v = fabs(d->AS.vx_l);
    const double vo = (std::min(L.vx_l_Pro, L.vPro) + v) / 2 + d->Trf.dvOT;
    const double cv = fabs(vo - (v + t->dSpeed)), e = t->dDist + t->dLength;
    return (2 * d->Trf.tLaneChange + (cv < 1 ? e : e / cv) + d->Prm.Traffic.TimeGapMin) *
           std::max(20 * Kmh, vo);
}

double QORDrv_Trf_Set_SDVOffset(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    double &S = d->Long.SDVOffset;
    if (d->Long.Task_lod >= LodBrakeApproach && S > 0) return S;
    if (d->Trf.ONGused) S = d->Trf.dvOvertake = std::max(0.0, S - 0.5 * d->dt);
    else S = d->Trf.dvOvertake;
    return S;
}

int QORDrv_ReCon_CheckRoute4LaneChange(tQORDrvDr *drv, double distance)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvTraffic &T = d->Trf;
    tQORDrvRoad *road = d->Road;
    if (!road || !road->DetectLC) return 0;
    distance = std::max(100.0, 1.2 * distance);
    const double s = d->sAct, s0 = std::max(s, T.sRouteChecked);
    const int n = (int)ceil((distance + s - s0) / 20);
    for (int i = 0; i <= n; i++) {
        const double si = s0 + 20 * i;
        if (si <= T.sRouteChecked && i > 0) continue;
        if (T.RouteRes != 0 && fabs(si - T.sRouteHit) < 20) return T.RouteRes;
        double pos[3] = {0, 0, 0}, nx, ny, off = 0;
        int idx = 0;
        QORDrv_SDCGetXY(road, si, &idx, &pos[0], &pos[1], &nx, &ny, 0);
        int r = road->DetectLC(si - s, pos, &off);
        if (r != 0) {
            T.RouteRes = r;
            T.sRouteHit = si;
            return r;
        }
        T.sRouteChecked = si;
    }
    T.RouteRes = 0;
    return 0;
}

namespace {

// The lane state and the distance to the lane's end belong to a group's first lane: a role's lane
// further out in a group (the picture centres on the car's lane, so while the car is beside its
// path two roles can share a group) has neither.
bool roleEnds(const tQORDrvTraffic &T, int role)
{
    const int g = role == 0 ? T.LaneL : role == 1 ? T.LaneM : T.LaneR;
    return T.Out.LaneState[g] == -2 && T.LaneIdx[role] == 0;
}
double roleEndDist(const tQORDrvTraffic &T, int role)
{
    return T.Out.LaneDist[role == 0 ? T.LaneL : role == 1 ? T.LaneM : T.LaneR];
}

} // namespace

int QORDrv_ReCon_Check4DE_OTLane(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    const tQORDrvTraffic &T = d->Trf;
    const tQORDrvObjByLane &O = T.Out;
    if (!roleEnds(T, 0) || O.dLanes == -99999) return 0;
    if (!roleEnds(T, 1)) return 1;
    const bool together = fabs(roleEndDist(T, 0) - roleEndDist(T, 1)) <= 0.01;
    if (O.dLanes == 0) return together ? 0 : 1;
    if (abs(O.dLanes) > 1) return 1;
    if (!roleEnds(T, 2)) return 1;
    if (!together) return 1;
    return fabs(roleEndDist(T, 2) - roleEndDist(T, 1)) > 0.01 ? 1 : 0;
}

int QORDrv_ReCon_Check4Exits(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvTraffic &T = d->Trf;
    const tQORDrvObjByLane &O = T.Out;
    const auto &TP = d->Prm.Traffic;
    if (!roleEnds(T, 1) || O.dLanes == -99999 || O.dLanes == 0) return 0;
    const bool otherEnds = roleEnds(T, 2);
    const bool together = otherEnds && fabs(roleEndDist(T, 2) - roleEndDist(T, 1)) <= 0.01;
    int n = abs(O.dLanes);
    if (n == 1 && together) return 0;
    if (n > 1 && !otherEnds) n--;
    T.DeadEnd_dLanes = n;
    T.DeadEnd_s = roleEndDist(T, 1) / n;
    const double v = fabs(d->AS.vx_l);
    const tQORDrvTrfTrg &f = T.Trg[QORDrv_TrfNOF], &r = T.Trg[QORDrv_TrfNOR];
    if (!f.Trg_Dtct) return 1;
    if (f.dSpeed >= 0) {
        if (!r.Trg_Dtct || r.dSpeed < 0) return 1;
        return fabs(r.dDist) >= TP.TimeGapMin * std::max(20 * Kmh, v + r.dSpeed) ? 1 : 0;
    }
    const double g = f.dSpeed, h = f.dDist, L = f.dLength;
    const double need = ((fabs(g) < 1 ? h + L : (h + L) / fabs(g)) + T.tLCFast + TP.TimeGapMin) *
                        std::max(20 * Kmh, v);
    if (h < 0.25 * (g + v) * TP.TimeGapMin && T.DeadEnd_s > 2 * T.sLaneChange) return 0;
    return T.DeadEnd_s <= need ? 1 : 0;
}

void QORDrv_ReCon_Overtake(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvTraffic &T = d->Trf;
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    const auto &TP = P.Traffic;
    int &ph = drv->Task_lat;
    const double v = fabs(d->AS.vx_l), dt = d->dt, t = d->t;
    double &S = L.SDVOffset;
    tQORDrvTrfTrg &fol = T.Trg[QORDrv_TrfFOL], &onc = T.Trg[QORDrv_TrfONC], &rec = T.Trg[QORDrv_TrfREC];
    tQORDrvTrfTrg &ong = T.Trg[QORDrv_TrfONG];
    tQORDrvTrfTrg &tg = T.Trg[T.iCur];
    const double rate = TP.Overtake.Rate;

    // the offset target returns to the own lane unless a phase holds it out
    if (ph != LatPassing && ph != LatMoveOut && ph != LatExitWait && T.LaneChange0 == Change0None) {
        d->ReCon.SDCOffset_trgt = 0;
        T.OffRate = 1;
    }
    if (S > 0) S = std::max(0.0, S - 0.1 * dt);
    // the gate
    if (!drv->Trf_Overtake) {
        if (ph > LatNone && !drv->Drvlite_lat) returnToLane(d, false);
        else if (ph <= LatNone) ph = LatNone;
        if (ph <= LatNone) clearOffsets(d);
        return;
    }
    if (drv->Drvlite_lat) {
        ph = LatNone;
        clearOffsets(d);
        return;
    }
    if (ph <= LatNone && T.inDrvDir == 0) clearOffsets(d);
    // the route's own lane change goes first
    if (T.RouteLC_n != 0) return;
    // nothing to overtake
    if (!tg.Trg_Dtct && ph <= LatNone) {
        ph = LatNone;
        clearOffsets(d);
        // a slow ongoing object on the overtaking side is not passed on the inner side by more
        // than the allowed difference
        if (ong.Trg_Dtct && T.inDrvDir == 1 && T.vOngoing <= TP.Ongoing.FollowVelThresh &&
            (T.LaneChange0 == Change0Considered || T.ONG_Overtake)) {
            T.LaneChange0 = Change0None;
            T.ONG_Overtake = 1;
            T.Vel = T.vOngoing + TP.Ongoing.OvertakeVelDiff;
            L.Speed = std::min(L.Speed, T.Vel);
        }
        return;
    }
    // the oncoming object and the lane-change times
    if (tg.Trg_Dtct) {
        QORDrv_Trf_GetviewDist(drv, &onc, 2.5);
        QORDrv_Calc_Trf_ONCG(drv, 1, &onc);
    }
    QORDrv_ReCon_T_LaneChange(drv);

    // the decision
    const tQORDrvTrfLane *ot = qorDrv_Trf_Lane(d, 0), *own = qorDrv_Trf_Lane(d, 1);
    bool ended = false;
    auto refuse = [&](tQORDrvLatTask code) { ph = code; };
    const bool following = L.Task_lod > LodNone && (L.Task_lod != LodFollow || d->Lite.LongMode != 0);
    // only an object in the own lane is overtaken (an ongoing one followed is not)
    if (ph <= LatNone && tg.Trg_Dtct && fol.Trg_Dtct && t > 1 && d->sAct > T.sRefused && following &&
        !((rate <= 1 ? 1 - rate : 0) * T.deltads >= 10)) {
        T.dvOT = std::max(0.0, TP.Overtake.dSpeedMin - std::max(0.0, v - T.vObs));
        const bool hold = t < T.tStartHold;
        if (!hold) ph = LatDecided;
        const double courseLeft = d->Road ? d->Road->sMax - d->sAct : 1e9;
        double vReach = 0, aReach = 0, dev = 0;
        int idx = 0;
        QORDrv_LongDynZuord(drv, &idx, L.tPreview_corr, L.sPreview, L.vx_l_Pro, 0, &vReach, &aReach, &dev);
        if (!ot) {
            refuse(LatNoLane);
            ended = true;
        } else if (vReach < v + tg.dSpeed + T.dvOT) {
            refuse(LatNoSpeedGain);
            ended = true;
        } else if (courseLeft > T.sOvertake &&
                   (std::min(ot->LengthFront, own ? own->LengthFront : 0) < std::max(100.0, T.sOvertake) ||
                    ot->Width < 1.5 * d->VhclWidth)) {
            refuse(LatNoShortLane);
            ended = true;
        } else if (QORDrv_ReCon_CheckRoute4LaneChange(drv, T.sLaneChange) != 0) {
            refuse(LatNoRoute);
            ended = true;
        }
        if (!ended && ph == LatDecided) {
            if (ot->Width < 1.5 * d->VhclWidth) refuse(LatNoNarrow);
            const double g0 = std::max(TP.DistMin, T.DesrDistMin / 2);
            T.gs = std::max(1.1 * T.LaneOffset, std::min(g0, fol.dDist - g0 / 2));
            T.sPullOut = fol.dDist - T.gs;
            if (T.sPullOut > T.sLaneChange) {
                refuse(LatNoTooFar);
                if (T.dvOvertake < 0) T.dvOvertake += L.Accel * dt;
                QORDrv_Trf_Set_SDVOffset(drv);
            } else if (T.LastState != LatBackBehind && v + tg.dSpeed > 5 * Kmh && tg.dSpeed < 1 && belowQuarter(d) &&
                       T.sPullOut < T.DesrDistMin && T.sPullOut < 0.5 * T.sLCFast) {
                refuse(LatNoSlowNear);
                T.dvOvertake = std::max(-v, T.dvOvertake - 0.5 * dt);
                QORDrv_Trf_Set_SDVOffset(drv);
            }
            if (tg.NoOvTa) refuse(LatNoLeaving);
            if (T.LastState != LatBackBehind && fol.dSpeed > 1.1 * T.dvOT) refuse(LatNoFaster);
        }
        if (!ended && QORDrv_ReCon_Check4DE_OTLane(drv) &&
            std::max(QORDrv_ReCon_S_LaneChange(drv, &tg), T.sOvertake) >= 0.9 * T.Out.LaneDist[T.LaneL])
            refuse(LatNoLaneEnds);
        if (ended || ph < LatNone) {
            if (ph == LatNoOncoming || ph == LatNoRear || ph == LatNoOngoing) S = T.dvOvertake = 0;
            T.LastState = ph;
            T.tLastState = t;
            return;
        }
    }
    if (ph <= LatNone) {
        if (ph == LatNone && t - T.tLastState > 1) T.LastState = LatNone;
        return;
    }

    // the moment of pulling out
    if (ph == LatDecided) {
        const bool due = T.tWait < -98 || T.tWait - t < 0.1;
        if (due && (T.vObs <= 5 * Kmh || L.c <= 0.9 || T.LastState == LatReturning || T.daObs <= -0.1 ||
                    fol.dSpeed <= -0.5)) {
            T.tWait = -99;
        } else {
            if (T.tWait < -98 || T.tWait <= t) T.tWait = t + 5;
            if (T.tWait - t > 4 && T.daObs > 0 && fol.dSpeed > 0) {
                ph = LatNoAccelAway;
                T.dvOvertake = std::max(-(v - P.Knowl.Long.vIdle), T.dvOvertake - fabs(L.axBmax) * dt);
                T.LastState = ph;
                T.tLastState = t;
                return;
            }
        }
        // course end
        const double courseLeft = d->Road ? d->Road->sMax - d->sAct : 1e9;
        if (v + tg.dSpeed > 5 * Kmh && courseLeft < T.sOvertake && belowQuarter(d)) {
            ph = LatNoCourseEnd;
            T.LastState = ph;
            T.tLastState = t;
            return;
        }
        // the road ahead: curves and turns within reach
        if (v > 10 * Kmh && T.ActPathId == 0 && tg.dDist > T.DesrDistMin && belowQuarter(d) && d->Road &&
            d->Road->SpX) {
            int i0 = 0, i1 = 0;
            const double h0 = QORDrv_GetAng_SDC(drv, d->sAct, qorDrv_CourseSeg(d->Road, d->sAct, &i0), 0);
            for (int i = 10; i >= 1; i--) {
                const double dd = std::min(1000.0, 0.2 * i * T.sOvertake * (rate <= 1 ? 2 - rate : 1));
                if (dd > T.PathLength) continue;
                int idx = 0;
                const double k = QORDrv_SDCGetCurv(d->Road, &idx, d->sAct + dd, 0);
                const double vC = sqrt(0.8 * std::max(1.0, L.aymax) / std::max(1e-6, fabs(k)));
                int code = LatNone;
                if (vC < v + T.dvOT) code = LatNoCurve;
                const double h1 =
                    QORDrv_GetAng_SDC(drv, d->sAct + dd, qorDrv_CourseSeg(d->Road, d->sAct + dd, &i1), 0);
                if (fabs(sin(h0 - h1)) > (0.5 * rate + 0.5) * 0.866) code = LatNoHeading;
                if (code) {
                    ph = code;
                    T.sRefused = d->sAct + dd;
                    d->ReCon.SDCOffset_trgt = 0;
                    T.OffRate = 2;
                    T.LastState = ph;
                    T.tLastState = t;
                    return;
                }
            }
        }
        // traffic
        int code = LatNone;
        if (onc.Trg_Dtct && oncomingMargin(d) < 0 && belowQuarter(d)) {
            code = LatNoOncoming;
            if (T.inDrvDir == -1) T.OncLatch = 1;
        }
        if (!code && rec.Trg_Dtct && -rec.dDist - TP.TimeGapMax * rec.dSpeed - TP.DistMin < 0 && belowQuarter(d))
            code = LatNoRear;
        if (!code && ong.Trg_Dtct && fol.Trg_Dtct && ong.dDist < fol.dDist && belowQuarter(d)) code = LatNoOngoing;
        if (T.OncLatch) {
            if (!onc.Trg_Dtct && !onc.Trg_Psd) T.OncLatch = 0;
            else code = LatNoOncoming;
        }
        if (code) {
            ph = code;
            S = T.dvOvertake = 0;
            T.LastState = ph;
            T.tLastState = t;
            return;
        }
    } else {
        T.tWait = -99;
    }

    // speed offset and pull-out
    if (T.ONGused) S = T.dvOvertake = std::max(0.0, S - 0.5 * dt);
    else if (L.Task_lod < LodBrakeApproach || S <= 0) S = T.dvOvertake;
    if (ph >= LatDecided && ph <= LatOutNoTarget) {
        if (fol.Trg_Dtct || T.ONGused) {
            const double rem = fol.dDist - T.gs;
            if (ph == LatDecided && L.Task_lod <= LodOrderSpeed && v > 50 * Kmh &&
                T.LastState != LatNoSlowNear && rem > 1.25 * T.sPullOut) {
                S = T.dvOvertake = 0;
                ph = LatNoLongApproach;
            }
            if (rem > 0 && rem < 10) {
                const double po = std::max(1.0, T.sPullOut);
                const double f = rem / po;
                double g = f < 0 ? 1 : (f > 1 ? 0 : 1 - f * f);
                if (v + fol.dSpeed < 10 * Kmh || -fol.dSpeed > 30 * Kmh)
                    g *= std::min(2.0, 1 + std::max(0.0, -0.1 * fol.dSpeed));
                d->ReCon.SDCOffset_trgt = T.LaneOffset;
                T.OffRate = 1 + std::clamp((1 - offset(d) / std::max(1e-6, T.LaneOffset)) * g, 0.0, 1.0);
            } else {
                d->ReCon.SDCOffset_trgt = T.LaneOffset;
                T.OffRate = 1;
            }
        } else {
            returnToLane(d, false);
        }
    }
    // oncoming traffic while pulling out
    if (ph >= LatDecided && ph <= LatOutNoTarget && onc.Trg_Dtct && onc.dDist > 0) {
        const double m = T.inDrvDir == -1 ? oncomingMargin(d) : onc.dDist - tg.dDist;
        if (m < 0) {
            ph = tg.Trg_Dtct && tg.dDist < T.gs ? LatMoveOut : LatAbortBehind;
            QORDrv_ReCon_T_LaneChange(drv);
            if (L.StopTask != StopNone || L.Task_lod >= LodStandStill) ph = LatAbort;
        }
    }
    // stop orders
    if (L.StopTask != StopNone || L.Task_lod >= LodStandStill ||
        (drv->StopDist > 0 && drv->StopDist < std::max(200.0, T.sOvertake))) {
        if (ph == LatDecided || ph == LatPullOutNear) endTask(d);
        else if ((ph == LatOutNoTarget || ph == LatPassing) && !T.ONGused) ph = LatAbortBehind;
        else if (ph == LatReturning) ph = LatMoveOut;
        else if (ph == LatAbortBehind || ph == LatMoveOut) ph = LatAbort;
    }
    // phase transitions
    const double full = T.LaneOffset - 0.01;
    if (ph == LatDecided && tg.Trg_Dtct && tg.dDist < 1) ph = LatPullOutNear;
    if (ph == LatDecided || ph == LatPullOutNear) {
        if (offset(d) > full) ph = ph == LatDecided ? (tg.Trg_Dtct ? LatPassing : LatOutNoTarget) : LatPassing;
        else if (tg.Trg_Dtct && tg.dDist < T.gs) ph = LatPassing;
    } else if (ph == LatOutNoTarget && tg.Trg_Dtct) {
        ph = LatPassing;
    }
    if ((ph == LatPassing || ph == LatMoveOut) && (fol.Trg_Psd == 1 || !fol.Trg_Dtct)) {
        QORDrv_ReCon_T_LaneChange(drv);
        if (QORDrv_ReCon_CheckRoute4LaneChange(drv, T.sLaneChange) < 0) ph = LatPassing;
        else ph = QORDrv_ReCon_Check4Exits(drv) ? LatExitReturn : LatReturning;
        fol.Trg_Psd = 0;
    } else if (ph == LatPassing) {
        d->ReCon.SDCOffset_trgt = T.LaneOffset;
        T.OffRate = 1;
    }
    if (ph == LatReturning) {
        returnToLane(d, false);
    } else if (ph == LatAbortBehind) {
        returnToLane(d, false);
    } else if (ph == LatMoveOut) {
        T.OffRate = std::clamp((tg.dDist - T.gs) / std::max(1e-6, T.gs), 1.0, 2.0);
        d->ReCon.SDCOffset_trgt = T.LaneOffset;
        if (offset(d) >= full) ph = LatPassing;
    }
    updateDvOvertake(d, tg);
    // a second look at the oncoming traffic
    if (ph >= LatDecided && ph <= LatMoveOut && onc.Trg_Dtct && T.ActPathId == 0) {
        QORDrv_ReCon_T_LaneChange(drv);
        if (onc.dDist > 10 &&
            onc.dSpeed * T.tOvertake + onc.dDist - T.sOvertake - tg.dLength - d->VhclLength < 0)
            ph = LatAbort;
    }
    if (!onc.Trg_Dtct && (ph == LatPullOutNear || ph == LatOutNoTarget || ph == LatPassing || ph == LatMoveOut) &&
        QORDrv_ReCon_Check4Exits(drv))
        ph = LatExitWait;
    // aborts, resolved at once
    if (ph >= LatAbort && ph <= LatAbortReturnFree) {
        if (!tg.Trg_Dtct) {
            ph = onc.Trg_Dtct ? LatAbortReturn : LatAbortReturnFree;
        } else if (!onc.Trg_Dtct) {
            ph = LatAbortReturn;
        } else if (tg.dDist - TP.DistMin > 0) {
            const double A = fabs(L.axBmax);
            if (ph == LatAbortBrakeFull || tg.dDist <= tg.dSpeed * tg.dSpeed / (2 * std::max(1.0, A))) {
                ph = LatAbortBrakeFull;
                L.Decel = A;
            } else {
                ph = LatAbortBrake;
                L.Decel = std::min(A, tg.dSpeed * tg.dSpeed / std::max(1.0, tg.dDist - TP.DistMin));
            }
            L.Accel = 0;
            L.Accel_active = 1;
            L.DriveMode = DriveDecel;
            T.dvOvertake = 0;
            L.Speed = v - L.Decel * L.tPreviewBra;
            T.tStartHold = t + 0.5;
        } else {
            ph = LatAbortRaised;
        }
        if (ph != LatAbortRaised) returnToLane(d, ph != LatAbortReturn);
    }
    if (ph == LatAbortRaised) {
        T.dvOvertake = 9.99;
        d->ReCon.SDCOffset_trgt = 0;
        T.OffRate = 1;
        if (offset(d) < 0.01) {
            ph = LatNone;
            T.dvOvertake = 0;
        }
    }
    // the exit or the end of the own lane ahead: a gap on the other side, then back
    if (ph == LatExitWait) {
        const tQORDrvTrfTrg &f = T.Trg[QORDrv_TrfNOF], &r = T.Trg[QORDrv_TrfNOR];
        T.DeadEnd_s = T.Out.LaneDist[T.LaneM] / std::max(1, T.DeadEnd_dLanes);
        if (offset(d) < 0.01) {
            ph = LatNone;
        } else if (f.Trg_Dtct && r.Trg_Dtct && f.ObjId == r.ObjId && f.dSpeed > 0 &&
                   T.DeadEnd_s >= 1.5 * T.sLaneChange) {
            ph = LatPassing;
        } else if (!f.Trg_Dtct || (f.dDist >= T.DesrDistMin && f.dSpeed >= -1 * Kmh) ||
                   T.DeadEnd_s <= 1.2 * T.sLaneChange) {
            const bool closing = (r.Trg_Dtct || T.DeadEnd_s > 3 * T.sLaneChange) &&
                                 (r.dSpeed > 0 || -r.dDist < fabs(P.Knowl.Vhcl.Drv2CarEndRear) + d->VhclLength) &&
                                 -r.dDist < TP.TimeGapMin * std::max(20 * Kmh, v + r.dSpeed) &&
                                 T.DeadEnd_s > 1.1 * T.sLaneChange;
            if (!closing) ph = LatExitReturn;
        } else if (f.Trg_Dtct && f.ObjId != tg.ObjId && f.dDist < tg.dDist + T.DesrDistMin &&
                   f.dSpeed < tg.dSpeed) {
            T.Trg[QORDrv_TrfFOL] = f; // the slower one on the other side is followed now
        }
        if (ph == LatExitWait) {
            d->ReCon.SDCOffset_trgt = T.LaneOffset;
            T.OffRate = 1;
        }
    }
    if (ph == LatExitReturn) {
        T.DeadEnd_s = T.Out.LaneDist[T.LaneM] / std::max(1, T.DeadEnd_dLanes);
        returnToLane(d, false);
    }
    // every state but none and decided is remembered
    if (ph != LatNone && ph != LatDecided) {
        T.LastState = ph;
        T.tLastState = t;
    }
}
