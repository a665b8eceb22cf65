// Tires of the vehicle: the names of the wheel slots and the tire table. The tire records, the
// kinds and their registration live in vehicle/tire.
#pragma once

#include "vehicle/tire/Tire.h"

// Slot name of tire slot 0 .. 11 (FL, FR, RL, RR, RL2, RR2, FL2, FR2, RL3, RR3, RL4, RR4); "".
const char *Tire_TireNo_Str(int slot);
// Stores the parameter handle of the tire on slot (twin 0 main, 1 twin tire); out-of-range
// slots are ignored.
void Tire_SetHandle(int slot, int twin, struct tInfo *handle);
struct tInfo *Tire_GetHandle(int slot, int twin); // NULL when none was set

