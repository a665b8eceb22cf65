// The suspension test rig as a check of the car's model check: the refusals, the rig settings
// and the configurator file, the state record, the results file with its head and set-up
// table, the curve fit, and the run over the measurements with the car put back afterwards.
// Test-run start thread (inside the model check); it allocates the configurator handle only.
#include "vehicle/Car_SPMM.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/Car.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/Car_Tire.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/records/SuspKnCRecords.h"
#include "vehicle/steer/Steering.h"
#include "vehicle/tire/Tire.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

tSPMMRig SPMMRig;
tSPMM SPMM;

namespace {

constexpr double Rad2Deg = 57.29577951;
constexpr const char *ResFName = "SPMM_Results.txt";

// The measurements in their order: the key prefix under "SPMM." and the failure message.
struct tMeasurement {
    const char *prefix;  // "Vertical." ...
    const char *failure; // "Calculating SPMM ... failed"
};
const tMeasurement Measurements[SPMMType_n] = {
    {"Vertical.", "Calculating SPMM vertical motion failed"},
    {"Roll.", "Calculating SPMM roll motion failed"},
    {"Steer.", "Calculating SPMM steering motion failed"},
    {"LatComp.", "Calculating SPMM lateral compliance test failed"},
    {"AlignComp.", "Calculating SPMM aligning torque compliance test failed"},
    {"LongComp.", "Calculating SPMM longitudinal compliance test failed"},
};

// Four whole numbers of a key (as the parameter reader takes one), nothing after them; false
// else.
bool fourInts(const char *s, int v[4])
{
    long x[4];
    if (iTextWholes(s, -999999999, 999999999, x, 4) != 4) return false;
    for (int i = 0; i < 4; i++) v[i] = static_cast<int>(x[i]);
    return true;
}

const char *wheelCarrierText(const int c[4])
{
    static const char *const Text[16] = {"",      "RR",      "RL",      "Rear",    "FR",      "RHS",
                                         "RL, FR", "RHS, RL", "FL",      "FL, RR",  "LHS",
                                         "LHS, RR", "Front",   "RHS, FL", "LHS, FR", "All"};
    return Text[(c[0] != 0) * 8 + (c[1] != 0) * 4 + (c[2] != 0) * 2 + (c[3] != 0)];
}

tTire *mainTire(int i)
{
    return car.SuspMod[i].Tire[0];
}

// What the rig sets for its tests besides the car: the driver's controls (pedals, steering
// wheel) and how the steering is driven; kept at the entry and put back at the way out, so that
// a run after the check does not start with the rig's brake pedal pressed.
struct tControlSave {
    tVehicleControl Control;
    unsigned SteerBy;
    bool Braked; // the tests stepped the brake
};
tControlSave ControlSave;

// The brake released after the tests: a variation that ends with the pedal pressed leaves its
// pressure in the brake, which would brake the run that follows. The pedal is let go for 2 s
// of the rig's steps, time enough for the pressure's build-up filter to die away.
void releaseBrake()
{
    constexpr double dt = 0.001;
    Brake.Pedal = 0;
    Brake.Park = VehicleControl.BrakePark;
    for (int k = 0; k < 2000; k++) Brake_Calc(dt);
}

// The phase, the rig flags, the tires and the driver's controls put back on every way out of a
// run that was asked for.
int cleanUp(int rc, unsigned phase0)
{
    tSPMMRig &r = SPMMRig;
    VehicleControl = ControlSave.Control;
    DrivMan.SteerBy = ControlSave.SteerBy;
    if (ControlSave.Braked) releaseBrake();
    ControlSave.Braked = false;
    if (r.ResFile != nullptr) {
        fclose(r.ResFile);
        r.ResFile = nullptr;
    }
    SPMM_RelaxTires();
    Vehicle.MCRig[SPMMRig_Active] = Vehicle.MCRig[SPMMRig_Assist] = Vehicle.MCRig[SPMMRig_RackLock] = 0;
    if (r.ResetTire) Tire_LoadState_All();
    car_SimPhase_Set(static_cast<int>(phase0));
    if (rc > 0) LogErrF(EC_Init, "Calculating SPMM aborted");
    return rc;
}

// A twin tire on the slot (every slot has the record; a twin has a kind's instance in it).
bool twinOn(int slot)
{
    const tTire *t = car.SuspMod[slot].Tire[1];
    return t != nullptr && t->Model != nullptr;
}

// The refusals of vehicles the rig cannot hold; 0 or -1 after the message.
int refuse()
{
    const char *why = nullptr;
    if (VehicleModelId != 0)
        why = "SPMM modelcheck does not support flexible vehicle body";
    else if (Vehicle_nAxle != 0)
        why = "SPMM modelcheck supports only 2-axle vehicle model";
    else if (car.EMB[0].Mounted || car.EMB[1].Mounted)
        why = "SPMM modelcheck does not support cab and platform bodies";
    else if (twinOn(2) || twinOn(3))
        why = "SPMM modelcheck does not work with twin tires";
    if (why == nullptr) return 0;
    LogErrF(EC_Init, "%s", why);
    return -1;
}

// The rig's settings: 0, or -1 when one was refused (said by its key).
int readSettings(tInfo *inf)
{
    const int e0 = GetInfoErrorCount();
    tSPMMRig &r = SPMMRig;
    r.Verbose = (int)iGetLongOpt(inf, "SPMM.Verbose", 0);
    // cycles waited for the rig to settle: each is a step of the whole vehicle
    iGetIntIn(inf, "SPMM.nCycWait", 3000, 0, 1000000, &r.nCycWait);
    r.qRackLim = iGetDblOpt(inf, "SPMM.qRackLim", 1e-6);
    r.fac_Rack2Zero = iGetDblOpt(inf, "SPMM.fac_Rack2Zero", 2.0);
    r.ResetSteer = (int)iGetLongOpt(inf, "SPMM.ResetSteer", 1);
    r.ResetTire = (int)iGetLongOpt(inf, "SPMM.ResetTire", 1);
    int rate = 5;
    iGetIntIn(inf, "SPMM.UpdateRate", 5, INT_MIN, INT_MAX, &rate); // no whole number: refused
    r.UpdateRate = SPMM_UpdateSteps(rate);
    return GetInfoErrorCount() == e0 ? 0 : -1;
}

// The configurator file of "SPMM.Configurator.FName" in the data's "Misc" folder; NULL without
// one (ok true) or after a failure (ok false, logged).
tInfo *readConfigurator(tInfo *inf, bool &ok)
{
    ok = true;
    const char *name = iGetStrOpt(inf, "SPMM.Configurator.FName", "");
    if (name == nullptr || name[0] == '\0') return nullptr;
    tInfo *cfg = InfoNew();
    if (cfg == nullptr) {
        LogErrF(EC_Init, "SPMM modelcheck configurator: Memory allocation failed");
        ok = false;
        return nullptr;
    }
    auto text = [](const char *t) { return t != nullptr ? t : ""; };
    const std::string path = PathJoin(4, text(SimCore.ProjectDir), text(SimCore.DataDir), "Misc", name);
    if (iRead2(nullptr, cfg, path.c_str(), "SPMM modelcheck configurator") != 0) {
        InfoDelete(cfg);
        ok = false;
        return nullptr;
    }
    return cfg;
}

std::string resultsPath()
{
    return std::string(SimCore.ModelCheckDir != nullptr ? SimCore.ModelCheckDir : ".") + "/" + ResFName;
}

// The measurements in their order; the first that fails logs its message and ends the run, one
// stopped by the core's state ends it silently.
int runMeasurements(tInfo *inf, tInfo *cfg)
{
    using tRun = int (*)(tInfo *, tInfo *);
    static const tRun Run[SPMMType_n] = {SPMM_VertMotion, SPMM_RollMotion, SPMM_SteerMotion,
                                         SPMM_LatComp,    SPMM_AlignComp,  SPMM_LongComp};
    for (int k = 0; k < SPMMType_n; k++) {
        const int rc = Run[k](inf, cfg);
        if (rc < 0) LogErrF(EC_Init, "%s", Measurements[k].failure);
        if (rc != 0) return rc;
    }
    return 0;
}

} // namespace

