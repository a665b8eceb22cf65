// Driver-model library: the host's access to the driver's internal values by number (the host
// registers them once as quantities and reads them through their addresses), the course and
// speed getters at the vehicle's course coordinate, and the sum check of operating mode 6666.
// The getters and the sum check's step run in the cycle and allocate nothing; the getters report
// bad arguments and never touch the error indicator.
#include "driver/qordrv/qordriver_Internal.h"

#include <cmath>

namespace {

// Turns a value number into the address and type of a driver field, and answers course and speed
// queries at a distance ahead of the vehicle. One switch maps numbers to fields: the address
// getter hands out its pointer, while the set getter first translates its own numbering and then
// reads the value at once. The course getters share an argument check, which stops them with 1
// during learning, and one position helper; the speed helper also works during learning. The sum
// check keeps running totals in the driver, one addition per step, and its report only prints
// them.
struct tVal {
    void *p;   // address, null when the number has none
    bool isInt;
};

// The non-const reference accepts nothing but a double variable. A field whose type changes to int
// stops compiling here instead of being read through the wrong pointer type; I() does the same for
// int.
inline tVal R(double &v) { return {&v, false}; }
inline tVal I(int &v) { return {&v, true}; }

// The number's value; only 18 has none.
tVal valueOf(tQORDrv *d, int no)
{
    tQORDrvLat &L = d->Lat;
    tQORDrvActSit &A = d->AS;
    tQORDrvLong &G = d->Long;
    // The & matters here as in the three lines above: a plain auto would copy the sums, and the
    // addresses of 25 to 28 would point into this function's dead stack frame.
    auto &S = d->SumCheck;
    switch (no) {
    // miscellaneous: most are aliases of the numbers below
    case 1: return R(L.dy);
    case 2: return R(G.dv);
    case 3: return R(d->RaceOptVal);
    case 4: return R(d->RaceOptAcc);
    case 5: return R(d->SpeedFactor);
    // Numbers 6 to 9 go through the switch a second time, so they follow any change to their
    // target. Number 6 becomes 173 and yields the address of G.DecShift.vPro.
    case 6: return valueOf(d, 173);
    case 7: return valueOf(d, 174);
    case 8: return valueOf(d, 101);
    case 9: return valueOf(d, 172);
    case 10: return R(L.tPreviewDDC);
    case 11: return R(L.sPreview);
    case 12: return R(L.LatDevPro);
    case 13: return R(L.constp);
    case 14: return R(L.TrqInt);
    case 15: return R(L.StWhlTorqueControl);
    case 16: return R(d->StWhlTrq);
    case 17: return R(L.Devay);
    case 19: return R(L.MC_constp);
    case 20: return R(L.MC_stab);
    case 21: return R(L.vCurv);
    case 22: return R(L.tPreCorrCurv);
    case 23: return R(A.tPreDynCorr);
    case 24: return R(A.tYawProCorr);
    // the sum check's summaries
    case 25: return R(S.all);
    case 26: return R(S.Longitudinal);
    case 27: return R(S.Lateral);
    case 28: return R(S.Deviation);
    // longitudinal control
    case 100: return R(G.tPreview_corr);
    case 101: return R(G.tPreviewDDC);
    case 102: return R(G.tPreviewDDC_AB);
    case 103: return R(G.tPreEBDyn);
    case 104: return R(G.DriveCycle_tPre);
    case 105: return R(G.sPreview);
    case 106: return R(G.dsPreview);
    case 107: return R(G.constp);
    case 108: return R(G.vx_l_Pro);
    case 109: return R(G.vPro);
    case 110: return R(G.aPro);
    case 111: return R(G.DevVelPro);
    case 112: return R(G.jerk_axPro);
    case 113: return R(G.axAmax);
    case 114: return R(G.axBmax);
    case 115: return R(G.aymax);
    case 116: return R(G.vactTarget);
    case 117: return R(G.DriveCycle_Tol_corr);
    case 118: return R(G.DriverType);
    case 119: return R(d->vTarget);
    case 120: return R(G.vOffset);
    case 121: return R(G.axPro);
    case 122: return R(G.Devax);
    case 123: return R(G.vDevax);
    case 124: return R(G.DevLimit);
    case 125: return R(G.AccBrakeControl);
    case 126: return R(G.CU);
    case 127: return R(G.vCU);
    case 128: return R(G.aCU);
    case 129: return R(G.c);
    case 130: return R(G.cV);
    case 131: return R(G.cA);
    case 132: return I(G.ControlMode);
    // the drive mode handed to the control: the host's order as the reaction to traffic made it
    case 133: case 321: return I(G.DriveMode);
    case 134: return I(G.axControlled);
    case 135: return I(d->DriveDir);
    case 136: return I(G.StopDir);
    case 137: return I(G.Reaction);
    case 138: return I(G.Concentration);
    // the waiting state of the starting logic (the host's wait request is its own quantity)
    case 139: return I(G.WaitFlag);
    case 140: return R(G.axAlimit);
    case 141: return R(G.axBlimit);
    // declutching and gear shifting, the start
    case 170: return R(G.DecShift.tPreview);
    case 171: return R(G.DecShift.tPro);
    case 172: return R(G.DecShift.sPreview);
    case 173: return R(G.DecShift.vPro);
    case 174: return R(G.DecShift.axPro);
    case 175: return R(G.DecShift.dvPro);
    case 176: return R(G.nEnginePro);
    case 177: return R(G.vnEngine);
    case 178: return R(G.nEngineVact);
    case 179: return R(G.nEngineVactPro);
    case 180: return R(G.nClutchInOut);
    case 181: return R(G.vStart);
    case 182: return R(G.dnEngineGoal);
    case 183: return R(G.StartnEngine);
    case 184: return R(G.kpsvm);
    case 185: return R(G.kpsvf);
    case 186: return I(G.DecShiftStart);
    case 187: return I(G.DecShiftState);
    // lateral
    case 200: return R(L.tPreview);
    case 201: return R(L.tPreviewDDC);
    case 202: return R(L.tPreviewDDC_Corr);
    case 203: return R(L.tPreCorr);
    case 204: return R(L.tPreDyn);
    case 205: return R(A.tPreDynCorr);
    case 206: return R(L.tYawPro);
    case 207: return R(A.tYawProCorr);
    case 208: return R(A.tYawProRedFac);
    case 209: return R(L.tPreCorrCurv);
    case 210: return R(L.tPreCorrCurvAve);
    case 211: return R(L.sPreview);
    case 212: return R(L.dsPreview);
    case 213: return R(d->pik0);
    case 214: return R(L.pik0v);
    case 215: return R(L.pik0k);
    case 216: return R(L.pik0l);
    case 217: return R(L.constp);
    case 218: return R(L.DriverType);
    case 219: return R(L.AtVehicle.x);
    case 220: return R(L.AtVehicle.y);
    case 221: return R(L.xProDDC);
    case 222: return R(L.yProDDC);
    case 223: return R(L.xProDDC_l);
    case 224: return R(L.yProDDC_l);
    case 225: return R(L.xTrgt_l);
    case 226: return R(L.yTrgt_l);
    case 227: return R(L.LatDevPro);
    case 228: return R(L.LatDevVelPro);
    case 229: return R(L.LatDevLimit);
    case 230: return R(L.LatAbsDevPro);
    case 231: return R(L.dtReaction);
    case 232: return R(L.aypsi_ls);
    case 233: return R(L.Devay);
    case 234: return R(L.vDevay);
    case 235: return R(L.s_Offset);
    case 236: return R(L.AlphaCourse);
    case 237: return R(L.dAlphaCourse);
    case 238: return R(L.SSLimit);
    case 239: return R(L.St_LimitSideSlip);
    case 240: return R(L.CurvDDC);
    case 241: return R(L.vCurvDDC);
    case 242: return R(L.Curv);
    case 243: return R(L.vCurv);
    case 244: return R(L.StWhlAngleMax);
    case 245: return R(L.StWhlAngleMax_v);
    case 246: return R(L.StWhlAngleControl);
    case 247: return R(L.AccuracyCoef_dyn);
    case 248: return R(L.AccuracyCoef_corr);
    case 249: return R(L.Law.Unbound);
    case 250: return R(L.Law.VelUnbound);
    case 251: return R(L.Law.AccUnbound);
    case 252: return R(L.Law.cDelta);
    case 253: return R(L.DeltaStWhlAngle);
    case 254: return R(L.MC_stab);
    case 255: return R(L.MC_constp);
    case 256: return R(L.StWhlTorqueControl);
    case 257: return I(L.Reaction);
    case 258: return I(L.Concentration);
    case 259: return I(L.iLimitSideSlip);
    case 260: return I(L.OffCourse);
    // the vehicle's point on the course function of a lateral driving order
    case 261: return R(L.AtFunction.x);
    case 262: return R(L.AtFunction.y);
    // reaction to traffic, as far as its state is there
    case 300: return I(d->Trf.LaneL);
    case 301: return I(d->Trf.LaneM);
    case 302: return I(d->Trf.LaneR);
    case 303: return R(d->ReCon.LaneWidth);
    case 304: return R(d->Trf.LaneOffset);
    case 305: return R(d->Trf.tLaneChange);
    case 306: return R(d->Trf.sLaneChange);
    case 307: return R(d->Trf.tOvertake);
    case 308: return R(d->Trf.sOvertake);
    case 309: return R(d->Trf.dvOvertake);
    case 310: return R(d->Long.SDVOffset);
    case 311: return R(d->ReCon.SDCOffset_trgt);
    case 312: return R(d->ReCon.SDCOffset_f);
    case 313: return I(d->ReCon.ShiftActPath);
    case 314: return I(d->ReCon.nLane);
    case 315: return R(d->ReCon.ShiftOffset);
    case 316: return I(d->Trf.LaneChange0);
    case 317: return I(d->Trf.RouteLC_n);
    case 318: return R(d->ReCon.RouteLCOffset);
    case 319: return R(d->Trf.DeadEnd_s);
    case 320: return I(d->Trf.DeadEnd_dLanes);
    case 322: return R(G.Speed);
    case 323: return R(G.Accel);
    case 324: return R(G.Decel);
    case 325: return R(d->Dr.StopDist);
    case 326: return R(d->Trf.sDecel);
    case 327: return R(d->Trf.dsDecel);
    case 328: case 337: return R(d->Trf.vObs);
    case 329: return R(d->Trf.aObs);
    case 330: return R(d->Trf.daObs);
    case 331: return R(d->Trf.Vel);
    case 332: return R(d->Trf.ax);
    case 333: return R(d->Trf.deltads);
    case 334: return R(d->Trf.DesrDistMin);
    case 335: return I(d->Long.Accel_active);
    case 336: return I(d->Trf.Traffic_active);
    case 338: return I(d->Trf.ONG_Overtake);
    case 339: return I(d->Trf.ActPathId);
    case 340: return I(d->Trf.ONGused);
    case 341: return R(d->ReCon.SDCOffset);
    case 342: return R(d->ReCon.SDCOffset_all);
    // the route lane-change record: detected at, last checked, the route check's hit and result
    case 343: return R(d->Trf.sRouteLC);
    case 344: return R(d->Trf.sRouteLCChecked);
    case 345: return R(d->Trf.sRouteHit);
    case 346: return I(d->Trf.RouteRes);
    // action situation
    case 400: return R(A.vx_l_fzg);
    case 401: return R(A.vy_l_fzg);
    case 402: return R(d->vact);
    case 403: return R(A.DrivDirAng);
    case 404: return R(A.SideSlipAng);
    case 405: return R(A.SideSlipAngPro);
    case 406: return R(A.vx_l);
    case 407: return R(A.vy_l);
    case 408: return R(A.ax_l);
    case 409: return R(A.ay_l);
    case 410: return R(A.jx);
    case 411: return R(A.jy);
    case 412: return R(A.jyaw);
    case 413: return R(A.ayaw);
    case 414: return R(A.vyawPro);
    case 415: return R(A.axYaw);
    case 416: return R(A.ayYaw);
    case 417: return R(A.axYaw_l);
    case 418: return R(A.ayYaw_l);
    case 419: return R(A.sact0);
    case 420: return R(A.sact1);
    case 421: return R(A.sact2);
    // Number 18 ends here although inTable accepts it, so the address getter returns null for it
    // without a report.
    default: return {nullptr, false};
    }
}

// These ranges repeat the case labels of valueOf and must be kept in step with them. A case
// outside the ranges is refused by the address getter; a number inside them without a case gives a
// silent null.
bool inTable(int no)
{
    return (no >= 1 && no <= 28) || (no >= 100 && no <= 141) || (no >= 170 && no <= 187) ||
           (no >= 200 && no <= 262) || (no >= 300 && no <= 346) || (no >= 400 && no <= 421);
}

// Only reports. The callers choose their own failure value: null, 0 or -1.
int noDriver(const char *fn)
{
    QORDrv_ThrowEx(400, "No drv struct available.");
    QORDRV_FN(fn);
    return 400;
}

// The -1 travels through courseChecks to the host unchanged. A null fn leaves out the line naming
// the function, which is how QORDrv_GetSDCV calls it.
int nullArg(const char *what, const char *fn)
{
    QORDrv_ThrowEx(400, "%s was NULL pointer", what);
    if (fn) QORDRV_FN(fn);
    return -1;
}

// The checks of the course getters; -1 after a report, 1 during learning, else 0.
int courseChecks(tQORDrvDr *drv, int *ind, double *x, double *y, const char *fn)
{
    // The driver must be tested first because the learning query at the end reads it. The first
    // null found ends the checks, so one call reports one argument. z is not among them, since a
    // null z means the height is not wanted.
    if (!drv) return nullArg("drv", fn);
    if (!ind) return nullArg("ind_sdc", fn);
    if (!x) return nullArg("X", fn);
    if (!y) return nullArg("Y", fn);
    // The caller returns this 1 to the host before computing anything, so ind, x, y and z keep
    // their old contents during learning.
    return qorDrv_Learning(qorDrv(drv)) ? 1 : 0;
}

// Expects a driver that is not learning and non-null ind, x and y, all of which courseChecks has
// settled for its callers.
void coursePoint(tQORDrv *d, double ds, double offset, int *ind, double *x, double *y, double *z)
{
    // ds counts from the vehicle's course coordinate: with sAct = 100 and ds = 20 the point lies
    // at s = 120, and a negative ds looks behind.
    double s = d->sAct + ds;
    QORDrv_SDCGetPos(&d->Dr, d->Road, s, offset, ind, x, y, nullptr, nullptr, 1);
    if (!z) return;
    const tQORDrvRoad *r = d->Road;
    *z = 0;
    // The height comes from a table of its own and needs at least three points; with fewer, z
    // stays at the 0 set above. The two derivatives are computed along with it and dropped. The
    // last argument grows with the vehicle: a wheelbase of 2.8 gives 4.2.
    if (r->nZ >= 3) {
        double d1, d2;
        QORDrv_2ndDeriv3Pts(r->sZ, r->z, r->nZ, ind, s, z, &d1, &d2, 1.5 * d->WheelBase);
    }
}

// Takes the speed from the learning profile or from the road's, each with its own origin:
// sLearnSDV in the first case, sAct in the second. The host's drive mode is applied afterwards to
// either result.
double speedAt(tQORDrv *d, double ds, int *ind)
{
    double v;
    // tasks run inline: a learning profile is always there to read
    if (qorDrv_Learning(d)) v = QORDrv_AnaFGetVel(&d->AnaF, ds + d->sLearnSDV);
    else v = QORDrv_SDVGetVel(&d->Dr, d->Road, d->sAct + ds, ind, 0);
    const tQORDrvDr &in = d->Dr;
    // The mode is read from the host's interface, not from the G.DriveMode behind number 133.
    // Reverse replaces the profile speed, Decel forces 0, and DriveSpeed only caps: with Speed =
    // 20 a profile value of 30 becomes 20, while 15 stays 15. Other modes leave the profile
    // untouched.
    if (in.DriveMode == DriveReverse) v = fabs(in.Speed);
    else if (in.DriveMode == DriveDecel) v = 0;
    else if (in.DriveMode == DriveSpeed && v > in.Speed) v = fabs(in.Speed);
    return v;
}

} // namespace

