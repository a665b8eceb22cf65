// Inertial sensors: accelerations and rates at body points: the sensors of this kind mounted on the
// vehicle. So far none is configured: a vehicle without them.
#pragma once

int InertialSensor_Init(void);      // once at start-up; 0
int InertialSensor_New(void);       // at every test-run start; 0, negative on failure
int InertialSensor_Calc(double dt); // one step of every sensor; negative on failure
int InertialSensor_Delete(void);    // at test-run end
int InertialSensor_Cleanup(void);   // at shut-down
