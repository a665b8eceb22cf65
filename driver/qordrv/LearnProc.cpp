// Driver-model library: what the learning procedures share (phases and their texts, worker tasks,
// the test roads, the steer-back maneuver, the slip limitation of gas and brake, the controller
// re-initialisation), the identification of the acceleration limits over the speed classes, and
// the power map with the engine speeds derived from it. The per-cycle parts (sampling, steer-back,
// slip limitation, power samples) allocate nothing; the fits and the map evaluation are worker
// tasks or run at the end of a run and create their tables per call.
#include "driver/qordrv/qordriver_Internal.h"

#include "core/num/Vec3.h"

#include <algorithm>
#include <cmath>

namespace {

bool verbose(const tQORDrv *d) { return d->Prm.OperatingMode == QORDrv_OpVerbose; }

// A warning or information with its continuation line; the status follows unless it is an error.
void report(tQORDrv *d, int code, const char *fn, const char *text)
{
    QORDrv_ThrowEx(code, "%s", text);
    QORDRV_FN(fn);
    qorDrv_SetErr(d, code);
}

struct PhaseRow {
    int phase;
    const char *txt;
    const char *name; // name in the learning log and the messages (null: the text)
};

constexpr PhaseRow Phases[] = {
    {LPhaseNone, "Inactive", nullptr},
    {LPhaseIdle, "Idle", "QORDrv_LPhase_Idle"},
    {LPhaseIdleStand, "Idle stand", "QORDrv_LPhase_Idle_Stand"},
    {LPhaseIdleDrive, "Idle drive", "QORDrv_LPhase_Idle_Drive"},
    {LPhaseIdleFin, "Idle final", "QORDrv_LPhase_IdleFin"},
    {LPhaseIdleStandGpfp, "Idle stand gpfp", "QORDrv_LPhase_Idle_Stand_gpfp"},
    {LPhaseIdlePrepBpfp, "Idle prepare bpfp", "QORDrv_LPhase_Idle_Prep_bpfp"},
    {LPhaseIdleCheckBpfp, "Idle check bpfp", "QORDrv_LPhase_Idle_Check_bpfp"},
    {LPhaseVmaxInit, "Vel max init", "QORDrv_LPhase_VMAX_Init"},
    {LPhaseVmax, "Vel max", "QORDrv_LPhase_VMAX"},
    {LPhaseVmaxRT, "Vel max RT", "QORDrv_LPhase_VMAX_RT"},
    {LPhaseVmaxCG, "Vel max CG", "QORDrv_LPhase_VMAX_CG"},
    {LPhaseVmaxBrake, "Vel max brake", "QORDrv_LPhase_VMAX_Brake"},
    {LPhaseVmaxBrakeFin, "Vel max brake final", "QORDrv_LPhase_VMAX_BrakeFin"},
    {LPhaseG2nEng05, "G2 nEngine05", "QORDrv_LPhase_G2nEng05"},
    {LPhaseG2nEng05GPSp01, "G2 nEngine05 GPSp01", "QORDrv_LPhase_G2nEng05_GPSp01"},
    {LPhaseG2nEng05GPS0, "G2 nEngine05 GPS0", "QORDrv_LPhase_G2nEng05_GPS0"},
    {LPhaseG2nEng05BPKp01, "G2 nEngine05 BPKp01", "QORDrv_LPhase_G2nEng05_BPKp01"},
    {LPhaseG2nEng05BPKm01, "G2 nEngine05 BPKm01", "QORDrv_LPhase_G2nEng05_BPKm01"},
    {LPhaseTPreviewAcc, "Preview time accelerate", "QORDrv_LPhase_tPreviewAcc"},
    {LPhaseTPreviewBra, "Preview time brake", "QORDrv_LPhase_tPreviewBra"},
    {LPhaseOLSVConstInit, "OLS vel init", "QORDrv_LPhase_OLS_VConst_Init"},
    {LPhaseOLSVConst, "OLS vel const", "QORDrv_LPhase_OLS_VConst"},
    {LPhaseOLSVMax, "OLS vel max", "QORDrv_LPhase_OLS_VMax"},
    {LPhaseTYawProInit, "YawPro time init", "QORDrv_LPhase_tyawpro_Init"},
    {LPhaseTYawProVConst, "YawPro time vel const", "QORDrv_LPhase_tyawpro_VConst"},
    {LPhaseTYawPro, "YawPro time", "QORDrv_LPhase_tyawpro"},
    {LPhaseTDynCheck, "Dyn time check", "QORDrv_LPhase_tdynCheck"},
    {LPhaseCLS, "CLS", "QORDrv_LPhase_CLS"},
    {LPhaseFin, "Final", "QORDrv_LPhase_FIN"},
};

const PhaseRow *phaseRow(int phase)
{
    for (const PhaseRow &r : Phases)
        if (r.phase == phase) return &r;
    return nullptr;
}

// The course task of a new test road: the course generation, then its state finished.
int courseTask(tQORDrvDr *drv)
{
    int rc = QORDrv_Learn_GenSDC(drv);
    qorDrv_FlagSet(&qorDrv(drv)->Learn.CourseTask, WorkDone);
    return rc;
}

// ---- fitting the class tables ----

// Values between i and j on the straight line through (i, y[i]) and (j, y[j]) by class index.
void bridge(double *y, int i, int j)
{
    for (int k = i + 1; k < j; k++) y[k] = y[i] + (y[j] - y[i]) * (k - i) / (j - i);
}

// A spline over the class speeds, its values written back to the table; null and the report
// when it cannot be generated.
tQORDrvSpline *fitClasses(tQORDrv *d, double *y, int code, const char *text, const char *fn)
{
    tQORDrvLong &L = d->Long;
    tQORDrvSpline *sp = QORDrv_SpGen(L.nMap, L.MapV, y, 0);
    if (!sp) {
        report(d, code, fn, text);
        return nullptr;
    }
    int h = 0;
    for (int k = 0; k < L.nMap; k++) y[k] = QORDrv_SpEvalY(sp, nullptr, L.MapV[k], &h);
    return sp;
}

void replace(tQORDrvSpline *&slot, tQORDrvSpline *sp)
{
    QORDrv_SpDelete(slot);
    slot = sp;
}

// The visited range, clamped to the table (nothing visited: the whole table).
void visited(const tQORDrv *d, int &lo, int &hi)
{
    int n = d->Long.nMap;
    lo = d->Learn.ClassLo;
    hi = d->Learn.ClassHi;
    if (lo > hi) {
        lo = 0;
        hi = n - 1;
    }
    lo = std::clamp(lo, 0, n - 1);
    hi = std::clamp(hi, 0, n - 1);
}

// Acceleration: constant below the visited classes, at least 1 m/s^2 above, one maximum.
void fitAccel(tQORDrv *d, const char *fn)
{
    tQORDrvLong &L = d->Long;
    int n = L.nMap, lo, hi;
    visited(d, lo, hi);
    double *A = L.MapAx;
    for (int k = 0; k < lo; k++) A[k] = A[lo];
    double top = std::max(1.0, A[hi]);
    for (int k = hi; k < n; k++) A[k] = top;
    int m = int(std::max_element(A, A + n) - A);
    // rising to the maximum: a dip is bridged to the next value at least as high
    for (int i = 0; i < m;) {
        int j = i + 1;
        while (j < m && A[j] < A[i]) j++;
        bridge(A, i, j);
        i = j;
    }
    // falling after it: from the end back, a dip is bridged to the next value at least as high
    for (int i = n - 1; i > m;) {
        int j = i - 1;
        while (j > m && A[j] < A[i]) j--;
        bridge(A, j, i);
        i = j;
    }
    replace(d->Learn.SpNewAxAcc,
            fitClasses(d, A, 303, "Can't generate axAccel-characteristic.", fn));
}

// Braking: the low-speed mean below the visited classes, the last visited above, never weaker
// with speed.
void fitBrake(tQORDrv *d, const char *fn)
{
    tQORDrvLong &L = d->Long;
    int n = L.nMap, lo, hi;
    visited(d, lo, hi);
    double *B = L.MapAxMin;
    double sum = 0;
    int cnt = 0;
    for (int k = lo; k < n; k++) {
        sum += B[k];
        cnt++;
        if (k + 1 >= n || L.MapV[k + 1] >= 80 / num::Ms2Kmh) break;
    }
    double low = sum / cnt;
    for (int k = 0; k < lo; k++) B[k] = low;
    for (int k = hi + 1; k < n; k++) B[k] = B[hi];
    for (int i = 0; i < n - 1;) {
        if (B[i + 1] <= B[i]) {
            i++;
            continue;
        }
        int j = i + 1;
        while (j < n && B[j] > B[i]) j++;
        if (j == n) { // nothing as strong further on: held
            for (int k = i + 1; k < n; k++) B[k] = B[i];
            break;
        }
        bridge(B, i, j);
        i = j;
    }
    replace(d->Learn.SpNewAxDec,
            fitClasses(d, B, 305, "Can't generate axBrake-characteristic.", fn));
}

// Lateral: constant outside the visited classes, a car's low speeds at least what it reaches
// longitudinally, the last class on the line to the high-speed maximum, straight lines between
// the local maxima.
void fitLateral(tQORDrv *d, const char *fn)
{
    tQORDrvLong &L = d->Long;
    int n = L.nMap, lo, hi;
    visited(d, lo, hi);
    double *Y = L.MapAy;
    for (int k = 0; k < lo; k++) Y[k] = Y[lo];
    for (int k = hi + 1; k < n; k++) Y[k] = Y[hi];
    if (d->Prm.Knowl.Vhcl.Class == VhclCar) {
        double a0 = std::max(0.75 * L.MapAx[0], -0.75 * L.MapAxMin[0]);
        if (L.MapV[0] <= 13.8888889) {
            for (int k = 0; k < n; k++) {
                Y[k] = std::max(a0, Y[k]);
                if (L.MapV[k] > 13.8888889) break;
            }
        } else {
            Y[0] = std::max(Y[0], a0);
        }
    }
    int p = -1;
    for (int k = hi / 2 + 1; k <= hi; k++)
        if (p < 0 || Y[k] > Y[p]) p = k;
    // the line falls when the lowest class lies above the maximum at speed; far beyond the
    // visited classes it would reach a negative limit, which no vehicle has: at least 1 m/s^2
    if (p > 0) Y[n - 1] = std::max(1.0, Y[0] + (Y[p] - Y[0]) * (n - 1) / p);
    for (int i = 0; i < n - 1;) {
        int j = i + 2;
        while (j < n - 1 && !(Y[j + 1] < Y[j] && Y[j + 1] != 0)) j++;
        j = std::min(j, n - 1);
        bridge(Y, i, j);
        i = j;
    }
    replace(d->Learn.SpNewAyVx,
            fitClasses(d, Y, 307, "Can't generate ay-characteristic (Spay_vx).", fn));
}

// Race adaption: a table up to the highest visited class as measured, above it the previous
// shape moved onto the new measurement.
void shiftAbove(tQORDrv *d, double *y, const tQORDrvSpline *cur)
{
    tQORDrvLong &L = d->Long;
    int lo, g;
    visited(d, lo, g);
    int h = 0;
    double shift = cur ? y[g] - QORDrv_SpEvalY(cur, nullptr, L.MapV[g], &h) : 0;
    for (int k = g + 1; k < L.nMap; k++) y[k] += shift;
}

void fitRace(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    const char *fn = "LearnAeroRace";
    int n = L.nMap;
    for (int k = 0; k < n; k++) L.MapAx[k] = std::max(1.0, L.MapAx[k]);
    replace(d->Learn.SpNewAxAcc,
            fitClasses(d, L.MapAx, 303, "Can't generate axAccel-characteristic.", fn));
    shiftAbove(d, L.MapAxMin, d->SpAxDec);
    replace(d->Learn.SpNewAxDec,
            fitClasses(d, L.MapAxMin, 305, "Can't generate axBrake-characteristic.", fn));
    shiftAbove(d, L.MapAy, L.SpAyVx);
    tQORDrvSpline *ay = fitClasses(d, L.MapAy, 307, "Can't generate ay-characteristic (Spay_vx).", fn);
    replace(d->Learn.SpNewAyVx, ay);
    if (!ay) return;
    // lateral acceleration over curvature; below 1 m/s the class's acceleration stands for it
    double k[50], a[50];
    int h = 0;
    for (int i = 0; i < n; i++) {
        double v2 = L.MapV[i] * L.MapV[i];
        a[i] = QORDrv_SpEvalY(ay, nullptr, L.MapV[i], &h);
        k[i] = v2 < 1 ? a[i] : a[i] / v2;
    }
    QORDrv_SortData(k, a, n);
    tQORDrvSpline *sp = QORDrv_SpGen(n, k, a, 0);
    if (!sp) report(d, 307, "QORDrv_LearnAero", "Can't generate ay-characteristic.");
    replace(d->Learn.SpNewAy, sp);
}

// ---- power map ----

// Power of the map row at engine speed n by its interpolation table.
double pAt(tQORDrvSpline *tab, double n)
{
    double p = 0;
    QORDrv_LinIntEval(tab, n, &p, nullptr);
    return p;
}

void logMap(const tQORDrv *d, const char *head)
{
    const auto &W = d->Learn;
    int G = std::clamp(d->Prm.nFGears, 0, 32);
    QORDrv_ThrowEx(10, head, d->t, W.CH_MinInd, W.CH_MaxInd);
    for (int i = std::max(0, W.CH_MinInd); i <= std::min(99, W.CH_MaxInd); i++) {
        QORDrv_ThrowEx(1, "i=%3d n_eng[rpm] = %7.0f  p_eng[W] =", i, W.PwrMapN[i] * num::Rads2RpmShort);
        for (int g = 1; g <= G; g++) QORDrv_ThrowEx(2, "  %7.0f", W.PwrMap[g][i]);
        QORDrv_ThrowEx(2, " \n");
    }
}

// The gaps of one gear's row between lo and hi: constant torque below the first sample, power
// falling with engine speed above the last one.
void fillRow(tQORDrv *d, double *P, int lo, int hi)
{
    const double *N = d->Learn.PwrMapN;
    int i0 = lo;
    while (i0 <= hi && P[i0] <= 0.1) i0++;
    if (i0 > hi) return;
    for (int i = i0 - 1; i >= lo; i--) P[i] = P[i0] * N[i] / N[i0];
    // the turning point: the end of the rise from lo, then the lowest measured cell (cells at
    // or below 0.1 are gaps); when that lies in the first quarter, the run up from it leads to
    // the maximum, and the falling cells after it to the last measured one
    int a = lo;
    while (a < hi - 1 && P[a + 1] > P[a]) a++;
    double N0 = P[a];
    for (int j = hi; j >= lo; j--)
        if (P[j] > 0.1 && P[j] < N0) {
            a = j;
            N0 = P[j];
        }
    int iq = lo + int(0.25 * (hi - lo));
    int u = iq;
    if (a < iq && a + 1 < hi && P[a + 1] >= P[a]) {
        u = a + 1;
        N0 = P[u];
        while (u + 1 <= hi && P[u + 1] >= P[u]) N0 = P[++u];
    }
    for (int k = u; k <= hi; k++)
        if (P[k] > 0.1 && P[k] <= N0) {
            a = k;
            N0 = P[k];
        }
    for (int k = a + 1; k <= hi; k++) P[k] = P[a] * N[a] / N[k];
}

// Grid index of the first largest value of the row within lo .. hi.
int peakIndex(const double *P, int lo, int hi)
{
    int m = lo;
    for (int i = lo + 1; i <= hi; i++)
        if (P[i] > P[m]) m = i;
    return m;
}

} // namespace

