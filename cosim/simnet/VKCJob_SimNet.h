// Cycle jobs of the distributed simulation: counters that are due in one cycle, are marked
// done in it and then move on by their step. Pure bookkeeping of the main thread; the caller
// does the work when a job says it is due.
#pragma once

#include <cstdint>

struct tSimNetJob;
typedef void (*tSimNetJobFunc)(tSimNetJob *job, void *arg);

enum {
    VKCJob_OK = 0,
    VKCJob_Success = 1,
    VKCJob_DoNothing = 2,   // not due
    VKCJob_DoSomething = 3, // due, marked done
    VKCJob_Error = -1,
    VKCJob_ErrInvalid = -2, // not initialised, or the wrong mode
    VKCJob_ErrTime = -3     // the due cycle passed without the job being done
};
enum { VKCJob_Mode_None = 0, VKCJob_Mode_Job = 1, VKCJob_Mode_TwoPhase = 2 };

tSimNetJob *VKCJob_SimNet_Create(const char *name); // null for a null name
void VKCJob_SimNet_Delete(tSimNetJob *job);
// First due cycle, cycles between two due cycles (at least 1), mode 1 or 2; 1, or -1 with
// the job left uninitialised.
int VKCJob_SimNet_Init(tSimNetJob *job, uint32_t first, int32_t step, int32_t mode);
// One job step in cycle; with complete above 0 a due job is completed and moves on.
int VKCJob_SimNet_DoJob(tSimNetJob *job, uint32_t cycle, int complete, tSimNetJobFunc fn, void *arg);
// The same step: 1 due, 0 not due, -1 after logging the error (text names the caller, may be null).
int VKCJob_SimNet_DoJob_LogErr(tSimNetJob *job, uint32_t cycle, int complete, tSimNetJobFunc fn,
                               void *arg, const char *text);
int VKCJob_SimNet_DoJob_SetDone(tSimNetJob *job, uint32_t cycle);
int64_t VKCJob_SimNet_DoJob_GetNext(const tSimNetJob *job);     // -2 when not initialised
int64_t VKCJob_SimNet_DoJob_GetStep(const tSimNetJob *job);     // -2 when not initialised
int64_t VKCJob_SimNet_DoJob_GetLastDone(const tSimNetJob *job); // -2 when not initialised
// Preparation of a two-phase job (mode 2 only, else -2).
int VKCJob_SimNet_DoPrep(tSimNetJob *job, uint32_t cycle, int complete, tSimNetJobFunc fn, void *arg);
int VKCJob_SimNet_DoPrep_SetDone(tSimNetJob *job, uint32_t cycle);
int64_t VKCJob_SimNet_DoPrep_GetLastDone(const tSimNetJob *job);
void VKCJob_SimNet_Info(const tSimNetJob *job, uint32_t cycle, const char *text);
const char *VKCJob_SimNet_GetName(const tSimNetJob *job);
const char *VKCJob_SimNet_RVStr(int rv);

// The two jobs of a distributed run: Sim_In due from tStart, Sim_Out from 0, both every dt.
int VKCJob_SimNet_InitPair(tSimNetJob *simIn, tSimNetJob *simOut, uint64_t tStart, uint64_t dt);
