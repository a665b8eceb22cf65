// Distributed simulation: the shared-memory area of the applications on one PC. A POSIX shared
// memory object with a fixed header, a primary block and n equal elements, guarded by named
// semaphores: a configuration semaphore, two reader-writer locks and one pacing semaphore per
// client (and a barrier of the clients, not used by the distributed simulation). Objects are
// owner-only (mode 0600); the creator removes them at its end and stale ones of its user at its
// start, the last client out of an area whose creator died removes them too. Main thread;
// nothing here allocates after the area is set up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <semaphore.h>

struct tSimNetSM; // one attachment to an area (a process normally holds one)

enum { SM_Type_Creator = 1, SM_Type_Opener = 2 };

enum {
    SM_ErrPtr = -10,   // null handle pointer
    SM_ErrType = -20,  // type not creator or opener
    SM_ErrName = -21,  // name too long, empty, or able to hold path steps
    SM_ErrFull = -23,  // client table or elements full
    SM_ErrOpen = -24,  // area cannot be created or opened (absent, in use by a live creator, not ours)
    SM_ErrMap = -25,   // area cannot be mapped in full, or its header does not hold
    SM_MaxClients = 128,
    SM_MaxName = 226   // characters of the object name, its leading slash included
};

// Object name of the area of name: "/" + name ("/MySharedMemory" when name is null or empty).
// 0, or SM_ErrName when it is too long or holds a slash or is "." or "..".
int SM_SimNet_Name(const char *name, char *dst, size_t size);

// Creates (type 1: *primSize, *elmSize and *nElm give the layout) or opens (type 2: they return
// the area's) the area name and attaches as a client claiming nClaim elements. Result the first
// claimed element (also in *firstElm, -1 when nothing was claimed) or a negative SM_Err code,
// *handle null then. clientName null gives "PID<pid>".
// The first successful call installs handlers of SIGSEGV, SIGTERM, SIGFPE and SIGINT (keeping
// those installed before): a process that dies by one gives up its place in the area, calls
// the handler before and ends with code 255. An interrupt or terminate signal that the program
// handles itself goes to its handler only (its orderly shut-down detaches).
int SM_SimNet_Init(tSimNetSM **handle, const char *name, const char *clientName, int type, int32_t *primSize,
                   int32_t *totalElmBytes, int32_t *elmSize, int32_t *nElm, int32_t nClaim, int32_t *firstElm);
// Detaches and frees the handle (null is ignored). The creator also removes the names, so that
// nothing is left behind; processes that still have the area mapped go on using it. So does the
// last client out of an area whose creator has gone (it died without its own clean-up).
void SM_SimNet_Cleanup(tSimNetSM *handle);
// Detaches every handle this process still holds, once per process (later calls do nothing):
// the quick way out of a process that ends without its orderly shut-down (a fatal signal).
// Only stores to the mapped areas and the removal of the names: safe in a signal handler.
void SM_SimNet_ExitQuick(void);
// An opener gives up its place in the area (client count, synchronised count, claimed elements,
// its client record) but keeps the area mapped. 1, 0 when there is nothing to give up (the
// creator, or already given up), -1 for a null handle.
int SM_SimNet_ClntUnregister(tSimNetSM *handle);
// keep non-zero: 1, the names stay. Else 0 when the area is no longer linked, or its linked flag
// cleared and its names removed (no process can open it any more; those attached go on): 2.
int SM_SimNet_Unlink(tSimNetSM *handle, int keep);

// Pacing: the creator posts the semaphore of every client 1 to count-1 once (1); an opener waits
// on its own up to timeout seconds (1, or -1 when the wait fails or times out).
int SM_SimNet_Sync(tSimNetSM *handle, double timeout);
// Creator only (else 0): drains every client semaphore. 1, -1 when a wait fails.
int SM_SimNet_SyncReset(tSimNetSM *handle);
// Number of synchronised clients: in the area and in the handle.
void SM_SimNet_SyncUpdate(tSimNetSM *handle, int n);
// The same in the handle only (the number of clients the creator's releases reach).
void SM_SimNet_SyncUpdate_slave(tSimNetSM *handle, int n);

// ---- barrier of the clients (the distributed simulation paces by the client semaphores) ----
// States: 0 off (everybody passes at once), 1 on, 2 going off (the round inside ends first).
// Enter: the caller counts itself in and waits until as many are inside as there are
// synchronised clients. 1 passed with the others, 0 passed at once (off), -1 when the others did
// not come within the lock time-out (the caller counts itself out again) or the handle is null.
int SM_SimNet_SyncEnter(tSimNetSM *handle);
// Leave: the caller counts itself out and waits until all of the round are out. 1 while the
// barrier is on, 0 off, -1 as above.
int SM_SimNet_SyncLeave(tSimNetSM *handle);
// Sets the state directly while nobody is inside, else "off" becomes 2 (off once the round has
// ended) and "on" waits for the round to end. 1, -1 for a null handle.
int SM_SimNet_SyncSetState(tSimNetSM *handle, int on);
// Sets the state only while nobody is inside: 1 changed, 0 not, -1 for a null handle.
int SM_SimNet_SyncCfgClnt(tSimNetSM *handle, int on);

// The area's counters; with sync non-zero read under the configuration semaphore (passed once).
void SM_SimNet_Info(tSimNetSM *handle, int *nClients, int *nSync, int *nInBarrier, int *elmsInUse, int sync);

// Client record as kept in the area.
struct tSimNetSMClient {
    int32_t type;      // 1 creator, 2 opener
    int32_t inUse;
    int32_t index;     // order of attachment
    char name[64];
    int64_t pid;
    int32_t nClaim;
    int32_t firstElm;
};
// The record of client index; -1 when the index is not below the client count.
int SM_SimNet_InfoClnt(tSimNetSM *handle, tSimNetSMClient *out, int index);
int SM_SimNet_ClientIndex(const tSimNetSM *handle);

// Copies len bytes at offset of the primary block (negative len: the whole block), under its
// lock when lock is non-zero. 0, or -1 when the range lies outside the block.
int SM_SimNet_PrimarySet(tSimNetSM *handle, const void *src, int len, int offset, int lock);
int SM_SimNet_PrimaryGet(tSimNetSM *handle, void *dst, int len, int offset, int lock);
// The same for element index of the elements.
int SM_SimNet_SecSetElmByID(tSimNetSM *handle, const void *src, int index, int len, int offset, int lock);
int SM_SimNet_SecGetElmByID(tSimNetSM *handle, void *dst, int index, int len, int offset, int lock);
int SM_SimNet_SecGetElmSize(tSimNetSM *handle);
// The whole primary block.
int SM_SimNet_PrimarySetAll(tSimNetSM *handle, const void *src, int lock);
int SM_SimNet_PrimaryGetAll(tSimNetSM *handle, void *dst, int lock);
// Number of elements the attached clients claimed (under the elements' read lock); -1 for a
// null handle.
int SM_SimNet_SecGetElmsCount(tSimNetSM *handle);
// The claimed elements, from element 0 on, into dst (room for SecGetElmsCount elements). 0, -1.
int SM_SimNet_SecGetAllElms(tSimNetSM *handle, void *dst, int lock);

// Waits on a semaphore without time-out (a signal does not cut the wait short). 0, -1.
int SM_SimNet_SemWait(sem_t *sem);

const char *SM_SimNet_StringError(int code);
