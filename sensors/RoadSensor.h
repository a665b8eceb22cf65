// Road sensors: road and route at a preview point: the sensors of this kind mounted on the vehicle.
// So far none is configured: a vehicle without them.
#pragma once

int RoadSensor_Init(void);      // once at start-up; 0
int RoadSensor_New(void);       // at every test-run start; 0, negative on failure
int RoadSensor_Calc(double dt); // one step of every sensor; negative on failure
int RoadSensor_Delete(void);    // at test-run end
int RoadSensor_Cleanup(void);   // at shut-down