// The void pointer drops the isInt mark, so the caller has to know whether a number is an int or a
// double. The address points into the driver itself: it shows later changes without another call
// and is valid only as long as the driver exists.
void *QORDrv_GetValsAdr(tQORDrvDr *drv, int no)
{
    if (!drv) {
        noDriver("QORDrv_GetValsAdr");
        return nullptr;
    }
    if (!inTable(no)) {
        QORDrv_ThrowEx(400, "QORDrv_GetValsAdr: wrong second parameter (No = %d)", no);
        QORDrv_ThrowEx(10, "allowed: 1-28 (Misc.)");
        QORDrv_ThrowEx(10, "allowed: 100-139, 170-187 (Long)");
        QORDrv_ThrowEx(10, "allowed: 200-260 (Lat)");
        QORDrv_ThrowEx(10, "allowed: 300-344 (ReCon)");
        QORDrv_ThrowEx(10, "allowed: 400-421 (ActSit)");
        return nullptr;
    }
    return valueOf(qorDrv(drv), no).p;
}

// Returns a value, not an address, with integers converted to double. A refused call also returns
// 0, which the result alone does not tell apart from a real zero.
double QORDrv_GetVals(tQORDrvDr *drv, int set)
{
    if (!drv) {
        noDriver("QORDrv_GetVals");
        return 0;
    }
    if (set < 1 || set > 25) {
        QORDrv_ThrowEx(400, "Wrong second parameter (set %d, allowed 1 ... 25).", set);
        QORDRV_FN("QORDrv_GetVals");
        return 0;
    }
    tQORDrv *d = qorDrv(drv);
    // Indexed by set, giving the number for valueOf. Sets and numbers are different scales: set 20
    // reads number 230 (LatAbsDevPro), while number 20 is MC_stab. Index 0 is padding, and the
    // zeros at 19 and 24 mark the two sets answered directly below, which must therefore be
    // handled before the lookup.
    static const int number[26] = {0,   1,   2,   3,   4,   5,   173, 174, 101, 172, 201, 211, 227,
                                   217, 14,  256, 16,  233, 240, 0,   230, 313, 329, 328, 0,   340};
    if (set == 19) return d->Lat.TargetOffset;
    if (set == 24) return drv->Trf_FOL.dSpeed;
    tVal v = valueOf(d, number[set]);
    if (!v.p) return 0;
    // The mark decides the cast; reading an int field through a double pointer would take in bytes
    // beyond it.
    return v.isInt ? *static_cast<int *>(v.p) : *static_cast<double *>(v.p);
}

