// Driver-model library: the lateral control. Set-up for a run (knowledge in use, the course,
// the controller reset), the assignment of the vehicle and of its preview point to the course,
// the desired curvature toward the preview point with the tolerated-deviation logic, the gain,
// and the per-cycle steering law: off-course recovery, sideslip limit, laps, the delay-based
// angle law with its rate and angle limits. The driver steers by a lateral-acceleration error:
// what the yaw-rate prognosis gives against what the desired curvature needs. Set-up runs on the
// host's thread; the cycle allocates nothing and reports only events.
#include "driver/qordrv/qordriver_Internal.h"

#include "core/num/Vec3.h"

#include <algorithm>
#include <cmath>

namespace {

const char *const FnInit = "QORDrv_LatDynInit";
const char *const FnAssignCourse = "QORDrv_LatDynZuord_SDC";

inline bool isMC(const tQORDrv *d) { return d->Prm.Knowl.Vhcl.Class == VhclMCycle; }
inline bool basicLearning(const tQORDrv *d) { return d->Prm.Adapt.ControllerDyn && !d->Prm.Adapt.NoLaDy; }
inline bool hasCourse(const tQORDrv *d)
{
    return d->Road && d->Road->nPoints > 1 && d->Road->SpX && d->Road->SpY;
}

// The side slip of the driving direction against the heading: the angle from the vehicle's yaw
// to the direction it moves in, driving forward above walking speed and within the side slip
// the driver tolerates (beyond it his sideslip limit holds the steering), else 0 [rad].
double sideSlip(const tQORDrv *d)
{
    if (d->DriveDir != 1 || d->vact < 2.5) return 0;
    const double b = remainder(d->AS.DrivDirAng - d->Dr.yaw, 2 * M_PI);
    return fabs(b) <= std::max(1 * num::Deg2Rad, d->Prm.Knowl.Lat.LimitSideSlip) ? b : 0;
}

// Predicted position after the preview time along the yaw-rate prognosis; at standstill the
// point lies 2.5 m straight ahead. The offsets are those of the driving direction, and so are
// turned into the plane by its angle: turned by the yaw, the point lay the side slip angle
// times the preview distance beside the car's path (1 m at 2 deg and 30 m), and near the
// grip limit the car ran off its course on the outside.
void predict(tQORDrv *d)
{
    tQORDrvLat &L = d->Lat;
    const tQORDrvActSit &A = d->AS;
    double T = L.tPreviewDDC;
    double a = A.vx_l * T + A.axYaw_l * T * T / 2, b = A.vy_l * T + A.ayYaw_l * T * T / 2;
    if (d->vact < 2.5) {
        a = a * d->vact / 2.5 + (2.5 - d->vact);
        b = b * d->vact / 2.5;
    }
    const double dir = d->Dr.yaw + sideSlip(d);
    double xi, yi;
    QORDrv_RotInInertSys(a, b, sin(dir), cos(dir), &xi, &yi);
    L.xProDDC = d->Dr.x + xi;
    L.yProDDC = d->Dr.y + yi;
    L.xProDDC_l = a;
    L.yProDDC_l = b;
}

// One basic-learning correction of a lateral setting: reported with its old and new value.
void correct(tQORDrv *d, double &v, bool cond, double nv, const char *head, const char *oldFmt,
             const char *newFmt, double scale)
{
    if (!cond) return;
    QORDrv_ThrowEx(200, "%s", head);
    QORDrv_ThrowEx(10, oldFmt, v * scale);
    QORDrv_ThrowEx(10, newFmt, nv * scale);
    QORDRV_FN(FnInit);
    if (d->ErrInd <= 299) d->ErrInd = 200;
    v = nv;
}

} // namespace

// ---- set-up ----

