// Camera raw-signal sensors computed by a GPU-sensor program: the sensors of this kind mounted on
// the vehicle. So far none is configured: a vehicle without them.
#pragma once

struct tGPUSensor;

int CameraRSI_Init(void);      // once at start-up; 0
int CameraRSI_New(void);       // at every test-run start; 0, negative on failure
int CameraRSI_Calc(double dt); // one step of every sensor; negative on failure
int CameraRSI_Delete(void);    // at test-run end
int CameraRSI_Cleanup(void);   // at shut-down

// Takes the buffered result of a GPU-sensor client of this type and releases the client's
// buffer; 0 when the result was assigned to a sensor, -1 when no sensor of the type takes it.
int CameraRSI_ResBuf_Extr(tGPUSensor *gs);
