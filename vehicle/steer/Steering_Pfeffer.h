// The rack-and-pinion steering with column, torsion bar and power assistance (kind "Pfeffer" of
// model class 21): the hooks through which user code replaces its assistance, its boosts and
// its non-uniform column joint. The setters run before the test run; the kind copies the hook it
// needs at its creation, and calls it in the cycle thread.
#pragma once

#include "vehicle/steer/Steering.h"

struct tSteerPfeffer; // the running instance (handed to the assistance hook)

// Assistance: (instance, record, sub-step [s]); writes AssistFrc, AssistTrqCol or AssistTrqPin.
typedef void (*tPfefferAssistFunc)(tSteerPfeffer *inst, tSteering *st, double h);
// Boost: (record, measured torsion-bar torque [Nm], sub-step [s]) => demanded pressure
// difference pR - pL [Pa] (hydraulic) or motor current [A] (electric).
typedef double (*tPfefferBoostFunc)(tSteering *st, double trqMeas, double h);
// Joint: (in/out record, step [s]: the sub-step, or 0 at creation).
typedef void (*tPfefferNonUniformAngFunc)(tNonUniformAngIF *io, double h);

// A NULL argument is ignored: the hook keeps its value.
void Set_UserAssistFrcFunc(tPfefferAssistFunc fn);
void Set_UserHydBoostFunc(tPfefferBoostFunc fn);
void Set_UserElecBoostFunc(tPfefferBoostFunc fn);
void Set_UserNonUniformAngFunc(tPfefferNonUniformAngFunc fn);

// The torque the torque sensor measures at the torsion bar [Nm] (what the boosts take).
double Pfeffer_TrqMeas(const tSteerPfeffer *inst);

// External motor torque of the electric assistance ("Steer.Pfeffer.EPS.Trq_Eext") [Nm].
extern double SteerPfeffer;
