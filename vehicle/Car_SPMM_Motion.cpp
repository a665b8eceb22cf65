// The suspension test rig's quantity files and its first measurement: the declaration of the
// measured record in the output-quantity log with the variation's information lines, the frame
// every variation runs in, and the vertical motion (bounce with the axle loads kept in ratio,
// and the slow up-and-down of the friction subtype). Test-run start thread (model check).
#include "vehicle/Car_SPMM.h"

#include "core/dict/OutQuantLog.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/ModelCheck.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/tire/Tire.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr long PhaseStepsMax = 20000000; // 20000 s of rig time: a phase that never ends fails
const char *const posstr[4] = {"lf", "rf", "lr", "rr"};
const char *const SuspStr[2] = {"f", "r"};

void addVec(const std::string &name, const char *unit, double *v)
{
    OutQuant_AddDbl4_3x1c(nullptr, name.c_str(), unit, v);
}
void add(const std::string &name, const char *unit, double *v)
{
    OutQuant_AddDbl4(nullptr, name.c_str(), unit, v);
}

// Sum of the tire loads of axle a, with the radial damping of the tires times the vertical
// velocity of the wheel centres when damped.
double axleLoad(int a, bool damped)
{
    double F = 0;
    for (int i = 2 * a; i < 2 * a + 2; i++) {
        const tSuspMod &s = car.SuspMod[i];
        F += s.TireCont[0].Frc_W[2];
        if (damped) F += SPMMRig.TireDamping[i] * s.C.v_0[2];
    }
    return F;
}

double load(int i)
{
    return car.SuspMod[i].TireCont[0].Frc_W[2];
}

} // namespace

// Runs once per variation, after OutQuant_Init has succeeded and before ModelCheck_CreateFile.
// Names are a position prefix plus a suffix, such as "lfwbz" for wheel 0 or "fsroll" for axle 0.
void SPMM_DeclQuants(void)
{
    tSPMM &q = SPMM;
    for (int i = 0; i < 4; i++) {
        const std::string p = posstr[i];
        tSPMMWheel &w = q.Wheel[i];
        add(p + "wbz", "mm", &w.wbz);
        addVec(p + "wc", "mm", w.wc);
        addVec(p + "wcd", "mm", w.wcd);
        add(p + "tc", "mm", &w.tc);
        addVec(p + "f", "N", w.f);
        addVec(p + "m", "Nm", w.m);
        addVec(p + "cp", "mm", w.cp);
        addVec(p + "cpd", "mm", w.cpd);
        add(p + "cam", "deg", &w.cam);
        add(p + "steerangle", "deg", &w.steerangle);
        add(p + "steer", "deg", &w.steer);
        add(p + "ry", "deg", &w.ry);
        add(p + "spin", "deg", &w.spin);
        add(p + "vsal", "mm", &w.vsal);
        add(p + "vsaa", "deg", &w.vsaa);
        add(p + "_krch", "mm", &w._krch);
        add(p + "rch", "mm", &w.rch);
        add(p + "_antidive_angle", "deg", &w._antidive_angle);
        add(p + "_antisquat_angle", "deg", &w._antisquat_angle);
        // Wheels 0 and 1 alone get these quantities, so the log holds no "lr" or "rr" form of
        // them.
        if (i < 2) {
            add(p + "cas", "deg", &w.cas);
            add(p + "trail", "mm", &w.trail);
            add(p + "scrubradius", "mm", &w.scrubradius);
            add(p + "kpangle", "deg", &w.kpangle);
            add(p + "kpoffset", "mm", &w.kpoffset);
            addVec(p + "kpgrd", "mm", w.kpgrd);
        }
    }
    for (int a = 0; a < 2; a++) {
        const std::string p = SuspStr[a];
        tSPMMAxle &x = q.Axle[a];
        add(p + "sroll", "deg", &x.sroll);
        add(p + "mx", "Nm", &x.mx);
        add(p + "steerangdiff", "deg", &x.steerangdiff);
        add(p + "steerangle", "deg", &x.steerangle);
        // Of krc and rc, elements 1 and 2 are declared; element 0 does not reach the log.
        add(p + "_k_rcy", "mm", &x.krc[1]);
        add(p + "_k_rcz", "mm", &x.krc[2]);
        add(p + "_rcy", "mm", &x.rc[1]);
        add(p + "_rcz", "mm", &x.rc[2]);
        add(p + "track", "mm", &x.track);
        // The value is kept per axle but named by side: axle 0 gives "lwbase" and axle 1 gives
        // "rwbase".
        add(std::string(a == 0 ? "l" : "r") + "wbase", "mm", &x.wbase);
    }
    add("time", "s", &q.time);
    add("tbounce", "mm", &q.tbounce);
    add("troll", "deg", &q.troll);
    add("tpitch", "deg", &q.tpitch);
    add("srwtc", "Nm", &q.srwtc);
    add("tmx", "Nm", &q.tmx);
    add("swa", "deg", &q.swa);
    add("swt", "Nm", &q.swt);
    add("steeracker", "deg", &q.steeracker);
    add("steerratio", "", &q.steerratio);
    addVec("ctf", "N", q.ctf);
    addVec("ctm", "Nm", q.ctm);
}

