// Driver-model library: the driver object and its life cycle. Creation, configuration with the
// host's callbacks, parameter read, initialisation, the per-cycle frame of the evaluation (step
// size, accepted steps, the two halves, stop and fade-out) and the finish. The set-up runs on the
// host's thread; QORDrv_Eval runs in the cycle and allocates nothing. The count of live driver
// objects is process-wide and unlocked: objects are created and finished on one thread.
#include "driver/qordrv/qordriver_Internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

int LiveDrivers = 0; // driver objects created and not yet finished

int dummyParamRead(tQORDrvParam *) { return 1; }
int dummyWrite(tQORDrvDr *, tQORDrvParam *) { return 1; }

int noDriver(const char *fn)
{
    QORDrv_ThrowEx(400, "No drv struct available.");
    QORDRV_FN(fn);
    return 400;
}

// Keeps the current actuators as the start values of a fade-out; gas and brake go to the
// outside pedal scale first.
void keepActuators(tQORDrv *d, double t)
{
    const auto &K = d->Prm.Knowl.Long;
    d->GasOut = d->Gas;
    d->BrakeOut = d->Brake;
    Calc_PedalOffset_out(&d->GasOut, K.ThrottlePfP, 0);
    Calc_PedalOffset_out(&d->BrakeOut, K.BrakePfP, 0);
    d->LastStWhl = d->StWhl[0];
    d->LastStWhlTrq = d->StWhlTrq;
    d->LastRoll = d->RollRider[0];
    d->LastGas = d->GasOut;
    d->LastBrake = d->BrakeOut;
    d->LastBrakeLever = d->BrakeLever;
    d->tStop = t;
}

// A stopped driver lets go of wheel and pedals within 2 s along a half cosine.
void fadeOut(tQORDrv *d, double t)
{
    if (t < d->tStop + 2) {
        double f = 1 + cos(M_PI / 2 * (t - d->tStop));
        d->StWhl[0] = d->LastStWhl * f / 2;
        d->StWhl[1] = d->StWhl[2] = 0;
        d->StWhlTrq = d->LastStWhlTrq;
        d->RollRider[0] = d->LastRoll;
        d->GasOut = d->LastGas * f / 2;
        d->BrakeOut = d->LastBrake * f / 2;
        d->BrakeLever = d->LastBrakeLever * f / 2;
    } else {
        d->StWhl[0] = d->StWhl[1] = d->StWhl[2] = 0;
        d->GasOut = d->BrakeOut = 0;
    }
}