// ---- phases and tasks ----

const char *qorDrv_LPhaseTxt(int phase, char *buf, int size)
{
    if (const PhaseRow *r = phaseRow(phase)) return r->txt;
    snprintf(buf, size, "%ld (unknown)", (long)phase);
    return buf;
}

const char *qorDrv_LPhaseName(int phase)
{
    const PhaseRow *r = phaseRow(phase);
    if (!r) return "unknown phase";
    return r->name ? r->name : r->txt;
}

void qorDrv_LearnSetPhase(tQORDrv *d, int phase)
{
    if (phase == d->LearnPhase) return;
    d->LearnPhase = phase;
    d->Learn.tPhaseStart = d->t;
    d->Learn.LPhaseStep = LStepDriving;
    if (verbose(d)) QORDrv_ThrowEx(10, "LearnProc (t=%f): %s", d->t, qorDrv_LPhaseName(phase));
}

void qorDrv_LearnHoldStraight(tQORDrv *d, int steer)
{
    auto &Lite = d->Lite;
    d->LatControlMode = LatFollowAy;
    Lite.RampLat[0] = 99999;
    Lite.RampLat[1] = 0;
    Lite.RampLat[2] = 100000;
    Lite.RampLat[3] = 0;
    Lite.RampFcnLat = QORDrv_CalcAccLite;
    Lite.RampDataLat = Lite.RampLat;
    if (steer) QORDrv_LatDynEval(d);
}

