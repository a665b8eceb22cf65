// Front ends and the kind "Dummy" (no force) of the force-element classes whose own kinds are
// not built yet: force system, parasitic effects, top mount, external forces and suspension
// control; also the "Dummy" kind of the damper, buffer and stabilizer classes (their front ends
// are in their own modules). Each front end keeps the form its class will have, on the shared
// pattern; a class that gets its own module takes its functions out of this file.
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_FrcElWheel.h"
#include "vehicle/susp/Susp_Internal.h"

#include <algorithm>
#include <string>

namespace {

const tSusp_FrcElClassInfo FrcSystemClass = {
    ModelClass_Susp_FrcSystem, "Susp.FrcSystem", 1013, 2008, 16, "FrcSystem", 0};

// The "Dummy" kind of every class: a handle that owns nothing, no output.
int Dummy;
void *dummyNew(tInfo *, void *, const char *)
{
    return &Dummy;
}
// One Calc per interface record, so that each class calls it through exactly its own signature.
template <class IFT>
int dummyCalc(void *, IFT *, double)
{
    return 0;
}

template <class IFT>
int registerDummy(int modelClass)
{
    tModelClassDesc d{};
    d.New = Model_Op(dummyNew);
    d.Calc = Model_Op(dummyCalc<IFT>);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(modelClass, "Dummy", &d);
}

// A per-wheel element of the wheel's own kind with an optional default kind: 0 created, 1 the
// kind is absentKind (no instance), -1 failure (record deleted).
template <class R>
int optWheelNew(tInfo *inf, R *rec, int suspId, int modelClass, const char *prefix,
                const char *defaultKind, const char *absentKind, int fileId)
{
    const int err0 = susp_FrcElErrSum();
    Susp_FrcEl_ClassReset(rec);
    if (susp_FrcElBufsAlloc(&rec->Bufs, inf, prefix, 4) < 0) return -1;
    rec->IF.CtrlInOpt = rec->Bufs.CtrlIn;
    rec->IF.CtrlOutOpt = rec->Bufs.CtrlOut;
    rec->CfgIF.SuspModID = suspId;
    rec->IF.CfgIF = &rec->CfgIF;
    int external = 0;
    int vclass = 0, vhclNo = 0, pos = 0;
    Susp_FrcElId(suspId, &vclass, &vhclNo, &pos);
    const int r = susp_FrcElKindNew(inf, &rec->Ops, &rec->CfgIF, modelClass, prefix, defaultKind,
                                    absentKind, fileId, vclass == 0, &external);
    if (r < 0 || susp_FrcElErrSum() != err0) {
        Susp_FrcEl_ClassDelete(rec);
        return -1;
    }
    rec->Bufs.Active = r == 0;
    return r;
}

int wheelFileId(int suspId, int carBase, int trailerBase)
{
    int vclass, vhclNo, pos;
    Susp_FrcElId(suspId, &vclass, &vhclNo, &pos);
    return vclass == 4 ? InfoParam_GetFileId(1, vhclNo, trailerBase + pos)
                       : InfoParam_GetFileId(0, vhclNo, carBase + std::max(pos, 0));
}

std::string wheelPrefix(int suspId, const char *word)
{
    int vclass, vhclNo, pos;
    Susp_FrcElId(suspId, &vclass, &vhclNo, &pos);
    return std::string(SuspMod_SuspPre(pos)) + "." + word;
}

} // namespace

// ---- reset hooks of the generic records ----

void Susp_FrcEl_IFUnset(tSusp_TopMountIF *tif)
{
    tif->damper_CtrlIn = Susp_CtrlUnset;
}
void Susp_FrcEl_IFUnset(tSusp_ParasiticIF *) {}
void Susp_FrcEl_IFUnset(tSusp_FrcSystemIF *fif)
{
    for (double *a : {fif->CtrlInSpring, fif->CtrlInDamper, fif->CtrlInBuffer, fif->CtrlInStabi})
        std::fill_n(a, Susp_nWheelMax, Susp_CtrlUnset);
}
void Susp_FrcEl_CfgFree(tSusp_FrcSystemCfgIF *cfg)
{
    for (tSusp_SubstModel *a : {cfg->SubstSpring, cfg->SubstBufferPush, cfg->SubstBufferPull})
        for (int i = 0; i < Susp_nWheelMax; i++) {
            SuspMod_FrcEl_FreeMap(&a[i].Spring);
            SuspMod_FrcEl_FreeMap(&a[i].Damper);
        }
    for (tSusp_SubstModel &s : cfg->SubstStabi) {
        SuspMod_FrcEl_FreeMap(&s.Spring);
        SuspMod_FrcEl_FreeMap(&s.Damper);
    }
}

// ---- systems ----