int QORDrv_LatDynInit(tQORDrv *d)
{
    auto &P = d->Prm;
    auto &K = P.Knowl.Lat;
    tQORDrvLat &L = d->Lat;
    const bool mc = isMC(d);

    // A rider roll type the rider model does not know would be refused in every cycle while the
    // motorcycle drives on without its rider: refused here, once.
    if (mc && P.Lat.Active && (P.Lat.RiderRollType < 0 || P.Lat.RiderRollType > 3)) {
        QORDrv_ThrowEx(400, "Wrong RiderRollTyp (%d), set 0 ... 3", P.Lat.RiderRollType);
        QORDRV_FN(FnInit);
        qorDrv_SetErr(d, 400);
        return d->ErrInd;
    }

    // 1: knowledge defaults by vehicle class
    auto dflt = [](double &v, double value) {
        if (v <= -9990) v = value;
    };
    dflt(K.tPreview, mc ? 1 : 1.2);
    dflt(K.tYawPro, mc ? -0.1 : 0.02);
    dflt(K.tPreDyn, mc ? 0.1 : 0.04);
    dflt(K.StWhlTorqueAmplify, mc ? 2.5 : 1);
    dflt(K.StWhlTorqueAmplifyC, mc ? 2.5 : 1);
    dflt(K.StWhlTorqueAmplifyV, 1);

    // 2: accuracy terms
    if (P.Adapt.ControllerDyn || P.Lat.AccuracyCoef > 0.999) {
        L.AccuracyCoef_corr = 99;
        L.AccuracyCoef_dyn = 0;
    } else {
        double k = std::clamp(P.Lat.AccuracyCoef, 0.0, 1.0);
        L.AccuracyCoef_corr = 50 * k * k * k * k + 2;
        L.AccuracyCoef_dyn = 1 - L.AccuracyCoef_corr;
    }
    QORDrv_TPInit(&L.fAccDyn, L.AccuracyCoef_dyn);

    // 3: knowledge in use; without stored knowledge or while learning the defaults are forced
    if (!P.Learn.Remember || P.Adapt.VehicleLimits || basicLearning(d)) {
        if (mc) {
            K.tPreview = 1;
            K.tYawPro = -0.1;
            K.tPreDyn = 0.1;
            K.StWhlTorqueAmplify = K.StWhlTorqueAmplifyC = 2.5;
            K.StWhlTorqueAmplifyV = 1;
            P.Lat.RiderRollAmplify = 1;
        } else {
            // the set-up's defaults, by mass (computed before the lateral and longitudinal set-up)
            K.tPreview = d->PreviewDflt.tPreview;
            K.tYawPro = d->PreviewDflt.tYawPro;
            K.tPreDyn = d->PreviewDflt.tPreDyn;
            K.StWhlTorqueAmplify = K.StWhlTorqueAmplifyC = K.StWhlTorqueAmplifyV = 1;
        }
    }
    L.tPreview = K.tPreview;
    L.tYawPro = K.tYawPro;
    L.tPreDyn = K.tPreDyn;
    L.TrqAmp = K.StWhlTorqueAmplify;
    L.TrqAmpC = K.StWhlTorqueAmplifyC;
    L.TrqAmpV = K.StWhlTorqueAmplifyV;
    L.LatDevLimit = L.tPreview * P.Lat.DevMax;

    // 4: basic learning wants the bare controller
    if (basicLearning(d)) {
        auto &T = P.Lat;
        correct(d, T.DevMax, T.DevMax != 0, 0,
                "Correction of tolerated lateral deviation (lateral controller): For basic learning tolerated lateral deviation is set to zero",
                "  Old tolerated lateral deviation = %.3f m", "  New tolerated lateral deviation = 0.0 m", 1);
        correct(d, T.tReact, T.tReact != 0, 0,
                "Correction of reaction time (lateral controller): For basic learning reaction time is set to zero",
                "  Old reaction time = %.3f s", "  New reaction time = 0.0 s", 1);
        correct(d, T.DevProReact, T.DevProReact != 0, 0,
                "Correction of reaction deviation (lateral controller): For basic learning reaction deviation is set to zero",
                "  Old reaction deviation = %.3f m", "  New reaction deviation = 0.0 m", 1);
        correct(d, T.tDwell, T.tDwell != 0, 0,
                "Correction of Dwell at steering amplitude (lateral controller): For basic learning Dwell is set to zero",
                "  Old Dwell = %.3f s", "  New Dwell = 0.0 s", 1);
        correct(d, T.tHandOverHand, T.tHandOverHand != 0, 0,
                "Correction of tHandOverHand at steering amplitude (lateral controller): For basic learning tHandOverHand is set to zero",
                "  Old tHandOverHand = %.3f s", "  New tHandOverHand = 0.0 s", 1);
        correct(d, T.StWhlAngleMax, T.StWhlAngleMax < 629 * num::Deg2Rad, 630 * num::Deg2Rad,
                "Correction of max. steering vel. (lateral controller): For basic learning max. steering angle is set to 630 deg",
                "  Old Knowl.LatDyn.StWhlAngleMax = %.3f deg", "  New Knowl.LatDyn.StWhlAngleMax = %.3f deg", num::Rad2DegShort);
        correct(d, T.StWhlAngleVelMax, T.StWhlAngleVelMax < 499 * num::Deg2Rad, 500 * num::Deg2Rad,
                "Correction of max. steering vel. (lateral controller): For basic learning max. steering vel. is set to 500 deg/s",
                "  Old Knowl.LatDyn.StWhlAngleVelMax = %.3f deg", "  New Knowl.LatDyn.StWhlAngleVelMax = %.3f deg", num::Rad2DegShort);
        correct(d, T.StWhlAngleAccMax, T.StWhlAngleAccMax < 2999 * num::Deg2Rad, 3000 * num::Deg2Rad,
                "Correction of max. steering acc. (lateral controller): For basic learning max. steering acc. is set to 3000 deg/ss",
                "  Old Knowl.LatDyn.StWhlAngleAccMax = %.3f deg", "  New Knowl.LatDyn.StWhlAngleAccMax = %.3f deg", num::Rad2DegShort);
    }

    // 5: controller reset
    if (int rc = QORDrv_LatDynInitCont(d)) qorDrv_SetErr(d, rc);

    // 6: the course, and the vehicle and its preview point on it
    if (d->LatControlMode == LatFollowCourse && d->Road && d->Road->State >= CourseRoadStored && d->Road->nPoints > 0) {
        d->sStartSDC = d->sAct;
        d->tStartSDC = d->ReCon.SDCOffset_all;
        d->xStartSDC = d->Dr.x;
        d->yStartSDC = d->Dr.y;
        tQORDrvSDCIF sif;
        QORDrv_SetSDCIF(&d->Dr, &sif);
        int rc = QORDrv_SDCInit(d->Road, &sif);
        if (rc) qorDrv_SetErr(d, rc);
        else {
            qorDrv_ActivateCourse(d->Road);
            if (d->Road->State < CourseGenerated) d->Road->State = CourseGenerated;
        }
        QORDrv_LatDynInitZuOrd(d, 0);
        QORDrv_LatDynInitZuOrdPre(d, 0);
    }
    return d->ErrInd;
}

