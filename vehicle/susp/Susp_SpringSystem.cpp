// The vehicle's spring system (class 26): one instance computes the springs of all wheels. Its
// front end on the shared pattern (default "NotUsed": no system, each wheel has its own
// spring), the configuration reading of an FMU kind, and the kinds "Dummy" and "Hookean".
#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_FrcElWheel.h"
#include "vehicle/susp/Susp_Internal.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace {

// Serves the springs of a whole vehicle through one record and one instance, which for the Hookean
// kind is an array with one characteristic per wheel. The configuration holds parallel arrays,
// indexed by wheel position, for substitutes and start parameters. New fills them and Calc reads
// lengths and writes forces at the same index. Loops are limited to Susp_nWheelMax, the size of
// the instance array. The start parameters may point into the instance, so a failed New clears
// them.
const tSusp_FrcElClassInfo SpringSystemClass = {
    ModelClass_Susp_SpringSystem, "Susp.SpringSystem", 1014, 2009, 4, "SpringSystem", 4};


void *hookeanNew(tInfo *inf, void *cfgArg, const char *)
{
    auto *cfg = static_cast<tSusp_SpringSystemCfgIF *>(cfgArg);
    if (inf == nullptr || cfg == nullptr) return nullptr;
    cfg->TimeInvariant = 1;
    // SubstModel and StartCondParam are handed over as arrays and filled for each wheel that is
    // read.
    return susp_HookeanSystemNew(inf, cfg->VehicleClassId, cfg->VhclNo, cfg->nWheels,
                                 cfg->SubstModel, cfg->StartCondParam);
}

int hookeanCalc(void *instance, tSusp_SystemIF *sif, double)
{
    const auto *ch = static_cast<const tSusp_FrcElMap *>(instance);
    const auto *cfg = static_cast<const tSusp_SpringSystemCfgIF *>(sif->CfgIF);
    // The wheel count comes from the configuration and is capped at the length of the instance
    // array. Forces of wheels beyond it are not written.
    const int n = std::min(cfg->nWheels, Susp_nWheelMax);
    for (int i = 0; i < n; i++) sif->Force[i] = SuspMod_FrcEl_Frc(&ch[i], ch[i].l0 - sif->length[i]);
    return 0;
}

// Only its address matters: it gives the Dummy kind an instance that is not null although there is
// no data. It is static, so no Delete is registered for it.
int DummySystem;
void *dummyNew(tInfo *, void *, const char *)
{
    return &DummySystem;
}
int dummyCalc(void *, tSusp_SystemIF *, double)
{
    // The interface's forces are left as they are.
    return 0;
}

} // namespace

int susp_SuspId(int vclass, int vhclNo, int i)
{
    // Class 4 ids start at 1000 per vehicle: vehicle 0, wheel 2 gives 1002, and vehicle 1, wheel 3
    // gives 2003. In other classes the id is the wheel position itself.
    return vclass == 4 ? 1000 * (vhclNo + 1) + i : i;
}

tSusp_FrcElMap *susp_HookeanSystemNew(tInfo *inf, int vclass, int vhclNo, int nWheels,
                                      tSusp_SubstModel *subst, double **startCond)
{
    const int err0 = susp_FrcElErrSum();
    // The full array is allocated and zeroed whatever the wheel count, because the delete function
    // walks all Susp_nWheelMax entries, including those never read.
    auto *ch = new (std::nothrow) tSusp_FrcElMap[Susp_nWheelMax]{};
    if (ch == nullptr) return nullptr;
    const int n = std::clamp(nWheels, 0, Susp_nWheelMax);
    int rc = 0;
    for (int i = 0; i < n && rc == 0; i++) {
        // Set before the read, so a wheel that fails already has its pointer. The loop then stops
        // and the branch below clears the whole array.
        startCond[i] = &ch[i].l0;
        rc = susp_HookeanRead(inf, susp_SuspId(vclass, vhclNo, i), &ch[i], &subst[i]);
    }
    if (rc < 0 || susp_FrcElErrSum() != err0) {
        // All entries are cleared, since those already set point into the array deleted next.
        std::fill_n(startCond, Susp_nWheelMax, nullptr);
        susp_HookeanSystemDelete(ch);
        return nullptr;
    }
    return ch;
}

void susp_HookeanSystemDelete(void *instance)
{
    auto *ch = static_cast<tSusp_FrcElMap *>(instance);
    if (ch == nullptr) return;
    // Each element's map is released before the array itself, which must go with delete[] to match
    // its allocation.
    for (int i = 0; i < Susp_nWheelMax; i++) SuspMod_FrcEl_FreeMap(&ch[i]);
    delete[] ch;
}

int Susp_SpringSystem_Init(tSusp_SpringSystem *sys)
{
    Susp_FrcEl_ClassReset(sys);
    return 0;
}

int Susp_SpringSystem_New(tInfo *inf, tSusp_SpringSystem *sys, int vclass, int vhclNo)
{
    return Susp_FrcEl_SystemNew(inf, sys, vclass, vhclNo, &SpringSystemClass);
}

int Susp_SpringSystem_Calc(tSusp_SpringSystem *sys, double dt)
{
    return Susp_FrcEl_ClassCalc(sys, dt);
}

void Susp_SpringSystem_Delete(tSusp_SpringSystem *sys)
{
    Susp_FrcEl_ClassDelete(sys);
}

