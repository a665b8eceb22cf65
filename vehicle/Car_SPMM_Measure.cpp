// The suspension test rig's excitation cycle and the measurements after the vertical motion:
// the roll and steering motions and the lateral, aligning-torque and longitudinal compliance
// tests, each a set of variations in the frame every variation runs in, with the line fits of
// its curves into the results file. Test-run start thread (model check); a step allocates
// nothing, the quantity logs grow by their own doubling.
#include "vehicle/Car_SPMM.h"

#include "core/dict/OutQuantLog.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/ModelCheck.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/susp/Car_Susp.h"
#include "vehicle/susp/Susp_KnC.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Each measurement reads its range and rate, describes itself in a tTestDef and hands
// runVariations three lambdas: the log names, the run and the printing of results. The run builds
// a tSPMMExcitation and gives it to SPMM_Excite, which knows no test and works through the
// callbacks setRate, step and X. Data passes through globals: SPMMRig holds the current test and
// the settled state init, SPMM the measured quantities, car the model. SPMM_PreCalc has to come
// before a run, because it resets SPMM and refills init, which the quantity functions use as their
// reference.
constexpr double Dt = 0.001;
constexpr double R2D = 57.29577951;
constexpr double D2R = 0.017453292;
constexpr long PhaseStepsMax = 20000000; // 20000 s of rig time: a phase that never ends fails
const char *const posstr[4] = {"lf", "rf", "lr", "rr"};
const char *const PosStr[4] = {"FL", "FR", "RL", "RR"};

double load(int i)
{
    return car.SuspMod[i].TireCont[0].Frc_W[2];
}

// Sum of the tire loads of axle a with the radial damping of the tires times the vertical
// velocity of the wheel centres.
double dampedAxleLoad(int a)
{
    double F = 0;
    // Axle 0 covers wheels 0 and 1, axle 1 wheels 2 and 3. At rest the damping term is zero, so
    // the sum agrees with the undamped targets that the roll test takes from load() before its
    // cycle.
    for (int i = 2 * a; i < 2 * a + 2; i++)
        F += load(i) + SPMMRig.TireDamping[i] * car.SuspMod[i].C.v_0[2];
    return F;
}

// A simulation state other than the one stored in SPMMRig ends the work with code 1, which callers
// pass on and which stays distinct from -1 for an error.
bool stateChanged()
{
    return (int)SimCore.State != SPMMRig.SCState;
}

// ---- reading a test's keys ----

// A range "lo hi" under key (defaults kept when absent); false after the message when it does
// not hold 0 or is empty, since no cycle could then pass through 0 and end.
bool readRange(tInfo *mc, const std::string &key, double &lo, double &hi)
{
    // An absent or empty key leaves lo and hi as the caller set them, yet the range check below
    // still runs on those defaults.
    const char *s = iGetStrOpt(mc, key.c_str(), "");
    if (s != nullptr && s[0] != '\0') {
        double ab[2];
        if (iTextNumbers(s, ab, 2) < 2) {
            iFileError(mc, "SPMM modelcheck: Error reading key %s of the model check file",
                       key.c_str());
            return false;
        }
        lo = ab[0], hi = ab[1];
    }
    // The condition is written as a negated whole so that a NaN, for which every comparison is
    // false, is refused too. "-5 5" and "0 5" pass, "1 5" fails. Equal limits must not get
    // through, because hi - lo becomes the cycle's travel and its amplitude, and the sine divides
    // by the latter.
    if (!(lo <= 0.0 && hi >= 0.0 && hi > lo)) {
        iFileError(mc,
                   "SPMM modelcheck: key %s of the model check file: min <= 0 <= max and min < "
                   "max required",
                   key.c_str());
        return false;
    }
    return true;
}

// A rate above 0 under key (default d); false after the message.
bool readRate(tInfo *mc, const std::string &key, double d, double &v)
{
    v = iGetDblOpt(mc, key.c_str(), d);
    // The negated comparison also refuses NaN. Callers divide by this rate to get the cycle's
    // duration, so 0 would give an endless cycle and infinity one of zero length.
    if (!(v > 0.0) || !std::isfinite(v)) {
        LogErrF(EC_Init, "SPMM modelcheck: key %s of the model check file: a rate > 0 required", key.c_str());
        return false;
    }
    return true;
}

// A relative depth clamped to 0 .. 1 with its message.
double relDepth(tInfo *mc, const std::string &prefix, const char *key)
{
    // The depth is a share of the lower limit: with lo = -5 deg and 0.5 the cycle first goes to
    // -2.5 deg unrecorded. The default 0 leaves that approach out.
    double v = iGetDblOpt(mc, (prefix + key).c_str(), 0.0);
    if (v > 1.0) {
        Log("\n%s%s <= 1.0 required. Value 1.0 is taken\n", prefix.c_str(), key);
        v = 1.0;
    } else if (v < 0.0) {
        Log("\n%s%s >= 0.0 required. Value 0.0 is taken\n", prefix.c_str(), key);
        v = 0.0;
    }
    return v;
}

// ---- the quantity logs of a variation ----

struct tLogs {
    // The two vectors run in parallel: logs[k] belongs to names[k] once take() has run. The order
    // of use is enable, the run, take, fit, release.
    std::vector<std::string> names;
    std::vector<tOutQuantLog *> logs;

    void enable()
    {
        for (const std::string &n : names) OutQuant_EnableLog(n.c_str());
    }
    void take()
    {
        logs.clear();
        for (const std::string &n : names) logs.push_back(OutQuant_TakeLog(n.c_str()));
    }
    const tOutQuantLog *of(const std::string &n) const
    {
        // Bounded by both sizes, so a lookup before take() or after release() gives nullptr
        // instead of reading past the logs.
        for (size_t k = 0; k < names.size() && k < logs.size(); k++)
            if (names[k] == n) return logs[k];
        return nullptr;
    }
    // Slope and value at 0 of y over x in [lo, hi] (0, 0: the automatic window).
    void fit(const std::string &x, const std::string &y, double lo, double hi, double &slope, double &v0) const
    {
        const tOutQuantLog *a = of(x), *b = of(y);
        // A quantity without a log leaves slope and value at 0, so a misspelt name shows up as a
        // zero in the results and not as an error.
        slope = v0 = 0;
        if (a == nullptr || b == nullptr) return;
        // The two logs are paired by index, and the shorter one sets the number of points.
        const int n = a->Count < b->Count ? a->Count : b->Count;
        GetGradientIn(a->Items, b->Items, n, lo, hi, &slope, &v0);
    }
    // Clearing after the frees makes a second call harmless and keeps of() from handing out freed
    // logs.
    void release()
    {
        for (tOutQuantLog *l : logs)
            if (l != nullptr) OutQuant_FreeDoubleVec(l);
        logs.clear();
    }
};

