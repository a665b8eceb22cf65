// The body equations as the car model calls them: four pointers to the operations of the chosen
// body variant, the operations of each variant, and the selection of a variant. Cycle thread
// (the selection: test-run start); nothing here allocates.
#pragma once

// ---- the operations of the chosen variant ----
// Kinematics: (coordinates, rates, suspension kinematics) => frames, intermediate values.
extern void (*Vhcl_MV_Kin_Calc)(void);
// Dynamics: (intermediate values, bodies, forces) => second derivatives, accelerations, A, B.
extern void (*Vhcl_MV_Dyn_Calc)(void);
// Tr2Fr0 of Fr1 from its angles.
extern void (*Vhcl_MV_Fr1_Tr2Fr0_Calc)(void);
// A, qpp and B of the last dynamics call into the log under a label (null: empty).
extern void (*Vhcl_Log_AnB)(const char *label);

// ---- variant Car: rigid two-axle body, four wheel carriers ----
void Vhcl_Car_MV_Kin_Calc(void);
void Vhcl_Car_MV_Dyn_Calc(void);
void Vhcl_Car_MV_Fr1_Tr2Fr0_Calc(void);
void Vhcl_Car_Log_AnB(const char *label);

// Points the four pointers at the operations of the variant Car (also their start-up value).
void Vhcl_MV_SetFcns_Car(void);
