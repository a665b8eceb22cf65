// Distributed simulation: the shared-memory area of one PC over POSIX shared memory and named
// semaphores. The creator zero-fills the area, writes its header and sets the ready mark last;
// openers check the header before they rely on it. Main thread (the detach may also run once
// from the helper thread).

#include "cosim/simnet/SimNetShM.h"

#include "cosim/simnet/SimNetMsg.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(sizeof(tSimNetSMClient) == 96, "client record of the area");

namespace {

// Header offsets of the area.
enum : size_t {
    offReady = 0,
    offSize = 4,
    offSemCfg = 16,
    offSemPrim = 280,  // Q, A, R at 280, 544, 808
    offSemElm = 1080,  // Q, A, R at 1080, 1344, 1608
    semNameLen = 264,
    offReadersPrim = 1872,
    offReadersElm = 1876,
    offLinked = 1880,
    offAreaName = 1881,
    offNClients = 1952,
    offSlots = 1956,
    offClients = 2472,
    offBarrier = 14760,
    offInBarrier = 14764,
    offNSync = 14768,
    offRound = 14772,     // clients of the barrier's current round (a word the layout leaves free)
    offSemClient = 14784, // + 264 i, i from 1
    offPrimSize = 48568,
    offElmAll = 48572,
    offElmSize = 48576,
    offClaimed = 48580,
    offNElm = 48584,
    offTabSize = 48588,
    offTab = 48592
};
constexpr uint16_t readyMark = 0x0700;
constexpr int maxSemName = 250;
constexpr double lockTimeout = 10.0; // a lock held longer belongs to a process that died in it

const char *const lockSuffix[2][3] = {{"SMSemPQ", "SMSemPA", "SMSemPR"}, {"SMSemSQ", "SMSemSA", "SMSemSR"}};
const char *const barrierSuffix[2] = {"SMSemB1", "SMSemB2"}; // the barrier's two turnstiles

struct tLock {
    sem_t *q, *a, *r;
    int32_t *readers;
};

} // namespace

struct tSimNetSM {
    int type;
    char objName[SM_MaxName + 2];
    int fd;
    uint8_t *area;
    size_t size;
    sem_t *cfg;
    tLock lock[2];          // primary block, elements
    sem_t *client[SM_MaxClients];
    sem_t *turnstile[2];    // the barrier's, opened at its first use
    int nElm;
    int32_t primSize, elmSize;
    int index, slot;        // own client index and slot
    int nSync;
    int32_t nClaim;
    bool created;           // this handle made the objects: it removes them again
    std::atomic<bool> detached; // its place given up (quick exit or unregister): not again
    pid_t pid;              // process that attached (a forked child does not own the place)
};

