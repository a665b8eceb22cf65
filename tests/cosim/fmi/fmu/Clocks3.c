/* Clocks3: a stand-in of the Clocks model of the FMI standard's reference models, as its model
 * description tells it (tests/cosim/fmi/Clocks3_TestUtil.h), a Scheduled Execution FMU on the
 * project's own FMI 3.0 declarations. Its partitions, by clock:
 *   inClock1 (1001, every second): inClock1Ticks and totalInClockTicks one more; its fourth
 *     activation announces the countdown clock inClock3 due one second later;
 *   inClock2 (1002, triggered by the importer): inClock2Ticks and totalInClockTicks one more,
 *     result2 = input2 (2006) as the activation found it;
 *   inClock3 (1003, countdown): inClock3Ticks and totalInClockTicks one more, output3 = its
 *     activation time in whole milliseconds.
 * The parameter partitionTime (3001) [s] is the wall time inClock1's partition takes before its
 * results, as a partition that computes much would. The output clock of the reference model is
 * left out. Partitions may run at once in the importer's threads: the counters are kept under a
 * lock of the model's own. */
#include "cosim/fmi/FMI3.h"
#include "cosim/fmi/FMI3_Export.h"

#include <math.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define EXPORT __attribute__((visibility("default")))
#define TOKEN "{5c0c1a3e-7c2b-4d1e-9f10-c10c5000f3a0}"

enum { VR_Ticks1 = 2001, VR_Ticks2, VR_Ticks3, VR_Total, VR_Result2, VR_Input2, VR_Output3, VR_PartitionTime = 3001 };

typedef struct {
    fmi3InstanceEnvironment env;
    fmi3ClockUpdateCallback clockUpdate;
    pthread_mutex_t lock;
    int32_t v[7]; /* the Int32 variables 2001 ... 2007 */
    double partitionTime;
    int countdownDue; /* the next fmi3GetIntervalDecimal announces inClock3 */
} Model;

static int32_t *int32Of(Model *m, fmi3ValueReference vr)
{
    return vr >= VR_Ticks1 && vr <= VR_Output3 ? &m->v[vr - VR_Ticks1] : NULL;
}

EXPORT const char *fmi3GetVersion(void)
{
    return "3.0";
}

EXPORT fmi3Instance fmi3InstantiateCoSimulation(fmi3String name, fmi3String token, fmi3String resources,
                                                fmi3Boolean visible, fmi3Boolean loggingOn, fmi3Boolean eventMode,
                                                fmi3Boolean earlyReturn, const fmi3ValueReference req[], size_t nReq,
                                                fmi3InstanceEnvironment env, fmi3LogMessageCallback logger,
                                                fmi3IntermediateUpdateCallback update)
{
    (void)name, (void)token, (void)resources, (void)visible, (void)loggingOn, (void)eventMode, (void)earlyReturn;
    (void)req, (void)nReq, (void)env, (void)logger, (void)update;
    return NULL; /* Scheduled Execution only */
}

EXPORT fmi3Instance fmi3InstantiateScheduledExecution(fmi3String name, fmi3String token, fmi3String resources,
                                                      fmi3Boolean visible, fmi3Boolean loggingOn,
                                                      fmi3InstanceEnvironment env, fmi3LogMessageCallback logger,
                                                      fmi3ClockUpdateCallback clockUpdate,
                                                      fmi3LockPreemptionCallback lock,
                                                      fmi3UnlockPreemptionCallback unlock)
{
    (void)name, (void)resources, (void)visible, (void)loggingOn, (void)lock, (void)unlock;
    if (token == NULL || strcmp(token, TOKEN) != 0) {
        if (logger != NULL) logger(env, fmi3Error, "logStatusError", "Clocks3: not the model description of this binary");
        return NULL;
    }
    Model *m = (Model *)calloc(1, sizeof(Model));
    if (m == NULL) return NULL;
    m->env = env;
    m->clockUpdate = clockUpdate;
    pthread_mutex_init(&m->lock, NULL);
    return m;
}

EXPORT void fmi3FreeInstance(fmi3Instance c)
{
    Model *m = (Model *)c;
    if (m == NULL) return;
    pthread_mutex_destroy(&m->lock);
    free(m);
}

