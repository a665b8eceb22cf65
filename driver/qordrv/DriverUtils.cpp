// Driver-model library: accounted memory (every array of the library, counted in bytes with its
// peak, shared by all driver objects and the worker thread) and the parameter and knowledge
// record: defaults, the checks and corrections on the way into the driver, and the way back.
// Set-up and end of a run only; nothing here runs per cycle.
#include "driver/qordrv/qordriver_Internal.h"

#include "core/num/Vec3.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

// ---- memory accounting ----

namespace {

// Starts at the largest int32 value until a size is set. The allocation functions below don't test
// against it; they judge shortage by probing the heap.
std::atomic<int32_t> DriverSizeofMemory{2147483647};
// Counts the bytes the callers name, not what the heap really takes, so each release has to name
// the same size as the allocation. Atomic because the worker thread allocates too.
std::atomic<int32_t> DriverMemoryInUse{0};
std::atomic<int32_t> DriverMemoryInUse_max{0};

// Lock-free maximum. When the exchange fails, max is reloaded with the value another thread
// stored, and the loop ends once that is no longer below now. With now 500 and max 300, a thread
// that stores 600 in between makes the exchange fail, and 600 stays.
void raiseMax()
{
    int32_t now = DriverMemoryInUse.load();
    int32_t max = DriverMemoryInUse_max.load();
    while (now > max && !DriverMemoryInUse_max.compare_exchange_weak(max, now)) {
    }
}

// The largest of 1,000,000, 900,000 ... 100,000 bytes that can be had at once; 0 when none.
int freeMemoryProbe()
{
    // Asks for one contiguous block per step and gives it back at once, so nothing stays reserved.
    // The answer is rounded down to the step: with at most 350,000 bytes to be had in one piece
    // the result is 300,000.
    for (int size = 1000000; size >= 100000; size -= 100000) {
        void *p = malloc(size);
        if (p) {
            free(p);
            return size;
        }
    }
    return 0;
}

// The low-memory check after a successful allocation (already counted); when less than 200 kB
// remain, the block is released, the bytes it holds (size) are taken off again and NULL returned.
void *checkLowMemory(void *p, int size, int which)
{
    int probe = freeMemoryProbe();
    // The probe moves in steps of 100,000, so results of 200,000, 100,000 and 0 refuse the block,
    // 300,000 to 900,000 keep it with a warning, and 1,000,000 passes silently.
    if (probe <= 200000) {
        QORDrv_ThrowEx(401, "Not enough memory (<200 kByte)");
        QORDrv_ThrowEx(10, "Function: QORDrv_malloc (%d)", which);
        // For a realloc the caller has already added newSize - oldSize, so taking off the full new
        // size leaves the total lower by oldSize, which is right because the old block no longer
        // exists. Growing 800 to 1200 bytes adds 400, a refusal takes off 1200, net -800.
        DriverMemoryInUse -= size;
        free(p);
        return nullptr;
    }
    if (probe < 1000000) {
        QORDrv_ThrowEx(200, "Free memory less than %d kByte", probe / 1000);
        QORDrv_ThrowEx(10, "Function: QORDrv_malloc (%d)", which);
    }
    // The peak is raised only after the check, so a refused block never enters it through its own
    // call.
    raiseMax();
    return p;
}

} // namespace

void QORDrv_SetSizeofMemory(int size) { DriverSizeofMemory = size; }
int QORDrv_GetSizeofMemory(void) { return DriverSizeofMemory; }
// Only valid while no block is held: releasing an earlier block afterwards would drive the count
// below zero.
void QORDrv_InitMemoryInUse(void) { DriverMemoryInUse = 0; }
// Resets the peak to zero and not to the present use; the next successful allocation lifts it to
// the current total.
void QORDrv_InitMaxMemoryInUse(void) { DriverMemoryInUse_max = 0; }
int QORDrv_GetMemoryInUse(void) { return DriverMemoryInUse; }
int QORDrv_GetMaxMemoryInUse(void) { return DriverMemoryInUse_max; }

// The contents are uninitialised. NULL comes back both when the heap refuses and when the
// low-memory check takes the block away again; in either case nothing remains counted for it.
void *QORDrv_malloc(int size)
{
    void *p = malloc(size);
    if (!p) return nullptr;
    DriverMemoryInUse += size;
    return checkLowMemory(p, size, 1);
}

// Like QORDrv_malloc, but zeroed; the bytes counted are count times size, which is what
// QORDrv_free must be given later.
void *QORDrv_calloc(int count, int size)
{
    void *p = calloc(count, size);
    if (!p) return nullptr;
    DriverMemoryInUse += count * size;
    return checkLowMemory(p, count * size, 1);
}

// Only the difference is counted, so oldSize must be the size mem was last counted with, and 0
// when mem is NULL. A shrinking block gives a negative difference and lowers the total.
void *QORDrv_realloc(int oldSize, void *mem, int newSize)
{
    void *p = realloc(mem, newSize);
    if (!p) return nullptr;
    DriverMemoryInUse += newSize - oldSize;
    // A refused block takes the old one with it: the callers store the result in its place.
    return checkLowMemory(p, newSize, 2);
}

void QORDrv_free(int size, void *mem)
{
    // A NULL pointer returns before the count is touched, so releasing an array that was never
    // allocated, whatever size is named, doesn't falsify the total.
    if (!mem) return;
    DriverMemoryInUse -= size;
    free(mem);
}

// Meant for the point where all arrays have been released. A positive rest means blocks still held
// or released with too small a size, a negative one means sizes named too large.
void QORDrv_CheckMemoryInUse(void)
{
    int inUse = DriverMemoryInUse;
    if (inUse != 0) {
        QORDrv_ThrowEx(200, "DriverMemoryInUse = %ld, should be zero.\n", (long)inUse);
        QORDRV_FN("QORDrv_CheckMemoryInUse");
        // Cleared after the report, so that the same difference isn't carried into the next count.
        DriverMemoryInUse = 0;
    }
}

