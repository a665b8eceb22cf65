// Driver-model library: the worker thread "QORDriver" that runs the long tasks (course generation,
// speed-profile regeneration, learning fits) one at a time while the cycle goes on, and the course
// change onto another route. The worker record exists only with MultiThread on; without it every
// task runs inline. No lock guards the driver object: a task alone writes what it produces until
// its state word says done. The cycle's side allocates nothing; the tasks do.
#include "driver/qordrv/qordriver_Internal.h"

#include "sys/QORThread.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

struct tQORDrvWorker {
    tQORThread *Thread;        // the worker thread
    tQORSemaphore *TaskSem;    // count 0: signalled to wake the worker
    tQORSemaphore *DoneSem;    // count 1: taken by a hand-over, given back after each task
    tQORSemaphore *CourseSem;  // count 0: given at the end of a course generation (BlockSim)
    int (*Task)(tQORDrvDr *);  // task to run; none tells the worker to leave
};

namespace {

void report489(const char *text, const char *fn)
{
    QORDrv_ThrowEx(489, "%s", text);
    QORDRV_FN(fn);
}

const char *const WaitFailed = "Error while waiting for semaphore (QORSemaphore_Wait)";
const char *const SignalFailed = "Failed to unlock semaphore (QORSemaphore_Signal)";

bool multiThread(const tQORDrv *d) { return d->Prm.MultiThread && d->Worker; }

void freeWorker(tQORDrv *d)
{
    tQORDrvWorker *w = d->Worker;
    if (!w) return;
    for (tQORSemaphore *s : {w->TaskSem, w->DoneSem, w->CourseSem})
        if (s && QORSemaphore_Destroy(s) < 0)
            report489("Failed to destroy semaphore (QORSemaphore_Destroy)", "QORDrv_Thread_Delete");
    QORDrv_free(sizeof *w, w);
    d->Worker = nullptr;
}

// Frees a road handle with its contents; null is left alone.
void deleteRoad(tQORDrvRoad *&road)
{
    if (!road) return;
    QORDrv_RoadDelete(road);
    QORDrv_free(sizeof(tQORDrvRoad), road);
    road = nullptr;
}

// The body of the generation behind its frame: the result code, 0 when the spare handle holds
// road, course and speed profile.
int generate(tQORDrv *d)
{
    auto &C = d->CourseChg;
    deleteRoad(d->Road2);
    d->Road2 = qorDrv_RoadNew();
    if (!d->Road2) {
        QORDrv_ThrowEx(401, "Failed to allocate memory for road handle.");
        QORDRV_FN("QORDrv_ChangeCourse_Gen");
        return 401;
    }
    tQORDrvRoad *r = d->Road2;
    QORDrv_GetRoadIO(r, &C.Fns);
    r->DetectLC = d->Road->DetectLC;
    int rc = QORDrv_RoadGetFromQORROAD(r, &d->Prm.Course);
    if (rc) qorDrv_SetErr(d, rc);
    if (rc >= 300) return rc;
    r->State = CourseRoadStored;
    C.Sdc.sStart = QORDrv_sRoad2sSDC_Eval(r, 0, C.Request[0]);
    rc = QORDrv_SDCInit(r, &C.Sdc);
    if (rc) qorDrv_SetErr(d, rc);
    if (rc >= 300) return rc;
    qorDrv_ActivateCourse(r);
    C.Sdv.sAct = C.Sdc.sStart;
    C.Sdv.LapDriving = r->LapFlag;
    rc = QORDrv_SDVInit(r, &C.Sdv);
    if (rc) qorDrv_SetErr(d, rc);
    if (rc >= 300) return rc;
    QORDrv_SDVActivate(r);
    return r->State == CourseProfiled ? 0 : 300;
}

// Whole lanes in an offset: rounded half away from zero; none without a lane width.
int lanesIn(double offset, double width)
{
    if (!(width > 0)) return 0;
    return (int)std::lround(offset / width);
}

} // namespace

// ---- worker thread ----

