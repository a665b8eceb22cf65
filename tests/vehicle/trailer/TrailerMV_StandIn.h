// Test stand-in of the trailer body equations: TrailerMV_SetFcns for the semitrailer kinds.
#pragma once

#include "vehicle/trailer/TrailerData.h"

extern int TrailerMVStandIn_nDyn; // calls of the stand-in's dynamics step