int SPMM_UpdateSteps(long rate)
{
    const long r = rate < 1 ? 1 : rate > 1000 ? 1000 : rate;
    return (int)(1000 / r);
}

void SPMM_setStrings(void)
{
    tSPMMRig &r = SPMMRig;
    const tSPMMTest &t = r.Test;
    static const char *const Sub[11] = {"",
                                        "Standard",
                                        "Friction",
                                        "In Phase",
                                        "Anti-Phase",
                                        "Without Trail In Phase",
                                        "Without Trail Anti-Phase",
                                        "With Trail In Phase",
                                        "With Trail Anti-Phase",
                                        "Braking",
                                        "Traction"};
    snprintf(r.SubtypeStr, sizeof r.SubtypeStr, "%s", t.subtype >= 0 && t.subtype <= 10 ? Sub[t.subtype] : "");
    r.WheelCarrierStr[0] = '\0';
    const bool any = t.WheelCarrier[0] || t.WheelCarrier[1] || t.WheelCarrier[2] || t.WheelCarrier[3];
    if (t.type == SPMMType_LongComp && any)
        snprintf(r.WheelCarrierStr, sizeof r.WheelCarrierStr, "%s", wheelCarrierText(t.WheelCarrier));
    char *v = r.VariantStr;
    const size_t cap = sizeof r.VariantStr;
    size_t n = 0;
    v[0] = '\0';
    const struct {
        int on;
        const char *name;
    } items[] = {{t.ARB, "ARB"}, {t.PAS, "PAS"}, {t.SRL, "SRL"}, {t.B, "B"}};
    for (const auto &it : items)
        if (it.on && n < cap) n += snprintf(v + n, cap - n, "%s%s", n > 0 ? " " : "", it.name);
    if (n == 0) n = snprintf(v, cap, "None");
    if (t.type == SPMMType_LongComp && std::strcmp(r.WheelCarrierStr, "All") != 0 && n < cap)
        snprintf(v + n, cap - n, " (%s)", r.WheelCarrierStr);
}

