// Engine kinds of class 3: "Mapping" (torque map over speed and load, fuel consumption, turbo
// build-up, intake-manifold pressure, ambient power correction), "Linear" (torque proportional
// to the load with simple speed limits), "DVA" and "Sherpa" (torque written from outside) and
// "Dummy" (a template that produces nothing). Main thread at creation; Calc every sub-step
// without allocation.
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/num/MData.h"
#include "core/num/MathUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <tuple>
#include <vector>

namespace {

// ---- common steps ----

// The torque turned with the speed's sign, faded to 0 within 2 rpm of standstill.
double fade(double rotv, double T)
{
    constexpr double vFade = 0.20943951; // 2 rpm [rad/s]
    const double sign = rotv < 0 ? -1.0 : 1.0;
    // A running engine is beyond the fade: its factor is 1 (sign * 1 is sign exactly).
    if (std::fabs(rotv) >= vFade) return sign * T;
    // At rest the factor is 0 (half of one less the cosine of 0): an engine standing with the
    // ignition off asks for it every sub-step, so the cosine is left out there.
    const double fac = rotv == 0 ? 0.0 : Fac4VelZero(rotv, vFade);
    return sign * fac * T;
}

// The inertia of key, or of the plain engine's key where the kind's own one is not given.
double readInertia(tInfo *inf, const std::string &pre, bool plainFirst)
{
    const char *plain = "PowerTrain.Engine.I";
    const double def = plainFirst ? iGetDblOpt(inf, plain, 0.1) : 0.1;
    const std::string own = pre + "I";
    double I = iGetDblOpt(inf, own.c_str(), def);
    if (I <= 0) {
        const bool ownGiven = !plainFirst || iEntryHasValue(inf, own.c_str()) == 1;
        iValueError(inf, ownGiven ? own.c_str() : plain, "%s isn't allowed to be zero or negative",
                    "Engine inertia");
        I = 0.1;
    }
    return I;
}

double readKl15Off(tInfo *inf, const std::string &pre, const char *fmt, const char *msgpre)
{
    const std::string key = pre + "TrqKl15Off";
    double T = iGetDblOpt(inf, key.c_str(), -80);
    if (T >= 0) {
        iFileError(inf, fmt, msgpre, key.c_str());
        T = -80;
    }
    return T;
}

// Crankshaft axis from "Crankshaft.Orientation" (mandatory) and the engine body (mandatory);
// -1 when either cannot be read.
int readCrankAndBody(tInfo *inf, const std::string &pre, tPTEngineCfgIF *cfg, const char *msgpre)
{
    const std::string key = pre + "Crankshaft.Orientation";
    const char *o = iGetStr(inf, key.c_str());
    if (o == nullptr) return -1;
    const double rx = cfg->Ori[0], ry = cfg->Ori[1], rz = cfg->Ori[2];
    const double sx = std::sin(rx), cx = std::cos(rx), sy = std::sin(ry), cy = std::cos(ry);
    const double sz = std::sin(rz), cz = std::cos(rz);
    if (std::strcmp(o, "x-axis") == 0) {
        const double a[3] = {cy * cz, cy * sz, -sy};
        std::memcpy(cfg->CrankAxis, a, sizeof a);
    } else if (std::strcmp(o, "y-axis") == 0) {
        const double a[3] = {sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy};
        std::memcpy(cfg->CrankAxis, a, sizeof a);
    } else if (std::strcmp(o, "z-axis") == 0) {
        const double a[3] = {cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy};
        std::memcpy(cfg->CrankAxis, a, sizeof a);
    } else {
        iValueError(inf, key.c_str(), "%s: %s is not a valid crankshaft orientation", msgpre, o);
    }
    return PowerTrain_GetMassParam(inf, (pre + "Bdy").c_str(), &cfg->Bdy, cfg->Ori, 0);
}

// An idle speed rotv ("<pre>nIdle") above the engine's highest speed hi [rad/s] (what names
// it): the engine would be held at an idle it never reaches, and the car wait for its start
// state until the start's time-out. The map's speeds are rounded to floats: an idle at the top
// speed itself passes. 0, or -1 refused (counted).
int idleWithin(tInfo *inf, const std::string &pre, double rotv, double hi, const char *what)
{
    if (!(rotv > hi * (1 + 1e-6))) return 0;
    const std::string key = pre + "nIdle";
    return iValueError(inf, key.c_str(), "Value '%g' is above %g rpm, %s", rotv * PT_Rad2Rpm,
                       hi * PT_Rad2Rpm, what);
}

void writeModelCheck(const char *kind, double I)
{
    if (FILE *f = pt_DesignFile()) {
        fprintf(f, "### Engine.Kind = %s\n", kind);
        fprintf(f, "Engine.I =                %10.7f\n", I);
        fprintf(f, "\n");
    }
}

// ---- Dummy ----

struct {
    double rotv_idle, rotv_off;
} MyEngineDummy;

void *dummyNew(tInfo *inf, tPTEngineCfgIF *cfg, const char *, const char *)
{
    MyEngineDummy.rotv_idle = cfg->rotv_idle = iGetDblOpt(inf, "PowerTrain.Engine.nIdle", 800) * PT_Rpm2Rad;
    MyEngineDummy.rotv_off = cfg->rotv_off = iGetDblOpt(inf, "PowerTrain.Engine.rotvOff", 500) * PT_Rpm2Rad;
    return &MyEngineDummy;
}
int dummyCalc(void *, tPTEngineIF *, double)
{
    return 0;
}

// ---- Linear ----

struct tEngineLinear {
    double PowerRatio, TrqKl15Off, n_min, n_max, rotv_idle, rotv_off, I;
} MyEngineLinear;

void *linearNew(tInfo *inf, tPTEngineCfgIF *cfg, const char *, const char *suffix)
{
    const int err0 = pt_ErrCount();
    const std::string pre = std::string("PowerTrain.Engine") + suffix + ".";
    const char *msgpre = "PowerTrain.Engine Linear";
    tEngineLinear &e = MyEngineLinear;
    e = tEngineLinear{};
    e.I = readInertia(inf, pre, true);
    e.PowerRatio = iGetDbl(inf, (pre + "PowerRatio").c_str());
    double range[2] = {500, 7000};
    int rows = 0;
    iGetTableOpt(inf, (pre + "SpeedRange").c_str(), range, 2, 1, &rows);
    if (range[0] < 0 || range[0] >= range[1])
        iValueError(inf, (pre + "SpeedRange").c_str(),
                    "Wrong SpeedRange boundary (rotv_Min=%5.1frpm, rotv_Max=%5.1frpm)", range[0], range[1]);
    e.n_min = range[0] * PT_Rpm2Rad;
    e.n_max = range[1] * PT_Rpm2Rad;
    e.rotv_idle = iGetDblOpt(inf, (pre + "nIdle").c_str(), 800) * PT_Rpm2Rad;
    idleWithin(inf, pre, e.rotv_idle, range[1] * PT_Rpm2Rad,
               "the upper end of the engine's SpeedRange");
    const double off = iGetDblOpt(inf, (pre + "rotvOff").c_str(), range[0]);
    if (off <= 0) {
        iValueError(inf, (pre + "rotvOff").c_str(), "No positive engine stalling velocity (%8.3frpm)", off);
        e.rotv_off = 500 * PT_Rpm2Rad;
    } else {
        e.rotv_off = off * PT_Rpm2Rad;
    }
    e.TrqKl15Off =
        readKl15Off(inf, pre, "%sEngine torque for Kl15 off has to be negative ('%s')", "");
    cfg->rotv_off = e.rotv_off;
    cfg->rotv_max = e.n_max;
    cfg->rotv_idle = e.rotv_idle;
    readCrankAndBody(inf, pre, cfg, msgpre);
    return pt_ErrCount() == err0 ? &e : nullptr;
}

int linearCalc(void *h, tPTEngineIF *f, double)
{
    const auto &e = *static_cast<tEngineLinear *>(h);
    const double n = f->rotv;
    double T;
    if (!f->Ignition) {
        T = e.TrqKl15Off;
    } else if (f->FuelLevel <= 0 || f->Load == 0) {
        T = n < e.n_min ? 10 - 100 * (e.n_min - n) / e.n_min
                        : 10 - 100 * (n - e.n_min) / (e.n_max - e.n_min);
    } else {
        T = f->Load * e.PowerRatio;
        if (n < e.n_min) T += (90 + T) / e.n_min * (n - e.n_min);
        if (n > e.n_max) T -= T / 10.4719755 * (n - e.n_max);
    }
    f->Trq = fade(n, T);
    f->Inert = e.I;
    return 0;
}

int linearModelCheck(void *h, tInfo *)
{
    writeModelCheck("Linear", static_cast<tEngineLinear *>(h)->I);
    return 0;
}

// ---- Mapping ----

struct tEngineMapping {
    int MapKind; // 1 with a valid torque map
    double TrqKl15Off;
    tLinMap2D *TrqMap;  // over speed [rad/s] and load 0..1
    tLinMap2D *FuelMap; // over speed and torque; NULL without fuel consumption
    int FuelAbsolute;   // the fuel map gives the flow itself
    tLinMap *FullLoad, *Drag, *Opt;
    struct {
        int Active, Phase;
        double Pedal_slope4TI, Load_slope, LoadLast, TimeLast, T0, tPhase, Rotv_tol_fac;
        uint64_t Cycle0;
        int Cycle0Set;
        tLinMap *tPhase_0, *tPhase_1, *TrqGrad_1, *TrqGrad_2, *Curvature_2;
        int TrqReqLast;
        double TrqReqStart, Time_lim;
    } Turbo;
    struct {
        int Active, Dynamic;
        double Vol_im, Vol_eng, Temp_off, Area_thr;
        double pres_im, dpres_im, psi, alpha, dm_thr, dm_cyl, lambda, relrho_im;
        tLinMap *Alpha;
        tLinMap2D *Lambda, *RelRho;
    } IMP;
    struct {
        int Active;
        double Pres_ref, Temp_ref, cPres, cTemp, Fac;
    } PwrCorr;
    double I, tBuildUp, LoadFilt, rotv_idle, rotv_off, rotv_low, rotv_high, be, FuelDensity;
    int Declared;
};

tEngineMapping MappingPlaceholder;

std::string MsgPre = "PowerTrain.Engine Mapping: ";

void mappingDeclQuants(void *h);

void mappingDelete(void *h)
{
    auto *m = static_cast<tEngineMapping *>(h);
    if (m == nullptr) return;
    if (m->Declared) {
        MappingPlaceholder = tEngineMapping{};
        MappingPlaceholder.Turbo.Active = m->Turbo.Active;
        MappingPlaceholder.IMP.Active = m->IMP.Active;
        MappingPlaceholder.IMP.Dynamic = m->IMP.Dynamic;
        MappingPlaceholder.PwrCorr.Active = m->PwrCorr.Active;
        mappingDeclQuants(&MappingPlaceholder);
    }
    LM2DDelete(m->TrqMap);
    LM2DDelete(m->FuelMap);
    for (tLinMap *l : {m->FullLoad, m->Drag, m->Opt, m->Turbo.tPhase_0, m->Turbo.tPhase_1,
                       m->Turbo.TrqGrad_1, m->Turbo.TrqGrad_2, m->Turbo.Curvature_2, m->IMP.Alpha})
        LMDelete(l);
    LM2DDelete(m->IMP.Lambda);
    LM2DDelete(m->IMP.RelRho);
    delete m;
}

// The checks of a torque table (nS speeds x nW loads, speed-major: z[i + nS * j]) made of the
// table of key, the one that gives its torque without gas.
int etCheck(tInfo *inf, const std::string &key, const std::vector<float> &s, int nW, const std::vector<float> &z)
{
    const int nS = static_cast<int>(s.size());
    (void)nW;
    if (nS > 200) {
        iValueError(inf, key.c_str(), "%sToo many different rot. speeds in engine mapping (%d > %d)",
                    MsgPre.c_str(), nS, 200);
        return -1;
    }
    if (!(z[0] < 0)) {
        iValueError(inf, key.c_str(),
                    "%sEngine torque must be negative for low rot. speeds (%8.2frpm, gas=0: T=%6.2f)",
                    MsgPre.c_str(), s[0] * PT_Rad2Rpm, z[0]);
        return -1;
    }
    if (!(z[nS - 1] < 0)) {
        iValueError(inf, key.c_str(),
                    "%sEngine torque must be negative for high rot. speeds (%8.2frpm gas=0: T=%6.2f)",
                    MsgPre.c_str(), s[nS - 1] * PT_Rad2Rpm, z[nS - 1]);
        return -1;
    }
    return 0;
}

// Linear interpolation in (x, y) at v, held outside.
double interp(const std::vector<double> &x, const std::vector<double> &y, double v)
{
    if (v <= x.front()) return y.front();
    if (v >= x.back()) return y.back();
    size_t k = 1;
    while (x[k] < v) k++;
    const double t = (v - x[k - 1]) / (x[k] - x[k - 1]);
    return y[k - 1] + t * (y[k] - y[k - 1]);
}

// Torque map from "Mapping.Data" (lines: rpm, gas, torque); NULL (logged) on failure.
tLinMap2D *readLinear2D(tInfo *inf, const std::string &pre)
{
    const std::string key = pre + "Mapping.Data";
    const char **txt = iGetTxtOpt(inf, key.c_str());
    const tPTText ownTxt(txt);
    if (txt == nullptr || txt[0] == nullptr) {
        iFileError(inf, "%sNo entry for key '%s'", MsgPre.c_str(), key.c_str());
        return nullptr;
    }
    const double amp = iGetDblOpt(inf, (pre + "Mapping.Amplify").c_str(), 1);
    struct Pt {
        float rotv, gas, trq;
    };
    std::vector<std::vector<Pt>> groups;
    float gmin = 1e30f, gmax = -1e30f, last = -1e30f;
    for (int ln = 0; txt[ln] != nullptr; ln++) {
        // A row of three numbers as the table reader takes them; an empty or comment line is none.
        double row[3];
        const int nRow = iTextNumbers(txt[ln], row, 3);
        if (nRow == 0) continue;
        if (nRow != 3) {
            iValueError(inf, key.c_str(), "%sProblem in engine torque mapping (line %d)", MsgPre.c_str(), ln + 1);
            return nullptr;
        }
        const double r = row[0], g = row[1], t = row[2];
        for (int c = 0; c < 3; c++)
            if (!std::isfinite(row[c])) {
                pt_TableEntryError(inf, key.c_str(), row[c], ln + 1, c + 1);
                return nullptr;
            }
        Pt q{static_cast<float>(r * PT_Rpm2Rad), static_cast<float>(g), static_cast<float>(t)};
        if (q.rotv < last - 0.01) {
            iValueError(inf, key.c_str(),
                        "%sEngine rotation speed don't increase (%grmp < %grpm, trq mapping line %d)",
                        MsgPre.c_str(), q.rotv * PT_Rad2Rpm, last * PT_Rad2Rpm, ln + 1);
            return nullptr;
        }
        last = q.rotv;
        if (groups.empty() || std::fabs(q.rotv - groups.back().front().rotv) > 0.01) {
            if (groups.size() >= 100) {
                iValueError(inf, key.c_str(), "%sEngine torque mapping with too many speeds (line %d)",
                            MsgPre.c_str(), ln + 1);
                return nullptr;
            }
            groups.emplace_back();
        }
        if (groups.back().size() >= 100) {
            iValueError(inf, key.c_str(), "%sEngine Torque mapping with too many gas points (%d, line %d)",
                        MsgPre.c_str(), static_cast<int>(groups.back().size()) + 1, ln + 1);
            return nullptr;
        }
        groups.back().push_back(q);
        gmin = std::min(gmin, q.gas);
        gmax = std::max(gmax, q.gas);
    }
    size_t W = 0;
    for (const auto &g : groups) W = std::max(W, g.size());
    if (groups.size() < 2 || W < 2 || !(gmax > gmin)) {
        iFileError(inf,
                   "%sProblem in engine torque mapping: at least two speeds with two gas "
                   "points each are needed ('%s')",
                   MsgPre.c_str(), key.c_str());
        return nullptr;
    }
    // Each speed group as a curve over the load, sampled at W loads.
    const size_t nG = groups.size();
    std::vector<double> gs(nG);
    std::vector<std::vector<double>> byLoad(W, std::vector<double>(nG));
    for (size_t k = 0; k < nG; k++) {
        const auto &g = groups[k];
        gs[k] = g.front().rotv;
        std::vector<double> x, y;
        for (const Pt &q : g) {
            const double load = (q.gas - gmin) / (gmax - gmin);
            if (!x.empty() && load < x.back()) {
                iValueError(inf, key.c_str(), "%sProblem in engine torque mapping (%grpm)", MsgPre.c_str(),
                            g.front().rotv * PT_Rad2Rpm);
                return nullptr;
            }
            x.push_back(load);
            y.push_back(q.trq);
        }
        for (size_t m = 0; m < W; m++) byLoad[m][k] = interp(x, y, static_cast<double>(m) / (W - 1));
    }
    const int nS = std::min(3 * static_cast<int>(nG), 100);
    std::vector<float> sp(nS), z(static_cast<size_t>(nS) * W);
    for (int i = 0; i < nS; i++) {
        const double s = gs.front() + (gs.back() - gs.front()) * i / (nS - 1);
        sp[i] = static_cast<float>(s);
        for (size_t m = 0; m < W; m++) z[i + nS * m] = static_cast<float>(interp(gs, byLoad[m], s));
    }
    if (etCheck(inf, key, sp, static_cast<int>(W), z) < 0) return nullptr;
    for (float &v : z) v = static_cast<float>(v * amp);
    std::vector<float> loads(W);
    for (size_t m = 0; m < W; m++) loads[m] = static_cast<float>(static_cast<double>(m) / (W - 1));
    tLinMap2D *map = LM2DInit(sp.data(), nS, loads.data(), static_cast<int>(W), z.data(),
                              LM_FORM_AEQUI, LM_FORM_AEQUI);
    if (map == nullptr) iFileError(inf, "%sCan't generate %s", MsgPre.c_str(), key.c_str());
    return map;
}

// Torque map blended from the drag and full-load curves.
tLinMap2D *readDragFullLoad(tInfo *inf, const std::string &pre)
{
    const int err0 = pt_ErrCount();
    const double ex = iGetDbl(inf, (pre + "Exponent").c_str());
    const double ampD = iGetDblOpt(inf, (pre + "DragPower.Amplify").c_str(), 1);
    const double ampF = iGetDblOpt(inf, (pre + "FullLoadPower.Amplify").c_str(), 1);
    double d[200], f[200];
    int nd = 0, nf = 0;
    const int rd = iGetTableOpt(inf, (pre + "DragPower").c_str(), d, 200, 2, &nd);
    const int rf = iGetTable(inf, (pre + "FullLoadPower").c_str(), f, 200, 2, &nf);
    if (rd != 0 || nd == 0)
        iFileError(inf, "%sNo DragPower characteristic %s", MsgPre.c_str(),
                   (pre + "DragPower").c_str());
    if (rd != 0 || nd < 1 || rf != 0 || nf < 1 || pt_ErrCount() != err0) return nullptr;
    if (!pt_TableFinite(inf, (pre + "DragPower").c_str(), d, nd, 2) ||
        !pt_TableFinite(inf, (pre + "FullLoadPower").c_str(), f, nf, 2))
        return nullptr;
    // The curves are looked up by speed: a speed below the one before it leaves the torque
    // between them undefined (and the map built over the wrong range).
    for (const auto &[t, n, name] :
         {std::tuple{d, nd, "DragPower"}, std::tuple{f, nf, "FullLoadPower"}})
        for (int i = 1; i < n; i++)
            if (t[i] < t[i - 1]) {
                iValueError(inf, (pre + name).c_str(),
                            "%sThe engine speeds of %s must rise (%g rpm after %g rpm, row %d)",
                            MsgPre.c_str(), name, t[i], t[i - 1], i + 1);
                return nullptr;
            }
    std::vector<double> dx(nd), dy(nd), fx(nf), fy(nf);
    for (int i = 0; i < nd; i++) {
        dx[i] = d[i] * PT_Rpm2Rad;
        dy[i] = d[nd + i] * ampD;
    }
    for (int i = 0; i < nf; i++) {
        fx[i] = f[i] * PT_Rpm2Rad;
        fy[i] = f[nf + i] * ampF;
    }
    const double L = std::max(0.0, std::min(dx.front(), fx.front()));
    const double H = std::max(dx.back(), fx.back());
    if (!(H > L)) {
        iValueError(inf, (pre + "FullLoadPower").c_str(), "%sCan't generate FullLoadPower characteristic",
                    MsgPre.c_str());
        return nullptr;
    }
    const int nS = 60, nW = 30;
    std::vector<float> sp(nS), loads(nW), z(nS * nW);
    for (int i = 0; i < nS; i++) sp[i] = static_cast<float>(L + (H - L) * i / (nS - 1));
    for (int m = 0; m < nW; m++) {
        const double x = static_cast<double>(m) / (nW - 1);
        loads[m] = static_cast<float>(x);
        const double w = std::pow(x, ex);
        for (int i = 0; i < nS; i++)
            z[i + nS * m] = static_cast<float>((1 - w) * interp(dx, dy, sp[i]) + w * interp(fx, fy, sp[i]));
    }
    if (etCheck(inf, pre + "DragPower", sp, nW, z) < 0) return nullptr;
    tLinMap2D *map = LM2DInit(sp.data(), nS, loads.data(), nW, z.data(), LM_FORM_AEQUI, LM_FORM_AEQUI);
    if (map == nullptr)
        iValueError(inf, (pre + "FullLoadPower").c_str(), "%sCan't generate %s", MsgPre.c_str(), "DragFullLoad");
    return map;
}

tLinMap *curve(tInfo *inf, const std::string &key, const char *fmt, const std::string &name)
{
    int rows = 0;
    float *t = iGetTableFlt2(inf, key.c_str(), 2, &rows);
    tLinMap *m = nullptr;
    if (t != nullptr && !pt_TableFinite(inf, key.c_str(), t, rows, 2)) {
        free(t);
        return nullptr;
    }
    if (t != nullptr) {
        for (int i = 0; i < rows; i++) t[i] = static_cast<float>(t[i] * PT_Rpm2Rad);
        m = LMInit(t, t + rows, rows, LM_FORM_BREAKPOINTS);
        free(t);
    }
    if (m == nullptr) iFileError(inf, fmt, name.c_str(), key.c_str());
    return m;
}

// Specific consumption [g/kWh] at speed n and torque T.
double specific(const tEngineMapping *m, double n, double T)
{
    if (!m->FuelAbsolute) return LM2DEval(m->FuelMap, n, T);
    if (T == 0 || n == 0) return 1e99;
    return LM2DEval(m->FuelMap, n, T) * 3600 / (n * T * 0.001);
}

void *mappingNew(tInfo *inf, tPTEngineCfgIF *cfg, const char *, const char *suffix)
{
    const int err0 = pt_ErrCount();
    const std::string pre = std::string("PowerTrain.Engine") + suffix + ".";
    auto *m = new (std::nothrow) tEngineMapping{};
    if (m == nullptr) {
        LogErrF(EC_Init, "%sOut of memory.", MsgPre.c_str());
        return nullptr;
    }
    auto fail = [m]() -> void * {
        mappingDelete(m);
        return nullptr;
    };
    auto dbl = [&](const std::string &k, double def) { return iGetDblOpt(inf, (pre + k).c_str(), def); };
    m->I = readInertia(inf, pre, true);
    m->tBuildUp = dbl("tBuildUp", 0);
    m->rotv_idle = dbl("nIdle", 800) * PT_Rpm2Rad;
    m->TrqKl15Off = readKl15Off(inf, pre, "%sEngine torque for Kl15 off must be negative ('%s')",
                                MsgPre.c_str());
    m->Turbo.Phase = 3;

    const std::string kindKey = pre + "Mapping.Kind";
    const char *kind = iGetStrOpt(inf, kindKey.c_str(), "");
    if (*kind == '\0') {
        iFileError(inf, "%sMissing engine torque mapping kind (key '%s')", MsgPre.c_str(),
                   kindKey.c_str());
        return fail();
    }
    if (std::strcmp(kind, "Linear2D") == 0 || std::strcmp(kind, "linear2D") == 0) {
        m->TrqMap = readLinear2D(inf, pre);
    } else if (std::strcmp(kind, "DragFullLoad") == 0) {
        m->MapKind = 2;
        m->TrqMap = readDragFullLoad(inf, pre);
    } else {
        iFileError(inf, "%sUnknown value '%s' for '%s'", MsgPre.c_str(), kind, kindKey.c_str());
        return fail();
    }
    if (m->TrqMap == nullptr) return fail();
    m->MapKind = 1;
    const tLinMap2D *tm = m->TrqMap;
    const int nS = tm->nx1;
    m->rotv_low = LM2DX1GetVal(tm, 0);
    m->rotv_high = LM2DX1GetVal(tm, nS - 2);
    if (idleWithin(inf, pre, m->rotv_idle, m->rotv_high,
                   "the highest speed of the engine's torque map") < 0)
        return fail();
    if (LM2DEval(tm, LM2DX1GetVal(tm, nS - 1), 1) > 0.01)
        iValueWarn(inf, (pre + (std::strcmp(kind, "DragFullLoad") == 0 ? "FullLoadPower" : "Mapping.Data")).c_str(),
                   "%sEngine FullLoad torque at maximum engine speed should be zero", MsgPre.c_str());
    const double off = dbl("rotvOff", m->rotv_low * PT_Rad2Rpm);
    if (off <= 0) {
        iValueError(inf, (pre + "rotvOff").c_str(), "No positive engine stalling velocity (%8.3frpm)", off);
        return fail();
    }
    m->rotv_off = off * PT_Rpm2Rad;
    if (m->rotv_off >= m->rotv_idle) {
        iValueError(inf, (pre + "rotvOff").c_str(), "Engine stalling velocity must be smaller than the idle velocity");
        return fail();
    }

    if (iGetIntOpt(inf, (pre + "FuelConsume").c_str(), 0) != 0) {
        m->FuelDensity = cfg->FuelDensity;
        const std::string key = pre + "FuelMap.Data";
        const char **txt = iGetTxtOpt(inf, key.c_str());
        const tPTText ownTxt(txt);
        if (txt != nullptr && txt[0] != nullptr) {
            tMData *t = GetAquiMap2D_f(txt, "Fuel consumption mapping", "engine rotation",
                                       "engine torque", nullptr, PT_Rpm2Rad, 1.0,
                                       dbl("FuelMap.Amplify", 1), 0.01);
            if (t != nullptr) {
                m->FuelMap = LM2DInitMD(t, 1, 1);
                MDataDelete_f(t);
            }
            if (m->FuelMap == nullptr) {
                iFileError(inf, "%sCan't generate %s", MsgPre.c_str(), key.c_str());
                return fail();
            }
        }
        m->FuelAbsolute =
            std::strcmp(iGetStrOpt(inf, (pre + "FuelMap.Kind").c_str(), "Specific"), "Absolute") == 0;
    }

    // Full-load and drag curves at the map's speeds.
    std::vector<float> sp(nS), full(nS), drag(nS);
    for (int i = 0; i < nS; i++) {
        sp[i] = static_cast<float>(LM2DX1GetVal(tm, i));
        full[i] = static_cast<float>(LM2DEval(tm, sp[i], 1));
        drag[i] = static_cast<float>(LM2DEval(tm, sp[i], 0));
    }
    m->FullLoad = LMInit(sp.data(), full.data(), nS, LM_FORM_AEQUI);
    m->Drag = LMInit(sp.data(), drag.data(), nS, LM_FORM_AEQUI);
    if (m->FullLoad == nullptr || m->Drag == nullptr) {
        LogErrF(EC_Init, "%s: Can't initialize full load look-up table", MsgPre.c_str());
        return fail();
    }
    if (m->FuelMap != nullptr) {
        std::vector<float> opt(nS);
        for (int i = 0; i < nS; i++) {
            double best = 1e99, Tbest = 0;
            for (int j = 0; j < 50; j++) {
                const double T = j * full[i] / 49.0;
                const double b = specific(m, sp[i], T);
                if (b < best) {
                    best = b;
                    Tbest = T;
                }
            }
            opt[i] = static_cast<float>(Tbest);
        }
        m->Opt = LMInit(sp.data(), opt.data(), nS, LM_FORM_AEQUI);
        if (m->Opt == nullptr) {
            LogErrF(EC_Init, "%s: Can't initialize optimal torque look-up table", MsgPre.c_str());
            return fail();
        }
        double best = 1e99, sum = 0;
        int count = 0;
        for (int i = 0; i < 1000; i++) {
            const double n = m->rotv_idle + i * (m->rotv_high - m->rotv_idle) / 999;
            const double Tf = LMEval(m->FullLoad, n);
            for (int j = 0; j < 100; j++) {
                const double b = specific(m, n, j * Tf / 99);
                if (b < best) {
                    best = b;
                    sum = n;
                    count = 1;
                } else if (b < 1.005 * best) {
                    sum += n;
                    count++;
                }
            }
        }
        if (count > 0) cfg->rotv_opt = sum / count;
    }

    // Turbo.
    const std::string tp = pre + "Turbo.";
    const std::string tname = MsgPre + " Turbo";
    m->Turbo.Active = iGetIntOpt(inf, (tp + "Active").c_str(), 0);
    if (m->Turbo.Active) {
        m->Turbo.Pedal_slope4TI = iGetDblOpt(inf, (tp + "Pedal_slope4TI").c_str(), 3);
        m->Turbo.Rotv_tol_fac = iGetDblOpt(inf, (tp + "Rotv_tol_fac").c_str(), 1.1);
        m->Turbo.TrqGrad_1 =
            curve(inf, tp + "TrqGrad_1",
                  "%s: Can't initialize look-up table '%s' for torque gradient in phase 1", tname);
        m->Turbo.TrqGrad_2 =
            curve(inf, tp + "TrqGrad_2",
                  "%s: Can't initialize look-up table '%s' for torque gradient in phase 2", tname);
        m->Turbo.tPhase_1 =
            curve(inf, tp + "tPhase_1",
                  "%s: Can't initialize look-up table '%s' for delay time in phase 1", tname);
        m->Turbo.Curvature_2 =
            curve(inf, tp + "Curvature_2",
                  "%s: Can't initialize look-up table '%s' for torque curvature in phase 2", tname);
        m->Turbo.tPhase_0 =
            curve(inf, tp + "tPhase_0", "%s: Can't initialize look-up table '%s' for reaction time",
                  tname);
        m->Turbo.TrqReqStart = -1;
        m->Turbo.Time_lim = iGetDblOpt(inf, (tp + "Trq_in_off.Time_lim").c_str(), 1);
    }

    // Intake manifold.
    const std::string ip = pre + "IMP.";
    const std::string iname = MsgPre + " IMP";
    m->IMP.Active = iGetIntOpt(inf, (ip + "Active").c_str(), 0);
    if (m->IMP.Active) {
        m->IMP.Dynamic = std::strcmp(iGetStrOpt(inf, (ip + "Kind").c_str(), "Linear2D"), "Dynamic") == 0;
        m->IMP.Temp_off = iGetDblOpt(inf, (ip + "Temp_im_off").c_str(), 5);
        const double p0 = Env.AirPressure * 1e5;
        if (!m->IMP.Dynamic) {
            const std::string key = ip + "RelRho_im.Data";
            const char **txt = iGetTxtOpt(inf, key.c_str());
            const tPTText ownTxt(txt);
            if (txt == nullptr || txt[0] == nullptr) {
                iFileError(inf, "%s: Can't read look-up table '%s' for relative density",
                           iname.c_str(), key.c_str());
            } else {
                tMData *t = GetAquiMap2D_f(txt, "Intake manifold pressure", "engine rotation",
                                           "load", nullptr, PT_Rpm2Rad, 1.0,
                                           iGetDblOpt(inf, (ip + "RelRho_im.Amplify").c_str(), 1), 0.01);
                if (t != nullptr) {
                    m->IMP.RelRho = LM2DInitMD(t, 1, 1);
                    MDataDelete_f(t);
                }
                if (m->IMP.RelRho == nullptr)
                    iFileError(inf, "%s: Can't initialize look-up table '%s' for relative density",
                               iname.c_str(), key.c_str());
            }
        } else {
            m->IMP.Vol_im = iGetDblOpt(inf, (ip + "Vol_im").c_str(), 2.9) * 1e-3;
            m->IMP.Vol_eng = iGetDblOpt(inf, (ip + "Vol_eng").c_str(), 1.8) * 1e-3 *
                             iGetDblOpt(inf, (ip + "i_rev").c_str(), 0.5);
            m->IMP.Area_thr = iGetDblOpt(inf, (ip + "Area_thr").c_str(), 14) * 1e-4;
            const std::string akey = ip + "Alpha";
            int rows = 0;
            float *t = iGetTableFlt2(inf, akey.c_str(), 2, &rows);
            if (t != nullptr && rows > 0 && t[0] != 0) {
                iFileError(inf, "%s: First throttle value in look-up table '%s' must be 0",
                           iname.c_str(), akey.c_str());
            } else if (t != nullptr && rows > 0 && t[rows - 1] != 1) {
                iFileError(inf, "%s: Last throttle value in look-up table '%s' must be 1",
                           iname.c_str(), akey.c_str());
            } else if (t != nullptr) {
                m->IMP.Alpha = LMInit(t, t + rows, rows, LM_FORM_BREAKPOINTS);
            }
            free(t);
            if (m->IMP.Alpha == nullptr)
                iFileError(inf, "%s: Can't initialize look-up table '%s' for alpha", iname.c_str(),
                           akey.c_str());
            const std::string lkey = ip + "Lambda.Data";
            const char **txt = iGetTxtOpt(inf, lkey.c_str());
            const tPTText ownTxt(txt);
            if (txt == nullptr || txt[0] == nullptr) {
                iFileError(inf, "%s: Can't read look-up table '%s' for lambda", iname.c_str(),
                           lkey.c_str());
            } else {
                tMData *lt = GetAquiMap2D_f(txt, "Volumetric efficiency", "engine rotation",
                                            "manifold pressure", nullptr, PT_Rpm2Rad, 100.0,
                                            iGetDblOpt(inf, (ip + "Lambda.Amplify").c_str(), 1), 0.01);
                if (lt != nullptr) {
                    m->IMP.Lambda = LM2DInitMD(lt, 1, 1);
                    MDataDelete_f(lt);
                }
                if (m->IMP.Lambda == nullptr)
                    iFileError(inf, "%s: Can't initialize look-up table '%s' for lambda",
                               iname.c_str(), lkey.c_str());
            }
            m->IMP.pres_im = p0;
        }
    }

    // Power correction.
    const std::string cp = pre + "PwrCorr.";
    m->PwrCorr.Active = iGetIntOpt(inf, (cp + "Active").c_str(), 0);
    m->PwrCorr.Pres_ref = iGetDblOpt(inf, (cp + "Pres_ref").c_str(), 1013.25) * 100;
    m->PwrCorr.Temp_ref = iGetDblOpt(inf, (cp + "Temp_ref").c_str(), 20) + 273.15;
    m->PwrCorr.cPres = iGetDblOpt(inf, (cp + "cPres").c_str(), 1);
    m->PwrCorr.cTemp = iGetDblOpt(inf, (cp + "cTemp").c_str(), 0.5);
    m->PwrCorr.Fac = 1;

    cfg->TrqOpt = m->Opt;
    cfg->rotv_idle = m->rotv_idle;
    cfg->TrqFull = m->FullLoad;
    cfg->TrqDrag = m->Drag;
    cfg->rotv_off = m->rotv_off;
    cfg->rotv_max = m->rotv_high;
    if (readCrankAndBody(inf, pre, cfg, MsgPre.c_str()) < 0 || pt_ErrCount() != err0)
        return fail();
    return m;
}

int mappingCalc(void *h, tPTEngineIF *f, double dt)
{
    auto &m = *static_cast<tEngineMapping *>(h);
    const double n = f->rotv;
    const double E = f->FuelLevel <= 0 ? 0.0 : f->Load;
    double T;
    if (!f->Ignition) {
        m.LoadFilt = E;
        T = m.TrqKl15Off;
    } else {
        const double span = m.tBuildUp + dt;
        double load = m.LoadFilt + (E - m.LoadFilt) * (span > 0 ? dt / span : 1.0);
        load = load < 0 ? 0 : load > 1 ? 1 : load;
        m.LoadFilt = load;
        T = LM2DEval(m.TrqMap, std::max(n, m.rotv_low), load);

        auto &tb = m.Turbo;
        if (dt > 0) {
            if (!tb.Cycle0Set) {
                tb.Cycle0 = SimCore.CycleCount;
                tb.Cycle0Set = 1;
            }
            if (tb.Active) {
                const double now = SimCore.Time;
                if (n < m.rotv_idle * tb.Rotv_tol_fac) {
                    tb.Phase = 3;
                    tb.LoadLast = f->Load;
                    tb.TimeLast = now;
                } else {
                    const bool slope = now - tb.TimeLast > 1e-6 && ((SimCore.CycleCount - tb.Cycle0) % 2) == 0;
                    if (slope) {
                        tb.Load_slope = (f->Load - tb.LoadLast) / (now - tb.TimeLast);
                        tb.LoadLast = f->Load;
                        tb.TimeLast = now;
                    }
                    tb.tPhase += dt;
                    auto restart = [&](int phase) {
                        tb.Phase = phase;
                        tb.T0 = f->Trq;
                        tb.tPhase = 0;
                    };
                    switch (tb.Phase) {
                    case 0:
                        if (slope && tb.Load_slope < 0) {
                            tb.Phase = 3;
                        } else {
                            const double T0 = tb.T0;
                            if (slope && tb.tPhase >= LMEval(tb.tPhase_0, n)) restart(1);
                            T = T0;
                        }
                        break;
                    case 1: {
                        const double R = tb.T0 + LMEval(tb.TrqGrad_1, n) * tb.tPhase;
                        if (R > T) {
                            if (slope)
                                tb.Phase = 3;
                            else
                                T = R;
                        } else {
                            T = R;
                            if (slope && tb.tPhase >= LMEval(tb.tPhase_1, n)) restart(2);
                        }
                        break;
                    }
                    case 2: {
                        const double t = tb.tPhase;
                        const double P = tb.T0 + LMEval(tb.TrqGrad_2, n) * t + LMEval(tb.Curvature_2, n) * t * t;
                        if (P > T && slope)
                            tb.Phase = 3;
                        else
                            T = P;
                        break;
                    }
                    default: {
                        const double trg = PowerTrain.Control.GearboxIn[0].Trq_DriveSrc_trg;
                        const int req = trg != PT_NotSet && trg < 10 ? 1 : 0;
                        if (req && tb.TrqReqLast != 1) tb.TrqReqStart = now;
                        tb.TrqReqLast = req;
                        const bool blocked = tb.TrqReqStart > 0 && now - tb.TrqReqStart < tb.Time_lim;
                        if (slope && tb.Load_slope >= tb.Pedal_slope4TI && !blocked) {
                            restart(0);
                            tb.TrqReqLast = 0;
                            tb.TrqReqStart = -1;
                        }
                        break;
                    }
                    }
                }
            }
        }
        const double p = Env.AirPressure * 1e5;
        const double Tamb = Env.Temperature;
        if (m.PwrCorr.Active && p > 0 && Tamb > 0) {
            m.PwrCorr.Fac = 1 / (std::pow(m.PwrCorr.Pres_ref / p, m.PwrCorr.cPres) *
                                 std::pow(Tamb / m.PwrCorr.Temp_ref, m.PwrCorr.cTemp));
            T *= m.PwrCorr.Fac;
        } else {
            m.PwrCorr.Fac = 1;
        }
        auto &im = m.IMP;
        if (im.Active && p > 0 && Tamb > 0) {
            const double Tim = Tamb + im.Temp_off;
            if (im.Dynamic) {
                double r = im.pres_im / p;
                if (r > 1) r = 1 / r;
                im.psi = r >= 0.5282817877171742
                             ? std::sqrt(3.5000000000000004 * (std::pow(r, 1.4285714285714286) -
                                                               std::pow(r, 1.7142857142857144)))
                             : 0.48417825609610865;
                im.alpha = im.Alpha != nullptr ? LMEval(im.Alpha, f->Load) : 0;
                im.dm_thr = im.alpha * im.Area_thr * im.psi * p * std::sqrt(2 / (287.058 * Tamb));
                im.lambda = im.Lambda != nullptr ? LM2DEval(im.Lambda, n, im.pres_im) : 0;
                im.dm_cyl = im.Vol_eng * im.lambda * n / (2 * M_PI) * 1.2922476553778017;
                im.dpres_im = (im.dm_thr - im.dm_cyl) * 287.058 * Tim / im.Vol_im;
                im.pres_im = std::max(1e-8, im.pres_im + im.dpres_im * dt);
            } else {
                im.relrho_im = im.RelRho != nullptr ? LM2DEval(im.RelRho, n, f->Load) : 0;
                im.pres_im = im.relrho_im * p * Tim / Tamb;
            }
        }
    }
    f->Trq = fade(n, T);
    f->Inert = m.I;
    if (m.FuelMap != nullptr) {
        if (!f->Ignition || n < m.rotv_off || f->FuelCutOff) {
            f->FuelFlow = m.be = 0;
        } else if (!m.FuelAbsolute) {
            m.be = LM2DEval(m.FuelMap, n, std::max(f->Trq, 0.0));
            if (f->Trq < 0) {
                const double d0 = LM2DEval(m.TrqMap, n, 0);
                if (d0 != 0) m.be *= 1 - f->Trq / d0;
            }
            f->FuelFlow = std::fabs(f->Trq * n * m.be * 1e-6 / (3600 * m.FuelDensity));
        } else {
            f->FuelFlow = std::fabs(LM2DEval(m.FuelMap, n, f->Trq)) * 0.001 /
                          m.FuelDensity;
            m.be = 0;
        }
    }
    return 0;
}

void mappingDeclQuants(void *h)
{
    auto *m = static_cast<tEngineMapping *>(h);
    if (m == nullptr) return;
    m->Declared = 1;
    DDefDouble4(nullptr, "PT.Engine.be", "g/kWh", &m->be, DDictPlace_None);
    tDDefault *df = DDefaultCreate("PT.Engine.Mapping.");
    if (m->IMP.Active) {
        DDefDouble4(df, "IMP.pres_im", "Pa", &m->IMP.pres_im, DDictPlace_None);
        if (m->IMP.Dynamic) {
            DDefDouble4(df, "IMP.dpres_im", "Pa/s", &m->IMP.dpres_im, DDictPlace_None);
            DDefDouble4(df, "IMP.alpha", "", &m->IMP.alpha, DDictPlace_None);
            DDefDouble4(df, "IMP.lambda", "", &m->IMP.lambda, DDictPlace_None);
            DDefDouble4(df, "IMP.psi", "", &m->IMP.psi, DDictPlace_None);
            DDefDouble4(df, "IMP.dm_thr", "kg/s", &m->IMP.dm_thr, DDictPlace_None);
            DDefDouble4(df, "IMP.dm_cyl", "kg/s", &m->IMP.dm_cyl, DDictPlace_None);
        } else {
            DDefDouble4(df, "IMP.relrho_im", "", &m->IMP.relrho_im, DDictPlace_None);
        }
    }
    if (m->PwrCorr.Active) DDefDouble4(df, "PwrCorr.Fac", "", &m->PwrCorr.Fac, DDictPlace_None);
    if (SimCore_AddQuantsSelected("Engine-Mapping")) {
        DDefDouble4(df, "tBuildUp", "s", &m->tBuildUp, DDictPlace_VC);
        if (m->Turbo.Active) {
            DDefStates(DDefInt(df, "Turbo.Phase", "", &m->Turbo.Phase, DDictPlace_None), 4, 0);
            DDefDouble4(df, "Turbo.Load_slope", "1/s", &m->Turbo.Load_slope, DDictPlace_None);
            DDefDouble4(df, "Turbo.Trq_in_off.Time_active", "s", &m->Turbo.TrqReqStart,
                        DDictPlace_None);
        }
    }
    DDefaultDelete(df);
}

int mappingModelCheck(void *h, tInfo *)
{
    writeModelCheck("Mapping", static_cast<tEngineMapping *>(h)->I);
    return 0;
}

// ---- DVA and Sherpa ----

struct tEngineDVA {
    double Trq; // written from outside [Nm]
    double TrqKl15Off;
    double I;
    int Sherpa;
};
double DVAPlaceholder, SherpaPlaceholder;

void *dvaNewKind(tInfo *inf, tPTEngineCfgIF *cfg, const char *suffix, int sherpa)
{
    const std::string pre = std::string("PowerTrain.Engine") + suffix + ".";
    const std::string msgpre = std::string("PowerTrain.Engine ") + (sherpa ? "Sherpa" : "DVA");
    auto *e = new (std::nothrow) tEngineDVA{};
    if (e == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", msgpre.c_str());
        return nullptr;
    }
    e->Sherpa = sherpa;
    e->I = readInertia(inf, pre, false);
    e->TrqKl15Off =
        readKl15Off(inf, pre, "%sEngine torque for Kl15 off has to be negative ('%s')", "");
    if (Engine_GetCfgOutIF(inf, cfg, msgpre.c_str()) < 0) {
        delete e;
        return nullptr;
    }
    return e;
}
void *dvaNew(tInfo *inf, tPTEngineCfgIF *cfg, const char *, const char *suffix)
{
    return dvaNewKind(inf, cfg, suffix, 0);
}
void *sherpaNew(tInfo *inf, tPTEngineCfgIF *cfg, const char *, const char *suffix)
{
    return dvaNewKind(inf, cfg, suffix, 1);
}
int dvaCalc(void *h, tPTEngineIF *f, double)
{
    const auto *e = static_cast<tEngineDVA *>(h);
    f->Trq = fade(f->rotv, f->Ignition ? e->Trq : e->TrqKl15Off);
    f->Inert = e->I;
    return 0;
}
void dvaDeclare(double *v, int sherpa)
{
    if (sherpa)
        DDefDouble4(nullptr, "PT.Engine.Sherpa.Trq", "Nm", v, DDictPlace_None);
    else
        DDefDouble4(nullptr, "PT.Engine.DVA.Trq", "Nm", v, DDictPlace_VC);
}
void dvaDeclQuants(void *h)
{
    if (auto *e = static_cast<tEngineDVA *>(h)) dvaDeclare(&e->Trq, e->Sherpa);
}
void dvaDelete(void *h)
{
    auto *e = static_cast<tEngineDVA *>(h);
    if (e == nullptr) return;
    dvaDeclare(e->Sherpa ? &SherpaPlaceholder : &DVAPlaceholder, e->Sherpa);
    delete e;
}
int dvaModelCheck(void *h, tInfo *)
{
    const auto *e = static_cast<tEngineDVA *>(h);
    writeModelCheck(e->Sherpa ? "Sherpa" : "DVA", e->I);
    return 0;
}

tModelClassDesc desc(tEngineNew *fnew, tEngineCalc *calc)
{
    tModelClassDesc d{};
    d.New = Model_Op(fnew);
    d.Calc = Model_Op(calc);
    d.PT_ParamsChanged = ParamsChanged_IgnoreCheck;
    return d;
}

} // namespace

