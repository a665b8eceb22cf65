// Suspension buffer system (class 32): one buffer model for all wheels of a vehicle, its front
// end and the substitute end stops it hands the static equilibrium. Only the kind "Dummy" is
// built in; real systems come from user kinds or FMUs. New at test-run start; Calc per cycle
// allocates nothing.
#include "vehicle/susp/Susp_DamperBufferStabi.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_FrcElWheel.h"

#include <algorithm>
#include <string>

namespace {

const tSusp_FrcElClassInfo BufferSystemClass = {
    ModelClass_Susp_BufferSystem, "Susp.BufferSystem", 1046, 2026, 4, "BufferSystem", 0};

} // namespace

void Susp_FrcEl_CfgFree(tSusp_BufferSystemCfgIF *cfg)
{
    for (int i = 0; i < Susp_nWheelMax; i++)
        for (tSusp_SubstModel *sm : {&cfg->SubstModelPush[i], &cfg->SubstModelPull[i]}) {
            SuspMod_FrcEl_FreeMap(&sm->Spring);
            SuspMod_FrcEl_FreeMap(&sm->Damper);
        }
}

int Susp_BufferSystem_Init(tSusp_BufferSystem *sys)
{
    Susp_FrcEl_ClassReset(sys);
    return 0;
}

int Susp_BufferSystem_New(tInfo *inf, tSusp_BufferSystem *sys, int vehicleClassId, int vhclNo)
{
    return Susp_FrcEl_SystemNew(inf, sys, vehicleClassId, vhclNo, &BufferSystemClass);
}

int Susp_BufferSystem_Calc(tSusp_BufferSystem *sys, double dt)
{
    return Susp_FrcEl_ClassCalc(sys, dt);
}

void Susp_BufferSystem_Delete(tSusp_BufferSystem *sys)
{
    Susp_FrcEl_ClassDelete(sys);
}

int Susp_BufferSystem_GetCfgOutIF(tInfo *inf, tSusp_BufferSystemCfgIF *cfg, const char *kindName)
{
    cfg->TimeInvariant = 1;
    tSusp_BufferSystem *rec = susp_SysRecord(cfg->VehicleClassId, cfg->VhclNo,
                                                     &tSusp_VhclSystems::BufferSystem);
    auto fail = [cfg, rec] {
        Susp_FrcEl_CfgFree(cfg);
        if (rec != nullptr) Susp_BufferSystem_Delete(rec);
        return -1;
    };
    const int n = std::min(cfg->nWheels, Susp_nWheelMax);
    int a = cfg->SubstModelPush[0].Active;
    if (a == 0) a = iGetLongOpt(inf, "Susp.BufferSystem.SubstModel.Active", 0);
    const bool vk4sl = std::string(kindName != nullptr ? kindName : "") == "VK4SL";
    if (vk4sl && n <= 0) return 0;
    for (int i = 0; i < n; i++)
        cfg->SubstModelPush[i].Active = cfg->SubstModelPull[i].Active = vk4sl ? 1 : a;
    if (!vk4sl) {
        if (n <= 0 && a != 0) return 0;
        const char *key = "Susp.BufferSystem.TimeInvariant";
        if (a == 0 && susp_TimeInvariantKey(inf, key, &cfg->TimeInvariant) < 0) return fail();
    }
    for (int i = 0; i < n; i++) {
        if (cfg->SubstModelPush[i].Active == 0 && cfg->TimeInvariant != 0) continue;
        const std::string base = std::string("Susp.BufferSystem.SubstModel.") + SuspMod_StrId_uc(i);
        // Each wheel's stops engage at lengths of its own kinematics.
        const int suspNo =
            cfg->VehicleClassId == 4 ? 1000 * (cfg->VhclNo + 1) + i : 1000 * cfg->VhclNo + i;
        if (susp_BufferSubst_Read(inf, &cfg->SubstModelPush[i].Spring, (base + ".Push").c_str(),
                                  suspNo) < 0 ||
            susp_BufferSubst_Read(inf, &cfg->SubstModelPull[i].Spring, (base + ".Pull").c_str(),
                                  suspNo) < 0)
            return fail();
        cfg->SubstModelPush[i].Active = cfg->SubstModelPull[i].Active = 1;
    }
    return 0;
}
