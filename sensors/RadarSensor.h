// Radar sensors: the sensors of this kind mounted on the vehicle. So far
// none is configured: a vehicle without them.
#pragma once

int RadarSensor_Init(void);      // once at start-up; 0
int RadarSensor_New(void);       // at every test-run start; 0, negative on failure
int RadarSensor_Calc(double dt); // one step of every sensor; negative on failure
int RadarSensor_Delete(void);    // at test-run end
int RadarSensor_CleanUp(void);   // at shut-down