int QORDrv_Thread_Init(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    if (!d->Prm.MultiThread) return 0;
    auto *w = static_cast<tQORDrvWorker *>(QORDrv_calloc(1, sizeof(tQORDrvWorker)));
    if (!w) {
        report489("Failed to allocate memory for multi threading", "QORDrv_Thread_Init");
        return -1;
    }
    d->Worker = w;
    w->TaskSem = QORSemaphore_Create(0);
    w->DoneSem = QORSemaphore_Create(1);
    w->CourseSem = QORSemaphore_Create(0);
    if (!w->TaskSem || !w->DoneSem || !w->CourseSem) {
        report489("Failed to initialize semaphore (QORSemaphore_Create)", "QORDrv_Thread_Init");
        freeWorker(d);
        return -1;
    }
    w->Task = nullptr;
    const char *fail = nullptr;
    w->Thread = QORThread_Create(QORDrv_ThreadFunc, drv);
    if (!w->Thread) fail = "Failed to create thread (QORThread_Create)";
    else if (!QORThread_SetName(w->Thread, "QORDriver"))
        fail = "Failed to rename thread (QORThread_SetName)";
    else if (QORThread_Start(w->Thread) < 0)
        fail = "Failed to start thread (QORThread_Start)";
    if (fail) {
        report489(fail, "QORDrv_Th_Create");
        if (w->Thread) QORThread_Destroy(w->Thread);
        freeWorker(d);
        return -1;
    }
    return 0;
}

void *QORDrv_ThreadFunc(void *arg)
{
    auto *drv = static_cast<tQORDrvDr *>(arg);
    tQORDrv *d = qorDrv(drv);
    tQORDrvWorker *w = d->Worker;
    for (;;) {
        if (QORSemaphore_Wait(w->TaskSem) != 0) {
            report489(WaitFailed, "QORDrv_ThreadFunc");
            qorDrv_SetErr(d, 489);
            break;
        }
        int (*task)(tQORDrvDr *) = w->Task;
        if (!task) break;
        task(drv);
        w->Task = nullptr;
        if (QORSemaphore_Signal(w->DoneSem) != 0) {
            report489(SignalFailed, "QORDrv_ThreadFunc");
            qorDrv_SetErr(d, 489);
            break;
        }
    }
    if (QORSemaphore_Signal(w->DoneSem) != 0) {
        report489(SignalFailed, "QORDrv_ThreadFunc");
        qorDrv_SetErr(d, 489);
    }
    return nullptr;
}

int QORDrv_Thread_TaskStart(tQORDrvDr *drv, int (*task)(tQORDrvDr *), int *flag)
{
    tQORDrv *d = qorDrv(drv);
    if (!multiThread(d)) {
        *flag = WorkHandedOut;
        return task(drv);
    }
    tQORDrvWorker *w = d->Worker;
    // a task still running ends first: tasks run one at a time, in the order handed over
    if (QORSemaphore_Wait(w->DoneSem) != 0) {
        report489(WaitFailed, "QORDrv_Thread_TaskStart");
        qorDrv_SetErr(d, 489);
    }
    qorDrv_FlagSet(flag, WorkHandedOut);
    w->Task = task;
    if (QORSemaphore_Signal(w->TaskSem) != 0) {
        report489(SignalFailed, "QORDrv_Thread_TaskStart");
        qorDrv_SetErr(d, 489);
        qorDrv_FlagSet(flag, WorkIdle);
        return -1;
    }
    return 0;
}

void qorDrv_Thread_WaitIdle(tQORDrv *d)
{
    if (!multiThread(d)) return;
    tQORDrvWorker *w = d->Worker;
    // the done semaphore is free only between tasks: taken and given straight back
    if (QORSemaphore_Wait(w->DoneSem) != 0) {
        report489(WaitFailed, "QORDrv_Thread_TaskStart");
        qorDrv_SetErr(d, 489);
        return;
    }
    if (QORSemaphore_Signal(w->DoneSem) != 0) {
        report489(SignalFailed, "QORDrv_Thread_TaskStart");
        qorDrv_SetErr(d, 489);
    }
}

void QORDrv_Thread_Delete(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvWorker *w = d->Worker;
    if (!w) return;
    const char *fn = "QORDrv_Thread_Delete";
    if (QORSemaphore_Wait(w->DoneSem) != 0) report489(WaitFailed, fn);
    w->Task = nullptr;
    if (QORSemaphore_Signal(w->TaskSem) != 0) report489(SignalFailed, fn);
    if (QORSemaphore_Wait(w->DoneSem) != 0) report489(WaitFailed, fn);
    if (QORThread_Join(w->Thread) != 0) report489("Failed to join thread (QORThread_Join)", fn);
    if (QORThread_Destroy(w->Thread) < 0)
        report489("Failed to destroy thread (QORThread_Destroy)", fn);
    freeWorker(d);
}

