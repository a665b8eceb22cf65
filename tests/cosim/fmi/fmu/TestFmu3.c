/* A small FMI 3.0 co-simulation FMU for the tests of the FMI 3.0 instance, on the project's own
 * FMI 3.0 declarations; the test model descriptions Types3, Fail3 and Events3 name the
 * variables they use. By value reference:
 *   100 + t  an input of the type with code t (3 Boolean, 4 String, 5 Enumeration, 7 Float32,
 *            8 Float64, 9 Int8 ... 16 UInt64, 17 Binary);
 *   200 + t  the output of that type: the input's value as of the last step (feed-through);
 *   300 + t  a fixed parameter of that type, 400 + t an output that reads it back.
 *   1 failCall (Int32: 1 fmi3EnterInitializationMode, 2 fmi3ExitInitializationMode, 3 the
 *     fmi3DoStep of number failAtStep, 4 fmi3SetIntervalDecimal; 5: that fmi3DoStep returns early
 *     with failStatus, half-way through its step), 2 failStatus (the fmi3Status it returns), 3 failAtStep,
 *   4 terminateAtStep (that fmi3DoStep answers terminateSimulation, without an event),
 *   5 eventPeriod [s] (> 0: a time event at each multiple, announced by nextEventTime),
 *   6 eventIterations (fmi3UpdateDiscreteStates calls one event needs), 7 eventCount (Int32
 *     output: the events handled), 8 endlessEvents (the iteration never ends).
 * With an intermediate-update callback each fmi3DoStep calls it once, after the feed-through.
 * Scheduled Execution (Clocked3): the activations of every clock are traced with their times;
 * the activation of clock 1002 (triggered input) waits while testfmu_hold(1) holds it, then
 * announces through the clock-update callback that the countdown clock 1003 is due in 5 ms.
 * The instantiation token "{null}" makes the instantiation return NULL. Every call is recorded
 * in a trace the tests read through testfmu_trace(). */
#include "cosim/fmi/FMI3.h"
#include "cosim/fmi/FMI3_Export.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))
// Type codes index the cell arrays directly, so the size is the highest code (17, Binary) plus
// one. The slots of codes without a type, 0 to 2 and 6, just stay zero.
#define NT 18

// One variable's value, whatever its type. Numbers and Booleans live in v; strings and binaries
// live in s, a heap buffer that the cell owns and that cellFree releases.
typedef struct {
    int kind; /* 0 numeric, 1 string, 2 binary */
    // Nothing here records which member was written last: the type code, which is also the cell's
    // index, decides it. A getter and setter of one type must use the same member; Enumeration
    // shares i64 with Int64.
    union {
        double f64;
        float f32;
        int64_t i64;
        uint64_t u64;
        int8_t i8;
        uint8_t u8;
        int16_t i16;
        uint16_t u16;
        int32_t i32;
        uint32_t u32;
        bool b;
    } v;
    char *s;      /* String, Binary */
    size_t size;  /* Binary */
    size_t cap;   /* the bytes s holds before its 0: a value no longer than it is copied in place */
} Cell;

// All state of one instance. It starts zeroed by newInstance, so every failure, event and callback
// setting is off until something sets it.
typedef struct Inst {
    fmi3InstanceEnvironment env;
    fmi3LogMessageCallback logger;
    fmi3ClockUpdateCallback clockUpdate;
    fmi3IntermediateUpdateCallback intermediateUpdate; /* called once inside each fmi3DoStep */
    int countdownDue; /* the next fmi3GetIntervalDecimal reports the countdown's interval */
    char name[128];
    // Indexed by type code. The references 300 + t and 400 + t both lead to par[t], which is how
    // an output reads a parameter back without any copying.
    Cell in[NT], out[NT], par[NT];
    // Plain int32_t even for the status, so that intParam can hand out a pointer to any of them
    // and the Int32 getter and setter need no special cases.
    int32_t failCall, failStatus, failAtStep, terminateAtStep, eventIterations, eventCount, endless;
    // nextEvent is the next multiple of eventPeriod still to be handled; time is the end of the
    // last step, or the point where it returned early.
    double eventPeriod, nextEvent, time;
    // steps is raised at the start of each fmi3DoStep, so the first step is number 1 and a
    // failAtStep or terminateAtStep left at 0 never matches. iterationsLeft carries the count from
    // one fmi3UpdateDiscreteStates call to the next.
    int steps, iterationsLeft;
    struct Inst *nextLive; // the instances not freed yet
} Inst;