// ---- the frame of every variation ----

struct tTestDef {
    int type;
    const char *name;   // "Roll." ...: the key prefix under "SPMM."
    // A printf format that takes one integer, the variation's index; the expanded name has to fit
    // the 32 characters of fname in runVariations.
    const char *file;   // "SPMM_Roll_%02d" ...
    int nBuiltIn;       // variations without a configurator
    const int *builtIn; // their subtypes (nullptr: none)
    // Defaults copied into each variation's test record. In SPMM_PreCalc, ARB 0 switches the
    // stabilisers off, PAS selects assist mode 2 instead of 1, SRL becomes the rack lock and B 1
    // presses the brake pedal fully.
    int ARB, PAS, SRL, B;
    double duration;    // default cycle [s]
    // Configurator subtype texts and their subtypes (nSub 0: the test has no subtype).
    const char *const *subText;
    // Parallel to subText, and its values must not be negative, since runVariations uses -1 for a
    // text that matched nothing.
    const int *subValue;
    int nSub;
    // When set, an invalid subtype fails the whole test even on an inactive variation; otherwise
    // an inactive variation is skipped with its subtype unread.
    bool subtypeFirst;  // the subtype is read (and checked) before ".Active" is looked at
};

// The test's variations: each prepared from the equilibrium, its file written by run(ct), its
// logs fitted by results(logs). 0, 1 (state changed) or -1.
template <class Logs, class Run, class Results>
int runVariations(tInfo *cfg, const tTestDef &d, Logs logNames, Run run, Results results)
{
    tSPMMRig &r = SPMMRig;
    const std::string prefix = std::string("SPMM.") + d.name;
    // Takes back switches a variation may have left set: SPMM_PreCalc sets StabiOff when the test
    // has no ARB, and it would keep the bars off in later steps. WrapTires is cleared by the
    // longitudinal test alone, as that is the one that sets it here.
    auto finish = [&] {
        r.StabiOff = 0;
        if (d.type == SPMMType_LongComp) r.WrapTires = 0;
        return 0;
    };
    int n = d.nBuiltIn;
    if (cfg != nullptr) {
        // A negative count is an error; a count of 0 is a valid file with nothing to run and ends
        // as success.
        n = SPMM_VariationCount(cfg, prefix);
        if (n < 0) return -1;
        if (n < 1) return finish();
    }
    for (int k = 0; k < n; k++) {
        tSPMMTest &t = r.Test;
        // The record is rebuilt from scratch so that no setting of the previous variation carries
        // over.
        t = tSPMMTest{};
        t.active = t.stdMotion = 1;
        t.type = d.type;
        t.ARB = d.ARB, t.PAS = d.PAS, t.SRL = d.SRL, t.B = d.B;
        t.profile = SPMMProfile_Lin;
        t.duration = d.duration;
        for (int &c : t.WheelCarrier) c = d.type == SPMMType_LongComp;
        char P[64];
        // For the roll test and k = 0 this gives "SPMM.Roll.0", so its switch is read from
        // "SPMM.Roll.0.Active".
        snprintf(P, sizeof P, "%s%d", prefix.c_str(), k);
        if (cfg != nullptr) {
            const bool active = iGetLongOpt(cfg, (std::string(P) + ".Active").c_str(), 1) != 0;
            if (!active && !d.subtypeFirst) continue;
            if (d.nSub > 0) {
                const char *sub = iGetStrOpt(cfg, (std::string(P) + ".Subtype").c_str(), "");
                t.subtype = -1;
                for (int j = 0; j < d.nSub; j++)
                    if (sub != nullptr && std::strcmp(sub, d.subText[j]) == 0) t.subtype = d.subValue[j];
                if (t.subtype < 0) {
                    iValueError(cfg, (std::string(P) + ".Subtype").c_str(),
                                "%s: Please specify a valid subtype", P);
                    return -1;
                }
            }
            // The longitudinal test's default is a pressed brake, which traction takes back, so
            // that the wheels are not held by the pedal while they are driven. The built-in branch
            // below does the same.
            if (t.subtype == SPMMSub_Traction) t.B = 0;
            if (!active) continue;
            if (SPMM_getTestCfg(nullptr, cfg, P, d.duration) != 0) return -1;
            // Checked a second time because SPMM_getTestCfg fills the same record and may have
            // cleared the flag.
            if (!t.active) continue;
        } else if (d.builtIn != nullptr) {
            t.subtype = d.builtIn[k];
            if (t.subtype == SPMMSub_Traction) t.B = 0;
        }
        if (stateChanged()) return 1;
        SPMM_setStrings();
        tSPMMContactTargets ct{};
        // Puts the car back to the equilibrium, settles it, clears SPMM and ct and stores the
        // reference state in SPMMRig.init. Anything written to SPMM or ct before this call would
        // be lost.
        if (SPMM_PreCalc(&ct) != 0) return -1;
        if (d.type == SPMMType_LongComp) r.WrapTires = t.subtype == SPMMSub_Traction;
        if (OutQuant_Init() != 0) return -1;
        SPMM_DeclQuants();
        SPMM_OutQuant_Additional();
        char fname[32];
        snprintf(fname, sizeof fname, d.file, k);
        if (ModelCheck_CreateFile(fname) != 0) {
            // Balances the OutQuant_Init above, since this return skips the OutQuant_End at the
            // end of the loop.
            OutQuant_End();
            return -1;
        }
        tLogs logs;
        // The names are asked for per variation and not once per test, because the longitudinal
        // test picks its angle by the current subtype.
        logs.names = logNames();
        logs.enable();
        const int rc = run(ct);
        // Taken even when the run failed or was stopped, so that release() below frees the logs on
        // those paths as well. They are released before OutQuant_End closes the quantities.
        logs.take();
        // Fits are printed for a completed cycle alone; a broken-off one would give lines through
        // part of the curve.
        if (rc == 0 && r.ResFile != nullptr) {
            results(logs);
            fflush(r.ResFile);
        }
        logs.release();
        OutQuant_End();
        if (rc != 0) return rc;
        ModelCheck_IncrProgress(10);
    }
    return finish();
}