int SPMM_VariationCount(tInfo *cfg, const std::string &prefix)
{
    const std::string nKey = prefix + "N";
    int n = 0;
    if (iGetIntIn(cfg, nKey.c_str(), 0, INT_MIN, INT_MAX, &n) < 0) return -1;
    if (n < 1) return 0;
    // A count beyond the variations given would run those and then stop at the first missing.
    const std::string last = prefix + std::to_string(n - 1);
    char **keys = InfoListKeys(cfg, last.c_str(), 1);
    const bool given = keys != nullptr && keys[0] != nullptr;
    InfoFreeTxt(keys);
    if (given) return n;
    return iFileError(cfg,
                      "SPMM: %s = %d counts %s, which the configurator does "
                      "not define (no key '%s.*')",
                      nKey.c_str(), n, last.c_str(), last.c_str());
}

int SPMM_getTestCfg(tInfo *, tInfo *cfg, const char *P, double D)
{
    tSPMMTest &t = SPMMRig.Test;
    auto key = [P](const char *suffix) { return std::string(P) + suffix; };
    const std::string arbKey = key(".Config.ARB_PAS_SRL_B");
    const char *s = iGetStrOpt(cfg, arbKey.c_str(), "");
    if (s != nullptr && s[0] != '\0') {
        int v[4];
        if (!fourInts(s, v)) {
            iValueError(cfg, arbKey.c_str(), "%s: Error reading key Config.ARB_PAS_SRL_B ('%s': four "
                        "switches, anti-roll bars, parasitic effects, steering-rack lock, brake)",
                        P, iValueText(cfg, arbKey.c_str()));
            return -1;
        }
        t.ARB = v[0], t.PAS = v[1], t.SRL = v[2], t.B = v[3];
    }
    if (t.subtype != SPMMSub_Standard) {
        const std::string pKey = key(".Config.Motion.Profile");
        const char *prof = iGetStrOpt(cfg, pKey.c_str(), "Lin");
        if (std::strcmp(prof, "Lin") == 0) {
            t.profile = SPMMProfile_Lin;
        } else if (std::strcmp(prof, "Sin") == 0) {
            t.profile = SPMMProfile_Sin;
        } else {
            iValueWarn(cfg, pKey.c_str(), "%s: Unsupported motion profile '%s'. 'Lin' is taken", P,
                       prof);
            t.profile = SPMMProfile_Lin;
        }
        const std::string dKey = key(".Config.Motion.CycleDuration");
        double d = D;
        if (iGetNumOpt(cfg, dKey.c_str(), D, &d) < 0) return -1; // no number: refused there
        if (d > 10000.0) {
            iValueWarn(cfg, dKey.c_str(), "%s: Cycle duration <= %.1f required. Value %.1f is taken",
                       P, 10000.0, 10000.0);
            d = 10000.0;
        } else if (!(d > 0.0)) {
            iValueWarn(cfg, dKey.c_str(), "%s: Invalid motion duration '%s' <= 0.0. Default value "
                       "%g s is taken", P, iValueText(cfg, dKey.c_str()), D);
            d = D;
        }
        t.duration = d;
        t.stdMotion = d == D && t.profile == SPMMProfile_Lin;
    }
    if (t.type == SPMMType_Steering && t.SRL) {
        Log("\n%s: Steering Rack Lock can't be activated for Steering Test and remains inactive\n", P);
        t.SRL = 0;
    }
    if (t.type == SPMMType_LongComp) {
        int c[4];
        const std::string wKey = key(".Config.WheelCarrier_FL_FR_RL_RR");
        if (!fourInts(iGetStrOpt(cfg, wKey.c_str(), "1 1 1 1"), c)) {
            iValueError(cfg, wKey.c_str(), "%s: Error reading key Config.WheelCarrier_FL_FR_RL_RR "
                        "('%s': four switches FL, FR, RL, RR)", P, iValueText(cfg, wKey.c_str()));
            return -1;
        }
        if (c[0] < 0 || c[1] < 0 || c[2] < 0 || c[3] < 0) {
            iValueError(cfg, wKey.c_str(), "%s: Invalid negative value in key "
                        "Config.WheelCarrier_FL_FR_RL_RR ('%s')", P, iValueText(cfg, wKey.c_str()));
            return -1;
        }
        if (c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 0) {
            Log("\n %s: All wheelcarriers are deactivated through key Config.WheelCarrier_FL_FR_RL_RR. "
                "Test is deactivated\n",
                P);
            t.active = 0;
            return 0;
        }
        for (int k = 0; k < 4; k++) t.WheelCarrier[k] = c[k];
        if (t.subtype == SPMMSub_Braking && !t.B) {
            Log("\n%s: Brake can't be deactivated for Longitudinal Braking Test and remains active\n", P);
            t.B = 1;
        } else if (t.subtype == SPMMSub_Traction && t.B) {
            Log("\n%s: Brake can't be activated for Longitudinal Traction Test and remains inactive\n", P);
            t.B = 0;
        }
    }
    const char *name = iGetStrOpt(cfg, key(".OptName").c_str(), "");
    if (name == nullptr) name = "";
    if (std::strlen(name) > SPMM_OptNameMax)
        Log("\n%s: Optional name exceeds maximum size of %d characters and is therefore cut off\n", P,
            (int)SPMM_OptNameMax);
    snprintf(t.OptName, sizeof t.OptName, "%.*s", (int)SPMM_OptNameMax, name);
    return 0;
}

