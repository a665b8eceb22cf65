// Tires: the kinds registered at start-up and the wheel-slot names. No kind is built yet, so
// none registers.
#include "vehicle/Tire.h"

#include "vehicle/Vehicle.h"

namespace {
tInfo *Handles[Vehicle_nWheelMax][2]; // tire parameter handles by slot, main and twin
}

const char *Tire_TireNo_Str(int slot)
{
    return Vehicle_TireNo_Str(slot);
}

void Tire_SetHandle(int slot, int twin, tInfo *handle)
{
    if (slot >= 0 && slot < Vehicle_nWheelMax && (twin == 0 || twin == 1))
        Handles[slot][twin] = handle;
}

tInfo *Tire_GetHandle(int slot, int twin)
{
    return slot >= 0 && slot < Vehicle_nWheelMax && (twin == 0 || twin == 1) ? Handles[slot][twin]
                                                                             : nullptr;
}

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
