// Trailer brake kinds: "NoBrake" (no service brake), the inertia brakes "Overrun" and
// "OverrunFric" driven by the push of the trailer on its towing unit, and the hydraulic system
// "TrPresDistrib" (pedal pressure with response delay and second-order build-up, fixed
// pressure-to-torque factors per wheel). Set-up in New, Calc allocates nothing.
#include "vehicle/TrBrake.h"

#include "core/num/PID.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/brake/HydBrake.h"
#include "vehicle/trailer/TrailerData.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr int nWheelMax = Trailer_nWheelMax; // wheels a trailer brake serves

// ---- set-up checks shared by the kinds ----

// The configuration names a trailer that exists (withTrailer: its record already made);
// else logged, 0.
bool trailerCfgOk(tInfo *inf, const char *kindKey, int vehicleClass, int vhclNo, bool withTrailer)
{
    if (vehicleClass != VhclClass_Trailer) {
        if (inf != nullptr && kindKey != nullptr && !SimCore_KindKeyMeansExtFile(kindKey))
            iValueError(inf, kindKey, "'Brake.Kind = Overrun' only allowed for trailers.");
        else
            LogErrF(EC_Init, "'Brake.Kind = Overrun' only allowed for trailers.");
        return false;
    }
    if (vhclNo < 0 || vhclNo >= Trailer_nMax) {
        LogErrF(EC_Init, "Invalid 'VhclNo = %d' found.", vhclNo);
        return false;
    }
    if (withTrailer && trailer_list[vhclNo] == nullptr) {
        LogErrF(EC_Init, "Cannot initilize Trailer Brake before Trailer.");
        return false;
    }
    return true;
}

int clampWheels(int n)
{
    return std::clamp(n, 0, nWheelMax);
}

// A required number within lo .. hi: a missing key is the access layer's no-entry error, a
// value that is no number or lies outside is refused by key, file and value (both counted).
double required(tInfo *inf, const char *key, double lo, double hi)
{
    if (!iEntryHasValue(inf, key)) return iGetDbl(inf, key);
    double v = 0;
    iGetNumIn(inf, key, 0, lo, hi, &v);
    return v;
}

// ---- "NoBrake" ----

const double NoBrakeTrq[6] = {}; // the service torques of every trailer without brake

void *noBrakeNew(tInfo *, tBrakeCfgIF *, const char *)
{
    return const_cast<double *>(NoBrakeTrq);
}

int noBrakeCalc(void *handle, tBrake *b, double)
{
    const double *trq = static_cast<const double *>(handle);
    for (int j = 0; j < 6; j++) b->Trq_WB[j] = trq[j];
    return 0;
}

// ---- "Overrun" and "OverrunFric" ----

// What an overrun brake takes from its trailer in a step.
struct tOverrunIn {
    double F;      // hitch force on the trailer along its x axis [N]; negative: it pushes
    double R;      // front-left tire's radius [m]
    double t;      // simulation time [s]
    double dx;     // compression of the overrun device: minus the hitch offset along x [m]
    double vx, ax; // its rate [m/s] and acceleration [m/s^2]
};

struct tOverrun {
    int nWheels;   // wheels braked
    int VhclNo;    // trailer index
    double Ratio;  // torque ratio of the overrun device [m/m]
    double Fmin;   // push force below which nothing is braked [N], >= 0
    double Delay;  // time constant of the torque build-up [s]
    tFric *Fric;   // stick-slip element of the overrun device ("OverrunFric"), else NULL
    tOverrunIn In; // the inputs of the coming step, gathered in the simulation thread
};

// Simulation thread, before each step (with a job: while it is idle): trailer no's hitch force
// along x, its relative hitch motion and the front-left tire's radius into the kind's inputs, so
// that a step in a job's thread reads no trailer record.
int overrunGather(void *handle)
{
    auto *o = static_cast<tOverrun *>(handle);
    const tTrailerData *td = trailer_list[o->VhclNo];
    tOverrunIn &in = o->In;
    in = tOverrunIn{};
    if (td == nullptr) return 0;
    in.F = td->Hitch.Frc2Tr_1[0];
    in.R = td->WheelTire[0] != nullptr ? td->WheelTire[0]->Radius : 0.0;
    in.t = SimCore.Time;
    in.dx = -td->Hitch.dt_1[0];
    in.vx = -td->Hitch.dv_1[0];
    in.ax = -td->Hitch.da_1[0];
    return 0;
}

