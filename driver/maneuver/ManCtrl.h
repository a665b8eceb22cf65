// Maneuver control under the name its callers have used so far; the module is
// driver/manctrl/ManCtrl.h (below the environment, whose events run on it).
#pragma once

#include "driver/manctrl/ManCtrl.h"