/* Instances the importer has not freed. After a Fatal status it may call nothing more, not even
   fmi3FreeInstance: such instances are released when the library is unloaded. */
static Inst *liveInstances;

// Returns a zeroed instance, already linked at the head of liveInstances, or NULL when memory runs
// out. The zeroing matters: cellSetBytes and cellFree rely on s being either NULL or a heap
// buffer.
static Inst *newInstance(void)
{
    Inst *m = calloc(1, sizeof *m);
    if (m == NULL) return NULL;
    m->nextLive = liveInstances;
    liveInstances = m;
    return m;
}

// Declared early because fmi3FreeInstance comes before the definition.
static void releaseInstance(Inst *m);

static char Trace[1 << 16];
static size_t TraceLen;
// Guards Trace and TraceLen together, so that entries written by activations on different threads
// do not mix within one text.
static pthread_mutex_t TraceLock = PTHREAD_MUTEX_INITIALIZER;
// Atomic because an activation polls it on one thread while testfmu_hold changes it from another.
// It is shared by all instances of the loaded library.
static atomic_int Hold;

/* The monotonic time [ns] at which the last model partition began, for the benchmark of the time
 * from the clock check to it. */
static atomic_llong ActivateNs;
// The value is 0 until the first activation, and each later activation of any instance overwrites
// it.
EXPORT long long testfmu_activate_ns(void)
{
    return atomic_load(&ActivateNs);
}

// Any non-zero value holds. An activation that is waiting goes on within about a millisecond of
// testfmu_hold(0), the length of its polling sleep.
EXPORT void testfmu_hold(int on)
{
    atomic_store(&Hold, on);
}

// Hands out the live buffer, not a copy: later calls into the FMU extend the text and
// testfmu_trace_clear empties it under the caller's pointer.
EXPORT const char *testfmu_trace(void)
{
    return Trace;
}
EXPORT void testfmu_trace_clear(void)
{
    pthread_mutex_lock(&TraceLock);
    TraceLen = 0;
    Trace[0] = '\0';
    pthread_mutex_unlock(&TraceLock);
}

static void trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void trace(const char *fmt, ...)
{
    va_list ap;
    pthread_mutex_lock(&TraceLock);
    // Entries are added only while TraceLen is below 65280 (65536 - 256). After that further calls
    // are dropped, so a full trace keeps its beginning.
    if (TraceLen + 256 < sizeof Trace) {
        va_start(ap, fmt);
        TraceLen += (size_t)vsnprintf(Trace + TraceLen, sizeof Trace - TraceLen, fmt, ap);
        va_end(ap);
        Trace[TraceLen++] = ';';
        Trace[TraceLen] = '\0';
    }
    pthread_mutex_unlock(&TraceLock);
}

// Leaves the cell empty but usable: with s NULL and cap 0 the next cellSetBytes allocates afresh.
// The number in v is not touched.
static void cellFree(Cell *c)
{
    free(c->s);
    c->s = NULL;
    c->size = 0;
    c->cap = 0;
}

/* The buffer is kept from value to value and grows only for a longer one: the steps of a
 * steady run allocate nothing. */
static void cellSetBytes(Cell *c, const void *p, size_t n)
{
    // A NULL pointer means no value and empties the cell whatever n says. A non-NULL pointer with
    // n = 0 is a value of length zero, and s stays non-NULL for it.
    if (p == NULL) {
        cellFree(c);
        return;
    }
    // The NULL test is needed besides the length test: for a first value of length 0, n > cap is 0
    // > 0, and without it the terminator would be written through NULL.
    if (c->s == NULL || n > c->cap) {
        // One byte more than n for the terminator, which cap leaves out. With cap 5, a value of 5
        // bytes reuses the buffer of 6 and one of 6 bytes grows it to 7.
        char *grown = realloc(c->s, n + 1);
        // A failed realloc leaves the old buffer allocated, so cellFree can still release it. The
        // cell is then empty rather than holding the former value.
        if (grown == NULL) {
            cellFree(c);
            return;
        }
        c->s = grown;
        c->cap = n;
    }
    // memmove, since p may point into this very buffer when the importer sets a value that a
    // getter handed out.
    memmove(c->s, p, n);
    c->s[n] = '\0';
    c->size = n;
}

