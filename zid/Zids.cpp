// ZID server set-up, options and shut-down: the option interface, ZidsInit (settings, the three
// queues between the cycle and the I/O side, the broker socket, the listening socket, the
// threads) and ZidsExit. Owns the settings and the state both sides share.
#include "zid/ZidBroker.h"
#include "zid/Zids_Internal.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <cstdarg>
#include <cstdlib>
#include <netdb.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// Holds the server's settings and shared state, and carries a server from option setting through
// start to shut-down. ZidsSetOption fills ZidsCfg. ZidsInit then resets part of it, lets the
// environment override some values, makes the queues and sockets, and starts the threads last.
// While the server runs, the queue helpers hand out blocks of ToIO and FromIO, and FromIO passes
// on owed client deletions before anything new. ZidsExit undoes this in turn: it stops the threads
// first, so that the queues can be drained and deleted with nobody using them.
tZidsCfg ZidsCfg;
// createQueue and ZidsExit both read a null queue pointer in here as "never started or already
// cleaned up", so these pointers must be null whenever no queue exists.
tZidsServer zids;

// The result points into ZidsCfg when a prefix is set, so it is good only until that option is
// replaced or ZidsExit frees it.
const char *zidsPfx(void)
{
    return ZidsCfg.BackgroundPfx ? ZidsCfg.BackgroundPfx : "zid";
}

// ---- options ----

static void deriveQTimeout(void)
{
    // A positive QTimeoutToIO is in microseconds: 250 becomes 250000 ns. The cast comes before the
    // multiplication because 3000000 us is 3000000000 ns, too much for 32 bits. A negative value
    // selects a default that depends on SingleIOThread: 1 ns with it, 1 ms without. The result
    // must therefore be derived again once SingleIOThread is settled, as resetState does.
    tZidsCfg &c = ZidsCfg;
    if (c.QTimeoutToIO < 0)
        c.QTimeoutToIO_ns = c.SingleIOThread > 0 ? 1 : 1000000;
    else if (c.QTimeoutToIO == 0)
        c.QTimeoutToIO_ns = ZidQ_NoWait;
    else
        c.QTimeoutToIO_ns = int64_t(c.QTimeoutToIO) * 1000;
}

// Stores a private copy, or null for a null text. The old value is freed before the copy is made,
// so text must not point into it.
static void replaceText(char **field, const char *text)
{
    free(*field);
    *field = text ? strdup(text) : nullptr;
}

// Adds the IPv4 addresses of a host name to the allowed peers; names that do not resolve are
// skipped.
static void addPeerName(const char *name)
{
    tZidsCfg &c = ZidsCfg;
    if (!name || !*name || c.nAllowedPeers >= ZidsMaxAllowedPeers) return;
    addrinfo hints{}, *res = nullptr;
    // Restricting the lookup to AF_INET is what makes the sockaddr_in cast below valid. Naming one
    // socket type keeps the resolver from listing an address once per type.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0) return;
    for (addrinfo *a = res; a && c.nAllowedPeers < ZidsMaxAllowedPeers; a = a->ai_next) {
        // Addresses are kept in host byte order, so whatever is compared with AllowedPeers must be
        // converted too.
        uint32_t ip = ntohl(reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr.s_addr);
        bool known = false;
        for (int i = 0; i < c.nAllowedPeers; i++) known |= c.AllowedPeers[i] == ip;
        if (!known) c.AllowedPeers[c.nAllowedPeers++] = ip;
    }
    freeaddrinfo(res);
}

// Replaces the whole list; a null or empty text just leaves it empty. For "alpha:beta" this host's
// own names and localhost go in first, then alpha and beta, so a long list cannot crowd out the
// local host when the table is full.
static void setAllowedPeers(const char *text)
{
    ZidsCfg.nAllowedPeers = 0;
    if (!text || !*text) return;
    addPeerName(zidGetClassicHostname());
    addPeerName(zidGetOfficialHostname());
    if (char **aliases = zidGetAliasHostnames())
        for (; *aliases; aliases++) addPeerName(*aliases);
    addPeerName("localhost");
    // The list is split in a private copy, which leaves the caller's text untouched.
    std::string list(text);
    char *cursor = nullptr;
    for (char *item = zidStrTok_r(list.data(), ":", &cursor); item;
         item = zidStrTok_r(nullptr, ":", &cursor))
        addPeerName(item);
}

