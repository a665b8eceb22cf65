/* Entry points that every FMI 2.0 co-simulation FMU written on cosim/FMI2.h exports alike,
 * whatever it computes. Each is a macro expanded in the FMU's own source, so that every FMU
 * stays one standalone binary with nothing shared at run time. Plain C. */
#pragma once

#include "cosim/FMI2.h"

#include <stddef.h>

#define FMI2_EXPORT __attribute__((visibility("default")))

/* fmi2Get<Type> and fmi2Set<Type> of a type the FMU has no variables of: a call that names no
 * variable succeeds, any other is an error. */
#define FMI2_NO_VARIABLES_OF(Type)                                                                     \
    FMI2_EXPORT fmi2Status fmi2Get##Type(fmi2Component c, const fmi2ValueReference vr[], size_t n,     \
                                         fmi2##Type v[])                                               \
    {                                                                                                  \
        (void)c, (void)vr, (void)v;                                                                    \
        return n == 0 ? fmi2OK : fmi2Error;                                                            \
    }                                                                                                  \
    FMI2_EXPORT fmi2Status fmi2Set##Type(fmi2Component c, const fmi2ValueReference vr[], size_t n,     \
                                         const fmi2##Type v[])                                         \
    {                                                                                                  \
        (void)c, (void)vr, (void)v;                                                                    \
        return n == 0 ? fmi2OK : fmi2Error;                                                            \
    }

/* fmi2SetupExperiment, fmi2Terminate and fmi2CancelStep of an FMU that keeps no time or tolerance,
 * has nothing to end and whose steps return at once: each succeeds. */
#define FMI2_NOTHING_TO_SET_UP_OR_END()                                                                \
    FMI2_EXPORT fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean a, fmi2Real b, fmi2Real d, \
                                               fmi2Boolean e, fmi2Real g)                              \
    {                                                                                                  \
        (void)c, (void)a, (void)b, (void)d, (void)e, (void)g;                                          \
        return fmi2OK;                                                                                 \
    }                                                                                                  \
    FMI2_EXPORT fmi2Status fmi2Terminate(fmi2Component c)                                              \
    {                                                                                                  \
        (void)c;                                                                                       \
        return fmi2OK;                                                                                 \
    }                                                                                                  \
    FMI2_EXPORT fmi2Status fmi2CancelStep(fmi2Component c)                                             \
    {                                                                                                  \
        (void)c;                                                                                       \
        return fmi2OK;                                                                                 \
    }

/* fmi2EnterInitializationMode of an FMU with nothing to do before its initial values are set. */
#define FMI2_NOTHING_TO_ENTER_INITIALIZATION()                                                         \
    FMI2_EXPORT fmi2Status fmi2EnterInitializationMode(fmi2Component c)                                \
    {                                                                                                  \
        (void)c;                                                                                       \
        return fmi2OK;                                                                                 \
    }
