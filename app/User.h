// User extension hooks: the user project's functions that the program calls at fixed points of
// the start-up, of each test run and of each cycle, and the example vehicle-control kind "LKAS"
// it registers. A user edits the bodies in User.cpp; the calling points and the meaning of the
// results are the interface. Results: 0 or more success, negative failure, unless stated.
#pragma once

#include <cstdint>

struct tInfo;

// ---- user quantities ----

enum { User_nOut = 10 };

// Free output quantities "UserOut_00" .. "UserOut_09", writable by direct access at IO_Out.
struct tUser {
    double Out[User_nOut]; // user output values (no unit)
};
extern tUser User;

// ---- start-up and shut-down ----

int User_Init_First(void);                 // before the command line: clears User
void User_PrintUsage(const char *program); // heading of the usage text
// Scans the user options from list[1] on ("-io" configurations, "-h"/"-help"). Returns the
// position of the first non-option argument (the test run), list + argc when there is none. An
// unknown option or I/O configuration is logged and the scan goes on (the start-up then fails by
// the error count: a batch run ends with exit 1); "-io" without its value ends the program with
// exit 1 at once.
char **User_ScanCmdLine(int argc, char **list);
int User_Init(void);       // start-up; negative fails it
int User_Register(void);   // registers the user's model kinds ("LKAS")
int User_DeclQuants(void); // declares User.Out as "UserOut_%02d"
// After a parameter file was re-read: -4 when no simulation-parameter handle exists, else 0.
int User_Param_Get(void);
int User_Param_Add(void); // before the simulation parameters are written back: add keys here
// Polled with 0 at shut-down until it returns 1, then called once with 1.
int User_ShutDown(int final);
int User_End(void);
void User_Cleanup(void);

// ---- test run ----

int User_TestRun_Start_atBegin(void);         // first model step of a start: clears User
int User_TestRun_Start_atEnd(void);           // after the maneuvers were created
int User_TestRun_Start_StaticCond_Calc(void); // with the static conditions
int User_TestRun_Start_Finalize(void);        // state StartLastCycle
int User_TestRun_RampUp(double dt);           // each StartSim cycle: 1 done, 0 more cycles
int User_TestRun_End_First(void);             // state End
int User_TestRun_End(void);                   // test-run end (thread kind 5 or inline)

// ---- cycle ----

int User_In(unsigned cycle);             // input phase; returns SimCore.State
int User_DrivMan_Calc(double dt);        // after the maneuvers
int User_Traffic_Calc(double dt);        // after traffic
int User_VehicleControl_Calc(double dt); // after vehicle control
int User_Brake_Calc(double dt);          // from the vehicle's brake step
int User_Calc(double dt);                // after the sensors, and in states without model step
int User_Out(unsigned cycle);            // output phase; returns SimCore.State
// idleFromManeuver when the vehicle stands still (speed and all four wheel belt speeds at most
// 0.5 km/h, steering-wheel angle within 1 degree), else 0.
int User_Check_IsIdle(int idleFromManeuver);

// ---- messages ----

// A received ZID application message: 0 or more when taken, negative (-1) when not.
int User_ZidMsg_Eval(int channel, char *data, int len, int who);
void User_ZidMsg_Send(double time, unsigned cycle);

// ---- example vehicle-control kind "LKAS" (model class 46) ----

// Registers the kind through Model_Register; Model_Register's result.
int VehicleControl_Register_LKAS(void);
