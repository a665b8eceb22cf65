// Compliance kind "Dummy" of class 56: a place in the compliance list that adds nothing.
// New at test-run start; Calc does nothing.
#include "vehicle/susp/Susp_KnC_Com.h"

#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_Internal.h"

#include <new>

namespace {

void *dummyNew(tInfo *, tSuspKnC_CfgIF *cfg, const char *, const char *)
{
    if (cfg == nullptr) return nullptr;
    return new (std::nothrow) tSuspKnC_ComDummy{cfg->SuspNo};
}

int dummyCalc(void *, tSuspKnC_IF *, tSuspKnC_IF *, double)
{
    return 0;
}

void dummyDelete(void *model)
{
    delete static_cast<tSuspKnC_ComDummy *>(model);
}

// The kind has no quantities; the slot is set so that callers need not test it.
void dummyDeclQuants(void *) {}

} // namespace

int KnC_Register_Com_Dummy(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(dummyNew);
    d.Calc = Model_Op(dummyCalc);
    d.Delete = Model_Op(dummyDelete);
    d.DeclQuants = dummyDeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_SuspKnC_Com, "Dummy", &d);
}