// The lateral half of an evaluation: inputs, accepted step, step size.
void lateralHalf(tQORDrv *d, double t)
{
    OutInput2DriverLat(d);
    Input2Driver(d);
    if (!d->InputFiltersInit && t > 0) {
        QORDrv_TPInit(&d->yOffsetTP, d->Dr.yOffset);
        QORDrv_TPInit(&d->SpeedOffsetTP, d->Dr.SpeedOffset);
        d->InputFiltersInit = 1;
    }
    int mode = d->Prm.AccTStep;
    int accepted = mode == QORDrv_AccStepByHost ? d->Dr.accepted != 0 : (mode == QORDrv_AccStepAll ? 1 : t - d->tLastAcc > 0.01);
    double dt;
    if (accepted) {
        // the host's commands, taken once a step: a repeat keeps them (a shift edge counts once)
        Input2Driver_AcceptedOnly(d);
        if (t <= d->tLastEval) {
            QORDrv_ThrowEx(300, "Problems with Accepted Time Step: actual time = accepted time = %f", t);
            QORDRV_FN("QORDrv_Eval");
            qorDrv_SetErr(d, 300);
            dt = t - d->tLastAcc;
        } else {
            d->tLastAcc = d->tLastEval;
            dt = t - d->tLastEval;
        }
    } else {
        dt = t - d->tLastAcc;
        qorDrv_StopDistOnCourse(d, 0);
    }
    d->tLastEval = t;
    if (dt <= 0) {
        QORDrv_ThrowEx(200, "Problems with Accepted Time Step at time = %f: dt = %f ", t, dt);
        QORDRV_FN("QORDrv_Eval");
        qorDrv_SetErr(d, 200);
        dt = 1e-6;
    } else if (dt > 0.02) {
        // The cycle is completed with the clamped step; the 300 stops the driver afterwards.
        QORDrv_ThrowEx(300, "Time stepsize too big at time = %f: dt = %f (> 0.02s)", t, dt);
        QORDRV_FN("QORDrv_Eval");
        qorDrv_SetErr(d, 300);
        dt = 0.02;
    }
    d->dt = dt;
    d->rdt = 1 / dt;
    d->Accepted = accepted;
    qorDrv_LongDynStartKeep(&d->Dr);
    qorDrv_LongDynPreviewKeep(&d->Dr);
    qorDrv_TrafficStepStart(d);
    // the identification of the acceleration limits counts a step once and a repeat samples
    // from where the step began, as the accepted step does
    qorDrv_AeroStepStart(d, accepted, dt);
    // the rate-limited target moves once a step, from where it stood as the step began, and
    // starts from the car's speed where the host's drive mode differs from the last accepted
    // step's: a repeat takes back the earlier evaluation's restart and move, decides again on
    // its own drive mode, and moves it again
    qorDrv_StepStart(accepted, d->vTargetRL, d->vTargetRLKept);
    qorDrv_StepStart(accepted, d->DriveModeAcc, d->DriveModeKept);
    if (t < 0.01 || d->Dr.DriveMode != d->DriveModeAcc) d->vTargetRL = d->vact;
    d->DriveModeAcc = d->Dr.DriveMode;
    // the driver's picture of the motion, then the steering
    DriverActSit(d);
    if (!qorDrv_Learning(d)) QORDrv_LatDynEval(d);
    else QORDrv_LearnProcLat(d);
}

// The velocity function of a driving order, behind the external velocity function's slot: its
// own coordinate begins where the order began.
int orderVelocity(void *data, tQORDrvVelFuncRec *rec, int, double s)
{
    auto *d = static_cast<tQORDrv *>(data);
    const tQORDrvDrivOrder &o = d->Order.Rec;
    if (!o.VelFcn) return -1;
    tQORDrvVelFcnRec r{};
    r.s = s;
    r.s_pre = s - d->Order.s0;
    r.tPre = rec->tpre;
    int rv = o.VelFcn(o.VelObj, &r);
    rec->v = r.v;
    rec->ax = r.a;
    return rv;
}

// The reports of a prepared driving order; the course function needs the velocity function.
void reportOrder(tQORDrv *d, const char *fn)
{
    const tQORDrvDrivOrder &o = d->Order.Rec;
    if (o.lad_ID == OrderUserFunction) {
        QORDrv_ThrowEx(100, "User Function of course is prepared for using: Order.lad_ID = %d",
                       o.lad_ID);
        QORDrv_ThrowEx(10, "Function: %s\n", fn);
        if (d->Prm.Long.Active && o.lod_ID != OrderUserFunction) {
            QORDrv_ThrowEx(300, "For User Function of course the velocity also has to be defined "
                                "with User Function of velocity!\n");
            QORDrv_ThrowEx(10, "Function: %s, Order.lod_ID = %d -> choose 10!", fn, o.lod_ID);
        }
    }
    if (o.lod_ID == OrderUserFunction) {
        QORDrv_ThrowEx(100, "User Function of velocity is prepared for using: Order.lod_ID = %d",
                       o.lod_ID);
        QORDrv_ThrowEx(10, "Function: %s\n", fn);
    }
    d->Order.Active = 0;
}

