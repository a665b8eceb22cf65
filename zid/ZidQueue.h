// ZID real-time queues, data queues and tasks: the ring of variable-size messages between the
// simulation thread and the I/O threads (filled in place, never waits on the sending side), the
// per-client pool of recent Data messages kept for repetition, the library's own named threads
// (POSIX threads with stack size, priority and CPU affinity) and its mutex and semaphore.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <pthread.h>

// ---- mutex and semaphore ----

// Recursive, like the critical section it stands for, and priority-inheriting where the system
// supports it: the simulation thread takes these locks too (client table, data lock, the ring
// locks when it sends), and a lower-priority I/O thread holding one must not keep it waiting
// behind threads of medium priority.
typedef struct tZidMutex {
    pthread_mutex_t m;
} tZidMutex;

int ZID_MutexCreate(tZidMutex *m); // 0
int ZID_MutexInit(tZidMutex *m);   // 0
void ZID_MutexDestroy(tZidMutex *m);
void ZID_MutexLock(tZidMutex *m);
void ZID_MutexUnlock(tZidMutex *m);

typedef struct tZidSem tZidSem; // binary semaphore (maximum count 1)

int ZID_SemCreate(tZidSem **sem, int initial); // initial 0 or 1; 0, -1 (errno) on failure
void ZID_SemDestroy(tZidSem *sem);
int ZID_SemSignal(tZidSem *sem);                       // 0; -1 when it already was raised
int ZID_SemWait(tZidSem *sem);                         // waits without limit; 0
int ZID_SemTryWait(tZidSem *sem);                      // 0 when taken, else -1
int ZID_SemTimedWait(tZidSem *sem, long microseconds); // waits at most us / 1000 ms; 0 or -1

// ---- real-time queue ----

// Error numbers of the queue functions (returned negated), as the queue interface defines them.
enum { ZidQ_ENOMEM = 12, ZidQ_EINVAL = 22, ZidQ_ETIMEDOUT = 138, ZidQ_EWOULDBLOCK = 140 };

// Header word of a block in the ring; the low 28 bits hold the payload length.
enum : uint32_t {
    ZidQ_Allocated = 0x80000000u, // owned by a sender or the receiver
    ZidQ_Filler = 0x40000000u,    // space to be skipped
    ZidQ_Sent = 0x20000000u,      // ready to be received
    ZidQ_LenMask = 0x0FFFFFFFu
};

// Receive time-outs [ns].
enum { ZidQ_NoWait = -1, ZidQ_Infinite = 0 };

typedef struct tZidRtQueue {
    char *name;          // name given at creation (owned), NULL when none
    uint8_t *buffer;     // the ring (owned)
    tZidSem *sem;        // signalled by every send; the receiver waits on it
    tZidMutex lock;      // guards positions, header words and the pending count
    uint64_t queueLimit; // stored and reported only
    int size;            // ring size [bytes], multiple of 4
    int32_t mode;        // stored and reported only
    // Changed under the lock; atomic, so that the receiver may see an empty ring without it.
    std::atomic<int32_t> tail; // where the next block is allocated
    std::atomic<int32_t> head; // oldest block not yet freed; head == tail: empty
    int32_t pending;           // messages sent and not yet received
} tZidRtQueue;

typedef struct tZidRtQueueInfo {
    int nwaiters;    // always 0
    int nmessages;   // pending messages
    int mode;        // as given at creation
    uint64_t qlimit; // as given at creation
    size_t poolsize; // ring size [bytes]
    size_t usedmem;  // bytes between head and tail
    char name[32];   // name, at most 31 characters
} tZidRtQueueInfo;

// Creates an empty queue with a ring of poolSize bytes (rounded up to 4). 0; -1 queue NULL,
// -2 no record, -3 no semaphore, -5 no ring.
int rt_queue_create(tZidRtQueue **queue, const char *name, size_t poolSize, uint64_t queueLimit,
                    int mode);
int rt_queue_bind(tZidRtQueue **queue, const char *name, int64_t timeout); // always -1
int rt_queue_delete(tZidRtQueue *queue);                                   // 0; -22 for NULL
// A block of size payload bytes (4-byte aligned: read wider fields with memcpy), NULL when the
// ring has no room. Never waits.
void *rt_queue_alloc(tZidRtQueue *queue, size_t size);
// The largest size rt_queue_alloc can ever place, even in an empty ring (its size less the
// block header and the end mark); 0 for NULL. A larger block never fits: waiting is useless.
size_t rt_queue_maxalloc(const tZidRtQueue *queue);
// Marks an allocated block as sent with size bytes (the rest becomes filler). 0; -22 when the
// block is not allocated; -12 when size exceeds the allocation.
int rt_queue_send(tZidRtQueue *queue, void *payload, size_t size, int mode);
// The oldest sent message: its size and *payload. timeout [ns]: -1 no waiting (-140 when
// empty), 0 without limit, else the limit of each wait (-138 when it expires).
long rt_queue_receive(tZidRtQueue *queue, void **payload, int64_t timeout);
// Gives a received (or abandoned allocated) block back. 0, -22 when it is not allocated.
int rt_queue_free(tZidRtQueue *queue, void *payload);
int rt_queue_inquire(tZidRtQueue *queue, tZidRtQueueInfo *info); // 0; -22 for NULL

