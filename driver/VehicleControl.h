// Vehicle control: the actuator record handed to the vehicle each cycle, filled from the
// maneuver layer's output and changed by a chain of vehicle-control models. So far the chain is
// empty: the record carries the maneuver layer's demands unchanged.
#pragma once

#include "driver/records/DriverRecords.h"

struct tInfo;

extern int VehicleControlDisabled; // non-zero: VehicleControl_New leaves the chain empty

// ---- life cycle ----

int VehicleControl_Init(void);             // once at start-up; 0
int VehicleControl_DeclQuants(void);       // the "VC." quantities
int VehicleControl_New(tInfo *testRunInf); // at every test-run start; 0 or -1
int VehicleControl_Calc(double dt);        // copies the maneuver layer's demands; 0 or -1
int VehicleControl_CalcPost(double dt);    // after the user hook, before the vehicle; 0
int VehicleControl_Delete(void);

// ---- commands from outside ----

// Terminal 15 (ignition) from outside: 1 on, 0 off.
void SetKl15(int on);

// ---- model kinds of the chain and of the operator ----

int VC_Register_AccelCtrl(void);
int VC_Register_GenLatCtrl(void);
int VC_Register_GenLongCtrl(void);
int VhclOperator_Register_QOROperator(void);
int SelectorCtrlMapping_Register_Generic(void);
