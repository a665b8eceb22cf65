// ZID real-time queues, data queues and tasks. The ring queue lets any number of senders fill
// blocks in place while one receiver takes them in allocation order; one lock guards positions
// and header words, a binary semaphore wakes the receiver. Tasks are POSIX threads whose shared
// state outlives the task record, so that a forcibly ended thread never touches freed memory.
#include "zid/ZidQueue.h"
#include "zid/Zid.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <new>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

// ---- mutex ----

int ZID_MutexInit(tZidMutex *m)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    // A system without priority inheritance refuses the protocol: the mutex is a plain one then.
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&m->m, &attr);
    pthread_mutexattr_destroy(&attr);
    return 0;
}

int ZID_MutexCreate(tZidMutex *m)
{
    return ZID_MutexInit(m);
}
void ZID_MutexDestroy(tZidMutex *m)
{
    pthread_mutex_destroy(&m->m);
}
void ZID_MutexLock(tZidMutex *m)
{
    pthread_mutex_lock(&m->m);
}
void ZID_MutexUnlock(tZidMutex *m)
{
    pthread_mutex_unlock(&m->m);
}

// ---- binary semaphore ----
// Plain pthread primitives (not std::condition_variable): a task ended forcibly while it waits
// here must unwind cleanly, which needs a cleanup handler around the wait.

struct tZidSem {
    pthread_mutex_t m;
    pthread_cond_t cv; // on CLOCK_MONOTONIC
    int count;         // 0 or 1
};

int ZID_SemCreate(tZidSem **sem, int initial)
{
    if (!sem) return -1;
    auto *s = static_cast<tZidSem *>(calloc(1, sizeof(tZidSem)));
    if (!s) return -1;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    int rc = pthread_mutex_init(&s->m, nullptr);
    if (rc == 0 && (rc = pthread_cond_init(&s->cv, &attr)) != 0) pthread_mutex_destroy(&s->m);
    if (rc != 0) {
        pthread_condattr_destroy(&attr);
        free(s);
        errno = rc;
        return -1;
    }
    pthread_condattr_destroy(&attr);
    s->count = initial ? 1 : 0;
    *sem = s;
    return 0;
}

void ZID_SemDestroy(tZidSem *sem)
{
    if (!sem) return;
    pthread_cond_destroy(&sem->cv);
    pthread_mutex_destroy(&sem->m);
    free(sem);
}

int ZID_SemSignal(tZidSem *sem)
{
    pthread_mutex_lock(&sem->m);
    int rc = sem->count ? -1 : 0;
    sem->count = 1;
    pthread_cond_signal(&sem->cv);
    pthread_mutex_unlock(&sem->m);
    return rc;
}

static void unlockMutex(void *m)
{
    pthread_mutex_unlock(static_cast<pthread_mutex_t *>(m));
}

// Waits until the semaphore is raised or the deadline passes (deadline NULL: no limit).
static int semWaitUntil(tZidSem *sem, const timespec *deadline)
{
    int taken = 0;
    pthread_mutex_lock(&sem->m);
    pthread_cleanup_push(unlockMutex, &sem->m);
    for (;;) {
        if (sem->count) {
            sem->count = 0;
            taken = 1;
            break;
        }
        int rc = deadline ? pthread_cond_timedwait(&sem->cv, &sem->m, deadline)
                          : pthread_cond_wait(&sem->cv, &sem->m);
        if (rc == ETIMEDOUT) {
            if (sem->count) continue;
            break;
        }
    }
    pthread_cleanup_pop(1);
    return taken ? 0 : -1;
}

int ZID_SemWait(tZidSem *sem)
{
    return semWaitUntil(sem, nullptr);
}

int ZID_SemTryWait(tZidSem *sem)
{
    pthread_mutex_lock(&sem->m);
    int rc = sem->count ? 0 : -1;
    sem->count = 0;
    pthread_mutex_unlock(&sem->m);
    return rc;
}

int ZID_SemTimedWait(tZidSem *sem, long microseconds)
{
    long ms = microseconds / 1000;
    if (ms <= 0) return ZID_SemTryWait(sem);
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += (ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec++;
        deadline.tv_nsec -= 1000000000L;
    }
    return semWaitUntil(sem, &deadline);
}

