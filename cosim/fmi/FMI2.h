/* FMI 2.0 co-simulation interface as this program and the FMUs built with it see it: the
 * scalar types, the status codes, the callbacks an importer hands to an FMU and the signatures
 * of the entry points that the program calls. Written for this project from the published
 * FMI 2.0 definitions; plain C, so that FMU sources written in C include it as well. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- scalar types ---- */

typedef void *fmi2Component;            /* an instance, made by fmi2Instantiate */
typedef void *fmi2ComponentEnvironment; /* the importer's pointer, handed back to the logger */
typedef void *fmi2FMUstate;             /* a saved state (not used by this program) */
typedef unsigned int fmi2ValueReference;
typedef double fmi2Real;
typedef int fmi2Integer;
typedef int fmi2Boolean;
typedef char fmi2Char;
typedef const fmi2Char *fmi2String;
typedef char fmi2Byte;

#define fmi2True 1
#define fmi2False 0

/* Results of every call. */
typedef enum {
    fmi2OK = 0,
    fmi2Warning = 1,
    fmi2Discard = 2,
    fmi2Error = 3,
    fmi2Fatal = 4,
    fmi2Pending = 5
} fmi2Status;

typedef enum { fmi2ModelExchange = 0, fmi2CoSimulation = 1 } fmi2Type;
/* What fmi2Get<Type>Status asks about. */
typedef enum {
    fmi2DoStepStatus,
    fmi2PendingStatus,
    fmi2LastSuccessfulTime,
    fmi2Terminated
} fmi2StatusKind;

/* ---- callbacks of the importer ---- */

/* Messages of the FMU: (environment, instance name, status, category, printf format, ...). */
typedef void (*fmi2CallbackLogger)(fmi2ComponentEnvironment env, fmi2String instanceName,
                                   fmi2Status status, fmi2String category, fmi2String message,
                                   ...);
typedef void *(*fmi2CallbackAllocateMemory)(size_t nObj, size_t size); /* zeroed */
typedef void (*fmi2CallbackFreeMemory)(void *obj);
typedef void (*fmi2StepFinished)(fmi2ComponentEnvironment env, fmi2Status status);

/* Handed to fmi2Instantiate; the FMU may keep the pointer until fmi2FreeInstance. */
typedef struct {
    fmi2CallbackLogger logger;
    fmi2CallbackAllocateMemory allocateMemory;
    fmi2CallbackFreeMemory freeMemory;
    fmi2StepFinished stepFinished; /* NULL: fmi2DoStep works synchronously */
    fmi2ComponentEnvironment componentEnvironment;
} fmi2CallbackFunctions;

/* ---- entry points (the exported names are "fmi2" and the name below) ---- */

typedef const char *fmi2GetVersionFunc(void);
typedef fmi2Component fmi2InstantiateFunc(fmi2String instanceName, fmi2Type fmuType,
                                          fmi2String guid, fmi2String resourceLocation,
                                          const fmi2CallbackFunctions *functions,
                                          fmi2Boolean visible, fmi2Boolean loggingOn);
typedef fmi2Status fmi2SetupExperimentFunc(fmi2Component c, fmi2Boolean toleranceDefined,
                                           fmi2Real tolerance, fmi2Real startTime,
                                           fmi2Boolean stopTimeDefined, fmi2Real stopTime);
typedef fmi2Status fmi2ComponentFunc(fmi2Component c); /* Enter/ExitInitializationMode,
                                                          Terminate, CancelStep */
typedef void fmi2FreeInstanceFunc(fmi2Component c);
typedef fmi2Status fmi2DoStepFunc(fmi2Component c, fmi2Real currentCommunicationPoint,
                                  fmi2Real communicationStepSize,
                                  fmi2Boolean noSetFMUStatePriorToCurrentCommunicationPoint);
typedef fmi2Status fmi2GetRealFunc(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                   fmi2Real value[]);
typedef fmi2Status fmi2SetRealFunc(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                   const fmi2Real value[]);
typedef fmi2Status fmi2GetIntegerFunc(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                      fmi2Integer value[]);
typedef fmi2Status fmi2SetIntegerFunc(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                      const fmi2Integer value[]);
typedef fmi2Status fmi2GetBooleanFunc(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                      fmi2Boolean value[]);
typedef fmi2Status fmi2SetBooleanFunc(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                      const fmi2Boolean value[]);
typedef fmi2Status fmi2GetStringFunc(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                     fmi2String value[]);
typedef fmi2Status fmi2SetStringFunc(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                     const fmi2String value[]);

#ifdef __cplusplus
}
#endif
