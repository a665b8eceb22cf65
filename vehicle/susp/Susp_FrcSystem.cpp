// The force system (class 25): one instance per vehicle computes any chosen combination of
// spring, damper, buffer, stabilizer and parasitic forces of all wheels and replaces the
// elements of the types it includes. Its front end on the system pattern (default "NotUsed"),
// the substitute models of an outside kind (GetCfgOutIF), and the kinds "Dummy" and "Hookean"
// (springs only). Creation at test-run start; Calc per cycle allocates nothing.
#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/records/TireNo.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_FrcElWheel.h"
#include "vehicle/susp/Susp_Internal.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace {

// Runs one force model for a whole vehicle: the flags read at the start decide which element types
// it replaces, and the shared class code creates, calls and frees the chosen kind.
// Susp_FrcSystem_New puts these flags into CfgIF before the kind's New runs, because
// Susp_FrcSystem_GetCfgOutIF reads substitute models just for included types. Configuration errors
// are logged and end the creation with -1. The two register functions make "Dummy" and "Hookean"
// selectable and must have run before a data set names either.
const tSusp_FrcElClassInfo FrcSystemClass = {
    ModelClass_Susp_FrcSystem, "Susp.FrcSystem", 1013, 2008, 16, "FrcSystem", 0};

// ---- "Hookean": the springs of every wheel ----

void *hookeanNew(tInfo *inf, void *cfgArg, const char *)
{
    auto *cfg = static_cast<tSusp_FrcSystemCfgIF *>(cfgArg);
    cfg->TimeInvariant = 1;
    // The map array returned is itself the instance: hookeanCalc gets it back as its first
    // argument and susp_HookeanSystemDelete frees it. NULL after a read error is passed on as the
    // failure of New.
    return susp_HookeanSystemNew(inf, cfg->VehicleClassId, cfg->VhclNo, cfg->nWheels,
                                 cfg->SubstSpring, cfg->StartCondParam);
}

int hookeanCalc(void *instance, tSusp_FrcSystemIF *f, double)
{
    const auto *ch = static_cast<const tSusp_FrcElMap *>(instance);
    const auto *cfg = static_cast<const tSusp_FrcSystemCfgIF *>(f->CfgIF);
    // The maps and force arrays hold Susp_nWheelMax entries, so a larger nWheels must not drive
    // the loop past them.
    const int n = std::min(cfg->nWheels, Susp_nWheelMax);
    // The map is evaluated at the shortening against the free length: l0 = 0.35 m and a length of
    // 0.30 m give 0.05 m, a spring longer than l0 gives a negative value.
    for (int i = 0; i < n; i++) f->FrcSpring[i] = SuspMod_FrcEl_Frc(&ch[i], ch[i].l0 - f->lSpring[i]);
    return 0;
}

// Lends its address as a non-NULL instance, since NULL would read as a failed New. It is static,
// so the kind registers no Delete.
int DummySystem;
void *dummyNew(tInfo *, void *, const char *)
{
    return &DummySystem;
}
int dummyCalc(void *, tSusp_FrcSystemIF *, double)
{
    return 0;
}

} // namespace

void Susp_FrcEl_IFUnset(tSusp_FrcSystemIF *fif)
{
    // Fills the full array length and not just the wheels in use, so no entry is left with an
    // undefined or old control value.
    for (double *a : {fif->CtrlInSpring, fif->CtrlInDamper, fif->CtrlInBuffer, fif->CtrlInStabi})
        std::fill_n(a, Susp_nWheelMax, Susp_CtrlUnset);
}

// Frees both maps of every substitute, whether or not it was read, so the configuration must have
// been initialised before.
void Susp_FrcEl_CfgFree(tSusp_FrcSystemCfgIF *cfg)
{
    for (tSusp_SubstModel *a : {cfg->SubstParasiticStiff, cfg->SubstSpring, cfg->SubstDamper,
                                cfg->SubstBufferPush, cfg->SubstBufferPull})
        for (int i = 0; i < Susp_nWheelMax; i++) {
            SuspMod_FrcEl_FreeMap(&a[i].Spring);
            SuspMod_FrcEl_FreeMap(&a[i].Damper);
        }
    // Stabilizers are stored per wheel pair, so this array has its own length and cannot join the
    // loop over wheels above.
    for (tSusp_SubstModel &s : cfg->SubstStabi) {
        SuspMod_FrcEl_FreeMap(&s.Spring);
        SuspMod_FrcEl_FreeMap(&s.Damper);
    }
}

