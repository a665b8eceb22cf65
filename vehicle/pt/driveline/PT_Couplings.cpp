// Coupling kinds of the drivelines' differentials and hang-on drives (class 15): "Visco"
// (torque over the speed difference), "Locked" (a lock the driveline's stick/slip logic holds),
// "DVA_Locked" (its capacity written at run time), "TrqSensing" (limited slip by torque bias)
// and "TrqVec" (active torque vectoring), and the class's configuration export. Main thread at
// creation, the power train's thread per sub-step; no allocation per sub-step.
#include "vehicle/pt/driveline/DL_Generic.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/num/MathUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace {

// Gives the power train five coupling kinds, registered under one model class through reg. A
// kind's New function reads its parameters, writes the coupling type into the configuration and
// returns a record as handle, or null after a failure. Its Calc function gets that handle and
// turns the interface's speed difference or cage torque into Trq_A2B. Visco and TrqSensing
// allocate a record per coupling and have a Delete; the others hand out static records and have
// none. Coupling_GetCfgOutIF stands apart and reads a coupling type from the configuration.
constexpr const char *PTC = "PT Coupling";
constexpr int nPos = 11; // positions 1 .. 10
// Indexed by position and used to build quantity names, so position 2 gives
// PT.Gen.DL.RDiff.TrqRatio; slot 0 is unused.
const char *const PosName[nPos] = {"",       "FDiff",  "RDiff",  "CDiff",  "RDiff2", "FDiff2",
                                   "RDiff3", "RDiff4", "HangOn", "CDiffF", "CDiffR"};

std::string key(const char *prefix, const char *suffix)
{
    return std::string(prefix) + suffix;
}

// ---- Visco ----

struct tVisco {
    int Pos;
    tLinMap *Map;
    double Trq;
};

// The 40 doubles of the buffer hold 20 rows of two columns, which is also the size of x and y;
// these limits have to change together.
void *viscoNew(tInfo *inf, tDLCplCfgIF *cfg, const char *, const char *name)
{
    cfg->CplType = DLCplType_NotLockable;
    const double a = iGetDblOpt(inf, key(name, ".Trq_Amplify").c_str(), 1);
    const std::string k = key(name, ".Trq_drotv");
    double buf[40];
    int rows = 0;
    if (iGetTableOpt(inf, k.c_str(), buf, 40, -2, &rows) != 0 || rows <= 0) {
        iFileError(inf, "%s: No differential torque lock characteristic ('%s')", PTC, k.c_str());
        return nullptr;
    }
    float x[20], y[20];
    for (int r = 0; r < rows; r++) {
        x[r] = static_cast<float>(buf[2 * r]);
        y[r] = static_cast<float>(buf[2 * r + 1] * a);
    }
    tLinMap *m = LMInit(x, y, rows, 0);
    if (m == nullptr) {
        iValueError(inf, k.c_str(), "%s: Problem in differential lock torque characteristic", PTC);
        return nullptr;
    }
    auto *v = new (std::nothrow) tVisco{cfg->CplPos, m, 0};
    // Without a record nobody would own the map, so it is released here before null goes back.
    if (v == nullptr) LMDelete(m);
    return v;
}

// The map is read at the magnitude of the speed difference and the sign is put back afterwards. If
// the map gives 40 Nm at 5, a difference of -5 gives -40 Nm.
int viscoCalc(void *h, tPTGenCouplingIF *f, double)
{
    auto *v = static_cast<tVisco *>(h);
    const double T = LMEval(v->Map, std::fabs(f->drotv_A2B));
    v->Trq = f->drotv_A2B < 0 ? -T : T;
    f->Trq_A2B = v->Trq;
    return 0;
}

void viscoDelete(void *h)
{
    auto *v = static_cast<tVisco *>(h);
    if (v == nullptr) return;
    LMDelete(v->Map);
    delete v;
}

// ---- Locked ----

struct tLocked {
    int Pos;
    double Trq;
} LockedRec{0, 100000};

