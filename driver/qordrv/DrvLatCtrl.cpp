// Driver-model library: the lateral driver of one cycle. It keeps the vehicle assigned to the
// course, wraps lap courses, adapts the preview time to the curvature ahead, looks further
// ahead while a trailer swings, detects leaving the course and recovers with a longer preview,
// holds the steering angle while the sideslip is too large, and turns the lateral-acceleration
// error into a steering-wheel angle by a delay-based integrating law with rate and angle limits,
// a damping of its free motion and the relaxation of a less accurate driver. During basic
// learning the preview time itself is learnt online. Cycle thread; nothing allocated, but for
// the new lap's speed profile while the maximal speed is learnt, planned at the lap's wrap (the
// worker thread that is to take it is not there yet).
#include "driver/qordrv/qordriver_Internal.h"

#include "core/num/Vec3.h"

#include <algorithm>
#include <cmath>

namespace {


inline void info100(tQORDrv *d)
{
    if (d->ErrInd <= 299) d->ErrInd = 100;
}

inline bool hasCourse(const tQORDrv *d)
{
    return d->Road && d->Road->nPoints > 1 && d->Road->SpX && d->Road->SpY;
}

// A lap course: the vehicle and its preview point jump back by one lap when the preview point
// reaches the lap end (forward) or the lap begin (backward).
void lapDriving(tQORDrv *d)
{
    tQORDrvLat &L = d->Lat;
    tQORDrvRoad *R = d->Road;
    double s0 = d->sAct;
    bool wrap = false;
    if (d->DriveDir == 1) {
        if (L.sPreview >= R->sLapEnd) {
            if (d->Prm.OperatingMode == QORDrv_OpVerbose) {
                QORDrv_ThrowEx(100, "New lap started (t=%fs s=%fm sPreview=%fm sLapBegin=%fm sLapEnd=%fm).",
                               d->t, s0, L.sPreview, R->sLapBegin, R->sLapEnd);
                QORDRV_FN("QORDrv_LatDynLapDriving");
                info100(d);
            }
            // back by one lap to the same point of the loop: at the lap begin the vehicle would
            // lie a preview distance ahead of itself until the next assignment, and that
            // coordinate goes out to the host and into the longitudinal preview
            const double s1 = std::max(R->sFirst, s0 - (R->sLapEnd - R->sLapBegin));
            if (d->sClamp > 0) d->sClamp += s1 - s0;
            L.AtVehicle.index = L.AtPreview.index = 0;
            d->sAct = s1;
            L.sPreview = s1 + L.dsPreview;
            wrap = true;
        }
    } else if (d->t > 0.01) {
        if (L.AtPreview.s > R->sLapBegin && L.sPreview <= R->sLapBegin) {
            L.sPreview = R->sFirst >= R->sLapEnd + 0.55 ? R->sLapEndRef : R->sLapEnd;
            wrap = true;
        } else if (R->sFirst >= L.sPreview + 0.55) {
            L.sPreview = R->sLapEndRef;
            wrap = true;
        }
        if (wrap) {
            d->sAct = std::min(R->sMax, L.sPreview - L.dsPreview);
            L.AtVehicle.index = L.AtPreview.index = R->iEOLap;
        }
    }
    if (!wrap) return;
    L.Laps++;
    L.sPreviewMax = L.sPreview;
    for (tQORDrvCourseAssign *rec : {&L.AtVehicle, &L.AtPreview}) {
        rec->s = rec == &L.AtVehicle ? d->sAct : L.sPreview;
        int i = rec->index;
        QORDrv_SDCGetPos(&d->Dr, R, rec->s, d->ReCon.SDCOffset_all, &i, &rec->xHint, &rec->yHint,
                         nullptr, nullptr, 1);
        rec->index = i;
    }
    // The longitudinal preview only moves on from where it was, so it wraps with the vehicle.
    // So does the host's coordinate of this step, which the velocity function runs on: it is
    // the library's last output, from before the wrap, and would hold the preview at the lap's
    // end for good.
    d->Long.sPreview = d->sAct + d->Long.dsPreview;
    d->Dr.sSDC += d->sAct - s0;
    L.tLap = d->t - L.tLapStart;
    L.tLapStart = d->t;
    L.LapOffset = L.Laps * (R->sLapEnd - R->sLapBegin);
    // the race optimisation accumulates lap by lap
    d->RaceOptAcc = 0;
    if (d->Prm.Adapt.MaxSpeed && !d->RegenSDV) {
        // a new profile from what this lap taught: without a worker thread the task runs here,
        // its result is swapped in by the next cycle as it would be from the worker
        d->RegenSDV = 1;
        QORDrv_SDVDriveNewLap(&d->Dr);
    }
}

// How curved the road around the vehicle is, for the trailer stabilisation: the level follows a
// rising curvature at once; after a bend it is held (100 s) while the far curvature falls and the
// driver still steers out of it, else it falls with 1 s. Course, preview distance and desired
// curvature are those of the last accepted step, so that a repeated step sees the same.
void curvatureLevel(tQORDrv *d)
{
    tQORDrvLat &L = d->Lat;
    const int c = d->Accepted;
    const double dt = d->dt;
    const double s0 = c ? d->sAct : L.AtVehicle.s;
    const double ahead = d->DriveDir * std::max(fabs(L.CourseAcc.dsPreview), 5 * d->vact);
    // following a lateral-acceleration function there is no course ahead: the last far curvature
    if (d->LatControlMode == LatFollowCourse) L.CurvFarRaw = fabs(QORDrv_SDCGetCurv(d->Road, &L.iCurvFar, s0 + ahead, 1));
    else if (d->LatControlMode == LatFollowFcn)
        L.CurvFarRaw = fabs(QORDrv_FcnGetCurv(&d->Dr, (c ? d->AS.sact1 : L.AtFunction.s) + ahead));
    const double w = L.CurvFarRaw;
    const double k = std::max(w, fabs(L.CourseAcc.Curv));
    const double target = k * std::clamp(d->AS.vx_l / 6.944444, 0.0, 1.0); // full from 25 km/h
    const double level = qorDrv_TPOutAcc(&L.fCurvLevel, c), far = qorDrv_TPOutAcc(&L.fCurvFar, c);
    const double kd = fabs(L.CurvDDCOut[0]);
    double T = 1;
    if (level < k) T = 0.01;
    else if (w <= far && (kd > fabs(L.CurvDDCOut[1]) || kd < 0.5 * level || fabs(L.CourseAcc.Curv) < 0.5 * level))
        T = 100;
    L.CurvLevel = qorDrv_TP(&L.fCurvLevel, target, dt, T, c);
    L.CurvFar = qorDrv_TP(&L.fCurvFar, w, dt, 0.5, c);
}

// A swinging trailer: on a straight the steering swings back and forth far out while the
// lateral acceleration grows against it; the driver then looks further ahead for at least 2 s
// (the extra preview time of the preview adaptation) instead of answering each swing. Bends and
// hard braking suppress it for 7 s after them, as do the sideslip limit, an off-course
// manoeuvre, driving at the limit and the lite lateral control. A repeated step decides again
// from the preview adaptation of the last accepted step.
void trailerStabilisation(tQORDrv *d)
{
    tQORDrvLat &L = d->Lat;
    const tQORDrvActSit &A = d->AS;
    const auto &P = d->Prm;
    const double *St = d->Dr.Steer;
    const double t = d->t, tA = d->tLastAcc, axB = d->Long.axBmax;
    int &TS = L.TrailerStab;
    auto rest = [&] {
        if (L.CurvLevel > 0.01 || fabs(A.ax_l) > 0.9 * axB) L.tTrailerEnd = tA + 7;
    };
    const bool calm = L.OffCourse == OffCourseNone && L.iLimitSideSlip == SideSlipNone;
    const bool enabled = A.FrontLoadDyn < 0.01 && d->DriveDir == 1 && L.CurvLevel < 0.01;
    if (enabled && calm) {
        if (t <= L.tTrailerEnd - 2 || P.Long.DrivMaxSpeed || P.Adapt.MaxSpeed || fabs(A.ax_l) >= 0.9 * axB ||
            d->Dr.Drvlite_lat) {
            if (TS == TrailerStabActive) TS = TrailerStabEnding;
            else rest();
        } else {
            const bool swing = St[1] * L.CourseAcc.SteerVelLast < 0 && fabs(St[2]) > 100 * num::Deg2Rad && fabs(St[0]) > 25 * num::Deg2Rad &&
                               fabs(A.ay_l) > fabs(L.CourseAcc.ayLastTrailer) && fabs(A.ay_l) > 0.5 && fabs(A.jy) > 2 &&
                               St[0] * A.ay_l < 0;
            if (swing && TS != TrailerStabActive) {
                TS = TrailerStabActive;
                L.tTrailerEnd = tA + 2;
                QORDrv_ThrowEx(100, "Trailer stabilisation actived (t=%f, s=%f).", t, d->sAct);
            }
            if (TS == TrailerStabActive && tA > L.tTrailerEnd) TS = TrailerStabEnding;
        }
    } else if (enabled) {
        if (TS == TrailerStabActive) TS = TrailerStabEnding;
        else L.tTrailerEnd = tA + 7;
    } else if (TS == TrailerStabActive) {
        TS = TrailerStabEnding;
    } else if (calm && d->DriveDir != -1) {
        rest();
    } else {
        L.tTrailerEnd = tA + 7;
    }
}

// Within a pylon course the driver looks at the gates just ahead of him: from where a gate comes
// within twice his preview time until the car's rear has passed the last gate, driving forward.
// (The gates leave the car a few tenths of a metre to either side; looking as far ahead as on
// the road, the driver cut the lane changes of a double lane change by 0.2 m and touched the
// cones, whatever course lay through them.)
bool nearGates(tQORDrv *d)
{
    const tQORDrvRoad *road = d->Road;
    if (!road || road->nGates <= 0 || d->DriveDir != 1 || qorDrv_Learning(d)) return false;
    const int n = road->nGates;
    const double s = d->sAct, rear = fabs(d->Prm.Knowl.Vhcl.Drv2CarEndRear);
    const double ahead = std::max(5.0, 2 * d->Lat.tPreview * d->vact);
    int &i = d->Lat.iGate;
    i = std::clamp(i, 0, n);
    while (i > 0 && road->GateS[i - 1] >= s - rear) i--;
    while (i < n && road->GateS[i] < s - rear) i++;
    return i < n && road->GateS[i] <= s + ahead;
}

// Preview time from the curvature ahead and the situation (the target of the preview filter).
void previewTime(tQORDrv *d)
{
    tQORDrvLat &L = d->Lat;
    const tQORDrvActSit &A = d->AS;
    const double t = d->t, vx = fabs(A.vx_l);
    const bool mc = d->Prm.Knowl.Vhcl.Class == VhclMCycle;
    // at most every 0.01 s; a step of 0.01 s whose times do not subtract to it exactly still
    // takes its sample, else the samples come at random gaps. A repeated step starts from the
    // samples of the last accepted one and takes the sample that step would take.
    if (t - L.tLastPreSample < 0.01 - 1e-9) return;
    L.tLastPreSample = t;
    double k;
    if (mc) {
        k = 25 * L.vCurv;
        L.tPreCorrCurv = k > 0.5 ? 1.5 : 2 - k;
    } else {
        k = (vx * 2 / 100 + 1) * 50 * L.vCurv;
        L.tPreCorrCurv = k > 1 ? 1 : 2 - k;
    }
    int rc = QORDrv_RBufAppendMin(&d->PreCorrMin[0], &d->PreCorrMin[1], t, L.tPreCorrCurv);
    if (rc) qorDrv_SetErr(d, rc);
    double win = mc ? std::min(10.0, 2 * L.tPreviewDDC) : std::min(10.0, std::max(2 * L.tPreview, L.tPreviewDDC));
    // a controller started anew (a learning run's next test road) has no samples before its
    // start: the window begins there, not before the buffer's first sample
    double tw = std::max({0.0, t - win, L.tPreCorrStart});
    double mn = t - d->Prm.tStartActivity < 3.01 || vx < 1
                    ? L.tPreCorrCurv
                    : QORDrv_RBufGetMin(&d->PreCorrMin[0], &d->PreCorrMin[1], tw);
    // the windowed minimum, averaged over the last 0.5 s
    L.tPreCorrCurvAve = QORDrv_RBufGetAve(&d->PreCorrAve, t, mn, 0.5);
    double T;
    if (mc) {
        L.tPreCorr = L.tPreCorrCurvAve * (3.8e-4 * A.vx_l * A.vx_l + 1);
        T = std::min(10.0, L.tPreCorr * L.tPreview);
    } else {
        double sp = d->Prm.Adapt.ControllerDyn ? 1 : 1 - 0.005 * vx;
        L.tPreCorr = std::max(0.5, L.tPreCorrCurvAve * sp);
        T = std::min(3.0, L.tPreCorr * L.tPreview);
    }
    if (vx < 10) {
        double g = vx < 0.25 ? 10 : 2.5 / vx;
        if (L.OffCourse != OffCourseNone || g <= 1) {
            T = std::max(g, T);
        } else {
            if (d->StWhl[0] * d->StWhl[1] > 0) g *= std::max(0.2, 1 - fabs(d->StWhl[0] / L.StWhlAngleMax));
            T = std::max(std::max(1.0, g), T);
        }
    }
    if (nearGates(d)) T = std::min(T, 0.5 * L.tPreview);
    if (d->DriveDir == -1) {
        double q = 1;
        if (d->LatControlMode == LatFollowFcn) {
            const double s1 = A.sact1;
            const double k = std::max(fabs(QORDrv_FcnGetCurv(&d->Dr, std::min(s1, 0.0))),
                                      fabs(QORDrv_FcnGetCurv(&d->Dr, std::min(s1 - 2, 0.0))));
            q = std::max(0.0, 1 - 10 * k);
        }
        T += 3 * d->WheelBase / std::max(0.5, vx) * q;
    }
    // a swinging trailer: the extra preview time grows while active and is used up after
    if (L.TrailerStab == TrailerStabActive) {
        T = std::min(3.0, T + L.tPreTrailer);
        if (T < 3) L.tPreTrailer += 0.01;
    } else if (L.TrailerStab == TrailerStabEnding) {
        L.tPreTrailer -= 0.01;
        if (L.tPreTrailer <= 0) {
            L.tPreTrailer = 0;
            L.TrailerStab = TrailerStabOff;
            QORDrv_ThrowEx(100, "Trailer stabilisation finished -> deactived (t=%f, s=%f).", t, d->sAct);
        }
        T = std::min(3.0, T + L.tPreTrailer);
    }
    L.tPreviewDDC_Corr = T;
}

// Leaving the course and coming back: a longer preview while off course.
void offCourse(tQORDrv *d, double &T, bool &fast)
{
    tQORDrvLat &L = d->Lat;
    const tQORDrvActSit &A = d->AS;
    const auto &P = d->Prm;
    const double t = d->t, dt = d->dt;
    const bool passive = d->Dr.passive_lat;
    double E = std::max({L.MinDistBase, 0.04 * d->vact, 0.2 * A.aAbs}) - 0.1 + L.LatDevLimit;
    L.OffCourseDist = E;
    if (!passive && P.Lat.DevMax < 1000 && fabs(d->ReCon.SDCOffset_all) < 0.1 && d->LatControlMode == LatFollowCourse &&
        !d->Dr.Drvlite_lat) {
        if (d->vact > 5) {
            L.dAlphaCourse = qorDrv_TP(&L.fdAlpha, fabs(sin(d->Dr.yaw - L.AlphaCourse)), dt, 0.5, d->Accepted);
            // preview behind the vehicle, or heading more than 75 deg off the course
            if (d->DriveDir == 1 && (L.sPreview < d->sAct - 1 || L.dAlphaCourse > sin(1.3089969))) {
                if (L.OffCourse == OffCourseNone) {
                    L.OffCourse = OffCourseDetected;
                    QORDrv_ThrowEx(100, "Off course detected (t=%f s=%f LatDev=%fm, CurvDDC=%f 1/m), slow down for 5s and restart again. (I)",
                                   t, d->sAct, L.dy, L.CurvDDC);
                    QORDRV_FN("QORDrv_LatDyntPreDDC");
                    info100(d);
                }
                L.tOffCourse = t;
            }
        } else {
            QORDrv_TPInit(&L.fdAlpha, 0);
            L.dAlphaCourse = 0;
        }
        if (fabs(L.dy) > E && L.OffCourse < OffCourseDetected) {
            if (L.OffCourse == OffCourseNone) {
                L.OffCourse = OffCourseDetected;
                QORDrv_ThrowEx(100, "Off course detected (t=%f s=%f LatDev=%fm, CurvDDC=%f 1/m), slow down for 5s and restart again. (II)",
                               t, d->sAct, L.dy, L.CurvDDC);
                QORDRV_FN("QORDrv_LatDyntPreDDC");
                info100(d);
            }
            L.tOffCourse = t;
        }
    }
    bool finished = false;
    if (L.OffCourse > OffCourseNone) {
        if (L.OffCourse == OffCourseDetected && t - L.tOffCourse > 0.5) {
            L.OffCourse = OffCourseOut;
            L.tOffCourse = t;
        }
        if (L.OffCourse == OffCourseOut &&
            ((t - L.tOffCourse > 2 && fabs(L.dy) < E) || L.dy * L.CourseAcc.dy < 0)) {
            L.OffCourse = OffCourseBack;
            L.tOffCourse = t;
        }
        if (A.vx_l < 5 || passive) {
            L.OffCourse = OffCourseBack;
            L.tOffCourse = t;
        }
        if (L.OffCourse == OffCourseBack && fabs(L.dy) < E &&
            (t - L.tOffCourse > 5 || L.tPreviewDDC > L.CourseAcc.tPreviewDDC)) {
            QORDrv_ThrowEx(100, "Off course maneuver finished (t=%f s=%f LatDev=%fm, CurvDDC=%f 1/m).",
                           t, d->sAct, L.dy, L.CurvDDC);
            L.OffCourse = OffCourseNone;
            finished = true;
        }
    }
    // the preview time in use
    const double prev = L.CourseAcc.tPreviewDDC, tp = L.tPreview;
    fast = false;
    if (L.OffCourse == OffCourseOut) {
        T = 4 * tp < 2 ? std::min(2.0, prev + dt / 2) : std::min({3.0, prev + dt / 2, 4 * tp});
        fast = true;
    } else if (L.OffCourse == OffCourseBack && !finished) {
        T = std::min(3.0, std::max(tp, prev - dt / 2) * std::max(1.0, fabs(L.dy) / E));
        fast = true;
    } else {
        T = L.tPreviewDDC_Corr;
    }
    if (L.iLimitSideSlip != SideSlipNone && L.iLimitSideSlip != SideSlipWait) {
        T = 4 * tp < 2 ? std::min(2.0, prev + 2 * dt) : std::min({3.0, prev + 2 * dt, 4 * tp});
        fast = true;
    }
}

// The sideslip limit: the steering angle is held while the side slip exceeds its limit.
void sideslipLimit(const tQORDrvLatPar &p, tQORDrvLat &L, const tQORDrvLatIn &in)
{
    const double t = in.t, beta = in.SideSlip;
    const double bMax = std::max(1 * num::Deg2Rad, p.LimitSideSlip);
    const double ang = in.StWhlLast;
    L.SSLimit = (fabs(beta) - bMax) / bMax;
    // the slip reduction of the longitudinal control has the car in hand: no limit of its own
    if (in.SlipReduction) return;
    int &S = L.iLimitSideSlip;
    // a repeat decides again from its own side slip; the messages belong to accepted steps
    auto end = [&](int to, const char *tag) {
        if (in.Accepted) QORDrv_ThrowEx(100, "Sideslip limit maneuver finished (t=%.4f s=%.3f Sideslip=%.3f|%.3f deg). (%s) ",
                       t, in.s, beta * num::Rad2DegShort, bMax * num::Rad2DegShort, tag);
        S = to;
    };
    if (S == SideSlipNone && !in.Passive && L.OffCourse == OffCourseNone) {
        if (in.v > 2.5 * num::Kmh2Ms && in.DriveDir == 1) {
            if (L.SSLimit <= 0.05) {
                L.tSSDetect = std::max(L.tSSDetect, t + 0.01);
            } else if (t > L.tSSDetect) {
                L.SSSign = num::sgnPos(beta);
                S = fabs(ang) > 50 * num::Deg2Rad ? SideSlipHoldLarge : SideSlipHold;
                L.St_LimitSideSlip = std::min(L.StWhlAngleMax, 1.2 * std::max(10 * num::Deg2Rad, fabs(ang)));
                if (in.Accepted) QORDrv_ThrowEx(100, "Sideslip limit detected (t=%.4f s=%.3f Sideslip: act|limit=%.3f|%.3f deg, SteerAng: act|limit=%.3f|%.3f deg), steer angle will be kept constant.",
                               t, in.s, beta * num::Rad2DegShort, bMax * num::Rad2DegShort, ang * num::Rad2DegShort, L.St_LimitSideSlip * num::Rad2DegShort);
            }
        }
    } else if (S >= SideSlipHold) {
        if (num::sgnPos(beta) != L.SSSign) end(SideSlipEnded, "I");
        else if (L.StWhlAngleControl * ang < 0) end(SideSlipEnded, "V");
        else if (S == SideSlipHoldLarge && fabs(ang) < 0.75 * L.StWhlAngleMax && L.SSLimit < 0) end(SideSlipEnded, "II");
        else if (L.OffCourse != OffCourseNone) end(SideSlipNone, "III");
        else if (in.Passive) end(SideSlipNone, "IV");
    } else if (S == SideSlipEnded) {
        if (L.SSLimit < 0) {
            S = SideSlipWait;
            L.tSSWait = t + 1;
        }
    } else if (S == SideSlipWait && t > L.tSSWait) {
        S = SideSlipNone;
        L.tSSWait = t + 1;
    }
}

// The steering states of an accepted step become the start of the next; the histories take
// one sample per accepted step, at least a thousandth of the delay apart.
void commitSteering(tQORDrvLat &L, double tA)
{
    L.LawAcc = L.Law;
    if (tA - QORDrv_RBufGetLastArg(&L.HistAng) > L.Delay / 1000) {
        QORDrv_RBufAppend(&L.HistAng, tA, L.StWhlAngleUnboundDesired);
        QORDrv_RBufAppend(&L.HistInt, tA, L.LawAcc.Integr);
    }
}

// The steering-action state: a reaction time before a correction starts, a dwell after a
// steering reversal and a pause for hand-over-hand steering; its factor scales the steering rate.
void steeringAction(const tQORDrvLatPar &p, tQORDrvLat &L, const tQORDrvLatIn &in, double dt)
{
    const auto &T = p.Lat;
    const int c = in.Accepted;
    const double t = in.t;
    if (c) {
        // the law of the last accepted step, not yet committed, moves the steering before it on
        for (int i = 0; i < 2; i++) {
            L.StWhlPrev2[i] = L.StWhlPrev[i];
            L.StWhlPrev[i] = L.LawAcc.StWhl[i];
        }
    }
    qorDrv_StepStart<tQORDrvLatAction>(c, L, L.ActionAcc);
    // the steering of the last two accepted evaluations (measured ones in torque mode, against
    // the steering two accepted steps before)
    double ang, vel, angPrev, velPrev;
    if (T.SteerByTorque == 1) {
        ang = in.Steer[0];
        vel = in.Steer[1];
        angPrev = L.StWhlPrev2[0];
        velPrev = L.StWhlPrev2[1];
    } else {
        ang = c ? L.Law.StWhl[0] : L.LawAcc.StWhl[0];
        vel = c ? L.Law.StWhl[1] : L.LawAcc.StWhl[1];
        angPrev = L.StWhlPrev[0];
        velPrev = L.StWhlPrev[1];
    }
    const bool reversal = vel * velPrev < 0 && fabs(ang) > 20 * num::Deg2Rad;
    const bool crossing = (fabs(angPrev) - T.StAHandOverHand) * (fabs(ang) - T.StAHandOverHand) < 0;
    double &A = L.Activity;
    A = (fabs(L.Devay) * dt + L.SteerAcc.Activity) * (1 - dt / 2);
    double &f = L.DriverType;
    int &D = L.ActState;
    const bool enabled = (T.DevMax <= 0.001 && T.tReact > 0) || T.DevProReact > 0;
    if (!enabled) f = 1;
    else if (D == ActIdle) {
        f = 0.5;
        if (L.iLimitSideSlip == SideSlipNone && fabs(L.Devay) > 1 && A > 0.2) {
            D = ActReaction;
            L.tAct = t;
        }
    }
    if (D < ActHold && reversal && T.tDwell > 0 && A > 1) {
        D = ActHold;
        A = 0.25;
        L.tAct = t;
        L.tHold = T.tDwell;
    } else if (D < ActHold && crossing && T.tHandOverHand > 0) {
        D = ActHold;
        L.tAct = t;
        L.tHold = T.tHandOverHand;
    }
    const double hold = L.tHold;
    switch (D) {
    case ActReaction:
        if (t - L.tAct <= T.tReact || L.LatAbsDevPro <= T.DevProReact) f = 0.01;
        else {
            D = ActCorrecting;
            L.tAct = L.tCorr = t;
            f = 2;
        }
        break;
    case ActCorrecting:
        if (A > 0.2) L.tAct = t;
        else if (t - L.tAct > 2) D = ActIdle;
        if (reversal) {
            f = 1;
            A = 0.25;
        } else if (t - L.tCorr > 0.5 && f > 1.1 && ang * angPrev < 0) {
            f = 1;
        }
        break;
    case ActHold:
        f = 0.05;
        if (t - L.tAct > hold) D = ActReleased;
        break;
    case ActReleased:
        f = 1;
        if (t - L.tAct > hold + 0.25) {
            D = ActCorrecting;
            L.tAct = L.tCorr = t;
        }
        break;
    default: break;
    }
}

// The free chain an accepted step starts from is kept (its filters committed first, as their
// own evaluation would); a repeated step takes it back whole.
void freeChainStart(tQORDrvLat &L, int accepted)
{
    tQORDrvLatChain now{L.fAngle, L.fDelta, L.HistAng.ValOffset};
    if (accepted) {
        for (tQORDrvTP *f : {&now.fAngle, &now.fDelta}) {
            f->y1Prev = f->y1;
            f->y2Prev = f->y2;
        }
        L.ChainAcc = now;
    }
    L.fAngle = L.ChainAcc.fAngle;
    L.fDelta = L.ChainAcc.fDelta;
    L.HistAng.ValOffset = L.ChainAcc.HistAngOffset;
}

// A filter set within an evaluation: its trial state only, so that a repeated step starts from
// the committed state of the last accepted one, and the next accepted step commits it.
void setTrial(tQORDrvTP &f, double x) { f.y1 = f.y2 = x; }

// The angle law: the rate demand integrated, its change over the delay added to the desired
// angle of one delay earlier; then the rate limits and the angle limit.
void steeringLaw(const tQORDrvLatPar &p, tQORDrvLat &L, const tQORDrvLatIn &in, tQORDrvLatOut &out, double dt)
{
    const int c = in.Accepted;
    const double t = in.t;
    double *St = out.StWhl;

    L.Delay = std::max(dt, 0.01);
    const double dly = L.Delay;
    if (c) commitSteering(L, in.tLastAcc);
    if (c && p.Lat.SteerByTorque == 1 && L.TrqFlag > TrqRestartOff) {
        // the controller restarts at the measured steering
        const double a = in.Steer[0];
        L.LawAcc.StWhl[0] = L.LawAcc.Unbound = L.StWhlAngleUnboundDesired = a;
        L.LawAcc.StWhl[1] = L.LawAcc.StWhl[2] = L.LawAcc.VelUnbound = L.LawAcc.AccUnbound = 0;
        QORDrv_TPInit(&L.fAngle, a);
        // the law's delayed reads start from there too: no rate left over from before
        QORDrv_RBufOffset(&L.HistAng, a - QORDrv_RBufGet(&L.HistAng, t - dly, RBufLinear));
        L.LawAcc.Integr = QORDrv_RBufGet(&L.HistInt, t - dly, RBufLinear);
    }
    // the shifts of a hand-over or of a limit left below are this evaluation's own: a repeated
    // step starts from the chain of the accepted one (the hand-over itself comes back with the
    // steering's kept part)
    freeChainStart(L, c);
    double w = -L.constp * L.Devay * L.DriverType * dly;
    L.Law.Integr = L.LawAcc.Integr + w * dt;
    L.StWhlAngleControl = (L.Law.Integr - QORDrv_RBufGet(&L.HistInt, t - dly, RBufLinear)) / dly;
    L.StWhlAngleUnboundDesired = L.StWhlAngleControl + QORDrv_RBufGet(&L.HistAng, t - dly, RBufLinear);
    double U = QORDrv_TPOPVEval(&L.fAngle, L.StWhlAngleUnboundDesired, dt, 0.1, c);
    if (p.Lat.AccuracyCoef < 0.999) {
        // a less accurate driver lets the angle relax toward straight ahead, the faster the less
        // accurate, while the deviation is beyond what it tolerates and it is correcting
        const double a = fabs(L.dy) > L.LatDevLimit && L.Concentration != LatConcRelaxed ? L.AccuracyCoef_corr : 1000;
        L.AccuracyCoef_dyn = qorDrv_TP(&L.fAccDyn, a, dt, 0.5, c);
        // the same angle filter advanced once more, toward 0; its start value 1 - corr is below
        // the smallest relaxation (corr itself), where the lags would vanish or change sign
        const double T = std::max(L.AccuracyCoef_corr, L.AccuracyCoef_dyn);
        tQORDrvTP &f = L.fAngle;
        f.y1 -= f.y1 * dt / (0.1 * T + dt);
        f.y2 -= f.y2 * dt / (0.15 * T + dt);
        U = f.y1 + 2 * (f.y1 - f.y2);
    }
    L.Law.Unbound = U;
    L.Law.VelUnbound = (U - L.LawAcc.Unbound) / dt;
    L.Law.AccUnbound = (L.Law.VelUnbound - L.LawAcc.VelUnbound) / dt;

    // rate limits: the free motion continues from the limited one when a limit is left
    const double accMax = p.Lat.StWhlAngleAccMax;
    const double velMax = p.Lat.StWhlAngleVelMax + (p.Lat.SteerByTorque == 1 ? 200 * num::Deg2Rad : 0);
    double acc = L.Law.AccUnbound;
    int &Z = L.LimitState;
    bool leave = false;
    double vel, ang;
    // the free chain shifted onto the wheel: the law goes on from where the wheel is
    auto shiftChain = [&L](double off) {
        QORDrv_TPOffset(&L.fAngle, off);
        QORDrv_RBufOffset(&L.HistAng, off);
        L.StWhlAngleUnboundDesired += off;
        L.Law.Unbound += off;
    };
    const bool handOver = L.HandOver;
    if (handOver) {
        // Taken over from the host, or a limit left while the free motion runs at another rate
        // than the wheel: the wheel moves on with its rate and reaches the rate of the free
        // motion at the acceleration limit, within the velocity limit (it stopped within one
        // step, some five hundred rad/s^2 from a host's half rad/s; after the acceleration limit
        // it jumped to the free motion's rate, twice the velocity limit). The free chain is
        // shifted onto the wheel every step.
        const double need = (L.Law.VelUnbound - L.LawAcc.StWhl[1]) / dt;
        if (fabs(need) <= accMax) L.HandOver = 0;
        acc = std::clamp(need, -accMax, accMax);
        vel = std::clamp(L.LawAcc.StWhl[1] + acc * dt, -velMax, velMax);
        acc = (vel - L.LawAcc.StWhl[1]) / dt;
        ang = L.LawAcc.StWhl[0] + vel * dt;
        shiftChain(ang - U);
        L.Law.cDelta = 10;
        L.DeltaStWhlAngle = 0;
        QORDrv_TPInit(&L.fDelta, 0);
    } else {
        if (fabs(acc) > accMax || (Z == LimitAccel && fabs(acc) >= 0.99 * accMax)) {
            Z = LimitAccel;
            acc = std::clamp(acc, -accMax, accMax);
        } else if (Z == LimitAccel) {
            Z = LimitFree;
            leave = true;
        }
        vel = L.LawAcc.StWhl[1] + acc * dt;
        if (fabs(vel) > velMax || (Z == LimitVelocity && fabs(vel) >= (1 - 10 * dt) * velMax)) {
            Z = LimitVelocity;
            vel = std::clamp(vel, -velMax, velMax);
            acc = (vel - L.LawAcc.StWhl[1]) / dt;
        } else if (Z == LimitVelocity) {
            Z = LimitFree;
            leave = true;
        }
        if (Z == LimitVelocity || Z == LimitAccel) {
            ang = L.LawAcc.StWhl[0] + vel * dt;
            // at a rate limit the free motion is not damped: the damping starts again after it
            L.Law.cDelta = 10;
            L.DeltaStWhlAngle = 0;
            QORDrv_TPInit(&L.fDelta, 0);
        } else {
            ang = U;
            vel = (ang - L.LawAcc.StWhl[0]) / dt;
            acc = (vel - L.LawAcc.StWhl[1]) / dt;
            if (leave) {
                // shift the free chain onto the limited motion: no jump
                double off = L.LawAcc.StWhl[0] + (L.LawAcc.StWhl[1] + std::clamp(acc, -accMax, accMax) * dt) * dt - U;
                shiftChain(off);
                ang = U + off;
                vel = (ang - L.LawAcc.StWhl[0]) / dt;
                acc = (vel - L.LawAcc.StWhl[1]) / dt;
                // the free motion keeps its own rate: the wheel is handed over to it
                // (undamped, as at the limit it leaves)
                if (fabs(L.Law.VelUnbound - vel) > accMax * dt) L.HandOver = 1;
            }
            if (L.HandOver) {
                L.Law.cDelta = 10;
                L.DeltaStWhlAngle = 0;
                QORDrv_TPInit(&L.fDelta, 0);
            } else {
                // damping of the free motion: the filtered change of its velocity and acceleration
                // taken off the angle; its time constant grows with the acceleration near the
                // limit. The free motion's own changes, not the output's: the damping must not
                // feed itself.
                const double cT = std::max(1.0, 10 * fabs(acc) / accMax);
                L.Law.cDelta = L.LawAcc.cDelta + 0.01 * (cT - L.LawAcc.cDelta);
                double u = 0.1 * (L.Law.AccUnbound - L.LawAcc.AccUnbound) + (L.Law.VelUnbound - L.LawAcc.VelUnbound);
                if (fabs(u) < 1e-8) u = 0;
                L.DeltaStWhlAngle = qorDrv_TP(&L.fDelta, u, dt, L.Law.cDelta, c);
                ang -= dt * L.DeltaStWhlAngle;
            }
        }
    }

    // standstill steering, within half the velocity and the full acceleration limit
    const bool standStill = in.StandStill && (in.OffsetAsked || in.StandStill == 3) && in.v < 0.01 && L.constp < 0.01;
    if (standStill) {
        double rate = in.StandStill == 3 ? 20 * (in.SteerAngTrgt - in.SteerAngWhl) : -10 * (2 * L.dy + L.LawAcc.StWhl[0]);
        rate = std::clamp(rate, -0.5 * p.Lat.StWhlAngleVelMax, 0.5 * p.Lat.StWhlAngleVelMax);
        ang = L.LawAcc.StWhl[0] + rate * dt;
        acc = (rate - L.LawAcc.StWhl[1]) / dt;
        if (fabs(acc) > accMax) {
            acc = std::clamp(acc, -accMax, accMax);
            ang = L.LawAcc.StWhl[0] + (L.LawAcc.StWhl[1] + acc * dt) * dt;
        }
    }
    // velocity and acceleration of the angle as it stands (after the damping too). No clamp of
    // the acceleration here outside the acceleration limit state: an angle held off the free
    // motion without the shift of that state would leave the law's chain behind and make it
    // swing (a car at 20 m/s on a 50 m circle swung by 2 m)
    vel = (ang - L.LawAcc.StWhl[0]) / dt;
    acc = (vel - L.LawAcc.StWhl[1]) / dt;

    // the trailer combination (class 33) steers by the desired curvature and the trailer angle,
    // less the more it lies on the inside of the bend; no gain, no prognosis
    if (p.VhclClass == VhclTrailerComb) {
        L.tYawPro = L.tPreDyn = 0;
        const double y = std::min(2.5, L.Curv < 0 ? -L.dy : L.dy);
        L.dy33 = qorDrv_TP(&L.fdy33, y, dt, 20, c);
        ang = 50 * ((3 - L.dy33) * L.CurvDDC + in.TrailerAngle);
        vel = (ang - L.LawAcc.StWhl[0]) / dt;
        acc = (vel - L.LawAcc.StWhl[1]) / dt;
    }

    // angle limit
    if (fabs(ang) >= L.StWhlAngleMax) {
        Z = LimitAngle;
        ang = std::clamp(ang, -L.StWhlAngleMax, L.StWhlAngleMax);
        vel = acc = 0;
        L.HandOver = 0; // the wheel stands: the free motion is free again until it leaves
    } else if (Z == LimitAngle) {
        Z = LimitFree;
        // the wheel starts from rest at the limit: where the free motion comes back faster than
        // the acceleration limit lets it start, the wheel is handed over to it
        if (!handOver && !standStill && p.VhclClass != VhclTrailerComb && fabs(acc) > accMax) {
            acc = std::clamp(acc, -accMax, accMax);
            vel = L.LawAcc.StWhl[1] + acc * dt;
            const double a = L.LawAcc.StWhl[0] + vel * dt;
            shiftChain(a - ang);
            ang = a;
            L.HandOver = 1;
        }
    }
    St[0] = ang;
    St[1] = vel;
    St[2] = acc;
    out.Law = 1;
    // the torque steering makes its demand of these first (the driver object's)
    if (p.Lat.SteerByTorque != 1)
        for (int i = 0; i < 3; i++) L.Law.StWhl[i] = St[i];
}

// The car at its grip limit: for half a second it turns with less lateral acceleration (its
// speed times its yaw rate) than the driver steers for to hold the course (by half a m/s^2 and
// a tenth of it) while it runs more than 0.3 m outside the course. Reported once, and again only
// after it has come back within 0.15 m of the course; the driver goes on steering.
void gripLimit(tQORDrvLat &L, const tQORDrvLatIn &in)
{
    const double need = L.aypsi_ls, sg = need < 0 ? -1 : 1;
    const double missing = sg * (need - in.ayYaw), outside = -sg * L.dy;
    if (fabs(L.dy) < 0.15) L.GripLimitReported = 0;
    const bool limit = in.DriveDir == 1 && in.v > 5 && !in.Passive && fabs(need) > 1 &&
                       missing > std::max(0.5, 0.1 * fabs(need)) && outside > 0.3;
    if (!limit) {
        L.tGripLimit = -1;
        return;
    }
    if (L.tGripLimit < 0) L.tGripLimit = in.t;
    if (L.GripLimitReported || in.t - L.tGripLimit < 0.5) return;
    QORDrv_ThrowEx(200,
                   "The car cannot follow the course at its grip limit (t=%.3fs s=%.3fm): it turns "
                   "with %.2f m/s^2 of the %.2f m/s^2 the driver steers for to hold the course and "
                   "runs %.2f m outside it.",
                   in.t, in.s, fabs(in.ayYaw), fabs(need), outside);
    QORDrv_ThrowEx(10, "Function: QORDrv_LatDynEval");
    L.GripLimitReported = 1;
}

// The steering step's records from the driver object.
tQORDrvLatPar lawPar(const tQORDrv *d)
{
    return {d->Prm.Lat, d->Prm.Knowl.Vhcl.Class, d->Prm.Knowl.Lat.LimitSideSlip};
}

tQORDrvLatIn lawIn(const tQORDrv *d)
{
    const tQORDrvActSit &A = d->AS;
    const tQORDrvDr &r = d->Dr;
    tQORDrvLatIn in{};
    in.t = d->t;
    in.tLastAcc = d->tLastAcc;
    in.Accepted = d->Accepted;
    in.Mode = d->LatControlMode;
    in.DriveDir = d->DriveDir;
    in.v = d->vact;
    in.s = d->sAct;
    in.vx = A.vx_l;
    in.vy = A.vy_l;
    in.axYaw = A.axYaw_l;
    in.ayYaw = A.ayYaw_l;
    in.tPreDyn = A.tPreDynCorr;
    in.SideSlip = A.SideSlipAng;
    in.ayFcn = in.Mode == LatFollowAy ? d->Lite.RampFcnLat(d->Lite.RampDataLat, d->tLastAcc) : 0;
    in.Passive = r.passive_lat;
    in.SlipReduction = d->Long.ASRActive;
    for (int i = 0; i < 3; i++) in.Steer[i] = r.Steer[i];
    in.StWhlLast = d->StWhl[0];
    in.StandStill = r.StandStillSteering;
    in.SteerAngTrgt = r.SteerAngTrgt;
    in.SteerAngWhl = r.SteerAngWhl;
    in.OffsetAsked = d->yOffsetFlag && d->t - d->tyOffset <= 5;
    in.TrailerAngle = r.TrailerAngle;
    return in;
}

} // namespace