void qorDrv_LearnSteer(tQORDrv *d, double angle)
{
    auto &W = d->Learn;
    if (d->Accepted) {
        W.StWhlPrev[0] = d->StWhl[0];
        W.StWhlPrev[1] = d->StWhl[1];
    }
    d->StWhl[0] = angle;
    d->StWhl[1] = (angle - W.StWhlPrev[0]) * d->rdt;
    d->StWhl[2] = (d->StWhl[1] - W.StWhlPrev[1]) * d->rdt;
}

void qorDrv_LearnTaskStart(tQORDrv *d, int (*task)(tQORDrvDr *), int *state,
                           void (*take)(tQORDrv *))
{
    // the copies are written once the task before has ended: it may still read its own
    if (take) {
        qorDrv_Thread_WaitIdle(d);
        take(d);
    }
    // on the worker with MultiThread, else inline: finished when this returns
    QORDrv_Thread_TaskStart(&d->Dr, task, state);
}

namespace {

// The test road starts where the vehicle is, along its driving direction.
void takeRoad(tQORDrv *d)
{
    const int g = std::clamp(d->Learn.Gear, 0, 33);
    const double in[7] = {d->vact, d->Prm.Knowl.Learn.ayMax[g], d->sAct, d->Dr.x, d->Dr.y,
                          d->AS.DrivDirAng, d->t};
    std::copy(in, in + 7, d->Learn.RoadIn);
}

// The course on the new test road, planned from the vehicle's state now.
void takeCourse(tQORDrv *d) { QORDrv_SetSDCIF(&d->Dr, &d->LearnSdcIn); }

// The power map is reorganised up to the engine speeds seen so far.
void takePowerMap(tQORDrv *d)
{
    auto &W = d->Learn;
    W.PwrMapIn[0] = d->Prm.Info.Engine.PwrMax.nEngine[1];
    W.PwrMapIn[1] = d->Dr.nEngine;
    W.PwrMapIn[2] = d->t;
}

void newRoadStart(tQORDrv *d, int curve)
{
    qorDrv_LearnTaskStart(d, curve ? QORDrv_Learn_GenRoad_Curve : QORDrv_Learn_GenRoad_Straight,
                          &d->Learn.RoadTask, takeRoad);
}

} // namespace

void qorDrv_LearnPowerMapStart(tQORDrv *d)
{
    qorDrv_LearnTaskStart(d, QORDrv_LearnPowerMap, &d->Learn.PwrMapState, takePowerMap);
}

