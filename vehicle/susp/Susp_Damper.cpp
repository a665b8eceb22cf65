// Suspension dampers (class 31): the wheel's front end and the kinds "Newtonian" (force over
// the speed magnitude, one characteristic per direction) and "Newtonian_wTopMnt" (that damper
// in series with an elastic, damped top mount). New at test-run start; Calc per cycle
// allocates nothing.
#include "vehicle/susp/Susp_DamperBufferStabi.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/num/ObjectId.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_FrcElWheel.h"
#include "vehicle/susp/Susp_Internal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// Reads both characteristics of a Newtonian damper under the wheel prefix pre; a table whose
// force at speed 0 is not 0 is refused when both sides are tables (a constant side always
// gives 0 there). 0 when the error sum has not grown, else -1 (the zero-speed error counts).
int readDampers(tInfo *inf, int suspNo, tSusp_FrcElMap *push, tSusp_FrcElMap *pull)
{
    const std::string pre = SuspMod_SuspPreOfId(suspNo);
    if (SuspMod_FrcEl_GetMap(inf, push, (pre + ".Damp_Push").c_str()) < 0) return -1;
    if (SuspMod_FrcEl_GetMap(inf, pull, (pre + ".Damp_Pull").c_str()) < 0) return -1;
    if (push->Kind != 0 && pull->Kind != 0 && push->Map != nullptr && pull->Map != nullptr) {
        const double fPush = push->Amplify * LMEval(push->Map, 0.0);
        const double fPull = pull->Amplify * LMEval(pull->Map, 0.0);
        if (std::fabs(fPush) > 0.01 || std::fabs(fPull) > 0.01) {
            LogErrF(EC_Init,
                    "Damp '%s': Non zero force for zero speed (Fpush=%+8.3fN, Fpull=%+8.3fN)",
                    SuspMod_Str(suspNo), fPush, fPull);
            return -1;
        }
    }
    return 0;
}

// ---- "Newtonian" ----

void newtonianDelete(void *instance)
{
    auto *d = static_cast<tSusp_NewtonianDamper *>(instance);
    if (d == nullptr) return;
    SuspMod_FrcEl_FreeMap(&d->Damp_Push);
    SuspMod_FrcEl_FreeMap(&d->Damp_Pull);
    delete d;
}

void *newtonianNew(tInfo *inf, void *cfgArg, const char *)
{
    const auto *cfg = static_cast<const tSusp_DamperCfgIF *>(cfgArg);
    if (inf == nullptr || cfg == nullptr) return nullptr;
    const int err0 = susp_FrcElErrSum();
    auto *d = new (std::nothrow) tSusp_NewtonianDamper{};
    if (d == nullptr) return nullptr;
    if (readDampers(inf, cfg->SuspModID, &d->Damp_Push, &d->Damp_Pull) < 0 ||
        susp_FrcElErrSum() != err0) {
        newtonianDelete(d);
        return nullptr;
    }
    return d;
}

// A compressing damper (vel <= 0) pushes, an extending one pulls.
int newtonianCalc(void *instance, tSusp_FrcElIF *fif, double)
{
    const auto *d = static_cast<const tSusp_NewtonianDamper *>(instance);
    const double v = fif->vel;
    fif->Force =
        v <= 0.0 ? SuspMod_FrcEl_Frc(&d->Damp_Push, -v) : -SuspMod_FrcEl_Frc(&d->Damp_Pull, v);
    return 0;
}

// ---- "Newtonian_wTopMnt" ----

// The quantities point here after their instance is gone, so the dictionary never reads freed
// memory.
double TopMntParked[2];

void topMntDeclare(int suspNo, double *l, double *v)
{
    char pre[32];
    int vclass, vhclNo, pos;
    Susp_FrcElId(suspNo, &vclass, &vhclNo, &pos);
    Gen_No2Prefix(pre, sizeof pre, vclass == 4 ? ObjIdType_Trailer : ObjIdType_Vehicle,
                  vclass == 4 ? vhclNo : 0, ObjIdPrefix_ShortCap);
    const std::string base = std::string(pre) + ".Damp" + SuspMod_StrId_uc(pos) + ".TopMnt.";
    DDefDouble(nullptr, (base + "l").c_str(), "m", l, DDictPlace_None);
    DDefDouble(nullptr, (base + "v").c_str(), "m/s", v, DDictPlace_None);
}

void topMntDelete(void *instance)
{
    auto *d = static_cast<tSusp_NewtonianDamperWTopMnt *>(instance);
    if (d == nullptr) return;
    TopMntParked[0] = TopMntParked[1] = 0.0;
    topMntDeclare(d->SuspModID, &TopMntParked[0], &TopMntParked[1]);
    SuspMod_FrcEl_FreeMap(&d->Damp_Push);
    SuspMod_FrcEl_FreeMap(&d->Damp_Pull);
    delete d;
}