EXPORT fmi3Status fmi3EnterInitializationMode(fmi3Instance c, fmi3Boolean a, fmi3Float64 b, fmi3Float64 d,
                                              fmi3Boolean e, fmi3Float64 g)
{
    (void)c, (void)a, (void)b, (void)d, (void)e, (void)g;
    return fmi3OK;
}
EXPORT fmi3Status fmi3ExitInitializationMode(fmi3Instance c)
{
    (void)c;
    return fmi3OK;
}
EXPORT fmi3Status fmi3EnterEventMode(fmi3Instance c)
{
    (void)c;
    return fmi3Error;
}
EXPORT fmi3Status fmi3EnterStepMode(fmi3Instance c)
{
    (void)c;
    return fmi3Error;
}
EXPORT fmi3Status fmi3UpdateDiscreteStates(fmi3Instance c, fmi3Boolean *need, fmi3Boolean *term, fmi3Boolean *nom,
                                           fmi3Boolean *val, fmi3Boolean *nextDefined, fmi3Float64 *next)
{
    (void)c, (void)need, (void)term, (void)nom, (void)val, (void)nextDefined, (void)next;
    return fmi3Error;
}
EXPORT fmi3Status fmi3Terminate(fmi3Instance c)
{
    (void)c;
    return fmi3OK;
}
EXPORT fmi3Status fmi3Reset(fmi3Instance c)
{
    (void)c;
    return fmi3Error;
}
EXPORT fmi3Status fmi3DoStep(fmi3Instance c, fmi3Float64 t, fmi3Float64 h, fmi3Boolean noSet, fmi3Boolean *event,
                             fmi3Boolean *term, fmi3Boolean *early, fmi3Float64 *last)
{
    (void)c, (void)t, (void)h, (void)noSet, (void)event, (void)term, (void)early, (void)last;
    return fmi3Error;
}

EXPORT fmi3Status fmi3ActivateModelPartition(fmi3Instance c, fmi3ValueReference clock, fmi3Float64 t)
{
    Model *m = (Model *)c;
    int announce = 0;
    if (clock == 1001 && m->partitionTime > 0) {
        struct timespec d;
        d.tv_sec = (time_t)m->partitionTime;
        d.tv_nsec = (long)((m->partitionTime - (double)d.tv_sec) * 1e9);
        nanosleep(&d, NULL);
    }
    pthread_mutex_lock(&m->lock);
    switch (clock) {
    case 1001:
        announce = ++m->v[VR_Ticks1 - VR_Ticks1] == 4;
        m->countdownDue |= announce;
        break;
    case 1002:
        m->v[VR_Ticks2 - VR_Ticks1]++;
        m->v[VR_Result2 - VR_Ticks1] = m->v[VR_Input2 - VR_Ticks1];
        break;
    case 1003:
        m->v[VR_Ticks3 - VR_Ticks1]++;
        m->v[VR_Output3 - VR_Ticks1] = (int32_t)llround(t * 1000);
        break;
    default:
        pthread_mutex_unlock(&m->lock);
        return fmi3Error;
    }
    m->v[VR_Total - VR_Ticks1]++;
    pthread_mutex_unlock(&m->lock);
    if (announce && m->clockUpdate != NULL) m->clockUpdate(m->env);
    return fmi3OK;
}

EXPORT fmi3Status fmi3GetInt32(fmi3Instance c, const fmi3ValueReference vr[], size_t n, fmi3Int32 value[],
                               size_t nValues)
{
    Model *m = (Model *)c;
    fmi3Status st = n == nValues ? fmi3OK : fmi3Error;
    pthread_mutex_lock(&m->lock);
    for (size_t i = 0; i < n && st == fmi3OK; ++i) {
        const int32_t *p = int32Of(m, vr[i]);
        if (p == NULL)
            st = fmi3Error;
        else
            value[i] = *p;
    }
    pthread_mutex_unlock(&m->lock);
    return st;
}
EXPORT fmi3Status fmi3SetInt32(fmi3Instance c, const fmi3ValueReference vr[], size_t n, const fmi3Int32 value[],
                               size_t nValues)
{
    Model *m = (Model *)c;
    fmi3Status st = n == nValues ? fmi3OK : fmi3Error;
    pthread_mutex_lock(&m->lock);
    for (size_t i = 0; i < n && st == fmi3OK; ++i) {
        if (vr[i] != VR_Input2)
            st = fmi3Error;
        else
            m->v[VR_Input2 - VR_Ticks1] = value[i];
    }
    pthread_mutex_unlock(&m->lock);
    return st;
}
EXPORT fmi3Status fmi3GetFloat64(fmi3Instance c, const fmi3ValueReference vr[], size_t n, fmi3Float64 value[],
                                 size_t nValues)
{
    Model *m = (Model *)c;
    if (n != nValues) return fmi3Error;
    for (size_t i = 0; i < n; ++i) {
        if (vr[i] != VR_PartitionTime) return fmi3Error;
        value[i] = m->partitionTime;
    }
    return fmi3OK;
}
EXPORT fmi3Status fmi3SetFloat64(fmi3Instance c, const fmi3ValueReference vr[], size_t n, const fmi3Float64 value[],
                                 size_t nValues)
{
    Model *m = (Model *)c;
    if (n != nValues) return fmi3Error;
    for (size_t i = 0; i < n; ++i) {
        if (vr[i] != VR_PartitionTime || !(value[i] >= 0 && value[i] < 1)) return fmi3Error;
        m->partitionTime = value[i];
    }
    return fmi3OK;
}