// Copies both the number and the bytes, so the callers can run it over every type code without
// asking which kind a cell holds. dst gets a buffer of its own, and an empty source empties it.
static void cellCopy(Cell *dst, const Cell *src)
{
    dst->v = src->v;
    if (src->s != NULL)
        cellSetBytes(dst, src->s, src->size);
    else
        cellFree(dst);
}

/* The cell of a value reference for type t; NULL when there is none. */
static Cell *cellOf(Inst *m, fmi3ValueReference vr, int t, int set)
{
    // The last two digits are the type code and the hundreds select the array. 208 gives k = 8 and
    // 2, so out[8], the Float64 output; read as any other type it gives NULL.
    const int k = (int)(vr % 100u);
    if (k != t || t >= NT) return NULL;
    switch (vr / 100u) {
    case 1: return &m->in[t];
    // Outputs can be read but not set: with set non-zero the references 200 + t and 400 + t give
    // NULL, which the setters turn into fmi3Error.
    case 2: return set ? NULL : &m->out[t];
    case 3: return &m->par[t];
    case 4: return set ? NULL : &m->par[t];
    default: return NULL;
    }
}

// The Int32 parameters with references below 100, where cellOf finds nothing. 5 is left out
// because eventPeriod is a double; the Float64 setter handles it.
static int32_t *intParam(Inst *m, fmi3ValueReference vr)
{
    switch (vr) {
    case 1: return &m->failCall;
    case 2: return &m->failStatus;
    case 3: return &m->failAtStep;
    case 4: return &m->terminateAtStep;
    case 6: return &m->eventIterations;
    case 7: return &m->eventCount;
    case 8: return &m->endless;
    default: return NULL;
    }
}

EXPORT const char *fmi3GetVersion(void)
{
    return "3.0";
}

EXPORT fmi3Instance fmi3InstantiateCoSimulation(fmi3String instanceName, fmi3String token, fmi3String resourcePath,
                                                fmi3Boolean visible, fmi3Boolean loggingOn, fmi3Boolean eventModeUsed,
                                                fmi3Boolean earlyReturnAllowed, const fmi3ValueReference req[],
                                                size_t nReq, fmi3InstanceEnvironment env,
                                                fmi3LogMessageCallback logMessage,
                                                fmi3IntermediateUpdateCallback intermediateUpdate)
{
    Inst *m;
    (void)visible;
    (void)req;
    // Traced before the token is checked, so a refused instantiation shows in the trace too.
    trace("%s:InstantiateCoSimulation(%s,%d,%d,%d,%zu)", instanceName, resourcePath, loggingOn, eventModeUsed,
          earlyReturnAllowed, nReq);
    if (token != NULL && strcmp(token, "{null}") == 0) return NULL;
    m = newInstance();
    if (m == NULL) return NULL;
    m->env = env;
    m->logger = logMessage;
    m->intermediateUpdate = intermediateUpdate;
    snprintf(m->name, sizeof m->name, "%s", instanceName);
    // With only failCall set, the chosen call fails with fmi3Error; a test sets failStatus for any
    // other status.
    m->failStatus = fmi3Error;
    return m;
}

EXPORT fmi3Instance fmi3InstantiateScheduledExecution(fmi3String instanceName, fmi3String token,
                                                      fmi3String resourcePath, fmi3Boolean visible,
                                                      fmi3Boolean loggingOn, fmi3InstanceEnvironment env,
                                                      fmi3LogMessageCallback logMessage,
                                                      fmi3ClockUpdateCallback clockUpdate,
                                                      fmi3LockPreemptionCallback lock,
                                                      fmi3UnlockPreemptionCallback unlock)
{
    Inst *m;
    (void)visible, (void)lock, (void)unlock;
    trace("%s:InstantiateScheduledExecution(%s,%d)", instanceName, resourcePath, loggingOn);
    if (token != NULL && strcmp(token, "{null}") == 0) return NULL;
    m = newInstance();
    if (m == NULL) return NULL;
    m->env = env;
    m->logger = logMessage;
    // Only this form stores a clock-update callback. An instance made for co-simulation keeps NULL
    // here, which fmi3ActivateModelPartition checks before it calls.
    m->clockUpdate = clockUpdate;
    snprintf(m->name, sizeof m->name, "%s", instanceName);
    m->failStatus = fmi3Error;
    return m;
}

