// Objects by lane: the sensors of this kind mounted on the vehicle. So far
// none is configured: a vehicle without them.
#pragma once

int ObjByLane_Init(void);      // once at start-up; 0
int ObjByLane_New(void);       // at every test-run start; 0, negative on failure
int ObjByLane_Calc(double dt); // one step of every sensor; negative on failure
int ObjByLane_Delete(void);    // at test-run end
int ObjByLane_Cleanup(void);   // at shut-down
