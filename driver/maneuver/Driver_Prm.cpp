// The driver's parameters and knowledge: presets from the vehicle, the keys "Driver.*" of the
// driver template or the test run, the knowledge section the test run names, the checks of the
// vehicle data, and the learned values written into the driver results file. Start and end
// threads only.
#include "driver/maneuver/Driver.h"

#include "core/num/Vec3.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr double rpm = 2 * M_PI / 60;

// What a key's value may be, and what becomes of one beyond it. The library takes several
// values only within bounds and corrects the others itself (|x|, max(lo, x), a clamp); the
// adapter names each such value with its key and file, and refuses what no driver can use: a
// value that is no finite number, a time, length or limit below 0.
enum class Out {
    Refuse, // beyond lo .. hi: refused
    Raise,  // below lo: the library raises it to lo
    Abs,    // below 0: the library takes its absolute value (at least lo)
    Clamp,  // beyond lo .. hi: the library clamps it
    Unset,  // below lo: refused, unless it is the mark of a value not known (-9990 or less)
};
struct tRange {
    double lo = -HUGE_VAL, hi = HUGE_VAL; // in the key's unit
    Out out = Out::Refuse;
};
constexpr tRange NonNeg{0, HUGE_VAL, Out::Refuse};
constexpr tRange Raise0{0, HUGE_VAL, Out::Raise};
constexpr tRange AbsVal{0, HUGE_VAL, Out::Abs};
constexpr tRange KnownTime{0, HUGE_VAL, Out::Unset};
constexpr double UnsetMark = -9990; // values at or below it are not known (yet)

// The check of a value x read from key (in its unit) against r; false when it is refused.
bool inRange(tInfo *inf, const std::string &key, double x, const tRange &r)
{
    const char *k = key.c_str(), *text = iValueText(inf, k);
    switch (r.out) {
    case Out::Refuse:
        if (x < r.lo) return iValueError(inf, k, "Value '%s' is below %g", text, r.lo), false;
        if (x > r.hi) return iValueError(inf, k, "Value '%s' is above %g", text, r.hi), false;
        return true;
    case Out::Unset:
        if (x < r.lo && x > UnsetMark)
            return iValueError(inf, k,
                               "Value '%s' is below %g (and above %g, the mark of a value not "
                               "known)",
                               text, r.lo, UnsetMark),
                   false;
        return true;
    case Out::Raise:
        if (x < r.lo) iValueWarn(inf, k, "Value '%s' is below %g: %g is used", text, r.lo, r.lo);
        return true;
    case Out::Abs:
        if (x < 0)
            iValueWarn(inf, k, "Value '%s' is below 0: its absolute value %g is used", text,
                       std::max(-x, r.lo));
        return true;
    case Out::Clamp:
        if (x < r.lo) iValueWarn(inf, k, "Value '%s' is below %g: %g is used", text, r.lo, r.lo);
        if (x > r.hi) iValueWarn(inf, k, "Value '%s' is above %g: %g is used", text, r.hi, r.hi);
        return true;
    }
    return true;
}

// Reads one number with the record's value as default; fac converts the key's unit to SI. A
// value that is no finite number, or one r refuses, is logged with its key and file (counted,
// so that the read fails) and the default stays.
void rdD(tInfo *inf, const std::string &key, double &v, double fac = 1, tRange r = {})
{
    double x = v / fac;
    const int got = iGetNumOpt(inf, key.c_str(), v / fac, &x);
    if (got > 0 && !inRange(inf, key, x, r)) x = v / fac;
    v = x * fac;
}

// A whole number with the record's value as default; one that is none is refused by its key.
void rdI(tInfo *inf, const std::string &key, int &v)
{
    iGetIntIn(inf, key.c_str(), v, INT_MIN, INT_MAX, &v);
}

// Reads a table of `cols` columns; more rows than `maxRows` are cut to that limit with a warning
// naming the key (the driver would otherwise drive on a table other than the one the user
// wrote, without a word). The column-major table goes to *out (free), NULL when absent. -1 on a
// broken table (logged by the parameter reading).
int rdTable(tInfo *inf, const std::string &key, int cols, int maxRows, double **out, int *rows)
{
    *out = nullptr;
    *rows = 0;
    if (!iEntryHasValue(inf, key.c_str())) return 0;
    const int nErr = GetInfoErrorCount();
    int r = 0;
    double *t = iGetTableOpt2(inf, key.c_str(), nullptr, cols, &r);
    if (!t) return GetInfoErrorCount() != nErr ? -1 : 0;
    if (iTableFinite(inf, key.c_str(), t, r, cols) != 0) {
        free(t);
        return -1;
    }
    if (r > maxRows) {
        LogWarnF(EC_Init, "Driver parameter '%s' of '%s': %d rows, only the first %d are used",
                 key.c_str(), iGetFilename(inf), r, maxRows);
    }
    *out = t;
    *rows = r;
    return 0;
}

// A per-gear table of two columns into Min/Max from gear 1 (engine speeds: none below 0). With
// ordered set, a row whose first speed lies more than 100 rpm above its second is named: the
// library warns of it without saying where it stands.
int rdGearTable(tInfo *inf, const std::string &key, double *a, double *b, double fac,
                bool ordered = false)
{
    double *t;
    int r;
    if (rdTable(inf, key, 2, 32, &t, &r) < 0) return -1;
    if (!t) return 0;
    const int n = std::min(r, 32);
    for (int i = 0; i < n; i++) {
        if (t[i] < 0 || t[r + i] < 0) {
            iValueError(inf, key.c_str(), "Value '%g' of row %d is below 0 rpm",
                        std::min(t[i], t[r + i]), i + 1);
            free(t);
            return -1;
        }
        if (ordered && t[i] > t[r + i] + 100)
            iValueWarn(inf, key.c_str(),
                       "row %d gives a minimal engine speed of %g rpm above the maximal %g rpm "
                       "(the driver keeps the rows as they are)",
                       i + 1, t[i], t[r + i]);
        a[i + 1] = t[i] * fac;
        b[i + 1] = t[r + i] * fac;
    }
    free(t);
    return 0;
}

// A list of one value per gear (one line of numbers), at most 32; the count read, -1 broken.
int rdGearList(tInfo *inf, const std::string &key, double *a, double fac)
{
    double *t;
    int r;
    if (!iEntryHasValue(inf, key.c_str())) return 0;
    int nErr = GetInfoErrorCount();
    r = 0;
    t = iGetTableOpt2(inf, key.c_str(), nullptr, -1, &r);
    if (!t) return GetInfoErrorCount() != nErr ? -1 : 0;
    // the values of the gears: speeds and accelerations, none below 0
    for (int i = 0; i < r; i++) {
        if (!std::isfinite(t[i]) || t[i] < 0) {
            iValueError(inf, key.c_str(), "Value '%g' of gear %d is %s", t[i], i + 1,
                        std::isfinite(t[i]) ? "below 0" : "no number");
            free(t);
            return -1;
        }
    }
    if (r > 32) {
        LogWarnF(EC_Init, "Driver parameter '%s' of '%s': %d values, only the first %d are used",
                 key.c_str(), iGetFilename(inf), r, 32);
        r = 32;
    }
    for (int i = 0; i < r; i++) a[i + 1] = t[i] * fac;
    free(t);
    return r;
}

