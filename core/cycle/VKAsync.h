// Asynchronous calls: one worker thread that runs one function call at a time on request and
// reports when it is done. The owner hands a call over, goes on with its own work and later
// asks whether the call has finished. The base of the parallel model jobs; tire jobs use it
// directly. The hand-over allocates nothing: one mutex and two semaphores.
#pragma once

#include "sys/QORThread.h"

#include <cstdint>

// States of an asynchronous call.
enum {
    VKAsync_StNew = 0,  // made, worker not started
    VKAsync_StIdle = 1, // waiting for a call; the last call has finished
    VKAsync_StBusy = 2, // call requested or running
    VKAsync_StQuit = 3, // end requested
    VKAsync_StEnded = 4 // worker ended
};

typedef int32_t (*tVKAsyncFunc)(void *arg);

typedef struct tVKAsync {
    tQORThread *thread;   // worker thread
    tQORSemaphore *done;  // signalled by the worker each time it becomes idle and when it ends
    tQORSemaphore *start; // signalled by the owner to wake the worker
    tQORMutex *mutex;     // guards state
    int32_t state;        // VKAsync_StNew .. VKAsync_StEnded
    tVKAsyncFunc func;    // function of the call
    void *arg;            // its argument
    int32_t result;       // result of the last call
    double duration;      // duration of the last call [s], microsecond resolution
    // Set (under the mutex) when a delete at the program's stop left a call running: the worker
    // then calls leftRelease(leftArg), when given, frees the object and ends once the call returns.
    int32_t left;
    void (*leftRelease)(void *arg);
    void *leftArg;
} tVKAsync;

// A new object whose worker is already idle; processor -1: no binding, else the worker runs
// on that processor; name (NULL: the thread layer's) names the worker thread. NULL on any
// failure, with everything made so far released.
tVKAsync *VKAsync_New(int processor, const char *name);

// Hands the call func(arg) to the worker. Only for an idle object: otherwise nothing happens.
void VKAsync_Call(tVKAsync *a, tVKAsyncFunc func, void *arg);

// 1 when idle (the last call has finished), else 0.
int VKAsync_IsReady(tVKAsync *a);

// Takes the done signal: timeoutUs 0 tries without waiting, -1 waits without limit, other
// values wait at most that long. 0 when the signal was taken, else -1.
int VKAsync_Wait(tVKAsync *a, int timeoutUs);

// The result of the last call; when duration is given and the object is idle, the call's
// duration [s] is stored there.
int32_t VKAsync_Result(tVKAsync *a, double *duration);

tQORThread *VKAsync_GetThread(tVKAsync *a); // NULL for NULL

// Waits for a running call to finish, ends the worker and frees everything: 0; NULL is ignored.
// During the program's stop (VKAsync_StopBegin) the wait ends at the stop's deadline: a call
// still running then is not cancelled (it may hold locks or half-written data) but left to its
// worker, which, should the call ever return, frees the object and ends: 1.
int VKAsync_Delete(tVKAsync *a);
// The same; a worker left running calls release(arg) (when given) before it frees the object,
// so that whatever the call uses stays valid until it returns.
int VKAsync_DeleteOrLeave(tVKAsync *a, void (*release)(void *arg), void *arg);

// The program's stop: from now on the deletes' waits for running calls all end limitUs [us] from
// now (one deadline for the whole stop, so that several calls that never end cost the limit
// once). Below 0: no stop, the waits are without limit again. Main thread.
void VKAsync_StopBegin(int64_t limitUs);
// Outside the stop 0 at once. During it: waits for a running call up to the stop's deadline; 0
// when idle, -1 when the call is still running.
int VKAsync_StopWait(tVKAsync *a);
