// Car body model: set-up, cycle, start conditions and model checks of the ego vehicle's body.
#pragma once

struct tInfo;
struct tCarStartIF;

int Car_Init(void);
// Full build from the vehicle data set: 0; -1 an error was logged or the steering failed; -2 a
// tire key is missing or a tire could not be made; -3 a wrong "FileIdent" or the data set could
// not be read; -4 the vehicle frames failed; -5 Car_SoftNew failed.
int Car_New(tInfo *vhclInf);
// Prepares a built car for a test run (road handles, tire heads): 0, or -1 after logging.
int Car_SoftNew(tInfo *vhclInf);
int Car_Calc(double dt);       // one body step; negative on failure
int Car_Delete(void);          // frees the build; a next Car_New finds the car as new
int Car_SoftDelete(void);      // frees what Car_SoftNew made
int Car_Cleanup(void);         // program end: every state of the car back to its start value
int Car_DeclQuants(void);      // the "Car." quantities
// What the power train drives against what holds the car with its trailers at its speed, in the
// state the cycle computed, as forces at the tires' contact [N]: *drive the wheels' drive torques
// over their levers; *load the aerodynamic drag of car and trailers, their tires' rolling
// resistance and the car's wheel bearings over the levers, and their weight along the road under
// the car in its heading. 0, or -1 (both 0) before the car simulates or with no tire on the road.
int Car_RoadLoadBalance(double *drive, double *load);
// Static equilibrium at the test-run start from car.StartCond: 0 (phase Sim), -1 failure
// (phase End), -2 the core's state changed meanwhile (phase End).
int Car_StaticCond_Calc(void);
// The springs' start-condition parameters that carry the unloaded body at the start
// condition's suspension positions; the phase and the loads as before. 0, or -1 when a solve
// failed.
int Car_StaticCond_Calc_SpringStartCondParam(void);
// What the combined start with trailers asks of the car after its own start: its start
// unknowns (height, roll, pitch, carrier travels, then the flexible body's twist and the
// mounted bodies' coordinates) with their accelerations, its step with the trailers' hitch
// force as input, the z axis of its axle frame, its phase, its wheels rolling at a speed.
void Car_StaticCond_TrailerIF(tCarStartIF *ifc);
// Reads the start condition into car.StartCond: inf (may be NULL) searched first, then the
// test run, then the vehicle data set. 0, or -1 when an error was logged.
int Car_StartCond_New(tInfo *inf);
// Up to *n numbers of the value list text into v: blanks separate, "#" ends the list, any
// other character that cannot start a number holds its slot's value. *n receives the slots
// read; *rest (when given) the words behind the last slot up to the comment, NULL when there
// are none (a buffer that the next call overwrites). 0, or -1 at a number that does not
// convert (a lone sign or point).
int collect_values(const char *text, double *v, int *n, const char **rest = nullptr);
// The current state into the snapshot store; 0.
int Car_ModelCheck_BeforePre(tInfo *inf); // negative on failure
int Car_ModelCheck_AfterPre(tInfo *inf);  // negative on failure
int Car_Snapshot_Take(void);
// The snapshot store as "VhclStartCond.*" keys into the core's snapshot handle; 0.
int Car_Snapshot_Export2Inf(void);
// Writes the default vehicle data set into inf; InfoSet*'s result.
int Car_Param_SetDummy(tInfo *inf);
// Twin index of slots 2 .. 11 (table 0, 1, 2, 3, -1, -1, 4, 5, 6, 7); -1 otherwise.
int Car_GetTwinTireIndex(int slot);
// ---- the car's geometry for the visualisation ----
enum {
    Car_MountMsgId = 23,   // cab and platform
    Car_MountMsgLen = 148,
    Car_SkinMsgId = 25     // movie skin file during a reconfiguration
};
// End of a full build: outer skin, masses, wheel slots and tires into Vehicle.Cfg with the
// vehicle's messages, the cab and platform message, the movie skin during a reconfiguration
// and the keys "Anim.*" of the core's result file. 0.
int Car_CreateAnimMsg(tInfo *inf);
// Tire configuration of one wheel slot (the slot's tire, else the defaults) into Vehicle.Cfg.
void Car_Tire2Cfg(int slot);
// Builds message 23 (Car_MountMsgLen bytes) from the car's mounted cab and platform, their
// skins "Cab.OuterSkin" / "Plf.OuterSkin" of inf or made from the vehicle skin; the length.
int Car_BuildMountMsg(unsigned char *buf, tInfo *inf);

// ---- the car's log (people read it; nothing reads it back) ----
// Dumps the car's momentary state under the heading msg; without msg under the simulation time
// and the cycle number.
void Car_Print(const char *msg);
// Describes the model once after its build: parameter files of the test run, geometry, loads,
// axle loads and masses, masses and inertias of all bodies; comment (may be NULL) shown below
// the files. 0.
int Car_Comments(const char *comment);

// ---- user hooks around the body equations (set before the test run; NULL removes) ----
// Pre: the body state of Fr1 (v_0, t_0, r_zyx, rv_zyx, 12 doubles), copied back after the call.
typedef void (*tCarMVPreFunc)(double *state12);
// Post: the accelerations of Fr1 (a_0, ra_zyx, 6 doubles), copied back after the call.
typedef void (*tCarMVPostFunc)(double *acc6);
// Store the hook; Car_New hands a stored one to the car.
void Set_UserCarMVPreFunc(tCarMVPreFunc fn);
void Set_UserCarMVPostFunc(tCarMVPostFunc fn);
