// Suspension springs: the force characteristic of an element, the spring kind "Hookean" of
// class 27, the spring system kinds "Dummy" and "Hookean" of class 26, and the kind "Dummy"
// (no force) of the other force-element classes and of the suspension control. New at
// test-run start; Calc per cycle allocates nothing.
#include "vehicle/susp/Susp.h"

#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "vehicle/susp/Susp_Internal.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

int SuspMod_FrcEl_GetMap(tInfo *inf, const char *key, tSusp_FrcElMap *map)
{
    map->Amplify = iGetDblOpt(inf, (std::string(key) + ".Amplify").c_str(), 1.0);
    if (map->Amplify < 0.0) {
        LogErrF(EC_Init, "Negative amplification is set for '%s'", key);
        return -1;
    }
    const int kind = InfoKeyKind(inf, key);
    if (kind == 1) { // one number: a constant stiffness
        map->Kind = 0;
        map->Value = iGetDbl(inf, key);
        if (map->Value < 0.0) {
            LogErrF(EC_Init, "Negative stiffness is set for '%s'", key);
            return -1;
        }
        return 0;
    }
    int rows = 0;
    double *t = kind == 2 ? iGetTable2(inf, key, 2, &rows) : nullptr;
    if (t == nullptr || rows < 1) {
        free(t);
        LogErrF(EC_Init, "Can't initalize characteristic '%s'", key);
        return -1;
    }
    // Column-major: deflections first, then forces.
    std::vector<float> force(t + rows, t + 2 * rows);
    map->Map = LMInit2(t, force.data(), rows, 0);
    free(t);
    if (map->Map == nullptr) {
        LogErrF(EC_Init, "Can't initalize characteristic '%s'", key);
        return -1;
    }
    map->Kind = 1;
    const double k0 = LMEvalDerive(map->Map, 0.0);
    if (k0 < 0.0) {
        LogErrF(EC_Init, "Characteristic '%s' with negative stiffness dF/-dl(0.0)=%g N/m)", key,
                k0);
        return -1;
    }
    return 0;
}

double SuspMod_FrcEl_CalcFrc(const tSusp_FrcElMap *map, double x)
{
    return map->Amplify * (map->Kind != 0 ? LMEval(map->Map, x) : map->Value * x);
}

namespace {

// Reads the spring of the wheel's suspension: the characteristic under "<pre>.Spring" and its
// force-free length "<pre>.Spring.l0" (without it the start conditions find l0). 0 or -1.
int readHookean(tInfo *inf, int suspNo, tSusp_FrcElMap *ch, int *startCond)
{
    const std::string key = std::string(SuspMod_SuspPre(suspNo)) + ".Spring";
    if (SuspMod_FrcEl_GetMap(inf, key.c_str(), ch) < 0) return -1;
    if (ch->Amplify != 0.0) {
        const std::string l0 = key + ".l0";
        if (InfoKeyKind(inf, l0.c_str()) != 0) {
            ch->l0 = iGetDbl(inf, l0.c_str());
            *startCond = 0;
        } else {
            *startCond = 1;
        }
    }
    return 0;
}

void hookeanDelete(void *instance)
{
    auto *ch = static_cast<tSusp_FrcElMap *>(instance);
    if (ch == nullptr) return;
    LMDelete(ch->Map);
    delete ch;
}

void *hookeanNew(tInfo *inf, void *cfgArg, const char *)
{
    // Every force-element class creates its kinds with the same signature; the spring's
    // configuration record is what the suspension hands this class.
    auto *cfg = static_cast<tSusp_SpringCfgIF *>(cfgArg);
    if (inf == nullptr || cfg == nullptr) return nullptr;
    const int nError0 = Log_nError;
    auto *ch = new (std::nothrow) tSusp_FrcElMap{};
    if (ch == nullptr) return nullptr;
    if (readHookean(inf, cfg->SuspModID, ch, &cfg->SpringStartCond) < 0) {
        hookeanDelete(ch);
        return nullptr;
    }
    cfg->StartCondParam = &ch->l0;
    cfg->TimeInvariant = 1;
    if (Log_nError != nError0) {
        hookeanDelete(ch);
        return nullptr;
    }
    return ch;
}

// x = l0 - length: a compressed spring pushes with a positive force.
int hookeanCalc(void *instance, tSusp_FrcElIF *fif, double)
{
    const auto *ch = static_cast<const tSusp_FrcElMap *>(instance);
    fif->Force = SuspMod_FrcEl_CalcFrc(ch, ch->l0 - fif->length);
    return 0;
}

// "Hookean" spring system: the spring of each wheel's suspension, 12 characteristics.
void hookeanSystemDelete(void *instance)
{
    auto *ch = static_cast<tSusp_FrcElMap *>(instance);
    if (ch == nullptr) return;
    for (int i = 0; i < 12; i++) LMDelete(ch[i].Map);
    delete[] ch;
}

void *hookeanSystemNew(tInfo *inf, void *cfgArg, const char *)
{
    auto *cfg = static_cast<tSusp_SpringSystemCfgIF *>(cfgArg);
    if (inf == nullptr || cfg == nullptr) return nullptr;
    const int nError0 = Log_nError;
    auto *ch = new (std::nothrow) tSusp_FrcElMap[12]{};
    if (ch == nullptr) return nullptr;
    for (int i = 0; i < cfg->nWheels && i < 12; i++) {
        // Wheel position i of the car is its suspension number.
        if (readHookean(inf, i, &ch[i], &cfg->SpringStartCond[i]) < 0) {
            hookeanSystemDelete(ch);
            return nullptr;
        }
        cfg->StartCondParam[i] = &ch[i].l0;
    }
    cfg->TimeInvariant = 1;
    if (Log_nError != nError0) {
        hookeanSystemDelete(ch);
        return nullptr;
    }
    return ch;
}

int hookeanSystemCalc(void *instance, tSusp_SystemIF *sif, double)
{
    const auto *ch = static_cast<const tSusp_FrcElMap *>(instance);
    const auto *cfg = static_cast<const tSusp_SpringSystemCfgIF *>(sif->CfgIF);
    const int n = cfg != nullptr ? std::min(cfg->nWheels, 12) : 0;
    for (int i = 0; i < n; i++) sif->Force[i] = SuspMod_FrcEl_CalcFrc(&ch[i], ch[i].l0 - sif->length[i]);
    return 0;
}

// The "Dummy" kind of every force-element class: a handle that owns nothing, no output.
int DummyElement;
void *dummyNew(tInfo *, void *, const char *)
{
    return &DummyElement;
}
// Calc of an element class and of a system class: the suspension calls each through its class's
// exact signature.
int dummyElCalc(void *, tSusp_FrcElIF *, double)
{
    return 0;
}
int dummySysCalc(void *, tSusp_SystemIF *, double)
{
    return 0;
}

} // namespace

