// Driver-model library: the reaction to traffic. Asks the host's perception callback for the
// objects by lane, picks the targets (the object followed, the oncoming and ongoing objects of
// the overtaking lane, the one approaching from behind) and runs the following controller that
// hands the longitudinal control a drive mode, a speed and its rates; in the operating modes of
// the special traffic log it writes what it perceived to the log. Cycle thread, accepted steps;
// the picture lives in the driver object, nothing here allocates.
#include "driver/qordrv/qordriver_Internal.h"

#include "core/num/Vec3.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr int SlotTrf = 25; // hint slots (25, 26) of the coordinate conversions of the picture

tQORDrvTrfTrg &cur(tQORDrv *d) { return d->Trf.Trg[d->Trf.iCur]; }

void clearTarget(tQORDrvTrfTrg &t)
{
    double view = t.viewDist;
    t = tQORDrvTrfTrg{};
    t.ObjId = -1;
    t.viewDist = view;
}

// Drops a target whose object is gone: it counts as passed.
void loseTarget(tQORDrvTrfTrg &t)
{
    bool had = t.Trg_Dtct;
    clearTarget(t);
    if (had) {
        t.Trg_Psd = 1;
        t.State = SelPassed;
    }
}

bool lateralTask(const tQORDrv *d) { return d->Dr.Task_lat > LatNone; }

// Road distances of the picture to course distances; distances behind stay behind.
void toCourse(tQORDrv *d)
{
    tQORDrvRoad *road = d->Road;
    if (!road || !road->TabSDC2Road) return;
    const double s = d->sAct;
    if (!road->TabRoad2SDC) return;
    // the vehicle's road coordinate once; distances ahead and behind keep hints of their own
    const double sRoad = QORDrv_sSDC2sRoad_Eval(road, SlotTrf, s);
    auto conv = [&](double ds) {
        return QORDrv_sRoad2sSDC_Eval(road, ds >= 0 ? SlotTrf : SlotTrf + 1, sRoad + ds) - s;
    };
    tQORDrvObjByLane &O = d->Trf.Out;
    for (int g = 0; g < 3; g++) {
        for (int i = 0; i < std::min(O.nLanes[g], (int)QORDrv_TrfLanesMax); i++) {
            tQORDrvTrfLane &L = O.Lanes[g][i];
            L.LengthFront = conv(L.LengthFront);
            L.LengthRear = -conv(-L.LengthRear);
            L.nObjF = std::clamp(L.nObjF, 0, (int)QORDrv_TrfObjMax);
            L.nObjR = std::clamp(L.nObjR, 0, (int)QORDrv_TrfObjMax);
            for (int k = 0; k < L.nObjF; k++) {
                L.ObjF[k].smin = conv(L.ObjF[k].smin);
                L.ObjF[k].smax = conv(L.ObjF[k].smax);
            }
            for (int k = 0; k < L.nObjR; k++) {
                L.ObjR[k].smin = conv(L.ObjR[k].smin);
                L.ObjR[k].smax = conv(L.ObjR[k].smax);
            }
        }
        O.LaneDist[g] = conv(O.LaneDist[g]);
    }
}

// Step 1 of the perception update: lanes and ranges of the request.
void buildRequest(tQORDrv *d)
{
    tQORDrvTraffic &T = d->Trf;
    const tQORDrvParam &P = d->Prm;
    tQORDrvObjByLaneReq &R = T.In;
    R = tQORDrvObjByLaneReq{};
    // the view ahead follows the speed also while nothing is seen: else an object beyond the
    // base distance would never be asked for
    QORDrv_Trf_GetviewDist(&d->Dr, &cur(d), 1);
    double front = cur(d).viewDist, rear = T.Trg[QORDrv_TrfREC].viewDist;
    const tQORDrvTrfTrg &onc = T.Trg[QORDrv_TrfONC];
    const auto &RC = d->ReCon;
    if (T.ActPathId == 0 && RC.nLane == 0 && RC.ShiftActPath != ShiftConsidered) {
        R.nLanes[1] = 1;
        if (d->Dr.Trf_Overtake && (lateralTask(d) || onc.Trg_Dtct)) {
            R.nLanes[T.LaneL] = std::max(R.nLanes[T.LaneL], 1);
            front = std::max(front, onc.viewDist);
        }
    } else {
        // off the route path's lane, or about to shift the path: the lanes beside it as well
        front = std::max(front, onc.viewDist);
        R.nLanes[0] = R.nLanes[1] = R.nLanes[2] = 3;
        if (RC.ShiftActPath == ShiftConsidered) front = std::max(front, 100.0), rear = std::max(rear, 100.0);
    }
    if (d->Dr.Task_lat == LatPassing || d->Dr.Task_lat == LatReturning)
        rear = std::max(rear, std::min(T.sOvertake, 100.0));
    // a rise of the ranges is taken at once, a fall slowly
    const double dt = d->dt;
    if (front >= T.RangeF) QORDrv_TPInit(&T.RangeFTP, front), T.RangeF = front;
    else T.RangeF = qorDrv_TP(&T.RangeFTP, front, dt, 1, 1);
    if (rear >= T.RangeR) QORDrv_TPInit(&T.RangeRTP, rear), T.RangeR = rear;
    else T.RangeR = qorDrv_TP(&T.RangeRTP, rear, dt, 1, 1);
    const double lim = 2.5 * P.Traffic.DistMax;
    const double f = std::min(T.RangeF, lim), r = std::min(T.RangeR, lim);
    R.nLanes[0] = std::max(R.nLanes[0], 2);
    R.nLanes[1] = 1;
    R.nLanes[2] = std::max(R.nLanes[2], 1);
    for (int g = 0; g < 3; g++) {
        double rr = -r, ff = f;
        if (d->Road && d->Road->TabSDC2Road) {
            if (rr < -1) rr = QORDrv_dsSDC2dsRoad(d->Road, SlotTrf, d->sAct, rr);
            if (ff > 1) ff = QORDrv_dsSDC2dsRoad(d->Road, SlotTrf, d->sAct, ff);
        }
        R.Range[g][0] = rr;
        R.Range[g][1] = ff;
    }
}

