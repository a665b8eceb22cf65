// Generic plug-ins: models of the model class Generic (58) that the parameter files name under
// "GenericPlugin.<Modelname>" and that run at one of the six direct-access places of the cycle,
// before or after the writes of that place. A plug-in is a kind that a user project registered
// under class 58, or an FMU of Plugins/ served through the Generic class proxy registered here.
// Plug-ins are kept across test runs by their reload rules. Plugins_New runs in the test-run
// start thread while the cycle calls the places: a mutex guards the table the places go through.
#pragma once

#include <cstdint>

struct tInfo;

// Data-access places at which plug-ins run (the direct-access places of the dictionary).
enum {
    Plugins_PlaceIn = 1,  // IO_In: input phase of the main loop
    Plugins_PlaceDM = 2,  // DM: after the driving maneuvers
    Plugins_PlaceVC = 3,  // VC: after vehicle control
    Plugins_PlaceBC = 4,  // BC: brake control of the brake systems
    Plugins_PlacePTC = 5, // PTC: power-train control
    Plugins_PlaceOut = 6  // IO_Out: output phase of the main loop
};

// The operations of a kind of class Generic, as the plug-ins call them (the descriptor's New,
// Calc and Delete): New(parameter handle, plug-in name) => instance or NULL; Calc(instance,
// simulation step [s]) => 0, or not 0 on failure; Delete(instance).
typedef void *(*tPluginNewFunc)(tInfo *inf, const char *name);
typedef int (*tPluginCalcFunc)(void *instance, double dt);
typedef void (*tPluginDeleteFunc)(void *instance);

// Once at start-up, after the FMU layer and before the model kinds are registered: the mutex,
// "GenPlugins.InAllSimStates", an empty table and the Generic class proxy. 0.
int Plugins_Init(void);
// At every test-run start: reads the plug-ins of the simulation parameters, the test run, the
// vehicle and the trailers and (re)creates those whose rules ask for it. 0, or -1 after logging
// (the start then fails, with no plug-in left).
int Plugins_New(void);
// The plug-ins of place (LocalPos below 0), before its direct-access writes; dt the simulation
// step [s]. Allocates nothing.
void Plugins_CalcBefore(int place, double dt);
// The same for LocalPos 0 and above, after the writes.
void Plugins_CalcAfter(int place, double dt);
// At program end: every instance deleted, the table freed.
void Plugins_Cleanup(void);

// ---- for the tests and the benchmarks ----

// Number of plug-ins the place calls go through (0 while the table is rebuilt or empty).
int Plugins_Count(void);
// Name of the i-th plug-in in calling order, or NULL.
const char *Plugins_Name(int i);
// Cycles a plug-in skipped since the last test-run start because its job was not ready, and
// Calc failures in the same span.
uint64_t Plugins_SkippedCycles(int i);
uint64_t Plugins_Failures(int i);