int QORDrv_Learn_GenRoad_Curve(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    auto &W = d->Learn;
    const double *in = W.RoadIn;
    W.sRoadEnd = QORDrv_GenRoad_Curve(d->Road, in[0], in[1], in[2], d->Prm.Adapt.WeakSide, in[3],
                                      in[4], in[5]);
    qorDrv_FlagSet(&W.RoadTask, WorkDone);
    return 0;
}

int QORDrv_Learn_GenRoad_Straight(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    auto &W = d->Learn;
    const double *in = W.RoadIn;
    W.sRoadEnd = QORDrv_GenRoad_Straight(d->Road, in[2], d->Prm.Adapt.WeakSide, in[3], in[4], in[5]);
    if (d->Prm.OperatingMode == QORDrv_OpLearnRoadLines)
        QORDrv_ThrowEx(10, "%s,%d: QORDrv_Learn_GenRoad_Straight (t=%f)\n", "LearnProc.c", 843,
                       in[6]);
    qorDrv_FlagSet(&W.RoadTask, WorkDone);
    return 0;
}

int qorDrv_LearnNewRoad(tQORDrv *d, int curve)
{
    auto &W = d->Learn;
    tQORDrvRoad *road = d->Road;
    // A road asked by an evaluation the host rejects stays asked, and its repeat asks no second
    // one: the road is generated over the one driven (by the worker while the cycle goes on, or
    // at once), so it can be given back only from a copy of that road, and asking again would
    // hold the cycle until the worker has ended the first road, then generate it once more. The
    // road starts at most a step's travel from where one accepted step would start it, and its
    // take-over puts the vehicle where it is on it. No kept record holds the task flags: the
    // worker sets them as it ends.
    if (qorDrv_FlagGet(&W.RoadTask) == WorkIdle && qorDrv_FlagGet(&W.CourseTask) == WorkIdle)
        newRoadStart(d, curve);
    // the worker's road is handed over once, on a step's first evaluation; its repeat finds it taken
    if (!d->Accepted) return 0;
    if (qorDrv_FlagGet(&W.RoadTask) == WorkDone && road->nPoints > 0) {
        // the new road, the vehicle where it is on it
        d->Prm.Course.CornerCutCoef = 0;
        d->Prm.Course.LapDriving = 0;
        road->sMax = road->s[road->nPoints - 1];
        road->State = CourseRoadStored; // a road without its course yet
        tQORDrvLat &L = d->Lat;
        for (tQORDrvCourseAssign *z : {&L.AtVehicle, &L.AtPreview}) {
            z->index = 0;
            z->x = z->xHint = d->Dr.x;
            z->y = z->yHint = d->Dr.y;
        }
        L.AtVehicle.s = d->sAct;
        L.AtPreview.s = d->sAct + L.dsPreview;
        d->sStartSDC = d->sAct;
        d->tStartSDC = d->ReCon.SDCOffset_all;
        d->xStartSDC = d->Dr.x;
        d->yStartSDC = d->Dr.y;
        W.RoadTask = WorkIdle;
        qorDrv_LearnTaskStart(d, courseTask, &W.CourseTask, takeCourse);
    }
    if (qorDrv_FlagGet(&W.CourseTask) == WorkDone) {
        QORDrv_Learn_GenSDC_Fin(&d->Dr);
        if (d->ErrInd < 300) road->State = CourseGenerated;
        if (int rc = QORDrv_LatDynInitCont(d)) qorDrv_SetErr(d, rc);
        W.CourseTask = WorkIdle;
        W.LPhaseStep = LStepProfileEnd;
        d->Lat.sPreviewMax = d->Lat.sPreview;
        return 1;
    }
    return 0;
}

// ---- steer-back maneuver ----

// Every evaluation moves the steer-back on, a repeat from the state its step began with: the
// steer-back is a part of the maneuver's record, taken back as the repeat starts (LearnProcLat).

double QORDrv_SteerBackToX(tQORDrvDr *drv, double amplitude)
{
    tQORDrv *d = qorDrv(drv);
    auto &W = d->Learn;
    const int acc = d->Accepted;
    const double t = d->t, dT = t - W.tLatStart;
    const double e = std::clamp(drv->y / (W.sMnv[1] - W.sMnv[0] + 1000), -0.9, 0.9) +
                     sin(d->AS.DrivDirAng);
    double out = 0;
    switch (W.SteerBack) {
    case SteerBackStart:
        W.SteerBack = SteerBackIn;
        W.SteerBackGain = 1;
        QORDrv_TPInit(&W.SteerBackGainTP, 1);
        W.tLatStart = t;
        W.SteerBackAyRef = d->Prm.Knowl.Learn.ayMax[std::clamp(W.Gear, 0, 33)];
        if (W.SteerBackAyRef == 0) {
            if (acc) { // said by the step's first evaluation
                QORDrv_ThrowEx(200, "OLS_ayMax = 0 changed to 10 (t = %f, Gear = %d)\n", t, W.Gear);
                QORDRV_FN("QORDrv_SteerBackToX");
            }
            qorDrv_SetErr(d, 200);
            W.SteerBackAyRef = 10;
        }
        W.SteerBackAmp = amplitude;
        if (fabs(e) < 0.26179938 || !d->Prm.Adapt.MinimizeYFlag) W.SteerBack = SteerBackDone;
        break;
    case SteerBackIn:
        if (dT < 4) {
            out = W.SteerBackAmp * (1 - cos(M_PI * dT / 4)) / 2;
        } else {
            out = W.SteerBackAmp;
            W.SteerBack = SteerBackHold;
        }
        break;
    case SteerBackHold:
        out = W.SteerBackAmp;
        if ((fabs(e) < 0.17453292 || dT > 100)) {
            W.SteerBack = SteerBackOut;
            W.tLatStart = t;
        }
        break;
    case SteerBackOut:
        if (dT < 2) {
            out = W.SteerBackAmp * (1 + cos(M_PI * dT / 2)) / 2;
        } else {
            W.SteerBack = SteerBackWait;
            W.tLatStart = t;
        }
        break;
    case SteerBackWait:
        if (dT > 5) {
            W.SteerBack = SteerBackDone;
            W.tLatStart = t;
        }
        break;
    default:
        break;
    }
    // the gain against over-steering: down when the lateral acceleration passes half the reference
    double ref = W.SteerBackAyRef != 0 ? W.SteerBackAyRef : 10;
    double x = (fabs(d->AS.ay_l / ref) - 0.5) * 4;
    double c = x <= 0.9 ? 1 - x : 0.1;
    if (x < 0 || c > 0.999)
        W.SteerBackGain = qorDrv_TP2(&W.SteerBackGainTP, 1, d->dt, 1, 0.5, acc);
    else
        W.SteerBackGain = qorDrv_TP2(&W.SteerBackGainTP, std::min(qorDrv_TPOutAcc(&W.SteerBackGainTP, acc), c),
                                     d->dt, 0.25, 0.125, acc);
    out *= W.SteerBackGain;
    d->StWhl[0] = out;
    return out;
}