// Steps 4 and 5: lane groups after the path shift, the lane geometry.
void laneBookkeeping(tQORDrv *d)
{
    tQORDrvTraffic &T = d->Trf;
    qorDrv_LaneChange0(d);
    qorDrv_ActivePath(d);
    const tQORDrvTrfLane *m = qorDrv_Trf_Lane(d, 1), *l = qorDrv_Trf_Lane(d, 0);
    T.LaneWidth = m && m->LengthFront > 1 ? m->Width : 0;
    T.LaneWidthOT = l && l->LengthFront > 1 ? l->Width : 0;
    T.TolLat = T.LaneWidth / 2;
    d->ReCon.LaneWidth = T.LaneWidth;
    // one lane change: the own lane's width until the overtaking-side target narrows it
    if (!l || T.PathLength <= 1) T.LaneOffset = T.LaneWidth;
    T.PathLength = 0;
    for (const tQORDrvTrfLane *x : {m, l})
        if (x) T.PathLength = std::max(T.PathLength, x->LengthFront);
    T.inDrvDir = l ? l->inDrvDir : 0;
}

// Step 6: the targets of this picture.
void selectTargets(tQORDrv *d)
{
    tQORDrvTraffic &T = d->Trf;
    tQORDrvDr *drv = &d->Dr;
    const tQORDrvObjByLane &O = T.Out;
    tQORDrvTrfTrg &rec = T.Trg[QORDrv_TrfREC];
    const tQORDrvTrfLane *l = qorDrv_Trf_Lane(d, 0), *m = qorDrv_Trf_Lane(d, 1);
    if (l && l->nObjR > 0 && !l->ObjR[0].oncoming) {
        QORDrv_Calc_S2Trf(drv, 20, 0, &rec, 0, l);
    } else {
        loseTarget(rec);
    }

    tQORDrvTrfTrg &fol = T.Trg[QORDrv_TrfFOL];
    // the car inside its lane; during a lateral task it crosses the line on purpose
    if (m && m->nObjF > 0 && (lateralTask(d) || fabs(O.tPOI) < T.TolLat - 0.1)) {
        QORDrv_Trf_GetviewDist(drv, &fol, 1);
        const int idBefore = fol.ObjId, nBefore = fol.nObj;
        const int wasPassing = fol.Trg_Psd == 10;
        fol.Trg_Psd = 0;
        QORDrv_Calc_S2Trf(drv, 20, 1, &fol, 1, m);
        if (fol.Trg_Dtct && fol.dDist < 0 && fol.dSpeed < -0.5) fol.Trg_Psd = 10;
        else if (wasPassing && (fol.nObj < nBefore || fol.ObjId != idBefore)) fol.Trg_Psd = 1;
        if (!fol.Trg_Dtct && !fol.Trg_Ignored) loseTarget(fol);
    } else {
        loseTarget(fol);
    }
    if (d->Dr.Trf_Overtake) {
        tQORDrvTrfTrg &ong = T.Trg[QORDrv_TrfONG];
        QORDrv_Trf_GetviewDist(drv, &ong, 1);
        QORDrv_Calc_Trf_ONCG(drv, 0, &ong);
        if (ong.Trg_Dtct) {
            double v = fabs(d->AS.vx_l) + ong.dSpeed;
            bool same = ong.ObjId == T.ONGObjId ||
                        (fabs(v - T.vOngoing) < 5 * num::Kmh2Ms && ong.dDist < 20);
            if (same) {
                double Tc = 1 - std::min(0.9, fabs(d->Long.axPro));
                T.vOngoing = qorDrv_TP(&T.vOngTP, v, d->dt, Tc, 1);
            } else {
                QORDrv_TPInit(&T.vOngTP, v);
                T.vOngoing = v;
            }
            T.ONGObjId = ong.ObjId;
        } else {
            T.ONGObjId = -1;
        }
    }
    // the other side's front and rear object, for exits and returning
    const tQORDrvTrfLane *n = qorDrv_Trf_Lane(d, 2);
    tQORDrvTrfTrg &nof = T.Trg[QORDrv_TrfNOF], &nor = T.Trg[QORDrv_TrfNOR];
    if (n && n->nObjF > 0) QORDrv_Calc_S2Trf(drv, 20, 1, &nof, 1, n);
    else loseTarget(nof);
    if (n && n->nObjR > 0) QORDrv_Calc_S2Trf(drv, 20, 1, &nor, 0, n);
    else loseTarget(nor);
    qorDrv_ONGused(d);
}

// One target's two lines of the special traffic log, when it is detected; whether they were said.
bool logTarget(const char *name, const tQORDrvTrfTrg &t)
{
    if (!t.Trg_Dtct) return false;
    QORDrv_ThrowEx(1, "%s: ObjId = %d Trg_Dtct = %d Trg_Ignored = %d Trg_Psd = %d nObj = %d NoOvTa = %d  State = %d\n",
                   name, t.ObjId, t.Trg_Dtct, t.Trg_Ignored, t.Trg_Psd, t.nObj, t.NoOvTa, t.State);
    QORDrv_ThrowEx(1, "%s: ObjId = %d viewDist = %g dDist = %g dSpeed = %g dLength = %g tOffset = %g LatVel = %g tPath = %g\n",
                   name, t.ObjId, t.viewDist, t.dDist, t.dSpeed, t.dLength, t.tOffset, t.LatVel, t.tPath);
    return true;
}

void logObjects(int g, int i, const char *list, const tQORDrvTrfObj *objs, int n)
{
    for (int k = 0; k < n; k++) {
        const tQORDrvTrfObj &o = objs[k];
        QORDrv_ThrowEx(1, "    Trf_Out.Lanes[%d][%d].%s[%d].  ObjId=%d oncoming=%d smin=%g smax=%g tmin=%g tmax=%g dSpeed=%g LatVelOnPath=%g \n",
                       g, i, list, k, o.ObjId, o.oncoming, o.smin, o.smax, o.tmin, o.tmax, o.dSpeed,
                       o.LatVelOnPath);
    }
}