// A count of zero or less gives NULL without a message, and the matching release accepts that
// NULL. As NULL can also mean too little memory, a caller with n > 0 has to test the result.
double *qorDrv_AllocD(int n)
{
    return n > 0 ? static_cast<double *>(QORDrv_calloc(n, sizeof(double))) : nullptr;
}

int *qorDrv_AllocI(int n)
{
    return n > 0 ? static_cast<int *>(QORDrv_calloc(n, sizeof(int))) : nullptr;
}

namespace {

// Resizes an array by element count and keeps the accounting right for the cases realloc leaves
// open: no old array, and a new length of zero. The result replaces p, which must not be used
// afterwards.
template <class T> T *reallocArray(T *p, int nOld, int nNew)
{
    // A length of zero or less is a release. It is handled here because realloc with size 0 has no
    // uniform result across platforms.
    if (nNew <= 0) {
        QORDrv_free(nOld * (int)sizeof(T), p);
        return nullptr;
    }
    // Without an old array there are no old bytes to subtract, even if the caller passes a length;
    // it also makes the clearing below start at element 0.
    if (!p) nOld = 0;
    T *q = static_cast<T *>(QORDrv_realloc(nOld * (int)sizeof(T), p, nNew * (int)sizeof(T)));
    // realloc leaves the added part undefined, so it is zeroed to match the arrays from calloc.
    // Growing from 4 to 6 doubles counts 16 more bytes and clears elements 4 and 5.
    if (q && nNew > nOld) memset(q + nOld, 0, (nNew - nOld) * sizeof(T));
    return q;
}

} // namespace

double *qorDrv_ReallocD(double *p, int nOld, int nNew) { return reallocArray(p, nOld, nNew); }
int *qorDrv_ReallocI(int *p, int nOld, int nNew) { return reallocArray(p, nOld, nNew); }

// Takes the pointer by reference and clears it, so a second call does nothing. n must be the
// present length of the array, because it determines the bytes taken off the count.
void qorDrv_FreeD(double *&p, int n)
{
    QORDrv_free(n * (int)sizeof(double), p);
    p = nullptr;
}

void qorDrv_FreeI(int *&p, int n)
{
    QORDrv_free(n * (int)sizeof(int), p);
    p = nullptr;
}

// ---- parameter record ----

namespace {
// Highest gear number. The gear tables are indexed from 1, so loops run up to and including this
// value and element 0 stays unused.
constexpr int MaxGears = 32;


// |x|, raised to lo with the message fmt (value shown times show) when below it.
double absAtLeast(double x, double lo, double show, const char *fmt)
{
    // The sign is dropped before the comparison, so a negative limit counts by its size. For an
    // angle of 0.01 rad with a bound of 1 degree, show turns the value into 0.57 for the message,
    // and about 0.01745 rad is returned.
    x = fabs(x);
    if (x < lo) {
        QORDrv_ThrowEx(325, fmt, x * show);
        QORDRV_FN("QORDrv_ParamSet");
        x = lo;
    }
    return x;
}

// Prints the record sizes as this library was built with them, so that a calling program can
// compare them with its own. Both ParamSet and ParamGet call it when the operating mode asks for
// it.
void sizeReport(const tQORDrv *d, const char *head)
{
    QORDrv_ThrowEx(10, " ");
    QORDrv_ThrowEx(10, "%s (t=%f): Check of user structures size:", head, d->t);
    QORDrv_ThrowEx(10, "     size of parameter structure tQORDrvParam = %d", (int)sizeof(tQORDrvParam));
    QORDrv_ThrowEx(10, "     size of driver    structure tQORDrvDr    = %d", (int)sizeof(tQORDrvDr));
}

} // namespace

