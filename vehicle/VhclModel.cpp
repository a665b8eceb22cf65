// External vehicle model: its life cycle as the vehicle hooks call it. No kind of the class is
// served yet: the calls succeed and the vehicle record stays at rest.
#include "vehicle/VhclModel.h"

int VhclModel_New(tInfo *)
{
    return 0;
}
int VhclModel_Calc(void)
{
    return 0;
}
int VhclModel_Delete(void)
{
    return 0;
}
int VhclModel_DeclQuants(void)
{
    return 0;
}