// Whether the test is switched off in the model-check file.
bool testOff(tInfo *mc, const char *name)
{
    // A missing key counts as switched on.
    return iGetLongOpt(mc, (std::string("SPMM.") + name + "Active").c_str(), 1) == 0;
}

std::vector<std::string> perWheel(std::vector<std::string> v, std::initializer_list<const char *> fmt, int nWheel = 4)
{
    // Appends one name per wheel for each suffix, grouped by suffix: "fy" gives lffy, rffy, lrfy,
    // rrfy. Names already in v stay in front unchanged.
    for (const char *f : fmt)
        for (int i = 0; i < nWheel; i++) v.push_back(std::string(posstr[i]) + f);
    return v;
}

// ---- roll ----

struct tAxleLoadCtrl {
    double trgF, trgR;          // axle loads after the preparation [N]
    // Gains of two PI controllers: the front axle load steers the pitch rate, the rear one the
    // vertical velocity. The integral gains count per step and are not multiplied by Dt. An error
    // of 100 N with 1e-4 and 1e-5 gives a rate of 0.01 plus 0.001 more with each step.
    double Ppitch, Pvert, Ipitch, Ivert;
    double intPitch, intVert;
};

void rollCalcQuants()
{
    SPMM_General_CalcQuants();
    SPMM_KinRollCenter_CalcQuants();
    tSPMM &q = SPMM;
    tSPMMAxle &F = q.Axle[0], &R = q.Axle[1];
    F.sroll = Car.RollKin_F;
    R.sroll = Car.RollKin_R;
    // Load difference times half the track: 4000 N left and 3000 N right on a track of 1.5 m give
    // 750 Nm.
    F.mx = (load(0) - load(1)) * F.trackCur / 2;
    R.mx = (load(2) - load(3)) * R.trackCur / 2;
    q.tmx = F.mx + R.mx;
    const double *fz[4] = {&q.Wheel[0].f[2], &q.Wheel[1].f[2], &q.Wheel[2].f[2], &q.Wheel[3].f[2]};
    const double sf = *fz[0] + *fz[1], sr = *fz[2] + *fz[3];
    double s = 0;
    if (q.troll != 0.0 && sf != 0.0 && sr != 0.0) {
        // Compares the relative load transfer of the axles. Front loads of 4800 and 3200 N give 2
        // * 1600 / 8000 = 0.4, rear loads of 3300 and 2700 N give 0.2, so s is 0.2. The guards
        // above keep s at 0 where a divisor would vanish.
        s = std::fabs(2 * (*fz[0] - *fz[1]) / sf - 2 * (*fz[2] - *fz[3]) / sr);
        const double kf = F.mx / q.troll, kr = R.mx / q.troll;
        // The sign turns negative when the front axle's part of the roll moment, relative to the
        // rear, is smaller than its part of the load.
        if (kr != 0.0 && kf / kr - sf / sr < 0) s = -s;
    }
    q.srwtc = s;
}

struct tRollCtx {
    tSPMMContactTargets *ct;
    tAxleLoadCtrl *c;
};

// Steps the car first, then measures, then sets the pitch and vertical rates from the new loads,
// so the correction takes effect in the next step. Too little load in front raises the pitch rate;
// too much load at the rear lifts the body. The roll rate itself comes from SPMM_Excite.
int rollStep(void *p)
{
    tRollCtx &x = *static_cast<tRollCtx *>(p);
    const int rc = SPMM_TestStep(x.ct);
    rollCalcQuants();
    tAxleLoadCtrl &c = *x.c;
    const double ef = c.trgF - dampedAxleLoad(0);
    c.intPitch += c.Ipitch * ef;
    car.Fr1.rv_zyx[1] = c.Ppitch * ef + c.intPitch;
    const double er = dampedAxleLoad(1) - c.trgR;
    c.intVert += c.Ivert * er;
    car.Fr1.v_0[2] = c.Pvert * er + c.intVert;
    return rc;
}

// ---- steering ----

void steerCalcQuants(double dt)
{
    tSPMM &q = SPMM;
    // Saved before SPMM_General_CalcQuants renews the angle; the steering ratio below needs the
    // change between two calls.
    const double old = q.Axle[0].steerangle;
    SPMM_General_CalcQuants();
    const tSPMMWheel *W = q.Wheel;
    q.Axle[0].steerangdiff = W[0].steerangle - W[1].steerangle;
    q.Axle[1].steerangdiff = W[2].steerangle - W[3].steerangle;
    const double L = 0.5 * (q.Axle[0].wbaseCur + q.Axle[1].wbaseCur), T = q.Axle[0].trackCur;
    // Ackermann angle for the left wheel from the right one. With L = 2.7 m, T = 1.5 m and tan =
    // 0.2, x is 2.4 and the result has the tangent 0.54 / 2.4 = 0.225, more than the right
    // wheel's, as the inner wheel needs.
    const double t = std::tan(W[1].steerangle), x = L - T * t;
    q.steeracker = x != 0.0 ? std::atan2(L * t, x) : 0.0;
    const double d = q.Axle[0].steerangle - old;
    // Steering wheel travel of the step over the change of the front axle's angle. Changes up to
    // 1e-7 rad give 0 instead of a huge quotient, and negative ratios are cut to 0.
    q.steerratio = std::fabs(d) > 1e-7 ? std::fmax(0.0, dt * VehicleControl.Steering.AngVel / d) : 0.0;
}

