// Cycle jobs of the distributed simulation.

#include "cosim/simnet/VKCJob_SimNet.h"

#include "core/rt/Log.h"

#include <cstdlib>
#include <cstring>

namespace {
enum { St_Waiting = 1, St_Prep = 2, St_Done = 3 };
}

struct tSimNetJob {
    char *name;
    int32_t mode;
    int32_t state;
    uint32_t next;
    uint32_t last;
    int32_t step;
    uint32_t lastPrepDone;
    uint32_t lastDone;
};

tSimNetJob *VKCJob_SimNet_Create(const char *name)
{
    if (name == nullptr)
        return nullptr;
    auto *job = static_cast<tSimNetJob *>(calloc(1, sizeof(tSimNetJob)));
    if (job == nullptr)
        return nullptr;
    job->name = strdup(name);
    if (job->name == nullptr) {
        free(job);
        return nullptr;
    }
    return job;
}

void VKCJob_SimNet_Delete(tSimNetJob *job)
{
    if (job == nullptr)
        return;
    free(job->name);
    free(job);
}

int VKCJob_SimNet_Init(tSimNetJob *job, uint32_t first, int32_t step, int32_t mode)
{
    if (job == nullptr)
        return -1;
    char *name = job->name;
    memset(job, 0, sizeof *job);
    job->name = name;
    // A step below 1 would never move the job on, or move it backwards.
    if (step < 1 || mode < VKCJob_Mode_Job || mode > VKCJob_Mode_TwoPhase)
        return -1;
    job->next = first;
    job->step = step;
    job->mode = mode;
    job->state = St_Waiting;
    return 1;
}

static bool ready(const tSimNetJob *job)
{
    return job != nullptr && job->mode != VKCJob_Mode_None;
}

// Completion in the job's due cycle: it moves on by its step.
static void advance(tSimNetJob *job, uint32_t cycle)
{
    if (job->state != St_Done)
        return;
    if (cycle == job->next) {
        job->last = job->next;
        job->next += static_cast<uint32_t>(job->step);
    }
    job->state = St_Waiting;
}

int VKCJob_SimNet_DoJob(tSimNetJob *job, uint32_t cycle, int complete, tSimNetJobFunc fn, void *arg)
{
    if (!ready(job))
        return VKCJob_ErrInvalid;
    if (job->state == St_Waiting && cycle == job->next) {
        if (job->mode == VKCJob_Mode_TwoPhase) {
            job->state = St_Prep;
            return VKCJob_DoNothing;
        }
        job->state = St_Done;
    } else {
        if (cycle > job->next)
            return VKCJob_ErrTime;
        if (job->state != St_Done || cycle < job->next)
            return VKCJob_DoNothing;
    }
    if (fn != nullptr) {
        fn(job, arg);
        if (job->mode == VKCJob_Mode_None)
            return VKCJob_DoSomething;
    }
    if (complete <= 0)
        return VKCJob_DoSomething;
    if (cycle <= job->next && job->state != St_Prep) {
        job->lastDone = cycle;
        advance(job, cycle);
    }
    return VKCJob_DoSomething;
}

int VKCJob_SimNet_DoJob_LogErr(tSimNetJob *job, uint32_t cycle, int complete, tSimNetJobFunc fn,
                               void *arg, const char *text)
{
    int rv = VKCJob_SimNet_DoJob(job, cycle, complete, fn, arg);
    if (rv == VKCJob_DoSomething)
        return 1;
    if (rv == VKCJob_DoNothing)
        return 0;
    const char *name = job != nullptr && job->name != nullptr ? job->name : "";
    if (text != nullptr)
        LogErrF(EC_Sim, "%s: Error on DoJob for Job '%s'! rv=%s", text, name, VKCJob_SimNet_RVStr(rv));
    else
        LogErrF(EC_Sim, "VKCJob: Error on DoJob for Job '%s'! rv=%s", name, VKCJob_SimNet_RVStr(rv));
    return -1;
}