// The host's AddDrivOrder switches the order on and off: the course function (lad_ID 10) and
// the velocity function (lod_ID 10) each replace what the driver followed, kept to be restored.
void drivingOrder(tQORDrv *d, double t)
{
    tQORDrvLong &L = d->Long;
    auto &O = d->Order;
    auto &Lite = d->Lite;
    if (d->Dr.AddDrivOrder == 1 && !O.Active) {
        O.Active = 1;
        if (O.Rec.lad_ID == OrderUserFunction) {
            O.LatModeKept = d->LatControlMode;
            O.CourseFcnKept = Lite.CourseFcn;
            O.CourseObjKept = Lite.CourseObj;
            O.CourseOffsetKept = Lite.CourseOffset;
            d->LatControlMode = O.Rec.LatControlMode;
            Lite.CourseFcn = O.Rec.CourseFcn;
            Lite.CourseObj = O.Rec.CourseObj;
            // the course function's own coordinate begins where the vehicle is
            Lite.CourseOffset = d->AS.sact1 = d->sAct;
            QORDrv_LatDynInitZuOrd(d, d->LatControlMode);
            QORDrv_LatDynInitZuOrdPre(d, d->LatControlMode);
            QORDrv_ThrowEx(100, "lat. driving order added (AddDrivOrder) with ControlMode=%d "
                                "(s=%.3fm, t=%.3fs).", d->LatControlMode, d->sAct, t);
        }
        if (O.Rec.lod_ID == OrderUserFunction) {
            L.Task_lod = LodNone;
            O.LongModeKept = L.ControlMode;
            O.VelFuncKept = L.VelFunc;
            L.ControlMode = O.Rec.LongControlMode;
            L.VelFunc.fn = orderVelocity;
            L.VelFunc.data = d;
            O.s0 = L.sact2 = d->sAct;
            QORDrv_LongDynInitZuord(&d->Dr);
            QORDrv_ThrowEx(100, "long. driving order added (AddDrivOrder) with ControlMode=%d "
                                "(s=%.3fm, t=%.3fs).", L.ControlMode, d->sAct, t);
        }
    } else if (d->Dr.AddDrivOrder == 0 && O.Active) {
        if (O.Rec.lad_ID == OrderUserFunction) {
            d->LatControlMode = O.LatModeKept;
            Lite.CourseFcn = O.CourseFcnKept;
            Lite.CourseObj = O.CourseObjKept;
            Lite.CourseOffset = O.CourseOffsetKept;
            // back on what it followed from where the vehicle is
            Lite.LatReinit = d->LatControlMode == LatFollowCourse ? ReinitCourse
                             : d->LatControlMode == LatFollowFcn  ? ReinitFcn
                                                                  : ReinitNone;
        }
        if (O.Rec.lod_ID == OrderUserFunction) {
            L.ControlMode = O.LongModeKept;
            L.VelFunc = O.VelFuncKept;
        }
        O.Active = 0;
    }
}

// The longitudinal half: pedals taken over, kept for a fade-out, the rate-limited target speed.
void longitudinalHalf(tQORDrv *d, double t)
{
    OutInput2DriverLong(d);
    tQORDrvLong &L = d->Long;
    drivingOrder(d, t);
    // the velocity function runs, during an order, along the order's course when it follows
    // one, else along the vehicle's course coordinate; along the host's otherwise
    if (L.ControlMode == LongCtrlFuncCourse)
        L.sact2 = d->Order.Active ? (d->LatControlMode == LatFollowFcn ? d->AS.sact1 : d->sAct) : d->Dr.sSDC;
    if (d->Prm.Long.Active && d->Dr.LongDynActive && !qorDrv_Learning(d)) {
        qorDrv_LongOrders(d);
        // a gear the host commands by its held manual request is the gearbox's state, but
        // not while the driver's own shift runs: its gear would be taken back every cycle
        if (d->ManualShift && d->ManualShiftReqDrv && d->ManualShiftReqPrev && L.ShiftDir == 0)
            L.GearNo = L.GearNoTrgt = d->GearNo;
        QORDrv_LongDynEval(&d->Dr);
        if (d->ManualShift) {
            // the driver's own clutch and gear replace the host's values taken over above
            d->Clutch = L.Clutch;
            d->GearNo = L.GearNo;
            d->GearNoTrgt = L.GearNoTrgt;
        }
        d->vTarget = L.vTarget;
        d->Dr.StopTask = L.StopTask;
        d->Dr.Task_lod = L.Task_lod;
    }
    if (d->Prm.Long.Active && d->Dr.LongDynActive && qorDrv_Learning(d)) {
        // the learning procedure drives the pedals in place of the longitudinal control
        if (d->ManualShift) QORDrv_LearnProcLod_DecSHift(&d->Dr);
        else QORDrv_LearnProcLod_NoDShift(&d->Dr);
    }
    keepActuators(d, t);
    double v = std::fmin(d->vTarget, d->vTargetRL + d->Accel * d->dt);
    d->vTargetRL = std::fmax(v, d->vTargetRL - d->Decel * d->dt);
}

} // namespace