// Takes code and value pairs until a code that is not negative, so a call must end with 0, as in
// ZidsSetOption(ZidsOpt_BgPrio, 5, 0). Each value must have exactly the type its case reads, and
// the three None codes take no value; a mismatch shifts every later pair. The result is always
// null.
void *ZidsSetOption(int code, ...)
{
    tZidsCfg &c = ZidsCfg;
    va_list ap;
    va_start(ap, code);
    for (; code < 0; code = va_arg(ap, int)) {
        switch (code) {
        case ZidsOpt_None3:
        case ZidsOpt_None5:
        case ZidsOpt_None14:
            break;
        case ZidsOpt_BrokerDirs:
            replaceText(&c.BrokerDirs, va_arg(ap, const char *));
            break;
        case ZidsOpt_ExplicitData: {
            int on = va_arg(ap, int) != 0;
            // Once the server is initialized the I/O threads may be running, so the flag changes
            // under the mutex. Before that it is written directly.
            if (zids.initialized) {
                ZID_MutexLock(&zidsFg.NewDataMtx);
                c.ModeExplicitData = on;
                ZID_MutexUnlock(&zidsFg.NewDataMtx);
            } else {
                c.ModeExplicitData = on;
            }
            break;
        }
        case ZidsOpt_AllowedPeers:
            setAllowedPeers(va_arg(ap, const char *));
            break;
        case ZidsOpt_TcpBufMaxWrite:
            c.TcpBufMaxWrite = va_arg(ap, int);
            break;
        case ZidsOpt_DataSockSend:
            // Given in kilobytes and kept in bytes: 64 is stored as 65536. The queue sizes below
            // stay in kilobytes until createQueue multiplies them.
            c.DataSockSendSize = va_arg(ap, int) * 1024;
            break;
        case ZidsOpt_CmdSockSend:
            c.CmdSockSendSize = va_arg(ap, int) * 1024;
            break;
        case ZidsOpt_BgPrio:
            c.BackgroundPrio = va_arg(ap, int);
            break;
        case ZidsOpt_QTimeoutToIO:
            c.QTimeoutToIO = va_arg(ap, int);
            deriveQTimeout();
            break;
        case ZidsOpt_QSizeToIO:
            c.QSizeToIO_kb = va_arg(ap, int);
            break;
        case ZidsOpt_QSizeFromIO:
            c.QSizeFromIO_kb = va_arg(ap, int);
            break;
        case ZidsOpt_QSizeAppMsgs:
            c.QSizeAppMsgs_kb = va_arg(ap, int);
            break;
        case ZidsOpt_BgPfx:
            replaceText(&c.BackgroundPfx, va_arg(ap, const char *));
            break;
        case ZidsOpt_RelaxedRedefs:
            zidRelaxedRedefs = va_arg(ap, int);
            break;
        case ZidsOpt_CmdSendBuf:
            c.CmdSendBufSize = va_arg(ap, int) * 1024;
            break;
        case ZidsOpt_ZWindowBits:
            c.ZWindowBits = va_arg(ap, int);
            break;
        case ZidsOpt_ZMemLevel:
            c.ZMemLevel = va_arg(ap, int);
            break;
        case ZidsOpt_BgCPU:
            c.BackgroundCPU = va_arg(ap, int);
            break;
        case ZidsOpt_PollMsgsOnly:
            c.ModePollMsgsOnly = va_arg(ap, int) != 0;
            break;
        case ZidsOpt_BrokerUseAsIs:
            c.BrokerUseAsIs = va_arg(ap, int);
            break;
        case ZidsOpt_BulkMsgSleep:
            c.BulkMsgSleep_ms = va_arg(ap, int);
            break;
        case ZidsOpt_BulkMsgTimeout:
            c.BulkMsgTimeout_ms = va_arg(ap, int);
            break;
        case ZidsOpt_Realtime:
            c.InRealtimeMode = va_arg(ap, int);
            break;
        case ZidsOpt_SingleIOThread:
            c.SingleIOThread = va_arg(ap, int);
            break;
        case ZidsOpt_Ignored:
            (void)va_arg(ap, int);
            break;
        case ZidsOpt_Debug:
            ZidSetDebug(uint32_t(va_arg(ap, int)));
            break;
        default:
            // The size and type of an unknown option's value cannot be known, so the rest of the
            // arguments could not be read correctly and the process ends here.
            fprintf(stderr, "ZidsSetOption(): Illegal option value %d\n", code);
            fflush(stderr);
            abort();
        }
    }
    va_end(ap);
    return nullptr;
}