int Susp_Spring_Register_HookeanSpring(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(hookeanNew);
    d.Calc = Model_Op(hookeanCalc);
    d.Delete = Model_Op(hookeanDelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_Susp_Spring, "Hookean", &d);
}

namespace {

// system: the class computes all wheels of a vehicle at once (tSusp_SystemIF), else one element.
int registerDummy(int modelClass, bool system)
{
    tModelClassDesc d{};
    d.New = Model_Op(dummyNew);
    d.Calc = system ? Model_Op(dummySysCalc) : Model_Op(dummyElCalc);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(modelClass, "Dummy", &d);
}

} // namespace

int Susp_SpringSystem_Register_Dummy(void)
{
    return registerDummy(ModelClass_Susp_SpringSystem, true);
}
int Susp_FrcSystem_Register_Dummy(void)
{
    return registerDummy(ModelClass_Susp_FrcSystem, true);
}
int SuspExtFrcs_Register_Dummy(void)
{
    return registerDummy(ModelClass_SuspExtFrcs, false);
}
int Susp_ParasiticEffects_Register_Dummy(void)
{
    return registerDummy(ModelClass_Susp_ParasiticEffects, false);
}
int Susp_TopMount_Register_Dummy(void)
{
    return registerDummy(ModelClass_Susp_TopMount, false);
}
int Susp_DamperSystem_Register_Dummy(void)
{
    return registerDummy(ModelClass_Susp_DamperSystem, true);
}
int Susp_Damper_Register_Dummy(void)
{
    return registerDummy(ModelClass_Susp_Damper, false);
}
int Susp_StabiSystem_Register_Dummy(void)
{
    return registerDummy(ModelClass_Susp_StabiSystem, true);
}
int Susp_Stabi_Register_Dummy(void)
{
    return registerDummy(ModelClass_Susp_Stabi, false);
}
int Susp_BufferSystem_Register_Dummy(void)
{
    return registerDummy(ModelClass_Susp_BufferSystem, true);
}
int Susp_Buffer_Register_Dummy(void)
{
    return registerDummy(ModelClass_Susp_Buffer, false);
}
int SuspControl_Register_Dummy(void)
{
    return registerDummy(ModelClass_SuspControl, false);
}

int Susp_SpringSystem_Register_HookeanSpringSystem(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(hookeanSystemNew);
    d.Calc = Model_Op(hookeanSystemCalc);
    d.Delete = Model_Op(hookeanSystemDelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_Susp_SpringSystem, "Hookean", &d);
}
