// Driver-model library: the lateral course offset of the reaction to traffic, moved towards the
// target the lateral tasks set at the speed of a lane change and filtered into SDCOffset_f, which
// the course queries and the lateral control add to the planned course; the lane changes the
// route requires, the change onto the overtaking-side lane, the shift of the active path by
// whole lanes with the lanes the roles use, and the following of the ongoing object. Cycle
// thread, accepted steps; nothing here allocates.
#include "driver/qordrv/qordriver_Internal.h"

#include "core/num/Vec3.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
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
    if (ph == LatExitReturn) Lr = std::min(0.8 * T.DeadEnd_s, T.sLaneChange);
    else if (ph == LatBackBehind || ph == LatExitWait || ph < LatAbort) Lr = T.sLaneChange;
    // 2: the step of this cycle, faster near a slow target
    double r = 1.2 * rate * LO * v * dt / std::max({1.0, v, Lr});
    const tQORDrvTrfTrg &tg = T.Trg[T.iCur];
    if (tg.Trg_Dtct && tg.dDist < T.sLCFast) {
        const double a = 1 + (25 * num::Kmh2Ms - T.vObs) / (25 * num::Kmh2Ms), b = 1 + (25 * num::Kmh2Ms - v) / (25 * num::Kmh2Ms);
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
    const bool active = (ph >= LatDecided && ph <= LatPassing) || (ph >= LatMoveOut && ph <= LatAbortBrakeFull) ||
                        (ph > LatNone && (T.Out.LaneDiff != 0 || pending)) || T.LaneChange0 > Change0Considered ||
                        R.nLane != 0;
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
                d->Dr.Task_lat = LatNone;
                QORDrv_ReCon_IniSDCOffset(&d->Dr, 0);
                R.nLane = 0;
            }
        } else if (n > 0 && n * w / 2 + R.RouteLCOffset < 0 && (ph > LatNone || R.nLane > 0)) {
            R.nLane = std::max(0, R.nLane + n);
        }
        T.RouteLC_n = 0;
        T.LaneChange0 = Change0None;
        R.RouteLCOffset = 0;
        T.sRouteLC = -1;
        QORDrv_ThrowEx(100, "Lane Change in Route finished at s=%.3fm.", roadCoord(d, s));
    }
}

// ---- the change onto the overtaking-side lane, the active path, the ongoing object ----

namespace {

tQORDrvTrfTrg &curTarget(tQORDrv *d) { return d->Trf.Trg[d->Trf.iCur]; }

// The overtaking side counted to the right: -1 in right-hand traffic (the left), +1 else.
int otSide(const tQORDrvTraffic &T) { return T.OTLane == 0 ? -1 : 1; }

// A lane counted from the route path to the right as its group and index in the picture.
void place(int q, int &group, int &index)
{
    group = q < 0 ? 0 : (q == 0 ? 1 : 2);
    index = q == 0 ? 0 : abs(q) - 1;
}

// The picture centres its groups on the vehicle's own lane: a lane counted from the route path to
// the right lies VehLane lanes further left in the picture (VehLane: the vehicle's lane counted
// from the route path to the right). Once the car crosses onto the neighbouring lane the picture
// re-centres there; the roles keep their lanes through this.
void placeFromRoute(const tQORDrvTraffic &T, int q, int &group, int &index) { place(q - T.VehLane, group, index); }

// The route path's lane in the picture.
const tQORDrvTrfLane *routePathLane(const tQORDrv *d)
{
    int g, i;
    placeFromRoute(d->Trf, 0, g, i);
    const tQORDrvObjByLane &O = d->Trf.Out;
    if (i >= std::min(O.nLanes[g], (int)QORDrv_TrfLanesMax) || !O.Lanes[g][i].Active) return nullptr;
    return &O.Lanes[g][i];
}

// Path-shift states in which one more lane lies in the course than ShiftActPath.nLane counts
// (the offset of the lane change was moved into the shift).
bool shiftHoldsALane(int k)
{
    return k == ShiftOver || k == ShiftCentring || k == ShiftBackWait || k == ShiftBackDone;
}

// An object ahead on the lane within the distance.
bool objectAhead(const tQORDrvTrfLane *l, double within)
{
    return l && l->nObjF > 0 && l->ObjF[0].smin < within;
}

} // namespace