// Speed-dependent accelerations: rows taken while the speeds rise, at most 50.
int rdAccVelDepend(tInfo *inf, const std::string &key, tQORDrvParam *p)
{
    double *t;
    int r;
    if (rdTable(inf, key, 4, 50, &t, &r) < 0) return -1;
    if (!t) return 0;
    auto &V = p->Acc.VelDepend;
    int n = 0;
    for (int i = 0; i < std::min(r, 50); i++) {
        if (i > 0 && t[i] < t[i - 1]) break;
        V.v[n] = t[i] * num::Kmh2Ms;
        V.ax[n] = t[r + i];
        V.axMin[n] = t[2 * r + i];
        V.ay[n] = t[3 * r + i];
        n++;
    }
    V.n = n;
    free(t);
    return 0;
}

// Whether a longitudinal step of the test run's maneuvers follows a velocity profile from the
// external-input file.
bool maneuverHasVelExtInput()
{
    for (int i = 0; i < drivMan.nManFile && i < (int)drivMan.Man.size(); i++) {
        const tDMManeuver &m = drivMan.Man[i];
        for (int j = 0; j < m.nLong && m.Long; j++)
            if (m.Long[j].Kind == DMLong_VelExtInput) return true;
    }
    return false;
}

// The operating modes of the library (tQORDrvOperatingMode), and 0 and 1, which switch nothing
// on (the adapter's default and the library's).
const tInfoChoice OperatingModes[] = {
    {"0", 0, "none"},
    {"1", 1, "none"},
    {"1001", QORDrv_OpVerbose, "detail lines"},
    {"1002", QORDrv_OpLearnRoadLines, "learning's road tasks"},
    {"1003", QORDrv_OpSizeReport, "record sizes"},
    {"1004", QORDrv_OpGGLearning, "g-g usage"},
    {"1005", QORDrv_OpHoldDownshift, "downshift held while braking"},
    {"2301", QORDrv_OpPedalAccel, "accelerator by target acceleration"},
    {"2302", QORDrv_OpPedalBrake, "brake by target acceleration"},
    {"2303", QORDrv_OpPedalBoth, "both pedals by target acceleration"},
    {"5678", QORDrv_OpTrfLog, "traffic log once a second"},
    {"56789", QORDrv_OpTrfLogAll, "traffic log at every update"},
    {"6666", QORDrv_OpSumCheck, "sum check"},
};

// Which of the library's evaluations are the accepted steps (tQORDrvAccTStep).
const tInfoChoice AccTSteps[] = {
    {"1", QORDrv_AccStepByHost, "those the host flags"},
    {"-1", QORDrv_AccStepAll, "every evaluation"},
    {"0", QORDrv_AccStepBy10ms, "those more than 10 ms apart"},
};

// Which halves of the library run in a cycle (tQORDrvMultiStep): any other value runs neither,
// and the car goes undriven.
const tInfoChoice MultiSteps[] = {
    {"1", QORDrv_MultiStepBoth, "both halves every cycle"},
    {"2", QORDrv_MultiStepAlternate, "the halves alternating"},
};

int rdGeneral(tInfo *inf, tQORDrvParam *p)
{
    p->MultiThread = iGetBoolOpt(inf, "Driver.MultiThread", p->MultiThread);
    p->BlockSim = iGetBoolOpt(inf, "Driver.BlockSim", p->BlockSim);
    iGetChoice(inf, "Driver.MultiStep", MultiSteps, p->MultiStep, &p->MultiStep);
    if (SimCore.DeltaT > 0.001 + 1e-12) p->MultiStep = 1; // below 1000 Hz each cycle
    iGetChoice(inf, "Driver.OperatingMode", OperatingModes, p->OperatingMode, &p->OperatingMode);
    iGetChoice(inf, "Driver.AccTStep", AccTSteps, p->AccTStep, &p->AccTStep);
    rdI(inf, "Driver.OutSdcv", p->OutSdcv);
    rdI(inf, "Driver.OutAeroSp", p->OutAeroSp);
    rdD(inf, "Driver.tStartActivity", p->tStartActivity);
    rdD(inf, "Driver.TrfLog_Tstart", p->TrfLog_Tstart);
    rdD(inf, "Driver.TrfLog_Tstop", p->TrfLog_Tstop);
    // a window given in reverse holds no time: the traffic log would stay empty without a word
    if (p->TrfLog_Tstart > p->TrfLog_Tstop)
        iValueError(inf, "Driver.TrfLog_Tstart",
                    "Driver.TrfLog_Tstart %g s is after Driver.TrfLog_Tstop %g s: the traffic log's "
                    "window holds no time",
                    p->TrfLog_Tstart, p->TrfLog_Tstop);

    // output path: <project>/<output>/<sub-project>/Driver/<base>
    std::string base;
    if (const char *n = iGetStrOpt(inf, "Driver.DrvFName", nullptr); n && n[0]) {
        base = n;
    } else {
        const char *tr = SimCore.TestRunName ? SimCore.TestRunName : "TestRun";
        const char *slash = std::strrchr(tr, '/');
        base = slash ? slash + 1 : tr;
        if (driver.TemplateFName && std::strcmp(driver.TemplateFName, "TestRun") != 0) {
            const char *t = std::strrchr(driver.TemplateFName, '/');
            base += std::string("_") + (t ? t + 1 : driver.TemplateFName);
        }
    }
    std::string path;
    if (SimCore.ProjectDir && SimCore.ProjectDir[0]) path = std::string(SimCore.ProjectDir) + "/";
    path += SimCore.OutputDir ? SimCore.OutputDir : "SimOutput";
    if (SimCore.SubProject && SimCore.SubProject[0]) path += std::string("/") + SimCore.SubProject;
    path += "/Driver/" + base;
    snprintf(p->DrvFName, sizeof p->DrvFName, "%s", path.c_str());
    return 0;
}

