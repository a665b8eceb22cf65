// Thread registry: the program's own worker threads by kind (fixed kinds 0..10, user kinds
// 32..63) with their attributes (stack size, priorities, multi-thread flag) and numbered
// instances, on the thread objects of the system layer; plus the mutex and semaphore wrappers
// the rest of the program uses. Built at start-up by VKTh_Init, torn down by VKTh_Cleanup.
#pragma once

#include "sys/QORThread.h"

// ---- thread ids ----
//
// An id is a kind number 0..63, a kind code (kind + 1) * 1000000, or an instance id
// (kind + 1) * 1000000 + n with n >= 1.

enum {
    VKTh_Main = 0,        // the main thread (the caller of VKTh_Init)
    VKTh_Logging = 1,     // log writer
    VKTh_DStore = 2,      // result-file writer
    VKTh_Driver = 3,      // driver-model worker
    VKTh_SimStart = 4,    // test-run start
    VKTh_SimEnd = 5,      // test-run end
    VKTh_OverSample = 6,  // oversampling
    VKTh_XCP = 7,         // calibration protocol
    VKTh_Sensor = 8,      // sensor workers (instances)
    VKTh_TrfSmartGen = 9, // smart-traffic worker
    VKTh_Model = 10,      // periodic model jobs
    VKTh_nFixedKinds = 11,
    VKTh_FirstUserKind = 32,
    VKTh_nKinds = 64,
    VKTh_CodeFactor = 1000000 // kind code = (kind + 1) * VKTh_CodeFactor
};

// Attribute numbers of VKTh_AttribSet / VKTh_AttribGet.
enum {
    VKTh_Attr_StackSize = 0,  // bytes (get only)
    VKTh_Attr_Reserved = 1,   // always 0 (get only)
    VKTh_Attr_Prio = 2,       // native priority used at creation and by VKTh_SetHighPriority
    VKTh_Attr_LowPrio = 3,    // native priority used by VKTh_SetLowPriority
    VKTh_Attr_MultiThread = 5 // 1: the kind's work runs in a thread of its own
};

enum { VKTh_InitialInstanceCount = 8 }; // spare instance records made by VKTh_Init

// Non-zero: trace lines of the registry go to the log (set by the core's log selection).
extern int _VKThreadDebug;

// ---- life cycle ----

// Builds the kind table (defaults depend on VK_RT_active), reads SIMNETPRIO_RT and
// SIMNETPRIO_NORMAL, sets the caller's priority as the main thread's; returns the number of
// affinity rules read from VKTHREAD_AFFINITY (0 when unset).
int VKTh_Init(void);
// Stops and destroys every registered thread object except the main thread's own.
void VKTh_Cleanup(void);

// ---- kinds and instances ----

// Kind number 32..63 of the user kind with that name (NULL: "UserDefined"), made when missing;
// -1 when all user slots are taken.
int VKTh_Define(const char *name);
// New instance of kind (number 0..63 only, no codes) named name or "<kind>.<n>"; its id, or -1.
int VKTh_AddInst(int kind, const char *name);
// Removes an instance (stopping its thread unless finished); other ids are ignored.
void VKTh_DelInst(int id);
// Kind number for no name or the kind's own name; else the id of the kind's instance with that
// name; -1 when none.
int VKTh_Lookup(int id, const char *name);

// ---- attributes ----

// Attributes 2, 3, 5 (any non-zero 5 stores 1): 0; other numbers: error in the log and -1.
int VKTh_AttribSet(int id, int attrib, int value);
// Attributes 0, 1, 2, 3, 5; other numbers: error in the log and 0. Unknown id: 0.
int VKTh_AttribGet(int id, int attrib);

// ---- threads ----

// Starts the kind's or instance's thread with routine(NULL) / routine(arg) and detaches it.
// 0 without starting anything when the multi-thread flag is 0 (the caller does the work
// inline); otherwise the start's result (0, or -1 .. -5 of QORThread_Start); -1 unknown id.
int VKTh_Create(int id, tQORThreadFunc routine);
int VKTh_Create2(int id, tQORThreadFunc routine, void *arg);
int VKTh_isActive(int id);           // 1 while started, running or detached
void VKTh_Cancel(int id);            // forced termination (test-run end after its limit)
[[noreturn]] void VKTh_Exit(int id); // ends the calling thread; id only for the trace
void VKTh_Yield(void);
int VKTh_SetHighPriority(int id); // priority attribute onto the thread object
int VKTh_SetLowPriority(int id);  // low-priority attribute onto the thread object
// Affinity of the next start: add processor / clear processor (below 0: all) / clear all.
// 0; -1 for an unknown id or a refused change (then a warning is logged).
int VKTh_AffinitySet(int id, int processor);
int VKTh_AffinityClr(int id, int processor);
int VKTh_AffinityClrAll(int id);

// Warns once (class 0) when the operating system refused a raised priority to this process
// (thread priorities of the system layer, process priority or timer thread of the time
// module), so that the user knows real-time pacing runs without them. Called by the priority
// operations here and by the log's initialisation (for refusals made before the log existed).
// Returns 1 when it warned now, else 0.
int VKTh_WarnPriorityDenied(void);

// ---- mutexes and semaphores ----

int VKTh_MutexInit(tQORMutex **mutex);    // new mutex in *mutex; 0, or -1
int VKTh_MutexDestroy(tQORMutex **mutex); // QORMutex_Destroy's result; *mutex = NULL always
int VKTh_MutexLock(tQORMutex **mutex);
int VKTh_MutexUnlock(tQORMutex **mutex);
int VKTh_SemCreate(tQORSemaphore **sem, int initialCount); // 0, or -1
int VKTh_SemDestroy(tQORSemaphore **sem);                  // *sem = NULL always
int VKTh_SemSignal(tQORSemaphore **sem);
int VKTh_SemWait(tQORSemaphore **sem);
int VKTh_SemTryWait(tQORSemaphore **sem);
int VKTh_SemTimedWait(tQORSemaphore **sem, uint32_t timeoutUs);