void qorDrv_LaneChange0(tQORDrv *d)
{
    tQORDrvTraffic &T = d->Trf;
    tQORDrvDr *drv = &d->Dr;
    auto &R = d->ReCon;
    const auto &TP = d->Prm.Traffic;
    int &S = T.LaneChange0;
    int &ph = drv->Task_lat;
    // The change shifts the path by a lane, and only the path shift leads back from there:
    // without overtaking over several lanes (no path shift) the car would keep to that lane for
    // good, so it does not change.
    if (!d->Prm.Traffic.Overtake.Multilane) {
        S = Change0None;
        return;
    }
    // a completed change is done with in the next evaluation
    if (S == Change0Completed || (S == Change0Changing && ph == LatExitReturn)) {
        S = Change0None;
        R.ShiftActPath = ShiftNone;
        return;
    }
    const tQORDrvTrfLane *ot = qorDrv_Trf_Lane(d, 0);
    if (S == Change0Changing) {
        R.SDCOffset_trgt = T.LaneOffset;
        T.OffRate = 1;
        if (fabs(R.SDCOffset_f - T.LaneOffset) < 0.01) {
            // over: the course now refers to the new lane
            if (ph == LatDecided && !ot) ph = LatNone;
            R.nLane++;
            S = Change0Completed;
            R.ShiftActPath = ShiftByChange0;
            QORDrv_ReCon_IniSDCOffset(drv, 0);
            T.OffRate = 1;
        }
        return;
    }
    const tQORDrvTrfObj *o = ot && ot->nObjF > 0 ? &ot->ObjF[0] : nullptr;
    const double g = o ? o->dSpeed : 0;
    if (ph > LatNone || T.inDrvDir != 1 || !o || o->oncoming || !(g < -T.dvOT) || R.SDCOffset >= 0.01) {
        if (S == Change0Considered) S = Change0None;
        return;
    }
    qorDrv_LaneChangeBasic(d);
    const double v = fabs(d->AS.vx_l), sLC = T.sLaneChange, tLC = T.tLaneChange;
    const double h = o->smin - fabs(d->Prm.Knowl.Vhcl.Drv2CarEndFront);
    if (h >= 1.5 * sLC - tLC * g) return; // still far: as it is
    S = Change0Considered;
    const tQORDrvTrfLane *own = qorDrv_Trf_Lane(d, 1);
    const bool ownAhead = own && own->nObjF > 0;
    const int gOT = T.LaneL, nOT = T.Out.nLanes[gOT];
    const double Sn = QORDrv_ReCon_S_LaneChange(drv, &T.Trg[QORDrv_TrfONG]);
    if (h > 0.75 * sLC) {
        bool go;
        if (ownAhead && own->ObjF[0].smin > o->smax) go = true;
        else if (!ownAhead && v + g > TP.Ongoing.FollowVelThresh) go = true;
        else {
            const int i2 = T.LaneIdx[0] + 1;
            go = g < -TP.Ongoing.OvertakeVelDiff && nOT > 1 && i2 < std::min(nOT, (int)QORDrv_TrfLanesMax) &&
                 T.Out.Lanes[gOT][i2].LengthFront > sLC + Sn;
        }
        if (go) {
            const tQORDrvTrfTrg &rec = T.Trg[QORDrv_TrfREC];
            const bool fromBehind = rec.Trg_Dtct && -rec.dDist - TP.TimeGapMax * rec.dSpeed - TP.DistMin < 0 &&
                                    R.SDCOffset_f < 0.25 * T.LaneOffset;
            if (fromBehind) {
                S = Change0None;
            } else {
                S = Change0Changing;
                T.ONG_Overtake = 0;
            }
        }
    }
    if (QORDrv_ReCon_CheckRoute4LaneChange(drv, 1.5 * sLC - tLC * g) != 0 || QORDrv_ReCon_Check4DE_OTLane(drv) ||
        (T.Out.LaneState[gOT] == -1 && (ownAhead || nOT == 1 || T.Out.LaneDist[gOT] - o->smax < sLC + Sn)))
        S = Change0None;
}