int Susp_FrcSystem_New(tInfo *inf, tSusp_FrcSystem *fs, int vclass, int vhclNo)
{
    const int r = Susp_FrcEl_SystemNew(inf, fs, vclass, vhclNo, &FrcSystemClass);
    if (r < 0 || !fs->Bufs.Active) return r;
    tSusp_FrcSystemCfgIF &c = fs->CfgIF;
    c.SpringIncluded = iGetIntOpt(inf, "Susp.FrcSystem.SpringIncluded", 0);
    c.DamperIncluded = iGetIntOpt(inf, "Susp.FrcSystem.DamperIncluded", 0);
    c.BufferIncluded = iGetIntOpt(inf, "Susp.FrcSystem.BufferIncluded", 0);
    c.StabiIncluded = iGetIntOpt(inf, "Susp.FrcSystem.StabiIncluded", 0);
    c.ParasiticsIncluded = iGetIntOpt(inf, "Susp.FrcSystem.ParasiticsIncluded", 0);
    c.TimeInvariant = 1;
    return 0;
}
int Susp_FrcSystem_Calc(tSusp_FrcSystem *fs, double dt)
{
    return Susp_FrcEl_ClassCalc(fs, dt);
}
void Susp_FrcSystem_Delete(tSusp_FrcSystem *fs)
{
    Susp_FrcEl_ClassDelete(fs);
}



int Susp_ParasiticEffects_New(tInfo *inf, tSuspMod *mod)
{
    tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod);
    if (w == nullptr) return -1;
    const int id = mod->iTire;
    const int s = optWheelNew(inf, &w->ParStiff, id, ModelClass_Susp_ParasiticEffects,
                              wheelPrefix(id, "Parasitic.Stiffness").c_str(), "NoModel", "NoModel",
                              wheelFileId(id, 1021, 2013));
    if (s < 0) return -1;
    const int f = optWheelNew(inf, &w->ParFric, id, ModelClass_Susp_ParasiticEffects,
                              wheelPrefix(id, "Parasitic.Friction").c_str(), "NoModel", "NoModel",
                              wheelFileId(id, 1027, 2016));
    if (f < 0) {
        Susp_FrcEl_ClassDelete(&w->ParStiff);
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
    const int b = Susp_FrcEl_ClassCalc(&w->ParFric, dt);
    return a < 0 || b < 0 ? -1 : 0;
}
void Susp_ParasiticEffects_Delete(tSuspMod *mod)
{
    if (tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod)) {
        Susp_FrcEl_ClassDelete(&w->ParStiff);
        Susp_FrcEl_ClassDelete(&w->ParFric);
    }
}

int Susp_TopMount_New(tInfo *inf, tSuspMod *mod, void *)
{
    tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod);
    if (w == nullptr) return -1;
    const int id = mod->iTire;
    const int r = optWheelNew(inf, &w->TopMount, id, ModelClass_Susp_TopMount,
                              wheelPrefix(id, "Damper.TopMnt").c_str(), "Dummy", "Dummy",
                              wheelFileId(id, 1033, 2019));
    if (r < 0) return -1;
    mod->FrcEl.TopMnt.Off = r == 1;
    return 0;
}
int Susp_TopMount_Calc(double dt, tSuspMod *mod)
{
    tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod);
    return w != nullptr ? Susp_FrcEl_ClassCalc(&w->TopMount, dt) : 0;
}
void Susp_TopMount_Delete(tSuspMod *mod)
{
    if (tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod)) Susp_FrcEl_ClassDelete(&w->TopMount);
}

// ---- registrations ----

int Susp_FrcSystem_Register_Dummy(void)
{
    return registerDummy<tSusp_FrcSystemIF>(ModelClass_Susp_FrcSystem);
}
int SuspExtFrcs_Register_Dummy(void)
{
    return registerDummy<void>(ModelClass_SuspExtFrcs);
}
int Susp_ParasiticEffects_Register_Dummy(void)
{
    return registerDummy<tSusp_ParasiticIF>(ModelClass_Susp_ParasiticEffects);
}
int Susp_TopMount_Register_Dummy(void)
{
    return registerDummy<tSusp_TopMountIF>(ModelClass_Susp_TopMount);
}
int Susp_DamperSystem_Register_Dummy(void)
{
    return registerDummy<tSusp_SystemIF>(ModelClass_Susp_DamperSystem);
}
int Susp_Damper_Register_Dummy(void)
{
    return registerDummy<tSusp_FrcElIF>(ModelClass_Susp_Damper);
}
int Susp_StabiSystem_Register_Dummy(void)
{
    return registerDummy<tSusp_SystemIF>(ModelClass_Susp_StabiSystem);
}
int Susp_Stabi_Register_Dummy(void)
{
    return registerDummy<tSusp_StabiIF>(ModelClass_Susp_Stabi);
}
int Susp_BufferSystem_Register_Dummy(void)
{
    return registerDummy<tSusp_SystemIF>(ModelClass_Susp_BufferSystem);
}
int Susp_Buffer_Register_Dummy(void)
{
    return registerDummy<tSusp_FrcElIF>(ModelClass_Susp_Buffer);
}
int SuspControl_Register_Dummy(void)
{
    return registerDummy<void>(ModelClass_SuspControl);
}
