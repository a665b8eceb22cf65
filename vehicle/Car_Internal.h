// Functions shared between the car model's files: its life cycle (Car.cpp), its cycle
// (Car_Calc.cpp) with the signal, aerodynamics, idle and slot-car steps (Car_CalcSig.cpp),
// and its signal transfer (Car_Signals.cpp).
#pragma once

#include "vehicle/VhclUtils.h"

// Zeroes `car` and the car's outputs and wires the car state's internal references
// (tire records of the slots, ...); selects the body equations for the present build.
void car_Reset(void);
// Stores the car simulation phase ("Car.SimPhase") when it differs from the present one.
void car_SimPhase_Set(int phase);

// After every body kinematics / dynamics: the derived signals.
void car_Signals_Kin_Calc(void);
void car_Signals_Dyn_Calc(void);
// Aerodynamics of the cycle into car.Aero; the result of Aero_Calc, 0 while being set up.
int car_Aero_Calc(double dt);
// Clamps the body motion while the car is brought to rest at the end of a run.
void car_Idle_Limit(void);
// Route query of the slot car's guide point: 0, or the query's non-zero result.
int SlotCar_RoadEval(void);
// The steering's outputs into the steered slots (qSteer, its rate and acceleration).
void car_Steering2car(void);

// ---- the car cycle's records ----
struct tVhclIdle;
// Idle search of the car body at a test-run end (run-out) and its limits (car_Idle_Limit);
// the car's creation reads its parameters ("GetIdle.*") into it with Vehicle_GetIdle_GetParam.
extern tVhclIdle car_GetIdle;
// Returns the cycle's own state to its start-up value: the screen-line countdown (which runs
// on from test run to test run otherwise) and the idle record's defaults. Module clean-up.
void car_Calc_Cleanup(void);
// Route change of the slot car, registered as an observer of the ego route: slotCarHdl is the
// place of the slot car's handle (&car.SlotCar.RoadEval). -1 for no place, 0 when the handle is
// gone (the run ended), else the route selection's result (a failure logged, -1).
int slotCar_RoadEval_ChangeRoute(void *slotCarHdl, int routeObjId, const double *routePos);
// ---- power-flow quantities (vehicle/Car_Power.cpp) ----

// While PowerCalcOn is set: declares the terms of PowerDelta the car writes ("PwrD.Aero.*",
// "PwrD.Hitch.*", "PwrD.Inert_Chassis", "PwrD.Grvt" and, per wheel slot and twin tire,
// "PwrD.Tire.*"); nothing while the power flow is off.
void car_DeclQuants_Power(void);

// The nonlinear solver of the car's start solves, of m_refal's form: m_refal unless a test puts
// a stand-in in its place (nullptr puts m_refal back). Test-run start thread.
typedef int (*tCarStartSolver)(int n, void (*fcn)(const double *x, double *f, void *user),
                               double *x, double *work, int *perm, void *user, double tol);
void car_StaticCond_SetSolver(tCarStartSolver solver);
