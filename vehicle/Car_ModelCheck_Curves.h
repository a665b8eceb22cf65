// Characteristic curves of the car's models written by the model check before the
// pre-processing: aerodynamic coefficients over the flow angle, engine torque and power over
// speed and pedal with the drive force of every gear, one tire's curves. Main thread; each
// check allocates while it runs (it is no cycle code) and leaves the car as it found it.
#pragma once

struct tInfo;

// Each takes the model-check parameter handle and returns 1 when its "DoIt" key does not ask
// for it (nothing done), 0 when it ran, -1 on failure (logged).

// Coefficient table of the data set ("<Aero.OutFName>_in") and the coefficients the car's
// aerodynamics make in a wind turned around the standing car ("<Aero.OutFName>"), with the
// lift and side force split onto the axles. "Aero.DoIt" = 1 runs it.
int DoMC_Aerodynamics(tInfo *inf);
// Engine torque and power over speed and gas pedal (a map, one file per pedal step, five at
// fixed speeds), with ratio, speed, drive force and power of every gear when the vehicle's
// configuration is valid. Runs unless "EngineTrq.DoIt" is set to another value than 1.
int DoMC_EngineTorque(tInfo *inf);
// One tire's curves ("Tire.No") over wheel speed, slip angle, inclination, turn slip and
// load, in eight families of files. "Tire.DoIt" = 1 runs it.
int DoMC_Tire(tInfo *inf);