void qorDrv_ActivePath(tQORDrv *d)
{
    tQORDrvTraffic &T = d->Trf;
    tQORDrvDr *drv = &d->Dr;
    auto &R = d->ReCon;
    const tQORDrvObjByLane &O = T.Out;
    const double t = d->t;
    int &S = R.ShiftActPath;
    int &ph = drv->Task_lat;
    const int side = otSide(T);
    if (O.LaneDiff != 99) T.VehLane = -O.LaneDiff; // the picture counts its lanes to the left
    // a completed change onto the overtaking-side lane was taken over last time
    if (S == ShiftByChange0 && T.LaneChange0 == Change0None) S = ShiftNone;
    const tQORDrvTrfTrg &tg = curTarget(d), &onc = T.Trg[QORDrv_TrfONC];
    // the vehicle's lane from the active path, before the course offset is counted
    auto fromPath = [&] { return T.VehLane - side * (R.nLane + (shiftHoldsALane(S) ? 1 : 0)); };
    int A = fromPath();
    if (!d->Prm.Traffic.Overtake.Multilane) {
        S = ShiftNone;
    } else {
        if (S >= ShiftConsidered && S <= ShiftByChange0) {
            const double need = std::max(tg.viewDist, onc.viewDist);
            for (int g = 0; g < 3; g++) {
                const tQORDrvTrfLane *l = qorDrv_Trf_FirstLane(d, g);
                if (l && (l->LengthFront < need || l->Width < 1.5 * d->VhclWidth)) S = ShiftNone;
            }
        }
        const tQORDrvTrfLane *ot = qorDrv_Trf_Lane(d, 0), *nr = qorDrv_Trf_Lane(d, 2);
        const tQORDrvTrfLane *rp = routePathLane(d);
        const bool centred = fabs(O.tPOI) < 0.25;
        const double sLC = T.sLaneChange;
        switch (S) {
        case ShiftNone: {
            // (a lane of oncoming traffic never becomes the path: passing there stays a pass)
            if (abs(A) == 1 && ph == LatPassing && T.inDrvDir == 1) {
                S = ShiftConsidered;
                T.tShiftHold = t - 4.9;
                break;
            }
            const bool ownEnds = O.LaneState[T.LaneM] == -2 && T.LaneIdx[1] == 0 && O.dLanes != -99999 && O.dLanes != 0;
            if (ph > LatNone || R.nLane < 1 || R.SDCOffset >= 0.01) {
                T.tShiftHold0 = -1e9;
            } else if (ownEnds) {
                // the own lane ends: back towards the near side at once
                S = ShiftBackWait;
                R.nLane--;
                T.ShiftLaneEnds = 1;
                T.tShiftHold = t;
            } else if (!tg.Trg_Dtct) {
                if (T.tShiftHold0 < -1e8 && !objectAhead(nr, sLC)) T.tShiftHold0 = t;
                if ((T.tShiftHold0 > -1e8 && t - T.tShiftHold0 >= 2) || T.PathLength < sLC) {
                    S = ShiftBackWait;
                    R.nLane--;
                    T.ShiftLaneEnds = 0;
                    T.tShiftHold = t;
                    T.tShiftHold0 = -1e9;
                }
            } else {
                T.tShiftHold0 = -1e9;
            }
            break;
        }
        case ShiftConsidered: {
            const int nAll = O.nLanes[0] + O.nLanes[1] + O.nLanes[2];
            // back on the active path with the task over, nothing is left to shift (a target
            // still ahead would otherwise move the path a lane beside the car)
            if (nAll <= 2 || (A == 0 && ph <= LatNone) || !ot || !ot->DriveOn || ot->inDrvDir != 1) {
                S = ShiftNone;
                break;
            }
            if (ph == LatPassing && ((rp && rp->nObjF == 0) || O.nLanes[0] == 0)) {
                if (abs(A) == 1) T.tShiftHold = t - 4.9;
                else {
                    S = ShiftNone;
                    break;
                }
            }
            if (fabs(O.tPOI) > 0.25) T.tShiftHold = t; // still moving across
            if (t - T.tShiftHold >= 4 && ph != LatExitWait && ph != LatExitReturn) S = ShiftOver;
            break;
        }
        case ShiftOver:
            if (t - T.tShiftHold >= 4.5) S = ShiftCentring;
            else ph = LatNone; // the path takes over the lane the overtaking reached
            break;
        case ShiftCentring:
            if (centred && tg.Trg_Dtct) {
                S = ShiftNone;
                R.nLane++;
                ph = LatNone;
                QORDrv_ReCon_IniSDCOffset(drv, 0);
                T.OffRate = 1;
            } else if (centred && A == 0 && !tg.Trg_Dtct) {
                // nothing to follow there: straight on back towards the near side (the lane the
                // shift completes and the one the way back takes cancel)
                S = ShiftBackWait;
                T.ShiftLaneEnds = 0;
                T.tShiftHold = t;
            }
            break;
        case ShiftBackWait:
            if (objectAhead(nr, 0.3 * T.sOvertake)) T.tShiftHold = t;
            if (T.ShiftLaneEnds || t - T.tShiftHold >= 2 || T.PathLength < sLC) {
                S = ShiftBack;
                T.tShiftHold = t;
            }
            break;
        case ShiftBack:
            if (ph != LatExitReturn) ph = LatPassing; // the way back runs as the return of an overtaking
            if (t - T.tShiftHold >= 0.5) {
                if (R.nLane > 0) {
                    S = ShiftBackDone;
                    R.nLane--;
                } else {
                    S = ShiftNone;
                }
            }
            break;
        case ShiftBackDone:
            if (ph != LatReturning && ph != LatExitReturn) {
                S = ShiftNone;
                R.nLane++;
            }
            break;
        default:
            break;
        }
    }
    // the active path where the course lies without the manoeuvre offset
    const int nShift = R.nLane + (shiftHoldsALane(S) ? 1 : 0);
    const tQORDrvTrfLane *rp = routePathLane(d);
    const double w = rp ? rp->Width : T.LaneWidth;
    A = T.VehLane - side * nShift;
    // (the picture's lateral offsets count to the left, the lanes here to the right; its tPath is
    // the offset of the own lane's centre, the route path lies VehLane lanes to the left of it)
    T.tPathOut = O.tPath + T.VehLane * w - side * nShift * w;
    // the vehicle beside the active path by the course offset still drives on that path
    const double offOT = side * T.tPathOut; // its offset from the path towards the overtaking side
    if (O.LaneDiff != 0 && A != 0 && fabs(offOT - R.SDCOffset) < w / 2) A += A > 0 ? -1 : 1;
    T.ActPathId = A;
    // the roles' lanes: the own one is the active path's lane the vehicle refers to
    const int own = side * nShift + A;
    placeFromRoute(T, own, T.LaneM, T.LaneIdx[1]);
    placeFromRoute(T, own + side, T.LaneL, T.LaneIdx[0]);
    placeFromRoute(T, own - side, T.LaneR, T.LaneIdx[2]);
}

