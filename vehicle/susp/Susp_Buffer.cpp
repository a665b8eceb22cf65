// Suspension buffers (class 33): the wheel's front end and the kinds "Hookean" (one end stop per
// side), "ParallelHookean" and "SerialHookean" (two stops per side, combined into one when the
// kind is created). New at test-run start; Calc per cycle allocates nothing.
#include "vehicle/susp/Susp_DamperBufferStabi.h"

#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_FrcElWheel.h"
#include "vehicle/susp/Susp_Internal.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

namespace {

enum { Side_Push = 0, Side_Pull = 1 };
enum { Mode_Single = 0, Mode_Parallel, Mode_Serial };

// Engagement lengths of an absent stop: never reached.
constexpr double NoPushL0 = -1e99, NoPullL0 = 1e99;

// The characteristic as a table with its amplification applied (a constant becomes the line
// through (0, 0) and (1, Value * Amplify), continued beyond both ends). New map or NULL.
tLinMap *asTable(const tSusp_FrcElMap *m)
{
    if (m->Kind == 0 || m->Map == nullptr) {
        const float x[2] = {0.0f, 1.0f};
        const float y[2] = {0.0f, static_cast<float>(m->Value * m->Amplify)};
        return LMInit(x, y, 2, LM_FORM_BREAKPOINTS);
    }
    tLinMap *t = LMCopy(m->Map);
    if (t != nullptr && m->Amplify != 1.0) LMAddFac(t, m->Amplify);
    return t;
}

// All fields of src, its table copied (r owns the copy).
void copyMap(tSusp_FrcElMap *r, const tSusp_FrcElMap *src)
{
    *r = *src;
    r->Map2D = nullptr;
    r->Map = src->Map != nullptr ? LMCopy(src->Map) : nullptr;
}

// Reads one stop under key: its characteristic and its engagement length from key.tz0.
// -1 when the characteristic was refused (the rest is left to the caller's error count).
int readStop(tInfo *inf, tSuspMod *mod, const std::string &key, tSusp_FrcElMap *m)
{
    if (SuspMod_FrcEl_GetMap(inf, m, key.c_str()) < 0) return -1;
    // Without a wheel record (an invalid id, already reported) there is no kinematics to ask.
    if (mod != nullptr) SuspMod_FrcEl_GetBufPos(inf, m, key.c_str(), mod, nullptr);
    return 0;
}

// One side of a buffer kind: the stop under key (and key.1 for the combined kinds) into dst, or
// no stop when key is absent. -1 when the kind cannot be created.
int readSide(tInfo *inf, tSuspMod *mod, const std::string &key, int mode, int side,
             tSusp_FrcElMap *dst)
{
    if (InfoKeyKind(inf, key.c_str()) == 0) {
        dst->l0 = side == Side_Push ? NoPushL0 : NoPullL0;
        return 0;
    }
    if (mode == Mode_Single) return readStop(inf, mod, key, dst);
    const int err0 = susp_FrcElErrSum();
    tSusp_FrcElMap a{}, b{};
    int rv = readStop(inf, mod, key, &a) < 0 || readStop(inf, mod, key + ".1", &b) < 0 ? -1 : 0;
    // The second stop is mandatory: its missing table has been reported by the reader.
    if (rv == 0 && susp_FrcElErrSum() != err0) rv = -1;
    if (rv == 0)
        rv = SuspMod_FrcEL_CombineBuf(dst, &a, &b, mode == Mode_Serial, side == Side_Pull,
                                      key.c_str());
    SuspMod_FrcEl_FreeMap(&a);
    SuspMod_FrcEl_FreeMap(&b);
    return rv;
}

void bufferDelete(void *instance)
{
    auto *b = static_cast<tSusp_HookeanBuffer *>(instance);
    if (b == nullptr) return;
    SuspMod_FrcEl_FreeMap(&b->Buf_Push);
    SuspMod_FrcEl_FreeMap(&b->Buf_Pull);
    delete b;
}

void *bufferNew(tInfo *inf, const void *cfgArg, int mode)
{
    const auto *cfg = static_cast<const tSusp_BufferCfgIF *>(cfgArg);
    if (inf == nullptr || cfg == nullptr) return nullptr;
    const int err0 = susp_FrcElErrSum();
    tSuspMod *mod = nullptr;
    AssignSuspMod(&mod, cfg->SuspModID);
    auto *b = new (std::nothrow) tSusp_HookeanBuffer{};
    if (b == nullptr) return nullptr;
    const std::string pre = SuspMod_SuspPreOfId(cfg->SuspModID);
    if (readSide(inf, mod, pre + ".Buf_Push", mode, Side_Push, &b->Buf_Push) < 0 ||
        readSide(inf, mod, pre + ".Buf_Pull", mode, Side_Pull, &b->Buf_Pull) < 0 ||
        susp_FrcElErrSum() != err0) {
        bufferDelete(b);
        return nullptr;
    }
    return b;
}

void *hookeanNew(tInfo *inf, void *cfg, const char *)
{
    return bufferNew(inf, cfg, Mode_Single);
}
void *parallelNew(tInfo *inf, void *cfg, const char *)
{
    return bufferNew(inf, cfg, Mode_Parallel);
}
void *serialNew(tInfo *inf, void *cfg, const char *)
{
    return bufferNew(inf, cfg, Mode_Serial);
}

// Each stop acts beyond its engagement length only (strictly): the push stop when the buffer is
// shorter, the pull stop when it is longer. Compression positive.
int bufferCalc(void *instance, tSusp_FrcElIF *fif, double)
{
    const auto *b = static_cast<const tSusp_HookeanBuffer *>(instance);
    const double l = fif->length;
    double f = 0.0;
    if (l < b->Buf_Push.l0) f += SuspMod_FrcEl_Frc(&b->Buf_Push, b->Buf_Push.l0 - l);
    if (l > b->Buf_Pull.l0) f -= SuspMod_FrcEl_Frc(&b->Buf_Pull, l - b->Buf_Pull.l0);
    fif->Force = f;
    return 0;
}

int registerKind(const char *kind, void *(*newFn)(tInfo *, void *, const char *))
{
    tModelClassDesc d{};
    d.New = Model_Op(newFn);
    d.Calc = Model_Op(bufferCalc);
    d.Delete = Model_Op(bufferDelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_Susp_Buffer, kind, &d);
}

} // namespace

