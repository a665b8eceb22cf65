// Build texts of the program (time, user, host and compiler flags of the build), given by the
// build system to the files that print them; "unknown" when a build does not give them.
#pragma once

#ifndef VTX_BUILD_TIME
#define VTX_BUILD_TIME "unknown"
#endif
#ifndef VTX_BUILD_USER
#define VTX_BUILD_USER "unknown"
#endif
#ifndef VTX_BUILD_HOST
#define VTX_BUILD_HOST "unknown"
#endif
#ifndef VTX_BUILD_FLAGS
#define VTX_BUILD_FLAGS ""
#endif