namespace {

int32_t rd32(const uint8_t *a, size_t off)
{
    int32_t v;
    memcpy(&v, a + off, 4);
    return v;
}
void wr32(uint8_t *a, size_t off, int32_t v)
{
    memcpy(a + off, &v, 4);
}

void semName(char *dst, const char *obj, const char *suffix, int i)
{
    if (i < 0)
        snprintf(dst, semNameLen, "%s_%s", obj, suffix);
    else
        snprintf(dst, semNameLen, "%s_%s%02d", obj, suffix, i);
}

// Waits on sem up to timeout seconds; 0, -1 on time-out or failure.
int semWait(sem_t *sem, double timeout)
{
    if (sem_trywait(sem) == 0)
        return 0; // free: no clock reading for the deadline
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    const auto whole = static_cast<time_t>(timeout);
    t.tv_sec += whole;
    t.tv_nsec += static_cast<long>((timeout - static_cast<double>(whole)) * 1e9);
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec++;
        t.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (sem_clockwait(sem, CLOCK_MONOTONIC, &t) == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

// A named semaphore of another user, or one others may open, is refused: the pacing and the
// locks of a run must not be in anybody else's hands. Linux keeps them as /dev/shm/sem.<name>.
bool semOwned(const char *name)
{
    char path[300];
    snprintf(path, sizeof path, "/dev/shm/sem.%s", name + 1);
    struct stat st;
    if (stat(path, &st) != 0)
        return true; // another layout: the open's own permission check stands
    return st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

sem_t *semCreate(const char *name, unsigned init)
{
    sem_t *s = sem_open(name, O_CREAT | O_EXCL, 0600, init);
    return s == SEM_FAILED ? nullptr : s;
}
sem_t *semOpen(const char *name)
{
    sem_t *s = sem_open(name, 0);
    if (s == SEM_FAILED)
        return nullptr;
    if (!semOwned(name)) {
        sem_close(s);
        return nullptr;
    }
    return s;
}

void unlinkAll(const char *obj)
{
    char n[semNameLen];
    semName(n, obj, "SMSemCfg", -1);
    sem_unlink(n);
    for (auto &row : lockSuffix)
        for (const char *suf : row) {
            semName(n, obj, suf, -1);
            sem_unlink(n);
        }
    for (const char *suf : barrierSuffix) {
        semName(n, obj, suf, -1);
        sem_unlink(n);
    }
    for (int i = 1; i < SM_MaxClients; i++) {
        semName(n, obj, "SMSemApp", i);
        sem_unlink(n);
    }
    shm_unlink(obj);
}

bool pidAlive(int64_t pid)
{
    return pid > 0 && static_cast<pid_t>(pid) == pid && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Whether a client of the given type (0: any) other than the record in slot skip (-1: none) is
// attached and alive. Only loads and kill(): safe in a signal handler.
bool otherAlive(const uint8_t *area, size_t size, int type, int skip)
{
    if (size < offTab)
        return false;
    for (int s = 0; s < SM_MaxClients; s++) {
        if (s == skip)
            continue;
        tSimNetSMClient c;
        memcpy(&c, area + offClients + 96u * s, sizeof c);
        if (c.inUse && (type == 0 || c.type == type) && pidAlive(c.pid))
            return true;
    }
    return false;
}

// An area left by a creator that is still alive is in use; one whose creator has gone is stale.
bool creatorAlive(const uint8_t *area, size_t size)
{
    return otherAlive(area, size, SM_Type_Creator, -1);
}

// Removes the stale objects of this user under obj. 0, or SM_ErrOpen when the area belongs to a
// live creator or to another user.
int removeStale(const char *obj)
{
    const int fd = shm_open(obj, O_RDONLY, 0);
    if (fd >= 0) {
        struct stat st;
        bool keep = fstat(fd, &st) != 0 || st.st_uid != geteuid();
        if (!keep && st.st_size > 0) {
            void *m = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
            if (m != MAP_FAILED) {
                keep = creatorAlive(static_cast<const uint8_t *>(m), static_cast<size_t>(st.st_size));
                munmap(m, static_cast<size_t>(st.st_size));
            }
        }
        close(fd);
        if (keep)
            return SM_ErrOpen;
    }
    unlinkAll(obj);
    return 0;
}

// Removes the names of h's area, unless they name another area by now (a new creator removed
// the stale ones and made its own): whose the semaphores are follows the area object's.
// open, fstat, close and unlink only: safe in a signal handler.
void removeNames(const tSimNetSM *h)
{
    struct stat own, named;
    if (h->fd < 0 || fstat(h->fd, &own) != 0)
        return;
    const int fd = shm_open(h->objName, O_RDONLY, 0);
    if (fd >= 0) {
        const bool same = fstat(fd, &named) == 0 && named.st_dev == own.st_dev && named.st_ino == own.st_ino;
        close(fd);
        if (!same)
            return;
    }
    unlinkAll(h->objName);
}

void closeSems(tSimNetSM *h)
{
    if (h->cfg)
        sem_close(h->cfg);
    for (auto &l : h->lock)
        for (sem_t *s : {l.q, l.a, l.r})
            if (s)
                sem_close(s);
    for (sem_t *&s : h->client)
        if (s) {
            sem_close(s);
            s = nullptr;
        }
    for (sem_t *&s : h->turnstile)
        if (s) {
            sem_close(s);
            s = nullptr;
        }
}

void freeHandle(tSimNetSM *h, bool unlinkNames)
{
    closeSems(h);
    if (h->area)
        munmap(h->area, h->size);
    if (h->fd >= 0)
        close(h->fd);
    if (unlinkNames)
        unlinkAll(h->objName);
    delete h;
}

int openLocks(tSimNetSM *h, bool create)
{
    char n[semNameLen];
    semName(n, h->objName, "SMSemCfg", -1);
    h->cfg = create ? semCreate(n, 1) : semOpen(n);
    if (!h->cfg)
        return -1;
    if (create)
        memcpy(h->area + offSemCfg, n, strlen(n) + 1);
    for (int k = 0; k < 2; k++) {
        sem_t **dst[3] = {&h->lock[k].q, &h->lock[k].a, &h->lock[k].r};
        for (int j = 0; j < 3; j++) {
            semName(n, h->objName, lockSuffix[k][j], -1);
            *dst[j] = create ? semCreate(n, 1) : semOpen(n);
            if (!*dst[j])
                return -1;
            if (create)
                memcpy(h->area + (k ? offSemElm : offSemPrim) + semNameLen * j, n, strlen(n) + 1);
        }
        h->lock[k].readers = reinterpret_cast<int32_t *>(h->area + (k ? offReadersElm : offReadersPrim));
    }
    return 0;
}

int lockWrite(tLock *l)
{
    return semWait(l->a, lockTimeout);
}
void unlockWrite(tLock *l)
{
    sem_post(l->a);
}
// Readers share the block and keep writers out: the first one in takes A, the last one out
// gives it back.
int lockRead(tLock *l)
{
    if (semWait(l->r, lockTimeout) != 0)
        return -1;
    if ((*l->readers)++ == 0 && semWait(l->a, lockTimeout) != 0) {
        (*l->readers)--;
        sem_post(l->r);
        return -1;
    }
    sem_post(l->r);
    return 0;
}
void unlockRead(tLock *l)
{
    // Leaving must not be skipped: a lost decrement would keep writers out for good.
    SM_SimNet_SemWait(l->r);
    if (--(*l->readers) == 0)
        sem_post(l->a);
    sem_post(l->r);
}

// Attaches as a client under the configuration semaphore.
int attach(tSimNetSM *h, const char *clientName, int32_t nClaim, int32_t *firstElm)
{
    if (semWait(h->cfg, lockTimeout) != 0)
        return SM_ErrOpen;
    uint8_t *a = h->area;
    const int32_t nClients = rd32(a, offNClients), claimed = rd32(a, offClaimed);
    int slot = -1;
    if (nClients < SM_MaxClients && claimed + static_cast<int64_t>(nClaim) <= h->nElm)
        for (int s = 0; s < SM_MaxClients && slot < 0; s++)
            if (rd32(a, offClients + 96u * s + 4) == 0)
                slot = s;
    if (slot < 0) {
        sem_post(h->cfg);
        return SM_ErrFull;
    }
    tSimNetSMClient c{};
    c.type = h->type;
    c.inUse = 1;
    c.index = nClients;
    if (clientName && *clientName)
        snprintf(c.name, sizeof c.name, "%s", clientName);
    else
        snprintf(c.name, sizeof c.name, "PID%d", static_cast<int>(getpid()));
    c.pid = getpid();
    c.nClaim = nClaim;
    c.firstElm = nClaim > 0 ? claimed : -1;
    memcpy(a + offClients + 96u * slot, &c, sizeof c);
    wr32(a, offSlots + 4u * nClients, slot);
    wr32(a, offNClients, nClients + 1);
    wr32(a, offNSync, rd32(a, offNSync) + 1);
    wr32(a, offClaimed, claimed + nClaim);
    sem_post(h->cfg);
    h->index = nClients;
    h->slot = slot;
    h->nClaim = nClaim;
    *firstElm = c.firstElm;
    return 0;
}

bool elapsed(const timespec &t0, double limit)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec - t0.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec - t0.tv_nsec) > limit;
}

int createArea(tSimNetSM *h, int32_t primSize, int32_t elmSize, int32_t nElm)
{
    if (primSize < 0 || elmSize < 0 || nElm < 1 || nElm > SM_MaxClients)
        return SM_ErrMap;
    const int64_t size = SimNetSM_AreaSize(nElm, primSize, elmSize);
    if (size > INT32_MAX)
        return SM_ErrMap;
    if (removeStale(h->objName) != 0)
        return SM_ErrOpen;
    h->fd = shm_open(h->objName, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (h->fd < 0)
        return SM_ErrOpen;
    h->created = true;
    fchmod(h->fd, 0600); // whatever the umask let through, nobody else may map the area
    if (ftruncate(h->fd, size) != 0)
        return SM_ErrOpen;
    void *m = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, h->fd, 0);
    if (m == MAP_FAILED)
        return SM_ErrMap;
    h->area = static_cast<uint8_t *>(m); // zero-filled by ftruncate
    h->size = static_cast<size_t>(size);
    h->nElm = nElm;
    h->primSize = primSize;
    h->elmSize = elmSize;
    if (openLocks(h, true) != 0)
        return SM_ErrOpen;
    char n[semNameLen];
    for (int i = 1; i < nElm; i++) {
        semName(n, h->objName, "SMSemApp", i);
        if (!(h->client[i] = semCreate(n, 0)))
            return SM_ErrOpen;
        memcpy(h->area + offSemClient + semNameLen * static_cast<size_t>(i), n, strlen(n) + 1);
    }
    uint8_t *a = h->area;
    if (semWait(h->cfg, lockTimeout) != 0)
        return SM_ErrOpen;
    a[offLinked] = 1;
    snprintf(reinterpret_cast<char *>(a + offAreaName), 64, "%s", h->objName);
    wr32(a, offSize, static_cast<int32_t>(size));
    wr32(a, offBarrier, 1);
    wr32(a, offPrimSize, primSize);
    wr32(a, offElmAll, elmSize * nElm);
    wr32(a, offElmSize, elmSize);
    wr32(a, offNElm, nElm);
    wr32(a, offTabSize, 4 * nElm);
    for (int i = 0; i < nElm; i++)
        wr32(a, offTab + 4u * i, primSize + 4 * nElm + i * elmSize);
    __atomic_store_n(reinterpret_cast<uint16_t *>(a + offReady), readyMark, __ATOMIC_RELEASE);
    sem_post(h->cfg);
    return 0;
}

int openArea(tSimNetSM *h)
{
    h->fd = shm_open(h->objName, O_RDWR, 0);
    if (h->fd < 0)
        return SM_ErrOpen;
    // Only an area of our own that nobody else can map is trusted; then wait for its creator to
    // finish the header (it sizes the object and sets the ready mark last).
    timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    struct stat st;
    for (;;) {
        if (fstat(h->fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
            return SM_ErrOpen;
        if (st.st_size >= static_cast<off_t>(offTab)) {
            if (!h->area) {
                void *m = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, h->fd, 0);
                if (m == MAP_FAILED)
                    return SM_ErrMap;
                h->area = static_cast<uint8_t *>(m);
                h->size = static_cast<size_t>(st.st_size);
            }
            if (__atomic_load_n(reinterpret_cast<uint16_t *>(h->area + offReady), __ATOMIC_ACQUIRE) == readyMark)
                break;
        }
        if (elapsed(t0, 3.0))
            return SM_ErrOpen;
        usleep(1000);
    }
    tSimNetMsgs msgs;
    SimNetMsgs_Clear(&msgs);
    if (SimNetSM_CheckArea(h->area, h->size, &msgs) != 0)
        return SM_ErrMap;
    h->nElm = rd32(h->area, offNElm);
    h->primSize = rd32(h->area, offPrimSize);
    h->elmSize = rd32(h->area, offElmSize);
    // The names are formed here, not taken from the area: what an opener opens is not steered by
    // the area's content.
    if (openLocks(h, false) != 0)
        return SM_ErrOpen;
    return 0;
}

// ---- leaving without the orderly clean-up ----
// A process that dies by a signal, or exits without its clean-up, gives up its place in the area
// by plain stores to the mapped area: its client record is marked free and the counts go down; a
// creator also clears the ready mark and the linked flag, so that no opener relies on an area
// nobody keeps. The creator, or the last live client of an area whose creator has gone, removes
// the names: nothing of the run stays behind once its last program has ended.

constexpr int nSignals = 4;
const int handledSignal[nSignals] = {SIGSEGV, SIGTERM, SIGFPE, SIGINT};
struct sigaction previous[nSignals];
std::atomic<bool> handlersInstalled{false};
std::atomic<tSimNetSM *> attached[4]; // the live handles of this process

// The configuration semaphore for a short while, without blocking calls that a signal handler
// must not make: true when taken.
bool cfgTryShort(sem_t *cfg)
{
    for (int i = 0; i < 50; i++) {
        if (cfg && sem_trywait(cfg) == 0)
            return true;
        const timespec ms{0, 1000000};
        nanosleep(&ms, nullptr);
    }
    return false;
}

void quickDetach(tSimNetSM *h)
{
    if (!h || !h->area || h->pid != getpid() || h->detached.exchange(true))
        return;
    uint8_t *a = h->area;
    const bool locked = cfgTryShort(h->cfg); // counts a live client may be changing meanwhile
    if (rd32(a, offClients + 96u * static_cast<size_t>(h->slot) + 4) != 0) {
        wr32(a, offClients + 96u * static_cast<size_t>(h->slot) + 4, 0);
        wr32(a, offNClients, rd32(a, offNClients) - 1);
        wr32(a, offNSync, rd32(a, offNSync) - 1);
        wr32(a, offClaimed, rd32(a, offClaimed) - h->nClaim);
    }
    const bool creator = h->type == SM_Type_Creator;
    if (creator) {
        __atomic_store_n(reinterpret_cast<uint16_t *>(a + offReady), uint16_t{0}, __ATOMIC_RELEASE);
        a[offLinked] = 0;
    }
    const bool last = creator || !otherAlive(a, h->size, 0, h->slot);
    if (locked)
        sem_post(h->cfg);
    if (last)
        removeNames(h);
}

// The handler installed before sig, when it is a function.
const struct sigaction *previousFn(int sig)
{
    for (int i = 0; i < nSignals; i++)
        if (handledSignal[i] == sig) {
            const struct sigaction &p = previous[i];
            const bool fn = (p.sa_flags & SA_SIGINFO) ? p.sa_sigaction != nullptr
                                                       : p.sa_handler != SIG_DFL && p.sa_handler != SIG_IGN && p.sa_handler;
            return fn ? &p : nullptr;
        }
    return nullptr;
}

void callPrevious(const struct sigaction *p, int sig)
{
    if (p->sa_flags & SA_SIGINFO)
        p->sa_sigaction(sig, nullptr, nullptr);
    else
        p->sa_handler(sig);
}

void onSignal(int sig)
{
    const struct sigaction *p = previousFn(sig);
    // An interrupt or terminate the program handles itself asks for an orderly shut-down, which
    // detaches properly: ending the process here would cut its result files short.
    if (p && (sig == SIGINT || sig == SIGTERM)) {
        callPrevious(p, sig);
        return;
    }
    SM_SimNet_ExitQuick();
    if (p)
        callPrevious(p, sig);
    _exit(255);
}

void installHandlers()
{
    if (handlersInstalled.exchange(true))
        return;
    atexit(SM_SimNet_ExitQuick); // an exit without the clean-up gives up the place as well
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < nSignals; i++)
        sigaction(handledSignal[i], &sa, &previous[i]);
}

void track(tSimNetSM *h, bool on)
{
    for (auto &slot : attached) {
        tSimNetSM *expected = on ? nullptr : h;
        if (slot.compare_exchange_strong(expected, on ? h : nullptr))
            return;
    }
}

} // namespace

int SM_SimNet_Name(const char *name, char *dst, size_t size)
{
    if (!name || !*name)
        name = "MySharedMemory";
    const size_t n = strlen(name);
    if (n + 1 > SM_MaxName || strchr(name, '/') || strcmp(name, ".") == 0 || strcmp(name, "..") == 0 ||
        n + 2 > size)
        return SM_ErrName;
    dst[0] = '/';
    memcpy(dst + 1, name, n + 1);
    return 0;
}

int SM_SimNet_Init(tSimNetSM **handle, const char *name, const char *clientName, int type, int32_t *primSize,
                   int32_t *totalElmBytes, int32_t *elmSize, int32_t *nElm, int32_t nClaim, int32_t *firstElm)
{
    if (!handle)
        return SM_ErrPtr;
    *handle = nullptr;
    if (type != SM_Type_Creator && type != SM_Type_Opener)
        return SM_ErrType;
    auto *h = new tSimNetSM{};
    h->type = type;
    h->fd = -1;
    if (SM_SimNet_Name(name, h->objName, sizeof h->objName) != 0 ||
        strlen(h->objName) + 1 + strlen("SMSemApp00") > maxSemName) {
        delete h;
        return SM_ErrName;
    }
    int rv = type == SM_Type_Creator ? createArea(h, primSize ? *primSize : 0, elmSize ? *elmSize : 0, nElm ? *nElm : 0)
                                     : openArea(h);
    int32_t first = -1;
    if (rv == 0)
        rv = attach(h, clientName, nClaim < 0 ? 0 : nClaim, &first);
    if (rv == 0 && type == SM_Type_Opener && h->index > 0 && h->index < h->nElm) {
        char n[semNameLen];
        semName(n, h->objName, "SMSemApp", h->index);
        h->client[h->index] = semOpen(n);
    }
    if (rv != 0) {
        // A creator that failed half way leaves nothing behind; an opener leaves the area alone.
        freeHandle(h, h->created);
        return rv;
    }
    h->nSync = type == SM_Type_Creator ? h->nElm : rd32(h->area, offNSync);
    if (primSize)
        *primSize = h->primSize;
    if (elmSize)
        *elmSize = h->elmSize;
    if (nElm)
        *nElm = h->nElm;
    if (totalElmBytes)
        *totalElmBytes = h->elmSize * h->nElm;
    if (firstElm)
        *firstElm = first;
    h->pid = getpid();
    installHandlers();
    track(h, true);
    *handle = h;
    return first;
}

void SM_SimNet_Cleanup(tSimNetSM *h)
{
    if (!h)
        return;
    track(h, false);
    bool last = h->type == SM_Type_Creator;
    if (h->type == SM_Type_Creator && h->area && h->cfg && semWait(h->cfg, lockTimeout) == 0) {
        uint8_t *a = h->area;
        if (!h->detached.exchange(true)) {
            wr32(a, offNClients, rd32(a, offNClients) - 1);
            wr32(a, offNSync, rd32(a, offNSync) - 1);
            wr32(a, offClaimed, rd32(a, offClaimed) - h->nClaim);
            wr32(a, offClients + 96u * h->slot + 4, 0);
        }
        sem_post(h->cfg);
    } else if (h->type == SM_Type_Opener && h->area && h->cfg) {
        SM_SimNet_ClntUnregister(h);
        // The last one out of an area whose creator died without its clean-up removes the names.
        if (semWait(h->cfg, lockTimeout) == 0) {
            last = !otherAlive(h->area, h->size, 0, -1);
            sem_post(h->cfg);
        }
    }
    if (last)
        SM_SimNet_Unlink(h, 0);
    freeHandle(h, false);
}

void SM_SimNet_ExitQuick(void)
{
    for (auto &slot : attached)
        quickDetach(slot.exchange(nullptr));
}

int SM_SimNet_ClntUnregister(tSimNetSM *h)
{
    if (!h)
        return -1;
    if (h->type != SM_Type_Opener || !h->area || !h->cfg || h->detached.load())
        return 0;
    if (semWait(h->cfg, lockTimeout) != 0)
        return -1;
    int rv = 0;
    if (!h->detached.exchange(true)) {
        uint8_t *a = h->area;
        wr32(a, offNClients, rd32(a, offNClients) - 1);
        wr32(a, offNSync, rd32(a, offNSync) - 1);
        wr32(a, offClaimed, rd32(a, offClaimed) - h->nClaim);
        wr32(a, offClients + 96u * h->slot + 4, 0);
        h->nSync = rd32(a, offNSync);
        rv = 1;
    }
    sem_post(h->cfg);
    return rv;
}

int SM_SimNet_Unlink(tSimNetSM *h, int keep)
{
    if (!h)
        return -1;
    if (keep)
        return 1;
    const bool wasLinked = h->area && h->area[offLinked];
    if (h->area)
        h->area[offLinked] = 0;
    removeNames(h);
    return wasLinked ? 2 : 0;
}

int SM_SimNet_Sync(tSimNetSM *h, double timeout)
{
    if (!h)
        return -1;
    if (h->type == SM_Type_Creator) {
        for (int i = 1; i < h->nSync && i < h->nElm; i++)
            sem_post(h->client[i]);
        return 1;
    }
    sem_t *own = h->index > 0 && h->index < SM_MaxClients ? h->client[h->index] : nullptr;
    return own && semWait(own, timeout) == 0 ? 1 : -1;
}

int SM_SimNet_SyncReset(tSimNetSM *h)
{
    if (!h || h->type != SM_Type_Creator)
        return 0;
    for (int i = 1; i < h->nElm; i++) {
        while (sem_trywait(h->client[i]) == 0 || errno == EINTR) {
        }
        if (errno != EAGAIN)
            return -1;
    }
    return 1;
}

void SM_SimNet_SyncUpdate(tSimNetSM *h, int n)
{
    if (!h || !h->cfg || semWait(h->cfg, lockTimeout) != 0)
        return;
    wr32(h->area, offNSync, n);
    h->nSync = n;
    sem_post(h->cfg);
}

void SM_SimNet_SyncUpdate_slave(tSimNetSM *h, int n)
{
    if (h)
        h->nSync = n;
}

void SM_SimNet_Info(tSimNetSM *h, int *nClients, int *nSync, int *nInBarrier, int *elmsInUse, int sync)
{
    if (!h)
        return;
    const bool locked = sync && h->cfg && semWait(h->cfg, lockTimeout) == 0;
    if (nClients)
        *nClients = rd32(h->area, offNClients);
    if (nSync)
        *nSync = rd32(h->area, offNSync);
    if (nInBarrier)
        *nInBarrier = rd32(h->area, offInBarrier);
    if (elmsInUse)
        *elmsInUse = rd32(h->area, offClaimed);
    if (locked)
        sem_post(h->cfg);
}

// ---- barrier ----

namespace {

// The barrier's turnstiles, opened (made by the first process that uses them) at the first use.
bool openTurnstiles(tSimNetSM *h)
{
    for (int i = 0; i < 2; i++) {
        if (h->turnstile[i])
            continue;
        char n[semNameLen];
        semName(n, h->objName, barrierSuffix[i], -1);
        sem_t *s = sem_open(n, O_CREAT, 0600, 0);
        if (s == SEM_FAILED)
            return false;
        if (!semOwned(n)) {
            sem_close(s);
            return false;
        }
        h->turnstile[i] = s;
    }
    return true;
}

// Counts the caller in (enter) or out (leave) and lets the round through its turnstile once all
// of it have come; a wait that times out counts the caller back.
int barrierStep(tSimNetSM *h, bool enter)
{
    if (!h || !h->area || !h->cfg || !openTurnstiles(h) || semWait(h->cfg, lockTimeout) != 0)
        return -1;
    uint8_t *a = h->area;
    int32_t state = rd32(a, offBarrier), inside = rd32(a, offInBarrier);
    if (enter && state == 2 && inside == 0)
        wr32(a, offBarrier, state = 0);
    if (enter ? state == 0 : inside == 0) {
        sem_post(h->cfg);
        return state != 0;
    }
    int32_t round = rd32(a, offRound);
    bool open = false;
    if (enter) {
        wr32(a, offInBarrier, ++inside);
        if (inside >= rd32(a, offNSync)) {
            wr32(a, offRound, round = inside);
            open = true;
        }
    } else {
        wr32(a, offInBarrier, --inside);
        if (inside == 0) {
            open = true;
            if (state == 2)
                wr32(a, offBarrier, state = 0);
        }
    }
    sem_t *gate = h->turnstile[enter ? 0 : 1];
    if (open)
        for (int i = 0; i < round; i++)
            sem_post(gate);
    sem_post(h->cfg);
    if (semWait(gate, lockTimeout) != 0) {
        if (semWait(h->cfg, lockTimeout) == 0) {
            wr32(a, offInBarrier, rd32(a, offInBarrier) + (enter ? -1 : 1));
            sem_post(h->cfg);
        }
        return -1;
    }
    return enter ? 1 : rd32(a, offBarrier) != 0;
}

} // namespace

int SM_SimNet_SyncEnter(tSimNetSM *h)
{
    return barrierStep(h, true);
}

int SM_SimNet_SyncLeave(tSimNetSM *h)
{
    return barrierStep(h, false);
}

int SM_SimNet_SyncSetState(tSimNetSM *h, int on)
{
    if (!h || !h->area || !h->cfg || semWait(h->cfg, lockTimeout) != 0)
        return -1;
    const bool empty = rd32(h->area, offInBarrier) == 0;
    wr32(h->area, offBarrier, on ? 1 : (empty ? 0 : 2));
    sem_post(h->cfg);
    return 1;
}

int SM_SimNet_SyncCfgClnt(tSimNetSM *h, int on)
{
    if (!h || !h->area || !h->cfg || semWait(h->cfg, lockTimeout) != 0)
        return -1;
    const bool empty = rd32(h->area, offInBarrier) == 0;
    if (empty)
        wr32(h->area, offBarrier, on ? 1 : 0);
    sem_post(h->cfg);
    return empty ? 1 : 0;
}

int SM_SimNet_InfoClnt(tSimNetSM *h, tSimNetSMClient *out, int index)
{
    if (!h || !out || index < 0 || index >= rd32(h->area, offNClients))
        return -1;
    const int32_t slot = rd32(h->area, offSlots + 4u * static_cast<size_t>(index));
    if (slot < 0 || slot >= SM_MaxClients)
        return -1;
    memcpy(out, h->area + offClients + 96u * static_cast<size_t>(slot), sizeof *out);
    return 0;
}

int SM_SimNet_ClientIndex(const tSimNetSM *h)
{
    return h ? h->index : -1;
}

namespace {

// The bytes [offset, offset + len) of a block of blockSize bytes at base; null outside it.
uint8_t *range(uint8_t *base, int32_t blockSize, int *len, int offset)
{
    if (*len < 0) {
        *len = blockSize;
        offset = 0;
    }
    if (offset < 0 || *len > blockSize || offset > blockSize - *len)
        return nullptr;
    return base + offset;
}

int copy(tLock *l, void *dst, const void *src, int len, bool write, int lock)
{
    if (lock && (write ? lockWrite(l) : lockRead(l)) != 0)
        return -1;
    memcpy(dst, src, static_cast<size_t>(len));
    if (lock)
        write ? unlockWrite(l) : unlockRead(l);
    return 0;
}

uint8_t *prim(tSimNetSM *h)
{
    return h->area + offTab + 4u * static_cast<size_t>(h->nElm);
}
uint8_t *elm(tSimNetSM *h, int index)
{
    return prim(h) + h->primSize + static_cast<size_t>(index) * static_cast<size_t>(h->elmSize);
}

} // namespace

int SM_SimNet_PrimarySet(tSimNetSM *h, const void *src, int len, int offset, int lock)
{
    uint8_t *p = h && src ? range(prim(h), h->primSize, &len, offset) : nullptr;
    return p ? copy(&h->lock[0], p, src, len, true, lock) : -1;
}

int SM_SimNet_PrimaryGet(tSimNetSM *h, void *dst, int len, int offset, int lock)
{
    uint8_t *p = h && dst ? range(prim(h), h->primSize, &len, offset) : nullptr;
    return p ? copy(&h->lock[0], dst, p, len, false, lock) : -1;
}

int SM_SimNet_SecSetElmByID(tSimNetSM *h, const void *src, int index, int len, int offset, int lock)
{
    if (!h || !src || index < 0 || index >= h->nElm)
        return -1;
    uint8_t *p = range(elm(h, index), h->elmSize, &len, offset);
    return p ? copy(&h->lock[1], p, src, len, true, lock) : -1;
}

int SM_SimNet_SecGetElmByID(tSimNetSM *h, void *dst, int index, int len, int offset, int lock)
{
    if (!h || !dst || index < 0 || index >= h->nElm)
        return -1;
    uint8_t *p = range(elm(h, index), h->elmSize, &len, offset);
    return p ? copy(&h->lock[1], dst, p, len, false, lock) : -1;
}

int SM_SimNet_SecGetElmSize(tSimNetSM *h)
{
    return h ? h->elmSize : -1;
}

int SM_SimNet_PrimarySetAll(tSimNetSM *h, const void *src, int lock)
{
    return SM_SimNet_PrimarySet(h, src, -1, 0, lock);
}

int SM_SimNet_PrimaryGetAll(tSimNetSM *h, void *dst, int lock)
{
    return SM_SimNet_PrimaryGet(h, dst, -1, 0, lock);
}

int SM_SimNet_SecGetElmsCount(tSimNetSM *h)
{
    if (!h || !h->area || lockRead(&h->lock[1]) != 0)
        return -1;
    const int32_t n = rd32(h->area, offClaimed);
    unlockRead(&h->lock[1]);
    return n < 0 ? 0 : (n > h->nElm ? h->nElm : n);
}

int SM_SimNet_SecGetAllElms(tSimNetSM *h, void *dst, int lock)
{
    if (!h || !dst || !h->area)
        return -1;
    if (lock && lockRead(&h->lock[1]) != 0)
        return -1;
    int32_t n = rd32(h->area, offClaimed);
    n = n < 0 ? 0 : (n > h->nElm ? h->nElm : n);
    memcpy(dst, elm(h, 0), static_cast<size_t>(n) * static_cast<size_t>(h->elmSize));
    if (lock)
        unlockRead(&h->lock[1]);
    return 0;
}

int SM_SimNet_SemWait(sem_t *sem)
{
    if (!sem)
        return -1;
    while (sem_wait(sem) != 0)
        if (errno != EINTR)
            return -1;
    return 0;
}

const char *SM_SimNet_StringError(int code)
{
    switch (code) {
    case -1:
        return "General Error";
    case -10:
        return "Invalid Pointer";
    case -11:
        return "Invalid Size";
    case -12:
        return "Invalid Range";
    default:
        return "Invalid Error Code";
    }
}