int QORDrv_Thread_CourseGenSignal(tQORDrvWorker *w)
{
    return w && QORSemaphore_Signal(w->CourseSem) == 0 ? 0 : -1;
}

int QORDrv_Thread_CourseGenWait(tQORDrvWorker *w)
{
    return w && QORSemaphore_Wait(w->CourseSem) == 0 ? 0 : -1;
}

// ---- course change ----

int QORDrv_GenerateCourse(tQORDrvDr *drv, const tQORDrvConfig *roadFns, const double request[2],
                          double tSync)
{
    if (!drv || !request) {
        QORDrv_ThrowEx(400, "No drv struct available.");
        QORDRV_FN("QORDrv_GenerateCourse");
        return 400;
    }
    tQORDrv *d = qorDrv(drv);
    auto &C = d->CourseChg;
    if (qorDrv_FlagGet(&C.GenState) != WorkIdle) {
        QORDrv_ThrowEx(200, "Course generation already running.");
        return 1;
    }
    C.Request[0] = request[0];
    C.Request[1] = request[1];
    C.ViolationReported = 0;
    C.tSync = tSync;
    C.vx_l = d->AS.vx_l;
    C.vy_l = d->AS.vy_l;
    C.tStart = d->t;
    tQORDrvConfig fns{};
    const tQORDrvConfig *src = roadFns;
    if (!src) {
        const tQORDrvRoad *r = d->Road;
        fns.RouteEvalST = r->RouteEvalST;
        fns.RouteGetXYZ = r->RouteGetXYZ;
        fns.RouteEnv = r->RouteEnv;
        fns.RouteLength = r->RouteLength;
        fns.RouteClosed = r->RouteClosed;
        fns.RoadLeftHandTraffic = r->RoadLeftHandTraffic;
        src = &fns;
    }
    // the road functions are checked on a scratch handle: only the task writes the spare one
    tQORDrvRoad probe{};
    if (QORDrv_GetRoadIO(&probe, src)) return -1;
    C.Fns = tQORDrvConfig{};
    C.Fns.RouteEvalST = src->RouteEvalST;
    C.Fns.RouteGetXYZ = src->RouteGetXYZ;
    C.Fns.RouteEnv = src->RouteEnv;
    C.Fns.RouteLength = src->RouteLength;
    C.Fns.RouteClosed = src->RouteClosed;
    C.Fns.RoadLeftHandTraffic = src->RoadLeftHandTraffic;
    // what the planning reads of the driver is taken now, in the cycle, so that the task reads
    // nothing the cycle goes on writing
    QORDrv_SetSDCIF(drv, &C.Sdc);
    C.Sdc.AtStart = 0;
    C.Sdc.xStart = drv->x;
    C.Sdc.yStart = drv->y;
    C.Sdc.tStart = 0;
    QORDrv_SetSDVIF(drv, &C.Sdv);
    C.Sdv.vAct = d->vact;
    C.Sdv.Regen = 0;
    qorDrv_FlagSet(&C.GenDone, 0);
    QORDrv_Thread_TaskStart(drv, QORDrv_ChangeCourse_Gen, &C.GenState);
    return 0;
}

int QORDrv_ChangeCourse_Gen(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    auto &C = d->CourseChg;
    double t0 = C.tStart;
    QORDrv_ThrowEx(10, "QORDriver: Start to generate new course (t=%.3fs)", t0);
    int rc = generate(d);
    if (rc == 0) {
        qorDrv_FlagSet(&C.GenState, WorkDone);
        QORDrv_ThrowEx(10, "QORDriver: Finished to generate new course (t=%.3fs)", t0);
    }
    // the course semaphore is given before the end is published: a cycle that sees the end
    // finds the signal there
    if (multiThread(d) && d->Prm.BlockSim && QORDrv_Thread_CourseGenSignal(d->Worker) != 0)
        qorDrv_SetErr(d, 489);
    qorDrv_FlagSet(&C.GenDone, 1);
    return rc;
}

int QORDrv_ChangeCourse_Del(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    deleteRoad(d->Road2);
    qorDrv_FlagSet(&d->CourseChg.DelState, WorkDone);
    return 0;
}