void QORDrv_LatDynDelete(tQORDrv *) {}

void QORDrv_LatDynLearntPre(tQORDrv *d)
{
    tQORDrvLat &L = d->Lat;
    auto &P = d->Prm;
    const int c = d->Accepted;
    const double dt = d->dt, t = d->t;
    // a repeated step starts from the learning as the last accepted one found it, and decides
    // again from there
    qorDrv_StepStart<tQORDrvLatPreLearn>(c, L, L.PreLearnAcc);
    if (!P.Adapt.ControllerDyn || P.Adapt.NoLaDy || d->LearnPhase != LPhaseCLS || L.OffCourse != OffCourseNone) return;
    L.CurvLearn = qorDrv_TP(&L.fCurvLearn, L.Curv, dt, 0.1, c);
    // outside or inside the bend by more than 2 % of the speed (at least 25 m/s) in metres
    const double k = L.Curv, dy = L.dy, lim = 0.02 * std::max(25.0, d->vact);
    const bool outside = (k > 0.001 && dy > lim) || (k < -0.001 && dy < -lim);
    const bool inside = (k > 0.001 && dy < -lim) || (k < -0.001 && dy > lim);
    // a learning step starts on the way into a bend that is not tight
    const bool into = fabs(k) > fabs(L.CurvLearn) && fabs(k) < 0.05;
    int &S = L.LearnState;
    if (S == PreLearnIdle && fabs(dy) <= 2 && into) {
        int dir = PreLearnIdle;
        if (outside && L.tPreview > 0.3) {
            dir = PreLearnDown;
            L.tPreviewTarget = 0.9 * L.tPreview;
        } else if (inside) {
            dir = PreLearnUp;
            L.tPreviewTarget = std::min(5.0, L.tPreview + 0.1);
        }
        if (dir != PreLearnIdle) {
            S = dir;
            L.LearnCount += dir;
            if (c && P.OperatingMode == QORDrv_OpVerbose) // said once, by the accepted step
                QORDrv_ThrowEx(1, dir == PreLearnUp ? "QORDrv_LatDynLearntPre: +++ t=%f, tPreviewNew=%f, tPreview=%f \n"
                                          : "QORDrv_LatDynLearntPre: --- t=%f, tPreviewNew=%f, tPreview=%f \n",
                               t, L.tPreviewTarget, L.tPreview);
        }
    }
    if (S == PreLearnUp || S == PreLearnDown) {
        // toward the target at 0.25 s per second, from the value of the last accepted step
        L.tPreview += S * 0.25 * dt;
        if (S == PreLearnUp ? L.tPreview >= L.tPreviewTarget : L.tPreview <= L.tPreviewTarget) S = PreLearnDone;
    } else if (S == PreLearnDone && !outside && !inside) {
        S = PreLearnIdle;
    }
    P.Knowl.Lat.tPreview = L.tPreview;
}

