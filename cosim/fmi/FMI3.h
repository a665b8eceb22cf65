// The FMI 3.0 programming interface as this program calls it and its test FMUs implement it:
// the value types, the status and interval-qualifier codes, the callbacks an importer hands to
// an instance and the entry points of a binary, as function types. Plain C, so that the test
// FMUs in C share it.
#ifndef VTX_COSIM_FMI3_H
#define VTX_COSIM_FMI3_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Fixes the binary contract between an importer and an FMI 3.0 FMU, with no code or storage of its
// own. An importer looks up an entry point by name, converts the address to a pointer to the
// matching function type and instantiates, handing over its callbacks and an environment pointer.
// The handle it gets back goes into the later calls, and the callbacks that take an environment
// return that pointer to the importer. Parameter order, integer widths and enumerator order are
// all part of the contract: a changed typedef still compiles but no longer agrees with binaries
// built to the standard.
typedef void *fmi3Instance;
// Belongs to the importer: the FMU stores it and passes it back in callbacks without looking
// inside. It is a void pointer just like fmi3Instance and fmi3FMUState, so the compiler accepts
// one in place of another and swapped arguments go unreported.
typedef void *fmi3InstanceEnvironment;
// Handle to a saved state, opaque to the importer. Functions that create or free one take its
// address, those that only use one take the handle itself; as void ** converts to void * without a
// cast, passing the address where the handle belongs compiles silently.
typedef void *fmi3FMUState;
// Names a variable in get and set calls and a clock in fmi3ActivateModelPartition. It is a key
// from the model description, not an index into the values array: values follow the order of the
// references passed in the call.
typedef uint32_t fmi3ValueReference;

typedef float fmi3Float32;
typedef double fmi3Float64;
typedef int8_t fmi3Int8;
typedef uint8_t fmi3UInt8;
typedef int16_t fmi3Int16;
typedef uint16_t fmi3UInt16;
typedef int32_t fmi3Int32;
typedef uint32_t fmi3UInt32;
typedef int64_t fmi3Int64;
typedef uint64_t fmi3UInt64;
// One bool, taken from stdbool.h in C and built in for C++, so that both languages agree on its
// size. FMI 2.0 uses an int for its Boolean, so arrays of the two cannot be exchanged by a cast.
typedef bool fmi3Boolean;
typedef char fmi3Char;
// The const covers the characters, not the pointer, so a getter can fill an fmi3String array with
// pointers to text the FMU holds. The caller must not free that text, and copies it if it is
// needed after further calls into the FMU.
typedef const fmi3Char *fmi3String;
typedef uint8_t fmi3Byte;
// Bytes with no terminator, zero bytes included, so a value means nothing without its length; that
// is why the Binary get and set types carry a valueSizes array beside the pointers.
typedef const fmi3Byte *fmi3Binary;
// The same underlying type as fmi3Boolean, so the compiler does not tell a clock array from a
// Boolean array. What sets them apart is the call: the clock functions take no separate count of
// values.
typedef bool fmi3Clock;

// Expands to the language's own true, which is why stdbool.h is included for C; the clock names
// below are the same two values under other names.
#define fmi3True true
#define fmi3False false
#define fmi3ClockActive true
#define fmi3ClockInactive false

// Numbered from fmi3OK = 0 to fmi3Fatal = 4 in rising severity, so statuses can be ranked by
// comparison: fmi3Discard (2) is worse than fmi3Warning (1). The order must stay, since a binary
// returns the bare number. FMI 2.0's pending status has no counterpart here.
typedef enum { fmi3OK, fmi3Warning, fmi3Discard, fmi3Error, fmi3Fatal } fmi3Status;

// Says for each clock whether the interval delivered with it may be used. Not-yet-known is 0, so a
// zero-filled qualifier array reads as "no interval"; unchanged (1) means there is nothing new to
// schedule, and changed (2) means a new interval was delivered.
typedef enum { fmi3IntervalNotYetKnown, fmi3IntervalUnchanged, fmi3IntervalChanged } fmi3IntervalQualifier;

// ---- callbacks of the importer ----

typedef void (*fmi3LogMessageCallback)(fmi3InstanceEnvironment instanceEnvironment, fmi3Status status,
                                       fmi3String category, fmi3String message);
// Tells the importer that clocks may have news but not which ones; with only the environment to go
// by, the importer has to query the clocks itself afterwards.
typedef void (*fmi3ClockUpdateCallback)(fmi3InstanceEnvironment instanceEnvironment);
// Called from inside a running step. The first five arguments after the environment report to the
// importer; the last two are written by it to ask for an early end of the step. That request has
// meaning only when canReturnEarly is true, and earlyReturnTime only when earlyReturnRequested is
// set to true.
typedef void (*fmi3IntermediateUpdateCallback)(
    fmi3InstanceEnvironment instanceEnvironment, fmi3Float64 intermediateUpdateTime,
    fmi3Boolean intermediateVariableSetRequested, fmi3Boolean intermediateVariableGetAllowed,
    fmi3Boolean intermediateStepFinished, fmi3Boolean canReturnEarly, fmi3Boolean *earlyReturnRequested,
    fmi3Float64 *earlyReturnTime);