__attribute__((weak)) int QORDrv_AddDrivOrder(tQORDrvDrivOrder *order)
{
    order->lad_ID = order->lod_ID = OrderNone;
    return 0;
}

void QORDrv_AddDrivOrder_Set(tQORDrvDr *drv, const tQORDrvDrivOrder *order)
{
    if (!drv || !order) return;
    tQORDrv *d = qorDrv(drv);
    d->Order.Rec = *order;
    reportOrder(d, "QORDrv_AddDrivOrder_Set");
}

void QORDrv_AddDrivOrder_Get(tQORDrvDr *drv, tQORDrvDrivOrder *order)
{
    if (!drv || !order) return;
    *order = qorDrv(drv)->Order.Rec;
}

tQORDrvDr *QORDrv_New(void)
{
    auto *d = static_cast<tQORDrv *>(calloc(1, sizeof(tQORDrv)));
    if (!d) {
        QORDrv_ThrowEx(401, "Can't allocate new driver.");
        QORDRV_FN("QORDrv_New");
        return nullptr;
    }
    if (LiveDrivers == 0) QORDrv_InitMaxMemoryInUse();
    d->Road = qorDrv_RoadNew();
    if (!d->Road) {
        QORDrv_ThrowEx(401, "Failed to allocate memory for road handle.");
        QORDRV_FN("QORDrv_New");
        free(d);
        return nullptr;
    }
    LiveDrivers++;
    d->pik0 = 10.0;
    d->tLatGainFast = 0.2;
    d->tLatGainSlow = 10;
    d->tLonGainFast = 1;
    d->Long.dtModeChange = 1; // the gain's fast time constant until a mode change sets it
    d->tLonGainSlow = 5;
    d->Dr.StopDist = d->Dr.StopTime = -1.0;
    // no outside pedal limit, no gear request until the host sets one
    d->Dr.ADAS_LD_Coef = -99;
    d->Dr.ADAS_LD_T = 0.5;
    d->Dr.SetGearNo = -99;
    d->Self = d;
    d->ParamRead = dummyParamRead;
    d->SDCVWrite = dummyWrite;
    d->KnowlWrite = dummyWrite;
    // The history rings fill a page about every 500 cycles: their pages are mapped here, once.
    for (tQORDrvRBuf *b : {&d->PreCorrMin[0], &d->PreCorrMin[1], &d->PreCorrAve, &d->Lat.HistAng,
                           &d->Lat.HistInt, &d->Lat.HistTrq, &d->Lat.HistTrqInt, &d->Long.CUHistory,
                           &d->Long.CUIntegralHistory, &d->Long.CUHistorySaved,
                           &d->Long.CUIntegralHistorySaved, &d->Long.ADASHistory})
        qorDrv_RBufTouch(b);
    QORDrv_RBufInit(&d->PreCorrMin[1], 102, 0, 0.01, 1.5);
    // The working settings start as the defaults, so that a driver is whole before its read.
    tQORDrvParam p;
    QORDrv_SetParamDefaults(&p);
    QORDrv_ParamSet(&d->Dr, &p);
    d->CF_axy = d->CF_GGExp = 1;
    d->DriveDir = 1;
    d->RandomSeed = 1;
    return &d->Self->Dr;
}

