// Parallel model jobs: a model's work runs on a worker thread of its own beside the simulation
// cycle, once per cycle or a multiple or fraction of it. Pipelined: each cycle the model
// collects what the job computed since the last hand-over (VKJob_IsReady), hands over fresh
// inputs and lets the job go on (VKJob_Continue). Late jobs are tolerated up to a limit.
// Jobs are made and deleted by the main thread (model _New/_Delete); the cycle path allocates
// nothing and takes only the asynchronous call's mutex and semaphores.
#pragma once

#include "core/cycle/CTMonitor.h"
#include "core/cycle/Sampling.h"
#include "core/cycle/TCPU.h"
#include "core/cycle/VKAsync.h"

#include <cstdint>

struct tInfo;

// Callback kinds, run in this order within a job cycle.
enum { VKJob_Calc = 0, VKJob_Encode = 1, VKJob_Send = 2, VKJob_Receive = 3, VKJob_Decode = 4 };

typedef struct tVKJob tVKJob;

// A callback: (argument block) => 0 to go on, non-zero to stop this cycle's later callbacks.
typedef int32_t (*tVKJobFunc)(void *args);

typedef struct tVKJobCallback {
    char *name;                  // owned copy, or NULL
    tVKJobFunc func;             // the callback
    void *args;                  // argument block, owned by the model (its exchange area)
    int32_t result;              // result of its last run
    tTCPU_Section *section;      // its CPU-time section when the job measures, else NULL
    int kind;                    // VKJob_Calc .. VKJob_Decode
    struct tVKJobCallback *next; // list ordered by kind, then by the order of adding
    struct tVKJobCallback *prev;
    tVKJob *job; // owning job
} tVKJobCallback;

struct tVKJob {
    char *name;              // owned copy
    int32_t timeout;         // [us] VKJob_IsReady waits for a late job (0: not; -1: no limit)
    uint32_t nLate;          // consecutive collections in Simulate at which it was not done
    int32_t desyncMax;       // late collections tolerated in a row (compared as unsigned)
    double step;             // main step of the current hand-over [s]
    tSampling *sampling;     // how many times per main cycle the callbacks run
    tVKJobCallback *cbFirst; // callback list
    tVKJobCallback *cbLast;
    tTCPU *tcpu;           // CPU-time object, one section per callback, or NULL
    tCTMonitor *ctMonitor; // cycle-time monitor (real-time mode only), or NULL
    tVKAsync *async;       // the worker
    tVKJob *prev;          // global job list
    tVKJob *next;
    int32_t left; // set when the program's stop left the job running: no further callback runs
};

// ---- set-up (main thread, model _New/_Delete) ----

// Value of the key prefix + ".Parallelization", 0 when missing.
int VKJob_IsEnabled(tInfo *inf, const char *prefix);

// A new job for a model beside a main cycle of step mainStep [s], with its parameters read from
// the keys under prefix (NULL: the name). NULL on failure (everything released).
tVKJob *VKJob_New(tInfo *inf, double mainStep, const char *name, const char *prefix);

// New callback of kind with name (NULL: none), function and argument block; NULL on failure
// (a second callback of the same kind and name is an error in the log).
tVKJobCallback *VKJob_AddCallback(tVKJob *job, int kind, const char *name, tVKJobFunc func,
                                  void *args);
// The first callback of that kind (name NULL) or the one of that kind with that name; NULL.
tVKJobCallback *VKJob_GetCallback(tVKJob *job, int kind, const char *name);
// Unlinks and frees it with its section; during the stop, a job still running at the stop's
// deadline keeps it (its worker may be running it; it goes with the job).
void VKJob_DeleteCallback(tVKJobCallback *cb);
tVKJobFunc VKJob_Callback_GetFunc(tVKJobCallback *cb);
void *VKJob_Callback_GetArgs(tVKJobCallback *cb);

// Re-settles the job's own step [s] and cycle offset (Sampling_Init's result).
int VKJob_SetPeriod(tVKJob *job, double step, int offset);

// Removes and frees the job, waiting first for a running cycle to finish; NULL is ignored.
// During the program's stop (VKJob_StopBegin) the wait ends at the stop's deadline: a cycle
// still running then is logged as an error naming the job and left to run (not cancelled: it may
// hold locks or half-written data); no further callback of it runs, and should the cycle ever
// end, its worker frees the job. The caller goes on with its stop: 0 when the job was freed, 1
// when it was left running (the caller then keeps what the job's callbacks use).
int VKJob_Delete(tVKJob *job);

// The program's stop: the deletes' waits for running jobs (and the asynchronous calls') all end
// limitUs [us] from now; below 0 they are without limit again.
void VKJob_StopBegin(int64_t limitUs);

// ---- cycle (main thread) ----

// Starts the job's next cycle with main step [s]. Only after VKJob_IsReady reported 1.
void VKJob_Continue(tVKJob *job, double step);

// 1 when the job's last cycle has finished (*result: its callbacks' result); else 0 (*result 0,
// or -1 once the job has been late more than DesyncMax times in a row). result may be NULL.
int VKJob_IsReady(tVKJob *job, int *result);