int rdBehaviour(tInfo *inf, tQORDrvParam *p)
{
    const std::string V = "Driver.Vel.", L = "Driver.Long.", D = "Driver.DecShift.",
                      C = "Driver.Course.", La = "Driver.Lat.", A = "Driver.Acc.",
                      T = "Driver.Traffic.";
    // the driver's own speed, no speed below 0
    driver.CruisingSpeed = 0;
    rdD(inf, "Driver.Vel.CruisingSpeed", driver.CruisingSpeed, 1, NonNeg);
    p->Vel.CruisingSpeed = iGetDblOpt(SimCore.SimParam, "DrivMan.InitialCruisingSpeed_kmh",
                                      p->Vel.CruisingSpeed * num::Ms2Kmh) *
                           num::Kmh2Ms;
    rdD(inf, V + "dtMinAccelDecel", p->Vel.dtMinAccelDecel, 1, Raise0);
    rdD(inf, V + "MinimumSpeed", p->Vel.MinimumSpeed, num::Kmh2Ms, {0.01, HUGE_VAL, Out::Raise});
    rdI(inf, V + "SpeedFromRoad", p->Vel.SpeedFromRoad);
    rdI(inf, V + "LatInclFromRoad", p->Vel.LatInclFromRoad);
    rdD(inf, V + "Random.Amp", p->Vel.Random.Amp);
    rdD(inf, V + "Random.Freq", p->Vel.Random.Freq);

    auto &Lg = p->Long;
    rdI(inf, L + "Active", Lg.Active);
    rdI(inf, L + "TractionControl", Lg.TractionControl);
    Lg.axPro.PrioritizeGGLimits = iGetIntOpt(
        inf, "Driver.Long.axPro.PrioritizeGGLimits",
        iGetIntOpt(SimCore.SimParam, "Driver.Long.axPro.PrioritizeGGLimits", Lg.axPro.PrioritizeGGLimits));
    rdD(inf, L + "dtAccBrake", Lg.dtAccBrake, 1, {0.001, HUGE_VAL, Out::Abs});
    rdI(inf, L + "dtAccBrakeKind", Lg.dtAccBrakeKind);
    rdD(inf, L + "DevMax", Lg.DevMax, num::Kmh2Ms, AbsVal);
    rdD(inf, L + "tReact", Lg.tReact, 1, Raise0);
    rdD(inf, L + "SmoothCoef", Lg.SmoothCoef, 1, Raise0);
    rdD(inf, L + "SmoothThrottleLimit", Lg.SmoothThrottleLimit, 1, Raise0);
    rdD(inf, L + "AccuracyCoef", Lg.AccuracyCoef, 1, Raise0);
    rdD(inf, L + "Road3DRedCoef", Lg.Road3DRedCoef, 1, {0, 1, Out::Clamp});
    rdD(inf, L + "DriveCycle.Coef", Lg.DriveCycle.Coef, 1, Raise0);
    rdD(inf, L + "DriveCycle.Tol", Lg.DriveCycle.Tol, num::Kmh2Ms, Raise0);
    rdD(inf, L + "DragTorqueBraking", Lg.DragTorqueBraking);
    rdI(inf, L + "Rally.Active", Lg.Rally.Active);
    rdD(inf, L + "Rally.BrakeSlipCoef", Lg.Rally.BrakeSlipCoef, 1, Raise0);
    rdD(inf, L + "Rally.SideSlipCoef", Lg.Rally.SideSlipCoef, 1, Raise0);
    rdD(inf, L + "ThrottleVelRelease", Lg.ThrottleVelRelease, 1, AbsVal);
    rdD(inf, L + "ThrottleVelPush", Lg.ThrottleVelPush, 1, AbsVal);
    rdD(inf, L + "BrakeVelRelease", Lg.BrakeVelRelease, 1, AbsVal);
    rdD(inf, L + "BrakeVelPush", Lg.BrakeVelPush, 1, AbsVal);
    rdD(inf, L + "ActuatorAccMax", Lg.ActuatorAccMax, 1, AbsVal);
    rdD(inf, L + "ThrottleAmp", Lg.ThrottleAmp);
    rdD(inf, L + "BrakeAmp", Lg.BrakeAmp);
    rdD(inf, L + "ClutchAmp", Lg.ClutchAmp);
    rdD(inf, L + "dtSwitchGear", Lg.dtSwitchGear);
    rdD(inf, L + "tStart", Lg.tStart, 1, Raise0);
    const char *mode = iGetStrOpt(inf, "Driver.Mode", "");
    const bool race = std::strcmp(mode, "race") == 0;
    Lg.DrivMaxSpeed = race ? 1 : Lg.DrivMaxSpeed;
    rdI(inf, "Driver.Long.DrivMaxSpeed", Lg.DrivMaxSpeed);

    auto &Ds = p->DecShift;
    rdI(inf, D + "UseBrakePark", Ds.UseBrakePark);
    rdD(inf, D + "tSwitchGear", Ds.tSwitchGear, 1, {0.01, HUGE_VAL, Out::Raise});
    rdD(inf, D + "AsymClutch", Ds.AsymClutch, 1, {-0.99, 0.99, Out::Clamp});
    rdD(inf, D + "AsymClutchDown", Ds.AsymClutchDown);
    // clamped as the others unless at -99 or below, which passes as it is
    if (Ds.AsymClutchDown > -99)
        inRange(inf, D + "AsymClutchDown", Ds.AsymClutchDown, {-0.99, 0.99, Out::Clamp});
    rdD(inf, D + "AsymShift", Ds.AsymShift, 1, {-0.99, 0.99, Out::Clamp});
    rdD(inf, D + "tSSNeutralGear", Ds.tSSNeutralGear);
    rdD(inf, D + "nEngineIdle", Ds.nEngineIdle, rpm, NonNeg);
    if (rdGearTable(inf, D + "nEngine.Limits", Ds.nEngine.Limits.Min, Ds.nEngine.Limits.Max, rpm,
                    true) < 0 ||
        rdGearTable(inf, D + "nEngine.Shift", Ds.nEngine.Shift.Down, Ds.nEngine.Shift.Up, rpm) < 0)
        return -1;

    auto &Co = p->Course;
    rdD(inf, C + "CornerCutCoef", Co.CornerCutCoef, 1, Raise0);
    rdI(inf, C + "IdentifyEndofCourse", Co.IdentifyEndofCourse);
    rdI(inf, C + "LapDriving", Co.LapDriving);
    rdD(inf, C + "ApexShiftCoef", Co.ApexShiftCoef);
    rdD(inf, C + "CornerRoundCoef", Co.CornerRoundCoef);
    rdD(inf, C + "ShapeCoef", Co.ShapeCoef);
    rdD(inf, C + "PylonShiftFdCoef", Co.PylonShiftFdCoef);
    rdD(inf, C + "PylonShiftBkCoef", Co.PylonShiftBkCoef);

    auto &Lt = p->Lat;
    rdI(inf, La + "Active", Lt.Active);
    rdD(inf, La + "StWhlAngleMax", Lt.StWhlAngleMax, num::Deg2RadShort, AbsVal);
    rdD(inf, La + "StWhlAngleVelMax", Lt.StWhlAngleVelMax, num::Deg2RadShort, AbsVal);
    rdD(inf, La + "StWhlAngleAccMax", Lt.StWhlAngleAccMax, num::Deg2RadShort, AbsVal);
    rdD(inf, La + "StWhlTorqueMax", Lt.StWhlTorqueMax, 1, AbsVal);
    rdD(inf, La + "StWhlTorqueVelMax", Lt.StWhlTorqueVelMax, 1, AbsVal);
    rdD(inf, La + "SteeringAmp", Lt.SteeringAmp, 1, {0.01, HUGE_VAL, Out::Raise});
    rdI(inf, La + "SteerByTorque", Lt.SteerByTorque);
    rdI(inf, La + "RiderRollType", Lt.RiderRollType);
    rdI(inf, La + "TolDriveContraCourse", Lt.TolDriveContraCourse);
    rdD(inf, La + "DevMax", Lt.DevMax, 1, Raise0);
    rdD(inf, La + "tReact", Lt.tReact, 1, Raise0);
    rdD(inf, La + "DevProReact", Lt.DevProReact, 1, Raise0);
    rdD(inf, La + "tDwell", Lt.tDwell, 1, Raise0);
    rdD(inf, La + "StAHandOverHand", Lt.StAHandOverHand, num::Deg2RadShort, Raise0);
    rdD(inf, La + "tHandOverHand", Lt.tHandOverHand, 1, Raise0);
    rdD(inf, La + "AccuracyCoef", Lt.AccuracyCoef, 1, Raise0);
    rdD(inf, La + "StTrqRequestSensitivity", Lt.StTrqRequestSensitivity, 1, Raise0);
    rdD(inf, La + "StTrqRequestCompCoef", Lt.StTrqRequestCompCoef, 1,
        {0.001, HUGE_VAL, Out::Raise});
    rdD(inf, La + "RiderRollAmplify", Lt.RiderRollAmplify);

    auto &Ac = p->Acc;
    {
        double *t;
        int r;
        if (rdTable(inf, A + "GGExp", 3, 20, &t, &r) < 0) return -1;
        if (t) {
            Ac.GGExp.n = std::min(r, 20);
            for (int i = 0; i < Ac.GGExp.n; i++) {
                Ac.GGExp.v[i] = t[i] * num::Kmh2Ms;
                Ac.GGExp.Acc[i] = t[r + i];
                Ac.GGExp.Brake[i] = t[2 * r + i];
            }
            free(t);
        }
    }
    rdD(inf, A + "axMax", Ac.axMax, 1, AbsVal);
    rdD(inf, A + "axMin", Ac.axMin);
    // a deceleration: the library takes -|x|
    if (Ac.axMin > 0)
        iValueWarn(inf, (A + "axMin").c_str(), "Value '%s' is above 0: %g is used",
                   iValueText(inf, (A + "axMin").c_str()), -Ac.axMin);
    rdD(inf, A + "ayMax", Ac.ayMax, 1, AbsVal);
    rdD(inf, A + "Factor.Accel", Ac.Factor.Accel, 1, {0.01, HUGE_VAL, Out::Raise});
    rdD(inf, A + "Factor.Decel", Ac.Factor.Decel, 1, {0.01, HUGE_VAL, Out::Raise});
    rdD(inf, A + "Factor.Lateral", Ac.Factor.Lateral, 1, {0.01, HUGE_VAL, Out::Raise});
    rdI(inf, A + "UseVelDepend", Ac.UseVelDepend);

    auto &Tr = p->Traffic;
    // gaps and distances to the one ahead: none below 0, and a minimum above its maximum leaves
    // no gap the driver could keep
    rdD(inf, T + "TimeGapMin", Tr.TimeGapMin, 1, NonNeg);
    rdD(inf, T + "TimeGapMax", Tr.TimeGapMax, 1, NonNeg);
    rdD(inf, T + "DistMin", Tr.DistMin, 1, NonNeg);
    rdD(inf, T + "DistMax", Tr.DistMax, 1, NonNeg);
    if (Tr.TimeGapMin > Tr.TimeGapMax)
        iValueError(inf, (T + "TimeGapMin").c_str(),
                    "Driver.Traffic.TimeGapMin %g s is above Driver.Traffic.TimeGapMax %g s",
                    Tr.TimeGapMin, Tr.TimeGapMax);
    if (Tr.DistMin > Tr.DistMax)
        iValueError(inf, (T + "DistMin").c_str(),
                    "Driver.Traffic.DistMin %g m is above Driver.Traffic.DistMax %g m", Tr.DistMin,
                    Tr.DistMax);
    rdD(inf, T + "EcoCoef", Tr.EcoCoef);
    rdD(inf, T + "Overtake.Rate", Tr.Overtake.Rate);
    rdD(inf, T + "Overtake.dSpeedMin", Tr.Overtake.dSpeedMin, num::Kmh2Ms);
    rdD(inf, T + "Overtake.tLPOffset", Tr.Overtake.tLPOffset);
    rdI(inf, T + "Overtake.Multilane", Tr.Overtake.Multilane);
    rdD(inf, T + "Ongoing.FollowVelThresh", Tr.Ongoing.FollowVelThresh, num::Kmh2Ms);
    rdD(inf, T + "Ongoing.OvertakeVelDiff", Tr.Ongoing.OvertakeVelDiff, num::Kmh2Ms);
    Tr.tUpdate = driver.Vision.PerceptUpdPeriod;
    return 0;
}