int steerStep(void *p)
{
    // The angle moves before the step, so that the step and the quantities measured after it
    // belong to the same steering angle.
    VehicleControl.Steering.Ang += Dt * VehicleControl.Steering.AngVel;
    const int rc = SPMM_TestStep(static_cast<tSPMMContactTargets *>(p));
    steerCalcQuants(Dt);
    return rc;
}

// ---- lateral compliance ----

void latCalcQuants()
{
    SPMM_General_CalcQuants();
    tSPMM &q = SPMM;
    double b[4];
    for (int i = 0; i < 4; i++) {
        tSPMMWheel &w = q.Wheel[i];
        // From index 4 the state holds ten values per wheel, the last being the settled vertical
        // load: index 13 for wheel 0, 43 for wheel 3.
        const double fz0 = SPMMRig.init[4 + 10 * i + 9];
        b[i] = 0;
        w.lc[0] = w.lc[1] = w.rch = 0;
        if (w.f[1] == 0.0) continue;
        // Slope of the force line in the y-z plane: load change per lateral force. The line runs
        // through the contact point, and rch is its height at y = 0. With b = -0.1 and the contact
        // point at y = 0.75 m, rch is 0.075 m. Without lateral force there is no line, hence the
        // skip above.
        b[i] = (w.f[2] - fz0) / w.f[1];
        w.lc[0] = w.cp[0];
        w.rch = -b[i] * w.cp[1];
    }
    for (int a = 0; a < 2; a++) {
        const int L = 2 * a, R = 2 * a + 1;
        double *rc = q.Axle[a].rc;
        rc[0] = rc[1] = rc[2] = 0;
        // The axle's centre is where the left and right lines cross. Parallel lines have no
        // crossing and would divide by zero, so the centre stays at 0.
        if (b[L] == 0.0 || b[R] == 0.0 || b[L] == b[R]) continue;
        rc[0] = 0.5 * (q.Wheel[L].cp[0] + q.Wheel[R].cp[0]);
        rc[1] = (q.Wheel[R].rch - q.Wheel[L].rch) / (b[L] - b[R]);
        rc[2] = b[L] * rc[1] + q.Wheel[L].rch;
    }
}

// The compliance tests' load: its rate, the components it moves and how.
struct tLoadCtx {
    tSPMMContactTargets *ct;
    // Load change per second, written by rateLoad before each step and used by addLoad.
    double rate;
    int comp;       // SPMMCt_Fy, _Tz or _Fx
    bool anti;      // right wheels the negated increment
    double trail;   // lateral: torque z = force y times this [m]
    int refWheel;   // longitudinal: the wheel whose force is X
};

void addLoad(tLoadCtx &x)
{
    for (int i = 0; i < 4; i++) {
        // The longitudinal force acts on the flagged wheels alone; the others keep the zero target
        // from SPMM_PreCalc.
        if (x.comp == SPMMCt_Fx && !SPMMRig.Test.WheelCarrier[i]) continue;
        // One step's share of the rate: 50 N/s gives 0.05 N. Odd indices are the right wheels.
        const double inc = Dt * x.rate * (x.anti && i % 2 == 1 ? -1.0 : 1.0);
        x.ct->target[i][x.comp] += inc;
        // Computed from the whole force and not summed up, so the torque cannot drift from it:
        // 1000 N with a trail of -0.03 m gives -30 Nm.
        if (x.comp == SPMMCt_Fy) x.ct->target[i][SPMMCt_Tz] = x.ct->target[i][SPMMCt_Fy] * x.trail;
    }
}

int latStep(void *p)
{
    tLoadCtx &x = *static_cast<tLoadCtx *>(p);
    addLoad(x);
    const int rc = SPMM_TestStep(x.ct);
    latCalcQuants();
    return rc;
}

int alignStep(void *p)
{
    tLoadCtx &x = *static_cast<tLoadCtx *>(p);
    addLoad(x);
    const int rc = SPMM_TestStep(x.ct);
    SPMM_General_CalcQuants();
    return rc;
}

// ---- longitudinal compliance ----

int longStep(void *p)
{
    tLoadCtx &x = *static_cast<tLoadCtx *>(p);
    addLoad(x);
    const int rc = SPMM_TestStep(x.ct);
    // Done after the step, whose last act is PowerTrain_Calc. Both the powertrain's wheel outputs
    // and the suspension's copies are zeroed, so neither brings a wheel angle or speed into the
    // next step.
    if (SPMMRig.WrapTires)
        for (int i = 0; i < 4; i++) {
            tPTWheelOut &o = PowerTrain.IF.WheelOut[i];
            o.rot = o.rotv = 0;
            tSuspMod &s = car.SuspMod[i];
            s.Rot = s.Rotv = 0;
        }
    SPMM_General_CalcQuants();
    for (int i = 0; i < 4; i++) {
        tSPMMWheel &w = SPMM.Wheel[i];
        const double fz0 = SPMMRig.init[4 + 10 * i + 9];
        // Angle of the force change against the settled state: a load falling from 4000 to 3900 N
        // at 1000 N gives atan(0.1), about 5.7 deg. The same value goes into both fields; the
        // subtype decides which one is logged.
        const double a = std::fabs(w.f[0]) >= 1e-15 ? std::atan((fz0 - w.f[2]) / w.f[0]) : 0.0;
        w._antidive_angle = w._antisquat_angle = a;
    }
    return rc;
}

// The cycle turns on the front left wheel's measured force, not on the target. In anti-phase
// variations the right wheels carry the opposite load at that moment.
double xFyFL(void *)
{
    return SPMM.Wheel[0].f[1];
}
double xMzFL(void *)
{
    return SPMM.Wheel[0].m[2];
}
double xFxRef(void *p)
{
    return SPMM.Wheel[static_cast<tLoadCtx *>(p)->refWheel].f[0];
}
void rateLoad(void *p, double R)
{
    static_cast<tLoadCtx *>(p)->rate = R;
}

} // namespace

// ---- the excitation cycle ----

