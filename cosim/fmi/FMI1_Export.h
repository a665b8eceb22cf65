/* Entry points that every FMI 1.0 co-simulation FMU written on cosim/fmi/FMI1.h exports alike.
 * FMI 1.0 prefixes every entry point with the model identifier: the FMU's source defines FN(name)
 * to make the prefixed name before it expands these macros, so that every FMU stays one standalone
 * binary. Plain C. */
#pragma once

#include "cosim/fmi/FMI1.h"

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

/* The entry points of the interface that a slave without input or output derivatives and without
 * an asynchronous step still exports, since an importer resolves all 25 when it loads the binary:
 * debug logging succeeds (the slave logs nothing of its own), the derivatives answer fmiError
 * (the capability flags, false by default, say they are not there), the status queries fmiDiscard
 * (no step is pending). */
#define FMI1_UNSUPPORTED_FUNCTIONS()                                                               \
    __attribute__((visibility("default"))) fmiStatus FN(fmiSetDebugLogging)(                       \
        fmiComponent c, fmiBoolean on, size_t n, const fmiString categories[])                     \
    {                                                                                              \
        (void)c, (void)on, (void)n, (void)categories;                                              \
        return fmiOK;                                                                              \
    }                                                                                              \
    __attribute__((visibility("default"))) fmiStatus FN(fmiSetRealInputDerivatives)(               \
        fmiComponent c, const fmiValueReference vr[], size_t n, const fmiInteger order[],          \
        const fmiReal value[])                                                                     \
    {                                                                                              \
        (void)c, (void)vr, (void)n, (void)order, (void)value;                                      \
        return fmiError;                                                                           \
    }                                                                                              \
    __attribute__((visibility("default"))) fmiStatus FN(fmiGetRealOutputDerivatives)(              \
        fmiComponent c, const fmiValueReference vr[], size_t n, const fmiInteger order[],          \
        fmiReal value[])                                                                           \
    {                                                                                              \
        (void)c, (void)vr, (void)n, (void)order, (void)value;                                      \
        return fmiError;                                                                           \
    }                                                                                              \
    __attribute__((visibility("default"))) fmiStatus FN(fmiGetStatus)(                             \
        fmiComponent c, const fmiStatusKind s, fmiStatus *value)                                   \
    {                                                                                              \
        (void)c, (void)s, (void)value;                                                             \
        return fmiDiscard;                                                                         \
    }                                                                                              \
    __attribute__((visibility("default"))) fmiStatus FN(fmiGetRealStatus)(                         \
        fmiComponent c, const fmiStatusKind s, fmiReal *value)                                     \
    {                                                                                              \
        (void)c, (void)s, (void)value;                                                             \
        return fmiDiscard;                                                                         \
    }                                                                                              \
    __attribute__((visibility("default"))) fmiStatus FN(fmiGetIntegerStatus)(                      \
        fmiComponent c, const fmiStatusKind s, fmiInteger *value)                                  \
    {                                                                                              \
        (void)c, (void)s, (void)value;                                                             \
        return fmiDiscard;                                                                         \
    }                                                                                              \
    __attribute__((visibility("default"))) fmiStatus FN(fmiGetBooleanStatus)(                      \
        fmiComponent c, const fmiStatusKind s, fmiBoolean *value)                                  \
    {                                                                                              \
        (void)c, (void)s, (void)value;                                                             \
        return fmiDiscard;                                                                         \
    }                                                                                              \
    __attribute__((visibility("default"))) fmiStatus FN(fmiGetStringStatus)(                       \
        fmiComponent c, const fmiStatusKind s, fmiString *value)                                   \
    {                                                                                              \
        (void)c, (void)s, (void)value;                                                             \
        return fmiDiscard;                                                                         \
    }