int QORDrv_Config(tQORDrvDr *drv, const tQORDrvConfig *cfg)
{
    if (!drv) return noDriver("QORDrv_Config");
    tQORDrv *d = qorDrv(drv);
    if (qorDrvLog_FullLogging()) {
        QORDrv_LogLogo(10);
        QORDrv_LogLogo(0);
    }
    if (cfg && cfg->MemSizeLimit) QORDrv_SetSizeofMemory((int)cfg->MemSizeLimit);
    if (!cfg || !cfg->ParamRead) {
        QORDrv_ThrowEx(300, "No function for reading driver input file (1).");
        QORDRV_FN("QORDrv_Config");
        if (d->ErrInd >= 300) return d->ErrInd;
        d->ErrInd = 300;
        return 300;
    }
    if (int rc = QORDrv_GetRoadIO(d->Road, cfg)) {
        qorDrv_SetErr(d, rc);
        return rc;
    }
    if (!cfg->ObjByLaneEval) {
        QORDrv_ThrowEx(300, "No sensor function percepting surrounding traffic.");
        QORDRV_FN("QORDrv_Config");
        return 300;
    }
    d->ObjByLane = cfg->ObjByLaneEval;
    d->ParamRead = cfg->ParamRead;
    d->SDCVWrite = cfg->SDCVWrite ? cfg->SDCVWrite : dummyWrite;
    d->KnowlWrite = cfg->KnowlWrite ? cfg->KnowlWrite : dummyWrite;
    return 0;
}

int QORDrv_ParamRead(tQORDrvDr *drv, const char *name)
{
    if (!drv || !name || !name[0]) {
        QORDrv_ThrowEx(400, "No drv struct or FName available.");
        QORDRV_FN("QORDrv_ParamRead");
        return 400;
    }
    tQORDrv *d = qorDrv(drv);
    tQORDrvParam p;
    if (strlen(name) >= sizeof p.DrvFName) {
        // A cut name would name other files than the host asked for: refused.
        QORDrv_ThrowEx(400, "Name of the driver input file too long (%d characters, at most %d).",
                       (int)strlen(name), (int)sizeof p.DrvFName - 1);
        QORDRV_FN("QORDrv_ParamRead");
        return 400;
    }
    QORDrv_SetParamDefaults(&p);
    p.KnowlWriteFunc = d->KnowlWrite;
    strcpy(p.DrvFName, name);
    if (!qorDrvLog_IsInit()) {
        char logName[sizeof p.DrvFName + 16];
        snprintf(logName, sizeof logName, "%s.driver.prot", name);
        QORDrv_LogInit(logName);
    }
    if (int rc = d->ParamRead(&p)) qorDrv_SetErr(d, rc);
    QORDrv_ParamSet(drv, &p);
    return d->ErrInd;
}