void ZidsSetBrokerDir(const char *dirs)
{
    replaceText(&ZidsCfg.BrokerDirs, dirs);
}

// Buffer sizes come back in bytes, as stored, not in the kilobytes given to ZidsSetOption. An
// unknown code gives -1.
int ZidsGetSizeInfo(int code)
{
    switch (code) {
    case -22:
        return ZidsCfg.CmdSendBufSize;
    case -13:
        return ZidsCfg.CmdSockSendSize;
    case -12:
        return ZidsCfg.DataSockSendSize;
    case -10:
        return zidsIO.DictNQuants;
    case -8:
        return zidsIO.DataDictMsgLen;
    default:
        return -1;
    }
}

// ---- queue helpers ----

void *zidsAllocToIO(size_t size)
{
    // Counts every request, including those that end without a block.
    ZID_MutexLock(&zids.statLock);
    zidsCount(1);
    ZID_MutexUnlock(&zids.statLock);
    void *p = rt_queue_alloc(zids.ToIO, size);
    // In realtime mode a full queue gives null at once, because the caller's cycle must not sleep.
    // Otherwise the loop tries again every 10 ms, up to 500 times or about 5 seconds, and can
    // still end with null.
    if (p || ZidsCfg.InRealtimeMode) return p;
    for (int waited = 0; !p && waited < 5000; waited += 10) {
        ZidSleep_ms(10);
        p = rt_queue_alloc(zids.ToIO, size);
    }
    return p;
}

// Returns true when nothing is owed any more. With five owed and room for three, records 0 to 2
// are sent, entries 3 and 4 move to the front, nOwedDel becomes 2 and the result is false. The
// order of the deletions is kept.
bool zidsFlushOwedDeletes(void)
{
    int sent = 0;
    for (; sent < zidsIO.nOwedDel; sent++) {
        void *p = rt_queue_alloc(zids.FromIO, sizeof(tFromIOClient));
        if (!p) break;
        zidsPutRec(p, tFromIOClient{FromIO_DelClient, zidsIO.OwedDel[sent]});
        zidsIOSend(zids.FromIO, p, sizeof(tFromIOClient));
    }
    if (sent > 0) {
        std::copy(zidsIO.OwedDel + sent, zidsIO.OwedDel + zidsIO.nOwedDel, zidsIO.OwedDel);
        zidsIO.nOwedDel -= sent;
    }
    return zidsIO.nOwedDel == 0;
}

// A FromIO block when there is room now; the owed delete records go first, so that the
// foreground never holds more clients than the I/O side.
static void *tryAllocFromIO(size_t size)
{
    void *p = zidsFlushOwedDeletes() ? rt_queue_alloc(zids.FromIO, size) : nullptr;
    if (p) zidsIO.FromIOStalled = 0;
    return p;
}

