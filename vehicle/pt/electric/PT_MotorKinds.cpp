// Electric machine kinds (class 5): "Starter" (a torque-speed curve from a power and a torque
// limit, no losses), "Mapping" (torque and efficiency from maps or limits, friction, load
// build-up, over-speed brake) and "PMSM" (d/q equations of a permanent-magnet synchronous
// machine fed with the control unit's phase voltages), and their map readers. Main thread at
// creation; the Calcs allocate nothing.
#include "vehicle/pt/electric/PT_Electric.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/num/MData.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <tuple>

namespace {

// A third of a full turn in radians: the angle between neighbouring phases when pmsmCalc turns d/q
// currents into phase currents.
constexpr double TwoPi3 = 2.0943951023931953;
// Points of a curve built from single values: 2 for the start, 96 from the corner speed to the
// largest speed, 2 for the tail. The 95 in the point loops is the number of steps between those
// 96, so a change here must change it too.
constexpr int nPts = 100;

// A ratio or torque limit of 0 (after its absolute value): no machine.
void nonZero(tInfo *inf, const std::string &key)
{
    iFileError(inf, "%s must be positive and non zero", key.c_str());
}

// The two points behind the largest speed s that bring the torque to 0.
void tail(float *x, float *y, int n, double s)
{
    // The curve falls in a straight line from its value at s to 0 at 1.1 s. The second zero point
    // makes the last segment flat, so the torque stays 0 beyond it instead of turning negative. x
    // and y need room for n + 2 values.
    x[n] = static_cast<float>(1.1 * s);
    x[n + 1] = static_cast<float>(1.1 * s + 1.04719755);
    y[n] = y[n + 1] = 0;
}

// TrqMap from the points, then the points with friction (+F w motor, -F w generator).
// A map of a key names the key and its file; a map built of single values names none.
int buildMaps(tPTMotTrqLimit *L, float *x, float *y, int n, double F, int gen, const char *errMap,
              const char *errFric, const char *M, tInfo *inf, const char *key)
{
    // The plain map has to be built first, because the loop below overwrites y with the
    // friction-corrected torque.
    L->TrqMap = LMInit(x, y, n, LM_FORM_BREAKPOINTS);
    if (L->TrqMap == nullptr) {
        if (*key != '\0')
            iFileError(inf, errMap, M, key);
        else
            LogErrF(EC_Init, errMap, M, key);
        return -1;
    }
    // Offsets the friction that mappingFinish subtracts later, so that full load gives the plain
    // curve's torque at the shaft. With F = 3e-4, x = 100 rad/s and y = 200 Nm the motor map holds
    // 200.03 and friction takes 0.03 off again; the generator map holds 199.97, which at load -1
    // becomes -199.97 - 0.03 = -200. The tail points are shifted as well, so here they are F * x
    // away from 0.
    for (int i = 0; i < n; i++) y[i] = static_cast<float>(y[i] + (gen ? -F : F) * x[i]);
    L->TrqMapFric = LMInit(x, y, n, LM_FORM_BREAKPOINTS);
    if (L->TrqMapFric == nullptr) {
        if (*key != '\0')
            iFileError(inf, errFric, M, key);
        else
            LogErrF(EC_Init, errFric, M, key);
        // Frees the first map and clears its pointer, so the owner's own delete after this failure
        // does not free it a second time.
        TrqLimit_Delete(L);
        return -1;
    }
    return 0;
}

// ---- kind "Starter" ----

struct tMotorStarter {
    tPTMotorActs A; // Trq: motor-shaft torque, rotv: motor speed
    tLinMap *TrqMap;
    // In Nm, W and rad/s at the motor shaft; Inert is already converted to the output side of the
    // ratio.
    double Trq_max, Pwr_max, rotv_corner, rotv_max, Inert;
    bool TrqMapNonNeg; // the map gives no negative value from 0 up
};

// Whether a scalar map evaluates to a value >= 0 (no -0, no NaN) at every x >= 0 of at most
// 1e30: each segment's value at its start and at its end (the computed line is monotone in
// its parameter), the last segment rising or flat, and no extrapolation below the first point.
bool nonNegativeFromZero(const tLinMap *m)
{
    // The comparison with xMin is negated so that a NaN is refused as well. The map has to start
    // at or below 0, since starterCalc looks up from standstill on.
    if (m == nullptr || m->nz != 1 || m->nRow < 1 || m->Coeff == nullptr || !(m->xMin <= 0))
        return false;
    // In an equidistant map the segment parameter runs from 0 to 1, so the length below is 1;
    // otherwise it is the distance between the two breakpoints.
    const bool aequi = m->InvStep != 0;
    if (!aequi && m->Breakpoints == nullptr) return false;
    for (int i = 0; i < m->nRow; i++) {
        const tLinMapCell &c = m->Coeff[i];
        // A start value of -0 is refused because the short cut in starterCalc assumes that the
        // curve leaves the sign of the load's zero as it is.
        if (!(c.Offset > 0 || (c.Offset == 0 && !std::signbit(c.Offset)))) return false;
        if (i == m->nRow - 1) {
            // The last cell has no end to test, so it must not fall. NaN slopes fail here too.
            if (!(c.Slope >= 0)) return false;
        } else {
            const double len = aequi ? 1.0 : m->Breakpoints[i + 1] - m->Breakpoints[i];
            // Computed in double from the stored coefficients: an offset of 50 with slope -0.5
            // over a length of 100 ends at +0 and passes, while a length of 101 ends at -0.5 and
            // fails.
            const double end = c.Offset + (double)c.Slope * len;
            if (!(len >= 0) || !(end > 0 || (end == 0 && !std::signbit(end)))) return false;
        }
    }
    return true;
}

// Serves both as the kind's Delete and as the clean-up of a failed starterNew, where TrqMap may
// still be null.
void starterDelete(void *h)
{
    auto *m = static_cast<tMotorStarter *>(h);
    if (m == nullptr) return;
    LMDelete(m->TrqMap);
    delete m;
}

// Reads the limits, builds one torque curve from them and publishes it in cfg for the motor and
// the generator side alike. A failure frees what was built so far and returns null.
void *starterNew(tInfo *inf, tPTMotorCfgIF *cfg, const char *, const char *name)
{
    const char *M = "PowerTrain.Motor Starter";
    // The braces zero the struct, so the clean-up finds a null map until LMInit has run.
    auto *m = new (std::nothrow) tMotorStarter{};
    if (m == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", M);
        return nullptr;
    }
    const std::string K = std::string("PowerTrain.Motor") + name + ".";
    auto fail = [m]() -> void * {
        starterDelete(m);
        return nullptr;
    };
    // Numbers are read as absolute values: a minus sign in the data set has no effect, and the
    // checks below need to look for 0 only.
    auto abs = [&](const char *k, double def) { return pt_GetAbs(inf, (K + k).c_str(), def); };
    m->Pwr_max = abs("Pwr_max", 2) * 1000;
    m->rotv_max = abs("rotv_max", 7000) * PT_Rpm2Rad;
    const double I = abs("I", 1e-6);
    m->A.Ratio = abs("Ratio", 4);
    if (m->A.Ratio == 0) {
        nonZero(inf, K + "Ratio");
        return fail();
    }
    // Inertia passes a gear with the square of its ratio: the defaults 4 and 1e-6 give 1.6e-5 on
    // the output side.
    m->Inert = m->A.Ratio * m->A.Ratio * I;
    m->Trq_max = abs("Trq_max", 50);
    if (m->Trq_max == 0) {
        nonZero(inf, K + "Trq_max");
        return fail();
    }
    // The speed at which the torque limit and the power limit meet, 2000 W / 50 Nm = 40 rad/s with
    // the defaults. The zero check on Trq_max has to come before this division.
    m->rotv_corner = m->Pwr_max / m->Trq_max;
    float x[nPts], y[nPts];
    x[0] = 0;
    y[0] = static_cast<float>(m->Trq_max);
    // Together with the first point this holds the torque flat. The point after it lies at the
    // corner speed, where Pwr_max / w is again Trq_max, so the plateau reaches up to the corner.
    x[1] = static_cast<float>(0.5 * m->rotv_corner);
    y[1] = static_cast<float>(m->Trq_max);
    for (int k = 2; k < nPts - 2; k++) {
        // k - 2 runs from 0 to 95, so both the corner speed and rotv_max are hit. With the
        // defaults, 40 and 733.04 rad/s, the step is 7.295: the second point lies at 47.295 rad/s
        // with 2000 / 47.295 = 42.29 Nm.
        const double w = m->rotv_corner + (k - 2) * (m->rotv_max - m->rotv_corner) / 95;
        x[k] = static_cast<float>(w);
        y[k] = static_cast<float>(m->Pwr_max / w);
    }
    tail(x, y, nPts - 2, m->rotv_max);
    m->TrqMap = LMInit(x, y, nPts, LM_FORM_BREAKPOINTS);
    if (m->TrqMap == nullptr) {
        LogErrF(EC_Init, "%s: failed to initialize maximum torque map", M);
        return fail();
    }
    // Tested once here, since walking through the segments in each step would cost more than the
    // look-up it saves.
    m->TrqMapNonNeg = nonNegativeFromZero(m->TrqMap);
    GetMotorVoltageLevel(inf, cfg, (K + "VoltageLevel").c_str());
    UpdateMotorTrqMapCfgIF(cfg, 0, m->TrqMap, m->rotv_max, m->TrqMap, m->rotv_max, m->A.Ratio);
    // A motor named "ISG" gets no body from this function; for other names a body that can't be
    // read fails the creation.
    if (std::strcmp(name, "ISG") != 0 &&
        PowerTrain_GetMassParam(inf, (K + "Bdy").c_str(), &cfg->Bdy, cfg->Ori, 0) < 0)
        return fail();
    return m;
}

// Keeps no state from step to step, so dt goes unused. With ratio 4 and an output speed of 5 rad/s
// the motor turns at 20 rad/s, on the default plateau of 50 Nm; load 0.5 gives 25 Nm at the motor
// shaft, 100 Nm at the output and 500 W.
int starterCalc(void *h, tPTMotorIF *f, double)
{
    auto &m = *static_cast<tMotorStarter *>(h);
    m.A.rotv = f->rotv * m.A.Ratio;
    // Switched off (load 0, most of a run) the curve's value only gives the zero its sign:
    // with a curve that is never negative that is the load's sign, without the look-up.
    const double w = std::fabs(m.A.rotv);
    // The bound matches the range nonNegativeFromZero vouches for. A NaN speed fails the
    // comparison and goes through the map, so it is not hidden by a torque of 0.
    if (f->Load == 0 && m.TrqMapNonNeg && w <= 1e30)
        m.A.Trq = 0.0 * f->Load;
    else
        m.A.Trq = pt_LMEval(m.TrqMap, w) * f->Load;
    f->Trq = m.A.Trq * m.A.Ratio;
    f->Inert = m.Inert;
    // Output speed times output torque. The ratio cancels out, so this equals the power at the
    // motor shaft, and electrical and mechanical power are the same.
    f->PwrElec = f->rotv * f->Trq;
    return 0;
}

// Adds the kind and its inertia to the design file; with no such file there is nothing to do and
// the check passes.
int starterModelCheck(void *h, tInfo *)
{
    FILE *f = pt_DesignFile();
    if (f == nullptr) return 0;
    fprintf(f, "### Motor.Kind = %s\n", "Starter");
    fprintf(f, "Motor.Inert =             %10.7f\n\n", static_cast<tMotorStarter *>(h)->Inert);
    return 0;
}

// ---- kind "Mapping" ----

struct tEta {
    double Eta;
    tLinMap2D *EtaMap;
};

struct tMotorMapping {
    tPTMotorActs A;
    // Fric is a torque per motor speed (Nm per rad/s); resistGradient is the brake torque per
    // rad/s above the largest speed.
    double Inert, tBuildUp, Fric, resistGradient, rotv_eps;
    tPTMotTrqLimit Mot, Gen;
    tEta EtaMot, EtaGen;
    // Load carries over from step to step and starts at 0, so the torque builds up from nothing
    // after creation.
    double Load, Eta_act; // the built-up load, the efficiency of the last step
};

// Works on a partly built motor too: mappingNew starts from a zeroed struct, and the torque limits
// clear their pointers when they fail.
void mappingDelete(void *h)
{
    auto *m = static_cast<tMotorMapping *>(h);
    if (m == nullptr) return;
    TrqLimit_Delete(&m->Mot);
    TrqLimit_Delete(&m->Gen);
    LM2DDelete(m->EtaMot.EtaMap);
    LM2DDelete(m->EtaGen.EtaMap);
    delete m;
}

// Reads an efficiency map over normed speed and normed torque. The look-up in mappingEtaMap
// divides by the same direction's rotv_max and Trq_max, so a table must be scaled to those limits.
// EtaMap has to be null on entry, as the failure test relies on it.
int getEtaMap(tEta *E, tInfo *inf, const std::string &K, const char *M)
{
    const double amp = iGetDblOpt(inf, (K + "EtaMap.Amplify").c_str(), 1);
    const std::string key = K + "EtaMap";
    const char **txt = iGetTxtOpt(inf, key.c_str());
    const tPTText own(txt);
    // An absent or empty table skips the conversion and ends in the same error as a table that
    // can't be converted.
    tMData *t = txt != nullptr && txt[0] != nullptr
                    ? GetAquiMap2D_f(txt, key.c_str(), "normed rotation", "normed torque", nullptr, 1, 1, amp, 0.001)
                    : nullptr;
    if (t != nullptr) {
        E->EtaMap = LM2DInitMD(t, 1, 1);
        // The matrix is a go-between, released whether or not a map came out of it.
        MDataDelete_f(t);
    }
    if (E->EtaMap == nullptr) {
        iFileError(inf, "%s: can't initialize efficiency map '%s'", M, key.c_str());
        return -1;
    }
    return 0;
}

// Reads the common values, then torque limits and efficiencies for both directions, and publishes
// the torque maps without friction in cfg. The limits come first because a normed efficiency map
// means nothing without them.
void *mappingNew(tInfo *inf, tPTMotorCfgIF *cfg, const char *, const char *name)
{
    const char *M = "PowerTrain.Motor Mapping";
    auto *m = new (std::nothrow) tMotorMapping{};
    if (m == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", M);
        return nullptr;
    }
    const bool isg = std::strcmp(name, "ISG") == 0;
    const std::string K = std::string("PowerTrain.Motor") + name + ".";
    auto fail = [m]() -> void * {
        mappingDelete(m);
        return nullptr;
    };
    auto abs = [&](const char *k, double def) { return pt_GetAbs(inf, (K + k).c_str(), def); };
    m->tBuildUp = abs("tBuildUp", 0.01);
    const double I = abs("I", 0.01);
    m->Fric = abs("Fric", isg ? 1e-4 : 3e-4);
    // Read with its sign, unlike the values taken through abs: a positive gradient brakes above
    // the largest speed.
    m->resistGradient = iGetDblOpt(inf, (K + "resistGradient").c_str(), 3.3);
    m->A.Ratio = abs("Ratio", 1);
    if (m->A.Ratio == 0) {
        nonZero(inf, K + "Ratio");
        return fail();
    }
    m->rotv_eps = GetRotvEpsAtZero(inf);
    m->Inert = m->A.Ratio * m->A.Ratio * I;
    // Pairs a direction with its key part and its generator flag. The flag decides the start of
    // the curve and the sign of the friction correction.
    const std::tuple<tPTMotTrqLimit *, const char *, int> limits[] = {{&m->Mot, "Mot.", 0},
                                                                      {&m->Gen, "Gen.", 1}};
    for (auto [lim, sub, gen] : limits) {
        const std::string KS = K + sub;
        const std::string kind = iGetStrOpt(inf, (KS + "TrqKind").c_str(), "Value");
        // A kind other than "Map" is read as single values, without a message for a misspelt one.
        // EtaKind below follows the same rule.
        const int rc = kind == "Map" ? Get_TrqMap(lim, inf, KS.c_str(), M, m->Fric, gen)
                                     : Get_TrqMapFromValue(lim, inf, KS.c_str(), M, m->Fric, gen);
        if (rc < 0) return fail();
    }
    for (auto [eta, sub] : {std::pair{&m->EtaMot, "Mot."}, std::pair{&m->EtaGen, "Gen."}}) {
        const std::string KS = K + sub;
        const std::string kind = iGetStrOpt(inf, (KS + "EtaKind").c_str(), "Value");
        if (kind == "Map") {
            if (getEtaMap(eta, inf, KS, M) < 0) return fail();
        } else {
            const std::string key = KS + "Eta";
            eta->Eta = iGetDblOpt(inf, key.c_str(), 1);
            // taken as it is: beyond 1 the machine gives more power than it takes, at 0 or
            // below it turns no power into torque or takes power while it drives
            if (!(eta->Eta > 0 && eta->Eta <= 1))
                iValueWarn(inf, key.c_str(), "%s: efficiency '%s' is not within 0 .. 1: taken as it is",
                           M, iValueText(inf, key.c_str()));
        }
    }
    // The maps without friction are passed on because they hold the torque left at the motor shaft
    // after friction.
    UpdateMotorTrqMapCfgIF(cfg, 0, m->Mot.TrqMap, m->Mot.rotv_max, m->Gen.TrqMap, m->Gen.rotv_max, m->A.Ratio);
    GetMotorVoltageLevel(inf, cfg, (K + "VoltageLevel").c_str());
    if (!isg && PowerTrain_GetMassParam(inf, (K + "Bdy").c_str(), &cfg->Bdy, cfg->Ori, 0) < 0) return fail();
    return m;
}

// The step's end from the torque T at the motor shaft before the over-speed brake and the
// efficiency eta of this step.
int mappingFinish(tMotorMapping &m, tPTMotorIF *f, int motor, double w, double T, double eta)
{
    // The limits of the direction chosen in mappingCalc; the speed limit of motor and generator
    // can differ.
    const tPTMotTrqLimit &L = motor ? m.Mot : m.Gen;
    m.Eta_act = eta;
    // The brake acts against the rotation. At w = 743 rad/s with a limit of 733 and a gradient of
    // 3.3 it takes 33 Nm off T; at w = -743 it adds 33. It comes after the efficiency was chosen,
    // so a map is read with the unbraked torque, while the power below contains the brake.
    if (std::fabs(w) > L.rotv_max) {
        const double b = (std::fabs(w) - L.rotv_max) * m.resistGradient;
        T += w < 0 ? b : -b;
    }
    m.A.Trq = T;
    // A motor draws more than it delivers: 1000 W at the shaft with efficiency 0.9 takes 1111 W.
    // The test for 0 avoids the division and reports no power.
    if (motor)
        f->PwrElec = m.Eta_act != 0 ? T * w / m.Eta_act : 0.0;
    else
        f->PwrElec = T * w * m.Eta_act;
    // Friction is a loss at the shaft, taken off after the electrical power was set. The term w *
    // Fric changes sign with the speed, so it brakes in both directions of rotation.
    f->Trq = (T - w * m.Fric) * m.A.Ratio;
    f->Inert = m.Inert;
    return 0;
}

// The step's end where the efficiency comes from a map.
int mappingEtaMap(tMotorMapping &m, tPTMotorIF *f, int motor, double w, double T)
{
    const tPTMotTrqLimit &L = motor ? m.Mot : m.Gen;
    const tEta &E = motor ? m.EtaMot : m.EtaGen;
    // Normed by the limits of the same direction and without sign, so one map quadrant covers
    // forward and reverse.
    const double eta = LM2DEval(E.EtaMap, std::fabs(w) / L.rotv_max, std::fabs(T) / L.Trq_max);
    return mappingFinish(m, f, motor, w, T, eta);
}

// The step's end from the torque T: the efficiency from its map, or the constant one.
int mappingEnd(tMotorMapping &m, tPTMotorIF *f, int motor, double w, double T)
{
    const tEta &E = motor ? m.EtaMot : m.EtaGen;
    if (E.EtaMap != nullptr) return mappingEtaMap(m, f, motor, w, T);
    return mappingFinish(m, f, motor, w, T, E.Eta);
}

// Builds up the load, chooses motor or generator from it, reads that direction's torque and leaves
// efficiency, brake, friction and outputs to mappingEnd.
int mappingCalc(void *h, tPTMotorIF *f, double dt)
{
    auto &m = *static_cast<tMotorMapping *>(h);
    // A first-order lag in implicit form. The factor stays between 0 and 1 for positive dt, so the
    // load can't overshoot however long the step is. With tBuildUp 0.01 and dt 0.001 it is 1/11: a
    // demand of 1 gives 0.091 after the first step and 0.174 after the second. With tBuildUp 0 the
    // load follows at once.
    m.Load += dt / (m.tBuildUp + dt) * (f->Load - m.Load);
    // Uses the built-up load, not the demand, so the direction changes together with the torque
    // really given.
    const int motor = GetMotorMode(m.Load, f->rotv, m.rotv_eps);
    const double w = f->rotv * m.A.Ratio;
    m.A.rotv = w;
    const tPTMotTrqLimit &L = motor ? m.Mot : m.Gen;
    // Without battery voltage the machine gives no torque of its own, yet friction and the
    // over-speed brake still act in mappingFinish. The load goes on building up meanwhile, so the
    // torque returns at its current level.
    const double T = f->VoltBatt > 0 ? LMEval(L.TrqMapFric, std::fabs(w)) * m.Load : 0.0;
    return mappingEnd(m, f, motor, w, T);
}

int mappingModelCheck(void *h, tInfo *)
{
    FILE *f = pt_DesignFile();
    if (f == nullptr) return 0;
    fprintf(f, "### Motor.Kind = %s\n", "Mapping");
    fprintf(f, "Motor.Inert =             %10.7f\n\n", static_cast<tMotorMapping *>(h)->Inert);
    return 0;
}

// ---- kind "PMSM" ----

struct tMotorPMSM {
    tPTMotorActs A;
    // Kept because pmsmDelete has to declare the same quantities again under this name. A longer
    // name is cut to 15 characters.
    char Name[16];
    // The currents of the last step, from which the next step's voltage drops are computed.
    double Current_d, Current_q; // [A]
    double Voltage_d, Voltage_q; // [V]
    // Electrical speed and angle: the mechanical ones at the motor shaft times the number of pole
    // pairs.
    double rotv_el, rot_el;      // [rad/s, rad]
    double Inert, PwrMech;
    // Published through cfg; pmsmCalc does not limit its torque by them.
    tPTMotTrqLimit Mot, Gen;
    int nPolePairs;
    double L_d, L_q, R, Psi_PM;
};
// A target that outlives the motors. Deleted PMSM motors leave their dictionary entries pointing
// here rather than into freed memory, so its values belong to no motor.
struct {
    double rotv_el, PwrMech;
} PMSMPlaceholder;

// Declares the two quantities under "PT.Motor<name>." at the given addresses. pmsmDeclQuants
// passes the motor's own members, pmsmDelete the placeholder, so both must use the same names.
void pmsmDeclare(const char *name, double *rotvEl, double *pwrMech)
{
    tDDefault *df = DDefaultCreate("PT.Motor%s.", name);
    DDefDouble4(df, "rotv_el", "rad/s", rotvEl, DDictPlace_None);
    DDefDouble4(df, "PwrMech", "W", pwrMech, DDictPlace_None);
    DDefaultDelete(df);
}

void pmsmDelete(void *h)
{
    auto *m = static_cast<tMotorPMSM *>(h);
    if (m == nullptr) return;
    // Has to come before the delete, while Name is still readable and before the declared
    // addresses become invalid.
    pmsmDeclare(m->Name, &PMSMPlaceholder.rotv_el, &PMSMPlaceholder.PwrMech);
    TrqLimit_Delete(&m->Mot);
    TrqLimit_Delete(&m->Gen);
    delete m;
}

void *pmsmNew(tInfo *inf, tPTMotorCfgIF *cfg, const char *, const char *name)
{
    const char *M = "PowerTrain.Motor PMSM";
    auto *m = new (std::nothrow) tMotorPMSM{};
    if (m == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", M);
        return nullptr;
    }
    snprintf(m->Name, sizeof m->Name, "%s", name);
    const std::string K = std::string("PowerTrain.Motor") + name + ".";
    // Does not go through pmsmDelete, so a motor that was never finished puts no placeholder
    // entries into the dictionary.
    auto fail = [m, name]() -> void * {
        LogErrF(EC_Init, "Failed initializing Electric Motor%s.", name);
        TrqLimit_Delete(&m->Mot);
        TrqLimit_Delete(&m->Gen);
        delete m;
        return nullptr;
    };
    m->A.Ratio = pt_GetAbs(inf, (K + "Ratio").c_str(), 1);
    if (m->A.Ratio == 0) {
        nonZero(inf, K + "Ratio");
        return fail();
    }
    GetMotorVoltageLevel(inf, cfg, (K + "VoltageLevel").c_str());
    // The five machine constants have no defaults here, unlike the ratio, the inertia and the
    // torque limits.
    m->nPolePairs = iGetInt(inf, (K + "nPolePairs").c_str());
    m->L_d = iGetDbl(inf, (K + "L_d").c_str());
    m->L_q = iGetDbl(inf, (K + "L_q").c_str());
    m->Psi_PM = iGetDbl(inf, (K + "Psi_PM").c_str());
    m->R = iGetDbl(inf, (K + "R").c_str());
    const std::pair<const char *, double> vals[] = {{"nPolePairs", static_cast<double>(m->nPolePairs)},
                                                    {"L_d", m->L_d},
                                                    {"L_q", m->L_q},
                                                    {"Psi_PM", m->Psi_PM},
                                                    {"R", m->R}};
    // The negated comparison refuses NaN too. pmsmCalc divides by L_d and L_q, so a 0 must not get
    // past this point.
    for (const auto &[k, v] : vals)
        if (!(v > 0)) {
            iFileError(inf, "Value under the Info File Key %s must be greater zero.",
                       (K + k).c_str());
            LogErrF(EC_Init, "Failed reading PMSM parameter of Motor%s.", name);
            return fail();
        }
    // No inertia of its own unless the data set gives one ("I", default 0).
    m->Inert = m->A.Ratio * m->A.Ratio * pt_GetAbs(inf, (K + "I").c_str(), 0);
    // The friction passed is 0, so the maps with and without friction hold the same values.
    if (Get_TrqMapFromValue(&m->Mot, inf, (K + "Mot.").c_str(), M, 0, 0) < 0 ||
        Get_TrqMapFromValue(&m->Gen, inf, (K + "Gen.").c_str(), M, 0, 1) < 0)
        return fail();
    // Hands on the constants behind the d/q equations, once they have passed the check above. R is
    // not among them.
    cfg->PMSM.L_d = m->L_d;
    cfg->PMSM.L_q = m->L_q;
    cfg->PMSM.nPolePairs = m->nPolePairs;
    cfg->PMSM.Psi_PM = m->Psi_PM;
    UpdateMotorTrqMapCfgIF(cfg, 1, m->Mot.TrqMap, m->Mot.rotv_max, m->Gen.TrqMap, m->Gen.rotv_max, m->A.Ratio);
    if (std::strcmp(name, "ISG") != 0 &&
        PowerTrain_GetMassParam(inf, (K + "Bdy").c_str(), &cfg->Bdy, cfg->Ori, 0) < 0)
        return fail();
    return m;
}

// Integrates the d/q currents over dt with an explicit Euler step, then derives power, torque and
// phase currents from the new currents. The motor and generator limits play no part.
int pmsmCalc(void *h, tPTMotorIF *f, double dt)
{
    auto &m = *static_cast<tMotorPMSM *>(h);
    m.A.rotv = f->rotv * m.A.Ratio;
    m.rotv_el = m.A.rotv * m.nPolePairs;
    m.rot_el = m.A.Ratio * m.nPolePairs * f->rot;
    const double ud = m.Voltage_d = f->Voltage_d, uq = m.Voltage_q = f->Voltage_q;
    const double w = m.rotv_el;
    // Resistance drop and the coupling with the other axis come from the stored currents of the
    // last step, while the sum starts from the current in the interface.
    const double id = f->Current_d + dt * (ud - m.R * m.Current_d + w * m.L_q * m.Current_q) / m.L_d;
    // The last term is the voltage the turning magnet induces; it grows with speed and lowers iq
    // at a given voltage.
    const double iq =
        f->Current_q + dt * (uq - m.R * m.Current_q - w * m.L_d * m.Current_d - w * m.Psi_PM) / m.L_q;
    // Stored after both sums, since the q equation still needs the old d current.
    m.Current_d = id;
    m.Current_q = iq;
    // The factor 1.5 belongs to d/q values scaled to the amplitude of the phase values, the
    // scaling the phase currents below use too.
    f->PwrElec = 1.5 * (ud * id + uq * iq);
    // Reluctance torque plus magnet torque. With L_d = L_q the first part vanishes: 4 pole pairs,
    // Psi_PM 0.1 and iq 10 give 1.5 * 4 * 1 = 6 Nm.
    const double T = 1.5 * m.nPolePairs * ((m.L_d - m.L_q) * id * iq + m.Psi_PM * iq);
    m.A.Trq = T;
    f->Trq = T;
    m.PwrMech = m.A.rotv * T;
    // Written back because the next step starts its integration from these interface values.
    f->Current_d = id;
    f->Current_q = iq;
    const double th = m.rot_el;
    // Inverse Park transformation with the electrical angle. At angle 0 with id = 10 and iq = 0 it
    // gives 10, -5 and -5 A; the three phases add up to 0.
    f->Current_u = id * std::cos(th) - iq * std::sin(th);
    f->Current_v = id * std::cos(th - TwoPi3) - iq * std::sin(th - TwoPi3);
    f->Current_w = id * std::cos(th + TwoPi3) - iq * std::sin(th + TwoPi3);
    f->Inert = m.Inert;
    return 0;
}

void pmsmDeclQuants(void *h)
{
    // Without a motor there are no members to point the entries at.
    if (h == nullptr) return;
    auto *m = static_cast<tMotorPMSM *>(h);
    pmsmDeclare(m->Name, &m->rotv_el, &m->PwrMech);
}

// Writes the kind alone, so it needs no handle.
int pmsmModelCheck(void *, tInfo *)
{
    FILE *f = pt_DesignFile();
    if (f == nullptr) return 0;
    fprintf(f, "### Motor.Kind = %s\n\n", "PMSM");
    return 0;
}

} // namespace