int QORDrv_LatDynInitCont(tQORDrv *d)
{
    tQORDrvLat &L = d->Lat;
    const auto &P = d->Prm;
    int rc = 0;
    // 1
    L.LearnState = PreLearnIdle;
    L.LearnCount = 0;
    L.tPreviewTarget = L.tPreview;
    L.PreLearnAcc = static_cast<const tQORDrvLatPreLearn &>(L);
    QORDrv_TPInit(&L.fCurvLearn, 0);
    L.OffCourse = OffCourseNone;
    L.tGripLimit = -1;
    L.GripLimitReported = 0;
    L.iGate = 0;
    L.tPreCorrCurv = 2;
    L.tPreviewDDC = L.tPreviewDDC_Corr = L.CourseAcc.tPreviewDDC = 2 * L.tPreview;
    L.MinDistBase = std::max(5.0, 10 * L.tPreview);
    L.tLastPreSample = d->t;
    // 2
    L.iCurv[0] = L.iCurv[1] = L.iCurv[2] = L.iCurvFar = L.iCurvFar33 = 0;
    // 3
    double t0 = std::max(d->t, P.tStartActivity);
    L.tPreCorrStart = t0;
    rc = QORDrv_RBufInit(&d->PreCorrMin[0], 101, t0, 0.01, 2);
    if (!rc) rc = QORDrv_RBufInit(&d->PreCorrMin[1], 102, t0, 0.01, 2);
    QORDrv_RBufInitAve(&d->PreCorrAve, 103, t0, 0.01, 0.5, 2);
    L.tPreCorrCurvAve = 2;
    QORDrv_TPInit(&L.fTPre, 2 * L.tPreview);
    L.Reaction = LatReactNone;
    L.Concentration = LatConcRelaxed;
    // 4
    const int mode = d->LatControlMode;
    double s = mode == LatFollowAy ? L.sPreview - L.dsPreview : (mode == LatFollowFcn ? d->AS.sact1 : d->sAct);
    L.dsPreview = std::max(5.0, d->vact * L.tPreviewDDC);
    L.sPreview = s + L.dsPreview;
    // 5
    predict(d);
    L.sPreviewMax = 0;
    L.CtrlAcc.CurvDDCFilt = L.CurvDDCFilt = 0;
    for (tQORDrvTP *f : {&L.fCurvDDC, &L.fvCurvDDC, &L.fsOffset, &L.fOff1, &L.fOff2})
        QORDrv_TPInit(f, 0);
    L.CurvDDC = L.vCurvDDC = L.s_Offset = L.TargetOffset = 0;
    // 6
    L.tReactStart = L.dtReaction = 0;
    L.Reaction = P.Lat.tReact < 0.01 ? LatReactOff : LatReactNone;
    L.LimitState = LimitFree;
    L.tCorrFinished = -2.9;
    L.pik0l = std::min(5.0, 0.4 * d->WheelBase);
    L.constp = L.CtrlAcc.constp = 1;
    L.GainSmooth = 1;
    L.GainComp = 1;
    QORDrv_TPInit(&L.fGain, 1);
    QORDrv_TPInit(&L.fGainComp, 1);
    QORDrv_TPInit(&L.fWeight, 0);
    QORDrv_TPInit(&L.fErrLim, 0);
    L.Weight = 0;
    // 7
    L.StWhlAngleMax = L.St_LimitSideSlip = P.Lat.StWhlAngleMax * 15 / std::clamp(d->vact, 15.0, 60.0);
    QORDrv_TPInit(&L.fAngMax, L.StWhlAngleMax);
    L.iLimitSideSlip = SideSlipNone;
    L.SideSlipAcc = static_cast<const tQORDrvLatSideSlip &>(L); // a first step may be a repeat
    // 8
    double a0 = d->StWhl[0];
    L.Law.Unbound = L.LawAcc.Unbound = L.Law.Integr = L.LawAcc.Integr = a0;
    L.Law.VelUnbound = L.LawAcc.VelUnbound = L.Law.AccUnbound = L.LawAcc.AccUnbound = 0;
    L.LawAcc.StWhl[0] = L.Law.StWhl[0] = a0;
    L.LawAcc.StWhl[1] = L.LawAcc.StWhl[2] = L.Law.StWhl[1] = L.Law.StWhl[2] = 0;
    d->StWhl[1] = d->StWhl[2] = 0;
    L.Delay = 0.01;
    QORDrv_TPInit(&L.fAngle, a0);
    if (!rc) rc = QORDrv_RBufInit(&L.HistAng, 201, t0, L.Delay, a0);
    if (!rc) rc = QORDrv_RBufInit(&L.HistInt, 202, t0, L.Delay, a0);
    qorDrv_MCInit(d, t0);
    qorDrv_TrqInit(d);
    L.tGain = 0.01;
    for (tQORDrvTP *f : {&L.fLatDevVel, &L.fDevay, &L.fvDevay, &L.fDelta}) QORDrv_TPInit(f, 0);
    QORDrv_TPInit(&L.fAbsDev, 1);
    L.LatAbsDevProFilt = 1;
    L.DeltaStWhlAngle = 0;
    L.Law.cDelta = 10;
    L.Devay = L.DevayFilt = L.vDevay = 0;
    L.DriverType = L.ActionAcc.DriverType = 1;
    L.ActState = L.ActionAcc.ActState = ActIdle;
    L.tAct = L.ActionAcc.tAct = L.tCorr = L.ActionAcc.tCorr = d->t;
    L.Activity = 0;
    for (double *h : {L.StWhlPrev, L.StWhlPrev2, L.ActionAcc.StWhlPrev, L.ActionAcc.StWhlPrev2}) {
        h[0] = a0;
        h[1] = 0;
    }
    L.Laps = 0;
    L.LapOffset = 0;
    L.tLapStart = d->t;
    // the curvature level, the trailer stabilisation and the damping start quiet
    QORDrv_TPInit(&L.fCurvLevel, 0);
    QORDrv_TPInit(&L.fCurvFar, 0);
    L.CurvLevel = L.CurvFar = L.CurvFarRaw = L.CourseAcc.Curv = 0;
    L.CurvDDCOut[0] = L.CurvDDCOut[1] = L.CourseAcc.CurvDDCOut[0] = L.CourseAcc.CurvDDCOut[1] = 0;
    L.CourseAcc.dsPreview = L.dsPreview;
    L.OffsetAll = L.CourseAcc.OffsetAll = d->ReCon.SDCOffset_all;
    L.TrailerStab = TrailerStabOff;
    L.tTrailerEnd = L.tPreTrailer = 0;
    L.CourseAcc.SteerVelLast = L.SteerVelLast = d->Dr.Steer[1];
    L.CourseAcc.ayLastTrailer = L.ayLastTrailer = d->AS.ay_l;
    L.Curv33Change = L.dy33 = 0;
    QORDrv_TPInit(&L.fdy33, 0);
    L.LawAcc.cDelta = L.Law.cDelta;
    L.HandOver = 0;
    L.SteerAcc = static_cast<const tQORDrvLatSteerKept &>(L); // a first repeated step starts from the same
    L.ChainAcc = {L.fAngle, L.fDelta, L.HistAng.ValOffset};
    L.PreviewAdaptAcc = static_cast<const tQORDrvLatPreviewAdapt &>(L);
    qorDrv_RBufStepStart(1, &d->PreCorrMin[0], &L.PreCorrMinAcc[0]);
    qorDrv_RBufStepStart(1, &d->PreCorrMin[1], &L.PreCorrMinAcc[1]);
    qorDrv_RBufStepStart(1, &d->PreCorrAve, &L.PreCorrAveAcc);
    return rc;
}