// ---- real-time queue ----

namespace {

uint32_t round4(uint32_t n)
{
    return (n + 3u) & ~3u;
}

uint32_t getWord(const tZidRtQueue *q, int pos)
{
    uint32_t w;
    memcpy(&w, q->buffer + pos, 4);
    return w;
}

void putWord(tZidRtQueue *q, int pos, uint32_t w)
{
    memcpy(q->buffer + pos, &w, 4);
}

// Position of the header of the block whose payload is at p; -1 when p cannot be one.
int blockPos(const tZidRtQueue *q, const void *p)
{
    const uint8_t *b = static_cast<const uint8_t *>(p);
    if (!p || b < q->buffer + 4 || b > q->buffer + q->size) return -1;
    long pos = long(b - q->buffer) - 4;
    return pos % 4 == 0 && pos <= q->size - 4 ? int(pos) : -1;
}

// Position behind the block at pos holding len payload bytes; 0 at the ring end.
int behind(const tZidRtQueue *q, int pos, uint32_t len)
{
    int next = pos + 4 + int(round4(len));
    return next >= q->size ? 0 : next;
}

// Where a block of need bytes (header included) goes, and the tail behind it; false when the
// ring has no room. Writes the filler that wrapping needs.
bool place(tZidRtQueue *q, int need, int *pos, int *newTail)
{
    int head = q->head, tail = q->tail, size = q->size;
    if (tail >= head) {
        if (tail + need < size) {
            *pos = tail, *newTail = tail + need;
            return true;
        }
        if (tail + need == size) {
            if (head == 0) return false;
            *pos = tail, *newTail = 0;
            return true;
        }
        if (need < head) {
            putWord(q, tail, uint32_t(size - tail - 4) | ZidQ_Filler);
            *pos = 0, *newTail = need;
            return true;
        }
        return false;
    }
    if (tail + need < head) {
        *pos = tail, *newTail = tail + need;
        return true;
    }
    return false;
}

} // namespace

int rt_queue_create(tZidRtQueue **queue, const char *name, size_t poolSize, uint64_t queueLimit,
                    int mode)
{
    if (!queue) return -1;
    *queue = nullptr;
    if (poolSize < 8 || poolSize > size_t(INT_MAX - 3)) return -1;
    auto *q = new (std::nothrow) tZidRtQueue{};
    if (!q) return -2;
    if (ZID_SemCreate(&q->sem, 0) != 0) {
        delete q;
        return -3;
    }
    q->size = int(round4(uint32_t(poolSize)));
    q->buffer = static_cast<uint8_t *>(calloc(size_t(q->size), 1));
    if (name) q->name = strdup(name);
    if (!q->buffer || (name && !q->name)) {
        free(q->buffer);
        free(q->name);
        ZID_SemDestroy(q->sem);
        delete q;
        return -5;
    }
    ZID_MutexInit(&q->lock);
    q->queueLimit = queueLimit;
    q->mode = mode;
    *queue = q;
    return 0;
}

int rt_queue_bind(tZidRtQueue **queue, const char *, int64_t)
{
    if (queue) *queue = nullptr;
    return -1;
}

int rt_queue_delete(tZidRtQueue *queue)
{
    if (!queue) return -ZidQ_EINVAL;
    ZID_SemDestroy(queue->sem);
    ZID_MutexDestroy(&queue->lock);
    free(queue->name);
    free(queue->buffer);
    delete queue;
    return 0;
}

void *rt_queue_alloc(tZidRtQueue *queue, size_t size)
{
    if (!queue || size > ZidQ_LenMask || size > size_t(queue->size)) return nullptr;
    int need = int(round4(uint32_t(size))) + 4;
    ZID_MutexLock(&queue->lock);
    int pos, newTail;
    bool ok = place(queue, need, &pos, &newTail);
    if (!ok && queue->head == queue->tail) {
        // An empty ring holds no block anywhere: start over at 0, so that a message larger
        // than the space on either side of the old position still fits.
        queue->head = queue->tail = 0;
        ok = place(queue, need, &pos, &newTail);
    }
    void *payload = nullptr;
    if (ok) {
        putWord(queue, pos, uint32_t(size) | ZidQ_Allocated);
        queue->tail = newTail;
        putWord(queue, newTail, 0);
        payload = queue->buffer + pos + 4;
    }
    ZID_MutexUnlock(&queue->lock);
    return payload;
}

