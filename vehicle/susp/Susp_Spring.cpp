// The wheel's spring (class 27): its front end on the shared pattern, the configuration reading
// an FMU kind needs (GetCfgOutIF), and the kind "Hookean". New at test-run start; Calc per
// cycle allocates nothing.
#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_FrcElWheel.h"
#include "vehicle/susp/Susp_Internal.h"

#include <cstring>
#include <new>
#include <string>

namespace {

// Connects one wheel's spring record to the shared class functions and supplies the model they can
// run. Susp_Spring_New passes this table with the record; the kind's New fills the configuration
// the caller gave it, and each Calc turns the spring length into a force. Start conditions can
// move the free length through StartCondParam, a pointer into the instance, so configuration and
// instance must end together. A substitute spring is prepared when the configuration demands one.
// New must come before Calc, and Delete ends the instance.
const tSusp_FrcElClassInfo SpringClass = {
    ModelClass_Susp_Spring, "Spring", 1015, 2010, 4, nullptr, 0};

} // namespace

// Reads the spring characteristic of the wheel suspId under "<pre>.Spring" into ch and, with a
// force-free length "<pre>.Spring.l0", the same characteristic as the substitute (subst). The
// wheel's SpringStartCond tells whether the start conditions are to find l0. 0 or -1.
int susp_HookeanRead(tInfo *inf, int suspId, tSusp_FrcElMap *ch, tSusp_SubstModel *subst)
{
    // The id selects the key: the wheel's own prefix plus ".Spring", with "l0" looked up below it.
    const std::string key = std::string(SuspMod_SuspPreOfId(suspId)) + ".Spring";
    if (SuspMod_FrcEl_GetMap(inf, ch, key.c_str()) < 0) return -1;
    // A spring amplified by zero gives no force, so no free length is looked for. subst and
    // SpringStartCond keep the values they had.
    if (ch->Amplify == 0.0) return 0;
    tSuspMod *mod = nullptr;
    AssignSuspMod(&mod, suspId);
    const std::string l0 = key + ".l0";
    if (iEntryExists(inf, l0.c_str())) {
        ch->l0 = 0.0;
        // l0 is set to 0 first and read through susp_GetFreeLength, whose negative result ends the
        // reading before the substitute is switched on.
        if (susp_GetFreeLength(inf, l0.c_str(), &ch->l0) < 0) return -1;
        if (mod != nullptr) mod->FrcEl.Spring.SpringStartCond = 0;
        subst->Active = 1;
        subst->Spring.l0 = ch->l0;
        // The characteristic is read a second time instead of copying ch, so the substitute does
        // not share the map pointer that hookeanDelete releases.
        if (SuspMod_FrcEl_GetMap(inf, &subst->Spring, key.c_str()) < 0) return -1;
    } else {
        // Without an l0 entry the free length is an unknown of the start conditions, which reach
        // it through StartCondParam. The substitute stays off.
        if (mod != nullptr) mod->FrcEl.Spring.SpringStartCond = 1;
        subst->Active = 0;
    }
    return 0;
}

namespace {

void hookeanDelete(void *instance)
{
    auto *ch = static_cast<tSusp_FrcElMap *>(instance);
    if (ch == nullptr) return;
    LMDelete(ch->Map);
    delete ch;
}

void *hookeanNew(tInfo *inf, void *cfgArg, const char *)
{
    auto *cfg = static_cast<tSusp_SpringCfgIF *>(cfgArg);
    if (inf == nullptr || cfg == nullptr) return nullptr;
    // Some reading errors may only be counted and not returned. The sum is taken before the
    // reading and compared after it, so either sign of failure ends New.
    const int err0 = susp_FrcElErrSum();
    auto *ch = new (std::nothrow) tSusp_FrcElMap{};
    if (ch == nullptr) return nullptr;
    // Start conditions write straight into the instance's l0, which hookeanCalc reads in each
    // call. The pointer is valid as long as ch lives.
    cfg->StartCondParam = &ch->l0;
    cfg->TimeInvariant = 1;
    if (susp_HookeanRead(inf, cfg->SuspModID, ch, &cfg->SubstModel) < 0 ||
        susp_FrcElErrSum() != err0) {
        // Cleared before ch goes, since it points into ch and would be left dangling.
        cfg->StartCondParam = nullptr;
        hookeanDelete(ch);
        return nullptr;
    }
    return ch;
}

// x = l0 - length: a compressed spring pushes with a positive force.
int hookeanCalc(void *instance, tSusp_FrcElIF *fif, double)
{
    const auto *ch = static_cast<const tSusp_FrcElMap *>(instance);
    // With l0 = 0.30 and a length of 0.25 the characteristic is entered at 0.05; at a length of
    // 0.35 it is entered at -0.05.
    fif->Force = SuspMod_FrcEl_Frc(ch, ch->l0 - fif->length);
    return 0;
}

} // namespace

tSusp_FrcElWheel *SuspMod_FrcElWheel(tSuspMod *mod)
{
    return mod != nullptr ? mod->FrcEl.Wheel : nullptr;
}

const char *SuspMod_StrId_uc(int pos)
{
    static const char *const Id[12] = {"FL",  "FR",  "RL",  "RR",  "RL2", "RR2",
                                       "FL2", "FR2", "RL3", "RR3", "RL4", "RR4"};
    // Position 2 gives "RL"; a position below 0 or above 11 gives an empty string, never a null
    // pointer.
    return pos >= 0 && pos < 12 ? Id[pos] : "";
}

