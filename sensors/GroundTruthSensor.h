// Ground-truth sensor: the sensors of this kind mounted on the vehicle. So far
// none is configured: a vehicle without them.
#pragma once

int GroundTruthSensor_Init(void);      // once at start-up; 0
int GroundTruthSensor_New(void);       // at every test-run start; 0, negative on failure
int GroundTruthSensor_Calc(double dt); // one step of every sensor; negative on failure
int GroundTruthSensor_Delete(void);    // at test-run end
int GroundTruthSensor_CleanUp(void);   // at shut-down