size_t rt_queue_maxalloc(const tZidRtQueue *queue)
{
    // An empty ring starts at 0, and a block may not end exactly at the ring end then.
    return queue && queue->size >= 8 ? size_t(queue->size - 8) : 0;
}

int rt_queue_send(tZidRtQueue *queue, void *payload, size_t size, int)
{
    if (!queue) return -ZidQ_EINVAL;
    int pos = blockPos(queue, payload);
    if (pos < 0) return -ZidQ_EINVAL;
    ZID_MutexLock(&queue->lock);
    uint32_t h = getWord(queue, pos);
    int rc = 0;
    if (!(h & ZidQ_Allocated)) {
        rc = -ZidQ_EINVAL;
    } else if (size > (h & ZidQ_LenMask)) {
        rc = -ZidQ_ENOMEM;
    } else {
        uint32_t used = round4(uint32_t(size)), have = round4(h & ZidQ_LenMask);
        if (used < have) putWord(queue, pos + 4 + int(used), (have - used - 4) | ZidQ_Filler);
        putWord(queue, pos, uint32_t(size) | ZidQ_Sent);
        queue->pending++;
    }
    ZID_MutexUnlock(&queue->lock);
    if (rc == 0) ZID_SemSignal(queue->sem);
    return rc;
}

long rt_queue_receive(tZidRtQueue *queue, void **payload, int64_t timeout)
{
    if (!queue || !payload) return -ZidQ_EINVAL;
    // A ring with no block at all, not even a filler to skip, is answered without the lock: the
    // cycle polls its queues every time and mostly finds them empty. The tail is read first:
    // when the head has reached it, the ring was empty, or its first block was allocated and
    // not sent, at that moment; either way nothing could be taken then.
    if (timeout == ZidQ_NoWait) {
        const int32_t tail = queue->tail.load(std::memory_order_acquire);
        if (queue->head.load(std::memory_order_acquire) == tail) return -ZidQ_EWOULDBLOCK;
    }
    for (;;) {
        ZID_MutexLock(&queue->lock);
        while (queue->head != queue->tail) {
            uint32_t h = getWord(queue, queue->head);
            uint32_t len = h & ZidQ_LenMask;
            if (h & ZidQ_Filler) {
                queue->head = behind(queue, queue->head, len);
                continue;
            }
            if (h & ZidQ_Sent) {
                putWord(queue, queue->head, len | ZidQ_Allocated);
                queue->pending--;
                *payload = queue->buffer + queue->head + 4;
                ZID_MutexUnlock(&queue->lock);
                return long(len);
            }
            break; // allocated, not yet sent: later messages wait behind it
        }
        ZID_MutexUnlock(&queue->lock);
        if (timeout == ZidQ_NoWait) return -ZidQ_EWOULDBLOCK;
        int rc = timeout == ZidQ_Infinite ? ZID_SemWait(queue->sem)
                                          : ZID_SemTimedWait(queue->sem, long(timeout / 1000));
        if (rc != 0) return -ZidQ_ETIMEDOUT;
    }
}

int rt_queue_free(tZidRtQueue *queue, void *payload)
{
    if (!queue) return -ZidQ_EINVAL;
    int pos = blockPos(queue, payload);
    if (pos < 0) return -ZidQ_EINVAL;
    ZID_MutexLock(&queue->lock);
    uint32_t h = getWord(queue, pos);
    int rc = 0;
    if (!(h & ZidQ_Allocated)) {
        rc = -ZidQ_EINVAL;
    } else if (pos == queue->head) {
        putWord(queue, pos, 0);
        queue->head = behind(queue, pos, h & ZidQ_LenMask);
    } else {
        // An abandoned block behind others: moving the head would drop the messages before
        // it, so it becomes space that the receiver skips.
        putWord(queue, pos, round4(h & ZidQ_LenMask) | ZidQ_Filler);
    }
    ZID_MutexUnlock(&queue->lock);
    return rc;
}

