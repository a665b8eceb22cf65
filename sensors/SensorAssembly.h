// Sensor assembly: the sensor mountings of the vehicle and the cycle control of the sensors.
// So far no sensor is mounted.
#pragma once

int SensorAssembly_Init(void);    // once at start-up; 0
int SensorAssembly_New(void);     // at every test-run start; 0, negative on failure
int SensorAssembly_Cleanup(void); // at shut-down
