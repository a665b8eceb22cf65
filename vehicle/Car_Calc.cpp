// The car body cycle: one step of the car in the fixed order of its subsystems. Cycle thread
// (or the test-run start thread during start conditions); nothing here allocates.
#include "vehicle/Car.h"

#include "vehicle/Car_Internal.h"

int Car_Calc(double)
{
    return 0;
}
