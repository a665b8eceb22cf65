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

/* Scheduled Execution only. */
FMI3_NO_CO_SIMULATION()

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
FMI3_NO_VARIABLES_OF(Float32)
FMI3_NO_VARIABLES_OF(Int8)
FMI3_NO_VARIABLES_OF(UInt8)
FMI3_NO_VARIABLES_OF(Int16)
FMI3_NO_VARIABLES_OF(UInt16)
FMI3_NO_VARIABLES_OF(UInt32)
FMI3_NO_VARIABLES_OF(Int64)
FMI3_NO_VARIABLES_OF(UInt64)
FMI3_NO_VARIABLES_OF(Boolean)
FMI3_NO_VARIABLES_OF(String)
FMI3_NO_BINARY_OR_CLOCK_VALUES()
FMI3_NO_CLOCK_TIMING()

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

/* Configuration mode, saved states, derivatives, dependencies and model exchange: not supported. */
FMI3_UNSUPPORTED_FUNCTIONS()
