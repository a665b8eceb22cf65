// The car state shared by the vehicle subsystems. Only data lives here; nothing allocates.
#include "vehicle/records/CarModel.h"

#include <cstring>

tCarModel car;

void CarModel_Clear(void)
{
    memset(&car, 0, sizeof car);
}