// ---- data queue (recent Data messages of one client) ----

typedef struct tZidQueueEntry {
    uint8_t *msg;                // message buffer (owned by the queue), msgSize bytes
    uint32_t seq;                // sequence number of the message
    struct tZidQueueEntry *next; // towards the older entries
    struct tZidQueueEntry *prev; // towards the newer entries
} tZidQueueEntry;

typedef struct tZidQueue {
    tZidQueueEntry head;      // sentinel; head.next is the newest entry
    tZidQueueEntry tail;      // sentinel; tail.prev is the oldest entry
    int count;                // entries in the list
    int capacity;             // entries in all
    int msgSize;              // bytes of each message buffer
    tZidQueueEntry *entries;  // the entry block (owned)
    uint8_t *msgBlock;        // the message buffers (owned)
    tZidQueueEntry *freeList; // unused entries, linked by next
} tZidQueue;

int zidQueueInit(tZidQueue *queue, int capacity, int msgSize); // 0; ZidErr_NoMem
void zidQueueExit(tZidQueue *queue);
// An entry from the free list, else the oldest entry unlinked from the list; seq 0. NULL only
// for a queue of capacity 0.
tZidQueueEntry *zidQueueAlloc(tZidQueue *queue);
void zidQueuePrepend(tZidQueue *queue, tZidQueueEntry *entry); // as the newest
void zidQueueInsertBehind(tZidQueue *queue, tZidQueueEntry *node, tZidQueueEntry *entry);
void zidQueueFree(tZidQueue *queue, tZidQueueEntry *entry); // unlink, onto the free list

// ---- tasks ----

extern int PrioLow, PrioNormal, PrioRT, PrioRTMax; // set by ZID_TaskGetDefault: -1, 0, 1, 2

typedef void (*tZidTaskFunc)(void *argument);
typedef struct tZidTaskThread tZidTaskThread; // the running thread's shared state

typedef struct tZidTask {
    char name[32];          // task name; matched against affinity rules
    int32_t stackSize;      // stack size [bytes]; 0: system default
    int32_t priority;       // PrioLow .. PrioRTMax
    uint64_t affinity;      // bit n = CPU n; 0: no affinity set
    tZidTaskThread *thread; // NULL before start
    tZidTaskFunc function;  // what the thread runs
    void *argument;
} tZidTask;

// A new task record (name NULL: "VKTh_Task_#<n>"); 0.
int VKTh_TaskCreate(tZidTask **task, const char *name, int stackSize, int priority);
// Ends a still running thread forcibly (waiting up to 1 s for it), releases the thread and
// frees the record.
void VKTh_TaskDestroy(tZidTask *task);
int ZID_TaskGetDefault(int taskClass); // 1 -> PrioLow, 2 -> PrioRTMax, 3 -> PrioRT, else normal
int ZID_TaskPrioSet(tZidTask *task, int priority); // applied at once when running; 0 or -1
int ZID_TaskPrioGet(tZidTask *task);
void ZID_TaskAffSet(tZidTask *task, int cpu); // bit cpu % 64
int ZID_TaskAffGet(tZidTask *task, int cpu);  // 1 when bit cpu % 64 is set
void ZID_TaskAffClr(tZidTask *task, int cpu); // cpu < 0: the whole mask
// Starts the thread (VKTHREAD_AFFINITY rules apply). 0 (also when started before); -1 thread
// not created (errno the system's reason), -3 priority or -4 affinity not applicable (the
// thread then ends unstarted).
int ZID_TaskStart(tZidTask *task, tZidTaskFunc function, void *argument);
int ZID_TaskRunning(tZidTask *task);            // 1 while the function runs
[[noreturn]] void ZID_TaskExit(tZidTask *task); // by the task's own thread
uint64_t ZID_TaskIdSelf(void);
uint64_t ZID_TaskId(tZidTask *task); // the calling thread's id for NULL

// Affinity rules "pattern:cpu,cpu;pattern:..." (first 255 characters): 1 and *mask for the first
// rule whose pattern matches name, else 0.
int match_cpumask_expr(uint64_t *mask, const char *name, const char *expression);
int VK_StrMatch(const char *text, const char *pattern); // "*" wildcards; 1 or 0
