// Vehicle control: the actuator record VehicleControl handed to the vehicle each cycle. It is
// filled from the maneuver layer's DrivMan, the light logic turns the light control elements
// into light elements, and a chain of up to ten vehicle-control models (class 46: assistance
// controllers, user kinds, FMUs) may change it in a fixed order; brake and reverse lights are
// derived from the chain's result. Simulation thread; nothing allocates per cycle.
#pragma once

#include "vehicle/records/DriverRecords.h"

struct tInfo;
struct tLights;

enum { VehicleControl_nSlots = 10 };

extern int VehicleControlDisabled; // non-zero: VehicleControl_New leaves the chain empty
extern int _VehicleControlDebug;   // non-zero: trace lines and the debug kind "__dummy__"

// ---- life cycle ----

int VehicleControl_Init(void);             // once at start-up (the class's FMU proxy too); 0
// The chain's FMU proxy (an FMU serving class 46 on VehicleControl), registered once until the
// FMU layer's clean-up; 0.
int VehicleControl_Register_FMU(void);
int VehicleControl_DeclQuants(void);       // the "VC." quantities; 0
int VehicleControl_New(tInfo *testRunInf); // at every test-run start; 0 or -1
// Copies DrivMan, evaluates the lights, runs the chain; 0, or -1 when a model failed.
int VehicleControl_Calc(double dt);
// After the user hook: the light elements back into the light object, the bitmask packed; 0.
int VehicleControl_CalcPost(double dt);
int VehicleControl_Delete(void);
// The ego vehicle's light object (NULL outside a run).
tLights *VehicleControl_Lights(void);

// ---- the pedals taken over by one model of the chain ----

// A model that takes the pedals over from the rest of the chain (an emergency brake) says so
// while it holds them (hold 1) and when it gives them back (hold 0; only its own hold ends). The
// others then leave their pedal laws as they are, so that they go on from where they stopped.
void VehicleControl_HoldPedals(const void *holder, int hold);
// 1 while a model other than self holds the pedals, else 0.
int VehicleControl_PedalsHeldByOther(const void *self);

// ---- registration of the assistance controllers (the rest in their own headers) ----

int VC_Register_AccelCtrl(void);
int VC_Register_GenLatCtrl(void);
int VC_Register_GenLongCtrl(void);
