// Line sensors: road markings: the sensors of this kind mounted on the vehicle. So far
// none is configured: a vehicle without them.
#pragma once

int LineSensor_Init(void);      // once at start-up; 0
int LineSensor_New(void);       // at every test-run start; 0, negative on failure
int LineSensor_Calc(double dt); // one step of every sensor; negative on failure
int LineSensor_Delete(void);    // at test-run end
int LineSensor_Cleanup(void);   // at shut-down
