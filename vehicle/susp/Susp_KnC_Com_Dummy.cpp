// Suspension compliance kind "Dummy": adds nothing to the compliance vector. New at test-run
// start; Calc writes nothing.
#include "vehicle/susp/Susp.h"

#include "vehicle/susp/Susp_Internal.h"

#include <new>

namespace {

struct tComDummy {
    int SuspNo;
};

void *comDummyNew(tInfo *, tSuspKnC_CfgIF *cfg, const char *, const char *)
{
    return new (std::nothrow) tComDummy{cfg != nullptr ? cfg->SuspNo : -1};
}
int comDummyCalc(void *, tSuspKnC_IF *, tSuspKnC_IF *, double)
{
    return 0;
}
void comDummyDelete(void *instance)
{
    delete static_cast<tComDummy *>(instance);
}

} // namespace

int KnC_Register_Com_Dummy(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(comDummyNew);
    d.Calc = Model_Op(comDummyCalc);
    d.Delete = Model_Op(comDummyDelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_SuspKnC_Com, "Dummy", &d);
}
