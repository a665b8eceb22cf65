/* Entry points that every FMI 2.0 co-simulation FMU written on cosim/fmi/FMI2.h exports alike,
 * whatever it computes. Each is a macro expanded in the FMU's own source, so that every FMU
 * stays one standalone binary with nothing shared at run time. Plain C. */
#pragma once

#include "cosim/fmi/FMI2.h"

#include <stddef.h>

/* Generates complete definitions of FMI 2.0 functions, so that an FMU's own source spells out only
   the calls it really answers. The function macros are expanded at file scope, without a
   semicolon, since each body closes itself; the per-type one takes a suffix, so Real yields
   fmi2GetReal and fmi2SetReal. The bodies share no state and never read the component. A function
   the FMU defines itself must not also come from a macro, or the two definitions collide. Status
   queries answer fmi2Discard, except fmi2GetBooleanStatus, which writes fmi2False when asked for
   fmi2Terminated with a non-null pointer. */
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

/* The entry points of the interface that an FMU without saved states, derivatives, reset or an
 * asynchronous step still exports, since an importer resolves all 34 when it loads the binary:
 * the types platform "default", debug logging that succeeds (the FMU logs nothing of its own),
 * and fmi2Error from the rest (the model description's capability flags, all false by default,
 * say they are not there). */
#define FMI2_UNSUPPORTED_FUNCTIONS()                                                               \
    FMI2_EXPORT const char *fmi2GetTypesPlatform(void)                                             \
    {                                                                                              \
        return "default";                                                                          \
    }                                                                                              \
    FMI2_EXPORT fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean on, size_t n,          \
                                               const fmi2String categories[])                      \
    {                                                                                              \
        (void)c, (void)on, (void)categories;                                                       \
        return n == 0 ? fmi2OK : fmi2Error;                                                        \
    }                                                                                              \
    FMI2_EXPORT fmi2Status fmi2Reset(fmi2Component c)                                              \
    {                                                                                              \
        (void)c;                                                                                   \
        return fmi2Error;                                                                          \
    }                                                                                              \
    FMI2_EXPORT fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate *state)                   \
    {                                                                                              \
        (void)c, (void)state;                                                                      \
        return fmi2Error;                                                                          \
    }                                                                                              \
    FMI2_EXPORT fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate state)                    \
    {                                                                                              \
        (void)c, (void)state;                                                                      \
        return fmi2Error;                                                                          \
    }                                                                                              \
    FMI2_EXPORT fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate *state)                  \
    {                                                                                              \
        (void)c, (void)state;                                                                      \
        return fmi2Error;                                                                          \
    }                                                                                              \
    FMI2_EXPORT fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate state,         \
                                                      size_t *n)                                   \
    {                                                                                              \
        (void)c, (void)state, (void)n;                                                             \
        return fmi2Error;                                                                          \
    }                                                                                              \
    FMI2_EXPORT fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate state,              \
                                                 fmi2Byte b[], size_t n)                           \
    {                                                                                              \
        (void)c, (void)state, (void)b, (void)n;                                                    \
        return fmi2Error;                                                                          \
    }                                                                                              \
    FMI2_EXPORT fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte b[], size_t n,  \
                                                   fmi2FMUstate *state)                            \
    {                                                                                              \
        (void)c, (void)b, (void)n, (void)state;                                                    \
        return fmi2Error;                                                                          \
    }                                                                                              \
    FMI2_EXPORT fmi2Status fmi2GetDirectionalDerivative(                                           \
        fmi2Component c, const fmi2ValueReference vUnknown[], size_t nUnknown,                     \
        const fmi2ValueReference vKnown[], size_t nKnown, const fmi2Real dvKnown[],                \
        fmi2Real dvUnknown[])                                                                      \
    {                                                                                              \
        (void)c, (void)vUnknown, (void)nUnknown, (void)vKnown, (void)nKnown, (void)dvKnown,        \
            (void)dvUnknown;                                                                       \
        return fmi2Error;                                                                          \
    }                                                                                              \
    FMI2_EXPORT fmi2Status fmi2SetRealInputDerivatives(                                            \
        fmi2Component c, const fmi2ValueReference vr[], size_t n, const fmi2Integer order[],       \
        const fmi2Real value[])                                                                    \
    {                                                                                              \
        (void)c, (void)vr, (void)n, (void)order, (void)value;                                      \
        return fmi2Error;                                                                          \
    }                                                                                              \
    FMI2_EXPORT fmi2Status fmi2GetRealOutputDerivatives(                                           \
        fmi2Component c, const fmi2ValueReference vr[], size_t n, const fmi2Integer order[],       \
        fmi2Real value[])                                                                          \
    {                                                                                              \
        (void)c, (void)vr, (void)n, (void)order, (void)value;                                      \
        return fmi2Error;                                                                          \
    }                                                                                              \
    FMI2_EXPORT fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind s,                  \
                                         fmi2Status *value)                                        \
    {                                                                                              \
        (void)c, (void)s, (void)value;                                                             \
        return fmi2Discard;                                                                        \
    }                                                                                              \
    FMI2_EXPORT fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s,              \
                                             fmi2Real *value)                                      \
    {                                                                                              \
        (void)c, (void)s, (void)value;                                                             \
        return fmi2Discard;                                                                        \
    }                                                                                              \
    FMI2_EXPORT fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind s,           \
                                                fmi2Integer *value)                                \
    {                                                                                              \
        (void)c, (void)s, (void)value;                                                             \
        return fmi2Discard;                                                                        \
    }                                                                                              \
    FMI2_EXPORT fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s,           \
                                                fmi2Boolean *value)                                \
    {                                                                                              \
        (void)c, (void)s;                                                                          \
        /* No step ends the simulation: asked after a discarded step, the answer is "not           \
         * terminated". */                                                                         \
        if (s != fmi2Terminated || value == NULL) return fmi2Discard;                              \
        *value = fmi2False;                                                                        \
        return fmi2OK;                                                                             \
    }                                                                                              \
    FMI2_EXPORT fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind s,            \
                                               fmi2String *value)                                  \
    {                                                                                              \
        (void)c, (void)s, (void)value;                                                             \
        return fmi2Discard;                                                                        \
    }
