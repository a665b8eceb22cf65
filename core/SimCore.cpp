// The core's global records. The simulation core's start-up gives them their start values.
#include "SimCore.h"

tSimCore SimCore;
tSimCoreData simCore;