// ---- slip limitation, controller re-initialisation ----

void QORDrv_ASR_ABS(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    auto &W = d->Learn;
    const double *s4 = d->SlipAbs;
    const int acc = d->Accepted;
    const double dt = d->dt;
    // the gains stay between 0.1 and 1: the filter's lead must neither cut off a pedal nor
    // push it past what the procedure asked for
    auto bound = [](double g) { return std::clamp(g, 0.1, 1.0); };
    if (d->Gas > 0) {
        double s = *std::max_element(s4, s4 + 4);
        double B = 5 * (s - 0.2);
        double m = B < 0 ? 1 : (B <= 0.9 ? 1 - B : 0.1);
        W.GasGain = bound(qorDrv_TP2(&W.GasGainTP, m, dt, 0.5, 0.25, acc));
        d->Gas *= W.GasGain;
    } else {
        QORDrv_TPInit(&W.GasGainTP, 1);
        W.GasGain = 1;
    }
    if (d->Brake > 0) {
        double s = std::max(s4[0], s4[1]);
        if (s >= 0.1) s = (s + std::max(s4[2], s4[3])) / 2;
        double g;
        if (s > 0.1) {
            double j = s - 0.1;
            if (s >= W.SlipBrakePrev)
                g = qorDrv_TP2(&W.BrakeGainTP, std::max(0.1, 1 - 10 * j), dt, 0.25, 0.125, acc);
            else
                g = qorDrv_TP2(&W.BrakeGainTP, std::max(0.1, 1 - j), dt, 1, 0.5, acc);
            if (acc) W.SlipBrakePrev = s;
        } else {
            g = qorDrv_TP2(&W.BrakeGainTP, 1, dt, 0.1, 0.05, acc);
        }
        W.BrakeGain = bound(g);
        d->Brake *= W.BrakeGain;
    } else {
        QORDrv_TPInit(&W.BrakeGainTP, 1);
        W.BrakeGain = 1;
    }
}

int QORDrv_LodyReInit(tQORDrvDr *drv, double value)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvLong &L = d->Long;
    L.tAccBrakeChange = L.tAccBrakeSwitch = d->t - 100;
    L.AccBrakeChange = 0;
    L.cCorr = 0;
    L.AccBrakeSide = value > 0 ? 1 : -1;
    L.tPreviewDDC = std::max(L.tPreviewAcc, L.tPreviewBra);
    L.c_prev = L.c = value;
    return QORDrv_LongDynReInitControl(drv, 1);
}

// ---- identification of the acceleration limits ----

void LearnAeroIdent(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    const tQORDrvParam &P = d->Prm;
    auto &W = d->Learn;
    tQORDrvLong &L = d->Long;
    if (W.tAero <= 0.01) return;
    W.tAero = 0;
    W.tAeroReset = 1;
    // the car's own motion, not the world frame's components: once a ramp has turned the car
    // away from the x axis, the world's x velocity and y acceleration are shares of its speed
    // and its lateral acceleration that fall and change sign as it goes round
    const double vx = d->AS.vx_l_fzg, ax = d->AS.ax_l;
    const int n = L.nMap;
    const bool cells = vx >= 0 && n >= 1;
    const int c =
        !cells || vx < L.MapV[0] ? 0 : std::min(QORDrv_Locate(L.MapV, n, vx) + 1, n - 1);
    auto &K = W.AeroKept;
    if (K.Open && !K.Saved) {
        // the step's first sample: what it changes is kept for the step's repeats
        K.Saved = 1;
        K.Class = W.Class;
        K.ClassPrev = W.ClassPrev;
        K.ClassLo = W.ClassLo;
        K.ClassHi = W.ClassHi;
        K.vSeen = W.vSeen;
        const auto &R = d->Race;
        K.RaceAxTP = R.axTP;
        K.RaceAyTP = R.ayTP;
        K.RaceAx = R.ax_f;
        K.RaceAy = R.ay_f;
        K.nCell = 0;
        if (cells) {
            // the race adaption moves the previous class too, the one the sample leaves behind
            const int prev = std::clamp(c != W.Class ? W.Class : W.ClassPrev, 0, n - 1);
            for (int k : {c, prev, 0}) {
                const int i = K.nCell++;
                K.Cell[i] = k;
                K.Ax[i] = L.MapAx[k];
                K.AxMin[i] = L.MapAxMin[k];
                K.Ay[i] = L.MapAy[k];
            }
        }
    }
    W.vSeen = std::max(W.vSeen, vx);
    double ay = d->AS.ay_l;
    if (P.Vel.LatInclFromRoad)
        ay = QORDrv_SDCGetLatIncay(d->Road, d->sAct, fabs(d->Lat.Curv), ay,
                                   std::min(1.0, P.Long.Road3DRedCoef));
    if (!cells) return;
    if (c != W.Class) {
        W.ClassPrev = W.Class;
        W.Class = c;
    }
    W.ClassLo = std::min(W.ClassLo, c);
    W.ClassHi = std::max(W.ClassHi, c);
    // race adaption: the race optimisation adapts the class limits with this sample
    if (!P.Adapt.VehicleLimits) {
        accClassRace(drv, ay);
        return;
    }
    bool raised = false;
    switch (W.AeroKind) {
    case AeroAccel:
        if (ax > 0 && ax > L.MapAx[c]) {
            L.MapAx[c] = ax;
            raised = true;
        }
        if (raised && c == 1) L.MapAx[0] = ax;
        break;
    case AeroBrake:
        if (ax < 0 && ax < L.MapAxMin[c]) {
            L.MapAxMin[c] = ax;
            if (c == 1) L.MapAxMin[0] = ax;
        }
        break;
    case AeroLateral:
        if (fabs(ay) > L.MapAy[c]) {
            L.MapAy[c] = fabs(ay);
            if (c == 1) L.MapAy[0] = fabs(ay);
        }
        break;
    default:
        break;
    }
}