int QORDrv_ChangeCourse(tQORDrvDr *drv, const double pos[2], int keepOffset)
{
    if (!drv || !pos) {
        QORDrv_ThrowEx(400, "No drv struct available.");
        QORDRV_FN("QORDrv_ChangeCourse");
        return 400;
    }
    tQORDrv *d = qorDrv(drv);
    auto &C = d->CourseChg;
    if (qorDrv_FlagGet(&C.GenState) == WorkIdle) {
        QORDrv_ThrowEx(200, "Currently no course generation running.");
        QORDRV_FN("QORDrv_ChangeCourse");
        return -1;
    }
    const double dt = d->t - C.tStart;
    const bool reached = C.tSync >= 0 && (std::fabs(C.tSync - dt) < 1e-9 || dt > C.tSync);
    // the task's end, not its success, is what the cycle waits for: a failed generation is
    // reported at the switch instead of being waited for without end
    bool done = qorDrv_FlagGet(&C.GenDone) == 1;
    if (!reached) {
        if (C.tSync >= 0 || !done) return 0;
    } else if (!done) {
        // With block simulation in a run not paced to wall-clock time the cycle just waits for
        // the task: the run goes on as it would with the course in time, nothing to report.
        const bool quietWait = multiThread(d) && d->Prm.BlockSim && !d->Prm.WallClock;
        if (quietWait) C.ViolationReported = 1;
        if (!C.ViolationReported) {
            QORDrv_ThrowEx(200, "New course not available after sync. time of %.3fs", C.tSync);
            QORDrv_ThrowEx(10, "tStart=%.3fs, t=%.3fs", C.tStart, d->t);
            QORDRV_FN("QORDrv_ChangeCourse");
            qorDrv_SetErr(d, 200);
        }
        if (multiThread(d) && !d->Prm.BlockSim) {
            if (!C.ViolationReported)
                QORDrv_ThrowEx(200, "Synchronization time violation, reproducibility cannot be "
                                    "ensured.");
            C.ViolationReported = 1;
            return 0;
        }
        C.ViolationReported = 1;
    }
    // with block simulation the cycle takes the generation's signal (waiting for it if need be)
    if (multiThread(d) && d->Prm.BlockSim && QORDrv_Thread_CourseGenWait(d->Worker) != 0)
        qorDrv_SetErr(d, 489);
    QORDrv_ThrowEx(10, "QORDriver: Change course after %.3fs (t=%.3fs)", dt, d->t);
    if (qorDrv_FlagGet(&C.GenState) != WorkDone || !d->Road2 || d->Road2->State != CourseProfiled) {
        QORDrv_ThrowEx(300, "New course not available after thread finished.");
        QORDRV_FN("QORDrv_ChangeCourse");
        qorDrv_SetErr(d, 300);
        qorDrv_FlagSet(&C.GenState, WorkIdle);
        return -2;
    }

    tQORDrvRoad *old = d->Road;
    d->Road = d->Road2;
    d->Road2 = old;
    qorDrv_FlagSet(&C.GenState, WorkIdle);
    d->sAct = QORDrv_sRoad2sSDC_Eval(d->Road, 0, pos[0]);
    d->Dr.sSDC = d->sAct;
    d->iSDVInfoV = d->iSDVInfoA = d->iSDCInfo = d->iSDCInfoZ = 0;

    // the lateral offset on the new route
    auto &R = d->ReCon;
    double target;
    if (keepOffset == 0) {
        R.nLane += lanesIn(pos[1] - d->yOffsetFilt, R.LaneWidth);
        target = 0;
    } else {
        d->Dr.Drvlite_lat = 1;
        target = pos[1];
        QORDrv_ReCon_IniSDCOffset(drv, 0);
        R.nLane = 0;
        QORDrv_TPInit(&d->yOffsetTP, 0);
    }
    // assigned twice: the second time on the present line of the vehicle
    tQORDrvLat &L = d->Lat;
    d->yOffsetFilt = target;
    QORDrv_LatDynInitZuOrd(d, 0);
    QORDrv_LatDynInitZuOrdPre(d, 0);
    d->yOffsetFilt = target + L.LatDevPro;
    QORDrv_LatDynInitZuOrd(d, 0);
    QORDrv_LatDynInitZuOrdPre(d, 0);
    QORDrv_TPInit(&d->yOffsetTP, d->yOffsetFilt);
    QORDrv_LongDynInitZuord(drv);

    QORDrv_Thread_TaskStart(drv, QORDrv_ChangeCourse_Del, &C.DelState);
    return 1;
}
