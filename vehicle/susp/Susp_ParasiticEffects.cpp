// Parasitic effects of a wheel suspension (class 28): a parasitic stiffness and a parasitic
// friction acting on the wheel carrier besides the main elements, each with a kind of its own;
// the built-in kind "Hookean" is a spring over the carrier's vertical displacement. Front ends
// on the force-element pattern. New at test-run start; Calc per cycle allocates nothing.
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_DamperBufferStabi.h"
#include "vehicle/susp/Susp_FrcElWheel.h"
#include "vehicle/susp/Susp_Internal.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

// ---- helpers of the per-wheel front ends ----

int susp_FrcElWheelFileId(int suspId, int carBase, int trailerBase)
{
    int vclass, vhclNo, pos;
    Susp_FrcElId(suspId, &vclass, &vhclNo, &pos);
    // A negative pos counts as 0 for class 0, so the id does not drop below carBase: with carBase
    // 1021, pos 2 asks for id 1023, and pos -1 for 1021. In class 4 pos is added unchanged.
    return vclass == 4 ? InfoParam_GetFileId(1, vhclNo, trailerBase + pos)
                       : InfoParam_GetFileId(0, vhclNo, carBase + std::max(pos, 0));
}

// The dot is inserted here, so word comes without a leading one; callers append deeper parts such
// as ".Kind" to the result.
std::string susp_FrcElWheelKey(int suspId, const char *word)
{
    return std::string(SuspMod_SuspPreOfId(suspId)) + "." + word;
}

void Susp_FrcEl_IFUnset(tSusp_ParasiticIF *) {}
void Susp_FrcEl_CfgFree(tSusp_ParasiticCfgIF *cfg)
{
    SuspMod_FrcEl_FreeMap(&cfg->SubstModel.Spring);
    SuspMod_FrcEl_FreeMap(&cfg->SubstModel.Damper);
}

namespace {

// ---- kind "Hookean": Force = Amplify k(tz) ----

void *hookeanNew(tInfo *inf, void *cfgv, const char *)
{
    auto *cfg = static_cast<tSusp_ParasiticCfgIF *>(cfgv);
    // The error count is taken before reading, so that an error logged by the map reader rejects
    // the model even when its return value is not negative.
    const int err0 = susp_FrcElErrSum();
    auto *m = new (std::nothrow) tSusp_FrcElMap{};
    if (m == nullptr) return nullptr;
    const std::string key = susp_FrcElWheelKey(cfg->SuspModID, "Parasitic.Stiffness");
    if (SuspMod_FrcEl_GetMap(inf, m, key.c_str()) < 0 || susp_FrcElErrSum() != err0) {
        SuspMod_FrcEl_FreeMap(m);
        delete m;
        return nullptr;
    }
    return m;
}
int hookeanCalc(void *h, tSusp_ParasiticIF *pif, double)
{
    const auto *m = static_cast<const tSusp_FrcElMap *>(h);
    // The force depends on the present displacement alone: no time step enters and nothing is
    // carried over from one cycle to the next.
    pif->Force = SuspMod_FrcEl_Frc(m, pif->tWheelCarrier_z);
    return 0;
}
void hookeanDelete(void *h)
{
    // The map's contents are released first, because they are reached through the record that
    // delete then ends.
    auto *m = static_cast<tSusp_FrcElMap *>(h);
    SuspMod_FrcEl_FreeMap(m);
    delete m;
}

int none(tSusp_FrcElClass<tSusp_ParasiticCfgIF, tSusp_ParasiticIF> *)
{
    return 0;
}

} // namespace

int Susp_ParasiticEffects_Register_HookeanSpring(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(hookeanNew);
    d.Calc = Model_Op(hookeanCalc);
    d.Delete = Model_Op(hookeanDelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_Susp_ParasiticEffects, "Hookean", &d);
}

// ---- front end ----