// Step 7 of the perception update, the special traffic log of operating modes 5678 (at most once
// a second) and 56789 (every update) between its start and stop time: the request, the picture
// (in course distances), the path state and the targets detected, each block closed by an
// empty line. Said by the accepted evaluation only: a message is not taken back.
void trafficLog(tQORDrv *d)
{
    const tQORDrvParam &P = d->Prm;
    const int mode = P.OperatingMode;
    if ((mode != QORDrv_OpTrfLog && mode != QORDrv_OpTrfLogAll) || !d->Accepted) return;
    const double t = d->t;
    if (t < P.TrfLog_Tstart || t > P.TrfLog_Tstop) return;
    if (mode == QORDrv_OpTrfLog && t - d->tTrfLog < 1 - 1e-9) return;
    d->tTrfLog = t;
    const tQORDrvTraffic &T = d->Trf;
    const tQORDrvTrfTrg *Trg = T.Trg;
    const tQORDrvObjByLaneReq &In = T.In;
    const tQORDrvObjByLane &O = T.Out;

    QORDrv_ThrowEx(1, "QORDrv_TrfSensor_Get - t = %g s", t);
    QORDrv_ThrowEx(1, "In viewDist: Trf_FOL = %g Trf_ONG = %g Trf_ONC = %g Trf_REC = %g\n",
                   Trg[QORDrv_TrfFOL].viewDist, Trg[QORDrv_TrfONG].viewDist,
                   Trg[QORDrv_TrfONC].viewDist, Trg[QORDrv_TrfREC].viewDist);
    QORDrv_ThrowEx(1, "Trf_In.nLanes=%d/%d/%d \n", In.nLanes[0], In.nLanes[1], In.nLanes[2]);
    for (int g = 0; g < 3; g++)
        QORDrv_ThrowEx(1, "  Trf_In.Range[%d][0]=%g [1]=%g \n", g, In.Range[g][0], In.Range[g][1]);
    QORDrv_ThrowEx(1, "\n");

    QORDrv_ThrowEx(1, "Trf_Out. LaneDiff=%d tPath=%g tPOI=%g nLanes=%d/%d/%d\n", O.LaneDiff,
                   O.tPath, O.tPOI, O.nLanes[0], O.nLanes[1], O.nLanes[2]);
    for (int g = 0; g < 3; g++) {
        for (int i = 0; i < O.nLanes[g]; i++) {
            const tQORDrvTrfLane &L = O.Lanes[g][i];
            QORDrv_ThrowEx(1, "  Trf_Out.Lanes[%d][%d]. Active=%d DriveOn=%d inDrvDir=%d LengthFront=%g LengthRear=%g Width=%g tPath=%g nObjF=%d nObjR=%d \n",
                           g, i, L.Active, L.DriveOn, L.inDrvDir, L.LengthFront, L.LengthRear,
                           L.Width, L.tPath, L.nObjF, L.nObjR);
            logObjects(g, i, "ObjF", L.ObjF, L.nObjF);
            logObjects(g, i, "ObjR", L.ObjR, L.nObjR);
        }
    }
    QORDrv_ThrowEx(1, "\n");

    const auto &RC = d->ReCon;
    QORDrv_ThrowEx(1, "Trf_inDrvDir = %d Trf_PathLength = %g ReCon_LaneWidth = %g ReCon_LaneWidthOT = %g SDCOffset = %g\n",
                   T.inDrvDir, T.PathLength, T.LaneWidth, T.LaneWidthOT, RC.SDCOffset);
    QORDrv_ThrowEx(1, "Trf_Out.ActPathId = %d, Trf_Out_tPath = %g ReCon_S_Overtake = %g\n", T.ActPathId,
                   T.tPathOut, T.sOvertake);
    QORDrv_ThrowEx(1, "Task_lat = %d Task_lod = %d Trf_ONGused = %d Trf_ActPathId = %d ReCon_ShiftActPath = %d ReCon_ShiftActPath_nLane = %d ReCon_LaneChange0 = %d\n",
                   d->Dr.Task_lat, d->Long.Task_lod, T.ONGused, T.ActPathId, RC.ShiftActPath,
                   RC.nLane, T.LaneChange0);
    QORDrv_ThrowEx(1, "ReCon_OTLane = %d ReCon_NOLane = %d ReCon_LaneL = %d ReCon_LaneM = %d ReCon_LaneR = %d\n",
                   T.OTLane, T.NOLane, T.LaneL, T.LaneM, T.LaneR);
    QORDrv_ThrowEx(1, "tPath: Trf_FOL = %g Trf_ONG = %g Trf_ONC = %g Trf_REC = %g\n",
                   Trg[QORDrv_TrfFOL].tPath, Trg[QORDrv_TrfONG].tPath, Trg[QORDrv_TrfONC].tPath,
                   Trg[QORDrv_TrfREC].tPath);
    QORDrv_ThrowEx(1, "\n");

    // the followed object, the current target (the followed or the ongoing one) and the others
    bool any = false;
    any |= logTarget("Trf_FOL", Trg[QORDrv_TrfFOL]);
    any |= logTarget("Trf_FOLp", Trg[T.iCur]);
    any |= logTarget("Trf_ONG", Trg[QORDrv_TrfONG]);
    any |= logTarget("Trf_ONC", Trg[QORDrv_TrfONC]);
    any |= logTarget("Trf_REC", Trg[QORDrv_TrfREC]);
    if (any) QORDrv_ThrowEx(1, "\n");
}

// The perception update: request, callback, conversion, lanes and targets.
void perceive(tQORDrv *d)
{
    tQORDrvTraffic &T = d->Trf;
    buildRequest(d);
    if (d->Accepted && !d->TrfPerceivedAcc) {
        // the picture the step began with, for a repeat
        d->TrfOutKept = T.Out;
        d->TrfPerceivedAcc = 1;
    }
    T.Out = tQORDrvObjByLane{};
    int rv = d->ObjByLane ? d->ObjByLane(&T.In, &T.Out) : 1;
    if (rv < 0) {
        // the previous targets stay; one report a second
        if (d->t - T.tLastErr >= 1 - 1e-9) {
            QORDrv_ThrowEx(103, "Internal Object By Lane Sensor returns error (rv=%d)", rv);
            QORDrv_ThrowEx(10, "Function: QORDrv_TrfSensor_Get (t=%.3fs, s=%.3fm)\n", d->t, d->sAct);
            T.tLastErr = d->t;
            qorDrv_SetErr(d, 103);
        }
        return;
    }
    if (rv > 0) T.Out = tQORDrvObjByLane{}; // nothing perceived this time
    for (int &n : T.Out.nLanes) n = std::clamp(n, 0, (int)QORDrv_TrfLanesMax);
    toCourse(d);
    laneBookkeeping(d);
    selectTargets(d);
    trafficLog(d);
}

// The host's view of a target.
void publish(tQORDrvTrfTarget &o, const tQORDrvTrfTrg &t)
{
    o.Targ_Dtct = t.Trg_Dtct;
    o.ObjId = t.Trg_Dtct ? t.ObjId : -1;
    o.State = t.State;
    o.dDist = t.Trg_Dtct ? t.dDist : 0;
    o.dSpeed = t.Trg_Dtct ? t.dSpeed : 0;
}

// The following released: the longitudinal control back on the profile.
void release(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    if (L.Task_lod >= LodFollow && L.Task_lod <= LodDecelEmergency) L.Task_lod = LodNone;
    d->Trf.Traffic_active = 0;
}

} // namespace

