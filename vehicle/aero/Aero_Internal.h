// Shared between the files of the aerodynamics: the registration of the built-in kinds.
#pragma once

#include "core/rt/Model.h"

// Registers a built-in kind of class 24; a kind already registered with this very table (a
// second registration pass without a registry reset) is left as it is. The registry's result.
int aero_RegisterQOR(const char *kind, const tModelClassDesc *desc);
