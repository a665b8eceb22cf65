#include "driver/maneuver/Measures_Internal.h"