// Null means that the record cannot be delivered: it is too large for the queue, the server is
// stopping, or the queue stayed full. Callers must handle it.
void *zidsIOAllocWait(size_t size, const char *what)
{
    tZidRtQueue *q = zids.FromIO;
    // Waiting would never help a block larger than the queue can hold, so this is settled before
    // the wait.
    if (size > rt_queue_maxalloc(q)) {
        zidErr(0, "%s: %zu bytes never fit the queue %s (%zu bytes at most), dropped\n", what, size,
               q->name ? q->name : "", rt_queue_maxalloc(q));
        return nullptr;
    }
    void *p = tryAllocFromIO(size);
    // After one full timeout later calls fail at once instead of each blocking this thread for
    // IOQueueWait_ms again. The first allocation that succeeds clears the flag in tryAllocFromIO.
    if (p || zidsIO.FromIOStalled) return p;
    if (ZIDDEBUG(ZidDbg_Block)) zidDbgLog("%s: message queue full (application too slow?)\n", what);
    // The foreground takes FromIO in every cycle; a wait this long means it has stopped doing
    // so, and every client would hang behind this thread.
    const double end = ZidGetTime_ms() + ZidsCfg.IOQueueWait_ms;
    while (!(p = tryAllocFromIO(size))) {
        // Without this check a shut-down would have to sit out the rest of the wait.
        if (zids.stop.load()) return nullptr;
        if (ZidGetTime_ms() >= end) {
            zidsIO.FromIOStalled = 1;
            zidErr(0,
                   "%s: message queue %s full for %d ms (the application takes nothing), "
                   "clients it does not hear of are dropped\n",
                   what, q->name ? q->name : "", ZidsCfg.IOQueueWait_ms);
            return nullptr;
        }
        ZidSleep_ms(10);
    }
    return p;
}

// A failed send returns its code with nothing counted and nobody woken.
int zidsIOSend(tZidRtQueue *q, void *block, size_t size)
{
    int rc = rt_queue_send(q, block, size, 0);
    if (rc != 0) return rc;
    if (q == zids.FromIO) zidsCount(3);
    // The first test avoids the lock when nobody waits. The second, under the lock, lets just one
    // of several senders clear the flag and signal, so one wait gets one signal and the semaphore
    // does not pile up counts.
    if (zids.waitIOWaiting.load()) {
        ZID_MutexLock(&zids.waitIOLock);
        if (zids.waitIOWaiting.load()) {
            zids.waitIOWaiting = 0;
            ZID_SemSignal(zids.waitIOSem);
        }
        ZID_MutexUnlock(&zids.waitIOLock);
    }
    return 0;
}

// ---- start ----

static int envInt(const char *name, int *value)
{
    // An empty variable counts as unset and leaves *value alone. Text that is no number reads as 0
    // through atoi and still counts as set.
    const char *s = ZID_U8_getenv(name);
    if (!s || !*s) return 0;
    *value = atoi(s);
    return 1;
}

// The name is prefix plus suffix, by default "zidToIO" for the first queue. Failure goes to
// zidAbort, not back to ZidsInit as a return code.
static void createQueue(tZidRtQueue **q, const char *suffix, int kb, const char *what)
{
    std::string name = std::string(zidsPfx()) + suffix;
    if (*q) rt_queue_delete(*q); // left over from an earlier run
    *q = nullptr;
    int rc = rt_queue_create(q, name.c_str(), size_t(kb) * 1024, 0, 0);
    if (rc != 0) {
        char where[64];
        snprintf(where, sizeof where, "create %s queue (%d)", what, rc);
        zidAbort(where, ZidErr_System);
    }
}

