// FMU proxies of the car's model classes. Each registration declares the class's interface
// variables (the fields of its interface record an FMU exchanges, by offset) and configuration
// keys, once until the FMU layer's clean-up; the car's start-up calls the first four after the
// FMU layer's own start-up, in this order, the brake unit's start-up the brake's five.
#pragma once

int Steering_Register_FMU(void);  // class Steering (tSteering)
int TireCPI_Register_FMU(void);   // class Tire (tTireIF)
int TireCPMod_Register_FMU(void); // class TireCPMod (tTireCPModIF)
int Aero_Register_FMU(void);      // class Aero (tAeroIF)

int Brake_Register_FMU(void);        // class Brake (tBrake; the trailers' brakes too)
int HydBrakeSys_Register_FMU(void);  // class HydBrakeSystem (tHydBrakeSys_IF)
int HydBrakeCtrl_Register_FMU(void); // class HydBrakeControl (tHydBrakeCU_IF)
int AirBrakeSys_Register_FMU(void);  // class AirBrakeSystem (tAirBrakeSys_IF)
int AirBrakeCtrl_Register_FMU(void); // class AirBrakeControl (tAirBrakeCU_IF)

// ---- the suspension's classes (they serve the trailers too) ----

// Kinematics and compliance of an axle (tSuspKnC_IF of both sides, vehicle/fmu/Susp_KnC_FMU.h).
int SuspKnC_Register_FMU(void);
// External suspension forces (tSuspExtFrcsIF) and its four element families (tSuspEF_ElementIF).
int SuspExtFrcs_Register_FMU(void);
int SuspEF_Spring_Register_FMU(void);
int SuspEF_Damper_Register_FMU(void);
int SuspEF_Buffer_Register_FMU(void);
int SuspEF_Stabi_Register_FMU(void);
// The force systems (tSusp_FrcSystemIF; tSusp_SystemIF) and the per-wheel elements.
int Susp_FrcSystem_Register_FMU(void);
int Susp_SpringSystem_Register_FMU(void);
int Susp_Spring_Register_FMU(void);            // tSusp_FrcElIF
int Susp_ParasiticEffects_Register_FMU(void);  // tSusp_ParasiticIF
int Susp_TopMount_Register_FMU(void);          // tSusp_TopMountIF
int Susp_DamperSystem_Register_FMU(void);
int Susp_Damper_Register_FMU(void);            // tSusp_FrcElIF
int Susp_BufferSystem_Register_FMU(void);
int Susp_Buffer_Register_FMU(void);            // tSusp_FrcElIF
int Susp_StabiSystem_Register_FMU(void);
int Susp_Stabi_Register_FMU(void);             // tSusp_StabiIF
// Suspension control (tSuspControl_IF).
int SuspControl_Register_FMU(void);
// All of the suspension's registrations above, in their order; 0.
int Susp_Register_FMUs(void);
