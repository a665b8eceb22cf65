// The car's suspension: set-up and per-cycle steps over the wheel slots of `car`.
// Test-run start thread for the set-up; the cycle steps allocate nothing.
#include "vehicle/susp/Car_Susp.h"

#include "vehicle/records/CarModel.h"

void Car_Susp_Init(void) {}
int Car_Susp_NewPre(tInfo *)
{
    return 0;
}
int Car_Susp_NewPost(tInfo *)
{
    return 0;
}
void Car_Susp_Delete(void) {}
double Car_WheelInertia_Get(int slot)
{
    if (slot < 0 || slot >= CarModel_nSuspMod) return 0;
    return car.SuspMod[slot].Wheel.I[1][1];
}
int Car_Susp_KnC_Calc(double)
{
    return 0;
}
void Car_SuspExtFrcs_CalcPre(void) {}
void Car_SuspExtFrcs_CalcPost(double) {}
int Car_SuspControl_Calc(double)
{
    return 0;
}
void Car_Susp_FrcEl_Calc(double) {}
void Car_Susp_Frc2Car(void) {}
void Car_Susp_GenFrcs_Calc(double) {}
void SuspMod_Signals_Kin_Calc(tSuspMod *) {}
