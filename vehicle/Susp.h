// Suspension: kinematics-and-compliance and force-element kinds registered at start-up. So far
// none is registered.
#pragma once

int Susp_KnC_Register(void);
int Susp_FrcEl_Register(void);