void qorDrv_ONGused(tQORDrv *d)
{
    tQORDrvTraffic &T = d->Trf;
    tQORDrvDr *drv = &d->Dr;
    const auto &TP = d->Prm.Traffic;
    tQORDrvTrfTrg &ong = T.Trg[QORDrv_TrfONG], &fol = T.Trg[QORDrv_TrfFOL];
    const double t = d->t, v = fabs(d->AS.vx_l);
    int &U = T.ONGused;
    const int before = U;
    if (!drv->Trf_Overtake || !ong.Trg_Dtct || T.inDrvDir != 1 || drv->Task_lat == LatExitReturn) {
        U = OngNone;
    } else {
        // which object is nearer after the minimum time gap
        const double p = ong.dDist + TP.TimeGapMin * ong.dSpeed - (fol.dDist + TP.TimeGapMin * fol.dSpeed);
        const double vOng = T.vOngoing, vFol = v + fol.dSpeed;
        int want = OngNone;
        if (T.ActPathId != 0 && (ong.dSpeed < 0 || U == OngPathShifted)) {
            want = OngPathShifted;
        } else if (fol.Trg_Dtct && p < 0 && ong.dDist > TP.DistMin && vOng > TP.Ongoing.FollowVelThresh &&
                   vOng < vFol && fol.dDist > std::max(TP.DistMin, 0.9 * v * TP.TimeGapMin) &&
                   fol.dDist > 1.5 * T.DesrDistMin && (U == OngNoInnerPass || t - T.tONGConfirm > 1)) {
            want = OngNoInnerPass;
        } else if (!fol.Trg_Dtct && T.ActPathId == 0 && vOng > TP.Ongoing.FollowVelThresh && ong.dDist > 1) {
            want = OngNoTarget;
        } else if (drv->Task_lat == LatDecided && !(U == OngNone && fol.Trg_Dtct && p >= 0 && T.ActPathId == 0)) {
            want = OngDecided;
        }
        if (want) {
            if (want != U) {
                T.tONGEnter = t;
                T.vRefONG = v;
            }
            U = want;
            T.tONGConfirm = t;
        } else if (U && t - T.tONGConfirm > 1) {
            U = OngNone;
        }
    }
    if (U != before) {
        // the following starts anew on the object it follows now
        tQORDrvLong &L = d->Long;
        if (L.Task_lod >= LodFollow && L.Task_lod <= LodDecelEmergency) L.Task_lod = LodNone;
        T.Traffic_active = 0;
    }
    T.iCur = U ? QORDrv_TrfONG : QORDrv_TrfFOL;
    if (U) ong.State += SelOngoingFollowed;
}
