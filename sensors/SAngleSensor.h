// Steering-angle sensors: slip angle at body points: the sensors of this kind mounted on the
// vehicle. So far none is configured: a vehicle without them.
#pragma once

int SAngleSensor_Init(void);      // once at start-up; 0
int SAngleSensor_New(void);       // at every test-run start; 0, negative on failure
int SAngleSensor_Calc(double dt); // one step of every sensor; negative on failure
int SAngleSensor_Delete(void);    // at test-run end
int SAngleSensor_Cleanup(void);   // at shut-down