// Couplings of this kind share the one static record. That works because lockedCalc reads nothing
// but the constant Trq; a parameter per coupling would need records per position, as DVA_Locked
// has.
void *lockedNew(tInfo *, tDLCplCfgIF *cfg, const char *, const char *)
{
    LockedRec.Pos = cfg->CplPos;
    cfg->CplType = DLCplType_Lockable;
    return &LockedRec;
}

int lockedCalc(void *h, tPTGenCouplingIF *f, double)
{
    f->Trq_A2B = static_cast<tLocked *>(h)->Trq;
    return 0;
}

// ---- DVA_Locked ----

struct tDVALocked {
    int Pos;
    double Trq;
} DVALockedRec[nPos];

void *dvaLockedNew(tInfo *, tDLCplCfgIF *cfg, const char *, const char *name)
{
    const int p = cfg->CplPos;
    // The position indexes both the record array and PosName, so it has to be checked before
    // either is touched.
    if (p < 1 || p > 10) {
        LogErrF(EC_Init, "PT Coupling: Unknown coupling position %d, coupling '%s'", p, name);
        return nullptr;
    }
    // Creation resets the capacity to 0, so a value written in an earlier run does not carry over
    // into this one.
    DVALockedRec[p] = {p, 0};
    cfg->CplType = DLCplType_Lockable;
    return &DVALockedRec[p];
}

int dvaLockedCalc(void *h, tPTGenCouplingIF *f, double)
{
    f->Trq_A2B = static_cast<tDVALocked *>(h)->Trq;
    return 0;
}

// Publishes Trq, which dvaLockedCalc passes on as it stands. The address outlives the coupling
// because the record is static.
void dvaLockedDeclQuants(void *h)
{
    auto *r = static_cast<tDVALocked *>(h);
    if (r == nullptr) return;
    tDDefault *df = DDefaultCreate("PT.Gen.DL");
    DDefDouble4(df, (std::string(".") + PosName[r->Pos] + ".DVA.Trq_A2B").c_str(), "Nm", &r->Trq,
                DDictPlace_VC);
    DDefaultDelete(df);
}

// ---- TrqSensing ----

struct tTrqSensing {
    int Pos, WithSlip, With_LR_max;
    double LR_max, drotv_ref;
    double LockDriven, LockDrivenSlip, LockDragged, LockDraggedSlip;
    double LockRatio, Trq;
};

// Turns a torque bias, the ratio of the larger to the smaller output torque, into their difference
// over their sum. A bias of 3.5 gives 2.5 / 4.5 = 0.556, a bias of 1 gives 0.
double lockFactor(double bias)
{
    return (bias - 1) / (bias + 1);
}

void *trqSensingNew(tInfo *inf, tDLCplCfgIF *cfg, const char *, const char *name)
{
    auto *s = new (std::nothrow) tTrqSensing{};
    if (s == nullptr) return nullptr;
    cfg->CplType = DLCplType_Lockable;
    s->Pos = cfg->CplPos;
    // Errors are counted from here and judged at the end, so that faulty keys are reported
    // together before the record is dropped.
    const int err0 = pt_ErrCount();
    s->WithSlip = iGetIntOpt(inf, key(name, ".WithSlip").c_str(), 0);
    if (s->WithSlip == 0) {
        const struct {
            const char *suffix;
            double *factor;
        } keys[] = {{".TrqBias_Driven", &s->LockDriven}, {".TrqBias_Dragged", &s->LockDragged}};
        for (const auto &k : keys) {
            const std::string kk = key(name, k.suffix);
            const double b = iGetDbl(inf, kk.c_str());
            if (b < 1.0) {
                iValueError(inf, kk.c_str(), "%s: %s has to be >= 1.0", "Diff Lock TrqSensing", k.suffix + 1);
                *k.factor = 0;
            } else {
                *k.factor = lockFactor(b);
            }
        }
    } else {
        // Defaults for the tables: the first element applies at a speed difference of zero or
        // above, the second below zero.
        double driven[2] = {3.5, 2.5}, dragged[2] = {2.4, 3.3};
        int rows = 0;
        iGetTableOpt(inf, key(name, ".TrqBias_Driven_wSlip").c_str(), driven, 2, 1, &rows);
        iGetTableOpt(inf, key(name, ".TrqBias_Dragged_wSlip").c_str(), dragged, 2, 1, &rows);
        s->LockDriven = lockFactor(driven[0]);
        s->LockDrivenSlip = lockFactor(driven[1]);
        s->LockDragged = lockFactor(dragged[0]);
        s->LockDraggedSlip = lockFactor(dragged[1]);
    }
    s->LR_max = iGetDblOpt(inf, key(name, ".LR_max").c_str(), 0.8);
    s->drotv_ref = iGetDblOpt(inf, key(name, ".drotv_ref").c_str(), 50) * PT_Rpm2Rad;
    const char *lrKey = "PTCoupling.TrqSensing.With_LR_max";
    if (iEntryExists(inf, lrKey))
        s->With_LR_max = iGetInt(inf, lrKey);
    else
        s->With_LR_max = SimCore.SimParam != nullptr ? iGetIntOpt(SimCore.SimParam, lrKey, 1) : 1;
    if (pt_ErrCount() != err0) {
        delete s;
        return nullptr;
    }
    return s;
}