// A repeat takes back the sample an earlier evaluation of its step took and counts the timer on
// from where the step began, so that it samples (or not) as one accepted step does. Only where
// the step began with the fit idle and no evaluation of it has begun one: a running fit owns the
// class maps (it may write them on the worker), takes no sample and is taken over once, for
// good, by the evaluation that finds it done; a fit begun in the step has the step's sample in
// it. There the sample stands and so does the timer's restart by it.
void qorDrv_AeroStepStart(tQORDrv *d, int accepted, double dt)
{
    auto &W = d->Learn;
    auto &K = W.AeroKept;
    qorDrv_StepStart(accepted, W.tAero, W.tAeroKept);
    if (accepted) {
        W.tAeroReset = 0;
        K.Saved = 0;
        K.Open = qorDrv_FlagGet(&W.AeroState) == WorkIdle;
    } else if (K.Saved) {
        tQORDrvLong &L = d->Long;
        W.Class = K.Class;
        W.ClassPrev = K.ClassPrev;
        W.ClassLo = K.ClassLo;
        W.ClassHi = K.ClassHi;
        W.vSeen = K.vSeen;
        auto &R = d->Race;
        R.axTP = K.RaceAxTP;
        R.ayTP = K.RaceAyTP;
        R.ax_f = K.RaceAx;
        R.ay_f = K.RaceAy;
        for (int i = K.nCell - 1; i >= 0; i--) {
            const int k = K.Cell[i];
            L.MapAx[k] = K.Ax[i];
            L.MapAxMin[k] = K.AxMin[i];
            L.MapAy[k] = K.Ay[i];
        }
        K.Saved = 0;
        W.tAeroReset = 0;
    }
    W.tAero = W.tAeroReset ? 0 : W.tAero + dt;
}

void qorDrv_LearnAeroStart(tQORDrv *d)
{
    d->Learn.AeroKept.Open = 0;
    qorDrv_LearnTaskStart(d, QORDrv_LearnAero, &d->Learn.AeroState);
}

// The restart stands for the step's repeats: the kept sample is moved on with it.
void qorDrv_AeroClassesRestart(tQORDrv *d, bool clear)
{
    auto &W = d->Learn;
    auto &K = W.AeroKept;
    W.ClassLo = K.ClassLo = 50;
    W.ClassHi = K.ClassHi = 0;
    if (!clear) return;
    tQORDrvLong &L = d->Long;
    for (int k = 0; k < 50; k++) L.MapAx[k] = L.MapAxMin[k] = L.MapAy[k] = 0;
    for (int i = 0; i < 3; i++) K.Ax[i] = K.AxMin[i] = K.Ay[i] = 0;
}

int QORDrv_LearnAero(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvParam &P = d->Prm;
    tQORDrvLong &L = d->Long;
    auto &W = d->Learn;
    // the limits go over with the new splines: the cycle reads the parameters meanwhile
    W.AeroAcc[0] = P.Acc.axMax;
    W.AeroAcc[1] = P.Acc.axMin;
    for (int k = 0; k < L.nMap && L.MapV[k] <= W.vSeen; k++) {
        W.AeroAcc[0] = std::max(W.AeroAcc[0], L.MapAx[k]);
        W.AeroAcc[1] = std::min(W.AeroAcc[1], L.MapAxMin[k]);
    }
    if (L.nMap >= 1) {
        if (P.Adapt.VehicleLimits) {
            const char *fn = "LearnAeroVeli";
            if (W.AeroKind == AeroAccel) fitAccel(d, fn);
            else if (W.AeroKind == AeroBrake) fitBrake(d, fn);
            else if (W.AeroKind == AeroLateral) fitLateral(d, fn);
        } else {
            fitRace(d);
            if (P.Adapt.KnowlFlag == 2) {
                QORDrv_StoreSpAero(drv, 1);
                QORDrv_KnowlWrite(drv);
            }
        }
    }
    qorDrv_FlagSet(&W.AeroState, WorkDone);
    return 0;
}

void QORDrv_LearnAero_Fin(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    auto &W = d->Learn;
    d->Prm.Acc.axMax = W.AeroAcc[0];
    d->Prm.Acc.axMin = W.AeroAcc[1];
    tQORDrvSpline **cur[4] = {&d->SpAxAcc, &d->SpAxDec, &d->Long.SpAyVx, &d->SpAy};
    tQORDrvSpline **nw[4] = {&W.SpNewAxAcc, &W.SpNewAxDec, &W.SpNewAyVx, &W.SpNewAy};
    for (int i = 0; i < 4; i++) {
        if (!*nw[i]) continue;
        QORDrv_SpDelete(*cur[i]);
        *cur[i] = *nw[i];
        *nw[i] = nullptr;
    }
    W.AeroState = WorkIdle;
}

void QORDrv_StoreSpAero(tQORDrvDr *drv, int which)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvParam &P = d->Prm;
    auto &W = d->Learn;
    const tQORDrvSpline *acc = which == 1 ? W.SpNewAxAcc : d->SpAxAcc;
    const tQORDrvSpline *dec = which == 1 ? W.SpNewAxDec : d->SpAxDec;
    const tQORDrvSpline *lat = which == 1 ? W.SpNewAyVx : d->Long.SpAyVx;
    if (!acc || !dec || !lat) return;
    auto &T = P.Acc.VelDepend;
    int n = std::clamp(T.n, 0, 50);
    if (n < 1) return;
    // the table ends at the first point at or above the top speed, at most 49 points
    const double spacing = n >= 2 ? T.v[n - 1] - T.v[n - 2] : 0;
    const double vMax = P.Knowl.Long.vMax;
    while (n > 5 && T.v[n - 1] > vMax) n--;
    while (T.v[n - 1] < vMax && n <= 48 && spacing > 0) {
        T.v[n] = T.v[n - 1] + spacing;
        n++;
    }
    T.n = n;
    const bool limits = P.Adapt.VehicleLimits, lateral = !P.Adapt.NoLaDy;
    const double fA = P.Acc.Factor.Accel, fD = P.Acc.Factor.Decel, fL = P.Acc.Factor.Lateral;
    if (verbose(d)) QORDrv_ThrowEx(10, "QORDrv_StoreSpAero (t=%f): \n", d->t);
    int h[3] = {0, 0, 0};
    for (int i = 0; i < n; i++) {
        double v = T.v[i];
        T.ax[i] = QORDrv_SpEvalY(acc, nullptr, v, &h[0]);
        T.axMin[i] = QORDrv_SpEvalY(dec, nullptr, v, &h[1]);
        if (lateral) T.ay[i] = QORDrv_SpEvalY(lat, nullptr, v, &h[2]);
        if (!limits) {
            // the speed planning applies the factors again: the table holds what was measured
            if (fA != 0) T.ax[i] /= fA;
            if (fD != 0) T.axMin[i] /= fD;
            if (lateral && fL != 0) T.ay[i] /= fL;
        }
        if (verbose(d))
            QORDrv_ThrowEx(10, "QORDrv_StoreSpAero (t=%f): i=%d vx=%f axa=%f axb=%f ay=%f\n",
                           d->t, i, v * num::Ms2Kmh, T.ax[i], T.axMin[i], T.ay[i]);
    }
    if (verbose(d)) QORDrv_ThrowEx(10, "\n");
}

