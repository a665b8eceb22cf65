// Suspension stabilizers (class 35, one per axle, held by the left wheel's record): the front end
// and the kind "Hookean", whose force follows the difference of both sides' stabilizer lengths
// and acts on the two wheels with opposite signs. New at test-run start; Calc per cycle
// allocates nothing.
#include "vehicle/susp/Susp_DamperBufferStabi.h"

#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_FrcElWheel.h"
#include "vehicle/susp/Susp_Internal.h"

#include <new>
#include <string>

namespace {

void hookeanDelete(void *instance)
{
    auto *m = static_cast<tSusp_FrcElMap *>(instance);
    if (m == nullptr) return;
    SuspMod_FrcEl_FreeMap(m);
    delete m;
}

void *hookeanNew(tInfo *inf, void *cfgArg, const char *)
{
    const auto *cfg = static_cast<const tSusp_StabiCfgIF *>(cfgArg);
    if (inf == nullptr || cfg == nullptr) return nullptr;
    const int err0 = susp_FrcElErrSum();
    auto *m = new (std::nothrow) tSusp_FrcElMap{};
    if (m == nullptr) return nullptr;
    const std::string key = std::string(SuspMod_SuspPreOfId(cfg->SuspModID)) + ".Stabi";
    if (SuspMod_FrcEl_GetMap(inf, m, key.c_str()) < 0 || susp_FrcElErrSum() != err0) {
        hookeanDelete(m);
        return nullptr;
    }
    return m;
}

// A right side longer than the left by x pushes the left wheel with F(x) and pulls the right
// wheel with the same force.
int hookeanCalc(void *instance, tSusp_StabiIF *sif, double)
{
    const auto *m = static_cast<const tSusp_FrcElMap *>(instance);
    const double f = SuspMod_FrcEl_Frc(m, sif->R.length - sif->L.length);
    sif->L.Force = f;
    sif->R.Force = -f;
    return 0;
}

} // namespace

int Susp_Stabi_Register_HookeanSpring(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(hookeanNew);
    d.Calc = Model_Op(hookeanCalc);
    d.Delete = Model_Op(hookeanDelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_Susp_Stabi, "Hookean", &d);
}

// ---- front end ----

namespace {

const tSusp_FrcElClassInfo StabiClass = {ModelClass_Susp_Stabi, "Stabi", 1054, 2031, 8, nullptr, 0};

// The wheel's front end, NULL while its records are not linked.
tSusp_Stabi *stabiOf(tSuspMod *mod)
{
    tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod);
    return w != nullptr ? &w->Stabi : nullptr;
}

} // namespace

void Susp_FrcEl_IFUnset(tSusp_StabiIF *sif)
{
    sif->L.CtrlIn = sif->R.CtrlIn = Susp_CtrlUnset;
}

void Susp_FrcEl_CfgFree(tSusp_StabiCfgIF *cfg)
{
    SuspMod_FrcEl_FreeMap(&cfg->SubstModel.Spring);
    SuspMod_FrcEl_FreeMap(&cfg->SubstModel.Damper);
}

int Susp_Stabi_Init(tSuspMod *mod)
{
    if (tSusp_Stabi *rec = stabiOf(mod)) Susp_FrcEl_ClassReset(rec);
    return 0;
}

int Susp_Stabi_New(tInfo *inf, tSuspMod *mod)
{
    tSusp_Stabi *rec = stabiOf(mod);
    return rec != nullptr ? Susp_FrcEl_WheelNew(inf, rec, mod->iTire, &StabiClass) : -1;
}

int Susp_Stabi_Calc(double dt, tSuspMod *mod)
{
    tSusp_Stabi *rec = stabiOf(mod);
    return rec != nullptr ? Susp_FrcEl_ClassCalc(rec, dt) : 0;
}

void Susp_Stabi_Delete(tSuspMod *mod)
{
    if (tSusp_Stabi *rec = stabiOf(mod)) Susp_FrcEl_ClassDelete(rec);
}

int Susp_Stabi_GetCfgOutIF(tInfo *inf, tSusp_StabiCfgIF *cfg, const char *kindName)
{
    auto fail = [cfg] {
        susp_WheelFail(cfg, cfg->SuspModID, Susp_Stabi_Delete);
        return -1;
    };
    const bool vk4sl = std::string(kindName != nullptr ? kindName : "") == "VK4SL";
    std::string q;
    const int rc = susp_SubstStart(inf, cfg->SuspModID, "Stabi", vk4sl, &cfg->SubstModel.Active,
                                   &cfg->TimeInvariant, q);
    if (rc <= 0) return rc < 0 ? fail() : 0;
    if (SuspMod_FrcEl_GetMap(inf, &cfg->SubstModel.Spring, (q + ".SubstModel").c_str()) < 0)
        return fail();
    cfg->SubstModel.Active = 1;
    return 0;
}