// Must follow the motion and precede OutQuant_End: the standard subtype sets Test.duration only
// when its last phase is done, and that value is printed here.
void SPMM_OutQuant_Additional(void)
{
    const tSPMMRig &r = SPMMRig;
    const tSPMMTest &t = r.Test;
    tInfo *vh = SimCore.VhclInf;
    ModelCheck_OutQuant_AppendTRInfo();
    OutQuant_AppendLine("Vehicle.SuspF.KnCName = %s", vh != nullptr ? iGetStrOpt(vh, "SuspF.Kin.0.FName", "") : "");
    OutQuant_AppendLine("Vehicle.SuspR.KnCName = %s", vh != nullptr ? iGetStrOpt(vh, "SuspR.Kin.0.FName", "") : "");
    // Counts the wheels whose main tire has a model. The integer division below makes 4 tires 2
    // axles, and 3 tires 1 axle.
    int nTire = 0;
    for (const tSuspMod &s : car.SuspMod) nTire += s.Tire[0] != nullptr && s.Tire[0]->Model != nullptr;
    OutQuant_AppendLine("Vehicle.nAxle = %d", nTire / 2);
    OutQuant_AppendLine("SPMM.Subtype = %s", r.SubtypeStr);
    OutQuant_AppendLine("SPMM.WheelCarrier = %s", r.WheelCarrierStr);
    OutQuant_AppendLine("SPMM.VariantStr = %s", r.VariantStr);
    OutQuant_AppendLine("SPMM.MotionStr = %s", r.MotionStr);
    OutQuant_AppendLine("SPMM.OptName = %s", t.OptName);
    OutQuant_AppendLine("SPMM.MotionProfile = %s", t.profile == SPMMProfile_Sin ? "Sine" : "Linear");
    OutQuant_AppendLine("SPMM.MotionDuration = %.1f", t.duration);
    auto yes = [](bool b) { return b ? "yes" : "no"; };
    OutQuant_AppendLine("SPMM.WheelStrapsOn = %s", yes(r.WrapTires));
    OutQuant_AppendLine("SPMM.SRLOn = %s", yes(Vehicle.MCRig[SPMMRig_RackLock] != 0));
    // The switches are tested differently: rack lock is on for anything but 0, the assist only for
    // the value 2, and the brake only at exactly 1.0.
    OutQuant_AppendLine("SPMM.PASOn = %s", yes(Vehicle.MCRig[SPMMRig_Assist] == 2));
    OutQuant_AppendLine("SPMM.BOn = %s", yes(VehicleControl.Brake == 1.0));
    OutQuant_AppendLine("SPMM.ARBOn = %s", yes(!r.StabiOff));
}

// ---- the vertical motion ----

