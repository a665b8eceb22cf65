// Suspension: the kinematics-and-compliance and force-element kinds registered at start-up.
// None is built yet, so none registers.
#include "vehicle/Susp.h"

int Susp_KnC_Register(void)
{
    return 0;
}
int Susp_FrcEl_Register(void)
{
    return 0;
}