// A count n of forward gears that the learned per-gear tables hold, given by key: at least 1
// (refused below, false after the message). Beyond the 32 the tables take, or beyond the gear
// box the driver shifts, it is named: the library takes 32, and the tables of gears the box
// does not have go unused (a battery-electric car learns in speed bands of its own).
bool gearCountOk(tInfo *inf, const std::string &key, int n, const tQORDrvParam *p)
{
    const char *k = key.c_str();
    if (n < 1) return iValueError(inf, k, "%d forward gears: there must be at least 1", n), false;
    const bool shifts = Vehicle.Cfg.PTPresent != 0 && p->PTKind != 8 &&
                        (p->GearBoxKind == 1 || p->GearBoxKind == 2) && p->nFGears >= 1;
    if (n > 32)
        iValueWarn(inf, k, "%d forward gears are beyond the 32 the driver's tables hold: 32 are "
                           "used",
                   n);
    else if (shifts && n > p->nFGears)
        iValueWarn(inf, k,
                   "%d forward gears are beyond the gear box's %d: the tables of the gears "
                   "beyond go unused",
                   n, p->nFGears);
    return true;
}

// The adaption keys come from the test run itself.
void rdAdapt(tInfo *tr, tQORDrvParam *p)
{
    if (!tr) return;
    const std::string A = "Driver.Adapt.";
    auto &Ad = p->Adapt;
    rdI(tr, A + "VehicleLimits", Ad.VehicleLimits);
    rdI(tr, A + "ControllerDyn", Ad.ControllerDyn);
    rdI(tr, A + "NoLaDy", Ad.NoLaDy);
    rdI(tr, A + "MaxSpeed", Ad.MaxSpeed);
    rdI(tr, A + "KnowlFlag", Ad.KnowlFlag);
    rdI(tr, A + "MinimizeYFlag", Ad.MinimizeYFlag);
    rdD(tr, A + "RaceLearnRate", Ad.RaceLearnRate);
    rdI(tr, A + "WeakSide", Ad.WeakSide);
    rdD(tr, A + "JerkYRed", Ad.JerkYRed);
    rdD(tr, A + "LimitSpeed", Ad.LimitSpeed, num::Kmh2Ms, NonNeg);
    rdI(tr, A + "nFGears", Ad.nFGears);
    if (iEntryHasValue(tr, (A + "nFGears").c_str())) gearCountOk(tr, A + "nFGears", Ad.nFGears, p);
    if (Ad.MaxSpeed) Ad.VehicleLimits = Ad.ControllerDyn = 0;
    else if (Ad.VehicleLimits || Ad.ControllerDyn) p->Long.DrivMaxSpeed = 0;
}

// The point the driver's position and motion refer to, "Vhcl.ReferencePointType" of the
// knowledge section P (Fr1, x forward from the vehicle's rear end): made as the body sensor
// RefPoint, and the distances from the driver to the car's ends moved from the point of
// interest to it. "PoI" keeps the point of interest; a type or point that is not known keeps it
// too, with an error naming the key.
void rdRefPoint(tInfo *inf, const std::string &P, tQORDrvParam *p)
{
    const std::string typeKey = P + "Vhcl.ReferencePointType";
    const char *type = iGetStrOpt(inf, typeKey.c_str(), "PoI");
    const tVhclCfg &c = Vehicle.Cfg;
    double pt[3] = {0, 0, 0};
    if (std::strcmp(type, "PoI") == 0) {
        return;
    } else if (std::strcmp(type, "FrontAxle") == 0) {
        pt[0] = std::fabs(c.OverhangRear) + std::fabs(c.WheelBase);
        pt[2] = std::fabs(c.WhlRadius);
    } else if (std::strcmp(type, "RearAxle") == 0) {
        pt[0] = std::fabs(c.OverhangRear);
        pt[2] = std::fabs(c.WhlRadius);
    } else if (std::strcmp(type, "CoG") == 0) {
        for (int i = 0; i < 3; i++) pt[i] = c.Body.pos[i];
    } else if (std::strcmp(type, "UserDefined") == 0) {
        const std::string ptKey = P + "Vhcl.ReferencePoint";
        // three numbers as every reader reads a list of them (a comment none of them)
        const char *v = iGetStrOpt(inf, ptKey.c_str(), nullptr);
        if (!v || iTextNumbers(v, pt, 3) != 3 || !std::isfinite(pt[0]) || !std::isfinite(pt[1]) ||
            !std::isfinite(pt[2])) {
            iValueError(inf, ptKey.c_str(), "%s: coordinates for reference point not found.", "QORDriver");
            return;
        }
    } else {
        iValueError(inf, typeKey.c_str(), "%s: unknown type '%s' for reference point", "QORDriver", type);
        return;
    }
    if (Driver_RefPoint_New(pt) != 0) return;
    auto &V = p->Knowl.Vhcl;
    const double dx = pt[0] - c.PoI[0], dy = pt[1] - c.PoI[1];
    V.Drv2CarEndFront -= dx;
    V.Drv2CarEndRear += dx;
    V.Drv2CarEndLeft -= dy;
    V.Drv2CarEndRight += dy;
}

