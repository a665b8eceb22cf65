// Tires of the vehicle: the wheel-slot names and the tire table.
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
