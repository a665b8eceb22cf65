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

/* Fills out an FMU's export table with FMI 3.0 functions that refuse politely. An FMU expands the
   macro for the interface type it lacks, one FMI3_NO_VARIABLES_OF for each value type it lacks,
   and the general set at the end; what the macros leave out it writes itself. The bodies hold no
   state, never look at the instance and leave every output untouched, so a caller has to check the
   status before reading a result. Macros that take a count answer fmi3OK for none and fmi3Error
   otherwise, while the general set mostly refuses even an empty request. */
#define FMI3_EXPORT __attribute__((visibility("default")))

/* How an output depends on a variable (fmi3GetVariableDependencies). */
typedef enum {
    /* Value 0: the output does not react to the variable at all. A zero-filled kinds array
       therefore reads as "no dependency". The order of the enumerators is part of the binary
       interface, so new ones cannot be put in between. */
    fmi3Independent,
    /* The output is linear in the variable with a factor that never changes, as in y = 2 * u: a
       derivative of 2 needs to be worked out only once. */
    fmi3Constant,
    /* Linear as well, but the factor is settled during initialization, as in y = p * u with p a
       fixed parameter; a derivative taken afterwards stays valid for the run. */
    fmi3Fixed,
    /* Linear with a factor that holds until a tunable parameter is changed: y = p * u has
       derivative 3 while p is 3 and must be evaluated again once p is tuned. */
    fmi3Tunable,
    /* Linear with a factor that can change at events, so a derivative may be reused between two
       events but not across one. */
    fmi3Discrete,
    /* The general case, with no structure to rely on: for y = u * u the derivative is 4 at u = 2
       and 6 at u = 3, so it has to be evaluated anew at each point. */
    fmi3Dependent
} fmi3DependencyKind;

/* The entry points of the interface type an FMU does not offer: Scheduled Execution (no
 * instance, no partition) for a Co-Simulation FMU, Co-Simulation (no instance, no step, no
 * event mode) for a Scheduled Execution FMU. */
