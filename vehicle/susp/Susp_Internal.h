// Suspension: what the files of the module share.
#pragma once

#include "core/rt/Model.h"

// Registers desc as kind of the class; the same New and Calc registered again are no conflict
// (the vehicle registers at every start of the program's models). The registry's result.
int susp_RegisterQOR(int modelClass, const char *kind, const tModelClassDesc *desc);