// The status for the calls that fail regardless of the step: 1, 2 and 4. fmi3DoStep tests 3 and 5
// itself, since those also depend on failAtStep.
static fmi3Status failing(Inst *m, int which)
{
    return m->failCall == which ? (fmi3Status)m->failStatus : fmi3OK;
}

EXPORT fmi3Status fmi3EnterInitializationMode(fmi3Instance inst, fmi3Boolean tolDefined, fmi3Float64 tol,
                                              fmi3Float64 start, fmi3Boolean stopDefined, fmi3Float64 stop)
{
    Inst *m = inst;
    trace("%s:EnterInitializationMode(%d,%g,%g,%d,%g)", m->name, tolDefined, tol, start, stopDefined, stop);
    return failing(m, 1);
}

EXPORT fmi3Status fmi3ExitInitializationMode(fmi3Instance inst)
{
    Inst *m = inst;
    int t;
    trace("%s:ExitInitializationMode", m->name);
    // A first feed-through, so that the outputs already show the initial inputs before any step.
    for (t = 0; t < NT; ++t) cellCopy(&m->out[t], &m->in[t]);
    // The first event lies one period after time 0, with the period as set by now. Should the time
    // already be past it, the loop in fmi3UpdateDiscreteStates catches up.
    m->nextEvent = m->eventPeriod;
    // Asked last: the outputs and nextEvent are set even when the call is made to fail.
    return failing(m, 2);
}

EXPORT fmi3Status fmi3EnterEventMode(fmi3Instance inst)
{
    Inst *m = inst;
    trace("%s:EnterEventMode", m->name);
    return fmi3OK;
}

EXPORT fmi3Status fmi3EnterStepMode(fmi3Instance inst)
{
    Inst *m = inst;
    trace("%s:EnterStepMode", m->name);
    return fmi3OK;
}

EXPORT fmi3Status fmi3UpdateDiscreteStates(fmi3Instance inst, fmi3Boolean *need, fmi3Boolean *term,
                                           fmi3Boolean *nominalsChanged, fmi3Boolean *valuesChanged,
                                           fmi3Boolean *nextDefined, fmi3Float64 *next)
{
    Inst *m = inst;
    trace("%s:UpdateDiscreteStates", m->name);
    // Zero left means that a new event begins, so the count is loaded again, with at least one
    // iteration. With eventIterations = 3 it goes 2, 1, 0 over three calls, and need is true,
    // true, false.
    if (m->iterationsLeft <= 0) m->iterationsLeft = m->eventIterations > 0 ? m->eventIterations : 1;
    m->iterationsLeft--;
    *need = m->endless || m->iterationsLeft > 0;
    // The event counts as handled only in its last iteration. With endlessEvents set this is never
    // reached, so eventCount and nextEvent stand still.
    if (!*need) {
        // The loop below moves nextEvent beyond the time reached, or the same event would be
        // announced again. With period 0.5, nextEvent 0.5 and time 1.0 it goes to 1.0, then 1.5.
        // The 1e-9 treats a time that rounding left just short of a multiple as having reached it.
        m->eventCount++;
        while (m->eventPeriod > 0 && m->nextEvent <= m->time + 1e-9) m->nextEvent += m->eventPeriod;
    }
    *term = false;
    *nominalsChanged = *valuesChanged = false;
    *nextDefined = m->eventPeriod > 0;
    *next = m->nextEvent;
    return fmi3OK;
}

EXPORT fmi3Status fmi3Terminate(fmi3Instance inst)
{
    Inst *m = inst;
    trace("%s:Terminate", m->name);
    return fmi3OK;
}

EXPORT fmi3Status fmi3Reset(fmi3Instance inst)
{
    (void)inst;
    return fmi3OK;
}

