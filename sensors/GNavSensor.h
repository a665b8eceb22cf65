// GNSS receiver: the sensors of this kind mounted on the vehicle. So far
// none is configured: a vehicle without them.
#pragma once

int GNavSensor_Init(void);      // once at start-up; 0
int GNavSensor_New(void);       // at every test-run start; 0, negative on failure
int GNavSensor_Calc(double dt); // one step of every sensor; negative on failure
int GNavSensor_Delete(void);    // at test-run end
int GNavSensor_Cleanup(void);   // at shut-down