void QORDrv_LatDynEval(tQORDrv *d)
{
    // mode 0 follows the driver's course, mode 1 a lateral-acceleration function of time (its
    // ramp installed by the lite lateral task), mode 2 the host's course function; the last two
    // with or without a course beside it
    const int mode = d->LatControlMode;
    const bool course = hasCourse(d);
    if (mode == LatFollowCourse ? !course
                                : (mode == LatFollowAy ? !d->Lite.RampFcnLat : (mode != LatFollowFcn || !d->Lite.CourseFcn)))
        return;
    tQORDrvLat &L = d->Lat;
    const tQORDrvActSit &A = d->AS;
    const auto &P = d->Prm;
    const int c = d->Accepted;
    const double dt = d->dt;
    if (d->Lite.LatReinit == ReinitCourse && course) {
        // back on the course after a lite task: vehicle and preview point where they are now
        QORDrv_LatDynInitZuOrd(d, 0);
        QORDrv_LatDynInitZuOrdPre(d, 0);
        d->Lite.LatReinit = ReinitNone;
    } else if (d->Lite.LatReinit == ReinitFcn && mode == LatFollowFcn) {
        // a course function taken up: from the vehicle's course coordinate on
        d->AS.sact1 = d->sAct;
        QORDrv_LatDynInitZuOrd(d, 2);
        QORDrv_LatDynInitZuOrdPre(d, 2);
        d->Lite.LatReinit = ReinitNone;
    }

    // a repeated step starts from the states of the last accepted one; an accepted step adds
    // the course offset and the desired curvature the last one left to its course part first
    if (c) {
        L.OffsetAll = d->ReCon.SDCOffset_all;
        L.CurvDDCOut[1] = L.CurvDDCOut[0];
        L.CurvDDCOut[0] = L.CurvDDC;
    }
    qorDrv_StepStart<tQORDrvLatLimits>(c, L, L.LimitsAcc);
    qorDrv_StepStart<tQORDrvLatSideSlip>(c, L, L.SideSlipAcc);
    qorDrv_StepStart<tQORDrvLatCtrlKept>(c, L, L.CtrlAcc);
    qorDrv_StepStart<tQORDrvLatCourseKept>(c, L, L.CourseAcc);
    // the preview learning runs after this and sets the preview time read here: a repeated
    // step reads it as the last accepted step left it
    qorDrv_StepStart<tQORDrvLatPreLearn>(c, L, L.PreLearnAcc);
    qorDrv_StepStart<tQORDrvLatPreviewAdapt>(c, L, L.PreviewAdaptAcc);
    qorDrv_RBufStepStart(c, &d->PreCorrMin[0], &L.PreCorrMinAcc[0]);
    qorDrv_RBufStepStart(c, &d->PreCorrMin[1], &L.PreCorrMinAcc[1]);
    qorDrv_RBufStepStart(c, &d->PreCorrAve, &L.PreCorrAveAcc);
    if (!c) L.sPreview = L.AtPreview.s;

    // the new lap's profile once its task is done: the worker's result is taken over once
    if (c && d->RegenSDV && qorDrv_FlagGet(&d->TaskState) == 2) {
        QORDrv_SDVDriveNewLap_Fin(&d->Dr);
        d->RegenSDV = 0;
    }

    // 1: how curved the road around the vehicle is
    curvatureLevel(d);

    // 2: the vehicle on the course
    if (c) {
        L.AtVehicle.s = d->sAct;
        L.AtVehicle.xHint = L.AtVehicle.x;
        L.AtVehicle.yHint = L.AtVehicle.y;
    }
    if (course) {
        double xl, yl;
        QORDrv_LatDynZuord_SDC(d, &L.AtVehicle, 0, d->Dr.x, d->Dr.y, &d->sAct, &xl, &yl, &L.dy);
        d->AS.sact0 = d->sAct;
    }
    if (mode == LatFollowFcn) {
        tQORDrvCourseAssign &F = L.AtFunction;
        if (c) {
            F.s = d->AS.sact1;
            F.xHint = F.x;
            F.yHint = F.y;
        }
        double xl, yl;
        QORDrv_LatDynZuord_Fcn(d, &F, d->Dr.x, d->Dr.y, &d->AS.sact1, &xl, &yl, &L.dy);
    }
    L.AlphaCourse = mode == LatFollowCourse ? QORDrv_GetAng_SDC(&d->Dr, d->sAct, L.AtVehicle.index, 1)
                    : mode == LatFollowFcn  ? QORDrv_FcnGetAng(&d->Dr, d->AS.sact1)
                                            : 0;

    // 3: laps, decided from the accepted preview point: a repeat must not wrap a second time
    if (c && course && d->Road->LapFlag) lapDriving(d);

    // 4: curvature ahead (none along a lateral-acceleration function)
    double k1 = 0, k0 = 0, km = 0;
    if (mode != LatFollowAy) {
        double x0 = std::max(2 * L.tPreview, L.tPreviewDDC) * d->vact;
        double x1 = (mode == LatFollowFcn ? d->AS.sact1 : d->sAct) + d->DriveDir * std::max(5.0, x0);
        if (P.Knowl.Vhcl.Class == VhclTrailerComb) x1 -= 30;
        if (mode == LatFollowFcn) {
            k1 = QORDrv_FcnGetCurv(&d->Dr, x1);
            k0 = QORDrv_FcnGetCurv(&d->Dr, x1 - 5);
            km = QORDrv_FcnGetCurv(&d->Dr, x1 - 1);
        } else {
            k1 = QORDrv_SDCGetCurv(d->Road, &L.iCurv[0], x1, 1);
            k0 = QORDrv_SDCGetCurv(d->Road, &L.iCurv[1], x1 - 5, 1);
            km = QORDrv_SDCGetCurv(d->Road, &L.iCurv[2], x1 - 1, 1);
        }
    }
    double r = std::max(fabs(k1 - k0) / 5, fabs(k1 - km));
    // a moving course offset curves the driven path as well
    if (A.vx_l > 0.1) r += fabs(d->ReCon.SDCOffset_all - L.OffsetAll) / dt / A.vx_l;
    if (P.Knowl.Vhcl.Class == VhclTrailerComb && mode != LatFollowAy) {
        const double x1 = (mode == LatFollowFcn ? d->AS.sact1 : d->sAct) +
                          d->DriveDir * std::max(5.0, std::max(2 * L.tPreview, L.tPreviewDDC) * d->vact) - 30;
        const double kf = mode == LatFollowFcn ? QORDrv_FcnGetCurv(&d->Dr, x1 - 45)
                                    : QORDrv_SDCGetCurv(d->Road, &L.iCurvFar33, x1 - 45, 1);
        L.Curv33Change = (k1 - kf) / 5;
    }
    L.Curv = k1;
    L.vCurv = r * d->vact;

    // 5: a swinging trailer
    trailerStabilisation(d);
    L.SteerVelLast = d->Dr.Steer[1];
    L.ayLastTrailer = A.ay_l;

    // 6-9: preview time, off course, the preview time in use
    previewTime(d);
    double T;
    bool fast;
    offCourse(d, T, fast);
    double Tf = fast ? 0.001 : (T <= L.CourseAcc.tPreviewDDC ? 0.05 : 1.0);
    if (L.iLimitSideSlip == SideSlipWait) Tf = 1;
    L.tPreviewDDC = qorDrv_TP(&L.fTPre, T, dt, Tf, c);

    // 10: preview point, desired curvature, gain
    if (mode != LatFollowAy) QORDrv_LatDynDDCEval(d);

    // 11: the preview time learnt while driving (basic learning)
    QORDrv_LatDynLearntPre(d);

    // 12-21: the error, the steering action and the angle law, a step on their own records; the
    // rider's torque law and the car's torque steering follow on the driver object
    if (mode == LatFollowAy && P.Knowl.Vhcl.Class != VhclMCycle) {
        L.TargetOffset = 0;
        L.Concentration = LatConcFull;
        QORDrv_LatDynModifyConstp(d);
    }
    const tQORDrvLatPar par = lawPar(d);
    const tQORDrvLatIn in = lawIn(d);
    tQORDrvLatOut out{{d->StWhl[0], d->StWhl[1], d->StWhl[2]}, 0};
    qorDrv_LatSteerStep(par, L, in, out, d->dt);
    for (int i = 0; i < 3; i++) d->StWhl[i] = out.StWhl[i];
    if (P.Lat.Active && P.Knowl.Vhcl.Class == VhclMCycle) QORDrv_MC_Eval(d); // the rider steers by torque and leans
    if (out.Law && P.Lat.SteerByTorque == 1) {
        QORDrv_StWhlTorqueEval(d);
        if (P.Adapt.ControllerDyn && !P.Adapt.NoLaDy) d->Prm.Knowl.Lat.StWhlTorqueAmplify = L.TrqAmp;
        for (int i = 0; i < 3; i++) L.Law.StWhl[i] = d->StWhl[i];
    }
}