void SPMM_Record(double X, double threshold, bool atLeast)
{
    // Time and step count advance on every call, recorded or not, because the sine in SPMM_Excite
    // takes its rate from SPMM.time.
    SPMM.time += Dt;
    SPMM.nStep++;
    const double a = std::fabs(X);
    // Writes each UpdateRate-th step, which must not be 0. The threshold leaves out the zone
    // around zero, where quantities divided by the force lose their meaning; with 200 N and
    // atLeast, 199 N is dropped and 200 N kept.
    if (SPMM.nStep % SPMMRig.UpdateRate == 0 && (atLeast ? a >= threshold : a > threshold)) {
        OutQuant_PutVec();
        OutQuant_PutLogVec();
    }
}

int SPMM_Excite(const tSPMMExcitation &e)
{
    const tSPMMTest &t = SPMMRig.Test;
    double lo = e.lo, hi = e.hi;
    const double T = t.duration;
    // The path 0, hi, lo, 0 is 2 * (hi - lo) long. For -5 to 5 deg in 20 s the ramp runs at 1
    // deg/s.
    const double l = 2.0 * (hi - lo) / T;
    double S = 0.0;
    if (e.relMin != 0.0) {
        S = e.relMin * lo;
        // Starts the clock below zero so that it reads about 0 when the silent phase arrives at X
        // = 0: a start at -2.5 deg with 1 deg/s gives -2.5 s.
        SPMM.time = S / l;
    }
    const bool sine = t.profile == SPMMProfile_Sin;
    double phi = 0, w = 0, h = 0;
    if (sine) {
        const double A = 0.5 * (hi - lo);
        // Phase shift that makes the sine pass through 0 at time 0 even when the range is not
        // symmetric: for -2 to 4 the amplitude is 3, the middle 1, and phi is asin(-1/3).
        phi = std::asin(-(0.5 * (hi + lo)) / A);
        lo *= 0.9999;
        hi *= 0.9999;
        w = 2.0 * M_PI / T;
        h = A * w;
        if (e.relMin != 0.0) {
            S = e.relMin * lo;
            SPMM.time = (std::asin(S / A) - phi) / w;
        }
    }
    // The ramp takes its direction from the phase's sign, the sine from the clock alone.
    auto rate = [&](double sign) { return sine ? h * std::cos(w * SPMM.time + phi) : sign * l; };
    // On the sine a phase also ends where its rate turns back after it ran the phase's way: the
    // steps integrate the rate with an error of up to half a step's travel, more than the
    // 0.9999 margin of a short cycle, and a phase that waited for its limit would never end.
    auto run = [&](int mode, double sign, bool pre, auto cond) {
        bool ran = false;
        for (long n = 0; cond(); n++) {
            if (sine && !pre) {
                // Rate measured along the phase's own direction: on the way down both factors are
                // negative, so r is positive while the motion goes the right way.
                const double r = sign * rate(sign);
                if (r > 0) ran = true;
                if (ran && r < 0) break;
            }
            if (stateChanged()) return 1;
            if (n > PhaseStepsMax) {
                LogErrF(EC_Init, "SPMM %s test: the motion did not reach its end in %ld steps", SPMMRig.TypeStr,
                        PhaseStepsMax);
                return -1;
            }
            // The approach to the start point is a straight ramp at 25 times the cycle's mean
            // speed, for the sine as well.
            e.setRate(e.ctx, pre ? -25.0 * l : rate(sign));
            if (e.step(e.ctx) != 0) return -1;
            // The clock moves once per step in the silent and recorded modes, in the latter inside
            // SPMM_Record. It stands still during the approach, which would otherwise spoil the
            // preset start time.
            if (mode == SPMMStep_Silent) SPMM.time += Dt;
            if (mode == SPMMStep_Rec) SPMM_Record(e.X(e.ctx), e.threshold, e.atLeast);
        }
        return 0;
    };
    auto X = [&] { return e.X(e.ctx); };
    auto logState = [&](const char *head, double v) {
        if (!SPMMRig.Verbose) return;
        char text[64];
        if (head == nullptr)
            snprintf(text, sizeof text, "State back at 0%s", e.unit);
        else
            snprintf(text, sizeof text, "%s%g%s", head, v, e.unit);
        SPMM_LogState(text, SPMM.time);
    };
    int rc = 0;
    if (e.relMin != 0.0) {
        // Down to the start point, then back up to 0 without recording, so the recorded cycle
        // begins at 0 with the car already moving in the rising direction.
        if ((rc = run(SPMMStep_Pre, -1.0, true, [&] { return X() > S; })) != 0) return rc;
        if ((rc = run(SPMMStep_Silent, 1.0, false, [&] { return X() < 0; })) != 0) return rc;
    }
    if ((rc = run(SPMMStep_Rec, 1.0, false, [&] { return X() < hi; })) != 0) return rc;
    logState("State at +", e.unitFac * hi);
    // Called at the upper and the lower turning point, before the motion reverses.
    if (e.phase != nullptr) e.phase(e.ctx, 1);
    if ((rc = run(SPMMStep_Rec, -1.0, false, [&] { return X() > lo; })) != 0) return rc;
    logState("State at ", e.unitFac * lo);
    if (e.phase != nullptr) e.phase(e.ctx, 2);
    if ((rc = run(SPMMStep_Rec, 1.0, false, [&] { return X() < 0; })) != 0) return rc;
    logState(nullptr, 0.0);
    e.setRate(e.ctx, 0.0);
    return 0;
}

