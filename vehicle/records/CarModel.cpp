// The car state shared by the vehicle subsystems. Only data lives here; nothing allocates.
#include "vehicle/records/CarModel.h"

#include <cstring>

tCarModel car;
const int *Vhcl_MCRig = nullptr;

void CarModel_Clear(void)
{
    memset(&car, 0, sizeof car);
}