void topMntDeclQuants(void *instance)
{
    auto *d = static_cast<tSusp_NewtonianDamperWTopMnt *>(instance);
    if (d == nullptr) return;
    topMntDeclare(d->SuspModID, &d->TopMnt.l, &d->TopMnt.v);
}

void *topMntNew(tInfo *inf, void *cfgArg, const char *)
{
    const auto *cfg = static_cast<const tSusp_DamperCfgIF *>(cfgArg);
    if (inf == nullptr || cfg == nullptr) return nullptr;
    const int err0 = susp_FrcElErrSum();
    auto *d = new (std::nothrow) tSusp_NewtonianDamperWTopMnt{};
    if (d == nullptr) return nullptr;
    d->SuspModID = cfg->SuspModID;
    auto fail = [d] {
        SuspMod_FrcEl_FreeMap(&d->Damp_Push);
        SuspMod_FrcEl_FreeMap(&d->Damp_Pull);
        delete d;
        return nullptr;
    };
    if (readDampers(inf, cfg->SuspModID, &d->Damp_Push, &d->Damp_Pull) < 0) return fail();
    const std::string pre = std::string(SuspMod_SuspPreOfId(cfg->SuspModID)) + ".Damper.TopMnt.";
    for (auto [word, dst] : {std::pair{"k", &d->TopMnt.k}, std::pair{"d", &d->TopMnt.d}}) {
        const std::string key = pre + word;
        *dst = 0.0;
        const int r = susp_GetNumber(inf, key.c_str(), dst);
        if (r == 0) *dst = iGetDbl(inf, key.c_str()); // the reader reports the missing entry
        if (r < 0) return fail();
        if (*dst < 0.0) {
            iFileError(inf, "Negative value is set for '%s'", key.c_str());
            return fail();
        }
    }
    if (susp_FrcElErrSum() != err0) return fail();
    return d;
}

// Damper force F (extension positive) and its slope dF/du at the speed u across the damper.
void damperForce(const tSusp_NewtonianDamperWTopMnt *d, double u, double *f, double *kd)
{
    const tSusp_FrcElMap &m = u > 0.0 ? d->Damp_Pull : d->Damp_Push;
    const double s = std::fabs(u);
    if (m.Kind == 0 || m.Map == nullptr) {
        *kd = m.Value * m.Amplify;
        *f = m.Amplify * m.Value * s;
    } else {
        *kd = m.Amplify * LMEvalDerive(m.Map, s);
        *f = m.Amplify * LMEval(m.Map, s);
    }
    if (u <= 0.0) *f = -*f;
}

// One implicit Euler step of the top mount's deflection s with the damper in series: the
// damper force, linearised about the last top-mount rate, equals the top mount's d w + k s.
int topMntCalc(void *instance, tSusp_FrcElIF *fif, double dt)
{
    auto *d = static_cast<tSusp_NewtonianDamperWTopMnt *>(instance);
    const double v = fif->vel;
    double wOld, u;
    if (v == 0.0 && fif->Force == 0.0 && dt == 0.0) {
        d->TopMnt.l = d->TopMnt.v = 0.0;
        wOld = 0.0;
        u = 0.0;
    } else {
        wOld = d->TopMnt.v;
        u = v - wOld;
    }
    double f, kd;
    damperForce(d, u, &f, &kd);
    // A falling stretch of a table would make the linearised series step unstable; it is taken
    // as flat there.
    kd = std::max(kd, 0.0);
    const double k = d->TopMnt.k, c = d->TopMnt.d, den = c + kd;
    double s, w;
    if (den > 0.0) {
        const double h = (kd * wOld + f) / den, g = -k / den;
        s = (d->TopMnt.l + dt * h) / (1.0 - dt * g);
        w = h + g * s;
    } else if (k > 0.0 && dt > 0.0) { // neither part damps: the mount follows the force
        s = f / k;
        w = (s - d->TopMnt.l) / dt;
    } else {
        s = d->TopMnt.l;
        w = 0.0;
    }
    d->TopMnt.l = s;
    d->TopMnt.v = w;
    fif->Force = -(c * w + k * s);
    return 0;
}

} // namespace

int Susp_Damper_Register_NewtonianDamper(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(newtonianNew);
    d.Calc = Model_Op(newtonianCalc);
    d.Delete = Model_Op(newtonianDelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_Susp_Damper, "Newtonian", &d);
}

int Susp_Damper_Register_NewtonianDamperWithTopMount(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(topMntNew);
    d.Calc = Model_Op(topMntCalc);
    d.Delete = Model_Op(topMntDelete);
    // Per-wheel classes call it with the wheel's id; the registry slot has the generic form.
    d.DeclQuants = topMntDeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_Susp_Damper, "Newtonian_wTopMnt", &d);
}

// ---- front end ----

namespace {

const tSusp_FrcElClassInfo DamperClass = {
    ModelClass_Susp_Damper, "Damper", 1040, 2023, 4, nullptr, 0};

// The wheel's front end, NULL while its records are not linked.
tSusp_Damper *damperOf(tSuspMod *mod)
{
    tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod);
    return w != nullptr ? &w->Damper : nullptr;
}

} // namespace