void qorDrv_LatSteerStep(const tQORDrvLatPar &p, tQORDrvLat &L, const tQORDrvLatIn &in, tQORDrvLatOut &out,
                         double dt)
{
    const int c = in.Accepted;
    out.Law = 0;
    // the error before its lead, the activity and the hand-over as the last accepted step left them
    qorDrv_StepStart<tQORDrvLatSteerKept>(c, L, L.SteerAcc);
    // 12: lateral-acceleration error: the prognosis against what the desired curvature needs,
    // or against the function's lateral acceleration at the last accepted time
    double e;
    if (in.Mode == LatFollowAy) {
        e = std::clamp(in.ayYaw - in.ayFcn, -20.0, 20.0);
    } else {
        double v = hypot(in.vx, in.vy);
        L.aypsi_ls = fabs(in.vx) < 1e-10 ? 0 : (L.CurvDDC * v * v * v + in.vy * in.axYaw) / in.vx;
        e = in.ayYaw - L.aypsi_ls;
        if (in.DriveDir == -1) e = -e;
    }
    double devay = L.DevayFilt = qorDrv_TP(&L.fDevay, e, dt, 0.01, c);
    if (in.Mode != LatFollowAy && c) gripLimit(L, in);

    // 14: lead term (the rate of the filtered error, before its lead)
    double rate = (devay - L.SteerAcc.DevayFilt) / dt;
    L.vDevay = qorDrv_TP2(&L.fvDevay, in.vx <= 1 ? 0 : rate, dt, 0.05, 0.025, c);
    L.Devay = devay + std::clamp(L.vDevay * in.tPreDyn, -5.0, 5.0);
    if (!p.Lat.Active || p.VhclClass == VhclMCycle) return;

    // 15: reaction, dwell, hand over hand
    steeringAction(p, L, in, dt);

    // 16, 17: sideslip
    sideslipLimit(p, L, in);

    // 18: steering-angle limit
    L.StWhlAngleMax_v = p.Lat.StWhlAngleMax * 15 / std::clamp(in.v, 15.0, 60.0);
    double lim = L.StWhlAngleMax_v;
    double Tl = 2.5;
    if (L.iLimitSideSlip == SideSlipHoldLarge) {
        lim = std::min(lim, L.St_LimitSideSlip);
        Tl = 0.1;
    }
    // held at the angle limit, the smoothed limit is not raised above that of the last accepted
    // step (not above the last evaluation's, which may have been rejected, and without the
    // torque steering's margin: either let the limit creep down with repeated steps, or up by
    // the margin)
    const double held = qorDrv_TPOutAcc(&L.fAngMax, c);
    double sm = qorDrv_TP(&L.fAngMax, lim, dt, Tl, c);
    if (L.LimitState == LimitAngle && sm > held) {
        setTrial(L.fAngMax, held);
        sm = held;
    }
    L.StWhlAngleMax = sm + (p.Lat.SteerByTorque == 1 ? 50 * num::Deg2Rad : 0);
    if (in.Passive) {
        // The host steers: the law restarts from the measured steering when it takes over. Its
        // own chain (the filtered angle and the delayed histories) stands still at the measured
        // angle: histories that kept the host's motion made the law replay its last delay over
        // and over, a saw-tooth whose steps held the output at its acceleration limit, so that
        // the wheel ran away after a hand-over from a steering sine. The output keeps the
        // measured angle; the free motion starts at rest there.
        const double a = in.Steer[0];
        for (int i = 0; i < 3; i++) out.StWhl[i] = L.Law.StWhl[i] = in.Steer[i];
        L.Law.Unbound = L.StWhlAngleUnboundDesired = a;
        L.Law.VelUnbound = L.Law.AccUnbound = 0;
        QORDrv_TPInit(&L.fAngle, a);
        L.HandOver = 1;
        if (c) {
            L.LawAcc = L.Law; // the measured steering, the free motion at rest there
            L.Delay = std::max(dt, 0.01);
            QORDrv_RBufInit(&L.HistAng, 201, in.tLastAcc, L.Delay, a);
            QORDrv_RBufInit(&L.HistInt, 202, in.tLastAcc, L.Delay, L.LawAcc.Integr);
            freeChainStart(L, c); // a repeated step that takes the steering over starts from here
        }
        return;
    }

    // 19-21
    steeringLaw(p, L, in, out, dt);
}