void QORDrv_LatDynInitZuOrd(tQORDrv *d, int mode)
{
    if (qorDrv_Learning(d)) return;
    tQORDrvLat &L = d->Lat;
    tQORDrvCourseAssign &R = L.AtVehicle;
    R.index = 0;
    if (mode == LatFollowCourse && hasCourse(d)) {
        R.s = d->sAct;
        QORDrv_CalcSDCOffset_all(&d->Dr);
        QORDrv_SDCGetPos(&d->Dr, d->Road, R.s, d->ReCon.SDCOffset_all, &R.index, &R.xHint,
                         &R.yHint, nullptr, nullptr, 1);
        double xl, yl;
        QORDrv_LatDynZuord_SDC(d, &R, 0, d->Dr.x, d->Dr.y, &d->sAct, &xl, &yl, &L.dy);
        R.s = d->sAct;
        R.xHint = R.x;
        R.yHint = R.y;
    } else if (mode == LatFollowFcn && d->Lite.CourseFcn) {
        tQORDrvCourseAssign &F = L.AtFunction;
        F.index = 0;
        F.s = d->AS.sact1;
        double nx, ny, xl, yl;
        QORDrv_FcnGetPos(&d->Dr, F.s, &F.xHint, &F.yHint, &nx, &ny);
        QORDrv_LatDynZuord_Fcn(d, &F, d->Dr.x, d->Dr.y, &d->AS.sact1, &xl, &yl, &L.dy);
        F.s = d->AS.sact1;
        F.xHint = F.x;
        F.yHint = F.y;
    }
    L.sPreviewMax = 0;
}

