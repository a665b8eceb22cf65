/* FMI 1.0 co-simulation interface (stand-alone slaves) as this program and the FMUs built with it
 * see it: the scalar types, the status codes, the callbacks an importer hands to a slave (by
 * value, as FMI 1.0 passes them) and the signatures of the entry points that the program calls.
 * An FMI 1.0 binary exports every entry point under the name "<modelIdentifier>_fmi...".
 * Written for this project from the published FMI 1.0 definitions; plain C, so that FMU sources
 * written in C include it as well. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- scalar types ---- */

typedef void *fmiComponent; /* a slave instance, made by fmiInstantiateSlave */
typedef unsigned int fmiValueReference;
typedef double fmiReal;
typedef int fmiInteger;
typedef char fmiBoolean; /* one byte, unlike FMI 2.0 */
typedef const char *fmiString;

#define fmiTrue ((fmiBoolean)1)
#define fmiFalse ((fmiBoolean)0)
#define fmiUndefinedValueReference ((fmiValueReference)(-1))

typedef enum {
    fmiOK = 0,
    fmiWarning = 1,
    fmiDiscard = 2,
    fmiError = 3,
    fmiFatal = 4,
    fmiPending = 5 /* an asynchronous fmiDoStep still runs */
} fmiStatus;

/* What fmiGet<Type>Status asks about. */
typedef enum { fmiDoStepStatus, fmiPendingStatus, fmiLastSuccessfulTime } fmiStatusKind;

/* ---- callbacks ---- */

/* The slave hands its component back (NULL while it is being instantiated). */
typedef void (*fmiCallbackLogger)(fmiComponent c, fmiString instanceName, fmiStatus status,
                                  fmiString category, fmiString message, ...);
typedef void *(*fmiCallbackAllocateMemory)(size_t nObj, size_t size); /* zeroed */
typedef void (*fmiCallbackFreeMemory)(void *obj);
typedef void (*fmiStepFinished)(fmiComponent c, fmiStatus status);

typedef struct {
    fmiCallbackLogger logger;
    fmiCallbackAllocateMemory allocateMemory;
    fmiCallbackFreeMemory freeMemory;
    fmiStepFinished stepFinished; /* NULL: fmiDoStep finishes before it returns */
} fmiCallbackFunctions;

/* ---- entry points ---- */

typedef const char *fmiGetVersionFunc(void);
typedef fmiComponent fmiInstantiateSlaveFunc(fmiString instanceName, fmiString fmuGUID,
                                             fmiString fmuLocation, fmiString mimeType,
                                             fmiReal timeout, fmiBoolean visible,
                                             fmiBoolean interactive, fmiCallbackFunctions functions,
                                             fmiBoolean loggingOn);
typedef fmiStatus fmiInitializeSlaveFunc(fmiComponent c, fmiReal tStart, fmiBoolean StopTimeDefined,
                                         fmiReal tStop);
typedef fmiStatus fmiSlaveFunc(fmiComponent c); /* fmiTerminateSlave, fmiCancelStep */
typedef void fmiFreeSlaveInstanceFunc(fmiComponent c);
typedef fmiStatus fmiDoStepFunc(fmiComponent c, fmiReal currentCommunicationPoint,
                                fmiReal communicationStepSize, fmiBoolean newStep);
typedef fmiStatus fmiGetRealFunc(fmiComponent c, const fmiValueReference vr[], size_t nvr,
                                 fmiReal value[]);
typedef fmiStatus fmiSetRealFunc(fmiComponent c, const fmiValueReference vr[], size_t nvr,
                                 const fmiReal value[]);
typedef fmiStatus fmiGetIntegerFunc(fmiComponent c, const fmiValueReference vr[], size_t nvr,
                                    fmiInteger value[]);
typedef fmiStatus fmiSetIntegerFunc(fmiComponent c, const fmiValueReference vr[], size_t nvr,
                                    const fmiInteger value[]);
typedef fmiStatus fmiGetBooleanFunc(fmiComponent c, const fmiValueReference vr[], size_t nvr,
                                    fmiBoolean value[]);
typedef fmiStatus fmiSetBooleanFunc(fmiComponent c, const fmiValueReference vr[], size_t nvr,
                                    const fmiBoolean value[]);
typedef fmiStatus fmiGetStringFunc(fmiComponent c, const fmiValueReference vr[], size_t nvr,
                                   fmiString value[]);
typedef fmiStatus fmiSetStringFunc(fmiComponent c, const fmiValueReference vr[], size_t nvr,
                                   const fmiString value[]);

#ifdef __cplusplus
}
#endif
