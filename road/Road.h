// Road library: the header its users include. The road instance with its road-wide settings
// and the library's hooks are the core's (road/core/Road.h); each concern's header names its
// folder (road/geometry, road/network, road/eval, road/file); the copy, import and export of whole
// roads are road/RoadCopy.h's.
#pragma once

#include "road/RoadCopy.h"
#include "road/core/Road.h"
#include "road/core/RoadGCS.h"