void QORDrv_LatDynInitZuOrdPre(tQORDrv *d, int mode)
{
    if (qorDrv_Learning(d)) return;
    if (mode == LatFollowCourse ? !hasCourse(d) : (mode != LatFollowFcn || !d->Lite.CourseFcn)) return;
    tQORDrvLat &L = d->Lat;
    tQORDrvCourseAssign &R = L.AtPreview;
    R.index = 0;
    const double s0 = mode == LatFollowFcn ? d->AS.sact1 : d->sAct;
    R.s = d->Dr.DriveMode == DriveReverse ? s0 - L.dsPreview : s0 + L.dsPreview;
    L.sPreview = R.s;
    double xl, yl;
    if (mode == LatFollowFcn) {
        double nx, ny;
        QORDrv_FcnGetPos(&d->Dr, R.s, &R.xHint, &R.yHint, &nx, &ny);
        QORDrv_LatDynZuord_Fcn(d, &R, L.xProDDC, L.yProDDC, &L.sPreview, &xl, &yl, &L.LatDevPro);
    } else {
        QORDrv_SDCGetPos(&d->Dr, d->Road, R.s, d->ReCon.SDCOffset_all, &R.index, &R.xHint, &R.yHint,
                         nullptr, nullptr, 1);
        QORDrv_LatDynZuord_SDC(d, &R, 0, L.xProDDC, L.yProDDC, &L.sPreview, &xl, &yl, &L.LatDevPro);
    }
    R.s = L.sPreview;
    R.xHint = R.x;
    R.yHint = R.y;
}

// ---- course assignment ----

void QORDrv_LatDynZuord_SDC(tQORDrv *d, tQORDrvCourseAssign *rec, double sOffset, double x,
                            double y, double *sInOut, double *xLocal, double *yLocal, double *dev)
{
    if (!hasCourse(d)) return;
    tQORDrvDr *drv = &d->Dr;
    tQORDrvRoad *road = d->Road;
    QORDrv_CalcSDCOffset_all(drv);
    const double off = d->ReCon.SDCOffset_all;
    const int err0 = d->ErrInd;
    int idx = rec->index;
    double px, py, sG = rec->s, s, ds, t;
    // the search starts from the course point at the record's coordinate
    QORDrv_SDCGetPos(drv, road, sG, off, &idx, &px, &py, nullptr, nullptr, 1);
    QORDrv_SDCGetS(drv, x, y, sG, px, py, &idx, &s, &ds, &t, 1);
    const double tau0 = std::max(0.25, d->AS.vx_l * d->dt);
    double tau = tau0, sGPrev = sG, dsPrev = ds;
    for (int it = 1; s > road->sFirst && fabs(ds) > tau && d->ErrInd == err0; it++) {
        double sNext = s;
        if (it > 1 && ds * dsPrev < 0) {
            if (it >= 50) {
                s = sG + std::max(ds, dsPrev);
                break;
            }
            sNext = 0.5 * (sGPrev + sG); // the point lies between the two guesses
        } else if (it >= 100) {
            QORDrv_ThrowEx(311, "No course correlation possible (s=%fm P=(%f; %f)).", s, x, y);
            QORDRV_FN(FnAssignCourse);
            qorDrv_SetErr(d, 311);
            break;
        }
        sGPrev = sG;
        dsPrev = ds;
        sG = sNext;
        QORDrv_SDCGetPos(drv, road, sG, off, &idx, &px, &py, nullptr, nullptr, 1);
        QORDrv_SDCGetS(drv, x, y, sG, px, py, &idx, &s, &ds, &t, 1);
        tau = tau0 + 0.001 * fabs(t);
    }
    double nx, ny, sPt = s;
    double devOut = t;
    if (!d->Prm.Lat.TolDriveContraCourse && sOffset > 0.1 && s < *sInOut + sOffset) {
        // catch-up: the point is taken further ahead, the caller's coordinate stays
        sPt = *sInOut + sOffset;
        QORDrv_SDCGetPos(drv, road, sPt, off, &idx, &px, &py, &nx, &ny, 1);
        devOut = num::sgnPos(t) * hypot(x - px, y - py);
    } else {
        *sInOut = s;
        QORDrv_SDCGetPos(drv, road, sPt, off, &idx, &px, &py, &nx, &ny, 1);
    }
    rec->index = idx;
    rec->x = px;
    rec->y = py;
    double sy = sin(drv->yaw), cy = cos(drv->yaw);
    QORDrv_RotInLocalSys(px - drv->x, py - drv->y, sy, cy, xLocal, yLocal);
    QORDrv_RotInLocalSys(nx, ny, sy, cy, &rec->nxLocal, &rec->nyLocal);
    *dev = devOut;
}

