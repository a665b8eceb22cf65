/* Entry points that every FMI 1.0 co-simulation FMU written on cosim/FMI1.h exports alike. FMI 1.0
 * prefixes every entry point with the model identifier: the FMU's source defines FN(name) to
 * make the prefixed name before it expands these macros, so that every FMU stays one standalone
 * binary. Plain C. */
#pragma once

#include "cosim/FMI1.h"

/* fmiGetTypesPlatform and fmiGetVersion: the standard platform of the types, version 1.0. */
#define FMI1_TYPES_PLATFORM_AND_VERSION()                                                          \
    __attribute__((visibility("default"))) const char *FN(fmiGetTypesPlatform)(void)              \
    {                                                                                              \
        return "standard32";                                                                       \
    }                                                                                              \
    __attribute__((visibility("default"))) const char *FN(fmiGetVersion)(void)                    \
    {                                                                                              \
        return "1.0";                                                                              \
    }