int rt_queue_inquire(tZidRtQueue *queue, tZidRtQueueInfo *info)
{
    if (!queue || !info) return -ZidQ_EINVAL;
    ZID_MutexLock(&queue->lock);
    info->nwaiters = 0;
    info->nmessages = queue->pending;
    info->mode = queue->mode;
    info->qlimit = queue->queueLimit;
    info->poolsize = size_t(queue->size);
    info->usedmem = size_t(queue->tail >= queue->head ? queue->tail - queue->head
                                                      : queue->size - (queue->head - queue->tail));
    zidStringCopy(info->name, sizeof info->name, queue->name ? queue->name : "");
    ZID_MutexUnlock(&queue->lock);
    return 0;
}

// ---- data queue ----

static void linkBetween(tZidQueueEntry *prev, tZidQueueEntry *next, tZidQueueEntry *entry)
{
    entry->prev = prev;
    entry->next = next;
    prev->next = entry;
    next->prev = entry;
}

static void unlink(tZidQueueEntry *entry)
{
    entry->prev->next = entry->next;
    entry->next->prev = entry->prev;
    entry->next = entry->prev = nullptr;
}

static void resetList(tZidQueue *queue)
{
    queue->head = tZidQueueEntry{};
    queue->tail = tZidQueueEntry{};
    queue->head.next = &queue->tail;
    queue->tail.prev = &queue->head;
    queue->count = 0;
}

int zidQueueInit(tZidQueue *queue, int capacity, int msgSize)
{
    *queue = tZidQueue{};
    resetList(queue);
    capacity = std::max(capacity, 0);
    msgSize = std::max(msgSize, 0);
    size_t stride = (size_t(msgSize) + 7) & ~size_t(7);
    queue->entries =
        static_cast<tZidQueueEntry *>(calloc(size_t(capacity) + 1, sizeof(tZidQueueEntry)));
    queue->msgBlock = static_cast<uint8_t *>(calloc(size_t(capacity) * stride + 1, 1));
    if (!queue->entries || !queue->msgBlock) {
        free(queue->entries);
        free(queue->msgBlock);
        *queue = tZidQueue{};
        resetList(queue);
        return ZidErr_NoMem;
    }
    queue->capacity = capacity;
    queue->msgSize = msgSize;
    for (int i = capacity - 1; i >= 0; i--) {
        tZidQueueEntry *e = &queue->entries[i];
        e->msg = queue->msgBlock + size_t(i) * stride;
        e->next = queue->freeList;
        queue->freeList = e;
    }
    if (ZIDDEBUG(ZidDbg_Data))
        zidDbgLog("zidQueueInit(queue=%p, size=%d, msgsize=%d) EntryBlock=%p\n", (void *)queue,
                  capacity, msgSize, (void *)queue->entries);
    return 0;
}

void zidQueueExit(tZidQueue *queue)
{
    if (ZIDDEBUG(ZidDbg_Data))
        zidDbgLog("zidQueueExit(queue=%p) size=%d EntryBlock=%p\n", (void *)queue, queue->capacity,
                  (void *)queue->entries);
    free(queue->entries);
    free(queue->msgBlock);
    *queue = tZidQueue{};
    resetList(queue);
}

tZidQueueEntry *zidQueueAlloc(tZidQueue *queue)
{
    tZidQueueEntry *e = queue->freeList;
    if (e) {
        queue->freeList = e->next;
        e->next = nullptr;
    } else {
        if (queue->count == 0) return nullptr;
        e = queue->tail.prev; // the oldest
        unlink(e);
        queue->count--;
    }
    e->seq = 0;
    return e;
}

void zidQueuePrepend(tZidQueue *queue, tZidQueueEntry *entry)
{
    linkBetween(&queue->head, queue->head.next, entry);
    queue->count++;
}

void zidQueueInsertBehind(tZidQueue *queue, tZidQueueEntry *node, tZidQueueEntry *entry)
{
    linkBetween(node, node->next, entry);
    queue->count++;
}

void zidQueueFree(tZidQueue *queue, tZidQueueEntry *entry)
{
    unlink(entry);
    queue->count--;
    entry->next = queue->freeList;
    queue->freeList = entry;
}

// ---- tasks ----

int PrioLow = -1, PrioNormal = 0, PrioRT = 1, PrioRTMax = 2;