// Uses the driver's own total offset, the same field that number 342 gives out.
int QORDrv_GetSDC(tQORDrvDr *drv, double ds, int *ind, double *x, double *y, double *z)
{
    int rc = courseChecks(drv, ind, x, y, "QORDrv_GetSDC");
    if (rc) return rc;
    tQORDrv *d = qorDrv(drv);
    coursePoint(d, ds, d->ReCon.SDCOffset_all, ind, x, y, z);
    return 0;
}

// The caller's offset replaces SDCOffset_all and is not added to it: with 0.5 in the driver and
// 0.2 passed, 0.2 is used. Note that ind comes before ds here, the reverse of QORDrv_GetSDC.
int QORDrv_GetSDC_WithOffset(tQORDrvDr *drv, int *ind, double ds, double offset, double *x,
                             double *y, double *z)
{
    int rc = courseChecks(drv, ind, x, y, "QORDrv_GetSDC_WithOffset");
    if (rc) return rc;
    coursePoint(qorDrv(drv), ds, offset, ind, x, y, z);
    return 0;
}

// Skips courseChecks on purpose of its result: during learning it still returns 0 and delivers a
// speed, from the learning profile. v has to point to storage, as it is written whenever a driver
// is given.
int QORDrv_GetSDV(tQORDrvDr *drv, double ds, int *ind, double *v)
{
    if (!drv) {
        noDriver("QORDrv_GetSDV");
        return -1;
    }
    *v = speedAt(qorDrv(drv), ds, ind);
    return 0;
}

