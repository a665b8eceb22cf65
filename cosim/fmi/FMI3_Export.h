/* Entry points that every FMI 3.0 co-simulation FMU written on cosim/fmi/FMI3.h exports alike,
 * whatever it computes: those of the interface that an FMU without configuration mode, saved
 * states, derivatives, variable dependencies, settable clock shifts or model exchange still
 * exports, since importers resolve every entry point of the standard's headers when they load the
 * binary. Each answers fmi3Error (model exchange: no instance), debug logging succeeds (the FMU
 * logs nothing of its own); the model description's capability flags, all false by default, say
 * they are not there. A macro expanded in the FMU's own source, so that every FMU stays one
 * standalone binary. Plain C.
 */
#ifndef VTX_COSIM_FMI3_EXPORT_H
#define VTX_COSIM_FMI3_EXPORT_H

#include "cosim/fmi/FMI3.h"

#include <stddef.h>

#define FMI3_EXPORT __attribute__((visibility("default")))

/* How an output depends on a variable (fmi3GetVariableDependencies). */
typedef enum {
    fmi3Independent,
    fmi3Constant,
    fmi3Fixed,
    fmi3Tunable,
    fmi3Discrete,
    fmi3Dependent
} fmi3DependencyKind;

#define FMI3_UNSUPPORTED_FUNCTIONS()                                                               \
    FMI3_EXPORT fmi3Status fmi3SetDebugLogging(fmi3Instance c, fmi3Boolean on, size_t n,           \
                                               const fmi3String categories[])                      \
    {                                                                                              \
        (void)c, (void)on, (void)n, (void)categories;                                              \
        return fmi3OK;                                                                             \
    }                                                                                              \
    FMI3_EXPORT fmi3Instance fmi3InstantiateModelExchange(                                         \
        fmi3String name, fmi3String token, fmi3String resources, fmi3Boolean visible,              \
        fmi3Boolean loggingOn, fmi3InstanceEnvironment env, fmi3LogMessageCallback logger)         \
    {                                                                                              \
        (void)name, (void)token, (void)resources, (void)visible, (void)loggingOn, (void)env,       \
            (void)logger;                                                                          \
        return NULL;                                                                               \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3SetShiftDecimal(fmi3Instance c, const fmi3ValueReference vr[],      \
                                               size_t n, const fmi3Float64 shifts[])               \
    {                                                                                              \
        (void)c, (void)vr, (void)n, (void)shifts;                                                  \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3SetShiftFraction(fmi3Instance c, const fmi3ValueReference vr[],     \
                                                size_t n, const fmi3UInt64 counters[],             \
                                                const fmi3UInt64 resolutions[])                    \
    {                                                                                              \
        (void)c, (void)vr, (void)n, (void)counters, (void)resolutions;                             \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3EnterConfigurationMode(fmi3Instance c)                              \
    {                                                                                              \
        (void)c;                                                                                   \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3ExitConfigurationMode(fmi3Instance c)                               \
    {                                                                                              \
        (void)c;                                                                                   \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3GetNumberOfVariableDependencies(fmi3Instance c,                     \
                                                               fmi3ValueReference vr, size_t *n)   \
    {                                                                                              \
        (void)c, (void)vr, (void)n;                                                                \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3GetVariableDependencies(                                            \
        fmi3Instance c, fmi3ValueReference dependent, size_t elementIndicesOfDependent[],          \
        fmi3ValueReference independents[], size_t elementIndicesOfIndependents[],                  \
        fmi3DependencyKind kinds[], size_t n)                                                      \
    {                                                                                              \
        (void)c, (void)dependent, (void)elementIndicesOfDependent, (void)independents,             \
            (void)elementIndicesOfIndependents, (void)kinds, (void)n;                              \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3GetFMUState(fmi3Instance c, fmi3FMUState *state)                    \
    {                                                                                              \
        (void)c, (void)state;                                                                      \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3SetFMUState(fmi3Instance c, fmi3FMUState state)                     \
    {                                                                                              \
        (void)c, (void)state;                                                                      \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3FreeFMUState(fmi3Instance c, fmi3FMUState *state)                   \
    {                                                                                              \
        (void)c, (void)state;                                                                      \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3SerializedFMUStateSize(fmi3Instance c, fmi3FMUState state,          \
                                                      size_t *size)                                \
    {                                                                                              \
        (void)c, (void)state, (void)size;                                                          \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3SerializeFMUState(fmi3Instance c, fmi3FMUState state,               \
                                                 fmi3Byte bytes[], size_t size)                    \
    {                                                                                              \
        (void)c, (void)state, (void)bytes, (void)size;                                             \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3DeserializeFMUState(fmi3Instance c, const fmi3Byte bytes[],         \
                                                   size_t size, fmi3FMUState *state)               \
    {                                                                                              \
        (void)c, (void)bytes, (void)size, (void)state;                                             \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3GetDirectionalDerivative(                                           \
        fmi3Instance c, const fmi3ValueReference unknowns[], size_t nUnknowns,                     \
        const fmi3ValueReference knowns[], size_t nKnowns, const fmi3Float64 seed[], size_t nSeed, \
        fmi3Float64 sensitivity[], size_t nSensitivity)                                            \
    {                                                                                              \
        (void)c, (void)unknowns, (void)nUnknowns, (void)knowns, (void)nKnowns, (void)seed,         \
            (void)nSeed, (void)sensitivity, (void)nSensitivity;                                    \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3GetAdjointDerivative(                                               \
        fmi3Instance c, const fmi3ValueReference unknowns[], size_t nUnknowns,                     \
        const fmi3ValueReference knowns[], size_t nKnowns, const fmi3Float64 seed[], size_t nSeed, \
        fmi3Float64 sensitivity[], size_t nSensitivity)                                            \
    {                                                                                              \
        (void)c, (void)unknowns, (void)nUnknowns, (void)knowns, (void)nKnowns, (void)seed,         \
            (void)nSeed, (void)sensitivity, (void)nSensitivity;                                    \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3EvaluateDiscreteStates(fmi3Instance c)                              \
    {                                                                                              \
        (void)c;                                                                                   \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3GetOutputDerivatives(fmi3Instance c, const fmi3ValueReference vr[], \
                                                    size_t n, const fmi3Int32 orders[],            \
                                                    fmi3Float64 values[], size_t nValues)          \
    {                                                                                              \
        (void)c, (void)vr, (void)n, (void)orders, (void)values, (void)nValues;                     \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3EnterContinuousTimeMode(fmi3Instance c)                             \
    {                                                                                              \
        (void)c;                                                                                   \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3CompletedIntegratorStep(                                            \
        fmi3Instance c, fmi3Boolean noSetFMUStatePriorToCurrentPoint, fmi3Boolean *enterEventMode, \
        fmi3Boolean *terminateSimulation)                                                          \
    {                                                                                              \
        (void)c, (void)noSetFMUStatePriorToCurrentPoint, (void)enterEventMode,                     \
            (void)terminateSimulation;                                                             \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3SetTime(fmi3Instance c, fmi3Float64 time)                           \
    {                                                                                              \
        (void)c, (void)time;                                                                       \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3SetContinuousStates(fmi3Instance c, const fmi3Float64 states[],     \
                                                   size_t n)                                       \
    {                                                                                              \
        (void)c, (void)states, (void)n;                                                            \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3GetContinuousStateDerivatives(fmi3Instance c,                       \
                                                             fmi3Float64 derivatives[], size_t n)  \
    {                                                                                              \
        (void)c, (void)derivatives, (void)n;                                                       \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3GetEventIndicators(fmi3Instance c, fmi3Float64 indicators[],        \
                                                  size_t n)                                        \
    {                                                                                              \
        (void)c, (void)indicators, (void)n;                                                        \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3GetContinuousStates(fmi3Instance c, fmi3Float64 states[], size_t n) \
    {                                                                                              \
        (void)c, (void)states, (void)n;                                                            \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3GetNominalsOfContinuousStates(fmi3Instance c,                       \
                                                             fmi3Float64 nominals[], size_t n)     \
    {                                                                                              \
        (void)c, (void)nominals, (void)n;                                                          \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3GetNumberOfEventIndicators(fmi3Instance c, size_t *n)               \
    {                                                                                              \
        (void)c, (void)n;                                                                          \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3GetNumberOfContinuousStates(fmi3Instance c, size_t *n)              \
    {                                                                                              \
        (void)c, (void)n;                                                                          \
        return fmi3Error;                                                                          \
    }

#endif
