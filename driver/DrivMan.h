// Driving maneuvers of the ego vehicle: the maneuver layer's output of the current cycle, which
// vehicle control copies into its actuator record, and the calls of the core. So far the layer
// reads the start values and the maneuver list of the test run and steps through the
// maneuvers and their steps by their time and distance limits; it demands nothing of the
// vehicle (no step dynamics is interpreted).
#pragma once

#include "driver/records/DriverRecords.h"

// ---- life cycle ----

int DrivMan_Init(void);        // once at start-up: zeroes the record; 0
int DrivMan_DeclQuants(void);  // the "DM." quantities; 0
int DrivMan_New_PreVhcl(void); // start values, before the vehicle is built; negative on failure
int DrivMan_New(void);         // at every test-run start, after the sensors; negative on failure
int DrivMan_Reconfig(void);    // after a vehicle-only reconfiguration; negative on failure
// One step: negative failure, 0 go on, 2 end of the run with the vehicle idle, another
// positive value end of the run.
int DrivMan_Calc(double dt);
int DrivMan_Calc_ExtInp(void); // recorded maneuver inputs (state Simulate)
int DrivMan_Delete(void);
int DrivMan_Cleanup(void);
void DrivMan_Lap_Reset(void); // resets the lap measurement at a start

// ---- messages and queries ----

// 0 when the message on channel 2 was a maneuver command (tag beginning "DM"), else -1.
int DrivMan_ZidMsg_Eval(int channel, const char *msg, int len);
// Writes the maneuver history text into buf (size bytes, NUL-terminated when size > 0);
// returns its length.
int DrivMan_Hist2Str(char *buf, int size);
int DMan_CheckCombined(void); // combined-maneuver flag of the current maneuver; 0 when none
// Jumps the current combined maneuver to a step: -2 outside state Simulate, else 0.
int DrivMan_Jump(int step);
int DrivMan_JumpRel(int delta);
// Step number (first character a digit), relative jump ('+', '-') or step label.
int DrivMan_JumpStr(const char *text);