// State shared by a task record and its thread; freed by whichever lets go last.
struct tZidTaskThread {
    pthread_t thread;
    std::atomic<int> refs{2};
    std::atomic<int> running{0};
    std::atomic<pid_t> tid{0};
    tZidTaskFunc function = nullptr;
    void *argument = nullptr;
    int priority = 0;
    uint64_t affinity = 0;
    int startResult = 0; // written by the thread before it signals started
    tZidSem *started = nullptr;
};

static void releaseThread(void *p)
{
    auto *t = static_cast<tZidTaskThread *>(p);
    t->running = 0;
    if (t->refs.fetch_sub(1) == 1) {
        ZID_SemDestroy(t->started);
        delete t;
    }
}

// Sets thread tid to a task priority as a nice value (normal leaves the thread alone). Raising
// needs a privilege that an ordinary user lacks; that refusal keeps the thread at its level, as
// raising within the process's class never fails where the library was designed.
static int applyPriority(pid_t tid, int priority)
{
    if (priority == 0) return 0;
    int nice = std::clamp(-5 * priority, -20, 19);
    if (setpriority(PRIO_PROCESS, id_t(tid), nice) == 0) return 0;
    return errno == EPERM || errno == EACCES ? 0 : -1;
}

static int applyAffinity(uint64_t mask)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 64 && cpu < CPU_SETSIZE; cpu++)
        if (mask & (uint64_t(1) << cpu)) CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0 ? 0 : -1;
}

// The shared state of the task that runs on this thread, for ZID_TaskExit.
static thread_local tZidTaskThread *tls_currentTask = nullptr;

static void *taskMain(void *p)
{
    auto *t = static_cast<tZidTaskThread *>(p);
    tls_currentTask = t;
    pthread_cleanup_push(releaseThread, t);
    t->tid = gettid();
    int rc = applyPriority(gettid(), t->priority) != 0 ? -3 : 0;
    if (rc == 0 && t->affinity != 0 && applyAffinity(t->affinity) != 0) rc = -4;
    t->startResult = rc;
    t->running = rc == 0;
    ZID_SemSignal(t->started);
    if (rc == 0) t->function(t->argument);
    pthread_cleanup_pop(1);
    return nullptr;
}

int VKTh_TaskCreate(tZidTask **task, const char *name, int stackSize, int priority)
{
    static std::atomic<uint16_t> s_nCreated{0};
    auto *t = static_cast<tZidTask *>(calloc(1, sizeof(tZidTask)));
    if (!t) {
        *task = nullptr;
        return ZidErr_NoMem;
    }
    short n = short(s_nCreated.fetch_add(1) + 1);
    if (name)
        zidStringCopy(t->name, sizeof t->name, name);
    else
        snprintf(t->name, sizeof t->name, "VKTh_Task_#%hd", n);
    t->stackSize = stackSize;
    t->priority = priority;
    *task = t;
    return 0;
}

void VKTh_TaskDestroy(tZidTask *task)
{
    if (!task) return;
    if (tZidTaskThread *t = task->thread) {
        if (pthread_equal(t->thread, pthread_self())) {
            pthread_detach(t->thread);
        } else if (t->running) {
            // Ended at its next cancellation point; a thread that does not reach one within a
            // second is left to end on its own.
            pthread_cancel(t->thread);
            timespec deadline;
            clock_gettime(CLOCK_REALTIME, &deadline);
            deadline.tv_sec += 1;
            if (pthread_timedjoin_np(t->thread, nullptr, &deadline) != 0) pthread_detach(t->thread);
        } else {
            pthread_join(t->thread, nullptr);
        }
        releaseThread(t);
    }
    free(task);
}

int ZID_TaskGetDefault(int taskClass)
{
    PrioLow = -1, PrioNormal = 0, PrioRT = 1, PrioRTMax = 2;
    switch (taskClass) {
    case 1:
        return PrioLow;
    case 2:
        return PrioRTMax;
    case 3:
        return PrioRT;
    default:
        return PrioNormal;
    }
}

int ZID_TaskPrioSet(tZidTask *task, int priority)
{
    if (!task) return -1;
    task->priority = priority;
    tZidTaskThread *t = task->thread;
    if (t && t->running && t->tid != 0) return applyPriority(t->tid, priority);
    return 0;
}

int ZID_TaskPrioGet(tZidTask *task)
{
    return task ? task->priority : 0;
}