// The knowledge section "Driver.Knowl.<k>." the test run names. 0, or -1 (logged).
int rdKnowledge(tInfo *inf, tQORDrvParam *p)
{
    driver.VeLiDate[0] = '\0';
    tInfo *tr = SimCore.TestRunInf ? SimCore.TestRunInf : inf;
    const char *name = iGetStrOpt(tr, "Vehicle.KnowledgeTemplate.Name", nullptr);
    if (!name) return 0;
    if (!name[0]) {
        p->Learn.Remember = iGetIntOpt(inf, "Driver.Learn.Remember", 0);
        return 0;
    }
    // a count below 0 would leave the search at section 0, read whatever its name
    int n = 0;
    if (iGetCount(inf, "Driver.Knowl.N", 0, &n) < 0) return -1;
    int k = 0;
    for (; k < n; k++) {
        char key[64];
        snprintf(key, sizeof key, "Driver.Knowl.%d.Name", k);
        const char *kn = iGetStrOpt(inf, key, nullptr);
        if (!kn) {
            LogErrF(EC_Init, "Driver Knowledge: key '%s' missing in '%s'", key, iGetFilename(inf));
            return -1;
        }
        if (std::strcmp(kn, name) == 0) break;
    }
    if (k == n && !p->Adapt.VehicleLimits) {
        iValueError(tr, "Vehicle.KnowledgeTemplate.Name", "Driver Knowledge '%s' not found.", name);
        return -1;
    }
    // What the driver knows of the vehicle is read as the values its learning writes: finite,
    // speeds, lengths, masses and times no less than 0 (a time may carry the mark of one not
    // yet known); a negative length or mass, which the library takes by its absolute value,
    // is named. A key the learning always fills that stands without a value is a knowledge cut
    // short or damaged: refused, where the library would drive on its default without a word.
    // (Only the per-gear tables and lists are written empty, where nothing was learned.)
    const std::string P = "Driver.Knowl." + std::to_string(k) + ".";
    auto &K = p->Knowl;
    const auto given = [&](const std::string &key) {
        const char *kk = key.c_str();
        if (!iEntryExists(inf, kk) || iEntryHasValue(inf, kk)) return true;
        iValueError(inf, kk, "Empty value (the learning writes one here: the knowledge is cut or damaged)");
        return false;
    };
    const auto num = [&](const char *key, double &v, double fac = 1, tRange r = {}) {
        if (given(P + key)) rdD(inf, P + key, v, fac, r);
    };
    const auto whole = [&](const char *key, int &v) {
        if (given(P + key)) rdI(inf, P + key, v);
    };
    if (rdGearTable(inf, P + "nEngine.MaxSpeed", K.nEngine.MaxSpeed.Min, K.nEngine.MaxSpeed.Max, rpm) < 0)
        return -1;
    num("Learn.nEngineIdle", K.Learn.nEngineIdle, rpm, NonNeg);
    num("Long.nEngineMax", K.Long.nEngineMax, rpm, NonNeg);
    if (given(P + "Long.SlipMax")) {
        double *t;
        int r;
        if (rdTable(inf, P + "Long.SlipMax", 3, 32, &t, &r) < 0) return -1;
        if (t) {
            K.Long.SlipMax.n = std::min(r, 32);
            for (int i = 0; i < K.Long.SlipMax.n; i++) {
                K.Long.SlipMax.v[i] = t[i] * num::Kmh2Ms;
                K.Long.SlipMax.Slip[i] = t[r + i] * 0.01;
                K.Long.SlipMax.SideSlip[i] = t[2 * r + i] * num::Deg2RadShort;
            }
            free(t);
        }
    }
    num("Lat.LimitSideSlip", K.Lat.LimitSideSlip, num::Deg2RadShort, AbsVal);
    if (given(P + "Vhcl.Acc") && rdAccVelDepend(inf, P + "Vhcl.Acc", p) < 0) return -1;
    num("Vhcl.hCOG", K.Vhcl.hCOG, 1, NonNeg);
    whole("Vhcl.DrivelineKind", K.Vhcl.DrivelineKind);
    num("Long.vIdle", K.Long.vIdle, num::Kmh2Ms, NonNeg);
    num("Long.vMax", K.Long.vMax, num::Kmh2Ms, NonNeg);
    num("Long.axDragG1", K.Long.axDragG1, 1, AbsVal);
    if (rdGearList(inf, P + "Learn.vnEng05", K.Learn.vnEng05, num::Kmh2Ms) < 0 ||
        rdGearList(inf, P + "Learn.axAccMax", K.Learn.axAccMax, 1) < 0)
        return -1;
    const int nay = rdGearList(inf, P + "Learn.ayMax", K.Learn.ayMax, 1);
    if (nay < 0) return -1;
    if (nay > 0) {
        p->Adapt.nFGears = nay;
        if (!gearCountOk(inf, P + "Learn.ayMax", nay, p)) return -1;
    }
    // gear numbers read as numbers and truncated: within what an int holds
    for (auto [key, g] : {std::pair{"Learn.G2GearNo", &K.Learn.G2GearNo},
                          {"Learn.G3GearNo", &K.Learn.G3GearNo}}) {
        double x = *g;
        num(key, x, 1, {-1e9, 1e9, Out::Refuse});
        *g = (int)x;
    }
    num("Learn.vG2nEng025", K.Learn.vG2nEng025, num::Kmh2Ms);
    num("Learn.vG2nEng075", K.Learn.vG2nEng075, num::Kmh2Ms);
    num("Learn.axAccG2", K.Learn.axAccG2);
    num("Learn.axBravG2nEng05", K.Learn.axBravG2nEng05);
    // the controller's times, learned or not yet known; the pedals' free play
    for (auto [key, f, r] : {std::tuple{"Long.tPreviewAcc", &K.Long.tPreviewAcc, KnownTime},
                             {"Long.tPreviewBra", &K.Long.tPreviewBra, KnownTime},
                             {"Long.tPreEngDyn", &K.Long.tPreEngDyn, KnownTime},
                             {"Long.tPreBraDyn", &K.Long.tPreBraDyn, KnownTime},
                             {"Long.tPreEngDead", &K.Long.tPreEngDead, KnownTime},
                             {"Long.tPreBraDead", &K.Long.tPreBraDead, KnownTime},
                             {"Long.ThrottlePfP", &K.Long.ThrottlePfP, NonNeg},
                             {"Long.BrakePfP", &K.Long.BrakePfP, NonNeg}})
        num(key, *f, 1, r);
    num("Lat.tPreview", K.Lat.tPreview, 1, KnownTime);
    num("Lat.tYawPro", K.Lat.tYawPro); // a lead of the yaw response: of either sign
    num("Lat.tPreDyn", K.Lat.tPreDyn, 1, KnownTime);
    num("Lat.StWhlTorqueAmplify", K.Lat.StWhlTorqueAmplify);
    num("Lat.StWhlTorqueAmplifyC", K.Lat.StWhlTorqueAmplifyC);
    num("Lat.StWhlTorqueAmplifyV", K.Lat.StWhlTorqueAmplifyV);
    whole("Vhcl.Class", K.Vhcl.Class);
    // the distances to the car's ends below are read with the reference point's as defaults
    rdRefPoint(inf, P, p);
    for (auto [key, f, r] : {std::tuple{"Vhcl.LenFront", &K.Vhcl.LenFront, AbsVal},
                             {"Vhcl.LenRear", &K.Vhcl.LenRear, AbsVal},
                             {"Vhcl.Width", &K.Vhcl.Width, AbsVal},
                             {"Vhcl.Mass", &K.Vhcl.Mass, AbsVal},
                             {"Vhcl.Drv2CarEndFront", &K.Vhcl.Drv2CarEndFront, AbsVal},
                             {"Vhcl.Drv2CarEndRear", &K.Vhcl.Drv2CarEndRear, AbsVal},
                             {"Vhcl.Drv2CarEndLeft", &K.Vhcl.Drv2CarEndLeft, AbsVal},
                             {"Vhcl.Drv2CarEndRight", &K.Vhcl.Drv2CarEndRight, AbsVal},
                             {"Vhcl.xJerkMax", &K.Vhcl.xJerkMax, NonNeg},
                             {"Vhcl.yJerkMax", &K.Vhcl.yJerkMax, NonNeg},
                             {"Vhcl.t_TPacc", &K.Vhcl.t_TPacc, NonNeg},
                             {"Long.tPreStart", &K.Long.tPreStart, Raise0},
                             {"Long.AccPosMax", &K.Long.AccPosMax, NonNeg},
                             {"Long.BrakePedalFMax", &K.Long.BrakePedalFMax, NonNeg},
                             {"Long.BrakeLeverFMax", &K.Long.BrakeLeverFMax, NonNeg}})
        num(key, *f, 1, r);
    num("Vhcl.yawJerkMax", K.Vhcl.yawJerkMax, num::Deg2RadShort, NonNeg);
    num("Long.StartRpmOffset", K.Long.StartRpmOffset, rpm);
    // the date of the vehicle limits goes on with them into the knowledge this run writes
    const std::string date = P + "VehicleLimits.Date";
    if (!iEntryExists(inf, date.c_str())) {
        if (p->Adapt.ControllerDyn && !p->Adapt.VehicleLimits)
            iValueError(inf, date.c_str(),
                        "QORDriver: Adaption of 'Controller dynamics' needs previous Adaption of "
                        "'Vehicle limits' (Knowledge '%s')",
                        name);
    } else if (given(date)) {
        snprintf(driver.VeLiDate, sizeof driver.VeLiDate, "%s", iGetStrOpt(inf, date.c_str(), ""));
    }
    p->Learn.Remember = iGetIntOpt(inf, "Driver.Learn.Remember", 1);
    return 0;
}