void QORDrv_SetParamDefaults(tQORDrvParam *p)
{
    // Must come first: every field not named below, such as Acc.UseVelDepend or the driver's file
    // name, has zero as its default through this call.
    memset(p, 0, sizeof *p);
    p->MultiStep = 1;
    p->OperatingMode = 1;
    p->AccTStep = 1;
    p->TrfLog_Tstop = 9999;

    p->Course.ShapeCoef = 1.0;
    p->Course.PylonShiftFdCoef = 0.1;
    p->Course.PylonShiftBkCoef = 0.1;

    p->Vel.CruisingSpeed = 1000 * num::Kmh2Ms;
    p->Vel.MinimumSpeed = 1 * num::Kmh2Ms;
    p->Vel.dtMinAccelDecel = 1.0;
    p->Vel.Random.Freq = 1.0;

    auto &T = p->Lat;
    T.Active = 1;
    T.RiderRollType = 3;
    T.StWhlAngleMax = 630 * num::Deg2RadShort;
    T.StWhlAngleVelMax = 500 * num::Deg2RadShort;
    T.StWhlAngleAccMax = 3000 * num::Deg2RadShort;
    T.StWhlTorqueMax = 20;
    T.StWhlTorqueVelMax = 1000;
    T.AccuracyCoef = 1.0;
    T.StTrqRequestSensitivity = 1.0;
    T.StTrqRequestCompCoef = 1.0;
    T.SteeringAmp = 1.0;
    T.RiderRollAmplify = 1.0;

    auto &L = p->Long;
    L.Active = 1;
    L.TractionControl = 1;
    L.dtAccBrake = 0.1;
    L.SmoothThrottleLimit = 1.0;
    L.AccuracyCoef = 1.0;
    L.Rally.BrakeSlipCoef = 0.5;
    L.Rally.SideSlipCoef = 0.5;
    L.DriveCycle.Tol = 0.5;
    L.ThrottleVelRelease = 10;
    L.ThrottleVelPush = 10;
    L.BrakeVelRelease = 10;
    L.BrakeVelPush = 10;
    L.ActuatorAccMax = 1000;
    L.ThrottleAmp = 1.0;
    L.BrakeAmp = 1.0;
    L.ClutchAmp = 1.0;
    L.tStart = 2.0;
    p->GearBoxKind = 1;

    auto &D = p->DecShift;
    D.UseBrakePark = 1;
    D.tSwitchGear = 0.5;
    D.tSSNeutralGear = -1.0;
    D.nEngineIdle = 1000 * num::Rpm2RadsShort;
    // Only gear 1 gets real speeds. The -9999 in the others marks them as unset, and
    // QORDrv_ParamSet then fills them from the gear below, so by default all forward gears end up
    // with the limits 1000 and 4000 rpm.
    for (int g = 2; g <= MaxGears; g++) {
        D.nEngine.Limits.Min[g] = D.nEngine.Limits.Max[g] = -9999;
        D.nEngine.Shift.Up[g] = D.nEngine.Shift.Down[g] = -9999;
    }
    D.nEngine.Limits.Min[1] = 1000 * num::Rpm2RadsShort;
    D.nEngine.Limits.Max[1] = 4000 * num::Rpm2RadsShort;
    D.nEngine.Shift.Up[1] = 9999 * num::Rpm2RadsShort;
    D.nEngine.Shift.Down[1] = 99 * num::Rpm2RadsShort;

    auto &A = p->Acc;
    A.axMax = 2.0;
    A.axMin = -4.0;
    A.ayMax = 4.0;
    // A single row is enough here, because QORDrv_ParamSet adds the second one.
    A.GGExp.n = 1;
    A.GGExp.v[0] = 50 * num::Kmh2Ms;
    A.GGExp.Acc[0] = 1.0;
    A.GGExp.Brake[0] = 1.0;
    A.Factor.Accel = 1.0;
    A.Factor.Decel = 1.0;
    A.Factor.Lateral = 0.95;
    A.VelDepend.n = 10;
    // Ten rows at 10, 20 ... 100 km/h with the same limits throughout; the table has no speed
    // dependence until the caller changes it.
    for (int i = 0; i < 10; i++) {
        A.VelDepend.v[i] = 10 * (i + 1) * num::Kmh2Ms;
        A.VelDepend.ax[i] = 5.0;
        A.VelDepend.axMin[i] = -5.0;
        A.VelDepend.ay[i] = 5.0;
    }

    auto &K = p->Knowl;
    K.Lat.LimitSideSlip = 10 * num::Deg2RadShort;
    // Unlike the gear speeds, these -9999 values are not replaced in QORDrv_ParamSet; they reach
    // the driver's settings as they are.
    K.Lat.tPreview = K.Lat.tYawPro = K.Lat.tPreDyn = -9999;
    K.Lat.StWhlTorqueAmplify = K.Lat.StWhlTorqueAmplifyC = K.Lat.StWhlTorqueAmplifyV = -9999;
    K.Long.tPreStart = 0.1;
    K.Long.StartRpmOffset = 500 * num::Rpm2RadsShort;
    K.Long.AccPosMax = 1.0;
    K.Long.BrakePedalFMax = 500;
    K.Long.BrakeLeverFMax = 150;
    K.Long.tPreviewAcc = K.Long.tPreviewBra = -9999;
    K.Long.tPreEngDyn = K.Long.tPreBraDyn = -9999;
    K.Long.SlipMax.n = 2;
    K.Long.SlipMax.v[0] = 10 * num::Kmh2Ms;
    K.Long.SlipMax.v[1] = 20 * num::Kmh2Ms;
    K.Long.SlipMax.Slip[0] = K.Long.SlipMax.Slip[1] = 0.2;
    // The side slip is an angle in radians, chosen so that its sine equals the slip of 0.2: about
    // 0.201 rad or 11.5 degrees.
    K.Long.SlipMax.SideSlip[0] = K.Long.SlipMax.SideSlip[1] = asin(0.2);
    K.Long.vIdle = 10 * num::Kmh2Ms;
    K.Long.axDragG1 = 0.5;

    p->iDiff = 3.84;
    p->rWheel = 0.3;
    p->nFGears = 5;
    const double ratios[] = {3.58, 2.05, 1.35, 0.95, 0.76};
    // The ratio list starts at index 0 and the gears at 1, hence g - 1. Gears 6 to 32 get 0.75, so
    // raising nFGears alone still finds a filled table.
    for (int g = 1; g <= MaxGears; g++) {
        p->iFGear[g] = g <= 5 ? ratios[g - 1] : 0.75;
        p->iBGear[g] = 99999;
    }
    p->nBGears = 1;

    auto &V = K.Vhcl;
    V.LenFront = 1.2;
    V.LenRear = 1.6;
    V.Width = 1.8;
    V.Mass = 2000;
    // Left and right add up to the Width of 1.8 above. QORDrv_ParamSet takes the vehicle's width
    // from these two and doesn't read Width.
    V.Drv2CarEndLeft = 0.9;
    V.Drv2CarEndRight = 0.9;
    V.xJerkMax = 500;
    V.yJerkMax = 500;
    V.yawJerkMax = 5000 * num::Deg2RadShort;
    V.t_TPacc = 0.001;
    V.DrivelineKind = 1;
    V.hCOG = 0.5;

    p->Learn.Remember = 1;
    p->Adapt.WeakSide = 1;
    p->Adapt.LimitSpeed = 500 * num::Kmh2Ms;
    p->Adapt.RaceLearnRate = 0.75;
    p->Adapt.JerkYRed = 0.05;
    K.Learn.G2GearNo = K.Learn.G3GearNo = -9999;
    K.Learn.axBravG2nEng05 = -9999;

    auto &F = p->Traffic;
    F.TimeGapMin = 1.8;
    F.TimeGapMax = 3.6;
    F.DistMin = 6.0;
    F.DistMax = 250;
    F.EcoCoef = 0.75;
    F.Overtake.Rate = 1.0;
    F.Overtake.dSpeedMin = 10 * num::Kmh2Ms;
    F.Overtake.Multilane = 1;
    F.Overtake.tLPOffset = -1.0;
    F.Ongoing.FollowVelThresh = 60 * num::Kmh2Ms;
    F.Ongoing.OvertakeVelDiff = 20 * num::Kmh2Ms;
    F.tUpdate = 0.01;
}