int Susp_SpringSystem_GetCfgOutIF(tInfo *inf, tSusp_SpringSystemCfgIF *cfg, const char *kindName,
                                  double **startCondParam)
{
    const char *const Pre = "Susp.SpringSystem";
    cfg->TimeInvariant = 1;
    tSusp_SpringSystem *rec = nullptr;
    // The record is wanted only for the clean-up on failure. Classes 1 and 3 share the car's
    // record, class 4 looks up its vehicle number, and an unknown class is logged and leaves the
    // pointer null.
    if (cfg->VehicleClassId == 1 || cfg->VehicleClassId == 3)
        rec = Susp_CarSystems.SpringSystem;
    else if (cfg->VehicleClassId != 4)
        LogErrF(EC_Init, "Unknown tVhclClass_Id %d", cfg->VehicleClassId);
    else if (const tSusp_VhclSystems *v = Susp_SystemsOf(4, cfg->VhclNo))
        rec = v->SpringSystem;
    auto failDelete = [&] {
        if (rec != nullptr) Susp_SpringSystem_Delete(rec);
        return -1;
    };
    const bool vk4sl = kindName != nullptr && strcmp(kindName, "VK4SL") == 0;
    const int n = std::clamp(cfg->nWheels, 0, Susp_nWheelMax);
    // The first wheel's flag stands for the whole vehicle. The optional file key is asked only
    // when that flag is 0.
    int a = cfg->SubstModel[0].Active;
    if (a == 0) a = iGetIntOpt(inf, "Susp.SpringSystem.SubstModel.Active", 0);
    if (vk4sl) {
        if (n <= 0) return 0;
        a = 1;
    } else if (n <= 0 && a) {
        return 0;
    }
    // One decision for all wheels: the per-wheel code below reads the flag from its own entry.
    for (int i = 0; i < n; i++) cfg->SubstModel[i].Active = a;
    if (a == 0) {
        const char *ti = "Susp.SpringSystem.TimeInvariant";
        // Without a substitute the file must say whether the model is time invariant. This is
        // checked before the return for zero wheels, so the key is required even then.
        if (!iEntryExists(inf, ti)) {
            iFileError(inf, "Missing entry: %s", ti);
            return failDelete();
        }
        cfg->TimeInvariant = iGetInt(inf, ti);
        if (n <= 0) return 0;
    }
    for (int i = 0; i < n; i++) {
        const std::string id = SuspMod_StrId_uc(i);
        // VK4SL gets no start parameters, nor does a caller that passed no array.
        cfg->StartCondParam[i] = vk4sl || startCondParam == nullptr ? nullptr : startCondParam[i];
        // A time-invariant wheel without a substitute needs at most its start value, for example
        // from "Susp.SpringSystem.FL.StartCondParam". Absence of that key is logged and the next
        // wheel follows.
        if (cfg->TimeInvariant && cfg->SubstModel[i].Active == 0) {
            if (cfg->StartCondParam[i] == nullptr) continue;
            const std::string key = std::string(Pre) + "." + id + ".StartCondParam";
            if (iEntryExists(inf, key.c_str())) {
                *cfg->StartCondParam[i] = iGetDbl(inf, key.c_str());
                tSuspMod *mod = nullptr;
                AssignSuspMod(&mod, susp_SuspId(cfg->VehicleClassId, cfg->VhclNo, i));
                if (mod != nullptr) mod->FrcEl.Spring.SpringStartCond = 1;
            } else {
                Log("Susp.SpringSystem: No entry for key %s:\nvariation of StartCondParam "
                    "deactivated\n\n",
                    key.c_str());
            }
            continue;
        }
        // For wheel 1 the characteristic is read from "Susp.SpringSystem.SubstModel.FR" and the
        // free length from the same key with ".l0". Both are required, and a failure at one wheel
        // ends the reading for all.
        const std::string sk = std::string(Pre) + ".SubstModel." + id;
        if (SuspMod_FrcEl_GetMap(inf, &cfg->SubstModel[i].Spring, sk.c_str()) < 0)
            return failDelete();
        const std::string l0 = sk + ".l0";
        if (!iEntryExists(inf, l0.c_str())) {
            iFileError(inf, "Missing entry: %s", l0.c_str());
            return failDelete();
        }
        if (susp_GetFreeLength(inf, l0.c_str(), &cfg->SubstModel[i].Spring.l0) < 0)
            return failDelete();
        // Wheels that came here through TimeInvariant = 0 still have Active = 0.
        cfg->SubstModel[i].Active = 1;
        if (cfg->StartCondParam[i] != nullptr) {
            Log("Susp.SpringSystem: substitute model for preparation phase required:\n variation "
                "of StartCondParam deactivated\n\n");
            // The start conditions cannot vary the model and use its substitute at once, so this
            // wheel's parameter is withdrawn.
            cfg->StartCondParam[i] = nullptr;
        }
    }
    return 0;
}

int Susp_SpringSystem_Register_Dummy(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(dummyNew);
    d.Calc = Model_Op(dummyCalc);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_Susp_SpringSystem, "Dummy", &d);
}

int Susp_SpringSystem_Register_HookeanSpringSystem(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(hookeanNew);
    d.Calc = Model_Op(hookeanCalc);
    // The same function that cleans up a failed New, so both ways release the array alike.
    d.Delete = Model_Op(susp_HookeanSystemDelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_Susp_SpringSystem, "Hookean", &d);
}