int QORDrv_ReCon_Init(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvTraffic &T = d->Trf;
    tQORDrvParam &P = d->Prm;
    T = tQORDrvTraffic{};
    for (tQORDrvTrfTrg &t : T.Trg) clearTarget(t);
    T.iCur = QORDrv_TrfFOL;
    T.viewBase = fabs(P.Knowl.Vhcl.Drv2CarEndFront) + 40;
    T.viewBaseRear = fabs(P.Knowl.Vhcl.Drv2CarEndRear) + 40;
    for (tQORDrvTrfTrg &t : T.Trg) t.viewDist = T.viewBase;
    T.Trg[QORDrv_TrfREC].viewDist = T.viewBaseRear;
    int lht = d->Road && d->Road->RoadLeftHandTraffic ? d->Road->RoadLeftHandTraffic() : 0;
    d->ReCon.LeftHandTraffic = lht != 0;
    T.OTLane = lht ? 2 : 0;
    T.NOLane = lht ? 0 : 2;
    T.LaneL = T.OTLane;
    T.LaneM = 1;
    T.LaneR = T.NOLane;
    T.ObjIdMem = T.ONGObjId = -1;
    T.tLastErr = -1e9;
    T.tNextUpdate = -1e9;
    d->tTrfLog = -1e9;
    T.sStopBehind = -1e9;
    T.sRouteLC = T.sRouteLCChecked = -1;
    T.LaneIdx[0] = T.LaneIdx[1] = T.LaneIdx[2] = 0;
    T.tShiftHold0 = -1e9;
    d->ReCon.ShiftActPath = ShiftNone;
    d->ReCon.RouteLCOffset = 0;
    QORDrv_TPInit(&T.TcTP, -0.01);
    QORDrv_ReCon_IniSDCOffset(drv, 0);
    if (!(P.Traffic.TimeGapMax > P.Traffic.TimeGapMin + 0.5)) {
        P.Traffic.TimeGapMax = P.Traffic.TimeGapMin + 0.5;
        T.TimeGapRaised = 1;
    }
    // a first step may be a repeat
    d->TrfKept = T;
    d->ReConKept = d->ReCon;
    d->Task_latKept = drv->Task_lat;
    d->TrfPerceivedAcc = 0;
    return lht ? 2 : 0;
}

double QORDrv_Trf_GetviewDist(tQORDrvDr *drv, tQORDrvTrfTrg *t, double f)
{
    tQORDrv *d = qorDrv(drv);
    const tQORDrvParam &P = d->Prm;
    const double v = fabs(d->AS.vx_l), b = d->Trf.viewBase;
    double dist = d->Trf.TimeGapRaised ? std::max(b, 7.5 * v) * f
                                       : std::max(b, 1.5 * v * std::max(5.0, P.Traffic.TimeGapMax)) * f;
    dist = t->Trg_Dtct ? std::max(dist, t->dDist + 10) : 2 * dist;
    if (drv->Task_lat > LatNone) dist = std::max(dist, d->Trf.sOvertake);
    t->viewDist = std::min(dist, f * P.Traffic.DistMax);
    return t->viewDist;
}

int QORDrv_Calc_S2Trf(tQORDrvDr *drv, double gapMax, int skipOncoming, tQORDrvTrfTrg *t, int front,
                      const tQORDrvTrfLane *lane)
{
    tQORDrv *d = qorDrv(drv);
    const tQORDrvParam &P = d->Prm;
    const int n = front ? lane->nObjF : lane->nObjR;
    const tQORDrvTrfObj *obj = front ? lane->ObjF : lane->ObjR;
    // The corridor is a vehicle's width centred in the lane of the list: an object keeps its
    // role while the car pulls out beside it (the followed object stays the target while it is
    // passed, the oncoming one is seen on its own lane). The picture gives the lateral extents,
    // like the lanes' centres, from the centre of the car's own lane.
    const double tPath = -lane->tPath, v = fabs(d->AS.vx_l);
    const double eL = fabs(P.Knowl.Vhcl.Drv2CarEndLeft), eR = fabs(P.Knowl.Vhcl.Drv2CarEndRight);
    const double ovh = fabs(P.Knowl.Vhcl.Drv2CarEndFront);
    const int idBefore = t->ObjId, noOvTa = t->NoOvTa;
    const double view = t->viewDist;
    *t = tQORDrvTrfTrg{};
    t->viewDist = view;
    t->tPath = lane->tPath;
    t->nObj = n;
    if (n <= 0) {
        t->ObjId = -1;
        return -1;
    }
    int sel = -1;
    // an object cutting out of the lane ahead is kept, but not overtaken
    const tQORDrvTrfObj &o0 = obj[0];
    const double r = o0.LatVelOnPath / std::max(1.0, fabs(v - o0.dSpeed));
    const bool cutOut = (o0.tmax + tPath < 0 && r > 0.5) || (o0.tmin + tPath > 0 && r < -0.5);
    if (cutOut) {
        t->NoOvTa = 1;
        t->State = SelCutOut;
        sel = 0;
    } else if (noOvTa && idBefore == o0.ObjId) {
        const bool clear = o0.tmin + tPath - eL > 1 || -eR - (o0.tmax + tPath) > 1;
        if (!(fabs(r) < 0.25 || clear)) {
            t->NoOvTa = 1;
            sel = 0;
        }
    }
    if (sel < 0) {
        for (int i = 0; i < n; i++) {
            const tQORDrvTrfObj &o = obj[i];
            if (skipOncoming && o.oncoming) {
                bool beside = o.tmin + tPath - eL > 0.5 || -eR - (o.tmax + tPath) > 0.5;
                t->State = beside ? SelOncomingBeside : SelOncomingSkipped;
                continue;
            }
            if (o.smin < -20 && i + 1 < n) {
                t->State = SelFarBehind;
                continue;
            }
            // within 0.5 m of the corridor the vehicle sweeps
            if (o.tmin + tPath - eL <= 0.5 && -eR - (o.tmax + tPath) <= 0.5) {
                sel = i;
                break;
            }
        }
        if (sel < 0) {
            sel = n - 1;
            t->Trg_Ignored = 1;
            t->State = SelNoOverlap;
        }
    }
    if (!t->Trg_Ignored) t->Trg_Dtct = 1;
    const tQORDrvTrfObj &o = obj[sel];
    t->dDist = front ? o.smin - ovh : o.smax;
    t->dSpeed = o.dSpeed;
    t->LatVel = o.LatVelOnPath;
    t->ObjId = o.ObjId;
    t->tOffset = d->ReCon.LeftHandTraffic ? std::max(0.0, tPath + o.tmin)
                                          : std::max(0.0, -(tPath + o.tmax));
    // a queue counts as one block
    double end = o.smax;
    for (int i = sel + 1; i < n && front; i++) {
        if (obj[i].smin - end >= gapMax) break;
        end = std::max(end, obj[i].smax);
    }
    t->dLength = end - o.smin;
    return sel;
}