EXPORT void fmi3FreeInstance(fmi3Instance inst)
{
    Inst *m = inst;
    // Traced first, because the name lies in the memory released next.
    trace("%s:FreeInstance", m->name);
    releaseInstance(m);
}

// Unlinks the instance from liveInstances, then frees its buffers and itself. The unlinking must
// come first: releaseLiveInstances would otherwise meet freed memory at unloading.
static void releaseInstance(Inst *m)
{
    Inst **p;
    int t;
    // p points at the link that leads to the instance, be it the list head or some nextLive, so
    // removing the first one needs no case of its own.
    for (p = &liveInstances; *p != NULL; p = &(*p)->nextLive)
        if (*p == m) {
            *p = m->nextLive;
            break;
        }
    for (t = 0; t < NT; ++t) {
        cellFree(&m->in[t]);
        cellFree(&m->out[t]);
        cellFree(&m->par[t]);
    }
    free(m);
}

// Runs when the library is unloaded. Each release takes the head off the list, and that is what
// ends the loop.
__attribute__((destructor)) static void releaseLiveInstances(void)
{
    while (liveInstances != NULL) releaseInstance(liveInstances);
}

// Counts the step, copies the inputs to the outputs, calls the intermediate update and only then
// applies a requested failure. It never reports an event through eventNeeded: time events are
// announced by fmi3UpdateDiscreteStates alone.
EXPORT fmi3Status fmi3DoStep(fmi3Instance inst, fmi3Float64 t0, fmi3Float64 h, fmi3Boolean noSetPrior,
                             fmi3Boolean *eventNeeded, fmi3Boolean *term, fmi3Boolean *early, fmi3Float64 *last)
{
    Inst *m = inst;
    int t;
    (void)noSetPrior;
    trace("%s:DoStep(%g,%g)", m->name, t0, h);
    m->steps++;
    // Set before the callback runs, which is given the end of the step as its time.
    m->time = t0 + h;
    *eventNeeded = false;
    *term = m->terminateAtStep == m->steps;
    *early = false;
    *last = m->time;
    // Must precede the intermediate update, so that outputs read inside the callback are those of
    // this step.
    for (t = 0; t < NT; ++t) cellCopy(&m->out[t], &m->in[t]);
    if (m->intermediateUpdate != NULL) {
        // Hides the parameter of the same name. What the importer answers here is only traced and
        // does not shorten the step.
        fmi3Boolean early = true;
        fmi3Float64 earlyTime = 0;
        // This entry and the one after the callback enclose whatever calls the importer makes from
        // within it, so a test can tell those from the calls outside the step.
        trace("%s:IntermediateUpdate", m->name);
        // The flags say that variables may be set and read now, that no internal step has finished
        // and that the step cannot return early.
        m->intermediateUpdate(m->env, m->time, true, true, false, false, &early, &earlyTime);
        trace("%s:IntermediateUpdateEnd(%d)", m->name, early);
    }
    // With t0 = 1 and h = 0.1 the step reports 1.05 as its last time, and m->time follows so that
    // event handling works from there. For an early return that succeeds, failStatus must be set
    // to fmi3OK.
    if (m->failCall == 5 && m->failAtStep == m->steps) {
        *early = true;
        *last = m->time = t0 + h / 2;
        return (fmi3Status)m->failStatus;
    }
    // The step's work is already done here: outputs, time and step count have advanced although
    // the call reports the failure.
    if (m->failCall == 3 && m->failAtStep == m->steps) return (fmi3Status)m->failStatus;
    return fmi3OK;
}

