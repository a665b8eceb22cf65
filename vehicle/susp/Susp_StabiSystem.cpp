// Suspension stabilizer system (class 34): one stabilizer model for all axles of a vehicle, its
// front end and the per-axle substitutes it hands the static equilibrium; also the axle
// names the system keys use. Only the kind "Dummy" is built in. New at test-run start;
// Calc per cycle allocates nothing.
#include "vehicle/susp/Susp_DamperBufferStabi.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_FrcElWheel.h"

#include <algorithm>
#include <string>

namespace {

// Runs one stabilizer model for a vehicle and prepares a substitute spring per axle when the model
// needs one. Wheels are counted in pairs: wheel index i belongs to axle i / 2, which selects both
// the substitute and the axle name in its key. The life cycle is handed to the shared class
// functions together with this table. The configuration reading stores maps in the caller's
// configuration and releases them again if a later axle fails.
const tSusp_FrcElClassInfo StabiSystemClass = {
    ModelClass_Susp_StabiSystem, "Susp.StabiSystem", 1053, 2030, 4, "StabiSystem", 0};

} // namespace

const char *susp_AxleName(int, int, int axle)
{
    static const char *const Name[Susp_nWheelMax / 2] = {"F", "R", "R2", "F2", "R3", "R4"};
    // Wheels 4 and 5 form axle 2, named "R2". An axle outside the table gives an empty string.
    return axle >= 0 && axle < Susp_nWheelMax / 2 ? Name[axle] : "";
}

void Susp_FrcEl_CfgFree(tSusp_StabiSystemCfgIF *cfg)
{
    // Covers every axle entry, not just those in use, so it does not depend on the wheel count.
    for (tSusp_SubstModel &sm : cfg->SubstModel) {
        SuspMod_FrcEl_FreeMap(&sm.Spring);
        SuspMod_FrcEl_FreeMap(&sm.Damper);
    }
}

int Susp_StabiSystem_Init(tSusp_StabiSystem *sys)
{
    Susp_FrcEl_ClassReset(sys);
    return 0;
}

int Susp_StabiSystem_New(tInfo *inf, tSusp_StabiSystem *sys, int vehicleClassId, int vhclNo)
{
    return Susp_FrcEl_SystemNew(inf, sys, vehicleClassId, vhclNo, &StabiSystemClass);
}

int Susp_StabiSystem_Calc(tSusp_StabiSystem *sys, double dt)
{
    return Susp_FrcEl_ClassCalc(sys, dt);
}

void Susp_StabiSystem_Delete(tSusp_StabiSystem *sys)
{
    Susp_FrcEl_ClassDelete(sys);
}

int Susp_StabiSystem_GetCfgOutIF(tInfo *inf, tSusp_StabiSystemCfgIF *cfg, const char *kindName)
{
    cfg->TimeInvariant = 1;
    tSusp_StabiSystem *rec = susp_SysRecord(cfg->VehicleClassId, cfg->VhclNo,
                                                     &tSusp_VhclSystems::StabiSystem);
    // Maps read for earlier axles are freed first, then the vehicle's record is deleted if there
    // is one.
    auto fail = [cfg, rec] {
        Susp_FrcEl_CfgFree(cfg);
        if (rec != nullptr) Susp_StabiSystem_Delete(rec);
        return -1;
    };
    const int n = std::min(cfg->nWheels, Susp_nWheelMax);
    // The first axle's flag decides for all; the file key is consulted only when it is 0.
    int a = cfg->SubstModel[0].Active;
    if (a == 0) a = iGetLongOpt(inf, "Susp.StabiSystem.SubstModel.Active", 0);
    if (std::string(kindName != nullptr ? kindName : "") == "VK4SL") {
        if (n <= 0) return 0;
        a = 1;
    } else if (n <= 0 && a != 0) {
        return 0;
    }
    // Steps by wheel pairs: with four wheels i is 0 and 2, which sets axles 0 and 1.
    for (int i = 0; i < n; i += 2) cfg->SubstModel[i / 2].Active = a;
    if (a == 0) {
        if (susp_TimeInvariantKey(inf, "Susp.StabiSystem.TimeInvariant", &cfg->TimeInvariant) < 0)
            return fail();
    }
    for (int i = 0; i < n; i += 2) {
        tSusp_SubstModel &sm = cfg->SubstModel[i / 2];
        // Passed over only when no substitute is asked for and the model is time invariant. With
        // TimeInvariant = 0 each axle needs its spring.
        if (sm.Active == 0 && cfg->TimeInvariant != 0) continue;
        const std::string key = std::string("Susp.StabiSystem.SubstModel.") +
                                susp_AxleName(cfg->VehicleClassId, cfg->VhclNo, i / 2);
        // For wheels 2 and 3 the key is "Susp.StabiSystem.SubstModel.R".
        if (SuspMod_FrcEl_GetMap(inf, &sm.Spring, key.c_str()) < 0) return fail();
        sm.Active = 1;
    }
    return 0;
}