// What the learning and the race driver need, which the library refuses at its start with a
// text that names no key: refused here with that text, the key that asks for it and the key or
// file that keeps it from being there, in the library's order. The knowledge comes from the test
// run's "Vehicle.KnowledgeTemplate.Name" naming a knowledge of the driver file with
// "Driver.Learn.Remember" not 0 (or, for the controller dynamics, from the vehicle limits learned
// in the same run). -1 refused, else 0.
int learningNeeds(tInfo *inf, const tQORDrvParam *p)
{
    tInfo *tr = SimCore.TestRunInf ? SimCore.TestRunInf : inf;
    if (tr == nullptr) return 0;
    const auto &Ad = p->Adapt;
    const bool LC = Ad.ControllerDyn, LV = Ad.VehicleLimits, LM = Ad.MaxSpeed;
    const char *askedBy = LC ? "Driver.Adapt.ControllerDyn" : LV ? "Driver.Adapt.VehicleLimits" : "Driver.Adapt.MaxSpeed";
    if ((LC || LV || LM) && p->Knowl.Vhcl.Class == 2)
        return iValueError(tr, askedBy, "Learning for motorcycle driver not yet implemented! (the vehicle is a motorcycle)");
    if ((LC || LV) && !p->Long.Active)
        return iValueError(tr, askedBy, "Basic learning needs longitudinal dynamics! ('Driver.Long.Active' is 0 in file '%s')",
                           iGetFilename(inf));
    if (LV && p->Long.Active && p->GearBoxKind == 1 && p->nFGears < 3)
        return iValueError(tr, "Driver.Adapt.VehicleLimits",
                           "Basic learning needs at least 3 gears! (the vehicle's manual gear box has %d forward gears, "
                           "file '%s')",
                           p->nFGears, iGetFilename(SimCore.VhclInf));
    if (p->Learn.Remember != 0) return 0;
    const char *const nameKey = "Vehicle.KnowledgeTemplate.Name";
    char why[512];
    if (!iEntryHasValue(tr, nameKey))
        std::snprintf(why, sizeof why, "the key '%s' naming the knowledge is %s in file '%s'", nameKey,
                      iEntryExists(tr, nameKey) ? "empty" : "missing", iGetFilename(tr));
    else
        std::snprintf(why, sizeof why, "'Driver.Learn.Remember' is 0 in file '%s'", iGetFilename(inf));
    if (LC && !LV)
        return iValueError(tr, "Driver.Adapt.ControllerDyn",
                           "Basic learning controller dynamics needs knowledge! (%s; nor is "
                           "'Driver.Adapt.VehicleLimits' 1 to learn the vehicle limits first)",
                           why);
    if (LM) return iValueError(tr, "Driver.Adapt.MaxSpeed", "Race driver needs knowledge! (%s)", why);
    if (p->Long.DrivMaxSpeed != 0)
        return iValueError(inf, iEntryHasValue(inf, "Driver.Long.DrivMaxSpeed") ? "Driver.Long.DrivMaxSpeed"
                                                                                : "Driver.Mode",
                           "Race driver needs knowledge! (%s)", why);
    return 0;
}

// Tab-separated list of one value per forward gear.
std::string gearList(const double *a, int n, double fac, const char *fmt)
{
    std::string s;
    char buf[64];
    for (int i = 1; i <= n; i++) {
        snprintf(buf, sizeof buf, fmt, a[i] * fac);
        if (i > 1) s += '\t';
        s += buf;
    }
    return s;
}

} // namespace

int Driver_Prm_Read(tInfo *inf, tQORDrvParam *p)
{
    if (rdGeneral(inf, p) < 0 || rdBehaviour(inf, p) < 0) return -1;
    rdAdapt(SimCore.TestRunInf, p);
    if (rdKnowledge(inf, p) < 0 || learningNeeds(inf, p) < 0) return -1;
    const bool race = p->Long.DrivMaxSpeed != 0;
    if ((p->Acc.UseVelDepend || race) && iGetIntOpt(inf, "Driver.Acc.VelDepend.UserDefined", 0) == 1 &&
        rdAccVelDepend(inf, "Driver.Acc.VelDepend", p) < 0)
        return -1;
    if (!race && !p->Adapt.MaxSpeed) return 0;
    if (iGetIntOpt(inf, "Driver.DecShift.nEngine.MaxSpeed.UserDefined", 0) == 1 &&
        rdGearTable(inf, "Driver.DecShift.nEngine.MaxSpeed", p->Knowl.nEngine.MaxSpeed.Min,
                    p->Knowl.nEngine.MaxSpeed.Max, rpm) < 0)
        return -1;
    return 0;
}