void SPMM_KinRollCenter_CalcQuants(void)
{
    const double *S = SPMMRig.init;
    const double R[3] = {S[49], S[50], S[51]};
    for (int i = 0; i < 4; i++) {
        tSPMMWheel &w = SPMM.Wheel[i];
        const tSuspMod &s = car.SuspMod[i];
        const double *P = s.Pole_0, *CP = s.TireCont[0].P_t_0;
        w.vsal = w.vsaa = w.krc[0] = w.krc[1] = w._krch = 0;
        // An x of exactly 0 is taken as no pole; the wheel's values then stay 0.
        if (P[0] == 0.0) continue;
        const double d[3] = {P[0] - CP[0], P[1] - CP[1], P[2] - CP[2]};
        // Capped at 100 m, since the pole moves far away when the wheel hardly rotates as it
        // travels.
        w.vsal = std::fmin(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 100.0);
        const bool inward = i % 2 == 0 ? d[1] < 0 : d[1] > 0;
        // Measured from the horizontal towards the car's middle: a pole 2 m inward and 0.2 m up
        // gives about 5.7 deg. A pole on the outer side yields a magnitude above 90 deg.
        w.vsaa = std::atan2(d[2], (inward ? 1.0 : -1.0) * std::hypot(d[0], d[1]));
        double X[3] = {P[0], P[1], P[2]};
        if (d[1] != 0.0) {
            // Extends the line from contact point to pole up to the reference point's y. From y =
            // 0.75, z = 0 to y = -1.25, z = 0.2 with the reference at 0, u is -0.625 and the
            // height 0.075. A line with no y extent keeps the pole itself.
            const double u = (R[1] - P[1]) / d[1];
            for (int k = 0; k < 3; k++) X[k] = P[k] + u * d[k];
        }
        w.krc[0] = X[0] - R[0];
        w.krc[1] = X[1] - R[1];
        w._krch = X[2] - R[2];
    }
    for (int a = 0; a < 2; a++) {
        const tSuspKnC *axle = Car_Susp_Axle(a);
        double *k = SPMM.Axle[a].krc;
        k[0] = k[1] = k[2] = 0;
        if (axle == nullptr) continue;
        k[0] = axle->KinRollCenter.x - R[0];
        k[1] = axle->KinRollCenter.y - R[1];
        k[2] = axle->KinRollCenter.z - R[2];
    }
}

// ---- the measurements ----

int SPMM_RollMotion(tInfo *mc, tInfo *cfg)
{
    const char *name = "Roll.";
    if (testOff(mc, name)) return 0;
    const std::string p = std::string("SPMM.") + name;
    double lo = -5, hi = 5, rotv = 0;
    if (!readRange(mc, p + "range", lo, hi) || !readRate(mc, p + "rotv", 0.004363323, rotv)) return -1;
    // The range is read in degrees but the rate in rad/s, so the range alone is converted, before
    // the duration is formed. The defaults give 20 deg of path at 0.25 deg/s, a cycle of 80 s.
    lo *= D2R, hi *= D2R;
    tAxleLoadCtrl c{0, 0, iGetDblOpt(mc, (p + "P_pitch").c_str(), 1e-4), iGetDblOpt(mc, (p + "P_vert").c_str(), 1e-4),
                    iGetDblOpt(mc, (p + "I_pitch").c_str(), 1e-5), iGetDblOpt(mc, (p + "I_vert").c_str(), 1e-5), 0, 0};
    const double relMin = relDepth(mc, p, "Init.RelMin");
    const tTestDef d{SPMMType_Roll, name, "SPMM_Roll_%02d", 1, nullptr, 1, 1, 0, 1, 2 * (hi - lo) / rotv,
                     nullptr, nullptr, 0, false};
    auto logs = [] {
        return perWheel({"troll", "fmx", "rmx"}, {"_krch", "vsal", "vsaa"});
    };
    auto run = [&](tSPMMContactTargets &ct) {
        // Read here and not earlier, because runVariations calls this after SPMM_PreCalc has
        // settled the car; the controllers then hold these axle loads through the roll.
        c.trgF = load(0) + load(1);
        c.trgR = load(2) + load(3);
        tRollCtx x{&ct, &c};
        // The last callback clears the pitch integral at both turning points; the vertical
        // integral carries on.
        tSPMMExcitation e{lo, hi, relMin, 1e-4, false, "deg", R2D, &x,
                          [](void *) { return SPMM.troll; },
                          [](void *, double R) { car.Fr1.rv_zyx[0] = R; },
                          rollStep,
                          [](void *q, int) { static_cast<tRollCtx *>(q)->c->intPitch = 0; }};
        return SPMM_Excite(e);
    };
    auto results = [](const tLogs &L) {
        FILE *fp = SPMMRig.ResFile;
        double kf, kr, v;
        // The fits are in Nm per rad: a slope of -57296 becomes a stiffness of about 1000 Nm/deg.
        L.fit("troll", "fmx", 0, 0, kf, v);
        L.fit("troll", "rmx", 0, 0, kr, v);
        // A roll lifts the left side and unloads its wheels: the moment (left minus right
        // load) falls as the roll grows, and the stiffness is the moment that resists it.
        kf /= -R2D, kr /= -R2D;
        fprintf(fp, "\nRoll: %s\n\n", SPMMRig.VariantStr);
        fprintf(fp, "Roll Stiffness (Front): %5.0f Nm/deg\n", kf);
        fprintf(fp, "Roll Stiffness (Rear):  %5.0f Nm/deg\n", kr);
        fprintf(fp, "Roll Stiffness (Total): %5.0f Nm/deg\n", kf + kr);
        const double K = kf + kr;
        fprintf(fp, "Roll Stiffness Distribution (Front):  %2.1f %%\n", K != 0.0 ? 100 * kf / K : 0.0);
        fprintf(fp, "Roll Stiffness Distribution (Rear):   %2.1f %%\n", K != 0.0 ? 100 * kr / K : 0.0);
        double s;
        for (int i = 0; i < 4; i++) {
            // The height is the fitted line's value at zero roll; the slope is not used.
            L.fit("troll", std::string(posstr[i]) + "_krch", 0, 0, s, v);
            fprintf(fp, "Kinematic Roll Center Height (%s): %4.0f mm\n", PosStr[i], 1000 * v);
        }
        for (int i = 0; i < 4; i++) {
            L.fit("troll", std::string(posstr[i]) + "vsal", 0, 0, s, v);
            fprintf(fp, "Virtual Swing Arm Length (%s): %6.0f mm\n", PosStr[i], 1000 * v);
        }
        for (int i = 0; i < 4; i++) {
            L.fit("troll", std::string(posstr[i]) + "vsaa", 0, 0, s, v);
            fprintf(fp, "Virtual Swing Arm Angle (%s):  %2.1f deg\n", PosStr[i], R2D * v);
        }
    };
    return runVariations(cfg, d, logs, run, results);
}