// Overrun step: below the push threshold nothing; above it the target torque
// (push - Fmin) Ratio R / nWheels reached through an implicit first-order lag of Delay.
void overrunStep(const tOverrun *o, const tOverrunIn &in, double *trqWB, double dt)
{
    const int n = o->nWheels;
    if (in.F > -o->Fmin) {
        for (int j = 0; j < n; j++) trqWB[j] = 0.0;
        return;
    }
    const double target = (-in.F - o->Fmin) * o->Ratio * in.R / n;
    // Without lag (Delay 0) the target at once, also in a step of size 0.
    const double T =
        o->Delay + dt > 0 ? (target * dt + trqWB[0] * o->Delay) / (o->Delay + dt) : target;
    for (int j = 0; j < n; j++) trqWB[j] = T;
}

// OverrunFric step: the friction element's force (with the push as normal force) through the
// device's ratio on the tire radius.
void overrunFricStep(tOverrun *o, const tOverrunIn &in, double *trqWB)
{
    const int n = o->nWheels;
    double T = 0.0;
    if (in.F <= -o->Fmin)
        T = std::fabs(FricEval(o->Fric, 1, in.t, in.dx, in.vx, in.ax, -in.F) * o->Ratio * in.R / n);
    for (int j = 0; j < n; j++) trqWB[j] = T;
}

tOverrun *overrunNewCommon(tInfo *inf, tBrakeCfgIF *cfg, const char *kindKey)
{
    if (inf == nullptr || cfg == nullptr) return nullptr;
    if (!trailerCfgOk(inf, kindKey, cfg->VehicleClassId, cfg->VhclNo, true)) return nullptr;
    auto *o = new (std::nothrow) tOverrun{};
    if (o == nullptr) return nullptr;
    o->nWheels = clampWheels(cfg->nWheels);
    o->VhclNo = cfg->VhclNo;
    // A negative ratio would turn the push into a drive torque.
    o->Ratio = required(inf, "Brake.Ratio", 0, HUGE_VAL);
    o->Fmin = required(inf, "Brake.Fmin", -HUGE_VAL, HUGE_VAL);
    if (o->Fmin < 0) {
        iValueWarn(inf, "Brake.Fmin", "Overrun: push threshold '%s' below 0: its absolute value "
                   "%g N is used", iValueText(inf, "Brake.Fmin"), -o->Fmin);
        o->Fmin = -o->Fmin;
    }
    return o;
}

void overrunDelete(void *handle)
{
    auto *o = static_cast<tOverrun *>(handle);
    if (o == nullptr) return;
    FricDelete(o->Fric);
    delete o;
}

void *overrunNew(tInfo *inf, tBrakeCfgIF *cfg, const char *kindKey)
{
    const int nErr0 = GetInfoErrorCount();
    tOverrun *o = overrunNewCommon(inf, cfg, kindKey);
    if (o == nullptr) return nullptr;
    o->Delay = iGetDbl(inf, "Brake.Delay");
    if (!std::isfinite(o->Delay))
        iValueError(inf, "Brake.Delay", "Value '%s' is no number", iValueText(inf, "Brake.Delay"));
    else if (o->Delay < 0)
        iValueError(inf, "Brake.Delay", "Overrun: time constant %g s must not be negative", o->Delay);
    if (GetInfoErrorCount() != nErr0 || o->nWheels == 0) {
        overrunDelete(o);
        return nullptr;
    }
    return o;
}

int overrunCalc(void *handle, tBrake *b, double dt)
{
    const auto *o = static_cast<const tOverrun *>(handle);
    overrunStep(o, o->In, b->Trq_WB, dt);
    return 0;
}