int Susp_FrcSystem_Init(tSusp_FrcSystem *fs)
{
    Susp_FrcEl_ClassReset(fs);
    return 0;
}

int Susp_FrcSystem_New(tInfo *inf, tSusp_FrcSystem *fs, int vclass, int vhclNo)
{
    // The included flags are part of the force system's parameters: read (mandatory) before
    // its kind is created, from the data set that names the kind.
    const char *kind = iGetStrOpt(inf, "Susp.FrcSystem.Kind", "NotUsed");
    // A file reference alone also counts as use, because Kind then falls back to "NotUsed"
    // although a system is wanted. Just the first seven characters of Kind are compared.
    const bool used = strncmp(kind, "NotUsed", 7) != 0 ||
                      iGetStrOpt(inf, "Susp.FrcSystem.FName", nullptr) != nullptr;
    // The order spring, damper, buffer, stabilizer, parasitics must stay the same here, in keys
    // and in include, which picks the values by index.
    int inc[5] = {0, 0, 0, 0, 0};
    if (used) {
        // iGetInt returns no status, so failure is recognised by a grown error count. Comparing
        // after the loop lets one start report all bad flags together.
        const int err0 = susp_FrcElErrSum();
        const char *keys[5] = {"Susp.FrcSystem.SpringIncluded", "Susp.FrcSystem.DamperIncluded",
                               "Susp.FrcSystem.BufferIncluded", "Susp.FrcSystem.StabiIncluded",
                               "Susp.FrcSystem.ParasiticsIncluded"};
        for (int k = 0; k < 5; k++) inc[k] = iGetInt(inf, keys[k]);
        if (susp_FrcElErrSum() != err0) {
            Susp_FrcSystem_Delete(fs);
            return -1;
        }
    }
    // The kind's New sees them: an outside kind reads the substitutes of the included types.
    auto include = [&inc](tSusp_FrcSystemCfgIF &c, bool on) {
        c.SpringIncluded = on ? inc[0] : 0;
        c.DamperIncluded = on ? inc[1] : 0;
        c.BufferIncluded = on ? inc[2] : 0;
        c.StabiIncluded = on ? inc[3] : 0;
        c.ParasiticsIncluded = on ? inc[4] : 0;
    };
    // The flags are handed over as a callback so that they reach the record inside SystemNew. They
    // are withdrawn below just when creation succeeded without an active kind; a failure code goes
    // back unchanged.
    const int r = Susp_FrcEl_SystemNew(inf, fs, vclass, vhclNo, &FrcSystemClass,
                                       [&](tSusp_FrcSystem *rec) { include(rec->CfgIF, true); });
    if (r == 0 && !fs->Bufs.Active) include(fs->CfgIF, false); // "NotUsed" includes nothing
    return r;
}

int Susp_FrcSystem_Calc(tSusp_FrcSystem *fs, double dt)
{
    return Susp_FrcEl_ClassCalc(fs, dt);
}

void Susp_FrcSystem_Delete(tSusp_FrcSystem *fs)
{
    Susp_FrcEl_ClassDelete(fs);
}

