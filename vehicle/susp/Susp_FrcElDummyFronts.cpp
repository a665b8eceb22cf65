// The kind "Dummy" (no force) of the parasitic effects, top mount, damper, buffer and
// stabilizer classes and their systems, whose front ends are in their own modules.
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


// ---- registrations ----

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