void *overrunFricNew(tInfo *inf, tBrakeCfgIF *cfg, const char *kindKey)
{
    const int nErr0 = GetInfoErrorCount();
    tOverrun *o = overrunNewCommon(inf, cfg, kindKey);
    if (o == nullptr) return nullptr;
    const double adjust = required(inf, "Brake.Fric.Adjust", 0, HUGE_VAL);
    const double myG = required(inf, "Brake.Fric.myG", 0, HUGE_VAL);
    const double myH = required(inf, "Brake.Fric.myH", 0, HUGE_VAL);
    if (GetInfoErrorCount() == nErr0 && o->nWheels > 0)
        o->Fric = FricNew(myG, myH, 0.1 * trailer_list[o->VhclNo]->Bdy1.mass * adjust);
    if (o->Fric == nullptr) {
        overrunDelete(o);
        return nullptr;
    }
    return o;
}

int overrunFricCalc(void *handle, tBrake *b, double)
{
    auto *o = static_cast<tOverrun *>(handle);
    overrunFricStep(o, o->In, b->Trq_WB);
    return 0;
}

// ---- "TrPresDistrib" ----

struct tTrPresDistribPar {
    int nWheels;        // wheels braked (at most 6)
    double Pedal2pMC;   // master-cylinder pressure at pedal 1 [bar]
    double pMC2Trq[6];  // torque per unit pressure, per wheel [Nm/bar]
    double tResp;       // response delay [s]
    double g, h;        // build-up coefficients [s]; either 0: no build-up filter
};
struct tTrPresDistribState {
    double t;         // time since the kind was made [s] (its own clock: a job reads no global)
    double p;         // filtered pressure [bar]
    double pRate;     // its rate [bar/s]
    double tRespEnd;  // time t at which the response delay of the current braking ends [s]
};
struct tTrPresDistrib {
    tTrPresDistribPar Par;
    tTrPresDistribState State;
};

// One step: pMC the pedal's (or the external) pressure, the wheel pressures and torques from
// the build-up filter once the response delay has passed.
void trPresDistribStep(const tTrPresDistribPar &p, tTrPresDistribState &s, tHydBrakeSys_IF *sys,
                       double dt)
{
    s.t += dt;
    const double now = s.t;
    if (sys->pMC <= 1e-6 && sys->Pedal > 1e-6) s.tRespEnd = now + p.tResp;
    double a = sys->Pedal * p.Pedal2pMC;
    if (sys->Use_pMCInput) a = sys->pMC_in;
    sys->pMC = a;
    if (now >= s.tRespEnd) {
        if (p.g != 0 && p.h != 0) {
            const double pNew = s.p + dt * s.pRate;
            s.pRate += dt / (p.g * p.h + dt) * (a - s.p - (p.g + p.h) * s.pRate);
            s.p = pNew;
            a = pNew;
        }
    } else {
        a = 0.0;
    }
    for (int j = 0; j < p.nWheels; j++) {
        sys->pWB[j] = a;
        sys->Trq_WB[j] = p.pMC2Trq[j] * a;
    }
}

void trPresDistribDelete(void *handle)
{
    delete static_cast<tTrPresDistrib *>(handle);
}