// The same on the host's course function: no course start to keep to and no catch-up shift;
// the search ends once the remaining distance is within the tolerance.
void QORDrv_LatDynZuord_Fcn(tQORDrv *d, tQORDrvCourseAssign *rec, double x, double y, double *sOut,
                            double *xLocal, double *yLocal, double *dev)
{
    tQORDrvDr *drv = &d->Dr;
    const int err0 = d->ErrInd;
    double px, py, nx, ny, sG = rec->s, s, ds, t;
    QORDrv_FcnGetPos(drv, sG, &px, &py, &nx, &ny);
    QORDrv_FcnGetS(drv, x, y, sG, px, py, &s, &ds, &t);
    const double tau0 = std::max(0.25, d->AS.vx_l * d->dt);
    double tau = tau0, sGPrev = sG, dsPrev = ds;
    for (int it = 1; d->ErrInd == err0 && fabs(ds) > tau; it++) {
        double sNext = s;
        if (it > 1 && ds * dsPrev < 0) {
            if (it >= 50) {
                s = sG + std::max(ds, dsPrev);
                break;
            }
            sNext = 0.5 * (sGPrev + sG);
        } else if (it >= 100) {
            QORDrv_ThrowEx(311, "No course correlation possible (s=%fm P=(%f; %f)).", s, x, y);
            QORDRV_FN("QORDrv_LatDynZuord_Fcn");
            qorDrv_SetErr(d, 311);
            break;
        }
        sGPrev = sG;
        dsPrev = ds;
        sG = sNext;
        QORDrv_FcnGetPos(drv, sG, &px, &py, &nx, &ny);
        QORDrv_FcnGetS(drv, x, y, sG, px, py, &s, &ds, &t);
        tau = tau0 + 0.001 * fabs(t);
    }
    *sOut = s;
    QORDrv_FcnGetPos(drv, s, &px, &py, &nx, &ny);
    rec->x = px;
    rec->y = py;
    const double sy = sin(drv->yaw), cy = cos(drv->yaw);
    QORDrv_RotInLocalSys(px - drv->x, py - drv->y, sy, cy, xLocal, yLocal);
    QORDrv_RotInLocalSys(nx, ny, sy, cy, &rec->nxLocal, &rec->nyLocal);
    *dev = t;
}

// ---- preview, tolerated deviation, desired curvature ----

