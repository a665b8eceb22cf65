// Camera sensors: the sensors of this kind mounted on the vehicle. So far
// none is configured: a vehicle without them.
#pragma once

int CameraSensor_Init(void);      // once at start-up; 0
int CameraSensor_New(void);       // at every test-run start; 0, negative on failure
int CameraSensor_Calc(double dt); // one step of every sensor; negative on failure
int CameraSensor_Delete(void);    // at test-run end
int CameraSensor_Cleanup(void);   // at shut-down
