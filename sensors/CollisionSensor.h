// Collision sensors: contacts of the vehicle with traffic objects: the sensors of this kind mounted
// on the vehicle. So far none is configured: a vehicle without them.
#pragma once

int CollisionSensor_Init(void);      // once at start-up; 0
int CollisionSensor_New(void);       // at every test-run start; 0, negative on failure
int CollisionSensor_Calc(double dt); // one step of every sensor; negative on failure
int CollisionSensor_Delete(void);    // at test-run end
int CollisionSensor_Cleanup(void);   // at shut-down
