// Power-train front end and power flow: their life cycle as the vehicle hooks call it. No
// power-train kind exists yet: nothing drives the wheels and no power flow is computed.
#include "vehicle/PowerTrain.h"

int PowerCalcOn;

int PowerTrain_Init(void)
{
    PowerCalcOn = 0;
    return 0;
}

int PowerTrain_Register(void)
{
    return 0;
}
int PowerTrain_New(tInfo *)
{
    return 0;
}
int PowerTrain_Reduced_New(tInfo *)
{
    return 0;
}
int PowerTrain_DeclQuants(void)
{
    return 0;
}
int PowerTrain_Calc(double)
{
    return 0;
}
int PowerTrain_CalcPost(double)
{
    return 0;
}
int PowerTrain_Delete(void)
{
    return 0;
}
int PowerTrain_Cleanup(void)
{
    return 0;
}
int PowerTrain_ModelCheck_BeforePre(tInfo *)
{
    return 0;
}
int PowerFlow_Calc(void)
{
    return 0;
}
