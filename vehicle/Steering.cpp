// Steering systems: the kinds registered at start-up. None is built yet, so none registers.
#include "Steering.h"

int Steering_Register_Dummy(void)
{
    return 0;
}
int Steering_Register_GenAngle(void)
{
    return 0;
}
int Steering_Register_GenTorque(void)
{
    return 0;
}
int Steering_Register_Pfeffer(void)
{
    return 0;
}
int Steering_Register_TruckSteer(void)
{
    return 0;
}
