// Asynchronous calls: the worker loop (idle, woken by the start semaphore, runs the call,
// idle again), the owner's hand-over and collection, and the orderly end of the worker.
// The done semaphore is signalled inside the state's mutex together with the idle state, so
// an owner that sees the idle state always finds the matching signal already given.
#include "core/cycle/VKAsync.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/SysTime.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

// The stop's deadline [us, SysGetUTime], 0: no stop.
static std::atomic<int64_t> sStopDeadline{0};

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

static void release(tVKAsync *a);

// A worker whose call a delete at the stop left running: the call has returned, nobody waits for
// the object any more, so the worker frees it (and what its owner handed over) and ends.
static void freeLeft(tVKAsync *a)
{
    if (a->leftRelease != nullptr) a->leftRelease(a->leftArg);
    QORThread_Destroy(a->thread); // its own: detached, the thread goes on to its end
    a->thread = nullptr;
    release(a);
}

static void *worker(void *arg)
{
    auto *a = static_cast<tVKAsync *>(arg);
    setState(a, VKAsync_StIdle);
    for (;;) {
        QORSemaphore_Wait(a->start);
        if (getState(a) != VKAsync_StBusy) break;
        int64_t t0 = SysGetUTime();
        a->result = a->func(a->arg);
        a->duration = (uint32_t)(SysGetUTime() - t0) * 1e-6;
        // Idle, or left by a delete at the stop: decided under the mutex that the delete takes.
        QORMutex_Lock(a->mutex);
        if (a->left != 0) {
            QORMutex_Unlock(a->mutex);
            freeLeft(a);
            return nullptr;
        }
        a->state = VKAsync_StIdle;
        QORSemaphore_Signal(a->done);
        QORMutex_Unlock(a->mutex);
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

// Blocks on the done signal until the worker reaches state; during the stop only up to its
// deadline: false when it passed first. Every change to idle or ended comes with a signal, so
// this needs no polling.
static bool waitForState(tVKAsync *a, int32_t state)
{
    while (getState(a) != state) {
        const int64_t deadline = sStopDeadline.load(std::memory_order_relaxed);
        if (deadline == 0) {
            QORSemaphore_Wait(a->done);
            continue;
        }
        const int64_t left = deadline - SysGetUTime();
        if (left <= 0) return getState(a) == state;
        // The semaphore layer waits whole milliseconds: the last one in full, not in a spin.
        QORSemaphore_TimedWait(a->done, (uint32_t)std::clamp<int64_t>(left, 1000, 3600000000));
    }
    return true;
}

void VKAsync_StopBegin(int64_t limitUs)
{
    int64_t deadline = 0;
    if (limitUs >= 0) {
        deadline = SysGetUTime() + limitUs;
        if (deadline == 0) deadline = 1;
    }
    sStopDeadline.store(deadline, std::memory_order_relaxed);
}

int VKAsync_StopWait(tVKAsync *a)
{
    if (a == nullptr || sStopDeadline.load(std::memory_order_relaxed) == 0) return 0;
    return waitForState(a, VKAsync_StIdle) ? 0 : -1;
}

int VKAsync_DeleteOrLeave(tVKAsync *a, void (*releaseFn)(void *arg), void *arg)
{
    if (a == nullptr) return 0;
    if (!waitForState(a, VKAsync_StIdle)) {
        QORMutex_Lock(a->mutex);
        const bool running = a->state == VKAsync_StBusy;
        if (running) {
            a->left = 1;
            a->leftRelease = releaseFn;
            a->leftArg = arg;
        }
        QORMutex_Unlock(a->mutex);
        if (running) {
            VK_KeepLibrariesLoaded(); // the call's code may lie in one the stop would unload
            return 1;                 // the worker owns it now
        }
    }
    QORMutex_Lock(a->mutex);
    a->state = VKAsync_StQuit;
    QORSemaphore_Signal(a->start);
    QORMutex_Unlock(a->mutex);
    // The worker ends at once from idle: this wait has no deadline.
    while (getState(a) != VKAsync_StEnded) QORSemaphore_Wait(a->done);
    QORThread_Join(a->thread);
    QORThread_Destroy(a->thread);
    a->thread = nullptr;
    release(a);
    return 0;
}

int VKAsync_Delete(tVKAsync *a)
{
    return VKAsync_DeleteOrLeave(a, nullptr, nullptr);
}