void QORDrv_Calc_Trf_ONCG(tQORDrvDr *drv, int oncoming, tQORDrvTrfTrg *t)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvTraffic &T = d->Trf;
    const tQORDrvTrfLane *l = qorDrv_Trf_Lane(d, 0);
    if (!l || l->nObjF < 1 || (l->ObjF[0].oncoming != 0) != (oncoming != 0)) {
        loseTarget(*t);
        return;
    }
    tQORDrvTrfLane one = *l; // only the first object counts
    one.nObjF = 1;
    QORDrv_Calc_S2Trf(drv, 20, 0, t, 1, &one);
    if (oncoming && t->dDist < -50) {
        loseTarget(*t);
        t->State = SelOncomingBehind;
        return;
    }
    if (!oncoming && t->Trg_Dtct) T.inDrvDir = 1;
    if (T.PathLength > 1) {
        T.LaneOffset = T.LaneWidth - t->tOffset;
        if (T.LaneOffset < -0.01) {
            QORDrv_ThrowEx(200, "Problems with oncoming/ongoing traffic (negative lane offset).");
            QORDrv_ThrowEx(10, "LaneOffset = LaneWidth - tOffset = %.3fm - %.3fm = %.3fm",
                           T.LaneWidth, t->tOffset, T.LaneOffset);
            T.LaneOffset = T.LaneWidth;
            QORDrv_ThrowEx(10, "LaneOffset will be set to %.3fm", T.LaneOffset);
        }
    }
}

void QORDrv_ReCon(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvTraffic &T = d->Trf;
    const tQORDrvParam &P = d->Prm;
    // a driving-character change starts the worker's profile: taken once a step, by its first
    // evaluation
    if (d->Accepted) qorDrv_DriveChar(d);
    if (drv->Trf_Consider && d->t >= T.tNextUpdate - 1e-9) {
        perceive(d);
        T.tNextUpdate = d->t + std::max(P.Traffic.tUpdate, 1e-6);
    }
    publish(drv->Trf_FOL, cur(d));
    publish(drv->Trf_ONC, T.Trg[QORDrv_TrfONC]);
    tQORDrvLong &L = d->Long;
    if (!drv->Trf_Consider || drv->DriveMode == DriveReverse || drv->DriveMode == DriveAccelReverse) {
        if (!L.Accel_active) release(d);
        drv->Task_lat = LatNone;
        return;
    }
    QORDrv_ReCon_Traffic(drv);
    QORDrv_ReCon_Overtake(drv);
    qorDrv_CourseOffset(d);
    qorDrv_RouteLaneChange(d);
}

void qorDrv_TrafficStepStart(tQORDrv *d)
{
    // without traffic the reaction only lets go, the same on every evaluation: nothing to keep
    if (!d->Dr.Trf_Consider) return;
    const int c = d->Accepted;
    tQORDrvTraffic &T = d->Trf;
    // the worker's profile of a driving-character change runs on whatever the step: its mark
    // stays as the first evaluation left it
    const int regen = T.CharRegen;
    qorDrv_StepStart<tQORDrvTrfState>(c, T, d->TrfKept);
    T.CharRegen = regen;
    qorDrv_StepStart(c, d->ReCon, d->ReConKept);
    qorDrv_StepStart(c, d->Dr.Task_lat, d->Task_latKept);
    if (c) d->TrfPerceivedAcc = 0;
    else if (d->TrfPerceivedAcc) T.Out = d->TrfOutKept; // the picture the step began with
}

