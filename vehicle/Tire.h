// Tires: kinds registered at start-up; the tire numbers, names and handles are in TireNo.h.
// So far no kind is registered.
#pragma once

#include "vehicle/TireNo.h"

int Tire_Register_Dummy(void);
int Tire_Register_DEVora(void);
int Tire_Register_MagicFormula_52(void);
int Tire_Register_MagicFormula_61(void);
int Tire_Register_TASS_MF(void);
int Tire_Register_FTire(void);
int Tire_Register_TameTire(void);
int Tire_Register_RADOvod(void);