int VKCJob_SimNet_DoJob_SetDone(tSimNetJob *job, uint32_t cycle)
{
    if (!ready(job))
        return VKCJob_ErrInvalid;
    if (cycle > job->next)
        return VKCJob_ErrTime;
    if (job->state == St_Prep)
        return VKCJob_Error;
    job->lastDone = cycle;
    advance(job, cycle);
    return 1;
}

int64_t VKCJob_SimNet_DoJob_GetNext(const tSimNetJob *job)
{
    return ready(job) ? static_cast<int64_t>(job->next) : int64_t{VKCJob_ErrInvalid};
}

int64_t VKCJob_SimNet_DoJob_GetStep(const tSimNetJob *job)
{
    return ready(job) ? static_cast<int64_t>(job->step) : int64_t{VKCJob_ErrInvalid};
}

int64_t VKCJob_SimNet_DoJob_GetLastDone(const tSimNetJob *job)
{
    return ready(job) ? static_cast<int64_t>(job->lastDone) : int64_t{VKCJob_ErrInvalid};
}

int VKCJob_SimNet_DoPrep(tSimNetJob *job, uint32_t cycle, int complete, tSimNetJobFunc fn, void *arg)
{
    if (job == nullptr || job->mode != VKCJob_Mode_TwoPhase)
        return VKCJob_ErrInvalid;
    if (job->state == St_Waiting && cycle == job->next) {
        job->state = St_Prep;
    } else if (job->state == St_Done) {
        return cycle > job->next ? VKCJob_ErrTime : VKCJob_DoNothing;
    } else {
        if (cycle > job->next)
            return VKCJob_ErrTime;
        if (job->state != St_Prep)
            return VKCJob_DoNothing;
    }
    if (fn != nullptr)
        fn(job, arg);
    if (complete > 0 && cycle <= job->next && job->state != St_Done) {
        job->state = St_Done;
        job->lastPrepDone = cycle;
    }
    return VKCJob_DoSomething;
}

int VKCJob_SimNet_DoPrep_SetDone(tSimNetJob *job, uint32_t cycle)
{
    if (job == nullptr || job->mode != VKCJob_Mode_TwoPhase)
        return VKCJob_ErrInvalid;
    if (cycle > job->next)
        return VKCJob_ErrTime;
    if (job->state == St_Done)
        return VKCJob_Error;
    job->state = St_Done;
    job->lastPrepDone = cycle;
    return 1;
}

int64_t VKCJob_SimNet_DoPrep_GetLastDone(const tSimNetJob *job)
{
    return job != nullptr && job->mode == VKCJob_Mode_TwoPhase ? static_cast<int64_t>(job->lastPrepDone)
                                                               : int64_t{VKCJob_ErrInvalid};
}

void VKCJob_SimNet_Info(const tSimNetJob *, uint32_t, const char *) {}

const char *VKCJob_SimNet_GetName(const tSimNetJob *job)
{
    return job != nullptr ? job->name : nullptr;
}

const char *VKCJob_SimNet_RVStr(int rv)
{
    switch (rv) {
    case VKCJob_OK: return "OK";
    case VKCJob_Success: return "Success";
    case VKCJob_DoNothing: return "DoNothing";
    case VKCJob_DoSomething: return "DoSomething";
    case VKCJob_Error: return "Error";
    case VKCJob_ErrInvalid: return "ErrInvalid";
    case VKCJob_ErrTime: return "ErrTime";
    default: return "Unknown";
    }
}

int VKCJob_SimNet_InitPair(tSimNetJob *simIn, tSimNetJob *simOut, uint64_t tStart, uint64_t dt)
{
    if (dt < 1 || dt > INT32_MAX || tStart > UINT32_MAX)
        return -1;
    int a = VKCJob_SimNet_Init(simIn, static_cast<uint32_t>(tStart), static_cast<int32_t>(dt), VKCJob_Mode_Job);
    int b = VKCJob_SimNet_Init(simOut, 0, static_cast<int32_t>(dt), VKCJob_Mode_Job);
    return a == 1 && b == 1 ? 1 : -1;
}
