// Suspension kinematics kind "Dummy": contributes nothing, so the wheel keeps the zero
// kinematics the container put into its interface. New at test-run start; Calc writes nothing.
#include "vehicle/susp/Susp.h"

#include "vehicle/susp/Susp_Internal.h"

#include <new>

namespace {

void *dummyNew(tInfo *, tSuspKnC_CfgIF *cfg, const char *, const char *)
{
    return new (std::nothrow) tSuspKnC_KinDummy{cfg != nullptr ? cfg->SuspNo : -1};
}
int dummyCalc(void *, tSuspKnC_IF *, tSuspKnC_IF *, double)
{
    return 0;
}
void dummyDelete(void *instance)
{
    delete static_cast<tSuspKnC_KinDummy *>(instance);
}
void dummyDeclQuants(void *) {}

} // namespace

int KnC_Register_Kin_Dummy(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(dummyNew);
    d.Calc = Model_Op(dummyCalc);
    d.Delete = Model_Op(dummyDelete);
    d.DeclQuants = dummyDeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_SuspKnC_Kin, "Dummy", &d);
}