int QORDrv_Init(tQORDrvDr *drv, double sRoadStart)
{
    if (!drv) return noDriver("QORDrv_Init");
    tQORDrv *d = qorDrv(drv);
    double s0 = QORDrv_sRoad2sSDC_Eval(d->Road, 0, sRoadStart);
    if (d->ErrInd >= 300) {
        d->Stop = 1;
        return d->ErrInd;
    }
    OutInput2DriverLat(d);
    OutInput2DriverLong(d);
    Input2Driver(d);
    Input2Driver_AcceptedOnly(d);
    d->ErrInd = 0;
    // refused combinations of switches stop the driver before anything is built
    if (QORDrv_PlausiCheck(d) >= 300) {
        d->Stop = 1;
        return d->ErrInd;
    }
    drv->LongDynActive = 1;
    d->SumCheck = {};
    d->tLastEval = d->tLastAcc = d->Prm.tStartActivity - 0.001;
    d->dt = 0.001;
    d->rdt = 1000;
    d->sAct = s0;
    d->sLearnSDV = d->sLearnSDVAcc = s0;
    drv->vz = 0;
    keepActuators(d, d->t);
    DriverActSit(d);
    qorDrv_LearnSetUp(d);
    qorDrv_PreviewDefaults(d);
    QORDrv_LatDynInit(d);
    // longitudinal set-up: characteristics, shift times, controller reset
    QORDrv_LongDynInit(drv);
    // the reaction to traffic: targets, lane groups of the traffic side, the time gaps
    QORDrv_ReCon_Init(drv);
    // the worker of the long tasks, when MultiThread asks for one
    if (QORDrv_Thread_Init(drv) < 0) qorDrv_SetErr(d, 489);
    // the user's driving order, prepared now and switched on by the host later
    QORDrv_AddDrivOrder(&d->Order.Rec);
    reportOrder(d, "QORDrv_Init_VK");

    tQORDrvParam p;
    memset(&p, 0, sizeof p);
    QORDrv_ParamGet(drv, &p, 1, 1);
    if (qorDrvLog_FullLogging()) QORDrv_LogParam(&p);
    if (d->ErrInd < 300) {
        d->SDCVWrite(drv, &p);
        Driver2Output(d);
    }
    if (d->ErrInd < 300 && d->ErrInd != 102) return 0;
    d->Stop = 1;
    return d->ErrInd;
}

int QORDrv_Eval(tQORDrvDr *drv)
{
    if (!drv) return noDriver("QORDrv_Eval");
    tQORDrv *d = qorDrv(drv);
    const tQORDrvParam &P = d->Prm;
    double t = drv->t;
    // The host may throw the step away and repeat it; a roll-over the rejected evaluation found
    // belonged to a state the host discarded, so the repeat must see its own roll and decide
    // the stop again, from the learning's phase and early end as the step began, also where the
    // step began outside the learning's critical-situation watch, which takes back its own. The
    // 400 message is said once a step, by the evaluation that found the roll first (a message
    // is not taken back); a repeat that rolls over too stops as the accepted step would.
    const int mode = P.AccTStep;
    const bool stepStart =
        mode == QORDrv_AccStepByHost ? drv->accepted != 0 : (mode == QORDrv_AccStepAll || t - d->tLastAcc > 0.01);
    if (stepStart) {
        d->StopKept = d->Stop;
        d->ErrIndKept = d->ErrInd;
        d->PhaseKept = d->LearnPhase;
        d->AbortedKept = d->CritSit.Aborted;
        d->RollOverSaid = 0;
    } else if (d->StopByStepRoll) {
        d->Stop = d->StopKept;
        d->ErrInd = d->ErrIndKept;
        d->LearnPhase = d->PhaseKept;
        d->CritSit.Aborted = d->AbortedKept;
    }
    d->StopByStepRoll = 0;
    const int phaseBefore = d->LearnPhase;
    if (!d->Stop) d->ErrInd = 0;

    if (t < P.tStartActivity) {
        // passive: the values taken over at the start go out unchanged
        d->tLastEval = d->tLastAcc = t - 0.001;
        Driver2Output(d);
        return 0;
    }
    if (d->Stop) {
        d->t = t;
        fadeOut(d, t);
        Driver2Output(d);
        return d->ErrInd;
    }

    bool lat = P.MultiStep == QORDrv_MultiStepBoth || (P.MultiStep == QORDrv_MultiStepAlternate && drv->MultiStepP == 0);
    bool lon = P.MultiStep == QORDrv_MultiStepBoth || (P.MultiStep == QORDrv_MultiStepAlternate && drv->MultiStepP == 1);
    d->t = t;
    if (lat) lateralHalf(d, t);
    if (lon) longitudinalHalf(d, t);
    Driver2Output(d);
    if (P.OperatingMode == QORDrv_OpSumCheck) qorDrv_SumCheckAdd(d);

    if (d->ErrInd == 328) {
        QORDrv_ThrowEx(100, "Learning procedure successful finished (time = %f).", t);
        QORDRV_FN("QORDrv_Eval");
        d->Stop = 1;
        return 328;
    }
    if (d->ErrInd < 300 && d->ErrInd != 102) return 0;
    QORDrv_ThrowEx(200, "Problems for driver: I'm stopping my activities (time = %f, ErrInd = %d).",
                   t, d->ErrInd);
    QORDRV_FN("QORDrv_Eval");
    if (d->ErrInd < 300) d->ErrInd = 200;
    // the learning's roll-over check (45 deg) ends its phases with a 400: a stop of this step
    // alone that a repeat may take back
    constexpr double RollOverLimit = 0.78539814;
    d->StopByStepRoll = !d->StopKept && d->ErrInd == 400 && qorDrv_Learning(d) && phaseBefore != LPhaseFin &&
                        d->LearnPhase == LPhaseFin && fabs(d->Dr.roll) > RollOverLimit;
    d->Stop = 1;
    return d->ErrInd;
}

