// Aerodynamics kind "Dummy": a body with an aerodynamics model that exerts no force. Its
// functions are reached only through its registry descriptor. No instance data; nothing here
// allocates.
#include "vehicle/aero/Aero.h"

#include "vehicle/aero/Aero_Internal.h"

namespace {

// Any non-null address serves as the instance: the kind keeps no data.
char Marker;

void *MyAero_New(tInfo *, const char *)
{
    return &Marker;
}

int MyAero_Calc(void *, tAeroIF *IF, double)
{
    for (int i = 0; i < 3; i++) IF->PoA_1[i] = IF->Frc_1[i] = IF->Trq_1[i] = 0.0;
    return 0;
}

void MyAero_Delete(void *) {}

void MyAero_DeclQuants(void *) {}

} // namespace

int Aero_Register_Dummy(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(MyAero_New);
    d.Calc = Model_Op(MyAero_Calc);
    d.Delete = Model_Op(MyAero_Delete);
    d.DeclQuants = MyAero_DeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return aero_RegisterQOR("Dummy", &d);
}