int SPMM_SteerMotion(tInfo *mc, tInfo *cfg)
{
    const char *name = "Steer.";
    if (testOff(mc, name)) return 0;
    const std::string p = std::string("SPMM.") + name;
    double lo = -400, hi = 400, rotv = 0;
    if (!readRange(mc, p + "range", lo, hi) || !readRate(mc, p + "rotv", 0.279252672, rotv)) return -1;
    lo *= D2R, hi *= D2R;
    const double relMin = relDepth(mc, p, "Init.RelMin");
    const tTestDef d{SPMMType_Steering, name, "SPMM_Steer_%02d", 1, nullptr, 1, 1, 0, 1, 2 * (hi - lo) / rotv,
                     nullptr, nullptr, 0, false};
    auto logs = [] {
        std::vector<std::string> v{"swa", "steerratio", "fsteerangdiff"};
        for (const char *q : {"steerangle", "scrubradius", "cas", "trail", "kpangle", "kpoffset", "kpgrdx", "kpgrdy"})
            for (int i = 0; i < 2; i++) v.push_back(std::string(posstr[i]) + q);
        return v;
    };
    auto run = [&](tSPMMContactTargets &ct) {
        // Sets the previous steer angle for the first step's ratio. With a time step of 0 this
        // call's own ratio is 0.
        steerCalcQuants(0.0);
        tSPMMExcitation e{lo, hi, relMin, 1e-4, false, "deg", R2D, &ct,
                          [](void *) { return SPMM.swa; },
                          [](void *, double R) { VehicleControl.Steering.AngVel = R; },
                          steerStep, nullptr};
        return SPMM_Excite(e);
    };
    auto results = [](const tLogs &L) {
        FILE *fp = SPMMRig.ResFile;
        const double w5 = 5 * D2R, w20 = 20 * D2R, w30 = 30 * D2R;
        double s, v;
        fprintf(fp, "\nSteering: %s\n\n", SPMMRig.VariantStr);
        L.fit("swa", "steerratio", -w5, w5, s, v);
        fprintf(fp, "Steering ratio at 0 degrees (Front):  %2.2f\n", v);
        L.fit("lfsteerangle", "fsteerangdiff", w20, w30, s, v);
        // The line evaluated at 25 deg. The slope is an angle per angle, so it multiplies 25
        // directly in degrees, while the value at 0 is converted from radians: -0.02 rad and 0.12
        // give about 1.9 deg.
        fprintf(fp, "Front Steer Angle Difference (+25 deg):  %1.1f deg\n", R2D * v + 25 * s);
        L.fit("rfsteerangle", "fsteerangdiff", -w30, -w20, s, v);
        fprintf(fp, "Front Steer Angle Difference (-25 deg):  %1.1f deg\n", R2D * v - 25 * s);
        const struct {
            const char *q, *fmt;
            // lo is the half width of the fit window around zero steering, 0 meaning the automatic
            // window; fac converts to the printed unit.
            double lo, fac;
        } rows[] = {{"kpangle", "Kingpin Inclination Angle (%s):  %2.1f deg\n", 0, R2D},
                    {"cas", "Kingpin Castor Angle (%s):       %2.1f deg\n", 0, R2D},
                    {"kpgrdx", "Kingpin Ground Intersection X Position (%s):  %4.0f mm\n", w5, 1000},
                    {"kpgrdy", "Kingpin Ground Intersection Y Position (%s):  %4.0f mm\n", w5, 1000},
                    {"trail", "Mechanical Trail (%s):  %2.0f mm\n", 0, 1000},
                    {"kpoffset", "Kingpin Offset (%s):    %2.0f mm\n", 0, 1000},
                    {"scrubradius", "Scrub Radius (%s):      %2.0f mm\n", 0, 1000}};
        // The ground points go per wheel (x then y); the other rows per quantity.
        for (const auto &r : rows) {
            // This row exists for its format, used below as rows[3], so its place in the table
            // must not change.
            if (r.q == std::string("kpgrdy")) continue;
            const bool ground = r.q == std::string("kpgrdx");
            for (int i = 0; i < 2; i++) {
                L.fit("swa", std::string(posstr[i]) + r.q, -r.lo, r.lo, s, v);
                fprintf(fp, r.fmt, PosStr[i], r.fac * v);
                if (ground) {
                    L.fit("swa", std::string(posstr[i]) + "kpgrdy", -w5, w5, s, v);
                    fprintf(fp, rows[3].fmt, PosStr[i], 1000 * v);
                }
            }
        }
    };
    return runVariations(cfg, d, logs, run, results);
}

int SPMM_LatComp(tInfo *mc, tInfo *cfg)
{
    const char *name = "LatComp.";
    if (testOff(mc, name)) return 0;
    const std::string p = std::string("SPMM.") + name;
    double lo = -3000, hi = 3000, rate = 0;
    if (!readRange(mc, p + "range", lo, hi) || !readRate(mc, p + "dFrc_dt", 50, rate)) return -1;
    const double thr = std::fabs(iGetDblOpt(mc, (p + "Frc_ZeroThreshold").c_str(), 200));
    const double relMin = relDepth(mc, p, "Init.RelMin");
    // The key is in millimetres, the torque calculation needs metres.
    const double trail = iGetDblOpt(mc, (p + "trail").c_str(), -30) / 1000.0;
    static const char *const subText[] = {"WithoutTrail_InPhase", "WithoutTrail_AntiPhase", "WithTrail_InPhase",
                                          "WithTrail_AntiPhase"};
    static const int subValue[] = {SPMMSub_WithoutTrailInPhase, SPMMSub_WithoutTrailAntiPhase,
                                   SPMMSub_WithTrailInPhase, SPMMSub_WithTrailAntiPhase};
    // The brake stays released in this test. subValue serves twice, as the list of built-in
    // variations and as the meaning of the configurator's texts.
    const tTestDef d{SPMMType_LatComp, name, "SPMM_LatComp_%02d", 4, subValue, 1, 1, 0, 0, 2 * (hi - lo) / rate,
                     subText, subValue, 4, false};
    auto logs = [] { return perWheel({}, {"fy", "rch"}); };
    auto run = [&](tSPMMContactTargets &ct) {
        const int sub = SPMMRig.Test.subtype;
        const bool withTrail = sub == SPMMSub_WithTrailInPhase || sub == SPMMSub_WithTrailAntiPhase;
        const bool anti = sub == SPMMSub_WithoutTrailAntiPhase || sub == SPMMSub_WithTrailAntiPhase;
        tLoadCtx x{&ct, 0, SPMMCt_Fy, anti, withTrail ? trail : 0.0, 0};
        tSPMMExcitation e{lo, hi, relMin, thr, true, "N", 1.0, &x, xFyFL, rateLoad, latStep, nullptr};
        return SPMM_Excite(e);
    };
    auto results = [](const tLogs &L) {
        FILE *fp = SPMMRig.ResFile;
        fprintf(fp, "\nLateral: %s\n\n", SPMMRig.VariantStr);
        for (int i = 0; i < 4; i++) {
            double s, v;
            // The value at zero force is extrapolated, because samples below the force threshold
            // were never recorded.
            L.fit(std::string(posstr[i]) + "fy", std::string(posstr[i]) + "rch", 0, 0, s, v);
            fprintf(fp, "Roll Force Center Height (%s): %4.0f mm\n", PosStr[i], 1000 * v);
        }
    };
    return runVariations(cfg, d, logs, run, results);
}