void ZID_TaskAffSet(tZidTask *task, int cpu)
{
    task->affinity |= uint64_t(1) << (unsigned(cpu) % 64);
}

int ZID_TaskAffGet(tZidTask *task, int cpu)
{
    return (task->affinity >> (unsigned(cpu) % 64)) & 1 ? 1 : 0;
}

void ZID_TaskAffClr(tZidTask *task, int cpu)
{
    if (cpu < 0)
        task->affinity = 0;
    else
        task->affinity &= ~(uint64_t(1) << (cpu % 64));
}

int ZID_TaskStart(tZidTask *task, tZidTaskFunc function, void *argument)
{
    if (!task) return -1;
    if (task->thread) return 0;
    task->function = function;
    task->argument = argument;
    if (const char *rules = ZID_U8_getenv("VKTHREAD_AFFINITY")) {
        std::string expr(rules);
        uint64_t mask;
        if (match_cpumask_expr(&mask, task->name, expr.c_str())) task->affinity = mask;
    }

    auto *t = new tZidTaskThread;
    t->function = function;
    t->argument = argument;
    t->priority = task->priority;
    t->affinity = task->affinity;
    if (ZID_SemCreate(&t->started, 0) != 0) {
        delete t;
        return -1;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The size is a floor: a thread there reserves at least a megabyte of stack, which the
    // configured sizes of the library's threads rely on.
    size_t stack = std::max<size_t>(size_t(std::max(task->stackSize, 0)), 1u << 20);
    pthread_attr_setstacksize(&attr, stack);
    int rc = pthread_create(&t->thread, &attr, taskMain, t);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        ZID_SemDestroy(t->started);
        delete t;
        errno = rc; // the system's reason, for the caller's message
        return -1;
    }
    ZID_SemWait(t->started);
    if (t->startResult != 0) {
        int result = t->startResult;
        pthread_join(t->thread, nullptr);
        releaseThread(t);
        return result;
    }
    task->thread = t;
    return 0;
}

int ZID_TaskRunning(tZidTask *task)
{
    return task && task->thread && task->thread->running;
}

void ZID_TaskExit(tZidTask *)
{
    // The thread's own state, not the record: the creator may still be filling that in.
    if (tls_currentTask) tls_currentTask->running = 0;
    pthread_exit(nullptr);
}

uint64_t ZID_TaskIdSelf(void)
{
    return uint64_t(pthread_self());
}

uint64_t ZID_TaskId(tZidTask *task)
{
    if (!task) return ZID_TaskIdSelf();
    return task->thread ? uint64_t(task->thread->thread) : 0;
}

// ---- affinity rules ----

int VK_StrMatch(const char *text, const char *pattern)
{
    // Iterative match with back-tracking to the last '*'.
    const char *star = nullptr, *resume = nullptr;
    while (*text) {
        if (*pattern == '*') {
            star = pattern++;
            resume = text;
        } else if (*pattern == *text) {
            pattern++, text++;
        } else if (star) {
            pattern = star + 1;
            text = ++resume;
        } else {
            return 0;
        }
    }
    while (*pattern == '*') pattern++;
    return *pattern == '\0';
}

int match_cpumask_expr(uint64_t *mask, const char *name, const char *expression)
{
    if (!mask || !name || !expression) return 0;
    std::string expr(expression, strnlen(expression, 255));
    char *ruleCursor = nullptr;
    for (char *rule = zidStrTok_r(expr.data(), ";", &ruleCursor); rule;
         rule = zidStrTok_r(nullptr, ";", &ruleCursor)) {
        char *colon = strchr(rule, ':');
        if (!colon || colon == rule) continue;
        *colon = '\0';
        if (!VK_StrMatch(name, rule)) continue;
        uint64_t m = 0;
        char *cpuCursor = nullptr;
        for (char *cpu = zidStrTok_r(colon + 1, ",", &cpuCursor); cpu;
             cpu = zidStrTok_r(nullptr, ",", &cpuCursor)) {
            char *end;
            long n = strtol(cpu, &end, 10);
            if (end == cpu) continue;
            m |= uint64_t(1) << (((n % 32) + 32) % 32);
        }
        *mask = m;
        return 1;
    }
    return 0;
}