// Takes no environment, unlike the other callbacks, so the importer's function cannot learn which
// instance is calling and must find its lock by other means, such as a global. Each lock has to be
// paired with the unlock below, or preemption stays blocked.
typedef void (*fmi3LockPreemptionCallback)(void);
typedef void (*fmi3UnlockPreemptionCallback)(void);

// ---- entry points (function types) ----

typedef const char *fmi3GetVersionTYPE(void);
// A function type, not a pointer type: a variable holding the entry point is declared with an
// added star, whereas the callback types above are pointers already. NULL as the result means that
// no instance was made, and there is no status code to say why; the logger is the channel for
// details. The list of required intermediate variables comes with its own count, which is 0 when
// none are wanted.
typedef fmi3Instance fmi3InstantiateCoSimulationTYPE(
    fmi3String instanceName, fmi3String instantiationToken, fmi3String resourcePath, fmi3Boolean visible,
    fmi3Boolean loggingOn, fmi3Boolean eventModeUsed, fmi3Boolean earlyReturnAllowed,
    const fmi3ValueReference requiredIntermediateVariables[], size_t nRequiredIntermediateVariables,
    fmi3InstanceEnvironment instanceEnvironment, fmi3LogMessageCallback logMessage,
    fmi3IntermediateUpdateCallback intermediateUpdate);
// Differs from the Co-Simulation form in more than name: it has no event mode, early return or
// intermediate update arguments, and takes the clock update and preemption callbacks instead.
// Calling one through the other's type therefore shifts the arguments after loggingOn.
typedef fmi3Instance fmi3InstantiateScheduledExecutionTYPE(
    fmi3String instanceName, fmi3String instantiationToken, fmi3String resourcePath, fmi3Boolean visible,
    fmi3Boolean loggingOn, fmi3InstanceEnvironment instanceEnvironment, fmi3LogMessageCallback logMessage,
    fmi3ClockUpdateCallback clockUpdate, fmi3LockPreemptionCallback lockPreemption,
    fmi3UnlockPreemptionCallback unlockPreemption);
// Two of the numbers count only with their flag: tolerance is read when toleranceDefined is true
// and stopTime when stopTimeDefined is true, while startTime is always given. With stopTimeDefined
// false, a stopTime of 0 means an open end and not a run of zero length.
typedef fmi3Status fmi3EnterInitializationModeTYPE(fmi3Instance instance, fmi3Boolean toleranceDefined,
                                                   fmi3Float64 tolerance, fmi3Float64 startTime,
                                                   fmi3Boolean stopTimeDefined, fmi3Float64 stopTime);
// One type serves every entry point that takes just the instance and returns a status, so the
// compiler cannot notice if pointers to two of them are swapped; only the name used in the lookup
// tells them apart.
typedef fmi3Status fmi3InstanceFuncTYPE(fmi3Instance instance); // Exit..., Enter...Mode, Terminate, Reset
// Reports through six outputs. The importer repeats the call while discreteStatesNeedUpdate comes
// back true, and reads nextEventTime only when nextEventTimeDefined is true.
typedef fmi3Status fmi3UpdateDiscreteStatesTYPE(fmi3Instance instance, fmi3Boolean *discreteStatesNeedUpdate,
                                                fmi3Boolean *terminateSimulation,
                                                fmi3Boolean *nominalsOfContinuousStatesChanged,
                                                fmi3Boolean *valuesOfContinuousStatesChanged,
                                                fmi3Boolean *nextEventTimeDefined, fmi3Float64 *nextEventTime);
// Returns void, so it cannot share fmi3InstanceFuncTYPE. The handle is invalid after the call and
// no later call may use it.
typedef void fmi3FreeInstanceTYPE(fmi3Instance instance);
// The step covers the time from currentCommunicationPoint over communicationStepSize, but may end
// sooner: with a start of 1.0, a size of 0.5 and an early return at 1.2, earlyReturn is true and
// lastSuccessfulTime is 1.2, not 1.5. The importer has to continue from lastSuccessfulTime and not
// from the sum it asked for.
typedef fmi3Status fmi3DoStepTYPE(fmi3Instance instance, fmi3Float64 currentCommunicationPoint,
                                  fmi3Float64 communicationStepSize,
                                  fmi3Boolean noSetFMUStatePriorToCurrentPoint, fmi3Boolean *eventHandlingNeeded,
                                  fmi3Boolean *terminateSimulation, fmi3Boolean *earlyReturn,
                                  fmi3Float64 *lastSuccessfulTime);
