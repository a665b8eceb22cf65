// The car cycle's helper steps: derived signals after the body kinematics and dynamics, the
// aerodynamics hand-over, the idle limit and the slot car's route query. Cycle thread.
#include "vehicle/Car_Internal.h"

void car_Signals_Kin_Calc(void) {}
void car_Signals_Dyn_Calc(void) {}
int car_Aero_Calc(double)
{
    return 0;
}
void car_Idle_Limit(void) {}
int SlotCar_RoadEval(void)
{
    return 0;
}