namespace {

// fmt receives one double. A text without a conversion may be passed too, since printf ignores
// surplus arguments. Text beyond 63 characters is cut off.
void logState(const char *fmt, double v)
{
    char text[64];
    snprintf(text, sizeof text, fmt, v);
    SPMM_LogState(text, SPMM.time);
}

// A relative depth clamped to 0 .. 1 with its message.
double clamp01(tInfo *mc, const std::string &prefix, const char *key)
{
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

// Two numbers of key into lo and hi (of more, the first two); the defaults kept without the
// key, and after a refusal by key, file and value when it holds a word that is no number.
void range2(tInfo *mc, const std::string &key, double &lo, double &hi)
{
    const char *s = iGetStrOpt(mc, key.c_str(), "");
    double ab[2];
    const int n = iTextNumbers(s, ab, 2);
    if (n < 0)
        iValueError(mc, key.c_str(), "Value '%s' is no list of numbers",
                    iValueText(mc, key.c_str()));
    else if (n >= 2)
        lo = ab[0], hi = ab[1];
}

// State of the control across the steps of a run. integ has to be zeroed between phases by the
// caller; vertStep only adds to it.
struct tPitchCtrl {
    double F0, R0; // start axle loads [N]
    double P, I;   // gains
    double integ;  // integrator
};

// One vertical step: the test step, its quantities, the record, then the pitch control that
// keeps the axle loads in their start ratio. The step's result.
int vertStep(const tSPMMContactTargets &ct, tPitchCtrl *pc, bool rec)
{
    const int rc = SPMM_TestStep(&ct);
    SPMM_General_CalcQuants();
    SPMM_KinRollCenter_CalcQuants();
    if (rec) SPMM_Record(SPMM.tbounce, 1e-6, false);
    if (pc != nullptr) {
        // The error is the difference of the relative axle loads in percent. With F0 = 8000, R0 =
        // 6000 and present loads of 8400 and 6000, e = 100 * (1.0 - 1.05) = -5; the default gains
        // then give -0.05 - 0.0005 = -0.0505 on the first step.
        const double e = 100.0 * (axleLoad(1, true) / pc->R0 - axleLoad(0, true) / pc->F0);
        pc->integ += pc->I * e;
        car.Fr1.rv_zyx[1] = pc->P * e + pc->integ;
    }
    return rc;
}

// Steps while cond holds; -1 when a step failed or the phase does not end, 1 when the core's
// state changed, else 0.
template <class Cond>
int phase(const tSPMMContactTargets &ct, tPitchCtrl *pc, bool rec, Cond cond)
{
    // cond is tested before the step, so a phase whose goal is already reached takes no step and
    // returns 0.
    for (long n = 0; cond(); n++) {
        if ((int)SimCore.State != SPMMRig.SCState) return 1;
        if (n > PhaseStepsMax) {
            LogErrF(EC_Init, "SPMM %s test: the motion did not reach its end in %ld steps",
                    SPMMRig.TypeStr, PhaseStepsMax);
            return -1;
        }
        if (vertStep(ct, pc, rec) != 0) return -1;
    }
    return 0;
}

// Takes the present axle loads as the 1g reference, then runs up to gmin, down to gmax and back to
// zero bounce, all recorded. A positive v_0[2] raises the body and unloads the tires, a negative
// one presses it down. Any nonzero phase result ends the run at once and is passed on.
int vertStandard(tInfo *mc, const std::string &prefix, const tSPMMContactTargets &ct)
{
    double gmin = 0.0, gmax = 2.2;
    range2(mc, prefix + "Std.range", gmin, gmax);
    // Converts mm/s to m/s: the default 2.9 becomes 0.0029.
    const double v = iGetDblOpt(mc, (prefix + "Std.vel").c_str(), 2.9) / 1000.0;
    const double relMax = clamp01(mc, prefix, "Std.Init.RelMax");
    tPitchCtrl pc{axleLoad(0, false), axleLoad(1, false), iGetDblOpt(mc, (prefix + "Std.P_pitch").c_str(), 0.01),
                  iGetDblOpt(mc, (prefix + "Std.I_pitch").c_str(), 1e-4), 0.0};
    tFrameMotion &b = car.Fr1;
    const double F0 = pc.F0, R0 = pc.R0;
    auto front = [] { return axleLoad(0, false); };
    auto rear = [] { return axleLoad(1, false); };
    int rc = 0;
    const double t0 = SPMM.time;
    // Unrecorded initial stroke, down at 25 times the test speed and back up at test speed. It
    // turns as soon as one axle reaches its limit: RelMax 0.5 with gmax 2.2 means 1.1 times the
    // start load. RelMax 0.4 gives 0.88, which the start load already exceeds, so no step is
    // taken.
    if (relMax != 0.0) {
        b.v_0[2] = -25.0 * v;
        if ((rc = phase(ct, &pc, false, [&] { return front() < relMax * gmax * F0 && rear() < relMax * gmax * R0; })) != 0)
            return rc;
        pc.integ = 0;
        b.v_0[2] = v;
        if ((rc = phase(ct, &pc, false, [&] { return SPMM.tbounce < 0; })) != 0) return rc;
    }
    b.v_0[2] = v;
    // Ends when either axle falls to gmin times its start load or any one tire loses contact load.
    // With the default gmin of 0 the first lifted wheel decides.
    rc = phase(ct, &pc, true, [&] {
        return front() > gmin * F0 && rear() > gmin * R0 && load(0) > 0 && load(1) > 0 && load(2) > 0 &&
               load(3) > 0;
    });
    if (rc != 0) return rc;
    if (SPMMRig.Verbose) logState("State at %gg", gmin);
    // The direction reverses here; without the reset, the correction gathered on the way up would
    // carry over into the way down.
    pc.integ = 0;
    b.v_0[2] = -v;
    if ((rc = phase(ct, &pc, true, [&] { return front() < gmax * F0 && rear() < gmax * R0; })) != 0) return rc;
    if (SPMMRig.Verbose) logState("State at %gg", gmax);
    pc.integ = 0;
    b.v_0[2] = v;
    if ((rc = phase(ct, &pc, true, [&] { return SPMM.tbounce < 0; })) != 0) return rc;
    if (SPMMRig.Verbose) logState("State back at 1g", 0.0);
    // Measured from before the initial stroke, so its time is included. This replaces the duration
    // set by the caller.
    SPMMRig.Test.duration = SPMM.time - t0;
    b.v_0[2] = 0;
    return 0;
}

// The friction subtype: the body moved through its travel range and back on the variation's
// profile, no pitch control.
int vertFriction(tInfo *mc, const std::string &prefix, tSPMMContactTargets &ct)
{
    double lo = -20.0, hi = 20.0;
    range2(mc, prefix + "Fric.range", lo, hi);
    const double relMin = clamp01(mc, prefix, "Fric.Init.RelMin");
    tSPMMExcitation e{lo / 1000.0, hi / 1000.0, relMin, 1e-6, false, "mm", 1000.0, &ct,
                      [](void *) { return SPMM.tbounce; },
                      [](void *, double R) { car.Fr1.v_0[2] = R; },
                      [](void *p) { return vertStep(*static_cast<tSPMMContactTargets *>(p), nullptr, false); },
                      nullptr};
    return SPMM_Excite(e);
}

} // namespace

// Returns 0 when done or nothing is active, -1 on a failure and 1 when the core's state changed;
// both nonzero results drop the remaining variations. Without cfg two variations run, standard
// first and then friction.
int SPMM_VertMotion(tInfo *mc, tInfo *cfg)
{
    const std::string prefix = "SPMM.Vertical.";
    if (iGetLongOpt(mc, (prefix + "Active").c_str(), 1) == 0) return 0;
    int n = 2;
    if (cfg != nullptr) {
        n = SPMM_VariationCount(cfg, prefix);
        if (n < 0) return -1;
        if (n < 1) {
            SPMMRig.StabiOff = 0;
            return 0;
        }
    }
    double lo = -20.0, hi = 20.0;
    range2(mc, prefix + "Fric.range", lo, hi);
    // Time for the way there and back: the defaults give 2 * (20 - (-20)) / 1.0 = 80 s. The range
    // comes from the same key that vertFriction reads, so duration and travel agree.
    const double fricDuration = 2.0 * (hi - lo) / iGetDblOpt(mc, (prefix + "Fric.vel").c_str(), 1.0);
    for (int k = 0; k < n; k++) {
        tSPMMTest &t = SPMMRig.Test;
        char P[64];
        snprintf(P, sizeof P, "%s%d", prefix.c_str(), k);
        // t refers to the rig's shared test record; clearing it keeps settings of the previous
        // variation out of this one.
        t = tSPMMTest{};
        t.active = t.stdMotion = 1;
        t.type = SPMMType_Vertical;
        t.ARB = 1, t.PAS = 0, t.SRL = 0, t.B = 1;
        if (cfg != nullptr) {
            if (iGetLongOpt(cfg, (std::string(P) + ".Active").c_str(), 1) == 0) continue;
            const char *sub = iGetStrOpt(cfg, (std::string(P) + ".Subtype").c_str(), "");
            if (std::strcmp(sub, "Standard") == 0) {
                t.subtype = SPMMSub_Standard;
            } else if (std::strcmp(sub, "Friction") == 0) {
                t.subtype = SPMMSub_Friction;
            } else {
                iValueError(cfg, (std::string(P) + ".Subtype").c_str(),
                            "%s: Please specify a valid subtype", P);
                return -1;
            }
            t.duration = t.subtype == SPMMSub_Friction ? fricDuration : 0.0;
            if (SPMM_getTestCfg(mc, cfg, P, t.duration) != 0) return -1;
            // active was set to 1 above, so a 0 at this point comes from SPMM_getTestCfg.
            if (!t.active) continue;
        } else {
            t.subtype = k == 0 ? SPMMSub_Standard : SPMMSub_Friction;
            t.duration = t.subtype == SPMMSub_Friction ? fricDuration : 0.0;
        }
        if ((int)SimCore.State != SPMMRig.SCState) return 1;
        SPMM_setStrings();
        tSPMMContactTargets ct{};
        // Done before OutQuant_Init, so a failure here leaves no log to end. From a successful
        // init on, every exit has to call OutQuant_End.
        if (SPMM_PreCalc(&ct) != 0) return -1;
        if (OutQuant_Init() != 0) return -1;
        SPMM_DeclQuants();
        char fname[32];
        // The number is the variation's index, not a running count: if variation 1 is skipped, the
        // files are 00 and 02.
        snprintf(fname, sizeof fname, "SPMM_Vertical_%02d", k);
        if (ModelCheck_CreateFile(fname) != 0) {
            OutQuant_End();
            return -1;
        }
        const int rc = t.subtype == SPMMSub_Standard ? vertStandard(mc, prefix, ct) : vertFriction(mc, prefix, ct);
        // An aborted motion ends the log without the information lines and without advancing the
        // progress.
        if (rc != 0) {
            OutQuant_End();
            return rc;
        }
        SPMM_OutQuant_Additional();
        OutQuant_End();
        ModelCheck_IncrProgress(10);
    }
    SPMMRig.StabiOff = 0;
    return 0;
}
