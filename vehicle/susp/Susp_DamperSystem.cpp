// Suspension damper system (class 30): one damper model for all wheels of a vehicle, its front
// end and the substitute models it hands the static equilibrium. Only the kind "Dummy" is built
// in; real systems come from user kinds or FMUs. New at test-run start; Calc per cycle
// allocates nothing.
#include "vehicle/susp/Susp_DamperBufferStabi.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_FrcElWheel.h"

#include <algorithm>
#include <string>

namespace {

const tSusp_FrcElClassInfo DamperSystemClass = {
    ModelClass_Susp_DamperSystem, "Susp.DamperSystem", 1039, 2022, 4, "DamperSystem", 0};

} // namespace

void Susp_FrcEl_CfgFree(tSusp_DamperSystemCfgIF *cfg)
{
    for (tSusp_SubstModel &sm : cfg->SubstModel) {
        SuspMod_FrcEl_FreeMap(&sm.Spring);
        SuspMod_FrcEl_FreeMap(&sm.Damper);
    }
}

int Susp_DamperSystem_Init(tSusp_DamperSystem *sys)
{
    Susp_FrcEl_ClassReset(sys);
    return 0;
}

int Susp_DamperSystem_New(tInfo *inf, tSusp_DamperSystem *sys, int vehicleClassId, int vhclNo)
{
    return Susp_FrcEl_SystemNew(inf, sys, vehicleClassId, vhclNo, &DamperSystemClass);
}

int Susp_DamperSystem_Calc(tSusp_DamperSystem *sys, double dt)
{
    return Susp_FrcEl_ClassCalc(sys, dt);
}

void Susp_DamperSystem_Delete(tSusp_DamperSystem *sys)
{
    Susp_FrcEl_ClassDelete(sys);
}

int Susp_DamperSystem_GetCfgOutIF(tInfo *inf, tSusp_DamperSystemCfgIF *cfg, const char *kindName)
{
    cfg->TimeInvariant = 1;
    tSusp_DamperSystem *rec = susp_SysRecord(cfg->VehicleClassId, cfg->VhclNo,
                                                     &tSusp_VhclSystems::DamperSystem);
    auto fail = [cfg, rec] {
        Susp_FrcEl_CfgFree(cfg);
        if (rec != nullptr) Susp_DamperSystem_Delete(rec);
        return -1;
    };
    const int n = std::min(cfg->nWheels, Susp_nWheelMax);
    int a = cfg->SubstModel[0].Active;
    if (a == 0) a = iGetLongOpt(inf, "Susp.DamperSystem.SubstModel.Active", 0);
    if (std::string(kindName != nullptr ? kindName : "") == "VK4SL") {
        if (n <= 0) return 0;
        for (int i = 0; i < n; i++) cfg->SubstModel[i].Active = 1;
    } else {
        for (int i = 0; i < n; i++) cfg->SubstModel[i].Active = a;
        if (n <= 0 && a != 0) return 0;
        const char *key = "Susp.DamperSystem.TimeInvariant";
        if (a == 0 && susp_TimeInvariantKey(inf, key, &cfg->TimeInvariant) < 0) return fail();
    }
    for (int i = 0; i < n; i++) {
        if (cfg->SubstModel[i].Active == 0 && cfg->TimeInvariant != 0) continue;
        const std::string base = std::string("Susp.DamperSystem.SubstModel.") + SuspMod_StrId_uc(i);
        if (susp_DamperSubst_Read(inf, &cfg->SubstModel[i], base.c_str()) < 0) return fail();
    }
    return 0;
}
