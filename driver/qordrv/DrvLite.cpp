// Lite driving tasks: a maneuver step replaces the course (lateral) or the speed profile
// (longitudinal) by a cosine ramp of the target acceleration or by the host's function, and
// hands a zeroed task back when it ends. Also the four course functions through which the
// lateral dynamics read a host's course. Task starts run at a step's start; the course
// functions run in the cycle and allocate nothing.
#include "driver/qordrv/qordriver_Internal.h"

#include <algorithm>
#include <cmath>

namespace {

// The ending of both task calls: an error reported during the call raises a status still
// below 300 to 400; a status of 300 or more sets the error flag and is returned.
int taskResult(tQORDrv *d, bool reported)
{
    if (reported && d->ErrInd < 300) d->ErrInd = 400;
    if (d->ErrInd >= 300) {
        d->Stop = 1;
        return d->ErrInd;
    }
    return 0;
}

// The record's coordinates: laps added while lap driving, the offset taken off (without laps).
void courseCoords(const tQORDrv *d, double s, double offset, double &sLaps, double &sPre)
{
    sLaps = s + (d->Prm.Course.LapDriving ? d->Lat.LapOffset : 0);
    sPre = s - offset;
}

// Asks the host's course function at s; a failing function is a warning for the cycle and
// the record keeps what it holds.
const tQORDrvCourseFcnRec &askCourse(tQORDrv *d, double s)
{
    tQORDrvCourseFcnRec &r = d->Lite.CourseRec;
    courseCoords(d, s, d->Lite.CourseOffset, r.s, r.s_pre);
    const int rv = d->Lite.CourseFcn ? d->Lite.CourseFcn(d->Lite.CourseObj, &r) : 0;
    if (rv < 0) {
        QORDrv_ThrowEx(200, "External Function GetCourse returns Error (rv=%d, s=%.3fm, s_pre=%.3fm)",
                       rv, r.s, r.s_pre);
        if (d->ErrInd < 300) d->ErrInd = 200;
    }
    return r;
}

double dirLength(const tQORDrvCourseFcnRec &r)
{
    return std::max(std::hypot(r.dx, r.dy), 1e-10);
}

// The longitudinal control asks its velocity slot; with a lite task installed the slot asks
// the host's function in the task's record and hands back its speed and acceleration.
int askVelocity(void *data, tQORDrvVelFuncRec *f, int, double s)
{
    tQORDrv *d = static_cast<tQORDrv *>(data);
    tQORDrvVelFcnRec &r = d->Lite.VelRec;
    courseCoords(d, s, d->Lite.VelOffset, r.s, r.s_pre);
    r.tPre = f->tpre;
    const int rv = d->Lite.VelFcn ? d->Lite.VelFcn(d->Lite.VelObj, &r) : -1;
    f->v = r.v;
    f->ax = r.a;
    return rv;
}

} // namespace

double QORDrv_CalcAccLite(const double *ramp, double x)
{
    const double x0 = ramp[0], y0 = ramp[1], x1 = ramp[2], y1 = ramp[3];
    if (x < x0) return y0;
    if (x >= x1) return y1;
    return y0 + (y1 - y0) * 0.5 * (1 - std::cos(M_PI * (x - x0) / (x1 - x0)));
}

int QORDrv_IniTaskLad(tQORDrvDr *drv, const tQORDrvTask *task)
{
    if (!drv || !task) {
        QORDrv_ThrowEx(400, "No drv struct or task available.");
        QORDRV_FN("QORDrv_IniTaskLad");
        return 400;
    }
    tQORDrv *d = qorDrv(drv);
    auto &L = d->Lite;
    const int prev = d->LatControlMode;
    d->LatControlMode = task->Mode;
    bool reported = false;
    switch (task->Mode) {
    case LatFollowAy:
        L.RampLat[0] = task->StartTime;
        L.RampLat[1] = task->StartValue;
        L.RampLat[2] = std::max(task->StartTime + 0.1, task->EndTime);
        L.RampLat[3] = task->EndValue;
        L.RampFcnLat = QORDrv_CalcAccLite;
        L.RampDataLat = L.RampLat;
        break;
    case LatFollowFcn:
        L.CourseOffset = task->Offset;
        L.CourseFcn = task->CourseFcn;
        L.CourseObj = task->CourseObj;
        if (!task->CourseFcn || !task->CourseObj) {
            QORDrv_ThrowEx(400, !task->CourseFcn ? "Course User Function not specified."
                                                 : "Course Data for User Function not specified.");
            QORDRV_FN("QORDrv_IniTaskLad");
            reported = true;
        } else {
            L.LatReinit = ReinitFcn; // the lateral dynamics take up the new course at once
        }
        break;
    case LatFollowCourse:
        if (!d->Road || d->Road->State < CourseGenerated) {
            QORDrv_ThrowEx(400, "No SDC defined. Function: QORDrv_IniTaskLad");
            reported = true;
        } else if (prev != LatFollowCourse) {
            // back to the course from where the vehicle is, at the driver's present offset
            L.LatReinit = ReinitCourse;
            QORDrv_TPInit(&d->yOffsetTP, drv->yOffset);
            d->yOffsetFilt = drv->yOffset;
        }
        break;
    default:
        QORDrv_ThrowEx(400, "undefined ControlMode (=%d, allowed: 1,2)).", task->Mode);
        QORDRV_FN("QORDrv_IniTaskLad");
        reported = true;
        break;
    }
    return taskResult(d, reported);
}