// Course point and speed for the same ds, with a separate index for each lookup. The shared check
// comes first, so during learning this returns 1 and leaves v unwritten too, unlike QORDrv_GetSDV.
int QORDrv_GetSDCV(tQORDrvDr *drv, double ds, int *indC, int *indV, double *x, double *y,
                   double *z, double *v)
{
    int rc = courseChecks(drv, indC, x, y, nullptr);
    if (rc) return rc;
    tQORDrv *d = qorDrv(drv);
    coursePoint(d, ds, d->ReCon.SDCOffset_all, indC, x, y, z);
    *v = speedAt(d, ds, indV);
    return 0;
}

// A missing driver gives 0 without a report, which looks the same as no deviation.
double QORDrv_GetDevSDC(tQORDrvDr *drv) { return drv ? qorDrv(drv)->Lat.dy : 0; }

double QORDrv_GetDevSDV(tQORDrvDr *drv) { return drv ? qorDrv(drv)->Long.dv : 0; }

// Call once per step, after the step's outputs and deviations are set. The totals build on what is
// already there, so they have to start from zero.
void qorDrv_SumCheckAdd(tQORDrv *d)
{
    const tQORDrvDr &o = d->Dr;
    auto &S = d->SumCheck;
    S.Dt += d->dt;
    // Quantities that swing around zero are added as magnitudes, otherwise left and right would
    // cancel: +2 and -2 add up to 4, not 0. Pedals, levers and the gear go in as they are.
    S.StWhlAngle += fabs(o.StWhlAngle);
    S.StWhlTorque += fabs(o.StWhlTorque);
    S.RiderRollAngle += fabs(o.RiderRoll[0]);
    S.gps += o.Gas;
    S.bpk += o.Brake;
    S.bhk += o.BrakeLever;
    S.kps += o.Clutch;
    S.GearNo += o.GearNoOut;
    S.ax_l += fabs(d->AS.ax_l);
    S.ay_l += fabs(d->AS.ay_l);
    S.LatDev += fabs(d->Lat.dy);
    S.DevVel += fabs(d->Long.dv);
    S.vact += fabs(d->vact);
    // The summaries are rebuilt from the totals in each step, so numbers 25 to 28 are current
    // after every call. They must follow the additions, and S.all must come last because it uses
    // the other three. The gear counts a tenth: 100 steps in gear 3 add 30.
    S.Longitudinal = S.gps + S.kps + S.bpk + S.bhk + S.GearNo / 10;
    S.Lateral = S.StWhlAngle + S.StWhlTorque + S.RiderRollAngle;
    S.Deviation = S.LatDev + S.DevVel;
    S.all = S.Longitudinal + S.Lateral + S.Deviation + S.Dt + S.vact + S.ax_l + S.ay_l;
}