void QORDrv_LatDynDDCEval(tQORDrv *d)
{
    tQORDrvLat &L = d->Lat;
    const tQORDrvActSit &A = d->AS;
    const auto &P = d->Prm;
    const int c = d->Accepted;
    const double dt = d->dt, t = d->t;

    // 1
    predict(d);
    // 2: catch-up offset of the preview search
    double fOff = 0;
    bool shift = false;
    if (d->DriveDir == 1) {
        if (L.OffCourse < OffCourseDetected) fOff = L.sPreview < d->sAct + 1 ? L.sPreviewMax - L.sPreview + std::max(5.0, 2 * d->vact) : 0;
        else fOff = std::max(L.sPreviewMax - L.sPreview, fabs(L.dy));
        fOff *= std::min(1.0, d->vact / 20 + 0.1) * std::min(1.0, fabs(L.dy) / 10 + 0.1);
        shift = fOff > 1;
    }
    if (shift) L.s_Offset = qorDrv_TP(&L.fsOffset, fOff, dt, fOff >= qorDrv_TPOutAcc(&L.fsOffset, c) ? 0.5 : 2.5, c);
    else L.s_Offset = qorDrv_TP(&L.fsOffset, 0, dt, 2.5, c);
    // 3
    if (c) {
        L.AtPreview.s = L.sPreview;
        L.AtPreview.xHint = L.AtPreview.x;
        L.AtPreview.yHint = L.AtPreview.y;
    }
    // 4
    double xl = 0, yl = 0;
    if (d->LatControlMode == LatFollowFcn) {
        L.dsPreview = L.AtPreview.s - A.sact1;
        QORDrv_LatDynZuord_Fcn(d, &L.AtPreview, L.xProDDC, L.yProDDC, &L.sPreview, &xl, &yl, &L.LatDevPro);
    } else {
        L.dsPreview = L.AtPreview.s - d->sAct;
        QORDrv_LatDynZuord_SDC(d, &L.AtPreview, L.s_Offset, L.xProDDC, L.yProDDC, &L.sPreview, &xl, &yl,
                               &L.LatDevPro);
    }
    L.sPreviewMax = std::max(L.sPreviewMax, L.sPreview);
    // 5
    L.LatDevVelPro = qorDrv_TP(&L.fLatDevVel, (L.LatDevPro - L.CtrlAcc.LatDevPro) / dt, dt, 0.05, c);
    L.LatAbsDevPro = fabs(L.LatDevPro);
    L.LatAbsDevProFilt = qorDrv_TP(&L.fAbsDev, L.LatAbsDevPro, dt, 0.5, c);

    // 6: tolerated deviation
    if (!isMC(d)) {
        const double D = P.Lat.DevMax, Pd = L.LatAbsDevPro;
        if (D <= 0.001) {
            L.Reaction = LatReactNone;
            L.Concentration = LatConcFull;
            L.LatDevLimit = 0;
            L.TargetOffset = 0;
        } else {
            L.LatDevLimit = fabs(L.dy) > D ? std::max(0.0, 2 * D - fabs(L.dy)) : D;
            if (c) {
                bool done = false;
                if (Pd > L.LatDevLimit && L.Concentration == LatConcRelaxed) {
                    if (L.Reaction == LatReactDone) {
                        L.Reaction = LatReactNone;
                        done = true;
                    } else if (L.Reaction <= LatReactNone) {
                        L.Concentration = LatConcCorrecting;
                        L.Sigma = num::sgnPos(L.LatDevPro);
                        QORDrv_TPInit(&L.fOff1, L.LatDevLimit);
                    }
                }
                if (!done && L.Reaction != LatReactDone && L.Reaction != LatReactOff &&
                    L.Concentration >= LatConcCorrecting && L.Reaction == LatReactNone) {
                    L.Reaction = LatReactWaiting;
                    L.tReactStart = t;
                    L.Concentration = LatConcRelaxed;
                    L.dtReaction = P.Lat.tReact;
                    if (fabs(L.dy) > L.LatDevLimit) L.dtReaction *= 2 * L.LatDevLimit - fabs(L.dy);
                }
                if (!done && L.Reaction == LatReactWaiting && t - L.tReactStart > L.dtReaction) {
                    L.Reaction = LatReactDone;
                    L.Concentration = LatConcCorrecting;
                    L.Sigma = num::sgnPos(L.LatDevPro);
                    QORDrv_TPInit(&L.fOff1, L.LatDevLimit);
                }
                if (!done && L.Concentration == LatConcCorrecting && L.Sigma * L.dy > 0 && fabs(L.dy) < fabs(L.CourseAcc.dy)) {
                    L.Concentration = LatConcCorrected;
                    L.tCorrFinished = t;
                }
                if (!done && L.Concentration == LatConcCorrected && fabs(L.dy) < D && t > L.tCorrFinished + 0.5) {
                    L.tCorrFinished = t;
                    L.Concentration = LatConcRelaxed;
                }
            }
            if (L.Reaction == LatReactWaiting) L.LatDevLimit = Pd;
            if (L.Concentration == LatConcRelaxed && L.constp < 1e-4) {
                L.TargetOffset = L.vCurv <= 1e-4 ? qorDrv_TP(&L.fOff2, L.LatDevLimit, dt, 10, c)
                                                 : qorDrv_TP(&L.fOff2, 0, dt, 1, c);
            } else {
                double U = L.Concentration == LatConcCorrecting ? (1 - 40 * dt) * L.TargetOffset : 0;
                L.TargetOffset = qorDrv_TP(&L.fOff2, qorDrv_TP(&L.fOff1, U, dt, 2, c), dt, 20, c);
            }
        }
        QORDrv_LatDynModifyConstp(d);
    }
    // 7: the target moves by the tolerated offset toward the vehicle's side
    if (L.Concentration == LatConcRelaxed) L.Sigma = num::sgnPos(L.LatDevPro);
    if (L.Concentration != LatConcFull) {
        xl += L.TargetOffset * L.Sigma * L.AtPreview.nxLocal;
        yl += L.TargetOffset * L.Sigma * L.AtPreview.nyLocal;
    }
    L.xTrgt_l = xl;
    L.yTrgt_l = yl;

    // 8: desired curvature through the target
    double K = 0.5;
    if (!P.Lat.TolDriveContraCourse && fabs(A.vx_l) > 1 && !d->Dr.Drvlite_lat) {
        // the speed the longitudinal control plans at its preview point and its lateral limit;
        // a driver that does not drive the pedals, or has neither a speed profile nor a velocity
        // function to plan from, plans none: its speed and its own limit
        const int lm = d->Long.ControlMode;
        const bool lon = P.Long.Active && d->Dr.LongDynActive && !qorDrv_Learning(d) &&
                         ((lm == 0 && d->Road && d->Road->SpV) || lm == 2 || lm == 3);
        const double ayMaxL = lon ? d->Long.aymax : P.Acc.ayMax;
        const double vP = lon ? d->Long.vPro : d->vact;
        K = std::min(0.5, 2 * std::max({vP * vP * fabs(L.Curv), ayMaxL, fabs(A.ay_l)}) / (A.vx_l * A.vx_l));
    }
    if (P.Knowl.Vhcl.Class == VhclTrailerComb) K = 1;
    // the circle through the target is the path's, tangent to the direction the car moves in:
    // the target in that direction's frame
    const double beta = sideSlip(d);
    if (beta != 0) {
        const double cb = cos(beta), sb = sin(beta), x0 = xl;
        xl = x0 * cb + yl * sb;
        yl = -x0 * sb + yl * cb;
    }
    double k;
    if (xl > 0) {
        if (fabs(yl) <= 1e-20) k = 0;
        else {
            double r = fabs((xl * xl / yl + yl) / 2);
            k = r < 2 ? 0.5 : 1 / r;
            k = std::min(k, K) * num::sgnPos(yl);
        }
    } else {
        k = K * num::sgnPos(yl);
    }
    L.CurvDDCFilt = qorDrv_TP(&L.fCurvDDC, k, dt, 0.05, c);
    // the trailer combination (class 33) steers ahead of the coming change of curvature
    if (P.Knowl.Vhcl.Class == VhclTrailerComb) L.CurvDDCFilt -= 0.5 * L.Curv33Change;
    // 9: rate and lead (the rate of the filtered curvature, before its lead)
    double v = (L.CurvDDCFilt - L.CtrlAcc.CurvDDCFilt) / dt;
    if (L.LatAbsDevProFilt < 1) v *= 2 - L.LatAbsDevProFilt;
    L.vCurvDDC = qorDrv_TP(&L.fvCurvDDC, v, dt, 0.05, c);
    double m = 1;
    if (isMC(d) && 7.6e-4 * A.vx_l * A.vx_l >= 1) m = 7.6e-4 * A.vx_l * A.vx_l;
    L.CurvDDC = std::clamp(L.CurvDDCFilt + 2.5 * A.tPreDynCorr * L.vCurvDDC * m, -0.5, 0.5);
}

