// The car's tire calls (see Car_Tire.h). Cycle thread; nothing here allocates per cycle.
#include "vehicle/Car_Tire.h"

#include "vehicle/records/CarModel.h"
#include "vehicle/tire/Tire.h"

tTire Car_TireTab[12][2];

void Tire_CalcPre(double, tSuspMod *, tTire *, tRoadInst *) {}
void tire_CalcPost(double, tSuspMod *, tTire *, tRoadInst *) {}
void Tire_CalcPost(double, tSuspMod *, tTire *, tRoadInst *) {}
int Tire_CalcWait(double, tSuspMod *, tTire *, tRoadInst *)
{
    return 0;
}
void Tire_Calc(double, tSuspMod *, tTire *, tRoadInst *) {}
void Tire_Calc_No(double, int, int) {}
int Tire_SaveState_TireNo(int)
{
    return 0;
}
int Tire_LoadState_TireNo(int)
{
    return 0;
}
int Tire_SaveState_All(void)
{
    return 0;
}
int Tire_LoadState_All(void)
{
    return 0;
}
void Tire_Cleanup(void) {}
