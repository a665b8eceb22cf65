// Tires: kinds registered at start-up and the names of the wheel slots. So far no kind is
// registered.
#pragma once

// Slot name of tire slot 0 .. 11 (FL, FR, RL, RR, RL2, RR2, FL2, FR2, RL3, RR3, RL4, RR4); "".
const char *Tire_TireNo_Str(int slot);
// Stores the parameter handle of the tire on slot (twin 0 main, 1 twin tire); out-of-range
// slots are ignored.
void Tire_SetHandle(int slot, int twin, struct tInfo *handle);
struct tInfo *Tire_GetHandle(int slot, int twin); // NULL when none was set

int Tire_Register_Dummy(void);
int Tire_Register_DEVora(void);
int Tire_Register_MagicFormula_52(void);
int Tire_Register_MagicFormula_61(void);
int Tire_Register_TASS_MF(void);
int Tire_Register_FTire(void);
int Tire_Register_TameTire(void);
int Tire_Register_RADOvod(void);
