// Environment of the test run: the global record that models read for the road, the ego
// vehicle's start route and position, the date and time, the air and the wind. Without an
// environment model it holds the default image: no road, no route, standard air at 20 degC.
#pragma once

#include "driver/records/DriverRecords.h"

// ---- life cycle ----

int Env_Init(void);             // once at start-up: the record takes its default image; 0
int Env_DeclQuants(void);       // the "Env." quantities; 0
int Env_Register_Generic(void); // the generic environment kind; 0
// At every test-run start: the record takes its default image again (no road is built yet);
// 0, negative on failure.
int Env_New(void);
int Env_Calc(double dt); // one step; negative on failure
int Env_Delete(void);    // at test-run end: the run's road and state are dropped
int Env_Cleanup(void);   // at shut-down

// ---- start pose ----

// The start pose of the vehicle, moved ds along and dt across the road: position and the unit
// axes of the start frame (any output may be NULL); 0, or -1 (logged with prefix, outputs
// untouched) when it cannot be evaluated. Without a road the vehicle starts at the origin of
// Fr0, turned about z by the start heading; ds and dt then have no effect.
int GetStartPos(const char *prefix, double ds, double dt, double pos[3], double ex[3], double ey[3],
                double ez[3]);
// Moves the start s on the route forward to s when s lies further on (warning with reason);
// the resulting start s, or 0 without a start route.
double CorrectStartPos_Route(double s, const char *reason);
