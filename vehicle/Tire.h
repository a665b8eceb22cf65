// Tires of the vehicle: the tire records, kinds and their registration (vehicle/tire), and the
// tire and wheel numbering with names and the tire handle table (TireNo.h).
#pragma once

#include "vehicle/tire/Tire.h"
#include "vehicle/records/TireNo.h"