int Susp_Spring_Init(tSuspMod *mod)
{
    if (tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod)) Susp_FrcEl_ClassReset(&w->Spring);
    return 0;
}

int Susp_Spring_New(tInfo *inf, tSuspMod *mod)
{
    tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod);
    // Unlinked wheel records are an error here, while Init, Calc and Delete pass over them
    // quietly.
    if (w == nullptr) return -1;
    return Susp_FrcEl_WheelNew(inf, &w->Spring, mod->iTire, &SpringClass);
}

int Susp_Spring_Calc(double dt, tSuspMod *mod)
{
    tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod);
    return w != nullptr ? Susp_FrcEl_ClassCalc(&w->Spring, dt) : 0;
}

void Susp_Spring_Delete(tSuspMod *mod)
{
    if (tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod)) Susp_FrcEl_ClassDelete(&w->Spring);
}

int Susp_Spring_GetCfgOutIF(tInfo *inf, tSusp_SpringCfgIF *cfg, const char *kindName,
                            double *startCondParam)
{
    tSuspMod *mod = nullptr;
    AssignSuspMod(&mod, cfg->SuspModID);
    if (mod == nullptr) return -1;
    int vclass, vhclNo, pos;
    Susp_FrcElId(cfg->SuspModID, &vclass, &vhclNo, &pos);
    cfg->TimeInvariant = 1;
    cfg->StartCondParam = startCondParam;
    const std::string uc = SuspMod_StrId_uc(pos);
    // The choice is made before the Active key is read. A substitute the caller has already
    // switched on uses the common "Susp.Spring" keys; one switched on by the file still uses the
    // wheel's own prefix.
    const std::string prefix = cfg->SubstModel.Active
                                   ? std::string("Susp.Spring")
                                   : std::string(SuspMod_SuspPreOfId(cfg->SuspModID)) + ".Spring";
    // Common exit for a required key: reports it, deletes the wheel's spring instance and hands
    // back -1 for the caller to return.
    auto missing = [&](const std::string &key) {
        iFileError(inf, "Missing entry: %s", key.c_str());
        Susp_Spring_Delete(mod);
        return -1;
    };
    if (!cfg->SubstModel.Active)
        cfg->SubstModel.Active = iGetIntOpt(inf, (prefix + ".SubstModel.Active").c_str(), 0);
    bool subst = false;
    if (kindName != nullptr && strcmp(kindName, "VK4SL") == 0) {
        // This kind gets a substitute whatever the file says. Its start parameter is dropped here,
        // so the log message further down is not written for it.
        cfg->SubstModel.Active = 1;
        cfg->StartCondParam = nullptr;
        subst = true;
    } else if (cfg->SubstModel.Active) {
        subst = true;
    } else {
        const std::string ti = prefix + ".TimeInvariant";
        if (!iEntryExists(inf, ti.c_str())) return missing(ti);
        // The returned integer cannot show a refused entry, so the error count before and after
        // the read decides.
        const int e0 = GetInfoErrorCount();
        cfg->TimeInvariant = iGetInt(inf, ti.c_str());
        if (GetInfoErrorCount() != e0) { // refused by key and file: no substitute is asked for
            Susp_Spring_Delete(mod);
            return -1;
        }
        // A model that is not time invariant needs a substitute: 0 leads to the SubstModel keys,
        // any other value to the start parameter alone.
        subst = cfg->TimeInvariant == 0;
    }
    if (!subst) {
        if (cfg->StartCondParam == nullptr) return 0;
        const std::string scp = prefix + ".StartCondParam";
        // The start value is optional. If present it goes through the caller's pointer and
        // SpringStartCond is set; if absent, a log entry is written and the result is still 0.
        if (iEntryExists(inf, scp.c_str())) {
            *cfg->StartCondParam = iGetDbl(inf, scp.c_str());
            mod->FrcEl.Spring.SpringStartCond = 1;
        } else {
            Log("%s%s%s: No entry for key %s:\nvariation of StartCondParam deactivated\n\n", "Susp",
                uc.c_str(), ".Spring", scp.c_str());
        }
        return 0;
    }
    const std::string sk = prefix + ".SubstModel";
    if (SuspMod_FrcEl_GetMap(inf, &cfg->SubstModel.Spring, sk.c_str()) < 0) {
        Susp_Spring_Delete(mod);
        return -1;
    }
    const std::string l0 = sk + ".l0";
    // A substitute needs its free length as well as its characteristic, so unlike the start value
    // this key is required.
    if (!iEntryExists(inf, l0.c_str())) return missing(l0);
    if (susp_GetFreeLength(inf, l0.c_str(), &cfg->SubstModel.Spring.l0) < 0) {
        Susp_Spring_Delete(mod);
        return -1;
    }
    // Needed for the path that came here through TimeInvariant = 0, where Active was still 0.
    cfg->SubstModel.Active = 1;
    if (cfg->StartCondParam != nullptr) {
        Log("%s%s%s: substitute model for preparation phase required:\n variation of "
            "StartCondParam deactivated\n\n",
            "Susp", uc.c_str(), ".Spring");
        // Start conditions work on the substitute from here on, so the model's own parameter is
        // withdrawn.
        cfg->StartCondParam = nullptr;
    }
    return 0;
}

int Susp_Spring_Register_HookeanSpring(void)
{
    // Value-initialised, so operations not assigned below stay empty.
    tModelClassDesc d{};
    d.New = Model_Op(hookeanNew);
    d.Calc = Model_Op(hookeanCalc);
    d.Delete = Model_Op(hookeanDelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_Susp_Spring, "Hookean", &d);
}