// The sign of the cage torque picks the driven or dragged factor, and with WithSlip the sign of
// the speed difference picks the variant. That factor times the cage torque is the result.
int trqSensingCalc(void *h, tPTGenCouplingIF *f, double)
{
    auto *s = static_cast<tTrqSensing *>(h);
    const double T = f->Trq_Ext2Cage, w = f->drotv_A2B;
    const bool slip = s->WithSlip != 0 && w < 0;
    double L = T >= 0 ? (slip ? s->LockDrivenSlip : s->LockDriven)
                      : (slip ? s->LockDraggedSlip : s->LockDragged);
    // Blends from the bias factor towards LR_max: a Fac4VelZero of 1 leaves L as it is, 0 gives
    // LR_max. With L 0.5, LR_max 0.8 and a value of 0.5 the ratio is 0.65.
    if (s->With_LR_max != 0) L += (s->LR_max - L) * (1 - Fac4VelZero(std::fabs(w), s->drotv_ref));
    s->LockRatio = L;
    s->Trq = L * T;
    f->Trq_A2B = s->Trq;
    return 0;
}

void trqSensingDelete(void *h)
{
    delete static_cast<tTrqSensing *>(h);
}

void trqSensingDeclQuants(void *h)
{
    auto *s = static_cast<tTrqSensing *>(h);
    if (s == nullptr || s->Pos == DLCpl_HangOn || s->Pos < 1 || s->Pos > 10 ||
        !SimCore_AddQuantsSelected("PTGenCoupling-TrqSensing"))
        return;
    const std::string n = std::string("PT.Gen.DL.") + PosName[s->Pos] + ".LockRatio";
    DDefDouble4(nullptr, n.c_str(), "", &s->LockRatio, DDictPlace_None);
}

// ---- TrqVec ----

struct tTrqVec {
    int Pos;
    double TrqRatio, Trq;
} TrqVecRec[nPos];

void *trqVecNew(tInfo *inf, tDLCplCfgIF *cfg, const char *, const char *name)
{
    const int p = cfg->CplPos;
    if (p < 1 || p > 10 || p == DLCpl_HangOn) {
        LogErrF(EC_Init, "PT Coupling: Unknown coupling position %d, coupling '%s'", p, name);
        return nullptr;
    }
    if (p == DLCpl_RDiff3 || p == DLCpl_RDiff4) {
        LogErrF(EC_Init, "PT Coupling: Coupling position %d, coupling '%s' not supported", p, name);
        return nullptr;
    }
    tTrqVec &r = TrqVecRec[p];
    // A new test run starts without the last run's torque (the record outlives the run).
    r = {p, 0.5, 0};
    cfg->CplType = DLCplType_FullyActive;
    const bool centre = p == DLCpl_CDiff || p == DLCpl_CDiffF || p == DLCpl_CDiffR;
    std::string k;
    if (centre) {
        std::string diff = name;
        // The ratio of a centre differential belongs to the differential and not to its coupling:
        // a name CDiff.Cpl leads to the key CDiff.TrqRatio_front.
        if (diff.size() >= 4 && diff.compare(diff.size() - 4, 4, ".Cpl") == 0)
            diff.resize(diff.size() - 4);
        k = diff + ".TrqRatio_front";
    } else {
        k = key(name, ".TrqRatio_left");
    }
    r.TrqRatio = iGetDblOpt(inf, k.c_str(), 0.5);
    // A ratio outside 0 to 1 is reported and replaced by the even split 0.5; the record is still
    // returned.
    if (r.TrqRatio < 0 || r.TrqRatio > 1) {
        iValueError(inf, k.c_str(), "TorqueRatio has to be >=0 or <=1.0");
        r.TrqRatio = 0.5;
    }
    return &r;
}