void QORDrv_ReCon_Traffic(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvTraffic &T = d->Trf;
    tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    const auto &TP = P.Traffic;
    const double dt = d->dt, v = fabs(d->AS.vx_l);
    tQORDrvTrfTrg &tg = cur(d);

    // 1: no target
    if (!tg.Trg_Dtct) {
        release(d);
        T.aObs = T.daObs = T.deltads = 0;
        QORDrv_TPInit(&T.aObsTP, 0);
        QORDrv_TPInit(&T.daObsTP, 0);
        QORDrv_TPInit(&T.deltadsTP, 0);
        QORDrv_TPInit(&T.TcTP, -0.01);
        T.ObjIdMem = -1;
        T.Approach = LodNone;
        return;
    }
    // 2: the target's speed and acceleration
    const double raw = v + tg.dSpeed, axPro = fabs(L.axPro);
    const double vPrev = T.vObs;
    if (tg.ObjId != T.ObjIdMem) {
        QORDrv_TPInit(&T.vObsTP, raw);
        T.vObs = raw;
        T.ObjIdMem = tg.ObjId;
        QORDrv_TPInit(&T.vTrgTP, raw);
        QORDrv_TPInit(&T.aTrgTP, 0);
        T.vTrg = raw;
        T.aTrg = 0;
    } else {
        T.vObs = qorDrv_TP(&T.vObsTP, raw, dt, 1 - std::min(0.9, axPro), 1);
        // The target's acceleration that the kinematics below plan on: the rate of its measured
        // speed, both through filters of time constants of their own. (aObs takes its time
        // constants from the car's own acceleration, and when that changes, as the car begins to
        // brake behind a braking target, it overshoots by a third and more. The speed is
        // smoothed first: the picture may be renewed less often than the cycle runs.)
        const double vTrgPrev = T.vTrg;
        T.vTrg = qorDrv_TP(&T.vTrgTP, raw, dt, 0.05, 1);
        double r = (T.vTrg - vTrgPrev) / dt;
        if (fabs(r) > 20) r = qorDrv_TPOut(&T.aTrgTP);
        T.aTrg = qorDrv_TP(&T.aTrgTP, r, dt, 0.2, 1);
    }
    double aRaw = (T.vObs - vPrev) / dt;
    if (fabs(aRaw) > 20) aRaw = qorDrv_TPOut(&T.aObsTP);
    const double Ta = axPro > 1 ? 0.05 : 0.1 * (1.5 - axPro);
    T.aObs = qorDrv_TP(&T.aObsTP, aRaw, dt, Ta, 1);
    T.daObs = qorDrv_TP(&T.daObsTP, T.aObs - L.ax_l, dt, Ta, 1);

    // 3: another task has the longitudinal control
    int &task = L.Task_lod;
    if (task != LodNone && (task < LodFollow || task > LodDecelEmergency)) return;
    if (task < LodFollow) {
        T.tEntry = d->t - 5;
        T.vcPrev = T.Vel = v;
        QORDrv_TPInit(&T.VelTP, v);
        QORDrv_TPInit(&T.axTP, 0);
        QORDrv_TPInit(&T.vPredTP, T.vObs);
        T.vPred = T.vObs;
        T.Approach = T.ApproachPrev = LodFollow;
        T.tChange = -1e9; // no blend before the first change of state
        T.V0 = v;
    }

    // 4: prediction
    const double tpl = L.tPreviewDDC;
    double tp = std::max(0.0, tpl * std::min(1.0, 0.2 * v));
    tp = std::min(tp, 0.2 * T.vObs);
    double vPred = std::max(0.0, T.vObs + tp * T.aObs);
    const double dv = vPred > 0 ? v - vPred : v;
    const double Tr = vPred < T.vPred ? 25 : std::clamp(TP.TimeGapMax - TP.TimeGapMin, 0.5, 5.0);
    T.vPred = qorDrv_TP(&T.vPredTP, vPred, dt, Tr, 1);

    // 5: distances
    const double mean = (T.vObs + v) / 2;
    T.DesrDistMin = std::max({1.0, TP.TimeGapMin * mean, TP.DistMin});
    // behind an ongoing object on the lane beside, the car may close up to the minimum distance
    if ((T.ONGused == OngNoInnerPass || T.ONGused == OngNoTarget) && !lateralTask(d) && T.ActPathId == 0)
        T.DesrDistMin = std::max(TP.DistMin, T.DesrDistMin - (d->t - T.tONGEnter));
    T.DistMaxEff = lateralTask(d) ? TP.DistMax
                                  : std::min(TP.DistMax, std::max(0.0, TP.TimeGapMax * mean * std::min(1.0, 0.1 * v)));
    const bool starting = L.DecShiftStart == StartWaiting || L.DecShiftStart == StartEngaging;
    const double corr = tg.dSpeed * tp < 0 && !starting ? tg.dSpeed * tp : 0;
    const double dsRaw = corr + tg.dDist - T.DesrDistMin;
    if (tg.Trg_Psd == 1) QORDrv_TPInit(&T.TcTP, -0.01);
    double y;
    if (dsRaw < T.DesrDistMin) y = qorDrv_TP2(&T.TcTP, 0, dt, 0.05, 0.025, 1);
    else y = qorDrv_TP2(&T.TcTP, std::min(1.0, 0.2 * v), dt, 0.5, 0.25, 1);
    y = std::max(0.0, y);
    // both stages at the same time constant: the filtered gap follows a gap that closes at a
    // constant speed without lag (with half of it the braking planned on a gap half a time
    // constant times the closing speed too long, and the car stood short of its distance)
    T.deltads = qorDrv_TP2(&T.deltadsTP, dsRaw, dt, y, y, 1);
    const double ratio = T.deltads / T.DesrDistMin;
    T.RatioRate = qorDrv_TP2(&T.RatioTP, (ratio - T.Ratio) / dt, dt, 0.5, 0.25, 1);
    T.Ratio = ratio;
    T.q = std::max(1e-5, T.deltads) / std::max(1.0, T.DistMaxEff - T.DesrDistMin);

    // 6: what the car can do
    const double axA = std::max(0.1, L.axAmax), axB = std::max(0.1, fabs(L.axBmax));
    double a;
    if (dv <= 0.5) a = std::max(0.1, std::min(d->Accel > 0 ? d->Accel : axA, axA));
    else {
        a = std::min(d->Decel > 0 ? d->Decel : axB, axB) * std::min(1.0, 0.2 * v);
        if (a < 1) a = 1;
    }
    T.sDecel = dv > 0 ? dv * dv / (2 * a) + v * P.Long.dtAccBrake - T.daObs * tp * tp / 2 : 0;
    T.dsDecel = T.deltads - T.sDecel;
    // What the kinematics need to keep the distance to a standing object (DistMin) from the
    // target: behind a standing target the deceleration that stops the car that far behind it;
    // behind a braking one the one that stops it that far before the point where the target,
    // braking on as it does, will stand; behind a slower one the one that takes out the speed
    // difference before the gap has shrunk to that distance.
    const bool stands = raw < 0.1, brakes = T.aTrg < -0.1;
    const double room = tg.dDist - TP.DistMin - v * P.Long.dtAccBrake;
    T.aReq = 0;
    if (stands) {
        T.aReq = v * v / (2 * std::max(0.1, room));
    } else {
        if (tg.dSpeed < 0) T.aReq = tg.dSpeed * tg.dSpeed / (2 * std::max(0.1, tg.dDist - TP.DistMin));
        if (brakes) T.aReq = std::max(T.aReq, v * v / (2 * std::max(0.1, room + raw * raw / (2 * -T.aTrg))));
    }

    // 7: while the car pulls out to overtake, the following rests
    const int ph = drv->Task_lat;
    if (((ph >= LatDecided && ph <= LatPassing) || (ph >= LatMoveOut && ph <= LatAbortBrake)) &&
        (T.ActPathId != 0 || d->ReCon.SDCOffset_f > 0.25 * T.LaneOffset) && !T.ONGused) {
        release(d);
        L.Speed = T.Vel;
        return;
    }

    // 8: engagement
    if (T.q < 1 || task < LodFollow) {
        if (T.dsDecel >= 0 && task < LodFollow && T.q >= 1) return;
        if (task > LodFollow) T.Traffic_active = 1;
    } else if (!(tg.dDist <= TP.DistMax || T.dsDecel <= 0 || T.aObs <= -0.1)) {
        release(d);
        return;
    }

    // 9: approach acceleration and candidate speed
    const double A = axB, R = std::clamp(0.5 * TP.EcoCoef + 0.5, 0.0, 1.0), c = L.c;
    const double tpd = tpl, k = P.Long.dtAccBrake + tpd;
    const double vIdle = P.Knowl.Long.vIdle;
    int state = T.Approach;
    double vc;
    if (starting && !(T.dsDecel <= 0 && T.vObs >= vIdle)) {
        if (L.DecShiftStart == StartEngaging) {
            vc = std::max(T.vObs, vIdle);
            state = LodBehind;
        } else if (T.dsDecel <= std::max(2.5 * vIdle, TP.DistMin)) {
            vc = T.vObs > vIdle ? T.vObs : 0;
            state = LodBehind;
        } else {
            release(d);
            return;
        }
    } else {
        // The braking approach takes out the speed difference at the desired distance, or once
        // inside it half way to the distance kept to a standing object. (Its law took it out
        // within a metre there: up to the maximal deceleration for a few km/h, where the car had
        // slipped inside the desired distance behind a lead that had stopped braking.)
        const double aClose = tg.dSpeed < 0 ? tg.dSpeed * tg.dSpeed /
                                                  (2 * std::max({1.01, T.deltads, 0.5 * (tg.dDist - TP.DistMin)}))
                                            : 0;
        const double tStop = std::max(fabs(tg.dSpeed) / a, std::clamp(T.vcPrev, 1.0, 5.0));
        const bool smooth = T.Traffic_active && T.ONGused == OngNone && drv->Task_lat < LatDecided &&
                            drv->Task_lat != LatNoCurve &&
                            TP.TimeGapMax >= TP.TimeGapMin + 0.5 - 1e-9 &&
                            T.vcPrev < 1.25 * (std::max(0.0, T.deltads) / tStop + T.vPred) &&
                            // It brakes at about a m/s^2 at most: a target that needs more to
                            // keep the distance to a standing object (it brakes, stands or the
                            // car closes in fast) is the braking approach's, which hands it back
                            // once half of that is enough. (Reaching the desired distance while
                            // it still shrinks gave the braking approach in its place, which
                            // brakes to hold that distance within a metre: up to the maximal
                            // deceleration for a few km/h of closing speed.)
                            (state == LodBrakeApproach ? std::max(T.aReq, aClose) < 0.25 : T.aReq < 0.5);
        double ax;
        if (smooth) {
            bool fast;
            if (T.q >= 0.25 && T.q <= 0.75) {
                state = LodHoldGap;
                // in the middle band the relative speed is taken out: a car faster than its
                // target eases off, a slower one closes up, and the gap stays
                ax = c <= 0 ? -c : (1 - R / 2) * tg.dSpeed / 4;
            } else if (T.q > 0.75) {
                state = LodCloseUp;
                ax = (T.q - 0.75) * 0.1 * (1 - R) + (tg.dSpeed > 0 ? (1 - R / 2) * tg.dSpeed / 4 : 0);
            } else {
                state = LodFallBack;
                ax = c <= 0 ? -c
                            : -10 * (0.25 - T.q) * (0.25 - T.q) +
                                  (tg.dSpeed < 0 ? (1 - R / 2) * tg.dSpeed / 4 : 0);
            }
            const double axOld = qorDrv_TPOut(&T.axTP);
            fast = (state == LodCloseUp && ax > axOld) || (state == LodFallBack && ax < axOld);
            T.ax = qorDrv_TP(&T.axTP, ax, dt, fast ? 0.5 : 10, 1);
            vc = T.vcPrev + dt * T.ax;
        } else {
            state = LodBrakeApproach;
            const double ds = T.deltads, dS = tg.dSpeed;
            ax = dS < 0 ? aClose : dS * dS / (2 * std::max(1.01, ds));
            bool near = false;
            if (ds < 2.5 && T.aObs < -0.1) {
                ax += pow(fabs(ds - 2.5), 0.2);
                near = true;
            }
            if (ds < 0) ax = std::max(ax, 0.5);
            if (T.ONGused == OngNoTarget && dS > 1) ax = 0; // the ongoing object pulls away
            if (ax > axB) {
                double den = T.DesrDistMin + ds - v, lim = sqrt(std::max(0.0, A * A - L.ax_l * 0));
                if (v < T.DesrDistMin && den >= 1) lim = std::min(lim, dS * dS / (2 * den));
                ax = lim;
            }
            // What the kinematics need holds over that: behind a standing target it alone (the
            // law above plans on the desired distance of the mean speed, more than the car
            // stops at), otherwise whichever is more, beyond the maximal deceleration if it
            // must be (held to it, the car ran into a target it could have stopped behind). A
            // target that is not slower but brakes so that the car must brake too is braked
            // for like a slower one.
            const bool brake = dS < 0 || stands || T.aReq >= 0.25;
            if (stands) ax = T.aReq;
            else if (brake) ax = dS < 0 ? std::max(ax, T.aReq) : T.aReq;
            if (c < 0 || near) {
                if (brake) vc = v - ax * tpd;
                else if (ds < TP.DistMin) vc = v - 0.1 * (TP.DistMin - ds) * k;
                else vc = v + std::min(std::max(ax, 0.5), axA) * k;
            } else {
                if (brake) vc = v - ax * k;
                else if (ds < TP.DistMin) vc = v - 0.1 * (TP.DistMin - ds) * tpd;
                else vc = v + dS + std::min(std::max(ax, 0.5), axA) * tpd;
            }
            if (ds > std::max(2 * T.DesrDistMin, T.DistMaxEff))
                vc += 0.1 * tpd * (ds - std::max(2 * T.DesrDistMin, T.DistMaxEff));
            T.ax = ax;
            T.Braking = brake;
            // The smooth approach takes the filter over as an acceleration: braking is negative
            // there (restarted at the braking itself, it took up after the braking with as much
            // acceleration, and the car swung back and forth behind the target).
            QORDrv_TPInit(&T.axTP, brake ? -ax : ax);
        }
    }
    if (task >= LodBrakeApproach && L.SDVOffset > 0) L.SDVOffset = std::max(0.0, L.SDVOffset - a * dt);

    // 10: following speed
    if (L.Speed > 0 && vc > L.Speed && drv->DriveMode == DriveSpeed) {
        vc = L.Speed;
        state = LodOrderSpeed;
    }
    const tQORDrvTrfTrg &ong = T.Trg[QORDrv_TrfONG];
    if (ong.Trg_Dtct && !T.ONGused && !lateralTask(d) && T.LaneChange0 != Change0Changing &&
        T.vOngoing <= TP.Ongoing.FollowVelThresh)
        vc = std::min(vc, T.vOngoing + TP.Ongoing.OvertakeVelDiff);
    // a forward following never asks for a speed below standstill; a negative candidate would
    // also grow by the factor below in every cycle, and the following speed behind it with it
    vc = std::max(0.0, vc);
    T.vcPrev = vc * 1.25 < T.vcPrev && L.ax_l < 0 ? 1.251 * vc : vc;
    T.vc = vc;
    if (T.ApproachPrev == LodFollow && state != LodFollow) {
        T.tChange = d->t;
        T.V0 = T.aObs < -0.5 ? std::min(T.Vel, vc) : T.Vel;
    }
    double V = vc;
    const double tau = d->t - T.tChange;
    if (tau < 0.5) V = (1 - 2 * tau) * T.V0 + 2 * tau * vc;
    const double r = fabs(T.ax) / A;
    const double Tv = r > 0.95 ? 0.025 : (1 - std::min(1.0, r)) / 2;
    T.Vel = qorDrv_TP(&T.VelTP, V, dt, Tv, 1);
    T.ApproachPrev = state;
    T.Approach = state;

    // 11: what the longitudinal control follows
    if (task == LodNone || d->Lite.LongMode != LongCtrlProfile) {
        task = LodFollow;
        return;
    }
    L.Accel_active = 1;
    const double vTol = P.Knowl.Long.vIdle;
    // A stop point given while standing behind the target is kept; when the order is withdrawn
    // before the car got there, it moves up behind the target.
    if (task == LodBehind && drv->StopDist > 0) T.sStopBehind = d->sAct + drv->StopDist;
    if (T.sStopBehind > -1e8) {
        if (d->sAct >= T.sStopBehind) {
            T.sStopBehind = -1e9;
        } else if (drv->StopDist < -0.5) {
            task = LodFollow;
            L.DriveMode = DriveSpeed;
            L.Speed = T.vObs < 0.5 ? 1.1 * num::Kmh2Ms : std::max(vIdle, 0.9 * T.vObs);
            L.Accel = std::max(0.0, std::min(a, (L.Speed - v) / std::max(0.1, tpl)));
            if (T.deltads > -0.5) return;
        }
    }
    if (v < 0.1 && T.vPred < 0.5 && (state == LodBehind || state == LodBehindHeld) && task <= LodOrderSpeed) {
        // at standstill behind the target
        if (drv->Trf_Overtake && !lateralTask(d)) {
            task = LodBehind;
            L.DriveMode = DriveSpeed;
            L.Decel = 0;
            L.Speed = T.Vel;
            L.Accel = std::max(0.0, (T.Vel - v) / std::max(0.1, tpl));
        } else {
            task = LodStandStill;
            L.DriveMode = DriveDecel;
            L.Decel = a;
            L.Speed = T.Vel;
        }
        return;
    }
    const bool slow = starting ? vc < 0.5 : !(v >= vTol && (vc >= vTol || v >= 20 * num::Kmh2Ms));
    const double cmd = (T.Vel - v) / std::max(0.1, tpl);
    // a target that drives on is followed at its speed: the deceleration control brakes to a
    // stand, and stopped the car behind a target that had only slowed down
    const bool drivesOn = raw >= vIdle;
    const bool speedCtrl = T.dsDecel >= 2 || ((T.deltads >= 2 || v >= 5) && !slow) || drivesOn;
    if (speedCtrl && state == LodBrakeApproach && T.Braking && T.ax > 0 && (stands || brakes || T.ax > axB)) {
        // braking behind a target that brakes or stands: the deceleration itself, which the
        // speed control delivered at little more than half and late
        task = LodBrakeApproach;
        L.DriveMode = DriveDecel;
        L.Speed = T.Vel;
        L.Decel = T.ax;
    } else if (speedCtrl) {
        task = state;
        L.DriveMode = DriveSpeed;
        L.Speed = std::max(0.0, T.Vel);
        L.Accel = std::max(0.0, cmd);
        L.Decel = std::max(0.0, -cmd);
    } else {
        L.DriveMode = DriveDecel;
        L.Speed = T.Vel;
        const double am = std::min(a, axB);
        if (T.deltads > 1) {
            task = LodDecelGap;
            const double den = std::max(0.1, T.deltads - (c < 0 ? 0 : v * P.Long.dtAccBrake));
            // as hard as the remaining gap needs, up to the maximal deceleration: held to the
            // comfort deceleration the car overran its distance at low speed
            L.Decel = std::clamp(tg.dSpeed * tg.dSpeed / (2 * den), 0.0, axB);
        } else if (T.deltads > 0 || v < 2 * num::Kmh2Ms) {
            task = LodDecelNear;
            L.Decel = std::max(1.0, (2 - std::max(0.0, T.deltads)) * am);
        } else if (T.deltads <= -0.5) {
            task = LodDecelEmergency;
            L.Decel = 99;
        } else {
            task = LodDecelHard;
            L.Decel = std::max({1.0, a, axB});
        }
        // Still rolling towards a standing target: what stops it at the distance kept to a
        // standing object, which the braking approach braked at before (the laws above, on the
        // filtered gap and from a metre on with the car's deceleration, stopped it short).
        if ((task == LodDecelGap || task == LodDecelNear) && stands && v > 0.1 && tg.dDist > TP.DistMin)
            L.Decel = std::min(task == LodDecelGap ? axB : L.Decel, T.aReq);
    }
    if (drv->DriveMode == DriveDecel && d->Decel > L.Decel) L.Decel = std::max(0.05, d->Decel);
}