int SPMM_AlignComp(tInfo *mc, tInfo *cfg)
{
    const char *name = "AlignComp.";
    if (testOff(mc, name)) return 0;
    const std::string p = std::string("SPMM.") + name;
    double lo = -300, hi = 300, rate = 0;
    if (!readRange(mc, p + "range", lo, hi) || !readRate(mc, p + "dTrq_dt", 20, rate)) return -1;
    const double relMin = relDepth(mc, p, "Init.RelMin");
    static const char *const subText[] = {"InPhase", "AntiPhase"};
    static const int subValue[] = {SPMMSub_InPhase, SPMMSub_AntiPhase};
    const tTestDef d{SPMMType_AlignComp, name, "SPMM_AlignComp_%02d", 2, subValue, 1, 1, 0, 1, 2 * (hi - lo) / rate,
                     subText, subValue, 2, false};
    auto logs = [] { return perWheel({}, {"mz", "steerangle"}); };
    auto run = [&](tSPMMContactTargets &ct) {
        tLoadCtx x{&ct, 0, SPMMCt_Tz, SPMMRig.Test.subtype == SPMMSub_AntiPhase, 0.0, 0};
        tSPMMExcitation e{lo, hi, relMin, 0.001, false, "Nm", 1.0, &x, xMzFL, rateLoad, alignStep, nullptr};
        return SPMM_Excite(e);
    };
    auto results = [](const tLogs &L) {
        FILE *fp = SPMMRig.ResFile;
        fprintf(fp, "\nAligning: %s\n\n", SPMMRig.VariantStr);
        for (int i = 0; i < 4; i++) {
            double s, v;
            // Here the slope is the result, steer angle per torque, and the value at 0 is dropped.
            L.fit(std::string(posstr[i]) + "mz", std::string(posstr[i]) + "steerangle", 0, 0, s, v);
            fprintf(fp, "Toe-in Compliance (%s): %1.2e deg/Nm\n", PosStr[i], R2D * s);
        }
    };
    return runVariations(cfg, d, logs, run, results);
}

int SPMM_LongComp(tInfo *mc, tInfo *cfg)
{
    const char *name = "LongComp.";
    if (testOff(mc, name)) return 0;
    const std::string p = std::string("SPMM.") + name;
    double lo = -3000, hi = 3000, rate = 0;
    if (!readRange(mc, p + "range", lo, hi) || !readRate(mc, p + "dFrc_dt", 50, rate)) return -1;
    const double thr = std::fabs(iGetDblOpt(mc, (p + "Frc_ZeroThreshold").c_str(), 200));
    const double relMin = relDepth(mc, p, "Init.RelMin");
    static const char *const subText[] = {"Braking", "Traction"};
    static const int subValue[] = {SPMMSub_Braking, SPMMSub_Traction};
    const tTestDef d{SPMMType_LongComp, name, "SPMM_LongComp_%02d", 2, subValue, 1, 1, 0, 1, 2 * (hi - lo) / rate,
                     subText, subValue, 2, true};
    auto logs = [] {
        // Must choose the same name as the results below; otherwise the log is not found and the
        // fit prints 0.
        const bool brake = SPMMRig.Test.subtype == SPMMSub_Braking;
        return perWheel({}, {"fx", brake ? "_antidive_angle" : "_antisquat_angle"});
    };
    auto run = [&](tSPMMContactTargets &ct) {
        // Picks the first flagged wheel as the cycle's measure. A wheel without the flag keeps a
        // zero target, so its force would not follow the cycle to its limits.
        int ref = 0;
        while (ref < 3 && !SPMMRig.Test.WheelCarrier[ref]) ref++;
        tLoadCtx x{&ct, 0, SPMMCt_Fx, false, 0.0, ref};
        tSPMMExcitation e{lo, hi, relMin, thr, true, "N", 1.0, &x, xFxRef, rateLoad, longStep, nullptr};
        return SPMM_Excite(e);
    };
    auto results = [](const tLogs &L) {
        FILE *fp = SPMMRig.ResFile;
        const bool brake = SPMMRig.Test.subtype == SPMMSub_Braking;
        fprintf(fp, "\nLongitudinal: %s\n\n", SPMMRig.SubtypeStr);
        for (int i = 0; i < 4; i++) {
            double s, v;
            L.fit(std::string(posstr[i]) + "fx",
                  std::string(posstr[i]) + (brake ? "_antidive_angle" : "_antisquat_angle"), 0, 0, s, v);
            fprintf(fp, brake ? "Anti-Dive Force Tangent (%s): %2.1f deg\n" : "Anti-Squat Force Tangent (%s): %2.1f deg\n",
                    PosStr[i], R2D * v);
        }
    };
    return runVariations(cfg, d, logs, run, results);
}
