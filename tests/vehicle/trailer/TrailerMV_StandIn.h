// Test stand-in of the trailer body equations, for the set-up's hooks: the semitrailer kinds'
// function slots and the carrier check.
#pragma once

#include "vehicle/trailer/TrailerData.h"

extern int TrailerMVStandIn_nDyn; // calls of the stand-in's dynamics step

int TrailerMVStandIn_SetFcns(tTrailerData *tr, int modelKind);
int TrailerMVStandIn_CarrierCheck(const tTrailerData *tr);