// Options assigned here lose whatever was set before ZidsInit, so they have to be set after it.
// Others, such as the queue sizes and the name prefix, are left as they were.
static void resetState(void)
{
    tZidsCfg &c = ZidsCfg;
    c.ModePollMsgsOnly = 0;
    c.ModeExplicitData = 0;
    zidRelaxedRedefs = 0;
    c.CmdSendBufSize = 130000;
    c.CmdSockSendSize = 0;
    c.DataSockSendSize = 0;
    c.TcpBufMaxWrite = -1;
    c.ZWindowBits = 12;
    c.ZMemLevel = 7;
    c.nAllowedPeers = 0;

    zids.initialized = 0;
    zids.exitDone = 0;
    zids.BrokerSock = ZidInvalidSocket;
    zids.BrokerStatus = -1;
    free(zids.BrokerPath);
    zids.BrokerPath = nullptr;
    zids.BrokerPid = 0;
    zids.AnchorSock = ZidInvalidSocket;
    zids.AnchorPort = 0;
    zids.stop = 0;
    zids.ioTask = zids.watchTask = nullptr;
    zids.ioRunning = zids.watchRunning = 0;
    zids.waitIOWaiting = 0;
    zids.wakeFd = -1;
    for (auto &s : zids.stats) s = 0;
    zids.RestartId = 0;
    zids.NextClientId = 1;

    int v;
    // The environment wins over values set by option. The timeout is derived last because both of
    // its inputs can change here.
    if (envInt("ZIDBROKERUSEASIS", &v)) c.BrokerUseAsIs = v != 0;
    if (envInt("ZIDSINGLEIOTHREAD", &v)) c.SingleIOThread = v;
    if (c.SingleIOThread < 0) c.SingleIOThread = 0;
    if (envInt("ZIDQTIMEOUTTOIO", &v)) c.QTimeoutToIO = v;
    deriveQTimeout();
}

// Listening socket: loopback unless the server is announced to a broker on another host, which
// is meant for clients from other hosts.
// A failed step of ZidsInit: what failed and the system's reason (err) into the log; -1, with
// errno err for the caller.
static int initFailed(const char *what, int err)
{
    // The caller passes errno in as err, since logging may overwrite it before it is restored for
    // the caller.
    zidErr(ZidErr_System, "ZidsInit(): %s: %s\n", what, strerror(err));
    errno = err;
    return -1;
}