void Susp_FrcEl_CfgFree(tSusp_DamperCfgIF *cfg)
{
    SuspMod_FrcEl_FreeMap(&cfg->SubstModel.Spring);
    SuspMod_FrcEl_FreeMap(&cfg->SubstModel.Damper);
}

int Susp_Damper_Init(tSuspMod *mod)
{
    if (tSusp_Damper *rec = damperOf(mod)) Susp_FrcEl_ClassReset(rec);
    return 0;
}

int Susp_Damper_New(tInfo *inf, tSuspMod *mod)
{
    tSusp_Damper *rec = damperOf(mod);
    return rec != nullptr ? Susp_FrcEl_WheelNew(inf, rec, mod->iTire, &DamperClass) : -1;
}

int Susp_Damper_Calc(double dt, tSuspMod *mod)
{
    tSusp_Damper *rec = damperOf(mod);
    return rec != nullptr ? Susp_FrcEl_ClassCalc(rec, dt) : 0;
}

void Susp_Damper_Delete(tSuspMod *mod)
{
    if (tSusp_Damper *rec = damperOf(mod)) Susp_FrcEl_ClassDelete(rec);
}

int susp_SubstStart(tInfo *inf, int suspNo, const char *what, bool always, int *active,
                    int *timeInvariant, std::string &q)
{
    *timeInvariant = 1;
    q = std::string(*active != 0 ? "Susp" : SuspMod_SuspPreOfId(suspNo)) + "." + what;
    if (*active == 0) *active = iGetLongOpt(inf, (q + ".SubstModel.Active").c_str(), 0);
    if (always || *active != 0) return 1;
    if (susp_TimeInvariantKey(inf, (q + ".TimeInvariant").c_str(), timeInvariant) < 0) return -1;
    return *timeInvariant != 0 ? 0 : 1;
}

int susp_TimeInvariantKey(tInfo *inf, const char *key, int *timeInvariant)
{
    if (!iEntryExists(inf, key)) {
        iFileError(inf, "Missing entry: %s", key);
        return -1;
    }
    const int e0 = GetInfoErrorCount();
    *timeInvariant = iGetIntOpt(inf, key, 0);
    return GetInfoErrorCount() != e0 ? -1 : 0; // a value refused by key and file
}

int susp_DamperSubst_Read(tInfo *inf, tSusp_SubstModel *sm, const char *baseKey)
{
    const std::string base = baseKey;
    // The substitute spring is mandatory, with its force-free length.
    const std::string spring = base + ".Spring", l0 = spring + ".l0";
    if (SuspMod_FrcEl_GetMap(inf, &sm->Spring, spring.c_str()) < 0) return -1;
    if (!iEntryExists(inf, l0.c_str())) {
        iFileError(inf, "Missing entry: %s", l0.c_str());
        return -1;
    }
    sm->Spring.l0 = iGetDblOpt(inf, l0.c_str(), 0.0);
    sm->Active = 1;
    const std::string spring2D = base + ".Spring2D";
    if (iEntryExists(inf, (spring2D + ".Data").c_str()) &&
        SuspMod_FrcEl_GetMap2D(inf, &sm->Spring, spring2D.c_str()) == 0)
        sm->Spring.Kind = 2;
    // The substitute damper is optional; a refused one has been reported by its reader.
    const std::string damper = base + ".Damper", damper2D = base + ".Damper2D";
    if (iEntryExists(inf, damper.c_str()) &&
        SuspMod_FrcEl_GetMap(inf, &sm->Damper, damper.c_str()) == 0)
        sm->Active = 2; // Kind as read: 0 for a constant coefficient, 1 for a table
    if (iEntryExists(inf, (damper2D + ".Data").c_str()) &&
        SuspMod_FrcEl_GetMap2D(inf, &sm->Damper, damper2D.c_str()) == 0) {
        sm->Active = 2;
        sm->Damper.Kind = 2;
    }
    return 0;
}

int Susp_Damper_GetCfgOutIF(tInfo *inf, tSusp_DamperCfgIF *cfg, const char *kindName)
{
    auto fail = [cfg] {
        susp_WheelFail(cfg, cfg->SuspModID, Susp_Damper_Delete);
        return -1;
    };
    const bool vk4sl = std::string(kindName != nullptr ? kindName : "") == "VK4SL";
    std::string q;
    const int rc = susp_SubstStart(inf, cfg->SuspModID, "Damper", vk4sl, &cfg->SubstModel.Active,
                                   &cfg->TimeInvariant, q);
    if (rc <= 0) return rc < 0 ? fail() : 0;
    if (vk4sl) cfg->SubstModel.Active = 1;
    if (susp_DamperSubst_Read(inf, &cfg->SubstModel, (q + ".SubstModel").c_str()) < 0)
        return fail();
    return 0;
}