// Reads the substitute models of the included types for each wheel. F decides the route: nonzero
// demands the models; zero makes the TimeInvariant entry mandatory, and the models are then read
// only if it is 0. A negative F leaves the Active flags as the caller set them. Returns 0, or -1
// after the vehicle's force system has been deleted, so the caller must not use that record
// afterwards.
int Susp_FrcSystem_GetCfgOutIF(tInfo *inf, tSusp_FrcSystemCfgIF *cfg, const char *kindName,
                               double **startCondParam)
{
    cfg->TimeInvariant = 1;
    // Looked up solely for fail, which deletes it; it stays NULL when the vehicle has no such
    // record.
    tSusp_FrcSystem *rec = nullptr;
    if (cfg->VehicleClassId == 1 || cfg->VehicleClassId == 3)
        rec = Susp_CarSystems.FrcSystem;
    else if (cfg->VehicleClassId != 4)
        LogErrF(EC_Init, "Deprectaed VhclClassId gvfskdhjjjjldnhg");
    else if (const tSusp_VhclSystems *v = Susp_SystemsOf(4, cfg->VhclNo))
        rec = v->FrcSystem;
    auto fail = [&] {
        if (rec != nullptr) Susp_FrcSystem_Delete(rec);
        return -1;
    };
    const bool vk4sl = kindName != nullptr && strcmp(kindName, "VK4SL") == 0;
    // Bounds every wheel index below to the array length; a negative count becomes 0.
    const int n = std::clamp(cfg->nWheels, 0, Susp_nWheelMax);
    int F = cfg->SubstSpring[0].Active;
    // A flag already set by the caller wins over the data set, and "VK4SL" overrides both with 1.
    if (F == 0) F = iGetIntOpt(inf, "Susp.FrcSystem.SubstModel.Active", 0);
    if (vk4sl) {
        if (n < 1) return 0;
        F = 1;
    } else if (n < 1 && F) {
        return 0;
    }
    for (int i = 0; i < n && F >= 0; i++) {
        if (cfg->SpringIncluded) cfg->SubstSpring[i].Active = F;
        if (cfg->DamperIncluded) cfg->SubstDamper[i].Active = F;
        if (cfg->BufferIncluded) cfg->SubstBufferPush[i].Active = cfg->SubstBufferPull[i].Active = F;
        // One stabilizer serves two wheels, so even positions alone address it: wheels 0 and 1 use
        // entry 0, wheels 2 and 3 entry 1.
        if (cfg->StabiIncluded && (i & 1) == 0) cfg->SubstStabi[i / 2].Active = F;
        if (cfg->ParasiticsIncluded) cfg->SubstParasiticStiff[i].Active = F;
    }
    if (F == 0) {
        const char *ti = "Susp.FrcSystem.TimeInvariant";
        if (!iEntryExists(inf, ti)) {
            iFileError(inf, "Missing entry: %s", ti);
            return fail();
        }
        cfg->TimeInvariant = iGetInt(inf, ti);
        // The check comes after TimeInvariant is read, so that value is delivered even for a
        // vehicle without wheels.
        if (n < 1) return 0;
    }
    // A model that varies with time needs the substitutes even where Active is 0; a time-invariant
    // one needs them just on request.
    auto toRead = [&](const tSusp_SubstModel &s) { return cfg->TimeInvariant == 0 || s.Active; };
    auto required = [&](const std::string &key, double *v) {
        if (!iEntryExists(inf, key.c_str())) {
            iFileError(inf, "Missing entry: %s", key.c_str());
            return false;
        }
        *v = iGetDbl(inf, key.c_str());
        return true;
    };
    for (int i = 0; i < n; i++) {
        const std::string id = SuspMod_StrId_uc(i);
        const std::string P = "Susp.FrcSystem.SubstModel.";
        if (cfg->SpringIncluded) {
            // The start condition's parameter is a pointer into the caller's data, and values read
            // below are written through it. "VK4SL" and callers without the array get none.
            cfg->StartCondParam[i] = vk4sl || startCondParam == nullptr ? nullptr : startCondParam[i];
            tSusp_SubstModel &s = cfg->SubstSpring[i];
            if (toRead(s)) {
                const std::string k = P + "Spring." + id;
                double l0 = 0;
                // The free length is looked up only after the map was read, so a bad map logs no
                // second message about l0. Zero is an accepted length.
                if (SuspMod_FrcEl_GetMap(inf, &s.Spring, k.c_str()) < 0 || !required(k + ".l0", &l0))
                    return fail();
                if (l0 < 0) {
                    iValueError(inf, (k + ".l0").c_str(), "Spring free length %g m must not be negative", l0);
                    return fail();
                }
                // Sets the flag for models read because of TimeInvariant = 0 too, and brings any
                // other nonzero F to 1.
                s.Active = 1;
                s.Spring.l0 = l0;
                if (cfg->StartCondParam[i] != nullptr) {
                    Log("Susp.FrcSystem: substitute model for preparation phase required:\n "
                        "variation of StartCondParam deactivated\n\n");
                    // With a substitute in place the preparation phase varies no parameter, so the
                    // pointer is dropped.
                    cfg->StartCondParam[i] = nullptr;
                }
            } else if (cfg->StartCondParam[i] != nullptr) {
                const std::string k = "Susp.FrcSystem." + id + ".StartCondParam";
                if (iEntryExists(inf, k.c_str())) {
                    *cfg->StartCondParam[i] = iGetDbl(inf, k.c_str());
                    tSuspMod *mod = nullptr;
                    AssignSuspMod(&mod, susp_SuspId(cfg->VehicleClassId, cfg->VhclNo, i));
                    // Marks the wheel's spring only once a start value has been read, and only if
                    // the suspension exists.
                    if (mod != nullptr) mod->FrcEl.Spring.SpringStartCond = 1;
                } else {
                    Log("Susp.FrcSystem: No entry for key %s:\nvariation of StartCondParam "
                        "deactivated\n\n",
                        k.c_str());
                }
            }
        }
        if (cfg->DamperIncluded && toRead(cfg->SubstDamper[i])) {
            tSusp_SubstModel &s = cfg->SubstDamper[i];
            const std::string k = P + "Damper." + id;
            double l0 = 0;
            // The damper's substitute always needs a spring map and its free length; the 2D spring
            // and both damper maps below are optional additions.
            if (SuspMod_FrcEl_GetMap(inf, &s.Spring, (k + ".Spring").c_str()) < 0 ||
                !required(k + ".Spring.l0", &l0))
                return fail();
            s.Active = 1;
            s.Spring.l0 = l0;
            if (iEntryExists(inf, (k + ".Spring2D.Data").c_str()) &&
                SuspMod_FrcEl_GetMap2D(inf, &s.Spring, (k + ".Spring2D").c_str()) == 0)
                s.Spring.Kind = 2;
            if (iEntryExists(inf, (k + ".Damper").c_str()) &&
                SuspMod_FrcEl_GetMap(inf, &s.Damper, (k + ".Damper").c_str()) == 0) {
                // Active = 2 tells that a damper map accompanies the spring, against 1 for the
                // spring alone.
                s.Active = 2;
                s.Damper.Kind = 1;
            }
            // Tried after the one-dimensional map, so with both present Kind ends as 2 and the 2D
            // map is the one selected.
            if (iEntryExists(inf, (k + ".Damper2D.Data").c_str()) &&
                SuspMod_FrcEl_GetMap2D(inf, &s.Damper, (k + ".Damper2D").c_str()) == 0) {
                s.Active = 2;
                s.Damper.Kind = 2;
            }
        }
        if (cfg->BufferIncluded && toRead(cfg->SubstBufferPush[i])) {
            const std::string k = P + "Buffer." + id;
            for (int pp = 0; pp < 2; pp++) {
                // Push and pull are both mandatory, although the push entry's flag alone decides
                // whether the pair is read.
                tSusp_SubstModel &s = pp == 0 ? cfg->SubstBufferPush[i] : cfg->SubstBufferPull[i];
                const std::string kk = k + (pp == 0 ? ".Push" : ".Pull");
                if (SuspMod_FrcEl_GetMap(inf, &s.Spring, kk.c_str()) < 0) return fail();
                const char *tz0 = iGetStrOpt(inf, (kk + ".tz0").c_str(), nullptr);
                if (tz0 == nullptr) {
                    iFileError(inf, "Missing entry: %s", (kk + ".tz0").c_str());
                    return fail();
                }
                (pp == 0 ? cfg->BufPushTz0 : cfg->BufPullTz0)[i] = tz0;
            }
            // Set after the inner loop, when both directions have their map and tz0.
            cfg->SubstBufferPush[i].Active = cfg->SubstBufferPull[i].Active = 1;
        }
        if (cfg->StabiIncluded && (i & 1) == 0 && toRead(cfg->SubstStabi[i / 2])) {
            const std::string k = P + "Stabi." + Vehicle_TireNo_StrGen(1, i, 4);
            if (SuspMod_FrcEl_GetMap(inf, &cfg->SubstStabi[i / 2].Spring, k.c_str()) < 0)
                return fail();
            cfg->SubstStabi[i / 2].Active = 1;
        }
        // Parasitic stiffness takes a map only: no free length is asked for, unlike the spring and
        // damper substitutes.
        if (cfg->ParasiticsIncluded && toRead(cfg->SubstParasiticStiff[i])) {
            if (SuspMod_FrcEl_GetMap(inf, &cfg->SubstParasiticStiff[i].Spring,
                                     (P + "ParasiticStiff." + id).c_str()) < 0)
                return fail();
            cfg->SubstParasiticStiff[i].Active = 1;
        }
    }
    return 0;
}

int Susp_FrcSystem_Register_Dummy(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(dummyNew);
    d.Calc = Model_Op(dummyCalc);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_Susp_FrcSystem, "Dummy", &d);
}

int Susp_FrcSystem_Register_HookeanSystem(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(hookeanNew);
    d.Calc = Model_Op(hookeanCalc);
    // Needed here because New allocates the maps, while "Dummy" owns nothing.
    d.Delete = Model_Op(susp_HookeanSystemDelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_Susp_FrcSystem, "Hookean", &d);
}