// ---- power map and engine speeds ----

double qorDrv_LearnNGrid(const tQORDrv *d, int k)
{
    if (k <= 0) return d->Prm.Knowl.Learn.nEngineIdle;
    if (k >= 8) return d->Prm.Knowl.Long.nEngineMax;
    return d->Learn.nGrid[k - 1];
}

void qorDrv_LearnPowerSample(tQORDrv *d, int g, double n, double ax)
{
    const tQORDrvParam &P0 = d->Prm;
    auto &E = d->Prm.Info.Engine;
    auto &W = d->Learn;
    if (g < 1 || g > 32) return;
    W.nmax[g] = std::max(W.nmax[g], n);
    double ratio = P0.iDiff * P0.iFGear[g];
    if (ratio == 0) return;
    double T = P0.Knowl.Vhcl.Mass * ax * P0.rWheel / ratio;
    double P = T * n;
    if (P > E.PwrMax.Pwr[g]) {
        E.PwrMax.Pwr[g] = P;
        E.PwrMax.nEngine[g] = n;
        W.PwrMapReorg = 0;
    }
    if (T > E.TrqMax.Trq[g]) {
        E.TrqMax.Trq[g] = T;
        E.TrqMax.nEngine[g] = n;
    }
    // while its reorganisation runs the map is the task's
    if (qorDrv_FlagGet(&W.PwrMapState) == WorkHandedOut) return;
    int i = QORDrv_Locate_Lin(W.PwrMapN, 100, W.PwrMapHint, n);
    W.PwrMapHint = i;
    if (i >= 99) {
        i = 99;
        report(d, 200, "QORDrv_LearnProcLod_DecShift",
               "Problems in locating the engine rpm for the powermap.");
    }
    W.CH_MinInd = std::min(W.CH_MinInd, i);
    W.CH_MaxInd = std::max(W.CH_MaxInd, i);
    double &cell = W.PwrMap[g][i];
    cell = g < P0.Knowl.Learn.G2GearNo ? std::max(cell, P) : P;
}

void qorDrv_LogPowerMapRows(const tQORDrv *d, int last)
{
    const auto &W = d->Learn;
    last = std::min(last, 99);
    QORDrv_ThrowEx(2, "n_eng[rpm] = ");
    for (int i = 0; i <= last; i++) QORDrv_ThrowEx(2, " %g ", W.PwrMapN[i] * num::Rads2RpmShort);
    QORDrv_ThrowEx(2, " \n");
    QORDrv_ThrowEx(2, "p_eng[kW]  = ");
    for (int i = 0; i <= last; i++) QORDrv_ThrowEx(2, " %g ", W.PwrMap[1][i] * 0.001);
    QORDrv_ThrowEx(2, " \n");
}

int QORDrv_LearnPowerMap(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    auto &W = d->Learn;
    const double nPwrMax = W.PwrMapIn[0], nEngine = W.PwrMapIn[1];
    int hi = std::clamp(W.CH_MaxInd, 0, 99);
    double *row = W.PwrMap[1];
    tQORDrvSpline *tab = QORDrv_LinIntGen(hi + 1, W.PwrMapN, row);
    double only = row[0]; // a single point: its value everywhere
    double upper = std::max({W.PwrMapN[hi], nPwrMax, nEngine});
    double step = (nPwrMax + 100) / 50;
    for (int i = 0; i < 100; i++) W.PwrMapN[i] = (i + 1) * step;
    int last = 0;
    for (int i = 0; i < 100 && W.PwrMapN[i] <= upper; i++) {
        row[i] = tab ? pAt(tab, W.PwrMapN[i]) : only;
        last = i;
    }
    if (verbose(d)) {
        QORDrv_ThrowEx(10, "LearnProc (t=%f): QORDrv_LearnPowerMap:  power map 1st gear "
                           "(reorganized) -> CH_MaxInd= %d  \n", W.PwrMapIn[2], last);
        qorDrv_LogPowerMapRows(d, last);
    }
    W.CH_MinInd = 100;
    W.CH_MaxInd = 0;
    QORDrv_LinIntDelete(tab);
    qorDrv_FlagSet(&W.PwrMapState, WorkDone);
    return 0;
}

void QORDrv_nEngineMinMaxSet(tQORDrvDr *drv, int gear)
{
    tQORDrv *d = qorDrv(drv);
    auto &lim = d->Prm.DecShift.nEngine.Limits;
    const int N = std::clamp(d->Prm.Adapt.nFGears, 1, 32);
    auto n = [d](int k) { return qorDrv_LearnNGrid(d, k); };
    if (gear == -1) {
        for (int g = 1; g <= N; g++) {
            lim.Min[g] = n(1);
            lim.Max[g] = n(6);
        }
        return;
    }
    for (int g = 1; g < gear && g <= N; g++) {
        lim.Min[g] = n(0);
        lim.Max[g] = n(1);
    }
    for (int g = std::max(1, gear + 1); g <= N; g++) {
        lim.Min[g] = n(4);
        lim.Max[g] = n(8);
    }
    if (gear >= 1 && gear <= 32) {
        lim.Min[gear] = n(1);
        lim.Max[gear] = 1.2 * n(8);
    }
    if (gear >= 0 && gear < N) lim.Min[gear + 1] = n(5);
}

