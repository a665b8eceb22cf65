// Pylon detection: the sensors of this kind mounted on the vehicle. So far
// none is configured: a vehicle without them.
#pragma once

int PylonDetect_Init(void);      // once at start-up; 0
int PylonDetect_New(void);       // at every test-run start; 0, negative on failure
int PylonDetect_Calc(double dt); // one step of every sensor; negative on failure
int PylonDetect_Delete(void);    // at test-run end
int PylonDetect_Cleanup(void);   // at shut-down