int Driver_Prm_Read_Wrap(tQORDrvParam *p)
{
    const int nErr0 = GetInfoErrorCount() + Log_nError;
    bool bad = false;
    p->DrvFName[0] = '\0';
    // in real time the long tasks go to the library's worker, so that no cycle waits for them
    p->MultiThread = VK_RT_active ? 1 : 0;
    p->BlockSim = !p->MultiThread;
    p->WallClock = VK_RT_active; // real-time mode paces the cycle to the clock
    p->MultiStep = 1;
    p->OperatingMode = 0;
    p->AccTStep = 1;
    p->OutSdcv = p->OutAeroSp = 0;
    p->tStartActivity = 0;
    p->TrfLog_Tstop = 9999;
    p->Course.IdentifyEndofCourse = 0;
    p->Course.LapDriving = 1;
    p->Vel.SpeedFromRoad = 2;
    p->Vel.LatInclFromRoad = 1;
    p->Lat.Active = p->Long.Active = 1;
    p->GearBoxKind = 1;
    p->PTKind = 0;
    p->Acc.GGExp.n = 1;
    p->Acc.GGExp.v[0] = 10 * num::Kmh2Ms;
    p->Acc.GGExp.Acc[0] = p->Acc.GGExp.Brake[0] = 1.5;
    p->nFGears = 5;
    p->Learn.Remember = 0;
    p->Adapt.VehicleLimits = p->Adapt.ControllerDyn = p->Adapt.NoLaDy = p->Adapt.MaxSpeed = 0;
    p->Adapt.KnowlFlag = p->Adapt.MinimizeYFlag = 1;
    const int cls = SimCore.VhclClass;
    if (cls == 3) p->Knowl.Vhcl.Class = (Vehicle_nAxle > 0 || Vehicle.Cfg.Mass >= 3500) ? 1 : 0;
    else p->Knowl.Vhcl.Class = cls == 2 ? 2 : 0;
    p->Lat.SteerByTorque = drivMan.DrvLatTrq ? (cls == 2 ? 2 : 1) : 0;
    if (cls == 2) {
        auto &K = p->Knowl;
        p->Lat.RiderRollType = 3;
        p->Lat.RiderRollAmplify = 1.0;
        p->Learn.Remember = 1;
        K.Long.tPreviewAcc = 1.5, K.Long.tPreviewBra = 0.6, K.Long.tPreEngDyn = 0.35;
        K.Long.tPreBraDyn = 0.1, K.Lat.tPreview = 1.0, K.Lat.tYawPro = -0.1, K.Lat.tPreDyn = 0.1;
        K.Lat.StWhlTorqueAmplify = K.Lat.StWhlTorqueAmplifyC = 2.5;
        K.Lat.StWhlTorqueAmplifyV = 1.0;
    }
    const tVhclCfg &c = Vehicle.Cfg;
    const bool cfg = c.PTPresent != 0;
    if (cfg) {
        p->nFGears = std::min(c.nFGears, 32);
        p->nBGears = std::min(c.nBGears, 32);
        p->GearBoxKind = c.GearBoxKind;
        p->PTKind = c.PTKind;
        p->Knowl.Vhcl.LenFront = std::fabs(c.lFront);
        p->Knowl.Vhcl.LenRear = std::fabs(c.lRear);
        p->Knowl.Vhcl.Mass = c.Mass;
        // the vehicle's extent: ahead and behind over the axles (from the centre of mass) and
        // the overhangs, together its length; to the sides the skin's half widths
        p->Knowl.Vhcl.Width = std::fabs(c.SkinLeft) + std::fabs(c.SkinRight);
        p->Knowl.Vhcl.Drv2CarEndFront = std::fabs(c.lFront) + std::fabs(c.OverhangFront);
        p->Knowl.Vhcl.Drv2CarEndRear = std::fabs(c.lRear) + std::fabs(c.OverhangRear);
        p->Knowl.Vhcl.Drv2CarEndLeft = std::fabs(c.SkinLeft);
        p->Knowl.Vhcl.Drv2CarEndRight = std::fabs(c.SkinRight);
    }

    if (Driver_Prm_Read(driver.Inf, p) < 0) return -3;

    // a speed profile from the measurement: the driver changes between the pedals at once
    if (maneuverHasVelExtInput()) {
        const double old = p->Long.dtAccBrake;
        p->Long.dtAccBrake = 0;
        if (old != 0 && driver.Debug)
            Log("QORDriver: Velocity profile via external input active.\nSet Parameter "
                "'Driver.Long.dtAccBrake' from %.2fs to %.1fs.\n\n.",
                old, 0.0);
    }

    p->DecShift.tSwitchGear = std::max(p->DecShift.tSwitchGear, 0.01);
    if (cfg) {
        p->iDiff = Vehicle.iDiff_mean != 0 ? Vehicle.iDiff_mean : c.iDiff;
        if (p->iDiff == 0) {
            LogErrF(EC_Init, "Driver Interface: Incorrect drivelane differential ratio, got %.6f", p->iDiff);
            bad = true;
        }
        p->rWheel = c.WhlRadius;
        if (p->rWheel < 0) {
            LogErrF(EC_Init, "Driver Interface: Incorrect wheel radius, got %.4f m", p->rWheel);
            bad = true;
        }
        if (c.rotv_Idle > 0) {
            p->DecShift.nEngineIdle = c.rotv_Idle;
        } else if (c.PTKind != 8) {
            // the engine's idle speed of the vehicle data set
            iValueError(SimCore.VhclInf, "PowerTrain.Engine.nIdle",
                        "Driver Interface: Incorrect idle engine speed, got %8.1frpm",
                        c.rotv_Idle / rpm);
            bad = true;
        }
        for (int i = 0; i <= std::min(c.nFGears, 32); i++) p->iFGear[i] = c.iFGear[i];
        for (int i = 0; i <= std::min(c.nBGears, 32); i++) p->iBGear[i] = c.iBGear[i];
    }
    if (p->Adapt.VehicleLimits || p->Adapt.ControllerDyn) {
        p->MultiStep = 1;
        driver.MultiStepPeriod = 1;
    } else if (p->MultiStep > 0) {
        driver.MultiStepPeriod = p->MultiStep;
    }
    if (p->OperatingMode == 6666) driver.DebugGroups |= 64;
    if (p->Lat.SteerByTorque) p->Lat.SteerByTorque = cls == 2 ? 2 : 1;
    if ((p->OutSdcv || p->OutAeroSp) && PathCreateWOFN(p->DrvFName) < 0)
        LogErrF(EC_Init, "Can't create driver results directory '%s'", p->DrvFName);
    if (bad) return -1;
    return GetInfoErrorCount() + Log_nError != nErr0 ? -1 : 0;
}

