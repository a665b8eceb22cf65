// Vehicle hooks of the application: the whole vehicle (body model, brakes, power train,
// trailers and their brakes) driven through one set of calls. Start-up, the test-run steps and
// shut-down call only these; they dispatch by the vehicle kind and by the subsystems that the
// vehicle data set leaves out.
#pragma once

struct tInfo;
struct tFrameMotion;

// ---- start-up and shut-down ----

int Vhcl_Init(void);       // once at start-up: records and front ends of every vehicle part
int Vhcl_Register(void);   // once at start-up: every vehicle model kind; sets vehicle class Truck
int Vhcl_DeclQuants(void); // the vehicle quantities
int Vhcl_Cleanup(void);    // at shut-down
// The car's body frame rec (a car-state frame record, laid out as the sensor framework's
// frame record) registered in the body-frame registry as the frame mountFrame of the vehicle
// objNo: 0, or -1 when the registry refused it (logged). The program hands it to the car
// (Car_Sensors).
int Vhcl_BdyFrame_Register(int objNo, int mountFrame, tFrameMotion *rec);
// The car's body frame rec out of the registry again (nothing when it is not registered).
void Vhcl_BdyFrame_Unregister(tFrameMotion *rec);

// ---- test run ----

// At every test-run start: rebuilds the vehicle when it was (re)loaded, else re-initialises the
// kept one. 0, or minus the sum of the failure flags: 2 body, 8 brakes, 16 power train,
// 32 trailers, 64 trailer brakes; without reload -2 (body), -32 (trailers) or -34 (both).
int Vhcl_New(void);
// Static equilibrium at the start: 0, -1 car, -3 trailers, -4 car and trailers together.
int Vhcl_StaticCond_Calc(void);
// One step of every vehicle part; every step runs, the last failure's code is returned:
// -1 body, -2 trailers, -3 brakes, -5 trailer brakes, -6 user brake hook, -4 power train.
int Vhcl_Calc(double dt);
// At test-run end (soft != 0: the vehicle stays built) and before a rebuild (soft = 0); 0.
int Vhcl_Delete(int soft);
int Vhcl_TestRun_End_Delete(void); // 0, does nothing

// ---- snapshots, model checks, default data set ----

int Vhcl_Snapshot_Take(void);
int Vhcl_Snapshot_Export2Inf(void);
int Vhcl_ModelCheck_BeforePre(tInfo *inf); // 0 or -1
int Vhcl_ModelCheck_AfterPre(tInfo *inf);  // 0 or -1
// Writes the default vehicle data set into inf; the writer's result.
int Vhcl_Param_SetDummy(tInfo *inf);