EXPORT fmi3Status fmi3ActivateModelPartition(fmi3Instance inst, fmi3ValueReference clock, fmi3Float64 t)
{
    Inst *m = inst;
    struct timespec now;
    // Read before the trace call, whose wait for the lock would otherwise be part of the measured
    // time.
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds joined into one number: 2 s and 5 ns give 2000000005. The cast and
    // the LL factor keep the product in 64 bits.
    atomic_store(&ActivateNs, (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    // Traced before any waiting, so a test can see that the partition has begun while it is still
    // held.
    trace("%s:Activate(%u,%.4f)", m->name, clock, t);
    if (clock == 1002) {
        while (atomic_load(&Hold)) usleep(1000);
        // Set before the callback, so that a fmi3GetIntervalDecimal made in response to it already
        // finds the countdown due.
        m->countdownDue = 1;
        if (m->clockUpdate != NULL) m->clockUpdate(m->env);
    }
    // The closing entry of the pair. Activations of other clocks that ran while this one was held
    // appear between the two.
    trace("%s:Activated(%u)", m->name, clock);
    return fmi3OK;
}

/* Get and Set of the numeric types: the cells of 100/200/300/400 + t, the parameters 1 ... 8. */
#define NUMERIC(T, code, member)                                                                          \
    EXPORT fmi3Status fmi3Get##T(fmi3Instance inst, const fmi3ValueReference vr[], size_t nvr,            \
                                 fmi3##T values[], size_t nValues)                                        \
    {                                                                                                     \
        Inst *m = inst;                                                                                   \
        size_t i;                                                                                         \
        if (nvr != nValues) return fmi3Error;                                                             \
        for (i = 0; i < nvr; ++i) {                                                                       \
            Cell *c = cellOf(m, vr[i], code, 0);                                                          \
            int32_t *p = code == 13 ? intParam(m, vr[i]) : NULL;                                          \
            if (c != NULL)                                                                                \
                values[i] = c->v.member;                                                                  \
            else if (p != NULL)                                                                           \
                values[i] = (fmi3##T)*p;                                                                  \
            else                                                                                          \
                return fmi3Error;                                                                         \
        }                                                                                                 \
        trace("%s:Get" #T "(%u)", m->name, vr[0]);                                                        \
        return fmi3OK;                                                                                    \
    }                                                                                                     \
    EXPORT fmi3Status fmi3Set##T(fmi3Instance inst, const fmi3ValueReference vr[], size_t nvr,            \
                                 const fmi3##T values[], size_t nValues)                                  \
    {                                                                                                     \
        Inst *m = inst;                                                                                   \
        size_t i;                                                                                         \
        if (nvr != nValues) return fmi3Error;                                                             \
        for (i = 0; i < nvr; ++i) {                                                                       \
            Cell *c = cellOf(m, vr[i], code, 1);                                                          \
            int32_t *p = code == 13 ? intParam(m, vr[i]) : NULL;                                          \
            if (c != NULL)                                                                                \
                c->v.member = values[i];                                                                  \
            else if (p != NULL)                                                                           \
                *p = (int32_t)values[i];                                                                  \
            else if (code == 8 && vr[i] == 5)                                                             \
                m->eventPeriod = (double)values[i];                                                       \
            else                                                                                          \
                return fmi3Error;                                                                         \
        }                                                                                                 \
        trace("%s:Set" #T "(%u)", m->name, vr[0]);                                                        \
        return fmi3OK;                                                                                    \
    }
// Each line makes a getter and a setter for one type; the code must match the reference's last two
// digits and the member its union field. Values are handled in order, so those before a bad
// reference stay set when the call returns fmi3Error. Only a call that succeeds is traced, by its
// first reference. Int32 (13) also reaches the parameters of intParam.
NUMERIC(Float32, 7, f32)
NUMERIC(Float64, 8, f64)
NUMERIC(Int8, 9, i8)
NUMERIC(UInt8, 10, u8)
NUMERIC(Int16, 11, i16)
NUMERIC(UInt16, 12, u16)
NUMERIC(Int32, 13, i32)
NUMERIC(UInt32, 14, u32)
NUMERIC(UInt64, 16, u64)
NUMERIC(Boolean, 3, b)
#undef NUMERIC

/* Int64 serves Int64 (15) and Enumeration (5). */
EXPORT fmi3Status fmi3GetInt64(fmi3Instance inst, const fmi3ValueReference vr[], size_t nvr, fmi3Int64 values[],
                               size_t nValues)
{
    Inst *m = inst;
    size_t i;
    if (nvr != nValues) return fmi3Error;
    for (i = 0; i < nvr; ++i) {
        // Reference 115 is found by the first look-up. 105 fails it, as 5 is not 15, and is found
        // by the second as the Enumeration input.
        Cell *c = cellOf(m, vr[i], 15, 0);
        if (c == NULL) c = cellOf(m, vr[i], 5, 0);
        if (c == NULL) return fmi3Error;
        values[i] = c->v.i64;
    }
    trace("%s:GetInt64(%u)", m->name, vr[0]);
    return fmi3OK;
}
EXPORT fmi3Status fmi3SetInt64(fmi3Instance inst, const fmi3ValueReference vr[], size_t nvr,
                               const fmi3Int64 values[], size_t nValues)
{
    Inst *m = inst;
    size_t i;
    if (nvr != nValues) return fmi3Error;
    for (i = 0; i < nvr; ++i) {
        // The same two look-ups as in fmi3GetInt64, but with set = 1, so output references end in
        // fmi3Error.
        Cell *c = cellOf(m, vr[i], 15, 1);
        if (c == NULL) c = cellOf(m, vr[i], 5, 1);
        if (c == NULL) return fmi3Error;
        c->v.i64 = values[i];
    }
    trace("%s:SetInt64(%u)", m->name, vr[0]);
    return fmi3OK;
}

EXPORT fmi3Status fmi3GetString(fmi3Instance inst, const fmi3ValueReference vr[], size_t nvr, fmi3String values[],
                                size_t nValues)
{
    Inst *m = inst;
    size_t i;
    if (nvr != nValues) return fmi3Error;
    for (i = 0; i < nvr; ++i) {
        Cell *c = cellOf(m, vr[i], 4, 0);
        if (c == NULL) return fmi3Error;
        // A string never set reads as an empty one, not as NULL. The pointer belongs to the cell
        // and holds only until that cell changes, which for an output is the next step.
        values[i] = c->s != NULL ? c->s : "";
    }
    trace("%s:GetString(%u)", m->name, vr[0]);
    return fmi3OK;
}
EXPORT fmi3Status fmi3SetString(fmi3Instance inst, const fmi3ValueReference vr[], size_t nvr,
                                const fmi3String values[], size_t nValues)
{
    Inst *m = inst;
    size_t i;
    if (nvr != nValues) return fmi3Error;
    for (i = 0; i < nvr; ++i) {
        Cell *c = cellOf(m, vr[i], 4, 1);
        // A NULL string is refused here, unlike a NULL binary, which empties its cell. strlen
        // below needs a real string.
        if (c == NULL || values[i] == NULL) return fmi3Error;
        cellSetBytes(c, values[i], strlen(values[i]));
    }
    trace("%s:SetString(%u)", m->name, vr[0]);
    return fmi3OK;
}

EXPORT fmi3Status fmi3GetBinary(fmi3Instance inst, const fmi3ValueReference vr[], size_t nvr, size_t sizes[],
                                fmi3Binary values[], size_t nValues)
{
    Inst *m = inst;
    size_t i;
    if (nvr != nValues) return fmi3Error;
    for (i = 0; i < nvr; ++i) {
        Cell *c = cellOf(m, vr[i], 17, 0);
        if (c == NULL) return fmi3Error;
        // The cell's own buffer, not a copy; it may change with the next step or set. A binary
        // never set gives NULL with size 0.
        values[i] = (fmi3Binary)c->s;
        sizes[i] = c->size;
    }
    trace("%s:GetBinary(%u)", m->name, vr[0]);
    return fmi3OK;
}
EXPORT fmi3Status fmi3SetBinary(fmi3Instance inst, const fmi3ValueReference vr[], size_t nvr, const size_t sizes[],
                                const fmi3Binary values[], size_t nValues)
{
    Inst *m = inst;
    size_t i;
    if (nvr != nValues) return fmi3Error;
    for (i = 0; i < nvr; ++i) {
        Cell *c = cellOf(m, vr[i], 17, 1);
        if (c == NULL) return fmi3Error;
        // Copies the bytes, so the importer may reuse its buffer after the call.
        cellSetBytes(c, values[i], sizes[i]);
    }
    trace("%s:SetBinary(%u,%zu)", m->name, vr[0], sizes[0]);
    return fmi3OK;
}

// The FMU keeps no clock states: every clock reads as inactive, and fmi3SetClock accepts values
// without storing them.
EXPORT fmi3Status fmi3GetClock(fmi3Instance inst, const fmi3ValueReference vr[], size_t nvr, fmi3Clock values[])
{
    size_t i;
    (void)inst, (void)vr;
    for (i = 0; i < nvr; ++i) values[i] = fmi3ClockInactive;
    return fmi3OK;
}
EXPORT fmi3Status fmi3SetClock(fmi3Instance inst, const fmi3ValueReference vr[], size_t nvr, const fmi3Clock values[])
{
    (void)inst, (void)vr, (void)nvr, (void)values;
    return fmi3OK;
}
EXPORT fmi3Status fmi3SetIntervalDecimal(fmi3Instance inst, const fmi3ValueReference vr[], size_t nvr,
                                         const fmi3Float64 intervals[])
{
    Inst *m = inst;
    // The intervals are recorded here and not kept: the trace shows the first clock, its interval
    // and how many were passed.
    trace("%s:SetIntervalDecimal(%u,%g,%zu)", m->name, vr[0], intervals[0], nvr);
    return failing(m, 4);
}
EXPORT fmi3Status fmi3SetIntervalFraction(fmi3Instance inst, const fmi3ValueReference vr[], size_t nvr,
                                          const fmi3UInt64 counters[], const fmi3UInt64 resolutions[])
{
    (void)inst, (void)vr, (void)nvr, (void)counters, (void)resolutions;
    return fmi3OK;
}
EXPORT fmi3Status fmi3GetIntervalDecimal(fmi3Instance inst, const fmi3ValueReference vr[], size_t nvr,
                                         fmi3Float64 intervals[], fmi3IntervalQualifier qualifiers[])
{
    Inst *m = inst;
    size_t i;
    for (i = 0; i < nvr; ++i) {
        // Only the countdown clock 1003 can be due, and only after an activation of clock 1002 has
        // set the flag. Every other clock gets 0 and fmi3IntervalUnchanged.
        const int due = vr[i] == 1003 && m->countdownDue;
        intervals[i] = due ? 0.005 : 0;
        qualifiers[i] = due ? fmi3IntervalChanged : fmi3IntervalUnchanged;
    }
    // Cleared after the loop, so one activation of clock 1002 yields one changed interval and a
    // repeated query reports fmi3IntervalUnchanged.
    m->countdownDue = 0;
    trace("%s:GetIntervalDecimal(%zu)", m->name, nvr);
    return fmi3OK;
}
// The fraction form never reports the countdown; that is left to fmi3GetIntervalDecimal. The
// resolution is 1 so that counter / resolution stays defined and gives 0.
EXPORT fmi3Status fmi3GetIntervalFraction(fmi3Instance inst, const fmi3ValueReference vr[], size_t nvr,
                                          fmi3UInt64 counters[], fmi3UInt64 resolutions[],
                                          fmi3IntervalQualifier qualifiers[])
{
    size_t i;
    (void)inst, (void)vr;
    for (i = 0; i < nvr; ++i) {
        counters[i] = 0;
        resolutions[i] = 1;
        qualifiers[i] = fmi3IntervalNotYetKnown;
    }
    return fmi3OK;
}
// No clock has a shift: both this form and the fraction form, as 0 / 1, report zero for any
// reference.
EXPORT fmi3Status fmi3GetShiftDecimal(fmi3Instance inst, const fmi3ValueReference vr[], size_t nvr,
                                      fmi3Float64 shifts[])
{
    size_t i;
    (void)inst, (void)vr;
    for (i = 0; i < nvr; ++i) shifts[i] = 0;
    return fmi3OK;
}
EXPORT fmi3Status fmi3GetShiftFraction(fmi3Instance inst, const fmi3ValueReference vr[], size_t nvr,
                                       fmi3UInt64 counters[], fmi3UInt64 resolutions[])
{
    size_t i;
    (void)inst, (void)vr;
    for (i = 0; i < nvr; ++i) {
        counters[i] = 0;
        resolutions[i] = 1;
    }
    return fmi3OK;
}

/* Configuration mode, saved states, derivatives, dependencies, settable shifts and model exchange:
 * not supported. */
FMI3_UNSUPPORTED_FUNCTIONS()