// Runs the partition of a single clock, so several clocks that tick at the same moment take one
// call each.
typedef fmi3Status fmi3ActivateModelPartitionTYPE(fmi3Instance instance, fmi3ValueReference clockReference,
                                                  fmi3Float64 activationTime);

// Pastes T into both the function type names and the element type: Float64 gives
// fmi3GetFloat64TYPE and fmi3SetFloat64TYPE over fmi3Float64. The two counts differ when a
// variable is an array: one scalar and one array of three elements are 2 references but 4 values,
// laid out one after the other in the order of the references.
#define VTX_FMI3_GETSET(T)                                                                                 \
    typedef fmi3Status fmi3Get##T##TYPE(fmi3Instance instance, const fmi3ValueReference valueReferences[], \
                                        size_t nValueReferences, fmi3##T values[], size_t nValues);       \
    typedef fmi3Status fmi3Set##T##TYPE(fmi3Instance instance, const fmi3ValueReference valueReferences[], \
                                        size_t nValueReferences, const fmi3##T values[], size_t nValues);
// Twelve expansions make 24 function types. They stand without semicolons because the macro ends
// in one. Binary and Clock are written out below since their parameter lists differ from this
// pattern.
VTX_FMI3_GETSET(Float32)
VTX_FMI3_GETSET(Float64)
VTX_FMI3_GETSET(Int8)
VTX_FMI3_GETSET(UInt8)
VTX_FMI3_GETSET(Int16)
VTX_FMI3_GETSET(UInt16)
VTX_FMI3_GETSET(Int32)
VTX_FMI3_GETSET(UInt32)
VTX_FMI3_GETSET(Int64)
VTX_FMI3_GETSET(UInt64)
VTX_FMI3_GETSET(Boolean)
VTX_FMI3_GETSET(String)
#undef VTX_FMI3_GETSET

typedef fmi3Status fmi3GetBinaryTYPE(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                     size_t nValueReferences, size_t valueSizes[], fmi3Binary values[],
                                     size_t nValues);
// Each value is a pointer and a length at the same index, so valueSizes and values both hold
// nValues entries. The lengths are input here, while the get form above writes them.
typedef fmi3Status fmi3SetBinaryTYPE(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                     size_t nValueReferences, const size_t valueSizes[], const fmi3Binary values[],
                                     size_t nValues);
// Has no value count, because a clock is a scalar: values holds exactly nValueReferences entries.
typedef fmi3Status fmi3GetClockTYPE(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                    size_t nValueReferences, fmi3Clock values[]);
// Same shape as the get form but with const values, so the two function types are distinct even
// though the arrays look alike.
typedef fmi3Status fmi3SetClockTYPE(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                    size_t nValueReferences, const fmi3Clock values[]);
// One interval per reference, in seconds as a double; an interval such as 0.1 is already rounded
// in this form, which the fraction form below avoids.
typedef fmi3Status fmi3SetIntervalDecimalTYPE(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                              size_t nValueReferences, const fmi3Float64 intervals[]);
// Gives each interval as counter over resolution: counter 1 with resolution 10 is exactly a tenth
// of a second. Both arrays run parallel to the references.
typedef fmi3Status fmi3SetIntervalFractionTYPE(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                               size_t nValueReferences, const fmi3UInt64 counters[],
                                               const fmi3UInt64 resolutions[]);
// Read the qualifier before the interval: an entry marked fmi3IntervalNotYetKnown carries no
// usable number, even though the call as a whole succeeds.
typedef fmi3Status fmi3GetIntervalDecimalTYPE(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                              size_t nValueReferences, fmi3Float64 intervals[],
                                              fmi3IntervalQualifier qualifiers[]);
// Three parallel output arrays, each needing room for nValueReferences entries; the qualifier
// governs counter and resolution together.
typedef fmi3Status fmi3GetIntervalFractionTYPE(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                               size_t nValueReferences, fmi3UInt64 counters[],
                                               fmi3UInt64 resolutions[], fmi3IntervalQualifier qualifiers[]);
// The shift is the delay before a clock's first tick, and there is no qualifier to go with it,
// unlike an interval.
typedef fmi3Status fmi3GetShiftDecimalTYPE(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                           size_t nValueReferences, fmi3Float64 shifts[]);
// Counter over resolution as for intervals, so a counter of 0 is no shift whatever the resolution.
typedef fmi3Status fmi3GetShiftFractionTYPE(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                            size_t nValueReferences, fmi3UInt64 counters[],
                                            fmi3UInt64 resolutions[]);

#ifdef __cplusplus
}
#endif

#endif