void Driver_Prm_Write_Knowl(tInfo *inf, const char *prefix, const tQORDrvParam *p)
{
    const auto &K = p->Knowl;
    const std::string P = prefix;
    const auto set = [&](const char *key, const char *fmt, double v) {
        iSetFStr(inf, (P + key).c_str(), fmt, v);
    };
    const auto setInt = [&](const char *key, int v) { iSetFStr(inf, (P + key).c_str(), "%d", v); };
    // A table as text: its header (null: an empty text), then one line per row.
    const auto setTable = [&](const char *key, const char *head, const std::vector<std::string> &rows) {
        std::vector<const char *> lines;
        if (head) lines.push_back(head);
        for (const std::string &r : rows) lines.push_back(r.c_str());
        lines.push_back(nullptr);
        InfoSetTxt(inf, (P + key).c_str(), lines.data());
    };
    const auto row = [](const char *fmt, auto... v) {
        char buf[128];
        snprintf(buf, sizeof buf, fmt, v...);
        return std::string(buf);
    };
    const bool manual = p->GearBoxKind == 1;
    const int nF = std::clamp(p->nFGears, 0, 32); // the vehicle's forward gears
    // the per-gear lists as far as they were learned (or read): a battery-electric car learns in
    // speed bands, not in the gears of its configuration
    const int ng = std::clamp(p->Adapt.nFGears, 0, 32);

    // the vehicle limits
    std::vector<std::string> rows;
    // the engine speeds per gear of the fastest driving, only for a gear box the driver shifts
    for (int g = 1; manual && g <= nF; g++)
        rows.push_back(row("%.0f\t%.0f", K.nEngine.MaxSpeed.Min[g] / rpm, K.nEngine.MaxSpeed.Max[g] / rpm));
    setTable("nEngine.MaxSpeed", manual ? "# 'nEngineMin [rpm]'\t'nEngineMax [rpm]'" : nullptr, rows);
    set("Learn.nEngineIdle", "%.0f", K.Learn.nEngineIdle / rpm);
    set("Long.nEngineMax", "%.0f", K.Long.nEngineMax / rpm);
    rows.clear();
    const auto &S = K.Long.SlipMax;
    for (int i = 0; i < std::clamp(S.n, 0, 32); i++)
        rows.push_back(row("%.2f\t%7.2f\t%7.2f", S.v[i] * num::Ms2Kmh, S.Slip[i] * 100,
                           S.SideSlip[i] / num::Deg2RadShort));
    setTable("Long.SlipMax", "# 'Speed [kmh]'\t'LongSlip [%]'\t'SideSlipAng [deg]'", rows);
    set("Lat.LimitSideSlip", "%.3f", K.Lat.LimitSideSlip / num::Deg2RadShort);
    // the accelerations by speed: speed [km/h], longitudinal acceleration, deceleration,
    // lateral acceleration [m/s^2]
    rows.clear();
    const auto &V = p->Acc.VelDepend;
    for (int i = 0; i < std::clamp(V.n, 0, 50); i++)
        rows.push_back(
            row("%.2f\t%8.2f\t%8.2f\t%8.2f", V.v[i] * num::Ms2Kmh, V.ax[i], V.axMin[i], V.ay[i]));
    setTable("Vhcl.Acc", "# 'v [km/h]'\t'a_accel [m/s^2]'\t'a_decel [m/s^2]'\t'a_lat [m/s^2]'", rows);
    set("Vhcl.hCOG", "%.3f", K.Vhcl.hCOG);
    set("Long.vIdle", "%.3f", K.Long.vIdle * num::Ms2Kmh);
    set("Long.vMax", "%.3f", K.Long.vMax * num::Ms2Kmh);
    setInt("Vhcl.DrivelineKind", K.Vhcl.DrivelineKind);
    set("Long.axDragG1", "%.3f", K.Long.axDragG1);
    setInt("Learn.G2GearNo", K.Learn.G2GearNo);
    setInt("Learn.G3GearNo", K.Learn.G3GearNo);
    set("Learn.vG2nEng025", "%.3f", K.Learn.vG2nEng025 * num::Ms2Kmh);
    set("Learn.vG2nEng075", "%.3f", K.Learn.vG2nEng075 * num::Ms2Kmh);
    set("Learn.axAccG2", "%.3f", K.Learn.axAccG2);
    set("Learn.axBravG2nEng05", "%.3f", K.Learn.axBravG2nEng05);
    iSetStrOpt(inf, (P + "Learn.vnEng05").c_str(), gearList(K.Learn.vnEng05, ng, 3.6, "%.3f").c_str());
    iSetStrOpt(inf, (P + "Learn.axAccMax").c_str(), gearList(K.Learn.axAccMax, ng, 1, "%.2f").c_str());
    iSetStrOpt(inf, (P + "Learn.ayMax").c_str(), gearList(K.Learn.ayMax, ng, 1, "%.2f").c_str());
    // when they were learned: a later run that learns the controller dynamics alone needs them
    if (driver.VeLiDate[0]) iSetStrOpt(inf, (P + "VehicleLimits.Date").c_str(), driver.VeLiDate);

    // the controller timings
    set("Long.tPreviewAcc", "%.3f", K.Long.tPreviewAcc);
    set("Long.tPreviewBra", "%.3f", K.Long.tPreviewBra);
    set("Long.tPreEngDyn", "%.3f", K.Long.tPreEngDyn);
    set("Long.tPreBraDyn", "%.3f", K.Long.tPreBraDyn);
    set("Long.tPreEngDead", "%.3f", K.Long.tPreEngDead);
    set("Long.tPreBraDead", "%.3f", K.Long.tPreBraDead);
    set("Long.ThrottlePfP", "%.3f", K.Long.ThrottlePfP);
    set("Long.BrakePfP", "%.3f", K.Long.BrakePfP);
    set("Lat.tPreview", "%.3f", K.Lat.tPreview);
    set("Lat.tYawPro", "%.3f", K.Lat.tYawPro);
    set("Lat.tPreDyn", "%.3f", K.Lat.tPreDyn);
    set("Lat.StWhlTorqueAmplify", "%.3f", K.Lat.StWhlTorqueAmplify);
    set("Lat.StWhlTorqueAmplifyC", "%.3f", K.Lat.StWhlTorqueAmplifyC);
    set("Lat.StWhlTorqueAmplifyV", "%.3f", K.Lat.StWhlTorqueAmplifyV);

    if (p->Adapt.MaxSpeed) {
        set("Learn.RaceLearnRate", "%.3f", p->Adapt.RaceLearnRate);
    } else {
        // what the learning saw on the way: for the user, not read back
        const auto &I = p->Info;
        std::string slips;
        for (int i = 0; i < 4; i++) slips += row(i ? "\t%.3f" : "%.3f", I.PTSlipMax[i] * 100);
        iSetStrOpt(inf, (P + "Info.PTSlipMax").c_str(), slips.c_str());
        set("Info.tYawPro.YawAcc", "%.3f", I.tYawPro.YawAcc / num::Deg2RadShort);
        set("Info.tYawPro.StWhlA", "%.3f", I.tYawPro.StWhlA / num::Deg2RadShort);
        rows.clear();
        for (int g = 1; manual && g <= nF; g++)
            rows.push_back(row("%.0f\t%8.2f", I.Engine.TrqMax.nEngine[g] / rpm, I.Engine.TrqMax.Trq[g]));
        setTable("Info.Engine.TrqMax", manual ? "# 'nEngine [rpm]'\t'Trq [Nm]'" : nullptr, rows);
        rows.clear();
        for (int g = 1; manual && g <= nF; g++)
            rows.push_back(row("%.0f\t%8.4f", I.Engine.PwrMax.nEngine[g] / rpm, I.Engine.PwrMax.Pwr[g] * 0.001));
        setTable("Info.Engine.PwrMax", manual ? "# 'nEngine [rpm]'\t'Pwr [kW]'" : nullptr, rows);
        iSetStrOpt(inf, (P + "Info.ayMax.StWhlA").c_str(),
                   gearList(I.ayMax.StWhlA, ng, 1 / num::Deg2RadShort, "%.2f").c_str());
    }
    iSetFStr(inf, "FileIdent", "Vantorix-Driver %d", Driver_Prm_GetVersion());
    InfoMoveKeyBefore(inf, nullptr, "FileIdent"); // the file begins with its ident
}

int Driver_Prm_IsAdaptionTestRun(tInfo *tr)
{
    if (!tr) return 0;
    return iGetIntOpt(tr, "Driver.Adapt.VehicleLimits", 0) || iGetIntOpt(tr, "Driver.Adapt.ControllerDyn", 0) ||
                   iGetIntOpt(tr, "Driver.Adapt.MaxSpeed", 0)
               ? 1
               : 0;
}

int Driver_Prm_GetVersion(void) { return 13; }