int QORDrv_IniTaskLod(tQORDrvDr *drv, const tQORDrvTask *task)
{
    if (!drv || !task) {
        QORDrv_ThrowEx(400, "No drv struct or task available.");
        QORDRV_FN("QORDrv_IniTaskLod");
        return 400;
    }
    tQORDrv *d = qorDrv(drv);
    auto &L = d->Lite;
    const int prev = L.LongMode;
    L.LongMode = L.LongModeCfg = task->Mode;
    // the longitudinal control follows the task: its control mode (the ramp, mode 1, is the
    // commanded acceleration of the control's slot), and in the function modes its velocity
    // slot asks the host's function
    d->Long.ControlMode = task->Mode;
    bool reported = false;
    switch (task->Mode) {
    case LongCtrlAccel:
        L.RampLong[0] = task->StartTime;
        L.RampLong[1] = task->StartValue;
        L.RampLong[2] = std::max(task->StartTime + 0.5, task->EndTime);
        L.RampLong[3] = task->EndValue;
        L.RampFcnLong = QORDrv_CalcAccLite;
        L.RampDataLong = L.RampLong;
        break;
    case LongCtrlFuncCourse:
    case LongCtrlFuncTime:
        if (task->Mode == LongCtrlFuncCourse) L.VelOffset = task->Offset;
        L.VelFcn = task->VelFcn;
        L.VelObj = task->VelObj;
        if (!task->VelFcn || !task->VelObj) {
            QORDrv_ThrowEx(400, !task->VelFcn ? "Velocity User Function not specified."
                                              : "Velocity Data for User Function not specified.");
            QORDRV_FN("QORDrv_IniTaskLod");
            reported = true;
        } else {
            d->Long.VelFunc.fn = askVelocity;
            d->Long.VelFunc.data = d;
            // the speed assignment takes up the function at once
            QORDrv_LongDynInitZuord(drv);
        }
        break;
    case LongCtrlProfile:
        if (!d->Road || d->Road->State < CourseProfiled) {
            QORDrv_ThrowEx(400, "No SDV defined. Function: QORDrv_IniTaskLod");
            reported = true;
        } else if (prev != LongCtrlProfile) {
            // the speed assignment starts again from where the vehicle is
            QORDrv_LongDynInitZuord(drv);
        }
        break;
    default:
        QORDrv_ThrowEx(400, "undefined ControlMode (=%d, allowed: 1,2,3).", task->Mode);
        QORDRV_FN("QORDrv_IniTaskLod");
        reported = true;
        break;
    }
    return taskResult(d, reported);
}

void QORDrv_FcnGetS(tQORDrvDr *drv, double px, double py, double s, double xc, double yc,
                    double *sOut, double *ds, double *dev)
{
    const tQORDrvCourseFcnRec &r = askCourse(qorDrv(drv), s);
    const double l = dirLength(r), tx = r.dx / l, ty = r.dy / l;
    const double dx = px - xc, dy = py - yc;
    *ds = dx * tx + dy * ty;
    *dev = dy * tx - dx * ty;
    *sOut = s + *ds;
}

void QORDrv_FcnGetPos(tQORDrvDr *drv, double s, double *x, double *y, double *nx, double *ny)
{
    const tQORDrvCourseFcnRec &r = askCourse(qorDrv(drv), s);
    const double l = dirLength(r);
    *x = r.x;
    *y = r.y;
    *nx = -r.dy / l;
    *ny = r.dx / l;
}

double QORDrv_FcnGetAng(tQORDrvDr *drv, double s)
{
    const tQORDrvCourseFcnRec &r = askCourse(qorDrv(drv), s);
    return std::atan2(r.dy, r.dx);
}

double QORDrv_FcnGetCurv(tQORDrvDr *drv, double s)
{
    return askCourse(qorDrv(drv), s).curv;
}