void *trPresDistribNew(tInfo *inf, tHydBrakeCfgIF *cfg, const char *kindKey)
{
    if (inf == nullptr || cfg == nullptr) return nullptr;
    if (!trailerCfgOk(nullptr, kindKey, cfg->VehicleClassId, cfg->VhclNo, false)) return nullptr;
    const int nErr0 = GetInfoErrorCount();
    auto *pd = new (std::nothrow) tTrPresDistrib{};
    if (pd == nullptr) return nullptr;
    tTrPresDistribPar &p = pd->Par;
    p.nWheels = clampWheels(cfg->nWheels);
    iGetNumIn(inf, "Brake.System.Pedal2pMC", 100.0, 0, HUGE_VAL, &p.Pedal2pMC);
    int rows = 0;
    double trq[nWheelMax] = {};
    if (iGetTable(inf, "Brake.System.pMC2Trq", trq, nWheelMax, 1, &rows) == 0) {
        if (rows != p.nWheels)
            iValueError(inf, "Brake.System.pMC2Trq",
                        "HydBrakeSystem 'TrPresDistrib': %d rows expected, %d found", p.nWheels, rows);
        // a negative factor would drive the wheel by the brake
        const bool finite = iTableFinite(inf, "Brake.System.pMC2Trq", trq, rows, 1) == 0;
        for (int j = 0; finite && j < rows; j++)
            if (trq[j] < 0) {
                iValueError(inf, "Brake.System.pMC2Trq", "HydBrakeSystem 'TrPresDistrib': "
                            "torque factor %g Nm/bar of row %d is below 0", trq[j], j + 1);
                break;
            }
    }
    std::copy(trq, trq + nWheelMax, p.pMC2Trq);
    iGetNumIn(inf, "Brake.System.tResp", 0.05, 0, HUGE_VAL, &p.tResp);
    double tBuildUp = 0.2;
    iGetNumOpt(inf, "Brake.System.tBuildUp", 0.2, &tBuildUp);
    if (tBuildUp < 0) {
        iValueWarn(inf, "Brake.System.tBuildUp", "HydBrakeSystem 'TrPresDistrib': build-up time "
                   "'%s' below 0: its absolute value %g s is used",
                   iValueText(inf, "Brake.System.tBuildUp"), -tBuildUp);
        tBuildUp = -tBuildUp;
    }
    if (tBuildUp == 0) {
        p.tResp = 0;
    } else if (tBuildUp < 0.08) {
        iValueWarn(inf, "Brake.System.tBuildUp",
                   "HydBrakeSystem 'TrPresDistrib': build-up time can only be zero or greater than "
                   "80ms. Time is corrected to 80ms");
        p.g = 0.006888;
        p.h = 0.052808;
    } else {
        p.g = 0.0861 * tBuildUp;
        p.h = 0.6601 * tBuildUp;
    }
    if (GetInfoErrorCount() != nErr0) {
        trPresDistribDelete(pd);
        return nullptr;
    }
    return pd;
}

int trPresDistribCalc(void *handle, tHydBrakeSys_IF *sys, double dt)
{
    auto *pd = static_cast<tTrPresDistrib *>(handle);
    trPresDistribStep(pd->Par, pd->State, sys, dt);
    return 0;
}

// gatherOp: the kind's input step in the simulation thread (slot 5), NULL for none.
int registerKind(int modelClass, const char *name, tModelFunc newOp, tModelFunc calcOp,
                 tModelFunc deleteOp, tModelFunc gatherOp = nullptr)
{
    tModelClassDesc d{};
    d.Slot5 = gatherOp;
    d.New = newOp;
    d.Calc = calcOp;
    d.Delete = deleteOp;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return Model_RegisterQOROnce(modelClass, name, &d);
}

} // namespace

int Brake_Register_NoBrake(void)
{
    return registerKind(ModelClass_Brake, "NoBrake", Model_Op(noBrakeNew), Model_Op(noBrakeCalc),
                        nullptr);
}

int Brake_Register_Overrun(void)
{
    return registerKind(ModelClass_Brake, "Overrun", Model_Op(overrunNew), Model_Op(overrunCalc),
                        Model_Op(overrunDelete), Model_Op(overrunGather));
}

int Brake_Register_OverrunFric(void)
{
    return registerKind(ModelClass_Brake, "OverrunFric", Model_Op(overrunFricNew),
                        Model_Op(overrunFricCalc), Model_Op(overrunDelete),
                        Model_Op(overrunGather));
}

int BrakeHydSys_Register_TrPresDistrib(void)
{
    return registerKind(ModelClass_HydBrakeSystem, "TrPresDistrib", Model_Op(trPresDistribNew),
                        Model_Op(trPresDistribCalc), Model_Op(trPresDistribDelete));
}

int TrBrake_Register(void)
{
    int (*const reg[])(void) = {Brake_Register_NoBrake, Brake_Register_Overrun,
                                Brake_Register_OverrunFric, BrakeHydSys_Register_TrPresDistrib};
    for (auto r : reg)
        if (int rc = r(); rc != 0) return rc;
    return 0;
}
