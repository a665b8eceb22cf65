// Steering kind "TruckSteer": the user hooks that a program sets before the test run. A hook
// is taken over by the kind's next creation; a NULL argument is ignored.
#pragma once

#include "vehicle/steer/Steering.h"

// Power assistance in place of the built-in one, once per sub-step: writes st->AssistFrc (the
// assistance torque at the pitman arm, Nm).
typedef void (*tTruckSteerAssistFunc)(void *instance, tSteering *st, double dt);
// Hydraulic pressure [bar] of the boost kind "User" from the torsion-bar twist [rad] and the
// steering-wheel angle [rad].
typedef double (*tTruckSteerHydBoostFunc)(void *instance, double twistAng, double whlAng);
// Non-uniform column joint of the kind "User"; dt is the sub-step (0 at the creation).
typedef void (*tTruckSteerNonUniformAngFunc)(tNonUniformAngIF *io, double dt);

void Set_UserAssistFrcFunc_TruckSteer(tTruckSteerAssistFunc fn);
void Set_UserHydBoostFunc_TruckSteer(tTruckSteerHydBoostFunc fn);
void Set_UserNonUniformAngFunc_TruckSteer(tTruckSteerNonUniformAngFunc fn);
// All three hooks back to none (module clean-up, tests).
void TruckSteer_ResetHooks(void);