#define FMI3_NO_SCHEDULED_EXECUTION()                                                              \
    FMI3_EXPORT fmi3Instance fmi3InstantiateScheduledExecution(                                    \
        fmi3String name, fmi3String token, fmi3String resources, fmi3Boolean visible,              \
        fmi3Boolean loggingOn, fmi3InstanceEnvironment env, fmi3LogMessageCallback logger,         \
        fmi3ClockUpdateCallback clockUpdate, fmi3LockPreemptionCallback lock,                      \
        fmi3UnlockPreemptionCallback unlock)                                                       \
    {                                                                                              \
        (void)name, (void)token, (void)resources, (void)visible, (void)loggingOn, (void)env,       \
            (void)logger, (void)clockUpdate, (void)lock, (void)unlock;                             \
        return NULL;                                                                               \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3ActivateModelPartition(fmi3Instance c, fmi3ValueReference clock,   \
                                                      fmi3Float64 t)                               \
    {                                                                                              \
        (void)c, (void)clock, (void)t;                                                             \
        return fmi3Error;                                                                          \
    }
/* Meant for a Scheduled Execution FMU, and the counterpart of the macro above. Using both in one
   source, along with the general set, compiles but leaves no way to create an instance, since all
   three instantiate functions then return NULL. The mode changes and fmi3UpdateDiscreteStates are
   included because only a Co-Simulation FMU with event mode would answer them here; a
   Co-Simulation FMU must therefore define them itself even if it has no events, or its binary
   lacks those symbols. */
#define FMI3_NO_CO_SIMULATION()                                                                    \
    FMI3_EXPORT fmi3Instance fmi3InstantiateCoSimulation(                                          \
        fmi3String name, fmi3String token, fmi3String resources, fmi3Boolean visible,              \
        fmi3Boolean loggingOn, fmi3Boolean eventMode, fmi3Boolean earlyReturn,                     \
        const fmi3ValueReference req[], size_t nReq, fmi3InstanceEnvironment env,                  \
        fmi3LogMessageCallback logger, fmi3IntermediateUpdateCallback update)                      \
    {                                                                                              \
        (void)name, (void)token, (void)resources, (void)visible, (void)loggingOn, (void)eventMode, \
            (void)earlyReturn, (void)req, (void)nReq, (void)env, (void)logger, (void)update;       \
        return NULL;                                                                               \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3EnterEventMode(fmi3Instance c)                                      \
    {                                                                                              \
        (void)c;                                                                                   \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3EnterStepMode(fmi3Instance c)                                       \
    {                                                                                              \
        (void)c;                                                                                   \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3UpdateDiscreteStates(                                               \
        fmi3Instance c, fmi3Boolean *need, fmi3Boolean *term, fmi3Boolean *nom, fmi3Boolean *val,  \
        fmi3Boolean *nextDefined, fmi3Float64 *next)                                               \
    {                                                                                              \
        (void)c, (void)need, (void)term, (void)nom, (void)val, (void)nextDefined, (void)next;      \
        return fmi3Error;                                                                          \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3DoStep(fmi3Instance c, fmi3Float64 t, fmi3Float64 h,                \
                                      fmi3Boolean noSet, fmi3Boolean *event, fmi3Boolean *term,    \
                                      fmi3Boolean *early, fmi3Float64 *last)                       \
    {                                                                                              \
        (void)c, (void)t, (void)h, (void)noSet, (void)event, (void)term, (void)early, (void)last;  \
        return fmi3Error;                                                                          \
    }

/* Get and Set of a value type T (Float32 ... UInt64, Boolean, String) that the FMU has no
 * variables of: asked for none they succeed, asked for any they answer fmi3Error. */
#define FMI3_NO_VARIABLES_OF(T)                                                                    \
    FMI3_EXPORT fmi3Status fmi3Get##T(fmi3Instance c, const fmi3ValueReference vr[], size_t n,    \
                                      fmi3##T v[], size_t nv)                                      \
    {                                                                                              \
        (void)c, (void)vr, (void)v, (void)nv;                                                      \
        return n == 0 ? fmi3OK : fmi3Error;                                                        \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3Set##T(fmi3Instance c, const fmi3ValueReference vr[], size_t n,    \
                                      const fmi3##T v[], size_t nv)                                \
    {                                                                                              \
        (void)c, (void)vr, (void)v, (void)nv;                                                      \
        return n == 0 ? fmi3OK : fmi3Error;                                                        \
    }

/* The same for Binary values and for the clock values an importer gets or sets (an FMU without
 * Binary variables, output clocks and clocks set from outside). */
#define FMI3_NO_BINARY_OR_CLOCK_VALUES()                                                           \
    FMI3_EXPORT fmi3Status fmi3GetBinary(fmi3Instance c, const fmi3ValueReference vr[], size_t n, \
                                         size_t sizes[], fmi3Binary v[], size_t nv)                \
    {                                                                                              \
        (void)c, (void)vr, (void)sizes, (void)v, (void)nv;                                         \
        return n == 0 ? fmi3OK : fmi3Error;                                                        \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3SetBinary(fmi3Instance c, const fmi3ValueReference vr[], size_t n, \
                                         const size_t sizes[], const fmi3Binary v[], size_t nv)    \
    {                                                                                              \
        (void)c, (void)vr, (void)sizes, (void)v, (void)nv;                                         \
        return n == 0 ? fmi3OK : fmi3Error;                                                        \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3GetClock(fmi3Instance c, const fmi3ValueReference vr[], size_t n,  \
                                        fmi3Clock v[])                                             \
    {                                                                                              \
        (void)c, (void)vr, (void)v;                                                                \
        return n == 0 ? fmi3OK : fmi3Error;                                                        \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3SetClock(fmi3Instance c, const fmi3ValueReference vr[], size_t n,  \
                                        const fmi3Clock v[])                                       \
    {                                                                                              \
        (void)c, (void)vr, (void)v;                                                                \
        return n == 0 ? fmi3OK : fmi3Error;                                                        \
    }

/* The clock timing of an FMU whose clocks take no interval from outside and report no fractional
 * interval and no shift: asked for none each succeeds, asked for any it answers fmi3Error
 * (fmi3GetIntervalDecimal, which a countdown clock answers, is the FMU's own). */
#define FMI3_NO_CLOCK_TIMING()                                                                     \
    FMI3_EXPORT fmi3Status fmi3SetIntervalDecimal(fmi3Instance c, const fmi3ValueReference vr[],  \
                                                  size_t n, const fmi3Float64 v[])                 \
    {                                                                                              \
        (void)c, (void)vr, (void)v;                                                                \
        return n == 0 ? fmi3OK : fmi3Error;                                                        \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3SetIntervalFraction(fmi3Instance c, const fmi3ValueReference vr[], \
                                                   size_t n, const fmi3UInt64 a[],                 \
                                                   const fmi3UInt64 b[])                           \
    {                                                                                              \
        (void)c, (void)vr, (void)a, (void)b;                                                       \
        return n == 0 ? fmi3OK : fmi3Error;                                                        \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3GetIntervalFraction(fmi3Instance c, const fmi3ValueReference vr[], \
                                                   size_t n, fmi3UInt64 a[], fmi3UInt64 b[],       \
                                                   fmi3IntervalQualifier q[])                      \
    {                                                                                              \
        (void)c, (void)vr, (void)a, (void)b, (void)q;                                              \
        return n == 0 ? fmi3OK : fmi3Error;                                                        \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3GetShiftDecimal(fmi3Instance c, const fmi3ValueReference vr[],     \
                                               size_t n, fmi3Float64 v[])                          \
    {                                                                                              \
        (void)c, (void)vr, (void)v;                                                                \
        return n == 0 ? fmi3OK : fmi3Error;                                                        \
    }                                                                                              \
    FMI3_EXPORT fmi3Status fmi3GetShiftFraction(fmi3Instance c, const fmi3ValueReference vr[],    \
                                                size_t n, fmi3UInt64 a[], fmi3UInt64 b[])          \
    {                                                                                              \
        (void)c, (void)vr, (void)a, (void)b;                                                       \
        return n == 0 ? fmi3OK : fmi3Error;                                                        \
    }

/* Holds what the other macros do not cover and what no FMU built on this header offers, so it fits
   both interface types and is expanded once. Still left to the FMU are fmi3GetVersion,
   fmi3FreeInstance, entering and leaving initialization mode, fmi3Terminate, fmi3Reset and
   fmi3GetIntervalDecimal, besides the instantiate function and running calls of its own interface
   type. An FMU that gains one of the features below, such as saved states, cannot just add its own
   fmi3GetFMUState: the name would be defined twice, so the body has to leave this macro first. */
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