// ---- controller gain ----

void QORDrv_LatDynModifyConstp(tQORDrv *d)
{
    tQORDrvLat &L = d->Lat;
    const auto &P = d->Prm;
    const int c = d->Accepted;
    const double dt = d->dt, vact = d->vact;
    const bool torque = P.Lat.SteerByTorque == 1;
    // 1
    if (vact > 5) {
        L.pik0v = 12.5 / (vact * vact);
        if (d->LatControlMode != LatFollowAy) {
            L.pik0k = std::min(2.5, 1 + 20 * L.vCurv);
            if (P.Long.Rally.Active) L.pik0k *= 5;
        }
    } else {
        double w = 5 - vact;
        if (torque) L.pik0v = 0.25 * w + 0.5;
        else if (d->DriveDir == 1 || d->LatControlMode == LatFollowAy) L.pik0v = std::min(5.0, w + 0.5);
        else L.pik0v = 2.5 * w + 0.5;
        L.pik0k = 1;
    }
    // 2: reset path (in torque mode the torque is held while the controller restarts)
    if (d->Dr.passive_lat || vact <= 0.5 * num::Kmh2Ms || L.Concentration == LatConcRelaxed) {
        if (torque && L.TrqFlag <= TrqRestartOff && (vact > 0.5 * num::Kmh2Ms || L.Concentration == LatConcRelaxed)) L.TrqFlag = TrqRestartRaised;
        QORDrv_TPInit(&L.fErrLim, std::min(4.5, fabs(L.Devay)));
        if (d->LatControlMode != LatFollowAy) L.tGain = 0.2;
        L.GainSmooth = qorDrv_TP(&L.fGain, 0, dt, L.tGain, c);
        L.GainComp = qorDrv_TP1(&L.fGainComp, 0, dt, 1, c);
        L.constp = L.GainSmooth;
        return;
    }
    // 3: gain path
    if (torque) L.TrqFlag = TrqRestartOff;
    double r = qorDrv_TP(&L.fErrLim, 0, dt, 2.5, c);
    double e = fabs(L.Devay), u;
    if (e - r <= 5) u = std::max(1.0, d->pik0 * L.pik0v * L.pik0l * L.pik0k * std::max(0.5, (e - r) / 2));
    else u = std::max(0.25, L.CtrlAcc.constp);
    u *= P.Lat.SteeringAmp;
    if (u > L.CtrlAcc.constp) qorDrv_TP(&L.fErrLim, e, dt, 2.5, c);
    // 4: gain time constant
    double Tg;
    if (P.Long.DrivMaxSpeed || P.Adapt.MaxSpeed || d->LatControlMode == LatFollowFcn) Tg = d->tLatGainFast;
    else Tg = qorDrv_TPOutAcc(&L.fGain, c) > qorDrv_TPOutAcc(&L.fGainComp, c) ? 10 / std::max(2.0, L.CtrlAcc.constp)
                                                                                : d->tLatGainFast;
    if (vact <= (d->LatControlMode == LatFollowAy ? 0.5 : 5) * num::Kmh2Ms) Tg = d->tLatGainSlow;
    L.tGain = Tg;
    // 5: sideslip limit and lifted front wheels
    if (L.iLimitSideSlip > SideSlipNone) u = std::min({5.0, L.GainFrozen, u});
    else L.GainFrozen = L.CtrlAcc.constp;
    if (d->Dr.FzC[0] < 10 && d->Dr.FzC[1] < 10) u = 0;
    // 6
    L.GainComp = qorDrv_TP1(&L.fGainComp, u, dt, std::min(0.1, Tg), c);
    L.GainSmooth = qorDrv_TP(&L.fGain, u, dt, Tg, c);
    // 7: steering-acceleration weight
    double q = qorDrv_LastSteer(d, 2) / P.Lat.StWhlAngleAccMax;
    double dq = q - qorDrv_TP(&L.fStAccQ, q, dt, 0.0025, c);
    double kk = L.pik0v < 0.025 ? 5 : (L.pik0v > 4 ? 800 : 200 * L.pik0v);
    double Kw = std::min(1.0, fabs(kk * dq));
    // backing along a lateral offset just asked for, the weight gives way to the deviation
    if (d->DriveDir == -1 && d->yOffsetFlag && d->t - d->tyOffset <= 5 && d->LatControlMode != LatFollowAy)
        Kw *= std::max(0.25, 1 - 0.5 * fabs(L.dy));
    double w0 = qorDrv_TPOutAcc(&L.fWeight, c);
    if (Kw > w0) L.Weight = qorDrv_TP2(&L.fWeight, Kw * Kw, dt, w0 + 0.01, (w0 + 0.01) / 2, c);
    else L.Weight = qorDrv_TP2(&L.fWeight, 0, dt, 1, 0.5, c);
    double N = std::min(L.Weight, d->DriveDir == 1 || d->LatControlMode == LatFollowAy ? 0.6 : 0.8);
    // 8
    double O = 1 - N + d->AS.FrontLoadDyn;
    L.constp = O > 1 ? L.GainSmooth : L.GainSmooth * O;
}