int SuspMod_FrcEL_CombineBuf(tSusp_FrcElMap *r, const tSusp_FrcElMap *a, const tSusp_FrcElMap *b,
                             int serial, int pull, const char *key)
{
    *r = tSusp_FrcElMap{};
    // A stop without force is no stop: the other acts alone, whatever the mode.
    if (a->Amplify == 0.0) {
        copyMap(r, b);
        return 0;
    }
    if (b->Amplify == 0.0) {
        copyMap(r, a);
        return 0;
    }
    if (a->Kind == 0 && b->Kind == 0 && a->l0 == b->l0) {
        const double ka = a->Value * a->Amplify, kb = b->Value * b->Amplify;
        r->Kind = 0;
        r->l0 = a->l0;
        r->Amplify = 1.0;
        if (a->Value == 0.0)
            r->Value = kb;
        else if (b->Value == 0.0)
            r->Value = ka;
        else
            r->Value = serial ? ka * kb / (ka + kb) : ka + kb;
        return 0;
    }
    tLinMap *ta = asTable(a), *tb = asTable(b);
    r->Kind = 1;
    r->Amplify = 1.0;
    r->l0 = a->l0;
    if (ta != nullptr && tb != nullptr) {
        if (serial) {
            // In series both stops carry the same force: their deflections add.
            r->Map = LMAddXDim(ta, tb);
        } else {
            // In parallel their forces add at equal deflection; the stop that engages later
            // carries nothing over the first |l0a - l0b| of the combined deflection.
            if (a->l0 != b->l0) {
                const double dl = std::fabs(a->l0 - b->l0);
                const bool aFirst = pull ? a->l0 < b->l0 : a->l0 > b->l0;
                r->l0 = aFirst ? a->l0 : b->l0;
                LMAddXOffset(aFirst ? &tb : &ta, dl, 1);
            }
            if (ta != nullptr && tb != nullptr) r->Map = LMAddZDim(ta, tb);
        }
    }
    LMDelete(ta);
    LMDelete(tb);
    if (r->Map == nullptr) {
        LogErrF(EC_Init, "Can't initalize characteristic '%s'", key);
        return -1;
    }
    return 0;
}

