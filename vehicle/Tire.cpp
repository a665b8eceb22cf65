// Tires: the kinds registered at start-up. No kind is built yet, so none registers.
#include "vehicle/Tire.h"

int Tire_Register_Dummy(void)
{
    return 0;
}
int Tire_Register_DEVora(void)
{
    return 0;
}
int Tire_Register_MagicFormula_52(void)
{
    return 0;
}
int Tire_Register_MagicFormula_61(void)
{
    return 0;
}
int Tire_Register_TASS_MF(void)
{
    return 0;
}
int Tire_Register_FTire(void)
{
    return 0;
}
int Tire_Register_TameTire(void)
{
    return 0;
}
int Tire_Register_RADOvod(void)
{
    return 0;
}