void QORDrv_KnowlWrite(tQORDrvDr *drv)
{
    tQORDrvParam p;
    memset(&p, 0, sizeof p);
    QORDrv_ParamGet(drv, &p, 1, 1);
    qorDrv(drv)->KnowlWrite(drv, &p);
}

void QORDrv_Delete(tQORDrvDr *drv)
{
    if (!drv) return;
    tQORDrv *d = qorDrv(drv);
    QORDrv_Thread_Delete(drv); // after its last task: nothing below is in use by the worker
    for (tQORDrvRoad *road : {d->Road, d->Road2}) {
        if (!road) continue;
        QORDrv_RoadDelete(road);
        QORDrv_free(sizeof(tQORDrvRoad), road);
    }
    QORDrv_LongDynDelete(drv); // clears the handles it frees
    QORDrv_SpDelete(d->SpAxAcc);
    QORDrv_SpDelete(d->SpAxDec);
    QORDrv_SpDelete(d->SpAy);
    QORDrv_LinIntDelete(d->GGExpAcc);
    QORDrv_LinIntDelete(d->GGExpDec);
    QORDrv_SpDelete(d->AnaF.Sp);
    QORDrv_SpDelete(d->AnaF.SpGen);
    for (tQORDrvSpline *sp : {d->Learn.SpNewAxAcc, d->Learn.SpNewAxDec, d->Learn.SpNewAyVx,
                              d->Learn.SpNewAy})
        QORDrv_SpDelete(sp);
    free(d);
}

int QORDrv_Finish(tQORDrvDr *drv)
{
    if (!drv) return noDriver("QORDrv_Finish");
    tQORDrv *d = qorDrv(drv);
    d->ErrInd = 0;
    LiveDrivers--;
    if (d->Prm.OperatingMode == QORDrv_OpSumCheck) qorDrv_SumCheckReport(d);
    const auto &A = d->Prm.Adapt;
    // what was learned of the acceleration limits and the engine goes into the knowledge
    if (A.VehicleLimits || A.MaxSpeed) QORDrv_StoreSpAero(drv, 2);
    if (A.VehicleLimits) QORDrv_LearnNEng(drv);
    // a run that a roll-over ended has not learned what the phases after it would have
    if ((A.ControllerDyn || A.VehicleLimits) &&
        (d->LearnPhase != LPhaseFin || d->CritSit.Aborted)) {
        QORDrv_ThrowEx(202, "Learn procedure not finished, knowledge not complete.");
        QORDRV_FN("QORDrv_Finish");
        qorDrv_SetErr(d, 202);
    }
    if (A.ControllerDyn || A.VehicleLimits || A.MaxSpeed) QORDrv_KnowlWrite(drv);
    int rv = d->ErrInd;
    QORDrv_Delete(drv);
    if (LiveDrivers == 0) {
        QORDrv_CheckMemoryInUse();
        QORDrv_LogDelete();
    }
    return rv;
}
