// Driving maneuvers of the ego vehicle: owns the maneuver layer's output record DrivMan. At
// every test-run start the layer reads the maneuver list of the test run (start values,
// transitions, start and end conditions, longitudinal and lateral steps with their commands);
// each cycle it advances the maneuvers through their state machines, runs the current steps
// (pedal ramps, speed control with automatic shifting, steering-wheel steps and sines), their
// commands, the vehicle operator and the selector mapping, and says when the run ends.
// Simulation thread (set-up in the core's start thread); nothing allocates per cycle.
#pragma once

#include "vehicle/records/DriverRecords.h"

// What the maneuver layer asks of the simulation core, which lies beside the models; app/
// fills the table at start-up. A missing entry does nothing.
struct tDrivManSimCore {
    void (*SimLoad)(void); // artificial-load hook at the start of vehicle control; none: no load
    // Trigger-point message to the clients (id, route position, time, distance); none: not sent
    void (*ZidSend_TriggerPoint)(const char *id, double s, double time, double dist);
    // The driver model's new learning phase (its text) to the clients; none: not sent
    void (*ZidSend_DrvAdaptPhase)(const char *text);
};
extern tDrivManSimCore DrivMan_SimCore;

// ---- life cycle ----

// Once at start-up: zeroes the record, starts the driver model's adapter afresh, registers the
// FMU proxies of the user driver (45), the selector mapping (48) and the operator (47); 0.
int DrivMan_Init(void);
// The user driver's FMU proxy (an FMU serving class 45 on the user driver's interface record),
// registered once until the FMU layer's clean-up; 0.
int UserDriver_Register_FMU(void);
int DrivMan_DeclQuants(void);  // the "DM." quantities; 0
int DrivMan_New_PreVhcl(void); // start values, before the vehicle is built; 0 or -1
// At every test-run start, after vehicle control: the maneuver definition. 0; -1 a read or
// logged error, an expression that does not compile or a module that fails; -2 invalid
// maneuver settings or a step or model that cannot be set up.
int DrivMan_New(void);
int DrivMan_Reconfig(void); // after a vehicle-only reconfiguration; 0
// One cycle: 0 go on; 1 the run shall end; 2 (EndIdleGet) the operator reached the idle
// state; -1 an expression, the maneuver control or an internal check failed; -2 a step, the
// user driver model, the operator's or the selector mapping's kind or the global end condition
// failed.
int DrivMan_Calc(double dt);
int DrivMan_Calc_ExtInp(void); // recorded maneuver inputs (state Simulate); 0
int DrivMan_Delete(void);      // end of the test run; 0
int DrivMan_Cleanup(void);     // at shut-down; 0
void DrivMan_Lap_Reset(void);  // lap measurement back to "none" at a start

// Per-maneuver quantities "DM.Man.<i>.State" and ".ExecCount"; placeholder 1 points them at a
// dummy, 0 at the maneuver records.
void DrivMan_DeclQuants_ManCtrl(int placeholder);

// ---- messages and queries ----

// 0 when the message on channel 2 was a maneuver command (tag beginning "DM"), else -1.
int DrivMan_ZidMsg_Eval(int channel, const char *msg, int len);
// Writes the maneuver history for the stop message into buf (size bytes, NUL-terminated);
// returns its length including the NUL, 0 for a buffer below 2 bytes.
int DrivMan_Hist2Str(char *buf, int size);
int DMan_CheckCombined(void); // combined flag of the current maneuver; 0 when none
// Jumps the current combined maneuver to step number step of the file: -2 outside state
// Simulate, else 0 (no effect without combined steps).
int DrivMan_Jump(int step);
int DrivMan_JumpRel(int delta);
// Step number (first character a digit), relative jump ('+', '-') or step label.
int DrivMan_JumpStr(const char *text);
int DrivMan_GetCurStepAttrib_Long(void);
int DrivMan_GetCurStepAttrib_Lat(void);
double DM_VhclsRoadFront_Get(void); // route position of the body's front [m]
double DM_VhclsRoadRear_Get(void);  // route position of the body's rear [m]

// Terminal 15 (ignition) from outside: with the operator active its target becomes power on
// (on) or power off, without it the key goes to on or off.
void SetKl15(int on);

// ---- for user code ----

// The maneuver layer's demands into the driver adapter's record `driver` (Driver.h), the other
// way round from the copy of the driver's demands that the maneuver steps make; the program
// itself calls neither. Longitudinal: gas, brake, brake lever and park brake; with a manual
// gearbox and drvGear set also clutch, gear, shifting flag and target gear; with another gearbox
// the selector, and in the manual mode of an automatic box (selector 2) the gear as the target
// gear. Lateral: by steerMode 2 the steering-wheel torque, else the angle with its velocity and
// acceleration; for a motorcycle also the rider's roll angle and rate.
void DM_Long_DM2Drv(int drvGear);
void DM_Lat_DM2Drv(int steerMode);