// Clears the pointers after freeing, so a second call on the same limit does not free the maps
// again. The numbers in L stay as they were.
void TrqLimit_Delete(tPTMotTrqLimit *L)
{
    LMDelete(L->TrqMap);
    LMDelete(L->TrqMapFric);
    L->TrqMap = L->TrqMapFric = nullptr;
}

// Builds a direction's curve from power, torque and speed limits: flat at Trq_max up to the corner
// speed, then along constant power to rotv_max, then the tail. L is overwritten first, so it must
// not own maps on entry.
int Get_TrqMapFromValue(tPTMotTrqLimit *L, tInfo *inf, const char *Kc, const char *M, double F, int gen)
{
    const std::string K = Kc;
    *L = tPTMotTrqLimit{};
    L->Pwr_max = pt_GetAbs(inf, (K + "Pwr_max").c_str(), 50) * 1000;
    L->Trq_max = pt_GetAbs(inf, (K + "Trq_max").c_str(), 200);
    if (L->Trq_max == 0) {
        nonZero(inf, K + "Trq_max");
        return -1;
    }
    // With the defaults 50000 W / 200 Nm = 250 rad/s, about 2387 rpm.
    L->rotv_corner = L->Pwr_max / L->Trq_max;
    L->rotv_max = pt_GetAbs(inf, (K + "rotv_max").c_str(), 7000) * PT_Rpm2Rad;
    double s1 = 0.5 * L->rotv_corner;
    if (gen) {
        // A generator gives nothing at standstill: its torque rises in a line from 0 to Trq_max at
        // this speed. The default of 200 rpm is 20.94 rad/s, so at 10.47 rad/s the limit is 100 of
        // 200 Nm.
        s1 = pt_GetAbs(inf, (K + "rotv_Trq_max").c_str(), 200) * PT_Rpm2Rad;
        // The next point lies at the corner speed, so a larger value here would make the speeds
        // run backwards.
        if (s1 > L->rotv_corner) {
            iValueError(inf, (K + "rotv_Trq_max").c_str(),
                        "%s: generator speed for maximum torque=%g rpm must be smaller than the "
                        "reference speed=%g rpm",
                        M, s1 * PT_Rad2Rpm, L->rotv_corner * PT_Rad2Rpm);
            return -1;
        }
    }
    float x[nPts], y[nPts];
    x[0] = 0;
    y[0] = gen ? 0.0f : static_cast<float>(L->Trq_max);
    x[1] = static_cast<float>(s1);
    y[1] = static_cast<float>(L->Trq_max);
    for (int k = 2; k < nPts - 2; k++) {
        const double w = L->rotv_corner + (k - 2) * (L->rotv_max - L->rotv_corner) / 95;
        x[k] = static_cast<float>(w);
        y[k] = static_cast<float>(L->Pwr_max / w);
    }
    tail(x, y, nPts - 2, L->rotv_max);
    // The empty key sends a failure to the log, since no single key can be blamed for a curve made
    // of several values.
    return buildMaps(L, x, y, nPts, F, gen, "%s: can't initialize torque map%s",
                     "%s: can't initialize torque map with friction%s", M, inf, "");
}

