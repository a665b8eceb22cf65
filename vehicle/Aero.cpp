// Aerodynamics: the kinds registered at start-up. None is built yet, so none registers.
#include "Aero.h"

int Aero_Register_Dummy(void)
{
    return 0;
}
int Aero_Register_Coeff6x1(void)
{
    return 0;
}