void qorDrv_SumCheckReport(const tQORDrv *d)
{
    const auto &S = d->SumCheck;
    const double t = d->t;
    // Turns the sums into values per second: at t = 50 a sum of 300 prints as 6. The limit also
    // keeps t = 0 from dividing by zero.
    const double k = t >= 1 ? 1 / t : 1; // a run shorter than a second: the sums themselves
    QORDrv_ThrowEx(100, "(SumCheck / Sim.Time t) result of the Simulation (t=%f):", t);
    // Each format must take exactly one double, since it reaches the call as a variable and the
    // compiler may not check it. GearNo is divided by 10 here to match its weight in
    // S.Longitudinal.
    const struct {
        const char *Format;
        double Sum;
    } rows[] = {{"\t  SumCheck.StWhlAngle     = %.3f", S.StWhlAngle},
                {"\t  SumCheck.StWhlTorque    = %.3f", S.StWhlTorque},
                {"\t  SumCheck.RiderRollAngle = %.3f", S.RiderRollAngle},
                {"\t  SumCheck.gps            = %.3f", S.gps},
                {"\t  SumCheck.kps            = %.3f", S.kps},
                {"\t  SumCheck.bpk            = %.3f", S.bpk},
                {"\t  SumCheck.bhk            = %.3f", S.bhk},
                {"\t  SumCheck.GearNo         = %.3f", S.GearNo / 10},
                {"\t  SumCheck.Dt             = %.3f", S.Dt},
                {"\t  SumCheck.vact           = %.3f", S.vact},
                {"\t  SumCheck.ax_l           = %.3f", S.ax_l},
                {"\t  SumCheck.ay_l           = %.3f", S.ay_l},
                {"\t  SumCheck.LatDev         = %.3f", S.LatDev},
                {"\t  SumCheck.DevVel         = %.3f", S.DevVel}};
    for (const auto &r : rows) QORDrv_ThrowEx(10, r.Format, r.Sum * k);
    QORDrv_ThrowEx(10, "\tSummary:");
    // The summaries are printed as plain totals, without the factor k used for the rows above.
    QORDrv_ThrowEx(10, "\t  SumCheck.Longitudinal    = %.3f", S.Longitudinal);
    QORDrv_ThrowEx(10, "\t  SumCheck.Lateral         = %.3f", S.Lateral);
    QORDrv_ThrowEx(10, "\t  SumCheck.Deviation       = %.3f", S.Deviation);
    QORDrv_ThrowEx(10, "\t  SumCheck.all             = %.3f", S.all);
}
