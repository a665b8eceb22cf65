// Car body model: set-up, cycle, start conditions and model checks of the ego vehicle's body.
// So far only its life cycle exists, for a program that builds no body: every call succeeds
// and leaves the vehicle record at rest.
#pragma once

struct tInfo;

int Car_Init(void);
int Car_New(tInfo *vhclInf);     // full build from the vehicle data set; negative on failure
int Car_SoftNew(tInfo *vhclInf); // re-initialises a kept body; negative on failure
int Car_Calc(double dt);         // one body step; negative on failure
int Car_Delete(void);
int Car_SoftDelete(void);
int Car_Cleanup(void);
int Car_DeclQuants(void);                 // the "Car." quantities
int Car_StaticCond_Calc(void);            // static equilibrium; negative on failure
int Car_ModelCheck_BeforePre(tInfo *inf); // negative on failure
int Car_ModelCheck_AfterPre(tInfo *inf);  // negative on failure
int Car_Snapshot_Take(void);
int Car_Snapshot_Export2Inf(void);
// Writes the default vehicle data set into inf; InfoSet*'s result.
int Car_Param_SetDummy(tInfo *inf);
// Twin index of slots 2 .. 11 (table 0, 1, 2, 3, -1, -1, 4, 5, 6, 7); -1 otherwise.
int Car_GetTwinTireIndex(int slot);
// Writes the car's state per wheel under the heading text into the log.
void Car_Print(const char *text);
// Writes the model comments under the heading text into the log.
void Car_Comments(const char *text);