int GetGradient(const double *x, const double *y, int n, double *slope, double *value0)
{
    return GetGradientIn(x, y, n, 0.0, 0.0, slope, value0);
}

int GetGradientIn(const double *x, const double *y, int n, double lo, double hi, double *slope, double *value0)
{
    *slope = *value0 = 0.0;
    if (n < 1) return 0;
    if (lo == 0.0 && hi == 0.0) {
        double xmin = 1e9, xmax = -1e9;
        for (int i = 0; i < n; i++) {
            xmin = std::fmin(xmin, x[i]);
            xmax = std::fmax(xmax, x[i]);
        }
        const double mid = 0.5 * (xmin + xmax), half = (xmax - xmin) / 8.0;
        lo = mid - half;
        hi = mid + half;
    }
    // Means first, then the centred sums: the fit stays exact far from x = 0.
    double sx = 0, sy = 0;
    int m = 0;
    for (int i = 0; i < n; i++) {
        if (x[i] < lo || x[i] > hi) continue;
        sx += x[i];
        sy += y[i];
        m++;
    }
    if (m < 1) return 0;
    const double xm = sx / m, ym = sy / m;
    double sxx = 0, sxy = 0;
    for (int i = 0; i < n; i++) {
        if (x[i] < lo || x[i] > hi) continue;
        sxx += (x[i] - xm) * (x[i] - xm);
        sxy += (x[i] - xm) * (y[i] - ym);
    }
    if (!(sxx > 0.0)) return 0;
    *slope = sxy / sxx;
    *value0 = ym - xm * *slope;
    return m;
}

