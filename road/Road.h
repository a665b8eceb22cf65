// Road library: the header its users include. The road instance with its road-wide settings
// and the library's hooks are the core's (road/core/Road.h); each concern's header names its
// folder (road/geometry, road/network, road/eval, road/file).
#pragma once

#include "road/core/Road.h"
#include "road/core/RoadGCS.h"
