// Free-space sensors: the sensors of this kind mounted on the vehicle. So far
// none is configured: a vehicle without them.
#pragma once

struct tGPUSensor;

int FSpaceSensor_Init(void);      // once at start-up; 0
int FSpaceSensor_New(void);       // at every test-run start; 0, negative on failure
int FSpaceSensor_Calc(double dt); // one step of every sensor; negative on failure
int FSpaceSensor_Delete(void);    // at test-run end
int FSpaceSensor_Cleanup(void);   // at shut-down

// Takes the buffered free-space-plus result of a GPU-sensor client and releases the client's
// buffer; 0 when the result was assigned to a sensor, -1 when no sensor takes it.
int FSpaceSensor_Plus_ResBuf_Extr(tGPUSensor *gs);