void SPMM_GetState(double *S)
{
    for (int k = 0; k < SPMM_nState; k++) S[k] = 0.0;
    const tFrameMotion &b = car.Fr1;
    S[0] = b.t_0[2];
    S[1] = b.r_zyx[0];
    S[2] = b.r_zyx[1];
    S[3] = VehicleControl.Steering.Ang;
    for (int i = 0; i < 4; i++) {
        const tSuspMod &s = car.SuspMod[i];
        double *w = S + 4 + 10 * i;
        w[0] = s.q0;
        w[1] = s.Kin_tot[SuspKin_tz];
        w[2] = s.Kin_tot[SuspKin_ry];
        const tTire *t = mainTire(i);
        for (int k = 0; k < 3; k++) {
            w[3 + k] = t != nullptr ? t->IF.WC_t_0[k] : s.C.t_0[k];
            w[6 + k] = s.TireCont[0].P_t_0[k];
        }
        w[9] = s.TireCont[0].Frc_W[2];
    }
    if (SPMMRig.WithEng) {
        const tCarEMB &m = car.EMB[2];
        S[44] = m.t[0], S[45] = m.t[1], S[46] = m.t[2], S[47] = m.rx, S[48] = m.ry;
    }
    for (int i = 0; i < 4; i++) {
        S[49] += 0.25 * S[4 + 10 * i + 3];
        S[50] += 0.25 * S[4 + 10 * i + 4];
    }
    S[52] = S[4 + 7] - S[14 + 7];
    S[53] = S[24 + 7] - S[34 + 7];
    S[54] = S[4 + 6] - S[24 + 6];
    S[55] = S[14 + 6] - S[34 + 6];
}

void SPMM_WriteResultsHead(FILE *fp, const char *date)
{
    fprintf(fp, "#############################################################################\n"
                "# SPMM modelcheck configuration and derived results\n"
                "#############################################################################\n");
    fprintf(fp, "\n%-18s:  %s\n", "Creation Date", date);
    fprintf(fp, "\n\n");
    fprintf(fp, "Parameter Sets:\n---------------\n\n");
    tInfo *tr = SimCore.TestRunInf, *vh = SimCore.VhclInf;
    fprintf(fp, "%-18s:  %s\n", "Vehicle", tr != nullptr ? iGetStrOpt(tr, "Vehicle", "-- unknown --") : "-- unknown --");
    const char *kin[2] = {"SuspF.Kin.0.FName", "SuspR.Kin.0.FName"};
    const char *label[2] = {"Susp Front", "Susp Rear"};
    for (int k = 0; k < 2; k++)
        fprintf(fp, "%-18s:  %s\n", label[k],
                vh != nullptr ? iGetStrOpt(vh, kin[k], "(vehicle parameter set)") : "(vehicle parameter set)");
    const char *tl[4] = {"Tire front left", "Tire front right", "Tire rear left", "Tire rear right"};
    for (int i = 0; i < 4; i++) {
        char key[16];
        snprintf(key, sizeof key, "Tire.%d", i);
        const char *v = tr != nullptr ? iGetStrOpt(tr, key, "") : "";
        if (v == nullptr || v[0] == '\0' || std::strcmp(v, "-- unknown --") == 0)
            v = vh != nullptr ? iGetStrOpt(vh, key, "-- unknown --") : "-- unknown --";
        fprintf(fp, "%-18s:  %s\n", tl[i], v);
    }
    fprintf(fp, "\n\n");
    fprintf(fp, "Setup information:\n------------------\n\n");
    fprintf(fp, "                      FL          FR          RL         RR\n"
                "---------------------------------------------------------------\n");
    double row[6][4];
    for (int i = 0; i < 4; i++) {
        const tSPMMWheel &w = SPMM.Wheel[i];
        row[0][i] = 1000.0 * w.wc[0];
        row[1][i] = 1000.0 * w.wc[1];
        row[2][i] = 1000.0 * w.wc[2];
        row[3][i] = Rad2Deg * w.steer;
        row[4][i] = Rad2Deg * w.cam;
        row[5][i] = w.f[2];
    }
    const char *labels[6] = {"X wheel center [mm] ", "Y wheel center [mm] ", "Z wheel center [mm] ",
                             "Toe [deg]           ", "Camber [deg]        ", "Normal force [N]    "};
    for (int r = 0; r < 6; r++) {
        fputs(labels[r], fp);
        for (int i = 0; i < 4; i++) fprintf(fp, "%8.2f   ", row[r][i]);
        fputs("\n", fp);
    }
    fprintf(fp, "\n\n");
    fprintf(fp, "Derived results:\n----------------\n");
}