int QORDrv_LearnNEng(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvParam &Pm = d->Prm;
    auto &W = d->Learn;
    const int lo = W.CH_MinInd, hi = W.CH_MaxInd;
    const int G = std::clamp(Pm.nFGears, 0, 32), N = std::clamp(Pm.Adapt.nFGears, 1, 32);
    const double *Ng = W.PwrMapN;
    if (verbose(d)) logMap(d, "QORDrv_LearnNEng (t=%f): power map -> CH_MinInd=%d CH_MaxInd= %d  \n");
    if (hi < lo || lo < 0 || hi > 99) return 1;
    for (int g = 1; g <= G; g++) fillRow(d, W.PwrMap[g], lo, hi);
    if (verbose(d))
        logMap(d, "QORDrv_LearnNEng (t=%f): power map -> CH_MinInd=%d CH_MaxInd= %d  (extrapolated)\n");
    const int NoP = hi - lo + 1;
    if (NoP == 1) return 1;
    auto n = [d](int k) { return qorDrv_LearnNGrid(d, k); };
    if (N < 2) {
        W.nmin[1] = n(0);
        W.nmax[N] = n(8);
    } else {
        const double dn = (Ng[hi] - Ng[lo]) / (5 * NoP);
        int ip = peakIndex(W.PwrMap[1], lo, hi);
        double np = Ng[ip];
        tQORDrvSpline *tab = QORDrv_LinIntGen(NoP, Ng + lo, W.PwrMap[1] + lo);
        for (int g = 1; g <= N - 1; g++) {
            int ipNext = peakIndex(W.PwrMap[g + 1], lo, hi);
            double npNext = Ng[ipNext];
            tQORDrvSpline *next = QORDrv_LinIntGen(NoP, Ng + lo, W.PwrMap[g + 1] + lo);
            double ig = Pm.iFGear[g];
            double q = ig != 0 ? Pm.iFGear[g + 1] / ig : 1;
            if (verbose(d)) {
                QORDrv_ThrowEx(10, "\n Max. rpm in gear=%d (NoP = %d, n[rpm], p[W]):", g, NoP);
                QORDrv_ThrowEx(10, " pmax in gear %d at n = %.0f  pmax in next gear %d at n = %.0f",
                               g, np * num::Rads2RpmShort, g + 1, npNext * num::Rads2RpmShort);
                QORDrv_ThrowEx(10, " Max rpm found, if p%d > p%d", g + 1, g);
            }
            // upshift: the first engine speed from the maximum on at which the next gear gives
            // more power at the same vehicle speed
            bool found = false;
            for (double L = np; L < Ng[hi]; L += dn) {
                double pg = pAt(tab, L), pn = pAt(next, q * L);
                if (verbose(d))
                    QORDrv_ThrowEx(10, "i=%d \t n%d = %.0f \t n%d = %.0f  \t p%d = %.0f \t p%d = %.0f \n",
                                   int((L - np) / dn), g, L * num::Rads2RpmShort, g + 1, q * L * num::Rads2RpmShort, g, pg,
                                   g + 1, pn);
                if (pn > pg) {
                    W.nmax[g] = L;
                    found = true;
                    break;
                }
            }
            if (!found) {
                W.nmax[g] *= 0.95;
                QORDrv_ThrowEx(100, "High optimal max. engine rpm (%frpm) in gear %d.",
                               W.nmax[g] * num::Rads2RpmShort, g);
                QORDRV_FN("QORDrv_LearnNEng");
                qorDrv_SetErr(d, 100);
            }
            // downshift into g + 1's range: where gear g falls below its best near the maximum
            double K = g == 1 ? std::min(np, (Ng[lo] + Ng[hi]) / 2) : np;
            double ps = pAt(tab, W.nmax[g]), pmax = pAt(tab, np);
            double thr = std::max(0.99 * pmax, ps);
            if (verbose(d)) {
                QORDrv_ThrowEx(10, "\n Min. rpm in gear=%d (n[rpm], p[W]):", g + 1);
                QORDrv_ThrowEx(10, " pmax = %.0f in gear %d at n = %.0f", pmax, g, np * num::Rads2RpmShort);
                QORDrv_ThrowEx(10, " p_s = %.0f in gear %d at NEngineMax = %.0f", ps, g,
                               W.nmax[g] * num::Rads2RpmShort);
                QORDrv_ThrowEx(10, " Min rpm found, if p%d < 0.99*pmax(%.0f) or p%d < p_s", g,
                               pmax, g);
            }
            found = false;
            for (; K > Ng[lo]; K -= dn) {
                double pk = pAt(tab, K);
                if (verbose(d)) QORDrv_ThrowEx(10, "n%d = %.0f \t  p%d = %.0f\n", g, K * num::Rads2RpmShort, g, pk);
                if (pk < thr) {
                    W.nmin[g + 1] = q * K;
                    found = true;
                    break;
                }
            }
            if (!found) {
                QORDrv_ThrowEx(200, "Problems in identifying the optimal min. engine rpm in gear %d.",
                               g + 1);
                QORDRV_FN("QORDrv_LearnNEng");
                qorDrv_SetErr(d, 200);
                W.nmin[g + 1] = 0.9 * np * q;
            }
            QORDrv_LinIntDelete(tab);
            tab = next;
            np = npNext;
        }
        QORDrv_LinIntDelete(tab);
        // plausibility: the downshift point well below the upshift point of the gear
        for (int g = 1; g <= N - 1; g++) {
            if (W.nmin[g] <= 0.75 * W.nmax[g]) continue;
            if (verbose(d))
                QORDrv_ThrowEx(10, "QORDrv_LearnNEng (t=%f): plausibility check: nmin[%d] (=%.0frpm) "
                                   "> 0.75*nmax[%d] (=%.0frpm)  \n",
                               d->t, g, W.nmin[g] * num::Rads2RpmShort, g, 0.75 * W.nmax[g] * num::Rads2RpmShort);
            W.nmin[g] = std::max(n(0), 0.75 * W.nmax[g]);
            if (verbose(d))
                QORDrv_ThrowEx(10, "QORDrv_LearnNEng (t=%f): corrected           nmin[%d] = %.0f rpm  \n",
                               d->t, g, W.nmin[g] * num::Rads2RpmShort);
        }
        W.nmin[1] = n(0);
        W.nmax[N] = n(8);
        // and the next gear's downshift point below this gear's upshift point
        for (int g = 1; N >= 3 && g <= N - 2; g++) {
            if (W.nmax[g] >= W.nmin[g + 1]) continue;
            if (verbose(d))
                QORDrv_ThrowEx(10, "QORDrv_LearnNEng (t=%f): plausibility check: nmax[%d] (=%.0frpm) "
                                   "> nmin[%d] (=%.0frpm)  \n",
                               d->t, g, W.nmax[g] * num::Rads2RpmShort, g + 1, W.nmin[g + 1] * num::Rads2RpmShort);
            W.nmin[g + 1] = std::max(n(0), 0.9 * W.nmax[g]);
            if (verbose(d))
                QORDrv_ThrowEx(10, "QORDrv_LearnNEng (t=%f): corrected           nmax[%d] (=%.0frpm) "
                                   "< nmin[%d] (=%.0frpm)  \n",
                               d->t, g, W.nmax[g] * num::Rads2RpmShort, g + 1, W.nmin[g + 1] * num::Rads2RpmShort);
        }
    }
    // into the knowledge of the fastest driving
    auto &K = Pm.Knowl.nEngine.MaxSpeed;
    for (int g = 1; g <= N; g++) {
        K.Min[g] = W.nmin[g];
        K.Max[g] = W.nmax[g];
    }
    return 0;
}
