// The environment's public header under the name its callers have used so far; the module is
// driver/env/Environment.h.
#pragma once

#include "driver/env/Environment.h"