// The torque settles at 2 T (0.5 - TrqRatio): cage torque 100 Nm and ratio 0.3 aim at 40 Nm, ratio
// 0.5 at 0. A call closes 5 percent of the gap, so from 0 the first call gives 2 Nm. The lag
// counts calls, not seconds, so it changes with the sub-step rate.
int trqVecCalc(void *h, tPTGenCouplingIF *f, double)
{
    auto *r = static_cast<tTrqVec *>(h);
    r->Trq += 0.05 * (2 * f->Trq_Ext2Cage * (0.5 - r->TrqRatio) - r->Trq);
    f->Trq_A2B = r->Trq;
    return 0;
}

void trqVecDeclQuants(void *h)
{
    auto *r = static_cast<tTrqVec *>(h);
    if (r == nullptr) return;
    const std::string n = std::string("PT.Gen.DL.") + PosName[r->Pos] + ".TrqRatio";
    DDefDouble4(nullptr, n.c_str(), "", &r->TrqRatio, DDictPlace_VC);
}

int reg(const char *kind, tCouplingNew *fnew, tCouplingCalc *calc, tKindDelete *del,
        void (*decl)(void *))
{
    tModelClassDesc d{};
    d.New = Model_Op(fnew);
    d.Calc = Model_Op(calc);
    d.Delete = Model_Op(del);
    d.DeclQuants = decl;
    d.PT_ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTGenCoupling, kind, &d);
}

} // namespace

int PTGenCpl_Register_Visco(void)
{
    return reg("Visco", viscoNew, viscoCalc, viscoDelete, nullptr);
}
int PTGenCpl_Register_Locked(void)
{
    return reg("Locked", lockedNew, lockedCalc, nullptr, nullptr);
}
int PTGenCpl_Register_DVA_Locked(void)
{
    return reg("DVA_Locked", dvaLockedNew, dvaLockedCalc, nullptr, dvaLockedDeclQuants);
}
int PTGenCpl_Register_TrqSensing(void)
{
    return reg("TrqSensing", trqSensingNew, trqSensingCalc, trqSensingDelete, trqSensingDeclQuants);
}
int PTGenCpl_Register_TrqVec(void)
{
    return reg("TrqVec", trqVecNew, trqVecCalc, nullptr, trqVecDeclQuants);
}

// Returns -1 if an error was counted during the call; an unknown type name leaves CplType as it
// was.
int Coupling_GetCfgOutIF(tInfo *inf, tDLCplCfgIF *cfg, const char *fmuName, const char *prefix)
{
    const int err0 = pt_ErrCount();
    const std::string n = std::string(prefix) + " " + (fmuName != nullptr ? fmuName : "");
    const std::string k = key(prefix, ".CplType");
    // Without the key the coupling keeps the type its owner gave it.
    if (const char *s = iGetStrOpt(inf, k.c_str(), nullptr)) {
        // The index in this list is the value written to CplType, so the order has to match the
        // coupling type constants: Lockable is 2.
        static const char *const types[] = {"Unknown", "NotLockable", "Lockable", "FullyActive"};
        bool found = false;
        for (int t = 0; t < 4; t++)
            if (std::strcmp(s, types[t]) == 0) {
                cfg->CplType = t;
                found = true;
            }
        if (!found)
            iFileError(
                inf,
                "%s: %s = %s is not a valid coupling type. Following kinds are supported: Unknown, "
                "NotLockable, Lockable, FullyActive",
                n.c_str(), k.c_str(), s);
    }
    return pt_ErrCount() != err0 ? -1 : 0;
}