int Calc_ModelCheck_SPMM(tInfo *inf)
{
    const unsigned phase0 = Car.SimPhase;
    tSPMMRig &r = SPMMRig;
    r.SCState = (int)SimCore.State;
    if (iGetLongOpt(inf, "SPMM.DoIt", 0) != 1) return 0;
    r.ResetTire = 0; // nothing saved yet: the clean-up of a refusal restores no tire
    ControlSave = {VehicleControl, DrivMan.SteerBy, false};
    if (refuse() != 0) return cleanUp(-1, phase0);

    bool ok = true;
    tInfo *cfg = readConfigurator(inf, ok);
    if (!ok) return cleanUp(-1, phase0);
    auto done = [&](int rc) {
        if (cfg != nullptr) InfoDelete(cfg);
        return cleanUp(rc, phase0);
    };

    for (int i = 0; i < 4; i++) {
        const tTire *t = mainTire(i);
        r.TireDamping[i] = t != nullptr && t->Model != nullptr
                               ? static_cast<const tTireHead *>(t->Model)->RadialDamping
                               : 0.0;
    }
    r.WithEng = car.EMB[2].Mounted != 0;
    r.Test = tSPMMTest{};
    SPMM = tSPMM{};
    for (double &v : r.init) v = 0;
    for (double &v : r.staruh) v = 0;
    if (readSettings(inf) < 0) {
        r.ResetTire = 0; // nothing saved yet
        return done(-1);
    }
    r.StabiOff = r.WrapTires = 0;

    const std::string path = resultsPath();
    r.ResFile = fopen(path.c_str(), "w");
    if (r.ResFile == nullptr) {
        LogErrF(EC_Init, "Can't open file '%s' for SPMM modelcheck", path.c_str());
        r.ResetTire = 0;
        return done(-1);
    }
    if (r.ResetTire) Tire_SaveState_All();
    if (SPMM_Equilibrium() != 0) return done(-1);

    char date[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d  %H:%M:%S", std::localtime(&now));
    SPMM_GetState(r.init);
    SPMM_General_CalcQuants();
    SPMM_WriteResultsHead(r.ResFile, date);
    SPMM_GetState(r.staruh);

    // Without a steering ratio no steering-related figure can be measured: the check fails
    // rather than passing with nothing measured.
    r.iSteer2q = Steering.L.iSteer2q;
    if (std::fabs(r.iSteer2q) < 1e-9) {
        LogErrF(EC_Init, "SPMM: failed to read steering ratio wheel->rack");
        return done(-1);
    }
    car_SimPhase_Set(CarPhase_Sim);
    Vehicle.MCRig[SPMMRig_Active] = 1;
    Vehicle.MCRig[SPMMRig_Assist] = 1;
    Vehicle.MCRig[SPMMRig_RackLock] = 0;
    Steering_SaveState();
    ControlSave.Braked = true;
    return done(runMeasurements(inf, cfg));
}

void SPMM_General_CalcQuants(void)
{
    const double *S = SPMMRig.init;
    const double R[3] = {S[49], S[50], S[51]};
    tSPMM &q = SPMM;
    const tFrameMotion &b = car.Fr1;
    q.tbounce = b.t_0[2] - S[0];
    q.troll = b.r_zyx[0] - S[1];
    q.tpitch = b.r_zyx[1] - S[2];
    q.swa = VehicleControl.Steering.Ang - S[3];
    q.swt = Steering.WhlTrq;
    for (int k = 0; k < 3; k++) q.ctf[k] = q.ctm[k] = 0;
    for (int i = 0; i < 4; i++) {
        tSPMMWheel &w = q.Wheel[i];
        const tSuspMod &s = car.SuspMod[i];
        const double *Si = S + 4 + 10 * i;
        const tTire *t = mainTire(i);
        const bool left = i % 2 == 0;
        double wc[3], cp[3];
        for (int k = 0; k < 3; k++) {
            wc[k] = t != nullptr ? t->IF.WC_t_0[k] : s.C.t_0[k];
            cp[k] = s.TireCont[0].P_t_0[k];
            w.wc[k] = wc[k] - R[k];
            w.wcd[k] = wc[k] - Si[3 + k];
            w.cp[k] = cp[k] - R[k];
            w.cpd[k] = cp[k] - Si[6 + k];
            w.f[k] = w.m[k] = 0;
        }
        w.tc = -w.wcd[2];
        w.wbz = s.Kin_tot[SuspKin_tz] - Si[1];
        w.ry = s.Kin_tot[SuspKin_ry] - Si[2];
        w.spin = s.Rot;
        w.cam = w.steerangle = w.steer = 0;
        if (t != nullptr && t->Model != nullptr) {
            const double(*M)[3] = t->IF.FrW_Tr2Fr0;
            for (int r = 0; r < 3; r++)
                for (int k = 0; k < 3; k++) {
                    w.f[r] += M[r][k] * t->IF.Frc_W[k];
                    w.m[r] += M[r][k] * t->IF.Trq_W[k];
                }
            w.cam = left ? -t->IF.InclinAngle : t->IF.InclinAngle;
            w.steerangle = std::atan2(M[1][0], M[0][0]);
            w.steer = left ? -w.steerangle : w.steerangle;
        }
        if (i < 2) {
            w.cas = s.CastorAng;
            w.trail = s.CastorOffset;
            w.kpangle = s.KingpinAng;
            w.kpoffset = s.KingpinOffset;
            w.scrubradius = std::hypot(w.trail, w.kpoffset);
            for (int k = 0; k < 3; k++) w.kpgrd[k] = s.SteerAxisGnd_0[k] - R[k];
        }
        // The resultant about the reference point: each torque plus the moment of its force.
        const double mf[3] = {w.cp[1] * w.f[2] - w.cp[2] * w.f[1], w.cp[2] * w.f[0] - w.cp[0] * w.f[2],
                              w.cp[0] * w.f[1] - w.cp[1] * w.f[0]};
        for (int k = 0; k < 3; k++) {
            q.ctf[k] += w.f[k];
            q.ctm[k] += w.m[k] + mf[k];
        }
    }
    const tSPMMWheel *W = q.Wheel;
    tSPMMAxle &F = q.Axle[0], &Rr = q.Axle[1];
    F.trackCur = W[0].cp[1] - W[1].cp[1];
    F.track = F.trackCur - S[52];
    Rr.trackCur = W[2].cp[1] - W[3].cp[1];
    Rr.track = Rr.trackCur - S[53];
    F.wbaseCur = W[0].cp[0] - W[2].cp[0];
    F.wbase = F.wbaseCur - S[54];
    Rr.wbaseCur = W[1].cp[0] - W[3].cp[0];
    Rr.wbase = Rr.wbaseCur - S[55];
    F.steerangle = 0.5 * (W[0].steerangle + W[1].steerangle);
    Rr.steerangle = 0.5 * (W[2].steerangle + W[3].steerangle);
}

void SPMM_LogState(const char *text, double time)
{
    Log("%s at T=%g\n", text, time);
    const tFrameMotion &b = car.Fr1;
    Log("  Vehicle tz[mm],rx,ry[deg]:  %+8g %+8g %+8g\n", 1000.0 * b.t_0[2], Rad2Deg * b.r_zyx[0],
        Rad2Deg * b.r_zyx[1]);
    char line[256];
    int n = snprintf(line, sizeof line, "  Carrier q0[mm]:             ");
    for (int i = 0; i < 4; i++) n += snprintf(line + n, sizeof line - n, "%+8g ", 1000.0 * car.SuspMod[i].q0);
    Log("%s\n", line);
    auto fz = [](int i) { return car.SuspMod[i].TireCont[0].Frc_W[2]; };
    Log("  Force Fz[N]:                %+8g %+8g (%+8g) %+8g %+8g (%+8g)\n", fz(0), fz(1), fz(0) + fz(1), fz(2),
        fz(3), fz(2) + fz(3));
    Log("  Steer wheel angle[deg]:     %+8g  -> rz FL,FR[deg]: %+8g %+8g\n",
        Rad2Deg * VehicleControl.Steering.Ang, Rad2Deg * car.SuspMod[0].Kin_tot[SuspKin_rz],
        Rad2Deg * car.SuspMod[1].Kin_tot[SuspKin_rz]);
    if (SPMMRig.WithEng) {
        const tCarEMB &m = car.EMB[2];
        Log("Eng t[mm]: %g %g %g  r_xy[deg]: %g %g\n", 1000.0 * m.t[0], 1000.0 * m.t[1], 1000.0 * m.t[2],
            Rad2Deg * m.rx, Rad2Deg * m.ry);
    }
}