int Engine_Register_Dummy(void)
{
    tModelClassDesc d = desc(dummyNew, dummyCalc);
    return pt_RegisterQOR(ModelClass_PTEngine, "Dummy", &d);
}

int Engine_Register_Linear(void)
{
    tModelClassDesc d = desc(linearNew, linearCalc);
    d.ModelCheck = Model_Op(linearModelCheck);
    return pt_RegisterQOR(ModelClass_PTEngine, "Linear", &d);
}

int Engine_Register_Mapping(void)
{
    MsgPre = std::string("PowerTrain.Engine") + " " + "Mapping" + ": ";
    tModelClassDesc d = desc(mappingNew, mappingCalc);
    d.Delete = Model_Op(mappingDelete);
    d.DeclQuants = mappingDeclQuants;
    d.ModelCheck = Model_Op(mappingModelCheck);
    return pt_RegisterQOR(ModelClass_PTEngine, "Mapping", &d);
}

int Engine_Register_DVA(void)
{
    tModelClassDesc d = desc(dvaNew, dvaCalc);
    d.Delete = Model_Op(dvaDelete);
    d.DeclQuants = dvaDeclQuants;
    d.ModelCheck = Model_Op(dvaModelCheck);
    return pt_RegisterUser(ModelClass_PTEngine, "DVA", &d);
}

int Engine_Register_Sherpa(void)
{
    tModelClassDesc d = desc(sherpaNew, dvaCalc);
    d.Delete = Model_Op(dvaDelete);
    d.DeclQuants = dvaDeclQuants;
    d.ModelCheck = Model_Op(dvaModelCheck);
    return pt_RegisterUser(ModelClass_PTEngine, "Sherpa", &d);
}
