// FMU proxies of the car's model classes. Each registration declares the class's interface
// variables (the fields of its interface record an FMU exchanges, by offset) and configuration
// keys, once until the FMU layer's clean-up; the car's start-up calls the first four after the
// FMU layer's own start-up, in this order, the brake unit's start-up the brake's three.
#pragma once

int Steering_Register_FMU(void);  // class Steering (tSteering)
int TireCPI_Register_FMU(void);   // class Tire (tTireIF)
int TireCPMod_Register_FMU(void); // class TireCPMod (tTireCPModIF)
int Aero_Register_FMU(void);      // class Aero (tAeroIF)

int Brake_Register_FMU(void);        // class Brake (tBrake; the trailers' brakes too)
int HydBrakeSys_Register_FMU(void);  // class HydBrakeSystem (tHydBrakeSys_IF)
int HydBrakeCtrl_Register_FMU(void); // class HydBrakeControl (tHydBrakeCU_IF)