int Susp_Buffer_Register_HookeanSpring(void)
{
    return registerKind("Hookean", hookeanNew);
}
int Susp_Buffer_Register_ParallelHookeanSprings(void)
{
    return registerKind("ParallelHookean", parallelNew);
}
int Susp_Buffer_Register_SerialHookeanSprings(void)
{
    return registerKind("SerialHookean", serialNew);
}

// ---- front end ----

namespace {

const tSusp_FrcElClassInfo BufferClass = {
    ModelClass_Susp_Buffer, "Buffer", 1047, 2027, 4, nullptr, 0};

// The wheel's front end, NULL while its records are not linked.
tSusp_Buffer *bufferOf(tSuspMod *mod)
{
    tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod);
    return w != nullptr ? &w->Buffer : nullptr;
}

} // namespace

void Susp_FrcEl_CfgFree(tSusp_BufferCfgIF *cfg)
{
    for (tSusp_SubstModel *sm : {&cfg->SubstModel.Push, &cfg->SubstModel.Pull}) {
        SuspMod_FrcEl_FreeMap(&sm->Spring);
        SuspMod_FrcEl_FreeMap(&sm->Damper);
    }
}

int Susp_Buffer_Init(tSuspMod *mod)
{
    if (tSusp_Buffer *rec = bufferOf(mod)) Susp_FrcEl_ClassReset(rec);
    return 0;
}

int Susp_Buffer_New(tInfo *inf, tSuspMod *mod)
{
    tSusp_Buffer *rec = bufferOf(mod);
    return rec != nullptr ? Susp_FrcEl_WheelNew(inf, rec, mod->iTire, &BufferClass) : -1;
}

int Susp_Buffer_Calc(double dt, tSuspMod *mod)
{
    tSusp_Buffer *rec = bufferOf(mod);
    return rec != nullptr ? Susp_FrcEl_ClassCalc(rec, dt) : 0;
}

void Susp_Buffer_Delete(tSuspMod *mod)
{
    if (tSusp_Buffer *rec = bufferOf(mod)) Susp_FrcEl_ClassDelete(rec);
}

int susp_BufferSubst_Read(tInfo *inf, tSusp_FrcElMap *m, const char *key, int suspNo)
{
    if (SuspMod_FrcEl_GetMap(inf, m, key) < 0) return -1;
    const std::string tz0 = std::string(key) + ".tz0";
    if (!iEntryExists(inf, tz0.c_str())) {
        iFileError(inf, "Missing entry: %s", tz0.c_str());
        return -1;
    }
    // A travel the kinematics cannot reach is reported by the conversion and counted.
    tSuspMod *mod = nullptr;
    AssignSuspMod(&mod, suspNo);
    if (mod == nullptr) return -1;
    SuspMod_FrcEl_GetBufPos(inf, m, key, mod, nullptr);
    return 0;
}

int Susp_Buffer_GetCfgOutIF(tInfo *inf, tSusp_BufferCfgIF *cfg, const char *kindName)
{
    tSusp_SubstModel &push = cfg->SubstModel.Push, &pull = cfg->SubstModel.Pull;
    auto fail = [cfg] {
        susp_WheelFail(cfg, cfg->SuspModID, Susp_Buffer_Delete);
        return -1;
    };
    const bool vk4sl = std::string(kindName != nullptr ? kindName : "") == "VK4SL";
    std::string q;
    const int rc =
        susp_SubstStart(inf, cfg->SuspModID, "Buffer", vk4sl, &push.Active, &cfg->TimeInvariant, q);
    if (vk4sl)
        push.Active = pull.Active = 1;
    else
        pull.Active = push.Active;
    if (rc <= 0) return rc < 0 ? fail() : 0;
    if (susp_BufferSubst_Read(inf, &push.Spring, (q + ".SubstModel.Push").c_str(), cfg->SuspModID) <
            0 ||
        susp_BufferSubst_Read(inf, &pull.Spring, (q + ".SubstModel.Pull").c_str(), cfg->SuspModID) <
            0)
        return fail();
    push.Active = pull.Active = 1;
    return 0;
}
