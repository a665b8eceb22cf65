// The car cycle's helper steps: derived signals after the body kinematics and dynamics, the
// aerodynamics hand-over, the idle limit and the slot car's route query. Cycle thread.
#include "vehicle/Car_Internal.h"

// car_Signals_Kin_Calc and car_Signals_Dyn_Calc are those of the car's outputs (Car_Out.cpp).
int car_Aero_Calc(double)
{
    return 0;
}
void car_Idle_Limit(void) {}
int SlotCar_RoadEval(void)
{
    return 0;
}