int Susp_ParasiticEffects_New(tInfo *inf, tSuspMod *mod)
{
    tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod);
    if (w == nullptr) return -1;
    const int err0 = susp_FrcElErrSum();
    const int id = mod->iTire;
    const std::string sp = susp_FrcElWheelKey(id, "Parasitic.Stiffness");
    // "Hookean" with Amplify 0 is no stiffness.
    const char *kind = iGetStrOpt(inf, (sp + ".Kind").c_str(), "NoModel");
    char k[64] = "";
    // Only the first word is compared, so "Hookean 1" still matches "Hookean". The width 63 leaves
    // room for the terminator in k, and a blank kind leaves k empty.
    sscanf(kind, "%63s", k);
    const bool off = strcmp(k, "Hookean") == 0 && iGetDbl(inf, (sp + ".Amplify").c_str()) == 0.0;
    // 1 stands for "no model", so a stiffness that is switched off adds 1 to the result just as an
    // absent one does.
    int s = 1;
    if (!off) {
        s = susp_FrcElOptWheelNew(inf, &w->ParStiff, id, ModelClass_Susp_ParasiticEffects,
                                  sp.c_str(), "NoModel", "NoModel",
                                  susp_FrcElWheelFileId(id, 1021, 2013), none);
        if (s < 0) return -1;
    }
    w->ParStiff.CfgIF.Type = 0;
    const int f = susp_FrcElOptWheelNew(
        inf, &w->ParFric, id, ModelClass_Susp_ParasiticEffects,
        susp_FrcElWheelKey(id, "Parasitic.Friction").c_str(), "NoModel", "NoModel",
        susp_FrcElWheelFileId(id, 1027, 2016), [](auto *r) {
            r->CfgIF.Type = 1;
            return 0;
        });
    // The count dates from before the stiffness was read, so any error logged since then fails the
    // whole set-up, and the stiffness already built is deleted along with the friction.
    if (f < 0 || susp_FrcElErrSum() != err0) {
        Susp_ParasiticEffects_Delete(mod);
        return -1;
    }
    // 0 both, 1 friction only, 2 stiffness only, 3 neither.
    return (s == 1 ? 1 : 0) + (f == 1 ? 2 : 0);
}

int Susp_ParasiticEffects_Calc(double dt, tSuspMod *mod)
{
    tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod);
    if (w == nullptr) return 0;
    const int a = Susp_FrcEl_ClassCalc(&w->ParStiff, dt);
    // Until the start phase is over the friction is not evaluated and counts as success, while the
    // stiffness is evaluated in every state. Both results are gathered before the check, so a
    // failing stiffness does not skip the friction.
    const int b = SimCore.State > SCState_StartWaitAnim ? Susp_FrcEl_ClassCalc(&w->ParFric, dt) : 0;
    return a < 0 || b < 0 ? -1 : 0;
}

void Susp_ParasiticEffects_Delete(tSuspMod *mod)
{
    if (tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod)) {
        Susp_FrcEl_ClassDelete(&w->ParStiff);
        Susp_FrcEl_ClassDelete(&w->ParFric);
    }
}

void Susp_ParasiticEffects_Init(tSuspMod *mod)
{
    if (tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod)) {
        Susp_FrcEl_ClassReset(&w->ParStiff);
        Susp_FrcEl_ClassReset(&w->ParFric);
    }
}

int Susp_ParasiticStiffness_GetCfgOutIF(tInfo *inf, tSusp_ParasiticCfgIF *cfg, const char *kindName)
{
    cfg->TimeInvariant = 1;
    // A caller that has already set Active gets the key without a wheel prefix, and the file's
    // Active entry is then not read.
    const bool preset = cfg->SubstModel.Active != 0;
    const std::string pre = preset ? "Susp.Parasitic.Stiffness"
                                   : susp_FrcElWheelKey(cfg->SuspModID, "Parasitic.Stiffness");
    if (!preset) cfg->SubstModel.Active = iGetIntOpt(inf, (pre + ".SubstModel.Active").c_str(), 0);
    // This kind needs the substitute spring whatever the file says, so the TimeInvariant question
    // below is skipped.
    if (kindName != nullptr && strcmp(kindName, "VK4SL") == 0) cfg->SubstModel.Active = 1;
    if (!cfg->SubstModel.Active) {
        // a whole number: a word is refused rather than taken as 0
        int ti = 0;
        if (susp_TimeInvariantKey(inf, (pre + ".TimeInvariant").c_str(), &ti) < 0) return -1;
        // A nonzero entry ends here with no spring map read and Active still 0. With 0 the model
        // is not time-invariant by itself, so the map below becomes mandatory.
        if (ti != 0) return 0;
    }
    if (SuspMod_FrcEl_GetMap(inf, &cfg->SubstModel.Spring, (pre + ".SubstModel").c_str()) < 0)
        return -1;
    // Set only once the map has been read, which also covers the case that came here through
    // TimeInvariant = 0 with Active still 0.
    cfg->SubstModel.Active = 1;
    return 0;
}