// Builds a direction's curve from a table with speeds in rpm in the first column and torques in
// the second. The table lies column after column: speeds in t[0] to t[n - 1], torques from t[n]
// on. The limits are derived from the table instead of being read.
int Get_TrqMap(tPTMotTrqLimit *L, tInfo *inf, const char *Kc, const char *M, double F, int gen)
{
    const std::string K = Kc;
    *L = tPTMotTrqLimit{};
    const double a = iGetDblOpt(inf, (K + "TrqMap.Amplify").c_str(), 1);
    const std::string key = K + "TrqMap";
    int n = 0;
    float *t = iGetTableFltOpt2(inf, key.c_str(), nullptr, 2, &n);
    if (t == nullptr || n < 1) {
        std::free(t);
        iFileError(inf, "%s: can't initialize map '%s'", M, key.c_str());
        return -1;
    }
    // The curve has to cover standstill, because the look-ups start at speed 0.
    if (t[0] != 0) {
        iFileError(inf, "%s: first rotation value in map '%s' must be zero", M, key.c_str());
        std::free(t);
        return -1;
    }
    // Starts at the second row, so a generator curve may begin with torque 0 at standstill. The
    // raw values are tested, before Amplify is applied.
    for (int i = 1; i < n; i++)
        if (!(t[n + i] > 0)) {
            iValueError(inf, key.c_str(), "%s: motor/generator torque must be positive and non zero", M);
            std::free(t);
            return -1;
        }
    // Two more than the table has rows, for the points tail adds.
    float *x = static_cast<float *>(std::malloc((n + 2) * sizeof(float)));
    float *y = static_cast<float *>(std::malloc((n + 2) * sizeof(float)));
    if (x == nullptr || y == nullptr) {
        std::free(t);
        std::free(x);
        std::free(y);
        LogErrF(EC_Init, "%s: can't initialize map '%s'", M, key.c_str());
        return -1;
    }
    for (int i = 0; i < n; i++) {
        x[i] = static_cast<float>(t[i] * PT_Rpm2Rad);
        y[i] = static_cast<float>(t[n + i] * a);
        // The peak after amplification, which also norms the torque axis of an efficiency map.
        L->Trq_max = std::max(L->Trq_max, static_cast<double>(y[i]));
    }
    std::free(t);
    L->rotv_max = x[n - 1];
    // Peak torque times top speed, even if the two don't occur together: 200 Nm and 700 rad/s give
    // 140 kW, though the curve may have dropped well below 200 Nm there.
    L->Pwr_max = L->Trq_max * L->rotv_max;
    tail(x, y, n, L->rotv_max);
    const int rc = buildMaps(L, x, y, n + 2, F, gen, "%s: can't initialize map '%s'",
                             "%s: can't initialize map with friction '%s'", M, inf, key.c_str());
    std::free(x);
    std::free(y);
    return rc;
}

int Motor_Register_Starter(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(starterNew);
    d.Calc = Model_Op(starterCalc);
    d.Delete = Model_Op(starterDelete);
    d.ModelCheck = Model_Op(starterModelCheck);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTMotor, "Starter", &d);
}

int Motor_Register_Mapping(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(mappingNew);
    d.Calc = Model_Op(mappingCalc);
    d.Delete = Model_Op(mappingDelete);
    d.ModelCheck = Model_Op(mappingModelCheck);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTMotor, "Mapping", &d);
}

// Unlike the other two kinds it sets DeclQuants, as it has dictionary quantities of its own, and
// leaves ParamsChanged unset.
int Motor_Register_PMSM(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(pmsmNew);
    d.Calc = Model_Op(pmsmCalc);
    d.Delete = Model_Op(pmsmDelete);
    d.DeclQuants = pmsmDeclQuants;
    d.ModelCheck = Model_Op(pmsmModelCheck);
    return pt_RegisterQOR(ModelClass_PTMotor, "PMSM", &d);
}
