// Asynchronous calls: the worker loop (idle, woken by the start semaphore, runs the call,
// idle again), the owner's hand-over and collection, and the orderly end of the worker.
// The done semaphore is signalled inside the state's mutex together with the idle state, so
// an owner that sees the idle state always finds the matching signal already given.
#include "core/cycle/VKAsync.h"

#include "core/rt/SysTime.h"

#include <cstdlib>

static void setState(tVKAsync *a, int32_t state)
{
    QORMutex_Lock(a->mutex);
    a->state = state;
    QORSemaphore_Signal(a->done);
    QORMutex_Unlock(a->mutex);
}

static int32_t getState(tVKAsync *a)
{
    QORMutex_Lock(a->mutex);
    int32_t state = a->state;
    QORMutex_Unlock(a->mutex);
    return state;
}

static void *worker(void *arg)
{
    auto *a = static_cast<tVKAsync *>(arg);
    for (;;) {
        setState(a, VKAsync_StIdle);
        QORSemaphore_Wait(a->start);
        if (getState(a) != VKAsync_StBusy) break;
        int64_t t0 = SysGetUTime();
        a->result = a->func(a->arg);
        a->duration = (uint32_t)(SysGetUTime() - t0) * 1e-6;
    }
    setState(a, VKAsync_StEnded);
    return nullptr;
}

// Frees what New made so far; the worker must not run.
static void release(tVKAsync *a)
{
    if (a->thread != nullptr) QORThread_Destroy(a->thread);
    if (a->done != nullptr) QORSemaphore_Destroy(a->done);
    if (a->start != nullptr) QORSemaphore_Destroy(a->start);
    if (a->mutex != nullptr) QORMutex_Destroy(a->mutex);
    free(a);
}

tVKAsync *VKAsync_New(int processor, const char *name)
{
    auto *a = static_cast<tVKAsync *>(calloc(1, sizeof(tVKAsync)));
    if (a == nullptr) return nullptr;
    a->start = QORSemaphore_Create(0);
    a->done = QORSemaphore_Create(0);
    a->mutex = QORMutex_Create();
    if (a->start == nullptr || a->done == nullptr || a->mutex == nullptr) {
        release(a);
        return nullptr;
    }
    a->thread = QORThread_Create(worker, a);
    if (a->thread == nullptr) {
        release(a);
        return nullptr;
    }
    if (name != nullptr) QORThread_SetName(a->thread, name);
    if (processor != -1) QORThread_SetAffinity(a->thread, processor); // a refusal is no failure
    if (QORThread_Start(a->thread) != 0) {
        release(a);
        return nullptr;
    }
    QORSemaphore_Wait(a->done); // the worker reports idle
    return a;
}

void VKAsync_Call(tVKAsync *a, tVKAsyncFunc func, void *arg)
{
    if (a == nullptr || func == nullptr) return;
    QORMutex_Lock(a->mutex);
    if (a->state == VKAsync_StIdle) {
        a->func = func;
        a->arg = arg;
        a->state = VKAsync_StBusy;
        QORSemaphore_Signal(a->start);
    }
    QORMutex_Unlock(a->mutex);
}

int VKAsync_IsReady(tVKAsync *a)
{
    return a != nullptr && getState(a) == VKAsync_StIdle ? 1 : 0;
}

int VKAsync_Wait(tVKAsync *a, int timeoutUs)
{
    if (a == nullptr) return -1;
    int rc;
    if (timeoutUs == 0)
        rc = QORSemaphore_TryWait(a->done);
    else if (timeoutUs == -1)
        rc = QORSemaphore_Wait(a->done);
    else
        rc = QORSemaphore_TimedWait(a->done, (uint32_t)timeoutUs);
    return rc == 0 ? 0 : -1;
}

int32_t VKAsync_Result(tVKAsync *a, double *duration)
{
    if (a == nullptr) return 0;
    QORMutex_Lock(a->mutex);
    int32_t result = a->result;
    if (duration != nullptr && a->state == VKAsync_StIdle) *duration = a->duration;
    QORMutex_Unlock(a->mutex);
    return result;
}

tQORThread *VKAsync_GetThread(tVKAsync *a)
{
    return a != nullptr ? a->thread : nullptr;
}

// Blocks on the done signal until the worker reaches state. Every change to idle or ended
// comes with a signal, so this needs no polling.
static void waitForState(tVKAsync *a, int32_t state)
{
    while (getState(a) != state) QORSemaphore_Wait(a->done);
}

void VKAsync_Delete(tVKAsync *a)
{
    if (a == nullptr) return;
    waitForState(a, VKAsync_StIdle);
    QORMutex_Lock(a->mutex);
    a->state = VKAsync_StQuit;
    QORSemaphore_Signal(a->start);
    QORMutex_Unlock(a->mutex);
    waitForState(a, VKAsync_StEnded);
    QORThread_Join(a->thread);
    QORThread_Destroy(a->thread);
    a->thread = nullptr;
    release(a);
}