// Copies the caller's record into the driver's working settings and corrects values on the way.
// Most corrections are silent; only some are reported. The record must be writable: single-row
// tables and unset gear speeds are completed in it as well, so a second call with the same record
// finds them complete.
void QORDrv_ParamSet(tQORDrvDr *drv, tQORDrvParam *p)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvParam &W = d->Prm; // the working settings
    if (p->OperatingMode == QORDrv_OpSizeReport) sizeReport(d, "QORDrv_ParamSet");

    // control information
    memcpy(W.DrvFName, p->DrvFName, sizeof W.DrvFName);
    // Ends the name even if the caller filled the whole field; an overlong name loses its last
    // character.
    W.DrvFName[sizeof W.DrvFName - 1] = '\0';
    W.MultiThread = p->MultiThread;
    W.BlockSim = p->BlockSim;
    W.WallClock = p->WallClock;
    W.MultiStep = p->MultiStep;
    W.OperatingMode = p->OperatingMode;
    W.AccTStep = p->AccTStep;
    W.OutSdcv = p->OutSdcv;
    W.OutAeroSp = p->OutAeroSp;
    W.tStartActivity = p->tStartActivity;
    W.TrfLog_Tstart = p->TrfLog_Tstart;
    W.TrfLog_Tstop = p->TrfLog_Tstop;
    d->MultiStepCnt = 0;

    W.Course = p->Course;
    W.Course.CornerCutCoef = std::max<double>(0, p->Course.CornerCutCoef);

    W.Vel = p->Vel;
    // The lower bound is 0.01 km/h in m/s (0.01 / 3.6 = 1 / 360), so the minimum speed is never
    // zero or negative.
    W.Vel.MinimumSpeed = std::max<double>(1.0 / 360, p->Vel.MinimumSpeed);
    W.Vel.dtMinAccelDecel = std::max<double>(0, p->Vel.dtMinAccelDecel);
    // The amplitude is given in km/h and kept in m/s, so 7.2 becomes 2. QORDrv_ParamGet converts
    // it back from this value.
    d->vRandomAmp = p->Vel.Random.Amp / num::Ms2Kmh;
    // Frequencies below 1e-6, zero and negative ones included, become a period of 1e6 instead of a
    // division by zero. QORDrv_ParamGet then returns 1e-6 for a given 0.
    d->tRandomPeriod = p->Vel.Random.Freq < 1e-6 ? 1e6 : 1 / p->Vel.Random.Freq;

    auto &T = W.Lat;
    const auto &pT = p->Lat;
    // Copies the whole block first, so fields without a rule below arrive unchanged; the following
    // lines overwrite only those that need a bound. The blocks for speed and longitudinal control
    // work the same way.
    T = pT;
    T.StWhlAngleMax = absAtLeast(pT.StWhlAngleMax, num::Deg2RadShort, 1 / num::Deg2RadShort,
                                 "StWhlAngleMax too small (%fdeg), has to be bigger than 1 deg.");
    T.StWhlAngleVelMax = absAtLeast(pT.StWhlAngleVelMax, num::Deg2RadShort, 1 / num::Deg2RadShort,
                                    "StWhlAngleVelMax too small (%fdeg/s), has to be bigger than 1 deg/s.");
    T.StWhlAngleAccMax = absAtLeast(pT.StWhlAngleAccMax, num::Deg2RadShort, 1 / num::Deg2RadShort,
                                    "StWhlAngleAccMax too small (%fdeg/ss), has to be bigger than 1 deg/ss.");
    T.StWhlTorqueMax = absAtLeast(pT.StWhlTorqueMax, 0.1, 1,
                                  "StWhlTorqueMax too small (%fNm), has to be bigger than 0.1 Nm.");
    T.StWhlTorqueVelMax = absAtLeast(pT.StWhlTorqueVelMax, 0.1, 1,
                                     "StWhlTorqueVelMax too small (%fNm/s), has to be bigger than 0.1 Nm/s.");
    T.DevMax = std::max<double>(0, pT.DevMax);
    T.tReact = std::max<double>(0, pT.tReact);
    T.DevProReact = std::max<double>(0, pT.DevProReact);
    T.tDwell = std::max<double>(0, pT.tDwell);
    T.StAHandOverHand = std::max<double>(0, pT.StAHandOverHand);
    T.tHandOverHand = std::max<double>(0, pT.tHandOverHand);
    T.AccuracyCoef = std::max<double>(0, pT.AccuracyCoef);
    T.StTrqRequestSensitivity = std::max<double>(0, pT.StTrqRequestSensitivity);
    // This factor and the steering amplification get a small positive floor instead of 0, so
    // neither can vanish or change sign.
    T.StTrqRequestCompCoef = std::max<double>(0.001, pT.StTrqRequestCompCoef);
    T.SteeringAmp = std::max<double>(0.01, pT.SteeringAmp);

    auto &L = W.Long;
    const auto &pL = p->Long;
    L = pL;
    if (pL.DrivMaxSpeed != 0 && pL.DrivMaxSpeed != 1 && pL.DrivMaxSpeed != 2) {
        QORDrv_ThrowEx(325, "Wrong value for drive with max speed, it will be set to %d", 0);
        QORDRV_FN("QORDrv_ParamSet");
        L.DrivMaxSpeed = 0;
    }
    L.dtAccBrake = std::max<double>(0.001, fabs(pL.dtAccBrake));
    L.DevMax = fabs(pL.DevMax);
    L.tReact = std::max<double>(0, pL.tReact);
    L.SmoothCoef = std::max<double>(0, pL.SmoothCoef);
    L.SmoothThrottleLimit = std::max<double>(0, pL.SmoothThrottleLimit);
    L.AccuracyCoef = std::max<double>(0, pL.AccuracyCoef);
    L.Road3DRedCoef = std::clamp(pL.Road3DRedCoef, 0.0, 1.0);
    L.Rally.BrakeSlipCoef = std::max<double>(0, pL.Rally.BrakeSlipCoef);
    L.Rally.SideSlipCoef = std::max<double>(0, pL.Rally.SideSlipCoef);
    L.DriveCycle.Coef = std::max<double>(0, pL.DriveCycle.Coef);
    L.DriveCycle.Tol = std::max<double>(0, pL.DriveCycle.Tol);
    // The rates are kept as magnitudes: a release speed given as -10 has the same effect as 10.
    // Zero is let through.
    L.ThrottleVelRelease = fabs(pL.ThrottleVelRelease);
    L.ThrottleVelPush = fabs(pL.ThrottleVelPush);
    L.BrakeVelRelease = fabs(pL.BrakeVelRelease);
    L.BrakeVelPush = fabs(pL.BrakeVelPush);
    L.ActuatorAccMax = fabs(pL.ActuatorAccMax);
    L.tStart = std::max<double>(0, pL.tStart);

    // g-g exponent table: a single row is completed to two, here and in the caller's record
    auto &pG = p->Acc.GGExp;
    // Runs before the table is copied, so record and driver both get two rows. From a row at 13.9
    // m/s comes a second one at 23.9 m/s with the same exponents, which makes the table constant
    // over speed.
    if (pG.n == 1) {
        pG.n = 2;
        pG.v[1] = pG.v[0] + 10;
        pG.Acc[1] = pG.Acc[0];
        pG.Brake[1] = pG.Brake[0];
    }
    // Only a report: an empty table is still copied, with its count limited to 0.
    if (pL.Active && pG.n <= 0) {
        QORDrv_ThrowEx(325, "No values defined for GG-Exponent.");
        QORDRV_FN("QORDrv_ParamSet");
    }
    auto &A = W.Acc;
    A.GGExp = pG;
    A.GGExp.n = std::clamp(pG.n, 0, 20);

    // The sign convention is enforced whatever the caller wrote: axMax and ayMax positive, axMin
    // negative, none of them zero. An axMin of 4 becomes -4, and 0 becomes -1e-10.
    A.axMax = std::max<double>(1e-10, fabs(p->Acc.axMax));
    A.axMin = std::min(-1e-10, -fabs(p->Acc.axMin));
    A.ayMax = std::max<double>(1e-10, fabs(p->Acc.ayMax));
    A.UseVelDepend = p->Acc.UseVelDepend;
    A.Factor.Accel = std::max<double>(0.01, p->Acc.Factor.Accel);
    A.Factor.Decel = std::max<double>(0.01, p->Acc.Factor.Decel);
    A.Factor.Lateral = std::max<double>(0.01, p->Acc.Factor.Lateral);
    // With no rows given, the driver keeps the table it had before this call. The count is limited
    // to 50 rows.
    if (p->Acc.VelDepend.n > 0) {
        A.VelDepend = p->Acc.VelDepend;
        A.VelDepend.n = std::min(p->Acc.VelDepend.n, 50);
    }

    W.PTKind = p->PTKind;
    W.GearBoxKind = p->GearBoxKind;
    // A box that allows both ways counts as manually shifted only while neither the controller
    // dynamics nor the vehicle limits are being adapted.
    d->ManualShift = p->GearBoxKind == GearBoxManual ||
                     (p->GearBoxKind == GearBoxAutoManual && !p->Adapt.ControllerDyn && !p->Adapt.VehicleLimits);

    auto &D = W.DecShift;
    const auto &pD = p->DecShift;
    D.UseBrakePark = pD.UseBrakePark;
    D.tSwitchGear = pD.tSwitchGear;
    D.AsymClutch = std::clamp(pD.AsymClutch, -0.99, 0.99);
    // Values of -99 or less are a marker and must pass unclamped; clamping would turn them into a
    // real asymmetry of -0.99.
    D.AsymClutchDown = pD.AsymClutchDown > -99 ? std::clamp(pD.AsymClutchDown, -0.99, 0.99)
                                                : pD.AsymClutchDown;
    D.AsymShift = std::clamp(pD.AsymShift, -0.99, 0.99);
    D.tSSNeutralGear = pD.tSSNeutralGear;
    D.nEngineIdle = pD.nEngineIdle;

    // Per-gear engine speeds: an unset gear takes the one below it, in the driver and in the record.
    int nF = std::clamp(p->nFGears, 0, MaxGears);
    double *src[4] = {p->DecShift.nEngine.Limits.Min, p->DecShift.nEngine.Limits.Max,
                      p->DecShift.nEngine.Shift.Up, p->DecShift.nEngine.Shift.Down};
    double *dst[4] = {D.nEngine.Limits.Min, D.nEngine.Limits.Max, D.nEngine.Shift.Up,
                      D.nEngine.Shift.Down};
    for (int k = 0; k < 4; k++) {
        dst[k][1] = src[k][1];
        for (int g = 2; g <= nF; g++) {
            // Going upwards lets a value carry over several gears. With gear 1 at 1000, gear 3 at
            // 1500 and the rest unset, gears 2 to 5 become 1000, 1500, 1500, 1500. Gear 1 has none
            // below it and is copied as given.
            if (src[k][g] <= -9990) src[k][g] = dst[k][g - 1];
            dst[k][g] = src[k][g];
        }
    }

    // basic vehicle data
    auto &V = W.Knowl.Vhcl;
    const auto &pV = p->Knowl.Vhcl;
    V.Class = pV.Class;
    W.iDiff = p->iDiff;
    W.rWheel = p->rWheel;
    W.nFGears = nF;
    for (int g = 1; g <= nF; g++) W.iFGear[g] = p->iFGear[g];
    W.nBGears = std::clamp(p->nBGears, 0, MaxGears);
    for (int g = 1; g <= W.nBGears; g++) W.iBGear[g] = p->iBGear[g];
    V.LenFront = fabs(pV.LenFront);
    V.LenRear = fabs(pV.LenRear);
    V.Drv2CarEndFront = fabs(pV.Drv2CarEndFront);
    V.Drv2CarEndRear = fabs(pV.Drv2CarEndRear);
    V.Drv2CarEndLeft = fabs(pV.Drv2CarEndLeft);
    V.Drv2CarEndRight = fabs(pV.Drv2CarEndRight);
    V.Mass = fabs(pV.Mass);
    V.xJerkMax = pV.xJerkMax;
    V.yJerkMax = pV.yJerkMax;
    V.yawJerkMax = pV.yawJerkMax;
    V.t_TPacc = pV.t_TPacc;
    // Derived sizes with a floor of 2 m. The defaults give 1.2 + 1.6 = 2.8 for the wheelbase,
    // while the length, whose two parts default to zero, becomes 2.
    d->WheelBase = std::max<double>(2, V.LenFront + V.LenRear);
    d->VhclLength = std::max<double>(2, V.Drv2CarEndFront + V.Drv2CarEndRear);
    d->VhclWidth = V.Drv2CarEndLeft + V.Drv2CarEndRight;

    // controller-dynamics knowledge
    auto &KT = W.Knowl.Lat;
    KT = p->Knowl.Lat;
    KT.LimitSideSlip = absAtLeast(p->Knowl.Lat.LimitSideSlip, num::Deg2RadShort, 1 / num::Deg2RadShort,
                                  "LimitSideSlip too small (%fdeg), has to be bigger than 1 deg.");
    auto &KL = W.Knowl.Long;
    const auto &pKL = p->Knowl.Long;
    KL.tPreStart = std::max<double>(0, pKL.tPreStart);
    KL.StartRpmOffset = pKL.StartRpmOffset;
    KL.AccPosMax = pKL.AccPosMax;
    KL.BrakePedalFMax = pKL.BrakePedalFMax;
    KL.BrakeLeverFMax = pKL.BrakeLeverFMax;
    KL.tPreviewAcc = pKL.tPreviewAcc;
    KL.tPreviewBra = pKL.tPreviewBra;
    KL.tPreEngDyn = pKL.tPreEngDyn;
    KL.tPreBraDyn = pKL.tPreBraDyn;
    KL.tPreEngDead = pKL.tPreEngDead;
    KL.tPreBraDead = pKL.tPreBraDead;
    KL.ThrottlePfP = pKL.ThrottlePfP;
    KL.BrakePfP = pKL.BrakePfP;

    // maximum-slip table, only with remembered knowledge
    if (p->Learn.Remember) {
        auto &pS = p->Knowl.Long.SlipMax;
        if (pS.n <= 0) {
            QORDrv_ThrowEx(325, "No values defined for SlipMax.");
            QORDRV_FN("QORDrv_ParamSet");
        }
        if (pS.n == 1) {
            pS.n = 2;
            pS.v[1] = pS.v[0] + 10;
            pS.Slip[1] = pS.Slip[0];
            pS.SideSlip[1] = pS.SideSlip[0];
        }
        KL.SlipMax = pS;
        KL.SlipMax.n = std::clamp(pS.n, 0, 34);
    }

    // vehicle limits, learning and adaption settings
    V.DrivelineKind = pV.DrivelineKind;
    V.hCOG = pV.hCOG;
    auto &KN = W.Knowl.Learn;
    const auto &pKN = p->Knowl.Learn;
    KN.nEngineIdle = pKN.nEngineIdle;
    KL.nEngineMax = pKL.nEngineMax;
    KL.vIdle = pKL.vIdle;
    KL.vMax = pKL.vMax;
    KN.G2GearNo = pKN.G2GearNo;
    KN.G3GearNo = pKN.G3GearNo;
    KN.vG2nEng025 = pKN.vG2nEng025;
    KN.vG2nEng075 = pKN.vG2nEng075;
    KN.axBravG2nEng05 = pKN.axBravG2nEng05;
    KN.axAccG2 = pKN.axAccG2;
    KL.axDragG1 = fabs(pKL.axDragG1);
    W.Learn = p->Learn;
    W.Adapt = p->Adapt;
    // Reduced to a pure sign: any negative value gives -1, and zero counts as 1.
    W.Adapt.WeakSide = p->Adapt.WeakSide < 0 ? -1 : 1;
    W.Adapt.nFGears = std::clamp(p->Adapt.nFGears, 0, MaxGears);
    d->tExcitLat = 25;

    // Bounded by the gear count of the adaption, not by nFGears of the gearbox; the two are
    // separate fields and may differ.
    for (int g = 1; g <= W.Adapt.nFGears; g++) {
        W.Knowl.nEngine.MaxSpeed.Min[g] = p->Knowl.nEngine.MaxSpeed.Min[g];
        W.Knowl.nEngine.MaxSpeed.Max[g] = p->Knowl.nEngine.MaxSpeed.Max[g];
        KN.vnEng05[g] = pKN.vnEng05[g];
        KN.axAccMax[g] = pKN.axAccMax[g];
        KN.ayMax[g] = pKN.ayMax[g];
    }

    W.Traffic = p->Traffic;
}

