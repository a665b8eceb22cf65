// Trailer brakes: one brake record per trailer, fed by the main cycle like the car's brake, the
// life cycle the vehicle hooks call, and the trailer brake kinds ("NoBrake", "Overrun",
// "OverrunFric" of the brake class, "TrPresDistrib" of the hydraulic system class). Entry 0 of
// the list is always there; the others are allocated for the trailers and kept until shut-down.
#pragma once

#include "vehicle/brake/Brake.h"

extern tBrake *TrBrake_List[20]; // brake record of trailer i
extern int TrBrakeDisabled;      // the trailer brakes are absent for this test run

// ---- life cycle (the vehicle module calls these) ----

int TrBrake_Init(void);
int TrBrake_DeclQuants(void);
// The brake kind of every trailer ("Brake.Kind" of its file or a brake file of its own, default
// "NoBrake 1"), with its quantities "Tr.Brake.*" and its job; 0, or -1 when any trailer failed
// (the others are still set up).
int TrBrake_New(void);
// One brake step of every trailer (a job's outputs are those of its previous step), then
// Trq_tot = Trq_WB + Trq_PB + Trq_ext per wheel; 0 or -1.
int TrBrake_Calc(double dt);
int TrBrake_Delete(void);
int TrBrake_Cleanup(void);

// ---- the trailer brake kinds ----

// Registers the four kinds; 0 or the first failing registration's result.
int TrBrake_Register(void);
int Brake_Register_NoBrake(void);              // "NoBrake" of class 49
int Brake_Register_Overrun(void);              // "Overrun" of class 49
int Brake_Register_OverrunFric(void);          // "OverrunFric" of class 49
int BrakeHydSys_Register_TrPresDistrib(void);  // "TrPresDistrib" of class 50