const tQORDrvTrfLane *qorDrv_Trf_Lane(const tQORDrv *d, int role)
{
    const tQORDrvTraffic &T = d->Trf;
    const int g = role == 0 ? T.LaneL : role == 1 ? T.LaneM : T.LaneR;
    const int i = T.LaneIdx[role];
    const tQORDrvObjByLane &O = T.Out;
    if (g < 0 || g > 2 || i < 0 || i >= std::min(O.nLanes[g], (int)QORDrv_TrfLanesMax) ||
        !O.Lanes[g][i].Active)
        return nullptr;
    // the lane beside the own one in the same group lies one further out
    if (role != 1 && g == T.LaneM && i == T.LaneIdx[1]) return nullptr;
    return &O.Lanes[g][i];
}

void qorDrv_DriveChar(tQORDrv *d)
{
    tQORDrvDr *drv = &d->Dr;
    tQORDrvTraffic &T = d->Trf;
    if (T.CharRegen) {
        // read as the worker's release: the profile it planned is complete once this says 2
        if (qorDrv_FlagGet(&d->TaskState) != WorkDone) return; // still generating
        QORDrv_Learn_GenSDV_Fin(drv);
        T.CharRegen = 0;
        drv->DriveChar.iChange = 0;
        return;
    }
    if (drv->DriveChar.iChange != 1 || d->RegenSDV || qorDrv_FlagGet(&d->TaskState) != WorkIdle)
        return;
    d->CF_GGExp = drv->DriveChar.CF_GGExp;
    d->CF_axy = drv->DriveChar.CF_axy;
    T.CharRegen = 1;
    // what the task plans on is taken here, in the cycle: the worker reads nothing of the cycle
    qorDrv_LearnGenSDV_Take(d);
    d->LearnSdvIn.Regen = 1; // on the course that is driven
    QORDrv_Thread_TaskStart(drv, QORDrv_Learn_GenSDV, &d->TaskState);
}

const tQORDrvTrfLane *qorDrv_Trf_FirstLane(const tQORDrv *d, int g)
{
    const tQORDrvObjByLane &O = d->Trf.Out;
    if (g < 0 || g > 2 || O.nLanes[g] < 1 || !O.Lanes[g][0].Active) return nullptr;
    return &O.Lanes[g][0];
}