// Writes the working settings back, so the caller sees the corrected values and not those it
// passed in. The two flags select independent parts and may be combined; with neither set only the
// traffic settings are written. The Info results travel only in this direction, since
// QORDrv_ParamSet doesn't read them.
void QORDrv_ParamGet(tQORDrvDr *drv, tQORDrvParam *p, int basic, int knowledge)
{
    tQORDrv *d = qorDrv(drv);
    const tQORDrvParam &W = d->Prm;
    if (W.OperatingMode == QORDrv_OpSizeReport) sizeReport(d, "QORDrv_ParamGet");

    // These switches come back with either part. The remaining adaption values returned, such as
    // the gear count and the learning rate, belong to the knowledge part.
    if (basic || knowledge) {
        p->Learn.Remember = W.Learn.Remember;
        p->Adapt.VehicleLimits = W.Adapt.VehicleLimits;
        p->Adapt.ControllerDyn = W.Adapt.ControllerDyn;
        p->Adapt.NoLaDy = W.Adapt.NoLaDy;
        p->Adapt.MaxSpeed = W.Adapt.MaxSpeed;
        p->Adapt.KnowlFlag = W.Adapt.KnowlFlag;
        p->Adapt.MinimizeYFlag = W.Adapt.MinimizeYFlag;
        p->Adapt.WeakSide = W.Adapt.WeakSide;
        p->Adapt.LimitSpeed = W.Adapt.LimitSpeed;
    }

    if (basic) {
        memcpy(p->DrvFName, W.DrvFName, sizeof p->DrvFName);
        p->MultiThread = W.MultiThread;
        p->BlockSim = W.BlockSim;
        p->WallClock = W.WallClock;
        p->MultiStep = W.MultiStep;
        p->OperatingMode = W.OperatingMode;
        p->AccTStep = W.AccTStep;
        p->OutSdcv = W.OutSdcv;
        p->OutAeroSp = W.OutAeroSp;
        p->tStartActivity = W.tStartActivity;
        p->TrfLog_Tstart = W.TrfLog_Tstart;
        p->TrfLog_Tstop = W.TrfLog_Tstop;
        p->Course = W.Course;
        p->Lat = W.Lat;
        double tStart = p->Long.tStart; // a knowledge field: back only with the knowledge
        p->Long = W.Long;
        p->Long.tStart = tStart;
        p->Vel = W.Vel;
        // Overwrites what the block copy above just delivered with the values converted back from
        // the driver's own units, so these two lines have to follow it.
        p->Vel.Random.Amp = d->vRandomAmp * num::Ms2Kmh;
        p->Vel.Random.Freq = 1 / d->tRandomPeriod;
        p->PTKind = W.PTKind;
        p->GearBoxKind = W.GearBoxKind;

        auto &D = p->DecShift;
        const auto &WD = W.DecShift;
        D.UseBrakePark = WD.UseBrakePark;
        D.tSwitchGear = WD.tSwitchGear;
        D.AsymClutch = WD.AsymClutch;
        D.AsymClutchDown = WD.AsymClutchDown;
        D.AsymShift = WD.AsymShift;
        D.tSSNeutralGear = WD.tSSNeutralGear;
        D.nEngineIdle = WD.nEngineIdle;
        // Only the driver's gears are written; entries above nFGears keep what the caller's record
        // held.
        for (int g = 1; g <= W.nFGears; g++) {
            D.nEngine.Limits.Min[g] = WD.nEngine.Limits.Min[g];
            D.nEngine.Limits.Max[g] = WD.nEngine.Limits.Max[g];
            D.nEngine.Shift.Up[g] = WD.nEngine.Shift.Up[g];
            D.nEngine.Shift.Down[g] = WD.nEngine.Shift.Down[g];
        }

        auto &A = p->Acc;
        A.axMax = W.Acc.axMax;
        A.axMin = W.Acc.axMin;
        A.ayMax = W.Acc.ayMax;
        A.GGExp.n = W.Acc.GGExp.n;
        for (int i = 0; i < W.Acc.GGExp.n; i++) {
            A.GGExp.v[i] = W.Acc.GGExp.v[i];
            A.GGExp.Acc[i] = W.Acc.GGExp.Acc[i];
            A.GGExp.Brake[i] = W.Acc.GGExp.Brake[i];
        }
        A.UseVelDepend = W.Acc.UseVelDepend;
        A.Factor = W.Acc.Factor;
        // With knowledge requested as well, the table follows further down regardless of
        // UseVelDepend. With basic alone and the table not in use, the caller's rows stay
        // untouched.
        if (!knowledge && W.Acc.UseVelDepend) A.VelDepend = W.Acc.VelDepend;

        auto &V = p->Knowl.Vhcl;
        const auto &WV = W.Knowl.Vhcl;
        V.Class = WV.Class;
        p->iDiff = W.iDiff;
        p->rWheel = W.rWheel;
        p->nFGears = W.nFGears;
        for (int g = 1; g <= W.nFGears; g++) p->iFGear[g] = W.iFGear[g];
        p->nBGears = W.nBGears;
        for (int g = 1; g <= W.nBGears; g++) p->iBGear[g] = W.iBGear[g];
        V.LenFront = WV.LenFront;
        V.LenRear = WV.LenRear;
        // Not a stored setting but the sum of the left and right distances, so it can differ from
        // the Width the caller once entered.
        V.Width = d->VhclWidth;
        V.Mass = WV.Mass;
        V.Drv2CarEndLeft = WV.Drv2CarEndLeft;
        V.Drv2CarEndRight = WV.Drv2CarEndRight;
        V.xJerkMax = WV.xJerkMax;
        V.yJerkMax = WV.yJerkMax;
        V.yawJerkMax = WV.yawJerkMax;
        V.t_TPacc = WV.t_TPacc;
    }

    if (knowledge) {
        p->Knowl.Lat = W.Knowl.Lat;
        p->Long.tStart = W.Long.tStart;
        auto &KL = p->Knowl.Long;
        const auto &WKL = W.Knowl.Long;
        KL.tPreStart = WKL.tPreStart;
        KL.StartRpmOffset = WKL.StartRpmOffset;
        KL.AccPosMax = WKL.AccPosMax;
        KL.BrakePedalFMax = WKL.BrakePedalFMax;
        KL.BrakeLeverFMax = WKL.BrakeLeverFMax;
        KL.tPreviewAcc = WKL.tPreviewAcc;
        KL.tPreviewBra = WKL.tPreviewBra;
        KL.tPreEngDyn = WKL.tPreEngDyn;
        KL.tPreBraDyn = WKL.tPreBraDyn;
        KL.tPreEngDead = WKL.tPreEngDead;
        KL.tPreBraDead = WKL.tPreBraDead;
        KL.ThrottlePfP = WKL.ThrottlePfP;
        KL.BrakePfP = WKL.BrakePfP;

        p->Knowl.Vhcl.DrivelineKind = W.Knowl.Vhcl.DrivelineKind;
        p->Knowl.Vhcl.hCOG = W.Knowl.Vhcl.hCOG;
        auto &KN = p->Knowl.Learn;
        const auto &WKN = W.Knowl.Learn;
        KN.nEngineIdle = WKN.nEngineIdle;
        KL.nEngineMax = WKL.nEngineMax;
        KL.vIdle = WKL.vIdle;
        KL.vMax = WKL.vMax;
        KN.G2GearNo = WKN.G2GearNo;
        KN.G3GearNo = WKN.G3GearNo;
        KN.vG2nEng025 = WKN.vG2nEng025;
        KN.vG2nEng075 = WKN.vG2nEng075;
        KN.axBravG2nEng05 = WKN.axBravG2nEng05;
        KN.axAccG2 = WKN.axAccG2;
        KL.axDragG1 = WKL.axDragG1;
        p->Adapt.JerkYRed = W.Adapt.JerkYRed;
        p->Adapt.RaceLearnRate = W.Adapt.RaceLearnRate;
        memcpy(p->Info.PTSlipMax, W.Info.PTSlipMax, sizeof p->Info.PTSlipMax);
        p->Info.tYawPro = W.Info.tYawPro;
        p->Adapt.nFGears = W.Adapt.nFGears;
        for (int g = 1; g <= W.Adapt.nFGears; g++) {
            KN.vnEng05[g] = WKN.vnEng05[g];
            KN.axAccMax[g] = WKN.axAccMax[g];
            p->Info.Engine.PwrMax.Pwr[g] = W.Info.Engine.PwrMax.Pwr[g];
            p->Info.Engine.PwrMax.nEngine[g] = W.Info.Engine.PwrMax.nEngine[g];
            p->Info.Engine.TrqMax.Trq[g] = W.Info.Engine.TrqMax.Trq[g];
            p->Info.Engine.TrqMax.nEngine[g] = W.Info.Engine.TrqMax.nEngine[g];
            p->Knowl.nEngine.MaxSpeed.Min[g] = W.Knowl.nEngine.MaxSpeed.Min[g];
            p->Knowl.nEngine.MaxSpeed.Max[g] = W.Knowl.nEngine.MaxSpeed.Max[g];
            KN.ayMax[g] = WKN.ayMax[g];
            p->Info.ayMax.StWhlA[g] = W.Info.ayMax.StWhlA[g];
        }
        p->Acc.VelDepend = W.Acc.VelDepend;

        // The slip table without the rows the learning discarded (speed -99), at least two rows.
        auto &S = KL.SlipMax;
        const auto &WS = WKL.SlipMax;
        // Doubles as the write index, so kept rows close up over the discarded ones: speeds 3,
        // -99, 6 come back as 3, 6 with a count of 2.
        S.n = 0;
        for (int i = 0; i < WS.n; i++) {
            if (WS.v[i] == -99) continue;
            S.v[S.n] = WS.v[i];
            S.Slip[S.n] = WS.Slip[i];
            S.SideSlip[S.n] = WS.SideSlip[i];
            S.n++;
        }
        // Nothing left, or an empty table from the start: two rows with equal small values stand
        // in, so the result is still a valid input for QORDrv_ParamSet.
        if (S.n == 0) {
            S.n = 2;
            S.v[0] = 10;
            S.v[1] = 20;
            S.Slip[0] = S.Slip[1] = 0.01;
            S.SideSlip[0] = S.SideSlip[1] = num::Deg2RadShort;
        } else if (S.n == 1) {
            // Same completion as in QORDrv_ParamSet: a second row 10 m/s higher with equal values,
            // so the slip is constant over speed.
            S.n = 2;
            S.v[1] = S.v[0] + 10;
            S.Slip[1] = S.Slip[0];
            S.SideSlip[1] = S.SideSlip[0];
        }
    }

    // Outside both parts, so the traffic settings are returned on every call.
    p->Traffic = W.Traffic;
}