// On failure the socket stays in AnchorSock, where ZidsExit finds and closes it.
static int openAnchor(void)
{
    zids.AnchorSock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (zids.AnchorSock < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Port 0 lets the system choose a free port; getsockname below reads back which one it was.
    a.sin_port = 0;
    // BrokerIP is in host byte order, hence the comparison with the unconverted constant. ZidsInit
    // must have set it before this runs.
    a.sin_addr.s_addr = zids.BrokerIP == INADDR_LOOPBACK ? htonl(INADDR_LOOPBACK) : INADDR_ANY;
    socklen_t len = sizeof a;
    if (bind(zids.AnchorSock, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        listen(zids.AnchorSock, ZidsCfg.maxClients) != 0 ||
        getsockname(zids.AnchorSock, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return -1;
    zids.AnchorPort = ntohs(a.sin_port);
    return 0;
}

int ZidsInit(int maxClients, int maxBacklog, int admMask, double maxFreq)
{
    if (zids.initialized) return -1; // one server per process
    zidInitTime();
    zidCommonInit();
    // This has to precede the queues and sockets, since it settles their settings and marks both
    // sockets as not open.
    resetState();
    ZID_MutexInit(&zids.waitIOLock);
    ZID_MutexInit(&zids.sockListLock);
    ZID_MutexInit(&zids.statLock);
    if (ZID_SemCreate(&zids.waitIOSem, 0) != 0 || ZID_SemCreate(&zids.sockWatchSem, 0) != 0)
        return initFailed("the semaphores of the I/O side could not be made", errno);

    createQueue(&zids.ToIO, "ToIO", ZidsCfg.QSizeToIO_kb, "zidToIO");
    createQueue(&zids.FromIO, "FromIO", ZidsCfg.QSizeFromIO_kb, "zidFromIO");
    createQueue(&zids.AppMsgsFromIO, "AppMsgs", ZidsCfg.QSizeAppMsgs_kb, "zidAppMsgs");

    zids.BrokerIP = zidBrokerIP();
    zids.BrokerPort = zidBrokerPort();
    zidBrokerAddr(&zids.BrokerAddr, zids.BrokerIP);
    zids.BrokerSock = zidCreateUdpSocket(nullptr, nullptr, nullptr, 0);
    if (zids.BrokerSock < 0) return initFailed("the socket to the broker could not be opened", errno);
    if (zidsBrokerCheck() < 0) return -1;

    ZidsCfg.maxServerBacklog = maxBacklog;
    // Must be set before openAnchor, which uses it as the listen backlog. Requests above
    // ZidsMaxClients are cut to that limit.
    ZidsCfg.maxClients = std::min(maxClients, int(ZidsMaxClients));
    ZidsCfg.ServerAdmMask = uint32_t(admMask);
    ZidsCfg.MaxServerFreq = maxFreq > 0 ? maxFreq : 20000.0;

    if (openAnchor() != 0)
        return initFailed("the listening socket for the clients could not be opened", errno);

    zidsServerInfoInit();
    zidsFgInit();
    if (zidsDictInit() != 0) return initFailed("no memory for the dictionary", ENOMEM);
    // Set before the threads start, so after a failed start a second ZidsInit is refused until
    // ZidsExit has cleaned up.
    zids.initialized = 1;
    if (zidsStartThreads() != 0) return -1; // the thread that did not start is named
    return 0;
}

// ---- shut-down ----

// Frees the subscription lists that wait in the queues when the threads have stopped.
static void dropQueuedBlocks(void)
{
    void *rec;
    while (rt_queue_receive(zids.ToIO, &rec, ZidQ_NoWait) >= 0) {
        // These two record types own heap memory that their receiver would have released, so
        // deleting the queue alone would leak it.
        if (zidsRecType(rec) == ToIO_Free) free(zidsGetRec<tToIOFree>(rec).block);
        rt_queue_free(zids.ToIO, rec);
    }
    while (rt_queue_receive(zids.FromIO, &rec, ZidQ_NoWait) >= 0) {
        if (zidsRecType(rec) == FromIO_Subscribe)
            free(zidsGetRec<tFromIOSubscribe>(rec).subs.items);
        rt_queue_free(zids.FromIO, rec);
    }
}

void ZidsExit(void)
{
    // The queue pointer is tested too, so that a ZidsInit that failed after making the queues is
    // still cleaned up.
    if (!zids.initialized && !zids.ToIO) return; // never started
    zidsStopThreads();
    zidsDenounce();
    // A call that arrives while the cleanup below is already under way stops here, so nothing is
    // freed twice. resetState clears the mark for the next start.
    if (zids.exitDone) return;
    zids.exitDone = 1;

    zidsDeleteAllClients("Program exit");
    // Needs the threads stopped and both queues still in existence.
    dropQueuedBlocks();
    zidsFgCleanup();
    zidsDictCleanup();
    zidCommonCleanup();
    replaceText(&ZidsCfg.BrokerDirs, nullptr);
    zidsBrokerCleanup();
    zidBrokerPortForget();
    if (zids.BrokerSock >= 0) close(zids.BrokerSock);
    if (zids.AnchorSock >= 0) close(zids.AnchorSock);
    zids.BrokerSock = zids.AnchorSock = ZidInvalidSocket;
    ZID_MutexDestroy(&zids.sockListLock);
    ZID_SemDestroy(zids.sockWatchSem);
    ZID_SemDestroy(zids.waitIOSem);
    ZID_MutexDestroy(&zids.waitIOLock);
    ZID_MutexDestroy(&zids.statLock);
    zids.sockWatchSem = zids.waitIOSem = nullptr;
    rt_queue_delete(zids.ToIO);
    rt_queue_delete(zids.FromIO);
    rt_queue_delete(zids.AppMsgsFromIO);
    // Null pointers make a further ZidsExit return at once and keep the next createQueue from
    // deleting these queues again.
    zids.ToIO = zids.FromIO = zids.AppMsgsFromIO = nullptr;
    // The prefix and the broker directories are forgotten here, so a later ZidsInit needs them set
    // again.
    replaceText(&ZidsCfg.BackgroundPfx, nullptr);
    zids.initialized = 0;
}
