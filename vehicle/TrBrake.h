// Trailer brakes: one brake record per trailer, fed by the main cycle like the car's brake.
// Entry 0 of the list is always there; further entries exist only while trailers with brakes do.
#pragma once

#include "vehicle/brake/Brake.h"

extern tBrake *TrBrake_List[20]; // brake record of trailer i
extern int TrBrakeDisabled;      // the trailer brakes are absent for this test run

int TrBrake_Init(void);
int TrBrake_DeclQuants(void);
int TrBrake_New(void);       // negative on failure
int TrBrake_Calc(double dt); // negative on failure
int TrBrake_Delete(void);
int TrBrake_Cleanup(void);