/* No variables of the other types. */
#define NONE(T)                                                                                              \
    EXPORT fmi3Status fmi3Get##T(fmi3Instance c, const fmi3ValueReference vr[], size_t n, fmi3##T v[], size_t nv) \
    {                                                                                                        \
        (void)c, (void)vr, (void)v, (void)nv;                                                                \
        return n == 0 ? fmi3OK : fmi3Error;                                                                  \
    }                                                                                                        \
    EXPORT fmi3Status fmi3Set##T(fmi3Instance c, const fmi3ValueReference vr[], size_t n, const fmi3##T v[],     \
                                 size_t nv)                                                                  \
    {                                                                                                        \
        (void)c, (void)vr, (void)v, (void)nv;                                                                \
        return n == 0 ? fmi3OK : fmi3Error;                                                                  \
    }
NONE(Float32)
NONE(Int8)
NONE(UInt8)
NONE(Int16)
NONE(UInt16)
NONE(UInt32)
NONE(Int64)
NONE(UInt64)
NONE(Boolean)
NONE(String)
#undef NONE

EXPORT fmi3Status fmi3GetBinary(fmi3Instance c, const fmi3ValueReference vr[], size_t n, size_t sizes[],
                                fmi3Binary v[], size_t nv)
{
    (void)c, (void)vr, (void)sizes, (void)v, (void)nv;
    return n == 0 ? fmi3OK : fmi3Error;
}
EXPORT fmi3Status fmi3SetBinary(fmi3Instance c, const fmi3ValueReference vr[], size_t n, const size_t sizes[],
                                const fmi3Binary v[], size_t nv)
{
    (void)c, (void)vr, (void)sizes, (void)v, (void)nv;
    return n == 0 ? fmi3OK : fmi3Error;
}
/* The model has no output clock. */
EXPORT fmi3Status fmi3GetClock(fmi3Instance c, const fmi3ValueReference vr[], size_t n, fmi3Clock v[])
{
    (void)c, (void)vr, (void)v;
    return n == 0 ? fmi3OK : fmi3Error;
}
EXPORT fmi3Status fmi3SetClock(fmi3Instance c, const fmi3ValueReference vr[], size_t n, const fmi3Clock v[])
{
    (void)c, (void)vr, (void)v;
    return n == 0 ? fmi3OK : fmi3Error;
}
EXPORT fmi3Status fmi3SetIntervalDecimal(fmi3Instance c, const fmi3ValueReference vr[], size_t n,
                                         const fmi3Float64 v[])
{
    (void)c, (void)vr, (void)v;
    return n == 0 ? fmi3OK : fmi3Error;
}
EXPORT fmi3Status fmi3SetIntervalFraction(fmi3Instance c, const fmi3ValueReference vr[], size_t n,
                                          const fmi3UInt64 a[], const fmi3UInt64 b[])
{
    (void)c, (void)vr, (void)a, (void)b;
    return n == 0 ? fmi3OK : fmi3Error;
}
/* inClock3 is due one second after the activation that announced it. */
EXPORT fmi3Status fmi3GetIntervalDecimal(fmi3Instance c, const fmi3ValueReference vr[], size_t n, fmi3Float64 v[],
                                         fmi3IntervalQualifier q[])
{
    Model *m = (Model *)c;
    pthread_mutex_lock(&m->lock);
    for (size_t i = 0; i < n; ++i) {
        const int due = vr[i] == 1003 && m->countdownDue;
        v[i] = due ? 1.0 : 0;
        q[i] = due ? fmi3IntervalChanged : fmi3IntervalUnchanged;
    }
    m->countdownDue = 0;
    pthread_mutex_unlock(&m->lock);
    return fmi3OK;
}
EXPORT fmi3Status fmi3GetIntervalFraction(fmi3Instance c, const fmi3ValueReference vr[], size_t n, fmi3UInt64 a[],
                                          fmi3UInt64 b[], fmi3IntervalQualifier q[])
{
    (void)c, (void)vr, (void)a, (void)b, (void)q;
    return n == 0 ? fmi3OK : fmi3Error;
}
EXPORT fmi3Status fmi3GetShiftDecimal(fmi3Instance c, const fmi3ValueReference vr[], size_t n, fmi3Float64 v[])
{
    (void)c, (void)vr, (void)v;
    return n == 0 ? fmi3OK : fmi3Error;
}
EXPORT fmi3Status fmi3GetShiftFraction(fmi3Instance c, const fmi3ValueReference vr[], size_t n, fmi3UInt64 a[],
                                       fmi3UInt64 b[])
{
    (void)c, (void)vr, (void)a, (void)b;
    return n == 0 ? fmi3OK : fmi3Error;
}

/* Configuration mode, saved states, derivatives, dependencies and model exchange: not supported. */
FMI3_UNSUPPORTED_FUNCTIONS()
