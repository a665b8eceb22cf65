// Object sensors: traffic objects in the field of view: the sensors of this kind mounted on the
// vehicle. So far none is configured: a vehicle without them.
#pragma once

int ObjectSensor_Init(void);      // once at start-up; 0
int ObjectSensor_New(void);       // at every test-run start; 0, negative on failure
int ObjectSensor_Calc(double dt); // one step of every sensor; negative on failure
int ObjectSensor_Delete(void);    // at test-run end
int ObjectSensor_Cleanup(void);   // at shut-down
