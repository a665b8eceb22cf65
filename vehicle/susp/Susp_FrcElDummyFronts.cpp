// Front ends and the kind "Dummy" (no force) of the force-element classes whose own kinds are
// not built yet: force system, external forces and suspension control; also the "Dummy" kind of
// the parasitic effects, top mount, damper, buffer and stabilizer classes (their front ends are
// in their own modules). Each front end keeps the form its class will have, on the shared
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

} // namespace

// ---- reset hooks of the generic records ----

void Susp_FrcEl_IFUnset(tSusp_FrcSystemIF *fif)
{
    for (double *a : {fif->CtrlInSpring, fif->CtrlInDamper, fif->CtrlInBuffer, fif->CtrlInStabi})
        std::fill_n(a, Susp_nWheelMax, Susp_CtrlUnset);
}
void Susp_FrcEl_CfgFree(tSusp_FrcSystemCfgIF *cfg)
{
    for (tSusp_SubstModel *a : {cfg->SubstParasiticStiff, cfg->SubstSpring, cfg->SubstDamper,
                                cfg->SubstBufferPush, cfg->SubstBufferPull})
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
